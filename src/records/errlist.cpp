/*
 * Collects check messages, and answers whether a user may see a client from a list loaded on
 * demand. SecureClientCache finds or creates the user's list, drops it when it is too old and
 * leaves the search to it. A list that is not loaded calls back to the owner's loader, whose ids
 * return through addValidClient.
 */
#include "records/errlist.h"

#include <algorithm>

#include "platform/clock.h"

void ErrListObj::clear() {
    clearedSw = 1;
    fldNames.clear();
    messages.clear();
    extra.clear();
}

void ErrListObj::add(const std::string& fldName, const std::string& message) {
    // The three lists grow together, so one index fits all of them.
    extra.emplace_back();
    fldNames.push_back(fldName);
    messages.push_back(message);
}

UserSecureClientCache::UserSecureClientCache(SecureClientCache* owner)
    : owner_(owner), loadTime_(int64_t(platform::clock().tickCount64())) {}

void UserSecureClientCache::freeCache() {
    ids_.clear();
    ids_.shrink_to_fit();
    loaded_ = false;
    capacity_ = 0;
}

void UserSecureClientCache::addValidClient(const std::string& clientId) {
    // Counts in steps only: with a capacity of 100, the 100th id finds 99 entries and raises it to
    // 199.
    if (int32_t(ids_.size()) + 1 >= capacity_) capacity_ = int32_t(ids_.size()) + 100;
    // Ids belong here before or during the load, as the list is sorted just once after it.
    ids_.push_back(clientId.substr(0, 12));
}

bool UserSecureClientCache::isValid(const std::string& clientId) {
    if (!loaded_) {
        capacity_ = 100;
        loaded_ = true;
        // The loader reports this cache's user through the owner.
        owner_->loadCacheFromFile(loadingUser_);
        // The search below needs byte order; a loader that reads its file in
        // another key order must not deny a client the user may see.
        std::sort(ids_.begin(), ids_.end());
        loadTime_ = int64_t(platform::clock().tickCount64());
    }
    size_t lo = 0, hi = ids_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = ids_[mid].compare(clientId);
        if (c == 0) return true;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// A null user drops all lists. Pointers obtained from userCache for a dropped list become invalid.
void SecureClientCache::freeCache(const char* userId) {
    if (userId)
        users_.erase(userId);
    else
        users_.clear();
}

UserSecureClientCache* SecureClientCache::userCache(const std::string& userId) {
    auto it = users_.find(userId);
    return it == users_.end() ? nullptr : it->second.get();
}

bool SecureClientCache::isValid(const std::string& clientId, const std::string& userId) {
    if (userId.empty()) return false;
    UserSecureClientCache* cache = userCache(userId);
    if (cache) {
        const int64_t now = int64_t(platform::clock().tickCount64());
        // Exactly 30 minutes is still accepted. The reset clears loaded_, which makes the check
        // below load again.
        if (now - cache->loadTime() > kReloadAfterMs) cache->reset();
    } else {
        auto fresh = std::make_unique<UserSecureClientCache>(this);
        cache = fresh.get();
        users_[userId] = std::move(fresh);
    }
    // Must be set before the check, which passes it to the loader.
    cache->loadingUser_ = userId;
    return cache->isValid(clientId);
}

void SecureClientCache::addValidClient(const std::string& clientId, const std::string& userId) {
    if (userId.empty()) return;
    UserSecureClientCache* cache = userCache(userId);
    if (!cache) {
        auto fresh = std::make_unique<UserSecureClientCache>(this);
        cache = fresh.get();
        users_[userId] = std::move(fresh);
    }
    cache->addValidClient(clientId);
}

// The problems found while checking a record (field name and message), and the
// per-user cache of the clients a user may see on systems that secure clients.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ErrListObj {
public:
    void clear();
    void add(const std::string& fldName, const std::string& message);
    void add(const std::string& message) { add("", message); }

    int count() const { return int(messages.size()); }

    std::vector<std::string> fldNames;
    std::vector<std::string> messages;
    std::vector<std::string> extra;  // one empty text per entry
    int32_t clearedSw = 0;
};

class SecureClientCache;

// One user's visible client ids, loaded on first check and sorted in ascending
// byte order once loaded.
class UserSecureClientCache {
public:
    explicit UserSecureClientCache(SecureClientCache* owner);
    void reset() { freeCache(); }
    void freeCache();
    bool isValid(const std::string& clientId);
    void addValidClient(const std::string& clientId);

    bool loaded() const { return loaded_; }
    int32_t count() const { return int32_t(ids_.size()); }
    int32_t capacity() const { return capacity_; }
    int64_t loadTime() const { return loadTime_; }

private:
    friend class SecureClientCache;
    std::string loadingUser_;
    std::vector<std::string> ids_;  // each at most 12 characters
    bool loaded_ = false;
    int32_t capacity_ = 0;
    SecureClientCache* owner_;
    int64_t loadTime_ = 0;
};

class SecureClientCache {
public:
    // A user's list is reloaded when older than this.
    static constexpr int64_t kReloadAfterMs = 1800000;

    SecureClientCache() = default;
    SecureClientCache(const SecureClientCache&) = delete;
    virtual ~SecureClientCache() { freeCache(nullptr); }

    // Reads the current user's visible client ids and passes each to
    // addValidClient; the cache sorts them once the load is done.
    virtual void loadCacheFromFile(const std::string& userId) = 0;

    void freeCache(const char* userId);
    bool isValid(const std::string& clientId, const std::string& userId);
    void addValidClient(const std::string& clientId, const std::string& userId);
    UserSecureClientCache* userCache(const std::string& userId);

private:
    std::map<std::string, std::unique_ptr<UserSecureClientCache>> users_;
};

/*
 * Keeps a set of handles in one array, with a merged ascending run at the front and a pending run
 * growing down from the back. New handles join the pending run, and sort() merges both runs into
 * scratch_ and swaps the buffers, at the latest when the outermost batch ends. Removing a non-zero
 * handle only negates its entry, so lookups compare absolute values and the next merge drops it.
 */
#include "tasks/handlebag.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

int32_t HandleBag::searchSorted(int32_t handle) const {
    int32_t low = 0, high = merged_ - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const int32_t value = std::abs(main_[size_t(mid)]);
        if (value == handle) return mid;
        if (value < handle)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

bool HandleBag::search(int32_t handle) const {
    const int32_t at = searchSorted(handle);
    // Handle 0 has no marker: it leaves the run when removed.
    return at >= 0 && (main_[size_t(at)] > 0 || handle == 0);
}

void HandleBag::add(int32_t handle) {
    if (handle < 0) return;
    if (capacity_ == 0) expand();
    // A removed handle still has its entry, so adding it back flips the sign instead of queueing a
    // second one.
    if (const int32_t at = searchSorted(handle); at >= 0) {
        if (main_[size_t(at)] < 0) {
            main_[size_t(at)] = handle;
            --removed_;
        }
        return;
    }
    // With capacity 8 this merges once 6 entries are in use, so the pending run stays clear of
    // main_[merged_], which sort() overwrites.
    if (merged_ + pending_ >= capacity_ - 2) {
        sort();
        // A tiny block size may need more than one doubling to keep the
        // end marker's entry and the one before it free.
        while (merged_ + pending_ >= capacity_ - 2) expand();
    }
    ++pending_;
    main_[size_t(capacity_ - pending_ - 1)] = handle;
    if (batchDepth_ == 0) sort();
}

void HandleBag::del(int32_t handle) {
    const int32_t at = searchSorted(handle);
    if (at < 0) return;
    // Zero has no negative to mark it with, so the rest of the merged run moves down over it.
    if (handle == 0) {
        std::copy(main_.begin() + at + 1, main_.begin() + merged_, main_.begin() + at);
        --merged_;
        return;
    }
    if (main_[size_t(at)] > 0) ++removed_;
    main_[size_t(at)] = -handle;
}

void HandleBag::toggle(int32_t handle) {
    if (search(handle))
        del(handle);
    else
        add(handle);
}

void HandleBag::endBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) sort();
}

void HandleBag::sort() {
    if (capacity_ == 0) return;
    const auto pendingBegin = main_.begin() + (capacity_ - 1 - pending_);
    const auto pendingEnd = main_.begin() + (capacity_ - 1);
    std::sort(pendingBegin, pendingEnd);
    main_[size_t(merged_)] = INT_MAX;
    main_[size_t(capacity_ - 1)] = INT_MAX;
    size_t a = 0, b = size_t(capacity_ - 1 - pending_), written = 0;
    const size_t aEnd = size_t(merged_), bEnd = size_t(capacity_ - 1);
    bool any = false;
    int32_t last = 0;
    while (a < aEnd || b < bEnd) {
        int32_t value;
        if (b < bEnd && (a >= aEnd || main_[b] <= std::abs(main_[a]))) {
            value = main_[b++];
        } else {
            value = main_[a++];
            if (value < 0) continue;  // removed
        }
        // Adding 5 twice in a batch queues it twice, and the second is dropped here. Without the
        // any flag, a leading handle 0 would match the initial last and be lost.
        if (any && value == last) continue;
        scratch_[written++] = value;
        last = value;
        any = true;
    }
    std::swap(main_, scratch_);
    merged_ = int32_t(written);
    pending_ = 0;
    removed_ = 0;
}

void HandleBag::expand() {
    if (capacity_ == 0) {
        capacity_ = blockSize_;
        main_.assign(size_t(capacity_), 0);
        scratch_.assign(size_t(capacity_), 0);
        return;
    }
    // Only right after a merge: the pending run is empty.
    main_.resize(size_t(capacity_) * 2, 0);
    // The size must match main_ because sort() swaps the two; the old contents are not needed.
    scratch_.assign(size_t(capacity_) * 2, 0);
    capacity_ *= 2;
}

void HandleBag::clear() {
    main_.clear();
    scratch_.clear();
    capacity_ = merged_ = pending_ = removed_ = 0;
}

std::vector<int32_t> HandleBag::getArrayCopy() {
    sort();
    return std::vector<int32_t>(main_.begin(), main_.begin() + merged_);
}

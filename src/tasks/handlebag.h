// The sorted set of row handles (non-negative) that the task list keeps its
// toggled rows in and hands a selection over in. Long runs of additions are
// batched: appended unsorted and merged in one pass when the batch ends.
#pragma once

#include <cstdint>
#include <vector>

class HandleBag {
public:
    explicit HandleBag(int32_t blockSize = 4096) : blockSize_(blockSize > 0 ? blockSize : 1) {}

    void add(int32_t handle);
    void del(int32_t handle);
    void toggle(int32_t handle);
    // Whether the handle is in the merged set (not one still pending in a batch).
    bool search(int32_t handle) const;
    // The index of the handle's entry in the merged run (a removed handle's
    // marker too), or -1.
    int32_t searchSorted(int32_t handle) const;

    void beginBatch() { ++batchDepth_; }
    void endBatch();
    // Merges the pending additions into the sorted run, dropping duplicates
    // and removed handles.
    void sort();
    void clear();

    // The handles in ascending order (empty when the bag is).
    std::vector<int32_t> getArrayCopy();
    // The handles in the merged set.
    int32_t count() const { return merged_ - removed_; }
    int32_t capacity() const { return capacity_; }
    int32_t pendingCount() const { return pending_; }

private:
    void expand();

    int32_t blockSize_;
    int32_t capacity_ = 0;
    // The merged handles ascending from entry 0 (a removed one kept as its
    // negative); the pending run from entry capacity - 2 downwards; the last
    // entry is kept for an end marker.
    std::vector<int32_t> main_;
    std::vector<int32_t> scratch_;
    int32_t merged_ = 0;
    int32_t pending_ = 0;
    int32_t removed_ = 0;
    int batchDepth_ = 0;
};

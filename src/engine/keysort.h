// The keys of every index of a file gathered in one pass over its records and
// given back index by index in (key, record offset) order. They are held in
// memory up to a budget; past it every index's keys are sorted and written as a
// run to a work file (unlinked once open, so a killed process leaves nothing),
// and the runs are merged when the index is read back. Memory stays flat
// however large the file grows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native.h"

namespace engine::detail {

class KeySort {
public:
    // workPath names the work file, made at the first spill.
    KeySort(size_t indexes, size_t budgetBytes, std::string workPath);
    KeySort(const KeySort&) = delete;
    KeySort& operator=(const KeySort&) = delete;

    // Room for the keys expected of an index (within the memory budget), so
    // that gathering them never copies what it holds to grow.
    void reserve(size_t index, size_t keys, size_t keyBytes);

    // 0, or the errno of a failed spill.
    int add(size_t index, std::string_view key, int64_t rid);

    // Orders the keys of the index still in memory (read does it otherwise).
    void sortHeld(size_t index);

    // An index's keys in order of key, then record offset, one at a time. Each
    // index is read once; its memory goes when its reader does.
    class Reader {
    public:
        Reader(KeySort& sort, size_t index);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // The next key (valid until the next call), or false at the end and
        // when reading a run back failed (error()).
        bool next(std::string_view* key, int64_t* rid);
        // 0, or the errno of a failed read.
        int error() const { return error_; }

    private:
        struct Merge;
        KeySort& sort_;
        size_t index_;
        size_t memory_ = 0;             // the next of the keys held in memory
        std::unique_ptr<Merge> merge_;  // with runs on the disk
        int error_ = 0;
    };

    // Calls each with the index's keys in order until it answers false: 0, or
    // the errno of a failed read.
    int read(size_t index, const std::function<bool(std::string_view key, int64_t rid)>& each);

    size_t runs(size_t index) const { return indexes_[index].runs.size(); }

private:
    struct Entry {
        uint64_t head;    // the key's first 8 bytes, big-endian (zero-filled): most comparisons end here
        uint32_t offset;  // in the index's arena
        uint32_t length;
        int64_t rid;
    };
    struct Run {
        int64_t at;     // in the work file
        int64_t bytes;  // each key: length (4 bytes), key, offset (8 bytes)
    };
    struct Keys {
        std::string arena;
        std::vector<Entry> entries;
        std::vector<Run> runs;
        bool sorted = false;
    };
    void sort(Keys& k);
    int spill();
    int write(const char* data, size_t size);

    std::vector<Keys> indexes_;
    size_t budget_;
    size_t held_ = 0;
    std::string workPath_;
    platform::native::Descriptor work_;
    int64_t workEnd_ = 0;
    std::string out_;  // the run being written
};

}  // namespace engine::detail

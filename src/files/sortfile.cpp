/*
 * Sorts fixed-length keys, each with a 32-bit value attached, that may outgrow memory. addSortKey
 * collects entries in a buffer, which goes to the temporary file as a sorted run when it is full
 * and another key arrives. The first stepRecord call sorts the rest; entries then come out in
 * order, straight from the buffer when no run was written, otherwise by merging the runs through
 * one head entry per run. Add all keys before the first stepRecord; resetFile readies the object
 * for a new sort.
 */
#include "files/sortfile.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {
constexpr int64_t kMinBufferBytes = 524288;
}

SortFileObj::SortFileObj(const std::string& fileName, int32_t expectedEntries, int32_t keyLength)
    : MainFileObj(fileName, MFO_CREATE | MFO_TEMPORARY), keyLength_(keyLength) {
    HV_TRACE("SortFileObj::SortFileObj");
    HV_ASSERT(keyLength > 0);
    if (keyLength_ <= 0) keyLength_ = 1;
    int64_t n = expectedEntries < 0 ? 0 : expectedEntries;
    if (n < 500)
        n *= 100;
    else if (n < 1000)
        n *= 50;
    else if (n < 5000)
        n *= 10;
    else if (n < 10000)
        n *= 5;
    // With 300 expected entries and 10-byte keys, n is 30000 and its 300000 key bytes are below
    // the minimum, so the capacity is 524288 / 10 - 1 = 52427. With 400 entries and 20-byte keys,
    // 800000 bytes exceed it and the capacity is 40000.
    int64_t capacity = n * keyLength_ <= kMinBufferBytes ? kMinBufferBytes / keyLength_ - 1 : n;
    // Keeps a run's bytes within 32 bits, and leaves room for one entry even when the key is
    // longer than the minimum buffer.
    capacity = std::clamp<int64_t>(capacity, 1, INT32_MAX / static_cast<int64_t>(entrySize()));
    capacity_ = static_cast<int32_t>(capacity);
    // The buffer grows with the keys added, up to a run's capacity: a sort of
    // a few keys neither takes nor clears the memory of a full run.
}

int SortFileObj::compareKey(const char* first, const char* second) {
    return std::memcmp(first, second, static_cast<size_t>(keyLength_));
}

void SortFileObj::setHighKey(char* key) { std::memset(key, '~', static_cast<size_t>(keyLength_)); }

void SortFileObj::sortBuffer(int32_t count) {
    if (count <= 1) return;
    std::vector<int32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions instead of moving entries, whose length is known only at run time. Equal
    // keys may come out in any order.
    std::sort(order.begin(), order.end(),
              [this](int32_t a, int32_t b) { return compareKey(entry(a), entry(b)) < 0; });
    std::vector<char> sorted(static_cast<size_t>(count) * entrySize());
    for (size_t i = 0; i < order.size(); ++i)
        std::memcpy(sorted.data() + i * entrySize(), entry(order[i]), entrySize());
    std::memcpy(buffer_.data(), sorted.data(), sorted.size());
}

void SortFileObj::writeRun(int32_t run) {
    // The buffer has its full size here, since runs are written only after it has grown to
    // capacity_; readRunEntry relies on that spacing. The last run is written whole too, with
    // leftovers behind its count_ entries.
    hvSeekEx(static_cast<int64_t>(run) * static_cast<int64_t>(buffer_.size()), FILE_BEGIN);
    hvWrite(buffer_.data(), buffer_.size());
}

bool SortFileObj::readRunEntry(int32_t run, int32_t position, char* out) {
    const int64_t at = (static_cast<int64_t>(run) * capacity_ + position) * static_cast<int64_t>(entrySize());
    hvSeekEx(at, FILE_BEGIN);
    return hvRead(out, entrySize()) == entrySize();
}

void SortFileObj::addSortKey(const char* key, int32_t value) {
    HV_TRACE("SortFileObj::addSortKey");
    gv->gvErrFileName = fileName();
    // Writing waits for the next key, so a sort of exactly capacity_ entries stays in memory and
    // the last run is not empty.
    if (count_ == capacity_) {
        sortBuffer(count_);
        writeRun(runs_);
        count_ = 0;
        ++runs_;
    }
    if (static_cast<size_t>(count_) * entrySize() >= buffer_.size()) {
        const int64_t held = static_cast<int64_t>(buffer_.size() / entrySize());
        const int64_t grown = std::min<int64_t>(capacity_, std::max<int64_t>(64, held * 2));
        buffer_.resize(static_cast<size_t>(grown) * entrySize());
    }
    char* e = entry(count_);
    std::memcpy(e, key, static_cast<size_t>(keyLength_));
    std::memcpy(e + keyLength_, &value, 4);
    ++count_;
    ++total_;
}

bool SortFileObj::lastAddCleanup() {
    HV_TRACE("SortFileObj::lastAddCleanup");
    sortBuffer(count_);
    if (runs_ == 0) {
        count_ = 0;  // now the read position
        return true;
    }
    writeRun(runs_);
    ++runs_;
    // Every run takes part in the merge, however many there are.
    heads_.assign(static_cast<size_t>(runs_) * entrySize(), '\0');
    live_.assign(static_cast<size_t>(runs_), false);
    runPos_.assign(static_cast<size_t>(runs_), 0);
    for (int32_t r = 0; r < runs_; ++r) {
        char* head = heads_.data() + static_cast<size_t>(r) * entrySize();
        live_[static_cast<size_t>(r)] = runSize(r) > 0 && readRunEntry(r, 0, head);
    }
    return true;
}

int32_t SortFileObj::stepRecord(char* keyOut) {
    HV_TRACE("SortFileObj::stepRecord");
    gv->gvErrFileName = fileName();
    // With no keys added keyOut stays untouched; at the end of a sort it is filled with '~'. The
    // result 0 alone does not mark the end, as an entry may carry the value 0.
    if (total_ == 0) return 0;
    if (!sorted_) {
        sorted_ = true;
        if (!lastAddCleanup()) return 0;
    }
    int32_t value = 0;
    if (runs_ == 0) {
        if (count_ >= total_) {
            setHighKey(keyOut);
            return 0;
        }
        const char* e = entry(count_++);
        std::memcpy(keyOut, e, static_cast<size_t>(keyLength_));
        std::memcpy(&value, e + keyLength_, 4);
        return value;
    }
    setHighKey(keyOut);
    // The smallest head of the runs that still have entries; among equal keys
    // the lowest run. Exhausted runs are marked, not given a high key, so keys
    // of any bytes take part.
    int32_t best = -1;
    for (int32_t r = 0; r < runs_; ++r) {
        if (!live_[static_cast<size_t>(r)]) continue;
        if (best < 0 || compareKey(heads_.data() + static_cast<size_t>(r) * entrySize(),
                                   heads_.data() + static_cast<size_t>(best) * entrySize()) < 0)
            best = r;
    }
    if (best < 0) return 0;
    char* head = heads_.data() + static_cast<size_t>(best) * entrySize();
    std::memcpy(keyOut, head, static_cast<size_t>(keyLength_));
    std::memcpy(&value, head + keyLength_, 4);
    int32_t& taken = runPos_[static_cast<size_t>(best)];
    ++taken;
    // Replaces the head just handed out; a run that is used up or cannot be read leaves the merge.
    if (taken >= runSize(best) || !readRunEntry(best, taken, head)) live_[static_cast<size_t>(best)] = false;
    return value;
}

void SortFileObj::resetFile() {
    HV_TRACE("SortFileObj::resetFile");
    // buffer_ and capacity_ stay, so a new sort reuses the memory.
    count_ = 0;
    total_ = 0;
    runs_ = 0;
    sorted_ = false;
    heads_.clear();
    live_.clear();
    runPos_.clear();
    hvSeekEx(0, FILE_BEGIN);
    hvSetEOF();
}

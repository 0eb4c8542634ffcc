// External sort of fixed-length keys, each with a 4-byte value (a record number
// or other handle). Keys are sorted in memory while they fit; beyond that the
// full buffer is sorted and written to a temporary file as a run, and the runs
// are merged while the entries are read back.
//
// Run r takes capacity entries from byte r x capacity x (key length + 4); every
// run, the last one included, is written as a whole buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/hvfile.h"

class SortFileObj : public MainFileObj {
public:
    // `fileName` normally holds "%d"; the file is created anew and deleted with
    // the object. A run holds at least 512 KB of keys; the buffer grows to a
    // run as keys are added.
    SortFileObj(const std::string& fileName, int32_t expectedEntries, int32_t keyLength);

    // Byte order of the keys; derived sort files give their own.
    virtual int compareKey(const char* first, const char* second);
    // Fills a key with "~", what the key comes back as after the last entry.
    virtual void setHighKey(char* key);

    void addSortKey(const char* key, int32_t value);
    // Sorts what the buffer holds and prepares reading; the first stepRecord
    // calls it by itself.
    bool lastAddCleanup();
    using MainFileObj::stepRecord;
    // The value of the next entry in key order, its key copied out; 0 when no
    // entry is left (the key then holds "~"). Equal keys come out in the order
    // of their runs.
    int32_t stepRecord(char* keyOut);
    // Empties the sort for a new set of keys.
    void resetFile();

    int32_t capacity() const { return capacity_; }
    int32_t runs() const { return runs_; }
    int32_t total() const { return total_; }
    int32_t keyLength() const { return keyLength_; }

private:
    size_t entrySize() const { return static_cast<size_t>(keyLength_) + 4; }
    char* entry(int32_t index) { return buffer_.data() + static_cast<size_t>(index) * entrySize(); }
    void sortBuffer(int32_t count);
    void writeRun(int32_t run);
    bool readRunEntry(int32_t run, int32_t position, char* out);
    int32_t runSize(int32_t run) const { return run == runs_ - 1 ? count_ : capacity_; }

    int32_t capacity_ = 0;
    std::vector<char> buffer_;
    std::vector<int32_t> runPos_;  // entries already taken from each run
    std::vector<char> heads_;      // the next entry of each run
    std::vector<bool> live_;       // whether a run still has entries
    int32_t count_ = 0;
    int32_t total_ = 0;
    int32_t runs_ = 0;
    bool sorted_ = false;
    int32_t keyLength_;
};

// Key files: flat files whose records index another flat file by a key kept in
// the key file's own records. The numeric key file keeps MBF numbers.
#pragma once

#include <string>
#include <vector>

#include "files/hvfile.h"

class KeyRecObj : public MainRecObj {
public:
    explicit KeyRecObj(int32_t recordLength) : MainRecObj(recordLength) {}
    void* keyValuePtr = nullptr;  // the key value inside the record object
};

// A numeric key record, 16 bytes: the key (MBF double) at 0, the data file's
// record number (MBF double holding a whole number) at 8.
class NumKeyRecObj : public KeyRecObj {
public:
    NumKeyRecObj();
    void bufferToStruct() override;
    void structToBuffer() override;

    int32_t recordNumber = 0;
    double keyValue = 0;
};

class KeyFileObj : public MainFileObj {
public:
    // `dataFile` is the file the key file indexes (not owned; may be null).
    KeyFileObj(const std::string& fileName, MainFileObj* dataFile, int32_t openFlags);

    // Negative, 0 or positive as the first key sorts before, with or after the
    // second; the plain key file has no order of its own.
    virtual int32_t compareKeyVals(const void* first, const void* second, int32_t third);

    MainFileObj* dataFile() const { return dataFile_; }
    MainRecObj* dataRecord() const { return dataRecord_; }
    int32_t keyLength() const { return keyLength_; }

protected:
    MainFileObj* dataFile_;
    MainRecObj* dataRecord_;
    int32_t keyLength_ = 0;
    std::vector<char> keyScratch_;
    std::vector<char> recordScratch_;
};

// Numeric key file: a 256-byte header, then 16-byte NumKeyRecObj records.
class NumKeyObj : public KeyFileObj {
public:
    NumKeyObj(const std::string& fileName, MainFileObj* dataFile, int32_t openFlags);

    // The arguments point at doubles: -1, 0 or 1.
    int32_t compareKeyVals(const void* first, const void* second, int32_t third = 0) override;

    NumKeyRecObj* keyRecord() const { return static_cast<NumKeyRecObj*>(recordObject()); }
};

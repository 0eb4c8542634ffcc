// The billing description file "w9mdesc.dat": short texts addressed by number
// or by a one- or two-letter code, in fixed records of 21 bytes (a text of at
// most 20 characters and its ending zero) with no header and no stored count.
// Records 10 to 19 describe the expense types 0 to 9, records 20 to 29 the
// advance types 0 to 9, records 30 to 55 name the code sets A to Z and records
// 56 to 731 the code sets AA to ZZ; records 1 to 9 are not used. A code set
// exists when its record holds a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/datafile.h"

inline constexpr int32_t MISC_DESC_RECORD_LENGTH = 21;
inline constexpr int32_t MISC_DESC_RECORD_COUNT = 731;
inline constexpr int32_t MISC_DESC_EXPENSE_FIRST = 10;  // expense type n: record 10 + n
inline constexpr int32_t MISC_DESC_ADVANCE_FIRST = 20;  // advance type n: record 20 + n

class MiscDescRecObj : public MainRecObj {
public:
    MiscDescRecObj() : MainRecObj(MISC_DESC_RECORD_LENGTH) {}
    void initializeRecord() override;
    // The record's text, up to its ending zero.
    std::string text() const;
    // Cleared, then the text cut to 20 characters.
    void setText(std::string_view text);
};

class MiscDescFileObj : public DataFileObj {
public:
    // Opens "w9mdesc.dat" in the data folder with the flat-file open flags
    // (4096: shared reading and writing), steps in record-number order, and
    // brings the file to its full 731 records: a new file gets its expense and
    // advance type texts first, a shorter one zero records at its end.
    explicit MiscDescFileObj(int32_t openFlags = 0x1000);
    ~MiscDescFileObj() override;

    MiscDescRecObj* rec() const { return static_cast<MiscDescRecObj*>(recordObject()); }

    // The record of a code set's code: one or two capital letters (A is 30,
    // Z 55, AA 56, ZZ 731); 0 for anything else, which is no code.
    static int32_t codeRecordNo(std::string_view code);
    // Reads the record of a code set's code into the record object and answers
    // true; for anything but one or two capital letters answers false and
    // reads nothing, so the record and the current record stay as they were.
    [[nodiscard]] bool readCodeRecord(std::string_view code);

    // No count is stored: the count is the file length over the record length,
    // and records are written by number only.
    void recordCount(int32_t) override {}
    int32_t recordCount() override { return lofRecordCount(); }
    int32_t addRecord() override { return 0; }

private:
    void fill();
};

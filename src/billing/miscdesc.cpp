/*
 * Keeps the short billing texts in numbered records and turns letter codes into record numbers.
 * The constructor attaches the one record object and, if the file opened, has fill bring it to
 * full length; texts then pass through that same object on each read or write.
 */
#include "billing/miscdesc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/trace.h"

namespace {

// Code sets A to Z.
constexpr int32_t kOneLetterFirst = 30;
constexpr int32_t kOneLetterLast = 55;

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

void MiscDescRecObj::initializeRecord() { std::memset(buffer(), 0, size_t(MISC_DESC_RECORD_LENGTH)); }

std::string MiscDescRecObj::text() const {
    const char* b = buffer();
    // The bounded length stops at the record's end even if no zero is found.
    return std::string(b, strnlen(b, size_t(MISC_DESC_RECORD_LENGTH)));
}

void MiscDescRecObj::setText(std::string_view text) {
    initializeRecord();
    // At most 20 bytes are copied over the cleared record, so the last byte stays zero.
    std::memcpy(buffer(), text.data(), std::min(text.size(), size_t(MISC_DESC_RECORD_LENGTH - 1)));
}

MiscDescFileObj::MiscDescFileObj(int32_t openFlags) : DataFileObj("w9mdesc.dat", openFlags) {
    HV_TRACE("MiscDescFileObj::MiscDescFileObj");
    setRecordObject(std::make_unique<MiscDescRecObj>());
    setIndex(2);
    if (isOpen()) fill();
}

MiscDescFileObj::~MiscDescFileObj() { HV_TRACE("MiscDescFileObj::~MiscDescFileObj"); }

void MiscDescFileObj::fill() {
    HV_TRACE("MiscDescFileObj::fill");
    MiscDescRecObj& r = *rec();
    if (fileSize() < 1) {
        r.initializeRecord();
        for (int32_t n = 1; n < MISC_DESC_EXPENSE_FIRST; ++n) writeRecord(n);
        char text[32];
        for (int n = 0; n <= 9; ++n) {
            std::snprintf(text, sizeof text, "Expense Type %d", n);
            r.setText(text);
            writeRecord(MISC_DESC_EXPENSE_FIRST + n);
        }
        for (int n = 0; n <= 9; ++n) {
            std::snprintf(text, sizeof text, "Advance Type %d", n);
            r.setText(text);
            writeRecord(MISC_DESC_ADVANCE_FIRST + n);
        }
        // The record still holds "Advance Type 9" and must be cleared before the code sets are
        // written.
        r.initializeRecord();
        for (int32_t n = kOneLetterFirst; n <= kOneLetterLast; ++n) writeRecord(n);
    }
    // Counted after the first fill, so a new file goes on from record 56.
    const int32_t count = lofRecordCount();
    if (count < MISC_DESC_RECORD_COUNT) {
        r.initializeRecord();
        for (int32_t n = count + 1; n <= MISC_DESC_RECORD_COUNT; ++n) writeRecord(n);
    }
}

int32_t MiscDescFileObj::codeRecordNo(std::string_view code) {
    // 'A' is 65, giving 30.
    if (code.size() == 1 && isCapital(code[0])) return int32_t(code[0]) - 35;
    // "AA" gives 1690 + 65 - 1699 = 56 and "ZZ" gives 2340 + 90 - 1699 = 731.
    if (code.size() == 2 && isCapital(code[0]) && isCapital(code[1]))
        return int32_t(code[0]) * 26 + int32_t(code[1]) - 1699;
    return 0;
}

bool MiscDescFileObj::readCodeRecord(std::string_view code) {
    HV_TRACE("MiscDescFileObj::readCodeRecord");
    const int32_t n = codeRecordNo(code);
    if (n == 0) return false;
    readRecord(n);
    return true;
}

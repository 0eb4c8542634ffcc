/*
 * Reads and writes two small trust files: a comma-separated configuration text and a fixed-column
 * log line. Both pass through the buffer of a single record: a read fills the buffer and parses it
 * into the fields, a write builds the text from the fields and puts it out as record 1. The
 * configuration is taken apart by a cursor, so the order of the calls in its readRecord is the
 * order of the values in the file.
 */
#include "ledgers/trfilesh.h"

#include <cstdlib>
#include <cstring>

#include "files/fixedfld.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

constexpr int32_t kConfigRecordLength = 300;
constexpr int32_t kLogRecordLength = 128;
// A file this short or shorter holds nothing to read.
constexpr int64_t kMinReadSize = 10;
constexpr size_t kMarkWidth = 7;
// The dates stand back to back: 8 to 15, 16 to 23, 24 to 31.
constexpr size_t kDateAt[3] = {8, 16, 24};
constexpr size_t kDateWidth = 8;

char yn(bool on) { return on ? 'Y' : 'N'; }

}  // namespace

// ----------------------------------------------------------- f9config.dat

FDXCustomRecObj::FDXCustomRecObj() : MainRecObj(kConfigRecordLength) {
    // Zero values until read or initialised.
    keyType = '\0';
    keyLength = 0;
    optLetter = '\0';
    glClientNo = 0;
}

void FDXCustomRecObj::initializeRecord() {
    versionMark.clear();
    keyType = 'N';
    keyLength = 2;
    optSw1 = optSw2 = optSw3 = false;
    optLetter = 'T';
    optNumber = 0;
    glViaBillingSw = false;
    glDirectSw = false;
    glClientNo = 1;
    optSw4 = false;
}

FDXCustomFileObj::FDXCustomFileObj(int32_t openFlags) : DataFileObj("f9config.dat", openFlags) {
    setRecordObject(std::make_unique<FDXCustomRecObj>());
    setIndex(2);
    std::memset(rec()->buffer(), 0, size_t(kConfigRecordLength));
}

// Steps over the comma or CR that ended the value, and over an LF behind it, so CR LF counts as
// one separator: "0\r\nN,Y" gives 0, N and Y. Two commas in a row, or a cursor at the end, give an
// empty value.
std::string FDXCustomFileObj::getNextValue() {
    const char* b = rec()->buffer();
    const size_t end = size_t(kConfigRecordLength);
    std::string value;
    while (cursor_ < end && b[cursor_] != ',' && b[cursor_] != '\r') value += b[cursor_++];
    if (cursor_ < end) ++cursor_;
    if (cursor_ < end && b[cursor_] == '\n') ++cursor_;
    // Zero bytes are not separators, so a last value without its CR runs on through the zero fill;
    // the cut at the first zero leaves only its text.
    return value.substr(0, value.find('\0'));
}

void FDXCustomFileObj::readRecord() {
    HV_TRACE("FDXCustomFileObj::readRecord");
    if (fileSize() < kMinReadSize) return;
    FDXCustomRecObj& r = *rec();
    // Cleared first, so that bytes a short file does not fill are zero and not left from an
    // earlier read.
    std::memset(r.buffer(), 0, size_t(kConfigRecordLength));
    readBuffer(1);
    setCurrentRecord(1);
    cursor_ = 0;
    r.versionMark = getNextValue().substr(0, kMarkWidth);
    // Index 0 of an empty std::string is '\0' by the standard, so a missing value gives a zero
    // letter here and a switch that is off below.
    r.keyType = getNextValue()[0];
    r.keyLength = std::atoi(getNextValue().c_str());
    r.optSw1 = getNextValue()[0] == 'Y';
    r.optSw2 = getNextValue()[0] == 'Y';
    r.optSw3 = getNextValue()[0] == 'Y';
    r.optLetter = getNextValue()[0];
    r.optNumber = std::atoi(getNextValue().c_str());
    r.glViaBillingSw = getNextValue()[0] == 'Y';
    r.glDirectSw = getNextValue()[0] == 'Y';
    r.glClientNo = std::atoi(getNextValue().c_str());
    r.optSw4 = getNextValue()[0] == 'Y';
    if (r.glViaBillingSw && r.glDirectSw) r.glDirectSw = false;
}

void FDXCustomFileObj::writeRecord() {
    HV_TRACE("FDXCustomFileObj::writeRecord");
    FDXCustomRecObj& r = *rec();
    if (r.glViaBillingSw && r.glDirectSw) r.glDirectSw = false;
    // The mark comes from the constant and not from r.versionMark, so a file read with another
    // mark is written back with this one.
    std::string text = std::string(TR_VERSION_MARK) + "\r\n";
    text += std::string(1, r.keyType) + "," + std::to_string(r.keyLength) + "," + yn(r.optSw1) + "," +
            yn(r.optSw2) + "," + yn(r.optSw3) + "," + std::string(1, r.optLetter) + "," +
            std::to_string(r.optNumber) + "\r\n";
    // The first letter is made a string because a char plus a literal would be pointer arithmetic.
    text += std::string(1, yn(r.glViaBillingSw)) + "," + yn(r.glDirectSw) + "," +
            std::to_string(r.glClientNo) + "," + yn(r.optSw4) + "\r\n";
    char* b = r.buffer();
    std::memset(b, 0, size_t(kConfigRecordLength));
    std::memcpy(b, text.data(), std::min(text.size(), size_t(kConfigRecordLength)));
    writeBuffer(1);
    // The record goes out at its full length, so the file is cut back to the text. The values of
    // initializeRecord make lines of 9, 15 and 9 bytes, and the file ends at 33.
    hvSeekEx(int64_t(text.size()), FILE_BEGIN);
    hvSetEOF();
}

// -------------------------------------------------------------- f9log.dat

FDXLogRecObj::FDXLogRecObj() : MainRecObj(kLogRecordLength) {}

FDXLogFileObj::FDXLogFileObj(int32_t openFlags)
    : DataFileObj(globalsTR().trustPath + "f9log.dat", openFlags) {
    setRecordObject(std::make_unique<FDXLogRecObj>());
    std::memset(rec()->buffer(), 0, size_t(kLogRecordLength));
}

void FDXLogFileObj::readRecord() {
    HV_TRACE("FDXLogFileObj::readRecord");
    if (fileSize() < kMinReadSize) return;
    FDXLogRecObj& r = *rec();
    readBuffer(1);
    setCurrentRecord(1);
    const char* b = r.buffer();
    // Shared by the mark and the dates, and sized for the wider of them; each piece must be taken
    // over before the next one overwrites it.
    char text[kDateWidth + 1];
    r.versionMark = fixedFldToStr(text, b, int(kMarkWidth));
    DateFld* dates[3] = {&r.date1, &r.date2, &r.date3};
    for (int i = 0; i < 3; ++i)
        dates[i]->setDateFrommm_dd_yyStr(fixedFldToStr(text, b + kDateAt[i], int(kDateWidth)));
}

void FDXLogFileObj::writeRecord() {
    HV_TRACE("FDXLogFileObj::writeRecord");
    FDXLogRecObj& r = *rec();
    // The line is made apart and copied whole: the optimizer cannot tell that the record's buffer
    // is never empty.
    char b[kLogRecordLength];
    // Blanks cover bytes 0 to 125; the last two are kept for CR LF.
    std::memset(b, ' ', sizeof b - 2);
    b[126] = '\r';
    b[127] = '\n';
    std::memcpy(b, TR_VERSION_MARK, kMarkWidth);
    const DateFld* dates[3] = {&r.date1, &r.date2, &r.date3};
    for (int i = 0; i < 3; ++i)
        strToFixedFld(b + kDateAt[i], dates[i]->getDateStr().c_str(), unsigned(kDateWidth));
    std::memcpy(r.buffer(), b, sizeof b);
    writeBuffer(1);
    setCurrentRecord(1);
}

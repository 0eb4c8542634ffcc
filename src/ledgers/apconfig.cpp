/*
 * Reads and writes the payables log and configuration files and carries their values into the
 * program's globals. The file objects turn text into record fields and back; the two loaders check
 * that a file exists, read it, compare its version mark and only then pass the record to the
 * matching apply function. The read methods do not judge the mark themselves, so other callers
 * must check it.
 */
#include "ledgers/apconfig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "billing/wbglobals.h"
#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "records/idflds.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

constexpr int32_t kLogLen = 128;
constexpr int32_t kConfigLen = 1024;
// Each date takes six bytes, mmddyy. The second one fills bytes 14 to 19, the flag stands at 20
// and the third date starts at 21; the mark fills bytes 0 to 5.
constexpr int kDateAt[7] = {8, 14, 21, 27, 33, 39, 45};
constexpr int kFlagAt = 20;
constexpr int64_t kShortestRead = 10;

// Looks at the first character only, and a lower-case "y" counts as no.
bool isYes(const std::string& v) { return !v.empty() && v[0] == 'Y'; }
char firstChar(const std::string& v) { return v.empty() ? '\0' : v[0]; }
char yn(bool on) { return on ? 'Y' : 'N'; }

}  // namespace

// ---------------------------------------------------------------- log

APLogRecObj::APLogRecObj() : MainRecObj(kLogLen) {}

void APLogRecObj::initializeRecord() {
    versionMark.clear();
    for (DateFld& d : logDates) d.setEmpty();
    logFlag = false;
}

APLogFileObj::APLogFileObj(int32_t openFlags) : DataFileObj("q9log.dat", openFlags) {
    setRecordObject(std::make_unique<APLogRecObj>());
    std::memset(rec()->buffer(), 0, kLogLen);
}

// The mark ends at six characters or at an earlier NUL. Any flag byte other than "Y" reads as off.
void APLogFileObj::readRecord() {
    HV_TRACE("APLogFileObj::readRecord");
    if (fileSize() < kShortestRead) return;
    APLogRecObj& r = *rec();
    readBuffer(1);
    const char* b = r.buffer();
    r.versionMark.assign(b, strnlen(b, 6));
    r.logFlag = b[kFlagAt] == 'Y';
    for (int i = 0; i < 7; ++i) r.logDates[size_t(i)].setDateFrommmddyy(b + kDateAt[i]);
}

// Spaces fill the bytes between the fields. The mark written is the constant, whatever versionMark
// the record holds.
void APLogFileObj::writeRecord() {
    HV_TRACE("APLogFileObj::writeRecord");
    APLogRecObj& r = *rec();
    char* b = r.buffer();
    std::memset(b, ' ', kLogLen);
    for (int i = 0; i < 7; ++i) {
        DateFld& d = r.logDates[size_t(i)];
        // An empty date is the empty-date text "mm/dd/yy" without its slashes.
        if (d.isEmpty())
            std::memcpy(b + kDateAt[i], "mmddyy", 6);
        else
            d.getmmddyyStr(b + kDateAt[i]);
    }
    std::memcpy(b, AP_DATA_MARK, 6);
    b[kFlagAt] = yn(r.logFlag);
    writeBuffer(1);
}

bool APLogFileObj::updateRecord() {
    writeRecord();
    return true;
}

// ---------------------------------------------------------------- configuration

APConfigRecObj::APConfigRecObj() : MainRecObj(kConfigLen) {}

void APConfigRecObj::initializeRecord() {
    versionMark.clear();
    vendorFormat = 8.2;
    optionFlags.fill(false);
    billingLinkSw = false;
    line3Code = 'N';
    glLinkSw = false;
    glClientNo = 1;
    line4Flag = false;
    line4Codes = {'D', 'D', '0', 'C'};
    line4Flag2 = false;
    glAccountFormat = 9.2;
    line5Number = 0;
    line5Flag = false;
}

APConfigFileObj::APConfigFileObj(int32_t openFlags) : DataFileObj("q9config.dat", openFlags) {
    setRecordObject(std::make_unique<APConfigRecObj>());
    setIndex(2);
    std::memset(rec()->buffer(), 0, kConfigLen);
}

// A comma or a carriage return ends a value, and a line feed after it is skipped too: "90,60\r\n"
// gives "90", then "60", and leaves the cursor on the next line. Past the end of the text the
// cursor runs to the end of the buffer, and every further value is empty.
std::string APConfigFileObj::getNextValue() {
    const char* b = rec()->buffer();
    const size_t start = cursor_;
    while (cursor_ < size_t(kConfigLen) && b[cursor_] != ',' && b[cursor_] != '\r') ++cursor_;
    // A NUL inside ends the value's text.
    std::string value(b + start, strnlen(b + start, cursor_ - start));
    if (cursor_ < size_t(kConfigLen)) ++cursor_;
    if (cursor_ < size_t(kConfigLen) && b[cursor_] == '\n') ++cursor_;
    return value;
}

void APConfigFileObj::readRecord() {
    HV_TRACE("APConfigFileObj::readRecord");
    if (fileSize() < kShortestRead) return;
    APConfigRecObj& r = *rec();
    // The defaults matter for glAccountFormat, which the version-15 text does not set and which so
    // stays 9.2. Values missing from a short text do not keep their defaults: they become 0, off
    // or NUL.
    r.initializeRecord();
    std::memset(r.buffer(), 0, kConfigLen);
    readBuffer(1);
    cursor_ = 0;
    r.versionMark = getNextValue().substr(0, 6);
    for (int16_t& p : r.periods) p = int16_t(std::atoi(getNextValue().c_str()));
    // The file holds the format in tenths without a point: 82 is 8.2.
    r.vendorFormat = std::atof(getNextValue().c_str()) / 10.0;
    for (bool& f : r.optionFlags) f = isYes(getNextValue());
    r.billingLinkSw = isYes(getNextValue());
    r.line3Code = firstChar(getNextValue());
    r.glLinkSw = isYes(getNextValue());
    r.glClientNo = int16_t(std::atoi(getNextValue().c_str()));
    r.line4Flag = isYes(getNextValue());
    for (char& c : r.line4Codes) c = firstChar(getNextValue());
    r.line4Flag2 = isYes(getNextValue());
    const std::string val1 = getNextValue();
    const std::string val2 = getNextValue();
    const std::string val3 = getNextValue();
    // The second value tells the two texts apart. "92", "5", "Y" is an account format of 9.2, the
    // number 5 and the flag on; the older "5", "Y" has the flag in second place and nothing after
    // it.
    if (val2 != "Y" && val2 != "N") {
        r.glAccountFormat = std::atof(val1.c_str()) / 10.0;
        r.line5Number = int16_t(std::atoi(val2.c_str()));
        r.line5Flag = val3 == "Y";
        HV_ASSERT(val3 == "Y" || val3 == "N");
    } else {
        // The version-15 text: no account format on value line 4.
        r.line5Number = int16_t(std::atoi(val1.c_str()));
        r.line5Flag = val2 == "Y";
        if (!val3.empty()) assertFailed(HV_CONSISTENCY_CHK, "val3.GetLength() == 0", __FILE__, __LINE__);
    }
}

void APConfigFileObj::writeRecord() {
    HV_TRACE("APConfigFileObj::writeRecord");
    APConfigRecObj& r = *rec();
    const auto& p = r.periods;
    const auto& o = r.optionFlags;
    const auto& c = r.line4Codes;
    char text[kConfigLen];
    // The order of the values must match the order in which readRecord takes them, since they are
    // known by position alone.
    const int n = std::snprintf(
        text, sizeof text,
        "%s\r\n%d,%d,%d,%d,%d\r\n%2.0f,%c,%c,%c,%c\r\n%c,%c\r\n%c,%d,%c,%c,%c,%c,%c,%c,%2.0f\r\n%d,%c\r\n",
        AP_DATA_MARK, p[0], p[1], p[2], p[3], p[4], r.vendorFormat * 10.0, yn(o[0]), yn(o[1]), yn(o[2]),
        yn(o[3]), yn(r.billingLinkSw), r.line3Code, yn(r.glLinkSw), r.glClientNo, yn(r.line4Flag), c[0], c[1],
        c[2], c[3], yn(r.line4Flag2), r.glAccountFormat * 10.0, r.line5Number, yn(r.line5Flag));
    std::memset(r.buffer(), 0, kConfigLen);
    std::memcpy(r.buffer(), text, size_t(n));
    // The buffer goes out with the zeros after the text; the seek to n and the new end of file
    // then cut them off.
    writeBuffer(1);
    // The file holds exactly the text: a longer one before leaves nothing behind.
    hvSeek(n, FILE_BEGIN);
    hvSetEOF();
}

bool APConfigFileObj::updateRecord() {
    writeRecord();
    return true;
}

// ---------------------------------------------------------------- loaders

int readAPConfigFile() {
    // A file of 1 to 9 bytes is not parsed, so its mark stays empty and it is answered like data
    // of another version, with the message and 1.
    HV_TRACE("readAPConfigFile");
    if (hvAccess("q9config.dat", 0) != 0) return -1;
    APConfigFileObj file(0x1000);
    if (file.fileSize() == 0) return -1;
    file.readRecord();
    APConfigRecObj& r = *file.rec();
    if (r.versionMark != AP_DATA_MARK) {
        MsgBox(
            "VYB version 16 will only operate with data that has been converted to version 16 "
            "format.  Conversion program(s) must be run before continuing.",
            0);
        return 1;
    }
    return applyAPConfigRecord(r);
}

int applyAPConfigRecord(const APConfigRecObj& r) {
    HV_TRACE("applyAPConfigRecord");
    int answer = 0;
    GlobalVarsAP& ap = globalsAP();
    std::copy(r.periods.begin(), r.periods.end(), ap.periods);
    std::copy(r.optionFlags.begin(), r.optionFlags.end(), ap.optionFlags);
    ap.billingLinkSw = r.billingLinkSw;
    ap.line3Code = r.line3Code;
    ap.glLinkSw = r.glLinkSw;
    ap.glClientNo = r.glClientNo;
    ap.line4Flag = r.line4Flag;
    ap.line4Codes[0] = r.line4Codes[0];
    // The record's second code is not carried over: D, D, 0, C arrives in the globals as D, 0, C.
    ap.line4Codes[1] = r.line4Codes[2];
    ap.line4Codes[2] = r.line4Codes[3];
    ap.line4Flag2 = r.line4Flag2;
    ap.line5Number = r.line5Number;
    ap.line5Flag = r.line5Flag;

    const double format = r.vendorFormat;
    const int n = int(format);
    // Adding 0.5 rounds, as 8.2 has no exact binary form: 8.2 gives n = 8 and d = 2. The width in
    // the globals is 9 whatever the file says, so the format becomes 9.2, the scale 100 and the
    // whole digits 9 - 2 - 1 = 6, one place going to the point.
    const int d = int(format * 10 - 10 * n + 0.5);
    ap.vendorWidth = 9;
    ap.vendorDecimals = d;
    ap.vendorFormat = (9 * 10 + d) / 10.0;
    ap.vendorScale = std::pow(10.0, d);
    ap.vendorIntDigits = d > 0 ? 9 - d - 1 : 9;
    if (ap.billingLinkSw && readCustomFile() == 2) answer = 2;
    if (globalsGL().amountFactor == 0.0) globalsGL().amountFactor = 1.0;
    // The old digits follow the width in the file instead: 8.2 leaves 8 - 2 - 1 = 5 whole digits.
    oldVendorIntDigits = d > 0 ? n - d - 1 : n;
    oldVendorDecimals = d;
    VendorFld::setStaticVars(ap.vendorFormat);
    VendorFld_Old::setStaticVars(ap.vendorFormat);
    return answer;
}

// A log too short to parse keeps an empty mark and is reported as invalid.
int readAPLogFile() {
    HV_TRACE("readAPLogFile");
    if (hvAccess("q9log.dat", 0) != 0) {
        MsgBox("VYB Log file is missing.", 0);
        return 0;
    }
    APLogFileObj file(0x1000);
    file.readRecord();
    APLogRecObj& r = *file.rec();
    if (r.versionMark != AP_DATA_MARK) {
        MsgBox("Invalid VYB Log file.", 0);
        return 0;
    }
    applyAPLogRecord(r);
    return 1;
}

void applyAPLogRecord(APLogRecObj& r) {
    GlobalVarsAP& ap = globalsAP();
    for (int i = 0; i < 7; ++i) ap.logDates[i] = r.logDates[size_t(i)].getDayNumber();
    ap.logFlag = r.logFlag;
}

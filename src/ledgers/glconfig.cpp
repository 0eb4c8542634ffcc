/*
 * Reads and writes the ledger's two flat settings files and spreads what they hold over the ledger
 * globals. For each file a record object holds the parsed values and a file object moves record 1
 * between disk and the record's buffer; the switches are parsed as text, the client log by fixed
 * offsets. The loaders check the version mark before they change the globals, so a refused file
 * leaves the earlier values standing. The log's path is built from the client path in the globals,
 * which must be set first.
 */
#include "ledgers/glconfig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/hvmsgbox.h"
#include "files/fixedfld.h"
#include "files/hvfileutil.h"
#include "ledgers/glfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Size of the buffer the text is parsed in, not of the file: writeRecord leaves 15 bytes on disk.
constexpr int32_t kCustomRecordLength = 100;
// A file this short or shorter holds no settings.
constexpr int64_t kMinReadSize = 10;

}  // namespace

// ------------------------------------------------------------ k9config.dat

GLCustomRecObj::GLCustomRecObj() : MainRecObj(kCustomRecordLength) { initializeRecord(); }

void GLCustomRecObj::initializeRecord() {
    mark.clear();
    sw1 = false;
    sw2 = true;
    sw3 = false;
}

GLCustomFileObj::GLCustomFileObj(int32_t openFlags) : DataFileObj(GL_CONFIG_FILE, openFlags) {
    setRecordObject(std::make_unique<GLCustomRecObj>());
    setIndex(2);
}

// Moves cursor_ past the value, its separator and a following LF, so CR LF counts as one separator
// and repeated calls walk through both lines. At the end of the buffer the value is empty.
std::string GLCustomFileObj::getNextValue() {
    const char* b = rec()->buffer();
    const size_t end = size_t(kCustomRecordLength);
    std::string value;
    while (cursor_ < end && b[cursor_] != ',' && b[cursor_] != '\r') value += b[cursor_++];
    if (cursor_ < end) ++cursor_;
    if (cursor_ < end && b[cursor_] == '\n') ++cursor_;
    // Without a separator the scan runs on into the zero filling, which is cut off here.
    return value.substr(0, value.find('\0'));
}

void GLCustomFileObj::readRecord() {
    HV_TRACE("GLCustomFileObj::readRecord");
    if (fileSize() < kMinReadSize) return;
    GLCustomRecObj& r = *rec();
    r.initializeRecord();
    std::memset(r.buffer(), 0, size_t(kCustomRecordLength));
    readBuffer(1);
    setCurrentRecord(1);
    cursor_ = 0;
    r.mark = getNextValue().substr(0, std::strlen(GL_VERSION_MARK));
    // The calls must follow the order of the values in the file. Indexing an empty string gives
    // '\0', so a switch missing from the text reads as off, even sw2, which starts on.
    r.sw1 = getNextValue()[0] == 'Y';
    r.sw2 = getNextValue()[0] == 'Y';
    r.sw3 = getNextValue()[0] == 'Y';
}

void GLCustomFileObj::writeRecord() {
    HV_TRACE("GLCustomFileObj::writeRecord");
    const GLCustomRecObj& r = *rec();
    // The program's own mark is written, whatever r.mark holds. The mark line takes 8 bytes and
    // the switch line, such as N,Y,N with CR LF, takes 7.
    std::string text = std::string(GL_VERSION_MARK) + "\r\n";
    text += r.sw1 ? 'Y' : 'N';
    text += ',';
    text += r.sw2 ? 'Y' : 'N';
    text += ',';
    text += r.sw3 ? 'Y' : 'N';
    text += "\r\n";
    char* b = rec()->buffer();
    std::memset(b, 0, size_t(kCustomRecordLength));
    std::memcpy(b, text.data(), text.size());
    writeBuffer(1);
    // The buffer is longer than the text, so the file is cut after the 15 bytes to keep the zero
    // filling out of it.
    hvSeekEx(int64_t(text.size()), FILE_BEGIN);
    hvSetEOF();
}

int readGLCustomFile() {
    HV_TRACE("readGLCustomFile");
    if (hvAccess(GL_CONFIG_FILE, 0) != 0) return -1;
    GLCustomFileObj file(0x1000);
    if (file.fileSize() == 0) return -1;
    file.readRecord();
    const GLCustomRecObj& r = *file.rec();
    // A file of 1 to 9 bytes ends here too: readRecord skips it and the mark stays empty.
    if (r.mark != GL_VERSION_MARK) {
        MsgBox(GL_OLD_DATA_MESSAGE);
        return 1;
    }
    GlobalVarsGL& gl = globalsGL();
    gl.customSw1 = r.sw1;
    gl.customSw2 = r.sw2;
    gl.customSw3 = r.sw3;
    return 0;
}

// --------------------------------------------------------------- k9log.dat

namespace {

constexpr size_t kMarkAt = 0, kMarkWidth = 6;
constexpr size_t kMonthAt = 8, kYearAt = 10, kDate1At = 12, kFiscalAt = 20, kFormatAt = 22;
constexpr size_t kRetainedAt = 24, kDate2At = 28, kValuesAt = 36, kDateWidth = 8;

// Copies into a terminated string because the digits run straight into the next field. A
// blank-padded " 7" gives 7.
int twoDigits(const char* at) {
    const char text[3] = {at[0], at[1], '\0'};
    return std::atoi(text);
}

void putDate(char* at, const DateFld& date) {
    strToFixedFld(at, date.getDateStr().c_str(), unsigned(kDateWidth));
}

void getDate(const char* at, DateFld& date) {
    char text[kDateWidth + 1];
    fixedFldToStr(text, at, int(kDateWidth));
    date.setDateFrommm_dd_yyStr(text);
}

}  // namespace

GLLogRecObj::GLLogRecObj() : MainRecObj(GL_LOG_RECORD_LENGTH) { initializeRecord(); }

void GLLogRecObj::initializeRecord() {
    mark.clear();
    periodMonth = 0;
    periodYear = -1;
    date1.setEmpty();
    date2.setEmpty();
    fiscalStartMonth = 1;
    acctFormat = 8.2;
    retainedSeqNo = 0;
    std::memset(values, 0, sizeof values);
}

void GLLogRecObj::bufferToStruct() {
    const char* b = buffer();
    char text[kMarkWidth + 1];
    mark = fixedFldToStr(text, b + kMarkAt, int(kMarkWidth));
    periodMonth = std::memcmp(b + kMonthAt, "MM", 2) == 0 ? 0 : int16_t(twoDigits(b + kMonthAt));
    // Year 0 is a real year, 00, so a missing year needs -1, while 0 is free to mean no month.
    periodYear = std::memcmp(b + kYearAt, "YY", 2) == 0 ? -1 : int16_t(twoDigits(b + kYearAt));
    getDate(b + kDate1At, date1);
    fiscalStartMonth = int16_t(twoDigits(b + kFiscalAt));
    const char format[3] = {b[kFormatAt], b[kFormatAt + 1], '\0'};
    acctFormat = std::atof(format) / 10.0;
    // The bytes are taken in the machine's own order, which matches the file's layout on a
    // little-endian machine.
    std::memcpy(&retainedSeqNo, b + kRetainedAt, 4);
    getDate(b + kDate2At, date2);
    std::memcpy(values, b + kValuesAt, sizeof values);
}

// Bytes 6 and 7 are not touched, so whatever the buffer holds there goes back to disk.
void GLLogRecObj::structToBuffer() {
    char* b = buffer();
    strToFixedFld(b + kMarkAt, mark.c_str(), unsigned(kMarkWidth));
    if (periodMonth == 0)
        std::memcpy(b + kMonthAt, "MM", 2);
    else
        numToFixedFld(b + kMonthAt, periodMonth, 2);
    if (periodYear == -1)
        std::memcpy(b + kYearAt, "YY", 2);
    else
        numToFixedFld(b + kYearAt, periodYear, 2);
    putDate(b + kDate1At, date1);
    numToFixedFld(b + kFiscalAt, fiscalStartMonth, 2);
    char format[32];
    // Rounds instead of truncating, so 8.2 is stored as "82" even if the product is a hair off.
    // Two characters are copied, without the terminator, which would overwrite the next field.
    std::snprintf(format, sizeof format, "%2.0f", acctFormat * 10.0);
    std::memcpy(b + kFormatAt, format, 2);
    std::memcpy(b + kRetainedAt, &retainedSeqNo, 4);
    putDate(b + kDate2At, date2);
    std::memcpy(b + kValuesAt, values, sizeof values);
}

GLLogFileObj::GLLogFileObj(int32_t openFlags) : DataFileObj(globalsGL().clientPath + "k9log.dat", openFlags) {
    setRecordObject(std::make_unique<GLLogRecObj>());
    setIndex(2);
}

// A file too short to read leaves the initial values, whose empty mark makes readGLLogFile refuse
// the log.
void GLLogFileObj::readRecord() {
    HV_TRACE("GLLogFileObj::readRecord");
    if (fileSize() < kMinReadSize) return;
    MainFileObj::readRecord(1);
}

void GLLogFileObj::writeRecord() {
    HV_TRACE("GLLogFileObj::writeRecord");
    MainFileObj::writeRecord(1);
}

namespace {

// Day 1 of a month of a two-digit year, as a day number.
int32_t firstOfMonth(int month, int year) {
    DateFld d;
    d.setDateFromInts(month, 1, year);
    return d.getDayNumber();
}

}  // namespace

int readGLLogFile(bool quiet, bool version15) {
    HV_TRACE("readGLLogFile");
    GlobalVarsGL& gl = globalsGL();
    const std::string name = gl.clientPath + "k9log.dat";
    if (!hvFileExists(name)) {
        if (!quiet) {
            std::string why;
            char text[512];
            if (ValidPath(gl.clientPath, 1, why))
                std::snprintf(text, sizeof text, "KDR Log file is missing. (%sk9log.dat)",
                              gl.clientPath.c_str());
            else
                std::snprintf(text, sizeof text,
                              "Path: %s does not exist or you have insufficient permissions.",
                              gl.clientPath.c_str());
            MsgBox(text);
        }
        return 0;
    }
    GLLogFileObj file(0x1000);
    if (file.fileSize() == 0) {
        if (!quiet) MsgBox("KDR Log file is missing.");
        return 0;
    }
    file.readRecord();
    const GLLogRecObj& log = *file.rec();
    if (log.mark != GL_VERSION_MARK && !(version15 && log.mark == "HVIV15")) {
        MsgBox("Invalid KDR Log file.", 16);
        return 0;
    }

    gl.fiscalStartMonth = log.fiscalStartMonth;
    if (log.periodMonth != 0) {
        // The current period is the month after the last one closed.
        int m = log.periodMonth + 1;
        int y = log.periodYear;
        // Two-digit years wrap: a last closed period of 12/99 makes 1/00 the current one.
        if (m > 12) {
            m = 1;
            y = log.periodYear == 99 ? 0 : y + 1;
        }
        gl.periodStart = firstOfMonth(m, y);
        DateFld end;
        end.setDateFromInts(m, daysInMonth(m, y), y);
        gl.periodEnd = end.getDayNumber();
        // A month before the fiscal start belongs to the fiscal year begun in the previous
        // calendar year. With f = 7 and a current period of 4/24, m becomes 16 and y2 23, so
        // periodIndex is 9 and the fiscal years start on 7/1/23, 7/1/22 and 7/1/21.
        const int f = gl.fiscalStartMonth;
        int y2 = y;
        if (m < f) {
            m += 12;
            y2 = y - 1 < 0 ? 99 : y - 1;
        }
        gl.periodIndex = m - f;
        gl.fiscalYearStart = firstOfMonth(f, y2);
        y2 = y2 - 1 < 0 ? 99 : y2 - 1;
        gl.priorYearStart = firstOfMonth(f, y2);
        y2 = y2 - 1 < 0 ? 99 : y2 - 1;
        gl.secondPriorYearStart = firstOfMonth(f, y2);
    } else {
        gl.periodStart = 0;
        gl.fiscalYearStart = 0;
        gl.priorYearStart = 0;
        gl.secondPriorYearStart = 0;
        gl.periodIndex = 0;
    }
    gl.retainedSeqNo = log.retainedSeqNo;

    // The format is width.decimals: 8.2 gives w = 8 and 82 - 80 + 0.5 = 2.5, cut to 2 decimals.
    // The width becomes nine whatever the log says, so acctFormat is 9.2, with 9 - 2 - 1 = 6 main
    // digits and a factor of 100.
    const double v = log.acctFormat;
    const int w = int(v);
    gl.acctDecimals = int(v * 10 - w * 10 + 0.5);
    gl.acctDigits = 9;
    gl.acctFormat = (9 * 10 + gl.acctDecimals) / 10.0;
    gl.acctMainDigits = gl.acctDecimals <= 0 ? 9 : 9 - gl.acctDecimals - 1;
    gl.acctFactor = std::pow(10.0, gl.acctDecimals);
    GLAccountFld::setStaticVars(gl.acctFormat);
    KDRAccountObject_Old::setStaticVars(gl.acctFormat);
    // The log's own width survives only here: 8.2 gives 8 - 2 - 1 = 5, and a format without
    // decimals gives w itself.
    gvOldAcctMainDigits = gl.acctDecimals <= 0 ? w : w - gl.acctDecimals - 1;
    gvOldAcctDecimals = gl.acctDecimals;
    gl.extra1 = 30;
    gl.extra2 = 99;
    return 1;
}

// The chain stops at the first loader that fails; success is 0 for the switches but 1 for the
// client and the log. After a failure an acctFactor left by an earlier load is not used.
void readGLGlobals() {
    HV_TRACE("readGLGlobals");
    GlobalVarsGL& gl = globalsGL();
    if (gl.clientNo == 0) gl.clientNo = 1;
    const bool read = readGLCustomFile() == 0 && readGLClientFile() == 1 && readGLLogFile(false) == 1;
    gl.amountFactor = read && gl.acctFactor > 0 ? gl.acctFactor : 1.0;
}

// The general ledger's two flat settings files.
//
// "k9config.dat" in the data folder: two lines of text, each ended by CR LF,
// the data-version mark "HVIV16" and three 'Y'/'N' switches separated by
// commas; nothing follows.
//
// "k9log.dat" in each client's folder: one 52-byte record.
//    0  6  version mark "HVIV16"
//    6  2  kept as read (zero in a new file)
//    8  2  period month, two digits; "MM" for none (0)
//   10  2  period year, two digits; "YY" for none (-1)
//   12  8  first date "mm/dd/yy", blank-padded
//   20  2  first month of the fiscal year, two digits
//   22  2  account format times ten ("82" for 8.2)
//   24  4  record number of the retained-earnings account, int32 little-endian
//   28  8  second date, as the first
//   36 16  four int32 values, little-endian
#pragma once

#include <cstdint>
#include <string>

#include "files/datafile.h"
#include "records/dateflds.h"

inline constexpr const char* GL_VERSION_MARK = "HVIV16";
inline constexpr const char* GL_CONFIG_FILE = "k9config.dat";
inline constexpr const char* GL_OLD_DATA_MESSAGE =
    "KDR version 16 will only operate with data that has been converted to version 16 format.  "
    "Conversion program(s) must be run before continuing.";

class GLCustomRecObj : public MainRecObj {
public:
    GLCustomRecObj();
    // No mark; the switches off, on, off.
    void initializeRecord() override;

    std::string mark;  // up to 8 characters
    bool sw1 = false, sw2 = true, sw3 = false;
};

// The record is the first 100 bytes of the file.
class GLCustomFileObj : public DataFileObj {
public:
    explicit GLCustomFileObj(int32_t openFlags);

    // Reads the mark (its first six characters) and the switches; a file of
    // nine bytes or less is not read.
    void readRecord();
    // Writes the two lines and cuts the file after them.
    void writeRecord();
    // The next value of the text from the cursor, up to a comma or CR.
    std::string getNextValue();
    std::string lockFileName() const override { return "gllock.dat"; }

    GLCustomRecObj* rec() const { return static_cast<GLCustomRecObj*>(recordObject()); }

private:
    size_t cursor_ = 0;
};

inline constexpr int32_t GL_LOG_RECORD_LENGTH = 52;

class GLLogRecObj : public MainRecObj {
public:
    GLLogRecObj();
    void initializeRecord() override;
    void bufferToStruct() override;
    void structToBuffer() override;

    std::string mark;
    int16_t periodMonth = 0;  // 0: none
    int16_t periodYear = -1;  // -1: none
    DateFld date1, date2;
    int16_t fiscalStartMonth = 1;
    double acctFormat = 8.2;
    int32_t retainedSeqNo = 0;
    int32_t values[4] = {};
};

class GLLogFileObj : public DataFileObj {
public:
    // Opens "k9log.dat" in the current client's folder (clientPath).
    explicit GLLogFileObj(int32_t openFlags);

    // Reads the record; a file of nine bytes or less is not read.
    void readRecord();
    // Writes the record; the file is not cut.
    void writeRecord();
    std::string lockFileName() const override { return "gllock.dat"; }

    GLLogRecObj* rec() const { return static_cast<GLLogRecObj*>(recordObject()); }
};

// Loads the three switches of "k9config.dat". -1 when the file is missing or
// empty, 1 after the version-16 message when its mark is not "HVIV16", 0 when
// loaded.
int readGLCustomFile();

// Loads the current client's log (clientPath must be set): the fiscal start,
// the current period and the fiscal-year dates, the retained-earnings account
// and the account format with the program's account masks. 1 when loaded, 0
// otherwise; `quiet` keeps back the messages of a missing file or folder, not
// the one of a log that is not converted. With `version15` a log still
// marked "HVIV15" (the same layout) is loaded too: the conversion reads the
// client's values from it before it rewrites it.
int readGLLogFile(bool quiet, bool version15 = false);

// Loads the general-ledger settings the payables, trust and billing
// conversions need: the firm-wide switches, the current client (client 1 when
// none is set) and its log's account format. The amount factor becomes 10 to
// the power of the account's decimal places, or 1.0 when any of the three
// cannot be read.
void readGLGlobals();

// The payables flat files: the log "q9log.dat" (one 128-byte record of seven
// dates and a flag) and the configuration "q9config.dat" (six lines of
// comma-separated values). Both begin with the data-version mark "HVIV16" and
// hold the payables lock file "aplock.dat" while open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "files/datafile.h"
#include "files/hvfile.h"
#include "records/dateflds.h"

inline constexpr const char* AP_DATA_MARK = "HVIV16";

class APLogRecObj : public MainRecObj {
public:
    APLogRecObj();
    // No mark, seven empty dates, the flag off.
    void initializeRecord() override;

    std::string versionMark;
    std::array<DateFld, 7> logDates;
    bool logFlag = false;
};

class APLogFileObj : public DataFileObj {
public:
    explicit APLogFileObj(int32_t openFlags);
    std::string lockFileName() const override { return "aplock.dat"; }
    APLogRecObj* rec() const { return static_cast<APLogRecObj*>(recordObject()); }
    // Fills the record object from a file of at least 10 bytes; a shorter one
    // leaves it as it was.
    void readRecord();
    // Writes the record with the mark "HVIV16".
    void writeRecord();
    bool updateRecord() override;
};

class APConfigRecObj : public MainRecObj {
public:
    APConfigRecObj();
    // Every value to its default; the periods keep theirs.
    void initializeRecord() override;

    std::string versionMark;
    std::array<int16_t, 5> periods{90, 60, 30, 0, -30};
    double vendorFormat = 8.2;
    std::array<bool, 4> optionFlags{};
    bool billingLinkSw = false;
    char line3Code = 'N';
    bool glLinkSw = false;
    int16_t glClientNo = 1;
    bool line4Flag = false;
    std::array<char, 4> line4Codes{'D', 'D', '0', 'C'};
    bool line4Flag2 = false;
    double glAccountFormat = 9.2;
    int16_t line5Number = 0;
    bool line5Flag = false;
};

class APConfigFileObj : public DataFileObj {
public:
    explicit APConfigFileObj(int32_t openFlags);
    std::string lockFileName() const override { return "aplock.dat"; }
    APConfigRecObj* rec() const { return static_cast<APConfigRecObj*>(recordObject()); }
    // The next value from the cursor, whatever line it is on.
    std::string getNextValue();
    // Parses a file of at least 10 bytes into the record object (values read
    // as far as they go); a shorter one leaves it as it was.
    void readRecord();
    // Writes the six lines, marked "HVIV16", and cuts the file after them.
    void writeRecord();
    bool updateRecord() override;

private:
    size_t cursor_ = 0;
};

// -1: "q9config.dat" missing or empty; 1: not version-16 data (the user is
// told); 0, or 2 when the billing link is on and the billing settings are at
// their earlier version-16 level. Fills the payables globals and the
// program-wide vendor-id formats.
int readAPConfigFile();
// 1 when "q9log.dat" was read into the payables globals; else 0, the user told.
int readAPLogFile();
// What the two readers do with a record once its mark says version 16: the
// conversion gives them the version-15 records it reads, before it writes
// the files back in the version-16 form.
int applyAPConfigRecord(const APConfigRecObj& r);
void applyAPLogRecord(APLogRecObj& r);

// The trust system's flat files.
//
// "f9config.dat" in the data folder, three lines of text each ended by CR LF:
//   the data-version mark ("HVIV16A" when written)
//   key type, key length, three 'Y'/'N' switches, a letter, a number
//   through-billing switch, direct switch, general-ledger client, a fourth switch
// values separated by commas, nothing after the third line.
//
// "f9log.dat" behind the trust path prefix, one 128-byte record: the mark at 0
// (7 bytes), a blank, three dates "mm/dd/yy" blank-padded at 8, 16 and 24,
// blanks up to 125, CR LF at 126.
#pragma once

#include <cstdint>
#include <string>

#include "files/datafile.h"
#include "records/dateflds.h"

inline constexpr const char* TR_VERSION_MARK = "HVIV16A";

class FDXCustomRecObj : public MainRecObj {
public:
    FDXCustomRecObj();
    void initializeRecord() override;

    std::string versionMark;  // up to 7 characters
    char keyType = 'N';
    int32_t keyLength = 2;
    bool optSw1 = false, optSw2 = false, optSw3 = false;
    char optLetter = 'T';
    int32_t optNumber = 0;
    // Take the general-ledger client from the billing settings; excludes the
    // direct link, which gives way when both are set.
    bool glViaBillingSw = false;
    bool glDirectSw = false;  // integrate with the ledger under glClientNo
    int32_t glClientNo = 1;
    bool optSw4 = false;
};

class FDXCustomFileObj : public DataFileObj {
public:
    // Opens "f9config.dat" in the data folder (created when missing). The
    // record keeps zero values until a read.
    explicit FDXCustomFileObj(int32_t openFlags);

    // Parses the text into the record; a file of nine bytes or less is not
    // read and the record keeps its values.
    void readRecord();
    // Writes the three lines and cuts the file after them.
    void writeRecord();
    // The next value from the parse position, up to a comma or CR.
    std::string getNextValue();
    std::string lockFileName() const override { return "trlock.dat"; }

    FDXCustomRecObj* rec() const { return static_cast<FDXCustomRecObj*>(recordObject()); }

private:
    size_t cursor_ = 0;
};

class FDXLogRecObj : public MainRecObj {
public:
    FDXLogRecObj();
    std::string versionMark;
    DateFld date1, date2, date3;
};

class FDXLogFileObj : public DataFileObj {
public:
    // Opens "f9log.dat" behind the trust path prefix of the trust globals.
    explicit FDXLogFileObj(int32_t openFlags);

    // A file of nine bytes or less is not read.
    void readRecord();
    // Writes the record with the version-16 mark.
    void writeRecord();
    std::string lockFileName() const override { return "trlock.dat"; }

    FDXLogRecObj* rec() const { return static_cast<FDXLogRecObj*>(recordObject()); }
};

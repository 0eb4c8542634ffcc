// The billing system's firm-wide settings: one fixed-length record of 9,230
// bytes in the flat file "w9custom.dat" beside the data files, with no header
// and nothing after it. The layout is a definition built in code, like an ISAM
// file's, but the record is read and written as raw bytes and the definition
// is never stored in the file. Every field keeps its offset and width, since
// the settings reader, the version check and the client file's new-record
// defaults read the record as bytes; the grouped fields (aging periods, tax
// and finance-charge rates, statement lines, cover lines, months) are
// consecutive and are reached by the number of their first member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/datafile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// The data-version mark in SYSTEM_ID.
inline constexpr const char* WB_VERSION = "HVIV16A";
inline constexpr int32_t CUSTOM_RECORD_LENGTH = 9230;
// A file shorter than this holds no settings and is not read.
inline constexpr int64_t CUSTOM_MIN_READ_SIZE = 10;

class CustomFileDefObj : public FileDefObj {
public:
    // The 206 fields in record order; no index.
    void addFieldsIndexes() override;
};

class CustomRecObj : public CtRecObj {
public:
    // Over the program's layout, or over another layout that shares these
    // defaults (the version-15 record of the conversion).
    explicit CustomRecObj(FileDefObj& def);

    // Zeroes the record, then stores the defaults of the fields the layout has.
    void initializeRecord() override;

    // Texts are cut to the field's width less one, trailing blanks removed.
    void setLine(int n, const char* text);       // LINE1 to LINE66
    void setCoverLine(int n, const char* text);  // COVER_LINE1 to COVER_LINE9
    void setMonth(int n, const char* text);      // MONTH1 to MONTH12
    void setBillToCode(char c);
    void setClientFinanceCharge(int on);
    void setFinanceChargeRate(int16_t rate);
    void setPymtAllocMethod(int16_t method);
    void setFinchgAllocMethod(char c);
    void setRaByInvoice(int on);
    void setCoverStatement(char c);
    void setCombineMatters(int on);
    void setTrustIntegration(char c);
    void setStmtDeliveryMethod(char c);
    void setFundBalOnlyStmt(int on);
    void setFundBalOnlyWips(int on);
    // Stores the letter itself in the one byte of EMAIL_STMT_METHOD.
    void setEmailStmtMethod(char c);

private:
    void setGroupText(const char* first, FldNoCache& cache, int n, int count, const char* text);
    void setChar(const char* name, FldNoCache& cache, char c);
    void setBool(const char* name, FldNoCache& cache, int on);
    void setShort(const char* name, FldNoCache& cache, int16_t value);
};

// The open settings file. It keeps no record count and no stepping: its one
// record is read and written by the operations below; adding records does
// nothing. It takes no record lock: the last writer wins.
class CustomFileObj : public DataFileObj {
public:
    // Opens "w9custom.dat" in the data folder (created empty when missing) with
    // the given open mode; every caller passes 4096, shared reading and
    // writing.
    explicit CustomFileObj(int32_t openMode = 0x1000);
    ~CustomFileObj() override;

    // The program's one layout of the record, laid out on first use.
    static CustomFileDefObj& fileDef();

    CustomRecObj* rec() const { return rec_.get(); }

    // Reads the record from offset 0 and answers how many bytes came from the
    // file: 9,230 for a whole record, fewer for a short file, whose missing
    // tail keeps what the record held (its defaults, after initializeRecord),
    // and 0 for a file shorter than 10 bytes, which is not read at all.
    [[nodiscard]] int64_t readRecord();
    // Writes the 9,230 bytes at offset 0; a longer file keeps its tail.
    void writeRecord();

    void recordCount(int32_t) override {}
    int32_t recordCount() override { return 0; }
    int32_t stepRecord(int) override { return 0; }
    int32_t addRecord() override { return 0; }
    bool updateRecord() override;

private:
    std::unique_ptr<CustomRecObj> rec_;
};

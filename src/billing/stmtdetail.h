// A statement's amounts by record type ("w9stmtdt": per timekeeper and per
// other numbered kind, billed and due amounts, billed and worked hours, worked
// value) and their allocations ("w9stdtal", each with a designator letter).
// Both hang off a ledger record: they are stepped, and deleted with it, through
// the client id and reference number of the ledger file's current record, and
// they are locked through the ledger's client record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class StmtDetailFileDefObj : public FileDefObj {
public:
    StmtDetailFileDefObj();
    void addFieldsIndexes() override;
};

class StmtDetailAllocFileDefObj : public FileDefObj {
public:
    StmtDetailAllocFileDefObj();
    void addFieldsIndexes() override;
};

// The program's one definition of each file, laid out on first use.
StmtDetailFileDefObj& stmtDetailFileDef();
StmtDetailAllocFileDefObj& stmtDetailAllocFileDef();

class StmtDetailRecObj : public CtRecObj {
public:
    StmtDetailRecObj();
    // RECORD_TYPE: a timekeeper (1-999) or one of the kinds 1003-1022 (code 5).
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
};

class StmtDetailAllocRecObj : public CtRecObj {
public:
    StmtDetailAllocRecObj();
    // The allocation type, record type, applied-to sequence number and
    // designator each within their sets (codes 7 and 5).
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    // The required date, then what the designator asks of the timekeeper,
    // the record type, the amounts and the allocation type.
    bool validateRec(ErrListObj& errors) override;
};

// The file a statement-detail file hangs off: the ledger file and the client
// file that ledger belongs to (its records' lock), or a payment file.
struct StmtDetailOwner {
    CtFileObj* ledger = nullptr;
    CtFileObj* ledgerClient = nullptr;
    CtFileObj* payment = nullptr;
};

class StmtDetailFileObj : public CtFileObj {
public:
    // `ledger` and its client file are not owned.
    StmtDetailFileObj(CtFileObj* ledger, CtFileObj* ledgerClient, uint32_t flags);
    ~StmtDetailFileObj() override;
    StmtDetailRecObj* rec() const { return static_cast<StmtDetailRecObj*>(rec_); }

    // Steps through the details of the ledger file's current record.
    bool stepByLedger(int direction);
    // Names another primary file for the lock test (null: none).
    void setLockTestFile(CtFileObj* file) {
        lockTestSw_ = file != nullptr;
        lockTestFile_ = file;
    }

    bool isRecordLocked(int mode) override;
    bool isValidRecord() override { return true; }
    int delBadData(int mode, int data) override;
    int delBadData(int mode, std::ostream& out);

private:
    StmtDetailOwner owner_;
    bool lockTestSw_ = false;
    CtFileObj* lockTestFile_ = nullptr;
};

class StmtDetailAllocFileObj : public CtFileObj {
public:
    // For a ledger file (with its client file) or for a payment file; the
    // given files are not owned.
    StmtDetailAllocFileObj(CtFileObj* ledger, CtFileObj* ledgerClient, uint32_t flags);
    struct ForPayment {};
    StmtDetailAllocFileObj(ForPayment, CtFileObj* payment, uint32_t flags);
    ~StmtDetailAllocFileObj() override;
    StmtDetailAllocRecObj* rec() const { return static_cast<StmtDetailAllocRecObj*>(rec_); }

    // Steps through the allocations (not work in progress) of the ledger
    // file's current record.
    bool stepByLedger(int direction);
    void setLockTestFile(CtFileObj* file) {
        lockTestSw_ = file != nullptr;
        lockTestFile_ = file;
    }

    bool isRecordLocked(int mode) override;
    bool isValidRecord() override { return true; }
    int delBadData(int mode, int data) override;
    int delBadData(int mode, std::ostream& out);

private:
    void commonCtor(uint32_t flags);
    StmtDetailOwner owner_;
    bool lockTestSw_ = false;
    CtFileObj* lockTestFile_ = nullptr;
};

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

#include "billing/baddata.h"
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

class LedgerFileObj;

class StmtDetailFileObj : public ClientBadDataFileObj {
public:
    // The ledger file is not owned; its client file holds the records' lock.
    StmtDetailFileObj(LedgerFileObj* ledger, uint32_t flags);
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

protected:
    const char* badDataLabel() const override { return "Stmt Detail File"; }

private:
    LedgerFileObj* ledger_;
    bool lockTestSw_ = false;
    CtFileObj* lockTestFile_ = nullptr;
};

class StmtDetailAllocFileObj : public ClientBadDataFileObj {
public:
    // For a ledger file or for a payment file; the given file is not owned.
    StmtDetailAllocFileObj(LedgerFileObj* ledger, uint32_t flags);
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

protected:
    const char* badDataLabel() const override { return "Stmt Detail Allocation File"; }

private:
    void commonCtor(uint32_t flags);
    LedgerFileObj* ledger_ = nullptr;
    CtFileObj* payment_ = nullptr;
    bool lockTestSw_ = false;
    CtFileObj* lockTestFile_ = nullptr;
};

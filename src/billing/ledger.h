// The billing ledger "w9ledger": one record per statement, payment or other
// entry of a client, numbered per client from the client record's counter; and
// "w9ldgal", how ledger amounts are allocated. A ledger record's per-bank trust
// amounts are written as ledger trust links at each add; deleting a ledger
// record deletes its trust links, allocations and statement details first.
// Ledger and allocation records are never locked by themselves: writes lock
// the client record of the same client.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "billing/baddata.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class ErrListObj;
class LedgerFileObj;

// The number of trust bank accounts a ledger record holds an amount for.
inline constexpr int LEDGER_TRUST_BANKS = 100;

class LedgerFileDefObj : public FileDefObj {
public:
    LedgerFileDefObj();
    void addFieldsIndexes() override;
};

class LedgerAllocFileDefObj : public FileDefObj {
public:
    LedgerAllocFileDefObj();
    void addFieldsIndexes() override;
};

LedgerFileDefObj& ledgerFileDef();
LedgerAllocFileDefObj& ledgerAllocFileDef();

// The files that hang off a ledger record: the ledger trust links
// ("w9f9ledg"), the statement details ("w9stmtdt") and their allocations
// ("w9stdtal"). The ledger file opens them through their own classes; an
// opener set here opens another file in that place instead (an empty one
// puts the class back). The ledger file steps through a ledger record's
// records on index 1 by client id and reference number (with the WIP switch
// "no" between them for the statement-detail allocations).
using LedgerDependantOpener = std::function<std::unique_ptr<CtFileObj>(LedgerFileObj&, uint32_t)>;
struct LedgerDependantOpeners {
    LedgerDependantOpener trustLinks;
    LedgerDependantOpener stmtDetails;
    LedgerDependantOpener stmtDetailAllocs;
};
void setLedgerDependantOpeners(LedgerDependantOpeners openers);

class LedgerRecObj : public CtRecObj {
public:
    explicit LedgerRecObj(FileDefObj& def) : CtRecObj(def) {}
    // RECORD_TYPE 'S', blank STATEMENT_TYPE and PAYMENT_TYPE; bank amounts 0.
    void initializeRecord() override;
    // The amount of trust bank account n (0 to 99); not stored in the record.
    double trustAmount(int bank) const;
    void setTrustAmount(int bank, double amount);

private:
    std::array<double, LEDGER_TRUST_BANKS> trustAmounts_{};
};

class LedgerFileObj : public ClientBadDataFileObj {
public:
    // The client file stays the caller's; null makes every add fail.
    LedgerFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~LedgerFileObj() override;

    LedgerRecObj* ledgerRec() const { return record_.get(); }
    CtFileObj* clientFile() const { return clientFile_; }
    void setDependantDelete(bool on) { dependantDeleteSw_ = on; }

    int32_t newRefNumber();
    bool stepByClient(int direction);
    // addRecordPF; a refusal is the fatal error "Unable to lock Client Record".
    bool addRecordOrFail();

    bool addRecordPF() override;
    bool deleteRecord() override;
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;

protected:
    const char* badDataLabel() const override { return "Client Ledger File"; }

private:
    // Rewrites the current record's trust links from its bank amounts.
    void updateTrustInfo();
    CtFileObj* trustLinks();

    CtFileObj* clientFile_;
    bool dependantDeleteSw_ = true;
    std::unique_ptr<CtFileObj> trustLinks_;
    std::unique_ptr<LedgerRecObj> record_;
};

class LedgerAllocRecObj : public CtRecObj {
public:
    explicit LedgerAllocRecObj(FileDefObj& def) : CtRecObj(def) {}
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
};

class LedgerAllocFileObj : public ClientBadDataFileObj {
public:
    LedgerAllocFileObj(LedgerFileObj* ledgerFile, uint32_t openFlags);
    // Made for a payment file: the lock test is that file's own.
    LedgerAllocFileObj(CtFileObj* pymtFile, uint32_t openFlags, bool);
    ~LedgerAllocFileObj() override;

    LedgerAllocRecObj* allocRec() const { return record_.get(); }
    // Names another primary file for the lock test.
    void setLockTestFile(CtFileObj* file) {
        lockTestSw_ = file != nullptr;
        lockTestFile_ = file;
    }
    // The allocations of the ledger file's current record.
    bool stepByLedger(int direction);

    bool isRecordLocked(int mode) override;

protected:
    const char* badDataLabel() const override { return "Ledger Alloc File"; }

private:
    void commonCtor(uint32_t openFlags);

    LedgerFileObj* ledgerFile_ = nullptr;
    CtFileObj* pymtFile_ = nullptr;
    bool lockTestSw_ = false;
    CtFileObj* lockTestFile_ = nullptr;
    std::unique_ptr<LedgerAllocRecObj> record_;
};

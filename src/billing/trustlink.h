// The trust links of billing records: the client trust file "w9f9clnt" (an
// amount per client and trust bank account) and the ledger trust file
// "w9f9ledg" (an amount per ledger entry and trust bank account); and the
// layout of the QuickBooks payment file "w9qbpymt", which this program only
// compares and creates. The trust files lock their own records, while their
// lock test looks at the client record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "billing/baddata.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class ClientTrustFileDefObj : public FileDefObj {
public:
    // Also names the definition after the billing client prompt.
    void addFieldsIndexes() override;
};

class LedgerTrustFileDefObj : public FileDefObj {
public:
    LedgerTrustFileDefObj();
    void addFieldsIndexes() override;
};

class QBPymtFileDefObj : public FileDefObj {
public:
    QBPymtFileDefObj();
    void addFieldsIndexes() override;
};

// The program's one definition of each file, laid out on first use.
ClientTrustFileDefObj& clientTrustFileDef();
LedgerTrustFileDefObj& ledgerTrustFileDef();
QBPymtFileDefObj& qbPymtFileDef();

class MoneyFld;

class ClientTrustRecObj : public CtRecObj {
public:
    ClientTrustRecObj();
    // Cleared, no client.
    void initializeRecord() override;
    std::string clientId();
    void setClientId(const std::string& id);
    void setBank(int16_t bank);
    // Rounded to cents.
    void setAmount(MoneyFld& amount);
};

class LedgerTrustRecObj : public CtRecObj {
public:
    LedgerTrustRecObj();
    // Cleared, no client, amount 0.
    void initializeRecord() override;
    std::string clientId();
    void setClientId(const std::string& id);
    // Rounded to cents.
    void setAmount(double amount);
};

class ClientTrustFileObj : public ClientBadDataFileObj {
public:
    // The client file is not owned.
    ClientTrustFileObj(CtFileObj* client, uint32_t flags);
    ~ClientTrustFileObj() override;
    ClientTrustRecObj* rec() const { return static_cast<ClientTrustRecObj*>(rec_); }

    // Steps through the links of the client current in the client file.
    bool stepByClient(int direction);

    bool isRecordLocked(int mode) override;

protected:
    const char* badDataLabel() const override { return "Client Trust File"; }

private:
    CtFileObj* client_;
};

class LedgerFileObj;

class LedgerTrustFileObj : public ClientBadDataFileObj {
public:
    // The ledger file is not owned; null leaves the file without a lock test.
    LedgerTrustFileObj(LedgerFileObj* ledger, uint32_t flags);
    ~LedgerTrustFileObj() override;
    LedgerTrustRecObj* rec() const { return static_cast<LedgerTrustRecObj*>(rec_); }

    // Steps through the links of the ledger file's current entry, by bank.
    bool stepByLedger(int direction);

    // Locked while the ledger's client record of the same client id is.
    bool isRecordLocked(int mode) override;

protected:
    const char* badDataLabel() const override { return "Ledger Trust File"; }

private:
    LedgerFileObj* ledger_;
};

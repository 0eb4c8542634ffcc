// The trust system's payee list "f9payee" (defined here for the conversion
// only) and its master file "f9mstr": one record per trust account, that is
// per client and trust bank account, with the account's balances and last
// reference number. Every master belongs to a billing client; the master file
// keeps the billing client file open beside it and its record carries that
// file's client record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/idflds.h"

// The trust files' bad-data sweep over CASE_ID: request 1 lets bad records go,
// 2 tells whether CASE_ID is no valid client id; the line names the file.
int trustCaseBadData(CtRecObj& record, int request);
void writeTrustCaseBadDataLine(CtRecObj& record, const char* fileTitle, std::ostream& out);

class ClientFileObj;
class ClientRecObj;

class PayeeFileDefObj : public FileDefObj {
public:
    PayeeFileDefObj() { fileDesc = "Payee"; }
    void addFieldsIndexes() override;
};
class MasterFileDefObj : public FileDefObj {
public:
    MasterFileDefObj() { fileDesc = "Trust Master"; }
    void addFieldsIndexes() override;
};
PayeeFileDefObj& payeeFileDef();
MasterFileDefObj& masterFileDef();

class MasterRecObj : public CtRecObj {
public:
    MasterRecObj(FileDefObj& def, ClientRecObj* client) : CtRecObj(def), client_(client) {}
    // Empty client and open date, the first timekeeper the user may use as the
    // responsible attorney, zero amounts; the attached client record too.
    void initializeRecord() override;
    ClientRecObj* client() const { return client_; }
    std::string clientName();
    std::string clientDesc();

private:
    ClientRecObj* client_;
};

class MasterFileObj : public CtFileObj {
public:
    // Opens "f9mstr" in the data folder and, unless the open is raw, the
    // billing client file beside it.
    explicit MasterFileObj(uint32_t openFlags);
    ~MasterFileObj() override;

    MasterRecObj* masterRec() const { return record_.get(); }
    ClientFileObj* clientFile() const { return clientFile_.get(); }

    // The client's first trust account in client order; its client is loaded
    // and its balance kept in loadedBal.
    bool searchTrust(ClientIdFld& client);
    // The client's account at the bank.
    bool searchTrustBank(ClientIdFld& client, int16_t bank);
    bool searchMain(const char* text) override;
    bool isMainKeyMatch(const char* text) override;
    // The client's validity; with the attorney check on, a restricted user's
    // responsible attorney must be a timekeeper the user may use.
    bool isValidRecord() override;
    // Bad-data sweep: 1 may bad records go (1); 2 is CASE_ID no valid client
    // id; 3 writes the sweep's line.
    int delBadData(int request, int data) override;
    int delBadData(int request, std::ostream& out);

    // Adds the master in the record object, creating its billing client from
    // the attached client record or updating the client on file with it, and
    // continues the account's reference numbers from its transactions on
    // file. One unit: false (nothing written) when the client cannot be
    // added, locked or rewritten, or the master is a duplicate. Opened
    // data-only, the plain add.
    bool addRecordPF() override;
    // addRecordPF, reporting a duplicate.
    virtual bool addRecord();
    // Deletes the current master with the transactions of its account (unless
    // delTransSw is off) and, where neither billing nor practice management is
    // installed, its client once the client has no trust account left. One
    // unit: refused (false, nothing deleted) while the account holds a
    // reconciled transaction or a numbered check, or cannot be locked.
    bool deleteRecord() override;

    int delTransSw = 1;
    int noAttyCheckSw = 1;
    double loadedBal = 0;

private:
    void loadClient();

    std::unique_ptr<ClientFileObj> clientFile_;
    std::unique_ptr<MasterRecObj> record_;
};

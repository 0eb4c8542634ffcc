// The trust system's checks and deposits, "f9trans": one record per
// transaction of a trust account (a client at one trust bank), and the
// per-user verification list "f9verif" of the transactions changed or deleted.
//
// Transactions are locked through their trust master record, so two users never
// work on one account's transactions at once. Every change or deletion carries
// its amount into the master's and the bank's current balances (and the bank's
// last check number); each such operation with all it writes is one unit, and a
// refused one changes nothing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class MasterFileObj;
class BankFileObj;

class ChkDepFileDefObj : public FileDefObj {
public:
    ChkDepFileDefObj() { fileDesc = "Transaction"; }
    void addFieldsIndexes() override;
};
ChkDepFileDefObj& chkDepFileDef();

class ChkDepVerFileDefObj : public FileDefObj {
public:
    ChkDepVerFileDefObj() { fileDesc = "Transaction Verification"; }
    void addFieldsIndexes() override;
};
ChkDepVerFileDefObj& chkDepVerFileDef();

class ChkDepRecObj : public CtRecObj {
public:
    ChkDepRecObj() : CtRecObj(chkDepFileDef()) {}
    // A saved check of today by the current user, nothing reconciled or paid.
    void initializeRecord() override;
    using CtRecObj::operator=;
};

// What one transaction adds to its trust account's balance and to its bank's.
struct TrustAmounts {
    double master = 0;
    double bank = 0;
};
// A deposit raises both; any other transaction lowers the account, and the
// bank only once it is paid out (a numbered check, 'E' or 'V').
TrustAmounts trustAmountsOf(CtRecObj& transaction);
// The bank's last check number after a check (or 'V') numbered `checkNum`
// was written: numbering starts again at 1 after 99999999, else it only rises.
int32_t nextLastCheck(int32_t lastCheck, char recType, int32_t checkNum);

class ChkDepFileObj : public CtFileObj {
public:
    // Opens "f9trans" in the data folder on the master file given, which stays
    // the caller's unless ownsMasterFile is set.
    ChkDepFileObj(MasterFileObj* master, uint32_t openFlags);
    ~ChkDepFileObj() override;

    ChkDepRecObj* trRec() const { return record_.get(); }
    MasterFileObj* master() const { return masterFile; }

    // Locks the transaction (read first when a sequence number is given)
    // through its account's master record; 0 when the account has no master
    // or the master file holds another account.
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;

    // Steps through the transactions of the master file's current account,
    // past voided ones while skipVoidedSw is set.
    bool stepByTrust(int direction);

    // Rewrites the current transaction with the record object's values: the
    // stored version is taken off the balances and the new one put on. Refused
    // (false, nothing written) when the stored version cannot be read, when
    // the client, bank or a given check number would change, when the account
    // cannot be locked, or when its bank is busy. A bank that is not on file
    // leaves the master alone to change.
    bool updateRecord(CtRecObj* record = nullptr) override;
    // Deletes the current transaction, taking it off the balances and noting
    // it in the verification list. Reconciled transactions and numbered checks
    // stay (false), as does any when the account or its bank is busy.
    bool deleteRecord() override;

    int delBadData(int request, int data) override;
    int delBadData(int request, std::ostream& out);

    int verifSw = 1;
    int ownsMasterFile = 0;
    int skipVoidedSw = 1;

private:
    // Takes `off` off and puts `on` onto the master and the bank, in one
    // unit with writing the transaction (`write`). False when refused.
    template <class Write>
    bool postAndWrite(CtRecObj* off, CtRecObj* on, Write write);
    // Locks the account through the master record unless this file holds it.
    bool holdAccount(bool& lockedHere);

    MasterFileObj* masterFile;
    // One opener of the bank file for the file's life: inside a caller's
    // unit a lock given up is held to the unit's end, and only its own
    // opener may take it again.
    std::unique_ptr<BankFileObj> bankFile_;
    std::unique_ptr<ChkDepRecObj> record_;
    std::unique_ptr<ChkDepRecObj> origRec;
};

class ChkDepVerRecObj : public CtRecObj {
public:
    ChkDepVerRecObj() : CtRecObj(chkDepVerFileDef()) {}
    // Cleared, then every field of the transaction that exists here too.
    ChkDepVerRecObj& operator=(CtRecObj& transaction);
    ChkDepVerRecObj& operator=(const ChkDepVerRecObj& other) {
        CtRecObj::operator=(other);
        return *this;
    }
};

class ChkDepVerFileObj : public CtFileObj {
public:
    // Opens "f9verif" in the data folder.
    explicit ChkDepVerFileObj(uint32_t openFlags);
    ~ChkDepVerFileObj() override;

    ChkDepVerRecObj* verRec() const { return record_.get(); }

    // Records the transaction under the current user with mode 'A', 'C', 'D'
    // or 'O' (the old values of a change, stored as 'C'), with the client's
    // name and work description from the master file's current account.
    void addRecord(char mode, CtRecObj& transaction, MasterFileObj& master);
    // Adds the record object; a change or deletion is folded into the same
    // user's 'A' record of the transaction.
    void addRecord(char mode);

protected:
    virtual void buildSrchKey();
    virtual bool isAddRec();
    virtual void modifyAddRec(char mode);

private:
    std::unique_ptr<ChkDepVerRecObj> record_;
    std::unique_ptr<ChkDepVerRecObj> savedRec;
};

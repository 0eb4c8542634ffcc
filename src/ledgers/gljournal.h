// The journal of one general-ledger client, "k9trans" in the client's
// folder, and its verification list "k9verif".
//
// Every entry added, changed or deleted through JournalFileObj is posted to
// (or taken back from) the account balances, and recorded per user in the
// verification list. One operation with all it writes is one unit: the
// accounts it posts to are locked before anything is written, so an operation
// that cannot have them, or whose account does not exist, is refused and
// changes nothing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "ledgers/glaccount.h"
#include "ledgers/glfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class JournalFileDefObj : public FileDefObj {
public:
    JournalFileDefObj();
    void addFieldsIndexes() override;
};
JournalFileDefObj& journalFileDef();

class JournalRecObj : public CtRecObj {
public:
    explicit JournalRecObj(FileDefObj& def) : CtRecObj(def) {}
    // Dated today, a debit from source 'B', receipt type -1, no transfer.
    void initializeRecord() override;
    // What the entry posts.
    GLPosting posting();
};

class AccountFileObj;

class JournalFileObj : public GLFileObj {
public:
    // Opens "k9trans" in the current client's folder.
    explicit JournalFileObj(uint32_t openFlags);
    ~JournalFileObj() override;

    JournalRecObj* jrnlRec() const { return record_.get(); }

    // Write verification records (on when built).
    bool verifSw = true;
    // -1: no batches; 0: the next added entry starts a batch with its own
    // record number; above 0: the batch that added entries join.
    int32_t batchNo = -1;

    // Adds the record object as a new entry and posts it. Refused (false,
    // nothing written) when its account does not exist or cannot be locked.
    bool addRecord();
    // Rewrites the current entry with the record object's values, taking the
    // stored values off the balances and posting the new ones. Refused when the
    // entry cannot be locked, when a posting is needed and the new account does
    // not exist, or when an account cannot be locked.
    bool updateRecord(CtRecObj* record = nullptr) override;
    // Deletes the current entry and takes it off the balances; an entry whose
    // account is gone posts nothing. Refused when a lock is not had.
    bool deleteRecord() override;
    // Deletes every entry of the account, posting through `accounts` (which
    // may hold the account locked). False when an entry could not be deleted.
    bool deleteEntriesOfAccount(const std::string& acct, AccountFileObj& accounts);

    int delBadData(int request, int data) override;
    int delBadData(int request, std::ostream& out);

private:
    bool deleteEntry(AccountFileObj& accounts);
    void addVerification(char mode, JournalRecObj& entry);

    std::unique_ptr<JournalRecObj> record_;
};

class JrnlVerifFileDefObj : public FileDefObj {
public:
    JrnlVerifFileDefObj();
    void addFieldsIndexes() override;
};
JrnlVerifFileDefObj& jrnlVerifFileDef();

class JrnlVerifRecObj : public CtRecObj {
public:
    explicit JrnlVerifRecObj(FileDefObj& def) : CtRecObj(def) {}
    // The journal entry's fields of the same name, and the account's name.
    JrnlVerifRecObj& operator=(JournalRecObj& entry);
    using CtRecObj::operator=;
};

class JrnlVerifFileObj : public GLFileObj {
public:
    // Opens "k9verif" in the current client's folder.
    explicit JrnlVerifFileObj(uint32_t openFlags);
    ~JrnlVerifFileObj() override;

    JrnlVerifRecObj* verifRec() const { return record_.get(); }

    // Records the entry under the current user with mode 'A', 'C', 'D', or 'O'
    // (the old values of a change, stored as 'C').
    void addRecord(char mode, JournalRecObj& entry);
    // Adds the record object; a change or deletion is folded into the same
    // user's 'A' record of the entry.
    void addRecord(char mode);

protected:
    virtual void buildSrchKey();
    virtual bool isAddRec();
    virtual void modifyAddRec(char mode);

private:
    std::unique_ptr<JrnlVerifRecObj> record_;
    std::unique_ptr<JrnlVerifRecObj> savedRec_;
};

// The chart of accounts of one general-ledger client, "k9mstr" in the
// client's folder, and the upkeep of its monthly balances.
//
// BALANCE1-12 are the periods of the current fiscal year (period 1 is the
// month fiscalStartMonth), 13-24 those of the year before, 25-36 those of the
// year before that. An account of any type but income ('I') or expense ('E')
// carries its balance forward: a posting to a period also changes every later
// period up to the current one. Entries of income and expense accounts also go
// to the client's one retained-earnings account (type 'R'), whose record
// number the ledger globals and the client log keep.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ledgers/glfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// The program's version of the account file's definition; a stored definition
// older than this (or of another first number) is refused.
inline constexpr const char* GL_PROGRAM_VERSION = "16, 0, 0, 0157";
// Set to a non-empty value, switches the account file's version check off.
inline constexpr const char* GL_NO_VERSION_CHECK_ENV = "noHviFileVerCheck";

class AccountFileDefObj : public FileDefObj {
public:
    AccountFileDefObj();
    void addFieldsIndexes() override;
};
AccountFileDefObj& accountFileDef();

class AccountRecObj : public CtRecObj {
public:
    explicit AccountRecObj(FileDefObj& def) : CtRecObj(def) {}
    void initializeRecord() override;
    // Clears this record, then copies the other's data part (not its header).
    AccountRecObj& operator=(const AccountRecObj& other);

    std::string acct();
    char type();
    char balType();
    char printType();
    double balance(int k);  // 1 to 36
    void setBalance(int k, double amount);
};

// What a journal entry posts: its account, date, side and amount.
struct GLPosting {
    std::string acct;
    int32_t date = 0;  // day number
    char dbcr = 'D';
    double amount = 0;
};

class AccountFileObj : public GLFileObj {
public:
    // Opens "k9mstr" in the current client's folder. A stored definition older
    // than the program's ends the program with error 1190 unless the check is
    // switched off.
    explicit AccountFileObj(uint32_t openFlags);
    ~AccountFileObj() override;

    AccountRecObj* acctRec() const { return record_.get(); }
    // The account as last found by searchAcct or readSeqNo.
    AccountRecObj* lastReadRec() const { return lastRead_.get(); }

    // Finds the account by its number on the ACCT index (the index in use is
    // kept); the record and lastReadRec then hold it.
    bool searchAcct(const std::string& acct);
    bool readSeqNo(uint32_t seqNo, CtRecObj* target = nullptr);

    // Adds the record; an account of type 'R' becomes the retained-earnings
    // account (globals and log).
    bool addRecordPF() override;
    // Writes the user's edit of the account as differences to the stored
    // balances, so postings made since it was read survive.
    virtual bool updateEditRecord();
    // Without a record: writes the record object's values under the account's
    // lock, nothing when the lock is not had.
    bool updateRecord(CtRecObj* record = nullptr) override;
    // Deletes the current account with its journal entries: the account is
    // locked first; an account that cannot be locked keeps its entries.
    bool deleteRecord() override;

    // Posts (post) or takes back an entry: its account, and the retained-
    // earnings account for an income or expense account, each locked, written
    // and unlocked in turn. A missing account or a lock not had changes
    // nothing; a retained-earnings number that names an account of another
    // type is reported and counts as none.
    void updateAcctBals(const GLPosting& entry, bool post);

    // The records a posting of the entry writes: its account and, for an
    // income or expense account, the retained-earnings account. False when the
    // entry's account does not exist.
    bool postingTargets(const GLPosting& entry, std::vector<uint32_t>& seqNos);
    // Locks each record (counted per record). False, with none of them locked
    // by this call, when one cannot be had.
    bool lockTargets(const std::vector<uint32_t>& seqNos);
    void unlockTargets(const std::vector<uint32_t>& seqNos);
    // Posts the entry to the records of postingTargets, which this object
    // holds locked.
    void applyPosting(const GLPosting& entry, bool post, const std::vector<uint32_t>& targets);

    // Bad-data sweep: 1 may bad records go (1), 2 is the record bad (ACCT
    // outside the account mask); 3 writes the sweep's line.
    int delBadData(int request, int data) override;
    int delBadData(int request, std::ostream& out);

private:
    struct Slot {
        int year = 0;    // 0 this fiscal year, 1 the one before, 2 older
        int period = 0;  // 0 to 11 within its year
        int last = 0;    // the last period the posting carries into
    };
    Slot slotOf(const GLPosting& entry) const;
    // Post to the current record, the entry's account or the retained-earnings
    // account, and write it.
    void postToAccount(const GLPosting& entry, bool post);
    void postToRetained(const GLPosting& entry, bool post);
    // The retained-earnings record, current and of type 'R'; a record of
    // another type is reported and refused.
    bool readRetained();
    void addToBalances(double amount, int year, int period, int last, bool carry);

    std::unique_ptr<AccountRecObj> record_;
    std::unique_ptr<AccountRecObj> lastRead_;
};

// The bad-data rule of the files keyed by account (accounts and journal): for
// request 1, 1 (bad records may go); for request 2, 1 when the record's ACCT
// does not fit the account mask.
int glAcctBadData(int request, CtRecObj& rec);
// Request 3: the log line of a record deleted as bad, under the file's label.
int glAcctBadDataLine(std::ostream& out, const char* fileLabel, const std::string& acct);

// Writes the retained-earnings record number into the current client's log.
void writeLogRetainedSeqNo(int32_t seqNo);

// The version check of a stored definition's text against the program's:
// 0 when it passes, else the location (1 to 5) of the refusal.
int glVersionCheckLocation(const std::string& storedVersion);

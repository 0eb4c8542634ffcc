/*
 * Keeps journal entries, account balances and the verification list in step. Adding, changing or
 * deleting an entry works out which account records its posting touches, locks them, applies or
 * takes back the amounts, writes the journal record and logs the operation, with a CtTransProc
 * object spanning the writes. The verification file logs each operation under the current user and
 * also folds later changes and deletions into that user's record of the original add. Both files
 * open in the folder held by the ledger globals, so a current client must be set first.
 */
#include "ledgers/gljournal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "ledgers/ledgerfields.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace ledger;

namespace {

// The names are the keys by which the code below reads and sets fields, and by which entries are
// copied to the verification record, so renaming one means changing those uses too.
const FldRow kJournalFields[] = {
    {.name = "ACCT", .desc = "Account", .type = GLACCOUNT},
    {.name = "JRNL", .desc = "Journal", .type = SHORTVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "REF", .desc = "Reference", .type = ALPHATEXT, .length = 13},
    {.name = "CHECK_NUM", .desc = "Check Number", .type = LONGVAL},
    {.name = "DBCR", .desc = "Debit/Credit", .type = CHARVAL},
    {.name = "TRANS_TYPE", .desc = "Transaction Type", .type = CHARVAL},
    {.name = "RECEIPT_TYPE", .desc = "Receipt Type", .type = SHORTVAL},
    {.name = "AMT", .desc = "Amount", .type = MONEYVAL},
    {.name = "DEPT", .desc = "Department", .type = SHORTVAL},
    {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
    {.name = "RECON", .desc = "Reconciled", .type = CHARVAL},
    {.name = "CLEARED", .desc = "Cleared", .type = CHARVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 41},
    {.name = "W9_FILE", .desc = "Vanto File", .type = CHARVAL},
    {.name = "W9_SEQNO", .desc = "Vanto SeqNo", .type = LONGVAL},
    {.name = "W9_AMT", .desc = "Orig. Vanto Amt.", .type = MONEYVAL},
    {.name = "BATCH", .desc = "Batch No", .type = LONGVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL},
    {.name = "REVERSED", .desc = "Reversed", .type = BOOLVAL},
    {.name = "TRANSFER", .desc = "Account Transfer", .type = CHARVAL},
    {.name = "DEPOSIT_ID", .desc = "Deposit ID", .type = LONGVAL},
};

// Order matters: setIndex picks a row by its position counted from 1, and deleteEntriesOfAccount
// relies on ACCT being second. Rows without IDX_DUPLICATES include "Entry Order" in their key,
// which keeps keys distinct. The conditional rows hold just the entries that meet their condition,
// so an entry with DEPOSIT_ID 0 is absent from DEPOSIT.
const IdxRow kJournalIndexes[] = {
    {.name = "ENTRY_ORDER", .desc = "Entry Order", .segs = {{"Entry Order"}}},
    {.name = "ACCT", .desc = "Account", .attribs = IDX_DUPLICATES, .segs = {{"ACCT"}}},
    {.name = "DATE", .desc = "Date", .attribs = IDX_DUPLICATES, .segs = {{"DATE"}}},
    {.name = "JRNL", .desc = "Journal", .attribs = IDX_DUPLICATES, .segs = {{"JRNL"}}},
    {.name = "W9_LINK",
     .desc = "Vanto Link",
     .segs = {{"W9_FILE"}, {"W9_SEQNO"}, {"REVERSED"}, {"Entry Order"}}},
    {.name = "ACCT_RECON",
     .desc = "Account Reconciled",
     .attribs = IDX_DUPLICATES,
     .segs = {{"ACCT"}, {"RECON"}, {"DATE"}}},
    {.name = "BATCH", .desc = "Batch", .attribs = IDX_DUPLICATES, .segs = {{"BATCH"}}},
    {.name = "CREATED",
     .desc = "Created",
     .attribs = IDX_DUPLICATES,
     .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
    {.name = "DEPOSIT",
     .desc = "Deposit",
     .attribs = IDX_CONDITIONAL,
     .segs = {{"DEPOSIT_ID"}, {"RECEIPT_TYPE"}, {"DATE"}, {"Entry Order"}},
     .condExpr = "DEPOSIT_ID != 0"},
    {.name = "UNDEPOSITED",
     .desc = "Undeposited Receipts",
     .attribs = IDX_DUPLICATES | IDX_CONDITIONAL,
     .segs = {{"ACCT"}, {"DATE"}},
     .condExpr = "TRANS_TYPE == 'R' && DEPOSIT_ID == 0 && RECON == 0"},
};

// ACCT_NAME, MODE and RECNO belong to this list alone; the other fields share their names with
// journal fields and are filled by the copy by name.
const FldRow kVerifFields[] = {
    {.name = "ACCT", .desc = "Account", .type = GLACCOUNT},
    {.name = "ACCT_NAME", .desc = "Account Name", .type = ALPHATEXT, .length = 31},
    {.name = "JRNL", .desc = "Journal", .type = SHORTVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "REF", .desc = "Reference", .type = ALPHATEXT, .length = 13},
    {.name = "CHECK_NUM", .desc = "Check Number", .type = LONGVAL},
    {.name = "DBCR", .desc = "Debit/Credit", .type = CHARVAL},
    {.name = "AMT", .desc = "Amount", .type = MONEYVAL},
    {.name = "DEPT", .desc = "Department", .type = SHORTVAL},
    {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
    {.name = "RECON", .desc = "Reconciled", .type = CHARVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 41},
    {.name = "W9_SEQNO", .desc = "Vanto Seq No", .type = LONGVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "MODE", .desc = "Mode", .type = CHARVAL},
    {.name = "RECNO", .desc = "Sequence Number", .type = LONGVAL},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
};

// USER_RECNO must stay third, where the fold in addRecord looks for it. It allows duplicates
// because one change writes two 'C' records for the same user and entry.
const IdxRow kVerifIndexes[] = {
    {.name = "USER", .desc = "User", .segs = {{"USER_ID"}, {"Entry Order"}}},
    {.name = "USER_MODE", .desc = "User Mode", .segs = {{"USER_ID"}, {"MODE"}, {"Entry Order"}}},
    {.name = "USER_RECNO",
     .desc = "User Entry",
     .attribs = IDX_DUPLICATES,
     .segs = {{"USER_ID"}, {"RECNO"}, {"MODE"}}},
};

int32_t dayNumber(CtRecObj& r, const char* name) {
    auto* d = dynamic_cast<DateFld*>(r.fldPtr(name));
    return d ? d->getDayNumber() : 0;
}

// The union of two lists of record numbers, each once.
std::vector<uint32_t> together(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    // For example, {4, 9} and {9, 12} give {4, 9, 12}, so an account touched by both the old and
    // the new posting is locked once.
    for (uint32_t s : b)
        if (std::find(a.begin(), a.end(), s) == a.end()) a.push_back(s);
    return a;
}

}  // namespace

// ------------------------------------------------------------ definitions

JournalFileDefObj::JournalFileDefObj() { fileDesc = "Journal"; }

void JournalFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kJournalFields);
    addIndexTable(*this, kJournalIndexes);
}

JrnlVerifFileDefObj::JrnlVerifFileDefObj() { fileDesc = "Journal Verification"; }

void JrnlVerifFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kVerifFields);
    addIndexTable(*this, kVerifIndexes);
}

// ---------------------------------------------------------------- journal

void JournalRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    put(*this, "ACCT", "");
    if (auto* d = dynamic_cast<DateFld*>(fldPtr("DATE"))) d->setToCurrent();
    put(*this, "DBCR", "D");
    put(*this, "SOURCE", "B");
    put(*this, "AMT", "0.00");
    fldRef("TRANS_TYPE").setEmpty();
    put(*this, "RECEIPT_TYPE", "-1");
    put(*this, "TRANSFER", "N");
    // Left empty so that addRecord stamps the time when the entry is stored, not when the record
    // was prepared.
    fldRef("CREATE_TIME").setEmpty();
}

GLPosting JournalRecObj::posting() {
    GLPosting p;
    p.acct = text(*this, "ACCT");
    p.date = dayNumber(*this, "DATE");
    p.dbcr = firstChar(*this, "DBCR");
    p.amount = number(*this, "AMT");
    return p;
}

JournalFileObj::JournalFileObj(uint32_t openFlags) {
    HV_TRACE("JournalFileObj::JournalFileObj");
    JournalFileDefObj& def = journalFileDef();
    def.staticFileInit();
    def_ = &def;
    openFile(globalsGL().clientPath + "k9trans", openFlags);
    // A tolerant open that fails returns before the record object exists, so jrnlRec() is then
    // null; such a caller must check lastError() first.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    checkFileVers(16, 0, 0, 492, 4);
    record_ = std::make_unique<JournalRecObj>(def);
    rec_ = record_.get();
}

// record_ is destroyed before the base class is, so the base's pointer to it is cleared first and
// cannot dangle.
JournalFileObj::~JournalFileObj() { rec_ = nullptr; }

void JournalFileObj::addVerification(char mode, JournalRecObj& entry) {
    if (!verifSw) return;
    JrnlVerifFileObj verif(0);
    verif.addRecord(mode, entry);
}

bool JournalFileObj::addRecord() {
    HV_TRACE("JournalFileObj::addRecord");
    CtTransProc unit;
    AccountFileObj accounts(0);
    const GLPosting posting = record_->posting();
    std::vector<uint32_t> targets;
    // Nothing has been written at this point, so a missing or locked account ends the add without
    // a trace in the balances.
    if (!accounts.postingTargets(posting, targets) || !accounts.lockTargets(targets)) return false;
    accounts.applyPosting(posting, true, targets);

    // User, creation date and creation time are filled in just where they are empty, so values set
    // by the caller are kept.
    if (is_blank(text(*record_, "USER_ID").c_str())) put(*record_, "USER_ID", gv->gvUserId);
    if (record_->fldRef("CREATE_DATE").isEmpty())
        if (auto* d = dynamic_cast<DateFld*>(record_->fldPtr("CREATE_DATE"))) d->setToCurrent();
    if (record_->fldRef("CREATE_TIME").isEmpty())
        if (auto* t = dynamic_cast<TimeFld*>(record_->fldPtr("CREATE_TIME"))) t->setToCurrent();
    // An entry with its own batch number switches batchNo to it, and later entries follow; one
    // without joins the current batch. With batchNo at 12, an entry carrying 30 keeps 30, and the
    // next blank one gets 30 too.
    if (batchNo >= 0) {
        const int32_t batch = int32_t(number(*record_, "BATCH"));
        if (batch <= 0) {
            if (batchNo > 0) put(*record_, "BATCH", std::to_string(batchNo));
        } else {
            batchNo = batch;
        }
    }
    if (!CtFileObj::addRecordPF()) {
        accounts.unlockTargets(targets);
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        return false;
    }
    // A new batch is named after its first entry's record number, known only once the entry is
    // stored, hence the second write. Stored as record 57, the entry gets BATCH 57 and batchNo
    // becomes 57. The base updateRecord is called because this class's own would log the write as
    // a change.
    if (batchNo == 0) {
        batchNo = int32_t(getCurrSeqNo());
        if (number(*record_, "BATCH") == 0 && lockRecord(0)) {
            put(*record_, "BATCH", std::to_string(batchNo));
            CtFileObj::updateRecord();
            unlockRecord();
        }
    }
    addVerification('A', *record_);
    accounts.unlockTargets(targets);
    return true;
}

bool JournalFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("JournalFileObj::updateRecord");
    // A record passed in goes straight to the base: no posting and no verification.
    if (record != nullptr) return CtFileObj::updateRecord(record);
    // The locking reread replaces the record object's contents with the stored entry, so the
    // caller's edits are set aside first and put back afterwards. Both versions are then at hand:
    // stored for taking the old posting back, record_ for the new one.
    JournalRecObj changed(journalFileDef());
    changed = *record_;
    const uint32_t seq = getCurrSeqNo();
    if (!lockRecord(CT_LOCK_REREAD)) return false;
    JournalRecObj stored(journalFileDef());
    stored = *record_;
    stored.setSequenceNo(seq);
    *record_ = changed;
    record_->setSequenceNo(seq);

    const GLPosting before = stored.posting(), after = record_->posting();
    // Amounts are doubles, so they are compared with a tolerance far below a cent. An edit that
    // leaves date, amount, side and account alone, such as a new description, locks and posts to
    // no account.
    const bool same = before.date == after.date && std::fabs(before.amount - after.amount) < 0.00001 &&
                      before.dbcr == after.dbcr && before.acct == after.acct;
    CtTransProc unit;
    AccountFileObj accounts(0);
    std::vector<uint32_t> off, on, all;
    if (!same) {
        accounts.postingTargets(before, off);  // an account that is gone has nothing to take back
        if (!accounts.postingTargets(after, on)) {
            unlockRecord();
            return false;
        }
        all = together(off, on);
        if (!accounts.lockTargets(all)) {
            unlockRecord();
            return false;
        }
        accounts.applyPosting(before, false, off);
        accounts.applyPosting(after, true, on);
    }
    if (verifSw) {
        JrnlVerifFileObj verif(0);
        // A change is logged twice: the new values as 'C', then the old ones as 'O', which is
        // stored as 'C' too. stored was given its sequence number above so that both records carry
        // the same RECNO.
        verif.addRecord('C', *record_);
        verif.addRecord('O', stored);
    }
    CtFileObj::updateRecord();
    accounts.unlockTargets(all);
    unlockRecord();
    return true;
}

// Takes the account file from the caller, so that deleteEntriesOfAccount can run every deletion
// through one object that may already hold the account's lock. The entry is locked before its
// accounts, and let go again if they cannot be had.
bool JournalFileObj::deleteEntry(AccountFileObj& accounts) {
    if (!lockRecord(0)) return false;
    const GLPosting posting = record_->posting();
    std::vector<uint32_t> targets;
    accounts.postingTargets(posting, targets);  // none when the account is gone
    if (!accounts.lockTargets(targets)) {
        unlockRecord();
        return false;
    }
    CtTransProc unit;
    accounts.applyPosting(posting, false, targets);
    addVerification('D', *record_);
    CtFileObj::deleteRecord();
    accounts.unlockTargets(targets);
    unlockRecord();
    return true;
}

bool JournalFileObj::deleteRecord() {
    HV_TRACE("JournalFileObj::deleteRecord");
    AccountFileObj accounts(0);
    return deleteEntry(accounts);
}

bool JournalFileObj::deleteEntriesOfAccount(const std::string& acct, AccountFileObj& accounts) {
    HV_TRACE("JournalFileObj::deleteEntriesOfAccount");
    changeSet(0);
    // Selects the ACCT index, whose single segment matches the key built below from the account
    // alone.
    setIndex(2);
    bko.reset();
    GLAccountFld key(acct.c_str());
    key.appendBko(&bko);
    clearRecord();
    while (stepSet(CT_NEXT)) {
        // Stops at the first entry that cannot be deleted; the entries before it have already been
        // through deleteEntry.
        if (!deleteEntry(accounts)) return false;
    }
    return true;
}

int JournalFileObj::delBadData(int request, int) { return glAcctBadData(request, *record_); }

int JournalFileObj::delBadData(int request, std::ostream& out) {
    if (request != 3) return delBadData(request, 0);
    return glAcctBadDataLine(out, "KDR Journal File", text(*record_, "ACCT"));
}

// ----------------------------------------------------------- verification

JrnlVerifRecObj& JrnlVerifRecObj::operator=(JournalRecObj& entry) {
    // Journal fields without a partner here, such as BATCH, are dropped. MODE and RECNO have no
    // source in the entry and are set by addRecord.
    copyFieldsWithSameName(entry);
    const std::string acct = text(entry, "ACCT");
    put(*this, "ACCT", acct);
    AccountFileObj accounts(0);
    if (accounts.searchAcct(acct)) put(*this, "ACCT_NAME", text(*accounts.acctRec(), "DESC"));
    return *this;
}

JrnlVerifFileObj::JrnlVerifFileObj(uint32_t openFlags) {
    HV_TRACE("JrnlVerifFileObj::JrnlVerifFileObj");
    JrnlVerifFileDefObj& def = jrnlVerifFileDef();
    def.staticFileInit();
    def_ = &def;
    openFile(globalsGL().clientPath + "k9verif", openFlags);
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    record_ = std::make_unique<JrnlVerifRecObj>(def);
    savedRec_ = std::make_unique<JrnlVerifRecObj>(def);
    rec_ = record_.get();
}

JrnlVerifFileObj::~JrnlVerifFileObj() { rec_ = nullptr; }

void JrnlVerifFileObj::addRecord(char mode, JournalRecObj& entry) {
    HV_TRACE("JrnlVerifFileObj::addRecord");
    record_->initializeRecord();
    *record_ = entry;
    // Replaces the entry's own USER_ID with the current user, so the log shows who did this
    // operation, and a fold finds just that user's own add record.
    put(*record_, "USER_ID", gv->gvUserId);
    put(*record_, "MODE", std::string(1, mode));
    put(*record_, "RECNO", std::to_string(entry.sequenceNo()));
    if (mode == 'C' || mode == 'D') {
        // Keeps a copy because the search in addRecord(mode) loads another record over record_,
        // and modifyAddRec still needs the new values.
        savedRec_->initializeRecord();
        static_cast<CtRecObj&>(*savedRec_) = *record_;
    }
    // Only the stored MODE becomes 'C'; the argument stays 'O', so the call below skips the fold
    // and the old values do not overwrite the add record.
    if (mode == 'O') put(*record_, "MODE", "C");
    addRecord(mode);
}

void JrnlVerifFileObj::addRecord(char mode) {
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        return;
    }
    if (mode != 'C' && mode != 'D') return;
    // The key from buildSrchKey follows the USER_RECNO segments: user, record number, then 'A'.
    // The record found is compared with savedRec_ before it is touched, so when this user did not
    // add the entry, nothing is folded. The caller's index is put back at the end.
    const int previous = setIndex(3);
    buildSrchKey();
    if (searchRecord(1) && isAddRec() && lockRecord(0)) {
        modifyAddRec(mode);
        CtFileObj::updateRecord();
        unlockRecord();
    }
    setIndex(previous);
}

void JrnlVerifFileObj::buildSrchKey() {
    bko.reset();
    record_->fldRef("USER_ID").appendBko(&bko);
    record_->fldRef("RECNO").appendBko(&bko);
    bko + 'A';
}

bool JrnlVerifFileObj::isAddRec() {
    return text(*record_, "USER_ID") == text(*savedRec_, "USER_ID") &&
           number(*record_, "RECNO") == number(*savedRec_, "RECNO") && firstChar(*record_, "MODE") == 'A';
}

// After a change, the add record takes over the new values and gets MODE 'A' back, so the next
// fold can find it. After a deletion it stays in the list with amount 0.00 and W9_SEQNO -1. An
// entry added at 100.00 and changed to 120.00 thus shows 120.00 in its 'A' record, beside two 'C'
// records of 120.00 and 100.00.
void JrnlVerifFileObj::modifyAddRec(char mode) {
    if (mode == 'C') {
        static_cast<CtRecObj&>(*record_) = *savedRec_;
        put(*record_, "MODE", "A");
    } else {
        put(*record_, "W9_SEQNO", "-1");
        put(*record_, "AMT", "0.00");
    }
}

/*
 * Keeps the billing ledger and its allocations: the field and index layouts, the numbering of new
 * entries, and the records that hang off each entry. An add locks the client record, takes the
 * next number from its counter, writes the entry, stores the counter and rewrites the trust links
 * before unlocking. A delete works the other way round, clearing the dependants while the current
 * ledger record still supplies their key. Both rely on the index order in the tables here, since
 * one helper builds the search key for the dependant files.
 */
#include "billing/ledger.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "billing/stmtdetail.h"
#include "billing/trustlink.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/flddef.h"
#include "records/numflds.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

namespace {

// Bank amounts smaller than this count as zero and get no trust link; one cent, 0.01, is well
// above it.
constexpr double kRound = 0.00001;

// A function-local static is built at the first call, so an opener can be set before any ledger
// file exists.
LedgerDependantOpeners& openers() {
    static LedgerDependantOpeners o;
    return o;
}

// The dependant files' own classes, unless another opener was set.
std::unique_ptr<CtFileObj> openTrustLinks(LedgerFileObj& ledger, uint32_t flags) {
    // An empty std::function tests false, which is how a cleared opener falls back to the file's
    // own class.
    if (openers().trustLinks) return openers().trustLinks(ledger, flags);
    return std::make_unique<LedgerTrustFileObj>(&ledger, flags);
}
std::unique_ptr<CtFileObj> openStmtDetails(LedgerFileObj& ledger, uint32_t flags) {
    if (openers().stmtDetails) return openers().stmtDetails(ledger, flags);
    return std::make_unique<StmtDetailFileObj>(&ledger, flags);
}
std::unique_ptr<CtFileObj> openStmtDetailAllocs(LedgerFileObj& ledger, uint32_t flags) {
    if (openers().stmtDetailAllocs) return openers().stmtDetailAllocs(ledger, flags);
    return std::make_unique<StmtDetailAllocFileObj>(&ledger, flags);
}

// Code here reaches the fields by these names as strings, so a renamed field must be changed at
// each use too: the put helper skips a name it cannot find without a word.
const FldRow kLedgerFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "REFERENCE_NUMBER", .desc = "Reference Num", .type = LONGVAL},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "STATEMENT_NUMBER", .desc = "Statement Num", .type = LONGVAL},
    {.name = "STATEMENT_ID", .desc = "Statement Id", .type = LONGVAL},
    {.name = "APPLYTO_STMT_ID", .desc = "Apply To Statement Id", .type = LONGVAL},
    {.name = "_LAST_PYMT_DATE", .desc = "Last Pymt Date", .type = DATEVAL},
    {.name = "_LAST_PYMT_AMOUNT", .desc = "Last Pymt Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "STATEMENT_TYPE", .desc = "Statement Type", .type = CHARVAL},
    {.name = "FEE_AMOUNT_DUE", .desc = "Fee Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "NONBILL_FEES", .desc = "Nonbill Fees", .type = MONEYVAL, .decimals = 2},
    {.name = "FEE_WRITEUP", .desc = "Fee Writeup", .type = MONEYVAL, .decimals = 2},
    {.name = "FEE_WRITEDOWN", .desc = "Fee Writedown", .type = MONEYVAL, .decimals = 2},
    {.name = "FEE_TAX_AMOUNT_DUE", .desc = "Fee Tax Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "FEE_COURTESY_DISCNT", .desc = "Fee Courtesy Discount", .type = MONEYVAL, .decimals = 2},
    {.name = "BILLABLE_HOURS", .desc = "Billable Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "NONBILLABLE_HOURS", .desc = "Nonbillable Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "WORKED_BILL_HOURS", .desc = "Worked Bill Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "WORKED_NONBILL_HOURS", .desc = "Worked Nonbill Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FEE_WRITEUP_HOURS", .desc = "Fee Writeup Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FEE_WRITEDOWN_HOURS", .desc = "Fee Writedown Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FEE_WUP_HRS_VALUE", .desc = "Fee Wrtup Hrs Value", .type = MONEYVAL, .decimals = 2},
    {.name = "FEE_WDN_HRS_VALUE", .desc = "Fee Wrtdown Hrs Value", .type = MONEYVAL, .decimals = 2},
    {.name = "EXPENSE_AMOUNT_DUE", .desc = "Expense Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "NONBILL_EXPENSES", .desc = "Nonbill Expenses", .type = MONEYVAL, .decimals = 2},
    {.name = "EXPENSE_WRITEUP", .desc = "Expense Writeup", .type = MONEYVAL, .decimals = 2},
    {.name = "EXPENSE_WRITEDOWN", .desc = "Expense Writedown", .type = MONEYVAL, .decimals = 2},
    {.name = "EXP_TAX_AMOUNT_DUE", .desc = "Exp Tax Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "ADVANCE_AMOUNT_DUE", .desc = "Advance Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "NONBILL_ADVANCES", .desc = "Nonbill Advances", .type = MONEYVAL, .decimals = 2},
    {.name = "ADVANCE_WRITEUP", .desc = "Advance Writeup", .type = MONEYVAL, .decimals = 2},
    {.name = "ADVANCE_WRITEDOWN", .desc = "Advance Writedown", .type = MONEYVAL, .decimals = 2},
    {.name = "ADV_TAX_AMOUNT_DUE", .desc = "Adv Tax Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "FINCHG_AMOUNT_DUE", .desc = "Fin Chg Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "PAYMENT_TYPE", .desc = "Payment Type", .type = CHARVAL},
    {.name = "PAYMENT_AMOUNT", .desc = "Payment Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "PAYMENT_LEFT", .desc = "Payment Left", .type = MONEYVAL, .decimals = 2},
    {.name = "REFUND_AMOUNT", .desc = "Refund Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "UNAPPLIED_REFUND_AMT", .desc = "Unapplied Refund Amt", .type = MONEYVAL, .decimals = 2},
    {.name = "PYMT_LINK", .desc = "Payment Link", .type = LONGVAL},
    {.name = "FUND_SW", .desc = "Fund Sw", .type = BOOLVAL},
    {.name = "FEE_AMOUNT", .desc = "Fee Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "EXPENSE_AMOUNT", .desc = "Expense Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "ADVANCE_AMOUNT", .desc = "Advance Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "FEE_TAX_AMOUNT", .desc = "Fee Tax Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "EXP_TAX_AMOUNT", .desc = "Exp Tax Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "ADV_TAX_AMOUNT", .desc = "Adv Tax Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "FINCHG_AMOUNT", .desc = "Fin Chg Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "APPLYTO_TKPR_NUM", .desc = "Apply To Tkpr Num", .type = TKPR, .minText = "1", .maxText = "999"},
    {.name = "APPLYTO_STMT_NUM", .desc = "Apply To Stmt Num", .type = LONGVAL},
    {.name = "REVERSED_SW", .desc = "Reversed Sw", .type = BOOLVAL},
    {.name = "PREVIOUS_BALANCE", .desc = "Previous Balance", .type = MONEYVAL, .decimals = 2},
    {.name = "UPDATE_MONTH", .desc = "Update Month", .type = SHORTVAL},
    {.name = "UPDATE_YEAR", .desc = "Update Year", .type = SHORTVAL},
    {.name = "_FUND_BALANCE", .desc = "_Fund Balance", .type = MONEYVAL, .decimals = 2},
    {.name = "_FUND_BILL_AMT", .desc = "_Fund Bill Amt", .type = MONEYVAL, .decimals = 2},
    {.name = "_PASTDUE_AMT1", .desc = "_Past Due Amt 1", .type = MONEYVAL, .decimals = 2},
    {.name = "_PASTDUE_AMT2", .desc = "_Past Due Amt 2", .type = MONEYVAL, .decimals = 2},
    {.name = "_PASTDUE_AMT3", .desc = "_Past Due Amt 3", .type = MONEYVAL, .decimals = 2},
    {.name = "_PASTDUE_AMT4", .desc = "_Past Due Amt 4", .type = MONEYVAL, .decimals = 2},
    {.name = "_PASTDUE_AMT5", .desc = "_Past Due Amt 5", .type = MONEYVAL, .decimals = 2},
    {.name = "_PASTDUE_AMT6", .desc = "_Past Due Amt 6", .type = MONEYVAL, .decimals = 2},
    {.name = "_PREV_STMT_DATE", .desc = "_Prev Stmt Date", .type = DATEVAL},
    {.name = "_FEE_BEGIN_DATE", .desc = "_Fee Begin Date", .type = DATEVAL},
    {.name = "_FEE_END_DATE", .desc = "_Fee End Date", .type = DATEVAL},
    {.name = "_COST_BEGIN_DATE", .desc = "_Cost Begin Date", .type = DATEVAL},
    {.name = "_COST_END_DATE", .desc = "_Cost End Date", .type = DATEVAL},
    {.name = "_PYMT_BEGIN_DATE", .desc = "_Pymt Begin Date", .type = DATEVAL},
    {.name = "_PYMT_END_DATE", .desc = "_Pymt End Date", .type = DATEVAL},
    {.name = "_AMT_FOR_FIN_CHG", .desc = "_Amt For Fin Chg", .type = MONEYVAL, .decimals = 2},
};

// Index 1, the first row, serves stepByClient and must keep CLIENT_ID as its leading segment. The
// two rows without IDX_DUPLICATES both hold the client id and reference number, the pair that
// makes a ledger record unique.
const IdxRow kLedgerIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"REFERENCE_NUMBER"}}},
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"CLIENT_ID"}, {"RECORD_TYPE"}, {"STATEMENT_NUMBER"}}},
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"STATEMENT_NUMBER"}, {"RECORD_TYPE"}, {"REFERENCE_NUMBER"}}},
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"DATE"}, {"REFERENCE_NUMBER"}}},
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"STATEMENT_ID"}, {"RECORD_TYPE"}, {"REFERENCE_NUMBER"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"FUND_SW"}, {"PYMT_LINK"}}},
};

const FldRow kAllocFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "MAIN_REF_NUM", .desc = "Main Ref Num", .type = LONGVAL},
    {.name = "WIP_SW", .desc = "WIP Sw", .type = BOOLVAL},
    {.name = "ALLOC_TYPE", .desc = "Allocation Type", .type = CHARVAL},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "APPLYTO_SEQNO", .desc = "Apply To SeqNo", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .attribs = FLD_REQUIRED},
    {.name = "MANUAL_SW", .desc = "Manual Sw", .type = BOOLVAL},
    {.name = "PROGRESS_SW", .desc = "Progress Sw", .type = BOOLVAL},
};

// The first row must begin with client id, WIP switch and main reference number in that order,
// because stepByLedgerKey builds its key so. RECORD_TYPE is left out of that key, so a step covers
// all record types of the ledger record.
const IdxRow kAllocIndexes[] = {
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"CLIENT_ID"}, {"WIP_SW"}, {"MAIN_REF_NUM"}, {"RECORD_TYPE"}}},
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"APPLYTO_SEQNO"}, {"ALLOC_TYPE"}, {"WIP_SW"}, {"RECORD_TYPE"}}},
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"CLIENT_ID"}, {"ALLOC_TYPE"}, {"DATE"}, {"RECORD_TYPE"}}},
};

// A missing field and a null text both come back as an empty string, so callers need no null test.
std::string text(CtRecObj& r, const char* name) {
    BaseFld* f = r.fldPtr(name);
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}
void put(CtRecObj& r, const char* name, const std::string& value) {
    if (BaseFld* f = r.fldPtr(name)) f->cvtFromStr(value.c_str());
}
// Strips spaces only, not tabs: "  AB " has its first other character at 2 and its last at 3, so
// two characters are kept. Text of spaces alone gives an empty string.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Positions `file` (index 1, key set 0) within the records of the ledger
// record: its client id, the WIP switch "no" when asked, its reference number.
bool stepByLedgerKey(CtFileObj& file, CtRecObj& ledger, bool wipSw, int direction) {
    file.changeSet(0);
    file.setIndex(1);
    // The key buffer is appended to piece by piece, so it must be emptied first or the parts of an
    // earlier key would stay in front.
    file.bko.reset();
    ledger.fldRef("CLIENT_ID").appendBko(&file.bko);
    // The switch goes in as a single zero byte between the two other parts, matching the segment
    // order of the index; files without that segment must pass wipSw as false.
    if (wipSw) file.bko + uint8_t(0);
    ledger.fldRef("REFERENCE_NUMBER").appendBko(&file.bko);
    return file.stepSet(direction);
}

// Deletes every record of the ledger record in the file, the file made
// always-valid meanwhile when asked; its index and setting are put back.
void deleteDependants(CtFileObj& file, CtRecObj& ledger, bool wipSw, bool alwaysValid) {
    // The index is saved because stepping switches the file to index 1, and the caller may be in
    // the middle of a walk on another one.
    const int oldIndex = file.currentIndex();
    const int oldValid = alwaysValid ? file.setAlwaysValid(1) : 0;
    file.clearRecord();
    // Each round asks for the first record again, since the one found before is gone. The loop
    // ends when none is left; a refused delete must break out, or the same record would be found
    // for ever.
    while (stepByLedgerKey(file, ledger, wipSw, CT_FIRST))
        if (!file.deleteRecord()) break;
    if (alwaysValid) file.setAlwaysValid(oldValid);
    file.setIndex(oldIndex);
}

}  // namespace

// Replaces all three openers at once, so a member left empty brings back the built-in class. A
// ledger file that has already opened its trust links keeps using them.
void setLedgerDependantOpeners(LedgerDependantOpeners o) { openers() = std::move(o); }

// ---------------------------------------------------------------- definitions

LedgerFileDefObj::LedgerFileDefObj() {
    extHdrSw = true;
    fileDesc = "Ledger";
}
void LedgerFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kLedgerFields);
    addIndexTable(*this, kLedgerIndexes);
}

LedgerAllocFileDefObj::LedgerAllocFileDefObj() { fileDesc = "Ledger Allocation"; }
void LedgerAllocFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kAllocFields);
    addIndexTable(*this, kAllocIndexes);
}

// One definition is shared by every ledger file object and lives until the program ends, so the
// pointers the file objects keep to it stay valid.
LedgerFileDefObj& ledgerFileDef() {
    static LedgerFileDefObj def;
    return def;
}
LedgerAllocFileDefObj& ledgerAllocFileDef() {
    static LedgerAllocFileDefObj def;
    return def;
}

// ---------------------------------------------------------------- ledger record

void LedgerRecObj::initializeRecord() {
    // The base initialisation comes first so that it cannot overwrite the defaults set below.
    CtRecObj::initializeRecord();
    put(*this, "RECORD_TYPE", "S");
    put(*this, "STATEMENT_TYPE", " ");
    put(*this, "PAYMENT_TYPE", " ");
    // The bank amounts live outside the stored record, so they are cleared here; otherwise the
    // amounts of the entry before would be written as trust links of the next one.
    trustAmounts_.fill(0);
}

// Banks run from 0 to 99; any other number, such as -1 or 100, reads as 0 and is ignored by
// setTrustAmount.
double LedgerRecObj::trustAmount(int bank) const {
    return bank >= 0 && bank < LEDGER_TRUST_BANKS ? trustAmounts_[size_t(bank)] : 0;
}
void LedgerRecObj::setTrustAmount(int bank, double amount) {
    if (bank >= 0 && bank < LEDGER_TRUST_BANKS) trustAmounts_[size_t(bank)] = amount;
}

// ---------------------------------------------------------------- ledger file

LedgerFileObj::LedgerFileObj(CtFileObj* clientFile, uint32_t openFlags) : clientFile_(clientFile) {
    HV_TRACE("LedgerFileObj::LedgerFileObj");
    LedgerFileDefObj& def = ledgerFileDef();
    def.staticFileInit();
    def_ = &def;
    openFile("w9ledger", openFlags);
    // With the tolerant flag a failed open leaves the object without a record, so ledgerRec() is
    // null and callers using that flag must test for it.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    checkFileVers(16, 0, 0, 311, 4);
    record_ = std::make_unique<LedgerRecObj>(def);
    // rec_ is a plain pointer to the object record_ owns, so the two have to be set and cleared
    // together.
    rec_ = record_.get();
}

// The trust link file was opened with a reference to this ledger file, so it closes first, while
// this object is still whole. rec_ is cleared before its record is freed, so the base destructor
// never sees a dangling pointer.
LedgerFileObj::~LedgerFileObj() {
    trustLinks_.reset();
    rec_ = nullptr;
    record_.reset();
}

// Reads the client record afresh and returns its counter plus one: a stored 41 gives 42. Nothing
// is written back, so a second call before the counter is stored gives the same number. Needs a
// client file, and the client lock must be held for the number to stay unique.
int32_t LedgerFileObj::newRefNumber() {
    clientFile_->readRecord();
    return int32_t(clientFile_->rec()->fldRef("Ledg_Reference_Num").cvtToDouble()) + 1;
}

// Walks the ledger records of the client file's current client. Only the client id goes into the
// key, so the set spans all its reference numbers; without a client file the answer is false.
bool LedgerFileObj::stepByClient(int direction) {
    if (!clientFile_) return false;
    changeSet(0);
    setIndex(1);
    bko.reset();
    clientFile_->rec()->fldPtr(1)->appendBko(&bko);
    return stepSet(direction);
}

// A sequence number other than 0 makes that record current before the lock is tried. If it cannot
// be read, the result is CT_LOCK_GONE and no lock is taken.
bool LedgerFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    if (seqNo && !readSeqNo(seqNo)) {
        if (result) *result = CT_LOCK_GONE;
        return false;
    }
    return dependent_lockRecord(clientFile_, flags, result);
}

void LedgerFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(clientFile_, seqNo); }

// The special case holds for mode 2 alone, and only with a blank client id and reference number 0;
// the client file is then asked with mode 1. Everything else goes through the shared dependent
// test.
bool LedgerFileObj::isRecordLocked(int mode) {
    // A ledger record not yet filled in counts as locked while its client is.
    if (clientFile_ && mode == 2 && trimmed(text(*record_, "CLIENT_ID")).empty() &&
        record_->fldRef("REFERENCE_NUMBER").cvtToDouble() == 0)
        return clientFile_->isRecordLocked(1);
    return dependent_isRecordLocked(clientFile_, mode, false);
}

// Reports an error where addRecordPF would only return false, as it does without a message when
// the client file is absent or its lock is refused.
bool LedgerFileObj::addRecordOrFail() {
    if (addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Unable to lock Client Record");
    return false;
}

// The whole add runs under the client lock, and each way out after the lock is taken releases it.
// The data-only branch stands before the client test, so copying works without a client file and
// keeps the reference numbers as they are.
bool LedgerFileObj::addRecordPF() {
    HV_TRACE("LedgerFileObj::addRecordPF");
    // Copying records (a data-only open): the record as it is, nothing else written.
    if (openFlags() & CT_OPEN_DATA_ONLY) return record_ && CtFileObj::addRecordPF();
    if (!clientFile_ || !record_) return false;
    // The lock has to come before the number is taken; otherwise two users could read the same
    // counter and both try to add the same reference number.
    if (!lockRecord(CT_LOCK_DEP_NOREREAD)) return false;
    const int32_t ref = newRefNumber();
    // Whatever reference number the caller had put in the record is replaced here.
    put(*record_, "REFERENCE_NUMBER", std::to_string(ref));
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        unlockRecord();
        return false;
    }
    // The counter moves only after the record is in, so a refused add uses up no number: with 41
    // stored, a failed 42 is handed out again next time.
    put(*clientFile_->rec(), "Ledg_Reference_Num", std::to_string(ref));
    clientFile_->updateRecord();
    // Must follow the numbering, as the links carry the new reference number, and comes before the
    // unlock so that the entry and its links change under one lock.
    updateTrustInfo();
    unlockRecord();
    return true;
}

// Opens the link file at first need and keeps it for the life of the ledger file. A failed open is
// not remembered, so the next call tries again; callers get null and skip the links.
CtFileObj* LedgerFileObj::trustLinks() {
    if (!trustLinks_) {
        trustLinks_ = openTrustLinks(*this, 0);
        if (trustLinks_) {
            trustLinks_->changeSet(0);
            trustLinks_->setIndex(1);
        }
    }
    CT_CHECK(trustLinks_ && trustLinks_->rec(), "pLedgerTrustFile");
    return trustLinks_ && trustLinks_->rec() ? trustLinks_.get() : nullptr;
}

void LedgerFileObj::updateTrustInfo() {
    CtFileObj* links = trustLinks();
    if (!links) return;
    // The old links go first, so an account whose amount has dropped to zero does not keep one,
    // and no link is added twice.
    deleteDependants(*links, *record_, false, false);
    // Every bank account number the record holds has its link, 99 included.
    for (int bank = 0; bank < LEDGER_TRUST_BANKS; ++bank) {
        const double amount = record_->trustAmount(bank);
        if (std::fabs(amount) < kRound) continue;
        CtRecObj& link = *links->rec();
        link.initializeRecord();
        put(link, "CLIENT_ID", text(*record_, "CLIENT_ID"));
        put(link, "REFERENCE_NUMBER", text(*record_, "REFERENCE_NUMBER"));
        put(link, "BANK", std::to_string(bank));
        // Rounds to whole cents before storing: 12.346 becomes 1234.6, then 1235, and is written
        // as 12.350000.
        put(link, "AMOUNT", std::to_string(std::round(amount * 100) / 100));
        // A refused link is reported and the loop goes on to the next bank.
        if (!links->addRecordPF()) links->reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    }
}

// Trust links are removed on every delete, while the other three kinds depend on
// setDependantDelete. The ledger record itself goes last, because its client id and reference
// number are the key by which the dependants are found.
bool LedgerFileObj::deleteRecord() {
    HV_TRACE("LedgerFileObj::deleteRecord");
    if (CtFileObj* links = trustLinks()) deleteDependants(*links, *record_, false, false);
    if (dependantDeleteSw_) {
        std::unique_ptr<CtFileObj> details = openStmtDetails(*this, 0);
        // Statement details have no WIP switch in their key, hence the false; they are deleted
        // with the file set always-valid.
        if (CT_CHECK(details && details->rec(), "pStmtDetailFile"))
            deleteDependants(*details, *record_, false, true);
        {
            // The inner block closes the allocation file before the next dependant is opened. Only
            // allocations with the WIP switch "no" are deleted.
            LedgerAllocFileObj allocs(this, 0);
            if (allocs.rec()) deleteDependants(allocs, *record_, true, false);
        }
        std::unique_ptr<CtFileObj> detailAllocs = openStmtDetailAllocs(*this, 0);
        if (CT_CHECK(detailAllocs && detailAllocs->rec(), "pStmtDetailAllocFile"))
            deleteDependants(*detailAllocs, *record_, true, true);
    }
    return CtFileObj::deleteRecord();
}

// ---------------------------------------------------------------- allocation record

bool LedgerAllocRecObj::validateFld(const char* name, const char* value, std::string& message, int& code,
                                    BaseFld* fld) {
    // The base test runs first, and if it refuses the value its own message and code stand.
    if (!CtRecObj::validateFld(name, value, message, code, fld)) return false;
    const std::string t = value ? value : "";
    // Empty or non-numeric text converts to 0, which both numeric tests below refuse.
    const long n = std::atol(t.c_str());
    int fail = 0;
    if (::strcasecmp(name, "ALLOC_TYPE") == 0) {
        // Only the first character is looked at, and in capitals only: "P" passes and "p" fails,
        // though the field name itself is matched in any case.
        if (t.empty() || (t[0] != 'C' && t[0] != 'P' && t[0] != 'W')) fail = 7;
    } else if (::strcasecmp(name, "RECORD_TYPE") == 0) {
        // The accepted types are 1, 1003, 1013 and 1023 to 1026, so 1022 and 1027 are both
        // refused.
        if (n != 1 && n != 1003 && n != 1013 && (n < 1023 || n > 1026)) fail = 5;
    } else if (::strcasecmp(name, "APPLYTO_SEQNO") == 0) {
        // A positive number or exactly -1 is accepted; 0 and -2 are not.
        if (n <= 0 && n != -1) fail = 5;
    }
    if (!fail) return true;
    code = fail;
    message = fldValMsg(fail, fld ? 14 : -1);
    return false;
}

// Adds the rule that spans two fields: an allocation with the WIP switch on must be of type "P".
// The rule is tested even when the base test fails, so the user sees all the errors together.
bool LedgerAllocRecObj::validateRec(ErrListObj& errors) {
    const bool base = CtRecObj::validateRec(errors);
    if (static_cast<BoolFld&>(fldRef("WIP_SW")).isTrue() && text(*this, "ALLOC_TYPE") != "P")
        errors.add("ALLOC_TYPE", "Alloc type is not a pymt.");
    // Counts everything in the list, including errors put there before this call, so the caller
    // should pass an empty list to judge this record alone.
    return errors.count() == 0 && base;
}

// ---------------------------------------------------------------- allocation file

LedgerAllocFileObj::LedgerAllocFileObj(LedgerFileObj* ledgerFile, uint32_t openFlags)
    : ledgerFile_(ledgerFile) {
    commonCtor(openFlags);
}

// The unnamed bool only selects this constructor, and its value is ignored. No ledger file is set,
// so stepByLedger returns false on such an object.
LedgerAllocFileObj::LedgerAllocFileObj(CtFileObj* pymtFile, uint32_t openFlags, bool) : pymtFile_(pymtFile) {
    commonCtor(openFlags);
}

void LedgerAllocFileObj::commonCtor(uint32_t openFlags) {
    lockTestSw_ = false;
    lockTestFile_ = nullptr;
    LedgerAllocFileDefObj& def = ledgerAllocFileDef();
    def.staticFileInit();
    def_ = &def;
    openFile("w9ldgal", openFlags);
    // After a tolerant open that failed, rec() stays null, so a caller passing that flag must test
    // it before using the record.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<LedgerAllocRecObj>(def);
    rec_ = record_.get();
}

LedgerAllocFileObj::~LedgerAllocFileObj() {
    rec_ = nullptr;
    record_.reset();
}

// Finds only allocations whose WIP switch is "no", using the client id and reference number the
// ledger file's record holds at this moment.
bool LedgerAllocFileObj::stepByLedger(int direction) {
    if (!ledgerFile_ || !ledgerFile_->rec()) return false;
    return stepByLedgerKey(*this, *ledgerFile_->rec(), true, direction);
}

// The first file that applies decides: the one named by setLockTestFile, then the client file
// behind the ledger, then the payment file by its own test. With none of them the record counts as
// not locked.
bool LedgerAllocFileObj::isRecordLocked(int mode) {
    if (lockTestSw_) return dependent_isRecordLocked(lockTestFile_, mode, false);
    if (ledgerFile_) return dependent_isRecordLocked(ledgerFile_->clientFile(), mode, false);
    if (pymtFile_) return pymtFile_->isRecordLocked(mode);
    return false;
}

/*
 * Keeps the ledger accounts with their monthly balances and posts entries into them. Opening the
 * file compares the version stored in it with the program's before any record is used. Searches
 * and reads by sequence number keep a second copy of the record in lastRead_, which
 * updateEditRecord uses to merge a user's edit with postings made in the meantime. A posting is
 * turned into a year and month slot, applied to its account and, for types 'I' and 'E', also to
 * the retained-earnings account. That account's sequence number is shared through globalsGL() and
 * written to the log file whenever it changes here.
 */
#include "ledgers/glaccount.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>

#include "files/fixedfld.h"
#include "ledgers/glconfig.h"
#include "ledgers/ledgerfields.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

using namespace ledger;

namespace {

// The error table's FILE_BAD_VERSION, "Incompatible file version".
constexpr int kFileBadVersion = 1190;

// Passes the caller's line number and gives back the result of consistencyCheck, so it can be used
// directly in a return.
#define GL_CHECK(cond, text) (::consistencyCheck(static_cast<bool>(cond), text, "glfile", __LINE__))

const FldRow kAccountHead[] = {
    {.name = "ACCT", .desc = "Account", .type = GLACCOUNT},
    {.name = "DEPT", .desc = "Department", .type = SHORTVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 31},
    {.name = "TYPE", .desc = "Account Type", .type = CHARVAL},
    {.name = "PRINT_TYPE", .desc = "Print Type", .type = CHARVAL},
    {.name = "BAL_TYPE", .desc = "Balance Type", .type = CHARVAL},
    {.name = "DET_SEQ", .desc = "Detail Sequence", .type = SHORTVAL},
    {.name = "SUM_SEQ", .desc = "Summary Sequence", .type = SHORTVAL},
    {.name = "PRINT", .desc = "Print", .type = BOOLVAL},
    {.name = "REPORT_OPT", .desc = "Report Option", .type = CHARVAL},
    {.name = "UNDERSCORE", .desc = "Underscore", .type = CHARVAL},
    {.name = "PAGE_CTRL", .desc = "Page Control", .type = CHARVAL},
    {.name = "BANK_ACCT_SW", .desc = "Bank Account Sw", .type = BOOLVAL},
    {.name = "BANK_NAME", .desc = "Bank Name", .type = ALPHATEXT, .length = 51},
    {.name = "BANK_ACCT_NAME", .desc = "Bank Account Name", .type = ALPHATEXT, .length = 31},
    {.name = "BANK_ACCT_NO", .desc = "Bank Account Number", .type = ALPHATEXT, .length = 18},
    {.name = "BANK_ROUTE_NO", .desc = "Routing Number", .type = ALPHATEXT, .length = 10},
    {.name = "MTD_BAL", .desc = "MTD Balance", .type = MONEYVAL},
    {.name = "QTD_BAL", .desc = "QTD Balance", .type = MONEYVAL},
    {.name = "YTD_BAL", .desc = "YTD Balance", .type = MONEYVAL},
    {.name = "MTD_BUDGET", .desc = "MTD Budget", .type = MONEYVAL},
    {.name = "QTD_BUDGET", .desc = "QTD Budget", .type = MONEYVAL},
    {.name = "YTD_BUDGET", .desc = "YTD Budget", .type = MONEYVAL},
};

const FldRow kAccountTail[] = {
    {.name = "STMT_DATE", .desc = "Statement Date", .type = DATEVAL},
    {.name = "BEG_STMT_BAL", .desc = "Beg Statement Balance", .type = MONEYVAL},
    {.name = "END_STMT_BAL", .desc = "End Statement Balance", .type = MONEYVAL},
    {.name = "RECON_ACTIVE", .desc = "Reconcile In Process", .type = BOOLVAL},
    {.name = "RECON_GROUP_OPT", .desc = "Reconciliation Grouping", .type = CHARVAL},
};

// Searches by account rely on ACCT being index 1. The other two end in ACCT, so accounts with the
// same description or department still have distinct keys.
const IdxRow kAccountIndexes[] = {
    {.name = "ACCT", .desc = "Account", .segs = {{"ACCT"}}},
    {.name = "DESC", .desc = "Description", .segs = {{"DESC"}, {"ACCT"}}},
    {.name = "DEPT", .desc = "Department", .segs = {{"DEPT"}, {"ACCT"}}},
};

// Names and labels of the numbered money fields, kept for the definition's life.
struct NumberedNames {
    std::vector<std::string> names, labels;
    NumberedNames() {
        // The 36 balances are three blocks of twelve: 1 to 12 for the current fiscal year, 13 to
        // 24 for the year before and 25 to 36 for the one before that. They must be pushed ahead
        // of the budgets, because balance(k) takes names[k - 1].
        for (int k = 1; k <= 36; ++k) {
            names.push_back("BALANCE" + std::to_string(k));
            labels.push_back("Month " + std::to_string(k) + " Balance");
        }
        for (int k = 1; k <= 24; ++k) {
            names.push_back("BUDGET" + std::to_string(k));
            labels.push_back("Month " + std::to_string(k) + " Budget");
        }
    }
};
const NumberedNames& numberedNames() {
    // Field rows hold plain pointers into these strings, so the object is static and constant:
    // nothing may move or free the strings once a row points at them.
    static const NumberedNames n;
    return n;
}

// The month of a day number.
int monthOf(int32_t dayNumber) {
    DateFld d;
    d.setDayNumber(dayNumber);
    int y = 0, m = 0, day = 0;
    d.dateToInts(&y, &m, &day);
    return m;
}

// Splits text such as "4,2,0,1" into its four numbers. Text with any other count of parts, such as
// "4,2", gives four zeros and returns 0, so it later compares as a very old version.
int parseVersion(const std::string& text, int parts[4]) {
    HVString s(text);
    if (s.getTokenCount(",") != 4) {
        for (int i = 0; i < 4; ++i) parts[i] = 0;
        return 0;
    }
    for (int i = 0; i < 4; ++i) parts[i] = std::atoi(s.getToken(",", i).c_str());
    return 4;
}

// A definition that takes whatever a file stores, to read its version.
class StoredDef : public FileDefObj {};

// The definition version text stored in a data file ("" when the stored
// definition has none); nothing when there is no stored definition to read,
// as for a file the open is about to make.
std::optional<std::string> storedDefVersion(const std::string& base) {
    // Declared ahead of the reader, which keeps a pointer to it, so that it is destroyed after the
    // reader.
    StoredDef def;
    // A class derived on the spot, so that its constructor can set def_ and call openFile with a
    // definition that has no fields of its own.
    struct Reader : CtFileObj {
        Reader(FileDefObj& d, const std::string& name) {
            def_ = &d;
            openFile(name, CT_OPEN_RAW | CT_OPEN_TOLERANT_FLAG);
        }
    } reader(def, base);
    if (reader.lastError() != 0) return std::nullopt;
    return def.getDefVersion();
}

}  // namespace

// Returns 0 for a usable version, otherwise a code for the part that ruled it out. The first part
// must be equal: 1 is older, 2 is newer. After that only an older file is refused, with 3, 4 or 5
// for the second, third or fourth part. With program version 5,2,0,0 a stored 5,1,9,9 gives 3,
// while 5,3,0,0 gives 0.
int glVersionCheckLocation(const std::string& storedVersion) {
    int p[4], f[4];
    parseVersion(GL_PROGRAM_VERSION, p);
    parseVersion(storedVersion, f);
    if (f[0] != p[0]) return f[0] < p[0] ? 1 : 2;
    if (f[1] < p[1]) return 3;
    if (f[1] == p[1] && f[2] < p[2]) return 4;
    if (f[1] == p[1] && f[2] == p[2] && f[3] < p[3]) return 5;
    return 0;
}

// ------------------------------------------------------------- definition

AccountFileDefObj::AccountFileDefObj() { fileDesc = "KDR Account"; }

// The tables are added in the order head, numbered fields, tail, which fixes the field order of
// the definition. The rows in the local vector are temporary, but the names they point to live in
// numberedNames().
void AccountFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kAccountHead);
    const NumberedNames& n = numberedNames();
    std::vector<FldRow> numbered;
    for (size_t i = 0; i < n.names.size(); ++i)
        numbered.push_back({.name = n.names[i].c_str(), .desc = n.labels[i].c_str(), .type = MONEYVAL});
    addFieldTable(*this, numbered);
    addFieldTable(*this, kAccountTail);
    addIndexTable(*this, kAccountIndexes);
}

// ----------------------------------------------------------------- record

void AccountRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    put(*this, "ACCT", "");
    put(*this, "TYPE", "A");
    put(*this, "PRINT_TYPE", "D");
    put(*this, "BAL_TYPE", "D");
    put(*this, "PRINT", "Y");
    put(*this, "REPORT_OPT", "B");
    put(*this, "UNDERSCORE", "N");
    put(*this, "PAGE_CTRL", "0");
    for (const char* name : {"MTD_BAL", "QTD_BAL", "YTD_BAL", "MTD_BUDGET", "QTD_BUDGET", "YTD_BUDGET"})
        putMoney(*this, name, 0);
    for (int k = 1; k <= 36; ++k) setBalance(k, 0);
    for (int k = 1; k <= 12; ++k) putMoney(*this, ("BUDGET" + std::to_string(k)).c_str(), 0);
}

AccountRecObj& AccountRecObj::operator=(const AccountRecObj& other) {
    // Without this test, assigning a record to itself would wipe its values in initializeRecord
    // before they could be copied.
    if (this == &other) return *this;
    initializeRecord();
    CtRecObj::operator=(other);
    return *this;
}

std::string AccountRecObj::acct() { return text(*this, "ACCT"); }
char AccountRecObj::type() { return firstChar(*this, "TYPE"); }
char AccountRecObj::balType() { return firstChar(*this, "BAL_TYPE"); }
char AccountRecObj::printType() { return firstChar(*this, "PRINT_TYPE"); }
// k runs from 1 to 36 and is not checked here. The name list goes on with the budgets, so 37 would
// read BUDGET1 instead of failing.
double AccountRecObj::balance(int k) {
    return fldRef(numberedNames().names[size_t(k - 1)].c_str()).cvtToDouble();
}
void AccountRecObj::setBalance(int k, double amount) {
    putMoney(*this, numberedNames().names[size_t(k - 1)].c_str(), amount);
}

// ------------------------------------------------------------------- file

AccountFileObj::AccountFileObj(uint32_t openFlags) {
    HV_TRACE("AccountFileObj::AccountFileObj");
    AccountFileDefObj& def = accountFileDef();
    def.staticFileInit();
    def_ = &def;
    const std::string base = globalsGL().clientPath + "k9mstr";
    // The stored definition is read before the open writes the program's.
    const char* off = std::getenv(GL_NO_VERSION_CHECK_ENV);
    // Setting the environment variable to any non-empty text turns the version check off; an empty
    // value counts as not set.
    const bool check = off == nullptr || *off == '\0';
    // A stored definition without version text is refused like an old one.
    const std::optional<std::string> stored = check ? storedDefVersion(base) : std::nullopt;
    openFile(base, openFlags);
    // After a failed tolerant open no record objects exist, so the caller has to look at
    // lastError() before using the file.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    // There is nothing to compare when the check is off or no stored definition could be read, as
    // for a new file.
    if (stored) {
        const int location = glVersionCheckLocation(*stored);
        if (location != 0) {
            gv->gvErrFileName = def.fileDesc;
            setErrorSourceFile("glfile");
            const std::string message = "File Version: (" + *stored + ")";
            errorHandlerBase(kFileBadVersion, int16_t(location), message.c_str(), true);
        }
    }
    // record_ holds the current record and lastRead_ the values as they were last read. rec_ is a
    // plain pointer to the first, which this object owns.
    record_ = std::make_unique<AccountRecObj>(def);
    lastRead_ = std::make_unique<AccountRecObj>(def);
    rec_ = record_.get();
}

// The members are freed before the base class destructor runs, so rec_ is cleared first and does
// not point to a freed record there.
AccountFileObj::~AccountFileObj() { rec_ = nullptr; }

bool AccountFileObj::searchAcct(const std::string& acct) {
    HV_TRACE("AccountFileObj::searchAcct");
    const int previous = setIndex(1);
    bko.reset();
    GLAccountFld key(acct.c_str());
    key.appendBko(&bko);
    const bool found = searchRecord(0);
    setIndex(previous);
    // The copy is the starting point for the differences in updateEditRecord; a failed search
    // leaves the earlier copy in place.
    if (found) *lastRead_ = *record_;
    return found;
}

bool AccountFileObj::readSeqNo(uint32_t seqNo, CtRecObj* target) {
    const bool found = CtFileObj::readSeqNo(seqNo, target);
    // A read into some other record object does not change the current record, so the copy must
    // stay as it is. Posting code calls CtFileObj::readSeqNo directly and leaves the copy alone
    // too.
    if (found && (target == nullptr || target == rec_)) *lastRead_ = *record_;
    return found;
}

// The log record is read before it is written, so that its other values survive the change of this
// one.
void writeLogRetainedSeqNo(int32_t seqNo) {
    GLLogFileObj log(0x1000);
    log.readRecord();
    log.rec()->retainedSeqNo = seqNo;
    log.writeRecord();
}

bool AccountFileObj::addRecordPF() {
    HV_TRACE("AccountFileObj::addRecordPF");
    if (record_->printType() != 'T') put(*record_, "UNDERSCORE", "N");
    if (!CtFileObj::addRecordPF()) return false;
    // The sequence number is known only after the add has succeeded. A new account of type 'R'
    // takes over as the retained-earnings account, both in memory and in the log.
    if (record_->type() == 'R') {
        globalsGL().retainedSeqNo = int32_t(getCurrSeqNo());
        writeLogRetainedSeqNo(globalsGL().retainedSeqNo);
    }
    return true;
}

// Saves an edit without losing postings made since the record was read. The edited values are set
// aside, the stored record is reread under the lock, and the two are merged. It needs lastRead_ to
// hold the values the edit began from, so the record must come from searchAcct or readSeqNo. False
// means that the lock was refused and nothing was written.
bool AccountFileObj::updateEditRecord() {
    HV_TRACE("AccountFileObj::updateEditRecord");
    AccountRecObj edited(accountFileDef());
    edited = *record_;
    const uint32_t seq = getCurrSeqNo();
    // Re-read also where no record locks are taken (an exclusive task): the
    // change is applied as a difference to what is stored now.
    if (!lockRecord(CT_LOCK_REREAD)) return false;
    AccountRecObj stored(accountFileDef());
    stored = *record_;
    *record_ = edited;
    record_->setSequenceNo(seq);
    // Each month gets the stored balance plus the user's own change. If 100 was read, the user
    // typed 120 and a posting has since made it 150, the result is 150 + 120 - 100 = 170.
    if (record_->printType() == 'D') {
        for (int k = 1; k <= 36; ++k)
            record_->setBalance(k,
                                roundToCents(stored.balance(k) + edited.balance(k) - lastRead_->balance(k)));
    }
    // For print type 'T' the six totals come from the stored record, so an edit cannot change
    // them. Other print types have no underscore.
    if (record_->printType() == 'T') {
        for (const char* name : {"MTD_BAL", "QTD_BAL", "YTD_BAL", "MTD_BUDGET", "QTD_BUDGET", "YTD_BUDGET"})
            put(*record_, name, text(stored, name));
    } else {
        put(*record_, "UNDERSCORE", "N");
    }
    GlobalVarsGL& gl = globalsGL();
    const int32_t q = int32_t(seq);
    const bool isR = record_->type() == 'R';
    // Two cases change the shared number: another account becomes type 'R', or the present one
    // stops being it. If 7 is registered and account 7 loses the type, the number becomes 0; if
    // account 9 gains it, it becomes 9.
    if ((q != gl.retainedSeqNo && isR) || (q == gl.retainedSeqNo && !isR)) {
        gl.retainedSeqNo = isR ? q : 0;
        writeLogRetainedSeqNo(gl.retainedSeqNo);
    }
    // The base version is called because the lock is already held; this class's updateRecord would
    // take and release it again.
    CtFileObj::updateRecord();
    unlockRecord();
    return true;
}

bool AccountFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("AccountFileObj::updateRecord");
    // A record passed in goes straight to the base class, with no lock taken here.
    if (record != nullptr) return CtFileObj::updateRecord(record);
    AccountRecObj values(accountFileDef());
    // Taking the lock may reread the record over the values to be written, so they are kept aside
    // and put back afterwards. Unlike updateEditRecord, this writes them as they are, with no
    // merging.
    values = *record_;
    const uint32_t seq = getCurrSeqNo();
    if (!lockRecord(0)) return false;
    *record_ = values;
    record_->setSequenceNo(seq);
    const bool written = CtFileObj::updateRecord();
    unlockRecord();
    return written;
}

bool AccountFileObj::readRetained() {
    const int32_t seq = globalsGL().retainedSeqNo;
    // Zero means that no retained-earnings account is registered. On success the current record
    // moves to that account, so callers must note first what they need from the old one.
    if (seq == 0 || !CtFileObj::readSeqNo(uint32_t(seq))) return false;
    // Another type of account under the number counts as no retained-earnings account.
    return GL_CHECK(record_->type() == 'R', "rec()->type() == 'R'");
}

// Lists the records a posting touches: the entry's account first, then the retained-earnings
// account if its type is 'I' or 'E'. An unknown account gives false and an empty list.
bool AccountFileObj::postingTargets(const GLPosting& entry, std::vector<uint32_t>& seqNos) {
    seqNos.clear();
    if (!searchAcct(entry.acct)) return false;
    seqNos.push_back(getCurrSeqNo());
    // The type is copied out because readRetained replaces the current record. The comparison of
    // sequence numbers keeps one record from being listed, and so posted, twice.
    const char type = record_->type();
    if ((type == 'I' || type == 'E') && readRetained() && getCurrSeqNo() != seqNos[0])
        seqNos.push_back(getCurrSeqNo());
    return true;
}

bool AccountFileObj::lockTargets(const std::vector<uint32_t>& seqNos) {
    for (size_t i = 0; i < seqNos.size(); ++i) {
        int result = 0;
        if (!lockRecord(0, &result, seqNos[i])) {
            // Gives back just the locks taken so far: if the second of two fails, the first is
            // released. The caller ends up with every lock or none.
            unlockTargets(std::vector<uint32_t>(seqNos.begin(), seqNos.begin() + ptrdiff_t(i)));
            return false;
        }
    }
    return true;
}

void AccountFileObj::unlockTargets(const std::vector<uint32_t>& seqNos) {
    for (auto it = seqNos.rbegin(); it != seqNos.rend(); ++it) {
        // unlockRecord works on the current record, so each one is read first. Release runs in the
        // reverse order of locking.
        if (CtFileObj::readSeqNo(*it)) unlockRecord();
    }
}

void AccountFileObj::addToBalances(double amount, int year, int period, int last, bool carry) {
    // year counts back from 0 for the current year and period counts months from 0, so year 1 and
    // period 9 give balance 12 + 9 + 1 = 22.
    const int k = 12 * year + period + 1;
    record_->setBalance(k, roundToCents(record_->balance(k) + amount));
    if (!carry) return;
    int r = period, s = last;
    // Carries the amount into the later months up to the current one. From year 1, period 9, with
    // periodIndex 4, balances 23 and 24 follow, then 1 to 5 in the current year. The start drops
    // to -1 so that a later year begins at its first month, and the end changes to periodIndex
    // only on entering year 0.
    for (int t = year; t >= 0; --t) {
        for (int p = r + 1; p <= s; ++p)
            record_->setBalance(12 * t + p + 1, roundToCents(record_->balance(12 * t + p + 1) + amount));
        r = -1;
        if (t == 1) s = globalsGL().periodIndex;
    }
}

AccountFileObj::Slot AccountFileObj::slotOf(const GLPosting& entry) const {
    const GlobalVarsGL& gl = globalsGL();
    Slot slot;
    const int m = monthOf(entry.date);
    slot.period = m - gl.fiscalStartMonth;
    // Months before the fiscal start belong to the end of the fiscal year. With a start in month
    // 7, March gives 3 - 7 + 12 = 8 and July gives 0.
    if (m < gl.fiscalStartMonth) slot.period += 12;
    slot.last = gl.periodIndex;
    if (entry.date < gl.fiscalYearStart) {
        slot.year = 1;
        slot.last = 11;
    }
    // This test has to follow the one above, since a date before the prior year also passes that
    // one and must end up in year 2. Past years run to their last month, 11.
    if (entry.date < gl.priorYearStart) {
        slot.year = 2;
        slot.last = 11;
    }
    return slot;
}

void AccountFileObj::postToAccount(const GLPosting& entry, bool post) {
    const Slot slot = slotOf(entry);
    double a = post ? entry.amount : -entry.amount;
    // An entry on the account's own balance side raises it and one on the other side lowers it. A
    // 'C' entry of 50 on a 'D' account adds -50, and taking the posting back adds 50.
    if (entry.dbcr != record_->balType()) a = -a;
    const char type = record_->type();
    // Balances of types 'I' and 'E' stay within their month; other types carry the amount forward.
    addToBalances(a, slot.year, slot.period, slot.last, type != 'I' && type != 'E');
    CtFileObj::updateRecord();
}

void AccountFileObj::postToRetained(const GLPosting& entry, bool post) {
    const Slot slot = slotOf(entry);
    double b = post ? entry.amount : -entry.amount;
    // Works out the effect on a credit balance first: a debit of 50 lowers it by 50. The next line
    // turns the sign if the account is kept as a debit balance, which gives +50.
    if (entry.dbcr == 'D') b = -b;
    if (record_->balType() == 'D') b = -b;
    addToBalances(b, slot.year, slot.period, slot.last, true);
    CtFileObj::updateRecord();
}

// Takes no locks itself. The targets are those from postingTargets, in that order, and the caller
// is expected to hold them through lockTargets.
void AccountFileObj::applyPosting(const GLPosting& entry, bool post, const std::vector<uint32_t>& targets) {
    HV_TRACE("AccountFileObj::applyPosting");
    if (targets.empty() || !CtFileObj::readSeqNo(targets[0])) return;
    postToAccount(entry, post);
    if (targets.size() > 1 && CtFileObj::readSeqNo(targets[1])) postToRetained(entry, post);
}

void AccountFileObj::updateAcctBals(const GLPosting& entry, bool post) {
    HV_TRACE("AccountFileObj::updateAcctBals");
    std::vector<uint32_t> targets;
    if (!postingTargets(entry, targets)) return;
    // The account, then the retained-earnings account: never both held.
    if (!lockTargets({targets[0]})) return;
    postToAccount(entry, post);
    unlockTargets({targets[0]});
    if (targets.size() < 2 || !lockTargets({targets[1]})) return;
    postToRetained(entry, post);
    unlockTargets({targets[1]});
}

int glAcctBadData(int request, CtRecObj& rec) {
    switch (request) {
        case 1:
            return 1;
        case 2: {
            // The cast gives null if the field is missing or of another class, and the record then
            // counts as good.
            auto* acct = dynamic_cast<GLAccountFld*>(rec.fldPtr("ACCT"));
            return acct && !acct->isValidAcctStr() ? 1 : 0;
        }
        default:
            return 0;
    }
}

int glAcctBadDataLine(std::ostream& out, const char* fileLabel, const std::string& acct) {
    char line[128];
    // A long label or account id is cut at the buffer's size. The line end is written separately,
    // so it is there even after a cut.
    std::snprintf(line, sizeof line, "%s: Invalid Record has been deleted.  Account ID = %13s", fileLabel,
                  acct.c_str());
    out << line << '\n';
    return 1;
}

int AccountFileObj::delBadData(int request, int) { return glAcctBadData(request, *record_); }

int AccountFileObj::delBadData(int request, std::ostream& out) {
    // Request 3 writes the log line for a deleted record; other requests get the plain answer from
    // glAcctBadData.
    if (request != 3) return delBadData(request, 0);
    return glAcctBadDataLine(out, "KDR Account File", record_->acct());
}

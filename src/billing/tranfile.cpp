/*
 * Holds the behaviour that transaction records and files share: checking entries against client,
 * task and transaction codes, and adding, changing and deleting them as one unit with the client
 * record. The client file is the central shared state: it may be passed in or opened here, its
 * current record supplies the reference counter, and its lock guards the transactions. An add
 * locks the client, raises the counter and stores the entry; a change is first compared with the
 * stored form; a delete refuses billed entries unless the always-valid switch is on. Code files
 * are opened on first need and kept open for later lookups.
 */
#include "billing/tranfile.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "billing/baddata.h"
#include "billing/wbglobals.h"
#include "billing/wbregistry.h"
#include "files/fixedfld.h"
#include "platform/clock.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace tran;

namespace {

std::string nowTimeText() {
    const platform::LocalTime now = platform::clock().localTime();
    const uint32_t ms = uint32_t(((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.milliseconds);
    return TimeFld(ms).cvtToStr();
}

// Releases the client lock however the unit ends.
struct ClientUnlock {
    TranFileObj& file;
    ~ClientUnlock() { file.unlockRecord(); }
};

}  // namespace

// A divisor closer to zero than TRAN_MIN_DIVISOR gives 0, so callers get neither infinity nor a
// huge quotient from rounding noise.
double tranQuotient(double a, double b) {
    if (b < TRAN_MIN_DIVISOR && b > -TRAN_MIN_DIVISOR) return 0;
    return a / b;
}

// A field missing from the layout counts as no. A field that is not a BoolFld is yes only when its
// value is exactly 1.
bool fldIsYes(CtRecObj& rec, const char* name) {
    if (!rec.getFileDef()->searchFldName(name)) return false;
    BaseFld& f = rec.fldRef(name);
    if (auto* yesNo = dynamic_cast<BoolFld*>(&f)) return yesNo->isTrue();
    return f.cvtToDouble() == 1;
}

namespace tran {

bool is(const char* name, const char* field) { return ::strcasecmp(name, field) == 0; }
// Reads the number at the start of the text: "12abc" gives 12, while blank or non-numeric text
// gives 0, which the checks below can treat as a missing value.
long leadingWhole(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
std::string trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}
std::string trimRight(std::string text) {
    // For text of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole string is erased as intended.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
char first(const std::string& text) { return text.empty() ? '\0' : text[0]; }
// Like txt and putText, accepts a name the record's layout lacks: reads give 0 or empty text and
// writes do nothing, so callers need not test for optional fields.
double num(CtRecObj& rec, const char* name) {
    return rec.getFileDef()->searchFldName(name) ? rec.fldRef(name).cvtToDouble() : 0;
}
std::string txt(CtRecObj& rec, const char* name) {
    if (!rec.getFileDef()->searchFldName(name)) return "";
    const char* t = rec.fldRef(name).cvtToStr();
    return t ? t : "";
}
void putText(CtRecObj& rec, const char* name, const std::string& value) {
    if (rec.getFileDef()->searchFldName(name)) rec.fldRef(name).cvtFromStr(value.c_str());
}

}  // namespace tran

// ---------------------------------------------------------------- record

TranRecObj::TranRecObj(FileDefObj& def, TranFileObj* file, int tranType)
    : CtLookupRecObj(def, file), file_(file), tranType_(tranType) {}

TranRecObj::~TranRecObj() = default;

bool TranRecObj::has(const char* name) { return getFileDef()->searchFldName(name) != nullptr; }

std::string TranRecObj::text(const char* name) {
    BaseFld* f = has(name) ? fldPtr(name) : nullptr;
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}
double TranRecObj::number(const char* name) {
    BaseFld* f = has(name) ? fldPtr(name) : nullptr;
    return f ? f->cvtToDouble() : 0;
}
// Rounds instead of truncating, so a value held as 41.9999 reads as 42.
int32_t TranRecObj::whole(const char* name) { return int32_t(std::lround(number(name))); }
void TranRecObj::put(const char* name, const std::string& value) {
    if (has(name)) fldPtr(name)->cvtFromStr(value.c_str());
}
void TranRecObj::putNumber(const char* name, double value) { put(name, fmt("%.6f", value)); }
void TranRecObj::putWhole(const char* name, int64_t value) {
    put(name, fmt("%lld", static_cast<long long>(value)));
}

std::string TranRecObj::clientId() { return text("CLIENT_ID"); }
char TranRecObj::hold() {
    const std::string h = text("HOLD");
    return h.empty() ? '\0' : h[0];
}
// Case matters: 'U' and small 's' mean billed, capital 'S' does not.
bool TranRecObj::isBilled() { return hold() == 'U' || hold() == 's'; }
void TranRecObj::setHold(char c) { put("HOLD", std::string(1, c)); }
char TranRecObj::src() {
    const std::string s = text("SOURCE");
    return s.empty() ? '\0' : s[0];
}
void TranRecObj::setSrc(char c) { put("SOURCE", std::string(1, c)); }
std::string TranRecObj::userId() { return text("USER_ID"); }
void TranRecObj::setUserId(const std::string& id) { put("USER_ID", id); }
int32_t TranRecObj::refNum() { return whole("REF_NUM"); }
void TranRecObj::setRefNum(int32_t n) { putWhole("REF_NUM", n); }
int16_t TranRecObj::tcode() { return int16_t(whole("TCODE")); }
void TranRecObj::setTcode(int16_t code) { putWhole("TCODE", code); }
int16_t TranRecObj::tcodeType() { return int16_t(whole("TCODE_TYPE")); }
void TranRecObj::setTcodeType(int16_t type) { putWhole("TCODE_TYPE", type); }
double TranRecObj::amount() { return number("AMOUNT"); }
// Rounds to cents before storing, although putNumber itself writes six decimals.
void TranRecObj::setAmount(double value) { putNumber("AMOUNT", roundToCents(value)); }

void TranRecObj::setDescription(const std::string& t) { put("DESCRIPTION", t); }
std::string TranRecObj::getDescription() { return text("DESCRIPTION"); }

std::string TranRecObj::clientLabel() {
    const std::string& p = globalsWB().gvClientPrompt;
    return p.empty() ? "CLIENT" : p;
}

// Checks the phase/task and activity codes of an entry for a task-based client and adds what is
// wrong to errors. The result says whether the client is task based and which transaction code
// applies: the record's own, or the activity's translation when that is found. The record itself
// is not changed. Types 4 and 6, and clients without task-based billing, skip the checks.
TranRecObj::TaskCheck TranRecObj::checkTaskCodes(ErrListObj& errors, CtRecObj* client,
                                                 const TaskCodeRules& rules) {
    TaskCheck check;
    check.tcode = tcode();
    const int16_t type = tcodeType();
    if (type == 4 || type == 6 || !client || !fldIsYes(*client, "Task_Based_Billing")) return check;
    check.taskBased = true;
    const std::string phase = trimmed(text("PHASE_TASK"));
    const std::string activity = trimmed(text("ACTIVITY"));
    if (phase.empty()) {
        errors.add("Phase_Task", "Required field cannot be blank.");
    } else {
        // The code set is everything before the last three characters: "L110" gives "L". A code of
        // three characters or fewer has an empty set. Sets "A" and "E" are refused as phase codes
        // even when the lookup file holds them.
        const std::string set = phase.size() > 3 ? phase.substr(0, phase.size() - 3) : "";
        if (set == "A" || set == "E") {
            errors.add("Phase_Task", "Task Code is not a valid Phase/Task code.");
        } else if (!file_->findCode(TASKCODE_FILE, phase)) {
            errors.add("Phase_Task", "Not found in lookup file.");
        } else if (CtRecObj* cat = file_->findCode(CAT_FILE, std::to_string(rules.categoryNo))) {
            // A category with a blank code set accepts any phase code; otherwise the two sets must
            // match exactly, including case.
            const std::string codeSet = trimmed(txt(*cat, "CODE_SET"));
            if (!codeSet.empty() && codeSet != set)
                errors.add("Phase_Task",
                           fmt("Phase/Task Code is not for the selected code set of %s.", codeSet.c_str()));
        } else {
            errors.add(rules.noCategoryField, rules.noCategoryMessage);
        }
    }
    // Checked even when the phase code has failed, so one pass can report both fields. The
    // activity must have four characters and begin with the letter the caller's rules give.
    if (activity.empty()) {
        errors.add("Activity", "Required field cannot be blank.");
    } else if (activity.size() != 4 || activity[0] != rules.activityLetter) {
        errors.add("Activity", fmt("Task Code is not an %s code.", rules.activityWord));
    } else if (CtRecObj* task = file_->findCode(TASKCODE_FILE, activity)) {
        check.tcode = int16_t(num(*task, "TCODE_TRANSLATION"));
    } else {
        errors.add("Activity", "Not found in lookup file.");
    }
    return check;
}

// Opens the client file if none is attached and makes this transaction's client current, which the
// later add steps depend on. Returns false when there is no client file or the client is not
// found.
bool TranRecObj::prepareAddForClient(ErrListObj& errors) {
    if (!file_->clientFile()) file_->openPrimaryFileForSync();
    CtFileObj* clients = file_->clientFile();
    if (!CT_CHECK(clients, "pClientFile")) return false;
    if (!file_->searchClient(clientId())) {
        errors.add("Client_ID",
                   fmt("%s \"%s\" not found.", clientLabel().c_str(), trimmed(clientId()).c_str()));
        return false;
    }
    const std::string activity = trimmed(text("ACTIVITY"));
    // Fills the transaction code from the activity only when none was entered. An unknown activity
    // leaves it at 0 without an error here; validateFld refuses a zero code as required.
    if (tcode() == 0 && fldIsYes(*clients->rec(), "Task_Based_Billing") && !activity.empty())
        if (CtRecObj* task = file_->findCode(TASKCODE_FILE, activity))
            setTcode(int16_t(num(*task, "TCODE_TRANSLATION")));
    return true;
}

// Gives null unless a client record is really current, so callers never read fields left from no
// record at all.
CtRecObj* TranRecObj::currentClient() {
    CtFileObj* c = file_ ? file_->clientFile() : nullptr;
    return c && c->hasCurrent() ? c->rec() : nullptr;
}

void TranRecObj::initializeRecord() {
    CtLookupRecObj::initializeRecord();
    put("USER_ID", gv->gvUserId);
    put("CREATE_DATE", DateFld(0).cvtToStr());
    // The time stays blank until baseAdd fills it, so it shows when the entry was stored, not when
    // it was begun.
    put("CREATE_TIME", "");
}

bool TranRecObj::validateFld(const char* name, const char* value, std::string& message, int& code,
                             BaseFld* fld) {
    const std::string t = value ? value : "";
    // A blank client or user is "required", not "not found" in the lookup
    // file the client id has.
    if ((is(name, "Client_ID") || is(name, "USER_ID")) && trimmed(t).empty()) {
        code = FV_REQUIRED;
        message = fldValMsg(FV_REQUIRED, fld ? 14 : -1);
        return false;
    }
    if (!CtLookupRecObj::validateFld(name, value, message, code, fld)) return false;
    int fail = 0;
    if (is(name, "REF_NUM")) {
        if (leadingWhole(t) < 0) fail = 5;
    } else if (is(name, "DATE") || is(name, "CREATE_DATE")) {
        if (DateFld(t.c_str()).isEmpty()) fail = FV_REQUIRED;
    } else if (is(name, "TCODE")) {
        if (leadingWhole(t) == 0) fail = FV_REQUIRED;
    } else if (is(name, "TCODE_TYPE")) {
        const long n = leadingWhole(t);
        // Leaves types 0 to 6 and 9 as valid.
        if (n < 0 || n > 9 || n == 7 || n == 8) fail = 5;
    } else if (is(name, "AMOUNT")) {
        const double n = std::atof(t.c_str());
        if (n < -999999.99 || n > 9999999.99) fail = 5;
    } else if (is(name, "HOLD")) {
        const char h = hold();
        if (h != 'P' && h != 'H' && h != 'S' && h != 's' && h != 'U') fail = 4;
    }
    if (!fail) return true;
    code = fail;
    message = fldValMsg(fail, fld ? 14 : -1);
    return false;
}

// Applies one of two rule sets after the base checks. With the always-valid switch on, only the
// reference number is judged against the client's counter; otherwise the user's access to the
// timekeeper is. Returns false if the list holds any error, including one put there earlier.
bool TranRecObj::validateRec(ErrListObj& errors) {
    CtLookupRecObj::validateRec(errors);
    if (!CT_CHECK(file_, "pTranFile")) return false;
    CtFileObj* clients = file_->clientFile();
    if (!CT_CHECK(clients, "pClientFile")) return false;
    if (file_->alwaysValid()) {
        // Judged against this transaction's own client, wherever the client
        // file happens to stand.
        const int32_t ref = refNum();
        bool refused = ref <= 0;
        if (!refused) {
            static const char* const counters[] = {"", "Fee_Reference_Num", "Cost_Reference_Num",
                                                   "Pymt_Reference_Num"};
            // A transaction type outside 1 to 3 picks the empty name, which skips the counter
            // comparison but not the test for a positive reference.
            const char* counter = counters[tranType_ >= 1 && tranType_ <= 3 ? tranType_ : 0];
            CtRecObj* client = currentClient();
            if (client && ::strcasecmp(trimmed(client->fldRef("Client_ID").cvtToStr()).c_str(),
                                       trimmed(clientId()).c_str()) == 0) {
                // The counter holds the last number given out, so with a counter of 120 reference
                // 120 passes and 121 is refused.
                if (*counter && client->fldRef(counter).cvtToDouble() < ref) refused = true;
            } else if (*counter) {
                // The transaction's client is read for the check alone: the
                // caller's client file stays on the record it had, with the
                // values it held.
                const bool had = clients->hasCurrent();
                const uint32_t seqNo = clients->getCurrSeqNo();
                // Copied before the search overwrites the record buffer, because it may hold
                // changes not yet written.
                const std::string held = clients->rec() ? std::string(clients->rec()->bytes()) : std::string();
                if (file_->searchClient(clientId()) && clients->rec()->fldRef(counter).cvtToDouble() < ref)
                    refused = true;
                // Reading by sequence number restores the position but brings in the stored
                // values; loading the saved bytes then puts the caller's values back. If there was
                // no current client, or it cannot be read again, the record is cleared.
                if (had && clients->readSeqNo(seqNo))
                    clients->rec()->loadBytes(held);
                else
                    clients->clearRecord();
            }
        }
        if (refused) errors.add("Ref_Num", "Invalid reference number");
    } else if (FldDefObj* empl = getFileDef()->searchFldName("TIMEKEEPER")) {
        if (CT_CHECK(empl->type == TKPR, "pEmplDef->type == TKPR")) {
            const int16_t tk = int16_t(whole("TIMEKEEPER"));
            // Timekeeper 0 means none is entered, so there is no access to check.
            if (tk != 0 && !timekeeperAccess(tk)) {
                const std::string& label = globalsWB().gvTimekeeperPrompt;
                errors.add("Timekeeper",
                           fmt("Access denied to %s %d.", label.empty() ? "TIMEKEEPER" : label.c_str(), tk));
            }
        }
    }
    return errors.count() == 0;
}

bool TranRecObj::preAddRecord(ErrListObj& errors) {
    if (tcode() > 0) {
        if (!CT_CHECK(file_, "pTCFile")) return false;
        // The type is taken from the code file, replacing whatever the entry held. If the code is
        // not found, the type stays as it was.
        if (CtRecObj* code = file_->findTcode(tcode()))
            setTcodeType(int16_t(code->fldRef("TCODE_TYPE").cvtToDouble()));
    }
    const char h = hold();
    // Billed states cannot be added directly. The refusal is only put in the list and the method
    // still returns true, so a caller has to look at the list.
    if (h != 'P' && h != 'H' && h != 'S') errors.add("Hold", "Invalid format or invalid characters.");
    return true;
}

// ---------------------------------------------------------------- file

TranFileObj::TranFileObj(CtFileObj* clientFile) : clientFile_(clientFile) {}

// Releases only what this object owns; a client file passed to the constructor stays with its
// owner.
TranFileObj::~TranFileObj() {
    codeFiles_.clear();
    ownedClient_.reset();
}

// Does nothing when a client file is already attached, so repeated calls are harmless.
void TranFileObj::openPrimaryFileForSync() {
    if (clientFile_) return;
    ownedClient_ = openBillingFile(CLIENT_FILE, 0);
    clientFile_ = ownedClient_.get();
}

bool TranFileObj::searchClient(const std::string& id) {
    if (!clientFile_) return false;
    if (clientFile_->searchMain(id.c_str())) return true;
    // Clears the record so that the fields of an earlier client are not taken for those of the one
    // not found.
    clientFile_->clearRecord();
    return false;
}

bool TranFileObj::stepByClient(int mode) {
    if (!clientFile_ || !clientFile_->rec()) return false;
    changeSet(0);
    // The key must be emptied first, because appendBko adds to what is there and an earlier key
    // would stay in front of the client id.
    bko.reset();
    clientFile_->rec()->fldRef("Client_ID").appendBko(&bko);
    return stepSet(mode);
}

// A non-zero seqNo first makes that transaction current; if it can no longer be read, the result
// is CT_LOCK_GONE and no lock is tried. The lock itself goes through the client file.
bool TranFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    if (seqNo && !readSeqNo(seqNo)) {
        if (result) *result = CT_LOCK_GONE;
        return false;
    }
    return dependent_lockRecord(clientFile_, flags, result);
}

void TranFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(clientFile_, seqNo); }

bool TranFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(clientFile_, mode, false); }

int TranFileObj::setAlwaysValid(int on) {
    // A copy is kept here because validateRec, entryVisibility and deleteRecord test it directly.
    alwaysValid_ = on != 0;
    return SyncFileObj::setAlwaysValid(on);
}

CtFileObj* TranFileObj::codeFile(const std::string& name) {
    auto it = codeFiles_.find(name);
    if (it == codeFiles_.end()) {
        std::unique_ptr<CtFileObj> opened = openBillingFile(name, 0);
        // A file that did not open is remembered as null, so later lookups do not try to open it
        // again.
        if (opened && !opened->isOpen()) opened.reset();
        it = codeFiles_.emplace(name, std::move(opened)).first;
    }
    return it->second.get();
}

void TranFileObj::setCodeFile(const std::string& name, std::unique_ptr<CtFileObj> file) {
    // Takes ownership and destroys any file held under that name, so record pointers findCode gave
    // from it become invalid.
    codeFiles_[name] = std::move(file);
}

// The returned record belongs to the kept file, and the next search in the same file overwrites
// it. Take the needed values before looking up another code there.
CtRecObj* TranFileObj::findCode(const std::string& fileName, const std::string& key) {
    CtFileObj* f = codeFile(fileName);
    if (!f || !f->rec()) return nullptr;
    if (f->searchMain(key.c_str())) return f->rec();
    // A code not found leaves nothing of an earlier search to be read.
    f->clearRecord();
    return nullptr;
}

int TranFileObj::delBadData(int stage, int) {
    if (!rec() || stage == 3) return 0;
    return billingClientBadData(stage, tranRec()->clientId(), fileLabel(), nullptr);
}

int TranFileObj::delBadData(int stage, std::ostream& out) {
    if (!rec()) return 0;
    return billingClientBadData(stage, tranRec()->clientId(), fileLabel(), &out);
}

int TranFileObj::entryVisibility(CtRecObj& r) {
    const int type = int(std::lround(r.fldRef("TCODE_TYPE").cvtToDouble()));
    // Tested before any access rule, so an entry of type 4 with an amount gives 2 even for a
    // restricted user.
    if (type == 4 && !isZeroAmt(r.fldRef("AMOUNT").cvtToDouble())) return 2;
    if (gv->gvPrivilegedUser || alwaysValid_) return 1;
    const GlobalVarsThreadWB* t = getGlobalVarsThreadWB();
    const auto tk = int16_t(std::lround(r.fldRef("TIMEKEEPER").cvtToDouble()));
    // Entries without a timekeeper are open to restricted users too; any other number must be in
    // the allowed list, or the result is 0.
    if (!t->gvTkprRestricted || tk == 0) return 1;
    for (int16_t allowed : t->gvAllowedTkpr)
        if (allowed == tk) return 1;
    return 0;
}

// Fills the user and the creation date and time only where they are blank, so values the caller
// has set are kept.
bool TranFileObj::baseAdd() {
    TranRecObj& r = *tranRec();
    if (trimmed(r.userId()).empty()) r.setUserId(gv->gvUserId);
    if (r.fldRef("CREATE_DATE").isEmpty()) r.put("CREATE_DATE", DateFld(0).cvtToStr());
    if (r.fldRef("CREATE_TIME").isEmpty()) r.put("CREATE_TIME", nowTimeText());
    if (SyncFileObj::addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return false;
}

// Gives the entry the client's next reference number and stores both records in one unit. Any
// failure cancels the unit, so the counter is not raised without its entry.
bool TranFileObj::addNumbered() {
    HV_TRACE("TranFileObj::addNumbered");
    if (!clientFile_ || !rec()) return false;
    if (!lockRecord(CT_LOCK_DEP_NOREREAD)) return false;
    // Declared before the unit so that it is destroyed after it: the client stays locked until the
    // unit has ended.
    ClientUnlock unlock{*this};
    CtTransProc unit{CtTransProc::Unit{}};
    // Read again under the lock: another user may have raised the counter.
    if (!clientFile_->readRecord()) {
        unit.cancel();
        return false;
    }
    CtRecObj& client = *clientFile_->rec();
    TranRecObj& r = *tranRec();
    // With a counter of 57 the entry gets 58, and the client record is written with 58 as well.
    const int32_t ref = int32_t(client.fldRef(counterField()).cvtToDouble()) + 1;
    r.setRefNum(ref);
    client.fldRef(counterField()).cvtFromStr(std::to_string(ref).c_str());
    // The qualified call runs the plain CtFileObj update, bypassing any override in the client
    // file's own class.
    if (!clientFile_->CtFileObj::updateRecord() || !baseAdd()) {
        unit.cancel();
        return false;
    }
    if (verifying()) {
        // Writing the verification may move the current position, so the new record is read again
        // afterwards.
        const uint32_t added = getCurrSeqNo();
        writeVerification('A', r);
        readSeqNo(added);
    }
    return unit.commit();
}

bool TranFileObj::addRecord() {
    if (addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Unable to lock Client Record");
    return false;
}

// Amounts are compared with a tolerance, so floating-point noise does not count as a change.
bool TranFileObj::billedMoneyChanged(TranRecObj& now, TranRecObj& was) {
    return now.whole("BILL_CODE") != was.whole("BILL_CODE") ||
           now.whole("SALES_TAX") != was.whole("SALES_TAX") ||
           std::fabs(now.amount() - was.amount()) >= TRAN_ZERO;
}

// Reads the stored form into origRec_, leaving the edited values in the record object, and judges
// the change against it. A billed entry may not become unbilled; the opposite direction is
// allowed.
bool TranFileObj::updateRecord(CtRecObj*) {
    HV_TRACE("TranFileObj::updateRecord");
    if (!origRec_ || !rec()) return false;
    TranRecObj& origRec = *origRec_;
    TranRecObj& r = *tranRec();
    // A stored form that cannot be read cannot be judged: nothing is written.
    if (!readSeqNo(getCurrSeqNo(), &origRec)) {
        CT_CHECK(false, "readSeqNo(getCurrSeqNo(), origRec) == PASS");
        return false;
    }
    if (origRec.isBilled() && !r.isBilled()) {
        CT_CHECK(false, "\"updateRecord\" == \"cannot change billed transaction to unbilled\"");
        return false;
    }
    CtTransProc unit{CtTransProc::Unit{}};
    // A money change on a billed entry marks the current client inside the same unit, so the mark
    // and the rewritten entry are kept or dropped together.
    if (origRec.isBilled() && billedMoneyChanged(r, origRec) && clientFile_ && clientFile_->hasCurrent()) {
        clientFile_->rec()->fldRef("_FIN_STMT_CHANGED").cvtFromStr("Y");
        if (!clientFile_->CtFileObj::updateRecord()) {
            unit.cancel();
            return false;
        }
    }
    beforeRewrite();
    if (!SyncFileObj::updateRecord(nullptr)) {
        unit.cancel();
        return false;
    }
    if (verifying()) {
        const uint32_t seq = getCurrSeqNo();
        // Both states are recorded: 'C' with the new values and 'O' with those stored before. The
        // position is then restored.
        writeVerification('C', r);
        writeVerification('O', origRec);
        readSeqNo(seq);
    }
    return unit.commit();
}

bool TranFileObj::deleteRecord() {
    HV_TRACE("TranFileObj::deleteRecord");
    if (!rec()) return false;
    TranRecObj& r = *tranRec();
    // Billed entries can be deleted only while the always-valid switch is on.
    if (r.isBilled() && !alwaysValid_) {
        CT_CHECK(false, "\"deleteRecord\" == \"cannot delete billed transaction\"");
        return false;
    }
    CtTransProc unit{CtTransProc::Unit{}};
    const uint32_t seq = getCurrSeqNo();
    beforeDelete();
    if (verifying()) {
        // Written before the delete, while the entry still exists; reading seq again then makes
        // sure the delete hits this record.
        writeVerification('D', r);
        readSeqNo(seq);
    }
    if (!SyncFileObj::deleteRecord()) {
        unit.cancel();
        return false;
    }
    return unit.commit();
}

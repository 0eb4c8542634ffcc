/*
 * Holds the statement detail lines of ledger records and the allocations of those lines, with the
 * checks their records must pass. Both files are dependents of the ledger: stepping builds a raw
 * key from the ledger's current record and walks the records that begin with it, so the ledger
 * must be positioned first. The allocation file can instead be opened for a payment, which then
 * answers its lock test. Field checks look at one value at a time, while the record check of an
 * allocation compares type, designator, timekeeper and amounts with each other.
 */
#include "billing/stmtdetail.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "billing/ledger.h"
#include "billing/rates.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "runtime/trace.h"

namespace {

constexpr int kClientIdLen = 13;
// Amounts are doubles, so they are compared within this margin; it is far below a cent, and a
// difference of 0.01 still counts.
constexpr double kTolerance = 0.00001;
// The record type that stands for the firm, just above the timekeeper numbers 1 to 999.
constexpr int16_t kFirm = 1000;

const FldRow kDetailFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "LEDGER_REF_NUM", .desc = "Ledger Ref Num", .type = LONGVAL},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "AMOUNT_DUE", .desc = "Amount Due", .type = MONEYVAL, .decimals = 2},
    {.name = "BILLED_HOURS", .desc = "Billed Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "WORKED_HOURS", .desc = "Worked Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "WORKED_VALUE", .desc = "Worked Value", .type = MONEYVAL, .decimals = 2},
};

const IdxRow kDetailIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"LEDGER_REF_NUM"}, {"RECORD_TYPE"}}},
};

const FldRow kAllocFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "MAIN_REF_NUM", .desc = "Main Ref Num", .type = LONGVAL},
    {.name = "WIP_SW", .desc = "WIP Sw", .type = BOOLVAL},
    {.name = "ALLOC_TYPE", .desc = "Allocation Type", .type = CHARVAL},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "APPLYTO_SEQNO", .desc = "Apply To SeqNo", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .attribs = FLD_REQUIRED},
    {.name = "MANUAL_SW", .desc = "Manual Sw", .type = BOOLVAL},
    {.name = "SOURCE_TKPR", .desc = "Source Tkpr", .type = TKPR},
    {.name = "DESIGNATOR", .desc = "Designator", .type = CHARVAL},
    {.name = "NET_PAID", .desc = "Net Paid", .type = MONEYVAL, .decimals = 2},
    {.name = "_RULE_INFO", .desc = "Rule Info", .type = MEMOTEXT},
};

// WIP_SW stands between client and reference number in the first index, so a key for one ledger
// record must carry the switch byte too. All three indexes accept duplicates.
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

template <class T>
T getAt(CtRecObj& r, const char* name, FldNoCache& cache) {
    T v{};
    // Copies the raw bytes, which avoids an unaligned read. T must have the field's stored width,
    // such as int16_t for a SHORTVAL, and each field name needs a cache of its own.
    std::memcpy(&v, r.fldPtr(r.cachedFldPhyNo(name, cache))->getBufPtr(), sizeof v);
    return v;
}

// The field a validation asks about: named, or the field object given.
bool isField(const char* name, BaseFld* fld, const char* wanted) {
    // A field object takes precedence over the name. One without a definition yields an empty name
    // and so matches none of the wanted fields.
    const char* n = fld ? (fld->getFldDef() ? fld->getFldDef()->name.c_str() : "") : (name ? name : "");
    return strcasecmp(n, wanted) == 0;
}

// Returns false in every case, so that a check can set code and message and refuse the value in
// one return statement.
bool fails(int code, BaseFld* fld, std::string& message, int& codeOut) {
    codeOut = code;
    message = fldValMsg(code, fld ? 14 : -1);
    return false;
}

bool isTimekeeper(long n) { return n >= 1 && n <= 999; }
// The numbers 1000 to 1002 lie outside both ranges; allocations accept 1000 separately, and 1001
// and 1002 are refused in both files.
bool isKind(long n) { return n >= 1003 && n <= 1022; }

// The key of a ledger record's dependents: its client id and reference number,
// with the work-in-progress switch (off) between them for the allocations.
std::string ledgerKey(CtFileObj& ledger, bool withWipSw) {
    static FldNoCache cClient, cRef;
    CtRecObj& r = *ledger.rec();
    // Takes all 13 bytes of the client id, not just its text, so that the parts after it fall at
    // fixed offsets. The key is 13 + 4 = 17 bytes long, or 18 with the switch byte.
    std::string key(
        reinterpret_cast<const char*>(r.fldPtr(r.cachedFldPhyNo("CLIENT_ID", cClient))->getBufPtr()),
        kClientIdLen);
    // This zero byte is the switched-off WIP_SW, so stepping by ledger passes over
    // work-in-progress allocations.
    if (withWipSw) key.push_back('\0');
    const int32_t ref = getAt<int32_t>(r, "REFERENCE_NUMBER", cRef);
    key.append(reinterpret_cast<const char*>(&ref), sizeof ref);
    return key;
}

}  // namespace

StmtDetailFileDefObj::StmtDetailFileDefObj() { fileDesc = "Statement Detail"; }

void StmtDetailFileDefObj::addFieldsIndexes() {
    HV_TRACE("StmtDetailFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kDetailFields);
    addIndexTable(*this, kDetailIndexes);
}

StmtDetailAllocFileDefObj::StmtDetailAllocFileDefObj() { fileDesc = "Statement Detail Allocation"; }

void StmtDetailAllocFileDefObj::addFieldsIndexes() {
    HV_TRACE("StmtDetailAllocFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kAllocFields);
    addIndexTable(*this, kAllocIndexes);
}

StmtDetailFileDefObj& stmtDetailFileDef() {
    static StmtDetailFileDefObj def;
    // The layout runs once, on the first call and after def is constructed; the comma expression
    // only supplies a value for the static to hold.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

StmtDetailAllocFileDefObj& stmtDetailAllocFileDef() {
    static StmtDetailAllocFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// ---- records

StmtDetailRecObj::StmtDetailRecObj() : CtRecObj(stmtDetailFileDef()) {}

bool StmtDetailRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                   BaseFld* fld) {
    // The general check goes first, and if it refuses the value, its own message and code stand.
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    if (isField(name, fld, "RECORD_TYPE")) {
        // Missing or empty text reads as 0, which is in neither range and is refused.
        const long n = std::strtol(text ? text : "", nullptr, 10);
        if (!isTimekeeper(n) && !isKind(n)) return fails(FV_OUT_OF_RANGE, fld, message, code);
    }
    return true;
}

StmtDetailAllocRecObj::StmtDetailAllocRecObj() : CtRecObj(stmtDetailAllocFileDef()) {}

bool StmtDetailAllocRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                        BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    const char* t = text ? text : "";
    if (isField(name, fld, "ALLOC_TYPE")) {
        if (t[0] != 'C' && t[0] != 'P' && t[0] != 'W') return fails(FV_NOT_IN_LIST, fld, message, code);
    } else if (isField(name, fld, "RECORD_TYPE")) {
        const long n = std::strtol(t, nullptr, 10);
        if (!isTimekeeper(n) && n != kFirm && !isKind(n)) return fails(FV_OUT_OF_RANGE, fld, message, code);
    } else if (isField(name, fld, "APPLYTO_SEQNO")) {
        const long n = std::strtol(t, nullptr, 10);
        // Accepts a positive sequence number or the special value -1; 0 and -2 are refused.
        if (n <= 0 && n != -1) return fails(FV_OUT_OF_RANGE, fld, message, code);
    } else if (isField(name, fld, "DESIGNATOR")) {
        if (!std::strpbrk(t, "PSOWF")) return fails(FV_NOT_IN_LIST, fld, message, code);
    }
    return true;
}

bool StmtDetailAllocRecObj::validateRec(ErrListObj& errors) {
    // The result is kept rather than returned at once, so that the user sees the general errors
    // and the ones below together.
    const bool base = CtRecObj::validateRec(errors);
    static FldNoCache cWip, cType, cDesig, cTkpr, cNet, cAmount, cRecType;
    const bool wip = getAt<uint8_t>(*this, "WIP_SW", cWip) != 0;
    const char allocType = getAt<char>(*this, "ALLOC_TYPE", cType);
    const char designator = getAt<char>(*this, "DESIGNATOR", cDesig);
    const int16_t tkpr = getAt<int16_t>(*this, "SOURCE_TKPR", cTkpr);
    const double netPaid = getAt<double>(*this, "NET_PAID", cNet);
    const double amount = getAt<double>(*this, "AMOUNT", cAmount);
    const int16_t recordType = getAt<int16_t>(*this, "RECORD_TYPE", cRecType);

    if (wip && allocType != 'P') errors.add("ALLOC_TYPE", "Alloc type is not a pymt.");
    // With designator 'W' no source timekeeper may be named. NET_PAID must be zero unless this is
    // a payment; for a payment with record type 1000 or above it must equal AMOUNT. For example,
    // type 1005 with AMOUNT 250.00 and NET_PAID 249.99 is refused. A payment line of a timekeeper,
    // below 1000, may differ.
    if (designator == 'W') {
        if (tkpr != 0) errors.add("SOURCE_TKPR", "Timekeeper is not zero");
        if (allocType != 'P') {
            if (std::fabs(netPaid) >= kTolerance) errors.add("NET_PAID", "Amount is not zero.");
        } else if (recordType >= kFirm) {
            if (std::fabs(netPaid - amount) >= kTolerance) errors.add("NET_PAID", "Not equal to 'AMOUNT'.");
        }
    } else {
        // Any other designator marks a share of a payment: 'F' belongs to record type 1000, the
        // rest to a timekeeper from 1 to 999. Such a record must be of type 'P' with AMOUNT zero,
        // and its NET_PAID is not checked here.
        if (designator == 'F') {
            if (recordType != kFirm) errors.add("RECORD_TYPE", "Must be Firm.");
        } else if (!isTimekeeper(recordType)) {
            errors.add("RECORD_TYPE", "Must be a Timekeeper.");
        }
        if (std::fabs(amount) >= kTolerance) errors.add("AMOUNT", "Amount is not zero.");
        if (allocType != 'P') errors.add("ALLOC_TYPE", "Alloc type is not a pymt.");
    }
    // The count covers the whole list, so errors already in it when it was passed in make this
    // record fail as well.
    return base && errors.count() == 0;
}

// ---- files

namespace {

// Keeps a failed tolerant open's error; otherwise the file gets its record.
void attach(CtFileObj& file, uint32_t flags, CtRecObj*& slot, std::unique_ptr<CtRecObj> record) {
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !file.isOpen()) return;
    // Ownership passes to the raw slot, and the file's destructor must delete it. On the early
    // return above, the unique_ptr frees the unused record and the slot stays as it was.
    slot = record.release();
}

}  // namespace

StmtDetailFileObj::StmtDetailFileObj(LedgerFileObj* ledger, uint32_t flags) : ledger_(ledger) {
    HV_TRACE("StmtDetailFileObj::StmtDetailFileObj");
    def_ = &stmtDetailFileDef();
    openFile("w9stmtdt", flags);
    attach(*this, flags, rec_, std::make_unique<StmtDetailRecObj>());
}

StmtDetailFileObj::~StmtDetailFileObj() {
    delete rec_;
    rec_ = nullptr;
}

bool StmtDetailFileObj::stepByLedger(int direction) {
    // The old set is dropped before the ledger is tested, so a call that returns false has still
    // ended it.
    changeSet(0);
    if (!ledger_ || !ledger_->rec()) return false;
    const std::string key = ledgerKey(*ledger_, false);
    // The 17-byte key covers client and reference number and leaves RECORD_TYPE open, so each line
    // of the ledger record is visited.
    return stepSet(key.data(), int(key.size()), direction);
}

bool StmtDetailFileObj::isRecordLocked(int mode) {
    if (!ledger_) return false;
    // The lock is looked for on the ledger's client file unless a lock test file has been switched
    // in. Without a ledger the answer is false before that switch is considered.
    return dependent_isRecordLocked(lockTestSw_ ? lockTestFile_ : ledger_->clientFile(), mode, false);
}

StmtDetailAllocFileObj::StmtDetailAllocFileObj(LedgerFileObj* ledger, uint32_t flags) : ledger_(ledger) {
    commonCtor(flags);
}

StmtDetailAllocFileObj::StmtDetailAllocFileObj(ForPayment, CtFileObj* payment, uint32_t flags)
    : payment_(payment) {
    // A file opened this way is given no ledger, so stepByLedger finds nothing.
    commonCtor(flags);
}

void StmtDetailAllocFileObj::commonCtor(uint32_t flags) {
    HV_TRACE("StmtDetailAllocFileObj::commonCtor");
    lockTestSw_ = false;
    lockTestFile_ = nullptr;
    def_ = &stmtDetailAllocFileDef();
    openFile("w9stdtal", flags | CT_OPEN_VARLEN);
    // Runs after the open, because attach has to know whether the file is open before it hands
    // over the record.
    attach(*this, flags, rec_, std::make_unique<StmtDetailAllocRecObj>());
}

StmtDetailAllocFileObj::~StmtDetailAllocFileObj() {
    delete rec_;
    rec_ = nullptr;
}

bool StmtDetailAllocFileObj::stepByLedger(int direction) {
    changeSet(0);
    if (!ledger_ || !ledger_->rec()) return false;
    const std::string key = ledgerKey(*ledger_, true);
    // The 18-byte key fixes client, switch and reference number; allocations of every record type
    // follow.
    return stepSet(key.data(), int(key.size()), direction);
}

bool StmtDetailAllocFileObj::isRecordLocked(int mode) {
    // The order matters: a lock test file switched in overrides the rest, then the ledger's client
    // file is asked, then the payment by its own lock test. With none of them the record counts as
    // unlocked.
    if (lockTestSw_) return dependent_isRecordLocked(lockTestFile_, mode, false);
    if (ledger_) return dependent_isRecordLocked(ledger_->clientFile(), mode, false);
    if (payment_) return payment_->isRecordLocked(mode);
    return false;
}

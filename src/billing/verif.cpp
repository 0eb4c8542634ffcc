/*
 * Lays out the three verification files and writes the entries in them. addRecord copies a
 * transaction by field name into the file's one record buffer, stamps user and mode on it, and
 * hands over to addEntry. For 'C' and 'D' a second copy, kept_, carries the new values past the
 * search for the user's 'A' entry, because that search works in the same buffer. The private steps
 * share the buffer and kept_, so they depend on addRecord having filled both.
 */
#include "billing/verif.h"

#include <strings.h>

#include "billing/tranfile.h"
#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The fields every verification file begins with.
const FldRow kCommon[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "HOLD", .desc = "Hold Print", .type = CHARVAL},
    {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
};

// Shared by fees and costs; payments go straight from the common fields to their own two.
const FldRow kFeeCostMiddle[] = {
    {.name = "TIMEKEEPER", .desc = "Timekeeper", .type = SHORTVAL},
    {.name = "BILL_CODE", .desc = "Billing Code", .type = SHORTVAL},
    {.name = "RATE_CODE", .desc = "Rate Code", .type = SHORTVAL},
    {.name = "SALES_TAX", .desc = "Sales Tax", .type = SHORTVAL},
    {.name = "PHASE_TASK", .desc = "Phase Task", .type = ALPHATEXT, .length = 7},
    {.name = "ACTIVITY", .desc = "Activity", .type = ALPHATEXT, .length = 7},
};

const FldRow kFeeOwn[] = {
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .decimals = 2},
    {.name = "HOURS", .desc = "Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "CATEGORY", .desc = "Category", .type = SHORTVAL},
    {.name = "WORKED_HOURS", .desc = "Worked Hours", .type = DOUBLEVAL, .decimals = 2},
};

// RATE has three decimals here and two in the fee table, so the two rows cannot be merged although
// the names agree.
const FldRow kCostOwn[] = {
    {.name = "EXPENSE_ADVANCE", .desc = "Expense Advance", .type = CHARVAL},
    {.name = "UNITS", .desc = "Units", .type = DOUBLEVAL, .decimals = 2},
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .decimals = 3},
};

const FldRow kPymtOwn[] = {
    {.name = "EXPENSE_ADVANCE", .desc = "Expense Advance", .type = CHARVAL},
    {.name = "APPLYTO_STMT_NUM", .desc = "Apply To Stmt Num", .type = LONGVAL},
};

// Added last in all three layouts, so the long DESCRIPTION memo ends the record.
const FldRow kTail[] = {
    {.name = "MODE", .desc = "Mode", .type = CHARVAL},
    {.name = "CLIENT_NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
    {.name = "WORK_DESCRIPTION", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000},
};

// `fourth` is the field that orders the fourth index. "TIMEKEEPER" also goes into the fifth,
// giving USER_ID, MODE, TIMEKEEPER, DATE, Entry Order; with "TCODE" the fifth is USER_ID, MODE,
// DATE, Entry Order. Keep the order of the rows: addEntry picks the third one by its number.
std::vector<IdxRow> verIndexes(const char* fourth) {
    const bool fee = std::string(fourth) == "TIMEKEEPER";
    std::vector<SegRow> fifth = {{"USER_ID"}, {"MODE"}};
    if (fee) fifth.push_back({"TIMEKEEPER"});
    fifth.push_back({"DATE"});
    fifth.push_back({"Entry Order"});
    // The third key has no Entry Order, so two changes of one transaction by the same user give
    // equal keys; that is why it alone allows duplicates.
    return {
        {.name = nullptr, .segs = {{"USER_ID"}, {"Entry Order"}}},
        {.name = nullptr, .segs = {{"USER_ID"}, {"MODE"}, {"Entry Order"}}},
        {.name = nullptr,
         .attribs = IDX_DUPLICATES,
         .segs = {{"USER_ID"}, {"CLIENT_ID"}, {"REF_NUM"}, {"MODE"}}},
        {.name = nullptr, .segs = {{"USER_ID"}, {"MODE"}, {fourth}, {"Entry Order"}}},
        {.name = nullptr, .segs = fifth},
    };
}

// A null conversion reads as an empty string, so callers can compare and copy without a check.
std::string text(CtRecObj& r, const char* name) {
    const char* t = r.fldRef(name).cvtToStr();
    return t ? t : "";
}
void put(CtRecObj& r, const char* name, const std::string& value) {
    r.fldRef(name).cvtFromStr(value.c_str());
}

}  // namespace

void FeeVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("FeeVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCommon);
    addFieldTable(*this, kFeeCostMiddle);
    addFieldTable(*this, kFeeOwn);
    addFieldTable(*this, kTail);
    addIndexTable(*this, verIndexes("TIMEKEEPER"));
}

void CostVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("CostVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCommon);
    addFieldTable(*this, kFeeCostMiddle);
    addFieldTable(*this, kCostOwn);
    addFieldTable(*this, kTail);
    addIndexTable(*this, verIndexes("TCODE"));
}

void PymtVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("PymtVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCommon);
    addFieldTable(*this, kPymtOwn);
    addFieldTable(*this, kTail);
    addIndexTable(*this, verIndexes("TCODE"));
}

FeeVerFileDefObj& feeVerFileDef() { return wbDef<FeeVerFileDefObj, WBG::FeeVer>(); }
CostVerFileDefObj& costVerFileDef() { return wbDef<CostVerFileDefObj, WBG::CostVer>(); }
PymtVerFileDefObj& pymtVerFileDef() { return wbDef<PymtVerFileDefObj, WBG::PymtVer>(); }

// ---------------------------------------------------------------- record

TranVerRecObj& TranVerRecObj::operator=(TranRecObj& tran) {
    // Cleared first, so that a field the transaction lacks does not keep the value of the entry
    // written before.
    CtRecObj::initializeRecord();
    copyFieldsWithSameName(tran);
    setDescription(tran.getDescription());
    return *this;
}

TranVerRecObj& TranVerRecObj::operator=(const TranVerRecObj& other) {
    CtRecObj::operator=(other);
    return *this;
}

void TranVerRecObj::setDescription(const std::string& t) { put(*this, "DESCRIPTION", t); }
std::string TranVerRecObj::getDescription() { return text(*this, "DESCRIPTION"); }

// ---------------------------------------------------------------- file

VerFileObj::VerFileObj(CtFileObj* clientFile, FileDefObj& def, const char* name, uint32_t flags,
                       std::vector<const char*> zeroed)
    : clientFile_(clientFile), zeroed_(std::move(zeroed)) {
    def_ = &def;
    openFile(name, flags | CT_OPEN_VARLEN);
    // A tolerant open that fails leaves record_ null; addRecord then answers false and writes
    // nothing.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<TranVerRecObj>(def);
    rec_ = record_.get();
}

VerFileObj::~VerFileObj() {
    // rec_ only borrows record_, so it is cleared before the record is freed and the base
    // destructor never sees a dangling pointer.
    rec_ = nullptr;
    record_.reset();
}

bool VerFileObj::addRecord(char mode, TranRecObj& tran, CtFileObj* clientFile) {
    HV_TRACE("VerFileObj::addRecord");
    if (!record_) return false;
    TranVerRecObj& v = *record_;
    v.initializeRecord();
    kept_.reset();
    v = tran;
    // Set after the copy, because the assignment from the transaction initializes the whole record
    // and would wipe them.
    put(v, "USER_ID", gv->gvUserId);
    put(v, "MODE", std::string(1, mode));
    if (clientFile && clientFile->rec() && clientFile->hasCurrent()) {
        put(v, "CLIENT_NAME", text(*clientFile->rec(), "Name"));
        put(v, "WORK_DESCRIPTION", text(*clientFile->rec(), "Desc"));
    }
    // Taken once every field is filled, since modifyAddRec writes this copy whole over the 'A'
    // entry.
    if (mode == 'C' || mode == 'D') {
        kept_ = std::make_unique<TranVerRecObj>(*def_);
        *kept_ = v;
    } else if (mode == 'O') {
        // Stored as 'C', but addEntry still receives 'O' and so stops after the add: old values
        // must not reach the 'A' entry.
        put(v, "MODE", "C");
        put(v, "DESCRIPTION", "");
    }
    const bool added = addEntry(mode);
    kept_.reset();
    return added;
}

// The result speaks only of the add. When the user has no 'A' entry for the transaction, or its
// lock is not granted, the answer is still true and just the new entry is written.
bool VerFileObj::addEntry(char mode) {
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        return false;
    }
    if (mode != 'C' && mode != 'D') return true;
    // Noted before the search moves away; readSeqNo at the end goes back to this number, so the
    // caller is left on the entry just added.
    const uint32_t added = getCurrSeqNo();
    const int oldIndex = setIndex(3);
    buildSrchKey();
    if (searchRecord(1) && isAddRec() && lockRecord(0)) {
        modifyAddRec(mode);
        CtFileObj::updateRecord();
        unlockRecord();
    }
    setIndex(oldIndex);
    readSeqNo(added);
    return true;
}

// The parts follow the segments of the third index in order. The last is the letter 'A', not the
// kept mode, which is 'C' or 'D' here.
void VerFileObj::buildSrchKey() {
    TranVerRecObj& k = *kept_;
    bko.reset();
    for (const char* name : {"USER_ID", "CLIENT_ID", "REF_NUM"}) k.fldRef(name).appendBko(&bko);
    bko + 'A';
}

// Checks the record found before it is overwritten. Client ids compare without regard to case and
// reference numbers as numbers, so differences in form do not matter.
bool VerFileObj::isAddRec() {
    TranVerRecObj& f = *record_;
    TranVerRecObj& k = *kept_;
    return text(f, "USER_ID") == text(k, "USER_ID") &&
           ::strcasecmp(text(f, "CLIENT_ID").c_str(), text(k, "CLIENT_ID").c_str()) == 0 &&
           f.fldRef("REF_NUM").cvtToDouble() == k.fldRef("REF_NUM").cvtToDouble() && text(f, "MODE") == "A";
}

void VerFileObj::modifyAddRec(char mode) {
    TranVerRecObj& f = *record_;
    if (mode == 'C') {
        // The assignment replaces the whole buffer, so the 'A' entry's own sequence number is put
        // back after it, and MODE returns from 'C' to 'A'.
        const uint32_t seq = f.sequenceNo();
        f = *kept_;
        f.setSequenceNo(seq);
        put(f, "MODE", "A");
        return;
    }
    // The entry stays in the file. A deleted fee of 2.5 hours and 500.00 ends with AMOUNT, HOURS
    // and WORKED_HOURS at 0, while RATE and the other fields keep their values.
    put(f, "HOLD", "D");
    for (const char* name : zeroed_) put(f, name, "0");
}

FeeVerFileObj::FeeVerFileObj(CtFileObj* clientFile, uint32_t flags)
    : VerFileObj(clientFile, feeVerFileDef(), FEE_VERIF_FILE, flags, {"AMOUNT", "HOURS", "WORKED_HOURS"}) {}

CostVerFileObj::CostVerFileObj(CtFileObj* clientFile, uint32_t flags)
    : VerFileObj(clientFile, costVerFileDef(), COST_VERIF_FILE, flags, {"AMOUNT", "UNITS"}) {}

PymtVerFileObj::PymtVerFileObj(CtFileObj* clientFile, uint32_t flags)
    : VerFileObj(clientFile, pymtVerFileDef(), PYMT_VERIF_FILE, flags, {"AMOUNT"}) {}

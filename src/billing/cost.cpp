/*
 * Lays out the billing cost entry, judges whether an entry may stand, and fills in values an entry
 * arrives without. The record object leans on its file object for tcode and task code lookups,
 * while the file object works on the entry held in its own record object. Before an add,
 * preAddRecord copies the tcode's attributes into the entry, and validateRec checks that such
 * copies agree with the tcode. An entry copied from the mirrored file passes through
 * setInvalidFields, which repairs it and writes several of the repaired values back to the source
 * record. That repair calls setCostRateAmt to derive rate, amount and units from one another.
 */
#include "billing/cost.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "billing/rates.h"
#include "billing/verif.h"
#include "billing/wbfilemgr.h"
#include "billing/wbglobals.h"
#include "billing/wblinks.h"
#include "billing/wbregistry.h"
#include "files/fixedfld.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/flddef.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace tran;

namespace {

// Rows without this flag include TCODE_TYPE, EXPENSE_ADVANCE, COST_TYPE, SALES_TAX and
// ORIGINAL_AMT, which setInvalidFields works out on this side from the tcode, the client and the
// amount.
constexpr uint32_t M = FLD_MIRROR;

// The names are the keys by which the accessors, the index table and the API lists find a field,
// so a renamed row has to be renamed there too. The long DESCRIPTION memo stands last, and the
// file is opened with CT_OPEN_VARLEN.
const FldRow kCostFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .attribs = M},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .attribs = M},
    {.name = "TCODE", .desc = "Tcode", .type = TCODE, .attribs = M},
    {.name = "TCODE_TYPE", .desc = "Tcode Type", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .attribs = M, .decimals = 2},
    {.name = "HOLD", .desc = "Hold Print", .type = CHARVAL, .attribs = M},
    {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .attribs = M},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL, .attribs = M},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL, .attribs = M},
    {.name = "TIMEKEEPER", .desc = "Timekeeper", .type = TKPR, .attribs = M},
    {.name = "BILL_CODE", .desc = "Billing Code", .type = SHORTVAL, .attribs = M},
    {.name = "RATE_CODE", .desc = "Rate Code", .type = SHORTVAL},
    {.name = "SALES_TAX", .desc = "Sales Tax", .type = SHORTVAL},
    {.name = "PHASE_TASK", .desc = "Phase Task", .type = ALPHATEXT, .length = 7, .attribs = M},
    {.name = "ACTIVITY", .desc = "Activity", .type = ALPHATEXT, .length = 7, .attribs = M},
    {.name = "EXPENSE_ADVANCE", .desc = "Expense Advance", .type = CHARVAL},
    {.name = "ORIGINAL_AMT", .desc = "Original Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "COST_TYPE", .desc = "Cost Type", .type = SHORTVAL},
    {.name = "UNITS", .desc = "Units", .type = DOUBLEVAL, .attribs = M, .decimals = 2},
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .attribs = M, .decimals = 3},
    {.name = "MIRROR_SEQ_NO", .desc = "Mirror Seq No", .type = LONGVAL},
    {.name = "QBEditSeq", .desc = "QB Edit Sequence", .type = ALPHATEXT, .length = 40, .attribs = M},
    {.name = "QBTxnId", .desc = "QB Txn ID", .type = ALPHATEXT, .length = 40, .attribs = M},
    {.name = "QBVendor", .desc = "QuickBooks Vendor", .type = ALPHATEXT, .length = 42, .attribs = M},
    {.name = "QBAcct", .desc = "QuickBooks Account", .type = ALPHATEXT, .length = 32, .attribs = M},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000, .attribs = M},
};

// Rows marked IDX_DUPLICATES may hold equal keys. CLIENT_ID with REF_NUM is not marked, which fits
// reference numbers that are counted per client: two clients can both have a reference 12, but one
// client cannot have it twice.
const IdxRow kCostIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"REF_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"TIMEKEEPER"}, {"DATE"}}},
    {.name = nullptr, .segs = {{"Mirror_Seq_No"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"QBTxnId", 40}}},
    {.name = nullptr, .segs = {{"DATE"}, {"TIMEKEEPER"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"TCODE"}, {"CLIENT_ID"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"ACTIVITY"}, {"CLIENT_ID"}}},
};

// The two lists feed two different switches in setApiInfo and share no field. A name put here must
// be a field of the definition, because the looked-up field is dereferenced without a test.
const char* const kApi1[] = {"ORIGINAL_AMT", "MIRROR_SEQ_NO", "QBEditSeq", "QBTxnID", "QBVendor", "QBAcct"};
const char* const kApi2[] = {"REF_NUM",     "TCODE_TYPE",  "SOURCE",          "USER_ID",
                             "CREATE_DATE", "CREATE_TIME", "EXPENSE_ADVANCE", "COST_TYPE"};

// A rate source's NEW_RATE from its COST_DATE on, else its RATE.
double effectiveRate(CtRecObj& src, CtRecObj& cost) {
    // With RATE 0.25, NEW_RATE 0.30 and COST_DATE March 1, an entry dated March 1 gets 0.30 and
    // one dated the day before gets 0.25. The entry's own date decides, not the day on which the
    // rate is looked up.
    BaseFld& from = src.fldRef("COST_DATE");
    const double newRate = num(src, "NEW_RATE");
    // An empty COST_DATE or a zero NEW_RATE means no change of rate is planned. Emptiness is
    // tested first, so day numbers are compared only when the source has a date. The casts are
    // unchecked, so both fields must be date fields.
    if (!from.isEmpty() && !isZeroAmt(newRate) &&
        static_cast<DateFld&>(cost.fldRef("DATE")).getDayNumber() >=
            static_cast<DateFld&>(from).getDayNumber())
        return newRate;
    return num(src, "RATE");
}

// The billing file manager opens this file for the practice-management side.
[[maybe_unused]] const bool kOpenerInstalled = W9FileManager::setOpener(
    "KQCOST", [](uint32_t flags) -> CtFileObj* { return new CostFileObj(nullptr, flags); });

}  // namespace

// ---------------------------------------------------------------- definition

void CostFileDefObj::addFieldsIndexes() {
    HV_TRACE("CostFileDefObj::addFieldsIndexes");
    // Index rows name their segments by field, so the fields go in before the indexes.
    addFieldTable(*this, kCostFields);
    addIndexTable(*this, kCostIndexes);
}

void CostFileDefObj::setApiInfo() {
    for (const char* name : kApi1) getFldPhy(getFldPhyNo(name))->apiInfoSw = 1;
    for (const char* name : kApi2) getFldPhy(getFldPhyNo(name))->apiInfo2Sw = 1;
}

// The record constructor falls back on this definition and the file constructor uses it as well,
// so both work from the same layout.
CostFileDefObj& costFileDef() { return wbDef<CostFileDefObj, WBG::Cost>(); }

// ---------------------------------------------------------------- record

CostRecObj::CostRecObj(TranFileObj* file, FileDefObj* def)
    : TranRecObj(def ? *def : costFileDef(), file, 2) {}

// Reduced to one character so that it can be compared directly with the first character of a
// tcode's EXP_ADV_FEE_TYPE.
char CostRecObj::expenseAdvance() { return first(text("EXPENSE_ADVANCE")); }

void CostRecObj::initializeRecord() {
    // The base class sets its own starting values first, so that the ones below have the last
    // word.
    TranRecObj::initializeRecord();
    put("CLIENT_ID", "");
    putWhole("TIMEKEEPER", get1stTimekeeper(false));
    put("DATE", "");
    setAmount(0);
    setHold('P');
    setSrc('B');
    // A blank is neither 'E' nor 'A', so validateFld would refuse it. The real letter comes from
    // the tcode, in preAddRecord or setInvalidFields.
    put("EXPENSE_ADVANCE", " ");
    putNumber("ORIGINAL_AMT", 0);
}

bool CostRecObj::validateFld(const char* name, const char* value, std::string& message, int& code,
                             BaseFld* fld) {
    // The general checks come first and their refusal is final. After that a field is judged by
    // its name, and one that is not named below passes. Code 4 stands for a letter outside the
    // permitted set, 5 for a number out of range and 6 for a code that was not found.
    if (!TranRecObj::validateFld(name, value, message, code, fld)) return false;
    // A null value is judged as empty text. atof gives 0 for text without a leading number, so
    // empty UNITS or RATE counts as 0 and is within range.
    const std::string t = value ? value : "";
    const long n = leadingWhole(t);
    const double d = std::atof(t.c_str());
    int fail = 0;
    if (is(name, "SOURCE")) {
        // The test for empty text is needed because strchr also finds the terminating zero of the
        // list, so an empty value would otherwise count as a permitted letter.
        if (t.empty() || !std::strchr("ABCDPQRTabcdpqrt", t[0])) fail = 4;
    } else if (is(name, "BILL_CODE")) {
        if (n < 0 || n > 4) fail = 5;
    } else if (is(name, "RATE_CODE")) {
        // These are the three codes that setCostRateAmt tells apart, so a new code needs a branch
        // there as well.
        if (n != 0 && n != 7 && n != 8) fail = 5;
    } else if (is(name, "SALES_TAX") || is(name, "COST_TYPE")) {
        if (n < 0 || n > 9) fail = 5;
    } else if (is(name, "PHASE_TASK") || is(name, "ACTIVITY")) {
        // A blank code passes. A filled one fails when the record has no file object, since there
        // is then nowhere to look it up.
        if (!trimmed(t).empty() && !(file_ && file_->findCode(TASKCODE_FILE, trimmed(t)))) fail = 6;
    } else if (is(name, "EXPENSE_ADVANCE")) {
        if (t.empty() || (t[0] != 'E' && t[0] != 'A')) fail = 4;
    } else if (is(name, "UNITS")) {
        // The limits are not symmetrical: -9999.99 passes and -10000 fails, while 99999.99 passes
        // and 100000 fails.
        if (d < -9999.99 || d > 99999.99) fail = 5;
    } else if (is(name, "RATE")) {
        if (d < 0 || d > 99999.99) fail = 5;
    }
    if (!fail) return true;
    code = fail;
    message = fldValMsg(fail, fld ? 14 : -1);
    return false;
}

bool CostRecObj::validateRec(ErrListObj& errors) {
    // The result is not tested here. Whatever the base adds to the error list counts in the final
    // test, which also fails when the caller passes in a list that already holds errors.
    TranRecObj::validateRec(errors);
    CtRecObj* client = currentClient();
    const int16_t type = tcodeType();
    const std::string label = clientLabel();
    const std::string phase = trimmed(text("PHASE_TASK"));
    const std::string activity = trimmed(text("ACTIVITY"));
    // The answer says whether the client is billed by task and which tcode must be checked. For a
    // task-based client that tcode belongs to the Expense ID, and it is compared with the entry's
    // own tcode below. Without a client the category is passed as 0.
    const TaskCheck check = checkTaskCodes(errors, client,
                                           {.activityLetter = 'E',
                                            .activityWord = "Expense",
                                            .categoryNo = client ? int(num(*client, "CATEGORY")) : 0,
                                            .noCategoryField = "Phase_Task",
                                            .noCategoryMessage = "Unable to read Matter's Category"});
    const bool taskBased = check.taskBased;
    const int16_t codeToCheck = check.tcode;
    // The chain stops at the first problem found, so one bad tcode does not produce a string of
    // follow-on errors. Branches after the lookup can use the tcode record freely, because the
    // not-found case has been dealt with before them.
    if (codeToCheck == 0) {
        if (taskBased)
            errors.add("Activity", "Expense ID has not been assigned a Tcode.");
        else
            errors.add("Tcode", "Required field cannot be blank.");
    } else if (CtRecObj* code = file_ ? file_->findTcode(codeToCheck) : nullptr; !code) {
        if (taskBased)
            errors.add("Activity", "The Expense ID Tcode is not defined.");
        else
            errors.add("Tcode", "Not found in lookup file.");
    } else if (taskBased && codeToCheck != tcode()) {
        errors.add("Tcode", "Tcode and Expense ID Tcode do not match");
    } else if (int16_t(num(*code, "TCODE_TYPE")) != type) {
        // From here on the entry's copies of the tcode's type, expense or advance letter and cost
        // type are compared with the tcode record itself.
        errors.add("Tcode", "Tcode and Type do not match.");
    } else if (first(txt(*code, "EXP_ADV_FEE_TYPE")) != expenseAdvance()) {
        errors.add("EXPENSE_ADVANCE", "Expense/Advance type does not match tcode.");
    } else if (int16_t(num(*code, "COST_TYPE")) != costType()) {
        errors.add("COST_TYPE", "Cost type does not match tcode.");
    } else if (taskBased && type != 0 && type != 5) {
        errors.add("Activity", "The Expense ID Tcode is not a valid Expense ID Tcode.");
    } else if (first(txt(*code, "EXP_ADV_FEE_TYPE")) == 'F') {
        // Reached only when the entry carries 'F' too, since a differing letter was caught two
        // steps earlier.
        errors.add("Tcode", "Fee tcode not allowed on cost entries.");
    } else if (type == 1 || type == 2 || type == 3 || type == 6 || type == 9) {
        errors.add("Tcode", "Invalid Tcode Type.");
    } else if (type == 4) {
        // Type 4 carries text only. These tests are independent, so an entry with an amount, units
        // and a rate gets three errors at once. A task-based entry does not get this far, because
        // type 4 was refused above.
        if (salesTax() != 0) errors.add("Sales_Tax", "Sales tax not allowed for Description Tcode Types.");
        if (!isZeroAmt(amount())) errors.add("Amount", "Amount must be $0.00 for Description Tcode Types.");
        if (!isZeroAmt(units())) errors.add("Units", "Units must be 0.00 for Description Tcode Types.");
        if (!isZeroAmt(rate())) errors.add("Rate", "Rate must be 0.000 for Description Tcode Types.");
    }
    // This stands outside the tcode chain, so stray task codes are reported even when the tcode
    // has failed as well.
    if (!taskBased && (!phase.empty() || !activity.empty())) {
        if (type == 4)
            errors.add("Phase_Task",
                       "Phase/Task and Activity must be empty for Description-only Tcode types.");
        else
            errors.add("Phase_Task", "Phase/Task and Activity must be empty.");
    }
    // A negative amount makes the entry a credit. Bill codes 1 and 2 count as non-billable, and
    // code 3 as non-printable.
    const bool credit = isNegativeAmt(amount());
    const bool nonBillCode = billCode() == 1 || billCode() == 2;
    if (credit && billCode() == 3) {
        errors.add("Bill_Code", "Non-printable credits not allowed.");
    } else if (credit && nonBillCode) {
        errors.add("Bill_Code", "Non-billable credits not allowed.");
    } else if (salesTax() != 0 && nonBillCode) {
        errors.add("Sales_Tax", "Sales tax not allowed on a non-billable cost.");
    } else if (client && fldIsYes(*client, "Nonbillable") && !nonBillCode) {
        // A non-billable client accepts only codes 1 and 2, so 0, 3 and 4 end here.
        errors.add("Bill_Code", fmt("Billable costs not allowed for a Non-billable %s.", label.c_str()));
    }
    // A zero amount passes as well as a credit, because only positive amounts are stopped.
    if (client && fldIsYes(*client, "Inactive") && isPositiveAmt(amount()))
        errors.add("Amount", fmt("Only Credits allowed for an inactive %s.", label.c_str()));
    return errors.count() == 0;
}

bool CostRecObj::preAddRecord(ErrListObj& errors) {
    // Each of the three guards ends the add before this method has changed a field itself.
    if (!CT_CHECK(file_, "pCostFile")) return false;
    if (!prepareAddForClient(errors)) return false;
    if (!TranRecObj::preAddRecord(errors)) return false;
    // Keeps the amount as it stood when the entry was added, rounded to cents, so that later
    // changes to AMOUNT can be told from it.
    putNumber("ORIGINAL_AMT", roundToCents(amount()));
    // The tcode's values overwrite whatever the entry held. A tcode that is zero or not found
    // leaves both fields alone and does not stop the add, since validateRec is what reports a bad
    // tcode.
    if (tcode() > 0) {
        if (CtRecObj* code = file_->findTcode(tcode())) {
            put("EXPENSE_ADVANCE", std::string(1, first(txt(*code, "EXP_ADV_FEE_TYPE"))));
            putWhole("COST_TYPE", int(num(*code, "COST_TYPE")));
        }
    }
    return true;
}

// ---------------------------------------------------------------- file

CostFileObj::CostFileObj(CtFileObj* clientFile, uint32_t openFlags)
    : MirroredTranFileObj(clientFile, "KQCOST", "Cost File") {
    HV_TRACE("CostFileObj::CostFileObj");
    CostFileDefObj& def = costFileDef();
    def_ = &def;
    openFile(COST_FILE, openFlags | CT_OPEN_VARLEN);
    // After a tolerated failure to open there are no record objects, so costRec() returns null.
    // The caller must test isOpen() before using the entry.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<CostRecObj>(this, &def);
    origRec_ = std::make_unique<CostRecObj>(this, &def);
    rec_ = record_.get();
}

CostFileObj::~CostFileObj() {
    // rec_ merely points at the object that record_ owns, so it is cleared before that object
    // goes. The record objects hold a pointer to this file and are released while it still exists.
    rec_ = nullptr;
    record_.reset();
    origRec_.reset();
    costRateFile_.reset();
}

bool CostFileObj::verificationWanted() const { return globalsWB().gvCostVerification != 0; }

void CostFileObj::writeVerification(char mode, TranRecObj& rec) {
    // The verification file is opened for this one record and closed again when the local object
    // goes out of scope.
    CostVerFileObj ver(clientFile_, 0);
    ver.addRecord(mode, rec, clientFile_);
}

void CostFileObj::beforeRewrite() {
    if (globalsWB().gvQBIntegration != 0) qbBreakLink();
}

void CostFileObj::beforeDelete() {
    // The payables links are found by the entry's sequence number, which is read while the entry
    // is still the current record.
    if (gv->gvAPInstalled && (record_->src() == 'A' || record_->src() == 'a'))
        deletePayablesCostLinks('C', int32_t(getCurrSeqNo()));
}

bool CostFileObj::isValidRecord() {
    // The record layer judges whichever record object a read filled.
    return rec_ && entryVisibility(*rec_) == 1;
}

CostRateFileObj* CostFileObj::costRateFile() {
    // Created on first use and kept until the destructor, so work that needs no client rates does
    // not open the file. The object can exist without an open file, which is why setCostRateAmt
    // tests isOpen().
    if (!costRateFile_) costRateFile_ = std::make_unique<CostRateFileObj>(nullptr, 0);
    return costRateFile_.get();
}

void CostFileObj::setCostRateAmt() {
    HV_TRACE("CostFileObj::setCostRateAmt");
    CostRecObj& c = *record_;
    // A rate already present is respected and ends the work, so a second call changes nothing once
    // a rate was found. Amount and units are then not completed either.
    if (!isZeroAmt(c.rate())) return;
    if (c.tcodeType() != 0 && c.tcodeType() != 5) return;
    const int code = c.rateCode();
    auto rateFromAmount = [&] {
        if (!isZeroAmt(c.units())) c.putNumber("RATE", roundToCents(tranQuotient(c.amount(), c.units())));
    };
    bool settled = false;
    // With both figures known the rate simply follows: 10.00 for 4 units gives 2.50. For 3 units
    // it gives 3.33, and the amount stays 10.00 rather than becoming 9.99. Rate code 8 does not
    // take this way.
    if ((code == 0 || code == 7) && !isZeroAmt(c.amount()) && !isZeroAmt(c.units())) {
        c.putNumber("RATE", roundToCents(tranQuotient(c.amount(), c.units())));
        return;
    }
    if (code == 0) {
        CtRecObj* client = clientFile_ && clientFile_->hasCurrent() ? clientFile_->rec() : nullptr;
        CostRateFileObj* rates = costRateFile();
        bool found = false;
        if (rates && rates->isOpen()) {
            // Task-based clients have their rates looked up by activity and others by tcode. With
            // no current client the tcode is used.
            if (client && fldIsYes(*client, "Task_Based_Billing"))
                found = rates->searchRate(c.clientId(), trimmed(c.text("ACTIVITY")));
            else
                found = rates->searchRate(c.clientId(), c.tcode());
        }
        // A client rate wins over the tcode even when it comes out as zero. The tcode is consulted
        // only if no client rate was found.
        if (found) {
            c.putNumber("RATE", effectiveRate(*rates->rec(), c));
            settled = true;
        } else if (CtRecObj* tc = findTcode(c.tcode())) {
            c.putNumber("RATE", effectiveRate(*tc, c));
            // A tcode without a rate may carry a flat amount instead. If that is 15.00 and the
            // entry has 3 units, the amount becomes 15.00 and the rate is worked back to 5.00.
            if (isZeroAmt(c.rate()) && isZeroAmt(c.amount()) && !isZeroAmt(num(*tc, "AMOUNT"))) {
                c.setAmount(num(*tc, "AMOUNT"));
                rateFromAmount();
            }
            settled = true;
        }
    }
    // Code 7 takes the tcode's rate and skips the client's rates. Code 8 takes the tcode's flat
    // amount, and only if the entry has none.
    if (!settled) {
        if (code == 7) {
            if (CtRecObj* tc = findTcode(c.tcode())) c.putNumber("RATE", effectiveRate(*tc, c));
        } else if (code == 8 && isZeroAmt(c.amount())) {
            if (CtRecObj* tc = findTcode(c.tcode())) {
                c.setAmount(num(*tc, "AMOUNT"));
                rateFromAmount();
            }
        }
    }
    // An amount that is still missing now follows from the other two: 4 units at 0.25 give 1.00.
    if (isZeroAmt(c.amount())) c.setAmount(roundToCents(c.units() * c.rate()));
    // The reverse case: 10.00 at a rate of 0.25 gives 40 units. It must follow the step above,
    // which may just have supplied the amount.
    if (isZeroAmt(c.units()) && !isZeroAmt(c.rate()) && !isZeroAmt(c.amount())) {
        const double units = roundToCents(tranQuotient(c.amount(), c.rate()));
        const double size = std::fabs(units);
        // A result that is too large or too small to be meaningful becomes 0: 2000.00 at 0.01
        // would be 200000 units, beyond 99999.99. TRAN_ZERO gives a little slack at both limits.
        c.putNumber("UNITS", size > 99999.99 + TRAN_ZERO || size < 0.01 - TRAN_ZERO ? 0 : units);
    }
}

int CostFileObj::setInvalidFields(CtRecObj* m) {
    HV_TRACE("CostFileObj::setInvalidFields");
    // No source record means nothing to repair, which counts as success. A 0 is returned when the
    // client file or the client cannot be had.
    if (!m) return 1;
    CostRecObj& c = *record_;
    openPrimaryFileForSync();
    if (!clientFile_) return 0;
    // The client is searched for only if the current one does not match, ignoring case and
    // surrounding blanks.
    if (!clientFile_->hasCurrent() || ::strcasecmp(trimmed(txt(*clientFile_->rec(), "Client_ID")).c_str(),
                                                   trimmed(c.clientId()).c_str()) != 0) {
        if (!searchClient(c.clientId())) return 0;
    }
    CtRecObj& client = *clientFile_->rec();
    CtRecObj* tc = findTcode(c.tcode());
    // An unknown tcode is replaced by the first one of kind 'E', in the source record too. The
    // second lookup may fail as well, so the code below keeps testing tc.
    if (!tc) {
        c.setTcode(get1stTcode('E'));
        putText(*m, "Tcode", fmt("%d", c.tcode()));
        tc = findTcode(c.tcode());
    }
    if (tc) {
        c.setTcodeType(int16_t(num(*tc, "TCODE_TYPE")));
        c.put("EXPENSE_ADVANCE", std::string(1, first(txt(*tc, "EXP_ADV_FEE_TYPE"))));
        c.putWhole("COST_TYPE", int(num(*tc, "COST_TYPE")));
    }
    // Taken before the steps below complete or clear the amount, so it holds the figure that
    // arrived.
    c.putNumber("ORIGINAL_AMT", c.amount());
    if (num(*m, "Timekeeper") < 0) {
        c.putWhole("TIMEKEEPER", int(num(client, "Prim_Tkpr")));
        putText(*m, "Timekeeper", fmt("%d", int(num(client, "Prim_Tkpr"))));
    }
    // The source layout may have no Date field, so its presence is tested before the field is
    // touched.
    if (m->getFileDef()->searchFldName("Date") && m->fldRef("Date").isEmpty()) {
        c.put("DATE", DateFld(0).cvtToStr());
        putText(*m, "Date", c.text("DATE"));
    }
    // All three figures go back to the source, because setCostRateAmt may have changed any of
    // them.
    if (isZeroAmt(c.rate())) {
        setCostRateAmt();
        putText(*m, "Amount", fmt("%.2f", c.amount()));
        putText(*m, "Rate", fmt("%.3f", c.rate()));
        putText(*m, "Units", fmt("%.2f", c.units()));
    }
    if (c.billCode() != 1 && c.billCode() != 2) {
        if (tc && fldIsYes(*tc, "TAXABLE"))
            c.putWhole("SALES_TAX", int(num(client, c.expenseAdvance() == 'E' ? "Exp_Sales_Tax_Code"
                                                                              : "Adv_Sales_Tax_Code")));
        if (fldIsYes(client, "Nonbillable")) {
            const int codeBill = tc ? int(num(*tc, "BILL_CODE")) : 0;
            // A non-billable client needs code 1 or 2. The tcode's own code is used if it is one
            // of these, otherwise 2: a tcode with 1 gives 1, a tcode with 0 gives 2.
            c.putWhole("BILL_CODE", codeBill == 1 || codeBill == 2 ? codeBill : 2);
            putText(*m, "Bill_Code", fmt("%d", c.billCode()));
        }
    } else {
        c.putWhole("SALES_TAX", 0);
    }
    // This must follow the bill code repair, which may just have made the entry non-billable.
    // validateRec refuses non-billable credits.
    if ((c.billCode() == 1 || c.billCode() == 2) && isNegativeAmt(c.amount())) {
        c.setAmount(0);
        putText(*m, "Amount", "0.00");
    }
    if (c.tcodeType() == 4) {
        c.setAmount(0);
        putText(*m, "Amount", "0.00");
    }
    return 1;
}

// ---------------------------------------------------------------- mirror

int CostFileObj::newRecord(CtRecObj& src) {
    // The base fills the entry first, since the repair works on record_. If either step fails the
    // result is 0.
    if (!MirroredTranFileObj::newRecord(src)) return 0;
    return setInvalidFields(&src) ? 1 : 0;
}

bool CostFileObj::syncFilter() { return record_->tcodeType() != 4; }

std::string CostFileObj::mainKeyDesc() {
    return fmt("Client ID: %s  Cost Reference %d", record_->clientId().c_str(), record_->refNum());
}

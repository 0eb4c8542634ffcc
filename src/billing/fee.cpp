/*
 * Defines the fee transaction record with its indexes, checks fees, prices them and fills gaps in
 * fees that come from a mirror record. Pricing and repair both work on record_, taking the client
 * from clientFile_ and looking up tcodes and timekeepers by code. setInvalidFields settles the
 * tcode, timekeeper and date before it calls setFeeRateAmt, because the price depends on all
 * three. validateFld judges one value at a time, while validateRec judges how the fields fit
 * together and gathers its findings in an error list.
 */
#include "billing/fee.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "billing/rates.h"
#include "billing/verif.h"
#include "billing/wbfilemgr.h"
#include "billing/wblinks.h"
#include "billing/wbglobals.h"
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

constexpr uint32_t M = FLD_MIRROR;

const FldRow kFeeFields[] = {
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
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .attribs = M, .decimals = 2},
    {.name = "HOURS", .desc = "Hours", .type = DOUBLEVAL, .attribs = M, .decimals = 2},
    {.name = "CATEGORY", .desc = "Category", .type = CATNO, .attribs = M},
    {.name = "WORKED_HOURS", .desc = "Worked Hours", .type = DOUBLEVAL, .attribs = M, .decimals = 2},
    {.name = "MIRROR_SEQ_NO", .desc = "Mirror Seq No", .type = LONGVAL},
    {.name = "QBEditSeq", .desc = "QB Edit Sequence", .type = ALPHATEXT, .length = 40, .attribs = M},
    {.name = "QBTxnID", .desc = "QB Txn ID", .type = ALPHATEXT, .length = 40, .attribs = M},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000, .attribs = M},
};

// The indexes without IDX_DUPLICATES need keys that differ: the first by REF_NUM within a client,
// the others by ending in Entry Order. Code that selects an index by number depends on the order
// of these rows.
const IdxRow kFeeIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"REF_NUM"}}},
    {.name = nullptr, .segs = {{"TIMEKEEPER"}, {"DATE"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"Mirror_Seq_No"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"QBTxnId", 40}}},
    {.name = nullptr, .segs = {{"DATE"}, {"TIMEKEEPER"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"TCODE"}, {"CLIENT_ID"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"ACTIVITY"}, {"CLIENT_ID"}}},
};

const char* const kApi1[] = {"MIRROR_SEQ_NO", "QBEditSeq", "QBTxnID"};
const char* const kApi2[] = {"REF_NUM", "TCODE_TYPE", "SOURCE", "USER_ID", "CREATE_DATE", "CREATE_TIME"};

// Whether a rate source's new rate applies on the fee's date.
bool newRateApplies(CtRecObj& src, const char* dateField, const char* newRateField, CtRecObj& fee) {
    BaseFld& from = src.fldRef(dateField);
    if (from.isEmpty()) return false;
    // A new rate within TRAN_ZERO of zero counts as not entered, so a date alone does not switch
    // the rate.
    if (num(src, newRateField) < TRAN_ZERO && num(src, newRateField) > -TRAN_ZERO) return false;
    // The start day itself counts: with a start of 10 March, a fee dated 10 March gets the new
    // rate and one dated 9 March keeps the old.
    return static_cast<DateFld&>(from).getDayNumber() <=
           static_cast<DateFld&>(fee.fldRef("DATE")).getDayNumber();
}

// The billing file manager opens this file for the practice-management side.
[[maybe_unused]] const bool kOpenerInstalled = W9FileManager::setOpener(
    "KQFEE", [](uint32_t flags) -> CtFileObj* { return new FeeFileObj(nullptr, flags); });

}  // namespace

// ---------------------------------------------------------------- definition

void FeeFileDefObj::addFieldsIndexes() {
    HV_TRACE("FeeFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kFeeFields);
    addIndexTable(*this, kFeeIndexes);
}

void FeeFileDefObj::setApiInfo() {
    // Each name in both lists has to be a field of the definition, because the looked-up pointer
    // is used directly.
    for (const char* name : kApi1) getFldPhy(getFldPhyNo(name))->apiInfoSw = 1;
    for (const char* name : kApi2) getFldPhy(getFldPhyNo(name))->apiInfo2Sw = 1;
}

FeeFileDefObj& feeFileDef() { return wbDef<FeeFileDefObj, WBG::Fee>(); }

// ---------------------------------------------------------------- record

FeeRecObj::FeeRecObj(TranFileObj* file, FileDefObj* def) : TranRecObj(def ? *def : feeFileDef(), file, 1) {}

// The base class runs first so that the fee's own defaults stand over whatever it stores. The
// letters set for hold and source are among those validateFld accepts.
void FeeRecObj::initializeRecord() {
    TranRecObj::initializeRecord();
    put("CLIENT_ID", "");
    putWhole("TIMEKEEPER", get1stTimekeeper(false));
    put("DATE", DateFld(0).cvtToStr());
    setAmount(0);
    setHold('P');
    setSrc('B');
    setRate(0);
    putNumber("HOURS", 0);
}

bool FeeRecObj::validateFld(const char* name, const char* value, std::string& message, int& code,
                            BaseFld* fld) {
    // The base class's checks come first, and its refusal ends the test with its own message and
    // code. After that at most one branch applies, and fail stays 0 for a field with no rule here.
    if (!TranRecObj::validateFld(name, value, message, code, fld)) return false;
    const std::string t = value ? value : "";
    const long n = leadingWhole(t);
    const double d = std::atof(t.c_str());
    int fail = 0;
    if (is(name, "SOURCE")) {
        // The empty test must come first: strchr also finds the terminating zero of its list, so
        // an empty text would otherwise pass as a valid letter.
        if (t.empty() || !std::strchr("BCDPQRbcdpqr", t[0])) fail = 4;
    } else if (is(name, "TIMEKEEPER") || is(name, "CATEGORY")) {
        if (n == 0) fail = 3;
    } else if (is(name, "BILL_CODE")) {
        if (n < 0 || n > 4) fail = 5;
    } else if (is(name, "RATE_CODE")) {
        // Judged by the value held in the record.
        if (rateCode() < 0 || rateCode() > 9) fail = 5;
    } else if (is(name, "SALES_TAX")) {
        if (n < 0 || n > 9) fail = 5;
    } else if (is(name, "PHASE_TASK") || is(name, "ACTIVITY")) {
        // A blank code is allowed. A code that is filled in fails when the record has no file_,
        // since there is nothing to look it up in.
        if (!trimmed(t).empty() && !(file_ && file_->findCode(TASKCODE_FILE, trimmed(t)))) fail = 6;
    } else if (is(name, "HOLD")) {
        // Case matters here, unlike for SOURCE: 'S' and 's' are both accepted, but 'p' and 'h' are
        // refused.
        if (t.empty() || !std::strchr("PHSsU", t[0])) fail = 4;
    } else if (is(name, "RATE")) {
        if (d < 0 || d > 9999.99) fail = 5;
    } else if (is(name, "HOURS") || is(name, "WORKED_HOURS")) {
        // Hours may be negative, down to -999.99, so that credits can be entered; the rate above
        // may not.
        if (d < -999.99 || d > 9999.99) fail = 5;
    }
    if (!fail) return true;
    code = fail;
    message = fldValMsg(fail, fld ? 14 : -1);
    return false;
}

// Gathers errors instead of stopping at the first, so the user sees them together. The base
// class's answer is not used, because the result comes from the error count; entries already in
// the list at the call therefore also make the answer false.
bool FeeRecObj::validateRec(ErrListObj& errors) {
    TranRecObj::validateRec(errors);
    CtRecObj* client = currentClient();
    const int16_t type = tcodeType();
    const std::string label = clientLabel();
    const std::string phase = trimmed(text("PHASE_TASK"));
    const std::string activity = trimmed(text("ACTIVITY"));
    const TaskCheck check = checkTaskCodes(errors, client,
                                           {.activityLetter = 'A',
                                            .activityWord = "Activity",
                                            .categoryNo = whole("CATEGORY"),
                                            .noCategoryField = "Category",
                                            .noCategoryMessage = "Required field cannot be blank."});
    const bool taskBased = check.taskBased;
    // For a task-based fee this is the code the activity leads to, and the record's own tcode must
    // equal it. The tests below run from existence to agreement to type, and stop at the first
    // that fails, so the type rules at the end see only a code that was found and matches.
    const int16_t codeToCheck = check.tcode;
    if (codeToCheck == 0) {
        if (taskBased)
            errors.add("Activity", "Activity ID has not been assigned a Tcode.");
        else
            errors.add("Tcode", "Required field cannot be blank.");
    } else if (CtRecObj* code = file_ ? file_->findTcode(codeToCheck) : nullptr; !code) {
        // A record without a file_ also ends up here, since no lookup is possible.
        if (taskBased)
            errors.add("Activity", "The Activity ID Tcode is not defined.");
        else
            errors.add("Tcode", "Not found in lookup file.");
    } else if (taskBased && codeToCheck != tcode()) {
        errors.add("Tcode", "Tcode and Activity Tcode do not match");
    } else if (int16_t(num(*code, "TCODE_TYPE")) != type) {
        // The record keeps its own copy of the tcode's type. A copy that differs from the tcode
        // file is refused here, because the rules below rely on it.
        errors.add("Tcode", "Tcode and Fee Types do not match.");
    } else if (taskBased && type != 0 && type != 5) {
        errors.add("Activity", "The Activity ID Tcode is not a valid Activity ID Tcode.");
    } else if (type == 1 || type == 2 || type == 3 || type == 9) {
        errors.add("Tcode", "Payment Tcode types are not allowed.");
    } else {
        // Stays null for ordinary fees, which skips the zero tests on rate and hours. A progress
        // fee (type 6) may still carry an amount; a description entry (type 4) may not.
        const char* kind = nullptr;
        if (type == 6) {
            kind = "Progress Fee";
            if (billCode() == 1 || billCode() == 2)
                errors.add("Bill_Code", "Non-billable progress fee not allowed.");
        } else if (type == 4) {
            kind = "Description";
            if (salesTax() != 0)
                errors.add("Sales_Tax", "Sales tax not allowed for Description Tcode Types.");
            if (!isZeroAmt(amount()))
                errors.add("Amount", "Amount must be $0.00 for Description Tcode Types.");
        }
        if (kind) {
            if (!isZeroAmt(rate())) errors.add("Rate", fmt("Rate must be 0.000 for %s Tcode Types.", kind));
            if (!isZeroAmt(hours())) errors.add("Hours", fmt("Hours must be 0.00 for %s Tcode Types.", kind));
            if (!isZeroAmt(workedHours()))
                errors.add("Worked_Hours", fmt("Worked Hours must be 0.00 for %s Tcode Types.", kind));
        }
    }
    // Stands outside the tcode tests, so leftover phase or activity codes are reported even when
    // the tcode itself was refused.
    if (!taskBased && (!phase.empty() || !activity.empty())) {
        if (type == 4 || type == 6)
            errors.add("Phase_Task",
                       "Phase/Task and Activity must be empty for Description-only and Progress Fees.");
        else
            errors.add("Phase_Task", "Phase/Task and Activity must be empty.");
    }
    const bool credit = isNegativeAmt(amount());
    // Bill codes 1 and 2 mean non-billable and 3 means non-printable. The tests below form one
    // chain and report one error at most: a credit of -50.00 with code 2 and a sales tax gets the
    // credit message alone.
    const bool nonBillCode = billCode() == 1 || billCode() == 2;
    if (credit && billCode() == 3) {
        errors.add("Bill_Code", "Non-printable credits not allowed.");
    } else if (credit && nonBillCode) {
        errors.add("Bill_Code", "Non-billable credits not allowed.");
    } else if (salesTax() != 0 && nonBillCode) {
        errors.add("Sales_Tax", "Sales tax not allowed on a non-billable fee.");
    } else if (client && fldIsYes(*client, "Nonbillable") && !nonBillCode) {
        // A non-billable client needs code 1 or 2; code 0, 3 or 4 is refused.
        errors.add("Bill_Code", fmt("Billable fee not allowed for a non-billable %s.", label.c_str()));
    }
    const bool inactive = client && fldIsYes(*client, "Inactive");
    // For an inactive client, 2.00 hours with a zero amount gives this error alone, while an
    // amount of 100.00 gives both this one and the Amount error below.
    if (inactive && (isPositiveAmt(hours()) || isPositiveAmt(amount())))
        errors.add("Hours", fmt("Only Credits allowed for an inactive %s.", label.c_str()));
    // Zero agrees with either sign: 0 hours with 50.00 passes, while 2.00 hours with -100.00
    // fails.
    if ((isPositiveAmt(hours()) && credit) || (isNegativeAmt(hours()) && isPositiveAmt(amount())))
        errors.add("Hours", "Hours and Amount must have the same sign");
    if (inactive && isPositiveAmt(amount()))
        errors.add("Amount", fmt("Only Credits allowed for an inactive %s.", label.c_str()));
    return errors.count() == 0;
}

// The client is prepared before the base class's own add step, and a failure in either stops the
// add.
bool FeeRecObj::preAddRecord(ErrListObj& errors) {
    if (!CT_CHECK(file_, "pFeeFile")) return false;
    if (!prepareAddForClient(errors)) return false;
    return TranRecObj::preAddRecord(errors);
}

// ---------------------------------------------------------------- file

FeeFileObj::FeeFileObj(CtFileObj* clientFile, uint32_t openFlags)
    : MirroredTranFileObj(clientFile, "KQFEE", "Fee File") {
    HV_TRACE("FeeFileObj::FeeFileObj");
    FeeFileDefObj& def = feeFileDef();
    def_ = &def;
    openFile(FEE_FILE, openFlags | CT_OPEN_VARLEN);
    // After a failed tolerant open the record objects stay null. Methods that use record_
    // directly, such as setFeeRateAmt, need a file that opened.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<FeeRecObj>(this, &def);
    origRec_ = std::make_unique<FeeRecObj>(this, &def);
    rec_ = record_.get();
}

FeeFileObj::~FeeFileObj() {
    // rec_ only borrows the object record_ owns, so it is cleared before that object is freed.
    rec_ = nullptr;
    record_.reset();
    origRec_.reset();
    clntRateFile_.reset();
}

bool FeeFileObj::verificationWanted() const { return globalsWB().gvFeeVerification != 0; }

void FeeFileObj::writeVerification(char mode, TranRecObj& rec) {
    // The verification file is open just for this one entry and closes when the method returns.
    FeeVerFileObj ver(clientFile_, 0);
    ver.addRecord(mode, rec, clientFile_);
}

bool FeeFileObj::isValidRecord() {
    // The record layer judges whichever record object a read filled.
    return rec_ && entryVisibility(*rec_) == 1;
}

ClntRateFileObj* FeeFileObj::clntRateFile() {
    // Created on first need and kept until the fee file is destroyed, so pricing many fees opens
    // it once. The caller still has to test isOpen.
    if (!clntRateFile_) clntRateFile_ = std::make_unique<ClntRateFileObj>(nullptr, 0);
    return clntRateFile_.get();
}

// The code becomes part of the field names: 3 reads RATE3 or NEW_RATE3, with the one FEE_DATE
// deciding between them for all codes. When the timekeeper is not found it answers false and
// leaves the rate untouched.
bool FeeFileObj::emplRate(int code, double* rate) {
    FeeRecObj& fee = *record_;
    CtRecObj* empl = findCode(EMPL_FILE, std::to_string(fee.timekeeper()));
    if (!empl) return false;
    const std::string rateName = fmt("RATE%d", code);
    const std::string newName = fmt("NEW_RATE%d", code);
    *rate = newRateApplies(*empl, "FEE_DATE", newName.c_str(), fee) ? num(*empl, newName.c_str())
                                                                    : num(*empl, rateName.c_str());
    return true;
}

// Prices the current fee from the most specific source that has a rate. A rate code on the fee
// goes straight to the table at the end. Without one, the order is the tcode's own rate or amount,
// the client's rate for this timekeeper, the client's hourly rate for the timekeeper's level, the
// level's code, the client's billing code, and finally code 1.
void FeeFileObj::setFeeRateAmt() {
    HV_TRACE("FeeFileObj::setFeeRateAmt");
    FeeRecObj& fee = *record_;
    CtRecObj* client = clientFile_ && clientFile_->hasCurrent() ? clientFile_->rec() : nullptr;
    int code = fee.rateCode();
    bool found = false;
    if (code == 0) {
        if (CtRecObj* tc = findTcode(fee.tcode())) {
            const std::string kind = txt(*tc, "EXP_ADV_FEE_TYPE");
            // Only a type 0 tcode marked E or A can bring its own price. Its rate wins over its
            // amount: RATE 150 gives code 7 whatever the amount, and RATE 0 with AMOUNT 75 gives
            // code 8. The choice is stored in the fee, unlike the codes chosen further down.
            if (int(num(*tc, "TCODE_TYPE")) == 0 && (kind == "E" || kind == "A")) {
                if (!isZeroAmt(num(*tc, "RATE")))
                    code = 7;
                else if (!isZeroAmt(num(*tc, "AMOUNT")))
                    code = 8;
                fee.putWhole("RATE_CODE", code);
            }
        }
    }
    if (code == 0 && client) {
        ClntRateFileObj* rates = clntRateFile();
        if (rates && rates->isOpen() && rates->searchRate(fee.clientId(), fee.timekeeper())) {
            CtRecObj& r = *rates->rec();
            fee.setRate(newRateApplies(r, "FEE_DATE", "NEW_RATE", fee) ? num(r, "NEW_RATE") : num(r, "RATE"));
            found = true;
        }
        // Stays 0 when the timekeeper is not found, which rules out both the level rate and the
        // level code.
        int level = 0;
        if (!found)
            if (CtRecObj* empl = findCode(EMPL_FILE, std::to_string(fee.timekeeper())))
                level = int(num(*empl, "LEVEL"));
        // A level outside 1 to 9 names no level rate or code.
        const bool levelOk = level >= 1 && level <= 9;
        const std::string levelType = txt(*client, "LEVEL_TYPE_CODE");
        if (!found && levelOk && levelType == "R") {
            const double levelRate = num(*client, fmt("LEVEL_HOURLY_RATE%d", level).c_str());
            if (!isZeroAmt(levelRate)) {
                fee.setRate(levelRate);
                found = true;
            }
        }
        if (!found) {
            // A non-zero level code replaces the client's general one: with BILLING_RATE_CODE 2, a
            // level 4 timekeeper and LEVEL_CODE4 of 5, the fee is priced by code 5.
            code = int(num(*client, "BILLING_RATE_CODE"));
            if (levelOk && levelType == "C") {
                const int levelCode = int(num(*client, fmt("LEVEL_CODE%d", level).c_str()));
                if (levelCode != 0) code = levelCode;
            }
        }
    }
    if (!found) {
        if (code == 0) code = 1;
        double rate = 0;
        if (code >= 1 && code <= 6) {
            // When no timekeeper is found, the fee keeps the rate it had.
            if (emplRate(code, &rate)) fee.setRate(rate);
        } else if (code == 7) {
            if (CtRecObj* tc = findTcode(fee.tcode()))
                fee.setRate(newRateApplies(*tc, "COST_DATE", "NEW_RATE", fee) ? num(*tc, "NEW_RATE")
                                                                              : num(*tc, "RATE"));
        } else if (code == 8) {
            // An amount already on the fee is kept, and the tcode's flat amount fills only a zero
            // one.
            if (CtRecObj* tc = findTcode(fee.tcode()); tc && isZeroAmt(fee.amount()))
                fee.setAmount(roundToCents(num(*tc, "AMOUNT")));
            // The rate is worked back from the amount: 75.00 over 2.50 hours gives 30.00. With
            // zero hours there is nothing to divide by, so the rate stays.
            if (!isZeroAmt(fee.hours())) fee.setRate(roundToCents(tranQuotient(fee.amount(), fee.hours())));
        } else if (code == 9 && client) {
            fee.setRate(num(*client, "HOURLY_RATE"));
        }
    }
    // An amount that was entered or set above is not overwritten. Otherwise 1.50 hours at 200.00
    // gives 300.00, for types 0 and 5 only.
    if (isZeroAmt(fee.amount()) && (fee.tcodeType() == 0 || fee.tcodeType() == 5))
        fee.setAmount(roundToCents(fee.hours() * fee.rate()));
}

// Fills missing or unusable values in the current fee and writes corrections back to the mirror
// record m as text, so the two agree. Answers 0 when the client file or the client cannot be had,
// and 1 otherwise, including for a null m, where nothing is done.
int FeeFileObj::setInvalidFields(CtRecObj* m) {
    HV_TRACE("FeeFileObj::setInvalidFields");
    if (!m) return 1;
    FeeRecObj& fee = *record_;
    openPrimaryFileForSync();
    if (!clientFile_) return 0;
    // The search is skipped when the client file already stands on this client, compared without
    // regard to case or surrounding blanks. Everything below reads the client from that current
    // record.
    if (!clientFile_->hasCurrent() || ::strcasecmp(trimmed(txt(*clientFile_->rec(), "Client_ID")).c_str(),
                                                   trimmed(fee.clientId()).c_str()) != 0) {
        if (!searchClient(fee.clientId())) return 0;
    }
    CtRecObj& client = *clientFile_->rec();
    CtRecObj* tc = findTcode(fee.tcode());
    if (!tc) {
        // An unknown tcode is replaced by the first one for fees. If that is 0, tc stays null,
        // which is why the later steps test it.
        fee.setTcode(get1stTcode('F'));
        putText(*m, "Tcode", fmt("%d", fee.tcode()));
        if (fee.tcode() != 0) {
            tc = findTcode(fee.tcode());
            CT_CHECK(tc, "tcFile->searchTcode(rec()->tcode()) == PASS");
        }
    }
    // The type has to be in place before pricing, since setFeeRateAmt and the type rules at the
    // end read it from the fee.
    if (tc) fee.setTcodeType(int16_t(num(*tc, "TCODE_TYPE")));
    // The mirror record's value decides, not the fee's: anything below 1 is taken from the client,
    // and both records get the same number. The timekeeper follows the same rule.
    if (num(*m, "Category") < 1) {
        fee.putWhole("CATEGORY", int(num(client, "CATEGORY")));
        putText(*m, "Category", fmt("%d", int(num(client, "CATEGORY"))));
    }
    if (num(*m, "Timekeeper") < 1) {
        fee.putWhole("TIMEKEEPER", int(num(client, "Prim_Tkpr")));
        putText(*m, "Timekeeper", fmt("%d", int(num(client, "Prim_Tkpr"))));
    }
    // The layout is asked first, because the mirror record may have no Date field.
    if (m->getFileDef()->searchFldName("Date") && m->fldRef("Date").isEmpty()) {
        fee.put("DATE", DateFld(0).cvtToStr());
        putText(*m, "Date", static_cast<DateFld&>(fee.fldRef("DATE")).getDateStr4());
    }
    // A rate that is already set is kept, along with its amount. This step must follow the
    // timekeeper and date repairs, which decide the rate found.
    if (isZeroAmt(fee.rate())) {
        setFeeRateAmt();
        putText(*m, "Amount", fmt("%.2f", fee.amount()));
        putText(*m, "Rate", fmt("%.2f", fee.rate()));
    }
    if (fee.billCode() != 1 && fee.billCode() != 2) {
        if (tc && fldIsYes(*tc, "TAXABLE")) fee.putWhole("SALES_TAX", int(num(client, "Fee_Sales_Tax_Code")));
        if (fldIsYes(client, "Nonbillable")) {
            const int codeBill = tc ? int(num(*tc, "BILL_CODE")) : 0;
            // The tcode's own bill code is used if it is non-billable, otherwise 2: a tcode with
            // code 1 gives 1, one with code 0 gives 2.
            fee.putWhole("BILL_CODE", codeBill == 1 || codeBill == 2 ? codeBill : 2);
            putText(*m, "Bill_Code", fmt("%hd", fee.billCode()));
        }
    } else {
        fee.putWhole("SALES_TAX", 0);
    }
    // Tests the bill code again because the step above may just have made the fee non-billable.
    // validateRec refuses credits on such fees, so the amount becomes zero.
    if ((fee.billCode() == 1 || fee.billCode() == 2) && isNegativeAmt(fee.amount())) {
        fee.setAmount(0);
        putText(*m, "Amount", "0.00");
    }
    // Comes last so that it overrides any rate the pricing step stored. A progress fee keeps its
    // amount and a description entry loses it, matching what validateRec demands.
    if (fee.tcodeType() == 4 || fee.tcodeType() == 6) {
        for (const char* f : {"HOURS", "WORKED_HOURS", "RATE"}) fee.putNumber(f, 0);
        for (const char* f : {"Hours", "Worked_Hours", "Rate"}) putText(*m, f, "0.00");
        if (fee.tcodeType() == 4) {
            fee.setAmount(0);
            putText(*m, "Amount", "0.00");
        }
    }
    return 1;
}

// ---------------------------------------------------------------- mirror

bool FeeFileObj::syncFilter() { return record_->tcodeType() != 4 && record_->tcodeType() != 6; }

std::string FeeFileObj::mainKeyDesc() {
    return fmt("Client ID: %s  Fee Reference %d", record_->clientId().c_str(), record_->refNum());
}

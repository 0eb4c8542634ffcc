/*
 * Defines the transaction code file and checks its records. Single values are tested in
 * validateFld, combinations of fields in validateRec, and a last rule on new records in
 * preAddRecord. The file object sets up its mirror, opens the main file and then creates the
 * record; its search and mirror methods take their key from that record or from the caller. Field
 * getters and setters convert through text and keep the field's number in a static cache, so the
 * name lookup need not be repeated.
 */
#include "billing/tcode.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "billing/wbcodefile.h"
#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/numflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

constexpr const char* kTcodeFile = "w9tcode";
// Shared by four checks in validateRec, where the types meant are 0 and 5.
constexpr const char* kOnlyNormalMisc = "Only allowed on Normal and Miscellaneous types";

// TAXABLE, COST_TYPE, COST_DATE and NEW_RATE are the four rows without FLD_MIRROR. Decide on that
// flag deliberately when adding a field.
const FldRow kTcodeFields[] = {
    {.name = "TCODE", .desc = "Tcode Number", .type = TCODE, .attribs = FLD_MIRROR},
    {.name = "ALPHA_CODE", .desc = "Alpha Code", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "TCODE_TYPE", .desc = "Tcode Type", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .attribs = FLD_MIRROR, .decimals = 3},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .attribs = FLD_MIRROR},
    {.name = "TAXABLE", .desc = "Taxable", .type = BOOLVAL},
    {.name = "EXP_ADV_FEE_TYPE", .desc = "Exp Adv Fee Type", .type = CHARVAL, .attribs = FLD_MIRROR},
    {.name = "BILL_CODE", .desc = "Bill Code", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "COST_TYPE", .desc = "Cost Type", .type = SHORTVAL},
    {.name = "QB_INTEGRATION", .desc = "Integrate with QuickBooks", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "QB_DB_ACCT",
     .desc = "QuickBooks Debit Acct",
     .type = ALPHATEXT,
     .length = 32,
     .attribs = FLD_MIRROR},
    {.name = "QB_CR_ACCT",
     .desc = "QuickBooks Credit Acct",
     .type = ALPHATEXT,
     .length = 32,
     .attribs = FLD_MIRROR},
    {.name = "COST_DATE", .desc = "Effective Cost Date", .type = DATEVAL},
    {.name = "NEW_RATE", .desc = "New Rate", .type = DOUBLEVAL, .decimals = 3},
    {.name = "HOURS", .desc = "Hours", .type = DOUBLEVAL, .attribs = FLD_MIRROR, .decimals = 2},
    {.name = "DESC", .desc = "Description", .type = MEMOTEXT, .length = 1024, .attribs = FLD_MIRROR},
};

// The second index ends in TCODE, so codes with the same or an empty ALPHA_CODE are ordered by
// number.
const IdxRow kTcodeIndexes[] = {
    {.name = nullptr, .segs = {{"TCODE"}}},
    {.name = nullptr, .segs = {{"ALPHA_CODE"}, {"TCODE"}}},
};

// Turns a null conversion result into an empty string, since building a std::string from null is
// undefined.
std::string textOf(BaseFld& fld) {
    const char* t = fld.cvtToStr();
    return t ? t : "";
}

// Tolerates floating-point residue around zero. The smallest rate step, 0.001, counts as nonzero,
// while 0.000001 does not.
bool nonZero(double value) { return std::fabs(value) >= 0.00001; }

}  // namespace

void TcodeFileDefObj::addFieldsIndexes() {
    HV_TRACE("TcodeFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTcodeFields);
    addIndexTable(*this, kTcodeIndexes);
}

// Looks the fields up by name, so the field table must already have been added, and a renamed
// field must be renamed here too.
void TcodeFileDefObj::setApiInfo() {
    getFldPhy(getFldPhyNo("HOURS"))->apiInfoSw = 1;
    for (const char* name : {"QB_INTEGRATION", "QB_DB_ACCT", "QB_CR_ACCT"})
        getFldPhy(getFldPhyNo(name))->apiInfo2Sw = 1;
}

TcodeFileDefObj& tcodeFileDef() { return wbDef<TcodeFileDefObj, WBG::Tcode>(); }

// ---------------------------------------------------------------- record

void TcodeRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fldRef("RATE").cvtFromStr("0");
    fldRef("AMOUNT").cvtFromStr("0");
    setTaxable(0);
    setExpAdvFeeType('E');
    // 'E' is a letter that validateRec accepts for type 0, where a blank would be refused.
    setQBDbAcct("");
    setQBCrAcct("");
}

// Checks one value on its own, after the base class has accepted it. Names are compared without
// regard to case, and a field without a branch here passes. Rules that depend on a second field
// belong in validateRec.
bool TcodeRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                              BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    const char* n = fieldName(name, fld);
    const char* value = text ? text : "";
    // Both limits are themselves allowed: for TCODE, 1 and 999 pass.
    auto outside = [](double v, double low, double high) { return v < low || v > high; };
    if (::strcasecmp(n, "TCODE") == 0) {
        const long number = intValue(value);
        // Zero is told apart from other bad numbers: 0 is reported as required, while -5 or 1000
        // is out of range.
        if (number == 0) return refuse(FV_REQUIRED, fld, message, code);
        if (outside(double(number), 1, 999)) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "ALPHA_CODE") == 0) {
        // The digit 0 is refused anywhere in the code, so "A10" fails here and "A1" passes. "12"
        // gets past this test and is refused by the next one as all numeric. Empty text passes
        // both; validateRec decides whether a code is needed.
        if (std::strchr(value, '0')) return refuse(FV_INVALID_FORMAT, fld, message, code);
        if (*value && std::strspn(value, "0123456789") == std::strlen(value))
            return refuse(FV_INVALID_FORMAT, fld, message, code, "ALPHA_CODE cannot be all numeric.");
    } else if (::strcasecmp(n, "TCODE_TYPE") == 0) {
        const long type = intValue(value);
        // Leaves 0 to 6 and 9 as accepted types.
        if (type < 0 || type > 9 || type == 7 || type == 8)
            return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "RATE") == 0 || ::strcasecmp(n, "NEW_RATE") == 0) {
        if (outside(decValue(value), 0, 9999.999)) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "AMOUNT") == 0) {
        // The limits are not symmetric, but both are 11 characters long when written out.
        if (outside(decValue(value), -9999999.99, 99999999.99))
            return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "EXP_ADV_FEE_TYPE") == 0) {
        // The test for empty text has to come first, because strchr also finds the terminating
        // null and would accept it. Only the first character is examined. The blank is allowed
        // here because type 1 requires it in validateRec.
        if (!value[0] || !std::strchr(" EAF", value[0])) return refuse(FV_INVALID_FORMAT, fld, message, code);
    } else if (::strcasecmp(n, "BILL_CODE") == 0) {
        if (outside(double(intValue(value)), 0, 4)) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "COST_TYPE") == 0) {
        if (outside(double(intValue(value)), 0, 9)) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    }
    return true;
}

// Checks the fields against each other and gathers the errors instead of stopping at the first, so
// one call can report several fields. The values are read from the record, which must be filled
// beforehand.
bool TcodeRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    const int type = tcodeType();
    const char eaf = expAdvFeeType();
    const int billCode = int(wbcode::intValue(fldRef("BILL_CODE").cvtToStr()));
    const bool normalOrMisc = type == 0 || type == 5;
    const GlobalVarsWB& wb = globalsWB();
    const auto* taxable = dynamic_cast<BoolFld*>(fldPtr("TAXABLE"));
    // If TAXABLE is not a BoolFld, the cast gives null and the tax rules are skipped.
    if (taxable && taxable->isTrue()) {
        // These tests are independent. Type 2 with letter F, bill code 1 and fee tax switched off
        // adds three errors to TAXABLE.
        if (type != 0 && type != 5 && type != 6) errors.add("TAXABLE", "Tcode Type is not taxable");
        if ((eaf == 'E' && !wb.gvExpTaxSw) || (eaf == 'A' && !wb.gvAdvTaxSw) ||
            (eaf == 'F' && !wb.gvFeeTaxSw))
            errors.add("TAXABLE", "Exp/Adv/Fee Type is not taxable");
        if (billCode == 1 || billCode == 2)
            errors.add("TAXABLE", "Non-Billable transactions are not taxable");
    }
    if ((billCode == 1 || billCode == 2) && type == 6)
        errors.add("BILL_CODE", "Progress Fee cannot be Non-Billable");
    const bool newRate = nonZero(fldRef("NEW_RATE").cvtToDouble());
    const bool costDate = !fldRef("COST_DATE").isEmpty();
    // For types other than 0 and 5, the rate, new rate, cost date and amount must be empty or
    // zero, and each one filled in gets its own error.
    if (!normalOrMisc) {
        if (nonZero(fldRef("RATE").cvtToDouble())) errors.add("RATE", kOnlyNormalMisc);
        if (newRate) errors.add("NEW_RATE", kOnlyNormalMisc);
        if (costDate) errors.add("COST_DATE", kOnlyNormalMisc);
        if (nonZero(fldRef("AMOUNT").cvtToDouble())) errors.add("AMOUNT", kOnlyNormalMisc);
    } else if (newRate && !costDate) {
        // The rule runs one way: a new rate needs a date, but a date without a new rate is
        // accepted.
        errors.add("COST_DATE",
                   "If a value is specified for a New Rate, then an Effective Date must also be specified.");
    }
    // Together with the Progress Fee test above, this leaves type 6 with bill codes 0, 3 and 4,
    // while types 0, 4 and 5 may use the full range.
    if (billCode != 0 && type != 0 && type != 4 && type != 5 && type != 6)
        errors.add("BILL_CODE", "Must be 0 for this Tcode Type");
    // The type fixes which letters are allowed. For example, type 3 with 'F' is refused, while
    // type 4 with 'F' passes.
    switch (type) {
        case 0:
        case 4:
        case 5:
            if (eaf != 'E' && eaf != 'A' && eaf != 'F')
                errors.add("EXP_ADV_FEE_TYPE", "Must be E, A, or F for this Tcode Type");
            break;
        case 1:
        case 7:
            if (eaf != ' ') errors.add("EXP_ADV_FEE_TYPE", "Must be a space for this Tcode Type");
            break;
        case 2:
        case 6:
            if (eaf != 'F') errors.add("EXP_ADV_FEE_TYPE", "Must be F for this Tcode Type");
            break;
        case 3:
        case 9:
            if (eaf != 'E' && eaf != 'A')
                errors.add("EXP_ADV_FEE_TYPE", "Must be E, or A for this Tcode Type");
            break;
        default:
            break;
    }
    // A cost type needs both a type of 0 or 5 and the letter E or A. Type 5 with 'F' and cost type
    // 2 is refused.
    if (costType() != 0 && !(normalOrMisc && (eaf == 'E' || eaf == 'A')))
        errors.add("COST_TYPE", "Must be 0 for this Tcode Type");
    if (getAlphaCode().empty() && wbcode::quickBooksRules())
        errors.add("ALPHA_CODE", "QuickBooks requires Alpha Code.");
    // Errors already in the list before the call count too, so pass an empty list to judge this
    // record alone.
    return errors.count() == 0;
}

// The field and record checks still accept type 9, so this step is what keeps new records of that
// type out.
bool TcodeRecObj::preAddRecord(ErrListObj& errors) {
    const int type = tcodeType();
    if (type == 9 || type == 7) {
        errors.add("TCODE_TYPE", "The Finance Charge Credit type is no longer allowed");
        return false;
    }
    return true;
}

// The static cache is shared by the record objects of this class, and each accessor has its own
// because a cache serves one field name.
int16_t TcodeRecObj::getTcode() {
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("TCODE", cache))->cvtToStr()));
}

int16_t TcodeRecObj::tcodeType() {
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("TCODE_TYPE", cache))->cvtToStr()));
}

char TcodeRecObj::expAdvFeeType() {
    static FldNoCache cache;
    const std::string t = textOf(*fldPtr(cachedFldPhyNo("EXP_ADV_FEE_TYPE", cache)));
    // Empty text gives '\0', which is not the blank that validateRec asks for with type 1.
    return t.empty() ? '\0' : t[0];
}

std::string TcodeRecObj::getAlphaCode() {
    static FldNoCache cache;
    return textOf(*fldPtr(cachedFldPhyNo("ALPHA_CODE", cache)));
}

int16_t TcodeRecObj::costType() {
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("COST_TYPE", cache))->cvtToStr()));
}

void TcodeRecObj::setRate(BaseFld& value) {
    static FldNoCache cache;
    char text[64];
    // Ten significant digits are more than the largest allowed rate, 9999.999, needs.
    std::snprintf(text, sizeof text, "%.10g", value.cvtToDouble());
    fldPtr(cachedFldPhyNo("RATE", cache))->cvtFromStr(text);
}

void TcodeRecObj::setAmount(BaseFld& value) {
    static FldNoCache cache;
    char text[64];
    // The largest allowed amount, 99999999.99, takes exactly ten significant digits. Fewer in the
    // format would round it.
    std::snprintf(text, sizeof text, "%.10g", value.cvtToDouble());
    fldPtr(cachedFldPhyNo("AMOUNT", cache))->cvtFromStr(text);
}

void TcodeRecObj::setTaxable(int on) {
    static FldNoCache cache;
    // Does nothing if the field is not a BoolFld.
    if (auto* taxable = dynamic_cast<BoolFld*>(fldPtr(cachedFldPhyNo("TAXABLE", cache))))
        taxable->setBool(on != 0);
}

void TcodeRecObj::setExpAdvFeeType(char type) {
    static FldNoCache cache;
    const char text[2] = {type, '\0'};
    fldPtr(cachedFldPhyNo("EXP_ADV_FEE_TYPE", cache))->cvtFromStr(text);
}

void TcodeRecObj::setQBDbAcct(const char* text) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("QB_DB_ACCT", cache))->cvtFromStr(text);
}

void TcodeRecObj::setQBCrAcct(const char* text) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("QB_CR_ACCT", cache))->cvtFromStr(text);
}

// ---------------------------------------------------------------- file

TcodeFileObj::TcodeFileObj(uint32_t flags) {
    HV_TRACE("TcodeFileObj::TcodeFileObj");
    // The mirror is set up before the main file is opened. Its name, "KQTCODE", is repeated in
    // openMirrorFile and must match there.
    wbcode::setUpMirror(*this, "KQTCODE", "Transaction Code File", true);
    def_ = &tcodeFileDef();
    openFile(kTcodeFile, flags | CT_OPEN_VARLEN);
    // After a failed tolerant open there is no record. searchTcode allows for that, but the mirror
    // search and the key texts use record_ directly and need an open file.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<TcodeRecObj>(*def_);
    rec_ = record_.get();
}

TcodeFileObj::~TcodeFileObj() {
    // The mirror file is released before the record it is searched with.
    mirFile[0].reset();
    rec_ = nullptr;
    record_.reset();
}

// Returns 0 without searching when there is no record. Otherwise the result is that of
// searchNumber, of which searchMain takes only 1 as found.
int TcodeFileObj::searchTcode(int16_t number) {
    HV_TRACE("TcodeFileObj::searchTcode");
    return rec_ ? wbcode::searchNumber(this, number) : 0;
}

bool TcodeFileObj::searchMain(const char* text) { return searchTcode(int16_t(wbcode::intValue(text))) == 1; }

void TcodeFileObj::openMirrorFile(int index) { wbcode::openMirror(*this, index, "KQTCODE", 0x80000); }

// Looks in the mirror for the number of the main file's current record, so that record must be
// loaded and the mirror at this index open. The second argument is ignored.
int TcodeFileObj::searchMirrorFile(int index, int) {
    return wbcode::searchNumber(mirFile[index].get(), record_->getTcode());
}

std::string TcodeFileObj::mainKeyDesc() {
    return "Transaction Code Number: " + std::to_string(record_->getTcode());
}

// Plain decimal text without padding: code 7 gives "7".
std::string TcodeFileObj::mirSrchKey() { return std::to_string(record_->getTcode()); }

/*
 * Lays out the timekeeper record, checks its values and keeps the timekeeper file together with
 * its practice-management mirror. The field table comes from emplFields, whose order matters: the
 * numbered setters reach a field by adding an offset to the number of the first one in its run.
 * validateFld judges a single value, validateRec the rules that span fields. EmplFileObj owns the
 * record object, which stays null after a failed tolerant open; mirror lookups and key texts take
 * the timekeeper number from it.
 */
#include "billing/tkpr.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "billing/wbcodefile.h"
#include "billing/wbregistry.h"
#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

constexpr const char* kEmplFile = "w9empl";
constexpr const char* kDeletedName = "*** Deleted Timekeeper ***";

// Builds the rows in the order the fields take in the record. RATE1 must stay last in the fixed
// list so that RATE2 to RATE6 follow it directly, as setRate expects.
std::vector<FldRow> emplFields() {
    std::vector<FldRow> rows = {
        {.name = "EMPL", .desc = "Timekeeper Num", .type = TKPR, .attribs = FLD_MIRROR},
        {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
        {.name = "INITIALS", .desc = "Initials", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
        {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .attribs = FLD_MIRROR},
        {.name = "RATE1", .desc = "Rate 1", .type = DOUBLEVAL, .attribs = FLD_MIRROR, .decimals = 2},
    };
    // Names and labels of the numbered runs live as long as the program.
    static std::vector<std::string> names;
    // Filled on the first call only. The rows point into these strings, so appending again later
    // could move them and leave rows handed out earlier with dangling pointers.
    if (names.empty()) {
        auto run = [](const char* name, const char* label, int from, int to) {
            for (int i = from; i <= to; ++i) {
                names.push_back(name + std::to_string(i));
                names.push_back(label + std::to_string(i));
            }
        };
        // The runs are queued in the order the loops below consume them: 5 + 6 + 12 + 12 = 35
        // pairs of name and label, matched by 5 + 6 + 24 calls of next. Changing one side without
        // the other gives fields wrong names or reads past the end.
        run("RATE", "Rate ", 2, 6);
        run("NEW_RATE", "New Rate ", 1, 6);
        run("MONTHLY_COST", "Monthly Cost", 1, 12);
        run("CALCULATED_RA", "Calculated RA", 1, 12);
    }
    size_t at = 0;
    auto next = [&](int32_t type, int32_t decimals) {
        const char* name = names[at].c_str();
        const char* label = names[at + 1].c_str();
        at += 2;
        rows.push_back({.name = name, .desc = label, .type = type, .decimals = decimals});
    };
    for (int i = 2; i <= 6; ++i) next(DOUBLEVAL, 2);
    rows.push_back({.name = "FEE_DATE", .desc = "Effective Fee Date", .type = DATEVAL});
    for (int i = 1; i <= 6; ++i) next(DOUBLEVAL, 2);
    rows.push_back({.name = "LEVEL", .desc = "Level", .type = SHORTVAL});
    // Covers two runs in one loop: the first 12 calls take the MONTHLY_COST names, the last 12 the
    // CALCULATED_RA names.
    for (int i = 1; i <= 24; ++i) next(MONEYVAL, 0);
    return rows;
}

// The initials and name indexes end with EMPL, so timekeepers who share a name or initials still
// get different keys as long as their numbers differ.
const IdxRow kEmplIndexes[] = {
    {.name = nullptr, .segs = {{"EMPL"}}},
    {.name = nullptr, .segs = {{"INITIALS"}, {"EMPL"}}},
    {.name = nullptr, .segs = {{"NAME", 36}, {"EMPL"}}},
};

void setNumber(BaseFld& fld, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    fld.cvtFromStr(text);
}

// A field without text gives an empty string, since a std::string must not be built from a null
// pointer.
std::string textOf(BaseFld& fld) {
    const char* t = fld.cvtToStr();
    return t ? t : "";
}

bool startsNoCase(const char* name, const char* prefix) {
    return ::strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void EmplFileDefObj::addFieldsIndexes() {
    HV_TRACE("EmplFileDefObj::addFieldsIndexes");
    const std::string& prompt = globalsWB().gvTimekeeperPrompt;
    fileDesc = prompt.empty() ? "Timekeeper" : prompt;
    const std::vector<FldRow> rows = emplFields();
    addFieldTable(*this, rows);
    addIndexTable(*this, kEmplIndexes);
}

// Marks twelve consecutive fields starting at CALCULATED_RA1, so that run must stay unbroken in
// the field table.
void EmplFileDefObj::setApiInfo() {
    const int32_t first = getFldPhyNo("CALCULATED_RA1");
    for (int i = 0; i < 12; ++i) getFldPhy(first + i)->apiInfoSw = 1;
}

EmplFileDefObj& emplFileDef() { return wbDef<EmplFileDefObj, WBG::Empl>(); }

// ---------------------------------------------------------------- record

void EmplRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    for (int i = 1; i <= 6; ++i) fldRef("RATE" + std::to_string(i)).cvtFromStr("0");
    // The level starts at 1 because validateFld accepts only 1 to 9; a zero would be refused.
    fldRef("LEVEL").cvtFromStr("1");
    for (int i = 1; i <= 12; ++i) {
        fldRef("MONTHLY_COST" + std::to_string(i)).cvtFromStr("0");
        fldRef("CALCULATED_RA" + std::to_string(i)).cvtFromStr("0");
    }
}

// The base class checks come first, and the first refusal ends the check. Names are compared
// without regard to case, and a field with no branch here passes once the base class accepts it.
bool EmplRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                             BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    const char* n = fieldName(name, fld);
    const char* value = text ? text : "";
    if (::strcasecmp(n, "EMPL") == 0) {
        const long number = intValue(value);
        // Zero is tested before the range so that it is reported as missing: 0 gives FV_REQUIRED,
        // 1000 gives FV_OUT_OF_RANGE.
        if (number == 0) return refuse(FV_REQUIRED, fld, message, code);
        if (number < 1 || number > 999) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "INITIALS") == 0) {
        if (std::strchr(value, '0')) return refuse(FV_INVALID_FORMAT, fld, message, code);
        // The test for a non-empty value is needed because an empty string also has a digit span
        // equal to its length. "12" is refused here, "A1" passes, and "A0" has already failed on
        // its zero.
        if (*value && std::strspn(value, "0123456789") == std::strlen(value))
            return refuse(FV_INVALID_FORMAT, fld, message, code, "Initials cannot be all numeric.");
    } else if (startsNoCase(n, "Rate") || startsNoCase(n, "New_Rate")) {
        const double rate = decValue(value);
        if (rate < 0 || rate > 9999.99) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "LEVEL") == 0) {
        const long level = intValue(value);
        if (level < 1 || level > 9) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (startsNoCase(n, "MONTHLY_COST")) {
        const double cost = decValue(value);
        if (cost < 0 || cost > 999999999) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    }
    return true;
}

// The base result is not used because its findings are in the list. The answer depends on the
// whole list, so an error already there on entry also makes it false.
bool EmplRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    // Without an effective date each new rate must be zero, within a small tolerance for
    // floating-point noise. Every offending rate adds its own entry.
    if (feeDate().isEmpty()) {
        for (int i = 1; i <= 6; ++i)
            if (std::fabs(fldRef("NEW_RATE" + std::to_string(i)).cvtToDouble()) >= 0.00001)
                errors.add(
                    "FEE_DATE",
                    "If a value is specified for a New Rate, then an Effective Date must also be specified.");
    }
    if (wbcode::quickBooksRules()) {
        const std::string name = getName();
        if (name.empty()) errors.add("NAME", "QuickBooks requires Name.");
        if (name.find(':') != std::string::npos)
            errors.add("NAME", "Invalid QuickBooks Name. Colon not allowed.");
        if (getInitials().empty()) errors.add("INITIALS", "QuickBooks requires Initials.");
    }
    return errors.count() == 0;
}

// The static cache is shared by all record objects, so each accessor needs one of its own for its
// own field.
int16_t EmplRecObj::getEmpl() {
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("EMPL", cache))->cvtToStr()));
}

int16_t EmplRecObj::getLevel() {
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("LEVEL", cache))->cvtToStr()));
}

std::string EmplRecObj::getName() {
    static FldNoCache cache;
    return textOf(*fldPtr(cachedFldPhyNo("NAME", cache)));
}

std::string EmplRecObj::getInitials() {
    static FldNoCache cache;
    return textOf(*fldPtr(cachedFldPhyNo("INITIALS", cache)));
}

// The cast relies on emplFields declaring FEE_DATE as DATEVAL; change both together.
DateFld& EmplRecObj::feeDate() {
    static FldNoCache cache;
    return *static_cast<DateFld*>(fldPtr(cachedFldPhyNo("FEE_DATE", cache)));
}

void EmplRecObj::setName(const char* text) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("NAME", cache))->cvtFromStr(text);
}

void EmplRecObj::setInitials(const char* text) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("INITIALS", cache))->cvtFromStr(text);
}

// n counts from zero, so n = 2 writes RATE3. An n outside the range fails the check and stores
// nothing.
void EmplRecObj::setRate(int n, BaseFld& value) {
    static FldNoCache cache;
    if (!CT_CHECK(n >= 0 && n < 6, "n >= 0 && n < 6")) return;
    setNumber(*fldPtr(cachedFldPhyNo("RATE1", cache) + n), value.cvtToDouble());
}

void EmplRecObj::setLevel(int16_t level) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("LEVEL", cache))->cvtFromStr(std::to_string(level).c_str());
}

void EmplRecObj::setMonthlyCost(int n, BaseFld& value) {
    static FldNoCache cache;
    if (!CT_CHECK(n >= 0 && n < 12, "n >= 0 && n < 12")) return;
    setNumber(*fldPtr(cachedFldPhyNo("MONTHLY_COST1", cache) + n), value.cvtToDouble());
}

void EmplRecObj::setCalculatedRA(int n, BaseFld& value) {
    static FldNoCache cache;
    if (!CT_CHECK(n >= 0 && n < 12, "n >= 0 && n < 12")) return;
    setNumber(*fldPtr(cachedFldPhyNo("CALCULATED_RA1", cache) + n), value.cvtToDouble());
}

// ---------------------------------------------------------------- file

EmplFileObj::EmplFileObj(uint32_t flags) {
    HV_TRACE("EmplFileObj::EmplFileObj");
    // Timekeepers are carried to practice management whenever it is installed.
    wbcode::setUpMirror(*this, "KQEMPL", "Timekeeper File", false);
    // The definition is set before the file is opened, and the record object is built on it only
    // afterwards. A failed tolerant open returns in between, leaving rec_ null, which searchEmpl
    // tests.
    def_ = &emplFileDef();
    openFile(kEmplFile, flags);
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<EmplRecObj>(*def_);
    rec_ = record_.get();
}

// rec_ only borrows the object record_ owns, so it is cleared before that object is freed and the
// base destructor never sees a dangling pointer.
EmplFileObj::~EmplFileObj() {
    mirFile[0].reset();
    rec_ = nullptr;
    record_.reset();
}

int EmplFileObj::searchEmpl(int16_t number) {
    HV_TRACE("EmplFileObj::searchEmpl");
    if (!rec_) return 0;
    if (wbcode::searchNumber(this, number)) return 1;
    // The placeholders go into the record object only; nothing is written to the file here.
    record_->setName(kDeletedName);
    record_->setInitials("***");
    return 0;
}

bool EmplFileObj::searchMain(const char* text) { return searchEmpl(int16_t(wbcode::intValue(text))) == 1; }

void EmplFileObj::openMirrorFile(int index) { wbcode::openMirror(*this, index, "KQEMPL", 0x80000); }

// Uses the record object without a null test, so the timekeeper file must have opened successfully
// first.
int EmplFileObj::searchMirrorFile(int index, int) {
    return wbcode::searchNumber(mirFile[index].get(), record_->getEmpl());
}

std::string EmplFileObj::mainKeyDesc() { return "Timekeeper Number: " + std::to_string(record_->getEmpl()); }

std::string EmplFileObj::mirSrchKey() { return std::to_string(record_->getEmpl()); }

/*
 * Defines the layout of the category file, checks category records and keeps the file tied to its
 * mirror. Single values are checked by validateFld, while validateRec looks at the whole record
 * and consults the description and task-code files about the code set. The file object owns the
 * one record object that searches, mirror lookups and key texts work from, so these use whichever
 * category that record currently holds. After a tolerant open that failed there is no record
 * object; searchCat allows for that, but the mirror search and key texts need a record.
 */
#include "billing/category.h"

#include <strings.h>

#include <cctype>
#include <cstdio>

#include "billing/codefiles.h"
#include "billing/miscdesc.h"
#include "billing/wbcodefile.h"
#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "runtime/trace.h"

namespace {

const FldRow kCatFields[] = {
    {.name = "CATEGORY_NUMBER", .desc = "Category Number", .type = CATNO, .attribs = FLD_MIRROR},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 31, .attribs = FLD_MIRROR},
    {.name = "CODE_SET", .desc = "Code Set", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
};

// In the second index the number follows the description, which puts categories sharing a
// description in number order.
const IdxRow kCatIndexes[] = {
    {.name = nullptr, .segs = {{"CATEGORY_NUMBER"}}},
    {.name = nullptr, .segs = {{"DESCRIPTION"}, {"CATEGORY_NUMBER"}}},
};

std::string textOf(BaseFld& fld) {
    const char* t = fld.cvtToStr();
    return t ? t : "";
}

}  // namespace

void CatFileDefObj::addFieldsIndexes() {
    HV_TRACE("CatFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCatFields);
    addIndexTable(*this, kCatIndexes);
}

CatFileDefObj& catFileDef() { return wbDef<CatFileDefObj, WBG::Category>(); }

// ---------------------------------------------------------------- record

CatRecObj::CatRecObj(FileDefObj& def) : CtRecObj(def) {}
CatRecObj::~CatRecObj() = default;

bool CatRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                            BaseFld* fld) {
    // The base class rules come first, and their refusal ends the check with its own message and
    // code.
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    const char* n = fieldName(name, fld);
    const std::string value = text ? text : "";
    if (::strcasecmp(n, "CATEGORY_NUMBER") == 0) {
        const long number = intValue(value.c_str());
        // Zero is reported as a missing value rather than a range error; 1 to 999 pass, while 1000
        // or -5 is out of range.
        if (number == 0) return refuse(FV_REQUIRED, fld, message, code);
        if (number < 1 || number > 999) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "CODE_SET") == 0) {
        if (value.size() > 2) return refuse(FV_TOO_LONG, fld, message, code);
        // The whole value is compared, so only the single letters "A" and "E" are refused here and
        // "AE" passes. An empty code set passes all these checks.
        if (value == "A" || value == "E") return refuse(FV_INVALID_FORMAT, fld, message, code);
        for (const char c : value)
            if (c < 'A' || c > 'Z') return refuse(FV_INVALID_FORMAT, fld, message, code);
    }
    return true;
}

bool CatRecObj::validateRec(ErrListObj& errors) {
    HV_TRACE("CatRecObj::validateRec");
    // The base result is not used, since its findings are already in the list and the final count
    // covers them.
    CtRecObj::validateRec(errors);
    std::string set = codeSet();
    // Only this local copy is upper-cased; the record keeps its text. The cast is needed because
    // toupper is undefined for negative char values.
    for (char& c : set) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (set.size() >= 3) {
        errors.add("CODE_SET", "Invalid Code Set");
    } else if (!set.empty()) {
        // Opened at the first record that has a code set to check, then kept for later calls.
        if (!codeSetFile_) codeSetFile_ = std::make_unique<MiscDescFileObj>(0x1000);
        // A code that names no set has no description either.
        if (!codeSetFile_->readCodeRecord(set) || codeSetFile_->rec()->text().empty())
            errors.add("CODE_SET", "Unknown Code Set");
        if (!taskCodeFile_) taskCodeFile_ = std::make_unique<TaskCodeFileObj>(0);
        // A hit alone is not enough, so the id of the record found is compared with the set below.
        bool found = taskCodeFile_->rec() && taskCodeFile_->searchRecord(set.data(), int(set.size()), 1);
        if (found) {
            const std::string id = taskCodeFile_->taskCodeRec()->getPhaseActivityId();
            // The id must be the set followed by exactly three characters: for set "AB", a
            // five-character id starting with "AB" matches, but a six-character one leaves three
            // characters and does not. The size test comes first because the unsigned subtraction
            // would wrap on a shorter id.
            found = id.size() > 3 && id.substr(0, id.size() - 3) == set;
        }
        if (!found) {
            char text[80];
            std::snprintf(text, sizeof text, "No task codes have been defined for set %s.", set.c_str());
            errors.add("CODE_SET", text);
        }
    }
    if (wbcode::quickBooksRules()) {
        const std::string desc = getDescription();
        if (desc.empty()) errors.add("DESCRIPTION", "QuickBooks requires Description.");
        if (desc.find(':') != std::string::npos)
            errors.add("DESCRIPTION", "Invalid QuickBooks Description. Colon not allowed.");
    }
    // Findings that were in the list before the call count as well, so callers should pass an
    // empty list to judge this record alone.
    return errors.count() == 0;
}

int16_t CatRecObj::getCategoryNumber() {
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("CATEGORY_NUMBER", cache))->cvtToStr()));
}

std::string CatRecObj::getDescription() {
    static FldNoCache cache;
    return textOf(*fldPtr(cachedFldPhyNo("DESCRIPTION", cache)));
}

std::string CatRecObj::codeSet() {
    static FldNoCache cache;
    return textOf(*fldPtr(cachedFldPhyNo("CODE_SET", cache)));
}

// ---------------------------------------------------------------- file

CatFileObj::CatFileObj(uint32_t flags) {
    HV_TRACE("CatFileObj::CatFileObj");
    wbcode::setUpMirror(*this, "KQCAT", "Category File", true);
    def_ = &catFileDef();
    openFile("w9cat", flags);
    // Leaves rec_ null, which is what searchCat tests before searching.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<CatRecObj>(*def_);
    // rec_ is the base class's plain pointer to the object that record_ owns.
    rec_ = record_.get();
}

CatFileObj::~CatFileObj() {
    mirFile[0].reset();
    // The base pointer is cleared before the record is destroyed, so the base destructor, which
    // runs afterwards, finds no dangling pointer.
    rec_ = nullptr;
    record_.reset();
}

int CatFileObj::searchCat(int16_t number) {
    HV_TRACE("CatFileObj::searchCat");
    return rec_ ? wbcode::searchNumber(this, number) : 0;
}

// Only a result of exactly 1 counts as found.
bool CatFileObj::searchMain(const char* text) { return searchCat(int16_t(wbcode::intValue(text))) == 1; }

void CatFileObj::openMirrorFile(int index) { wbcode::openMirror(*this, index, "KQCAT", 0x80000); }

int CatFileObj::searchMirrorFile(int index, int) {
    return wbcode::searchNumber(mirFile[index].get(), record_->getCategoryNumber());
}

std::string CatFileObj::mainKeyDesc() {
    return "Category Number: " + std::to_string(record_->getCategoryNumber());
}

std::string CatFileObj::mirSrchKey() { return std::to_string(record_->getCategoryNumber()); }

/*
 * Defines three keyed code tables, for task codes, locations and text macros, with their fields,
 * their indexes and the checks on their records. Each file object hands its Shape and definition
 * to the shared WBCodeFileObj, which sets up the mirror and opens the file; the derived
 * constructor then attaches the matching record. Searches, mirror look-ups and key labels all run
 * through the base, using the code field the Shape names. For task codes the letters before the
 * digits decide the type, and the record checks hold type, code and tcode to each other.
 */
#include "billing/codefiles.h"

#include <strings.h>

#include <cstring>

#include "billing/tcode.h"
#include "billing/wbcodefile.h"
#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// TYPE is the one field here without FLD_MIRROR. It follows from the letters of PHASE_ACTIVITY_ID,
// and preAddRecord fills it in from them.
const FldRow kTaskCodeFields[] = {
    {.name = "TYPE", .desc = "Type", .type = CHARVAL},
    {.name = "PHASE_ACTIVITY_ID",
     .desc = "Phase Activity ID",
     .type = ALPHATEXT,
     .length = 7,
     .attribs = FLD_MIRROR},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 71, .attribs = FLD_MIRROR},
    {.name = "TCODE_TRANSLATION", .desc = "Tcode", .type = SHORTVAL, .attribs = FLD_MIRROR},
};
// The first index is by code alone, the second groups the codes by type and orders them by code
// within each.
const IdxRow kTaskCodeIndexes[] = {
    {.name = nullptr, .segs = {{"PHASE_ACTIVITY_ID"}}},
    {.name = nullptr, .segs = {{"TYPE"}, {"PHASE_ACTIVITY_ID"}}},
};

const FldRow kLocationFields[] = {
    {.name = "LOCATION_ID", .desc = "Location ID", .type = ALPHATEXT, .length = 9, .attribs = FLD_MIRROR},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 41, .attribs = FLD_MIRROR},
};
const IdxRow kLocationIndexes[] = {{.name = nullptr, .segs = {{"LOCATION_ID"}}}};

// FULL_TEXT is a memo field, and TextMacroFileObj adds CT_OPEN_VARLEN to the flags when it opens
// this file.
const FldRow kMacroFields[] = {
    {.name = "MACRO_TEXT", .desc = "Macro Text", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "FULL_TEXT", .desc = "Full Text", .type = MEMOTEXT, .length = 1024, .attribs = FLD_MIRROR},
};
const IdxRow kMacroIndexes[] = {{.name = nullptr, .segs = {{"MACRO_TEXT"}}}};

std::string textOf(BaseFld& fld) {
    const char* t = fld.cvtToStr();
    return t ? t : "";
}

// The letters before a task code's three digits.
std::string prefixOf(const std::string& id) {
    // "A101" gives "A" and "AB101" gives "AB", while text of three characters or fewer gives an
    // empty prefix. The last three characters are not checked to be digits; validateFld does that.
    return id.size() > 3 ? id.substr(0, id.size() - 3) : std::string();
}

// The whole prefix must match, so "A101" and "E101" are activity codes but "AB101" is not and
// takes type 'P'.
bool isActivityPrefix(const std::string& prefix) { return prefix == "A" || prefix == "E"; }

}  // namespace

void TaskCodeFileDefObj::addFieldsIndexes() {
    HV_TRACE("TaskCodeFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTaskCodeFields);
    addIndexTable(*this, kTaskCodeIndexes);
}

void TaskCodeFileDefObj::setApiInfo() { getFldPhy(getFldPhyNo("TYPE"))->apiInfo2Sw = 1; }

void LocationFileDefObj::addFieldsIndexes() {
    HV_TRACE("LocationFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLocationFields);
    addIndexTable(*this, kLocationIndexes);
}

void TextMacroFileDefObj::addFieldsIndexes() {
    HV_TRACE("TextMacroFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kMacroFields);
    addIndexTable(*this, kMacroIndexes);
}

TaskCodeFileDefObj& taskCodeFileDef() { return wbDef<TaskCodeFileDefObj, WBG::TaskCode>(); }
LocationFileDefObj& locationFileDef() { return wbDef<LocationFileDefObj, WBG::Location>(); }
TextMacroFileDefObj& textMacroFileDef() { return wbDef<TextMacroFileDefObj, WBG::TextMacro>(); }

// ---------------------------------------------------------------- records

TaskCodeRecObj::TaskCodeRecObj(FileDefObj& def) : CtRecObj(def) {}
TaskCodeRecObj::~TaskCodeRecObj() = default;

// Checks one field by itself, after the base class has accepted it. Null text is treated as empty,
// field names match in either case, and a field not named here passes. Rules that tie fields
// together are in validateRec.
bool TaskCodeRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                 BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    const char* n = fieldName(name, fld);
    const std::string value = text ? text : "";
    if (::strcasecmp(n, "TYPE") == 0) {
        if (value.empty() || (value[0] != 'A' && value[0] != 'P'))
            return refuse(FV_INVALID_FORMAT, fld, message, code);
    } else if (::strcasecmp(n, "PHASE_ACTIVITY_ID") == 0) {
        if (value.empty()) return refuse(FV_REQUIRED, fld, message, code);
        if (value.size() != 4 && value.size() != 5) return refuse(FV_INVALID_FORMAT, fld, message, code);
        // One or two capital letters and then three digits: "L110" and "AB101" pass, "a101" and
        // "L11" do not. Lower case is refused, not converted.
        const size_t letters = value.size() - 3;
        for (size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            const bool ok = i < letters ? (c >= 'A' && c <= 'Z') : (c >= '0' && c <= '9');
            if (!ok) return refuse(FV_INVALID_FORMAT, fld, message, code);
        }
    } else if (::strcasecmp(n, "TCODE_TRANSLATION") == 0) {
        // Empty text reads as 0, which validateRec takes to mean that the code has no tcode.
        const int16_t number = int16_t(std::atoi(value.c_str()));
        if (number < 0 || number > 999) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    }
    return true;
}

// Collects errors instead of stopping at the first, so several can be reported together. The base
// result is not looked at because the return value rests on the error count, which also covers
// errors already in the list when it was passed in.
bool TaskCodeRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    const std::string prefix = prefixOf(getPhaseActivityId());
    const char type = getType();
    if (type != (isActivityPrefix(prefix) ? 'A' : 'P'))
        errors.add("TYPE", "Type does not match PHASE_ACTIVITY_ID");
    const int16_t tcode = int16_t(wbcode::intValue(fldRef("TCODE_TRANSLATION").cvtToStr()));
    if (tcode != 0) {
        if (type == 'P') {
            errors.add("TCODE_TRANSLATION", "Tcode only allowed on Activity/Expense");
        } else {
            // The tcode file is opened at the first record that names a tcode and kept for later
            // checks, so records without one never cause it to be opened.
            if (!tcodeFile_) tcodeFile_ = std::make_unique<TcodeFileObj>(0);
            if (!tcodeFile_->searchTcode(tcode)) {
                errors.add("TCODE_TRANSLATION", fldValMsg(FV_NOT_FOUND, -1));
            } else {
                // A tcode must be of type 0 or 5. For an "E" code it must also not be of the fee
                // kind 'F', while an "A" code may use one.
                TcodeRecObj& found = *tcodeFile_->tcodeRec();
                const int16_t foundType = found.tcodeType();
                if (foundType != 0 && foundType != 5)
                    errors.add("TCODE_TRANSLATION", "Only normal and miscellaneous tcodes allowed.");
                else if (prefix == "E" && found.expAdvFeeType() == 'F')
                    errors.add("TCODE_TRANSLATION", "Fee tcode types not allowed.");
            }
        }
    }
    return errors.count() == 0;
}

// Sets TYPE from the code, overwriting what was entered: "A101" becomes 'A' and "L110" becomes
// 'P'. A code of any other length leaves TYPE untouched, and the add is never refused here.
bool TaskCodeRecObj::preAddRecord(ErrListObj&) {
    const std::string id = getPhaseActivityId();
    if (id.size() == 4 || id.size() == 5)
        fldRef("TYPE").cvtFromStr(isActivityPrefix(prefixOf(id)) ? "A" : "P");
    return true;
}

std::string TaskCodeRecObj::getPhaseActivityId() {
    static FldNoCache cache;
    return textOf(*fldPtr(cachedFldPhyNo("PHASE_ACTIVITY_ID", cache)));
}

// An empty TYPE comes back as a null character, which equals neither 'A' nor 'P', so validateRec
// reports it as a mismatch.
char TaskCodeRecObj::getType() {
    static FldNoCache cache;
    const std::string t = textOf(*fldPtr(cachedFldPhyNo("TYPE", cache)));
    return t.empty() ? '\0' : t[0];
}

bool LocationRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                 BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    if (::strcasecmp(fieldName(name, fld), "LOCATION_ID") != 0) return true;
    const std::string value = text ? text : "";
    if (value.empty()) return refuse(FV_REQUIRED, fld, message, code);
    // Refuses spaces, control characters below 33 and bytes above 127. The unsigned type matters:
    // as a signed char a high byte would be negative and fail the test for the wrong reason.
    for (const unsigned char c : value)
        if (c < 33 || c > 127) return refuse(FV_INVALID_FORMAT, fld, message, code);
    return true;
}

bool TextMacroRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                  BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    const char* n = fieldName(name, fld);
    const std::string value = text ? text : "";
    if (::strcasecmp(n, "MACRO_TEXT") == 0) {
        if (value.empty()) return refuse(FV_REQUIRED, fld, message, code);
        // The range test comes first so that isKeywordChar is only asked about characters up to
        // 127.
        for (const unsigned char c : value)
            if (c > 127 || !isKeywordChar(c)) return refuse(FV_INVALID_FORMAT, fld, message, code);
    } else if (::strcasecmp(n, "FULL_TEXT") == 0) {
        if (value.empty()) return refuse(FV_REQUIRED, fld, message, code);
    }
    return true;
}

// ---------------------------------------------------------------- files

namespace {

// A Shape holds what differs between the three files. Its code field must be a field of the
// definition passed along with it, because code() looks it up by name.
const WBCodeFileObj::Shape kTaskCodeShape{"w9tbcode", "PHASE_ACTIVITY_ID", "KQTBCODE", "Task Code File",
                                          0x80000,    "Task Code ID: "};
const WBCodeFileObj::Shape kLocationShape{"w9loc",         "LOCATION_ID", "KQLOC",
                                          "Location File", 0x80000,       "Location: "};
const WBCodeFileObj::Shape kMacroShape{"w9macro", "MACRO_TEXT", "KQMACRO", "Text Macro File",
                                       0,         "Macro ID: "};

}  // namespace

// Sets up the mirror and def_ before opening the file. No record is made here: each derived
// constructor makes its own type from def_, so rec_ is not usable until that has run.
WBCodeFileObj::WBCodeFileObj(const Shape& shape, FileDefObj& def, uint32_t flags) : shape_(shape) {
    wbcode::setUpMirror(*this, shape.mirrorId, shape.title, true);
    def_ = &def;
    openFile(shape.file, flags);
}

// Lets go of the mirror file while the record still exists, then clears rec_ before freeing the
// record it points to, so the base destructor does not find a dangling pointer.
WBCodeFileObj::~WBCodeFileObj() {
    mirFile[0].reset();
    rec_ = nullptr;
    record_.reset();
}

// Reads through rec_ without testing it, so it needs a file that has its record; searchCode does
// make that test and answers 0 without one.
std::string WBCodeFileObj::code() { return textOf(rec_->fldRef(shape_.codeField)); }

int WBCodeFileObj::searchCode(const std::string& code) {
    HV_TRACE("WBCodeFileObj::searchCode");
    return rec_ ? wbcode::searchText(this, code) : 0;
}

void WBCodeFileObj::openMirrorFile(int index) {
    wbcode::openMirror(*this, index, shape_.mirrorId, shape_.mirrorFlags);
}

// Searches by the code in the current record, so the record to be matched must be loaded before
// the call.
int WBCodeFileObj::searchMirrorFile(int index, int) {
    return wbcode::searchText(mirFile[index].get(), code());
}

// A location with the code "NYC" gives "Location: NYC".
std::string WBCodeFileObj::mainKeyDesc() { return shape_.keyLabel + code(); }

std::string WBCodeFileObj::mirSrchKey() { return code(); }

// When the caller passes CT_OPEN_TOLERANT_FLAG and the open fails, the object is left without a
// record, and callers should check isOpen() before using it. Without the flag the record is made
// whatever isOpen() says. The location and macro files follow the same rule.
TaskCodeFileObj::TaskCodeFileObj(uint32_t flags) : WBCodeFileObj(kTaskCodeShape, taskCodeFileDef(), flags) {
    HV_TRACE("TaskCodeFileObj::TaskCodeFileObj");
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<TaskCodeRecObj>(*def_);
    rec_ = record_.get();
}

LocationFileObj::LocationFileObj(uint32_t flags) : WBCodeFileObj(kLocationShape, locationFileDef(), flags) {
    HV_TRACE("LocationFileObj::LocationFileObj");
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<LocationRecObj>(*def_);
    rec_ = record_.get();
}

TextMacroFileObj::TextMacroFileObj(uint32_t flags)
    : WBCodeFileObj(kMacroShape, textMacroFileDef(), flags | CT_OPEN_VARLEN) {
    HV_TRACE("TextMacroFileObj::TextMacroFileObj");
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<TextMacroRecObj>(*def_);
    rec_ = record_.get();
}

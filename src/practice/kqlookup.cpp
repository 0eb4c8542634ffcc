/*
 * Keeps five small code files of practice management: calendar codes, timekeepers, categories,
 * transaction codes and task codes. The code has the same shape for all five: a field and index
 * table, a definition that loads them, a record class with its checks, and a file class that opens
 * the file and searches it by code. Searches go through exactSearch, which depends on the first
 * index of a table being the one on the code alone. Four of the files can also be matched with a
 * billing file: openMirrorFile has to supply it before searchMirrorFile can find anything. Extra
 * record rules apply while QuickBooks is in use.
 */
#include "practice/kqlookup.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "practice/kqbillmirror.h"
#include "practice/kqfilemgr.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Type accepts only "E" or "T" and starts as "T"; Priority runs from 0 to 9 and starts at 5. The
// two colours have no default here, because KQCalRefRecObj::initializeRecord sets them.
const FldRow kCalRefFields[] = {
    {.name = "Cal_Code",
     .desc = "Calendar Code",
     .type = CALREF,
     .length = 9,
     .attribs = 0x80003,
     .lookupNo = KQ_FILE_CALCOD},
    {.name = "Desc", .desc = "Description", .type = ALPHATEXT, .length = 129, .attribs = 0xa},
    {.name = "Type",
     .desc = "Type",
     .type = ALPHATEXT,
     .length = 2,
     .attribs = 0x80c03,
     .defaultText = "T",
     .options = {"E", "T"}},
    {.name = "Txt_Color", .desc = "Text Color", .type = LONGVAL, .length = 4, .attribs = 0x2},
    {.name = "Bk_Color", .desc = "Background Color", .type = LONGVAL, .length = 4, .attribs = 0x90002},
    {.name = "Priority",
     .desc = "Priority",
     .type = SHORTVAL,
     .length = 2,
     .attribs = 0x2,
     .defaultText = "5",
     .minText = "0",
     .maxText = "9"},
    {.name = "Private", .desc = "Private", .type = BOOLVAL, .length = 1, .attribs = 0x2002},
    {.name = "AlarmSw", .desc = "Alarm Active", .type = BOOLVAL, .length = 1, .attribs = 0x2},
    {.name = "Alarm",
     .desc = "Alarm",
     .type = SHORTVAL,
     .length = 2,
     .attribs = 0x2,
     .minText = "-9999",
     .maxText = "9999"},
    {.name = "Disable_Dnd", .desc = "Disable Drag and Drop", .type = BOOLVAL, .length = 1, .attribs = 0x2002},
    {.name = "Tcode",
     .desc = "Tcode Number",
     .type = TCODE,
     .length = 2,
     .attribs = 0x2,
     .lookupNo = KQ_FILE_TCODE},
    {.name = "Amount",
     .desc = "Amount",
     .type = MONEYVAL,
     .length = 8,
     .attribs = 0x2,
     .defaultText = "0.00"},
};
// The index on the code alone must stay first, since exactSearch always uses index 1; the same
// holds for the other index tables below. The "Type" index adds Cal_Code so that codes of one type
// come out in code order.
const IdxRow kCalRefIndexes[] = {
    {.name = "Calendar Code", .desc = "Calendar Code", .attribs = IDX_PROGRAM, .segs = {{"Cal_Code"}}},
    {.name = "Type", .desc = "Event/Task", .attribs = IDX_DUPLICATES, .segs = {{"Type"}, {"Cal_Code"}}},
};

// Name and Initials may be left empty as far as this table goes; validateRec demands them when the
// QuickBooks rules apply.
const FldRow kTkprFields[] = {
    {.name = "Empl",
     .desc = "Tkpr Number",
     .type = TKPR,
     .length = 2,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_EMPL},
    {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 36, .attribs = 0x4002},
    {.name = "Initials", .desc = "Init", .type = ALPHATEXT, .length = 4, .attribs = 0x4022},
    {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .length = 1, .attribs = 0x6002},
    {.name = "Rate1",
     .desc = "Rate 1",
     .type = DOUBLEVAL,
     .length = 8,
     .attribs = 0x4002,
     .decimals = 2,
     .defaultText = "0.00",
     .minText = "0.00",
     .maxText = "9999.99"},
};
// The indexes on initials and name end in the timekeeper number, so two timekeepers called "Smith"
// still have different keys. The 36 in the name segment equals the length of the Name field and
// has to follow it if that changes.
const IdxRow kTkprIndexes[] = {
    {.name = "Tmkpr Num", .desc = "Timekeeper Number", .attribs = IDX_PROGRAM, .segs = {{"Empl"}}},
    {.name = "Inits/Tmkpr Num",
     .desc = "Timekeeper Initials",
     .attribs = IDX_PROGRAM,
     .segs = {{"Initials"}, {"Empl"}}},
    {.name = "Name", .desc = "Name", .attribs = IDX_PROGRAM, .segs = {{"Name", 36}, {"Empl"}}},
};

// Description doubles as the QuickBooks name of the category, which is why
// KQCatRecObj::validateRec checks it for a colon.
const FldRow kCatFields[] = {
    {.name = "Category_Number",
     .desc = "Category Number",
     .type = CATNO,
     .length = 2,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_CAT},
    {.name = "Description", .desc = "Desc", .type = ALPHATEXT, .length = 31, .attribs = 0x4002},
    {.name = "Code_Set", .desc = "Task Code Set", .type = ALPHATEXT, .length = 4, .attribs = 0x4022},
};
const IdxRow kCatIndexes[] = {
    {.name = "Cat Num", .desc = "Category Number", .attribs = IDX_PROGRAM, .segs = {{"Category_Number"}}},
    {.name = "Desc", .desc = "Desc", .attribs = IDX_PROGRAM, .segs = {{"Description"}, {"Category_Number"}}},
};

// Bill_Code has no limits in its row; KQTcodeRecObj::validateFld enforces 0 to 4 instead.
// Exp_Adv_Fee_Type starts as "F", the value that KQTaskCodeRecObj::validateRec refuses for the
// transaction code of an expense task code.
const FldRow kTcodeFields[] = {
    {.name = "Tcode",
     .desc = "Tcode Number",
     .type = TCODE,
     .length = 2,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_TCODE},
    {.name = "Alpha_Code", .desc = "Alpha Code", .type = ALPHATEXT, .length = 4, .attribs = 0x4022},
    {.name = "Tcode_Type", .desc = "Tcode Type", .type = SHORTVAL, .length = 2, .attribs = 0x4002},
    {.name = "Rate",
     .desc = "Rate",
     .type = DOUBLEVAL,
     .length = 8,
     .attribs = 0x4002,
     .decimals = 3,
     .defaultText = "0.00"},
    {.name = "Amount",
     .desc = "Amount",
     .type = MONEYVAL,
     .length = 8,
     .attribs = 0x4002,
     .defaultText = "0.00"},
    {.name = "Exp_Adv_Fee_Type",
     .desc = "Exp/Adv/Fee Type",
     .type = ALPHATEXT,
     .length = 2,
     .attribs = 0x4c02,
     .defaultText = "F",
     .options = {"F", "E", "A", " "}},
    {.name = "Bill_Code", .desc = "Bill Code", .type = SHORTVAL, .length = 2, .attribs = 0x4002},
    {.name = "QB_INTEGRATION",
     .desc = "Integrate with QuickBooks",
     .type = BOOLVAL,
     .length = 1,
     .attribs = 0x6002},
    {.name = "QB_DB_ACCT",
     .desc = "QuickBooks Debit Acct",
     .type = ALPHATEXT,
     .length = 32,
     .attribs = 0x4002},
    {.name = "QB_CR_ACCT",
     .desc = "QuickBooks Credit Acct",
     .type = ALPHATEXT,
     .length = 32,
     .attribs = 0x4002},
    {.name = "Hours",
     .desc = "Hours",
     .type = DOUBLEVAL,
     .length = 8,
     .attribs = 0x94006,
     .decimals = 2,
     .minText = "-999.99",
     .maxText = "9999.99"},
    {.name = "Desc", .desc = "Description", .type = MEMOTEXT, .length = 5001, .attribs = 0x4002},
};
// Alpha_Code need not be unique: the number behind it in the second index separates transaction
// codes that share one, or that have none.
const IdxRow kTcodeIndexes[] = {
    {.name = "Tcode Num", .desc = "Tcode Number", .attribs = IDX_PROGRAM, .segs = {{"Tcode"}}},
    {.name = "Alpha/Tcode Num",
     .desc = "Alpha Tcode",
     .attribs = IDX_PROGRAM,
     .segs = {{"Alpha_Code"}, {"Tcode"}}},
};

// The Tcode default of 1 suits expense and activity codes, which need a non-zero value. For other
// task codes it has to be 0, as KQTaskCodeRecObj::validateRec checks.
const FldRow kTaskCodeFields[] = {
    {.name = "Phase_Activity_ID",
     .desc = "Phase Activity Id",
     .type = TASKCODE,
     .length = 7,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_TBCODE},
    {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 71, .attribs = 0x4002},
    {.name = "Tcode_Translation",
     .desc = "Tcode",
     .type = TCODE,
     .length = 2,
     .attribs = 0x4002,
     .lookupNo = KQ_FILE_TCODE,
     .defaultText = "1"},
};
const IdxRow kTaskCodeIndexes[] = {
    {.name = "Task ID", .desc = "Task ID", .attribs = IDX_PROGRAM, .segs = {{"Phase_Activity_ID"}}},
};

// The QuickBooks rules of the code records: a desktop QuickBooks company is
// named and the practice-management program runs.
bool quickBooksRules() {
    // Read afresh for each validation, so a change in the QuickBooks settings counts from the next
    // record checked.
    const GlobalVarsKQ& kq = globalsKQ();
    return kq.quickBooksKind == 2 && !kq.quickBooksLink.empty() && gv->gvProgramId == 2;
}

// Empty or non-numeric text gives 0. Only the low 16 bits are kept, so 70000 would become 4464.
int16_t number(CtRecObj& r, const char* name) { return int16_t(std::atoi(kqFldText(r, name).c_str())); }

// Exact search of one value on index 1; the index is kept.
template <class Value>
bool exactSearch(KQFileObj& file, Value value) {
    // Value decides how the key is built: the number searches pass int16_t, matching the two-byte
    // code fields, and the text searches pass a character pointer. A caller passing a plain int
    // would select a different key form.
    if (!file.isOpen()) return false;
    const int previous = file.setIndex(1);
    // The key buffer belongs to the file and may still hold an earlier key, so it is emptied
    // before the new value is appended.
    file.bko.reset();
    file.bko + value;
    const bool found = file.searchRecord(0);
    // The previous index returns whether or not the code was found, so a lookup does not disturb a
    // caller stepping through the file in another order.
    file.setIndex(previous);
    return found;
}

// The count and the switch are separate settings: categories, for example, run with a count of 0
// while their switch is on wherever billing is installed.
void setCodeMirror(KQFileObj& file, int32_t systems, bool enabled) {
    file.fileMgr = &kqFileManager();
    file.syncCount = systems;
    file.syncSw[0] = enabled ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- definitions

#define KQ_DEFINE_CODE_DEF(Cls, title, fields, indexes)   \
    Cls::Cls() : KQFileDefObj(true) { fileDesc = title; } \
    void Cls::addFieldsIndexes() {                        \
        addFieldTable(*this, fields);                     \
        addIndexTable(*this, indexes);                    \
    }
// Each line produces a constructor, which stores the title as the file's description, and
// addFieldsIndexes, which loads the fields before the indexes built on them. A new code file needs
// its own two tables and a line here.
KQ_DEFINE_CODE_DEF(KQCalRefFileDefObj, "Calendar Code", kCalRefFields, kCalRefIndexes)
KQ_DEFINE_CODE_DEF(KQTkprFileDefObj, "Timekeeper", kTkprFields, kTkprIndexes)
KQ_DEFINE_CODE_DEF(KQCatFileDefObj, "Category", kCatFields, kCatIndexes)
KQ_DEFINE_CODE_DEF(KQTcodeFileDefObj, "Transaction Code", kTcodeFields, kTcodeIndexes)
KQ_DEFINE_CODE_DEF(KQTaskCodeFileDefObj, "Task Code", kTaskCodeFields, kTaskCodeIndexes)
#undef KQ_DEFINE_CODE_DEF

// ---------------------------------------------------------------- records

void KQCalRefRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    fldRef("Txt_Color").cvtFromStr("0");
    // cvtFromStr takes text, so the colour goes in as the decimal string "16777215", which is
    // white; the text colour 0 is black.
    fldRef("Bk_Color").cvtFromStr(std::to_string(0xFFFFFF).c_str());
}

bool KQTkprRecObj::validateRec(ErrListObj& errors) {
    // The result of the base check is not used, because the verdict is read from the error list at
    // the end. A list that already holds errors when it is passed in therefore also gives false.
    // The other validateRec methods here work the same way.
    CtRecObj::validateRec(errors);
    if (quickBooksRules()) {
        // The name gets one message at most, for being empty or for its colon, while missing
        // initials are reported in addition. QuickBooks uses the colon to separate a parent from
        // its sub-entry, so it cannot be part of a name.
        const std::string name = kqFldText(*this, "Name");
        if (name.empty())
            errors.add("Name", "QuickBooks requires Name.");
        else if (name.find(':') != std::string::npos)
            errors.add("Name", "Invalid QuickBooks Name. Colon not allowed.");
        if (kqFldText(*this, "Initials").empty()) errors.add("Initials", "QuickBooks needs Initials.");
    }
    return errors.count() == 0;
}

bool KQCatRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    if (quickBooksRules()) {
        // The same name rule as for timekeepers, applied to the description.
        const std::string desc = kqFldText(*this, "Description");
        if (desc.empty())
            errors.add("Description", "QuickBooks requires Desc.");
        else if (desc.find(':') != std::string::npos)
            errors.add("Description", "Invalid QuickBooks Name. Colon not allowed in Description.");
    }
    return errors.count() == 0;
}

bool KQTcodeRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    // Fields other than Bill_Code are finished once the base check has passed them.
    if (std::string(name ? name : "") != "Bill_Code") return true;
    char* end = nullptr;
    // Null or empty text converts to 0 and is accepted; "4" passes, while "5" and "-1" are refused
    // as out of range.
    const long value = std::strtol(text ? text : "", &end, 10);
    if (value >= 0 && value <= 4) return true;
    code = FV_OUT_OF_RANGE;
    message = fldValMsg(FV_OUT_OF_RANGE, fld ? 14 : -1);
    return false;
}

bool KQTcodeRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    // Alpha_Code is optional until the QuickBooks rules apply.
    if (quickBooksRules() && kqFldText(*this, "Alpha_Code").empty())
        errors.add("Alpha_Code", "QuickBooks requires Alpha Code.");
    return errors.count() == 0;
}

bool KQTaskCodeRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    const std::string id = kqFldText(*this, "Phase_Activity_ID");
    // The kind of a task code is what remains without its last three characters: "E101" gives "E",
    // an expense, "A103" gives "A", an activity, and "L110" gives "L", neither. An id of three
    // characters or fewer has an empty prefix and also counts as neither.
    const std::string prefix = id.size() > 3 ? id.substr(0, id.size() - 3) : std::string();
    const bool expense = prefix == "E";
    const bool activity = prefix == "A";
    const int16_t tcode = number(*this, "TCODE_TRANSLATION");
    // This test and the next are the two halves of one rule: expense and activity codes must carry
    // a transaction code, and others must not. "L110" with 1 fails here, "E101" with 0 fails
    // below, and no record can fail both.
    if (!expense && !activity && tcode != 0)
        errors.add("TCODE_TRANSLATION", "Only Expense and Activity Task Codes can have a non-zero Tcode.");
    if ((expense || activity) && tcode == 0)
        errors.add("TCODE_TRANSLATION", "Expenses and Advances require Tcode Translation.");
    if (tcode != 0) {
        // The transaction code file is reached through the field itself. If it is not available or
        // does not have the code, the fee test is skipped and adds no error. A successful search
        // moves that file to the code it found.
        BaseFld* fld = fldPtr("TCODE_TRANSLATION");
        auto* tcodes = fld ? dynamic_cast<KQTcodeFileObj*>(fld->getFilePtr()) : nullptr;
        if (tcodes && tcodes->searchTcode(tcode) && kqFldText(*tcodes->rec(), "Exp_Adv_Fee_Type") == "F" &&
            expense)
            errors.add("TCODE_TRANSLATION", "Fee Tcode not allowed on expense Task Codes.");
    }
    return errors.count() == 0;
}

// ---------------------------------------------------------------- files

#define KQ_OPEN_CODE_FILE(RecCls)                         \
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return; \
    if ((openFlags & KQ_OPEN_RAW) || !fileDef()) return;  \
    setRecord(std::make_unique<RecCls>(this, fileDef()));

KQCalRefFileObj::KQCalRefFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_CALCOD, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQCalRefFileObj::KQCalRefFileObj");
    // Calendar codes have no billing counterpart, so both mirror settings are off and this class
    // defines no mirror methods.
    setCodeMirror(*this, 0, false);
    // The macro contains return statements, so anything placed after it would be skipped for raw
    // or failed opens. Those end without a record object.
    KQ_OPEN_CODE_FILE(KQCalRefRecObj)
}

// A null code is refused before it reaches the key buffer.
bool KQCalRefFileObj::searchCalRef(const char* code) { return code && exactSearch(*this, code); }

bool KQCalRefFileObj::searchMain(const char* text) {
    // Passing the text through a CalRefFld gives it the form the field itself produces, so typed
    // text is searched in that form. Null input, or a field without text, becomes an empty code.
    CalRefFld code(text ? text : "");
    const char* form = code.cvtToStr();
    return searchCalRef(form ? form : "");
}

bool KQCalRefFileObj::isMainKeyMatch(const char* text) {
    // The same conversion as in searchMain, so that a match is judged on the form that was
    // searched for.
    CalRefFld code(text ? text : "");
    const char* form = code.cvtToStr();
    return CtFileObj::isMainKeyMatch(form ? form : "");
}

KQTkprFileObj::KQTkprFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_EMPL, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQTkprFileObj::KQTkprFileObj");
    // Where trust accounting runs without billing, timekeepers are kept here
    // and go to billing's timekeeper file.
    const bool trustOnly = gv->gvWBInstalled == 0 && gv->gvTRInstalled == 1;
    setCodeMirror(*this, trustOnly ? 1 : 0,
                  (gv->gvWBInstalled != 0 || gv->gvTRInstalled != 0) && !(openFlags & KQ_OPEN_NO_SYNC));
    KQ_OPEN_CODE_FILE(KQTkprRecObj)
}

bool KQTkprFileObj::searchTkpr(int16_t timekeeper) { return exactSearch(*this, timekeeper); }
// Text that is not a number, null included, searches for timekeeper 0.
bool KQTkprFileObj::searchMain(const char* text) { return searchTkpr(int16_t(std::atoi(text ? text : ""))); }
// False only when trust accounting is installed without billing, the case in which the timekeepers
// kept here go to billing and this file is the leading side.
bool KQTkprFileObj::isSyncSecondary() const { return gv->gvWBInstalled != 0 || gv->gvTRInstalled == 0; }

KQCatFileObj::KQCatFileObj(uint32_t openFlags) : KQFileObj(0, KQ_FILE_CAT, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQCatFileObj::KQCatFileObj");
    // The switch follows billing alone; unlike for timekeepers, trust accounting plays no part.
    // Transaction codes and task codes are set up the same way.
    setCodeMirror(*this, 0, gv->gvWBInstalled != 0);
    KQ_OPEN_CODE_FILE(KQCatRecObj)
}

bool KQCatFileObj::searchCat(int16_t category) { return exactSearch(*this, category); }
// The text is read as a number, as for timekeepers.
bool KQCatFileObj::searchMain(const char* text) { return searchCat(int16_t(std::atoi(text ? text : ""))); }

KQTcodeFileObj::KQTcodeFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_TCODE, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQTcodeFileObj::KQTcodeFileObj");
    setCodeMirror(*this, 0, gv->gvWBInstalled != 0);
    KQ_OPEN_CODE_FILE(KQTcodeRecObj)
}

bool KQTcodeFileObj::searchTcode(int16_t tcode) { return exactSearch(*this, tcode); }
// Only the number is searched; an alpha code typed here is not looked up and reads as 0.
bool KQTcodeFileObj::searchMain(const char* text) {
    return searchTcode(int16_t(std::atoi(text ? text : "")));
}

KQTaskCodeFileObj::KQTaskCodeFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_TBCODE, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQTaskCodeFileObj::KQTaskCodeFileObj");
    setCodeMirror(*this, 0, gv->gvWBInstalled != 0);
    KQ_OPEN_CODE_FILE(KQTaskCodeRecObj)
}

// Task codes are text, so the key is the string itself and null is refused first.
bool KQTaskCodeFileObj::searchTaskCode(const char* taskCode) {
    return taskCode && exactSearch(*this, taskCode);
}
// The text is used as given, without the conversion through a field that calendar codes get.
bool KQTaskCodeFileObj::searchMain(const char* text) { return searchTaskCode(text); }

#undef KQ_OPEN_CODE_FILE

// ---------------------------------------------------------------- billing mirrors

namespace {

// The key text of a mirror search: the text given, else this record's code.
std::string mirrorKey(KQFileObj& file, const std::string& keyText, const char* field) {
    // With no key text and no current record the result is empty, which the numeric searches below
    // turn into code 0.
    return keyText.empty() && file.rec() ? kqFldText(*file.rec(), field) : keyText;
}

// Brings the key to the 16-bit number that the billing searches for timekeepers, categories and
// transaction codes are given.
int16_t codeNumber(const std::string& text) { return int16_t(std::atoi(text.c_str())); }

}  // namespace

void KQTkprFileObj::openMirrorFile(int index) {
    // Slot 0 is the only mirror, and other indexes are ignored. The new billing file is handed
    // over by unique_ptr, so this method keeps no claim to it.
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<EmplFileObj>(0));
}
// The mode is ignored; the empty key text means the code of the current record.
int KQTkprFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQTkprFileObj::searchMirrorFile(int index, const std::string& keyText) {
    // The cast gives null both when no mirror has been opened and when the slot holds another kind
    // of file, so either case counts as not found. The other mirror searches rely on the same
    // test.
    auto* billing = index == 0 ? dynamic_cast<EmplFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing) return 0;
    return billing->searchEmpl(codeNumber(mirrorKey(*this, keyText, "Empl"))) == 1 ? 1 : 0;
}

void KQCatFileObj::openMirrorFile(int index) {
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<CatFileObj>(0));
}
int KQCatFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQCatFileObj::searchMirrorFile(int index, const std::string& keyText) {
    auto* billing = index == 0 ? dynamic_cast<CatFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing) return 0;
    // Only a result of exactly 1 from the billing search counts as found.
    return billing->searchCat(codeNumber(mirrorKey(*this, keyText, "Category_Number"))) == 1 ? 1 : 0;
}

void KQTcodeFileObj::openMirrorFile(int index) {
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<TcodeFileObj>(0));
}
int KQTcodeFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQTcodeFileObj::searchMirrorFile(int index, const std::string& keyText) {
    auto* billing = index == 0 ? dynamic_cast<TcodeFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing) return 0;
    // A billing code must also pass that file's own syncFilter. One that exists but is filtered
    // out is reported as not found, which the other three mirror searches do not do.
    return billing->searchTcode(codeNumber(mirrorKey(*this, keyText, "Tcode"))) == 1 && billing->syncFilter()
               ? 1
               : 0;
}

void KQTaskCodeFileObj::openMirrorFile(int index) {
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<TaskCodeFileObj>(0));
}
int KQTaskCodeFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }
int KQTaskCodeFileObj::searchMirrorFile(int index, const std::string& keyText) {
    auto* billing = index == 0 ? dynamic_cast<TaskCodeFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing) return 0;
    // The key stays text here, because a task code such as "E101" would turn into 0 if it were
    // read as a number.
    return billing->searchTaskCode(mirrorKey(*this, keyText, "Phase_Activity_ID")) == 1 ? 1 : 0;
}

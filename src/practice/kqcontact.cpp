/*
 * Defines the contact file of the practice-management data: its field and index tables, the
 * defaults and checks of its record, and how a record is stored. Adding a contact fills in what an
 * import left out, saves it, then writes one link record per category. Updating one rewrites those
 * links when the categories changed, reads the stored version into a copy, saves, and compares the
 * two to decide which client records must be saved again. The link file, that copy and the client
 * file belong to the file object, and the link steps return at once when there is no link file.
 */
#include "practice/kqcontact.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "billing/contact.h"
#include "dialogs/waitdlg.h"
#include "files/hvfileutil.h"
#include "practice/kqbillmirror.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfilemgr.h"
#include "practice/kqsysfiles.h"
#include "records/address.h"
#include "records/ctassert.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/textflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

// Builds a field name from Addr_No while the record is in use and evaluates it: with Addr_No 2 and
// part "City" the result is the content of Addr2_City. A value other than 2 or 3, a blank one
// included, falls through to block 1.
#define ADDR_EXPR(part) "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_" part "')"
// Works in two steps, because the source field holds the name of another field: Phone1_Src with
// "Work_Phone" gives the content of Work_Phone. A blank source gives empty text instead of
// evaluating nothing.
#define PHONE_EXPR(src) "iff$(isblank(" src "), '', eval$(" src "))"

// Order matters here: validateFld reaches the contact key as field 1, so RP_Key has to stay the
// first row. The rows with an expression draw on other fields: the address lines on the block
// chosen by Addr_No, Phone1 to Phone4 on the field named in their source field, Email_Address on
// Email_Address1.
const FldRow kHeadFields[] = {
    {.name = "RP_Key",
     .desc = "Contact ID",
     .type = RELPTY,
     .length = 55,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_RELATE},
    {.name = "RP_Cat", .desc = "Contact Category", .type = CATLIST, .length = 650, .attribs = 0x6},
    {.name = "Name", .desc = "Full Name", .type = ALPHATEXT, .length = 51, .attribs = 0x104016},
    {.name = "Organization", .desc = "Organization", .type = ALPHATEXT, .length = 51, .attribs = 0x104016},
    {.name = "Org_Sw", .desc = "Organization Sw", .type = BOOLVAL, .length = 1, .attribs = 0x4006},
    {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .length = 1, .attribs = 0x6006},
    {.name = "County", .desc = "County", .type = ALPHATEXT, .length = 21, .attribs = 0x4},
    {.name = "Addr1",
     .desc = "Address Line 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Line1")},
    {.name = "Addr2",
     .desc = "Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Line2")},
    {.name = "Addr3",
     .desc = "Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Line3")},
    {.name = "City",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("City")},
    {.name = "State",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("State")},
    {.name = "Zip",
     .desc = "Zip",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Zip")},
    {.name = "Country",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Country")},
    {.name = "Phone1",
     .desc = "Phone 1",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = PHONE_EXPR("Phone1_Src")},
    {.name = "Phone2",
     .desc = "Phone 2",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = PHONE_EXPR("Phone2_Src")},
    {.name = "Phone3",
     .desc = "Phone 3",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = PHONE_EXPR("Phone3_Src")},
    {.name = "Phone4",
     .desc = "Phone 4",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = PHONE_EXPR("Phone4_Src")},
    {.name = "Email_Address",
     .desc = "E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = 0x1800002,
     .expr = "Email_Address1"},
    {.name = "Web_Page", .desc = "Web Page", .type = URLTEXT, .length = 1024, .attribs = 0x104016},
    {.name = "Addr_No", .desc = "Default Address No", .type = SHORTVAL, .length = 2, .attribs = 0x4006},
    {.name = "Addr1_Line1", .desc = "Bus Addr 1", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr1_Line2", .desc = "Bus Addr 2", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr1_Line3", .desc = "Bus Addr 3", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr1_City", .desc = "Bus City", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
    {.name = "Addr1_State", .desc = "Bus State", .type = ALPHATEXT, .length = 4, .attribs = 0x4006},
    {.name = "Addr1_Zip", .desc = "Bus Zip", .type = ALPHATEXT, .length = 11, .attribs = 0x4006},
    {.name = "Addr1_Country", .desc = "Bus Country", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
    {.name = "Addr2_Line1", .desc = "Home Addr 1", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr2_Line2", .desc = "Home Addr 2", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr2_Line3", .desc = "Home Addr 3", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr2_City", .desc = "Home City", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
    {.name = "Addr2_State", .desc = "Home State", .type = ALPHATEXT, .length = 4, .attribs = 0x4006},
    {.name = "Addr2_Zip", .desc = "Home Zip", .type = ALPHATEXT, .length = 11, .attribs = 0x4006},
    {.name = "Addr2_Country", .desc = "Home Country", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
    {.name = "Addr3_Line1", .desc = "Other Addr 1", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr3_Line2", .desc = "Other Addr 2", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr3_Line3", .desc = "Other Addr 3", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
    {.name = "Addr3_City", .desc = "Other City", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
    {.name = "Addr3_State", .desc = "Other State", .type = ALPHATEXT, .length = 4, .attribs = 0x4006},
    {.name = "Addr3_Zip", .desc = "Other Zip", .type = ALPHATEXT, .length = 11, .attribs = 0x4006},
    {.name = "Addr3_Country", .desc = "Other Country", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
    {.name = "Phone1_Src", .desc = "Phone 1 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14002},
    {.name = "Phone2_Src", .desc = "Phone 2 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14002},
    {.name = "Phone3_Src", .desc = "Phone 3 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14002},
    {.name = "Phone4_Src", .desc = "Phone 4 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14002},
};

// These rows follow the phone fields that addFieldsIndexes inserts after the head table.
// Cell_Phone and Fax_Phone are expressions that name two of those phone fields, so a phone kind
// renamed in the phone table has to be renamed here as well.
const FldRow kTailFields[] = {
    {.name = "Email_Address1",
     .desc = "E-mail Address 1",
     .type = EMAILADDR,
     .length = 101,
     .attribs = 0x104016},
    {.name = "Email_Address2",
     .desc = "E-mail Address 2",
     .type = EMAILADDR,
     .length = 101,
     .attribs = 0x104016},
    {.name = "Email_Address3",
     .desc = "E-mail Address 3",
     .type = EMAILADDR,
     .length = 101,
     .attribs = 0x104016},
    {.name = "RP_Photo", .desc = "Contact Photo", .type = FILENAMETEXT, .length = 261, .attribs = 0x2},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x401e},
    {.name = "GroupInfo", .desc = "Group Info", .type = MEMOTEXT, .length = 1001, .attribs = 0x6},
    {.name = "Do_Not_Sync", .desc = "Do Not Sync", .type = BOOLVAL, .length = 1, .attribs = 0x2006},
    {.name = "W9_Integration", .desc = "Vanto Integration", .type = BOOLVAL, .length = 1, .attribs = 0x12002},
    {.name = "Salutation",
     .desc = "Salutation",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x1400,
     .options = {"Dr.", "Miss", "Mr.", "Mrs.", "Ms.", "Prof."}},
    {.name = "First_Name", .desc = "First Name", .type = ALPHATEXT, .length = 21, .attribs = 0x100010},
    {.name = "Last_Name", .desc = "Last Name", .type = ALPHATEXT, .length = 31, .attribs = 0x100010},
    {.name = "Contact_1", .desc = "Contact Name", .type = ALPHATEXT, .length = 26, .attribs = 0x100014},
    {.name = "Contact_2",
     .desc = "Secondary Contact Name",
     .type = ALPHATEXT,
     .length = 26,
     .attribs = 0x100014},
    {.name = "First_Date", .desc = "First Contact Date", .type = DATEVAL, .length = 4, .attribs = 0x4},
    {.name = "Last_Date", .desc = "Last Contact Date", .type = DATEVAL, .length = 4, .attribs = 0x4},
    {.name = "Reg_No", .desc = "Registration Number", .type = ALPHATEXT, .length = 16, .attribs = 0x4},
    {.name = "Specialty", .desc = "Specialty", .type = ALPHATEXT, .length = 51, .attribs = 0x14},
    {.name = "Background", .desc = "General Background", .type = ALPHATEXT, .length = 61, .attribs = 0x4},
    {.name = "DOB", .desc = "Date of Birth", .type = DATEVAL, .length = 4},
    {.name = "Gender",
     .desc = "Gender",
     .type = ALPHATEXT,
     .length = 15,
     .attribs = 0x1400,
     .options = {"Business", "Female", "Male"}},
    {.name = "IntegID", .desc = "Integration ID", .type = MEMOTEXT, .length = 45001, .attribs = 0x90002},
    {.name = "Cell_Phone",
     .desc = "Cell Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800000,
     .expr = "Cellular_Phone"},
    {.name = "Fax_Phone",
     .desc = "Fax Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800000,
     .expr = "Work_Fax"},
};

#undef ADDR_EXPR
#undef PHONE_EXPR

// Index numbers follow this order, and searchRelPty selects the contact key as index 1, so a new
// index belongs at the end. The key index lacks the duplicates flag, while several contacts may
// share one organization.
const IdxRow kContactIndexes[] = {
    {.name = "RelPty Key",
     .desc = "Contact ID",
     .attribs = IDX_PROGRAM | IDX_COMPRESS,
     .segs = {{"RP_Key", 51}}},
    {.name = "Organization",
     .desc = "Organization",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM,
     .segs = {{"Organization", 51}}},
};

// Three blocks of seven names, with the same order of parts in each block. setImportInfo computes
// positions as block * 7 + part, counted from 0: block 1, part 1 is entry 8, Addr2_Line2. Adding a
// part means changing the 7 there too.
const char* const kAddressFields[] = {
    "Addr1_Line1", "Addr1_Line2", "Addr1_Line3", "Addr1_City", "Addr1_State", "Addr1_Zip", "Addr1_Country",
    "Addr2_Line1", "Addr2_Line2", "Addr2_Line3", "Addr2_City", "Addr2_State", "Addr2_Zip", "Addr2_Country",
    "Addr3_Line1", "Addr3_Line2", "Addr3_Line3", "Addr3_City", "Addr3_State", "Addr3_Zip", "Addr3_Country",
};

// Ignores case and treats null as empty text, so null and "" count as equal.
bool same(const char* a, const char* b) { return ::strcasecmp(a ? a : "", b ? b : "") == 0; }

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text made up of blanks alone returns early; without that, substr would be called with npos and
// throw.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Keeps empty pieces: "A||B" gives three parts, the middle one empty, and empty text gives one
// empty part. The result therefore holds at least one entry, and callers that do not want blanks
// must test for them.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The contact-key form of a text: put through a contact-key field.
std::string keyText(const char* text) {
    // The converted text is copied into the result before the local field goes out of scope. Null
    // input is handled like empty text, and so is a conversion that yields null.
    RelPtyFld key(text ? text : "");
    const char* form = key.cvtToStr();
    return form ? form : "";
}

// The 19 phone kinds a contact carries (the alternates are the client's).
std::vector<std::string> phoneFieldNames() {
    // Reads the same table with the same argument as addFieldsIndexes, so the names are those of
    // the phone fields the file definition adds.
    initPIA();
    std::vector<std::string> names;
    const int count = getPhoneInfoCnt(true);
    for (int i = 0; i < count; ++i) names.push_back(getPhoneInfo(i).fieldName);
    return names;
}

// A field that either record lacks counts as unchanged. The texts are compared exactly, so a
// change of case alone is a difference.
bool fieldsDiffer(CtRecObj& a, CtRecObj& b, const char* name) {
    if (!a.fldPtr(name) || !b.fldPtr(name)) return false;
    return kqFldText(a, name) != kqFldText(b, name);
}

}  // namespace

// The names are joined with '|', the separator addRPLinkRecs splits a contact's categories on. A
// profession other than these two gives empty text, and the file constructor then leaves the
// category list empty.
std::string kqDefaultContactCategories(int32_t profession) {
    if (profession == 'L') return "Client|Client Contact|Court Reporter|Attorney|Court|Judge";
    if (profession == 'A')
        return "Client|Client Contact|Accountant|Administrative|Attorney|Financial Planner|IRS Agent";
    return {};
}

// ---------------------------------------------------------------- definition

KQRelPtyFileDefObj::KQRelPtyFileDefObj() : KQFileDefObj(true) { fileDesc = "Contact"; }

KQRelPtyFileDefObj::~KQRelPtyFileDefObj() = default;

// The order of the calls fixes the order of the fields: head table, one field per phone kind, tail
// table. The indexes come last, since their segments name fields added before them.
void KQRelPtyFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQRelPtyFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kHeadFields);
    initPIA();
    const int count = getPhoneInfoCnt(true);
    std::vector<FldRow> phones;
    for (int i = 0; i < count; ++i) {
        const PhoneInfo& info = getPhoneInfo(i);
        phones.push_back({.name = info.fieldName.c_str(),
                          .desc = info.label.c_str(),
                          .type = PHONENO,
                          .length = 32,
                          .attribs = 0x104016});
    }
    addFieldTable(*this, phones);
    addFieldTable(*this, kTailFields);
    addIndexTable(*this, kContactIndexes);
}

// Dropping the user file here destroys the object that getUserFile handed out, so a pointer kept
// from an earlier call must not be used afterwards. The next getUserFile call makes a new one.
void KQRelPtyFileDefObj::closeLUFiles() {
    KQFileDefObj::closeLUFiles();
    userFile_.reset();
}

// Created on first use and owned by the definition. The data root is read at that moment and not
// again until closeLUFiles drops the file; with no catalog or an empty root, null is passed
// instead of a path.
UserFileObj* KQRelPtyFileDefObj::getUserFile() {
    if (!userFile_) {
        KQCatalogView* cat = kqCatalog();
        const std::string root = cat ? cat->getDataRoot() : std::string();
        userFile_ = std::make_unique<UserFileObj>(0, root.empty() ? nullptr : root.c_str());
    }
    return userFile_.get();
}

// ---------------------------------------------------------------- record

void KQRelPtyRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    // Set after the base has initialized the record, so that these values stand. The phone sources
    // are names of phone fields, which the Phone1 to Phone4 expressions evaluate, and address
    // number 1 lies within the range validateFld accepts.
    const std::pair<const char*, const char*> defaults[] = {
        {"Addr_No", "1"},
        {"Phone1_Src", "Work_Phone"},
        {"Phone2_Src", "Work_Fax"},
        {"Phone3_Src", "Home_Phone"},
        {"Phone4_Src", "Cellular_Phone"},
    };
    // A default whose field is not in the record is skipped.
    for (const auto& [name, value] : defaults)
        if (BaseFld* fld = fldPtr(name)) fld->cvtFromStr(value);
}

// The general check runs first and its refusal is final. After that, the contact's own rules are
// picked by field name, and a field without such a rule is accepted. On refusal, code and message
// are filled in.
bool KQRelPtyRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                 BaseFld* fld) {
    HV_TRACE("KQRelPtyRecObj::validateFld");
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    const std::string n = name ? name : "";
    const std::string value = text ? text : "";
    const int room = fld ? 14 : -1;
    // Returns false so that a rule can refuse in one statement. The longer text is used only when
    // no field was passed and the text is not empty; with a field, the message comes from the
    // code.
    const auto fail = [&](int failCode, const std::string& longText = std::string()) {
        code = failCode;
        message = fld || longText.empty() ? fldValMsg(failCode, room) : longText;
        return false;
    };
    if (n == "GroupInfo") {
        if (value.empty()) return true;
        // A user id is checked only where the record's lookup files are open.
        BaseFld* key = fldPtr(1);
        const bool lookups = key && key->getFilePtr() != nullptr;
        std::vector<std::string> seen;
        // A token must fit in 8 characters, name a known user or be "ALL", and occur once. With
        // ANN a known user, "ANN|ALL|ANN" passes two tokens and is refused at the third as
        // FV_OUT_OF_RANGE. Length and repetition are checked even where the user lookup is
        // skipped.
        for (const std::string& token : split(value, '|')) {
            if (token.size() > 8) return fail(FV_TOO_LONG);
            if (lookups && !same(token.c_str(), "ALL")) {
                auto* def = dynamic_cast<KQRelPtyFileDefObj*>(getFileDef());
                UserFileObj* users = def ? def->getUserFile() : nullptr;
                // When no user file can be reached, the id is refused as not found rather than let
                // through.
                if (!users || !users->searchMain(token.c_str())) return fail(FV_NOT_FOUND);
            }
            if (std::find(seen.begin(), seen.end(), token) != seen.end()) return fail(FV_OUT_OF_RANGE);
            seen.push_back(token);
        }
        return true;
    }
    if (n == "RP_Cat") {
        KQContactCatParser parser;
        std::string error;
        if (!parser.validateEditString(value, error)) return fail(FV_INVALID_FORMAT, error);
        return true;
    }
    if (same(n.c_str(), "Addr_No")) {
        // Empty text or letters convert to 0, which the range check refuses along with other
        // numbers outside the three address blocks.
        const long v = std::strtol(value.c_str(), nullptr, 10);
        if (v < 1 || v > 3) return fail(FV_OUT_OF_RANGE);
        return true;
    }
    if (same(n.c_str(), "Phone1_Src") || same(n.c_str(), "Phone2_Src") || same(n.c_str(), "Phone3_Src") ||
        same(n.c_str(), "Phone4_Src")) {
        // The stored text is later evaluated as a field name by the PHONE_EXPR fields, so it has
        // to name a phone field.
        if (!isValidPhoneField(value.c_str())) return fail(FV_NOT_IN_LIST);
    }
    return true;
}

// The result rests on the error count, so errors entered by the base check, or already in the list
// on entry, also make it false. For an organization contact, the Organization field must be filled
// and equal the contact key; one error at most is added for this.
bool KQRelPtyRecObj::validateRec(ErrListObj& errors) {
    HV_TRACE("KQRelPtyRecObj::validateRec");
    CtRecObj::validateRec(errors);
    if (kqFldText(*this, "Org_Sw") == "Y") {
        BaseFld& organization = fldRef("Organization");
        if (organization.isEmpty())
            errors.add("ORGANIZATION", "Must not be empty");
        else if (kqFldText(*this, "RP_Key") != kqFldText(*this, "Organization"))
            errors.add("ORGANIZATION", "Key must match Organization");
    }
    return errors.count() == 0;
}

void KQRelPtyRecObj::saveImportField(const std::string& fieldName, const std::string& text) {
    // These seven are also remembered under their upper-case names, so that setImportInfo can tell
    // a field the import supplied, even as empty text, from one it did not. It looks them up in
    // upper case, so a name added here must be searched for that way.
    for (const char* kept :
         {"RP_Key", "Name", "Addr_No", "Org_Sw", "First_Name", "Last_Name", "Organization"})
        if (same(fieldName.c_str(), kept)) importFields[upper(fieldName)] = text;
    if (BaseFld* fld = fldPtr(fieldName)) fld->cvtFromStr(text.c_str());
}

// ---------------------------------------------------------------- file

KQRelPtyFileObj::KQRelPtyFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_RELATE, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQRelPtyFileObj::KQRelPtyFileObj");
    fileMgr = &kqFileManager();
    syncCount = 1;
    // There is one mirror slot, matching openMirrorFile, which handles index 0 alone. It is
    // switched on when either product flag is set, unless the caller opened the file with
    // KQ_OPEN_NO_SYNC.
    syncSw[0] = (gv->gvWBInstalled != 0 || gv->gvTRInstalled != 0) && !(openFlags & KQ_OPEN_NO_SYNC) ? 1 : 0;
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    // A raw or failed open ends here, before a link file or contact record is created. The methods
    // below therefore test relLinkFile and rec() for null before using them.
    if ((openFlags & KQ_OPEN_RAW) || !fileDef() || !isOpen()) return;
    // An empty category list is filled with the defaults of the profession inside a transaction. A
    // failed commit is reported, but the contact file stays usable.
    if (RPCatList().empty()) {
        const std::string defaults = kqDefaultContactCategories(gv->gvProfession);
        if (!defaults.empty()) {
            CtTransProc transaction;
            RPCatList(defaults);
            if (!transaction.commit()) CtTransProc::reportFailedCommit();
        }
    }
    if (!(openFlags & KQ_OPEN_NO_SIDE_FILES)) relLinkFile = std::make_unique<KQRPLinkFileObj>(0);
    setRecord(std::make_unique<KQRelPtyRecObj>(this, fileDef()));
}

KQRelPtyFileObj::~KQRelPtyFileObj() {
    // The client file and the record copy are released while this file, on which the copy was
    // built, still exists.
    clientFile_.reset();
    preUpdate_.reset();
}

// Expects text already in contact-key form; searchMain converts first. The key is built after
// index 1 has been selected, and the caller's index is put back whether or not a record was found.
bool KQRelPtyFileObj::searchRelPty(const char* key) {
    HV_TRACE("KQRelPtyFileObj::searchRelPty");
    if (!isOpen() || !key) return false;
    const int previous = setIndex(1);
    bko.reset();
    bko + key;
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}

bool KQRelPtyFileObj::searchMain(const char* text) { return searchRelPty(keyText(text).c_str()); }

// Converts the text just as searchMain does, so that text which found a contact is also judged to
// match it.
bool KQRelPtyFileObj::isMainKeyMatch(const char* text) {
    return CtFileObj::isMainKeyMatch(keyText(text).c_str());
}

// With a category filter, the steps go through the link file, and the contact is then fetched by
// the key in the link record. False means the end of the set, or a link whose contact was not
// found. Without a filter or a link file, the contacts are stepped directly.
bool KQRelPtyFileObj::stepRecord(int mode) {
    if (catFilter.empty() || !relLinkFile || !relLinkFile->rec()) return CtFileObj::stepRecord(mode);
    // With no current contact, the link record is cleared so that no values from an earlier link
    // remain in it.
    if (!hasCurrent()) relLinkFile->rec()->initializeRecord();
    if (!relLinkFile->stepSet(mode)) return false;
    return searchMain(kqFldText(*relLinkFile->rec(), "RP_Key").c_str());
}

// Does nothing unless the record is marked as imported. When adding, it derives the address
// number, the organization switch and the name parts from what was supplied; for adding and
// updating alike, it copies the key into Organization for an organization contact.
void KQRelPtyFileObj::setImportInfo(CtRecObj* record, bool adding) {
    HV_TRACE("KQRelPtyFileObj::setImportInfo");
    auto* r = dynamic_cast<KQRecObj*>(record ? record : rec());
    if (!r || !r->importSw) return;
    // Gives null for a field the import did not supply, but a pointer to empty text for one
    // supplied empty. The missing test below treats both cases alike.
    const auto imported = [&](const char* name) -> const std::string* {
        auto it = r->importFields.find(name);
        return it == r->importFields.end() ? nullptr : &it->second;
    };
    const auto missing = [&](const char* name) {
        const std::string* value = imported(name);
        return !value || value->empty();
    };
    const auto setCut = [&](const char* name, const std::string& value) {
        BaseFld* fld = r->fldPtr(name);
        const FldDefObj* fd = fld ? fld->getFldDef() : nullptr;
        if (!fd) return;
        // The defined length leaves one place for the terminator, so First_Name with length 21
        // takes 20 characters.
        const size_t room = fd->length > 0 ? size_t(fd->length - 1) : value.size();
        fld->cvtFromStr(value.substr(0, room).c_str());
    };
    if (adding) {
        if (missing("ADDR_NO")) {
            int block = 1;
            // Picks the first block with text in one of its seven parts. If only Addr2_City is
            // filled, entries 0 to 6 are empty, entry 10 is found in the second block, and Addr_No
            // becomes 2. With no address at all it stays 1.
            for (int b = 0; b < 3; ++b) {
                bool filled = false;
                for (int f = 0; f < 7 && !filled; ++f)
                    filled = !kqFldText(*r, kAddressFields[b * 7 + f]).empty();
                if (filled) {
                    block = b + 1;
                    break;
                }
            }
            r->fldRef("Addr_No").cvtFromStr(std::to_string(block).c_str());
        }
        if (missing("ORG_SW")) {
            const std::string* importedKey = imported("RP_KEY");
            // Everything below is derived from the imported key, so without one the check fails
            // and the switch and names are left as they are.
            if (CT_CHECK(importedKey != nullptr, "pRec->getImportField(RP_KEY)")) {
                const std::string key = *importedKey;
                const size_t slash = key.find('/');
                if (!imported("NAME"))
                    setCut("Name", !key.empty() && key[0] == '/' ? key.substr(1)
                                                                 : std::string(swapName(key).c_str()));
                const std::string* organization = imported("ORGANIZATION");
                // A slash in the key, or an organization that differs from the key, marks a
                // person. "Smith/John" gives "N"; "Acme" without an organization, or with "Acme"
                // as its organization, gives "Y".
                const bool person = slash != std::string::npos ||
                                    (organization && !organization->empty() && *organization != key);
                r->fldRef("Org_Sw").cvtFromStr(person ? "N" : "Y");
                // The name parts come from a key "last/first" of a person.
                const bool parts = slash != std::string::npos && person;
                // A name part the import supplied is kept, even when empty. Otherwise "Smith/John"
                // gives First_Name "John" and Last_Name "Smith", and a key without a slash clears
                // both.
                if (!imported("FIRST_NAME"))
                    setCut("First_Name", parts ? key.substr(slash + 1) : std::string());
                if (!imported("LAST_NAME")) setCut("Last_Name", parts ? key.substr(0, slash) : std::string());
            }
        }
    }
    // Stands outside the adding branch so that updates get it too. It makes imported organization
    // contacts meet the rule in validateRec that key and Organization agree.
    if (kqFldText(*r, "Org_Sw") == "Y") r->fldRef("Organization").cvtFromStr(kqFldText(*r, "RP_Key").c_str());
}

// Import values are filled in before the save so that they are stored with the record. The links
// are written after it succeeded, so a refused contact leaves no link records behind.
bool KQRelPtyFileObj::addRecordPF() {
    HV_TRACE("KQRelPtyFileObj::addRecordPF");
    setImportInfo(rec(), true);
    if (!KQFileObj::addRecordPF()) return false;
    addRPLinkRecs();
    return true;
}

bool KQRelPtyFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("KQRelPtyFileObj::updateRecord");
    CtRecObj* r = record ? record : rec();
    if (!r) return false;
    // Changed categories are not compared one by one: the contact's links are removed and written
    // anew from the current record.
    if (auto* categories = dynamic_cast<MemoFld*>(r->fldPtr("RP_Cat"));
        categories && categories->isChanged()) {
        deleteRPLinkRecs();
        addRPLinkRecs();
    }
    if (!preUpdate_) preUpdate_ = std::make_unique<KQRelPtyRecObj>(this, fileDef());
    static_cast<KQRecObj&>(*preUpdate_).setLockCopy(true);
    // The stored version must be read before the save overwrites it, because
    // updateDependentVirtBufs compares it with the new one. Without a current record the copy may
    // still hold another contact, which the comparison detects by sequence number.
    if (hasCurrent()) readRecord(preUpdate_.get());
    setImportInfo(r, false);
    if (!KQFileObj::updateRecord(record)) return false;
    // Runs after a successful save, so that the client records are saved against the new contact
    // data.
    updateDependentVirtBufs();
    return true;
}

bool KQRelPtyFileObj::deleteRecord() {
    HV_TRACE("KQRelPtyFileObj::deleteRecord");
    // The links are found by the key in the current record, so they are removed while that record
    // is still in place.
    deleteRPLinkRecs();
    return KQFileObj::deleteRecord();
}

void KQRelPtyFileObj::addRPLinkRecs() {
    HV_TRACE("KQRelPtyFileObj::addRPLinkRecs");
    if (!relLinkFile || !relLinkFile->isOpen() || !relLinkFile->rec() || !rec()) return;
    const std::string categories = trim(kqFldText(*rec(), "RP_Cat"));
    const std::string key = kqFldText(*rec(), "RP_Key");
    // One link record per distinct name: a name given twice is linked once.
    std::vector<std::string> names;
    // Names are compared without regard to case and the first spelling is kept:
    // "Client|Judge|client" gives two links, Client and Judge. A contact without categories still
    // gets one link, with an empty category.
    for (const std::string& name :
         categories.empty() ? std::vector<std::string>{""} : split(categories, '|')) {
        const bool known = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return same(n.c_str(), name.c_str()); });
        if (!known) names.push_back(name);
    }
    CtRecObj& link = *relLinkFile->rec();
    for (const std::string& name : names) {
        link.initializeRecord();
        link.fldRef("RP_Cat").cvtFromStr(name.c_str());
        link.fldRef("RP_Key").cvtFromStr(key.c_str());
        // Calls the general add directly, passing over the link file's own version. A failure is
        // reported and the remaining names are still linked.
        if (!relLinkFile->CtFileObj::addRecordPF())
            relLinkFile->reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    }
}

void KQRelPtyFileObj::deleteRPLinkRecs() {
    HV_TRACE("KQRelPtyFileObj::deleteRPLinkRecs");
    if (!relLinkFile || !relLinkFile->isOpen() || !relLinkFile->rec() || !rec()) return;
    relLinkFile->rec()->initializeRecord();
    relLinkFile->setIndex(2);
    relLinkFile->bko.reset();
    relLinkFile->bko + kqFldText(*rec(), "RP_Key");
    // The key bytes are copied with their length, since stepping may reuse the key buffer and the
    // bytes may include zeros.
    const std::string prefix(reinterpret_cast<const char*>(relLinkFile->bko.getKey()),
                             size_t(relLinkFile->bko.keyLength()));
    // The sequence numbers are collected before a link is deleted, so that the deletions cannot
    // disturb the walk through the index.
    std::vector<uint32_t> linked;
    for (bool more = relLinkFile->stepSet(prefix.data(), int(prefix.size()), CT_FIRST); more;
         more = relLinkFile->stepSet(prefix.data(), int(prefix.size()), CT_NEXT))
        linked.push_back(relLinkFile->getCurrSeqNo());
    for (uint32_t seqNo : linked) {
        // A link that cannot be read again or locked is passed over and stays in the file.
        if (!relLinkFile->readSeqNo(seqNo) || !relLinkFile->lockRecord(0)) continue;
        relLinkFile->deleteRecord();
        relLinkFile->unlockRecord();
    }
    relLinkFile->setIndex(1);
}

// Saves again the client records that refer to this contact, guided by two kinds of change. Name,
// address and web page concern clients that refer to it in their Name field; name, e-mail and
// phones concern those that do so in their Contact field. If only Addr2_City differs, a client
// that has this contact just in its Contact field is left alone.
void KQRelPtyFileObj::updateDependentVirtBufs() {
    HV_TRACE("KQRelPtyFileObj::updateDependentVirtBufs");
    CtRecObj* now = rec();
    if (!now) return;
    bool nameChange = false;
    bool contactChange = false;
    CtRecObj* before = preUpdate_.get();
    // With no copy, or a copy of a different record, there is nothing to compare against, so both
    // kinds of change are assumed.
    if (!before || before->sequenceNo() != now->sequenceNo() || fieldsDiffer(*before, *now, "Name")) {
        nameChange = contactChange = true;
    } else {
        for (const char* name : kAddressFields) nameChange = nameChange || fieldsDiffer(*before, *now, name);
        nameChange = nameChange || fieldsDiffer(*before, *now, "Web_Page");
        for (const char* name : {"Email_Address1", "Email_Address2", "Email_Address3"})
            contactChange = contactChange || fieldsDiffer(*before, *now, name);
        if (!contactChange)
            for (const std::string& name : phoneFieldNames())
                contactChange = contactChange || fieldsDiffer(*before, *now, name.c_str());
    }
    if (!nameChange && !contactChange) return;
    // A contact opened without side files keeps no cross-reference: there is
    // nothing to find the clients by.
    KQRPXrefFileObj* xref = xrefFile();
    if (!xref || !xref->isOpen() || !xref->rec()) return;
    KQCatalogView* cat = kqCatalog();
    // Tests for the client data file before trying to open it; without one there are no clients to
    // update.
    if (!cat || hvAccess(cat->aopFullName(0, KQ_FILE_CLIENT) + ".DAT", 0) != 0) return;
    // Opened on the first update that needs it, then kept for later ones until the contact file is
    // destroyed.
    if (!clientFile_) clientFile_ = newKQFileObj(0, KQ_FILE_CLIENT, 0);
    if (!clientFile_ || !clientFile_->isOpen() || !clientFile_->fileDef()) return;

    WaitDlgParms parms("Updating Related Records", false);
    parms.showDelay = 5;
    parms.text2 = "KQRELATE";
    WaitDlg wait(parms);
    FileDefObj* clientDef = clientFile_->fileDef();
    const int32_t nameNo = clientDef->getFldPhyNo("Name");
    const int32_t contactNo = clientDef->getFldPhyNo("Contact");

    const int previous = xref->setIndex(3);
    xref->rec()->initializeRecord();
    xref->bko.reset();
    // The key begins with the contact's sequence number, followed by the area and client file
    // names, which limits the walk to references from that client file to this contact.
    xref->bko + int32_t(now->sequenceNo()) + cat->aopName(0) + cat->aopFileName(0, KQ_FILE_CLIENT);
    const std::string prefix(reinterpret_cast<const char*>(xref->bko.getKey()),
                             size_t(xref->bko.keyLength()));
    // A set, so that a client referring to the contact in both fields is saved once. It is
    // complete before the first save, so the saves cannot disturb the walk through the
    // cross-reference.
    std::set<uint32_t> clients;
    for (bool more = xref->stepSet(prefix.data(), int(prefix.size()), CT_FIRST); more;
         more = xref->stepSet(prefix.data(), int(prefix.size()), CT_NEXT)) {
        const int32_t fieldNo =
            int32_t(std::strtol(kqFldText(*xref->rec(), "Field_No").c_str(), nullptr, 10));
        if ((nameChange && fieldNo == nameNo) || (contactChange && fieldNo == contactNo))
            clients.insert(
                uint32_t(std::strtoul(kqFldText(*xref->rec(), "File_Seq_No").c_str(), nullptr, 10)));
        wait.sleep();
    }
    auto* sync = dynamic_cast<SyncFileObj*>(clientFile_.get());
    // The count is remembered because the client file stays open for later updates; syncing is off
    // just for the saves in this loop.
    const int32_t savedCount = sync ? sync->syncCount : 0;
    if (sync) sync->disableSync();
    for (uint32_t seqNo : clients) {
        // A client that cannot be read or locked is skipped, and the loop goes on with the next
        // one.
        if (clientFile_->readSeqNo(seqNo) && clientFile_->lockRecord(0)) {
            clientFile_->updateRecord();
            clientFile_->unlockRecord();
        }
        wait.sleep();
    }
    if (sync) sync->syncCount = savedCount;
    xref->setIndex(previous);
}

void KQRelPtyFileObj::openMirrorFile(int index) {
    HV_TRACE("KQRelPtyFileObj::openMirrorFile");
    if (index == 0) kqSetBillingMirror(*this, 0, std::make_unique<ContactFileObj>(0));
}

// The second argument is ignored; empty text makes the other overload search by the key of the
// current record.
int KQRelPtyFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }

int KQRelPtyFileObj::searchMirrorFile(int index, const std::string& keyText) {
    // The cast gives null for an index other than 0, for a slot with no file and for a file of
    // another type; the answer is then 0, the same as for a contact not found.
    auto* billing = index == 0 ? dynamic_cast<ContactFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing || (keyText.empty() && !rec())) return 0;
    const std::string key = keyText.empty() ? kqFldText(*rec(), "RP_Key") : keyText;
    return billing->searchContact(key.c_str()) ? 1 : 0;
}

// After the base has made the record, the name parts are set from its key. "Smith/John" gives
// First_Name "John" and Last_Name "Smith" unless Org_Sw is "Y"; an organization, or a key without
// a slash, gets both parts emptied.
int KQRelPtyFileObj::newRecord(CtRecObj& src) {
    HV_TRACE("KQRelPtyFileObj::newRecord");
    if (SyncFileObj::newRecord(src) != 1 || !rec()) return 0;
    const std::string key = kqFldText(*rec(), "RP_Key");
    const size_t slash = key.find('/');
    const bool person = slash != std::string::npos && kqFldText(*rec(), "Org_Sw") != "Y";
    const std::pair<const char*, std::string> parts[] = {
        {"First_Name", person ? key.substr(slash + 1) : std::string()},
        {"Last_Name", person ? key.substr(0, slash) : std::string()}};
    for (const auto& [field, value] : parts) {
        const FldDefObj* fd = fileDef()->searchFldName(field);
        if (!fd || fd->type != ALPHATEXT) continue;
        // Cut to one less than the defined length. The lower bound of 0 keeps a length of 0 from
        // becoming a huge size after the cast, which would switch the cut off.
        rec()->fldRef(field).cvtFromStr(value.substr(0, size_t(std::max(fd->length - 1, 0))).c_str());
    }
    return 1;
}

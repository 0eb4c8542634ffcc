/*
 * Lays out the billing contact record, checks it, and carries each change to the
 * practice-management mirror and to the billing clients that show contact data. The definition is
 * built once, from two fixed field tables with the program's phone kinds between them, and the
 * records and files here share it. An update first reads the stored form into a second record,
 * then lets the sync base class write, and last compares the two forms to choose which clients to
 * rewrite. The client file for those rewrites is opened only when one is first needed and is then
 * kept.
 */
#include "billing/contact.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/wbfilemgr.h"
#include "billing/wblinks.h"
#include "dialogs/waitdlg.h"
#include "records/ctassert.h"
#include "records/errlist.h"
#include "records/numflds.h"
#include "runtime/globals.h"

#include "records/address.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/flddef.h"
#include "runtime/trace.h"

namespace {

// The fields before the phones.
const FldRow kLeadingFields[] = {
    {.name = "RP_Key", .desc = "Contact ID", .type = RELPTY, .attribs = FLD_MIRROR},
    {.name = "Name", .desc = "Full Name", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "Organization", .desc = "Organization", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "Org_Sw", .desc = "Organization Sw", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "Addr_No", .desc = "Default Address No", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "Phone1_Src", .desc = "Phone1 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone2_Src", .desc = "Phone2 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone3_Src", .desc = "Phone3 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone4_Src", .desc = "Phone4 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr1_Line1", .desc = "Addr1 Line 1", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr1_Line2", .desc = "Addr1 Line 2", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr1_Line3", .desc = "Addr1 Line 3", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr1_City", .desc = "Addr1 City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr1_State", .desc = "Addr1 State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Addr1_Zip", .desc = "Addr1 Zip", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Addr1_Country",
     .desc = "Addr1 Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_MIRROR},
    {.name = "Addr2_Line1", .desc = "Addr2 Line 1", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr2_Line2", .desc = "Addr2 Line 2", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr2_Line3", .desc = "Addr2 Line 3", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr2_City", .desc = "Addr2 City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr2_State", .desc = "Addr2 State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Addr2_Zip", .desc = "Addr2 Zip", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Addr2_Country",
     .desc = "Addr2 Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_MIRROR},
    {.name = "Addr3_Line1", .desc = "Addr3 Line 1", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr3_Line2", .desc = "Addr3 Line 2", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr3_Line3", .desc = "Addr3 Line 3", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr3_City", .desc = "Addr3 City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr3_State", .desc = "Addr3 State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Addr3_Zip", .desc = "Addr3 Zip", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Addr3_Country",
     .desc = "Addr3 Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_MIRROR},
};

// The fields after the phones.
const FldRow kTrailingFields[] = {
    {.name = "Email_Address1",
     .desc = "E-mail Address 1",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Email_Address2",
     .desc = "E-mail Address 2",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Email_Address3",
     .desc = "E-mail Address 3",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Addr1",
     .desc = "Address 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line1')"},
    {.name = "Addr2",
     .desc = "Address 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line2')"},
    {.name = "Addr3",
     .desc = "Address 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line3')"},
    {.name = "City",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_City')"},
    {.name = "State",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_State')"},
    {.name = "Zip",
     .desc = "Zip",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Zip')"},
    {.name = "Country",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Country')"},
    {.name = "Phone1",
     .desc = "Phone 1",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone1_Src), '', eval$(Phone1_Src))"},
    {.name = "Phone2",
     .desc = "Phone 2",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone2_Src), '', eval$(Phone2_Src))"},
    {.name = "Phone3",
     .desc = "Phone 3",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone3_Src), '', eval$(Phone3_Src))"},
    {.name = "Phone4",
     .desc = "Phone 4",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone4_Src), '', eval$(Phone4_Src))"},
    {.name = "Web_Page", .desc = "Web Page", .type = URLTEXT, .length = 1024, .attribs = FLD_MIRROR},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = FLD_MIRROR},
    {.name = "DK_Integration", .desc = "Docketra Integration", .type = BOOLVAL},
};

// Several contacts may carry the same organization, so that index is marked for duplicates; the
// contact key's index is not.
const IdxRow kContactIndexes[] = {
    {.name = nullptr, .attribs = IDX_COMPRESS, .segs = {{"RP_Key", 51}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"Organization", 51}}},
};

}  // namespace

ContactFileDefObj::ContactFileDefObj() : WBFileDefObj(true) { fileDesc = "Contact"; }

// The order of the three field tables fixes the field order of the layout that stored definitions
// are compared with. A kind added to the phone table therefore adds a field here and moves the
// trailing ones along.
void ContactFileDefObj::addFieldsIndexes() {
    HV_TRACE("ContactFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLeadingFields);
    // One phone field per kind of the program's table, the client's alternate
    // phones left out; the rows keep the texts they point at alive.
    const int kinds = getPhoneInfoCnt(true);
    std::vector<FldRow> phones;
    phones.reserve(size_t(kinds));
    for (int i = 0; i < kinds; ++i) {
        const PhoneInfo& kind = getPhoneInfo(i);
        phones.push_back({.name = kind.fieldName.c_str(),
                          .desc = kind.label.c_str(),
                          .type = PHONENO,
                          .length = 32,
                          .attribs = FLD_MIRROR});
    }
    addFieldTable(*this, phones);
    // The computed fields of this table read fields by a name built at run time. With Addr_No 2,
    // Addr1 evaluates Addr2_Line1; a number other than 2 or 3 falls back to address 1. Phone1
    // evaluates the field named in Phone1_Src and is empty when that source is blank.
    addFieldTable(*this, kTrailingFields);
    addIndexTable(*this, kContactIndexes);
}

// The table spells this field DK_Integration, so the lookup by capitals relies on field names
// being matched without regard to case. The fields must be laid out before this runs.
void ContactFileDefObj::setApiInfo() { getFldPhy(getFldPhyNo("DK_INTEGRATION"))->apiInfoSw = 1; }

ContactFileDefObj& contactFileDef() {
    static ContactFileDefObj def;
    // The initializer of this second static runs the layout once, on the first call, when def is
    // fully constructed and its virtual calls reach the overrides. Nothing run from staticFileInit
    // may call contactFileDef again, since re-entering the initialization of a static is undefined
    // behaviour.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// ---------------------------------------------------------------- record

namespace {

// Compares without regard to case and takes null as the empty text, so null and "" count as equal.
bool same(const char* a, const char* b) { return ::strcasecmp(a ? a : "", b ? b : "") == 0; }

// Returns a copy, so the texts of two fields can be held and compared side by side whatever the
// conversion does with its own buffer. Null becomes the empty text.
std::string textOf(BaseFld& f) {
    const char* t = f.cvtToStr();
    return t ? t : "";
}

// The order matters: initializeRecord pairs these names by position with its four default sources.
const char* const kPhoneSources[] = {"Phone1_Src", "Phone2_Src", "Phone3_Src", "Phone4_Src"};

// The address fields whose change the clients naming the contact show.
const char* const kAddressFields[] = {
    "Addr1_Line1",   "Addr1_Line2",   "Addr1_Line3",   "Addr1_City",  "Addr1_State", "Addr1_Zip",
    "Addr1_Country", "Addr2_Line1",   "Addr2_Line2",   "Addr2_Line3", "Addr2_City",  "Addr2_State",
    "Addr2_Zip",     "Addr2_Country", "Addr3_Line1",   "Addr3_Line2", "Addr3_Line3", "Addr3_City",
    "Addr3_State",   "Addr3_Zip",     "Addr3_Country", "Web_Page"};

// The client indexes by the contact that names a client and by its contact
// person; each continues with the secured switch and the client id.
constexpr int kClientByName = 6;
constexpr int kClientByContact = 7;

}  // namespace

// Expands to two statements, so it must be the whole body of an accessor. Each accessor gets its
// own static cache and so keeps the number of its own field; a cache shared between two names
// would mix them up.
#define CONTACT_FLD(name)  \
    static FldNoCache cache; \
    return *fldPtr(cachedFldPhyNo(name, cache))

// The file may be null: updateRecord makes such a record just to hold the stored form of a
// contact.
ContactRecObj::ContactRecObj(CtLookupFileObj* file) : CtLookupRecObj(contactFileDef(), file) {}

BaseFld& ContactRecObj::fldRpKey() { CONTACT_FLD("RP_Key"); }
BaseFld& ContactRecObj::fldName() { CONTACT_FLD("Name"); }
BaseFld& ContactRecObj::fldOrgSw() { CONTACT_FLD("Org_Sw"); }
BaseFld& ContactRecObj::fldOrganization() { CONTACT_FLD("Organization"); }
BaseFld& ContactRecObj::fldAddrNo() { CONTACT_FLD("Addr_No"); }

// The base setup runs first so that it cannot overwrite the defaults set here.
void ContactRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fldAddrNo().cvtFromStr("1");
    // The four defaults must differ from each other, or validateRec would refuse a new contact
    // left as it is. Each must also name a field of the contact to pass validateFld.
    const char* defaults[] = {"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};
    for (int i = 0; i < 4; ++i) fldRef(kPhoneSources[i]).cvtFromStr(defaults[i]);
}

bool ContactRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                BaseFld* field) {
    const char* value = text ? text : "";
    // When the base check fails, its own message and code go back unchanged and the checks below
    // are not reached.
    if (!CtRecObj::validateFld(name, value, message, code, field)) return false;
    int fail = FV_VALID;
    if (same(name, "RP_Key")) {
        if (!*value) fail = FV_REQUIRED;
    } else if (same(name, "Addr_No")) {
        // Text without a leading number, the empty text included, reads as 0 and is refused; 1 and
        // 3 pass, 4 does not.
        const long n = std::strtol(value, nullptr, 10);
        if (n < 1 || n > 3) fail = FV_OUT_OF_RANGE;
    } else if (same(name, "Phone1_Src") || same(name, "Phone2_Src") || same(name, "Phone3_Src") ||
               same(name, "Phone4_Src")) {
        // The computed phone evaluates this name as a field, so it must exist in the contact's
        // definition. A blank source is refused as well, though the phone expression could cope
        // with one.
        if (!*value || !getFileDef()->searchFldName(value)) fail = FV_NOT_IN_LIST;
    }
    if (fail == FV_VALID) return true;
    code = fail;
    message = fldValMsg(fail, field ? 14 : -1);
    return false;
}

bool ContactRecObj::validateRec(ErrListObj& errors) {
    // The base result can be dropped because its errors go into the same list, and the final count
    // decides.
    CtRecObj::validateRec(errors);
    if (static_cast<BoolFld&>(fldOrgSw()).isTrue()) {
        const std::string org = textOf(fldOrganization());
        // An organization must be filled in and equal the key exactly, upper and lower case
        // included: "Smith LLP" does not match a key "SMITH LLP".
        if (org.empty())
            errors.add("ORGANIZATION", "Must not be empty");
        else if (org != textOf(fldRpKey()))
            errors.add("ORGANIZATION", "Key must match Organization");
    }
    // The set starts with the first source and the loop adds the other three; a failed insert
    // means a repeat. With Work_Phone, Work_Fax, Work_Phone and Cellular_Phone, the error lands on
    // Phone3_Src, the later of the pair. Two blank sources count as a repeat too.
    std::set<std::string> seen{textOf(fldRef(kPhoneSources[0]))};
    for (int i = 1; i < 4; ++i) {
        const std::string source = textOf(fldRef(kPhoneSources[i]));
        if (!seen.insert(source).second) errors.add(kPhoneSources[i], "Duplicate Phone Source.");
    }
    // The verdict covers the whole list, so an error the caller had already put there also makes
    // this false.
    return errors.count() == 0;
}

// ---------------------------------------------------------------- file

namespace {

// Registered while this file's statics are initialized, so the file manager can open the contact
// file by its mirror id. Each call hands out a new object that is not kept here.
const bool kMirrorOpenerInstalled = W9FileManager::setOpener(
    "KQRELATE", [](uint32_t flags) -> CtFileObj* { return new ContactFileObj(flags); });

}  // namespace

ContactFileObj::ContactFileObj(uint32_t flags) {
    HV_TRACE("ContactFileObj::ContactFileObj");
    (void)kMirrorOpenerInstalled;
    def_ = &contactFileDef();
    syncCount = 1;
    fileIdStr = "KQRELATE";
    auxIdStr = "Contact File";
    fileMgr = &w9FileManager();
    // The one mirror slot is switched on only where the practice-management system is installed.
    syncSw[0] = gv->gvKQInstalled ? 1 : 0;
    openFile("w9cntact", flags);
    // A tolerant open that failed returns before the record exists, so callers passing that flag
    // must check lastError before using contactRec.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    // The unique_ptr owns the record; rec_ is the bare pointer the base class and contactRec work
    // through.
    record = std::make_unique<ContactRecObj>(this);
    rec_ = record.get();
}

ContactFileObj::~ContactFileObj() {
    // The base destructor runs after this body, so rec_ is cleared before the record is freed and
    // never points at a dead record.
    clientFile.reset();
    rec_ = nullptr;
    record.reset();
}

// Opens the file afresh with the given flags; the current record, the chosen index and the client
// file are not carried over.
CtFileObj* ContactFileObj::clone(uint32_t flags) { return new ContactFileObj(flags); }

// Selects the key index, builds a one-part key and puts the caller's index back whether or not the
// contact was found. A null key is searched as the empty text.
bool ContactFileObj::searchContact(const char* key) {
    const int before = setIndex(1);
    // Parts are appended to the shared key object, so it must be emptied first or the new key
    // would follow the old one.
    bko.reset();
    bko + (key ? key : "");
    const bool found = searchRecord(0);
    setIndex(before);
    return found;
}

void ContactFileObj::openMirrorFile(int index) {
    // Only slot 0 is served, and a mirror already open is kept, so repeated calls do no harm.
    if (index != 0 || mirFile[0]) return;
    mirFile[0] = openPracticeFile("KQRELATE", 0x80000);
    // After a failed open the slot stays null, and searchMirrorFile then reports the contact as
    // not found.
    if (!mirFile[0]) return;
    mirFile[0]->setSyncSys(1, false);
    // The setter returns the former value, so setting 0 and at once putting the result back is how
    // the setting is read. The mirror is then given the same one.
    const int alwaysValid = CtFileObj::setAlwaysValid(0);
    CtFileObj::setAlwaysValid(alwaysValid);
    mirFile[0]->setAlwaysValid(alwaysValid);
}

int ContactFileObj::searchMirrorFile(int index, int) {
    if (index != 0 || !mirFile[0]) return 0;
    // The key comes from the current record, so the contact to look for must already be in it.
    const std::string key = textOf(contactRec()->fldRpKey());
    return mirFile[0]->searchMain(key.c_str()) ? 1 : 0;
}

// The record argument is not used: what gets written is always the file's own current record.
bool ContactFileObj::updateRecord(CtRecObj*) {
    HV_TRACE("ContactFileObj::updateRecord");
    // A separate record takes the stored form, so reading it does not overwrite the edited values
    // waiting in the current one. It must be read before the write, which replaces that form.
    ContactRecObj previous;
    // Reported and gone on with: with the stored contact unknown, every client
    // that may depend on it is refreshed.
    const bool read =
        CT_CHECK(readSeqNo(getCurrSeqNo(), &previous), "readSeqNo(getCurrSeqNo(), &tmpRec) == PASS");
    // When the write fails, the clients are left untouched.
    if (!SyncFileObj::updateRecord(nullptr)) return false;
    updateDependentVirtBufs(read ? &previous : nullptr);
    return true;
}

void ContactFileObj::updateDependentVirtBufs(CtRecObj* previous) {
    HV_TRACE("ContactFileObj::updateDependentVirtBufs");
    ContactRecObj& now = *contactRec();
    auto differs = [&](const char* name) {
        return textOf(previous->fldRef(name)) != textOf(now.fldRef(name));
    };
    bool byName = false;
    bool byContact = false;
    // The null test comes first because differs reads through previous. A different sequence
    // number means previous is another contact, so comparing fields would tell nothing and both
    // groups are refreshed, as they are for a new name.
    if (!previous || previous->sequenceNo() != now.sequenceNo() || differs("Name")) {
        byName = byContact = true;
    } else {
        // Address and web page changes concern clients named by this contact; e-mail and phone
        // changes concern those having it as contact person. A new Addr1_City alone walks only the
        // first group, a new Email_Address2 alone only the second.
        for (const char* name : kAddressFields) byName = byName || differs(name);
        for (const char* name : {"Email_Address1", "Email_Address2", "Email_Address3"})
            byContact = byContact || differs(name);
        for (int i = 0; !byContact && i < getPhoneInfoCnt(true); ++i)
            byContact = differs(getPhoneInfo(i).fieldName.c_str());
    }
    // Leaves before the client file is opened or the wait dialog is made.
    if (!byName && !byContact) return;

    if (!clientFile) clientFile = std::make_unique<ClientFileObj>(0);
    WaitDlgParms parms("Updating Related Records", false);
    parms.showDelay = 5;
    WaitDlg wait(parms);
    // The clients' practice copies hold no computed fields: nothing to mirror.
    const bool mirrored = clientFile->disableSync();
    const int index = clientFile->currentIndex();
    // Shared by both passes, so a client that refers to the contact both ways is rewritten once.
    std::vector<uint32_t> done;
    if (byName) rewriteClients(kClientByName, done, wait);
    if (byContact) rewriteClients(kClientByContact, done, wait);
    // Mirroring is switched on again only if it was on before. The client file outlives this call,
    // so its index is restored too.
    if (mirrored) clientFile->syncCount = 1;
    clientFile->setIndex(index);
}

void ContactFileObj::rewriteClients(int index, std::vector<uint32_t>& done, WaitDlg& wait) {
    ClientFileObj& clients = *clientFile;
    const std::string key = textOf(contactRec()->fldRpKey());
    clients.setIndex(index);
    clients.clearRecord();
    clients.bko.reset();
    // The key stops after the contact and a secured switch of false, leaving out the client id. As
    // a prefix it therefore matches each unsecured client of this contact and no secured one.
    clients.bko + key.c_str();
    clients.bko + false;
    // Copied with its length, so zero bytes in the key survive and the prefix stays fixed whatever
    // the loop does with bko.
    const std::string prefix(reinterpret_cast<const char*>(clients.bko.getKey()),
                             size_t(clients.bko.keyLength()));
    for (int d = CT_FIRST; clients.stepSet(prefix.data(), int(prefix.size()), d); d = CT_NEXT) {
        const uint32_t seqNo = clients.getCurrSeqNo();
        // Clients already done are skipped before a lock is tried. One whose lock cannot be had at
        // once is passed over without waiting and not entered in done, so the second pass may
        // still try it.
        if (std::find(done.begin(), done.end(), seqNo) == done.end() && clients.lockRecord(CT_LOCK_NOWAIT)) {
            done.push_back(seqNo);
            // No field is edited here; writing the client again is what renews the stored values
            // it takes from the contact.
            clients.updateRecord();
            clients.updateAmicus();
            clients.unlockRecord();
        }
        wait.sleep();
    }
}

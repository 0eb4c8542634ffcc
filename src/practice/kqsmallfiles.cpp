/*
 * Holds the field and index tables of three files, with the record and file rules that go beyond
 * the common base. Values derived from other fields are refreshed just before a write: bare
 * document names from their paths, and the eNote status number from its flags. A new eNote with no
 * id is added first and then numbered from its own sequence number. When records are read,
 * isValidRecord decides what the current user may see, by owner for eNotes and by secured client
 * for the sync log. Privileged users and files switched to always valid skip those tests.
 */
#include "practice/kqsmallfiles.h"

#include <strings.h>

#include <cstring>

#include "practice/kqcalrights.h"
#include "records/basefld.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/textflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

std::string textOf(CtRecObj& rec, const char* name) { return kqFldText(rec, name); }
// Blank or non-numeric text gives 0, so an empty Message_ID counts as not yet assigned, just like
// a stored 0.
long longOf(CtRecObj& rec, const char* name) { return std::atol(kqFldText(rec, name).c_str()); }
// Exactly "Y" counts as yes; blank, "N" and a lower-case "y" are all no.
bool yes(CtRecObj& rec, const char* name) { return textOf(rec, name) == "Y"; }

std::string upper(std::string text) {
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // above 127 can be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads the switch by setting it to 0, which returns the old value, and then puts that value back.
// The CtFileObj:: prefix calls the base version directly, past any override in a derived class.
bool alwaysValid(CtFileObj& file) {
    const int on = file.CtFileObj::setAlwaysValid(0);
    file.CtFileObj::setAlwaysValid(on);
    return on != 0;
}

// ---- document history

const FldRow kDocFields[] = {
    {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = 0x2, .lookupNo = KQ_FILE_CLIENT},
    {.name = "Date", .desc = "Date Generated", .type = DATEVAL, .attribs = 0x2},
    {.name = "Resp", .desc = "Responsible", .type = USERID, .attribs = 0x2, .lookupNo = KQ_FILE_USER},
    {.name = "User_ID", .desc = "Performed By", .type = USERID, .attribs = 0x2, .lookupNo = KQ_FILE_USER},
    {.name = "To_Whom", .desc = "To Whom Directed", .type = ALPHATEXT, .length = 41, .attribs = 0x12},
    {.name = "Desc", .desc = "Description", .type = ALPHATEXT, .length = 129, .attribs = 0x1a},
    {.name = "Location", .desc = "Location", .type = ALPHATEXT, .length = 21, .attribs = 0x2},
    {.name = "Coded_Doc", .desc = "Coded Doc Name", .type = FILENAMETEXT, .length = 260, .attribs = 0x2},
    {.name = "Assemb_Doc", .desc = "Assembled Doc Name", .type = FILENAMETEXT, .length = 260, .attribs = 0x2},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x1a},
    {.name = "Coded_Name_Only",
     .desc = "Coded Doc Name Only",
     .type = ALPHATEXT,
     .length = 32,
     .attribs = 0x10002},
    {.name = "Assemb_Name_Only",
     .desc = "Assembled Doc Name Only",
     .type = ALPHATEXT,
     .length = 32,
     .attribs = 0x10002},
    {.name = "Related_Party", .desc = "Contact", .type = RELPTY, .attribs = 0x2, .lookupNo = KQ_FILE_RELATE},
};

// The second and third indexes are built on the two name-only fields, which is why setNameFields
// has to run before each add and update: a stale name there would make the document impossible to
// find by its current name.
const IdxRow kDocIndexes[] = {
    {.name = "Client",
     .desc = "Client/Entry Order",
     .attribs = 0x2,
     .segs = {{"Client_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Coded Name Only", .desc = "For Internal Use", .attribs = 0x3, .segs = {{"Coded_Name_Only"}}},
    {.name = "Assembled Name Only",
     .desc = "For Internal Use",
     .attribs = 0x3,
     .segs = {{"Assemb_Name_Only"}}},
    {.name = "Date Generated", .desc = "Date Generated", .attribs = 0x1, .segs = {{"Date"}, {"Client_ID"}}},
    {.name = "Performed By", .desc = "Performed By", .attribs = 0x1, .segs = {{"User_ID"}, {"Date"}}},
    {.name = "Responsible", .desc = "Responsible", .attribs = 0x1, .segs = {{"Resp"}, {"Date"}}},
};

void setNameFields(CtRecObj& rec) {
    for (auto [path, name] :
         {std::pair{"Coded_Doc", "Coded_Name_Only"}, std::pair{"Assemb_Doc", "Assemb_Name_Only"}}) {
        // A field that is missing or is not an AlphaFld is skipped. The truncating conversion is
        // used because a path field may hold 260 characters, while the name-only field is declared
        // with length 32.
        auto* fld = dynamic_cast<AlphaFld*>(rec.fldPtr(name));
        if (fld) fld->cvtFromStrTrunc(kqDocFileName(textOf(rec, path)).c_str());
    }
}

// ---- eNote

constexpr uint32_t kNotCopied = 0x10000;

// Status is not filled in by hand: setStatusField works it out from Read, Forwarded, Replied and
// Deleted. Date and Time must stay DATEVAL and TIMEVAL, since createPromoEnote casts them to
// DateFld and TimeFld without a check.
const FldRow kIMFields[] = {
    {.name = "Urgent", .desc = "Urgent", .type = BOOLVAL, .attribs = 0x2002},
    {.name = "Status", .desc = "Status", .type = LONGVAL, .attribs = 0x2},
    {.name = "Read", .desc = "Read", .type = BOOLVAL, .attribs = 0x2002 | kNotCopied},
    {.name = "Deleted", .desc = "Deleted", .type = BOOLVAL, .attribs = 0x2002 | kNotCopied},
    {.name = "Forwarded", .desc = "Forwarded", .type = BOOLVAL, .attribs = 0x2002 | kNotCopied},
    {.name = "Replied", .desc = "Replied", .type = BOOLVAL, .attribs = 0x2002 | kNotCopied},
    {.name = "Link_SeqNo", .desc = "Link SeqNo", .type = LONGVAL, .attribs = 0x2},
    {.name = "Link_Aop", .desc = "Link Aop", .type = ALPHATEXT, .length = 9, .attribs = 0x2 | kNotCopied},
    {.name = "Link_File", .desc = "Link File", .type = ALPHATEXT, .length = 9, .attribs = 0x2 | kNotCopied},
    {.name = "Journal_SeqNo", .desc = "Journal SeqNo", .type = LONGVAL, .attribs = 0x2},
    {.name = "Cal_SeqNo", .desc = "Cal SeqNo", .type = LONGVAL, .attribs = 0x2},
    {.name = "Fee_SeqNo", .desc = "Fee SeqNo", .type = LONGVAL, .attribs = 0x2},
    {.name = "Date", .desc = "Date", .type = DATEVAL, .attribs = 0x3},
    {.name = "Time", .desc = "Time", .type = TIMEVAL, .attribs = 0x3},
    {.name = "From", .desc = "From", .type = USERID, .attribs = 0x3, .lookupNo = KQ_FILE_USER},
    {.name = "To_List", .desc = "To", .type = MEMOTEXT, .length = 45001, .attribs = 0x3},
    {.name = "Message", .desc = "Message", .type = MEMOTEXT, .length = 45001, .attribs = 0x2},
    {.name = "Direction", .desc = "Direction", .type = CHARVAL, .attribs = 0x3},
    {.name = "Owner", .desc = "Owner", .type = USERID, .attribs = 0x3, .lookupNo = KQ_FILE_USER},
    {.name = "Message_ID",
     .desc = "Message ID",
     .type = LONGVAL,
     .attribs = 0x2 | kNotCopied,
     .minText = "1"},
    {.name = "Source_ID", .desc = "Source ID", .type = LONGVAL, .attribs = 0x2 | kNotCopied},
};

// The first row must keep Owner as its leading segment, because userNeverEnoted searches index 1
// with nothing but an owner in the key.
const IdxRow kIMIndexes[] = {
    {.name = "Admin: Owner",
     .desc = "Owner/Entry Order",
     .attribs = 0x2,
     .segs = {{"Owner"}, {ENTRY_ORDER_SEG}}},
    {.name = "Owner_Read_Direction",
     .desc = "Owner / Read / Direction / ID",
     .attribs = 0x2,
     .segs = {{"Owner"}, {"Read"}, {"Direction"}, {"Message_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Message_ID",
     .desc = "ID / Owner / Direction",
     .attribs = 0x2,
     .segs = {{"Message_ID"}, {"Owner"}, {"Direction"}}},
    {.name = "Owner/Entry Order",
     .desc = "Owner/Deleted/Entry Order",
     .attribs = 0x2,
     .segs = {{"Owner"}, {"Deleted"}, {ENTRY_ORDER_SEG}}},
    {.name = "Owner/Direction",
     .desc = "Owner/Deleted/Direction",
     .attribs = 0x2,
     .segs = {{"Owner"}, {"Deleted"}, {"Direction"}, {ENTRY_ORDER_SEG}}},
    {.name = "Owner/Read",
     .desc = "Owner/Deleted/Direction/Read",
     .attribs = 0x2,
     .segs = {{"Owner"}, {"Deleted"}, {"Direction"}, {"Read"}, {ENTRY_ORDER_SEG}}},
    {.name = "Admin: Deleted",
     .desc = "Deleted/Entry Order",
     .attribs = 0x2,
     .segs = {{"Deleted"}, {ENTRY_ORDER_SEG}}},
};

// ---- Outlook sync log

constexpr uint32_t kLog = 0x20000;

const FldRow kLogFields[] = {
    {.name = "Action", .desc = "Action", .type = ALPHATEXT, .length = 2, .attribs = 0x3 | kLog},
    {.name = "Direction", .desc = "Direction", .type = ALPHATEXT, .length = 2, .attribs = 0x2 | kLog},
    {.name = "Description", .desc = "Description", .type = MEMOTEXT, .length = 45001, .attribs = 0x2 | kLog},
    {.name = "Success", .desc = "Success", .type = BOOLVAL, .attribs = 0x2 | kLog},
    {.name = "Sync_Date", .desc = "Sync Date", .type = DATEVAL, .attribs = 0x3 | kLog},
    {.name = "Sync_Time", .desc = "Sync Time", .type = TIMEVAL, .attribs = 0x3 | kLog},
    {.name = "Ran_By", .desc = "Run By", .type = USERID, .attribs = 0x3 | kLog, .lookupNo = KQ_FILE_USER},
    {.name = "SyncId", .desc = "Sync ID", .type = LONGVAL, .attribs = 0x3 | kLog},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x2 | kLog},
    {.name = "Sync_Type", .desc = "Sync Type", .type = ALPHATEXT, .length = 2, .attribs = 0x3 | kLog},
    {.name = "Record_Type", .desc = "Record Type", .type = ALPHATEXT, .length = 2, .attribs = 0x2 | kLog},
    {.name = "DK_SeqNo", .desc = "Record SeqNo", .type = LONGVAL, .attribs = 0x2 | kLog},
    {.name = "Cal_Due_Date", .desc = "Calendar Due Date", .type = DATEVAL, .attribs = 0x2 | kLog},
    {.name = "Cal_Start_Time", .desc = "Calendar Start Time", .type = TIMEVAL, .attribs = 0x2 | kLog},
    {.name = "Client_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 13, .attribs = 0x2 | kLog},
    {.name = "Owner", .desc = "Owner", .type = USERID, .attribs = 0x2 | kLog, .lookupNo = KQ_FILE_USER},
    {.name = "Private", .desc = "Private", .type = BOOLVAL, .attribs = 0x2 | kLog},
    {.name = "Secure", .desc = "Secure", .type = BOOLVAL, .attribs = 0x2 | kLog},
    {.name = "OL_StoreId",
     .desc = "Outlook Store ID",
     .type = MEMOTEXT,
     .length = 45001,
     .attribs = 0x2 | kLog},
    {.name = "OL_EntryId",
     .desc = "Outlook Entry ID",
     .type = MEMOTEXT,
     .length = 45001,
     .attribs = 0x2 | kLog},
    {.name = "Billing_Change", .desc = "Billing Change", .type = BOOLVAL, .attribs = 0x2 | kLog},
};

// Each key ends with the entry order, so records that share the leading values, such as the
// actions of one SyncId, are listed in the order they were added.
const IdxRow kLogIndexes[] = {
    {.name = "Ran_By/SyncId/Entry Order",
     .desc = "Ran_By/SyncId/Entry Order",
     .attribs = 0x2,
     .segs = {{"Ran_By"}, {"SyncId"}, {ENTRY_ORDER_SEG}}},
    {.name = "Ran_By/Success/Entry Order",
     .desc = "Ran_By/Success/Entry Order",
     .attribs = 0x2,
     .segs = {{"Ran_By"}, {"Success"}, {ENTRY_ORDER_SEG}}},
    {.name = "Billing_Change/Sync_Date/Entry Order",
     .desc = "Billing_Change/Sync_Date/Entry Order",
     .attribs = 0x2,
     .segs = {{"Billing_Change"}, {"Sync_Date"}, {ENTRY_ORDER_SEG}}},
    {.name = "Sync_Date/Entry Order",
     .desc = "Sync_Date/Entry Order",
     .attribs = 0x2,
     .segs = {{"Sync_Date"}, {ENTRY_ORDER_SEG}}},
    {.name = "Ran_By/Success/SyncId/Entry Order",
     .desc = "Ran_By/Success/SyncId/Entry Order",
     .attribs = 0x2,
     .segs = {{"Ran_By"}, {"Success"}, {"SyncId"}, {ENTRY_ORDER_SEG}}},
};

}  // namespace

// ---------------------------------------------------------------- document history

std::string kqDocFileName(const std::string& path) {
    // Cuts after the last separator of any kind: "C:\docs/a.doc" gives "a.doc" and "C:a.doc" gives
    // the same. A text without a separator comes back whole, and one that ends in a separator
    // gives an empty name.
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

KQDocHistFileDefObj::KQDocHistFileDefObj() : KQFileDefObj(false) { fileDesc = "Document Management"; }

void KQDocHistFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQDocHistFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kDocFields);
    addIndexTable(*this, kDocIndexes);
}

KQDocHistFileObj::KQDocHistFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_DOCMGT, openFlags | KQ_OPEN_OWN_RECORD) {
    // After a failed quiet open or a raw open no record object is made here, which is why
    // addRecordPF and updateRecord test for a record before they fill in the names.
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    if ((openFlags & KQ_OPEN_RAW) || !isOpen() || !fileDef()) return;
    setRecord(std::make_unique<KQDocHistRecObj>(this, fileDef()));
}

bool KQDocHistFileObj::addRecordPF() {
    if (rec()) setNameFields(*rec());
    return KQFileObj::addRecordPF();
}

// Adds through addRecordPF and passes a failure on to reportError as well. A caller that wants to
// deal with a failure itself calls addRecordPF, which reports nothing at this level.
bool KQDocHistFileObj::addRecord() {
    const bool ok = addRecordPF();
    if (!ok) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return ok;
}

bool KQDocHistFileObj::updateRecord(CtRecObj* record) {
    // Null means the file's current record. The names are set on the same record that the base
    // class then writes.
    if (CtRecObj* r = record ? record : rec()) setNameFields(*r);
    return KQFileObj::updateRecord(record);
}

// ---------------------------------------------------------------- eNote

std::string kqPromoEnoteText() {
    // Commas separate the lines of the message, not the line breaks in the source: neighbouring
    // literals without a comma join into one line. Dropping a comma would silently merge two lines
    // of the message.
    const char* const lines[] = {
        "Welcome to Docketra eNote",
        "",
        "Start using eNote today for quick communication with other Docketra users in your office.",
        "",
        "Some of the benefits of using eNote you'll see immediately are:",
        "    o  Reduce clutter in your e-mail inbox",
        "           -  \"Your lunch appointment is at the front desk\" no longer needs to be an e-mail.",
        "    o  Keep users up-to-date regarding new records.",
        "           -  \"A fee agreement was just added to the client's file; please review it before "
        "tomorrow's "
        "meeting.\"",
        "    o  Notify users of urgent Event and Task changes.",
        "           -  \"Our visitor is running at least thirty minutes late; I will let you know when they "
        "arrive.\"",
        "    o  Easily alert users of required maintenance tasks.",
        "           -  \"Remember to log out by 5:30pm tonight so I can add those fields you wanted to the "
        "Client "
        "file.\"",
        "",
        "For more information on how beneficial eNote can be for your firm, contact your local Reseller, the "
        "Vanto & "
        "Docketra Support department, or press F1 to view Help and launch the eNote Training Video!",
    };
    std::string text;
    // The line break goes before each line but the first, so the text does not end with one.
    for (size_t i = 0; i < std::size(lines); ++i) text += (i ? "\r\n" : "") + std::string(lines[i]);
    return text;
}

// Packs four flags into one number, one hexadecimal digit each, and stores it as decimal text. A
// message that is read and replied to gives 0x1 + 0x100 = 0x101, stored as "257". Urgent has no
// part in it. The flags are the source, so a value written to Status by hand is lost at the next
// add or update.
void KQIMRecObj::setStatusField() {
    int32_t status = 0;
    if (yes(*this, "Read")) status |= 0x1;
    if (yes(*this, "Forwarded")) status |= 0x10;
    if (yes(*this, "Replied")) status |= 0x100;
    if (yes(*this, "Deleted")) status |= 0x1000;
    fldRef("Status").cvtFromStr(std::to_string(status).c_str());
}

KQIMFileDefObj::KQIMFileDefObj() : KQFileDefObj(false) {
    fileDesc = "eNote";
    setHugeFileSw(true);
}

void KQIMFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQIMFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kIMFields);
    addIndexTable(*this, kIMIndexes);
}

KQIMFileObj::KQIMFileObj(uint32_t openFlags) : KQFileObj(0, KQ_FILE_ENOTE, openFlags | KQ_OPEN_OWN_RECORD) {
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    // '1' as a char: GCC 12 takes the copy of a one-letter literal for an overlap.
    if (fileDef())
        if (FldDefObj* id = fileDef()->searchFldName("Message_ID")) id->minText = '1';
    if ((openFlags & KQ_OPEN_RAW) || !isOpen() || !fileDef()) return;
    setRecord(std::make_unique<KQIMRecObj>(this, fileDef()));
}

// Adds the message in two steps when it has no id: the sequence number that serves as the id
// exists only after the add. A message added as sequence number 57 with id 0 is thus rewritten
// with Message_ID 57. An id the caller has already set is kept, so several copies can carry the
// same one. Without a KQIMRecObj nothing is added.
bool KQIMFileObj::addRecordPF() {
    auto* r = dynamic_cast<KQIMRecObj*>(rec());
    if (!r) return false;
    r->setStatusField();
    if (!KQFileObj::addRecordPF()) return false;
    if (longOf(*r, "Message_ID") == 0) {
        // While this is on, isValidRecord skips its owner test, so a message just added to another
        // user's mailbox is not refused. The old setting must be put back afterwards, or this file
        // object would go on showing other users' messages.
        const int previous = setAlwaysValid(1);
        if (lockRecord(0)) {
            // Tested again once the lock is held, so an id that is there by then is not
            // overwritten.
            if (longOf(*r, "Message_ID") == 0) {
                r->fldRef("Message_ID").cvtFromStr(std::to_string(getCurrSeqNo()).c_str());
                // Calls the base version directly: the status was already worked out before the
                // add, and only the id has changed since.
                KQFileObj::updateRecord();
            }
            unlockRecord();
        }
        setAlwaysValid(previous);
    }
    return true;
}

bool KQIMFileObj::addRecord() {
    const bool ok = addRecordPF();
    if (!ok) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return ok;
}

bool KQIMFileObj::updateRecord(CtRecObj* record) {
    // The status is set on the record about to be written, the one passed in or the current one. A
    // record of another class is written without this step.
    if (auto* r = dynamic_cast<KQIMRecObj*>(record ? record : rec())) r->setStatusField();
    return KQFileObj::updateRecord(record);
}

// The base class check comes first and can refuse the record for everyone. After that a message is
// shown to its owner, whatever the case of the id, and to others only if they are privileged or
// the file is switched to always valid.
bool KQIMFileObj::isValidRecord() {
    if (!KQFileObj::isValidRecord()) return false;
    if (gv->gvPrivilegedUser || alwaysValid(*this)) return true;
    return rec() && ::strcasecmp(textOf(*rec(), "Owner").c_str(), gv->gvUserId.c_str()) == 0;
}

// Without a record object the answer is true, as no message can be looked at. A successful search
// leaves the message found as the current record, but the index is put back in either case.
bool KQIMFileObj::userNeverEnoted(const std::string& userId) {
    HV_TRACE("KQIMFileObj::userNeverEnoted");
    if (!rec()) return true;
    const int previous = setIndex(1);
    bool found = false;
    // Owners are kept as written; the welcome eNote's in upper case.
    for (const std::string& id : {userId, upper(userId)}) {
        bko.reset();
        bko + id;
        // The key covers only the first segment of the index, so the record found may belong to
        // someone else; comparing its Owner settles that.
        if (searchRecord(1) && ::strcasecmp(textOf(*rec(), "Owner").c_str(), userId.c_str()) == 0) {
            found = true;
            break;
        }
    }
    setIndex(previous);
    return !found;
}

// Replaces whatever the current record holds, so unsaved changes in it are lost. It does not look
// for an earlier message itself: calling it twice adds two, and userNeverEnoted is the test to
// make beforehand. A failed add is returned but not passed to reportError here.
bool KQIMFileObj::createPromoEnote(const std::string& userId) {
    HV_TRACE("KQIMFileObj::createPromoEnote");
    CtRecObj* r = rec();
    if (!r) return false;
    clearRecord();
    r->initializeRecord();
    const std::string id = upper(userId);
    // The 0 makes addRecordPF number the message from its sequence number.
    r->fldRef("Message_ID").cvtFromStr("0");
    r->fldRef("Direction").cvtFromStr("R");
    // The user is owner, sender and recipient at once, in upper case, which userNeverEnoted allows
    // for with its second key.
    for (const char* name : {"Owner", "From", "To_List"}) r->fldRef(name).cvtFromStr(id.c_str());
    r->fldRef("Message").cvtFromStr(kqPromoEnoteText().c_str());
    static_cast<DateFld&>(r->fldRef("Date")).setToCurrent();
    static_cast<TimeFld&>(r->fldRef("Time")).setToCurrent();
    // With all of these at "N", setStatusField gives a status of 0 during the add.
    for (const char* name : {"Urgent", "Read", "Deleted", "Forwarded", "Replied"})
        r->fldRef(name).cvtFromStr("N");
    for (const char* name : {"Journal_SeqNo", "Fee_SeqNo", "Cal_SeqNo", "Link_SeqNo"})
        r->fldRef(name).cvtFromStr("0");
    r->fldRef("Link_Aop").setEmpty();
    r->fldRef("Link_File").setEmpty();
    return addRecordPF();
}

// ---------------------------------------------------------------- Outlook sync log

bool KQOLLogRecObj::checkPrivateBrowseRights() {
    const std::string owner = textOf(*this, "Owner");
    if (owner.empty() || !yes(*this, "Private") || ::strcasecmp(owner.c_str(), gv->gvUserId.c_str()) == 0)
        return true;
    return kqCalRightsMgr().getCalendarRights(gv->gvUserId, owner).privateBrowseRights != 0;
}

void KQOLLogRecObj::clearPrivateFields() {
    FileDefObj* def = getFileDef();
    for (const char* name : {"Client_ID", "Description", "Comments"}) {
        const FldDefObj* fd = def->searchFldName(name);
        // A field missing from the definition is skipped, and so is one with bit 0x10000. With the
        // attributes of kLogFields, 0x2 and 0x20000 make 0x20002, which lacks that bit, so all
        // three fields are emptied.
        if (fd && !(fd->attribs & 0x10000)) fldRef(name).setEmpty();
    }
}

KQOLLogFileDefObj::KQOLLogFileDefObj() : KQFileDefObj(false) {
    fileDesc = "Outlook Sync Log";
    setHugeFileSw(true);
}

void KQOLLogFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQOLLogFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLogFields);
    addIndexTable(*this, kLogIndexes);
}

KQOLLogFileObj::KQOLLogFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_OLLOG, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQOLLogFileObj::KQOLLogFileObj");
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    if (!isOpen() || !fileDef()) return;
    if (!(openFlags & KQ_OPEN_RAW)) setRecord(std::make_unique<KQOLLogRecObj>(this, fileDef()));
    // Raw and data-only opens leave the resource record alone; a data-only open has already got
    // its record object above.
    if (openFlags & (KQ_OPEN_RAW | KQ_OPEN_DATA_ONLY)) return;
    // Sets up the resource record once, for a log that is still empty and has none that can be
    // read. A log with records in it is left as it is.
    if (recordCount() == 0 && !readResRec(KQ_OLLOG_RES_TYPE, 1)) {
        CtTransProc transaction;
        // The buffer is sized before it is fetched. Its two bytes are the character "0" and the
        // terminating zero, both copied by the memcpy, and the length test guards that copy.
        setResBufferSize(2);
        size_t length = 0;
        uint8_t* data = getResBuffer(&length);
        if (data && length >= 2) {
            std::memcpy(data, "0", 2);
            updateResRec(KQ_OLLOG_RES_TYPE, 1);
        }
        if (!transaction.commit()) CtTransProc::reportFailedCommit();
    }
}

// Records not marked secure need no further test. For a secure one the cache decides by client and
// current user, and without a cache the record is refused rather than shown. The client id is
// looked up in upper case, the user id as it stands.
bool KQOLLogFileObj::isValidRecord() {
    if (!KQFileObj::isValidRecord()) return false;
    if (gv->gvPrivilegedUser || alwaysValid(*this)) return true;
    if (!rec() || !yes(*rec(), "Secure")) return true;
    SecureClientCache* cache = kqSecureClientCache();
    if (!cache) return false;
    return cache->isValid(upper(textOf(*rec(), "Client_ID")), gv->gvUserId);
}

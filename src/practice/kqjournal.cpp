/*
 * Defines the client journal: its field and index tables, the checks on a journal record, and the
 * file operations that keep its "B" records in step with billing. Adds and updates set the Status
 * field before the base class writes, because the "Status" index admits records by that value.
 * Billing is reached through one link pointer shared by every journal object, and it has to be
 * installed before a journal is constructed for the constructor to switch mirroring on. A walk
 * over the billing notes needs syncStepSetup before stepSync, since stepping relies on the index
 * and key set up there.
 */
#include "practice/kqjournal.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "practice/kqfilemgr.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "records/timespan.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Not owned: setKQBillingNoteLink only swaps the pointer, so the installer must keep the link
// alive while journals may use it.
KQBillingNoteLink* gNoteLink = nullptr;

// Index numbers count from 1 in the order of kIndexes, so 4 is "Type/Client". Inserting or moving
// a row above it would send searchW9Case and syncStepSetup to another index.
constexpr int kTypeClientIndex = 4;
constexpr int kBillingMirror = 0;

// The other functions here reach fields by these names, so a renamed row must be followed through
// the code, the index segments and the index conditions. Record_Type defaults to "N"; a billing
// note gets its "B" explicitly in newRecord.
const FldRow kFields[] = {
    {.name = "Record_Type",
     .desc = "Record Type",
     .type = ALPHATEXT,
     .length = 2,
     .attribs = 0x80c03,
     .defaultText = "N",
     .options = {"B", "E", "N", "P", "R", "T"}},
    {.name = "Date", .desc = "Date", .type = DATEVAL, .attribs = 0x6},
    {.name = "Time", .desc = "Time", .type = TIMEVAL, .attribs = 0x2},
    {.name = "Duration", .desc = "Duration", .type = ALPHATEXT, .length = 12, .attribs = 0x20002},
    {.name = "Status", .desc = "Status", .type = ALPHATEXT, .length = 2, .attribs = 0xa0002},
    {.name = "Desc", .desc = "Description", .type = MEMOTEXT, .length = 45001, .attribs = 0x401e},
    {.name = "Client_ID",
     .desc = "Client ID",
     .type = CLIENTID,
     .attribs = 0x4002,
     .lookupNo = KQ_FILE_CLIENT},
    {.name = "Related_Party", .desc = "Contact", .type = RELPTY, .attribs = 0x2, .lookupNo = KQ_FILE_RELATE},
    {.name = "User_ID", .desc = "User ID", .type = USERID, .attribs = 0x6, .lookupNo = KQ_FILE_USER},
    {.name = "Sent_Received", .desc = "Sent/Received", .type = ALPHATEXT, .length = 2, .attribs = 0x0},
    {.name = "To_From", .desc = "To/From", .type = EMAILADDR, .length = 45001, .attribs = 0x4},
    {.name = "Subject", .desc = "Subject", .type = ALPHATEXT, .length = 61, .attribs = 0x12},
    {.name = "Spoke_With", .desc = "Spoke With", .type = BOOLVAL, .attribs = 0x2002},
    {.name = "Returned_Call", .desc = "Returned Call", .type = BOOLVAL, .attribs = 0x2002},
    {.name = "Left_Message", .desc = "Left Message", .type = BOOLVAL, .attribs = 0x2002},
    {.name = "Voice_Message", .desc = "Voice Message", .type = BOOLVAL, .attribs = 0x2002},
    {.name = "User_Updating",
     .desc = "User Updating",
     .type = USERID,
     .attribs = 0x90002,
     .lookupNo = KQ_FILE_USER},
    {.name = "First_Date", .desc = "First Date", .type = DATEVAL, .attribs = 0x20002},
    {.name = "Last_Date", .desc = "Last Date", .type = DATEVAL, .attribs = 0x20002},
    {.name = "First_Time", .desc = "First Time", .type = TIMEVAL, .attribs = 0x20002},
    {.name = "Last_Time", .desc = "Last Time", .type = TIMEVAL, .attribs = 0x20002},
    {.name = "Date_Time", .desc = "Duration", .type = TIMESPAN, .length = 10001, .attribs = 0x2},
    {.name = "Fee_SeqNo", .desc = "Fee SeqNo", .type = LONGVAL, .attribs = 0x90002},
    {.name = "Research_URL", .desc = "Research URL", .type = URLTEXT, .length = 1024, .attribs = 0x2},
    {.name = "Research_File", .desc = "Research File", .type = FILENAMETEXT, .length = 261, .attribs = 0x2},
    {.name = "Email_Body", .desc = "E-mail Body", .type = MEMOTEXT36, .attribs = 0x20012},
    {.name = "Email_Attachments", .desc = "E-mail Attachments", .type = MEMOTEXT38, .attribs = 0x2},
    {.name = "Email_To", .desc = "To", .type = EMAILADDR, .length = 45001, .attribs = 0x2},
    {.name = "Email_From", .desc = "From", .type = EMAILADDR, .length = 101, .attribs = 0x2},
    {.name = "Email_CC", .desc = "CC", .type = EMAILADDR, .length = 45001, .attribs = 0x2},
    {.name = "Email_BCC", .desc = "BCC", .type = EMAILADDR, .length = 45001, .attribs = 0x2},
    {.name = "Phone_No", .desc = "Phone #", .type = PHONENO, .length = 32, .attribs = 0x12},
};

// The position of a row is its index number, so new rows belong at the end. A row with a condExpr
// holds only the records that meet it: "Status" keeps the records with Status "U", and
// "Internal_2" those with a Fee_SeqNo above zero. Changing a status or type therefore also moves a
// record in or out of an index.
const IdxRow kIndexes[] = {
    {.name = "Client_Date",
     .desc = "Client/Date Order",
     .attribs = 0x2,
     .segs = {{"Client_ID"}, {"Date"}, {"Time"}, {ENTRY_ORDER_SEG}}},
    {.name = "Client",
     .desc = "Client/Entry Order",
     .attribs = 0x2,
     .segs = {{"Client_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Internal_1",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"User_Updating"}},
     .condExpr = "strlen(User_Updating) > 0"},
    {.name = "Type/Client",
     .desc = "Type/Client",
     .attribs = 0x2,
     .segs = {{"Record_Type"}, {"Client_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Internal_2",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"Fee_SeqNo"}},
     .condExpr = "Fee_SeqNo > 0"},
    {.name = "Timer Only",
     .desc = "For Visual Timer Display",
     .attribs = 0xa,
     .segs = {{"User_ID"}, {"Last_Date"}, {ENTRY_ORDER_SEG}},
     .condExpr = "strcmp(Record_Type, \"T\") == 0 || strcmp(Record_Type, \"P\") == 0 || "
                 "strcmp(Record_Type, \"R\") == 0"},
    {.name = "Status",
     .desc = "Process Timer by Client/Date",
     .attribs = 0xb,
     .segs = {{"Status"}, {"Client_ID"}, {"Date"}, {"Time"}},
     .condExpr = "strcmp(Status, \"U\") == 0"},
    {.name = "ClientType",
     .desc = "Client/Type/Date",
     .attribs = 0x0,
     .segs = {{"Client_ID"}, {"Record_Type"}, {"Date"}, {"Time"}, {ENTRY_ORDER_SEG}}},
};

std::string textOf(CtRecObj& rec, const char* name) { return kqFldText(rec, name); }

// Empty or non-numeric text reads as 0, which setStatusFromFeeSeqNo treats as "no fee yet".
long longOf(CtRecObj& rec, const char* name) { return std::atol(kqFldText(rec, name).c_str()); }

// The length test also keeps out an empty type: its type[0] is the null character, and strchr
// would find that at the end of any set.
bool isTypeIn(const std::string& type, const char* set) {
    return type.size() == 1 && std::strchr(set, type[0]) != nullptr;
}

}  // namespace

// Handing back the previous link lets a caller install one for a while and then restore the old
// one.
KQBillingNoteLink* setKQBillingNoteLink(KQBillingNoteLink* link) {
    KQBillingNoteLink* previous = gNoteLink;
    gNoteLink = link;
    return previous;
}

// A successful search leaves the journal positioned on the note it found.
int kqSearchW9Case(SyncFileObj& journal, const std::string& clientId) {
    auto* timers = dynamic_cast<KQTimerFileObj*>(&journal);
    return timers ? timers->searchW9Case(clientId.c_str()) : 0;
}

std::string kqJournalTypeText(const std::string& type) {
    static const char* const kTexts[][2] = {{"B", "Vanto"}, {"E", "E-mail"},   {"N", "Note"},
                                            {"P", "Phone"}, {"R", "Research"}, {"T", "Timer"}};
    // The comparison is exact and case-sensitive, so "b" or "N " gives the empty text.
    for (const auto& row : kTexts)
        if (type == row[0]) return row[1];
    return {};
}

// ---------------------------------------------------------------- definition

KQTimerFileDefObj::KQTimerFileDefObj() : KQFileDefObj(false) {
    fileDesc = "Journal";
    setHugeFileSw(true);
}

void KQTimerFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQTimerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kFields);
    addIndexTable(*this, kIndexes);
}

// ---------------------------------------------------------------- record

void KQTimerRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    // These values go in after the base class has prepared the record, so they replace what it
    // left in the same fields.
    fldRef("User_ID").cvtFromStr(gv->gvUserId.c_str());
    static_cast<DateFld&>(fldRef("Date")).setToCurrent();
    auto& time = static_cast<TimeFld&>(fldRef("Time"));
    time.setToCurrent();
    // Integer division drops the seconds: 09:15:42.500 is 33342500 ms, 33342500 / 60000 gives 555,
    // and 555 * 60000 is 33300000, or 09:15:00.
    time.setMilliseconds(time.getMilliseconds() / 60000 * 60000);
}

std::string KQTimerRecObj::recordTypeText() { return kqJournalTypeText(kqFldText(*this, "Record_Type")); }

// The message is filled only on refusal and only when the caller passes a string; it holds the
// list of accepted types for the caller to build its text from.
bool KQTimerRecObj::isTimerType(std::string* message) {
    if (isTypeIn(kqFldText(*this, "Record_Type"), "TPR")) return true;
    if (message) *message = "Timer, Phone, and Research";
    return false;
}

// Wider than isTimerType by notes and e-mail. The billing note "B" is in neither set, and
// updateRecord relies on that to clear its status.
bool KQTimerRecObj::isTimer2FeeType(std::string* message) {
    if (isTypeIn(kqFldText(*this, "Record_Type"), "TPRNE")) return true;
    if (message) *message = "Timer, Phone, Research, Note, and E-mail";
    return false;
}

bool KQTimerRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                BaseFld* fld) {
    // The base check runs first and its refusal stands. What follows concerns only the Date_Time
    // list of time spans, written as |date|time|date|time|, with neighbouring spans sharing a bar.
    if (!KQRecObj::validateFld(name, text, message, code, fld)) return false;
    if (!name || std::strcmp(name, "Date_Time") != 0 || !text) return true;
    const int bars = int(std::count(text, text + std::strlen(text), '|'));
    // Text without a bar is not a span list and is left to the verdict of the base check.
    if (bars == 0) return true;
    auto refuse = [&] {
        code = FV_INVALID_FORMAT;
        message = fldValMsg(FV_INVALID_FORMAT, fld ? 14 : -1);
        return false;
    };
    const int per = itemsPerElementTM();
    // With four items a span, n spans need 4n + 1 bars. Nine bars give (9 - 1) / 4 = 2 spans;
    // eight leave a remainder of 3 and are refused. A single bar is an empty list and passes.
    if ((bars - 1) % per != 0) return refuse();
    const int spans = (bars - 1) / per;
    std::vector<std::string> items;
    for (const char *p = text, *bar;; p = bar + 1) {
        bar = std::strchr(p, '|');
        // The text after the last bar is an item too, so there is one more item than bars and the
        // indexes used below stay within the list.
        if (!bar) {
            items.emplace_back(p);
            break;
        }
        items.emplace_back(p, size_t(bar - p));
    }
    int64_t previousEnd = 0;
    for (int i = 0; i < spans; ++i) {
        DateFld firstDate, lastDate;
        TimeFld firstTime, lastTime;
        // The list opens and closes with a bar; span i holds items 4i + 1 to 4i + 4.
        const size_t at = size_t(per * i + 1);
        firstDate.cvtFromStr(items[at].c_str());
        firstTime.cvtFromStr(items[at + 1].c_str());
        lastDate.cvtFromStr(items[at + 2].c_str());
        lastTime.cvtFromStr(items[at + 3].c_str());
        const int64_t first = dateTimeToCTimeTM(firstDate, firstTime, -1);
        const int64_t last = dateTimeToCTimeTM(lastDate, lastTime, -1);
        // A span may not end before it starts, nor start before the previous one ends. Touching is
        // allowed: 09:00 to 10:00 may be followed by 10:00 to 11:00, but not by 09:59 to 11:00.
        // Comparing neighbours is enough to keep the whole list in order. The first span has no
        // predecessor, hence the test on i.
        if (last < first || (i > 0 && first < previousEnd)) return refuse();
        previousEnd = last;
    }
    return true;
}

// ---------------------------------------------------------------- file

KQTimerFileObj::KQTimerFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_JRNL, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQTimerFileObj::KQTimerFileObj");
    // Billing notes go to billing when billing is here and its note file can
    // be reached.
    fileMgr = &kqFileManager();
    syncCount = noSyncSw() ? 0 : 1;
    // The link is looked at once, here; installing it later does not turn this switch on for a
    // journal that already exists.
    syncSw[kBillingMirror] = gv->gvWBInstalled != 0 && gNoteLink != nullptr;
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    // A raw or failed open ends without a record object, which is why the methods below test rec()
    // or timerRec() before using it.
    if ((openFlags & KQ_OPEN_RAW) || !isOpen() || !fileDef()) return;
    setRecord(std::make_unique<KQTimerRecObj>(this, fileDef()));
}

KQTimerFileObj::~KQTimerFileObj() = default;

KQTimerRecObj* KQTimerFileObj::timerRec() const { return dynamic_cast<KQTimerRecObj*>(rec()); }

// Fee_SeqNo decides the status: 0 or empty gives "U", a positive number such as 125 gives "P", a
// negative one gives "H". Only "U" records stay in the "Status" index.
void KQTimerFileObj::setStatusFromFeeSeqNo(CtRecObj& r) {
    const long feeSeqNo = longOf(r, "Fee_SeqNo");
    r.fldRef("Status").cvtFromStr(feeSeqNo == 0 ? "U" : feeSeqNo > 0 ? "P" : "H");
}

int KQTimerFileObj::searchW9Case(const char* clientId) {
    HV_TRACE("KQTimerFileObj::searchW9Case");
    if (!rec()) return 0;
    ClientIdFld id(clientId);
    const int previous = setIndex(kTypeClientIndex);
    // The key holds the type and client but not the index's third segment, the entry order, so the
    // record reached is compared with both values below before it counts as found.
    bko.reset();
    bko + "B";
    id.appendBko(&bko);
    const bool found = searchRecord(1);
    // The caller's index is put back before any result is returned, so the found and not-found
    // paths both keep it.
    setIndex(previous);
    if (!found) return 0;
    if (textOf(*rec(), "Record_Type") != "B") return 0;
    return ::strcasecmp(textOf(*rec(), "Client_ID").c_str(), id.cvtToStr() ? id.cvtToStr() : "") == 0 ? 1 : 0;
}

bool KQTimerFileObj::addRecordPF() {
    HV_TRACE("KQTimerFileObj::addRecordPF");
    KQTimerRecObj* r = timerRec();
    if (!r) return false;
    if (textOf(*r, "Record_Type") != "B") {
        if (r->isTimer2FeeType()) setStatusFromFeeSeqNo(*r);
    } else {
        // A billing note belongs to the client and not to a user, so the user id that
        // initializeRecord filled in is removed.
        r->fldRef("User_ID").setEmpty();
    }
    return KQFileObj::addRecordPF();
}

// addRecordPF returns false without a message when the file has no journal record; this version
// reports its failures to the user.
bool KQTimerFileObj::addRecord() {
    const bool ok = addRecordPF();
    if (!ok) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return ok;
}

bool KQTimerFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("KQTimerFileObj::updateRecord");
    // Without an argument the file's own current record is updated.
    CtRecObj* target = record ? record : rec();
    auto* r = dynamic_cast<KQTimerRecObj*>(target);
    if (r) {
        // A timer entry with spans but no date or time of its own takes both from its first span.
        // If either one is already filled, neither is touched.
        if (r->isTimerType() && r->fldRef("Date").isEmpty() && r->fldRef("Time").isEmpty() &&
            !r->fldRef("Date_Time").isEmpty()) {
            r->fldRef("Date") = r->fldRef("First_Date");
            r->fldRef("Time") = r->fldRef("First_Time");
        }
        // Status is worked out again on each update, so a changed Fee_SeqNo or type cannot leave
        // an old one behind. Types outside the fee set, "B" among them, get an empty status and so
        // leave the "Status" index.
        if (r->isTimer2FeeType())
            setStatusFromFeeSeqNo(*r);
        else
            r->fldRef("Status").setEmpty();
    }
    setHdrFlags(record);
    return KQFileObj::updateRecord(record);
}

bool KQTimerFileObj::deleteRecord() {
    HV_TRACE("KQTimerFileObj::deleteRecord");
    if (!rec() || textOf(*rec(), "Record_Type") != "B") return KQFileObj::deleteRecord();
    // The journal's copy goes; the billing note itself stays.
    const int32_t saved = syncCount;
    // With a count of 0 the base class deletes without going on to the mirror. The old count
    // returns straight afterwards, so later changes through this object are mirrored again.
    syncCount = 0;
    const bool ok = KQFileObj::deleteRecord();
    syncCount = saved;
    return ok;
}

// ---------------------------------------------------------------- mirror

void KQTimerFileObj::openMirrorFile(int index) {
    // A mirror that is already open is kept, so repeated calls cost nothing.
    if (index != kBillingMirror || mirFile[index] || !gNoteLink) return;
    // The link also hands over the client file that the note file is built on; it is held in
    // mirPrimFile beside the mirror.
    mirFile[index] = gNoteLink->openNoteFile(&mirPrimFile[index]);
    if (!mirFile[index]) return;
    // The setter returns the value it replaces, so setting 0 and then restoring is how the current
    // setting is read. The mirror then gets the same one as the journal.
    const int mine = CtFileObj::setAlwaysValid(0);
    CtFileObj::setAlwaysValid(mine);
    mirFile[index]->setAlwaysValid(mine);
}

// The mode is ignored; the empty key text selects the client of the current record.
int KQTimerFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }

int KQTimerFileObj::searchMirrorFile(int index, const std::string& keyText) {
    if (!mirFile[index] || !gNoteLink || (keyText.empty() && !rec())) return 0;
    return gNoteLink->searchType(*mirFile[index], keyText.empty() ? mirSrchKey() : keyText, 'N') ? 1 : 0;
}

int KQTimerFileObj::newRecord(CtRecObj& src) {
    const int result = KQFileObj::newRecord(src);
    // A record built from the mirror is a billing note. Left at the default "N" it would fail
    // syncFilter and be missed by searchW9Case.
    if (rec()) rec()->fldRef("Record_Type").cvtFromStr("B");
    return result;
}

std::string KQTimerFileObj::mainKeyDesc() { return fmt("Notes for Client: %s", mirSrchKey().c_str()); }

std::string KQTimerFileObj::mirSrchKey() { return rec() ? textOf(*rec(), "Client_ID") : std::string(); }

void KQTimerFileObj::syncStepSetup() {
    // Only the type segment is in the key, so the set covers the "B" records in client order.
    // Unlike searchW9Case, this leaves the index changed, because stepSync goes on using it.
    setIndex(kTypeClientIndex);
    changeSet(0);
    bko.reset();
    bko + "B";
}

bool KQTimerFileObj::stepSync() { return stepSet(CT_NEXT); }

bool KQTimerFileObj::syncFilter() { return rec() && textOf(*rec(), "Record_Type") == "B"; }

void KQTimerFileObj::getSyncKey(std::string* key) {
    if (!key) return;
    std::string id = rec() ? textOf(*rec(), "Client_ID") : std::string();
    // Upper case makes keys that differ only in case equal for the plain byte comparison in
    // syncKeyCompare. The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    for (char& c : id) c = char(std::toupper(static_cast<unsigned char>(c)));
    *key = id;
}

int KQTimerFileObj::syncKeyCompare(const uint8_t* a, const uint8_t* b) {
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

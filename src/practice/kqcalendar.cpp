/*
 * Defines the calendar record's fields and indexes, checks entries, and keeps derived fields and a
 * GroupWise copy in step with the record. The definition comes from two static tables, the record
 * object applies the entry and privacy rules, and the file object fills Status, CLActive and the
 * owner fields before the base class writes. GroupWise is called after a local add or update but
 * before a local delete. The file object's current record and one old copy, made on demand, are
 * shared: updateRecord reads the stored version into that copy and updateGroupWise compares with
 * it.
 */
#include "practice/kqcalendar.h"

#include <strings.h>

#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "practice/kqcalrights.h"
#include "practice/kqcatalogview.h"
#include "practice/kqgwlink.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

constexpr int32_t kCalCodeFile = KQ_FILE_CALCOD;

// Code below finds fields by these exact names, so renaming a row means changing the strings that
// use it, including index segments and conditions. Rows with linkFld and srcFld point at a field
// of a linked record: Desc, Type, Priority, Private, AlarmSw and Alarm go through Calendar_Code,
// Client_Name and Client_Desc through Client_ID.
const FldRow kFields[] = {
    {.name = "Due_Date", .desc = "Due Date", .type = DATEVAL, .attribs = 0x6},
    {.name = "Complet_Dt", .desc = "Date Completed", .type = DATEVAL, .attribs = 0x6},
    {.name = "Calendar_Code",
     .desc = "Calendar Code",
     .type = CALREF,
     .attribs = 0x2,
     .lookupNo = kCalCodeFile},
    {.name = "Location", .desc = "Location", .type = MEMOTEXT, .length = 129, .attribs = 0x2},
    {.name = "Desc",
     .desc = "Description",
     .type = ALPHATEXT,
     .length = 129,
     .attribs = 0x216,
     .linkFld = "Calendar_Code",
     .srcFld = "Desc"},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x1a},
    {.name = "Type",
     .desc = "Type",
     .type = ALPHATEXT,
     .length = 2,
     .attribs = 0x80e03,
     .defaultText = "T",
     .linkFld = "Calendar_Code",
     .srcFld = "Type",
     .options = {"E", "T"}},
    {.name = "Start_Time", .desc = "Time Start", .type = TIMEVAL, .attribs = 0x6},
    {.name = "End_Time", .desc = "Time End", .type = TIMEVAL, .attribs = 0x6},
    {.name = "GroupInfo", .desc = "Group Info", .type = MEMOTEXT, .length = 1001, .attribs = 0x2},
    {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = 0x2, .lookupNo = KQ_FILE_CLIENT},
    {.name = "Related_Party", .desc = "Contact", .type = RELPTY, .attribs = 0x2, .lookupNo = KQ_FILE_RELATE},
    {.name = "User_ID", .desc = "User ID", .type = USERID, .attribs = 0x6, .lookupNo = KQ_FILE_USER},
    {.name = "Priority",
     .desc = "Priority",
     .type = SHORTVAL,
     .attribs = 0x206,
     .defaultText = "5",
     .minText = "0",
     .maxText = "9",
     .linkFld = "Calendar_Code",
     .srcFld = "Priority"},
    {.name = "Private",
     .desc = "Private",
     .type = BOOLVAL,
     .attribs = 0x2206,
     .linkFld = "Calendar_Code",
     .srcFld = "Private"},
    {.name = "AlarmSw",
     .desc = "Alarm Active",
     .type = BOOLVAL,
     .attribs = 0x206,
     .linkFld = "Calendar_Code",
     .srcFld = "AlarmSw"},
    {.name = "Alarm",
     .desc = "Alarm",
     .type = SHORTVAL,
     .attribs = 0x202,
     .minText = "-9999",
     .maxText = "9999",
     .linkFld = "Calendar_Code",
     .srcFld = "Alarm"},
    {.name = "Reminder1", .desc = "Reminder 1", .type = DATEVAL, .attribs = 0x2},
    {.name = "Reminder2", .desc = "Reminder 2", .type = DATEVAL, .attribs = 0x2},
    {.name = "Reminder3", .desc = "Reminder 3", .type = DATEVAL, .attribs = 0x2},
    {.name = "Client_Name",
     .desc = "Client Name",
     .type = RELPTY,
     .attribs = 0x8002,
     .lookupNo = KQ_FILE_RELATE,
     .linkFld = "Client_ID",
     .srcFld = "Name"},
    {.name = "Client_Desc",
     .desc = "Client Work Desc",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = 0x8002,
     .linkFld = "Client_ID",
     .srcFld = "Desc"},
    {.name = "Rule", .desc = "Rule", .type = MEMOTEXT, .length = 129, .attribs = 0x90002},
    {.name = "LinkNo", .desc = "Link Number", .type = LONGVAL, .attribs = 0x90002},
    {.name = "IntegID", .desc = "Integration ID", .type = MEMOTEXT, .length = 200, .attribs = 0x90002},
    {.name = "Pri_Key_Date_SeqNo", .desc = "Pri Key Date SeqNo", .type = LONGVAL, .attribs = 0x90002},
    {.name = "Sec_Key_Date_SeqNo", .desc = "Sec Key Date SeqNo", .type = LONGVAL, .attribs = 0x90002},
    {.name = "Root_SeqNo", .desc = "Root SeqNo", .type = LONGVAL, .attribs = 0x90002},
    {.name = "Orig_Template_SeqNo", .desc = "Orig Template SeqNo", .type = LONGVAL, .attribs = 0x90002},
    {.name = "Fee_SeqNo", .desc = "Fee SeqNo", .type = LONGVAL, .attribs = 0x90002},
    {.name = "Status", .desc = "Status", .type = ALPHATEXT, .length = 2, .attribs = 0xa0002},
    {.name = "CLActive", .desc = "CLActive", .type = BOOLVAL, .attribs = 0x90002},
    {.name = "CLMisc", .desc = "CLMisc", .type = MEMOTEXT, .length = 129, .attribs = 0x90002},
    {.name = "PlanVars", .desc = "PlanVars", .type = MEMOTEXT, .length = 45001, .attribs = 0x90002},
};

// The conditions are text naming fields, so they must follow changes to kFields. The last one
// tests CLActive where isDizedIdu tests CLMisc; the two agree only because setCLActive runs before
// the record is added or updated.
const IdxRow kIndexes[] = {
    {.name = "Client (Due Date)",
     .desc = "Client/Due Date/Start Time",
     .attribs = 0x2,
     .segs = {{"Client_ID"}, {"Due_Date"}, {"Start_Time"}, {ENTRY_ORDER_SEG}}},
    {.name = "Due Date",
     .desc = "All Records by Due Date/Start Time",
     .attribs = 0x2,
     .segs = {{"Due_Date"}, {"Start_Time"}, {ENTRY_ORDER_SEG}}},
    {.name = "Client (Entry Order)",
     .desc = "For Document Assembly",
     .attribs = 0x2,
     .segs = {{"Client_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Events Only",
     .desc = "Events Only - User/Due Date",
     .attribs = 0xa,
     .segs = {{"User_ID"}, {"Due_Date"}, {"Start_Time"}, {ENTRY_ORDER_SEG}},
     .condExpr = "strcmp(Type, \"E\") == 0"},
    {.name = "Tasks Only",
     .desc = "Tasks Only - User/Completion Date",
     .attribs = 0xb,
     .segs = {{"User_ID"}, {"Complet_Dt"}, {"Due_Date"}, {"Priority"}},
     .condExpr = "strcmp(Type, \"T\") == 0"},
    {.name = "Root Seq No",
     .desc = "For Internal Use",
     .attribs = 0xa,
     .segs = {{"Root_SeqNo"}, {ENTRY_ORDER_SEG}},
     .condExpr = "Root_SeqNo > 0"},
    {.name = "Key Date Seq No",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"Pri_Key_Date_SeqNo"}},
     .condExpr = "Pri_Key_Date_SeqNo > 0"},
    {.name = "Link Number",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"LinkNo"}},
     .condExpr = "LinkNo > 0"},
    {.name = "Reminder 1",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"Type"}, {"User_ID"}, {"Reminder1"}, {"Start_Time"}},
     .condExpr = "Reminder1 > 0 && Complet_Dt == 0"},
    {.name = "Reminder 2",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"Type"}, {"User_ID"}, {"Reminder2"}, {"Start_Time"}},
     .condExpr = "Reminder2 > 0 && Complet_Dt == 0"},
    {.name = "Reminder 3",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"Type"}, {"User_ID"}, {"Reminder3"}, {"Start_Time"}},
     .condExpr = "Reminder3 > 0 && Complet_Dt == 0"},
    {.name = "Alarm Index",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"User_ID"}, {"Due_Date"}, {"Start_Time"}, {"Alarm"}},
     .condExpr = "AlarmSw != 0 && Due_Date > 0"},
    {.name = "DizedIdu Plans",
     .desc = "For Internal Use",
     .attribs = 0xb,
     .segs = {{"Root_SeqNo"}, {"Due_Date"}},
     .condExpr = "Root_SeqNo > 0 && CLActive != 0"},
};

const std::string kNl = "\r\n";

std::string textOf(CtRecObj& rec, const char* name) { return kqFldText(rec, name); }
// atol gives 0 for empty or non-numeric text, so tests such as "> 0" treat an unset link number as
// no link.
long longOf(CtRecObj& rec, const char* name) { return std::atol(kqFldText(rec, name).c_str()); }
// The cast is unchecked, so the name must belong to a TIMEVAL row. An unset time shows as
// TimeFld::EMPTY_TIME, which validateRec rules out before it compares two times.
uint32_t msOf(CtRecObj& rec, const char* name) {
    return static_cast<TimeFld&>(rec.fldRef(name)).getMilliseconds();
}
// As with msOf, the cast is unchecked: the name must belong to a DATEVAL row.
int32_t dayOf(CtRecObj& rec, const char* name) {
    return static_cast<DateFld&>(rec.fldRef(name)).getDayNumber();
}
bool yes(CtRecObj& rec, const char* name) { return textOf(rec, name) == "Y"; }

bool sameNoCase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Empty items are kept: "A||B" gives "A", "" and "B", and a trailing bar gives a last empty item.
// Callers see those as items to be checked, not as gaps.
std::vector<std::string> splitBars(const std::string& text) {
    std::vector<std::string> items;
    // Without this return an empty text would give one empty item instead of none.
    if (text.empty()) return items;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        // For "A|B" the first pass finds the bar at 1, takes one character and moves start to 2;
        // the second finds no bar, takes the rest and ends the loop.
        items.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return items;
}

// Returns null when the user file cannot be opened or has no record, so callers need only test the
// pointer. Without a catalogue or data root a null path is passed on.
std::unique_ptr<UserFileObj> openUsers() {
    KQCatalogView* cat = kqCatalog();
    const std::string root = cat ? cat->getDataRoot() : std::string();
    auto users = std::make_unique<UserFileObj>(KQ_OPEN_QUIET, root.empty() ? nullptr : root.c_str());
    if (!users->isOpen() || !users->rec()) return nullptr;
    return users;
}

// Status is derived, never entered: a Fee_SeqNo of 12 gives "P", while 0 or an empty field gives
// "U". Callers first check that the definition has both fields.
void setStatus(CtRecObj& rec) { rec.fldRef("Status").cvtFromStr(longOf(rec, "Fee_SeqNo") > 0 ? "P" : "U"); }

// Must run after the last change to CLMisc and before the record is written, or the stored flag
// would disagree with the text.
void setCLActive(CtRecObj& rec) {
    rec.fldRef("CLActive").cvtFromStr(textOf(rec, "CLMisc").empty() ? "N" : "Y");
}

}  // namespace

// ---------------------------------------------------------------- definition

KQCalFileDefObj::KQCalFileDefObj() : KQFileDefObj(false) { fileDesc = "Calendar"; }

void KQCalFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQCalFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kFields);
    addIndexTable(*this, kIndexes);
}

// ---------------------------------------------------------------- record

namespace {
// Falls back to the catalogue's calendar definition when none is given. It runs while the base
// class arguments are evaluated, so a missing definition throws before any record exists, and a
// reference is always valid on return.
FileDefObj& calDef(FileDefObj* def) {
    if (def) return *def;
    KQCatalogView* cat = kqCatalog();
    FileDefObj* found = cat ? cat->aopFileDef(0, KQ_FILE_CAL) : nullptr;
    if (!found) throw std::logic_error("no catalogue definition for the calendar record");
    return *found;
}
}  // namespace

KQCalRecObj::KQCalRecObj(CtLookupFileObj* file, FileDefObj* def) : KQRecObj(calDef(def), file) {}

// Entries for which this holds skip the date, time and owner checks of validateRec, the owner and
// Status filling, and the GroupWise copy.
bool KQCalRecObj::isPlanInternal() {
    const long tmpl = longOf(*this, "Orig_Template_SeqNo");
    return longOf(*this, "Root_SeqNo") > 0 && (tmpl == -1 || tmpl == -2);
}

// Reads CLMisc rather than CLActive, so the answer is right even before setCLActive has brought
// the flag up to date.
bool KQCalRecObj::isDizedIdu() { return longOf(*this, "Root_SeqNo") > 0 && !textOf(*this, "CLMisc").empty(); }

void KQCalRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    const std::string type = textOf(*this, "Type");
    // validateRec and two index conditions know only "E" and "T", so a fresh record with any other
    // type becomes an event.
    if (type != "E" && type != "T") fldRef("Type").cvtFromStr("E");
}

// The base check comes first and its refusal is final. Only a non-empty GroupInfo is examined
// further: the items one by one, then, for DizedIdu records, the users they expand to.
bool KQCalRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                              BaseFld* fld) {
    if (!KQRecObj::validateFld(name, text, message, code, fld)) return false;
    if (!name || std::strcmp(name, "GroupInfo") != 0 || !text || !*text) return true;
    const int room = fld ? 14 : -1;
    std::unique_ptr<UserFileObj> users = openUsers();
    bool ok = true;
    std::set<std::string> seen;
    // Stops at the first bad item, so one message is given. With users AB and CD on file,
    // "AB|CD|AB" passes the first two items and fails on the third as a repeat.
    for (const std::string& item : splitBars(text)) {
        // The length test precedes the lookup, so a longer item is reported as too long rather
        // than not found. "ALL" in any case needs no user record, and without an open user file
        // the lookup is skipped.
        if (item.size() > 8) {
            code = FV_TOO_LONG;
        } else if (!sameNoCase(item, "ALL") && users && !users->searchMain(item.c_str())) {
            code = FV_NOT_FOUND;
        } else if (seen.count(item)) {
            code = FV_OUT_OF_RANGE;
        } else {
            seen.insert(item);
            continue;
        }
        message = fldValMsg(code, room);
        ok = false;
        break;
    }
    // Works on the expanded list, so a token standing for several users is judged by each user it
    // yields. One user without DIZEDIDU_SW set to "Y", or not found, refuses the whole text.
    if (users && isDizedIdu()) {
        for (const std::string& id : splitBars(users->expandTokenStr(text, true, true, false))) {
            if (users->searchUser(id) && textOf(*users->rec(), "DIZEDIDU_SW") == "Y") continue;
            message = "DizedIdu records may be assigned to DizedIdu users only.";
            ok = false;
            break;
        }
    }
    return ok;
}

// Besides collecting errors this changes the record: it empties the field that does not apply to
// the type. Plan-internal entries are spared the completeness checks but not that emptying.
bool KQCalRecObj::validateRec(ErrListObj& errors) {
    const bool base = KQRecObj::validateRec(errors);
    const std::string type = textOf(*this, "Type");
    const bool planInternal = isPlanInternal();
    const uint32_t empty = TimeFld::EMPTY_TIME;
    if (type == "E") {
        if (!planInternal) {
            // The chain reports at most one time error, and the comparison is reached only when
            // both times are set. An end equal to the start passes.
            if (msOf(*this, "Start_Time") == empty)
                errors.add("Start_Time", "Event needs start time.");
            else if (msOf(*this, "End_Time") == empty)
                errors.add("End_Time", "Event needs end time.");
            else if (msOf(*this, "End_Time") < msOf(*this, "Start_Time"))
                errors.add("End_Time", "End time less than start time.");
            if (fldRef("Due_Date").isEmpty()) errors.add("Due_Date", "Event needs due date.");
        }
        // Events have no completion date, so one left over from a change of type is dropped.
        fldRef("Complet_Dt").setEmpty();
    } else if (type == "T") {
        // A task needs a time and date only when its alarm is on, because the alarm has nothing
        // else to go by.
        if (!planInternal && yes(*this, "AlarmSw")) {
            if (msOf(*this, "Start_Time") == empty) errors.add("Start_Time", "Alarm needs start time.");
            if (fldRef("Due_Date").isEmpty()) errors.add("Due_Date", "Alarm needs due date.");
        }
        // Tasks keep no end time; a leftover one is emptied, not reported.
        fldRef("End_Time").setEmpty();
    }
    if (!planInternal) {
        const bool groupEmpty = textOf(*this, "GroupInfo").empty();
        const bool userEmpty = textOf(*this, "User_ID").empty();
        // A stored record must have both fields. A new one, with sequence number 0, may lack one
        // of them, because addRecordPF fills the missing one from the other.
        if (sequenceNo() != 0) {
            if (groupEmpty) errors.add("GroupInfo", "GroupInfo field is empty.");
            if (userEmpty) errors.add("User_ID", "User_ID field is empty.");
        } else if (groupEmpty && userEmpty) {
            errors.add("User_ID", "User/GroupInfo both empty.");
        }
    }
    // The count covers the whole list, so errors already in it on entry also make the result
    // false.
    return errors.count() == 0 && base;
}

// The owner test and the Private test come before the rights lookup, so the user file is consulted
// only for another user's private entry.
bool KQCalRecObj::checkPrivateBrowseRights() {
    const std::string owner = textOf(*this, "User_ID");
    if (sameNoCase(owner, gv->gvUserId)) return true;
    if (!yes(*this, "Private")) return true;
    return kqCalRightsMgr().getCalendarRights(gv->gvUserId, owner).privateBrowseRights != 0;
}

// An entry without an owner may be changed by anyone. For another user's entry the Private field
// chooses which right counts: holding editRights alone does not open a private entry, nor
// privateEditRights alone an ordinary one.
bool KQCalRecObj::checkPrivateEditRights() {
    const std::string owner = textOf(*this, "User_ID");
    if (sameNoCase(owner, gv->gvUserId) || owner.empty()) return true;
    const CalRightsObj& rights = kqCalRightsMgr().getCalendarRights(gv->gvUserId, owner);
    return (yes(*this, "Private") ? rights.privateEditRights : rights.editRights) != 0;
}

// Leaves enough to show that the owner is busy at that time, and hides the rest. It empties the
// record in memory, so the result must not be written back.
void KQCalRecObj::clearPrivateFields() {
    static const char* const kKeep[] = {"Due_Date", "Start_Time", "End_Time", "User_ID", "Type", "Private"};
    FileDefObj* def = getFileDef();
    // Names are turned into physical numbers once, so the loop can compare numbers; a name the
    // definition lacks is passed over.
    std::set<int32_t> kept;
    for (const char* name : kKeep)
        if (const FldDefObj* fd = def->searchFldName(name)) kept.insert(fd->phyNo);
    // Physical field numbers start at 1, hence the inclusive upper bound.
    for (int32_t no = 1; no <= def->fieldCount(); ++no) {
        const FldDefObj* fd = def->getFldPhy(no);
        // Fields whose attributes contain 0x10000 keep their values. By the table, LinkNo with
        // 0x90002 has that bit and stays, while Status with 0xa0002 and Comments with 0x1a lack it
        // and are emptied.
        if (!fd || kept.count(no) || (fd->attribs & 0x10000) || fd->isVirtual()) continue;
        if (BaseFld* fld = fldPtr(no)) fld->setEmpty();
    }
}

void KQCalRecObj::copyRecord(CtRecObj& source, int flags) {
    KQRecObj::copyRecord(source, flags);
    // The copy is assigned to its owner alone; the other users in the source's GroupInfo are not
    // carried over. This must follow the base copy, which supplies User_ID.
    fldRef("GroupInfo").cvtFromStr(textOf(*this, "User_ID").c_str());
}

std::string KQCalRecObj::recInfoMsg() {
    std::string out;
    auto& due = static_cast<DateFld&>(fldRef("Due_Date"));
    auto& start = static_cast<TimeFld&>(fldRef("Start_Time"));
    // The date line appears when either value is set, and the time is added only when there is
    // one.
    if (!due.isEmpty() || !start.isEmpty()) {
        out += kNl + "Due Date: " + due.getDateStr4();
        if (!start.isEmpty()) out += std::string(" at ") + start.getTimeStr(0, 1);
    }
    return out + kNl + "Description: " + textOf(*this, "Desc") + kNl;
}

// ---------------------------------------------------------------- file

KQCalFileObj::KQCalFileObj(int, uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_CAL, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQCalFileObj::KQCalFileObj");
    // After a failed quiet open the object is left without a KQCalRecObj; a raw open does the same
    // on purpose. Methods that use calRec must therefore expect null.
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    if ((openFlags & KQ_OPEN_RAW) || !isOpen() || !fileDef()) return;
    setRecord(std::make_unique<KQCalRecObj>(this, fileDef()));
}

KQCalFileObj::~KQCalFileObj() = default;

// Gives null both when there is no record and when the current one is of another class.
KQCalRecObj* KQCalFileObj::calRec() const { return dynamic_cast<KQCalRecObj*>(rec()); }

// The copy is reused for the life of the file object, so its content is whatever was last read
// into it.
KQCalRecObj& KQCalFileObj::oldRecord() {
    if (!old_) {
        old_ = std::make_unique<KQCalRecObj>(this, fileDef());
        old_->setLockCopy(true);
    }
    return *old_;
}

// Fills the derived and owner fields, adds the record, and only then makes the GroupWise entry. A
// false return means that nothing was added.
bool KQCalFileObj::addRecordPF() {
    HV_TRACE("KQCalFileObj::addRecordPF");
    KQCalRecObj* r = calRec();
    if (!r) return false;
    if (!r->isPlanInternal()) {
        const std::string user = textOf(*r, "User_ID");
        const std::string group = textOf(*r, "GroupInfo");
        // User_ID and GroupInfo complete each other: a group of "AB" with no user makes AB the
        // owner, and a user AB with no group gives the group "AB".
        if (user.empty() && !group.empty()) {
            // An entry of several users needs one of them as its owner.
            if (group.find('|') != std::string::npos) return false;
            r->fldRef("User_ID").cvtFromStr(group.c_str());
        } else if (group.empty() && !user.empty()) {
            r->fldRef("GroupInfo").cvtFromStr(user.c_str());
        }
        // The definition in use may lack these fields, so both are looked up before setStatus
        // touches them.
        if (fileDef()->searchFldName("Fee_SeqNo") && fileDef()->searchFldName("Status")) setStatus(*r);
    }
    setCLActive(*r);
    if (!KQFileObj::addRecordPF()) return false;
    // Storing the GroupWise identifier rewrites the new record; with auditing off that
    // housekeeping is not audited as a user's change. The caller's mode is put back afterwards.
    const int mode = auditMode();
    setAuditMode(KQ_AUDIT_NONE);
    // Has to follow the add, since storeIntegId locks and updates the stored record.
    if (globalsKQ().gvGroupWiseOn) addToGroupWise();
    setAuditMode(mode);
    return true;
}

bool KQCalFileObj::addRecord() {
    const bool ok = addRecordPF();
    if (!ok) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return ok;
}

// Derives Status, compares with the stored version, adjusts CLMisc and IntegID, writes, and then
// brings GroupWise into line. The old version must be read before the write, which replaces it.
bool KQCalFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("KQCalFileObj::updateRecord");
    KQCalRecObj* r = calRec();
    if (!r) return false;
    if (!r->isPlanInternal() && fileDef()->searchFldName("Fee_SeqNo") && fileDef()->searchFldName("Status"))
        setStatus(*r);
    // Taken before IntegID may be emptied below, because the deletion of the old owner's entry
    // still needs it.
    const std::string integId = textOf(*r, "IntegID");
    KQCalRecObj* old = nullptr;
    // The extra read is made only when something will be compared: a linked GroupWise entry or
    // DizedIdu data. If it fails, the comparisons below are skipped.
    if (!integId.empty() || r->isDizedIdu()) {
        old = &oldRecord();
        if (!readRecord(old)) old = nullptr;
    }
    if (old && r->isDizedIdu() && old->isDizedIdu() && globalsKQ().gvKeepCLMisc == 0) {
        HVString misc(textOf(*r, "CLMisc"));
        const std::string before = misc;
        // A moved date or start time blanks token 5 of CLMisc, and a changed description blanks
        // token 6. Only the tokens' text is replaced, so later tokens keep their places. A
        // gvKeepCLMisc other than 0 leaves them alone.
        if (dayOf(*r, "Due_Date") != dayOf(*old, "Due_Date") ||
            msOf(*r, "Start_Time") != msOf(*old, "Start_Time"))
            misc.replaceToken('|', 5, "");
        if (textOf(*r, "Desc") != textOf(*old, "Desc")) misc.replaceToken('|', 6, "");
        if (misc != before) r->fldRef("CLMisc").cvtFromStr(misc.c_str());
    }
    // Placed after the token changes so that CLActive reflects the CLMisc about to be written.
    setCLActive(*r);
    if (!integId.empty() && old && textOf(*r, "User_ID") != textOf(*old, "User_ID")) {
        // The old owner's copy goes first, so that it is not left behind
        // when the new owner's is made.
        if (globalsKQ().gvGroupWiseOn) gwDeleteEntry(textOf(*old, "User_ID"), integId);
        r->fldRef("IntegID").setEmpty();
    }
    setHdrFlags(record);
    const bool ok = KQFileObj::updateRecord(record);
    const int mode = auditMode();
    setAuditMode(KQ_AUDIT_NONE);
    if (globalsKQ().gvGroupWiseOn) updateGroupWise();
    setAuditMode(mode);
    return ok;
}

bool KQCalFileObj::deleteRecord() {
    HV_TRACE("KQCalFileObj::deleteRecord");
    // Comes before the local delete because the owner and the identifier are read from the current
    // record.
    if (globalsKQ().gvGroupWiseOn) deleteFromGroupWise();
    return KQFileObj::deleteRecord();
}

// Hides entries with a Root_SeqNo above 0 and a negative Orig_Template_SeqNo, unless
// includePlanRecs is set. A root of 7 with template -1 is hidden; with template 0 it is seen.
bool KQCalFileObj::isValidRecord() {
    if (!KQFileObj::isValidRecord()) return false;
    if (includePlanRecs != 0) return true;
    CtRecObj* r = rec();
    if (!r || longOf(*r, "Root_SeqNo") <= 0) return true;
    return longOf(*r, "Orig_Template_SeqNo") >= 0;
}

// ---------------------------------------------------------------- the GroupWise copy

void KQCalFileObj::storeIntegId(const std::string& id, bool setTaskStart) {
    // Without the lock the identifier is not stored, and nothing is reported to the caller.
    if (!lockRecord(0)) return;
    rec()->fldRef("IntegID").cvtFromStr(("GW" + id).c_str());
    if (setTaskStart) static_cast<DateFld&>(rec()->fldRef(KQ_GW_START_DATE_FIELD)).setToCurrent();
    // Calls the base class directly: this class's updateRecord would call updateGroupWise and come
    // back here.
    KQFileObj::updateRecord();
    unlockRecord();
}

void KQCalFileObj::addToGroupWise() {
    HV_TRACE("KQCalFileObj::addToGroupWise");
    KQCalRecObj* r = calRec();
    if (!r || r->isPlanInternal()) return;
    bool taskStartToday = false;
    // No identifier means no entry was made, and the record then stays unlinked; a later update
    // tries again through updateGroupWise.
    if (const std::optional<std::string> id = gwCreateEntry(*r, &taskStartToday))
        storeIntegId(*id, taskStartToday);
}

// Three outcomes: an unlinked record gets a new entry, a changed type or owner replaces the entry,
// and anything else updates it in place.
void KQCalFileObj::updateGroupWise() {
    HV_TRACE("KQCalFileObj::updateGroupWise");
    KQCalRecObj* r = calRec();
    if (!r || r->isPlanInternal()) return;
    std::string id;
    if (!gwLinkedId(*r, &id)) {
        addToGroupWise();
        return;
    }
    // Without an old copy a change cannot be ruled out, so it counts as one.
    const bool typeOrOwnerChanged = !old_ || textOf(*r, "Type") != textOf(*old_, "Type") ||
                                    textOf(*r, "User_ID") != textOf(*old_, "User_ID");
    if (typeOrOwnerChanged) {
        // The entry is deleted while IntegID still holds its identifier; only then is the field
        // emptied and the replacement made.
        deleteFromGroupWise();
        if (lockRecord(0)) {
            r->fldRef("IntegID").setEmpty();
            KQFileObj::updateRecord();
            unlockRecord();
        }
        if (globalsKQ().gvGroupWiseOn) addToGroupWise();
        return;
    }
    // An identifier is handed back only when there is one to store, and the record is rewritten
    // only then.
    if (const std::optional<std::string> newId = gwUpdateEntry(*r, id)) storeIntegId(*newId, false);
}

void KQCalFileObj::deleteFromGroupWise() {
    HV_TRACE("KQCalFileObj::deleteFromGroupWise");
    CtRecObj* r = rec();
    if (!r) return;
    gwDeleteEntry(textOf(*r, "User_ID"), textOf(*r, "IntegID"));
}

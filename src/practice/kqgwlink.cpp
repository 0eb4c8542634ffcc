/*
 * Sends calendar records to GroupWise as tasks or appointments, and updates or deletes the entries
 * already linked to them. Each operation maps the record's user to a GroupWise account, opens a
 * session, logs in, works on one entry, then drops the session and makes the data folder current
 * again. Everything goes through the installed GroupWiseApi; without one no session can be
 * created, and the first attempt turns gvGroupWiseOn off. Failures reach the user as message boxes
 * and the caller as an empty result, except that gwDeleteEntry returns nothing.
 */
#include "practice/kqgwlink.h"

#include <strings.h>

#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfile.h"
#include "practice/kqrec.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

constexpr int kInfoBox = 0x40;
const char* const kTaskClass = "GW.MESSAGE.TASK";
const char* const kAppointmentClass = "GW.MESSAGE.APPOINTMENT";

// GroupWise is not on this system: no session can be created.
class InertGroupWiseApi : public GroupWiseApi {
public:
    // A null session sends openSession down the same path as a failed creation.
    std::unique_ptr<GWSession> createSession() override { return nullptr; }
};

// Not owned: whoever installs an interface must keep it alive until it is replaced.
GroupWiseApi* gApi = nullptr;

std::string trim(const std::string& text) {
    // Only spaces are stripped, not tabs or line ends. Text made of spaces alone becomes empty.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string textOf(CtRecObj& rec, const char* name) { return kqFldText(rec, name); }

// Days from 1 January 1970 of a civil date.
int64_t daysFromCivil(int y, int m, int d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of the counted year. For 1 January 1970, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The data folder is the current folder again after GroupWise had its say.
void backToDataFolder() {
    const std::string folder = hviPath();
    // With no data folder set there is nothing to return to, so the current folder stays as it is.
    if (folder.empty()) return;
    if (!hvchdir(folder)) assertFailed(HV_CONSISTENCY_CHK, "hvchdir(gvHviPath) != 0", "kqgwlink", __LINE__);
}

std::unique_ptr<GWSession> openSession() {
    std::unique_ptr<GWSession> session;
    try {
        // An exception derived from std::exception counts as no session, so callers need only test
        // for null.
        session = groupWiseApi().createSession();
    } catch (const std::exception&) {
        session.reset();
    }
    if (!session) {
        MsgBox(
            "Could not create GroupWise session.  GroupWise integration will be disabled for this session.",
            kInfoBox);
        // The switch is cleared in the globals, not just for this call. The session functions here
        // do not read it themselves.
        globalsKQ().gvGroupWiseOn = 0;
        backToDataFolder();
    }
    return session;
}

// The OLE date of a date field (today when empty) at a time field's hour and
// minute (midnight when empty).
double momentOf(BaseFld& dateFld, BaseFld& timeFld, bool* tookToday = nullptr) {
    DateFld date;
    // The casts are unchecked: the caller must pass a DateFld and a TimeFld.
    auto& source = static_cast<DateFld&>(dateFld);
    if (source.isEmpty()) {
        date.setToCurrent();
        // The flag is only ever set, never cleared, so the caller must start it at false.
        if (tookToday) *tookToday = true;
    } else {
        date.setDayNumber(source.getDayNumber());
    }
    int y = 0, m = 0, d = 0;
    date.dateToInts4(&y, &m, &d);
    uint32_t ms = static_cast<TimeFld&>(timeFld).getMilliseconds();
    // EMPTY_TIME is a marker and must be replaced before the division below. A real time of
    // 34200000 ms gives hour 9 and minute 30; seconds are dropped.
    if (ms == TimeFld::EMPTY_TIME) ms = 0;
    return oleDate(y, m, d, int(ms / 3600000u), int(ms / 60000u % 60u));
}

struct SentFields {
    double start = 0, end = 0, taskStart = 0;
    bool hasTaskStart = false;
    bool taskStartToday = false;
    std::string subject, body;
};

SentFields fieldsOf(CtRecObj& rec) {
    SentFields out;
    out.start = momentOf(rec.fldRef("Due_Date"), rec.fldRef("Start_Time"));
    out.end = momentOf(rec.fldRef("Due_Date"), rec.fldRef("End_Time"));
    // The field is optional in a calendar definition, so it is looked up first and used only if it
    // really is a date.
    const FldDefObj* gwStart = rec.getFileDef()->searchFldName(KQ_GW_START_DATE_FIELD);
    if (gwStart && gwStart->type == DATEVAL) {
        out.hasTaskStart = true;
        out.taskStart =
            momentOf(rec.fldRef(KQ_GW_START_DATE_FIELD), rec.fldRef("Start_Time"), &out.taskStartToday);
    }
    gwSubjectAndBody(rec, &out.subject, &out.body);
    return out;
}

void sendTask(GWEntry& entry, CtRecObj& rec, const SentFields& f) {
    if (f.hasTaskStart) entry.setTaskStart(f.taskStart);
    // A task is due at the record's start time on its due date; its end time is not sent.
    entry.setTaskDue(f.start);
    // Priority goes out one higher than stored, so "0" becomes 1. Empty or non-numeric text reads
    // as 0 and also becomes 1.
    entry.setTaskPriority(std::atoi(textOf(rec, "Priority").c_str()) + 1);
    entry.setTaskCompleted(!rec.fldRef("Complet_Dt").isEmpty());
    entry.setSubject(f.subject);
    entry.setBody(f.body);
}

void sendAppointment(GWEntry& entry, const SentFields& f) {
    entry.setStart(f.start);
    entry.setEnd(f.end);
    entry.setSubject(f.subject);
    entry.setBody(f.body);
}

// True from version 1.2 on: 1.1 fails, 1.2 and 2.0 pass. Versions start at 0.0 in the callers,
// which also fails.
bool privateMarkerSupported(int major, int minor) { return major > 1 || (major == 1 && minor >= 2); }

// The identifier of a linked record, or false when it is not linked.
bool linkedId(CtRecObj& rec, std::string* id) {
    // "GW123" yields "123". The prefix is case-sensitive, and "GW" alone counts as linked with an
    // empty identifier.
    const std::string integ = textOf(rec, "IntegID");
    if (integ.size() < 2 || integ.compare(0, 2, "GW") != 0) return false;
    if (id) *id = integ.substr(2);
    return true;
}

}  // namespace

GroupWiseApi* setGroupWiseApi(GroupWiseApi* api) {
    GroupWiseApi* previous = gApi;
    // Passing null brings the inert interface back.
    gApi = api;
    return previous;
}

GroupWiseApi& groupWiseApi() {
    static InertGroupWiseApi inert;
    return gApi ? *gApi : inert;
}

double oleDate(int year, int month, int day, int hour, int minute) {
    // OLE dates count days from 30 December 1899, with the time as a fraction of 1440 minutes.
    // Noon on 1 January 1970 is 25569.5.
    const int64_t days = daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30);
    return double(days) + (hour * 60 + minute) / 1440.0;
}

// Two outcomes must be kept apart: "-1" means the user was not found or the user file gave no
// record, and callers stop there. An empty string means the user has no GroupWise setting, and
// callers go on with it.
std::string getGWUserMapping(const std::string& userId) {
    KQCatalogView* cat = kqCatalog();
    const std::string root = cat ? cat->getDataRoot() : std::string();
    UserFileObj users(0, root.empty() ? nullptr : root.c_str());
    if (!users.rec() || !users.searchUser(userId)) return "-1";
    std::string value;
    if (!users.getIntegrationStr("GroupWise", "User", &value)) return {};
    return trim(value);
}

void gwSubjectAndBody(CtRecObj& calRec, std::string* subject, std::string* body) {
    std::string s = textOf(calRec, "Desc");
    std::string b = textOf(calRec, "Comments");
    const std::string clientId = textOf(calRec, "Client_ID");
    if (!clientId.empty()) {
        // Opened quietly and without side files, since one client is only read. If the file does
        // not open or the client is not found, the subject and body stay the record's own Desc and
        // Comments.
        std::unique_ptr<CtFileObj> clients =
            newKQFileObj(0, KQ_FILE_CLIENT, KQ_OPEN_QUIET | KQ_OPEN_NO_SIDE_FILES);
        if (clients && clients->isOpen() && clients->rec() && clients->searchMain(clientId.c_str())) {
            CtRecObj& client = *clients->rec();
            // For a secured client the entry carries a fixed subject and no body, so neither the
            // record's text nor the client's name is sent.
            if (textOf(client, "Secure_Client") == "Y") {
                s = "DK Secure Record";
                b.clear();
            } else {
                if (!s.empty()) s += " -- ";
                // The search above uses the identifier as stored, while the subject drops its
                // leading spaces. Desc "Hearing", Client_ID "  12" and Name "Smith" give "Hearing
                // -- (12) Smith".
                const size_t first = clientId.find_first_not_of(' ');
                s += '(';
                if (first != std::string::npos) s += clientId.substr(first);
                s += ") ";
                s += textOf(client, "Name");
                // This is the client's own Desc, not the calendar record's, and it is read only if
                // the client definition has such a field.
                const std::string desc =
                    client.getFileDef()->searchFldName("Desc") ? textOf(client, "Desc") : std::string();
                if (!desc.empty()) b = "[D:" + desc + "]\r\n" + b;
            }
        }
    }
    if (subject) *subject = s;
    if (body) *body = b;
}

// ---------------------------------------------------------------- a calendar record's entry

bool gwLinkedId(CtRecObj& calRec, std::string* id) { return linkedId(calRec, id); }

// Returns the new entry's identifier without the "GW" prefix that a linked record's IntegID
// carries. An empty optional means no identifier was obtained.
std::optional<std::string> gwCreateEntry(CtRecObj& calRec, bool* taskStartToday) {
    const std::string gwUser = getGWUserMapping(textOf(calRec, "User_ID"));
    if (gwUser == "-1") return std::nullopt;
    std::unique_ptr<GWSession> session = openSession();
    if (!session) return std::nullopt;
    const SentFields f = fieldsOf(calRec);
    if (taskStartToday) *taskStartToday = f.taskStartToday;
    const bool task = textOf(calRec, "Type") == "T";
    std::unique_ptr<GWEntry> entry;
    std::string id;
    bool haveId = false;
    try {
        int major = 0, minor = 0;
        // The version is read before login because it later decides whether the private marker may
        // be set.
        session->version(&major, &minor);
        if (session->login()) {
            session->ownerAccount(gwUser);
            if (session->calendarCollection())
                entry = session->newEntry(task ? kTaskClass : kAppointmentClass);
        }
        if (entry) {
            if (task)
                sendTask(*entry, calRec, f);
            else
                sendAppointment(*entry, f);
            if (privateMarkerSupported(major, minor)) entry->setPrivate(textOf(calRec, "Private") == "Y");
            id = entry->entryId();
            haveId = true;
        }
    } catch (const std::exception&) {}
    // Noted before the entry is released, as the pointer is null afterwards. The entry goes before
    // the session it came from, and the folder is restored only once both are gone.
    const bool created = entry != nullptr;
    entry.reset();
    session.reset();
    backToDataFolder();
    if (!created) MsgBox("Could not create GroupWise calendar entry.", kInfoBox);
    if (!haveId) return std::nullopt;
    return id;
}

// Expects the identifier as gwLinkedId returns it, without the "GW" prefix, since it goes to
// findEntry unchanged.
std::optional<std::string> gwUpdateEntry(CtRecObj& calRec, const std::string& id) {
    const std::string gwUser = getGWUserMapping(textOf(calRec, "User_ID"));
    if (gwUser == "-1") return std::nullopt;
    std::unique_ptr<GWSession> session = openSession();
    if (!session) return std::nullopt;
    const SentFields f = fieldsOf(calRec);
    const bool task = textOf(calRec, "Type") == "T";
    bool updated = false;
    std::string newId;
    try {
        int major = 0, minor = 0;
        session->version(&major, &minor);
        std::unique_ptr<GWEntry> entry;
        if (session->login()) {
            session->ownerAccount(gwUser);
            entry = session->findEntry(id);
        }
        // The entry must offer the view that matches the record's Type; if it does not, nothing is
        // written and the update is reported as failed.
        if (entry && (task ? entry->taskView() : entry->appointmentView())) {
            updated = true;
            if (task)
                sendTask(*entry, calRec, f);
            else
                sendAppointment(*entry, f);
            entry->afterFields();
            if (privateMarkerSupported(major, minor)) entry->setPrivate(textOf(calRec, "Private") == "Y");
            // The identifier is read again after the changes and returned, so the caller should
            // use this one from then on.
            newId = entry->entryId();
        }
    } catch (const std::exception&) {}
    session.reset();
    backToDataFolder();
    if (!updated) {
        MsgBox("Could not update GroupWise calendar entry.", kInfoBox);
        return std::nullopt;
    }
    return newId;
}

void gwDeleteEntry(const std::string& userId, const std::string& integId) {
    // Unlike gwUpdateEntry, this takes the whole stored IntegID and strips the prefix itself. A
    // record that is not linked is left alone without a message.
    if (integId.size() < 2 || integId.compare(0, 2, "GW") != 0) return;
    const std::string gwUser = getGWUserMapping(userId);
    if (gwUser == "-1") return;
    std::unique_ptr<GWSession> session = openSession();
    if (!session) return;
    bool deleted = false;
    try {
        if (session->login()) {
            session->ownerAccount(gwUser);
            // An entry that is not found leaves the flag false, so it is reported like any other
            // failed deletion.
            if (std::unique_ptr<GWEntry> entry = session->findEntry(integId.substr(2))) {
                entry->deleteEntry();
                deleted = true;
            }
        }
    } catch (const std::exception&) {
        deleted = false;
    }
    session.reset();
    backToDataFolder();
    if (!deleted) MsgBox("Could not delete GroupWise calendar entry.", kInfoBox);
}

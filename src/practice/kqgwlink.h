// The link that keeps each calendar entry in its owner's GroupWise calendar:
// the operations of GroupWise's object API the link uses, behind an interface
// of its own, and the link's logic (user mapping, dates, subject and body,
// when to add, re-create, update or delete an entry). GroupWise is reached on
// Windows only; elsewhere the installed API is an inert one whose sessions
// cannot be created, which switches the link off on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class CtRecObj;
class FileDefObj;

// An error raised by the GroupWise API; the link catches it.
class GWError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A GroupWise calendar entry (task or appointment).
class GWEntry {
public:
    virtual ~GWEntry() = default;
    // The task or appointment view of a found entry; false when not available.
    virtual bool taskView() = 0;
    virtual bool appointmentView() = 0;
    virtual void setTaskStart(double oleDate) = 0;
    virtual void setTaskDue(double oleDate) = 0;
    virtual void setTaskPriority(int priority) = 0;
    virtual void setTaskCompleted(bool completed) = 0;
    virtual void setStart(double oleDate) = 0;
    virtual void setEnd(double oleDate) = 0;
    virtual void setSubject(const std::string& text) = 0;
    virtual void setBody(const std::string& text) = 0;
    // Sent after the fields of an update.
    virtual void afterFields() = 0;
    virtual void setPrivate(bool on) = 0;
    virtual std::string entryId() = 0;
    virtual void deleteEntry() = 0;
};

class GWSession {
public:
    virtual ~GWSession() = default;
    virtual void version(int* major, int* minor) = 0;
    // Logs in and takes the root account; false when either is missing.
    virtual bool login() = 0;
    // Moves into the owner's account; false leaves the session in its own.
    virtual bool ownerAccount(const std::string& gwUserId) = 0;
    // The current account's calendar entry collection; false when missing.
    virtual bool calendarCollection() = 0;
    // A new entry of class "GW.MESSAGE.TASK" or "GW.MESSAGE.APPOINTMENT"; null when refused.
    virtual std::unique_ptr<GWEntry> newEntry(const std::string& entryClass) = 0;
    // The entry of an identifier in the current account; null when not found.
    virtual std::unique_ptr<GWEntry> findEntry(const std::string& id) = 0;
};

class GroupWiseApi {
public:
    virtual ~GroupWiseApi() = default;
    // Null when no session can be created.
    virtual std::unique_ptr<GWSession> createSession() = 0;
};

// The API the link uses: an inert one unless another was installed. Returns
// the one installed before (null for the inert one).
GroupWiseApi* setGroupWiseApi(GroupWiseApi* api);
GroupWiseApi& groupWiseApi();

// The GroupWise user id of a practice-management user; "-1" when the user
// file has no such user, "" when the user has none.
std::string getGWUserMapping(const std::string& userId);

// OLE date: days since 30 December 1899 and the fraction of the day.
double oleDate(int year, int month, int day, int hour, int minute);

// The texts sent for a calendar record: its description and comments, with
// its client's id and name (or the secured-client subject) worked in.
void gwSubjectAndBody(CtRecObj& calRec, std::string* subject, std::string* body);

// A calendar record's entry in its owner's GroupWise calendar. Each call opens
// a session (one that cannot be created switches the link off, said once),
// says a refusal to the user, and makes the data folder current again.
//
// The identifier of a record's entry ("IntegID" without its "GW"); false when
// the record is not linked.
bool gwLinkedId(CtRecObj& calRec, std::string* id);
// Makes the record's entry; its identifier, none when none was made (or it was
// made without one). *taskStartToday: the task's start was sent as today, for
// an empty start date.
std::optional<std::string> gwCreateEntry(CtRecObj& calRec, bool* taskStartToday);
// Sends the record to its entry; the entry's identifier after the update, none
// when it was not updated.
std::optional<std::string> gwUpdateEntry(CtRecObj& calRec, const std::string& id);
// Deletes the entry of a link identifier ("GW..."; anything else is no link)
// from the user's calendar.
void gwDeleteEntry(const std::string& userId, const std::string& integId);

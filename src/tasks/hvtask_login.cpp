// The task tracker's log-in: its rows, the access check, duplicate users, an interrupted conversion.
#include "tasks/hvtask.h"

#include "dialogs/hvmsgbox.h"
#include "records/ctsession.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "settings/hvaccess.h"
#include "tasks/hvtask_internal.h"
#include "tasks/hvtaskfile.h"
#include "ui/interaction.h"

using namespace tasktracking;

// Carries a run through its log-in to the task table and out again. Construction clears the
// exclusive marks in the shared globals. taskRecordWritten then checks access, adds the user, and
// sends a duplicate to handleDupUser and a blocked log-in through handleConversionLogin to the
// conflict list. Success stores the login number in the globals, where refreshOwnRows,
// loginTaskCheck and the destructor read it, so it must be set before they run.
TaskTrackingClient::TaskTrackingClient(int16_t programId, const void* owner, TaskCommandChannel* channel)
    : m_pChannel(channel), m_programId(programId), m_hOwner(owner) {
    gv->gvExclusiveTask = 0;
    gv->gvProtectedExclusive = 0;
    taskRunFlags().superExclusive = false;
}

TaskTrackingClient::~TaskTrackingClient() {
    // The class is named in the call because a derived tracker's part is already destroyed here
    // and its override can no longer run. While the error handler is active the rows are left in
    // place.
    if (m_loggedIn && gv->gvInErrorHandler.load() == 0)
        TaskTrackingClient::resetUserByLogin(gv->gvLoginNumber, true);
}

// Keeps only the first line of the text: "A\nB" gives "A", and a text without a line feed is
// returned whole.
std::string TaskTrackingClient::getTaskDesc(int32_t taskId) {
    std::string text = getTaskDescText(taskId);
    const size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(0, lf);
}

void TaskTrackingClient::addTaskOp(double seconds) {
    ++m_opCount;
    m_opSeconds += seconds;
}

// The login number is left out on purpose: a new log-in receives it from addNewUser, and
// loginTaskCheck fills it in itself.
TaskTableElement TaskTrackingClient::loginRow() const {
    TaskTableElement row;
    row.m_systemNo = m_programId;
    row.m_userId = gv->gvUserId;
    row.m_userName = gv->gvUserName;
    row.m_computerName = hvGetComputerName();
    return row;
}

// Stands for a log-in that is still waiting. It is the row against which conflicts are looked up,
// both for an interrupted conversion and in the conflict list.
TaskTableElement TaskTrackingClient::waitingRow() const {
    TaskStartRec start;
    start.taskId = kLoggingInTask;
    start.multSingExcl = 'M';
    start.readWrite = 'R';
    return TaskTableElement(start, getTaskDesc(kLoggingInTask), m_programId, gv->gvLoginNumber, gv->gvUserId,
                            gv->gvUserName, m_fastMode);
}

// Selects by the login number in the globals, so that number must be current before the call.
void TaskTrackingClient::refreshOwnRows() {
    TaskTableElement filter;
    filter.m_userNum = gv->gvLoginNumber;
    TaskTrackingServer* own = getFilteredTaskTable(m_programId, false, false, true, filter, nullptr);
    // A failed query leaves an empty table, so users of m_pTable need no null test after this. The
    // reset also deletes the previous copy.
    m_pTable.reset(own ? own : new TaskTrackingServer);
}

void TaskTrackingClient::showMessage(const std::string& text, const void* owner) {
    MsgBox(owner, text, kStopIcon, {});
}

void TaskTrackingClient::showRefusal(const std::string& message) {
    showMessage(message.empty() ? std::string("The task table refused the log-in.  Access Denied.") : message,
                m_hOwner);
}

void TaskTrackingClient::initSystemList() {
    bool systems[7];
    systemsFromInstallation(systems);
    setSystems(systems);
}

bool TaskTrackingClient::checkUserAccess() {
    bool allowed = true;
    // Rights are looked up only for a known user ID and a program other than 0, 18 and 20. The
    // wizard runs as 20 and therefore passes without a lookup.
    if (!gv->gvUserId.empty() && m_programId != 0 && m_programId != 18 && m_programId != 20)
        allowed = AccessRights::AnySystemRights(m_programId);
    // Without an owner window the denial is not shown, but the result is still false.
    if (!allowed && m_hOwner)
        showMessage("User has no access rights to this system.  Access Denied.", m_hOwner);
    return allowed;
}

bool TaskTrackingClient::taskRecordWritten() {
    HV_TRACE("TaskTrackingClient::taskRecordWritten");
    if (!checkUserAccess()) return false;
    initSystemList();
    const std::string computer = hvGetComputerName();
    // A run without any user identity logs in under its computer's name, cut to 30 characters.
    // This must precede loginRow, which copies the globals into the row.
    if (gv->gvUserId.empty() && gv->gvUserName.empty() && !computer.empty()) {
        gv->gvUserId = "COMPUTER";
        gv->gvUserName = computer.substr(0, 30);
    }
    TaskTableElement row = loginRow();
    std::string message;
    int result = addNewUser(&row, false, &message);
    if (result == 2) {
        bool cancelled = false;
        // The result now comes from a second attempt that allows duplicates. It can still be 1 or
        // 4, so it goes through the blocked case below like a first answer.
        result = handleDupUser(&row, m_hOwner, &cancelled, &message, true);
        if (cancelled) return false;
    }
    if (result != 0) {
        // Without a window to wait in, the refusal is said and the log-in ends.
        if (!m_hOwner || (result != 1 && result != 4)) {
            showRefusal(message);
            return false;
        }
        // Asked before the wait, because the row of an interrupted conversion would not go away by
        // itself and the conflict list would keep showing it.
        if (handleConversionLogin() == 0) return false;
        if (taskDialogs().conflictList(*this, waitingRow(), m_programId, 0, m_hOwner) == ui::IDCANCEL)
            return false;
        // The earlier attempt was refused, so the user is added again after the wait. Duplicates
        // are allowed this time, which avoids asking the same question twice; any other refusal
        // ends the log-in.
        if (addNewUser(&row, true, &message) != 0) {
            showRefusal(message);
            return false;
        }
    }
    // The number is stored first because refreshOwnRows filters by it.
    gv->gvLoginNumber = row.m_userNum;
    updateNodeName();
    refreshOwnRows();
    return true;
}

// Checks a run that already has its login number, so it updates the user's entry and does not add
// one. A duplicate is put to the user unless tolerated, then the update is repeated with the
// checks skipped.
bool TaskTrackingClient::loginTaskCheck(bool tolerateDuplicate) {
    TaskTableElement row = loginRow();
    row.m_userNum = gv->gvLoginNumber;
    std::string message;
    int result = updNewUser(&row, false, &message);
    if (result == 2) {
        if (!tolerateDuplicate) {
            bool cancelled = false;
            // With retry off this only asks the question. Its return value is 0 even after a
            // cancel, so the flag must be tested.
            handleDupUser(&row, m_hOwner, &cancelled, &message, false);
            if (cancelled) return false;
        }
        result = updNewUser(&row, true, &message);
    }
    if (result != 0) {
        showMessage(message, m_hOwner);
        return false;
    }
    refreshOwnRows();
    return true;
}

namespace {
const char kDupUserText[] =
    "Duplicate User IDs were found.  It is strongly recommended that each user log on with a unique User "
    "ID.\n\n"
    "Would you like to reset the User ID?\n\nNote:  Resetting other active users may cause Fatal Errors to "
    "occur "
    "during program execution.";

// The duplicate-user question: true when the user cancelled.
bool askDupUser(const void* owner) {
    const int answer = MsgBoxEx(kDupUserText, 563, "Logon", 1303, 3);
    // Yes opens the list for resetting users, but the log-in goes on afterwards just as it does
    // for No; only Cancel stops it.
    if (answer == ui::IDYES) taskDialogs().activeUserList(-1, nullptr);
    (void)owner;
    return answer == ui::IDCANCEL;
}
}  // namespace

int TaskTrackingClient::handleDupUser(TaskTableElement* row, const void* owner, bool* cancelled,
                                      std::string* message, bool retry) {
    if (!cancelled || !message) return 0;
    *cancelled = owner ? askDupUser(owner) : false;
    if (!retry) return 0;
    // Keeps the duplicate code and adds nothing. Without an owner no question is asked, cancelled
    // stays false and the user is added with duplicates allowed.
    if (*cancelled) return 2;
    return addNewUser(row, true, message);
}

int TaskTrackingClient::handleConversionLogin() {
    HV_TRACE("TaskTrackingClient::handleConversionLogin");
    const TaskTableElement waiting = waitingRow();
    std::unique_ptr<TaskTrackingServer> blockers(
        getFilteredTaskTable(-2, true, true, false, waiting, nullptr));
    // A missing table is reported as a failed check, yet the log-in goes on to the conflict list
    // and is not given up.
    if (!blockers) {
        checkFailed("pServer");
        return 1;
    }
    const TaskTableElement* first = blockers->getNextRec(nullptr);
    // The blocker may have gone meanwhile: the wait then ends at once.
    if (!first) return 1;
    // Copied because the pointer leads into the table that the next line deletes.
    const TaskTableElement blocker = *first;
    blockers.reset();
    // Only the first blocking row is examined. Task 57346 under system 20 is what
    // beginConversionTask registers; any other blocker is left to the ordinary wait.
    if (blocker.m_taskId != 57346 || blocker.m_systemNo != 20) return 1;
    // A conversion whose run still holds its login byte is running, not interrupted.
    if (isConversionRunning(blocker)) return 1;
    MsgBoxParms parms(
        MsgBoxParms::OwnDialog,
        "The conversion program was interrupted before completion.  You must restore your data files "
        "from a backup copy and rerun the conversion program.  If a backup copy is not available, or "
        "if the problem continues, call Technical Support.",
        49);
    parms.helpId = 1903;
    parms.ownerWindow = m_hOwner;
    // Cancel leaves the blocking row in the table, so the next log-in meets the same question.
    if (MsgBox(parms) == ui::IDCANCEL) return 0;
    appendResetLog(resetUserLine(blocker.m_serverConn, blocker.m_userId, blocker.m_systemNo));
    // Takes out the interrupted run's login by its number, so that its row no longer holds up the
    // wait that follows in taskRecordWritten.
    resetUserByLogin(blocker.m_userNum, true);
    return 1;
}

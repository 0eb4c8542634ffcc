// The task tracker's tasks: starting one against the others active, ending one, a run reset by others.
#include "tasks/hvtask.h"

#include "dialogs/hvmsgbox.h"
#include "records/ctsession.h"
#include "runtime/fmt.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "tasks/hvtask_internal.h"
#include "tasks/hvtaskfile.h"
#include "tasks/serveradmin.h"
#include "ui/interaction.h"

using namespace tasktracking;

// Starts and ends this run's tasks in the task table and keeps the run's own counts and flags in
// step with it. A start is checked against those counts and flags, then offered to the table; once
// its row is accepted, they are updated and the database engine may be switched. A refused
// exclusive start can place a lock, show the conflict list and try again through the same start
// code. An end removes the row and undoes what its mode had recorded. Once a reset is noted, both
// ask the program to close instead.
int TaskTrackingClient::startTask(const TaskStartRec* startRec, bool quiet, const void* owner, bool force,
                                  std::string* message) {
    if (!startRec) {
        checkFailed("_pStartRec");
        return -1;
    }
    TaskTableElement row(*startRec, getTaskDesc(startRec->taskId), m_programId, gv->gvLoginNumber,
                         gv->gvUserId, gv->gvUserName, m_fastMode);
    return startTask(row, quiet, owner, force, message);
}

// Returns 0 when started, 1 after a reset, 2 or 3 when this run's own state refuses, otherwise the
// table's code. force passes the conflict list check and no other.
int TaskTrackingClient::startTask(const TaskTableElement& row, bool quiet, const void* owner, bool force,
                                  std::string* message) {
    const std::string frameName = "TaskTrackingClient::startTask" + fmtTaskStr(row.m_taskId, row.m_taskDesc);
    TraceFrame frame(frameName.c_str());
    if (row.m_userNum == 0) checkFailed("_startTask.m_userNum != 0");
    if (m_improperReset) {
        exitOnImproperReset();
        return 1;
    }
    auto refuse = [&](const char* text, int code) {
        if (!quiet) showMessage(text, owner ? owner : m_hOwner);
        if (message) *message = text;
        return code;
    };
    if (m_atConflictList && !force)
        return refuse("This task cannot be started while waiting at the Conflicting Activities List.", 2);
    if (!owner) owner = m_hOwner;
    const char mode = row.m_multSingExcl;
    // At this step only another lockout holds a lockout back, so one can be registered while this
    // run still has tasks open.
    if (isLockout(mode)) {
        if (m_lockoutActive) return refuse("This task cannot be started while a lock out task is active.", 2);
    } else {
        if (m_exclusiveActive)
            return refuse("This task cannot be started because an exclusive task is active.", 2);
        // With m_multiCount at 1 an exclusive start returns 3 here, before the table is asked, so
        // the conflict list is not opened for it.
        if (isExclusive(mode) && (m_multiCount >= 1 || m_singleCount >= 1))
            return refuse("This task cannot be started while other tasks are active.", 3);
    }
    bool handled = false;
    const int result = addRecordToTable(row, quiet, owner, message, &handled);
    // handled means showExclusiveList already ran a nested startTask for this row, which set the
    // flags and switched the engine; going on would do both again. A check-only row must not be
    // recorded as running.
    if (handled || row.m_checkOnly) return result;
    if (result == 1 || m_improperReset) {
        exitOnImproperReset();
        return 1;
    }
    if (result != 0) return result;
    // Fast mode is a state of the run, not a counted task: rows built later from a TaskStartRec
    // carry m_fastMode.
    if (mode == 'F') {
        m_fastMode = true;
        return 0;
    }
    if (isExclusive(mode)) {
        m_exclusiveActive = true;
        gv->gvExclusiveTask = 1;
        gv->gvProtectedExclusive = isProtectedExclusive(mode) ? 1 : 0;
        taskRunFlags().superExclusive = mode == 'O';
    } else if (mode == 'S') {
        ++m_singleCount;
    } else if (mode == 'M') {
        ++m_multiCount;
    } else if (isLockout(mode)) {
        m_lockoutActive = true;
    } else {
        checkFailed("\"multSingExcl\" == \"unknown\"");
    }
    // Switching last means a refused start leaves the engine alone. endTask does not switch back;
    // the next 'S' or 'M' start does.
    switchDll(row, taskServerAdmin().serverInUse());
    return result;
}

int TaskTrackingClient::addRecordToTable(TaskTableElement row, bool quiet, const void* owner,
                                         std::string* message, bool* handled) {
    if (!handled) {
        printResetToLog();
        return 1;
    }
    std::string text;
    const int result = addTableRec(row, false, &text);
    if (message) *message = text;
    if (result == 1) {
        printResetToLog();
        return 1;
    }
    if (result != 0 && !quiet) {
        const char mode = row.m_multSingExcl;
        // m_atConflictList prevents recursion: a retry made from showExclusiveList and refused
        // again ends here with a plain message instead of a second list.
        if (m_atConflictList || !isExclusive(mode) || isProtectedExclusive(mode)) {
            showMessage(text, owner);
        } else {
            *handled = true;
            return showExclusiveList(row, owner);
        }
    }
    if (result == 0) refreshOwnRows();
    return result;
}

int TaskTrackingClient::showExclusiveList(const TaskTableElement& row, const void* owner) {
    m_atConflictList = true;
    TaskTableElement lockRow(row);
    lockRow.m_readWrite = 'R';
    // An 'L' lock is checked without the per-system letters, so they are cleared. A 'K' lock is
    // compared system by system and must keep the letters of the task it stands for.
    if (row.m_multSingExcl == 'O') {
        lockRow.m_multSingExcl = 'L';
        std::fill(lockRow.m_interSystem, lockRow.m_interSystem + 6, 0);
    } else {
        lockRow.m_multSingExcl = 'K';
    }
    const bool registered = startTask(lockRow, true, owner, true, nullptr) == 0;
    // If the lock could not be registered, the dialog is skipped and this default lets the retry
    // show its refusal.
    int answer = ui::IDOK;
    if (registered) answer = taskDialogs().conflictList(*this, row, int16_t(getProgramId()), 1, nullptr);
    std::string message;
    // The retry comes before the lock is ended, to keep other users' conflicting tasks from
    // slipping in between. The lockout checks let the same user id past its own lock. After a
    // cancel the retry still runs, but quietly.
    const int result = startTask(row, answer == ui::IDCANCEL, owner, true, &message);
    if (registered) endTask(lockRow.m_taskId, true, lockRow.m_multSingExcl);
    m_atConflictList = false;
    return result;
}

void TaskTrackingClient::endTask(int32_t taskId, bool, char mode) {
    const std::string frameName = "TaskTrackingClient::endTask" + fmtTaskStr(taskId, getTaskDesc(taskId));
    TraceFrame frame(frameName.c_str());
    if (m_improperReset) {
        exitOnImproperReset();
        return;
    }
    TaskStartRec endRec;
    bool lastTask = false;
    const int result = delRecordInTable(&endRec, &lastTask, taskId, mode);
    if (result == 1 || m_improperReset) {
        exitOnImproperReset();
        return;
    }
    // -1: the table never answered or found no row, so the end record holds
    // no ended task; the run's counts and task flags stay as they are.
    if (result != 0) return;
    // The mode comes from the row as the delete call left it, not from the parameter, and decides
    // which count or flag is undone.
    const char ended = endRec.multSingExcl;
    if (ended == 'M') {
        --m_multiCount;
    } else if (isLockout(ended)) {
        m_lockoutActive = false;
    } else if (ended == 'S') {
        --m_singleCount;
    } else {
        if (!isExclusive(ended)) checkFailed("isExclusive(endStruct.multSingExcl)");
        m_exclusiveActive = false;
        gv->gvExclusiveTask = 0;
        gv->gvProtectedExclusive = 0;
        taskRunFlags().superExclusive = false;
    }
}

int TaskTrackingClient::delRecordInTable(TaskStartRec* endRec, bool* lastTask, int32_t taskId, char mode) {
    if (!endRec || !lastTask) {
        printResetToLog();
        return 1;
    }
    TaskTableElement row = loginRow();
    row.m_userNum = gv->gvLoginNumber;
    row.m_taskId = taskId;
    row.m_multSingExcl = mode;
    // This call is a dry run whose result is dropped; the second one, with the server connection
    // filled in, decides the result.
    delTableRec(&row, false, true, lastTask);
    row.m_serverConn = getMyServerConnection(false);
    const int result = delTableRec(&row, false, false, lastTask);
    if (result == 1) {
        printResetToLog();
        return 1;
    }
    endRec->taskId = row.m_taskId;
    endRec->multSingExcl = row.m_multSingExcl;
    endRec->readWrite = row.m_readWrite;
    std::copy(row.m_interSystem, row.m_interSystem + 6, endRec->interSystem);
    refreshOwnRows();
    return result;
}

bool TaskTrackingClient::isTaskActive(int32_t taskId) { return isUserTaskActive(gv->gvLoginNumber, taskId); }

// The first resetUser returns the row whose mode and connection number the two clean-up steps
// need, so the call with keep false must come last.
void TaskTrackingClient::resetUserByLogin(int32_t login, bool force) {
    TaskTableElement row = loginRow();
    row.m_userNum = login;
    const TaskTableElement q = resetUser(row, true, force);
    unblockCtreeFiles(q);
    taskServerAdmin().killServerConnection(int16_t(q.m_serverConn), q.m_userNum);
    resetUser(row, false, force);
}

// Counts the box as already shown, so exitOnImproperReset just posts the close; printResetToLog
// then returns at once and logs nothing.
void TaskTrackingClient::markImproperReset() {
    m_improperReset = true;
    m_resetShown = 1;
}

void TaskTrackingClient::printResetToLog() {
    if (m_improperReset) return;
    // Set before the work, so that later calls return early and the rows are logged once.
    m_improperReset = true;
    taskRunFlags().resetByOthers = true;
    if (m_pTable) {
        const std::string when = resetLogDateTime();
        for (const TaskTableElement* r = m_pTable->getNextRec(nullptr); r; r = m_pTable->getNextRec(r)) {
            std::string line = "**System: " + getProgramCode() + when;
            line += fmt("  User %-14s", resetLogUser(r->m_serverConn, gv->gvUserId).c_str());
            line += fmt("  Computer: %-*s", 15, hvGetComputerName().c_str());
            line += "  was reset while in " + getTaskDesc(r->m_taskId) + "\n";
            appendResetLog(line);
        }
    }
    // The old rows may go only now that they are logged; the new table also gives a null pointer a
    // valid object.
    m_pTable = std::make_unique<TaskTrackingServer>();
}

void TaskTrackingClient::exitOnImproperReset() {
    ++m_resetNesting;
    // Only a call that raises the counter to 0 acts. From a resting value of -1 the outermost call
    // passes, while one nested inside the open box gets 1 and does nothing.
    if (m_resetNesting == 0) {
        if (!m_resetShown) {
            m_resetShown = 1;
            MsgBoxParms parms(
                MsgBoxParms::TimedBox,
                "System activity information has been reset.  You will have to exit the program.", kStopIcon);
            MsgBox(parms);
        }
        taskDialogs().postClose(m_hOwner);
    }
    --m_resetNesting;
}

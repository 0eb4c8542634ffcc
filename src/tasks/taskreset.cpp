/*
 * Decides whether the current user may reset others, and takes the selected users off the task
 * list. The two steps are separate: resetTaskRows does not ask hasResetPermission, so a caller
 * asks that first. The loop then passes each row through the skip tests, one shared confirmation,
 * the log and the tracker, and counts the rows that came through.
 */
#include "tasks/taskreset.h"

#include "dialogs/hvmsgbox.h"
#include "platform/process.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskfile.h"

bool hasResetPermission(const std::vector<TaskTableElement>& selected) {
    if (gv->gvUserId.empty() || gv->gvUserId == "COMPUTER") {
        MsgBox("Access Denied.  You do not have rights to reset this user.");
        return false;
    }
    // One reserved id refuses the whole selection, even when the other rows could be reset.
    for (const TaskTableElement& row : selected)
        if (row.m_userId == "{ACCEL}" || row.m_userId == "{EXCHNG}") {
            MsgBox("Access Denied.  This user cannot be reset.", hv::MB_ICONSTOP);
            return false;
        }
    return true;
}

namespace {

bool noResetPrompt() {
    const std::optional<std::string> opt = platform::getEnv("whviOpt");
    return opt && strFindNoCase(opt->c_str(), "noResetPrompt") != nullptr;
}

}  // namespace

int resetTaskRows(TaskTrackingClient& tracker, const std::vector<TaskTableElement>& selected,
                  const std::function<int()>& confirm) {
    int reset = 0;
    bool confirmed = false;
    for (const TaskTableElement& row : selected) {
        if (row.m_userNum == gv->gvLoginNumber) {
            // With several rows selected, the own row is skipped without a message.
            if (selected.size() == 1) MsgBox("Can't reset a current task.", hv::MB_ICONEXCLAMATION);
            continue;
        }
        // A program that still holds its place in the task file is at work:
        // taking its rows away would let others in beside it.
        if (tracker.isConversionRunning(row)) {
            MsgBox("User " + row.m_userId + " is still running " + programIdToName(row.m_systemNo) +
                       " and cannot be reset.",
                   hv::MB_ICONEXCLAMATION);
            continue;
        }
        // Asked only when a row is really about to go, so a selection of skipped rows brings no
        // prompt. A refusal can come only before the first reset, so the count is then 0. An own
        // row, a running row and an idle row with a yes give 1.
        if (!confirmed) {
            if (!noResetPrompt() && confirm() != kResetNow) break;
            confirmed = true;
        }
        appendResetLog(resetUserLine(row.m_serverConn, row.m_userId, row.m_systemNo));
        tracker.resetUserByLogin(row.m_userNum, true);
        ++reset;
    }
    return reset;
}

std::string resetWarningText() {
    return "Users that are in the software should NEVER be reset.  Resetting users that are in the"
           " software can cause data loss, data corruption, and fatal errors.\n\n"
           "If it becomes necessary to reset a user, contact the user and ask them to log out.  If"
           " the user is unavailable, go to the user's computer and close the program(s) yourself.\n\n"
           "Before the user(s) can be reset, you must confirm that the following procedures have"
           " been performed.";
}

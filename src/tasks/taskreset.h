// Resetting users from the active-user list: who may reset whom, the
// confirmation before the first reset, the "reset.log" line of each reset and
// the tracker's removal of the run's rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tasks/hvtaskrow.h"

class TaskTrackingClient;

// Whether this run's user may reset the selected rows; shows why not.
bool hasResetPermission(const std::vector<TaskTableElement>& selected);

// Resets the selected rows in their order through the tracker: this run's own
// row is passed over ("Can't reset a current task." when it is the only one),
// so is a row whose program verifiably still runs (with a message). Before
// the first reset the confirmation is asked (answer 4: go on) unless
// "noResetPrompt" is in the whviOpt variable; any other answer ends the
// resets. Each reset writes its "reset.log" line first. Returns the rows reset.
int resetTaskRows(TaskTrackingClient& tracker, const std::vector<TaskTableElement>& selected,
                  const std::function<int()>& confirm);

// The answer of the confirmation that lets the resets go on.
inline constexpr int kResetNow = 4;

// The confirmation's warning, its three check-box texts and its note.
std::string resetWarningText();
inline constexpr const char* kResetChecks[3] = {
    "I have verified that the user(s) I am about to reset are not in the software",
    "I have attempted to close the program myself on the user's computer",
    "I understand the consequences of resetting users (i.e., potential data corruption)",
};
inline constexpr const char* kResetNote =
    "Note: All resets are recorded in the Reset User Log for future reference.";

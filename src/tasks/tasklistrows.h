// What the task windows show, without the windows: the rows of the active-user
// list (one per task, or one per program run in the summary view), their cell
// texts, and the conflicting-activities window's texts, layout, refresh pace
// and the user list its "Notify Users" broadcasts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tasks/hvlist.h"
#include "tasks/hvtaskrow.h"

class TaskTrackingClient;

// The rows of the task list, filled from the process's tracker.
class TaskListRows {
public:
    // programFilter: a program id, 0 for all programs, -1 or -2 for the
    // summary view (one row per program run). anyUser: the rows of every
    // user, as a manager sees them.
    TaskListRows(int programFilter, bool anyUser);

    // Refills the rows from the tracker (null: the process's). 1 when no
    // conflicting row came in conflicts mode, else 0; 0 too when the tracker
    // gave no table (the list is then empty).
    int fillArray(TaskTrackingClient* tracker = nullptr);
    // Takes the view and (when 0 or more) the filter, then refills.
    int listChanged(bool oneRowPerLogin, int programFilter, TaskTrackingClient* tracker = nullptr);

    // In conflicts mode the row about to start; else an empty row of this
    // program run's user.
    TaskTableElement getStartingTask() const;
    // A copy of the row of the handle, or an empty row outside the rows.
    TaskTableElement getRecNo(size_t handle) const;
    // The five cells of a row: user id ("*" before this run's own), user
    // name, program, computer and activity (the program's menu when none);
    // a highlighted row's cells are bold and kept out of sorting.
    std::vector<std::string> cells(size_t handle) const;

    const std::vector<TaskTableElement>& rows() const { return rows_; }
    int programFilter() const { return programFilter_; }
    bool oneRowPerLogin() const { return oneRowPerLogin_; }

    bool conflictsMode = false;
    TaskTableElement startingRow;

private:
    int programFilter_;
    bool oneRowPerLogin_;
    bool anyUser_;
    std::vector<TaskTableElement> rows_;
};

// The column widths and header of the task list.
inline constexpr const char* kTaskListWidths = "T8|A18|T10|A18|X35";
inline constexpr const char* kTaskListHeader = "User ID|User Name|System|Computer Name|Current Activity";

// ---------------------------------------------------------------------------
// The active-user list window's layout, from the dialog font's average
// character width (cx) and height (cy).

struct TaskListDlgMetrics {
    int buttonWidth, buttonHeight, gap, margin;
};
TaskListDlgMetrics taskListDlgMetrics(int cx, int cy);
struct TaskListDlgLayout {
    ListRect list;                  // under the view buttons, over the button row
    std::vector<ListRect> buttons;  // centred in the bottom row, not left of leftLimit
    ListRect checkBox;              // "All Systems", left of the buttons
};
// leftLimit: 0, or where the button row must start when the check box shows.
TaskListDlgLayout taskListDlgLayout(int width, int height, const TaskListDlgMetrics& m, int buttons,
                                    int leftLimit);

// ---------------------------------------------------------------------------
// The conflicting-activities window.

struct ConflictListTexts {
    std::string windowTitle;
    std::string title;
    std::string note;
};
// The texts for the task that could not start; lockOut: an exclusive task
// that has registered its lock-out and waits for the others to leave.
ConflictListTexts conflictListTexts(const TaskTableElement& startingRow, bool lockOut);

struct ConflictListLayout {
    ListRect title, note, list;
    std::vector<ListRect> buttons;  // Cancel, then Notify Users when there is one
};
// The noteWidth is the estimated pixel width of the note on one line; the
// client area is taken as at least 400 x 200. The note has 15 pixels a line.
ConflictListLayout conflictListLayout(int width, int height, int noteWidth, int buttons);
// The same with the note's lines and line height known (a windowing system
// that measures its wrapped text).
ConflictListLayout conflictListLayoutLines(int width, int height, int noteLines, int lineHeight, int buttons);
// The lines the estimate gives the note in a window of the width: one more
// for each full room of width - 22 pixels it exceeds.
int conflictNoteLines(int noteWidth, int width);
// The estimate of the note's width: characters x average width x 0.7.
int conflictNoteWidth(const std::string& note, int averageCharWidth);

// The users the "Notify Users" broadcast asks to finish: "*|" (everybody)
// for a super-exclusive task, else "user$program$activity|" per row shown.
std::string conflictNotifyList(const TaskTableElement& startingRow,
                               const std::vector<TaskTableElement>& shown);

// The task windows' rectangles (left, top, right, bottom, screen
// coordinates) in "HVI.INI", section "RORER Window Size", under the window's
// key: read only when the value holds four numbers; neither with a blank key.
std::optional<ListRect> readTaskWindowRect(const std::string& key);
void writeTaskWindowRect(const std::string& key, const ListRect& rect);
inline constexpr const char* kActiveUserListKey = "Active User List";
inline constexpr const char* kConflictListKey = "Conflict List Size";

// The five-second pace of the task windows' refresh, polled by a 100 ms timer.
class TaskListRefresh {
public:
    static constexpr uint64_t kIntervalMs = 5000;
    explicit TaskListRefresh(uint64_t now) : last_(now) {}
    // True (and now the last refresh) when five seconds have passed.
    bool due(uint64_t now);

private:
    uint64_t last_;
};

// ---------------------------------------------------------------------------
// The lock-out broadcast of the install-monitor client: asks the users of the
// list ("*|" for everybody) to finish, naming the activity that waits.

class LockoutNotifier {
public:
    virtual ~LockoutNotifier() = default;
    virtual void notifyLockout(const std::string& userList, const std::string& activity) = 0;
};
// Installs the process's notifier (not owned; null: none) and returns the old one.
LockoutNotifier* setLockoutNotifier(LockoutNotifier* notifier);
LockoutNotifier* lockoutNotifier();

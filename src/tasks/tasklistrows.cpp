/*
 * Builds the task list's rows and cells and works out the texts, layouts and saved positions of
 * the windows around it. fillArray takes a filtered table from the tracker, merges rows by login
 * if asked, then sorts and removes duplicates; listChanged alters the view and fills again. The
 * conflict and dialog layouts are plain arithmetic on sizes, with no window involved. The lockout
 * notifier is the one piece of state shared across the process.
 */
#include "tasks/tasklistrows.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "runtime/globals.h"
#include "runtime/syshelp.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskserver.h"
#include "tasks/reaper.h"

namespace {

// The marks toggle, so the same byte stands at both ends: 1 for bold here, 5 for the marked colour
// in exclude.
std::string bold(const std::string& text) { return "\x01" + text + "\x01"; }
std::string exclude(const std::string& text) { return "\x05" + text + "\x05"; }

// Not owned: replacing it deletes nothing.
LockoutNotifier* gNotifier = nullptr;
constexpr const char* kWindowSection = "RORER Window Size";

}  // namespace

TaskListRows::TaskListRows(int programFilter, bool anyUser)
    : programFilter_(programFilter),
      oneRowPerLogin_(programFilter == -1 || programFilter == -2),
      anyUser_(anyUser) {}

TaskTableElement TaskListRows::getStartingTask() const {
    if (conflictsMode) return startingRow;
    TaskTableElement row;
    row.m_systemNo = int16_t(getProgramId());
    row.m_userId = gv->gvUserId;
    row.m_userName = gv->gvUserName;
    return row;
}

int TaskListRows::fillArray(TaskTrackingClient* tracker) {
    // Cleared first, so a missing tracker or table leaves an empty list and the answer 0.
    rows_.clear();
    if (!tracker) tracker = getTaskTracking();
    if (!tracker) return 0;
    ReaperTable* reaper = nullptr;
    std::unique_ptr<TaskTrackingServer> table(tracker->getFilteredTaskTable(
        int16_t(programFilter_), anyUser_, conflictsMode, false, getStartingTask(), &reaper));
    // Takes ownership at once, so the reaper table is freed on every return, although the rows do
    // not use it.
    std::unique_ptr<ReaperTable> ownReaper(reaper);
    if (!table) return 0;
    int result = 1;
    for (const TaskTableElement* r = table->getNextRec(nullptr); r; r = table->getNextRec(r)) {
        // In conflicts mode a single row turns the answer to 0 if the filter is below 1, except
        // for filter -1 without anyUser. Filter 0 with a row gives 0, filter 5 gives 1.
        if ((programFilter_ != -1 || anyUser_) && programFilter_ < 1 && conflictsMode) result = 0;
        if (oneRowPerLogin_) {
            bool taken = false;
            // A further record of a login already listed adds no row; unless it equals the row
            // kept, that row's description becomes "Multiple Tasks".
            for (TaskTableElement& row : rows_) {
                if (row.m_userNum != r->m_userNum) continue;
                taken = true;
                if (!(row == *r)) row.m_taskDesc = "Multiple Tasks";
            }
            if (taken) continue;
        }
        rows_.emplace_back(*r);
    }
    if (rows_.size() > 1) {
        // The sort has to come first, as std::unique only drops equal rows that are neighbours.
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const TaskTableElement& a, const TaskTableElement& b) {
                             if (a.m_systemNo != b.m_systemNo) return a.m_systemNo < b.m_systemNo;
                             if (a.m_userId != b.m_userId) return a.m_userId < b.m_userId;
                             if (a.m_userNum != b.m_userNum) return a.m_userNum < b.m_userNum;
                             return a.m_taskDesc < b.m_taskDesc;
                         });
        rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
    }
    return result;
}

int TaskListRows::listChanged(bool oneRowPerLogin, int programFilter, TaskTrackingClient* tracker) {
    oneRowPerLogin_ = oneRowPerLogin;
    // A negative filter means keeping the present one here, unlike in the constructor, where -1
    // and -2 are values of their own.
    if (programFilter >= 0) programFilter_ = programFilter;
    return fillArray(tracker);
}

TaskTableElement TaskListRows::getRecNo(size_t handle) const {
    // A negative handle cast to size_t becomes huge and so also gets the default row.
    return handle < rows_.size() ? rows_[handle] : TaskTableElement();
}

std::vector<std::string> TaskListRows::cells(size_t handle) const {
    if (handle >= rows_.size()) return {};
    const TaskTableElement& row = rows_[handle];
    const std::string program = programIdToName(row.m_systemNo);
    // The order must match the list's columns. A star marks rows of this program's own login, and
    // a task without a description shows as the program's system menu.
    std::vector<std::string> out = {
        (row.m_userNum == gv->gvLoginNumber ? "*" : "") + row.m_userId,
        row.m_userName,
        program,
        row.m_computerName,
        row.m_taskDesc.empty() ? program + " System Menu" : row.m_taskDesc,
    };
    if (row.m_highlight)
        for (std::string& cell : out) cell = exclude(bold(cell));
    return out;
}

// ---------------------------------------------------------------------------

ConflictListTexts conflictListTexts(const TaskTableElement& startingRow, bool lockOut) {
    const std::string activity = TaskTrackingClient::getTaskDesc(startingRow.m_taskId);
    ConflictListTexts texts;
    texts.windowTitle = "Conflicting Activities - " + (lockOut ? "Starting " + activity : activity);
    texts.title = "Activities Must Be Closed Before Proceeding";
    texts.note = lockOut ? "You have initiated a Lock Out.  Users will be prevented from starting any "
                           "conflicting activities until you complete or cancel your process."
                         : "You will automatically continue once the following conflicting activity(s) have "
                           "been completed.";
    return texts;
}

int conflictNoteLines(int noteWidth, int width) {
    // 22 is the margin of 11 on both sides of the note. At width 400 the room is 378, so a note
    // 800 wide takes 3 lines and one of exactly 378 takes 1.
    const int room = std::max(width, 400) - 22;
    int lines = 1;
    for (int rest = noteWidth; rest > room; rest -= room) ++lines;
    return lines;
}

ConflictListLayout conflictListLayout(int width, int height, int noteWidth, int buttons) {
    return conflictListLayoutLines(width, height, conflictNoteLines(noteWidth, width), 15, buttons);
}

ConflictListLayout conflictListLayoutLines(int width, int height, int noteLines, int lineHeight,
                                           int buttons) {
    width = std::max(width, 400);
    height = std::max(height, 200);
    ConflictListLayout out;
    out.title = {11, 6, width - 11, 30};
    out.note = {11, 36, width - 11, 36 + lineHeight * std::max(noteLines, 1)};
    out.list = {11, out.note.bottom + 6, width - 11, height - 33};
    // A button is 75 wide with a gap of 8, hence 83. Two buttons at width 400 start at (400 - 166
    // + 1) / 2 = 117 and 200.
    const int first = (width - 83 * buttons + 1) / 2;
    for (int i = 0; i < buttons; ++i) {
        const int left = first + i * 83;
        out.buttons.push_back({left, height - 27, left + 75, height - 27 + 21});
    }
    return out;
}

TaskListDlgMetrics taskListDlgMetrics(int cx, int cy) {
    // Converts dialog units, quarters of the character width and eighths of its height.
    // Multiplying before dividing keeps the fraction: cx 6 and cy 13 give 63, 19, 9 and 3.
    return {cx * 42 / 4, cy * 12 / 8, cx * 6 / 4, cx * 2 / 4};
}

TaskListDlgLayout taskListDlgLayout(int width, int height, const TaskListDlgMetrics& m, int buttons,
                                    int leftLimit) {
    TaskListDlgLayout l;
    const int top = height - m.margin - m.buttonHeight, bottom = height - m.margin;
    // Centred, but never left of the limit (nor of the window's edge).
    const int x0 = std::max((width + m.gap - (m.buttonWidth + m.gap) * buttons) / 2, leftLimit);
    for (int i = 0; i < buttons; ++i) {
        const int left = x0 + i * (m.buttonWidth + m.gap);
        l.buttons.push_back({left, top, left + m.buttonWidth, bottom});
    }
    // Ends one margin above the buttons.
    l.list = {0, m.margin + m.buttonHeight, width, height - m.buttonHeight - 2 * m.margin};
    l.checkBox = {m.margin, top, leftLimit - m.gap, bottom};
    return l;
}

int conflictNoteWidth(const std::string& note, int averageCharWidth) {
    // An estimate at 0.7 of the average width per byte, rounded down: 101 bytes at 5 give 353,
    // which conflictNoteLines puts on one line.
    return int(double(note.size()) * double(averageCharWidth) * 0.7);
}

std::string conflictNotifyList(const TaskTableElement& startingRow,
                               const std::vector<TaskTableElement>& shown) {
    // A starting row of kind 'O' gets the bare star entry, whatever is shown. Otherwise each row
    // adds one entry, such as "JD$3$Billing|", and no rows give an empty string.
    if (startingRow.m_multSingExcl == 'O') return "*|";
    std::string out;
    for (const TaskTableElement& row : shown)
        out += row.m_userId + "$" + std::to_string(row.m_systemNo) + "$" + row.m_taskDesc + "|";
    return out;
}

std::optional<ListRect> readTaskWindowRect(const std::string& key) {
    // Catches an empty key as well as one of blanks only.
    if (key.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    char buffer[161] = {};
    hvGetProfile(kWindowSection, key.c_str(), "", buffer, sizeof buffer - 1, "HVI.INI");
    ListRect r;
    // All four numbers are required, so a missing or partial entry gives no rectangle. The blanks
    // in the format allow spaces around the commas.
    if (std::sscanf(buffer, " %d , %d , %d , %d", &r.left, &r.top, &r.right, &r.bottom) != 4)
        return std::nullopt;
    return r;
}

void writeTaskWindowRect(const std::string& key, const ListRect& rect) {
    // The same test as in readTaskWindowRect, so nothing is stored under a key that would not be
    // read back.
    if (key.find_first_not_of(' ') == std::string::npos) return;
    const std::string value = std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                              std::to_string(rect.right) + "," + std::to_string(rect.bottom);
    hvWriteProfile(kWindowSection, key.c_str(), value.c_str(), "HVI.INI");
}

bool TaskListRefresh::due(uint64_t now) {
    if (now - last_ < kIntervalMs) return false;
    // Moves only when a refresh is due, so calls in between do not put the next one off.
    last_ = now;
    return true;
}

LockoutNotifier* setLockoutNotifier(LockoutNotifier* notifier) {
    // Handing back the previous notifier lets a caller restore it afterwards.
    LockoutNotifier* previous = gNotifier;
    gNotifier = notifier;
    return previous;
}

LockoutNotifier* lockoutNotifier() { return gNotifier; }

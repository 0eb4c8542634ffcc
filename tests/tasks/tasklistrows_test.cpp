// The rows of the task list and the conflicting-activities window's texts,
// layout, refresh pace and broadcast list, against a tracker whose table the
// test sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "task_fixture.h"
#include "tasks/hvtaskserver.h"
#include "tasks/tasklistbox.h"
#include "tasks/tasklistrows.h"
#include "hvlist_support.h"

namespace tasktest {
namespace {

// A tracker that answers every table query with the rows set, and keeps the
// last query's arguments.
class TableTracker : public TaskTrackingClient {
public:
    TableTracker() : TaskTrackingClient(20, nullptr, nullptr) {}
    // The caller owns the returned table, hence release(). Each row goes in as a copy, so the same
    // rows can answer further queries. The query is noted before noTable is looked at, which lets
    // a test inspect even a failed one.
    TaskTrackingServer* getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts, bool,
                                             const TaskTableElement& filter, ReaperTable** reaper) override {
        ++queries;
        asked = {systemNo, anyUser, conflicts};
        askedFilter = filter;
        if (reaper) *reaper = nullptr;
        if (noTable) return nullptr;
        auto table = std::make_unique<TaskTrackingServer>();
        for (const TaskTableElement& row : rows) EXPECT_TRUE(table->addElement(row.makeCopy(), false));
        return table.release();
    }
    struct Asked {
        int16_t systemNo;
        bool anyUser, conflicts;
    } asked{};
    TaskTableElement askedFilter;
    std::vector<TaskTableElement> rows;
    bool noTable = false;
    int queries = 0;
};

// Joins column 0, the user id, with column 4, the activity, which gives entries such as
// "*ANNA/Bills".
std::vector<std::string> userColumn(const TaskListRows& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.rows().size(); ++i) out.push_back(list.cells(i)[0] + "/" + list.cells(i)[4]);
    return out;
}

class TaskListRowsTest : public TaskFolderTest {};

TEST_F(TaskListRowsTest, RowsAreSortedDeduplicatedAndSummedUpPerRunInTheSummaryView) {
    TableTracker tracker;
    // Login 7 is now this run's own, and the rows carrying it get the asterisk before the user id.
    gv->gvLoginNumber = 7;
    // The rows come in unsorted and the last repeats the first exactly. That repeat must vanish
    // rather than turn the ZOE row into "Multiple Tasks" in the summary, where only login 7 has
    // two different tasks.
    tracker.rows = {taskRow(2, 9, "ZOE", 11, 'M', 'R', "Fees"), taskRow(1, 7, "ANNA", 12, 'M', 'R', "Bills"),
                    taskRow(1, 8, "BEN", 0, ' ', 'R', ""), taskRow(1, 7, "ANNA", 13, 'M', 'R', "Notes"),
                    taskRow(2, 9, "ZOE", 11, 'M', 'R', "Fees")};
    struct Case {
        const char* what;
        int filter;
        std::vector<std::string> shown;
    };
    const std::string billing = programIdToName(1);
    const Case cases[] = {
        {"detail", 0, {"*ANNA/Bills", "*ANNA/Notes", "BEN/" + billing + " System Menu", "ZOE/Fees"}},
        {"summary", -1, {"*ANNA/Multiple Tasks", "BEN/" + billing + " System Menu", "ZOE/Fees"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskListRows list(c.filter, true);
        EXPECT_EQ(list.oneRowPerLogin(), c.filter < 0);
        EXPECT_EQ(list.fillArray(&tracker), 1);
        EXPECT_EQ(userColumn(list), c.shown);
        EXPECT_EQ(tracker.asked.systemNo, c.filter);
        EXPECT_TRUE(tracker.asked.anyUser);
        EXPECT_FALSE(tracker.asked.conflicts);
        // Outside conflicts mode the query is for this run's user.
        EXPECT_EQ(tracker.askedFilter.m_userId, "ANNA");
        EXPECT_EQ(tracker.askedFilter.m_systemNo, 20);
    }
    TaskListRows list(0, false);
    list.fillArray(&tracker);
    // Four of the five rows remain, so index 3 is the last and index 4 lies outside: its record
    // comes back blank and its cells empty, without an error.
    EXPECT_EQ(list.cells(2)[2], billing);
    EXPECT_EQ(list.getRecNo(3).m_userId, "ZOE");
    EXPECT_EQ(list.getRecNo(4).m_userId, "");  // outside the rows
    EXPECT_TRUE(list.cells(4).empty());
    // The view and the filter change together; -1 keeps the filter.
    EXPECT_EQ(list.listChanged(true, -1, &tracker), 1);
    // A -1 given to the constructor selects the summary, but here it means no new filter. The
    // first argument alone switches the view, which leaves one row for each of the logins 7, 8 and
    // 9.
    EXPECT_EQ(list.programFilter(), 0);
    EXPECT_EQ(list.rows().size(), 3u);
}

TEST_F(TaskListRowsTest, AHighlightedRowIsBoldAndKeptOutOfSorting) {
    TableTracker tracker;
    TaskTableElement row = taskRow(1, 3, "ANNA", 12, 'M', 'R', "Bills");
    row.m_highlight = true;
    row.m_computerName = "DESK1";
    tracker.rows = {row};
    TaskListRows list(0, true);
    list.fillArray(&tracker);
    ASSERT_EQ(list.rows().size(), 1u);
    // The literals are split after \x01 because a hex escape takes in every hex digit that
    // follows: "\x01ANNA" would begin with the escape \x01A. The markers stand around each cell,
    // in mirrored order at its end.
    const std::vector<std::string> want = {
        "\x05\x01"
        "ANNA\x01\x05",
        "\x05\x01"
        "ANNA Name\x01\x05",
        "\x05\x01" + programIdToName(1) + "\x01\x05",
        "\x05\x01"
        "DESK1\x01\x05",
        "\x05\x01"
        "Bills\x01\x05"};
    EXPECT_EQ(list.cells(0), want);
}

// In conflicts mode fillArray returns 1 when the waiting task may go on and 0 when it must keep
// waiting. A missing table counts as waiting, since it cannot show that the conflicts are gone.
TEST_F(TaskListRowsTest, InConflictsModeAnyConflictingRowMeansTheListIsNotDone) {
    TableTracker tracker;
    const TaskTableElement starting = taskRow(20, 4, "ANNA", 57346, 'O', 'W', "Migrata");
    struct Case {
        const char* what;
        int filter;
        bool anyUser;
        bool conflicts;
        bool rows;
        bool noTable;
        int result;
    };
    // Rows alone do not decide: with a program's own filter, or in the summary of a plain user,
    // the result is 1 although a row is shown. For the filter -1, anyUser makes the difference: 0
    // with it, 1 without.
    const Case cases[] = {
        {"a conflicting row", 0, false, true, true, false, 0},
        {"no conflicting row", 0, false, true, false, false, 1},
        {"no table", 0, false, true, false, true, 0},
        {"a program's own filter", 1, true, true, true, false, 1},
        {"the summary filter of a plain user", -1, false, true, true, false, 1},
        {"the summary filter of a manager", -1, true, true, true, false, 0},
        {"outside conflicts mode", 0, true, false, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tracker.rows.clear();
        if (c.rows) tracker.rows = {taskRow(1, 9, "ZOE", 11, 'M', 'W', "Fees")};
        tracker.noTable = c.noTable;
        TaskListRows list(c.filter, c.anyUser);
        // Both must be set before fillArray, which in conflicts mode hands startingRow to the
        // tracker as the filter; outside that mode the filter has task 0.
        list.conflictsMode = c.conflicts;
        list.startingRow = starting;
        EXPECT_EQ(list.fillArray(&tracker), c.result);
        EXPECT_EQ(tracker.asked.conflicts, c.conflicts);
        EXPECT_EQ(tracker.askedFilter.m_taskId, c.conflicts ? 57346 : 0);
        EXPECT_EQ(list.rows().size(), c.rows && !c.noTable ? 1u : 0u);
    }
}

TEST_F(TaskListRowsTest, TheConflictWindowsTextsNameTheWaitingActivity) {
    const TaskTableElement starting = taskRow(20, 4, "ANNA", 57346, 'O', 'W', "");
    const ConflictListTexts plain = conflictListTexts(starting, false);
    EXPECT_EQ(plain.windowTitle, "Conflicting Activities - Migrata");
    EXPECT_EQ(plain.title, "Activities Must Be Closed Before Proceeding");
    EXPECT_EQ(
        plain.note,
        "You will automatically continue once the following conflicting activity(s) have been completed.");
    const ConflictListTexts lockOut = conflictListTexts(starting, true);
    EXPECT_EQ(lockOut.windowTitle, "Conflicting Activities - Starting Migrata");
    EXPECT_EQ(
        lockOut.note,
        "You have initiated a Lock Out.  Users will be prevented from starting any conflicting activities "
        "until you complete or cancel your process.");
}

TEST_F(TaskListRowsTest, TheConflictWindowsLayoutFollowsItsSizeDownTo400By200) {
    struct Case {
        int width, height, noteWidth, buttons;
        int noteBottom;  // 36 + 15 per line
        int firstButton;
    };
    // The note has the width less 11 on either side, 600 - 22 = 578, and takes 15 for each line
    // begun. So 579 needs two lines and ends at 36 + 30 = 66, while 1157 exceeds 2 * 578 = 1156
    // and needs three, ending at 81.
    const Case cases[] = {
        {600, 300, 500, 1, 51, 259},                                // one line, Cancel centred alone
        {600, 300, 579, 2, 66, 217},                                // just over one line's room (578)
        {600, 300, 1157, 2, 81, 217}, {300, 100, 500, 1, 66, 159},  // taken as 400 x 200: room 378
        {400, 200, 378, 1, 51, 159},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " note " +
                     std::to_string(c.noteWidth));
        const ConflictListLayout l = conflictListLayout(c.width, c.height, c.noteWidth, c.buttons);
        // Sizes below the minimum are raised before anything is placed, so 300 x 100 gives the
        // coordinates of 400 x 200.
        const int w = std::max(c.width, 400), h = std::max(c.height, 200);
        EXPECT_EQ(l.title, (ListRect{11, 6, w - 11, 30}));
        EXPECT_EQ(l.note, (ListRect{11, 36, w - 11, c.noteBottom}));
        EXPECT_EQ(l.list, (ListRect{11, c.noteBottom + 6, w - 11, h - 33}));
        ASSERT_EQ(l.buttons.size(), size_t(c.buttons));
        // A button is 75 wide and repeats every 83. Centring counts the space after the last one
        // too: two buttons take 166, so the first starts at 300 - 83 = 217; a single one starts at
        // 300 - 41 = 259.
        for (int i = 0; i < c.buttons; ++i)
            EXPECT_EQ(l.buttons[size_t(i)],
                      (ListRect{c.firstButton + 83 * i, h - 27, c.firstButton + 83 * i + 75, h - 6}));
    }
    EXPECT_EQ(conflictNoteWidth(std::string(200, 'x'), 5), 700);
    // Lines and line height given: the note is as high as they are.
    const ConflictListLayout measured = conflictListLayoutLines(600, 300, 3, 17, 1);
    EXPECT_EQ(measured.note, (ListRect{11, 36, 589, 36 + 51}));
    EXPECT_EQ(measured.list.top, 36 + 51 + 6);
}

TEST_F(TaskListRowsTest, TheBroadcastNamesEveryShownRowOrEverybodyForASuperExclusiveTask) {
    const std::vector<TaskTableElement> shown = {taskRow(1, 9, "ZOE", 11, 'M', 'W', "Fees"),
                                                 taskRow(3, 5, "BEN", 12, 'M', 'W', "Posting")};
    // Mode 'O' addresses everybody, whatever rows are shown. With 'E' each row gives
    // user$system$activity|; the middle number is the system, 1 and 3, not the login, 9 and 5.
    // Without rows the list is empty, not "*|".
    EXPECT_EQ(conflictNotifyList(taskRow(20, 4, "ANNA", 57346, 'O'), shown), "*|");
    EXPECT_EQ(conflictNotifyList(taskRow(20, 4, "ANNA", 57346, 'E'), shown), "ZOE$1$Fees|BEN$3$Posting|");
    EXPECT_EQ(conflictNotifyList(taskRow(20, 4, "ANNA", 57346, 'E'), {}), "");
}

TEST_F(TaskListRowsTest, TheActiveUserListIsLaidOutFromTheDialogFontsUnits) {
    const TaskListDlgMetrics m = taskListDlgMetrics(6, 13);
    EXPECT_EQ(m.buttonWidth, 63);
    EXPECT_EQ(m.buttonHeight, 19);
    EXPECT_EQ(m.gap, 9);
    EXPECT_EQ(m.margin, 3);
    struct Case {
        const char* what;
        int width, buttons, leftLimit;
        int firstLeft;
    };
    // Buttons repeat every 63 + 9 = 72, with the last gap left out of the centring: three start at
    // (609 - 216) / 2 = 196. At width 200 the same sum is negative, so the left limit of 80
    // applies; at 150 the limit is 0.
    const Case cases[] = {
        {"three buttons centred", 600, 3, 0, (600 + 9 - 72 * 3) / 2},
        {"two buttons centred", 600, 2, 0, (600 + 9 - 72 * 2) / 2},
        {"kept right of the check box", 200, 3, 80, 80},
        {"too narrow: from the left edge on", 150, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TaskListDlgLayout l = taskListDlgLayout(c.width, 400, m, c.buttons, c.leftLimit);
        ASSERT_EQ(l.buttons.size(), size_t(c.buttons));
        for (int i = 0; i < c.buttons; ++i)
            EXPECT_EQ(l.buttons[size_t(i)],
                      (ListRect{c.firstLeft + 72 * i, 378, c.firstLeft + 72 * i + 63, 397}));
        EXPECT_EQ(l.list, (ListRect{0, 22, c.width, 400 - 19 - 6}));
        // The check box ends one gap before the left limit, at 71 for a limit of 80. A limit of 0
        // puts its right edge at -9, left of its start, so it has no width.
        EXPECT_EQ(l.checkBox, (ListRect{3, 378, c.leftLimit - 9, 397}));
    }
}

TEST_F(TaskListRowsTest, TheRefreshComesEveryFiveSeconds) {
    TaskListRefresh refresh(1000);
    // The steps share one refresh object and must run in this order, because a due answer restarts
    // the wait: 6000 is due, 6100 is not, and 11000 is again.
    const struct {
        uint64_t now;
        bool due;
    } steps[] = {{1100, false}, {5999, false}, {6000, true}, {6100, false}, {11000, true}, {20000, true}};
    for (const auto& s : steps) EXPECT_EQ(refresh.due(s.now), s.due) << s.now;
}

// The list box over the rows: a refresh finds the rows at the top and under
// the cursor again, wherever the new rows put them.
TEST_F(TaskListRowsTest, TheListBoxKeepsItsTopAndCursorRowsAcrossARefresh) {
    TableTracker tracker;
    // Two-digit numbers keep the sorted order equal to the numeric one, so U10 sits at handle 10
    // before the first step.
    for (int i = 0; i < 30; ++i) {
        const std::string user = (i < 10 ? "U0" : "U") + std::to_string(i);
        tracker.rows.push_back(taskRow(1, 100 + i, user, 11, 'M', 'R', "Fees"));
    }
    listtest::FakeMetrics metrics;
    listtest::RecordingHost host;
    host.client = {0, 0, 400, 120};
    CTaskListBox box(metrics, 0, true, &tracker);
    box.setHost(&host);
    box.recalcIfDirty();
    ASSERT_GT(box.visibleRows(), 2);
    EXPECT_EQ(box.firstFill(), 1);
    auto user = [&](int32_t h) { return box.getRecNo(h).m_userId; };
    // Rows are looked up by user because handles shift when rows come and go. Both returns must
    // have the type int32_t, or the lambda's return type could not be deduced.
    auto handleOf = [&](const std::string& u) {
        for (int32_t h = 0; h < box.arrayCount(); ++h)
            if (user(h) == u) return h;
        return int32_t(-1);
    };
    EXPECT_EQ(box.captureCell(handleOf("U07"), 4), "Fees");
    box.vertThumbPos(10);
    box.setCursor(handleOf("U12"), false);
    ASSERT_EQ(user(box.bufferEntry(1)), "U10");

    struct Step {
        const char* what;
        std::vector<std::string> remove;
        std::string add;
        std::string top, cursor;
    };
    // The steps build on each other. In the first, the added A00 and the removed U03 cancel out,
    // and U10 stays at handle 10. Removing U10 then leaves the top to handle 9, U09, while U12
    // moves from 12 to 11 and takes the cursor along. In the last, two rows remain and both fit,
    // so the top is A00.
    const Step steps[] = {
        {"rows come and go above", {"U03"}, "A00", "U10", "U12"},
        {"the top row goes: the row before its handle", {"U10"}, "", "U09", "U12"},
        {"all rows fit: from the first", {}, "", "A00", "U12"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (const std::string& r : s.remove)
            std::erase_if(tracker.rows, [&](const TaskTableElement& row) { return row.m_userId == r; });
        if (!s.add.empty()) tracker.rows.push_back(taskRow(1, 99, s.add, 11, 'M', 'R', "Fees"));
        if (s.top == "A00")  // keep a few rows only
            std::erase_if(tracker.rows, [](const TaskTableElement& row) {
                return row.m_userId != "A00" && row.m_userId != "U12";
            });
        EXPECT_EQ(box.listChanged(false, false, -1), 1);
        EXPECT_EQ(user(box.bufferEntry(1)), s.top);
        EXPECT_EQ(user(box.getCursor()), s.cursor);
    }
    // A restart shows the first row with the cursor on it.
    EXPECT_EQ(box.listChanged(true, false, -1), 1);
    EXPECT_EQ(user(box.getCursor()), "A00");
    box.setHost(nullptr);
}

}  // namespace
}  // namespace tasktest

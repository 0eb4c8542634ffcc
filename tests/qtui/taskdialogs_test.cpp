// The conflicting-activities window: it never shows when nothing conflicts,
// ends by itself once the last conflicting activity is gone, cancels on the
// keyboard's OK, lays itself out from its size, and broadcasts through the
// lock-out notifier when a database server keeps the data.
#include "qtui/taskdialogs.h"

#include "qtui/listcontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "runtime/globals.h"
#include "runtime/syshelp.h"
#include "settings/hvaccess.h"
#include "tasks/taskreset.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"
#include "tasks/hvtaskserver.h"
#include "ui/interaction.h"

namespace {

using qtui::ActiveUserListDialog;
using qtui::ConflictListDialog;
using qtui::ListControl;
using qtui::ResetDialog;
using qtui_test::whenModal;

// The text a column shows, row by row in the order shown, without markup.
std::vector<std::string> column(CTaskListBox* box, int c) {
    std::vector<std::string> out;
    int32_t h = -1;
    // The walk goes from handle to handle in display order, so the result follows the current sort
    // and not the order of the array behind it.
    for (bool more = box->itemMove(kMoveFirst, -1, &h); more; more = box->itemMove(kMoveNext, h, &h)) {
        std::string text;
        // Cells carry markup as control bytes, for instance around a bold user id, and these are
        // dropped. The cast matters where char is signed: bytes from 0x80 up would count as
        // negative and be lost as well.
        for (char ch : box->captureCell(h, c))
            if (static_cast<unsigned char>(ch) >= 32) text += ch;
        out.push_back(text);
    }
    return out;
}

QPoint centre(const ListRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Lays the list out as its first paint does.
void layOutList(ListControl* control) {
    // Pending show and resize events go first, so that the paint forced by the grab works with the
    // final size. The picture itself is thrown away. Tests call this before clickUser, which needs
    // rows that have a place on screen.
    QCoreApplication::processEvents();
    control->grab();
}

// A click on the row of the user (with Ctrl: toggled into the selection).
void clickUser(ListControl* control, CTaskListBox* box, const std::string& user,
               Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    for (int32_t h = 0; h < box->arrayCount(); ++h) {
        if (box->getRecNo(h).m_userId != user) continue;
        // The loop counts array positions, which need not match the display order; this maps the
        // position to a row on screen, counted from 1.
        const int row = box->handleRowNo(h);
        // A failed ASSERT leaves this helper and not the calling test, which carries on without
        // the click.
        ASSERT_GT(row, 0) << user << " is not in view";
        ListRect r;
        box->fullRect(0, row, &r);
        QTest::mouseClick(control->viewport(), Qt::LeftButton, mods, centre(r));
        return;
    }
    ADD_FAILURE() << user << " is not in the list";
}

// The name and the computer are derived, and the expected rows below rely on it: login 9 with user
// id ZOE gives "ZOE Name" on DESK9.
TaskTableElement taskRow(int16_t system, int32_t login, const std::string& userId, int32_t taskId, char mode,
                         const std::string& desc) {
    TaskTableElement row;
    row.m_systemNo = system;
    row.m_userNum = login;
    row.m_userId = userId;
    row.m_userName = userId + " Name";
    row.m_computerName = "DESK" + std::to_string(login);
    row.m_taskId = taskId;
    row.m_multSingExcl = mode;
    row.m_readWrite = 'W';
    row.m_taskDesc = desc;
    return row;
}

// A tracker whose table holds the rows the test sets.
class TableTracker : public TaskTrackingClient {
public:
    TableTracker() : TaskTrackingClient(20, nullptr, nullptr) {}
    TaskTrackingServer* getFilteredTaskTable(int16_t, bool, bool conflicts, bool,
                                             const TaskTableElement& filter, ReaperTable** reaper) override {
        // The conflicts window has to ask for conflicts. A derived tracker that serves other lists
        // calls the any-mode variant below and so bypasses this check.
        EXPECT_TRUE(conflicts);
        return getFilteredTaskTableAnyMode(filter, reaper);
    }
    // Builds a fresh table from copies of the rows at each call and gives up ownership of it to
    // the caller. A test that changes the rows therefore sees the effect at the next query, not in
    // tables already handed out. The filter is not applied: what is in the rows comes back whole.
    TaskTrackingServer* getFilteredTaskTableAnyMode(const TaskTableElement&, ReaperTable** reaper) {
        ++queries;
        // The caller may pass null when it wants no reaper table; otherwise it is told that there
        // is none.
        if (reaper) *reaper = nullptr;
        auto table = std::make_unique<TaskTrackingServer>();
        for (const TaskTableElement& row : rows) EXPECT_TRUE(table->addElement(row.makeCopy(), false));
        return table.release();
    }
    std::vector<TaskTableElement> rows;
    int queries = 0;
};

// Joins users and activity into one string per call, such as "*| / Migrata", so that a single
// comparison covers the number, the order and the content of the broadcasts.
class RecordingNotifier : public LockoutNotifier {
public:
    void notifyLockout(const std::string& users, const std::string& activity) override {
        calls.push_back(users + " / " + activity);
    }
    std::vector<std::string> calls;
};

// The window rectangles go to a profile of the test's own.
class TaskWindowTest : public qtui_test::QtTest {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string before setenv runs, since that call may invalidate the pointer from
        // getenv. An unset variable is kept apart from an empty one, so that TearDown can unset it
        // again.
        savedConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        savedData_ = platform::dataFolder();
        platform::setDataFolder(data_.path());
        savedUser_ = gv->gvUserId;
        // The lists ask for the user's rights: a plain user unless a test says otherwise.
        setManager(false);
    }
    void TearDown() override {
        // The rights, the user id, the data folder and the environment variable outlive the test,
        // so each is put back here. The temporary folders are members and still exist at this
        // point, so the settings are turned away from them before they are destroyed.
        AccessRights::reset();
        gv->gvUserId = savedUser_;
        platform::setDataFolder(savedData_);
        if (savedConfig_)
            ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        qtui_test::QtTest::TearDown();
    }
    // Starts from a reset each time, so a test can switch between manager and plain user in a loop
    // without one case leaking into the next.
    static void setManager(bool on) {
        AccessRights::reset();
        AccessRights::initSw = true;
        AccessRights::managerSw = on;
    }
    testsupport::TempFolder config_;
    testsupport::TempFolder data_;

private:
    std::optional<std::string> savedConfig_;
    std::string savedData_;
    std::string savedUser_;
};

// Sets up two users at work while login 4 wants to start a task. Two kinds of time run side by
// side: the fake clock decides when a refresh is due, and real Qt timers keep the event loop
// turning, so a wait of five seconds takes a fraction of that.
class ConflictListDialogTest : public TaskWindowTest {
protected:
    void SetUp() override {
        TaskWindowTest::SetUp();
        savedServer_ = gv->gvServerName;
        // Without a server name the window has no notify button; the tests that press or measure
        // it set a name first.
        gv->gvServerName.clear();
        gv->gvLoginNumber = 4;
        tracker_.rows = {taskRow(1, 9, "ZOE", 11, 'M', "Fee Entry"),
                         taskRow(2, 5, "BEN", 12, 'M', "Posting")};
        // The setter returns the notifier it replaces. TearDown puts that one back while notifier_
        // still exists, so the global pointer does not outlast the member.
        previous_ = setLockoutNotifier(&notifier_);
    }
    void TearDown() override {
        setLockoutNotifier(previous_);
        gv->gvServerName = savedServer_;
        gv->gvLoginNumber = 0;
        TaskWindowTest::TearDown();
    }
    // A safety net: a dialog still open after this many real milliseconds is
    // cancelled, so that a fault fails the test instead of hanging it.
    void cancelLater(ConflictListDialog& dialog, int ms = 5000) {
        // The dialog is the timer's context object: if it is destroyed before the time is up, Qt
        // drops the call, and the captured reference is not used after the dialog's end.
        QTimer::singleShot(ms, &dialog, [this, &dialog] {
            timedOut_ = true;
            dialog.reject();
        });
    }
    // The timeout rejects the dialog, which can look like a user's cancel. Tests that expect
    // IDCANCEL check this flag to tell the two apart.
    bool timedOut_ = false;

    // Declared ahead of useClock_, which is built on it. Members are destroyed in reverse order,
    // so the scoped clock ends before the clock it refers to.
    platform::FakeClock clock_{100000};
    platform::ScopedClock useClock_{clock_};
    TableTracker tracker_;
    RecordingNotifier notifier_;
    const TaskTableElement starting_ = taskRow(20, 4, "MIGRAT16", 57346, 'O', "Migrata");

private:
    std::string savedServer_;
    LockoutNotifier* previous_ = nullptr;
};

TEST_F(ConflictListDialogTest, NothingConflictingAtStartGivesOkUnshown) {
    tracker_.rows.clear();
    // The constructor already makes the query and finds the table empty; run() then returns at
    // once without asking again, which is why the count stays at one.
    ConflictListDialog dialog(&tracker_, starting_, false);
    EXPECT_TRUE(dialog.doneAtStart());
    EXPECT_EQ(dialog.run(), ui::IDOK);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(tracker_.queries, 1);
}

TEST_F(ConflictListDialogTest, TheLastConflictLeavingEndsTheWaitWithOkWithinFiveSeconds) {
    ConflictListDialog dialog(&tracker_, starting_, false);
    ASSERT_FALSE(dialog.doneAtStart());
    cancelLater(dialog);
    int shownRows = -1;
    bool visible = false;
    // run() blocks in its own event loop, so the steps have to be queued beforehand and are
    // carried out from inside that loop once the dialog is modal.
    whenModal([&] {
        visible = dialog.isVisible();
        shownRows = dialog.listBox()->arrayCount();
        // The first tick refreshes at once; the next one waits five seconds.
        QTimer::singleShot(300, &dialog, [&] {
            const int before = tracker_.queries;
            tracker_.rows.clear();
            // One millisecond short of the interval. The rows are already gone, so a refresh made
            // too early would end the dialog and show up in the query count.
            clock_.advance(4999);
            // The real 300 ms give the dialog's own timer a chance to tick at this clock time;
            // checking at once would prove nothing. The count is captured by value because the
            // enclosing lambda has returned by then.
            QTimer::singleShot(300, &dialog, [&, before] {
                EXPECT_EQ(tracker_.queries, before);  // not yet
                // Completes the 5000 ms, so the next tick makes the third query, finds no rows and
                // ends run() with IDOK.
                clock_.advance(1);
            });
        });
    });
    EXPECT_EQ(dialog.run(), ui::IDOK);
    EXPECT_TRUE(visible);
    EXPECT_EQ(shownRows, 2);
    EXPECT_EQ(tracker_.queries, 3);  // at start, the first tick, five seconds on
}

TEST_F(ConflictListDialogTest, TheKeyboardsOkCancelsAndTheRowsShowAsTheListHasThem) {
    ConflictListDialog dialog(&tracker_, starting_, false);
    cancelLater(dialog);
    std::vector<std::string> cells;
    whenModal([&] {
        for (size_t i = 0; i < column(dialog.listBox(), 0).size(); ++i) {
            std::string row;
            for (int c = 0; c < 5; ++c) row += column(dialog.listBox(), c)[i] + (c < 4 ? "|" : "");
            cells.push_back(row);
        }
        // Sent to the dialog itself and not to a focused button, so it is the dialog's own key
        // handling that decides. sendEvent delivers before it returns, so the event can live on
        // the stack.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &enter);
    });
    EXPECT_EQ(dialog.run(), ui::IDCANCEL);
    EXPECT_FALSE(timedOut_);
    // By user id, as the list sorts at first.
    const std::vector<std::string> want = {
        "BEN|BEN Name|" + programIdToName(2) + "|DESK5|Posting",
        "ZOE|ZOE Name|" + programIdToName(1) + "|DESK9|Fee Entry",
    };
    EXPECT_EQ(cells, want);
    EXPECT_EQ(dialog.notifyButton(), nullptr);
    EXPECT_TRUE(notifier_.calls.empty());
}

TEST_F(ConflictListDialogTest, NotifyUsersBroadcastsTheShownUsersOrEverybody) {
    gv->gvServerName = "DATASERVER";
    struct Case {
        char mode;
        std::string users;
    };
    // Mode O addresses everybody with a single star. Mode E lists each user as id, system number
    // and activity, split by dollar signs and closed by a bar, in display order: BEN comes first
    // although the tracker holds ZOE first.
    const Case cases[] = {{'O', "*|"}, {'E', "BEN$2$Posting|ZOE$1$Fee Entry|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        notifier_.calls.clear();
        TaskTableElement starting = starting_;
        starting.m_multSingExcl = c.mode;
        ConflictListDialog dialog(&tracker_, starting, true);
        ASSERT_NE(dialog.notifyButton(), nullptr);
        cancelLater(dialog);
        whenModal([&] {
            // The broadcast is followed by an explicit cancel, so that run() returns IDCANCEL with
            // exactly one call recorded.
            dialog.notifyButton()->click();
            dialog.cancelButton()->click();
        });
        EXPECT_EQ(dialog.run(), ui::IDCANCEL);
        EXPECT_FALSE(timedOut_);
        EXPECT_EQ(notifier_.calls, std::vector<std::string>{c.users + " / Migrata"});
    }
}

TEST_F(ConflictListDialogTest, TheWindowIsLaidOutFromItsSizeAndItsTextsFollowTheMode) {
    gv->gvServerName = "DATASERVER";
    struct Case {
        bool lockOut;
        QSize size;
        const char* picture;
    };
    const Case cases[] = {{false, QSize(600, 360), "conflictlist.png"},
                          {true, QSize(420, 320), "conflictlist-lockout-narrow.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        ConflictListDialog dialog(&tracker_, starting_, c.lockOut);
        dialog.resize(c.size);
        dialog.show();
        QCoreApplication::processEvents();
        const ConflictListTexts texts = conflictListTexts(starting_, c.lockOut);
        EXPECT_EQ(dialog.windowTitle().toStdString(), texts.windowTitle);
        EXPECT_EQ(dialog.noteLabel()->text().toStdString(), texts.note);
        // The note takes the lines its wrapped text needs, and shows it whole.
        const QFontMetrics metrics(dialog.noteLabel()->font());
        // Measures the wrapped note in the width it gets, 578 pixels for a window of 600. The
        // height of 100000 merely leaves room so that it sets no limit.
        const QRect need = metrics.boundingRect(QRect(0, 0, dialog.width() - 22, 100000), Qt::TextWordWrap,
                                                dialog.noteLabel()->text());
        // The layout wants the note's height as a number of lines: 45 pixels at a spacing of 15
        // make 3. The widgets are then compared with the result of this shared function, so the
        // test covers how the window applies the layout, not the arithmetic inside it.
        const ConflictListLayout l = conflictListLayoutLines(
            dialog.width(), dialog.height(), need.height() / metrics.lineSpacing(), metrics.lineSpacing(), 2);
        EXPECT_GE(dialog.noteLabel()->height(), need.height());
        // The title fits its line.
        EXPECT_LE(QFontMetrics(dialog.titleLabel()->font()).horizontalAdvance(dialog.titleLabel()->text()),
                  dialog.titleLabel()->width());
        EXPECT_EQ(dialog.noteLabel()->geometry(),
                  QRect(l.note.left, l.note.top, l.note.width(), l.note.height()));
        EXPECT_EQ(dialog.list()->geometry(), QRect(l.list.left, l.list.top, l.list.width(), l.list.height()));
        EXPECT_EQ(dialog.notifyButton()->geometry().left(), l.buttons[1].left);
        EXPECT_TRUE(dialog.notifyButton()->isDefault());
        // The lock-out note needs more lines in the narrow window.
        if (c.lockOut) {
            EXPECT_GE(l.note.height(), 3 * metrics.lineSpacing());
        }
        const QImage picture = dialog.grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/" + c.picture)));
        // The heavy title is drawn inside its rectangle: dark pixels there.
        const QColor face = dialog.palette().color(QPalette::Window);
        // Counts the pixels more than 100 lightness steps darker than the window's background. An
        // empty title area would count none, so the threshold shows that text was really drawn
        // there.
        int dark = 0;
        for (int y = l.title.top; y < l.title.bottom; ++y)
            for (int x = l.title.left; x < l.title.right; ++x)
                dark += picture.pixelColor(x, y).lightness() < face.lightness() - 100;
        EXPECT_GT(dark, 100);
        // The dialog was opened with show() and not run(), so it is closed by hand before the next
        // case builds its own.
        dialog.reject();
    }
}

TEST_F(ConflictListDialogTest, ABlockedTaskWaitsInTheWindowOfTheInstalledDialogs) {
    qtui::QtTaskDialogs dialogs;
    // The owner window learns the dialog as it shows.
    QWidget owner;
    std::vector<std::pair<const void*, QWidget*>> shown;
    bool visibleWhenTold = true;
    dialogs.conflictShown = [&](const void* window, QWidget* dialog) {
        shown.emplace_back(window, dialog);
        visibleWhenTold = dialog->isVisible();
    };
    setTaskDialogs(&dialogs);
    std::string title;
    bool visible = false;
    QWidget* modal = nullptr;
    whenModal([&] {
        // conflictList builds the dialog internally and hands out no pointer to it, so the test
        // looks for it among the top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ConflictListDialog*>(w)) {
                visible = d->isVisible();
                title = d->windowTitle().toStdString();
                modal = d;
                cancelLater(*d);
            }
        // With the table empty and a full interval gone by, the next refresh ends the wait, and
        // the blocked conflictList call below returns IDOK.
        tracker_.rows.clear();
        clock_.advance(5000);
    });
    // The lock-out wait of an exclusive task, as the trackers ask for it.
    EXPECT_EQ(taskDialogs().conflictList(tracker_, starting_, 20, 1, &owner), ui::IDOK);
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Conflicting Activities - Starting Migrata");
    EXPECT_FALSE(timedOut_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, static_cast<const void*>(&owner));
    EXPECT_EQ(shown[0].second, modal);
    EXPECT_FALSE(visibleWhenTold) << "told before it shows";

    // Nothing conflicting at start: no dialog, nothing to tell.
    shown.clear();
    // The rows are still cleared from the first call, so this one is over at the start.
    EXPECT_EQ(taskDialogs().conflictList(tracker_, starting_, 20, 1, &owner), ui::IDOK);
    EXPECT_TRUE(shown.empty());
    // The dialogs object is local to this test, so the global pointer to it has to be cleared
    // before it goes out of scope.
    setTaskDialogs(nullptr);
}

// ---------------------------------------------------------------------------

class ResettingTracker : public TableTracker {
public:
    TaskTrackingServer* getFilteredTaskTable(int16_t systemNo, bool, bool, bool,
                                             const TaskTableElement& filter, ReaperTable** reaper) override {
        // Notes which system was asked for. The rows do not depend on that number, so this record
        // is how the tests see the list's filter. It then takes the any-mode path, as the user
        // list does not restrict itself to conflicts.
        asked.push_back(systemNo);
        return TableTracker::getFilteredTaskTableAnyMode(filter, reaper);
    }
    void resetUserByLogin(int32_t login, bool) override {
        resets.push_back(login);
        // Takes out all rows of the login, so that the list's next query shows the effect of the
        // reset. A run with several tasks loses each of them.
        std::erase_if(rows, [&](const TaskTableElement& r) { return r.m_userNum == login; });
    }
    std::vector<int16_t> asked;
    std::vector<int32_t> resets;
};

class ActiveUserListTest : public TaskWindowTest {
protected:
    void SetUp() override {
        TaskWindowTest::SetUp();
        gv->gvLoginNumber = 4;
        gv->gvUserId = "ANNA";
        TaskTableElement zoe = taskRow(1, 9, "ZOE", 11, 'M', "Fee Entry");
        // The one highlighted row, so that bold cells can be compared with plain ones.
        zoe.m_highlight = true;
        // The first row matches the login number and user id set above and is therefore marked as
        // this run's own. BEN's row has task id 0 and no description, which the list shows as the
        // program's System Menu.
        tracker_.rows = {taskRow(20, 4, "ANNA", 57346, 'O', "Migrata"), zoe, taskRow(2, 5, "BEN", 0, ' ', ""),
                         taskRow(1, 7, "CARL", 12, 'M', "Billing")};
        // Has to follow the base SetUp, which makes the user a plain one.
        setManager(true);
    }
    void TearDown() override {
        gv->gvLoginNumber = 0;
        TaskWindowTest::TearDown();
    }

    platform::FakeClock clock_{100000};
    platform::ScopedClock useClock_{clock_};
    ResettingTracker tracker_;
};

TEST_F(ActiveUserListTest, TheButtonsAndTheViewFollowTheRightsAndTheFilter) {
    struct Case {
        const char* what;
        bool manager;
        int filter;
        bool reset, allSystems, summary;
    };
    // A manager gets the reset button, and so does a plain user under the summary filter -1. The
    // box for all systems needs a manager and a single program, since filter 0 already covers all
    // of them.
    const Case cases[] = {
        {"a plain user, one program", false, 20, false, false, false},
        {"a manager, one program", true, 20, true, true, false},
        {"a manager, all programs", true, 0, true, false, false},
        {"the summary filter", false, -1, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setManager(c.manager);
        tracker_.asked.clear();
        ActiveUserListDialog dialog(c.filter, &tracker_);
        dialog.show();
        EXPECT_EQ(dialog.resetButton() != nullptr, c.reset);
        EXPECT_EQ(dialog.allSystemsBox()->isVisible(), c.allSystems);
        EXPECT_EQ(dialog.summaryButton()->isChecked(), c.summary);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Active User List");
        // The list between the view buttons and the button row; the buttons
        // centred, right of the check box when it shows.
        const QFontMetrics units(dialog.font());
        const TaskListDlgMetrics m = taskListDlgMetrics(units.averageCharWidth(), units.height());
        const int h = dialog.height();
        // Between the two rows of buttons the list gives up three margins and two button heights.
        // With a margin of 10, buttons 25 high and a window of 400, it starts at 35 and is 320
        // high, and the close button sits at 365.
        EXPECT_EQ(dialog.list()->geometry(),
                  QRect(0, m.margin + m.buttonHeight, dialog.width(), h - 3 * m.margin - 2 * m.buttonHeight));
        EXPECT_EQ(
            dialog.closeButton()->geometry(),
            QRect(dialog.closeButton()->x(), h - m.margin - m.buttonHeight, m.buttonWidth, m.buttonHeight));
        const int first = c.reset ? dialog.resetButton()->x() : dialog.closeButton()->x();
        // Without the check box the buttons are centred as a group, with one gap fewer than there
        // are buttons. Three buttons of 80 with gaps of 10 take 260, so in a width of 500 the
        // first starts at 120. The tolerance of 1 allows for halving an odd remainder.
        if (c.allSystems)
            EXPECT_GT(first, dialog.allSystemsBox()->geometry().right() + m.gap);
        else
            EXPECT_NEAR(first, (dialog.width() - (c.reset ? 3 : 2) * (m.buttonWidth + m.gap) + m.gap) / 2, 1);
        ASSERT_FALSE(tracker_.asked.empty());
        // The first query carries the filter just as it was given, including 0 and -1.
        EXPECT_EQ(tracker_.asked[0], c.filter);
        dialog.reject();
    }
}

TEST_F(ActiveUserListTest, RowsShowTheOwnRunAndTheMenuAndRefreshOnlyWhileOneRowIsHeld) {
    ActiveUserListDialog dialog(0, &tracker_);
    dialog.show();
    layOutList(dialog.list());
    CTaskListBox* box = dialog.listBox();
    // By user id at first ("*" marks this run's own row).
    EXPECT_EQ(column(box, 0), (std::vector<std::string>{"*ANNA", "BEN", "CARL", "ZOE"}));
    EXPECT_EQ(column(box, 4), (std::vector<std::string>{"Migrata", programIdToName(2) + " System Menu",
                                                        "Billing", "Fee Entry"}));
    // The highlighted row's cells are bold (and kept out of the sort keys).
    // (The rows' array is in program order: CARL, ZOE, BEN, ANNA.)
    EXPECT_EQ(box->captureCell(1, 0), "\x05\x01ZOE\x01\x05");
    // A row that is not highlighted has no markup bytes. The star is ordinary text in the cell, so
    // column() keeps it.
    EXPECT_EQ(box->captureCell(3, 0), "*ANNA");
    EXPECT_EQ(box->colSortState(0), SORT_ASCENDING_AUTO);
    clickUser(dialog.list(), box, "ZOE", Qt::NoModifier);
    clickUser(dialog.list(), box, "CARL");  // Ctrl: both held
    EXPECT_EQ(box->getSelQty(), 2);
    const QImage picture = dialog.grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/activeuserlist.png")));
    // The held rows in the selection's colour, the others in the rows' own,
    // read at the end of the activity column (away from any text).
    const QImage listPicture = dialog.list()->grab().toImage();
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        ListRect cell;
        box->fullRect(4, row, &cell);
        const int32_t h = box->bufferEntry(row);
        const bool held = box->getRecNo(h).m_userId == "ZOE" || box->getRecNo(h).m_userId == "CARL";
        EXPECT_EQ(box->isSelected(h), held);
        // The expected colour is taken from the box's own rule and the list's palette, so the
        // check holds under any colour scheme and tests that painting follows that rule.
        const QColor want = dialog.list()->colour(box->rowBackColour(row, 4, held, true, box->haveFocus()));
        EXPECT_EQ(listPicture.pixelColor(cell.right - 3, (cell.top + cell.bottom) / 2), want);
    }

    // The first tick refreshes at once, the next after five seconds, and not
    // while two rows are selected.
    const size_t start = tracker_.asked.size();
    dialog.tick();
    EXPECT_EQ(tracker_.asked.size(), start);  // two rows held
    // A click without Ctrl drops the other row from the selection, so refreshing is allowed again.
    clickUser(dialog.list(), box, "ZOE", Qt::NoModifier);
    EXPECT_EQ(box->getSelQty(), 1);
    // Not visible to the list until it queries again, so a count of five rows later on proves that
    // it was refilled.
    tracker_.rows.push_back(taskRow(3, 6, "DORA", 13, 'M', "Ledger"));
    clock_.advance(4999);
    dialog.tick();
    EXPECT_EQ(tracker_.asked.size(), start);
    // Brings the clock to 10000 past its start. However many intervals have gone by, one tick
    // makes one query.
    clock_.advance(5001);
    dialog.tick();
    EXPECT_EQ(tracker_.asked.size(), start + 1);
    EXPECT_EQ(box->arrayCount(), 5);
    // The selected row is still selected where it now is.
    const std::vector<TaskTableElement> selected = box->selectedRows(false);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].m_userId, "ZOE");
    dialog.reject();
}

TEST_F(ActiveUserListTest, AHeaderClickSortsByItsColumnAndASecondClickTurnsTheOrderRound) {
    ActiveUserListDialog dialog(0, &tracker_);
    dialog.show();
    layOutList(dialog.list());
    CTaskListBox* box = dialog.listBox();
    struct Step {
        int column;
        std::vector<std::string> users;
        int state;
    };
    // By the program's name as shown; CARL and ZOE (both in the billing
    // program) keep their order from the sort before.
    const Step steps[] = {
        {2, {"BEN", "*ANNA", "CARL", "ZOE"}, SORT_ASCENDING_AUTO},
        {2, {"ZOE", "CARL", "*ANNA", "BEN"}, SORT_DESCENDING_AUTO},
        {4, {"CARL", "BEN", "ZOE", "*ANNA"}, SORT_ASCENDING_AUTO},
    };
    // The clicks act on the same dialog and build on each other, so the order of the steps
    // matters: the second is a reversal only because the first chose the same column.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.column);
        ListRect title;
        box->getStaticHdrCell(s.column, 0, &title);
        QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {}, centre(title));
        EXPECT_EQ(column(box, 0), s.users);
        EXPECT_EQ(box->colSortState(s.column), s.state);
        // One column at a time carries the sort mark; the user column, sorted at first, falls back
        // to merely sortable.
        EXPECT_EQ(box->colSortState(0), kSortable);
        // The rows on screen follow the order.
        EXPECT_EQ(box->getRecNo(box->bufferEntry(1)).m_userId, s.users[0].substr(s.users[0][0] == '*'));
    }
    // A refresh keeps the order chosen.
    clock_.advance(10000);
    // The interval has passed, so this tick really refills the list, and the order has to survive
    // that.
    dialog.tick();
    EXPECT_EQ(column(box, 0), steps[2].users);
    dialog.reject();
}

TEST_F(ActiveUserListTest, TheSummaryShowsOneRowPerRunAndAllSystemsWidensTheFilter) {
    // A second task for login 7 gives five rows in the detail view but still four runs.
    tracker_.rows.push_back(taskRow(1, 7, "CARL", 13, 'M', "Reports"));
    ActiveUserListDialog dialog(1, &tracker_);
    dialog.show();
    layOutList(dialog.list());
    EXPECT_EQ(column(dialog.listBox(), 4),
              (std::vector<std::string>{"Migrata", programIdToName(2) + " System Menu", "Billing", "Reports",
                                        "Fee Entry"}));
    dialog.summaryButton()->click();
    EXPECT_EQ(column(dialog.listBox(), 0), (std::vector<std::string>{"*ANNA", "BEN", "CARL", "ZOE"}));
    // Index 2 is CARL's row, where the two tasks have been folded into one.
    EXPECT_EQ(column(dialog.listBox(), 4)[2], "Multiple Tasks");
    // Switching to the summary keeps the system filter. The check box changes it to 0 for all
    // systems, and a second click brings the 1 back.
    EXPECT_EQ(tracker_.asked.back(), 1);
    dialog.allSystemsBox()->click();
    EXPECT_EQ(tracker_.asked.back(), 0);
    dialog.allSystemsBox()->click();
    EXPECT_EQ(tracker_.asked.back(), 1);
    dialog.detailButton()->click();
    EXPECT_EQ(dialog.listBox()->arrayCount(), 5);
    dialog.reject();
}

TEST_F(ActiveUserListTest, ResetNowOnlyWithAllThreeConfirmationsThenTheRowIsResetAndLogged) {
    ActiveUserListDialog dialog(0, &tracker_);
    dialog.show();
    layOutList(dialog.list());
    clickUser(dialog.list(), dialog.listBox(), "ZOE", Qt::NoModifier);
    std::vector<bool> enabled;
    bool warned = false;
    whenModal([&] {
        // The reset button's click below blocks while this dialog is open, and the dialog is
        // created inside that click, so it is reached as the active modal window.
        auto* confirm = qobject_cast<ResetDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(confirm, nullptr);
        warned = confirm->warningLabel()->text().toStdString() == resetWarningText();
        enabled.push_back(confirm->resetNowButton()->isEnabled());
        for (int i = 0; i < 3; ++i) {
            confirm->check(i)->setChecked(true);
            enabled.push_back(confirm->resetNowButton()->isEnabled());
        }
        confirm->check(1)->setChecked(false);
        enabled.push_back(confirm->resetNowButton()->isEnabled());
        // Ticked again because Qt ignores click() on a disabled button, and the dialog would then
        // stay open.
        confirm->check(1)->setChecked(true);
        const QImage picture = confirm->grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/resetdialog.png")));
        confirm->resetNowButton()->click();
    });
    dialog.resetButton()->click();
    EXPECT_TRUE(warned);
    // In order: no box ticked, then one, two and three, and last with the middle one taken back.
    // The final false shows that the button follows the boxes both ways.
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true, false}));
    // The reset goes by login number, 9 for ZOE, and not by the row's place in the list.
    EXPECT_EQ(tracker_.resets, std::vector<int32_t>{9});
    // The log is written to the data folder chosen by the fixture, and its lines end in CR LF.
    const std::string log = testsupport::readNative(data_ / "reset.log");
    EXPECT_NE(log.find("Reset User \"ZOE\" in " + programIdToCode(1) + ".\r\n"), std::string::npos) << log;
    // The list was filled again without the row reset.
    EXPECT_EQ(column(dialog.listBox(), 0), (std::vector<std::string>{"*ANNA", "BEN", "CARL"}));
    dialog.reject();
}

TEST_F(ActiveUserListTest, AStoredRectangleIsUsedOnlyWhenItIsOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        const char* stored;  // null: none
        bool used;
    };
    const Case cases[] = {
        {"none", nullptr, false},
        {"on the screen", "20,30,520,430", true},
        {"far off the screen", "-30000,-30000,-29000,-29000", false},
        {"not four numbers", "20,30,520", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) hvWriteProfile("RORER Window Size", "Active User List", c.stored, "HVI.INI");
        ActiveUserListDialog dialog(0, &tracker_);
        if (c.used) {
            // The stored text holds left, top, right and bottom, not a size: 20,30,520,430 makes a
            // window of 500 by 400 at 20,30.
            EXPECT_EQ(dialog.geometry(), QRect(20, 30, 500, 400));
        } else {
            EXPECT_EQ(dialog.size(), dialog.defaultSize());
            // Dividing by four forgives small rounding differences in centring: 401 and 403 both
            // give 100.
            EXPECT_EQ(dialog.geometry().center().x() / 4, screen.center().x() / 4);
        }
        // Closing stores where the window is.
        dialog.setGeometry(QRect(40, 50, 600, 420));
        dialog.reject();
        // Stored as edges again: 40 plus the width of 600 is 640, and 50 plus the height of 420 is
        // 470.
        EXPECT_EQ(readTaskWindowRect(kActiveUserListKey), (ListRect{40, 50, 640, 470}));
        // Wipes what closing has just stored, so that it does not carry over into the next case.
        hvWriteProfile("RORER Window Size", "Active User List", "", "HVI.INI");
    }
}

}  // namespace

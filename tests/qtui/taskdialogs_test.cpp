// The conflicting-activities window: it never shows when nothing conflicts,
// ends by itself once the last conflicting activity is gone, cancels on the
// keyboard's OK, lays itself out from its size, and broadcasts through the
// lock-out notifier when a database server keeps the data.
#include "qtui/taskdialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/globals.h"
#include "support/qt_app.h"
#include "tasks/hvtaskserver.h"
#include "ui/interaction.h"

namespace {

using qtui::ConflictListDialog;
using qtui_test::whenModal;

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
    TaskTrackingServer* getFilteredTaskTable(int16_t, bool, bool conflicts, bool, const TaskTableElement&,
                                             ReaperTable** reaper) override {
        ++queries;
        EXPECT_TRUE(conflicts);
        if (reaper) *reaper = nullptr;
        auto table = std::make_unique<TaskTrackingServer>();
        for (const TaskTableElement& row : rows) EXPECT_TRUE(table->addElement(row.makeCopy(), false));
        return table.release();
    }
    std::vector<TaskTableElement> rows;
    int queries = 0;
};

class RecordingNotifier : public LockoutNotifier {
public:
    void notifyLockout(const std::string& users, const std::string& activity) override {
        calls.push_back(users + " / " + activity);
    }
    std::vector<std::string> calls;
};

class ConflictListDialogTest : public qtui_test::QtTest {
protected:
    void SetUp() override {
        savedServer_ = gv->gvServerName;
        gv->gvServerName.clear();
        gv->gvLoginNumber = 4;
        tracker_.rows = {taskRow(1, 9, "ZOE", 11, 'M', "Fee Entry"),
                         taskRow(2, 5, "BEN", 12, 'M', "Posting")};
        previous_ = setLockoutNotifier(&notifier_);
    }
    void TearDown() override {
        setLockoutNotifier(previous_);
        gv->gvServerName = savedServer_;
        gv->gvLoginNumber = 0;
        qtui_test::QtTest::TearDown();
    }
    // A safety net: a dialog still open after this many real milliseconds is
    // cancelled, so that a fault fails the test instead of hanging it.
    void cancelLater(ConflictListDialog& dialog, int ms = 5000) {
        QTimer::singleShot(ms, &dialog, [this, &dialog] {
            timedOut_ = true;
            dialog.reject();
        });
    }
    bool timedOut_ = false;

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
    whenModal([&] {
        visible = dialog.isVisible();
        shownRows = dialog.list()->topLevelItemCount();
        // The first tick refreshes at once; the next one waits five seconds.
        QTimer::singleShot(300, &dialog, [&] {
            const int before = tracker_.queries;
            tracker_.rows.clear();
            clock_.advance(4999);
            QTimer::singleShot(300, &dialog, [&, before] {
                EXPECT_EQ(tracker_.queries, before);  // not yet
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
        for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = dialog.list()->topLevelItem(i);
            std::string row;
            for (int c = 0; c < 5; ++c) row += item->text(c).toStdString() + (c < 4 ? "|" : "");
            cells.push_back(row);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &enter);
    });
    EXPECT_EQ(dialog.run(), ui::IDCANCEL);
    EXPECT_FALSE(timedOut_);
    const std::vector<std::string> want = {
        "ZOE|ZOE Name|" + programIdToName(1) + "|DESK9|Fee Entry",
        "BEN|BEN Name|" + programIdToName(2) + "|DESK5|Posting",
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
    const Case cases[] = {{'O', "*|"}, {'E', "ZOE$1$Fee Entry|BEN$2$Posting|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        notifier_.calls.clear();
        TaskTableElement starting = starting_;
        starting.m_multSingExcl = c.mode;
        ConflictListDialog dialog(&tracker_, starting, true);
        ASSERT_NE(dialog.notifyButton(), nullptr);
        cancelLater(dialog);
        whenModal([&] {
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
        const QRect need = metrics.boundingRect(QRect(0, 0, dialog.width() - 22, 100000), Qt::TextWordWrap,
                                                dialog.noteLabel()->text());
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
        if (c.lockOut) EXPECT_GE(l.note.height(), 3 * metrics.lineSpacing());
        const QImage picture = dialog.grab().toImage();
        EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/" + c.picture)));
        // The heavy title is drawn inside its rectangle: dark pixels there.
        const QColor face = dialog.palette().color(QPalette::Window);
        int dark = 0;
        for (int y = l.title.top; y < l.title.bottom; ++y)
            for (int x = l.title.left; x < l.title.right; ++x)
                dark += picture.pixelColor(x, y).lightness() < face.lightness() - 100;
        EXPECT_GT(dark, 100);
        dialog.reject();
    }
}

TEST_F(ConflictListDialogTest, ABlockedTaskWaitsInTheWindowOfTheInstalledDialogs) {
    qtui::QtTaskDialogs dialogs;
    setTaskDialogs(&dialogs);
    std::string title;
    bool visible = false;
    whenModal([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ConflictListDialog*>(w)) {
                visible = d->isVisible();
                title = d->windowTitle().toStdString();
                cancelLater(*d);
            }
        tracker_.rows.clear();
        clock_.advance(5000);
    });
    // The lock-out wait of an exclusive task, as the trackers ask for it.
    EXPECT_EQ(taskDialogs().conflictList(tracker_, starting_, 20, 1, nullptr), ui::IDOK);
    setTaskDialogs(nullptr);
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Conflicting Activities - Starting Migrata");
    EXPECT_FALSE(timedOut_);
}

}  // namespace

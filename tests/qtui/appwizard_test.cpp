// The wizard as the program runs it, offscreen: it owns the task tracking's
// windows, and a run that others reset closes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qtui/appwizard.h"
#include "qtui/convwizard.h"
#include "qtui/taskdialogs.h"
#include "qtui/windows.h"
#include "runtime/globals.h"
#include "settings/hvaccess.h"
#include "support/engine_folder.h"
#include "support/qt_app.h"
#include "wizard_stubs.h"
#include "support/temp_folder.h"
#include "ui/headless.h"
#include "wizard/status.h"

namespace {

using qtui_test::NoBackup;
using qtui_test::YesTracker;

// A tracker whose table always holds one other user's activity.
class BusyTracker : public TaskTrackingClient {
public:
    explicit BusyTracker(const void* owner) : TaskTrackingClient(20, owner, nullptr) {}
    TaskTrackingServer* getFilteredTaskTable(int16_t, bool, bool, bool, const TaskTableElement&,
                                             ReaperTable** reaper) override {
        if (reaper) *reaper = nullptr;
        auto table = std::make_unique<TaskTrackingServer>();
        TaskTableElement row;
        row.m_systemNo = 1;
        row.m_userNum = 9;
        row.m_userId = "ZOE";
        row.m_taskId = 11;
        row.m_multSingExcl = 'E';
        row.m_readWrite = 'W';
        table->copyElement(row);
        return table.release();
    }
};

class AppWizardTest : public testsupport::EngineFolderTest {
protected:
    static void SetUpTestSuite() { qtui_test::app(); }
    void SetUp() override {
        EngineFolderTest::SetUp();
        // The windows keep their rectangles in a profile of the test's own.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        savedConfig_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        gvPhonePageNeeded = 0;
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        AccessRights::reset();
        AccessRights::initSw = true;
        AccessRights::managerSw = false;
        ConvSheetServices services;
        services.makeTracker = [] { return std::make_unique<YesTracker>(); };
        app_ = std::make_unique<qtui::QtAppWizard>(
            std::make_unique<qtui::ConvWizard>(std::move(services), std::make_shared<NoUpdateService>(), backup_),
            &dialogs_);
        setTaskDialogs(&dialogs_);
    }
    void TearDown() override {
        setTaskDialogs(nullptr);
        waitForUpdateChecks();
        app_.reset();
        AccessRights::reset();
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        if (savedConfig_)
            ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EngineFolderTest::TearDown();
    }
    QWidget* wizardWidget() { return &app_->wizard(); }

    // The parent of the first modal window that opens while work runs; the
    // window is closed at once.
    QWidget* parentOfModal(const std::function<void()>& work) {
        QWidget* parent = nullptr;
        bool seen = false;
        qtui_test::whenModal([&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                seen = true;
                parent = dialog->parentWidget();
                dialog->reject();
            }
        });
        work();
        EXPECT_TRUE(seen) << "no modal window showed";
        return parent;
    }

    testsupport::TempFolder config_;
    std::optional<std::string> savedConfig_;
    NoBackup backup_;
    qtui::QtTaskDialogs dialogs_;
    std::unique_ptr<qtui::QtAppWizard> app_;
};

}  // namespace

TEST_F(AppWizardTest, TheTaskWindowsOpenOverTheWizard) {
    EXPECT_EQ(app_->ownerWindow(), static_cast<const void*>(wizardWidget()));
    EXPECT_EQ(qtui::mainWindow(), wizardWidget());
    BusyTracker tracker(app_->ownerWindow());
    TaskTableElement conversion;
    conversion.m_systemNo = 20;
    conversion.m_taskId = 57346;
    conversion.m_multSingExcl = 'O';
    conversion.m_readWrite = 'W';
    // The log-in's wait names the tracker's owner; the conversion task's
    // lock-out wait and the active-user list name none and take the main window.
    EXPECT_EQ(parentOfModal([&] {
                  EXPECT_EQ(taskDialogs().conflictList(tracker, conversion, 20, 0, app_->ownerWindow()),
                            ui::IDCANCEL);
              }),
              wizardWidget());
    EXPECT_EQ(parentOfModal([&] {
                  EXPECT_EQ(taskDialogs().conflictList(tracker, conversion, 20, 1, nullptr), ui::IDCANCEL);
              }),
              wizardWidget());
    setTaskTracking(&tracker);
    EXPECT_EQ(parentOfModal([&] { taskDialogs().activeUserList(-1, nullptr); }), wizardWidget());
    setTaskTracking(nullptr);
}

TEST_F(AppWizardTest, ARunOthersResetClosesTheWizard) {
    ui::Headless answers;
    ui::ScopedInteraction scoped(answers);
    wizardWidget()->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(wizardWidget()->isVisible());
    TaskTrackingClient tracker(20, app_->ownerWindow(), nullptr);
    tracker.markImproperReset();
    // The next task operation finds the run reset.
    tracker.endTask(57346, true, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(wizardWidget()->isVisible());

    // Once the wizard is gone the closer does nothing.
    app_.reset();
    EXPECT_FALSE(dialogs_.closeOwner);
    dialogs_.postClose(nullptr);
    QCoreApplication::processEvents();
}

TEST_F(AppWizardTest, TheWizardIsOnTheScreenBeforeTheRunLogsIn) {
    // Notes whether the wizard is shown when the run logs in.
    struct WatchingTracker : qtui_test::YesTracker {
        WatchingTracker(QWidget*& window, bool& shown, bool loggedIn)
            : window(window), shown(shown), loggedIn(loggedIn) {}
        bool taskRecordWritten() override {
            shown = window && window->isVisible() && window->isModal();
            return loggedIn;
        }
        QWidget*& window;
        bool& shown;
        bool loggedIn;
    };
    for (bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn ? "logged in" : "log-in refused");
        QWidget* window = nullptr;
        bool shown = false;
        ConvSheetServices services;
        services.makeTracker = [&] { return std::make_unique<WatchingTracker>(window, shown, loggedIn); };
        qtui::ConvWizard wizard(std::move(services), std::make_shared<NoUpdateService>(), backup_);
        window = &wizard;
        EXPECT_EQ(wizard.start(), loggedIn);
        EXPECT_TRUE(shown);
        // A wizard that ended itself at start is gone from the screen.
        EXPECT_EQ(wizard.isVisible(), loggedIn);
        wizard.hide();
        waitForUpdateChecks();
    }
}

// The program's whole run offscreen, under a comma-decimal locale, on a
// version-15 folder from the builder with the version-16 programs installed:
// the wizard driven by its buttons backs up, converts the systems whose rules
// exist (the others are named and left) and ends on the completion page. A
// run killed half-way is put back by the restore the next start offers, and
// the run after it converts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "conversion/hvconv.h"
#include "qtui/backupdialogs.h"
#include "qtui/convwizard.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "rules/managers.h"
#include "runtime/globals.h"
#include "support/comma_locale.h"
#include "support/engine_folder.h"
#include "support/qt_app.h"
#include "support/quiet_lastpage.h"
#include "support/v15folder.h"
#include "support/v16programs.h"
#include "wizard/convbackup.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"
#include "wizard_support.h"

namespace {

namespace fs = std::filesystem;

// The data files of the folder by name, bytes and all.
std::map<std::string, std::string> dataFiles(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        const std::string name = e.path().filename().string();
        if ((ext == ".dat" || ext == ".idx") && name != "hvilock.dat")
            out[name] = testsupport::readNative(e.path().string());
    }
    return out;
}

const char* gKillStep = nullptr;
int gKillCountdown = 0;
void killAt(const char* step) {
    if (gKillStep && std::strcmp(step, gKillStep) == 0 && --gKillCountdown == 0) ::raise(SIGKILL);
}

// The wizard sheet in the child that runs without windows.
struct QuietSheet : ConvSheetInfo {
    std::string getStatStr(int) override { return {}; }
    bool restoredAtStart() override { return false; }
    bool resumedAtStart() override { return false; }
    void setConversionRunning(bool) override {}
};

class EndToEndTest : public qtui_test::WizardFolderTest {
protected:
    void SetUp() override {
        WizardFolderTest::SetUp();
        v15::Options options;
        options.systems = {"System Configuration"};
        options.clientCount = 2;
        v15::Written written;
        std::string why;
        ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
        ASSERT_TRUE(v15::writeV16Programs(tmp_.path(), written.systems, &why)) << why;
        genericFileDefMap().clearAll();
        registerAllConvRules();
    }
    void TearDown() override {
        waitForUpdateChecks();
        wizard_.reset();
        gvConvStepHook = nullptr;
        gKillStep = nullptr;
        clearConvSystems();
        WizardFolderTest::TearDown();
    }

    qtui::ConvWizard& newWizard() {
        waitForUpdateChecks();
        wizard_.reset();
        ConvSheetServices s;
        s.makeTracker = [] { return std::make_unique<qtui_test::YesTracker>(); };
        s.restore = &restore_;
        s.interruptedRestore = &restore_;
        wizard_ =
            std::make_unique<qtui::ConvWizard>(std::move(s), std::make_shared<NoUpdateService>(), backup_);
        owner_ = wizard_.get();
        return *wizard_;
    }
    // Drives the wizard by its Next button from the first page to the end.
    void runByButtons(qtui::ConvWizard& w) {
        w.show();
        QCoreApplication::processEvents();
        qtui_test::answerFirstPage(w);
        for (int i = 0; i < 6 && w.currentId() != qtui::ConvWizard::Complete && w.isVisible(); ++i) {
            QAbstractButton* next = w.button(QWizard::NextButton);
            ASSERT_TRUE(next->isEnabled()) << "page " << w.currentId();
            next->click();
            QCoreApplication::processEvents();
        }
    }
    bool messageSaid(const std::string& start) const {
        for (const auto& m : ui_.messages())
            if (m.text.rfind(start, 0) == 0) return true;
        return false;
    }

    // The conversion's progress windows, over the wizard.
    QWidget* owner_ = nullptr;
    std::vector<std::string> progressTitles_;
    ConvBackupRun backup_{[this](bool restoring) -> std::unique_ptr<BackupProgressView> {
        auto window = std::make_unique<qtui::BackupProgressDialog>(restoring, owner_);
        window->show();
        progressTitles_.push_back(window->windowTitle().toStdString());
        return window;
    }};
    ConvRestoreRun restore_{[this](bool restoring) -> std::unique_ptr<BackupProgressView> {
        auto window = std::make_unique<qtui::BackupProgressDialog>(restoring, owner_);
        window->show();
        progressTitles_.push_back("restore");
        return window;
    }};
    std::unique_ptr<qtui::ConvWizard> wizard_;
};

TEST_F(EndToEndTest, TheWizardBacksUpConvertsAndEndsOnTheCompletionPage) {
    testsupport::CommaDecimalLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    qtui::ConvWizard& w = newWizard();
    ASSERT_TRUE(w.start());
    runByButtons(w);
    ASSERT_EQ(w.currentId(), qtui::ConvWizard::Complete) << ::testing::PrintToString(ui_.messages().size());
    EXPECT_TRUE(testsupport::existsNative(native("backup/MIGRAT16/MIGRAT16.arq")));
    EXPECT_EQ(progressTitles_, std::vector<std::string>{"Back Up Data Files Progress"});
    EXPECT_FALSE(messageSaid("This conversion program cannot convert the data of:"));
    // A whole run keeps its marker beside the backup, not in the folder.
    EXPECT_FALSE(testsupport::existsNative(native(RUN_MARKER_NAME)));
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, CONV_STAT_DONE);
    const std::string log = testsupport::readNative(native("Migrat16.log"));
    EXPECT_NE(log.find("Conversion Ended"), std::string::npos);
}

TEST_F(EndToEndTest, ARunKilledHalfWayIsRestoredAtTheNextStartAndTheRunAfterConverts) {
    testsupport::CommaDecimalLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    const auto before = dataFiles(tmp_.path());
    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvConvStatSC, CONV_STAT_TO_CONVERT);

    // The run, without windows, in a child killed after its second file's copy.
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::setClock(nullptr);
        initializeDatabase(false);
        gKillStep = "records copied";
        gKillCountdown = 2;
        gvConvStepHook = &killAt;
        QuietLastPageView view;
        QuietSheet sheet;
        ConvBackupRun backup;
        LastPage page(view, sheet, backup);
        try {
            page.OnInitDialog();
            page.OnSetActive();
            page.OnWizardNext();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << status;
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    initializeDatabase(false);
    ASSERT_TRUE(testsupport::existsNative(native(RUN_MARKER_NAME)));
    ASSERT_FALSE(qtui_test::differing(before, dataFiles(tmp_.path())).empty()) << "the child changed nothing";

    // The next start offers the backup the killed run made; Yes restores it.
    ui_.scriptAnswer(ui::IDYES);
    qtui::ConvWizard& w = newWizard();
    ASSERT_TRUE(w.start());
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_TRUE(ui_.messages()[0].text.find("The last conversion of this data did not finish") !=
                std::string::npos)
        << ui_.messages()[0].text;
    EXPECT_EQ(progressTitles_, std::vector<std::string>{"restore"});
    EXPECT_TRUE(w.sheet().restoredAtStart());
    EXPECT_EQ(qtui_test::differing(before, dataFiles(tmp_.path())), std::vector<std::string>{});
    EXPECT_FALSE(testsupport::existsNative(native(RUN_MARKER_NAME)));

    // The run after it converts; the restored data needs no second backup.
    ui_.clear();
    runByButtons(w);
    ASSERT_EQ(w.currentId(), qtui::ConvWizard::Complete);
    EXPECT_EQ(progressTitles_.size(), 1u);
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, CONV_STAT_DONE);
    EXPECT_EQ(gvInterruptedRun, 0);
}

}  // namespace

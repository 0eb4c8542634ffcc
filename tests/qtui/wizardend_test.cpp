// How the Qt wizard ends without converting: Abort in the backup and every
// refusal before the first change end the wizard at once, with their one
// message and nothing converted; Cancel on any page leaves the folder as it
// was. Driven by the wizard's own buttons on a version-15 folder from the builder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <array>
#include <cctype>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "platform/faults.h"
#include "platform/paths.h"
#include "qtui/convwizard.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "rules/managers.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/qt_app.h"
#include "support/v15folder.h"
#include "support/v16programs.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"
#include "wizard_support.h"

namespace {

namespace fs = std::filesystem;

// The backup window as the user ends it: each run answers the next result
// queued, then Made.
struct ScriptedBackup : ConvBackupRunner {
    Result run() override {
        ++runs;
        if (results.empty()) return Result::Made;
        const Result r = results.front();
        results.pop_front();
        return r;
    }
    std::deque<Result> results;
    int runs = 0;
};

// Message boxes answered as the headless interaction answers them; a message
// starting with `watched` first runs `onWatched`, which lifts the cause of a
// refusal so that a wizard asking again goes on instead of asking for ever.
struct WatchingUi : ui::Headless {
    ui::MessageAnswer showMessage(const ui::MessageRequest& request) override {
        if (!watched.empty() && request.text.rfind(watched, 0) == 0) {
            ++watchedShown;
            if (onWatched) onWatched();
        }
        return Headless::showMessage(request);
    }
    std::string watched;
    std::function<void()> onWatched;
    int watchedShown = 0;
};

// Every file below the folder by its relative name, bytes and all.
std::map<std::string, std::string> folderFiles(const std::string& folder, bool dataOnly) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), folder).string();
        std::string lower = name;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string ext = fs::path(lower).extension().string();
        if (dataOnly && ext != ".dat" && ext != ".idx") continue;
        // The task table and the global lock are the suite's shared bookkeeping.
        if (lower == "hvilock.dat" || lower == "hvtask.dat" || lower == "hvtask.idx") continue;
        out[name] = testsupport::readNative(e.path().string());
    }
    return out;
}

class WizardEndTest : public qtui_test::WizardFolderTest {
protected:
    void SetUp() override {
        WizardFolderTest::SetUp();
        genericFileDefMap().clearAll();
        registerAllConvRules();
    }
    void TearDown() override {
        platform::faults::disarm();
        waitForUpdateChecks();
        wizard_.reset();
        clearConvSystems();
        WizardFolderTest::TearDown();
    }
    void build(const v15::Options& options) {
        std::string why;
        written_ = {};
        ASSERT_TRUE(v15::buildFolder(options, &written_, &why)) << why;
        ASSERT_TRUE(v15::writeV16Programs(tmp_.path(), written_.systems, &why)) << why;
        genericFileDefMap().clearAll();
    }
    qtui::ConvWizard& newWizard() {
        waitForUpdateChecks();
        wizard_.reset();
        ConvSheetServices s;
        s.makeTracker = [] { return std::make_unique<qtui_test::YesTracker>(); };
        wizard_ =
            std::make_unique<qtui::ConvWizard>(std::move(s), std::make_shared<NoUpdateService>(), backup_);
        return *wizard_;
    }
    // Shows the wizard and presses Next until the page is shown.
    void goTo(qtui::ConvWizard& w, int page) {
        w.show();
        QCoreApplication::processEvents();
        qtui_test::answerFirstPage(w);
        for (int i = 0; i < 4 && w.currentId() != page; ++i) {
            ASSERT_TRUE(w.button(QWizard::NextButton)->isEnabled()) << "page " << w.currentId();
            w.button(QWizard::NextButton)->click();
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(w.currentId(), page);
    }

    v15::Written written_;
    ScriptedBackup backup_;
    std::unique_ptr<qtui::ConvWizard> wizard_;
};

TEST_F(WizardEndTest, AbortAndEveryRefusalEndTheWizardAtOnceWithOneMessageAndNothingConverted) {
    using Result = ConvBackupRunner::Result;
    struct Case {
        const char* name;
        std::set<std::string> systems, omit;
        std::function<void()> arrange;  // before Convert is pressed
        std::string message;            // how the refusal's message starts
        std::function<void()> lift;     // what lets a second try go on
    };
    std::string damagedBytes;
    const Case cases[] = {
        {"Abort in the backup window",
         {"System Configuration"},
         {},
         [this] { backup_.results = {Result::Aborted}; },
         "Conversion Aborted!",
         {}},
        {"the backup window closed without a backup",
         {"System Configuration"},
         {},
         [this] { backup_.results = {Result::NotStarted}; },
         "A backup must be created before converting.",
         {}},
        {"a damaged data file",
         {"System Configuration"},
         {},
         [this, &damagedBytes] {
             const std::string path = platform::resolve(written_.isam.begin()->first + ".dat").path;
             damagedBytes = testsupport::readNative(path);
             std::string bytes = damagedBytes;
             bytes.replace(0, 100, std::string(100, 'x'));
             testsupport::writeNative(path, bytes);
         },
         "The conversion cannot start:",
         [this, &damagedBytes] {
             testsupport::writeNative(platform::resolve(written_.isam.begin()->first + ".dat").path,
                                      damagedBytes);
         }},
        {"ledger clients without their data",
         {"System Configuration", "General Ledger"},
         {"k9log"},
         {},
         "The Conversion program has encountered an invalid KDR data path",
         [] { gvConvStatGL = CONV_STAT_NONE; }},
        {"the run marker cannot be written",
         {"System Configuration"},
         {},
         [] { platform::faults::arm({.op = platform::faults::Op::Rename, .path = RUN_MARKER_NAME}); },
         "Failed to write migrat16.run",
         {}},
        {"the reindex log cannot be opened",
         {"System Configuration"},
         {},
         [] { platform::faults::arm({.op = platform::faults::Op::Write, .path = "cvreorg.log"}); },
         "Failed to open CVREORG.LOG",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a folder of its own, the engine started afresh on it.
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
        initializeDatabase(false);
        backup_ = ScriptedBackup();
        build({.systems = c.systems, .omit = c.omit});
        WatchingUi watching;
        ui::ScopedInteraction scoped(watching);
        qtui::ConvWizard& w = newWizard();
        ASSERT_TRUE(w.start());
        goTo(w, qtui::ConvWizard::Last);
        // The folder as the refusal must leave it: a damage the refusal's message
        // lifts is no change.
        const auto before = folderFiles(tmp_.path(), true);
        if (c.arrange) c.arrange();
        watching.watched = c.message;
        watching.onWatched = [&] {
            if (c.lift) c.lift();
        };
        watching.clear();
        w.button(QWizard::NextButton)->click();
        QCoreApplication::processEvents();
        platform::faults::disarm();

        // One message, the wizard ended, nothing converted and no run begun.
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_NE(w.currentId(), qtui::ConvWizard::Complete);
        std::string shown;
        for (const auto& m : watching.messages()) shown += m.text + "\n";
        ASSERT_EQ(watching.messages().size(), 1u) << shown;
        EXPECT_EQ(watching.watchedShown, 1) << shown;
        EXPECT_LE(backup_.runs, 1);
        EXPECT_EQ(qtui_test::differing(before, folderFiles(tmp_.path(), true)), std::vector<std::string>{});
        EXPECT_FALSE(testsupport::existsNative(native(RUN_MARKER_NAME)));
        waitForUpdateChecks();
        wizard_.reset();
    }
}

TEST_F(WizardEndTest, CancelOnAnyPageLeavesTheFolderAsItWas) {
    build({.systems = {"System Configuration", "Vanto"}});
    // A renamed phone label, so that the phone page shows.
    const std::string custom = qtui_test::renamedPhoneLabels();
    testsupport::writeNative(native("w9custom.dat"), custom);
    // An earlier run's log is the user's to keep.
    testsupport::writeNative(native("Migrat16.log"), "the log of an earlier run\r\n");
    const auto before = folderFiles(tmp_.path(), false);
    for (int page : {qtui::ConvWizard::First, qtui::ConvWizard::Install, qtui::ConvWizard::Phone,
                     qtui::ConvWizard::Last}) {
        SCOPED_TRACE(page);
        qtui::ConvWizard& w = newWizard();
        ASSERT_TRUE(w.start());
        goTo(w, page);
        ASSERT_TRUE(w.button(QWizard::CancelButton)->isEnabled());
        w.button(QWizard::CancelButton)->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Rejected);
        waitForUpdateChecks();
        wizard_.reset();
        EXPECT_EQ(backup_.runs, 0);
        EXPECT_EQ(qtui_test::differing(before, folderFiles(tmp_.path(), false)), std::vector<std::string>{});
    }
}

}  // namespace

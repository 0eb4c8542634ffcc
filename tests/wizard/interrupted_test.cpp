// A run that dies half-way: a system's own rules may have written its mark
// already, so only the run marker tells the next start that the folder is
// neither version 15 nor version 16.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <set>

#include "conversion/convlog.h"
#include "platform/faults.h"
#include "run_fixtures.h"
#include "wizard/runmarker.h"
#include "wizard/sheet.h"
#include "wizard/status.h"

namespace {

using namespace wiztest;
using convtest::ledgerDef;
using convtest::ledgerWidened;

namespace fs = std::filesystem;

using platform::faults::Op;

const char* gKillAt = nullptr;
void killAtStep(const char* step) {
    if (gKillAt && std::strcmp(step, gKillAt) == 0) ::raise(SIGKILL);
}
// The power fails at the disk's next write or flush after the step.
void cutAfterStep(const char* step) {
    if (gKillAt && std::strcmp(step, gKillAt) == 0)
        platform::faults::arm({.op = Op::WriteOrSync, .stop = true, .powerCut = true});
}

class InterruptedRunTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        write("wbmain.exe", exeBytes(16, 1, 2, 1084));
        write("w9custom.dat", std::string("HVIV15") + std::string(40, '\0'));
        auto def = ledgerDef();
        testsupport::V15File f;
        f.name = "w9ledger";
        f.def = def.get();
        f.records = {{{"Code", "RENT"}, {"Amount", "1200"}}, {{"Code", "FEES"}, {"Amount", "35"}}};
        f.write();
        // These rules stamp billing's custom file before its files, as a
        // system's own rules may.
        ConvSystemRules rules;
        rules.makeManager = [](const ConvManagerArgs& a) {
            auto m = std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
            m->files = {{"w9ledger", [] { return ledgerWidened(); }}};
            return m;
        };
        rules.beforeConvert = [this](const ConvManagerArgs&) {
            write("w9custom.dat", std::string("HVIV16") + std::string(40, '\0'));
            return true;
        };
        registerConvSystem(SYS_WB, std::move(rules));
        ::setenv("whviOpt", "noBkupPrompt", 1);
    }
    void TearDown() override {
        gvConvStepHook = nullptr;
        RunTest::TearDown();
    }

    // Runs the conversion in a child killed at the step, or cut off by a power
    // failure right after it; its wait status.
    int runChildKilledAt(const char* step, bool powerCut = false) {
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        const pid_t child = ::fork();
        if (child == 0) {
            // A cut that never comes, so that what the files had not flushed
            // is known when the step's cut comes.
            if (powerCut)
                platform::faults::arm(
                    {.op = Op::WriteOrSync, .nth = INT_MAX, .stop = true, .powerCut = true});
            initializeDatabase(false);
            gKillAt = step;
            gvConvStepHook = powerCut ? &cutAfterStep : &killAtStep;
            try {
                page().OnWizardNext();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(3);
        }
        int status = -1;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        initializeDatabase(false);
        return status;
    }

    void copyFolder(const std::string& from, const std::string& to) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
};

TEST_F(InterruptedRunTest, AKilledRunIsReportedUntilTheFolderIsPutBack) {
    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvConvStatWB, 4);
    testsupport::TempFolder saved;
    copyFolder(tmp_.path(), saved.path());

    page();  // the log is open before the child starts
    const int status = runChildKilledAt("data moved aside");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    page_.reset();

    // The custom file already says 16; the marker says otherwise.
    ASSERT_TRUE(exists(RUN_MARKER_NAME));
    RunMarker marker;
    ASSERT_TRUE(readRunMarker(&marker));
    EXPECT_EQ(marker.systems, std::vector<int>{SYS_WB});
    EXPECT_EQ(marker.files, std::vector<std::string>{"w9ledger"});
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvInterruptedRun, 1);
    EXPECT_EQ(gvConvStatWB, CONV_STAT_INTERRUPTED);
    EXPECT_TRUE(exists(RUN_MARKER_NAME));

    // The data put back (the marker is not part of the data): the marker is
    // stale and goes, and billing converts again.
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    for (const auto& e : fs::directory_iterator(tmp_.path()))
        if (e.path().filename() != RUN_MARKER_NAME) fs::remove_all(e.path());
    copyFolder(saved.path(), tmp_.path());
    initializeDatabase(false);
    ASSERT_TRUE(exists(RUN_MARKER_NAME));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvInterruptedRun, 0);
    // The run was told to make no backup: whatever the backup folder holds
    // is older than it and stays.
    EXPECT_EQ(gvUndoneRunBackup, 0);
    EXPECT_EQ(gvConvStatWB, 4);
    EXPECT_FALSE(exists(RUN_MARKER_NAME));

    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(page().messageCount, 0);
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatWB, 2);
    EXPECT_EQ(gvInterruptedRun, 0);
    {
        testsupport::OpenFile ledger("w9ledger", ledgerWidened().get());
        ASSERT_TRUE(ledger.isOpen());
        EXPECT_EQ(ledger.recordCount(), 2);
    }
}

RunMarker gSeenMarker;
void noteMarker(const char*) { readRunMarker(&gSeenMarker); }

// A resume makes no backup: the archive of the version-15 data stays the one
// to restore. The marker it rewrites keeps the interrupted run's inventory of
// the folder as it was before any change.
TEST_F(InterruptedRunTest, AResumeMakesNoBackupAndKeepsTheInventoryOfTheFirstRun) {
    ASSERT_TRUE(initStats());
    page();
    const int status = runChildKilledAt("data moved aside");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    page_.reset();
    RunMarker first;
    ASSERT_TRUE(readRunMarker(&first));
    ASSERT_TRUE(first.inventoried);
    const std::set<std::string> had(first.before.begin(), first.before.end());
    EXPECT_TRUE(had.count("w9ledger.dat") && had.count("w9ledger.idx") && had.count("w9custom.dat"))
        << ::testing::PrintToString(first.before);
    for (const std::string& f : first.before) EXPECT_EQ(f.find("_15"), std::string::npos) << f;

    // The user declines the restore and resumes, as the wizard's start offers.
    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvInterruptedRun, 1);
    for (int system : first.systems) *convStatWord(system) = CONV_STAT_TO_CONVERT;
    gvInterruptedRun = 0;
    ::unsetenv("whviOpt");
    gSeenMarker = {};
    gvConvStepHook = &noteMarker;
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(backup_.runs, 0);
    EXPECT_TRUE(gSeenMarker.inventoried);
    EXPECT_EQ(gSeenMarker.before, first.before);
    EXPECT_EQ(gSeenMarker.systems, first.systems);
    EXPECT_FALSE(exists(RUN_MARKER_NAME));
}

// The marker is written beside and put in place whole: a write, flush or
// rename that fails says so and leaves the marker before it as it was.
TEST_F(InterruptedRunTest, AMarkerThatCannotBeWrittenLeavesThePreviousOneWhole) {
    RunMarker first{{SYS_WB}, {"w9ledger"}};
    first.stampedBefore = {"gl03\\k9log", "k9log"};
    takeInventory(&first);
    ASSERT_TRUE(first.inventoried);
    ASSERT_TRUE(writeRunMarker(first));
    RunMarker second = first;
    second.systems.push_back(SYS_AP);
    for (Op op : {Op::Write, Op::Sync, Op::Rename}) {
        SCOPED_TRACE(int(op));
        {
            platform::faults::Armed armed({{op, std::string(RUN_MARKER_NAME) + ".new"}});
            EXPECT_FALSE(writeRunMarker(second));
            EXPECT_EQ(armed.fired(), 1);
        }
        RunMarker read;
        ASSERT_TRUE(readRunMarker(&read));
        EXPECT_EQ(read.systems, first.systems);
        EXPECT_EQ(read.files, first.files);
        EXPECT_EQ(read.stampedBefore, first.stampedBefore);
        EXPECT_EQ(read.before, first.before);
        EXPECT_FALSE(exists(std::string(RUN_MARKER_NAME) + ".new"));
    }
}

// A run stopped while it wrote its marker leaves the new one beside: the
// restore that follows takes it away with the marker, or alone when the
// marker itself was never put in place.
TEST_F(InterruptedRunTest, AMarkerLeftHalfWrittenGoesWithTheRestore) {
    const std::string fresh = std::string(RUN_MARKER_NAME) + ".new";
    for (bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "beside a marker" : "alone");
        if (placed) {
            ASSERT_TRUE(writeRunMarker({{SYS_WB}, {"w9ledger"}}));
        }
        write(fresh, "MIGRAT16 RUN\nSYSTEMS 1\nFI");
        clearInterruptedRun({});
        EXPECT_FALSE(exists(fresh));
        EXPECT_FALSE(exists(RUN_MARKER_NAME));
    }
}

// What a marker left behind means, by what the folder holds.
TEST_F(InterruptedRunTest, AMarkerIsStaleOnlyWhenTheFolderIsWhollyVersion15) {
    const RunMarker marker{{SYS_WB}, {"w9ledger"}};
    EXPECT_TRUE(runUndone(marker)) << "untouched";
    // Such a marker goes at the start; the backup folder is the stopped run's
    // to replace only when that run made its backup there.
    for (const bool backedUp : {false, true}) {
        RunMarker written = marker;
        written.backedUp = backedUp;
        ASSERT_TRUE(writeRunMarker(written));
        ASSERT_TRUE(initStats());
        EXPECT_FALSE(exists(RUN_MARKER_NAME));
        EXPECT_EQ(gvInterruptedRun, 0);
        EXPECT_EQ(gvUndoneRunBackup, backedUp ? 1 : 0) << "backed up: " << backedUp;
    }
    write("w9ledger_15.idx", "x");
    EXPECT_FALSE(runUndone(marker)) << "a _15 copy left";
    std::filesystem::remove(native("w9ledger_15.idx"));
    write("w9custom.dat", "HVIV16");
    EXPECT_FALSE(runUndone(marker)) << "the custom file stamped";
    write("w9custom.dat", "hviv15");
    EXPECT_TRUE(runUndone(marker)) << "the mark back at 15";
    {
        convtest::TestManager m(nullptr, nullptr);
        m.files = {{"w9ledger", [] { return ledgerWidened(); }}};
        m.convert();
    }
    genericFileDefMap().clearAll();
    EXPECT_FALSE(runUndone(marker)) << "the file converted";

    // A torn marker still says a run began: it names no system, and the
    // status work reports the interrupted run.
    write(RUN_MARKER_NAME, "MIGRAT16 RUN\nSYSTEMS 1\nFILE w9l");
    RunMarker torn;
    ASSERT_TRUE(readRunMarker(&torn));
    EXPECT_TRUE(torn.systems.empty());
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvInterruptedRun, 1);
    EXPECT_TRUE(exists(RUN_MARKER_NAME));
}

// The log's lines, the times of its start and end aside, and without the line
// saying where a resume began.
std::vector<std::string> linesOfARun(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.rfind(CONV_LOG_RESUMED_LABEL, 0) == 0) continue;
        const bool timed = line.rfind("Conversion Started", 0) == 0 || line.rfind("Conversion Ended", 0) == 0;
        kept.push_back(timed ? line.substr(0, line.find(':')) : line);
    }
    return kept;
}

// The power fails after the run's first file was moved aside, before any
// later place of the log was flushed: the resume still finds where that file
// began, and its log reads as the uninterrupted run's.
TEST_F(InterruptedRunTest, ARunCutAfterMovingItsFirstFileAsideResumesToTheUninterruptedRunsLog) {
    testsupport::TempFolder saved;
    copyFolder(tmp_.path(), saved.path());
    ASSERT_TRUE(initStats());
    ASSERT_EQ(page().OnWizardNext(), 0);
    const std::vector<std::string> uninterrupted = linesOfARun(logLines());
    ASSERT_TRUE(logHas("   --- Data changed ---"));
    page_.reset();

    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
    copyFolder(saved.path(), tmp_.path());
    initializeDatabase(false);
    ASSERT_TRUE(initStats());
    page();
    const int status = runChildKilledAt("data moved aside", /*powerCut=*/true);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
    page_.reset();
    ASSERT_TRUE(exists("w9ledger_15.dat"));

    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvInterruptedRun, 1);
    gvConvStatWB = CONV_STAT_TO_CONVERT;
    gvInterruptedRun = 0;
    sheet_.resumed = true;
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(page().messageCount, 0);
    EXPECT_EQ(linesOfARun(logLines()), uninterrupted);
}

// The log's places serve only the resume of an unfinished run: a start that
// finds none takes away places a stop left behind, as when a run stopped
// between keeping its marker beside the backup and taking its places away.
TEST_F(InterruptedRunTest, APlacesFileStaysOnlyForAnUnfinishedRun) {
    enum class Marker { None, Whole, Torn };
    struct Case {
        const char* what;
        Marker marker;
        bool setAside;  // the ledger's index set aside, as a run leaves it
        bool kept;
    };
    const Case cases[] = {
        {"no marker", Marker::None, false, false},
        {"a run put back", Marker::Whole, false, false},
        {"an unfinished run", Marker::Whole, true, true},
        {"a torn marker", Marker::Torn, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeRunMarker();
        fs::remove(native("w9ledger_15.idx"));
        if (c.marker == Marker::Whole) {
            ASSERT_TRUE(writeRunMarker({{SYS_WB}, {"w9ledger"}}));
        } else if (c.marker == Marker::Torn) {
            write(RUN_MARKER_NAME, "MIGRAT16 RUN\nSYSTEMS 1\nFILE w9l");
        }
        if (c.setAside) write("w9ledger_15.idx", "x");
        write(CONV_LOG_PLACES_NAME, "B 60 3 w9ledger 1\n");
        ASSERT_TRUE(initStats());
        EXPECT_EQ(gvInterruptedRun, c.kept ? 1 : 0);
        EXPECT_EQ(exists(CONV_LOG_PLACES_NAME), c.kept);
    }
}

}  // namespace

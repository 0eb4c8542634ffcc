// The wizard's tracker on the suite's task file, the installed systems the
// task tracking takes from the data folder, and what the program's start and
// end leave in the folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "conversion/removeconv.h"
#include "records/ctsession.h"
#include "runtime/errhandler.h"
#include "runtime/fatal.h"
#include "runtime/hvcfg.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskfile.h"
#include "wizard/convtask.h"
#include "wizard/shutdown.h"
#include "wizard/startup.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

// Runs the conversion's task tracker against a real task file in a scratch data folder, and checks
// the rows that are there while a run holds its task and after it ends, is refused or dies. The
// fixture gives the process a fixed program and user identity, swaps the task dialogs for ones
// that need no window, and reads the table back through active(). The tracker, the login, the run
// flags and the installed systems are process-wide state, so each test has to leave them cleared
// for the next. Two further tests compare the installed systems with the conversion status, and
// the folder's contents after a complete start and shutdown.
class ConvTaskTest : public WizardTest {
protected:
    // The base set-up comes first, because the values set here replace globals in an environment
    // it has prepared. The login number starts at zero so that no login of an earlier test is
    // carried over.
    void SetUp() override {
        WizardTest::SetUp();
        registerTaskClasses();
        savedProgram_ = gv->gvProgramId;
        savedName_ = gv->gvUserName;
        gv->gvProgramId = 20;
        gv->gvUserId = "MIGRAT16";
        gv->gvUserName = "Migrata";
        gv->gvLoginNumber = 0;
        setTaskDialogs(&dialogs_);
    }
    // Undoes SetUp in reverse: the task and the live login end while the test's dialogs and
    // identity are still in place, and the base tear-down comes last. Assigning
    // default-constructed values resets the run flags and installed systems, which outlive the
    // fixture object.
    void TearDown() override {
        endConversionTask();
        loginlive::release();
        setTaskDialogs(nullptr);
        taskRunFlags() = TaskRunFlags();
        installedSystems() = InstalledSystems();
        gv->gvProgramId = savedProgram_;
        gv->gvUserName = savedName_;
        gv->gvLoginNumber = 0;
        WizardTest::TearDown();
    }

    // The active records of the task file: user, task, mode.
    std::vector<std::tuple<std::string, int32_t, char>> active() {
        std::vector<std::tuple<std::string, int32_t, char>> out;
        // A missing task file counts as an empty table, so an empty result alone does not tell a
        // cleared row from a removed file; tests that care check exists() as well.
        if (!exists("hvtask.dat")) return out;
        TaskFileObj file(4096);
        // Record numbers start at 1 and the count is inclusive. Freed records and login-count
        // records are passed over, so a run holding one task shows as exactly one row.
        for (int32_t i = 1; i <= file.recordCount(); ++i) {
            file.readRecord(i);
            if (file.rec()->isActive() && !file.rec()->isLoginCount())
                out.emplace_back(file.rec()->userId(), file.rec()->taskId(), file.rec()->multSingleExcl());
        }
        return out;
    }

    // Registered by address in SetUp, so it must be detached before the fixture is destroyed. Its
    // counters let a test assert that no question was asked.
    HeadlessTaskDialogs dialogs_;
    int32_t savedProgram_ = 0;
    std::string savedName_;
};

}  // namespace

TEST_F(ConvTaskTest, TheConversionHoldsItsTaskUntilTheShutDownEndsIt) {
    // Held by pointer because convShutDown takes the tracker over by move. The constructor already
    // writes the task row; startTask then succeeds without adding a second one, which the single
    // expected row below confirms.
    auto tracker = std::make_unique<ConvTaskTracking>();
    ASSERT_TRUE(tracker->taskRecordWritten());
    EXPECT_EQ(tracker->startTask(CONV_TASK_ID, 'O', 'W'), 0);
    ASSERT_NE(getTaskTracking(), nullptr);
    EXPECT_TRUE(getTaskTracking()->isTaskActive(CONV_TASK_ID));
    using Row = std::tuple<std::string, int32_t, char>;
    EXPECT_EQ(active(), std::vector<Row>{Row("MIGRAT16", CONV_TASK_ID, 'O')});
    EXPECT_EQ(gv->gvExclusiveTask, 1);

    // The program's end: the task ends, the run logs out, the local file goes.
    ShutdownServices down;
    down.serverConfigured = false;
    convShutDown(1, std::move(tracker), down);
    EXPECT_EQ(getTaskTracking(), nullptr);
    EXPECT_EQ(gv->gvExclusiveTask, 0);
    EXPECT_FALSE(exists("hvtask.dat"));
}

// Leaving the inner scope destroys the tracker without any endTask call, so the destructor alone
// has to clear both the global tracker and the row.
TEST_F(ConvTaskTest, ARunThatEndsWithoutEndingItsTaskLeavesTheTable) {
    {
        ConvTaskTracking tracker;
        ASSERT_TRUE(tracker.taskRecordWritten());
        EXPECT_EQ(active().size(), 1u);
    }
    EXPECT_EQ(getTaskTracking(), nullptr);
    EXPECT_TRUE(active().empty());
}

TEST_F(ConvTaskTest, RefusedBesideAnotherComputersTaskAndNothingStays) {
    {
        // This first tracker creates the task file and frees its record again, so that the foreign
        // row can be written over an existing record.
        ConvTaskTracking first;
        ASSERT_TRUE(first.taskRecordWritten());
        first.endTask(CONV_TASK_ID, 1);
    }
    {
        // Another computer's billing task in the freed record.
        TaskFileObj file(4096);
        file.rec()->initializeRecord();
        file.rec()->setSystemNo(1);
        file.rec()->setActive(true);
        file.rec()->setUserId("FAR");
        file.rec()->setUserName("Far Away");
        file.rec()->setComputerName("\\\\OTHERPC");
        file.rec()->setTaskId(33002);
        file.rec()->setMultSingleExcl('M');
        file.rec()->setReadWrite('W');
        file.rec()->setLoginNum(77);
        file.writeRecord(2);
    }
    // Has to be set before the tracker is constructed, since the constructor itself meets the
    // conflict and shows the list.
    dialogs_.cancelAfter = 0;
    ConvTaskTracking tracker;
    EXPECT_FALSE(tracker.taskRecordWritten());
    EXPECT_EQ(dialogs_.conflictLists, 1) << "the user saw what holds the data";
    EXPECT_NE(tracker.startTask(CONV_TASK_ID, 'O', 'W'), 0);
    EXPECT_EQ(getTaskTracking(), nullptr);
    using Row = std::tuple<std::string, int32_t, char>;
    EXPECT_EQ(active(), std::vector<Row>{Row("FAR", 33002, 'M')}) << "the run's own rows are gone";
    tracker.endTask(CONV_TASK_ID, 1);  // nothing to end
    EXPECT_EQ(active().size(), 1u);
}

// A run that ends in a fatal error (or is killed) leaves its rows behind; the
// next start, as the program makes its tracker without a window, is not kept
// out by them and asks nothing about them.
TEST_F(ConvTaskTest, AfterAFatalErrorTheNextStartIsNotKeptOut) {
    closeDatabase(true, true);  // nothing of the engine may be open across the fork
    const pid_t child = ::fork();
    if (child == 0) {
        initializeDatabase(false);
        // The child leaves through _exit, which runs no destructors, so this tracker never removes
        // its row. That is how the dead row comes about.
        ConvTaskTracking tracker;
        if (!tracker.taskRecordWritten()) ::_exit(90);
        installFatalErrorHandling("Migrata");
        errorHandlerBase(1020, 1, "a file the run needs", false);
        ::_exit(91);  // the handler ends the process itself
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Reopened before the exit status is checked, so a failed assertion below still leaves the
    // parent with an open database for the tear-down.
    initializeDatabase(false);
    // Codes 90 and 91 are the child's own markers; any other normal exit is taken as the error
    // handler's, and death by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 90) << "the first run was refused";
    ASSERT_NE(WEXITSTATUS(status), 91) << "the fatal error did not end the run";
    using Row = std::tuple<std::string, int32_t, char>;
    ASSERT_EQ(active(), std::vector<Row>{Row("MIGRAT16", CONV_TASK_ID, 'O')}) << "the dead run's row";

    auto tracker = std::make_unique<ConvTaskTracking>();
    EXPECT_TRUE(tracker->taskRecordWritten());
    EXPECT_EQ(tracker->startTask(CONV_TASK_ID, 'O', 'W'), 0);
    EXPECT_TRUE(ui_.messages().empty());
    EXPECT_EQ(dialogs_.conflictLists, 0);
    ASSERT_NE(getTaskTracking(), nullptr);
    EXPECT_EQ(active(), std::vector<Row>{Row("MIGRAT16", CONV_TASK_ID, 'O')}) << "only the new run's row";
    EXPECT_TRUE(getTaskTracking()->isTaskActive(CONV_TASK_ID));
}

TEST_F(ConvTaskTest, InstalledSystemsAreThoseTheStatusFindsInTheFolder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<int> present;
    };
    // System 0 is expected in every row, even for the empty folder. The last two rows differ only
    // in the catalogue's second argument: with 1 system 2 is absent, with 0 it is present.
    const std::vector<Case> cases = {
        {"empty folder", {}, {0}},
        {"billing data", {{"w9custom.dat", "HVIV15"}}, {0, 1}},
        {"practice program only", {{ProgramFileTable::fileName(3), exeBytes(16, 1)}}, {0, 2}},
        {"trust's waiting program", {{ProgramFileTable::tempName(43), exeBytes(16, 1)}}, {0, 5}},
        {"an old ledger configuration", {{"glconfig.dta", "x"}}, {0, 4}},
        {"payables data, old program", {{"q9config.dat", "HVIV15"}}, {0, 6}},
        {"a catalogue of no data", {{"wkq3lst.dat", catalogueBytes("HVIV15", 1)}}, {0}},
        {"a catalogue with data", {{"wkq3lst.dat", catalogueBytes("HVIV15", 0)}}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what earlier cases wrote, so each starts from its own files alone. A file name
        // added to the table must be added to this list too; removing a file that is not there
        // does no harm.
        for (const std::string& f :
             {std::string("w9custom.dat"), std::string("wkq3lst.dat"), std::string("glconfig.dta"),
              std::string("q9config.dat"), ProgramFileTable::fileName(3), ProgramFileTable::tempName(43)})
            std::filesystem::remove(native(f));
        for (const auto& [name, bytes] : c.files) write(name, bytes);
        // The status is worked out from the folder first and the installed systems are read after
        // it; both must be repeated for each case, as they are kept globally.
        ASSERT_TRUE(initStats());
        readInstalledSystems();
        // Indexed by system number, 0 to 6; slot 3 is not checked.
        bool systems[7] = {};
        systemsFromInstallation(systems);
        for (int s : {0, 1, 2, 4, 5, 6}) {
            SCOPED_TRACE(s);
            const bool expected = std::find(c.present.begin(), c.present.end(), s) != c.present.end();
            EXPECT_EQ(systemPresent(s), expected);
            EXPECT_EQ(systems[s], expected);
            // System 0 is left out because it counts as present whatever its status word says.
            if (s != 0) {
                EXPECT_EQ(*convStatWord(s) != CONV_STAT_NONE, expected) << "the status agrees";
            }
        }
    }
}

namespace {

// The program's own start and end around a wizard that ends at once, with
// the real settings file and task file: what the data folder holds afterwards.
TEST_F(ConvTaskTest, AnEmptyFolderIsLeftEmptyAndAFolderWithDataKeepsTheStartsFiles) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // there before the start
        bool endedAtStart;  // the wizard ended while starting, after its task began
        // Paths relative to the data folder with forward slashes, folders included, so a file
        // moved aside adds two entries: "HVV15OLD" and "HVV15OLD/hvtask.dat".
        std::set<std::string> left;
    };
    const std::vector<Case> cases = {
        {"empty folder, wizard closed", {}, false, {}},
        {"empty folder, wizard ended at start", {}, true, {}},
        {"already converted data",
         {{"w9custom.dat", "HVIV16"}},
         false,
         {"HVV15OLD", "HVV15OLD/hvtask.dat", "hvcfg.dat", "hvilock.dat", "w9custom.dat"}},
        {"data, wizard ended at start",
         {{"q9config.dat", "HVIV15"}},
         true,
         {"HVV15OLD", "HVV15OLD/hvtask.dat", "hvcfg.dat", "hvilock.dat", "q9config.dat"}},
    };
    const std::string savedId = gv->gvDataDirId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::directory_entry& e : fs::directory_iterator(native(""))) fs::remove_all(e.path());
        // Cleared so that the emptied folder does not inherit the identity the previous case gave
        // it.
        gv->gvDataDirId.clear();
        for (const auto& [name, bytes] : c.files) write(name, bytes);

        // Must be asked before the settings and the tracker are made: by the check further down
        // they have put three files into the folder, and it would no longer count as empty.
        const bool emptyAtStart = dataFolderEmpty();
        EXPECT_EQ(emptyAtStart, c.files.empty());
        {
            HvCfg settings;
            // The global points at a local object, so it is set back to null before the block
            // ends.
            gv->gvCfg = &settings;
            settings.create("hvcfg.dat", false);
            gv->gvCfg = nullptr;
        }
        auto tracker = std::make_unique<ConvTaskTracking>();
        ASSERT_TRUE(tracker->taskRecordWritten());
        ASSERT_EQ(tracker->startTask(CONV_TASK_ID, 'O', 'W'), 0);
        ASSERT_TRUE(exists("hvcfg.dat") && exists("hvtask.dat") && exists("hvilock.dat"));
        if (c.endedAtStart) {
            // As the sheet ends itself: its task ends and the task file goes aside.
            tracker->endTask(CONV_TASK_ID, 1);
            hvRemoveConv("hvtask.dat", 0);
            // From here the pointer is null, so convShutDown also has to work without a tracker in
            // these cases.
            tracker.reset();
        }
        ShutdownServices down;
        down.folderEmptyAtStart = emptyAtStart;
        // With q9config.dat there at the start, folderEmptyAtStart is false and the settings and
        // lock files stay; with no files it is true and nothing may be left.
        convShutDown(c.endedAtStart ? SHEET_ENDED_AT_START : 1, std::move(tracker), down);

        std::set<std::string> left;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(native("")))
            left.insert(fs::relative(e.path(), native("")).generic_string());
        EXPECT_EQ(left, c.left);
        // Ends whatever task or login is still held, so that the next case begins as a fresh
        // process would.
        endConversionTask();
        loginlive::release();
        gv->gvLoginNumber = 0;
    }
    gv->gvDataDirId = savedId;
}

}  // namespace

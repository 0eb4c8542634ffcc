// The local tracker on the shared task file, within one process: log-in,
// tasks replacing and restoring the menu record, counters, reset by another
// program, and the exclusive task's wait at the conflicting-activities list.
#include <gtest/gtest.h>

#include <cstring>

#include "records/ctsession.h"
#include "records/cttrans.h"
#include "runtime/syshelp.h"
#include "task_fixture.h"
#include "tasks/hvtaskfile.h"

using namespace tasktest;

namespace {

const int kOwner = 0;
// Only the address serves as the owner handed to each tracker; the value 0 is not read here.
const void* const owner = &kOwner;

TaskStartRec start(int32_t task, char mode, char rw = 'R') {
    TaskStartRec s;
    s.taskId = task;
    s.multSingExcl = mode;
    s.readWrite = rw;
    return s;
}

class LocalTracker : public TaskFolderTest {
protected:
    // The values are copied out because the TaskFileObj, and with it the record rec() points to,
    // is gone when record() returns.
    struct Seen {
        bool active;
        int32_t login, taskId;
        char mode;
        std::string desc;
    };
    // The record of the file, read afresh.
    Seen record(int32_t n) {
        TaskFileObj file(4096);
        file.readRecord(n);
        const TaskRecObj* r = file.rec();
        return {r->isActive(), r->loginNum(), r->taskId(), r->multSingleExcl(), r->taskDescription()};
    }
    // Counts record 1 as well, since the login count is itself an active record. A single run
    // sitting at its menu therefore gives 2.
    int32_t activeCount() {
        TaskFileObj file(4096);
        int32_t n = 0;
        for (int32_t i = 1; i <= file.recordCount(); ++i) {
            file.readRecord(i);
            n += file.rec()->isActive() ? 1 : 0;
        }
        return n;
    }
    // Another program's row, written as that program would.
    int32_t addOtherRow(int16_t system, int32_t login, const std::string& user, int32_t task, char mode,
                        const std::string& computer = "\\\\OTHERPC") {
        TaskFileLock lock;
        TaskFileObj file(4096);
        const int32_t n = file.getNextAvailable(system);
        TaskRecObj* r = file.rec();
        r->setUserId(user);
        r->setUserName(user + " Name");
        r->setComputerName(computer);
        r->setLoginNum(login);
        r->setTaskId(task);
        r->setMultSingleExcl(mode);
        r->setReadWrite('R');
        file.writeRecord(n);
        return n;
    }
};

}  // namespace

TEST_F(LocalTracker, ConversionTaskTakesTheMenuRecordAndGivesItBack) {
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    EXPECT_EQ(gv->gvLoginNumber, 1);
    ASSERT_EQ(tracker.table()->getElementCount(), 1);
    EXPECT_TRUE(tracker.table()->firstRow(1)->isMenuRow());
    // Record 1 holds the login count, so the run's own row is the second.
    EXPECT_EQ(tracker.table()->firstRow(1)->m_taskFileRecNo, 2);

    const TaskStartRec conv = start(57346, 'O', 'W');
    ASSERT_EQ(tracker.startTask(&conv, false, nullptr, false, nullptr), 0);
    EXPECT_EQ(record(2).taskId, 57346) << "the menu record became the task record";
    EXPECT_EQ(record(2).mode, 'O');
    EXPECT_EQ(record(2).desc, "Migrata");
    // The task took over the menu record instead of adding one, so the count is still the login
    // count plus one row.
    EXPECT_EQ(activeCount(), 2);
    EXPECT_EQ(gv->gvExclusiveTask, 1);
    EXPECT_EQ(gv->gvProtectedExclusive, 0);
    EXPECT_TRUE(taskRunFlags().superExclusive);
    EXPECT_TRUE(tracker.isTaskActive(57346));

    // Nothing else may start beside it.
    const TaskStartRec other = start(12, 'M');
    std::string message;
    EXPECT_EQ(tracker.startTask(&other, true, nullptr, false, &message), 2);
    EXPECT_EQ(message, "This task cannot be started because an exclusive task is active.");

    tracker.endTask(57346, true, 0);
    EXPECT_EQ(record(2).taskId, 0) << "the last task turned back into the menu record";
    EXPECT_EQ(record(2).mode, ' ');
    EXPECT_EQ(record(2).desc, getProgramName() + " System Menu");
    EXPECT_TRUE(record(2).active);
    EXPECT_EQ(gv->gvExclusiveTask, 0);
    EXPECT_FALSE(taskRunFlags().superExclusive);
    EXPECT_EQ(ui_.count(ui::Headless::Event::Message), 0);
}

TEST_F(LocalTracker, CountersDecideWhichEndFreesTheRecord) {
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    const TaskStartRec first = start(100, 'M');
    const TaskStartRec second = start(101, 'M');
    ASSERT_EQ(tracker.startTask(&first, false, nullptr, false, nullptr), 0);
    ASSERT_EQ(tracker.startTask(&second, false, nullptr, false, nullptr), 0);
    EXPECT_EQ(tracker.multiCount(), 2);
    // The first task takes over menu record 2, and the second needs a new record, 3. Ending 100
    // while 101 runs frees record 2, so in the end record 3 becomes the menu record: a run's menu
    // row can move.
    EXPECT_EQ(record(2).taskId, 100);
    EXPECT_EQ(record(3).taskId, 101);

    // An exclusive task is refused without asking the table.
    const TaskStartRec excl = start(102, 'E');
    std::string message;
    EXPECT_EQ(tracker.startTask(&excl, true, nullptr, false, &message), 3);
    EXPECT_EQ(message, "This task cannot be started while other tasks are active.");

    tracker.endTask(100, true, 0);
    EXPECT_FALSE(record(2).active) << "not the last task: freed";
    tracker.endTask(101, true, 0);
    EXPECT_TRUE(record(3).active) << "the last task: the menu record";
    EXPECT_EQ(record(3).taskId, 0);
    EXPECT_EQ(tracker.multiCount(), 0);
    EXPECT_EQ(activeCount(), 2);

    // Likewise two single tasks: the second to end is the last.
    for (const int32_t id : {104, 105}) {
        // The first of these takes over the menu record and the second adds one, so the count of 3
        // is the login count and one record for each task.
        const TaskStartRec single = start(id, 'S');
        ASSERT_EQ(tracker.startTask(&single, false, nullptr, false, nullptr), 0) << id;
    }
    EXPECT_EQ(activeCount(), 3);
    tracker.endTask(104, true, 0);
    EXPECT_EQ(activeCount(), 2) << "not the last task: freed";
    tracker.endTask(105, true, 0);
    EXPECT_EQ(activeCount(), 2) << "the last task: the menu record";

    // A second lock-out while one is held.
    const TaskStartRec lock = start(103, 'L');
    ASSERT_EQ(tracker.startTask(&lock, true, nullptr, false, nullptr), 0);
    // The same run is refused with 2: its own lock-out also counts against it.
    EXPECT_EQ(tracker.startTask(&lock, true, nullptr, false, &message), 2);
    EXPECT_EQ(message, "This task cannot be started while a lock out task is active.");

    // Ending a task the run does not have counts as a reset and leaves the lock free.
    tracker.endTask(999, true, 0);
    EXPECT_TRUE(tracker.improperReset());
    EXPECT_EQ(GlobalLockFile::nestCount(), 0);
}

TEST_F(LocalTracker, FastTaskSetsTheFlagAndLaterRowsCarryIt) {
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    const TaskStartRec fastTask = start(200, 'F');
    // Mode 'F' leaves the file with just the login count and the menu record, and raises the
    // tracker's flag. The next recorded task then writes that flag into record 2.
    ASSERT_EQ(tracker.startTask(&fastTask, false, nullptr, false, nullptr), 0);
    EXPECT_TRUE(tracker.fastMode());
    EXPECT_EQ(activeCount(), 2) << "no row recorded for 'F'";
    const TaskStartRec task = start(201, 'M', 'W');
    ASSERT_EQ(tracker.startTask(&task, false, nullptr, false, nullptr), 0);
    TaskFileObj file(4096);
    file.readRecord(2);
    EXPECT_TRUE(file.rec()->fastMode());
}

TEST_F(LocalTracker, ResetByAnotherProgramEndsTheRun) {
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    const TaskStartRec task = start(100, 'M');
    ASSERT_EQ(tracker.startTask(&task, false, nullptr, false, nullptr), 0);
    {
        // Clearing the run's row straight in the file bypasses the tracker, which is not told and
        // discovers the loss at its next start.
        TaskFileObj file(4096);
        file.resetRecord(2);
    }
    EXPECT_EQ(tracker.startTask(&task, false, nullptr, false, nullptr), 1);
    const std::string log = testsupport::readNative(native("reset.log"));
    // rfind with position 0 can match only at the start, so this demands that the log begin with
    // that text.
    EXPECT_EQ(log.rfind("**System: " + programIdToCode(20), 0), 0u) << log;
    EXPECT_NE(log.find("  User \"ANNA\"  "), std::string::npos) << log;
    EXPECT_NE(log.find("  was reset while in \r\n"), std::string::npos) << log;
    EXPECT_EQ(ui_.count(ui::Headless::Event::Message), 1);
    EXPECT_EQ(ui_.messages().back().text,
              "System activity information has been reset.  You will have to exit the program.");
    EXPECT_EQ(dialogs_.closeRequests, 1);

    EXPECT_EQ(tracker.startTask(&task, false, nullptr, false, nullptr), 1);
    EXPECT_EQ(ui_.count(ui::Headless::Event::Message), 1) << "shown once";
    EXPECT_EQ(testsupport::readNative(native("reset.log")), log) << "logged once";
    EXPECT_TRUE(taskRunFlags().resetByOthers);
}

TEST_F(LocalTracker, OtherTaskActiveLooksPastTheRunsOwnTask) {
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    const TaskStartRec conv = start(57346, 'O', 'W');
    ASSERT_EQ(tracker.startTask(&conv, false, nullptr, false, nullptr), 0);
    std::string who;
    // The arguments name the run's own program and task, which is passed over; with no other
    // user's row in the file the answer is false.
    EXPECT_FALSE(tracker.isOtherTaskActive(20, 57346, &who));
    addOtherRow(1, 9, "BOB", 0, ' ');
    EXPECT_TRUE(tracker.isOtherTaskActive(20, 57346, &who)) << "a menu record counts";
    EXPECT_EQ(who, "BOB Name");
    // With no place for a name, a menu record alone is not enough: the same file that gave true
    // above gives false.
    EXPECT_FALSE(tracker.isOtherTaskActive(20, 57346, nullptr));
}

namespace {
// The conflicting-activities list with the other user leaving at its first refresh.
class LeavingDialogs : public HeadlessTaskDialogs {
public:
    explicit LeavingDialogs(int32_t record) : record_(record) {}
    // Notes the mode of the waiting task and of the run's record 2 first, then clears the other
    // user's record, and only then lets the base class carry on, so that the conflict is gone by
    // the time the list is worked through.
    int conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t programId, int mode,
                     const void* owner) override {
        listedMode = row.m_multSingExcl;
        {
            TaskFileObj file(4096);
            file.readRecord(2);
            lockRowMode = file.rec()->multSingleExcl();
        }
        {
            TaskFileObj file(4096);
            file.resetRecord(record_);
        }
        return HeadlessTaskDialogs::conflictList(tracker, row, programId, mode, owner);
    }
    // 0 is none of the mode letters, so the checks on these two fail if the list was never shown.
    char listedMode = 0;
    char lockRowMode = 0;

private:
    int32_t record_;
};
}  // namespace

TEST_F(LocalTracker, ExclusiveTaskWaitsAtTheConflictListBehindALockOut) {
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    const int32_t bob = addOtherRow(1, 9, "BOB", 300, 'M');

    // Given up: the lock-out row goes again and the task stays refused.
    dialogs_.cancelAfter = 0;
    const TaskStartRec conv = start(57346, 'O', 'W');
    EXPECT_EQ(tracker.startTask(&conv, false, nullptr, false, nullptr), 4);
    EXPECT_EQ(dialogs_.conflictLists, 1);
    // A lock-out left behind would go on blocking other users although nothing waits any more.
    EXPECT_EQ(record(2).mode, ' ') << "the lock-out row was removed";
    EXPECT_FALSE(tracker.lockoutActive());
    EXPECT_EQ(ui_.count(ui::Headless::Event::Message), 0) << "the retry after Cancel is quiet";

    // The other user leaves while the list shows: granted.
    LeavingDialogs leaving(bob);
    setTaskDialogs(&leaving);
    EXPECT_EQ(tracker.startTask(&conv, false, nullptr, false, nullptr), 0);
    // The two modes differ: the list is given the exclusive task being waited for, 'O', while the
    // file holds 'L', which keeps other users from starting conflicting tasks in the meantime.
    EXPECT_EQ(leaving.listedMode, 'O');
    EXPECT_EQ(leaving.lockRowMode, 'L') << "the run held a lock-out row while it waited";
    EXPECT_TRUE(tracker.exclusiveActive());
    EXPECT_FALSE(tracker.lockoutActive());
    EXPECT_EQ(activeCount(), 2) << "login count and the conversion";
    EXPECT_TRUE(tracker.isTaskActive(57346));
}

TEST_F(LocalTracker, LoginWithoutUserBecomesTheComputer) {
    gv->gvUserId.clear();
    gv->gvUserName.clear();
    // The constructor logs in, so the user must be emptied before it runs.
    TaskTracking tracker(20, owner);
    ASSERT_TRUE(tracker.taskRecordWritten());
    EXPECT_EQ(gv->gvUserId, "COMPUTER");
    // Thirty characters and a closing zero fill the 31 bytes the record has for the user name.
    EXPECT_EQ(gv->gvUserName, hvGetComputerName().substr(0, 30));
    EXPECT_EQ(tracker.table()->firstRow(1)->m_userId, "COMPUTER");
}

TEST_F(LocalTracker, DuplicateUserCancelFailsTheLoginNoGoesOn) {
    addOtherRow(20, 7, "ANNA", 0, ' ');
    {
        // The answer is queued first because the duplicate question comes up inside the
        // constructor. Cancel leaves the run without a record; the scope then ends it before the
        // second attempt, in which No lets the duplicate in.
        ui_.scriptAnswer(ui::IDCANCEL);
        TaskTracking tracker(20, owner);
        EXPECT_FALSE(tracker.taskRecordWritten());
        ASSERT_EQ(ui_.messages().size(), 1u);
        EXPECT_EQ(ui_.messages()[0].caption, "Logon");
        EXPECT_EQ(ui_.messages()[0].helpId, 1303);
    }
    ui_.scriptAnswer(ui::IDNO);
    TaskTracking tracker(20, owner);
    EXPECT_TRUE(tracker.taskRecordWritten());
    // Neither Cancel nor No opens the list of active users.
    EXPECT_EQ(dialogs_.activeUserLists, 0);
}

TEST_F(LocalTracker, DestructionResetsTheLogin) {
    {
        TaskTracking tracker(20, owner);
        ASSERT_TRUE(tracker.taskRecordWritten());
        const TaskStartRec task = start(100, 'M');
        ASSERT_EQ(tracker.startTask(&task, false, nullptr, false, nullptr), 0);
        EXPECT_EQ(loginlive::heldLogin(), 1);
    }
    // The task is never ended, so the destructor has to free its record and give up the held login
    // by itself. A row left behind would be a dead run for later log-ins to clear.
    EXPECT_EQ(activeCount(), 1) << "only the login count";
    EXPECT_EQ(loginlive::heldLogin(), 0);
}

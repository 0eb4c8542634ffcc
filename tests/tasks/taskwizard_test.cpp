// The wizard's log-in and its conversion task, with the local task file and
// with the server service's table.
#include <gtest/gtest.h>

#include "task_fixture.h"
#include "tasks/reaper.h"

using namespace tasktest;

namespace {

// Only the address is used, as a non-null owner window for the wizard; a null pointer selects the
// behaviour without a window.
const int kSheet = 0;

class WizardTask : public TaskFolderTest {
protected:
    // Ends a conversion that a failed assertion may have left open, while the fixture's folder and
    // the service hook are still in place. The hook is global and would otherwise carry over into
    // the next test.
    void TearDown() override {
        endConversionTask();
        setServerServiceConnected(nullptr);
        TaskFolderTest::TearDown();
    }
    // Counts the active records of the task file on disk, numbered from 1. The login count takes
    // up a record of its own, so a file with nobody logged in still gives 1, and a file never
    // written gives 0.
    int32_t activeCount() {
        TaskFileObj file(4096);
        int32_t n = 0;
        for (int32_t i = 1; i <= file.recordCount(); ++i) {
            file.readRecord(i);
            n += file.rec()->isActive() ? 1 : 0;
        }
        return n;
    }
};

// The server service's table, kept by a table of our own behind the channel.
class TableChannel : public TaskCommandChannel {
public:
    // Carries each command out on a real in-memory table and always answers with kind expected, so
    // a refusal reaches the client as the table's own code and text.
    TaskReply send(const TaskCommand& c) override {
        ops.push_back(c.op);
        TaskReply reply;
        reply.kind = TaskReply::expected;
        // The command is const, while the table's login and delete calls write into the row they
        // are given, so they work on this copy and send it back.
        TaskTableElement row = c.row;
        switch (c.op) {
            case TaskOp::addNewUser:
                // The service side hands out the login number. The fixed 31 lets a test recognise
                // it in gvLoginNumber and in the table.
                row.m_userNum = 31;
                reply.code = table.addNewUser(&row, c.flag1, &reply.text);
                reply.row = row;
                break;
            case TaskOp::addTableRec:
                reply.code = table.addTableRec(c.row, c.flag1, &reply.text);
                break;
            case TaskOp::delTableRec:
                reply.code = table.delTableRec(&row, c.flag1, c.flag2, &reply.flag);
                reply.row = row;
                break;
            case TaskOp::getFilteredTaskTable:
                // The raw pointer returned by the table is owned by the caller and goes straight
                // into the reply.
                reply.table.reset(
                    table.getFilteredTaskTable(c.systemNo, c.flag1, c.flag2, c.flag3, c.row, nullptr));
                break;
            case TaskOp::resetUser:
                reply.row = table.resetUser(c.row, c.flag1, c.flag2);
                break;
            default:
                break;
        }
        return reply;
    }
    // Public so that a test can put rows in beforehand and look at what remains.
    TaskTrackingServer table;
    std::vector<TaskOp> ops;
};

}  // namespace

TEST_F(WizardTask, LocalTaskFileWithoutAServerService) {
    ASSERT_TRUE(beginConversionTask(&kSheet, nullptr));
    TaskTrackingClient* tracker = getTaskTracking();
    ASSERT_NE(tracker, nullptr);
    // The cast tells the two trackers apart: TaskTracking is the one that works on the local file,
    // and it is derived from the client used with the service.
    EXPECT_NE(dynamic_cast<TaskTracking*>(tracker), nullptr);
    EXPECT_TRUE(tracker->isTaskActive(57346));
    EXPECT_EQ(gv->gvExclusiveTask, 1);
    endConversionTask();
    EXPECT_EQ(getTaskTracking(), nullptr);
    EXPECT_EQ(gv->gvExclusiveTask, 0);
    EXPECT_EQ(activeCount(), 1) << "only the login count";
}

TEST_F(WizardTask, RefusedWhenTheUserGivesUpWaiting) {
    {
        // Another machine's user at work in billing.
        TaskFileLock lock;
        TaskFileObj file(4096);
        std::string message;
        gv->gvUserId = "BOB";
        ASSERT_EQ(file.addToFile(1, false, &message), 0);
        file.rec()->setComputerName("\\\\FARAWAY");
        file.writeRecord(0);
        // Lets go of the live login taken for BOB, so that this process no longer holds it. BOB's
        // record stays in the file under the other computer's name.
        loginlive::release();
        gv->gvUserId = "ANNA";
    }
    // The user gives up at the first conflict list, which is why exactly one is counted below.
    dialogs_.cancelAfter = 0;
    EXPECT_FALSE(beginConversionTask(&kSheet, nullptr));
    EXPECT_EQ(getTaskTracking(), nullptr);
    EXPECT_EQ(dialogs_.conflictLists, 1);
    EXPECT_EQ(activeCount(), 2)
        << "the login count and the other user; this run's login went with its tracker";
}

TEST_F(WizardTask, ServerServiceTableWhenTheMonitorIsConnected) {
    setServerServiceConnected([] { return true; });
    TableChannel channel;
    ASSERT_TRUE(beginConversionTask(&kSheet, &channel));
    TaskTrackingClient* tracker = getTaskTracking();
    // A null cast means the plain client is in use, the one that talks through the channel.
    EXPECT_EQ(dynamic_cast<TaskTracking*>(tracker), nullptr);
    EXPECT_EQ(gv->gvLoginNumber, 31);
    EXPECT_NE(channel.table.getElement(31, 57346, 'O'), nullptr);
    EXPECT_EQ(activeCount(), 0) << "the task file is not touched";
    // Must come before the channel goes out of scope, since the departing tracker still sends its
    // reset through it.
    endConversionTask();
    EXPECT_EQ(channel.table.getElement(31, 57346, 0), nullptr);
    EXPECT_EQ(channel.table.getElementCount(), 0) << "the login reset when the tracker went";
}

TEST_F(WizardTask, InterruptedConversionInTheServerTableIsOfferedForReset) {
    setServerServiceConnected([] { return true; });
    for (int answer : {ui::IDCANCEL, ui::IDOK}) {
        SCOPED_TRACE(answer);
        TableChannel channel;
        // A conversion row of login 7 that no running wizard owns, as an interrupted run would
        // leave it in the service's table.
        channel.table.copyElement(taskRow(20, 7, "CONV", 57346, 'O', 'W', "Migrata"));
        ui_.clear();
        ui_.scriptAnswer(answer);
        // Cancel refuses the start and leaves login 7 in the table; OK resets that login and the
        // conversion begins.
        EXPECT_EQ(beginConversionTask(&kSheet, &channel), answer == ui::IDOK);
        ASSERT_EQ(ui_.messages().size(), 1u);
        EXPECT_EQ(
            ui_.messages()[0].text.rfind("The conversion program was interrupted before completion.", 0), 0u);
        EXPECT_EQ(ui_.messages()[0].helpId, 1903);
        EXPECT_EQ(channel.table.isLoginInTable(7), answer == ui::IDCANCEL);
        // Needed in each pass, because the channel the tracker uses ends with the loop body.
        endConversionTask();
    }
    const std::string log = testsupport::readNative(native("reset.log"));
    EXPECT_NE(log.find("  Reset User \"CONV\" in " + programIdToCode(20) + ".\r\n"), std::string::npos)
        << log;
    // The first line end is also the end of the text, so the log holds a single line: the Cancel
    // pass wrote nothing.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line, for the reset that was made";
}

// A wizard without an owner window: a conversion this computer's task file
// still lists but whose process is gone is cleared before the conflict check;
// any row that still refuses the log-in is said in a box.
TEST_F(WizardTask, WithoutAWindowADeadConversionIsClearedAndARefusalIsSaid) {
    struct Case {
        const char* what;
        std::string computer;  // of the conversion's row; empty: this computer
        bool alive;            // its login still held
        bool begins;
    } cases[] = {
        {"killed conversion of this computer", "", false, true},
        {"conversion still running here", "", true, false},
        {"another computer's conversion", "\\\\FARAWAY", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files outlive a pass, so they are removed to keep one case's rows and log lines out
        // of the next.
        std::remove(native("hvtask.dat").c_str());
        std::remove(native("reset.log").c_str());
        ui_.clear();
        {
            // The conversion's login and its 'O' task, as a run leaves them.
            TaskFileLock lock;
            TaskFileObj file(4096);
            std::string message;
            gv->gvUserId = "CONV";
            gv->gvUserName = "Conv Run";
            ASSERT_EQ(file.addToFile(20, false, &message), 0);
            TaskRecObj* rec = file.rec();
            // Turns the plain login record into the row of a running conversion: super-exclusive,
            // writing, task 57346.
            rec->setMultSingleExcl('O');
            rec->setReadWrite('W');
            rec->setTaskId(57346);
            if (!c.computer.empty()) rec->setComputerName(c.computer);
            file.writeRecord(0);
            const int32_t login = rec->loginNum();
            // Drops the live hold that the login took, which makes the conversion look dead. The
            // second case takes it again for the same login number, and that alone separates it
            // from the first.
            loginlive::release();
            if (c.alive) {
                ASSERT_TRUE(loginlive::hold(login));
            }
            // Switches to the identity of the new run, with no login number yet, so that it does
            // not pass for the owner of the row just written.
            gv->gvUserId = "MIGRAT16";
            gv->gvUserName = "Migrata";
            gv->gvLoginNumber = 0;
        }
        // Only the dead conversion of this computer is cleared. For the far computer's row the
        // start is refused although no login is held here, since that says nothing about a process
        // elsewhere.
        EXPECT_EQ(beginConversionTask(nullptr, nullptr), c.begins);
        EXPECT_EQ(dialogs_.conflictLists, 0) << "nothing waits without a window";
        // The log file exists only once a reset was made, so a missing file is read as an empty
        // log.
        const std::string resetLog = testsupport::existsNative(native("reset.log"))
                                         ? testsupport::readNative(native("reset.log"))
                                         : "";
        if (c.begins) {
            EXPECT_TRUE(ui_.messages().empty());
            EXPECT_NE(resetLog.find("  Reset User \"CONV\" in " + programIdToCode(20) + ".\r\n"),
                      std::string::npos)
                << resetLog;
            ASSERT_NE(getTaskTracking(), nullptr);
            EXPECT_TRUE(getTaskTracking()->isTaskActive(57346));
        } else {
            ASSERT_EQ(ui_.messages().size(), 1u) << "the refusal is said";
            // The text opens with the name of the user whose row refuses the start, not with that
            // of the new run.
            EXPECT_EQ(ui_.messages()[0].text.rfind("Conv Run", 0), 0u) << ui_.messages()[0].text;
            EXPECT_EQ(ui_.messages()[0].icon, ui::IconStop);
            EXPECT_EQ(resetLog, "");
            EXPECT_EQ(getTaskTracking(), nullptr);
        }
        endConversionTask();
        // Lets go of the login held for the running case, so that the next pass starts with none.
        loginlive::release();
    }
}

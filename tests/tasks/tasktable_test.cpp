// The in-memory task table: chains per login, visiting order, the table
// operations and the archive form.
#include <gtest/gtest.h>

#include "runtime/archive.h"
#include "runtime/memfile.h"
#include "task_fixture.h"
#include "tasks/hvtaskserver.h"

using namespace tasktest;

namespace {

// Collects login and task number of each row in visiting order. getNextRec starts at the first row
// when given null and returns null after the last.
std::vector<std::pair<int32_t, int32_t>> visit(const TaskTrackingServer& table) {
    std::vector<std::pair<int32_t, int32_t>> order;
    for (const TaskTableElement* r = table.getNextRec(nullptr); r; r = table.getNextRec(r))
        order.emplace_back(r->m_userNum, r->m_taskId);
    return order;
}

// Logs a user in through addNewUser, which leaves a menu row with task 0. The ASSERT ends only
// this helper and not the calling test, so a failed login is reported but the test goes on.
void addMenu(TaskTrackingServer& table, int16_t system, int32_t login, const std::string& user) {
    std::string message;
    TaskTableElement row = taskRow(system, login, user, 0, ' ', ' ');
    ASSERT_EQ(table.addNewUser(&row, false, &message), 0) << message;
}

class TaskTable : public TaskFolderTest {};

}  // namespace

// Both the lock row and the super-exclusive row refuse the new task with code 4, so only the
// message tells which of them was met first. That makes the chain order visible to users, and a
// change to it changes what they read.
TEST_F(TaskTable, VisitingOrderDecidesWhichRefusalWins) {
    // Logins 16 and 17 share a bucket, the newest first; login 1 comes before both.
    for (bool seventeenLast : {true, false}) {
        SCOPED_TRACE(seventeenLast);
        TaskTrackingServer table;
        table.copyElement(taskRow(1, 1, "CARL", 0, ' ', ' '));
        const TaskTableElement lockRow = taskRow(1, 16, "DORA", 0, 'L');
        const TaskTableElement superRow = taskRow(20, 17, "EMIL", 57346, 'O');
        if (seventeenLast) {
            table.copyElement(lockRow);
            table.copyElement(superRow);
        } else {
            table.copyElement(superRow);
            table.copyElement(lockRow);
        }
        const auto order = visit(table);
        // Stops here on a wrong count, because order[0] and order[1] are read next.
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[0].first, 1);
        EXPECT_EQ(order[1].first, seventeenLast ? 17 : 16);

        std::string message;
        // With login 17 added last the walk is 1, 17, 16 and the super-exclusive text wins; with
        // 16 added last it is 1, 16, 17 and DORA's lock is named. Login 1's own menu row does not
        // refuse.
        const int rc = table.addTableRec(taskRow(1, 1, "CARL", 10, 'M'), false, &message);
        EXPECT_EQ(rc, 4);
        EXPECT_EQ(message, seventeenLast ? "No other tasks can start while a super-exclusive task is active."
                                         : "DORA Name has locked the system.  Please exit the program.");
    }
}

// Follows one login from its menu row to two tasks and back. The login keeps a row in the table
// throughout, a task row while it has one and a menu row otherwise, with the exchange connector as
// the exception.
TEST_F(TaskTable, MenuRowsComeAndGoWithTasks) {
    TaskTrackingServer table;
    addMenu(table, 1, 5, "ANNA");
    ASSERT_EQ(table.getElementCount(), 1);
    // A task number of 0 and a mode letter of 0 match any row of the login, so this returns the
    // head of its chain.
    EXPECT_TRUE(table.getElement(5, 0, 0)->isMenuRow());

    std::string message;
    ASSERT_EQ(table.addTableRec(taskRow(1, 5, "ANNA", 57346, 'M'), false, &message), 0);
    ASSERT_EQ(table.getElementCount(), 1) << "the task replaced the menu row";
    EXPECT_EQ(table.getElement(5, 57346, 0)->m_taskId, 57346);

    TaskTableElement other = taskRow(1, 5, "ANNA", 77, 'S');
    EXPECT_EQ(table.addTableRec(other, false, &message), 0);
    EXPECT_EQ(table.getElement(5, 0, 0)->m_taskId, 77) << "the newest row is first";
    EXPECT_EQ(table.getElement(5, 57346, 0)->m_taskId, 57346);
    // A letter other than 0 must match too: task 57346 was added as 'M', so asking for 'S' finds
    // nothing.
    EXPECT_EQ(table.getElement(5, 57346, 'S'), nullptr);

    // Deleting the last task puts the menu row back.
    bool last = true;
    // The mode letter is left 0 because the delete finds the row by login and task and fills the
    // letters in.
    TaskTableElement del = taskRow(1, 5, "ANNA", 77, 0);
    EXPECT_EQ(table.delTableRec(&del, false, false, &last), 0);
    // Task 57346 is still there, so 77 was not the login's last task. The flag starts as true to
    // prove that the call writes it.
    EXPECT_FALSE(last);
    del = taskRow(1, 5, "ANNA", 57346, 0);
    EXPECT_EQ(table.delTableRec(&del, false, false, &last), 0);
    EXPECT_TRUE(last);
    EXPECT_EQ(del.m_multSingExcl, 'M') << "the found row's letters come back";
    ASSERT_EQ(table.getElementCount(), 1);
    EXPECT_EQ(table.getElement(5, 0, 0)->m_taskDesc, programIdToName(1) + " System Menu");
    // Only the menu row is left, so task 57346 is not found. The same request answers 1 or -1
    // depending on the first flag alone.
    EXPECT_EQ(table.delTableRec(&del, false, false, &last), 1) << "no such row";
    EXPECT_EQ(table.delTableRec(&del, true, false, &last), -1) << "no such row, no menu";

    // The exchange connector's login leaves no menu row behind.
    TaskTrackingServer exchange;
    exchange.copyElement(taskRow(1, 9, "{exchng}", 12, 'M'));
    TaskTableElement gone = taskRow(1, 9, "{exchng}", 12, 0);
    EXPECT_EQ(exchange.delTableRec(&gone, false, false, &last), 0);
    EXPECT_EQ(exchange.getElementCount(), 0);

    // Merging into a menu row that has a next row is refused.
    TaskTrackingServer odd;
    odd.copyElement(taskRow(1, 3, "BOB", 4, 'M'));
    // Added last, the menu row heads the chain and has task 4 as its next row, which is the state
    // the merge refuses.
    odd.copyElement(taskRow(1, 3, "BOB", 0, ' ', ' '));
    auto* row = new TaskTableElement(taskRow(1, 3, "BOB", 8, 'M'));
    EXPECT_FALSE(odd.addElement(row, true));
    // addElement did not take the row over when it returned false, so the caller still has to
    // delete it.
    delete row;
}

TEST_F(TaskTable, DryRunDeleteFillsLettersAndChangesNothing) {
    TaskTrackingServer table;
    TaskTableElement task = taskRow(2, 4, "ANNA", 300, 'E', 'W');
    task.m_interSystem[1] = 'S';
    table.copyElement(task);
    // The question carries login and task but zero letters, so the 'E', 'W' and 'S' checked below
    // can only have come from the stored row.
    TaskTableElement ask = taskRow(2, 4, "ANNA", 300, 0, 0);
    ask.m_serverConn = 99;
    bool last = false;
    // The second flag makes this a dry run: the result and the last flag are those of a real
    // delete, but the row stays in the table.
    EXPECT_EQ(table.delTableRec(&ask, false, true, &last), 0);
    EXPECT_TRUE(last);
    EXPECT_EQ(ask.m_multSingExcl, 'E');
    EXPECT_EQ(ask.m_readWrite, 'W');
    EXPECT_EQ(ask.m_interSystem[1], 'S');
    ASSERT_EQ(table.getElementCount(), 1);
    // The connection number 99 was set on the asking row only, so even a dry run writes that one
    // value into the stored row.
    EXPECT_EQ(table.getElement(4, 300, 'E')->m_serverConn, 99);
}

TEST_F(TaskTable, ClearAndResetUserPickTheRepresentativeRow) {
    struct Case {
        std::string modes;  // oldest first
        char representative;
    };
    // The representative does not depend on position alone: "SEM" yields the 'E' in the middle,
    // neither the oldest nor the newest row, while "SM" and "OM" yield their oldest, ahead of the
    // 'M'.
    for (const Case& c : {Case{"SEM", 'E'}, Case{"SM", 'S'}, Case{"OM", 'O'}}) {
        SCOPED_TRACE(c.modes);
        TaskTrackingServer table;
        int task = 1;
        for (char m : c.modes) table.copyElement(taskRow(1, 6, "ANNA", task++, m));
        // With true the call only picks the representative and keeps the rows; the same call with
        // false below removes the login's whole chain.
        const TaskTableElement rep = table.clearUser(table.firstRow(6), true);
        EXPECT_EQ(rep.m_multSingExcl, c.representative);
        EXPECT_EQ(table.getElementCount(), int(c.modes.size())) << "kept";
        table.clearUser(table.firstRow(6), false);
        EXPECT_EQ(table.getElementCount(), 0);
    }

    TaskTrackingServer table;
    table.copyElement(taskRow(20, 8, "ANNA", 57346, 'O', 'W'));
    const TaskTableElement who = taskRow(20, 8, "ANNA", 0, ' ');
    // Task 0 in the returned row says that nothing was reset. The last flag decides whether a
    // login with an exclusive task may be removed, as the second call shows.
    EXPECT_EQ(table.resetUser(who, false, false).m_taskId, 0) << "an exclusive login is left alone";
    EXPECT_EQ(table.getElementCount(), 1);
    EXPECT_EQ(table.resetUser(who, false, true).m_taskId, 57346);
    EXPECT_EQ(table.getElementCount(), 0);
}

TEST_F(TaskTable, LoginChecksDuplicatesLockoutsAndTheComputerUser) {
    TaskTrackingServer table;
    addMenu(table, 1, 1, "ANNA");
    std::string message;
    // The lower-case "anna" still counts as a duplicate of "ANNA", so user ids are compared
    // without regard to case. The flag in the second attempt lets the duplicate in.
    TaskTableElement dup = taskRow(1, 2, "anna", 0, ' ');
    EXPECT_EQ(table.addNewUser(&dup, false, &message), 2);
    EXPECT_EQ(message, "Duplicate users not allowed.  Access Denied.");
    EXPECT_EQ(table.addNewUser(&dup, true, &message), 0);
    TaskTableElement other = taskRow(2, 3, "ANNA", 0, ' ');
    EXPECT_EQ(table.addNewUser(&other, false, &message), 0) << "another program";

    EXPECT_EQ(table.addTableRec(taskRow(1, 1, "ANNA", 9, 'L'), false, &message), 0);
    TaskTableElement late = taskRow(4, 4, "BOB", 0, ' ');
    // A lock held in program 1 also stops a login to program 4, and the message names the user who
    // holds it.
    EXPECT_EQ(table.addNewUser(&late, false, &message), 4);
    EXPECT_EQ(message, "ANNA Name has locked the system.  Access Denied.");

    TaskTrackingServer super;
    super.copyElement(taskRow(20, 7, "EMIL", 57346, 'O', 'W', "Migrata"));
    // An 'O' row refuses with code 1 and puts its own task description, here "Migrata", at the end
    // of the message.
    EXPECT_EQ(super.addNewUser(&late, false, &message), 1);
    EXPECT_EQ(message, "EMIL Name, a " + programIdToShortName(20) + " user, is currently using\nMigrata.");

    // The computer user's first row takes the real identity; older rows keep theirs.
    TaskTrackingServer comp;
    comp.copyElement(taskRow(1, 5, "COMPUTER", 3, 'M'));
    comp.copyElement(taskRow(1, 5, "COMPUTER", 4, 'M'));
    TaskTableElement real = taskRow(1, 5, "ZOE", 0, ' ');
    real.m_computerName = "\\\\DESK";
    EXPECT_EQ(comp.updNewUser(&real, false, &message), 0);
    // Task 4 was added last and so is the first row of login 5; task 3 is the older one that keeps
    // the old name.
    EXPECT_EQ(comp.getElement(5, 4, 0)->m_userId, "ZOE");
    EXPECT_EQ(comp.getElement(5, 4, 0)->m_computerName, "\\\\DESK");
    EXPECT_EQ(comp.getElement(5, 3, 0)->m_userId, "COMPUTER");
}

TEST_F(TaskTable, FastAndCheckOnlyRowsAreCheckedButNotRecorded) {
    TaskTrackingServer table;
    addMenu(table, 1, 1, "ANNA");
    std::string message;
    // Code 0 says that the task may run. No row is written for mode 'F', nor for a check-only row
    // of any other mode, so the menu row is still alone afterwards.
    EXPECT_EQ(table.addTableRec(taskRow(1, 1, "ANNA", 5, 'F'), false, &message), 0);
    TaskTableElement probe = taskRow(1, 1, "ANNA", 6, 'M');
    probe.m_checkOnly = true;
    EXPECT_EQ(table.addTableRec(probe, false, &message), 0);
    EXPECT_EQ(table.getElementCount(), 1);
    EXPECT_TRUE(table.firstRow(1)->isMenuRow());
    EXPECT_EQ(table.addTableRec(taskRow(1, 2, "BOB", 6, 'M'), false, &message), 1)
        << "login not in the table";
    // The flag skips the demand that the login be known, which refused the same row with code 1
    // just before.
    EXPECT_EQ(table.addTableRec(taskRow(1, 2, "BOB", 6, 'M'), true, &message), 0) << "forced";
}

TEST_F(TaskTable, ArchiveRoundTripReversesEachChain) {
    TaskTrackingServer table;
    for (int32_t login : {3, 40}) {
        table.copyElement(taskRow(1, login, "U" + std::to_string(login), 1, 'M'));
        table.copyElement(taskRow(1, login, "U" + std::to_string(login), 2, 'S'));
    }
    table.m_errMsg = "last";
    table.m_errKind = 5;
    HvMemFile file;
    {
        HvArchive ar(file, HvArchive::store);
        ar.writeObject(&table);
    }
    file.SeekToBegin();
    HvArchive ar(file, HvArchive::load);
    std::unique_ptr<TaskTrackingServer> back(ar.readObjectAs<TaskTrackingServer>());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_errMsg, "last");
    EXPECT_EQ(back->m_errKind, 5);
    // The newest task comes first in the original. After loading, each login's tasks come out
    // oldest first, while login 3 still precedes login 40, so code must not rely on the order
    // within a chain surviving a transfer.
    EXPECT_EQ(visit(table), (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {3, 1}, {40, 2}, {40, 1}}));
    EXPECT_EQ(visit(*back), (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {3, 2}, {40, 1}, {40, 2}}));
}

TEST_F(TaskTable, FilteredTableCopiesMatchingRows) {
    TaskTrackingServer table;
    table.copyElement(taskRow(1, 1, "ANNA", 10, 'M'));
    table.copyElement(taskRow(2, 2, "BOB", 11, 'M'));
    table.copyElement(taskRow(2, 2, "BOB", 12, 'S'));
    // Non-null on purpose: the local table has no reaper to hand out and must set the pointer to
    // null itself.
    ReaperTable* reaper = reinterpret_cast<ReaperTable*>(&table);
    std::unique_ptr<TaskTrackingServer> all(
        table.getFilteredTaskTable(0, false, false, false, TaskTableElement(), &reaper));
    EXPECT_EQ(reaper, nullptr);
    EXPECT_EQ(all->getElementCount(), 3);
    // The last flag limits the copy to the login of the given row, here login 2 with tasks 11 and
    // 12. The result is a separate table that the caller owns.
    std::unique_ptr<TaskTrackingServer> own(
        table.getFilteredTaskTable(0, false, false, true, taskRow(2, 2, "", 0, ' '), nullptr));
    EXPECT_EQ(own->getElementCount(), 2);
    EXPECT_TRUE(own->isUserTaskActive(2, 12));
    EXPECT_FALSE(own->isUserTaskActive(1, 10));
    // Login 2 has two task rows but counts once: logins are counted, not rows.
    EXPECT_EQ(table.getUserCount(2), 1);
    EXPECT_EQ(table.getUserIDCount(2, "BOB"), 1);
    // Task 0 stands for any task of the system. Task 11 is active, but in system 2, so the
    // question for system 1 is answered with false.
    EXPECT_TRUE(table.isSysTaskActive(1, 0));
    EXPECT_FALSE(table.isSysTaskActive(1, 11));
}

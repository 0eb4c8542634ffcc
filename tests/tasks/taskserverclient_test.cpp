// The server service's tracker over a fake channel: every table operation's
// answer for each kind of reply, and the no-channel answers.
#include <gtest/gtest.h>

#include "task_fixture.h"
#include "tasks/reaper.h"

using namespace tasktest;

namespace {

// Answers every command with the reply kind it is set to, and records them.
class FakeChannel : public TaskCommandChannel {
public:
    // Code, flag, text and row are filled in the same way whatever the reply kind. A client that
    // read them from a failed reply would therefore show 3, true or 42 in its answer, where the
    // cases expect -1, false or the caller's own login 5.
    TaskReply send(const TaskCommand& command) override {
        commands.push_back(command.op);
        TaskReply reply;
        reply.kind = kind;
        reply.code = 3;
        reply.flag = true;
        reply.text = "from the director";
        reply.row = taskRow(1, 42, "SRV", 77, 'S', 'W');
        // Only an expected reply carries a table and a reaper, built anew for each command because
        // the reply owns them. One row and two records give the sizes in "table 1 reaper 2".
        if (kind == TaskReply::expected) {
            reply.table = std::make_unique<TaskTrackingServer>();
            reply.table->copyElement(taskRow(1, 42, "SRV", 77, 'S'));
            reply.reaper = std::make_unique<ReaperTable>();
            reply.reaper->records.resize(2);
        }
        return reply;
    }
    TaskReply::Kind kind = TaskReply::expected;
    std::vector<TaskOp> commands;
};

// What one operation answered, as text, so that one table holds every case.
std::string answerOf(TaskTrackingClient& tracker, TaskOp op) {
    // An operation that leaves the message unwritten shows up as "unset" in the answer.
    std::string message = "unset";
    TaskTableElement row = taskRow(1, 5, "ANNA", 0, ' ');
    bool last = false;
    switch (op) {
        case TaskOp::isUserTaskActive:
            return tracker.isUserTaskActive(5, 77) ? "true" : "false";
        case TaskOp::addNewUser: {
            // The call stands in its own statement because it changes message and row. C++ does
            // not fix the order in which the operands of + are evaluated, so one expression could
            // read the old values.
            const int rc = tracker.addNewUser(&row, false, &message);
            return std::to_string(rc) + " " + message + " " + std::to_string(row.m_userNum);
        }
        case TaskOp::updNewUser:
            return std::to_string(tracker.updNewUser(&row, false, &message)) + " " + message;
        case TaskOp::resetUser:
            return "row " + std::to_string(tracker.resetUser(row, true, true).m_userNum);
        case TaskOp::addTableRec:
            return std::to_string(tracker.addTableRec(row, false, &message)) + " " + message;
        case TaskOp::delTableRec: {
            // Called before the string is built for the same reason as in addNewUser: last and row
            // are outputs of this call.
            const int rc = tracker.delTableRec(&row, false, true, &last);
            return std::to_string(rc) + (last ? " last " : " ") + std::to_string(row.m_taskId);
        }
        case TaskOp::getUserCount:
            return std::to_string(tracker.getUserCount(1));
        case TaskOp::getUserIDCount:
            return std::to_string(tracker.getUserIDCount(1, "ANNA"));
        case TaskOp::isSysTaskActive:
            return tracker.isSysTaskActive(1, 0) ? "true" : "false";
        case TaskOp::getFilteredTaskTable: {
            // Starts as a non-null address that is no reaper table, so "no reaper" can come out
            // only if the call itself sets the pointer to null. It has to be overwritten in either
            // case, since the pointer is dereferenced and then deleted below.
            ReaperTable* reaper = reinterpret_cast<ReaperTable*>(&tracker);
            std::unique_ptr<TaskTrackingServer> table(
                tracker.getFilteredTaskTable(0, true, false, false, row, &reaper));
            // The caller owns both the returned table and the reaper, hence the two unique_ptr
            // holders.
            std::unique_ptr<ReaperTable> owned(reaper);
            return (table ? "table " + std::to_string(table->getElementCount()) : std::string("null")) +
                   (reaper ? " reaper " + std::to_string(reaper->records.size()) : std::string(" no reaper"));
        }
        default:
            return "?";
    }
}

}  // namespace

TEST(ServerTracker, ReplyKindByOperation) {
    registerTaskClasses();
    const std::string lost = "Network connection may have been lost.";
    const std::string bad = "Bad acknowledgement from the director.";
    const std::string missing = "Missing connection to the director.";
    // One operation with its wanted answer for the five reply kinds, followed by the answer of a
    // tracker that has no channel.
    struct Case {
        TaskOp op;
        std::string expected, nullAck, error, other, none, noChannel;
    };
    // Failures are not uniform. A reply of kind none gives the bad acknowledgement text where the
    // other failures report a lost connection, addTableRec passes on the director's own text for
    // an error, and getUserIDCount answers 0 for kind other but -1 for the rest. The closing 5 in
    // the addNewUser answers is the caller's login, left as it was.
    const std::vector<Case> cases = {
        {TaskOp::isUserTaskActive, "true", "false", "false", "false", "false", "false"},
        {TaskOp::addNewUser, "3 from the director 42", "-1 " + lost + " 5", "-1 " + lost + " 5",
         "-1 " + lost + " 5", "-1 " + bad + " 5", "-1 " + missing + " 5"},
        {TaskOp::updNewUser, "3 from the director", "-1 " + lost, "-1 " + lost, "-1 " + lost, "-1 " + bad,
         "-1 " + missing},
        {TaskOp::resetUser, "row 42", "row 0", "row 0", "row 0", "row 0", "row 0"},
        {TaskOp::addTableRec, "3 from the director", "-1 " + lost, "-1 from the director", "-1 " + lost,
         "-1 " + bad, "-1 " + missing},
        {TaskOp::delTableRec, "3 last 77", "-1 0", "-1 0", "-1 0", "-1 0", "-1 0"},
        {TaskOp::getUserCount, "3", "0", "0", "0", "0", "0"},
        {TaskOp::getUserIDCount, "3", "-1", "-1", "0", "-1", "-1"},
        {TaskOp::isSysTaskActive, "true", "false", "false", "false", "false", "false"},
        {TaskOp::getFilteredTaskTable, "table 1 reaper 2", "null no reaper", "null no reaper",
         "null no reaper", "null no reaper", "null no reaper"},
    };
    // Same order as the pointers in wanted below; the two arrays are read with one index.
    const TaskReply::Kind kinds[] = {TaskReply::expected, TaskReply::nullAck, TaskReply::error,
                                     TaskReply::other, TaskReply::none};
    for (const Case& c : cases) {
        const std::string* wanted[] = {&c.expected, &c.nullAck, &c.error, &c.other, &c.none};
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(testing::Message() << "operation " << int(c.op) << ", reply kind " << k);
            FakeChannel channel;
            channel.kind = kinds[k];
            TaskTrackingClient tracker(20, nullptr, &channel);
            EXPECT_EQ(answerOf(tracker, c.op), *wanted[k]);
            // Exactly one command goes out even when the reply is a failure, so nothing is
            // retried. The assertion stops the test before commands[0] could be read from an empty
            // vector.
            ASSERT_EQ(channel.commands.size(), 1u);
            EXPECT_EQ(channel.commands[0], c.op);
        }
        SCOPED_TRACE(testing::Message() << "operation " << int(c.op) << ", no channel");
        // With a null channel the tracker must answer by itself, with the missing connection text
        // or the operation's empty value.
        TaskTrackingClient tracker(20, nullptr, nullptr);
        EXPECT_EQ(answerOf(tracker, c.op), c.noChannel);
    }
}

TEST(ServerTracker, AcceptedLoginIsResetByTheDestructorAndTimedOperationsCount) {
    registerTaskClasses();
    FakeChannel channel;
    {
        // The tracker lives in an inner block so that its destructor runs while the channel still
        // exists and its record can be checked afterwards.
        TaskTrackingClient tracker(20, nullptr, &channel);
        std::string message;
        TaskTableElement row = taskRow(20, 0, "ANNA", 0, ' ');
        // The reply's code 3 comes through unchanged, and the tracker counts as logged in although
        // the code is not 0.
        EXPECT_EQ(tracker.addNewUser(&row, false, &message), 3);
        EXPECT_TRUE(tracker.loggedIn());
        bool last = false;
        tracker.addTableRec(row, false, &message);
        tracker.delTableRec(&row, false, true, &last);
        std::unique_ptr<TaskTrackingServer> t(
            tracker.getFilteredTaskTable(0, true, false, false, row, nullptr));
        // Four commands have been sent by now, but the count is 3: one of them is not among the
        // counted operations.
        EXPECT_EQ(tracker.opCount(), 3);
        EXPECT_FALSE(tracker.isCopyActive(row));
        tracker.setSystems(std::array<bool, 7>{true}.data());
        tracker.changeUserNameID(row);
        // Forgets everything sent so far, so that the check after the block sees only what the
        // destructor sends.
        channel.commands.clear();
    }
    EXPECT_EQ(channel.commands, (std::vector<TaskOp>{TaskOp::resetUser, TaskOp::resetUser}))
        << "the representative row first, then the removal";

    // Without a channel nothing is sent, also for the two that answer nothing.
    TaskTrackingClient alone(20, nullptr, nullptr);
    std::string message;
    // A null row is refused with its own message, not the missing connection one, so the row is
    // checked before the channel. The message pointer may be null as well, as the call after this
    // one shows.
    EXPECT_EQ(alone.addNewUser(nullptr, false, &message), -1);
    EXPECT_EQ(message, "User info not provided.");
    EXPECT_EQ(alone.addNewUser(nullptr, false, nullptr), -1);
    EXPECT_FALSE(alone.loggedIn());
}

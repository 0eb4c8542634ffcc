// Resetting users from the active-user list: the rights, this run's own row,
// a program still at work, the confirmation (or the option that skips it)
// and the "reset.log" line of each reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialogs/hvmsgbox.h"
#include "platform/process.h"
#include "support/temp_folder.h"
#include "task_fixture.h"
#include "tasks/taskreset.h"

namespace tasktest {
namespace {

// Stands in for the real tracker: a reset is only noted, in call order, and the logins put into
// "running" count as programs still at work.
class ResettingTracker : public TaskTrackingClient {
public:
    ResettingTracker() : TaskTrackingClient(20, nullptr, nullptr) {}
    void resetUserByLogin(int32_t login, bool force) override {
        // resetTaskRows must always ask for a forced reset; an unforced one fails the test here.
        EXPECT_TRUE(force);
        resets.push_back(login);
    }
    bool isConversionRunning(const TaskTableElement& row) override {
        return running.count(row.m_userNum) > 0;
    }
    std::vector<int32_t> resets;
    std::set<int32_t> running;
};

class TaskResetTest : public TaskFolderTest {
protected:
    void SetUp() override {
        TaskFolderTest::SetUp();
        // Login 4 is this run's own, which makes a row with m_userNum 4 the "own row" below.
        gv->gvLoginNumber = 4;
        // An option set in the surrounding environment could skip the confirmation and upset the
        // counts of questions asked.
        platform::unsetEnv("whviOpt");
    }
    void TearDown() override {
        platform::unsetEnv("whviOpt");
        TaskFolderTest::TearDown();
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& m : ui_.messages()) out.push_back(m.text);
        return out;
    }
    std::string log() const { return testsupport::readNative(native("reset.log")); }
};

TEST_F(TaskResetTest, OnlyAKnownUserResetsAndTheProgramsOwnUsersStay) {
    struct Case {
        const char* user;
        const char* selectedUser;
        bool allowed;
        const char* message;
        int icon;
    };
    const Case cases[] = {
        {"ANNA", "ZOE", true, nullptr, 0},
        {"", "ZOE", false, "Access Denied.  You do not have rights to reset this user.", 0},
        {"COMPUTER", "ZOE", false, "Access Denied.  You do not have rights to reset this user.", 0},
        {"ANNA", "{ACCEL}", false, "Access Denied.  This user cannot be reset.", hv::MB_ICONSTOP},
        {"ANNA", "{EXCHNG}", false, "Access Denied.  This user cannot be reset.", hv::MB_ICONSTOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " resets " + c.selectedUser);
        gv->gvUserId = c.user;
        ui_.clear();
        // Two rows are selected and only the second varies. BEN's could be reset, so the refusals
        // for "{ACCEL}" and "{EXCHNG}" show that one protected user blocks the whole selection.
        EXPECT_EQ(hasResetPermission({taskRow(1, 9, "BEN", 0, ' '), taskRow(1, 8, c.selectedUser, 0, ' ')}),
                  c.allowed);
        const auto messages = ui_.messages();
        if (!c.message) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // One message for the whole selection, not one for each of the two rows.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        // Only the icon bits of the style are compared; 0 stands for a box without an icon.
        EXPECT_EQ(messages[0].style & hv::MB_ICONMASK, c.icon);
    }
}

TEST_F(TaskResetTest, ResetsPassOverTheOwnRowAndARunningProgramAndAskOnceUnlessTold) {
    // Its login number equals gvLoginNumber, set to 4 in SetUp; the other two rows belong to other
    // logins.
    const TaskTableElement own = taskRow(20, 4, "ANNA", 0, ' ');
    const TaskTableElement zoe = taskRow(1, 9, "ZOE", 11, 'M');
    const TaskTableElement ben = taskRow(2, 5, "BEN", 0, ' ');
    struct Case {
        const char* what;
        std::vector<TaskTableElement> selected;
        const char* whviOpt;  // null: unset
        int answer;
        std::set<int32_t> running;
        int asked;
        std::vector<int32_t> resets;
        std::vector<std::string> messages;
    };
    // An answer other than kResetNow cancels. The option case answers 2 and still expects both
    // resets with asked at 0, which shows that the question is skipped and not merely ignored; its
    // capitals show that the option matches in another case. In the last case login 9 is running,
    // so only login 5 is reset, after a single question.
    const Case cases[] = {
        {"the own row alone", {own}, nullptr, kResetNow, {}, 0, {}, {"Can't reset a current task."}},
        {"the own row among others", {own, zoe, ben}, nullptr, kResetNow, {}, 1, {9, 5}, {}},
        {"the confirmation cancelled", {zoe, ben}, nullptr, 2, {}, 1, {}, {}},
        {"the option in another case", {zoe, ben}, "debug NORESETPROMPTS", 2, {}, 0, {9, 5}, {}},
        {"a program still at work",
         {zoe, ben},
         nullptr,
         kResetNow,
         {9},
         1,
         {5},
         {"User ZOE is still running " + programIdToName(1) + " and cannot be reset."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.whviOpt)
            platform::setEnv("whviOpt", c.whviOpt);
        else
            platform::unsetEnv("whviOpt");
        // Emptied for each case, so that the line count below belongs to this case alone.
        testsupport::writeNative(native("reset.log"), "");
        ui_.clear();
        ResettingTracker tracker;
        tracker.running = c.running;
        int asked = 0;
        // The callback stands for the confirmation dialog. It counts its calls, because the
        // question must come once for a selection and not once a row.
        const int reset = resetTaskRows(tracker, c.selected, [&] {
            ++asked;
            return c.answer;
        });
        EXPECT_EQ(reset, int(c.resets.size()));
        EXPECT_EQ(tracker.resets, c.resets);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(shown(), c.messages);
        // One CR LF line per reset, naming the user reset and the program.
        const std::string text = log();
        size_t lines = 0;
        // Steps 2 past each find, the length of CR LF, so every line end is counted once.
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
        EXPECT_EQ(lines, c.resets.size());
        for (const TaskTableElement* row : {&zoe, &ben}) {
            // Checked in both directions: a reset row must be named in the log, and a row passed
            // over must not be.
            const bool wasReset = std::count(c.resets.begin(), c.resets.end(), row->m_userNum) > 0;
            const std::string words =
                "Reset User \"" + row->m_userId + "\" in " + programIdToCode(row->m_systemNo) + ".\r\n";
            EXPECT_EQ(text.find(words) != std::string::npos, wasReset) << words;
        }
        if (!c.resets.empty()) {
            // rfind with position 0 looks at the very start only, so this tests that the text
            // begins with the words.
            EXPECT_EQ(text.rfind("  System: ", 0), 0u);
        }
    }
}

TEST_F(TaskResetTest, TheConfirmationWarnsInItsOwnWords) {
    const std::string text = resetWarningText();
    // The opening is tied to position 0, while the second passage may stand anywhere. The wording
    // between the two is left unchecked.
    EXPECT_EQ(
        text.rfind("Users that are in the software should NEVER be reset.  Resetting users that are in the "
                   "software can cause data loss, data corruption, and fatal errors.\n\nIf it becomes",
                   0),
        0u);
    EXPECT_NE(
        text.find("close the program(s) yourself.\n\nBefore the user(s) can be reset, you must confirm that "
                  "the following procedures have been performed."),
        std::string::npos);
}

}  // namespace
}  // namespace tasktest

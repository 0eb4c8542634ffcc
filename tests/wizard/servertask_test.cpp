// The program's own start-up (migrata_headless, in a child process) on a data
// folder whose server file names a server service, played by a loopback peer
// in this process that keeps the suite's task table: the conversion's task
// goes into that table, another user's activity there refuses the start with
// the task dialog, and no task file is left in the data folder. A server file
// that names only a database server configures no service: the task is kept in
// the local task file, which goes into "HVV15OLD" when the program ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "network/netregister.h"
#include "support/headless_child.h"
#include "support/peer_service.h"
#include "support/peer_service_channels.h"
#include "support/peer_service_instmon.h"
#include "support/peer_service_tasks.h"
#include "support/temp_folder.h"
#include "tasks/hvtask.h"

namespace {

namespace fs = std::filesystem;

using Child = testsupport::HeadlessChild;

TaskTableElement otherUsersRow(int16_t system, int32_t login, const std::string& user, int32_t task, char mode) {
    TaskTableElement row;
    row.m_systemNo = system;
    row.m_userNum = login;
    row.m_userId = user;
    row.m_userName = user + " Name";
    row.m_computerName = "\\\\FARAWAY";
    row.m_taskId = task;
    row.m_multSingExcl = mode;
    row.m_readWrite = 'W';
    row.m_taskDesc = task == 57346 ? "Migrata" : "Posting";
    return row;
}

bool isConversionTask(const TaskTableElement& row) {
    return row.m_userId == "MIGRAT16" && row.m_systemNo == 20 && row.m_taskId == 57346 &&
           row.m_multSingExcl == 'O' && row.m_readWrite == 'W';
}

class ServerTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = std::string(MIGRATA_TEST_TMP) + "/servertask-" + std::to_string(::getpid());
        std::error_code ec;
        fs::remove_all(base_, ec);
        fs::create_directories(base_ + "/home/tmp");
        built_ = testsupport::buildDemoFolderApart(base_ + "/v15");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    void SetUp() override {
        ASSERT_TRUE(built_) << "the version-15 folder was not built";
        registerNetworkClasses();
        registerTaskClasses();
    }

    // A copy of the version-15 folder whose server file names the peer.
    std::string serverFolder(const std::string& name) {
        const std::string folder = base_ + "/" + name;
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::copy(base_ + "/v15", folder, fs::copy_options::recursive);
        testsupport::writeNative(folder + "/hvsrvr.cfg", "SRV\r\n127.0.0.1:" + std::to_string(peer_.port()) + "\r\n");
        return folder;
    }

    static Child start(const std::string& folder, const std::map<std::string, std::string>& env) {
        return testsupport::runHeadless(MIGRATA_HEADLESS, base_ + "/home", {"--data", folder}, env);
    }

    static bool taskFileAnywhere(const std::string& folder) {
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (name == "hvtask.dat") return true;
        }
        return false;
    }

    std::vector<TaskTableElement> tableRows() {
        return tasks_.withTable([](TaskTrackingServer& t) {
            std::vector<TaskTableElement> rows;
            for (TaskTableElement* r = t.getNextRec(nullptr); r; r = t.getNextRec(r)) rows.push_back(*r);
            return rows;
        });
    }

    static std::string base_;
    static bool built_;
    peer::PeerService peer_;
    peer::PeerChannels channels_{peer_};
    peer::InstMonPeer service_{channels_};
    peer::PeerTaskTable tasks_{channels_};
};

std::string ServerTaskTest::base_;
bool ServerTaskTest::built_ = false;

}  // namespace

// A whole conversion: the run logs in to the server's table and holds its
// super-exclusive task there; at its end the task and the log-in are gone
// from the table, and the data folder never had a task file.
TEST_F(ServerTaskTest, TheConversionsTaskIsKeptInTheServersTable) {
    const std::string folder = serverFolder("run");
    ASSERT_FALSE(taskFileAnywhere(folder));
    const Child run = start(folder, {});
    ASSERT_EQ(run.code(), 0) << run.describe();
    EXPECT_TRUE(fs::exists(folder + "/Migrat16.log") || fs::exists(folder + "/migrat16.log")) << run.out;

    const std::vector<std::string> commands = tasks_.commands();
    auto sent = [&](const std::string& name) {
        for (const std::string& c : commands)
            if (c == name) return true;
        return false;
    };
    for (const char* name : {"TaskCmd_AddNewUser", "TaskCmd_AddTableRec", "TaskCmd_DelTableRec", "TaskCmd_ResetUser"})
        EXPECT_TRUE(sent(name)) << name << " never reached the server";
    int conversionRows = 0;
    for (const TaskTableElement& row : tasks_.addedRows()) conversionRows += isConversionTask(row) ? 1 : 0;
    EXPECT_EQ(conversionRows, 1) << "the conversion's task, once, in the server's table";
    EXPECT_TRUE(tableRows().empty()) << "the task ended and the log-in reset";
    EXPECT_FALSE(taskFileAnywhere(folder));
}

// Another user's activity in the server's table: the start waits in the task
// dialog, and the user who gives up there ends the wizard before it changes
// anything. A conversion that died on another computer is offered for reset
// in a message over the wizard; reset, the start goes on.
TEST_F(ServerTaskTest, AnotherUsersTaskRefusesTheStartWithTheTaskDialog) {
    struct Case {
        const char* what;
        TaskTableElement planted;
        const char* answers;
        bool starts;
        const char* message;  // the start of the one message box shown; null: none
    } cases[] = {
        {"another user's exclusive task", otherUsersRow(1, 7, "BOB", 11, 'E'), "", false, nullptr},
        {"another user's super-exclusive task", otherUsersRow(1, 8, "ZOE", 12, 'O'), "", false, nullptr},
        {"a conversion that died on another computer", otherUsersRow(20, 9, "CONV", 57346, 'O'),
         "interrupted before completion=ok", true, "The conversion program was interrupted before completion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tasks_.withTable([&](TaskTrackingServer& t) {
            for (TaskTableElement* r = t.getNextRec(nullptr); r; r = t.getNextRec(nullptr)) t.delElement(r, false);
            return t.copyElement(c.planted);
        });
        const size_t addedBefore = tasks_.addedRows().size();
        const std::string folder = serverFolder("refused");
        const Child run = start(folder, {{"MIGRATA_TASK_WAIT", "0"}, {"MIGRATA_CANCEL_AT", "0"}, {"MIGRATA_ANSWERS", c.answers}});
        ASSERT_EQ(run.code(), 0) << run.describe();
        const std::vector<std::string> dialogs = run.lines("task dialog");
        ASSERT_FALSE(dialogs.empty()) << run.out;
        EXPECT_EQ(dialogs[0], "conflicting activities") << run.out;
        const std::vector<std::string> messages = run.lines("message");
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u) << run.out;
            EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << run.out;
        } else {
            EXPECT_TRUE(messages.empty()) << run.out;
        }
        const std::vector<TaskTableElement> added = tasks_.addedRows();
        bool started = false;
        for (size_t i = addedBefore; i < added.size(); ++i) started |= isConversionTask(added[i]);
        EXPECT_EQ(started, c.starts) << run.out;
        const std::vector<TaskTableElement> left = tableRows();
        if (c.starts) {
            EXPECT_TRUE(left.empty()) << "the dead conversion reset, the run's own rows gone";
        } else {
            ASSERT_EQ(left.size(), 1u) << "the other user's row alone";
            EXPECT_EQ(left[0].m_userId, c.planted.m_userId);
        }
        EXPECT_FALSE(taskFileAnywhere(folder));
        EXPECT_FALSE(fs::exists(folder + "/backup")) << "nothing backed up or converted";
    }
}

TEST_F(ServerTaskTest, ADatabaseServerAloneKeepsTheLocalTaskFileAndMovesItAside) {
    const std::string folder = base_ + "/database-server";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::copy(base_ + "/v15", folder, fs::copy_options::recursive);
    testsupport::writeNative(folder + "/hvsrvr.cfg", "DBSERVER\r\n");
    const Child run = start(folder, {{"MIGRATA_CANCEL_AT", "0"}});
    ASSERT_EQ(run.code(), 0) << run.describe();
    EXPECT_TRUE(tasks_.commands().empty()) << "no server service was asked";
    EXPECT_FALSE(fs::exists(folder + "/hvtask.dat"));
    EXPECT_TRUE(fs::exists(folder + "/HVV15OLD/hvtask.dat")) << run.out;
}

// The engine switch for exclusive tasks and, through a recorder in place of a
// database server, the dropping of stale server connections and the blocking
// of an exclusive task's files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "records/ctsession.h"
#include "task_fixture.h"
#include "tasks/serveradmin.h"

using namespace tasktest;

namespace {

class RecordingAdmin : public TaskServerAdmin {
public:
    bool serverInUse() override { return inUse; }
    int connectionCount() override { return count >= 0 ? count : int(connections.size()); }
    bool connectionInfo(int16_t connection, ServerConnectionInfo* info) override {
        auto it = connections.find(connection);
        if (it == connections.end()) return false;
        *info = it->second;
        return true;
    }
    bool dropConnection(int16_t connection) override {
        calls.push_back("drop " + std::to_string(connection));
        connections.erase(connection);
        return true;
    }
    void killServerConnection(int16_t connection, int32_t login) override {
        calls.push_back("kill " + std::to_string(connection) + " " + std::to_string(login));
        if (!keepKilled) connections.erase(connection);
    }
    std::vector<std::string> systemFiles(int16_t system, bool withBilling) override {
        calls.push_back("list " + std::to_string(system) + (withBilling ? "+billing" : ""));
        return {"f" + std::to_string(system)};
    }
    int blockFile(const std::string& path, bool block) override {
        calls.push_back((block ? "block " : "release ") + path);
        return path == busyFile ? 454 : 0;
    }
    void flushAll() override { calls.push_back("flush"); }
    void waitForQuietServer() override { calls.push_back("quiet"); }

    bool inUse = true;
    int count = -1;           // the connection count the server gives; negative: the true one
    bool keepKilled = false;  // a killed connection stays, as on a server that does not let go
    std::map<int16_t, ServerConnectionInfo> connections;
    std::vector<std::string> calls;
    std::string busyFile;
};

class EngineSwitch : public TaskFolderTest {
protected:
    void SetUp() override {
        TaskFolderTest::SetUp();
        installedSystems() = {true, true, true, true, true};
        initializeDatabase(true);
        setTaskServerAdmin(&admin_);
    }
    void TearDown() override {
        setTaskServerAdmin(nullptr);
        closeDatabase(true, true);
        installedSystems() = InstalledSystems();
        TaskFolderTest::TearDown();
    }
    RecordingAdmin admin_;
};

TaskTableElement row(char mode, int16_t system = 20) {
    TaskTableElement r = taskRow(system, 1, "ANNA", 57346, mode, 'W');
    return r;
}

}  // namespace

TEST_F(EngineSwitch, ExclusiveTasksReopenTheEngineSingleUserAndOthersMultiUser) {
    TaskTracking tracker(20, nullptr);
    admin_.inUse = false;
    tracker.switchDll(row('M'), false);
    EXPECT_EQ(gv->gvEngineMode, 2) << "a multi task while multi-user: no switch";
    tracker.switchDll(row('L'), false);
    EXPECT_EQ(gv->gvEngineMode, 2) << "a lock-out never switches";
    tracker.switchDll(row('O'), false);
    EXPECT_EQ(gv->gvEngineMode, 1);
    tracker.switchDll(row('E'), false);
    EXPECT_EQ(gv->gvEngineMode, 1);
    tracker.switchDll(row('M'), false);
    EXPECT_EQ(gv->gvEngineMode, 2);
    EXPECT_TRUE(admin_.calls.empty());
}

TEST_F(EngineSwitch, WithAServerStaleConnectionsGoAndTheTasksFilesAreBlocked) {
    TaskTracking tracker(20, nullptr);
    ASSERT_TRUE(tracker.taskRecordWritten());  // login 1 is in the table
    admin_.connections = {
        {3, {true, "BOB", "12 | \\\\PC"}},   // login 12 has no row: killed
        {4, {true, "SA", "sql:agent"}},      // the server's own: dropped
        {5, {true, "guest", ""}},            // a guest without a node: dropped
        {6, {true, "Carl", ""}},             // left alone
        {7, {true, "ANNA", "1 | \\\\PC"}},   // its login has a row: stays
        {8, {false, "OLD", "40 | \\\\PC"}},  // not in use: not looked at
    };
    tracker.switchDll(row('O'), true);
    EXPECT_EQ(gv->gvEngineMode, 1);
    const std::vector<std::string> expected = {
        "kill 3 12",      "drop 4",   "drop 5",   "list 0",   "list 6",   "list 2",   "list 4",  "list 1",
        "list 5+billing", "block f0", "block f6", "block f2", "block f4", "block f1", "block f5"};
    EXPECT_EQ(admin_.calls, expected);
    EXPECT_EQ(admin_.connections.count(6), 1u);
    EXPECT_EQ(admin_.connections.count(7), 1u);

    // Back to multi-user releases the files of an exclusive row only.
    admin_.calls.clear();
    tracker.switchDll(row('M'), true);
    EXPECT_EQ(gv->gvEngineMode, 2);
    EXPECT_TRUE(admin_.calls.empty()) << "a multi row has no files to release";

    // An 'E' row of billing lists only its own systems; a busy server stops the walk.
    admin_.calls.clear();
    admin_.busyFile = "f1";
    TaskTableElement billing = row('E', 1);
    billing.m_interSystem[3] = 'S';
    blockServerFileList(billing, true);
    EXPECT_EQ(admin_.calls, (std::vector<std::string>{"list 1", "list 5", "block f1", "flush", "quiet"}));
    admin_.calls.clear();
    blockServerFileList(row('M'), true);
    admin_.inUse = false;
    blockServerFileList(row('O'), true);
    EXPECT_TRUE(admin_.calls.empty());
}

// A stale connection the server does not let go: the sync waits in the wait
// dialog, which shows from the tenth second, and gives up at 60 seconds or
// when the user cancels; while a fatal error is handled it waits 10 seconds
// unseen.
TEST_F(EngineSwitch, AStaleConnectionThatStaysIsWaitedForUntilCancelOrTimeOut) {
    TaskTracking tracker(20, nullptr);
    ASSERT_TRUE(tracker.taskRecordWritten());
    admin_.keepKilled = true;
    admin_.count = 0;  // the walk ends at the first connection in use
    admin_.connections = {{3, {true, "BOB", "12 | \\\\PC"}}};
    const std::string text = getProgramName() + " is attempting to synchronize the task tracking system.";
    struct Case {
        const char* what;
        int cancelAfter;  // spinner turns before the user presses Cancel; negative: never
        bool inError;
        uint64_t fromMs, toMs;  // the wait's length
        bool shown;
    } cases[] = {
        {"waited out", -1, false, 60000, 60200, true},
        {"cancelled", 3, false, 10000, 10500, true},
        {"during a fatal error", -1, true, 10000, 10200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.clear();
        ui_.setWaitCancelAfter(c.cancelAfter);
        gv->gvInErrorHandler.store(c.inError ? 1 : 0);
        const uint64_t start = clock_.tickCount64();
        tracker.checkServerSync();
        const uint64_t took = clock_.tickCount64() - start;
        gv->gvInErrorHandler.store(0);
        EXPECT_GE(took, c.fromMs);
        EXPECT_LE(took, c.toMs);
        std::vector<std::string> opened;
        for (const ui::Headless::Event& e : ui_.events())
            if (e.kind == ui::Headless::Event::WaitOpened) opened.push_back(e.text);
        EXPECT_EQ(opened, c.shown ? std::vector<std::string>{text} : std::vector<std::string>{});
    }
    EXPECT_EQ(admin_.calls.front(), "kill 3 12");
}

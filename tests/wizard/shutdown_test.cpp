// The order in which the program takes down what it set up, by how the
// wizard ended, and where the local task file goes.
#include <gtest/gtest.h>

#include "wizard/shutdown.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

struct OrderTracker : ConvTaskTracker {
    explicit OrderTracker(std::vector<std::string>& l) : log(l) {}
    ~OrderTracker() override { log.push_back("delete tracker"); }
    bool taskRecordWritten() override { return true; }
    int startTask(int, char, char) override { return 0; }
    void endTask(int id, int notify) override {
        log.push_back("end task " + std::to_string(id) + "/" + std::to_string(notify));
    }
    std::vector<std::string>& log;
};

class ShutdownTest : public WizardTest {};

TEST_F(ShutdownTest, TheOrderFollowsHowTheWizardEnded) {
    struct Case {
        int result;
        bool server;
        std::vector<std::string> order;
        bool taskFileMoved;
    } cases[] = {
        {SHEET_ENDED_AT_START, false, {"commit", "close database", "delete tracker"}, false},
        {0,
         false,
         {"commit", "end task 57346/1", "delete tracker", "delete catalogue", "close database", "disconnect"},
         true},
        {1,
         true,
         {"commit", "end task 57346/1", "delete tracker", "delete catalogue", "close database", "disconnect"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // The case with result 0 moves the task file here, and the copy would make the next case,
        // which expects no move, fail.
        std::remove(native("HVV15OLD/hvtask.dat").c_str());
        write("hvtask.dat", "tasks");
        std::vector<std::string> log;
        ShutdownServices s;
        s.commitTracking = [&] { log.push_back("commit"); };
        s.deleteCatalogue = [&] { log.push_back("delete catalogue"); };
        s.closeDatabase = [&] { log.push_back("close database"); };
        s.disconnect = [&] { log.push_back("disconnect"); };
        s.serverConfigured = c.server;
        convShutDown(c.result, std::make_unique<OrderTracker>(log), s);
        // Comparing whole vectors also catches a step too many: a sheet that ended at the start
        // must neither end the task nor disconnect.
        EXPECT_EQ(log, c.order);
        EXPECT_EQ(exists("hvtask.dat"), !c.taskFileMoved);
        EXPECT_EQ(exists("HVV15OLD/hvtask.dat"), c.taskFileMoved);
    }
}

}  // namespace

// A data folder for the task tracking: a recording fatal-error handler, a
// headless user interface, headless task dialogs, and the process globals the
// trackers change put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "runtime/globals.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskfile.h"
#include "ui/headless.h"

namespace tasktest {

// Base for tests that need the task tracking in a fresh data folder with a known user. A derived
// fixture calls this SetUp before its own steps and this TearDown after undoing them, since the
// handlers and the clock installed here are members of the fixture.
class TaskFolderTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        registerTaskClasses();
        // The globals must be copied before the next lines overwrite them.
        saved_ = *gvCopy();
        gv->gvProgramId = 20;
        gv->gvUserId = "ANNA";
        gv->gvUserName = "Anna Smith";
        gv->gvLoginNumber = 0;
        setFatalErrorHandler(&handler_);
        setTaskDialogs(&dialogs_);
        platform::setClock(&clock_);
    }
    void TearDown() override {
        // The login is released first, while the fake clock, the dialogs and the error handler are
        // still installed.
        loginlive::release();
        platform::setClock(nullptr);
        setTaskDialogs(nullptr);
        setFatalErrorHandler(nullptr);
        gv->gvProgramId = saved_.programId;
        gv->gvUserId = saved_.userId;
        gv->gvUserName = saved_.userName;
        gv->gvLoginNumber = saved_.login;
        // These two are not part of the saved values; they go back to zero, as the run flags go
        // back to their defaults, so that no exclusive task carries over into the next test.
        gv->gvExclusiveTask = 0;
        gv->gvProtectedExclusive = 0;
        taskRunFlags() = TaskRunFlags();
        DataFolderTest::TearDown();
    }

    struct Saved {
        int32_t programId = 0;
        std::string userId, userName;
        int32_t login = 0;
    };
    // The result points to one static object that each call overwrites, so the caller has to copy
    // it at once.
    static Saved* gvCopy() {
        static Saved s;
        s = {gv->gvProgramId, gv->gvUserId, gv->gvUserName, gv->gvLoginNumber};
        return &s;
    }

    // Gives the raw contents of the task file, for tests that compare its bytes.
    std::string taskFileBytes() const { return testsupport::readNative(native("hvtask.dat")); }

    Saved saved_;
    testsupport::RecordingHandler handler_;
    ui::Headless ui_;
    // Declared after the interface it refers to, so it is built later and destroyed earlier.
    ui::ScopedInteraction scopedUi_{ui_};
    HeadlessTaskDialogs dialogs_;
    platform::FakeClock clock_;
};

// A row of the table for the tests.
inline TaskTableElement taskRow(int16_t system, int32_t login, const std::string& userId, int32_t taskId,
                                char mode, char readWrite = 'R', const std::string& desc = "Task") {
    TaskTableElement row;
    row.m_systemNo = system;
    row.m_userNum = login;
    row.m_userId = userId;
    // An empty user id gets an empty name too, while "ANNA" becomes "ANNA Name". Fields not set
    // here keep their defaults.
    row.m_userName = userId.empty() ? std::string() : userId + " Name";
    row.m_taskId = taskId;
    row.m_multSingExcl = mode;
    row.m_readWrite = readWrite;
    row.m_taskDesc = desc;
    return row;
}

}  // namespace tasktest

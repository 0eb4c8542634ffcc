// A data folder with the program's engine started in it (single-user, as this
// program runs), a fake clock, a recording fatal-error handler and a headless
// user interface; afterwards the engine is closed and the globals the start set
// are put back. For the tests of the record layer and of those above it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "runtime/globals.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace testsupport {

class EngineFolderTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        savedUser_ = gv->gvUserId;
        platform::setClock(&clock_);
        setFatalErrorHandler(&handler_);
        enterDataFolder();
        initializeDatabase(false);
        ASSERT_NE(ctSession(), nullptr);
    }
    void TearDown() override {
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        gv->gvTransactionMode = 0;
        gv->gvExclusiveTask = 0;
        gv->gvProtectedExclusive = 0;
        gv->gvInErrorHandler = 0;
        gv->gvUserId = savedUser_;
        setFatalErrorHandler(nullptr);
        platform::setClock(nullptr);
        DataFolderTest::TearDown();
    }
    // Enters the data folder before the engine starts; the scratch folder is
    // the data folder already.
    virtual void enterDataFolder() {}

    platform::FakeClock clock_;
    RecordingHandler handler_;
    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};

private:
    std::string savedUser_;
};

}  // namespace testsupport

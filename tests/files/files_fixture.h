// Shared helpers of the files tests: the shared scratch data folder, entered as
// the program enters it, with a recording fatal-error handler and a headless user
// interface, and clocks that move.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "files/hvfileutil.h"
#include "platform/clock.h"
#include "runtime/globals.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace files_test {

using testsupport::existsNative;
using testsupport::HandlerEnded;
using testsupport::readNative;
using testsupport::RecordingHandler;
using testsupport::writeNative;

// A clock whose tick count moves by `step` ms each time it is read, so that a
// wait loop that never sleeps still sees time pass.
class SteppingClock : public platform::FakeClock {
public:
    explicit SteppingClock(uint32_t step) : step_(step) {}
    uint32_t tickCount() override {
        advance(step_);
        return platform::FakeClock::tickCount();
    }

private:
    uint32_t step_;
};

// A stepping clock that a waiting thread takes turns with: each sleep of a wait
// loop stops until the test lets it go on, so the test can look at what the
// waiting thread has done so far without waiting itself. The step must stay
// below a wait's 50 ms pass, or the wait never sleeps.
class TurnClock : public SteppingClock {
public:
    explicit TurnClock(uint32_t step = 20) : SteppingClock(step) {
        setSleepHook([this](uint32_t) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeps_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_ || passes_ > 0; });
            if (!open_) --passes_;
        });
    }
    ~TurnClock() override { open(); }

    // Waits until the clock has been slept on `count` times in all; false when
    // the waiting thread said it is done before that.
    bool awaitSleeps(uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return sleeps_ >= count || done_; });
        return sleeps_ >= count;
    }
    // Called by the waiting thread when it has nothing more to wait for.
    void done() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    // Lets one sleeping thread go on with its next pass.
    void letOnePass() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++passes_;
        changed_.notify_all();
    }
    // Lets every sleep go on from now on.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t sleeps_ = 0;
    uint64_t passes_ = 0;
    bool open_ = false;
    bool done_ = false;
};

// Each test gets its own data folder (entered with hvchdir), a recording
// handler and a headless user interface.
class DataFolderTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        testsupport::DataFolderTest::SetUp();
        savedUser_ = gv->gvUserId;
        savedLogin_ = gv->gvLoginNumber;
        setFatalErrorHandler(&handler_);
        ui::setInteraction(&ui_);
        ASSERT_TRUE(hvchdir(tmp_.path()));
    }

    void TearDown() override {
        ui::setInteraction(nullptr);
        setFatalErrorHandler(nullptr);
        gv->gvUserId = savedUser_;
        gv->gvLoginNumber = savedLogin_;
        gv->gvInErrorHandler = 0;
        testsupport::DataFolderTest::TearDown();
    }

    RecordingHandler handler_;
    ui::Headless ui_;

private:
    std::string savedUser_;
    int32_t savedLogin_ = 0;
};

}  // namespace files_test

// Shared helpers of the files tests: a scratch data folder per test, a fatal-error
// handler that records reports (and can stand for the real one, which never
// returns, by throwing), a headless user interface and clocks that move.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/hvfileutil.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/headless.h"

namespace files_test {

// Thrown by the recording handler for the codes it is told to end on, so that a
// test can leave a loop the real handler would end by ending the process.
struct HandlerEnded {
    int code;
    int location;
};

class RecordingHandler : public FatalErrorHandler {
public:
    struct Report {
        int code;
        int location;
        std::string message;
        bool interactive;
        std::string source;
        std::string fileName;
    };

    int handle(int code, int16_t location, const char* message, bool interactive) override {
        const char* src = errThreadState().errorSourceFile;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            reports_.push_back({code, location, message ? message : "", interactive,
                                src ? src : "", gv->gvErrFileName});
        }
        if (endOn_.count(code) != 0 || endOnAll_) throw HandlerEnded{code, location};
        return 5;
    }

    // Codes the handler does not return from.
    void endOn(std::initializer_list<int> codes) { endOn_.insert(codes.begin(), codes.end()); }
    void endOnEveryCode() { endOnAll_ = true; }

    std::vector<Report> reports() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_;
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const Report& r : reports()) out.push_back(r.code);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    std::set<int> endOn_;
    bool endOnAll_ = false;
};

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

inline void writeNative(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool existsNative(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Each test gets its own data folder (entered with hvchdir), a recording
// handler and a headless user interface.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(MIGRATA_TEST_TMP);
        std::string pattern = std::string(MIGRATA_TEST_TMP) + "/files-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        savedHviPath_ = gv->gvHviPath;
        savedDataFolder_ = platform::dataFolder();
        savedUser_ = gv->gvUserId;
        savedLogin_ = gv->gvLoginNumber;
        setFatalErrorHandler(&handler_);
        ui::setInteraction(&ui_);
        ASSERT_TRUE(hvchdir(root_));
    }

    void TearDown() override {
        ui::setInteraction(nullptr);
        setFatalErrorHandler(nullptr);
        gv->gvHviPath = savedHviPath_;
        gv->gvUserId = savedUser_;
        gv->gvLoginNumber = savedLogin_;
        gv->gvInErrorHandler = 0;
        platform::setDataFolder(savedDataFolder_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The native path of a name in the data folder.
    std::string native(const std::string& rel) const { return root_ + "/" + rel; }

    std::string root_;
    RecordingHandler handler_;
    ui::Headless ui_;

private:
    std::string savedHviPath_;
    std::string savedDataFolder_;
    std::string savedUser_;
    int32_t savedLogin_ = 0;
};

}  // namespace files_test

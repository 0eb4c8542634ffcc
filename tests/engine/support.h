// Shared helpers of the engine tests: a scratch folder per test, a started
// session, a sample record layout with its indexes, and child processes.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/session.h"
#include "support/temp_folder.h"

namespace engine_test {

using TempDir = testsupport::TempFolder;

// The sample file: a 10-byte record header (delete flag, sequence number,
// reserved word) and fields of every kind the indexes order.
constexpr int kRecLen = 64;
constexpr int kAmount = 10;  // int32
constexpr int kCode = 14;    // uint16
constexpr int kRate = 16;    // double
constexpr int kName = 24;    // text[20]
constexpr int kLevel = 44;   // int16
constexpr int kStamp = 46;   // uint32
constexpr int kUser = 50;    // text[14]

struct Sample {
    uint32_t seq = 0;
    int32_t amount = 0;
    uint16_t code = 0;
    double rate = 0;
    std::string name;
    int16_t level = 0;
    uint32_t stamp = 0;
    std::string user;
};

template <class T>
void put(std::string* r, int at, T v) {
    std::memcpy(&(*r)[size_t(at)], &v, sizeof v);
}

template <class T>
T get(const std::string& r, int at) {
    T v{};
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}

inline void putText(std::string* r, int at, int width, const std::string& text) {
    std::memset(&(*r)[size_t(at)], 0, size_t(width));
    std::memcpy(&(*r)[size_t(at)], text.data(), std::min(text.size(), size_t(width - 1)));
}

inline std::string getText(const std::string& r, int at, int width) {
    std::string s(r.data() + at, size_t(width));
    return s.substr(0, s.find('\0'));
}

inline std::string record(const Sample& s) {
    std::string r(kRecLen, '\0');
    put<uint32_t>(&r, 2, s.seq);
    put(&r, kAmount, s.amount);
    put(&r, kCode, s.code);
    put(&r, kRate, s.rate);
    putText(&r, kName, 20, s.name);
    put(&r, kLevel, s.level);
    put(&r, kStamp, s.stamp);
    putText(&r, kUser, 14, s.user);
    return r;
}

inline Sample sample(const std::string& r) {
    Sample s;
    s.seq = get<uint32_t>(r, 2);
    s.amount = get<int32_t>(r, kAmount);
    s.code = get<uint16_t>(r, kCode);
    s.rate = get<double>(r, kRate);
    s.name = getText(r, kName, 20);
    s.level = get<int16_t>(r, kLevel);
    s.stamp = get<uint32_t>(r, kStamp);
    s.user = getText(r, kUser, 14);
    return s;
}

// Indexes of the sample file.
enum SampleIndex {
    kEntryOrder = 0,   // sequence number, unique
    kByAmount = 1,     // signed amount, unique
    kByNameLevel = 2,  // name, then level descending; duplicates
    kByRate = 3,       // double rate; duplicates
    kByStampDesc = 4,  // unsigned stamp descending, unique
    kByCodeName = 5,   // unsigned code, then name descending; duplicates
};

inline engine::FileDesc sampleDesc() {
    using namespace engine;
    FileDesc s;
    s.recordLength = kRecLen;
    s.huge = true;
    s.indexes = {
        {false, 0, {{2, 4, kSegSerial}}, std::nullopt},
        {false, 0, {{kAmount, 4, kSegSigned}}, std::nullopt},
        {true, 0, {{kName, 20, kSegString}, {kLevel, 2, kSegSigned | kSegDescending}}, std::nullopt},
        {true, 0, {{kRate, 8, kSegDouble}}, std::nullopt},
        {false, 0, {{kStamp, 4, kSegUnsigned | kSegDescending}}, std::nullopt},
        {true, 0, {{kCode, 2, kSegUnsigned}, {kName, 20, kSegString | kSegDescending}}, std::nullopt},
    };
    s.fields = {{"_DELETE_FLAG", kFieldUInt16, 2},  {"_SEQUENCE_NO", kFieldUInt32, 4},
                {"_HVI_INTERNAL", kFieldUInt32, 4}, {"Amount", kFieldInt32, 4},
                {"Code", kFieldUInt16, 2},          {"Rate", kFieldDouble, 8},
                {"Name", kFieldString, 20},         {"Level", kFieldInt16, 2},
                {"Stamp", kFieldUInt32, 4},         {"User", kFieldString, 14}};
    return s;
}

// Program-form keys of the sample indexes.
inline std::string nameKey(const std::string& name) {
    std::string k(20, '\0');
    std::memcpy(k.data(), name.data(), std::min(name.size(), size_t(19)));
    return k;
}
template <class T>
std::string bytesOf(T v) {
    std::string k(sizeof v, '\0');
    std::memcpy(k.data(), &v, sizeof v);
    return k;
}

// Adds the sample record of an amount (its stamp the amount, its name one of seven).
inline int addSample(engine::DataFile& f, int32_t amount) {
    Sample s;
    s.amount = amount;
    s.stamp = uint32_t(amount);
    s.name = "N" + std::to_string(amount % 7);
    std::string r = record(s);
    return f.add(&r);
}

// The amounts of a file's records.
inline std::set<int32_t> amountsIn(engine::DataFile& f) {
    std::set<int32_t> out;
    std::string rec;
    f.clearCurrent();
    for (int a = f.step(engine::kPhysicalOrder, engine::Step::First, &rec); a == engine::kOk;
         a = f.step(engine::kPhysicalOrder, engine::Step::Next, &rec)) {
        out.insert(sample(rec).amount);
    }
    return out;
}

// A test with a started session and a scratch folder.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { startSession(engine::Mode::SingleUser); }
    void TearDown() override { session.close(true); }

    void startSession(engine::Mode mode, engine::SessionOptions options = {}) {
        session.close(true);
        options.mode = mode;
        ASSERT_EQ(session.start(options), engine::kOk);
    }

    engine::Paths paths(const std::string& base = "sample") const {
        return engine::Paths::forBase(dir / base);
    }

    std::unique_ptr<engine::DataFile> openFile(const engine::Paths& p, engine::OpenOptions o = {}) {
        std::unique_ptr<engine::DataFile> f;
        int answer = session.open(p, o, &f);
        EXPECT_EQ(answer, engine::kOk) << session.lastError().detail;
        return f;
    }

    // Creates and opens the sample file.
    std::unique_ptr<engine::DataFile> createSample(const std::string& base = "sample",
                                                   engine::OpenOptions o = {}) {
        EXPECT_EQ(session.create(paths(base), sampleDesc()), engine::kOk) << session.lastError().detail;
        return openFile(paths(base), o);
    }

    TempDir dir;
    engine::Session session;
};

// A child process running a function; talks to the parent through two pipes.
class Child {
public:
    explicit Child(std::function<int(Child&)> body) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            in_ = down[0];
            out_ = up[1];
            int rc = body(*this);
            ::_exit(rc);
        }
        ::close(down[0]);
        ::close(up[1]);
        in_ = up[0];
        out_ = down[1];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(in_);
        ::close(out_);
    }

    void send(char c) {
        if (::write(out_, &c, 1) != 1) throw std::runtime_error("pipe write failed");
    }
    // The next message, or 0 after ten seconds or when the other side is gone.
    char receive() {
        pollfd p{in_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return 0;
        char c = 0;
        return ::read(in_, &c, 1) == 1 ? c : 0;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // Exit status of the child, or -1 when it was killed.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

}  // namespace engine_test

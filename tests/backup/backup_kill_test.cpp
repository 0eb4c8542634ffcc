// A run killed at any moment: a child process backs up or restores and is
// killed at seeded random moments. A killed backup leaves the data and a
// usable previous backup; a killed restore is known by its marker, blocks
// backups, and its rerun gives back the backed-up folder whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "backup_fixtures.h"

namespace {

using namespace bktest;

// A window that ends the process as soon as the run shows a given label.
class DyingProgress : public HeadlessBackupProgress {
public:
    explicit DyingProgress(std::string when) : when_(std::move(when)) {}
    void setOverallLabel(const std::string& text) override {
        HeadlessBackupProgress::setOverallLabel(text);
        if (text == when_) ::raise(SIGKILL);
    }

private:
    std::string when_;
};

class KillTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        write("HVFIRM.DAT", "firm");
        write("WKQ3LST.DAT", std::string(600, 'C'));
        write("KQArc0.DAT", "store zero");
        write("KQArc1.DAT", noise(300000, 7));
        for (int i = 0; i < 6; ++i) write("W9FILE" + std::to_string(i) + ".DAT", noise(400000, uint32_t(i)));
        write("Q9VENDOR.DAT", noise(200000, 99));
    }
    static std::string noise(size_t n, uint32_t seed) {
        std::string s(n, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (size_t i = 0; i < n; ++i)
            s[i] = char(i % 3 == 0 ? 'a' + (x = x * 1103515245u + 12345u) % 26 : ' ');
        return s;
    }
    void change() {
        write("HVFIRM.DAT", "firm changed");
        write("W9FILE2.DAT", "short now");
        std::filesystem::remove(native("W9FILE4.DAT"));
        write("KQArc1.DAT", "store changed");
    }
    // Runs the work in a child; killed after the given microseconds, or left to
    // its end (-1, which must succeed; -2, which may end the child itself).
    // Answers the time it ran.
    int64_t inChild(const std::function<bool()>& work, long killAfter) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(work() ? 0 : 1);
        if (killAfter >= 0) {
            ::usleep(useconds_t(killAfter));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (killAfter == -1) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    }
};

TEST_F(KillTest, AKilledBackupLeavesTheDataAndAPreviousBackupThatRestores) {
    const int64_t span = inChild([this] { return backUp(); }, -1);
    const Snapshot data = snapshot(tmp_.path());
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<long> moment(0, long(span + span / 5));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        inChild([this] { return backUp(); }, moment(rng));
        EXPECT_EQ(snapshot(tmp_.path()), data);
        change();
        ASSERT_TRUE(restore(false)) << ::testing::PrintToString(messages());
        EXPECT_EQ(snapshot(tmp_.path()), data);
    }
}

TEST_F(KillTest, AKilledRestoreIsKnownBlocksBackupsAndItsRerunGivesTheWholeFolder) {
    ASSERT_TRUE(backUp());
    const Snapshot data = snapshot(tmp_.path());
    change();
    const int64_t span = inChild([this] { return restore(false); }, -1);
    ASSERT_EQ(snapshot(tmp_.path()), data);
    // Killed once the old files are gone and before anything came back.
    change();
    inChild(
        [this] {
            DyingProgress dying("Restoring Data");
            return restore(false, &dying);
        },
        -2);
    {
        TestRestore r;
        r.init();
        HeadlessBackupProgress view;
        r.progressDlg = &view;
        ASSERT_TRUE(r.restoreInterrupted());
        ASSERT_TRUE(r.finishInterruptedRestore()) << ::testing::PrintToString(messages());
        EXPECT_EQ(snapshot(tmp_.path()), data);
    }
    std::mt19937 rng(1214);
    std::uniform_int_distribution<long> moment(0, long(span + span / 5));
    int interrupted = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        change();
        inChild([this] { return restore(false); }, moment(rng));
        TestRestore r;
        r.init();
        HeadlessBackupProgress view;
        r.progressDlg = &view;
        if (r.restoreInterrupted()) {
            ++interrupted;
            ui_.clear();
            EXPECT_FALSE(backUp());
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0],
                      "A restore of the data did not finish.  Finish the restore before backing up.");
            ASSERT_TRUE(r.finishInterruptedRestore()) << ::testing::PrintToString(messages());
            EXPECT_FALSE(r.restoreInterrupted());
        } else {
            ASSERT_TRUE(restore(false));
        }
        EXPECT_EQ(snapshot(tmp_.path()), data);
    }
    RecordProperty("interrupted", interrupted);
}

}  // namespace

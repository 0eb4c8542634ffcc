// A restore killed at any moment never leaves half a file: a child process
// extracts a large entry over an existing target and is killed at seeded random
// moments; the target then holds its old bytes or its new bytes, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "backup/archive_test_util.h"
#include "coder/coder_test_util.h"

namespace {

using namespace arqtest;

class ArchiveKill : public ArchiveTest {
protected:
    // Forks a child that extracts the archive into out; returns its pid.
    pid_t startExtraction() {
        pid_t pid = ::fork();
        if (pid == 0) {
            int rc = extract("big", "*.*", native("out")).first;
            ::_exit(rc == 0 ? 0 : 1);
        }
        return pid;
    }
};

TEST_F(ArchiveKill, TargetIsOldOrNewAfterAKill) {
    const Bytes fresh = coder_test::sampleText(2000000, 21);
    writeFile(native("LEDGER.DAT"), fresh);
    ASSERT_EQ(add("big", {"LEDGER.DAT"}), std::make_pair(0, 0));
    const std::string old = "the ledger as it was before the restore";
    const std::string target = native("out/LEDGER.DAT");

    // One whole run gives the span in which to pick the kill moments.
    writeFile(target, toBytes(old));
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = startExtraction();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(readFile(target) == fresh);

    std::mt19937 rng(20261214);
    std::uniform_int_distribution<long> moment(0, span + span / 5);
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        writeFile(target, toBytes(old));
        pid = startExtraction();
        ASSERT_GT(pid, 0);
        ::usleep(useconds_t(moment(rng)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::string now = testsupport::readNative(target);
        bool isOld = now == old;
        bool isNew = toBytes(now) == fresh;
        EXPECT_TRUE(isOld || isNew) << "the target holds " << now.size() << " bytes of neither";
        for (const std::string& w : workFiles(native("out"))) std::filesystem::remove(native("out/" + w));
    }
}

}  // namespace

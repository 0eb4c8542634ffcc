/*
 * Checks how a command line is split into arguments, and how programs are started, waited for and
 * reported on. A started program is known by its pid, which a later wait turns into an exit code.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/winerror.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using testsupport::DataFolderTest;
using testsupport::readNative;
using testsupport::writeNative;

TEST(SplitCommandLine, BlanksQuotesAndEscapedQuotes) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitCommandLine("hvren.exe -renameapps 1 -migrat 1"),
              (V{"hvren.exe", "-renameapps", "1", "-migrat", "1"}));
    EXPECT_EQ(splitCommandLine("  \"C:\\Program Files\\x.exe\"   a\t\"b c\" "),
              (V{"C:\\Program Files\\x.exe", "a", "b c"}));
    // An escaped quote is a plain character and groups nothing, while an empty pair of quotes
    // still counts as an argument. A backslash before anything else stays as it is.
    EXPECT_EQ(splitCommandLine("say \\\"hi\\\" \"\""), (V{"say", "\"hi\"", ""}));
    EXPECT_EQ(splitCommandLine("back\\slash"), (V{"back\\slash"}));
    EXPECT_EQ(splitCommandLine(""), V{});
}

class SpawnTest : public DataFolderTest {};

TEST_F(SpawnTest, RunsAProgramInItsFolderWithItsArgumentsAsGiven) {
    writeNative(native("Work/in.txt"), "data");
    int pid = 0;
    // The folder was made as "Work" and is found as "work". The name "$(out).txt" arrives
    // unchanged, so no shell expands the arguments.
    ASSERT_TRUE(spawnProcess("cp", {"in.txt", "$(out).txt"}, "work", &pid));
    int exitCode = -1;
    ASSERT_TRUE(waitProcess(pid, 10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(readNative(native("Work/$(out).txt")), "data");

    ASSERT_TRUE(spawnProcess("false", {}, "", &pid));
    ASSERT_TRUE(waitProcess(pid, kWaitForever, &exitCode));
    EXPECT_EQ(exitCode, 1);
}

TEST_F(SpawnTest, MissingOrUnrunnableProgramsAndTimeOuts) {
    int pid = 0;
    EXPECT_FALSE(spawnProcess("no-such-program-anywhere", {}, "", &pid));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    writeNative(native("plain.txt"), "not a program");
    ::chmod(native("plain.txt").c_str(), 0644);
    EXPECT_FALSE(spawnProcess("plain.txt", {}, "", &pid));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

    ASSERT_TRUE(spawnProcess("sleep", {"5"}, "", &pid));
    int exitCode = 0;
    // Running out of time does not end the process or use up its pid: it can still be signalled
    // and waited for again.
    EXPECT_FALSE(waitProcess(pid, 50, &exitCode));
    EXPECT_EQ(getLastError(), WAIT_TIMEOUT);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(waitProcess(pid, 10000, &exitCode));
    // Death by a signal is reported as 128 plus its number, so SIGTERM, 15, gives 143.
    EXPECT_EQ(exitCode, 128 + SIGTERM);
}

}  // namespace
}  // namespace platform

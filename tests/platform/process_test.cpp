/*
 * Compares the process, thread and user functions with what the operating system reports directly,
 * and the environment and folder functions with fixed expected values. The environment belongs to
 * the whole process, so the tests that change it share a fixture that records the variables before
 * a test and puts them back afterwards. Within those tests a variable is set or removed first and
 * the function called next, so the expected results rely on lookups seeing the current
 * environment.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <thread>

namespace platform {
namespace {

// The buffer is larger than the 16 bytes Linux keeps for a thread name, so a shortened name was
// cut when it was set, not here. A failed read gives a text that matches no expected name.
std::string threadNameOf(pthread_t thread) {
    char buf[64] = {};
    if (::pthread_getname_np(thread, buf, sizeof buf) != 0) return "<error>";
    return buf;
}

// Linux keeps 15 bytes and a terminator, and refuses a longer name outright, so the cut must come
// before the system call. The 19 bytes of "UpdateCheckThread-1" become "UpdateCheckThre".
TEST(ThreadName, IsReadableBackAndCutToFifteenBytes) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"NetWorker", "NetWorker"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"UpdateCheckThread-1", "UpdateCheckThre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string seen;
        // Naming a worker leaves the test runner's own thread name alone. The worker reads its
        // name itself, while it still runs, and the join makes the result visible here.
        std::thread worker([&] {
            setOsThreadName(c.given);
            seen = threadNameOf(::pthread_self());
        });
        worker.join();
        EXPECT_EQ(seen, c.kept);
    }
}

TEST(ThreadIds, AreTheKernelsIds) {
    EXPECT_EQ(processId(), uint32_t(::getpid()));
    EXPECT_EQ(currentThreadId(), uint32_t(::syscall(SYS_gettid)));
    uint32_t workerId = 0;
    long workerKernelId = 0;
    std::thread worker([&] {
        workerId = currentThreadId();
        workerKernelId = ::syscall(SYS_gettid);
    });
    worker.join();
    EXPECT_EQ(workerId, uint32_t(workerKernelId));
    // The calling thread is still alive, so the kernel cannot have given its id to the worker.
    EXPECT_NE(workerId, currentThreadId());
}

TEST(Identity, ComputerNameIsTheHostNameUpToItsFirstDot) {
    struct utsname u;
    ASSERT_EQ(::uname(&u), 0);
    const std::string host = u.nodename;
    const std::string name = computerName();
    // Together these checks accept only the whole host name or the part before its first dot:
    // "pc7.office" must give "pc7", while "pc" fails because the next character is not a dot.
    EXPECT_EQ(name.find('.'), std::string::npos);
    EXPECT_EQ(host.substr(0, name.size()), name);
    EXPECT_TRUE(host.size() == name.size() || host[name.size()] == '.');
}

TEST(Identity, UserNameIsTheEffectiveUsersName) {
    struct passwd* pw = ::getpwuid(::geteuid());
    if (pw == nullptr) GTEST_SKIP() << "effective user has no password entry";
    EXPECT_EQ(userName(), pw->pw_name);
}

// Saves and restores the variables the tests change.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable is saved as nullopt, which lets the restore remove it instead of
        // leaving it empty.
        for (const char* name : kNames) saved_.emplace_back(name, getEnv(name));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setEnv(name, *value);
            else
                unsetEnv(name);
        }
    }
    // A variable changed by a test must be listed here, or its change outlasts the test.
    static constexpr const char* kNames[] = {"HOME",
                                             "XDG_STATE_HOME",
                                             "XDG_CONFIG_HOME",
                                             "XDG_CONFIG_DIRS",
                                             "MIGRATA_PLATFORM_TEST_VAR",
                                             "Migrata_Mixed_Case"};

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(EnvTest, SetGetAndUnsetTellEmptyFromMissing) {
    unsetEnv("MIGRATA_PLATFORM_TEST_VAR");
    EXPECT_EQ(getEnv("MIGRATA_PLATFORM_TEST_VAR"), std::nullopt);
    setEnv("MIGRATA_PLATFORM_TEST_VAR", "");
    EXPECT_EQ(getEnv("MIGRATA_PLATFORM_TEST_VAR"), std::optional<std::string>(""));
    setEnv("MIGRATA_PLATFORM_TEST_VAR", "C:\\HVI\\Temp");
    EXPECT_EQ(getEnv("MIGRATA_PLATFORM_TEST_VAR"), std::optional<std::string>("C:\\HVI\\Temp"));
    unsetEnv("MIGRATA_PLATFORM_TEST_VAR");
    EXPECT_EQ(getEnv("MIGRATA_PLATFORM_TEST_VAR"), std::nullopt);
}

TEST_F(EnvTest, XdgFoldersFollowTheVariablesOrFallBackUnderHome) {
    setEnv("HOME", "/home/clerk");
    struct Case {
        std::optional<std::string> state, config;
        std::string expectState, expectConfig;
    };
    // An empty or relative value counts as unset and gives the folder under HOME.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "/home/clerk/.local/state", "/home/clerk/.config"},
        {"/var/state", "/etc/cfg", "/var/state", "/etc/cfg"},
        {"relative/state", "", "/home/clerk/.local/state", "/home/clerk/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectState);
        if (c.state)
            setEnv("XDG_STATE_HOME", *c.state);
        else
            unsetEnv("XDG_STATE_HOME");
        if (c.config)
            setEnv("XDG_CONFIG_HOME", *c.config);
        else
            unsetEnv("XDG_CONFIG_HOME");
        EXPECT_EQ(xdgStateHome(), c.expectState);
        EXPECT_EQ(xdgConfigHome(), c.expectConfig);
    }
}

TEST_F(EnvTest, SuiteFoldersOfTheUserAndOfTheMachine) {
    setEnv("HOME", "/home/clerk");
    unsetEnv("XDG_CONFIG_HOME");
    struct Case {
        std::optional<std::string> dirs;
        const char* machine;
    };
    // The first absolute entry wins, and a trailing slash is not doubled: "/srv/cfg/" gives
    // "/srv/cfg/Vanto".
    const Case cases[] = {
        {std::nullopt, "/etc/xdg/Vanto"},
        {"", "/etc/xdg/Vanto"},
        {"/opt/cfg:/etc/xdg", "/opt/cfg/Vanto"},
        {"relative:/srv/cfg/", "/srv/cfg/Vanto"},  // a relative entry does not count
        {"relative", "/etc/xdg/Vanto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        if (c.dirs)
            setEnv("XDG_CONFIG_DIRS", *c.dirs);
        else
            unsetEnv("XDG_CONFIG_DIRS");
        EXPECT_EQ(suiteMachineFolder(), c.machine);
    }
    EXPECT_EQ(suiteUserFolder(), "/home/clerk/.config/Vanto");
    setEnv("XDG_CONFIG_HOME", "/cfg/");
    EXPECT_EQ(suiteUserFolder(), "/cfg/Vanto");
}

TEST_F(EnvTest, ExpandEnvironmentStringsReplacesSetVariablesOnly) {
    setEnv("MIGRATA_PLATFORM_TEST_VAR", "/tmp/hvi");
    setEnv("Migrata_Mixed_Case", "mixed");
    struct Case {
        const char* text;
        const char* expanded;
    };
    // A percent sign that closes no known name stays and the next one may still open a name: in
    // "100% of %MIGRATA_PLATFORM_TEST_VAR%" the text " of " is no variable, yet the one after it
    // is replaced.
    const Case cases[] = {
        {"%MIGRATA_PLATFORM_TEST_VAR%\\x", "/tmp/hvi\\x"},
        {"a%MIGRATA_PLATFORM_TEST_VAR%b%MIGRATA_PLATFORM_TEST_VAR%", "a/tmp/hvib/tmp/hvi"},
        {"%migrata_mixed_case%", "mixed"},  // names as Windows takes them, without case
        {"%NOT_SET_ANYWHERE_42%", "%NOT_SET_ANYWHERE_42%"},
        {"100% of %MIGRATA_PLATFORM_TEST_VAR%", "100% of /tmp/hvi"},
        {"%%", "%%"},
        {"50%", "50%"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(expandEnvironmentStrings(c.text), c.expanded) << c.text;
}

TEST_F(EnvTest, HomeFallsBackToThePasswordDatabase) {
    setEnv("HOME", "/home/clerk");
    EXPECT_EQ(homeFolder(), "/home/clerk");
    unsetEnv("HOME");
    struct passwd* pw = ::getpwuid(::geteuid());
    if (pw == nullptr) GTEST_SKIP() << "effective user has no password entry";
    EXPECT_EQ(homeFolder(), pw->pw_dir);
    unsetEnv("XDG_CONFIG_HOME");
    // A home of "/" must give "/.config", not "//.config".
    EXPECT_EQ(xdgConfigHome(),
              std::string(pw->pw_dir) == "/" ? "/.config" : std::string(pw->pw_dir) + "/.config");
}

}  // namespace
}  // namespace platform

/*
 * Checks the system helpers: option variable, version table, profile files, clock and screen
 * values, worker threads and the per-user state store. Much of their input is process-wide, namely
 * environment variables, the globals behind gv and the fixture's clock, so tests set it, call a
 * helper and compare. ScopedEnv limits an environment change to its block. The permission test
 * runs its calls in a forked child and reads the result from the exit status, while the thread
 * tests get theirs through a future filled by the thread procedure.
 */
#include "runtime/syshelp.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/process.h"
#include "runtime/fatal_test_support.h"
#include "runtime/globals.h"

namespace {

using runtime_test::FatalFixture;
using runtime_test::ScopedEnv;

// Gives the tests below tmp_ and clock_ from FatalFixture; tests that need neither use plain TEST.
class SysHelpTest : public FatalFixture {};

TEST(OptionVariable, ItemsAndValues) {
    struct Case {
        // An unset variable (nullopt) and an empty one are separate cases, although both must
        // yield no item and the default.
        std::optional<std::string> variable;
        const char* name;
        bool switchOff;
        const char* item;
        const char* value;  // with the default "dflt"
    };
    // Names match without regard to case, and the item returned runs from the match to the next
    // blank. The value lies between the item's first "=" and the following one, so "a=b=c" gives
    // "b". An item without "=", or with nothing after it, gives the default, as does a true
    // switchOff, which hides even a variable that is present.
    const Case cases[] = {
        {"hviRenameApp Port=8080", "renameapp", false, "RenameApp", "dflt"},
        {"hviRenameApp Port=8080", "port", false, "Port=8080", "8080"},
        {"hviRenameApp Port=8080", "PORT", true, "", "dflt"},
        // The match need not start an item.
        {"abcNAME=7", "name", false, "NAME=7", "7"},
        // A value is cut at the next "=".
        {"x a=b=c", "a=", false, "a=b=c", "b"},
        {"empty= other", "empty", false, "empty=", "dflt"},
        {"hviRenameApp", "missing", false, "", "dflt"},
        {"   ", "x", false, "", "dflt"},
        {"", "x", false, "", "dflt"},
        {std::nullopt, "hviRenameApp", false, "", "dflt"},
        {"a b", "", false, "", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable.value_or("(unset)")) + " / " + c.name);
        ScopedEnv env("whviOpt", c.variable);
        EXPECT_EQ(getWHviOptVar(c.name, c.switchOff), c.item);
        EXPECT_EQ(getWHviOptVal(c.name, "dflt", c.switchOff), c.value);
        // Existence must agree with the item lookup: an option exists exactly when its item is not
        // empty.
        EXPECT_EQ(whviOptVarExists(c.name, c.switchOff), std::string(c.item) != "");
    }
}

TEST(OptionVariable, MakersDataSetsAndRenamedPrograms) {
    // The firm name is global state shared with other tests, so it is saved here and put back at
    // the end, where the list of names is emptied too.
    const std::string savedFirm = gv->gvCN;
    ScopedEnv env("whviOpt", std::string("hviRenameApp"));
    gv->gvCN = "The HVI Support Office";
    EXPECT_FALSE(isHviDataSet());  // no names known
    EXPECT_FALSE(hviRenameApp());
    // One match in the list is enough: "hvi support" is found inside "The HVI Support Office"
    // despite the different case, while "nobody" is not.
    setHviDataSetNames({"nobody", "hvi support"});
    EXPECT_TRUE(isHviDataSet());
    EXPECT_TRUE(hviRenameApp());
    {
        // The data set still matches here, so the false result shows that hviRenameApp also needs
        // the option. The check before the names were set showed the reverse.
        ScopedEnv off("whviOpt", std::nullopt);
        EXPECT_FALSE(hviRenameApp());
    }
    gv->gvCN = "Smith & Jones";
    EXPECT_FALSE(isHviDataSet());
    setHviDataSetNames({});
    gv->gvCN = savedFirm;
}

TEST_F(SysHelpTest, AsyncProcessingOnlyOnAQuietMainThread) {
    EXPECT_TRUE(doAsyncProcess());
    struct Case {
        const char* what;
        std::function<void(int)> set;
    };
    const Case cases[] = {
        {"error handling", [](int v) { gv->gvInErrorHandler = v; }},
        {"progress timer", [](int v) { gv->gvInProgressTimer = uint8_t(v); }},
        {"lock wait", [](int v) { gv->gvLockWaitCount = v; }},
        {"file lock held", [](int v) { getThreadGlobals()->fileLocksHeld = v; }},
    };
    // Each condition is raised alone and then cleared, which proves that it blocks by itself and
    // leaves nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(1);
        EXPECT_FALSE(doAsyncProcess());
        c.set(0);
        EXPECT_TRUE(doAsyncProcess());
    }
    // Starts as true so that the final check can pass only if the worker really wrote false; join
    // makes the write visible before it is read.
    bool onWorker = true;
    std::thread([&] { onWorker = doAsyncProcess(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(OsVersion, VersionTable) {
    struct Case {
        uint32_t platformId, major, minor;
        uint8_t productType;
        int code;
        const char* name;
    };
    // Code 0 means no table entry, but the name may still be built from the numbers: NT 5.3 gives
    // "Windows NT 5.3", whereas NT 10.0 gives "Unknown OS". For 6.0 and 6.1 the product type
    // decides as well: 6.0 with type 1 is code 10, with type 2 code 11, and with type 0 there is
    // no entry.
    const Case cases[] = {
        {PLATFORM_WIN32S, 3, 10, 1, 1, "Windows 3.1"},
        {PLATFORM_WIN9X, 4, 0, 1, 2, "Windows 95"},
        {PLATFORM_WIN9X, 4, 10, 1, 3, "Windows 98"},
        {PLATFORM_WIN9X, 4, 90, 1, 4, "Windows ME"},
        {PLATFORM_NT, 3, 51, 1, 5, "Windows NT 3.51"},
        {PLATFORM_NT, 4, 0, 1, 6, "Windows NT 4.0"},
        {PLATFORM_NT, 5, 0, 1, 7, "Windows 2000"},
        {PLATFORM_NT, 5, 1, 1, 8, "Windows XP"},
        {PLATFORM_NT, 5, 2, 3, 9, "Windows Server 2003"},
        {PLATFORM_NT, 5, 3, 1, 0, "Windows NT 5.3"},
        {PLATFORM_NT, 6, 0, 1, 10, "Windows Vista"},
        {PLATFORM_NT, 6, 0, 2, 11, "Windows Server 2008"},
        {PLATFORM_NT, 6, 0, 0, 0, "Windows NT 6.0"},
        {PLATFORM_NT, 6, 1, 1, 12, "Windows 7"},
        {PLATFORM_NT, 6, 1, 3, 13, "Windows Server 2008 R2"},
        {PLATFORM_NT, 6, 1, 9, 0, "Windows NT 6.1"},
        {PLATFORM_NT, 6, 2, 1, 0, "Windows NT 6.2"},
        {PLATFORM_NT, 10, 0, 1, 0, "Unknown OS"},
        {PLATFORM_LINUX, 6, 1, 1, 0, "Unknown OS"},
    };
    for (const Case& c : cases) {
        OsVersionInfo info;
        info.platformId = c.platformId;
        info.majorVersion = c.major;
        info.minorVersion = c.minor;
        info.productType = c.productType;
        std::string name;
        EXPECT_EQ(GetOSVersion(&name, info), c.code) << c.name;
        EXPECT_EQ(name, c.name);
        // The name is optional; a null pointer must not change the code.
        EXPECT_EQ(GetOSVersion(nullptr, info), c.code);
    }
    const OsVersionInfo here = currentOsVersionInfo();
    EXPECT_EQ(here.platformId, PLATFORM_LINUX);
    EXPECT_GT(here.majorVersion, 1u);
    std::string name;
    // Without a version argument the running system is used, and Linux is not in the table.
    EXPECT_EQ(GetOSVersion(&name), 0);
    EXPECT_EQ(name, "Unknown OS");
    EXPECT_EQ(runningElevated(), ::geteuid() == 0);
    EXPECT_FALSE(isUACEnabled());
}

TEST_F(SysHelpTest, ProfileFileLivesInTheUsersOwnFolder) {
    // Nothing has created the folder yet; the write has to do it, and the mode checked below is
    // the one it gave.
    ASSERT_EQ(hvWriteProfile("RORER Window Size", "ActiveUsers", "1,2,3,4", "HVI.INI"), 1);
    const std::string folder = tmp_ / "config" + "/Vanto";
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(testsupport::readNative(folder + "/HVI.INI"), "[RORER Window Size]\r\nActiveUsers=1,2,3,4\r\n");
    std::string path;
    EXPECT_EQ(getHviAppDataPath(path), 1);
    EXPECT_EQ(path, folder);

    char buf[161];
    // The key is found although its case differs from the one written. The result is the number of
    // characters copied, 7 for "1,2,3,4", without the terminating zero.
    EXPECT_EQ(hvGetProfile("RORER Window Size", "activeusers", "", buf, sizeof buf, "HVI.INI"), 7u);
    EXPECT_STREQ(buf, "1,2,3,4");
    // Any other name, in any case, is a file of the data folder.
    testsupport::writeNative(dataFolder() + "/hvi.ini", "[RORER Window Size]\nActiveUsers=9,9,9,9\n");
    EXPECT_EQ(hvGetProfile("RORER Window Size", "ActiveUsers", "", buf, sizeof buf, "hvi.ini"), 7u);
    EXPECT_STREQ(buf, "9,9,9,9");
    // Missing names.
    EXPECT_EQ(hvGetProfile("S", "k", "d", buf, sizeof buf, nullptr), 0u);
    // The result is 0 and not 1, so even the default "d" is not counted when there is no file
    // name.
    EXPECT_EQ(hvGetProfile("S", "k", "d", buf, sizeof buf, ""), 0u);
    EXPECT_EQ(hvWriteProfile(nullptr, "k", "v", "HVI.INI"), 0);
    EXPECT_EQ(hvWriteProfile("S", "k", "v", nullptr), 0);

    // A configuration folder that cannot be made gives no profile file.
    testsupport::writeNative(tmp_ / "blocked", "a file, not a folder");
    // The variable now points at a regular file, so no folder can be created beneath it.
    ScopedEnv config("XDG_CONFIG_HOME", tmp_ / "blocked");
    EXPECT_EQ(getHviAppDataPath(path), 0);
    // path still held the folder from the earlier call; a failure has to empty it.
    EXPECT_EQ(path, "");
    EXPECT_EQ(hvGetProfile("S", "k", "d", buf, sizeof buf, "HVI.INI"), 0u);
    EXPECT_EQ(hvWriteProfile("S", "k", "v", "HVI.INI"), 0);
}

TEST_F(SysHelpTest, PermissionNoticeIsShownOncePerProcess) {
    // The folder belongs to someone else (as root: the child runs as nobody) or is
    // closed to its user; the child's exit status is the number of notices shown.
    const std::string folder = tmp_ / "config" + "/Vanto";
    std::filesystem::create_directories(folder);
    // The parent folders must be open to other users, or the child, once it has given up root,
    // could not even reach the folder under test.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((tmp_ / "config").c_str(), 0755), 0);
    // Root ignores mode bits, so as root the folder stays root's own with 0700 and the child
    // changes user. An ordinary user closes the folder to itself with mode 0.
    ASSERT_EQ(::chmod(folder.c_str(), ::geteuid() == 0 ? 0700 : 0), 0);
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Statuses from 100 up report a failed step in the child, well apart from the small number
        // of notices expected. _exit also keeps the child from running the parent's test cleanup.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(100);
        ui::Headless quiet;
        ui::setInteraction(&quiet);
        std::string path;
        const int first = getHviAppDataPath(path);
        const int second = getHviAppDataPath(path);
        // A closed folder is still reported as found, with its path, on both calls; only the
        // notice differs between them.
        if (first != 1 || second != 1 || path != folder) ::_exit(101);
        const auto boxes = quiet.messages();
        if (!boxes.empty() && (boxes[0].caption != "Permissions Change Required" ||
                               boxes[0].text != "The Vanto application data folder needs to be updated.\n"
                                                "This process will require administrative user rights." ||
                               boxes[0].kind != ui::MessageRequest::OwnDialog))
            ::_exit(102);
        ::_exit(int(boxes.size()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0700);
    // The folder's mode was restored before this check because a failing ASSERT leaves the test at
    // once, and the folder could then be hard to remove.
    ASSERT_TRUE(WIFEXITED(status));
    // Two calls were made, so a status of 1 means that the second stayed silent.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(SysHelpTest, SmallHelpers) {
    const std::string host = platform::computerName();
    if (host.empty()) {
        EXPECT_EQ(hvGetComputerName(), "");
    } else {
        // The name is cut to 15 characters before the two backslashes are put in front.
        EXPECT_EQ(hvGetComputerName(), "\\\\" + host.substr(0, 15));
    }
    clock_.setTick(123456);
    EXPECT_EQ(hvMakeGUID(), "123456");

    EXPECT_EQ(hvGetTwipsPerPixelX(), 15);
    // An inch has 1440 twips: 1440 / 120 = 12, and at 96 dpi 1440 / 96 = 15. A dpi of 0 gives 15
    // as well instead of dividing by zero.
    setScreenLogicalDpiX(120);
    EXPECT_EQ(hvGetTwipsPerPixelX(), 12);
    setScreenLogicalDpiX(0);
    EXPECT_EQ(hvGetTwipsPerPixelX(), 15);

    platform::LocalTime t;
    HVGetLocalTime(&t);
    EXPECT_EQ(t, (platform::LocalTime{2024, 3, 2, 5, 14, 7, 9, 0}));
    // The override replaces the date and day of week only; the time of day, 14:07:09, still comes
    // from the clock.
    gv->gvDateOverride = 1;
    gv->gvOverrideYear = 1999;
    gv->gvOverrideMonth = 12;
    gv->gvOverrideDayOfWeek = 5;
    gv->gvOverrideDay = 31;
    HVGetLocalTime(&t);
    EXPECT_EQ(t, (platform::LocalTime{1999, 12, 5, 31, 14, 7, 9, 0}));
    // A null target is accepted; the call only has to return.
    HVGetLocalTime(nullptr);
}

// What a worker thread saw, handed back when its procedure ends.
struct ThreadReport {
    uint32_t threadId = 0;
    bool fatalSignalStack = false;
    size_t stackSize = 0;
    bool resumedFirst = false;  // the test had resumed it before the procedure ran
};

// The procedure's parameter, owned by the procedure: a thread nobody waits for
// never writes into a test that has already returned.
struct ThreadParam {
    // May be null, for a thread whose start order is not checked; recordThread then reports
    // resumedFirst as true.
    const std::atomic<bool>* resumed = nullptr;
    std::promise<ThreadReport> report;
};

// Takes ownership of the parameter first, so it is freed on every way out. The report is collected
// completely before set_value, since the waiting test may go on from that moment. The return value
// 42 is what join must hand back.
unsigned recordThread(void* param) {
    std::unique_ptr<ThreadParam> p(static_cast<ThreadParam*>(param));
    ThreadReport r;
    r.resumedFirst = p->resumed == nullptr || p->resumed->load();
    // Passing null as the new stack only queries the current one. If SS_DISABLE is clear, the
    // thread has an alternate signal stack, which lets a handler run even after the normal stack
    // has overflowed.
    stack_t alt{};
    ::sigaltstack(nullptr, &alt);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &r.stackSize);
        pthread_attr_destroy(&attr);
    }
    r.threadId = platform::currentThreadId();
    r.fatalSignalStack = (alt.ss_flags & SS_DISABLE) == 0;
    p->report.set_value(r);
    return 42;
}

TEST(Threads, StartSuspendedResumeAndJoin) {
    std::atomic<bool> resumed{false};
    auto* param = new ThreadParam{&resumed, {}};
    // The future must be taken before the thread starts, because afterwards param belongs to the
    // procedure, which deletes it.
    std::future<ThreadReport> report = param->report.get_future();
    auto thread = hvAfxBeginThread(recordThread, param, 0, 512 * 1024, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // Running (its id is known), but its procedure waits for the resume.
    while (thread->threadId() == 0) std::this_thread::yield();
    EXPECT_FALSE(thread->finished());
    // A wait of zero seconds only polls: timeout means that no report has been delivered yet.
    EXPECT_EQ(report.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Set before resume, so the procedure can read true only if it really waited; the other order
    // would leave a race.
    resumed = true;
    EXPECT_TRUE(thread->resume());
    // The thread is no longer suspended, so a second resume has nothing to do and says so.
    EXPECT_FALSE(thread->resume());
    EXPECT_EQ(thread->join(), 42u);
    EXPECT_TRUE(thread->finished());
    const ThreadReport r = report.get();
    EXPECT_TRUE(r.resumedFirst) << "the procedure ran before the thread was resumed";
    EXPECT_NE(r.threadId, platform::currentThreadId());
    EXPECT_EQ(thread->threadId(), r.threadId);
    EXPECT_TRUE(r.fatalSignalStack);
    // The requested 512 * 1024 = 524,288 bytes are a minimum; the system may round up.
    EXPECT_GE(r.stackSize, 512u * 1024u);

    // A thread that is not waited for runs on; one never resumed is let go. Both
    // run their procedure to its end.
    for (unsigned flags : {0u, CREATE_SUSPENDED}) {
        auto* detached = new ThreadParam;
        std::future<ThreadReport> done = detached->report.get_future();
        // reset drops the handle at once, without join or resume.
        hvAfxBeginThread(recordThread, detached, 0, 0, flags).reset();
        // The limit turns a procedure that never runs into a failed test instead of a hang.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << flags;
        EXPECT_NE(done.get().threadId, 0u);
    }
    // Without a procedure no thread is made and the result is null.
    EXPECT_EQ(hvAfxBeginThread(nullptr, nullptr), nullptr);
}

TEST_F(SysHelpTest, UserStateStore) {
    const std::string base = tmp_ / "state" + "/HVI";
    EXPECT_EQ(userStateFolder(""), base);
    EXPECT_EQ(userStateFolder("OATempDir"), base + "/OATempDir");
    const std::string file = userStateFolder("OATempDir/ABCDE") + "/machineId";
    EXPECT_FALSE(readUserStateFile(file).has_value());
    // Neither the file nor its folders exist yet, so the write has to create the whole chain; the
    // modes checked below are 0600 for the file and 0700 for each folder.
    ASSERT_TRUE(writeUserStateFile(file, "00V"));
    EXPECT_EQ(readUserStateFile(file).value_or(""), "00V");
    // A second write replaces the content rather than adding to it.
    ASSERT_TRUE(writeUserStateFile(file, "010"));
    EXPECT_EQ(readUserStateFile(file).value_or(""), "010");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const std::string& folder : {base, base + "/OATempDir", base + "/OATempDir/ABCDE"}) {
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(listUserStateFolder(base + "/OATempDir/ABCDE"), (std::vector<std::string>{"machineId"}));
    EXPECT_TRUE(removeUserStateFile(file));
    EXPECT_TRUE(removeUserStateFile(file));  // already gone
    EXPECT_FALSE(readUserStateFile(file).has_value());

    struct Case {
        const char* id;
        bool usable;
    };
    // An id becomes a folder name, so separators, "..", blanks and the empty string are refused
    // with an empty result. The last id fails by its length of 33 characters.
    for (Case c :
         {Case{"ABCDE", true}, Case{"00V1a", true}, Case{"", false}, Case{"..", false}, Case{"A/B", false},
          Case{"A\\B", false}, Case{"ABC DE", false}, Case{"123456789012345678901234567890123", false}}) {
        EXPECT_EQ(oaTempDirKeyFolder(c.id), c.usable ? base + "/OATempDir/" + c.id : "") << c.id;
    }
}

}  // namespace

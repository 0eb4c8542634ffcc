// Several programs changing one store at once: the registry hives and the INI
// files are read whole and replaced whole, so without the write lock two writers
// lose each other's changes.
#include "platform/storelock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/native.h"
#include "platform/registry.h"
#include "platform/winerror.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;

constexpr int kValuesEach = 100;

// Runs the body in a child process; its answer is the exit status.
pid_t startChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// The child's exit status, or 128 and the signal that ended it.
int waitChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A scratch folder in memory where there is one: every change flushes the store
// to the disk, and what is tried here is the locking, not the disk.
class MemoryFolder {
public:
    MemoryFolder() {
        std::string pattern = ::access("/dev/shm", W_OK | X_OK) == 0
                                  ? std::string("/dev/shm/migrata-XXXXXX")
                                  : std::string(MIGRATA_TEST_TMP) + "/lock-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~MemoryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

class StoreLockTest : public ::testing::Test {
protected:
    void SetUp() override { setRegistryStores(tmp_ / "user/HKCU.registry", tmp_ / "machine/HKLM.registry"); }
    void TearDown() override { setRegistryStores("", ""); }

    // Two writers and a reader at once; the reader runs until the writers are done.
    void runTogether(const std::function<int(char)>& writer, const std::function<int()>& readOnce) {
        const std::string stop = tmp_ / "stop";
        const pid_t reader = startChild([&] {
            int reads = 0;
            while (!exists(stop)) {
                if (int fault = readOnce()) return fault;
                ++reads;
                ::usleep(1000);  // room for the writers on a busy machine
            }
            if (int fault = readOnce()) return fault;
            return reads > 0 ? 0 : 99;
        });
        const pid_t a = startChild([&] { return writer('A'); });
        const pid_t b = startChild([&] { return writer('B'); });
        EXPECT_EQ(waitChild(a), 0);
        EXPECT_EQ(waitChild(b), 0);
        testsupport::writeNative(stop, "");
        EXPECT_EQ(waitChild(reader), 0);
    }

    MemoryFolder tmp_;
};

std::string dword(int i) { return std::string(reinterpret_cast<const char*>(&i), 4); }

// The number of the load key's values; -1 when a read failed otherwise than by
// finding nothing yet.
int loadValueCount() {
    HKEY key = nullptr;
    const uint32_t err = regOpenKeyEx(HKEY_CURRENT_USER, "Software\\HVI\\Load", KEY_READ, &key);
    if (err == ERROR_FILE_NOT_FOUND) return 0;
    if (err != ERROR_SUCCESS) return -1;
    uint32_t values = 0;
    const uint32_t info = regQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr);
    regCloseKey(key);
    return info == ERROR_SUCCESS ? int(values) : -1;
}

TEST_F(StoreLockTest, TwoWritersAndAReaderShareAHive) {
    int seen = 0;
    runTogether(
        [](char who) {
            HKEY key = nullptr;
            if (regCreateKeyEx(HKEY_CURRENT_USER, "Software\\HVI\\Load", 0, KEY_ALL_ACCESS, &key, nullptr) !=
                ERROR_SUCCESS)
                return 1;
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string name = std::string(1, who) + std::to_string(i);
                const std::string data = dword(i);
                if (regSetValueEx(key, name.c_str(), REG_DWORD,
                                  reinterpret_cast<const unsigned char*>(data.data()), 4) != ERROR_SUCCESS)
                    return 2;
            }
            regCloseKey(key);
            return 0;
        },
        [&] {
            // Values are only ever added, so a reader never sees fewer than before.
            const int count = loadValueCount();
            if (count < 0) return 3;
            if (count < seen) return 4;
            seen = count;
            return 0;
        });
    EXPECT_EQ(loadValueCount(), 2 * kValuesEach);
    HKEY key = nullptr;
    ASSERT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "Software\\HVI\\Load", KEY_READ, &key), ERROR_SUCCESS);
    for (char who : {'A', 'B'}) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string name = std::string(1, who) + std::to_string(i);
            int value = -1;
            uint32_t size = 4, type = 0;
            ASSERT_EQ(
                regQueryValueEx(key, name.c_str(), &type, reinterpret_cast<unsigned char*>(&value), &size),
                ERROR_SUCCESS)
                << name;
            EXPECT_EQ(value, i);
        }
    }
    regCloseKey(key);
}

// Whether the text is what a writer of the INI test leaves: the section, then
// keys "A1=1", each line ended.
bool wholeLoadIni(const std::string& content, size_t* keys) {
    *keys = 0;
    size_t pos = 0;
    bool first = true;
    while (pos < content.size()) {
        const size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) return false;
        const std::string line = content.substr(pos, end - pos);
        pos = end + 2;
        if (first) {
            if (line != "[Load]") return false;
            first = false;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || (line[0] != 'A' && line[0] != 'B') ||
            line.substr(1, eq - 1) != line.substr(eq + 1))
            return false;
        ++*keys;
    }
    return !first;
}

TEST_F(StoreLockTest, TwoWritersAndAReaderShareHviIni) {
    const std::string ini = tmp_ / "HVI.INI";
    size_t seen = 0;
    runTogether(
        [&](char who) {
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string key = std::string(1, who) + std::to_string(i);
                if (!writePrivateProfileString("Load", key.c_str(), std::to_string(i).c_str(), ini)) return 1;
            }
            return 0;
        },
        [&] {
            std::string content;
            const int err = native::readWhole(ini, &content);
            if (err == ENOENT) return 0;
            if (err != 0) return 2;
            size_t keys = 0;
            if (!wholeLoadIni(content, &keys)) return 3;
            if (keys < seen) return 4;
            seen = keys;
            return 0;
        });
    EXPECT_EQ(profileKeys("Load", ini).size(), size_t(2 * kValuesEach));
    for (char who : {'A', 'B'}) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string key = std::string(1, who) + std::to_string(i);
            EXPECT_EQ(readProfileValue("Load", key, ini), std::to_string(i)) << key;
        }
    }
}

TEST_F(StoreLockTest, AWriterKilledHoldingTheLockBlocksNobody) {
    const std::string hive = registryStoreFile(HKEY_CURRENT_USER);
    const std::string ini = tmp_ / "HVI.INI";
    ASSERT_EQ(
        regSetValueEx(HKEY_CURRENT_USER, "before", REG_SZ, reinterpret_cast<const unsigned char*>("1"), 1),
        ERROR_SUCCESS);
    ASSERT_TRUE(writePrivateProfileString("S", "before", "1", ini));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = startChild([&] {
        StoreLock lock, iniLock;
        if (lock.acquire(hive, 0600) != ERROR_SUCCESS) return 1;
        if (iniLock.acquire(ini, 0600) != ERROR_SUCCESS) return 1;
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) return 2;
        for (;;) ::pause();
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // While it lives it holds the lock...
    StoreLock probe;
    EXPECT_EQ(probe.acquire(hive, 0600, 0), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(probe.acquire(ini, 0600, 0), ERROR_LOCK_VIOLATION);
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    EXPECT_EQ(waitChild(writer), 128 + SIGKILL);
    // ...and once it is gone the next writer does not wait at all.
    FakeClock fake;
    ScopedClock installed(fake);
    EXPECT_EQ(
        regSetValueEx(HKEY_CURRENT_USER, "after", REG_SZ, reinterpret_cast<const unsigned char*>("2"), 1),
        ERROR_SUCCESS);
    EXPECT_TRUE(writePrivateProfileString("S", "after", "2", ini));
    EXPECT_EQ(fake.sleepCount(), 0u);
    EXPECT_EQ(profileKeys("S", ini), (std::vector<std::string>{"before", "after"}));
    uint32_t size = 0;
    EXPECT_EQ(regQueryValueEx(HKEY_CURRENT_USER, "before", nullptr, nullptr, &size), ERROR_SUCCESS);
}

}  // namespace

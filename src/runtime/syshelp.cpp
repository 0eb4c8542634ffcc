/*
 * Answers the program's questions about threads, system version, per-user files, options and time
 * on Linux. An HvThread and its running thread share one State through a shared_ptr, so either may
 * end first; the mutex in it guards the release and the result that pass between them. Profile
 * calls for "HVI.INI" go through getHviAppDataPath, which makes the folder before the file is
 * used, while state files get their place from userStateFolder and their folders from
 * makeUserFolders. Process-wide settings (data set names, screen resolution, the notice flag) sit
 * in file-local variables behind a mutex or atomics.
 */
#include "runtime/syshelp.h"

#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/fsinfo.h"
#include "platform/ini.h"
#include "platform/native.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

namespace {

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Position of the first match ignoring ASCII case, npos for none. An empty search text counts as
// not found, unlike in std::string::find.
size_t findNoCase(const std::string& text, const std::string& what) {
    if (what.empty() || what.size() > text.size()) return std::string::npos;
    // The bound keeps text[i + j] inside the text; the size test above has already dealt with a
    // search text longer than the text.
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < what.size() && upper(text[i + j]) == upper(what[j])) ++j;
        if (j == what.size()) return i;
    }
    return std::string::npos;
}

// Reads a plain int32_t field atomically without changing its type. Code that writes the field at
// the same time must use atomic access too.
int32_t atomicRead(int32_t& value) { return std::atomic_ref<int32_t>(value).load(); }

}  // namespace

bool doAsyncProcess() {
    if (gv->gvInErrorHandler.load() != 0) return false;
    if (gv->gvInProgressTimer.load() != 0) return false;
    if (platform::currentThreadId() != gv->gvMainThreadId) return false;
    if (gv->gvLockWaitCount.load() > 0) return false;
    return atomicRead(getThreadGlobals()->fileLocksHeld) <= 0;
}

// ---------------------------------------------------------------------------
// Worker threads

struct HvThread::State {
    // proc and param are set before the thread is created and not changed afterwards, so the
    // thread reads them without the mutex.
    unsigned (*proc)(void*) = nullptr;
    void* param = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    // released, done and result are guarded by mutex; wake signals a change of released.
    bool released = false;
    bool done = false;
    unsigned result = 0;
    // Atomic because threadId reads it without taking the mutex.
    std::atomic<uint32_t> tid{0};
    // Filled in by pthread_create and given up once, either to pthread_join in join or to
    // pthread_detach in the destructor.
    pthread_t handle{};
};

namespace {

void* threadMain(void* arg) {
    // The thread owns one reference to the shared state until it ends.
    auto* holder = static_cast<std::shared_ptr<HvThread::State>*>(arg);
    // The heap holder only carries the reference through the void* argument. Once moved into this
    // local, the state lives until the thread ends, even if the HvThread object has gone.
    std::shared_ptr<HvThread::State> state = std::move(*holder);
    delete holder;
    // Set before the wait below, so a thread that is still suspended can already report its id.
    state->tid = platform::currentThreadId();
    prepareThreadForFatalSignals();
    {
        std::unique_lock lock(state->mutex);
        // The predicate covers spurious wake-ups and a release that came before this wait: a
        // thread not created suspended passes straight through.
        state->wake.wait(lock, [&] { return state->released; });
    }
    // Runs without the mutex, so that resume and finished do not block for as long as the
    // procedure works.
    const unsigned result = state->proc(state->param);
    // Declared after state and so destroyed before it: the mutex is unlocked before this thread's
    // reference to the state is dropped.
    std::lock_guard lock(state->mutex);
    state->result = result;
    state->done = true;
    return nullptr;
}

}  // namespace

std::unique_ptr<HvThread> hvAfxBeginThread(unsigned (*proc)(void*), void* param, int, unsigned stackSize,
                                           unsigned createFlags, const void*) {
    HV_TRACE("hvAfxBeginThread");
    if (!proc) return nullptr;
    // The constructor is private and open to this friend function, which std::make_unique could
    // not use.
    std::unique_ptr<HvThread> thread(new HvThread);
    thread->state_ = std::make_shared<HvThread::State>();
    thread->state_->proc = proc;
    thread->state_->param = param;
    // Without the flag the thread counts as released from the start, and a later resume answers
    // false.
    thread->state_->released = (createFlags & CREATE_SUSPENDED) == 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        // Raised to the system minimum, below which pthread_attr_setstacksize refuses the size,
        // then rounded up to whole pages: with 4096-byte pages 1000000 becomes 245 * 4096 =
        // 1003520.
        size_t size = stackSize < PTHREAD_STACK_MIN ? size_t(PTHREAD_STACK_MIN) : size_t(stackSize);
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) size = (size + size_t(page) - 1) / size_t(page) * size_t(page);
        pthread_attr_setstacksize(&attr, size);
    }
    // Ownership of the holder passes to threadMain once the thread is created; if creation fails,
    // it is deleted here.
    auto* holder = new std::shared_ptr<HvThread::State>(thread->state_);
    const int rc = pthread_create(&thread->state_->handle, &attr, threadMain, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        // pthread functions return their error number instead of setting errno, so rc is what gets
        // converted.
        platform::setLastErrorFromErrno(rc);
        return nullptr;
    }
    return thread;
}

HvThread::~HvThread() {
    if (state_ && !joined_) {
        // A thread left suspended would wait for ever: let it run to its end.
        resume();
        // Detaching lets the system free the thread's resources at its end without a join. After a
        // join the handle is used up, hence the joined_ test.
        pthread_detach(state_->handle);
    }
}

// The flag changes under the mutex, so the thread cannot miss the notification between testing
// released and going to sleep.
bool HvThread::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->released) return false;
    state_->released = true;
    state_->wake.notify_all();
    return true;
}

// Releases a suspended thread first, since waiting for it would otherwise never end. Later calls
// skip the wait and return the stored result. joined_ has no lock, so only one thread at a time
// may call this.
unsigned HvThread::join() {
    if (!joined_) {
        resume();
        pthread_join(state_->handle, nullptr);
        joined_ = true;
    }
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

// done is set under the same lock as result, after the procedure has returned; the thread itself
// may still be on its last steps.
bool HvThread::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

uint32_t HvThread::threadId() const { return state_->tid.load(); }

// ---------------------------------------------------------------------------
// Operating system

OsVersionInfo currentOsVersionInfo() {
    OsVersionInfo info;
    info.platformId = PLATFORM_LINUX;
    info.productType = 1;
    struct utsname u;
    if (::uname(&u) == 0) {
        unsigned a = 0, b = 0, c = 0;
        // Parts that cannot be read keep their 0: "5.15-rc1" gives 5, 15, 0. If uname fails, all
        // three numbers stay 0.
        std::sscanf(u.release, "%u.%u.%u", &a, &b, &c);
        info.majorVersion = a;
        info.minorVersion = b;
        info.buildNumber = c;
    }
    return info;
}

// Looks the record up in a fixed table. A version outside it gives code 0, with either "Unknown
// OS" or a generic NT name; name may be null when only the code is wanted.
int GetOSVersion(std::string* name, const OsVersionInfo& info) {
    std::string text = "Unknown OS";
    int code = 0;
    const uint32_t major = info.majorVersion, minor = info.minorVersion;
    const bool workstation = info.productType == 1;
    // A domain controller counts as a server. A product type of 0 is neither, so NT 6.0 then gets
    // the name "Windows NT 6.0" and code 0.
    const bool server = info.productType == 2 || info.productType == 3;
    switch (info.platformId) {
        case PLATFORM_WIN32S:
            text = "Windows 3.1";
            code = 1;
            break;
        case PLATFORM_WIN9X:
            if (minor == 10) {
                text = "Windows 98";
                code = 3;
            } else if (minor == 90) {
                text = "Windows ME";
                code = 4;
            } else {
                text = "Windows 95";
                code = 2;
            }
            break;
        case PLATFORM_NT:
            if (major == 3) {
                // Minor 51 gives "Windows NT 3.51"; the code is 5 for any 3.x.
                text = "Windows NT 3." + std::to_string(minor);
                code = 5;
            } else if (major == 4) {
                text = "Windows NT 4." + std::to_string(minor);
                code = 6;
            } else if (major == 5) {
                if (minor == 0) {
                    text = "Windows 2000";
                    code = 7;
                } else if (minor == 1) {
                    text = "Windows XP";
                    code = 8;
                } else if (minor == 2) {
                    text = "Windows Server 2003";
                    code = 9;
                } else
                    text = "Windows NT 5." + std::to_string(minor);
            } else if (major == 6) {
                if (minor == 0 && workstation) {
                    text = "Windows Vista";
                    code = 10;
                } else if (minor == 0 && server) {
                    text = "Windows Server 2008";
                    code = 11;
                } else if (minor == 1 && workstation) {
                    text = "Windows 7";
                    code = 12;
                } else if (minor == 1 && server) {
                    text = "Windows Server 2008 R2";
                    code = 13;
                } else
                    text = "Windows NT 6." + std::to_string(minor);
            }
            break;
        // PLATFORM_LINUX ends here, so the one-argument form answers "Unknown OS" and 0 on this
        // system.
        default:
            break;
    }
    if (name) *name = text;
    return code;
}

int GetOSVersion(std::string* name) { return GetOSVersion(name, currentOsVersionInfo()); }

bool runningElevated() { return ::geteuid() == 0; }

bool isUACEnabled() { return false; }

// ---------------------------------------------------------------------------
// Per-user folder and profile file

namespace {

// Shared by all threads, so the permission notice is not repeated for each caller.
std::atomic<bool> noticeShown{false};

// Makes every missing folder of an absolute native path, each for the user alone.
bool makeUserFolders(const std::string& path) {
    const int err = platform::native::makeFolders(path, 0700);
    // The helper returns its error number; it is put into errno because the callers pass errno to
    // setLastErrorFromErrno.
    errno = err;
    return err == 0;
}

}  // namespace

int getHviAppDataPath(std::string& path) {
    HV_TRACE("getHviAppDataPath");
    // Cleared first, so that each return of 0 leaves the caller an empty path.
    path.clear();
    const std::string folder = platform::suiteUserFolder();
    if (folder.empty()) return 0;
    if (!makeUserFolders(folder)) {
        platform::setLastErrorFromErrno(errno);
        return 0;
    }
    // A folder that already existed may have other permissions than the 0700 used for new ones, so
    // it is tested even after makeUserFolders succeeded.
    if (!platform::native::usableFolder(folder) && !noticeShown.load()) {
        std::string version;
        // On Linux isUACEnabled is false and GetOSVersion returns 0, not 10, so the bracket is
        // true and only a process running as root goes without the notice.
        if (!runningElevated() && (isUACEnabled() || GetOSVersion(&version) != 10)) {
            ui::MessageRequest request;
            request.kind = ui::MessageRequest::OwnDialog;
            request.caption = "Permissions Change Required";
            request.text =
                "The Vanto application data folder needs to be updated.\n"
                "This process will require administrative user rights.";
            request.buttons = {{"OK", ui::IDOK}};
            ui::interaction().showMessage(request);
            noticeShown = true;
        }
        // The folder is given back to its user alone; another user's folder
        // stays as it is.
        ::chmod(folder.c_str(), 0700);
    }
    path = folder;
    return 1;
}

namespace {

// The file a profile call works on; false when the profile folder cannot be had.
bool profileFile(const char* fileName, std::string* file) {
    if (std::strcmp(fileName, "HVI.INI") != 0) {
        *file = fileName;
        return true;
    }
    std::string folder;
    if (!getHviAppDataPath(folder)) return false;
    *file = folder + "/HVI.INI";
    return true;
}

}  // namespace

uint32_t hvGetProfile(const char* section, const char* key, const char* defaultValue, char* buffer,
                      uint32_t size, const char* fileName) {
    HV_TRACE("hvGetProfile");
    // On this and the next early return the buffer is not touched, not even with the default
    // value, so callers must look at the count first.
    if (!fileName || !*fileName) return 0;
    std::string file;
    if (!profileFile(fileName, &file)) return 0;
    return platform::getPrivateProfileString(section, key, defaultValue, buffer, size, file);
}

int hvWriteProfile(const char* section, const char* key, const char* value, const char* fileName) {
    HV_TRACE("hvWriteProfile");
    if (!section || !fileName || !*fileName) return 0;
    std::string file;
    if (!profileFile(fileName, &file)) return 0;
    // The result is taken from this write alone; what the second call below returns is not looked
    // at.
    const bool ok = platform::writePrivateProfileString(section, key, value, file);
    platform::LastErrorGuard keep;
    platform::writePrivateProfileString(nullptr, nullptr, nullptr, file);
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Option variable

std::string getWHviOptVar(const std::string& name, bool switchOff) {
    // Returns the whole item in its original case. With "NoFast=1 x" and the name "fast" the match
    // is at 2 and the next blank at 8, which gives "Fast=1".
    if (switchOff || name.empty()) return std::string();
    const std::optional<std::string> value = platform::getEnv("whviOpt");
    if (!value || value->find_first_not_of(' ') == std::string::npos) return std::string();
    const size_t at = findNoCase(*value, name);
    if (at == std::string::npos) return std::string();
    const size_t end = value->find(' ', at);
    return value->substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// For the item "dir=a=b" the signs are at 3 and 5, so the value is the one character between them,
// "a". An item without "=" gives the default, just like a missing one.
std::string getWHviOptVal(const std::string& name, const std::string& defaultValue, bool switchOff) {
    if (switchOff) return defaultValue;
    const std::string item = getWHviOptVar(name, false);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return defaultValue;
    const size_t next = item.find('=', eq + 1);
    const std::string v = item.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
    return v.empty() ? defaultValue : v;
}

// A bare name without "=" is enough to exist, although getWHviOptVal answers the default for it.
bool whviOptVarExists(const std::string& name, bool switchOff) {
    return !switchOff && !getWHviOptVar(name, false).empty();
}

namespace {
std::mutex dataSetMutex;
// A function-local static is built on first use, so it does not depend on the order in which files
// initialise their globals. Use the reference only while holding dataSetMutex.
std::vector<std::string>& dataSetNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

// Replaces the earlier list instead of adding to it; an empty vector switches the recognition off.
void setHviDataSetNames(const std::vector<std::string>& names) {
    std::lock_guard lock(dataSetMutex);
    dataSetNames() = names;
}

// A match anywhere in gvCN counts, ignoring ASCII case: the name "lab" is also found inside
// "Slabs".
bool isHviDataSet() {
    std::lock_guard lock(dataSetMutex);
    for (const std::string& n : dataSetNames())
        if (!n.empty() && findNoCase(gv->gvCN, n) != std::string::npos) return true;
    return false;
}

bool hviRenameApp() { return whviOptVarExists("hviRenameApp", false) && isHviDataSet(); }

// ---------------------------------------------------------------------------
// Miscellaneous

std::string hvGetComputerName() {
    std::string name = platform::computerName();
    if (name.empty()) return std::string();
    // The limit counts bytes and leaves out the two backslashes, so the result has at most 17.
    if (name.size() > 15) name.resize(15);
    return "\\\\" + name;
}

namespace {
std::atomic<int> screenDpiX{96};
}

// Zero or a negative value falls back to 96, which also keeps the division in hvGetTwipsPerPixelX
// from dividing by zero.
void setScreenLogicalDpiX(int dpi) { screenDpiX = dpi > 0 ? dpi : 96; }

// Whole-number division: 96 gives 15, 144 gives 10, and 200 gives 7 with the rest dropped.
int hvGetTwipsPerPixelX() { return 1440 / screenDpiX.load(); }

std::string hvMakeGUID() { return std::to_string(platform::clock().tickCount()); }

void HVGetLocalTime(platform::LocalTime* time) {
    if (!time) return;
    *time = platform::clock().localTime();
    // Only the value 1 turns the override on. Hour and minute still come from the clock, and the
    // day of week is copied rather than worked out, so the override fields must agree with each
    // other.
    if (gv->gvDateOverride == 1) {
        time->year = gv->gvOverrideYear;
        time->month = gv->gvOverrideMonth;
        time->dayOfWeek = gv->gvOverrideDayOfWeek;
        time->day = gv->gvOverrideDay;
    }
}

// ---------------------------------------------------------------------------
// Per-user state store

std::string userStateFolder(const std::string& relative) {
    // Only builds the name and creates nothing. Slashes at the end of the base are dropped:
    // "/home/u/state/" with "OATempDir" gives "/home/u/state/HVI/OATempDir". An empty or relative
    // base gives "", which callers must check.
    std::string base = platform::xdgStateHome();
    if (base.empty() || base.front() != '/') return std::string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string folder = base + "/HVI";
    if (!relative.empty()) folder += "/" + relative;
    return folder;
}

// Takes absolute paths only and makes the missing parent folders first, so callers need not
// prepare the store.
bool writeUserStateFile(const std::string& path, const std::string& content) {
    const size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos) return false;
    const std::string folder = path.substr(0, slash);
    if (!makeUserFolders(folder)) {
        platform::setLastErrorFromErrno(errno);
        return false;
    }
    return platform::replaceFileWhole(path, content, 0600);
}

// Any read error gives nullopt, a missing file included; an existing empty file gives an empty
// string instead.
std::optional<std::string> readUserStateFile(const std::string& path) {
    std::string content;
    if (platform::native::readWhole(path, &content) != 0) return std::nullopt;
    return content;
}

bool removeUserStateFile(const std::string& path) {
    const int err = platform::native::remove(path);
    // A file that is already gone counts as removed, so repeating the call does no harm.
    if (err == 0 || err == ENOENT) return true;
    platform::setLastErrorFromErrno(err);
    return false;
}

std::vector<std::string> listUserStateFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (platform::native::listFolder(folder, &names) != 0) return {};
    // Drops names beginning with a dot, which keeps hidden entries out of the list.
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }),
                names.end());
    // Sorted by byte value, so the order does not depend on the file system; capitals come before
    // small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// The id is checked before it becomes part of a path: without "/" or "." it can neither name a
// deeper folder nor climb out of OATempDir.
std::string oaTempDirKeyFolder(const std::string& dataDirId) {
    if (dataDirId.empty() || dataDirId.size() > 32) return std::string();
    for (char c : dataDirId) {
        // Explicit ranges, because isalnum depends on the locale and is undefined for negative
        // char values.
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return std::string();
    }
    const std::string base = userStateFolder("OATempDir");
    // An empty base is passed on as empty; adding the id to it would name a folder directly below
    // the root.
    return base.empty() ? std::string() : base + "/" + dataDirId;
}

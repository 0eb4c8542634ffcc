// Small system and identity helpers of the whole suite: whether deferred work may
// run now, the thread starter, the operating-system version, elevation, the per-user
// profile file "HVI.INI", the option variable "whviOpt", the computer name, screen
// twips, a tick-count id and the local time with the date override. The program's
// identity (getProgramId, getProgramCode ...) lives with the global records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

// True only on the main thread while no error is being handled, the progress
// timer's callback is not running, no thread of the process waits for a file lock
// and the calling thread holds none. Timer handlers ask it before deferred work.
bool doAsyncProcess();

// A worker thread started by hvAfxBeginThread. The thread runs on when the object
// is destroyed; its state is shared with it.
class HvThread {
public:
    ~HvThread();
    HvThread(const HvThread&) = delete;
    HvThread& operator=(const HvThread&) = delete;

    // Lets a thread created suspended run; false when it already runs.
    bool resume();
    // Waits for the thread's end (at most once); its procedure's result.
    unsigned join();
    bool finished() const;
    // The kernel's id of the thread; 0 until it has started running.
    uint32_t threadId() const;

    struct State;

private:
    friend std::unique_ptr<HvThread> hvAfxBeginThread(unsigned (*)(void*), void*, int, unsigned, unsigned,
                                                      const void*);
    HvThread() = default;
    std::shared_ptr<State> state_;
    bool joined_ = false;
};

constexpr unsigned CREATE_SUSPENDED = 0x4;

// Starts a worker thread running proc(param). Priority and security attributes are
// accepted for the callers' sake; Linux threads of an ordinary user cannot be raised
// above the others. A stack size of 0 takes the system's default. The thread gets
// the alternate signal stack of the fatal-error handling. Null when the thread cannot
// be started.
std::unique_ptr<HvThread> hvAfxBeginThread(unsigned (*proc)(void*), void* param, int priority = 0,
                                           unsigned stackSize = 0, unsigned createFlags = 0,
                                           const void* securityAttributes = nullptr);

// The operating system's version record, in the fields of the Windows extended
// version record. On Linux the platform id is PLATFORM_LINUX and the version is the
// kernel's release ("6.1.0-13" gives 6, 1, 0).
struct OsVersionInfo {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    uint16_t suiteMask = 0;
    uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};
constexpr uint32_t PLATFORM_WIN32S = 0;
constexpr uint32_t PLATFORM_WIN9X = 1;
constexpr uint32_t PLATFORM_NT = 2;
constexpr uint32_t PLATFORM_LINUX = 100;

OsVersionInfo currentOsVersionInfo();
// The version code and name of the suite's version table (Windows 3.1 = 1 ...
// Windows Server 2008 R2 = 13; 0 for the rest).
int GetOSVersion(std::string* name);
int GetOSVersion(std::string* name, const OsVersionInfo& info);

// True when the process runs with the administrator's rights (as root).
bool runningElevated();
// Linux has no user-account control: false, as when its setting cannot be read.
bool isUACEnabled();

// The suite's per-user folder: "Vanto" in the user's XDG configuration folder,
// created for the user alone (mode 0700) when missing. 1 with the path, or 0 with an
// empty path when the folder cannot be named or made. When the user cannot read and
// write it, the permission notice is shown once per process and the folder is given
// back to the user alone.
int getHviAppDataPath(std::string& path);

// Private-profile reads and writes; the file name "HVI.INI" (exactly so) means the
// profile file in the per-user folder, any other name is taken as given (relative
// names from the data folder). hvGetProfile returns the count copied (0 without a
// file name or profile folder); hvWriteProfile nonzero on success (0 without a
// section or file name).
uint32_t hvGetProfile(const char* section, const char* key, const char* defaultValue, char* buffer,
                      uint32_t size, const char* fileName);
int hvWriteProfile(const char* section, const char* key, const char* value, const char* fileName);

// The option variable "whviOpt": items separated by blanks, each a name or
// name=value. The item of a name starts where the name first occurs, ignoring case
// (also inside another item), and runs to the next blank. With switchOff the variable
// is not consulted.
std::string getWHviOptVar(const std::string& name, bool switchOff = false);
// The text after the item's first "=" up to the next "=" or the end; the default
// when that is empty or with switchOff.
std::string getWHviOptVal(const std::string& name, const std::string& defaultValue, bool switchOff = false);
bool whviOptVarExists(const std::string& name, bool switchOff = false);

// The names in the firm name that mark the maker's own internal data sets; none
// unless set (then isHviDataSet and hviRenameApp are false).
void setHviDataSetNames(const std::vector<std::string>& names);
bool isHviDataSet();
bool hviRenameApp();

// Two backslashes and the computer name (at most 15 characters, as Windows keeps
// it); empty when the name cannot be read.
std::string hvGetComputerName();
// 1440 divided by the screen's horizontal pixels per inch; the user-interface layer
// tells the resolution at start-up (96 until then).
int hvGetTwipsPerPixelX();
void setScreenLogicalDpiX(int dpi);
// The tick count in decimal, used as a temporary file name.
std::string hvMakeGUID();
// The local time; with the date override of the process globals on, its year,
// month, day of week and day replace today's. Nothing happens without a record.
void HVGetLocalTime(platform::LocalTime* time);

// Per-user state in place of the current user's registry keys "Software\HVI\...":
// files below "HVI" in the user's XDG state folder. Folders are made for the user
// alone (0700); a file is written whole (a new file renamed over the old one) with
// mode 0600, so a reader never sees half of it.
std::string userStateFolder(const std::string& relative);
bool writeUserStateFile(const std::string& path, const std::string& content);
std::optional<std::string> readUserStateFile(const std::string& path);
bool removeUserStateFile(const std::string& path);
// The names of the files in a folder of the store (none when it is missing).
std::vector<std::string> listUserStateFolder(const std::string& folder);
// The folder of a data folder's key "OATempDir\<id>"; "" for an id that could name
// anything but a folder of its own (only ASCII letters and digits, 1 to 32 of them):
// the id comes from a file that every user of the data folder can write.
std::string oaTempDirKeyFolder(const std::string& dataDirId);

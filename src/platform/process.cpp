/*
 * Answers questions about the running process, its user and its environment, and builds the
 * suite's settings folders from the answers. The folder functions are layered: the suite folders
 * come from the XDG lookups, which read the environment through getEnv and, for the per-user ones,
 * fall back to the home folder. One mutex guards the environment calls here, and values leave as
 * copies, so no caller holds a pointer into the environment.
 */
#include "platform/process.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Not recursive: code that holds it must call std::getenv directly, since getEnv would lock it
// again.
std::mutex gEnvMutex;

// The password-database entry of the effective user; empty fields when none.
bool passwdEntry(std::string* name, std::string* home) {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
    struct passwd pw;
    struct passwd* result = nullptr;
    // ERANGE means the buffer was too small, so it doubles and the lookup runs again; from 4096
    // bytes it grows to 1 MiB at most, and ERANGE at that size counts as failure.
    for (;;) {
        int rc = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 and a null result, so both are tested.
        if (rc != 0 || result == nullptr) return false;
        break;
    }
    // The fields of pw point into buf, so they are copied out before it goes.
    if (name != nullptr && pw.pw_name != nullptr) *name = pw.pw_name;
    if (home != nullptr && pw.pw_dir != nullptr) *home = pw.pw_dir;
    return true;
}

// The fallback starts with a slash, so one at the end of the home folder is dropped: "/home/a/"
// gives "/home/a/.config", and "/" gives "/.config".
std::string xdgFolder(const char* variable, const char* fallback) {
    std::optional<std::string> value = getEnv(variable);
    if (value && !value->empty() && value->front() == '/') return *value;
    std::string home = homeFolder();
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? std::string() : home) + fallback;
}

}  // namespace

uint32_t currentThreadId() { return static_cast<uint32_t>(::gettid()); }

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

// Cut first because pthread_setname_np refuses a longer name outright instead of shortening it.
void setOsThreadName(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::string computerName() {
    struct utsname u;
    if (::uname(&u) != 0) return std::string();
    std::string name(u.nodename);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string userName() {
    std::string name;
    if (passwdEntry(&name, nullptr) && !name.empty()) return name;
    return getEnv("USER").value_or(std::string());
}

std::optional<std::string> getEnv(const std::string& name) {
    std::lock_guard<std::mutex> lock(gEnvMutex);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void setEnv(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(gEnvMutex);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnv(const std::string& name) {
    std::lock_guard<std::mutex> lock(gEnvMutex);
    ::unsetenv(name.c_str());
}

std::string homeFolder() {
    std::optional<std::string> home = getEnv("HOME");
    if (home && !home->empty()) return *home;
    std::string dir;
    if (passwdEntry(nullptr, &dir) && !dir.empty()) return dir;
    return "/";
}

std::string xdgStateHome() { return xdgFolder("XDG_STATE_HOME", "/.local/state"); }

std::string xdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string xdgConfigDirsFirst() {
    const std::string dirs = getEnv("XDG_CONFIG_DIRS").value_or(std::string());
    size_t pos = 0;
    // For "conf:/opt/xdg:/etc/xdg" the relative "conf" is skipped and "/opt/xdg" returned; an
    // empty list or a trailing colon yields one empty entry, then the loop ends.
    while (pos <= dirs.size()) {
        const size_t colon = dirs.find(':', pos);
        const std::string entry =
            dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!entry.empty() && entry.front() == '/') return entry;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return "/etc/xdg";
}

namespace {

// The base can still be relative here, when HOME is, and then the result is empty.
std::string suiteFolderIn(std::string base) {
    if (base.empty() || base.front() != '/') return std::string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return (base == "/" ? std::string() : base) + "/Vanto";
}

// Takes a length because a name inside an environment entry ends at "=", not at a zero byte.
bool sameNoCase(const char* a, size_t n, const std::string& b) {
    if (n != b.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The value of a variable, exactly named or else named without regard to case.
std::optional<std::string> lookUpVariable(const std::string& name) {
    std::lock_guard<std::mutex> lock(gEnvMutex);
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    // Among names equal but for case, the first in the environment's order wins.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (eq != nullptr && sameNoCase(*entry, size_t(eq - *entry), name)) return std::string(eq + 1);
    }
    return std::nullopt;
}

}  // namespace

std::string suiteUserFolder() { return suiteFolderIn(xdgConfigHome()); }

std::string suiteMachineFolder() { return suiteFolderIn(xdgConfigDirsFirst()); }

// Values are inserted as they are and not scanned again, so a "%" inside one starts no new
// reference.
std::string expandEnvironmentStrings(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos) break;
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::optional<std::string> value =
            name.empty() || name.find('=') != std::string::npos ? std::nullopt : lookUpVariable(name);
        if (value) {
            out += *value;
            pos = close + 1;
        } else {
            // The second "%" may open the next reference.
            out.append(text, open, close - open);
            // Going on from the closing "%" lets "100%%TEMP%" work: the empty name between the
            // first two leaves one "%", and the second then opens "%TEMP%".
            pos = close;
        }
    }
    // Copies what follows the last reference, including a "%" that has no partner.
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace platform

/*
 * Keeps windows responsive during long work and adds helpers for window positions, file versions
 * and folder listings. DoEvents and Breathe check the thread, then hand over to their _InAnyThread
 * forms, which work on the shared ui::interaction() and return true once a quit is pending. The
 * version functions go through one installed reader, which is kept under a mutex.
 */
#include "dialogs/pump.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/globals.h"
#include "ui/interaction.h"

namespace {

std::mutex readerMutex;
VersionInfoReader& versionReader() {
    static VersionInfoReader reader;
    return reader;
}

std::string ownProgramFile() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not terminate the buffer, so the string is built from the returned length. A
    // failure gives an empty path.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The cast matters for bytes above 127: std::tolower is undefined for negative values other than
// EOF.
char lowerAscii(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// The folder's matching, without regard to case: "*" any run, "?" one character;
// "*.*" matches every name, with or without a dot.
bool wildcardMatch(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') {
        while (*pattern == '*') ++pattern;
        if (*pattern == '\0') return true;
        // This also applies after a prefix, so "a*.*" matches "abc" although that name has no dot.
        if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0') return true;
        // Lets the star swallow one more character on each turn and tries the rest of the pattern
        // on what remains.
        for (const char* n = name; *n; ++n)
            if (wildcardMatch(pattern, n)) return true;
        return wildcardMatch(pattern, name + std::char_traits<char>::length(name));
    }
    if (*name == '\0') return false;
    if (*pattern == '?' || lowerAscii(*pattern) == lowerAscii(*name))
        return wildcardMatch(pattern + 1, name + 1);
    return false;
}

}  // namespace

bool isMainThread() { return platform::currentThreadId() == gv->gvMainThreadId; }

bool DoEvents_InAnyThread() {
    ui::Interaction& ui = ui::interaction();
    // Tested before pumping so that no further events are handled once a quit is pending, and
    // again afterwards because the pumped events may have brought one.
    if (ui.quitPending()) return true;
    ui.doEvents();
    return ui.quitPending();
}

bool DoEvents() { return isMainThread() ? DoEvents_InAnyThread() : false; }

bool Breathe_InAnyThread(const ui::WaitView* allowed) {
    ui::Interaction& ui = ui::interaction();
    if (ui.quitPending()) return true;
    ui.breathe(allowed);
    return ui.quitPending();
}

bool Breathe(const ui::WaitView* allowed) { return isMainThread() ? Breathe_InAnyThread(allowed) : false; }

bool Breathe_IfMainThread(const ui::WaitView* allowed) { return Breathe(allowed); }

bool isBadWindowPos(const hv::Rect& r, const hv::Rect& virtualScreen, int captionHeight) {
    if (r.width() < 50 || r.height() < 50) return true;
    // For a window 100 wide the part checked runs from 40 to 60 across, so it may hang 40 pixels
    // over the left edge of the screen but not 41.
    hv::Rect inner = r;
    inner.left += r.width() * 40 / 100;
    inner.right -= r.width() * 40 / 100;
    inner.top += captionHeight;
    inner.bottom -= r.height() * 40 / 100;
    return !virtualScreen.contains(inner);
}

void setVersionInfoReader(VersionInfoReader reader) {
    std::lock_guard lock(readerMutex);
    versionReader() = std::move(reader);
}

bool getVersion(const std::string& path, std::string& version) {
    VersionInfoReader reader;
    {
        // The reader is copied under the lock and called outside it, so a slow reader does not
        // block others and one that installs a new reader does not deadlock.
        std::lock_guard lock(readerMutex);
        reader = versionReader();
    }
    std::optional<FileVersionInfo> info = reader ? reader(path) : std::nullopt;
    if (!info) return false;
    if (!info->rootReadable) {
        version.clear();
        return true;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", info->fileVersionMS >> 16, info->fileVersionMS & 0xFFFF,
                  info->fileVersionLS >> 16, info->fileVersionLS & 0xFFFF);
    version = text;
    return true;
}

bool getThisVersion(std::string& version) { return getVersion(ownProgramFile(), version); }

bool getReleaseDate(const std::string& path, std::string& date) {
    platform::File file;
    if (!file.open(path, platform::File::Read, platform::File::ShareRead,
                   platform::File::Disposition::OpenExisting))
        return false;
    // From here on the call succeeds, and the date stays empty when the time cannot be read or
    // formatted.
    date.clear();
    int64_t mtimeNs = 0;
    if (!file.getTimes(&mtimeNs)) return true;
    constexpr int64_t kNs = 1000000000;
    // Division rounds towards zero, so times before 1970 need one second less: half a second
    // before it gives 0, corrected to -1.
    const time_t mtime = time_t(mtimeNs / kNs - (mtimeNs % kNs < 0 ? 1 : 0));
    struct tm local;
    if (::localtime_r(&mtime, &local) == nullptr) return true;
    char text[129];
    if (std::strftime(text, sizeof text, "%x", &local) > 0) date = text;
    return true;
}

void fillListDir(const std::string& wildcards, std::vector<std::string>& list) {
    const size_t cut = wildcards.find_last_of("\\/");
    // A path starting with one backslash names the root of the data folder's
    // drive; the data folder's paths have no drive here.
    const std::string folder = cut == std::string::npos ? std::string() : wildcards.substr(0, cut + 1);
    const std::string pattern = cut == std::string::npos ? wildcards : wildcards.substr(cut + 1);
    bool ok = false;
    const std::vector<platform::DirEntry> entries =
        platform::listDirectory(folder.empty() ? std::string(".") : folder, &ok);
    for (const platform::DirEntry& entry : entries) {
        if (!wildcardMatch(pattern.c_str(), entry.name.c_str())) continue;
        const std::string item = folder + entry.name;
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
    }
    const std::string dotted = folder + ".";
    // This goes over the whole list, so entries already there before the call are removed too if
    // they start with the folder and a dot.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& s) { return s.rfind(dotted, 0) == 0; }),
               list.end());
}

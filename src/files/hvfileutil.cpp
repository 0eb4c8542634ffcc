/*
 * Wraps the platform layer in Windows-style file calls: path completion, opening, searching,
 * moving, removing, starting programs and a small file class. A path is normally completed by
 * prependCWD against the data folder and then mapped by platformPath just before the platform
 * call. The data folder is shared state, set by setHviPath or hvchdir, so relative names depend on
 * one of them having run. Low-level calls report failure by result and leave the reason in the
 * last error; raise passes the serious cases to the error handler. A search is read once into an
 * HvFind and then stepped through from memory.
 */
#include "files/hvfileutil.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "files/wildcard.h"
#include "platform/clock.h"
#include "platform/fsinfo.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

using platform::File;

namespace {

const char kSourceFile[] = ".\\hvfileutil";

// The source file name is set just before the handler is called, so the report carries this
// module's name. The handler's own result is handed back.
int raise(int code, int16_t location, const std::string& text) {
    setErrorSourceFile(kSourceFile);
    return errorHandlerBase(code, location, text.c_str(), true);
}

// A failure that a retry overcame: recorded, never shown.
void recordRecovered(int line, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "Line Number: %d\nFailed Expression: ", line);
    const platform::LastErrorGuard keep;
    setErrorSourceFile(kSourceFile);
    errorHandlerBase(hverr::ASSERT, 0, (head + text).c_str(), false);
}

// Folds the 26 ASCII letters and leaves other bytes alone, so the result doesn't depend on the
// locale and the bytes of a multi-byte character stay intact.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string s) {
    for (char& c : s) c = foldAscii(c);
    return s;
}

// An empty part is found in any text, so callers must pass a real one.
bool containsNoCase(const std::string& text, const std::string& part) {
    return lowerAscii(text).find(lowerAscii(part)) != std::string::npos;
}

bool endsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           lowerAscii(text.substr(text.size() - tail.size())) == lowerAscii(tail);
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string toSuiteForm(std::string native) {
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

bool onMainThread() { return platform::currentThreadId() == gv->gvMainThreadId; }

// The path handed to the platform layer. A drive-relative path ("C:name") is
// taken from that drive's current folder, which is the data folder here.
std::string platformPath(const std::string& absolute) {
    // With the data folder "D:\work", "C:a.txt" becomes "D:\work\a.txt": the drive letter is
    // dropped, not checked against the data folder's drive. "C:" alone gives "D:\work\".
    // "C:\a.txt" has a separator at index 2 and passes through unchanged.
    if (absolute.size() >= 2 && absolute[1] == ':' && isDriveLetter(absolute[0]) &&
        (absolute.size() == 2 || (absolute[2] != '\\' && absolute[2] != '/'))) {
        return fixPath(hviPath(), true) + absolute.substr(2);
    }
    return absolute;
}

// Puts the number in place of the pattern's first "%d" (either case); the rest
// of the pattern is taken as it is, never as a format.
std::string fillNumber(const std::string& pattern, int number) {
    // "tmp%d.dat" with 7 gives "tmp7.dat". A width such as "%04d" isn't recognised, and a pattern
    // without "%d" comes back unchanged, so each number then yields the same name.
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '%' && (pattern[i + 1] == 'd' || pattern[i + 1] == 'D'))
            return pattern.substr(0, i) + std::to_string(number) + pattern.substr(i + 2);
    }
    return pattern;
}

// Makes one try. On failure the caller reads the reason from the last error, so nothing that could
// change it may come between.
HvFileHandle openOnce(const std::string& path, unsigned access, unsigned share,
                      File::Disposition disposition) {
    auto file = std::make_unique<File>();
    if (file->open(path, access, share, disposition)) return file;
    return nullptr;
}

// Windows reports a shortage of handles or kernel memory as 1450; on Linux the
// same shortage shows as too many open files (of the process or the system).
bool isResourceShortage(uint32_t error) {
    return error == platform::ERROR_NO_SYSTEM_RESOURCES || error == platform::ERROR_TOO_MANY_OPEN_FILES;
}

FindData findDataOf(const platform::DirEntry& e, const std::string& name) {
    FindData d;
    d.attributes = e.attributes;
    // The entry's modification time is the one used here, so all three stamps carry the same
    // value.
    d.lastWriteTime = unixToFileTime(e.mtime);
    d.creationTime = d.lastWriteTime;
    d.lastAccessTime = d.lastWriteTime;
    // The 64-bit size is split into halves: 5368709120 bytes gives sizeHigh 1 and sizeLow
    // 1073741824. fileSizeNoOpen joins them again.
    d.sizeHigh = static_cast<uint32_t>(e.size >> 32);
    d.sizeLow = static_cast<uint32_t>(e.size & 0xFFFFFFFFu);
    d.name = name;
    return d;
}

FindDataCrt crtOf(const FindData& d) {
    FindDataCrt c;
    // A file without special attributes is marked NORMAL in FindData but 0 in the C runtime form;
    // other values pass through as they are.
    c.attrib = d.attributes == platform::FILE_ATTRIBUTE_NORMAL ? 0 : d.attributes;
    c.timeCreate = fileTimeToUnix(d.creationTime);
    c.timeAccess = fileTimeToUnix(d.lastAccessTime);
    c.timeWrite = fileTimeToUnix(d.lastWriteTime);
    c.size = d.sizeLow;
    c.name = d.name;
    return c;
}

std::mutex gResourceMutex;
// The table is built on the first call, so a resource can be registered while other files' static
// objects are still being set up. This function takes no lock itself: its callers must hold
// gResourceMutex for as long as they use the reference or an iterator from it.
std::map<std::pair<int, std::string>, std::string>& resources() {
    static std::map<std::pair<int, std::string>, std::string> table;
    return table;
}

}  // namespace

// ---------------------------------------------------------------------------

void setHviPath() {
    HV_TRACE("setHviPath");
    const std::string folder = fixPath(toSuiteForm(platform::currentFolderPath()), true);
    // A folder with this text anywhere in its path, in either case, is refused as the data folder;
    // the former one then stays in force.
    if (containsNoCase(folder, "HVITemp")) {
        raise(hverr::BAD_TEMP_PATH, 0, "");
        return;
    }
    platform::setDataFolder(folder);
}

bool hvchdir(const std::string& path) {
    HV_TRACE("hvchdir");
    // A relative path is completed against the old data folder, so this must come before
    // setDataFolder. The trailing backslash lets later code append names directly.
    const std::string folder = fixPath(prependCWD(path), true);
    if (containsNoCase(folder, "HVITemp")) {
        raise(hverr::BAD_TEMP_PATH, 0, "");
        return false;
    }
    platform::setDataFolder(folder);
    return platform::setCurrentFolder(folder);
}

std::string hvGetCWD() {
    HV_TRACE("hvGetCWD");
    const std::string folder = hviPath();
    HV_ASSERT(!folder.empty());
    return fixPath(folder, true);
}

// Brings the process's current folder in line with the data folder before work that depends on it.
// The current folder belongs to the whole process, so a worker thread that has an absolute path
// leaves it alone; with a relative or empty path the worker sets it as well.
SetCWDObj::SetCWDObj(const std::string& path) {
    HV_TRACE("SetCWDObj::SetCWDObj");
    if (!onMainThread() && isAbsolutePath(path)) {
        skip_ = true;
        return;
    }
    // The process's current folder follows the data folder.
    const std::string folder = platform::dataFolder();
    HV_ASSERT(!folder.empty());
    if (!folder.empty()) platform::setCurrentFolder(folder);
}

// Completes a path with the data folder. With "C:\data", "sub/a.txt" becomes "C:\data\sub\a.txt"
// and an empty path becomes "C:\data\". The text isn't normalised otherwise: ".." parts stay in
// it.
std::string prependCWD(const std::string& path, bool serverRelativeAllowed) {
    HV_TRACE("prependCWD");
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    // In this mode a relative path stays relative, so a caller that passes true must not count on
    // an absolute result.
    if (serverRelativeAllowed && gv->gvEngineMode == 2 && gv->gvServerMode != 0) return p;
    if (isAbsolutePath(p)) return p;
    const std::string folder = hviPath();
    // Raising the error doesn't end the call: with no data folder, the path goes back with nothing
    // in front.
    if (folder.empty()) raise(hverr::BAD_CWD, 1, "");
    // isAbsolutePath already accepts a leading backslash in paths of two or more characters, so
    // what arrives here is the single "\", which becomes the root of the data folder's drive, such
    // as "C:\".
    if (!p.empty() && p[0] == '\\') return drivename(folder) + p;
    return fixPath(folder, true) + p;
}

std::string fixPath(const std::string& folder, bool endWithBackslash) {
    // An empty folder stays empty. Adding a backslash would turn "no folder" into the root.
    if (folder.empty()) return folder;
    const char last = folder.back();
    if (last == '\\' || last == '/') {
        // Takes off one separator at most. A drive root loses its meaning this way: "C:\" becomes
        // "C:", which platformPath reads as the data folder.
        if (!endWithBackslash) return folder.substr(0, folder.size() - 1);
        return folder;
    }
    return endWithBackslash ? folder + "\\" : folder;
}

// Accepts a drive prefix or a leading separator, so a drive-relative "C:name" counts as absolute
// here and is left for platformPath to settle. A path shorter than two characters doesn't count.
bool isAbsolutePath(const std::string& path) {
    // The path may be the start of a command line, as in hvCreateProcess, where the program name
    // can be quoted.
    std::string p = (!path.empty() && path[0] == '"') ? path.substr(1) : path;
    if (p.size() < 2) return false;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p[1] == ':' || p[0] == '\\';
}

// Rewrites the folder in place as a completed, lower-case path with a trailing backslash. If
// getLongPathName can't resolve it, the completed path is used, so a folder that doesn't exist
// still gets a uniform spelling.
void fixLocalPath(std::string& folder) {
    HV_TRACE("fixLocalPath");
    if (folder.empty()) return;
    std::string p = fixPath(prependCWD(folder), true);
    std::string longForm;
    if (getLongPathName(p, longForm)) p = longForm;
    folder = lowerAscii(p);
}

// Splits a path by text alone, without looking at the disk. "C:\data\a.b.txt" gives the drive
// "C:", the directory "\data\", the file name "a.b" and the extension ".txt". An unknown part
// gives an empty string.
std::string getNameComponent(const std::string& path, int part) {
    std::string rest = path;
    std::string drive;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    const size_t sep = rest.find_last_of("\\/");
    const std::string dir = sep == std::string::npos ? std::string() : rest.substr(0, sep + 1);
    const std::string name = sep == std::string::npos ? rest : rest.substr(sep + 1);
    // The dot is sought in the last name, so a dot in a folder name isn't taken for an extension.
    // For ".profile" the file name is empty and the whole name is the extension.
    const size_t dot = name.rfind('.');
    switch (part) {
        case NC_EXTENSION:
            return dot == std::string::npos ? std::string() : name.substr(dot);
        case NC_FILENAME:
            return dot == std::string::npos ? name : name.substr(0, dot);
        case NC_DIRECTORY:
            return dir;
        case NC_DRIVE:
            return drive;
        default:
            return {};
    }
}

std::string extension(const std::string& path) { return getNameComponent(path, NC_EXTENSION); }
std::string filename(const std::string& path) {
    return getNameComponent(path, NC_FILENAME) + getNameComponent(path, NC_EXTENSION);
}
std::string rootname(const std::string& path) { return getNameComponent(path, NC_FILENAME); }
// Keeps the trailing separator, so dirname plus filename gives the whole path back. A bare name
// has an empty dirname.
std::string dirname(const std::string& path) {
    return getNameComponent(path, NC_DRIVE) + getNameComponent(path, NC_DIRECTORY);
}
std::string drivename(const std::string& path) { return getNameComponent(path, NC_DRIVE); }

// Accepts up to eight ASCII letters, digits or underscores: "REPORT_1" passes, a ninth character
// fails. An empty name passes, so a caller that needs a name must test for that itself; null
// fails.
bool validShortFname(const char* name) {
    if (name == nullptr) return false;
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        const char c = name[n];
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok || n >= 8) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

HvFileHandle hvCreateFile(const std::string& name, unsigned access, unsigned share,
                          File::Disposition disposition) {
    HV_TRACE("hvCreateFile");
    const std::string path = platformPath(prependCWD(name));
    HvFileHandle file = openOnce(path, access, share, disposition);
    if (file) return file;
    uint32_t error = platform::getLastError();

    // Migrata's engine keeps no handles outside its open files, so there is
    // nothing of its own to give back before trying again.
    if (isResourceShortage(error)) {
        const uint32_t first = error;
        const uint64_t start = platform::clock().tickCount64();
        // Up to 180 tries, 300 ms apart, so a lasting shortage holds the caller for at least 54
        // seconds. The loop also stops as soon as the error is of another kind, since waiting
        // wouldn't cure that.
        for (int attempt = 0; attempt < 180 && isResourceShortage(error); ++attempt) {
            platform::clock().sleep(300);
            // Lets the user interface run during the wait. A worker thread must not do this, so it
            // just sleeps.
            if (onMainThread()) ui::interaction().breathe(nullptr);
            file = openOnce(path, access, share, disposition);
            if (file) {
                const uint64_t took = platform::clock().tickCount64() - start;
                char text[128];
                std::snprintf(text, sizeof text, "CreateFile failed with error %u.\nTime to recover: %dms",
                              first, static_cast<int>(took));
                recordRecovered(__LINE__, text);
                return file;
            }
            error = platform::getLastError();
        }
        // The caller sees the error of the latest try, which may differ from the shortage that
        // started the wait.
        platform::setLastError(error);
        return nullptr;
    }

    if ((disposition == File::Disposition::OpenAlways ||
         disposition == File::Disposition::TruncateExisting) &&
        error == platform::ERROR_FILE_NOT_FOUND) {
        // CreateNew fails if the file has appeared in the meantime, so a file made by someone else
        // between the two tries isn't overwritten.
        file = openOnce(path, access, share, File::Disposition::CreateNew);
        if (file) {
            recordRecovered(
                __LINE__, "CreateFile with the OPEN_ALWAYS flag failed with error 2.  CREATE_NEW succeeded.");
            return file;
        }
        // Someone else created the file after the first try, so it can now be opened as an
        // existing one.
        if (platform::getLastError() == platform::ERROR_FILE_EXISTS) {
            file = openOnce(path, access, share, File::Disposition::OpenExisting);
            if (file) {
                recordRecovered(
                    __LINE__,
                    "CreateFile with the OPEN_ALWAYS flag failed with error 2.  OPEN_EXISTING succeeded.");
                return file;
            }
        }
    }
    return nullptr;
}

bool hvDeleteFile(const std::string& path) {
    HV_TRACE("hvDeleteFile");
    return platform::deleteFile(platformPath(prependCWD(path)));
}

bool hvWinMoveFile(const std::string& oldName, const std::string& newName) {
    HV_TRACE("hvWinMoveFile");
    return platform::moveFile(platformPath(prependCWD(oldName)), platformPath(prependCWD(newName)), false);
}

// Follows the C convention, 0 for success and -1 for failure, unlike the wrappers around it, which
// return true. hvMakeDir builds whole paths from it.
int hvmkdir(const std::string& path) {
    HV_TRACE("hvmkdir");
    return platform::createDirectory(platformPath(prependCWD(path))) ? 0 : -1;
}

bool hvRemoveDirectory(const std::string& path) {
    HV_TRACE("hvRemoveDirectory");
    return platform::removeDirectory(platformPath(prependCWD(path)));
}

uint32_t hvGetFileAttributes(const std::string& path) {
    HV_TRACE("hvGetFileAttributes");
    return platform::getFileAttributes(platformPath(prependCWD(path)));
}

bool hvSetFileAttributes(const std::string& path, uint32_t attributes) {
    HV_TRACE("hvSetFileAttributes");
    return platform::setFileAttributes(platformPath(prependCWD(path)), attributes);
}

uint64_t unixToFileTime(int64_t seconds) {
    // Moves the epoch first, then scales to 10,000,000 ticks a second: 0 becomes
    // 116444736000000000.
    return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

int64_t fileTimeToUnix(uint64_t fileTime) {
    // The division drops the fraction of a second before the epoch is moved: 116444736015000000,
    // one and a half seconds after the Unix epoch, becomes 1.
    return static_cast<int64_t>(fileTime / 10000000ULL) - 11644473600LL;
}

// Steps through the entries gathered when the search began, so files removed or added since then
// don't disturb it. A null out still moves on by one entry.
bool HvFind::next(FindData* out) {
    if (pos_ >= entries_.size()) {
        platform::setLastError(platform::ERROR_NO_MORE_FILES);
        return false;
    }
    if (out) *out = entries_[pos_];
    ++pos_;
    return true;
}

namespace {

// A search path as the platform takes it: its folder ("" for the data folder) and its last name.
std::pair<std::string, std::string> searchParts(const std::string& path) {
    // The separator stays with the folder, so folder and name can be joined again as they are:
    // "C:\data\*.txt" gives "C:\data\" and "*.txt".
    const std::string absolute = platformPath(prependCWD(path));
    const size_t sep = absolute.find_last_of("\\/");
    if (sep == std::string::npos) return {std::string(), absolute};
    return {absolute.substr(0, sep + 1), absolute.substr(sep + 1)};
}

}  // namespace

namespace {

// The folder a search of folder + "*" lists, as the platform takes it.
std::string listedFolder(const std::string& folder) {
    // The folder must end with a separator. Without one, "C:\data" would become "C:\data*" and the
    // folder listed would be "C:\".
    const std::string listed = searchParts(folder + "*").first;
    return listed.empty() ? std::string(".") : listed;
}

}  // namespace

std::vector<std::string> hvFolderNames(const std::string& folder) {
    return platform::listNames(listedFolder(folder));
}

std::vector<std::string> hvSubfolderNames(const std::string& folder) {
    return platform::listSubfolders(listedFolder(folder));
}

// Returns the first match in out and the rest through hvFindNextFile. Null means no match or a
// folder that couldn't be read; the last error tells which.
HvFindHandle hvFindFirstFile(const std::string& path, FindData* out) {
    HV_TRACE("hvFindFirstFile");
    const std::pair<std::string, std::string> parts = searchParts(path);
    const std::string& folder = parts.first;
    const std::string& pattern = parts.second;
    const std::string absolute = folder + pattern;
    // A path that ends with a separator names no entry to look for, so it finds nothing; to list a
    // folder, "*" must follow.
    if (pattern.empty()) {
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        return nullptr;
    }

    std::vector<FindData> found;
    if (!hasWildcards(pattern)) {
        platform::DirEntry entry;
        // Without wildcards a single lookup does, and the folder needn't be read. The name
        // returned is the entry's own, not the caller's text.
        if (!platform::getEntry(absolute, &entry)) return nullptr;
        found.push_back(findDataOf(entry, entry.name));
    } else {
        bool ok = false;
        const std::string listed = folder.empty() ? std::string(".") : folder;
        std::vector<platform::DirEntry> entries = platform::listDirectory(
            listed, &ok, [&pattern](const std::string& name) { return wildcardMatch(pattern, name); });
        // A folder that couldn't be listed ends the search here, apart from one that was listed
        // but holds no match, which sets ERROR_FILE_NOT_FOUND below.
        if (!ok) return nullptr;
        // A folder other than the root lists itself and its parent first.
        if (platform::toNative(listed) != "/") {
            platform::DirEntry self;
            platform::DirEntry parent;
            if (platform::getEntry(listed, &self) && wildcardMatch(pattern, "."))
                found.push_back(findDataOf(self, "."));
            if (platform::getEntry(folder + "..", &parent) && wildcardMatch(pattern, ".."))
                found.push_back(findDataOf(parent, ".."));
        }
        for (const platform::DirEntry& e : entries) found.push_back(findDataOf(e, e.name));
        if (found.empty()) {
            platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
    }
    auto search = std::make_unique<HvFind>(std::move(found));
    // Found holds at least one entry here, so this step can't fail and the result of next needs no
    // check.
    search->next(out);
    // Lookups above may have left an error behind, for instance for the parent folder. A caller
    // that reads the last error after a successful search must not see it.
    platform::setLastError(platform::ERROR_SUCCESS);
    return search;
}

bool hvFindNextFile(HvFind* search, FindData* out) {
    if (search == nullptr) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    return search->next(out);
}

HvFindHandle hvfindfirst(const std::string& pattern, FindDataCrt* out) {
    HV_TRACE("hvfindfirst");
    FindData d;
    HvFindHandle search = hvFindFirstFile(pattern, &d);
    // d is filled on success alone, so it is converted only when there is a search.
    if (search && out) *out = crtOf(d);
    return search;
}

int hvfindnext(HvFind* search, FindDataCrt* out) {
    FindData d;
    if (!hvFindNextFile(search, &d)) return -1;
    if (out) *out = crtOf(d);
    return 0;
}

bool hvCreateProcess(const std::string& application, const std::string& commandLine,
                     const std::string& workingFolder, HvProcessInfo* info) {
    HV_TRACE("hvCreateProcess");
    // When the application is empty, the command line stands in for it; isAbsolutePath skips its
    // opening quote.
    SetCWDObj cwd(application.empty() ? commandLine : application);
    std::vector<std::string> words = platform::splitCommandLine(commandLine);
    std::string program = application;
    if (program.empty()) {
        if (words.empty()) {
            platform::setLastError(platform::ERROR_INVALID_PARAMETER);
            return false;
        }
        program = words.front();
    }
    std::vector<std::string> args;
    // The first word of the command line is taken as the program's name and dropped, even when
    // application is given. So "tool -a" passes on just "-a", and a caller that names the
    // application must still repeat it as the first word.
    if (!words.empty()) args.assign(words.begin() + 1, words.end());
    // A program named without a folder may be found in $PATH; one with a folder
    // is taken relative to the data folder.
    const bool bare =
        program.find_first_of("\\/") == std::string::npos && !(program.size() >= 2 && program[1] == ':');
    std::string target = program;
    // A bare name that exists in the data folder wins over one in $PATH. Otherwise it goes to the
    // platform unchanged, since completing it would rule out the $PATH search.
    if (!bare || hvFileExists(program)) target = platformPath(prependCWD(program));
    const std::string folder = workingFolder.empty() ? hviPath() : platformPath(prependCWD(workingFolder));
    int pid = 0;
    if (!platform::spawnProcess(target, args, folder, &pid)) return false;
    if (info) info->processId = pid;
    return true;
}

// Keeps the ShellExecute convention: a result above 32 means success, and smaller ones are error
// codes. Web and mail addresses and documents go to openExternal, while a file that can be run is
// started as a process.
intptr_t hvShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                        const std::string& folder, int show) {
    HV_TRACE("hvShellExecute");
    (void)show;
    SetCWDObj cwd("");
    constexpr intptr_t kDone = 33;
    constexpr intptr_t kNoAssociation = 31;
    if (!verb.empty() && lowerAscii(verb) != "open") return kNoAssociation;
    // Must come before the path is completed, or prependCWD would turn the address into a name
    // inside the data folder.
    if (file.find("://") != std::string::npos || lowerAscii(file).rfind("mailto:", 0) == 0)
        return ui::interaction().openExternal(file) ? kDone : kNoAssociation;

    const std::string absolute = platformPath(prependCWD(file));
    const platform::Resolved resolved = platform::resolve(absolute);
    if (resolved.error != platform::ERROR_SUCCESS)
        return resolved.error == platform::ERROR_PATH_NOT_FOUND ? 3 : 2;
    // Folders are kept out of this branch, so they are opened like documents instead of being
    // started.
    if (platform::checkAccess(absolute, false, false, true) &&
        (platform::getFileAttributes(absolute) & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
        int pid = 0;
        const std::string where = folder.empty() ? hviPath() : platformPath(prependCWD(folder));
        if (!platform::spawnProcess(absolute, platform::splitCommandLine(parameters), where, &pid))
            return platform::getLastError() == platform::ERROR_ACCESS_DENIED ? 5 : 2;
        // The process id isn't returned, so no caller could wait for the process; it is given up
        // here.
        platform::releaseProcess(pid);
        return kDone;
    }
    return ui::interaction().openExternal(resolved.path) ? kDone : kNoAssociation;
}

// Succeeds when the path resolves to something that exists, and then gives back the caller's own
// spelling. On failure longPath is untouched and the last error holds the reason.
bool getLongPathName(const std::string& shortPath, std::string& longPath) {
    HV_TRACE("getLongPathName");
    SetCWDObj cwd("");
    const platform::Resolved r = platform::resolve(platformPath(prependCWD(shortPath)));
    if (r.error != platform::ERROR_SUCCESS) {
        platform::setLastError(r.error);
        return false;
    }
    longPath = shortPath;
    return true;
}

// ---------------------------------------------------------------------------

HvFileHandle hvMakeUnique(const std::string& pattern, std::string& nameOut, bool quiet) {
    HV_TRACE("hvMakeUnique");
    std::string name;
    for (int i = 0; i < 1000; ++i) {
        name = fillNumber(pattern, i);
        // This check just skips names already in use. CreateNew is what settles it, as another
        // process may take the name between the two calls.
        if (hvAccess(name, 0) == 0) continue;
        HvFileHandle file =
            hvCreateFile(name, File::Read | File::Write, File::ShareNone, File::Disposition::CreateNew);
        // A work file is its maker's alone: it may hold client data.
        if (file && file->restrictToOwner()) {
            nameOut = name;
            return file;
        }
        if (file) {
            // The file is open without sharing, so it must be closed before it can be removed. The
            // loop then goes on with the next number.
            file.reset();
            hvRemove(name, 0);
        }
    }
    if (!quiet) {
        gv->gvErrFileName = name;
        raise(hverr::FILE_TEMP, 0, "");
    }
    return nullptr;
}

namespace {

// The platform path hvAccess looks at; "" for a name it refuses.
std::string accessTarget(const std::string& path) {
    // The length limit is checked before and after completion, since a short relative name can
    // grow past 260 characters behind a long data folder.
    if (path.empty() || path.size() > 260) return {};
    std::string p = prependCWD(path);
    if (p.empty() || p.size() > 260) return {};
    if (p.size() == 2 && p[1] == ':') {
        if (!isDriveLetter(p[0])) return {};
        // "C:" becomes "C:.", which platformPath then maps to the data folder itself. Below,
        // "C:\work\" becomes "C:\work\." in the same way, so that a folder is looked up by an
        // entry inside it.
        p += '.';
    } else if (p.back() == '\\') {
        p.back() = '.';
    }
    return platformPath(p);
}

}  // namespace

uint32_t hvExistingAttributes(const std::string& path) {
    HV_TRACE("hvExistingAttributes");
    const std::string target = accessTarget(path);
    return target.empty() ? platform::INVALID_FILE_ATTRIBUTES : platform::getFileAttributes(target);
}

// Mode follows the C access convention: 0 asks whether the path exists, 2 for writing, 4 for
// reading, and 6 for both. A name that accessTarget refuses gives -1 without the last error being
// set here.
int hvAccess(const std::string& path, int mode) {
    HV_TRACE("hvAccess");
    const std::string target = accessTarget(path);
    if (target.empty()) return -1;
    const uint32_t attributes = platform::getFileAttributes(target);
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) return -1;
    const bool write = (mode & 2) != 0;
    const bool read = (mode & 4) != 0;
    // A read-only file is never opened for writing, whoever asks.
    if (write && (attributes & platform::FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
        platform::setLastError(platform::ERROR_ACCESS_DENIED);
        return -1;
    }
    // What this process may really do with the file or folder: the effective
    // user's and groups' rights, not the owner's bits.
    if ((write || read) && !platform::checkAccess(target, read, write, false)) return -1;
    return 0;
}

bool hvFileExists(const std::string& path) { return hvAccess(path, 0) == 0; }

bool hvRemove(const std::string& path, int quiet) {
    HV_TRACE("hvRemove");
    // A read-only attribute could block the deletion, so it is cleared first. The result isn't
    // needed: if the file is missing or locked, the deletion below tells.
    hvSetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
    if (hvDeleteFile(path)) return true;
    const uint32_t error = platform::getLastError();
    gv->gvErrFileName = path;
    // The aim is that the file is gone, so one that was never there counts as removed.
    // gvErrFileName has been set by then, even though the call succeeds.
    if (error == 0 || error == platform::ERROR_FILE_NOT_FOUND) return true;
    if (!quiet) {
        if (error == platform::ERROR_ACCESS_DENIED) {
            raise(hverr::FILE_ACCESS, 0, "filename " + path);
        } else {
            char text[64];
            std::snprintf(text, sizeof text, ", errCode=%u", error);
            raise(hverr::FILE_REMOVE, 0, "filename " + path + text);
        }
    }
    return false;
}

// Returns 0 or an error code. A missing source counts as done unless MOVEFILE_MISSING_IS_ERROR is
// set, in which case the result is 2. MOVEFILE_RETURN_ERRORS leaves the reporting to the caller,
// so nothing is raised.
int hvMoveFile(const std::string& oldName, const std::string& newName, long flags) {
    HV_TRACE("hvMoveFile");
    gv->gvErrFileName = oldName;
    const bool returnErrors = (flags & MOVEFILE_RETURN_ERRORS) != 0;
    const std::string text =
        "oldFile:\"" + oldName + "\", newFile:\"" + newName + "\", flags:" + std::to_string(flags);
    if (!hvFileExists(oldName)) return (flags & MOVEFILE_MISSING_IS_ERROR) ? 2 : 0;
    if (hvFileExists(newName)) {
        if (flags & MOVEFILE_REPLACE) {
            // The outcome isn't checked here: the move below decides whether the call succeeded.
            hvRemove(newName, returnErrors ? 1 : 0);
        } else {
            platform::setLastError(platform::ERROR_FILE_EXISTS);
            if (!returnErrors) raise(hverr::FILE_MOVE, 1, text);
            // Moving onto a file that stays would fail anyway: never report it done.
            return static_cast<int>(platform::ERROR_FILE_EXISTS);
        }
    }
    if (!hvWinMoveFile(oldName, newName)) {
        const int error = static_cast<int>(platform::getLastError());
        if (!returnErrors) raise(hverr::FILE_MOVE, 2, text);
        // 0 would tell the caller that the move worked, so a failure without a code becomes a
        // general one.
        return error != 0 ? error : static_cast<int>(platform::ERROR_GEN_FAILURE);
    }
    return 0;
}

// Creates each missing folder along the path. An empty path needs nothing and succeeds; one longer
// than 255 characters is refused before anything is created.
int hvMakeDir(const std::string& path) {
    HV_TRACE("hvMakeDir");
    if (path.empty()) return 0;
    if (path.size() > 255) return -1;
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    std::string built;
    size_t pos = 0;
    if (p.rfind("\\\\", 0) == 0) {
        built = "\\\\";
        pos = 2;
    } else if (p[0] == '\\') {
        built = "\\";
        pos = 1;
    }
    bool first = true;
    while (pos < p.size()) {
        size_t end = p.find('\\', pos);
        if (end == std::string::npos) end = p.size();
        if (end > pos) {
            // For "C:\a\b" the calls are made for "C:", "C:\a" and "C:\a\b". The test of first
            // also keeps back() from being called on an empty string.
            if (!first && built.back() != '\\') built += '\\';
            built += p.substr(pos, end - pos);
            first = false;
            // Failures are ignored because the leading folders usually exist already. What counts
            // is the check after the loop, that the full path is now a folder.
            hvmkdir(built);
        }
        pos = end + 1;
    }
    const uint32_t attributes = hvGetFileAttributes(fixPath(p, false));
    return attributes != platform::INVALID_FILE_ATTRIBUTES &&
                   (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0
               ? 0
               : -1;
}

void emptyDirectory(const std::string& folder, bool removeFolder) {
    HV_TRACE("emptyDirectory");
    const bool unsafe = folder.empty() || folder == "\\" || folder == "/" || folder == ".\\" ||
                        folder == "./" || folder.find("..") != std::string::npos;
    if (unsafe) {
        assertFailed(HV_CONSISTENCY_CHK, "valid folder for emptyDirectory", __FILE__, __LINE__);
        return;  // never empty the root, the current folder or a path that climbs out
    }
    // The tests for the index folders compare the end of the path, so a trailing separator must be
    // taken off first.
    const std::string bare = fixPath(folder, false);
    if (!containsNoCase(folder, "HVITemp") && !endsWithNoCase(bare, "KQSYSTEM\\ATTIDX") &&
        !endsWithNoCase(bare, "KQSYSTEM\\DOCIDX")) {
        raise(hverr::BAD_TEMP_PATH, 0, "Path=\"" + folder + "\"");
        return;  // only temporary and index folders are ever emptied
    }
    const std::string dir = fixPath(folder, true);
    FindData entry;
    HvFindHandle search = hvFindFirstFile(dir + "*", &entry);
    if (search) {
        // Removing files while stepping is sound because the search works from a list made
        // beforehand.
        do {
            if (entry.name == "." || entry.name == "..") continue;
            if (entry.attributes == platform::FILE_ATTRIBUTE_DIRECTORY) continue;
            hvRemove(dir + entry.name, 1);
        } while (hvFindNextFile(search.get(), &entry));
    }
    if (removeFolder) hvRemoveDirectory(bare);
}

// Gives the size as a double, exact up to 2^53 bytes, or -1 if nothing is found. sizeHigh 1 with
// sizeLow 1073741824 gives 5368709120.
double fileSizeNoOpen(const std::string& path) {
    HV_TRACE("fileSizeNoOpen");
    FindData entry;
    HvFindHandle search = hvFindFirstFile(path, &entry);
    if (!search) return -1;
    return static_cast<double>(entry.sizeHigh) * 4294967296.0 + entry.sizeLow;
}

bool ValidPath(const std::string& folder, int mode, std::string& message) {
    HV_TRACE("ValidPath");
    // Mode 1 tests the folder by really opening a file in it for writing. Other modes pass without
    // a check, and message is set on failure alone.
    if (mode == 1) {
        const std::string probe = fixPath(folder, true) + "hvi.$$$";
        HvFileHandle file =
            hvCreateFile(probe, File::Read | File::Write, File::ShareNone, File::Disposition::OpenAlways);
        if (!file) {
            message = "Path entered does not exist or insufficient privileges.";
            return false;
        }
        // The probe is open without sharing, so it must be closed before it is deleted.
        file.reset();
        hvDeleteFile(probe);
    }
    return true;
}

int hvGetDiskInfo(const std::string& path, HvDiskInfo* info) {
    HV_TRACE("hvGetDiskInfo");
    HvDiskInfo result;
    platform::DiskSpace space;
    // The disk of a path is that of its nearest existing folder.
    std::string p = path.empty() ? hvGetCWD() : platformPath(prependCWD(path));
    bool ok = false;
    for (int guard = 0; guard < 64 && !ok; ++guard) {
        ok = platform::diskSpace(p, &space);
        if (ok) break;
        // Climbs one folder at a time: "C:\a\b" is followed by "C:\a\" and then "C:\". It ends
        // when dirname has nothing left or gives the same text again, and the guard bounds it at
        // 64 tries.
        const std::string up = dirname(fixPath(p, false));
        if (up.empty() || up == p) break;
        p = up;
    }
    // If no folder on the way up answers, the data folder's disk is reported instead.
    if (!ok && !hviPath().empty()) ok = platform::diskSpace(hviPath(), &space);
    if (ok) {
        result.freeBytesToCaller = space.freeToCaller;
        result.totalBytes = space.total;
        result.totalFreeBytes = space.totalFree;
    }
    if (info) *info = result;
    return ok ? 1 : 0;
}

double getDiskSpaceRemaining(const std::string& path) {
    HV_TRACE("getDiskSpaceRemaining");
    HvDiskInfo info;
    if (!hvGetDiskInfo(path, &info)) return -1;
    // Uses what this caller may still fill, which can be less than the disk's total free space,
    // for example under a quota. -1 means unknown.
    return static_cast<double>(info.freeBytesToCaller);
}

void registerResource(int number, const std::string& type, std::string bytes) {
    std::lock_guard<std::mutex> lock(gResourceMutex);
    // Registering the same number and type again replaces the earlier bytes.
    resources()[{number, type}] = std::move(bytes);
}

bool writeResourceToFile(int number, const std::string& fileName, const std::string& type) {
    HV_TRACE("writeResourceToFile");
    std::string bytes;
    {
        std::lock_guard<std::mutex> lock(gResourceMutex);
        auto it = resources().find({number, type});
        // A resource registered with no bytes is treated like one that isn't there, so no empty
        // file is written.
        if (it == resources().end() || it->second.empty()) return false;
        // The bytes are copied so that the lock can be released before the slow file work, and a
        // new registration in the meantime can't change what is written.
        bytes = it->second;
    }
    HvCFile file;
    if (!file.Open(fileName, HvCFile::modeCreate | HvCFile::modeWrite | HvCFile::shareDenyWrite))
        return false;
    const bool written = file.Write(bytes.data(), bytes.size());
    file.Close();
    return written;
}

// ---------------------------------------------------------------------------

bool HvCFile::Open(const std::string& path, unsigned flags, uint32_t* error) {
    HV_TRACE("HvCFile::Open");
    Close();
    unsigned access = File::Read;
    if ((flags & 3) == modeWrite) access = File::Write;
    if ((flags & 3) == modeReadWrite) access = File::Read | File::Write;
    unsigned share = File::ShareRead | File::ShareWrite;
    // The flags say what others are denied, while share says what they are allowed, so
    // shareDenyWrite turns into ShareRead. Any other value leaves both reading and writing open to
    // them.
    switch (flags & 0x70) {
        case shareExclusive:
            share = File::ShareNone;
            break;
        case shareDenyWrite:
            share = File::ShareRead;
            break;
        case shareDenyRead:
            share = File::ShareWrite;
            break;
        default:
            break;
    }
    File::Disposition disposition = File::Disposition::OpenExisting;
    // modeNoTruncate has an effect only together with modeCreate: an existing file then keeps its
    // content instead of starting empty.
    if (flags & modeCreate)
        disposition =
            (flags & modeNoTruncate) ? File::Disposition::OpenAlways : File::Disposition::CreateAlways;
    path_ = prependCWD(path);
    file_ = hvCreateFile(path_, access, share, disposition);
    if (!file_) {
        if (error) *error = platform::getLastError();
        return false;
    }
    pos_ = 0;
    return true;
}

void HvCFile::Close() {
    if (file_) file_->close();
    file_.reset();
}

size_t HvCFile::Read(void* buffer, size_t count) {
    size_t got = 0;
    // The object keeps its own position and passes it with each call. A result of 0 may mean the
    // end of the file, a read error or no open file.
    if (!file_ || !file_->readAt(pos_, buffer, count, &got)) return 0;
    pos_ += got;
    return got;
}

bool HvCFile::Write(const void* buffer, size_t count) {
    // The position moves on only after a successful write, so a failed one can be tried again at
    // the same place.
    if (!file_ || !file_->writeAt(pos_, buffer, count)) return false;
    pos_ += count;
    return true;
}

uint64_t HvCFile::Seek(int64_t offset, int from) {
    int64_t base = 0;
    if (from == SEEK_CUR) base = static_cast<int64_t>(pos_);
    if (from == SEEK_END) base = static_cast<int64_t>(GetLength());
    const int64_t target = base + offset;
    // A target before the start is ignored: at position 10, an offset of -20 from SEEK_CUR leaves
    // the position at 10. A target past the end is accepted. The result is the position now in
    // force.
    if (target >= 0) pos_ = static_cast<uint64_t>(target);
    return pos_;
}

uint64_t HvCFile::GetLength() const {
    if (!file_) return 0;
    const int64_t size = file_->size();
    // A size that can't be read counts as 0, so a SEEK_END then starts from the beginning.
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// Leaves pos_ alone, so after shortening the file the position may lie past its new end.
bool HvCFile::SetLength(uint64_t length) { return file_ && file_->truncate(length); }

bool HvCFile::Flush() { return file_ && file_->flush(); }

bool HvCFile::GetStatus(const std::string& path, HvFileStatus& status) {
    HV_TRACE("HvCFile::GetStatus");
    const std::string absolute = platformPath(prependCWD(path));
    platform::DirEntry entry;
    // Reads the entry without opening the file. If there is none, status is left as it was.
    if (!platform::getEntry(absolute, &entry)) return false;
    status.mtime = entry.mtime;
    status.ctime = entry.mtime;
    status.atime = entry.mtime;
    status.size = entry.size;
    status.attribute = entry.attributes == platform::FILE_ATTRIBUTE_NORMAL ? 0 : entry.attributes;
    status.fullName = absolute;
    return true;
}

// The backup and restore runs' shared helpers: names, paths, whole-file writes and the run's globals.
#include "backup/bkshared.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include "files/hvfileutil.h"
#include "platform/inside.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace bkdetail {

// Holds the run's shared globals and the small helpers for names, paths and files that the restore
// run builds on. Names are compared without regard to ASCII case, and paths are looked up through
// the platform layer. Failures come back as plain values (an empty string, -1 or false), so
// reporting them is left to the caller.
BackupRestore* gActive = nullptr;
BkProgressCounters gCounters;
bool gEngineStarted = false;
BkFreeSpaceProbe gFreeSpace;

// Changes only a to z, whatever the locale; other bytes, accented letters among them, stay as they
// are and must match exactly.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool iequals(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Walks both strings together and calls itself at a '*' to try each remaining tail of the name.
// "KQArc*.*" matches "KQArc12.DAT": the tails "12.DAT" and "2.DAT" fail, then ".DAT" fits and the
// last '*' takes the rest. A name without a dot does not match.
bool wildMatch(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            for (const char* t = n; *t; ++t)
                if (wildMatch(p + 1, t)) return true;
            return false;
        }
        if (!*n) return false;
        // The casts are needed because toupper is undefined for negative char values.
        if (*p != '?' &&
            std::toupper(static_cast<unsigned char>(*p)) != std::toupper(static_cast<unsigned char>(*n)))
            return false;
    }
    return *n == 0;
}

std::string dataRootNative() { return platform::toNative("."); }

std::string existingNative(const std::string& suite) {
    platform::Resolved r = platform::resolve(suite);
    return r.error == platform::ERROR_SUCCESS ? r.path : std::string();
}

bool isFolder(const std::string& suite) {
    platform::DirEntry e;
    return platform::getEntry(suite, &e) && e.isDirectory;
}

// Gives -1 for a folder as well as for a missing path, so a result of 0 or more means that a file
// exists, even an empty one.
int64_t sizeOf(const std::string& suite) {
    platform::DirEntry e;
    return platform::getEntry(suite, &e) && !e.isDirectory ? int64_t(e.size) : -1;
}

std::string join(const std::string& folder, const std::string& name) { return fixPath(folder, true) + name; }

std::string slashesToBack(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// With "F_1" and "f_2" present, the result is the full path of "F_3". The name is only found, not
// reserved.
std::string firstFreeAside(const std::string& parent, const std::string& folder) {
    std::set<std::string> taken;
    for (const platform::DirEntry& e : platform::listDirectory(parent)) taken.insert(upper(e.name));
    for (int n = 1; n <= 9999; ++n) {
        const std::string name = folder + "_" + std::to_string(n);
        if (!taken.count(upper(name))) return join(parent, name);
    }
    return {};
}

bool writeWholeFile(const std::string& suitePath, const std::string& content) {
    namespace inside = platform::inside;
    platform::native::HeldFolder folder;
    std::string name;
    if (inside::openParent("", suitePath, true, &folder, &name) != 0) return false;
    // The work name is made afresh: whatever stands there (a link above all) goes, never written through.
    const std::string work = name + ".new";
    if (inside::kindAt(folder, work) != inside::Kind::Missing && inside::removeFileAt(folder, work) != 0) return false;
    {
        platform::native::Descriptor fd;
        // O_EXCL makes the open fail if something has appeared under the work name since the
        // removal above.
        if (fd.openAt(folder, work, O_WRONLY | O_CREAT | O_EXCL) != 0) return false;
        if (platform::native::writeAndFlush(fd.get(), fd.path(), content) != 0) return false;
    }
    // The block above has closed the file by now, and its content is flushed before it takes the
    // final name, so a stop cannot leave a half-written file there.
    if (folder.rename(work, name) != 0) return false;
    // Makes the rename itself last. False here can mean that the new content is already in place
    // but not yet certain to survive a power cut.
    return folder.sync() == 0;
}

std::string openRefusal(int e) {
    switch (e) {
        case ELOOP:
            return "a link or reached through one";
        case ENXIO:
            return "a pipe, a device or a socket, not a file";
        case EISDIR:
            return "a folder";
        default:
            return std::string("not usable (") + std::strerror(e) + ")";
    }
}

// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, but a final line break adds none.
// Carriage returns stay in the lines.
std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        lines.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// 1536 bytes give 1536 / 1024 = "1.5 KB". TB is the last unit, so larger values just grow in it.
std::string sizeText(double bytes) {
    if (bytes < 0) return "an unknown amount";
    if (bytes < 1024) return std::to_string(int64_t(bytes)) + " bytes";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = bytes / 1024;
    size_t unit = 0;
    // Decided on the value as shown: 1023.97 KB shows as 1.0 MB, not 1024.0 KB.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) value /= 1024, ++unit;
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// A const at namespace scope is private to its file unless declared extern, so this declaration
// lets other files link to the text.
extern const char* const kRestoreAdvice;
const char* const kRestoreAdvice =
    "\nTry to run the program again to restore your data, AND DO NOT USE ANY OTHER \nFEATURES UNTIL A "
    "SUCCESSFUL RESTORE HAS BEEN COMPLETED!";

}  // namespace bkdetail

// File-system questions beyond opening, listing and renaming: access checks with
// the effective ids, owner permissions, disk space, the current folder and the
// running program's path. Paths are in the suite's form (see paths.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// True when the calling process may read / write / execute (search, for a folder)
// the path, judged by its effective user and group ids as the kernel would judge
// an open. Refused: ERROR_ACCESS_DENIED; a missing path: the lookup's error.
// With no right asked for, tests that the path exists.
bool checkAccess(const std::string& path, bool read, bool write, bool execute);

// Gives the owner read and write permission, and search permission on a folder;
// group and others keep what they have. Fails with ERROR_ACCESS_DENIED when the
// caller does not own the path.
bool grantOwnerFullAccess(const std::string& path);

struct DiskSpace {
    uint64_t freeToCaller = 0;  // free bytes an unprivileged caller may use
    uint64_t total = 0;
    uint64_t totalFree = 0;
};
// The space of the file system that holds the path (which must exist).
bool diskSpace(const std::string& path, DiskSpace* out);

// Makes an existing folder the process's current folder.
bool setCurrentFolder(const std::string& path);
// The process's current folder, native and absolute ("/" when it cannot be had).
std::string currentFolderPath();

// The native path of the running program's file, "" when it cannot be had.
std::string executablePath();

// The permissions a file the program makes gets: 0666 less the process's umask.
unsigned newFileMode();

// Replaces a file (native path) with the content at once: a new file beside it,
// written, given the mode, flushed to disk and renamed over the old one, and the
// folder flushed, so a reader sees the old or the new content and never a part,
// also after a power cut. Sets the last error.
// kModeOfOld: the old file's permissions, or newFileMode() when there is none.
constexpr unsigned kModeOfOld = ~0u;
bool replaceFileWhole(const std::string& nativePath, const std::string& content, unsigned mode);

}  // namespace platform

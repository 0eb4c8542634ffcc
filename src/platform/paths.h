// Path mapping and file-system operations on the suite's paths.
//
// The suite names files relative to its data folder, with backslashes and in any
// case ("KQSYSTEM\KQCLIENT.DAT"). Every access goes through resolve(): each
// component is matched against what exists without regard to ASCII case, and a
// new component is created in the case given. All functions here take paths in the
// suite's form, set the calling thread's last error (winerror.h) on failure and
// never start a shell or another program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/native.h"

namespace platform {

// Windows-style file attributes reported for folder entries.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The folder that relative paths are taken from. Thread-safe. Until a folder is
// set, relative paths are taken from the process's current folder.
void setDataFolder(const std::string& absPath);
std::string dataFolder();

// Lexical mapping to a native absolute path: backslashes become slashes, repeated
// separators collapse, a leading "X:" drive is dropped (the rest is absolute),
// relative paths are joined to the data folder, "." and ".." are resolved, and
// trailing dots and spaces of each name are dropped as Windows drops them.
// Touches nothing on disk.
std::string toNative(const std::string& path);

struct Resolved {
    std::string path;  // native path, with existing components in their stored case
    uint32_t error;    // ERROR_SUCCESS, or the code the failed lookup gives
};

// Maps a suite path to the native path of what exists. Each component is the
// entry of exactly that name when there is one, otherwise the entry equal to it
// without regard to ASCII case (bytes above 0x7F compare exactly; among several,
// the first in byte order; an entry found so is given again while it is there,
// even when another program has since made a second name equal to it but for
// case). A missing last component gives its name as written and
// ERROR_FILE_NOT_FOUND, or ERROR_SUCCESS when forCreate; a missing or non-folder
// intermediate component gives ERROR_PATH_NOT_FOUND. Names longer than 255 bytes
// and paths longer than 4095 give ERROR_FILENAME_EXCED_RANGE; an empty path gives
// ERROR_PATH_NOT_FOUND. Does not set the last error.
Resolved resolve(const std::string& path, bool forCreate = false);
// The same, and whether an entry is there at the path it gives, as fileExists
// would answer at once: mostly from the resolve's own look. there may be null.
Resolved resolve(const std::string& path, bool forCreate, bool* there);
// The same, and in *file what the resolve's own look found at the path it
// gives when that is a regular file itself: a caller about to open or stat the
// file takes it from here instead of asking the disk again. A link (even to a
// file), a folder, a pipe or a device, or a path the resolve did not look at
// itself, leaves *file empty, and the caller looks as it would have. there and
// file may be null.
Resolved resolve(const std::string& path, bool forCreate, bool* there, std::optional<native::Status>* file);

// One level: ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when
// the parent is missing.
bool createDirectory(const std::string& path);
// Creates every missing folder of the path; true when the folder exists at the end.
bool createDirectories(const std::string& path);
// ERROR_DIR_NOT_EMPTY when the folder holds entries, ERROR_DIRECTORY for a file.
bool removeDirectory(const std::string& path);

// Like Windows, a file whose read-only attribute is set (no owner write
// permission) is not deleted, replaced or opened for writing: ERROR_ACCESS_DENIED.
// Deleting a folder this way gives ERROR_ACCESS_DENIED too.
bool deleteFile(const std::string& path);

// Renames a file or folder. An existing target gives ERROR_ALREADY_EXISTS unless
// replaceExisting (a file only; a folder as target gives ERROR_ACCESS_DENIED).
// A rename that only changes the case of the name renames the entry. Across file
// systems a file is copied and the original deleted only once the complete copy
// and its folder entry are flushed to disk; when any step fails the original
// stays, the target is removed again and the error is ERROR_NOT_SAME_DEVICE.
bool moveFile(const std::string& from, const std::string& to, bool replaceExisting);

// Copies a file's bytes, permissions and modification time. With failIfExists an
// existing target gives ERROR_FILE_EXISTS; a copy onto itself gives
// ERROR_SHARING_VIOLATION and leaves the file alone.
bool copyFile(const std::string& from, const std::string& to, bool failIfExists);
// Puts a copy of a file in the target's place so that a crash or a power cut
// at any point leaves the target as it was or the whole copy: the bytes go to
// "<target>.copying" beside it (replacing one an earlier attempt left), are
// flushed to the disk, renamed over the target, and the folder is flushed.
// On failure the target is untouched and the partial copy removed. Neither
// end is reached through a symbolic link in its place or on its way below the
// data folder, and a source that is no regular file is never read. With a
// progress callback the bytes go in runs of kCopyRunBytes, and it is told after
// each how many are copied of the source's size, the last time all of them.
using CopyProgress = std::function<void(uint64_t done, uint64_t total)>;
inline constexpr uint64_t kCopyRunBytes = uint64_t(4) << 20;
bool replaceWithCopy(const std::string& from, const std::string& to, const CopyProgress& progress = {});

// True when an entry of that name exists, file or folder (as the Windows
// attribute and access tests answer); sets ERROR_SUCCESS or the lookup's error.
bool fileExists(const std::string& path);
// True when the name exists and is a folder.
bool directoryExists(const std::string& path);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;        // 0 for folders
    int64_t mtime = 0;        // last modification, Unix seconds
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits
};

// The entries of a folder without "." and "..", sorted by name (byte order).
// A missing folder gives ERROR_PATH_NOT_FOUND, a file ERROR_DIRECTORY; *ok tells
// failure from an empty folder. With wanted, only the entries whose name it
// takes are looked at (each entry costs a stat; a name does not).
std::vector<DirEntry> listDirectory(const std::string& path, bool* ok = nullptr,
                                    const std::function<bool(const std::string&)>& wanted = {});
// The names of a folder's entries, as listDirectory, without looking at any.
std::vector<std::string> listNames(const std::string& path, bool* ok = nullptr);
// The names of the entries listDirectory marks as folders (a link that leads
// to a folder among them), sorted by name, the errors as listDirectory's. Each
// entry's kind comes from the listing: only a link, or an entry of a file
// system that does not tell the kind, is looked at.
std::vector<std::string> listSubfolders(const std::string& path, bool* ok = nullptr);

// The folder entry of one path (its name as stored).
bool getEntry(const std::string& path, DirEntry* out);

// GetFileAttributes / SetFileAttributes. Only the read-only bit can be changed:
// setting it removes every write permission, clearing it gives the owner write
// permission back.
uint32_t getFileAttributes(const std::string& path);
bool setFileAttributes(const std::string& path, uint32_t attributes);

}  // namespace platform

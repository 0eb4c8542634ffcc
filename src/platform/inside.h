// Paths that a file of the data folder names (a marker, a list) and what is
// done to them, kept inside the folder they start from. Anyone who may write
// the data folder may write such a file, and plant a link on the way to what
// it names, so a named path is taken only relative, without a drive, "." or
// "..", and every folder on the way is opened from the start folder one name
// at a time without following a symbolic link (native::HeldFolder). What is
// removed, moved or read then acts on the last name from that held folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/native.h"

namespace platform::inside {

// Whether a suite path stays inside the folder it is taken from by its letters
// alone: not empty, no leading separator, no drive, and no name that is empty
// or made only of dots and spaces ("." and ".." above all). Both separators count.
bool lexicallyInside(const std::string& suitePath);

// Opens the folder that holds the last name of a suite path, from `root` down
// ("" for the data folder, else an absolute suite folder the caller trusts,
// taken as it is), the names matched as resolve() matches them, never
// following a link; with create the missing folders are made. *name is the
// last name as stored (or as given when it does not exist). 0, or the errno:
// EXDEV when the path is not lexically inside, ELOOP when a name on the way is
// a link (*stoppedAt gives its native path), ENOTDIR when it is no folder,
// ENOENT when a folder is missing (without create).
int openParent(const std::string& root, const std::string& suitePath, bool create, native::HeldFolder* folder,
               std::string* name, std::string* stoppedAt = nullptr);

// The same checks without opening for use: 0 when nothing on the way leads
// elsewhere (a folder missing, or a file where a folder should be, is no
// objection: nothing is there to reach), else EXDEV or ELOOP.
int checkWay(const std::string& root, const std::string& suitePath, std::string* stoppedAt = nullptr);

// What an entry of a held folder is, the entry itself (a link is not followed).
enum class Kind { Missing, File, Folder, Link, Other };
Kind kindAt(const native::HeldFolder& folder, const std::string& name);

// Opens a suite folder below root ("" for root itself) as openParent opens
// the folder of a name, the folder itself not followed either: 0 or its errno.
int openFolder(const std::string& root, const std::string& suiteFolder, bool create, native::HeldFolder* folder,
               std::string* stoppedAt = nullptr);

struct Entry {
    std::string name;
    Kind kind = Kind::Other;
};
// The entries of a held folder, without "." and "..", in no order: 0 or the
// errno. Passes the read fault point with the folder's path.
int listFolder(const native::HeldFolder& folder, std::vector<Entry>* entries);

// Removes a file or a link (the link itself) of the held folder: 0, or the
// errno (EISDIR for a folder, ENOENT when it is not there). Passes the remove
// fault point with the entry's full path.
int removeFileAt(const native::HeldFolder& folder, const std::string& name);
// Removes an empty folder of the held folder: 0, or the errno (ENOTEMPTY,
// ENOTDIR for anything but a folder). Passes the remove fault point.
int removeFolderAt(const native::HeldFolder& folder, const std::string& name);
// Moves an entry from one held folder to a name in another, never over an
// existing entry: 0, EEXIST, or the errno (EXDEV across file systems). Passes
// the rename fault point with both full paths.
int moveAt(const native::HeldFolder& from, const std::string& fromName, const native::HeldFolder& to,
           const std::string& toName);

// Reads a whole regular file named by a suite path below root (as openParent
// opens its folder; the file itself is not followed when it is a link): 0, or
// the errno: ELOOP for a link in its place or on the way, EISDIR for a folder,
// EINVAL for anything else that is no regular file (a pipe, a device, a
// socket; never opened for reading), EFBIG, with nothing read, beyond limit
// bytes. Reads pass the read fault point.
int readWhole(const std::string& root, const std::string& suitePath, size_t limit, std::string* content);

}  // namespace platform::inside

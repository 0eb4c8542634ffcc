// File-system calls on native paths that the caller has already mapped (the
// engine's data and index files, the per-user state files, the key file), and
// the byte-range locks of the whole process.
//
// Where paths.h speaks the suite's language (suite paths, Windows error codes,
// the last error), these answer plain errno values, because their callers keep
// errno-based reports of their own. Writes, flushes, renames, deletes and locks
// pass the fault points (faults.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct stat;

namespace platform::native {

// What the file system tells of an entry (stat, following links).
struct Status {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    bool regular = false;
    bool directory = false;
    int64_t mtimeNs = 0;  // last modification, Unix nanoseconds
};
// The status a stat call answered.
Status statusFrom(const struct stat& st);
// 0, or the errno of the failure.
int status(const std::string& path, Status* out);
int statusOf(int fd, Status* out);
// What stands at the path itself, a link not followed (Other: a pipe, device
// or socket): 0 or the errno.
enum class EntryKind { File, Folder, Link, Other };
int entryKind(const std::string& path, EntryKind* out);
// True when both names lead to one existing file, or are spelled the same.
bool sameFile(const std::string& a, const std::string& b);

// Deletes a file: 0, or the errno (ENOENT when it is not there).
int remove(const std::string& path);
// Renames, replacing an existing target: 0 or the errno.
int rename(const std::string& from, const std::string& to);
// Two existing names (files or folders) change places at once: 0 or the errno
// (ENOENT when either is missing). A fault on either name fails it whole.
int exchange(const std::string& a, const std::string& b);
// Puts a file under a new name unless the name is taken: 0, EEXIST, or the
// errno. A hard link where the file system has them (the old name then remains
// for the caller to remove), else a rename that refuses to replace.
int placeNoReplace(const std::string& from, const std::string& to);
// Flushes the folder that holds the path, so that entries made or renamed in it
// survive a crash: 0 or the errno.
int syncFolderOf(const std::string& path);

// Writes the content at the start of an open file and flushes it to the disk
// (the path names the file for the fault points): 0 or the errno.
int writeAndFlush(int fd, const std::string& path, const std::string& content);
// Gives a file a second name, never over an existing one: 0, EEXIST, or the
// errno (EXDEV, EPERM, ENOTSUP... where the file system has no such links).
int link(const std::string& from, const std::string& to);

// The names of a folder's entries (without "." and ".."), in no order: 0 or the errno.
int listFolder(const std::string& folder, std::vector<std::string>* names);
// The same for a folder open as fd, which it takes (closes), and passes no fault point.
int listOpenFolder(int fd, std::vector<std::string>* names);
// An entry of a listing and its kind as the listing tells it (the entry itself,
// a link not followed); the kind is looked at only where the file system does
// not tell it.
struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};
// The entries of a folder open as fd, which it takes (closes), with their
// kinds, in no order; an entry gone before its kind could be looked at is left
// out. Passes no fault point. 0 or the errno.
int listOpenFolder(int fd, std::vector<FolderEntry>* entries);

// Makes every missing folder of an absolute path with the given permissions:
// 0 when the path is a folder at the end, else the errno.
int makeFolders(const std::string& path, unsigned mode);
// True when the path is a folder that the process may read, write and enter.
bool usableFolder(const std::string& path);
// Reads a whole file: 0 or the errno; EFBIG, with nothing read, when the file
// holds more than limit bytes; ENXIO for a pipe, device or socket.
constexpr size_t kNoLimit = size_t(-1);
int readWhole(const std::string& path, std::string* content, size_t limit = kNoLimit);
// Reads at most max bytes from the start of a file: 0 or the errno.
int readPrefix(const std::string& path, size_t max, std::string* content);

// Positioned and sequential I/O on an open descriptor, retried until every byte
// is done (a read stops early only at the end of the file). The path names the
// file for the fault points. 0 or the errno.
int read(int fd, const std::string& path, void* buf, size_t len, size_t* got);
int readAt(int fd, const std::string& path, uint64_t offset, void* buf, size_t len, size_t* got);
int write(int fd, const std::string& path, const void* buf, size_t len);
// Flushes the file's data to the disk: 0 or the errno.
int flush(int fd, const std::string& path);

// Appends bytes to an existing file while holding it alone against other
// writers of the same kind (an exclusive whole-file lock that never waits):
// 0, ENOENT when the file is not there, EWOULDBLOCK while another holds it, or
// the errno.
int appendExclusive(const std::string& path, const std::string& bytes);

// True when the path is a file whose owner-write permission is set and that the
// process may write.
bool writableFile(const std::string& path);

// A C stream on a file whose reads and writes pass the fault points, for
// callers that write a log line by line. mode as fopen's ("r", "w", "a", with
// "+" and "b"). Opened as openRegularFile opens, with noLinks for every mode
// but "r". Null with errno set on failure; fclose closes it.
std::FILE* openStream(const std::string& path, const char* mode);
// Creates a file with the content at once and never over an existing one: a
// temporary file beside it is written, given the mode, flushed to the disk and
// then put in place (placeNoReplace), so that no reader sees part of it. With
// folderGroup the file takes the group of the folder it is made in. 0, EEXIST
// when the name is taken, or the errno.
int createWhole(const std::string& path, const std::string& content, unsigned mode, bool folderGroup);

// Opens a file of the data folder, which everyone who uses the suite may write
// to, so that a planted entry leads nowhere. A pipe, device or socket in the
// file's place is refused with ENXIO: it is opened without waiting (O_NONBLOCK)
// and never read or written. With noLinks a symbolic link in the file's place,
// or on its way below the data folder, is refused with ELOOP, and nothing is
// made through it; a file created gets mode & ~umask. flags as open(2),
// close-on-exec added. Answers the descriptor (blocking again), or -1 with
// errno set; EISDIR for a folder.
int openRegularFile(const std::string& path, int flags, unsigned mode, bool noLinks);
// The folder that holds an entry, opened as a path descriptor (O_PATH) for a
// call relative to it that acts on the entry itself (unlinkat, renameat):
// below the data folder no link on the way is followed (ELOOP); the data
// folder and folders elsewhere are reached as they are named. The
// descriptor, or -1 with errno set.
int openFolderOf(const std::string& path);
// Opens an entry of a folder held open as openRegularFile does with noLinks: a
// link in its place is refused with ELOOP, a pipe, device or socket with ENXIO
// (never waited on), a folder with EISDIR; flags as open(2). The descriptor,
// or -1 with errno set.
class HeldFolder;
int openRegularAt(const HeldFolder& folder, const std::string& name, int flags, unsigned mode);
// Reads a whole file as readWhole does, but never through a symbolic link in
// its place or on its way below the data folder (ELOOP).
int readWholeNoLinks(const std::string& path, std::string* content, size_t limit);
// Takes every execute permission from a file reached without following a link
// (a log someone marked as a program is a text again): 0 or the errno.
int dropExecute(const std::string& path);

// A folder for work files that hold client data, private to this user: made
// afresh under `parent` (native) as "<prefix>-XXXXXX", a name no one can make
// ahead, entered by this user alone (mode 0700). The process holds it (a lock
// on the folder) while it lives and removes it with its files when it ends
// normally; a folder of that prefix no live process holds (left by one killed
// at its work) is removed the next time one is made. One folder a process for
// each parent and prefix. "" with errno set on failure.
std::string privateWorkFolder(const std::string& parent, const std::string& prefix);

// An open descriptor, closed with the object.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Opens a regular file as openRegularFile does with noLinks (flags as
    // open(2), mode 0666 less the umask): 0 or the errno, ELOOP for a link in
    // its place or on its way below the data folder, ENXIO for a pipe, device
    // or socket (never waited on), EISDIR for a folder.
    int open(const std::string& path, int flags);
    // Opens an entry of a folder held open as openRegularAt does: 0 or the errno.
    int openAt(const HeldFolder& folder, const std::string& name, int flags);
    void close();
    int get() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Where an open file lies now, links resolved (its real absolute path): 0 or the errno.
int realPathOf(int fd, std::string* out);
// The real absolute path of an existing file or folder, links resolved: 0 or the errno.
int realPath(const std::string& path, std::string* out);

// A folder held open by its descriptor, reached from a folder the caller trusts
// one name at a time without following a symbolic link: whatever is made or
// renamed through it stays below that folder, even when someone who may write
// the data folder plants a link on the way.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder() { close(); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens `folder` (native, absolute, equal to or below `root`): root as it
    // is, then each further name with O_NOFOLLOW | O_DIRECTORY; with create a
    // missing name is made first (mode 0777 less the umask). 0, or the errno:
    // ELOOP when a name on the way is a symbolic link (*stoppedAt gives its
    // path), ENOTDIR when it is not a folder, EXDEV when folder is not below root.
    int open(const std::string& root, const std::string& folder, bool create,
             std::string* stoppedAt = nullptr);
    void close();
    int get() const { return fd_; }
    const std::string& path() const { return path_; }

    // Whether the entry of that name is a symbolic link (not followed).
    bool isLink(const std::string& name) const;
    // Whether the open file fd is the entry of that name in this folder, as
    // it stands now (a check that a file made by its path landed here).
    bool holds(const std::string& name, int fd) const;
    // Flushes the folder's entries to the disk: 0 or the errno. Passes the
    // sync fault point with the folder's path.
    int sync() const;
    // Renames one entry of this folder to another name in it, replacing a file
    // or a link of that name (a link itself, never what it points to): 0 or the
    // errno. Passes the rename fault point with the entries' full paths.
    int rename(const std::string& from, const std::string& to) const;

private:
    int fd_ = -1;
    std::string path_;
};

// Open-file-description locks (F_OFD_SETLK): they belong to the open file, so two
// opens of one file exclude each other even within the process, they never wait,
// and they vanish when the file is closed or the process ends. The path names
// the file for the fault points.
enum class RangeLock { Shared, Exclusive, Unlock };
// 0, or the errno of the refusal: EAGAIN or EACCES while another open file holds
// a conflicting lock, EBADF when the descriptor's access does not allow the type.
int rangeLock(int fd, const std::string& path, uint64_t offset, uint64_t length, RangeLock kind);
// Whether the lock could be placed now: 0 when it could, EAGAIN when another open
// file holds a conflicting lock, else the errno of the failed test.
int probeRangeLock(int fd, uint64_t offset, uint64_t length, bool exclusive);

}  // namespace platform::native

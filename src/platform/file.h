// An open file: a move-only owner of a POSIX descriptor with the Windows handle
// semantics the suite's callers expect (create dispositions, last-error codes,
// byte-range locks).
//
// Sharing: the share flags given to open() are recorded but not enforced. Linux
// has no mandatory sharing modes, so an open with share 0 succeeds even while
// others have the file open; exclusion between programs comes from the
// byte-range locks, which every program of the suite takes.
//
// Locks are open-file-description locks (F_OFD_SETLK, never blocking): they belong
// to this open file, so two File objects on the same file exclude each other even
// within one process, as two Windows handles do, and they vanish when the file is
// closed or the process ends. Threads sharing one File object share its locks.
// A forked child that inherits the descriptor shares the open file and its locks
// until it closes it (descriptors are close-on-exec).
//
// The file is opened read-write whenever its permissions allow, whatever access
// was asked for, because POSIX ties shared locks to read and exclusive locks to
// write access; a file that only allows one direction cannot take the other lock
// type (ERROR_ACCESS_DENIED).
//
// One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

namespace native {
class HeldFolder;
}

class File {
public:
    enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };
    enum Access : unsigned { Read = 1, Write = 2 };
    enum Share : unsigned { ShareNone = 0, ShareRead = 1, ShareWrite = 2, ShareDelete = 4 };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens or creates the file named by a suite path (see paths.h); an open file
    // is closed first. CreateNew on an existing file fails with ERROR_FILE_EXISTS;
    // OpenExisting and TruncateExisting on a missing file with ERROR_FILE_NOT_FOUND
    // (ERROR_PATH_NOT_FOUND when a folder is missing); TruncateExisting needs Write.
    // Success sets the last error: ERROR_ALREADY_EXISTS when OpenAlways or
    // CreateAlways found the file already there, ERROR_SUCCESS otherwise.
    // A folder, or a read-only file opened for writing, gives ERROR_ACCESS_DENIED.
    bool open(const std::string& suitePath, unsigned access, unsigned share, Disposition d);
    // Creates a new file of that name in a folder held open (native.h),
    // relative to its descriptor, so that the file lands in that folder even
    // when its path has since been swapped for a link; mode 0666 less the
    // umask. An existing name gives ERROR_FILE_EXISTS.
    bool createNewIn(const native::HeldFolder& folder, const std::string& name, unsigned access);
    // True when the last open created the file.
    bool lastCreatedNew() const { return createdNew_; }

    // Releases the locks with the descriptor; closing a closed file does nothing.
    bool close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }  // native path
    unsigned access() const { return access_; }
    unsigned share() const { return share_; }

    // Positioned I/O; the current position is left alone. Reading at or past the
    // end is not an error: *got tells how many bytes came (0 at the end).
    bool readAt(uint64_t offset, void* buf, size_t len, size_t* got);
    bool writeAt(uint64_t offset, const void* buf, size_t len);

    // I/O at the current position, which they move.
    bool read(void* buf, size_t len, size_t* got);
    bool write(const void* buf, size_t len);
    // whence is SEEK_SET, SEEK_CUR or SEEK_END (Windows FILE_BEGIN, FILE_CURRENT,
    // FILE_END have the same values). A position before the start gives
    // ERROR_NEGATIVE_SEEK.
    bool seek(int64_t offset, int whence, uint64_t* newPosition = nullptr);
    int64_t tell();

    int64_t size();  // -1 on failure
    bool truncate(uint64_t length);
    bool flush();                                                 // data reaches the disk (fdatasync)
    bool getTimes(int64_t* mtimeNs, int64_t* atimeNs = nullptr);  // Unix nanoseconds
    // Leaves the owner alone may read and write the file (mode 0600), as a work
    // file holding client data must be.
    bool restrictToOwner();
    bool setMtime(int64_t mtimeNs);

    // Byte-range locks as Windows LockFileEx/UnlockFileEx, never waiting. A range
    // held by another open file gives ERROR_LOCK_VIOLATION. As on Windows, an
    // exclusive lock may not overlap any lock, and a shared lock may overlap only
    // shared ones, including this file's own. Unlocking needs exactly a range that
    // was locked (offset and length), else ERROR_NOT_LOCKED. A length of 0 or a range
    // beyond 2^63 gives ERROR_INVALID_PARAMETER.
    bool lockRange(uint64_t offset, uint64_t length, bool exclusive = true);
    bool unlockRange(uint64_t offset, uint64_t length);
    // True when lockRange with the same arguments would succeed now; false with
    // ERROR_LOCK_VIOLATION when it would be refused.
    bool testRange(uint64_t offset, uint64_t length, bool exclusive = true);
    size_t lockCount() const { return locks_.size(); }

private:
    struct HeldLock {
        uint64_t offset;
        uint64_t length;
        bool exclusive;
    };
    bool conflictsWithOwn(uint64_t offset, uint64_t length, bool exclusive) const;
    bool checkOpen() const;

    int fd_ = -1;
    unsigned access_ = 0;
    unsigned share_ = 0;
    bool createdNew_ = false;
    std::string path_;
    std::vector<HeldLock> locks_;
};

}  // namespace platform

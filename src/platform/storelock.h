// The write lock of a file that is changed by reading it whole and replacing it
// whole (the registry hives, the INI files): an exclusive lock on the sibling file
// "<file>.lock". The file itself cannot carry the lock: each change renames a new
// file over it, so a lock on the old one would not keep out the next writer.
//
// Writers hold the lock from their read to their rename, so two programs changing
// one file at once lose nothing; readers take none, since a rename shows them the
// old file or the new one whole. The lock vanishes with the process that held it,
// so a writer that dies never blocks the others. The lock file stays in place.
#pragma once

#include <cstdint>
#include <string>

#include "platform/native.h"

namespace platform {

// How long a writer waits for another one before it gives up (clock.h's clock).
constexpr uint32_t kStoreLockWaitMs = 10000;

class StoreLock {
public:
    StoreLock() = default;
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the lock of the file at a native path; a new lock file gets the mode.
    // ERROR_SUCCESS when it is held; ERROR_LOCK_VIOLATION when another writer kept
    // it for the whole wait; else the error of opening or locking the lock file.
    uint32_t acquire(const std::string& nativePath, unsigned mode, uint32_t waitMs = kStoreLockWaitMs);
    void release();
    bool held() const { return held_; }

private:
    native::Descriptor lockFile_;
    bool held_ = false;
};

}  // namespace platform

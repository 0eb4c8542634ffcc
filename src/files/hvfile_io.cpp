// Flat record files' raw reads and writes, each waiting while another program holds the bytes.
#include "files/hvfile.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/waitdlg.h"
#include "files/hvfile_internal.h"
#include "platform/winerror.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

using hvfile::inErrorHandler;
using hvfile::kHeadLength;

namespace {

const char kAccessWaitText[] =
    "Another user is currently accessing this file. Depending on the task being performed, it may "
    "be some time before the file is available.  Processing will resume once the file is "
    "available.  Please wait.";

// Callers build this only at the first refused attempt and keep the one object for the rest of
// their wait. During a fatal error report it gets showDelay -1 and timeOut 10; otherwise showDelay
// 10 and terminateAfter 60.
std::unique_ptr<WaitDlg> makeAccessWait() {
    WaitDlgParms parms(kAccessWaitText, false);
    if (inErrorHandler()) {
        parms.showDelay = -1;
        parms.timeOut = 10;
    } else {
        parms.showDelay = 10;
        parms.terminateAfter = 60;
    }
    return std::make_unique<WaitDlg>(parms);
}

}  // namespace

// ---------------------------------------------------------------------------
// Raw operations.

bool MainFileObj::lockIoRange(uint64_t at, uint64_t count, bool exclusive, uint64_t* lockedAt,
                              uint64_t* lockedLen) {
    *lockedLen = 0;
    uint64_t start = at;
    const uint64_t end = at + count;
    // Held across both the test of holdsHead_ and the range lock, so lockHead or unlockHead on
    // another thread can't change the answer in between.
    std::lock_guard<std::mutex> guard(lockMutex_);
    // Bytes under this open file's own lock need no second one.
    if (holdsHead_ && start < kHeadLength) start = std::min(kHeadLength, end);
    // With the head held, a transfer of 10 bytes at 0 locks only bytes 4 to 9. One of 2 bytes at 1
    // is trimmed to nothing and succeeds with *lockedLen still 0, which tells the caller there is
    // nothing to unlock.
    if (start >= end) return true;
    if (!file_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    if (!file_->lockRange(start, end - start, exclusive)) return false;
    *lockedAt = start;
    *lockedLen = end - start;
    return true;
}

// Takes the range lockIoRange reported, not the one asked for, since the two differ when the head
// was trimmed off.
void MainFileObj::unlockIoRange(uint64_t at, uint64_t count) {
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (file_) file_->unlockRange(at, count);
}

// The lock is shared, so readers don't shut each other out, only writers that take the range
// exclusively. False means a refused lock or a failed read alike; hvRead tells them apart by the
// last error.
bool MainFileObj::readShared(uint64_t at, void* buffer, size_t count, size_t* got) {
    *got = 0;
    if (!file_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    uint64_t lockedAt = 0;
    uint64_t lockedLen = 0;
    if (count > 0 && !lockIoRange(at, count, false, &lockedAt, &lockedLen)) return false;
    const bool ok = file_->readAt(at, buffer, count, got);
    if (lockedLen > 0) {
        // hvRead decides by the last error whether to wait or report, so the unlock must not
        // replace the code the read left.
        const platform::LastErrorGuard keep;
        unlockIoRange(lockedAt, lockedLen);
    }
    return ok;
}

size_t MainFileObj::hvRead(void* buffer, size_t count) {
    HV_TRACE("MainFileObj::hvRead");
    std::unique_ptr<WaitDlg> wait;
    for (;;) {
        size_t got = 0;
        if (readShared(pos_, buffer, count, &got)) {
            // The position moves only after a successful read, and by the bytes delivered, so each
            // retry starts at the same place and a short read leaves it right behind the data.
            pos_ += got;
            return got;
        }
        const uint32_t error = platform::getLastError();
        // These two codes are taken as another program's hold and waited out. Other errors are
        // reported, and the read is tried again if the report returns.
        if (error != platform::ERROR_LOCK_VIOLATION && error != platform::ERROR_ACCESS_DENIED) {
            raiseError(hverr::FILE_READ, 0, "");
            continue;
        }
        if (!wait) wait = makeAccessWait();
        if (wait->sleep()) {
            // A wait that runs out while a fatal error is being reported gives an empty read
            // instead of raising a second error from inside the first.
            if (inErrorHandler()) return 0;
            platform::setLastError(platform::ERROR_LOCK_VIOLATION);
            raiseError(hverr::FILE_LOCK_TIMEOUT, 3, "");
        }
    }
}

bool MainFileObj::lockForWrite(uint64_t at, size_t count, uint64_t* lockedAt, uint64_t* lockedLen) {
    // Readers hold the bytes they read for a moment; wait for them as for a writer.
    std::unique_ptr<WaitDlg> wait;
    for (;;) {
        if (lockIoRange(at, count, true, lockedAt, lockedLen)) return true;
        // Only a lock violation is waited for here; unlike in hvRead, access denied is reported at
        // once. A wait that ends without the lock falls through to the same report.
        if (platform::getLastError() == platform::ERROR_LOCK_VIOLATION) {
            if (!wait) wait = makeAccessWait();
            if (!wait->sleep()) continue;
            platform::setLastError(platform::ERROR_LOCK_VIOLATION);
        }
        raiseError(hverr::FILE_LOCK_ERR, 1, "");
        return false;
    }
}

// Works at an explicit offset and leaves pos_ alone, so writeOwnerRecord can use it without
// disturbing the file position. An empty write returns before any lock or flush.
void MainFileObj::writeAt(uint64_t at, const void* buffer, size_t count) {
    if (count == 0) return;
    uint64_t lockedAt = 0;
    uint64_t lockedLen = 0;
    // Writes take a range lock only while the process uses at least one system lock file.
    // Otherwise lockedLen stays 0, and that skips the unlock below.
    if (anySystemLockHeld()) lockForWrite(at, count, &lockedAt, &lockedLen);
    const std::string numBytes = "numBytes:" + std::to_string(count);
    if (!file_) platform::setLastError(platform::ERROR_INVALID_HANDLE);
    if (!file_ || !file_->writeAt(at, buffer, count)) raiseError(hverr::FILE_WRITE, 1, numBytes);
    if (lockedLen > 0) {
        bool unlocked = false;
        {
            std::lock_guard<std::mutex> guard(lockMutex_);
            unlocked = file_ && file_->unlockRange(lockedAt, lockedLen);
        }
        // Reported outside the guard: the fatal-error handler releases this
        // file's lock through it.
        if (!unlocked) raiseError(hverr::FILE_UNLOCK_ERR, 2, "");
    }
    if ((openFlags_ & MFO_WRITE_THROUGH) && file_ && !file_->flush())
        raiseError(hverr::FILE_WRITE, 2, numBytes);
}

void MainFileObj::hvWrite(const void* buffer, size_t count) {
    HV_TRACE("MainFileObj::hvWrite");
    writeAt(pos_, buffer, count);
    pos_ += count;
}

void MainFileObj::hvSeekEx(int64_t offset, int origin) {
    HV_TRACE("MainFileObj::hvSeekEx");
    // Keeps the offset as requested, before any check, so it is set even when the seek fails.
    lastSeek_ = offset;
    int64_t base = 0;
    bool ok = file_ != nullptr;
    if (!ok) platform::setLastError(platform::ERROR_INVALID_HANDLE);
    // Seeking only computes pos_; the file isn't touched except to ask its size for FILE_END. A
    // position beyond the end is accepted, as there is no upper check.
    if (ok && origin == FILE_CURRENT) base = static_cast<int64_t>(pos_);
    if (ok && origin == FILE_END) {
        base = file_->size();
        ok = base >= 0;
    }
    if (ok && origin != FILE_BEGIN && origin != FILE_CURRENT && origin != FILE_END) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        ok = false;
    }
    // From position 100, an offset of -30 with FILE_CURRENT gives 70, while -130 would give -30
    // and is refused with pos_ unchanged.
    if (ok && base + offset < 0) {
        platform::setLastError(platform::ERROR_NEGATIVE_SEEK);
        ok = false;
    }
    if (!ok) {
        char text[96];
        std::snprintf(text, sizeof text, "offset:%lld, origin:%ld", static_cast<long long>(offset),
                      static_cast<long>(origin));
        raiseError(hverr::FILE_SEEK, 0, text);
        return;
    }
    pos_ = static_cast<uint64_t>(base + offset);
}

void MainFileObj::hvSeek(int32_t offset, int origin) {
    HV_TRACE("MainFileObj::hvSeek");
    hvSeekEx(offset, origin);
}

void MainFileObj::hvSetEOF() {
    HV_TRACE("MainFileObj::hvSetEOF");
    if (!file_) platform::setLastError(platform::ERROR_INVALID_HANDLE);
    // The new end is the current position, so callers seek to the wanted length first.
    if (!file_ || !file_->truncate(pos_)) raiseError(hverr::FILE_SET_EOF, 0, "");
    // A write-through file's new end reaches the disk as its writes do.
    if ((openFlags_ & MFO_WRITE_THROUGH) && !file_->flush()) raiseError(hverr::FILE_SET_EOF, 1, "");
}

// Hands failure back as a result with the last error set, where the other operations here raise an
// error.
bool MainFileObj::hvFlush() {
    if (!file_) platform::setLastError(platform::ERROR_INVALID_HANDLE);
    return file_ && file_->flush();
}

void MainFileObj::hvClose() {
    HV_TRACE("MainFileObj::hvClose");
    if (!file_) return;
    // Moved out before closing, so the object already counts as closed if the error report below
    // reaches it again, and a second hvClose does nothing.
    HvFileHandle file = std::move(file_);
    holdsHead_ = false;
    if (!file->close()) raiseError(hverr::FILE_CLOSE, 0, "");
}

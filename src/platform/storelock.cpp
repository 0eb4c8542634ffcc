#include "platform/storelock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/winerror.h"

namespace platform {

namespace {

// The pause between two tries: short, since a writer holds the lock only for
// one read, one write and one rename.
constexpr uint32_t kRetryMs = 2;

}  // namespace

uint32_t StoreLock::acquire(const std::string& nativePath, unsigned mode, uint32_t waitMs) {
    release();
    const std::string path = nativePath + ".lock";
    int err = lockFile_.open(path, O_RDWR | O_CREAT | O_EXCL);
    if (err == 0) {
        if (::fchmod(lockFile_.get(), mode_t(mode)) != 0) err = errno;
    } else if (err == EEXIST) {
        err = lockFile_.open(path, O_RDWR);
    }
    if (err != 0) {
        lockFile_.close();
        return errorFromErrno(err);
    }
    const uint64_t start = clock().tickCount64();
    for (;;) {
        err = native::rangeLock(lockFile_.get(), path, 0, 1, native::RangeLock::Exclusive);
        if (err == 0) {
            held_ = true;
            return ERROR_SUCCESS;
        }
        if (err != EAGAIN && err != EACCES) break;
        const uint64_t waited = clock().tickCount64() - start;
        if (waited >= waitMs) {
            lockFile_.close();
            return ERROR_LOCK_VIOLATION;
        }
        clock().sleep(uint32_t(std::min<uint64_t>(kRetryMs, waitMs - waited)));
    }
    lockFile_.close();
    return errorFromErrno(err);
}

void StoreLock::release() {
    // Closing the lock file drops its lock.
    lockFile_.close();
    held_ = false;
}

}  // namespace platform

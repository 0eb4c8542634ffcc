// Record locks of a DataFile opener: taken without waiting, freed now or when the transaction ends.
#include "engine/datafile.h"

#include <errno.h>

#include <algorithm>

#include "engine/cursor.h"

namespace engine {

using namespace detail;

// The lock table maps an offset to the id of the opener holding it, and an entry is written only
// after lockRange has won the range. The table answers first: an offset held by another id is
// refused without asking lockRange, and one already held by this id succeeds without a second
// lock, so locks do not nest and one unlock matches any number of them.
int DataFile::Impl::lockIn(bool resource, int64_t offset) {
    if (int a = check()) return a;
    if (offset <= 0) return core->fail(resource ? kResourceNotFound : kRecordGone);
    auto& table = resource ? file->resourceLocks : file->recordLocks;
    auto it = table.find(offset);
    if (it != table.end()) {
        if (it->second != id) return core->fail(kLocked, 0, "held by another opener in this process");
        // Taken again before a transaction ended: it stays past the transaction.
        auto& pending = core->pendingUnlocks;
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const PendingUnlock& l) {
                                         return l.file == file && l.resource == resource &&
                                                l.offset == offset && l.owner == id;
                                     }),
                      pending.end());
        return kOk;
    }
    int err = 0;
    if (!file->lockRange(resource, offset, &err)) {
        // EAGAIN and EACCES are the two answers POSIX allows for a range that another process
        // holds, so both become kLocked; a different errno is reported as kIoError.
        if (err == EAGAIN || err == EACCES) return core->fail(kLocked, err);
        return core->fail(kIoError, err);
    }
    table[offset] = id;
    return kOk;
}

int DataFile::Impl::unlockIn(bool resource, int64_t offset) {
    if (int a = check()) return a;
    auto& table = resource ? file->resourceLocks : file->recordLocks;
    auto it = table.find(offset);
    // An offset nobody holds and one held by another opener get the same answer, kNotLocked.
    if (it == table.end() || it->second != id) return core->fail(kNotLocked);
    core->freeLock(file, resource, offset, id);
    return kOk;
}

int DataFile::lock(int64_t offset) { return impl_->lockIn(false, offset); }
int DataFile::unlock(int64_t offset) { return impl_->unlockIn(false, offset); }

bool DataFile::holdsLock(int64_t offset) const {
    const Impl& m = *impl_;
    if (!m.file) return false;
    auto it = m.file->recordLocks.find(offset);
    return it != m.file->recordLocks.end() && it->second == m.id;
}

}  // namespace engine

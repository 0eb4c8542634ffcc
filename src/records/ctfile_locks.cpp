/*
 * Counts record locks per file object and sequence number, taking the engine's lock only when no
 * file object of the process holds it yet. lockOwners() names the object that holds it; others may
 * join only if they share locks. Locking also reads the record, so it becomes current, and
 * unlocking goes by the current record: the caller must still stand on the record it locked. A
 * dependent file locks its primary's record instead, matched by the first field.
 */
#include "records/ctfile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "dialogs/waitdlg.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/ctfile_internal.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

// Record locks: the engine's byte-range lock on a record, counted per file
// object, with the wait dialog while another user holds it; and the locks of a
// dependent file taken through its primary file.

std::map<const FileDefObj*, std::map<uint32_t, CtFileObj*>>& ctfile::lockOwners() {
    // Built on the first call, so it is ready even for code that runs during start-up.
    static std::map<const FileDefObj*, std::map<uint32_t, CtFileObj*>> owners;
    return owners;
}

namespace {

using ctfile::kBusySleepMs;
using ctfile::lockOwners;
using engine::KeyForm;

// With 50 ms between attempts this allows up to about 200 silent tries before the dialog.
constexpr uint32_t kLockWaitMs = 9999;

// The text of a file object's current first field ("" without a record).
std::string firstFieldText(CtFileObj* file) {
    CtRecObj* rec = file->rec();
    BaseFld* fld = rec ? rec->fldPtr(1) : nullptr;
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

}  // namespace

// False only when gvExclusiveTask is set without gvProtectedExclusive; lockRecord then at most
// reads the record, and unlockRecord does nothing.
bool CtFileObj::recordLocksInUse() { return !gv->gvExclusiveTask || gv->gvProtectedExclusive; }

int CtFileObj::lockCount(uint32_t seqNo) const {
    // Uses find and not the index operator, so that asking leaves no zero entries behind.
    auto it = lockCounts_.find(seqNo);
    return it == lockCounts_.end() ? 0 : it->second;
}

// Mode 2 is answered without looking. Otherwise only this object's own count matters, not a lock
// held by another file object.
bool CtFileObj::isRecordLocked(int mode) {
    if (mode == 2) return true;
    return lockCount(getCurrSeqNo()) > 0;
}

bool CtFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    int r = CT_LOCKED;
    if (recordLocksInUse()) {
        r = lockEx(flags, seqNo);
    } else if (seqNo != 0) {
        // With locks off, reading the record stands in for locking it, so a missing record is
        // still noticed.
        r = readSeqNo(seqNo) ? CT_LOCKED : CT_LOCK_GONE;
    } else if (flags & CT_LOCK_REREAD) {
        CT_CHECK(readSeqNo(getCurrSeqNo()), "readSeqNo(seqNo) == PASS");
    }
    if (result) *result = r;
    return r == CT_LOCKED;
}

void CtFileObj::unlockRecord(uint32_t) {
    // The argument is not used: the current record is the one unlocked.
    if (recordLocksInUse()) unlockEx();
}

bool CtFileObj::dependent_isRecordLocked(CtFileObj* primary, int mode, bool shortcut) {
    // Without the shortcut, mode 2 is lowered to 1, because the primary would answer 2 with true
    // unseen.
    if (mode == 2) {
        if (shortcut) return true;
        mode = 1;
    }
    if (!primary) return false;
    // A primary standing on another key says nothing about this record, whatever it has locked.
    if (::strcasecmp(firstFieldText(this).c_str(), firstFieldText(primary).c_str()) != 0) return false;
    return primary->isRecordLocked(mode);
}

bool CtFileObj::dependent_lockRecord(CtFileObj* primary, int flags, int* result) {
    HV_TRACE("CtFileObj::dependent_lockRecord");
    auto answer = [&](int r) {
        if (result) *result = r;
        return r == CT_LOCKED;
    };
    if (!recordLocksInUse()) return answer(CT_LOCKED);
    if (!CT_CHECK(primary != nullptr, "primaryFile != NULL")) return answer(CT_LOCK_BUSY);
    const std::string mine = firstFieldText(this);
    const char* const sameKey =
        "stricmp(primaryFile->rec()->fldPtr(1)->cvtToStr(), rec()->fldPtr(1)->cvtToStr()) == 0";
    // This test is exact while the check below ignores case. With "ab1" against "AB1",
    // CT_LOCK_DEP_CLEAR makes the primary search again; without that flag the two count as the
    // same key.
    if (primary->hasCurrent() && firstFieldText(primary) != mine) {
        if (flags & CT_LOCK_DEP_CLEAR) {
            primary->clearRecord();
        } else if (!CT_CHECK(::strcasecmp(firstFieldText(primary).c_str(), mine.c_str()) == 0, sameKey)) {
            return answer(CT_LOCK_GONE);
        }
    }
    // Also reached when the clear above has just dropped the primary's record.
    if (!primary->hasCurrent()) {
        if (!primary->searchMain(mine.c_str())) return answer(CT_LOCK_GONE);
        if (!CT_CHECK(::strcasecmp(firstFieldText(primary).c_str(), mine.c_str()) == 0, sameKey))
            return answer(CT_LOCK_GONE);
    }
    int r = 0;
    if (!primary->lockRecord(flags, &r)) return answer(r);
    // The dependent record may have changed before the primary's lock was obtained, so it is read
    // again under that lock. If it is gone, the primary must be released, as the caller gets no
    // lock to give back.
    if (!(flags & CT_LOCK_DEP_NOREREAD) && !readSeqNo(getCurrSeqNo())) {
        primary->unlockRecord();
        return answer(CT_LOCK_GONE);
    }
    return answer(CT_LOCKED);
}

void CtFileObj::dependent_unlockRecord(CtFileObj* primary, uint32_t arg) {
    if (!recordLocksInUse()) return;
    if (primary)
        primary->unlockRecord(arg);
    else
        unlockRecord(arg);
}

// Locks a record and reads it, with 0 meaning the current one. CT_LOCKED raises this object's
// count and the thread's recordLocksHeld by one, and needs one unlockEx; the other answers leave
// both alone.
int CtFileObj::lockEx(int flags, uint32_t seqNo) {
    HV_TRACE("CtFileObj::lockEx");
    const bool given = seqNo != 0;
    if (!given) seqNo = getCurrSeqNo();
    std::string key(4, '\0');
    std::memcpy(key.data(), &seqNo, 4);
    auto& owners = lockOwners()[def_];
    auto ownerIt = owners.find(seqNo);
    // With no owner yet, this object becomes the one that takes the engine lock.
    CtFileObj* owner = ownerIt == owners.end() ? this : ownerIt->second;

    if (owner != this && !sharesLocks_) {
        setErrorSourceFile("hvctfile");
        char msg[128];
        std::snprintf(msg, sizeof msg, "Line Number: %d\nFailed Expression: %s", __LINE__,
                      "Duplicate lock attempted");
        errorHandlerBase(hverr::ASSERT_LOCK, 0, msg, true);
        return CT_LOCK_DUPLICATE;
    }
    // A nested lock is only counted: after two locks the first unlock leaves a count of 1 and the
    // engine lock in place.
    if (int n = lockCount(seqNo); n > 0) {
        lockCounts_[seqNo] = n + 1;
        if (given || (flags & CT_LOCK_REREAD)) CT_CHECK(readSeqNo(seqNo), "readSeqNo(seqNo) == PASS");
        ++getThreadGlobals()->recordLocksHeld;
        return CT_LOCKED;
    }
    if (owner != this) {
        // Another sharing object already holds the engine lock, so the record is only read here to
        // make it current.
        CT_CHECK(readSeqNo(seqNo), "readSeqNo(seqNo) == PASS");
    } else {
        auto lockMessage = [&](int64_t offset) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "ctErr = %d, seqNo = %d, offset = %lld", lastError_, int(seqNo),
                          (long long)offset);
            return std::string(msg);
        };
        for (;;) {
            platform::Clock& clk = platform::clock();
            const uint64_t started = clk.tickCount64();
            int64_t offset = 0;
            int rc = engine::kLocked;
            // Silently first: most updates by other users are short.
            for (;;) {
                // Looked up anew on each try, because the record may move or vanish while another
                // user has it. An offset of 0 means it no longer exists.
                offset = 0;
                file_->offsetOfKey(0, key, KeyForm::Program, &offset);
                if (offset == 0) {
                    clearRecord();
                    return CT_LOCK_GONE;
                }
                rc = file_->lock(offset);
                if (rc != engine::kLocked) break;
                if (clk.tickCount64() - started >= kLockWaitMs) break;
                clk.sleep(kBusySleepMs);
            }
            if (rc != engine::kOk && rc != engine::kLocked) {
                lastError_ = rc;
                reportError(hverr::ISAM_FILE_LOCK_ERR, 0, lockMessage(offset));
                return CT_LOCK_BUSY;
            }
            if (rc == engine::kLocked) {
                // Even without the dialog, the caller has waited through the silent phase by now.
                if (flags & CT_LOCK_NOWAIT) return CT_LOCK_BUSY;
                WaitDlgParms parms(
                    "Another user is currently updating this record. Depending on the task being performed, "
                    "it "
                    "may be some time before the record is available.  Processing will resume once the "
                    "record "
                    "is available.  Please wait.",
                    (flags & CT_LOCK_ABORTABLE) != 0);
                if (!(flags & CT_LOCK_ABORTABLE)) parms.terminateAfter = 50;
                // Shown at once on the user-interface thread; elsewhere the wait goes on silently.
                if (platform::currentThreadId() != gv->gvMainThreadId) parms.showDelay = -1;
                WaitDlg dlg(parms);
                for (;;) {
                    offset = 0;
                    file_->offsetOfKey(0, key, KeyForm::Program, &offset);
                    if (offset == 0) {
                        clearRecord();
                        return CT_LOCK_GONE;
                    }
                    rc = file_->lock(offset);
                    if (rc != engine::kLocked) break;
                    // Leaving here keeps rc at kLocked, which tells a wait given up from a lock
                    // obtained.
                    if (dlg.sleep()) break;
                }
                if (rc != engine::kOk && rc != engine::kLocked) {
                    lastError_ = rc;
                    reportError(hverr::ISAM_FILE_LOCK_ERR, 1, lockMessage(offset));
                    return CT_LOCK_BUSY;
                }
                if (rc == engine::kLocked) {
                    // Giving up is an expected answer for an abortable wait and is not reported;
                    // otherwise it is an error. Both return CT_LOCK_CANCELLED.
                    if (flags & CT_LOCK_ABORTABLE) return CT_LOCK_CANCELLED;
                    char msg[128];
                    std::snprintf(msg, sizeof msg,
                                  "File Lock Timeout Dialog was cancelled, seqNo = %d, offset = %lld",
                                  int(seqNo), (long long)offset);
                    reportError(hverr::ISAM_FILE_LOCK_TIMEOUT, 1, msg);
                    return CT_LOCK_CANCELLED;
                }
            }
            // What was read before the lock may be out of date, so the record is fetched again
            // now. This also sets curOffset_ for the comparison below.
            if (!readSeqNo(seqNo)) {
                CT_CHECK(file_->unlock(offset) == engine::kOk,
                         "hvLockCtData(pFileDef->ifil.tfilno, FREE, offset) == 0");
                return CT_LOCK_GONE;
            }
            // Locked at 4096 but read at 8192, the lock covers the wrong place: it is released and
            // the whole attempt starts over.
            if (curOffset_ == offset) break;
            // The record moved between look-up and lock: lock it where it is now.
            file_->unlock(offset);
        }
    }
    // Keeps the record as it was when this object first locked it. Nested locks return earlier and
    // leave the copy alone.
    if (!lockSnapshot_) {
        lockSnapshot_ = std::make_unique<CtRecObj>(*def_);
        lockSnapshot_->setHeaderCopySw(1);
    }
    *lockSnapshot_ = *rec_;
    lockCounts_[seqNo] = lockCount(seqNo) + 1;
    // Only the object that took the engine lock is entered; a sharing one has just its count.
    if (owner == this) owners[seqNo] = this;
    ++getThreadGlobals()->recordLocksHeld;
    return CT_LOCKED;
}

void CtFileObj::unlockEx(int) {
    // Without a current record there is no number to go by, and nothing is released.
    const uint32_t seqNo = noCurrent_ ? 0 : getCurrSeqNo();
    if (seqNo == 0) return;
    auto& owners = lockOwners()[def_];
    auto it = owners.find(seqNo);
    CtFileObj* owner = it == owners.end() ? nullptr : it->second;
    // An object that is not the owner may give back its count only if it shares locks and some
    // object owns the record.
    if (owner != this && (!sharesLocks_ || owner == nullptr)) return;
    const int n = lockCount(seqNo) - 1;
    if (n <= 0) {
        lockCounts_.erase(seqNo);
        if (owner == this) {
            owners.erase(seqNo);
            // lockEx ends only when curOffset_ equals the locked offset, so this names the same
            // place while the record is still current there.
            const int rc = file_->unlock(curOffset_);
            // A lock the engine no longer knows counts as released.
            if (rc != engine::kOk && rc != engine::kNotLocked) {
                lastError_ = rc;
                reportError(hverr::ISAM_FILE_LOCK_ERR, 1, "");
            }
        }
    } else {
        lockCounts_[seqNo] = n;
    }
    --getThreadGlobals()->recordLocksHeld;
}

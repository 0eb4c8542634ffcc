/*
 * Repeats a change to a record in the mirror files of up to two other systems, and writes audit
 * entries for a system that could not be reached. Adds store the own record first and then replay
 * it; updates and deletes go to the mirrors first and change the own record last. The replay
 * methods answer with a Step and note what they did in an undo list, so a refusal or an exception
 * can be taken back in reverse order. Audit entries are written only once the change stands.
 * Between startBigUpdate and endBigUpdate, tasks, mirrors and audit files stay open across
 * changes.
 */
#include "records/syncfile.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "files/globallock.h"
#include "files/seqascii.h"
#include "records/ctassert.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

// Tells how the latest replay ended. Audit entries come after the mirror loop, so if one system
// was mirrored and the other was not reached, SYNC_AUDITED remains. Nothing here sets it back to
// SYNC_NONE.
int32_t gvLastSync = SYNC_NONE;

namespace {

// Neither pointer is owned: whoever registers an object must keep it alive until it is replaced or
// cleared.
SyncTaskHandler* gTaskHandler = nullptr;
TrustClientUpdater* gTrustUpdater = nullptr;

// Runs a clean-up at the end of a scope, also when an error report throws.
template <class F>
class AtExit {
public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() {
        if (armed_) f_();
    }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;
    void disarm() { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

// A missing field or a null text reads as empty, so callers can compare fields without testing
// them first. The result is a copy and does not depend on the field's own buffer.
std::string textOf(BaseFld* f) {
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}

// Drops the directory part, with either kind of slash, so that names can be compared wherever the
// file lies.
std::string upperBase(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return upperName(slash == std::string::npos ? name : name.substr(slash + 1));
}

}  // namespace

// ---------------------------------------------------------------- process-wide

SysFileManager::~SysFileManager() = default;
int SysFileManager::getFileList(std::vector<std::string>*) { return 0; }
CtFileObj* SysFileManager::openFile(int32_t, uint32_t) { return nullptr; }
FileDefObj* SysFileManager::getAuditFileDef(int) { return nullptr; }

void setSyncTaskHandler(SyncTaskHandler* handler) { gTaskHandler = handler; }

// Without a handler the answer is 1, so the system counts as reachable and its mirror is tried.
int startSyncTask(int32_t sysId) { return gTaskHandler ? gTaskHandler->startSyncTask(sysId) : 1; }

void endSyncTask(int32_t sysId) {
    if (gTaskHandler) gTaskHandler->endSyncTask(sysId);
}

void setTrustClientUpdater(TrustClientUpdater* updater) { gTrustUpdater = updater; }
TrustClientUpdater* trustClientUpdater() { return gTrustUpdater; }

SyncData::SyncData(const std::string& logName)
    : log_(std::make_unique<SeqAsciiFileObj>(logName, 512, 0x22)) {}
SyncData::~SyncData() = default;

void SyncData::logMsg(const std::string& text) {
    // Logging is optional: with the log not open, the message is dropped silently.
    if (!log_->isOpen()) return;
    log_->setLine(text);
    log_->writeLine();
}

// ---------------------------------------------------------------- the file

SyncFileObj::SyncFileObj() = default;

// Mirror and audit files still open (a big update never ended) go with the
// file object.
SyncFileObj::~SyncFileObj() = default;

int SyncFileObj::setAlwaysValid(int on) {
    const int old = CtLookupFileObj::setAlwaysValid(on);
    // Remembered so that ensureMirrorOpen can pass the setting on to a mirror that is opened
    // later.
    alwaysValidSw_ = on;
    for (auto& mirror : mirFile)
        if (mirror) mirror->setAlwaysValid(on);
    return old;
}

// The default opens nothing. The replay methods then find no mirror and answer Failed, which sends
// the change to the audit file.
void SyncFileObj::openMirrorFile(int) {}

void SyncFileObj::closeMirrorFile(int index) {
    // During a big update the mirror stays open for the next record; endBigUpdate clears the
    // switch before it calls this.
    if (bigUpdateSw) return;
    mirFile[index].reset();
    mirPrimFile[index].reset();
}

// By default nothing is found. replayUpdate takes that as Failed, so the change is audited, while
// replayDelete takes it as Done.
int SyncFileObj::searchMirrorFile(int, int) { return 0; }
int SyncFileObj::spcSrchMirrorFile() { return 0; }

int SyncFileObj::lockMirrorRec(int index, int lockFlags) {
    SyncFileObj* mirror = mirFile[index].get();
    // A missing mirror is reported as busy, which the replay methods turn into Failed rather than
    // into a finished step.
    if (!CT_CHECK(mirror != nullptr, "mirFile[index]")) return CT_LOCK_BUSY;
    // Locks of a mirror with a primary file are taken through that file.
    if (mirPrimFile[index] && CtFileObj::recordLocksInUse()) lockFlags |= 0x200;
    int result = 0;
    mirror->lockRecord(lockFlags, &result);
    return result;
}

void SyncFileObj::unlockMirrorRec(int index) {
    if (mirFile[index]) mirFile[index]->unlockRecord();
}

bool SyncFileObj::checkSyncOp() { return true; }
bool SyncFileObj::isMirrorFldForSys(int, const FldDefObj&) { return true; }
void SyncFileObj::checkAuditFileSize() {}

void SyncFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    FileDefObj* srcDef = src.getFileDef();
    FileDefObj* destDef = dest.getFileDef();
    for (int32_t no = 1; no <= srcDef->fieldCount(); ++no) {
        const FldDefObj* fd = srcDef->getFldPhy(no);
        // Fields are matched by name, not by number, so the two layouts may differ. A field that
        // is not marked for mirroring, or that the destination lacks, leaves the destination
        // record as it was.
        if (!fd || !fd->mirrorSw() || !destDef->searchFldName(fd->name)) continue;
        BaseFld* from = src.fldPtr(no);
        BaseFld* to = dest.fldPtr(fd->name);
        if (from && to) to->copyFrom(*from);
    }
}

bool SyncFileObj::addRecord() {
    // addRecordPF just returns false; this variant turns that into an error report, after any undo
    // has already run.
    if (addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return false;
}

void SyncFileObj::syncStepSetup() {}

bool SyncFileObj::stepSync() {
    bool ok = false;
    // Records that the filter turns down are stepped over, so false means the stepping ended
    // without finding another match.
    do {
        ok = stepRecord(CT_NEXT);
    } while (ok && !syncFilter());
    return ok;
}

// An override limits stepSync and also which adds and deletes are replayed. updateRecord does not
// ask it.
bool SyncFileObj::syncFilter() { return true; }

void SyncFileObj::getSyncKey(std::string* key) { getKeyValue(1, key); }

// Uses index 1, as getSyncKey does; an override that changes the index must change both.
int SyncFileObj::syncKeyCompare(const uint8_t* a, const uint8_t* b) {
    return fileDef()->compareKeys(1, a, b);
}

bool SyncFileObj::specialUpdateSync() { return true; }

std::string SyncFileObj::mainKeyDesc() {
    BaseFld* first = rec()->fldPtr(1);
    const FldDefObj* fd = first ? first->getFldDef() : nullptr;
    char text[512];
    // Text beyond 511 characters is cut off. This description becomes part of the old value in a
    // delete entry.
    std::snprintf(text, sizeof text, "%s: %s", fd ? fd->name.c_str() : "", textOf(first).c_str());
    return text;
}

std::string SyncFileObj::mirSrchKey() { return textOf(rec()->fldPtr(1)); }

int SyncFileObj::newRecord(CtRecObj& src) {
    // In a replay this runs on the mirror, with the own record as src. The record is emptied first
    // so that no values of the mirror's previous record remain in fields that are not copied. A
    // result other than 1 vetoes the add, and the own record is then removed as well.
    rec()->setSequenceNo(0);
    rec()->initializeRecord();
    moveMirrorFlds(*rec(), src);
    return 1;
}

bool SyncFileObj::spcNewRecord() { return true; }
void SyncFileObj::afterAddUpdate(CtRecObj*) {}
void SyncFileObj::doCUSyncHelper() {}
void SyncFileObj::openPrimaryFileForSync() {}

// ---------------------------------------------------------------- state

void SyncFileObj::setSyncSys(int32_t sysId, bool on) {
    // The second bound keeps the index inside the two slots, whatever syncCount says. The same
    // limit is repeated in the other loops over systems.
    for (int i = 0; i < syncCount && i < 2; ++i)
        if (fileMgr && fileMgr->syncSysId[i] == sysId) syncSw[i] = on ? 1 : 0;
}

bool SyncFileObj::needToSync() const {
    for (int i = 0; i < syncCount && i < 2; ++i)
        if (syncSw[i]) return true;
    return false;
}

bool SyncFileObj::disableSync() {
    const bool was = syncCount > 0;
    // A count of 0 turns the loops over systems off and makes needToSync false; the switches in
    // syncSw keep their values.
    syncCount = 0;
    return was;
}

int SyncFileObj::startSyncTask(int index, bool sw) {
    // In a big update the task started by startBigUpdate is reused and not counted again. If that
    // start failed, the count is 0 and the system is treated as unreachable for the rest of the
    // batch, without a new attempt per record. The argument sw forces a real start.
    if (!bigUpdateSw || sw) {
        if (!fileMgr || !::startSyncTask(fileMgr->syncSysId[index])) return 0;
        ++syncTaskCnt[index];
        return 1;
    }
    return syncTaskCnt[index] > 0 ? 1 : 0;
}

void SyncFileObj::endSyncTask(int index) {
    // Does nothing during a big update, so the clean-up in the replay methods cannot end the
    // batch's task. The count also keeps a task that never started from being ended.
    if (bigUpdateSw || syncTaskCnt[index] <= 0) return;
    ::endSyncTask(fileMgr->syncSysId[index]);
    --syncTaskCnt[index];
}

void SyncFileObj::openSyncAudFile(int index) {
    HV_TRACE("SyncFileObj::openSyncAudFile");
    if (audFile[index]) return;
    if (!CT_CHECK(fileMgr != nullptr, "fileMgr")) return;
    FileDefObj* def = fileMgr->getAuditFileDef(index);
    if (!CT_CHECK(def != nullptr, "pAudDef")) return;
    // The audit file is opened under the global lock, and the guard releases the lock even if
    // opening throws. When a check above fails, the slot stays null and writeAuditEntry stops at
    // its own check.
    GlobalLockObj& lock = syncLockObj();
    lock.lock();
    AtExit release([&] { lock.unlock(); });
    audFile[index] = std::make_unique<AuditFileObj>(fileMgr->syncAudName[index], def, 0);
}

void SyncFileObj::closeSyncAudFile(int index) {
    if (!bigUpdateSw) audFile[index].reset();
}

SyncFileObj* SyncFileObj::ensureMirrorOpen(int index) {
    if (!mirFile[index]) {
        openMirrorFile(index);
        // A mirror opened only now has missed an earlier setAlwaysValid call.
        if (mirFile[index] && alwaysValidSw_) mirFile[index]->setAlwaysValid(alwaysValidSw_);
    }
    return mirFile[index].get();
}

void SyncFileObj::startBigUpdate(bool sw) {
    HV_TRACE("SyncFileObj::startBigUpdate");
    // Set before the loop, which is why startSyncTask must be called with true there: with false
    // it would only look at the count. A system whose task starts gets its mirror opened,
    // otherwise its audit file.
    bigUpdateSw = 1;
    if (!needToSync()) return;
    for (int i = 0; i < syncCount && i < 2; ++i) {
        if (sw || startSyncTask(i, true))
            ensureMirrorOpen(i);
        else
            openSyncAudFile(i);
    }
}

void SyncFileObj::endBigUpdate() {
    HV_TRACE("SyncFileObj::endBigUpdate");
    // Must be cleared first, because the three calls in the loop do nothing while it is set.
    bigUpdateSw = 0;
    if (!needToSync()) return;
    for (int i = 0; i < syncCount && i < 2; ++i) {
        closeMirrorFile(i);
        closeSyncAudFile(i);
        endSyncTask(i);
    }
}

CtRecObj* SyncFileObj::freshSnapshot() {
    if (!lockSnapshot_) {
        lockSnapshot_ = std::make_unique<CtRecObj>(*fileDef());
        lockSnapshot_->setHeaderCopySw(1);
    }
    // Holds the record as stored, to compare with the edited one in rec(). It is read again only
    // when the sequence number differs, so updateRecord has to refresh it after a change to the
    // same record.
    if (lockSnapshot_->sequenceNo() != rec()->sequenceNo()) readRecord(lockSnapshot_.get());
    return lockSnapshot_.get();
}

bool SyncFileObj::isMirrorFldChg(int index) {
    HV_TRACE("SyncFileObj::isMirrorFldChg");
    CtRecObj* stored = freshSnapshot();
    FileDefObj* def = fileDef();
    for (int32_t no = 1; no <= def->fieldCount(); ++no) {
        const FldDefObj* fd = def->getFldPhy(no);
        if (!fd || !fd->mirrorSw()) continue;
        // A negative index asks about a change for the systems in general and skips the test for a
        // particular one.
        if (index >= 0 && !isMirrorFldForSys(index, *fd)) continue;
        // Texts are compared, so a difference that the field's text does not show is not a change.
        if (textOf(rec()->fldPtr(no)) != textOf(stored->fldPtr(no))) return true;
    }
    return false;
}

std::shared_ptr<CtRecObj> SyncFileObj::copyOf(SyncFileObj& file) {
    auto copy = std::make_shared<CtRecObj>(*file.fileDef());
    // Switched on before the assignment, since undoSteps needs the sequence number and header of
    // the copy to find or restore the record.
    copy->setHeaderCopySw(1);
    *copy = *file.rec();
    return copy;
}

void SyncFileObj::updateTrustClient(SyncFileObj& mirror, CtRecObj& source) {
    if (!gTrustUpdater || upperBase(mirror.openedName()) != "W9CLIENT") return;
    BaseFld* ownAlpha = source.fldPtr("ALPHA_SEARCH");
    BaseFld* mirrorAlpha = mirror.rec()->fldPtr("Alpha_Search");
    if (!ownAlpha || !mirrorAlpha) return;
    const std::string alpha = textOf(ownAlpha);
    // Compares with the value the mirror still holds, so this must run before moveMirrorFlds
    // overwrites the mirror's record.
    if (alpha == textOf(mirrorAlpha)) return;
    gTrustUpdater->updateAlphaSearch(textOf(mirror.rec()->fldPtr("Client_ID")), alpha);
}

// ---------------------------------------------------------------- undo

// A change that a mirror refused is taken back everywhere it was already made,
// newest first, without replaying anything.
void SyncFileObj::undoSteps(std::vector<UndoStep>& undo) {
    HV_TRACE("SyncFileObj::undoSteps");
    // Newest first: after an add mirrored in system 0 and refused by system 1, the record in
    // mirror 0 goes first and the own record last.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        if (it->kind == UndoStep::OwnAdded) {
            // The base class is named explicitly, because the virtual deleteRecord would replay
            // the delete to the mirrors. An own add carries index -1 and must be handled before
            // the index is used below.
            if (readSeqNo(it->seqNo)) CtLookupFileObj::deleteRecord();
            continue;
        }
        // Outside a big update the replay has already closed the mirror, so it may have to be
        // opened again.
        SyncFileObj* mirror = ensureMirrorOpen(it->index);
        if (!mirror) continue;
        AtExit close([&] { closeMirrorFile(it->index); });
        switch (it->kind) {
            case UndoStep::MirrorAdded:
                if (mirror->readSeqNo(it->seqNo)) mirror->CtFileObj::deleteRecord();
                break;
            case UndoStep::MirrorChanged:
                if (mirror->readSeqNo(it->before->sequenceNo())) {
                    *mirror->rec() = *it->before;
                    // Header updating is off for this one write and then set back, because the
                    // mirror object can live on during a big update.
                    const int old = mirror->setUpdHeaderSw(0);
                    mirror->CtFileObj::updateRecord(nullptr);
                    mirror->setUpdHeaderSw(old);
                }
                break;
            case UndoStep::MirrorDeleted:
                // Back under its own sequence number and stamps: references to it hold.
                *mirror->rec() = *it->before;
                mirror->rec()->copyHeader(*it->before);
                mirror->restoreRecord();
                break;
            default:
                break;
        }
    }
    undo.clear();
}

// ---------------------------------------------------------------- add

SyncFileObj::Step SyncFileObj::replayAdd(int i, std::vector<UndoStep>& undo) {
    // Failed means the system was not reached and the change is to be audited; Refused and Vetoed
    // make the caller undo everything done so far.
    if (!startSyncTask(i, false)) return Step::Failed;
    AtExit task([&] { endSyncTask(i); });
    int ownLock = 0;
    if (!lockRecord(0, &ownLock)) return Step::Done;
    AtExit unlockOwn([&] { unlockRecord(); });
    SyncFileObj* mirror = ensureMirrorOpen(i);
    // The guards run in reverse order of their declaration: unlock the mirror record, close the
    // mirror, unlock the own record, end the task. Moving one changes that order.
    AtExit close([&] { closeMirrorFile(i); });
    if (!mirror) return Step::Failed;
    if (mirror->newRecord(*rec()) != 1) return Step::Vetoed;
    // A mirror kept open may still carry an old error code, so only a code that is new and not 0
    // counts as a refusal below.
    const int32_t errorBefore = mirror->lastError();
    if (mirror->addRecordPF()) {
        undo.push_back({UndoStep::MirrorAdded, i, mirror->getCurrSeqNo(), nullptr});
        afterAddUpdate(mirror->rec());
        gvLastSync = SYNC_MIRRORED;
        return Step::Done;
    }
    // An add the engine reported as an error is a refusal; a duplicate means
    // the record is there already and takes the change instead.
    if (mirror->lastError() != 0 && mirror->lastError() != errorBefore) return Step::Refused;
    if (!searchMirrorFile(i, 0)) return Step::Failed;
    // Does not wait for another user's lock: a busy record makes the step Failed and the change is
    // audited. A record that has gone leaves nothing to change.
    const int lock = lockMirrorRec(i, CT_LOCK_NOWAIT);
    if (lock == CT_LOCK_GONE) return Step::Done;
    if (lock != CT_LOCKED) return Step::Failed;
    AtExit unlockMirror([&] { unlockMirrorRec(i); });
    // The copy must be taken before moveMirrorFlds overwrites the mirror's record, or the undo
    // would restore the new values.
    std::shared_ptr<CtRecObj> before = copyOf(*mirror);
    if (!CtLookupFileObj::updateRecord(nullptr)) return Step::Refused;
    moveMirrorFlds(*mirror->rec(), *rec());
    if (!mirror->updateRecord()) return Step::Refused;
    undo.push_back({UndoStep::MirrorChanged, i, 0, before});
    gvLastSync = SYNC_MIRRORED;
    return Step::Done;
}

bool SyncFileObj::addRecordPF() {
    HV_TRACE("SyncFileObj::addRecordPF");
    CtTransProc transaction;
    const bool added = CtLookupFileObj::addRecordPF();
    // Together with the result this gives the outcome: true with syncFailed 1 means the record was
    // added but at least one system has it only as an audit entry.
    syncFailed = 0;
    if (!added || !needToSync() || !syncFilter()) return added;
    // The list starts with the own add, so undoing in reverse removes that record last.
    std::vector<UndoStep> undo{{UndoStep::OwnAdded, -1, getCurrSeqNo(), nullptr}};
    std::vector<int> unreached;
    try {
        for (int i = 0; i < syncCount && i < 2; ++i) {
            if (!syncSw[i]) continue;
            const Step step = replayAdd(i, undo);
            if (step == Step::Refused || step == Step::Vetoed) {
                // Nothing of a refused change may stay: the own record goes too,
                // so that the answer "not added" is true.
                if (step == Step::Refused) syncFailed = 1;
                undoSteps(undo);
                return false;
            }
            if (step == Step::Failed) unreached.push_back(i);
        }
    } catch (...) {
        undoSteps(undo);
        throw;
    }
    // Audit entries only for a change that stays.
    for (int i : unreached) {
        syncFailed = 1;
        int ownLock = 0;
        // The replay has released its own lock by now, so the record is locked again while its
        // entry is written.
        if (!lockRecord(0, &ownLock)) continue;
        AtExit unlockOwn([&] { unlockRecord(); });
        openSyncAudFile(i);
        auditAddRec(audFile[i].get(), true);
        afterAddUpdate(nullptr);
        closeSyncAudFile(i);
        gvLastSync = SYNC_AUDITED;
    }
    return true;
}

// ---------------------------------------------------------------- update

SyncFileObj::Step SyncFileObj::replayUpdate(int i, CtRecObj& source, std::vector<UndoStep>& undo) {
    if (!startSyncTask(i, false)) return Step::Failed;
    AtExit task([&] { endSyncTask(i); });
    SyncFileObj* mirror = ensureMirrorOpen(i);
    AtExit close([&] { closeMirrorFile(i); });
    // A record that is not found in the mirror counts as not reached, so its change is kept as an
    // audit entry.
    if (!mirror || !searchMirrorFile(i, 0)) return Step::Failed;
    if (mirror->getCurrSeqNo() != 0) {
        const int lock = lockMirrorRec(i, CT_LOCK_NOWAIT);
        if (lock == CT_LOCKED) {
            AtExit unlockMirror([&] { unlockMirrorRec(i); });
            updateTrustClient(*mirror, source);
            std::shared_ptr<CtRecObj> before = copyOf(*mirror);
            moveMirrorFlds(*mirror->rec(), source);
            if (!mirror->updateRecord()) return Step::Refused;
            undo.push_back({UndoStep::MirrorChanged, i, 0, before});
        } else if (lock != CT_LOCK_GONE) {
            return Step::Failed;
        }
    }
    gvLastSync = SYNC_MIRRORED;
    return Step::Done;
}

bool SyncFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("SyncFileObj::updateRecord");
    CtTransProc transaction;
    syncFailed = 0;
    // The values to mirror come from the record passed in, while the test for changed fields looks
    // at rec().
    CtRecObj& source = record ? *record : *rec();
    std::vector<UndoStep> undo;
    std::vector<int> unreached;
    try {
        if (needToSync() && isMirrorFldChg(-1)) {
            for (int i = 0; i < syncCount && i < 2; ++i) {
                // With one system the general test above decides alone; with two, a system is left
                // out when none of its own fields changed.
                if (!syncSw[i] || !(syncCount == 1 || isMirrorFldChg(i))) continue;
                const Step step = replayUpdate(i, source, undo);
                if (step == Step::Refused) {
                    syncFailed = 1;
                    undoSteps(undo);
                    return false;
                }
                if (step == Step::Failed) unreached.push_back(i);
            }
        }
        // Done after the mirrors, so that their comparison still finds the old stored values. If
        // this write fails, the mirrors are set back.
        if (!CtLookupFileObj::updateRecord(record)) {
            undoSteps(undo);
            return false;
        }
    } catch (...) {
        undoSteps(undo);
        throw;
    }
    // Against the values read before the change.
    auditUnreached(unreached, [&](AuditFileObj* audit) { auditUpdRec(audit, true, 2); });
    // Without this, the next update of the same record would be compared with outdated values. If
    // a field went from A to B and then back to A, the snapshot would still say A, and the mirror
    // would stay at B.
    if (needToSync()) {
        if (!lockSnapshot_) {
            lockSnapshot_ = std::make_unique<CtRecObj>(*fileDef());
            lockSnapshot_->setHeaderCopySw(1);
        }
        *lockSnapshot_ = source;
    }
    return true;
}

// ---------------------------------------------------------------- delete

SyncFileObj::Step SyncFileObj::replayDelete(int i, std::vector<UndoStep>& undo) {
    if (!startSyncTask(i, false)) return Step::Failed;
    AtExit task([&] { endSyncTask(i); });
    SyncFileObj* mirror = ensureMirrorOpen(i);
    AtExit close([&] { closeMirrorFile(i); });
    if (!mirror) return Step::Failed;
    if (!searchMirrorFile(i, 0)) return Step::Done;  // nothing left to delete
    if (mirror->getCurrSeqNo() != 0) {
        const int lock = lockMirrorRec(i, CT_LOCK_NOWAIT);
        if (lock == CT_LOCKED) {
            AtExit unlockMirror([&] { unlockMirrorRec(i); });
            // The full copy lets undoSteps bring the record back under its old sequence number.
            std::shared_ptr<CtRecObj> before = copyOf(*mirror);
            if (!mirror->deleteRecord()) return Step::Refused;
            undo.push_back({UndoStep::MirrorDeleted, i, 0, before});
        } else if (lock != CT_LOCK_GONE) {
            return Step::Failed;
        }
    }
    gvLastSync = SYNC_MIRRORED;
    return Step::Done;
}

bool SyncFileObj::deleteRecord() {
    HV_TRACE("SyncFileObj::deleteRecord");
    CtTransProc transaction;
    syncFailed = 0;
    std::vector<UndoStep> undo;
    std::vector<int> unreached;
    try {
        // The filter is asked while the record to be deleted is still the current one.
        if (needToSync() && syncFilter()) {
            for (int i = 0; i < syncCount && i < 2; ++i) {
                if (!syncSw[i]) continue;
                const Step step = replayDelete(i, undo);
                if (step == Step::Refused) {
                    syncFailed = 1;
                    undoSteps(undo);
                    return false;
                }
                if (step == Step::Failed) unreached.push_back(i);
            }
        }
        // The own record goes last: when a mirror refuses, it has not been touched and only the
        // mirrors need undoing.
        if (!CtLookupFileObj::deleteRecord()) {
            undoSteps(undo);
            return false;
        }
    } catch (...) {
        undoSteps(undo);
        throw;
    }
    // The record read is still at hand.
    auditUnreached(unreached, [&](AuditFileObj* audit) { auditDelRec(audit, true); });
    return true;
}

// ---------------------------------------------------------------- audit entries

// Called only for a change that stays: a refused one must leave nothing for the
// unreached systems to catch up on.
void SyncFileObj::auditUnreached(const std::vector<int>& unreached,
                                 const std::function<void(AuditFileObj*)>& write) {
    for (int i : unreached) {
        // Marks the change as not fully mirrored, although the caller still gets true.
        syncFailed = 1;
        openSyncAudFile(i);
        write(audFile[i].get());
        closeSyncAudFile(i);
        gvLastSync = SYNC_AUDITED;
    }
}

void SyncFileObj::writeAuditEntry(AuditFileObj* audit, bool checkSize, const std::string& type,
                                  const std::string& fieldName, const std::string& oldValue, bool withAopId,
                                  const std::string& fileId) {
    HV_TRACE("SyncFileObj::writeAuditEntry");
    if (!CT_CHECK(audit != nullptr && audit->isOpen() && audit->auditRec() != nullptr, "pAudFile")) return;
    if (checkSize) checkAuditFileSize();
    AuditRecObj& r = *audit->auditRec();
    // The audit record is reused, so the previous entry's values must be cleared before the new
    // ones go in.
    r.initializeRecord();
    if (withAopId && !audit->skipAopIdSw) r.aopId().cvtFromStr(aopIdStr.c_str());
    r.fileId().cvtFromStr(fileId.c_str());
    // The sequence number of the current own record ties the entry to that record, together with
    // the file id.
    r.fileSeqNo().cvtFromStr(std::to_string(getCurrSeqNo()).c_str());
    r.userId().cvtFromStr(gv->gvUserId.c_str());
    // The audit record gives its fields as base references; a field of another class is left as
    // initialized.
    if (auto* d = dynamic_cast<DateFld*>(&r.date())) d->setToCurrent();
    if (auto* t = dynamic_cast<TimeFld*>(&r.time())) t->setToCurrent();
    r.auditType().cvtFromStr(type.c_str());
    r.fieldName().cvtFromStr(fieldName.c_str());
    r.oldValue().cvtFromStr(oldValue.c_str());
    if (!audit->addRecordPF()) audit->reportError(hverr::FILE_ADD, 0, "Duplicate Key");
}

void SyncFileObj::auditAddRec(AuditFileObj* audit, bool checkSize) {
    writeAuditEntry(audit, checkSize, AUDIT_ADD, "", "", true, fileIdStr);
}

void SyncFileObj::auditDelRec(AuditFileObj* audit, bool checkSize) {
    // By default the old value holds the first field twice, once plain and once with its name: a
    // field CODE with the text 12 gives "12|CODE: 12".
    writeAuditEntry(audit, checkSize, AUDIT_DELETE, "", mirSrchKey() + "|" + mainKeyDesc(), true, fileIdStr);
}

void SyncFileObj::auditUpdRec(AuditFileObj* audit, bool checkSize, int selection) {
    HV_TRACE("SyncFileObj::auditUpdRec");
    // After an update this still holds the values from before it, because the sequence number is
    // unchanged and updateRecord refreshes the snapshot only after the audit entries.
    CtRecObj* stored = freshSnapshot();
    // The type is chosen once, not assigned over: GCC 12 takes that assignment from a literal
    // for an overlapping copy.
    const bool archive = upperBase(openedName()) == "W9ARCH";
    const std::string type = archive ? AUDIT_ARCHIVE_FIELD : AUDIT_FIELD;
    std::string fileId = fileIdStr;
    // Archive records whose type begins with C are entered under this file id instead of the
    // file's own.
    if (archive && textOf(rec()->fldPtr("REC_TYPE")).substr(0, 1) == "C") fileId = "KQCOST";
    FileDefObj* def = fileDef();
    for (int32_t no = 1; no <= def->fieldCount(); ++no) {
        const FldDefObj* fd = def->getFldPhy(no);
        if (!fd || fd->isVirtual()) continue;
        // Selection 1 keeps audited fields and 2 mirrored ones; another value takes every field
        // that is not virtual. Each changed field gets its own entry, with its old text only.
        if (selection == 1 && !(fd->attribs & FLD_AUDITED)) continue;
        if (selection == 2 && !fd->mirrorSw()) continue;
        const std::string old = textOf(stored->fldPtr(no));
        if (textOf(rec()->fldPtr(no)) == old) continue;
        writeAuditEntry(audit, checkSize, type, fd->name, old, true, fileId);
    }
}

void SyncFileObj::auditSpcRec(AuditFileObj* audit, const std::string& type, const std::string& text) {
    // For this type the text is not used: the entries come from comparing the mirrored fields.
    // Other types get a single entry, with the text as old value and no size check.
    if (type == AUDIT_ARCHIVE_FIELD) {
        auditUpdRec(audit, false, 2);
        return;
    }
    writeAuditEntry(audit, false, type, "", text, false, fileIdStr);
}

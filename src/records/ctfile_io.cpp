/*
 * Moves one CtFileObj from record to record and writes records through its engine handle. A search
 * or step fetches bytes under the busy retry, loads them into a record object and lets
 * acceptsRecord judge them; refused records are stepped over, and finishPositioning then notes the
 * new position. Adds and updates run preWrite first and hand the record's bytes to the engine,
 * then flush when the definition asks for write-through. The current index, the position and the
 * last read time are state these methods share, and the key-set slots are shared by the whole
 * process.
 */
#include "records/ctfile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/errors.h"
#include "platform/clock.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/ctfile_internal.h"
#include "records/ctengine.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

// Positioning on a record (searches, steps, key sets, reads) and writing
// records.

namespace ctfile {

// Slot i stands for key set number i + 1, so a 0 in keySets_ can mean that no slot has been taken
// yet.
bool gSetSlots[1000] = {};
int gCurrentSet = 0;

}  // namespace ctfile

namespace {

using ctfile::gCurrentSet;
using ctfile::gSetSlots;
using ctfile::kBusySleepMs;
using engine::KeyForm;

// 31 attempts have 30 waits between them: 30 * 50 ms gives the 1.5 seconds.
constexpr int kBusyAttempts = 31;

bool busy(int answer) { return answer == engine::kRecordBusy || answer == engine::kBusy; }

// Callers take either code as a plain "not found" and do not report it as an error.
bool noKey(int answer) { return answer == engine::kNoKey || answer == engine::kNoKeyAlt; }

// While the record layer retries on its own, each engine attempt answers at
// once instead of waiting out the engine's own busy time-out: the waits are the
// 50 ms between attempts, and a file held longer becomes an error in about
// 1.5 seconds, not after minutes without a word.
class QuickAttempts {
public:
    QuickAttempts() : session_(ctSession()), saved_(session_ ? session_->setBusyTimeout(0) : 0) {}
    ~QuickAttempts() {
        if (session_) session_->setBusyTimeout(saved_);
    }
    // A copy would put the time-out back a second time, and possibly too early.
    QuickAttempts(const QuickAttempts&) = delete;
    QuickAttempts& operator=(const QuickAttempts&) = delete;

private:
    // Must stay declared before saved_: members are initialised in this order, and the initialiser
    // of saved_ reads session_.
    engine::Session* session_;
    uint32_t saved_;
};

// Runs the attempt until it is no longer busy or the attempts are used up. The last answer goes
// back as it is, so a file that stays busy reaches the caller as an ordinary error code.
template <class F>
int withBusyRetry(F&& attempt) {
    const QuickAttempts quick;
    int rc = attempt();
    for (int n = 1; busy(rc) && n < kBusyAttempts; ++n) {
        platform::clock().sleep(kBusySleepMs);
        rc = attempt();
    }
    return rc;
}

// Only the last digit chooses the comparison: 2 and 12 both mean Less. The tens tell searchRecord
// in which form the key comes.
engine::Search searchMode(int mode) {
    switch (mode % 10) {
        case 0:
            return engine::Search::Equal;
        case 1:
            return engine::Search::GreaterOrEqual;
        case 2:
            return engine::Search::Less;
        case 3:
            return engine::Search::Greater;
        default:
            return engine::Search::LessOrEqual;
    }
}

engine::Step stepDir(int direction) {
    switch (direction) {
        case CT_FIRST:
            return engine::Step::First;
        case CT_LAST:
            return engine::Step::Last;
        case CT_NEXT:
            return engine::Step::Next;
        default:
            return engine::Step::Previous;
    }
}

}  // namespace

// ---- positioning

int CtFileObj::setIndex(int index) {
    // Hands back the old index so that a caller can restore it, as readSeqNo does. The position is
    // not touched.
    const int old = curIndex_;
    curIndex_ = index;
    return old;
}

int CtFileObj::engineIndex(int index) const { return index < 0 ? engine::kPhysicalOrder : index; }

// Notes the error code without reporting it; the callers just return their empty or false answer.
bool CtFileObj::engineOpen() {
    if (file_) return true;
    lastError_ = engine::kNotOpen;
    return false;
}

// Drops the position here and in the engine. The bytes in rec_ stay, so a record object with data
// in it does not prove that there is a current record.
void CtFileObj::clearRecord() {
    noCurrent_ = 1;
    curOffset_ = 0;
    if (file_) file_->clearCurrent();
}

// While on, acceptsRecord takes every record and postRead leaves private fields uncleared.
int CtFileObj::setAlwaysValid(int on) {
    const int old = alwaysValid_;
    alwaysValid_ = on;
    return old;
}

int CtFileObj::setUpdHeaderSw(int on) {
    const int old = updHeaderSw_;
    updHeaderSw_ = on;
    return old;
}

int CtFileObj::setVarReadSw(int on) {
    const int old = varReadSw_;
    varReadSw_ = on;
    return old;
}

bool CtFileObj::readsVariablePart() const { return varReadSw_ != 0 && def_->varFldCount > 0; }

bool CtFileObj::acceptsRecord(CtRecObj* record) {
    if (alwaysValid_) return true;
    // The derived classes judge the file's record object: a read into another
    // record object is judged as that record.
    struct Restore {
        // A reference to rec_ itself, so the destructor puts the file's own record back on every
        // way out, an exception included.
        CtRecObj*& slot;
        CtRecObj* own;
        ~Restore() { slot = own; }
    } restore{rec_, rec_};
    rec_ = record;
    return isValidRecord();
}

// Runs after the bytes are loaded, since it works on the fields of the target. The read time set
// at the end is what getLastReadTime compares with the definition's write stamp.
void CtFileObj::postRead(CtRecObj* target) {
    if (!target) return;
    target->postRead(readsVariablePart() ? 1 : 0);
    if (!gv->gvPrivilegedUser && !alwaysValid_ && !target->checkPrivateBrowseRights())
        target->clearPrivateFields();
    lastReadTime_ = int64_t(platform::clock().perfCounter());
}

bool CtFileObj::finishPositioning(const std::string& bytes, CtRecObj* target, bool own) {
    // The engine hands over the whole record either way. With the variable-read
    // switch off the memo texts are not taken into their fields, but the buffer
    // keeps them, so a rewrite of the record keeps them as stored.
    target->loadBytes(bytes);
    // A read into a caller's record object does not make rec_ current, so noCurrent_ stays as it
    // was. The offset follows the engine in both cases.
    if (own) noCurrent_ = 0;
    curOffset_ = file_->currentOffset();
    postRead(target);
    return true;
}

void CtFileObj::changeSet(int setNo) {
    if (!CT_CHECK(setNo >= 0 && setNo < 10, "setNo >= 0 && setNo < DB_MAX_NO_SETS")) return;
    if (keySets_[setNo] == 0) {
        // The first use of a set number takes the lowest free slot and keeps it: with slots 0 and
        // 1 taken, the set becomes number 3. Later calls find keySets_ filled and skip this.
        for (int i = 0; i < 1000; ++i) {
            if (!gSetSlots[i]) {
                gSetSlots[i] = true;
                keySets_[setNo] = i + 1;
                break;
            }
        }
    }
    curSet_ = setNo;
    if (keySets_[setNo] != gCurrentSet) gCurrentSet = keySets_[setNo];
    // The engine is told even when the number has not changed; without an open file only the
    // choice is remembered.
    if (file_ && file_->useSet(keySets_[setNo]) != engine::kOk) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "setNo:%d", setNo);
        reportError(hverr::FILE_SETS, 0, msg);
    }
}

// Positions on the record that fits key and mode on the current index. Mode 1 is greater-or-equal
// with a program-form key, mode 11 the same comparison with a key already in engine form. A miss
// clears the position silently; other failures are reported and leave it alone.
bool CtFileObj::searchRecord(const void* key, int keyLen, int mode, CtRecObj* target) {
    HV_TRACE("CtFileObj::searchRecord");
    if (!engineOpen()) return false;
    CtRecObj* to = target ? target : rec_;
    const bool own = to == rec_;
    std::string_view k(static_cast<const char*>(key), size_t(std::max(keyLen, 0)));
    const KeyForm form = mode >= 10 ? KeyForm::Engine : KeyForm::Program;
    // A program-form key is taken at the index's full length, the rest zero
    // and text segments zero-padded, so an equal search finds only that key.
    std::string padded;
    if (mode < 10) {
        padded = paddedKey(k);
        // An empty result means there is no index length to pad to, as in physical order; the key
        // then goes out as it came.
        if (!padded.empty()) k = padded;
    }
    std::string bytes;
    const int rc = withBusyRetry(
        [&] { return file_->search(engineIndex(curIndex_), searchMode(mode), k, form, &bytes); });
    if (noKey(rc)) {
        clearRecord();
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::FILE_SEARCH, 0, "");
        return false;
    }
    // Loaded before the check, because acceptsRecord judges the record object and not the raw
    // bytes.
    to->loadBytes(bytes);
    if (!acceptsRecord(to)) {
        invalidSkipped_ = 1;
        // The walk goes on the way the search was heading: 1 and 3 step forward, 2 and 4 backward.
        // It passes positioned as true because the engine already stands on the refused record;
        // noCurrent_ may still say otherwise and would turn the step into a first or last.
        const int m = mode % 10;
        // An equal search has no neighbour to move on to, so a refused record counts as not found.
        if (m == 0) {
            clearRecord();
            return false;
        }
        // On from the record found, into the same record object.
        if (!stepFrom((m == 1 || m == 3) ? CT_NEXT : CT_PREV, nullptr, to, true)) {
            clearRecord();
            return false;
        }
        return true;
    }
    return finishPositioning(bytes, to, own);
}

// Widens a key to the full length of the current index. It returns an empty string for physical
// order, an index out of range or a total length of zero.
std::string CtFileObj::paddedKey(std::string_view key) const {
    if (curIndex_ < 0 || curIndex_ >= def_->getIfil().numIndexes) return {};
    // Segments are numbered from 1. Two segments of 4 and 10 bytes make a key of 14.
    size_t length = 0;
    for (int32_t s = 1; s <= def_->segmentCount(curIndex_); ++s)
        length += size_t(std::max<int>(def_->segmentDesc(curIndex_, s)->length, 0));
    if (length == 0) return {};
    std::string full(length, '\0');
    // padKey is given no length, so it needs a whole key to read from. With a length of 14, a
    // 3-byte key gets 11 zero bytes behind it, and a 20-byte key is cut to 14.
    key.copy(full.data(), std::min(length, key.size()));
    std::string out(length, '\0');
    def_->padKey(curIndex_, reinterpret_cast<uint8_t*>(out.data()),
                 reinterpret_cast<const uint8_t*>(full.data()));
    return out;
}

// Uses the key held in bko, which must be built before the call.
bool CtFileObj::searchRecord(int mode) { return searchRecord(bko.getKey(), bko.keyLength(), mode, nullptr); }

bool CtFileObj::stepSet(int direction) { return stepSet(bko.getKey(), bko.keyLength(), direction); }

bool CtFileObj::stepRecord(int direction) { return stepLoop(direction, nullptr); }

bool CtFileObj::stepSet(const void* prefix, int prefixLen, int direction) {
    const std::string p(static_cast<const char*>(prefix), size_t(prefixLen));
    return stepLoop(direction, &p);
}

// Steps in the file's own record; noCurrent_ decides whether there is a place to step from.
bool CtFileObj::stepLoop(int direction, const std::string* prefix) {
    return stepFrom(direction, prefix, rec_, noCurrent_ == 0);
}

// Steps until a record is accepted or the keys run out. Without a prefix it walks the whole index;
// with one it walks the key set that First or Last defines and Next and Previous continue.
bool CtFileObj::stepFrom(int direction, const std::string* prefix, CtRecObj* to, bool positioned) {
    HV_TRACE("CtFileObj::stepRecord");
    if (!engineOpen()) return false;
    // With no place to start from, next means the first record and previous the last.
    if (!positioned) {
        if (direction == CT_NEXT) direction = CT_FIRST;
        if (direction == CT_PREV) direction = CT_LAST;
    }
    // Remembered before loadBytes overwrites the record object, so that a walk that finds nothing
    // can return here.
    const uint32_t start = positioned ? to->sequenceNo() : 0;
    bool skipped = false;
    std::string bytes;
    for (;;) {
        // The process's file objects share the set in use, so this object's own is selected again
        // before each step.
        if (prefix) changeSet(curSet_);
        const int rc = withBusyRetry([&] {
            if (!prefix) return file_->step(engineIndex(curIndex_), stepDir(direction), &bytes);
            switch (direction) {
                case CT_FIRST:
                    return file_->setFirst(engineIndex(curIndex_), *prefix, KeyForm::Program, &bytes);
                case CT_LAST:
                    return file_->setLast(engineIndex(curIndex_), *prefix, KeyForm::Program, &bytes);
                case CT_NEXT:
                    return file_->setNext(&bytes);
                default:
                    return file_->setPrevious(&bytes);
            }
        });
        if (noKey(rc)) {
            if (direction == CT_FIRST || direction == CT_LAST) {
                clearRecord();
            } else if (skipped && start != 0) {
                // Refused records were passed before the end came, so the engine no longer stands
                // where the step began. Starting on 7 with 8 and 9 refused and nothing after them,
                // record 7 is read again and the step still answers false.
                if (!readSeqNo(start, to)) clearRecord();
            }
            return false;
        }
        if (rc != engine::kOk) {
            lastError_ = rc;
            reportError(hverr::FILE_STEP, 0, "");
            return false;
        }
        to->loadBytes(bytes);
        if (acceptsRecord(to)) break;
        invalidSkipped_ = 1;
        skipped = true;
        // First or Last again would fetch the same refused record forever, so the walk goes on
        // from it.
        if (direction == CT_FIRST) direction = CT_NEXT;
        if (direction == CT_LAST) direction = CT_PREV;
    }
    return finishPositioning(bytes, to, to == rec_);
}

// Finds nothing as it stands here; dependent_lockRecord turns such an answer from a primary
// without a current record into CT_LOCK_GONE.
bool CtFileObj::searchMain(const char*) { return false; }

bool CtFileObj::isMainKeyMatch(const char* text) {
    if (!rec_ || !text) return false;
    BaseFld* fld = rec_->fldPtr(1);
    const FldDefObj* fd = fld ? fld->getFldDef() : nullptr;
    if (!fd) return false;
    // Timekeeper, category and transaction-code ids are stored as 16-bit numbers.
    if (fd->type == TKPR || fd->type == CATNO || fd->type == TCODE) {
        // Copied out of the buffer because the field's offset need not be aligned for a 16-bit
        // read.
        int16_t stored = 0;
        std::memcpy(&stored, rec_->buffer() + fd->offset, sizeof stored);
        // Compared as numbers, so the text "007" matches a stored 7.
        return stored == int16_t(std::atoi(text));
    }
    const char* mine = fld->cvtToStr();
    return ::strcasecmp(mine ? mine : "", text) == 0;
}

int64_t CtFileObj::getLastReadTime() {
    // A write of any record of the definition (through any file object) makes
    // the read stale; at the same counter value it counts as stale too.
    if (lastReadTime_ == 0 || def_->lookupCacheStamp() >= lastReadTime_) return 0;
    return lastReadTime_;
}

bool CtFileObj::readRecord(CtRecObj* target) {
    if (!engineOpen()) return false;
    CtRecObj* to = target ? target : rec_;
    std::string bytes;
    // Fetches the engine's current record again, without a search and without asking
    // acceptsRecord. A record that is gone, or no position at all, is a silent false.
    const int rc = file_->reread(&bytes);
    if (rc == engine::kRecordGone || rc == engine::kRecordGoneAlt1 || rc == engine::kRecordGoneAlt2 ||
        rc == engine::kNoCurrent)
        return false;
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::ISAM_FILE_READ, 2, "");
        return false;
    }
    return finishPositioning(bytes, to, to == rec_);
}

// Looks the number up on index 0 with an equal search and restores the caller's index whether or
// not it is found. As in any search, a miss clears the current record, and one that acceptsRecord
// refuses counts as a miss.
bool CtFileObj::readSeqNo(uint32_t seqNo, CtRecObj* target) {
    const int old = setIndex(0);
    char key[4];
    std::memcpy(key, &seqNo, 4);
    const bool found = searchRecord(key, 4, 0, target);
    setIndex(old);
    return found;
}

int64_t CtFileObj::recordCount() {
    if (!engineOpen()) return 0;
    int64_t n = 0;
    const int rc = file_->count(&n);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::FILE_COUNT, 0, "");
    }
    return n;
}

// Counts the keys between two bounds on the current index; a null bound is passed as an empty key.
// Each key given must be a full-length one, since padKey is told no length.
int64_t CtFileObj::recordCount(const void* lowKey, const void* highKey) {
    HV_TRACE("CtFileObj::recordCount.2");
    if (!engineOpen()) return 0;
    if (!lowKey && !highKey) return recordCount();
    const int32_t length = def_->keyLength(curIndex_);
    auto padded = [&](const void* key) {
        if (!key) return std::string();
        std::string out(size_t(std::max(length, 0)), '\0');
        def_->padKey(curIndex_, reinterpret_cast<uint8_t*>(out.data()), static_cast<const uint8_t*>(key));
        return out;
    };
    int64_t n = 0;
    const int rc =
        file_->keyCountBetween(engineIndex(curIndex_), padded(lowKey), padded(highKey), KeyForm::Program, &n);
    // An answer other than kOk that still brought a count is used as the result; only a count of 0
    // makes it an error.
    if (rc != engine::kOk && n == 0) {
        lastError_ = rc;
        reportError(hverr::FILE_COUNT, 0, "");
    }
    return n;
}

void CtFileObj::getKeyValue(int index, std::string* key) {
    HV_TRACE("CtFileObj::getKeyValue");
    if (!engineOpen()) return;
    // There is no return value, so lastError_ is reset first to let a caller see whether this call
    // failed.
    lastError_ = 0;
    const int rc = file_->buildCurrentKey(engineIndex(index), KeyForm::Program, key);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::GET_KEY, 0, "");
    }
}

// ---- writing

bool CtFileObj::flush() {
    // With no file open there is nothing to write, which counts as success.
    if (!file_) return true;
    // The batch's commit: what failed here never reached the disk.
    const int rc = file_->flush();
    if (rc == engine::kOk) return true;
    lastError_ = rc;
    reportError(hverr::ISAM_FILE_WRITE, 2, "");
    return false;
}

bool CtFileObj::flushWriteThrough() { return def_->writeThroughCount == 0 || flush(); }

// Adds the record in rec_. A duplicate key or a refused transaction gives false without a report,
// so the caller can decide what it means; other engine errors are reported here.
bool CtFileObj::addRecordPF() {
    HV_TRACE("CtFileObj::addRecordPF");
    if (!engineOpen()) return false;
    rec_->preWrite(openFlags_);
    lastReadTime_ = 0;
    if (!(openFlags_ & CT_OPEN_DATA_ONLY)) rec_->crtHeader();
    // Without its indexes the engine numbers nothing: a data-file-only open
    // numbers here, from the file's counter, the records that come without a
    // number; a copied record keeps the number it brings, and the counter
    // follows it.
    const bool engineNumbering = !(openFlags_ & CT_OPEN_OWN_SEQNO);
    // With CT_OPEN_OWN_SEQNO each record gets the next number of ownSeq_, whatever number it
    // brought.
    if (!engineNumbering) {
        rec_->setSequenceNo(uint32_t(++ownSeq_));
    } else if (openFlags_ & CT_OPEN_DATA_ONLY) {
        // With ownSeq_ at 20, a record bringing 35 keeps it and the next unnumbered one gets 36;
        // one bringing 12 leaves the counter at 20.
        const uint32_t brought = rec_->sequenceNo();
        if (brought == 0)
            rec_->setSequenceNo(uint32_t(++ownSeq_));
        else if (int64_t(brought) > int64_t(ownSeq_))
            ownSeq_ = int32_t(brought);
    }
    int save = 0;
    // Lets a refused add be undone alone, without giving up the rest of the open transaction.
    const bool useSave = def_->tpFileSw && ctSession()->inTransaction();
    if (useSave && ctSession()->setSavePoint(&save) != engine::kOk) {
        reportError(hverr::FILE_ADD, 1, "Unable to set transaction save point");
        return false;
    }
    std::string bytes(rec_->bytes());
    int64_t offset = 0;
    const int rc = file_->add(&bytes, &offset);
    if (rc == engine::kOk) {
        // The engine works on the copy and may change it, so the result is loaded back; after a
        // failure rec_ keeps what it had.
        rec_->loadBytes(bytes);
        rec_->syncVarFldToCurbuf();
    }
    const bool flushed = flushWriteThrough();
    if (rc == engine::kDuplicateKey || rc == engine::kTransactionRefused) {
        if (useSave && ctSession()->restoreSavePoint(save) != engine::kOk)
            reportError(hverr::FILE_ADD, 1, "Unable to restore transaction save point");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::FILE_ADD, 1, "");
        return false;
    }
    // The counter is stored only once the record is in, so a failed add does not advance the
    // number in the file header.
    if ((openFlags_ & CT_OPEN_DATA_ONLY) && engineNumbering) {
        const int counted = file_->putHeaderValue(engine::kHeaderSerial, ownSeq_);
        if (counted != engine::kOk) {
            lastError_ = counted;
            reportError(hverr::FILE_ADD, 1, "");
            return false;
        }
    }
    noCurrent_ = 0;
    curOffset_ = offset;
    return flushed;
}

// Puts a record back as it was: no new header and no new number here, and add is called with its
// extra argument set. Unlike in addRecordPF, a duplicate key is reported as an error.
bool CtFileObj::restoreRecord() {
    HV_TRACE("CtFileObj::restoreRecord");
    if (!engineOpen()) return false;
    rec_->preWrite(openFlags_);
    lastReadTime_ = 0;
    std::string bytes(rec_->bytes());
    int64_t offset = 0;
    const int rc = file_->add(&bytes, &offset, true);
    const bool flushed = flushWriteThrough();
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::FILE_ADD, 1, "");
        return false;
    }
    rec_->loadBytes(bytes);
    rec_->syncVarFldToCurbuf();
    noCurrent_ = 0;
    curOffset_ = offset;
    return flushed;
}

// For callers to whom a duplicate key is an error, since addRecordPF says nothing about it.
bool CtFileObj::addRecordOrFail() {
    if (addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return false;
}

bool CtFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("CtFileObj::updateRecord");
    if (!engineOpen()) return false;
    // The record object only supplies the bytes; the one rewritten is the engine's current record,
    // so the position must be right before the call.
    CtRecObj* r = record ? record : rec_;
    r->preWrite(openFlags_);
    lastReadTime_ = 0;
    // Must come before bytes() is taken, or the new header would not be stored.
    if (updHeaderSw_) r->updHeader();
    const int rc = file_->rewrite(r->bytes());
    const bool flushed = flushWriteThrough();
    if (rc == engine::kTransactionRefused) {
        reportError(hverr::FILE_TXN_ERR, 0, "");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::ISAM_FILE_WRITE, 1, "");
        return false;
    }
    return flushed;
}

bool CtFileObj::deleteRecord() {
    HV_TRACE("CtFileObj::deleteRecord");
    if (!engineOpen()) return false;
    int save = 0;
    const bool useSave = def_->tpFileSw && ctSession()->inTransaction();
    if (useSave && ctSession()->setSavePoint(&save) != engine::kOk) {
        reportError(hverr::FILE_DELETE, 1, "Unable to set transaction save point");
        return false;
    }
    // Removes the engine's current record; no key or offset is passed.
    const int rc = file_->remove();
    const bool flushed = flushWriteThrough();
    // A record another user deleted first is gone as asked; a delete the engine
    // refused is not done and must not pass as one.
    if (rc == engine::kKeyMissingOnDelete || rc == engine::kRecordGone) return flushed;
    // The save point takes back only this delete. Unlike a refused add, it is reported.
    if (rc == engine::kTransactionRefused) {
        if (useSave) ctSession()->restoreSavePoint(save);
        lastError_ = rc;
        reportError(hverr::FILE_DELETE, 2, "");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::FILE_DELETE, 2, "");
        return false;
    }
    return flushed;
}

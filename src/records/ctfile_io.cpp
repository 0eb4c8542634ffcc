#include "records/ctfile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/waitdlg.h"
#include "engine/errors.h"
#include "files/fileaccess.h"
#include "files/hvfile.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/ctassert.h"
#include "records/basefld.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "runtime/errhandler.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

using engine::KeyForm;

constexpr int kBusyAttempts = 31;
constexpr uint32_t kBusySleepMs = 50;
constexpr uint32_t kLockWaitMs = 9999;
// A raw open reads the definition under this fixed file number.
constexpr int16_t kRawFileNumber = 500;
// A mode bit that a program that ended while writing can leave in the stored
// mode word; it is cleared at the first open.
constexpr uint32_t kStaleModeBit = 0x80;

int gOpenFiles = 0;
bool gSetSlots[1000] = {};
int gCurrentSet = 0;

// The record each file object of this process holds the engine lock of, per definition.
std::map<const FileDefObj*, std::map<uint32_t, CtFileObj*>>& lockOwners() {
    static std::map<const FileDefObj*, std::map<uint32_t, CtFileObj*>> owners;
    return owners;
}

// The folders of a data file's name as they are on disk, whatever case the
// caller wrote; the engine matches the ".dat" and ".idx" names the same way.
std::string engineBase(const std::string& name) { return platform::resolve(name, true).path; }

bool busy(int answer) { return answer == engine::kRecordBusy || answer == engine::kBusy; }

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
    QuickAttempts(const QuickAttempts&) = delete;
    QuickAttempts& operator=(const QuickAttempts&) = delete;

private:
    engine::Session* session_;
    uint32_t saved_;
};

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

engine::Search searchMode(int mode) {
    switch (mode % 10) {
        case 0: return engine::Search::Equal;
        case 1: return engine::Search::GreaterOrEqual;
        case 2: return engine::Search::Less;
        case 3: return engine::Search::Greater;
        default: return engine::Search::LessOrEqual;
    }
}

engine::Step stepDir(int direction) {
    switch (direction) {
        case CT_FIRST: return engine::Step::First;
        case CT_LAST: return engine::Step::Last;
        case CT_NEXT: return engine::Step::Next;
        default: return engine::Step::Previous;
    }
}

// The text of a file object's current first field ("" without a record).
std::string firstFieldText(CtFileObj* file) {
    CtRecObj* rec = file->rec();
    BaseFld* fld = rec ? rec->fldPtr(1) : nullptr;
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

}  // namespace

CtFileObj::CtFileObj() = default;

int CtFileObj::openFileCount() { return gOpenFiles; }

bool CtFileObj::recordLocksInUse() { return !gv->gvExclusiveTask || gv->gvProtectedExclusive; }

void CtFileObj::reportError(int code, int16_t location, const std::string& message) {
    gv->gvErrFileName = fileName_;
    if (openFlags_ & CT_OPEN_THROW) {
        int isam = 0, os = 0;
        if (engine::Session* s = ctSession()) {
            isam = s->lastError().answer;
            os = s->lastError().systemCode;
        }
        throw HvFatalErrException(code, location, isam, os, message, currentTraceback(0, false));
    }
    setErrorSourceFile("hvctfile");
    errorHandlerBase(code, location, message.c_str(), true);
}

engine::OpenOptions CtFileObj::openOptions() const {
    engine::OpenOptions options;
    options.exclusive = openFlags_ & CT_OPEN_EXCLUSIVE;
    options.raw = openFlags_ & CT_OPEN_RAW;
    options.dataOnly = openFlags_ & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO);
    options.keepCallerSequence = openFlags_ & CT_OPEN_OWN_SEQNO;
    options.writeThrough = openFlags_ & CT_OPEN_WRITE_THROUGH;
    return options;
}

uint32_t CtFileObj::createMode() const {
    uint32_t mode = 0;
    if (openFlags_ & CT_OPEN_VARLEN) mode |= engine::kModeVariable;
    if (def_->tpFileSw) mode |= uint32_t(gv->gvTransactionMode);
    return mode;
}

void CtFileObj::openFile(const std::string& name, uint32_t flags) {
    HV_TRACE("CtFileObj::openFile");
    if (flags & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO)) flags |= CT_OPEN_EXCLUSIVE;
    fileName_ = name.substr(0, 259);
    openFlags_ = flags;
    lastError_ = 0;
    engine::Session* session = ctSession();
    if (!CT_CHECK(def_ != nullptr && session != nullptr, "pFileDef && ctSession()")) return;
    base_ = engineBase(name);
    const engine::Paths paths = engine::Paths::forBase(base_);
    const bool raw = flags & CT_OPEN_RAW;
    const bool tolerant = flags & CT_OPEN_TOLERANT_FLAG;
    const bool first = def_->openCount == 0;

    if (!first && (flags & CT_OPEN_EXCLUSIVE)) {
        reportError(1310, 5, "");
        return;
    }
    if (first) {
        if (!tolerant && !gv->gvServerMode) confirmFileNotInOfflineMode(paths.data);
        if (def_->getIfil().pfilnam.empty()) def_->getIfil().pfilnam = base_;
        if (!platform::fileExists(paths.data)) {
            GlobalLockFile lock;
            lock.lockRecord();
            // Released however the creation ends: a creation error thrown in
            // throw mode must not leave the programs unserialised.
            struct Release {
                GlobalLockFile& lock;
                ~Release() { lock.unlockRecord(); }
            } release{lock};
            if (!platform::fileExists(paths.data)) {
                fileExisted_ = 0;
                if (!raw) {
                    def_->setHugeFileSw(true);
                    def_->staticFileInit();
                    if (platform::fileExists(paths.index)) platform::deleteFile(paths.index);
                    createFile(base_);
                }
            }
            if (lastError_ != 0) return;
        }
    }
    const engine::OpenOptions options = openOptions();
    if (raw) {
        // Only to read the definition resource of a file that is there; it is
        // closed again and nothing of it is counted.
        if (!fileExisted_) return;
        def_->getIfil().tfilno = kRawFileNumber;
        if (const int rc = session->open(paths, options, &file_); rc != engine::kOk) {
            lastError_ = rc;
            file_.reset();
            if (!tolerant) reportError(1310, 2, "");
            return;
        }
        {
            EngineResourceFile resources(*this);
            def_->fileInit(resources);
        }
        checkFileVers();
        const int rc = file_->close();
        file_.reset();
        if (rc != engine::kOk) {
            lastError_ = rc;
            reportError(1330, 3, "");
        }
        return;
    }
    if (const int rc = session->open(paths, options, &file_); rc != engine::kOk) {
        lastError_ = rc;
        file_.reset();
        if (!tolerant) reportError(1310, 1, "");
        return;
    }
    if (first && (gv->gvServerName.empty() || gv->gvEngineMode != 2) && (file_->fileMode() & kStaleModeBit)) {
        if (!repairModeBit(paths)) return;
    }
    {
        EngineResourceFile resources(*this);
        def_->fileInit(resources);
    }
    checkFileVers();
    if (def_->tpFileSw && !checkTPFileMode()) {
        lastError_ = engine::kModeMismatch;
        CT_CHECK(file_->close() == engine::kOk, "CloseIFile(&pFileDef->ifil) == NO_ERROR");
        file_.reset();
        if (!tolerant) reportError(1310, 9, "");
        return;
    }
    if (options.dataOnly) {
        file_->putHeaderValue(23, 1);
        int64_t serial = 0;
        file_->getHeaderValue(engine::kHeaderSerial, &serial);
        ownSeq_ = int32_t(serial);
    }
    ++gOpenFiles;
    ++def_->openCount;
    if (flags & CT_OPEN_WRITE_THROUGH) ++def_->writeThroughCount;
    counted_ = true;
    registerOpenFile(this, fileName_);
    curIndex_ = options.dataOnly ? -1 : 1;
    bko.setIndexStruct(def_, &curIndex_);
    clearFilter();
}

// The stored mode word of a file left with the stale bit is written again
// without it (with the stored description otherwise unchanged) and the file is
// opened once more.
bool CtFileObj::repairModeBit(const engine::Paths& paths) {
    engine::FileDesc stored = file_->desc();
    stored.fileMode &= ~kStaleModeBit;
    int rc = file_->close();
    file_.reset();
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1330, 1, "");
        return false;
    }
    engine::Session* session = ctSession();
    rc = session->rebuild(paths, &stored);
    if (rc != engine::kOk && rc != engine::kRebuildDuplicates && rc != engine::kRebuildBadRecords) lastError_ = rc;
    rc = session->open(paths, openOptions(), &file_);
    if (rc != engine::kOk) {
        lastError_ = rc;
        file_.reset();
        reportError(1310, 7, "");
        return false;
    }
    if (file_->fileMode() & kStaleModeBit) {
        reportError(1310, 8, "");
        return false;
    }
    return true;
}

void CtFileObj::createFile(const std::string& base) {
    HV_TRACE("CtFileObj::createFile");
    engine::Session* session = ctSession();
    const engine::Paths paths = engine::Paths::forBase(base);
    // Another program that finds the data file opens it without waiting for the
    // global lock file: the file is made complete (layout, header values, its
    // definition) under a name of its own and only then given its name. Inside
    // a transaction the engine keeps written files open, so it is made in place.
    const bool staged = !session->inTransaction();
    const engine::Paths made = staged ? engine::Paths::forBase(base + "~new") : paths;
    if (staged) {
        for (const std::string& leftOver : {made.data, made.index, made.data + "-journal", made.index + "-journal"})
            if (platform::fileExists(leftOver)) platform::deleteFile(leftOver);
    }
    engine::FileDesc spec = engineFileSpec(*def_);
    spec.fileMode |= createMode();
    int rc = session->create(made, spec);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1320, 1, "");
        return;
    }
    rc = session->open(made, engine::OpenOptions{}, &file_);
    if (rc != engine::kOk) {
        lastError_ = rc;
        file_.reset();
        reportError(1320, 3, "");
        return;
    }
    putDODA(nullptr);
    updateConditionalIndexes();
    putHeaderValue(3, engine::kHeaderSerial);
    const uint32_t tm = uint32_t(gv->gvTransactionMode);
    // The data and index file are one pair here: the value is kept once for both.
    if ((spec.fileMode & tm) == tm) putHeaderValue(tm == 16 ? 1024 : 512, 20);
    if (lastError_ == 0) {
        EngineResourceFile resources(*this);
        def_->fileInit(resources);
    }
    rc = file_->close();
    file_.reset();
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1330, 0, "");
        return;
    }
    if (!staged || lastError_ != 0) return;
    // The index first: a data file under its own name is always complete.
    if (!platform::moveFile(made.index, paths.index, true) || !platform::moveFile(made.data, paths.data, false)) {
        lastError_ = engine::kIoError;
        reportError(1320, 1, "");
    }
}

int CtFileObj::putHeaderValue(int64_t value, int mode) {
    if (!file_) return engine::kNotOpen;
    const int rc = file_->putHeaderValue(mode, value);
    if (rc != engine::kOk) lastError_ = rc;
    return rc;
}

void CtFileObj::putDODA(const FileDefObj* def) {
    HV_TRACE("CtFileObj::putDODA");
    if (!file_) return;
    std::vector<engine::FieldDesc> layout;
    for (const CtDodaEntry& entry : (def ? def : def_)->createDODA())
        layout.push_back({entry.name, entry.type, entry.length});
    const int rc = file_->putLayout(layout);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1320, 2, "");
        return;
    }
    putHeaderValue(1, 17);
}

void CtFileObj::updateConditionalIndexes() {
    HV_TRACE("CtFileObj::updateConditionalIndexes");
    if (!file_) return;
    const std::vector<IndexDefObj>& indexes = def_->indexes();
    for (size_t i = 1; i <= indexes.size(); ++i) {
        const IndexDefObj& index = indexes[i - 1];
        std::string expr;
        int rc = engine::kOk;
        if (index.conditionalSw()) {
            expr = index.condExpr;
            if (file_->condition(int(i)) != expr) rc = file_->setCondition(int(i), expr);
        } else if (!file_->condition(int(i)).empty()) {
            rc = file_->setCondition(int(i), "");
        }
        if (rc != engine::kOk) {
            lastError_ = rc;
            char msg[600];
            std::snprintf(msg, sizeof msg, "i= %d, expr = %s", int(i), expr.c_str());
            reportError(1320, 3, msg);
            return;
        }
    }
}

CtFileObj::~CtFileObj() {
    for (int& slot : keySets_) {
        if (slot > 0) {
            gSetSlots[slot - 1] = false;
            if (gCurrentSet == slot) gCurrentSet = 0;
        }
        slot = 0;
    }
    filter_.clear();
    if (counted_) {
        --gOpenFiles;
        unregisterOpenFile(this);
        if (file_) {
            if (openFlags_ & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO)) file_->putHeaderValue(23, 0);
            // Locks of this object stay until the process ends or the last object closes.
            if (file_->close() != engine::kOk) reportError(1330, 2, "");
        }
        --def_->openCount;
        if (openFlags_ & CT_OPEN_WRITE_THROUGH) --def_->writeThroughCount;
        def_->lastContext = -1;
    }
    file_.reset();
    lockSnapshot_.reset();
    if (def_ && def_->openCount == 0) {
        lockOwners().erase(def_);
        if (counted_) def_->clear(false);
    }
}

std::string CtFileObj::getFilterHeader() {
    char part[512];
    std::string text = "#hvfilter.dll#ctfiltercbEval#[";
    std::snprintf(part, sizeof part, "Version=%d", 1);
    text += part;
    std::snprintf(part, sizeof part, "|System=%d", int(gv->gvProgramId));
    text += part;
    text += "|UserID=" + gv->gvUserId;
    text += "|UserName=" + gv->gvUserName;
    text += "|VerifID=" + gv->gvVerifierId;
    const std::string log = platform::getEnv("logfilters").value_or("");
    if (!log.empty()) text += "|LogFilters=1";
    text += "]";
    return text;
}

int64_t CtFileObj::fileSize(bool dataOnly) {
    if (!file_) return 0;
    int64_t data = 0, index = 0;
    file_->fileSizes(&data, &index);
    if (dataOnly || (openFlags_ & (CT_OPEN_DATA_ONLY | CT_OPEN_OWN_SEQNO))) return data;
    return data + index;
}

int CtFileObj::rebuild(int) {
    HV_TRACE("CtFileObj::rebuild");
    if (!fileExisted_) return 0;
    engine::Session* session = ctSession();
    const bool wasOpen = file_ != nullptr;
    engine::FileDesc spec = engineFileSpec(*def_);
    // The rebuilt file keeps the mode it was made with (variable length,
    // transaction bits): a file that lost them would be refused at open.
    // A file object whose engine file was closed (a definition handed over)
    // makes the mode anew, as at creation.
    spec.fileMode = wasOpen && file_->isOpen() ? file_->fileMode() : spec.fileMode | createMode();
    if (wasOpen) file_->close();
    const int rc = session->rebuild(engine::Paths::forBase(base_), &spec);
    if (rc != engine::kOk && rc != engine::kRebuildDuplicates && rc != engine::kRebuildBadRecords) {
        lastError_ = rc;
        reportError(1460, 0, "");
    }
    if (wasOpen) {
        if (session->open(engine::Paths::forBase(base_), openOptions(), &file_) != engine::kOk) {
            file_.reset();
            reportError(1310, 1, "");
        }
    }
    return rc;
}

bool CtFileObj::rebuildStaleIndex(const std::string& name, int* answer) {
    HV_TRACE("CtFileObj::rebuildStaleIndex");
    *answer = engine::kOk;
    engine::Session* session = ctSession();
    if (!session) return false;
    const engine::Paths paths = engine::Paths::forBase(engineBase(name));
    if (!platform::fileExists(paths.data)) return false;
    engine::OpenOptions options;
    options.exclusive = true;
    std::unique_ptr<engine::DataFile> probe;
    const int rc = session->open(paths, options, &probe);
    if (probe) probe->close();
    if (rc != engine::kIndexMissing && rc != engine::kIndexMismatch) return false;
    *answer = session->rebuild(paths, nullptr);
    return true;
}

bool CtFileObj::checkTPFileMode() {
    const uint32_t wanted = uint32_t(gv->gvTransactionMode);
    if (!isTPActive(false) || !file_) return true;
    return (file_->fileMode() & wanted) == wanted;
}

CtFileObj* CtFileObj::clone(uint32_t) {
    CT_CHECK(false, "CtFileObj::clone not supported");
    return nullptr;
}

// ---- positioning

int CtFileObj::setIndex(int index) {
    const int old = curIndex_;
    curIndex_ = index;
    return old;
}

int CtFileObj::engineIndex(int index) const { return index < 0 ? engine::kPhysicalOrder : index; }

void CtFileObj::clearRecord() {
    noCurrent_ = 1;
    curOffset_ = 0;
    if (file_) file_->clearCurrent();
}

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
        CtRecObj*& slot;
        CtRecObj* own;
        ~Restore() { slot = own; }
    } restore{rec_, rec_};
    rec_ = record;
    return isValidRecord();
}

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
    if (own) noCurrent_ = 0;
    curOffset_ = file_->currentOffset();
    postRead(target);
    return true;
}

void CtFileObj::changeSet(int setNo) {
    if (!CT_CHECK(setNo >= 0 && setNo < 10, "setNo >= 0 && setNo < DB_MAX_NO_SETS")) return;
    if (keySets_[setNo] == 0) {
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
    if (file_ && file_->useSet(keySets_[setNo]) != engine::kOk) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "setNo:%d", setNo);
        reportError(1440, 0, msg);
    }
}

bool CtFileObj::searchRecord(const void* key, int keyLen, int mode, CtRecObj* target) {
    HV_TRACE("CtFileObj::searchRecord");
    CtRecObj* to = target ? target : rec_;
    const bool own = to == rec_;
    std::string_view k(static_cast<const char*>(key), size_t(std::max(keyLen, 0)));
    const KeyForm form = mode >= 10 ? KeyForm::Engine : KeyForm::Program;
    // A program-form key is taken at the index's full length, the rest zero
    // and text segments zero-padded, so an equal search finds only that key.
    std::string padded;
    if (mode < 10) {
        padded = paddedKey(k);
        if (!padded.empty()) k = padded;
    }
    std::string bytes;
    const int rc = withBusyRetry([&] { return file_->search(engineIndex(curIndex_), searchMode(mode), k, form, &bytes); });
    if (noKey(rc)) {
        clearRecord();
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1390, 0, "");
        return false;
    }
    to->loadBytes(bytes);
    if (!acceptsRecord(to)) {
        invalidSkipped_ = 1;
        const int m = mode % 10;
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

std::string CtFileObj::paddedKey(std::string_view key) const {
    if (curIndex_ < 0 || curIndex_ >= def_->getIfil().numIndexes) return {};
    size_t length = 0;
    for (int32_t s = 1; s <= def_->segmentCount(curIndex_); ++s)
        length += size_t(std::max<int>(def_->segmentDesc(curIndex_, s)->length, 0));
    if (length == 0) return {};
    std::string full(length, '\0');
    key.copy(full.data(), std::min(length, key.size()));
    std::string out(length, '\0');
    def_->padKey(curIndex_, reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(full.data()));
    return out;
}

bool CtFileObj::searchRecord(int mode) {
    return searchRecord(bko.getKey(), bko.keyLength(), mode, nullptr);
}

bool CtFileObj::stepSet(int direction) { return stepSet(bko.getKey(), bko.keyLength(), direction); }

bool CtFileObj::stepRecord(int direction) { return stepLoop(direction, nullptr); }

bool CtFileObj::stepSet(const void* prefix, int prefixLen, int direction) {
    const std::string p(static_cast<const char*>(prefix), size_t(prefixLen));
    return stepLoop(direction, &p);
}

bool CtFileObj::stepLoop(int direction, const std::string* prefix) {
    return stepFrom(direction, prefix, rec_, noCurrent_ == 0);
}

bool CtFileObj::stepFrom(int direction, const std::string* prefix, CtRecObj* to, bool positioned) {
    HV_TRACE("CtFileObj::stepRecord");
    if (!positioned) {
        if (direction == CT_NEXT) direction = CT_FIRST;
        if (direction == CT_PREV) direction = CT_LAST;
    }
    const uint32_t start = positioned ? to->sequenceNo() : 0;
    bool skipped = false;
    std::string bytes;
    for (;;) {
        if (prefix) changeSet(curSet_);
        const int rc = withBusyRetry([&] {
            if (!prefix) return file_->step(engineIndex(curIndex_), stepDir(direction), &bytes);
            switch (direction) {
                case CT_FIRST: return file_->setFirst(engineIndex(curIndex_), *prefix, KeyForm::Program, &bytes);
                case CT_LAST: return file_->setLast(engineIndex(curIndex_), *prefix, KeyForm::Program, &bytes);
                case CT_NEXT: return file_->setNext(&bytes);
                default: return file_->setPrevious(&bytes);
            }
        });
        if (noKey(rc)) {
            if (direction == CT_FIRST || direction == CT_LAST) {
                clearRecord();
            } else if (skipped && start != 0) {
                if (!readSeqNo(start, to)) clearRecord();
            }
            return false;
        }
        if (rc != engine::kOk) {
            lastError_ = rc;
            reportError(1400, 0, "");
            return false;
        }
        to->loadBytes(bytes);
        if (acceptsRecord(to)) break;
        invalidSkipped_ = 1;
        skipped = true;
        if (direction == CT_FIRST) direction = CT_NEXT;
        if (direction == CT_LAST) direction = CT_PREV;
    }
    return finishPositioning(bytes, to, to == rec_);
}

bool CtFileObj::searchMain(const char*) { return false; }

bool CtFileObj::isMainKeyMatch(const char* text) {
    if (!rec_ || !text) return false;
    BaseFld* fld = rec_->fldPtr(1);
    const FldDefObj* fd = fld ? fld->getFldDef() : nullptr;
    if (!fd) return false;
    // Timekeeper, category and transaction-code ids are stored as 16-bit numbers.
    if (fd->type == TKPR || fd->type == CATNO || fd->type == TCODE) {
        int16_t stored = 0;
        std::memcpy(&stored, rec_->buffer() + fd->offset, sizeof stored);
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
    CtRecObj* to = target ? target : rec_;
    std::string bytes;
    const int rc = file_->reread(&bytes);
    if (rc == engine::kRecordGone || rc == engine::kRecordGoneAlt1 || rc == engine::kRecordGoneAlt2 ||
        rc == engine::kNoCurrent)
        return false;
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1350, 2, "");
        return false;
    }
    return finishPositioning(bytes, to, to == rec_);
}

bool CtFileObj::readSeqNo(uint32_t seqNo, CtRecObj* target) {
    const int old = setIndex(0);
    char key[4];
    std::memcpy(key, &seqNo, 4);
    const bool found = searchRecord(key, 4, 0, target);
    setIndex(old);
    return found;
}

int64_t CtFileObj::recordCount() {
    int64_t n = 0;
    const int rc = file_->count(&n);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1410, 0, "");
    }
    return n;
}

int64_t CtFileObj::recordCount(const void* lowKey, const void* highKey) {
    HV_TRACE("CtFileObj::recordCount.2");
    if (!lowKey && !highKey) return recordCount();
    const int32_t length = def_->keyLength(curIndex_);
    auto padded = [&](const void* key) {
        if (!key) return std::string();
        std::string out(size_t(std::max(length, 0)), '\0');
        def_->padKey(curIndex_, reinterpret_cast<uint8_t*>(out.data()), static_cast<const uint8_t*>(key));
        return out;
    };
    int64_t n = 0;
    const int rc = file_->keyCountBetween(engineIndex(curIndex_), padded(lowKey), padded(highKey),
                                          KeyForm::Program, &n);
    if (rc != engine::kOk && n == 0) {
        lastError_ = rc;
        reportError(1410, 0, "");
    }
    return n;
}

void CtFileObj::getKeyValue(int index, std::string* key) {
    HV_TRACE("CtFileObj::getKeyValue");
    lastError_ = 0;
    const int rc = file_->buildCurrentKey(engineIndex(index), KeyForm::Program, key);
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1430, 0, "");
    }
}

// ---- writing

void CtFileObj::flush() {
    if (file_) file_->flush();
}

bool CtFileObj::addRecordPF() {
    HV_TRACE("CtFileObj::addRecordPF");
    rec_->preWrite(openFlags_);
    lastReadTime_ = 0;
    if (!(openFlags_ & CT_OPEN_DATA_ONLY)) rec_->crtHeader();
    // Without its indexes the engine numbers nothing: a data-file-only open
    // numbers here, from the file's counter, the records that come without a
    // number; a copied record keeps the number it brings, and the counter
    // follows it.
    const bool engineNumbering = !(openFlags_ & CT_OPEN_OWN_SEQNO);
    if (!engineNumbering) {
        rec_->setSequenceNo(uint32_t(++ownSeq_));
    } else if (openFlags_ & CT_OPEN_DATA_ONLY) {
        const uint32_t brought = rec_->sequenceNo();
        if (brought == 0)
            rec_->setSequenceNo(uint32_t(++ownSeq_));
        else if (int64_t(brought) > int64_t(ownSeq_))
            ownSeq_ = int32_t(brought);
    }
    int save = 0;
    const bool useSave = def_->tpFileSw && ctSession()->inTransaction();
    if (useSave && ctSession()->setSavePoint(&save) != engine::kOk) {
        reportError(1340, 1, "Unable to set transaction save point");
        return false;
    }
    std::string bytes(rec_->bytes());
    int64_t offset = 0;
    const int rc = file_->add(&bytes, &offset);
    if (rc == engine::kOk) {
        rec_->loadBytes(bytes);
        rec_->syncVarFldToCurbuf();
    }
    if (def_->writeThroughCount > 0) flush();
    if (rc == engine::kDuplicateKey || rc == engine::kTransactionRefused) {
        if (useSave && ctSession()->restoreSavePoint(save) != engine::kOk)
            reportError(1340, 1, "Unable to restore transaction save point");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1340, 1, "");
        return false;
    }
    if ((openFlags_ & CT_OPEN_DATA_ONLY) && engineNumbering) {
        const int counted = file_->putHeaderValue(engine::kHeaderSerial, ownSeq_);
        if (counted != engine::kOk) {
            lastError_ = counted;
            reportError(1340, 1, "");
            return false;
        }
    }
    noCurrent_ = 0;
    curOffset_ = offset;
    return true;
}

bool CtFileObj::restoreRecord() {
    HV_TRACE("CtFileObj::restoreRecord");
    rec_->preWrite(openFlags_);
    lastReadTime_ = 0;
    std::string bytes(rec_->bytes());
    int64_t offset = 0;
    const int rc = file_->add(&bytes, &offset, true);
    if (def_->writeThroughCount > 0) flush();
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1340, 1, "");
        return false;
    }
    rec_->loadBytes(bytes);
    rec_->syncVarFldToCurbuf();
    noCurrent_ = 0;
    curOffset_ = offset;
    return true;
}

bool CtFileObj::addRecordOrFail() {
    if (addRecordPF()) return true;
    reportError(1340, 0, "Duplicate Key");
    return false;
}

bool CtFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("CtFileObj::updateRecord");
    CtRecObj* r = record ? record : rec_;
    r->preWrite(openFlags_);
    lastReadTime_ = 0;
    if (updHeaderSw_) r->updHeader();
    const int rc = file_->rewrite(r->bytes());
    if (def_->writeThroughCount > 0) flush();
    if (rc == engine::kTransactionRefused) {
        reportError(1375, 0, "");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1360, 1, "");
        return false;
    }
    return true;
}

bool CtFileObj::deleteRecord() {
    HV_TRACE("CtFileObj::deleteRecord");
    int save = 0;
    const bool useSave = def_->tpFileSw && ctSession()->inTransaction();
    if (useSave && ctSession()->setSavePoint(&save) != engine::kOk) {
        reportError(1370, 1, "Unable to set transaction save point");
        return false;
    }
    const int rc = file_->remove();
    if (def_->writeThroughCount > 0) flush();
    // A record another user deleted first is gone as asked; a delete the engine
    // refused is not done and must not pass as one.
    if (rc == engine::kKeyMissingOnDelete || rc == engine::kRecordGone) return true;
    if (rc == engine::kTransactionRefused) {
        if (useSave) ctSession()->restoreSavePoint(save);
        lastError_ = rc;
        reportError(1370, 2, "");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1370, 2, "");
        return false;
    }
    return true;
}

// ---- locks

int CtFileObj::lockCount(uint32_t seqNo) const {
    auto it = lockCounts_.find(seqNo);
    return it == lockCounts_.end() ? 0 : it->second;
}

bool CtFileObj::isRecordLocked(int mode) {
    if (mode == 2) return true;
    return lockCount(getCurrSeqNo()) > 0;
}

bool CtFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    int r = CT_LOCKED;
    if (recordLocksInUse()) {
        r = lockEx(flags, seqNo);
    } else if (seqNo != 0) {
        r = readSeqNo(seqNo) ? CT_LOCKED : CT_LOCK_GONE;
    } else if (flags & CT_LOCK_REREAD) {
        CT_CHECK(readSeqNo(getCurrSeqNo()), "readSeqNo(seqNo) == PASS");
    }
    if (result) *result = r;
    return r == CT_LOCKED;
}

void CtFileObj::unlockRecord(uint32_t) {
    if (recordLocksInUse()) unlockEx();
}

bool CtFileObj::dependent_isRecordLocked(CtFileObj* primary, int mode, bool shortcut) {
    if (mode == 2) {
        if (shortcut) return true;
        mode = 1;
    }
    if (!primary) return false;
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
    if (primary->hasCurrent() && firstFieldText(primary) != mine) {
        if (flags & CT_LOCK_DEP_CLEAR) {
            primary->clearRecord();
        } else if (!CT_CHECK(::strcasecmp(firstFieldText(primary).c_str(), mine.c_str()) == 0, sameKey)) {
            return answer(CT_LOCK_GONE);
        }
    }
    if (!primary->hasCurrent()) {
        if (!primary->searchMain(mine.c_str())) return answer(CT_LOCK_GONE);
        if (!CT_CHECK(::strcasecmp(firstFieldText(primary).c_str(), mine.c_str()) == 0, sameKey))
            return answer(CT_LOCK_GONE);
    }
    int r = 0;
    if (!primary->lockRecord(flags, &r)) return answer(r);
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

int CtFileObj::lockEx(int flags, uint32_t seqNo) {
    HV_TRACE("CtFileObj::lockEx");
    const bool given = seqNo != 0;
    if (!given) seqNo = getCurrSeqNo();
    std::string key(4, '\0');
    std::memcpy(key.data(), &seqNo, 4);
    auto& owners = lockOwners()[def_];
    auto ownerIt = owners.find(seqNo);
    CtFileObj* owner = ownerIt == owners.end() ? this : ownerIt->second;

    if (owner != this && !sharesLocks_) {
        setErrorSourceFile("hvctfile");
        char msg[128];
        std::snprintf(msg, sizeof msg, "Line Number: %d\nFailed Expression: %s", __LINE__,
                      "Duplicate lock attempted");
        errorHandlerBase(2014, 0, msg, true);
        return CT_LOCK_DUPLICATE;
    }
    if (int n = lockCount(seqNo); n > 0) {
        lockCounts_[seqNo] = n + 1;
        if (given || (flags & CT_LOCK_REREAD)) CT_CHECK(readSeqNo(seqNo), "readSeqNo(seqNo) == PASS");
        ++getThreadGlobals()->recordLocksHeld;
        return CT_LOCKED;
    }
    if (owner != this) {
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
                reportError(1380, 0, lockMessage(offset));
                return CT_LOCK_BUSY;
            }
            if (rc == engine::kLocked) {
                if (flags & CT_LOCK_NOWAIT) return CT_LOCK_BUSY;
                WaitDlgParms parms(
                    "Another user is currently updating this record. Depending on the task being performed, it "
                    "may be some time before the record is available.  Processing will resume once the record "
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
                    if (dlg.sleep()) break;
                }
                if (rc != engine::kOk && rc != engine::kLocked) {
                    lastError_ = rc;
                    reportError(1380, 1, lockMessage(offset));
                    return CT_LOCK_BUSY;
                }
                if (rc == engine::kLocked) {
                    if (flags & CT_LOCK_ABORTABLE) return CT_LOCK_CANCELLED;
                    char msg[128];
                    std::snprintf(msg, sizeof msg,
                                  "File Lock Timeout Dialog was cancelled, seqNo = %d, offset = %lld", int(seqNo),
                                  (long long)offset);
                    reportError(1385, 1, msg);
                    return CT_LOCK_CANCELLED;
                }
            }
            if (!readSeqNo(seqNo)) {
                CT_CHECK(file_->unlock(offset) == engine::kOk, "hvLockCtData(pFileDef->ifil.tfilno, FREE, offset) == 0");
                return CT_LOCK_GONE;
            }
            if (curOffset_ == offset) break;
            // The record moved between look-up and lock: lock it where it is now.
            file_->unlock(offset);
        }
    }
    if (!lockSnapshot_) {
        lockSnapshot_ = std::make_unique<CtRecObj>(*def_);
        lockSnapshot_->setHeaderCopySw(1);
    }
    *lockSnapshot_ = *rec_;
    lockCounts_[seqNo] = lockCount(seqNo) + 1;
    if (owner == this) owners[seqNo] = this;
    ++getThreadGlobals()->recordLocksHeld;
    return CT_LOCKED;
}

void CtFileObj::unlockEx(int) {
    const uint32_t seqNo = noCurrent_ ? 0 : getCurrSeqNo();
    if (seqNo == 0) return;
    auto& owners = lockOwners()[def_];
    auto it = owners.find(seqNo);
    CtFileObj* owner = it == owners.end() ? nullptr : it->second;
    if (owner != this && (!sharesLocks_ || owner == nullptr)) return;
    const int n = lockCount(seqNo) - 1;
    if (n <= 0) {
        lockCounts_.erase(seqNo);
        if (owner == this) {
            owners.erase(seqNo);
            const int rc = file_->unlock(curOffset_);
            if (rc != engine::kOk && rc != engine::kNotLocked) {
                lastError_ = rc;
                reportError(1380, 1, "");
            }
        }
    } else {
        lockCounts_[seqNo] = n;
    }
    --getThreadGlobals()->recordLocksHeld;
}

// ---- resource records

uint8_t* CtFileObj::getResBuffer(size_t* length) {
    if (length) *length = resDataLen_;
    return resBuf_.size() < 9 ? nullptr : resBuf_.data() + 9;
}

void CtFileObj::setResBufferSize(size_t n) {
    if (resBuf_.size() < n + 9) resBuf_.resize(n + 9, 0);
    resDataLen_ = n;
}

uint32_t CtFileObj::getResNo() const {
    uint32_t no = 0;
    if (resBuf_.size() >= 8) std::memcpy(&no, resBuf_.data() + 4, 4);
    return no;
}

bool CtFileObj::readResRec(int32_t type, int32_t number) {
    engine::Resource res;
    const int rc = file_->readResource(uint32_t(type), uint32_t(number), &res);
    if (rc == engine::kResourceNotFound) {
        lastError_ = rc;
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        char msg[64];
        std::snprintf(msg, sizeof msg, "resType = %d, resNo = %d", type, number);
        reportError(1470, 1, msg);
        return false;
    }
    setResBufferSize(res.data.size());
    std::memcpy(resBuf_.data(), &type, 4);
    std::memcpy(resBuf_.data() + 4, &number, 4);
    resBuf_[8] = 0;
    if (!res.data.empty()) std::memcpy(resBuf_.data() + 9, res.data.data(), res.data.size());
    resOffset_ = res.offset;
    return true;
}

bool CtFileObj::lockRereadResRec() {
    HV_TRACE("CtFileObj::lockRereadResRec");
    engine::Resource res;
    const int rc = resOffset_ == 0 ? engine::kResourceNotFound : file_->readResourceAt(resOffset_, &res, true);
    if (rc == engine::kResourceNotFound || rc == engine::kLocked) {
        lastError_ = rc;
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1470, 2, "");
        return false;
    }
    setResBufferSize(res.data.size());
    std::memcpy(resBuf_.data(), &res.type, 4);
    std::memcpy(resBuf_.data() + 4, &res.number, 4);
    resBuf_[8] = 0;
    if (!res.data.empty()) std::memcpy(resBuf_.data() + 9, res.data.data(), res.data.size());
    resOffset_ = res.offset;
    return true;
}

bool CtFileObj::updateResRec(int32_t type, int32_t number) {
    if (resBuf_.size() < 9) setResBufferSize(0);
    std::memcpy(resBuf_.data(), &type, 4);
    std::memcpy(resBuf_.data() + 4, &number, 4);
    const std::string_view data(reinterpret_cast<const char*>(resBuf_.data() + 9), resDataLen_);
    int rc = file_->updateResource(uint32_t(type), uint32_t(number), "", data);
    int16_t where = 2;
    if (rc == engine::kResourceMissing) {
        rc = file_->addResource(uint32_t(type), uint32_t(number), "", data, &resOffset_);
        where = 1;
    }
    if (rc == engine::kTransactionRefused) {
        reportError(1375, 0, "");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(1480, where, "");
        return false;
    }
    return true;
}

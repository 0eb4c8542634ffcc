#include "files/hvfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "dialogs/waitdlg.h"
#include "files/fileaccess.h"
#include "files/fileerror.h"
#include "files/fixedfld.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/errtext.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using platform::File;

namespace {

const char kSourceFile[] = ".\\hvfile";

const char kAccessWaitText[] =
    "Another user is currently accessing this file. Depending on the task being performed, it may "
    "be some time before the file is available.  Processing will resume once the file is "
    "available.  Please wait.";
const char kUpdatingTail[] =
    " is currently updating this record. Depending on the task being performed, it may be some "
    "time before the record is available.  Processing will resume once the record is available.  "
    "Please wait.";

constexpr uint64_t kHeadLength = 4;   // the lock range at the start of a locked file
constexpr uint64_t kOwnerOffset = 4;  // the owner record behind it
constexpr size_t kOwnerRecordSize = 256;
constexpr size_t kTracebackMax = 244;

bool inErrorHandler() { return gv->gvInErrorHandler.load() != 0; }
bool onMainThread() { return platform::currentThreadId() == gv->gvMainThreadId; }

std::atomic_ref<int32_t> threadFileLocks() {
    return std::atomic_ref<int32_t>(getThreadGlobals()->fileLocksHeld);
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The user id of an owner record: the user, or the computer when the program
// runs without one.
std::string ownerUserId() {
    std::string user = gv->gvUserId;
    if (user.empty() || user == "COMPUTER") {
        const std::string name = platform::computerName();
        user = name.empty() ? std::string("COMPUTER") : "\\\\" + name;
    }
    return user;
}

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

// Repeats every period, as the suite's tick timer does.
class TickTimer {
public:
    explicit TickTimer(uint32_t period) : start_(platform::clock().tickCount()), period_(period) {}
    bool expired() {
        const uint32_t now = platform::clock().tickCount();
        if (now < start_) start_ = 0;
        if (now - start_ <= period_) return false;
        start_ = now;
        return true;
    }

private:
    uint32_t start_;
    uint32_t period_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The process-wide lock table: which thread holds which file name's lock, how
// often, and through which open file.

class FileLockTable {
public:
    using Key = std::pair<std::string, uint32_t>;  // file name, thread id

    struct Entry {
        int32_t count = 0;             // nested holds of the thread
        int32_t waiting = 0;           // calls of the thread waiting to take it
        MainFileObj* owner = nullptr;  // the open file that holds bytes 0 to 3
        HvFileHandle kept;             // that file, when its object was destroyed while held
    };

    // Never destroyed: file objects that live until the process ends (the named
    // locks) still reach the table while static objects are torn down.
    static std::mutex& mutex() {
        static std::mutex* m = new std::mutex;
        return *m;
    }
    static std::map<Key, Entry>& entries() {
        static std::map<Key, Entry>* table = new std::map<Key, Entry>;
        return *table;
    }
    static Key keyOf(const std::string& name) { return {name, platform::currentThreadId()}; }

    // Gives one hold back; at the last one releases the range. False when the
    // release failed; *found tells whether the thread held anything.
    static bool release(const Key& key, bool* found) {
        MainFileObj* owner = nullptr;
        HvFileHandle kept;
        {
            std::lock_guard<std::mutex> guard(mutex());
            auto it = entries().find(key);
            *found = it != entries().end() && it->second.count > 0;
            if (!*found) return true;
            if (--it->second.count > 0) return true;
            owner = it->second.owner;
            kept = std::move(it->second.kept);
            it->second.owner = nullptr;
            if (it->second.waiting == 0) entries().erase(it);
        }
        bool ok = true;
        if (owner != nullptr) {
            ok = owner->unlockHead();
        } else if (kept) {
            ok = kept->unlockRange(0, kHeadLength);
            kept->close();
        }
        gv->gvGlobalLockCount.fetch_sub(1);
        threadFileLocks().fetch_sub(1);
        return ok;
    }

    // An object that goes away while it holds a lock leaves the lock held, as a
    // closed handle would not: its open file stays with the table until the
    // thread's last unlock. Entries never point at a destroyed object.
    static void forget(MainFileObj* object) {
        std::lock_guard<std::mutex> guard(mutex());
        for (auto it = entries().begin(); it != entries().end(); ++it) {
            if (it->second.owner != object) continue;
            it->second.owner = nullptr;
            it->second.kept = std::move(object->file_);
        }
    }
};

bool isLockOwnerFileName(const std::string& fileName) {
    static const char* const names[] = {"hvilock.dat", "wblock.dat", "gllock.dat",
                                        "aplock.dat",  "trlock.dat", "synclock.dat"};
    for (const char* n : names)
        if (equalsNoCase(fileName, n)) return true;
    return false;
}

void releaseThreadFileLocks() {
    HV_TRACE("releaseThreadFileLocks");
    const uint32_t self = platform::currentThreadId();
    std::vector<FileLockTable::Key> mine;
    {
        std::lock_guard<std::mutex> guard(FileLockTable::mutex());
        for (auto& [key, entry] : FileLockTable::entries()) {
            if (key.second != self || entry.count <= 0) continue;
            entry.count = 1;
            mine.push_back(key);
        }
    }
    for (const auto& key : mine) {
        bool found = false;
        FileLockTable::release(key, &found);
    }
    // The system lock files this thread locked are free now: their uses go too,
    // so the next use locks again.
    for (const char* n : {"wblock.dat", "hvilock.dat", "gllock.dat", "trlock.dat", "aplock.dat"})
        SystemLockHolder::forName(n)->releaseForThread(self);
}

LockState fileLockState(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(FileLockTable::mutex());
    auto it = FileLockTable::entries().find(FileLockTable::keyOf(fileName));
    if (it == FileLockTable::entries().end()) return {};
    return {it->second.count, it->second.waiting > 0};
}

int32_t heldFileLockCount() { return gv->gvGlobalLockCount.load(); }

SystemLockHolder* SystemLockHolder::forName(const std::string& lockFileName) {
    // Never destroyed: data-file objects that live until the process ends still
    // give their uses back while static objects are torn down.
    static SystemLockHolder* const holders[] = {
        new SystemLockHolder("wblock.dat"), new SystemLockHolder("hvilock.dat"),
        new SystemLockHolder("gllock.dat"), new SystemLockHolder("trlock.dat"),
        new SystemLockHolder("aplock.dat")};
    for (SystemLockHolder* h : holders)
        if (h->name_ == lockFileName) return h;
    return nullptr;
}

// Not traced: the owner record names the callers of lockSystemFile.
uint64_t SystemLockHolder::take() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (count_.load() == 0) {
        // The wait for another program's hold happens outside the holder's
        // mutex; a thread of this process that comes meanwhile opens and waits
        // as well, and gives its open file back should it find uses taken when
        // its wait ends.
        guard.unlock();
        auto file = std::make_unique<MainFileObj>(name_, 0x1000);
        file->hvLockFile();
        guard.lock();
        if (count_.load() == 0) {
            file_ = std::move(file);
            lockingThread_ = platform::currentThreadId();
        } else {
            guard.unlock();
            file->hvUnlockFile();
            file.reset();
            guard.lock();
        }
    }
    count_.fetch_add(1);
    return round_;
}

void SystemLockHolder::giveBack(uint64_t round, int32_t uses) {
    HV_TRACE("SystemLockHolder::giveBack");
    std::unique_lock<std::mutex> guard(mutex_);
    if (round != round_ || uses <= 0 || count_.load() <= 0) return;
    const int32_t n = std::min(uses, count_.load());
    if (count_.fetch_sub(n) - n > 0) return;
    endRound(guard);
}

bool SystemLockHolder::current(uint64_t round) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return round == round_ && count_.load() > 0;
}

MainFileObj* SystemLockHolder::lockFile() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_.load() > 0 ? file_.get() : nullptr;
}

void SystemLockHolder::releaseForThread(uint32_t threadId) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (count_.load() <= 0 || !file_ || lockingThread_ != threadId) return;
    endRound(guard);
}

void SystemLockHolder::endRound(std::unique_lock<std::mutex>& guard) {
    count_.store(0);
    ++round_;
    lockingThread_ = 0;
    std::unique_ptr<MainFileObj> file = std::move(file_);
    guard.unlock();
    // Unlocked and closed outside the mutex: the unlock may report an error.
    if (file) file->hvUnlockFile();
}

int32_t systemLockUses(const std::string& lockFileName) {
    SystemLockHolder* holder = SystemLockHolder::forName(lockFileName);
    return holder ? holder->useCount() : 0;
}

bool anySystemLockHeld() {
    for (const char* n : {"wblock.dat", "hvilock.dat", "gllock.dat", "trlock.dat", "aplock.dat"})
        if (systemLockUses(n) > 0) return true;
    return false;
}

// ---------------------------------------------------------------------------

MainRecObj::MainRecObj(int32_t recordLength) : recordLength_(recordLength) {
    if (recordLength > 0) buffer_.assign(static_cast<size_t>(recordLength), '\0');
}

bool MainRecObj::isDeleted() const { return !buffer_.empty() && buffer_[0] == '*'; }

double MainRecObj::getClientNum(const unsigned char* source) {
    HV_TRACE("MainRecObj::getClientNum");
    if (source == nullptr) {
        if (buffer_.size() < 8) return clientNum_ = 0;
        source = reinterpret_cast<const unsigned char*>(buffer_.data());
    }
    clientNum_ = mbfToDouble(source);
    return clientNum_;
}

// ---------------------------------------------------------------------------

MainFileObj::MainFileObj(const std::string& fileName, int32_t openFlags) : fileName_(fileName) {
    HV_TRACE("MainFileObj::MainFileObj");
    if (openFlags == 0)
        openFlags = MFO_SHARED | MFO_WRITE_THROUGH | MFO_SKIP_DELETED;
    else if (openFlags == 0x1000)
        openFlags = MFO_SHARED | MFO_SKIP_DELETED;
    openFlags_ = openFlags;

    const bool numbered =
        fileName.find("%d") != std::string::npos || fileName.find("%D") != std::string::npos;
    if (numbered) {
        std::string created;
        file_ = hvMakeUnique(fileName, created, false);
        if (file_) {
            fileName_ = created;
            openFlags_ |= MFO_TEMPORARY;
        }
    } else {
        const bool readOnly = (openFlags_ & MFO_READ_ONLY) != 0;
        const unsigned access = readOnly ? File::Read : (File::Read | File::Write);
        unsigned share = File::ShareNone;
        if (openFlags_ & MFO_SHARED)
            share = readOnly ? File::ShareRead : (File::ShareRead | File::ShareWrite);
        const auto disposition =
            (openFlags_ & MFO_CREATE) ? File::Disposition::CreateAlways : File::Disposition::OpenAlways;
        file_ = hvCreateFile(fileName_, access, share, disposition);
        if (!file_) {
            if (openFlags_ & MFO_QUIET_OPEN) {
                openError_ = static_cast<int32_t>(platform::getLastError());
            } else {
                char flags[32];
                std::snprintf(flags, sizeof flags, ", flags:%d", openFlags_);
                raiseError(hverr::FILE_OPEN, 1, "path:" + fileName_ + flags);
            }
        }
    }
    if ((openFlags_ & MFO_QUIET_OPEN) == 0) confirmFileNotInOfflineMode(fileName_);
    lockOwnerFile_ = isLockOwnerFileName(fileName_);
}

MainFileObj::~MainFileObj() {
    HV_TRACE("MainFileObj::~MainFileObj");
    FileLockTable::forget(this);
    record_.reset();
    try {
        bool empty = false;
        if (file_) {
            if (openFlags_ & MFO_DELETE_IF_EMPTY) empty = fileSize() == 0;
            hvClose();
        }
        if ((openFlags_ & MFO_TEMPORARY) || empty) hvRemove(fileName_, 0);
    } catch (const HvFatalErrException&) {
        // Throw mode: a destructor cannot pass the error on; the file is closed.
    }
}

void MainFileObj::raiseError(int code, int16_t location, const std::string& text) {
    gv->gvErrFileName = fileName_;
    if (openFlags_ & MFO_THROW)
        throwErrException(code, location, 0, platform::getLastError(), text, currentTraceback(0, false));
    setErrorSourceFile(kSourceFile);
    errorHandlerBase(code, location, text.c_str(), true);
}

int32_t MainFileObj::stepNext() { return record_ ? record_->nextInKeyOrder(order_, 0) : 0; }

int32_t MainFileObj::stepPrev() { return record_ ? record_->prevInKeyOrder(order_, 0) : 0; }

int64_t MainFileObj::offset(int32_t recordNumber) const {
    return (static_cast<int64_t>(recordNumber) - 1) * recordLength() + headerLength_;
}

void MainFileObj::recordCount(int32_t count) { setCount(0, countWidth(), count); }

int32_t MainFileObj::recordCount() { return getCount(0, countWidth()); }

int32_t MainFileObj::setIndex(int32_t order) {
    HV_TRACE("MainFileObj::setIndex");
    const int32_t previous = order_;
    order_ = order;  // kept even when it is reported
    if (order < 0 || order > 3) raiseError(hverr::FILE_IDXVAL, 0, "idx=" + std::to_string(order));
    return previous;
}

int32_t MainFileObj::stepRecord(int type) {
    HV_TRACE("MainFileObj::stepRecord");
    const int32_t count = recordCount();
    if (count == 0) return 0;
    if (currentRecord_ == 0) {
        if (type == STEP_NEXT) type = STEP_FIRST;
        if (type == STEP_PREV) type = STEP_LAST;
    }
    int32_t result = 0;
    if (order_ == 2) {
        int32_t from = 0;
        int32_t to = 0;
        int32_t step = 1;
        switch (type) {
            case STEP_FIRST:
                from = 1;
                to = count;
                break;
            case STEP_LAST:
                from = count;
                to = 1;
                step = -1;
                break;
            case STEP_NEXT:
                from = currentRecord_ + 1;
                to = count;
                break;
            case STEP_PREV:
                from = currentRecord_ - 1;
                to = 1;
                step = -1;
                break;
            default:
                return 0;
        }
        const bool skipDeleted = (openFlags_ & MFO_SKIP_DELETED) != 0;
        for (int32_t n = from; step > 0 ? n <= to : n >= to; n += step) {
            readBuffer(n);
            if (!skipDeleted || !record_ || !record_->isDeleted()) {
                result = n;
                break;
            }
        }
    } else {
        switch (type) {
            case STEP_FIRST:
                result = stepFirst();
                break;
            case STEP_LAST:
                result = stepLast();
                break;
            case STEP_NEXT:
                result = stepNext();
                break;
            case STEP_PREV:
                result = stepPrev();
                break;
            default:
                return 0;
        }
    }
    if (result > 0) readRecord(result);
    if (inErrorHandler() && currentRecord_ == 0) return 0;
    return result;
}

int32_t MainFileObj::addRecord() {
    HV_TRACE("MainFileObj::addRecord");
    const int32_t n = recordCount() + 1;
    writeRecord(n);
    recordCount(n);
    return n;
}

void MainFileObj::readRecord(int32_t recordNumber, MainRecObj* record) {
    HV_TRACE("MainFileObj::readRecord");
    if (recordNumber == 0) recordNumber = currentRecord_;
    if (record == nullptr || record == record_.get()) {
        record = record_.get();
        currentRecord_ = recordNumber;
    }
    HV_ASSERT(record != nullptr);
    if (record == nullptr) return;
    readBuffer(recordNumber, record->buffer());
    record->bufferToStruct();
}

void MainFileObj::writeRecord(int32_t recordNumber, MainRecObj* record) {
    HV_TRACE("MainFileObj::writeRecord");
    if (recordNumber == 0) recordNumber = currentRecord_;
    const bool own = record == nullptr || record == record_.get();
    if (own) record = record_.get();
    HV_ASSERT(record != nullptr);
    if (record == nullptr) return;
    record->structToBuffer();
    writeBuffer(recordNumber, record->buffer());
    if (own) currentRecord_ = recordNumber;
}

void MainFileObj::readBuffer(int32_t recordNumber, char* buffer) {
    HV_TRACE("MainFileObj::readBuffer");
    if (buffer == nullptr && record_) buffer = record_->buffer();
    const int32_t length = recordLength();
    if (buffer == nullptr || length <= 0) return;
    const int64_t at = offset(recordNumber);
    hvSeekEx(at, FILE_BEGIN);
    if (hvRead(buffer, static_cast<size_t>(length)) == 0) {
        if (inErrorHandler()) {
            currentRecord_ = 0;
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "offset=%lld, recordLen=%ld", static_cast<long long>(at),
                          static_cast<long>(length));
            raiseError(hverr::FILE_EOF, 0, text);
        }
    }
}

void MainFileObj::writeBuffer(int32_t recordNumber, const char* buffer) {
    HV_TRACE("MainFileObj::writeBuffer");
    if (buffer == nullptr && record_) buffer = record_->buffer();
    const int32_t length = recordLength();
    if (buffer == nullptr || length <= 0) return;
    hvSeekEx(offset(recordNumber), FILE_BEGIN);
    hvWrite(buffer, static_cast<size_t>(length));
}

int32_t MainFileObj::getCount(int64_t at, int32_t width) {
    HV_TRACE("MainFileObj::getCount");
    if (width <= 0) return 0;
    std::string text(static_cast<size_t>(width), '\0');
    hvSeekEx(at, FILE_BEGIN);
    const size_t got = hvRead(text.data(), text.size());
    if (got < text.size()) return 0;  // the file ends before the count does
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void MainFileObj::setCount(int64_t at, int32_t width, int32_t count) {
    HV_TRACE("MainFileObj::setCount");
    if (width <= 0) return;
    // Right-aligned in `width` characters; a longer number keeps its first ones.
    std::string field = std::to_string(count);
    if (field.size() < static_cast<size_t>(width))
        field.insert(0, static_cast<size_t>(width) - field.size(), ' ');
    field.resize(static_cast<size_t>(width));
    hvSeekEx(at, FILE_BEGIN);
    hvWrite(field.data(), field.size());
}

int32_t MainFileObj::lofRecordCount() {
    const int32_t length = recordLength();
    if (length <= 0) return 0;
    return static_cast<int32_t>(fileSize() / length);
}

int64_t MainFileObj::fileSize() {
    HV_TRACE("MainFileObj::fileSize");
    const int64_t size = file_ ? file_->size() : -1;
    if (size < 0) {
        if (!file_) platform::setLastError(platform::ERROR_INVALID_HANDLE);
        raiseError(hverr::FILE_SIZE, 0, "");
        return 0;
    }
    return size;
}

uint64_t MainFileObj::getLastUpdTime() {
    HV_TRACE("MainFileObj::getLastUpdTime");
    FindData entry;
    if (hvFindFirstFile(prependCWD(fileName_), &entry)) return entry.lastWriteTime;
    int64_t mtimeNs = 0;
    if (file_ && file_->getTimes(&mtimeNs)) {
        return static_cast<uint64_t>(mtimeNs / 100 + 11644473600LL * 10000000LL);
    }
    raiseError(hverr::FILE_GET_TIME, 0, "");
    return 0;
}

// ---------------------------------------------------------------------------
// Raw operations.

bool MainFileObj::lockIoRange(uint64_t at, uint64_t count, bool exclusive, uint64_t* lockedAt,
                              uint64_t* lockedLen) {
    *lockedLen = 0;
    uint64_t start = at;
    const uint64_t end = at + count;
    std::lock_guard<std::mutex> guard(lockMutex_);
    // Bytes under this open file's own lock need no second one.
    if (holdsHead_ && start < kHeadLength) start = std::min(kHeadLength, end);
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

void MainFileObj::unlockIoRange(uint64_t at, uint64_t count) {
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (file_) file_->unlockRange(at, count);
}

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
            pos_ += got;
            return got;
        }
        const uint32_t error = platform::getLastError();
        if (error != platform::ERROR_LOCK_VIOLATION && error != platform::ERROR_ACCESS_DENIED) {
            raiseError(hverr::FILE_READ, 0, "");
            continue;
        }
        if (!wait) wait = makeAccessWait();
        if (wait->sleep()) {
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
        if (platform::getLastError() == platform::ERROR_LOCK_VIOLATION) {
            if (!wait) wait = makeAccessWait();
            if (!wait->sleep()) continue;
            platform::setLastError(platform::ERROR_LOCK_VIOLATION);
        }
        raiseError(hverr::FILE_LOCK_ERR, 1, "");
        return false;
    }
}

void MainFileObj::writeAt(uint64_t at, const void* buffer, size_t count) {
    if (count == 0) return;
    uint64_t lockedAt = 0;
    uint64_t lockedLen = 0;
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
    lastSeek_ = offset;
    int64_t base = 0;
    bool ok = file_ != nullptr;
    if (!ok) platform::setLastError(platform::ERROR_INVALID_HANDLE);
    if (ok && origin == FILE_CURRENT) base = static_cast<int64_t>(pos_);
    if (ok && origin == FILE_END) {
        base = file_->size();
        ok = base >= 0;
    }
    if (ok && origin != FILE_BEGIN && origin != FILE_CURRENT && origin != FILE_END) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        ok = false;
    }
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
    if (!file_ || !file_->truncate(pos_)) raiseError(hverr::FILE_SET_EOF, 0, "");
}

void MainFileObj::hvClose() {
    HV_TRACE("MainFileObj::hvClose");
    if (!file_) return;
    HvFileHandle file = std::move(file_);
    holdsHead_ = false;
    if (!file->close()) raiseError(hverr::FILE_CLOSE, 0, "");
}

// ---------------------------------------------------------------------------
// The file lock.

bool MainFileObj::lockHead() {
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!file_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    if (!file_->lockRange(0, kHeadLength, true)) return false;
    holdsHead_ = true;
    return true;
}

bool MainFileObj::unlockHead() {
    std::lock_guard<std::mutex> guard(lockMutex_);
    holdsHead_ = false;
    if (!file_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    return file_->unlockRange(0, kHeadLength);
}

std::string MainFileObj::lockWaitMessage() {
    std::string user;
    std::string traceback;
    if (!getLockInfo(user, &traceback)) return std::string("Another user") + kUpdatingTail;
    const size_t task = traceback.find(", Task ID: ");
    if (task != std::string::npos) {
        const size_t open = traceback.find('(', task);
        const size_t close = open == std::string::npos ? open : traceback.find(')', open + 1);
        if (close != std::string::npos) {
            return "\"" + user + "\" is currently updating this record using " +
                   traceback.substr(open + 1, close - open - 1) +
                   ".  It may be some time before the record is available.  Processing will "
                   "resume once the record is available.  Please wait.";
        }
    }
    return "\"" + user + "\"" + kUpdatingTail;
}

void MainFileObj::hvLockFile() {
    HV_TRACE("MainFileObj::hvLockFile");
    const TraceFrame* lockFrame = errThreadState().topFrame;
    const FileLockTable::Key key = FileLockTable::keyOf(fileName_);
    {
        std::lock_guard<std::mutex> guard(FileLockTable::mutex());
        FileLockTable::Entry& entry = FileLockTable::entries()[key];
        if (entry.count > 0) {
            ++entry.count;
            return;
        }
        // A call made while this thread already waits (from a handler run by the
        // wait dialog) waits as well rather than going on without the lock.
        ++entry.waiting;
    }
    gv->gvLockWaitCount.fetch_add(1);
    // Undoes the wait's bookkeeping however the wait ends (also when an error
    // report throws).
    struct WaitScope {
        const FileLockTable::Key& key;
        bool active = true;
        ~WaitScope() {
            if (!active) return;
            gv->gvLockWaitCount.fetch_sub(1);
            std::lock_guard<std::mutex> guard(FileLockTable::mutex());
            auto it = FileLockTable::entries().find(key);
            if (it == FileLockTable::entries().end()) return;
            --it->second.waiting;
            if (it->second.count == 0 && it->second.waiting == 0) FileLockTable::entries().erase(it);
        }
    } scope{key};

    TickTimer refresh(1000);
    bool ownerShown = false;
    std::unique_ptr<WaitDlg> wait;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(FileLockTable::mutex());
            FileLockTable::Entry& entry = FileLockTable::entries()[key];
            if (entry.count > 0) {
                // A nested call of this thread took the lock while this one waited.
                ++entry.count;
                --entry.waiting;
                gv->gvLockWaitCount.fetch_sub(1);
                scope.active = false;
                return;
            }
        }
        if (lockHead()) break;
        if (platform::getLastError() != platform::ERROR_LOCK_VIOLATION) {
            raiseError(hverr::FILE_LOCK_ERR, 4, "");
            continue;
        }
        if (!wait) {
            WaitDlgParms parms(std::string("Another user") + kUpdatingTail, false);
            if (onMainThread()) {
                parms.showDelay = 10;
                parms.terminateAfter = 60;
            } else {
                parms.showDelay = -1;
                parms.timeOut = 60;
            }
            parms.logAfter = 10;
            parms.text2 = fileName_;
            wait = std::make_unique<WaitDlg>(parms);
        }
        if (lockOwnerFile_ && wait->hasWindow() && (!ownerShown || refresh.expired())) {
            wait->setMsg(lockWaitMessage());
            ownerShown = true;
        }
        if (wait->sleep()) {
            platform::setLastError(platform::ERROR_LOCK_VIOLATION);
            raiseError(hverr::FILE_LOCK_TIMEOUT, 1, "File Lock Timeout Dialog was cancelled");
        }
    }
    wait.reset();
    {
        std::lock_guard<std::mutex> guard(FileLockTable::mutex());
        FileLockTable::Entry& entry = FileLockTable::entries()[key];
        entry.count = 1;
        --entry.waiting;
        entry.owner = this;
    }
    scope.active = false;
    gv->gvGlobalLockCount.fetch_add(1);
    threadFileLocks().fetch_add(1);
    gv->gvLockWaitCount.fetch_sub(1);

    if (lockOwnerFile_) {
        // The traced functions above the caller of hvLockFile name the holder.
        std::string path = lockFrame ? lockFrame->getTracebackPath(2, 4) : std::string();
        writeOwnerRecord(path);
    }
}

void MainFileObj::hvUnlockFile() {
    HV_TRACE("MainFileObj::hvUnlockFile");
    bool found = false;
    const bool ok = FileLockTable::release(FileLockTable::keyOf(fileName_), &found);
    if (found && !ok && getThreadGlobals()->inErrorHandler == 0) raiseError(hverr::FILE_UNLOCK_ERR, 0, "");
}

void MainFileObj::writeOwnerRecord(const std::string& tracebackPath) {
    HV_TRACE("MainFileObj::writeOwnerRecord");
    unsigned char area[kOwnerRecordSize + 1] = {};
    const std::string user = ownerUserId();
    std::memcpy(area, user.data(), std::min<size_t>(user.size(), 8));
    const uint32_t login = static_cast<uint32_t>(gv->gvLoginNumber);
    for (int i = 0; i < 4; ++i) area[8 + i] = static_cast<unsigned char>((login >> (8 * i)) & 0xFF);
    const size_t length = std::min(tracebackPath.size(), kTracebackMax);
    std::memcpy(area + 12, tracebackPath.data(), length);
    // Written at its own offset, not through the file pointer, which other
    // threads waiting on this lock file share.
    writeAt(kOwnerOffset, area, length + 13);
}

RVal MainFileObj::getLockInfo(std::string& userId, std::string* traceback, int32_t* loginNumber,
                              int64_t* lockTime) {
    HV_TRACE("MainFileObj::getLockInfo");
    const std::string head = "Unable to retrieve information from \"" + fileName_ + "\".\nReason: ";
    if (fileName_.empty()) return RVal(false, head + "Program error");
    if (!isLockOwnerFileName(fileName_)) return RVal(false, std::string());
    if (!file_)
        return RVal(false,
                    head + "SetFilePointer failed: " + getErrorString(platform::ERROR_INVALID_HANDLE, false));

    unsigned char area[kOwnerRecordSize + 1] = {};
    size_t got = 0;
    if (!file_->readAt(kOwnerOffset, area, kOwnerRecordSize, &got))
        return RVal(false, head + "ReadFile failed: " + getErrorString(platform::getLastError(), false));

    size_t userLength = 0;
    while (userLength < 8 && area[userLength] != 0) ++userLength;
    userId.assign(reinterpret_cast<const char*>(area), userLength);
    if (loginNumber) {
        *loginNumber = static_cast<int32_t>(uint32_t(area[8]) | uint32_t(area[9]) << 8 |
                                            uint32_t(area[10]) << 16 | uint32_t(area[11]) << 24);
    }
    if (traceback) {
        size_t length = 0;
        while (length < kTracebackMax && area[12 + length] != 0) ++length;
        traceback->assign(reinterpret_cast<const char*>(area + 12), length);
    }
    if (lockTime) {
        int64_t mtimeNs = 0;
        if (file_->getTimes(&mtimeNs)) *lockTime = mtimeNs / 1000000000LL;
    }
    return RVal(true);
}

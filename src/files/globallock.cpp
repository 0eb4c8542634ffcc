/*
 * Each named lock pairs the lock on a small file with a count of the process's holders. lock()
 * counts itself in, opens the file if need be and then waits for the file lock; unlock() gives the
 * file lock back and then drops the count, which closes the file at zero. Inside a protected
 * transaction the last unlock first takes one extra hold, and freeGlobalTransactionLocks() gives
 * it back once the installed transaction state reports the end.
 */
#include "files/globallock.h"

#include "files/hvfile.h"
#include "runtime/trace.h"

namespace {

class NoTransactions : public TransactionState {
public:
    bool isInTransaction() override { return false; }
    bool isTPActive(bool) override { return false; }
};

NoTransactions noTransactions;
std::atomic<TransactionState*> installedState{nullptr};

TransactionState& transactions() {
    TransactionState* s = installedState.load();
    return s ? *s : noTransactions;
}

}  // namespace

void setTransactionState(TransactionState* state) { installedState.store(state); }

GlobalLockObj::GlobalLockObj(const std::string& name) : name_(name) {}

GlobalLockObj::~GlobalLockObj() = default;

bool GlobalLockObj::fileOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return file_ != nullptr;
}

void GlobalLockObj::addRef() { count_.fetch_add(1); }

void GlobalLockObj::release() {
    HV_TRACE("GlobalLockObj::release");
    std::unique_ptr<MainFileObj> closing;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // fetch_sub returns the count before the subtraction, so 1 means none is left and the file
        // is moved out for closing. A release without a holder would give -1, which the store sets
        // back to 0.
        if (count_.fetch_sub(1) - 1 <= 0) {
            count_.store(0);
            closing = std::move(file_);
        }
    }
    // Closed outside the guard: a failure report may come back to these locks.
    closing.reset();
}

void GlobalLockObj::lock() {
    HV_TRACE("GlobalLockObj::lock");
    MainFileObj* file = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        count_.fetch_add(1);
        if (!file_) file_ = std::make_unique<MainFileObj>(name_, 0x1000);
        file = file_.get();
    }
    // The holder count keeps the file open while this thread waits for it.
    file->hvLockFile();
}

void GlobalLockObj::unlock(bool fromTransaction) {
    HV_TRACE("GlobalLockObj::unlock");
    if (!fromTransaction) checkTransactionPend();
    MainFileObj* file = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        file = file_.get();
    }
    if (file) file->hvUnlockFile();
    release();
}

bool GlobalLockObj::isLocked() const { return fileLockState(name_).count != 0; }

void GlobalLockObj::checkTransactionPend() {
    HV_TRACE("GlobalLockObj::checkTransactionPend");
    if (transactionKept_) return;
    if (!transactions().isInTransaction() || !transactions().isTPActive(true)) return;
    // Just the outermost unlock matters: at count 1 the extra lock() makes 2, and the unlock that
    // called this brings it back to 1, so the file stays locked.
    if (fileLockState(name_).count != 1) return;
    lock();
    transactionKept_ = true;
}

void GlobalLockObj::freeTransactionLocks() {
    HV_TRACE("GlobalLockObj::freeTransactionLocks");
    if (!transactionKept_) return;
    if (transactions().isInTransaction() && transactions().isTPActive(true)) return;
    // Cleared before unlock(true), whose argument skips checkTransactionPend(), so the hold is not
    // taken again.
    transactionKept_ = false;
    unlock(true);
}

GlobalLockObj& glLockObj() {
    static GlobalLockObj lock("gllock.dat");
    return lock;
}

GlobalLockObj& syncLockObj() {
    static GlobalLockObj lock("synclock.dat");
    return lock;
}

GlobalLockObj& wbLockObj() {
    static GlobalLockObj lock("wblock.dat");
    return lock;
}

void freeGlobalTransactionLocks() {
    HV_TRACE("freeGlobalTransactionLocks");
    glLockObj().freeTransactionLocks();
    syncLockObj().freeTransactionLocks();
    wbLockObj().freeTransactionLocks();
}

// Named locks shared by every program of the suite: holding one means holding
// the file lock of a small lock file in the data folder. Within the process each
// lock counts its holders; inside a protected transaction the last unlock keeps
// the lock until the transaction ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class MainFileObj;

// What the named locks need to know of the record layer's transactions; the
// record layer installs its answers at start-up. Until then no transaction is
// ever open.
class TransactionState {
public:
    virtual ~TransactionState() = default;
    virtual bool isInTransaction() = 0;
    virtual bool isTPActive(bool real) = 0;
};
// Installs the answers (not owned); null restores "never in a transaction".
void setTransactionState(TransactionState* state);

class GlobalLockObj {
public:
    explicit GlobalLockObj(const std::string& name);
    ~GlobalLockObj();
    GlobalLockObj(const GlobalLockObj&) = delete;
    GlobalLockObj& operator=(const GlobalLockObj&) = delete;

    // Takes the lock (waiting while another program holds it; nested per thread).
    void lock();
    // Gives one hold back; unless called for the end of a transaction, a last
    // unlock inside a protected transaction keeps the lock for it.
    void unlock(bool fromTransaction = false);
    void addRef();
    // One holder less; the last one closes the lock file.
    void release();
    // Whether the calling thread holds the lock.
    bool isLocked() const;
    void checkTransactionPend();
    // Releases the hold kept for a transaction that has ended.
    void freeTransactionLocks();

    const std::string& name() const { return name_; }
    int32_t holders() const { return count_.load(); }
    bool heldForTransaction() const { return transactionKept_; }
    bool fileOpen() const;

private:
    std::string name_;
    std::unique_ptr<MainFileObj> file_;
    std::atomic<int32_t> count_{0};
    bool transactionKept_ = false;
    mutable std::mutex mutex_;  // guards opening and closing the lock file
};

// The process's three named locks.
GlobalLockObj& glLockObj();    // "gllock.dat"
GlobalLockObj& syncLockObj();  // "synclock.dat"
GlobalLockObj& wbLockObj();    // "wblock.dat"

// At the end of the outermost transaction: frees what the three kept for it.
void freeGlobalTransactionLocks();

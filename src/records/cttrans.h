// Process-wide serialisation of the record layer: the global lock file that
// every program of the suite takes around creating data files, and the scoped,
// nestable ISAM transaction (only the outermost level talks to the engine).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MainFileObj;

class GlobalLockFile {
public:
    GlobalLockFile();
    ~GlobalLockFile();
    void lockRecord();
    void unlockRecord();
    static int32_t nestCount();

private:
    std::unique_ptr<MainFileObj> file_;
};

// The suite's server service as transaction protection reaches it: the
// network layer installs its client here. Without one no server answers: a
// request stays pending until the user gives up.
class TPServerService {
public:
    virtual ~TPServerService() = default;
    virtual void reqBeginTP() = 0;
    // 1 granted, 2 still pending; anything else is a failure.
    virtual int getTPReqStatus() = 0;
    virtual void endTP() = 0;
};
void setTPServerService(TPServerService* service);
TPServerService* tpServerService();

bool isTPActive(bool real);
bool isInTransaction();

// A scoped, nestable ISAM transaction. A plain one talks to the engine only
// when the program runs with engine transactions (gvTransactionMode); a unit
// (CtTransProc::Unit) begins an engine transaction at its outermost level
// whatever the mode, so one change over several files is written whole or not
// at all. Either kind left by an exception aborts the whole transaction:
// committing would keep half a change. After an abort (the fatal-error path, or
// an exception) the levels still open end without touching the engine.
class CtTransProc {
public:
    struct Unit {};

    CtTransProc() : CtTransProc(false) {}
    explicit CtTransProc(Unit) : CtTransProc(true) {}
    ~CtTransProc();
    CtTransProc(const CtTransProc&) = delete;
    CtTransProc& operator=(const CtTransProc&) = delete;

    // Commits this level once; later calls and the destructor do nothing.
    // False when the engine could not commit (the disk failed, or another
    // program held a file): none of the transaction is kept, the engine's last
    // error holds its answer and the system's error number, and the thread's
    // last error that number in Windows form. The caller reports it as it
    // reports its other failed writes. A level left to the destructor has no
    // caller to tell: its failure is the fatal transaction error.
    [[nodiscard]] bool commit();
    // Gives the whole change up: the engine transaction is rolled back and
    // every level still open ends quietly.
    void cancel();
    static bool inTransaction();
    static int32_t begin(bool noHistory);
    // The static form answers as the member does and reports nothing.
    [[nodiscard]] static bool commit(int32_t id, bool keepHistory);
    // The fatal transaction error of a failed commit, for callers that cannot
    // answer a failure to their own callers.
    static void reportFailedCommit();
    static void abort(int32_t id, bool keepHistory);
    // Before the outermost begin, with a database server: waits until the
    // server service grants transaction protection.
    static void checkDumpPending();
    static bool checkDumpPendingHVILS();
    static void endTransactionHVILS();
    static int32_t nestDepth();
    static size_t historyCount();
    static const std::map<int32_t, std::string>& history();

    // Begins a level that starts an engine transaction whatever the mode
    // when none is running.
    static int32_t beginUnit();
    // Whether the current engine transaction was begun by a unit (or the mode).
    static bool engineTransactionOpen();

private:
    explicit CtTransProc(bool unit);
    // Aborts the whole transaction while an exception leaves a level.
    static void abortUnwinding();

    int32_t id_;
    uint64_t generation_;
    int uncaught_;
    bool open_ = true;
};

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

class CtTransProc {
public:
    CtTransProc() : id_(begin(false)) {}
    ~CtTransProc() {
        if (id_ != -1) commit(id_, false);
    }
    CtTransProc(const CtTransProc&) = delete;
    CtTransProc& operator=(const CtTransProc&) = delete;

    void commit() {
        if (id_ == -1) return;
        commit(id_, false);
        id_ = -1;
    }
    static bool inTransaction();
    static int32_t begin(bool noHistory);
    static void commit(int32_t id, bool keepHistory);
    static void abort(int32_t id, bool keepHistory);
    // Before the outermost begin, with a database server: waits until the
    // server service grants transaction protection.
    static void checkDumpPending();
    static bool checkDumpPendingHVILS();
    static void endTransactionHVILS();
    static int32_t nestDepth();
    static size_t historyCount();
    static const std::map<int32_t, std::string>& history();

private:
    int32_t id_;
};

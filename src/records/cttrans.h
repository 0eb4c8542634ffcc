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
    static int32_t nestDepth();
    static size_t historyCount();
    static const std::map<int32_t, std::string>& history();

private:
    int32_t id_;
};

// The session's core: the physical files open in the process, the transaction
// over them, the locks kept until it ends, the last error and the rebuild's
// progress reports.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/connection.h"
#include "engine/session.h"

namespace engine::detail {

struct Physical;

// Something holding live statements on a physical file that must let go of them
// when its transaction ends or its content changes behind them.
class CursorHolder {
public:
    virtual ~CursorHolder() = default;
    virtual void dropLive() = 0;
};

// An open DataFile or IndexFile, which a forced close of the engine detaches.
class Opener {
public:
    virtual ~Opener() = default;
    virtual void detach() = 0;
};

enum class Kind { Data, IndexOnly };

enum class Txn { None, Batch, Op, Session };

// A lock this process holds, by owner opener.
struct PendingUnlock {
    std::shared_ptr<Physical> file;
    bool resource = false;
    int64_t offset = 0;
    uint64_t owner = 0;
};

struct Core {
    SessionOptions options;
    bool started = false;
    ErrorState error;

    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Physical>> files;
    // Files closed by their last opener while closed files are kept
    // (Session::keepClosedFiles): their connections open, idle and holding the
    // file, the longest idle first. Not in files: to everything else they are
    // closed, and whatever needs them closed closes them first (closeIdle).
    std::vector<std::shared_ptr<Physical>> idle;
    int keepIdle = 0;
    // Keeps at most that many idle files from now on, closing the longest idle.
    void keepIdleFiles(int most);
    // The idle file of that identity, taken out of the idle ones; nullptr when
    // there is none.
    std::shared_ptr<Physical> takeIdle(dev_t dev, ino_t ino);
    void closeIdle();

    bool inTxn = false;
    int txnFailure = 0;  // a write failed inside the transaction: it can only roll back
    ErrorState txnFailureError;  // what that write was told, the system's code with it
    std::vector<std::shared_ptr<Physical>> joined;
    int savePoints = 0;
    std::vector<PendingUnlock> pendingUnlocks;

    RebuildCallback rebuildCallback;
    int rebuildStep = 100;
    CheckCallback checkCallback;
    int64_t checkStep = 1 << 20;

    // The work files each folder held when an open first looked (connection.h).
    WorkFileListings workListings;
    // Handed the engine files the platform removes or writes over while started.
    std::unique_ptr<FileGoingCare> goingCare;

    // Work done since the page caches of the open files were last held to the
    // session's budget (balanceCaches).
    int workSinceBalance = 0;
    static constexpr int kBalanceEvery = 1024;
    // Holds the page caches of the open files, pairs and files open without
    // their index alike, to the session's cacheBudgetKiB: a file whose cache is
    // full of its work is a file that wants more, and the files that want more
    // share evenly what the others do not hold; below the budget every file may
    // fill its whole cache.
    void balanceCaches();

    uint64_t nextOpenerId = 1;
    std::set<Opener*> liveOpeners;

    int fail(int answer, int systemCode = 0, std::string detail = {}) {
        error.answer = answer;
        error.systemCode = systemCode;
        error.detail = std::move(detail);
        return answer;
    }
    int failSqlite(sqlite3* db, int rc);

    // Opens (or finds) the physical file.
    int openPhysical(const Paths& paths, Kind kind, const OpenOptions& options,
                     std::shared_ptr<Physical>* out);
    // An opener lets go of its file; the last one closes it (after the transaction
    // it is part of). Answers what committing its batch answered.
    int releasePhysical(const std::shared_ptr<Physical>& file);
    int closePhysical(Physical& file);
    // Takes the file out of the registry with the locks it has noted (its
    // pending unlocks too), as a file no opener here has.
    void unregisterPhysical(Physical& file);
    // Opens an idle file again for a new opener (openPhysical).
    int reopenIdle(const std::shared_ptr<Physical>& file, const Paths& paths, bool wantsIndex, bool exclusive,
                   const platform::native::Status* knownIndex, std::shared_ptr<Physical>* out);
    // closePhysical for a file no opener has, which stays idle when closed files
    // are kept and it is held against every other process.
    int retirePhysical(Physical& file);
    // known: what the caller has just found at the index file's path, when it has.
    int attachIndex(Physical& file, const platform::native::Status* known = nullptr);

    int joinTransaction(Physical& file);
    // Commits a transaction over several files whole or not at all (commits.cpp).
    int commitSeveral();
    // Settles the record a commit over several files left beside a data file when
    // its writer is gone: the files it committed are undone unless the whole
    // transaction committed, and the record goes. kOk when no record is left,
    // kBusy while its writer is still at work, or the failure. The waiting form
    // waits for a writer at work as long as a busy file is waited for.
    int settleCommit(const std::string& data);
    int settleCommitWaiting(const std::string& data);
    // After every joined file committed or rolled back: frees the locks kept for
    // the transaction and closes files whose openers have gone.
    void endTransaction();
    void releaseLock(const PendingUnlock& l);
    // Frees a lock now, or at the end of the transaction when one is open.
    void freeLock(const std::shared_ptr<Physical>& file, bool resource, int64_t offset, uint64_t owner);

    void rebuildReport(int64_t value, char event, const std::string& text) {
        if (rebuildCallback) rebuildCallback(value, event, text);
    }
};

}  // namespace engine::detail

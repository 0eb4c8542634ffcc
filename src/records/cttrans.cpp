/*
 * Runs nested transaction levels on top of one engine transaction, and also counts the nesting of
 * the global lock file and waits for the server service to grant a transaction. A CtTransProc
 * object opens a level when it is built and ends it by commit, by cancel or in its destructor. The
 * engine commits at the level where its transaction began, while a rollback ends all levels
 * together and raises a generation number by which the remaining objects know they are finished.
 * The depth, history and engine state are globals of this file, shared by all these objects and
 * changed without a lock. The fatal error handler reaches them through the hooks installed at the
 * end.
 */
#include "records/cttrans.h"

#include <exception>

#include "dialogs/waitdlg.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "files/globallock.h"
#include "files/hvfile.h"
#include "platform/clock.h"
#include "platform/winerror.h"
#include "records/ctassert.h"
#include "records/ctengine.h"
#include "records/ctfile.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// One count for all GlobalLockFile objects, so a nested lock taken through another object does not
// lock the file again.
int32_t gLockNest = 0;
bool gInTransaction = false;
int32_t gDepth = 0;
std::map<int32_t, std::string> gHistory;
int32_t gNextId = 0;

void transactionError(int16_t location) {
    setErrorSourceFile("hvctfile");
    errorHandlerBase(hverr::TRANSACTION_ERR, location, "", true);
}

// A failed commit in the Windows form the callers test: the disk's own error
// where the engine has it, else what the engine's answer stands for.
uint32_t windowsErrorOf(const engine::ErrorState& e) {
    switch (e.answer) {
        case engine::kIoError:
            // The system's errno, when the failure came from the disk.
            return e.systemCode != 0 ? platform::errorFromErrno(e.systemCode) : platform::ERROR_GEN_FAILURE;
        case engine::kAccessDenied:
            return platform::ERROR_ACCESS_DENIED;
        case engine::kBusy:
        case engine::kLocked:
            return platform::ERROR_SHARING_VIOLATION;
        default:
            return platform::ERROR_GEN_FAILURE;
    }
}

// "No transaction" counts as a failure only in real server operation. Elsewhere the outermost
// level may commit or abort without an engine transaction having begun, and that answer is
// expected.
bool engineFailed(int rc) {
    if (rc == engine::kOk) return false;
    return rc != engine::kNoTransaction || isTPActive(true);
}

TPServerService* gService = nullptr;

// 1 granted, 0 still pending, -1 a failed answer (reported).
int pollStatus() {
    // No server service: no answer yet.
    const int status = gService ? gService->getTPReqStatus() : 2;
    if (status == 1) return 1;
    if (status == 2) return 0;
    transactionError(3);
    return -1;
}

constexpr uint64_t kGrantPollMs = 1000;
constexpr uint32_t kPollSleepMs = 50;

}  // namespace

GlobalLockFile::GlobalLockFile() : file_(std::make_unique<MainFileObj>("hvilock.dat", 0x1000)) {}
GlobalLockFile::~GlobalLockFile() = default;

void GlobalLockFile::lockRecord() {
    if (gLockNest == 0) file_->hvLockFile();
    ++gLockNest;
}

void GlobalLockFile::unlockRecord() {
    // Needs an earlier lockRecord. From 0 the count would fall to -1, and the next lockRecord
    // would then not lock the file.
    if (--gLockNest == 0) file_->hvUnlockFile();
}

int32_t GlobalLockFile::nestCount() { return gLockNest; }

// With real false the answer says only whether record locks are in use; with real true it also
// takes a multi-user engine mode and a server mode.
bool isTPActive(bool real) {
    if (!CtFileObj::recordLocksInUse()) return false;
    if (!real) return true;
    return gv->gvEngineMode == 2 && gv->gvServerMode;
}

// The pointer is borrowed: nothing here deletes the service, so it must outlive its use or be
// replaced by null.
void setTPServerService(TPServerService* service) { gService = service; }
TPServerService* tpServerService() { return gService; }

// Asks for the grant and polls quietly for about a second, then goes on polling behind a wait
// dialog. A failed answer ends the wait as a grant does, since pollStatus has already reported it.
void CtTransProc::checkDumpPending() {
    HV_TRACE("CtTransProc::checkDumpPending");
    if (!isTPActive(true)) return;
    if (gService) gService->reqBeginTP();
    platform::Clock& clk = platform::clock();
    const uint64_t started = clk.tickCount64();
    for (;;) {
        if (const int status = pollStatus(); status != 0) return;
        if (clk.tickCount64() - started >= kGrantPollMs) break;
        clk.sleep(kPollSleepMs);
    }
    WaitDlgParms parms(
        "Please wait while the system tries to finish a process or tries to reconnect to the HVI Server.  If "
        "your process does not resume, click Terminate to close this message and exit the software.  Please "
        "report any error you receive to your administrator or Technical Support.",
        false);
    parms.showDelay = 9;
    parms.terminateAfter = 59;
    {
        // The inner block destroys the dialog before the error below is reported.
        WaitDlg dlg(parms);
        for (;;) {
            if (const int status = pollStatus(); status != 0) return;
            const uint64_t passStart = clk.tickCount64();
            if (dlg.sleep()) break;
            // The dialog paces its passes only after its first seconds.
            const uint64_t took = clk.tickCount64() - passStart;
            // Fills a short pass up to 50 ms: one that took 20 ms sleeps 30 more.
            if (took < kPollSleepMs) clk.sleep(uint32_t(kPollSleepMs - took));
        }
    }
    transactionError(2);
}

bool CtTransProc::checkDumpPendingHVILS() { return pollStatus() == 1; }

void CtTransProc::endTransactionHVILS() {
    if (isTPActive(true) && gService) gService->endTP();
}

bool isInTransaction() { return gInTransaction; }
bool CtTransProc::inTransaction() { return gInTransaction; }
int32_t CtTransProc::nestDepth() { return gDepth; }
size_t CtTransProc::historyCount() { return gHistory.size(); }
const std::map<int32_t, std::string>& CtTransProc::history() { return gHistory; }

namespace {

// The level at which the running engine transaction began (0: none), and a
// count of aborts, so that levels still open after an abort end quietly.
int32_t gEngineDepth = 0;
uint64_t gGeneration = 0;

// Opens one level. The grant is waited for only at the outermost level. With transaction mode 0 a
// plain level starts no engine transaction, but a unit inside it does: at depth 1 it sets
// gEngineDepth to 2, and the commit at depth 2 ends the engine's part while the outer level stays
// open.
int32_t beginLevel(bool noHistory, bool unit) {
    if (gDepth == 0) CtTransProc::checkDumpPending();
    const bool wantEngine = !gInTransaction && (unit || (gDepth == 0 && gv->gvTransactionMode != 0));
    if (wantEngine) {
        engine::Session* s = ctSession();
        if (!s || s->begin() != engine::kOk) {
            transactionError(0);
        } else {
            gInTransaction = true;
            gEngineDepth = gDepth + 1;
        }
    }
    // The level counts even when the engine could not begin, so that its later commit still
    // balances.
    ++gDepth;
    if (noHistory) return -1;
    int32_t id = gNextId++;
    // -1 stands for "no history entry" and is ignored by commit and abort, so it must not be given
    // out as an id.
    if (id == -1) id = gNextId++;
    if (!gHistory.count(id)) {
        TraceFrame frame("CtTransProc::begin");
        gHistory[id] = frame.getTracebackPath(1, 5);
    }
    return id;
}

// Rolls the engine back and forgets every open level.
int rollBack() {
    int rc = engine::kOk;
    if (gv->gvTransactionMode != 0 || gInTransaction) {
        engine::Session* s = ctSession();
        rc = s ? s->abort() : engine::kNotStarted;
    }
    gInTransaction = false;
    gEngineDepth = 0;
    // Objects built before this point now hold an old generation and will touch neither the engine
    // nor the depth.
    ++gGeneration;
    return rc;
}

}  // namespace

CtTransProc::CtTransProc(bool unit)
    : id_(beginLevel(false, unit)), generation_(gGeneration), uncaught_(std::uncaught_exceptions()) {}

// Compares the exceptions in flight with the count at construction, so an object built during
// unwinding still commits if no further exception leaves its scope. A destructor cannot return a
// result, so a failed commit is reported here.
CtTransProc::~CtTransProc() {
    if (!open_ || generation_ != gGeneration) return;
    if (std::uncaught_exceptions() > uncaught_)
        abortUnwinding();
    else if (!commit(id_, false))
        reportFailedCommit();
}

bool CtTransProc::commit() {
    if (!open_) return true;
    // Cleared before the commit, so the destructor does not end the level a second time.
    open_ = false;
    return generation_ != gGeneration || commit(id_, false);
}

void CtTransProc::reportFailedCommit() { transactionError(1); }

// Rolls back the whole transaction, not just this level; objects of the outer levels then end
// quietly.
void CtTransProc::cancel() {
    if (!open_) return;
    open_ = false;
    if (generation_ == gGeneration) abortUnwinding();
}

int32_t CtTransProc::begin(bool noHistory) { return beginLevel(noHistory, false); }
int32_t CtTransProc::beginUnit() { return beginLevel(false, true); }
bool CtTransProc::engineTransactionOpen() { return gInTransaction; }

// Ends one level. With the engine begun at depth 1 and three levels open, the commits at depths 3
// and 2 only count down, and the one at depth 1 reaches the engine. Global locks are released and
// the server service is told only at the outermost level, after the engine has answered.
bool CtTransProc::commit(int32_t id, bool keepHistory) {
    if (!keepHistory && id != -1) gHistory.erase(id);
    // The engine commits at the level that began its transaction; without one
    // (no engine transactions) the outermost level still "commits" in the
    // transaction mode, as it always has.
    const bool engineLevel =
        gInTransaction ? gDepth == gEngineDepth : (gDepth == 1 && gv->gvTransactionMode != 0);
    int rc = engine::kOk;
    if (engineLevel) {
        engine::Session* s = ctSession();
        rc = s ? s->commit() : engine::kNotStarted;
        gInTransaction = false;
        gEngineDepth = 0;
    }
    if (gDepth == 1) {
        gInTransaction = false;
        freeGlobalTransactionLocks();
        endTransactionHVILS();
    }
    if (gDepth > 0) --gDepth;
    // The level is closed even when the engine failed, so calling again would not retry but end
    // the next outer level.
    if (!(engineLevel || gDepth == 0) || !engineFailed(rc)) return true;
    // The engine kept none of the transaction; the caller hears why.
    engine::Session* s = ctSession();
    platform::setLastError(s ? windowsErrorOf(s->lastError()) : platform::ERROR_GEN_FAILURE);
    return false;
}

// Outside the error handler an abort is expected at depth 1 with no history left. Inside it those
// checks, the lock release and the failure report are skipped, but the rollback and the resets
// still happen.
void CtTransProc::abort(int32_t id, bool keepHistory) {
    if (!keepHistory && id != -1) gHistory.erase(id);
    const bool inHandler = gv->gvInErrorHandler.load() != 0;
    if (!inHandler) {
        CT_CHECK(gDepth == 1, "m_nestDepth == 1");
        CT_CHECK(gHistory.empty(), "m_history.GetCount() == 0");
        gHistory.clear();
    }
    const int rc = rollBack();
    if (!inHandler) freeGlobalTransactionLocks();
    endTransactionHVILS();
    if (!inHandler && engineFailed(rc)) transactionError(2);
    gDepth = 0;
    gHistory.clear();
}

void CtTransProc::abortUnwinding() {
    // An exception is on its way: no consistency reports and no new errors,
    // only the rollback.
    rollBack();
    freeGlobalTransactionLocks();
    endTransactionHVILS();
    gDepth = 0;
    gHistory.clear();
}

namespace {

class RecordTransactionState : public TransactionState {
public:
    bool isInTransaction() override { return gInTransaction; }
    // The :: reaches the free function; without it the method would call itself.
    bool isTPActive(bool real) override { return ::isTPActive(real); }
};

}  // namespace

void installRecordLayerFatalHooks() {
    // Static, because only its address is handed over and it must stay valid after this function
    // returns.
    static RecordTransactionState state;
    setTransactionState(&state);
    FatalErrorHooks& h = fatalErrorHooks();
    h.inTransaction = [] { return gInTransaction; };
    h.abortTransaction = [] { CtTransProc::abort(-1, false); };
    // Forced, so that files still open do not stop the shutdown.
    h.closeDatabase = [] { closeDatabase(true, true); };
    h.isamErrors = []() -> std::optional<IsamErrorValues> {
        engine::Session* s = ctSession();
        if (!s) return std::nullopt;
        IsamErrorValues v;
        v.isamError = int16_t(s->lastError().answer);
        v.sysiocod = int16_t(s->lastError().systemCode);
        return v;
    };
}

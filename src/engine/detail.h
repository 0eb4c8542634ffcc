// Internals of the engine shared by its source files: SQLite statements, the
// physical file (one SQLite connection per data and index pair in the process),
// the session's state, and the lock byte ranges.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/condition.h"
#include "engine/description.h"
#include "engine/session.h"

namespace engine::detail {

// Byte ranges of our own locks on the data file's descriptor, far beyond the
// bytes SQLite locks (around 1 GiB). The open lock is shared by shared opens and
// taken exclusively by exclusive opens, creation and rebuild.
constexpr uint64_t kOpenLockByte = uint64_t(1) << 60;
constexpr uint64_t kRecordLockBase = uint64_t(1) << 61;
constexpr uint64_t kResourceLockBase = (uint64_t(1) << 61) + (uint64_t(1) << 60);
// How long an open waits for a creation or another process's short exclusive
// work (rebuild) to let go of the open lock.
constexpr uint32_t kOpenLockWaitMs = 2000;

constexpr const char* kFormatName = "migrata-isam";
constexpr int kFormatVersion = 1;
constexpr int32_t kApplicationId = 0x4D475254;  // "MGRT"

// Open-file-description locks, never waiting: 0, or the errno of the refusal.
int ofdLock(int fd, uint64_t start, uint64_t length, short type);

// A prepared statement, finalized with the object.
class Stmt {
 public:
  Stmt() = default;
  ~Stmt();
  Stmt(Stmt&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  int prepare(sqlite3* db, std::string_view sql);
  sqlite3_stmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  void finalize();

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when the scope ends. Values bound to it must outlive the
// scope (blobs are bound without a copy).
class StmtUse {
 public:
  explicit StmtUse(sqlite3_stmt* s) : s_(s) {}
  ~StmtUse() {
    if (s_) sqlite3_reset(s_);
  }
  StmtUse(const StmtUse&) = delete;
  StmtUse& operator=(const StmtUse&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// Binds bytes without copying them: they must stay until the statement is reset.
void bindBlob(sqlite3_stmt* s, int i, std::string_view bytes);
// Binds a copy of the bytes, for statements that live on after the call.
void bindBlobCopy(sqlite3_stmt* s, int i, std::string_view bytes);
std::string columnBlob(sqlite3_stmt* s, int i);
std::string_view columnView(sqlite3_stmt* s, int i);

// Maps an SQLite result to an engine answer.
int answerFromSqlite(int rc);
int execSql(sqlite3* db, const char* sql);

struct Core;
struct Physical;

// The busy handler's state: how long to wait and when the wait began.
struct BusyState {
  uint32_t timeoutMs = 0;
  uint64_t start = 0;
};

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

struct Physical : std::enable_shared_from_this<Physical> {
  Core* core = nullptr;
  Kind kind = Kind::Data;
  Paths paths;
  dev_t dev = 0;
  ino_t ino = 0;
  sqlite3* db = nullptr;
  int fd = -1;  // SQLite's own descriptor of the data (or index-only) file
  bool exclusive = false;  // no other opener, in this process or another
  bool alone = false;      // held against every other process: an exclusive open, or
                           // any open in single-user operation
  bool indexAttached = false;
  bool dataOnly = false;  // opened without the index: records keep caller sequence numbers
  int openers = 0;

  FileDesc desc;
  std::vector<Condition> conditions;  // one per index
  int serialOffset = -1;              // where the engine writes the sequence number
  int serialLength = 0;
  std::string fileId;
  int64_t descVersion = 0;

  Txn txn = Txn::None;
  int batchCount = 0;
  bool stateLoaded = false;  // counter and generation read in this transaction
  int64_t counter = 0;
  bool counterDirty = false;
  int64_t lastOffset = 0;  // the highest record offset ever handed out; never reused
  bool offsetDirty = false;
  bool recordsDirty = false;
  int64_t generation = 0;
  int joinedAtSavePoints = 0;
  uint64_t changes = 0;  // every write or rollback; live statements check it
  BusyState busy;

  std::map<int64_t, uint64_t> recordLocks;    // offset -> owner opener
  std::map<int64_t, uint64_t> resourceLocks;  // resource offset -> owner opener
  std::vector<CursorHolder*> cursors;

  std::unordered_map<std::string, Stmt> cache;
  enum KeyStmt { kInsertKey, kDeleteKey, kRidOfKey, kKeyStmts };
  std::vector<std::array<Stmt, kKeyStmts>> keyStmts;  // per index

  ~Physical();

  // A cached statement; the caller resets it (StmtUse). nullptr on failure, with
  // *answer set.
  sqlite3_stmt* stmt(const std::string& sql, int* answer);
  // The insert, delete and look-up statements of an index's key table.
  sqlite3_stmt* keyStmt(int index, KeyStmt kind, int* answer);

  bool batchMode() const;
  // Whether readers may keep statements stepping between calls.
  bool keepsStatements() const;

  // Write framing: prepareWrite before changing anything, finishWrite with the
  // operation's answer afterwards (refusals found before any change are clean).
  int prepareWrite();
  int finishWrite(int answer, bool writeThrough);
  int commitTxn();
  void rollbackTxn();
  // Writes the cached serial counter and last offset into the database inside
  // the transaction.
  int writeCounter();
  // Runs a change that may be refused after it began (layout and condition
  // changes) under an SQLite save point, undoing it on refusal.
  template <class Fn>
  int guarded(Fn&& fn);
  int flush();
  void dropAllLive();

  // Numbered header values; number 1 is the cached serial counter. The write
  // runs inside the caller's write framing.
  int readHeaderValue(int number, int64_t* value);
  int writeHeaderValue(int number, int64_t value);

  // Loads the serial counter, generation and (when another process changed it)
  // the stored description at the start of a write transaction.
  int loadState();
  int loadDesc();
  int compileConditions(const FileDesc& s, std::vector<Condition>* out, std::string* why) const;
  int storeDesc(const FileDesc& s);
  int rebuildIndexEntries(int index);  // inside a write transaction

  bool lockRange(bool resource, int64_t offset, int* err);
  void unlockRange(bool resource, int64_t offset);

  void closeConnection();
};

struct Core {
  SessionOptions options;
  bool started = false;
  ErrorState error;

  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Physical>> files;

  bool inTxn = false;
  int txnFailure = 0;  // a write failed inside the transaction: it can only roll back
  std::vector<std::shared_ptr<Physical>> joined;
  int savePoints = 0;
  std::vector<PendingUnlock> pendingUnlocks;

  RebuildCallback rebuildCallback;
  int rebuildStep = 100;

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
  int attachIndex(Physical& file);

  int joinTransaction(Physical& file);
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

// Opens an SQLite connection on an existing file of ours: the descriptor, the
// open lock (waiting briefly), the pragmas. Used by openPhysical, rebuild and
// remove.
int openConnection(Core& core, const std::string& path, bool exclusive, BusyState* busy,
                   sqlite3** db, int* fd, dev_t* dev, ino_t* ino);
// Checks that a schema holds a file of ours of the given kind ("data", "index",
// "keys"): kOk, kUnknownFormat or kCorrupt.
int checkFormat(sqlite3* db, const char* schema, const char* kind,
                std::map<std::string, std::string>* meta);
// Reads meta values of a schema ("main" or "idx").
int readMeta(sqlite3* db, const char* schema, std::map<std::string, std::string>* meta);
int writeMeta(sqlite3* db, const char* schema, const std::string& name, const std::string& value);
// The stored description of a data file.
int readDesc(sqlite3* db, FileDesc* desc);
int writeDesc(sqlite3* db, const FileDesc& desc);
// Creates the schema of a fresh index database attached as `schema`.
int createIndexSchema(sqlite3* db, const char* schema, size_t indexes);
// Writes a new, empty index file for a data file: SQLite's result code.
int buildIndexDatabase(const std::string& path, size_t indexes, const std::string& fileId,
                       const std::string& generation, const std::string& signature,
                       std::string* error);
std::string newFileId();
// The table name of index i in a data file's index database.
std::string keyTable(int index);
// Sets the pragmas every connection runs with.
int configureConnection(Core& core, sqlite3* db, bool exclusive, BusyState* busy);
void removeJournal(const std::string& path);
// True when both names lead to one file, or are spelled the same.
bool sameFile(const std::string& a, const std::string& b);
int syncDirectoryOf(const std::string& path);

template <class Fn>
int Physical::guarded(Fn&& fn) {
  int rc = execSql(db, "SAVEPOINT guard");
  if (rc != SQLITE_OK) return core->failSqlite(db, rc);
  int answer = fn();
  if (answer != 0) {
    execSql(db, "ROLLBACK TO guard");
    dropAllLive();
    ++changes;
    int64_t version = descVersion;
    descVersion = -1;  // reread the description as it was
    stateLoaded = false;
    if (loadState() != 0) descVersion = version;
  }
  execSql(db, "RELEASE guard");
  return answer;
}

}  // namespace engine::detail

// The ISAM engine: our own, each data file a pair of SQLite databases.
//
//   name.dat   the records (each at an offset that never changes and is never 0),
//              the resource records, the numbered header values (1 = serial
//              counter) and the stored description: record length and kind,
//              index segments and conditions, record layout.
//   name.idx   one table per index, keys in engine form ordered by memcmp,
//              stored without their trailing zero bytes (keys.h). It
//              carries the data file's identity, change generation and index
//              description, so an index file of another data file, or one left
//              behind by changes made without it, is refused; it can always be
//              rebuilt from the data file.
//
// One physical file has one SQLite connection in the process (the index file
// attached to it), shared by every opener; each opener has its own cursor.
// Record locks are open-file-description locks on the data file's descriptor
// that SQLite holds, far beyond SQLite's own lock bytes: they never block, exclude
// other processes, and vanish with a process that dies.
//
// Writing: in single-user operation, and for exclusive opens, a file is held
// against every other process (they are refused at open) and batches its writes
// in one SQLite transaction committed at flush, at close and every few thousand
// operations; in multi-user operation a shared open commits each operation. Rollback-journal mode, so a data
// and index pair commits atomically and a crash leaves the last committed state; so does a batch that cannot
// be committed (the failing call reports it). Inside a session transaction every file written joins it and
// commits or rolls back with it: over several files the commit is whole or not at all, also when the process
// is killed in the middle of it (commits.cpp: a commit record beside the files, settled by the next open or
// write of any of them).
//
// All ISAM work of a process runs on one thread; nothing here is thread-safe.
// Paths are native paths, already mapped by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/description.h"
#include "engine/errors.h"
#include "platform/native.h"

namespace engine {

class DataFile;
class IndexFile;
namespace detail {
struct Core;
}

enum class Mode { SingleUser, MultiUser, Client };

struct SessionOptions {
    Mode mode = Mode::SingleUser;
    int maxFiles = 1019;             // physical files open at once
    uint32_t busyTimeoutMs = 10000;  // how long a call waits while another user holds the file
    int cacheKiB = 65536;            // page cache of one database: a data file and its index
                                     // file share twice this, split as their work asks
    int cacheBudgetKiB = 131072;     // page caches of every pair open at once: when they
                                     // would hold more, the pairs that fill theirs share
                                     // what the others leave, evenly
    int batchOperations = 4096;      // writes per batch before it commits
    int rebuildSortKiB = 16384;      // keys a rebuild holds in memory before it writes sorted runs
};

// The data and index file of one data file.
struct Paths {
    std::string data;
    std::string index;
    // What forBase's own look at each name found when it is a regular file: the
    // open, check or rebuild that follows at once takes it instead of looking
    // again. Empty for a link or anything else there, and in paths made
    // otherwise; an open never keeps it. Paths kept past a change of the files
    // (a rebuild puts a new index file in place) are given by their names alone.
    std::optional<platform::native::Status> dataFound = std::nullopt;
    std::optional<platform::native::Status> indexFound = std::nullopt;
    // What forBase found of one of the two names, else what is there now: 0 or the errno.
    static int status(const std::string& path, const std::optional<platform::native::Status>& found,
                      platform::native::Status* out);
    // base + ".dat" and base + ".idx", each matched against the disk without
    // regard to case (a file that is not there keeps the name as given). The
    // base itself is not looked for: a suite path or its lexical native form
    // (platform::toNative) will do.
    // dataThere and indexThere, when given, get whether each file was there
    // as its name was looked for.
    static Paths forBase(const std::string& base, bool* dataThere = nullptr, bool* indexThere = nullptr);
};

struct OpenOptions {
    bool exclusive = false;           // no other opener, in this process or another
    bool dataOnly = false;            // without the index file; needs exclusive; records are
                                      // reached in physical order and keep the sequence
                                      // number the caller wrote. A later full open needs a
                                      // rebuild first.
    bool raw = false;                 // data file only, for resources, header values and the
                                      // stored description; no record access
    bool keepCallerSequence = false;  // adds keep the sequence number the caller wrote
    bool writeThrough = false;        // every write commits at once
    uint32_t transactionBits = 0;     // mode bits (0x10, 0x20) the caller needs; a file
                                      // created without them answers kModeMismatch
};

// What a new data file holds from the start besides its description: header
// values and resource records, written in the one transaction that builds the
// file, so that it takes its name whole and without a commit of its own.
struct NewFileContent {
    struct Resource {
        uint32_t type = 0;
        uint32_t number = 0;
        std::string name;
        std::string data;
    };
    std::vector<std::pair<int, int64_t>> headerValues;  // (number, value); 1 is the serial counter
    std::vector<Resource> resources;                    // added in this order
};

// The engine's error state: the last failing answer and the system's code
// behind it (an errno value, or SQLite's extended result code). The engine has
// one level, so the answer stands for both its user error and its ISAM error.
struct ErrorState {
    int answer = 0;
    int systemCode = 0;
    std::string detail;
};

// Rebuild progress: (value, event, text) with the events
//   'm' a phase begins, text "Rebuilding data file...", "Checking space from
//       deleted records.", "Building index #n", "Writing index #n";
//   'c' the phase's total (records, or pages when checking space);
//   'd' the count done in the phase, every `step` records and at its end;
//   'l' a log message in text (a record left out, with why), value 1.
using RebuildCallback = std::function<void(int64_t value, char event, const std::string& text)>;

// A check's progress: (bytes read, bytes of the pair), at least every `step`
// bytes read while verify reads a pair; the bytes read can pass the pair's
// size, as the check reads an index's pages again to count its keys.
using CheckCallback = std::function<void(int64_t done, int64_t total)>;

// A file of a pair that a check found damaged: its path, what is wrong in
// words a user can act on, and SQLite's own account of it ("" when the cause
// says all), which is for the log.
struct Damage {
    std::string path;
    std::string cause;
    std::string detail;
    bool operator==(const Damage&) const = default;
};

class Session {
public:
    Session();
    ~Session();  // closes with force
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the engine for the process. Client operation answers
    // kServerNotAvailable; a second started session in the process kAlreadyStarted.
    int start(const SessionOptions& options);
    // Closes every file. With files open and no force: kFilesOpen, nothing closed.
    // With force, open transactions roll back and openers become closed.
    int close(bool force);
    bool started() const;
    Mode mode() const;
    const SessionOptions& options() const;

    // How long a call waits while another user holds a file (the option
    // busyTimeoutMs), for the files open now and those opened later; returns the
    // value it replaces. A caller that retries on its own sets it near zero for
    // its attempts.
    uint32_t setBusyTimeout(uint32_t ms);

    const ErrorState& lastError() const;
    void clearErrors();

    // Creates a data and index file (closed afterwards), holding the content
    // given. An index file left behind without its data file is replaced; an
    // existing data file gives kFileExists, a resource given twice kResourceExists.
    int create(const Paths& paths, const FileDesc& desc, const NewFileContent& content = {});
    int open(const Paths& paths, const OpenOptions& options, std::unique_ptr<DataFile>* out);
    // Deletes a closed data file and its index file (for an index-only file, give
    // its path as data and leave index empty).
    int remove(const Paths& paths);

    // Index-only files: one index, keys and positions given by the caller.
    int createIndexOnly(const std::string& path, int keyLength, bool duplicates, uint32_t fileMode = 0,
                        int32_t keyType = 0);
    int openIndexOnly(const std::string& path, const OpenOptions& options, std::unique_ptr<IndexFile>* out);

    // Transactions over every file they write. A commit that answers an error
    // (busy while another program reads one of the files, or the disk failing)
    // leaves none of the transaction, so the caller may run it again; a part the
    // failing disk keeps it from undoing at once is undone when that file is next
    // opened or written.
    int begin();
    int commit();
    int abort();
    bool inTransaction() const;
    // Save points inside a transaction: kNoTransaction outside one. Restoring undoes
    // every change made since the save point (in files that joined later, all of
    // theirs) and forgets the save points set after it.
    int setSavePoint(int* number);
    int restoreSavePoint(int number);

    void setRebuildCallback(RebuildCallback callback, int step = 100);
    // Null: verify reports nothing.
    void setCheckCallback(CheckCallback callback, int64_t step = 1 << 20);
    // Rebuilds a closed data file's indexes from its records, checking the records
    // and the serial counter on the way; works without an index file. With a desc,
    // the file takes its indexes (conditions it leaves unset keep the stored ones)
    // and its record layout when it has one. Answers kOk, kRebuildDuplicates or
    // kRebuildBadRecords when records had to be left out of indexes (they stay in
    // the data file and are reported through the callback), or an error.
    int rebuild(const Paths& paths, const FileDesc* desc = nullptr);

    // Checks a data file and its index file (when there is one) whole: every
    // page of both read as SQLite's quick check reads them, and each index's
    // keys counted against the records it must hold (an index file of another
    // data file, or older than it, is left to the rebuild its next open makes).
    // Answers kOk once the check ran, with what it found in *found (nothing
    // when both are whole), or why the file could not be read (missing, in use
    // by another program). A file open in this process is read through its own
    // connection, its batch committed first.
    int verify(const Paths& paths, std::vector<Damage>* found);

    // Work that opens and checks the same file again and again (the
    // conversion of a file: its look, its conversion, its check) keeps the
    // connections of the files it closes, up to `most` files, the longest
    // unused closed first: the next open or check of such a file takes its
    // connection instead of reading its schema and compiling its statements
    // anew. Each is held as an open file is, its batch committed and its locks
    // freed; whatever needs the file closed (a rebuild, a removal, the platform
    // removing, moving or writing over a file, a commit over several files
    // being settled) closes every kept one first. Only files held against every
    // other process are kept. 0 (the default) closes the kept ones.
    void keepClosedFiles(int most);

    // Commits every batch.
    int flushAll();
    int openFileCount() const;

private:
    std::shared_ptr<detail::Core> core_;
};

}  // namespace engine

// SQLite connections on the engine's files, and the files around them on disk:
// the journal and the folder that must be synced.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/filecare.h"

namespace platform::native {
class Descriptor;
}

namespace engine::detail {

struct Core;

// The busy handler's state: how long to wait (the session's own setting, read
// at each wait, so changing it reaches every open file at once) and when the
// wait began.
struct BusyState {
    const uint32_t* timeoutMs = nullptr;
    uint64_t start = 0;
};

// Opens an SQLite connection on an existing file of ours: the descriptor, the
// open lock (waiting briefly), the pragmas. Used by openPhysical, rebuild and
// remove. known: what the caller has just found at the path, when it has.
int openConnection(Core& core, const std::string& path, bool exclusive, BusyState* busy, sqlite3** db,
                   int* fd, dev_t* dev, ino_t* ino, const platform::native::Status* known = nullptr);
// Sets the pragmas every connection runs with.
int configureConnection(Core& core, sqlite3* db, bool exclusive, BusyState* busy);
// Closes a connection on a data file (with its index file attached as "idx"
// unless index is ""), rolled back or committed: one in exclusive locking mode
// leaves it first, so that its zeroed journal goes without another flush.
void closeDatabase(sqlite3* db, bool exclusiveMode, const std::string& data, const std::string& index);
void removeJournal(const std::string& path);

// What the platform hands over of an engine file it removes, moves away or
// writes over (platform::FileCare): a commit over several files it took part in
// is settled and its hot journal played back first; its journal and the
// super-journals of its name go after, so that neither meets the next file of
// that name. Installed by a started session.
class FileGoingCare : public platform::FileCare {
public:
    explicit FileGoingCare(Core* core) : core_(core) {}
    void beforeGoing(const std::string& path) override;
    void afterGone(const std::string& path) override;

private:
    Core* core_;
};
// Removes the journal of a database when SQLite would never roll it back: its
// header zeroed, or empty (workfiles.cpp). Only for a journal no connection of
// this process holds open.
void removeStaleJournal(const std::string& database);
// Whether a connection holds the journal of one of its databases open.
bool journalHeldBy(sqlite3* db, const char* schema);
int syncDirectoryOf(const std::string& path);

// Creates a work file that no one else may take for stale while its maker lives:
// the file is made (never over an existing one) and its open lock taken at once,
// on a descriptor the caller keeps until the work is done. 0 or the errno.
int holdNewFile(const std::string& path, platform::native::Descriptor* fd);

// Removes the work files that killed processes left beside a data file and its
// index file (workfiles.cpp). The caller holds the data file's open lock
// exclusively (Stale: with the opener's connection given, journals SQLite would
// never roll back go too), or the data file is gone (All: journals and
// super-journals go whatever they hold). Creation work files whose creator
// still holds them stay.
//
// With listings, the names of work files each folder held when first listed
// are kept there and read instead of the folder: work left by processes killed
// before then is all in them, and what goes is taken out. A folder listed once
// in a session is not listed again for opens; rebuilds and removals list afresh.
enum class WorkFiles { Stale, All };
using WorkFileListings = std::map<std::string, std::vector<std::string>>;  // folder -> names
// With looks, a journal SQLite found absent within them is not looked for again.
class JournalLooks;
void removeWorkFiles(const std::string& data, const std::string& index, WorkFiles which,
                     sqlite3* opener = nullptr, WorkFileListings* listings = nullptr,
                     const JournalLooks* looks = nullptr);

}  // namespace engine::detail

// SQLite connections on the engine's files, and the files around them on disk:
// the journal and the folder that must be synced.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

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
// remove.
int openConnection(Core& core, const std::string& path, bool exclusive, BusyState* busy, sqlite3** db,
                   int* fd, dev_t* dev, ino_t* ino);
// Sets the pragmas every connection runs with.
int configureConnection(Core& core, sqlite3* db, bool exclusive, BusyState* busy);
void removeJournal(const std::string& path);
int syncDirectoryOf(const std::string& path);

}  // namespace engine::detail

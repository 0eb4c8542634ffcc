// The engine's way to the disk: every SQLite connection of the engine opens its
// files through the "migrata" VFS, which is SQLite's own unix VFS with each
// write, flush, lock and delete first passing the platform's fault points
// (platform/faults.h). Nothing changes while no fault is armed; a test that arms
// one sees a commit fail exactly as a full disk or a failing device makes it fail.
// A pair's journals are ended in place rather than cut (journalend.h), and a
// super-journal that a journal names by a path its folder no longer has (copied
// or moved after a crash) is looked for beside the journal.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/native.h"

namespace engine::detail {

// The errno of the last call of this thread on the disk that failed (0 when
// none has), for failures SQLite reports without the system's code.
int lastSystemErrno();

// sqlite3_open_v2 through the engine's VFS, without the connection's own mutex:
// each connection is used by one thread only.
int openDatabase(const std::string& path, int flags, sqlite3** db);

// While it lives, this thread's next open by SQLite of exactly that path as a
// main or attached database goes without the VFS's own look for a pipe or
// device in the file's place: the caller has just found a regular file there,
// and what it found answers SQLite's own looks at the path as it opens it.
class CheckedRegular {
public:
    CheckedRegular(const std::string& path, const platform::native::Status& found);
    ~CheckedRegular();
    CheckedRegular(const CheckedRegular&) = delete;
    CheckedRegular& operator=(const CheckedRegular&) = delete;
};

// While it lives, the journals that SQLite's own looks on this thread found
// absent are noted (a journal SQLite opens since is no longer): an open that
// has held its file against every other program since before SQLite first
// looked knows those journals are still absent without looking again.
class JournalLooks {
public:
    JournalLooks();
    ~JournalLooks();
    JournalLooks(const JournalLooks&) = delete;
    JournalLooks& operator=(const JournalLooks&) = delete;
    // Whether SQLite found no journal of the database (its path) and made none since.
    bool foundAbsent(const std::string& database) const;

private:
    friend struct JournalLooksAccess;
    std::set<std::string> absent_;  // journal paths
    JournalLooks* outer_;
};

// The descriptor the unix VFS holds for a schema's file when it is the file with
// that identity, else -1. The engine places its own locks on it.
int sqliteDescriptor(sqlite3* db, const char* schema, uint64_t device, uint64_t inode);

// While a watch is set on this thread, each read of an engine file passes it
// the bytes read: a caller in one long statement can show how far it got.
using ReadWatch = void (*)(void* context, int64_t bytes);
void setReadWatch(ReadWatch watch, void* context);

}  // namespace engine::detail

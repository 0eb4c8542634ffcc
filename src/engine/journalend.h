// How a commit over the data and index file ends its two rollback journals.
//
// A commit that writes both files of a pair goes through SQLite's super-journal:
// each journal ends with the super-journal's name, and once every file is synced
// the super-journal is deleted, which is the moment the pair's commit is whole.
// SQLite then cuts each journal to nothing, so that the name left at its end is
// never read again; on ext4 that cut frees the journal's blocks and the next
// commit allocates them anew, a metadata commit each time (about 8 ms a journal).
//
// The engine's VFS instead ends such a journal as SQLite ends one of a single
// file in exclusive locking mode: it zeroes the header (SQLite never rolls back a
// journal whose first byte is 0) and keeps the file. The name left at its end
// names a super-journal that is gone; SQLite would take it for this journal's own
// and skip rolling back a later transaction written into the same file over a
// shorter length. So the next transaction's first header write wipes that name
// first: its header says "not hot" until SQLite's first flush of the journal, and
// that flush carries the wiped name to the disk with it.
//
// Both decisions rest on the super-journal being gone (neither at its name nor,
// in a folder copied or moved since, beside the journal): while it is there the
// journal belongs to a commit in progress or to a rollback settling one, and
// SQLite's own way (the cut, the name kept) is followed.
#pragma once

#include <sqlite3.h>

#include <string>

namespace engine::detail {

// A super-journal named in a journal: the path it is at, its name's or, in a
// folder copied or moved since, the same name beside the journal; "" when gone
// from both (vfs.cpp).
std::string superJournalBeside(const std::string& name, const std::string& journal);

// Whether the journal ends with the name of a super-journal that is gone.
bool namesGoneSuperJournal(sqlite3_file* journal, const char* journalPath);

// Ends a journal whose commit is whole in place of cutting it: its header zeroed.
int zeroJournalHeader(sqlite3_file* journal);

// Before a header is written at the journal's start: wipes the mark of a gone
// super-journal's name at its end (the file's end lies past the new transaction's
// records, so SQLite would read it). SQLite's answer.
int wipeGoneSuperJournalName(sqlite3_file* journal, const char* journalPath);

}  // namespace engine::detail

// The run marker: a small file in the data folder that a conversion run writes
// before it changes anything, with what the folder held then. A run that dies
// half-way leaves files converted and others not, and some settings files
// rewritten; the marker is how the next start knows, and what its restore
// undoes. A whole run moves it beside its backup (see KEPT_RUN_MARKER_NAME).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* RUN_MARKER_NAME = "migrat16.run";
// A finished run's marker, kept beside the backup the run made: a later
// restore of that backup still knows what the run made and moved.
inline constexpr const char* KEPT_RUN_MARKER_NAME = "backup\\MIGRAT16\\migrat16.run";

struct RunMarker {
    std::vector<int> systems;        // the system numbers the run converts
    std::vector<std::string> files;  // its files, as the file list names them
    // Practice management's conversion clears its search indexes (its
    // catalogue was of version 15 when the run began): the run that finishes
    // it, a resume too, tells the user to rebuild them.
    bool clearsSearchIndexes = false;
    // The files that bore the version-16 stamp before the run began (the
    // ledgers' logs of clients converted earlier): a resume still reports
    // them as the run did, not as work of the run it resumes.
    std::vector<std::string> stampedBefore{};
    // What the data folder held before the run's first change: every file and
    // folder below it (the backup folder aside), relative, with backslashes, in
    // the case they had. Whatever else a restore finds there the run made.
    bool inventoried = false;
    std::vector<std::string> folders{};
    std::vector<std::string> before{};
    // The same for each ledger client whose folder the client list names
    // outside the data folder (as the list keeps it), taken with the
    // inventory: the names a restore may act on there, directly in the folder
    // and in its folder for moved files ("HVV15OLD\\<name>"), and "HVV15OLD"
    // itself when that folder was there. A client folder without its
    // inventory is never touched by a restore but for the archive's files.
    struct OutsideClient {
        std::string folder;
        std::vector<std::string> before;
    };
    std::vector<OutsideClient> outside{};
    // When the run finished (Unix nanoseconds; 0 while it runs): a file changed
    // after that is the office's own work and a restore leaves it. Not
    // written: a kept marker's own time of writing tells it.
    int64_t finishedNs = 0;
    // Set when the marker was there but is not used, saying why: it names a
    // place outside the data folder, or it is no plain file. Such a marker
    // reads as a torn one: a run began, nothing of it is known.
    std::string refused{};
    // Set only for a marker read whole and used. The marker is written after
    // the run's backup step; one that is not whole shows no such step.
    bool whole = false;
    // The run made its own backup before this marker: the backup folder holds
    // that backup. Without it the folder holds an older one, or none.
    bool backedUp = false;
};

// The marker's text as it is written, and back. Parsing keeps to the text;
// false when it is not a whole marker (then *marker names nothing).
std::string formatRunMarker(const RunMarker& marker);
bool parseRunMarker(const std::string& text, RunMarker* marker);
// The first place a parsed marker names that may not be acted on, with why
// ("" when every one may): each file must be a suite path inside the data
// folder, or a ledger client's file in a client folder the list names now,
// reached through no link; each inventory line a suite path inside the data
// folder.
std::string refusedRunMarkerPlace(const RunMarker& marker, std::string* why);

// The data folder's files and folders as the marker keeps them, and those of
// the ledger client folders outside it.
void takeInventory(RunMarker* marker);

// What a restore of the run's backup does besides the extraction, so that the
// folder is again as the inventory has it: files the run made go, files it
// moved into "HVV15OLD" (or "HVV16OLD") come back to their places, and the
// folders it made go once empty; in each ledger client folder outside the data
// folder that the inventory covers and the client list still names, the same
// for the client's own files (bkLedgerClientFileName) and its "HVV15OLD". `archived` holds the archive's entry names in
// upper case: those files come back with the extraction and are left to it.
struct RunTraces {
    std::vector<std::string> deletes;
    std::vector<std::pair<std::string, std::string>> movesBack;  // from, to
    std::vector<std::string> folders;                            // deepest first
};
RunTraces runTraces(const RunMarker& marker, const std::set<std::string>& archived);

// Writes the marker and flushes it to the disk; false when it could not.
bool writeRunMarker(const RunMarker& marker);
// Reads the marker; false when there is none. A marker that cannot be parsed
// or is refused (see RunMarker::refused) still counts: it names no systems and
// no files.
bool readRunMarker(RunMarker* marker, const char* name = RUN_MARKER_NAME);
// Why a run whose marker is not whole may not be resumed, and what to do: a
// resume makes no backup of its own, so it goes on only after a run that
// shows its backup step was passed.
std::string unresumableRunText(const RunMarker& marker);
bool removeRunMarker();
// At the end of a whole run: the marker, stamped with the time, goes beside the
// run's backup when there is one (see KEPT_RUN_MARKER_NAME), else it is removed.
// False when it is still in the data folder.
bool keepRunMarkerWithBackup();
// The marker of an unfinished run, else the one a finished run kept with its backup.
bool readMarkerForRestore(RunMarker* marker);

// True when the folder is wholly back at version 15 for the marker's run: no
// file of the run stamped with this program's version, no "_15" copy of one,
// and every system's mark of version 15. Needs the engine started.
bool runUndone(const RunMarker& marker);

// The mark a system's data carries ("" when it has none): the user file's
// signature, the catalogue's mark or a flat file's first bytes.
std::string systemDataMark(int system);

// The restore's marker, "RESTORE.RUN" in the backup folder: what a restore
// under way does besides the extraction, so that a restore that stopped
// half-way can be run to its end. The marker lies in the data folder, which
// every user of the suite may write, so what it names is outside input: a
// place is acted on only inside the data folder, or as a ledger client's file
// directly in a client folder the client list names now or in that folder's
// "HVV15OLD", and never through a link (platform/inside.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backup/bklists.h"

struct BkRestoreMarker {
    std::string archive;   // suite path
    std::string folder;    // the backup's folder
    bool waiting = false;  // a backup made before the restore waits in the temporary folder
    std::string aside;     // where the replaced backup folder goes (set once known)
    std::vector<std::string> deletes;
    std::vector<std::pair<std::string, std::string>> movesBack;  // from, to
    std::vector<std::string> folders;                            // removed once empty
};

// The marker's text ("key=value" lines) and back; parsing keeps to the text
// and is false when it names no archive.
std::string formatRestoreMarker(const BkRestoreMarker& marker);
bool parseRestoreMarker(const std::string& text, BkRestoreMarker* marker);

// Where a path named by a file of the data folder may be acted on.
struct BkNamedPlace {
    std::string root;  // "" for the data folder, else the client folder as the list keeps it
    std::string path;  // below root
};
// A suite path that stays inside the data folder by its letters, or, given
// the client list, a file of a ledger client (a name the backup takes of a
// client, or a work name of one) directly in the folder of a client on it
// that holds the client's data, or in that folder's "HVV15OLD", where the run
// moves such a file aside. False for anything else.
bool bkPlaceOfNamed(const std::string& named, const std::vector<BkGLClient>* clients, BkNamedPlace* place);
// A folder as bkPlaceOfNamed takes a file: inside the data folder by its
// letters, or, given the list, the "HVV15OLD" of such a client's folder.
bool bkPlaceOfNamedFolder(const std::string& named, const std::vector<BkGLClient>* clients, BkNamedPlace* place);
// Whether a name (no folder) is one the backup takes of a ledger client: the
// only names written or moved back in a client folder outside the data
// folder; never a dot file.
bool bkLedgerClientFileName(const std::string& name);
// Whether a name is one the conversion makes beside such a file while it
// converts it (not one of the names above): the engine's journals,
// super-journals, rebuilt index and new files under work names
// ("k9mstr.dat-journal", "k9mstr.idx.rebuild-…", "k9mstr~new.dat.new-…"),
// the old data kept as "k9mstr_15.dat", a new flat file as "K9ASCCFG.DAT16".
// A restore may delete these too, in the same places.
bool bkLedgerClientWorkName(const std::string& name);
// The client on the list whose folder is `folder` (a native path) and holds
// a client's data (glClientHasData); null when none.
const BkGLClient* bkLedgerClientAt(const std::vector<BkGLClient>& clients, const std::string& folder);

// The first place the marker names that may not be acted on, with why ("" when
// every one may): a path bkPlaceOfNamed refuses (deletes and moves back may
// name client files, the folders removed a client's "HVV15OLD", the archive
// and folders nothing outside), or one reached through a link.
std::string refusedRestorePlace(const BkRestoreMarker& marker, std::string* why);

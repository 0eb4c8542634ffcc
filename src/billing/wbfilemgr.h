// The billing system's file manager: it names the billing system, the system
// its files mirror into (practice management) and the sync audit files, lists
// the mirror ids of the billing files that have a practice-management copy and
// opens the billing file of a mirror id. Every mirrored billing file is given
// the one manager of the billing globals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/auditfile.h"
#include "records/syncfile.h"

// The two sync audit definitions ("Record History"), by mirror position; the
// billing files mirror into one system, so the second is never opened.
struct AuditDefPair {
    AuditFileDefObj defs[2];
};

class W9FileManager : public SysFileManager {
public:
    // Opens a billing file of a mirror id with open flags 0; null while the
    // file's class is not installed.
    using Opener = CtFileObj* (*)(uint32_t flags);

    W9FileManager();

    // The 13 mirror ids in their fixed order; answers the count.
    int getFileList(std::vector<std::string>* names) override;
    // A new, open billing file for the mirror id, owned by the caller; null
    // for an id not in the table (compared exactly, case and all) or one
    // whose file class is not installed.
    CtFileObj* openFile(const std::string& mirrorId);
    // The sync audit definition of a mirror position (0 or 1).
    FileDefObj* getAuditFileDef(int index) override;

    // Installs the opener of a mirror id's billing file (each billing file
    // class installs its own); false for an id not in the table.
    static bool setOpener(const std::string& mirrorId, Opener opener);
    // The opener installed for a mirror id; null when none.
    static Opener opener(const std::string& mirrorId);
};

// The program's billing file manager and sync audit definitions.
W9FileManager& w9FileManager();
AuditDefPair& wbAuditDefs();

/*
 * Keeps one process-wide table that pairs each mirror id with a function that makes its billing
 * file, and answers the listing, opening and opener calls from it. Rows without a function are
 * still listed but open as null until setOpener fills them. The manager object holds only system
 * ids and audit names and, like the audit definitions, is kept in the billing globals.
 */
#include "billing/wbfilemgr.h"

#include <array>

#include "billing/billto.h"
#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/note.h"
#include "billing/secclnt.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/wbregistry.h"
#include "runtime/trace.h"

namespace {

struct MirrorRow {
    const char* id;
    W9FileManager::Opener open;
};

// Serves classes whose constructor takes the flags alone; those with another argument before the
// flags get a lambda in the table instead.
template <class F>
CtFileObj* opens(uint32_t flags) {
    return new F(flags);
}

// The mirror ids in the order the file list gives them.
std::array<MirrorRow, 13>& mirrorRows() {
    // Built on the first call and changed in place afterwards, so an installed opener stays for
    // the rest of the run. As a function-local static it is ready even for a setOpener call made
    // during another file's static initialization.
    static std::array<MirrorRow, 13> rows = {{
        {"KQEMPL", opens<EmplFileObj>},
        {"KQTCODE", opens<TcodeFileObj>},
        {"KQCAT", opens<CatFileObj>},
        {"KQTBCODE", opens<TaskCodeFileObj>},
        {"KQLOC", opens<LocationFileObj>},
        {"KQMACRO", opens<TextMacroFileObj>},
        {"KQRELATE", nullptr},
        {"KQCLIENT", nullptr},
        {"KQSECCAS", [](uint32_t flags) -> CtFileObj* { return new SecClntFileObj(nullptr, flags); }},
        {"KQFEE", nullptr},
        {"KQCOST", nullptr},
        {"KQTIMER", [](uint32_t flags) -> CtFileObj* { return new NoteFileObj(nullptr, flags); }},
        {"KQBILLTO", [](uint32_t flags) -> CtFileObj* { return new BilltoFileObj(nullptr, flags); }},
    }};
    return rows;
}

MirrorRow* findRow(const std::string& id) {
    for (MirrorRow& row : mirrorRows())
        if (id == row.id) return &row;
    return nullptr;
}

}  // namespace

W9FileManager::W9FileManager() {
    sysName = "Vanto";
    sysId = 1;
    syncSysId[0] = 2;  // practice management
    syncSysId[1] = 0;
    syncAudName[0] = "w9synckq";
    otherAudName[0] = "kqsystem\\kqsyncw9";
}

int W9FileManager::getFileList(std::vector<std::string>* names) {
    if (names) {
        names->clear();
        for (const MirrorRow& row : mirrorRows()) names->push_back(row.id);
    }
    return int(mirrorRows().size());
}

CtFileObj* W9FileManager::openFile(const std::string& mirrorId) {
    HV_TRACE("W9FileManager::openFile");
    const MirrorRow* row = findRow(mirrorId);
    return row && row->open ? row->open(0) : nullptr;
}

FileDefObj* W9FileManager::getAuditFileDef(int index) {
    if (index < 0 || index > 1) return nullptr;
    return &wbAuditDefs().defs[index];
}

W9FileManager::Opener W9FileManager::opener(const std::string& mirrorId) {
    const MirrorRow* row = findRow(mirrorId);
    return row ? row->open : nullptr;
}

bool W9FileManager::setOpener(const std::string& mirrorId, Opener opener) {
    MirrorRow* row = findRow(mirrorId);
    if (!row) return false;
    // Replaces any opener already there; a null one makes the id unopenable again, though still
    // listed.
    row->open = opener;
    return true;
}

W9FileManager& w9FileManager() { return wbGlobals().get<W9FileManager>(WBG::FileManager); }
AuditDefPair& wbAuditDefs() { return wbGlobals().get<AuditDefPair>(WBG::AuditDefs); }

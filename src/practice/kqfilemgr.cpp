/*
 * Presents this system to the mirroring layer, opens the files it mirrors, and holds the layouts
 * of the two import files. A mirror id is first turned into an area 0 file number, while a number
 * goes straight to newKQFileObj; both add KQ_OPEN_NO_SYNC, so a file opened here does no mirroring
 * of its own. The import file objects each point at a shared static definition, open their file,
 * and then make a record object unless the flags or a failed quiet open rule it out.
 * IMPORT_DEFINITION_NO ties the field map's rows to their definition.
 */
#include "practice/kqfilemgr.h"

#include <strings.h>

#include "practice/kqcatalogview.h"
#include "practice/kqfile.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

// getFileList copies this array and returns its size, so adding or removing a name here changes
// the list and the count together.
const char* const kMirroredFiles[] = {"KQEMPL",  "KQTCODE",  "KQCAT",    "KQTBCODE", "KQLOC",
                                      "KQMACRO", "KQRELATE", "KQCLIENT", "KQSECCAS", "KQFEE",
                                      "KQCOST",  "KQJRNL",   "KQBILLTO"};

const FldRow kImportDefFields[] = {
    {.name = "IMPORT_DEFINITION_NO", .desc = "Definition No", .type = LONGVAL, .length = 4},
    {.name = "KQ_AOP_NAME", .desc = "AOP Name", .type = ALPHATEXT, .length = 9},
    {.name = "KQ_AOP_FILE_NAME", .desc = "AOP File Name", .type = ALPHATEXT, .length = 9},
    {.name = "NAME", .desc = "Definition Name", .type = ALPHATEXT, .length = 30},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 255},
    {.name = "DEFAULT", .desc = "Default Sw", .type = BOOLVAL, .length = 1},
    {.name = "SKIP_FIRST", .desc = "Skip First Sw", .type = BOOLVAL, .length = 1},
    {.name = "REJECT_DUP", .desc = "Reject Duplicates", .type = BOOLVAL, .length = 1},
    {.name = "FROM_DK_EXPORT", .desc = "From DK Export", .type = BOOLVAL, .length = 1},
    {.name = "RESERVED_MEMO1", .desc = "Reserved Memo #1", .type = MEMOTEXT, .length = 45001},
};

// The number index alone lacks IDX_DUPLICATES; the two name indexes carry it, so several
// definitions may share a name, even for the same file.
const IdxRow kImportDefIndexes[] = {
    {.name = nullptr, .segs = {{"IMPORT_DEFINITION_NO"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"KQ_AOP_NAME"}, {"KQ_AOP_FILE_NAME"}, {"NAME"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"NAME"}}},
};

const FldRow kImportFmFields[] = {
    {.name = "IMPORT_DEFINITION_NO", .desc = "Definition No", .type = LONGVAL, .length = 4},
    {.name = "KQ_FIELD_IDX", .desc = "Import Field No", .type = SHORTVAL, .length = 2},
    {.name = "KQ_FIELD_ID", .desc = "DK Field ID", .type = ALPHATEXT, .length = 30},
};

// One key of definition number and then field number keeps the rows of a definition together, in
// field order.
const IdxRow kImportFmIndexes[] = {
    {.name = nullptr, .segs = {{"IMPORT_DEFINITION_NO"}, {"KQ_FIELD_IDX"}}},
};

}  // namespace

// ---------------------------------------------------------------- file manager

KQFileManager::KQFileManager() {
    sysName = "DK";
    sysId = 2;
    // Of the partner arrays, this constructor fills slot 0 alone.
    syncSysId[0] = 1;
    syncAudName[0] = "KQSYSTEM\\KQSYNCW9";
    otherAudName[0] = "W9SYNCKQ";
}

int KQFileManager::getFileList(std::vector<std::string>* names) {
    // A null list is allowed and asks for the count alone; otherwise the old contents of the list
    // are replaced.
    if (names) names->assign(std::begin(kMirroredFiles), std::end(kMirroredFiles));
    return int(std::size(kMirroredFiles));
}

std::unique_ptr<SyncFileObj> KQFileManager::openFile(const std::string& mirrorId, uint32_t flags) {
    HV_TRACE("KQFileManager::openFile");
    // The catalogue is required even for "KQTIMER", whose number is not looked up in it.
    KQCatalogView* cat = kqCatalog();
    if (!cat) return nullptr;
    // The billing note file knows the journal by its mirror id "KQTIMER".
    const int fileNo =
        ::strcasecmp(mirrorId.c_str(), "KQTIMER") == 0 ? int(KQ_FILE_JRNL) : cat->aopFileNo(0, mirrorId);
    if (fileNo < 0) return nullptr;
    std::unique_ptr<CtFileObj> file = newKQFileObj(0, fileNo, flags | KQ_OPEN_NO_SYNC);
    // Ownership moves only after the cast has succeeded. When the file is of another class, the
    // unique_ptr still holds it and destroys it on return.
    if (auto* sync = dynamic_cast<SyncFileObj*>(file.get())) {
        file.release();
        return std::unique_ptr<SyncFileObj>(sync);
    }
    return nullptr;
}

CtFileObj* KQFileManager::openFile(int32_t fileNo, uint32_t flags) {
    // The caller receives a raw pointer and must delete it; null when newKQFileObj has no class
    // for the number.
    return newKQFileObj(0, fileNo, flags | KQ_OPEN_NO_SYNC).release();
}

FileDefObj* KQFileManager::getAuditFileDef(int index) {
    // Both definitions are static and shared, so callers must not delete them. An index other than
    // 0 gives the second one.
    static AuditFileDefObj defs[2];
    return &defs[index == 0 ? 0 : 1];
}

KQFileManager& kqFileManager() {
    static KQFileManager manager;
    return manager;
}

// ---------------------------------------------------------------- import files

KQImportDefinitionFileDefObj::KQImportDefinitionFileDefObj() { fileDesc = "Import Definition"; }

void KQImportDefinitionFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQImportDefinitionFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kImportDefFields);
    addIndexTable(*this, kImportDefIndexes);
}

KQImportFmFileDefObj::KQImportFmFileDefObj() { fileDesc = "Import Field Map"; }

void KQImportFmFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQImportFmFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kImportFmFields);
    addIndexTable(*this, kImportFmIndexes);
}

KQImportDefinitionFileDefObj& kqImportDefinitionFileDef() {
    static KQImportDefinitionFileDefObj def;
    return def;
}

KQImportFmFileDefObj& kqImportFmFileDef() {
    static KQImportFmFileDefObj def;
    return def;
}

KQImportDefinitionFileObj::KQImportDefinitionFileObj(uint32_t openFlags) {
    HV_TRACE("KQImportDefinitionFileObj::KQImportDefinitionFileObj");
    // The definition is a function-local static shared by every object of this class, so it
    // outlives them and is not theirs to free.
    def_ = &kqImportDefinitionFileDef();
    openFile("kqsystem\\KQIMPDFN", openFlags);
    // After a failed quiet open the object exists without a record, so callers that pass
    // KQ_OPEN_QUIET must test isOpen() before they use rec().
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if (openFlags & KQ_OPEN_RAW) return;
    record_ = std::make_unique<KQImportDefinitionRecObj>(*def_);
    // rec_ is a plain pointer to what record_ owns, so the two must be set and cleared together.
    rec_ = record_.get();
}

KQImportDefinitionFileObj::~KQImportDefinitionFileObj() {
    // Cleared before the record is freed, because the base class destructor runs later and would
    // otherwise find a dangling rec_.
    rec_ = nullptr;
    record_.reset();
}

KQImportFmFileObj::KQImportFmFileObj(uint32_t openFlags) {
    HV_TRACE("KQImportFmFileObj::KQImportFmFileObj");
    def_ = &kqImportFmFileDef();
    openFile("kqsystem\\KQIMPTFM", openFlags);
    // The same two early exits as in the definition file: a failed quiet open and a raw open both
    // leave the object without a record.
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if (openFlags & KQ_OPEN_RAW) return;
    record_ = std::make_unique<KQImportFmRecObj>(*def_);
    rec_ = record_.get();
}

KQImportFmFileObj::~KQImportFmFileObj() {
    rec_ = nullptr;
    record_.reset();
}

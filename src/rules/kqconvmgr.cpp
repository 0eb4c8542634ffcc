#include <algorithm>
#include <cstring>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/removeconv.h"
#include "engine/errors.h"
#include "files/fileiter.h"
#include "files/hvfileutil.h"
#include "practice/catalogue.h"
#include "practice/kqcatalogview.h"
#include "practice/kqconflict.h"
#include "practice/kqcontact.h"
#include "practice/kqfilemgr.h"
#include "practice/kqstart.h"
#include "practice/kqsysfiles.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "records/textflds.h"
#include "rules/contactcopies.h"
#include "rules/convrun.h"
#include "rules/featureuse.h"
#include "rules/kqconvfile.h"
#include "rules/kqrename.h"
#include "rules/managers.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"
#include "settings/gupoexwrap.h"
#include "settings/hvemxref.h"

namespace {

// The cross-reference file's index over (area, file, record, field).
constexpr int kXrefIndex = 5;
constexpr int kSettingsScope = 2;

const char* const kConflictIndexFiles[] = {"KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX",
                                           "KQSYSTEM\\COIMAINW.IDX", "KQSYSTEM\\COIPHONW.IDX"};

std::string textOf(BaseFld* fld) {
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

bool isContactRow(const ConvTableRec& row) { return row.aopNo == 0 && row.fileNo == KQ_FILE_RELATE; }

// A converted file read under the definition stored in it, every record as it is.
class StoredRecords : public GenericCtFileObj {
public:
    explicit StoredRecords(const std::string& name) : GenericCtFileObj(name, nullptr, CT_OPEN_TOLERANT_FLAG) {
        if (!isOpen() || !fileDef()) return;
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
};

}  // namespace

// ---------------------------------------------------------------- attachment stores

StoreDataFileDefObj::StoreDataFileDefObj() { fileDesc = "Email Attachments"; }

void StoreDataFileDefObj::addFieldsIndexes() {
    static const FldRow fields[] = {
        {.name = "SystemID", .desc = "System Identifier", .type = SHORTVAL, .attribs = FLD_LOCKED},
        {.name = "AOP_Name", .desc = "AOP Name", .type = ALPHATEXT, .length = 9, .attribs = FLD_LOCKED},
        {.name = "AOP_File_Name",
         .desc = "AOP File Name",
         .type = ALPHATEXT,
         .length = 9,
         .attribs = FLD_LOCKED},
        {.name = "AOP_File_SeqNo", .desc = "AOP File SeqNo", .type = LONGVAL, .attribs = FLD_LOCKED},
        {.name = "Field_Name", .desc = "Field Name", .type = ALPHATEXT, .length = 21, .attribs = FLD_LOCKED},
        {.name = "ItemID", .desc = "ItemID", .type = LONGVAL, .attribs = FLD_LOCKED},
        {.name = "Data_Length", .desc = "Data Length", .type = LONGVAL, .attribs = FLD_LOCKED},
        {.name = "Raw_Data", .desc = "Raw Data", .type = MEMOTEXT, .length = 1024, .attribs = FLD_LOCKED},
    };
    static const IdxRow indexes[] = {
        {.name = "Key_Index",
         .desc = "StoreIndexFileObj Key",
         .attribs = IDX_DUPLICATES | IDX_PROGRAM,
         .segs = {{"SystemID"}, {"AOP_Name"}, {"AOP_File_Name"}, {"AOP_File_SeqNo"}, {"Field_Name"}}},
    };
    addFieldTable(*this, fields);
    addIndexTable(*this, indexes);
}

// ---------------------------------------------------------------- the manager

KQConvManager::KQConvManager(std::vector<std::string>* filesLeft, ConvLog* log, ConvRunState* run,
                             const std::array<std::string, 4>& phoneFields, bool* indexesCleared)
    : ConvManager(filesLeft, log), indexesCleared_(indexesCleared) {
    ctx_.log = log;
    ctx_.manager = this;
    ctx_.clientWebPages = run ? &run->clientWebPages : nullptr;
    if (run) ctx_.madeByRun = run->madeByRun;
    ctx_.phoneFields = phoneFields;
}

KQConvManager::~KQConvManager() {
    ctx_.relPtyFile.reset();
    ctx_.xrefFile.reset();
}

void KQConvManager::convert() {
    HV_TRACE("KQConvManager::convert");
    KQFileListObj* list = kqFileList();
    if (!CONV_CHECK(list != nullptr, "pFileList")) return;
    // A resume first puts back what the client pass of the stopped run
    // changed, before anything reads those files; nothing converts when that
    // fails.
    const std::string client = list->aopFullName(0, KQ_FILE_CLIENT);
    ctx_.relPtyFile.reset();
    if (!settleContactPassCopies(pLog, ContactPass::Practice, client)) {
        failedFiles.push_back(client);
        return;
    }
    if (ctx_.madeByRun && list->markedConverted()) {
        keepConvertedRun();
        return;
    }
    // The old cross-references and e-mail cross-references are rebuilt from
    // the converted records; the old files are kept aside.
    // A resumed run's own half-built files simply go: those of a name the
    // folder did not hold, and those of a name whose old file the run already
    // set aside (the copy there is the version-15 file and stays). A name that
    // is not there is set aside as the first run would, so both leave the
    // same folders.
    const auto setAsideByRun = [this](const std::string& name) {
        const std::string aside = std::string(CONV_OLD_FOLDER) + "\\" + name;
        return ctx_.madeByRun && ctx_.madeByRun(aside) && hvFileExists(aside);
    };
    const auto setAside = [this, &setAsideByRun](const std::string& name) {
        if (ctx_.madeByRun && (ctx_.madeByRun(name) || setAsideByRun(name)) && hvFileExists(name))
            hvDeleteFile(name);
        else
            hvRemoveConv(name, 0);
    };
    const std::string xref = list->aopName(0) + "\\kqxref";
    setAside(xref + ".dat");
    setAside(xref + ".idx");
    hadEmailXref_ = (hvFileExists("hvemxref.dat") && !(ctx_.madeByRun && ctx_.madeByRun("hvemxref.dat"))) ||
                    setAsideByRun("hvemxref.dat");
    setAside("hvemxref.dat");
    setAside("hvemxref.idx");

    ctx_.xrefFile = std::make_unique<KQRPXrefFileObj>(0);
    ctx_.xrefFile->setIndex(kXrefIndex);
    ConvManager::convert();
    ctx_.xrefFile.reset();
    ctx_.relPtyFile.reset();
}

void KQConvManager::keepConvertedRun() {
    HV_TRACE("KQConvManager::keepConvertedRun");
    // Its files are converted: none is left to the run.
    ConvLog* const log = pLog;
    pLog = nullptr;
    listingOnly = true;
    listFileTable();
    for (const ConvTableRec& row : fileTable) removeFileFromList(row.name);
    fileTable.clear();
    listingOnly = false;
    pLog = log;
    // Billing's client reader still takes each client's web page.
    KQFileListObj* list = kqFileList();
    if (!ctx_.clientWebPages || !list) return;
    const std::string name = list->aopFullName(0, KQ_FILE_CLIENT);
    if (!hvFileExists(name + ".dat")) return;
    // Every record as stored, secured clients too, as the copy's reader saw them.
    StoredRecords clients(name);
    if (!clients.isOpen() || !clients.rec()) return;
    clients.setIndex(-1);
    clients.clearRecord();
    while (clients.stepRecord(CT_NEXT)) keepClientWebPage(*clients.rec(), *ctx_.clientWebPages);
}

void KQConvManager::buildFileTable() {
    HV_TRACE("KQConvManager::buildFileTable");
    KQFileListObj* list = kqFileList();
    // Without its catalogue (not read when practice management is not
    // converting, as after a finished run) its files cannot be counted.
    if (countingRows && !list) {
        rowsUncounted = true;
        return;
    }
    if (!CONV_CHECK(list != nullptr, "pFileList")) return;

    // The contact file first: cross-references are written only once it is converted.
    if (auto def = KQFileListObj::getShippedFileDef(KQ_FILE_RELATE, true))
        addTableRec(list->aopFullName(0, KQ_FILE_RELATE), std::move(def), 0, KQ_FILE_RELATE);
    if (hadEmailXref_ || hvFileExists("hvemxref.dat")) removeFileFromList("hvemxref");

    for (int32_t r = 0; r < list->aopCount(); ++r) {
        for (int32_t s = 0; s < list->aopFileCnt(r); ++s) {
            if (r == 0 && s == KQ_FILE_RELATE) continue;
            const KQFileItemObj* item = list->aopFile(r, s);
            const int32_t flags = item ? item->flags : 0;
            std::unique_ptr<FileDefObj> def;
            if (r == 0 && (flags & 0x40)) def = KQFileListObj::getShippedFileDef(s, true);
            if (!def && (flags & KQ_CAT_SYSTEM_LOOKUP) == KQ_CAT_SYSTEM_LOOKUP) {
                auto lookup = std::make_unique<KQSysLUFileDefObj>(s);
                lookup->fileDesc = "System Lookup";
                def = std::move(lookup);
            }
            if (!def) {
                def = std::make_unique<KQCaseRelFileDefObj>();
                def->fileDesc = "Client Related";
            }
            addTableRec(list->aopFullName(r, s), std::move(def), r, s);
        }
    }

    // The conflict-check indexes are not converted.
    for (const char* name : kConflictIndexFiles)
        if (hvFileExists(name)) removeFileFromList(std::string(name, std::strlen(name) - 4));
    if (hvFileExists("KQArc0.idx")) removeFileFromList("KQArc0");
    int32_t stores = 0;
    FolderNames present;  // of the 510 names below, a folder holds a few at most
    const auto exists = [&](const std::string& file) { return present.mayHold(file) && hvFileExists(file); };
    for (int n = 1; n <= 255; ++n) {
        const std::string name = fmt("KQArc%d", n).c_str();
        if (!countingRows && !exists(name + ".dat") && !exists(name + ".idx")) continue;
        ++stores;
        addTableRec(name, std::make_unique<StoreDataFileDefObj>());
    }
    // The run lists the files without a log before its backup; only the
    // conversion itself reports and merges.
    if (pLog) trackFeature(FeatureInfo(4001, "MIGRAT KQArc File Count", "", "", double(stores)));
    if (hvFileExists("kqsystem\\kqxref.dat")) removeFileFromList("kqsystem\\kqxref");

    // The definitions before the field maps that refer to them.
    addTableRec("kqsystem\\kqimpdfn", std::make_unique<KQImportDefinitionFileDefObj>());
    addTableRec("kqsystem\\kqimptfm", std::make_unique<KQImportFmFileDefObj>());
    if (countingRows) return;
    CONV_CHECK(
        hvFileExists("kqsystem\\kqimpdfn.dat") || !hvFileExists("kqsystem\\kqimptfm.dat"),
        "_access(\"kqsystem\\\\kqimpdfn.dat\", 0) == 0 || _access(\"kqsystem\\\\kqimptfm.dat\", 0) != 0");

    if (!pLog) return;
    // The renames read every file before its turn: an index a stopped run
    // left unbuilt (a copy whose records were all in) is built first.
    for (const ConvTableRec& row : fileTable) {
        int rebuilt = engine::kOk;
        CtFileObj::rebuildStaleIndex(row.name, &rebuilt);
    }
    renameFieldsAndIndexes();
}

void KQConvManager::renameFieldsAndIndexes() {
    HV_TRACE("KQConvManager::renameFieldsAndIndexes");
    kqRenameFieldsAndIndexes(fileTable, pLog, ctx_.emailFieldName);
}

DefCompareResult KQConvManager::convertFile(ConvTableRec& row) {
    HV_TRACE("KQConvManager::convertFile");
    const bool contact = isContactRow(row);
    // The contact file is about to be replaced.
    if (contact) ctx_.relPtyFile.reset();
    const DefCompareResult result = ConvManager::convertFile(row);
    // The client records are all in the new file: the contacts their pass
    // built are in for good.
    if (row.aopNo == 0 && row.fileNo == KQ_FILE_CLIENT && row.pTempName && row.copyDone)
        ContactPassCopies(pLog, ContactPass::Practice).drop();
    if (contact) {
        forgetCatalogueDef(0, KQ_FILE_RELATE);
        ctx_.relPtyFile = std::make_unique<KQRelPtyFileObj>(KQ_OPEN_NO_SIDE_FILES);
    }
    // A copied file got its cross-references from its reader; the contact
    // file's could only be written now that it is open.
    if (result != DATA_CHANGED || contact) stepForXref(row, result);
    const bool clients = row.aopNo == 0 && row.fileNo == KQ_FILE_CLIENT;
    if (clients || (contact && std::none_of(fileTable.begin(), fileTable.end(), [](const ConvTableRec& r) {
                        return r.aopNo == 0 && r.fileNo == KQ_FILE_CLIENT;
                    })))
        writeEmailXrefs();
    return result;
}

void KQConvManager::writeEmailXrefs() {
    HV_TRACE("KQConvManager::writeEmailXrefs");
    const auto contacts = std::find_if(fileTable.begin(), fileTable.end(), isContactRow);
    if (contacts == fileTable.end()) return;
    // What the client pass wrote as it went goes: it follows the pass's
    // merges, which a resume that finds the pass done never sees. From the
    // contacts alone, a resume writes what the run wrote, each with its number.
    for (const char* ext : {".dat", ".idx", ".dat-journal", ".idx-journal"})
        if (const std::string name = std::string("hvemxref") + ext; !hvRemove(name, 1) && pLog)
            pLog->writeConvLog("Unable to delete file: " + name, true);
    convForgetGenericDef(contacts->name);
    {
        ConvFileObj file(&*contacts, CONV_OPEN_NO_LOOKUPS);
        EmailXRefFileObj emailXref(0);
        if (!file.isOpen() || !file.rec() || !emailXref.rec()) return;
        EmailXRefSource source;
        source.sourceFile = &file;
        source.areaName = "KQSYSTEM";
        source.areaFileName = "KQRELATE";
        source.keyFieldList = "RP_Key";
        // In the records' own (physical) order.
        file.setIndex(-1);
        file.clearRecord();
        while (file.stepRecord(CT_NEXT)) {
            source.clientRpKey = textOf(file.rec()->fldPtr("RP_Key"));
            emailXref.addRecords(source);
        }
    }
    convForgetGenericDef(contacts->name);
}

void KQConvManager::stepForXref(ConvTableRec& row, DefCompareResult result) {
    HV_TRACE("KQConvManager::stepForXref");
    convForgetGenericDef(row.name);
    {
        ConvFileObj file(&row, CONV_OPEN_NO_LOOKUPS);
        FileDefObj* def = file.fileDef();
        if (!file.isOpen() || !file.rec() || !def) return;
        if (def->getClientFldNos().empty()) return;
        ConvProgressPage* page = gvLastPage;
        if (page) {
            page->setFilePhases(1);
            page->setPhaseTotal(int32_t(file.recordCount()));
            page->startPhase();
        }
        // In the records' own (physical) order, the order a copy's reader
        // adds them in: the cross-references get the numbers they would have
        // had, and a resume that finds a copy finished numbers them as the
        // run did.
        file.setIndex(-1);
        file.clearRecord();
        // A resume that finds the client copy finished takes each client's
        // web page from it, as its reader kept it, for billing's clients.
        const bool webPages = ctx_.madeByRun && ctx_.clientWebPages && row.aopNo == 0 && row.fileNo == KQ_FILE_CLIENT &&
                              result != DATA_CHANGED && def->searchFldName("Alt_Web_Page") &&
                              def->searchFldName("Client_ID");
        int32_t n = 0;
        while (file.stepRecord(CT_NEXT)) {
            if (page) page->stepConvProg(++n);
            if (updateXref(file.rec(), row.aopNo, row.fileNo)) file.updateRecord();
            if (webPages) keepClientWebPage(*file.rec(), *ctx_.clientWebPages);
        }
    }
    convForgetGenericDef(row.name);
}

void KQConvManager::forgetCatalogueDef(int aopNo, int fileNo) {
    // The catalogue's definition of a file that is not open may still hold
    // the layout read from the old file; it reads the new one at the next open.
    KQCatalogView* cat = kqCatalog();
    FileDefObj* def = cat ? cat->aopFileDef(aopNo, fileNo) : nullptr;
    if (def && def->openCount == 0 && !def->physicalOrder().empty()) def->clear(true);
}

bool KQConvManager::updateXref(CtRecObj* record, int aopNo, int fileNo) {
    HV_TRACE("KQConvManager::updateXref");
    if (!CONV_CHECK(record != nullptr, "pRec")) return false;
    if (!CONV_CHECK(ctx_.xrefFile != nullptr && ctx_.xrefFile->rec() != nullptr, "gvKQXrefFile"))
        return false;
    KQRelPtyFileObj* contacts = ctx_.relPtyFile.get();
    if (!contacts || !contacts->isOpen()) return false;
    FileDefObj* def = record->getFileDef();
    if (!CONV_CHECK(def != nullptr, "pFileDef")) return false;
    CtFileObj& xf = *ctx_.xrefFile;
    CtRecObj& xr = *xf.rec();
    KQCatalogView* cat = kqCatalog();
    const std::string aopName = cat ? cat->aopName(aopNo) : std::string();
    const std::string fileName = cat ? cat->aopFileName(aopNo, fileNo) : std::string();
    BaseFld* clientId = nullptr;
    if (const FldDefObj* cd = def->searchFldName("Client_ID"); cd && cd->type == CLIENTID)
        clientId = record->fldPtr("Client_ID");

    bool changed = false;
    for (int32_t no : def->getClientFldNos()) {
        const FldDefObj* fd = def->getFldPhy(no);
        if (!CONV_CHECK(fd != nullptr, "fldDef")) continue;
        BaseFld* fld = record->fldPtr(no);
        if (!CONV_CHECK(fld != nullptr, "pFld")) continue;
        if (fd->attribs & FLD_VIRTUAL_MASK) continue;
        bool excluded = false;
        uint32_t rpSeqNo = 0;
        if (fd->type == RELPTY) {
            auto* party = dynamic_cast<RelPtyFld*>(fld);
            if (!CONV_CHECK(party != nullptr, "pRelPtyFld")) continue;
            const bool secured = KQFileObj::isFldForSecureClient(aopNo, fileNo, *record, *fd);
            if (party->replaceInvalidChars(' ') > 0) changed = true;
            // A withheld name is free text; every other contact field looks
            // its contact up.
            const int32_t marker = party->isLookupVal();
            if ((marker != 0 && marker != -1) || party->isLookup() == secured) {
                party->isLookup(!secured);
                changed = true;
            }
            if (secured) {
                excluded = true;
            } else if (!fld->isEmpty()) {
                if (contacts->searchRelPty(textOf(fld).c_str()))
                    rpSeqNo = contacts->getCurrSeqNo();
                else
                    excluded = true;
            }
        } else if (!CONV_CHECK(fd->type == CLIENTID, "fldDef->type == CLIENTID")) {
            continue;
        }
        if (excluded || fld->isEmpty()) continue;
        xr.initializeRecord();
        xr.fldRef("RP_Seq_No").cvtFromStr(std::to_string(rpSeqNo).c_str());
        if (clientId) xr.fldRef("Client_ID").cvtFromStr(textOf(clientId).c_str());
        xr.fldRef("AOP_ID").cvtFromStr(aopName.c_str());
        xr.fldRef("File_ID").cvtFromStr(fileName.c_str());
        xr.fldRef("Field_No").cvtFromStr(std::to_string(int16_t(no)).c_str());
        xr.fldRef("File_Seq_No").cvtFromStr(std::to_string(record->sequenceNo()).c_str());
        if (!xf.addRecordPF()) xf.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    }
    return changed;
}

void KQConvManager::cleanup() {
    HV_TRACE("KQConvManager::cleanup");
    KQFileListObj* list = kqFileList();
    if (list && list->isUpgraded()) {
        updateCOIGlobals();
        for (const char* name : {"Search|COIIndexRefresh", "Search|AttIndexRefresh"}) {
            HvGupoExWrap<bool> dirty(kSettingsScope, name, false);
            dirty = true;
            dirty.write();
        }
        // The attachment index stays; the others are built again by the user.
        deleteConflictFiles(true, false, true, "");
        turnOffConflictCheck(true, false, true, true, true, "");
        if (indexesCleared_) *indexesCleared_ = true;
    }
    ConvManager::cleanup();
}

void registerPracticeRules() {
    ConvSystemRules rules;
    rules.makeManager = [](const ConvManagerArgs& args) -> std::unique_ptr<ConvManager> {
        return std::make_unique<KQConvManager>(args.filesLeft, args.log, args.run, args.phoneFields,
                                               args.searchIndexesCleared);
    };
    registerConvSystem(SYS_KQ, std::move(rules));
}

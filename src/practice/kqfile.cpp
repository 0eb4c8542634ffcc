/*
 * Opens practice-management files by area and file number and keeps their side files in step
 * whenever a record is added, changed or deleted. The factory picks the class from the numbers;
 * the KQFileObj constructor then takes names and definition from the installed catalog, opens the
 * data file, makes a record and opens the audit, contact and e-mail cross-reference files that the
 * definition and settings call for. A change first settles the header flags, because the
 * visibility check and the e-mail references read them, then passes through the side files and the
 * base class. The catalog, the makers and the secure-client cache are process-wide pointers, so
 * the catalog has to be installed before a file is opened.
 */
#include "practice/kqfile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "practice/kqcatalogview.h"
#include "practice/kqfiletable.h"
#include "practice/kqrec.h"
#include "practice/kqsysfiles.h"
#include "records/ctassert.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvemxref.h"
#include "settings/hvuser.h"

namespace {

// These pointers are borrowed: the setters below swap them without deleting, and hand back the
// previous value so that a caller can restore it. The two makers may stay null, which leaves out
// the evaluator or the conflict indexes.
KQCatalogView* gCatalog = nullptr;
KQEzEvalMaker gEzEvalMaker = nullptr;
KQConflictUpdaterMaker gConflictMaker = nullptr;
SecureClientCache* gSecureCache = nullptr;

// These flags steer only this class, so the constructor strips them before the flags reach the
// base open.
constexpr uint32_t kOwnFlags = KQ_OPEN_NO_SIDE_FILES | KQ_OPEN_OWN_RECORD | KQ_OPEN_NO_SYNC;
constexpr int32_t kRPCatResType = 65555;
// The index whose key is area name, file name, record sequence number and field number, as built
// in updateXref.
constexpr int kXrefSeqFieldIndex = 5;

// A null field and a null text both come back as "", so callers can compare the result without
// checking first.
std::string textOf(BaseFld* fld) {
    if (!fld) return {};
    const char* text = fld->cvtToStr();
    return text ? text : "";
}

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

KQCatalogView* kqCatalog() { return gCatalog; }

KQCatalogView* setKQCatalog(KQCatalogView* catalog) {
    KQCatalogView* previous = gCatalog;
    gCatalog = catalog;
    return previous;
}

KQEzEvalMaker setKQEzEvalMaker(KQEzEvalMaker maker) {
    KQEzEvalMaker previous = gEzEvalMaker;
    gEzEvalMaker = maker;
    return previous;
}

KQConflictUpdaterMaker setKQConflictUpdaterMaker(KQConflictUpdaterMaker maker) {
    KQConflictUpdaterMaker previous = gConflictMaker;
    gConflictMaker = maker;
    return previous;
}

SecureClientCache* setKQSecureClientCache(SecureClientCache* cache) {
    SecureClientCache* previous = gSecureCache;
    gSecureCache = cache;
    return previous;
}

SecureClientCache* kqSecureClientCache() { return gSecureCache; }

// ---------------------------------------------------------------- definition

KQFileDefObj::KQFileDefObj(bool selfLookup) : CtLookupFileDefObj(selfLookup) {
    extHdrSw = true;
    customSw = true;
}

std::unique_ptr<CtRecEvaluator> KQFileDefObj::createEzEval() {
    return gEzEvalMaker ? gEzEvalMaker() : nullptr;
}

namespace {

// The file of area 0 that holds the codes of a lookup field's type, or -1:
// users (the user file is not lookup-capable here), areas of practice and
// every other type have no lookup file.
int32_t lookupFileNo(int32_t type, int32_t lookupNo) {
    // The range check applies to each type, although only SYSLU uses lookupNo as the file number;
    // the other types still need a number inside area 0's file count.
    KQCatalogView* cat = kqCatalog();
    if (!cat || lookupNo < 0 || lookupNo >= cat->aopFileCnt(0)) return -1;
    switch (type) {
        case CLIENTID:
            return KQ_FILE_CLIENT;
        case RELPTY:
            return KQ_FILE_RELATE;
        case CALREF:
            return KQ_FILE_CALCOD;
        case TKPR:
            return KQ_FILE_EMPL;
        case CATNO:
            return KQ_FILE_CAT;
        case TCODE:
            return KQ_FILE_TCODE;
        case TASKCODE:
            return KQ_FILE_TBCODE;
        case LOCATIONID:
            return KQ_FILE_LOC;
        case MACROID:
            return KQ_FILE_MACRO;
        case SYSLU:
            return lookupNo;
        default:
            return -1;
    }
}

}  // namespace

// The caller owns the returned file. The extra argument, when not null, must point to an int32_t
// holding the open flags.
CtLookupFileObj* KQFileDefObj::openLUFile(int32_t type, int32_t lookupNo, void* extra) {
    HV_TRACE("KQFileDefObj::openLUFile");
    const int32_t fileNo = lookupFileNo(type, lookupNo);
    if (fileNo < 0) return nullptr;
    const uint32_t flags = extra ? uint32_t(*static_cast<const int32_t*>(extra)) : 0;
    // A SYSLU number goes straight to the system lookup class and skips the factory, which could
    // choose another class for the same number.
    std::unique_ptr<CtFileObj> file =
        type == SYSLU ? std::make_unique<KQSysLUFileObj>(fileNo, flags) : newKQFileObj(0, fileNo, flags);
    // The unique_ptr keeps ownership until both tests pass, so a file that is not lookup-capable
    // or did not open is destroyed here and the caller gets null.
    auto* lookup = dynamic_cast<CtLookupFileObj*>(file.get());
    if (!lookup || !lookup->isOpen()) return nullptr;
    file.release();
    return lookup;
}

FileDefObj* KQFileDefObj::getLUFileDef(int32_t type, int32_t lookupNo) {
    const int32_t fileNo = lookupFileNo(type, lookupNo);
    KQCatalogView* cat = kqCatalog();
    return fileNo < 0 || !cat ? nullptr : cat->aopFileDef(0, fileNo);
}

// ---------------------------------------------------------------- factory

std::unique_ptr<CtFileObj> newKQFileObj(int32_t aopNo, int32_t fileNo, uint32_t openFlags) {
    // The tests run from special to general: another area, the user file, a shipped file with its
    // own opener, a system lookup of the catalog, and last the general class. Only the
    // shipped-file branch can return null, when its table row has no opener.
    HV_TRACE("newKQFileObj");
    if (aopNo != 0) return std::make_unique<KQCaseRelFileObj>(aopNo, fileNo, openFlags);
    KQCatalogView* cat = kqCatalog();
    if (fileNo == KQ_FILE_USER) {
        // The user file is located by the data root rather than by a catalog name; with no catalog
        // or an empty root it gets null.
        const std::string root = cat ? cat->getDataRoot() : std::string();
        return std::make_unique<UserFileObj>(openFlags, root.empty() ? nullptr : root.c_str());
    }
    if (fileNo >= 0 && fileNo < KQ_SHIPPED_FILE_COUNT) {
        const KQShippedFile& row = kqShippedFile(fileNo);
        if (!row.openFile) {
            CT_CHECK(false, fmt("no file class for practice-management file %d", int(fileNo)).c_str());
            return nullptr;
        }
        return row.openFile(openFlags);
    }
    // The flags must equal KQ_CAT_SYSTEM_LOOKUP exactly; with any other value, or without a
    // catalog, the general class below is used.
    if (cat && cat->aopFileFlags(0, fileNo) == KQ_CAT_SYSTEM_LOOKUP)
        return std::make_unique<KQSysLUFileObj>(fileNo, openFlags);
    return std::make_unique<KQCaseRelFileObj>(0, fileNo, openFlags);
}

// ---------------------------------------------------------------- opening

KQFileObj::KQFileObj(int32_t aopNo, int32_t fileNo, uint32_t openFlags)
    : aopNo_(aopNo), fileNo_(fileNo), noSyncSw_((openFlags & KQ_OPEN_NO_SYNC) != 0) {
    // Each early return leaves a constructed object that lacks the later parts, so a caller has to
    // test isOpen() and cannot count on a record or side files.
    HV_TRACE("KQFileObj::KQFileObj");
    KQCatalogView* cat = kqCatalog();
    if (!CT_CHECK(cat != nullptr, "pFileList")) return;
    aopName_ = cat->aopName(aopNo);
    fileName_ = cat->aopFileName(aopNo, fileNo);
    fileTitle_ = cat->aopFileTitle(aopNo, fileNo);
    aopIdStr = aopName_;
    fileIdStr = fileName_;
    def_ = cat->aopFileDef(aopNo, fileNo);
    if (!CT_CHECK(def_ != nullptr, "pFileDef")) return;
    CtLookupFileObj::openFile(cat->aopFullName(aopNo, fileNo), openFlags & ~kOwnFlags);
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    // A raw open ends with the bare data file: no record and no side files.
    if (openFlags & KQ_OPEN_RAW) return;
    // With KQ_OPEN_OWN_RECORD no record is made here; setRecord can supply one afterwards.
    if (!(openFlags & KQ_OPEN_OWN_RECORD)) setRecord(std::make_unique<KQRecObj>(*def_, this));
    if (!(openFlags & KQ_OPEN_NO_SIDE_FILES)) openSideFiles(openFlags);
}

KQFileObj::~KQFileObj() {
    // A billing mirror borrows the client file beside it: the mirror goes first.
    for (int i = 0; i < 2; ++i) {
        mirFile[i].reset();
        mirPrimFile[i].reset();
    }
    // rec_ only points into record_, so it is cleared first; nothing torn down later can then
    // reach the freed record through it.
    rec_ = nullptr;
    record_.reset();
    relLinkFile.reset();
    auditFile_.reset();
    xrefFile_.reset();
    emailXrefFile_.reset();
    conflictUpdater_.reset();
}

void KQFileObj::setRecord(std::unique_ptr<KQRecObj> record) {
    // The pointer is taken before the move, which empties the argument. The record held until now
    // is freed by the next line, so pointers into it or its fields become invalid.
    rec_ = record.get();
    record_ = std::move(record);
}

KQRecObj* KQFileObj::kqRec() const { return dynamic_cast<KQRecObj*>(rec_); }

// Returns true on failure and copies the side file's error to this file, so the opener sees one
// error state. A side file that is closed without an error code is recorded as -1, and errText
// gets its description.
bool KQFileObj::sideFileFailed(CtFileObj& side) {
    if (side.lastError() == 0 && side.isOpen()) return false;
    setLastError(side.lastError() != 0 ? side.lastError() : -1);
    errText = side.fileDef() ? side.fileDef()->fileDesc : std::string();
    return true;
}

void KQFileObj::openSideFiles(uint32_t openFlags) {
    // Stops at the first side file that fails, leaving the later ones null. Of the open flags only
    // the quiet one is passed on.
    HV_TRACE("KQFileObj::openSideFiles");
    const uint32_t sideFlags = (openFlags & KQ_OPEN_QUIET) ? uint32_t(KQ_OPEN_QUIET) : 0u;
    const GlobalVarsKQ& kq = globalsKQ();
    // The change log outranks the history: with both switched on, the mode is the change log, and
    // the definition's audit switch is not consulted.
    if (kq.changeLog != 0)
        auditMode_ = KQ_AUDIT_CHANGE_LOG;
    else if (def_->hasAuditFldSw && kq.recordHistory != 0)
        auditMode_ = KQ_AUDIT_HISTORY;
    else
        auditMode_ = KQ_AUDIT_NONE;
    if (auditMode_ != KQ_AUDIT_NONE) {
        auditFile_ = std::make_unique<KQAuditFileObj>(sideFlags);
        if (sideFileFailed(*auditFile_)) return;
    }
    if (!def_->getClientFldNos().empty()) {
        xrefFile_ = std::make_unique<KQRPXrefFileObj>(sideFlags);
        if (sideFileFailed(*xrefFile_)) return;
    }
    if (def_->hasType20Sw) {
        const std::string root = kqCatalog()->getDataRoot();
        emailXrefFile_ = std::make_unique<EmailXRefFileObj>(sideFlags, root.empty() ? nullptr : root.c_str());
        if (sideFileFailed(*emailXrefFile_)) return;
    }
}

void KQFileObj::setAuditMode(int mode) {
    auditMode_ = mode;
    // The audit file is opened on first need and stays open when the mode goes back to none, so
    // switching on again reuses it.
    if (mode != KQ_AUDIT_NONE && !auditFile_) auditFile_ = std::make_unique<KQAuditFileObj>(0);
}

// The caller owns the result. It is a fresh open through the factory, so it does not take over the
// current record or position.
CtFileObj* KQFileObj::clone(uint32_t flags) { return newKQFileObj(aopNo_, fileNo_, flags).release(); }

// ---------------------------------------------------------------- changes

bool KQFileObj::addRecordPF() {
    HV_TRACE("KQFileObj::addRecordPF");
    // The flags come before the write so that they are stored with the record. The
    // cross-references come after it, because their entries hold the new record's sequence number
    // and a refused add must leave none behind.
    setHdrFlags();
    if (!SyncFileObj::addRecordPF()) return false;
    // The two cross-references number their actions differently: 0, 1, 2 for add, update, delete
    // here, but 1, 2, 3 for the e-mail file.
    updateXref(0);
    updateEmailXRefFile(1);
    if (auditMode_ == KQ_AUDIT_HISTORY)
        auditAddRec(auditFile_.get(), true);
    else if (auditMode_ == KQ_AUDIT_CHANGE_LOG)
        auditAddRec(auditFile_.get(), false);
    if (!conflictUpdater_ && gConflictMaker) conflictUpdater_ = gConflictMaker();
    // Null stands for no earlier version, as there is no stored record to compare a new one with.
    if (conflictUpdater_) conflictUpdater_->updateConflictIndexFiles(*this, nullptr);
    return true;
}

bool KQFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("KQFileObj::updateRecord");
    setHdrFlags(record);
    // The cross-references work from rec_, not from the record argument, which goes only to the
    // header flags and the base update.
    updateXref(1);
    updateEmailXRefFile(2);
    if (auditMode_ == KQ_AUDIT_HISTORY)
        auditUpdRec(auditFile_.get(), true, 1);
    else if (auditMode_ == KQ_AUDIT_CHANGE_LOG)
        auditUpdRec(auditFile_.get(), false, 0);
    // The conflict indexes take only the words that are new against the
    // record as it is stored.
    KQRecObj* previous = nullptr;
    const bool upkeep = globalsKQ().indexUpdateTypes[0] == 0 && (conflictUpdater_ || gConflictMaker);
    if (upkeep && def_ && hasCurrent()) {
        // The stored version has to be read before the base update overwrites it. If the read
        // fails, previous stays null and the updater is called as for a new record.
        KQRecObj& stored = workRecord(storedBefore_);
        stored.setLockCopy(true);
        if (readRecord(&stored)) previous = &stored;
    }
    const bool ok = SyncFileObj::updateRecord(record);
    if (ok && upkeep) {
        if (!conflictUpdater_) conflictUpdater_ = gConflictMaker();
        if (conflictUpdater_) conflictUpdater_->updateConflictIndexFiles(*this, previous);
    }
    return ok;
}

bool KQFileObj::deleteRecord() {
    HV_TRACE("KQFileObj::deleteRecord");
    // The references go first, while rec_ still holds the sequence number and fields that identify
    // their entries.
    updateXref(2);
    updateEmailXRefFile(3);
    // Only the change log notes a deletion; in history mode nothing is written here.
    if (auditMode_ == KQ_AUDIT_CHANGE_LOG) auditDelRec(auditFile_.get(), false);
    return SyncFileObj::deleteRecord();
}

bool KQFileObj::addRecord() {
    const bool ok = addRecordPF();
    if (!ok) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return ok;
}

// The sync key is the key of index 1; syncKeyCompare below must use the same index, or keys would
// be compared by the wrong layout.
void KQFileObj::getSyncKey(std::string* key) { getKeyValue(1, key); }

int KQFileObj::syncKeyCompare(const uint8_t* a, const uint8_t* b) { return def_->compareKeys(1, a, b); }

KQRecObj& KQFileObj::workRecord(std::unique_ptr<KQRecObj>& kept) {
    // The kept record is reused between calls and replaced only when the definition is another
    // object. It still holds what the last call left in it, so callers must overwrite it.
    if (!kept || kept->getFileDef() != def_) kept = std::make_unique<KQRecObj>(*def_, this);
    return *kept;
}

// ---------------------------------------------------------------- cross-reference

void KQFileObj::updateXref(int type, KQRPXrefFileObj* xref, CtFileObj* rpFile) {
    // Type is 0 for add, 1 for update and 2 for delete. Each client or contact field has its own
    // entry, which is looked up and then deleted, rewritten, added or left alone. Passing xref
    // means a rebuild: entries go into that file and are only added, never searched for. An
    // rpFile, when given, replaces the contact file that the field itself would open.
    HV_TRACE("KQFileObj::updateXref");
    const bool rebuilding = xref != nullptr;
    CtFileObj* xf = rebuilding ? xref : xrefFile_.get();
    if (!xf || !xf->rec() || !rec_ || !def_) return;
    CtRecObj* xr = xf->rec();

    // Looking contacts up moves the contact file's own current record, so it
    // works from a private copy of it.
    const bool contactFile = aopNo_ == 0 && fileNo_ == KQ_FILE_RELATE;
    const uint32_t origSeqNo = getCurrSeqNo();
    std::unique_ptr<KQRecObj> copy;
    CtRecObj* src = rec_;
    if (contactFile) {
        if (KQRecObj* own = kqRec()) {
            KQRecObj& kept = workRecord(xrefSource_);
            kept.setLockCopy(true);
            kept.importFields.clear();
            kept = *own;
            src = &kept;
        } else {
            copy = std::make_unique<KQRecObj>(*def_, this);
            copy->setLockCopy(true);
            copy->copyHeader(*rec_);
            src = copy.get();
        }
    }
    const uint32_t srcSeqNo = src->sequenceNo();

    // Stays null when the file has no Client_ID of type CLIENTID; client ids are then neither
    // compared nor written.
    BaseFld* clientIdFld = nullptr;
    if (const FldDefObj* cd = def_->searchFldName("Client_ID"); cd && cd->type == CLIENTID)
        clientIdFld = src->fldPtr("Client_ID");

    const int previousIndex = xf->setIndex(kXrefSeqFieldIndex);
    bool first = true;
    for (int32_t no : def_->getClientFldNos()) {
        // Taken before the skips below, so first means first in the definition's list, even when
        // that field turns out to be virtual and is passed over.
        const bool isFirst = first;
        first = false;
        const FldDefObj* fd = def_->getFldPhy(no);
        if (!CT_CHECK(fd != nullptr, "fldDef")) continue;
        BaseFld* fld = src->fldPtr(no);
        if (!CT_CHECK(fld != nullptr, "pFld")) continue;
        if (fd->isVirtual()) continue;

        bool remove = type == 2;
        bool changed = false;
        bool add = false;
        CtFileObj* rp = rpFile;
        if (fd->type == RELPTY) {
            if (!rp) rp = dynamic_cast<CtFileObj*>(fld->getFilePtr());
            // The contact file's own contact fields, in a maintenance open: only
            // the first is kept.
            const bool self =
                rp && rp->fileDef() == def_ && (openFlags() & (KQ_OPEN_DATA_ONLY | KQ_OPEN_OWN_SEQNO));
            if (self && !isFirst) continue;
            auto* contact = dynamic_cast<RelPtyFld*>(fld);
            if (contact && contact->isLookup()) {
                if (!CT_CHECK(rp != nullptr, "pRPFile")) continue;
                // The search does two jobs: a contact that is not found marks the entry for
                // removal, and a found one becomes the current record of rp, whose sequence number
                // is compared and stored further down. In the self case there is no search, so rp
                // stays where it is.
                if (!self && !fld->isEmpty() && !rp->searchMain(textOf(fld).c_str())) remove = true;
            } else {
                remove = true;  // free text names no contact
            }
        } else if (!CT_CHECK(fd->type == CLIENTID, "fldDef->type == CLIENTID")) {
            continue;
        }

        xf->bko.reset();
        // The parts must follow the order and widths of the index key. Field 14 of record 812
        // gives area, file, 812 as four bytes and 14 as two, so two contact fields of one record
        // never share an entry.
        xf->bko + aopName_ + fileName_ + int32_t(srcSeqNo) + int16_t(no);
        const bool found = !rebuilding && xf->searchRecord(0);
        if (found) {
            if (remove || fld->isEmpty()) {
                if (CT_CHECK(xf->lockRecord(0), "pXFile->lockRecord() == PASS")) {
                    xf->deleteRecord();
                    xf->unlockRecord();
                }
                continue;
            }
            if (fd->type == CLIENTID && !CT_CHECK(clientIdFld != nullptr, "clientId")) continue;
            // The entry is out of date when its field now names another contact: with 57 stored
            // and rp standing on record 91, it is rewritten.
            if (fd->type == RELPTY && rp &&
                uint32_t(std::strtoul(textOf(xr->fldPtr("RP_Seq_No")).c_str(), nullptr, 10)) !=
                    rp->getCurrSeqNo())
                changed = true;
            // Case is ignored, so "abc" against "ABC" does not cause a rewrite.
            if (clientIdFld &&
                ::strcasecmp(textOf(xr->fldPtr("Client_ID")).c_str(), textOf(clientIdFld).c_str()) != 0)
                changed = true;
        } else {
            add = !fld->isEmpty() && !remove;
        }
        // An add only creates entries; one already found under this key is not rewritten. On a
        // delete, a field without an entry has neither add nor changed set and ends at the next
        // line.
        if (type == 0 && !add) continue;
        if (!add && !changed) continue;

        if (add) {
            // A new entry starts blank, while a changed one is locked and keeps the record just
            // found as its base.
            xr->initializeRecord();
        } else {
            if (!CT_CHECK(!rebuilding, "!rebuildingXref")) continue;
            if (!CT_CHECK(xf->lockRecord(0), "pXFile->lockRecord() == PASS")) continue;
        }
        // A client field has no contact, so its entry carries 0 as the contact number.
        uint32_t rpSeqNo = 0;
        if (fd->type == RELPTY) {
            if (!CT_CHECK(rp != nullptr, "pRPFile")) continue;
            rpSeqNo = rp->getCurrSeqNo();
        }
        xr->fldRef("RP_Seq_No").cvtFromStr(std::to_string(rpSeqNo).c_str());
        if (clientIdFld) xr->fldRef("Client_ID").cvtFromStr(textOf(clientIdFld).c_str());
        xr->fldRef("AOP_ID").cvtFromStr(aopName_.c_str());
        xr->fldRef("File_ID").cvtFromStr(fileName_.c_str());
        xr->fldRef("Field_No").cvtFromStr(std::to_string(no).c_str());
        xr->fldRef("File_Seq_No").cvtFromStr(std::to_string(srcSeqNo).c_str());
        if (changed) {
            xf->updateRecord();
            xf->unlockRecord();
        } else if (!xf->addRecordPF()) {
            // Only an update reports a refused entry; during an add or a delete it passes
            // silently.
            if (type == 1) xf->reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        }
    }
    xf->setIndex(previousIndex);

    if (contactFile) {
        // The contact searches may have moved this file to another record, and the base update or
        // delete that follows needs the original one to be current.
        if (!hasCurrent() || getCurrSeqNo() != origSeqNo) {
            CT_CHECK(readSeqNo(origSeqNo),
                     "(!isCleared() && (rec()->getSeqNo() == origSeqNo)) || (readSeqNo(origSeqNo) == PASS)");
        }
        // Going back may have reloaded the stored record over unsaved edits, so the values are
        // returned from the private copy. This has to come after readSeqNo, or the edits would be
        // lost again.
        if (KQRecObj* own = kqRec(); own && src != rec_) *own = static_cast<KQRecObj&>(*src);
    }
}

void KQFileObj::updateEmailXRefFile(int type) {
    HV_TRACE("KQFileObj::updateEmailXRefFile");
    if (!def_ || !def_->hasType20Sw || !emailXrefFile_ || !rec_) return;
    // Only the client and contact files of area 0 take part, even if another definition has the
    // field type.
    if (aopNo_ != 0 || (fileNo_ != KQ_FILE_CLIENT && fileNo_ != KQ_FILE_RELATE)) return;
    EmailXRefSource source;
    source.sourceFile = this;
    source.areaName = aopName_;
    source.areaFileName = fileName_;
    source.keyFieldList = getEmailKeyList();
    // Read from the header flags, which is why add and update call setHdrFlags before coming here.
    source.secureClient = (rec_->hdrFlags() & KQ_HDR_SECURE_CLIENT) != 0;
    source.clientRpKey = textOf(rec_->fldPtr(fileNo_ == KQ_FILE_CLIENT ? "Client_ID" : "RP_Key"));
    if (type == 1)
        emailXrefFile_->addRecords(source);
    else if (type == 2)
        emailXrefFile_->updateRecords(source);
    else if (type == 3)
        emailXrefFile_->deleteRecords(source);
}

// ---------------------------------------------------------------- header flags, visibility

void KQFileObj::setHdrFlags(CtRecObj* record) {
    HV_TRACE("KQFileObj::setHdrFlags");
    CtRecObj* r = record ? record : rec_;
    KQCatalogView* cat = kqCatalog();
    if (!r || !def_ || !cat) return;
    const int32_t flags = cat->aopFileFlags(aopNo_, fileNo_);
    // Ordinary files, and system files that depend on a client or belong to the calendar, take
    // their flags from the client they name. The client file computes its own, and the remaining
    // system files get 0.
    if (!(flags & KQ_CAT_SYSTEM) || (flags & (KQ_CAT_CLIENT_DEPENDENT | KQ_CAT_CALENDAR))) {
        // No Client_ID field, or an empty one, means no client and therefore 0.
        int32_t header = 0;
        if (def_->searchFldName("Client_ID")) {
            BaseFld* id = r->fldPtr("Client_ID");
            if (id && !id->isEmpty()) {
                header = r->hdrFlags();  // an unknown client keeps what the record had
                auto* client = dynamic_cast<CtFileObj*>(id->getFilePtr());
                if (client) {
                    // The setting is switched on only for this seek and put back at once, so other
                    // users of the client file keep theirs.
                    const int previous = client->setAlwaysValid(1);
                    const bool found = id->seekLookupRec() != 0;
                    client->setAlwaysValid(previous);
                    if (found && client->rec()) header = KQRecObj::calcHdrFlags(*client->rec());
                }
            }
        }
        r->hdrFlags(header);
    } else if (aopNo_ == 0 && fileNo_ == KQ_FILE_CLIENT) {
        r->hdrFlags(KQRecObj::calcHdrFlags(*r));
        // For a secured client, Name and Contact become free text instead of contact lookups.
        // updateXref treats free text as naming no contact, so an update that sets Secure_Client
        // to "Y" also drops the entries of these fields.
        const bool secured = textOf(r->fldPtr("Secure_Client")) == "Y";
        for (const char* name : {"Name", "Contact"}) {
            if (!def_->searchFldName(name)) continue;
            if (auto* contact = dynamic_cast<RelPtyFld*>(r->fldPtr(name))) contact->isLookup(!secured);
        }
    } else {
        r->hdrFlags(0);
    }
}

bool KQFileObj::isValidRecord() {
    // Relies on the stored header flags, so an unsecured record is passed without looking at its
    // client. A secured one is visible only if the cache admits this user; a missing Client_ID
    // field or a missing cache hides it.
    if (gv->gvPrivilegedUser == 1 || !rec_) return true;
    if (!(rec_->hdrFlags() & KQ_HDR_SECURE_CLIENT)) return true;
    if (!CT_CHECK(rec_->getFileDef()->searchFldName("Client_ID") != nullptr,
                  "rec()->searchFldName(CLIENT_ID) != NULL"))
        return false;
    SecureClientCache* cache = kqSecureClientCache();
    if (!cache) return false;
    // The id is uppercased first, so "abc01" and "ABC01" ask for the same client.
    return cache->isValid(upper(textOf(rec_->fldPtr("Client_ID"))), gv->gvUserId);
}

bool KQFileObj::isFldForSecureClient(int32_t aopNo, int32_t fileNo, CtRecObj& record, const FldDefObj& fld) {
    // Tells whether a contact field holds free text because of a secured client. The field names
    // and the "Y" test for the client file must stay in line with setHdrFlags.
    if (aopNo != 0 || fld.type != RELPTY) return false;
    if (fileNo == KQ_FILE_CLIENT) {
        if (::strcasecmp(fld.name.c_str(), "Name") != 0 && ::strcasecmp(fld.name.c_str(), "Contact") != 0)
            return false;
        return record.getFileDef()->searchFldName("Secure_Client") &&
               textOf(record.fldPtr("Secure_Client")) == "Y";
    }
    if (fileNo == KQ_FILE_BILLTO) {
        if (::strcasecmp(fld.name.c_str(), "Contact") != 0) return false;
        // The default is reversed here: a bill-to file without the switch counts as free text, and
        // only an explicit "Y" makes the field a lookup.
        return !record.getFileDef()->searchFldName("Contact_Lookup_Sw") ||
               textOf(record.fldPtr("Contact_Lookup_Sw")) != "Y";
    }
    return false;
}

// ---------------------------------------------------------------- history size, filter, counts

void KQFileObj::checkAuditFileSize() {
    HV_TRACE("KQFileObj::checkAuditFileSize");
    if (!auditFile_ || !auditFile_->isOpen()) return;
    // Calculated in 64 bits, since 4096 MB is already 4294967296 bytes and would overflow an
    // int32_t.
    const int64_t limit = int64_t(globalsKQ().recordHistoryLimitMb) * int64_t(1048576);
    if (auditFile_->fileSize(true) <= limit) return;
    const int previous = auditFile_->setIndex(0);
    // A call removes at most one record, the first on index 0, so an oversized file shrinks over
    // repeated calls. If that record is locked elsewhere the call gives up rather than wait.
    if (auditFile_->stepRecord(CT_FIRST) && auditFile_->lockRecord(CT_LOCK_NOWAIT)) {
        auditFile_->deleteRecord();
        auditFile_->unlockRecord();
    }
    auditFile_->setIndex(previous);
}

std::string KQFileObj::getFilterHeader() {
    std::string text = CtFileObj::getFilterHeader();
    // The closing bracket is taken off so that more parts can be appended, and is put back at the
    // end.
    if (!text.empty() && text.back() == ']') text.pop_back();
    const GlobalVarsKQ& kq = globalsKQ();
    text += fmt("|ClientId=%c,%d", kq.clientIdFormat, int(kq.clientIdDecimals)).c_str();
    KQCatalogView* cat = kqCatalog();
    const int count = cat ? cat->aopFileCnt(0) : 0;
    // Files beyond the shipped ones are listed by number and name. If 40 were shipped and area 0
    // had 42, entries 40 and 41 would follow, parted by the byte 0xFF, with the trailing one
    // trimmed.
    if (count > KQ_SHIPPED_FILE_COUNT) {
        text += "|LUFileMap=";
        for (int no = KQ_SHIPPED_FILE_COUNT; no < count; ++no) {
            text += fmt("%d,%s", no, cat->aopFileName(0, no).c_str()).c_str();
            text += '\xFF';
        }
        while (!text.empty() && text.back() == '\xFF') text.pop_back();
    }
    text += "]";
    return text;
}

int KQFileObj::mirSeqNoCount() {
    // (byte 0, int32 0, int32 0) to (byte 0, int32 0, int32 0x7FFFFFFF).
    uint8_t low[9] = {};
    uint8_t high[9] = {};
    const int32_t top = 0x7FFFFFFF;
    // The last number starts at offset 5, after the one byte and the first four-byte number;
    // memcpy avoids an unaligned write.
    std::memcpy(high + 5, &top, sizeof top);
    return int(recordCount(low, high));
}

std::string KQFileObj::RPCatList() {
    if (!readResRec(kRPCatResType, 1)) return {};
    size_t length = 0;
    const uint8_t* data = getResBuffer(&length);
    if (!data) return {};
    const auto* text = reinterpret_cast<const char*>(data);
    // The length is bounded by the buffer, so a resource without a terminating zero is not read
    // past its end.
    return std::string(text, ::strnlen(text, length));
}

void KQFileObj::RPCatList(const std::string& text) {
    // One byte more than the text, for the terminating zero: "A;B" needs 4. The buffer is sized
    // before its address is fetched, and if it is still too short nothing is written.
    setResBufferSize(text.size() + 1);
    size_t length = 0;
    uint8_t* data = getResBuffer(&length);
    if (!data || length < text.size() + 1) return;
    std::memcpy(data, text.c_str(), text.size() + 1);
    updateResRec(kRPCatResType, 1);
}

/*
 * Defines the billing archive file "w9arch" and keeps the copies of its records in the practice
 * fee and cost files in step. An update or a delete with links deals with the copy first and with
 * the archive record last; when the copy cannot be reached or locked, an audit entry with the
 * record's sequence number is written in its place. Both kinds of copy share mirror slot 0, and
 * the type of the current record decides which file sits there. The sequence number is the link
 * between a record and its copy.
 */
#include "billing/archfile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "billing/baddata.h"
#include "billing/clientfile.h"
#include "billing/wbcodefile.h"
#include "billing/wbglobals.h"
#include "billing/wblinks.h"
#include "billing/wbregistry.h"
#include "records/auditfile.h"
#include "records/deftable.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The record defaults, the index rows and the mirror code find these fields by name, so renaming a
// row means changing those places too.
const FldRow kArchFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .attribs = FLD_MIRROR},
    {.name = "REC_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "TIMEKEEPER", .desc = "Timekeeper", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .attribs = FLD_MIRROR},
    {.name = "BILL_CODE", .desc = "Billing Code", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "RATE_CODE", .desc = "Rate Code", .type = SHORTVAL},
    {.name = "TCODE", .desc = "Tcode", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "TCODE_TYPE", .desc = "Tcode Type", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .attribs = FLD_MIRROR},
    {.name = "HOLD", .desc = "Hold Print", .type = CHARVAL, .attribs = FLD_MIRROR},
    {.name = "SALES_TAX", .desc = "Sales Tax", .type = SHORTVAL},
    {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
    {.name = "PHASE_TASK", .desc = "Phase Task", .type = ALPHATEXT, .length = 7, .attribs = FLD_MIRROR},
    {.name = "ACTIVITY", .desc = "Activity", .type = ALPHATEXT, .length = 7, .attribs = FLD_MIRROR},
    {.name = "EXPENSE_ADVANCE", .desc = "Expense Advance", .type = CHARVAL, .attribs = FLD_MIRROR},
    {.name = "APPLYTO_STMT_NUM", .desc = "Apply To Stmt Num", .type = LONGVAL},
    {.name = "APPLYTO_STMT_ID", .desc = "Apply To Statement Id", .type = LONGVAL},
    {.name = "UNITS", .desc = "Units", .type = DOUBLEVAL, .decimals = 2},
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .attribs = FLD_MIRROR, .decimals = 2},
    {.name = "ORIGINAL_AMT", .desc = "Original Amount", .type = MONEYVAL},
    {.name = "HOURS", .desc = "Hours", .type = DOUBLEVAL, .attribs = FLD_MIRROR, .decimals = 2},
    {.name = "CATEGORY_COST_TYPE", .desc = "Category Cost Type", .type = SHORTVAL},
    {.name = "STATEMENT_NUMBER", .desc = "Statement Num", .type = LONGVAL},
    {.name = "STATEMENT_ID", .desc = "Statement Id", .type = LONGVAL},
    {.name = "STATEMENT_DATE", .desc = "Statement Date", .type = DATEVAL},
    {.name = "COURTESY_DISCOUNT", .desc = "Courtesy Discount", .type = MONEYVAL},
    {.name = "WIP_SEQNO", .desc = "WIP Seq No", .type = LONGVAL},
    {.name = "PYMT_LINK", .desc = "Payment Link", .type = LONGVAL},
    {.name = "WORKED_HOURS", .desc = "Worked Hours", .type = DOUBLEVAL, .attribs = FLD_MIRROR, .decimals = 2},
    {.name = "QBEditSeq", .desc = "QB Edit Sequence", .type = ALPHATEXT, .length = 40, .attribs = FLD_MIRROR},
    {.name = "QBTxnID", .desc = "QB Txn ID", .type = ALPHATEXT, .length = 40, .attribs = FLD_MIRROR},
    {.name = "QBVendor", .desc = "QuickBooks Vendor", .type = ALPHATEXT, .length = 42, .attribs = FLD_MIRROR},
    {.name = "QBAcct", .desc = "QuickBooks Account", .type = ALPHATEXT, .length = 32, .attribs = FLD_MIRROR},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL},
    {.name = "GL_CHECK_NUM", .desc = "KDR Check Number", .type = LONGVAL},
    {.name = "GL_REF", .desc = "KDR Reference", .type = ALPHATEXT, .length = 13},
    {.name = "GL_RECEIPT_TYPE", .desc = "KDR Receipt Type", .type = SHORTVAL},
    {.name = "TR_SEQNO", .desc = "FDX Seq No", .type = LONGVAL},
    {.name = "FP_LINK", .desc = "Funds Payment Link", .type = LONGVAL},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000, .attribs = FLD_MIRROR},
    {.name = "CC_TRANS_ID", .desc = "CC Transaction Id", .type = ALPHATEXT, .length = 37},
};

// The position of a row matters. typeRecordCount selects index 3 and builds a key of record type
// and 16-bit number, which fits the third row, so a row put in before it would break that count.
// The two rows without IDX_DUPLICATES end in "Entry Order", which tells apart records that are
// equal in the other segments.
const IdxRow kArchIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}, {"REC_TYPE"}}},
    {.name = nullptr, .segs = {{"STATEMENT_ID"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"REC_TYPE"}, {"TIMEKEEPER"}, {"DATE"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}, {"REC_TYPE"}, {"PHASE_TASK"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"DATE"}, {"REC_TYPE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"STATEMENT_DATE"}, {"REC_TYPE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"REC_TYPE"}, {"WIP_SEQNO"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"REC_TYPE"}, {"PYMT_LINK"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"REC_TYPE"}, {"CREATE_DATE"}, {"CREATE_TIME"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"QBTxnId", 40}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}, {"REC_TYPE"}, {"DATE"}}},
};

// A missing field and a null text both give "". The result is a copy, so it does not depend on the
// field's own buffer.
std::string textOf(BaseFld* fld) {
    const char* t = fld ? fld->cvtToStr() : nullptr;
    return t ? t : "";
}

char firstChar(CtRecObj& rec, const char* name) {
    const std::string t = textOf(rec.fldPtr(name));
    return t.empty() ? '\0' : t[0];
}

}  // namespace

// Fields are added before the indexes, whose segments refer to them by name.
void ArchFileDefObj::addFieldsIndexes() {
    HV_TRACE("ArchFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kArchFields);
    addIndexTable(*this, kArchIndexes);
}

ArchFileDefObj& archFileDef() { return wbDef<ArchFileDefObj, WBG::Arch>(); }

// ---------------------------------------------------------------- record

void ArchRecObj::initializeRecord() {
    // The base call comes first so that the defaults below stand over whatever it sets.
    CtRecObj::initializeRecord();
    fldRef("CLIENT_ID").setEmpty();
    fldRef("TIMEKEEPER").cvtFromStr(std::to_string(get1stTimekeeper()).c_str());
    fldRef("DATE").setEmpty();
    for (const char* zero :
         {"AMOUNT", "RATE", "HOURS", "CATEGORY_COST_TYPE", "STATEMENT_NUMBER", "COURTESY_DISCOUNT", "UNITS"})
        fldRef(zero).cvtFromStr("0");
    fldRef("HOLD").cvtFromStr("P");
    fldRef("SOURCE").cvtFromStr("B");
    fldRef("STATEMENT_DATE").setEmpty();
    fldRef("GL_RECEIPT_TYPE").cvtFromStr("-1");
}

int16_t ArchRecObj::tcodeType() {
    // The cache is static, so the field number is shared by all archive records and relies on
    // their having one layout.
    static FldNoCache cache;
    return int16_t(wbcode::intValue(fldPtr(cachedFldPhyNo("TCODE_TYPE", cache))->cvtToStr()));
}

// ---------------------------------------------------------------- file

ArchFileObj::ArchFileObj(ClientFileObj* clientFile, uint32_t flags) : clientFile_(clientFile) {
    HV_TRACE("ArchFileObj::ArchFileObj");
    wbcode::setUpMirror(*this, "KQFEE", "Fee File", true);
    def_ = &archFileDef();
    openFile("w9arch", flags | CT_OPEN_VARLEN);
    // A tolerant open that fails leaves the object without a record. Callers have to test
    // isOpen(), and recType, syncFilter, deleteRecord and delBadData test rec_ for null.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    checkFileVers(16, 0, 0, 311, 4);
    // record_ owns the object; rec_ is a plain pointer to the same one.
    record_ = std::make_unique<ArchRecObj>(*def_);
    rec_ = record_.get();
}

ArchFileObj::~ArchFileObj() {
    // The mirror files are closed first, and rec_ is cleared before record_ frees the object, so
    // the base destructors are not left with a dangling pointer.
    mirFile[0].reset();
    feeMirror_.reset();
    costMirror_.reset();
    rec_ = nullptr;
    record_.reset();
    clientFile_ = nullptr;
}

// Gives '\0' without a record or with an empty type, which takeMirror treats as a type that has no
// copy.
char ArchFileObj::recType() { return rec_ ? firstChar(*rec_, "REC_TYPE") : '\0'; }

// Counts by index range instead of reading records. For type 'F' the range runs from ('F', 0) to
// ('F', 4096) in record type and timekeeper, so a timekeeper number outside it is not counted. The
// index selected before is put back at the end.
int32_t ArchFileObj::typeRecordCount(char type) {
    HV_TRACE("ArchFileObj::typeRecordCount");
    const int previous = setIndex(3);
    bko.reset();
    bko + type;
    bko + int16_t(0);
    // The key is copied because bko is reset and reused for the upper bound. The length is passed
    // explicitly since a binary key may hold zero bytes.
    const std::string low(reinterpret_cast<const char*>(bko.getKey()), bko.bufferSize());
    bko.reset();
    bko + type;
    bko + int16_t(4096);
    const std::string high(reinterpret_cast<const char*>(bko.getKey()), bko.bufferSize());
    const int64_t count = recordCount(low.data(), high.data());
    setIndex(previous);
    return int32_t(count);
}

bool ArchFileObj::addRecordPF() { return CtLookupFileObj::addRecordPF(); }

// Differs from addRecordPF only in reporting the failure; a caller of addRecordPF has to handle it
// alone.
bool ArchFileObj::addRecord() {
    if (CtLookupFileObj::addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return false;
}

// Moves the cached copy of the record type into the mirror slot, putting
// back the one there.
void ArchFileObj::takeMirror(char type) {
    // While a file sits in the slot its own cache pointer is empty, and mirrorType_ says which
    // cache it goes back to. With the fee file in place and a cost record current, the fee file
    // returns to feeMirror_ and KQCOST moves in.
    if (mirrorType_ == type && mirFile[0]) return;
    if (mirFile[0]) (mirrorType_ == 'C' ? costMirror_ : feeMirror_) = std::move(mirFile[0]);
    mirrorType_ = '\0';
    // Types other than 'F' and 'C' leave the slot empty, which searchMirrorBySeqNo reports as not
    // found.
    if (type != 'F' && type != 'C') return;
    std::unique_ptr<SyncFileObj>& cache = type == 'C' ? costMirror_ : feeMirror_;
    if (!cache) {
        // Each file is opened on first need. If that fails, the slot stays empty and the next call
        // tries again.
        cache = openPracticeFile(type == 'C' ? "KQCOST" : "KQFEE", 0);
        if (!cache) return;
        cache->setSyncSys(1, false);
        // setAlwaysValid reaches only files that are already open, so one opened later takes the
        // setting here.
        if (alwaysValid_) cache->setAlwaysValid(alwaysValid_);
    }
    mirFile[0] = std::move(cache);
    mirrorType_ = type;
}

void ArchFileObj::openMirrorFile(int index) {
    if (index == 0) takeMirror(recType());
}

void ArchFileObj::closeMirrorFile(int) {
    // During a big update the files stay open, which saves opening them again for each record.
    // Otherwise both kinds are closed, whatever index is passed.
    if (bigUpdateSw) return;
    mirFile[0].reset();
    feeMirror_.reset();
    costMirror_.reset();
    mirrorType_ = '\0';
}

int ArchFileObj::searchMirrorFile(int index, int) { return searchMirrorBySeqNo(index, getCurrSeqNo()); }

// Returns 1 with the copy as the current record of the mirror file, where updateRecord and
// deleteRecord then lock and change it; 0 otherwise.
int ArchFileObj::searchMirrorBySeqNo(int index, uint32_t seqNo) {
    SyncFileObj* copy = mirFile[index].get();
    if (!copy || !copy->isOpen() || !copy->rec()) return 0;
    copy->setIndex(2);
    copy->bko.reset();
    copy->bko + true;
    copy->bko + int32_t(seqNo);
    if (!copy->searchRecord(1)) return 0;
    // The record found is checked again, so a search that lands on a neighbouring key, or on a
    // record not marked as archived, counts as not found.
    return textOf(copy->rec()->fldPtr("Archived")) == "Y" &&
                   uint32_t(wbcode::intValue(textOf(copy->rec()->fldPtr("Mirror_Seq_No")).c_str())) == seqNo
               ? 1
               : 0;
}

// Decides which records have a copy at all: type 'U' never does, and of the others only those with
// tcode type 0 or 5. A record with tcode type 3, for example, is passed over.
bool ArchFileObj::syncFilter() {
    if (!rec_ || recType() == 'U') return false;
    const int16_t type = record_->tcodeType();
    return type == 0 || type == 5;
}

void ArchFileObj::syncStepSetup() { setIndex(0); }

// The same number is expected in the copy's Mirror_Seq_No, and the audit entries carry it as well.
void ArchFileObj::getSyncKey(std::string* key) {
    if (key) *key = std::to_string(getCurrSeqNo());
}

std::string ArchFileObj::mainKeyDesc() {
    char text[96];
    std::snprintf(text, sizeof text, "Client ID: %s  Archive Seq No %d",
                  textOf(rec_->fldPtr("CLIENT_ID")).c_str(), int(getCurrSeqNo()));
    return text;
}

std::string ArchFileObj::mirSrchKey() { return std::to_string(getCurrSeqNo()); }

// A null record means the file's own current record. The mirror part runs only when a mirrored
// field has changed. Failing to reach the copy does not stop the update; it only turns the
// mirroring into an audit entry.
bool ArchFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("ArchFileObj::updateRecord");
    CtRecObj& source = record ? *record : *rec_;
    if (needToSync() && isMirrorFldChg(-1) && syncSw[0]) {
        bool failed = false;
        if (!startSyncTask(0, false)) {
            failed = true;
        } else {
            openMirrorFile(0);
            // A copy that is not found is no failure: nothing is written to the mirror and no
            // audit entry is made.
            if (searchMirrorFile(0, 0)) {
                // The lock is tried without waiting, so another user's lock cannot hold up the
                // billing side. CT_LOCK_GONE leaves nothing to update and is not a failure; any
                // other refusal leads to the audit entry below.
                const int lock = lockMirrorRec(0, CT_LOCK_NOWAIT);
                if (lock == CT_LOCKED) {
                    moveMirrorFlds(*mirFile[0]->rec(), source);
                    mirFile[0]->updateRecord();
                    unlockMirrorRec(0);
                    gvLastSync = SYNC_MIRRORED;
                } else if (lock != CT_LOCK_GONE) {
                    failed = true;
                }
            }
            closeMirrorFile(0);
            endSyncTask(0);
        }
        if (failed) {
            openSyncAudFile(0);
            auditSpcRec(audFile[0].get(), AUDIT_ARCHIVE_FIELD, std::to_string(getCurrSeqNo()));
            closeSyncAudFile(0);
            gvLastSync = SYNC_AUDITED;
        }
    }
    if (!CtLookupFileObj::updateRecord(record)) return false;
    // The snapshot is created once and then refreshed after each successful update. A failed
    // update has returned above and leaves the earlier values in it.
    if (needToSync()) {
        if (!lockSnapshot_) {
            lockSnapshot_ = std::make_unique<CtRecObj>(*fileDef());
            lockSnapshot_->setHeaderCopySw(1);
        }
        *lockSnapshot_ = source;
    }
    return true;
}

// With withLinks 0 only the archive record goes. Otherwise the payables links and the mirrored
// copy are dealt with first, because the client, type, source and sequence number they need are
// read from the archive record while it is still current.
void ArchFileObj::deleteRecord(int32_t withLinks) {
    HV_TRACE("ArchFileObj::deleteRecord");
    if (!rec_) return;
    if (!withLinks) {
        CtLookupFileObj::deleteRecord();
        return;
    }
    const uint32_t seqNo = getCurrSeqNo();
    if (gv->gvAPInstalled && firstChar(*rec_, "SOURCE") == 'A') deletePayablesCostLinks('A', int32_t(seqNo));
    PracticeLinks* links = practiceLinks();
    // The copy is touched only for a record that syncFilter accepts and when the practice links
    // say that archived records are mirrored.
    if (needToSync() && syncFilter() && links && links->archivedMirror()) {
        bool failed = false;
        if (!startSyncTask(0, false)) {
            failed = true;
        } else {
            openMirrorFile(0);
            const std::string client = textOf(rec_->fldPtr("CLIENT_ID"));
            SyncFileObj* copy = mirFile[0].get();
            // Several copies can carry the same sequence number, so the loop steps through them
            // until the client ID matches too, ignoring case.
            bool found = searchMirrorBySeqNo(0, seqNo) == 1;
            while (found) {
                if (::strcasecmp(textOf(copy->rec()->fldPtr("Client_ID")).c_str(), client.c_str()) == 0) {
                    const int lock = lockMirrorRec(0, CT_LOCK_NOWAIT);
                    if (lock == CT_LOCKED) {
                        copy->deleteRecord();
                        unlockMirrorRec(0);
                    } else if (lock != CT_LOCK_GONE) {
                        failed = true;
                    }
                    // At most one copy is handled: the loop ends at the first match even when its
                    // lock was refused.
                    break;
                }
                // Another client's record under the same number is left alone.
                found =
                    copy->stepRecord(CT_NEXT) && textOf(copy->rec()->fldPtr("Archived")) == "Y" &&
                    uint32_t(wbcode::intValue(textOf(copy->rec()->fldPtr("Mirror_Seq_No")).c_str())) == seqNo;
            }
            closeMirrorFile(0);
            endSyncTask(0);
            // Unlike in updateRecord, this is also set when no matching copy was found, since none
            // is left to delete.
            if (!failed) gvLastSync = SYNC_MIRRORED;
        }
        if (failed) {
            // The ids name the file the copy belongs to and are set before the audit file is
            // opened: KQCOST for a cost record, KQFEE for any other type.
            const bool cost = recType() == 'C';
            fileIdStr = cost ? "KQCOST" : "KQFEE";
            auxIdStr = cost ? "Cost File" : "Fee File";
            openSyncAudFile(0);
            auditSpcRec(audFile[0].get(), "5", std::to_string(seqNo));
            closeSyncAudFile(0);
            gvLastSync = SYNC_AUDITED;
        }
    }
    // Reached whether the copy was deleted, missing or only audited, so trouble with the mirror
    // does not keep the archive record alive.
    CtLookupFileObj::deleteRecord();
}

bool ArchFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(clientFile_, mode, false); }

// Privileged users and files set to always valid see every record. For a restricted user a record
// without a timekeeper (0) still passes, and any other needs its number in the allowed list: with
// 3 and 7 allowed, a record of 7 is valid and one of 5 is not.
bool ArchFileObj::isValidRecord() {
    if (gv->gvPrivilegedUser || alwaysValid_) return true;
    const GlobalVarsThreadWB* t = getGlobalVarsThreadWB();
    const int16_t tkpr = int16_t(wbcode::intValue(textOf(rec_->fldPtr("TIMEKEEPER")).c_str()));
    if (!t->gvTkprRestricted || tkpr == 0) return true;
    return std::find(std::begin(t->gvAllowedTkpr), std::end(t->gvAllowedTkpr), tkpr) !=
           std::end(t->gvAllowedTkpr);
}

int ArchFileObj::setAlwaysValid(int on) {
    alwaysValid_ = on;
    if (feeMirror_) feeMirror_->setAlwaysValid(on);
    if (costMirror_) costMirror_->setAlwaysValid(on);
    return SyncFileObj::setAlwaysValid(on);
}

// Without a record each stage answers 0. Stage 1 answers 1 as soon as there is one, and stage 2
// answers 1 when the client ID is bad.
int ArchFileObj::delBadData(int stage, int) {
    if (!rec_) return 0;
    if (stage == 1) return 1;
    if (stage == 2) return isBadBillingClientId(textOf(rec_->fldPtr("CLIENT_ID"))) ? 1 : 0;
    return 0;
}

// Only stage 3 is handled here, and it just writes the log line; the other stages go to the
// overload above.
int ArchFileObj::delBadData(int stage, std::ostream& log) {
    if (stage != 3) return delBadData(stage, 0);
    if (!rec_) return 0;
    std::string id = textOf(rec_->fldPtr("CLIENT_ID"));
    // Strips leading blanks. For an ID of blanks only, find_first_not_of gives npos, and the
    // minimum limits it to the length, so the ID becomes empty.
    id.erase(0, std::min(id.size(), id.find_first_not_of(' ')));
    char line[200];
    std::snprintf(line, sizeof line, "Archive File: Invalid Record has been deleted.  Client ID = %13s\n",
                  id.c_str());
    log << line;
    return 0;
}

// The fee and cost files' upkeep of their practice-management copies.
#include "billing/tranmirror.h"

#include <strings.h>

#include <utility>

#include "billing/wbfilemgr.h"
#include "billing/wblinks.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"

using namespace tran;

namespace {

// Both search keys below and the copy lookup read the link through here. 0 and 1 stand for no
// copy, as afterAddUpdate stores 1 when there is none.
int32_t mirrorSeqNo(TranRecObj& rec) { return rec.whole("MIRROR_SEQ_NO"); }

}  // namespace

MirroredTranFileObj::MirroredTranFileObj(CtFileObj* clientFile, const char* mirrorName, const char* label)
    : TranFileObj(clientFile), mirrorName_(mirrorName) {
    syncCount = 1;
    fileIdStr = mirrorName;
    auxIdStr = label;
    fileMgr = &w9FileManager();
    setSyncSys(fileMgr->syncSysId[0], gv->gvWBInstalled && gv->gvKQInstalled);
}

// Does nothing when the copy is already open. A copy that cannot be opened leaves the slot null,
// which searchMirrorFile reads as no match.
void MirroredTranFileObj::openMirrorFile(int index) {
    if (mirFile[index]) return;
    // The mirror's own locks go through its client file: opened before the
    // mirrored write, only when record locks are in force.
    if (!clientFile_ && CtFileObj::recordLocksInUse()) openPrimaryFileForSync();
    mirFile[index] = openPracticeFile(mirrorName_, 0);
    if (!mirFile[index]) return;
    mirFile[index]->setSyncSys(1, false);
    mirFile[index]->setAlwaysValid(alwaysValid_ ? 1 : 0);
}

int MirroredTranFileObj::searchMirrorFile(int index, int) {
    const int32_t n = mirrorSeqNo(entry());
    // Copy numbers start at 2 here: with 57 stored, record 57 is read, while 0 or 1 gives 0
    // without a read.
    return n > 1 && mirFile[index] && mirFile[index]->readSeqNo(uint32_t(n)) ? 1 : 0;
}

void MirroredTranFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    TranRecObj& own = entry();
    CtRecObj* to = &dest;
    CtRecObj* from = &src;
    if (to == rec_ && rec_->sequenceNo() > 0) {
        if (billedLetter(own.hold()) != billedLetter(first(txt(src, "Hold")))) std::swap(to, from);
    }
    SyncFileObj::moveMirrorFlds(*to, *from);
    if (to == rec_) {
        // The description goes through setDescription and getDescription rather than the base
        // move, and its trimmed text is written to both sides so that they agree. setInvalidFields
        // runs last, on the fields already moved.
        const std::string d = trimRight(txt(*from, "Description"));
        own.setDescription(d);
        putText(*from, "Description", d);
        setInvalidFields(from);
    } else {
        const std::string d = trimRight(own.getDescription());
        putText(*to, "Description", d);
        own.setDescription(d);
    }
}

int MirroredTranFileObj::newRecord(CtRecObj& src) {
    openPrimaryFileForSync();
    if (!clientFile_) return 0;
    const std::string id = trimmed(txt(src, "Client_ID"));
    // An id that is blank after trimming never counts as current, so it goes to searchClient.
    // Failing here leaves the record object untouched.
    const bool current =
        clientFile_->hasCurrent() && !id.empty() &&
        ::strcasecmp(trimmed(txt(*clientFile_->rec(), "Client_ID")).c_str(), id.c_str()) == 0;
    if (!current && !searchClient(id)) return 0;
    SyncFileObj::newRecord(src);
    entry().setSrc('P');
    entry().putWhole("MIRROR_SEQ_NO", int32_t(src.sequenceNo()));
    return 1;
}

void MirroredTranFileObj::afterAddUpdate(CtRecObj* mirrorRec) {
    entry().putWhole("MIRROR_SEQ_NO", mirrorRec ? int32_t(mirrorRec->sequenceNo()) : 1);
    // The base class's update is called directly, so the billed-entry refusal and the verification
    // entries of TranFileObj::updateRecord do not apply to storing the link.
    CtFileObj::updateRecord();
}

void MirroredTranFileObj::syncStepSetup() { setIndex(0); }

void MirroredTranFileObj::getSyncKey(std::string* key) {
    if (key) *key = std::to_string(mirrorSeqNo(entry()));
}

std::string MirroredTranFileObj::mirSrchKey() { return fmt("%d", mirrorSeqNo(entry())); }

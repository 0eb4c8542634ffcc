/*
 * Locks and writes client-owned records by way of the billing client file. Lock calls are passed
 * on to that file, and each mirrored write runs prepareSync before the base class does its work,
 * so that a client file is there when a lock is needed.
 */
#include "billing/wbclientsync.h"

#include <algorithm>
#include <cstdio>

#include "billing/baddata.h"
#include "billing/clientfile.h"
#include "records/ctassert.h"
#include "runtime/trace.h"

WBClientSyncFileObj::WBClientSyncFileObj(ClientFileObj* clientFile, const char* title)
    : clientFile_(clientFile), title_(title) {}

WBClientSyncFileObj::~WBClientSyncFileObj() {
    // The mirror files go before the client file. A client file given by the caller is left open
    // for its owner.
    mirFile[0].reset();
    mirPrimFile[0].reset();
    if (ownsClientFile_) delete clientFile_;
    clientFile_ = nullptr;
}

bool WBClientSyncFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    // Zero means the current record. Otherwise the read makes the wanted record current first,
    // since its client is the one to be locked.
    if (seqNo && !readSeqNo(seqNo)) {
        if (result) *result = CT_LOCK_GONE;
        return false;
    }
    return dependent_lockRecord(clientFile_, flags, result);
}

void WBClientSyncFileObj::unlockRecord(uint32_t arg) { dependent_unlockRecord(clientFile_, arg); }

bool WBClientSyncFileObj::isRecordLocked(int mode) {
    return dependent_isRecordLocked(clientFile_, mode, true);
}

void WBClientSyncFileObj::openPrimaryFileForSync() {
    HV_TRACE("WBClientSyncFileObj::openPrimaryFileForSync");
    // A given or already opened file is kept, so repeated calls open nothing more.
    if (clientFile_) return;
    clientFile_ = new ClientFileObj(0);
    ownsClientFile_ = 1;
}

// The conversion adds records with no client file under its exclusive task,
// where no lock is taken: it never opens the client file.
void WBClientSyncFileObj::prepareSync() {
    if (!clientFile_ && needToSync() && CtFileObj::recordLocksInUse()) openPrimaryFileForSync();
}

bool WBClientSyncFileObj::addRecordPF() {
    prepareSync();
    return SyncFileObj::addRecordPF();
}

bool WBClientSyncFileObj::updateRecord(CtRecObj* record) {
    prepareSync();
    return SyncFileObj::updateRecord(record);
}

bool WBClientSyncFileObj::deleteRecord() {
    prepareSync();
    return SyncFileObj::deleteRecord();
}

int WBClientSyncFileObj::delBadData(int stage, int) {
    if (!rec()) return 0;
    if (stage == 1) return 1;
    if (stage == 2) return isBadBillingClientId(rec()->fldRef("CLIENT_ID").cvtToStr()) ? 1 : 0;
    return 0;
}

int WBClientSyncFileObj::delBadData(int stage, std::ostream& log) {
    if (stage != 3) return delBadData(stage, 0);
    if (!rec()) return 0;
    std::string id = rec()->fldRef("CLIENT_ID").cvtToStr();
    // An id of blanks only gives npos, which min turns into the full size, leaving an empty
    // string. "   45" loses three blanks and is then set right-aligned in 13 columns.
    id.erase(0, std::min(id.size(), id.find_first_not_of(' ')));
    char line[200];
    std::snprintf(line, sizeof line, "%s: Invalid Record has been deleted.  Client ID = %13s\n", title_,
                  id.c_str());
    log << line;
    return 0;
}

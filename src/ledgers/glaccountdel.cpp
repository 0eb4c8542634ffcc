// Deleting an account with its journal entries, as one unit under the ledger's lock.
#include "ledgers/glaccount.h"

#include <string>

#include "files/globallock.h"
#include "ledgers/gljournal.h"
#include "records/cttrans.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

bool AccountFileObj::deleteRecord() {
    HV_TRACE("AccountFileObj::deleteRecord");
    GlobalLockObj& ledgerLock = glLockObj();
    ledgerLock.lock();
    const uint32_t seq = getCurrSeqNo();
    const std::string acct = record_->acct();
    const char type = record_->type();
    // The account is held before any entry goes, so a busy account keeps them all.
    if (!lockRecord(0)) {
        ledgerLock.unlock(false);
        return false;
    }
    bool deleted = false;
    {
        CtTransProc unit;
        JournalFileObj journal(0);
        if (journal.deleteEntriesOfAccount(acct, *this)) {
            if (type == 'R') {
                globalsGL().retainedSeqNo = 0;
                writeLogRetainedSeqNo(0);
            }
            CtFileObj::readSeqNo(seq);
            deleted = CtFileObj::deleteRecord();
        }
    }
    unlockRecord();
    ledgerLock.unlock(false);
    return deleted;
}

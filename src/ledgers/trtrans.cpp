/*
 * Lays out the trust transaction file and its verification list, and keeps the master and bank
 * balances in step when a transaction is changed or deleted. A change or deletion first reads the
 * stored version into origRec, refuses what may not be altered, and hands over to postAndWrite.
 * That method locks the account through the master record, then the bank, and writes both balances
 * and the transaction in one unit. record_ holds the caller's values meanwhile, so the stored
 * version must not be read over it before a change. A deletion also adds a verification record
 * within the unit, which is folded into the user's earlier 'A' record if there is one.
 */
#include "ledgers/trtrans.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <ostream>

#include "files/fixedfld.h"
#include "ledgers/ledgerfields.h"
#include "ledgers/trbank.h"
#include "ledgers/trfilesh_master.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace ledger;

namespace {

// Code below finds these fields by name, so a renamed row needs its literals changed too.
// RECON_TEMP, CREATE_TIME, CHECK_MEMO and CC_TRANS_ID have no namesake in kVerifFields and so are
// not carried into a verification record.
const FldRow kTransFields[] = {
    {.name = "CASE_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "REC_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "CHECK_NUM", .desc = "Check Num", .type = LONGVAL},
    {.name = "SAVE_PURGE", .desc = "Save/Purge", .type = CHARVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL},
    {.name = "RECON", .desc = "Reconciled", .type = CHARVAL},
    {.name = "RECON_TEMP", .desc = "Reconciled Temp", .type = CHARVAL},
    {.name = "1099_BOX", .desc = "1099 Box", .type = CHARVAL},
    {.name = "STATE_TAX", .desc = "State Tax", .type = MONEYVAL},
    {.name = "PAYEE", .desc = "Payee", .type = ALPHATEXT, .length = 36},
    {.name = "PAYEE_ADDR1", .desc = "Payee Address 1", .type = ALPHATEXT, .length = 36},
    {.name = "PAYEE_ADDR2", .desc = "Payee Address 2", .type = ALPHATEXT, .length = 36},
    {.name = "PAYEE_ADDR3", .desc = "Payee Address 3", .type = ALPHATEXT, .length = 36},
    {.name = "INTEGRATE", .desc = "Integrate", .type = CHARVAL},
    {.name = "GL_REG_PYMT", .desc = "KDR Reg Credit", .type = MONEYVAL},
    {.name = "GL_FEE_PYMT", .desc = "KDR Fee Credit", .type = MONEYVAL},
    {.name = "GL_EXP_PYMT", .desc = "KDR Exp Credit", .type = MONEYVAL},
    {.name = "GL_ADV_PYMT", .desc = "KDR Adv Credit", .type = MONEYVAL},
    {.name = "W9_REG_PYMT", .desc = "Vanto Reg Pymt", .type = MONEYVAL},
    {.name = "W9_FEE_PYMT", .desc = "Vanto Fee Credit", .type = MONEYVAL},
    {.name = "W9_EXP_PYMT", .desc = "Vanto Exp Credit", .type = MONEYVAL},
    {.name = "W9_ADV_PYMT", .desc = "Vanto Adv Credit", .type = MONEYVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL},
    {.name = "CHECK_MEMO", .desc = "Check Memo", .type = ALPHATEXT, .length = 36},
    {.name = "CC_TRANS_ID", .desc = "CC Transaction Id", .type = ALPHATEXT, .length = 37},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 180},
};

// Row order matters: stepByTrust selects CASE_BANK_REF as index 1. It is the one index here
// without IDX_DUPLICATES, so a reference number occurs once per client and bank.
const IdxRow kTransIndexes[] = {
    {.name = "CASE_BANK_REF", .desc = "Client Bank Reference", .segs = {{"CASE_ID"}, {"BANK"}, {"REF_NUM"}}},
    {.name = "BANK_CHECK",
     .desc = "Bank Check",
     .attribs = IDX_DUPLICATES,
     .segs = {{"BANK"}, {"CHECK_NUM"}}},
    {.name = "PAYEE_DATE",
     .desc = "Payee Date",
     .attribs = IDX_DUPLICATES,
     .segs = {{"PAYEE", 36}, {"DATE"}}},
    {.name = "BANK_CHECK2",
     .desc = "Bank Check",
     .attribs = IDX_DUPLICATES,
     .segs = {{"BANK"}, {"CHECK_NUM"}}},
    {.name = "RECON", .desc = "Reconciled", .attribs = IDX_DUPLICATES, .segs = {{"RECON"}}},
    {.name = "RECON_TEMP", .desc = "Reconciled Temp", .attribs = IDX_DUPLICATES, .segs = {{"RECON_TEMP"}}},
    {.name = "DATE", .desc = "Date", .attribs = IDX_DUPLICATES, .segs = {{"DATE"}}},
    {.name = "CREATED",
     .desc = "Created",
     .attribs = IDX_DUPLICATES,
     .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
};

// MODE, CLIENT_NAME and WORK_DESCRIPTION have no source in the transaction;
// ChkDepVerFileObj::addRecord fills them after the copy by name.
const FldRow kVerifFields[] = {
    {.name = "CASE_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "REC_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "CHECK_NUM", .desc = "Check Num", .type = LONGVAL},
    {.name = "SAVE_PURGE", .desc = "Save/Purge", .type = CHARVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL},
    {.name = "RECON", .desc = "Reconciled", .type = CHARVAL},
    {.name = "1099_BOX", .desc = "1099 Box", .type = CHARVAL},
    {.name = "STATE_TAX", .desc = "State Tax", .type = MONEYVAL},
    {.name = "PAYEE", .desc = "Payee", .type = ALPHATEXT, .length = 36},
    {.name = "PAYEE_ADDR1", .desc = "Payee Address 1", .type = ALPHATEXT, .length = 36},
    {.name = "PAYEE_ADDR2", .desc = "Payee Address 2", .type = ALPHATEXT, .length = 36},
    {.name = "PAYEE_ADDR3", .desc = "Payee Address 3", .type = ALPHATEXT, .length = 36},
    {.name = "INTEGRATE", .desc = "Integrate", .type = CHARVAL},
    {.name = "GL_REG_PYMT", .desc = "KDR Reg Credit", .type = MONEYVAL},
    {.name = "GL_FEE_PYMT", .desc = "KDR Fee Credit", .type = MONEYVAL},
    {.name = "GL_EXP_PYMT", .desc = "KDR Exp Credit", .type = MONEYVAL},
    {.name = "GL_ADV_PYMT", .desc = "KDR Adv Credit", .type = MONEYVAL},
    {.name = "W9_REG_PYMT", .desc = "Vanto Reg Pymt", .type = MONEYVAL},
    {.name = "W9_FEE_PYMT", .desc = "Vanto Fee Credit", .type = MONEYVAL},
    {.name = "W9_EXP_PYMT", .desc = "Vanto Exp Credit", .type = MONEYVAL},
    {.name = "W9_ADV_PYMT", .desc = "Vanto Adv Credit", .type = MONEYVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "MODE", .desc = "Mode", .type = CHARVAL},
    {.name = "CLIENT_NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
    {.name = "WORK_DESCRIPTION", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 180},
};

// USER_TRANS must stay the third row, since the folding search calls setIndex(3), and its segments
// must keep the order in which buildSrchKey appends them.
const IdxRow kVerifIndexes[] = {
    {.name = "USER", .desc = "User", .segs = {{"USER_ID"}, {"Entry Order"}}},
    {.name = "USER_MODE", .desc = "User Mode", .segs = {{"USER_ID"}, {"MODE"}, {"Entry Order"}}},
    {.name = "USER_TRANS",
     .desc = "User Transaction",
     .attribs = IDX_DUPLICATES,
     .segs = {{"USER_ID"}, {"CASE_ID"}, {"BANK"}, {"REF_NUM"}, {"MODE"}}},
    {.name = "USER_MODE_BANK",
     .desc = "User Mode Bank",
     .segs = {{"USER_ID"}, {"MODE"}, {"BANK"}, {"Entry Order"}}},
};

// Client ids match in any case: "AB1" and "ab1" are one client. The verification search has to
// allow for this, because its key order does tell the cases apart.
bool sameClient(CtRecObj& a, CtRecObj& b) {
    return strcasecmp(text(a, "CASE_ID").c_str(), text(b, "CASE_ID").c_str()) == 0;
}
bool sameAccount(CtRecObj& a, CtRecObj& b) {
    return sameClient(a, b) && number(a, "BANK") == number(b, "BANK");
}

// Reports a refused change as this file's consistency check.
void refuse(const char* expression) { consistencyCheck(false, expression, "trfilesh", __LINE__); }

struct Definitions {
    ChkDepFileDefObj trans;
    ChkDepVerFileDefObj verif;
};
// Built on the first call, so a definition asked for during another file's static initialization
// is already constructed.
Definitions& definitions() {
    static Definitions d;
    return d;
}

}  // namespace

void ChkDepFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kTransFields);
    addIndexTable(*this, kTransIndexes);
}
void ChkDepVerFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kVerifFields);
    addIndexTable(*this, kVerifIndexes);
}
ChkDepFileDefObj& chkDepFileDef() {
    ChkDepFileDefObj& def = definitions().trans;
    def.staticFileInit();
    return def;
}
ChkDepVerFileDefObj& chkDepVerFileDef() {
    ChkDepVerFileDefObj& def = definitions().verif;
    def.staticFileInit();
    return def;
}

// ----------------------------------------------------------------- record

void ChkDepRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fldRef("CASE_ID").setEmpty();
    if (auto* d = dynamic_cast<DateFld*>(fldPtr("DATE"))) d->setToCurrent();
    put(*this, "REC_TYPE", "C");
    put(*this, "SAVE_PURGE", "S");
    put(*this, "INTEGRATE", "N");
    put(*this, "1099_BOX", "N");
    put(*this, "RECON", "N");
    for (const char* name : {"AMOUNT", "STATE_TAX", "GL_REG_PYMT", "GL_FEE_PYMT", "GL_EXP_PYMT",
                             "GL_ADV_PYMT", "W9_REG_PYMT", "W9_FEE_PYMT", "W9_EXP_PYMT", "W9_ADV_PYMT"})
        put(*this, name, "0.00");
    put(*this, "USER_ID", gv->gvUserId);
    if (auto* d = dynamic_cast<DateFld*>(fldPtr("CREATE_DATE"))) d->setToCurrent();
    fldRef("CREATE_TIME").setEmpty();
}

// A deposit of 100 gives +100 and +100. An unnumbered check of 250 gives master -250 and bank 0;
// once it is numbered 1042 the bank gets -250 as well. Numbering a stored check therefore moves
// the bank by -250 - 0 and the master by -250 - (-250) = 0.
TrustAmounts trustAmountsOf(CtRecObj& t) {
    const double amount = roundToCents(number(t, "AMOUNT"));
    const char type = firstChar(t, "REC_TYPE");
    TrustAmounts a;
    if (type == 'D') {
        a.master = amount;
        a.bank = amount;
        return a;
    }
    a.master = -amount;
    if ((type == 'C' && number(t, "CHECK_NUM") > 0) || type == 'E' || type == 'V') a.bank = -amount;
    return a;
}

// From 1041 a check 1042 gives 1042, while from 1042 a late check 1000 leaves 1042. After 99999999
// only number 1 restarts the count. A deposit or an 'E' changes nothing, whatever number it
// carries.
int32_t nextLastCheck(int32_t lastCheck, char recType, int32_t checkNum) {
    if (recType != 'C' && recType != 'V') return lastCheck;
    if (lastCheck == 99999999 && checkNum == 1) return 1;
    return lastCheck < checkNum ? checkNum : lastCheck;
}

// ------------------------------------------------------------------- file

ChkDepFileObj::ChkDepFileObj(MasterFileObj* master, uint32_t openFlags) : masterFile(master) {
    HV_TRACE("ChkDepFileObj::ChkDepFileObj");
    def_ = &chkDepFileDef();
    openFile("f9trans", openFlags | CT_OPEN_VARLEN);
    // A tolerant open that failed leaves record_ and origRec null, which is why lockRecord and
    // stepByTrust test record_ first.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    record_ = std::make_unique<ChkDepRecObj>();
    origRec = std::make_unique<ChkDepRecObj>();
    rec_ = record_.get();
}

ChkDepFileObj::~ChkDepFileObj() {
    // The members are destroyed before the base class destructor runs, so the base pointer into
    // record_ is cleared while record_ still exists.
    rec_ = nullptr;
    if (ownsMasterFile) delete masterFile;
}

// There is no lock on the transaction itself: its account's master record stands for it. The
// method makes sure the master file is on that account, looking it up by client and bank if it has
// no current record, and then locks the master.
bool ChkDepFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    HV_TRACE("ChkDepFileObj::lockRecord");
    auto answer = [&](int r) {
        if (result) *result = r;
        return r == CT_LOCKED;
    };
    if (!masterFile || !record_ || !masterFile->masterRec()) return answer(CT_LOCK_GONE);
    // With a sequence number another transaction is loaded, perhaps of another account, so the
    // master's current record is dropped and looked up again below.
    if (seqNo != 0) {
        if (!readSeqNo(seqNo)) return answer(CT_LOCK_GONE);
        masterFile->clearRecord();
    }
    if (!masterFile->hasCurrent()) {
        ClientIdFld id(text(*record_, "CASE_ID").c_str());
        if (!masterFile->searchTrustBank(id, int16_t(number(*record_, "BANK")))) return answer(CT_LOCK_GONE);
    }
    // A master that was already current is not moved to the transaction's account. If the two
    // differ, the lock is refused, as it would otherwise cover the wrong account.
    if (!sameAccount(*masterFile->masterRec(), *record_)) return answer(CT_LOCK_GONE);
    return dependent_lockRecord(masterFile, flags, result);
}

void ChkDepFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(masterFile, seqNo); }

bool ChkDepFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(masterFile, mode, true); }

// The key prefix is built from the master's client and bank, the first two segments of index 1, so
// the steps stay within one account and run in reference number order.
bool ChkDepFileObj::stepByTrust(int direction) {
    HV_TRACE("ChkDepFileObj::stepByTrust");
    if (!masterFile || !masterFile->masterRec() || !record_) return false;
    changeSet(0);
    setIndex(1);
    bko.reset();
    masterFile->masterRec()->fldRef("CASE_ID").appendBko(&bko);
    bko + int16_t(number(*masterFile->masterRec(), "BANK"));
    bool found = stepSet(direction);
    // A voided transaction is stepped over in the same direction; from the
    // first or last one on, that is onwards.
    const int onwards = direction == CT_FIRST ? CT_NEXT : direction == CT_LAST ? CT_PREV : direction;
    while (found && skipVoidedSw && firstChar(*record_, "SAVE_PURGE") == 'V') found = stepSet(onwards);
    return found;
}

// lockedHere tells the caller whether it must give the lock up. It stays false when the account
// was already held, so a lock taken earlier outlives the operation. origRec must be loaded before
// the call, since the held master is compared with it.
bool ChkDepFileObj::holdAccount(bool& lockedHere) {
    lockedHere = false;
    MasterRecObj* m = masterFile->masterRec();
    if (masterFile->hasCurrent() && sameAccount(*m, *origRec) && isRecordLocked(1)) return true;
    // Without a current record, lockRecord looks the master up by the client and bank in record_.
    masterFile->clearRecord();
    // The caller's values stay in the record object (same client and bank as
    // stored): only the master is read.
    lockedHere = lockRecord(CT_LOCK_DEP_NOREREAD);
    return lockedHere;
}

// Either side may be null but not both: a deletion passes no `on`. The balances move by the
// difference, so a deposit changed from 100 to 150 adds 50 to master and bank, and a deleted
// deposit of 100 takes 100 off each. `write` runs last, after the balances, and its failure
// cancels them too.
template <class Write>
bool ChkDepFileObj::postAndWrite(CtRecObj* off, CtRecObj* on, Write write) {
    CtRecObj& account = on ? *on : *off;
    const TrustAmounts after = on ? trustAmountsOf(*on) : TrustAmounts{};
    const TrustAmounts before = off ? trustAmountsOf(*off) : TrustAmounts{};
    bool lockedHere = false;
    if (!holdAccount(lockedHere)) return false;
    // Gives the account lock up on each return from here on, the busy bank's included, but only if
    // holdAccount took it. As it runs at scope exit, the bank has been unlocked before.
    struct Release {
        ChkDepFileObj& file;
        bool on;
        ~Release() {
            if (on) file.unlockRecord();
        }
    } release{*this, lockedHere};

    if (!bankFile_) bankFile_ = std::make_unique<BankFileObj>(0);
    BankFileObj& bank = *bankFile_;
    bool bankHeld = false;
    // When the bank file is not open or lacks this bank, bankHeld stays false and only the
    // master's balance is posted.
    if (bank.isOpen() && bank.searchBank(int16_t(number(account, "BANK")))) {
        // A busy bank refuses the whole operation: its balance must follow.
        if (!bank.lockRecord(0)) return false;
        bankHeld = true;
    }
    bool ok = true;
    {
        // The inner block ends the unit before the master is read again and the bank is unlocked,
        // so other users cannot get at the bank's balance while it is still uncommitted.
        CtTransProc unit(CtTransProc::Unit{});
        MasterRecObj& m = *masterFile->masterRec();
        putMoney(m, "CURR_BAL", number(m, "CURR_BAL") + after.master - before.master);
        ok = masterFile->CtFileObj::updateRecord();
        if (ok && bankHeld) {
            BankRecObj& b = *bank.bankRec();
            b.setMoney("CURR_BAL", b.getMoney("CURR_BAL") + after.bank - before.bank);
            // A deletion leaves LAST_CHECK alone: the number does not fall back when a transaction
            // goes.
            if (on)
                b.setLong("LAST_CHECK", nextLastCheck(b.getLong("LAST_CHECK"), firstChar(*on, "REC_TYPE"),
                                                      int32_t(number(*on, "CHECK_NUM"))));
            ok = bank.CtFileObj::updateRecord();
        }
        // The transaction is written only if the balance updates before it succeeded; a failure in
        // any of them leads to the cancel below.
        ok = ok && write();
        if (ok)
            ok = unit.commit();
        else
            unit.cancel();
    }
    // The master record object still carries the new CURR_BAL after a cancel, so it is loaded
    // again from the file.
    if (!ok) masterFile->readSeqNo(masterFile->getCurrSeqNo());
    if (bankHeld) bank.unlockRecord();
    return ok;
}

bool ChkDepFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("ChkDepFileObj::updateRecord");
    // A record passed in is written as it is, with no balance posted; only the call without one
    // goes through the checks and postAndWrite.
    if (record != nullptr) return CtFileObj::updateRecord(record);
    if (!masterFile || !masterFile->masterRec()) return false;
    const uint32_t seq = getCurrSeqNo();
    // Reading into origRec leaves the caller's new values in record_ untouched, so both versions
    // are at hand for the comparison and the posting.
    if (!readSeqNo(seq, origRec.get())) {
        refuse("readSeqNo(getCurrSeqNo(), origRec) == PASS");
        return false;
    }
    // postAndWrite posts both versions to a single account, so a transaction moved to another
    // client or bank would be taken off the wrong balances. A change only in the case of the
    // client id passes.
    if (!sameAccount(*record_, *origRec)) {
        refuse("strcmp(\"updateRecord\", \"cannot change client or bank\") == 0");
        return false;
    }
    // A check without a number may still be given one; a number above 0 is fixed from then on.
    if (number(*record_, "CHECK_NUM") != number(*origRec, "CHECK_NUM") && number(*origRec, "CHECK_NUM") > 0) {
        refuse("strcmp(\"updateRecord\", \"cannot change check number\") == 0");
        return false;
    }
    return postAndWrite(origRec.get(), record_.get(), [&] {
        record_->setSequenceNo(seq);
        // The qualified call writes the record through the base class; an unqualified one would
        // enter this method again without end.
        return CtFileObj::updateRecord();
    });
}

bool ChkDepFileObj::deleteRecord() {
    HV_TRACE("ChkDepFileObj::deleteRecord");
    if (!masterFile || !masterFile->masterRec()) return false;
    // The stored version is the one judged and taken off.
    const uint32_t seq = getCurrSeqNo();
    if (!readSeqNo(seq, origRec.get())) return false;
    // Judged on the stored values, so an edit in the record object that was never written cannot
    // make a transaction deletable. The check number blocks type 'C' only; a numbered 'V' or 'E'
    // passes.
    if (firstChar(*origRec, "RECON") == 'Y') return false;
    if (firstChar(*origRec, "REC_TYPE") == 'C' && number(*origRec, "CHECK_NUM") > 0) return false;
    *record_ = *origRec;
    record_->setSequenceNo(seq);
    return postAndWrite(origRec.get(), nullptr, [&] {
        // Written before the deletion, while record_ holds the stored values and the master file
        // is on the locked account, whose client name and work description the entry takes.
        if (verifSw) {
            ChkDepVerFileObj verif(0);
            verif.addRecord('D', *record_, *masterFile);
        }
        record_->setSequenceNo(seq);
        return CtFileObj::deleteRecord();
    });
}

int ChkDepFileObj::delBadData(int request, int) { return trustCaseBadData(*record_, request); }

int ChkDepFileObj::delBadData(int request, std::ostream& out) {
    // Requests 1 and 2 are answered without the stream; only 3 writes to it.
    if (request != 3) return delBadData(request, 0);
    writeTrustCaseBadDataLine(*record_, "Trust Transaction File", out);
    return 0;
}

// ----------------------------------------------------------- verification

ChkDepVerRecObj& ChkDepVerRecObj::operator=(CtRecObj& transaction) {
    // Clearing first keeps MODE, CLIENT_NAME and WORK_DESCRIPTION of an earlier entry from
    // surviving, as the copy by name does not reach them.
    initializeRecord();
    copyFieldsWithSameName(transaction);
    return *this;
}

ChkDepVerFileObj::ChkDepVerFileObj(uint32_t openFlags) {
    HV_TRACE("ChkDepVerFileObj::ChkDepVerFileObj");
    def_ = &chkDepVerFileDef();
    openFile("f9verif", openFlags | CT_OPEN_VARLEN);
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    record_ = std::make_unique<ChkDepVerRecObj>();
    rec_ = record_.get();
}

ChkDepVerFileObj::~ChkDepVerFileObj() { rec_ = nullptr; }

void ChkDepVerFileObj::addRecord(char mode, CtRecObj& transaction, MasterFileObj& master) {
    HV_TRACE("ChkDepVerFileObj::addRecord");
    savedRec.reset();
    *record_ = transaction;
    put(*record_, "USER_ID", gv->gvUserId);
    put(*record_, "MODE", std::string(1, mode));
    if (MasterRecObj* m = master.masterRec()) {
        put(*record_, "CLIENT_NAME", m->clientName());
        put(*record_, "WORK_DESCRIPTION", m->clientDesc());
    }
    // The folding search reads other records into record_, so the new values are kept in savedRec
    // for comparing and copying.
    if (mode == 'C' || mode == 'D') {
        savedRec = std::make_unique<ChkDepVerRecObj>();
        *savedRec = *record_;
    } else if (mode == 'O') {
        // Only the stored mode becomes 'C'. The call below still passes 'O', so the old values are
        // added without being folded into the 'A' record.
        put(*record_, "MODE", "C");
        put(*record_, "DESCRIPTION", "");
    }
    addRecord(mode);
    savedRec.reset();
}

// After adding the record it looks for the same user's 'A' record of the transaction. If a deposit
// was entered and then changed, the list holds the 'C' record and an 'A' record with the new
// values; if it was deleted, the 'A' record is marked 'D' with amount 0.00.
void ChkDepVerFileObj::addRecord(char mode) {
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        return;
    }
    if ((mode != 'C' && mode != 'D') || !savedRec) return;
    const int previous = setIndex(3);
    const std::string user = text(*savedRec, "USER_ID");
    // Upper case sorts before lower case. For "Ab1" the search starts at "AB1" and may stop only
    // past "ab1". Other clients such as "AC5" lie between the two, so a record that does not match
    // is skipped and does not end the loop.
    std::string highest = text(*savedRec, "CASE_ID");
    for (char& ch : highest) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    buildSrchKey();
    // The client's id in any case: from its upper-case form (the first in key
    // order) to its lower-case form (the last).
    for (bool found = searchRecord(1); found; found = stepRecord(CT_NEXT)) {
        if (text(*record_, "USER_ID") != user || text(*record_, "CASE_ID") > highest) break;
        if (!isAddRec()) continue;
        if (lockRecord(0)) {
            modifyAddRec(mode);
            CtFileObj::updateRecord();
            unlockRecord();
        }
        break;
    }
    // The caller's index is put back however the loop ended; the returns above come before it was
    // changed.
    setIndex(previous);
}

// Appends the segments of USER_TRANS in index order, ending with mode 'A'. It overwrites the
// client id in record_ with its upper-case form, so the record must have been added before and its
// values kept in savedRec.
void ChkDepVerFileObj::buildSrchKey() {
    bko.reset();
    record_->fldRef("USER_ID").appendBko(&bko);
    // Upper case sorts first: the search starts before every case of the id.
    std::string upper = text(*record_, "CASE_ID");
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (auto* id = dynamic_cast<ClientIdFld*>(record_->fldPtr("CASE_ID"))) id->setStr(upper.c_str());
    record_->fldRef("CASE_ID").appendBko(&bko);
    record_->fldRef("BANK").appendBko(&bko);
    record_->fldRef("REF_NUM").appendBko(&bko);
    bko + 'A';
}

// Needs savedRec, which addRecord(char) has checked before the search starts.
bool ChkDepVerFileObj::isAddRec() {
    return text(*record_, "USER_ID") == text(*savedRec, "USER_ID") && sameClient(*record_, *savedRec) &&
           number(*record_, "BANK") == number(*savedRec, "BANK") &&
           number(*record_, "REF_NUM") == number(*savedRec, "REF_NUM") && firstChar(*record_, "MODE") == 'A';
}

void ChkDepVerFileObj::modifyAddRec(char mode) {
    if (mode == 'C') {
        // The copy must not change which record is rewritten, so the sequence number of the 'A'
        // record found is kept and set again. savedRec carries mode 'C', hence the 'A' put back
        // after it.
        const uint32_t seq = record_->sequenceNo();
        *record_ = *savedRec;
        record_->setSequenceNo(seq);
        put(*record_, "MODE", "A");
    } else {
        // The entry keeps its other fields, so the list still shows what was entered and then
        // deleted.
        put(*record_, "SAVE_PURGE", "D");
        put(*record_, "AMOUNT", "0.00");
    }
}

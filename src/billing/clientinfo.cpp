// What a billing client carries besides its stored fields, moved between its
// record and the files that keep it: the four notes, the bill-to entries and
// the trust balances by bank.
#include <cmath>

#include "billing/billto.h"
#include "billing/clientfile.h"
#include "billing/note.h"
#include "billing/trustlink.h"
#include "records/numflds.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

namespace {

// Banks 0 to 98 hold balances; the last slot is never a bank.
constexpr int kTrustBanks = 99;

}  // namespace

void ClientFileObj::openNoteFile() {
    if (noteFile) return;
    noteFile = makeOnDemand(new NoteFileObj(this, openFlags()));
    noteFile->changeSet(0);
    noteFile->syncSw[0] = syncSw[0] ? 1 : 0;
}

void ClientFileObj::readNoteType(char type, std::string& text) {
    NoteFileObj& notes = *noteFile;
    // A note that is not there leaves no stale text behind.
    if (notes.noteRec() && notes.searchType(type) == 1)
        text = notes.noteRec()->getDesc();
    else
        text.clear();
}

void ClientFileObj::readNotes() {
    HV_TRACE("ClientFileObj::readNotes");
    openNoteFile();
    ClientRecObj& client = *clientRec();
    readNoteType('N', client.noteN);
    readNoteType('I', client.noteI);
}

void ClientFileObj::readStmtInfo() {
    HV_TRACE("ClientFileObj::readStmtInfo");
    openNoteFile();
    ClientRecObj& client = *clientRec();
    readNoteType('B', client.noteB);
    readNoteType('E', client.noteE);
    if (!billtoFile) billtoFile = makeOnDemand(new BilltoFileObj(this, openFlags()));
    client.billTo.initFromDisk(billtoFile.get(), &client);
}

bool ClientFileObj::updateTrustInfo() {
    HV_TRACE("ClientFileObj::updateTrustInfo");
    if (!clientTrustFile) {
        clientTrustFile = makeOnDemand(new ClientTrustFileObj(this, 0));
        clientTrustFile->changeSet(0);
        clientTrustFile->setIndex(1);
    }
    ClientTrustFileObj& trust = *clientTrustFile;
    if (!trust.isOpen() || !trust.rec()) return false;
    ClientRecObj& client = *clientRec();
    trust.clearRecord();
    while (trust.stepByClient(CT_FIRST))
        if (!trust.deleteRecord()) return false;
    ClientTrustRecObj& rec = *trust.rec();
    for (int bank = 0; bank < kTrustBanks; ++bank) {
        MoneyFld& balance = client.trustBalances[size_t(bank)];
        if (std::fabs(balance.cvtToDouble()) < 0.00001) continue;
        rec.initializeRecord();
        rec.fldRef("CLIENT_ID").copyFrom(client.clientId());
        rec.setBank(int16_t(bank));
        rec.setAmount(balance);
        if (!trust.addRecordPF()) {
            trust.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
            return false;
        }
    }
    return true;
}

/*
 * Keeps the two installed interfaces in file-level pointers and forwards the billing calls to
 * them, answering null or false, or doing nothing, while the pointer a call needs is null.
 */
#include "billing/wblinks.h"

#include "records/syncfile.h"

namespace {
// Both pointers are borrowed: nothing here deletes them, so an installed object must outlive its
// installation.
PracticeLinks* gPractice = nullptr;
LedgerLinks* gLedger = nullptr;
}  // namespace

PracticeLinks* setPracticeLinks(PracticeLinks* links) {
    PracticeLinks* old = gPractice;
    gPractice = links;
    return old;
}

LedgerLinks* setLedgerLinks(LedgerLinks* links) {
    LedgerLinks* old = gLedger;
    gLedger = links;
    return old;
}

PracticeLinks* practiceLinks() { return gPractice; }
LedgerLinks* ledgerLinks() { return gLedger; }

std::unique_ptr<SyncFileObj> openPracticeFile(const std::string& mirrorId, uint32_t flags) {
    return gPractice ? gPractice->openFile(mirrorId, flags) : nullptr;
}

bool trustAccountsExist(const std::string& clientId) {
    return gLedger && gLedger->trustAccountsExist(clientId);
}

void deletePayablesCostLinks(char fileLetter, int32_t seqNo) {
    if (gLedger) gLedger->deleteCostLinks(fileLetter, seqNo);
}

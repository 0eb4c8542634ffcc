// The billing side of practice management's mirrored files: putting a billing
// file into a practice-management file's mirror slot, the fee-split question
// the client mirror asks, and the links through which the journal, fee and
// cost files reach billing's note, fee, cost and archive files.
#pragma once

#include <memory>
#include <string>

#include "practice/kqjournal.h"
#include "practice/kqtrans.h"

class CtFileObj;
class SyncFileObj;

// Puts an opened billing file into mirror slot `index` of `file` (with the
// billing client file it is built over, if any, beside it): the billing
// file's own mirroring back into practice management is switched off, so no
// change echoes, and it takes the file's always-valid switch.
void kqSetBillingMirror(SyncFileObj& file, int index, std::unique_ptr<SyncFileObj> billing,
                        std::unique_ptr<CtFileObj> clients = nullptr);

// Whether the billing client of the id takes part in a fee split, as the main
// client or as the split client (ids compared ignoring case).
bool kqInBillingSplitFee(const std::string& clientId);

// The links over billing's own note, fee, cost and archive classes.
class KQBillingLinks : public KQBillingNoteLink, public KQBillingTranLink {
public:
    std::unique_ptr<SyncFileObj> openNoteFile(std::unique_ptr<CtFileObj>* clients) override;
    bool searchType(SyncFileObj& notes, const std::string& clientId, char noteType) override;
    std::unique_ptr<SyncFileObj> openTranFile(char kind, std::unique_ptr<CtFileObj>* clients) override;
    bool setInvalidFields(SyncFileObj& billing, CtRecObj& pmRec) override;
    std::unique_ptr<CtFileObj> openArchiveFile() override;
};

// Installs the process's billing links for the journal, fee and cost files;
// stopKQBillingLinks takes them out again (links installed by others stay).
void installKQBillingLinks();
void stopKQBillingLinks();

/*
 * Joins practice management's files to billing's through two routes. Callers that hold a file of
 * their own hand an opened billing file to the mirror-slot function, while callers that know only
 * the link interfaces receive freshly opened billing files from one process-wide link object.
 * Note, fee and cost files each come with the client file they are built over, and the two must be
 * kept together.
 */
#include "practice/kqbillmirror.h"

#include <strings.h>

#include "billing/archfile.h"
#include "billing/clientfile.h"
#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/note.h"
#include "billing/split.h"
#include "records/idflds.h"
#include "records/syncfile.h"
#include "runtime/trace.h"

namespace {

// The practice-management program's system id in the billing files' mirror
// settings.
constexpr int32_t kPracticeSystem = 2;

// A field the record lacks and a field without text both read as an empty string, so callers need
// no null checks.
std::string fieldText(CtRecObj& record, const char* name) {
    BaseFld* fld = record.fldPtr(name);
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

// Built on the first call and the same object ever after, which lets the stop function recognise
// its own links by address.
KQBillingLinks& processLinks() {
    static KQBillingLinks links;
    return links;
}

}  // namespace

void kqSetBillingMirror(SyncFileObj& file, int index, std::unique_ptr<SyncFileObj> billing,
                        std::unique_ptr<CtFileObj> clients) {
    // An occupied slot keeps its file. Both arguments are owned here, so a refused call destroys
    // them.
    if (index < 0 || index > 1 || file.mirFile[index] || !billing) return;
    billing->setSyncSys(kPracticeSystem, false);
    // The setter answers the previous value, so the switch is read by setting 0 and putting the
    // answer back. The CtFileObj qualifier bypasses any override in the file's own class.
    const int alwaysValid = file.CtFileObj::setAlwaysValid(0);
    file.CtFileObj::setAlwaysValid(alwaysValid);
    billing->setAlwaysValid(alwaysValid);
    file.mirPrimFile[index] = std::move(clients);
    file.mirFile[index] = std::move(billing);
}

bool kqInBillingSplitFee(const std::string& clientId) {
    HV_TRACE("kqInBillingSplitFee");
    SplitFileObj split(nullptr, 0);
    if (!split.isOpen() || !split.rec()) return false;
    ClientIdFld id(clientId.c_str());
    const char* idText = id.cvtToStr();
    const std::string wanted = idText ? idText : "";
    // The first record at or after the client on the main-client index, then
    // on the split-client index.
    for (const auto& [index, field] : {std::pair{1, "MAIN_CLIENT_ID"}, std::pair{2, "SPLIT_CLIENT_ID"}}) {
        split.setIndex(index);
        split.bko.reset();
        id.appendBko(&split.bko);
        // The search may stop on a later client, so the found id is compared: if 100 is absent and
        // the search lands on 105, this index gives no match.
        if (split.searchRecord(1) &&
            ::strcasecmp(fieldText(*split.rec(), field).c_str(), wanted.c_str()) == 0)
            return true;
    }
    return false;
}

std::unique_ptr<SyncFileObj> KQBillingLinks::openNoteFile(std::unique_ptr<CtFileObj>* clients) {
    HV_TRACE("KQBillingLinks::openNoteFile");
    auto clientFile = std::make_unique<ClientFileObj>(0);
    auto notes = std::make_unique<NoteFileObj>(clientFile.get(), 0);
    // Switched off here already, so the note file doesn't echo changes even when it never enters a
    // mirror slot.
    notes->setSyncSys(kPracticeSystem, false);
    if (clients)
        *clients = std::move(clientFile);
    else
        notes.reset();  // the note file cannot outlive its client file
    return notes;
}

// A file of another class answers false, as does any search result other than 1.
bool KQBillingLinks::searchType(SyncFileObj& notes, const std::string& clientId, char noteType) {
    auto* billingNotes = dynamic_cast<NoteFileObj*>(&notes);
    if (!billingNotes) return false;
    ClientIdFld id(clientId.c_str());
    return billingNotes->searchType(id, noteType) == 1;
}

std::unique_ptr<SyncFileObj> KQBillingLinks::openTranFile(char kind, std::unique_ptr<CtFileObj>* clients) {
    HV_TRACE("KQBillingLinks::openTranFile");
    // Refused before anything is opened: the caller must take the client file, because the
    // transaction file is built over it.
    if ((kind != 'F' && kind != 'C') || !clients) return nullptr;
    auto clientFile = std::make_unique<ClientFileObj>(0);
    std::unique_ptr<SyncFileObj> billing;
    if (kind == 'F')
        billing = std::make_unique<FeeFileObj>(clientFile.get(), 0);
    else
        billing = std::make_unique<CostFileObj>(clientFile.get(), 0);
    billing->setSyncSys(kPracticeSystem, false);
    *clients = std::move(clientFile);
    return billing;
}

// The file's real class picks the fee or cost version; any other class reports false.
bool KQBillingLinks::setInvalidFields(SyncFileObj& billing, CtRecObj& pmRec) {
    if (auto* fees = dynamic_cast<FeeFileObj*>(&billing)) return fees->setInvalidFields(&pmRec) != 0;
    if (auto* costs = dynamic_cast<CostFileObj*>(&billing)) return costs->setInvalidFields(&pmRec) != 0;
    return false;
}

std::unique_ptr<CtFileObj> KQBillingLinks::openArchiveFile() {
    // Without a client file no archive record counts as locked by its client.
    return std::make_unique<ArchFileObj>(nullptr, 0);
}

void installKQBillingLinks() {
    setKQBillingNoteLink(&processLinks());
    setKQBillingTranLink(&processLinks());
}

void stopKQBillingLinks() {
    KQBillingLinks& links = processLinks();
    // The installed link is learnt only by replacing it, so a link that belongs to someone else is
    // put straight back.
    KQBillingNoteLink* note = setKQBillingNoteLink(nullptr);
    if (note != &links) setKQBillingNoteLink(note);
    KQBillingTranLink* tran = setKQBillingTranLink(nullptr);
    if (tran != &links) setKQBillingTranLink(tran);
}

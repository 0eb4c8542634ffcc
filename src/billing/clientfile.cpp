/*
 * Adds, rewrites and finds billing clients, keeping the practice-management copy and the records
 * that depend on a client in step. Changes are made in the working record, while origRec holds the
 * stored form that the bill-to and trust steps compare with, so it must be read before those steps
 * run. An add or update wraps its writes in a transaction unit, and link file lines are appended
 * only after the commit. The mirror methods move flagged fields between the two systems, and the
 * last method turns a loaded client into the starting record of a new matter.
 */
#include "billing/clientfile.h"

#include <strings.h>

#include <cstdio>
#include <utility>

#include "billing/billto.h"
#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/funds.h"
#include "billing/note.h"
#include "billing/payment.h"
#include "billing/rates.h"
#include "billing/vantokq.h"
#include "billing/wbfilemgr.h"
#include "billing/wbregistry.h"
#include "billing/wbglobals.h"
#include "billing/wblinks.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "records/flddef.h"
#include "records/textflds.h"
#include "files/hvfileutil.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "records/filedef.h"
#include "runtime/trace.h"

namespace {

// The practice-management copy of a billing client is reached through the
// billing file manager by its mirror id.
const bool kMirrorOpenerInstalled = W9FileManager::setOpener(
    "KQCLIENT", [](uint32_t flags) -> CtFileObj* { return new ClientFileObj(flags); });

// Both sides are upper-cased first, so file and field names match whatever their letter case.
bool sameName(const std::string& a, const char* b) { return upperName(a) == upperName(b); }

// A field the record does not have and a field without text both give an empty string, so callers
// can compare the result directly.
std::string fieldText(CtRecObj& rec, const char* name) {
    BaseFld* f = rec.fldPtr(name);
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}

// Whether the client takes part in a split fee, as its main client or as a
// split client: the first record at or after the client on each index of the
// split-fee file, opened through its class by name (none installed: no).
bool inSplitFee(CtRecObj& client) {
    // A split-fee file that cannot be opened counts as no split fee, so the caller's change to
    // inactive then goes through.
    std::unique_ptr<CtFileObj> split = openBillingFile("w9split", 0);
    if (!split || !split->isOpen() || !split->rec()) return false;
    BaseFld& id = *client.fldPtr("Client_ID");
    const char* text = id.cvtToStr();
    const std::string wanted = text ? text : "";
    for (const auto& [index, field] : {std::pair{1, "MAIN_CLIENT_ID"}, std::pair{2, "SPLIT_CLIENT_ID"}}) {
        split->setIndex(index);
        // The key is rebuilt for each index, or the second search would carry the first one's
        // bytes in front of its own.
        split->bko.reset();
        id.appendBko(&split->bko);
        // The search may stop on the next client's record when this one has none, so the id found
        // is compared before it counts as a match.
        if (split->searchRecord(1) &&
            ::strcasecmp(fieldText(*split->rec(), field).c_str(), wanted.c_str()) == 0)
            return true;
    }
    return false;
}

}  // namespace

ClientFileObj::ClientFileObj(uint32_t flags) {
    HV_TRACE("ClientFileObj::ClientFileObj");
    (void)kMirrorOpenerInstalled;
    ClientFileDefObj& def = clientFileDef();
    def_ = &def;
    syncCount = 1;
    fileIdStr = "KQCLIENT";
    auxIdStr = "Client File";
    fileMgr = &w9FileManager();
    // Syncing with the practice side is switched on only where that product is installed.
    syncSw[0] = gv->gvKQInstalled ? 1 : 0;
    openFile("w9client", flags);
    // A tolerant open of a file that could not be opened leaves the object
    // without records: the caller looks at the error and gives up.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    // Two records are kept: one to work in and one for the stored form. rec_ merely points at the
    // first and owns nothing.
    record = std::make_unique<ClientRecObj>(this);
    origRec = std::make_unique<ClientRecObj>(this);
    rec_ = record.get();
}

ClientFileObj::~ClientFileObj() {
    // The files opened on demand refer to this file: they end first.
    contactFile.reset();
    clientTrustFile.reset();
    secClntFile.reset();
    noteFile.reset();
    billtoFile.reset();
    // The borrowed pointer is cleared before its record goes, so the base class destructors that
    // run next never see a dangling address.
    rec_ = nullptr;
    origRec.reset();
    record.reset();
}

CtFileObj* ClientFileObj::clone(uint32_t flags) { return new ClientFileObj(flags); }

bool ClientFileObj::searchClient(ClientIdFld& id) {
    HV_TRACE("ClientFileObj::searchClient");
    // setIndex returns the index that was in use, which is put back after the search whether or
    // not the client was found.
    const int before = setIndex(1);
    bko.reset();
    id.appendBko(&bko);
    const bool found = searchRecord(0);
    setIndex(before);
    return found;
}

bool ClientFileObj::searchMain(const char* text) {
    ClientIdFld id(text ? text : "");
    return searchClient(id);
}

// The text is passed through a ClientIdFld first, so an id as typed is compared in the same format
// as a stored one. Null is taken as an empty id.
bool ClientFileObj::isMainKeyMatch(const char* text) {
    ClientIdFld id(text ? text : "");
    const char* formatted = id.cvtToStr();
    return CtLookupFileObj::isMainKeyMatch(formatted ? formatted : "");
}

bool ClientFileObj::isRecordLocked(int mode) { return CtFileObj::isRecordLocked(mode); }

bool ClientFileObj::isClientLocked() { return isRecordLocked(0); }

void ClientFileObj::openMirrorFile(int index) {
    // An open copy is kept for the life of this object. After a failed open the slot stays null,
    // so the next call tries again.
    if (mirFile[index]) return;
    mirFile[index] = openPracticeFile("KQCLIENT", 0x80000);
    if (!mirFile[index]) return;
    mirFile[index]->setSyncSys(1, false);
    // The practice copy sees every record this file sees.
    const int alwaysValid = CtFileObj::setAlwaysValid(0);
    // The setter hands back the previous value, so setting 0 and restoring it at once is how the
    // current value is read.
    CtFileObj::setAlwaysValid(alwaysValid);
    mirFile[index]->setAlwaysValid(alwaysValid);
}

int ClientFileObj::searchMirrorFile(int index, int) {
    SyncFileObj* mirror = mirFile[index].get();
    // Without an open practice copy the client counts as not found.
    if (!mirror) return 0;
    const std::string key = upperName(mirSrchKey());
    return mirror->searchMain(key.c_str()) ? 1 : 0;
}

void ClientFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    FileDefObj* destDef = dest.getFileDef();
    FileDefObj* srcDef = src.getFileDef();
    // The direction is told from the destination's file name. The two special rules below apply
    // only when the billing side receives the fields.
    const bool toBilling = destDef && sameName(rootname(destDef->getIfil().pfilnam), "w9client");
    for (int32_t n = 1; srcDef && n <= srcDef->fieldCount(); ++n) {
        BaseFld* from = src.fldPtr(n);
        const FldDefObj* fd = srcDef->getFldPhy(n);
        // The source file's definition decides which fields travel; a field without the mirror
        // flag there is never copied.
        if (!from || !fd || !(fd->attribs & FLD_MIRROR)) continue;
        if (toBilling && sameName(fd->name, "Task_Based_Billing")) {
            // Progress billing is read from the destination, but the correction is made in the
            // source field. With "Y" on both sides the source becomes "N" and that "N" is then
            // copied, so the two records agree afterwards.
            BaseFld* progress = dest.fldPtr("Progress_Billing");
            if (fieldText(src, fd->name.c_str()) == "Y" && progress &&
                std::string(progress->cvtToStr()) == "Y")
                from->cvtFromStr("N");
        } else if (toBilling && sameName(fd->name, "INACTIVE")) {
            // The split-fee file is searched only when an active client would turn inactive. The
            // destination still holds its old value here because the copy comes further down, so
            // this test has to stay ahead of it.
            if (fieldText(src, fd->name.c_str()) == "Y" && fieldText(dest, "INACTIVE") == "N" &&
                inSplitFee(src))
                from->cvtFromStr("N");
        }
        // A flagged field the other file does not know is skipped.
        if (!destDef->searchFldName(fd->name)) continue;
        dest.fldRef(fd->name.c_str()).copyFrom(*from);
    }
    if (!destDef || !destDef->searchFldName("Secure_Client") || !destDef->searchFldName("Name") ||
        !destDef->searchFldName("Contact"))
        return;
    // This is read after the loop, so the security setting just copied decides the lookups, not
    // the one the destination had before.
    const bool secured = fieldText(dest, "Secure_Client") == "Y";
    for (const char* name : {"Name", "Contact"})
        if (auto* party = dynamic_cast<RelPtyFld*>(dest.fldPtr(name))) party->isLookup(!secured);
}

std::string ClientFileObj::mainKeyDesc() { return "Client ID: " + mirSrchKey(); }

// The id is taken by position, as field 1 of the record. Without a record the key is empty.
std::string ClientFileObj::mirSrchKey() {
    BaseFld* id = rec_ ? rec_->fldPtr(1) : nullptr;
    const char* text = id ? id->cvtToStr() : nullptr;
    return text ? text : "";
}

// ---------------------------------------------------------------- add

bool ClientFileObj::writeClient() { return CtLookupFileObj::updateRecord(nullptr); }

bool ClientFileObj::addRecordPF() {
    HV_TRACE("ClientFileObj::addRecordPF");
    ClientRecObj& client = *clientRec();
    // Copying records: the plain add, nothing else written.
    if (copyingRecords()) return CtLookupFileObj::addRecordPF();
    setImportInfo(client);
    const int16_t firstTkpr = get1stTimekeeper();
    // Values below 1 count as not given and get the first timekeeper or category; a number already
    // set is kept.
    if (client.getPrimTkpr() < 1) client.setPrimTkpr(firstTkpr);
    if (client.getSecTkpr() < 1) client.setSecTkpr(firstTkpr);
    if (client.getOrigTkpr() < 1) client.setOrigTkpr(firstTkpr);
    if (client.getCategory() < 1) client.setCategory(get1stCategory());
    if (client.fldDateOpen().isEmpty()) static_cast<DateFld&>(client.fldDateOpen()).setToCurrent();
    client.setNameLookups(client.isSecureClient());

    {
        // The client and everything hanging on it are one unit: a step that
        // fails gives the whole add up, a fatal error ends it the same way.
        CtTransProc unit{CtTransProc::Unit{}};
        // A refused add takes back what it wrote itself.
        if (!SyncFileObj::addRecordPF()) return false;
        // The new client stays locked while its dependent records are written. Failing to get the
        // lock gives up the add, including the client just written.
        if (!lockRecord(0)) {
            setErrorSourceFile("wbfilesh");
            errorHandlerBase(hverr::FILE_LOCK_ERR, 0, "", true);
            unit.cancel();
            return false;
        }
        // Being declared after the unit, this guard ends before it on every later return. The lock
        // is thus released after the explicit commit or cancel, not before.
        struct Unlock {
            ClientFileObj& file;
            ~Unlock() { file.unlockRecord(); }
        } unlock{*this};
        // The stored form is read back because updateBillTo, called by addDependents, refuses to
        // run without origRec and compares against it.
        const bool stored =
            CT_CHECK(origRec != nullptr, "origRec") &&
            CT_CHECK(readSeqNo(getCurrSeqNo(), origRec.get()), "readSeqNo(getCurrSeqNo(), origRec) == PASS");
        // The rule record's work field is emptied once the record is made;
        // an add given up keeps it for the next try.
        const ClientIdFld sharedRule = client.sharedRuleClientId;
        if (!stored || !addDependents()) {
            unit.cancel();
            // addSharedRuleRecord may already have emptied the field before a later step failed,
            // so the saved id is put back.
            client.sharedRuleClientId = sharedRule;
            return false;
        }
        if (!unit.commit()) {
            client.sharedRuleClientId = sharedRule;
            return false;
        }
    }
    // The link file is outside the unit: its line follows the committed add.
    if (globalsWB().gvKQ3Integration) appendVantoKQLine(client, 'A');
    return true;
}

bool ClientFileObj::addDependents() {
    ClientRecObj& client = *clientRec();
    if (!billtoFile) billtoFile = makeOnDemand(new BilltoFileObj(this, 0));
    // The new client's entries are written whatever the user may see.
    const int alwaysValid = billtoFile->setAlwaysValid(1);
    const bool billTo = updateBillTo();
    // The setting is restored before the result is looked at, so a failed write does not leave the
    // bill-to file open to every record.
    billtoFile->setAlwaysValid(alwaysValid);
    if (!billTo || !updateNotes()) return false;
    if (!client.sharedRuleClientId.isEmpty() && !addSharedRuleRecord()) return false;
    if (!carryTranCounters() || !carryFundCounter()) return false;
    return addLedgerRARecords() && updateTrustInfo();
}

bool ClientFileObj::addSharedRuleRecord() {
    ClientRecObj& client = *clientRec();
    RATkRuleFileObj rules(this, 0);
    if (!rules.isOpen() || !rules.rec()) return false;
    rules.rec()->initializeRecord();
    rules.rec()->fldRef("Client_ID").copyFrom(client.clientId());
    rules.rec()->fldRef("SHARED_CLIENT_ID").copyFrom(client.sharedRuleClientId);
    if (!rules.addRecordOrFail()) return false;
    // The field must be emptied only after the rule record is stored; addRecordPF still holds a
    // copy in case a later step fails.
    client.sharedRuleClientId.setEmpty();
    return writeClient();
}

bool ClientFileObj::carryTranCounters() {
    ClientRecObj& client = *clientRec();
    // Each file is open only for its own counter.
    const auto carry = [&](TranFileObj& file, void (ClientRecObj::*setCounter)(int32_t)) {
        if (!file.isOpen() || !file.rec()) return false;
        // A client without records in this file keeps its counter as it is, and that counts as
        // success.
        if (!file.stepByClient(CT_FIRST)) return true;
        // The last record's number becomes the counter: if the client's last fee is number 58,
        // Fee_Reference_Num becomes 58. The client is rewritten after each file that had records.
        if (file.stepByClient(CT_LAST)) (client.*setCounter)(file.tranRec()->refNum());
        return writeClient();
    };
    {
        FeeFileObj fees(this, 0);
        if (!carry(fees, &ClientRecObj::setFeeReferenceNum)) return false;
    }
    {
        CostFileObj costs(this, 0);
        if (!carry(costs, &ClientRecObj::setCostReferenceNum)) return false;
    }
    PymtFileObj payments(this, 0);
    return carry(payments, &ClientRecObj::setPymtReferenceNum);
}

// Follows the same steps as carryTranCounters, but fund records give their number through the
// REFERENCE_NUMBER field and not through refNum.
bool ClientFileObj::carryFundCounter() {
    ClientRecObj& client = *clientRec();
    FundFileObj funds(this, 0);
    if (!funds.isOpen() || !funds.rec()) return false;
    if (!funds.stepByClient(CT_FIRST)) return true;
    if (funds.stepByClient(CT_LAST))
        client.setFundReferenceNum(int32_t(funds.rec()->fldRef("REFERENCE_NUMBER").cvtToDouble()));
    return writeClient();
}

// ---------------------------------------------------------------- update

bool ClientFileObj::updateRecord(CtRecObj*) {
    HV_TRACE("ClientFileObj::updateRecord");
    ClientRecObj& client = *clientRec();
    setImportInfo(client);
    if (!origRec) return false;
    // The old form has to be read before the rewrite. Afterwards the disk holds the new values,
    // and no change of security, activity or alpha search could be seen.
    if (!CT_CHECK(readSeqNo(getCurrSeqNo(), origRec.get()), "readSeqNo(getCurrSeqNo(), origRec) == PASS"))
        return false;
    client.setNameLookups(client.isSecureClient());
    CtTransProc unit{CtTransProc::Unit{}};
    // A refused rewrite takes back what it wrote itself.
    if (!SyncFileObj::updateRecord(nullptr)) return false;
    if (!updateBillTo()) {
        unit.cancel();
        return false;
    }
    // Nothing is returned from the trust update, so it cannot stop the commit that follows.
    updateTrustAlphaSearch(origRec->getAlphaSearch());
    return unit.commit();
}

void ClientFileObj::updateTrustAlphaSearch(const std::string& before) {
    ClientRecObj& client = *clientRec();
    const std::string alpha = client.getAlphaSearch();
    // A change of letter case is a change for the trust records too.
    if (!gv->gvTRInstalled || alpha == before) return;
    // Without an updater the trust records are left alone.
    if (TrustClientUpdater* trust = trustClientUpdater()) trust->updateAlphaSearch(mirSrchKey(), alpha);
}

bool ClientFileObj::updateRecordAndFiles() {
    HV_TRACE("ClientFileObj::updateRecordAndFiles");
    {
        // This unit encloses the one updateRecord opens for itself, so a failure in the notes or
        // ledger step also gives up the client rewrite.
        CtTransProc unit{CtTransProc::Unit{}};
        if (!updateRecord()) {
            unit.cancel();
            return false;
        }
        // origRec still holds the form from before the rewrite, so this second pass over the
        // bill-to entries judges the same change of state as the first.
        if (!updateBillTo() || !updateNotes()) {
            unit.cancel();
            return false;
        }
        if (!clientRec()->hasLedgerRec() && !addLedgerRARecords()) {
            unit.cancel();
            return false;
        }
        if (!unit.commit()) return false;
    }
    // The link file is outside the unit: its line follows the committed rewrite.
    updateAmicus();
    return true;
}

bool ClientFileObj::updateBillTo() {
    HV_TRACE("ClientFileObj::updateBillTo");
    if (!billtoFile) billtoFile = makeOnDemand(new BilltoFileObj(this, 0));
    if (!CT_CHECK(origRec != nullptr, "origRec")) return false;
    if (!billtoFile->isOpen() || !billtoFile->rec()) return false;
    return writeBillTo(billtoFile.get());
}

// The parameter hides the member of the same name, so everything here works on the file passed in,
// which need not be the client's own.
bool ClientFileObj::writeBillTo(CtFileObj* billtoFile) {
    HV_TRACE("ClientFileObj::writeBillTo");
    if (!CT_CHECK(origRec != nullptr, "origRec")) return false;
    ClientRecObj& client = *clientRec();
    const bool secureChanged = origRec->isSecureClient() != client.isSecureClient();
    // Turning inactive counts as a change but turning active again does not, while security counts
    // in both directions.
    const bool changedState = (!origRec->isInactive() && client.isInactive()) || secureChanged;
    bool loadedHere = false;
    if (changedState) {
        // An empty list may only mean that the entries were never read. They are loaded first so
        // that the stored ones are rewritten under the new state.
        if (client.billTo.empty()) {
            client.billTo.initFromDisk(billtoFile, &client);
            loadedHere = true;
        }
        BillToItem item;
        // Only the first entry is adjusted, and only when security is lifted: going from "Y" to
        // "N" clears its free-form contact flag, while the other entries keep theirs.
        if (client.billTo.getItem(1, &item) && secureChanged && !client.isSecureClient() &&
            item.m_freeFormContact) {
            item.m_freeFormContact = false;
            client.billTo.setItem(1, item);
        }
    }
    const bool written = client.billTo.writeToDisk(billtoFile, &client);
    // Entries loaded just for this rewrite are dropped again, so the record looks as unread as it
    // did before.
    if (loadedHere) client.billTo.clear();
    return written;
}

bool ClientFileObj::updateNotes() {
    HV_TRACE("ClientFileObj::updateNotes");
    // An open note file means the client's notes were read into the record;
    // one opened here is closed again.
    const bool openedHere = !noteFile;
    if (openedHere) noteFile = makeOnDemand(new NoteFileObj(this, openFlags()));
    // A guard object does the closing, so every early return below also closes a note file opened
    // here.
    struct Close {
        ClientFileObj& file;
        bool openedHere;
        ~Close() {
            if (openedHere) file.noteFile.reset();
        }
    } close{*this, openedHere};
    NoteFileObj& notes = *noteFile;
    if (!notes.isOpen() || !notes.noteRec()) return false;
    ClientRecObj& client = *clientRec();
    const struct {
        char type;
        const std::string& text;
    } kinds[] = {{'N', client.noteN}, {'I', client.noteI}, {'B', client.noteB}, {'E', client.noteE}};
    for (const auto& kind : kinds) {
        const bool exists = notes.searchType(client.clientId(), kind.type) == 1;
        const bool empty = kind.text.empty();
        // An empty text has nothing to add when no note is stored. When the file was opened here,
        // empty means not read, and writing it would wipe out a stored note.
        if (empty && (!exists || openedHere)) continue;
        // Only an emptied 'N' note is deleted. An emptied 'I', 'B' or 'E' note falls through and
        // is rewritten with an empty DESC.
        if (exists && empty && kind.type == 'N') {
            if (!notes.deleteRecord()) return false;
            continue;
        }
        NoteRecObj& note = *notes.noteRec();
        // The buffer is cleared even for a stored note, so client id, type and text all have to be
        // set again before either write.
        note.initializeRecord();
        note.clientId().copyFrom(client.clientId());
        note.setRecordType(kind.type);
        note.fldRef("DESC").cvtFromStr(kind.text.c_str());
        if (!(exists ? notes.updateRecord() : notes.addRecordOrFail())) return false;
    }
    return true;
}

void ClientFileObj::updateAmicus() {
    if (globalsWB().gvKQ3Integration) appendVantoKQLine(*clientRec(), 'C');
}

// ---------------------------------------------------------------- a new matter

void ClientFileObj::createClntDefaultRec(CtFileObj* clientRateFile, CtFileObj* costRateFile,
                                         CtRecObj& settings) {
    HV_TRACE("ClientFileObj::createClntDefaultRec");
    ClientRecObj& client = *clientRec();
    ClientRecObj model;
    // The bill-to entries must be in the record before the copy is taken, because they are handed
    // to the new matter further down. The 'B' and 'E' texts are emptied so that they are not
    // carried over.
    readStmtInfo();
    client.noteB.clear();
    client.noteE.clear();
    // The record object is both source and target, so the model is copied out after the reading
    // above and before the record is initialized.
    model = client;
    client.initializeRecord();
    for (const char* name : {"Secure_Client",     "Name",
                             "Alpha_Search",      "Contact",
                             "Location",          "Addr_No",
                             "Email_Addr_No",     "Phone1_Src",
                             "Phone2_Src",        "Phone3_Src",
                             "Phone4_Src",        "Alt_Addr1",
                             "Alt_Addr2",         "Alt_Addr3",
                             "Alt_City",          "Alt_State",
                             "Alt_Zip",           "Alt_Country",
                             "Alt_Work_Phone",    "Alt_Work_Fax",
                             "Alt_Home_Phone",    "Alt_Cellular_Phone",
                             "Alt_Email_Address", "Alt_Web_Page"})
        client.fldRef(name).copyFrom(model.fldRef(name));
    client.updateVirtBufs();
    for (const char* name : {"Prim_Tkpr", "Sec_Tkpr", "Orig_Tkpr", "Category", "Billing_Rate_Code",
                             "Hourly_Rate", "Level_Type_Code"})
        client.fldRef(name).copyFrom(model.fldRef(name));
    const int32_t rate1 = client.getFileDef()->getFldPhyNo("Level_Hourly_Rate1");
    const int32_t code1 = client.getFileDef()->getFldPhyNo("Level_Code1");
    // Nine levels, 0 to 8, are copied by position, which relies on the rates and the codes each
    // being numbered without gaps.
    for (int32_t i = 0; i < 9; ++i) {
        client.fldPtr(rate1 + i)->copyFrom(*model.fldPtr(rate1 + i));
        client.fldPtr(code1 + i)->copyFrom(*model.fldPtr(code1 + i));
    }
    client.fldRef("PASSWORD_PROTECT_PDF").copyFrom(model.fldRef("PASSWORD_PROTECT_PDF"));
    client.fldRef("PDF_PASSWORD").copyFrom(model.fldRef("PDF_PASSWORD"));
    // An inactive model does not pass on its own statement setup; the new matter takes the general
    // settings instead.
    if (model.isInactive())
        client.assignStmtFields(settings);
    else
        client.assignStmtFields(model);
    client.billToName = model.billToName;
    client.billToAddr1 = model.billToAddr1;
    client.billToAddr2 = model.billToAddr2;
    client.billToAddr3 = model.billToAddr3;
    client.billToCity = model.billToCity;
    client.billToState = model.billToState;
    client.billToZip = model.billToZip;
    client.billToCountry = model.billToCountry;
    client.billToPrint = model.billToPrint;
    client.billToEmail = model.billToEmail;
    client.billToEmailAddress = model.billToEmailAddress;
    client.billToEmailTemplate = model.billToEmailTemplate;
    client.billToAttnLine = model.billToAttnLine;
    client.defaultPrint = model.defaultPrint;
    client.defaultEmail = model.defaultEmail;
    client.defaultEmailAddress = model.defaultEmailAddress;
    client.defaultEmailTemplate = model.defaultEmailTemplate;
    client.defaultAttnLine = model.defaultAttnLine;
    client.billTo = model.billTo;
    // The code field is derived from the bill-to list, so it can be set only once the model's list
    // has been copied.
    client.setBillToCode(client.billTo.getBillToCode());

    // The model's shared rules and rate tables become the new matter's.
    const std::string modelKey(reinterpret_cast<const char*>(model.clientId().getBufPtr()), 13);
    {
        RATkRuleFileObj rules(this, 0);
        rules.clearRecord();
        rules.setIndex(1);
        // The search uses the 13 raw bytes of the model's id. A rule record without a shared id
        // leaves the new matter's field unset, so addDependents will write no rule record for it.
        if (rules.stepSet(modelKey.data(), 13, CT_FIRST) &&
            !rules.rec()->fldRef("SHARED_CLIENT_ID").isEmpty())
            client.sharedRuleClientId.copyFrom(rules.rec()->fldRef("SHARED_CLIENT_ID"));
    }
    const struct {
        CtFileObj* file;
        ClientIdFld* shared;
    } rates[] = {{clientRateFile, &client.sharedFeeRateClientId},
                 {costRateFile, &client.sharedCostRateClientId}};
    for (const auto& r : rates) {
        // Either rate file may be null, and the matching shared id is then left as it is.
        if (!r.file || !r.file->rec()) continue;
        r.file->clearRecord();
        r.file->setIndex(1);
        if (!r.file->stepSet(modelKey.data(), 13, CT_FIRST)) continue;
        // A model that borrows its rates passes on the id of the client it borrows from, not its
        // own, so the new matter points straight at the source table. Otherwise the buffer is
        // cleared, so the model's rate record does not stay loaded.
        if (r.file->rec()->fldRef("SHARED_SWITCH").cvtToStr() == std::string("Y"))
            r.shared->copyFrom(r.file->rec()->fldRef("SHARED_CLIENT_ID"));
        else
            r.file->clearRecord();
    }
}

// The billing client file's answers to the record layer and the mirror
// machinery: whether the current client may be seen, whether a stored client
// is bad, the billing client made for a client the practice-management side
// created, and the clean-up after an import whose add failed.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "billing/baddata.h"
#include "billing/clientfile.h"
#include "billing/contact.h"
#include "billing/custom.h"
#include "billing/rates.h"
#include "billing/secclnt.h"
#include "records/basefld.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

std::string fieldText(CtRecObj& rec, const char* name) {
    BaseFld* f = rec.fldPtr(name);
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}

std::string upperText(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives a rate file's new matter the model's shared-table pointer record,
// unless the matter has rate records of its own already.
bool shareRateTable(ClientDependentFileObj& rates, ClientIdFld& newId) {
    if (!rates.rec() || !rates.hasCurrent()) return true;
    const std::string copy(rates.rec()->bytes());
    rates.setIndex(1);
    rates.bko.reset();
    newId.appendBko(&rates.bko);
    if (rates.searchRecord(1) && fieldText(*rates.rec(), "Client_ID") == newId.cvtToStr()) return true;
    rates.rec()->loadBytes(copy);
    rates.rec()->fldRef("Client_ID").copyFrom(newId);
    if (rates.addRecordPF()) return true;
    rates.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return false;
}

}  // namespace

bool ClientFileObj::isValidRecord() {
    const int alwaysValid = CtFileObj::setAlwaysValid(0);
    CtFileObj::setAlwaysValid(alwaysValid);
    if (allRecordsValid == 1 || gv->gvPrivilegedUser == 1 || alwaysValid == 1) return true;
    // The stored form the file keeps to compare an update against is read
    // for the file itself, never shown.
    if (rec_ == origRec.get()) return true;
    // The record judged may be any record object a read fills, so its
    // fields are read by name.
    if (!rec_ || fieldText(*rec_, "Secure_Client") != "Y") return true;
    // The cache holds the ids in upper case.
    return getWBSecureClientCache().isValid(upperText(fieldText(*rec_, "Client_ID")), gv->gvUserId);
}

bool ClientFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    const int before = CtFileObj::setAlwaysValid(1);
    const bool locked = SyncFileObj::lockRecord(flags, result, seqNo);
    CtFileObj::setAlwaysValid(before);
    return locked;
}

int ClientFileObj::delBadData(int stage, int) {
    if (stage == 1) return 1;
    if (stage == 2 && rec_) return isBadBillingClientId(fieldText(*rec_, "Client_ID")) ? 1 : 0;
    return 0;
}

int ClientFileObj::delBadData(int stage, std::ostream& log) {
    if (stage != 3) return delBadData(stage, 0);
    if (!rec_) return 0;
    billingClientBadData(3, fieldText(*rec_, "Client_ID"), "Client File", &log);
    return 1;
}

int ClientFileObj::newRecord(CtRecObj& source) {
    HV_TRACE("ClientFileObj::newRecord");
    ClientRecObj& client = *clientRec();
    ClientIdFld newId;
    newId.cvtFromStr(fieldText(source, "Client_ID").c_str());
    changeSet(0);
    CustomFileObj settingsFile(0x1000);
    CustomRecObj& settings = *settingsFile.rec();
    settings.initializeRecord();
    (void)settingsFile.readRecord();

    bool model = searchClient(newId);
    if (!model) {
        // The last active matter of the same client number, else its last.
        const int wholeLen = newId.getWholeLen();
        ClientRecObj keyed;
        keyed.fldRef("Client_ID").copyFrom(newId);
        const std::string prefix(reinterpret_cast<const char*>(keyed.fldRef("Client_ID").getBufPtr()),
                                 size_t(wholeLen));
        const int before = setIndex(1);
        clearRecord();
        model = stepSet(prefix.data(), wholeLen, CT_LAST);
        while (model && client.isInactive()) {
            if (!stepSet(prefix.data(), wholeLen, CT_PREV)) {
                stepSet(prefix.data(), wholeLen, CT_LAST);
                break;
            }
        }
        setIndex(before);
    }
    if (model) {
        ClntRateFileObj feeRates(this, 0);
        CostRateFileObj costRates(this, 0);
        createClntDefaultRec(&feeRates, &costRates, settings);
        shareRateTable(feeRates, newId) && shareRateTable(costRates, newId);
    } else {
        client.initializeRecord();
        client.assignStmtFields(settings);
    }

    // The practice client takes the billing defaults it was not given.
    for (const char* name : {"Category", "Prim_Tkpr", "Sec_Tkpr", "Orig_Tkpr"}) {
        BaseFld* field = source.fldPtr(name);
        if (!field || std::atoi(fieldText(source, name).c_str()) >= 1) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", std::atoi(fieldText(client, name).c_str()));
        field->cvtFromStr(text);
    }
    if (BaseFld* opened = source.fldPtr("Date_Open"); opened && opened->isEmpty())
        opened->cvtFromStr(fieldText(client, "Date_Open").c_str());
    moveMirrorFlds(client, source);
    return 1;
}

void ClientFileObj::onImportAddFail() {
    HV_TRACE("ClientFileObj::onImportAddFail");
    for (int32_t& seqNo : importContactPos) {
        if (seqNo <= 3) continue;
        if (!contactFile) contactFile = makeOnDemand(new ContactFileObj(0));
        if (contactFile->rec() && contactFile->readSeqNo(uint32_t(seqNo)) &&
            contactFile->lockRecord(CT_LOCK_NOWAIT)) {
            contactFile->deleteRecord();
            contactFile->unlockRecord();
        }
    }
    importContactPos[0] = importContactPos[1] = 0;
}

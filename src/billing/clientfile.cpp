#include "billing/clientfile.h"

#include <cstdio>

#include "billing/wbfilemgr.h"
#include "billing/wblinks.h"
#include "runtime/globals.h"
#include "records/filedef.h"
#include "runtime/trace.h"

namespace {

// The practice-management copy of a billing client is reached through the
// billing file manager by its mirror id.
const bool kMirrorOpenerInstalled = W9FileManager::setOpener(
    "KQCLIENT", [](uint32_t flags) -> CtFileObj* { return new ClientFileObj(flags); });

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
    syncSw[0] = gv->gvKQInstalled ? 1 : 0;
    openFile("w9client", flags);
    // A tolerant open of a file that could not be opened leaves the object
    // without records: the caller looks at the error and gives up.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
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
    rec_ = nullptr;
    origRec.reset();
    record.reset();
}

CtFileObj* ClientFileObj::clone(uint32_t flags) { return new ClientFileObj(flags); }

bool ClientFileObj::searchClient(ClientIdFld& id) {
    HV_TRACE("ClientFileObj::searchClient");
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

bool ClientFileObj::isMainKeyMatch(const char* text) {
    ClientIdFld id(text ? text : "");
    const char* formatted = id.cvtToStr();
    return CtLookupFileObj::isMainKeyMatch(formatted ? formatted : "");
}

bool ClientFileObj::isRecordLocked(int mode) { return CtFileObj::isRecordLocked(mode); }

bool ClientFileObj::isClientLocked() { return isRecordLocked(0); }

void ClientFileObj::openMirrorFile(int index) {
    if (mirFile[index]) return;
    mirFile[index] = openPracticeFile("KQCLIENT", 0x80000);
    if (!mirFile[index]) return;
    mirFile[index]->setSyncSys(1, false);
    // The practice copy sees every record this file sees.
    const int alwaysValid = CtFileObj::setAlwaysValid(0);
    CtFileObj::setAlwaysValid(alwaysValid);
    mirFile[index]->setAlwaysValid(alwaysValid);
}

int ClientFileObj::searchMirrorFile(int index, int) {
    SyncFileObj* mirror = mirFile[index].get();
    if (!mirror) return 0;
    const std::string key = upperName(mirSrchKey());
    return mirror->searchMain(key.c_str()) ? 1 : 0;
}

std::string ClientFileObj::mainKeyDesc() { return "Client ID: " + mirSrchKey(); }

std::string ClientFileObj::mirSrchKey() {
    BaseFld* id = rec_ ? rec_->fldPtr(1) : nullptr;
    const char* text = id ? id->cvtToStr() : nullptr;
    return text ? text : "";
}

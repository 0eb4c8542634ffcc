/*
 * Reaches the trust masters of a client by its id, to tell whether there are any and to replace
 * their search text.
 */
#include "ledgers/trfilesh_links.h"

#include "ledgers/trfilesh_master.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

bool trustAccountsExistFor(const std::string& clientId) {
    HV_TRACE("trustAccountsExistFor");
    MasterFileObj masters(0);
    ClientIdFld id(clientId.c_str());
    return masters.searchTrust(id);
}

void TrustMasterUpdater::updateAlphaSearch(const std::string& clientId, const std::string& alphaSearch) {
    HV_TRACE("TrustMasterUpdater::updateAlphaSearch");
    MasterFileObj masters(0);
    ClientIdFld id(clientId.c_str());
    masters.changeSet(0);
    // Index 2 holds the client id alone, so the key matches the client's accounts at every bank.
    masters.setIndex(2);
    masters.bko.reset();
    id.appendBko(&masters.bko);
    masters.clearRecord();
    // The text is no part of the client index, so stepping goes on undisturbed.
    while (masters.stepSet(CT_NEXT)) {
        if (!masters.lockRecord(0)) continue;
        masters.masterRec()->fldRef("ALPHA_SEARCH").cvtFromStr(alphaSearch.c_str());
        masters.CtFileObj::updateRecord();
        masters.unlockRecord();
    }
}

void installTrustClientUpdater() {
    // Static, because only its address is handed over and must stay valid after the return.
    static TrustMasterUpdater updater;
    setTrustClientUpdater(gv->gvTRInstalled ? &updater : nullptr);
}

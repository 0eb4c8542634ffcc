/*
 * Defines the file that links billing records to payables invoices, and connects the ledgers with
 * the billing side in both directions. Payables code reaches the billing files through a
 * replaceable opener object, while the billing code calls back through LedgersLinks once
 * installLedgerLinks has run.
 */
#include "ledgers/apcost.h"

#include <cstring>

#include "billing/wblinks.h"
#include "billing/wbregistry.h"
#include "ledgers/trfilesh_links.h"
#include "records/dateflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

const FldRow kCostFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "INV_SEQNO", .desc = "Invoice Seq No", .type = LONGVAL},
    {.name = "W9_FILE", .desc = "Vanto File", .type = CHARVAL},
    {.name = "W9_SEQNO", .desc = "Vanto Seq No", .type = LONGVAL},
};

// setIndex counts these from 1, so their order matters: deleteCostLinks relies on the third. That
// one allows no duplicates, so a billing record has at most one link.
const IdxRow kCostIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"INV_SEQNO"}}},
    {.name = nullptr, .segs = {{"W9_FILE"}, {"W9_SEQNO"}}},
};

APBillingFiles gDefaultBillingFiles;
APBillingFiles* gBillingFiles = nullptr;

// The ledgers' side of the billing links: the trust system's answer whether
// a client has trust accounts, and the payables cost links of the billing
// records deleted.
class LedgersLinks : public LedgerLinks {
public:
    bool trustAccountsExist(const std::string& clientId) override {
        // Without trust accounting there is no master file to ask (nor to make).
        return gv->gvTRInstalled && trustAccountsExistFor(clientId);
    }
    void deleteCostLinks(char fileLetter, int32_t seqNo) override {
        HV_TRACE("LedgersLinks::deleteCostLinks");
        APCostFileObj links(nullptr, 0);
        links.setIndex(3);
        // The key is built in segment order, file letter before sequence number. When no link is
        // found, nothing is deleted.
        links.bko.reset();
        links.bko + fileLetter;
        links.bko + seqNo;
        if (links.searchRecord(0)) links.deleteRecord();
    }
};

}  // namespace

const APFileLayout kCostLayout{"w9q9cost", "AP Cost Link", kCostFields, kCostIndexes};

APCostFileDefObj::APCostFileDefObj() : APFileDefObj(kCostLayout) {}

APCostFileDefObj& apCostFileDef() {
    static APCostFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// The client ID is cleared to zero bytes over its whole defined length, after the base has
// initialized the record.
void APCostRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    std::memset(fld("CLIENT_ID").getBufPtr(), 0, size_t(getFileDef()->getFldLen("CLIENT_ID")));
    date("DATE").setToCurrent();
    setMoney("AMOUNT", 0.0);
}

// Only the pointer is kept, so the client file must outlive its use here for lock checks.
APCostFileObj::APCostFileObj(CtFileObj* client, uint32_t flags) : clientFile(client) {
    HV_TRACE("APCostFileObj::APCostFileObj");
    open(apCostFileDef(), flags, std::make_unique<APCostRecObj>());
}

bool APCostFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(clientFile, mode, false); }

std::unique_ptr<CtFileObj> APBillingFiles::openClientFile(uint32_t flags) {
    return openBillingFile("w9client", flags);
}

// The client file is not used here; it is passed for openers that need it.
std::unique_ptr<CtFileObj> APBillingFiles::openCostFile(CtFileObj*, uint32_t flags) {
    return openBillingFile("w9cost", flags);
}

// The object is not owned and must live while installed. Passing the returned pointer back
// restores the earlier state, null included.
APBillingFiles* setAPBillingFiles(APBillingFiles* files) {
    APBillingFiles* before = gBillingFiles;
    gBillingFiles = files;
    return before;
}

APBillingFiles& apBillingFiles() { return gBillingFiles ? *gBillingFiles : gDefaultBillingFiles; }

// The object is static because its address stays in use after this call returns.
void installLedgerLinks() {
    static LedgersLinks links;
    setLedgerLinks(&links);
}

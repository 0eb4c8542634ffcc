/*
 * Lays out the recurring-entry file and its distribution lines, and removes an entry's lines
 * together with the entry. Lines are tied to their entry by its sequence number in RECUR_SEQNO,
 * which leads their only index. A line file is opened with a pointer to an entry file and asks
 * that file about locks, so the entry file must outlive it and stand on the right entry.
 */
#include "ledgers/aprecur.h"

#include <cstdio>
#include <ostream>
#include <vector>

#include "ledgers/apbank.h"
#include "records/cttrans.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

const FldRow kRecurFields[] = {
    {.name = "VENDOR", .desc = "Vendor", .type = VENDORID},
    {.name = "DUE_DAY", .desc = "Due Day", .type = SHORTVAL},
    {.name = "AMT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "HOLD", .desc = "Hold", .type = CHARVAL},
    {.name = "LAST_POST_DATE", .desc = "Last Post Date", .type = DATEVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 61},
};

// Index 1 follows entry order; index 2 allows several recurring entries for one vendor.
const IdxRow kRecurIndexes[] = {
    {.name = nullptr, .segs = {{"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"VENDOR"}}},
};

const FldRow kRecurGLFields[] = {
    {.name = "RECUR_SEQNO", .desc = "Recurring SeqNo", .type = LONGVAL},
    {.name = "KDR_ACCT", .desc = "KDR Account", .type = GLACCOUNT},
    {.name = "KDR_JRNL", .desc = "KDR Journal", .type = SHORTVAL},
    {.name = "KDR_AMT", .desc = "KDR Amount", .type = MONEYVAL, .decimals = 2},
};

const IdxRow kRecurGLIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"RECUR_SEQNO"}, {"Entry Order"}}},
};

}  // namespace

const APFileLayout kRecurLayout{"q9recur", "Recurring Entry", kRecurFields, kRecurIndexes};
const APFileLayout kRecurGLLayout{"q9recgl", "Recurring Entry KDR", kRecurGLFields, kRecurGLIndexes};

APRecurFileDefObj::APRecurFileDefObj() : APFileDefObj(kRecurLayout) {}
APRecurGLFileDefObj::APRecurGLFileDefObj() : APFileDefObj(kRecurGLLayout) {}

APRecurFileDefObj& apRecurFileDef() {
    static APRecurFileDefObj def;
    // staticFileInit runs once, on the first call; later calls return the finished definition.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

APRecurGLFileDefObj& apRecurGLFileDef() {
    static APRecurGLFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

void APRecurRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fld("VENDOR").setEmpty();
    setShort("BANK", dataOnly_ ? 0 : get1stAPBank());
    // Unlike a new invoice, which starts with hold 'P', a recurring entry starts with 'N'.
    setChar("HOLD", 'N');
    setMoney("AMT", 0.0);
}

APRecurFileObj::APRecurFileObj(uint32_t flags) {
    HV_TRACE("APRecurFileObj::APRecurFileObj");
    auto record = std::make_unique<APRecurRecObj>();
    record->setDataOnly((flags & CT_OPEN_DATA_ONLY) != 0);
    open(apRecurFileDef(), flags, std::move(record));
}

bool APRecurFileObj::deleteRecord() {
    HV_TRACE("APRecurFileObj::deleteRecord");
    if (dataOnly()) return CtFileObj::deleteRecord();
    CtTransProc transaction;
    // Kept before the lines are touched, because it forms the key that finds them.
    const uint32_t seqNo = getCurrSeqNo();
    if (globalsAP().glLinkSw) {
        APRecurGLFileObj lines(this, 0);
        lines.setIndex(1);
        lines.changeSet(1);
        lines.clearRecord();
        const std::string key = seqNoKey(seqNo);
        // Collecting the numbers before deleting keeps the set unchanged while it is stepped
        // through.
        std::vector<uint32_t> found;
        while (lines.stepSet(key.data(), int(key.size()), CT_NEXT)) found.push_back(lines.getCurrSeqNo());
        for (uint32_t seq : found)
            if (lines.readSeqNo(seq)) lines.deleteRecord();
    }
    // Lines and entry share the transaction. The result is true only if the entry was deleted and
    // the commit succeeded.
    const bool deleted = CtFileObj::deleteRecord();
    const bool committed = transaction.commit();
    return deleted && committed;
}

int APRecurFileObj::delBadData(int request, int) {
    switch (request) {
        case 1:
            return 1;
        case 2:
            // Answers 1 for an entry whose vendor ID is not valid, 0 otherwise.
            return static_cast<VendorFld&>(apRec()->fld("VENDOR")).isValidVendorStr() ? 0 : 1;
        default:
            return 0;
    }
}

int APRecurFileObj::delBadData(int request, std::ostream& log) {
    // Only request 3 writes to the log; the rest go to the overload without a stream.
    if (request != 3) return delBadData(request, 0);
    char line[128];
    std::snprintf(line, sizeof line,
                  "VYB Recurring Entry File: Invalid Record has been deleted.  Vendor = %13s\n",
                  apRec()->fld("VENDOR").getTrimmedStr().c_str());
    log << line;
    return 0;
}

APRecurGLFileObj::APRecurGLFileObj(APRecurFileObj* recur, uint32_t flags) {
    HV_TRACE("APRecurGLFileObj::APRecurGLFileObj");
    open(apRecurGLFileDef(), flags, std::make_unique<APRecObj>(apRecurGLFileDef()));
    // After a tolerant open that failed there is no record, so recurFile stays null and
    // isRecordLocked returns false before touching one.
    if (rec_) recurFile = recur;
}

bool APRecurGLFileObj::isRecordLocked(int mode) {
    if (!recurFile) return false;
    // The entry file's lock speaks only for its current entry: with entry 5 current, a line whose
    // RECUR_SEQNO is 6 counts as unlocked.
    if (uint32_t(apRec()->getLong("RECUR_SEQNO")) != recurFile->getCurrSeqNo()) return false;
    return recurFile->isRecordLocked(mode == 2 ? 1 : mode);
}

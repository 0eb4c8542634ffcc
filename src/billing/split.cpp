/*
 * Defines the split-fee table and walks, locks and checks its records by way of the main client.
 * Stepping takes its key from the record current in the borrowed client file, so the caller
 * positions that file first. Locks are passed on to the same client file through the
 * dependent-record helpers. Both bad-data checks hand the main client's id to the common billing
 * client test, one of them with an output stream.
 */
#include "billing/split.h"

#include "billing/baddata.h"
#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

const FldRow kSplitFields[] = {
    {.name = "MAIN_CLIENT_ID", .desc = "Main Client ID", .type = CLIENTID},
    {.name = "MAIN_RECORD_SW", .desc = "Main Record Sw", .type = CHARVAL},
    {.name = "SPLIT_CLIENT_ID", .desc = "Split Client ID", .type = CLIENTID},
    {.name = "FEE_PERCENT", .desc = "Fee Percent", .type = DOUBLEVAL, .decimals = 3},
    {.name = "EXPENSE_PERCENT", .desc = "Expense Percent", .type = DOUBLEVAL, .decimals = 3},
    {.name = "ADVANCE_PERCENT", .desc = "Advance Percent", .type = DOUBLEVAL, .decimals = 3},
    {.name = "FEE_REMAINDER", .desc = "Fee Remainder", .type = BOOLVAL},
    {.name = "EXPENSE_REMAINDER", .desc = "Expense Remainder", .type = BOOLVAL},
    {.name = "ADVANCE_REMAINDER", .desc = "Advance Remainder", .type = BOOLVAL},
};

// The main client leads the first index, which keeps its split records together for stepping. The
// second index allows no duplicates, and that holds a client to one record as split client.
const IdxRow kSplitIndexes[] = {
    {.name = nullptr, .segs = {{"MAIN_CLIENT_ID"}, {"MAIN_RECORD_SW"}, {"SPLIT_CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"SPLIT_CLIENT_ID"}}},
};

}  // namespace

void SplitFileDefObj::addFieldsIndexes() {
    HV_TRACE("SplitFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kSplitFields);
    addIndexTable(*this, kSplitIndexes);
}

SplitFileDefObj& splitFileDef() { return wbDef<SplitFileDefObj, WBG::Split>(); }

void SplitRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fldRef("MAIN_CLIENT_ID").setEmpty();
    fldRef("SPLIT_CLIENT_ID").setEmpty();
    // A new record starts as 'M' with both clients empty, all percentages 0 and no remainder
    // taken.
    fldRef("MAIN_RECORD_SW").cvtFromStr("M");
    for (const char* f : {"FEE_PERCENT", "EXPENSE_PERCENT", "ADVANCE_PERCENT"}) fldRef(f).cvtFromStr("0");
    for (const char* f : {"FEE_REMAINDER", "EXPENSE_REMAINDER", "ADVANCE_REMAINDER"})
        fldRef(f).cvtFromStr("N");
}

SplitFileObj::SplitFileObj(CtFileObj* clientFile, uint32_t openFlags) : clientFile_(clientFile) {
    HV_TRACE("SplitFileObj::SplitFileObj");
    def_ = &splitFileDef();
    openFile(SPLIT_FILE, openFlags);
    // A failed tolerant open leaves the file without a record; the bad-data checks return 0 in
    // that state.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<SplitRecObj>();
    rec_ = record_.get();
}

SplitFileObj::~SplitFileObj() {
    // Cleared before the record is freed, so the base destructor does not meet a dangling pointer.
    rec_ = nullptr;
    record_.reset();
}

bool SplitFileObj::stepByClient(int mode) {
    if (!clientFile_ || !clientFile_->rec()) return false;
    changeSet(0);
    bko.reset();
    // The key is the client id alone. The index is not selected here, so the key matches main
    // clients as long as the first index is the current one.
    clientFile_->rec()->fldRef("Client_ID").appendBko(&bko);
    return stepSet(mode);
}

bool SplitFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    // A nonzero sequence number makes that record current before the client is locked. If it can't
    // be read, the caller gets CT_LOCK_GONE and no lock is tried.
    if (seqNo && !readSeqNo(seqNo)) {
        if (result) *result = CT_LOCK_GONE;
        return false;
    }
    return dependent_lockRecord(clientFile_, flags, result);
}

void SplitFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(clientFile_, seqNo); }

bool SplitFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(clientFile_, mode, false); }

int SplitFileObj::delBadData(int stage, int) {
    // Stage 3 does nothing in this overload; the one that writes to a stream has no such
    // exception.
    if (!rec() || stage == 3) return 0;
    return billingClientBadData(stage, rec()->fldRef("MAIN_CLIENT_ID").cvtToStr(), "Split Fee File", nullptr);
}

int SplitFileObj::delBadData(int stage, std::ostream& out) {
    if (!rec()) return 0;
    return billingClientBadData(stage, rec()->fldRef("MAIN_CLIENT_ID").cvtToStr(), "Split Fee File", &out);
}

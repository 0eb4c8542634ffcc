/*
 * Defines the timekeeper rule, client rate and cost rate files, checks rule records and finds the
 * rate record for a client. A rate search reads the client's first record, which says whether the
 * client's own records or those of another client apply, then searches under the chosen client. A
 * successful search leaves the found record current, to be read through the file's record object.
 * A failed one may still have moved it. Stepping and locking depend on the primary client file,
 * which must be on the right client.
 */
#include "billing/rates.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "billing/wbregistry.h"
#include "files/fixedfld.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Twelve characters of id and a closing zero byte.
constexpr int kClientIdLen = 13;

// A record takes one of two shapes, enforced by validateRec: a real rule, or a pointer that fills
// SHARED_CLIENT_ID and leaves the rule fields blank. The memo field goes with the variable-length
// flag used to open this file.
const FldRow kRuleFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "SHARED_CLIENT_ID", .desc = "Shared Client ID", .type = CLIENTID},
    {.name = "FIRST_RECORD", .desc = "First Record", .type = BOOLVAL},
    {.name = "FIRM_RULE_SW", .desc = "Firm Rule Switch", .type = BOOLVAL},
    {.name = "TIMEKEEPER", .desc = "Timekeeper", .type = TKPR},
    {.name = "TK_DESIGNATOR", .desc = "Tk Designator", .type = CHARVAL},
    {.name = "ALLOCATION_PERC", .desc = "Allocation Percentage", .type = SHORTVAL},
    {.name = "EFFECTIVE_DATE", .desc = "Effective Date", .type = DATEVAL},
    {.name = "END_RULE_DATE", .desc = "End Rule Date", .type = DATEVAL},
    {.name = "BEG_ALLOCATION_AMT", .desc = "Begin Allocation Amount", .type = MONEYVAL},
    {.name = "END_ALLOCATION_AMT", .desc = "End Allocation Amount", .type = MONEYVAL},
    {.name = "ALLOCATION_TK", .desc = "Allocation Tk", .type = MEMOTEXT, .length = 4000},
};

const FldRow kClntRateFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "SHARED_SWITCH", .desc = "Shared Switch", .type = BOOLVAL},
    {.name = "SHARED_CLIENT_ID", .desc = "Shared Client ID", .type = CLIENTID},
    {.name = "FIRST_RECORD", .desc = "First Record", .type = BOOLVAL},
    {.name = "TIMEKEEPER", .desc = "Timekeeper", .type = SHORTVAL},
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .decimals = 3},
    {.name = "NEW_RATE", .desc = "New Rate", .type = DOUBLEVAL, .decimals = 3},
    {.name = "FEE_DATE", .desc = "Effective Fee Date", .type = DATEVAL},
};

const FldRow kCostRateFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "SHARED_SWITCH", .desc = "Shared Switch", .type = BOOLVAL},
    {.name = "SHARED_CLIENT_ID", .desc = "Shared Client ID", .type = CLIENTID},
    {.name = "FIRST_RECORD", .desc = "First Record", .type = BOOLVAL},
    {.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
    {.name = "ACTIVITY", .desc = "Activity", .type = ALPHATEXT, .length = 7},
    {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .decimals = 3},
    {.name = "NEW_RATE", .desc = "New Rate", .type = DOUBLEVAL, .decimals = 3},
    {.name = "COST_DATE", .desc = "Effective Cost Date", .type = DATEVAL},
};

// A client can have several rules, told apart by "Entry Order" and not by a rule field. The shared
// id repeats when several clients point at the same one.
const IdxRow kRuleIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"SHARED_CLIENT_ID"}}},
};

// One record per client and timekeeper, so searchRate can ask for the full key and needs no
// comparison afterwards.
const IdxRow kClntRateIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"TIMEKEEPER"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"SHARED_CLIENT_ID"}}},
};

// Row order matters: the two searchRate methods select index 1 for transaction codes and index 2
// for activities. Both must begin with the client, because lookupClient searches on that part
// alone.
const IdxRow kCostRateIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}, {"TCODE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}, {"ACTIVITY"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"SHARED_CLIENT_ID"}}},
};

// The format takes the prompt as its single %s; a title over 127 characters is cut.
std::string promptTitle(const std::string& prompt, const char* format, const char* fallback) {
    if (prompt.empty()) return fallback;
    char title[128];
    std::snprintf(title, sizeof title, format, prompt.c_str());
    return title;
}

// Typed reads and writes of a stored field, found by name once.
template <class T>
T getAt(CtRecObj& r, const char* name, FldNoCache& cache) {
    // Copies bytes, so the field needs no alignment. T must have the stored width of the field,
    // for example int16_t for a SHORTVAL. Use one cache per field name and definition, as it
    // remembers the field number.
    T v{};
    std::memcpy(&v, r.fldPtr(r.cachedFldPhyNo(name, cache))->getBufPtr(), sizeof v);
    return v;
}

// Writes the raw value with no conversion or validation, so the same width rule applies as for
// reading.
template <class T>
void putAt(CtRecObj& r, const char* name, FldNoCache& cache, T v) {
    std::memcpy(r.fldPtr(r.cachedFldPhyNo(name, cache))->getBufPtr(), &v, sizeof v);
}

std::string textAt(CtRecObj& r, const char* name, FldNoCache& cache) {
    return r.fldPtr(r.cachedFldPhyNo(name, cache))->cvtToStr();
}

// A client id as stored: its text, then zero bytes to 13.
std::string clientKey(const std::string& id) {
    // At most 12 characters are copied, so the last byte stays zero: "ABC" gives three letters and
    // ten zero bytes, and a longer id is cut.
    std::string key(kClientIdLen, '\0');
    id.copy(key.data(), kClientIdLen - 1);
    return key;
}

// An id in the shape of the client-id format; empty is 13 zero bytes.
void setId(BaseFld& fld, const std::string& id) {
    // Conversion may reshape the text, while clientKey copies it as given. An id used for
    // searching must therefore already be in its stored form.
    if (id.empty())
        std::memset(fld.getBufPtr(), 0, kClientIdLen);
    else
        fld.cvtFromStr(id.c_str());
}

// The two bytes keep the machine's own order, matching how the number lies in the record: 5 is 05
// 00 on a little-endian machine.
std::string shortKey(int16_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); }

bool sameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Amounts are doubles, so anything within a thousandth of a cent of zero, on either side, counts
// as zero.
bool isZeroAmount(double v) { return std::fabs(v) < 0.00001; }

// Steps 1 to 3 of a rate search on the current index: the client's first
// record in key order tells whose records price it. False when the client
// has none.
bool lookupClient(CtFileObj& file, ClntRateRecObj& rec, const std::string& asked, std::string* lookup) {
    // Needs a current index that starts with CLIENT_ID. The key covers only that segment, so the
    // search reaches the client's first record whatever its second segment holds.
    const std::string key = clientKey(asked);
    if (!file.searchRecord(key.data(), int(key.size()), 1)) return false;
    // The search can land on a later client when the asked one has no records: asking for "A100"
    // may find "A200". The output is not written in that case.
    if (!sameText(rec.clientId(), asked)) return false;
    // One step only: the shared client's own first record is not examined.
    *lookup = rec.sharedSwitch() ? rec.sharedClientId() : asked;
    return true;
}

}  // namespace

// ---- definitions

void RATkRuleFileDefObj::addFieldsIndexes() {
    HV_TRACE("RATkRuleFileDefObj::addFieldsIndexes");
    fileDesc = promptTitle(globalsWB().gvTimekeeperPrompt, "%s Rule", "Timekeeper Rule");
    addFieldTable(*this, kRuleFields);
    addIndexTable(*this, kRuleIndexes);
}

void ClntRateFileDefObj::addFieldsIndexes() {
    HV_TRACE("ClntRateFileDefObj::addFieldsIndexes");
    fileDesc = promptTitle(globalsWB().gvClientPrompt, "%s Rate", "Client Rate");
    addFieldTable(*this, kClntRateFields);
    addIndexTable(*this, kClntRateIndexes);
}

// This name uses no prompt, so it can be set at construction instead of when the fields are built.
CostRateFileDefObj::CostRateFileDefObj() { fileDesc = "Cost Rate"; }

void CostRateFileDefObj::addFieldsIndexes() {
    HV_TRACE("CostRateFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCostRateFields);
    addIndexTable(*this, kCostRateIndexes);
}

RATkRuleFileDefObj& raTkRuleFileDef() { return wbDef<RATkRuleFileDefObj, WBG::TkprRule>(); }

ClntRateFileDefObj& clntRateFileDef() { return wbDef<ClntRateFileDefObj, WBG::ClientRate>(); }

CostRateFileDefObj& costRateFileDef() { return wbDef<CostRateFileDefObj, WBG::CostRate>(); }

// ---- records

RATkRuleRecObj::RATkRuleRecObj() : CtRecObj(raTkRuleFileDef()) {}

// The base must run first, or it would clear the designator again. 'P' is one of the letters
// validateFld accepts.
void RATkRuleRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    setTkDesignator('P');
}

// The base check comes first and its failure is final. The field's own definition supplies the
// name when a field is given; otherwise the name argument is used.
bool RATkRuleRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                 BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    const bool isDesignator = fld ? sameText(fld->getFldDef() ? fld->getFldDef()->name : "", "TK_DESIGNATOR")
                                  : sameText(name ? name : "", "TK_DESIGNATOR");
    // The test is case-sensitive and passes when the text contains a P, S or O. Null is treated as
    // empty, which fails.
    if (isDesignator && !std::strpbrk(text ? text : "", "PSO")) {
        code = FV_NOT_IN_LIST;
        message = fldValMsg(FV_NOT_IN_LIST, fld ? 14 : -1);
        return false;
    }
    return true;
}

// Collects every problem instead of stopping at the first, so the user can see them together. The
// rules differ by record shape: a pointer to another client must have its rule fields blank, while
// a real rule must have them filled in sensibly.
bool RATkRuleRecObj::validateRec(ErrListObj& errors) {
    const bool base = CtRecObj::validateRec(errors);
    // Static caches work here because all rule records are built on the same definition, so a
    // field number found once holds for each of them.
    static FldNoCache cShared, cFirm, cTk, cPerc, cEff, cEnd, cBeg, cEndAmt,
               cAlloc;
    // An empty id is stored as zero bytes, so its first byte alone tells whether another client is
    // named.
    const bool shared = getAt<char>(*this, "SHARED_CLIENT_ID", cShared) != 0;
    const bool firm = getAt<uint8_t>(*this, "FIRM_RULE_SW", cFirm) != 0;
    const int16_t tk = getAt<int16_t>(*this, "TIMEKEEPER", cTk);
    const int16_t perc = getAt<int16_t>(*this, "ALLOCATION_PERC", cPerc);
    const int32_t effective = getAt<int32_t>(*this, "EFFECTIVE_DATE", cEff);
    const int32_t endDate = getAt<int32_t>(*this, "END_RULE_DATE", cEnd);
    const double beg = getAt<double>(*this, "BEG_ALLOCATION_AMT", cBeg);
    const double end = getAt<double>(*this, "END_ALLOCATION_AMT", cEndAmt);
    const bool allocEmpty = textAt(*this, "ALLOCATION_TK", cAlloc).empty();

    // A firm-wide rule or a pointer record cannot belong to one timekeeper.
    if (tk != 0 && (firm || shared)) errors.add("TIMEKEEPER", "Timekeeper is not zero.");
    if (shared) {
        // The record only points at another client's rules.
        if (firm) errors.add("FIRM_RULE_SW", "Firm Rule is not false.");
        if (perc != 0) errors.add("ALLOCATION_PERC", "Percentage is not zero.");
        if (effective != 0) errors.add("EFFECTIVE_DATE", "Date is not blank.");
        if (endDate != 0) errors.add("END_RULE_DATE", "Date is not blank.");
        if (!isZeroAmount(beg)) errors.add("BEG_ALLOCATION_AMT", "Amount is not zero.");
        if (!isZeroAmount(end)) errors.add("END_ALLOCATION_AMT", "Amount is not zero.");
        if (!allocEmpty) errors.add("ALLOCATION_TK", "Should be blank.");
    } else {
        // Both ends of the range are allowed; zero, the value a pointer record must have, is
        // refused here.
        if (perc < 1 || perc > 10000) errors.add("ALLOCATION_PERC", "Invalid Percentage.");
        // A zero end date counts as not given. An end on the effective date itself is accepted.
        if (endDate != 0 && endDate < effective) errors.add("END_RULE_DATE", "Invalid Date.");
        // A zero end amount counts as not given. Otherwise it must lie clearly above the
        // beginning: 500.00 to 500.00 fails, 500.00 to 500.01 passes.
        if (!isZeroAmount(end) && (end < beg || std::fabs(end - beg) < 0.00001))
            errors.add("END_ALLOCATION_AMT", "Invalid Amount.");
        if (allocEmpty) errors.add("ALLOCATION_TK", "Should not be blank.");
    }
    // Errors already in the list before the call also make this false, so pass an empty list to
    // judge this record alone.
    return base && errors.count() == 0;
}

// Each accessor has its own static cache, because a cache serves one field name only.
std::string RATkRuleRecObj::clientId() {
    static FldNoCache c;
    return textAt(*this, "CLIENT_ID", c);
}
int16_t RATkRuleRecObj::timekeeper() {
    static FldNoCache c;
    return getAt<int16_t>(*this, "TIMEKEEPER", c);
}
// Writes the letter straight into the record; the P, S, O check in validateFld is not run.
void RATkRuleRecObj::setTkDesignator(char ch) {
    static FldNoCache c;
    putAt<char>(*this, "TK_DESIGNATOR", c, ch);
}
int16_t RATkRuleRecObj::allocationPerc() {
    static FldNoCache c;
    return getAt<int16_t>(*this, "ALLOCATION_PERC", c);
}
// Money fields are read as 8-byte doubles, as validateRec does.
double RATkRuleRecObj::begAllocationAmt() {
    static FldNoCache c;
    return getAt<double>(*this, "BEG_ALLOCATION_AMT", c);
}
double RATkRuleRecObj::endAllocationAmt() {
    static FldNoCache c;
    return getAt<double>(*this, "END_ALLOCATION_AMT", c);
}
std::string RATkRuleRecObj::allocationTk() {
    static FldNoCache c;
    return textAt(*this, "ALLOCATION_TK", c);
}

ClntRateRecObj::ClntRateRecObj() : CtRecObj(clntRateFileDef()) {}

// Also serves cost rate records, which have the same field names. An empty client id and a cleared
// shared switch mean a new record prices its own client until told otherwise.
void ClntRateRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    setClientId("");
    setSharedSwitch(false);
    setSharedClientId("");
    setRate(0.0);
}

// The two rate records lay these fields out alike but in their own
// definitions, so each record keeps its own field numbers.
std::string ClntRateRecObj::clientId() { return fldRef("CLIENT_ID").cvtToStr(); }
void ClntRateRecObj::setClientId(const std::string& id) { setId(fldRef("CLIENT_ID"), id); }
bool ClntRateRecObj::sharedSwitch() { return *fldRef("SHARED_SWITCH").getBufPtr() != 0; }
void ClntRateRecObj::setSharedSwitch(bool on) { *fldRef("SHARED_SWITCH").getBufPtr() = on ? 1 : 0; }
std::string ClntRateRecObj::sharedClientId() { return fldRef("SHARED_CLIENT_ID").cvtToStr(); }
void ClntRateRecObj::setSharedClientId(const std::string& id) { setId(fldRef("SHARED_CLIENT_ID"), id); }
// The rounded value is copied in as a raw double, without passing through text. NEW_RATE is not
// touched.
void ClntRateRecObj::setRate(double rate) {
    const double v = roundToCents(rate);
    std::memcpy(fldRef("RATE").getBufPtr(), &v, sizeof v);
}

// Passing its own definition makes the inherited accessors find their fields in the cost rate
// layout. The inheritance also lets lookupClient work on either kind of record.
CostRateRecObj::CostRateRecObj() : ClntRateRecObj(costRateFileDef()) {}

int16_t CostRateRecObj::tcode() {
    int16_t v;
    std::memcpy(&v, fldRef("TCODE").getBufPtr(), sizeof v);
    return v;
}
std::string CostRateRecObj::activity() { return fldRef("ACTIVITY").cvtToStr(); }

// ---- files

void ClientDependentFileObj::attach(uint32_t flags, CtRecObj* record) {
    // Takes ownership at once, so the early return after a failed tolerant open frees the record.
    // Otherwise ownership moves to rec_, which the file's destructor deletes.
    std::unique_ptr<CtRecObj> owned(record);
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    rec_ = owned.release();
}

// Steps on the current index, which must begin with the client id. The primary file must have a
// record, since its id is read without a test.
bool ClientDependentFileObj::stepByClient(int direction) {
    changeSet(0);
    const std::string key = clientKey(primary_->rec()->fldRef("Client_ID").cvtToStr());
    return stepSet(key.data(), int(key.size()), direction);
}

// A nonzero sequence number first makes that record current; zero keeps the present one. The lock
// itself is requested through the primary file.
bool ClientDependentFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    if (seqNo != 0) readSeqNo(seqNo);
    return dependent_lockRecord(primary_, flags, result);
}

void ClientDependentFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(primary_, seqNo); }

bool ClientDependentFileObj::isRecordLocked(int mode) {
    return dependent_isRecordLocked(primary_, mode, lockShortcut());
}

// The variable-length flag is added for the open only. attach gets the caller's flags, of which it
// needs just the tolerant bit.
RATkRuleFileObj::RATkRuleFileObj(CtFileObj* primary, uint32_t flags) : ClientDependentFileObj(primary) {
    HV_TRACE("RATkRuleFileObj::RATkRuleFileObj");
    def_ = &raTkRuleFileDef();
    openFile("w9emplra", flags | CT_OPEN_VARLEN);
    attach(flags, new RATkRuleRecObj());
}

// Frees the record attach handed over, and clears the pointer so that the base destructor does not
// meet a deleted record. After a failed tolerant open there is none to free.
RATkRuleFileObj::~RATkRuleFileObj() {
    delete rec_;
    rec_ = nullptr;
}

ClntRateFileObj::ClntRateFileObj(CtFileObj* primary, uint32_t flags) : ClientDependentFileObj(primary) {
    HV_TRACE("ClntRateFileObj::ClntRateFileObj");
    def_ = &clntRateFileDef();
    openFile("w9clrate", flags);
    attach(flags, new ClntRateRecObj());
}

ClntRateFileObj::~ClntRateFileObj() {
    delete rec_;
    rec_ = nullptr;
}

// Uses the current index without selecting one, so the client and timekeeper index must be
// current. If client A's first record is shared with B, the second search uses B's id and the
// timekeeper, a key of 13 + 2 = 15 bytes.
bool ClntRateFileObj::searchRate(const std::string& clientId, int16_t timekeeper) {
    HV_TRACE("ClntRateFileObj::searchRate");
    std::string lookup;
    if (!lookupClient(*this, *rec(), clientId, &lookup)) return false;
    const std::string key = clientKey(lookup) + shortKey(timekeeper);
    return searchRecord(key.data(), int(key.size()), 0);
}

CostRateFileObj::CostRateFileObj(CtFileObj* primary, uint32_t flags) : ClientDependentFileObj(primary) {
    HV_TRACE("CostRateFileObj::CostRateFileObj");
    def_ = &costRateFileDef();
    openFile("w9costrt", flags);
    attach(flags, new CostRateRecObj());
}

CostRateFileObj::~CostRateFileObj() {
    delete rec_;
    rec_ = nullptr;
}

// Selects its index first, because the activity search leaves another one current and lookupClient
// searches on whatever is current.
bool CostRateFileObj::searchRate(const std::string& clientId, int16_t tcode) {
    HV_TRACE("CostRateFileObj::searchRate");
    if (currentIndex() != 1) setIndex(1);
    std::string lookup;
    if (!lookupClient(*this, *rec(), clientId, &lookup)) return false;
    const std::string key = clientKey(lookup) + shortKey(tcode);
    if (!searchRecord(key.data(), int(key.size()), 1)) return false;
    // The search may stop on a later key, so the record must be compared: asking for code 20 when
    // only 30 exists lands on 30 and returns false. The client comparison catches a step into the
    // next client.
    return sameText(rec()->clientId(), lookup) && rec()->tcode() == tcode;
}

bool CostRateFileObj::searchRate(const std::string& clientId, const std::string& activity) {
    HV_TRACE("CostRateFileObj::searchRate");
    // Must come before lookupClient, so that both searches run on the client and activity index.
    if (currentIndex() != 2) setIndex(2);
    std::string lookup;
    if (!lookupClient(*this, *rec(), clientId, &lookup)) return false;
    // The activity segment is 7 bytes, six characters and a zero, giving a 20-byte key with the
    // client id. A shorter activity is padded with zero bytes.
    std::string act(7, '\0');
    activity.copy(act.data(), 6);
    const std::string key = clientKey(lookup) + act;
    if (!searchRecord(key.data(), int(key.size()), 1)) return false;
    // Compares the whole requested text, not the cut key. A seven-letter activity is searched by
    // its first six letters but cannot match a six-letter one, so it returns false.
    return sameText(rec()->clientId(), lookup) && sameText(rec()->activity(), activity);
}

/*
 * Lays out three billing files and gives two of them, the trust links of clients and of ledger
 * entries, their record and file objects. Each definition is built once on first use, and both the
 * record constructors and the file constructors go through its accessor. Stepping takes a partial
 * key from the parent file's current record, so the client or ledger file must be positioned
 * first. A file object owns its record but only borrows its parent, which must outlive it. Lock
 * tests are passed on to the client file.
 */
#include "billing/trustlink.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "billing/ledger.h"
#include "billing/rates.h"
#include "files/fixedfld.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/numflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Twelve characters and a closing zero. The step keys copy at most 12 characters, so the
// thirteenth byte stays zero.
constexpr int kClientIdLen = 13;

const FldRow kClientTrustFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL},
};

// stepByClient passes only the first segment, so CLIENT_ID must stay in front of BANK.
const IdxRow kClientTrustIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"BANK"}}},
};

const FldRow kLedgerTrustFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "REFERENCE_NUMBER", .desc = "Reference Num", .type = LONGVAL},
    {.name = "BANK", .desc = "BankAcct", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL},
};

// The order of the segments matters: stepByLedger fixes the first two and leaves BANK open, so the
// links of one entry come in bank order.
const IdxRow kLedgerTrustIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"REFERENCE_NUMBER"}, {"BANK"}}},
};

const FldRow kQBPymtFields[] = {
    {.name = "PYMT_SEQNO", .desc = "Pymt SeqNo", .type = LONGVAL},
    {.name = "QB_ACCT", .desc = "QB Acct", .type = ALPHATEXT, .length = 160},
    {.name = "CHECK_NO", .desc = "Check Number", .type = LONGVAL},
    {.name = "DBCR", .desc = "Debit/Credit", .type = CHARVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL},
    {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 41},
    {.name = "WORKDESC", .desc = "WorkDescription", .type = ALPHATEXT, .length = 41},
    {.name = "DESC", .desc = "Description", .type = MEMOTEXT, .length = 4096},
};

// Several rows may carry the same PYMT_SEQNO, which the duplicates attribute allows; the two trust
// indexes above do not set it.
const IdxRow kQBPymtIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"PYMT_SEQNO"}}},
};

// Each caller keeps a static cache for one field name, shared by all records of its class, so a
// cache must not be reused for another name or another layout. The name must exist in the record,
// as the pointer is dereferenced unchecked.
BaseFld& cachedFld(CtRecObj& r, const char* name, FldNoCache& cache) {
    return *r.fldPtr(r.cachedFldPhyNo(name, cache));
}

// An empty id clears all 13 bytes of the field directly instead of going through the text
// conversion. The field's buffer must therefore be at least that long.
void setClientText(BaseFld& fld, const std::string& id) {
    if (id.empty())
        std::memset(fld.getBufPtr(), 0, kClientIdLen);
    else
        fld.cvtFromStr(id.c_str());
}

// Keeps a failed tolerant open's error; otherwise the file gets its record.
void attach(CtFileObj& file, uint32_t flags, CtRecObj*& slot, std::unique_ptr<CtRecObj> record) {
    // On this early return the unique_ptr frees the record and the slot is left as it was, so
    // callers that open tolerantly must test isOpen before using rec(). Otherwise ownership passes
    // to the raw slot, which the file's destructor deletes.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !file.isOpen()) return;
    slot = record.release();
}

}  // namespace

void ClientTrustFileDefObj::addFieldsIndexes() {
    HV_TRACE("ClientTrustFileDefObj::addFieldsIndexes");
    // The prompt is read when the layout is built, so a later change of it does not alter the
    // description. A prompt of "Matter" gives "Matter Trust Bill"; a very long one is cut to fit
    // the 128-byte buffer.
    const std::string& prompt = globalsWB().gvClientPrompt;
    if (prompt.empty()) {
        fileDesc = "Client Trust Bill";
    } else {
        char title[128];
        std::snprintf(title, sizeof title, "%s Trust Bill", prompt.c_str());
        fileDesc = title;
    }
    addFieldTable(*this, kClientTrustFields);
    addIndexTable(*this, kClientTrustIndexes);
}

LedgerTrustFileDefObj::LedgerTrustFileDefObj() { fileDesc = "Ledger Trust Bill"; }

void LedgerTrustFileDefObj::addFieldsIndexes() {
    HV_TRACE("LedgerTrustFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLedgerTrustFields);
    addIndexTable(*this, kLedgerTrustIndexes);
}

QBPymtFileDefObj::QBPymtFileDefObj() { fileDesc = "QuickBooks Pymt G/L"; }

void QBPymtFileDefObj::addFieldsIndexes() {
    HV_TRACE("QBPymtFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kQBPymtFields);
    addIndexTable(*this, kQBPymtIndexes);
}

ClientTrustFileDefObj& clientTrustFileDef() {
    static ClientTrustFileDefObj def;
    // The second static serves only to run staticFileInit once, after the object is fully
    // constructed. Later calls skip it, and a concurrent first call waits for it to finish. The
    // two accessors below work the same way.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

LedgerTrustFileDefObj& ledgerTrustFileDef() {
    static LedgerTrustFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

QBPymtFileDefObj& qbPymtFileDef() {
    static QBPymtFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// ---- records

ClientTrustRecObj::ClientTrustRecObj() : CtRecObj(clientTrustFileDef()) {}

// The base clears the record first; the client id is then set to zero bytes through setClientText.
void ClientTrustRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    setClientId("");
}

std::string ClientTrustRecObj::clientId() {
    static FldNoCache c;
    return cachedFld(*this, "CLIENT_ID", c).cvtToStr();
}

void ClientTrustRecObj::setClientId(const std::string& id) {
    static FldNoCache c;
    setClientText(cachedFld(*this, "CLIENT_ID", c), id);
}

void ClientTrustRecObj::setBank(int16_t bank) {
    static FldNoCache c;
    cachedFld(*this, "BANK", c).cvtFromStr(std::to_string(bank).c_str());
}

void ClientTrustRecObj::setAmount(MoneyFld& amount) {
    static FldNoCache c;
    BaseFld& field = cachedFld(*this, "AMOUNT", c);
    // Handed its own field, the record keeps the amount exactly as it stands, without rounding.
    if (&field == &amount) return;
    const double v = roundToCents(amount.cvtToDouble());
    // The rounded value goes into the buffer as a raw double, bypassing the text conversion, so
    // the field must store its money in that form. An amount of 10.126 is stored as 10.13.
    std::memcpy(field.getBufPtr(), &v, sizeof v);
}

LedgerTrustRecObj::LedgerTrustRecObj() : CtRecObj(ledgerTrustFileDef()) {}

void LedgerTrustRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    setClientId("");
    setAmount(0.0);
}

std::string LedgerTrustRecObj::clientId() {
    static FldNoCache c;
    return cachedFld(*this, "CLIENT_ID", c).cvtToStr();
}

void LedgerTrustRecObj::setClientId(const std::string& id) {
    static FldNoCache c;
    setClientText(cachedFld(*this, "CLIENT_ID", c), id);
}

// Writes the raw double as the client record does, but takes a plain number, which lets
// initializeRecord pass 0.
void LedgerTrustRecObj::setAmount(double amount) {
    static FldNoCache c;
    const double v = roundToCents(amount);
    std::memcpy(cachedFld(*this, "AMOUNT", c).getBufPtr(), &v, sizeof v);
}

// ---- files

ClientTrustFileObj::ClientTrustFileObj(CtFileObj* client, uint32_t flags) : client_(client) {
    HV_TRACE("ClientTrustFileObj::ClientTrustFileObj");
    // The definition must be in place before openFile. The record object is attached only
    // afterwards, when it is known whether the open succeeded.
    def_ = &clientTrustFileDef();
    openFile("w9f9clnt", flags);
    attach(*this, flags, rec_, std::make_unique<ClientTrustRecObj>());
}

ClientTrustFileObj::~ClientTrustFileObj() {
    delete rec_;
    // Cleared so that no base destructor sees a dangling pointer.
    rec_ = nullptr;
}

// Needs a client file with a record object. The key is the id padded with zeros to 13 bytes: "ABC"
// becomes three letters and ten zeros, which keeps "ABCD" out of the set.
bool ClientTrustFileObj::stepByClient(int direction) {
    changeSet(0);
    std::string key(kClientIdLen, '\0');
    std::string(client_->rec()->fldRef("Client_ID").cvtToStr()).copy(key.data(), kClientIdLen - 1);
    return stepSet(key.data(), int(key.size()), direction);
}

bool ClientTrustFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(client_, mode, false); }

LedgerTrustFileObj::LedgerTrustFileObj(LedgerFileObj* ledger, uint32_t flags) : ledger_(ledger) {
    HV_TRACE("LedgerTrustFileObj::LedgerTrustFileObj");
    def_ = &ledgerTrustFileDef();
    openFile("w9f9ledg", flags);
    attach(*this, flags, rec_, std::make_unique<LedgerTrustRecObj>());
}

LedgerTrustFileObj::~LedgerTrustFileObj() {
    delete rec_;
    rec_ = nullptr;
}

bool LedgerTrustFileObj::stepByLedger(int direction) {
    // Without a ledger file or its record there is no key to build, and the step reports no link.
    if (!ledger_ || !ledger_->rec()) return false;
    changeSet(0);
    std::string key(kClientIdLen, '\0');
    std::string(ledger_->rec()->fldRef("Client_ID").cvtToStr()).copy(key.data(), kClientIdLen - 1);
    int32_t ref;
    // The reference number is appended as its four stored bytes, not as text, to match the LONGVAL
    // segment. The key is then 13 + 4 = 17 bytes, and BANK is left out of it.
    std::memcpy(&ref, ledger_->rec()->fldRef("REFERENCE_NUMBER").getBufPtr(), sizeof ref);
    key.append(reinterpret_cast<const char*>(&ref), sizeof ref);
    return stepSet(key.data(), int(key.size()), direction);
}

bool LedgerTrustFileObj::isRecordLocked(int mode) {
    // Without a ledger there is no client file to ask, so the record counts as not locked.
    if (!ledger_) return false;
    return dependent_isRecordLocked(ledger_->clientFile(), mode, false);
}

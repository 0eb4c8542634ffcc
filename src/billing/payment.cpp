/*
 * Defines the payment file and the rules for its records, and keeps dependent allocations in step
 * when a payment is deleted. Field values are checked one at a time by validateFld, the whole
 * record by validateRec, and preAddRecord both checks and fills in a new payment. The records hold
 * a pointer to their file, through which they look up the client and the transaction code, so
 * these checks depend on the file object as well as on the record. Deletion reads the current
 * payment's client and reference number to find its allocations.
 */
#include "billing/payment.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "billing/ledger.h"
#include "billing/stmtdetail.h"
#include "billing/verif.h"
#include "billing/wbregistry.h"
#include "files/fixedfld.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/flddef.h"
#include "records/idflds.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace tran;

namespace {

const FldRow kPymtFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
    {.name = "TCODE_TYPE", .desc = "Tcode Type", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "HOLD", .desc = "Hold Print", .type = CHARVAL},
    {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL},
    {.name = "EXPENSE_ADVANCE", .desc = "Expense Advance", .type = CHARVAL},
    {.name = "APPLYTO_STMT_NUM", .desc = "Apply To Stmt Num", .type = LONGVAL},
    {.name = "APPLYTO_STMT_ID", .desc = "Apply To Stmt ID", .type = LONGVAL},
    {.name = "PAYMENT_LEFT", .desc = "Payment Left", .type = MONEYVAL, .decimals = 2},
    {.name = "GL_CHECK_NUM", .desc = "KDR Check Number", .type = LONGVAL},
    {.name = "GL_REF", .desc = "KDR Reference", .type = ALPHATEXT, .length = 13},
    {.name = "GL_RECEIPT_TYPE", .desc = "KDR Receipt Type", .type = SHORTVAL},
    {.name = "TR_SEQNO", .desc = "FDX Seq No", .type = LONGVAL},
    {.name = "CF_SEQNO", .desc = "Client Funds Seq No", .type = LONGVAL},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000},
    {.name = "CC_TRANS_ID", .desc = "CC Transaction Id", .type = ALPHATEXT, .length = 37},
};

// Segments refer to the fields above by name, and the rows without IDX_DUPLICATES end in either
// REF_NUM or "Entry Order".
const IdxRow kPymtIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"REF_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
    {.name = nullptr, .segs = {{"DATE"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"TCODE"}, {"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"DATE"}, {"REF_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CF_SEQNO"}}},
};

// These names are looked up in the payment definition by setApiInfo, so each must match a row of
// kPymtFields exactly.
const char* const kApi1[] = {"APPLYTO_STMT_NUM", "APPLYTO_STMT_ID", "PAYMENT_LEFT", "GL_REF"};
const char* const kApi2[] = {"REF_NUM",     "TCODE_TYPE",      "SOURCE",   "USER_ID",  "CREATE_DATE",
                             "CREATE_TIME", "EXPENSE_ADVANCE", "TR_SEQNO", "CF_SEQNO", "CC_TRANS_ID"};

}  // namespace

void PymtFileDefObj::addFieldsIndexes() {
    HV_TRACE("PymtFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kPymtFields);
    addIndexTable(*this, kPymtIndexes);
}

// The fields must already be laid out, since the flags are set on the physical fields found by
// name.
void PymtFileDefObj::setApiInfo() {
    for (const char* name : kApi1) getFldPhy(getFldPhyNo(name))->apiInfoSw = 1;
    for (const char* name : kApi2) getFldPhy(getFldPhyNo(name))->apiInfo2Sw = 1;
}

PymtFileDefObj& pymtFileDef() { return wbDef<PymtFileDefObj, WBG::Pymt>(); }

// ---------------------------------------------------------------- record

PymtRecObj::PymtRecObj(TranFileObj* file, FileDefObj* def)
    : TranRecObj(def ? *def : pymtFileDef(), file, 3) {}

// The base class sets its defaults first, and the values below then replace them where a payment
// differs.
void PymtRecObj::initializeRecord() {
    TranRecObj::initializeRecord();
    put("CLIENT_ID", "");
    put("DATE", "");
    setAmount(0);
    setHold('P');
    setSrc('B');
    put("EXPENSE_ADVANCE", " ");
    // -1 means no receipt type has been chosen. preAddRecord refuses it, so the caller must set 0,
    // 1 or 3 before adding.
    putWhole("GL_RECEIPT_TYPE", -1);
    putWhole("GL_CHECK_NUM", 0);
    put("GL_REF", "");
    putWhole("TR_SEQNO", 0);
}

bool PymtRecObj::validateFld(const char* name, const char* value, std::string& message, int& code,
                             BaseFld* fld) {
    if (!TranRecObj::validateFld(name, value, message, code, fld)) return false;
    // A null value is treated as empty text, which also lets the tests below look at its length.
    const std::string t = value ? value : "";
    const long n = leadingWhole(t);
    int fail = 0;
    if (is(name, "HOLD")) {
        if (hold() != 'P' && hold() != 'H' && hold() != 'U') fail = 4;
    } else if (is(name, "SOURCE")) {
        // The test for empty text is needed because strchr also finds the ending zero, so an empty
        // source would otherwise be accepted. Only the first character counts, in either case.
        if (t.empty() || !std::strchr("BDRTbdrt", t[0])) fail = 4;
    } else if (is(name, "EXPENSE_ADVANCE")) {
        // A blank is a valid choice here, but an empty text is not; letters must be capitals.
        if (t.empty() || !std::strchr(" EAF", t[0])) fail = 4;
    } else if (is(name, "GL_CHECK_NUM")) {
        if (n < 0 || n > 999999999) fail = 5;
    } else if (is(name, "GL_RECEIPT_TYPE")) {
        // This range is wider than the one for new payments: 2 and 4 pass here but are turned down
        // by preAddRecord.
        if (n < 0 || n > 4) fail = 5;
    }
    if (!fail) return true;
    // The code and message are touched only on a failure; a value that passes leaves both as the
    // base check left them.
    code = fail;
    message = fldValMsg(fail, fld ? 14 : -1);
    return false;
}

// The transaction code tests form one chain and report at most one error, while the check number
// test runs in any case. Errors from the base class go into the same list and count towards the
// answer.
bool PymtRecObj::validateRec(ErrListObj& errors) {
    TranRecObj::validateRec(errors);
    if (tcode() == 0) {
        errors.add("Tcode", "Required field cannot be blank.");
    } else if (CtRecObj* code = file_ ? file_->findTcode(tcode()) : nullptr; !code) {
        errors.add("Tcode", "Not found in lookup file.");
    } else if (int16_t(code->fldRef("TCODE_TYPE").cvtToDouble()) != tcodeType()) {
        errors.add("Tcode", "Tcode and Type do not match.");
    } else if (tcodeType() == 9) {
        if (isPositiveAmt(amount())) errors.add("Amount", "Finance charge credits must be negative.");
    } else if (tcodeType() >= 1 && tcodeType() <= 3) {
        if (isNegativeAmt(amount())) errors.add("Amount", "Negative payments are not allowed.");
    } else {
        errors.add("Tcode", "Only payment tcode types are allowed on payment entries.");
    }
    // A check number makes sense only with receipt type 1; with any other type it has to be 0.
    if (glReceiptType() != 1 && glCheckNum() != 0)
        errors.add("GL_CHECK_NUM", "Must be 0 if GL_RECEIPT_TYPE is not 1 (Check).");
    // The list is not emptied here, so errors the caller had already put in it also make the
    // answer false.
    return errors.count() == 0;
}

bool PymtRecObj::preAddRecord(ErrListObj& errors) {
    // A missing file or client file ends the call without an entry in the error list, so false
    // does not imply a message.
    if (!CT_CHECK(file_, "pPymtFile")) return false;
    CtFileObj* clients = file_->clientFile();
    if (!CT_CHECK(clients, "pClientFile")) return false;
    // The client is looked up before any field is changed, so an unknown client leaves the record
    // untouched by this method.
    if (!file_->searchClient(clientId())) {
        errors.add("Client_ID",
                   fmt("%s \"%s\" not found.", clientLabel().c_str(), trimmed(clientId()).c_str()));
        return false;
    }
    TranRecObj::preAddRecord(errors);
    // A new payment is applied to no statement yet, so its whole amount is still left: 125.00
    // gives a PAYMENT_LEFT of 125.00. Values the caller put in these three fields are overwritten.
    putWhole("APPLYTO_STMT_NUM", 0);
    putWhole("APPLYTO_STMT_ID", 0);
    putNumber("PAYMENT_LEFT", roundToCents(amount()));
    // The marker comes from the transaction code, not from the caller. If the code is not found,
    // the field keeps its value.
    if (tcode() > 0)
        if (CtRecObj* code = file_->findTcode(tcode()))
            put("EXPENSE_ADVANCE", std::string(1, first(code->fldRef("EXP_ADV_FEE_TYPE").cvtToStr())));
    if (tcodeType() == 9) {
        errors.add("TCODE_TYPE", "Finance Charge Credits are no longer allowed.");
        // The fields set above keep their new values after a refusal here or below.
        return false;
    }
    const int16_t receipt = glReceiptType();
    if (receipt != 0 && receipt != 1 && receipt != 3) {
        errors.add("GL_RECEIPT_TYPE", "Must be 0 (Cash), 1 (Check), or 3 (Other)");
        return false;
    }
    // The unchecked cast relies on CLIENT_ID being declared as CLIENTID in the field table;
    // changing that type would break this line.
    put("GL_REF", static_cast<ClientIdFld&>(fldRef("CLIENT_ID")).getUpperStr());
    return true;
}

// ---------------------------------------------------------------- file

PymtFileObj::PymtFileObj(CtFileObj* clientFile, uint32_t openFlags) : TranFileObj(clientFile) {
    HV_TRACE("PymtFileObj::PymtFileObj");
    PymtFileDefObj& def = pymtFileDef();
    def_ = &def;
    // The description is a memo of up to 5000, hence the variable-length records.
    openFile(PYMT_FILE, openFlags | CT_OPEN_VARLEN);
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    // Both records get this file as their owner, which gives their checks access to the client and
    // code lookups. Neither exists after a failed tolerant open.
    record_ = std::make_unique<PymtRecObj>(this, &def);
    origRec_ = std::make_unique<PymtRecObj>(this, &def);
    rec_ = record_.get();
}

PymtFileObj::~PymtFileObj() {
    // Cleared before the records are freed, so the base class destructor is not left with a
    // dangling pointer.
    rec_ = nullptr;
    record_.reset();
    origRec_.reset();
}

bool PymtFileObj::verificationWanted() const { return globalsWB().gvPymtVerification != 0; }

void PymtFileObj::writeVerification(char mode, TranRecObj& rec) {
    // The verification file is opened for this one entry and closed again on return.
    PymtVerFileObj ver(clientFile_, 0);
    ver.addRecord(mode, rec, clientFile_);
}

bool PymtFileObj::billedMoneyChanged(TranRecObj& now, TranRecObj& was) {
    // Amounts are doubles, so they are compared with a tolerance; a change in either direction
    // counts.
    return std::fabs(now.amount() - was.amount()) >= TRAN_ZERO;
}

// Does nothing unless the caller switched on the deletion of associated records. Each allocation
// file is opened just for this step, and one that does not open is passed over.
void PymtFileObj::beforeDelete() {
    if (!delAssocRecsSw) return;
    LedgerAllocFileObj ledgerAllocs(this, 0, true);
    if (ledgerAllocs.isOpen()) deleteAssocRecs(ledgerAllocs);
    StmtDetailAllocFileObj detailAllocs(StmtDetailAllocFileObj::ForPayment{}, this, 0);
    if (detailAllocs.isOpen()) deleteAssocRecs(detailAllocs);
}

void PymtFileObj::deleteAssocRecs(CtFileObj& allocations) {
    // Index 1 of the allocation file must begin with client id, a true flag and reference number,
    // in the order the key is built below.
    const int old = allocations.setIndex(1);
    allocations.changeSet(0);
    allocations.bko.reset();
    record_->fldRef("CLIENT_ID").appendBko(&allocations.bko);
    allocations.bko + true;
    // The cast settles which overload appends the number, and with it the form of that key part.
    allocations.bko + int32_t(record_->refNum());
    // The loop then removes one match after another until no step succeeds. Its qualified call
    // goes straight to CtFileObj::deleteRecord, past any override in the allocation class.
    allocations.clearRecord();
    while (allocations.stepSet(CT_NEXT)) allocations.CtFileObj::deleteRecord();
    allocations.setIndex(old);
}

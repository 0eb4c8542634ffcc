/*
 * Stores fund entries (payments, withdrawals and deposits) in the file "w9fund", numbered per
 * client from a counter in the client record, and copies adds, changes and deletes to the file
 * "w9fndver" while verification is on. Field and index tables feed the two file definitions, and
 * the record object checks single fields, then the whole record, then the rules for adding. The
 * file object adds under a lock taken through the client file. Updates and deletes first read the
 * stored version into a second record object, so that billed entries stay protected. The client
 * file passed in is shared, and its current record must be the entry's client.
 */
#include "billing/funds.h"

#include <strings.h>

#include "platform/clock.h"
#include "records/dateflds.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

bool gFundVerification = false;
// Tolerance for comparing money held as doubles. One cent (0.01) is a thousand times larger, so a
// real difference still shows while rounding noise does not.
constexpr double kRound = 0.00001;

// Names shared with kFundVerFields are how values reach the verification record, which copies by
// name. Renaming a field in one table alone stops it from being carried over.
const FldRow kFundFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "REFERENCE_NUMBER", .desc = "Reference Num", .type = LONGVAL},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "FUND_APPLICATION", .desc = "Fund Application", .type = CHARVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "STATUS", .desc = "Status", .type = CHARVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL},
    {.name = "GL_REF", .desc = "KDR Reference", .type = ALPHATEXT, .length = 13},
    {.name = "PYMT_SEQNO", .desc = "WIP Payment Seq No", .type = LONGVAL},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000},
    {.name = "CC_TRANS_ID", .desc = "CC Transaction Id", .type = ALPHATEXT, .length = 37},
};

// Index numbers count from 1 in this order. stepByClient selects index 1 and builds its key from
// the client ID, so the first row must keep CLIENT_ID as its leading segment.
const IdxRow kFundIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"REFERENCE_NUMBER"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
    {.name = nullptr, .segs = {{"DATE"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"TCODE"}, {"CLIENT_ID"}}},
};

const FldRow kFundVerFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "REFERENCE_NUMBER", .desc = "Reference Num", .type = LONGVAL},
    {.name = "RECORD_TYPE", .desc = "Record Type", .type = CHARVAL},
    {.name = "FUND_APPLICATION", .desc = "Fund Application", .type = CHARVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "STATUS", .desc = "Status", .type = CHARVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "MODE", .desc = "Mode", .type = CHARVAL},
    {.name = "CLIENT_NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
    {.name = "WORK_DESCRIPTION", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
    {.name = "DESCRIPTION", .desc = "Description", .type = MEMOTEXT, .length = 5000},
    {.name = "CC_TRANS_ID", .desc = "CC Transaction Id", .type = ALPHATEXT, .length = 37},
};

// addRecord selects the third row by number, and buildSrchKey appends its key parts in that row's
// segment order. That index must allow duplicates, because one change writes two records with the
// same user, client, reference number and mode 'C'.
const IdxRow kFundVerIndexes[] = {
    {.name = nullptr, .segs = {{"USER_ID"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"MODE"}, {"Entry Order"}}},
    {.name = nullptr,
     .attribs = IDX_DUPLICATES,
     .segs = {{"USER_ID"}, {"CLIENT_ID"}, {"REFERENCE_NUMBER"}, {"MODE"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"MODE"}, {"DATE"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"MODE"}, {"RECORD_TYPE"}, {"Entry Order"}}},
};

std::string label(const std::string& clientLabel) { return clientLabel.empty() ? "Client" : clientLabel; }

// An unknown field name or a null conversion gives an empty string, so callers can compare and
// take the first character without testing for null.
std::string text(CtRecObj& r, const char* name) {
    BaseFld* f = r.fldPtr(name);
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}
double number(CtRecObj& r, const char* name) {
    BaseFld* f = r.fldPtr(name);
    return f ? f->cvtToDouble() : 0;
}
// A name the record does not have is skipped silently, so a misspelt field name shows up as a
// value that was not stored, not as an error.
void put(CtRecObj& r, const char* name, const std::string& value) {
    if (BaseFld* f = r.fldPtr(name)) f->cvtFromStr(value.c_str());
}
void putNumber(CtRecObj& r, const char* name, double value) { put(r, name, fmt("%.2f", value)); }
void putLong(CtRecObj& r, const char* name, int64_t value) {
    put(r, name, fmt("%lld", static_cast<long long>(value)));
}
char firstChar(const std::string& s) { return s.empty() ? '\0' : s[0]; }
// Case matters: 'U' and 's' count as billed, 'u' and 'S' do not.
bool billed(char status) { return status == 'U' || status == 's'; }
std::string today() { return DateFld(0).cvtToStr(); }
std::string trimmed(std::string s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}
// Reports a rule that has already failed, with the text as the expression shown. It does not
// return for the caller, which must still leave with false itself.
void assertion(const char* expression) { CT_CHECK(false, expression); }

}  // namespace

void setFundVerification(bool on) { gFundVerification = on; }
bool fundVerification() { return gFundVerification; }

// ---------------------------------------------------------------- definitions

FundFileDefObj::FundFileDefObj(const std::string& clientLabel) : clientLabel_(label(clientLabel)) {
    extHdrSw = true;
    fileDesc = fmt("%s Funds", label(clientLabel).c_str());
}

void FundFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kFundFields);
    addIndexTable(*this, kFundIndexes);
}

// Needs the fields in place, since it looks them up by name. The bits are or-ed in, so the
// repeated calls on the shared definition, one per FundFileObj opened, leave the same result.
void FundFileDefObj::setApiInfo() {
    if (FldDefObj* f = getFldPhy(getFldPhyNo("GL_REF"))) f->apiInfoSw |= 1;
    for (const char* name :
         {"REFERENCE_NUMBER", "USER_ID", "CREATE_DATE", "CREATE_TIME", "PYMT_SEQNO", "CC_TRANS_ID"})
        if (FldDefObj* f = getFldPhy(getFldPhyNo(name))) f->apiInfoSw |= 2;
}

FundVerFileDefObj::FundVerFileDefObj(const std::string& clientLabel) {
    fileDesc = fmt("%s Funds Verification", label(clientLabel).c_str());
}

void FundVerFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kFundVerFields);
    addIndexTable(*this, kFundVerIndexes);
}

// One definition shared by the fund files opened here, built on the first call. A change made to
// it is seen by each of them.
FundFileDefObj& fundFileDef() {
    static FundFileDefObj def;
    return def;
}
FundVerFileDefObj& fundVerFileDef() {
    static FundVerFileDefObj def;
    return def;
}

// ---------------------------------------------------------------- fund record

std::string FundRecObj::clientId() { return text(*this, "CLIENT_ID"); }
char FundRecObj::recordType() { return firstChar(text(*this, "RECORD_TYPE")); }
char FundRecObj::status() { return firstChar(text(*this, "STATUS")); }
double FundRecObj::amount() { return number(*this, "AMOUNT"); }
int32_t FundRecObj::refNumber() { return int32_t(number(*this, "REFERENCE_NUMBER")); }
int32_t FundRecObj::pymtSeqNo() { return int32_t(number(*this, "PYMT_SEQNO")); }
std::string FundRecObj::getDescription() { return text(*this, "DESCRIPTION"); }

// Starts as a pending-style default of type 'P', application 'L' and status 'P'. The zero amount
// is a starting value that validateFld refuses, and CREATE_TIME stays blank so that addRecordPF
// can stamp the moment of the add.
void FundRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    put(*this, "CLIENT_ID", "");
    put(*this, "RECORD_TYPE", "P");
    put(*this, "FUND_APPLICATION", "L");
    put(*this, "DATE", today());
    putNumber(*this, "AMOUNT", 0);
    put(*this, "STATUS", "P");
    put(*this, "USER_ID", gv->gvUserId);
    put(*this, "CREATE_DATE", today());
    put(*this, "CREATE_TIME", "");
}

// The base class checks first; the rules here apply only if it passes. Code 3 is used for an empty
// value, 4 for a letter outside the allowed set and 5 for a number out of range. A field not named
// below passes, and message and code are then left as the base class set them.
bool FundRecObj::validateFld(const char* name, const char* value, std::string& message, int& code,
                             BaseFld* fld) {
    if (!CtRecObj::validateFld(name, value, message, code, fld)) return false;
    const std::string t = value ? value : "";
    // Text that is not a number reads as 0, so "abc" fails as an AMOUNT out of range and as an
    // empty TCODE, but passes as a REFERENCE_NUMBER.
    const double n = std::atof(t.c_str());
    auto is = [&](const char* field) { return ::strcasecmp(name, field) == 0; };
    // Looks at the first character only, and case matters: "P" and "Payment" both pass for
    // RECORD_TYPE, "p" and an empty text do not.
    auto oneOf = [&](const char* letters) {
        return !t.empty() && std::string(letters).find(t[0]) != std::string::npos;
    };
    int fail = 0;
    if (is("Client_ID")) {
        if (trimmed(t).empty()) fail = 3;
    } else if (is("REFERENCE_NUMBER")) {
        if (n < 0) fail = 5;
    } else if (is("RECORD_TYPE")) {
        if (!oneOf("PWD")) fail = 4;
    } else if (is("FUND_APPLICATION")) {
        if (!oneOf("FEAL")) fail = 4;
    } else if (is("DATE") || is("CREATE_DATE")) {
        if (DateFld(t.c_str()).isEmpty()) fail = 3;
    } else if (is("TCODE")) {
        if (n == 0)
            fail = 3;
        else if (n < 1 || n > 999)
            fail = 5;
    } else if (is("AMOUNT")) {
        // Amounts are entered without a sign; the record type decides the direction. 0.01 and
        // 9999999.99 pass, 0 and 10000000.00 do not.
        if (n <= 0 || n > 9999999.99) fail = 5;
    } else if (is("STATUS")) {
        // The billed status 's' is not accepted as a field entry, although the update and delete
        // rules recognise it.
        if (!oneOf("HPU")) fail = 4;
    } else if (is("USER_ID")) {
        if (trimmed(t).empty()) fail = 3;
    }
    if (!fail) return true;
    code = fail;
    // The short upper-case tag fits beside a field on a form; a caller that
    // named the field gets the sentence.
    message = fldValMsg(fail, fld ? 14 : -1);
    return false;
}

// Collects errors instead of stopping at the first. The result depends on the whole list, so an
// error already in it on entry also makes the record fail.
bool FundRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    CtFileObj* tcodes = file_ ? file_->tcodeFile() : nullptr;
    if (CT_CHECK(tcodes, "pTcodeFile")) {
        if (!tcodes->searchMain(text(*this, "TCODE").c_str())) {
            errors.add("TCODE", fldValMsg(6, -1));
        } else if (recordType() == 'P') {
            // Reads from the record that searchMain just found, so nothing may move the tcode file
            // in between. Deposits and withdrawals need an existing tcode but may have any type.
            const int type = int(number(*tcodes->rec(), "TCODE_TYPE"));
            if (type != 1 && type != 2 && type != 3 && type != 9)
                errors.add("TCODE", "Only payment tcode types are allowed on payment entries.");
        }
    }
    const char application = firstChar(text(*this, "FUND_APPLICATION"));
    if (recordType() != 'P' && application != 'L')
        errors.add("FUND_APPLICATION", "Deposits and Withdrawals must have Fund Application of 'L'");
    if (recordType() != 'P' && pymtSeqNo() != 0) {
        errors.add("PYMT_SEQNO", "Only Payments to Firm may be linked to Payment records");
    } else if (pymtSeqNo() != 0) {
        CtFileObj* pymts = file_ ? file_->pymtFile() : nullptr;
        bool holds = pymts && pymts->readSeqNo(uint32_t(pymtSeqNo()));
        if (holds) {
            CtRecObj& p = *pymts->rec();
            // The link must hold from both ends: the payment's CF_SEQNO has to point back to this
            // record, and client, date, amount and status must agree. The client ID is compared
            // without regard to case and the amount within kRound.
            holds = uint32_t(number(p, "CF_SEQNO")) == sequenceNo() &&
                    ::strcasecmp(p.fldPtr(1)->cvtToStr(), clientId().c_str()) == 0 &&
                    text(p, "DATE") == text(*this, "DATE") && recordType() == 'P' &&
                    int(number(p, "GL_RECEIPT_TYPE")) == 4 && application == 'L' &&
                    std::fabs(number(p, "AMOUNT") - amount()) < kRound &&
                    firstChar(text(p, "HOLD")) == status();
        }
        // A payment file that is not available and a sequence number that cannot be read end in
        // this same error as a mismatch.
        if (!holds) errors.add("PYMT_SEQNO", "Linked payment record does not match");
    }
    return errors.count() == 0;
}

std::string FundRecObj::clientLabel() {
    auto* def = dynamic_cast<FundFileDefObj*>(getFileDef());
    return def ? def->clientLabel() : std::string("Client");
}

// Stops at the first broken rule, unlike validateRec. The client search comes first because the
// balance test reads the client record it finds; after a failed search that record is cleared, so
// no earlier client is left in it.
bool FundRecObj::preAddRecord(ErrListObj& errors) {
    if (!CT_CHECK(file_, "pFundFile")) return false;
    CtFileObj* client = file_->clientFile();
    if (!CT_CHECK(client, "pClientFile")) return false;
    if (!client->searchMain(clientId().c_str())) {
        errors.add("Client_ID", fmt("%s \"%s\" not found.", clientLabel().c_str(), clientId().c_str()));
        client->clearRecord();
        return false;
    }
    // Rounded to whole cents, then made negative for money going out. With a balance of 100.00, a
    // withdrawal of 100.00 leaves 0.00 and passes, while 100.01 leaves -0.01, below -kRound, and
    // is refused. Held entries are tested too.
    double change = std::round(amount() * 100) / 100;
    if (recordType() == 'P' || recordType() == 'W') change = -change;
    if (number(*client->rec(), "Fund_Balance") + change < -kRound) {
        errors.add("AMOUNT", fmt("%s Fund Balance cannot be less than 0.00.", clientLabel().c_str()));
        return false;
    }
    // validateFld accepts 'U', but a new entry may only start as 'P' or 'H'; billed entries do not
    // enter the file through this check.
    if (status() != 'P' && status() != 'H') {
        errors.add("STATUS", fldValMsg(4, -1));
        return false;
    }
    if (pymtSeqNo() != 0) {
        errors.add("PYMT_SEQNO", "Must be 0 during adds");
        return false;
    }
    if (!trimmed(text(*this, "CC_TRANS_ID")).empty()) {
        errors.add("CC_TRANS_ID", "Must be empty during adds");
        return false;
    }
    // Replaces whatever was entered in GL_REF with the client ID in upper case. The cast relies on
    // CLIENT_ID being declared as CLIENTID in kFundFields.
    put(*this, "GL_REF", static_cast<ClientIdFld&>(fldRef("CLIENT_ID")).getUpperStr());
    return true;
}

// ---------------------------------------------------------------- verification record

FundVerRecObj& FundVerRecObj::operator=(FundRecObj& fund) {
    // Clears first, because MODE, CLIENT_NAME and WORK_DESCRIPTION have no counterpart in a fund
    // record and would otherwise keep the values of the previous copy.
    CtRecObj::initializeRecord();
    copyFieldsWithSameName(fund);
    put(*this, "DESCRIPTION", fund.getDescription());
    return *this;
}

std::string FundVerRecObj::getDescription() { return text(*this, "DESCRIPTION"); }

// ---------------------------------------------------------------- funds file

FundFileObj::FundFileObj(CtFileObj* clientFile, uint32_t openFlags) : clientFile_(clientFile) {
    HV_TRACE("FundFileObj::FundFileObj");
    FundFileDefObj& def = fundFileDef();
    // The definition must be set up before setApiInfo, which looks up its fields, and before the
    // file is opened with it.
    def.staticFileInit();
    def.setApiInfo();
    def_ = &def;
    openFile("w9fund", openFlags | CT_OPEN_VARLEN);
    // A tolerant open that fails leaves record_ and origRec_ null, so the caller has to test
    // isOpen before using the record.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    checkFileVers(16, 0, 0, 291, 4);
    record_ = std::make_unique<FundRecObj>(def, this);
    // Holds the stored version during updates and deletes, so that reading it does not overwrite
    // the edits in record_.
    origRec_ = std::make_unique<FundRecObj>(def, this);
    rec_ = record_.get();
}

FundFileObj::~FundFileObj() {
    // rec_ only points at the object record_ owns. It is cleared first so that the base
    // destructor, which runs later, cannot find a freed record.
    rec_ = nullptr;
    record_.reset();
    origRec_.reset();
}

// Reads the client record again for the latest counter; 41 gives 42. The new number is not saved
// here, so the caller must hold the lock until it has written the counter back, or two adds could
// get the same number.
int32_t FundFileObj::newRefNumber() {
    clientFile_->readRecord();
    return int32_t(number(*clientFile_->rec(), "Fund_Reference_Num")) + 1;
}

// Steps through the entries of the client the client file stands on. The key buffer is emptied
// before the client ID is appended, since bytes left from an earlier search would make a different
// key.
bool FundFileObj::stepByClient(int direction) {
    changeSet(0);
    setIndex(1);
    bko.reset();
    clientFile_->rec()->fldPtr(1)->appendBko(&bko);
    return stepSet(direction);
}

// A nonzero seqNo also moves this file to that record before locking. If it cannot be read, no
// lock is taken and the result, when asked for, is CT_LOCK_GONE.
bool FundFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    if (seqNo && !readSeqNo(seqNo)) {
        if (result) *result = CT_LOCK_GONE;
        return false;
    }
    return dependent_lockRecord(clientFile_, flags, result);
}

void FundFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(clientFile_, seqNo); }

bool FundFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(clientFile_, mode, false); }

int FundFileObj::setAlwaysValid(int on) {
    // Kept here as well as in the base class because deleteRecord uses it to let a billed entry be
    // deleted.
    alwaysValid_ = on != 0;
    return CtFileObj::setAlwaysValid(on);
}

// Opens the verification file for this one copy and closes it on return. The outcome of the copy
// is not passed on, so it does not undo or stop the fund change.
void FundFileObj::addVerification(char mode, FundRecObj& rec) {
    FundVerFileObj ver(clientFile_, 0);
    if (!ver.verRec()) return;
    ver.addRecord(mode, rec, clientFile_);
    lastVerSeqNo_ = int32_t(ver.getCurrSeqNo());
}

bool FundFileObj::addRecordPF() {
    HV_TRACE("FundFileObj::addRecordPF");
    // Copying records (a data-only open): the record as it is, nothing else written.
    if (openFlags() & CT_OPEN_DATA_ONLY) return record_ && CtFileObj::addRecordPF();
    if (!clientFile_ || !record_) return false;
    // Taken before the reference number is worked out and held until the counter is saved. Each
    // way out after this point has to unlock.
    if (!lockRecord(CT_LOCK_DEP_NOREREAD)) return false;
    FundRecObj& r = *record_;
    const int32_t ref = newRefNumber();
    putLong(r, "REFERENCE_NUMBER", ref);
    if (trimmed(text(r, "USER_ID")).empty()) put(r, "USER_ID", gv->gvUserId);
    if (r.fldRef("CREATE_DATE").isEmpty()) put(r, "CREATE_DATE", today());
    if (r.fldRef("CREATE_TIME").isEmpty()) {
        const platform::LocalTime now = platform::clock().localTime();
        // Milliseconds since midnight: 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 =
        // 3723004.
        const uint32_t ms =
            uint32_t(((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.milliseconds);
        put(r, "CREATE_TIME", TimeFld(ms).cvtToStr());
    }
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        unlockRecord();
        return false;
    }
    // The counter moves on only after the record is in the file, so a failed add does not use up a
    // number.
    putLong(*clientFile_->rec(), "Fund_Reference_Num", ref);
    clientFile_->updateRecord();
    if (verifying()) addVerification('A', r);
    unlockRecord();
    return true;
}

bool FundFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("FundFileObj::updateRecord");
    FundRecObj& r = *record_;
    // Must come before the base update, because afterwards the old values could no longer be read
    // for the billed rules and the 'O' copy.
    if (!readSeqNo(getCurrSeqNo(), origRec_.get())) {
        assertion("readSeqNo(getCurrSeqNo(), origRec) == PASS");
        return false;
    }
    if (billed(origRec_->status())) {
        // Moving between 'U' and 's' is allowed; going back to an unbilled status needs
        // billedChangeSw_.
        if (!billed(r.status()) && !billedChangeSw_) {
            assertion("\"updateRecord\" == \"cannot change billed transaction to unbilled\"");
            return false;
        }
        // A billed amount going from 100.00 to 100.01 flags the client record; an unchanged amount
        // does not. No client is looked up here, so the client file must already stand on this
        // entry's client.
        if (std::fabs(origRec_->amount() - r.amount()) >= kRound && clientFile_) {
            put(*clientFile_->rec(), "_FIN_STMT_CHANGED", "Y");
            clientFile_->updateRecord();
        }
    }
    if (!CtFileObj::updateRecord(record)) return false;
    if (verifying()) {
        FundVerFileObj ver(clientFile_, 0);
        if (ver.verRec()) {
            // The new values go in first, then the stored ones as 'O'. lastVerSeqNo_ therefore
            // ends up naming the copy of the old values.
            ver.addRecord('C', r, clientFile_);
            ver.addRecord('O', *origRec_, clientFile_);
            lastVerSeqNo_ = int32_t(ver.getCurrSeqNo());
        }
    }
    return true;
}

bool FundFileObj::deleteRecord() {
    HV_TRACE("FundFileObj::deleteRecord");
    // The stored version counts too: a billed entry is not freed by changing
    // its status in memory first.
    const bool wasBilled = readSeqNo(getCurrSeqNo(), origRec_.get()) && billed(origRec_->status());
    // Either switch lifts the ban. If the stored version cannot be read, the status in memory
    // decides alone.
    if ((wasBilled || billed(record_->status())) && !alwaysValid_ && !billedChangeSw_) {
        assertion("\"deleteRecord\" == \"cannot delete billed transaction\"");
        return false;
    }
    // Written before the delete, while the entry still exists, so the copy remains even if the
    // delete then fails.
    if (verifying()) addVerification('D', *record_);
    return CtFileObj::deleteRecord();
}

// ---------------------------------------------------------------- verification file

FundVerFileObj::FundVerFileObj(CtFileObj* clientFile, uint32_t openFlags) : clientFile_(clientFile) {
    FundVerFileDefObj& def = fundVerFileDef();
    def.staticFileInit();
    def_ = &def;
    openFile("w9fndver", openFlags | CT_OPEN_VARLEN);
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<FundVerRecObj>(def);
    rec_ = record_.get();
}

FundVerFileObj::~FundVerFileObj() {
    rec_ = nullptr;
    record_.reset();
}

// Writes one copy and, for 'C' and 'D', also brings the same user's earlier 'A' copy up to date.
// If an entry is added at 50.00 and changed to 60.00, the file holds an 'A' at 60.00, a 'C' at
// 60.00 and a 'C' at 50.00 without description. Deleting it adds a 'D' at 60.00 and turns the 'A'
// to status 'D' with amount 0.00.
bool FundVerFileObj::addRecord(char mode, FundRecObj& fund, CtFileObj* clientFile) {
    FundVerRecObj& v = *record_;
    v.initializeRecord();
    v = fund;
    // Replaces the user copied from the entry with the one making the change, which is also the
    // user whose 'A' copy is searched for.
    put(v, "USER_ID", gv->gvUserId);
    put(v, "MODE", std::string(1, mode));
    if (clientFile && clientFile->rec()) {
        put(v, "CLIENT_NAME", text(*clientFile->rec(), "Name"));
        put(v, "WORK_DESCRIPTION", text(*clientFile->rec(), "Desc"));
    }
    if (mode == 'C' || mode == 'D') {
        // The search below reads into record_, so the values just written need a second object to
        // survive it. A non-null kept_ is also the sign that an 'A' copy should be looked for.
        kept_ = std::make_unique<FundVerRecObj>(*def_);
        *kept_ = v;
    } else if (mode == 'O') {
        // 'O' is only a request from updateRecord and is not stored. The old values are filed as
        // 'C', and the blank description tells them from the new ones when those have a
        // description.
        put(v, "MODE", "C");
        put(v, "DESCRIPTION", "");
    }
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        kept_.reset();
        return false;
    }
    const uint32_t added = getCurrSeqNo();
    if (kept_) {
        const int oldIndex = currentIndex();
        setIndex(3);
        buildSrchKey();
        // The search may land on a neighbouring key, so isAddRec confirms the match before the
        // lock is taken. Finding no 'A' copy is normal, for instance when another user added the
        // entry.
        if (searchRecord(1) && isAddRec() && lockRecord(0)) {
            modifyAddRec(mode);
            CtFileObj::updateRecord();
            unlockRecord();
        }
        setIndex(oldIndex);
        // Returns to the new copy, because the callers take its number from getCurrSeqNo after
        // this method ends.
        readSeqNo(added);
        kept_.reset();
    }
    return true;
}

void FundVerFileObj::buildSrchKey() {
    FundVerRecObj& v = *kept_;
    bko.reset();
    for (const char* name : {"USER_ID", "CLIENT_ID", "REFERENCE_NUMBER"}) v.fldRef(name).appendBko(&bko);
    bko + 'A';
}

bool FundVerFileObj::isAddRec() {
    FundVerRecObj& f = *record_;
    FundVerRecObj& k = *kept_;
    return text(f, "USER_ID") == text(k, "USER_ID") &&
           ::strcasecmp(text(f, "CLIENT_ID").c_str(), text(k, "CLIENT_ID").c_str()) == 0 &&
           number(f, "REFERENCE_NUMBER") == number(k, "REFERENCE_NUMBER") && text(f, "MODE") == "A";
}

void FundVerFileObj::modifyAddRec(char mode) {
    FundVerRecObj& f = *record_;
    if (mode == 'C') {
        // The assignment replaces the whole record object, so the sequence number of the 'A' copy
        // is saved and put back for the update to reach that record. MODE is restored too, as
        // kept_ carries 'C'.
        const uint32_t seq = f.sequenceNo();
        f = *kept_;
        f.setSequenceNo(seq);
        put(f, "MODE", "A");
    } else {
        // The other fields stay as they were, so the 'A' copy still shows which entry was added
        // while its amount no longer counts.
        put(f, "STATUS", "D");
        putNumber(f, "AMOUNT", 0);
    }
}

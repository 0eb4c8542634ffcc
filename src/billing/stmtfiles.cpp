/*
 * Lays out five statement files as constant field and index tables, and implements records and
 * file objects for three of them. A definition's addFieldsIndexes hands its tables to the shared
 * table helpers, and its accessor returns the one definition that records and file objects both
 * work from. A file constructor sets def_, opens the file, then creates its record; a tolerant
 * open that fails stops before the record exists. Field names tie the parts together: the index
 * segments, the defaults and the setters look fields up by the spelling used in the tables.
 */
#include "billing/stmtfiles.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/errlist.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// One starting value for a template field. Both kinds keep it as an int, and isBool picks the
// setter: setBool for one-byte switches, setShort for numbers.
struct Default {
    const char* field;
    int value;
    bool isBool;
};

// The names are lookup keys, so a spelling such as INVOICE_STATMENT has to stay identical here and
// in kCodeDefaults. The type matters there too: a BOOLVAL row needs isBool true and a SHORTVAL row
// needs it false.
const FldRow kCodeFields[] = {
    {.name = "CODE_ID", .desc = "Code Id", .type = ALPHATEXT, .length = 9},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 41},
    {.name = "FEE_FORMAT", .desc = "Fee Format", .type = SHORTVAL, .length = 2},
    {.name = "PRINT_DATE", .desc = "Print Date", .type = BOOLVAL, .length = 1},
    {.name = "PRINT_INITIALS", .desc = "Print Initials", .type = BOOLVAL, .length = 1},
    {.name = "PRINT_DESCRIPTION", .desc = "Print Description", .type = BOOLVAL, .length = 1},
    {.name = "PRINT_RATE", .desc = "Print Rate", .type = BOOLVAL, .length = 1},
    {.name = "NONBILL_FEE_TOTALS", .desc = "Nonbill Fee Totals", .type = BOOLVAL, .length = 1},
    {.name = "FEE_HOURS", .desc = "Fee Hours", .type = SHORTVAL, .length = 2},
    {.name = "FEE_AMOUNT", .desc = "Fee Amount", .type = SHORTVAL, .length = 2},
    {.name = "FEE_PARAGRAPH", .desc = "Fee Paragragh", .type = SHORTVAL, .length = 2},
    {.name = "FEE_SUBTOTAL", .desc = "Fee Subtotal", .type = SHORTVAL, .length = 2},
    {.name = "FEE_RECAP", .desc = "Fee Recap", .type = SHORTVAL, .length = 2},
    {.name = "RECAP_LEVEL_DESC", .desc = "Recap Level Desc", .type = BOOLVAL, .length = 1},
    {.name = "RECAP_HOURS", .desc = "Recap Hours", .type = BOOLVAL, .length = 1},
    {.name = "RECAP_AMOUNT", .desc = "Recap Amount", .type = BOOLVAL, .length = 1},
    {.name = "RECAP_RATE", .desc = "Recap Rate", .type = SHORTVAL, .length = 2},
    {.name = "EXP_FORMAT", .desc = "Exp Format", .type = SHORTVAL, .length = 2},
    {.name = "ADV_FORMAT", .desc = "Adv Format", .type = SHORTVAL, .length = 2},
    {.name = "PYMT_FORMAT", .desc = "Pymt Format", .type = SHORTVAL, .length = 2},
    {.name = "INVOICE_STATMENT", .desc = "Invoice Statement", .type = SHORTVAL, .length = 2},
    {.name = "BILLING_HISTORY", .desc = "Billing History", .type = SHORTVAL, .length = 2},
    {.name = "PAST_DUE_CODE", .desc = "Past Due Code", .type = SHORTVAL, .length = 2},
    {.name = "BEGIN_NOTES", .desc = "Begin Notes", .type = ALPHATEXT, .length = 9},
    {.name = "END_NOTES", .desc = "End Notes", .type = ALPHATEXT, .length = 9},
    {.name = "NOTES_ON_MATTER", .desc = "Notes On File", .type = BOOLVAL, .length = 1},
    {.name = "NOTES_ON_COVER", .desc = "Notes On Cover", .type = BOOLVAL, .length = 1},
    {.name = "INC_STMT_COMMENTS", .desc = "Inc Stmt Comments", .type = BOOLVAL, .length = 1},
    {.name = "WIDOW_ORPHAN_CNT", .desc = "Widow/Orphan Protection", .type = SHORTVAL, .length = 2},
    {.name = "LAYOUT_FILE", .desc = "Layout File", .type = ALPHATEXT, .length = 261},
    {.name = "PAGECAD_0", .desc = "PageCad_0", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_1", .desc = "PageCad_1", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_2", .desc = "PageCad_2", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_3", .desc = "PageCad_3", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_4", .desc = "PageCad_4", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_5", .desc = "PageCad_5", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_6", .desc = "PageCad_6", .type = ALPHATEXT, .length = 65},
    {.name = "PAGECAD_7", .desc = "PageCad_7", .type = ALPHATEXT, .length = 65},
};
const IdxRow kCodeIndexes[] = {{.name = nullptr, .segs = {{"CODE_ID"}}}};

// Covers each SHORTVAL and BOOLVAL field of the template. The text fields (the id, description,
// notes, layout file and PAGECAD entries) are left as the base class initializes them. A new
// number or switch that should not start cleared needs a row here.
const Default kCodeDefaults[] = {
    {"FEE_FORMAT", 0, false},       {"PRINT_DATE", 1, true},       {"PRINT_INITIALS", 0, true},
    {"PRINT_DESCRIPTION", 1, true}, {"PRINT_RATE", 0, true},       {"NONBILL_FEE_TOTALS", 0, true},
    {"FEE_HOURS", 2, false},        {"FEE_AMOUNT", 0, false},      {"FEE_PARAGRAPH", 3, false},
    {"FEE_SUBTOTAL", 4, false},     {"FEE_RECAP", 3, false},       {"RECAP_LEVEL_DESC", 0, true},
    {"RECAP_HOURS", 1, true},       {"RECAP_AMOUNT", 1, true},     {"RECAP_RATE", 0, false},
    {"EXP_FORMAT", 0, false},       {"ADV_FORMAT", 0, false},      {"PYMT_FORMAT", 0, false},
    {"INVOICE_STATMENT", 0, false}, {"BILLING_HISTORY", 2, false}, {"PAST_DUE_CODE", 3, false},
    {"NOTES_ON_MATTER", 1, true},   {"NOTES_ON_COVER", 1, true},   {"INC_STMT_COMMENTS", 0, true},
    {"WIDOW_ORPHAN_CNT", 1, false},
};

// EMAIL_SW, STATEMENT_ID and EMAIL_RUN_DATE also steer the conditional indexes below, which name
// them inside expression text, so a rename must reach those strings too. For example, a row with
// EMAIL_SW 0 and STATEMENT_ID 0 is in the draft run index. With EMAIL_SW set it is in the sixth
// index while EMAIL_RUN_DATE is 0 and in the seventh once a date is stored. With EMAIL_SW 0 and
// STATEMENT_ID 5 it is in none of the three.
const FldRow kTrackFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "BATCH_NUMBER", .desc = "Batch Number", .type = LONGVAL, .length = 4},
    {.name = "DRAFT_RUN_DATE", .desc = "Draft Run Date", .type = DATEVAL, .length = 4},
    {.name = "FINAL_RUN_DATE", .desc = "Final Run Date", .type = DATEVAL, .length = 4},
    {.name = "REVIEWED_BILL_SW", .desc = "Reviewed Bill Sw", .type = BOOLVAL, .length = 1},
    {.name = "HOLD_BILL_SW", .desc = "Hold Bill Sw", .type = BOOLVAL, .length = 1},
    {.name = "PRINT_STMT_SW", .desc = "Print Stmt Sw", .type = BOOLVAL, .length = 1},
    {.name = "STATEMENT_NUMBER", .desc = "Statement Number", .type = LONGVAL, .length = 4},
    {.name = "STATEMENT_ID", .desc = "Statement ID", .type = LONGVAL, .length = 4},
    {.name = "COMBINE_ID", .desc = "Combine ID", .type = LONGVAL, .length = 4},
    {.name = "UPDATE_RUN_DATE", .desc = "Update Run Date", .type = DATEVAL, .length = 4},
    {.name = "EMAIL_SW", .desc = "E-mail Sw", .type = BOOLVAL, .length = 1},
    {.name = "EMAIL_RUN_DATE", .desc = "E-mail Run Date", .type = DATEVAL, .length = 4},
    {.name = "EMAIL_RUN_USER_ID", .desc = "E-mail Run User ID", .type = USERID, .length = 9},
    {.name = "BILLTO_CONTACT", .desc = "Bill To Contact", .type = ALPHATEXT, .length = 51},
    {.name = "BILLTO_NAME", .desc = "Bill To Name", .type = ALPHATEXT, .length = 51},
    {.name = "BILLTO_EMAIL_ADDRESS", .desc = "Bill To E-mail Address", .type = EMAILADDR, .length = 101},
    {.name = "FROM_NAME", .desc = "From Name", .type = ALPHATEXT, .length = 51},
    {.name = "FROM_ADDRESS", .desc = "From Address", .type = EMAILADDR, .length = 101},
    {.name = "REPLY_TO_ADDRESS", .desc = "Reply To Address", .type = EMAILADDR, .length = 101},
    {.name = "CC_ADDRESS", .desc = "Cc Address", .type = EMAILADDR, .length = 1001},
    {.name = "BCC_ADDRESS", .desc = "Bcc Address", .type = EMAILADDR, .length = 1001},
    {.name = "SUBJECT", .desc = "Subject", .type = ALPHATEXT, .length = 200},
    {.name = "BODY", .desc = "Body", .type = MEMOTEXT, .length = 45001},
    {.name = "PDF_FILENAME", .desc = "PDF Filename", .type = ALPHATEXT, .length = 63},
    {.name = "COVER_SW", .desc = "Cover Sw", .type = BOOLVAL, .length = 1},
    {.name = "UNUPDATED_SW", .desc = "Unupdated Sw", .type = BOOLVAL, .length = 1},
    {.name = "ATTACHMENTS", .desc = "Attachments", .type = MEMOTEXT, .length = 45001},
};
// The conditions are kept exactly as written: the engine evaluates them.
const IdxRow kTrackIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"Entry Order"}}},
    {.name = nullptr,
     .attribs = IDX_CONDITIONAL,
     .segs = {{"DRAFT_RUN_DATE"}, {"BATCH_NUMBER"}, {"CLIENT_ID"}},
     .condExpr = "EMAIL_SW == 0 && STATEMENT_ID == 0"},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"STATEMENT_ID"}, {"CLIENT_ID"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"COMBINE_ID"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"BATCH_NUMBER"}}},
    {.name = nullptr,
     .attribs = IDX_CONDITIONAL,
     .segs = {{"CLIENT_ID"}, {"Entry Order"}},
     .condExpr = "EMAIL_SW != 0 && EMAIL_RUN_DATE == 0"},
    {.name = nullptr,
     .attribs = IDX_CONDITIONAL,
     .segs = {{"CLIENT_ID"}, {"Entry Order"}},
     .condExpr = "EMAIL_SW != 0 && EMAIL_RUN_DATE != 0"},
};

// The client name, work description and bill-to details are held in the row itself, beside the
// client id. USER_ID leads each index on this file, so it has to be filled for a row to appear in
// its user's list.
const FldRow kTrackVerFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "CLIENT_NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
    {.name = "WORK_DESC", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
    {.name = "PRIM_TKPR", .desc = "Primary Timekeeper", .type = TKPR, .length = 2},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .length = 4},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "ACTION", .desc = "Action", .type = CHARVAL, .length = 1},
    {.name = "ERROR_DESC", .desc = "Error Description", .type = ALPHATEXT, .length = 51},
    {.name = "BILLTO_NAME", .desc = "Bill To Name", .type = ALPHATEXT, .length = 51},
    {.name = "BILLTO_EMAIL_ADDRESS", .desc = "Bill To E-mail Address", .type = EMAILADDR, .length = 101},
    {.name = "PDF_FILENAME", .desc = "PDF Filename", .type = ALPHATEXT, .length = 63},
};
// With USER_ID first, one user's rows lie together in each index, and the four differ only in the
// order within that user: as entered, by date, by primary timekeeper or by client. The closing
// "Entry Order" segment orders rows that are equal up to there. It is not a row of the field
// table, so it must not be looked for among the fields.
const IdxRow kTrackVerIndexes[] = {
    {.name = nullptr, .segs = {{"USER_ID"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"DATE"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"PRIM_TKPR"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"CLIENT_ID"}, {"Entry Order"}}},
};

// REPORT_CHAR is a single byte that setReportChar writes straight into the buffer, so a change of
// its type or length has to be matched there.
const FldRow kFreqFields[] = {
    {.name = "FREQUENCY_ID", .desc = "Frequency Id", .type = ALPHATEXT, .length = 9},
    {.name = "REPORT_CHAR", .desc = "Report Char", .type = CHARVAL, .length = 1},
    {.name = "DESCRIPTION", .desc = "Description", .type = ALPHATEXT, .length = 41},
};
const IdxRow kFreqIndexes[] = {{.name = nullptr, .segs = {{"FREQUENCY_ID"}}}};

const FldRow kNoteFields[] = {
    {.name = "NOTE_ID", .desc = "Note Id", .type = ALPHATEXT, .length = 9},
    {.name = "TEXT", .desc = "Text", .type = ALPHATEXT, .length = 512},
};
const IdxRow kNoteIndexes[] = {{.name = nullptr, .segs = {{"NOTE_ID"}}}};

}  // namespace

StmtCodeFileDefObj::StmtCodeFileDefObj() { fileDesc = "Statement Template"; }
// Fields are added before indexes because the index segments refer to fields by name. The other
// definitions in the file keep the same order.
void StmtCodeFileDefObj::addFieldsIndexes() {
    HV_TRACE("StmtCodeFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCodeFields);
    addIndexTable(*this, kCodeIndexes);
}

StmtTrackFileDefObj::StmtTrackFileDefObj() { fileDesc = "Pre-Bill Tracking"; }
void StmtTrackFileDefObj::addFieldsIndexes() {
    HV_TRACE("StmtTrackFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTrackFields);
    addIndexTable(*this, kTrackIndexes);
}

StmtTrackVerFileDefObj::StmtTrackVerFileDefObj() { fileDesc = "E-mail Statements Verification"; }
void StmtTrackVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("StmtTrackVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTrackVerFields);
    addIndexTable(*this, kTrackVerIndexes);
}

BillFreqFileDefObj::BillFreqFileDefObj() { fileDesc = "Billing Frequency"; }
void BillFreqFileDefObj::addFieldsIndexes() {
    HV_TRACE("BillFreqFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kFreqFields);
    addIndexTable(*this, kFreqIndexes);
}

GlobalNoteFileDefObj::GlobalNoteFileDefObj() { fileDesc = "Statement Notes"; }
void GlobalNoteFileDefObj::addFieldsIndexes() {
    HV_TRACE("GlobalNoteFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kNoteFields);
    addIndexTable(*this, kNoteIndexes);
}

// Each of the five accessors pairs a definition class with its own WBG id. The record constructors
// and the def_ pointers of the file objects both come here, so a record and its file share one
// layout.
StmtCodeFileDefObj& stmtCodeFileDef() { return wbDef<StmtCodeFileDefObj, WBG::StmtCode>(); }
StmtTrackFileDefObj& stmtTrackFileDef() { return wbDef<StmtTrackFileDefObj, WBG::StmtTrack>(); }
StmtTrackVerFileDefObj& stmtTrackVerFileDef() { return wbDef<StmtTrackVerFileDefObj, WBG::StmtTrackVer>(); }
BillFreqFileDefObj& billFreqFileDef() { return wbDef<BillFreqFileDefObj, WBG::BillFreq>(); }
GlobalNoteFileDefObj& globalNoteFileDef() { return wbDef<GlobalNoteFileDefObj, WBG::StmtNote>(); }

// ---- records

StmtCodeRecObj::StmtCodeRecObj() : CtRecObj(stmtCodeFileDef()) {}

// The base class clears the record first; run after the loop, it would wipe out the defaults just
// stored.
void StmtCodeRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    for (const Default& d : kCodeDefaults) {
        // For example, FEE_HOURS (2, false) goes through setShort as the text "2", while
        // PRINT_DATE (1, true) has the byte 1 written by setBool.
        if (d.isBool)
            setBool(d.field, d.value != 0);
        else
            setShort(d.field, d.value);
    }
}

// Goes through decimal text so that the field's own conversion decides how the number is stored.
// The conversion result is not passed back to the caller.
void StmtCodeRecObj::setShort(const char* field, int value) {
    fldRef(field).cvtFromStr(std::to_string(value).c_str());
}

// Writes the first byte of the field's buffer directly, without conversion. That suits a one-byte
// BOOLVAL field; on a two-byte SHORTVAL field it would leave the second byte as it was.
void StmtCodeRecObj::setBool(const char* field, bool on) { *fldRef(field).getBufPtr() = on ? 1 : 0; }

StmtTrackRecObj::StmtTrackRecObj() : CtRecObj(stmtTrackFileDef()) {}

void StmtTrackRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    // A temporary id field produces the zero id in its own text form, so this code holds no
    // literal that would have to follow a change of id format.
    ClientIdFld zero;
    zero.setZero();
    fldRef("CLIENT_ID").cvtFromStr(zero.cvtToStr());
}

void StmtTrackRecObj::setClientId(const std::string& id) { fldRef("CLIENT_ID").cvtFromStr(id.c_str()); }

BillFreqRecObj::BillFreqRecObj() : CtRecObj(billFreqFileDef()) {}

// The blank is stored after the base class has cleared the record, since clearing later would
// remove it.
void BillFreqRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    setReportChar(' ');
}

// Runs the base checks first and stops at their refusal, leaving their message and code in place.
// The added rule applies to FREQUENCY_ID only. On a refusal here both code and message are set; on
// success neither is touched by this method.
bool BillFreqRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                 BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    // The field can be given by name or by object. The name wins, then the name in the field's
    // definition; with neither, the empty string matches no rule and the value passes.
    const char* n = name ? name : (fld && fld->getFldDef() ? fld->getFldDef()->name.c_str() : "");
    if (::strcasecmp(n, "FREQUENCY_ID") != 0) return true;
    // Null text is treated like empty text, so for this field it is refused as required.
    const char* value = text ? text : "";
    int fv = FV_VALID;
    if (!*value) {
        fv = FV_REQUIRED;
    } else {
        for (const char* p = value; *p; ++p) {
            // The cast to signed char makes the result the same whether plain char is signed or
            // not. Byte 0xE9 becomes -23 and falls below 33, just as a blank (32) does.
            const int c = static_cast<signed char>(*p);
            if (c < 33 || c > 127) {
                fv = FV_INVALID_FORMAT;
                // One bad byte settles the outcome, so the rest of the text is not looked at.
                break;
            }
        }
    }
    if (fv == FV_VALID) return true;
    code = fv;
    message = fldValMsg(fv, fld ? 14 : -1);
    return false;
}

// The outcome rests on the error list, not on the base method's return value. Errors already in
// the list when it is passed in therefore make the result false as well.
bool BillFreqRecObj::validateRec(ErrListObj& errors) {
    CtRecObj::validateRec(errors);
    return errors.count() == 0;
}

void BillFreqRecObj::setFrequencyId(const char* id) { fldRef("FREQUENCY_ID").cvtFromStr(id); }
// Stores the byte as given, with no text conversion in between, so the caller's character reaches
// the record unchanged.
void BillFreqRecObj::setReportChar(char c) { *fldRef("REPORT_CHAR").getBufPtr() = uint8_t(c); }
void BillFreqRecObj::setDescription(const char* text) { fldRef("DESCRIPTION").cvtFromStr(text); }

// ---- files

StmtCodeFileObj::StmtCodeFileObj(uint32_t flags) {
    HV_TRACE("StmtCodeFileObj::StmtCodeFileObj");
    // The definition is set ahead of openFile, which is passed only the file name and flags.
    def_ = &stmtCodeFileDef();
    openFile(STMT_CODE_FILE, flags);
    // After a failed tolerant open the object exists without a record: codeRec() returns null, and
    // callers using that flag must test isOpen() first.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<StmtCodeRecObj>();
    // record_ owns the record; rec_ is the base class's plain pointer to the same object and must
    // not be deleted through.
    rec_ = record_.get();
}

// rec_ is cleared before the record is freed, so the base destructor, which runs after this body,
// does not find a dangling pointer.
StmtCodeFileObj::~StmtCodeFileObj() {
    rec_ = nullptr;
    record_.reset();
}

BillFreqFileObj::BillFreqFileObj(uint32_t flags) {
    HV_TRACE("BillFreqFileObj::BillFreqFileObj");
    def_ = &billFreqFileDef();
    openFile(BILL_FREQ_FILE, flags);
    // Leaving here also skips the seeding below, which needs both an open file and a record.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<BillFreqRecObj>();
    rec_ = record_.get();
    // Seeding comes last because it fills the record created just above. A raw open leaves an
    // empty file empty, and a file that already holds records is not changed.
    if (!(flags & CT_OPEN_RAW) && isOpen() && recordCount() == 0) seed();
}

BillFreqFileObj::~BillFreqFileObj() {
    rec_ = nullptr;
    record_.reset();
}

// Overwrites the current record with the first frequency code and adds it to the file, so after
// seeding the record buffer holds the "Monthly" values.
void BillFreqFileObj::seed() {
    HV_TRACE("BillFreqFileObj::seed");
    BillFreqRecObj& r = *record_;
    r.initializeRecord();
    r.setFrequencyId("Monthly");
    r.setReportChar('M');
    char text[96];
    // The description uses the program's configured word for a client: a prompt of "Client" gives
    // "Monthly Clients". Text beyond 95 characters is cut off by snprintf.
    std::snprintf(text, sizeof text, "Monthly %ss", globalsWB().gvClientPrompt.c_str());
    r.setDescription(text);
    // Declared before the add so that its lifetime spans the add and the error report, ending when
    // the function returns.
    CtTransProc transaction;
    if (!addRecordPF()) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
}

// The primary file is borrowed, not owned. It has to outlive the lock calls on this object, since
// each of them goes through it.
StmtTrackFileObj::StmtTrackFileObj(CtFileObj* primary, uint32_t flags) : primary_(primary) {
    HV_TRACE("StmtTrackFileObj::StmtTrackFileObj");
    def_ = &stmtTrackFileDef();
    openFile(STMT_TRACK_FILE, flags);
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    // Placed after the tolerant exit, so the version check is not reached when such an open has
    // left the file closed.
    checkFileVers(16, 0, 0, 578, 4);
    record_ = std::make_unique<StmtTrackRecObj>();
    rec_ = record_.get();
}

StmtTrackFileObj::~StmtTrackFileObj() {
    // Only the pointer is dropped here; the primary file stays with its owner.
    primary_ = nullptr;
    rec_ = nullptr;
    record_.reset();
}

// A nonzero seqNo first makes that tracking record current, because the lock is found through the
// current record's client. The caller's previous current record is replaced in that case; with 0
// the record already in the buffer is used.
bool StmtTrackFileObj::lockRecord(int flags, int* result, uint32_t seqNo) {
    if (seqNo != 0) readSeqNo(seqNo);
    return dependent_lockRecord(primary_, flags, result);
}

// Unlike lockRecord, this does not read the record itself; seqNo is handed on to the helper.
void StmtTrackFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(primary_, seqNo); }

bool StmtTrackFileObj::isRecordLocked(int mode) { return dependent_isRecordLocked(primary_, mode, false); }

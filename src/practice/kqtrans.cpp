/*
 * Keeps the fee and cost transactions of practice management and pairs them with billing's own
 * files. One file class serves both kinds, with 'F' or 'C' choosing the layout, record class and
 * messages; the record classes share one set of defaults and rules. Mirror_Seq_No ties a record to
 * its billing partner: 0 means never carried over, 1 means handled without a partner, and on an
 * archived copy it is the number in billing's archive. Billing is reached through gTranLink, which
 * must be set before a mirror can be opened. specialUpdateSync drives the bulk pass that saves,
 * deletes or carries over the unpaired records.
 */
#include "practice/kqtrans.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "billing/wbglobals.h"
#include "files/hvfileutil.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfiletable.h"
#include "practice/kqfilemgr.h"
#include "records/basefld.h"
#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Held but not owned: whoever sets it must keep it alive until it is replaced. It is null until
// then, and the code that uses it tests for that.
KQBillingTranLink* gTranLink = nullptr;

// Amounts and hours are doubles, so a result such as -0.000004 is taken as zero while -0.01 still
// counts as a credit.
constexpr double kTolerance = 0.00001;
// Index numbers count from 1 in the order of kIndexes, so 2 is Arch/Mirror/SeqNo. Inserting a row
// above it there would send the sync passes to the wrong key.
constexpr int kArchMirrorIndex = 2;
// This number belongs to billing's archive file, not to kIndexes; bringInArchived uses it to walk
// one transaction type.
constexpr int kArchiveTypeIndex = 3;
// The slot of the billing partner in mirFile, mirPrimFile and syncSw.
constexpr int kBillingMirror = 0;

// ---- layouts

std::vector<FldRow> feeFields() {
    // Client_ID has to remain the first row here and in costFields, because prevFields treats row
    // 0 differently from the rest. The field names are also the contract with kIndexes and with
    // the rules below, which find fields by name.
    return {
        {.name = "Client_ID",
         .desc = "Client ID",
         .type = CLIENTID,
         .attribs = 0x84003,
         .lookupNo = KQ_FILE_CLIENT},
        {.name = "Timekeeper",
         .desc = "Timekeeper Number",
         .type = TKPR,
         .attribs = 0x84003,
         .lookupNo = KQ_FILE_EMPL},
        {.name = "Category", .desc = "Category", .type = CATNO, .attribs = 0x84003, .lookupNo = KQ_FILE_CAT},
        {.name = "Date", .desc = "Date", .type = DATEVAL, .attribs = 0x84007},
        {.name = "Tcode", .desc = "Tcode", .type = TCODE, .attribs = 0x84003, .lookupNo = KQ_FILE_TCODE},
        {.name = "Phase_Task",
         .desc = "Phase/Task",
         .type = TASKCODE,
         .attribs = 0x4002,
         .lookupNo = KQ_FILE_TBCODE},
        {.name = "Activity",
         .desc = "Activity",
         .type = TASKCODE,
         .attribs = 0x4002,
         .lookupNo = KQ_FILE_TBCODE},
        {.name = "Bill_Code", .desc = "Bill Code", .type = SHORTVAL, .attribs = 0x4002},
        {.name = "Hold", .desc = "Status", .type = CHARVAL, .attribs = 0x24002, .defaultText = "P"},
        {.name = "Rate",
         .desc = "Rate",
         .type = DOUBLEVAL,
         .attribs = 0x4002,
         .decimals = 2,
         .minText = "0.00"},
        {.name = "Hours",
         .desc = "Hours",
         .type = DOUBLEVAL,
         .attribs = 0x4006,
         .decimals = 2,
         .minText = "-999.99",
         .maxText = "9999.99"},
        {.name = "Amount", .desc = "Amount", .type = MONEYVAL, .attribs = 0x4006, .decimals = 2},
        {.name = "Description", .desc = "Description", .type = MEMOTEXT, .length = 5001, .attribs = 0x401e},
        {.name = "Archived", .desc = "Archived Transaction", .type = BOOLVAL, .attribs = 0xa0002},
        {.name = "Stmt_Date", .desc = "Statement Date", .type = DATEVAL, .attribs = 0xa0002},
        {.name = "Stmt_Num", .desc = "Statement Number", .type = LONGVAL, .attribs = 0xa0002},
        {.name = "Worked_Hours",
         .desc = "Hours Worked",
         .type = DOUBLEVAL,
         .attribs = 0x4006,
         .decimals = 2,
         .minText = "-999.99",
         .maxText = "9999.99"},
        {.name = "Mirror_Seq_No", .desc = "Mirror Seq No", .type = LONGVAL, .attribs = 0x90002},
        {.name = "QBEditSeq",
         .desc = "QB Edit Sequence",
         .type = ALPHATEXT,
         .length = 40,
         .attribs = 0x14002},
        {.name = "QBTxnID", .desc = "QB Trans ID", .type = ALPHATEXT, .length = 40, .attribs = 0x14002},
        {.name = "User_ID", .desc = "User ID", .type = USERID, .attribs = 0x24002, .lookupNo = KQ_FILE_USER},
        {.name = "Create_Date", .desc = "Creation Date", .type = DATEVAL, .attribs = 0x24002},
        {.name = "Create_Time", .desc = "Creation Time", .type = TIMEVAL, .attribs = 0x24002},
    };
}

std::vector<FldRow> costFields() {
    // Differs from a fee in more than its extra fields: there is no Category, so the code-set rule
    // takes the client's; Timekeeper has the attributes of an optional-looking field such as
    // Bill_Code rather than those of Tcode; and Rate keeps three decimals instead of two.
    return {
        {.name = "Client_ID",
         .desc = "Client ID",
         .type = CLIENTID,
         .attribs = 0x84003,
         .lookupNo = KQ_FILE_CLIENT},
        {.name = "Timekeeper",
         .desc = "Timekeeper Number",
         .type = TKPR,
         .attribs = 0x4002,
         .lookupNo = KQ_FILE_EMPL},
        {.name = "Date", .desc = "Date", .type = DATEVAL, .attribs = 0x84007},
        {.name = "Tcode", .desc = "Tcode", .type = TCODE, .attribs = 0x84003, .lookupNo = KQ_FILE_TCODE},
        {.name = "Phase_Task",
         .desc = "Phase/Task",
         .type = TASKCODE,
         .attribs = 0x4002,
         .lookupNo = KQ_FILE_TBCODE},
        {.name = "Activity",
         .desc = "Expense ID",
         .type = TASKCODE,
         .attribs = 0x4002,
         .lookupNo = KQ_FILE_TBCODE},
        {.name = "Bill_Code", .desc = "Bill Code", .type = SHORTVAL, .attribs = 0x4002},
        {.name = "Hold", .desc = "Status", .type = CHARVAL, .attribs = 0x24002, .defaultText = "P"},
        {.name = "Amount", .desc = "Amount", .type = MONEYVAL, .attribs = 0x4006, .decimals = 2},
        {.name = "Description", .desc = "Description", .type = MEMOTEXT, .length = 5001, .attribs = 0x401e},
        {.name = "Archived", .desc = "Archived Transaction", .type = BOOLVAL, .attribs = 0xa0002},
        {.name = "Stmt_Date", .desc = "Statement Date", .type = DATEVAL, .attribs = 0xa0002},
        {.name = "Stmt_Num", .desc = "Statement Number", .type = LONGVAL, .attribs = 0xa0002},
        {.name = "Units", .desc = "Units", .type = DOUBLEVAL, .attribs = 0x4002, .decimals = 2},
        {.name = "Rate", .desc = "Rate", .type = DOUBLEVAL, .attribs = 0x4002, .decimals = 3},
        {.name = "Mirror_Seq_No", .desc = "Mirror Seq No", .type = LONGVAL, .attribs = 0x90002},
        {.name = "QBEditSeq",
         .desc = "QB Edit Sequence",
         .type = ALPHATEXT,
         .length = 40,
         .attribs = 0x14002},
        {.name = "QBTxnID", .desc = "QB Trans ID", .type = ALPHATEXT, .length = 40, .attribs = 0x14002},
        {.name = "QBVendor", .desc = "QuickBooks Vendor", .type = ALPHATEXT, .length = 42, .attribs = 0x4002},
        {.name = "QBAcct", .desc = "QuickBooks DB Acct", .type = ALPHATEXT, .length = 32, .attribs = 0x4002},
        {.name = "User_ID", .desc = "User ID", .type = USERID, .attribs = 0x24002, .lookupNo = KQ_FILE_USER},
        {.name = "Create_Date", .desc = "Creation Date", .type = DATEVAL, .attribs = 0x24002},
        {.name = "Create_Time", .desc = "Creation Time", .type = TIMEVAL, .attribs = 0x24002},
    };
}

// Used for fees, costs and both previous-transaction files, so each segment must name a field that
// feeFields and costFields both have. Order matters too, as kArchMirrorIndex counts on it.
const IdxRow kIndexes[] = {
    {.name = "Client/Seq",
     .desc = "Client/Entry Order",
     .attribs = 0x2,
     .segs = {{"Client_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Arch/Mirror/SeqNo",
     .desc = "For Internal Use",
     .attribs = 0x2,
     .segs = {{"Archived"}, {"Mirror_Seq_No"}, {ENTRY_ORDER_SEG}}},
    {.name = "Arch/SeqNo",
     .desc = "For Internal Use",
     .attribs = 0x2,
     .segs = {{"Archived"}, {ENTRY_ORDER_SEG}}},
    {.name = "QBTxnID", .desc = "QuickBooks TxnID", .attribs = 0x3, .segs = {{"QBTxnID", 40}}},
    {.name = "Tcode", .desc = "For Internal Use", .attribs = 0x3, .segs = {{"Tcode"}}},
    {.name = "Activity", .desc = "For Internal Use", .attribs = 0x3, .segs = {{"Activity"}}},
    {.name = "Client/Arch",
     .desc = "For Internal Use",
     .attribs = 0x3,
     .segs = {{"Client_ID"}, {"Archived"}}},
    {.name = "Tkpr/Date", .desc = "Timekeeper/Date", .attribs = 0x1, .segs = {{"Timekeeper"}, {"Date"}}},
};

// The previous-transaction layout: codes as texts, numbers as doubles.
std::vector<FldRow> prevFields(char kind) {
    // Starting from the live layout keeps the field names and their order the same, so a field
    // added there turns up in the saved file as well.
    std::vector<FldRow> rows = kind == 'F' ? feeFields() : costFields();
    for (size_t i = 0; i < rows.size(); ++i) {
        FldRow& r = rows[i];
        const std::string name = r.name;
        if (name == "Timekeeper" || name == "Category" || name == "Tcode") {
            // The lookup number is cleared together with the code type, which leaves the saved
            // code as plain text.
            r.type = ALPHATEXT, r.length = 4, r.lookupNo = 0;
        } else if (name == "Phase_Task" || name == "Activity") {
            r.type = ALPHATEXT, r.length = 7, r.lookupNo = 0;
        } else if (name == "Bill_Code" || name == "Stmt_Num" || name == "Mirror_Seq_No") {
            r.type = DOUBLEVAL;
        } else if (name == "Hold") {
            r.type = ALPHATEXT, r.length = 2;
        }
        // Clears these three bits on every field but Client_ID in row 0. A fee's Timekeeper goes
        // from 0x84003 to 0x1, and Date from 0x84007 to 0x5.
        if (i > 0) r.attribs &= ~uint32_t(0x2 | 0x4000 | 0x80000);
    }
    return rows;
}

// ---- helpers

std::string textOf(CtRecObj& rec, const char* name) { return kqFldText(rec, name); }
// Text that does not start with a number reads as 0, so an empty code and a code of 0 look the
// same to the callers; several defaults and rules below depend on that.
long longOf(CtRecObj& rec, const char* name) { return std::atol(kqFldText(rec, name).c_str()); }
// A field the definition lacks counts as 0.0, which lets the shared rules ask for an amount or
// hours without testing first.
double numberOf(CtRecObj& rec, const char* name) {
    BaseFld* fld = rec.fldPtr(name);
    return fld ? fld->cvtToDouble() : 0.0;
}
// Asks the definition, not the record's value: true for a field that exists but is empty.
bool has(CtRecObj& rec, const char* name) { return rec.getFileDef()->searchFldName(name) != nullptr; }

// Case matters here: "s" and "U" are billed, while "S" and "u" are not, although validHold accepts
// all four. Do not fold the case of a status before this test.
bool isBilled(const std::string& hold) { return hold == "s" || hold == "U"; }

// The cast is needed because isspace is undefined for negative values, which accented characters
// can have where char is signed.
std::string trimRight(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Accepts either kind of slash, and a path without one comes back whole: "data\w9fee" gives
// "w9fee".
std::string baseName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A shipped file of area 0 opened to look a code up; none when this program
// has no class for it.
std::unique_ptr<CtFileObj> openLookup(int fileNo) {
    // The count is tested first because kqShippedFile is asked only about shipped numbers; higher
    // numbers go straight to newKQFileObj.
    if (fileNo < KQ_SHIPPED_FILE_COUNT && !kqShippedFile(fileNo).openFile) return nullptr;
    std::unique_ptr<CtFileObj> file = newKQFileObj(0, fileNo, KQ_OPEN_QUIET | KQ_OPEN_NO_SIDE_FILES);
    // Callers get either an open file with a record or null, and they skip the rule concerned on
    // null instead of refusing the transaction.
    if (!file || !file->isOpen() || !file->rec()) return nullptr;
    return file;
}

bool validHold(const std::string& text) {
    // Only the first character is judged. An empty status passes, and testing for it first keeps
    // strchr from matching the terminating zero of the list.
    return text.empty() || std::strchr("PSHUpshu", text[0]) != nullptr;
}

bool tranValidateFld(KQRecObj& rec, const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) {
    // The class is named in the call on purpose. A virtual call would reach the fee or cost
    // override, which calls this function again without end.
    if (!rec.KQRecObj::validateFld(name, text, message, code, fld)) return false;
    if (!name || !text) return true;
    const int room = fld ? 14 : -1;
    if (std::strcmp(name, "Hold") == 0 && !validHold(text)) {
        code = FV_NOT_IN_LIST;
        message = fldValMsg(code, room);
        return false;
    }
    if (std::strcmp(name, "Bill_Code") == 0) {
        // Codes 0 to 4 pass and 5 or -1 is refused; an empty text reads as 0 and passes.
        const long value = std::atol(text);
        if (value < 0 || value > 4) {
            code = FV_OUT_OF_RANGE;
            message = fldValMsg(code, room);
            return false;
        }
    }
    return true;
}

// The task-based and transaction-code rules; kind 'F' or 'C'.
bool tranValidateRec(KQRecObj& rec, ErrListObj& errors, char kind) {
    // The base result is kept rather than returned, so the user sees the errors of the base and of
    // the rules below in one list.
    const bool base = rec.KQRecObj::validateRec(errors);
    const double amount = numberOf(rec, "Amount");
    const long billCode = longOf(rec, "Bill_Code");
    // Credits are refused for codes 1, 2 and 3 with different messages; -50.00 with code 0 or 4 is
    // accepted.
    if (billCode == 3 && amount < -kTolerance)
        errors.add("Bill_Code", "Non-printable credits are not allowed.");
    else if ((billCode == 1 || billCode == 2) && amount < -kTolerance)
        errors.add("Bill_Code", "Non-billable credits are not allowed.");
    // Two rules hold only during an import: no archived records, and nothing but credits for
    // inactive clients. Records entered otherwise are not stopped by them.
    const bool importing = rec.importSw != 0;
    if (importing && textOf(rec, "Archived") == "Y")
        errors.add("Archived", "Archived records are not allowed.");

    std::unique_ptr<CtFileObj> clients = openLookup(KQ_FILE_CLIENT);
    const std::string clientId = textOf(rec, "Client_ID");
    // The rules from here on depend on the client's record. If the client file cannot be opened or
    // the id is not found, they are all skipped and the errors gathered so far decide.
    if (clients && !clientId.empty() && clients->searchMain(clientId.c_str())) {
        CtRecObj& client = *clients->rec();
        if (importing && has(client, "Inactive") && textOf(client, "Inactive") == "Y") {
            // For a fee, positive hours are enough: 1.50 hours at an amount of 0.00 is refused for
            // an inactive client, as is any positive amount.
            const bool positive = amount > kTolerance || (kind == 'F' && numberOf(rec, "Hours") > kTolerance);
            if (positive) errors.add("Amount", "Only credits allowed for an inactive client.");
        }
        if (has(client, "Task_Based_Billing") && textOf(client, "Task_Based_Billing") == "Y") {
            const std::string phase = textOf(rec, "Phase_Task");
            const std::string activity = textOf(rec, "Activity");
            // Both codes are needed for the tests that follow, and activity[0] needs a character
            // to read, so a missing one ends the check at once.
            if (phase.empty()) {
                errors.add("Phase_Task", "Phase/Task field is required for a Task Based billing Client.");
                return false;
            }
            if (activity.empty()) {
                errors.add("Activity", kind == 'F'
                                           ? "Activity field is required for a Task Based billing Client."
                                           : "Expense field is required for a Task Based billing Client.");
                return false;
            }
            const char lead = kind == 'F' ? 'A' : 'E';
            // A fee takes four characters led by A, such as "A101", and a cost four led by E, such
            // as "E101".
            if (activity[0] != lead || activity.size() != 4)
                errors.add("Activity", kind == 'F' ? "Task Code is not an Activity code."
                                                   : "Task Code is not an expense code.");
            // The code set is the phase without its last three characters: "L120" gives "L". Three
            // characters or fewer give an empty set. "A101" gives "A", an activity code in the
            // wrong field, which the next test refuses.
            const std::string codeSet = phase.size() > 3 ? phase.substr(0, phase.size() - 3) : std::string();
            if (codeSet == "A" || codeSet == "E") {
                errors.add("Phase_Task", "Task Code is not a valid Phase/Task code.");
            } else {
                // The fee's own category; a cost takes its client's.
                CtRecObj& owner = kind == 'F' ? static_cast<CtRecObj&>(rec) : client;
                // Category 0 stands for none, and then the category file is not even opened. The
                // comparison is made only if the category is found and names a code set.
                const long category = has(owner, "Category") ? longOf(owner, "Category") : 0;
                std::unique_ptr<CtFileObj> cats = category != 0 ? openLookup(KQ_FILE_CAT) : nullptr;
                if (cats && cats->searchMain(std::to_string(category).c_str()) &&
                    has(*cats->rec(), "Code_Set")) {
                    const std::string catSet = textOf(*cats->rec(), "Code_Set");
                    if (!catSet.empty() && catSet != codeSet)
                        errors.add(
                            "Phase_Task",
                            fmt("Phase/Task Code is not for the selected code set of %s.", catSet.c_str()));
                }
            }
        } else if (longOf(rec, "Tcode") == 0) {
            errors.add("Tcode", "Tcode is required.");
            if (kind == 'C') return false;
        } else if (kind == 'C') {
            // A Tcode whose type is "F" belongs to fees and is refused on a cost. If the Tcode
            // file or the code is not found, this rule says nothing.
            std::unique_ptr<CtFileObj> tcodes = openLookup(KQ_FILE_TCODE);
            if (tcodes && tcodes->searchMain(textOf(rec, "Tcode").c_str()) &&
                has(*tcodes->rec(), "Exp_Adv_Fee_Type") && textOf(*tcodes->rec(), "Exp_Adv_Fee_Type") == "F")
                errors.add("Tcode", "Fee Tcode not allowed.");
        }
    }
    // The whole list is counted, so errors that the caller had put in it beforehand also make the
    // record invalid.
    return base && errors.count() == 0;
}

// Sets a field the definition has; a record over a definition without it is left alone.
void setIf(CtRecObj& rec, const char* name, const std::string& text) {
    if (has(rec, name)) rec.fldRef(name).cvtFromStr(text.c_str());
}

// Runs after the base class has filled the record. Timekeeper, Tcode and Category are replaced
// only where they are still 0, so defaults set by the base survive, whereas Archived and Hold are
// set regardless.
void tranInitialize(KQRecObj& rec, char kind) {
    setIf(rec, "Archived", "N");
    if (has(rec, "Timekeeper") && longOf(rec, "Timekeeper") == 0)
        setIf(rec, "Timekeeper", std::to_string(kqGet1stTimekeeper(false)));
    if (has(rec, "Tcode") && longOf(rec, "Tcode") == 0)
        setIf(rec, "Tcode", std::to_string(kqGet1stTcode(kind, false)));
    if (kind == 'F' && has(rec, "Category") && longOf(rec, "Category") == 0)
        setIf(rec, "Category", std::to_string(kqGet1stCategory(false)));
    setIf(rec, "Hold", "P");
}

}  // namespace

// The old link is handed back so that a caller can put it in place again later.
KQBillingTranLink* setKQBillingTranLink(KQBillingTranLink* link) {
    KQBillingTranLink* previous = gTranLink;
    gTranLink = link;
    return previous;
}

// ---------------------------------------------------------------- definitions

KQFeeFileDefObj::KQFeeFileDefObj() : KQFileDefObj(false) { fileDesc = "Fee"; }

void KQFeeFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQFeeFileDefObj::addFieldsIndexes");
    addFieldTable(*this, feeFields());
    addIndexTable(*this, kIndexes);
}

KQCostFileDefObj::KQCostFileDefObj() : KQFileDefObj(false) { fileDesc = "Cost"; }

void KQCostFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQCostFileDefObj::addFieldsIndexes");
    addFieldTable(*this, costFields());
    addIndexTable(*this, kIndexes);
}

// The kind is stored because the layout is built later, in addFieldsIndexes, and has to follow the
// file being saved.
KQPrevTranFileDefObj::KQPrevTranFileDefObj(char k) : KQFileDefObj(false), kind(k) {
    fileDesc = k == 'F' ? "Previous Time File" : "Previous Cost File";
}

void KQPrevTranFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, prevFields(kind));
    addIndexTable(*this, kIndexes);
}

// ---------------------------------------------------------------- records

void KQFeeRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    tranInitialize(*this, 'F');
}
bool KQFeeRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                              BaseFld* fld) {
    return tranValidateFld(*this, name, text, message, code, fld);
}
bool KQFeeRecObj::validateRec(ErrListObj& errors) { return tranValidateRec(*this, errors, 'F'); }

void KQCostRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    tranInitialize(*this, 'C');
}
bool KQCostRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                               BaseFld* fld) {
    return tranValidateFld(*this, name, text, message, code, fld);
}
bool KQCostRecObj::validateRec(ErrListObj& errors) { return tranValidateRec(*this, errors, 'C'); }

// ---------------------------------------------------------------- file

KQTranFileObj::KQTranFileObj(char kind, int32_t fileNo, uint32_t openFlags)
    : KQFileObj(0, fileNo, openFlags | KQ_OPEN_OWN_RECORD), kind_(kind) {
    // A quiet open that fails, a raw open and a file without a definition all end here without a
    // fee or cost record, which is why the methods below test rec() first.
    HV_TRACE("KQTranFileObj::KQTranFileObj");
    fileMgr = &kqFileManager();
    // One mirror, the billing file, or none when syncing is switched off for this file.
    syncCount = noSyncSw() ? 0 : 1;
    syncSw[kBillingMirror] = gv->gvWBInstalled != 0 ? 1 : 0;
    if ((openFlags & KQ_OPEN_QUIET) && lastError() != 0) return;
    if ((openFlags & KQ_OPEN_RAW) || !isOpen() || !fileDef()) return;
    if (kind == 'F')
        setRecord(std::make_unique<KQFeeRecObj>(this, fileDef()));
    else
        setRecord(std::make_unique<KQCostRecObj>(this, fileDef()));
}

KQTranFileObj::~KQTranFileObj() = default;

// Stamps the user, date and time only where they are empty, so a record that arrives with them
// keeps its original creator. The casts rely on Create_Date and Create_Time being a date and a
// time field in the layouts above.
bool KQTranFileObj::addRecordPF() {
    HV_TRACE("KQTranFileObj::addRecordPF");
    CtRecObj* r = rec();
    if (!r) return false;
    if (textOf(*r, "User_ID").empty()) r->fldRef("User_ID").cvtFromStr(gv->gvUserId.c_str());
    if (r->fldRef("Create_Date").isEmpty()) static_cast<DateFld&>(r->fldRef("Create_Date")).setToCurrent();
    if (r->fldRef("Create_Time").isEmpty()) static_cast<TimeFld&>(r->fldRef("Create_Time")).setToCurrent();
    return KQFileObj::addRecordPF();
}

// The reporting form of the add. Bulk work calls addRecordPF directly and deals with a failure
// through its own return value.
bool KQTranFileObj::addRecord() {
    const bool ok = addRecordPF();
    if (!ok) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return ok;
}

bool KQTranFileObj::isValidRecord() {
    if (!KQFileObj::isValidRecord()) return false;
    if (gv->gvPrivilegedUser) return true;
    // The switch has no separate getter in use here: setting it returns the old value, and the
    // second call puts that value back at once.
    const int always = CtFileObj::setAlwaysValid(0);
    CtFileObj::setAlwaysValid(always);
    if (always) return true;
    // What is left is the access rule: the user must be allowed to see the record's timekeeper.
    // Without a record there is nothing to hide.
    return !rec() || kqTimekeeperAccess(int16_t(longOf(*rec(), "Timekeeper")));
}

// Refusal is the return value; the message is added only if the caller passed a list, so null is
// allowed.
bool KQTranFileObj::checkFileOp(char op, ErrListObj* errors) {
    auto refuse = [&](const char* message) {
        if (errors) errors->add(message);
        return false;
    };
    // Comes before the record is looked at, so with this setting every operation checked here is
    // refused for costs, billed or not.
    if (kind_ == 'C' && globalsWB().gvQBIntegration == 2)
        return refuse("Costs browse only when integ. with QB.");
    if (!rec() || !isBilled(textOf(*rec(), "Hold"))) return true;
    // Only changing ('C') and deleting ('D') are blocked on a billed record; other operations
    // pass.
    if (op == 'C') return refuse("Update of a billed trans. not allowed.");
    if (op == 'D') return refuse("Deletion of a billed trans. not allowed.");
    return true;
}

// ---------------------------------------------------------------- mirror

void KQTranFileObj::openMirrorFile(int index) {
    // Does nothing for an already open mirror, so repeated calls are harmless. The slot number is
    // tested first, which keeps the array from being read at another index.
    if (index != kBillingMirror || mirFile[index] || !gTranLink) return;
    // The link also fills the second slot with a companion file, which is kept alongside the
    // mirror.
    mirFile[index] = gTranLink->openTranFile(kind_, &mirPrimFile[index]);
    if (!mirFile[index]) return;
    mirFile[index]->setSyncSys(2, false);
    // Reads this file's own switch by setting and restoring it, then gives the mirror the same
    // value so both filter records alike.
    const int mine = CtFileObj::setAlwaysValid(0);
    CtFileObj::setAlwaysValid(mine);
    mirFile[index]->setAlwaysValid(mine);
}

int KQTranFileObj::searchMirrorFile(int index, int) { return searchMirrorKey(index, std::string()); }

// Finds the billing partner by record number, taken from the key or, if that is empty, from this
// record's Mirror_Seq_No. Returns 1 when the search is settled and 0 when there is no partner.
int KQTranFileObj::searchMirrorKey(int index, const std::string& key) {
    SyncFileObj* mirror = mirFile[index].get();
    if (!mirror || !rec()) return 0;
    // The number on an archived copy counts records in billing's archive, so looking it up in the
    // transaction file would hit an unrelated record. Sequence number 0 tells the caller that no
    // transaction stands behind the 1 returned.
    if (textOf(*rec(), "Archived") == "Y") {
        // An archived copy has no partner in the transaction file.
        if (mirror->rec()) mirror->rec()->setSequenceNo(0);
        return 1;
    }
    const long seqNo = key.empty() ? longOf(*rec(), "Mirror_Seq_No") : std::atol(key.c_str());
    // 0 is a record never carried over and 1 is the mark afterAddUpdate leaves when there was no
    // partner, so neither is read as a record number.
    if (seqNo <= 1) return 0;
    return mirror->readSeqNo(uint32_t(seqNo)) ? 1 : 0;
}

// Tells the two sides apart by the file name in the record's definition, ignoring folder and case:
// in a fee file, "DATA\W9FEE" is billing's.
bool KQTranFileObj::isBillingRecord(CtRecObj& r) const {
    FileDefObj* def = r.getFileDef();
    return def &&
           ::strcasecmp(baseName(def->getIfil().pfilnam).c_str(), kind_ == 'F' ? "w9fee" : "w9cost") == 0;
}

void KQTranFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    // Copies between a practice record and a billing record, in either direction, and may turn the
    // requested direction round. Two records that are both practice management's need only the
    // base copy.
    const bool destBilling = isBillingRecord(dest);
    const bool srcBilling = isBillingRecord(src);
    if (!destBilling && !srcBilling) {
        SyncFileObj::moveMirrorFlds(dest, src);
        return;
    }
    CtRecObj* to = &dest;
    CtRecObj* from = &src;
    // Turns the copy round when an existing billing record and the practice record disagree on
    // being billed. With "s" in billing and "P" here, a copy meant for billing runs from billing
    // to practice instead. A billing record with sequence number 0 is new and has no values to
    // protect, so it is always filled.
    if (destBilling && dest.sequenceNo() != 0 &&
        isBilled(textOf(dest, "HOLD")) != isBilled(textOf(src, "Hold"))) {
        // Billing has billed it (or only practice management has): billing's
        // values win.
        std::swap(to, from);
    }
    SyncFileObj::moveMirrorFlds(*to, *from);
    // Asked again because the swap may have changed which side is written.
    const bool toBilling = isBillingRecord(*to);
    if (!toBilling) {
        const std::string text = trimRight(textOf(*from, "DESCRIPTION"));
        to->fldRef("Description").cvtFromStr(text.c_str());
        // The trimmed text goes back into the source too, so trailing blanks do not make the two
        // records differ at the next comparison.
        from->fldRef("DESCRIPTION").cvtFromStr(text.c_str());
    } else {
        const std::string text = trimRight(textOf(*from, "Description"));
        to->fldRef("DESCRIPTION").cvtFromStr(text.c_str());
        from->fldRef("Description").cvtFromStr(text.c_str());
        // Only for the record of the open mirror file, since the link works on that file and not
        // on a loose record.
        if (gTranLink && mirFile[kBillingMirror] && mirFile[kBillingMirror]->rec() == to)
            gTranLink->setInvalidFields(*mirFile[kBillingMirror], *from);
    }
}

// The source's record number becomes the link, and it is written after the base copy so that
// nothing copied can overwrite it.
int KQTranFileObj::newRecord(CtRecObj& src) {
    const int result = SyncFileObj::newRecord(src);
    if (rec()) rec()->fldRef("Mirror_Seq_No").cvtFromStr(std::to_string(src.sequenceNo()).c_str());
    return result;
}

// Fills in what the general copy does not settle for an archived record. The number stored at the
// end is a position in the archive, and Archived "Y" is what keeps searchMirrorKey from using it
// on the transaction file.
void KQTranFileObj::fillFromArchive(CtRecObj& a) {
    CtRecObj& r = *rec();
    if (kind_ == 'F') r.fldRef("Category").cvtFromStr(textOf(a, "CATEGORY_COST_TYPE").c_str());
    r.fldRef("Archived").cvtFromStr("Y");
    r.fldRef("Stmt_Date").cvtFromStr(textOf(a, "STATEMENT_DATE").c_str());
    r.fldRef("Stmt_Num").cvtFromStr(textOf(a, "STATEMENT_NUMBER").c_str());
    r.fldRef("Description").cvtFromStr(textOf(a, "DESCRIPTION").c_str());
    r.fldRef("Mirror_Seq_No").cvtFromStr(std::to_string(a.sequenceNo()).c_str());
}

// Records the outcome of a mirrored add or update. With a partner at record 912 the field becomes
// 912; without one it becomes 1, which takes the record out of the set of those never carried
// over.
void KQTranFileObj::afterAddUpdate(CtRecObj* mirrorRec) {
    if (!rec()) return;
    rec()
        ->fldRef("Mirror_Seq_No")
        .cvtFromStr(std::to_string(mirrorRec ? mirrorRec->sequenceNo() : 1u).c_str());
    // The base version is named so that this write, which stores only the link, does not pass
    // through an override.
    CtFileObj::updateRecord(nullptr);
}

// Narrows index 2 to records that are not archived by giving only the first key segment; within
// that set they come in Mirror_Seq_No order.
void KQTranFileObj::syncStepSetup() {
    setIndex(kArchMirrorIndex);
    changeSet(0);
    bko.reset();
    bko + false;
}

bool KQTranFileObj::stepSync() {
    // The set is prepared again only when another index is current, so code that runs between two
    // steps must restore the index it changes, but the walk does not restart on its own.
    if (currentIndex() != kArchMirrorIndex) syncStepSetup();
    return stepSet(CT_NEXT);
}

int32_t KQTranFileObj::getSyncKeyValue() { return rec() ? int32_t(longOf(*rec(), "Mirror_Seq_No")) : 0; }

void KQTranFileObj::getSyncKey(std::string* key) {
    if (!key) return;
    const int32_t value = getSyncKeyValue();
    // The key is the four raw bytes of the number, not its digits, so it is fit for comparing with
    // another such key and not for display.
    key->assign(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string KQTranFileObj::mainKeyDesc() {
    if (!rec()) return {};
    return fmt("Client ID: %s  %s  Date: %s  Amount: %s", textOf(*rec(), "Client_ID").c_str(),
               kind_ == 'F' ? "Fee" : "Cost", textOf(*rec(), "Date").c_str(),
               textOf(*rec(), "Amount").c_str());
}

// The text form of the link, which searchMirrorKey turns back into a number.
std::string KQTranFileObj::mirSrchKey() { return rec() ? textOf(*rec(), "Mirror_Seq_No") : std::string(); }

// ---------------------------------------------------------------- previous transactions

namespace {

// Selects index 2 with the prefix (Archived false, Mirror_Seq_No 0): the
// transactions never carried to billing.
void previousSet(KQTranFileObj& file) {
    file.setIndex(kArchMirrorIndex);
    file.changeSet(0);
    file.bko.reset();
    // The values must be added in the order of the index segments, Archived before Mirror_Seq_No,
    // and the explicit types keep each in the form of its segment.
    file.bko + false;
    file.bko + int32_t(0);
}

// Always begins at the front, which is what the deleting and carrying loop needs, since each of
// its rounds removes the front record from the set.
bool firstPrevious(KQTranFileObj& file) {
    previousSet(file);
    file.clearRecord();
    return file.stepSet(CT_FIRST);
}

}  // namespace

// Copies the unpaired records to the previous-transaction file and leaves the originals alone.
// Returns 0 at the first failure, and the caller then deletes nothing.
int KQTranFileObj::savePrevious(KQSyncProgress& progress, KQSyncRun& run) {
    const bool fee = kind_ == 'F';
    const char* name = fee ? "KQFEEO" : "KQCOSTO";
    KQCatalogView* cat = kqCatalog();
    if (!cat) return 0;
    int fileNo = cat->aopFileNo(0, name);
    // The file is expected to be new, and a number already listed is reported through the check
    // but still used.
    if (!consistencyCheck(fileNo < 0, "newFileNo < 0", "kqtrans", __LINE__)) {
        // The file listed already is used.
    } else {
        // Data and index files left under this name are removed before the file is listed, so
        // their old records are not mixed with the ones saved now.
        const std::string base = fee ? "kqsystem\\kqfeeo" : "kqsystem\\kqcosto";
        for (const char* ext : {".dat", ".idx"})
            if (hvAccess(base + ext, 0) == 0) hvRemove(base + ext, 0);
        fileNo = cat->addAopFile(0, name, fee ? "Previous Time File" : "Previous Cost File", 17,
                                 std::make_unique<KQPrevTranFileDefObj>(kind_));
        if (fileNo < 0) return 0;
    }
    previousSet(*this);
    // Counted over the set chosen on the line above, before the copying begins, to give the
    // progress display its end.
    const int64_t total = mirSeqNoCount();
    std::unique_ptr<CtFileObj> previous = newKQFileObj(0, fileNo, 0);
    auto* prevFile = dynamic_cast<KQFileObj*>(previous.get());
    if (!prevFile || !prevFile->kqRec() || !kqRec()) return 0;
    progress.startPhase(fee ? "Saving Previous Time Records" : "Saving Previous Cost Records", total);
    int64_t done = 0;
    for (bool more = firstPrevious(*this); more; more = stepSet(CT_NEXT)) {
        // Initializing first clears what the previous round left, so a field the copy does not
        // fill holds its default.
        prevFile->kqRec()->initializeRecord();
        *prevFile->kqRec() = *kqRec();
        if (!prevFile->addRecord()) return 0;
        progress.advance(++done);
        if (run.recordCount) ++*run.recordCount;
        if (run.logMsg)
            run.logMsg(fmt("   %s added to %s.", mainKeyDesc().c_str(),
                           fee ? "Previous Time File" : "Previous Cost File"));
        // Selects the set again so that the next step stays on index 2 and within its prefix
        // whatever the round did.
        previousSet(*this);
    }
    return 1;
}

// Clears the set of records never carried to billing in one of three ways: saved and then deleted,
// deleted outright in mode 1, or added to billing. Archived billing records can be brought in
// afterwards. Returns 1 on success and 0 at the first failure.
int KQTranFileObj::specialUpdateSync(KQSyncProgress& progress, KQSyncRun& run) {
    HV_TRACE("KQTranFileObj::specialUpdateSync");
    const bool fee = kind_ == 'F';
    const bool save = fee ? run.savePrevFees : run.savePrevCosts;
    const bool addToBilling = !save && run.mode != 1;
    const int callerIndex = currentIndex();
    // Mirror 0 is this pass's billing file only for the pass: whatever
    // happens, the caller gets its own mirror and index back.
    std::unique_ptr<SyncFileObj> savedMirror = std::move(mirFile[kBillingMirror]);
    std::unique_ptr<CtFileObj> savedPrimary = std::move(mirPrimFile[kBillingMirror]);
    struct Restore {
        KQTranFileObj& file;
        std::unique_ptr<SyncFileObj>& mirror;
        std::unique_ptr<CtFileObj>& primary;
        int index;
        // Runs on every return, early ones included. The object is declared after the saved
        // pointers it refers to, so it is destroyed while they still exist.
        ~Restore() {
            file.mirFile[kBillingMirror] = std::move(mirror);
            file.mirPrimFile[kBillingMirror] = std::move(primary);
            file.setIndex(index);
        }
    } restore{*this, savedMirror, savedPrimary, callerIndex};

    if (save) {
        // Saving must finish before the loop below deletes anything; a failed save leaves all
        // originals in place.
        if (!savePrevious(progress, run)) return 0;
    }
    previousSet(*this);
    const int64_t total = mirSeqNoCount();
    if (save || run.mode == 1) {
        progress.startPhase(fee ? "Deleting Previous Time Records" : "Deleting Previous Cost Records", total);
    } else {
        progress.startPhase(
            fee ? "Adding Previous Time Records to Vanto." : "Adding Previous Cost Records to Vanto.", total);
        if (!gTranLink) return 0;
        std::unique_ptr<CtFileObj> clients;
        std::unique_ptr<SyncFileObj> billing = gTranLink->openTranFile(kind_, &clients);
        if (!billing || !billing->rec()) return 0;
        // The billing file is only being filled here, so its own mirroring is off and an add does
        // not come back to this file.
        billing->syncCount = 0;
        mirFile[kBillingMirror] = std::move(billing);
        mirPrimFile[kBillingMirror] = std::move(clients);
    }
    int64_t done = 0;
    // Takes the first record each time instead of stepping, because every round shrinks the set:
    // the record is deleted or gets a nonzero Mirror_Seq_No. With three records there are three
    // rounds, and the fourth search ends the loop. A round that left the record in the set would
    // repeat forever.
    while (firstPrevious(*this)) {
        // Taken now because the record may be gone by the time the message is written.
        const std::string desc = mainKeyDesc();
        if (!addToBilling) {
            if (!deleteRecord()) return 0;
            if (run.logMsg) run.logMsg(fmt("   %s deleted.", desc.c_str()));
        } else {
            SyncFileObj& billing = *mirFile[kBillingMirror];
            CtRecObj& b = *billing.rec();
            b.initializeRecord();
            // Marks the billing record as new, so moveMirrorFlds fills it from this one even if
            // the two differ in billed status.
            b.setSequenceNo(0);
            moveMirrorFlds(b, *rec());
            b.fldRef("SOURCE").cvtFromStr("P");
            // The records point at each other. If record 57 here becomes 912 in billing, billing
            // stores 57 now, and this record can store 912 only after the add has produced that
            // number.
            b.fldRef("MIRROR_SEQ_NO").cvtFromStr(std::to_string(getCurrSeqNo()).c_str());
            if (!billing.addRecordPF()) return 0;
            rec()->fldRef("Mirror_Seq_No").cvtFromStr(std::to_string(billing.getCurrSeqNo()).c_str());
            if (!updateRecord()) return 0;
            if (run.logMsg)
                run.logMsg(fmt("   Previous %s Record Client: %s  Date: %s  Amount: %s added to Vanto",
                               fee ? "Time" : "Cost", textOf(*rec(), "Client_ID").c_str(),
                               textOf(*rec(), "Date").c_str(), textOf(*rec(), "Amount").c_str()));
        }
        progress.advance(++done);
        if (run.recordCount) ++*run.recordCount;
    }
    // The files opened for this pass are closed before the archive step, which opens its own; the
    // caller's come back when restore is destroyed.
    mirFile[kBillingMirror].reset();
    mirPrimFile[kBillingMirror].reset();
    setIndex(callerIndex);
    if (run.bringInArchived && !bringInArchived(progress, run)) return 0;
    return 1;
}

// Copies billing's archived transactions of this kind into this file as archived records. Returns
// 0 if the link or the archive is missing or an add fails; copies made before that stay.
int KQTranFileObj::bringInArchived(KQSyncProgress& progress, KQSyncRun& run) {
    const bool fee = kind_ == 'F';
    if (!gTranLink) return 0;
    std::unique_ptr<CtFileObj> archive = gTranLink->openArchiveFile();
    if (!archive || !archive->rec()) return 0;
    archive->setAlwaysValid(1);
    archive->changeSet(0);
    // The key takes a text, so the kind is made into a one-character string: "F" or "C".
    const char type[2] = {kind_, 0};
    archive->setIndex(kArchiveTypeIndex);
    int64_t count = 0;
    archive->bko.reset();
    archive->bko + type;
    // Counts every record of the type, including those skipped below, so the progress can end
    // short of its total: with 10 counted and 3 skipped it stops at 7.
    for (bool more = archive->stepSet(CT_FIRST); more; more = archive->stepSet(CT_NEXT)) ++count;
    progress.startPhase(fee ? "Fee Archive File" : "Cost Archive File", count);
    int64_t done = 0;
    archive->clearRecord();
    for (bool more = archive->stepSet(CT_FIRST); more; more = archive->stepSet(CT_NEXT)) {
        CtRecObj& a = *archive->rec();
        const long tcodeType = longOf(a, "TCODE_TYPE");
        const bool customer = fee && *KQ_ARCHIVE_TYPE6_CUSTOMER && gv->gvCN == KQ_ARCHIVE_TYPE6_CUSTOMER;
        // Types 0 and 5 are taken for fees and costs alike; type 6 is taken only for a fee, and
        // only when gvCN equals a constant that is not empty.
        if (!(tcodeType == 0 || tcodeType == 5 || (customer && tcodeType == 6))) continue;
        bko.reset();
        bko + true;
        bko + int32_t(a.sequenceNo());
        // Finding something is not enough: the record is skipped only if it is itself archived and
        // carries this very archive number.
        if (searchRecord(1) && textOf(*rec(), "Archived") == "Y" &&
            uint32_t(longOf(*rec(), "Mirror_Seq_No")) == a.sequenceNo())
            continue;
        // The base version is named because fillFromArchive sets the link itself on the next line.
        SyncFileObj::newRecord(a);
        fillFromArchive(a);
        // A copy of billing's archive is never written back to billing.
        const int32_t saved = syncCount;
        syncCount = 0;
        const bool added = addRecordPF();
        // Put back before the result is tested, so a failed add does not leave mirroring switched
        // off.
        syncCount = saved;
        if (!added) return 0;
        if (run.recordCount) ++*run.recordCount;
        progress.advance(++done);
        if (run.logMsg)
            run.logMsg(fmt("   %s Archive Record Client: %s  Date: %s  Amount: %s added to Docketra",
                           fee ? "Fee" : "Cost", textOf(*rec(), "Client_ID").c_str(),
                           textOf(*rec(), "Date").c_str(), textOf(*rec(), "Amount").c_str()));
        // The type prefix is laid down again, so the next step stays within this kind of
        // transaction.
        archive->bko.reset();
        archive->bko + type;
    }
    return 1;
}

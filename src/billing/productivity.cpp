/*
 * Lays out six billing statistics and per-client files and runs the two kept per client. Each
 * definition function returns one registry-held definition, whose addFieldsIndexes sets a display
 * name and copies in the constant field and index tables. The budget and custom files share a base
 * that opens on that definition, then attaches a record built from it. Stepping takes the client
 * id from the primary file's current record, so that file must be on the wanted client first. Lock
 * tests are passed on to the primary file too.
 */
#include "billing/productivity.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Must equal the length of CLIENT_ID in the tables below: it is both the number of bytes cleared
// for an empty id and the key length used when stepping by client.
constexpr size_t kClientIdLen = 13;

// Both monthly files share this table, so MAIN_KEY is a timekeeper number in one and a category in
// the other. A change here alters the layout of both.
const FldRow kProdFields[] = {
    {.name = "MAIN_KEY", .desc = "Main Key", .type = SHORTVAL, .length = 2},
    {.name = "MONTH", .desc = "Month", .type = SHORTVAL, .length = 2},
    {.name = "BILLED_HOURS", .desc = "Billed Hours", .type = DOUBLEVAL, .length = 8, .decimals = 2},
    {.name = "BILLED_WRITEUP_HRS",
     .desc = "Billed Writeup Hours",
     .type = DOUBLEVAL,
     .length = 8,
     .decimals = 2},
    {.name = "BILLED_WRITEDOWN_HRS",
     .desc = "Billed Writedown Hours",
     .type = DOUBLEVAL,
     .length = 8,
     .decimals = 2},
    {.name = "BILLED_AMOUNT", .desc = "Billed Amount", .type = MONEYVAL, .length = 8},
    {.name = "BILLED_WRITEUP", .desc = "Billed Writeup", .type = MONEYVAL, .length = 8},
    {.name = "BILLED_WRITEDOWN", .desc = "Billed Writedown", .type = MONEYVAL, .length = 8},
    {.name = "BILLED_WORK_VALUE", .desc = "Billed Work Value", .type = MONEYVAL, .length = 8},
    {.name = "WRITE_OFF", .desc = "Write Off", .type = MONEYVAL, .length = 8},
    {.name = "WIP_BILLED_HRS", .desc = "WIP Billed Hrs", .type = DOUBLEVAL, .length = 8, .decimals = 2},
    {.name = "WIP_BILLED", .desc = "WIP Billed", .type = MONEYVAL, .length = 8},
    {.name = "NONBILL_AMOUNT", .desc = "Nonbill Amount", .type = MONEYVAL, .length = 8},
    {.name = "WORK_VALUE", .desc = "Work Value", .type = MONEYVAL, .length = 8},
    {.name = "WORK_BILL_HRS", .desc = "Billed Hours Worked", .type = DOUBLEVAL, .length = 8, .decimals = 2},
    {.name = "WORK_NONBILL_HRS",
     .desc = "Nonbill Hours Worked",
     .type = DOUBLEVAL,
     .length = 8,
     .decimals = 2},
    {.name = "BILLED_WUP_HRS_VALUE", .desc = "Billed Wrtup Hrs Value", .type = MONEYVAL, .length = 8},
    {.name = "BILLED_WDN_HRS_VALUE", .desc = "Billed Wrtdown Hrs Value", .type = MONEYVAL, .length = 8},
    {.name = "COURTESY_DISCOUNT", .desc = "Courtesy Discount", .type = MONEYVAL, .length = 8},
};
// No duplicates attribute, so a main key has a single record for a month.
const IdxRow kProdIndexes[] = {{.name = nullptr, .segs = {{"MAIN_KEY"}, {"MONTH"}}}};

// Shared like the table above: SECOND_KEY is a category or a transaction code, depending on the
// file.
const FldRow kOptProdFields[] = {
    {.name = "EMPL_NO", .desc = "Empl No", .type = SHORTVAL, .length = 2},
    {.name = "SECOND_KEY", .desc = "Second Key", .type = SHORTVAL, .length = 2},
    {.name = "BILLED_HOURS", .desc = "Billed Hours", .type = DOUBLEVAL, .length = 8, .decimals = 2},
    {.name = "BILLED_AMOUNT", .desc = "Billed Amount", .type = MONEYVAL, .length = 8},
};
const IdxRow kOptProdIndexes[] = {{.name = nullptr, .segs = {{"EMPL_NO"}, {"SECOND_KEY"}}}};

const FldRow kBudgetFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "PHASE_TASK_ID", .desc = "Phase Task ID", .type = ALPHATEXT, .length = 7},
    {.name = "ACTIVITY_BUDGET", .desc = "Activity Budget", .type = MONEYVAL, .length = 8},
    {.name = "EXPENSE_BUDGET", .desc = "Expense Budget", .type = MONEYVAL, .length = 8},
};
// The client must stay the leading segment, because stepByClient searches on the client id alone.
const IdxRow kBudgetIndexes[] = {{.name = nullptr, .segs = {{"CLIENT_ID"}, {"PHASE_TASK_ID"}}}};

const FldRow kCustFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "LINE_NUMBER", .desc = "Line Num", .type = LONGVAL, .length = 4},
    {.name = "LABEL", .desc = "Label", .type = ALPHATEXT, .length = 21},
    {.name = "TEXT", .desc = "Text", .type = ALPHATEXT, .length = 51},
    {.name = "FLD_TYPE", .desc = "Field Type", .type = LONGVAL, .length = 4},
};
// stepByClient uses the first row, so a client's lines come in line number order. A label may
// appear once per client but may repeat across clients, which is why just the last index allows
// duplicates.
const IdxRow kCustIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"LINE_NUMBER"}}},
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"LABEL"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"LABEL"}}},
};

// A prompt formatted into a display name; the fallback for an empty prompt.
std::string prompted(const std::string& prompt, const char* format, const char* fallback) {
    if (prompt.empty()) return fallback;
    // A longer result is cut to 159 characters. The format must hold exactly one %s, since the
    // prompt is the only argument.
    char name[160];
    std::snprintf(name, sizeof name, format, prompt.c_str());
    return name;
}

// Rounds halves away from zero before formatting, so an exact tie does not depend on how printf
// rounds: 0.125 becomes 12.5, then 13, and gives "0.13".
std::string cents(double amount) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", std::round(amount * 100.0) / 100.0);
    return text;
}

// The id as the client id field keeps it; empty is all zero bytes.
void putClientId(BaseFld& fld, const std::string& id) {
    // Clears the bytes directly instead of converting an empty text, so the field must be a client
    // id of the full 13 bytes.
    if (id.empty())
        std::memset(fld.getBufPtr(), 0, kClientIdLen);
    else
        fld.cvtFromStr(id.c_str());
}

}  // namespace

// The timekeeper prompt is read when this runs. With the prompt "Staff" the name is "Staff
// Productivity"; the category file ignores the prompt.
void ProdFileDefObj::addFieldsIndexes() {
    HV_TRACE("ProdFileDefObj::addFieldsIndexes");
    fileDesc = categorySw
                   ? std::string("Category Productivity")
                   : prompted(globalsWB().gvTimekeeperPrompt, "%s Productivity", "Timekeeper Productivity");
    addFieldTable(*this, kProdFields);
    addIndexTable(*this, kProdIndexes);
}

void OptProdFileDefObj::addFieldsIndexes() {
    HV_TRACE("OptProdFileDefObj::addFieldsIndexes");
    fileDesc = categorySw ? prompted(globalsWB().gvTimekeeperPrompt, "%s by Category Productivity",
                                     "Timekeeper by Category Productivity")
                          : prompted(globalsWB().gvTimekeeperPrompt, "%s by Tcode Productivity",
                                     "Timekeeper by Tcode Productivity");
    addFieldTable(*this, kOptProdFields);
    addIndexTable(*this, kOptProdIndexes);
}

void TaskBudgetFileDefObj::addFieldsIndexes() {
    HV_TRACE("TaskBudgetFileDefObj::addFieldsIndexes");
    fileDesc = prompted(globalsWB().gvClientPrompt, "%s Budget", "Client Budget");
    addFieldTable(*this, kBudgetFields);
    addIndexTable(*this, kBudgetIndexes);
}

void ClntCustFileDefObj::addFieldsIndexes() {
    HV_TRACE("ClntCustFileDefObj::addFieldsIndexes");
    fileDesc = prompted(globalsWB().gvClientPrompt, "%s Custom", "Client Custom");
    addFieldTable(*this, kCustFields);
    addIndexTable(*this, kCustIndexes);
}

// The registry slot, not the class, keeps this definition apart from the timekeeper one, which has
// the same type.
ProdFileDefObj& catProdFileDef() { return wbDef<ProdFileDefObj, WBG::CatProd>(); }

ProdFileDefObj& emplProdFileDef() { return wbDef<ProdFileDefObj, WBG::EmplProd>(); }

OptProdFileDefObj& catOptProdFileDef() { return wbDef<OptProdFileDefObj, WBG::CatOptProd>(); }

OptProdFileDefObj& tcodeOptProdFileDef() { return wbDef<OptProdFileDefObj, WBG::TcodeOptProd>(); }

TaskBudgetFileDefObj& taskBudgetFileDef() { return wbDef<TaskBudgetFileDefObj, WBG::TaskBudget>(); }

ClntCustFileDefObj& clntCustFileDef() { return wbDef<ClntCustFileDefObj, WBG::ClientCustom>(); }

// ---- the files kept per client

ClientKeyedFileObj::~ClientKeyedFileObj() {
    // rec_ only borrows the record that own_ owns. Clearing it first leaves the base destructor,
    // which runs later, no dangling pointer.
    rec_ = nullptr;
    own_.reset();
}

// Call after openFile, since it tests isOpen(). When a tolerant open has failed, the record is
// destroyed on return and rec_ is left untouched, so callers must check for a record before using
// it.
void ClientKeyedFileObj::attach(uint32_t flags, std::unique_ptr<CtRecObj> record) {
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    own_ = std::move(record);
    rec_ = own_.get();
}

// Returns false when there is no primary file, no record on either side or no Client_ID field.
// Otherwise it selects the first index, whose leading segment is the client, and steps on the 13
// stored id bytes. The first index stays selected afterwards.
bool ClientKeyedFileObj::stepByClient(int direction) {
    HV_TRACE("ClientKeyedFileObj::stepByClient");
    if (!primary_ || !primary_->rec() || !rec_) return false;
    BaseFld* id = primary_->rec()->fldPtr("Client_ID");
    if (!id) return false;
    changeSet(0);
    setIndex(1);
    return stepSet(id->getBufPtr(), int(kClientIdLen), direction);
}

bool ClientKeyedFileObj::isRecordLocked(int mode) {
    return dependent_isRecordLocked(primary_, mode, lockShortcut_);
}

TaskBudgetRecObj::TaskBudgetRecObj() : CtRecObj(taskBudgetFileDef()) {}

// The base runs first, because it would otherwise undo the values set here. The phase task id is
// left as the base leaves it.
void TaskBudgetRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    putClientId(fldRef("CLIENT_ID"), "");
    fldRef("ACTIVITY_BUDGET").cvtFromStr("0.00");
    fldRef("EXPENSE_BUDGET").cvtFromStr("0.00");
}

void TaskBudgetRecObj::setClientId(const std::string& id) { putClientId(fldRef("CLIENT_ID"), id); }
// Goes through text because the field converts from a string: 1234.567 is stored from "1234.57".
void TaskBudgetRecObj::setActivityBudget(double amount) {
    fldRef("ACTIVITY_BUDGET").cvtFromStr(cents(amount).c_str());
}
void TaskBudgetRecObj::setExpenseBudget(double amount) {
    fldRef("EXPENSE_BUDGET").cvtFromStr(cents(amount).c_str());
}

ClntCustRecObj::ClntCustRecObj() : CtRecObj(clntCustFileDef()) {}

// The line number is not assigned here. The caller must give each line of a client its own, as the
// first index allows no duplicates.
void ClntCustRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    putClientId(fldRef("CLIENT_ID"), "");
    setFldType(ALPHATEXT);
}

void ClntCustRecObj::setClientId(const std::string& id) { putClientId(fldRef("CLIENT_ID"), id); }
void ClntCustRecObj::setFldType(int32_t type) { fldRef("FLD_TYPE").cvtFromStr(std::to_string(type).c_str()); }

// The definition is set before the open, and attach comes last because it depends on the outcome.
// The primary file is only remembered, so it must outlive this object.
TaskBudgetFileObj::TaskBudgetFileObj(CtFileObj* primary, uint32_t flags) : ClientKeyedFileObj(primary) {
    HV_TRACE("TaskBudgetFileObj::TaskBudgetFileObj");
    def_ = &taskBudgetFileDef();
    openFile(TASK_BUDGET_FILE, flags);
    attach(flags, std::make_unique<TaskBudgetRecObj>());
}

ClntCustFileObj::ClntCustFileObj(CtFileObj* primary, uint32_t flags) : ClientKeyedFileObj(primary) {
    HV_TRACE("ClntCustFileObj::ClntCustFileObj");
    def_ = &clntCustFileDef();
    openFile(CLNT_CUST_FILE, flags);
    attach(flags, std::make_unique<ClntCustRecObj>());
}

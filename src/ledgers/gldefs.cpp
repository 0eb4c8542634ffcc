/*
 * Holds the definitions of the general ledger's data files and hands them out. Constant tables
 * describe the fields and indexes of five of them, and each addFieldsIndexes override feeds its
 * pair of tables to the definition object. One shared set of eight objects is built on first use;
 * the accessors return references into it, and glDefinitions pairs each object with its file name.
 * Callers therefore work on the same objects, and a change made through one reference is seen
 * through the others.
 */
#include "ledgers/gldefs.h"

#include "ledgers/glaccount.h"
#include "ledgers/gljournal.h"
#include "records/deftable.h"

namespace {

// Only the ALPHATEXT rows in these tables give a length; rows of the other types leave it at its
// default.
const FldRow kJrnlNameFields[] = {
    {.name = "JRNL", .desc = "Journal", .type = SHORTVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 31},
};
const IdxRow kJrnlNameIndexes[] = {{.name = "JRNL", .desc = "Journal", .segs = {{"JRNL"}}}};

const FldRow kDeptFields[] = {
    {.name = "DEPT", .desc = "Department Number", .type = SHORTVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 31},
};
const IdxRow kDeptIndexes[] = {{.name = "DEPT", .desc = "Department", .segs = {{"DEPT"}}}};

const FldRow kJrnlDepFields[] = {
    {.name = "ACCT", .desc = "Account", .type = GLACCOUNT},
    {.name = "DEPOSIT_ID", .desc = "Deposit ID", .type = ALPHATEXT, .length = 21},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "AMT", .desc = "Amount", .type = MONEYVAL},
    {.name = "RECON", .desc = "Reconciled", .type = CHARVAL},
    {.name = "CLEARED", .desc = "Cleared", .type = CHARVAL},
};
// Segments name their fields by string, so a renamed field must be changed here too; the compiler
// does not notice a mismatch. Entry Order, which is no row of the field table, ends ACCT_DATE and
// tells apart deposits of one account on one date. ACCT_RECON has no such last segment and allows
// duplicates instead.
const IdxRow kJrnlDepIndexes[] = {
    {.name = "ACCT_DATE", .desc = "Account Date", .segs = {{"ACCT"}, {"DATE"}, {"Entry Order"}}},
    {.name = "ACCT_RECON",
     .desc = "Account Reconciled",
     .attribs = IDX_DUPLICATES,
     .segs = {{"ACCT"}, {"RECON"}, {"DATE"}}},
};

const FldRow kRecurFields[] = {
    {.name = "ACCT", .desc = "Account", .type = GLACCOUNT},
    {.name = "JRNL", .desc = "Journal", .type = SHORTVAL},
    {.name = "REF", .desc = "Reference", .type = ALPHATEXT, .length = 13},
    {.name = "CHECK_NUM", .desc = "Check Number", .type = LONGVAL},
    {.name = "DBCR", .desc = "Debit/Credit", .type = CHARVAL},
    {.name = "AMT", .desc = "Amount", .type = MONEYVAL},
    {.name = "DUE_DAY", .desc = "Due Day", .type = SHORTVAL},
    {.name = "HOLD", .desc = "Hold", .type = CHARVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 41},
};
// An account may have several recurring entries, so the ACCT index allows duplicates, while
// ENTRY_ORDER orders the entries without regard to account.
const IdxRow kRecurIndexes[] = {
    {.name = "ENTRY_ORDER", .desc = "Entry Order", .segs = {{"Entry Order"}}},
    {.name = "ACCT", .desc = "Account", .attribs = IDX_DUPLICATES, .segs = {{"ACCT"}}},
};

const FldRow kAccrualFields[] = {
    {.name = "ACCRUAL_KEY", .desc = "Accrual Key", .type = ALPHATEXT, .length = 20},
    {.name = "TOTAL", .desc = "Last Post Total", .type = MONEYVAL},
    {.name = "DATE", .desc = "Last Post Date", .type = DATEVAL},
    {.name = "ACCT", .desc = "Account", .type = GLACCOUNT},
    {.name = "JRNL", .desc = "Journal", .type = SHORTVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 41},
};
// The text key is the only index here; finding accruals by account or journal has no index to use.
const IdxRow kAccrualIndexes[] = {{.name = "ACCRUAL_KEY", .desc = "Accrual Key", .segs = {{"ACCRUAL_KEY"}}}};

// The eight objects, made in the table's order and destroyed in reverse.
struct Definitions {
    // Member order decides the order of construction, so moving a line changes it; glDefinitions
    // lists the objects in the same order.
    JrnlNameFileDefObj jrnlName;
    DeptFileDefObj dept;
    AccountFileDefObj account;
    JrnlDepFileDefObj jrnlDep;
    JournalFileDefObj journal;
    JrnlVerifFileDefObj jrnlVerif;
    RecurFileDefObj recur;
    GLAccrualFileDefObj accrual;
};
// The local static is built by the first call, so code that runs during static initialization can
// already use it, and C++ makes that first call thread-safe. The objects live until the program
// ends.
Definitions& definitions() {
    static Definitions d;
    return d;
}

}  // namespace

// The fields go in before the indexes, whose segments refer to them by name; the overrides below
// keep the same order.
void JrnlNameFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kJrnlNameFields);
    addIndexTable(*this, kJrnlNameIndexes);
}
void DeptFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kDeptFields);
    addIndexTable(*this, kDeptIndexes);
}
void JrnlDepFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kJrnlDepFields);
    addIndexTable(*this, kJrnlDepIndexes);
}
void RecurFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kRecurFields);
    addIndexTable(*this, kRecurIndexes);
}
void GLAccrualFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kAccrualFields);
    addIndexTable(*this, kAccrualIndexes);
}

JrnlNameFileDefObj& jrnlNameFileDef() { return definitions().jrnlName; }
DeptFileDefObj& deptFileDef() { return definitions().dept; }
AccountFileDefObj& accountFileDef() { return definitions().account; }
JrnlDepFileDefObj& jrnlDepFileDef() { return definitions().jrnlDep; }
JournalFileDefObj& journalFileDef() { return definitions().journal; }
JrnlVerifFileDefObj& jrnlVerifFileDef() { return definitions().jrnlVerif; }
RecurFileDefObj& recurFileDef() { return definitions().recur; }
GLAccrualFileDefObj& glAccrualFileDef() { return definitions().accrual; }

// Each call builds a new vector, but the pointers in it lead to the shared objects, so callers
// must not delete them. A new definition needs a member in Definitions, an accessor and a row
// here.
std::vector<GLDefinition> glDefinitions() {
    Definitions& d = definitions();
    return {{"k9jrmstr", &d.jrnlName}, {"k9dept", &d.dept},     {"k9mstr", &d.account},
            {"k9jnldep", &d.jrnlDep},  {"k9trans", &d.journal}, {"k9verif", &d.jrnlVerif},
            {"k9recur", &d.recur},     {"k9accrul", &d.accrual}};
}

/*
 * Builds the layouts of the batch verification lists from constant tables. Each addFieldsIndexes
 * adds one field table and then the index table that all the lists share, which is why USER_ID
 * appears in every field table. The functions at the end hand out the definitions through wbDef,
 * with a separate slot for each list, even where two lists use the same class.
 */
#include "billing/verifdefs.h"

#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

// Lengths are given even for the types of fixed size: 4 for a date or a long, 8 for money, 1 for a
// flag. Names, types, lengths and order together form the layout, so an edit here no longer
// matches data files written with the old one. The update and undo lists both use this table and
// change together.
const FldRow kUpdStmtFields[] = {
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "CLIENT_NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
    {.name = "WORK_DESCRIPTION", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
    {.name = "STATEMENT_DATE", .desc = "Statement Date", .type = DATEVAL, .length = 4},
    {.name = "STATEMENT_NUMBER", .desc = "Statement Num", .type = LONGVAL, .length = 4},
    {.name = "PREVIOUS_BALANCE", .desc = "Previous Balance", .type = MONEYVAL, .length = 8},
    {.name = "FEES", .desc = "Fees", .type = MONEYVAL, .length = 8},
    {.name = "EXPENSES", .desc = "Expenses", .type = MONEYVAL, .length = 8},
    {.name = "ADVANCES", .desc = "Advances", .type = MONEYVAL, .length = 8},
    {.name = "FINANCE_CHARGE", .desc = "Finance Charge", .type = MONEYVAL, .length = 8},
    {.name = "PAYMENTS", .desc = "Payments", .type = MONEYVAL, .length = 8},
    {.name = "CRT_DIS_RESET", .desc = "Crt Dis Reset", .type = BOOLVAL, .length = 1},
    {.name = "REL_BILL_CLEAR", .desc = "Rel Bill Clear", .type = BOOLVAL, .length = 1},
};

// Tax is written off apart from the amount it belongs to: fees, expenses and advances each have a
// tax field, the finance charge has none. The write-off and reversal lists share the table.
const FldRow kWrtOffFields[] = {
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "CLIENT_NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
    {.name = "WORK_DESCRIPTION", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .length = 4},
    {.name = "FEES_WRITEOFF", .desc = "Fees Write Off", .type = MONEYVAL, .length = 8},
    {.name = "EXPS_WRITEOFF", .desc = "Exps Write Off", .type = MONEYVAL, .length = 8},
    {.name = "ADVS_WRITEOFF", .desc = "Advs Write Off", .type = MONEYVAL, .length = 8},
    {.name = "FINCHG_WRITEOFF", .desc = "Fin Chg Write Off", .type = MONEYVAL, .length = 8},
    {.name = "FEE_TAX_WRITEOFF", .desc = "Fee Tax Write Off", .type = MONEYVAL, .length = 8},
    {.name = "EXP_TAX_WRITEOFF", .desc = "Exp Tax Write Off", .type = MONEYVAL, .length = 8},
    {.name = "ADV_TAX_WRITEOFF", .desc = "Adv Tax Write Off", .type = MONEYVAL, .length = 8},
    {.name = "ENTIRE_BALANCE", .desc = "Entire Balance", .type = BOOLVAL, .length = 1},
    {.name = "APPLYTO_STMT_NUM", .desc = "Apply To Stmt Num", .type = LONGVAL, .length = 4},
    {.name = "APPLYTO_TKPR_NUM", .desc = "Apply To Tkpr Num", .type = TKPR, .length = 2},
};

// A line of 132 characters and its ending zero; the split-fee lines are 160.
const FldRow kTextLineFields[] = {
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "TEXT", .desc = "Text", .type = ALPHATEXT, .length = 133},
};

// 160 characters and the ending zero make 161. The table above would be 28 characters too short
// for these lines.
const FldRow kSplitFeeLineFields[] = {
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
    {.name = "TEXT", .desc = "Text", .type = ALPHATEXT, .length = 161},
};

// "Entry Order" is not a row of the field tables here. Without IDX_DUPLICATES the keys must
// differ, and this segment sees to it: two lines of one user with the same text, at orders 7 and
// 8, still have different keys.
const IdxRow kUserOrderIndex[] = {
    {.name = nullptr, .segs = {{"USER_ID"}, {"Entry Order"}}},
};

}  // namespace

// The flag is used up here and not stored; addFieldsIndexes cannot tell the two lists apart.
UpdStmtVerFileDefObj::UpdStmtVerFileDefObj(bool undo) {
    fileDesc = undo ? "Undo Updated Statements Verification" : "Update Statements Verification";
}

void UpdStmtVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("UpdStmtVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kUpdStmtFields);
    addIndexTable(*this, kUserOrderIndex);
}

WrtOffVerFileDefObj::WrtOffVerFileDefObj(bool reverse) {
    fileDesc = reverse ? "Reverse Write Off Verification" : "Write Off Verification";
}

void WrtOffVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("WrtOffVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kWrtOffFields);
    addIndexTable(*this, kUserOrderIndex);
}

// The flat-fee and transfer lists are built from the same two tables, so a change to
// kTextLineFields changes all three.
void WrtUpDnVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("WrtUpDnVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTextLineFields);
    addIndexTable(*this, kUserOrderIndex);
}

void FlatFeeVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("FlatFeeVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTextLineFields);
    addIndexTable(*this, kUserOrderIndex);
}

void SplitFeeVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("SplitFeeVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kSplitFeeLineFields);
    addIndexTable(*this, kUserOrderIndex);
}

void TransfVerFileDefObj::addFieldsIndexes() {
    HV_TRACE("TransfVerFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kTextLineFields);
    addIndexTable(*this, kUserOrderIndex);
}

UpdStmtVerFileDefObj& updStmtVerFileDef() { return wbDef<UpdStmtVerFileDefObj, WBG::UpdStmtVer>(); }

// The same class as above under a second slot, so the undo list has a definition object, and with
// it a display name, of its own. No flag is passed here; the slot is all that tells the two calls
// apart.
UpdStmtVerFileDefObj& undoUpdStmtVerFileDef() { return wbDef<UpdStmtVerFileDefObj, WBG::UndoUpdStmtVer>(); }

WrtOffVerFileDefObj& wrtOffVerFileDef() { return wbDef<WrtOffVerFileDefObj, WBG::WrtOffVer>(); }

// As with the undo list, the reversal differs from the write-off only by its slot.
WrtOffVerFileDefObj& revWrtOffVerFileDef() { return wbDef<WrtOffVerFileDefObj, WBG::RevWrtOffVer>(); }

WrtUpDnVerFileDefObj& wrtUpDnVerFileDef() { return wbDef<WrtUpDnVerFileDefObj, WBG::WrtUpDnVer>(); }

FlatFeeVerFileDefObj& flatFeeVerFileDef() { return wbDef<FlatFeeVerFileDefObj, WBG::FlatFeeVer>(); }

SplitFeeVerFileDefObj& splitFeeVerFileDef() { return wbDef<SplitFeeVerFileDefObj, WBG::SplitFeeVer>(); }

TransfVerFileDefObj& transfVerFileDef() { return wbDef<TransfVerFileDefObj, WBG::TransfVer>(); }

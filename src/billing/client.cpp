#include "billing/client.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "billing/codefiles.h"
#include "billing/stmtfiles.h"
#include "billing/wbglobals.h"
#include "billing/wbregistry.h"
#include "records/address.h"
#include "records/errlist.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/flddef.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

const FldRow kClientFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .attribs = FLD_MIRROR},
    {.name = "NAME", .desc = "Client Name", .type = RELPTY, .attribs = FLD_MIRROR},
    {.name = "CONTACT", .desc = "Contact Name", .type = RELPTY, .attribs = FLD_MIRROR},
    {.name = "ALPHA_SEARCH", .desc = "Alpha Search", .type = ALPHATEXT, .length = 17, .attribs = FLD_MIRROR},
    {.name = "Client_Full_Name",
     .desc = "Client Full Name",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, FWDCLNAM$(Name), Name:Name)"},
    {.name = "Contact_Full_Name",
     .desc = "Contact Full Name",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, FWDCLNAM$(Contact), Contact:Name)"},
    {.name = "Addr_No", .desc = "Address Number", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "Email_Addr_No", .desc = "E-mail Address Number", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "ADDR1",
     .desc = "Address Line 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_Addr1, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_Line1'))"},
    {.name = "ADDR2",
     .desc = "Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_Addr2, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_Line2'))"},
    {.name = "ADDR3",
     .desc = "Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_Addr3, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_Line3'))"},
    {.name = "CITY",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_City, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_City'))"},
    {.name = "STATE",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_State, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_State'))"},
    {.name = "ZIP",
     .desc = "Zip Code",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_Zip, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_Zip'))"},
    {.name = "COUNTRY",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT OR Addr_No=4, Alt_Country, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
             "iff$(Addr_No=2, '2', '1')) + '_Country'))"},
    {.name = "Phone1_Src", .desc = "Phone1 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone2_Src", .desc = "Phone2 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone3_Src", .desc = "Phone3 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone4_Src", .desc = "Phone4 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone1",
     .desc = "Phone 1",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Work_Phone, iff$(isblank(Phone1_Src), '', eval$('Contact:' + "
             "Phone1_Src)))"},
    {.name = "Phone2",
     .desc = "Phone 2",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr =
         "iff$(SECURE_CLIENT, Alt_Work_Fax, iff$(isblank(Phone2_Src), '', eval$('Contact:' + Phone2_Src)))"},
    {.name = "Phone3",
     .desc = "Phone 3",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Home_Phone, iff$(isblank(Phone3_Src), '', eval$('Contact:' + "
             "Phone3_Src)))"},
    {.name = "Phone4",
     .desc = "Phone 4",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Cellular_Phone, iff$(isblank(Phone4_Src), '', eval$('Contact:' + "
             "Phone4_Src)))"},
    {.name = "EMAIL_ADDRESS",
     .desc = "E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Email_Address, eval$('Contact:Email_Address' + iff$(Email_Addr_No=3, "
             "'3', iff$(Email_Addr_No=2, '2', '1'))))"},
    {.name = "Web_Page",
     .desc = "Web Page",
     .type = URLTEXT,
     .length = 1024,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Web_Page, Name:Web_Page)"},
    {.name = "Phone",
     .desc = "Phone 1",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Work_Phone, Contact:Work_Phone)"},
    {.name = "Fax_Phone",
     .desc = "Phone 2",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Work_Fax, Contact:Work_Fax)"},
    {.name = "Home_Phone",
     .desc = "Phone 3",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Home_Phone, Contact:Home_Phone)"},
    {.name = "Cellular_Phone",
     .desc = "Phone 4",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(SECURE_CLIENT, Alt_Cellular_Phone, Contact:Cellular_Phone)"},
    {.name = "Alt_Addr1",
     .desc = "Alt Address Line 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Addr2",
     .desc = "Alt Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Addr3",
     .desc = "Alt Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_MIRROR},
    {.name = "Alt_City", .desc = "Alt City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Alt_State", .desc = "Alt State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Alt_Zip", .desc = "Alt Zip Code", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Alt_Country", .desc = "Alt Country", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Alt_Work_Phone",
     .desc = "Alt Business Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Work_Fax",
     .desc = "Alt Business Fax",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Home_Phone",
     .desc = "Alt Home Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Cellular_Phone",
     .desc = "Alt Mobile Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Email_Address",
     .desc = "Alt E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Web_Page", .desc = "Alt Web Page", .type = URLTEXT, .length = 1024, .attribs = FLD_MIRROR},
    {.name = "DESC", .desc = "Work Description", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "MISC_1", .desc = "Misc Description1", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "MISC_2", .desc = "Misc Description2", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "MISC_3", .desc = "Misc Description3", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "DATE_OPEN", .desc = "Open Date", .type = DATEVAL, .attribs = FLD_MIRROR},
    {.name = "CLOSE_DATE", .desc = "Close Date", .type = DATEVAL, .attribs = FLD_MIRROR},
    {.name = "BILLING_RATE_CODE", .desc = "Billing Rate Code", .type = SHORTVAL},
    {.name = "HOURLY_RATE", .desc = "Hourly Rate", .type = DOUBLEVAL, .decimals = 2},
    {.name = "PRIM_TKPR", .desc = "Primary Tkpr", .type = TKPR, .attribs = FLD_MIRROR},
    {.name = "SEC_TKPR", .desc = "Secondary Tkpr", .type = TKPR, .attribs = FLD_MIRROR},
    {.name = "ORIG_TKPR", .desc = "Originating Tkpr", .type = TKPR, .attribs = FLD_MIRROR},
    {.name = "CATEGORY", .desc = "Category", .type = CATNO, .attribs = FLD_MIRROR},
    {.name = "LEVEL_TYPE_CODE", .desc = "Level Type Code", .type = CHARVAL},
    {.name = "LEVEL_HOURLY_RATE1", .desc = "Level Hourly Rate 1", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE2", .desc = "Level Hourly Rate 2", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE3", .desc = "Level Hourly Rate 3", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE4", .desc = "Level Hourly Rate 4", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE5", .desc = "Level Hourly Rate 5", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE6", .desc = "Level Hourly Rate 6", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE7", .desc = "Level Hourly Rate 7", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE8", .desc = "Level Hourly Rate 8", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_HOURLY_RATE9", .desc = "Level Hourly Rate 9", .type = DOUBLEVAL, .decimals = 2},
    {.name = "LEVEL_CODE1", .desc = "Level Code 1", .type = SHORTVAL},
    {.name = "LEVEL_CODE2", .desc = "Level Code 2", .type = SHORTVAL},
    {.name = "LEVEL_CODE3", .desc = "Level Code 3", .type = SHORTVAL},
    {.name = "LEVEL_CODE4", .desc = "Level Code 4", .type = SHORTVAL},
    {.name = "LEVEL_CODE5", .desc = "Level Code 5", .type = SHORTVAL},
    {.name = "LEVEL_CODE6", .desc = "Level Code 6", .type = SHORTVAL},
    {.name = "LEVEL_CODE7", .desc = "Level Code 7", .type = SHORTVAL},
    {.name = "LEVEL_CODE8", .desc = "Level Code 8", .type = SHORTVAL},
    {.name = "LEVEL_CODE9", .desc = "Level Code 9", .type = SHORTVAL},
    {.name = "LOCATION", .desc = "Location", .type = ALPHATEXT, .length = 9, .attribs = FLD_MIRROR},
    {.name = "BUDGET_HOURS", .desc = "Budget Hours", .type = DOUBLEVAL, .decimals = 2},
    {.name = "BUDGET_AMOUNT", .desc = "Budget Amount", .type = MONEYVAL},
    {.name = "DISCOUNT_TYPE", .desc = "Discount Type", .type = CHARVAL},
    {.name = "DISCOUNT_AMOUNT", .desc = "Discount Amount", .type = MONEYVAL},
    {.name = "DISCOUNT_PERCENT", .desc = "Discount Percent", .type = DOUBLEVAL, .decimals = 2},
    {.name = "RESET_COURTESY_DISC", .desc = "Reset Courtesy Discount", .type = BOOLVAL},
    {.name = "TASK_BASED_BILLING", .desc = "Task Based Billing", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "INACTIVE", .desc = "Inactive", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "BILL_ON_DEMAND", .desc = "Bill On Demand", .type = BOOLVAL},
    {.name = "RELEASE_TO_BILL", .desc = "Release to Bill", .type = BOOLVAL},
    {.name = "PROGRESS_BILLING", .desc = "Progress Billing", .type = BOOLVAL},
    {.name = "BILLING_FREQUENCY", .desc = "Billing Frequency", .type = ALPHATEXT, .length = 9},
    {.name = "NONBILLABLE", .desc = "Nonbillable", .type = BOOLVAL},
    {.name = "BILL_TO_CODE", .desc = "Bill To Code", .type = CHARVAL},
    {.name = "FINANCE_CHARGE", .desc = "Finance Charge", .type = BOOLVAL},
    {.name = "FINANCE_CHARGE_DAYS", .desc = "Finance Charge Days", .type = SHORTVAL},
    {.name = "FINANCE_CHARGE_RATE", .desc = "Finance Charge Rate", .type = SHORTVAL},
    {.name = "FEE_SALES_TAX_CODE", .desc = "Fee Sales Tax Code", .type = SHORTVAL},
    {.name = "EXP_SALES_TAX_CODE", .desc = "Exp Sales Tax Code", .type = SHORTVAL},
    {.name = "ADV_SALES_TAX_CODE", .desc = "Adv Sales Tax Code", .type = SHORTVAL},
    {.name = "PYMT_ALLOC_METHOD", .desc = "Pymt Alloc Method", .type = SHORTVAL},
    {.name = "FINCHG_ALLOC_METHOD", .desc = "Fin Chg Alloc Method", .type = CHARVAL},
    {.name = "RA_BY_INVOICE", .desc = "RA By Invoice", .type = BOOLVAL},
    {.name = "COVER_STATMENT", .desc = "Cover Statement", .type = CHARVAL},
    {.name = "COMBINE_MATTERS", .desc = "Combine Files", .type = BOOLVAL},
    {.name = "TRUST_INTEGRATION", .desc = "Trust Integration", .type = CHARVAL},
    {.name = "DRAFT_STMT_CODES", .desc = "Draft Stmt Code", .type = ALPHATEXT, .length = 9},
    {.name = "FINAL_STMT_CODES", .desc = "Final Stmt Code", .type = ALPHATEXT, .length = 9},
    {.name = "PASSWORD_PROTECT_PDF", .desc = "Password Protect PDF Statements", .type = BOOLVAL},
    {.name = "PDF_PASSWORD", .desc = "PDF Statements Password", .type = ALPHATEXT, .length = 65},
    {.name = "FEE_REFERENCE_NUM", .desc = "Fee Reference Num", .type = LONGVAL},
    {.name = "COST_REFERENCE_NUM", .desc = "Cost Reference Num", .type = LONGVAL},
    {.name = "PYMT_REFERENCE_NUM", .desc = "Pymt Reference Num", .type = LONGVAL},
    {.name = "LEDG_REFERENCE_NUM", .desc = "Ledger Reference Num", .type = LONGVAL},
    {.name = "FUND_REFERENCE_NUM", .desc = "Fund Reference Num", .type = LONGVAL},
    {.name = "STATEMENT_NUM", .desc = "Statement Num", .type = LONGVAL},
    {.name = "FUND_BALANCE", .desc = "Fund Balance", .type = MONEYVAL},
    {.name = "REPLENISH_BELOW", .desc = "Replenish Below", .type = MONEYVAL},
    {.name = "REPLENISH_TO", .desc = "Replenish To", .type = MONEYVAL},
    {.name = "FUND_APPLICATION", .desc = "Fund Application", .type = CHARVAL},
    {.name = "ONE_TIME_FUND_BILL", .desc = "One Time Fund Bill", .type = BOOLVAL},
    {.name = "FUND_STMT_FORMAT", .desc = "Fund Stmt Format", .type = CHARVAL},
    {.name = "SECURE_CLIENT", .desc = "Secure Client", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "MAIN_COVER_CLIENT", .desc = "Main Cover Client", .type = BOOLVAL},
    {.name = "FEE_THRESHOLD", .desc = "Fee Threshold", .type = MONEYVAL},
    {.name = "EXP_THRESHOLD", .desc = "Exp Threshold", .type = MONEYVAL},
    {.name = "ADV_THRESHOLD", .desc = "Adv Threshold", .type = MONEYVAL},
    {.name = "THRESHOLD_BILLING", .desc = "Threshold Billing", .type = CHARVAL},
    {.name = "TOTAL_THRESHOLD", .desc = "Total Threshold", .type = MONEYVAL},
    {.name = "RESET_BEG_NOTES", .desc = "Reset Beg Notes", .type = BOOLVAL},
    {.name = "RESET_END_NOTES", .desc = "Reset End Notes", .type = BOOLVAL},
    {.name = "_FEE_TAX_AMT", .desc = "_Fee Tax Amount", .type = MONEYVAL},
    {.name = "_EXP_TAX_AMT", .desc = "_Exp Tax Amount", .type = MONEYVAL},
    {.name = "_ADV_TAX_AMT", .desc = "_Adv Tax Amount", .type = MONEYVAL},
    {.name = "_FIN_CHG_AMT", .desc = "_Fin Charge Amount", .type = MONEYVAL},
    {.name = "_AMT_FOR_FIN_CHG", .desc = "_Amount For Fin Charge", .type = MONEYVAL},
    {.name = "_FIN_STMT_RUN", .desc = "_Fin Stmt Run", .type = BOOLVAL},
    {.name = "_FIN_STMT_DATE", .desc = "_Fin Stmt Date", .type = DATEVAL},
    {.name = "_FUND_BILL_AMT", .desc = "_Fund Bill Amount", .type = MONEYVAL},
    {.name = "_PASTDUE_AMT1", .desc = "_Past Due Amount 1", .type = MONEYVAL},
    {.name = "_PASTDUE_AMT2", .desc = "_Past Due Amount 2", .type = MONEYVAL},
    {.name = "_PASTDUE_AMT3", .desc = "_Past Due Amount 3", .type = MONEYVAL},
    {.name = "_PASTDUE_AMT4", .desc = "_Past Due Amount 4", .type = MONEYVAL},
    {.name = "_PASTDUE_AMT5", .desc = "_Past Due Amount 5", .type = MONEYVAL},
    {.name = "_PASTDUE_AMT6", .desc = "_Past Due Amount 6", .type = MONEYVAL},
    {.name = "_PREV_STMT_DATE", .desc = "_Prev Stmt Date", .type = DATEVAL},
    {.name = "_FEE_BEGIN_DATE", .desc = "_Fee Begin Date", .type = DATEVAL},
    {.name = "_FEE_END_DATE", .desc = "_Fee End Date", .type = DATEVAL},
    {.name = "_COST_BEGIN_DATE", .desc = "_Cost Begin Date", .type = DATEVAL},
    {.name = "_COST_END_DATE", .desc = "_Cost End Date", .type = DATEVAL},
    {.name = "_PYMT_BEGIN_DATE", .desc = "_Pymt Begin Date", .type = DATEVAL},
    {.name = "_PYMT_END_DATE", .desc = "_Pymt End Date", .type = DATEVAL},
    {.name = "BUDGET_WARNING", .desc = "Budget Warning", .type = BOOLVAL},
    {.name = "QBEditSeq", .desc = "QB Edit Sequence", .type = ALPHATEXT, .length = 40, .attribs = FLD_MIRROR},
    {.name = "QBListID", .desc = "QB List ID", .type = ALPHATEXT, .length = 40, .attribs = FLD_MIRROR},
    {.name = "QB_INTEGRATION", .desc = "Integrate with QuickBooks", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "DK_INTEGRATION", .desc = "_Docketra Integration", .type = BOOLVAL},
    {.name = "_FUND_FEES_DUE", .desc = "_Fund Fees Due", .type = MONEYVAL},
    {.name = "_FUND_EXPS_DUE", .desc = "_Fund Exps Due", .type = MONEYVAL},
    {.name = "_FUND_ADVS_DUE", .desc = "_Fund Advs Due", .type = MONEYVAL},
    {.name = "_FUND_FIN_CHG_DUE", .desc = "_Fund Fin Charge Due", .type = MONEYVAL},
    {.name = "_FIN_STMT_CHANGED", .desc = "_Fin Stmt Changed", .type = BOOLVAL},
    {.name = "_SKIP_LEDG_DFIC_SW", .desc = "_Skip Ledger DFIC", .type = BOOLVAL},
};

// The 51-byte segments take the text part of a contact reference, without its
// lookup marker.
const IdxRow kClientIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"ALPHA_SEARCH"}, {"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"PRIM_TKPR"}, {"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"SEC_TKPR"}, {"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"ORIG_TKPR"}, {"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"NAME", 51}, {"SECURE_CLIENT"}, {"CLIENT_ID"}}},
    {.name = nullptr, .segs = {{"CONTACT", 51}, {"SECURE_CLIENT"}, {"CLIENT_ID"}}},
};

const char* const kApiInfo1Fields[] = {
    "Alt_Addr1",          "Alt_Addr2",          "Alt_Addr3",
    "Alt_City",           "Alt_State",          "Alt_Zip",
    "Alt_Country",        "Alt_Work_Phone",     "Alt_Work_Fax",
    "Alt_Home_Phone",     "Alt_Cellular_Phone", "Alt_Email_Address",
    "Alt_Web_Page",       "Fee_Reference_Num",  "Cost_Reference_Num",
    "Pymt_Reference_Num", "Ledg_Reference_Num", "Fund_Reference_Num",
    "Statement_Num",      "QBEditSeq",          "QBListID",
    "DK_INTEGRATION",
};
const char* const kApiInfo2Fields[] = {"Client_ID", "Fund_Balance"};

}  // namespace

ClientFileDefObj::ClientFileDefObj() : WBFileDefObj(true) { extHdrSw = true; }

void ClientFileDefObj::addFieldsIndexes() {
    HV_TRACE("ClientFileDefObj::addFieldsIndexes");
    const std::string& prompt = globalsWB().gvClientPrompt;
    fileDesc = prompt.empty() ? "Client" : prompt;
    addFieldTable(*this, kClientFields);
    addIndexTable(*this, kClientIndexes);
}

void ClientFileDefObj::setApiInfo() {
    // A name the layout lacks is the fatal error of the field lookup.
    for (const char* name : kApiInfo1Fields) getFldPhy(getFldPhyNo(name))->apiInfoSw = 1;
    for (const char* name : kApiInfo2Fields) getFldPhy(getFldPhyNo(name))->apiInfo2Sw = 1;
}

ClientFileDefObj& clientFileDef() {
    static ClientFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// ---------------------------------------------------------------- record

namespace {

constexpr double kTolerance = 0.00001;

bool same(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }
bool startsWith(const char* name, const char* prefix) {
    return ::strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}
bool above(double value, double limit) { return value > limit + kTolerance; }
bool below(double value, double limit) { return value < limit - kTolerance; }
bool inRange(double value, double low, double high) { return !below(value, low) && !above(value, high); }
bool oneOf(const char* text, const char* letters) { return text[0] != '\0' && std::strchr(letters, text[0]); }

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The computed fields an importer may give a value for, and their stored twins.
const struct {
    const char* name;
    const char* twin;
} kAltFields[] = {
    {"Addr1", "Alt_Addr1"},       {"Addr2", "Alt_Addr2"},           {"Addr3", "Alt_Addr3"},
    {"City", "Alt_City"},         {"State", "Alt_State"},           {"Zip", "Alt_Zip"},
    {"Country", "Alt_Country"},   {"Phone1", "Alt_Work_Phone"},     {"Phone2", "Alt_Work_Fax"},
    {"Phone3", "Alt_Home_Phone"}, {"Phone4", "Alt_Cellular_Phone"}, {"Email_Address", "Alt_Email_Address"},
    {"Web_Page", "Alt_Web_Page"},
};

// An exact search of a code file's first index for a code.
template <class File>
bool codeExists(const char* field, const std::string& code) {
    File file(0);
    if (!file.isOpen() || !file.rec()) return false;
    BaseFld& key = file.rec()->fldRef(field);
    key.cvtFromStr(code.c_str());
    file.setIndex(1);
    return file.searchRecord(key.getBufPtr(), key.getFldDef()->length, 0);
}

// A location code of the location file, open for the one search.
bool locationExists(const char* code) {
    LocationFileObj locations(0);
    return locations.isOpen() && locations.searchLocation(code) == 1;
}

}  // namespace

ClientRecObj::ClientRecObj(CtLookupFileObj* file) : CtLookupRecObj(clientFileDef(), file) {}

ClientRecObj::~ClientRecObj() = default;

BaseFld& ClientRecObj::fld(const char* name, int& cache) { return *fldPtr(cachedFldPhyNo(name, cache)); }

ClientRecObj& ClientRecObj::operator=(const ClientRecObj& other) {
    if (this == &other) return *this;
    CtRecObj::initializeRecord();
    CtRecObj::operator=(other);
    noteN = other.noteN;
    noteI = other.noteI;
    noteB = other.noteB;
    noteE = other.noteE;
    billToName = other.billToName;
    billToDescription = other.billToDescription;
    billToAddr1 = other.billToAddr1;
    billToAddr2 = other.billToAddr2;
    billToAddr3 = other.billToAddr3;
    billToCity = other.billToCity;
    billToState = other.billToState;
    billToCountry = other.billToCountry;
    billToZip = other.billToZip;
    billToPrint = other.billToPrint;
    billToEmail = other.billToEmail;
    billToEmailAddress = other.billToEmailAddress;
    billToEmailTemplate = other.billToEmailTemplate;
    billToAttnLine = other.billToAttnLine;
    defaultPrint = other.defaultPrint;
    defaultEmail = other.defaultEmail;
    defaultEmailAddress = other.defaultEmailAddress;
    defaultEmailTemplate = other.defaultEmailTemplate;
    defaultAttnLine = other.defaultAttnLine;
    billTo = other.billTo;
    sharedRuleClientId = other.sharedRuleClientId;
    sharedFeeRateClientId = other.sharedFeeRateClientId;
    sharedCostRateClientId = other.sharedCostRateClientId;
    for (int i = 0; i < 99; ++i) trustBalances[size_t(i)] = MoneyFld(0.0);
    for (const auto& [name, value] : other.importFields) importFields[name] = value;
    return *this;
}

void ClientRecObj::initializeRecord() {
    HV_TRACE("ClientRecObj::initializeRecord");
    CtRecObj::initializeRecord();
    importFields.clear();
    static int cId = -1, cOpen = -1, cClose = -1;
    fld("Client_ID", cId).setEmpty();
    fld("Date_Open", cOpen).cvtFromStr(DateFld(0).cvtToStr());
    fld("Close_Date", cClose).setEmpty();
    const struct {
        const char* name;
        const char* value;
    } defaults[] = {
        {"Billing_Rate_Code", "1"},
        {"Hourly_Rate", "0"},
        {"Level_Type_Code", "N"},
        {"Budget_Hours", "0"},
        {"Budget_Amount", "0"},
        {"Budget_Warning", "Y"},
        {"Discount_Type", "N"},
        {"Discount_Amount", "0"},
        {"Discount_Percent", "0"},
        {"Inactive", "N"},
        {"Fund_Balance", "0"},
        {"Replenish_Below", "0"},
        {"Replenish_To", "0"},
        {"Fund_Application", "M"},
        {"One_Time_Fund_Bill", "N"},
        {"Fund_Stmt_Format", "D"},
        {"Secure_Client", "N"},
        {"Main_Cover_Client", "N"},
        {"Fee_Threshold", "0"},
        {"Exp_Threshold", "0"},
        {"Adv_Threshold", "0"},
        {"Threshold_Billing", "I"},
        {"Total_Threshold", "0"},
        {"Reset_Beg_Notes", "N"},
        {"Reset_End_Notes", "N"},
        {"QB_INTEGRATION", "Y"},
        {"Addr_No", "1"},
        {"Email_Addr_No", "1"},
        {"Phone1_Src", "Work_Phone"},
        {"Phone2_Src", "Work_Fax"},
        {"Phone3_Src", "Home_Phone"},
        {"Phone4_Src", "Cellular_Phone"},
        {"Bill_To_Code", "N"},
    };
    for (const auto& d : defaults) fldRef(d.name).cvtFromStr(d.value);
    // The nine level rates and codes lie one after another.
    const int32_t rate1 = getFileDef()->getFldPhyNo("Level_Hourly_Rate1");
    const int32_t code1 = getFileDef()->getFldPhyNo("Level_Code1");
    for (int32_t i = 0; i < 9; ++i) {
        fldPtr(rate1 + i)->cvtFromStr("0");
        fldPtr(code1 + i)->cvtFromStr("1");
    }
    // The first timekeeper and category the user may use; the defaults of
    // the level table above do not depend on them.
    const int16_t firstTkpr = get1stTimekeeper();
    setPrimTkpr(firstTkpr);
    setSecTkpr(firstTkpr);
    setOrigTkpr(firstTkpr);
    setCategory(get1stCategory());
    noteN.clear();
    noteI.clear();
    noteB.clear();
    noteE.clear();
    clearBillToSummary();
    billTo.init();
    for (ClientIdFld* id : {&sharedRuleClientId, &sharedFeeRateClientId, &sharedCostRateClientId})
        id->setEmpty();
    initStmtAndAR();
}

void ClientRecObj::initStmtAndAR() {
    for (const char* money : {"_FEE_TAX_AMT", "_EXP_TAX_AMT", "_ADV_TAX_AMT", "_FIN_CHG_AMT",
                              "_AMT_FOR_FIN_CHG", "_FUND_BILL_AMT"})
        fldRef(money).cvtFromStr("0");
    fldRef("_FIN_STMT_RUN").cvtFromStr("N");
    fldRef("_FIN_STMT_CHANGED").cvtFromStr("N");
    fldRef("_FIN_STMT_DATE").setEmpty();
    const int32_t pastDue1 = getFileDef()->getFldPhyNo("_PASTDUE_AMT1");
    for (int32_t i = 0; i < 6; ++i) fldPtr(pastDue1 + i)->cvtFromStr("0");
    for (const char* date : {"_PREV_STMT_DATE", "_FEE_BEGIN_DATE", "_FEE_END_DATE", "_COST_BEGIN_DATE",
                             "_COST_END_DATE", "_PYMT_BEGIN_DATE", "_PYMT_END_DATE"})
        fldRef(date).setEmpty();
    for (int i = 0; i < 99; ++i) trustBalances[size_t(i)] = MoneyFld(0.0);
    for (MoneyFld* m : {&arFees, &arExpenses, &arAdvances, &arFinChg, &arFeeTax, &arExpTax, &arAdvTax,
                        &progFees, &progFeeTax, &unappliedPymt, &lastPymtAmount})
        *m = MoneyFld(0.0);
    arStmtDate = DateFld();
    lastPymtDate = DateFld();
    arStmtNumber = 0;
    arFeeTkpr = 0;
}

bool ClientRecObj::hasLedgerRec() {
    static int c = -1;
    return std::atol(fld("Ledg_Reference_Num", c).cvtToStr()) != 0;
}

void ClientRecObj::assignStmtFields(CtRecObj& settings) {
    const struct {
        const char* client;
        const char* setting;
    } fields[] = {
        {"Reset_Courtesy_Disc", "RESET_COURTESY_DISC"},
        {"Task_Based_Billing", "TASK_BASED_BILLING"},
        {"Release_To_Bill", "RELEASE_TO_BILL"},
        {"Bill_On_Demand", "BILL_ON_DEMAND"},
        {"Progress_Billing", "PROGRESS_BILLING"},
        {"Billing_Frequency", "BILL_FREQ_CODE"},
        {"Nonbillable", "NONBILLABLE"},
        {"Finance_Charge", "CLIENT_FINANCE_CHARG"},
        {"Finance_Charge_Days", "FINANCE_CHARGE_DAYS"},
        {"Finance_Charge_Rate", "FINANCE_CHARGE_RATE"},
        {"Fee_Sales_Tax_Code", "FEE_SALES_TAX_CODE"},
        {"Exp_Sales_Tax_Code", "EXP_SALES_TAX_CODE"},
        {"Adv_Sales_Tax_Code", "ADV_SALES_TAX_CODE"},
        {"Pymt_Alloc_Method", "PYMT_ALLOC_METHOD"},
        {"Finchg_Alloc_Method", "FINCHG_ALLOC_METHOD"},
        {"RA_By_Invoice", "RA_BY_INVOICE"},
        {"Cover_Statment", "COVER_STATMENT"},
        {"Combine_Matters", "COMBINE_MATTERS"},
        {"Trust_Integration", "TRUST_INTEGRATION"},
        {"Draft_Stmt_Codes", "DRAFT_STMT_CODE"},
        {"Final_Stmt_Codes", "FINAL_STMT_CODE"},
    };
    for (const auto& f : fields) {
        fldRef(f.client).cvtFromStr(settings.fldRef(f.setting).cvtToStr());
        if (std::strcmp(f.client, "Nonbillable") == 0) fldRef("Bill_To_Code").cvtFromStr("N");
    }
    // How the settings deliver statements, for every bill-to entry.
    const char* method = settings.fldRef("STMT_DELIVERY_METHOD").cvtToStr();
    const char delivery = method ? method[0] : '\0';
    if (delivery != 'B' && delivery != 'E' && delivery != 'M') return;
    const char* templ = settings.fldRef("EMAIL_TEMPLATE_ID").cvtToStr();
    for (int i = 0; i < billTo.count(); ++i) {
        BillToItem item;
        billTo.getItem(i, &item);
        item.m_print = delivery != 'E';
        item.m_email = delivery != 'M';
        item.m_emailTemplate = templ ? templ : "";
        billTo.setItem(i, item);
    }
}

void ClientRecObj::clearBillToSummary() {
    for (std::string* t :
         {&billToName, &billToDescription, &billToAddr1, &billToAddr2, &billToAddr3, &billToCity,
          &billToState, &billToCountry, &billToZip, &billToEmailAddress, &billToEmailTemplate,
          &billToAttnLine, &defaultEmailAddress, &defaultEmailTemplate, &defaultAttnLine})
        t->clear();
    billToPrint = billToEmail = defaultPrint = defaultEmail = false;
}

void ClientRecObj::assignStmtFields(ClientRecObj& other) {
    for (const char* name :
         {"Reset_Courtesy_Disc", "Task_Based_Billing",  "Bill_On_Demand",      "Release_To_Bill",
          "Progress_Billing",    "Billing_Frequency",   "Nonbillable",         "Bill_To_Code",
          "Finance_Charge",      "Finance_Charge_Days", "Finance_Charge_Rate", "Fee_Sales_Tax_Code",
          "Exp_Sales_Tax_Code",  "Adv_Sales_Tax_Code",  "Pymt_Alloc_Method",   "Finchg_Alloc_Method",
          "RA_By_Invoice",       "Cover_Statment",      "Combine_Matters",     "Trust_Integration",
          "Draft_Stmt_Codes",    "Final_Stmt_Codes"})
        fldRef(name).cvtFromStr(other.fldRef(name).cvtToStr());
}

bool ClientRecObj::hasAltField(const std::string& name) {
    return std::any_of(std::begin(kAltFields), std::end(kAltFields),
                       [&](const auto& a) { return same(a.name, name.c_str()); });
}

std::string ClientRecObj::altFieldName(const std::string& name) {
    for (const auto& a : kAltFields)
        if (same(a.name, name.c_str())) return a.twin;
    return name;
}

std::string ClientRecObj::getImportField(const std::string& name) {
    const auto it = importFields.find(upper(name));
    if (it != importFields.end()) return it->second;
    return fldRef(name.c_str()).cvtToStr();
}

void ClientRecObj::saveImportField(const std::string& name, const std::string& text) {
    if (hasAltField(name) || same(name.c_str(), "Addr_No"))
        importFields[upper(name)] = text;
    else
        fldRef(name.c_str()).cvtFromStr(text.c_str());
}

bool ClientRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                               BaseFld* field) {
    const char* value = text ? text : "";
    std::string checked = name ? name : "";
    if (importMode) {
        // A computed value is tested against the stored twin it goes into.
        checked = altFieldName(checked);
        if (!field || !field->getFldDef() || !same(field->getFldDef()->name.c_str(), checked.c_str()))
            field = fldPtr(checked.c_str());
    }
    bool passed = CtRecObj::validateFld(name, value, message, code, field);
    if (!passed && importMode && code == FV_NOT_FOUND && (same(name, "Name") || same(name, "Contact"))) {
        // A name not yet in the contact file is accepted on import.
        code = FV_VALID;
        message.clear();
        passed = true;
    }
    if (!passed) return false;

    const long n = std::strtol(value, nullptr, 10);
    const double amount = std::strtod(value, nullptr);
    int fail = 0;
    const char* f = name ? name : "";
    if (same(f, "Addr_No")) {
        if (n < 1 || n > 4) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Email_Addr_No")) {
        if (n < 1 || n > 3) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Phone1_Src") || same(f, "Phone2_Src") || same(f, "Phone3_Src") ||
               same(f, "Phone4_Src")) {
        if (!isValidPhoneField(value)) fail = FV_NOT_IN_LIST;
    } else if (same(f, "Date_Open")) {
        if (DateFld(value).isEmpty()) fail = FV_REQUIRED;
    } else if (same(f, "Billing_Rate_Code")) {
        if (n < 0 || n > 9) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Hourly_Rate")) {
        if (below(amount, 0)) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "CATEGORY") || same(f, "Prim_Tkpr") || same(f, "Sec_Tkpr") || same(f, "Orig_Tkpr")) {
        if (n == 0) fail = FV_REQUIRED;
    } else if (same(f, "Level_Type_Code")) {
        if (!oneOf(value, "RCN")) fail = FV_INVALID_FORMAT;
    } else if (startsWith(f, "LEVEL_HOURLY_RATE")) {
        if (!inRange(amount, 0, 9999.99)) fail = FV_OUT_OF_RANGE;
    } else if (startsWith(f, "LEVEL_CODE")) {
        if (n < 0 || n > 9) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "BUDGET_HOURS") || same(f, "BUDGET_AMOUNT")) {
        if (!inRange(amount, 0, 9999.99)) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Discount_Type")) {
        if (!oneOf(value, "PAN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Billing_Frequency")) {
        const auto* p = reinterpret_cast<const unsigned char*>(value);
        if (!*p)
            fail = FV_REQUIRED;
        else if (std::any_of(p, p + std::strlen(value), [](unsigned char c) { return c < 33 || c > 127; }))
            fail = FV_INVALID_FORMAT;
        else if (!codeExists<BillFreqFileObj>("FREQUENCY_ID", value))
            fail = FV_NOT_FOUND;
    } else if (same(f, "LOCATION")) {
        if (*value && !locationExists(value)) fail = FV_NOT_FOUND;
    } else if (same(f, "BILL_TO_CODE")) {
        if (!oneOf(value, "DNY")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "FINANCE_CHARGE_RATE")) {
        if (n < 1 || n > 5) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FINANCE_CHARGE_DAYS")) {
        if (n < 0 || n > 999) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FEE_SALES_TAX_CODE") || same(f, "EXP_SALES_TAX_CODE") ||
               same(f, "ADV_SALES_TAX_CODE")) {
        if (n < 1 || n > 9) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "PYMT_ALLOC_METHOD")) {
        if (n < 1 || n > 5) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FINCHG_ALLOC_METHOD")) {
        if (!oneOf(value, "FL")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Cover_Statment")) {
        if (!oneOf(value, "DSIJN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Trust_Integration")) {
        if (!oneOf(value, "DSN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Draft_Stmt_Codes") || same(f, "Final_Stmt_Codes")) {
        if (!*value)
            fail = FV_REQUIRED;
        else if (!codeExists<StmtCodeFileObj>("CODE_ID", value))
            fail = FV_NOT_FOUND;
    } else if (same(f, "FEE_REFERENCE_NUM") || same(f, "COST_REFERENCE_NUM") ||
               same(f, "PYMT_REFERENCE_NUM") || same(f, "LEDG_REFERENCE_NUM") ||
               same(f, "FUND_REFERENCE_NUM")) {
        if (n < 0) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "STATEMENT_NUM")) {
        if (n < -1) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "REPLENISH_BELOW") || same(f, "REPLENISH_TO") || same(f, "FEE_THRESHOLD") ||
               same(f, "EXP_THRESHOLD") || same(f, "ADV_THRESHOLD") || same(f, "TOTAL_THRESHOLD")) {
        if (!inRange(amount, 0, 99999999.99)) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FUND_APPLICATION")) {
        if (!oneOf(value, "ACEFLM")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "FUND_STMT_FORMAT")) {
        if (!oneOf(value, "DSN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "THRESHOLD_BILLING")) {
        if (!oneOf(value, "AIT")) fail = FV_INVALID_FORMAT;
    }
    if (!fail) return true;
    code = fail;
    message = fldValMsg(fail, field ? 14 : -1);
    return false;
}

bool ClientRecObj::validateRec(ErrListObj& errors) {
    HV_TRACE("ClientRecObj::validateRec");
    CtRecObj::validateRec(errors);
    const auto text = [&](const char* name) { return std::string(fldRef(name).cvtToStr()); };
    const auto number = [&](const char* name) { return std::strtod(fldRef(name).cvtToStr(), nullptr); };
    const auto yes = [&](const char* name) { return text(name) == "Y"; };

    if (globalsWB().gvQBIntegration == 2 && !globalsWB().gvQBCompany.empty() && gv->gvProgramId == 1) {
        const std::string name = text("Name");
        if (name.empty())
            errors.add("Name", "QuickBooks requires Name.");
        else if (name.find(':') != std::string::npos)
            errors.add("Name", "Invalid QuickBooks Name. Colon not allowed.");
    }
    if (importMode) {
        std::vector<std::string> taken = {text("Phone1_Src")};
        for (const char* src : {"Phone2_Src", "Phone3_Src", "Phone4_Src"}) {
            const std::string t = text(src);
            if (std::find(taken.begin(), taken.end(), t) != taken.end())
                errors.add(src, "Duplicate Phone Source.");
            else
                taken.push_back(t);
        }
    }
    const long addrNo = std::lround(number("Addr_No"));
    const long emailNo = std::lround(number("Email_Addr_No"));
    if (yes("Secure_Client")) {
        if (addrNo != 1) errors.add("Addr_No", "Integer Out of Range.");
        if (emailNo != 1) errors.add("Email_Addr_No", "Integer Out of Range.");
    } else {
        if (addrNo <= 0 || addrNo > 4) errors.add("Addr_No", "Integer Out of Range.");
        if (emailNo <= 0 || emailNo > 3) errors.add("Email_Addr_No", "Integer Out of Range.");
    }
    const std::string discountType = text("Discount_Type");
    if (discountType == "P" && !inRange(number("Discount_Percent"), 0, 100))
        errors.add("Discount_Percent", "Must be between 0.0% and 100.0%.");
    if (discountType == "A" && !inRange(number("Discount_Amount"), 0, 99999999.99))
        errors.add("Discount_Amount", "Must be positive.");
    if (!yes("One_Time_Fund_Bill") && above(number("Replenish_Below"), number("Replenish_To")))
        errors.add("Replenish_To", "Target Balance cannot be less than the Minimum Balance.");
    if (yes("PASSWORD_PROTECT_PDF") && text("PDF_PASSWORD").empty())
        errors.add("PDF_PASSWORD", "Password cannot be empty if it is enabled.");
    if (std::lround(number("Billing_Rate_Code")) != 0) {
        if (above(number("Hourly_Rate"), 9999.99)) errors.add("Hourly_Rate", "Hourly Rate too large.");
    } else if (above(number("Hourly_Rate"), 99999999.99)) {
        errors.add("Hourly_Rate", "Flat Rate too large.");
    }
    return errors.count() == 0;
}

bool ClientRecObj::preAddRecord(ErrListObj&) {
    for (const char* code : {"Finance_Charge_Rate", "Fee_Sales_Tax_Code", "Exp_Sales_Tax_Code",
                             "Adv_Sales_Tax_Code", "Pymt_Alloc_Method"})
        if (std::strtol(fldRef(code).cvtToStr(), nullptr, 10) == 0) fldRef(code).cvtFromStr("1");
    const struct {
        const char* name;
        const char* value;
    } letters[] = {{"Finchg_Alloc_Method", "F"}, {"Cover_Statment", "N"}, {"Trust_Integration", "N"}};
    for (const auto& l : letters)
        if (fldRef(l.name).cvtToStr()[0] == '\0') fldRef(l.name).cvtFromStr(l.value);
    return true;
}

// ---------------------------------------------------------------- accessors

namespace {

std::string textOf(BaseFld& f) {
    const char* t = f.cvtToStr();
    return t ? t : "";
}

bool isYes(BaseFld& f) {
    if (auto* b = dynamic_cast<BoolFld*>(&f)) return b->isTrue();
    return textOf(f) == "Y" || textOf(f) == "1";
}

}  // namespace

#define CLIENT_FLD(name)   \
    static int cache = -1; \
    BaseFld& f = fld(name, cache)

BaseFld& ClientRecObj::clientId() {
    CLIENT_FLD("Client_ID");
    return f;
}
std::string ClientRecObj::name() {
    CLIENT_FLD("Name");
    return textOf(f);
}
std::string ClientRecObj::getContact() {
    CLIENT_FLD("Contact");
    return textOf(f);
}
std::string ClientRecObj::getDesc() {
    CLIENT_FLD("Desc");
    return textOf(f);
}
std::string ClientRecObj::getLocation() {
    CLIENT_FLD("Location");
    return textOf(f);
}
std::string ClientRecObj::getAlphaSearch() {
    CLIENT_FLD("Alpha_Search");
    return textOf(f);
}
void ClientRecObj::setAlphaSearch(const std::string& text) {
    CLIENT_FLD("Alpha_Search");
    f.cvtFromStr(text.c_str());
}
BaseFld& ClientRecObj::fldDateOpen() {
    CLIENT_FLD("Date_Open");
    return f;
}
BaseFld& ClientRecObj::fldCloseDate() {
    CLIENT_FLD("Close_Date");
    return f;
}
BaseFld& ClientRecObj::fldAddrNo() {
    CLIENT_FLD("Addr_No");
    return f;
}
BaseFld& ClientRecObj::fldAltWorkPhone() {
    CLIENT_FLD("Alt_Work_Phone");
    return f;
}
BaseFld& ClientRecObj::fldAltWorkFax() {
    CLIENT_FLD("Alt_Work_Fax");
    return f;
}

#define CLIENT_NUMBER(getter, setter, type, name)    \
    type ClientRecObj::getter() {                    \
        CLIENT_FLD(name);                            \
        return type(f.cvtToDouble());                \
    }                                                \
    void ClientRecObj::setter(type value) {          \
        CLIENT_FLD(name);                            \
        f.cvtFromStr(std::to_string(value).c_str()); \
    }

CLIENT_NUMBER(getPrimTkpr, setPrimTkpr, int16_t, "Prim_Tkpr")
CLIENT_NUMBER(getSecTkpr, setSecTkpr, int16_t, "Sec_Tkpr")
CLIENT_NUMBER(getOrigTkpr, setOrigTkpr, int16_t, "Orig_Tkpr")
CLIENT_NUMBER(getCategory, setCategory, int16_t, "Category")
CLIENT_NUMBER(getFeeReferenceNum, setFeeReferenceNum, int32_t, "Fee_Reference_Num")
CLIENT_NUMBER(getCostReferenceNum, setCostReferenceNum, int32_t, "Cost_Reference_Num")
CLIENT_NUMBER(getPymtReferenceNum, setPymtReferenceNum, int32_t, "Pymt_Reference_Num")

void ClientRecObj::setFundReferenceNum(int32_t value) {
    CLIENT_FLD("Fund_Reference_Num");
    f.cvtFromStr(std::to_string(value).c_str());
}

#define CLIENT_YESNO(getter, setter, name) \
    bool ClientRecObj::getter() {          \
        CLIENT_FLD(name);                  \
        return isYes(f);                   \
    }                                      \
    void ClientRecObj::setter(bool on) {   \
        CLIENT_FLD(name);                  \
        f.cvtFromStr(on ? "Y" : "N");      \
    }

CLIENT_YESNO(getTaskBasedBilling, setTaskBasedBilling, "Task_Based_Billing")
CLIENT_YESNO(isInactive, setInactive, "Inactive")
CLIENT_YESNO(isSecureClient, setSecureClient, "Secure_Client")

bool ClientRecObj::isNonbillable() {
    CLIENT_FLD("Nonbillable");
    return isYes(f);
}
bool ClientRecObj::getQBIntegration() {
    CLIENT_FLD("QB_INTEGRATION");
    return isYes(f);
}
bool ClientRecObj::progressBilling() {
    CLIENT_FLD("Progress_Billing");
    return isYes(f);
}
void ClientRecObj::setBillToCode(char code) {
    CLIENT_FLD("Bill_To_Code");
    f.cvtFromStr(std::string(1, code).c_str());
}
char ClientRecObj::getBillToCode() {
    CLIENT_FLD("Bill_To_Code");
    const std::string t = textOf(f);
    return t.empty() ? '\0' : t[0];
}

#define CLIENT_TEXT(getter, name)        \
    std::string ClientRecObj::getter() { \
        CLIENT_FLD(name);                \
        return textOf(f);                \
    }
#define CLIENT_CHAR(getter, name)        \
    char ClientRecObj::getter() {        \
        CLIENT_FLD(name);                \
        const std::string t = textOf(f); \
        return t.empty() ? '\0' : t[0];  \
    }
#define CLIENT_FIELD(getter, name)    \
    BaseFld& ClientRecObj::getter() { \
        CLIENT_FLD(name);             \
        return f;                     \
    }

void ClientRecObj::setDesc(const std::string& text) {
    CLIENT_FLD("Desc");
    f.cvtFromStr(text.c_str());
}
void ClientRecObj::setDateOpen(const DateFld& date) {
    CLIENT_FLD("Date_Open");
    static_cast<DateFld&>(f).setDayNumber(date.getDayNumber());
}
CLIENT_FIELD(fldEmailAddrNo, "Email_Addr_No")
CLIENT_FIELD(fldFundBalance, "Fund_Balance")
CLIENT_FIELD(fldHourlyRate, "Hourly_Rate")
CLIENT_FIELD(fldAltHomePhone, "Alt_Home_Phone")
CLIENT_FIELD(fldAltCellularPhone, "Alt_Cellular_Phone")
BaseFld& ClientRecObj::fldPhoneSrc(int n) {
    static int cache[4] = {-1, -1, -1, -1};
    const char* names[] = {"Phone1_Src", "Phone2_Src", "Phone3_Src", "Phone4_Src"};
    return fld(names[n - 1], cache[n - 1]);
}
void ClientRecObj::setMainCoverClient(bool on) {
    CLIENT_FLD("Main_Cover_Client");
    f.cvtFromStr(on ? "Y" : "N");
}
void ClientRecObj::setThresholdBilling(char code) {
    CLIENT_FLD("Threshold_Billing");
    f.cvtFromStr(std::string(1, code).c_str());
}
void ClientRecObj::setResetBegNotes(bool on) {
    CLIENT_FLD("Reset_Beg_Notes");
    f.cvtFromStr(on ? "Y" : "N");
}
void ClientRecObj::setResetEndNotes(bool on) {
    CLIENT_FLD("Reset_End_Notes");
    f.cvtFromStr(on ? "Y" : "N");
}
void ClientRecObj::setQBIntegration(bool on) {
    CLIENT_FLD("QB_INTEGRATION");
    f.cvtFromStr(on ? "Y" : "N");
}
CLIENT_YESNO(getFinanceCharge, setFinanceCharge, "Finance_Charge")
CLIENT_NUMBER(getFinanceChargeDays, setFinanceChargeDays, int16_t, "Finance_Charge_Days")
CLIENT_NUMBER(getFinanceChargeRate, setFinanceChargeRate, int16_t, "Finance_Charge_Rate")
CLIENT_NUMBER(getPymtAllocMethod, setPymtAllocMethod, int16_t, "Pymt_Alloc_Method")
CLIENT_YESNO(getRAByInvoice, setRAByInvoice, "RA_By_Invoice")
CLIENT_YESNO(getCombineMatters, setCombineMatters, "Combine_Matters")
CLIENT_CHAR(getCoverStatment, "Cover_Statment")
CLIENT_CHAR(getTrustIntegration, "Trust_Integration")
CLIENT_CHAR(getFinchgAllocMethod, "Finchg_Alloc_Method")
CLIENT_TEXT(getDraftStmtCodes, "Draft_Stmt_Codes")
CLIENT_TEXT(getFinalStmtCodes, "Final_Stmt_Codes")
CLIENT_TEXT(getBillingFrequency, "Billing_Frequency")
CLIENT_NUMBER(getBillingRateCode, setBillingRateCode, int16_t, "Billing_Rate_Code")
CLIENT_CHAR(getDiscountType, "Discount_Type")
CLIENT_CHAR(getLevelTypeCode, "Level_Type_Code")
void ClientRecObj::setLevelTypeCode(char code) {
    CLIENT_FLD("Level_Type_Code");
    f.cvtFromStr(std::string(1, code).c_str());
}
BaseFld& ClientRecObj::fldLevelHourlyRate(int i) {
    static int cache = -1;
    return *fldPtr(cachedFldPhyNo("Level_Hourly_Rate1", cache) + i);
}
int16_t ClientRecObj::getLevelCode(int i) {
    static int cache = -1;
    return int16_t(fldPtr(cachedFldPhyNo("Level_Code1", cache) + i)->cvtToDouble());
}
void ClientRecObj::setLevelCode(int i, int16_t value) {
    static int cache = -1;
    fldPtr(cachedFldPhyNo("Level_Code1", cache) + i)->cvtFromStr(std::to_string(value).c_str());
}
CLIENT_YESNO(getPasswordProtectPdf, setPasswordProtectPdf, "PASSWORD_PROTECT_PDF")
CLIENT_TEXT(getPdfPassword, "PDF_PASSWORD")
void ClientRecObj::setPdfPassword(const std::string& text) {
    CLIENT_FLD("PDF_PASSWORD");
    f.cvtFromStr(text.c_str());
}
bool ClientRecObj::getOneTimeFundBill() {
    CLIENT_FLD("One_Time_Fund_Bill");
    return isYes(f);
}
void ClientRecObj::setStatementNum(int32_t value) {
    CLIENT_FLD("Statement_Num");
    f.cvtFromStr(std::to_string(value).c_str());
}
void ClientRecObj::setFinStmtChanged(bool on) {
    CLIENT_FLD("_FIN_STMT_CHANGED");
    f.cvtFromStr(on ? "Y" : "N");
}
CLIENT_TEXT(getMisc1, "MISC_1")
CLIENT_TEXT(getMisc2, "MISC_2")
CLIENT_TEXT(getMisc3, "MISC_3")

void ClientRecObj::setNameLookups(bool secured) {
    static int cName = -1, cContact = -1;
    for (BaseFld* f : {&fld("Name", cName), &fld("Contact", cContact)})
        if (auto* party = dynamic_cast<RelPtyFld*>(f)) party->isLookup(!secured);
}

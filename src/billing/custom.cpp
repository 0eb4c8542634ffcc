/*
 * Holds the billing program's settings as one fixed-length record, kept alone in the flat file
 * w9custom.dat. A field table gives the layout and a table of defaults gives the starting values,
 * which initializeRecord writes through the text conversion of each field. The setters find a
 * field by name and keep its number in a cache, and the numbered text lines are reached by
 * counting on from the first of their group. CustomFileObj owns the settings record and hands the
 * flat-file layer an adapter that copies bytes between the two buffers. The settings record
 * therefore has to be created before the adapter and destroyed after it.
 */
#include "billing/custom.h"

#include <cstdio>
#include <cstring>

#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "records/numflds.h"
#include "records/textflds.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// A macro rather than a function, so that __LINE__ is the line where the check is written. It
// yields the result of the check and can stand inside a condition, as in setGroupText and
// LetterBoolFld.
#define WB_CHECK(cond, text) (::consistencyCheck(static_cast<bool>(cond), text, "wbcustom", __LINE__))

// The order of the rows matters. setGroupText reaches LINE2 to LINE66, COVER_LINE2 to COVER_LINE9
// and MONTH2 to MONTH12 by adding to the field number of the first in the group, so a row put
// between them would shift the texts that follow. Names are used elsewhere exactly as spelled
// here, among them COVER_STATMENT and CLIENT_FINANCE_CHARG, so a corrected spelling has to be made
// in the setters too. The rows also fix the bytes of the stored record, whose length is
// CUSTOM_RECORD_LENGTH.
const FldRow kCustomFields[] = {
    {.name = "SYSTEM_ID", .desc = "System ID", .type = ALPHATEXT, .length = 9},
    {.name = "KEY_TYPE", .desc = "Key Type", .type = CHARVAL},
    {.name = "MATTER_LENGTH", .desc = "Matter Length", .type = SHORTVAL},
    {.name = "BEGIN_REPORT_MONTH", .desc = "Begin Report Month", .type = SHORTVAL},
    {.name = "CLIENT_PROMPT", .desc = "Client Prompt", .type = ALPHATEXT, .length = 11},
    {.name = "TIMEKEEPER_PROMPT", .desc = "Timekeeper Prompt", .type = ALPHATEXT, .length = 11},
    {.name = "PHONE1_PROMPT", .desc = "Phone 1 Prompt", .type = ALPHATEXT, .length = 13},
    {.name = "PHONE2_PROMPT", .desc = "Phone 2 Prompt", .type = ALPHATEXT, .length = 13},
    {.name = "PHONE3_PROMPT", .desc = "Phone 3 Prompt", .type = ALPHATEXT, .length = 13},
    {.name = "PHONE4_PROMPT", .desc = "Phone 4 Prompt", .type = ALPHATEXT, .length = 13},
    {.name = "EMAIL_PROMPT", .desc = "E-mail Prompt", .type = ALPHATEXT, .length = 13},
    {.name = "AUTO_SPELL_CHECK", .desc = "Auto Spell Check", .type = BOOLVAL},
    {.name = "FEE_VERIFICATION", .desc = "Fee Verification", .type = BOOLVAL},
    {.name = "COST_VERIFICATION", .desc = "Cost Verification", .type = BOOLVAL},
    {.name = "PYMT_VERIFICATION", .desc = "Pymt Verification", .type = BOOLVAL},
    {.name = "FUND_VERIFICATION", .desc = "Fund Verification", .type = BOOLVAL},
    {.name = "VERIF_DELETE", .desc = "Verif Delete", .type = BOOLVAL},
    {.name = "EDIT_RECEIPT_ALLOC", .desc = "Edit Receipt Alloc", .type = BOOLVAL},
    {.name = "EDIT_LEDGER", .desc = "Edit Ledger", .type = BOOLVAL},
    {.name = "FDX_INTEGRATION", .desc = "FDX Integration", .type = BOOLVAL},
    {.name = "FDX_BALANCE_STMT", .desc = "FDX Balance Stmt", .type = BOOLVAL},
    {.name = "FDX_WIP_ONLY", .desc = "FDX WIP Only", .type = BOOLVAL},
    {.name = "KQ3_INTEGRATION", .desc = "KQ3 Integration", .type = BOOLVAL},
    {.name = "TIMER_MINIMUM", .desc = "Timer Minimum", .type = DOUBLEVAL, .decimals = 2},
    {.name = "TIMER_INCREMENT", .desc = "Timer Increment", .type = DOUBLEVAL, .decimals = 2},
    {.name = "NUMBERING_LEVEL", .desc = "Numbering Level", .type = CHARVAL},
    {.name = "AGE_CATEGORY1", .desc = "Age Category 1", .type = SHORTVAL},
    {.name = "AGE_CATEGORY2", .desc = "Age Category 2", .type = SHORTVAL},
    {.name = "AGE_CATEGORY3", .desc = "Age Category 3", .type = SHORTVAL},
    {.name = "AGE_CATEGORY4", .desc = "Age Category 4", .type = SHORTVAL},
    {.name = "AGE_CATEGORY5", .desc = "Age Category 5", .type = SHORTVAL},
    {.name = "FEE_TAX_SW", .desc = "Fee Tax Sw", .type = BOOLVAL},
    {.name = "EXP_TAX_SW", .desc = "Exp Tax Sw", .type = BOOLVAL},
    {.name = "ADV_TAX_SW", .desc = "Adv Tax Sw", .type = BOOLVAL},
    {.name = "TAX_RATE1", .desc = "Tax Rate 1", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE2", .desc = "Tax Rate 2", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE3", .desc = "Tax Rate 3", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE4", .desc = "Tax Rate 4", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE5", .desc = "Tax Rate 5", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE6", .desc = "Tax Rate 6", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE7", .desc = "Tax Rate 7", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE8", .desc = "Tax Rate 8", .type = DOUBLEVAL, .decimals = 4},
    {.name = "TAX_RATE9", .desc = "Tax Rate 9", .type = DOUBLEVAL, .decimals = 4},
    {.name = "FINANCE_CHARGE", .desc = "Finance Charge", .type = BOOLVAL},
    {.name = "FINCHG_ON_FINCHG", .desc = "Fin Chg on Fin Chg", .type = BOOLVAL},
    {.name = "FINCHG_RATE1", .desc = "Fin Chg Rate 1", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FINCHG_RATE2", .desc = "Fin Chg Rate 2", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FINCHG_RATE3", .desc = "Fin Chg Rate 3", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FINCHG_RATE4", .desc = "Fin Chg Rate 4", .type = DOUBLEVAL, .decimals = 2},
    {.name = "FINCHG_RATE5", .desc = "Fin Chg Rate 5", .type = DOUBLEVAL, .decimals = 2},
    {.name = "CLIENT_ON_COVER", .desc = "Client On Cover", .type = BOOLVAL},
    {.name = "PREV_BAL_POSITION", .desc = "Prev Bal Position", .type = CHARVAL},
    {.name = "DBL_SPACE_FEES", .desc = "Dbl Space Fees", .type = BOOLVAL},
    {.name = "DBL_SPACE_FEE_SUB", .desc = "Dbl Space Fee Sub", .type = BOOLVAL},
    {.name = "CREDITS_ON_INVOICE", .desc = "Credits On Invoice", .type = BOOLVAL},
    {.name = "FINCHG_ON_INVOICE", .desc = "Fin Chg On Invoice", .type = BOOLVAL},
    {.name = "PRINT_NONBILL_HRS", .desc = "Print Nonbill Hrs", .type = CHARVAL},
    {.name = "PRINT_BLANK_MISC", .desc = "Print Blank Misc", .type = BOOLVAL},
    {.name = "BLANK_COMBINE_STMT", .desc = "Blank Combine Stmt", .type = SHORTVAL},
    {.name = "SPELL_STMT_DATE", .desc = "Spell Stmt Date", .type = BOOLVAL},
    {.name = "COURT_DISC_POSITION", .desc = "Court Disc Position", .type = SHORTVAL},
    {.name = "MIN_FINCHG_AMT", .desc = "Min Fin Chg Amt", .type = MONEYVAL},
    {.name = "BILL_MIN_FINCHG", .desc = "Bill Min Fin Chg", .type = BOOLVAL},
    {.name = "CURR_WORK_PAST_DUE", .desc = "Curr Work Past Due", .type = BOOLVAL},
    {.name = "COMBINE_ALL_TOTALS", .desc = "Combine All Totals", .type = BOOLVAL},
    {.name = "PRINT_ZERO_AMTS", .desc = "Print Zero Amts", .type = BOOLVAL},
    {.name = "DRAFT_STMT_CODE", .desc = "Draft Stmt Code", .type = ALPHATEXT, .length = 9},
    {.name = "FINAL_STMT_CODE", .desc = "Final Stmt Code", .type = ALPHATEXT, .length = 9},
    {.name = "EMAIL_TEMPLATE_ID", .desc = "Email Template ID", .type = ALPHATEXT, .length = 21},
    {.name = "RELEASE_TO_BILL", .desc = "Release To Bill", .type = BOOLVAL},
    {.name = "BILL_ON_DEMAND", .desc = "Bill On Demand", .type = BOOLVAL},
    {.name = "RESET_COURTESY_DISC", .desc = "Reset Courtesy Disc", .type = BOOLVAL},
    {.name = "TASK_BASED_BILLING", .desc = "Task Based Billing", .type = BOOLVAL},
    {.name = "BILL_FREQ_CODE", .desc = "Bill Freq Code", .type = ALPHATEXT, .length = 9},
    {.name = "PROGRESS_BILLING", .desc = "Progress Billing", .type = BOOLVAL},
    {.name = "NONBILLABLE", .desc = "Nonbillable", .type = BOOLVAL},
    {.name = "BILL_TO_CODE", .desc = "Bill To Code", .type = CHARVAL},
    {.name = "CLIENT_FINANCE_CHARG", .desc = "Client Finance Charge", .type = BOOLVAL},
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
    {.name = "STMT_DELIVERY_METHOD", .desc = "Statement Delivery Method", .type = CHARVAL},
    {.name = "AUTO_FEE_TCODE", .desc = "Auto Fee Tcode", .type = SHORTVAL},
    {.name = "AUTO_EXP_TCODE", .desc = "Auto Exp Tcode", .type = SHORTVAL},
    {.name = "AUTO_ADV_TCODE", .desc = "Auto Adv Tcode", .type = SHORTVAL},
    {.name = "AUTO_ALL_TCODE", .desc = "Auto All Tcode", .type = SHORTVAL},
    {.name = "FUND_BAL_ONLY_STMT", .desc = "Fund Bal Only Stmt", .type = BOOLVAL},
    {.name = "FUND_BAL_ONLY_WIPS", .desc = "Fund Bal Only WIPS", .type = BOOLVAL},
    {.name = "FUND_BILL_INCREMENT", .desc = "Fund Billing Increment", .type = SHORTVAL},
    {.name = "HEADING_LINE1", .desc = "Heading Line 1", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE2", .desc = "Heading Line 2", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE3", .desc = "Heading Line 3", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE4", .desc = "Heading Line 4", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE5", .desc = "Heading Line 5", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE6", .desc = "Heading Line 6", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE7", .desc = "Heading Line 7", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE8", .desc = "Heading Line 8", .type = ALPHATEXT, .length = 120},
    {.name = "HEADING_LINE9", .desc = "Heading Line 9", .type = ALPHATEXT, .length = 120},
    {.name = "ENDING_MSG", .desc = "Ending Msg", .type = ALPHATEXT, .length = 500},
    {.name = "LINE1", .desc = "Line 1", .type = ALPHATEXT, .length = 40},
    {.name = "LINE2", .desc = "Line 2", .type = ALPHATEXT, .length = 120},
    {.name = "LINE3", .desc = "Line 3", .type = ALPHATEXT, .length = 64},
    {.name = "LINE4", .desc = "Line 4", .type = ALPHATEXT, .length = 120},
    {.name = "LINE5", .desc = "Line 5", .type = ALPHATEXT, .length = 120},
    {.name = "LINE6", .desc = "Line 6", .type = ALPHATEXT, .length = 120},
    {.name = "LINE7", .desc = "Line 7", .type = ALPHATEXT, .length = 20},
    {.name = "LINE8", .desc = "Line 8", .type = ALPHATEXT, .length = 120},
    {.name = "LINE9", .desc = "Line 9", .type = ALPHATEXT, .length = 120},
    {.name = "LINE10", .desc = "Line 10", .type = ALPHATEXT, .length = 120},
    {.name = "LINE11", .desc = "Line 11", .type = ALPHATEXT, .length = 120},
    {.name = "LINE12", .desc = "Line 12", .type = ALPHATEXT, .length = 120},
    {.name = "LINE13", .desc = "Line 13", .type = ALPHATEXT, .length = 120},
    {.name = "LINE14", .desc = "Line 14", .type = ALPHATEXT, .length = 120},
    {.name = "LINE15", .desc = "Line 15", .type = ALPHATEXT, .length = 120},
    {.name = "LINE16", .desc = "Line 16", .type = ALPHATEXT, .length = 120},
    {.name = "LINE17", .desc = "Line 17", .type = ALPHATEXT, .length = 26},
    {.name = "LINE18", .desc = "Line 18", .type = ALPHATEXT, .length = 26},
    {.name = "LINE19", .desc = "Line 19", .type = ALPHATEXT, .length = 26},
    {.name = "LINE20", .desc = "Line 20", .type = ALPHATEXT, .length = 26},
    {.name = "LINE21", .desc = "Line 21", .type = ALPHATEXT, .length = 26},
    {.name = "LINE22", .desc = "Line 22", .type = ALPHATEXT, .length = 120},
    {.name = "LINE23", .desc = "Line 23", .type = ALPHATEXT, .length = 120},
    {.name = "LINE24", .desc = "Line 24", .type = ALPHATEXT, .length = 120},
    {.name = "LINE25", .desc = "Line 25", .type = ALPHATEXT, .length = 120},
    {.name = "LINE26", .desc = "Line 26", .type = ALPHATEXT, .length = 120},
    {.name = "LINE27", .desc = "Line 27", .type = ALPHATEXT, .length = 120},
    {.name = "LINE28", .desc = "Line 28", .type = ALPHATEXT, .length = 120},
    {.name = "LINE29", .desc = "Line 29", .type = ALPHATEXT, .length = 120},
    {.name = "LINE30", .desc = "Line 30", .type = ALPHATEXT, .length = 120},
    {.name = "LINE31", .desc = "Line 31", .type = ALPHATEXT, .length = 120},
    {.name = "LINE32", .desc = "Line 32", .type = ALPHATEXT, .length = 120},
    {.name = "LINE33", .desc = "Line 33", .type = ALPHATEXT, .length = 120},
    {.name = "LINE34", .desc = "Line 34", .type = ALPHATEXT, .length = 120},
    {.name = "LINE35", .desc = "Line 35", .type = ALPHATEXT, .length = 90},
    {.name = "LINE36", .desc = "Line 36", .type = ALPHATEXT, .length = 120},
    {.name = "LINE37", .desc = "Line 37", .type = ALPHATEXT, .length = 120},
    {.name = "LINE38", .desc = "Line 38", .type = ALPHATEXT, .length = 120},
    {.name = "LINE39", .desc = "Line 39", .type = ALPHATEXT, .length = 120},
    {.name = "LINE40", .desc = "Line 40", .type = ALPHATEXT, .length = 120},
    {.name = "LINE41", .desc = "Line 41", .type = ALPHATEXT, .length = 120},
    {.name = "LINE42", .desc = "Line 42", .type = ALPHATEXT, .length = 120},
    {.name = "LINE43", .desc = "Line 43", .type = ALPHATEXT, .length = 120},
    {.name = "LINE44", .desc = "Line 44", .type = ALPHATEXT, .length = 120},
    {.name = "LINE45", .desc = "Line 45", .type = ALPHATEXT, .length = 120},
    {.name = "LINE46", .desc = "Line 46", .type = ALPHATEXT, .length = 120},
    {.name = "LINE47", .desc = "Line 47", .type = ALPHATEXT, .length = 120},
    {.name = "LINE48", .desc = "Line 48", .type = ALPHATEXT, .length = 120},
    {.name = "LINE49", .desc = "Line 49", .type = ALPHATEXT, .length = 24},
    {.name = "LINE50", .desc = "Line 50", .type = ALPHATEXT, .length = 20},
    {.name = "LINE51", .desc = "Line 51", .type = ALPHATEXT, .length = 22},
    {.name = "LINE52", .desc = "Line 52", .type = ALPHATEXT, .length = 22},
    {.name = "LINE53", .desc = "Line 53", .type = ALPHATEXT, .length = 24},
    {.name = "LINE54", .desc = "Line 54", .type = ALPHATEXT, .length = 32},
    {.name = "LINE55", .desc = "Line 55", .type = ALPHATEXT, .length = 22},
    {.name = "LINE56", .desc = "Line 56", .type = ALPHATEXT, .length = 64},
    {.name = "LINE57", .desc = "Line 57", .type = ALPHATEXT, .length = 120},
    {.name = "LINE58", .desc = "Line 58", .type = ALPHATEXT, .length = 120},
    {.name = "LINE59", .desc = "Line 59", .type = ALPHATEXT, .length = 120},
    {.name = "LINE60", .desc = "Line 60", .type = ALPHATEXT, .length = 120},
    {.name = "LINE61", .desc = "Line 61", .type = ALPHATEXT, .length = 120},
    {.name = "LINE62", .desc = "Line 62", .type = ALPHATEXT, .length = 120},
    {.name = "LINE63", .desc = "Line 63", .type = ALPHATEXT, .length = 120},
    {.name = "LINE64", .desc = "Line 64", .type = ALPHATEXT, .length = 120},
    {.name = "LINE65", .desc = "Line 65", .type = ALPHATEXT, .length = 120},
    {.name = "LINE66", .desc = "Line 66", .type = ALPHATEXT, .length = 120},
    {.name = "COVER_LINE1", .desc = "Cover Line 1", .type = ALPHATEXT, .length = 120},
    {.name = "COVER_LINE2", .desc = "Cover Line 2", .type = ALPHATEXT, .length = 120},
    {.name = "COVER_LINE3", .desc = "Cover Line 3", .type = ALPHATEXT, .length = 32},
    {.name = "COVER_LINE4", .desc = "Cover Line 4", .type = ALPHATEXT, .length = 22},
    {.name = "COVER_LINE5", .desc = "Cover Line 5", .type = ALPHATEXT, .length = 20},
    {.name = "COVER_LINE6", .desc = "Cover Line 6", .type = ALPHATEXT, .length = 20},
    {.name = "COVER_LINE7", .desc = "Cover Line 7", .type = ALPHATEXT, .length = 22},
    {.name = "COVER_LINE8", .desc = "Cover Line 8", .type = ALPHATEXT, .length = 40},
    {.name = "COVER_LINE9", .desc = "Cover Line 9", .type = ALPHATEXT, .length = 22},
    {.name = "MONTH1", .desc = "Month 1", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH2", .desc = "Month 2", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH3", .desc = "Month 3", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH4", .desc = "Month 4", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH5", .desc = "Month 5", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH6", .desc = "Month 6", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH7", .desc = "Month 7", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH8", .desc = "Month 8", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH9", .desc = "Month 9", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH10", .desc = "Month 10", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH11", .desc = "Month 11", .type = ALPHATEXT, .length = 11},
    {.name = "MONTH12", .desc = "Month 12", .type = ALPHATEXT, .length = 11},
    {.name = "QB_INTEGRATION", .desc = "QB Integration", .type = LONGVAL},
    {.name = "QB_COMPANY", .desc = "QB Company", .type = ALPHATEXT, .length = 260},
    {.name = "QB_TIMER", .desc = "QB Timer Increment", .type = LONGVAL},
    {.name = "QB_CLIENTSW", .desc = "QB Client Switch", .type = BOOLVAL},
    {.name = "KDR_INTEGRATION", .desc = "KDR Integration", .type = BOOLVAL},
    {.name = "KDR_CLIENT", .desc = "KDR Client", .type = SHORTVAL},
    {.name = "ACCRUAL_SW", .desc = "KDR Accrual Posting", .type = BOOLVAL},
    {.name = "KDR_FUNDS", .desc = "KDR Funds Integration", .type = BOOLVAL},
    {.name = "KDR_FEE_COMP", .desc = "KDR Fee Compensation", .type = BOOLVAL},
    {.name = "CC_ENABLE_PYMT_SW", .desc = "Enable CC for Payments", .type = BOOLVAL},
    {.name = "CC_ENABLE_FUND_SW", .desc = "Enable CC for Client Funds", .type = BOOLVAL},
    {.name = "EMAIL_STMT_METHOD", .desc = "E-mailing Statements Method", .type = BOOLVAL},
};

// One starting value of the settings record. Rows are matched to fields by name, so their order is
// free, and initializeRecord passes over a name that the definition lacks.
struct Default {
    const char* name;
    // Given as text whatever the type of the field, because the field converts it itself: "0.1"
    // for a decimal, "30" for a whole number, "Y" for a yes or no.
    const char* text;
    // The two markers are added to the text when the default is written, so the field must be long
    // enough for the text and both of them.
    bool underlined = false;  // between two underline marker bytes
};

// The defaults that are not zero; EMAIL_STMT_METHOD apart, whose letter is
// stored by its setter.
const Default kDefaults[] = {
    {"SYSTEM_ID", "HVIV16A"},
    {"KEY_TYPE", "N"},
    {"MATTER_LENGTH", "2"},
    {"BEGIN_REPORT_MONTH", "1"},
    {"CLIENT_PROMPT", "CLIENT"},
    {"TIMEKEEPER_PROMPT", "TIMEKEEPER"},
    {"PHONE1_PROMPT", "OFFICE"},
    {"PHONE2_PROMPT", "HOME"},
    {"PHONE3_PROMPT", "FAX"},
    {"PHONE4_PROMPT", "CELLULAR"},
    {"EMAIL_PROMPT", "E-MAIL"},
    {"FEE_VERIFICATION", "Y"},
    {"COST_VERIFICATION", "Y"},
    {"PYMT_VERIFICATION", "Y"},
    {"FUND_VERIFICATION", "Y"},
    {"TIMER_MINIMUM", "0.1"},
    {"TIMER_INCREMENT", "0.1"},
    {"NUMBERING_LEVEL", "F"},
    {"AGE_CATEGORY1", "30"},
    {"AGE_CATEGORY2", "60"},
    {"AGE_CATEGORY3", "90"},
    {"AGE_CATEGORY4", "120"},
    {"AGE_CATEGORY5", "180"},
    {"PREV_BAL_POSITION", "T"},
    {"DBL_SPACE_FEE_SUB", "Y"},
    {"PRINT_NONBILL_HRS", "N"},
    {"PRINT_BLANK_MISC", "Y"},
    {"BLANK_COMBINE_STMT", "1"},
    {"COURT_DISC_POSITION", "1"},
    {"CURR_WORK_PAST_DUE", "Y"},
    {"DRAFT_STMT_CODE", "Draft"},
    {"FINAL_STMT_CODE", "Final"},
    {"RELEASE_TO_BILL", "Y"},
    {"BILL_FREQ_CODE", "Monthly"},
    {"BILL_TO_CODE", "N"},
    {"FINANCE_CHARGE_RATE", "1"},
    {"PYMT_ALLOC_METHOD", "1"},
    {"FINCHG_ALLOC_METHOD", "F"},
    {"RA_BY_INVOICE", "Y"},
    {"COVER_STATMENT", "N"},
    {"TRUST_INTEGRATION", "N"},
    {"STMT_DELIVERY_METHOD", "M"},
    {"LINE1", "Account No:"},
    {"LINE2", "Attn:"},
    {"LINE3", "Interim Statement"},
    {"LINE4", "Previous Balance before Adjustments"},
    {"LINE5", "Previous Balance"},
    {"LINE6", "Hours"},
    {"LINE7", "Rate"},
    {"LINE8", "n/c"},
    {"LINE9", "Fees", true},
    {"LINE10", "Courtesy Discount"},
    {"LINE11", "Net Fees after Courtesy Discount"},
    {"LINE12", "For Current Services Rendered"},
    {"LINE13", "Sales Tax on Services"},
    {"LINE14", "Sales Tax on Expenses"},
    {"LINE15", "Sales Tax on Advances"},
    {"LINE16", "Recapitulation"},
    {"LINE17", "Timekeeper", true},
    {"LINE18", "Title", true},
    {"LINE19", "Hours", true},
    {"LINE20", " Rate", true},
    {"LINE21", " Total", true},
    {"LINE22", "Total Credits for Fees"},
    {"LINE23", "Total Non-billable Hours"},
    {"LINE24", "Adjustment for Prior Billings"},
    {"LINE25", "Expenses", true},
    {"LINE26", "Total Expenses"},
    {"LINE27", "Advances", true},
    {"LINE28", "Total Advances"},
    {"LINE29", "Thru"},
    {"LINE30", "Total Credits for Expenses"},
    {"LINE31", "Total Credits for Advances"},
    {"LINE32", "Payments", true},
    {"LINE33", "Total Payments"},
    {"LINE34", "Finance Charge"},
    {"LINE36", "Balance Due"},
    {"LINE37", "Credit Balance"},
    {"LINE38", "Total Balance Due"},
    {"LINE39", "Total Credit Balance"},
    {"LINE40", "(Continued)"},
    {"LINE41", "Page:"},
    {"LINE42", "Your account is 30 days past due."},
    {"LINE43", "Your account is 60 days past due."},
    {"LINE44", "Your account is 90 days past due."},
    {"LINE45", "Your account is 120 days past due."},
    {"LINE46", "Your account is 180 days past due."},
    {"LINE47", "Aged Due Amounts"},
    {"LINE48", "Billing History"},
    {"LINE49", "Fees", true},
    {"LINE50", "Hours", true},
    {"LINE51", "Expenses", true},
    {"LINE52", "Advances", true},
    {"LINE53", "Payments", true},
    {"LINE54", "Finance Charge", true},
    {"LINE55", "Write Off"},
    {"LINE56", "Duplicate"},
    {"LINE57", "Total Current Work"},
    {"LINE58", "Statement No:"},
    {"LINE59", "Client Funds", true},
    {"LINE60", "Client Funds Balance"},
    {"LINE61", "*Beginning Client Funds Balance"},
    {"LINE62", "Ending Client Funds Balance"},
    {"LINE63", "Please Remit to Replenish Client Funds Balance"},
    {"LINE64", "Please Remit Retainer Balance Due"},
    {"LINE65", "Please Remit"},
    {"LINE66", "Note: Copy of E-mail only statement."},
    {"COVER_LINE3", "Previous Balance"},
    {"COVER_LINE4", "Fees"},
    {"COVER_LINE5", "Expenses"},
    {"COVER_LINE6", "Advances"},
    {"COVER_LINE7", "Payments"},
    {"COVER_LINE8", "Finance Charge"},
    {"COVER_LINE9", "Balance"},
    {"MONTH1", "January"},
    {"MONTH2", "February"},
    {"MONTH3", "March"},
    {"MONTH4", "April"},
    {"MONTH5", "May"},
    {"MONTH6", "June"},
    {"MONTH7", "July"},
    {"MONTH8", "August"},
    {"MONTH9", "September"},
    {"MONTH10", "October"},
    {"MONTH11", "November"},
    {"MONTH12", "December"},
    {"KDR_CLIENT", "1"},
};

// Kept out of the table because the setter writes the byte directly, so the letter arrives
// whatever the text conversion of the field would make of it.
constexpr char kEmailStmtMethodDefault = 'O';

// Callers pass the first character alone, so "Yes", "yellow" and "1" all count as a yes.
bool isYesText(char c) { return c == 'Y' || c == 'y' || c == '1' || c == 'T' || c == 't'; }
// Together with the yes test this takes the letters Y, T, N and F, in either case, out of use as
// method letters when a value arrives as text.
bool isNoText(char c) { return c == 'N' || c == 'n' || c == '0' || c == 'F' || c == 'f'; }
// Covers plain ASCII letters and does not depend on the locale, unlike isalpha.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// EMAIL_STMT_METHOD is declared as a bool, and stays one in the layout that the
// conversion compares, but holds the letter of the method ('O' by default).
// Read as a bool it is "Y" whenever a letter is there. Written through its
// text, or copied from another record by field name (which goes through the
// text), it keeps the letter: "yes" leaves a letter where one is, "no" clears
// the byte, and a letter other than a yes or no answer is stored as given.
class LetterBoolFld : public BoolFld {
public:
    using BoolFld::BoolFld;

    void cvtFromStr(const char* text) override {
        // Null text is reported by the check, while a field not yet tied to a record buffer is
        // passed over in silence. Both leave the value unchanged.
        if (!WB_CHECK(text != nullptr, "newValue") || !valPtr) return;
        // Traced with the letter 'O' (79) stored: "Y" leaves 79, "E" stores 69, "N" stores 0.
        // "Other" also stores 0, since more than one character is not taken as a method letter.
        // Empty text has a zero first character, matches neither test and clears the byte.
        const char c = text[0];
        if (isYesText(c)) {
            // Values 0 and 1 are plain answers and become 1. Anything greater is a letter, which
            // already reads as yes, and overwriting it would lose the method.
            if (*valPtr <= 1) *valPtr = 1;
        } else if (isLetter(c) && !isNoText(c) && text[1] == '\0') {
            *valPtr = uint8_t(c);
        } else {
            *valPtr = 0;
        }
    }
    int validate(const char* text) override {
        // A lone letter is accepted here without asking the base class, so that a method letter
        // such as 'O' can be entered. Null, empty and longer text go on to the usual yes or no
        // check.
        if (text && isLetter(text[0]) && text[1] == '\0') return FV_VALID;
        return BoolFld::validate(text);
    }
};

// What the flat-file layer sees of the record: its length, and its bytes
// copied to and from the settings record around each raw read or write.
class FlatRecord : public MainRecObj {
public:
    // The base class gets the record length and has a buffer of its own, separate from that of the
    // settings record. The two agree only after one of the copies below has run.
    explicit FlatRecord(CtRecObj& rec) : MainRecObj(CUSTOM_RECORD_LENGTH), rec_(rec) {}
    // Used after a read, to carry the bytes into the settings record. Exactly CUSTOM_RECORD_LENGTH
    // bytes are copied in either direction, so both buffers must be at least that long. A change
    // to the field table that alters the record's size has to go together with that constant.
    void bufferToStruct() override { std::memcpy(rec_.buffer(), buffer(), size_t(CUSTOM_RECORD_LENGTH)); }
    // The opposite direction, used before a write. Without it the flat-file layer would write its
    // own older bytes instead of the current settings.
    void structToBuffer() override { std::memcpy(buffer(), rec_.buffer(), size_t(CUSTOM_RECORD_LENGTH)); }

private:
    // A reference, not an owner: the settings record has to outlive this adapter, and the
    // destructor of CustomFileObj keeps to that order.
    CtRecObj& rec_;
};

}  // namespace

// ---------------------------------------------------------------- definition

void CustomFileDefObj::addFieldsIndexes() {
    HV_TRACE("CustomFileDefObj::addFieldsIndexes");
    // Fields only. The file holds a single record at a fixed place, so there is nothing for an
    // index to find.
    addFieldTable(*this, kCustomFields);
}

// ---------------------------------------------------------------- record

CustomRecObj::CustomRecObj(FileDefObj& def) : CtRecObj(def) {
    // The swap is made only where the definition has the field and declares it as a bool, so a
    // layout without it, or with another type, keeps the fields it was given. The new object takes
    // over the same field number, so lookups by name or number reach it.
    if (const FldDefObj* fd = def.searchFldName("EMAIL_STMT_METHOD"); fd && fd->type == BOOLVAL)
        replaceFldObj(fd->phyNo, std::make_unique<LetterBoolFld>(fd, FldBinding{}));
}

void CustomRecObj::initializeRecord() {
    HV_TRACE("CustomRecObj::initializeRecord");
    // The base initialization comes first, and a field with no row in kDefaults keeps the value it
    // leaves. FUND_BAL_ONLY_STMT and AUTO_FEE_TCODE are two such fields.
    CtRecObj::initializeRecord();
    for (const Default& d : kDefaults) {
        BaseFld* fld = fldByName(d.name);
        // The record can be built on a definition other than the current one, so a default whose
        // field is absent is skipped and not treated as an error.
        if (!fld) continue;
        // The text that underline returns is a temporary. It lives until the end of the statement,
        // which is long enough for cvtFromStr to read it through c_str().
        if (d.underlined)
            fld->cvtFromStr(underline(d.text).c_str());
        else
            fld->cvtFromStr(d.text);
    }
    // Tested for presence first, for the same reason as the defaults in the loop, and set last
    // because it has no row in the table.
    if (getFileDef()->searchFldName("EMAIL_STMT_METHOD")) setEmailStmtMethod(kEmailStmtMethodDefault);
}

void CustomRecObj::setGroupText(const char* first, FldNoCache& cache, int n, int count, const char* text) {
    // n counts from 1. The range check protects the neighbouring fields: a thirteenth month would
    // land on QB_INTEGRATION, the row after MONTH12, and a sixty-seventh line on COVER_LINE1. A
    // bad number or null text is reported and nothing is stored.
    if (!WB_CHECK(n >= 1 && n <= count, "n >= 1 && n <= count") || !WB_CHECK(text != nullptr, "text")) return;
    // The cache keeps the number of the first field alone, so one cache serves the whole group.
    // For n = 5 in the LINE group the result is the number of LINE1 plus 4, which is LINE5.
    BaseFld* fld = fldPtr(cachedFldPhyNo(first, cache) + n - 1);
    if (fld) fld->cvtFromStr(text);
}

void CustomRecObj::setChar(const char* name, FldNoCache& cache, char c) {
    // The cast gives null when there is no field or it is not a CharFld, and the call then does
    // nothing. The settings are left unchanged, but the caller gets no sign of it, so a name
    // passed in here has to match the table and its type.
    if (auto* fld = dynamic_cast<CharFld*>(fldPtr(cachedFldPhyNo(name, cache)))) fld->setChar(c);
}

void CustomRecObj::setBool(const char* name, FldNoCache& cache, int on) {
    // Takes an int so that callers can pass a flag of any nonzero value, which is stored as a
    // plain yes. It is unsuitable for EMAIL_STMT_METHOD, whose letter would be lost, and that
    // field has its own setter.
    if (auto* fld = dynamic_cast<BoolFld*>(fldPtr(cachedFldPhyNo(name, cache)))) fld->setBool(on != 0);
}

void CustomRecObj::setShort(const char* name, FldNoCache& cache, int16_t value) {
    // Meant for SHORTVAL fields. As with the other typed setters, a field of a different type is
    // left alone rather than written with the wrong width.
    if (auto* fld = dynamic_cast<ShortFld*>(fldPtr(cachedFldPhyNo(name, cache)))) fld->setValue(value);
}

void CustomRecObj::setLine(int n, const char* text) {
    // The static cache is shared by all record objects and belongs to the one name passed with it.
    // That is why each setter declares its own instead of sharing one.
    static FldNoCache cache;
    // The count must equal the number of LINE rows in kCustomFields. If a line is added there and
    // not here, the range check refuses it.
    setGroupText("LINE1", cache, n, 66, text);
}

void CustomRecObj::setCoverLine(int n, const char* text) {
    static FldNoCache cache;
    // Nine rows follow one another in the table, directly before MONTH1, so a tenth cover line
    // would overwrite the first month name.
    setGroupText("COVER_LINE1", cache, n, 9, text);
}

void CustomRecObj::setMonth(int n, const char* text) {
    static FldNoCache cache;
    // January is 1, as in the table of defaults, and not 0 as in the C library's tm_mon.
    setGroupText("MONTH1", cache, n, 12, text);
}

void CustomRecObj::setBillToCode(char c) {
    static FldNoCache cache;
    // Stored as a single character with 'N' as the default, so it goes through setChar although
    // 'N' looks like the answer to a yes or no question.
    setChar("BILL_TO_CODE", cache, c);
}

void CustomRecObj::setClientFinanceCharge(int on) {
    static FldNoCache cache;
    // The shortened name is the one in the field table. The full word would not be found there.
    setBool("CLIENT_FINANCE_CHARG", cache, on);
}

void CustomRecObj::setFinanceChargeRate(int16_t rate) {
    static FldNoCache cache;
    // This field is a SHORTVAL with 1 as its default, unlike FINCHG_RATE1 to FINCHG_RATE5, which
    // hold decimals and cannot be set through setShort.
    setShort("FINANCE_CHARGE_RATE", cache, rate);
}

void CustomRecObj::setPymtAllocMethod(int16_t method) {
    static FldNoCache cache;
    // Held as a number with 1 as the default, whereas the allocation method for finance charges
    // below is held as a letter. The two need different helpers and their values cannot be
    // exchanged.
    setShort("PYMT_ALLOC_METHOD", cache, method);
}

void CustomRecObj::setFinchgAllocMethod(char c) {
    static FldNoCache cache;
    // A letter, 'F' by default, stored as given. Whether the letter is a known method is not
    // checked here.
    setChar("FINCHG_ALLOC_METHOD", cache, c);
}

void CustomRecObj::setRaByInvoice(int on) {
    static FldNoCache cache;
    // Starts as yes in a fresh record, so a caller who wants it off has to pass 0.
    setBool("RA_BY_INVOICE", cache, on);
}

void CustomRecObj::setCoverStatement(char c) {
    static FldNoCache cache;
    // The name has to keep the spelling of the field table, although the method spells the word in
    // full.
    setChar("COVER_STATMENT", cache, c);
}

void CustomRecObj::setCombineMatters(int on) {
    static FldNoCache cache;
    // Has no row in kDefaults and so starts as no in a fresh record.
    setBool("COMBINE_MATTERS", cache, on);
}

void CustomRecObj::setTrustIntegration(char c) {
    static FldNoCache cache;
    // A character field with 'N' as its default, not a yes or no field, so a caller passes the
    // letter and not a flag.
    setChar("TRUST_INTEGRATION", cache, c);
}

void CustomRecObj::setStmtDeliveryMethod(char c) {
    static FldNoCache cache;
    // The letter is 'M' in a fresh record. It is a separate setting from EMAIL_STMT_METHOD, which
    // has its own letter and its own way of being stored.
    setChar("STMT_DELIVERY_METHOD", cache, c);
}

void CustomRecObj::setFundBalOnlyStmt(int on) {
    static FldNoCache cache;
    // Off in a fresh record, like its counterpart for WIPS below. The two are separate fields, so
    // setting one leaves the other as it was.
    setBool("FUND_BAL_ONLY_STMT", cache, on);
}

void CustomRecObj::setFundBalOnlyWips(int on) {
    static FldNoCache cache;
    setBool("FUND_BAL_ONLY_WIPS", cache, on);
}

void CustomRecObj::setEmailStmtMethod(char c) {
    static FldNoCache cache;
    // Writes the byte itself, since setBool would turn the letter into a plain yes. This way takes
    // letters that the text conversion reads as an answer: 'T' is stored as 'T' here, while as
    // text it would count as a yes. A field that is absent or has no buffer is passed over.
    if (BaseFld* fld = fldPtr(cachedFldPhyNo("EMAIL_STMT_METHOD", cache)); fld && fld->getBufPtr())
        *fld->getBufPtr() = uint8_t(c);
}

// ---------------------------------------------------------------- file

CustomFileObj::CustomFileObj(int32_t openMode) : DataFileObj("w9custom.dat", openMode) {
    HV_TRACE("CustomFileObj::CustomFileObj");
    // The settings record must exist before the adapter on the next line, which keeps a reference
    // to it.
    rec_ = std::make_unique<CustomRecObj>(fileDef());
    // The flat-file layer gets its own view of the record through this adapter, while the rest of
    // the program works with the named fields of rec_.
    setRecordObject(std::make_unique<FlatRecord>(*rec_));
}

CustomFileObj::~CustomFileObj() {
    HV_TRACE("CustomFileObj::~CustomFileObj");
    // The adapter is detached first, because it refers to the settings record that is released
    // next. In the other order it would be left with a reference to an object that no longer
    // exists.
    setRecordObject(nullptr);
    rec_.reset();
}

// The record built in the constructor gets its layout from here, so file objects work from the
// same registered definition.
CustomFileDefObj& CustomFileObj::fileDef() { return wbDef<CustomFileDefObj, WBG::Custom>(); }

int64_t CustomFileObj::readRecord() {
    HV_TRACE("CustomFileObj::readRecord");
    // A file below the minimum size counts as having no settings yet. The result is 0 without an
    // error, and the record keeps what it held, so a caller can go on with defaults.
    if (fileSize() < CUSTOM_MIN_READ_SIZE) return 0;
    // The single record starts at the beginning of the file, so the position left by an earlier
    // read or write does not matter.
    hvSeekEx(0, FILE_BEGIN);
    // Reads straight into the settings record, without the adapter's buffer. A file shorter than
    // the full record is accepted if it passed the size test, and the return value tells the
    // caller how many bytes came in.
    const size_t got = hvRead(rec_->buffer(), size_t(CUSTOM_RECORD_LENGTH));
    // The size test was passed, so reading nothing at all is an error here and not a sign of a new
    // file. It is raised with the offset and record length, and the caller also gets 0.
    if (got == 0) {
        char text[64];
        // The casts make the arguments fit %lld and %ld on platforms where the widths of the
        // integer types differ.
        std::snprintf(text, sizeof text, "offset=%lld, recordLen=%ld", 0LL, long(CUSTOM_RECORD_LENGTH));
        raiseError(hverr::FILE_EOF, 0, text);
        return 0;
    }
    // Records are counted from 1, and this file has just the one.
    setCurrentRecord(1);
    return int64_t(got);
}

void CustomFileObj::writeRecord() {
    HV_TRACE("CustomFileObj::writeRecord");
    // Hands over the settings record's own bytes, so changes made through the setters are included
    // without a further step. The write goes to record 1 and replaces what was there.
    writeBuffer(1, reinterpret_cast<const char*>(rec_->buffer()));
    setCurrentRecord(1);
}

bool CustomFileObj::updateRecord() {
    // Updating and writing are the same act, because the one record has a fixed place and nothing
    // has to be located first.
    writeRecord();
    return true;
}

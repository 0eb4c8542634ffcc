/*
 * Converts the one-record billing settings file from its version-15 layout to version 16, and
 * turns away a file whose size, version mark or matter length does not fit. The work is split
 * around the conversion of the other billing files: prepareW9Custom checks the settings, fills the
 * globals and writes the new record beside the old file, and finishW9Custom later swaps the two or
 * drops the new one. Between the halves the state lives in the globals and in whether
 * W9CUSTOM_NEW_FILE exists on the disk. cvtW9Custom runs both halves in a row. w9CustomProblem
 * makes matching checks but only reads, and gives its finding as text.
 */
#include "rules/wbcustomconv.h"

#include <cstring>
#include <memory>
#include <string>

#include "billing/wbglobals.h"
#include "conversion/convlog.h"
#include "files/datafile.h"
#include "files/hvfileutil.h"
#include "ledgers/glconfig.h"
#include "ledgers/glfile.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "rules/featureuse.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The version-15 record, field by field at its offset (the widths of alpha
// fields given; the others take their type's width).
const FldRow kOldCustomFields[] = {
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
    {.name = "MIN_FINCHG_AMT", .desc = "Min Fin Chg Amt", .type = MONEYVAL, .decimals = 2},
    {.name = "BILL_MIN_FINCHG", .desc = "Bill Min Fin Chg", .type = BOOLVAL},
    {.name = "CURR_WORK_PAST_DUE", .desc = "Curr Work Past Due", .type = BOOLVAL},
    {.name = "COMBINE_ALL_TOTALS", .desc = "Combine All Totals", .type = BOOLVAL},
    {.name = "PRINT_ZERO_AMTS", .desc = "Print Zero Amts", .type = BOOLVAL},
    {.name = "DRAFT_STMT_CODE", .desc = "Draft Stmt Code", .type = ALPHATEXT, .length = 9},
    {.name = "FINAL_STMT_CODE", .desc = "Final Stmt Code", .type = ALPHATEXT, .length = 9},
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
    {.name = "AUTO_FEE_TCODE", .desc = "Auto Fee Tcode", .type = SHORTVAL},
    {.name = "AUTO_COST_TCODE", .desc = "Auto Cost Tcode", .type = SHORTVAL},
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
    {.name = "KDR_FEE_COMP", .desc = "KDR Fee Compensation", .type = BOOLVAL},
    {.name = "CC_ENABLESW", .desc = "Enable Credit Card", .type = BOOLVAL},
};

// The first record of a flat file read or written as bytes of a given length.
class RawRecordFile : public DataFileObj {
public:
    // The caller gives the record length instead of a field table, so one class serves the
    // version-15 and the version-16 file, for reading and for writing.
    RawRecordFile(const std::string& name, int32_t openFlags, int32_t recordLength)
        : DataFileObj(name, openFlags) {
        // readBuffer and writeBuffer are handed a bare pointer without a size, so this length has
        // to match the record buffer that the caller passes to them. The record object belongs to
        // the base class from here on.
        setRecordObject(std::make_unique<MainRecObj>(recordLength));
    }
};

// Null means that the record's layout has no field of that name. The helpers below each allow for
// it, which lets them take records of either version.
BaseFld* field(CtRecObj& rec, const char* name) { return rec.fldByName(name); }

// A dynamic_cast of a null pointer is null again, so a missing field and a field of another type
// both end as '\0' without a check of their own.
char charValue(CtRecObj& rec, const char* name) {
    auto* f = dynamic_cast<CharFld*>(field(rec, name));
    return f ? f->getChar() : '\0';
}

// Settings numbers are stored in two widths, MATTER_LENGTH as a short and QB_INTEGRATION as a long
// in the version-15 table, so both casts are tried in turn. A missing field or one of another type
// gives 0, which the caller cannot tell from a stored zero.
int32_t numberValue(CtRecObj& rec, const char* name) {
    if (auto* f = dynamic_cast<ShortFld*>(field(rec, name))) return f->getValue();
    if (auto* f = dynamic_cast<LongFld*>(field(rec, name))) return f->getValue();
    return 0;
}

// Goes by the text form, not the field class: a value counts as on when its text begins with a
// capital 'Y'. A missing field counts as off.
bool isOn(CtRecObj& rec, const char* name) {
    BaseFld* f = field(rec, name);
    return f && f->cvtToStr()[0] == 'Y';
}

// Unlike isOn this needs a real BoolFld; for a missing field or another type nothing is written
// and nothing is reported.
void setOn(CtRecObj& rec, const char* name, bool on) {
    if (auto* f = dynamic_cast<BoolFld*>(field(rec, name))) f->setBool(on);
}

// Returned as a std::string of its own, so the callers compare contents with WB_VERSION, not
// pointers, and the text stays valid after the record changes or goes away.
std::string systemId(CtRecObj& rec) {
    BaseFld* f = field(rec, "SYSTEM_ID");
    return f ? std::string(f->cvtToStr()) : std::string();
}

// What the rest of the billing conversion reads of the settings: the client-id
// format, and the general-ledger link.
void setGlobalsFrom(CtRecObj& rec) {
    // The matter length goes from here into the shared client-id format, so both callers in
    // prepareW9Custom run matterLengthFits on the record first.
    GlobalVarsWB& wb = globalsWB();
    wb.gvKeyType = charValue(rec, "KEY_TYPE");
    wb.gvMatterLength = numberValue(rec, "MATTER_LENGTH");
    // Static variables of the class, so this changes how client ids are formed from now on
    // throughout the program, not only in this record. It has to happen before the other billing
    // files convert.
    ClientIdFld::setStaticVars(wb.gvKeyType, wb.gvMatterLength);

    GlobalVarsGL& gl = globalsGL();
    // Set before the link is looked at, so the factor is 1.0 for a firm without the ledger link
    // too, whatever it was before.
    gl.amountFactor = 1.0;
    if (isOn(rec, "KDR_INTEGRATION")) {
        // The ledger's client number is 16 bits wide while numberValue returns 32. KDR_CLIENT is a
        // short in the version-15 table, so a value from there loses nothing.
        const auto client = int16_t(numberValue(rec, "KDR_CLIENT"));
        wb.gvKDRClient = client;
        wb.gvKDRIntegration = 1;
        // readGLGlobals takes no argument, so the client number has to stand in the globals before
        // the call. With the link off, neither the client nor the integration flag is written here
        // and both keep their earlier values.
        gl.clientNo = client;
        readGLGlobals();
    }
}

// Words the log message for the three ways prepareW9Custom can turn a file down by size or mark:
// no file, the version-16 size without its mark, or a size that belongs to neither version. The id
// matters only in the second case.
std::string refusal(double size, const std::string& id) {
    std::string what;
    // A negative size stands for a file that is not there; w9CustomProblem reads it the same way.
    // A file of 0 bytes is not missing and goes on to "has 0 bytes".
    if (size < 0)
        what = "is missing";
    else if (int64_t(size) == CUSTOM_RECORD_LENGTH && id != WB_VERSION)
        what = "has " + std::to_string(int64_t(size)) + " bytes but is not marked \"" + WB_VERSION + "\"";
    else
        what = "has " + std::to_string(int64_t(size)) + " bytes";
    // The closing part names both accepted forms, so it fits each of the three findings; a change
    // to the accepted sizes or the mark shows up here through the constants.
    return std::string("Billing settings file \"") + W9CUSTOM_FILE + "\" " + what +
           "; it must be the version-15 file of " + std::to_string(CUSTOM_RECORD_LENGTH_OLD) +
           " bytes or the version-16 file of " + std::to_string(CUSTOM_RECORD_LENGTH) + " bytes marked \"" +
           WB_VERSION + "\". Billing was not converted.";
}

// The file is left as it is and billing is not converted; the finding also
// goes into the error log for support, the run goes on.
bool refuse(ConvLog* log, double size, const std::string& id) {
    // The conversion log is optional. Without one, the finding still reaches the error log through
    // the calls below.
    if (log) log->writeConvLog(refusal(size, id), true);
    // The size alone tells which check failed: prepareW9Custom comes here with the version-16
    // length only after the mark did not match, and with other sizes only when neither length
    // matched.
    if (int64_t(size) == CUSTOM_RECORD_LENGTH)
        logConsistencyFailure("CString(customRec->systemId()) == WB_VERSION", "wbconvfile", __LINE__);
    else
        logConsistencyFailure(
            "(filesize == CustomFileObj::hvFileDef.fixedRecordLength()) || "
            "(filesize == CustomFileObjOld::hvFileDef.fixedRecordLength())",
            "wbconvfile", __LINE__);
    // The result is fixed, so that a caller can report and stop in one statement, "return
    // refuse(...)".
    return false;
}

// A client id has 12 characters and keeps at least one whole digit before its
// point: more matter digits than that (or fewer than none) leave no valid id,
// and every client id the program shows would be reformatted by them.
constexpr int32_t kMaxMatterLength = 10;

// Must pass before setGlobalsFrom hands the value to the client-id format. Of the 12 characters,
// one whole digit and the point take 2, which leaves 10: lengths 0 and 10 pass, -1 and 11 do not.
// It writes its own message, so callers just return false.
bool matterLengthFits(CtRecObj& rec, ConvLog* log) {
    const int32_t length = numberValue(rec, "MATTER_LENGTH");
    if (length >= 0 && length <= kMaxMatterLength) return true;
    // With no log the length is still turned down, only without a message.
    if (log)
        log->writeConvLog(std::string("Billing settings file \"") + W9CUSTOM_FILE +
                              "\" gives a matter length of " + std::to_string(length) +
                              "; a client id has room for 0 to " + std::to_string(kMaxMatterLength) +
                              " matter digits. Billing was not converted.",
                          true);
    return false;
}

// The version-16 record from the version-15 one: every field both layouts
// have through its text form, the new fields their first values.
void buildNewRecord(CustomRecObj& oldRec, CustomRecObj& newRec) {
    // The copy has to come first. SYSTEM_ID is among the copied fields, so it brings the
    // version-15 mark along and the next line replaces it; the other way round the old mark would
    // win, and the next run would refuse the finished file as the right size but wrongly marked.
    newRec.copyFieldsWithSameName(oldRec);
    if (BaseFld* f = field(newRec, "SYSTEM_ID")) f->cvtFromStr(WB_VERSION);
    // From here on the fields have no namesake in kOldCustomFields, so the copy above has not
    // filled them and each is given its first value by hand.
    if (BaseFld* f = field(newRec, "EMAIL_TEMPLATE_ID")) f->cvtFromStr("");
    newRec.setLine(66, "Note: Copy of E-mail only statement.");
    setOn(newRec, "KDR_FUNDS", false);
    // Version 15 has a single card switch under another name, which a copy by name cannot carry
    // over. It becomes the payment switch: with CC_ENABLESW on, payments start on and funds, set
    // below, still start off.
    setOn(newRec, "CC_ENABLE_PYMT_SW", isOn(oldRec, "CC_ENABLESW"));
    setOn(newRec, "CC_ENABLE_FUND_SW", false);
    newRec.setStmtDeliveryMethod('M');
}

// Records which kind of QuickBooks link the settings use: 1 is reported as "IIF", 2 as "QBXML".
// Other values, and the 0 that numberValue gives for a missing field, report nothing.
void trackQuickBooks(CtRecObj& rec) {
    switch (numberValue(rec, "QB_INTEGRATION")) {
        case 1:
            trackFeature(1003, "W9 QuickBooks", "IIF");
            break;
        case 2:
            trackFeature(1003, "W9 QuickBooks", "QBXML");
            break;
        default:
            break;
    }
}

}  // namespace

// The rows carry no offsets, so a field's place can only follow from its position in the table and
// the widths before it. Adding, dropping, resizing or moving a row would make the later fields
// read the wrong bytes of an existing version-15 file.
void CustomFileDefObjOld::addFieldsIndexes() {
    HV_TRACE("CustomFileDefObjOld::addFieldsIndexes");
    addFieldTable(*this, kOldCustomFields);
}

// One definition is shared by every caller and built on the first call. The records made from it
// refer to the layout set up here, so the same object is handed out each time.
CustomFileDefObjOld& CustomFileDefObjOld::fileDef() {
    static CustomFileDefObjOld def;
    // A static initializer runs once, after the one for def above it, so the layout is set up a
    // single time however often this is called. The comma expression only gives the bool a value
    // to hold.
    static const bool laidOut = (def.staticFileInit(), true);
    (void)laidOut;
    return def;
}

// True means that the settings are usable, the globals are filled and the other billing files may
// convert. That holds for a version-15 file and for one already converted, but only the first
// leaves W9CUSTOM_NEW_FILE behind for finishW9Custom to act on. On false the globals have not been
// touched by this call.
bool prepareW9Custom(ConvLog* log) {
    HV_TRACE("prepareW9Custom");
    CustomFileDefObj& newDef = CustomFileObj::fileDef();
    CustomFileDefObjOld& oldDef = CustomFileDefObjOld::fileDef();

    // An interrupted swap leaves the version-15 file under its other name.
    if (!hvFileExists(W9CUSTOM_FILE) && fileSizeNoOpen(W9CUSTOM_OLD_FILE) == CUSTOM_RECORD_LENGTH_OLD)
        hvMoveFile(W9CUSTOM_OLD_FILE, W9CUSTOM_FILE, 0);

    // Taken after the recovery above, so a file that was just moved back is judged like any other
    // version-15 file.
    const double size = fileSizeNoOpen(W9CUSTOM_FILE);
    // The size comes as a double, but the record lengths fit in 32 bits, which a double holds
    // exactly, so comparing with == and != is sound here.
    if (size == CUSTOM_RECORD_LENGTH) {
        CustomRecObj rec(newDef);
        {
            // The inner scope closes the settings file as soon as its record has been copied out.
            CustomFileObj file(0x1000);
            (void)file.readRecord();
            // Copies the whole record, since the one inside the file object is out of reach after
            // the closing brace while the checks and the globals below still need the fields.
            std::memcpy(rec.buffer(), file.rec()->buffer(), size_t(CUSTOM_RECORD_LENGTH));
        }
        const std::string id = systemId(rec);
        // The size alone does not prove the version, so the mark inside the record must agree
        // before a field of it is used.
        if (id != WB_VERSION) return refuse(log, size, id);
        if (!matterLengthFits(rec, log)) return false;
        // An already converted file still has to fill the globals, because the other billing files
        // may be waiting for their conversion in this run.
        setGlobalsFrom(rec);
        // Left by a swap interrupted after the new file took the name.
        hvRemove(W9CUSTOM_OLD_FILE, 0);
        // With version-16 settings in place there is nothing left to swap. Were a stray new file
        // to stay, finishW9Custom, which goes only by its existence, would put it in place of the
        // current settings.
        hvRemove(W9CUSTOM_NEW_FILE, 0);
        return true;
    }
    // A missing file ends here too, through its negative size. The id can be left empty because
    // refusal looks at it only for a file of the version-16 size.
    if (size != CUSTOM_RECORD_LENGTH_OLD) return refuse(log, size, std::string());

    // The old definition goes with the old bytes: the fields are found by name at their version-15
    // places, and buildNewRecord then moves them by name to their new ones.
    CustomRecObj oldRec(oldDef);
    {
        // Opened for reading only, and closed by the scope, so the version-15 file stays unchanged
        // while the other files convert and is free to be renamed later.
        RawRecordFile file(W9CUSTOM_FILE, MFO_SHARED | MFO_READ_ONLY, CUSTOM_RECORD_LENGTH_OLD);
        file.readBuffer(1, reinterpret_cast<char*>(oldRec.buffer()));
    }
    // Checked before a global is set or the new file is written, so a refusal here leaves nothing
    // of this call to undo.
    if (!matterLengthFits(oldRec, log)) return false;
    CustomRecObj newRec(newDef);
    buildNewRecord(oldRec, newRec);
    // The files convert while the settings file keeps its version-15 form
    // until they all did: the settings they show (labels, integrations) come
    // from the new record.
    setCustomGlobals(newRec);
    // The ledger link's client is taken only with the link, as below.
    globalsWB().gvKDRClient = 0;
    // The client number is written only when KDR_INTEGRATION is on, so the zero set above stands
    // otherwise: a record with client 12 and the link off ends with gvKDRClient 0.
    setGlobalsFrom(newRec);

    // The new record is on the disk, whole, before the old file steps aside.
    RawRecordFile file(W9CUSTOM_NEW_FILE, MFO_SHARED | MFO_CREATE | MFO_WRITE_THROUGH, CUSTOM_RECORD_LENGTH);
    // W9CUSTOM_FILE still holds version 15 at this point, so a run that stops before the swap is
    // simply followed by one that builds this record again. The file closes when the function
    // returns, ahead of the reopening by name in finishW9Custom.
    file.writeBuffer(1, reinterpret_cast<const char*>(newRec.buffer()));
    return true;
}

// Returns an empty string for settings that can be converted or already are, otherwise a phrase
// for the caller to build into a message. The checks mirror those of prepareW9Custom but move no
// file, set none of the globals that it sets and write no log, so a rule changed in one place has
// to change in the other.
std::string w9CustomProblem() {
    HV_TRACE("w9CustomProblem");
    // Where prepareW9Custom would move the stranded file back, this only looks at it under its
    // other name.
    std::string name = W9CUSTOM_FILE;
    // An interrupted swap's version-15 file is taken back by the run.
    if (!hvFileExists(W9CUSTOM_FILE) && fileSizeNoOpen(W9CUSTOM_OLD_FILE) == CUSTOM_RECORD_LENGTH_OLD)
        name = W9CUSTOM_OLD_FILE;
    const double size = fileSizeNoOpen(name);
    if (size < 0) return "missing";
    // The tail of a sentence begun below, which is why it starts after the number and brings the
    // closing bracket: 100 bytes would read "cut short (it has 100 bytes, where the settings file
    // has ...)".
    const std::string forms = " bytes, where the settings file has " + std::to_string(CUSTOM_RECORD_LENGTH_OLD) +
                              ", or " + std::to_string(CUSTOM_RECORD_LENGTH) + " once converted)";
    // Shorter than the version-15 record counts as cut short, an empty file included; a longer
    // file that has neither accepted length counts as damaged.
    if (size != CUSTOM_RECORD_LENGTH && size != CUSTOM_RECORD_LENGTH_OLD)
        return (size < CUSTOM_RECORD_LENGTH_OLD ? "cut short (it has " : "damaged (it has ") +
               std::to_string(int64_t(size)) + forms;
    // This one flag picks the layout, the number of bytes to read and whether the mark is checked;
    // the three have to agree or the fields would be read from the wrong places.
    const bool converted = size == CUSTOM_RECORD_LENGTH;
    // The two definitions are of different classes, so both are cast to their common base to give
    // the conditional a single type.
    CustomRecObj rec(converted ? static_cast<FileDefObj&>(CustomFileObj::fileDef())
                               : static_cast<FileDefObj&>(CustomFileDefObjOld::fileDef()));
    {
        const int32_t length = converted ? CUSTOM_RECORD_LENGTH : CUSTOM_RECORD_LENGTH_OLD;
        RawRecordFile file(name, MFO_SHARED | MFO_READ_ONLY, length);
        file.readBuffer(1, reinterpret_cast<char*>(rec.buffer()));
    }
    // Only the version-16 form is held to its mark. A version-15 file is known by its length
    // alone, here as in prepareW9Custom.
    if (converted && systemId(rec) != WB_VERSION)
        return std::string("damaged (it has the converted file's size but is not marked \"") + WB_VERSION + "\")";
    // The same limits as in matterLengthFits, worded to fit this text: a stored 11 gives "damaged
    // (its matter length 11 is not 0 to 10)".
    const int32_t matter = numberValue(rec, "MATTER_LENGTH");
    if (matter < 0 || matter > kMaxMatterLength)
        return "damaged (its matter length " + std::to_string(matter) + " is not 0 to " +
               std::to_string(kMaxMatterLength) + ")";
    return {};
}

// Second half of the conversion, meant to run after prepareW9Custom returned true and the other
// files are done. Its steps are ordered so that prepareW9Custom in a later run can recognise a
// stop between any two of them from the files that are left, and carry on.
void finishW9Custom(bool filesConverted) {
    HV_TRACE("finishW9Custom");
    // No new file means there is nothing to swap, as after prepareW9Custom found settings that
    // were already version 16. Returning here also keeps their QuickBooks link from being reported
    // once more.
    if (!hvFileExists(W9CUSTOM_NEW_FILE)) return;
    if (!filesConverted) {
        // The settings keep their version-15 form, and billing its mark.
        hvRemove(W9CUSTOM_NEW_FILE, 0);
        // The next run finds the version-15 file in place and builds the new record from it again.
        return;
    }
    // Read back from the disk, because the record built in prepareW9Custom was local to that call.
    // The scope below closes the file before it is renamed.
    CustomRecObj newRec(CustomFileObj::fileDef());
    {
        RawRecordFile file(W9CUSTOM_NEW_FILE, MFO_SHARED | MFO_READ_ONLY, CUSTOM_RECORD_LENGTH);
        file.readBuffer(1, reinterpret_cast<char*>(newRec.buffer()));
    }
    // The replace flag allows for an old file left under that name. Until the next move no file
    // bears the settings name; if the run stops there, prepareW9Custom sees the gap, knows the old
    // file by its length and moves it back.
    hvMoveFile(W9CUSTOM_FILE, W9CUSTOM_OLD_FILE, MOVEFILE_REPLACE);
    // Carries no replace flag, so it relies on the move above having freed the name.
    hvMoveFile(W9CUSTOM_NEW_FILE, W9CUSTOM_FILE, 0);
    // Told once the new settings are in place: a run that fails before tells
    // nothing, and the run after it tells it then.
    trackQuickBooks(newRec);
    // Goes last, so the version-15 copy lasts until the new file has its name. If the run ends
    // before this, prepareW9Custom removes the leftover when it next finds valid version-16
    // settings.
    hvRemove(W9CUSTOM_OLD_FILE, 0);
}

// Converts the settings on their own, with no other files to wait for, hence the fixed true.
// Calling it again does no harm: for a version-16 file the first half leaves no new file, the
// second finds nothing to swap, and the result is still true.
bool cvtW9Custom(ConvLog* log) {
    HV_TRACE("cvtW9Custom");
    if (!prepareW9Custom(log)) return false;
    finishW9Custom(true);
    return true;
}

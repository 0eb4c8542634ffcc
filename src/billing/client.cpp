// The client record: defaults, copy, statement settings, and the values an importer gives.
#include "billing/client.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "billing/wbglobals.h"
#include "runtime/trace.h"

namespace {

bool same(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

// Works on its own copy of the text. The cast keeps toupper defined for characters with negative
// char values.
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

}  // namespace

ClientRecObj::ClientRecObj(CtLookupFileObj* file) : CtLookupRecObj(clientFileDef(), file) {}

ClientRecObj::~ClientRecObj() = default;

// The result is dereferenced unchecked, so the name must exist in the file definition. Callers
// keep a separate static cache for each field name, and one cache must not serve two names.
BaseFld& ClientRecObj::fld(const char* name, FldNoCache& cache) { return *fldPtr(cachedFldPhyNo(name, cache)); }

ClientRecObj& ClientRecObj::operator=(const ClientRecObj& other) {
    // Without this test, assigning a record to itself would wipe its fields in the next step,
    // before they could be copied.
    if (this == &other) return *this;
    // The base version is named explicitly so that the client defaults, with their timekeeper and
    // category lookups, are not run for fields that the copy then overwrites.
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
    // Trust balances do not travel with the copy; they are reset to zero here.
    for (int i = 0; i < 99; ++i) trustBalances[size_t(i)] = MoneyFld(0.0);
    // Import values are merged: a name present in both takes the other record's value, and a name
    // only this record has stays.
    for (const auto& [name, value] : other.importFields) importFields[name] = value;
    return *this;
}

// Sets the record up in layers: blank fields, fixed defaults, values that need a lookup, then the
// members kept outside the record. importMode is left as it was.
void ClientRecObj::initializeRecord() {
    HV_TRACE("ClientRecObj::initializeRecord");
    CtRecObj::initializeRecord();
    // Values kept from a previous import must go, because getImportField prefers them to the
    // record's own fields.
    importFields.clear();
    static FldNoCache cId, cOpen, cClose;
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
    // Each default is given as text and converted by the field itself, so one table serves number,
    // switch and code fields alike.
    for (const auto& d : defaults) fldRef(d.name).cvtFromStr(d.value);
    // The nine level rates and codes lie one after another.
    const int32_t rate1 = getFileDef()->getFldPhyNo("Level_Hourly_Rate1");
    const int32_t code1 = getFileDef()->getFldPhyNo("Level_Code1");
    // Only the first rate and the first code are looked up by name; offsets 0 to 8 reach the rest.
    // A field inserted between them in the definition would be overwritten here.
    for (int32_t i = 0; i < 9; ++i) {
        fldPtr(rate1 + i)->cvtFromStr("0");
        fldPtr(code1 + i)->cvtFromStr("1");
    }
    // The first timekeeper and category the user may use; the defaults of
    // the level table above do not depend on them.
    const int16_t firstTkpr = get1stTimekeeper();
    // One lookup supplies all three timekeeper roles.
    setPrimTkpr(firstTkpr);
    setSecTkpr(firstTkpr);
    setOrigTkpr(firstTkpr);
    setCategory(get1stCategory());
    noteN.clear();
    noteI.clear();
    noteB.clear();
    noteE.clear();
    clearBillToSummary();
    // This puts a default entry with print on into the list, while the summary cleared just above
    // stays empty with defaultPrint off. The two agree only after a read from the bill-to file.
    billTo.init();
    for (ClientIdFld* id : {&sharedRuleClientId, &sharedFeeRateClientId, &sharedCostRateClientId})
        id->setEmpty();
    initStmtAndAR();
}

// Touches only statement work fields, balances and receivable values; settings, notes and bill-to
// entries stay as they are. initializeRecord runs it as its last step.
void ClientRecObj::initStmtAndAR() {
    for (const char* money : {"_FEE_TAX_AMT", "_EXP_TAX_AMT", "_ADV_TAX_AMT", "_FIN_CHG_AMT",
                              "_AMT_FOR_FIN_CHG", "_FUND_BILL_AMT"})
        fldRef(money).cvtFromStr("0");
    fldRef("_FIN_STMT_RUN").cvtFromStr("N");
    fldRef("_FIN_STMT_CHANGED").cvtFromStr("N");
    fldRef("_FIN_STMT_DATE").setEmpty();
    const int32_t pastDue1 = getFileDef()->getFldPhyNo("_PASTDUE_AMT1");
    // The six past-due amounts are reached by offset from the first, so they must stay next to
    // each other in the definition.
    for (int32_t i = 0; i < 6; ++i) fldPtr(pastDue1 + i)->cvtFromStr("0");
    for (const char* date : {"_PREV_STMT_DATE", "_FEE_BEGIN_DATE", "_FEE_END_DATE", "_COST_BEGIN_DATE",
                             "_COST_END_DATE", "_PYMT_BEGIN_DATE", "_PYMT_END_DATE"})
        fldRef(date).setEmpty();
    for (int i = 0; i < 99; ++i) trustBalances[size_t(i)] = MoneyFld(0.0);
    // The members are listed by address so that one loop can reset them in place.
    for (MoneyFld* m : {&arFees, &arExpenses, &arAdvances, &arFinChg, &arFeeTax, &arExpTax, &arAdvTax,
                        &progFees, &progFeeTax, &unappliedPymt, &lastPymtAmount})
        *m = MoneyFld(0.0);
    arStmtDate = DateFld();
    lastPymtDate = DateFld();
    arStmtNumber = 0;
    arFeeTkpr = 0;
}

bool ClientRecObj::hasLedgerRec() {
    static FldNoCache c;
    // An empty or non-numeric reference converts to 0 and so counts as having no ledger record.
    return std::atol(fld("Ledg_Reference_Num", c).cvtToStr()) != 0;
}

void ClientRecObj::assignStmtFields(CtRecObj& settings) {
    // The two files name the same setting differently, so each row pairs the client's field with
    // the one it is filled from.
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
        // Values pass as text, so the two fields of a pair need not be of the same type.
        fldRef(f.client).cvtFromStr(settings.fldRef(f.setting).cvtToStr());
        // The bill-to code has no counterpart among the settings, so it is set back to "N" along
        // with the billable switch.
        if (std::strcmp(f.client, "Nonbillable") == 0) fldRef("Bill_To_Code").cvtFromStr("N");
    }
    // How the settings deliver statements, for every bill-to entry.
    const char* method = settings.fldRef("STMT_DELIVERY_METHOD").cvtToStr();
    // Only the first letter of the method counts; a null text gives '\0', which the next test
    // turns away.
    const char delivery = method ? method[0] : '\0';
    // Any other letter leaves the bill-to entries unchanged, though the fields above have already
    // been assigned.
    if (delivery != 'B' && delivery != 'E' && delivery != 'M') return;
    const char* templ = settings.fldRef("EMAIL_TEMPLATE_ID").cvtToStr();
    for (int i = 0; i < billTo.count(); ++i) {
        BillToItem item;
        // getItem hands out a copy, so the changes reach the collection only through setItem,
        // which accepts indexes 0 and 1 and ignores a higher one.
        billTo.getItem(i, &item);
        // 'M' gives print only, 'E' email only and 'B' both, since each switch is turned off by
        // just the one opposite letter.
        item.m_print = delivery != 'E';
        item.m_email = delivery != 'M';
        item.m_emailTemplate = templ ? templ : "";
        billTo.setItem(i, item);
    }
}

// Clears only the flat summary members; the entries in billTo are not affected, which lets
// initFromDisk call this before refilling the summary.
void ClientRecObj::clearBillToSummary() {
    for (std::string* t :
         {&billToName, &billToDescription, &billToAddr1, &billToAddr2, &billToAddr3, &billToCity,
          &billToState, &billToCountry, &billToZip, &billToEmailAddress, &billToEmailTemplate,
          &billToAttnLine, &defaultEmailAddress, &defaultEmailTemplate, &defaultAttnLine})
        t->clear();
    billToPrint = billToEmail = defaultPrint = defaultEmail = false;
}

// Unlike the overload that takes billing settings, this one copies Bill_To_Code from the other
// client instead of resetting it, and it leaves the delivery switches of the bill-to entries
// alone.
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
    // Letter case is ignored, so "city" and "CITY" are both found.
    return std::any_of(std::begin(kAltFields), std::end(kAltFields),
                       [&](const auto& a) { return same(a.name, name.c_str()); });
}

std::string ClientRecObj::altFieldName(const std::string& name) {
    for (const auto& a : kAltFields)
        if (same(a.name, name.c_str())) return a.twin;
    // A name without a twin comes back unchanged, so a caller may pass any field name: "city"
    // gives "Alt_City", while "Hourly_Rate" stays "Hourly_Rate".
    return name;
}

std::string ClientRecObj::getImportField(const std::string& name) {
    // The kept value is looked up first, under the same upper-case name that saveImportField uses.
    // After "Boston" is saved for "City", asking for "city" returns "Boston" whatever the record's
    // field holds.
    const auto it = importFields.find(upper(name));
    if (it != importFields.end()) return it->second;
    // With no kept value, the name is taken as a field of the record and must exist there.
    return fldRef(name.c_str()).cvtToStr();
}

void ClientRecObj::saveImportField(const std::string& name, const std::string& text) {
    // For these names the record's field is not changed here; the text waits in importFields,
    // where a later value for the same name replaces it. Addr_No has no twin in the table, so it
    // is tested separately.
    if (hasAltField(name) || same(name.c_str(), "Addr_No"))
        importFields[upper(name)] = text;
    else
        fldRef(name.c_str()).cvtFromStr(text.c_str());
}

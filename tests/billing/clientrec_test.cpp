// The billing client record: the defaults of a new client, its copy, the
// importer's values, and its field and record checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "billing/client.h"
#include "billing/codefiles.h"
#include "billing/custom.h"
#include "billing/stmtfiles.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// Tests the client record mostly in memory. The helpers text and put go through the named fields,
// and findings turns a validation into text lines. The id format is static in ClientIdFld and is
// therefore saved and put back around each test.
class ClientRecTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    void TearDown() override {
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    static std::string text(ClientRecObj& r, const char* name) { return r.fldRef(name).cvtToStr(); }
    static void put(ClientRecObj& r, const char* name, const char* value) {
        r.fldRef(name).cvtFromStr(value);
    }
    // The entries of a validation, as "field: message".
    static std::vector<std::string> findings(ClientRecObj& r) {
        // Validates the record as it stands and also checks that the result agrees with the list:
        // true exactly when no error was collected. fldNames and messages run in parallel, so one
        // index joins the field to its text.
        ErrListObj errors;
        const bool ok = r.validateRec(errors);
        EXPECT_EQ(ok, errors.count() == 0);
        std::vector<std::string> out;
        for (int i = 0; i < errors.count(); ++i)
            out.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
        return out;
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ClientRecTest, ANewClientStartsWithItsDefaults) {
    ClientRecObj r;
    // Leftovers of several kinds, stored fields, work amounts, a note and an import value, so that
    // initializeRecord must clear a used record and not just fill a new one.
    put(r, "CLIENT_ID", "7.01");
    put(r, "Close_Date", "01/02/2020");
    put(r, "_PASTDUE_AMT6", "12.00");
    put(r, "PROGRESS_BILLING", "Y");
    r.arFees = MoneyFld(40.0);
    r.trustBalances[98] = MoneyFld(5.0);
    r.noteN = "old note";
    r.saveImportField("City", "Springfield");
    r.initializeRecord();

    EXPECT_TRUE(r.fldRef("CLIENT_ID").isEmpty());
    EXPECT_EQ(text(r, "Date_Open"), DateFld(0).cvtToStr());
    EXPECT_TRUE(r.fldRef("Close_Date").isEmpty());
    // Level codes, rates and past-due amounts are spot-checked at single positions.
    // Finchg_Alloc_Method starts empty; it is preAddRecord that fills it.
    const struct {
        const char* field;
        const char* value;
    } defaults[] = {
        {"Billing_Rate_Code", "1"},
        {"Level_Type_Code", "N"},
        {"Level_Code1", "1"},
        {"Level_Code9", "1"},
        {"Level_Hourly_Rate5", "0.00"},
        {"Budget_Warning", "Y"},
        {"Discount_Type", "N"},
        {"Inactive", "N"},
        {"Fund_Application", "M"},
        {"One_Time_Fund_Bill", "N"},
        {"Fund_Stmt_Format", "D"},
        {"Secure_Client", "N"},
        {"Threshold_Billing", "I"},
        {"QB_INTEGRATION", "Y"},
        {"Addr_No", "1"},
        {"Email_Addr_No", "1"},
        {"Phone1_Src", "Work_Phone"},
        {"Phone2_Src", "Work_Fax"},
        {"Phone3_Src", "Home_Phone"},
        {"Phone4_Src", "Cellular_Phone"},
        {"Bill_To_Code", "N"},
        {"_PASTDUE_AMT6", "0.00"},
        {"PROGRESS_BILLING", "N"},
        {"Finchg_Alloc_Method", ""},
    };
    for (const auto& d : defaults) EXPECT_EQ(text(r, d.field), d.value) << d.field;
    EXPECT_DOUBLE_EQ(r.arFees.cvtToDouble(), 0.0);
    EXPECT_DOUBLE_EQ(r.trustBalances[98].cvtToDouble(), 0.0);
    EXPECT_EQ(r.noteN, "");
    EXPECT_TRUE(r.importFields.empty());
    // hasLedgerRec goes by the reference number: a new record answers false, and setting the
    // number to 3 is enough for true.
    EXPECT_FALSE(r.hasLedgerRec());
    put(r, "Ledg_Reference_Num", "3");
    EXPECT_TRUE(r.hasLedgerRec());
}

// Assignment is not a plain copy. Named fields and notes come from the source; the receivable (7
// stays, not 100) and importMode remain the target's; trust balances become zero, neither 9 nor 2;
// import values are merged, so Zip arrives and City remains.
TEST_F(ClientRecTest, ACopyKeepsItsOwnReceivableAndClearsTrustBalances) {
    ClientRecObj source, target;
    source.initializeRecord();
    target.initializeRecord();
    put(source, "CLIENT_ID", "5.01");
    put(source, "DESC", "Estate");
    source.noteB = "statement note";
    source.arFees = MoneyFld(100.0);
    source.trustBalances[3] = MoneyFld(9.0);
    source.saveImportField("Zip", "12345");
    target.arFees = MoneyFld(7.0);
    target.trustBalances[3] = MoneyFld(2.0);
    target.saveImportField("City", "Dover");
    target.importMode = true;
    target = source;
    EXPECT_EQ(text(target, "DESC"), "Estate");
    EXPECT_EQ(target.noteB, "statement note");
    EXPECT_DOUBLE_EQ(target.arFees.cvtToDouble(), 7.0);
    EXPECT_DOUBLE_EQ(target.trustBalances[3].cvtToDouble(), 0.0);
    EXPECT_TRUE(target.importMode);
    EXPECT_EQ(target.getImportField("zip"), "12345");
    EXPECT_EQ(target.getImportField("CITY"), "Dover");
}

TEST_F(ClientRecTest, ComputedValuesFromAnImporterAreKeptAsideOthersAreSet) {
    // twin is the name altFieldName returns; a name without a twin comes back as it was. kept
    // marks values meant for importFields rather than the record. Addr_No is kept although it has
    // no twin, hence its exception in the hasAltField check.
    const struct {
        const char* name;
        const char* twin;
        bool kept;
    } cases[] = {{"city", "Alt_City", true},
                 {"Phone3", "Alt_Home_Phone", true},
                 {"EMAIL_ADDRESS", "Alt_Email_Address", true},
                 {"Addr_No", "Addr_No", true},
                 {"Contact", "Contact", false},
                 {"Phone", "Phone", false},
                 {"Desc", "Desc", false}};
    ClientRecObj r;
    r.initializeRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientRecObj::altFieldName(c.name), c.twin);
        EXPECT_EQ(ClientRecObj::hasAltField(c.name), c.kept && std::string(c.name) != "Addr_No");
    }
    // The map key is upper case, so "city", "City" and "CITY" share one entry; the City field
    // itself stays empty.
    r.saveImportField("city", "Springfield");
    EXPECT_EQ(r.importFields.count("CITY"), 1u);
    EXPECT_EQ(text(r, "CITY"), "");
    EXPECT_EQ(r.getImportField("City"), "Springfield");
    r.saveImportField("CITY", "Shelbyville");
    EXPECT_EQ(r.getImportField("city"), "Shelbyville");
    // The record keeps its default 1 while the imported 3 waits in the map.
    r.saveImportField("Addr_No", "3");
    EXPECT_EQ(text(r, "Addr_No"), "1");
    EXPECT_EQ(r.getImportField("ADDR_NO"), "3");
    // Desc is set in the record at once and gets no map entry, so getImportField answers from the
    // field.
    r.saveImportField("Desc", "Probate");
    EXPECT_EQ(text(r, "DESC"), "Probate");
    EXPECT_EQ(r.getImportField("desc"), "Probate");
    // The two are CITY and ADDR_NO: the second save of CITY replaced the first, and Desc added
    // nothing.
    EXPECT_EQ(r.importFields.size(), 2u);
}

TEST_F(ClientRecTest, FieldRulesAtTheirBoundsInBothMessageForms) {
    {
        // The lookups below need these records: Monthly, Final and MAIN-2 pass because they exist,
        // while Weekly, Draft and MAIN-3 are well formed but not found and give 6.
        BillFreqFileObj freq;  // makes its "Monthly" code
        StmtCodeFileObj codes;
        codes.rec()->initializeRecord();
        codes.rec()->fldRef("CODE_ID").cvtFromStr("Final");
        ASSERT_TRUE(codes.addRecordPF());
        LocationFileObj locations(0);
        locations.rec()->initializeRecord();
        locations.rec()->fldRef("LOCATION_ID").cvtFromStr("MAIN-2");
        ASSERT_TRUE(locations.addRecordPF());
    }
    struct Case {
        const char* field;
        const char* value;
        // In these cases 3 comes back for an empty value where one is needed, 4 for a letter or
        // form not allowed, 5 for a number out of range, 6 for a code not on file and 7 for an
        // unknown phone source.
        int code;  // 0: passes
    };
    // Many limits are tested in pairs, the last value that passes and the first that fails:
    // 9999.99 and 10000 for a level rate, 999 and 1000 for the finance charge days, -1 and -2 for
    // Statement_Num. An empty value is judged by field: accepted for Location, 3 for
    // Billing_Frequency, 4 for Level_Type_Code.
    const Case cases[] = {
        {"Addr_No", "4", 0},
        {"Addr_No", "5", 5},
        {"Addr_No", "0", 5},
        {"Email_Addr_No", "3", 0},
        {"Email_Addr_No", "4", 5},
        {"Phone2_Src", "Work_Fax", 0},
        {"Phone2_Src", "Fax", 7},
        {"Phone4_Src", "Mobile", 7},
        {"Date_Open", "03/04/2024", 0},
        {"Billing_Rate_Code", "9", 0},
        {"Billing_Rate_Code", "10", 5},
        {"Hourly_Rate", "0", 0},
        {"Hourly_Rate", "-0.01", 5},
        {"Level_Type_Code", "R", 0},
        {"Level_Type_Code", "X", 4},
        {"Level_Type_Code", "", 4},
        {"LEVEL_HOURLY_RATE7", "9999.99", 0},
        {"LEVEL_HOURLY_RATE7", "10000", 5},
        {"Level_Code3", "9", 0},
        {"Level_Code3", "10", 5},
        {"Budget_Amount", "9999.99", 0},
        {"Budget_Hours", "10000", 5},
        {"Discount_Type", "A", 0},
        {"Discount_Type", "B", 4},
        {"Billing_Frequency", "Monthly", 0},
        {"Billing_Frequency", "Mon thly", 4},
        {"Billing_Frequency", "", 3},
        {"Billing_Frequency", "Weekly", 6},
        {"Bill_To_Code", "D", 0},
        {"Bill_To_Code", "X", 4},
        {"Finance_Charge_Rate", "5", 0},
        {"Finance_Charge_Rate", "0", 5},
        {"Finance_Charge_Days", "999", 0},
        {"Finance_Charge_Days", "1000", 5},
        {"Fee_Sales_Tax_Code", "9", 0},
        {"Adv_Sales_Tax_Code", "0", 5},
        {"Pymt_Alloc_Method", "6", 5},
        {"Finchg_Alloc_Method", "L", 0},
        {"Finchg_Alloc_Method", "X", 4},
        {"Cover_Statment", "J", 0},
        {"Cover_Statment", "Q", 4},
        {"Trust_Integration", "S", 0},
        {"Trust_Integration", "Y", 4},
        {"Final_Stmt_Codes", "Final", 0},
        {"Draft_Stmt_Codes", "Draft", 6},
        {"Draft_Stmt_Codes", "", 3},
        {"Fee_Reference_Num", "0", 0},
        {"Fund_Reference_Num", "-1", 5},
        {"Statement_Num", "-1", 0},
        {"Statement_Num", "-2", 5},
        {"Replenish_To", "99999999.99", 0},
        {"Replenish_Below", "-1", 5},
        {"Total_Threshold", "100000000", 5},
        {"Fund_Application", "E", 0},
        {"Fund_Application", "Z", 4},
        {"Fund_Stmt_Format", "N", 0},
        {"Fund_Stmt_Format", "M", 4},
        {"Threshold_Billing", "T", 0},
        {"Threshold_Billing", "N", 4},
        {"Location", "MAIN-2", 0},
        {"Location", "", 0},
        {"Location", "MAIN-3", 6},
    };
    ClientRecObj r;
    r.initializeRecord();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = '" + c.value + "'");
        // The field pointer may be null. It changes the wording alone: verdict and code must be
        // the same with and without it.
        for (bool withField : {false, true}) {
            // Start values that no case expects, so a failing check that does not set code or
            // message is noticed.
            std::string message = "untouched";
            int code = -1;
            BaseFld* field = withField ? r.fldPtr(c.field) : nullptr;
            const bool ok = r.validateFld(c.field, c.value, message, code, field);
            EXPECT_EQ(ok, c.code == 0);
            if (c.code) {
                EXPECT_EQ(code, c.code);
                EXPECT_EQ(message, fldValMsg(c.code, withField ? 14 : -1));
            }
        }
    }
    // On import a computed field's value is tested as its stored twin: too
    // long for Alt_City, where the computed City takes anything.
    const std::string longCity(25, 'c');
    for (bool import : {false, true}) {
        SCOPED_TRACE(import);
        r.importMode = import;
        std::string msg;
        int c = 0;
        EXPECT_EQ(r.validateFld("City", longCity.c_str(), msg, c, nullptr), !import);
        if (import) {
            EXPECT_EQ(c, FV_TOO_LONG);
        }
    }
    // Import mode changes which field a name is tested against, so it is switched off before the
    // plain checks that follow.
    r.importMode = false;
    // The two forms of one text.
    std::string message;
    int code = 0;
    r.validateFld("Addr_No", "5", message, code, r.fldPtr("Addr_No"));
    EXPECT_EQ(message, "OUT OF RANGE");
    r.validateFld("Addr_No", "5", message, code, nullptr);
    EXPECT_EQ(message, "Out of range.");
}

// validateRec judges fields in combination and goes on after a finding: two bad numbers give two
// entries, in a fixed order.
TEST_F(ClientRecTest, RecordRulesCollectEveryFinding) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<std::string> findings;
    };
    // Address 4 passes the field check but not for a secure client. A discount of 100 percent
    // passes and 100.01 fails. The rate limit depends on Billing_Rate_Code: 50000 passes as a flat
    // rate under code 0 and is too large under code 1. A one-time fund bill skips the comparison
    // of Replenish_To with Replenish_Below, so 100 against 500 is accepted there.
    const std::vector<Case> cases = {
        {"defaults", {}, {}},
        {"secure client with address 4",
         {{"Secure_Client", "Y"}, {"Addr_No", "4"}},
         {"Addr_No: Integer Out of Range."}},
        {"address and e-mail numbers out of range",
         {{"Addr_No", "5"}, {"Email_Addr_No", "0"}},
         {"Addr_No: Integer Out of Range.", "Email_Addr_No: Integer Out of Range."}},
        {"percent discount above 100",
         {{"Discount_Type", "P"}, {"Discount_Percent", "100.01"}},
         {"Discount_Percent: Must be between 0.0% and 100.0%."}},
        {"percent discount of 100", {{"Discount_Type", "P"}, {"Discount_Percent", "100"}}, {}},
        {"negative amount discount",
         {{"Discount_Type", "A"}, {"Discount_Amount", "-1"}},
         {"Discount_Amount: Must be positive."}},
        {"target below minimum",
         {{"Replenish_Below", "500"}, {"Replenish_To", "100"}},
         {"Replenish_To: Target Balance cannot be less than the Minimum Balance."}},
        {"one-time fund bill",
         {{"One_Time_Fund_Bill", "Y"}, {"Replenish_Below", "500"}, {"Replenish_To", "100"}},
         {}},
        {"protected PDF without password",
         {{"PASSWORD_PROTECT_PDF", "Y"}},
         {"PDF_PASSWORD: Password cannot be empty if it is enabled."}},
        {"flat rate", {{"Billing_Rate_Code", "0"}, {"Hourly_Rate", "50000"}}, {}},
        {"flat rate too large",
         {{"Billing_Rate_Code", "0"}, {"Hourly_Rate", "100000000"}},
         {"Hourly_Rate: Flat Rate too large."}},
        {"hourly rate too large",
         {{"Billing_Rate_Code", "1"}, {"Hourly_Rate", "50000"}},
         {"Hourly_Rate: Hourly Rate too large."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientRecObj r;
        r.initializeRecord();
        for (const auto& [field, value] : c.values) put(r, field, value);
        EXPECT_EQ(findings(r), c.findings);
    }
    // Duplicate phone sources count only on import.
    ClientRecObj r;
    r.initializeRecord();
    // initializeRecord set Phone1_Src to Work_Phone and Phone2_Src to Work_Fax, so 3 repeats 1 and
    // 4 repeats 2. The later field of a pair is the one reported.
    put(r, "Phone3_Src", "Work_Phone");
    put(r, "Phone4_Src", "Work_Fax");
    EXPECT_EQ(findings(r), std::vector<std::string>{});
    r.importMode = true;
    EXPECT_EQ(findings(r), (std::vector<std::string>{"Phone3_Src: Duplicate Phone Source.",
                                                     "Phone4_Src: Duplicate Phone Source."}));
}

TEST_F(ClientRecTest, QuickBooksNamesAreCheckedOnlyWithACompanyInTheBillingSettings) {
    GlobalVarsWB& wb = globalsWB();
    // A copy of the billing settings, taken before the first change. The test uses EXPECT alone,
    // so a failed check still reaches the restore at its end; an ASSERT added in between could
    // return early and leave the changed globals to later tests.
    const GlobalVarsWB saved = wb;
    const int32_t savedProgram = gv->gvProgramId;
    wb.gvQBIntegration = 2;
    gv->gvProgramId = 1;
    // Without a company neither an empty name nor a colon is a finding; with "Firm Books" both
    // are, under different messages.
    const struct {
        const char* company;
        const char* name;
        std::vector<std::string> findings;
    } cases[] = {
        {"", "", {}},
        {"", "Smith: Jones", {}},
        {"Firm Books", "", {"Name: QuickBooks requires Name."}},
        {"Firm Books", "Smith: Jones", {"Name: Invalid QuickBooks Name. Colon not allowed."}},
        {"Firm Books", "Smith Jones", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.company) + " / " + c.name);
        wb.gvQBCompany = c.company;
        ClientRecObj r;
        r.initializeRecord();
        put(r, "Name", c.name);
        EXPECT_EQ(findings(r), c.findings);
    }
    wb = saved;
    gv->gvProgramId = savedProgram;
}

// preAddRecord fills gaps and leaves given values: Cover_Statment S and Fee_Sales_Tax_Code 3, put
// beforehand, survive, while the codes left empty get their starting values.
TEST_F(ClientRecTest, ANewClientGetsTheCodesItMustNotLeaveEmpty) {
    ClientRecObj r;
    r.initializeRecord();
    put(r, "Cover_Statment", "S");
    put(r, "Fee_Sales_Tax_Code", "3");
    ErrListObj errors;
    EXPECT_TRUE(r.preAddRecord(errors));
    const struct {
        const char* field;
        const char* value;
    } after[] = {{"Finance_Charge_Rate", "1"}, {"Fee_Sales_Tax_Code", "3"}, {"Exp_Sales_Tax_Code", "1"},
                 {"Adv_Sales_Tax_Code", "1"},  {"Pymt_Alloc_Method", "1"},  {"Finchg_Alloc_Method", "F"},
                 {"Cover_Statment", "S"},      {"Trust_Integration", "N"}};
    for (const auto& a : after) EXPECT_EQ(text(r, a.field), a.value) << a.field;
    EXPECT_EQ(errors.count(), 0);
}

// assignStmtFields is called once with the settings record and once with a client. The results
// differ for the bill-to code: the settings reset it to N, a client hands over its own.
TEST_F(ClientRecTest, StatementSettingsComeFromTheBillingSettingsOrAnotherClient) {
    CustomRecObj settings(CustomFileObj::fileDef());
    settings.initializeRecord();
    // Five values are given; the other values expected below must come out without being set here.
    // One name differs between the records: CLIENT_FINANCE_CHARG in the settings becomes
    // Finance_Charge in the client.
    const struct {
        const char* field;
        const char* value;
    } given[] = {{"PROGRESS_BILLING", "Y"},
                 {"FEE_SALES_TAX_CODE", "4"},
                 {"COVER_STATMENT", "J"},
                 {"FINANCE_CHARGE_DAYS", "45"},
                 {"CLIENT_FINANCE_CHARG", "Y"}};
    for (const auto& g : given) settings.fldRef(g.field).cvtFromStr(g.value);
    ClientRecObj r;
    r.initializeRecord();
    // Values other than N, so that the N expected below proves an overwrite and not an untouched
    // field.
    put(r, "Bill_To_Code", "Y");
    put(r, "Trust_Integration", "S");
    r.assignStmtFields(settings);
    const struct {
        const char* field;
        const char* value;
    } want[] = {
        {"Progress_Billing", "Y"},    {"Task_Based_Billing", "N"},   {"Billing_Frequency", "Monthly"},
        {"Bill_To_Code", "N"},        {"Finance_Charge", "Y"},       {"Finance_Charge_Days", "45"},
        {"Finance_Charge_Rate", "1"}, {"Fee_Sales_Tax_Code", "4"},   {"Pymt_Alloc_Method", "1"},
        {"Finchg_Alloc_Method", "F"}, {"RA_By_Invoice", "Y"},        {"Cover_Statment", "J"},
        {"Trust_Integration", "N"},   {"Draft_Stmt_Codes", "Draft"}, {"Final_Stmt_Codes", "Final"},
    };
    for (const auto& w : want) EXPECT_EQ(text(r, w.field), w.value) << w.field;

    // Another client takes them over, its bill-to code included; nothing else.
    put(r, "Bill_To_Code", "D");
    put(r, "DESC", "Source");
    ClientRecObj other;
    other.initializeRecord();
    put(other, "DESC", "Own");
    other.assignStmtFields(r);
    // The table still lists N from the first step while r now holds D, so this field is checked
    // apart.
    for (const auto& w : want)
        if (std::string(w.field) != "Bill_To_Code") {
            EXPECT_EQ(text(other, w.field), w.value) << w.field;
        }
    EXPECT_EQ(text(other, "Bill_To_Code"), "D");
    EXPECT_EQ(text(other, "DESC"), "Own");
}

}  // namespace

namespace {

// Setters are checked against the field read by name, and getters against fields filled by name,
// so an accessor bound to the wrong field shows up.
TEST_F(ClientRecTest, TheNamedAccessorsReadAndWriteTheirOwnFields) {
    ClientRecObj r;
    r.initializeRecord();
    // Each setter writes its field, read back by name.
    struct Set {
        const char* field;
        std::function<void()> set;
        const char* stored;
    };
    // setLevelCode counts from 0, so 8 writes Level_Code9. 70000 does not fit in 16 bits and would
    // come back changed if it passed through a narrower type. Switches are stored as Y or N, so
    // false for QB_INTEGRATION gives N.
    const Set sets[] = {
        {"Desc", [&] { r.setDesc("Work"); }, "Work"},
        {"Prim_Tkpr", [&] { r.setPrimTkpr(7); }, "7"},
        {"Sec_Tkpr", [&] { r.setSecTkpr(8); }, "8"},
        {"Orig_Tkpr", [&] { r.setOrigTkpr(9); }, "9"},
        {"Category", [&] { r.setCategory(12); }, "12"},
        {"Fee_Reference_Num", [&] { r.setFeeReferenceNum(70000); }, "70000"},
        {"Cost_Reference_Num", [&] { r.setCostReferenceNum(71); }, "71"},
        {"Pymt_Reference_Num", [&] { r.setPymtReferenceNum(72); }, "72"},
        {"Fund_Reference_Num", [&] { r.setFundReferenceNum(73); }, "73"},
        {"Statement_Num", [&] { r.setStatementNum(-1); }, "-1"},
        {"Inactive", [&] { r.setInactive(true); }, "Y"},
        {"Secure_Client", [&] { r.setSecureClient(true); }, "Y"},
        {"Task_Based_Billing", [&] { r.setTaskBasedBilling(true); }, "Y"},
        {"Main_Cover_Client", [&] { r.setMainCoverClient(true); }, "Y"},
        {"QB_INTEGRATION", [&] { r.setQBIntegration(false); }, "N"},
        {"Reset_Beg_Notes", [&] { r.setResetBegNotes(true); }, "Y"},
        {"Reset_End_Notes", [&] { r.setResetEndNotes(true); }, "Y"},
        {"Finance_Charge", [&] { r.setFinanceCharge(true); }, "Y"},
        {"Finance_Charge_Days", [&] { r.setFinanceChargeDays(30); }, "30"},
        {"Finance_Charge_Rate", [&] { r.setFinanceChargeRate(2); }, "2"},
        {"Pymt_Alloc_Method", [&] { r.setPymtAllocMethod(3); }, "3"},
        {"RA_By_Invoice", [&] { r.setRAByInvoice(true); }, "Y"},
        {"Combine_Matters", [&] { r.setCombineMatters(true); }, "Y"},
        {"Threshold_Billing", [&] { r.setThresholdBilling('T'); }, "T"},
        {"Bill_To_Code", [&] { r.setBillToCode('D'); }, "D"},
        {"Billing_Rate_Code", [&] { r.setBillingRateCode(4); }, "4"},
        {"Level_Type_Code", [&] { r.setLevelTypeCode('R'); }, "R"},
        {"Level_Code9", [&] { r.setLevelCode(8, 5); }, "5"},
        {"PASSWORD_PROTECT_PDF", [&] { r.setPasswordProtectPdf(true); }, "Y"},
        {"PDF_PASSWORD", [&] { r.setPdfPassword("s3cret"); }, "s3cret"},
        {"_FIN_STMT_CHANGED", [&] { r.setFinStmtChanged(true); }, "Y"},
        {"Alpha_Search", [&] { r.setAlphaSearch("SMITH"); }, "SMITH"},
    };
    // The setters share one record and their values stay in it. Getter checks further down, such
    // as getLevelCode(8) and getFinanceChargeDays, have no put of their own and read what this
    // loop left.
    for (const Set& s : sets) {
        s.set();
        EXPECT_EQ(text(r, s.field), s.stored) << s.field;
    }
    // Each getter answers what its field holds.
    put(r, "Misc_2", "second");
    put(r, "Cover_Statment", "S");
    put(r, "Trust_Integration", "D");
    put(r, "Finchg_Alloc_Method", "L");
    put(r, "Discount_Type", "P");
    // The codes are put in capitals to show that the getters return the text as entered.
    put(r, "Billing_Frequency", "MONTHLY");
    put(r, "Draft_Stmt_Codes", "DRAFT");
    put(r, "Final_Stmt_Codes", "FINAL");
    put(r, "One_Time_Fund_Bill", "Y");
    put(r, "Progress_Billing", "Y");
    put(r, "Nonbillable", "Y");
    put(r, "Level_Hourly_Rate3", "99.5");
    EXPECT_EQ(r.getMisc2(), "second");
    EXPECT_EQ(r.getCoverStatment(), 'S');
    EXPECT_EQ(r.getTrustIntegration(), 'D');
    EXPECT_EQ(r.getFinchgAllocMethod(), 'L');
    EXPECT_EQ(r.getDiscountType(), 'P');
    EXPECT_EQ(r.getBillingFrequency(), "MONTHLY");
    EXPECT_EQ(r.getDraftStmtCodes(), "DRAFT");
    EXPECT_EQ(r.getFinalStmtCodes(), "FINAL");
    EXPECT_TRUE(r.getOneTimeFundBill());
    EXPECT_TRUE(r.progressBilling());
    EXPECT_TRUE(r.isNonbillable());
    // Counts from 0 like getLevelCode: 2 is Level_Hourly_Rate3, and 99.5 reads back with two
    // decimals.
    EXPECT_STREQ(r.fldLevelHourlyRate(2).cvtToStr(), "99.50");
    EXPECT_EQ(r.getLevelCode(8), 5);
    EXPECT_EQ(r.getLevelTypeCode(), 'R');
    EXPECT_EQ(r.getBillingRateCode(), 4);
    EXPECT_EQ(r.getFinanceChargeDays(), 30);
    EXPECT_TRUE(r.getFinanceCharge());
    EXPECT_TRUE(r.isSecureClient());
    EXPECT_TRUE(r.isInactive());
    EXPECT_FALSE(r.getQBIntegration());
    EXPECT_EQ(r.getPdfPassword(), "s3cret");
    // Counts from 1, unlike the level accessors: 3 is Phone3_Src. Comparing addresses shows that
    // the accessor hands out the record's own field and not a copy, so writing through it reaches
    // the record.
    EXPECT_EQ(&r.fldPhoneSrc(3), &r.fldRef("Phone3_Src"));
    EXPECT_EQ(&r.fldHourlyRate(), &r.fldRef("Hourly_Rate"));
    EXPECT_EQ(&r.fldFundBalance(), &r.fldRef("Fund_Balance"));
}

}  // namespace

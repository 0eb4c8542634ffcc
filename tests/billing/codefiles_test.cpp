// The rules of the billing code files: field and record checks of
// timekeepers, transaction codes, categories, task codes, locations and text
// macros, their defaults and searches, and the first codes read from files in
// the program's layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/miscdesc.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "records/errlist.h"
#include "records/numflds.h"
#include "runtime/globals.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

// Fixture of the code file tests, on top of the billing folder of BillingFolderTest. Three things
// outlive a single test here: the settings in globalsWB(), the thread's billing variables and the
// codes get1stTcode has read. TearDown puts all three back, so a test may change settings, for
// example through quickBooks, and leave them changed.
class CodeFilesTest : public BillingFolderTest {
protected:
    void SetUp() override {
        // The base goes first, so the copy below holds the settings as the base left them.
        // TearDown runs the other way round: settings back first, base last.
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
    }
    void TearDown() override {
        globalsWB() = savedWB_;
        *getGlobalVarsThreadWB() = GlobalVarsThreadWB{};
        // The same call the first-codes test makes before its lookups. Without it the transaction
        // codes of this test's folder could still be the answer in the next one.
        get1stTcode(0, true);
        BillingFolderTest::TearDown();
    }
    // Sets the two values the QuickBooks checks of the records depend on. With an empty company
    // the checks stay quiet even though the integration is 2, as the last QuickBooks row of the
    // timekeeper test shows. The caller does not switch it off again; the restore in TearDown
    // does.
    void quickBooks(const char* company) {
        globalsWB().gvQBIntegration = 2;
        globalsWB().gvQBCompany = company;
    }

    GlobalVarsWB savedWB_;
};

// One row of a field table: the text offered to a field and the answer expected. A code of 0 means
// accepted, and then message plays no part. For a refusal, message is null when the text comes
// from fldValMsg and is filled in when the record has wording of its own.
struct FieldCase {
    const char* field;
    const char* value;
    int code;             // 0: valid
    const char* message;  // null: the usual text of the code
};

// The record model's own refusal of a code number out of its type's range.
const char* const kCodeRange = "Out of range.  Value must be between 1 and 999.";

// Runs each case through the record's field check, without and with the
// field object (sentence and short form).
void checkFields(CtRecObj& rec, const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        // All rows share the same few assertions, so a failure has to name the field and value it
        // came from.
        SCOPED_TRACE(std::string(c.field) + " = '" + c.value + "'");
        std::string message;
        // No row uses -1 as its code, so a check that refuses a value but leaves the code unset
        // fails the comparison below.
        int code = -1;
        // First form: the field is given by name with no field object, and the refusal must carry
        // the full sentence, fldValMsg with -1.
        const bool valid = rec.validateFld(c.field, c.value, message, code, nullptr);
        EXPECT_EQ(valid, c.code == 0);
        // An accepted value ends the row here. What the check leaves in message and code on
        // success is not examined, and the second form is not run for it.
        if (c.code == 0) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.message ? std::string(c.message) : fldValMsg(c.code, -1));
        std::string shortMessage;
        int shortCode = -1;
        // Second form: the name is null and the field is known only by its object. It must reach
        // the same code as the first form, but with the text fldValMsg gives for 14.
        EXPECT_FALSE(rec.validateFld(nullptr, c.value, shortMessage, shortCode, rec.fldPtr(c.field)));
        EXPECT_EQ(shortCode, c.code);
        // The short form has no room for a text of the class's own.
        if (c.message != kCodeRange) {
            // The condition above compares pointers, not characters. A row that expects the range
            // text must therefore use kCodeRange itself; the same words written out again in a
            // table are not sure to be recognised.
            EXPECT_EQ(shortMessage, c.message ? std::string(c.message) : fldValMsg(c.code, 14));
        }
    }
}

using Errors = std::vector<std::pair<std::string, std::string>>;

// Runs the record check and hands back its findings as pairs of field and message, in the order
// they were added. Tests compare whole lists, so the order of the findings and repeated findings
// are part of what they hold fixed.
Errors errorsOf(CtRecObj& rec, bool* result = nullptr) {
    ErrListObj list;
    const bool ok = rec.validateRec(list);
    if (result) *result = ok;
    Errors out;
    for (int i = 0; i < list.count(); ++i)
        out.emplace_back(list.fldNames[size_t(i)], list.messages[size_t(i)]);
    // The return value and the list must tell the same story: true with no finding, false with at
    // least one.
    EXPECT_EQ(ok, out.empty());
    return out;
}

// ---------------------------------------------------------------- timekeepers

TEST_F(CodeFilesTest, TimekeeperFieldsFollowTheirRules) {
    EmplFileObj file(0);
    EmplRecObj& rec = *file.emplRec();
    rec.initializeRecord();
    // An empty number and "0" both count as missing (3), while "abc" and "1000" fall to the record
    // model's range text. Initials containing a zero get the usual text even when they are all
    // digits: "10" is refused for its zero, and only "12" reaches the all-numeric wording. The
    // limits are tried on both sides, such as 9999.99 and 10000 for a rate.
    checkFields(rec, {
                         {"EMPL", "", 3, nullptr},
                         {"EMPL", "0", 3, nullptr},
                         {"EMPL", "abc", 5, kCodeRange},
                         {"EMPL", "1000", 5, kCodeRange},
                         {"EMPL", "1", 0, nullptr},
                         {"EMPL", "999", 0, nullptr},
                         {"INITIALS", "JD", 0, nullptr},
                         {"INITIALS", "J0", 4, nullptr},
                         {"INITIALS", "12", 4, "Initials cannot be all numeric."},
                         {"INITIALS", "10", 4, nullptr},
                         {"INITIALS", "", 0, nullptr},
                         {"RATE3", "9999.99", 0, nullptr},
                         {"RATE3", "10000", 5, nullptr},
                         {"RATE3", "-0.5", 5, nullptr},
                         {"NEW_RATE3", "9999.99", 0, nullptr},
                         {"NEW_RATE3", "10000", 5, nullptr},
                         {"NEW_RATE3", "-1", 5, nullptr},
                         {"LEVEL", "0", 5, nullptr},
                         {"LEVEL", "10", 5, nullptr},
                         {"LEVEL", "9", 0, nullptr},
                         {"MONTHLY_COST12", "999999999", 0, nullptr},
                         {"MONTHLY_COST12", "999999999.5", 5, nullptr},
                     });
}

// Works on one record from start to end, so each part builds on what the part before left in it.
// The effective date entered halfway stays, which is why the two new rates cause no findings in
// the QuickBooks rows.
TEST_F(CodeFilesTest, TimekeeperRecordsNeedAnEffectiveDateForNewRatesAndQuickBooksNames) {
    EmplFileObj file(0);
    EmplRecObj& rec = *file.emplRec();
    rec.initializeRecord();
    // Defaults of a new timekeeper.
    EXPECT_EQ(rec.getLevel(), 1);
    // The first and last fields of the numbered series are taken as samples; after
    // initializeRecord they must all read as 0.
    for (const char* f : {"RATE1", "RATE6", "MONTHLY_COST1", "MONTHLY_COST12", "CALCULATED_RA12"})
        EXPECT_DOUBLE_EQ(rec.fldRef(f).cvtToDouble(), 0.0) << f;
    rec.setName("Jane Doe");
    rec.setInitials("JD");
    EXPECT_TRUE(errorsOf(rec).empty());

    const std::string effective =
        "If a value is specified for a New Rate, then an Effective Date must also be specified.";
    rec.fldRef("NEW_RATE2").cvtFromStr("5");
    rec.fldRef("NEW_RATE4").cvtFromStr("3");
    // Each new rate without a date makes its own finding, and both are put on FEE_DATE rather than
    // on the rate. Rates 2 and 4 are filled, so the same pair is expected twice; merging them into
    // one would fail here.
    EXPECT_EQ(errorsOf(rec), (Errors{{"FEE_DATE", effective}, {"FEE_DATE", effective}}));
    rec.fldRef("FEE_DATE").cvtFromStr("01/15/2026");
    EXPECT_TRUE(errorsOf(rec).empty());

    struct QBCase {
        const char* company;
        const char* name;
        const char* initials;
        Errors errors;
    };
    // With a company set, an empty name and empty initials are two findings, name first, and a
    // colon in the name is refused. The last row has the same empty fields but no company, so
    // nothing is demanded.
    const QBCase cases[] = {
        {"Firm",
         "",
         "",
         {{"NAME", "QuickBooks requires Name."}, {"INITIALS", "QuickBooks requires Initials."}}},
        {"Firm", "Doe: Jane", "JD", {{"NAME", "Invalid QuickBooks Name. Colon not allowed."}}},
        {"Firm", "Jane Doe", "JD", {}},
        {"", "", "", {}},
    };
    for (const QBCase& c : cases) {
        SCOPED_TRACE(std::string(c.company) + "/" + c.name);
        // Company, name and initials are all set again in every row, so no row depends on the one
        // before it.
        quickBooks(c.company);
        rec.setName(c.name);
        rec.setInitials(c.initials);
        EXPECT_EQ(errorsOf(rec), c.errors);
    }
}

// Stores timekeeper 4 and then asks for 5. The miss must leave the file without a current record
// and put the deleted texts into name and initials, so that a caller showing the record does not
// show Ann Lee for number 5.
TEST_F(CodeFilesTest, ATimekeeperNotOnFileShowsTheDeletedTexts) {
    EmplFileObj file(0);
    // This is the record the file's searches fill, so the values checked after each search are
    // read through rec.
    EmplRecObj& rec = *file.emplRec();
    rec.initializeRecord();
    rec.fldRef("EMPL").cvtFromStr("4");
    rec.setName("Ann Lee");
    rec.setInitials("AL");
    DoubleFld rate(125.5);
    // setRate counts from 0 while the field names count from 1: index 2 is read back below as
    // RATE3.
    rec.setRate(2, rate);
    ASSERT_TRUE(file.addRecordPF());

    ASSERT_EQ(file.searchEmpl(4), 1);
    EXPECT_EQ(rec.getName(), "Ann Lee");
    EXPECT_DOUBLE_EQ(rec.fldRef("RATE3").cvtToDouble(), 125.5);
    // searchMain takes typed text. The leading blank and the letters after the digits do no harm,
    // so " 4abc" finds 4, whereas "x" at the end of the test holds no number and finds nothing.
    EXPECT_TRUE(file.searchMain(" 4abc"));
    EXPECT_EQ(file.mainKeyDesc(), "Timekeeper Number: 4");
    EXPECT_EQ(file.mirSrchKey(), "4");

    EXPECT_EQ(file.searchEmpl(5), 0);
    EXPECT_FALSE(file.hasCurrent());
    EXPECT_EQ(rec.getName(), "*** Deleted Timekeeper ***");
    EXPECT_EQ(rec.getInitials(), "***");
    EXPECT_EQ(rec.getEmpl(), 4);  // the rest as it was
    EXPECT_FALSE(file.searchMain("x"));
}

// The file description comes from the prompt setting. An empty prompt falls back to "Timekeeper";
// another one is taken as it is, capitals included.
TEST_F(CodeFilesTest, TheTimekeeperDefinitionTakesItsNameFromTheSettingsPrompt) {
    struct Case {
        const char* prompt;
        const char* name;
    };
    const Case cases[] = {{"", "Timekeeper"}, {"Attorney", "Attorney"}, {"TIMEKEEPER", "TIMEKEEPER"}};
    for (const Case& c : cases) {
        // The prompt has to be in place before staticFileInit, and each row makes a fresh
        // definition, so that no name from an earlier row can remain.
        globalsWB().gvTimekeeperPrompt = c.prompt;
        EmplFileDefObj def;
        def.staticFileInit();
        EXPECT_EQ(def.fileDesc, c.name) << c.prompt;
        // Fields are reached by number, so the name is turned into one first. The switch must be
        // on for the first and last calculated rate and off for a monthly cost.
        EXPECT_EQ(def.getFldPhy(def.getFldPhyNo("CALCULATED_RA1"))->apiInfoSw, 1);
        EXPECT_EQ(def.getFldPhy(def.getFldPhyNo("CALCULATED_RA12"))->apiInfoSw, 1);
        EXPECT_EQ(def.getFldPhy(def.getFldPhyNo("MONTHLY_COST12"))->apiInfoSw, 0);
    }
}

// ---------------------------------------------------------------- transaction codes

TEST_F(CodeFilesTest, TransactionCodeFieldsFollowTheirRules) {
    TcodeFileObj file(0);
    TcodeRecObj& rec = *file.tcodeRec();
    rec.initializeRecord();
    // Transaction types have a gap: 7 and 8 are refused although 9 is accepted, so a plain check
    // from 0 to 9 would be wrong. The amount's limits differ by sign, down to -9999999.99 but up
    // to 99999999.99. As with initials, the zero in "20" is found before the all-numeric rule that
    // refuses "12". Whether a letter suits the type is not decided here but in the record check.
    checkFields(rec, {
                         {"TCODE", "0", 3, nullptr},
                         {"TCODE", "1000", 5, kCodeRange},
                         {"TCODE", "999", 0, nullptr},
                         {"TCODE_TYPE", "7", 5, nullptr},
                         {"TCODE_TYPE", "8", 5, nullptr},
                         {"TCODE_TYPE", "10", 5, nullptr},
                         {"TCODE_TYPE", "-1", 5, nullptr},
                         {"TCODE_TYPE", "9", 0, nullptr},
                         {"ALPHA_CODE", "20", 4, nullptr},
                         {"ALPHA_CODE", "12", 4, "ALPHA_CODE cannot be all numeric."},
                         {"ALPHA_CODE", "A1", 0, nullptr},
                         {"AMOUNT", "-9999999.99", 0, nullptr},
                         {"AMOUNT", "-10000000", 5, nullptr},
                         {"AMOUNT", "99999999.99", 0, nullptr},
                         {"AMOUNT", "100000000", 5, nullptr},
                         {"RATE", "9999.999", 0, nullptr},
                         {"RATE", "10000", 5, nullptr},
                         {"NEW_RATE", "-0.001", 5, nullptr},
                         {"EXP_ADV_FEE_TYPE", "A", 0, nullptr},
                         {"EXP_ADV_FEE_TYPE", " ", 0, nullptr},
                         {"EXP_ADV_FEE_TYPE", "X", 4, nullptr},
                         {"BILL_CODE", "4", 0, nullptr},
                         {"BILL_CODE", "5", 5, nullptr},
                         {"COST_TYPE", "9", 0, nullptr},
                         {"COST_TYPE", "10", 5, nullptr},
                     });
}

// The record check judges fields against the transaction type and against the tax settings. It
// does not repeat the field checks: type 8 and the letter X are both refused as single fields, yet
// together they give no finding here.
TEST_F(CodeFilesTest, TransactionCodeRecordsTieTheirFieldsToTheType) {
    TcodeFileObj file(0);
    TcodeRecObj& rec = *file.tcodeRec();
    // The letter E set here matters further down: rows that give no EXP_ADV_FEE_TYPE, such as
    // those for types 2 and 9, are checked with it or override it openly.
    rec.initializeRecord();
    // A new code.
    EXPECT_EQ(rec.expAdvFeeType(), 'E');
    EXPECT_DOUBLE_EQ(rec.fldRef("RATE").cvtToDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rec.fldRef("AMOUNT").cvtToDouble(), 0.0);
    EXPECT_EQ(textOf(rec, "TAXABLE"), textOf(rec, "QB_INTEGRATION"));  // both off

    const char* kOnly = "Only allowed on Normal and Miscellaneous types";
    const char* kEffective =
        "If a value is specified for a New Rate, then an Effective Date must also be specified.";
    // One row: the values put onto a fresh record, the expense tax switch and the findings in
    // order. The advance and fee tax switches are the same for every row and are set in the loop.
    struct Case {
        const char* what;
        Values values;
        int expTax;
        Errors errors;
    };
    // Taxable is refused for several separate reasons, which add up. Type 1 with letter E gives
    // one TAXABLE finding while expense tax is on, and a second one once it is off. A new rate
    // without a date is reported on COST_DATE for type 0, but for type 3 only as not allowed,
    // since a date would not help there. A cost type of 3 passes on type 0 with letter E and is
    // refused when the letter is F.
    const Case cases[] = {
        {"type 1 taxable with a rate, expense tax on",
         {{"TCODE_TYPE", "1"}, {"EXP_ADV_FEE_TYPE", "E"}, {"TAXABLE", "Y"}, {"RATE", "5"}},
         1,
         {{"TAXABLE", "Tcode Type is not taxable"},
          {"RATE", kOnly},
          {"EXP_ADV_FEE_TYPE", "Must be a space for this Tcode Type"}}},
        {"type 1 taxable with a rate, expense tax off",
         {{"TCODE_TYPE", "1"}, {"EXP_ADV_FEE_TYPE", "E"}, {"TAXABLE", "Y"}, {"RATE", "5"}},
         0,
         {{"TAXABLE", "Tcode Type is not taxable"},
          {"TAXABLE", "Exp/Adv/Fee Type is not taxable"},
          {"RATE", kOnly},
          {"EXP_ADV_FEE_TYPE", "Must be a space for this Tcode Type"}}},
        {"type 0 new rate without a date",
         {{"TCODE_TYPE", "0"}, {"NEW_RATE", "2"}},
         1,
         {{"COST_DATE", kEffective}}},
        {"type 3 new rate without a date",
         {{"TCODE_TYPE", "3"}, {"NEW_RATE", "2"}},
         1,
         {{"NEW_RATE", kOnly}}},
        {"type 3 with a date and an amount",
         {{"TCODE_TYPE", "3"}, {"COST_DATE", "02/01/2026"}, {"AMOUNT", "10"}, {"EXP_ADV_FEE_TYPE", "A"}},
         1,
         {{"COST_DATE", kOnly}, {"AMOUNT", kOnly}}},
        {"progress fee non-billable",
         {{"TCODE_TYPE", "6"}, {"BILL_CODE", "2"}, {"EXP_ADV_FEE_TYPE", "F"}},
         1,
         {{"BILL_CODE", "Progress Fee cannot be Non-Billable"}}},
        {"progress fee non-billable and taxable, fee tax off",
         {{"TCODE_TYPE", "6"}, {"BILL_CODE", "2"}, {"EXP_ADV_FEE_TYPE", "F"}, {"TAXABLE", "Y"}},
         1,
         {{"TAXABLE", "Exp/Adv/Fee Type is not taxable"},
          {"TAXABLE", "Non-Billable transactions are not taxable"},
          {"BILL_CODE", "Progress Fee cannot be Non-Billable"}}},
        {"progress fee bill code 3",
         {{"TCODE_TYPE", "6"}, {"BILL_CODE", "3"}, {"EXP_ADV_FEE_TYPE", "F"}},
         1,
         {}},
        {"type 8 any letter", {{"TCODE_TYPE", "8"}, {"EXP_ADV_FEE_TYPE", "X"}}, 1, {}},
        {"type 8 with a bill code",
         {{"TCODE_TYPE", "8"}, {"BILL_CODE", "1"}},
         1,
         {{"BILL_CODE", "Must be 0 for this Tcode Type"}}},
        {"type 5 a space",
         {{"TCODE_TYPE", "5"}, {"EXP_ADV_FEE_TYPE", " "}},
         1,
         {{"EXP_ADV_FEE_TYPE", "Must be E, A, or F for this Tcode Type"}}},
        {"type 2 an expense",
         {{"TCODE_TYPE", "2"}},
         1,
         {{"EXP_ADV_FEE_TYPE", "Must be F for this Tcode Type"}}},
        {"type 9 a fee",
         {{"TCODE_TYPE", "9"}, {"EXP_ADV_FEE_TYPE", "F"}},
         1,
         {{"EXP_ADV_FEE_TYPE", "Must be E, or A for this Tcode Type"}}},
        {"cost type on an expense", {{"TCODE_TYPE", "0"}, {"COST_TYPE", "3"}}, 1, {}},
        {"cost type on a fee",
         {{"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "F"}, {"COST_TYPE", "3"}},
         1,
         {{"COST_TYPE", "Must be 0 for this Tcode Type"}}},
        {"cost type on a description",
         {{"TCODE_TYPE", "4"}, {"COST_TYPE", "1"}},
         1,
         {{"COST_TYPE", "Must be 0 for this Tcode Type"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switches must be set before the check reads them. Fee tax is off throughout, which
        // is what makes the taxable progress fee with letter F collect its extra finding.
        globalsWB().gvExpTaxSw = c.expTax;
        globalsWB().gvAdvTaxSw = 1;
        globalsWB().gvFeeTaxSw = 0;
        // Clears what the previous row entered; without it, rates, dates and cost types would run
        // on into later rows.
        rec.initializeRecord();
        // Every row gets a number and an alpha code, so that the expected lists hold only what the
        // row's own values bring about.
        rec.fldRef("TCODE").cvtFromStr("10");
        rec.fldRef("ALPHA_CODE").cvtFromStr("T");
        setValues(rec, c.values);
        EXPECT_EQ(errorsOf(rec), c.errors);
    }
    // QuickBooks wants an alpha code.
    rec.initializeRecord();
    rec.fldRef("TCODE").cvtFromStr("10");
    // Switched on only after the loop, so the rows above ran without the QuickBooks rule. The
    // number is given again but the alpha code is left out, which makes that the single finding.
    quickBooks("Firm");
    EXPECT_EQ(errorsOf(rec), (Errors{{"ALPHA_CODE", "QuickBooks requires Alpha Code."}}));
}

// The ban on types 9 and 7 belongs to adding: the field check still accepts 9. The second half
// covers the search by number.
TEST_F(CodeFilesTest, FinanceChargeCreditCodesAreRefusedOnAdd) {
    TcodeFileObj file(0);
    TcodeRecObj& rec = *file.tcodeRec();
    for (const int type : {9, 7, 0, 1, 6}) {
        SCOPED_TRACE(type);
        rec.initializeRecord();
        // Stored straight into the field, without validateFld, which would refuse 7 before
        // preAddRecord had its say.
        rec.fldRef("TCODE_TYPE").cvtFromStr(std::to_string(type).c_str());
        ErrListObj errors;
        const bool refused = type == 9 || type == 7;
        EXPECT_EQ(rec.preAddRecord(errors), !refused);
        // An assertion that ends the test, because the lines below index the first finding and an
        // empty list has none.
        ASSERT_EQ(errors.count(), refused ? 1 : 0);
        if (refused) {
            EXPECT_EQ(errors.fldNames[0], "TCODE_TYPE");
            EXPECT_EQ(errors.messages[0], "The Finance Charge Credit type is no longer allowed");
        }
    }
    rec.initializeRecord();
    rec.fldRef("TCODE").cvtFromStr("12");
    rec.fldRef("DESC").cvtFromStr("Court filing fee");
    ASSERT_TRUE(file.addRecordPF());
    // The record is emptied first, so the empty description after the miss shows that the search
    // wrote nothing. This differs from the timekeeper search, which puts its deleted texts into
    // the record.
    rec.initializeRecord();
    EXPECT_EQ(file.searchTcode(13), 0);
    EXPECT_EQ(textOf(rec, "DESC"), "");  // nothing put into the record
    ASSERT_EQ(file.searchTcode(12), 1);
    EXPECT_EQ(textOf(rec, "DESC"), "Court filing fee");
    EXPECT_EQ(file.mainKeyDesc(), "Transaction Code Number: 12");
}

// ---------------------------------------------------------------- task codes, locations, macros

TEST_F(CodeFilesTest, TaskCodeLocationAndMacroFieldsFollowTheirRules) {
    TaskCodeFileObj tasks(0);
    tasks.rec()->initializeRecord();
    // An id is one or two capital letters followed by three digits: A123 and LB100 pass, while a
    // digit short, a third letter, a small letter or a digit in front is refused. An empty id is a
    // missing value (3), but an empty type is simply not one of the allowed letters (4).
    checkFields(*tasks.rec(), {
                                  {"PHASE_ACTIVITY_ID", "A123", 0, nullptr},
                                  {"PHASE_ACTIVITY_ID", "LB100", 0, nullptr},
                                  {"PHASE_ACTIVITY_ID", "A12", 4, nullptr},
                                  {"PHASE_ACTIVITY_ID", "ABC123", 4, nullptr},
                                  {"PHASE_ACTIVITY_ID", "a123", 4, nullptr},
                                  {"PHASE_ACTIVITY_ID", "1A23", 4, nullptr},
                                  {"PHASE_ACTIVITY_ID", "AB1C3", 4, nullptr},
                                  {"PHASE_ACTIVITY_ID", "", 3, nullptr},
                                  {"TYPE", "A", 0, nullptr},
                                  {"TYPE", "P", 0, nullptr},
                                  {"TYPE", "X", 4, nullptr},
                                  {"TYPE", "", 4, nullptr},
                                  {"TCODE_TRANSLATION", "999", 0, nullptr},
                                  {"TCODE_TRANSLATION", "1000", 5, nullptr},
                                  {"TCODE_TRANSLATION", "-1", 5, nullptr},
                              });
    LocationFileObj locations(0);
    locations.rec()->initializeRecord();
    // Blanks, tabs and a byte beyond ASCII are refused inside an id; a hyphen is allowed.
    checkFields(*locations.rec(), {
                                      {"LOCATION_ID", "MAIN-2", 0, nullptr},
                                      {"LOCATION_ID", "MAIN 2", 4, nullptr},
                                      {"LOCATION_ID", "MAIN\t", 4, nullptr},
                                      {"LOCATION_ID", "CAF\xC9", 4, nullptr},
                                      {"LOCATION_ID", "", 3, nullptr},
                                  });
    TextMacroFileObj macros(0);
    macros.rec()->initializeRecord();
    // Besides letters and digits, the underscore, dollar and percent signs pass in a macro's id,
    // while a blank, a full stop and a byte beyond ASCII do not. The full text may contain blanks
    // and only has to be there.
    checkFields(*macros.rec(), {
                                   {"MACRO_TEXT", "sig_1", 0, nullptr},
                                   {"MACRO_TEXT", "$fee%", 0, nullptr},
                                   {"MACRO_TEXT", "my sig", 4, nullptr},
                                   {"MACRO_TEXT", "sig.", 4, nullptr},
                                   {"MACRO_TEXT", "caf\xE9", 4, nullptr},
                                   {"MACRO_TEXT", "", 3, nullptr},
                                   {"FULL_TEXT", "", 3, nullptr},
                                   {"FULL_TEXT", "Yours truly", 0, nullptr},
                               });
}

TEST_F(CodeFilesTest, TaskCodeRecordsMatchTheirPrefixAndTheTransactionCodeTheyStandFor) {
    {
        // The inner block closes this file object before any task code is checked, so the check
        // has to find the transaction codes in the stored file.
        TcodeFileObj tcodes(0);
        TcodeRecObj& t = *tcodes.tcodeRec();
        // One code for each outcome: 12 is a fee, 13 an expense, and 14 has a type that task codes
        // may not refer to. Number 15 is left out on purpose, for the row that expects a failed
        // lookup.
        const Values codes[] = {
            {{"TCODE", "12"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "F"}},
            {{"TCODE", "13"}, {"TCODE_TYPE", "5"}, {"EXP_ADV_FEE_TYPE", "E"}},
            {{"TCODE", "14"}, {"TCODE_TYPE", "1"}, {"EXP_ADV_FEE_TYPE", " "}},
        };
        for (const Values& v : codes) {
            t.initializeRecord();
            setValues(t, v);
            ASSERT_TRUE(tcodes.addRecordPF());
        }
    }
    TaskCodeFileObj tasks(0);
    TaskCodeRecObj& rec = *tasks.taskCodeRec();
    struct Case {
        const char* id;
        const char* type;
        const char* tcode;
        Errors errors;
    };
    // The prefixes E and A go with type A, and L goes with type P. A translation of 0 means none
    // and is not looked up. Fee code 12 shows the difference between the two prefixes of type A:
    // A101 may use it, E101 may not. On L100 the same code is refused because the task code is
    // neither activity nor expense.
    const Case cases[] = {
        {"E100", "P", "0", {{"TYPE", "Type does not match PHASE_ACTIVITY_ID"}}},
        {"E100", "A", "0", {}},
        {"L100", "A", "0", {{"TYPE", "Type does not match PHASE_ACTIVITY_ID"}}},
        {"L100", "P", "12", {{"TCODE_TRANSLATION", "Tcode only allowed on Activity/Expense"}}},
        {"E101", "A", "12", {{"TCODE_TRANSLATION", "Fee tcode types not allowed."}}},
        {"A101", "A", "12", {}},
        {"A102", "A", "13", {}},
        {"A103", "A", "14", {{"TCODE_TRANSLATION", "Only normal and miscellaneous tcodes allowed."}}},
        {"A104", "A", "15", {{"TCODE_TRANSLATION", "Not found in lookup file."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.type + " " + c.tcode);
        rec.initializeRecord();
        setValues(rec, {{"PHASE_ACTIVITY_ID", c.id}, {"TYPE", c.type}, {"TCODE_TRANSLATION", c.tcode}});
        EXPECT_EQ(errorsOf(rec), c.errors);
    }
    // The add sets the type from the prefix.
    struct AddCase {
        const char* id;
        const char* type;
    };
    // The whole prefix decides, not its first letter: E100 becomes type A, but EA100 becomes P.
    // The X entered beforehand shows that preAddRecord replaces whatever type was there.
    for (const AddCase& c :
         {AddCase{"E100", "A"}, AddCase{"A100", "A"}, AddCase{"LB100", "P"}, AddCase{"EA100", "P"}}) {
        rec.initializeRecord();
        setValues(rec, {{"PHASE_ACTIVITY_ID", c.id}, {"TYPE", "X"}});
        ErrListObj errors;
        EXPECT_TRUE(rec.preAddRecord(errors));
        EXPECT_EQ(textOf(rec, "TYPE"), c.type) << c.id;
    }
    rec.initializeRecord();
    // An id that does not have the full form tells nothing about the type. preAddRecord then
    // leaves the X alone and still returns true; refusing "A12" is the job of the field check.
    setValues(rec, {{"PHASE_ACTIVITY_ID", "A12"}, {"TYPE", "X"}});
    ErrListObj errors;
    EXPECT_TRUE(rec.preAddRecord(errors));
    EXPECT_EQ(textOf(rec, "TYPE"), "X");
}

// One loop serves three kinds of files through their common base. Each must find a stored code
// with searchCode, and only the macros must refuse the same code in searchMain.
TEST_F(CodeFilesTest, CodesAreFoundByTheirOwnSearchAndMacrosNeverByTheMainKey) {
    TaskCodeFileObj tasks(0);
    LocationFileObj locations(0);
    TextMacroFileObj macros(0);
    // byMain is the expected answer of searchMain for a code that is certainly stored, since
    // searchCode has just found it.
    struct Case {
        WBCodeFileObj* file;
        const char* field;
        const char* code;
        bool byMain;
        const char* keyDesc;
    };
    const Case cases[] = {
        {&tasks, "PHASE_ACTIVITY_ID", "LB100", true, "Task Code ID: LB100"},
        {&locations, "LOCATION_ID", "ANNEX", true, "Location: ANNEX"},
        {&macros, "MACRO_TEXT", "sig", false, "Macro ID: sig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        c.file->rec()->initializeRecord();
        c.file->rec()->fldRef(c.field).cvtFromStr(c.code);
        // A macro has a second field that may not be empty, so its text is filled in before the
        // add.
        if (c.file == &macros) c.file->rec()->fldRef("FULL_TEXT").cvtFromStr("Sincerely");
        ASSERT_TRUE(c.file->addRecordPF());
        // Emptied so that the code read back after the search can only have come from the file.
        c.file->rec()->initializeRecord();
        EXPECT_EQ(c.file->searchCode(c.code), 1);
        EXPECT_EQ(textOf(*c.file->rec(), c.field), c.code);
        EXPECT_EQ(c.file->mainKeyDesc(), c.keyDesc);
        EXPECT_EQ(c.file->mirSrchKey(), c.code);
        // This miss also separates the two searches: searchMain has to find the code by itself and
        // cannot lean on the record searchCode found earlier.
        EXPECT_EQ(c.file->searchCode("NONE"), 0);
        EXPECT_EQ(c.file->searchMain(c.code), c.byMain);
    }
}

// ---------------------------------------------------------------- categories

TEST_F(CodeFilesTest, CategoryCodeSetsMustBeDescribedAndHaveTaskCodes) {
    {
        MiscDescFileObj descriptions(0x1000);
        // Descriptions go to B, AB, C and Z, and the task codes below to AB, B and D. That leaves
        // B and AB complete, C and Z without task codes, D without a description and Q with
        // neither.
        for (const char* set : {"B", "AB", "C", "Z"}) {
            ASSERT_TRUE(descriptions.readCodeRecord(set));
            descriptions.rec()->setText(std::string("Set ") + set);
            descriptions.writeRecord();
        }
        TaskCodeFileObj tasks(0);
        // D100 is there for set C as well: it is the next key after the place where a code of set
        // C would stand, so the check must compare the set and not just find some later key.
        for (const char* id : {"AB100", "B100", "B205", "D100"}) {
            tasks.rec()->initializeRecord();
            setValues(*tasks.rec(), {{"PHASE_ACTIVITY_ID", id}, {"TYPE", "P"}});
            ASSERT_TRUE(tasks.addRecordPF());
        }
    }
    CatFileObj file(0);
    CatRecObj& rec = *file.catRec();
    rec.initializeRecord();
    // A and E are refused when they stand alone, as they are the prefixes of activity and expense
    // task codes; AB, B and Z pass. Three letters are too long (2). Small letters are refused here
    // although the record check below accepts "ab", so the two checks do not replace each other.
    checkFields(rec, {
                         {"CATEGORY_NUMBER", "0", 3, nullptr},
                         {"CATEGORY_NUMBER", "1000", 5, kCodeRange},
                         {"CATEGORY_NUMBER", "999", 0, nullptr},
                         {"CODE_SET", "ABC", 2, nullptr},
                         {"CODE_SET", "A", 4, nullptr},
                         {"CODE_SET", "E", 4, nullptr},
                         {"CODE_SET", "Ab", 4, nullptr},
                         {"CODE_SET", "A1", 4, nullptr},
                         {"CODE_SET", "ab", 4, nullptr},
                         {"CODE_SET", "AB", 0, nullptr},
                         {"CODE_SET", "B", 0, nullptr},
                         {"CODE_SET", "Z", 0, nullptr},
                         {"CODE_SET", "", 0, nullptr},
                     });
    struct Case {
        const char* set;
        Errors errors;
    };
    // The two conditions are checked separately, the description first: D has a task code but no
    // description and gives one finding, Q lacks both and gives two. An empty set needs neither.
    const Case cases[] = {
        {"B", {}},
        {"AB", {}},
        {"ab", {}},  // looked up in upper case
        {"", {}},
        {"C", {{"CODE_SET", "No task codes have been defined for set C."}}},  // next key is another set's
        {"Z", {{"CODE_SET", "No task codes have been defined for set Z."}}},  // no later key at all
        {"D", {{"CODE_SET", "Unknown Code Set"}}},
        {"Q", {{"CODE_SET", "Unknown Code Set"}, {"CODE_SET", "No task codes have been defined for set Q."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        rec.initializeRecord();
        setValues(rec, {{"CATEGORY_NUMBER", "3"}, {"DESCRIPTION", "Litigation"}, {"CODE_SET", c.set}});
        EXPECT_EQ(errorsOf(rec), c.errors);
    }
    quickBooks("Firm");
    rec.initializeRecord();
    setValues(rec, {{"CATEGORY_NUMBER", "3"}});
    EXPECT_EQ(errorsOf(rec), (Errors{{"DESCRIPTION", "QuickBooks requires Description."}}));
    // Only the description changes; the number stays from the lines above, so the colon is the one
    // thing left to find.
    setValues(rec, {{"DESCRIPTION", "Lit: civil"}});
    EXPECT_EQ(errorsOf(rec), (Errors{{"DESCRIPTION", "Invalid QuickBooks Description. Colon not allowed."}}));

    // The record still holds the description that was just refused, and the add succeeds all the
    // same. addRecordPF does not take the place of validateRec; a caller who wants the check has
    // to run it.
    ASSERT_TRUE(file.addRecordPF());
    EXPECT_EQ(file.searchCat(3), 1);
    EXPECT_TRUE(file.searchMain("3"));
    EXPECT_EQ(file.searchCat(4), 0);
    // Follows the miss on 4: the failed search left the category number as it was, so the
    // description still speaks of 3.
    EXPECT_EQ(file.mainKeyDesc(), "Category Number: 3");
}

// ---------------------------------------------------------------- first codes

TEST_F(CodeFilesTest, TheFirstCodesAreReadFromFilesInTheProgramsLayout) {
    {
        // These file objects end with the block, before the first codes are asked for, so the
        // functions below must read the stored files.
        EmplFileObj empl(0);
        CatFileObj cats(0);
        TcodeFileObj tcodes(0);
        // Added out of order on purpose: 4 is the lowest number but 9 is the first one stored, so
        // an answer of 9 would mean storage order was used instead of the key.
        for (const char* n : {"9", "4", "6"}) {
            empl.rec()->initializeRecord();
            setValues(*empl.rec(),
                      {{"EMPL", n}, {"NAME", std::string("T") + n}, {"INITIALS", std::string("I") + n}});
            ASSERT_TRUE(empl.addRecordPF());
            cats.rec()->initializeRecord();
            setValues(*cats.rec(), {{"CATEGORY_NUMBER", n}, {"DESCRIPTION", std::string("C") + n}});
            ASSERT_TRUE(cats.addRecordPF());
        }
        // Codes 3 and 5 both carry the letter F but have different types. The request for F must
        // give 3 and the one for P must give 5, so P is not simply a value of EXP_ADV_FEE_TYPE.
        const Values codes[] = {
            {{"TCODE", "3"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "F"}, {"ALPHA_CODE", "F"}},
            {{"TCODE", "5"}, {"TCODE_TYPE", "2"}, {"EXP_ADV_FEE_TYPE", "F"}, {"ALPHA_CODE", "P"}},
            {{"TCODE", "8"}, {"TCODE_TYPE", "5"}, {"EXP_ADV_FEE_TYPE", "E"}, {"ALPHA_CODE", "E"}},
        };
        for (const Values& v : codes) {
            tcodes.rec()->initializeRecord();
            setValues(*tcodes.rec(), v);
            ASSERT_TRUE(tcodes.addRecordPF());
        }
    }
    EXPECT_EQ(get1stTimekeeper(true), 4);
    EXPECT_EQ(get1stCategory(true), 4);
    // Has to come before the three lookups, which pass only a letter and must see the codes stored
    // above.
    get1stTcode(0, true);
    EXPECT_EQ(get1stTcode('F'), 3);
    EXPECT_EQ(get1stTcode('E'), 8);
    EXPECT_EQ(get1stTcode('P'), 5);
    // Only the timekeepers the thread's user may use count.
    getGlobalVarsThreadWB()->gvTkprRestricted = 1;
    // The allowed numbers lie in scattered slots with 9 ahead of 6. The answer must be 6: 4 is
    // lower but not allowed, and the order of the slots does not count.
    getGlobalVarsThreadWB()->gvAllowedTkpr[3] = 9;
    getGlobalVarsThreadWB()->gvAllowedTkpr[7] = 6;
    EXPECT_EQ(get1stTimekeeper(true), 6);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

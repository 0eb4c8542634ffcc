// Real records for the record-symbol tests: a matter file with a field of
// every type an expression can name, and the lookup files its codes name
// (clients, timekeepers, categories, transaction codes, task codes, users,
// text macros), all over engine files in a scratch data folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "expressions/recevaluator.h"
#include "records/lookup_fixtures.h"

namespace rectest {

using lookuptest::LookupSystem;
using lookuptest::LUFile;
using lookuptest::PlainDef;

// A lookup-capable definition built from tables whose lookup files come from
// the test's system; its records' evaluator is the one the expression
// language installs.
class RecDef : public CtLookupFileDefObj {
public:
    // The rows are taken by value and moved in, but the system is kept by reference and has to
    // outlive the definition.
    RecDef(LookupSystem& sys, std::vector<FldRow> f, std::vector<IdxRow> i)
        : sys_(sys), fields_(std::move(f)), idx_(std::move(i)) {}
    // Fields go in before the indexes, whose segments refer to them by name.
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        addIndexTable(*this, idx_);
    }
    // Passes the type and the lookup number on to the test's system, which decides what file
    // answers. The third argument is not used.
    CtLookupFileObj* openLUFile(int32_t type, int32_t lookupNo, void*) override {
        return sys_.open(type, lookupNo);
    }

private:
    LookupSystem& sys_;
    std::vector<FldRow> fields_;
    std::vector<IdxRow> idx_;
};

// The matter record: one field of each type 0 to 28 (the names are those the
// lookup paths of the suite use), a second memo without a length, a text field
// of length 200 and one of a type no symbol class takes.
inline std::vector<FldRow> matterFields() {
    // Each row names just the members it needs, and the rest keep their defaults. A text length
    // includes one place more than the field shows: Name has 31 and keeps 30 characters.
    // Client_ID, Timekeeper, Category, Tcode, Activity, User_ID and Macro_Text hold codes whose
    // files are defined in LookupDefs. Tests look fields up by these names, so renaming a row
    // breaks them.
    return {
        {.name = "Code", .desc = "Matter Code", .type = ALPHATEXT, .length = 10},
        {.name = "Client_ID", .desc = "Client", .type = CLIENTID},
        {.name = "Rel_Party", .desc = "Related Party", .type = RELPTY},
        {.name = "Cal_Ref", .desc = "Calendar Reference", .type = CALREF},
        {.name = "Timekeeper", .desc = "Timekeeper", .type = TKPR},
        {.name = "Category", .desc = "Category", .type = CATNO},
        {.name = "Tcode", .desc = "Transaction Code", .type = TCODE},
        {.name = "Activity", .desc = "Task Code", .type = TASKCODE},
        {.name = "Status", .desc = "Status", .type = SYSLU, .lookupNo = 3},
        {.name = "User_ID", .desc = "User", .type = USERID},
        {.name = "Aop", .desc = "Area of Practice", .type = AOPID},
        {.name = "Location", .desc = "Location", .type = LOCATIONID},
        {.name = "Macro_Text", .desc = "Text Macro", .type = MACROID},
        {.name = "Amount", .desc = "Amount", .type = MONEYVAL},
        {.name = "Start_Time", .desc = "Start Time", .type = TIMEVAL},
        {.name = "Billable", .desc = "Billable", .type = BOOLVAL},
        {.name = "Name", .desc = "Matter Name", .type = ALPHATEXT, .length = 31},
        {.name = "Notes", .desc = "Notes", .type = MEMOTEXT, .length = 31},
        {.name = "Open_Date", .desc = "Opened", .type = DATEVAL},
        {.name = "Rate", .desc = "Rate", .type = DOUBLEVAL, .decimals = 3},
        {.name = "Phone", .desc = "Phone", .type = PHONENO, .length = 20},
        {.name = "EMail", .desc = "E-mail", .type = EMAILADDR},
        {.name = "Count", .desc = "Count", .type = SHORTVAL},
        {.name = "Total", .desc = "Total", .type = LONGVAL},
        {.name = "Doc", .desc = "Document", .type = FILENAMETEXT},
        {.name = "Picture", .desc = "Picture", .type = PICTUREFILE},
        {.name = "Web", .desc = "Web Site", .type = URLTEXT},
        {.name = "Spans", .desc = "Time Spans", .type = TIMESPAN},
        {.name = "Cat_List", .desc = "Categories", .type = CATLIST},
        {.name = "Initial", .desc = "Initial", .type = CHARVAL},
        {.name = "Long_Notes", .desc = "Long Notes", .type = MEMOTEXT},
        {.name = "Wide", .desc = "Wide Text", .type = ALPHATEXT, .length = 200},
        {.name = "Def_Desc", .desc = "Definition Text", .type = MEMOTEXT36},
        {.name = "Phone1_Src", .desc = "Phone 1 Kind", .type = ALPHATEXT, .length = 20},
    };
}

// The matter file's lookup files, each found by its first field.
struct LookupDefs {
    // The first field has the same type as the matter's Client_ID, and the index is built on it,
    // so a code in the matter can find its client. The date, time and money fields give lookups
    // something other than text to show.
    PlainDef client{{{.name = "Client_ID", .desc = "Client", .type = CLIENTID},
                     {.name = "Name", .desc = "Client Name", .type = ALPHATEXT, .length = 40},
                     {.name = "Desc", .desc = "Description", .type = ALPHATEXT, .length = 40},
                     {.name = "Since", .desc = "Client Since", .type = DATEVAL},
                     {.name = "Call_Time", .desc = "Call Time", .type = TIMEVAL},
                     {.name = "Balance", .desc = "Balance", .type = MONEYVAL}},
                    {{.name = "Client", .segs = {{"Client_ID"}}}}};
    // Timekeeper records are found by Empl, although the matter calls its own field Timekeeper:
    // the types match, not the names.
    PlainDef tkpr{{{.name = "Empl", .desc = "Timekeeper", .type = TKPR},
                   {.name = "Initials", .desc = "Initials", .type = ALPHATEXT, .length = 6},
                   {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 40}},
                  {{.name = "Empl", .segs = {{"Empl"}}}}};
    PlainDef category{{{.name = "Category_Number", .desc = "Category", .type = CATNO},
                       {.name = "Code_Set", .desc = "Code Set", .type = ALPHATEXT, .length = 10},
                       {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 40}},
                      {{.name = "Category", .segs = {{"Category_Number"}}}}};
    // Here the code is not the text people read: Alpha_Code carries that, and Tcode_Type is a
    // plain number.
    PlainDef tcode{{{.name = "Tcode", .desc = "Code", .type = TCODE},
                    {.name = "Alpha_Code", .desc = "Alpha Code", .type = ALPHATEXT, .length = 10},
                    {.name = "Tcode_Type", .desc = "Type", .type = SHORTVAL}},
                   {{.name = "Tcode", .segs = {{"Tcode"}}}}};
    // Tcode_Translation holds the number of a transaction code, so one lookup can lead on to
    // another.
    PlainDef task{{{.name = "Phase_Activity_ID", .desc = "Task", .type = TASKCODE},
                   {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 40},
                   {.name = "Tcode_Translation", .desc = "Translation", .type = SHORTVAL}},
                  {{.name = "Task", .segs = {{"Phase_Activity_ID"}}}}};
    PlainDef user{{{.name = "User_ID", .desc = "User", .type = USERID},
                   {.name = "User_Init", .desc = "Initials", .type = ALPHATEXT, .length = 6},
                   {.name = "User_Name", .desc = "Name", .type = ALPHATEXT, .length = 40}},
                  {{.name = "User", .segs = {{"User_ID"}}}}};
    // The short macro code is the key, and the memo holds the text it stands for.
    PlainDef macro{{{.name = "Macro_Text", .desc = "Macro", .type = MACROID},
                    {.name = "Full_Text", .desc = "Full Text", .type = MEMOTEXT}},
                   {{.name = "Macro", .segs = {{"Macro_Text"}}}}};

    // Lookup keys to (definition, base name).
    void registerIn(LookupSystem& sys) {
        // Replaces the system's whole list of files. The entries hold the addresses of the
        // definitions above, so this object has to stay in place while lookups can be made. The
        // base names must be the ones used when the files are filled, such as "EXCLIENT" in
        // fillClients(), or a lookup would open a different file.
        sys.files = {{"0", {&client, "EXCLIENT"}}, {"3", {&tkpr, "EXTKPR"}}, {"4", {&category, "EXCAT"}},
                     {"5", {&tcode, "EXTCODE"}},   {"6", {&task, "EXTASK"}}, {"8", {&user, "EXUSER"}},
                     {"11", {&macro, "EXMACRO"}}};
    }
};

// A scratch data folder with the client file filled and the matter file open.
class RecordsTest : public lookuptest::EngineTest {
protected:
    // The base class goes first, as the files need its scratch folder. The evaluators are
    // installed and the lookup definitions registered before the matter file is opened, so its
    // record finds both. The client file is filled and let go before that too. If the matter file
    // does not open, the ASSERT stops here, before its record is used.
    void SetUp() override {
        EngineTest::SetUp();
        installRecEvaluators();
        defs_.registerIn(sys_);
        matterDef_ = std::make_unique<RecDef>(sys_, matterFields(),
                                              std::vector<IdxRow>{{.name = "Code", .segs = {{"Code"}}}});
        fillClients();
        matter_ = std::make_unique<LUFile>(*matterDef_, "EXMATTER");
        ASSERT_TRUE(matter_->isOpen());
        // Starts every test from an initialized record, so a test sets only the fields it is
        // about.
        matter_->rec()->initializeRecord();
    }
    // The matter file is closed first, while its folder and the evaluator factory are still there.
    // The base class is torn down last.
    void TearDown() override {
        matter_.reset();
        // Nothing here should have asked for a field a record does not have.
        if (!reportsExpected_) {
            // Each report the handler collected becomes a failure of its own, so a wrong field
            // name is noticed even when the results look right. A test that provokes reports sets
            // reportsExpected_ to leave this out.
            for (const auto& r : handler_.reports) ADD_FAILURE() << "report " << r.code << ": " << r.message;
        }
        // The factory is shared by the whole program. Clearing it keeps the expression evaluators
        // out of tests that do not install them.
        setRecEvaluatorFactory(nullptr);
        EngineTest::TearDown();
    }

    void fillClients() {
        // The file object is local, so it is gone when the function returns and SetUp goes on to
        // open the matter file. The function is void because ASSERT_TRUE leaves it with a plain
        // return.
        LUFile f(defs_.client, "EXCLIENT");
        ASSERT_TRUE(f.add({{"Client_ID", "C100"},
                           {"Name", "Acme & Sons"},
                           {"Desc", "Widgets"},
                           {"Since", "03/04/2005"},
                           {"Call_Time", "13:05:09"},
                           {"Balance", "1234.5"}}));
        // The second client has an empty name and no date, time or balance, for lookups that find
        // a record with nothing to show.
        ASSERT_TRUE(f.add({{"Client_ID", "C200"}, {"Name", ""}, {"Desc", "No name"}}));
    }
    // The files of the other codes, for the tests that show them.
    void fillCodeFiles() {
        {
            // Each file is opened in a block of its own, so one is let go before the next is
            // opened.
            LUFile f(defs_.tkpr, "EXTKPR");
            ASSERT_TRUE(f.add({{"Empl", "7"}, {"Initials", "JR"}, {"Name", "Jane Roe"}}));
        }
        {
            LUFile f(defs_.category, "EXCAT");
            ASSERT_TRUE(
                f.add({{"Category_Number", "12"}, {"Code_Set", "LIT"}, {"Description", "Litigation"}}));
        }
        {
            LUFile f(defs_.tcode, "EXTCODE");
            ASSERT_TRUE(f.add({{"Tcode", "41"}, {"Alpha_Code", "FEES"}, {"Tcode_Type", "2"}}));
        }
        {
            LUFile f(defs_.task, "EXTASK");
            // The "41" is the transaction code stored just above, so following the translation of
            // L110 leads to FEES.
            ASSERT_TRUE(f.add({{"Phase_Activity_ID", "L110"},
                               {"Description", "Fact investigation"},
                               {"Tcode_Translation", "41"}}));
        }
        {
            LUFile f(defs_.user, "EXUSER");
            ASSERT_TRUE(f.add({{"User_ID", "JDOE"}, {"User_Init", "JD"}, {"User_Name", "John Doe"}}));
        }
        {
            LUFile f(defs_.macro, "EXMACRO");
            ASSERT_TRUE(f.add({{"Macro_Text", "TEL"}, {"Full_Text", "Telephone conference"}}));
        }
    }

    // Usable from the end of SetUp until TearDown, which drops the matter file.
    CtRecObj& rec() { return *matter_->rec(); }
    // The name has to be one of those in matterFields(), since set() and text() use the pointer at
    // once.
    BaseFld* fld(const char* name) { return rec().fldPtr(name); }
    // The value is converted from text by the field itself, so dates and numbers are given as they
    // would be typed: "3/7/2024" or "12".
    void set(const char* name, const char* text) { fld(name)->cvtFromStr(text); }
    std::string text(const char* name) {
        const char* t = fld(name)->cvtToStr();
        // A field that has no text to give returns null, which becomes an empty string here, so
        // tests can compare without a check.
        return t ? t : "";
    }

    // The order of these members matters. matterDef_ refers to sys_, sys_ holds addresses inside
    // defs_, and matter_ is built on *matterDef_. Members are destroyed from the last to the
    // first, so the file goes before its definition, and the definition before the system.
    LookupSystem sys_;
    LookupDefs defs_;
    std::unique_ptr<RecDef> matterDef_;
    std::unique_ptr<LUFile> matter_;
    // Set to true by a test that asks for something the records do not have, so that TearDown does
    // not count the reports as failures.
    bool reportsExpected_ = false;
};

}  // namespace rectest

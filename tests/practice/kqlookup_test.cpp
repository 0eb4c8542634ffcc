// The practice-management code files: calendar codes, timekeepers,
// categories, transaction codes and task codes, with their defaults, field
// and record rules, searches and mirror settings.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "practice/kqfilemgr.h"
#include "practice/kqlookup.h"
#include "practice_fixtures.h"
#include "records/errlist.h"
#include "records/genericfile.h"

namespace practicetest {
namespace {

// Tests here change the program number and the installed flags, which are global, so the fixture
// saves them in SetUp and puts them back in TearDown.
class KQLookupTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        savedProgram_ = gv->gvProgramId;
        savedBilling_ = gv->gvWBInstalled;
        savedTrust_ = gv->gvTRInstalled;
    }
    void TearDown() override {
        gv->gvProgramId = savedProgram_;
        gv->gvWBInstalled = savedBilling_;
        gv->gvTRInstalled = savedTrust_;
        PracticeFolderTest::TearDown();
    }
    // Only the kind changes with the argument, 2 for on and 0 for off. The link path and program
    // number 2 are set either way, so neither can explain a difference between the two results.
    void setQuickBooks(bool on) {
        globalsKQ().quickBooksKind = on ? 2 : 0;
        globalsKQ().quickBooksLink = "C:\\Books\\firm.qbw";
        gv->gvProgramId = 2;
    }
    // Runs the record's validation and joins the two parallel lists into "field:message" strings,
    // in the order reported. It also holds validateRec to its return value, which must be true
    // exactly when no error was listed.
    static std::vector<std::string> errorsOf(CtRecObj& r) {
        ErrListObj errors;
        const bool ok = r.validateRec(errors);
        std::vector<std::string> out;
        for (int i = 0; i < errors.count(); ++i)
            out.push_back(errors.fldNames[size_t(i)] + ":" + errors.messages[size_t(i)]);
        EXPECT_EQ(ok, out.empty());
        return out;
    }
    // Adds a record with the fields given as name, text pairs.
    static void add(CtFileObj& file, const std::vector<std::pair<const char*, std::string>>& values) {
        file.rec()->initializeRecord();
        for (const auto& [name, value] : values) file.rec()->fldRef(name).cvtFromStr(value.c_str());
        ASSERT_TRUE(file.addRecordPF());
    }

private:
    int32_t savedProgram_ = 0, savedBilling_ = 0, savedTrust_ = 0;
};

TEST_F(KQLookupTest, EachFileIsCreatedFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    // Describes one code file and the records to put in it. The first pair of each record must be
    // its unique key, because the duplicate check and the search both use it. The factory builds a
    // new definition to compare with the stored one.
    struct Family {
        const char* label;
        const char* storedName;
        int32_t no;
        int fields;
        std::function<std::unique_ptr<FileDefObj>()> fresh;
        std::vector<std::vector<std::pair<const char*, std::string>>> rows;
    };
    const Family families[] = {
        {"calendar code",
         "KQSYSTEM\\KQCALCOD",
         KQ_FILE_CALCOD,
         12,
         [] { return std::unique_ptr<FileDefObj>(new KQCalRefFileDefObj()); },
         {{{"Cal_Code", "HEARING"}, {"Type", "E"}},
          {{"Cal_Code", "CALL"}},
          {{"Cal_Code", "FILE"}, {"Type", "E"}}}},
        {"timekeeper",
         "KQSYSTEM\\KQEMPL",
         KQ_FILE_EMPL,
         5,
         [] { return std::unique_ptr<FileDefObj>(new KQTkprFileDefObj()); },
         {{{"Empl", "1"}, {"Name", "Ann"}, {"Initials", "AB"}},
          {{"Empl", "7"}, {"Name", "Boris"}, {"Initials", "BC"}},
          {{"Empl", "12"}, {"Name", "Cora"}, {"Initials", "CD"}}}},
        {"category",
         "KQSYSTEM\\KQCAT",
         KQ_FILE_CAT,
         3,
         [] { return std::unique_ptr<FileDefObj>(new KQCatFileDefObj()); },
         {{{"Category_Number", "1"}, {"Description", "Litigation"}},
          {{"Category_Number", "2"}, {"Description", "Estates"}},
          {{"Category_Number", "30"}, {"Description", "Tax"}}}},
        {"transaction code",
         "KQSYSTEM\\KQTCODE",
         KQ_FILE_TCODE,
         12,
         [] { return std::unique_ptr<FileDefObj>(new KQTcodeFileDefObj()); },
         {{{"Tcode", "1"}, {"Alpha_Code", "CON"}},
          {{"Tcode", "2"}, {"Alpha_Code", "TRV"}},
          {{"Tcode", "3"}, {"Alpha_Code", "PHO"}}}},
        {"task code",
         "KQSYSTEM\\KQTBCODE",
         KQ_FILE_TBCODE,
         3,
         [] { return std::unique_ptr<FileDefObj>(new KQTaskCodeFileDefObj()); },
         {{{"Phase_Activity_ID", "L100"}, {"Tcode_Translation", "0"}},
          {{"Phase_Activity_ID", "L200"}, {"Tcode_Translation", "0"}},
          {{"Phase_Activity_ID", "P300"}, {"Tcode_Translation", "0"}}}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.label);
        std::set<uint32_t> added;
        {
            std::unique_ptr<CtFileObj> file = newKQFileObj(0, family.no, 0);
            ASSERT_NE(file, nullptr);
            ASSERT_TRUE(file->isOpen());
            EXPECT_EQ(file->fileDef()->fieldCount(), family.fields);
            for (const auto& row : family.rows) {
                add(*file, row);
                added.insert(file->getCurrSeqNo());
            }
            // The first field is a unique key.
            file->rec()->initializeRecord();
            file->rec()->fldRef(family.rows[0][0].first).cvtFromStr(family.rows[0][0].second.c_str());
            EXPECT_FALSE(file->addRecordPF());
        }
        // The block above closed the file, so the reads below go through a new object. Indexes
        // count from 1, and each must return the very records added; an index that left some out
        // by a condition would fail here.
        std::unique_ptr<CtFileObj> file = newKQFileObj(0, family.no, 0);
        for (int k = 1; k <= file->fileDef()->indexCount(); ++k) {
            file->setIndex(k);
            std::set<uint32_t> read;
            for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT))
                read.insert(file->getCurrSeqNo());
            EXPECT_EQ(read, added) << k;
        }
        // The main search finds each key by its text.
        file->setIndex(0);
        // Index 0 is set once, and checking it after each search shows that searchMain leaves the
        // caller's choice in place.
        for (const auto& row : family.rows) {
            ASSERT_TRUE(file->searchMain(row[0].second.c_str())) << row[0].second;
            EXPECT_EQ(text(*file->rec(), row[0].first), row[0].second);
            EXPECT_EQ(file->currentIndex(), 0);
        }
        EXPECT_FALSE(file->searchMain("99"));
        // Emptied first so that no definition already held in this map stands in for the one
        // stored with the file. The fresh definition then goes through staticFileInit before the
        // two are compared.
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(family.storedName, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        auto fresh = family.fresh();
        fresh->staticFileInit();
        EXPECT_EQ(stored.fileDef()->compareToNew(*fresh), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Colors are stored as numbers: 0 is black and 16777215, hexadecimal FFFFFF, is white. The default
// amount reads 0.00, so its text form keeps two decimals even for zero.
TEST_F(KQLookupTest, ANewCalendarCodeIsATaskInBlackOnWhite) {
    KQCalRefFileObj codes(0);
    CtRecObj& r = *codes.rec();
    r.initializeRecord();
    const std::pair<const char*, const char*> expected[] = {
        {"Type", "T"}, {"Priority", "5"}, {"Amount", "0.00"}, {"Txt_Color", "0"}, {"Bk_Color", "16777215"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(text(r, name), value) << name;
    std::string message;
    int code = 0;
    // 9 still passes and 10 fails with code 5, so the upper limit is 9 and the default of 5 lies
    // inside it.
    EXPECT_TRUE(r.validateFld("Priority", "9", message, code, nullptr));
    EXPECT_FALSE(r.validateFld("Priority", "10", message, code, nullptr));
    EXPECT_EQ(code, 5);
    r.fldRef("Cal_Code").cvtFromStr("HEARING");
    r.fldRef("Desc").cvtFromStr("Court hearing");
    EXPECT_EQ(codes.kqRec()->recInfoMsg(), "\r\nCalendar Code: HEARING\r\nDescription: Court hearing\r\n");
}

TEST_F(KQLookupTest, TheBillCodeRunsFromZeroToFour) {
    KQTcodeFileObj tcodes(0);
    CtRecObj& r = *tcodes.rec();
    r.initializeRecord();
    const std::pair<const char*, bool> cases[] = {{"0", true}, {"4", true}, {"5", false}, {"-1", false}};
    for (const auto& [value, valid] : cases) {
        SCOPED_TRACE(value);
        std::string message;
        int code = 0;
        EXPECT_EQ(r.validateFld("Bill_Code", value, message, code, nullptr), valid);
        if (!valid) {
            EXPECT_EQ(code, 5);
            EXPECT_EQ(message, fldValMsg(5, -1));
        }
    }
    std::string message;
    int code = 0;
    // With the field passed, the message is the one fldValMsg gives for 14; with null, as in the
    // loop above, it is the one for -1.
    EXPECT_FALSE(r.validateFld("Bill_Code", "7", message, code, r.fldPtr("Bill_Code")));
    EXPECT_EQ(message, fldValMsg(5, 14));
    // The description is shortened in the record's text.
    r.fldRef("Tcode").cvtFromStr("3");
    r.fldRef("Desc").cvtFromStr(std::string(120, 'd').c_str());
    EXPECT_EQ(tcodes.kqRec()->recInfoMsg(),
              "\r\nTcode Number: 3\r\nDescription: " + std::string(97, 'd') + "...\r\n");
}

TEST_F(KQLookupTest, QuickBooksRulesOfTheCodeRecords) {
    KQTkprFileObj timekeepers(0);
    KQCatFileObj categories(0);
    KQTcodeFileObj tcodes(0);
    // withRules holds the errors in the order validation reports them. The first timekeeper breaks
    // two rules and must get both errors, Name before Initials, so the first error does not end
    // the check.
    struct Case {
        const char* label;
        CtFileObj* file;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<std::string> withRules;
    };
    const Case cases[] = {
        {"timekeeper with a colon, no initials",
         &timekeepers,
         {{"Empl", "1"}, {"Name", "Ann:Lee"}, {"Initials", ""}},
         {"Name:Invalid QuickBooks Name. Colon not allowed.", "Initials:QuickBooks needs Initials."}},
        {"timekeeper without a name",
         &timekeepers,
         {{"Empl", "1"}, {"Initials", "AL"}},
         {"Name:QuickBooks requires Name."}},
        {"timekeeper complete", &timekeepers, {{"Empl", "1"}, {"Name", "Ann"}, {"Initials", "AL"}}, {}},
        {"category without a description",
         &categories,
         {{"Category_Number", "1"}},
         {"Description:QuickBooks requires Desc."}},
        {"category with a colon",
         &categories,
         {{"Category_Number", "1"}, {"Description", "Tax:Fed"}},
         {"Description:Invalid QuickBooks Name. Colon not allowed in Description."}},
        {"transaction code without alpha code",
         &tcodes,
         {{"Tcode", "1"}},
         {"Alpha_Code:QuickBooks requires Alpha Code."}},
        {"transaction code complete", &tcodes, {{"Tcode", "1"}, {"Alpha_Code", "CON"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case runs first with QuickBooks off, when no error is expected, and then on with
        // the same values, so the errors listed come from the QuickBooks rules and not from the
        // ordinary record checks.
        for (bool rules : {false, true}) {
            SCOPED_TRACE(rules);
            setQuickBooks(rules);
            CtRecObj& r = *c.file->rec();
            r.initializeRecord();
            for (const auto& [name, value] : c.values) r.fldRef(name).cvtFromStr(value);
            EXPECT_EQ(errorsOf(r), rules ? c.withRules : std::vector<std::string>{});
        }
    }
    // Outside the practice-management program the rules do not apply.
    setQuickBooks(true);
    // QuickBooks stays switched on and the record lacks both name and initials, which would give
    // errors in program 2; the change to program 20 alone silences them.
    gv->gvProgramId = 20;
    timekeepers.rec()->initializeRecord();
    timekeepers.rec()->fldRef("Empl").cvtFromStr("1");
    EXPECT_TRUE(errorsOf(*timekeepers.rec()).empty());
}

TEST_F(KQLookupTest, TaskCodePrefixesDecideTheirTransactionCode) {
    {
        // The transaction codes are stored and their file closed before the task records are
        // checked. Code 3 has type F, a fee, and code 4 has type E; whether an expense task code
        // may use them depends on that type.
        KQTcodeFileObj tcodes(0);
        add(tcodes, {{"Tcode", "3"}, {"Exp_Adv_Fee_Type", "F"}});
        add(tcodes, {{"Tcode", "4"}, {"Exp_Adv_Fee_Type", "E"}});
    }
    KQTaskCodeFileObj tasks(0);
    const std::string none = "";
    struct Case {
        const char* id;
        const char* tcode;
        std::string error;
    };
    // An id counts as expense or activity when E or A leads a code such as E100; E10 is too short,
    // and EX100 has a letter in second place. Such an id needs a nonzero transaction code, and an
    // expense id may not take a fee code, while other ids must keep 0. So E100 passes with 4 but
    // fails with 0 or 3, and A100 passes with 3.
    const Case cases[] = {
        {"E100", "0", "Expenses and Advances require Tcode Translation."},
        {"A100", "0", "Expenses and Advances require Tcode Translation."},
        {"L100", "3", "Only Expense and Activity Task Codes can have a non-zero Tcode."},
        {"L100", "0", none},
        {"E100", "3", "Fee Tcode not allowed on expense Task Codes."},
        {"E100", "4", none},
        {"A100", "3", none},
        {"E10", "0", none},  // three characters: no prefix
        {"E10", "4", "Only Expense and Activity Task Codes can have a non-zero Tcode."},
        {"EX100", "4", "Only Expense and Activity Task Codes can have a non-zero Tcode."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.tcode);
        CtRecObj& r = *tasks.rec();
        r.initializeRecord();
        r.fldRef("Phase_Activity_ID").cvtFromStr(c.id);
        r.fldRef("Tcode_Translation").cvtFromStr(c.tcode);
        // The error is reported under the upper-case field name, so the expected text differs in
        // case from the name used to set the field.
        const std::vector<std::string> expected =
            c.error.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>{"TCODE_TRANSLATION:" + c.error};
        EXPECT_EQ(errorsOf(r), expected);
    }
    // The last case was rejected, yet its 4 is still in the field: validation reports an error and
    // does not correct the value.
    EXPECT_EQ(text(*tasks.rec(), "Tcode_Translation"), "4");
}

// With trust on and billing off, the timekeeper file has one system to carry changes to, its
// switch is on and it is not secondary. The switch is also on in both billing rows, but the system
// count is 0 there, so needToSync stays false.
TEST_F(KQLookupTest, OnlyTrustAccountingWithoutBillingTakesTimekeepersToBilling) {
    struct Case {
        int billing;
        int trust;
        int systems;
        bool enabled;
        bool secondary;
    };
    const Case cases[] = {
        {0, 1, 1, true, false},
        {1, 0, 0, true, true},
        {1, 1, 0, true, true},
        {0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "billing " << c.billing << " trust " << c.trust);
        gv->gvWBInstalled = c.billing;
        gv->gvTRInstalled = c.trust;
        KQTkprFileObj timekeepers(0);
        EXPECT_EQ(timekeepers.syncCount, c.systems);
        EXPECT_EQ(timekeepers.syncSw[0] != 0, c.enabled);
        EXPECT_EQ(timekeepers.needToSync(), c.systems == 1 && c.enabled);
        EXPECT_EQ(timekeepers.isSyncSecondary(), c.secondary);
        EXPECT_EQ(timekeepers.fileMgr, &kqFileManager());
        // The other code files never carry their changes to billing.
        KQCatFileObj categories(0);
        KQTcodeFileObj tcodes(0);
        KQTaskCodeFileObj tasks(0);
        KQCalRefFileObj calendar(0);
        for (KQFileObj* f : std::vector<KQFileObj*>{&categories, &tcodes, &tasks, &calendar})
            EXPECT_FALSE(f->needToSync());
        // Unlike the timekeepers' switch, this one follows billing alone: with only trust
        // installed it is off. With billing installed it is on, though needToSync is still false.
        EXPECT_EQ(categories.syncSw[0] != 0, c.billing != 0);
    }
}

}  // namespace
}  // namespace practicetest

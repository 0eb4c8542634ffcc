// The account file over real files: its postings with the worked numbers of
// the balance rules, the retained-earnings account's upkeep in the globals and
// the log, the edit that keeps others' postings, and the stored definition's
// version check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixtures.h"

namespace {

using namespace ledgertest;

class GLAccountTest : public GLClientFolderTest {
protected:
    void SetUp() override {
        GLClientFolderTest::SetUp();
        // Fiscal year from January; the period after May 2011 (June) is current.
        loadLog(5, 11, 1);
        ASSERT_EQ(globalsGL().periodIndex, 5);
    }
    void post(const std::string& acct, int32_t date, char dbcr, double amount, bool on) {
        AccountFileObj file(0);
        file.updateAcctBals({acct, date, dbcr, amount}, on);
    }
    // Balances with `amount` at the 1-based positions given, zero elsewhere.
    static std::vector<double> at(std::initializer_list<int> ks, double amount) {
        std::vector<double> v(36, 0.0);
        for (int k : ks) v[size_t(k - 1)] = amount;
        return v;
    }
};

TEST_F(GLAccountTest, APostingCarriesForwardToTheCurrentPeriodAndIsTakenBackExactly) {
    addAccount("1010.00", 'A', 'D');
    post("1010.00", day(3, 15, 11), 'D', 100.00, true);
    EXPECT_EQ(balances("1010.00"), at({3, 4, 5, 6}, 100.00));
    post("1010.00", day(3, 15, 11), 'D', 100.00, false);
    EXPECT_EQ(balances("1010.00"), at({}, 0));
    // A credit to a debit account goes the other way.
    post("1010.00", day(6, 1, 11), 'C', 20.25, true);
    EXPECT_EQ(balances("1010.00"), at({6}, -20.25));
}

TEST_F(GLAccountTest, IncomeAndExpenseEntriesAlsoGoToTheRetainedEarningsAccount) {
    struct Case {
        char reBalType;
        double reAmount;
    };
    for (const Case& c : {Case{'D', 100.00}, Case{'C', -100.00}}) {
        SCOPED_TRACE(c.reBalType);
        std::filesystem::remove(native("gl1/k9mstr.dat"));
        std::filesystem::remove(native("gl1/k9mstr.idx"));
        addAccount("5000.00", 'E', 'D');
        addAccount("3900.00", 'R', c.reBalType);
        post("5000.00", day(3, 15, 11), 'D', 100.00, true);
        EXPECT_EQ(balances("5000.00"), at({3}, 100.00));
        EXPECT_EQ(balances("3900.00"), at({3, 4, 5, 6}, c.reAmount));
    }
    // Without a retained-earnings account only the expense account changes.
    std::filesystem::remove(native("gl1/k9mstr.dat"));
    std::filesystem::remove(native("gl1/k9mstr.idx"));
    globalsGL().retainedSeqNo = 0;
    addAccount("5000.00", 'E', 'D');
    addAccount("3900.00", 'A', 'D');
    post("5000.00", day(3, 15, 11), 'D', 100.00, true);
    EXPECT_EQ(balances("5000.00"), at({3}, 100.00));
    EXPECT_EQ(balances("3900.00"), at({}, 0));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GLAccountTest, OlderEntriesGoToTheirYearAndCarryThroughTheLaterYears) {
    addAccount("1010.00", 'A', 'D');
    // The previous fiscal year: from its period to the year's end, then up to now.
    post("1010.00", day(10, 5, 10), 'D', 10.00, true);
    EXPECT_EQ(balances("1010.00"), at({22, 23, 24, 1, 2, 3, 4, 5, 6}, 10.00));
    post("1010.00", day(10, 5, 10), 'D', 10.00, false);
    // Each year begins on its first day: the fiscal year's first day is this
    // year's, the day before it last year's, the prior year's first day last
    // year's too.
    struct Edge {
        int32_t date;
        std::initializer_list<int> ks;
    };
    for (const Edge& e : {Edge{day(1, 1, 11), {1, 2, 3, 4, 5, 6}},
                          Edge{day(12, 31, 10), {24, 1, 2, 3, 4, 5, 6}},
                          Edge{day(1, 1, 10), {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 1, 2, 3, 4, 5, 6}}}) {
        post("1010.00", e.date, 'D', 3.00, true);
        EXPECT_EQ(balances("1010.00"), at(e.ks, 3.00)) << e.date;
        post("1010.00", e.date, 'D', 3.00, false);
    }
    // Older than the year before last: into the oldest year.
    post("1010.00", day(2, 1, 8), 'D', 1.00, true);
    std::vector<double> want = at({}, 0);
    for (int k = 26; k <= 36; ++k) want[size_t(k - 1)] = 1.00;
    for (int k = 13; k <= 24; ++k) want[size_t(k - 1)] = 1.00;
    for (int k = 1; k <= 6; ++k) want[size_t(k - 1)] = 1.00;
    EXPECT_EQ(balances("1010.00"), want);
}

TEST_F(GLAccountTest, ARetainedNumberOfAnotherAccountTypeCountsAsNone) {
    addAccount("5000.00", 'E', 'D');
    const uint32_t other = addAccount("1200.00", 'A', 'D');
    globalsGL().retainedSeqNo = int32_t(other);
    post("5000.00", day(3, 15, 11), 'D', 100.00, true);
    EXPECT_EQ(balances("5000.00"), at({3}, 100.00));
    EXPECT_EQ(balances("1200.00"), at({}, 0));
    EXPECT_EQ(handler_.expressions(), std::vector<std::string>{"rec()->type() == 'R'"});
}

TEST_F(GLAccountTest, TheRetainedEarningsAccountIsKeptInTheGlobalsAndTheLog) {
    const uint32_t first = addAccount("3900.00", 'R', 'C');
    EXPECT_EQ(globalsGL().retainedSeqNo, int32_t(first));
    EXPECT_EQ(logRetained(), int32_t(first));
    const uint32_t second = addAccount("3950.00", 'R', 'C');
    EXPECT_EQ(globalsGL().retainedSeqNo, int32_t(second));
    EXPECT_EQ(logRetained(), int32_t(second));
    addAccount("1010.00", 'A', 'D');
    EXPECT_EQ(logRetained(), int32_t(second));
    {
        AccountFileObj file(0);
        ASSERT_TRUE(file.searchAcct("3950.00"));
        file.acctRec()->fldRef("TYPE").cvtFromStr("A");
        EXPECT_TRUE(file.updateEditRecord());
    }
    EXPECT_EQ(globalsGL().retainedSeqNo, 0);
    EXPECT_EQ(logRetained(), 0);
    {
        AccountFileObj file(0);
        ASSERT_TRUE(file.searchAcct("3900.00"));
        file.acctRec()->fldRef("DESC").cvtFromStr("Retained");
        EXPECT_TRUE(file.updateEditRecord());
    }
    EXPECT_EQ(globalsGL().retainedSeqNo, int32_t(first));
    EXPECT_EQ(logRetained(), int32_t(first));
}

TEST_F(GLAccountTest, AnEditIsAppliedAsADifferenceSoOthersPostingsSurvive) {
    // With record locks, in an exclusive task without them (the conversion's
    // own mode) and in a protected exclusive task.
    struct Mode {
        int exclusive, protectedExclusive;
    };
    for (const Mode m : {Mode{0, 0}, Mode{1, 0}, Mode{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "exclusive " << m.exclusive << ", protected " << m.protectedExclusive);
        std::filesystem::remove(native("gl1/k9mstr.dat"));
        std::filesystem::remove(native("gl1/k9mstr.idx"));
        gv->gvExclusiveTask = m.exclusive;
        gv->gvProtectedExclusive = m.protectedExclusive;
        addAccount("1010.00", 'A', 'D');
        {
            AccountFileObj file(0);
            ASSERT_TRUE(file.searchAcct("1010.00"));
            file.acctRec()->setBalance(2, 10.00);
            ASSERT_TRUE(file.updateRecord());
        }
        {
            AccountFileObj editor(0);
            ASSERT_TRUE(editor.searchAcct("1010.00"));
            // Another user posts 50.00 to period 2 after the editor read the account.
            post("1010.00", day(2, 3, 11), 'D', 50.00, true);
            EXPECT_DOUBLE_EQ(balances("1010.00")[1], 60.00);
            editor.acctRec()->setBalance(2, 20.00);
            editor.acctRec()->fldRef("UNDERSCORE").cvtFromStr("Y");
            ASSERT_TRUE(editor.updateEditRecord());
        }
        std::vector<double> b = balances("1010.00");
        EXPECT_DOUBLE_EQ(b[1], 70.00);
        EXPECT_DOUBLE_EQ(b[2], 50.00);  // the other user's carry-forward is kept
        {
            AccountFileObj check(0);
            ASSERT_TRUE(check.searchAcct("1010.00"));
            EXPECT_EQ(std::string(check.acctRec()->fldRef("UNDERSCORE").cvtToStr()), "N");
        }
        // Without anyone else's posting the change goes in once: 70.00 raised
        // by 5.00 stores 75.00.
        {
            AccountFileObj editor(0);
            ASSERT_TRUE(editor.searchAcct("1010.00"));
            editor.acctRec()->setBalance(2, 75.00);
            ASSERT_TRUE(editor.updateEditRecord());
        }
        b = balances("1010.00");
        EXPECT_DOUBLE_EQ(b[1], 75.00);
        EXPECT_DOUBLE_EQ(b[2], 50.00);
    }
}

TEST(GLVersionCheck, TheStoredDefinitionMustNotBeOlderThanTheProgram) {
    struct Case {
        const char* stored;
        int location;
    };
    const Case cases[] = {
        {"16, 0, 0, 0157", 0}, {"16, 0, 0, 150", 5}, {"16, 1, 0, 0", 0},    {"16, 0, 1, 0", 0},
        {"15, 9, 9, 999", 1},  {"17, 0, 0, 0", 2},   {"16, 1, 2, 1084", 0}, {"garbage", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(glVersionCheckLocation(c.stored), c.location) << c.stored;
}

class GLAccountVersionTest : public GLClientFolderTest {
protected:
    // Stores a definition of the account file with another version text.
    void storeVersion(const std::string& version) {
        { AccountFileObj made(0); }
        AccountFileDefObj def;
        def.staticFileInit();
        struct Writer : CtFileObj {
            Writer(FileDefObj& d, const std::string& name) {
                def_ = &d;
                openFile(name, 0);
            }
        } writer(def, "gl1\\k9mstr");
        def.defVersion = version;
        EngineResourceFile resources(writer);
        def.writeDefToFile(resources);
    }
};

TEST_F(GLAccountVersionTest, AnOlderStoredDefinitionEndsTheProgramUnlessTheCheckIsOff) {
    storeVersion("16, 0, 0, 150");
    ::unsetenv(GL_NO_VERSION_CHECK_ENV);
    { AccountFileObj file(0); }
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1190);
    EXPECT_EQ(handler_.reports[0].location, 5);
    EXPECT_EQ(handler_.reports[0].message, "File Version: (16, 0, 0, 150)");
    EXPECT_EQ(handler_.reports[0].source, "glfile");
    EXPECT_EQ(handler_.reports[0].fileName, "KDR Account");
    EXPECT_TRUE(handler_.reports[0].interactive);

    handler_.clear();
    storeVersion("16, 0, 0, 150");
    ::setenv(GL_NO_VERSION_CHECK_ENV, "1", 1);
    { AccountFileObj file(0); }
    ::unsetenv(GL_NO_VERSION_CHECK_ENV);
    EXPECT_TRUE(handler_.reports.empty());

    storeVersion("16, 1, 0, 0");
    { AccountFileObj file(0); }
    EXPECT_TRUE(handler_.reports.empty());

    // A stored definition without version text counts as version 0.
    storeVersion("");
    { AccountFileObj file(0); }
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1190);
    EXPECT_EQ(handler_.reports[0].location, 1);
    EXPECT_EQ(handler_.reports[0].message, "File Version: ()");
}

}  // namespace

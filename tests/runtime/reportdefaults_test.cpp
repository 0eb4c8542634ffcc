/*
 * Checks how report settings are stored as text lines of key, blank and value, and how each type
 * letter converts a value in both directions. Writing appends a line to the text, and reading
 * finds the key's line and converts the rest into an object passed with its type. Finding the key
 * and accepting its value are separate results: a bad value still returns true but raises a
 * counter on the reader. Dates depend on shared state, namely the clock, the date override and a
 * replaceable reference day, so tests that use them run in a fixture that resets that source. The
 * last test covers a separate copy of configuration entries.
 */
#include "runtime/reportdefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/errhandler.h"
#include "support/recording_handler.h"
#include "runtime/fatal_test_support.h"

namespace {

using runtime_test::FatalFixture;

// Report defaults read "today" from the fake clock: 03/05/2024.
class ReportDefaultsTest : public FatalFixture {
protected:
    // The reference day source is global, so one left installed would change the date keywords in
    // later tests.
    void TearDown() override {
        setSelReferenceDaySource(nullptr);
        FatalFixture::TearDown();
    }
    SelObjBase sel_;
};

TEST(SelDateText, ParseAndShow) {
    struct Case {
        const char* text;
        int32_t day;
    };
    // Days are Julian day numbers, and 0 stands for text that is not a date. Two-digit years turn
    // at 70: 69 gives 2069 and 70 gives 1970. 2/29/2000 is 2451545 + 59 = 2451604, while 1900 was
    // no leap year, so its 29 February gives 0. Surrounding blanks, a trailing slash and years
    // above 9999 are refused too.
    const Case parsed[] = {
        {"1/1/0", 2451545},
        {"12-31-69", SelDate::parseDate("12/31/2069")},
        {"2/29/2000", 2451604},
        {"12/31/1999", 2451544},
        {"1/1/1970", 2440588},
        {"12/31/9999", 5373484},
        {"2/29/1900", 0},
        {" 1/1/2000", 0},
        {"1/1/2000/", 0},
        {"1/1/", 0},
        {"13/1/2000", 0},
        {"1/1/10000", 0},
        {"1/32/2000", 0},
        {"a/1/2000", 0},
        {"", 0},
    };
    for (const Case& c : parsed) EXPECT_EQ(SelDate::parseDate(c.text), c.day) << c.text;
    EXPECT_EQ(SelDate::parseDate(nullptr), 0);
    EXPECT_EQ(SelDate::dateStr4(SelDate::parseDate("12-31-69")), "12/31/2069");
    EXPECT_EQ(SelDate::dateStr4(SelDate::parseDate("12/31/70")), "12/31/1970");

    EXPECT_EQ(SelDate::dateStr4(2451545), "01/01/2000");
    // Zero and negative days both count as the empty date and show the placeholder instead of
    // failing.
    EXPECT_EQ(SelDate::dateStr4(0), "mm/dd/yyyy");
    EXPECT_EQ(SelDate::dateStr4(-4), "mm/dd/yyyy");
    EXPECT_EQ(SelDate::dateStr4(1757585), "01/01/0100");
    EXPECT_EQ(SelDate::dateStr4(1757585 - 365 * 50), "");  // a day in the year 50
}

TEST(SelDateText, Snaps) {
    const int32_t feb10 = SelDate::parseDate("02/10/2000");
    // 2000 is divisible by 400 and so a leap year, which makes its February end on the 29th.
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToEndMonth(feb10)), "02/29/2000");
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToBegMonth(feb10)), "02/01/2000");
    // December is the case where stepping to the next month would also have to change the year.
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToEndMonth(SelDate::parseDate("12/10/1999"))), "12/31/1999");
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToEndYear(SelDate::parseDate("06/15/1950"))), "12/31/1950");
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToBegYear(SelDate::parseDate("06/15/1950"))), "01/01/1950");
    // The empty date's year 0 is read as 2000; without a month it has none.
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToBegYear(0)), "01/01/2000");
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToEndYear(0)), "12/31/2000");
    EXPECT_EQ(SelDate::snapToBegMonth(0), 0);
    EXPECT_EQ(SelDate::snapToEndMonth(0), 0);
    // The second argument supplies the month that the empty date lacks; its year is again read as
    // 2000, so month 2 ends on the 29th.
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToBegMonth(0, 3)), "03/01/2000");
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToEndMonth(0, 2)), "02/29/2000");
    // The following month would lie in the year 10000, which parseDate refuses, so the last month
    // needs its own check.
    EXPECT_EQ(SelDate::dateStr4(SelDate::snapToEndMonth(SelDate::parseDate("12/5/9999"))), "12/31/9999");
}

TEST_F(ReportDefaultsTest, KeysAreWholeKeysAtTheStartOfALine) {
    const std::string text =
        "ENDDATE 12/31/2011\r\n"
        "NOTE KEY 5 and MONTH 9\r\n"
        "KEY  7 \r\n"
        "MONTH 3\r\n"
        "MONTH 4\r\n"
        "LAST tail";
    std::string v;
    // DATE is only a part of ENDDATE; KEY and MONTH inside a value do not answer.
    EXPECT_FALSE(sel_.getDefValue(text, "DATE", 'X', &v));
    EXPECT_TRUE(sel_.getDefValue(text, "ENDDATE", 'X', &v));
    EXPECT_EQ(v, "12/31/2011");
    // Only the one blank after the key is a separator; the second blank in the line already
    // belongs to the value.
    EXPECT_TRUE(sel_.getDefValue(text, "KEY", 'X', &v));
    EXPECT_EQ(v, " 7 ");  // X keeps the blanks
    int32_t n = 0;
    EXPECT_TRUE(sel_.getDefValue(text, "KEY", 'I', &n));
    EXPECT_EQ(n, 7);
    // Set twice without deleting: the first line answers.
    EXPECT_TRUE(sel_.getDefValue(text, "MONTH", 'I', &n));
    EXPECT_EQ(n, 3);
    // A last line without its line end runs to the end of the text.
    EXPECT_TRUE(sel_.getDefValue(text, "LAST", 'X', &v));
    EXPECT_EQ(v, "tail");
    // An empty key matches no line, rather than the first one.
    EXPECT_FALSE(sel_.getDefValue(text, "", 'X', &v));
    // A key that is not found is reported through the return value alone and is not counted as
    // bad.
    EXPECT_EQ(sel_.badValueCount(), 0);
}

TEST_F(ReportDefaultsTest, DeletingTurnsOnlyTheKeysOwnLine) {
    std::string text = "MONTH1 5\r\nMONTH 3\r\nAB 1\r\n";
    // Deleting overwrites the first three characters with DEL and keeps the line, so MONTH1
    // becomes DELTH1 and the text does not change length.
    EXPECT_TRUE(sel_.delDefValue(text, "MONTH1"));
    EXPECT_EQ(text, "DELTH1 5\r\nMONTH 3\r\nAB 1\r\n");
    EXPECT_TRUE(sel_.delDefValue(text, "MONTH"));
    EXPECT_EQ(text, "DELTH1 5\r\nDELTH 3\r\nAB 1\r\n");
    // The key no longer matches its own line, so a second deletion finds nothing.
    EXPECT_FALSE(sel_.delDefValue(text, "MONTH"));
    int32_t n = -1;
    EXPECT_FALSE(sel_.getDefValue(text, "MONTH", 'I', &n));
    // A key that is not found leaves the target as it was.
    EXPECT_EQ(n, -1);
    // A key shorter than three characters loses its blank too: it answers no more.
    EXPECT_TRUE(sel_.delDefValue(text, "AB"));
    // The three characters of "AB " include the separator, so "AB 1" turns into "DEL1".
    EXPECT_EQ(text, "DELTH1 5\r\nDELTH 3\r\nDEL1\r\n");
    EXPECT_FALSE(sel_.getDefValue(text, "AB", 'I', &n));
}

TEST_F(ReportDefaultsTest, PlainValuesReadAndWritten) {
    std::string text;
    int32_t flag = 1, i = -42, l = 123456789;
    int16_t s = -7;
    uint8_t b = 9;
    double f = 3.14159;
    char c = 'Q';
    char chars[11] = "  abc ";
    std::string x = " keep  blanks ";
    sel_.setDefValue(text, "FLAG", 'B', &flag);
    sel_.setDefValue(text, "BYTE", 'b', &b);
    sel_.setDefValue(text, "CHAR", 'C', SelValue(&c, 1));
    sel_.setDefValue(text, "FLOAT", 'F', &f);
    sel_.setDefValue(text, "INT", 'I', &i);
    sel_.setDefValue(text, "LONG", 'L', &l);
    sel_.setDefValue(text, "SHORT", 'S', &s);
    // The second argument is the number of characters the object can hold, without the terminator:
    // 10 in an array of 11.
    sel_.setDefValue(text, "TEXT", 'A', SelValue(chars, 10));
    sel_.setDefValue(text, "RAW", 'X', &x);
    sel_.setDefValue(text, "ODD", 'Z', &i);
    // Flags are written as 0 or 1, so the byte 9 becomes 1. Floats are rounded to two decimals and
    // right-aligned in 12 characters after the separating blank. Text keeps its outer blanks, and
    // an unknown letter writes the key with an empty value.
    EXPECT_EQ(text,
              "FLAG 1\r\nBYTE 1\r\nCHAR Q\r\nFLOAT         3.14\r\nINT -42\r\nLONG 123456789\r\nSHORT -7\r\n"
              "TEXT   abc \r\nRAW  keep  blanks \r\nODD \r\n");

    int32_t flag2 = 0, i2 = 0, l2 = 0;
    int16_t s2 = 0;
    uint8_t b2 = 0;
    double f2 = 0;
    char c2 = 0;
    char chars2[4] = "xxx";
    std::string x2;
    EXPECT_TRUE(sel_.getDefValue(text, "FLAG", 'B', &flag2));
    EXPECT_TRUE(sel_.getDefValue(text, "BYTE", 'b', &b2));
    EXPECT_TRUE(sel_.getDefValue(text, "CHAR", 'C', SelValue(&c2, 1)));
    EXPECT_TRUE(sel_.getDefValue(text, "FLOAT", 'F', &f2));
    EXPECT_TRUE(sel_.getDefValue(text, "INT", 'I', &i2));
    EXPECT_TRUE(sel_.getDefValue(text, "LONG", 'L', &l2));
    EXPECT_TRUE(sel_.getDefValue(text, "SHORT", 'S', &s2));
    // Letter A drops the leading blanks that X would keep, so the two characters taken are "ab";
    // the array of 4 leaves room for the terminator.
    EXPECT_TRUE(sel_.getDefValue(text, "TEXT", 'A', SelValue(chars2, 2)));  // at most 2 characters
    EXPECT_TRUE(sel_.getDefValue(text, "RAW", 'X', &x2));
    EXPECT_TRUE(sel_.getDefValue(text, "ODD", 'Z', &i2));  // any other letter: nothing
    EXPECT_EQ(flag2, 1);
    EXPECT_EQ(b2, 1);
    EXPECT_EQ(c2, 'Q');
    // The digits beyond 3.14 were lost in writing, so this compares with the stored value and not
    // with f.
    EXPECT_DOUBLE_EQ(f2, 3.14);
    EXPECT_EQ(i2, -42);
    EXPECT_EQ(l2, 123456789);
    EXPECT_EQ(s2, -7);
    EXPECT_STREQ(chars2, "ab");
    EXPECT_EQ(x2, " keep  blanks ");
    EXPECT_EQ(sel_.badValueCount(), 0);
}

TEST_F(ReportDefaultsTest, BadValuesAreCountedAndLeaveTheObject) {
    const std::string text = "B 2\r\nb yes\r\nA t\x01x\xE9\r\nK KEY 153 12.5\r\nN 12.5\r\n";
    int32_t flag = 7;
    uint8_t byte = 7;
    // True means only that the key was found; callers learn of a refused value from the counter,
    // and the target keeps its old content.
    EXPECT_TRUE(sel_.getDefValue(text, "B", 'B', &flag));
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(sel_.badValueCount(), 1);
    EXPECT_TRUE(sel_.getDefValue(text, "b", 'b', &byte));
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(sel_.badValueCount(), 2);
    // Control characters and characters above 127 are copied but counted.
    char chars[8] = {};
    EXPECT_TRUE(sel_.getDefValue(text, "A", 'A', SelValue(chars, 7)));
    EXPECT_STREQ(chars, "t\x01x\xE9");
    // The count goes up once per offending character, so \x01 and \xE9 take it from 2 to 4.
    EXPECT_EQ(sel_.badValueCount(), 4);
    // A key value of other decimals, or without a key selector.
    double number = -1;
    // The stored selector 153 ends in 3 and this one in 2, so the number is refused.
    sel_.setKeySelector(152);
    EXPECT_TRUE(sel_.getDefValue(text, "K", 'K', &number));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(sel_.badValueCount(), 5);
    // This line holds a bare number without the KEY prefix and selector, which letter K needs.
    EXPECT_TRUE(sel_.getDefValue(text, "N", 'K', &number));
    EXPECT_EQ(sel_.badValueCount(), 6);
    sel_.setKeySelector(0);
    EXPECT_TRUE(sel_.getDefValue(text, "K", 'K', &number));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(sel_.badValueCount(), 7);
    sel_.resetBadValueCount();
    EXPECT_EQ(sel_.badValueCount(), 0);
}

class ClientId : public SelClientIdValue {
public:
    std::string getTrimmedStr() const override { return "1234.01"; }
};

TEST_F(ReportDefaultsTest, KeyValuesCarryTheirSelector) {
    std::string text;
    double number = 12.5;
    sel_.setKeySelector(152);
    sel_.setDefValue(text, "Vendor:BegNum0", 'K', &number);
    // The selector is stored beside the number, and its last digit sets the decimals: 152 ends in
    // 2, hence 12.50.
    EXPECT_EQ(text, "Vendor:BegNum0 KEY 152        12.50\r\n");
    struct Case {
        int selector;
        bool taken;
    };
    // A reader takes the value when its selector has the same number of decimals. 152, 92 and -2
    // all end in 2 and match; 153 and 150 end in 3 and 0 and do not. The rest of the selector may
    // differ.
    for (Case c : {Case{152, true}, Case{92, true}, Case{-2, true}, Case{153, false}, Case{150, false}}) {
        // A fresh reader for each case keeps the counter from adding up across them.
        SelObjBase reader;
        reader.setKeySelector(c.selector);
        double back = 0;
        EXPECT_TRUE(reader.getDefValue(text, "Vendor:BegNum0", 'K', &back));
        EXPECT_EQ(back, c.taken ? 12.5 : 0.0) << c.selector;
        EXPECT_EQ(reader.badValueCount(), c.taken ? 0 : 1);
    }
    sel_.setKeySelector(93);
    text.clear();
    number = 99999.999;
    sel_.setDefValue(text, "AcctDept:EndAcctNo", 'K', &number);
    // Selector 93 asks for three decimals and is padded to three characters, which gives the two
    // blanks after KEY.
    EXPECT_EQ(text, "AcctDept:EndAcctNo KEY  93    99999.999\r\n");
    // Without a key selector a client id is written.
    sel_.setKeySelector(0);
    ClientId client;
    text.clear();
    // The same letter K takes a different object here: with selector 0 it expects a client id and
    // writes its trimmed text without the KEY prefix.
    sel_.setDefValue(text, "CLIENT", 'K', &client);
    EXPECT_EQ(text, "CLIENT 1234.01\r\n");
}

// Keeps the amount in a public field, so a test can see exactly what was set after rounding.
class Money : public SelMoneyValue {
public:
    double v = 0;
    double value() const override { return v; }
    void setValue(double value) override { v = value; }
};

// Accepts whatever text it is given and hands it back unchanged, so the test sees what is passed
// on without depending on range rules.
class Range : public SelDateRangeValue {
public:
    std::string def;
    bool setFromDefStr(const char* text) override {
        def = text;
        return true;
    }
    std::string getDefStr() const override { return def; }
};

TEST_F(ReportDefaultsTest, MoneyAndDateRanges) {
    const std::string text = "AMT  2.345 \r\nNEG -2.345\r\nRANGE THISMONTH,0\r\n";
    Money m;
    EXPECT_TRUE(sel_.getDefValue(text, "AMT", 'M', &m));
    // Amounts are rounded to cents with the half going away from zero: 2.345 becomes 2.35 and,
    // below, -2.345 becomes -2.35.
    EXPECT_DOUBLE_EQ(m.v, 2.35);
    EXPECT_TRUE(sel_.getDefValue(text, "NEG", 'M', &m));
    EXPECT_DOUBLE_EQ(m.v, -2.35);
    std::string out;
    m.v = 1234.5;
    sel_.setDefValue(out, "AMT", 'M', &m);
    EXPECT_EQ(out, "AMT      1234.50\r\n");
    Range r;
    EXPECT_TRUE(sel_.getDefValue(text, "RANGE", 'd', &r));
    EXPECT_EQ(r.def, "THISMONTH,0");
    out.clear();
    sel_.setDefValue(out, "RANGE", 'd', &r);
    EXPECT_EQ(out, "RANGE THISMONTH,0\r\n");
}

TEST_F(ReportDefaultsTest, DateKeywordsRead) {
    struct Case {
        const char* stored;
        const char* date;  // as the date field shows it
        int bad;
    };
    // With an empty reference date the month keywords have no month to snap to and give the empty
    // date, while the year keywords fall back on 2000. A word that is not a known keyword gives
    // today and is not counted as bad. Dates are accepted at 10 or 8 characters, so "1/1/11" with
    // 6 is counted.
    const Case cases[] = {
        // The reference date is the empty date in this program.
        {"BEGMONTH", "mm/dd/yyyy", 0},
        {"ENDMONTH", "mm/dd/yyyy", 0},
        {"BEGYEAR", "01/01/2000", 0},
        {"ENDYEAR", "12/31/2000", 0},
        {"CURRENT", "03/05/2024", 0},
        {"MM/DD/YY", "mm/dd/yyyy", 0},
        {"mm/dd/yyyy", "mm/dd/yyyy", 0},
        {"Someday", "03/05/2024", 0},
        {"12/31/2011", "12/31/2011", 0},
        {"12/31/11", "12/31/2011", 0},
        // A date of another length is not taken.
        {"1/1/11", "07/04/1999", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SelObjBase sel;
        // A start value that no accepted case produces shows when the date was left untouched, as
        // in the last case.
        SelDate date(SelDate::parseDate("07/04/1999"));
        const std::string text = std::string("D ") + c.stored + "\r\n";
        EXPECT_TRUE(sel.getDefValue(text, "D", 'D', &date));
        EXPECT_EQ(date.getDateStr4(), c.date);
        EXPECT_EQ(sel.badValueCount(), c.bad);
    }
    // With a reference date its month gives BEGMONTH and ENDMONTH.
    setSelReferenceDaySource([] { return SelDate::parseDate("02/10/2000"); });
    SelDate date;
    EXPECT_TRUE(sel_.getDefValue("D ENDMONTH\r\n", "D", 'D', &date));
    EXPECT_EQ(date.getDateStr4(), "02/29/2000");
    EXPECT_TRUE(sel_.getDefValue("D BEGMONTH\r\n", "D", 'D', &date));
    EXPECT_EQ(date.getDateStr4(), "02/01/2000");
}

TEST_F(ReportDefaultsTest, DatesWrittenAsKeywords) {
    struct Case {
        const char* date;
        const char* stored;
    };
    // The empty reference date has the year bounds 01/01/2000 and 12/31/2000, so exactly these two
    // dates are stored as BEGYEAR and ENDYEAR. The same day in 2001 matches no keyword and is
    // written out.
    const Case cases[] = {
        {"03/05/2024", "CURRENT"},    {"01/01/2000", "BEGYEAR"},    {"12/31/2000", "ENDYEAR"},
        {"01/01/2001", "01/01/2001"}, {"06/15/1950", "06/15/1950"},
    };
    for (const Case& c : cases) {
        std::string text;
        SelDate date(SelDate::parseDate(c.date));
        sel_.setDefValue(text, "D", 'D', &date);
        EXPECT_EQ(text, std::string("D ") + c.stored + "\r\n") << c.date;
    }
    // Today on the first of its month is CURRENT, not BEGMONTH.
    clock_.setLocalTime(platform::LocalTime{2024, 3, 0, 1, 9, 0, 0, 0});
    // With today as the reference, 03/01/2024 matches both CURRENT and BEGMONTH, which is what
    // makes the order of the comparisons visible.
    setSelReferenceDaySource([] { return SelDate::today(); });
    std::string text;
    SelDate first(SelDate::parseDate("03/01/2024"));
    sel_.setDefValue(text, "D", 'D', &first);
    SelDate last(SelDate::parseDate("03/31/2024"));
    sel_.setDefValue(text, "E", 'D', &last);
    EXPECT_EQ(text, "D CURRENT\r\nE ENDMONTH\r\n");
    // The date override of the process globals is today.
    gv->gvDateOverride = 1;
    gv->gvOverrideYear = 2011;
    gv->gvOverrideMonth = 12;
    gv->gvOverrideDay = 31;
    // Mode 2 turns a date into its stored form and mode 1 turns the stored form back into a date;
    // empty text stays empty. The clock still says March 2024, so the result shows that the
    // override wins over it.
    EXPECT_EQ(sel_.defConvDate(2, "12/31/2011"), "CURRENT");
    EXPECT_EQ(sel_.defConvDate(1, "CURRENT"), "12/31/2011");
    EXPECT_EQ(sel_.defConvDate(1, ""), "");
}

TEST_F(ReportDefaultsTest, ObjectOfAnotherKindIsAConsistencyFailure) {
    testsupport::RecordingHandler handler;
    setFatalErrorHandler(&handler);
    double wrong = 5;
    EXPECT_TRUE(sel_.getDefValue("I 7\r\n", "I", 'I', &wrong));
    EXPECT_EQ(wrong, 5);
    std::string text;
    sel_.setDefValue(text, "I", 'I', &wrong);
    // The key is written before the type mismatch shows, so the line remains with an empty value.
    EXPECT_EQ(text, "I \r\n");
    // One message for the read and one for the write; the handler returns, so both calls run to
    // their end.
    ASSERT_EQ(handler.messages().size(), 2u);
    EXPECT_NE(handler.messages()[0].find("Failed Expression: the object of type letter 'I'"),
              std::string::npos);
}

TEST(SasConfigCopy, LoadAndSet) {
    SasConfigSource source;
    source.text1 = "Livesave";
    source.text2 = "\\\\server\\share";
    // The alternating flag and the distinct numbers would reveal entries that were swapped or
    // shifted while loading.
    for (int n = 0; n < 6; ++n) source.entries[n] = {"node" + std::to_string(n), 4000 + n, n % 2};
    SasConfig sas(source);
    EXPECT_EQ(sas.text1(), "Livesave");
    EXPECT_EQ(sas.text2(), "\\\\server\\share");
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(sas.address(n), "node" + std::to_string(n));
        EXPECT_EQ(sas.number(n), 4000 + n);
        EXPECT_EQ(sas.enabled(n), n % 2);
    }
    sas.setAddress(0, "10.0.0.5", 7123);
    EXPECT_EQ(sas.address(0), "10.0.0.5");
    EXPECT_EQ(sas.number(0), 7123);
    struct Case {
        int flag;
        int enabled;
    };
    // Only the low byte of the flag decides: 0x100 has a low byte of 0 and disables, while 0x101
    // and -1 have a nonzero one and are stored as 1.
    for (Case c : {Case{1, 1}, Case{0x100, 0}, Case{0x101, 1}, Case{-1, 1}, Case{0, 0}}) {
        sas.setSASEnabled(5, c.flag);
        EXPECT_EQ(sas.enabled(5), c.enabled) << c.flag;
    }
    testsupport::RecordingHandler handler;
    setFatalErrorHandler(&handler);
    // Valid indexes are 0 to 5; 6 and -1 lie just outside on either side, and each raises one
    // message.
    sas.setAddress(6, "beyond", 1);
    sas.setSASEnabled(-1, 1);
    // This test has no fixture, and the handler is a local object, so it must be uninstalled
    // before it goes out of scope.
    setFatalErrorHandler(nullptr);
    EXPECT_EQ(handler.messages().size(), 2u);
    EXPECT_EQ(sas.load(source), 1);
    // Loading again replaces the entry changed by setAddress.
    EXPECT_EQ(sas.address(0), "node0");
}

}  // namespace

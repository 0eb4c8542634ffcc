/*
 * Runs date and time expressions as text through Calc and compares the number or text that comes
 * back. Dates are day numbers with 0 for no date, and times are milliseconds since midnight with
 * 4294967295 for the blank time. Most tests are tables of fixed inputs. The functions that depend
 * on the current moment run under a fake clock, and one test replaces today's date through the
 * global override, which it must put back afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "expr_fixtures.h"
#include "platform/clock.h"
#include "runtime/globals.h"

using exprtest::Calc;

namespace {

// Day numbers the cases use.
constexpr double k2000_01_01 = 2451545;
// One less than the number for 1 January 2000: the days are counted without gaps, so date
// arithmetic is plain addition.
constexpr double k1999_12_31 = 2451544;
constexpr double k2024_02_01 = 2460342;
constexpr double k2024_02_29 = 2460370;
constexpr double k2023_02_28 = 2460004;
constexpr double k2023_12_31 = 2460310;
constexpr double k1950_01_01 = 2433283;
constexpr double k1950_12_31 = 2433647;
// 1900 is no leap year although it divides by 4, while 2000 is one; the pair covers the century
// rule in ENDMONTH.
constexpr double k1900_02_28 = 2415079;
constexpr double k2000_02_29 = 2451604;
// The last day that counts as a date. The next number, 5373485, is used below as the first one
// past the range.
constexpr double k9999_12_31 = 5373484;
constexpr double k0100_01_01 = 1757585;

// An expression and the exact number it must give; a comparison or logical result counts as 1 or
// 0.
struct NumberCase {
    const char* text;
    double value;
};

struct TextCase {
    const char* text;
    const char* value;
};

TEST(TimeFunctions, ValueTable) {
    // An hour outside 0 to 23 or a negative minute gives the blank time, but minutes above 59
    // carry: MKTIME(1, 90) is 3600000 + 5400000 = 9000000. Called without an argument, HOUR,
    // MINUTE and SECOND give the length of their unit in milliseconds.
    const NumberCase cases[] = {
        {"MKTIME(23, 59)", 86340000},
        {"MKTIME(24, 0)", 4294967295.0},
        {"MKTIME(-1, 0)", 4294967295.0},
        {"MKTIME(0, -1)", 4294967295.0},
        {"MKTIME(1, 90)", 9000000},  // minutes carry into the hours
        {"MKTIME(13.9, 5.9)", 47100000},
        {"MKTIME(0, 0)", 0},
        {"MKTIME(4294967296, 1)", 60000},  // a time keeps the low 32 bits
        {"HOUR(MKTIME(13, 5))", 13},
        {"MINUTE(MKTIME(13, 5))", 5},
        {"SECOND(MKTIME(13, 5))", 0},
        {"SECOND(47109250)", 9},
        {"MINUTE(86399999)", 59},
        {"HOUR(86399999)", 23},
        {"HOUR(86400000)", -1},
        {"HOUR(BLANK_TIME())", -1},
        {"MINUTE(-1)", -1},
        {"SECOND(-1)", -1},
        {"HOUR()", 3600000},
        {"MINUTE()", 60000},
        {"SECOND()", 1000},
        {"ISBLANK_TIME(-1)", 1},
        {"ISBLANK_TIME(0)", 0},
        {"ISBLANK_TIME(BLANK_TIME())", 1},
        {"ISBLANK_TIME(8589934591)", 1},  // only the low 32 bits count
        {"ISBLANK_TIME(-1.5)", 1},
        {"BLANK_TIME()", 4294967295.0},
        {"TIMENUM('13:05')", 47100000},
        {"TIMENUM('1:05 pm')", 47100000},
        {"TIMENUM('12:30:15 AM')", 1815000},
        {"TIMENUM('')", 4294967295.0},
        {"TIMENUM('HH:MM AM')", 4294967295.0},
        {"TIMENUM('25:00')", 4294967295.0},
        {"TIMENUM('noon')", 4294967295.0},
        {"TIMENUM('1:00:00.000 pm xx')", 4294967295.0},  // 16 characters are left unread
    };
    Calc calc;
    // Exact comparison is fine here, because a double holds whole numbers of this size without
    // rounding.
    for (const NumberCase& c : cases) EXPECT_EQ(calc.number(c.text), c.value) << c.text;
}

TEST(TimeFunctions, TimeTextInItsForms) {
    // The second argument chooses the 12-hour form and the third adds seconds. Flags are truncated
    // first, so 0.5 counts as 0 and -2 as set. The blank time gives a pattern in the same form as
    // a real time would have.
    const TextCase cases[] = {
        {"TIME$(MKTIME(13, 5))", "01:05 PM"},
        {"TIME$(MKTIME(13, 5), 0)", "13:05"},
        {"TIME$(MKTIME(13, 5), 0, 1)", "13:05:00"},
        {"TIME$(MKTIME(13, 5), 1, 1)", "01:05:00 PM"},
        {"TIME$(MKTIME(13, 5), 0.5)", "13:05"},  // the flag is truncated
        {"TIME$(MKTIME(13, 5), -2, 0)", "01:05 PM"},
        {"TIME$(47109250, 0, 1)", "13:05:09"},
        {"TIME$(0)", "12:00 AM"},
        {"TIME$(MKTIME(12, 0))", "12:00 PM"},
        {"TIME$(MKTIME(0, 30), 0)", "00:30"},
        {"TIME$(BLANK_TIME())", "hh:mm AM"},
        {"TIME$(-1, 0)", "hh:mm"},
        {"TIME$(-1, 0, 1)", "hh:mm:ss"},
        {"TIME$(-1, 1, 1)", "hh:mm:ss AM"},
    };
    Calc calc;
    for (const TextCase& c : cases) EXPECT_EQ(calc.run(c.text), c.value) << c.text;
}

TEST(DateFunctions, ValueTable) {
    // Impossible dates give 0 instead of rolling over into the next month. Years 0 to 99 are
    // widened, 99 to 1999 and 0 to 2000, while 100 is taken as written. The row comparing 24 with
    // 2024 also asks for a value above 0, since two failed dates would be equal as well. DOW
    // counts from Sunday as 0 and gives -1 for no date.
    const NumberCase cases[] = {
        {"MKDATE(1, 1, 2000)", k2000_01_01},
        {"MKDATE(2, 30, 2024)", 0},
        {"MKDATE(2, 29, 2023)", 0},
        {"MKDATE(2, 29, 2024)", k2024_02_29},
        {"MKDATE(13, 1, 2000)", 0},
        {"MKDATE(0, 1, 2000)", 0},
        {"MKDATE(1, 0, 2000)", 0},
        {"MKDATE(0.5, 1, 2000)", 0},  // checked before truncation
        {"MKDATE(1.9, 1.9, 2000.9)", k2000_01_01},
        {"MKDATE(12, 31, 99)", k1999_12_31},
        {"MKDATE(1, 1, 0)", k2000_01_01},
        {"MKDATE(1, 5, 24) = MKDATE(1, 5, 2024) AND MKDATE(1, 5, 24) > 0", 1},
        {"MKDATE(1, 1, 100)", k0100_01_01},
        {"MKDATE(12, 31, 9999)", k9999_12_31},
        {"MKDATE(1, 1, 10000)", 0},
        {"MKDATE(1, 1, -1)", 0},
        {"MKDATE(1, 1, 1e300)", 0},
        {"DATENUM('1/1/2000')", k2000_01_01},
        {"DATENUM('01-01-2000')", k2000_01_01},
        {"DATENUM('12/31/99')", k1999_12_31},
        {"DATENUM('2/30/2024')", 0},
        {"DATENUM('abc')", 0},
        {"DATENUM('')", 0},
        {"DOW(2451545)", 6},
        {"DOW(2451546)", 0},
        {"DOW(MKDATE(2, 29, 2024))", 4},
        {"DOW(0)", -1},
        {"DOW(-5)", -1},
        {"DAY(2451545)", 1},
        {"MONTH(2451545)", 1},
        {"YEAR(2451545)", 2000},
        {"YEAR(2451545, 1)", 0},
        {"YEAR(2451545, 0)", 2000},
        {"YEAR(MKDATE(7, 4, 1905), 1)", 5},
        {"YEAR(MKDATE(7, 4, 2024), 1)", 24},
        {"DAY(MKDATE(2, 29, 2024))", 29},
        {"MONTH(MKDATE(2, 29, 2024) + 1)", 3},
        {"DAY(0)", 0},
        {"DAY(-3)", 0},
        {"MONTH(0)", 0},
        {"YEAR(-1)", 0},
        {"YEAR(2451545.9)", 2000},
        {"ENDMONTH(MKDATE(2, 10, 2024))", k2024_02_29},
        {"ENDMONTH(MKDATE(2, 10, 2023))", k2023_02_28},
        {"ENDMONTH(MKDATE(2, 1, 1900))", k1900_02_28},
        {"ENDMONTH(MKDATE(2, 1, 2000))", k2000_02_29},
        {"ENDMONTH(MKDATE(12, 5, 2023))", k2023_12_31},
        {"ENDMONTH(MKDATE(12, 5, 9999))", k9999_12_31},
        {"BEGMONTH(MKDATE(2, 10, 2024))", k2024_02_01},
        {"BEGYEAR(MKDATE(7, 4, 1950))", k1950_01_01},
        {"ENDYEAR(MKDATE(7, 4, 1950))", k1950_12_31},
        {"BEGMONTH(0)", 0},
        {"ENDMONTH(-5)", 0},
        {"BEGYEAR(0)", 0},
        {"ENDYEAR(-1)", 0},
        {"ISBLANK_DATE(0)", 1},
        {"ISBLANK_DATE(2451545)", 0},
        {"ISBLANK_DATE(0.5)", 1},
        {"ISBLANK_DATE(4294967296)", 1},  // only the low 32 bits count
        {"BLANK_DATE()", 0},
    };
    Calc calc;
    for (const NumberCase& c : cases) EXPECT_EQ(calc.number(c.text), c.value) << c.text;
}

TEST(DateFunctions, DateTexts) {
    // A flag of 1 shortens the year to two digits, also in the pattern for no date. DOW$ tells 0
    // from a negative number, "Day" against the empty text, while MONTH$ gives the same stars for
    // both.
    const TextCase cases[] = {
        {"DATE$(MKDATE(3, 7, 2024))", "03/07/2024"},
        {"DATE$(MKDATE(3, 7, 2024), 1)", "03/07/24"},
        {"DATE$(MKDATE(3, 7, 2024), 0)", "03/07/2024"},
        {"DATE$(0)", "mm/dd/yyyy"},
        {"DATE$(0, 1)", "mm/dd/yy"},
        {"DATE$(-7)", "mm/dd/yyyy"},
        {"DATE$(MKDATE(1, 1, 100))", "01/01/0100"},
        {"DOW$(2451545)", "Saturday"},
        {"DOW$(2451546)", "Sunday"},
        {"DOW$(0)", "Day"},
        {"DOW$(-5)", ""},
        {"MONTH$(MKDATE(5, 1, 2024))", "May"},
        {"MONTH$(MKDATE(12, 31, 1999))", "December"},
        {"MONTH$(0)", "* * * *"},
        {"MONTH$(-1)", "* * * *"},
    };
    Calc calc;
    for (const TextCase& c : cases) EXPECT_EQ(calc.run(c.text), c.value) << c.text;
}

// A day number whose year lies before 100 or after 9999 has no text that reads
// back to it: taken apart it gives 0 or the empty text, never a widened year.
TEST(DateFunctions, DatesOutsideTheYears100To9999GiveNoDate) {
    // Both numbers are positive, so they get past the test for a blank date and must be turned
    // away because of their year.
    const std::string year50 = "1739488";     // 06/15/0050
    const std::string year10000 = "5373485";  // 01/01/10000
    Calc calc;
    for (const std::string& d : {year50, year10000}) {
        // The four functions that move to the start or end of a month or year also give 0, rather
        // than a day number outside the range.
        for (const char* fn : {"DAY", "MONTH", "YEAR", "BEGMONTH", "ENDMONTH", "BEGYEAR", "ENDYEAR"})
            EXPECT_EQ(calc.number(std::string(fn) + "(" + d + ")"), 0) << fn << " " << d;
        EXPECT_EQ(calc.number("YEAR(" + d + ", 1)"), 0) << d;
        EXPECT_EQ(calc.run("DATE$(" + d + ")"), "") << d;
        EXPECT_EQ(calc.run("DATE$(" + d + ", 1)"), "") << d;
        EXPECT_EQ(calc.run("MONTH$(" + d + ")"), "") << d;
    }
    // Too large for 32 bits, the value turns into a negative integer and so counts as no date.
    EXPECT_EQ(calc.number("DAY(1e300)"), 0);
    EXPECT_EQ(calc.run("DATE$(1e300)"), "mm/dd/yyyy");  // beyond 32 bits: the lowest integer
}

// Replaces the clock for the length of one test, so functions called without an argument have
// fixed results.
class Today : public ::testing::Test {
protected:
    // Thursday, 7 March 2024, 13:05:09.250.
    platform::FakeClock clock_{0, platform::LocalTime{2024, 3, 0, 7, 13, 5, 9, 250}};
    // Declared after clock_ and therefore destroyed before it, so the fake clock outlives its
    // installation.
    platform::ScopedClock installed_{clock_};
};

TEST_F(Today, FunctionsWithoutADateWorkOnToday) {
    // 7 March is seven days after 29 February: 2460370 + 7 = 2460377. The year spans 2460311 to
    // 2460676, 366 days, as 2024 is a leap year. TIMENUM keeps the clock's 250 milliseconds.
    const NumberCase numbers[] = {
        {"DATENUM()", 2460377},
        {"DOW()", 4},
        {"DAY()", 7},
        {"MONTH()", 3},
        {"YEAR()", 2024},
        {"BEGMONTH()", 2460371},
        {"ENDMONTH()", 2460401},
        {"BEGYEAR()", 2460311},
        {"ENDYEAR()", 2460676},
        {"TIMENUM()", 47109250},
        {"HOUR(TIMENUM())", 13},
    };
    const TextCase texts[] = {
        {"DATE$()", "03/07/2024"}, {"DOW$()", "Thursday"}, {"MONTH$()", "March"}, {"TIME$()", "01:05 PM"}};
    Calc calc;
    for (const NumberCase& c : numbers) EXPECT_EQ(calc.number(c.text), c.value) << c.text;
    for (const TextCase& c : texts) EXPECT_EQ(calc.run(c.text), c.value) << c.text;
}

// The override replaces the date alone. The globals outlive the test, so they are saved first and
// restored at the end.
TEST_F(Today, TodayFollowsTheDateOverride) {
    const auto savedOverride = gv->gvDateOverride;
    const auto savedYear = gv->gvOverrideYear;
    const auto savedMonth = gv->gvOverrideMonth;
    const auto savedDay = gv->gvOverrideDay;
    // The flag and the three date parts work together; the expected date is made of these parts
    // and not of the fake clock's.
    gv->gvDateOverride = 1;
    gv->gvOverrideYear = 1999;
    gv->gvOverrideMonth = 12;
    gv->gvOverrideDay = 31;
    Calc calc;
    EXPECT_EQ(calc.number("DATENUM()"), k1999_12_31);
    EXPECT_EQ(calc.run("DATE$()"), "12/31/1999");
    EXPECT_EQ(calc.number("TIMENUM()"), 47109250);  // the time of day stays the clock's
    // Reached even if a check above fails, because EXPECT, unlike ASSERT, does not leave the
    // function. Left in place, the override would shift today's date for later tests in the same
    // process.
    gv->gvDateOverride = savedOverride;
    gv->gvOverrideYear = savedYear;
    gv->gvOverrideMonth = savedMonth;
    gv->gvOverrideDay = savedDay;
}

}  // namespace

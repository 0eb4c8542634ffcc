/*
 * Checks calendar arithmetic and the date and time field classes, mostly through tables of inputs
 * with the result each must give. Dates travel from text to a day number and back to text, with 0
 * standing for no date, while times travel the same way as milliseconds since midnight, with all
 * bits set standing for no time. Fixed numbers anchor both conversions, since a round trip alone
 * would hide an error made equally in both directions. Tests that need the current moment install
 * a fake clock or override the program's date in the shared globals, and both are undone when
 * their scope ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fld_fixtures.h"
#include "platform/clock.h"
#include "records/buildkey.h"
#include "records/dateflds.h"
#include "runtime/archive.h"
#include "runtime/globals.h"
#include "runtime/memfile.h"

using fldtest::fldDef;
using fldtest::namedFld;
using fldtest::TestRecord;
using recordtest::RecordingHandler;

namespace {

// The chronological Julian day number of that date, a Saturday: (2451545 + 1) % 7 is 6, counting
// from Sunday as 0.
constexpr int kJan1st2000 = 2451545;
constexpr uint32_t kNoTime = TimeFld::NO_TIME;

// Gives "mm/dd/yyyy" for day number 0 and an empty string for a day outside the years 0100 to
// 9999, so neither can be mistaken for a real date.
std::string dateText(int dayNumber) {
    DateFld d;
    d.setDayNumber(dayNumber);
    return d.getDateStr4();
}

// The program's date override, put back after the test.
class DateOverride {
public:
    // The old values are copied in the initializer list, before the body overwrites the globals;
    // copying them any later would save the override itself.
    DateOverride(int year, int month, int day) : saved_(*gv) {
        gv->gvDateOverride = 1;
        gv->gvOverrideYear = int16_t(year);
        gv->gvOverrideMonth = int16_t(month);
        gv->gvOverrideDay = int16_t(day);
    }
    // Restoring in the destructor also covers a test that a failed ASSERT leaves early, so the
    // override cannot leak into the next test.
    ~DateOverride() {
        gv->gvDateOverride = saved_.on;
        gv->gvOverrideYear = saved_.year;
        gv->gvOverrideMonth = saved_.month;
        gv->gvOverrideDay = saved_.day;
    }

private:
    // Holds just the four globals the override touches, so changes made meanwhile to other globals
    // survive the restore.
    struct Saved {
        explicit Saved(const GlobalVarsHV& g)
            : on(g.gvDateOverride), year(g.gvOverrideYear), month(g.gvOverrideMonth), day(g.gvOverrideDay) {}
        uint8_t on;
        int16_t year, month, day;
    } saved_;
};

}  // namespace

// ---------------------------------------------------------------- calendar

TEST(Calendar, LeapYearsMonthLengthsAndNames) {
    // A century year is leap only when 400 divides it, hence 2000 and 2400 but not 1900 or 2100.
    // Years below 100 are taken literally here, without the century rule that date texts follow,
    // so 0 is leap.
    const std::vector<std::pair<int, int>> leaps = {{2000, 1}, {1900, 0}, {2004, 1}, {2100, 0}, {2400, 1},
                                                    {0, 1},    {69, 0},   {72, 1},   {96, 1},   {99, 0}};
    for (const auto& [year, leap] : leaps) EXPECT_EQ(leapYear(year), leap) << year;
    EXPECT_EQ(daysInMonth(2, 2000), 29);
    EXPECT_EQ(daysInMonth(2, 1900), 28);
    EXPECT_EQ(daysInMonth(2, 0), 29);
    for (int m : {4, 6, 9, 11}) EXPECT_EQ(daysInMonth(m, 2001), 30);
    // Months outside 1 to 12 also answer 31, so this function cannot serve to detect a bad month.
    for (int m : {1, 3, 5, 7, 8, 10, 12, 0, 13, -1}) EXPECT_EQ(daysInMonth(m, 2001), 31) << m;

    char buffer[16];
    EXPECT_STREQ(dayName(0, buffer, 0), "Sunday");
    EXPECT_STREQ(dayName(6, buffer, 0), "Saturday");
    EXPECT_STREQ(dayName(3, buffer, 1), "Wed");
    // A number outside the week yields the generic word instead of an error.
    EXPECT_STREQ(dayName(7, buffer, 0), "Day");
    EXPECT_EQ(dayName(1, nullptr, 0), nullptr);
    EXPECT_STREQ(monthName(1, buffer, 0), "January");
    EXPECT_STREQ(monthName(9, buffer, 1), "Sep");
    EXPECT_STREQ(monthName(12, buffer, 0), "December");
    EXPECT_STREQ(monthName(13, buffer, 0), "Month");
    // This "Mon" is the fallback word "Month" in its three-letter form, not Monday.
    EXPECT_STREQ(monthName(0, buffer, 1), "Mon");
    EXPECT_EQ(monthName(1, nullptr, 1), nullptr);
}

// ---------------------------------------------------------------- date texts

TEST(DateFld, ParsingDateTexts) {
    struct Case {
        const char* text;
        const char* reads;  // four-digit form, "" for no date
    };
    // Two-digit years split at 70: 69 reads as 2069 and 70 as 1970. Unlike times, dates allow no
    // leading blank, and nothing may follow the year. The \xe9 literal is split in two because a
    // hex escape would otherwise swallow the digit after it.
    const std::vector<Case> cases = {
        {"1/1/0", "01/01/2000"},
        {"12-31-69", "12/31/2069"},
        {"12/31/70", "12/31/1970"},
        {"1/1/99", "01/01/1999"},
        {"2/29/2000", "02/29/2000"},
        {"2/29/2004", "02/29/2004"},
        {"2/29/2400", "02/29/2400"},
        {"01/01/0100", "01/01/0100"},
        {"12/31/9999", "12/31/9999"},
        {"7-4-1776", "07/04/1776"},
        {"2/29/1900", ""},
        {"2/29/2100", ""},
        {" 1/1/2000", ""},
        {"1/1/2000/", ""},
        {"1/1/", ""},
        {"13/1/2000", ""},
        {"0/1/2000", ""},
        {"1/0/2000", ""},
        {"1/32/2000", ""},
        {"4/31/2001", ""},
        {"1/1/10000", ""},
        {"1//2000", ""},
        {"1.1.2000", ""},
        {"1/1/2000x", ""},
        {"abc", ""},
        {"", ""},
        {nullptr, ""},
        {"\xe9"
         "1/1/2000",
         ""},
        {"\t1/1/2000", ""},
        {"1/1/2000000000000000000000000", ""},
    };
    for (const Case& c : cases) {
        const int day = DateFld::parseDate(c.text);
        const char* label = c.text ? c.text : "null";
        // An empty expected text means the input must be refused, which parseDate signals with day
        // number 0.
        if (*c.reads) {
            EXPECT_GT(day, 0) << label;
            EXPECT_EQ(dateText(day), c.reads) << label;
        } else {
            EXPECT_EQ(day, 0) << label;
        }
        // The constructor has to agree with parseDate on refused and null texts as well as on good
        // ones.
        DateFld fld(c.text);
        EXPECT_EQ(fld.getDayNumber(), day) << label;
    }
    // Absolute day numbers catch a constant shift that parsing and formatting might share. For
    // example, 2/29/2000 is 59 days after January 1st: 2451545 + 59 = 2451604.
    EXPECT_EQ(DateFld::parseDate("01/01/2000"), kJan1st2000);
    EXPECT_EQ(DateFld::parseDate("12/31/1999"), kJan1st2000 - 1);
    EXPECT_EQ(DateFld::parseDate("01/01/1970"), 2440588);
    EXPECT_EQ(DateFld::parseDate("2/29/2000"), 2451604);
    EXPECT_EQ(DateFld::parseDate("12/31/9999"), 5373484);
    EXPECT_EQ(DateFld::parseDate("01/01/0100"), 1757585);
}

TEST(DateFld, DayNumbersAsTexts) {
    struct Case {
        int day;
        const char* four;
        const char* two;
        const char* six;
    };
    // Zero and negative numbers show the placeholder, while days outside 0100 to 9999 give an
    // empty text. The six-digit form still converts such days, so 5373485, the first day of year
    // 10000, gives "010100". A null there skips that check.
    const std::vector<Case> cases = {
        {kJan1st2000, "01/01/2000", "01/01/00", "010100"},
        {2451604, "02/29/2000", "02/29/00", "022900"},
        {1757585, "01/01/0100", "01/01/00", "010100"},
        {5373484, "12/31/9999", "12/31/99", "123199"},
        {0, "mm/dd/yyyy", "mm/dd/yy", "000000"},
        {-5, "mm/dd/yyyy", "mm/dd/yy", "000000"},
        {1757584, "", "", "123199"},  // 12/31/0099 would read as 1999
        {1739323, "", "", "010150"},  // 01/01/0050 would read as 2050
        {5373485, "", "", "010100"},  // beyond 9999
        {INT_MAX, "", "", nullptr},
    };
    for (const Case& c : cases) {
        DateFld fld;
        fld.setDayNumber(c.day);
        EXPECT_EQ(fld.getDateStr4(), c.four) << c.day;
        EXPECT_EQ(fld.getDateStr(), c.two) << c.day;
        EXPECT_STREQ(fld.cvtToStr(), c.four) << c.day;
        if (c.six) {
            // Six digits and the terminator fill the array exactly; the x's would show up if
            // nothing were written.
            char six[7] = "xxxxxx";
            fld.getmmddyyStr(six);
            EXPECT_STREQ(six, c.six) << c.day;
        }
    }
    char buffer[11] = "untouched";
    FldDefObj def = fldDef(17);
    // A field built from a definition and an empty second argument leaves the caller's buffer
    // alone, whereas day number 0 would have written the placeholder.
    DateFld unbound(&def, {});
    EXPECT_STREQ(unbound.getDateStr4(buffer), "untouched");
    EXPECT_EQ(DateFld().getDateStr4(nullptr), nullptr);
}

TEST(DateFld, EveryDayOfTheFourDigitYearsReadsBackAndFallsOnItsWeekday) {
    // 37 shares no factor with 7, so the samples run through all weekdays. The range is 3615899
    // days, exactly 97727 steps of 37, so the last day, 12/31/9999, is tested too.
    for (int day = 1757585; day <= 5373484; day += 37) {
        DateFld fld;
        fld.setDayNumber(day);
        const std::string text = fld.getDateStr4();
        ASSERT_EQ(DateFld::parseDate(text.c_str()), day) << text;
        int y = 0, m = 0, d = 0;
        // Rebuilding the text from the separate parts ties dateToInts4 to getDateStr4, so the two
        // cannot drift apart.
        fld.dateToInts4(&y, &m, &d);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%02d/%02d/%04d", m, d, y);
        ASSERT_EQ(text, expected);
        // The chronological Julian day plus one, modulo 7, is the weekday.
        ASSERT_EQ(fld.dayOfWeek(), (day + 1) % 7) << text;
    }
}

TEST(DateFld, Validation) {
    struct Case {
        const char* text;
        bool required;
        int expected;
    };
    // Only the lower-case four-digit placeholder counts as an empty optional date. When the field
    // is required, the upper-case one also answers FV_REQUIRED instead of a format error. Null
    // answers FV_REQUIRED even for an optional field.
    const std::vector<Case> cases = {
        {"mm/dd/yyyy", false, FV_VALID},
        {"mm/dd/yyyy", true, FV_REQUIRED},
        {"MM/DD/YYYY", false, FV_INVALID_FORMAT},
        {"MM/DD/YYYY", true, FV_REQUIRED},
        {"mm/dd/yy", false, FV_INVALID_FORMAT},
        {"", false, FV_VALID},
        {"", true, FV_REQUIRED},
        {"1/1/2000", true, FV_VALID},
        {"2/30/2000", false, FV_INVALID_FORMAT},
        {nullptr, false, FV_REQUIRED},
    };
    for (const Case& c : cases) {
        FldDefObj def = fldDef(17);
        def.setRequiredSw(c.required);
        DateFld fld(&def, {});
        EXPECT_EQ(fld.validate(c.text), c.expected) << (c.text ? c.text : "null") << " " << c.required;
    }
}

TEST(DateFld, MonthAndYearArithmetic) {
    enum Op { MONTHS, YEARS, BEG_MONTH, END_MONTH, BEG_YEAR, END_YEAR };
    struct Case {
        const char* start;
        Op op;
        int arg;
        const char* expected;
    };
    // A day the target month lacks is cut to its last day: 01/31/2000 plus 13 months lands in
    // February 2001 and becomes the 28th. Results past 9999 empty the field. An empty date stays
    // empty under month and year arithmetic, but snapping it to a named month or to a year's edge
    // assumes 2000. For the month snaps, argument 0 means the field's own month, and 13 empties
    // it.
    const std::vector<Case> cases = {
        {"01/31/2001", MONTHS, 1, "02/28/2001"},
        {"01/15/2000", MONTHS, -1, "12/15/1999"},
        {"01/31/2000", MONTHS, 13, "02/28/2001"},
        {"03/31/2000", MONTHS, -24, "03/31/1998"},
        {"12/31/1999", MONTHS, 2, "02/29/2000"},
        {"06/15/2000", MONTHS, -12, "06/15/1999"},
        {"06/15/2000", MONTHS, 0, "06/15/2000"},
        {"", MONTHS, 1, "mm/dd/yyyy"},
        {"12/15/9999", MONTHS, 1, "mm/dd/yyyy"},
        {"02/29/2000", YEARS, 1, "02/28/2001"},
        {"02/29/2000", YEARS, 4, "02/29/2004"},
        {"01/01/2050", YEARS, -100, "01/01/1950"},
        {"12/31/9999", YEARS, 1, "mm/dd/yyyy"},
        {"", YEARS, -1, "mm/dd/yyyy"},
        {"05/17/2001", BEG_MONTH, 0, "05/01/2001"},
        {"05/17/2001", BEG_MONTH, 12, "12/01/2001"},
        {"05/17/2001", BEG_MONTH, 13, "mm/dd/yyyy"},
        {"02/10/2000", END_MONTH, 0, "02/29/2000"},
        {"12/10/1999", END_MONTH, 0, "12/31/1999"},
        {"05/05/2001", END_MONTH, 2, "02/28/2001"},
        {"12/10/9999", END_MONTH, 0, "12/31/9999"},
        {"06/15/1950", END_YEAR, 0, "12/31/1950"},
        {"06/15/1950", BEG_YEAR, 0, "01/01/1950"},
        {"", BEG_YEAR, 0, "01/01/2000"},
        {"", END_YEAR, 0, "12/31/2000"},
        {"", BEG_MONTH, 3, "03/01/2000"},
        {"", END_MONTH, 2, "02/29/2000"},
        {"", BEG_MONTH, 0, "mm/dd/yyyy"},
        {"", END_MONTH, 0, "mm/dd/yyyy"},
    };
    for (const Case& c : cases) {
        DateFld fld(c.start);
        switch (c.op) {
            case MONTHS:
                fld.adjustMonth(c.arg);
                break;
            case YEARS:
                fld.adjustYear(c.arg);
                break;
            case BEG_MONTH:
                fld.snapToBegMonth(c.arg);
                break;
            case END_MONTH:
                fld.snapToEndMonth(c.arg);
                break;
            case BEG_YEAR:
                fld.snapToBegYear();
                break;
            case END_YEAR:
                fld.snapToEndYear();
                break;
        }
        EXPECT_EQ(fld.getDateStr4(), c.expected) << c.start << " op " << c.op << " " << c.arg;
    }
}

TEST(DateFld, PartsWeekdaysAndOtherForms) {
    DateFld fld("01/01/1970");
    EXPECT_EQ(fld.dayOfWeek(), 4);
    // A day number passed in is used instead of the field's own, so it works on an empty field
    // too.
    EXPECT_EQ(fld.dayOfWeek(kJan1st2000), 6);
    DateFld empty;
    EXPECT_EQ(empty.dayOfWeek(), -1);
    EXPECT_EQ(empty.dayOfWeek(kJan1st2000), 6);

    // Starting from -1 makes an output that was never written visible.
    int y = -1, m = -1, d = -1;
    DateFld("07/04/1976").dateToInts(&y, &m, &d);
    EXPECT_EQ(y, 76);
    EXPECT_EQ(m, 7);
    EXPECT_EQ(d, 4);
    DateFld("07/04/1976").dateToInts4(&y, nullptr, nullptr);
    EXPECT_EQ(y, 1976);
    empty.dateToInts4(&y, &m, &d);
    // The three still held 1976, 7 and 4, so a sum of 0 shows that an empty date overwrites them.
    EXPECT_EQ(y + m + d, 0);

    // An impossible date empties the field rather than rolling over into March.
    fld.setDateFromInts(2, 30, 2000);
    EXPECT_EQ(fld.getDayNumber(), 0);
    fld.setDateFromInts(1, 1, 75);
    EXPECT_EQ(fld.getDateStr4(), "01/01/1975");
    fld.setDateFrommmddyy("123199");
    EXPECT_EQ(fld.getDateStr4(), "12/31/1999");
    fld.setDateFrommmddyy("1231");
    EXPECT_EQ(fld.getDayNumber(), 0);
    // Text after the eighth character is ignored here, whereas parseDate refuses trailing
    // characters.
    fld.setDateFrommm_dd_yyStr("12/31/99xyz");
    EXPECT_EQ(fld.getDateStr4(), "12/31/1999");
    // Null keeps the previous date, unlike the too-short text above, which cleared it.
    fld.setDateFrommm_dd_yyStr(nullptr);
    EXPECT_EQ(fld.getDateStr4(), "12/31/1999");

    DateFld copy(fld);
    EXPECT_EQ(copy.getDayNumber(), fld.getDayNumber());
    DateFld assigned;
    assigned = fld;
    EXPECT_EQ(assigned.getDayNumber(), fld.getDayNumber());
}

TEST(DateFld, TodayComesFromTheClockOrTheOverride) {
    platform::FakeClock clock(0, platform::LocalTime{2011, 5, 0, 31, 23, 59, 59, 0});
    // The clock is declared first so that it outlives the scope that installs it.
    platform::ScopedClock scoped(clock);
    // Constructing from 0 takes today's date; the default constructor and a null text both leave
    // the field empty.
    DateFld today(0);
    EXPECT_EQ(today.getDateStr4(), "05/31/2011");
    {
        DateOverride override(1999, 12, 31);
        DateFld fixed;
        fixed.setToCurrent();
        EXPECT_EQ(fixed.getDateStr4(), "12/31/1999");
    }
    // With the override's scope closed, the clock counts again.
    today.setToCurrent();
    EXPECT_EQ(today.getDateStr4(), "05/31/2011");
}

TEST(DateFld, BoundKeysAndArchive) {
    RecordingHandler handler;
    FileDefObj def;
    for (FldDefObj f : {namedFld("Date", 17), namedFld("Time", 13)}) def.addNewField(f);
    def.addNewIndex(false, "DateTime");
    def.addNewIndexSegment("Date");
    def.addNewIndexSegment("Time");
    def.setOffsetsIFIL();
    TestRecord rec(def);
    rec.fld("Date").cvtFromStr("2/29/2000");
    rec.fld("Time").cvtFromStr("");
    int32_t stored;
    // The record keeps the date as a 32-bit day number, here at byte 10; memcpy avoids reading it
    // through a misaligned pointer.
    std::memcpy(&stored, rec.buffer().data() + 10, 4);
    EXPECT_EQ(stored, 2451604);
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    // Appending follows the order of the index segments, so the date fills key bytes 0 to 3 and
    // the time bytes 4 to 7.
    rec.fld("Date").appendBko(&key);
    rec.fld("Time").appendBko(&key);
    int32_t keyDate;
    uint32_t keyTime;
    std::memcpy(&keyDate, key.getKey(), 4);
    std::memcpy(&keyTime, key.getKey() + 4, 4);
    EXPECT_EQ(keyDate, 2451604);
    // An empty time keys with all bits set, because 0 would mean midnight.
    EXPECT_EQ(keyTime, 0xFFFFFFFFu);
    // A day number without a text keys as 0.
    rec.as<DateFld>("Date").setDayNumber(1757584);
    // Without the reset, the key's first four bytes would still be those of the earlier date.
    key.reset();
    rec.fld("Date").appendBko(&key);
    std::memcpy(&keyDate, key.getKey(), 4);
    EXPECT_EQ(keyDate, 0);
    // A null key object is reported to the handler, once for each call, and the test carries on.
    rec.fld("Date").appendBko(nullptr);
    rec.fld("Time").appendBko(nullptr);
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"bko", "bko"}));

    HvMemFile file;
    {
        // The inner scope ends the storing archive before the file is rewound for loading.
        HvArchive out(file, HvArchive::store);
        DateFld("07/04/1976").serializeValue(out);
    }
    file.SeekToBegin();
    HvArchive in(file, HvArchive::load);
    DateFld loaded;
    loaded.serializeValue(in);
    EXPECT_EQ(loaded.getDateStr4(), "07/04/1976");
}

TEST(DateFld, TheReferenceDateStartsEmptyAndIsReachableFromTheGlobals) {
    // Each call returns the same shared object, so code that wrote to it would change the
    // reference for everyone, including this test.
    DateFld* ref = getEmptyDateFld();
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->isEmpty());
    EXPECT_EQ(gv->gvEmptyDate, ref);
    EXPECT_EQ(getEmptyDateFld(), ref);
}

// ---------------------------------------------------------------- time texts

TEST(TimeFld, ParsingTimeTexts) {
    struct Case {
        const char* text;
        uint32_t ms;
    };
    // Without a colon, the last two digits are minutes, so "930" is 9:30. A fraction belongs to
    // the unit before it: "9.5" is nine and a half hours, and "10:30.5" adds 30 seconds. Empty and
    // null texts give midnight, not NO_TIME. 65545 exceeds 65536 by 9, so an hour cut to 16 bits
    // would wrongly pass as 9:00.
    const std::vector<Case> cases = {
        {"9:30", 34200000},
        {"930", 34200000},
        {"930m", 34200000},
        {"1030", 37800000},
        {"9:30 pm", 77400000},
        {"9:30p", 77400000},
        {"9:30 PM", 77400000},
        {"12:15 am", 900000},
        {"12:00 pm", 43200000},
        {"12 pm", 43200000},
        {"12am", 0},
        {"9.5", 34200000},
        {"10.25", 36900000},
        {"10.2", 36720000},
        {"10:30:15.250", 37815250},
        {"10:30.5", 37830000},
        {"9:30:15", 34215000},
        {"7:5", 25500000},
        {" 9:30", 34200000},
        {"0:00", 0},
        {"23:59:59.999", 86399999},
        {"", 0},
        {nullptr, 0},
        {"930am", kNoTime},
        {"24:00", kNoTime},
        {"9:60", kNoTime},
        {"9:30:60", kNoTime},
        {"abc", kNoTime},
        {"65545:00", kNoTime},
        {"1:00:00.1000", kNoTime},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeFld::parseTime(c.text), c.ms) << (c.text ? c.text : "null");
}

TEST(TimeFld, TextsByDisplayFlags) {
    struct Case {
        int32_t flags;
        uint32_t ms;
        const char* text;
    };
    // In the flags, 1 adds seconds, 2 milliseconds and 4 the AM/PM form; 8 leaves an empty time
    // blank instead of showing a placeholder.
    const std::vector<Case> cases = {
        {5, 0, "12:00:00 AM"},
        {5, 45296000, "12:34:56 PM"},
        {5, 49530000, "01:45:30 PM"},
        {5, 0xFFFFFFFF, "hh:mm:ss AM"},
        {0, 0xFFFFFFFF, "hh:mm"},
        {0, 49530000, "13:45"},
        {2, 37815250, "10:30.250"},
        {8, 0xFFFFFFFF, ""},
        {7, 37815250, "10:30:15.250 AM"},
        {3, 0xFFFFFFFF, "hh:mm:ss.sss"},
        {4, 3600000, "01:00 AM"},
        {4, 86399999, "11:59 PM"},
        // A stored value past the end of the day is shown as it counts.
        {0, 90000000, "25:00"},
        {5, 90000000, "13:00:00 PM"},
    };
    for (const Case& c : cases) {
        TimeFld fld(c.ms);
        fld.displayFlags = c.flags;
        EXPECT_STREQ(fld.cvtToStr(), c.text) << c.flags << " " << c.ms;
    }
    TimeFld fld(uint32_t(49530000));
    // The first argument asks for seconds and the second for AM/PM, whatever displayFlags holds.
    EXPECT_STREQ(fld.getTimeStr(1, 1), "01:45:30 PM");
    EXPECT_STREQ(fld.getTimeStr(0, 1), "01:45 PM");
    EXPECT_STREQ(fld.getTimeStr(1, 0), "13:45:30");
    EXPECT_STREQ(fld.getTimeStr(0, 0), "13:45");
    TimeFld empty;
    EXPECT_STREQ(empty.getTimeStr(1, 1), "hh:mm:ss AM");
    EXPECT_STREQ(empty.getTimeStr(0, 0), "hh:mm");
}

TEST(TimeFld, FullTextsReadBackToTheSameMillisecond) {
    // The uneven step varies every part of the time, the second value being 00:20:34.567. It gives
    // 70 times below 24 hours.
    for (uint32_t ms = 0; ms < 86400000u; ms += 1234567) {
        // Only flag sets with both seconds and milliseconds keep the full value, so only they can
        // read back exactly.
        for (int32_t flags : {3, 7}) {
            TimeFld fld(ms);
            fld.displayFlags = flags;
            const std::string text = fld.cvtToStr();
            TimeFld back(text.c_str());
            ASSERT_EQ(back.getMilliseconds(), ms) << text;
        }
    }
}

TEST(TimeFld, SettingAndValidating) {
    RecordingHandler handler;
    TimeFld fld("9:30");
    fld.cvtFromStr("0123456789012345");  // 16 characters: ignored
    EXPECT_EQ(fld.getMilliseconds(), 34200000u);
    fld.cvtFromStr("HH:MM");
    EXPECT_TRUE(fld.isEmpty());
    // A valid time is set first, so the next check proves that a refused text empties the field
    // rather than leaving it alone.
    fld.cvtFromStr("10:00");
    fld.cvtFromStr("24:00");
    EXPECT_TRUE(fld.isEmpty());
    EXPECT_EQ(fld.cvtToDouble(), 4294967295.0);
    fld.cvtFromStr("10:00");
    fld.cvtFromStr(nullptr);
    EXPECT_EQ(fld.getMilliseconds(), 36000000u);
    EXPECT_EQ(fld.cvtToDouble(), 36000000.0);
    // Only the null text was reported; the overlong and out-of-range texts passed silently.
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"newValue"});

    struct Case {
        const char* text;
        bool required;
        int expected;
    };
    // Unlike dates, time placeholders count as empty in either letter case. Sixteen characters are
    // refused for length before their format matters.
    const std::vector<Case> cases = {
        {"hh:mm", false, FV_VALID},
        {"hh:mm", true, FV_REQUIRED},
        {"HH:MM:SS AM", false, FV_VALID},
        {"HH:mm", true, FV_REQUIRED},
        {"0123456789012345", false, FV_TOO_LONG},
        {"24:00", false, FV_INVALID_FORMAT},
        {"9:30", true, FV_VALID},
        {"", false, FV_VALID},
        {"", true, FV_REQUIRED},
        {nullptr, false, FV_REQUIRED},
        {"930am", false, FV_INVALID_FORMAT},
    };
    for (const Case& c : cases) {
        FldDefObj def = fldDef(13);
        def.setRequiredSw(c.required);
        TimeFld bound(&def, {});
        EXPECT_EQ(bound.validate(c.text), c.expected) << (c.text ? c.text : "null") << " " << c.required;
    }
}

TEST(TimeFld, NowComesFromTheClock) {
    platform::FakeClock clock(0, platform::LocalTime{2011, 5, 0, 31, 9, 15, 30, 0});
    platform::ScopedClock scoped(clock);
    // Advancing by 250 ms shows that the field keeps the clock's milliseconds: 9:15:30.250 is
    // 33330250.
    clock.advance(250);
    TimeFld now;
    now.setToCurrent();
    EXPECT_EQ(now.getMilliseconds(), 9u * 3600000 + 15 * 60000 + 30 * 1000 + 250);
}

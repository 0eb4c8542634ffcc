/*
 * Checks the conversions between calendar dates, day numbers and date texts, where day numbers run
 * on without gaps and 0 stands for no date. Leap years and month lengths are settled first,
 * because the long day-by-day walk uses daysInMonth as its measure. The later tests cover both
 * ends of the stored range, the reading of typed dates, and the first and last days of months and
 * years.
 */
#include "runtime/daynumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Differences between day numbers are plain day counts: 2451545 minus 2440588, the number of 1
// January 1970, is 10957, which is thirty years of 365 days plus seven leap days.
constexpr int32_t kJan1st2000 = 2451545;
constexpr int32_t kDec31st9999 = 5373484;  // the last day a text can hold
constexpr int32_t kJan1st0100 = 1757585;   // the first day whose year is not widened

struct Ymd {
    int year, month, day;
};

// The parts start at -1, which no expected date contains, so an output that dayToInts leaves
// unwritten cannot pass for the zeros of the empty date.
Ymd split(int32_t value) {
    Ymd d{-1, -1, -1};
    dayToInts(value, &d.year, &d.month, &d.day);
    return d;
}

TEST(DayNumber, LeapYearsAndMonthLengths) {
    struct Case {
        int year;
        int leap;
    };
    // Two-digit years are widened first: 0-69 to 2000-2069, 70-99 to 1970-1999.
    const Case leaps[] = {{2000, 1}, {1900, 0}, {2100, 0}, {2400, 1}, {2004, 1}, {2023, 0},
                          {0, 1},    {4, 1},    {68, 1},   {69, 0},   {70, 0},   {72, 1},
                          {99, 0},   {100, 0},  {400, 1},  {9996, 1}, {9999, 0}};
    // Widening comes before the leap rule: year 0 is judged as 2000 and is leap, while 100 is
    // taken as it stands and fails the century rule.
    for (const Case& c : leaps) EXPECT_EQ(leapYear(c.year), c.leap) << c.year;

    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(daysInMonth(m, 2023), lengths[m - 1]) << m;
        EXPECT_EQ(daysInMonth(m, 2024), m == 2 ? 29 : lengths[m - 1]) << m;
    }
    EXPECT_EQ(daysInMonth(2, 1900), 28);
    EXPECT_EQ(daysInMonth(2, 0), 29);
    // A month outside 1 to 12 gets 31 days and no error, so a caller cannot use the length to tell
    // whether the month exists.
    for (int m : {0, 13, -1}) EXPECT_EQ(daysInMonth(m, 2023), 31) << m;
}

TEST(DayNumber, DatesToDayNumbersAndBack) {
    struct Case {
        int month, day, year;
        int32_t value;  // 0: no such date
        Ymd back;       // the date the day number splits into
    };
    // The rows around February show the leap day: 2/28/2000 and 3/1/2000 are 2451603 and 2451605,
    // two apart, while the same dates in 1900 are 2415079 and 2415080, one apart.
    const Case cases[] = {
        {1, 1, 2000, kJan1st2000, {2000, 1, 1}},
        {12, 31, 1999, kJan1st2000 - 1, {1999, 12, 31}},
        {1, 1, 1970, 2440588, {1970, 1, 1}},
        {2, 28, 2000, 2451603, {2000, 2, 28}},
        {2, 29, 2000, 2451604, {2000, 2, 29}},
        {3, 1, 2000, 2451605, {2000, 3, 1}},
        {2, 28, 1900, 2415079, {1900, 2, 28}},
        {3, 1, 1900, 2415080, {1900, 3, 1}},
        {4, 30, 2001, 2452030, {2001, 4, 30}},
        {12, 31, 9999, kDec31st9999, {9999, 12, 31}},
        {1, 1, 100, kJan1st0100, {100, 1, 1}},
        // Widened years.
        {1, 1, 0, kJan1st2000, {2000, 1, 1}},
        {12, 31, 69, 2477112, {2069, 12, 31}},
        {1, 1, 70, 2440588, {1970, 1, 1}},
        {12, 31, 99, kJan1st2000 - 1, {1999, 12, 31}},
        // No such date.
        {2, 29, 1900, 0, {}},
        {2, 29, 2100, 0, {}},
        {2, 30, 2000, 0, {}},
        {4, 31, 2001, 0, {}},
        {0, 1, 2000, 0, {}},
        {13, 1, 2000, 0, {}},
        {1, 0, 2000, 0, {}},
        {1, 32, 2000, 0, {}},
        {1, 1, 10000, 0, {}},
        {1, 1, -1, 0, {}},
        {-1, 1, 2000, 0, {}},
        {1, -1, 2000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year));
        EXPECT_EQ(dayFromInts(c.month, c.day, c.year), c.value);
        // A refused date has no day number to convert back, and its zeroed back field is not an
        // expectation.
        if (c.value == 0) continue;
        const Ymd d = split(c.value);
        EXPECT_EQ(d.year, c.back.year);
        EXPECT_EQ(d.month, c.back.month);
        EXPECT_EQ(d.day, c.back.day);
    }
}

TEST(DayNumber, ConsecutiveDaysAcrossFourCenturyRules) {
    // 1899 to 2401 crosses every century rule: 1900 and 2100 are not leap years,
    // 2000 and 2400 are. Each next day number is the next calendar day.
    int32_t value = dayFromInts(1, 1, 1899);
    // A start of 0 would mean that the date was refused, and the walk would then begin at the
    // empty date.
    ASSERT_GT(value, 0);
    Ymd d = split(value);
    int weekday = weekdayOf(value);
    const int32_t last = dayFromInts(12, 31, 2401);
    // The walk takes 183716 steps, so it asserts where other tests expect: the first wrong day
    // ends the test before later days add their own failures.
    for (++value; value <= last; ++value) {
        const Ymd next = split(value);
        // daysInMonth decides whether the month goes on. From 2/28/1900 the length is 28 and the
        // next day must be 3/1; from 2/28/2000 it is 29 and the next day must be 2/29.
        if (d.day < daysInMonth(d.month, d.year)) {
            ASSERT_EQ(next.year, d.year) << value;
            ASSERT_EQ(next.month, d.month) << value;
            ASSERT_EQ(next.day, d.day + 1) << value;
        } else {
            ASSERT_EQ(next.day, 1) << value;
            ASSERT_EQ(next.month, d.month == 12 ? 1 : d.month + 1) << value;
            ASSERT_EQ(next.year, d.month == 12 ? d.year + 1 : d.year) << value;
        }
        ASSERT_EQ(dayFromInts(next.month, next.day, next.year), value);
        // The weekday is carried forward by counting, 0 for Sunday to 6 for Saturday, so weekdayOf
        // is compared with something other than its own arithmetic.
        weekday = (weekday + 1) % 7;
        ASSERT_EQ(weekdayOf(value), weekday) << value;
        d = next;
    }
}

TEST(DayNumber, RangeEdgesOfStoredValues) {
    // A stored value of 0 or below is the empty date.
    for (int32_t empty : {0, -1, INT32_MIN}) {
        const Ymd d = split(empty);
        EXPECT_EQ(d.year, 0);
        EXPECT_EQ(d.month, 0);
        EXPECT_EQ(d.day, 0);
        EXPECT_EQ(weekdayOf(empty), -1);
        EXPECT_EQ(dayText4(empty), "mm/dd/yyyy");
    }
    // The largest stored value still splits into a date.
    const Ymd far = split(INT32_MAX);
    // Splitting reaches further than building: dayFromInts refuses years above 9999, but dayToInts
    // has to cope with values up to INT32_MAX without overflowing on the way.
    EXPECT_EQ(far.year, 5874898);
    EXPECT_EQ(far.month, 6);
    EXPECT_EQ(far.day, 3);
    const Ymd after = split(kDec31st9999 + 1);
    EXPECT_EQ(after.year, 10000);
    EXPECT_EQ(after.month, 1);
    EXPECT_EQ(after.day, 1);

    struct Case {
        int32_t value;
        int weekday;
        const char* text;
    };
    // The expected weekdays equal the value plus one, modulo 7: 2451546 leaves 6, a Saturday. For
    // INT32_MAX that sum no longer fits in 32 bits, and the answer must still be 2.
    const Case cases[] = {
        {2440588, 4, "01/01/1970"},
        {kJan1st2000, 6, "01/01/2000"},
        {2451604, 2, "02/29/2000"},
        {kDec31st9999, 5, "12/31/9999"},
        {kJan1st0100, 5, "01/01/0100"},
        // Texts that would not read back as the same day: none.
        {kDec31st9999 + 1, 6, ""},
        {kJan1st0100 - 1, 4, ""},  // 12/31/0099 reads as 1999
        {INT32_MAX, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(weekdayOf(c.value), c.weekday);
        EXPECT_EQ(dayText4(c.value), c.text);
    }
}

TEST(DayNumber, DateTexts) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // The literals with \x7f and \xe9 are split in two because a hex escape takes in the digits
    // that follow it, and the 1 of the month would become part of the character.
    const Case cases[] = {
        {"01/01/2000", kJan1st2000},
        {"1-1-2000", kJan1st2000},
        {"1/1/0", kJan1st2000},
        {"12/31/69", 2477112},
        {"12/31/70", 2440952},
        {"2/29/2000", 2451604},
        {"12/31/9999", kDec31st9999},
        {"01/01/0100", kJan1st0100},
        // Only the first 29 characters count: the year here is 20, read as 2020.
        {"01/01/00000000000000000000020000", dayFromInts(1, 1, 2020)},
        {"1/1/2000000000000000000000000", 0},
        {"2/29/1900", 0},
        {"1/1/10000", 0},
        {"1/1/", 0},
        {"1//2000", 0},
        {"1/1/2000/", 0},
        {"1/1-2000-", 0},
        {" 1/1/2000", 0},
        {"\t1/1/2000", 0},
        {"\x7f"
         "1/1/2000",
         0},
        {"\xe9"
         "1/1/2000",
         0},
        {"1.1.2000", 0},
        {"a/1/2000", 0},
        {"1/1/1", dayFromInts(1, 1, 2001)},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseDayText(c.text), c.value) << c.text;
    EXPECT_EQ(parseDayText(nullptr), 0);
}

TEST(DayNumber, MonthAndYearEnds) {
    const int32_t feb10 = dayFromInts(2, 10, 2000);
    const int32_t dec5 = dayFromInts(12, 5, 9999);
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    // The December 9999 rows rule out finding a month's end as the day before the next month's
    // first: 1/1/10000 is refused, so that way has nothing to subtract from.
    const Case cases[] = {
        {"start of February 2000", monthStart(feb10), dayFromInts(2, 1, 2000)},
        {"end of February 2000", monthEnd(feb10), dayFromInts(2, 29, 2000)},
        {"end of February 1900", monthEnd(dayFromInts(2, 3, 1900)), dayFromInts(2, 28, 1900)},
        {"end of April 2001", monthEnd(dayFromInts(4, 1, 2001)), dayFromInts(4, 30, 2001)},
        {"end of December 9999", monthEnd(dec5), kDec31st9999},
        {"end of the year 9999", yearEnd(dec5), kDec31st9999},
        {"start of the year 2000", yearStart(feb10), kJan1st2000},
        {"another month of the year", monthStart(feb10, 12), dayFromInts(12, 1, 2000)},
        {"end of another month", monthEnd(feb10, 4), dayFromInts(4, 30, 2000)},
        {"month 13", monthStart(feb10, 13), 0},
        {"month 13's end", monthEnd(feb10, 13), 0},
        // The empty date is the year 0, read as 2000, without a month.
        {"empty date's month", monthStart(0), 0},
        {"empty date's month end", monthEnd(0), 0},
        {"empty date, March", monthStart(0, 3), dayFromInts(3, 1, 2000)},
        {"empty date, February's end", monthEnd(0, 2), dayFromInts(2, 29, 2000)},
        {"empty date's year", yearStart(0), kJan1st2000},
        {"empty date's year end", yearEnd(0), dayFromInts(12, 31, 2000)},
        // Beyond 9999 there is no such day.
        {"after 9999", yearStart(kDec31st9999 + 1), 0},
        {"after 9999, month", monthEnd(kDec31st9999 + 1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace

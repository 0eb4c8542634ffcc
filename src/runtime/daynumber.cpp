/*
 * Converts between month/day/year dates and Julian day numbers, and derives weekdays, month and
 * year limits and texts from them. Both directions count in years that begin on 1 March, so the
 * leap day falls at the end of a year and needs no special case. Dates coming in, as numbers or as
 * text, pass through checkedDayNumber, which answers 0 for one that does not exist. The month and
 * year functions split a day number, replace some parts and count it again.
 */
#include "runtime/daynumber.h"

#include <cstdio>
#include <cstring>

namespace {

// The Julian day of 1 March of the year 0, the start of the count below.
constexpr int64_t kJulianBase = 1721119;

int widenYear(int year) {
    // The split lies at 70: 69 becomes 2069 and 70 becomes 1970. Negative years and years from 100
    // on pass unchanged.
    if (year >= 0 && year < 100) return year + (year >= 70 ? 1900 : 2000);
    return year;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at p, held just above the largest valid part so a long run cannot overflow.
int64_t readDigits(const char* p) {
    int64_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Past the 32-bit limit the value is pinned at 2147483648. Ten times that still fits 64
        // bits, and checkedDayNumber refuses it as a month, day or year.
        if (value > 0x7FFFFFFF) value = int64_t(0x7FFFFFFF) + 1;
    }
    return value;
}

// The day number of a date known to exist, the year already widened.
int32_t dayNumberOf(int64_t month, int64_t day, int64_t year) {
    int64_t m, y;
    if (month > 2) {
        m = month - 3;
        y = year;
    } else {
        m = month + 9;
        y = year - 1;
    }
    const int64_t c = y / 100;
    const int64_t r = y % 100;
    // 01/01/2000 is month 10 of the March year 1999: 693960 days for 19 centuries, 36159 for 99
    // years, 306 for ten months and 1 for the day, plus the base, give 2451545.
    return int32_t((146097 * c) / 4 + (1461 * r) / 4 + (153 * m + 2) / 5 + day + kJulianBase);
}

// Checks and counts a date as given (month, day and year before widening).
int32_t checkedDayNumber(int64_t month, int64_t day, int64_t year) {
    // Tested on the 64-bit parts, before the casts to int below could change an oversized value.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999) return 0;
    year = widenYear(int(year));
    if (day > daysInMonth(int(month), int(year))) return 0;
    return dayNumberOf(month, day, year);
}

}  // namespace

int leapYear(int year) {
    year = widenYear(year);
    return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 1 : 0;
}

int daysInMonth(int month, int year) {
    switch (month) {
        case 2:
            return leapYear(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

int32_t dayFromInts(int month, int day, int year) { return checkedDayNumber(month, day, year); }

void dayToInts(int32_t value, int* year, int* month, int* day) {
    if (value <= 0) {
        *year = *month = *day = 0;
        return;
    }
    // Undoes dayNumberOf in quarter days: 146097 to a century, 1461 to a year. For 2451545 the
    // steps give century 19, year 99, month 10 and day 1, which the last branch turns into January
    // 2000.
    int64_t j = 4 * (int64_t(value) - kJulianBase) - 1;
    int64_t y = j / 146097;
    j -= 146097 * y;
    int64_t d = j / 4;
    j = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * j;
    d = (d + 4) / 4;
    int64_t m = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * m;
    d = (d + 5) / 5;
    int64_t yr = 100 * y + j;
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        ++yr;
    }
    *year = int(yr);
    *month = int(m);
    *day = int(d);
}

int weekdayOf(int32_t value) {
    if (value <= 0) return -1;
    int year, month, day;
    dayToInts(value, &year, &month, &day);
    int m, y;
    if (month < 3) {
        m = month + 10;
        y = year - 1;
    } else {
        m = month - 2;
        y = year;
    }
    const int c = y / 100;
    const int r = y % 100;
    // 77 is a multiple of 7 and leaves the weekday alone. For 01/01/2000 (month 11 of 1999) the
    // sum is 28 + 1 + 99 + 24 + 4 - 38 + 77 = 195, remainder 6, a Saturday.
    const int sum = (13 * m - 1) / 5 + day + r + r / 4 + c / 4 - 2 * c + 77;
    // Far centuries make the sum negative; the weekday is still its remainder.
    return ((sum % 7) + 7) % 7;
}

int32_t monthStart(int32_t value, int month) {
    int y, m, d;
    dayToInts(value, &y, &m, &d);
    if (month > 0) m = month;
    if (m < 1 || m > 12 || y < 0 || y > 9999) return 0;
    return dayFromInts(m, 1, y);
}

int32_t monthEnd(int32_t value, int month) {
    int y, m, d;
    dayToInts(value, &y, &m, &d);
    if (month > 0) m = month;
    if (m < 1 || m > 12 || y < 0 || y > 9999) return 0;
    // The month's own last day: also in December 9999, which has no following month.
    return dayFromInts(m, daysInMonth(m, y), y);
}

int32_t yearStart(int32_t value) {
    int y, m, d;
    dayToInts(value, &y, &m, &d);
    if (y < 0 || y > 9999) return 0;
    return dayFromInts(1, 1, y);
}

int32_t yearEnd(int32_t value) {
    int y, m, d;
    dayToInts(value, &y, &m, &d);
    if (y < 0 || y > 9999) return 0;
    return dayFromInts(12, 31, y);
}

int32_t parseDayText(const char* text) {
    if (!text) return 0;
    char work[30];
    const size_t n = strnlen(text, 29);
    std::memcpy(work, text, n);
    work[n] = '\0';
    const unsigned first = static_cast<unsigned char>(work[0]);
    // The shortest text with three parts, such as 1/1/0, has five characters.
    if (n < 5 || first == ' ' || first < 32 || first >= 127) return 0;
    const char* parts[3] = {work, nullptr, nullptr};
    int separators = 0;
    for (size_t i = 0; i < n; ++i) {
        if (work[i] == '/' || work[i] == '-') {
            if (++separators > 2) return 0;
            parts[separators] = work + i + 1;
        } else if (!isDigit(work[i])) {
            return 0;
        }
    }
    if (separators != 2) return 0;
    return checkedDayNumber(readDigits(parts[0]), readDigits(parts[1]), readDigits(parts[2]));
}

std::string dayText4(int32_t value) {
    if (value <= 0) return "mm/dd/yyyy";
    int year, month, day;
    dayToInts(value, &year, &month, &day);
    char text[48];
    std::snprintf(text, sizeof text, "%2.2d/%2.2d/%4.4d", month, day, year);
    // Years 1-99 would read as 1970-2069.
    return parseDayText(text) == value ? std::string(text) : std::string();
}

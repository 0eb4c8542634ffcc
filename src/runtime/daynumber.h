// Day numbers of the suite's date fields, shared by the date fields and the
// report-selection dates. A day number is the chronological Julian day of the
// Gregorian calendar (01/01/2000 is 2451545); 0 is the empty date. Texts are in
// the United States order month/day/year; a year below 100 is widened: 70-99 to
// 1970-1999, 0-69 to 2000-2069.
#pragma once

#include <cstdint>
#include <string>

// 1 when the year (below 100 widened first) is a leap year, else 0.
int leapYear(int year);
// Days of the month in the year (widened as above); 31 for a month outside 1-12.
int daysInMonth(int month, int year);

// The day number of a date; a year below 100 is widened. 0 for a month outside
// 1-12, a day the month does not have, or a year outside 0-9999.
int32_t dayFromInts(int month, int day, int year);
// Year, month and day of a day number; all three 0 for the empty date (0 or
// below). Wide arithmetic: any stored 32-bit value splits without overflow.
void dayToInts(int32_t value, int* year, int* month, int* day);
// 0 Sunday .. 6 Saturday; -1 for the empty date (0 or below).
int weekdayOf(int32_t value);

// The first and last day of the day's month (of the given month 1-12 of its
// year, when month is above 0) and of its year. The empty date is the year 0,
// read as 2000, without a month. 0 when there is no such day (a month outside
// 1-12, a year outside 0-9999).
int32_t monthStart(int32_t value, int month = 0);
int32_t monthEnd(int32_t value, int month = 0);
int32_t yearStart(int32_t value);
int32_t yearEnd(int32_t value);

// The day number of a text "m/d/y" ("-" also separates; at most the first 29
// characters count); 0 for a text that is no date.
int32_t parseDayText(const char* text);
// "mm/dd/yyyy"; the mask "mm/dd/yyyy" for the empty date; "" for a day whose
// text would not read back as the same day (years 1-99, and after 9999).
std::string dayText4(int32_t value);

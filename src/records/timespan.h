// Time-span lists: the text form in which a time-span field keeps a series of
// periods. Each period has four items, first date, first time, last date and
// last time, each behind a "|" ("|01/01/2012|8:00|01/02/2012|9:30:15"), so a
// list of k periods has 4k + 1 tokens. The operations share one work text:
// without a text of its own, getDateTimeTM reads the list the previous call left.
#pragma once

#include <cstdint>

class DateFld;
class TimeFld;

int itemsPerElementTM();

// Sets the given fields (any may be null) from period `element` of the list
// (-1: the last); false when the list is no list of periods.
bool getDateTimeTM(int element, DateFld* firstDate, TimeFld* firstTime, DateFld* lastDate, TimeFld* lastTime,
                   const char* text = nullptr);

// Seconds from the first moment to the last.
int64_t calcTimeSpanTM(const DateFld& firstDate, const TimeFld& firstTime, const DateFld& lastDate,
                       const TimeFld& lastTime);

// The local calendar time (seconds since 1970) of a date and a time of day; 0
// for an empty date. An empty time counts as midnight. daylightSaving is the
// C library's tm_isdst (-1: left to the system).
int64_t dateTimeToCTimeTM(const DateFld& date, const TimeFld& time, int daylightSaving);

// The total duration of all periods as "hours:mm:ss", or "CORRUPT" for a text
// that is no list of periods. Valid until the next call.
const char* getDateTimeSpanTM(const char* text);

/*
 * Moves calendar dates and times of day between text, split-up integers and the four-byte number
 * behind valPtr. Date text passes through parseDate and separate numbers through dayFromInts to
 * setDayNumber; output goes back through dayText4 or dayToInts. Time text goes through parseTime
 * to setMilliseconds, and cvtToStr or getTimeStr formats it again. When useLookupSrc answers true,
 * the text, emptiness and double conversions take the lookup source's value instead of the stored
 * one. Text converted here is kept in fldStr, so a returned pointer holds good until the same
 * field is converted again.
 */
#include "records/dateflds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/clock.h"
#include "records/buildkey.h"
#include "records/ctassert.h"
#include "records/flddef.h"
#include "records/fldnum.h"
#include "runtime/archive.h"
#include "runtime/daynumber.h"
#include "runtime/globals.h"

HV_IMPLEMENT_DYNAMIC(DateFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(TimeFld, BaseFld)

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The local date and time, with the program's date override in place of the
// real date when it is on.
platform::LocalTime localNow() {
    // The time-of-day parts stay those of the real clock; the override replaces just the four date
    // parts, weekday included, so that they agree with each other.
    platform::LocalTime now = platform::clock().localTime();
    if (gv->gvDateOverride == 1) {
        now.year = gv->gvOverrideYear;
        now.month = gv->gvOverrideMonth;
        now.dayOfWeek = gv->gvOverrideDayOfWeek;
        now.day = gv->gvOverrideDay;
    }
    return now;
}

}  // namespace

// ================================================================ calendar

char* dayName(unsigned day, char* buffer, int shortForm) {
    static const char* const names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    if (!buffer) return nullptr;
    // The day is unsigned, so the -1 that dayOfWeek gives for no date arrives as a huge number and
    // yields "Day" instead of indexing before the table. "Wednesday" with its terminator needs the
    // full 10 bytes.
    std::strcpy(buffer, day < 7 ? names[day] : "Day");
    if (shortForm) buffer[3] = '\0';
    return buffer;
}

char* monthName(int month, char* buffer, int shortForm) {
    static const char* const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    if (!buffer) return nullptr;
    std::strcpy(buffer, month >= 1 && month <= 12 ? names[month - 1] : "Month");
    // Cutting at index 3 stays inside every name, as the shortest, "May", has its terminator
    // there. The fallback "Month" becomes "Mon".
    if (shortForm) buffer[3] = '\0';
    return buffer;
}

// ================================================================ DateFld

DateFld::DateFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(4);
    bindValue(bind);
}

DateFld::DateFld() : BaseFld(nullptr) { makeOwnValue(4); }

DateFld::DateFld(const char* text) : BaseFld(nullptr) {
    makeOwnValue(4);
    // Invalid text parses to 0, which is the empty date, so no separate error path is needed. A
    // caller that must tell bad text from no text has to check beforehand.
    setDayNumber(parseDate(text));
}

DateFld::DateFld(int dayNumber) : BaseFld(nullptr) {
    makeOwnValue(4);
    // Zero means today here, although a stored 0 means no date. Passing on getDayNumber() of an
    // empty field therefore gives the current date; the copy constructor keeps it empty.
    if (dayNumber == 0)
        setToCurrent();
    else
        setDayNumber(dayNumber);
}

// Takes over the day number alone. The copy has no field definition and owns its storage, so
// changing it leaves the record behind the other field untouched.
DateFld::DateFld(const DateFld& other) : BaseFld(nullptr) {
    makeOwnValue(4);
    setDayNumber(other.getDayNumber());
}

DateFld::~DateFld() = default;

DateFld& DateFld::operator=(const DateFld& other) {
    // Writes through valPtr, so assigning to a record-bound field changes the record's bytes while
    // its definition and binding stay as they are.
    if (this != &other) setDayNumber(other.getDayNumber());
    return *this;
}

int32_t DateFld::getDayNumber() const { return valPtr ? load<int32_t>(valPtr) : 0; }

void DateFld::setDayNumber(int32_t dayNumber) {
    // Without storage the value is dropped silently, and getDayNumber goes on answering 0.
    if (valPtr) store(valPtr, dayNumber);
}

int DateFld::parseDate(const char* text) { return parseDayText(text); }

char* DateFld::getDateStr4(char* buffer) const {
    if (!buffer) return nullptr;
    if (!valPtr) return buffer;
    const std::string text = dayText4(load<int32_t>(valPtr));
    // The extra byte copies the terminator. A ten-character date thus fills the 11 bytes that
    // callers must provide.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

char* DateFld::getDateStr(char* buffer) const {
    if (!buffer) return nullptr;
    char full[11] = {};
    if (!valPtr) return buffer;
    getDateStr4(full);
    // The long form is cut by position: "07/04/1998" keeps its first six characters "07/04/" and
    // takes "98" from offset 8, giving "07/04/98". The mask shortens the same way, and a day
    // number without a text gives an empty string.
    if (std::strlen(full) == 10) {
        std::memcpy(buffer, full, 6);
        std::memcpy(buffer + 6, full + 8, 2);
        buffer[8] = '\0';
    } else {
        buffer[0] = '\0';
    }
    return buffer;
}

std::string DateFld::getDateStr4() const {
    // Zero-filled because the buffer overload leaves it untouched without storage; the result is
    // then an empty string.
    char buffer[11] = {};
    getDateStr4(buffer);
    return buffer;
}

std::string DateFld::getDateStr() const {
    char buffer[11] = {};
    getDateStr(buffer);
    return buffer;
}

char* DateFld::getmmddyyStr(char* buffer) const {
    if (!buffer) return nullptr;
    // The zeros stand when there is no date or no storage, so the six characters are then
    // "000000".
    int year = 0, month = 0, day = 0;
    dateToInts(&year, &month, &day);
    char text[40];
    // The remainders hold each part to two digits, so exactly six characters are there to copy.
    // The caller's buffer gets no terminator and must not be read as a C string before one is
    // added.
    std::snprintf(text, sizeof text, "%02d%02d%02d", month % 100, day % 100, year % 100);
    std::memcpy(buffer, text, 6);
    return buffer;
}

void DateFld::setToCurrent() {
    const platform::LocalTime now = localNow();
    setDayNumber(dayFromInts(now.month, now.day, now.year));
}

int DateFld::dayOfWeek(int dayNumber) const {
    // An explicit day number is worked out even without storage; just the fall-back to the stored
    // value needs valPtr.
    if (!valPtr && dayNumber == 0) return 0;
    return weekdayOf(dayNumber != 0 ? dayNumber : load<int32_t>(valPtr));
}

void DateFld::dateToInts4(int* year, int* month, int* day) const {
    // Without storage the outputs are left as they were, so callers here set their variables to
    // zero first. Null pointers are allowed for parts that are not wanted.
    if (!valPtr) return;
    int y = 0, m = 0, d = 0;
    const int32_t value = load<int32_t>(valPtr);
    dayToInts(value, &y, &m, &d);
    if (year) *year = y;
    if (month) *month = m;
    if (day) *day = d;
}

void DateFld::dateToInts(int* year, int* month, int* day) const {
    int y = 0;
    dateToInts4(&y, month, day);
    // The test of valPtr keeps the rule of dateToInts4 that nothing is written without storage.
    // The year goes through a local so that 1998 can be reduced to 98.
    if (year && valPtr) *year = y % 100;
}

void DateFld::setDateFromInts(int month, int day, int year) { setDayNumber(dayFromInts(month, day, year)); }

void DateFld::setDateFrommmddyy(const char* sixChars) {
    // Fewer than six characters empty the date. strnlen looks at no more than six, so the input
    // needs no terminator when all six are present.
    if (!sixChars || strnlen(sixChars, 6) < 6) {
        setDayNumber(0);
        return;
    }
    // Slashes are put in so that parseDate can read it: "070498" becomes "07/04/98", eight
    // characters and a terminator.
    char text[9] = {sixChars[0], sixChars[1], '/',         sixChars[2], sixChars[3],
                    '/',         sixChars[4], sixChars[5], '\0'};
    setDayNumber(parseDate(text));
}

void DateFld::setDateFrommm_dd_yyStr(const char* text) {
    if (!text) return;
    char work[9] = {};
    // Only the first eight characters count, so a four-digit year would lose its last two digits.
    // Null text leaves the old value, unlike setDateFrommmddyy, which empties it.
    std::memcpy(work, text, strnlen(text, 8));
    setDayNumber(parseDate(work));
}

void DateFld::snapToBegMonth(int month) { setDayNumber(monthStart(getDayNumber(), month)); }

void DateFld::snapToEndMonth(int month) {
    int year = 0, mon = 0;
    dateToInts4(&year, &mon, nullptr);
    // A positive month selects that month of the value's own year; 0 keeps the value's month. An
    // empty date with month 0 splits to month 0 and stays empty through the check below.
    if (month > 0) mon = month;
    if (mon < 1 || mon > 12 || year < 0 || year > 9999) {
        setDayNumber(0);
        return;
    }
    // The day before the first of the next month; December 9999 has no next month.
    const int32_t next = mon == 12 ? dayFromInts(1, 1, year + 1) : dayFromInts(mon + 1, 1, year);
    setDayNumber(next > 0 ? next - 1 : monthEnd(getDayNumber(), mon));
}

void DateFld::snapToBegYear() { setDayNumber(yearStart(getDayNumber())); }

void DateFld::snapToEndYear() { setDayNumber(yearEnd(getDayNumber())); }

void DateFld::adjustMonth(int months) {
    if (months == 0 || !valPtr) return;
    int year = 0, mon = 0, day = 0;
    dateToInts4(&year, &mon, &day);
    // Widened to 64 bits so that a large count of months cannot overflow the sum.
    int64_t m = int64_t(mon) + months;
    int64_t y = year;
    if (m <= 0) {
        // Month 0 is December of the year before, hence the added 1. January 2001 less 13 months
        // gives m = -12 and back = 2, so m becomes 12 and the year 1999.
        const int64_t back = (-m) / 12 + 1;
        y -= back;
        m += 12 * back;
    } else if (m > 12) {
        // Subtracting 1 first keeps December in its own year. November 1999 plus 14 months gives m
        // = 25 and ahead = 2, so January 2001; m = 24 would give ahead = 1 and December.
        const int64_t ahead = (m - 1) / 12;
        y += ahead;
        m -= 12 * ahead;
    }
    const int newYear = int(std::clamp<int64_t>(y, -99999, 99999));
    // The day is held to the length of the new month, so 01/31/2023 plus one month is 02/28/2023.
    // The step does not reverse: going back a month gives 01/28/2023. An empty date carries day 0
    // through and ends up empty again.
    day = std::min(day, daysInMonth(int(m), newYear));
    setDateFromInts(int(m), day, newYear);
}

void DateFld::adjustYear(int years) {
    if (years == 0 || !valPtr) return;
    int year = 0, mon = 0, day = 0;
    dateToInts4(&year, &mon, &day);
    const int newYear = int(std::clamp<int64_t>(int64_t(year) + years, -99999, 99999));
    // This matters for leap days: 02/29/2024 plus one year becomes 02/28/2025 instead of an
    // impossible date, which would empty the field.
    day = std::min(day, daysInMonth(mon, newYear));
    setDateFromInts(mon, day, newYear);
}

const char* DateFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    char buffer[11] = {};
    getDateStr4(buffer);
    fldStr = buffer;
    return fldStr.c_str();
}

void DateFld::cvtFromStr(const char* text) { setDayNumber(parseDate(text)); }

int DateFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    // The required check has to come before the next line, which accepts empty text and the bare
    // mask as valid.
    if (!checkRequired(text, EMPTY_MASK)) return FV_REQUIRED;
    if (!*text || std::strcmp(text, EMPTY_MASK) == 0 || parseDate(text) != 0) return FV_VALID;
    return FV_INVALID_FORMAT;
}

bool DateFld::isEmpty() {
    if (useLookupSrc()) {
        const char* text = lookupSrcStr();
        // Two characters are enough to recognise both the long and the short mask, since a real
        // date starts with digits.
        return !*text || std::strncmp(text, "mm", 2) == 0;
    }
    return !valPtr || load<int32_t>(valPtr) == 0;
}

void DateFld::setEmpty() {
    // Emptying can be refused here, while setDayNumber(0) and the parsing setters do not ask.
    if (emptyBlocked()) return;
    setDayNumber(0);
}

void DateFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    // Goes through the text rather than the stored number so that a field with a lookup source is
    // keyed by the source's date. The mask of an empty date parses back to 0.
    const DateFld date(cvtToStr());
    *key + date.getDayNumber();
}

double DateFld::cvtToDouble() {
    if (useLookupSrc()) return lookupSrcDouble();
    return double(getDayNumber());
}

void DateFld::serializeValue(HvArchive& ar) {
    // A field without storage neither reads nor writes, so the loading side must have storage
    // exactly where the saving side had it, or the following values shift.
    if (!valPtr) return;
    if (ar.IsLoading()) {
        int32_t value = 0;
        ar >> value;
        store(valPtr, value);
    } else {
        ar << load<int32_t>(valPtr);
    }
}

DateFld* getEmptyDateFld() {
    // Built on the first call and shared by every later one, so a change made through the returned
    // pointer is seen by all its users. gv must be set up before this runs.
    static DateFld reference;
    gv->gvEmptyDate = &reference;
    return &reference;
}

// ================================================================ TimeFld

TimeFld::TimeFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) {
        makeOwnValue(4);
        // Zero is midnight for a time, so the field's own storage needs the empty mark written
        // explicitly.
        store(valPtr, EMPTY_TIME);
    }
    bindValue(bind);
}

TimeFld::TimeFld(const char* text) : BaseFld(nullptr) {
    makeOwnValue(4);
    store(valPtr, EMPTY_TIME);
    if (text) cvtFromStr(text);
}

TimeFld::TimeFld(uint32_t milliseconds) : BaseFld(nullptr) {
    makeOwnValue(4);
    store(valPtr, milliseconds);
}

TimeFld::~TimeFld() = default;

uint32_t TimeFld::getMilliseconds() const { return valPtr ? load<uint32_t>(valPtr) : EMPTY_TIME; }

void TimeFld::setMilliseconds(uint32_t ms) {
    if (valPtr) store(valPtr, ms);
}

namespace {

// The digits at p (none gives 0), held below a billion; p moves past them.
int64_t readDigitRun(const char*& p, int& count) {
    int64_t value = 0;
    count = 0;
    while (isDigit(*p)) {
        // Once the value reaches a billion, further digits are passed over and still counted. The
        // largest result, 9999999999, fits 64 bits and fails the range checks in parseTime.
        if (value < 1000000000) value = value * 10 + (*p - '0');
        ++p;
        ++count;
    }
    return value;
}

// Minutes after the hours, or seconds after the minutes: one separator is
// skipped and the digits after it read; after a point they are a fraction of
// the larger unit (one digit tenths, two hundredths).
int64_t readTimePart(const char*& p) {
    // Missing parts count as zero, so "9" is nine o'clock. Any character serves as the separator,
    // and just the point changes the meaning of the digits after it.
    if (!*p) return 0;
    const char separator = *p++;
    int count = 0;
    int64_t value = readDigitRun(p, count);
    if (separator != '.') return value;
    // "9.5" gives 5, scaled to 50, and 50 * 6 / 10 is 30 minutes; "9.25" gives 15.
    if (count == 1) value *= 10;
    return value * 6 / 10;
}

// Comparing five characters without regard to case also covers the masks with seconds,
// milliseconds or "AM" added by cvtToStr.
bool startsWithMask(const char* text) { return strncasecmp(text, "hh:mm", 5) == 0; }

}  // namespace

uint32_t TimeFld::parseTime(const char* text) {
    // Zero is also midnight, so callers that treat empty text as no time must test for it before
    // calling.
    if (!text || !*text) return 0;
    char work[20] = {};
    const size_t n = strnlen(text, 15);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        work[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    int look = int(n) - 1;
    // The half of the day is read from the end: for "1:30 pm" the m is stepped over, the p sets
    // afternoon, and the text is cut there. The look > 0 test keeps a lone "m" from moving the
    // index below zero.
    if (work[look] == 'm' && look > 0) --look;
    bool morning = false;
    bool afternoon = false;
    if (work[look] == 'a' || work[look] == 'p') {
        (work[look] == 'a' ? morning : afternoon) = true;
        work[look] = '\0';
    }
    if (work[look] != '\0' && !isDigit(work[look])) work[look] = '\0';
    // A time without separator: 930 is 9:30, 1030 is 10:30 (not after am/pm,
    // where the digits are hours).
    if (!morning && !afternoon && look >= 2 && isDigit(work[look])) {
        bool separated = false;
        for (int i = 0; i <= look; ++i)
            if (work[i] == ':' || work[i] == '.') separated = true;
        if (!separated) {
            // Both digits are saved before the colon overwrites the first. For "930", look is 2
            // and the text becomes "9:30". Just the last two digits are split off, so "093015"
            // turns into "0930:15" and fails the hour range. At most 15 characters were copied, so
            // look + 2 stays within the 20 bytes.
            const char last2[2] = {work[look - 1], work[look]};
            work[look - 1] = ':';
            work[look] = last2[0];
            work[look + 1] = last2[1];
            work[look + 2] = '\0';
        }
    }
    // Lets a space-padded hour such as " 9:30" pass the digit test below.
    if (work[0] == ' ') work[0] = '0';
    const char* p = work;
    if (*p && !isDigit(*p)) return NO_TIME;
    int count = 0;
    int64_t hours = readDigitRun(p, count);
    // Twelve is the special case: 12 pm stays 12 and 12 am becomes 0. An hour already above 12 is
    // kept, so "15:00 pm" is still 15:00.
    if (afternoon && hours < 12) hours += 12;
    if (morning && hours == 12) hours = 0;
    const int64_t minutes = readTimePart(p);
    const int64_t seconds = readTimePart(p);
    int64_t millis = 0;
    if (*p) millis = fldnum::readInt32(p + 1);
    // The largest time let through, 23:59:59.999, is 86399999, one below NO_TIME, so a parsed time
    // cannot be mistaken for the failure answer. "24:00" is refused.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || millis < 0 ||
        millis > 999)
        return NO_TIME;
    return uint32_t(hours * 3600000 + minutes * 60000 + seconds * 1000 + millis);
}

const char* TimeFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    const uint32_t value = getMilliseconds();
    // The empty mark must be caught before the division, which would otherwise show it as hour
    // 1193.
    if (value == EMPTY_TIME) {
        if (displayFlags & EMPTY_AS_BLANK) {
            fldStr.clear();
        } else {
            fldStr = "hh:mm";
            if (displayFlags & SHOW_SECONDS) fldStr += ":ss";
            if (displayFlags & SHOW_MILLISECONDS) fldStr += ".sss";
            if (displayFlags & TWELVE_HOUR) fldStr += " AM";
        }
        return fldStr.c_str();
    }
    unsigned hours = value / 3600000u;
    bool pm = false;
    if (displayFlags & TWELVE_HOUR) {
        // The half is decided before the hour is folded: 0 shows as 12 AM, 12 as 12 PM and 13 as
        // 01 PM. With all parts shown the text has 15 characters, just within the limits of
        // cvtFromStr and parseTime.
        pm = hours >= 12;
        if (hours >= 13) hours -= 12;
        if (hours == 0) hours = 12;
    }
    char text[64];
    int len = std::snprintf(text, sizeof text, "%02u:%02u", hours, (value / 60000u) % 60u);
    if (displayFlags & SHOW_SECONDS)
        len += std::snprintf(text + len, sizeof text - size_t(len), ":%02u", (value / 1000u) % 60u);
    if (displayFlags & SHOW_MILLISECONDS)
        len += std::snprintf(text + len, sizeof text - size_t(len), ".%03u", value % 1000u);
    if (displayFlags & TWELVE_HOUR)
        std::snprintf(text + len, sizeof text - size_t(len), " %s", pm ? "PM" : "AM");
    fldStr.assign(text, strnlen(text, 20));
    return fldStr.c_str();
}

// The arguments replace displayFlags, so an empty time gives a mask here even with EMPTY_AS_BLANK
// set. The result shares fldStr with cvtToStr; copy one before asking for the other.
const char* TimeFld::getTimeStr(int withSeconds, int twelveHour) {
    if (useLookupSrc()) return lookupSrcStr();
    const uint32_t value = getMilliseconds();
    if (value == EMPTY_TIME) {
        fldStr = "hh:mm";
        if (withSeconds) fldStr += ":ss";
        if (twelveHour) fldStr += " AM";
        return fldStr.c_str();
    }
    unsigned hours = value / 3600000u;
    const unsigned minutes = (value / 60000u) % 60u;
    const unsigned seconds = (value / 1000u) % 60u;
    const char* half = "AM";
    if (twelveHour) {
        if (hours >= 12) half = "PM";
        if (hours >= 13) hours -= 12;
        if (hours == 0) hours = 12;
    }
    char text[64];
    if (withSeconds && twelveHour)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u %s", hours, minutes, seconds, half);
    else if (twelveHour)
        std::snprintf(text, sizeof text, "%02u:%02u %s", hours, minutes, half);
    else if (withSeconds)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", hours, minutes);
    fldStr = text;
    return fldStr.c_str();
}

void TimeFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "newValue")) return;
    // Overlong text leaves the value alone, whereas shorter text that is no time empties it.
    // Calling validate first tells the two apart, as it reports FV_TOO_LONG from the same length.
    if (std::strlen(text) >= 16) return;
    // Empty text has to be caught here, since parseTime would turn it into midnight.
    if (!*text || startsWithMask(text)) {
        setEmpty();
        return;
    }
    const uint32_t ms = parseTime(text);
    if (ms == NO_TIME)
        setEmpty();
    else
        setMilliseconds(ms);
}

int TimeFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    if (std::strlen(text) > 15) return FV_TOO_LONG;
    if (!checkRequired(text, "hh:mm")) return FV_REQUIRED;
    if (!*text || startsWithMask(text) || parseTime(text) != NO_TIME) return FV_VALID;
    return FV_INVALID_FORMAT;
}

bool TimeFld::isEmpty() {
    if (useLookupSrc()) {
        // A linked field has only its source's text.
        const char* text = lookupSrcStr();
        return !*text || startsWithMask(text) || parseTime(text) == NO_TIME;
    }
    // Midnight is stored as 0 and is not empty. A field without storage is, because
    // getMilliseconds then answers the empty mark.
    return getMilliseconds() == EMPTY_TIME;
}

void TimeFld::setEmpty() {
    if (emptyBlocked()) return;
    setMilliseconds(EMPTY_TIME);
}

void TimeFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    *key + getMilliseconds();
}

double TimeFld::cvtToDouble() {
    if (useLookupSrc()) return lookupSrcDouble();
    // An empty time comes out as 4294967295, so test isEmpty before calculating with the result.
    return double(getMilliseconds());
}

void TimeFld::setToCurrent() {
    // Reads the clock directly rather than through localNow, as the override has no time-of-day
    // part.
    const platform::LocalTime now = platform::clock().localTime();
    setMilliseconds(uint32_t(now.hour * 3600000 + now.minute * 60000 + now.second * 1000 + now.milliseconds));
}

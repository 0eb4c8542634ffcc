/*
 * Splits a period list at the bars, turns each date and time into local calendar seconds through
 * the C library, and adds up the differences. The list is kept in one static work text that the
 * functions here share: a call with a text replaces it, and a call without one reads what is
 * there. Work on two lists must therefore not be interleaved, and a returned total is overwritten
 * by the next use.
 */
#include "records/timespan.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "records/dateflds.h"
#include "runtime/hvstring.h"

namespace {

HVString& workText() {
    static HVString text;
    return text;
}

}  // namespace

int itemsPerElementTM() { return 4; }

bool getDateTimeTM(int element, DateFld* firstDate, TimeFld* firstTime, DateFld* lastDate, TimeFld* lastTime,
                   const char* text) {
    HVString& work = workText();
    if (text) work = text;
    const int tokens = work.getTokenCount('|');
    if (tokens <= 4 || (tokens - 1) % 4 != 0) return false;
    // For the last period, 9 tokens give (9 - 1) / 4 - 1 = 1, the second one, whose items are
    // tokens 5 to 8.
    if (element == -1) element = (tokens - 1) / 4 - 1;
    const int first = 4 * element + 1;
    if (firstDate) firstDate->cvtFromStr(work.getToken('|', first).c_str());
    if (firstTime) firstTime->cvtFromStr(work.getToken('|', first + 1).c_str());
    if (lastDate) lastDate->cvtFromStr(work.getToken('|', first + 2).c_str());
    if (lastTime) lastTime->cvtFromStr(work.getToken('|', first + 3).c_str());
    return true;
}

int64_t dateTimeToCTimeTM(const DateFld& date, const TimeFld& time, int daylightSaving) {
    int year = 0, month = 0, day = 0;
    date.dateToInts4(&year, &month, &day);
    if (date.getDayNumber() <= 0) return 0;
    uint32_t ms = time.getMilliseconds();
    // An empty time is the day's start: read as milliseconds it would put the
    // moment some fifty days after its date.
    if (ms == TimeFld::EMPTY_TIME) ms = 0;
    // mktime counts years from 1900 and months from 0, in local time.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = int(ms / 3600000u);
    tm.tm_min = int(ms / 60000u % 60u);
    tm.tm_sec = int(ms / 1000u % 60u);
    tm.tm_isdst = daylightSaving;
    return int64_t(std::mktime(&tm));
}

int64_t calcTimeSpanTM(const DateFld& firstDate, const TimeFld& firstTime, const DateFld& lastDate,
                       const TimeFld& lastTime) {
    return dateTimeToCTimeTM(lastDate, lastTime, -1) - dateTimeToCTimeTM(firstDate, firstTime, -1);
}

const char* getDateTimeSpanTM(const char* text) {
    HVString& work = workText();
    work = text ? text : "";
    const int tokens = work.getTokenCount('|');
    if (tokens == 0 || (tokens - 1) % 4 != 0) {
        work = "CORRUPT";
        return work.c_str();
    }
    int64_t total = 0;
    for (int i = 0; i < tokens / 4; ++i) {
        DateFld firstDate, lastDate;
        TimeFld firstTime, lastTime;
        // Without a text this reads the list stored above, so the work text must stay untouched
        // until the loop ends.
        getDateTimeTM(i, &firstDate, &firstTime, &lastDate, &lastTime);
        total += calcTimeSpanTM(firstDate, firstTime, lastDate, lastTime);
    }
    // A total of 5430 seconds gives 1 hour, 90 - 60 = 30 minutes and 5430 - 5400 = 30 seconds:
    // "1:30:30".
    const int64_t hours = total / 3600;
    const int64_t minutes = total / 60 - hours * 60;
    const int64_t seconds = total - (total / 60) * 60;
    char out[64];
    std::snprintf(out, sizeof out, "%" PRId64 ":%02d:%02d", hours, int(minutes), int(seconds));
    work = out;
    return work.c_str();
}

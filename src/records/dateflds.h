// Dates and times of day. A date is a day number (the chronological Julian day
// of the Gregorian calendar: 01/01/2000 is 2451545), 0 being the empty date;
// a time is milliseconds since midnight, 0xFFFFFFFF being the empty time. All
// texts are in the United States order month/day/year; two-digit years 70-99
// are 1970-1999 and 0-69 are 2000-2069.
//
// Besides the record-bound fields, detached DateFld and TimeFld objects serve
// as plain date and time values: date arithmetic, ranges, report texts and
// the program-wide reference date (getEmptyDateFld).
#pragma once

#include <cstdint>
#include <string>

#include "records/basefld.h"
#include "runtime/daynumber.h"  // leapYear, daysInMonth and the day-number arithmetic
// "Sunday" .. "Saturday" for 0-6, "Day" otherwise; three letters on request.
// The buffer must hold 10 bytes; a null buffer gives null.
char* dayName(unsigned day, char* buffer, int shortForm);
// "January" .. "December" for 1-12, "Month" otherwise; 10 bytes as above.
char* monthName(int month, char* buffer, int shortForm);

class DateFld : public BaseFld {
    HV_DECLARE_DYNAMIC(DateFld)

public:
    static constexpr const char* EMPTY_MASK = "mm/dd/yyyy";

    DateFld(const FldDefObj* def, const FldBinding& bind);
    DateFld();                           // detached, empty
    explicit DateFld(const char* text);  // detached; null or invalid text gives the empty date
    explicit DateFld(int dayNumber);     // detached; 0 gives today
    DateFld(const DateFld& other);       // detached, the other's day number
    ~DateFld() override;
    // The other field's day number as it is.
    DateFld& operator=(const DateFld& other);

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;
    virtual void serializeValue(HvArchive& ar);

    // The stored day number; 0 without storage.
    int32_t getDayNumber() const;
    void setDayNumber(int32_t dayNumber);

    // "mm/dd/yyyy"; the mask for no date; "" for a day number without a text
    // (years 1-99 and beyond 9999). The buffer holds 11 bytes; without
    // storage it is returned untouched.
    char* getDateStr4(char* buffer) const;
    // "mm/dd/yy" (the mask "mm/dd/yy"); 9 bytes.
    char* getDateStr(char* buffer) const;
    std::string getDateStr4() const;
    std::string getDateStr() const;
    // Exactly six characters mmddyy, no terminator.
    char* getmmddyyStr(char* buffer) const;

    // Today (the program's date override applies).
    void setToCurrent();
    // 0 Sunday .. 6 Saturday of the given day number, else of the value; -1
    // for no date; 0 without storage.
    int dayOfWeek(int dayNumber = 0) const;
    // The value split up, the year as two or four digits; no date gives zeros.
    void dateToInts(int* year, int* month, int* day) const;
    void dateToInts4(int* year, int* month, int* day) const;
    // "%02d/%02d/%04d" parsed: a year below 100 falls into 1970-2069, an
    // impossible date gives the empty date.
    void setDateFromInts(int month, int day, int year);
    void setDateFrommmddyy(const char* sixChars);
    void setDateFrommm_dd_yyStr(const char* text);
    void snapToBegMonth(int month = 0);
    void snapToEndMonth(int month = 0);
    void snapToBegYear();
    void snapToEndYear();
    void adjustMonth(int months);
    void adjustYear(int years);

    // The day number of a date text, or 0.
    static int parseDate(const char* text);
};

class TimeFld : public BaseFld {
    HV_DECLARE_DYNAMIC(TimeFld)

public:
    static constexpr uint32_t EMPTY_TIME = 0xFFFFFFFFu;
    static constexpr uint32_t NO_TIME = 86400000u;  // the parser's answer for text that is no time

    enum DisplayFlag : int32_t {
        SHOW_SECONDS = 0x1,
        SHOW_MILLISECONDS = 0x2,
        TWELVE_HOUR = 0x4,
        EMPTY_AS_BLANK = 0x8,
    };

    TimeFld(const FldDefObj* def, const FldBinding& bind);
    explicit TimeFld(const char* text = nullptr);  // detached; null gives the empty time
    explicit TimeFld(uint32_t milliseconds);       // detached
    TimeFld(const TimeFld&) = delete;
    TimeFld& operator=(const TimeFld& other) {
        BaseFld::operator=(other);
        return *this;
    }
    ~TimeFld() override;

    const char* cvtToStr() override;
    void cvtFromStr(const char* text) override;
    int validate(const char* text) override;
    bool isEmpty() override;
    void setEmpty() override;
    void appendBko(BuildKeyObject* key) override;
    double cvtToDouble() override;

    uint32_t getMilliseconds() const;  // the empty time without storage
    void setMilliseconds(uint32_t ms);

    void setToCurrent();
    // The time with or without seconds, 24- or 12-hour; never milliseconds.
    const char* getTimeStr(int withSeconds, int twelveHour);
    // Milliseconds since midnight; 0 for null or empty text, NO_TIME for text
    // that is no time.
    static uint32_t parseTime(const char* text);

    int32_t displayFlags = SHOW_SECONDS | TWELVE_HOUR;
};

// The program-wide reference date: empty at start-up; also reachable through
// the process globals (gvEmptyDate) once this has run.
DateFld* getEmptyDateFld();

// A pair of dates chosen by a kind (today, the current month, the previous
// quarter, ...), worked out from today or from the program-wide reference
// date when the kind is set, or given explicitly (kind 13, custom). Stored
// report selections keep it as a short definition string: the kind, and for a
// custom range both dates ("13,01/01/2011,12/31/2011").
#pragma once

#include <string>

#include "records/dateflds.h"

// False for the kinds 3, 6, 8, 11 and above 17.
bool isValidDateRange(unsigned kind);

class DateRange {
public:
    enum Kind : int {
        NONE = 0,
        NONE_TOO = 1,
        TODAY = 2,
        THIS_MONTH = 4,
        THIS_QUARTER = 5,
        THIS_YEAR = 7,
        LAST_MONTH = 9,
        LAST_QUARTER = 10,
        LAST_YEAR = 12,
        CUSTOM = 13,
        REF_MONTH_LAST_YEAR = 14,
        THIS_MONTH_LAST_YEAR = 15,
        REF_PREV_MONTH_LAST_YEAR = 16,
        LAST_MONTH_LAST_YEAR = 17,
    };

    DateRange() = default;
    DateRange(const DateRange&) = delete;
    DateRange& operator=(const DateRange&) = delete;

    // An invalid kind changes nothing.
    void setRange(unsigned kind);
    int getRange() const { return kind_; }
    DateFld* getBeginningDate() { return &beginning_; }
    DateFld* getEndDate() { return &end_; }
    // A date other than the one held makes the range custom.
    void setBeginningDate(const DateFld& date);
    void setEndDate(const DateFld& date);

    std::string getDefStr() const;
    // True when the text is a definition string; nothing changes otherwise.
    bool setFromDefStr(const char* text);

private:
    void setQuarterOf(const DateFld& date);

    int kind_ = 0;
    DateFld beginning_;
    DateFld end_;
};

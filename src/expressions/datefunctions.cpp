// The date and time functions.
//
// Dates travel as day numbers and times of day as milliseconds since midnight;
// the calendar work is done by detached date and time fields, so an expression
// sees exactly the dates and times the record fields store. The functions
// without a date argument work on today, which follows the program's date
// override.
//
// A day number whose year lies before 100 or after 9999 has no text that reads
// back to it; the functions that take such a date apart give 0 or the empty
// text for it rather than a widened or half-printed date.
#include <cmath>
#include <cstdio>
#include <memory>

#include "expressions/stdfunctions.h"
#include "records/dateflds.h"

namespace {

constexpr uint32_t kHour = 3600000;
constexpr uint32_t kMinute = 60000;
constexpr uint32_t kSecond = 1000;
constexpr uint32_t kLastTime = 86399999;
constexpr uint32_t kEmptyTime = TimeFld::EMPTY_TIME;

// The low 32 bits of a number truncated toward zero, as a 64-bit integer's two's
// complement holds them: -1 gives 4294967295. NaN and infinity have no bits:
// false.
bool low32(double value, uint32_t& out) {
    if (!std::isfinite(value)) return false;
    double rest = std::fmod(std::trunc(value), 4294967296.0);
    if (rest < 0) rest += 4294967296.0;
    out = uint32_t(rest);
    return true;
}

// A number as a time value; what is no number is the empty time.
uint32_t timeArg(double value) {
    uint32_t bits = kEmptyTime;
    return low32(value, bits) ? bits : kEmptyTime;
}

// True when the day number's year has a four-digit text that reads back to it.
bool printableYear(const DateFld& date) {
    int year = 0;
    date.dateToInts4(&year, nullptr, nullptr);
    return date.getDayNumber() > 0 && year >= 100 && year <= 9999;
}

// ---------------------------------------------------------------- times

class FnMKTIME : public DblFn {
public:
    using DblFn::DblFn;
    // Minutes above 59 carry into the hours; the sum wraps as 32-bit unsigned
    // arithmetic does, and anything past the last millisecond of a day is no time.
    double calc() override {
        const uint32_t sum = timeArg(v(0)) * kHour + timeArg(v(1)) * kMinute;
        return sum > kLastTime ? double(kEmptyTime) : double(sum);
    }
};

class FnTIMENUM : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        if (argCount() == 0) {
            TimeFld now;
            now.setToCurrent();
            return double(now.getMilliseconds());
        }
        // A text that is empty, the mask, too long or no time leaves the empty time.
        const TimeFld time(vstr(0).c_str());
        return double(time.getMilliseconds());
    }
};

// HOUR, MINUTE and SECOND: the unit's part of a time, -1 for no time; without an
// argument the unit's length in milliseconds.
class FnTimePart : public DblFn {
public:
    FnTimePart(std::string name, int group, uint32_t unit, uint32_t modulo, int type1 = 0)
        : DblFn(std::move(name), group, type1), unit_(unit), modulo_(modulo) {}
    double calc() override {
        if (argCount() == 0) return unit_;
        const uint32_t t = timeArg(v(0));
        if (t > kLastTime) return -1;
        return modulo_ ? (t / unit_) % modulo_ : t / unit_;
    }

private:
    uint32_t unit_;
    uint32_t modulo_;
};

class FnISBLANK_TIME : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return timeArg(v(0)) == kEmptyTime ? 1 : 0; }
};

class FnBLANK_TIME : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return kEmptyTime; }
};

// TIME$: the 12-hour clock without seconds unless the call says otherwise.
class FnTIME : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        TimeFld time(kEmptyTime);
        if (argCount() == 0)
            time.setToCurrent();
        else
            time.setMilliseconds(timeArg(v(0)));
        const bool twelve = argCount() < 2 || exprnum::toInt32(v(1)) != 0;
        const bool seconds = argCount() >= 3 && exprnum::toInt32(v(2)) != 0;
        time.displayFlags = (twelve ? TimeFld::TWELVE_HOUR : 0) | (seconds ? TimeFld::SHOW_SECONDS : 0);
        return time.cvtToStr();
    }
};

// ---------------------------------------------------------------- dates

// The date of the call: today without an argument, else argument 0 truncated.
DateFld dateOfCall(const Function& fn, double argument) {
    DateFld date;
    if (fn.argCount() == 0)
        date.setToCurrent();
    else
        date.setDayNumber(exprnum::toInt32(argument));
    return date;
}

// A base for the functions whose one optional argument is a date.
class DateFn : public DblFn {
public:
    using DblFn::DblFn;

protected:
    DateFld date() const { return dateOfCall(*this, argCount() ? v(0) : 0); }
};

class DateStrFn : public StrFn {
public:
    using StrFn::StrFn;

protected:
    DateFld date() const { return dateOfCall(*this, argCount() ? v(0) : 0); }
};

class FnMKDATE : public DblFn {
public:
    using DblFn::DblFn;
    // The parts are checked as given, then written as a date text and read
    // back, so that the field's rules decide: the day must exist, and a year
    // below 100 falls into 1970-2069.
    double calc() override {
        const double m = v(0), d = v(1), y = v(2);
        if (!(m >= 1 && m <= 12 && d >= 1 && d <= 31 && y >= 0 && y <= 9999)) return 0;
        char text[48];
        std::snprintf(text, sizeof text, "%-2.2d/%-2.2d/%-4.4d", exprnum::toInt32(m), exprnum::toInt32(d),
                      exprnum::toInt32(y));
        return DateFld::parseDate(text);
    }
};

class FnDATENUM : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        if (argCount() == 0) {
            DateFld today;
            today.setToCurrent();
            return today.getDayNumber();
        }
        return DateFld::parseDate(vstr(0).c_str());
    }
};

class FnDOW : public DateFn {
public:
    using DateFn::DateFn;
    // -1 for the empty date and for day numbers below it: no weekday.
    double calc() override { return date().dayOfWeek(); }
};
class FnDOW2 : public FnDOW {
public:
    using FnDOW::FnDOW;
};

// DAY, MONTH and YEAR: a part of the date; 0 for no date or one without a text.
class FnDAY : public DateFn {
public:
    using DateFn::DateFn;
    double calc() override {
        const DateFld d = date();
        if (!printableYear(d)) return 0;
        int day = 0;
        d.dateToInts4(nullptr, nullptr, &day);
        return day;
    }
};
class FnDAY2 : public FnDAY {
public:
    using FnDAY::FnDAY;
};

class FnMONTH : public DateFn {
public:
    using DateFn::DateFn;
    double calc() override {
        const DateFld d = date();
        if (!printableYear(d)) return 0;
        int month = 0;
        d.dateToInts4(nullptr, &month, nullptr);
        return month;
    }
};
class FnMONTH2 : public FnMONTH {
public:
    using FnMONTH::FnMONTH;
};

class FnYEAR : public DateFn {
public:
    using DateFn::DateFn;
    // With a second argument that is not 0, the year's last two digits.
    double calc() override {
        const DateFld d = date();
        if (!printableYear(d)) return 0;
        int year = 0;
        if (argCount() == 2 && exprnum::toInt32(v(1)) != 0)
            d.dateToInts(&year, nullptr, nullptr);
        else
            d.dateToInts4(&year, nullptr, nullptr);
        return year;
    }
};
class FnYEAR2 : public FnYEAR {
public:
    using FnYEAR::FnYEAR;
};
class FnYEAR3 : public FnYEAR {
public:
    using FnYEAR::FnYEAR;
};

// BEGMONTH, ENDMONTH, BEGYEAR and ENDYEAR: the date moved to the start or end
// of its month or year; 0 for no date or one without a text (a year below 100
// would otherwise snap into the widened year).
enum class Snap { BegMonth, EndMonth, BegYear, EndYear };

class FnSnap : public DateFn {
public:
    FnSnap(std::string name, int group, Snap snap, int type1 = 0)
        : DateFn(std::move(name), group, type1), snap_(snap) {}
    double calc() override {
        DateFld d = date();
        if (!printableYear(d)) return 0;
        switch (snap_) {
            case Snap::BegMonth:
                d.snapToBegMonth();
                break;
            case Snap::EndMonth:
                d.snapToEndMonth();
                break;
            case Snap::BegYear:
                d.snapToBegYear();
                break;
            case Snap::EndYear:
                d.snapToEndYear();
                break;
        }
        return d.getDayNumber();
    }

private:
    Snap snap_;
};

class FnISBLANK_DATE : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        uint32_t bits = 0;
        return !low32(v(0), bits) || bits == 0 ? 1 : 0;
    }
};

class FnBLANK_DATE : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return 0; }
};

// DATE$: "mm/dd/yyyy", or "mm/dd/yy" when a second argument is not 0; the
// mask for no date, the empty text for a day without a text.
class FnDATE : public DateStrFn {
public:
    using DateStrFn::DateStrFn;
    std::string calc() override {
        const DateFld d = date();
        return argCount() == 2 && exprnum::toInt32(v(1)) != 0 ? d.getDateStr() : d.getDateStr4();
    }
};

class FnDOWD : public DateStrFn {
public:
    using DateStrFn::DateStrFn;
    // "Day" for the empty date; nothing for a day number below it.
    std::string calc() override {
        const DateFld d = date();
        if (d.getDayNumber() < 0) return {};
        char name[10];
        return dayName(unsigned(d.dayOfWeek()), name, 0);
    }
};
class FnDOWD2 : public FnDOWD {
public:
    using FnDOWD::FnDOWD;
};

class FnMONTHD : public DateStrFn {
public:
    using DateStrFn::DateStrFn;
    // "* * * *" for no date; nothing for a date without a text.
    std::string calc() override {
        const DateFld d = date();
        if (d.getDayNumber() <= 0) return "* * * *";
        if (!printableYear(d)) return {};
        int month = 0;
        d.dateToInts4(nullptr, &month, nullptr);
        char name[10];
        return monthName(month, name, 0);
    }
};
class FnMONTHD2 : public FnMONTHD {
public:
    using FnMONTHD::FnMONTHD;
};

template <class Fn, class... Types>
void add(FunctionTable& table, const char* name, int group, Types... types) {
    table.add(std::make_unique<Fn>(name, group, int(types)...));
}

}  // namespace

void registerDateFunctions(FunctionTable& table) {
    constexpr int N = EXPR_NUMBER;
    constexpr int S = EXPR_TEXT;
    add<FnMKTIME>(table, "MKTIME", 3, N, N);
    add<FnTIMENUM>(table, "TIMENUM", 3);
    add<FnTIMENUM>(table, "TIMENUM", 3, S);
    table.add(std::make_unique<FnTimePart>("HOUR", 3, kHour, 0, N));
    table.add(std::make_unique<FnTimePart>("HOUR", 3, kHour, 0));
    table.add(std::make_unique<FnTimePart>("MINUTE", 3, kMinute, 60, N));
    table.add(std::make_unique<FnTimePart>("MINUTE", 3, kMinute, 60));
    table.add(std::make_unique<FnTimePart>("SECOND", 3, kSecond, 60, N));
    table.add(std::make_unique<FnTimePart>("SECOND", 3, kSecond, 60));
    add<FnISBLANK_TIME>(table, "ISBLANK_TIME", 3, N);
    add<FnBLANK_TIME>(table, "BLANK_TIME", 3);
    add<FnMKDATE>(table, "MKDATE", 4, N, N, N);
    add<FnDATENUM>(table, "DATENUM", 4);
    add<FnDATENUM>(table, "DATENUM", 4, S);
    add<FnDOW>(table, "DOW", 4);
    add<FnDOW2>(table, "DOW", 4, N);
    add<FnDAY>(table, "DAY", 4);
    add<FnDAY2>(table, "DAY", 4, N);
    add<FnMONTH>(table, "MONTH", 4);
    add<FnMONTH2>(table, "MONTH", 4, N);
    add<FnYEAR>(table, "YEAR", 4);
    add<FnYEAR2>(table, "YEAR", 4, N);
    add<FnYEAR3>(table, "YEAR", 4, N, N);
    const struct {
        const char* name;
        Snap snap;
    } snaps[] = {{"BEGMONTH", Snap::BegMonth},
                 {"ENDMONTH", Snap::EndMonth},
                 {"BEGYEAR", Snap::BegYear},
                 {"ENDYEAR", Snap::EndYear}};
    for (const auto& s : snaps) {
        table.add(std::make_unique<FnSnap>(s.name, 4, s.snap));
        table.add(std::make_unique<FnSnap>(s.name, 4, s.snap, N));
    }
    add<FnISBLANK_DATE>(table, "ISBLANK_DATE", 4, N);
    add<FnBLANK_DATE>(table, "BLANK_DATE", 4);
    add<FnTIME>(table, "TIME$", 3);
    add<FnTIME>(table, "TIME$", 3, N);
    add<FnTIME>(table, "TIME$", 3, N, N);
    add<FnTIME>(table, "TIME$", 3, N, N, N);
    add<FnDATE>(table, "DATE$", 4);
    add<FnDATE>(table, "DATE$", 4, N);
    add<FnDATE>(table, "DATE$", 4, N, N);
    add<FnDOWD>(table, "DOW$", 4);
    add<FnDOWD2>(table, "DOW$", 4, N);
    add<FnMONTHD>(table, "MONTH$", 4);
    add<FnMONTHD2>(table, "MONTH$", 4, N);
}

/*
 * Turns a kind number into two dates, and the pair into a short text and back. setRange works the
 * dates out at the moment it is called; they do not move on by themselves when the day changes.
 * Setting either date to another day by hand turns the kind into CUSTOM, the one kind whose dates
 * getDefStr writes. setFromDefStr goes back through setRange, so a stored relative range is worked
 * out afresh for the day of reading.
 */
#include "records/daterange.h"

#include "records/fldnum.h"
#include "runtime/hvstring.h"

bool isValidDateRange(unsigned kind) {
    if (kind > 17) return false;
    return kind != 3 && kind != 6 && kind != 8 && kind != 11;
}

void DateRange::setQuarterOf(const DateFld& date) {
    int year = 0, month = 0;
    date.dateToInts4(&year, &month, nullptr);
    // Month 8 gives (7 / 3) * 3 + 1 = 7, so the range starts on July 1. The end is first set to
    // September 1 and then snapped to the last day of that month.
    const int first = ((month - 1) / 3) * 3 + 1;
    beginning_.setDateFromInts(first, 1, year);
    end_.setDateFromInts(first + 2, 1, year);
    end_.snapToEndMonth();
}

void DateRange::setRange(unsigned kind) {
    if (!isValidDateRange(kind)) return;
    kind_ = int(kind);
    DateFld today;
    today.setToCurrent();
    const DateFld& reference = *getEmptyDateFld();
    switch (kind) {
        case NONE:
        case NONE_TOO:
            beginning_.setDayNumber(0);
            end_.setDayNumber(0);
            break;
        case TODAY:
            beginning_ = today;
            end_ = today;
            break;
        case THIS_MONTH:
            beginning_ = today;
            beginning_.snapToBegMonth();
            end_ = today;
            end_.snapToEndMonth();
            break;
        case THIS_QUARTER:
            setQuarterOf(today);
            break;
        case THIS_YEAR:
            beginning_ = today;
            beginning_.snapToBegYear();
            end_ = today;
            end_.snapToEndYear();
            break;
        case LAST_MONTH:
            beginning_ = today;
            beginning_.adjustMonth(-1);
            beginning_.snapToBegMonth();
            end_ = beginning_;
            end_.snapToEndMonth();
            break;
        case LAST_QUARTER: {
            DateFld earlier(today);
            earlier.adjustMonth(-3);
            setQuarterOf(earlier);
            break;
        }
        case LAST_YEAR:
            beginning_ = today;
            beginning_.adjustYear(-1);
            beginning_.snapToBegYear();
            end_ = beginning_;
            end_.snapToEndYear();
            break;
        // The dates held so far stay; setFromDefStr replaces them afterwards through the two
        // setters.
        case CUSTOM:
            break;
        case REF_MONTH_LAST_YEAR:
        case THIS_MONTH_LAST_YEAR:
            beginning_ = kind == REF_MONTH_LAST_YEAR ? reference : today;
            beginning_.snapToBegMonth();
            beginning_.adjustYear(-1);
            // The end is snapped only after the year has moved, so February gets the length of its
            // own year: from February 2012 the range is February 1 to 28, 2011.
            end_ = beginning_;
            end_.snapToEndMonth();
            break;
        case REF_PREV_MONTH_LAST_YEAR:
        case LAST_MONTH_LAST_YEAR:
            beginning_ = kind == REF_PREV_MONTH_LAST_YEAR ? reference : today;
            beginning_.adjustMonth(-1);
            beginning_.snapToBegMonth();
            beginning_.adjustYear(-1);
            end_ = beginning_;
            end_.snapToEndMonth();
            break;
        default:
            break;
    }
}

void DateRange::setBeginningDate(const DateFld& date) {
    // Handing back the day already held returns early and so keeps a kind such as THIS_MONTH.
    if (date.getDayNumber() == beginning_.getDayNumber()) return;
    kind_ = CUSTOM;
    beginning_.setDayNumber(date.getDayNumber());
}

void DateRange::setEndDate(const DateFld& date) {
    if (date.getDayNumber() == end_.getDayNumber()) return;
    kind_ = CUSTOM;
    end_.setDayNumber(date.getDayNumber());
}

std::string DateRange::getDefStr() const {
    std::string out = std::to_string(kind_);
    if (kind_ == CUSTOM) {
        // Appended piece by piece: GCC 12 takes the literal put in front of a temporary for an
        // overlapping copy.
        out += ',';
        out += beginning_.getDateStr4();
        out += ',';
        out += end_.getDateStr4();
    }
    return out;
}

bool DateRange::setFromDefStr(const char* text) {
    if (!text || !*text) {
        setRange(NONE);
        return true;
    }
    const HVString def(text);
    const int parts = def.getTokenCount(',');
    if (parts != 1 && parts != 3) return false;
    const int kind = fldnum::readInt32(def.getToken(',', 0).c_str());
    // A negative number turns into a large unsigned one here and fails like any kind above 17.
    if (!isValidDateRange(unsigned(kind))) return false;
    setRange(unsigned(kind));
    if (kind == CUSTOM) {
        setBeginningDate(DateFld(def.getToken(',', 1).c_str()));
        setEndDate(DateFld(def.getToken(',', 2).c_str()));
    }
    return true;
}

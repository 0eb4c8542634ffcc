/*
 * Moves typed values into and out of a text of keyed lines. Reading finds the line by its key,
 * cuts out the value, decodes it by type letter and stores it through the object's pointer;
 * writing formats the object and appends a line. Dates pass through defConvDate both ways, which
 * trades keywords for days computed from today and from a reference day supplied by a process-wide
 * function. The bad-value count and the key selector are the state that calls on one SelObjBase
 * share. SasConfig stands apart and just holds a copy of its source.
 */
#include "runtime/reportdefaults.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "runtime/daynumber.h"
#include "runtime/fmt.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"

namespace {

// ---------------------------------------------------------------------------
// The reference day

std::atomic<int32_t (*)()> referenceDaySource{nullptr};

// The pointer is loaded once, so the one tested is the one called even if another thread changes
// the source meanwhile. Without a source the day is 0, the empty date.
int32_t referenceDay() {
    int32_t (*source)() = referenceDaySource.load();
    return source ? source() : 0;
}

// ---------------------------------------------------------------------------
// Text helpers

std::string trimBlanks(const std::string& s) {
    // Only blanks are cut, not tabs. For "  ab " the first kept index is 2 and the last is 3, so
    // two characters are taken.
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Folds only the letters a to z, so the result does not depend on the locale.
bool equalNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The whole key at the start of a line, followed by one of the given characters or
// by the end of the text. A key inside a longer key or inside a value does not
// answer: the stored lines always begin with their key.
size_t findKey(const std::string& text, const std::string& key, const char* followers, bool endFollows) {
    // An empty key would be found at every position, so it is refused up front.
    if (key.empty()) return std::string::npos;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // A match counts only at the start of the text or right after a line feed. Testing for 0
        // first keeps at - 1 inside the text.
        if (at != 0 && text[at - 1] != '\n') continue;
        const size_t after = at + key.size();
        // With key "A" and the text "AB 1\r\nA 2\r\n", the match at 0 is followed by 'B' and
        // passed over; the one at 6 is followed by a blank and returned.
        if (after == text.size() ? endFollows : std::strchr(followers, text[after]) != nullptr) return at;
    }
    return std::string::npos;
}

// Half away from zero to two decimals, with a small fuzz for binary representation.
double roundToCents(double x) {
    if (x == 0.0) return 0.0;
    // The fuzz lifts values stored just below a half cent: 1.005 times 100 comes out slightly
    // under 100.5, and without the fuzz it would truncate to 100 instead of 101. Working on the
    // absolute value makes -1.005 give -1.01.
    const double c = std::trunc(std::fabs(x) * 100.0 + 0.5 + 0.00001);
    // Returns a plain zero, so that -0.001 does not become a negative zero.
    if (c < 0.00001) return 0.0;
    return x < 0 ? -(c / 100.0) : c / 100.0;
}

// The absolute value is needed because % keeps the sign of a negative number: -12 gives 2, not -2.
int lastDigit(int n) { return std::abs(n) % 10; }

// Guards each use of as<T>(), which casts the stored pointer without any check. On a mismatch the
// failure is reported and the caller must leave the object alone.
bool fits(const SelValue& object, SelValue::Kind kind, char type) {
    if (object.kind() == kind) return true;
    char expression[64];
    std::snprintf(expression, sizeof expression, "the object of type letter '%c'", type);
    assertFailed(HV_CONSISTENCY_CHK, expression, __FILE__, __LINE__);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// SelDate

int32_t SelDate::parseDate(const char* text) { return parseDayText(text); }

std::string SelDate::dateStr4(int32_t dayNumber) { return dayText4(dayNumber); }

int32_t SelDate::today() {
    platform::LocalTime now;
    HVGetLocalTime(&now);
    return dayFromInts(now.month, now.day, now.year);
}

int32_t SelDate::snapToBegMonth(int32_t dayNumber, int month) { return monthStart(dayNumber, month); }
int32_t SelDate::snapToEndMonth(int32_t dayNumber, int month) { return monthEnd(dayNumber, month); }
int32_t SelDate::snapToBegYear(int32_t dayNumber) { return yearStart(dayNumber); }
int32_t SelDate::snapToEndYear(int32_t dayNumber) { return yearEnd(dayNumber); }

// A null source puts the reference day back to 0.
void setSelReferenceDaySource(int32_t (*source)()) { referenceDaySource = source; }

// ---------------------------------------------------------------------------
// SelObjBase

bool SelObjBase::keyHook(const std::string&, const SelValue&) { return false; }

// Keywords are matched in capitals only, while the date mask is matched in either case. The month
// and year keywords follow the reference day, but CURRENT follows today's date.
std::string SelObjBase::defConvDate(int direction, const std::string& text) {
    HV_TRACE("SelObjBase::defConvDate");
    if (text.empty()) return text;
    const int32_t date = SelDate::parseDate(text.c_str());
    const int32_t today = SelDate::today();
    const int32_t reference = referenceDay();
    const int32_t begMonth = SelDate::snapToBegMonth(reference);
    const int32_t endMonth = SelDate::snapToEndMonth(reference);
    const int32_t begYear = SelDate::snapToBegYear(reference);
    const int32_t endYear = SelDate::snapToEndYear(reference);
    if (direction == 1) {
        // A text that already is a date is handed back as written, not brought into the
        // ten-character form.
        if (date != 0) return text;
        int32_t result;
        if (text == "BEGMONTH")
            result = begMonth;
        else if (text == "ENDMONTH")
            result = endMonth;
        else if (text == "BEGYEAR")
            result = begYear;
        else if (text == "ENDYEAR")
            result = endYear;
        else if (text == "CURRENT")
            result = today;
        else if (equalNoCase(text, "MM/DD/YYYY") || equalNoCase(text, "MM/DD/YY"))
            result = 0;
        else
            result = today;
        // A result of 0 gives the date mask again, so an empty date stays empty; text that is
        // neither keyword, mask nor date has become today.
        return SelDate::dateStr4(result);
    }
    if (direction == 2) {
        // The first match wins where days coincide. With a reference day in January, January 1
        // begins both the month and the year and is stored as BEGMONTH, or as CURRENT if it is
        // also today.
        if (date == today) return "CURRENT";
        if (date == begMonth) return "BEGMONTH";
        if (date == endMonth) return "ENDMONTH";
        if (date == begYear) return "BEGYEAR";
        if (date == endYear) return "ENDYEAR";
    }
    return text;
}

// True says only that the key was found; whether its value was accepted is a separate matter.
bool SelObjBase::getDefValue(const std::string& text, const std::string& key, char type,
                             const SelValue& object) {
    HV_TRACE("SelObjBase::getDefValue");
    // The key must be followed by a blank and not by the end of the text, so the start computed
    // below cannot lie past the end.
    const size_t at = findKey(text, key, " ", false);
    if (at == std::string::npos) return false;
    const size_t from = at + key.size() + 1;
    size_t end = text.find("\r\n", from);
    if (end == std::string::npos) end = text.size();  // a last line without its line end
    const std::string raw = text.substr(from, end - from);
    // Trimming removes the padding that setDefValue puts before numbers; X keeps its blanks
    // because they belong to the value.
    const std::string value = type == 'X' ? raw : trimBlanks(raw);

    switch (type) {
        case 'A': {
            if (!fits(object, SelValue::Chars, type)) break;
            // A negative length counts as 0. With length 5, "ABCDEFG" is cut to "ABCDE" and the
            // zero byte goes to index 5, which is why the buffer needs length + 1 bytes.
            const size_t n = std::min(value.size(), size_t(std::max(object.length(), 0)));
            char* buffer = object.as<char>();
            std::memcpy(buffer, value.data(), n);
            buffer[n] = '\0';
            // As signed char, bytes above 127 are negative, so one comparison catches them
            // together with the control characters. The count rises once per such character, not
            // once per value.
            for (size_t i = 0; i < n; ++i)
                if (static_cast<signed char>(buffer[i]) < 32) ++badValues_;
            break;
        }
        case 'B':
        case 'b': {
            if (!fits(object, type == 'B' ? SelValue::Int32 : SelValue::Byte, type)) break;
            if (value != "0" && value != "1") {
                ++badValues_;
                break;
            }
            if (type == 'B')
                *object.as<int32_t>() = value == "1";
            else
                *object.as<uint8_t>() = value == "1";
            break;
        }
        case 'C':
            // Writes one character and no zero byte, so the object may be a single char.
            if (fits(object, SelValue::Chars, type)) *object.as<char>() = value.empty() ? '\0' : value[0];
            break;
        case 'D': {
            if (!fits(object, SelValue::Date, type)) break;
            // Keywords and masks arrive here as ten-character texts, so the length test mainly
            // sifts values that already were dates: "01/31/99" passes, while "1/5/24" has six
            // characters and counts as bad. An empty value stays empty and is bad too.
            const std::string date = defConvDate(1, value);
            if (date.size() == 8 || date.size() == 10)
                object.as<SelDateValue>()->cvtFromStr(date.c_str());
            else
                ++badValues_;
            break;
        }
        case 'F': {
            if (!fits(object, SelValue::Double, type)) break;
            double v;
            // Stored only after a successful conversion, so text that is no number leaves the old
            // value in place.
            if (std::sscanf(value.c_str(), "%lf", &v) == 1) *object.as<double>() = v;
            break;
        }
        case 'I':
            if (fits(object, SelValue::Int32, type))
                *object.as<int32_t>() = int32_t(std::atol(value.c_str()));
            break;
        case 'L':
            if (fits(object, SelValue::Int32, type))
                *object.as<int32_t>() = int32_t(std::atol(value.c_str()));
            break;
        case 'S':
            if (fits(object, SelValue::Int16, type))
                *object.as<int16_t>() = int16_t(std::atoi(value.c_str()));
            break;
        case 'K': {
            // Without a selector the value's form is up to the derived class, through keyHook; the
            // base version refuses it, which counts as bad.
            if (keySelector_ == 0) {
                if (!keyHook(value, object)) ++badValues_;
                break;
            }
            if (!fits(object, SelValue::Double, type)) break;
            int selector = 0;
            double number = 0;
            // Both numbers must be present, and only the last digits of the selectors are
            // compared: a value stored under selector 22 is accepted under 12, since both mean two
            // decimals, but not under 13.
            if (std::sscanf(value.c_str(), "KEY %d %lf", &selector, &number) == 2 &&
                lastDigit(selector) == lastDigit(keySelector_))
                *object.as<double>() = number;
            else
                ++badValues_;
            break;
        }
        case 'M': {
            if (!fits(object, SelValue::Money, type)) break;
            double v;
            if (std::sscanf(value.c_str(), "%lf", &v) == 1)
                object.as<SelMoneyValue>()->setValue(roundToCents(v));
            break;
        }
        case 'X':
            if (fits(object, SelValue::Text, type)) *object.as<std::string>() = value;
            break;
        case 'd':
            if (fits(object, SelValue::DateRange, type))
                object.as<SelDateRangeValue>()->setFromDefStr(value.c_str());
            break;
        default:
            break;
    }
    return true;
}

// An earlier line of the same key would go on answering, because findKey returns the first match;
// hence the need to call delDefValue beforehand.
void SelObjBase::setDefValue(std::string& text, const std::string& key, char type, const SelValue& object) {
    HV_TRACE("SelObjBase::setDefValue");
    std::string value;
    switch (type) {
        case 'A':
            // The bound of length + 1 keeps the scan inside the buffer even when it holds no zero
            // byte.
            if (fits(object, SelValue::Chars, type))
                value.assign(object.as<char>(),
                             strnlen(object.as<char>(), size_t(std::max(object.length(), 0)) + 1));
            break;
        // '1' and '0' as chars: GCC 12 takes the copy of a one-letter literal for an overlap.
        case 'B':
            // Only exactly 1 is written as '1', so 2 gives '0'; for the byte form below, every
            // nonzero value gives '1'.
            if (fits(object, SelValue::Int32, type)) value = *object.as<int32_t>() == 1 ? '1' : '0';
            break;
        case 'b':
            if (fits(object, SelValue::Byte, type)) value = *object.as<uint8_t>() != 0 ? '1' : '0';
            break;
        case 'C':
            if (fits(object, SelValue::Chars, type)) value = fmt("%c", *object.as<char>());
            break;
        case 'D':
            if (fits(object, SelValue::Date, type))
                value = defConvDate(2, object.as<SelDateValue>()->getDateStr4());
            break;
        case 'F':
            if (fits(object, SelValue::Double, type)) value = fmt("%12.2f", *object.as<double>());
            break;
        case 'I':
            if (fits(object, SelValue::Int32, type)) value = fmt("%d", *object.as<int32_t>());
            break;
        case 'L':
            // The cast matches %ld, whose argument must be a long whatever its width on the
            // platform.
            if (fits(object, SelValue::Int32, type)) value = fmt("%ld", long(*object.as<int32_t>()));
            break;
        case 'S':
            if (fits(object, SelValue::Int16, type)) value = fmt("%hd", *object.as<int16_t>());
            break;
        case 'K':
            if (keySelector_ != 0) {
                // The selector's last digit sets the precision: selector 12 with 3.5 is written
                // with two decimals, as 3.50 padded to twelve characters.
                if (fits(object, SelValue::Double, type))
                    value =
                        fmt("KEY %3d %12.*f", keySelector_, lastDigit(keySelector_), *object.as<double>());
            } else if (fits(object, SelValue::ClientId, type)) {
                value = object.as<SelClientIdValue>()->getTrimmedStr();
            }
            break;
        case 'M':
            if (fits(object, SelValue::Money, type))
                value = fmt("%12.2f", object.as<SelMoneyValue>()->value());
            break;
        case 'X':
            // The text should hold no "\r\n" of its own, since getDefValue ends the value at the
            // first one.
            if (fits(object, SelValue::Text, type)) value = *object.as<std::string>();
            break;
        case 'd':
            if (fits(object, SelValue::DateRange, type)) value = object.as<SelDateRangeValue>()->getDefStr();
            break;
        default:
            break;
    }
    // The blank is written even when the value is empty, because getDefValue finds a key only with
    // a blank after it.
    text += key + " " + value + "\r\n";
}

bool SelObjBase::delDefValue(std::string& text, const std::string& key) {
    // Unlike reading, this also accepts a key that stands alone on its line or at the end of the
    // text.
    const size_t at = findKey(text, key, " \r\n", true);
    if (at == std::string::npos) return false;
    // Overwrites in place, so the text keeps its length: "NAME x" becomes "DELE x". Both lengths
    // are capped by what is left of the text. Only the first line with the key changes, so a
    // second one would answer from then on.
    text.replace(at, std::min<size_t>(3, text.size() - at), std::string("DEL").substr(0, text.size() - at));
    return true;
}

// ---------------------------------------------------------------------------
// SasConfig

SasConfig::SasConfig(const SasConfigSource& source) { load(source); }

// Replaces all values at once and takes the enabled flags as they come, without the reduction to 0
// or 1 done in setSASEnabled. The result is always 1.
int SasConfig::load(const SasConfigSource& source) {
    text1_ = source.text1;
    text2_ = source.text2;
    for (int n = 0; n < Entries; ++n) {
        address_[n] = source.entries[n].address;
        number_[n] = source.entries[n].number;
        enabled_[n] = source.entries[n].enabled;
    }
    return 1;
}

void SasConfig::setAddress(int n, const std::string& address, int32_t number) {
    // An index outside 0 to 5 is reported and changes nothing.
    if (n < 0 || n >= Entries) {
        assertFailed(HV_CONSISTENCY_CHK, "n >= 0 && n < 6", __FILE__, __LINE__);
        return;
    }
    address_[n] = address;
    number_[n] = number;
}

void SasConfig::setSASEnabled(int n, int flag) {
    if (n < 0 || n >= Entries) {
        assertFailed(HV_CONSISTENCY_CHK, "n >= 0 && n < 6", __FILE__, __LINE__);
        return;
    }
    // Only the low byte of the flag counts: 0x100 gives 0, while 2 and -1 give 1.
    enabled_[n] = (flag & 0xFF) != 0 ? 1 : 0;
}

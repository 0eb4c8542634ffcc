/*
 * Converts between numbers and text independently of the process locale, and defines the bit
 * pattern that marks an empty number. The readers scan the text by hand to find where the number
 * ends, so trailing text is ignored rather than rejected.
 */
#include "records/fldnum.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "runtime/fmt.h"

namespace fldnum {

namespace {

constexpr double kFuzz = 0.00001;
constexpr uint64_t kEmptyBits = 0x8000000000000000ull;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

locale_t cLocale() {
    // Created once, on first use, and kept for the life of the process.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

}  // namespace

double readDouble(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (isSpace(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (isDigit(*p)) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    // Catches texts such as "-" or "." that have no digit.
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // An exponent counts only when a digit follows; "2e+" therefore reads as 2.
        if (isDigit(*q)) {
            while (isDigit(*q)) ++q;
            p = q;
        }
    }
    // Only the decimal span found above is handed to the converter.
    const std::string span(start, size_t(p - start));
    return strtod_l(span.c_str(), nullptr, cLocale());
}

int32_t readInt32(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t value = 0;
    while (isDigit(*p)) {
        value = value * 10 + (*p++ - '0');
        // Capping at 2147483648 prevents 64-bit overflow on long digit runs, yet still lets
        // "-2147483648" through exactly. The clamp below brings the positive case down to
        // 2147483647.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // saturate, keep reading
    }
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string fixed(double value, int decimals, int width) {
    if (decimals < 0) decimals = 6;
    decimals = std::min(decimals, 40);
    // Large enough for the longest result: a sign, 309 digits, the point and 40 decimals make 351
    // characters.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, halfAwayFromZero(value, decimals),
                                      std::chars_format::fixed, decimals);
    std::string out = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
    if (width > 0 && out.size() < size_t(width)) out.insert(0, size_t(width) - out.size(), ' ');
    return out;
}

bool isEmptyNumber(double value) {
    uint64_t bits;
    // Compares bits because negative zero equals ordinary zero under ==, which would make a real 0
    // look empty.
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kEmptyBits;
}

double emptyNumber() {
    double value;
    std::memcpy(&value, &kEmptyBits, sizeof value);
    return value;
}

}  // namespace fldnum

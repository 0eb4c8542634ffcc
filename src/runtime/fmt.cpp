#include "runtime/fmt.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "runtime/globals.h"
#include "runtime/hvargs.h"
#include "runtime/trace.h"

namespace {

// Number texts are the suite's stored form, so they are printed in the "C"
// locale whatever the process's locale (the Qt application takes it from the
// environment, where the decimal point may be a comma). The switch is the
// calling thread's only.
class CNumericScope {
public:
    CNumericScope() : previous_(cLocale() ? uselocale(cLocale()) : locale_t(0)) {}
    ~CNumericScope() {
        if (previous_) uselocale(previous_);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    static locale_t cLocale() {
        static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return loc;
    }
    locale_t previous_;
};

}  // namespace

HVString fmt(const char* format, ...) {
    if (!HV_CHECK_ARG(format)) return {};
    CNumericScope inC;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    HVString out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}

namespace {

// True when the value lies exactly halfway between two neighbours at this
// many decimals: 2 * value * 10^decimals is then an odd integer, which for
// value = m * 2^e with m odd means e == -(decimals + 1).
bool isExactHalf(double value, int decimals) {
    if (!std::isfinite(value) || value == 0.0 || decimals < 0) return false;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // value = fraction * 2^exponent
    // Turn the 53-bit fraction into an odd integer mantissa.
    auto mantissa = static_cast<unsigned long long>(std::ldexp(fraction, 53));
    exponent -= 53;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++exponent;
    }
    return exponent == -(decimals + 1);
}

}  // namespace

double halfAwayFromZero(double value, int decimals) {
    // The library rounds an exact half to even; the suite's figures round it
    // away from zero, which the neighbouring double further from zero gives.
    if (isExactHalf(value, decimals)) value = std::nextafter(value, std::copysign(INFINITY, value));
    return value;
}

HVString fmt(double value, int decimals, bool thousands, bool currency) {
    HV_TRACE("fmt");
    value = halfAwayFromZero(value, decimals);
    char buffer[512];
    char* text = buffer;
    HVString big;
    CNumericScope inC;
    const int n = std::snprintf(buffer, sizeof buffer, "%25.*f", decimals, value);
    if (n >= int(sizeof buffer)) {
        big.resize(size_t(n) + 1);
        std::snprintf(big.data(), big.size(), "%25.*f", decimals, value);
        text = big.data();
    }
    return formatNumStr(text, decimals, thousands, currency);
}

int analyze_number(const char* numstr, int& sign, int& digits, int& dpoint, int& decimals, int& esign,
                   int& expDigits) {
    sign = digits = dpoint = decimals = esign = expDigits = 0;
    if (!HV_CHECK_ARG(numstr)) return 1;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = numstr;
    if (*p == '+' || *p == '-') {
        sign = 1;
        ++p;
    }
    while (isDigit(*p)) {
        ++digits;
        ++p;
    }
    if (*p == '.') {
        dpoint = 1;
        ++p;
        while (isDigit(*p)) {
            ++decimals;
            ++p;
        }
    }
    if (digits == 0 && decimals == 0) return 1;  // empty, a lone sign or point
    if (*p == 'e' || *p == 'E') {
        const bool allowed = dpoint ? (decimals > 0 && *p == 'E') : true;
        if (!allowed) return 1;
        ++p;
        if (*p != '+' && *p != '-') return 1;
        esign = 1;
        ++p;
        while (isDigit(*p)) {
            ++expDigits;
            ++p;
        }
        if (expDigits == 0) return 1;
    }
    return *p == '\0' ? 0 : 1;
}

HVString formatNumStr(const char* numstr, int decimals, bool thousands, bool currency) {
    HV_TRACE("formatNumStr");
    if (!HV_CHECK_ARG(numstr)) return {};
    const char* text = numstr;
    while (*text == ' ') ++text;
    int sign, digits, dpoint, decs, esign, expDigits;
    if (analyze_number(text, sign, digits, dpoint, decs, esign, expDigits) != 0 || expDigits > 0) {
        return HVString(numstr);
    }
    if (!(digits <= 25)) {
        assertFailed(HV_CONSISTENCY_CHK, "digits <= 25", __FILE__, __LINE__);
        return HVString(numstr);
    }
    if (decimals < 0) decimals = 0;

    HVString out;
    out.reserve(size_t(digits) + size_t(digits) / 3 + size_t(decimals) + 8 + gv->gvCurrencySymbol.size());
    const char* p = text;
    if (sign) {
        // A negative zero loses its sign; -0.001 cut to two places keeps it.
        if (!allZeros(p)) out += *p;
        ++p;
    }
    if (currency) out += gv->gvCurrencySymbol;
    if (digits == 0) {
        out += '0';
    } else {
        for (int i = 0; i < digits; ++i) {
            out += *p++;
            const int toCome = digits - i - 1;
            if (thousands && toCome > 0 && toCome % 3 == 0) out += ',';
        }
    }
    if (*p == '.') ++p;
    if (decimals != 0) {
        out += '.';
        const int kept = decs < decimals ? decs : decimals;
        out.append(p, size_t(kept));
        out.append(size_t(decimals - kept), '0');
    }
    return out;
}

bool allZeros(const char* text) {
    if (!HV_CHECK_ARG(text)) return true;
    for (const char* p = text; *p; ++p) {
        if (*p >= '1' && *p <= '9') return false;
    }
    return true;
}

bool is_blank(const char* text) {
    if (!HV_CHECK_ARG(text)) return true;
    for (const char* p = text; *p; ++p) {
        if (*p != ' ') return false;
    }
    return true;
}

bool isAlpha(const char* text) {
    if (!HV_CHECK_ARG(text)) return false;
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return true;
    }
    return false;
}

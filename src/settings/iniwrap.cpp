/*
 * Turns setting values into the text kept in an INI file and back, with one overload for each
 * type. The numeric readers share atoiRule and then cut its result to their width.
 */
#include "settings/iniwrap.h"

#include <climits>
#include <cstdint>

namespace iniform {

int atoiRule(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop counting once the number is past the range of int, so the 64-bit sum cannot
        // overflow: "99999999999" stays at 9999999999 and is then held to 2147483647.
        if (n <= int64_t(INT_MAX) + 1) n = n * 10 + (*p - '0');
    }
    if (negative) n = -n;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return int(n);
}

std::string toText(int value) { return std::to_string(value); }
// Written as signed because atoiRule would hold 4294967295 to 2147483647, while "-1" reads back as
// the same 32 bits.
std::string toText(uint32_t value) { return std::to_string(int32_t(value)); }
std::string toText(char value) { return std::to_string(int(static_cast<signed char>(value))); }
std::string toText(short value) { return std::to_string(int(value)); }
std::string toText(bool value) { return value ? "true" : "false"; }
std::string toText(const std::string& value) { return value; }

void fromText(const std::string& text, int* value) { *value = atoiRule(text.c_str()); }
void fromText(const std::string& text, uint32_t* value) { *value = uint32_t(atoiRule(text.c_str())); }
// Keeps the low 8 bits, so "300" gives 44.
void fromText(const std::string& text, char* value) { *value = char(atoiRule(text.c_str()) & 0xFF); }
void fromText(const std::string& text, short* value) { *value = short(atoiRule(text.c_str()) & 0xFFFF); }

void fromText(const std::string& text, bool* value) {
    static const char kTrue[] = "true";
    bool same = text.size() == 4;
    for (size_t i = 0; same && i < 4; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        same = c == kTrue[i];
    }
    *value = same;
}

void fromText(const std::string& text, std::string* value) { *value = text; }

}  // namespace iniform

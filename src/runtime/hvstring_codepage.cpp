// The suite's code page, Windows-1252, to UTF-16 and back.
#include "runtime/hvstring.h"

#include <algorithm>

namespace {
// The characters of 0x80..0x9F; 0 where the code page has none (those map to
// the same control code, as Windows does).
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
}  // namespace

std::u16string ansiToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = (unsigned char)ch;
        out += (c >= 0x80 && c <= 0x9F) ? kHigh[c - 0x80] : char16_t(c);
    }
    return out;
}

std::string utf16ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // one character outside the code page
            out += '?';
            continue;
        }
        const char16_t* hit = std::find(std::begin(kHigh), std::end(kHigh), u);
        out += hit != std::end(kHigh) ? char(0x80 + (hit - std::begin(kHigh))) : '?';
    }
    return out;
}

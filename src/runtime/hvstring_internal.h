// What the parts of the suite's string toolkit share: ASCII case folding,
// comparisons and the token split.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace hvstr {

// Folds A to Z only and ignores the locale, so accented letters of the code page keep their case
// and differ in every comparison built on this.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

inline bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// Bytes compare as unsigned, so characters from 0x80 up sort after ASCII whether or not char is
// signed. When one text begins the other, the shorter comes first.
inline int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = (unsigned char)lowerAscii(a[i]);
        const unsigned char cb = (unsigned char)lowerAscii(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline int compareExact(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The tokens of a list, as views into it.
std::vector<std::string_view> tokensOf(std::string_view list, std::string_view delim);

inline size_t findNoCaseIn(std::string_view text, std::string_view sought, size_t from) {
    if (sought.size() > text.size()) return std::string_view::npos;
    // Adding on the left avoids an unsigned subtraction that could wrap; a start past the end
    // simply finds nothing. An empty sought text matches at from itself.
    for (size_t i = from; i + sought.size() <= text.size(); ++i) {
        if (equalNoCase(text.substr(i, sought.size()), sought)) return i;
    }
    return std::string_view::npos;
}

}  // namespace hvstr

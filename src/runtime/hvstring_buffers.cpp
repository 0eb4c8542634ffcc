// Helpers on NUL-terminated text buffers, working in place.
#include "runtime/hvstring.h"

#include <cstring>

#include "runtime/hvargs.h"
#include "runtime/hvstring_internal.h"

using namespace hvstr;

// The limit n counts characters without the terminator, so dest must hold n + 1 bytes: n = 3 and
// "abcdef" write "abc" and a zero at dest[3].
char* strCpyAtmost(char* dest, const char* src, size_t n) {
    if (!HV_CHECK_ARG(dest) || !HV_CHECK_ARG(src)) return dest;
    size_t i = 0;
    for (; i < n && src[i]; ++i) dest[i] = src[i];
    dest[i] = '\0';
    return dest;
}

// Unlike in strCpyAtmost, n bounds the whole result, not the added part: "ab" plus "cdef" with n =
// 4 gives "abcd", its zero at text[4]. A text already n or longer comes back uncut.
char* strCatAtmost(char* text, const char* addition, size_t n) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(addition)) return text;
    size_t len = std::strlen(text);
    if (len >= n) return text;
    for (const char* p = addition; *p && len < n; ++p) text[len++] = *p;
    text[len] = '\0';
    return text;
}

char* strTrimRight(char* text) {
    if (!HV_CHECK_ARG(text)) return text;
    size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == ' ') --len;
    // Only blanks are dropped; a tab or line end stops the trim. A text of blanks alone becomes
    // empty.
    text[len] = '\0';
    return text;
}

char* strTrimLeft(char* text) {
    if (!HV_CHECK_ARG(text)) return text;
    size_t lead = 0;
    while (text[lead] == ' ') ++lead;
    // The two ranges overlap, hence memmove; the + 1 carries the terminator along.
    if (lead) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    return text;
}

char* strUpper(char* text) {
    if (!HV_CHECK_ARG(text)) return text;
    for (char* p = text; *p; ++p) *p = upperAscii(*p);
    return text;
}

const char* strFindNoCase(const char* text, const char* searchText) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(searchText)) return nullptr;
    if (!*searchText) return text;
    const size_t at = findNoCaseIn(text, searchText, 0);
    return at == std::string_view::npos ? nullptr : text + at;
}

bool strHasChar(const char* text, char c) {
    if (!HV_CHECK_ARG(text)) return false;
    return std::strchr(text, c) != nullptr;
}

int strChrCnt(const char* text, char c) {
    if (!HV_CHECK_ARG(text)) return 0;
    if (c == '\0') return 0;
    int n = 0;
    for (const char* p = text; *p; ++p) n += *p == c;
    return n;
}

size_t strSpanUntil(const char* text, const char* set) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(set)) return 0;
    return std::strcspn(text, set);
}

// Fields count from 1, and a smaller n means the first. Any one character of set ends a field, so
// "a,;b" with set ",;" has an empty field 2 and "b" as field 3.
HVString strGetField(const char* text, const char* set, int n) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(set)) return {};
    if (n < 1) n = 1;
    const char* p = text;
    for (int field = 1; field < n; ++field) {
        p += std::strcspn(p, set);
        // The text ran out before field n, so the result is empty, just as for a field that is
        // there but empty.
        if (!*p) return {};
        ++p;  // over the separator
    }
    return HVString(std::string_view(p, std::strcspn(p, set)));
}

// Writes n + 1 bytes, the last being the terminator.
char* strFill(char* buffer, char c, size_t n) {
    if (!HV_CHECK_ARG(buffer)) return buffer;
    std::memset(buffer, c, n);
    buffer[n] = '\0';
    return buffer;
}

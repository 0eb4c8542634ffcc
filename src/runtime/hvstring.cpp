// The suite's string: the class library's operations, the suite's own edits and searches, HVStringi.
#include "runtime/hvstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "runtime/hvargs.h"
#include "runtime/hvstring_internal.h"
#include "runtime/trace.h"

using namespace hvstr;

namespace {

// A fixed list gives the same answer in any locale and accepts negative char values, which
// std::isspace does not.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// ---------------------------------------------------------------- class library operations

HVString HVString::Left(int count) const {
    if (count <= 0) return {};
    // A count past the end is cut by substr, so Left(9) of "abc" gives "abc".
    return HVString(std::string_view(*this).substr(0, size_t(count)));
}

HVString HVString::Right(int count) const {
    if (count <= 0) return {};
    const size_t n = std::min(size(), size_t(count));
    return HVString(std::string_view(*this).substr(size() - n));
}

// The full length is at least what remains after first, and the two-argument form cuts the excess.
HVString HVString::Mid(int first) const { return Mid(first, GetLength()); }

HVString HVString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count <= 0 || size_t(first) >= size()) return {};
    return HVString(std::string_view(*this).substr(size_t(first), size_t(count)));
}

int HVString::Find(char c, int start) const {
    if (start < 0) start = 0;
    if (size_t(start) >= size()) return -1;
    const size_t at = std::string::find(c, size_t(start));
    return at == npos ? -1 : int(at);
}

int HVString::Find(std::string_view text, int start) const {
    if (start < 0) start = 0;
    // Unlike the character form, a start equal to the length is allowed, so an empty text is found
    // there: Find("", 3) on "abc" gives 3.
    if (size_t(start) > size()) return -1;
    const size_t at = std::string::find(text, size_t(start));
    return at == npos ? -1 : int(at);
}

int HVString::ReverseFind(char c) const {
    const size_t at = std::string::rfind(c);
    return at == npos ? -1 : int(at);
}

HVString& HVString::MakeUpper() {
    for (char& c : *this) c = upperAscii(c);
    return *this;
}

HVString& HVString::MakeLower() {
    for (char& c : *this) c = lowerAscii(c);
    return *this;
}

HVString& HVString::TrimLeft() {
    size_t n = 0;
    while (n < size() && isWhite((*this)[n])) ++n;
    erase(0, n);
    return *this;
}

HVString& HVString::TrimRight() {
    size_t n = size();
    while (n > 0 && isWhite((*this)[n - 1])) --n;
    resize(n);
    return *this;
}

// Trimming the right end first leaves fewer characters for TrimLeft to move down.
HVString& HVString::Trim() { return TrimRight().TrimLeft(); }

int HVString::Compare(std::string_view other) const { return compareExact(*this, other); }

int HVString::CompareNoCase(std::string_view other) const { return compareNoCase(*this, other); }

// An empty oldText replaces nothing and gives 0, as findReplace decides.
int HVString::Replace(std::string_view oldText, std::string_view newText) {
    return findReplace(oldText, newText, true);
}

int HVString::Replace(char oldChar, char newChar) {
    int n = 0;
    for (char& c : *this) {
        if (c == oldChar) {
            c = newChar;
            ++n;
        }
    }
    return n;
}

int HVString::Remove(char c) {
    const size_t before = size();
    erase(std::remove(begin(), end(), c), end());
    return int(before - size());
}

int HVString::Insert(int index, std::string_view text) {
    // The negative index is raised to 0 before the cast; cast first, -1 would become a huge value
    // and clamp to the end instead of the front.
    const size_t at = std::min(size(), size_t(std::max(index, 0)));
    std::string::insert(at, text);
    return GetLength();
}

// The count-and-char form: GCC 12 takes a one-letter view inserted here for an overlapping copy.
int HVString::Insert(int index, char c) {
    std::string::insert(std::min(size(), size_t(std::max(index, 0))), 1, c);
    return GetLength();
}

int HVString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // A count reaching past the end is cut by erase itself; only the index needs checking, because
    // erase throws when it lies beyond the length.
    if (count > 0 && size_t(index) < size()) erase(size_t(index), size_t(count));
    return GetLength();
}

// Formats in two passes: the first only measures, the second writes into a buffer of exactly that
// size. The result is built apart from this string, so an argument may point at this string's own
// text, which stays intact until the final assign. A null format leaves the string unchanged,
// while a formatting error empties it.
void HVString::Format(const char* format, ...) {
    if (!HV_CHECK_ARG(format)) return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up its argument list, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        clear();
        return;
    }
    // One extra byte takes the terminating NUL that vsnprintf writes; the resize below drops it,
    // so a 5-character result uses 6 bytes and ends with length 5.
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(size_t(n));
    assign(std::move(out));
}

// ---------------------------------------------------------------- the suite's operations

void HVString::AssignCopy(int n, const char* lpszSrcData) {
    // Emptying comes before the checks, so a count of 0 or less, or a null source, leaves an empty
    // string.
    clear();
    if (n <= 0) return;
    if (!HV_CHECK_ARG(lpszSrcData)) return;
    // The explicit length copies NUL bytes too, so the source must really hold n readable
    // characters.
    assign(lpszSrcData, size_t(n));
}

void HVString::cpyAtmost(std::string_view source, int n) {
    if (n < 0) n = 0;
    assign(source.substr(0, std::min(source.size(), size_t(n))));
}

void HVString::cpyUpto(std::string_view source, char c) {
    const size_t at = source.find(c);
    // When c is absent, at is npos and substr takes the whole source.
    assign(source.substr(0, at));
}

int HVString::chrCnt(char c) const { return int(std::count(begin(), end(), c)); }

void HVString::del(int position, int count) {
    if (position < 0 || size_t(position) >= size()) return;
    // The count is compared with what remains, not added to the position, so a large count cannot
    // overflow an int. With "abcdef", del(4, 2) finds 2 remaining and cuts the string to "abcd".
    if (count < 0 || size_t(count) >= size() - size_t(position)) {
        resize(size_t(position));
    } else {
        erase(size_t(position), size_t(count));
    }
}

void HVString::insert(int position, std::string_view text) {
    // Returning here also skips the padding, so an empty text never lengthens the string.
    if (text.empty()) return;
    if (position < 0) position = 0;
    // On "abc", position 5 appends two blanks and the text then lands at index 5.
    if (size_t(position) > size()) append(size_t(position) - size(), ' ');
    std::string::insert(size_t(position), text);
}

int HVString::find(std::string_view sought, int start) const {
    if (sought.empty()) return -1;
    // An out-of-range start falls back to 0, unlike in Find: searching "abc" for "a" from 3 gives
    // 0 here and -1 there.
    const size_t from = (start > 0 && size_t(start) < size()) ? size_t(start) : 0;
    const size_t at = std::string_view(*this).find(sought, from);
    return at == std::string_view::npos ? -1 : int(at);
}

int HVString::findNoCase(std::string_view sought, int start) const {
    if (sought.empty()) return -1;
    const size_t from = (start > 0 && size_t(start) < size()) ? size_t(start) : 0;
    const size_t at = findNoCaseIn(*this, sought, from);
    return at == std::string_view::npos ? -1 : int(at);
}

// Copies unmatched stretches and replacements into a separate string, so both arguments may view
// this string's own text until the assign. With no match the string is not touched.
int HVString::findReplace(std::string_view oldText, std::string_view newText, bool all) {
    HV_TRACE("HVString::findReplace");
    if (oldText.empty() || empty()) return 0;
    std::string out;
    int count = 0;
    size_t from = 0;
    for (;;) {
        const size_t at = std::string_view(*this).find(oldText, from);
        if (at == std::string_view::npos) break;
        out.append(*this, from, at - from);
        out.append(newText);
        // Continuing after the match in the old text keeps matches from overlapping: replacing
        // "aa" by "b" in "aaa" gives "ba" and a count of 1.
        from = at + oldText.size();
        ++count;
        if (!all) break;
    }
    if (count == 0) return 0;
    out.append(*this, from, npos);
    assign(std::move(out));
    return count;
}

bool HVString::isBlank() const {
    // Only the space character counts, so a lone tab is not blank although Trim would remove it;
    // an empty string passes because all_of holds for no elements.
    return std::all_of(begin(), end(), [](char c) { return c == ' '; });
}

bool HVString::hasLower() const {
    return std::any_of(begin(), end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::optional<std::u16string> HVString::toWideStr() const {
    std::u16string wide = ansiToUtf16(*this);
    if (wide.empty()) return std::nullopt;
    return wide;
}

// ---------------------------------------------------------------- HVStringi

bool HVStringi::operator==(const HVStringi& other) const { return equalNoCase(*this, other); }

// Folds the same ASCII letters that operator== takes alike, so equal keys hash equally: "Ab" and
// "aB" both give 97 + 98 * 3 = 391. Changing the folding on one side alone would make hashed
// lookups miss.
uint32_t HVStringi::hash() const {
    uint32_t h = 0;
    uint32_t power = 1;
    for (char c : *this) {
        // Bytes from 0x80 up count as negative, so 0xE9 adds -23 times the power, wrapped to 32
        // bits.
        const int folded = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : int(static_cast<signed char>(c));
        h += uint32_t(folded) * power;
        power *= 3;
    }
    return h;
}

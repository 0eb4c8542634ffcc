#include "runtime/hvstring.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "runtime/hvargs.h"
#include "runtime/trace.h"

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = (unsigned char)lowerAscii(a[i]);
        const unsigned char cb = (unsigned char)lowerAscii(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareExact(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The tokens of a list, as views into it.
std::vector<std::string_view> tokensOf(std::string_view list, std::string_view delim) {
    std::vector<std::string_view> out;
    if (list.empty()) return out;
    if (delim.empty()) {
        out.push_back(list);
        return out;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = list.find(delim, start);
        if (at == std::string_view::npos) {
            out.push_back(list.substr(start));
            return out;
        }
        out.push_back(list.substr(start, at - start));
        start = at + delim.size();
    }
}

std::string joinTokens(const std::vector<std::string_view>& tokens, std::string_view delim) {
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += delim;
        out += tokens[i];
    }
    return out;
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

size_t findNoCaseIn(std::string_view text, std::string_view sought, size_t from) {
    if (sought.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + sought.size() <= text.size(); ++i) {
        if (equalNoCase(text.substr(i, sought.size()), sought)) return i;
    }
    return std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------- class library operations

HVString HVString::Left(int count) const {
    if (count <= 0) return {};
    return HVString(std::string_view(*this).substr(0, size_t(count)));
}

HVString HVString::Right(int count) const {
    if (count <= 0) return {};
    const size_t n = std::min(size(), size_t(count));
    return HVString(std::string_view(*this).substr(size() - n));
}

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

HVString& HVString::Trim() { return TrimRight().TrimLeft(); }

int HVString::Compare(std::string_view other) const { return compareExact(*this, other); }

int HVString::CompareNoCase(std::string_view other) const { return compareNoCase(*this, other); }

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
    if (count > 0 && size_t(index) < size()) erase(size_t(index), size_t(count));
    return GetLength();
}

void HVString::Format(const char* format, ...) {
    if (!HV_CHECK_ARG(format)) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        clear();
        return;
    }
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(size_t(n));
    assign(std::move(out));
}

// ---------------------------------------------------------------- the suite's operations

void HVString::AssignCopy(int n, const char* lpszSrcData) {
    clear();
    if (n <= 0) return;
    if (!HV_CHECK_ARG(lpszSrcData)) return;
    assign(lpszSrcData, size_t(n));
}

void HVString::cpyAtmost(std::string_view source, int n) {
    if (n < 0) n = 0;
    assign(source.substr(0, std::min(source.size(), size_t(n))));
}

void HVString::cpyUpto(std::string_view source, char c) {
    const size_t at = source.find(c);
    assign(source.substr(0, at));
}

int HVString::chrCnt(char c) const { return int(std::count(begin(), end(), c)); }

void HVString::del(int position, int count) {
    if (position < 0 || size_t(position) >= size()) return;
    if (count < 0 || size_t(count) >= size() - size_t(position)) {
        resize(size_t(position));
    } else {
        erase(size_t(position), size_t(count));
    }
}

void HVString::insert(int position, std::string_view text) {
    if (text.empty()) return;
    if (position < 0) position = 0;
    if (size_t(position) > size()) append(size_t(position) - size(), ' ');
    std::string::insert(size_t(position), text);
}

int HVString::find(std::string_view sought, int start) const {
    if (sought.empty()) return -1;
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
        from = at + oldText.size();
        ++count;
        if (!all) break;
    }
    if (count == 0) return 0;
    out.append(*this, from, npos);
    assign(std::move(out));
    return count;
}

int HVString::getTokenCount(std::string_view delim) const { return int(tokensOf(*this, delim).size()); }

HVString HVString::getToken(std::string_view delim, int n) const {
    if (n < 0) return {};
    const auto tokens = tokensOf(*this, delim);
    if (size_t(n) >= tokens.size()) return {};
    return HVString(tokens[size_t(n)]);
}

int HVString::split(std::string_view delim, std::vector<HVString>& out) const {
    out.clear();
    for (std::string_view t : tokensOf(*this, delim)) out.emplace_back(t);
    return int(out.size());
}

int HVString::tokenIndex(std::string_view delim, std::string_view token) const {
    const auto tokens = tokensOf(*this, delim);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (equalNoCase(tokens[i], token)) return int(i);
    }
    return -1;
}

bool HVString::addToken(std::string_view delim, std::string_view token) {
    if (containsToken(delim, token)) return false;
    if (!empty()) append(delim);
    append(token);
    return true;
}

bool HVString::deleteToken(std::string_view delim, std::string_view token) {
    HV_TRACE("HVString::deleteToken");
    const auto tokens = tokensOf(*this, delim);
    std::vector<std::string_view> kept;
    for (std::string_view t : tokens) {
        if (!equalNoCase(t, token)) kept.push_back(t);
    }
    if (kept.size() == tokens.size()) return false;
    assign(joinTokens(kept, delim));
    return true;
}

bool HVString::deleteToken(std::string_view delim, int position) {
    HV_TRACE("HVString::deleteToken");
    auto tokens = tokensOf(*this, delim);
    if (position < 0 || size_t(position) >= tokens.size()) return false;
    tokens.erase(tokens.begin() + position);
    assign(joinTokens(tokens, delim));
    return true;
}

void HVString::replaceToken(std::string_view delim, int position, std::string_view token) {
    HV_TRACE("HVString::replaceToken");
    if (empty()) {
        assign(token);
        return;
    }
    if (position < 0) {
        std::string::insert(0, std::string(token) + std::string(delim));
        return;
    }
    auto tokens = tokensOf(*this, delim);
    if (size_t(position) < tokens.size()) {
        tokens[size_t(position)] = token;
        assign(joinTokens(tokens, delim));
    } else {
        append(delim);
        append(token);
    }
}

void HVString::replaceTokens(std::string_view delim, std::string_view oldToken, std::string_view newToken) {
    HV_TRACE("HVString::replaceTokens");
    if (empty()) return;
    auto tokens = tokensOf(*this, delim);
    bool changed = false;
    for (std::string_view& t : tokens) {
        if (t == oldToken) {
            t = newToken;
            changed = true;
        }
    }
    if (changed) assign(joinTokens(tokens, delim));
}

bool HVString::unionTokens(char delim, std::string_view other) {
    HV_TRACE("HVString::unionTokens");
    const std::string_view d(&delim, 1);
    const bool wasEmpty = empty();
    std::unordered_set<HVStringi, HVStringi::Hasher> seen;
    for (std::string_view t : tokensOf(*this, d)) seen.emplace(t);
    std::string added;
    for (std::string_view t : tokensOf(other, d)) {
        if (seen.emplace(t).second) {
            added += delim;
            added += t;
        }
    }
    if (added.empty()) return false;
    if (wasEmpty) added.erase(0, 1);
    append(added);
    return true;
}

bool HVString::alphaSortTokens(char delim, bool alphaNumeric, bool caseSensitive) {
    HV_TRACE("HVString::alphaSortTokens");
    const std::string_view d(&delim, 1);
    // One copy of the text, cut at every delimiter into NUL-terminated tokens.
    std::string copy(*this);
    std::vector<const char*> tokens;
    if (copy.empty()) return false;
    tokens.push_back(copy.data());
    for (char& c : copy) {
        if (c == delim) {
            c = '\0';
            tokens.push_back(&c + 1);
        }
    }
    if (tokens.size() < 2) return false;
    bool inOrder = true;
    for (size_t i = 1; i < tokens.size() && inOrder; ++i) {
        if (tokenCmpFn(&tokens[i], &tokens[i - 1]) < 0) inOrder = false;
    }
    if (inOrder) return false;
    int (*cmp)(const void*, const void*) =
        alphaNumeric ? alphaNumericCmpFn : (caseSensitive ? tokenCSCmpFn : tokenCmpFn);
    std::qsort(tokens.data(), tokens.size(), sizeof(const char*), cmp);
    std::string out;
    out.reserve(size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += d;
        out += tokens[i];
    }
    assign(std::move(out));
    return true;
}

bool HVString::isBlank() const {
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

int HVString::tokenCmpFn(const void* elem1, const void* elem2) {
    if (!HV_CHECK_ARG(elem1) || !HV_CHECK_ARG(elem2)) return 0;
    return compareNoCase(*static_cast<const char* const*>(elem1), *static_cast<const char* const*>(elem2));
}

int HVString::tokenCSCmpFn(const void* elem1, const void* elem2) {
    if (!HV_CHECK_ARG(elem1) || !HV_CHECK_ARG(elem2)) return 0;
    return compareExact(*static_cast<const char* const*>(elem1), *static_cast<const char* const*>(elem2));
}

int HVString::alphaNumericCmpFn(const void* elem1, const void* elem2) {
    if (!HV_CHECK_ARG(elem1) || !HV_CHECK_ARG(elem2)) return 0;
    const std::string_view a = *static_cast<const char* const*>(elem1);
    const std::string_view b = *static_cast<const char* const*>(elem2);
    if (equalNoCase(a, b)) return 0;
    size_t i = 0;
    while (i < a.size() && i < b.size() && lowerAscii(a[i]) == lowerAscii(b[i])) ++i;
    if (i == a.size() || i == b.size()) {
        return int((long long)a.size() - (long long)b.size());
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isDigit(a[i]) || !isDigit(b[i])) return compareNoCase(a.substr(i), b.substr(i));
    // The runs of digits from the first difference, by value. Runs too long for
    // a number compare by their digits without leading zeros.
    auto run = [&](std::string_view s) {
        size_t end = i;
        while (end < s.size() && isDigit(s[end])) ++end;
        std::string_view digits = s.substr(i, end - i);
        while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
        return digits;
    };
    const std::string_view ra = run(a);
    const std::string_view rb = run(b);
    if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
    if (ra.size() <= 9) return std::atoi(std::string(ra).c_str()) - std::atoi(std::string(rb).c_str());
    return compareExact(ra, rb);
}

// ---------------------------------------------------------------- HVStringi

bool HVStringi::operator==(const HVStringi& other) const { return equalNoCase(*this, other); }

uint32_t HVStringi::hash() const {
    uint32_t h = 0;
    uint32_t power = 1;
    for (char c : *this) {
        const int folded = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : int(static_cast<signed char>(c));
        h += uint32_t(folded) * power;
        power *= 3;
    }
    return h;
}

// ---------------------------------------------------------------- marker text

namespace {
HVString marked(char marker, std::string_view text) {
    HVString out;
    out.reserve(text.size() + 2);
    out += marker;
    out += text.substr(0, text.find('\0'));  // the text ends at a zero byte, as "%s" takes it
    out += marker;
    return out;
}
}  // namespace

HVString bold(std::string_view text) { return marked(HV_MARK_BOLD, text); }
HVString underline(std::string_view text) { return marked(HV_MARK_UNDERLINE, text); }
HVString exclude(std::string_view text) { return marked(HV_MARK_EXCLUDE, text); }

HVString HVIToRTF(const char* inText) {
    HV_TRACE("HVIToRTF");
    if (!HV_CHECK_ARG(inText)) return {};
    struct Attr {
        char marker;
        const char* word;
        bool on;
    };
    Attr attrs[] = {{HV_MARK_BOLD, "\\b", false},
                    {HV_MARK_ITALIC, "\\i", false},
                    {HV_MARK_UNDERLINE, "\\ul", false},
                    {HV_MARK_EXCLUDE, "\\cf", false}};
    HVString out;
    out.reserve(std::strlen(inText) * 3 / 2 + 1);
    bool pendingBlank = false;
    for (const char* p = inText; *p; ++p) {
        const char c = *p;
        Attr* attr = nullptr;
        for (Attr& a : attrs) {
            if (a.marker == c) attr = &a;
        }
        if (attr) {
            attr->on = !attr->on;
            out += attr->word;
            // "\cf1" turns the exclude colour on, "\cf0" off; the others add "0" to turn off.
            if (attr->marker == HV_MARK_EXCLUDE) {
                out += attr->on ? "1" : "0";
            } else if (!attr->on) {
                out += "0";
            }
            pendingBlank = true;
        } else if (c == '\r') {
            out += "\r\n\\par";
            if (p[1] == '\n') ++p;
            pendingBlank = true;
        } else if (c == '\n') {
            // a line feed without its carriage return is dropped
        } else {
            if (pendingBlank) {
                out += ' ';
                pendingBlank = false;
            }
            if (c == '\\' || c == '{' || c == '}') out += '\\';
            out += c;
        }
    }
    for (Attr& a : attrs) {
        if (a.on) {
            out += a.word;
            out += "0";
        }
    }
    if (pendingBlank) out += ' ';
    return out;
}

void expandBuffer(char** buffer, size_t* size) {
    if (!HV_CHECK_ARG(buffer) || !HV_CHECK_ARG(size)) return;
    const size_t bigger = *size + 4096;
    char* fresh = static_cast<char*>(std::malloc(bigger));
    if (!fresh) throw std::bad_alloc();
    if (*buffer && *size) std::memcpy(fresh, *buffer, *size);
    std::free(*buffer);
    *buffer = fresh;
    *size = bigger;
}

bool isMacroWhitespaceChar(int code) {
    static const char table[] = " ,.?;:[]{}!)(`\"\r";
    return code != 0 && code >= -128 && code <= 255 && std::strchr(table, char(code)) != nullptr;
}

bool isKeywordChar(int code) {
    if (isMacroWhitespaceChar(code)) return false;
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
        code == '\'') {
        return true;
    }
    static const char punctuation[] = "$%^&*-_+=~@#<>|/\\";
    return code > 0 && code < 128 && std::strchr(punctuation, char(code)) != nullptr;
}

// ---------------------------------------------------------------- converters

namespace {
// Item n of a vertical-bar list, or none.
std::optional<std::string_view> item(const char* text, int n) {
    if (n < 0) return std::nullopt;
    const auto tokens = tokensOf(text, "|");
    // An empty text still holds item 0, the empty one.
    if (tokens.empty()) {
        if (n == 0) return std::string_view();
        return std::nullopt;
    }
    if (size_t(n) >= tokens.size()) return std::nullopt;
    return tokens[size_t(n)];
}
}  // namespace

char* pickn(const char* text, int n, char* dest, int maxLen) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(dest)) return nullptr;
    const auto found = item(text, n);
    if (!found) return nullptr;
    const size_t len = std::min(found->size(), size_t(std::max(maxLen, 0)));
    std::memcpy(dest, found->data(), len);
    dest[len] = '\0';
    return dest;
}

std::optional<HVString> pickn(const char* text, int n, int maxLen) {
    if (!HV_CHECK_ARG(text)) return std::nullopt;
    const auto found = item(text, n);
    if (!found) return std::nullopt;
    return HVString(found->substr(0, size_t(std::max(maxLen, 0))));
}

HVString swapName(std::string_view text) {
    HVString out(text);
    if (text.size() < 3) return out;
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == text.size() - 1) return out;
    if (slash == 0) return HVString(text.substr(1));
    std::string joined = std::string(text.substr(slash + 1)) + " " + std::string(text.substr(0, slash));
    const size_t first = joined.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const size_t last = joined.find_last_not_of(' ');
    return HVString(joined.substr(first, last - first + 1));
}

HVString convertPromptStr(std::string_view text) {
    HVString out(text);
    out.MakeLower();
    if (out.empty()) return out;
    out[0] = upperAscii(out[0]);
    const size_t blank = out.std::string::find(' ');
    if (blank != std::string::npos && blank > 0) {
        const size_t word = out.find_first_not_of(' ', blank);
        if (word != std::string::npos) out[word] = upperAscii(out[word]);
    }
    return out;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

int compareVersions(std::string_view a, std::string_view b) {
    const auto pa = tokensOf(a, ".");
    const auto pb = tokensOf(b, ".");
    auto value = [](std::string_view part) {
        long long v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            v = std::min<long long>(v * 10 + (c - '0'), INT_MAX);
        }
        return v;
    };
    const int larger = int(std::max(pa.size(), pb.size()));
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const long long va = value(pa[i]);
        const long long vb = value(pb[i]);
        if (va > vb) return larger - int(i);
        if (va < vb) return int(i) - larger;
    }
    return int(pa.size()) - int(pb.size());
}

// ---------------------------------------------------------------- C buffers

char* strCpyAtmost(char* dest, const char* src, size_t n) {
    if (!HV_CHECK_ARG(dest) || !HV_CHECK_ARG(src)) return dest;
    size_t i = 0;
    for (; i < n && src[i]; ++i) dest[i] = src[i];
    dest[i] = '\0';
    return dest;
}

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
    text[len] = '\0';
    return text;
}

char* strTrimLeft(char* text) {
    if (!HV_CHECK_ARG(text)) return text;
    size_t lead = 0;
    while (text[lead] == ' ') ++lead;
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

HVString strGetField(const char* text, const char* set, int n) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(set)) return {};
    if (n < 1) n = 1;
    const char* p = text;
    for (int field = 1; field < n; ++field) {
        p += std::strcspn(p, set);
        if (!*p) return {};
        ++p;  // over the separator
    }
    return HVString(std::string_view(p, std::strcspn(p, set)));
}

char* strFill(char* buffer, char c, size_t n) {
    if (!HV_CHECK_ARG(buffer)) return buffer;
    std::memset(buffer, c, n);
    buffer[n] = '\0';
    return buffer;
}

// ---------------------------------------------------------------- code page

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

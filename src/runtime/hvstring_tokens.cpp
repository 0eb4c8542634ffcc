// The suite's token lists: counting, reading, adding, removing, replacing and sorting tokens.
#include "runtime/hvstring.h"

#include <cstdlib>
#include <unordered_set>

#include "runtime/hvargs.h"
#include "runtime/hvstring_internal.h"
#include "runtime/trace.h"

namespace hvstr {

// The tokens of a list, as views into it.
std::vector<std::string_view> tokensOf(std::string_view list, std::string_view delim) {
    // A list with n delimiters has n + 1 tokens, empty ones included: "a,,b," splits into "a", "",
    // "b" and "". Only the empty list has none. The views die with the list's storage, so callers
    // must finish with them before changing it.
    std::vector<std::string_view> out;
    if (list.empty()) return out;
    // An empty delimiter would be found at start each time without moving on, so the loop below
    // would never end.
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

}  // namespace hvstr

using namespace hvstr;

namespace {

// The reverse of tokensOf. It builds a separate string, which lets callers assign the result to
// the very text their views point into.
std::string joinTokens(const std::vector<std::string_view>& tokens, std::string_view delim) {
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += delim;
        out += tokens[i];
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- token lists

int HVString::getTokenCount(std::string_view delim) const { return int(tokensOf(*this, delim).size()); }

// Positions count from 0. A missing position gives an empty string, the same as an empty token;
// getTokenCount tells the two apart.
HVString HVString::getToken(std::string_view delim, int n) const {
    if (n < 0) return {};
    const auto tokens = tokensOf(*this, delim);
    if (size_t(n) >= tokens.size()) return {};
    return HVString(tokens[size_t(n)]);
}

// The pieces are copies and outlive this string. As out is cleared first, this string must not be
// one of its elements.
int HVString::split(std::string_view delim, std::vector<HVString>& out) const {
    out.clear();
    for (std::string_view t : tokensOf(*this, delim)) out.emplace_back(t);
    return int(out.size());
}

// Gives the first match, ignoring ASCII case, or -1.
int HVString::tokenIndex(std::string_view delim, std::string_view token) const {
    const auto tokens = tokensOf(*this, delim);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (equalNoCase(tokens[i], token)) return int(i);
    }
    return -1;
}

// The delimiter goes in only between tokens, so an empty list becomes just the token, without a
// leading delimiter.
bool HVString::addToken(std::string_view delim, std::string_view token) {
    if (containsToken(delim, token)) return false;
    if (!empty()) append(delim);
    append(token);
    return true;
}

// Removes each match, ignoring case: "a,B,b" without "b" leaves "a".
bool HVString::deleteToken(std::string_view delim, std::string_view token) {
    HV_TRACE("HVString::deleteToken");
    const auto tokens = tokensOf(*this, delim);
    std::vector<std::string_view> kept;
    for (std::string_view t : tokens) {
        if (!equalNoCase(t, token)) kept.push_back(t);
    }
    // Nothing was dropped, so the text is left alone and the caller learns that from the result.
    if (kept.size() == tokens.size()) return false;
    assign(joinTokens(kept, delim));
    return true;
}

// Takes out one token by its position from 0, and its delimiter with it: "a,b,c" without position
// 1 is "a,c". A position outside the list changes nothing.
bool HVString::deleteToken(std::string_view delim, int position) {
    HV_TRACE("HVString::deleteToken");
    auto tokens = tokensOf(*this, delim);
    if (position < 0 || size_t(position) >= tokens.size()) return false;
    tokens.erase(tokens.begin() + position);
    assign(joinTokens(tokens, delim));
    return true;
}

// A position outside the list adds instead of replacing: a negative one puts the token in front,
// one past the end puts it last. "a,b" with position 5 and "c" becomes "a,b,c", with no empty
// tokens to fill the gap.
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

// Matches by exact case, unlike deleteToken and tokenIndex, and replaces each occurrence. A new
// token holding the delimiter counts as several tokens from then on.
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

// Appends the tokens of other that are not here yet, in their order; what counts as the same is up
// to HVStringi. Duplicates already in this list stay.
bool HVString::unionTokens(char delim, std::string_view other) {
    HV_TRACE("HVString::unionTokens");
    const std::string_view d(&delim, 1);
    const bool wasEmpty = empty();
    std::unordered_set<HVStringi, HVStringi::Hasher> seen;
    for (std::string_view t : tokensOf(*this, d)) seen.emplace(t);
    std::string added;
    for (std::string_view t : tokensOf(other, d)) {
        // emplace tests and records in one step, so a token repeated in other is added once: "a,b"
        // with "b,c,c" collects ",c" and ends as "a,b,c".
        if (seen.emplace(t).second) {
            added += delim;
            added += t;
        }
    }
    if (added.empty()) return false;
    // Each collected token carries a delimiter in front; in a list that was empty the first one
    // has nothing to separate.
    if (wasEmpty) added.erase(0, 1);
    append(added);
    return true;
}

// Returns true only when the text was rewritten; an empty list or a single token returns false.
bool HVString::alphaSortTokens(char delim, bool alphaNumeric, bool caseSensitive) {
    HV_TRACE("HVString::alphaSortTokens");
    const std::string_view d(&delim, 1);
    // One copy of the text, cut at every delimiter into NUL-terminated tokens.
    std::string copy(*this);
    // These pointers lead into copy, which must not be resized while they are in use. The last
    // token ends at the string's own terminator, so a trailing delimiter yields an empty token.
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
    // alphaNumeric wins over caseSensitive when both are set.
    int (*cmp)(const void*, const void*) =
        alphaNumeric ? alphaNumericCmpFn : (caseSensitive ? tokenCSCmpFn : tokenCmpFn);
    // qsort does not keep the order of equal elements, so tokens that differ only in case may end
    // up either way round unless the comparison tells case apart.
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

// qsort passes the address of an array element, here a pointer to a pointer to text, hence the
// double step to reach the characters.
int HVString::tokenCmpFn(const void* elem1, const void* elem2) {
    if (!HV_CHECK_ARG(elem1) || !HV_CHECK_ARG(elem2)) return 0;
    return compareNoCase(*static_cast<const char* const*>(elem1), *static_cast<const char* const*>(elem2));
}

int HVString::tokenCSCmpFn(const void* elem1, const void* elem2) {
    if (!HV_CHECK_ARG(elem1) || !HV_CHECK_ARG(elem2)) return 0;
    return compareExact(*static_cast<const char* const*>(elem1), *static_cast<const char* const*>(elem2));
}

// Compares text without case, but takes digits at the first difference as numbers: "item9" and
// "item10" differ at index 4, where the runs are "9" and "10", so "item9" comes first.
int HVString::alphaNumericCmpFn(const void* elem1, const void* elem2) {
    if (!HV_CHECK_ARG(elem1) || !HV_CHECK_ARG(elem2)) return 0;
    const std::string_view a = *static_cast<const char* const*>(elem1);
    const std::string_view b = *static_cast<const char* const*>(elem2);
    if (equalNoCase(a, b)) return 0;
    size_t i = 0;
    while (i < a.size() && i < b.size() && lowerAscii(a[i]) == lowerAscii(b[i])) ++i;
    // One text begins the other, and the shorter comes first.
    if (i == a.size() || i == b.size()) {
        return int((long long)a.size() - (long long)b.size());
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // With a digit on one side only there are no two numbers to compare, so the rest goes by
    // character.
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
    // Without leading zeros, the run with more digits is the larger number.
    if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
    // Nine digits fit an int, and so does the difference of two such values. For longer runs of
    // equal length, character order is also numeric order.
    if (ra.size() <= 9) return std::atoi(std::string(ra).c_str()) - std::atoi(std::string(rb).c_str());
    return compareExact(ra, rb);
}

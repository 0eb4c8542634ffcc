// Text converters: list items, names, prompts, XML escapes and version compares.
#include "runtime/hvstring.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/hvargs.h"
#include "runtime/hvstring_internal.h"

using namespace hvstr;

namespace {
// Item n of a vertical-bar list, or none.
std::optional<std::string_view> item(const char* text, int n) {
    // Items count from 0. The view points into text, so it is good only while that buffer lives
    // unchanged.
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

// maxLen leaves out the terminator, so dest needs one byte more than the longest piece copied; a
// negative maxLen counts as 0. Item 1 of "a|bcd|e" with maxLen 2 gives "bc". When the item does
// not exist the result is null and dest keeps its old content.
char* pickn(const char* text, int n, char* dest, int maxLen) {
    if (!HV_CHECK_ARG(text) || !HV_CHECK_ARG(dest)) return nullptr;
    const auto found = item(text, n);
    if (!found) return nullptr;
    const size_t len = std::min(found->size(), size_t(std::max(maxLen, 0)));
    std::memcpy(dest, found->data(), len);
    dest[len] = '\0';
    return dest;
}

// An empty optional means there is no such item, while an empty string means the item is there but
// blank.
std::optional<HVString> pickn(const char* text, int n, int maxLen) {
    if (!HV_CHECK_ARG(text)) return std::nullopt;
    const auto found = item(text, n);
    if (!found) return std::nullopt;
    return HVString(found->substr(0, size_t(std::max(maxLen, 0))));
}

// Turns "Doe/John" into "John Doe", cutting at the first slash. Texts under three characters,
// without a slash or with the first slash at the very end come back unchanged, blanks included; a
// leading slash is just dropped. Only the swapped form is trimmed.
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

// Capitals go to the first character and to the word after the first blank, no further: "OPEN FILE
// NOW" becomes "Open File now". With a leading blank no word is raised.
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

// A single pass over the input, so the ampersands it adds are not escaped again. One already in
// the text is, even as part of an entity: "&lt;" becomes "&amp;lt;".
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

// The sign tells which version is higher, and the size grows the earlier they differ: "1.2.3"
// against "1.3" differs at part 1 of at most 3, giving 1 - 3 = -2. If the shared parts are equal,
// the one with more parts is higher, so "1.2.0" against "1.2" gives 1.
int compareVersions(std::string_view a, std::string_view b) {
    const auto pa = tokensOf(a, ".");
    const auto pb = tokensOf(b, ".");
    auto value = [](std::string_view part) {
        long long v = 0;
        for (char c : part) {
            // Only leading digits count: "10b" is 10 and "x" is 0.
            if (c < '0' || c > '9') break;
            // Capping after each digit keeps v * 10 within long long however long the part is; all
            // values from INT_MAX up compare as equal.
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

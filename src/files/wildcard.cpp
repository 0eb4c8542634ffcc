#include "files/wildcard.h"

#include <vector>

namespace {

// Pattern elements after the search's own translation of "*", "?" and ".".
enum : int {
    kStar = 0x100,     // any run of characters
    kQm = 0x101,       // one character (only from internal use)
    kDosStar = 0x102,  // any run that does not take the name's last dot
    kDosQm = 0x103,    // one character that is not a dot; nothing at a dot or the end
    kDosDot = 0x104,   // a dot, or nothing at the end of the name
};

std::vector<int> translate(std::string_view pattern) {
    std::vector<int> out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '?')
            out.push_back(kDosQm);
        else if (c == '*')
            out.push_back(next == '.' ? kDosStar : kStar);
        else if (c == '.' && (next == '?' || next == '*' || next == '\0'))
            out.push_back(kDosDot);
        else
            out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

class Matcher {
public:
    Matcher(std::vector<int> pattern, std::string_view name)
        : pattern_(std::move(pattern)),
          name_(name),
          lastDot_(name.rfind('.')),
          memo_((pattern_.size() + 1) * (name.size() + 1), 0) {}

    bool match(size_t p, size_t n) {
        char& memo = memo_[p * (name_.size() + 1) + n];
        if (memo != 0) return memo > 0;
        const bool result = step(p, n);
        memo = result ? 1 : -1;
        return result;
    }

private:
    bool step(size_t p, size_t n) {
        const size_t end = name_.size();
        if (p == pattern_.size()) return n == end;
        switch (const int e = pattern_[p]) {
            case kStar:
                return match(p + 1, n) || (n < end && match(p, n + 1));
            case kDosStar:
                return match(p + 1, n) || (n < end && n != lastDot_ && match(p, n + 1));
            case kQm:
                return n < end && match(p + 1, n + 1);
            case kDosQm:
                if (n == end || name_[n] == '.') return match(p + 1, n);
                return match(p + 1, n + 1);
            case kDosDot:
                if (n == end) return match(p + 1, n);
                return name_[n] == '.' && match(p + 1, n + 1);
            default:
                return n < end && fold(static_cast<char>(e)) == fold(name_[n]) && match(p + 1, n + 1);
        }
    }

    std::vector<int> pattern_;
    std::string_view name_;
    size_t lastDot_;
    std::vector<char> memo_;
};

}  // namespace

bool hasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (name.empty()) return pattern.empty();
    Matcher m(translate(pattern), name);
    return m.match(0, 0);
}

// The rules of entry names: comparing them, keeping them inside the target, wildcard patterns.
#include <algorithm>
#include <cctype>

#include "backup/arqinternal.h"

namespace arqdetail {

// The cast to unsigned char matters: toupper on a negative char is undefined, and names may hold
// bytes above 127.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool isSep(char c) { return c == '\\' || c == '/'; }

// Drops a drive prefix once, then the whole leading run of dots and separators, so "C:\..\a.txt"
// and "./a.txt" both give "a.txt". A hidden file loses its dot too (".profile" gives "profile"),
// and a name of only dots gives an empty string.
std::string bareName(std::string_view s) {
    if (s.size() >= 2 && s[1] == ':') s.remove_prefix(2);
    while (!s.empty() && (s.front() == '.' || isSep(s.front()))) s.remove_prefix(1);
    return std::string(s);
}

// The colon counts as a separator, so "C:a.txt" gives "a.txt". A name that ends in a separator
// gives an empty string.
std::string fileNamePart(std::string_view s) {
    size_t p = s.find_last_of(":\\/");
    return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
}

bool hasWildcards(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// Names are equal when they differ only in case, kind of separator or leading path marks:
// "./Docs/a.txt" equals "DOCS\A.TXT".
bool sameName(std::string_view a, std::string_view b) {
    std::string x = bareName(a), y = bareName(b);
    std::replace(x.begin(), x.end(), '/', '\\');
    std::replace(y.begin(), y.end(), '/', '\\');
    return upper(x) == upper(y);
}

// Accepts a relative name whose parts, between separators of either kind, are neither empty nor
// "..". So "a\b" passes, while "a\..\b", "a\\b" and "C:a" are refused. targetOf relies on this
// before it joins a name to a folder.
bool safeEntryName(const std::string& name) {
    if (name.empty() || isSep(name.front())) return false;
    // A zero byte would end the name the system is given before the name checked.
    if (name.find('\0') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    // The bound is inclusive so that a trailing separator is seen: for "a\" the second round
    // starts at 2, finds an empty part and refuses the name.
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Gives "/" both for a path directly below the root and for one without a slash.
std::string parentOf(const std::string& native) {
    size_t p = native.find_last_of('/');
    return p == std::string::npos || p == 0 ? std::string("/") : native.substr(0, p);
}

std::string lastOf(const std::string& native) {
    size_t p = native.find_last_of('/');
    return p == std::string::npos ? native : native.substr(p + 1);
}

}  // namespace arqdetail

namespace {

// The index after the ']' of the set that starts at pattern[at] ('[').
size_t setEnd(std::string_view pattern, size_t at) {
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) i++;
    while (i < pattern.size() && pattern[i] != ']') i++;
    return i < pattern.size() ? i + 1 : pattern.size();
}

bool inSet(std::string_view pattern, size_t at, size_t end, char c) {
    size_t i = at + 1;
    bool negate = false;
    if (i < end && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        i++;
    }
    size_t last = end - 1;  // the ']'
    bool member = false;
    for (size_t k = i; k < last; k++) {
        // A range needs a character on both sides of the '-' inside the set; otherwise the '-' is
        // an ordinary member. Both ends are included.
        if (k + 2 < last && pattern[k + 1] == '-') {
            if (c >= pattern[k] && c <= pattern[k + 2]) member = true;
            k += 2;
        } else if (pattern[k] == c) {
            member = true;
        }
    }
    return member != negate;
}

}  // namespace

// One walk from left to right, without going back: after a star, a literal takes the first place
// where it occurs. For "*.TXT" and "a.txt" the '.' is found at 1, then the three letters must
// follow in turn, and both strings end together.
bool arqMatch(std::string_view patternIn, std::string_view nameIn) {
    std::string pattern = arqdetail::upper(patternIn);
    // Otherwise "*.*" would demand a dot and miss a name such as "README". This holds only when it
    // is the whole pattern.
    if (pattern == "*.*") pattern = "*";
    std::string name(nameIn);
    std::replace(name.begin(), name.end(), '/', '\\');
    size_t p = 0, n = 0;
    int stars = 0;
    bool mismatch = false;
    auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    while (!mismatch && p < pattern.size() && n < name.size()) {
        char c = pattern[p];
        if (c == '*') {
            stars++;
            p++;
        } else if (c == '+') {
            // Takes one character and then acts as a star, so "A+" matches "AB" but not "A", where
            // the '+' is left over.
            n++;
            stars++;
            p++;
        } else if (c == '?') {
            n++;
            if (stars > 0) stars--;
            p++;
        } else if (c == '[') {
            size_t end = setEnd(pattern, p);
            if (stars == 0) {
                if (inSet(pattern, p, end, name[n]))
                    n++;
                else
                    mismatch = true;
            } else {
                size_t k = n;
                while (k < name.size() && !inSet(pattern, p, end, name[k])) k++;
                if (k < name.size())
                    n = k;
                else
                    mismatch = true;
            }
            stars = 0;
            p = end;
        } else {
            if (stars == 0) {
                if (!same(name[n], c)) mismatch = true;
                n++;
            } else {
                size_t k = n;
                while (k < name.size() && !same(name[k], c)) k++;
                if (k < name.size())
                    n = k + 1;
                else
                    mismatch = true;
            }
            stars = 0;
            p++;
        }
    }
    // A star still pending takes the rest of the name. When the name ran out first, stars left in
    // the pattern match nothing, so "A*" matches "A".
    if (stars > 0) n = name.size();
    while (p < pattern.size() && pattern[p] == '*') p++;
    return !mismatch && p == pattern.size() && n == name.size();
}

// Refuses a trailing backslash, an unclosed set and a range without its upper end: "[AB" and
// "[A-]" fail, "[A-C]" passes. A backslash here shields the next character, so a '[' right after
// one opens no set.
bool arqSpecWellFormed(std::string_view spec) {
    if (!spec.empty() && spec.back() == '\\') return false;
    for (size_t i = 0; i < spec.size(); i++) {
        if (spec[i] == '\\') {
            i++;
            continue;
        }
        if (spec[i] != '[') continue;
        size_t k = i + 1;
        if (k < spec.size() && (spec[k] == '!' || spec[k] == '^')) k++;
        bool closed = false;
        for (; k < spec.size(); k++) {
            if (spec[k] == '\\') {
                k++;
                continue;
            }
            if (spec[k] == ']') {
                closed = true;
                break;
            }
            if (spec[k] == '-' && (k + 1 >= spec.size() || spec[k + 1] == ']')) return false;
        }
        if (!closed) return false;
        // Goes on after the closing bracket, so the set's own characters are not read again as the
        // start of another.
        i = k;
    }
    return true;
}

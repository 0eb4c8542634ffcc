/*
 * Converts between the category list a user edits, with names parted by semicolons or bars, and
 * the stored token string, parted by '|'. parseAndValidateEditStr does the scanning;
 * validateEditString and toTokenString call it and keep only the verdict or only the tokens. A
 * name is gathered through copyCh in the parser's own buffer, so one parser must not serve two
 * threads at once. An error text that is blank means the input was accepted.
 */
#include "runtime/catnames.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/trace.h"

namespace {

// name_ must hold this many characters plus the terminator. Longer input is cut here without
// notice, so maxNameLength() has to stay below 254 for the length error to appear.
constexpr int kMaxCollected = 254;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Compares as the C library's compare ignoring case does: both sides lower-cased.
bool lessNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared unsigned, so bytes above 0x7F sort after ASCII. Lower-casing puts '_' before
        // the letters.
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::vector<std::string> splitTokens(const std::string& text, char delimiter) {
    std::vector<std::string> tokens;
    // Empty text gives no tokens, but empty pieces inside are kept: "a||b" gives "a", "" and "b".
    if (text.empty()) return tokens;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(delimiter, start);
        tokens.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return tokens;
}

// Adds the token unless it is there already, ignoring case.
void addToken(std::string& list, const std::string& token, char delimiter) {
    // The first spelling stays: adding "CLIENT" to "Client" changes nothing.
    for (const std::string& t : splitTokens(list, delimiter))
        if (equalNoCase(t, token)) return;
    if (!list.empty()) list += delimiter;
    list += token;
}

}  // namespace

bool RPCatnameParser::isNameChar(char c) const {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool RPCatnameParser::isSeparator(char c) const { return c == ';' || c == '|'; }

bool RPCatnameParser::isSpaceChar(char c) const { return c == '\t' || c == '\n' || c == ' '; }

std::string RPCatnameParser::itemName(bool plural) const {
    return plural ? "Contact Categories" : "Contact Category";
}

void RPCatnameParser::copyCh(char c) {
    if (nameLength_ < kMaxCollected) {
        name_[nameLength_++] = c;
        name_[nameLength_] = '\0';
    }
}

std::string RPCatnameParser::toEditString(const std::string& tokenString) {
    HV_TRACE("RPCatnameParser::toEditString");
    nameLength_ = 0;
    std::vector<std::string> tokens = splitTokens(tokenString, '|');
    // Stable, so names differing only in case keep their stored order; "b|A" becomes "A; b".
    std::stable_sort(tokens.begin(), tokens.end(), lessNoCase);
    std::string edit;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) edit += "; ";
        edit += tokens[i];
    }
    return edit;
}

bool RPCatnameParser::parseAndValidateEditStr(const std::string& editString, std::string& tokenString,
                                              std::string& errorText) {
    HV_TRACE("RPCatnameParser::parseAndValidateEditStr");
    tokenString.clear();
    errorText.clear();
    int count = 0;
    nameLength_ = 0;
    const std::string& s = editString;
    const size_t n = s.size();
    size_t i = 0;
    for (;;) {
        while (i < n && (isSpaceChar(s[i]) || isSeparator(s[i]))) ++i;
        if (i >= n) break;

        // Collect one name; on a character no name may hold, errorAt is its position.
        size_t errorAt = std::string::npos;
        if (!isNameChar(s[i])) {
            errorAt = i;
        } else {
            for (;;) {
                if (i < n && isNameChar(s[i])) {
                    copyCh(s[i++]);
                    continue;
                }
                if (i < n && isSpaceChar(s[i])) {
                    // A run of blanks becomes one space if the name goes on after it and vanishes
                    // at the name's end: "Tax   Law ;" gives "Tax Law".
                    size_t j = i;
                    while (j < n && isSpaceChar(s[j])) ++j;
                    i = j;
                    if (j < n && isNameChar(s[j])) {
                        copyCh(' ');
                        continue;
                    }
                    if (j >= n || isSeparator(s[j])) break;
                    errorAt = j;
                    break;
                }
                if (i >= n || isSeparator(s[i])) break;
                errorAt = i;
                break;
            }
        }

        if (errorAt != std::string::npos) {
            nameLength_ = 0;
            if (errorText.find_first_not_of(" \t\r\n") == std::string::npos)
                errorText = s.substr(0, errorAt) + " ??? " + s.substr(errorAt);
            i = errorAt;
            while (i < n && !isSeparator(s[i])) ++i;
            continue;
        }

        const std::string name(name_, size_t(nameLength_));
        // Unlike a bad character, an overlong name replaces an earlier error text and ends the
        // scan.
        if (nameLength_ > maxNameLength()) {
            char buf[400];
            std::snprintf(buf, sizeof buf, "The %s \"%s\" exceeds the maximum length of %d.",
                          itemName(false).c_str(), name.c_str(), maxNameLength());
            errorText = buf;
            nameLength_ = 0;
            break;
        }
        // Counted before addToken drops duplicates, so "a; A" counts as two. Scanning goes on past
        // the limit.
        if (++count > maxNameCount())
            errorText = "Only " + std::to_string(maxNameCount()) + " " + itemName(true) + " may be entered.";
        addToken(tokenString, name, '|');
        nameLength_ = 0;
    }
    return errorText.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool RPCatnameParser::validateEditString(const std::string& editString, std::string& errorText) {
    std::string tokens;
    return parseAndValidateEditStr(editString, tokens, errorText);
}

std::string RPCatnameParser::toTokenString(const std::string& editString) {
    std::string tokens, error;
    // The verdict is dropped, so the names that passed are returned even when others failed: "Tax;
    // #; Law" gives "Tax|Law" within the limits.
    parseAndValidateEditStr(editString, tokens, error);
    return tokens;
}

// The suite's text toolkit. Text is bytes in the suite's single-byte code page
// (Windows-1252). Wherever a compare here ignores case, only the ASCII letters
// are taken alike; every other byte compares exactly.
//
// Helpers that take a C pointer check it first: a null pointer is a consistency
// failure (2005) whose expression text is the argument's name, and the helper
// then returns without touching it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The suite's string: a std::string with the operations of the class library's
// string and the suite's own token-list operations. A token list is a string
// whose tokens are separated by a delimiter (one or more characters). An empty
// string has no tokens; any other string has one more token than it has
// non-overlapping delimiter occurrences, found left to right. Empty tokens are
// real tokens; nothing is escaped or trimmed; positions count from 0.
class HVString : public std::string {
public:
    using std::string::string;
    HVString() = default;
    HVString(const std::string& s) : std::string(s) {}
    HVString(std::string&& s) noexcept : std::string(std::move(s)) {}
    explicit HVString(std::string_view s) : std::string(s) {}
    HVString(const HVString&) = default;
    HVString(HVString&&) noexcept = default;
    HVString& operator=(const HVString&) = default;
    HVString& operator=(HVString&&) noexcept = default;
    using std::string::operator=;

    // ---- the class library's string operations
    int GetLength() const { return int(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    char GetAt(int index) const { return (*this)[size_t(index)]; }
    void SetAt(int index, char c) { (*this)[size_t(index)] = c; }
    HVString Left(int count) const;
    HVString Right(int count) const;
    HVString Mid(int first) const;
    HVString Mid(int first, int count) const;
    // Position of the first occurrence at or after start, or -1.
    int Find(char c, int start = 0) const;
    int Find(std::string_view text, int start = 0) const;
    int ReverseFind(char c) const;
    HVString& MakeUpper();  // ASCII letters
    HVString& MakeLower();
    // White space: blank, tab, carriage return, line feed, vertical tab, form feed.
    HVString& TrimLeft();
    HVString& TrimRight();
    HVString& Trim();
    // Exact compare (<0, 0, >0) and compare ignoring case.
    int Compare(std::string_view other) const;
    int CompareNoCase(std::string_view other) const;
    // Replaces every occurrence; the number replaced.
    int Replace(std::string_view oldText, std::string_view newText);
    int Replace(char oldChar, char newChar);
    // Removes every occurrence of the character; the number removed.
    int Remove(char c);
    // Inserts at the index (clamped to the string); the new length.
    int Insert(int index, std::string_view text);
    int Insert(int index, char c);
    // Deletes count characters from the index (clamped); the new length.
    int Delete(int index, int count = 1);
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- the suite's own operations
    // Empties the string and copies exactly n characters of the source.
    void AssignCopy(int n, const char* lpszSrcData);
    // The first n characters of the source, or all of it when shorter.
    void cpyAtmost(std::string_view source, int n);
    // The source's characters before the first occurrence of c (all when none).
    void cpyUpto(std::string_view source, char c);
    int chrCnt(char c) const;
    // Removes count characters from the position when it is inside the string;
    // a negative count, or one reaching past the end, removes to the end.
    void del(int position, int count);
    // Inserts the text; a position past the end first pads with blanks to it.
    void insert(int position, std::string_view text);
    // Position of the first occurrence at or after start, or -1 (also for an
    // empty sought text); a start outside 1..length-1 searches from 0.
    int find(std::string_view sought, int start = 0) const;
    int findNoCase(std::string_view sought, int start = 0) const;
    // Replaces occurrences left to right, never searching inserted text again;
    // without `all` only the first. The number of replacements.
    int findReplace(std::string_view oldText, std::string_view newText, bool all = true);

    int getTokenCount(std::string_view delim) const;
    int getTokenCount(char delim) const { return getTokenCount(std::string_view(&delim, 1)); }
    // Token n, or empty when n is negative or past the last token.
    HVString getToken(std::string_view delim, int n) const;
    HVString getToken(char delim, int n) const { return getToken(std::string_view(&delim, 1), n); }
    // Clears the array and appends every token; the token count.
    int split(std::string_view delim, std::vector<HVString>& out) const;
    int split(char delim, std::vector<HVString>& out) const {
        return split(std::string_view(&delim, 1), out);
    }
    // Position of the first token equal to the given one ignoring case, or -1.
    int tokenIndex(std::string_view delim, std::string_view token) const;
    int tokenIndex(char delim, std::string_view token) const {
        return tokenIndex(std::string_view(&delim, 1), token);
    }
    bool containsToken(std::string_view delim, std::string_view token) const {
        return tokenIndex(delim, token) >= 0;
    }
    bool containsToken(char delim, std::string_view token) const { return tokenIndex(delim, token) >= 0; }
    // Appends the token (behind a delimiter unless the list is empty) unless it
    // is already present ignoring case; true when added.
    bool addToken(std::string_view delim, std::string_view token);
    bool addToken(char delim, std::string_view token) { return addToken(std::string_view(&delim, 1), token); }
    // Removes every token equal to the given one ignoring case; true when any was.
    bool deleteToken(std::string_view delim, std::string_view token);
    bool deleteToken(char delim, std::string_view token) {
        return deleteToken(std::string_view(&delim, 1), token);
    }
    // Removes the token at the position; false when there is none.
    bool deleteToken(std::string_view delim, int position);
    bool deleteToken(char delim, int position) { return deleteToken(std::string_view(&delim, 1), position); }
    // An empty list becomes the token; a negative position puts it in front; a
    // position inside the list replaces that token; a larger one appends it.
    void replaceToken(std::string_view delim, int position, std::string_view token);
    void replaceToken(char delim, int position, std::string_view token) {
        replaceToken(std::string_view(&delim, 1), position, token);
    }
    // Replaces every token equal to the old one (case matters here).
    void replaceTokens(std::string_view delim, std::string_view oldToken, std::string_view newToken);
    void replaceTokens(char delim, std::string_view oldToken, std::string_view newToken) {
        replaceTokens(std::string_view(&delim, 1), oldToken, newToken);
    }
    // Appends the other list's tokens that this list lacks (ignoring case), in
    // their order and first spelling; true when anything was added.
    bool unionTokens(char delim, std::string_view other);
    // Sorts the tokens unless they are already in order ignoring case; true
    // when it re-sorted.
    bool alphaSortTokens(char delim, bool alphaNumeric, bool caseSensitive);
    bool isBlank() const;   // empty or only blanks
    bool hasLower() const;  // holds a lower-case ASCII letter
    // The text as UTF-16; none when that would be empty.
    std::optional<std::u16string> toWideStr() const;

    // Compare functions of alphaSortTokens, each given two pointers to token
    // pointers (const char* const*), as the library quick sort passes them.
    static int tokenCmpFn(const void* elem1, const void* elem2);    // ignoring case
    static int tokenCSCmpFn(const void* elem1, const void* elem2);  // exact bytes
    // Ignoring case, except that runs of digits starting at the first
    // difference compare by value: a9 sorts before a10.
    static int alphaNumericCmpFn(const void* elem1, const void* elem2);
};

// The key of case-insensitive maps and sets of texts: equal when equal ignoring
// case; the hash is the sum of fold(c_i) * 3^i (32-bit, wrapping), fold being
// ASCII lower-casing of the signed 8-bit character.
class HVStringi : public HVString {
public:
    using HVString::HVString;
    HVStringi(const HVString& s) : HVString(s) {}
    bool operator==(const HVStringi& other) const;
    uint32_t hash() const;
    struct Hasher {
        size_t operator()(const HVStringi& s) const { return s.hash(); }
    };
};

// ---- marker text (the list control's printed output)
constexpr char HV_MARK_BOLD = 1;
constexpr char HV_MARK_ITALIC = 2;
constexpr char HV_MARK_UNDERLINE = 3;
constexpr char HV_MARK_EXCLUDE = 5;

HVString bold(std::string_view text);
HVString underline(std::string_view text);
HVString exclude(std::string_view text);
// The RTF body of a marker text (no header or group braces).
HVString HVIToRTF(const char* inText);
// Replaces *buffer (malloc'd, *size bytes) by one 4096 bytes larger holding
// the old contents, and frees the old one.
void expandBuffer(char** buffer, size_t* size);
bool isMacroWhitespaceChar(int code);
bool isKeywordChar(int code);

// ---- converters
// Item n (from 0) of a text of items separated by vertical bars, cut to maxLen
// characters and ended with NUL in dest (maxLen + 1 bytes); null, and dest
// untouched, when there are fewer items.
char* pickn(const char* text, int n, char* dest, int maxLen);
std::optional<HVString> pickn(const char* text, int n, int maxLen);
// "Last/First" becomes "First Last"; a leading "/" is dropped.
HVString swapName(std::string_view text);
// "CLIENT NAME" becomes "Client Name": lower case but for the first character
// and the first character of the second word.
HVString convertPromptStr(std::string_view text);
// Ampersand, less-than, greater-than, double quote and apostrophe become entities.
std::string xmlEscape(std::string_view text);
// Compares dotted version texts part by part as numbers; only the sign counts.
int compareVersions(std::string_view a, std::string_view b);

// ---- helpers on NUL-terminated buffers (in place; they return the buffer)
char* strCpyAtmost(char* dest, const char* src, size_t n);
char* strCatAtmost(char* text, const char* addition, size_t n);
char* strTrimRight(char* text);
char* strTrimLeft(char* text);
char* strUpper(char* text);
const char* strFindNoCase(const char* text, const char* searchText);
bool strHasChar(const char* text, char c);
int strChrCnt(const char* text, char c);
size_t strSpanUntil(const char* text, const char* set);
// Field n (from 1; 1 or less is the first) of fields separated by any one
// character of the set; empty past the last field.
HVString strGetField(const char* text, const char* set, int n);
char* strFill(char* buffer, char c, size_t n);

// ---- the code page
// Windows-1252 to UTF-16 and back; a character the code page lacks becomes "?".
std::u16string ansiToUtf16(std::string_view text);
std::string utf16ToAnsi(std::u16string_view text);

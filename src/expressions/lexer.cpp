// The lexer: the Parser's methods that turn the expression text into one token
// at a time. Letters, digits and blanks are the ASCII ones whatever the
// process's locale, and numbers are read in the "C" locale.
#include <cstring>

#include "expressions/exprtypes.h"
#include "expressions/function.h"
#include "expressions/parser.h"

namespace {

// The operator table. The lexer scans the rows before the two-blank row; the
// parser refers to single rows by their index.
const OperatorDef kOperators[] = {
    {"(", LX_OPEN, 0, 1, 10, 0},          {")", LX_CLOSE, 0, 0, 0, 0},       {"+", LX_BINARY, 100, 5, 5, 40},
    {"-", LX_BINARY, 101, 5, 5, 41},      {"*", LX_BINARY, 102, 6, 6, 42},   {"/", LX_BINARY, 103, 6, 6, 43},
    {"^", LX_BINARY, 104, 7, 8, 44},      {"=", LX_BINARY, 120, 4, 4, 101},  {">", LX_BINARY, 121, 4, 4, 106},
    {">=", LX_BINARY, 122, 4, 4, 105},    {"<=", LX_BINARY, 123, 4, 4, 103}, {"<", LX_BINARY, 124, 4, 4, 102},
    {"<>", LX_BINARY, 125, 4, 4, 104},    {"!=", LX_BINARY, 125, 4, 4, 104}, {"  ", 0, 0, 0, 0, 0},
    {"NOT", LX_UNARY, 110, 9, 10, 61},    {"AND", LX_BINARY, 111, 3, 3, 62}, {"OR", LX_BINARY, 112, 2, 2, 63},
    {"IN", LX_BINARY, 130, 4, 4, 15},     {"~", LX_UNARY, 60, 9, 10, 60},    {"END", LX_END_MARK, 0, 0, 0, 0},
    {"BEGIN", LX_BEGIN_MARK, 0, 0, 0, 0},
};
constexpr int kScannedRows = 14;  // the rows before the two-blank row
constexpr int kRowNot = 15;
constexpr int kRowAnd = 16;
constexpr int kRowOr = 17;
constexpr int kRowIn = 18;

bool isAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isWordChar(int c) { return isAlpha(c) || isDigit(c) || c == '_'; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsNoCase(const char* text, size_t length, const char* word) {
    if (std::strlen(word) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (upperAscii(text[i]) != word[i]) return false;
    }
    return true;
}

// The operator row a plain word names (NOT, AND, OR, IN in any case), or null.
const OperatorDef* wordOperator(const char* word, size_t length) {
    for (int row : {kRowNot, kRowAnd, kRowOr, kRowIn}) {
        if (equalsNoCase(word, length, kOperators[row].name)) return &kOperators[row];
    }
    return nullptr;
}

}  // namespace

const OperatorDef* operatorTable() { return kOperators; }
int operatorTableSize() { return int(sizeof kOperators / sizeof kOperators[0]); }

bool Parser::isudu(int c) { return isUpper(c) || isDigit(c) || c == '_'; }

void Parser::LxInit() {
    token_ = LxToken{};
    opStack_.clear();
    typeStack_.clear();
}

void Parser::LxPrepare(const char* text, int) {
    text_ = text ? text : "";
    pos_ = -1;
    cur_ = prev_ = 0;
    next_ = static_cast<unsigned char>(text_[0]);
}

int Parser::LxGetChar() {
    // At the end of the text the lexer stays on its NUL.
    if (cur_ == 0 && pos_ >= 0) return 0;
    prev_ = cur_;
    cur_ = next_;
    ++pos_;
    if (cur_ != 0) next_ = static_cast<unsigned char>(text_[pos_ + 1]);
    return cur_;
}

void Parser::LxAdvanceTo(int to) {
    // Only forward, and never past the text's NUL: the callers stop at it.
    if (to <= pos_) return;
    prev_ = static_cast<unsigned char>(text_[to - 1]);
    cur_ = static_cast<unsigned char>(text_[to]);
    pos_ = to;
    next_ = cur_ != 0 ? static_cast<unsigned char>(text_[to + 1]) : 0;
}

template <class Pred>
void Parser::LxSkipWhile(Pred pred) {
    int at = pos_;
    while (pred(static_cast<unsigned char>(text_[at]))) ++at;  // no predicate holds for NUL
    LxAdvanceTo(at);
}

int Parser::LxNextToken() { return LxGetToken(token_); }

void Parser::LxFree() {
    token_ = LxToken{};
    opStack_.clear();
    typeStack_.clear();
}

void Parser::install_operator(LxToken& token, const OperatorDef* row) {
    token.kind = row->kind;
    token.opCode = row->opCode;
    token.op = row;
    token.hasText = true;
    token.text = row->name;
    for (char& c : token.text) c = lowerAscii(c);
}

int Parser::LxGetToken(LxToken& token) {
    // Field by field, so that the text keeps its storage from token to token.
    token.kind = LX_END;
    token.opCode = 0;
    token.hasText = false;
    token.text.clear();
    token.op = nullptr;
    token.function = nullptr;
    token.number = 0;
    token.symbol = nullptr;
    LxSkipWhile(isSpace);
    const int start = pos_;
    auto span = [&](int first, int last) { token.text.assign(text_ + first, size_t(last - first + 1)); };

    // Words: names, function openings and the word operators.
    if (isAlpha(cur_) || cur_ == '_' || cur_ == '@') {
        LxGetChar();
        LxSkipWhile(isWordChar);
        bool isName = false;
        bool dollar = false;
        if (cur_ == '$') {
            LxGetChar();
            dollar = true;
            if (cur_ != '(') isName = true;
        }
        if (!isName && cur_ == '(') {
            const int wordEnd = pos_;  // the "(" is not part of the word
            if (!dollar) {
                if (const OperatorDef* row = wordOperator(text_ + start, size_t(wordEnd - start))) {
                    // NOT(x) is the operator and then a parenthesis, which stays current.
                    install_operator(token, row);
                    return PE_NONE;
                }
            }
            LxGetChar();
            Function* function =
                functions_ ? functions_->find(std::string_view(text_ + start, size_t(wordEnd - start)))
                           : nullptr;
            if (!function) return PE_UNKNOWN_FUNCTION;
            token.kind = LX_FUNCTION;
            token.function = function;
            token.hasText = true;
            span(start, pos_ - 1);
            return PE_NONE;
        }
        if (!isName && (cur_ == ':' || cur_ == '|')) {
            // A prefixed or lookup name: one ":" or "|", then ":"-separated segments.
            LxGetChar();
            if (cur_ != '@' && !isAlpha(cur_)) return PE_SYNTAX;
            if (cur_ == '@') LxGetChar();
            LxSkipWhile(isWordChar);
            while (cur_ == ':') {
                LxGetChar();
                if (!isAlpha(cur_)) return PE_SYNTAX;
                LxSkipWhile(isWordChar);
            }
        } else if (!isName && !dollar) {
            if (const OperatorDef* row = wordOperator(text_ + start, size_t(pos_ - start))) {
                install_operator(token, row);
                return PE_NONE;
            }
        }
        span(start, pos_ - 1);
        for (char& c : token.text) c = upperAscii(c);
        if (!user_string_syntax_check(token.text.c_str())) return PE_SYNTAX;
        token.kind = LX_NAME;
        token.hasText = true;
        return PE_NONE;
    }

    // Strings: no escapes; a string cannot hold its own quote character.
    if (cur_ == '"' || cur_ == '\'' || cur_ == 1 || cur_ == 7) {
        const int quote = cur_;
        LxGetChar();
        LxSkipWhile([quote](int c) { return c != quote && c != 0; });
        if (cur_ == 0) return PE_NEEDS_QUOTE;
        LxGetChar();
        token.kind = LX_STRING;
        token.hasText = true;
        span(start, pos_ - 1);
        return PE_NONE;
    }

    // Numbers: no sign; a "-" in front is an operator.
    if (isDigit(cur_) || (cur_ == '.' && isDigit(next_))) {
        LxSkipWhile(isDigit);
        if (cur_ == '.') {
            LxGetChar();
            LxSkipWhile(isDigit);
        }
        if (cur_ == 'E' || cur_ == 'e') {
            LxGetChar();
            if (cur_ == '+' || cur_ == '-') LxGetChar();
            if (!isDigit(cur_)) return PE_SYNTAX;
            LxSkipWhile(isDigit);
        }
        token.kind = LX_NUMBER;
        token.hasText = true;
        span(start, pos_ - 1);
        token.number = exprnum::readNumber(token.text.c_str());
        return PE_NONE;
    }

    if (cur_ == ',') {
        LxGetChar();
        token.kind = LX_COMMA;
        token.hasText = true;
        token.text = ',';  // a char: GCC 12 takes the copy of a one-letter literal for an overlap
        return PE_NONE;
    }

    if (cur_ == 0) return PE_NONE;  // the end token

    // Operators: the longest name of the scanned rows that matches here.
    const OperatorDef* best = nullptr;
    size_t bestLength = 0;
    for (int row = 0; row < kScannedRows; ++row) {
        const char* name = kOperators[row].name;
        const size_t length = std::strlen(name);
        if (length <= bestLength) continue;
        size_t i = 0;
        while (i < length && text_[start + int(i)] != 0 && upperAscii(text_[start + int(i)]) == name[i]) ++i;
        if (i == length) {
            best = &kOperators[row];
            bestLength = length;
        }
    }
    if (!best) return PE_SYNTAX;
    for (size_t i = 0; i < bestLength; ++i) LxGetChar();
    install_operator(token, best);
    return PE_NONE;
}

bool Parser::user_string_syntax_check(const char* text) {
    if (!text) return false;
    const char* p = text;
    if (!isAlpha(*p) && *p != '@') return false;
    ++p;
    while (isudu(*p)) ++p;
    if (*p == 0 || *p == '$') return true;
    if (*p == '-') {
        if (p[1] != '>') return false;
        p += 2;
    } else if (*p == ':' || *p == '|') {
        ++p;
    } else {
        return false;
    }
    // The segments after the separator, themselves separated by ":".
    for (;;) {
        if (*p != '@' && !isAlpha(*p)) return false;
        ++p;
        while (isudu(*p)) ++p;
        if (*p == ':') {
            ++p;
            continue;
        }
        return *p == 0;
    }
}

/*
 * Checks how the parser's lexer cuts a text into tokens, and the separate check of name syntax.
 * The Lexer helper binds a Parser to the standard functions and to an empty symbol set, so plain
 * names become tokens without being resolved, while a name directly followed by "(" must be in the
 * function table. Each text goes through LxPrepare and LxGetChar before LxNextToken is called, and
 * each token is then read from currentToken. In the expected lists 10 is a name, 11 a function
 * opening, 12 a string, 13 a number, 20 and 21 operators, and 50 to 52 the parentheses and the
 * comma.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expressions/parser.h"
#include "expressions/stdfunctions.h"
#include "expressions/symbol.h"

namespace {

// Lexes a whole text: "kind:text" per token, blank-separated; an error ends
// the list with "!code@position".
class Lexer {
public:
    Lexer() : parser_(&set_, &functions_) {}

    std::string tokens(const std::string& text) {
        // Starts each text afresh, so one Lexer can go through many texts, including those that
        // follow an error.
        parser_.LxInit();
        parser_.LxPrepare(text.c_str());
        parser_.LxGetChar();
        std::string out;
        for (;;) {
            const int code = parser_.LxNextToken();
            // The tokens read before the error stay in the list, so a case also shows how far the
            // lexer got: "A|B|C" gives "10:A|B !2@3".
            if (code != 0)
                return out + (out.empty() ? "" : " ") + "!" + std::to_string(code) + "@" +
                       std::to_string(parser_.position());
            const LxToken& t = parser_.currentToken();
            // The end token is not listed, so an empty or blank text gives an empty string.
            if (t.kind == LX_END) return out;
            if (!out.empty()) out += " ";
            out += std::to_string(t.kind) + ":" + t.text;
        }
    }

    // The one token of a text.
    LxToken first(const std::string& text) {
        parser_.LxPrepare(text.c_str());
        parser_.LxGetChar();
        EXPECT_EQ(parser_.LxNextToken(), 0) << text;
        // Returned by value, so a test can hold one token while it lexes the next text.
        return parser_.currentToken();
    }

    Parser& parser() { return parser_; }

private:
    // The set and the function table come before parser_ because it is built on their addresses.
    // Members are destroyed in reverse order, so the parser can still take itself out of the table
    // when it goes.
    SymbolTableSet set_;
    StandardFunctionTable functions_;
    Parser parser_;
};

TEST(Lexer, TokenTable) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    // Positions count from 0 and mark where reading stopped, which need not be where the bad part
    // begins. "A|B|C" stops at 3, on the second bar; "nosuch(1)" stops at 7, just past the
    // parenthesis; "_abc" is refused only at its end, 4. Operator words come out in lower case and
    // names in upper case, while function openings, strings and numbers keep their typed form.
    const Case cases[] = {
        // operators: the longest name wins; "<>" and "!=" are one operator
        {"a<>b", "10:A 20:<> 10:B"},
        {"a <> b", "10:A 20:<> 10:B"},
        {"a!=b", "10:A 20:!= 10:B"},
        {"a=<b", "10:A 20:= 20:< 10:B"},
        {"x>=1<=2>3<4", "10:X 20:>= 13:1 20:<= 13:2 20:> 13:3 20:< 13:4"},
        {"a+-*/^b", "10:A 20:+ 20:- 20:* 20:/ 20:^ 10:B"},
        {"(1,2)", "51:( 13:1 52:, 13:2 50:)"},
        {"A->B", "10:A 20:- 20:> 10:B"},
        // word operators in any case; NOT directly before "(" stays the operator
        {"not x", "21:not 10:X"},
        {"NOT x", "21:not 10:X"},
        {"Not(x)", "21:not 51:( 10:X 50:)"},
        {"a And b oR c", "10:A 20:and 10:B 20:or 10:C"},
        {"x In(y)", "10:X 20:in 51:( 10:Y 50:)"},
        {"NOTE ORDER INTO ANDY", "10:NOTE 10:ORDER 10:INTO 10:ANDY"},
        // names: upper-cased; prefixes with ":" and one "|"; "@" names; "$" names
        {"cl:name", "10:CL:NAME"},
        {"Client_ID:Client_ID:Name", "10:CLIENT_ID:CLIENT_ID:NAME"},
        {"A|B:C", "10:A|B:C"},
        {"A|B|C", "10:A|B !2@3"},
        {"@recSeqNo", "10:@RECSEQNO"},
        {"p:@recSeqNo", "10:P:@RECSEQNO"},
        {"X$", "10:X$"},
        {"x$ y", "10:X$ 10:Y"},
        {"_abc", "!2@4"},
        {"A:1", "!2@2"},
        {"A:B:", "!2@4"},
        {"A:B:_C", "!2@4"},
        {"A: B", "!2@2"},
        // function openings: the name as typed with its "("; unknown names are error 8
        {"iff$(s)", "11:iff$( 10:S 50:)"},
        {"Mid$ (s)", "10:MID$ 51:( 10:S 50:)"},  // a blank makes it a name and a parenthesis
        {"FIRSTNZ(1,2)", "11:FIRSTNZ( 13:1 52:, 13:2 50:)"},
        {"X$(1)", "!8@3"},
        {"AND$(1)", "!8@5"},
        {"nosuch(1)", "!8@7"},
        // strings: no escapes; four kinds of quote
        {"'abc'", "12:'abc'"},
        {"\"it's\"", "12:\"it's\""},
        {"'it''s'", "12:'it' 12:'s'"},
        {"\x01 a \x01", "12:\x01 a \x01"},
        {"\x07x\x07", "12:\x07x\x07"},
        {"'abc", "!3@4"},
        {"x + \"ab", "10:X 20:+ !3@7"},
        // numbers: no sign; a point alone, or an exponent without digits, is error 2
        {"1.5E+3 1.e5 .5 1. 2e-2 7", "13:1.5E+3 13:1.e5 13:.5 13:1. 13:2e-2 13:7"},
        {"-1", "20:- 13:1"},
        {"1E", "!2@2"},
        {"1E+", "!2@3"},
        {"1e+x", "!2@3"},
        {".", "!2@0"},
        {"1 . 2", "13:1 !2@2"},
        {"1.5.5", "13:1.5 13:.5"},
        // anything else
        {"", ""},
        {"   \t ", ""},
        {"#", "!2@0"},
        {"a \xC4", "10:A !2@2"},
        {"a[1]", "10:A !2@1"},
    };
    Lexer lexer;
    for (const Case& c : cases) EXPECT_EQ(lexer.tokens(c.text), c.tokens) << "text: " << c.text;
}

TEST(Lexer, TokensCarryTheirRowValueAndDescriptor) {
    Lexer lexer;
    struct Number {
        const char* text;
        double value;
    };
    // Leading zeros do not change the base: "007" is 7. A point needs digits on one side only, so
    // both ".5" and "1." are numbers.
    for (const Number& n : {Number{"1.5E+3", 1500}, Number{"1.e5", 100000}, Number{".5", 0.5},
                            Number{"1.", 1}, Number{"007", 7}, Number{"2e-2", 0.02}}) {
        const LxToken t = lexer.first(n.text);
        EXPECT_EQ(t.kind, LX_NUMBER);
        EXPECT_DOUBLE_EQ(t.number, n.value) << n.text;
    }
    const LxToken ne = lexer.first("!=");
    ASSERT_NE(ne.op, nullptr);
    // Both spellings of "not equal" carry the same operator code, so later stages need not tell
    // them apart; only the token's text differs.
    EXPECT_EQ(ne.opCode, 125);
    EXPECT_EQ(ne.op->evalCode, 104);
    EXPECT_EQ(lexer.first("<>").opCode, 125);
    // The row is found whatever the case of the word.
    EXPECT_EQ(lexer.first("nOt").op->stackPriority, 9);

    const LxToken fn = lexer.first("FIRSTNZ(");
    ASSERT_NE(fn.function, nullptr);
    // The descriptor keeps the spelling it was registered with, while the token's text keeps the
    // typed one.
    EXPECT_EQ(fn.function->getName(), "FirstNz");
    EXPECT_EQ(fn.function->argCount(), 2);  // the first overload of the name
}

TEST(Lexer, NameSyntaxCheck) {
    struct Case {
        const char* name;
        bool wellFormed;
    };
    // This check is not the same as lexing. "A->B:C" is accepted as one name here, although the
    // lexer splits "A->B" into a name, two operators and a name. A separator must be followed by a
    // name part, so "A:" and "A->" fail, and a part may not start with a digit or an underscore.
    const Case cases[] = {
        {"A", true},     {"A$", true},     {"@RECSEQNO", true}, {"A_1", true},    {"A:B:C", true},
        {"A|B:C", true}, {"A->B:C", true}, {"A:@B", true},      {"A|B|C", false}, {"_A", false},
        {"1A", false},   {"A:", false},    {"A-B", false},      {"A:1", false},   {"A:B-C", false},
        {"", false},     {"A B", false},   {"A$B", true},       {"A->", false},   {"a", true},
    };
    Lexer lexer;
    for (const Case& c : cases)
        EXPECT_EQ(lexer.parser().user_string_syntax_check(c.name), c.wellFormed) << c.name;
    // A null pointer is answered with false, just like the empty name.
    EXPECT_FALSE(lexer.parser().user_string_syntax_check(nullptr));
}

}  // namespace

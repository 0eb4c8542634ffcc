/*
 * Tests the parser from both sides: the error code and position for texts it refuses, and the
 * exact program it builds for texts it accepts. ParserFixture holds a parser over its own symbols
 * and functions; check() boils a parse down to a short string and compile() returns the program
 * for a look at opcodes, jump targets and stack depth. Other tests run expressions through a Calc
 * to see precedence, overload choice and writes to variables at run time. The small function
 * classes at the top take variables as parameters, so that a test can tell a symbol from its
 * value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expr_fixtures.h"
#include "expressions/parser.h"
#include "expressions/stdfunctions.h"

using exprtest::Calc;
using exprtest::NumSymbol;
using exprtest::TextSymbol;

namespace {

// Short names for the value types, used in the parameter lists of the function classes below.
constexpr int N = EXPR_NUMBER;
constexpr int S = EXPR_TEXT;

// SETN(variable, value): stores the value into the variable it receives; 1.
class SetN : public DblFn {
public:
    // The first parameter must be a number variable and arrives as a symbol through vref(0). The
    // second is an ordinary number, read with v(1).
    SetN() : DblFn("SETN", 0, EXPR_NUM_VAR, N) {}
    double calc() override {
        // A missing symbol gives -1 instead of 1, so it shows in the result.
        Symbol* variable = vref(0);
        if (!variable) return -1;
        variable->setValue(v(1));
        return 1;
    }
};

// Takes a variable of whatever type and returns 1 if a symbol arrived, -1 if not. The error table
// uses it to show that N+1, -N and the constant 1 are refused as variables.
class AnyVar : public DblFn {
public:
    AnyVar() : DblFn("ANYVAR", 0, EXPR_ANY_VAR) {}
    double calc() override { return vref(0) ? 1 : -1; }
};

// Returns the name of the symbol it got, which shows that the right one was passed: NAMEOF$(s)
// gives "S", the name as declared and not as typed.
class EitherVar : public StrFn {
public:
    EitherVar() : StrFn("NAMEOF$", 0, EXPR_EITHER_VAR) {}
    std::string calc() override { return vref(0) ? vref(0)->getName() : "none"; }
};

// A parser over a set of its own, with the standard functions and a few
// symbols and variable-parameter functions.
class ParserFixture : public testing::Test {
protected:
    // The parser gets the addresses of the set and the function table, so the symbols and
    // functions added afterwards are found too.
    ParserFixture() : parser(&set, &functions) {
        SymbolTable* table = set.addTable(std::make_unique<SymbolTable>());
        table->addSymbol(std::make_unique<NumSymbol>("N", 5));
        table->addSymbol(std::make_unique<NumSymbol>("D", 2451545, EXPR_DATE));
        table->addSymbol(std::make_unique<TextSymbol>("S", "abc"));
        functions.add(std::make_unique<SetN>());
        functions.add(std::make_unique<AnyVar>());
        functions.add(std::make_unique<EitherVar>());
    }

    // Parses in mode 2, the mode that yields a program. A refusal is reported here with its
    // message and position, but the caller still gets the null pointer and has to test it before
    // use.
    std::unique_ptr<EvalRecSet> compile(const char* text) {
        int type = 0, code = 0, position = 0;
        auto program = parser.parse_expression(2, text, type, code, position);
        EXPECT_EQ(code, 0) << text << ": " << Parser::errorMessage(code) << " at " << position;
        return program;
    }

    // "code@position", or "ok:<type>" when the text parses.
    std::string check(const std::string& text, int mode) {
        // All three start at 0, and a code still at 0 after the parse means the text was accepted.
        int type = 0, code = 0, position = 0;
        auto program = parser.parse_expression(mode, text.c_str(), type, code, position);
        if (code != 0) {
            EXPECT_EQ(program, nullptr);
            return std::to_string(code) + "@" + std::to_string(position);
        }
        // Mode 0 checks the text without building a program, so a pointer is expected in mode 2
        // only.
        EXPECT_EQ(program != nullptr, mode == 2);
        return "ok:" + std::to_string(type);
    }

    // Lists the opcodes in program order with blanks between them, so a whole program can be
    // compared as one string. Operands and jump targets are left out and are checked on their own.
    static std::string opcodes(const EvalRecSet& program) {
        std::string out;
        for (const eval_rec& r : program.records())
            out += (out.empty() ? "" : " ") + std::to_string(r.opcode);
        return out;
    }

    // The parser points at the set and the function table, so both are declared before it: they
    // are built first and destroyed last.
    SymbolTableSet set;
    StandardFunctionTable functions;
    Parser parser;
};

TEST_F(ParserFixture, ErrorTableWithPositions) {
    struct Case {
        std::string text;
        const char* result;
    };
    // The position counts characters read, including a token read ahead: in IFF(1, 'a', 2) the
    // wrong type is reported at 11, past the comma that follows 'a'. Overloads are judged at the
    // closing parenthesis, so MOD(1,'a') fails at 10, its full length. Codes 12 and 15 may point
    // further back: in IFF(1, 2) the parenthesis that comes too early ends at 9, but the position
    // is 7.
    const Case cases[] = {
        {"", "5@0"},
        {"   ", "5@3"},
        {"1 +", "13@3"},
        {"-", "13@1"},
        {"not", "13@3"},
        {"N AND", "13@5"},
        {"(1", "6@2"},
        {"((1)", "6@4"},
        {"1)", "2@2"},
        {"1 2", "2@3"},
        {"N N", "2@3"},
        {"'it''s'", "2@7"},
        {"'it''' + \"s\"", "2@6"},
        {"1 NOT 2", "2@5"},
        {"X", "14@1"},
        {"s + missing", "14@11"},
        {"nosuch(1)", "8@7"},
        {"1 * * 2", "5@5"},
        {"1 +* 2", "5@4"},
        {",", "5@1"},
        {"ABS(", "5@4"},
        {"ABS(1,)", "5@7"},
        {"ABS(,1)", "5@5"},
        {"'a' - 'b'", "7@9"},
        {"'a' * 'b'", "7@9"},
        {"'a' AND 'b'", "7@11"},
        {"1 + 'a'", "7@7"},
        {"S + N", "7@5"},
        {"1 IN 2", "7@6"},
        {"-'a'", "7@4"},
        {"NOT S", "7@5"},
        {"'a' ^ 'b'", "7@9"},
        {"MOD(1)", "11@6"},
        {"MOD(1, 2, 3)", "11@12"},
        {"MOD(1,'a')", "7@10"},
        {"INSTR(1, 2)", "7@11"},
        {"MOD(1 2)", "15@5"},
        {"MOD(1 'x')", "15@5"},
        {"MOD(1", "15@5"},
        {"IFF(1, 'a', 2)", "7@11"},
        {"IFF$(1, 'a', 2)", "7@15"},
        {"IFF$(1, 2, 'a')", "7@10"},
        {"IFF('a', 1, 2)", "7@8"},
        {"IFF(1 2, 3)", "12@5"},
        {"IFF(1, 2)", "12@7"},
        {"IFF(1, 2, 3", "6@11"},
        {"IFF(1, 2, 3, 4)", "6@12"},
        {"PICKN('a', 1)", "7@10"},
        {"PICKN(1, 'a')", "7@13"},
        {"PICKN$(1, 'a', 2)", "7@17"},
        {"PICKN(1)", "12@6"},
        {"PICKN(1, 2", "6@10"},
        {"PICKN(1, 2 3)", "6@12"},
        {"PICKN(1, 2, #)", "2@12"},
        {"'abc", "3@4"},
        {"1E", "2@2"},
        {"1 + 'x", "3@6"},
        {"ANYVAR(1)", "7@9"},
        {"ANYVAR(N+1)", "7@11"},
        {"ANYVAR(-N)", "7@10"},
        {"SETN(S, 1)", "7@10"},
        {"SETN(N)", "11@7"},
    };
    for (const Case& c : cases) {
        // Checking alone must refuse the same texts, with the same code and position, as compiling
        // does.
        EXPECT_EQ(check(c.text, 2), c.result) << "compiling: " << c.text;
        EXPECT_EQ(check(c.text, 0), c.result) << "checking: " << c.text;
    }
    // A function of 33 arguments: no overload takes that many.
    std::string many = "MOD(1";
    // "MOD(1" has 5 characters and each ",1" adds 2, so many is 69 long. The expected position,
    // 68, lies just after the comma that opens the 33rd argument.
    for (int i = 0; i < 32; ++i) many += ",1";
    EXPECT_EQ(check(many + ")", 2), "11@" + std::to_string(many.size() - 1));
    // The parser is ready for the next text after each refusal.
    EXPECT_EQ(check("1 + 2 * N", 2), "ok:3");
}

TEST_F(ParserFixture, ResultTypesAndCheckOnlyMode) {
    // The number after "ok:" is the result type: 8 for text and 3 for a number. Comparing or
    // searching texts gives a number, so S = 'x' is 3.
    EXPECT_EQ(check("S + 'x'", 2), "ok:8");
    EXPECT_EQ(check("S + 'x'", 0), "ok:8");
    EXPECT_EQ(check("S = 'x'", 0), "ok:3");
    EXPECT_EQ(check("'b' IN S", 0), "ok:3");
    EXPECT_EQ(check("D + 1", 0), "ok:3");  // dates travel as numbers
    EXPECT_EQ(check("IFF$(N, S, 'y')", 0), "ok:8");
    EXPECT_EQ(check("PICKN$(N, S)", 0), "ok:8");
    EXPECT_EQ(check("+ + 'x'", 0), "ok:8");  // unary plus is ignored, even before text
    EXPECT_EQ(check("NAMEOF$(S)", 0), "ok:8");
}

TEST_F(ParserFixture, ShortCircuitAndConditionalPrograms) {
    auto andProgram = compile("N AND N");
    ASSERT_TRUE(andProgram);
    // 32 reads N, 66 is the jump that can skip the right side, and 62 is the AND itself. The
    // program has four records, so target 4 is its end.
    EXPECT_EQ(opcodes(*andProgram), "32 66 32 62");
    EXPECT_EQ(andProgram->records()[1].target, 4);  // past the 62

    auto orProgram = compile("N OR N AND N");
    ASSERT_TRUE(orProgram);
    // The AND binds tighter and stands inside the right side of the OR. Its jump goes to record 6,
    // the 63 that does the OR, because its result is still needed there. The jump of the OR goes
    // to 7, the end.
    EXPECT_EQ(opcodes(*orProgram), "32 65 32 66 32 62 63");
    EXPECT_EQ(orProgram->records()[1].target, 7);  // past the OR
    EXPECT_EQ(orProgram->records()[3].target, 6);  // past the AND

    auto iff = compile("IFF(N, 1, 2)");
    ASSERT_TRUE(iff);
    // Record 1 tests the condition and goes to 4, where the second choice begins. Record 3 follows
    // the first choice and goes to 6, past the second, so one choice runs and the other is
    // skipped.
    EXPECT_EQ(opcodes(*iff), "32 68 30 69 1 30 1");
    EXPECT_EQ(iff->records()[1].target, 4);
    EXPECT_EQ(iff->records()[3].target, 6);

    auto pickn = compile("PICKN$(N, 'a', 'b')");
    ASSERT_TRUE(pickn);
    // Each 70 tests the index against one choice and, if it is another, goes on to the next test:
    // from 1 to 5, then from 5 to 9. At 9 no choice is left and the program loads an empty text.
    // The 69 after each choice goes to the common end at 11. The 34 drops the index before a text
    // is loaded.
    EXPECT_EQ(opcodes(*pickn), "32 70 34 31 69 70 34 31 69 34 31 1");
    EXPECT_EQ(pickn->records()[1].target, 5);
    EXPECT_EQ(pickn->records()[5].target, 9);
    EXPECT_EQ(pickn->records()[4].target, 11);
    EXPECT_EQ(pickn->records()[8].target, 11);
    EXPECT_EQ(pickn->text(pickn->records()[10]), "");
    EXPECT_EQ(pickn->resultType(), EXPR_TEXT);

    auto text = compile("\"it's\" + 'x'");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(text->records()[0]), "it's");  // the quotes are dropped
}

TEST_F(ParserFixture, ProgramsKnowHowManyValuesTheyStackAtOnce) {
    struct Case {
        const char* text;
        int depth;
    };
    // A left operand waits on the stack while the right side is worked out. 1+2+3+4 never holds
    // more than 2 values, but 1+(2+(3+4)) has three waiting when the 4 is loaded. "^" groups to
    // the right and piles up the same way. The choices of IFF and PICKN do not add up: the deepest
    // one decides, so IFF(1, 1+(2+3), 4) needs 3.
    const Case cases[] = {
        {"1", 1},
        {"1+2+3+4", 2},
        {"1+(2+(3+4))", 4},
        {"2^2^2", 3},
        {"MOD(1, MOD(2, 3))", 3},
        {"IFF(1, 2, 3)", 1},
        {"IFF(1, 1+(2+3), 4)", 3},
        {"PICKN(1, 2, 3+(4+5), 6)", 3},
        {"PICKN(1, 2, 3)", 1},  // the index is dropped before a choice runs
        {"N AND (N OR N)", 3},
        {"CHECKMIN(1,2)", 2},
    };
    for (const Case& c : cases) {
        auto program = compile(c.text);
        ASSERT_TRUE(program) << c.text;
        EXPECT_EQ(program->maxDepth(), c.depth) << c.text;
    }
}

TEST_F(ParserFixture, VariableParametersReceiveTheSymbolItself) {
    auto program = compile("SETN(N, 7)");
    ASSERT_TRUE(program);
    // 33 hands over the symbol, 30 loads the constant and 20 calls the function. Reading N for its
    // value would be 32, as the ABS case below shows.
    EXPECT_EQ(opcodes(*program), "33 30 20");
    // Parentheses around a lone variable leave it a variable, unlike an operator: -N is refused in
    // the error table.
    EXPECT_EQ(compile("SETN((N), 1)") != nullptr, true);
    EXPECT_EQ(opcodes(*compile("ANYVAR(S)")), "33 20");
    EXPECT_EQ(opcodes(*compile("NAMEOF$(D)")), "33 20");
    // A declared number parameter takes the symbol's value.
    EXPECT_EQ(opcodes(*compile("ABS(N)")), "32 20");
}

TEST(Parser, ChosenOverloadsAndVariablesAtRunTime) {
    Calc calc;
    calc.functionTable().add(std::make_unique<SetN>());
    calc.functionTable().add(std::make_unique<EitherVar>());
    // SETN stores into N, so the N read after it sees 7.
    EXPECT_EQ(calc.run("SETN(N, 7) + N"), "8.0000");
    EXPECT_EQ(calc.num("N")->value(), 7);
    EXPECT_EQ(calc.run("NAMEOF$(s)"), "S");
    // INSTR has a form with a start position and one without. The argument types pick the form,
    // and the case of the function name does not matter.
    EXPECT_EQ(calc.run("INSTR('banana', 'an')"), "2.0000");
    EXPECT_EQ(calc.run("instr(3, 'banana', 'an')"), "4.0000");
    // The text form gives 1 for a blank, the number form 0, so the sum is 1. If 0 counted as
    // blank, it would be 11.
    EXPECT_EQ(calc.run("IsBlank(' ') + ISBLANK(0) * 10"), "1.0000");
}

TEST(Parser, Precedence) {
    struct Case {
        const char* text;
        const char* result;
    };
    // The operands are chosen so that another grouping shows: 2^3^2 would be 64 from the left, and
    // 8 / 2 / 2 would be 8 from the right. For NOT 5 = 1, NOT 5 is 0 and 0 = 1 gives 0, while NOT
    // (5 = 1) would give 1.
    const Case cases[] = {
        {"1+2*3", "7.0000"},
        {"(1+2)*3", "9.0000"},
        {"2^3^2", "512.0000"},       // right to left
        {"-2^2", "4.0000"},          // unary minus binds tighter than "^"
        {"NOT 5 = 1", "0.0000"},     // (NOT 5) = 1, not NOT (5 = 1)
        {"1 OR 1 AND 0", "1.0000"},  // 1 OR (1 AND 0)
        {"1 + 2 = 3", "1.0000"},     // comparisons below "+"
        {"2 = 2 AND 3 > 2", "1.0000"},
        {"1 - 2 - 3", "-4.0000"},  // left to right
        {"8 / 2 / 2", "2.0000"},
        {"- -3", "3.0000"},
        {"+ + 3", "3.0000"},
        {"2 - - 3", "5.0000"},
        {"-N", "-5.0000"},
        {"NOT NOT 7", "1.0000"},
        {"'a' + 'b' = 'ab'", "1.0000"},
        {"'b' IN 'abc' AND 1", "1.0000"},
    };
    Calc calc;
    for (const Case& c : cases) EXPECT_EQ(calc.run(c.text), c.result) << c.text;
}

TEST_F(ParserFixture, TooDeepATextOrTooManyValuesIsTooComplex) {
    const int limit = Parser::kMaxNesting;
    // Exactly kMaxNesting parentheses must still parse. One more is refused at limit + 2, which
    // counts the limit + 1 parentheses and the "1" read after them.
    const std::string ok = std::string(size_t(limit), '(') + "1" + std::string(size_t(limit), ')');
    EXPECT_EQ(check(ok, 2), "ok:3");
    const std::string deep = "(" + ok + ")";
    EXPECT_EQ(check(deep, 2), "4@" + std::to_string(limit + 2));
    // Nested calls use up the same limit. The calls are never closed, yet the code is 4: the depth
    // is noticed before the missing parentheses are.
    const std::string calls = [] {
        std::string t;
        for (int i = 0; i < Parser::kMaxNesting + 1; ++i) t += "ABS(";
        return t;
    }();
    EXPECT_EQ(check(calls + "1", 2).substr(0, 2), "4@");

    // 255 values at once fit the evaluator; 256 do not.
    std::string chain = "1";
    // "^" works because it groups to the right, so all the ones are on the stack before the first
    // power is taken. The loop starts at 1 because the chain already holds one value.
    for (int i = 1; i < Parser::kMaxValueSlots; ++i) chain += "^1";
    auto program = compile(chain.c_str());
    ASSERT_TRUE(program);
    EXPECT_EQ(program->maxDepth(), 255);
    chain += "^1";
    // The 256th value is refused at the end of the text, in both modes.
    EXPECT_EQ(check(chain, 2), "4@" + std::to_string(chain.size()));
    EXPECT_EQ(check(chain, 0), "4@" + std::to_string(chain.size()));
    // Many choices, or a long chain that never piles up, are fine.
    std::string choices = "PICKN(300";
    // Each choice needs one slot and they are not there together, so 300 of them stay far below
    // the limit. The long sum needs two slots, as every "+" is worked out before the next 1 is
    // loaded.
    for (int i = 1; i <= 300; ++i) choices += "," + std::to_string(i);
    EXPECT_EQ(check(choices + ")", 2), "ok:3");
    std::string sum = "1";
    for (int i = 0; i < 10000; ++i) sum += "+1";
    EXPECT_EQ(check(sum, 2), "ok:3");
}

TEST(Parser, ErrorMessages) {
    // EXPECT_STREQ compares the characters, not the pointers. Codes outside the table, here 16 and
    // -1, give an empty text and not a null pointer.
    EXPECT_STREQ(Parser::errorMessage(0), "no error");
    EXPECT_STREQ(Parser::errorMessage(4), "too complex");
    EXPECT_STREQ(Parser::errorMessage(5), "expecting (, function, identifier, or constant");
    EXPECT_STREQ(Parser::errorMessage(14), "undefined field name");
    EXPECT_STREQ(Parser::errorMessage(15), "expecting a comma or operator");
    EXPECT_STREQ(Parser::errorMessage(16), "");
    EXPECT_STREQ(Parser::errorMessage(-1), "");
}

TEST(Parser, SetsAreSwitchedAndPutBack) {
    SymbolTableSet a, b;
    FunctionTable functions;
    Parser parser(&a, &functions);
    EXPECT_EQ(parser.getSymbolTableSet(), &a);
    // Setting a set returns the one it replaces and keeps it as the previous one. Just one step is
    // remembered: after a is put back, the previous set is b.
    EXPECT_EQ(parser.setSymbolTableSet(&b), &a);
    EXPECT_EQ(parser.getSymbolTableSet(), &b);
    EXPECT_EQ(parser.getPreviousSymbolTableSet(), &a);
    parser.setSymbolTableSet(&a);
    EXPECT_EQ(parser.getSymbolTableSet(), &a);
    EXPECT_EQ(parser.getPreviousSymbolTableSet(), &b);
}

}  // namespace

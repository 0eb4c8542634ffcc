/*
 * Exercises the evaluator in two ways: whole expressions run through Calc, and Eval's stack driven
 * directly. The expression tables pin down results, guarded arithmetic and which operands are
 * evaluated at all. The direct tests cover the limits of the stack, where slots are numbered from
 * 1 and index 0 means empty. A recording handler stands in for the error handler where a test must
 * show that something was, or was not, reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "expr_fixtures.h"
#include "expressions/eval.h"
#include "support/recording_handler.h"

using exprtest::Calc;

namespace {

TEST(Eval, Results) {
    struct Case {
        const char* text;
        const char* result;
    };
    // Numbers come back as text with four decimals and comparisons as 1 or 0. N is 5, ZERO is 0, S
    // is "abc" and EMPTY the empty text. PICKN drops the fraction of a choice such as 2.9, yet 0.5
    // still picks the first value, while 0, negative and too large choices give 0 or the empty
    // text.
    const Case cases[] = {
        {"7 / 0", "0.0000"},
        {"0 / 0", "0.0000"},
        {"N / ZERO", "0.0000"},
        // A division by zero gives 0 itself, not an infinity or NaN that would
        // only print as 0 and poison what is computed from it.
        {"7 / 0 + 1", "1.0000"},
        {"-7 / 0 + 1", "1.0000"},
        {"0 / 0 + 1", "1.0000"},
        {"(7 / 0) * 0 + 1", "1.0000"},
        {"N / ZERO + 2", "2.0000"},
        {"2 ^ 0.5", "1.4142"},
        {"'abc' = 'ABC'", "0.0000"},   // case matters
        {"'abc ' = 'abc'", "0.0000"},  // trailing blanks count
        {"'abc' = S", "1.0000"},
        {"'b' > 'a'", "1.0000"},
        {"'' < 'a'", "1.0000"},
        {"'B' < 'a'", "1.0000"},     // byte order
        {"'\xE9' > 'z'", "1.0000"},  // bytes compare unsigned
        {"'abc' <= 'abd'", "1.0000"},
        {"'abd' >= 'abc'", "1.0000"},
        {"'x' <> 'x'", "0.0000"},
        {"'x' != 'y'", "1.0000"},
        {"'LL' IN 'Hello'", "1.0000"},  // IN ignores case
        {"'hello' IN 'HELLO WORLD'", "1.0000"},
        {"'' IN 'abc'", "0.0000"},
        {"'a' IN ''", "0.0000"},
        {"EMPTY IN EMPTY", "0.0000"},
        {"'abcd' IN 'abc'", "0.0000"},
        {"NOT 5", "0.0000"},
        {"NOT 0", "1.0000"},
        {"2 AND 3", "1.0000"},
        {"2 AND 0", "0.0000"},
        {"0 OR 0.5", "1.0000"},
        {"0 OR 0", "0.0000"},
        {"3 OR 0", "1.0000"},  // a short circuit gives 1, not the value
        {"1 < 2", "1.0000"},
        {"2 <= 2", "1.0000"},
        {"3 >= 4", "0.0000"},
        {"3 > 2.999", "1.0000"},
        {"0.1 + 0.2 = 0.3", "0.0000"},  // exact comparison of doubles
        {"1 <> 1", "0.0000"},
        {"PICKN(1.5, 10, 20)", "10.0000"},
        {"PICKN(0.5, 10, 20)", "10.0000"},
        {"PICKN(2, 10, 20)", "20.0000"},
        {"PICKN(2.9, 10, 20)", "20.0000"},
        {"PICKN(0, 10, 20)", "0.0000"},
        {"PICKN(-1, 10, 20)", "0.0000"},
        {"PICKN(3, 10, 20)", "0.0000"},
        {"PICKN(1e300, 10, 20)", "0.0000"},
        {"PICKN$(0, 'a', 'b')", ""},
        {"PICKN$(2, 'a', 'b')", "b"},
        {"PICKN$(9, 'a')", ""},
        {"PICKN(2, 1, PICKN(2, 5, 6), 3) + 1", "7.0000"},
        {"IFF(1, 2, 3)", "2.0000"},
        {"IFF(0, 2, 3)", "3.0000"},
        {"IFF(0.1, 2, 3)", "2.0000"},
        {"IFF$(ZERO, 'y', 'n')", "n"},
        {"IFF(N > 3, IFF(N > 4, 1, 2), 3) * 10", "10.0000"},
        {"'a' + 'b' + S",
         "abab"
         "c"},
        {"S + EMPTY", "abc"},
        {"-N + 2", "-3.0000"},
        {"1/3", "0.3333"},
        {"2/3", "0.6667"},
        {"-0.00001", "0.0000"},  // no minus sign on a zero
        {"12.5", "12.5000"},
        {"1e30", "1000000000000000019884624838656.0000"},
    };
    Calc calc;
    for (const Case& c : cases) EXPECT_EQ(calc.run(c.text), c.result) << c.text;
}

TEST(Eval, NoResultIsHandedOnAsNotANumberOrInfinite) {
    // Collects what is reported during the test, so that the last line can check for silence.
    testsupport::InstalledRecordingHandler capture;
    Calc calc;
    // Covers results and literals that are not finite, including those passed on: 0 * 1e999 would
    // be NaN if the literal stayed infinite.
    for (const char* text :
         {"(-8) ^ (1/3)", "10 ^ 400", "-(10 ^ 400)", "1e308 * 10", "1e999", "0 * 1e999", "MOD(1e999, 2)"}) {
        EXPECT_EQ(calc.run(text), "0.0000") << text;
    }
    // Huge finite values keep their digits, and no limit of the display form is reported.
    EXPECT_EQ(calc.run("-1e25").size(), std::string("-10000000000000000905969664.0000").size());
    EXPECT_TRUE(capture.reports.empty());
}

// F returns its argument and counts its calls, so the count shows whether a branch was really
// skipped and not just ignored in the result.
TEST(Eval, ShortCircuitsAndJumpsSkipTheUnchosenParts) {
    struct Case {
        const char* text;
        const char* result;
        int calls;
    };
    // The left side appears both as a constant and as the variable ZERO, whose value is known only
    // when the program runs. In ZERO AND F(1) OR F(2) the AND binds first: F(1) is skipped, F(2)
    // still runs, giving one call.
    const Case cases[] = {
        {"0 AND F(1)", "0.0000", 0},
        {"ZERO AND F(1)", "0.0000", 0},
        {"1 AND F(1)", "1.0000", 1},
        {"1 AND F(0)", "0.0000", 1},
        {"1 OR F(1)", "1.0000", 0},
        {"0 OR F(0)", "0.0000", 1},
        {"0 AND (F(1) OR F(2))", "0.0000", 0},
        {"ZERO AND F(1) OR F(2)", "1.0000", 1},
        {"F(1) OR F(2)", "1.0000", 1},
        {"IFF(1, F(2), F(3))", "2.0000", 1},
        {"IFF(0, F(2), F(3))", "3.0000", 1},
        {"IFF$(1, F$('a'), F$('b'))", "a", 1},
        {"PICKN(2, F(1), F(2), F(3))", "2.0000", 1},
        {"PICKN(0, F(1), F(2))", "0.0000", 0},
        {"PICKN(3, F(1), F(2))", "0.0000", 0},
        {"PICKN$(1, F$('x'), F$('y'))", "x", 1},
        {"F(1) + F(2)", "3.0000", 2},
    };
    Calc calc;
    for (const Case& c : cases) {
        // The counter runs on across expressions unless it is cleared here.
        calc.calls = 0;
        EXPECT_EQ(calc.run(c.text), c.result) << c.text;
        EXPECT_EQ(calc.calls, c.calls) << c.text;
    }
}

TEST(Eval, ConcatenationStopsAtItsLimit) {
    Calc calc;
    // 2097152 + 2097151 = 4194303 characters is the longest result allowed. One more replaces the
    // whole text with the overflow message instead of cutting it.
    const std::string half(2097152, 'a');
    const std::string rest(2097151, 'b');
    const std::string exact = calc.run("'" + half + "' + '" + rest + "'");
    EXPECT_EQ(exact.size(), 4194303u);
    EXPECT_EQ(exact, half + rest);
    EXPECT_EQ(calc.run("'" + half + "' + '" + rest + "b'"), "<String Overflow>");
}

TEST(Eval, StackGuardsReportAndKeepToTheSlots) {
    testsupport::InstalledRecordingHandler capture;
    // Of four slots three can hold values, so after three pushes the index is 3 and no room is
    // left.
    Eval eval(4);
    eval.pushValue(1.0);
    eval.pushValue(2.0);
    eval.pushValue(std::string_view("x"));
    EXPECT_EQ(eval.stackIndex(), 3);
    EXPECT_EQ(eval.room(), 0);
    eval.pushValue(4.0);  // no slot left: reported, nothing written
    EXPECT_EQ(eval.stackIndex(), 3);
    EXPECT_EQ(eval.text(3), "x");
    // Stops the test if the report is absent, since its first entry is read next.
    ASSERT_EQ(capture.codes(), std::vector<int>{kEvalStackFull});
    EXPECT_EQ(capture.reports[0].source, "hvparser");
    EXPECT_EQ(capture.reports[0].location, 0);
    for (int i = 0; i < 3; ++i) eval.dropTop();
    // Reported like the overflow, and the index stays at 0 instead of turning negative.
    eval.dropTop();  // below empty
    EXPECT_EQ(eval.stackIndex(), 0);
    EXPECT_EQ(capture.codes(), (std::vector<int>{kEvalStackFull, kEvalStackEmpty}));
}

TEST(Eval, AProgramThatWouldNotFitIsNotRun) {
    testsupport::InstalledRecordingHandler capture;
    Calc calc;
    ASSERT_TRUE(calc.parseExpression("1 + (2 + 3)", false));
    // Takes the compiled program out of the parser, so the test owns it and can run it on an
    // evaluator of its own.
    std::unique_ptr<EvalRecSet> program = calc.grabEvalRecSet();
    // The three numbers lie on the stack together before the first addition, hence a depth of 3,
    // just what an empty Eval(4) has room for.
    ASSERT_EQ(program->maxDepth(), 3);
    Eval small(4);
    EXPECT_EQ(small.evaluate(*program), 1);
    EXPECT_EQ(small.number(1), 6);
    // The need is compared with the free slots before anything runs, so the refusal leaves the
    // earlier result in place and reports nothing.
    EXPECT_EQ(small.evaluate(*program), 0);  // one value already there: three more would not fit
    EXPECT_EQ(small.stackIndex(), 1);
    EXPECT_TRUE(capture.reports.empty());
}

TEST(Eval, TextsEndAtTheirFirstNul) {
    Eval eval;
    // The explicit length carries the NUL and what follows it into the call; without it the
    // literal would already end at "ab".
    eval.pushValue(std::string_view("ab\0cd", 5));
    EXPECT_EQ(eval.text(1), "ab");
    eval.setText(1, std::string("x\0y", 3));
    EXPECT_EQ(eval.text(1), "x");
}

TEST(Eval, StripZeros) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Zeros go only from behind a decimal point, along with the point if nothing remains there. So
    // "100" keeps its zeros, and "-0.000" keeps its sign.
    const Case cases[] = {{"12.500", "12.5"}, {"12.000", "12"}, {"-0.000", "-0"}, {"100", "100"},
                          {"10.0", "10"},     {"0.0", "0"},     {"1.05", "1.05"}, {"", ""}};
    for (const Case& c : cases) {
        std::string text = c.in;
        Eval::stripZeros(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(Eval, StringComparisonDropsBothStrings) {
    Eval eval;
    eval.pushValue(std::string_view("abc"));
    eval.pushValue(std::string_view("abd"));
    EXPECT_LT(eval.evaluate_strcmp(), 0);
    // Two values went in and the index is 1 afterwards, so a caller must count on one slot still
    // being in use.
    EXPECT_EQ(eval.stackIndex(), 1);
}

}  // namespace

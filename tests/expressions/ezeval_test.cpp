/*
 * Checks the EzEval facade from source text to result text. parseExpression compiles a text into a
 * program that the facade holds, evaluate runs a program and leaves its result on the evaluator's
 * stack, getStringValue formats that result and freeStack drops it. The second argument of
 * parseExpression decides whether programs already held are discarded (true) or stay below the new
 * one (false). evaluateTop runs whatever program the facade has on top, while Calc::run first
 * grabs its program out of the facade and then runs it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr_fixtures.h"
#include "expressions/ezeval.h"
#include "records/fldlinks.h"
#include "support/comma_locale.h"

using exprtest::Calc;
using exprtest::NumSymbol;

namespace {

// The result of evaluating without a program: the facade's own.
std::string evaluateTop(EzEval& ez) {
    if (!ez.evaluate()) return "no program";
    // The text has to be taken before freeStack, since getStringValue gives an empty string once
    // the result is dropped.
    std::string out = ez.getStringValue();
    ez.freeStack();
    return out;
}

TEST(EzEval, StartsWithOneSetHoldingOneEmptyTable) {
    EzEval ez;
    EXPECT_EQ(ez.pool().size(), 1u);
    ASSERT_NE(ez.pool().firstSet(), nullptr);
    EXPECT_EQ(ez.pool().firstSet()->getParent(), nullptr);
    ASSERT_EQ(ez.pool().firstSet()->tables().size(), 1u);
    EXPECT_TRUE(ez.pool().firstSet()->tables().front()->symbols().empty());
    EXPECT_NE(ez.parser(), nullptr);
    EXPECT_NE(ez.evaluator(), nullptr);
    EXPECT_EQ(ez.evaluator()->capacity(), 256);
    EXPECT_EQ(ez.functionTable().getParser(), ez.parser());
    EXPECT_EQ(ez.nameList(), "");
    EXPECT_EQ(ez.getStringValue(), "");  // no result yet
}

TEST(EzEval, TheCachedProgramRunsAgainAndAgain) {
    EzEval ez;
    ASSERT_TRUE(ez.parseExpression("1 + 1", false));
    // The kind is known from the parse alone; nothing has run yet.
    EXPECT_EQ(ez.valueKind(), EXPR_NUMBER);
    EXPECT_EQ(evaluateTop(ez), "2.0000");
    EXPECT_EQ(evaluateTop(ez), "2.0000");
}

TEST(EzEval, AProgramAboveTheCachedOneRunsOnceThenTheCachedOneRuns) {
    EzEval ez;
    ASSERT_TRUE(ez.parseExpression("1", false));
    // With false the program for 1 stays below this one, which is therefore the one that runs
    // first.
    ASSERT_TRUE(ez.parseExpression("'two'", false));
    EXPECT_EQ(ez.valueKind(), EXPR_TEXT);
    EXPECT_EQ(evaluateTop(ez), "two");     // the second program, freed after its run
    EXPECT_EQ(evaluateTop(ez), "1.0000");  // then the first, cached
    EXPECT_EQ(evaluateTop(ez), "1.0000");
}

TEST(EzEval, DiscardPopsTheProgramsAndANewOneReplacesTheCachedOne) {
    EzEval ez;
    ASSERT_TRUE(ez.parseExpression("1", false));
    ASSERT_TRUE(ez.parseExpression("2", false));
    // With true both earlier programs go, so 3 becomes the bottom program. That one is cached,
    // which is why it can run twice.
    ASSERT_TRUE(ez.parseExpression("3", true));
    EXPECT_EQ(evaluateTop(ez), "3.0000");
    EXPECT_EQ(evaluateTop(ez), "3.0000");
}

TEST(EzEval, AGrabbedProgramIsTheCallersAndLeavesNothingToEvaluate) {
    EzEval ez;
    ASSERT_TRUE(ez.parseExpression("2 * 3", false));
    std::unique_ptr<EvalRecSet> program = ez.grabEvalRecSet();
    ASSERT_NE(program, nullptr);
    // Ownership moved out with the first grab, so a second grab finds nothing and the
    // argument-free evaluate below fails.
    EXPECT_EQ(ez.grabEvalRecSet(), nullptr);
    EXPECT_FALSE(ez.evaluate());
    EXPECT_EQ(ez.getStringValue(), "");
    // A grabbed program is run by passing it in. The facade only borrows it here, and the caller's
    // pointer still owns it.
    ASSERT_TRUE(ez.evaluate(program.get()));
    EXPECT_EQ(ez.getStringValue(), "6.0000");
}

TEST(EzEval, NothingParsedNothingEvaluated) {
    EzEval ez;
    EXPECT_FALSE(ez.evaluate());
    EXPECT_EQ(ez.evaluator()->stackIndex(), 0);
}

TEST(EzEval, ResultsAsText) {
    Calc calc;
    ASSERT_TRUE(calc.parseExpression("1/3", false));
    ASSERT_TRUE(calc.evaluate());
    EXPECT_EQ(calc.valueKind(), EXPR_NUMBER);
    EXPECT_EQ(calc.getStringValue(), "0.3333");
    EXPECT_EQ(calc.getStringValue(), "0.3333");  // reading does not pop
    calc.freeStack();
    EXPECT_EQ(calc.getStringValue(), "");
    EXPECT_EQ(calc.evaluator()->stackIndex(), 0);

    // The program for 1/3 is still cached below this one, because the parse does not discard.
    ASSERT_TRUE(calc.parseExpression("S + ' x '", false));
    ASSERT_TRUE(calc.evaluate());
    EXPECT_EQ(calc.valueKind(), EXPR_TEXT);
    EXPECT_EQ(calc.getStringValue(), "abc x ");
    // A new evaluation drops the last result first.
    ASSERT_TRUE(calc.evaluate());
    // The text result above was not freed, so the index would be 2 if evaluate had pushed on top
    // of it. This second run uses the cached 1/3, as the program above it was freed after its own
    // run.
    EXPECT_EQ(calc.evaluator()->stackIndex(), 1);
    EXPECT_EQ(calc.run("12.5"), "12.5000");
    EXPECT_EQ(calc.run("-3"), "-3.0000");
}

TEST(EzEval, AFailedParseKeepsTheCachedProgramAndReportsWhereItFailed) {
    EzEval ez;
    ASSERT_TRUE(ez.parseExpression("1 + 1", false));
    EXPECT_FALSE(ez.parseExpression("1 +", false));
    EXPECT_EQ(ez.parseErrorCode(), PE_UNEXPECTED_END);
    // Positions count from 0, so 3 is the end of the three-character text, where an operand was
    // still expected.
    EXPECT_EQ(ez.parseErrorPosition(), 3);
    EXPECT_EQ(evaluateTop(ez), "2.0000");
    // Even with discarding requested, a parse that fails leaves the cached program in place, so 1
    // + 1 still runs below.
    EXPECT_FALSE(ez.parseExpression("nosuch", true));
    EXPECT_EQ(ez.parseErrorCode(), PE_UNDEFINED_NAME);
    EXPECT_EQ(evaluateTop(ez), "2.0000");
}

TEST(EzEval, AGrabbedProgramRunsAfterOtherParsesAndFreesAfterTheFacadeIsGone) {
    // Declared outside the block so that the program outlives calc and is destroyed after it.
    std::unique_ptr<FldParsedExpr> kept;
    {
        Calc calc;
        // With N = 5 the condition holds, giving "abc" + "def", and PICKN$ picks its second choice
        // 'y', so the result is "abcdefy".
        ASSERT_TRUE(calc.parseExpression("IFF$(N > 1, S + 'def', 'no') + PICKN$(2, 'x', 'y')", false));
        std::unique_ptr<EvalRecSet> program = calc.grabEvalRecSet();
        ASSERT_TRUE(calc.parseExpression("2 * 3", false));
        // Discarding reaches only the programs the facade still holds; the grabbed one is
        // unaffected.
        ASSERT_TRUE(calc.parseExpression("'other'", true));
        EXPECT_EQ(evaluateTop(calc), "other");
        ASSERT_TRUE(calc.evaluate(program.get()));
        EXPECT_EQ(calc.getStringValue(), "abcdefy");
        calc.freeStack();
        // The program reads N when it runs, not when it was parsed. With N = 0 the same program
        // now takes the 'no' branch and gives "noy".
        calc.num("N")->setValue(0);
        kept = std::move(program);  // the record layer keeps it as a field's parsed expression
        ASSERT_TRUE(calc.evaluate(kept.get()));
        EXPECT_EQ(calc.getStringValue(), "noy");
        // Something else the record layer could hold is no program.
        class Foreign : public FldParsedExpr {
        } foreign;
        EXPECT_FALSE(calc.evaluate(static_cast<const FldParsedExpr*>(&foreign)));
        // The "noy" result was never freed, so the empty text shows that a refused evaluation also
        // drops the last result.
        EXPECT_EQ(calc.getStringValue(), "");
    }
    // The facade, its symbols and its functions are gone; the program frees
    // itself without them.
    kept.reset();
}

TEST(EzEval, ParsesAgainstTheLastSetAndLeavesItAsTheParsersPreviousOne) {
    Calc calc;
    SymbolTableSet* facadeSet = calc.pool().lastSet();
    SymbolTableSet elsewhere;
    // The parser now points at a set without N. The parse succeeds only because the facade
    // switches to its own last set for the parse and then puts this one back.
    calc.parser()->setSymbolTableSet(&elsewhere);
    ASSERT_TRUE(calc.parseExpression("N + 1", false));
    EXPECT_EQ(calc.parser()->getSymbolTableSet(), &elsewhere);
    EXPECT_EQ(calc.parser()->getPreviousSymbolTableSet(), facadeSet);
}

TEST(EzEval, NumbersIgnoreTheProcessLocale) {
    testsupport::CommaDecimalLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    Calc calc;
    calc.pool().firstSet()->tables().front()->addSymbol(std::make_unique<NumSymbol>("Q", 0.25));
    EXPECT_EQ(calc.run("1.5+1"), "2.5000");
    EXPECT_EQ(calc.run("Q * 2"), "0.5000");
    EXPECT_EQ(calc.run("VAL('1.5') + VAL('2,5')"), "3.5000");
    EXPECT_EQ(calc.run("1234567.125"), "1234567.1250");
    // A double cannot hold 1e30 exactly. The digits are those of the nearest value, written out in
    // full without an exponent.
    EXPECT_EQ(calc.run("1e30"), "1000000000000000019884624838656.0000");
}

}  // namespace

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr_fixtures.h"
#include "expressions/ctsymbol.h"
#include "expressions/stdfunctions.h"
#include "rec_fixtures.h"

using exprtest::Calc;
using exprtest::NumSymbol;
using exprtest::TextSymbol;

namespace {

// The fixture's facade with a few more names for the nested texts.
class EvalCalc : public Calc {
public:
    EvalCalc() {
        SymbolTable* table = pool().firstSet()->tables().front();
        table->addSymbol(std::make_unique<NumSymbol>("X7Y", 42));
        table->addSymbol(std::make_unique<TextSymbol>("PHONE2_SRC", "Home_Phone"));
        table->addSymbol(std::make_unique<TextSymbol>("T", ""));
    }
    void setText(const char* name, const std::string& value) { text(name)->setValue(value); }
};

TEST(NestedEvaluation, ValueTable) {
    struct Case {
        const char* text;
        std::string value;
    };
    const Case cases[] = {
        {"EVAL('2*3')", "6.0000"},
        {"EVAL$('S')", "abc"},
        {"EVAL$('S + \"!\"')", "abc!"},
        {"EVAL('')", "0.0000"},
        {"EVAL('1+')", "0.0000"},
        {"EVAL('NOSUCHNAME')", "0.0000"},
        {"EVAL$('')", ""},
        {"EVAL$('1+')", ""},
        {"EVAL('EVAL(\"1+1\")')", "2.0000"},
        {"EVAL$('EVAL$(\"S\")')", "abc"},
        // A text result is read as VAL reads it; a number result printed with four decimals.
        {"EVAL('\"12.5kg\"')", "12.5000"},
        {"EVAL('S')", "0.0000"},
        {"EVAL$('2*3')", "6.0000"},
        {"EVAL$('1/3')", "0.3333"},
        {"CatEVAL$('X', 7.9, 'Y')", "42.0000"},
        {"CatEVAL$('Phone', 2, '_Src')", "Home_Phone"},
        {"CatEVAL$('1+', 1, '+')", ""},
        // The value stack around a call is as it was: the result takes the call's place.
        {"1 + EVAL('2*3') * 2", "13.0000"},
        {"S + EVAL$('S') + EVAL$('N') + S", "abcabc5.0000abc"},
        {"IFF$(EVAL('N') = 5, 'five', 'other')", "five"},
    };
    EvalCalc calc;
    for (const Case& c : cases) {
        EXPECT_EQ(calc.run(c.text), c.value) << c.text;
        EXPECT_EQ(calc.evaluator()->stackIndex(), 0) << c.text;
    }
}

TEST(NestedEvaluation, TheNestedTextNamesWhatTheOuterExpressionNames) {
    EvalCalc calc;
    calc.pushSet();
    calc.pool().lastSet()->tables().front()->addSymbol(std::make_unique<NumSymbol>("INNER", 9));
    EXPECT_EQ(calc.run("EVAL('INNER + N')"), "14.0000");
    EXPECT_EQ(calc.parser()->getPreviousSymbolTableSet(), calc.pool().lastSet());
}

TEST(NestedEvaluation, AssignStoresIntoTheVariable) {
    EvalCalc calc;
    EXPECT_EQ(calc.number("ASSIGN(N, 7)"), 1);
    EXPECT_EQ(calc.num("N")->value(), 7);
    EXPECT_EQ(calc.number("ASSIGN(N, 2) + N"), 3);  // read after the store in one expression
    EXPECT_EQ(calc.number("ASSIGN(S, 'xyz')"), 1);
    EXPECT_EQ(calc.text("S")->value(), "xyz");
    // A number variable ignores a text.
    EXPECT_EQ(calc.number("ASSIGN(N, 'x')"), 1);
    EXPECT_EQ(calc.num("N")->value(), 2);
    EXPECT_EQ(calc.run("ASSIGN(N, 5)"), "1.0000");
    EXPECT_EQ(calc.run("DUMP(N)"), "N");
    EXPECT_EQ(calc.run("FIELDNAME(S)"), "Error");
}

// A text that evaluates itself: each level runs F once, and the levels stop at
// the bound, where the innermost EVAL gives 0.
TEST(NestedEvaluation, NestingEndsAtTheBound) {
    EvalCalc calc;
    calc.setText("T", "F(1) + EVAL(T)");
    calc.calls = 0;
    EXPECT_EQ(calc.number("EVAL(T)"), kMaxNestedEvaluations);
    EXPECT_EQ(calc.calls, kMaxNestedEvaluations);
    calc.setText("T", "EVAL$(T)");
    EXPECT_EQ(calc.run("EVAL$(T)"), "");
    // Through CatEVAL$ and EVAL$ by turns: every second level adds a "1".
    calc.setText("T", "CatEVAL$('EVAL$(T) + STR$(', 1, ')')");
    EXPECT_EQ(calc.run("EVAL$(T)"), std::string(kMaxNestedEvaluations / 2, '1'));
    EXPECT_EQ(calc.evaluator()->stackIndex(), 0);
    // Below the bound the levels all run.
    calc.setText("T", "EVAL('EVAL(\"1+N\")')");
    EXPECT_EQ(calc.number("EVAL(T)"), 6);
}

// An EVAL whose program would not fit above the values the outer expression
// already holds gives 0 instead of overflowing the evaluator.
TEST(NestedEvaluation, AProgramThatDoesNotFitTheStackGivesNothing) {
    std::string big;
    for (int i = 0; i < 150; ++i) big += "1+(";
    big += "1";
    big += std::string(150, ')');
    std::string outer;
    for (int i = 0; i < 110; ++i) outer += "1+(";
    outer += "EVAL(T)";
    outer += std::string(110, ')');
    EvalCalc calc;
    calc.setText("T", big);
    EXPECT_EQ(calc.number("EVAL(T)"), 151);  // alone it fits
    EXPECT_EQ(calc.number(outer), 110);
    std::string outerText = outer;
    outerText.replace(outerText.find("EVAL(T)"), 7, "LEN(EVAL$(T))");
    EXPECT_EQ(calc.number(outerText), 110);  // EVAL$ gives the empty text
    EXPECT_EQ(calc.evaluator()->stackIndex(), 0);
}

// The same over a real record's fields.
class NestedFieldTest : public rectest::RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        SymbolTable* table = calc_.pool().firstSet()->tables().front();
        table->addSymbol(std::make_unique<CtSymbol_Alpha>("Name", fld("Name")));
        table->addSymbol(std::make_unique<CtSymbol_Memo>("Notes", fld("Notes")));
        table->addSymbol(std::make_unique<CtSymbol_Short>("Count", fld("Count")));
    }
    EvalCalc calc_;
};

TEST_F(NestedFieldTest, AFieldThatEvaluatesItselfEndsWithZero) {
    set("Notes", "EVAL(Notes)");
    EXPECT_EQ(calc_.run("EVAL(Notes)"), "0.0000");
    set("Notes", "EVAL$(Notes)");
    EXPECT_EQ(calc_.run("EVAL$(Notes)"), "");
    set("Notes", "Count * 2 + EVAL(Notes)");
    set("Count", "3");
    EXPECT_EQ(calc_.number("EVAL(Notes)"), 6 * kMaxNestedEvaluations);
    EXPECT_EQ(calc_.evaluator()->stackIndex(), 0);
}

TEST_F(NestedFieldTest, FieldsAreNamedAssignedAndDescribed) {
    set("Name", "Acme");
    set("Notes", "Name + '!'");
    EXPECT_EQ(calc_.run("EVAL$(Notes)"), "Acme!");
    EXPECT_EQ(calc_.run("EVAL$('Name')"), "Acme");
    EXPECT_EQ(calc_.number("ASSIGN(Count, 70000.9) + Count"), 1 + 4464);  // 16 bits kept
    EXPECT_EQ(text("Count"), "4464");
    EXPECT_EQ(calc_.number("ASSIGN(Name, 'Roe') + LEN(Name)"), 4);
    EXPECT_EQ(text("Name"), "Roe");
    EXPECT_EQ(calc_.run("FIELDNAME(Name)"), "Matter Name");
    const std::string dump = calc_.run("DUMP(Count)");
    EXPECT_EQ(dump.rfind("class CtSymbol, name = Count\nrwType = 1\n&BaseFldObj = ", 0), 0u) << dump;
}

}  // namespace

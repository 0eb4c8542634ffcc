/*
 * Checks function descriptors, the sorted table that owns them and the way a call uses the
 * evaluator's stack. A descriptor carries a name, a group, a result type and up to four parameter
 * types; the table links descriptors in order, so the overloads of a name are neighbours. At run
 * time doEvaluation lets calc read the arguments where they lie on the stack, then replaces them
 * with the single result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expressions/eval.h"
#include "expressions/function.h"
#include "expressions/parser.h"
#include "expressions/symbol.h"

namespace {

// In the expected orders below, a number parameter shows as 3 and a text parameter as 8.
constexpr int N = EXPR_NUMBER;
constexpr int S = EXPR_TEXT;

// A descriptor that exists only to be counted, sorted and looked up, so it has no calc of its own.
// A type left at 0 means that there is no such parameter.
class Named : public DblFn {
public:
    Named(const char* name, int t1 = 0, int t2 = 0, int t3 = 0, int t4 = 0, int tag = 0)
        : DblFn(name, 0, t1, t2, t3, t4), tag(tag) {}
    int tag;
};

// The table's order as "NAME(types)".
std::vector<std::string> order(const FunctionTable& table) {
    std::vector<std::string> out;
    // Follows the table's own links from the first entry until next gives null, so a break in the
    // chain would show as a shorter list.
    for (Function* f = table.first(); f; f = f->next()) {
        std::string entry = f->getName() + "(";
        for (int i = 0; i < f->argCount(); ++i) entry += (i ? "," : "") + std::to_string(f->argType(i));
        out.push_back(entry + ")");
    }
    return out;
}

TEST(Function, ParameterCountStopsAtTheFirstMissingType) {
    EXPECT_EQ(Named("A").argCount(), 0);
    EXPECT_EQ(Named("A", N, S).argCount(), 2);
    EXPECT_EQ(Named("A", N, 0, S).argCount(), 1);
    // The S after the gap is dropped and not moved up: its slot reads 0.
    EXPECT_EQ(Named("A", N, 0, S).argType(2), 0);
    EXPECT_EQ(Named("A", N, S, N, S).argCount(), 4);
    EXPECT_EQ(Named("A").resultType(), EXPR_NUMBER);
    EXPECT_EQ(StrFn("A$", 2).resultType(), EXPR_TEXT);
    EXPECT_EQ(StrFn("A$", 2).group(), 2);
}

TEST(FunctionTable, SortsByNameThenCountThenTypesAndKeepsTheFirstDuplicate) {
    FunctionTable table;
    EXPECT_EQ(table.add(std::make_unique<Named>("MID$", S, N, N)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("INSTR", N, S, S)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("mid$", S, N)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("INSTR", S, S)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("ABS", N)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("X", S, N)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("X", N, S)), 1);
    // The raw pointer is kept only to compare identity later; the table takes ownership in the
    // next line.
    auto* first = new Named("Dup", N, 0, 0, 0, 1);
    EXPECT_EQ(table.add(std::unique_ptr<Function>(first)), 1);
    EXPECT_EQ(table.add(std::make_unique<Named>("DUP", N, 0, 0, 0, 2)), 0);  // same overload in another case
    // Nine were offered and one refused, which leaves eight.
    EXPECT_EQ(table.size(), 8u);

    // The count is compared before the types, so INSTR(8,8) precedes INSTR(3,8,8) although 3 is
    // less than 8. With equal counts the types decide, so X(3,8) precedes X(8,3).
    EXPECT_EQ(order(table), (std::vector<std::string>{"ABS(3)", "Dup(3)", "INSTR(8,8)", "INSTR(3,8,8)",
                                                      "mid$(8,3)", "MID$(8,3,3)", "X(3,8)", "X(8,3)"}));
    // find gives the first overload of a name, in any case.
    Function* mid = table.find("Mid$");
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->argCount(), 2);
    ASSERT_NE(mid->next(), nullptr);
    EXPECT_EQ(mid->next()->argCount(), 3);
    EXPECT_EQ(mid->next()->previous(), mid);
    EXPECT_EQ(table.find("dup"), first);
    // The "$" belongs to the name, so MID is not a shorter way to write MID$.
    EXPECT_EQ(table.find("MID"), nullptr);
    EXPECT_EQ(table.find("MID$$"), nullptr);
    EXPECT_EQ(table.last()->getName(), "X");
}

TEST(FunctionTable, TheParserEntersItselfAndLeavesWhenItGoes) {
    FunctionTable table;
    SymbolTableSet set;
    {
        // The parser's destructor reaches back into the table to clear the entry, so the table has
        // to outlive the parser.
        Parser parser(&set, &table);
        EXPECT_EQ(table.getParser(), &parser);
    }
    EXPECT_EQ(table.getParser(), nullptr);
}

// F(number, text): reads its arguments in place and gives number + length.
class ReadsArguments : public DblFn {
public:
    ReadsArguments() : DblFn("F", 0, N, S) {}
    double calc() override {
        seenNumber = v(0);
        seenText = vstr(1);
        // The arguments are still on the stack while calc runs: 99, 1 and "abc" make an index of
        // 3.
        seenIndex = evaluator()->stackIndex();
        return v(0) + double(vstr(1).size());
    }
    double seenNumber = 0;
    std::string seenText;
    int seenIndex = 0;
};

TEST(Function, ACallReadsItsArgumentsInPlaceAndItsResultTakesTheFirstSlot) {
    Eval eval;
    eval.pushValue(99.0);  // something below the call stays untouched
    eval.pushValue(1.0);
    eval.pushValue(std::string_view("abc"));
    ReadsArguments f;
    EXPECT_EQ(f.doEvaluation(eval), 1);
    EXPECT_EQ(f.seenNumber, 1);
    EXPECT_EQ(f.seenText, "abc");
    EXPECT_EQ(f.seenIndex, 3);
    // Two arguments go and one result comes, so the index falls from 3 to 2. Slot 2, where the 1
    // was, now holds 1 + 3 = 4.
    EXPECT_EQ(eval.stackIndex(), 2);
    EXPECT_EQ(eval.number(2), 4);
    EXPECT_EQ(eval.number(1), 99);
    EXPECT_EQ(eval.lastKind(), EXPR_NUMBER);
    EXPECT_EQ(eval.text(3), "");  // the popped string is gone
}

TEST(Function, AStringFunctionsResultBecomesTheStacks) {
    class Upper : public StrFn {
    public:
        Upper() : StrFn("U$", 2, S) {}
        std::string calc() override {
            std::string out = vstr(0);
            // Only a to z are shifted: 'a' is 97, and 97 - 32 = 65 is 'A'. Other characters lose 0
            // and stay as they are.
            for (char& c : out) c = char(c - ('a' <= c && c <= 'z' ? 32 : 0));
            return out;
        }
    } upper;
    Eval eval;
    eval.pushValue(std::string_view("abc"));
    EXPECT_EQ(upper.doEvaluation(eval), 1);
    EXPECT_EQ(eval.stackIndex(), 1);
    EXPECT_EQ(eval.text(1), "ABC");
    EXPECT_EQ(eval.lastKind(), EXPR_TEXT);
    // The base descriptor runs nothing.
    Function plain("P", EXPR_NUMBER, 0);
    // A return of 0 means that nothing ran, so the "ABC" result stays on the stack and the index
    // does not move.
    EXPECT_EQ(plain.doEvaluation(eval), 0);
    EXPECT_EQ(eval.stackIndex(), 1);
}

}  // namespace

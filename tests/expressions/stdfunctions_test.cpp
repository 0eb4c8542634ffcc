// The standard function table: every built-in overload, registered once with
// its name, result, group and parameter types, and callable from a text.
#include "expressions/stdfunctions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "expr_fixtures.h"
#include "runtime/hvstring.h"

using exprtest::Calc;

namespace {

// Short names keep the table below readable. N and S serve both as result kinds and as parameter
// types, while AV, NV and EV appear only as parameters, where a variable is expected.
constexpr int N = EXPR_NUMBER;
constexpr int S = EXPR_TEXT;
constexpr int AV = EXPR_ANY_VAR;
constexpr int NV = EXPR_NUM_VAR;
constexpr int EV = EXPR_EITHER_VAR;

// One expected overload. The length of types is also its parameter count, so an empty list stands
// for a function registered without parameters.
struct Row {
    const char* name;
    int result;
    int group;
    std::vector<int> types;
};

// Every overload, in the order of registration.
const std::vector<Row>& registrationTable() {
    // Built on the first call and shared by both tests through the returned reference. IFF and
    // IFF$ have empty type lists although they are called with arguments, because they are
    // compiled into jumps.
    static const std::vector<Row> rows = {
        {"ABS", N, 1, {N}},
        {"ASC", N, 1, {S}},
        {"SIGN", N, 1, {N}},
        {"IFF", N, 1, {}},
        {"FirstNz", N, 1, {N, N}},
        {"FirstNz", N, 1, {N, N, N}},
        {"INSTR", N, 1, {S, S}},
        {"INSTR", N, 1, {N, S, S}},
        {"INT", N, 1, {N}},
        {"ISBLANK", N, 2, {S}},
        {"ISBLANK", N, 1, {N}},
        {"LEN", N, 1, {S}},
        {"VAL", N, 1, {S}},
        {"MOD", N, 1, {N, N}},
        {"CHECKMIN", N, 0, {N, N}},
        {"MKTIME", N, 3, {N, N}},
        {"TIMENUM", N, 3, {}},
        {"TIMENUM", N, 3, {S}},
        {"HOUR", N, 3, {N}},
        {"HOUR", N, 3, {}},
        {"MINUTE", N, 3, {N}},
        {"MINUTE", N, 3, {}},
        {"SECOND", N, 3, {N}},
        {"SECOND", N, 3, {}},
        {"ISBLANK_TIME", N, 3, {N}},
        {"BLANK_TIME", N, 3, {}},
        {"MKDATE", N, 4, {N, N, N}},
        {"DATENUM", N, 4, {}},
        {"DATENUM", N, 4, {S}},
        {"DOW", N, 4, {}},
        {"DOW", N, 4, {N}},
        {"DAY", N, 4, {}},
        {"DAY", N, 4, {N}},
        {"MONTH", N, 4, {}},
        {"MONTH", N, 4, {N}},
        {"YEAR", N, 4, {}},
        {"YEAR", N, 4, {N}},
        {"YEAR", N, 4, {N, N}},
        {"BEGMONTH", N, 4, {}},
        {"BEGMONTH", N, 4, {N}},
        {"ENDMONTH", N, 4, {}},
        {"ENDMONTH", N, 4, {N}},
        {"BEGYEAR", N, 4, {}},
        {"BEGYEAR", N, 4, {N}},
        {"ENDYEAR", N, 4, {}},
        {"ENDYEAR", N, 4, {N}},
        {"ISBLANK_DATE", N, 4, {N}},
        {"BLANK_DATE", N, 4, {}},
        {"CVBOOL", N, 0, {S}},
        {"CVINT2", N, 0, {S}},
        {"CVINT4", N, 0, {S}},
        {"CVDBL", N, 0, {S}},
        {"PICKN", N, 0, {N}},
        {"RNDPENNY", N, 1, {N}},
        {"CHR$", S, 2, {N}},
        {"FROM$", S, 2, {S, S}},
        {"IFF$", S, 2, {}},
        {"LCASE$", S, 2, {S}},
        {"LEFT$", S, 2, {S, N}},
        {"LTRIM$", S, 2, {S}},
        {"MID$", S, 2, {S, N}},
        {"MID$", S, 2, {S, N, N}},
        {"RIGHT$", S, 2, {S, N}},
        {"RTRIM$", S, 2, {S}},
        {"SPACE$", S, 2, {N}},
        {"STR$", S, 2, {N}},
        {"STRING$", S, 2, {N, S}},
        {"STRING$", S, 2, {N, N}},
        {"UCASE$", S, 2, {S}},
        {"UPTO$", S, 2, {S, S}},
        {"CITYSTATEZIP$", S, 2, {S, S, S}},
        {"FMT$", S, 2, {N, N}},
        {"FMT$", S, 2, {N, N, N}},
        {"FMT$", S, 2, {N, N, N, N}},
        {"TIME$", S, 3, {}},
        {"TIME$", S, 3, {N}},
        {"TIME$", S, 3, {N, N}},
        {"TIME$", S, 3, {N, N, N}},
        {"DATE$", S, 4, {}},
        {"DATE$", S, 4, {N}},
        {"DATE$", S, 4, {N, N}},
        {"DOW$", S, 4, {}},
        {"DOW$", S, 4, {N}},
        {"MONTH$", S, 4, {}},
        {"MONTH$", S, 4, {N}},
        {"REVERSE$", S, 2, {S}},
        {"GETENV$", S, 0, {S}},
        {"FWDCLNAM$", S, 2, {S}},
        {"REVCLNAM$", S, 2, {S}},
        {"LASTNAME$", S, 2, {S}},
        {"FIRSTNAME$", S, 2, {S}},
        {"SWAPNAME$", S, 2, {S}},
        {"PICKN$", S, 0, {N}},
        {"PICK$", S, 2, {S, S, N}},
        {"BOLD$", S, 2, {S}},
        {"ITALIC$", S, 2, {S}},
        {"ULINE$", S, 2, {S}},
        {"STRIKE$", S, 2, {S}},
        {"SHADE$", S, 2, {S}},
        {"EXCLUDE$", S, 2, {S}},
        {"UserId$", S, 2, {}},
        {"UserName$", S, 2, {}},
        {"VerifId$", S, 2, {}},
        {"GetContactPhoneLabel$", S, 0, {S}},
        {"GetContactPhoneFieldName$", S, 0, {S, N}},
        {"IsValidPhoneFieldName", N, 0, {S}},
        {"AddrNoToLabel$", S, 0, {N}},
        {"LabelToAddrNo", N, 0, {S}},
        {"LabelToEmailAddrNo", N, 0, {S}},
        {"EmailAddrNoToLabel$", S, 0, {N}},
        {"GetContactEmailField$", S, 0, {S}},
        {"TokenCount", N, 0, {S, S}},
        {"ContainsToken", N, 0, {S, S, S}},
        {"GetToken$", S, 0, {S, S, N}},
        {"AddToken$", S, 0, {S, EV, S}},
        {"DeleteToken$", S, 0, {S, EV, N}},
        {"EVAL", N, 0, {S}},
        {"EVAL$", S, 0, {S}},
        {"CatEVAL$", S, 0, {S, N, S}},
        {"ASSIGN", N, 0, {NV, N}},
        {"ASSIGN", N, 0, {EV, S}},
        {"DUMP", S, 0, {AV}},
        {"FIELDNAME", S, 0, {AV}},
    };
    return rows;
}

// Matches by name, parameter count and parameter types. Result and group are left out on purpose
// of the match, so a wrong one is reported by its own expectation instead of as a missing
// overload.
bool sameOverload(const Function& f, const Row& row) {
    // The name is compared in its exact letters, unlike find, which ignores case. Checking the
    // count first keeps the loop below within the function's parameters.
    if (f.getName() != row.name || f.argCount() != int(row.types.size())) return false;
    for (size_t i = 0; i < row.types.size(); ++i)
        if (f.argType(int(i)) != row.types[i]) return false;
    return true;
}

TEST(StandardFunctionTable, HoldsEveryOverloadOnce) {
    const std::vector<Row>& rows = registrationTable();
    StandardFunctionTable table;
    // Both sizes are checked: with equal counts and each row matched once below, list and table
    // correspond one to one.
    ASSERT_EQ(rows.size(), 123u);
    EXPECT_EQ(table.size(), 123u);
    std::set<std::string> names;  // ignoring case, as lookup does
    for (const Row& row : rows) names.insert(HVString(row.name).MakeUpper());
    // 123 overloads under 94 names leave 29 rows that are further overloads of a name already
    // seen.
    EXPECT_EQ(names.size(), 94u);

    // Each row is one descriptor of that name (in exactly these letters),
    // result, group and parameter types, among the overloads of its name.
    for (const Row& row : rows) {
        // find gives the first overload of the name. The walk that follows uses the same next
        // links as the full pass over the table, so it can run past this name's overloads, and the
        // name test in sameOverload keeps it from accepting another function.
        Function* f = table.find(row.name);
        ASSERT_NE(f, nullptr) << row.name;
        while (f && !sameOverload(*f, row)) f = f->next();
        // A null here means the walk reached the end of the table without meeting these parameter
        // types.
        ASSERT_NE(f, nullptr) << row.name << " with " << row.types.size() << " parameters";
        EXPECT_EQ(f->resultType(), row.result) << row.name;
        EXPECT_EQ(f->group(), row.group) << row.name;
    }
    // And the table holds nothing else.
    for (Function* f = table.first(); f; f = f->next()) {
        // Zero matches mean the table holds an overload the list lacks; two mean that the list
        // itself has a repeated row.
        int matches = 0;
        for (const Row& row : rows) matches += sameOverload(*f, row) ? 1 : 0;
        EXPECT_EQ(matches, 1) << f->getName();
    }
    // The overloads of a name lie together, fewest parameters first, whatever
    // the case of the name looked up.
    Function* mid = table.find("mid$");
    // The lower-case name must lead to the two-parameter MID$, with the three-parameter one
    // directly after it. Callers that walk the overloads depend on this order.
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->argCount(), 2);
    ASSERT_NE(mid->next(), nullptr);
    EXPECT_EQ(mid->next()->getName(), "MID$");
    EXPECT_EQ(mid->next()->argCount(), 3);
    // Equal pointers show that both spellings reach the same first descriptor, not merely one with
    // the same name.
    EXPECT_EQ(table.find("FIRSTNZ"), table.find("FirstNz"));
}

// Each overload called from a text: the parser chooses it by its arguments,
// and the call leaves exactly one value of the overload's kind.
TEST(StandardFunctionTable, EveryOverloadRunsFromAText) {
    // One calculator serves all the rows, so whatever a call leaves behind would be seen by the
    // next one.
    Calc calc;
    for (const Row& row : registrationTable()) {
        // Four rows are skipped here, one for each of these names, which leaves 119 overloads to
        // run.
        const std::string name = row.name;
        // The conditional functions are compiled into jumps (their own tests).
        if (name == "IFF" || name == "IFF$" || name == "PICKN" || name == "PICKN$") continue;
        // Builds a call with one argument per parameter type: MID$ with types S, N, N becomes
        // MID$('a', 1, 1), and a row without types becomes a bare pair of parentheses.
        std::string text = name + "(";
        for (size_t i = 0; i < row.types.size(); ++i) {
            if (i) text += ", ";
            switch (row.types[i]) {
                case N:
                    text += "1";
                    break;
                case S:
                    text += "'a'";
                    break;
                case NV:
                case AV:
                    // These parameters need a variable, so a literal will not do; N here is the
                    // name of a numeric variable inside the expression, not the constant above.
                    text += "N";
                    break;
                default:
                    // Only EV gets here. Passing the text variable S makes the second ASSIGN row
                    // read ASSIGN(S, 'a'), while the first reads ASSIGN(N, 1), so the arguments
                    // tell the two overloads apart.
                    text += "S";
                    break;
            }
        }
        text += ")";
        // Adds the generated text to any failure below, since the loop would otherwise not show
        // which overload was running.
        SCOPED_TRACE(text);
        ASSERT_TRUE(calc.parseExpression(text.c_str(), true)) << calc.parseErrorCode();
        // The kind is known once the text is parsed, before anything runs. The check on lastKind
        // further down asks the same of the value actually produced.
        EXPECT_EQ(calc.valueKind(), row.result);
        // The parsed program is taken over from the calculator and released at the end of each
        // round.
        std::unique_ptr<EvalRecSet> program = calc.grabEvalRecSet();
        ASSERT_TRUE(calc.evaluate(program.get()));
        // Exactly one value may remain: the arguments have been consumed and the result pushed.
        EXPECT_EQ(calc.evaluator()->stackIndex(), 1);
        EXPECT_EQ(calc.evaluator()->lastKind(), row.result);
        // Drops the result so that the next overload starts on an empty stack; otherwise its index
        // would be 2 and the check above would fail.
        calc.freeStack();
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "expr_fixtures.h"
#include "expressions/stdfunctions.h"

using exprtest::Calc;

namespace {

TEST(NumericFunctions, ValueTable) {
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"ABS(-2.5)", 2.5},
        {"ABS(3)", 3},
        {"SIGN(0)", 1},
        {"SIGN(-0.5)", -1},
        {"SIGN(7)", 1},
        {"INT(2.7)", 2},
        {"INT(-2.5)", -3},
        {"INT(-0.5)", -1},
        {"INT(3)", 3},
        {"FirstNz(0, 0, 7)", 7},
        {"FIRSTNZ(0, 5)", 5},
        {"firstnz(-1, 5)", -1},
        {"FirstNz(0, 4, 7)", 4},
        {"CHECKMIN(3, 5)", 5},
        {"CHECKMIN(8, 5)", 8},
        {"RNDPENNY(2.345)", 2.35},
        {"RNDPENNY(-2.345)", -2.35},
        {"RNDPENNY(0.004)", 0},
        {"RNDPENNY(0)", 0},
        {"ASC('A')", 65},
        {"ASC('')", 0},
        {"ASC('\xE9x')", -23},
        {"LEN('abc')", 3},
        {"LEN('')", 0},
        {"LEN(S + S)", 6},
        {"INSTR('banana', 'an')", 2},
        {"INSTR(3, 'banana', 'an')", 4},
        {"INSTR(0, 'banana', 'b')", 1},
        {"INSTR(-5, 'abc', 'c')", 3},
        {"INSTR(99, 'abc', '')", 4},
        {"INSTR(4, 'abc', 'c')", 0},
        {"INSTR(2.9, 'abab', 'a')", 3},
        {"INSTR(1e300, 'abc', '')", 4},
        {"INSTR('abc', 'x')", 0},
        {"INSTR('abc', '')", 1},
        {"INSTR('', '')", 1},
        {"ISBLANK('   ')", 1},
        {"ISBLANK('')", 1},
        {"ISBLANK(' x')", 0},
        {"ISBLANK('\t')", 0},
        {"ISBLANK(0)", 0},
        {"ISBLANK(N)", 0},
        {"VAL('  12.5kg')", 12.5},
        {"VAL('abc')", 0},
        {"VAL('1e3')", 1000},
        {"VAL('-2.5')", -2.5},
        {"VAL('+.5')", 0.5},
        {"VAL('inf')", 0},
        {"VAL('0x10')", 0},
        {"VAL('1,5')", 1},
        {"MOD(7.5, 2)", 1.5},
        {"MOD(-7, 3)", -1},
        {"MOD(7, -3)", 1},
        {"MOD(5, 0)", 0},
        {"MOD(0, 0)", 0},
        {"CVBOOL('Yes')", 1},
        {"CVBOOL('yes')", 0},
        {"CVBOOL('')", 0},
        {"CVINT2('ABCD')", 1145258561},
        {"CVINT4('ABCD')", 1145258561},
        {"CVINT4('ABCDEF')", 1145258561},
        {"CVINT4('\xFF\xFF\xFF\xFF')", -1},
        {"CVINT4('A')", 65},  // the bytes after a short text's end read as 0
        {"CVINT2('AB')", 16961},
        {"CVINT4('')", 0},
        {"CVDBL('')", 0},
    };
    Calc calc;
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(calc.number(c.text), c.value) << c.text;
}

TEST(NumericFunctions, CvdblReadsEightLittleEndianBytes) {
    Calc calc;
    const char bytes[] = "ABCDEFGH";
    double expected;
    std::memcpy(&expected, bytes, 8);
    EXPECT_EQ(calc.number("CVDBL('ABCDEFGH')"), expected);
    EXPECT_EQ(calc.number("CVDBL('ABCDEFGHIJ')"), expected);
    double shortText;
    const unsigned char padded[8] = {'A', 'B', 0, 0, 0, 0, 0, 0};
    std::memcpy(&shortText, padded, 8);
    EXPECT_EQ(calc.number("CVDBL('AB')"), shortText);
}

TEST(StandardFunctionTable, RegistersTheNumericHalf) {
    struct Row {
        const char* name;
        int result;
        int group;
        std::vector<int> types;
    };
    constexpr int N = EXPR_NUMBER;
    constexpr int S = EXPR_TEXT;
    const Row rows[] = {
        {"ABS", N, 1, {N}},
        {"ASC", N, 1, {S}},
        {"SIGN", N, 1, {N}},
        {"IFF", N, 1, {}},
        {"FirstNz", N, 1, {N, N}},
        {"FirstNz", N, 1, {N, N, N}},
        {"INSTR", N, 1, {S, S}},
        {"INSTR", N, 1, {N, S, S}},
        {"INT", N, 1, {N}},
        {"ISBLANK", N, 1, {N}},
        {"ISBLANK", N, 2, {S}},
        {"LEN", N, 1, {S}},
        {"VAL", N, 1, {S}},
        {"MOD", N, 1, {N, N}},
        {"CHECKMIN", N, 0, {N, N}},
        {"CVBOOL", N, 0, {S}},
        {"CVINT2", N, 0, {S}},
        {"CVINT4", N, 0, {S}},
        {"CVDBL", N, 0, {S}},
        {"PICKN", N, 0, {N}},
        {"RNDPENNY", N, 1, {N}},
        {"IFF$", S, 2, {}},
        {"PICKN$", S, 0, {N}},
        // date and time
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
        // strings
        {"CHR$", S, 2, {N}},
        {"FROM$", S, 2, {S, S}},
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
        {"REVERSE$", S, 2, {S}},
        {"GETENV$", S, 0, {S}},
        {"PICK$", S, 2, {S, S, N}},
        // names, mark-up, users, contacts, tokens
        {"FWDCLNAM$", S, 2, {S}},
        {"REVCLNAM$", S, 2, {S}},
        {"LASTNAME$", S, 2, {S}},
        {"FIRSTNAME$", S, 2, {S}},
        {"SWAPNAME$", S, 2, {S}},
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
        {"AddToken$", S, 0, {S, 16, S}},
        {"DeleteToken$", S, 0, {S, 16, N}},
        {"EVAL", N, 0, {S}},
        {"EVAL$", S, 0, {S}},
        {"CatEVAL$", S, 0, {S, N, S}},
        {"ASSIGN", N, 0, {15, N}},
        {"ASSIGN", N, 0, {16, S}},
        {"DUMP", S, 0, {14}},
        {"FIELDNAME", S, 0, {14}},
    };
    StandardFunctionTable table;
    EXPECT_EQ(table.size(), std::size(rows));
    for (const Row& row : rows) {
        Function* f = table.find(row.name);
        ASSERT_NE(f, nullptr) << row.name;
        // Walk the overloads of the name to the one with these types.
        while (f && f->argCount() != int(row.types.size())) f = f->next();
        ASSERT_NE(f, nullptr) << row.name;
        bool sameTypes = true;
        for (size_t i = 0; i < row.types.size(); ++i)
            sameTypes = sameTypes && f->argType(int(i)) == row.types[i];
        if (!sameTypes) f = f->next();
        ASSERT_NE(f, nullptr) << row.name;
        EXPECT_EQ(f->getName(), row.name);  // registered in exactly these letters
        EXPECT_EQ(f->resultType(), row.result) << row.name;
        EXPECT_EQ(f->group(), row.group) << row.name;
        for (size_t i = 0; i < row.types.size(); ++i) EXPECT_EQ(f->argType(int(i)), row.types[i]) << row.name;
    }
    // The overloads come fewest parameters first.
    EXPECT_EQ(table.find("instr")->argCount(), 2);
    EXPECT_EQ(table.find("instr")->next()->argCount(), 3);
}

TEST(StandardFunctionTable, ConditionalDescriptorsCalledDirectly) {
    // The parser never calls them; called anyway they give these values.
    StandardFunctionTable table;
    Eval eval;
    table.find("IFF")->doEvaluation(eval);
    EXPECT_EQ(eval.number(1), 0);
    table.find("IFF$")->doEvaluation(eval);
    EXPECT_EQ(eval.text(2), "");
    eval.pushValue(1.0);
    table.find("PICKN$")->doEvaluation(eval);
    EXPECT_EQ(eval.text(3), "Error");
    eval.pushValue(1.0);
    table.find("PICKN")->doEvaluation(eval);
    EXPECT_EQ(eval.number(4), 0);
    EXPECT_EQ(eval.stackIndex(), 4);
}

}  // namespace

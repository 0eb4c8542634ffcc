/*
 * Checks the numeric standard functions by running one expression per table row and comparing the
 * number it gives. CVDBL is compared with doubles built from the same bytes in memory. The
 * descriptors of the conditional functions are called directly on an Eval, without a parser, to
 * pin what they leave on its stack.
 */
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
    // INT rounds down, so -2.5 gives -3, while MOD keeps the sign of the dividend and gives 0 for
    // a zero divisor. RNDPENNY rounds halves away from zero. ASC reads a signed byte: 0xE9 is 233
    // - 256 = -23. INSTR moves its start into the range 1 to length + 1, so 99 in 'abc' finds the
    // empty text at 4. CVINT4 takes the first byte as the lowest: 'AB' is 66 * 256 + 65 = 16961.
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
    // EXPECT_DOUBLE_EQ allows a few units in the last place, which results such as 2.35 need.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(calc.number(c.text), c.value) << c.text;
}

TEST(NumericFunctions, CvdblReadsEightLittleEndianBytes) {
    Calc calc;
    const char bytes[] = "ABCDEFGH";
    double expected;
    // Copying the bytes gives the double that a little-endian machine reads from them. The next
    // two checks expect the same value, as bytes past the eighth are ignored.
    std::memcpy(&expected, bytes, 8);
    EXPECT_EQ(calc.number("CVDBL('ABCDEFGH')"), expected);
    EXPECT_EQ(calc.number("CVDBL('ABCDEFGHIJ')"), expected);
    double shortText;
    // A text shorter than eight bytes counts as filled up with zero bytes.
    const unsigned char padded[8] = {'A', 'B', 0, 0, 0, 0, 0, 0};
    std::memcpy(&shortText, padded, 8);
    EXPECT_EQ(calc.number("CVDBL('AB')"), shortText);
}

TEST(StandardFunctionTable, ConditionalDescriptorsCalledDirectly) {
    // The parser never calls them; called anyway they give these values.
    StandardFunctionTable table;
    // Each result stays on the stack, so the slot number read grows from 1 to 4. The IFF pair
    // takes nothing and adds one value. The PICKN pair replaces the 1.0 pushed before each call,
    // which is why the index ends at 4 and not 6.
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

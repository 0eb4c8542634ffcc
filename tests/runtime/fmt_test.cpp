/*
 * Checks the formatting of numbers as text, the classifiers that decide whether a text is a
 * number, and money division, each against literal expected results. Most tests walk a table of
 * cases, and nearly all of these attach the input to the failure message. Tests that provoke a
 * consistency failure install a recording handler first, then check both what was recorded and the
 * value the call still returns. The dollar expectations depend on the process-wide currency symbol
 * in gv, so a test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/comma_locale.h"
#include "support/recording_handler.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvtolerance.h"

namespace {

TEST(Fmt, PrintfRulesIntoANewString) {
    EXPECT_EQ(fmt("%s-%05d|%-4s|%c", "ab", 42, "x", 'z'), "ab-00042|x   |z");
    EXPECT_EQ(fmt("%.3f %X %%", 1.5, 255u), "1.500 FF %");
    EXPECT_EQ(fmt("%s", ""), "");
    // Longer than any fixed work area.
    const std::string big(5000, 'q');
    EXPECT_EQ(fmt("<%s>", big.c_str()), "<" + big + ">");
}

// formatNumStr edits the digits as text and does no arithmetic: 12.3456 at 2 decimals loses its
// tail and becomes 12.34, while -1234.5 gains a zero. The sign is judged on the whole input, not
// on the cut result, which is why -0.00 loses it but -0.001 keeps it.
TEST(FormatNumStr, DisplayForms) {
    struct Case {
        const char* text;
        int decimals;
        bool thousands, currency;
        const char* expected;
    };
    // Grouping example: in 1234567 a comma follows the 1 (6 digits to come) and the 4 (3 to come),
    // but not the 7 (0 to come).
    const Case cases[] = {
        {"1234567.891", 2, true, true, "$1,234,567.89"},
        {"-1234.5", 2, false, false, "-1234.50"},
        {"12.3456", 2, false, false, "12.34"},  // cut, never rounded
        {"12.999", 0, false, false, "12"},      // no point with 0 decimals
        {".5", 2, false, false, "0.50"},
        {"-.5", 1, false, false, "-0.5"},
        {"12.", 2, false, false, "12.00"},
        {"+5", 1, false, false, "+5.0"},
        {"   42", 0, false, false, "42"},      // leading blanks dropped
        {"-5", 2, false, true, "-$5.00"},      // sign before the currency symbol
        {"-0.00", 2, false, false, "0.00"},    // negative zero loses its sign
        {"-0.001", 2, false, false, "-0.00"},  // a real value keeps it though cut
        // Grouping: a comma where a positive multiple of 3 digits is still to come.
        {"123", 0, true, false, "123"},
        {"1234", 0, true, false, "1,234"},
        {"123456", 2, true, false, "123,456.00"},
        {"1234567", 0, true, true, "$1,234,567"},
        {"-1000", 0, true, false, "-1,000"},
        {"1234567890123456789012345", 0, true, false, "1,234,567,890,123,456,789,012,345"},
        // Not numbers, or with an exponent: unchanged, blanks and all.
        {"1.5E+10", 2, true, true, "1.5E+10"},
        {"  abc", 2, false, false, "  abc"},
        {"", 2, false, false, ""},
        {" 1 2", 2, false, false, " 1 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatNumStr(c.text, c.decimals, c.thousands, c.currency), c.expected);
    }
}

TEST(FormatNumStr, UsesTheProcessCurrencySymbol) {
    const std::string saved = gv->gvCurrencySymbol;
    gv->gvCurrencySymbol = "EUR ";
    // The symbol goes in as it stands, trailing blank included. This must stay an EXPECT: a
    // failing ASSERT would return before the restore below and leave the changed symbol to later
    // tests.
    EXPECT_EQ(formatNumStr("1234.5", 2, true, true), "EUR 1,234.50");
    gv->gvCurrencySymbol = saved;
}

// The input has 26 integer digits, one over the limit. It comes back unchanged, without the commas
// and decimals asked for.
TEST(FormatNumStr, MoreThan25IntegerDigitsIsAConsistencyFailure) {
    testsupport::InstalledRecordingHandler capture;
    EXPECT_EQ(formatNumStr("12345678901234567890123456", 2, true, false), "12345678901234567890123456");
    // ASSERT stops the test here if nothing was recorded, since indexing an empty list below would
    // be undefined.
    ASSERT_EQ(capture.codes().size(), 1u);
    EXPECT_EQ(capture.codes()[0], 2005);
    EXPECT_EQ(capture.expressions()[0], "digits <= 25");
}

// Here the value is rounded before it is formatted, unlike the cutting of number texts: -0.001 at
// 2 decimals rounds to negative zero and shows as 0.00, where the text "-0.001" gives -0.00.
TEST(FmtNumber, RoundsAtTheDecimalsAndFormats) {
    struct Case {
        double value;
        int decimals;
        bool thousands, currency;
        const char* expected;
    };
    // 2.675 is stored slightly below the half, so it gives 2.67. The double nearest 1e24 is just
    // under it, so it prints 24 digits, not 25.
    const Case cases[] = {
        {1234567.891, 2, true, true, "$1,234,567.89"},
        {12345678.0, 2, true, false, "12,345,678.00"},
        {5, 3, false, true, "$5.000"},
        {0.0, 2, false, false, "0.00"},
        // Negative zero, given or produced by rounding, shows without a sign.
        {-0.0, 2, false, false, "0.00"},
        {-0.001, 2, false, false, "0.00"},
        {-0.004, 2, false, true, "$0.00"},
        {-0.006, 2, false, false, "-0.01"},
        // Exact halves round away from zero.
        {0.125, 2, false, false, "0.13"},
        {-0.125, 2, false, false, "-0.13"},
        {0.375, 2, false, false, "0.38"},
        {2.5, 0, false, false, "3"},
        {-2.5, 0, false, false, "-3"},
        {0.5, 0, false, false, "1"},
        {1234.5, 0, true, false, "1,235"},
        // Values whose binary form lies below or above the half go by that.
        {2.675, 2, false, false, "2.67"},
        {1.005, 2, false, false, "1.00"},
        {999.995, 2, true, false, "1,000.00"},
        {0.5, 1, false, false, "0.5"},  // exact at one place: no rounding at all
        // 25 integer digits is the most; the %25 width pads nothing away.
        {1e24, 0, false, false, "999999999999999983222784"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.decimals);
        EXPECT_EQ(fmt(c.value, c.decimals, c.thousands, c.currency), c.expected);
    }
}

TEST(FmtNumber, TooLargeAValueIsAConsistencyFailure) {
    testsupport::InstalledRecordingHandler capture;
    const HVString out = fmt(1e30, 2, true, false);
    ASSERT_EQ(capture.codes().size(), 1u);
    EXPECT_EQ(capture.expressions()[0], "digits <= 25");
    // 1e30 has 31 integer digits. The two decimals are present, but the grouping asked for is not
    // applied.
    EXPECT_EQ(out, "1000000000000000019884624838656.00");  // handed back as the library wrote it
}

// Number texts are stored and read back as the suite wrote them, so a locale
// whose decimal point is a comma changes none of them.
TEST(FmtNumber, PrintsAPointUnderACommaDecimalLocale) {
    testsupport::CommaDecimalLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    EXPECT_EQ(fmt(12.5, 4, false, false), "12.5000");
    // The comma expected here is the thousands separator; the decimal mark remains a point.
    EXPECT_EQ(fmt(-1234.5, 2, true, true), "-$1,234.50");
    EXPECT_EQ(fmt("%.2f|%lf", 1.25, 0.5), "1.25|0.500000");
}

// A result of 0 means a number, 1 means not. digits counts only those before the point, so +.5 has
// 0 digits and 1 decimal. esign is 1 for either exponent sign: 15E-30 gives digits 2, esign 1,
// expDigits 2. An exponent needs its sign (1e3 fails), and after a point it needs a decimal and a
// capital E (1.E+3 and 1.5e+3 fail).
TEST(AnalyzeNumber, Grammar) {
    struct Case {
        const char* text;
        int result, sign, digits, dpoint, decimals, esign, expDigits;
    };
    const Case numbers[] = {
        {"123", 0, 0, 3, 0, 0, 0, 0},    {"-12.50", 0, 1, 2, 1, 2, 0, 0}, {"+.5", 0, 1, 0, 1, 1, 0, 0},
        {"12.", 0, 0, 2, 1, 0, 0, 0},    {"15e+3", 0, 0, 2, 0, 0, 1, 1},  {"15E-30", 0, 0, 2, 0, 0, 1, 2},
        {"1.5E+3", 0, 0, 1, 1, 1, 1, 1}, {".5E-10", 0, 0, 0, 1, 1, 1, 2},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.text);
        // No case expects 9, so an output the call leaves unwritten shows up as a mismatch.
        int sign = 9, digits = 9, dpoint = 9, decimals = 9, esign = 9, expDigits = 9;
        EXPECT_EQ(analyze_number(c.text, sign, digits, dpoint, decimals, esign, expDigits), 0);
        EXPECT_EQ(sign, c.sign);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(dpoint, c.dpoint);
        EXPECT_EQ(decimals, c.decimals);
        EXPECT_EQ(esign, c.esign);
        EXPECT_EQ(expDigits, c.expDigits);
    }
    const char* notNumbers[] = {"",      "-",      "+",  ".",  "-.", ".e",  ".E+1", "1.5e+3", "1e3", "1E+",
                                "1.E+3", "1e+3.5", " 1", "1 ", "1-", "12a", "1..2", "--1",    "0x10"};
    for (const char* text : notNumbers) {
        SCOPED_TRACE(text);
        // Left unset because only the return value is checked for rejected texts; these outputs
        // must not be read here.
        int sign, digits, dpoint, decimals, esign, expDigits;
        EXPECT_EQ(analyze_number(text, sign, digits, dpoint, decimals, esign, expDigits), 1);
    }
}

// allZeros asks only that no nonzero digit occurs, so empty, blank and "abc" pass. isAlpha is true
// once a character other than a digit or point appears, so a blank, a minus or a slash is enough.
TEST(NumberTexts, ZerosBlanksAndLetters) {
    struct Case {
        const char* text;
        bool zeros, blank, alpha;
    };
    const Case cases[] = {
        {"", true, true, false},      {"   ", true, true, true},     {"-0.000", true, false, true},
        {"0.00", true, false, false}, {"0.01", false, false, false}, {"1/2", false, false, true},
        {"abc", true, false, true},   {"12.5", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(allZeros(c.text), c.zeros);
        EXPECT_EQ(is_blank(c.text), c.blank);
        EXPECT_EQ(isAlpha(c.text), c.alpha);
    }
}

TEST(NumberTexts, NullPointersAreConsistencyFailuresNamingTheArgument) {
    testsupport::InstalledRecordingHandler capture;
    const char* none = nullptr;
    int a, b, c, d, e, f;
    EXPECT_EQ(formatNumStr(none, 2, false, false), "");
    EXPECT_EQ(analyze_number(none, a, b, c, d, e, f), 1);
    EXPECT_EQ(fmt(none), "");
    // One handler records all three calls, so the expected names follow the call order above.
    EXPECT_EQ(capture.expressions(), (std::vector<std::string>{"numstr", "numstr", "format"}));
}

// The cutoff lies between 5e-10 and 2e-9 and ignores the divisor's sign. Only the divisor is
// tested: a numerator of 1e-9 over 2e-9 still gives 0.5.
TEST(MoneyDivide, TinyDivisorsCountAsZero) {
    struct Case {
        double numerator, divisor, quotient;
    };
    const Case cases[] = {
        {10.0, 4.0, 2.5}, {10.0, 0.0, 0.0}, {10.0, 5e-10, 0.0}, {10.0, -5e-10, 0.0}, {1e-9, 2e-9, 0.5},
    };
    for (const Case& c : cases) EXPECT_EQ(hvMoneyDivide(c.numerator, c.divisor), c.quotient) << c.divisor;
}

}  // namespace

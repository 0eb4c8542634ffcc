/*
 * Runs whole expressions through Calc and compares the results, so parsing and evaluation are
 * exercised together with the text functions. A table pairs expressions with their exact text,
 * covering cutting, trimming, searching, padding, number printing and field picking. Separate
 * tests cover the length cap on long results, printing under a comma-decimal locale and reads of
 * the process environment. Each test makes its own Calc, and the environment test removes the
 * variables it set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "expr_fixtures.h"
#include "runtime/globals.h"
#include "support/comma_locale.h"

using exprtest::Calc;

namespace {

struct TextCase {
    const char* text;
    std::string value;
};

TEST(StringFunctions, ValueTable) {
    // A MID$ start below 1 counts as 1 and leaves the length alone: start -3 with length 2 gives
    // ab. CHR$ keeps the low byte, 321 - 256 = 65 giving A, while 512 leaves 0 and gives nothing.
    // FMT$ takes the ties 2.5 to 3 and 0.125 to 0.13, where rounding to even would give 2 and
    // 0.12. The literals break after \xC4 and \xE4 because the B or b that follows is a hex digit
    // and would join the escape.
    const TextCase cases[] = {
        // cutting, with text abcdef
        {"LEFT$('abcdef', 2)", "ab"},
        {"LEFT$('abcdef', -1)", ""},
        {"LEFT$('abcdef', 99)", "abcdef"},
        {"LEFT$('abcdef', 2.9)", "ab"},
        {"RIGHT$('abcdef', 2)", "ef"},
        {"RIGHT$('abcdef', 6)", "abcdef"},
        {"RIGHT$('abcdef', 60)", "abcdef"},
        {"RIGHT$('abcdef', -2)", ""},
        {"MID$('abcdef', 3)", "cdef"},
        {"MID$('abcdef', 0)", "abcdef"},
        {"MID$('abcdef', 7)", ""},
        {"MID$('abcdef', 2, 3)", "bcd"},
        {"MID$('abcdef', 5, 10)", "ef"},
        {"MID$('abcdef', 2, -1)", ""},
        {"MID$('abcdef', -3, 2)", "ab"},
        {"MID$('abcdef', 6, 1)", "f"},
        {"MID$('', 1, 1)", ""},
        // trimming, case, order
        {"LTRIM$('  \tx')", "\tx"},
        {"RTRIM$('x  ')", "x"},
        {"RTRIM$('x\t ')", "x\t"},
        {"LTRIM$('   ')", ""},
        {"RTRIM$('   ')", ""},
        {"LCASE$('\xC4"
         "BC')",
         "\xC4"
         "bc"},
        {"UCASE$('\xE4"
         "bc1')",
         "\xE4"
         "BC1"},
        {"REVERSE$('abc')", "cba"},
        {"REVERSE$('')", ""},
        // searching
        {"FROM$('a=b=c', '=')", "b=c"},
        {"UPTO$('a=b=c', '=')", "a"},
        {"FROM$('a=b=c', '+')", ""},
        {"UPTO$('a=b=c', '+')", ""},
        {"FROM$('abc', '')", "abc"},
        {"UPTO$('abc', '')", ""},
        {"FROM$('abc', 'c')", ""},
        // bytes and padding
        {"CHR$(65)", "A"},
        {"CHR$(321)", "A"},
        {"CHR$(65.9)", "A"},
        {"CHR$(0)", ""},
        {"CHR$(512)", ""},
        {"STRING$(3, 42)", "***"},
        {"STRING$(3, '')", ""},
        {"STRING$(2, 'xyz')", "xx"},
        {"STRING$(2, 0)", ""},
        {"STRING$(-2, 'x')", ""},
        {"STRING$(-2, 42)", ""},
        {"SPACE$(0)", ""},
        {"SPACE$(3)", "   "},
        {"SPACE$(-1)", ""},
        // numbers
        {"STR$(100)", "100"},
        {"STR$(-2.5)", "-2.5"},
        {"STR$(0)", "0"},
        {"STR$(12.5)", "12.5"},
        {"STR$(0.1)", "0.1"},
        {"STR$(1/3)", "0.3333333333333333"},
        {"STR$(-0)", "-0"},
        {"STR$(1e30)", "1000000000000000019884624838656"},
        {"STR$(-1e25)", "-10000000000000000905969664"},
        {"FMT$(1234.5, 2)", "1234.50"},
        {"FMT$(1234.5, 2, 1)", "1,234.50"},
        {"FMT$(1234.5, 2, 1, 1)", "$1,234.50"},
        {"FMT$(-1234.5, 2, 1, 1)", "-$1,234.50"},
        {"FMT$(1234.5, 2, 0, 1)", "$1234.50"},
        {"FMT$(-0.001, 2)", "0.00"},
        {"FMT$(1234567, 0, 1)", "1,234,567"},
        {"FMT$(5, 0)", "5"},
        {"FMT$(2.5, 0)", "3"},
        {"FMT$(0.125, 2)", "0.13"},
        {"FMT$(5, -3)", "5"},
        {"FMT$(5, 2.9)", "5.00"},
        {"FMT$(1e30, 2, 1)", "1,000,000,000,000,000,019,884,624,838,656.00"},
        {"FMT$(-1e30, 0, 0, 1)", "-$1000000000000000019884624838656"},
        {"FMT$(1e24, 0, 1)", "999,999,999,999,999,983,222,784"},  // the double nearest 10^24
        // fields
        {"PICK$('a,b,,c', ',', 3)", ""},
        {"PICK$('a,b,,c', ',', 4)", "c"},
        {"PICK$('a,b,,c', ',', 0)", "a"},
        {"PICK$('a,b,,c', ',', 9)", ""},
        {"PICK$('a;b,c', ',;', 2)", "b"},
        {"PICK$('a,b', '', 1)", "a,b"},
        {"PICK$('a,b', '', 2)", ""},
        {"CITYSTATEZIP$('Springfield', 'IL', 'z')", "Springfield, IL   z"},
        {"CITYSTATEZIP$('Springfield', '', 'z')", "Springfield   z"},
        {"CITYSTATEZIP$('Springfield', ' ', '  ')", "Springfield"},
        {"CITYSTATEZIP$(' Springfield ', 'IL', '')", " Springfield , IL"},
    };
    Calc calc;
    // EXPECT_EQ lets the loop go on after a failed row, and the streamed expression tells which
    // row it was.
    for (const TextCase& c : cases) EXPECT_EQ(calc.run(c.text), c.value) << c.text;
}

TEST(StringFunctions, RepeatsStopAtAMegabyte) {
    Calc calc;
    // A larger count is cut to 1024 * 1024 = 1048576, not refused. The count 1e300 fits no integer
    // type, so the cut has to come before any conversion to an integer.
    EXPECT_EQ(calc.number("LEN(SPACE$(2000000))"), 1048576);
    EXPECT_EQ(calc.number("LEN(STRING$(2000000, 42))"), 1048576);
    EXPECT_EQ(calc.number("LEN(STRING$(1e300, 'x'))"), 1048576);
    EXPECT_EQ(calc.number("LEN(FMT$(1, 1e300))"), 1048578);  // "1." and the decimals
}

TEST(StringFunctions, NumbersPrintWithAPointInAnyLocale) {
    testsupport::CommaDecimalLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    Calc calc;
    // printf-style formatting would write -2,5 in such a locale. The comma in 1,234.50 is the
    // thousands separator FMT$ was asked for, not the locale's decimal mark.
    EXPECT_EQ(calc.run("STR$(-2.5)"), "-2.5");
    EXPECT_EQ(calc.run("FMT$(1234.5, 2, 1)"), "1,234.50");
    EXPECT_EQ(calc.run("FMT$(1e30, 1)"), "1000000000000000019884624838656.0");
}

// The refused variables are really set, so their empty results come from GETENV$ holding them back
// and not from their absence. Their names mix upper and lower case, which pins that the check
// ignores case.
TEST(StringFunctions, GetenvReadsTheEnvironmentButNoSecrets) {
    ::setenv("MIGRATA_EXPR_PLAIN", "plain value", 1);
    ::setenv("MIGRATA_DB_PASSWORD", "hunter2", 1);
    ::setenv("migrata_passwordfile", "x", 1);
    ::setenv("MIGRATA_CLIENT_SECRET", "s3", 1);
    ::setenv("MigrataSecretKey", "s4", 1);
    ::unsetenv("MIGRATA_EXPR_UNSET");
    Calc calc;
    EXPECT_EQ(calc.run("GETENV$('MIGRATA_EXPR_PLAIN')"), "plain value");
    EXPECT_EQ(calc.run("GETENV$('MIGRATA_EXPR_UNSET')"), "");
    EXPECT_EQ(calc.run("GETENV$('')"), "");
    // The name is streamed on failure because the expected text is the same for all of these
    // variables.
    for (const char* name :
         {"MIGRATA_DB_PASSWORD", "migrata_passwordfile", "MIGRATA_CLIENT_SECRET", "MigrataSecretKey"})
        EXPECT_EQ(calc.run(std::string("GETENV$('") + name + "')"), "") << name;
    ::unsetenv("MIGRATA_EXPR_PLAIN");
    ::unsetenv("MIGRATA_DB_PASSWORD");
    ::unsetenv("migrata_passwordfile");
    ::unsetenv("MIGRATA_CLIENT_SECRET");
    ::unsetenv("MigrataSecretKey");
}

}  // namespace

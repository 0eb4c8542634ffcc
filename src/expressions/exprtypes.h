// The type codes of the expression language and the number rules every part
// of it shares.
//
// At run time only two kinds of value exist, numbers and strings. Symbols,
// function parameters and the parser use a wider set of type codes; calcType
// says which kind of value a code travels as.
#pragma once

#include <cstdint>
#include <string>

// ExprTypeCode: the type codes of symbols, function parameters and the parser.
enum ExprTypeCode : int {
    EXPR_NONE = 0,         // no parameter
    EXPR_INTEGER = 1,      // integer
    EXPR_NUMBER = 3,       // number (a value kind)
    EXPR_YESNO = 4,        // yes/no
    EXPR_CHAR = 5,         // single character
    EXPR_DATE = 6,         // date (a day number)
    EXPR_TIME = 7,         // time of day (milliseconds)
    EXPR_TEXT = 8,         // text (a value kind)
    EXPR_ANY_VAR = 14,     // parameter: any variable, passed as the symbol itself
    EXPR_NUM_VAR = 15,     // parameter: a variable of a number kind
    EXPR_EITHER_VAR = 16,  // parameter: a variable of either kind
};

// The kind of value a type code travels as: EXPR_TEXT for 5, 8, 9, 11, 12, 13
// and 17, EXPR_NUMBER for every other code.
int calcType(int typeCode);

namespace exprnum {

// A number used as a count, position, code, flag, day number or index: the
// value truncated toward zero; NaN and values outside the 32-bit range give
// -2147483648.
int32_t toInt32(double value);

// The number at the start of a text, as the C library's atof reads it in the
// "C" locale: leading white space, a sign, digits, a point, decimals, an
// exponent; 0 when the text does not start with a number. Never reads "inf",
// "nan" or hexadecimal forms, and never depends on the process's locale.
double readNumber(const char* text);

// A number as a result text: exactly `decimals` decimals, a point as decimal
// separator whatever the process's locale, no thousands separators and no
// currency symbol (an exact half rounds away from zero). NaN and infinity are
// no numbers a caller could store: they print as 0.
std::string numberText(double value, int decimals);

}  // namespace exprnum

// The formatter and the number text helpers.
#pragma once

#include "runtime/hvstring.h"

// A new string formatted by the printf rules of the "C" locale: numbers print
// with a point whatever the process's locale.
HVString fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The value to print with "%.*f" at this many decimals so that an exact half
// rounds away from zero, as the suite's figures do: the neighbouring double
// further from zero for an exact half, the value itself otherwise (a double
// such as 0.285 lies off the half and rounds to its nearer neighbour).
double halfAwayFromZero(double value, int decimals);

// The display form of a number (printed in the "C" locale): the value rounded to `decimals` places (an
// exact half rounds away from zero), then formatNumStr with the same flags.
HVString fmt(double value, int decimals, bool thousands, bool currency);

// The display form of a number text: leading blanks dropped, a minus sign kept
// unless every digit is zero, the currency symbol (gvCurrencySymbol) when asked,
// the integer digits ("0" when there are none) grouped by "," when asked, and
// exactly `decimals` decimal digits, cut (never rounded) or padded with zeros.
// A text that is not a number by analyze_number, or that has an exponent, comes
// back unchanged. More than 25 integer digits is a consistency failure
// ("digits <= 25") and the text comes back unchanged.
HVString formatNumStr(const char* numstr, int decimals, bool thousands, bool currency);

// 0 when the whole text is a number, 1 when not. Grammar: an optional sign;
// then digits, optionally a point and more digits, or a point and at least one
// digit; then optionally an exponent: "e" or "E" directly after integer digits,
// only "E" after decimal digits, never after a bare point, always followed by
// "+" or "-" and at least one digit. No blanks anywhere. Every output is set
// to 0 first; sign, dpoint and esign are 1 when present.
int analyze_number(const char* numstr, int& sign, int& digits, int& dpoint, int& decimals, int& esign,
                   int& expDigits);

// True when the text holds no digit 1 to 9.
bool allZeros(const char* text);
// True when the text is empty or only blanks.
bool is_blank(const char* text);
// True when the text holds a character other than a digit or ".".
bool isAlpha(const char* text);

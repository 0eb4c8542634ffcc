// Number text of the field classes. Field values cross between definitions as
// text, so reading and writing numbers must not depend on the process's C
// locale (a user interface may switch it to one whose decimal point is a comma).
#pragma once

#include <cstdint>
#include <string>

namespace fldnum {

// The number at the start of a text, read as the C library's atof reads it:
// leading white space, a sign, digits with at most one point, an exponent
// (e or E, a sign, digits); reading stops at the first character that cannot
// belong. 0 when no digit is found; beyond the range of a double, infinity.
// Never reads "inf", "nan" or hexadecimal forms.
double readDouble(const char* text);

// The integer at the start of a text, as atol reads it: leading white space, a
// sign, digits; 0 when there are none; held to the 32-bit range.
int32_t readInt32(const char* text);

// "%.*f" of the value, an exact half rounded away from zero as the suite's
// formatter does (a negative count of decimals means 6), right-aligned
// with blanks to `width` characters when it is shorter.
std::string fixed(double value, int decimals, int width = 0);

// The empty value of number and money fields: IEEE negative zero.
bool isEmptyNumber(double value);
double emptyNumber();

}  // namespace fldnum

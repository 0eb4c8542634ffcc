#include "expressions/exprtypes.h"

#include <cmath>

#include "records/fldnum.h"
#include "runtime/fmt.h"

int calcType(int typeCode) {
    switch (typeCode) {
        case 5:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
        case 17:
            return EXPR_TEXT;
        default:
            return EXPR_NUMBER;
    }
}

namespace exprnum {

int32_t toInt32(double value) {
    // The comparison is false for NaN as well.
    if (!(value >= -2147483648.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double readNumber(const char* text) { return fldnum::readDouble(text); }

std::string numberText(double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    // From 10^24 on a double has no fraction left to round, and the display
    // form would only report its 25-digit limit before handing back this same
    // text.
    if (std::fabs(value) >= 1e24) return fldnum::fixed(value, decimals);
    return fmt(value, decimals, false, false);
}

}  // namespace exprnum

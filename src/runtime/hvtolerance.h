// The program-wide tolerances of amounts, fixed for the whole run.
#pragma once

#include <cmath>

// Two amounts closer than this are equal; money checks and rounding allow it.
constexpr double HV_AMOUNT_TOLERANCE = 0.00001;
// A money divisor smaller than this in size counts as zero.
constexpr double HV_DIVISOR_ZERO = 1e-9;

// The quotient of two money figures; 0 when the divisor counts as zero.
inline double hvMoneyDivide(double numerator, double divisor) {
    return std::fabs(divisor) < HV_DIVISOR_ZERO ? 0.0 : numerator / divisor;
}

// Day numbers of the suite's date fields (0 is the empty date), shared by the
// date fields and the report-selection dates.
#pragma once

#include <cstdint>

// Year, month and day of a day number; all three 0 for the empty date (0 or
// below). Wide arithmetic: any stored 32-bit value splits without overflow.
void dayToInts(int32_t value, int* year, int* month, int* day);

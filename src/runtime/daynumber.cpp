#include "runtime/daynumber.h"

void dayToInts(int32_t value, int* year, int* month, int* day) {
    if (value <= 0) {
        *year = *month = *day = 0;
        return;
    }
    int64_t j = 4 * (int64_t(value) - 1721119) - 1;
    int64_t y = j / 146097;
    j -= 146097 * y;
    int64_t d = j / 4;
    j = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * j;
    d = (d + 4) / 4;
    int64_t m = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * m;
    d = (d + 5) / 5;
    int64_t yr = 100 * y + j;
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        ++yr;
    }
    *year = int(yr);
    *month = int(m);
    *day = int(d);
}

/*
 * Fills a new function table by running five registration functions, one per group.
 */
#include "expressions/stdfunctions.h"

StandardFunctionTable::StandardFunctionTable() {
    registerNumericFunctions(*this);
    registerDateFunctions(*this);
    registerStringFunctions(*this);
    registerNameFunctions(*this);
    registerEvalFunctions(*this);
}

// Consistency checks of the conversion engine, reported with code 2005 under
// the source file "hvconv"; when the handler returns, the caller gets false.
#pragma once

#include "runtime/errhandler.h"

namespace conversion_detail {

inline bool convCheck(bool ok, const char* expression, int line) {
    if (!ok) assertFailed(HV_CONSISTENCY_CHK, expression, "hvconv", line);
    return ok;
}

}  // namespace conversion_detail

#define CONV_CHECK(cond, text) (::conversion_detail::convCheck(static_cast<bool>(cond), text, __LINE__))

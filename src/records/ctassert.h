// Consistency checks of the record layer. A failed check is reported with code
// 2005 under the source file "hvctfile" and the given expression text; when the
// handler returns (Ignore, or a test's recording handler) the caller gets false
// and must leave its data untouched.
#pragma once

#include "runtime/errhandler.h"

namespace records_detail {

inline bool ctCheck(bool ok, const char* expression, int line) {
    if (!ok) assertFailed(HV_CONSISTENCY_CHK, expression, "hvctfile", line);
    return ok;
}

}  // namespace records_detail

#define CT_CHECK(cond, text) (::records_detail::ctCheck(static_cast<bool>(cond), text, __LINE__))

// Consistency checks of the record layer. A failed check is reported with code
// 2005 under the source file "hvctfile" and the given expression text; when the
// handler returns (Ignore, or a test's recording handler) the caller gets false
// and must leave its data untouched.
#pragma once

#include "runtime/errhandler.h"

#define CT_CHECK(cond, text) (::consistencyCheck(static_cast<bool>(cond), text, "hvctfile", __LINE__))

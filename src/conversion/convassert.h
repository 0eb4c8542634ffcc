// Consistency checks of the conversion engine, reported with code 2005 under
// the source file "hvconv"; when the handler returns, the caller gets false.
#pragma once

#include "runtime/errhandler.h"

#define CONV_CHECK(cond, text) (::consistencyCheck(static_cast<bool>(cond), text, "hvconv", __LINE__))

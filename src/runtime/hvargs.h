// Argument checks of the base runtime's helpers.
#pragma once

#include "runtime/errhandler.h"

// True when the pointer argument is set; otherwise reports a consistency
// failure whose expression text is the argument's name, and gives false so the
// helper can return without touching it.
#define HV_CHECK_ARG(p) \
    ((p) != nullptr ? true : ((void)assertFailed(HV_CONSISTENCY_CHK, #p, __FILE__, __LINE__), false))

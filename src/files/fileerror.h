// Throw mode of the file objects, and what the flat-file layer gives the
// fatal-error handler.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/fatal.h"

// The one place a file object in throw mode throws, in place of a fatal report.
[[noreturn]] void throwErrException(int code, int16_t location, int isamError, uint32_t osError,
                                    const std::string& message, const std::string& traceback);

// Sets the file layer's members of the fatal-error hooks: releasing the calling
// thread's global file locks, the lock owner shown for a lock time-out, and the
// true-modal state around the error dialog.
void installFileLayerFatalHooks();

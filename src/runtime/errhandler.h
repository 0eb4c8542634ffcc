// The one door for failures the program cannot recover from.
//
// A reporting site names its source file (setErrorSourceFile) and calls
// errorHandlerBase with an error-table code, a location number unique within
// the calling function, a message (may be empty) and the interactive switch.
// The handler ends the process for every report but the soft assertions
// (2013 to 2015) and a Retry (4) or Ignore (5) answer, which it returns.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/errtable.h"

class FatalErrorHandler {
public:
    virtual ~FatalErrorHandler() = default;
    virtual int handle(int code, int16_t location, const char* message, bool interactive) = 0;
};

// Installs the process's handler (not owned); null restores the built-in one,
// which writes the report to standard error and ends the process.
void setFatalErrorHandler(FatalErrorHandler* handler);
FatalErrorHandler* fatalErrorHandler();

int errorHandlerBase(int code, int16_t location, const char* message, bool interactive);

// The handler is at work on some report: a second fatal report would only
// stack up behind it, so waits that end in one give up quietly instead.
bool errorHandlerBusy();

// Reports a failed consistency check: "Line Number: %d\nFailed Expression: %s".
int assertFailed(int code, const char* expression, const char* file, int line);

// The soft assertions: never interactive, answered with Ignore.
inline bool isSoftAssertCode(int code) { return code >= hverr::ASSERT && code <= hverr::ASSERT_LAST; }

// The exit status of a fatal error: Linux keeps 8 bits, and 0 would read as success.
int fatalExitStatus(int code);

// "code-location[-isam][-windows][-EXCEPTION]" and the matching XML attributes.
void errorHandlerBuildErrNo(std::string& number, std::string& attributes, uint32_t flags, int code,
                            int location, int isamError, int uerr, uint32_t windowsError,
                            uint32_t exceptionCode);

#define HV_CONSISTENCY_CHK hverr::CONSISTENCY_CHK

// A consistency check that goes on when the handler returns: reports a failed
// one under the given source file and answers whether it held.
inline bool consistencyCheck(bool ok, const char* expression, const char* file, int line) {
    if (!ok) assertFailed(HV_CONSISTENCY_CHK, expression, file, line);
    return ok;
}
#define HV_ASSERT(expr) ((expr) ? (void)0 : (void)assertFailed(HV_CONSISTENCY_CHK, #expr, __FILE__, __LINE__))

/*
 * Routes fatal reports to the installed handler, or to a built-in one that prints to standard
 * error and ends the process. errorHandlerBase looks the handler up for each report, so a new one
 * takes effect with the next report. assertFailed feeds failed checks into the same path, and
 * errorHandlerBuildErrNo composes the error number in a plain and an XML form.
 */
#include "runtime/errhandler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/winerror.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Reports to standard error and ends the process; stands in until the
// application installs the full handler with its log and dialogs.
class StderrHandler : public FatalErrorHandler {
public:
    int handle(int code, int16_t location, const char* message, bool) override {
        const ErrorTableEntry* row = getErrorTableEntry(code);
        // Read before the report is put together, since later calls could replace the thread's
        // last error.
        const uint32_t windowsError = platform::getLastError();
        if (isSoftAssertCode(code)) return 5;
        std::string number, attributes;
        errorHandlerBuildErrNo(number, attributes, row->flags, code, location, 99999, 99999, windowsError,
                               errThreadState().exceptionCode);
        std::string traceback = currentTraceback(0, false);
        if (traceback.empty()) traceback = "* * * Not Available * * *\n";
        std::fprintf(stderr, "Error %s %s has occurred\n%s%s%s", number.c_str(), row->message,
                     message && *message ? message : "", message && *message ? "\n" : "", traceback.c_str());
        // _Exit runs no exit handlers or static destructors and need not write out buffered
        // streams, so they are flushed here first.
        std::fflush(nullptr);
        std::_Exit(fatalExitStatus(code));
    }
};

StderrHandler stderrHandler;
std::atomic<FatalErrorHandler*> installedHandler{nullptr};

}  // namespace

void setFatalErrorHandler(FatalErrorHandler* handler) {
    // Release pairs with the acquire in fatalErrorHandler: a thread that sees the new pointer also
    // sees the object built behind it. The handler must outlive its installation.
    installedHandler.store(handler, std::memory_order_release);
}

FatalErrorHandler* fatalErrorHandler() {
    FatalErrorHandler* h = installedHandler.load(std::memory_order_acquire);
    return h ? h : &stderrHandler;
}

int errorHandlerBase(int code, int16_t location, const char* message, bool interactive) {
    return fatalErrorHandler()->handle(code, location, message ? message : "", interactive);
}

bool errorHandlerBusy() { return gv->gvInErrorHandler.load() != 0; }

int assertFailed(int code, const char* expression, const char* file, int line) {
    std::string text =
        "Line Number: " + std::to_string(line) + "\nFailed Expression: " + (expression ? expression : "");
    setErrorSourceFile(file);
    return errorHandlerBase(code, 0, text.c_str(), true);
}

int fatalExitStatus(int code) {
    const int low = code & 0xFF;
    // 2013 gives 221; 2048 has a zero low byte and gives 1.
    return low != 0 ? low : 1;
}

void errorHandlerBuildErrNo(std::string& number, std::string& attributes, uint32_t flags, int code,
                            int location, int isamError, int uerr, uint32_t windowsError,
                            uint32_t exceptionCode) {
    char buf[64];
    number = std::to_string(code) + "-" + std::to_string(location);
    attributes = "HVI=\"" + std::to_string(code) + "\" Location=\"" + std::to_string(location) + "\"";
    if (flags & ERRF_ISAM) {
        // isamError wins over uerr unless it is 0. Code 100 at location 7 with isamError 0, uerr
        // 12 and Windows error 5 becomes 100-7-12-5.
        const int isam = isamError != 0 ? isamError : uerr;
        number += "-" + std::to_string(isam);
        attributes += " Ctree=\"" + std::to_string(isam) + "\"";
    }
    if (!(flags & ERRF_NO_WINERR)) {
        // The cast shows the error as signed, so 0xFFFFFFFF appears as -1.
        number += "-" + std::to_string(int32_t(windowsError));
        attributes += " Windows=\"" + std::to_string(int32_t(windowsError)) + "\"";
    }
    if (flags & ERRF_EXCEPTION) {
        std::snprintf(buf, sizeof buf, "%X", exceptionCode);
        number += "-";
        number += buf;
        attributes += " Windows=\"";
        attributes += buf;
        attributes += "\"";
    }
}

// The full fatal-error handler: one report at a time for the whole process, an
// error record kept safe before anything is shown, the error dialog, the record
// appended to the XML error log, and the end of the process. Also the last line of
// defence: fatal signals and uncaught C++ exceptions become reports of their own,
// and the exception that file objects opened in throw mode raise.
//
// A report is built first, with no effect on the process (buildFatalReport): the
// texts, the error record and the course to take. The handler then acts on it.
//
// The handler reaches layers above the runtime (flat-file locks, the ISAM engine,
// the task table, the windows) only through the hooks those layers install at
// start-up; a hook not installed is skipped.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "ui/interaction.h"

// The owner of a flat-file lock as its lock-owner record tells it.
struct LockOwnerInfo {
    bool ok = false;      // the owner record was read
    std::string message;  // why not, when it was not
    std::string userId;
    int32_t loginNumber = 0;
    platform::LocalTime lockTime;
    std::string tracebackPath;
};

// One row of a task table, as the error record lists it.
struct ActiveTaskRow {
    std::string systemCode;       // two letters
    std::string systemShortName;  // shown as "<name> System Menu" for a row without description
    std::string userId;
    int32_t loginNumber = 0;
    int32_t taskId = 0;
    std::string description;
};

// The ISAM engine's error values: its user error, its ISAM error and its system I/O code.
struct IsamErrorValues {
    int16_t uerr = 0;
    int16_t isamError = 0;
    int16_t sysiocod = 0;
};

struct FatalErrorHooks {
    // Flat files: releases every global file lock of the calling thread.
    std::function<void()> releaseGlobalLocks;
    // Flat files: opens the named file shared and quietly and reads its lock owner;
    // nothing when the file does not open.
    std::function<std::optional<LockOwnerInfo>(const std::string& fileName)> lockOwner;
    // Records: whether an ISAM transaction is open, and its abort.
    std::function<bool()> inTransaction;
    std::function<void()> abortTransaction;
    // Records: closes the database without reports and unloads the engine.
    std::function<void()> closeDatabase;
    // Engine: its error values, nothing while no engine instance exists.
    std::function<std::optional<IsamErrorValues>()> isamErrors;
    // Task tracking: the filtered task table and the tracker's own table; nothing
    // when there is no tracker or no table.
    std::function<std::optional<std::vector<ActiveTaskRow>>()> filteredTaskTable;
    std::function<std::optional<std::vector<ActiveTaskRow>>()> ownTaskTable;
    // Windows: disables the thread's other windows while the error is shown, and
    // enables them again; the window termination before the process ends.
    std::function<int()> beginTrueModal;
    std::function<void(int cookie)> endTrueModal;
    std::function<void()> endUserInterface;
    // The work under way (the conversion run): told of a report before it is
    // shown (the error code, the report's message), it puts on the record what
    // it must and answers words for the report to add for the user ("" for
    // none). Called once: it is cleared first.
    std::function<std::string(int code, const std::string& message)> workStopped;
    // Ends the process for the error code (immediately: without flushing streams).
    // Tests replace it; the default flushes and exits with fatalExitStatus(code).
    std::function<void(int code, bool immediately)> endProcess;
};

// What a report is made of: the call, and what the handler found when it began.
struct FatalReportInput {
    int code = 0;
    int16_t location = 0;
    std::string message;
    bool interactive = false;
    uint32_t windowsError = 0;                    // the thread's last error as it stood
    std::optional<IsamErrorValues> engineValues;  // asked only for the engine's rows
    uint32_t exceptionCode = 0;                   // the thread's structured-exception code
    std::string sourceFile;                       // name and extension, in lower case
    std::string caller;                           // the function that reported
    std::string traceback;                        // one function a line, innermost first
    std::string xmlTraceback;
    int32_t taskId = 0;
    std::optional<LockOwnerInfo> lockOwner;  // asked only for a lock time-out
    int handlerDepth = 1;                    // 2 for a report made inside another
    bool fromSignal = false;                 // a fatal signal or an uncaught exception
    bool exitStarted = false;                // the program is shutting down
    bool dataFolderKnown = true;             // the data folder has its id
    std::string appName = "Migrata";
    std::string releaseDate;
    std::string versionNumber;
};

// What the handler does with a report.
enum class FatalCourse {
    ShowNotSave,  // a report inside another: shown, never saved, the process ends
    EndAtOnce,    // kept as pending, the process ends at once, before any dialog
    Answer,       // kept, logged, answered (by the user when interactive); OK ends the process
};

enum class FatalPrompt {
    None,         // not interactive: the quiet answer
    ShutdownBox,  // during shutdown: Abort, Retry, Ignore with the traceback
    ErrorDialog,  // the error dialog
};

struct FatalReport {
    int code = 0;
    bool soft = false;  // a soft assertion: never interactive
    bool interactive = false;
    std::string number;     // "1020-5-2"
    std::string title;      // "Migrata Fatal Error"
    std::string text;       // the display text
    std::string traceback;  // "* * * Not Available * * *" when the trace stack is empty
    std::string record;     // the error record (not made for a report inside another)
    FatalCourse course = FatalCourse::Answer;
    FatalPrompt prompt = FatalPrompt::None;
    int quietAnswer = ui::IDOK;     // the answer without the user: Ignore for soft assertions
    bool appendToLog = false;       // the record may go into the log
    bool logBeforePrompt = false;   // from a signal: the log has the record before anything is shown
    std::string shownNotSaved;      // ShowNotSave: the text shown and written to standard error
    std::string shutdownText;       // ShutdownBox: its text (its caption is the title)
    ui::ErrorDialogRequest dialog;  // ErrorDialog
};

// Builds the report: the error number, the display text, the XML record and every
// decision of the handler. No effect on the process; the global error file name
// and the record's surroundings (time, user, folders, task tables) are read as
// buildErrorRecord reads them.
FatalReport buildFatalReport(const FatalReportInput& input);

// The process's hooks; each layer sets its own members at start-up.
FatalErrorHooks& fatalErrorHooks();

// Releases every global file lock of the calling thread (through the flat-file hook).
void releaseGlobalLocks();

// The full handler (see errhandler.h for the contract of errorHandlerBase).
class HvFatalErrorHandler : public FatalErrorHandler {
public:
    int handle(int code, int16_t location, const char* message, bool interactive) override;

    // The application's name in titles ("<name> Fatal Error").
    void setAppName(const std::string& name);
    std::string appName() const;
};

HvFatalErrorHandler& fullErrorHandler();

// Writes the error record of a failed consistency check (code 2005, "Line
// Number: %d\nFailed Expression: %s") into the data folder's error log, as
// the handler would, without a dialog and without ending the process: for a
// finding the caller handles itself and the run goes on past. False when the
// record could not be written.
bool logConsistencyFailure(const char* expression, const char* file, int line);

// Installs the full handler as the process's handler, the fatal-signal handlers
// (segmentation fault, bus error, floating-point error, illegal instruction, abort)
// on an alternate stack, and the handler of uncaught C++ exceptions.
void installFatalErrorHandling(const std::string& appName = "Migrata");
// Restores the built-in handler and the signals' default handling.
void removeFatalErrorHandling();
// Gives the calling thread its own alternate signal stack, so that a stack overflow
// on it is still reported. Threads started by hvAfxBeginThread call it.
void prepareThreadForFatalSignals();

// A structured-exception record in the Windows form: the exception code and its
// parameters (for an access violation: operation type 0 read, 1 write; address).
struct FatalExceptionRecord {
    uint32_t code = 0;
    int parameterCount = 0;
    uint64_t parameters[2] = {0, 0};
};

constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du;
constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095u;
constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
constexpr uint32_t STATUS_FATAL_APP_EXIT = 0x40000015u;  // abort()
constexpr uint32_t EXCEPTION_CPP = 0xE06D7363u;          // an uncaught C++ exception

// Reports an unhandled exception: stores its code as the thread's exception code,
// removes the fatal-signal handlers (a fault during the report takes the system's
// default course) and reports 3001 for an access violation ("Operation type: %d"
// and "; Address: 0x%X" from its parameters), 3000 for any other code, from the
// source ".\hverr". Returns 0 when the handler returns.
int fatalExceptionFilter(const FatalExceptionRecord& record);

// Thrown by file objects opened in throw mode instead of reporting.
class HvFatalErrException : public std::exception {
public:
    HvFatalErrException(int code, int16_t location, int isamError, int osError, std::string message,
                        std::string traceback);
    const char* what() const noexcept override;

    int code() const { return code_; }
    int16_t location() const { return location_; }
    int isamError() const { return isamError_; }
    int osError() const { return osError_; }
    const std::string& message() const { return message_; }
    const std::string& traceback() const { return traceback_; }

private:
    int code_;
    int16_t location_;
    int isamError_;
    int osError_;
    std::string message_;
    std::string traceback_;
};

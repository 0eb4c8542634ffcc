#include "runtime/fatal.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <cstring>
#include <mutex>

#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/errlog.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

namespace {

// Seconds a report started by a fatal signal may take to reach the error log; past
// them the process is ended by the alarm (a fault inside the memory allocator, for
// one, can leave the report waiting for ever).
constexpr unsigned kSignalReportSeconds = 20;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Every "\n" becomes "\r\n", also one that already follows "\r".
std::string forDisplay(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The name and extension of a source path, in lower case.
std::string sourceFileName(const char* path) {
    if (!path) return std::string();
    std::string s(path);
    const size_t cut = s.find_last_of("\\/:");
    if (cut != std::string::npos) s.erase(0, cut + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

std::recursive_timed_mutex& handlerMutex() {
    // Made on first use and never destroyed: a report may run while statics go.
    static auto* mutex = new std::recursive_timed_mutex;
    return *mutex;
}

std::mutex appNameMutex;
std::string& appNameValue() {
    static auto* name = new std::string("Migrata");
    return *name;
}

// Set while the calling thread reports a fatal signal or an uncaught exception.
thread_local bool tlsReportFromSignal = false;

[[noreturn]] void endProcess(int code, bool immediately) {
    FatalErrorHooks& hooks = fatalErrorHooks();
    if (hooks.endProcess) hooks.endProcess(code, immediately);
    if (!immediately) std::fflush(nullptr);
    ::_exit(fatalExitStatus(code));
}

// The full error code goes to standard error as well: the exit status keeps 8 bits.
void reportToStderr(const std::string& title, const std::string& text) {
    const std::string line = title + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int messageBox(const std::string& text, const std::string& caption, int style) {
    ui::MessageRequest request;
    request.kind = ui::MessageRequest::SystemBox;
    request.text = text;
    request.caption = caption;
    request.style = style;
    request.icon = style & 0xF0;
    if ((style & 0xF) == 2)
        request.buttons = {{"&Abort", ui::IDABORT}, {"&Retry", ui::IDRETRY}, {"&Ignore", ui::IDIGNORE}};
    else
        request.buttons = {{"OK", ui::IDOK}};
    return ui::interaction().showMessage(request).result;
}

// What the handler holds while it runs; released in order when it returns, and
// released all the same when a hook throws.
class HandlerHold {
public:
    explicit HandlerHold(GlobalVarsThreadHV* tg) : tg_(tg) {}
    ~HandlerHold() {
        if (modal_) endModal();
        if (depthRaised_) --errThreadState().handlerDepth;
        if (inHandlerSet_) gv->gvInErrorHandler = 0;
        if (locked_) unlock();
        tg_->inErrorHandler = 0;
    }
    HandlerHold(const HandlerHold&) = delete;
    HandlerHold& operator=(const HandlerHold&) = delete;

    void lock() {
        std::recursive_timed_mutex& m = handlerMutex();
        if (platform::currentThreadId() == gv->gvMainThreadId) {
            // The main thread keeps the windows painted while it waits.
            while (!m.try_lock_for(std::chrono::milliseconds(10))) ui::interaction().doEvents();
        } else {
            m.lock();
        }
        locked_ = true;
        gv->gvInErrorHandler = 1;
        inHandlerSet_ = true;
    }
    void unlock() {
        if (!locked_) return;
        locked_ = false;
        handlerMutex().unlock();
    }
    void beginModal() {
        const auto& hook = fatalErrorHooks().beginTrueModal;
        cookie_ = hook ? hook() : 0;
        modal_ = true;
    }
    void endModal() {
        if (!modal_) return;
        modal_ = false;
        const auto& hook = fatalErrorHooks().endTrueModal;
        if (hook) hook(cookie_);
    }
    void raiseDepth() {
        ++errThreadState().handlerDepth;
        depthRaised_ = true;
    }
    void lowerDepth() {
        if (!depthRaised_) return;
        depthRaised_ = false;
        --errThreadState().handlerDepth;
    }
    void clearInHandler() {
        inHandlerSet_ = false;
        gv->gvInErrorHandler = 0;
    }

private:
    GlobalVarsThreadHV* tg_;
    bool locked_ = false;
    bool inHandlerSet_ = false;
    bool depthRaised_ = false;
    bool modal_ = false;
    int cookie_ = 0;
};

// The lock owner of a file lock time-out, as display text and XML.
void lockOwnerTexts(const LockOwnerInfo& info, std::string* text, std::string* xml) {
    if (info.ok) {
        const platform::LocalTime& t = info.lockTime;
        const std::string time =
            fmt("%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute, t.second);
        *text = fmt("User: %-10s  Login Number: %-5d  Locked at: %s\nLock Traceback Path: %s",
                    ("\"" + info.userId + "\"").c_str(), info.loginNumber, time.c_str(),
                    info.tracebackPath.c_str());
        *xml = "\r\n" +
               fmt("<LockInformation User=\"%-10s\" LoginNumber=\"%-5d\" LockTime=\"%s\" />",
                   xmlEscape(info.userId).c_str(), info.loginNumber, time.c_str()) +
               "\r\n" + "<LockTraceback>" + xmlEscape(info.tracebackPath) + "</LockTraceback>\r\n";
    } else if (!info.message.empty()) {
        *text = info.message;
        *xml = "\r\n<Message>" + xmlEscape(info.message) + "</Message>\r\n";
    }
}

// Acts on a report: keeps and logs its record, asks the user, ends the process or
// gives the answer back to the caller.
int actOnReport(const FatalReport& r, HandlerHold& hold) {
    FatalErrorHooks& hooks = fatalErrorHooks();
    if (r.course == FatalCourse::ShowNotSave) {
        if (r.interactive) messageBox(r.shownNotSaved, "", 0);
        reportToStderr(r.title, r.shownNotSaved);
        std::fflush(nullptr);
        hold.unlock();
        endProcess(r.code, false);
    }

    // The record is kept safe before anything is shown.
    const int pending = saveErrorToRegistry(r.record);
    if (r.course == FatalCourse::EndAtOnce) {
        reportToStderr(r.title, r.text);
        hold.unlock();
        endProcess(r.code, true);
    }
    bool appended = false;
    if (r.logBeforePrompt) {
        if (r.appendToLog && appendErrorLog(r.record)) clearRegistryEntry(pending);
        appended = true;
        ::alarm(0);
        if (r.interactive) hold.beginModal();
    }

    int answer = r.quietAnswer;
    if (r.prompt == FatalPrompt::ShutdownBox) {
        answer = messageBox(r.shutdownText, r.title, 0x32);
        if (answer == ui::IDABORT) answer = ui::IDOK;
    } else if (r.prompt == FatalPrompt::ErrorDialog) {
        answer = ui::interaction().showErrorDialog(r.dialog);
    }
    if (answer == -1) answer = ui::IDOK;

    // Into the log; the pending record goes once it is there.
    if (!appended && r.appendToLog && appendErrorLog(r.record)) clearRegistryEntry(pending);

    if (answer == ui::IDOK) {
        reportToStderr(r.title, r.text + "\n" + r.traceback);
        if (hooks.closeDatabase) hooks.closeDatabase();
        std::fflush(nullptr);
        if (hooks.endUserInterface) hooks.endUserInterface();
        hold.unlock();
        endProcess(r.code, false);
    }

    // Retry or Ignore: back to the caller.
    hold.endModal();
    hold.lowerDepth();
    hold.clearInHandler();
    hold.unlock();
    return answer;
}

}  // namespace

FatalErrorHooks& fatalErrorHooks() {
    static auto* hooks = new FatalErrorHooks;
    return *hooks;
}

void releaseGlobalLocks() {
    const auto& hook = fatalErrorHooks().releaseGlobalLocks;
    if (hook) hook();
}

void HvFatalErrorHandler::setAppName(const std::string& name) {
    std::lock_guard lock(appNameMutex);
    appNameValue() = name;
}

std::string HvFatalErrorHandler::appName() const {
    std::lock_guard lock(appNameMutex);
    return appNameValue();
}

HvFatalErrorHandler& fullErrorHandler() {
    static auto* handler = new HvFatalErrorHandler;
    return *handler;
}

namespace {

// The engine's answer when the operating system or the disk failed a call: its
// system code is then the call's errno.
constexpr int kEngineDiskFailure = 812;

// The words for a system error number the disk layer passes on; null for one
// that needs none.
const char* systemCauseText(int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
            return "The disk is full.";
        case EIO:
            return "The disk reported an I/O error: the file could not be written or read.";
        case EROFS:
            return "The disk is read-only.";
        case EACCES:
        case EPERM:
            return "Permission denied: the file or its folder may not be written.";
        default:
            return nullptr;
    }
}

// The same words for the Windows error of a failed call on a plain file, which
// the number shows only as a code.
const char* windowsCauseText(uint32_t code) {
    switch (code) {
        case platform::ERROR_DISK_FULL:
        case platform::ERROR_HANDLE_DISK_FULL:
            return systemCauseText(ENOSPC);
        case platform::ERROR_IO_DEVICE:
        case platform::ERROR_WRITE_FAULT:
        case platform::ERROR_READ_FAULT:
            return systemCauseText(EIO);
        case platform::ERROR_WRITE_PROTECT:
            return systemCauseText(EROFS);
        default:
            return nullptr;
    }
}

}  // namespace

FatalReport buildFatalReport(const FatalReportInput& in) {
    const ErrorTableEntry* row = getErrorTableEntry(in.code);
    FatalReport r;
    r.code = in.code;
    r.soft = isSoftAssertCode(in.code);
    r.interactive = in.interactive && !r.soft;

    int uerr = 99999, isamError = 99999, sysiocod = 99999;
    if ((row->flags & ERRF_ISAM) && in.engineValues) {
        uerr = in.engineValues->uerr;
        isamError = in.engineValues->isamError;
        sysiocod = in.engineValues->sysiocod;
    }
    int16_t location = in.location;
    // A duplicate key is told by the engine's error 2.
    if (in.code == hverr::FILE_ADD && in.message == "Duplicate Key") {
        isamError = 2;
        location = 0;
    }
    std::string attributes;
    errorHandlerBuildErrNo(r.number, attributes, row->flags, in.code, location, isamError, uerr,
                           in.windowsError, in.exceptionCode);

    // The display text and the XML message block.
    std::string text = "Error " + xmlEscape(r.number) + " " + xmlEscape(row->message) + " has occurred";
    std::string xml = "<Message>\r\n<Text>" + text + "</Text>\r\n";
    if (row->flags & ERRF_TASK_ID) {
        text += fmt("\nTask ID: %d", in.taskId);
        xml += fmt("<TaskID>%d</TaskID>\r\n", in.taskId);
    }
    if (row->flags & ERRF_FILE_NAME) {
        text += "\nFilename: \"" + gv->gvErrFileName + "\"";
        xml += "<FileName>" + xmlEscape(gv->gvErrFileName) + "</FileName>";
    }
    if (row->flags & ERRF_ISAM) {
        text += fmt("\nuerr:%d   sysiocod:%d", uerr, sysiocod);
        // The system's answer in words, for the one who has to act on it,
        // where the engine says the disk failed and so the code is the system's.
        if (isamError == kEngineDiskFailure)
            if (const char* cause = systemCauseText(sysiocod)) text += std::string("\n") + cause;
        xml += fmt("<uerr>%d</uerr>\r\n<sysiocod>%d</sysiocod>\r\n", uerr, sysiocod);
    } else if (!(row->flags & ERRF_NO_WINERR)) {
        if (const char* cause = windowsCauseText(in.windowsError)) text += std::string("\n") + cause;
    }
    xml += "</Message>\r\n";
    text += "\r\n\r\nAdditional Information:\r\n";
    const bool hideSource = (row->flags & ERRF_NO_SOURCE) || isBlank(in.sourceFile);
    text += "Sourcefile: " + (hideSource ? std::string("N/A") : in.sourceFile) + "\t\t";
    const bool hideCaller = (row->flags & ERRF_NO_FUNCTION) || isBlank(in.caller);
    text += "Function: " + (hideCaller ? std::string("N/A") : in.caller) + "\r\n";

    // The message, one step per line in the XML.
    const bool hasMessage = !isBlank(in.message);
    if (hasMessage) {
        text += in.message;
        std::string steps = trim(xmlEscape(in.message));
        replaceAll(steps, "\n", "</step>\r\n<step>");
        xml += "<AdditionalInformation>\r\n<Message>\r\n<step>" + steps + "</step>\r\n</Message>\r\n";
    }

    // Who holds the lock of a lock time-out.
    if (in.code == hverr::FILE_LOCK_TIMEOUT && in.lockOwner) {
        std::string ownerText, ownerXml;
        lockOwnerTexts(*in.lockOwner, &ownerText, &ownerXml);
        if (!ownerText.empty()) {
            text += "\n\nLock held by:\n" + ownerText;
            if (hasMessage)
                xml += ownerXml;
            else
                xml += "<AdditionalInformation>\r\n" + ownerXml + "</AdditionalInformation>\r\n";
        }
    }
    if (hasMessage) xml += "</AdditionalInformation>\r\n";

    r.traceback = isBlank(in.traceback) ? std::string("* * * Not Available * * *") : in.traceback;
    const std::string appName = trim(in.appName);
    r.title = appName;
    if (r.soft) r.title += " Assertion";
    r.title += (row->flags & ERRF_WARNING) ? " Warning" : " Fatal Error";
    r.text = text;

    // An error inside the handler is shown, not saved.
    if (in.handlerDepth >= 2) {
        r.course = FatalCourse::ShowNotSave;
        r.shownNotSaved =
            "HVI fatal error handler recursion detected.  Record this information for Tech Support.  "
            "It will not be saved.\n" +
            r.number + "\n" + text + "\n" + r.traceback;
        return r;
    }

    r.record = buildErrorRecord(attributes, row, in.sourceFile, xml, in.xmlTraceback);
    // A transaction time-out of the server service ends the process at once.
    if (in.code == hverr::ERR_TRANS_TIMEOUT) {
        r.course = FatalCourse::EndAtOnce;
        return r;
    }
    r.appendToLog =
        !(in.code == hverr::FILE_OPEN && in.windowsError == platform::ERROR_TOO_MANY_OPEN_FILES) &&
        in.dataFolderKnown;
    r.logBeforePrompt = in.fromSignal;

    if (!r.interactive) {
        r.prompt = FatalPrompt::None;
        r.quietAnswer = r.soft ? ui::IDIGNORE : ui::IDOK;
    } else if (in.exitStarted) {
        r.prompt = FatalPrompt::ShutdownBox;
        r.shutdownText = forDisplay(text + "\n\nTraceback path:\n" + r.traceback);
    } else {
        r.prompt = FatalPrompt::ErrorDialog;
        ui::ErrorDialogRequest& d = r.dialog;
        d.title = r.title;
        d.number = r.number;
        d.flags = row->flags & 0xFFFF;
        const std::string& fileName = gv->gvErrFileName;
        d.fileName = ((row->flags & ERRF_FILE_NAME) && !isBlank(fileName)) ? fileName : "N/A";
        d.message = forDisplay(text);
        d.traceback = forDisplay(r.traceback);
        d.releaseDate = in.releaseDate;
        d.versionNumber = in.versionNumber;
        d.appName = appName;
    }
    return r;
}

int HvFatalErrorHandler::handle(int code, int16_t location, const char* message, bool interactive) {
    // What stood when the report began: the Windows error, the engine's values.
    FatalReportInput in;
    in.code = code;
    in.location = location;
    in.message = message ? message : "";
    in.windowsError = platform::getLastError();
    FatalErrorHooks& hooks = fatalErrorHooks();
    if ((getErrorTableEntry(code)->flags & ERRF_ISAM) && hooks.isamErrors)
        in.engineValues = hooks.isamErrors();
    GlobalVarsThreadHV* tg = getThreadGlobals();
    tg->inErrorHandler = 1;
    in.fromSignal = tlsReportFromSignal;

    // Soft assertions are never interactive.
    const bool soft = isSoftAssertCode(code);
    if (soft) interactive = false;
    in.interactive = interactive;

    // One handler at a time.
    HandlerHold hold(tg);
    hold.lock();
    if (in.fromSignal) ::alarm(kSignalReportSeconds);

    // The windows of the thread wait while the error is shown; a report of a
    // fatal signal first writes its record.
    if (interactive && !in.fromSignal) hold.beginModal();

    // A third level ends the process at once.
    hold.raiseDepth();
    if (errThreadState().handlerDepth >= 3) {
        const std::string text =
            "HVI fatal error handler recursion detected. Please record your actions for Tech Support. "
            "Program will exit now.";
        if (interactive) messageBox(text, "", 0);
        reportToStderr(trim(appName()), text + " (error " + std::to_string(code) + ")");
        hold.unlock();
        endProcess(code, false);
    }

    TraceFrame frame("errorHandlerBase");

    // Leave nothing half done behind.
    if (interactive && !soft) {
        if (hooks.inTransaction && hooks.inTransaction() && hooks.abortTransaction) hooks.abortTransaction();
        if (gv->gvGlobalLockCount.load() >= 1) releaseGlobalLocks();
    }

    // The work under way says what stopped it, once, in its own record and in
    // the report's words.
    if (!soft && errThreadState().handlerDepth == 1 && hooks.workStopped) {
        const auto told = std::exchange(hooks.workStopped, nullptr);
        const std::string words = told(code, in.message);
        if (!words.empty()) in.message += (isBlank(in.message) ? "" : "\n\n") + words;
    }

    // The rest of what the report tells.
    in.exceptionCode = errThreadState().exceptionCode;
    in.sourceFile = sourceFileName(errThreadState().errorSourceFile);
    in.caller = frame.getCallerName();
    in.traceback = frame.getTraceback(1, false);
    in.xmlTraceback = frame.getTraceback(1, true);
    in.taskId = tg->taskId;
    if (code == hverr::FILE_LOCK_TIMEOUT && hooks.lockOwner)
        in.lockOwner = hooks.lockOwner(gv->gvErrFileName);
    in.handlerDepth = errThreadState().handlerDepth;
    in.exitStarted = gv->gvExitStarted.load() != 0;
    in.dataFolderKnown = !gv->gvDataDirId.empty();
    in.appName = appName();
    in.releaseDate = gv->gvReleaseDate;
    in.versionNumber = gv->gvVersionNumber;

    return actOnReport(buildFatalReport(in), hold);
}

bool logConsistencyFailure(const char* expression, const char* file, int line) {
    FatalReportInput in;
    in.code = hverr::CONSISTENCY_CHK;
    in.message =
        "Line Number: " + std::to_string(line) + "\nFailed Expression: " + (expression ? expression : "");
    in.windowsError = platform::getLastError();
    GlobalVarsThreadHV* tg = getThreadGlobals();
    HandlerHold hold(tg);
    hold.lock();
    TraceFrame frame("errorHandlerBase");
    in.exceptionCode = errThreadState().exceptionCode;
    in.sourceFile = sourceFileName(file);
    in.caller = frame.getCallerName();
    in.traceback = frame.getTraceback(1, false);
    in.xmlTraceback = frame.getTraceback(1, true);
    in.taskId = tg->taskId;
    in.dataFolderKnown = !gv->gvDataDirId.empty();
    in.appName = fullErrorHandler().appName();
    in.releaseDate = gv->gvReleaseDate;
    in.versionNumber = gv->gvVersionNumber;
    const FatalReport r = buildFatalReport(in);
    return r.appendToLog && !r.record.empty() && appendErrorLog(r.record);
}

// ---------------------------------------------------------------------------
// Fatal signals and uncaught exceptions

namespace {

struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, size);
    }
};
thread_local AltStack tlsAltStack;

std::terminate_handler previousTerminate = nullptr;
std::atomic<bool> installed{false};

void restoreDefaultSignals() {
    for (int sig : kFatalSignals) ::signal(sig, SIG_DFL);
}

bool writeFault(void* context) {
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    return uc && (uc->uc_mcontext.gregs[REG_ERR] & 0x2) != 0;
#else
    (void)context;
    return false;
#endif
}

uint32_t fpeCode(int siCode) {
    switch (siCode) {
        case FPE_INTDIV:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
            return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
            return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return EXCEPTION_FLT_INEXACT_RESULT;
        default:
            return EXCEPTION_FLT_INVALID_OPERATION;
    }
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    tlsReportFromSignal = true;
    FatalExceptionRecord record;
    switch (sig) {
        case SIGSEGV:
            record.code = EXCEPTION_ACCESS_VIOLATION;
            record.parameterCount = 2;
            record.parameters[0] = writeFault(context) ? 1 : 0;
            record.parameters[1] = info ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
            break;
        case SIGBUS:
            record.code = EXCEPTION_IN_PAGE_ERROR;
            break;
        case SIGFPE:
            record.code = fpeCode(info ? info->si_code : 0);
            break;
        case SIGILL:
            record.code = info && info->si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION
                                                              : EXCEPTION_ILLEGAL_INSTRUCTION;
            break;
        default:
            record.code = STATUS_FATAL_APP_EXIT;
            break;
    }
    fatalExceptionFilter(record);
    // Only a Retry or Ignore of the shutdown box comes back here; the fault would
    // only repeat, so the signal takes its default course.
    tlsReportFromSignal = false;
    errno = savedErrno;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

[[noreturn]] void onTerminate() {
    tlsReportFromSignal = true;
    FatalExceptionRecord record;
    record.code = EXCEPTION_CPP;
    fatalExceptionFilter(record);
    tlsReportFromSignal = false;
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

void prepareThreadForFatalSignals() {
    if (tlsAltStack.memory) return;
    const size_t size = 1024 * 1024 + size_t(SIGSTKSZ);
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, size);
        return;
    }
    tlsAltStack.memory = memory;
    tlsAltStack.size = size;
}

void installFatalErrorHandling(const std::string& appName) {
    fullErrorHandler().setAppName(appName);
    setFatalErrorHandler(&fullErrorHandler());
    prepareThreadForFatalSignals();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
    if (!installed.exchange(true)) previousTerminate = std::set_terminate(onTerminate);
}

void removeFatalErrorHandling() {
    setFatalErrorHandler(nullptr);
    restoreDefaultSignals();
    if (installed.exchange(false)) std::set_terminate(previousTerminate);
}

int fatalExceptionFilter(const FatalExceptionRecord& record) {
    errThreadState().exceptionCode = record.code;
    restoreDefaultSignals();
    setErrorSourceFile(".\\hverr");
    if (record.code == EXCEPTION_ACCESS_VIOLATION) {
        std::string message;
        if (record.parameterCount >= 1) message = fmt("Operation type: %d", int(record.parameters[0]));
        if (record.parameterCount >= 2)
            message += fmt("; Address: 0x%llX", static_cast<unsigned long long>(record.parameters[1]));
        errorHandlerBase(hverr::ACCESS_VIOLATION, 0, message.c_str(), true);
    } else {
        errorHandlerBase(hverr::PROGRAM_EXCEPTION, 0, "", true);
    }
    return 0;
}

HvFatalErrException::HvFatalErrException(int code, int16_t location, int isamError, int osError,
                                         std::string message, std::string traceback)
    : code_(code),
      location_(location),
      isamError_(isamError),
      osError_(osError),
      message_(std::move(message)),
      traceback_(std::move(traceback)) {}

const char* HvFatalErrException::what() const noexcept { return message_.c_str(); }

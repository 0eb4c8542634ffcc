// Per-thread trace stack and error state.
//
// Nearly every function opens a TraceFrame with its own name as its first
// statement; the chain of open frames is the traceback of every error report
// and of every lock owner record. Opening and closing a frame is two pointer
// stores on the calling thread's own state: no allocation, no lock.
#pragma once

#include <cstdint>
#include <string>

class TraceFrame;

// The thread's error state; zero at thread start.
struct ErrThreadState {
    const char* errorSourceFile = nullptr;  // source of this thread's next error report
    uint32_t exceptionCode = 0;             // set by the fatal-signal handler
    TraceFrame* topFrame = nullptr;         // innermost open frame
    int32_t handlerDepth = 0;               // active errorHandlerBase calls on this thread
};

ErrThreadState& errThreadState();

class TraceFrame {
public:
    // The name is referenced, never copied: it must outlive the frame.
    explicit TraceFrame(const char* name) noexcept;
    ~TraceFrame();
    TraceFrame(const TraceFrame&) = delete;
    TraceFrame& operator=(const TraceFrame&) = delete;

    // Innermost first, leaving out the first `skip` frames (this one included).
    // Plain: "name\n" per frame; XML: "<step>escaped name</step>\r\n" per frame.
    std::string getTraceback(int skip, bool asXml) const;
    // Outermost first, names joined by " -> ", over at most maxFrames frames
    // from this one outward (skipped frames count).
    std::string getTracebackPath(int skip, int maxFrames) const;
    // The name of the frame below this one, or "".
    std::string getCallerName() const;

    const char* name() const { return name_; }
    const TraceFrame* previous() const { return previous_; }

private:
    const char* name_;
    TraceFrame* previous_;
};

// The traceback of the calling thread from its innermost frame ("" when none).
std::string currentTraceback(int skip, bool asXml);

// Names where this thread's next error report comes from; returns the file.
const char* setErrorSourceFile(const char* file);

// The per-thread globals record, created on first use and freed at thread end.
struct GlobalVarsThreadHV {
    GlobalVarsThreadHV* self = this;
    char threadName[256] = {};
    int32_t keepWrittenCopy = 0;  // read by the practice-management calendar and relationship files
    int32_t inErrorHandler = 0;
    int32_t recordLocksHeld = 0;
    int32_t fileLocksHeld = 0;  // changed atomically: the flat-file lock routines share it
    int32_t taskId = 0;

    virtual ~GlobalVarsThreadHV() = default;
};

GlobalVarsThreadHV* getThreadGlobals();

// Names the calling thread (at most 255 characters); the main thread keeps no name.
void setThreadName(const std::string& name);

// ", Task ID: <id> (\"<text>\" in <program code>)"
std::string fmtTaskStr(int taskId, const std::string& taskText);

#define HV_TRACE_CAT2(a, b) a##b
#define HV_TRACE_CAT(a, b) HV_TRACE_CAT2(a, b)
// Opens the trace frame of the enclosing scope.
#define HV_TRACE(name) TraceFrame HV_TRACE_CAT(hvTraceFrame_, __LINE__)(name)

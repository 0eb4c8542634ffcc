/*
 * Keeps each thread's chain of open trace frames and its error state, and turns the chain into
 * traceback text. The innermost frame hangs in thread-local state and each frame points to the one
 * opened before it, so walking needs no lock. The per-thread globals record is made on first
 * request and deleted by a thread-local owner.
 */
#include "runtime/trace.h"

#include <cstring>

#include "platform/process.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"

namespace {
thread_local ErrThreadState tlsErrState;
thread_local GlobalVarsThreadHV* tlsThreadGlobals = nullptr;

// Frees the thread's record when the thread ends.
struct ThreadGlobalsOwner {
    ~ThreadGlobalsOwner() {
        delete tlsThreadGlobals;
        tlsThreadGlobals = nullptr;
    }
};
thread_local ThreadGlobalsOwner tlsThreadGlobalsOwner;
}  // namespace

ErrThreadState& errThreadState() { return tlsErrState; }

// Saves the current top before replacing it. Frames must close in the reverse order of opening,
// because the destructor puts this saved pointer back.
TraceFrame::TraceFrame(const char* name) noexcept : name_(name), previous_(tlsErrState.topFrame) {
    tlsErrState.topFrame = this;
}

TraceFrame::~TraceFrame() {
    tlsErrState.topFrame = previous_;
    name_ = nullptr;
    previous_ = nullptr;
}

std::string TraceFrame::getTraceback(int skip, bool asXml) const {
    std::string out;
    int index = 0;
    for (const TraceFrame* f = this; f; f = f->previous_, ++index) {
        if (index < skip) continue;
        const char* n = f->name_ ? f->name_ : "";
        if (asXml) {
            out += "<step>";
            out += xmlEscape(n);
            out += "</step>\r\n";
        } else {
            out += n;
            out += '\n';
        }
    }
    return out;
}

std::string TraceFrame::getTracebackPath(int skip, int maxFrames) const {
    std::string out;
    int index = 0;
    for (const TraceFrame* f = this; f && index < maxFrames; f = f->previous_, ++index) {
        if (index < skip) continue;
        std::string n = f->name_ ? f->name_ : "";
        // Each outer name goes in front. With main, open and read on the stack, skip 0 gives "main
        // -> open -> read"; skip 1 with maxFrames 2 gives just "open", since the skipped frame
        // uses up one of the two.
        out = out.empty() ? n : n + " -> " + out;
    }
    return out;
}

std::string TraceFrame::getCallerName() const {
    return previous_ && previous_->name_ ? std::string(previous_->name_) : std::string();
}

std::string currentTraceback(int skip, bool asXml) {
    const TraceFrame* top = tlsErrState.topFrame;
    return top ? top->getTraceback(skip, asXml) : std::string();
}

const char* setErrorSourceFile(const char* file) {
    tlsErrState.errorSourceFile = file;
    return file;
}

GlobalVarsThreadHV* getThreadGlobals() {
    if (!tlsThreadGlobals) {
        (void)&tlsThreadGlobalsOwner;  // makes sure the owner is constructed on this thread
        tlsThreadGlobals = new GlobalVarsThreadHV;
    }
    return tlsThreadGlobals->self;
}

void setThreadName(const std::string& name) {
    if (platform::currentThreadId() == gv->gvMainThreadId) return;
    GlobalVarsThreadHV* tg = getThreadGlobals();
    // Leaves room for the final zero. Only this copy is cut; the full name is passed on to the
    // system.
    const size_t n = std::min(name.size(), sizeof tg->threadName - 1);
    std::memcpy(tg->threadName, name.data(), n);
    tg->threadName[n] = '\0';
    tg->threadName[sizeof tg->threadName - 1] = '\0';
    platform::setOsThreadName(name);
}

std::string fmtTaskStr(int taskId, const std::string& taskText) {
    return ", Task ID: " + std::to_string(taskId) + " (\"" + taskText + "\" in " + getProgramCode() + ")";
}

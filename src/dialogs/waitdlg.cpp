/*
 * Runs a wait that its caller drives by calling sleep repeatedly until it returns true. Each pass
 * measures the time since the start and, from that, opens the view, allows cancelling, ends the
 * wait or writes the log. The view may be absent at any point, so its uses test for it first.
 */
#include "dialogs/waitdlg.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

namespace {
const char kSourceFile[] = ".\\hvfile";
}

WaitDlgParms::WaitDlgParms(const std::string& message, bool abortable)
    : message(message), abortable(abortable) {}

WaitDlg::WaitDlg(const WaitDlgParms& parms) : parms_(parms), start_(platform::clock().tickCount()) {
    HV_TRACE("WaitDlg::WaitDlg");
    // A positive delay leaves the opening to sleep, and with a negative one sleep opens no view at
    // all.
    if (parms_.showDelay == 0) showDialog();
}

WaitDlg::~WaitDlg() {
    // Closing the view gives the main window its Close command back.
    view_.reset();
}

void WaitDlg::showDialog() {
    HV_TRACE("WaitDlg::showDialog");
    if (view_) {
        char expression[160];
        std::snprintf(expression, sizeof expression, "%s|%d|%s|%p|%s", parms_.abortable ? "Y" : "N",
                      parms_.terminateAfter, cancelled_ ? "Y" : "N", static_cast<const void*>(view_.get()),
                      view_ ? "Y" : "N");
        char text[256];
        std::snprintf(text, sizeof text, "Line Number: %d\nFailed Expression: %s", __LINE__, expression);
        setErrorSourceFile(kSourceFile);
        errorHandlerBase(hverr::ASSERT, 0, text, false);
        return;
    }
    // Windows belong to the user-interface thread; a wait on another thread
    // goes on without one.
    if (platform::currentThreadId() != gv->gvMainThreadId) return;
    ui::WaitRequest request;
    request.message = parms_.message;
    request.cancelEnabled = parms_.abortable;
    // "Terminate" marks a button that starts disabled and is enabled by sleep later on.
    request.cancelCaption = (!parms_.abortable && parms_.terminateAfter > 0) ? "Terminate" : "Cancel";
    request.helpId = parms_.helpId;
    view_ = ui::interaction().openWaitView(request);
}

void WaitDlg::setMsg(const std::string& text) {
    // Stored even without a view, so that one opened later shows the latest text.
    parms_.message = text;
    if (view_) view_->setMessage(text);
}

void WaitDlg::setAbortable() {
    parms_.abortable = true;
    if (view_) view_->setCancelEnabled(true);
}

void WaitDlg::OnCancel() {
    if (!parms_.abortable) return;
    cancelled_ = true;
    view_.reset();
}

bool WaitDlg::OnCommandHelp() {
    ui::interaction().showHelpTopic(parms_.helpId);
    return true;
}

void WaitDlg::writeLog() {
    HV_TRACE("WaitDlg::writeLog");
    if (gv->gvInErrorHandler.load() == 0 && !parms_.logText.empty()) {
        setErrorSourceFile(kSourceFile);
        errorHandlerBase(hverr::ASSERT, 1, parms_.logText.c_str(), true);
    }
    // Cleared even when nothing was logged, so that sleep does not call this again on every later
    // pass.
    parms_.logAfter = 0;
}

bool WaitDlg::sleep() {
    platform::Clock& clock = platform::clock();
    const uint32_t passStart = clock.tickCount();
    if (passStart < start_) start_ = 0;  // the tick count wrapped
    // Whole seconds, rounded down: 1999 ms count as 1. The delays and limits compared with it are
    // therefore in seconds, while the interval is in milliseconds.
    const int64_t elapsed = static_cast<int64_t>((passStart - start_) / 1000);

    if (elapsed >= parms_.showDelay && !cancelled_) {
        if (!view_ && parms_.showDelay >= 0) showDialog();
        // The comparison is strict, so a limit of 10 enables the button at 11 seconds.
        if (parms_.terminateAfter > 0 && parms_.terminateAfter < elapsed && !parms_.abortable) setAbortable();
    }
    if (view_) {
        ui::interaction().breathe(view_.get());
        if (view_ && view_->cancelPressed()) OnCancel();
    }
    // A time-out gives the caller the same result as a cancel, but leaves the view open until the
    // object goes.
    if (parms_.timeOut > 0 && elapsed >= parms_.timeOut) cancelled_ = true;
    if (!cancelled_) {
        if (parms_.logAfter > 0 && elapsed >= parms_.logAfter) writeLog();
        // Passes in the first two seconds do not pause. After that only the rest of the interval
        // is slept: 70 ms when the interval is 100 and the pass took 30.
        if (elapsed > 1 && parms_.interval > 0) {
            const uint32_t took = clock.tickCount() - passStart;
            if (took < static_cast<uint32_t>(parms_.interval))
                clock.sleep(static_cast<uint32_t>(parms_.interval) - took);
        }
        if (view_) view_->turnSpinner();
    }
    return cancelled_;
}

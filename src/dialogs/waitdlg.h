// The "Please Wait" dialog of every busy wait.
//
// The waiting code owns the loop: it tries its operation and, while that fails,
// calls sleep(), which shows the dialog once its delay has passed, keeps the user
// interface alive, paces the loop and says when to give up (the user cancelled,
// or the time-out passed). The view itself (message, spinner, Cancel or
// "Terminate", Help) comes from ui::interaction().openWaitView().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class WaitView;
}

struct WaitDlgParms {
    WaitDlgParms(const std::string& message, bool abortable);

    std::string message;
    bool abortable;
    int32_t showDelay = 0;       // seconds; 0 shows at once, negative never
    int32_t terminateAfter = 0;  // seconds until "Terminate" is enabled (not abortable)
    int32_t timeOut = 0;         // seconds until the wait is over by itself; 0 none
    int32_t logAfter = 0;        // seconds until the log text is recorded once; 0 none
    int32_t interval = 50;       // least length of one pass, in ms, after two seconds
    std::string text2;           // kept for the caller (the file waited for)
    std::string logText;
    int32_t helpId = 131427;
};

class WaitDlg {
public:
    explicit WaitDlg(const WaitDlgParms& parms);
    ~WaitDlg();
    WaitDlg(const WaitDlg&) = delete;
    WaitDlg& operator=(const WaitDlg&) = delete;

    // One pass of the caller's wait loop; true when the wait is over.
    bool sleep();

    // Opens the view (only on the main thread; elsewhere the wait goes on
    // without one); a second call is recorded as a soft assertion.
    void showDialog();
    void setMsg(const std::string& text);
    // Enables Cancel (or "Terminate").
    void setAbortable();
    // The user's Cancel: ends the wait when Cancel is enabled.
    void OnCancel();
    // Shows the dialog's help topic.
    bool OnCommandHelp();
    // Records the log text once (not while the fatal-error handler runs).
    void writeLog();

    bool hasWindow() const { return view_ != nullptr; }
    bool cancelled() const { return cancelled_; }
    const WaitDlgParms& parms() const { return parms_; }
    const std::string& message() const { return parms_.message; }

private:
    WaitDlgParms parms_;
    bool cancelled_ = false;
    uint32_t start_;
    std::unique_ptr<ui::WaitView> view_;
};

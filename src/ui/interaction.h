// The core's one way to talk to the user. Nothing below the Qt layer includes a
// toolkit header: message boxes, wait views, progress views, event pumping,
// help and opening documents all go through the interface installed here.
// The Qt implementation is installed at start-up; tests install ui::Headless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// Result values of a message box, as the suite's callers test them.
enum Answer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDHELP = 9,
    IDNOTOALL = 1600,
    IDYESTOALL = 1601,
    IDCREATE = 1602,
    IDCREATENEWALL = 1603,
};

// Icons, by the message-box style's icon bits.
// IconProgram is no style bit: the suite's own dialog shows the program's icon
// when the style names none of the four.
enum Icon : int {
    IconNone = 0,
    IconStop = 0x10,
    IconQuestion = 0x20,
    IconExclamation = 0x30,
    IconInformation = 0x40,
    IconProgram = 0x100
};

struct Button {
    std::string caption;  // with "&" marking the access key, as the suite writes it
    int result = IDOK;
    bool shield = false;  // shows the elevation shield
};

struct MessageRequest {
    enum Kind { SystemBox = 0, OwnDialog = 2, TimedBox = 3 };
    Kind kind = SystemBox;
    std::string text;
    std::string caption;
    int style = 0;  // the caller's raw style bits, kept for the record
    int icon = IconNone;
    std::vector<Button> buttons;  // in order; never empty
    int defaultButton = 1;        // 1-based index into buttons
    bool checkBox = false;        // offer "Do not show again."
    std::string checkBoxText = "&Do not show again.";
    int helpId = 0;  // 0 = no help
    bool beep = false;
    int countDownDelay = 0;       // timed box: seconds before the count-down shows
    int timeout = 0;              // timed box: seconds before the default button is pressed
    bool timerRunning = false;    // timed box: the count-down runs (else it waits for the user)
    bool closeDisabled = false;   // Escape and the window's Close do nothing
    int escapeResult = IDCANCEL;  // the answer of Escape and Close when they are allowed
    bool contextHelp = false;     // help through the title bar and F1 (helpId set, no Help button)
    bool sessionOnly = false;     // the check box remembers the answer for this session only
    const void* owner = nullptr;  // the window that is to own the box, when the caller names one
};

struct MessageAnswer {
    int result = IDCANCEL;
    bool checkBoxChecked = false;
};

// The simplified and the detailed error dialog of the fatal-error handler.
struct ErrorDialogRequest {
    std::string title;
    std::string number;
    unsigned flags = 0;  // low 16 bits of the error table row's flags
    std::string fileName;
    std::string message;
    std::string traceback;
    std::string releaseDate;
    std::string versionNumber;
    std::string appName;
};

// A modeless "Please Wait" view owned by a waiting loop.
struct WaitRequest {
    std::string message;
    bool cancelEnabled = false;
    std::string cancelCaption = "Cancel";
    int helpId = 0;
};

class WaitView {
public:
    virtual ~WaitView() = default;
    virtual void setMessage(const std::string& text) = 0;
    virtual void setCancelEnabled(bool enabled) = 0;
    virtual void setCancelCaption(const std::string& caption) = 0;
    // True once the user pressed the enabled Cancel (or Terminate) button.
    virtual bool cancelPressed() = 0;
    virtual void turnSpinner() = 0;
};

struct ProgressRequest {
    std::string title;
    std::string text;
    bool cancellable = false;
};

class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void setText(int line, const std::string& text) = 0;
    virtual void setRange(int64_t total) = 0;
    virtual void setPosition(int64_t position) = 0;
    virtual bool cancelPressed() = 0;
};

// A request to the help viewer, in the help engine's own commands.
struct HelpRequest {
    enum Command : int { Context = 1, DisplayIndex = 2, DisplayTopic = 3 };
    Command command = Context;
    int id = 0;        // topic number (Context), index keyword id (DisplayIndex)
    std::string file;  // the help file asked for
};

struct HelpResult {
    int64_t window = 0;     // the help window, 0 when nothing opened
    int error = 0;          // 0, or the viewer's error code when nothing opened
    std::string errorText;  // the viewer's description of the error, may be empty
};

class Interaction {
public:
    virtual ~Interaction() = default;

    virtual MessageAnswer showMessage(const MessageRequest& request) = 0;
    // Answers 1, 4 (Retry) or 5 (Ignore); -1 when the dialog could not be shown.
    virtual int showErrorDialog(const ErrorDialogRequest& request) = 0;
    virtual std::unique_ptr<WaitView> openWaitView(const WaitRequest& request) = 0;
    virtual std::unique_ptr<ProgressView> openProgressView(const ProgressRequest& request) = 0;

    // Lets every pending event through.
    virtual void doEvents() = 0;
    // Lets pending events through but swallows user input aimed anywhere but
    // the allowed view (null: no view is allowed); beeps when it swallowed any.
    virtual void breathe(const WaitView* allowed) = 0;

    virtual void showHelpTopic(int topicId) = 0;
    // Opens a document or a link with the desktop's handler; false when refused.
    virtual bool openExternal(const std::string& target) = 0;
    virtual void beep(unsigned type) = 0;

    // Runs one help command. The default opens the topic through showHelpTopic.
    virtual HelpResult openHelp(const HelpRequest& request);
    // True once the application was asked to quit; the pumps report it.
    virtual bool quitPending() { return false; }
    // Queues work for the user-interface thread, run by its event loop or the
    // next doEvents/breathe; false when there is no such thread to post to.
    virtual bool post(std::function<void()> task);
};

// The installed implementation; ui::Headless until the application installs
// another one.
Interaction& interaction();
// Installs an implementation (not owned); null restores the built-in headless one.
void setInteraction(Interaction* implementation);

// Installs an implementation for one scope, restoring the previous one after.
class ScopedInteraction {
public:
    explicit ScopedInteraction(Interaction& implementation);
    ~ScopedInteraction();
    ScopedInteraction(const ScopedInteraction&) = delete;
    ScopedInteraction& operator=(const ScopedInteraction&) = delete;

private:
    Interaction* previous_;
};

}  // namespace ui

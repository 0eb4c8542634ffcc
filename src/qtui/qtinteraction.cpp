#include "qtui/qtinteraction.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs/htmlhelp.h"
#include "dialogs/label.h"
#include "dialogs/modal.h"
#include "platform/paths.h"
#include "qtui/errordialogs.h"
#include "qtui/helpwindow.h"
#include "qtui/messagedialog.h"
#include "qtui/qtfonts.h"
#include "qtui/text.h"
#include "qtui/waitdialog.h"
#include "qtui/windows.h"
#include "runtime/trace.h"
#include "ui/fontsystem.h"
#include "ui/modalwindows.h"

namespace qtui {

namespace {

// Also false when there is no application, so the view functions then give out their windowless
// versions.
bool onUiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// Runs work on the user-interface thread and waits for it.
template <class F>
auto onUi(F&& work) -> decltype(work()) {
    // A blocking queued call to the caller's own thread would deadlock, so work runs directly
    // here.
    if (onUiThread()) return work();
    // work must return a default-constructible value. Capturing locals by reference holds because
    // the call returns only after work has run. Callers check qApp first, and the user-interface
    // thread must be processing events or the worker waits on.
    decltype(work()) result{};
    QMetaObject::invokeMethod(
        qApp, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// A wait away from the user-interface thread shows no window and is never
// cancelled by the user.
class NoWindowWait : public ui::WaitView {
public:
    void setMessage(const std::string&) override {}
    void setCancelEnabled(bool) override {}
    void setCancelCaption(const std::string&) override {}
    bool cancelPressed() override { return false; }
    void turnSpinner() override {}
};

// Shown without a loop of its own: the caller keeps working and polls cancelled(). Clicks and
// repaints are handled only when the caller lets events be processed.
class ProgressDialog : public QDialog {
public:
    explicit ProgressDialog(const ui::ProgressRequest& request) : QDialog(findModalParent()) {
        setObjectName(QStringLiteral("ProgressDialog"));
        setWindowTitle(toQt(request.title));
        setFont(dialogFont());
        auto* layout = new QVBoxLayout(this);
        for (QLabel*& line : lines_) {
            line = new QLabel(this);
            line->setTextFormat(Qt::PlainText);
            layout->addWidget(line);
        }
        lines_[0]->setText(toQtDisplay(request.text));
        bar_ = new QProgressBar(this);
        // A fixed scale of 1000 steps, since a 64-bit total may not fit the bar's int range.
        bar_->setRange(0, 1000);
        bar_->setValue(0);
        layout->addWidget(bar_);
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        cancel_->setEnabled(request.cancellable);
        layout->addWidget(cancel_, 0, Qt::AlignHCenter);
        connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
        resize(DialogUnits(font()).x(240), sizeHint().height());
        show();
    }
    void setLine(int line, const std::string& text) {
        if (line >= 0 && line < 3) lines_[line]->setText(toQtDisplay(text));
    }
    void setRange(int64_t total) {
        total_ = total;
        // The position may have been set before the total, so the bar is worked out again from the
        // remembered one.
        update(position_);
    }
    void update(int64_t position) {
        position_ = position;
        // Multiplying first keeps the fraction: 250 of 2000 gives 125 steps. A position past the
        // total stays at 1000, and an unknown total of 0 shows an empty bar.
        bar_->setValue(total_ > 0 ? int(std::clamp<int64_t>(position * 1000 / total_, 0, 1000)) : 0);
    }
    bool cancelled() const { return cancelled_; }
    // Escape and the title-bar close only ask for cancelling, as the Cancel button does, and do
    // nothing while it is disabled. The dialog stays up until its view deletes it.
    void reject() override {
        if (cancel_->isEnabled()) cancelled_ = true;
    }

private:
    QLabel* lines_[3] = {};
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int64_t total_ = 0;
    int64_t position_ = 0;
    bool cancelled_ = false;
};

class QtProgressView : public ui::ProgressView {
public:
    explicit QtProgressView(const ui::ProgressRequest& request) : dialog_(new ProgressDialog(request)) {}
    ~QtProgressView() override { delete dialog_; }
    void setText(int line, const std::string& text) override { dialog_->setLine(line, text); }
    void setRange(int64_t total) override { dialog_->setRange(total); }
    void setPosition(int64_t position) override { dialog_->update(position); }
    bool cancelPressed() override { return dialog_->cancelled(); }

private:
    ProgressDialog* dialog_;
};

class NoWindowProgress : public ui::ProgressView {
public:
    void setText(int, const std::string&) override {}
    void setRange(int64_t) override {}
    void setPosition(int64_t) override {}
    bool cancelPressed() override { return false; }
};

breathe::Button buttonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return breathe::Button::Left;
        case Qt::RightButton:
            return breathe::Button::Right;
        case Qt::MiddleButton:
            return breathe::Button::Middle;
        default:
            return breathe::Button::Extra;
    }
}

}  // namespace

// Notices a quit by two routes, the Quit event sent to the application and the aboutToQuit signal.
// The filter returns false, so the event still takes its normal course. The flag is atomic so that
// quitPending() can be asked from a worker thread.
class QtInteraction::QuitWatcher : public QObject {
public:
    explicit QuitWatcher(std::atomic<bool>& flag) : flag_(flag) {
        if (qApp) {
            qApp->installEventFilter(this);
            connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { flag_ = true; });
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) flag_ = true;
        return false;
    }

private:
    std::atomic<bool>& flag_;
};

// Guards the input for one pass of breathe(). It remembers the loop level at which it was made, so
// events handled in a deeper loop can be told from those of its own pass.
class QtInteraction::BreatheFilter : public QObject {
public:
    BreatheFilter(QtInteraction& owner, QWidget* allowed)
        : owner_(owner), allowed_(allowed), level_(QThread::currentThread()->loopLevel()) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A modal box opened by work done in this pass runs its own loop, which
        // lets the user answer it.
        if (QThread::currentThread()->loopLevel() != level_) return false;
        std::optional<breathe::Event> input = describe(watched, event, allowed_);
        // Events that describe() does not know, such as paints and timers, go through untouched.
        if (!input) return false;
        const breathe::Verdict verdict = breathe::judge(*input);
        if (!verdict.swallow) {
            // Over the window that still takes input, the normal pointer comes back.
            if (input->input == breathe::Input::MouseMove && input->inAllowedWindow)
                owner_.setWaitCursor(false);
            return false;
        }
        if (verdict.beep) owner_.beep(0);
        if (verdict.waitCursor) owner_.setWaitCursor(true);
        // Ignoring matters for Close: a close event left accepted would let the window go although
        // the filter had swallowed it.
        event->ignore();
        return true;
    }

private:
    QtInteraction& owner_;
    QWidget* allowed_;
    int level_;
};

QtInteraction::QtInteraction() : quitWatcher_(std::make_unique<QuitWatcher>(quitRequested_)) {}

// May run at program exit, after the application object has gone; setWaitCursor() checks for that.
QtInteraction::~QtInteraction() { setWaitCursor(false); }

// Keeps no state and changes nothing, so it can be called outside a breathe pass. Receivers that
// are not widgets give nothing, and with them the copies of the input that Qt sends to its window
// objects.
std::optional<breathe::Event> QtInteraction::describe(QObject* receiver, QEvent* event, QWidget* allowed) {
    QWidget* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return std::nullopt;
    breathe::Event e;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            e.input = breathe::Input::ButtonPress;
            e.button = buttonOf(static_cast<QMouseEvent*>(event)->button());
            break;
        case QEvent::MouseButtonDblClick:
            e.input = breathe::Input::ButtonDoubleClick;
            e.button = buttonOf(static_cast<QMouseEvent*>(event)->button());
            break;
        case QEvent::MouseButtonRelease:
            e.input = breathe::Input::ButtonRelease;
            e.button = buttonOf(static_cast<QMouseEvent*>(event)->button());
            break;
        case QEvent::MouseMove:
            e.input = breathe::Input::MouseMove;
            break;
        case QEvent::Wheel:
            e.input = breathe::Input::Wheel;
            break;
        case QEvent::KeyPress:
            e.input = breathe::Input::KeyDown;
            break;
        case QEvent::KeyRelease:
            e.input = breathe::Input::KeyUp;
            break;
        // A key that triggers a shortcut is judged as a typed character.
        case QEvent::Shortcut:
            e.input = breathe::Input::Char;
            break;
        case QEvent::ContextMenu:
            // The menu key counts as typing, while a right click counts as the release of the
            // right button.
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
                e.input = breathe::Input::Char;
            else
                e.input = breathe::Input::ButtonRelease;
            e.button = breathe::Button::Right;
            break;
        case QEvent::Close:
            // Only the user's Close counts; the program may close its windows.
            if (!widget->isWindow() || !event->spontaneous()) return std::nullopt;
            // Closing the main window is the close command. For another window it becomes a left
            // press on the close box.
            if (widget == mainWindow()) {
                e.input = breathe::Input::CloseCommand;
            } else {
                e.input = breathe::Input::NonClientPress;
                e.button = breathe::Button::Left;
                e.part = breathe::Part::CloseBox;
            }
            break;
        default:
            return std::nullopt;
    }
    e.onMainWindow = widget == mainWindow();
    // Child widgets count as part of the allowed window, so its buttons are recognised too.
    // Without an allowed window this is false.
    e.inAllowedWindow = allowed && (widget == allowed || allowed->isAncestorOf(widget));
    return e;
}

// Qt stacks override cursors, and each one set needs its own restore. The flag lets this object
// hold at most one, so ten swallowed clicks in a row still need a single restore.
void QtInteraction::setWaitCursor(bool on) {
    if (on == waitCursor_ || !qApp) return;
    waitCursor_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

ui::MessageAnswer QtInteraction::showMessage(const ui::MessageRequest& request) {
    // With nobody to ask, the answer is Cancel with the check box clear.
    if (!qApp) return ui::MessageAnswer{ui::IDCANCEL, false};
    return onUi([&]() -> ui::MessageAnswer {
        QWidget* parent = findModalParent(widgetFromHandle(request.owner));
        // An error box that finds no modal parent falls back to the main window.
        if (!parent && getThreadGlobals()->inErrorHandler) parent = mainWindow();
        // exec() runs events that may destroy the owner or the focused widget; QPointer then turns
        // null and the step is skipped. Whether the owner was enabled is noted before the dialog
        // opens, so that only a window that was usable before is activated again.
        QPointer<QWidget> owner = parent;
        const bool ownerEnabled = parent && parent->isEnabled();
        QPointer<QWidget> focus = QApplication::focusWidget();
        MessageDialog dialog(request, parent);
        dialog.exec();
        if (owner && ownerEnabled) owner->activateWindow();
        if (focus) focus->setFocus();
        return ui::MessageAnswer{dialog.answer(), dialog.checkBoxChecked()};
    });
}

int QtInteraction::showErrorDialog(const ui::ErrorDialogRequest& request) {
    // -1 tells the caller that no dialog could be shown.
    if (!qApp) return -1;
    return onUi([&]() -> int {
        ErrorMaskDialog dialog(request, findModalParent(mainWindow()));
        dialog.exec();
        return dialog.answer();
    });
}

std::unique_ptr<ui::WaitView> QtInteraction::openWaitView(const ui::WaitRequest& request) {
    // Widgets may be created only on the user-interface thread, so a worker gets a view that shows
    // nothing and reports no cancel.
    if (!onUiThread()) return std::make_unique<NoWindowWait>();
    return std::make_unique<QtWaitView>(request);
}

std::unique_ptr<ui::ProgressView> QtInteraction::openProgressView(const ui::ProgressRequest& request) {
    if (!onUiThread()) return std::make_unique<NoWindowProgress>();
    return std::make_unique<QtProgressView>(request);
}

// Unlike breathe(), this installs no filter, so user input gets through; the wait cursor is
// dropped first to match. On a worker thread it handles only that thread's own events and leaves
// the cursor alone.
void QtInteraction::doEvents() {
    if (!qApp) return;
    if (onUiThread()) setWaitCursor(false);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtInteraction::breathe(const ui::WaitView* allowed) {
    if (!qApp) return;
    if (!onUiThread()) {
        // A worker thread has no windows whose input could be swallowed.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QWidget* allowedWindow = nullptr;
    // A null pointer or another kind of view fails the cast, and then no window is exempt.
    if (const auto* view = dynamic_cast<const QtWaitView*>(allowed)) allowedWindow = view->dialog();
    BreatheFilter filter(*this, allowedWindow);
    // Qt runs the filter installed last first, so input is judged before the application's earlier
    // filters see it. The filter lives on the stack and is removed as soon as the pass ends.
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
}

void QtInteraction::showHelpTopic(int topicId) {
    QWidget* window = findModalParent();
    // With no window to own the help, the application object stands in as owner.
    const void* owner = window ? static_cast<const void*>(window) : static_cast<const void*>(qApp);
    DisplayHelpTopic(owner, topicId, HELP_CONTEXT);
}

ui::HelpResult QtInteraction::openHelp(const ui::HelpRequest& request) {
    if (!qApp) return ui::HelpResult{0, 2, "Help cannot be shown without a display."};
    return onUi([&]() -> ui::HelpResult {
        // Whatever holds the mouse lets go, as help takes over.
        if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
        if (QWidget* grabber = QWidget::keyboardGrabber()) grabber->releaseKeyboard();
        // This sets a cursor of its own on Qt's stack instead of using setWaitCursor(), so the
        // restore below removes just this one and waitCursor_ stays right.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ui::HelpResult result = HelpWindow::run(request);
        QApplication::restoreOverrideCursor();
        return result;
    });
}

bool QtInteraction::openExternal(const std::string& target) {
    HV_TRACE("QtInteraction::openExternal");
    if (!qApp) return false;
    return onUi([&]() -> bool {
        QUrl url;
        // A target the label model accepts as a link address is opened as a URL. Anything else is
        // taken as a file path, even if it looks like a URL, then resolved and opened as a local
        // file.
        if (hv::LabelModel::isSafeLinkAddress(target))
            url = QUrl(toQt(target), QUrl::TolerantMode);
        else
            url = QUrl::fromLocalFile(fromNativePath(platform::resolve(target).path));
        if (!url.isValid()) return false;
        // The windows take no input while the desktop starts the handler.
        const uint32_t cookie = getModalizer().beginTrueModal(nullptr, false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool opened = QDesktopServices::openUrl(url);
        QApplication::restoreOverrideCursor();
        getModalizer().endTrueModal(cookie);
        return opened;
    });
}

// The kind of beep is not used. The count goes up even without an application, so beepCount()
// counts requests, not sounds.
void QtInteraction::beep(unsigned) {
    ++beeps_;
    if (qApp) QApplication::beep();
}

bool QtInteraction::quitPending() { return quitRequested_.load(); }

// The task is queued even when called on the user-interface thread, so it runs later from the
// event loop and not inside this call. True means it was queued, not that it has run; false means
// it never will.
bool QtInteraction::post(std::function<void()> task) {
    if (!qApp) return false;
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    return true;
}

void installQtInteraction() {
    // Function statics are built at the first call and last until the program exits, which the
    // pointers handed over below rely on. A second call installs the same objects again.
    static QtInteraction interaction;
    static QtModalWindows windows;
    static QtFontSystem fonts;
    ui::setInteraction(&interaction);
    setModalWindowSystem(&windows);
    setFontSystem(&fonts);
}

}  // namespace qtui

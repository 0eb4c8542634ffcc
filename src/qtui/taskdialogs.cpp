/*
 * Runs the modal windows in which users wait for a blocked task, watch who is active and confirm a
 * reset. Both list windows follow one pattern: the constructor builds a control with its task
 * list, restores the stored rectangle and starts a 100 ms timer, whose ticks refill the list when
 * a refresh is due. Closing goes through done(), which stops the timer and stores the rectangle.
 * The conflict window ends itself when a refill returns 1, while the active-user window passes
 * selected rows to the reset code, which gets a callback that asks for confirmation.
 */
#include "qtui/taskdialogs.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/clock.h"
#include "qtui/listcontrol.h"
#include "qtui/windows.h"
#include "runtime/globals.h"
#include "settings/hvaccess.h"
#include "tasks/taskreset.h"
#include "runtime/syshelp.h"
#include "ui/interaction.h"

namespace qtui {

namespace {

// F1 in the conflict window opens the first topic, the Help button of the active-user window the
// second.
constexpr int kHelpTopic = 131372;
constexpr int kActiveUserHelpTopic = 131374;

QRect toQRect(const ListRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// The task list in its control; the list is built over the control's fonts.
std::unique_ptr<CTaskListBox> makeTaskList(QWidget* parent, ListControl*& control, int programFilter,
                                           TaskTrackingClient* tracker, bool conflictsMode,
                                           const TaskTableElement& startingRow) {
    // The control has to exist first, because the list is built over its metrics. The parent
    // widget owns the control, which goes back to the caller through the reference, while the list
    // belongs to the caller and the control gets a plain pointer to it.
    control = new ListControl(parent);
    control->setObjectName(QStringLiteral("TaskList"));
    auto box = std::make_unique<CTaskListBox>(control->metrics(), programFilter, AccessRights::Manager(),
                                              tracker, conflictsMode, startingRow);
    control->setList(box.get());
    box->setCursorToFirst(false);
    return box;
}

// The list's size for eleven rows, with its header and border.
QSize taskListSize(CTaskListBox& box) {
    int width = 0, height = 0;
    box.getMinSize(&width, &height, 11);
    return QSize(width, height);
}

// Moves the window to its stored rectangle, or, without a usable one, gives
// it the default size in the middle of the screen.
void placeWindow(QWidget* window, const char* key, QSize defaultSize) {
    // A rectangle that is missing, empty or rejected by isBadWindowPos() falls through to the
    // default, so a bad stored value can't leave the window out of reach.
    const std::optional<ListRect> stored = readTaskWindowRect(key);
    const QRect rect = stored ? toQRect(*stored) : QRect();
    if (stored && rect.width() > 0 && rect.height() > 0 && !isBadWindowPos(rect)) {
        window->setGeometry(rect);
        return;
    }
    window->resize(defaultSize);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the size is taken off the centre to get the top left corner: with an area of 1920 x
        // 1040 at the origin the centre is (959, 519), and a 600 x 400 window moves to (659, 319).
        window->move(area.center() - QPoint(defaultSize.width() / 2, defaultSize.height() / 2));
    }
}

void storeWindow(QWidget* window, const char* key) {
    // A minimized or maximized window leaves the stored rectangle as it was, so the next opening
    // gets the last normal size.
    if (window->isMinimized() || window->isMaximized()) return;
    const QRect g = window->geometry();
    // The right and bottom edges lie one past the last pixel: a window at 100 with width 600
    // stores 700, where QRect::right() would give 699 and lose a pixel with each opening and
    // closing.
    writeTaskWindowRect(key, {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

}  // namespace

// Without a parent the dialog attaches to the current modal one. The starting row is kept as a
// member because notifyUsers() needs it long after construction. The list is filled here rather
// than in run(), so that run() can answer at once when there is nothing to wait for.
ConflictListDialog::ConflictListDialog(TaskTrackingClient* tracker, const TaskTableElement& startingRow,
                                       bool lockOut, QWidget* parent)
    : QDialog(parent ? parent : findModalParent()),
      tracker_(tracker),
      startingRow_(startingRow),
      // The first tick refreshes at once, then every five seconds.
      refresh_(platform::clock().tickCount64() - TaskListRefresh::kIntervalMs),
      lockOut_(lockOut) {
    setObjectName(QStringLiteral("ConflictListDialog"));
    const ConflictListTexts texts = conflictListTexts(startingRow, lockOut);
    setWindowTitle(QString::fromStdString(texts.windowTitle));

    title_ = new QLabel(QString::fromStdString(texts.title), this);
    title_->setAlignment(Qt::AlignCenter);
    QFont heading = font();
    heading.setPointSizeF(heading.pointSizeF() * 1.5);
    heading.setWeight(QFont::Black);
    title_->setFont(heading);
    // layOut() starts from this full size on each pass; a 9 point dialog font gives 13.5.
    headingPoints_ = heading.pointSizeF();
    note_ = new QLabel(QString::fromStdString(texts.note), this);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // In conflicts mode (with a tracker) the list holds the conflicting rows.
    box_ = makeTaskList(this, list_, 0, tracker_, tracker_ != nullptr, startingRow);

    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    // Cancel holds the focus, and an auto-default button would take Enter with it. This way Enter
    // goes on to Notify Users where that button exists, while Space still presses Cancel.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ConflictListDialog::reject);
    // The broadcast needs the database server's install monitor.
    if (!gv->gvServerName.empty()) {
        notify_ = new QPushButton(QStringLiteral("&Notify Users"), this);
        notify_->setDefault(true);
        connect(notify_, &QPushButton::clicked, this, &ConflictListDialog::notifyUsers);
    }

    // Returning here leaves layoutReady_ false and timer_ null: nothing is placed or refreshed,
    // and done() won't store a geometry that was never set.
    if (box_->firstFill() == 1) {
        doneAtStart_ = true;
        return;
    }

    // Must be set before layOut() below, which returns at once without it.
    layoutReady_ = true;
    // The active-user list's default with room for the texts above the list.
    const QSize list = taskListSize(*box_);
    // A list of 500 x 300 gives a window of 522 x 460. layOut() takes the same 22 off the width
    // again, so the note wraps at the list's 500.
    placeWindow(this, kConflictListKey, QSize(list.width() + 22, list.height() + 100 + 60));
    // Qt holds back the resize event of a hidden window until it is shown, so the first layout is
    // called directly.
    layOut();
    cancel_->setFocus();

    timer_ = new QTimer(this);
    // The short interval just polls; refresh_ decides when a refill is due. Ticks arrive once
    // exec() runs the event loop.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &ConflictListDialog::onTimer);
    timer_->start();
}

// The list goes before its window: it keeps what it keeps (its column widths) now.
ConflictListDialog::~ConflictListDialog() {
    // Members are destroyed before the QDialog base deletes its child widgets, so the list still
    // has its control at this point and while box_ goes.
    if (box_) box_->windowClosing();
}

int ConflictListDialog::run() {
    if (doneAtStart_) return ui::IDOK;
    // The notice has to go out before exec(), which doesn't return until the dialog is closed.
    if (shownNotice_) shownNotice_(this);
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

void ConflictListDialog::onTimer() {
    // Without a tracker the list is not refreshed, and the wait ends by the user's hand. busy_
    // turns away a tick that arrives while a refill is still running, should the refill process
    // events.
    if (!tracker_ || busy_) return;
    if (!refresh_.due(platform::clock().tickCount64())) return;
    if (!doAsyncProcess()) return;
    busy_ = true;
    // The list's own one-row-per-login setting is passed back in, so a timed refill keeps the
    // current view. A result of 1 means the same as from firstFill() in the constructor: the wait
    // is over.
    const int result = box_->listChanged(false, box_->rows().oneRowPerLogin(), -1);
    busy_ = false;
    if (result == 1) noConflicts();
}

// Calls done() directly because accept() is overridden to cancel; going through it would make
// run() return IDCANCEL for a wait that succeeded.
void ConflictListDialog::noConflicts() { done(QDialog::Accepted); }

void ConflictListDialog::accept() { reject(); }

// Both endings meet here: noConflicts() calls it, and QDialog::reject() reaches it as a virtual
// call with Rejected. The geometry is read before QDialog::done() hides the window.
void ConflictListDialog::done(int result) {
    if (timer_) timer_->stop();
    if (layoutReady_) storeWindow(this, kConflictListKey);
    QDialog::done(result);
}

void ConflictListDialog::reject() {
    if (timer_) timer_->stop();
    QDialog::reject();
}

// With a visible Notify Users button Enter is left to QDialog, which clicks the default button.
// Escape also goes there and ends in reject().
void ConflictListDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ui::interaction().showHelpTopic(kHelpTopic);
        return;
    }
    // Enter without a default button is the OK command, which cancels.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(notify_ && notify_->isVisible())) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConflictListDialog::notifyUsers() {
    LockoutNotifier* notifier = lockoutNotifier();
    // Without a notifier the click does nothing. In either case the dialog stays open and goes on
    // waiting.
    if (!notifier) return;
    // The addressees come from the rows shown at the moment of the click, together with the row of
    // the waiting task.
    notifier->notifyLockout(conflictNotifyList(startingRow_, box_->shownRows()),
                            TaskTrackingClient::getTaskDesc(startingRow_.m_taskId));
}

void ConflictListDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

void ConflictListDialog::layOut() {
    // Guards against a resize event before the window has been placed.
    if (!layoutReady_) return;
    // The note's lines as this font wraps it (the character-count estimate
    // suits a narrower font than ours), at this font's line height.
    const int room = std::max(width(), 400) - 22;
    const QFontMetrics noteMetrics(note_->font());
    const int lines =
        noteMetrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, note_->text()).height() /
        noteMetrics.lineSpacing();
    // The number of buttons asked for decides which entries may be read below: entry 0 is Cancel,
    // and entry 1 is read just when notify_ exists.
    const ConflictListLayout l =
        conflictListLayoutLines(width(), height(), lines, noteMetrics.lineSpacing(), notify_ ? 2 : 1);
    title_->setGeometry(toQRect(l.title));
    // The heavy title keeps to its line: a narrow window takes a smaller size.
    QFont heading = title_->font();
    // Restarting from the full size lets the title grow back when the window is widened. From
    // there it drops by half a point at a time, 13.5, 13.0, 12.5, until the text fits or 6 points
    // are reached.
    heading.setPointSizeF(headingPoints_);
    while (heading.pointSizeF() > 6 &&
           QFontMetrics(heading).horizontalAdvance(title_->text()) > l.title.width())
        heading.setPointSizeF(heading.pointSizeF() - 0.5);
    title_->setFont(heading);
    note_->setGeometry(toQRect(l.note));
    list_->setGeometry(toQRect(l.list));
    cancel_->setGeometry(toQRect(l.buttons[0]));
    if (notify_) notify_->setGeometry(toQRect(l.buttons[1]));
}

// ---------------------------------------------------------------------------

ActiveUserListDialog::ActiveUserListDialog(int programFilter, TaskTrackingClient* tracker, QWidget* parent)
    : QDialog(parent ? parent : findModalParent()),
      tracker_(tracker),
      programFilter_(programFilter),
      refresh_(platform::clock().tickCount64() - TaskListRefresh::kIntervalMs) {
    setObjectName(QStringLiteral("ActiveUserListDialog"));
    setWindowTitle(QStringLiteral("Active User List"));
    // The filter and the manager right decide the controls. A manager with filter 12 gets Detail,
    // All Systems and Reset; with 0 the check box is hidden; a user without the right gets Reset
    // with -1 or -2 alone, starting in Summary.
    const bool summaryFilter = programFilter == -1 || programFilter == -2;
    const bool manager = AccessRights::Manager();

    detail_ = new QRadioButton(QStringLiteral("Detail"), this);
    summary_ = new QRadioButton(QStringLiteral("Summary"), this);
    (summaryFilter ? summary_ : detail_)->setChecked(true);
    box_ = makeTaskList(this, list_, programFilter, tracker_, false, {});
    allSystems_ = new QCheckBox(QStringLiteral("All &Systems"), this);
    const bool showAllSystems = manager && programFilter > 0;
    allSystems_->setVisible(showAllSystems);
    allSystems_->setEnabled(showAllSystems);
    if (manager || summaryFilter) {
        reset_ = new QPushButton(QStringLiteral("&Reset"), this);
        // Enter on a focused Reset goes to the default button, Close, so a reset takes a click or
        // the Space key.
        reset_->setAutoDefault(false);
        connect(reset_, &QPushButton::clicked, this, &ActiveUserListDialog::resetSelected);
    }
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &ActiveUserListDialog::reject);
    help_ = new QPushButton(QStringLiteral("&Help"), this);
    help_->setAutoDefault(false);
    connect(help_, &QPushButton::clicked, this,
            [] { ui::interaction().showHelpTopic(kActiveUserHelpTopic); });

    // The sizes from the dialog font's units; the check box (when shown)
    // keeps the button row to its right.
    const QFontMetrics units(font());
    // Both values must be set before defaultSize() and the first resize event, which compute their
    // metrics from them. Widths count in quarters of the average character: at 8 pixels, 34 * 8 /
    // 4 gives Detail at least 68.
    cx_ = std::max(1, units.averageCharWidth());
    cy_ = units.height();
    const TaskListDlgMetrics m = taskListDlgMetrics(cx_, cy_);
    // Without the check box the limit stays 0 and the button row has the whole width.
    if (showAllSystems)
        leftLimit_ = std::max(allSystems_->sizeHint().width(), 51 * cx_ / 4) + m.gap + m.margin;
    detail_->setGeometry(3 * cx_ / 4, m.margin, std::max(detail_->sizeHint().width(), 34 * cx_ / 4),
                         m.buttonHeight);
    // QRect::right() is the last pixel inside, hence the 1: Detail at 6 with width 68 ends at 73,
    // and the gap is counted from 74.
    summary_->setGeometry(detail_->geometry().right() + 1 + m.gap, m.margin,
                          std::max(summary_->sizeHint().width(), 45 * cx_ / 4), m.buttonHeight);
    // The two radio buttons exclude each other as siblings, so a change to either view toggles
    // detail_ and one connection is enough. Connecting after the initial setChecked() keeps
    // construction from triggering a refill.
    connect(detail_, &QRadioButton::toggled, this, &ActiveUserListDialog::onViewChanged);
    connect(allSystems_, &QCheckBox::toggled, this, &ActiveUserListDialog::onViewChanged);

    // The list and button row get their places from the resize event that Qt sends when the window
    // is first shown.
    placeWindow(this, kActiveUserListKey, defaultSize());
    list_->setFocus();

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &ActiveUserListDialog::tick);
    timer_->start();
}

// The list goes before its window: it keeps what it keeps (its column widths) now.
ActiveUserListDialog::~ActiveUserListDialog() {
    if (box_) box_->windowClosing();
}

QSize ActiveUserListDialog::defaultSize() const {
    // The list for eleven rows with the view buttons above and the button row below.
    const QSize list = taskListSize(*box_);
    const TaskListDlgMetrics m = taskListDlgMetrics(cx_, cy_);
    // With a list height of 300, buttons of 24 and a margin of 8 this gives 300 + 48 + 24 = 372.
    return QSize(list.width(), list.height() + 2 * m.buttonHeight + 3 * m.margin);
}

void ActiveUserListDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    std::vector<QPushButton*> buttons;
    // reset_ is null for users who may not reset. Leaving it out keeps the count and the indexes
    // in step with the layout's rectangles, and Close moves into its place.
    for (QPushButton* b : {reset_, close_, help_})
        if (b) buttons.push_back(b);
    const TaskListDlgLayout l =
        taskListDlgLayout(width(), height(), taskListDlgMetrics(cx_, cy_), int(buttons.size()), leftLimit_);
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setGeometry(toQRect(l.buttons[i]));
    allSystems_->setGeometry(toQRect(l.checkBox));
    list_->setGeometry(toQRect(l.list));
}

void ActiveUserListDialog::onViewChanged() {
    // Ticking All Systems replaces the filter by 0, and unticking it restores the one the dialog
    // was opened with: 12, then 0, then 12 again.
    box_->listChanged(true, summary_->isChecked(), allSystems_->isChecked() ? 0 : programFilter_);
}

void ActiveUserListDialog::tick() {
    // As in the conflict window, busy_ keeps a refill from being entered a second time.
    if (busy_) return;
    if (!refresh_.due(platform::clock().tickCount64())) return;
    // The user is choosing rows to reset: the list holds still.
    if (box_->hasMultiSel()) return;
    if (!doAsyncProcess()) return;
    busy_ = true;
    box_->listChanged(false, summary_->isChecked(), -1);
    busy_ = false;
}

void ActiveUserListDialog::resetSelected() {
    // The rows are taken into a vector before the confirmation opens. Its exec() keeps timers
    // running, so a tick may refill the list meanwhile, and the reset must still act on the rows
    // the user chose.
    const std::vector<TaskTableElement> selected = box_->selectedRows(true);
    if (selected.empty() || !hasResetPermission(selected)) return;
    // activeUserList() opens the dialog with a null tracker, so there the process's own one is
    // fetched here.
    TaskTrackingClient* tracker = tracker_ ? tracker_ : getTaskTracking();
    if (!tracker) return;
    // The confirmation is passed as a callback, so resetTaskRows() decides when to ask. It gets
    // kResetNow from Reset Now and QDialog::Rejected from Cancel or closing.
    const int reset = resetTaskRows(*tracker, selected, [this] {
        ResetDialog confirm(this);
        return confirm.exec();
    });
    // Refills at once instead of waiting for the next due tick; nothing reset leaves the list
    // alone.
    if (reset > 0) box_->listChanged(true, summary_->isChecked(), -1);
}

void ActiveUserListDialog::done(int result) {
    if (timer_) timer_->stop();
    // No layout check is needed here, since this constructor has no early return before the window
    // is placed.
    storeWindow(this, kActiveUserListKey);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

ResetDialog::ResetDialog(QWidget* parent) : QDialog(parent ? parent : findModalParent()) {
    setObjectName(QStringLiteral("ResetDialog"));
    setWindowTitle(QStringLiteral("Active User List - Reset Confirmation"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    warning_ = new QLabel(QString::fromStdString(resetWarningText()), this);
    warning_->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(warning_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    resetNow_ = new QPushButton(QStringLiteral("Reset Now"), this);
    // The state is recomputed just when a box is toggled, so the button has to start disabled.
    resetNow_->setEnabled(false);
    resetNow_->setAutoDefault(false);
    for (int i = 0; i < 3; ++i) {
        checks_[i] = new QCheckBox(QString::fromLatin1(kResetChecks[i]), this);
        layout->addWidget(checks_[i]);
        // The handler reads all three boxes, and the later ones are still null while the loop
        // runs. No box may therefore be checked before the loop has ended.
        connect(checks_[i], &QCheckBox::toggled, this, [this] {
            resetNow_->setEnabled(checks_[0]->isChecked() && checks_[1]->isChecked() &&
                                  checks_[2]->isChecked());
        });
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter cancels, even with the focus on Reset Now, which is not auto-default.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &ResetDialog::reject);
    // Ends with its own result instead of Accepted, so that the caller's callback returns the
    // confirmation code itself.
    connect(resetNow_, &QPushButton::clicked, this, [this] { QDialog::done(kResetNow); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(resetNow_);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(QString::fromLatin1(kResetNote), this));
    setFixedWidth(560);
}

// ---------------------------------------------------------------------------

int QtTaskDialogs::conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t, int mode,
                                const void* owner) {
    // Mode 1 is the lock-out wait of an exclusive task.
    ConflictListDialog dialog(&tracker, row, mode == 1, widgetFromHandle(owner));
    // The notice is set before run(), which calls it. If nothing conflicts at the start, run()
    // returns IDOK without calling it.
    if (owner && conflictShown)
        dialog.setShownNotice([this, owner](QWidget* shown) { conflictShown(owner, shown); });
    return dialog.run();
}

void QtTaskDialogs::activeUserList(int mode, const void* parent) {
    // The null tracker is intended: the dialog looks up the process's tracker when rows are to be
    // reset.
    ActiveUserListDialog dialog(mode, nullptr, widgetFromHandle(parent));
    dialog.exec();
}

void QtTaskDialogs::postClose(const void*) {
    if (!closeOwner) return;
    // The closer is copied into the timer's call, so it still runs if closeOwner is reassigned or
    // this object is gone by then.
    QTimer::singleShot(0, qApp, [close = closeOwner] { close(); });
}

}  // namespace qtui

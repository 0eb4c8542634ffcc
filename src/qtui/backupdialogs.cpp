/*
 * Puts the backup and restore dialogs, the yes/no prompt and the progress window of a run on
 * screen, and passes clicks and texts between these and the logic objects. Each of the two dialogs
 * hands itself to its logic_ as the view, builds its widgets and then calls onInit(); OK starts
 * the run through logic_. launchProgress() gives out a view that owns the progress window, through
 * which the run reports. No thread is started here, so painting and the Abort click during a run
 * depend on pump() being called. endDialog() only queues the closing, which takes effect when
 * events are next processed.
 */
#include "qtui/backupdialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "qtui/text.h"
#include "ui/interaction.h"

namespace qtui {

namespace {

// The topics F1 opens. The progress window and the two dialogs both pick one by restore_, so help
// stays the same before and during a run.
constexpr int kBackupHelp = 132880;
constexpr int kRestoreHelp = 132881;

// The check mark of a finished system, drawn so that it looks the same on
// every style.
QPixmap checkMark() {
    QPixmap p(12, 12);
    // A new pixmap has undefined contents, so it must be filled before painting; transparent lets
    // the label's background show around the mark.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 128, 0), 2.0));
    painter.drawPolyline(QPolygonF({QPointF(1.5, 6.5), QPointF(4.5, 9.5), QPointF(10.5, 2.5)}));
    return p;
}

// Plain text is forced because a QLabel otherwise guesses the format: a description such as
// "<b>old</b>" would be shown in bold instead of as typed.
QLabel* valueLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame* rule(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

}  // namespace

// ---- the progress window

BackupProgressDialog::BackupProgressDialog(bool restore, QWidget* parent)
    : QDialog(parent), restore_(restore) {
    setObjectName(QStringLiteral("BackupProgressDialog"));
    // The window is opened with show(), not exec(), so the modality has to be set here. It keeps
    // clicks from reaching the owning dialog while pump() handles events in the middle of a run.
    setWindowModality(Qt::WindowModal);
    // Leaves a title bar without close and help buttons; closeEvent() also refuses closing
    // requests that come by other ways.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    setFont(dialogFont());
    auto* top = new QVBoxLayout(this);
    // The window follows its layout's size hint, so it shrinks or grows by itself when
    // applyLayout() or hideCurrent() hides or shows widgets.
    top->setSizeConstraint(QLayout::SetFixedSize);

    group_ = new QGroupBox(QStringLiteral("Progress"), this);
    auto* grid = new QGridLayout(group_);
    grid->setHorizontalSpacing(16);
    grid->addWidget(new QLabel(QStringLiteral("System"), group_), 0, 0);
    firstHeading_ = new QLabel(QStringLiteral("Complete"), group_);
    restoreHeading_ = new QLabel(QStringLiteral("Restore"), group_);
    grid->addWidget(firstHeading_, 0, 1);
    grid->addWidget(restoreHeading_, 0, 2);
    grid->addWidget(rule(group_), 1, 0, 1, 3);
    // No run is known yet, so this layout is made without backup data; attachRun() replaces it. It
    // is applied only at the end of the constructor, because applyLayout() touches widgets created
    // further down.
    const BkProgressLayout initial = bkProgressLayout(restore, nullptr, nullptr);
    // Labels are made for all the rows once, and applyLayout() later only fills, shows or hides
    // them. Grid rows 0 and 1 hold the headings and the line, so entry 0 stands in grid row 2,
    // entry 1 in row 3.
    for (size_t i = 0; i < names_.size(); ++i) {
        names_[i] = valueLabel(group_);
        firstCells_[i] = valueLabel(group_);
        restoreCells_[i] = valueLabel(group_);
        firstCells_[i]->setMinimumWidth(50);
        restoreCells_[i]->setMinimumWidth(50);
        grid->addWidget(names_[i], int(i) + 2, 0);
        grid->addWidget(firstCells_[i], int(i) + 2, 1);
        grid->addWidget(restoreCells_[i], int(i) + 2, 2);
    }
    top->addWidget(group_);

    current_ = valueLabel(this);
    current_->setText(QStringLiteral("Current Program"));
    current_->setMinimumWidth(360);
    currentBar_ = new QProgressBar(this);
    overall_ = valueLabel(this);
    overall_->setText(QStringLiteral("Total Processing Time for All Systems"));
    overallBar_ = new QProgressBar(this);
    for (QProgressBar* bar : {currentBar_, overallBar_}) {
        // The bars take percentages. QProgressBar ignores a value outside its range, so a call
        // with 101 would leave the bar where it was.
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    top->addWidget(current_);
    top->addWidget(currentBar_);
    top->addWidget(overall_);
    top->addWidget(overallBar_);

    abort_ = new QPushButton(QStringLiteral("Abort"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(abort_);
    buttons->addStretch();
    top->addLayout(buttons);
    // Only sets a flag on the attached run; nothing is stopped or closed here, and the window
    // stays until its owner destroys it. Before attachRun() there is no run, and the click does
    // nothing.
    connect(abort_, &QPushButton::clicked, this, [this] {
        if (run_) run_->aborted = true;
    });
    applyLayout(initial);
}

// Can be called again during the window's life: it overwrites the texts and visibility but keeps
// check marks already set. The layout must not have more rows than names_ has labels, as the index
// is not checked.
void BackupProgressDialog::applyLayout(const BkProgressLayout& layout) {
    setWindowTitle(toQt(layout.caption));
    firstHeading_->setText(toQt(layout.firstHeading));
    restoreHeading_->setVisible(layout.restoreColumn);
    for (size_t i = 0; i < layout.rows.size(); ++i) {
        const BkProgressRow& row = layout.rows[i];
        names_[i]->setText(toQt(row.name));
        // Setting a text on a QLabel drops its pixmap, so a cell that already carries the check
        // mark is left alone.
        if (!firstChecked_[i]) firstCells_[i]->setText(toQt(row.firstCell));
        if (!restoreChecked_[i]) restoreCells_[i]->setText(toQt(row.restoreCell));
        names_[i]->setVisible(row.shown);
        firstCells_[i]->setVisible(row.shown);
        // A restore cell needs both its row and the column to be shown; in a layout without the
        // restore column it stays hidden even for a shown row.
        restoreCells_[i]->setVisible(row.shown && layout.restoreColumn);
    }
    // Without systems only the overall label, the overall bar and Abort remain.
    group_->setVisible(layout.systemsShown);
    current_->setVisible(layout.systemsShown);
    currentBar_->setVisible(layout.systemsShown);
}

// The run is borrowed, not owned: it must outlive its use by the Abort button, or be detached with
// a null pointer. Detaching keeps the layout as it is.
void BackupProgressDialog::attachRun(BackupRestore* run) {
    run_ = run;
    if (run) applyLayout(bkProgressLayout(restore_, run->newBackupInfo.get(), run->getSelectedMetaData()));
}

void BackupProgressDialog::setCurrentLabel(const std::string& text) { current_->setText(toQt(text)); }
std::string BackupProgressDialog::currentLabel() const { return fromQt(current_->text()); }
void BackupProgressDialog::setCurrentBar(int percent) { currentBar_->setValue(percent); }
void BackupProgressDialog::setOverallLabel(const std::string& text) { overall_->setText(toQt(text)); }
void BackupProgressDialog::setOverallBar(int percent) { overallBar_->setValue(percent); }
void BackupProgressDialog::enableAbort(bool enable) { abort_->setEnabled(enable); }
// Handles user input as well as painting, which is how an Abort click gets through while the run
// occupies the thread. Handlers may therefore run inside this call, and the run's aborted flag may
// have changed when it returns.
void BackupProgressDialog::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Lasts only until the next applyLayout(): attaching a run whose layout shows systems brings both
// widgets back.
void BackupProgressDialog::hideCurrent() {
    current_->hide();
    currentBar_->hide();
}

// Marks one system as finished in the chosen column. A system without a row is ignored, and a
// second call for the same cell changes nothing.
void BackupProgressDialog::setProgCheck(int system, bool restoreColumn) {
    const int i = bkProgressRowOf(system);
    if (i < 0) return;
    // A reference into the member array, so that setting it below is remembered and applyLayout()
    // spares the cell from then on.
    bool& done = (restoreColumn ? restoreChecked_ : firstChecked_)[size_t(i)];
    if (done) return;
    done = true;
    QLabel* c = (restoreColumn ? restoreCells_ : firstCells_)[size_t(i)];
    c->setPixmap(checkMark());
}

// Answers null for a system that has no row, so callers must test the result; cell() does the
// same, and checked() answers false.
QLabel* BackupProgressDialog::rowLabel(int system) const {
    const int i = bkProgressRowOf(system);
    return i < 0 ? nullptr : names_[size_t(i)];
}

QLabel* BackupProgressDialog::cell(int system, bool restoreColumn) const {
    const int i = bkProgressRowOf(system);
    return i < 0 ? nullptr : (restoreColumn ? restoreCells_ : firstCells_)[size_t(i)];
}

bool BackupProgressDialog::checked(int system, bool restoreColumn) const {
    const int i = bkProgressRowOf(system);
    return i >= 0 && (restoreColumn ? restoreChecked_ : firstChecked_)[size_t(i)];
}

// Escape is swallowed here because QDialog would take it as reject() and hide the window while the
// run goes on.
void BackupProgressDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return;  // only Abort ends a run
    if (event->key() == Qt::Key_F1) {
        ui::interaction().showHelpTopic(restore_ ? kRestoreHelp : kBackupHelp);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Refuses the close request only. Destroying the object, as the owning view does at its end, still
// removes the window.
void BackupProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---- the information box

BackupInfoBox::BackupInfoBox(const QString& title, bool withName, QWidget* parent)
    : QGroupBox(title, parent) {
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Adds one caption and value pair and moves on to the next grid row. The label is stored
    // through the reference, so the member is set once the call returns. Without the name row,
    // "Date:" takes row 0 instead of row 1.
    auto add = [&](const char* caption, QLabel*& value, QLabel** captionOut = nullptr) {
        auto* c = new QLabel(QString::fromLatin1(caption), this);
        value = valueLabel(this);
        value->setMinimumWidth(280);
        grid->addWidget(c, row, 0);
        grid->addWidget(value, row, 1);
        if (captionOut) *captionOut = c;
        ++row;
    };
    if (withName) add("Name:", name_, &nameCaption_);
    add("Date:", date_);
    add("Created By:", user_);
    add("Type:", type_);
    add("Description:", description_);
    description_->setWordWrap(true);
}

void BackupInfoBox::showTexts(const BkInfoTexts& texts) {
    date_->setText(toQt(texts.date));
    user_->setText(toQt(texts.user));
    type_->setText(toQt(texts.type));
    description_->setText(toQt(texts.description));
}

// Does nothing in a box built without the name row. An empty name hides the caption too, so no
// lone "Name:" is left.
void BackupInfoBox::setName(const std::string& name) {
    if (!name_) return;
    name_->setText(toQt(name));
    name_->setVisible(!name.empty());
    nameCaption_->setVisible(!name.empty());
}

// ---- the prompt

BackupPromptDialog::BackupPromptDialog(const BkPromptTexts& texts, QWidget* parent)
    : QDialog(parent), besideMessage_(texts.iconBesideMessage()) {
    setWindowTitle(QStringLiteral("Warning"));
    setFont(dialogFont());
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    icon_ = new QLabel(this);
    // An icon number other than the three tested falls back to the question mark.
    const QStyle::StandardPixmap pixmap = texts.iconId == 32515   ? QStyle::SP_MessageBoxWarning
                                          : texts.iconId == 32513 ? QStyle::SP_MessageBoxCritical
                                          : texts.iconId == 32516 ? QStyle::SP_MessageBoxInformation
                                                                  : QStyle::SP_MessageBoxQuestion;
    icon_->setPixmap(style()->standardIcon(pixmap).pixmap(32, 32));
    icon_->setAlignment(Qt::AlignTop);

    message_ = valueLabel(this);
    message_->setText(toQtDisplay(texts.message));
    message_->setWordWrap(true);
    message_->setMinimumWidth(360);
    box_ = new BackupInfoBox(toQt(texts.boxTitle), true, this);
    box_->setName(texts.backupName);
    // Keeps a backup looked up here alive while shown points to it. A backup given in the texts
    // stays the caller's and is not freed.
    std::unique_ptr<ARQMetaData> found;
    const ARQMetaData* shown = texts.shownBackup;
    if (!shown) {
        found = bkNewestBackup();
        shown = found.get();
    }
    box_->showTexts(bkInfoTexts(shown, false));
    question_ = valueLabel(this);
    question_->setText(toQtDisplay(texts.question));
    question_->setWordWrap(true);

    // The icon is added before the message and the box, so it stands at the left of whichever row
    // it belongs to.
    auto* messageRow = new QHBoxLayout;
    auto* boxRow = new QHBoxLayout;
    (besideMessage_ ? messageRow : boxRow)->addWidget(icon_);
    messageRow->addWidget(message_, 1);
    boxRow->addWidget(box_, 1);
    top->addLayout(messageRow);
    top->addLayout(boxRow);
    top->addWidget(question_);

    yes_ = new QPushButton(QStringLiteral("&Yes"), this);
    no_ = new QPushButton(QStringLiteral("&No"), this);
    // Enter answers Yes unless the focus has been moved to No.
    yes_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    buttons->addStretch();
    top->addLayout(buttons);
    // The buttons end exec() with the ui codes instead of QDialog's Accepted and Rejected, and
    // askPrompt() relies on that to tell an answer from a dismissal.
    connect(yes_, &QPushButton::clicked, this, [this] { done(ui::IDYES); });
    connect(no_, &QPushButton::clicked, this, [this] { done(ui::IDNO); });
}

// ---- the two dialogs

BackupDialogBase::BackupDialogBase(bool restore, QWidget* parent) : QDialog(parent), restore_(restore) {
    // Only creates the shared widgets. The derived constructors place them in their layouts and
    // connect OK, since each starts a different run.
    setFont(dialogFont());
    box_ = new BackupInfoBox(
        restore ? QStringLiteral("Data to Be Restored") : QStringLiteral("Last Backup Information"), false,
        this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    ok_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &BackupDialogBase::reject);
}

void BackupDialogBase::showInfo(const BkInfoTexts& texts) { box_->showTexts(texts); }
void BackupDialogBase::enableCancel(bool enabled) { cancel_->setEnabled(enabled); }

// Opens the progress window and answers a view that owns it. The view must be destroyed before
// this dialog: its destructor writes to the dialog, and the window is also a child of the dialog,
// which would delete it.
std::unique_ptr<BackupProgressView> BackupDialogBase::launchProgress() {
    auto progress = std::make_unique<BackupProgressDialog>(restore_, this);
    progress_ = progress.get();
    progress->show();
    // Lets the window appear before the run starts its work, as the event loop does not get
    // control in between.
    QCoreApplication::processEvents();
    // The run owns the window; it is gone when the run has ended.
    struct Owned : BackupProgressView {
        std::unique_ptr<BackupProgressDialog> dialog;
        BackupDialogBase* owner;
        // Runs before the dialog member is destroyed, so progress_ is already null when the window
        // goes away.
        ~Owned() override { owner->progress_ = nullptr; }
        void setCurrentLabel(const std::string& t) override { dialog->setCurrentLabel(t); }
        std::string currentLabel() const override { return dialog->currentLabel(); }
        void setCurrentBar(int p) override { dialog->setCurrentBar(p); }
        void setOverallLabel(const std::string& t) override { dialog->setOverallLabel(t); }
        void setOverallBar(int p) override { dialog->setOverallBar(p); }
        void setProgCheck(int s, bool r) override { dialog->setProgCheck(s, r); }
        void enableAbort(bool e) override { dialog->enableAbort(e); }
        void pump() override { dialog->pump(); }
        void attachRun(BackupRestore* run) override { dialog->attachRun(run); }
        void hideCurrent() override { dialog->hideCurrent(); }
    };
    auto owned = std::make_unique<Owned>();
    // Moving the pointer hands over ownership but not a new address, so progress_ set above stays
    // valid.
    owned->dialog = std::move(progress);
    owned->owner = this;
    return owned;
}

int BackupDialogBase::askPrompt(const BkPromptTexts& texts) {
    // When promptAnswer is set, it answers in place of the window, and its result goes back
    // unchanged, without the mapping below.
    if (promptAnswer) return promptAnswer(texts);
    BackupPromptDialog prompt(texts, this);
    const int r = prompt.exec();
    // Escape or the close box ends the prompt with QDialog::Rejected, which is neither ui code and
    // so becomes IDCANCEL, distinct from a No.
    return r == ui::IDYES || r == ui::IDNO ? r : ui::IDCANCEL;
}

void BackupDialogBase::endDialog(int result) {
    // Posted, as the dialog ends after the run has returned.
    const int code = result == ui::IDOK ? QDialog::Accepted : QDialog::Rejected;
    // Calls done() and not reject(), so the dialog can end even while Cancel is disabled. With
    // this as the context object, the queued call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, code] { done(code); }, Qt::QueuedConnection);
}

// Returning without closing is enough for the close box too: QDialog's close handling calls
// reject() and ignores the event if the dialog is still visible afterwards.
void BackupDialogBase::reject() {
    // Cancel is off while a run goes on; Escape and the close box follow it.
    if (!cancel_->isEnabled()) return;
    QDialog::reject();
}

void BackupDialogBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ui::interaction().showHelpTopic(restore_ ? kRestoreHelp : kBackupHelp);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The logic gets a reference to this view before the widgets exist. They are therefore all built
// before onInit(), since setters such as setNewType() use them without a check.
QtBackupDialog::QtBackupDialog(bool autoStart, QWidget* parent)
    : BackupDialogBase(false, parent), logic_(*this, autoStart) {
    setWindowTitle(QStringLiteral("Back Up Data Files"));
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    top->addWidget(box_);
    auto* fresh = new QGroupBox(QStringLiteral("New Backup Information"), this);
    auto* grid = new QGridLayout(fresh);
    grid->addWidget(new QLabel(QStringLiteral("Type:"), fresh), 0, 0);
    newType_ = valueLabel(fresh);
    grid->addWidget(newType_, 0, 1);
    auto* caption = new QLabel(QStringLiteral("&Description:"), fresh);
    edit_ = new QLineEdit(fresh);
    // Also applies to text set by code: setDescription() with 60 characters keeps the first 50,
    // and descriptionText() then reads those back.
    edit_->setMaxLength(50);
    caption->setBuddy(edit_);
    grid->addWidget(caption, 1, 0);
    grid->addWidget(edit_, 1, 1);
    top->addWidget(fresh);
    note_ = new QLabel(
        QStringLiteral("Note: This backup method is a temporary backup and is not intended to replace "
                       "your regular backup procedures."),
        this);
    note_->setWordWrap(true);
    note_->setFrameShape(QFrame::StyledPanel);
    note_->setMargin(6);
    top->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    top->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { logic_.onBackup(); });
    // A true answer asks for the automatic start. Calling onBackup() directly would run the backup
    // inside the constructor, before the dialog has been shown.
    if (logic_.onInit()) {
        // Started by itself: OK is pressed as soon as the dialog's loop runs.
        QMetaObject::invokeMethod(
            this, [this] { logic_.onBackup(); }, Qt::QueuedConnection);
    }
}

void QtBackupDialog::setNewType(const std::string& text) { newType_->setText(toQt(text)); }
void QtBackupDialog::setDescription(const std::string& text) { edit_->setText(toQt(text)); }
std::string QtBackupDialog::descriptionText() { return fromQt(edit_->text()); }

// Cancel is not covered here; it is switched by enableCancel(), which also decides whether
// reject() lets the dialog close.
void QtBackupDialog::enableRunControls(bool enabled) {
    ok_->setEnabled(enabled);
    edit_->setEnabled(enabled);
}

QtRestoreDialog::QtRestoreDialog(QWidget* parent) : BackupDialogBase(true, parent), logic_(*this) {
    setWindowTitle(QStringLiteral("Restore Data Files"));
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    auto* caption = new QLabel(QStringLiteral("&Select Backup to Restore:"), this);
    list_ = new QComboBox(this);
    caption->setBuddy(list_);
    top->addWidget(caption);
    top->addWidget(list_);
    top->addWidget(box_);
    check_ = new QCheckBox(QStringLiteral("&Back up the current data before restoring."), this);
    top->addWidget(check_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    top->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { logic_.onRestore(); });
    // A combo box reports an index change when its first item is added, from -1 to 0. filling_
    // keeps such changes during onInit() from reaching the logic; only later selections do.
    connect(list_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) logic_.onSelectBackupChanged(index);
    });
    logic_.onInit();
    // Must come after onInit(), and the flag is not set again here, so from now on selectBackup()
    // also triggers onSelectBackupChanged() when it changes the index.
    filling_ = false;
}

// Items are appended in call order, so the index given to onSelectBackupChanged() counts the calls
// from 0.
void QtRestoreDialog::addBackupItem(const std::string& text) { list_->addItem(toQt(text)); }
void QtRestoreDialog::selectBackup(int index) { list_->setCurrentIndex(index); }
bool QtRestoreDialog::backUpFirst() { return check_->isChecked(); }
void QtRestoreDialog::setBackUpFirst(bool on) { check_->setChecked(on); }

// Locks the list and the check box along with OK, so that the chosen backup and the option cannot
// be altered while they are disabled.
void QtRestoreDialog::enableRunControls(bool enabled) {
    ok_->setEnabled(enabled);
    list_->setEnabled(enabled);
    check_->setEnabled(enabled);
}

}  // namespace qtui

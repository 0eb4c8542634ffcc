/*
 * Builds the conversion wizard on QWizard and makes five pages act as the views of their logic
 * objects. Constructors create the controls; on entry QWizard calls initializePage, which hands
 * over to the logic's OnSetActive, and on the pages that override validatePage a result of 0 from
 * OnWizardNext lets the user go on. The logic answers through the view methods, which change
 * texts, timers and the wizard's shared buttons. The complete page is built on the last page's
 * logic object. ConvWizard holds the sheet, whose running flag decides whether the user may cancel
 * or close the window.
 */
#include "qtui/convwizard.h"

#include <algorithm>
#include <cstdint>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "qtui/text.h"
#include "qtui/waitdialog.h"
#include "rules/featureuse.h"
#include "runtime/syshelp.h"
#include "ui/interaction.h"

namespace qtui {

namespace {

QString q(const std::string& s) { return toQt(s); }

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// Both parts are escaped, so a quote or an angle bracket in them cannot break the markup. The
// two-argument arg() fills both places in one pass, so percent signs inside the address are not
// taken for placeholders.
QString linkHtml(const std::string& text, const std::string& address) {
    return QStringLiteral("<a href=\"%1\" style=\"color:#0000e1\">%2</a>")
        .arg(q(address).toHtmlEscaped(), q(text).toHtmlEscaped());
}

}  // namespace

// Derived constructors fetch this layout again and cast it to QVBoxLayout without a check, so its
// type must not change here alone.
ConvWizardPage::ConvWizardPage(ConvWizard* wizard, const QString& title)
    : QWizardPage(wizard), sheet_(wizard) {
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(title, this);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setFont(wizard->titleFont());
    layout->addWidget(title_);
}

// The flag is stored before the signal, because completeChanged makes QWizard ask isComplete()
// again at once. A call that changes nothing emits nothing and so leaves QWizard's button states
// alone.
void ConvWizardPage::setNextEnabled(bool on) {
    if (nextEnabled_ == on) return;
    nextEnabled_ = on;
    emit completeChanged();
}

// ---------------------------------------------------------------------------

QtFirstPage::QtFirstPage(ConvWizard* wizard, std::shared_ptr<UpdateCheck> check)
    : ConvWizardPage(wizard, QStringLiteral("Migrata")), logic_(*this, std::move(check)) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto* before = new QGroupBox(QStringLiteral("Before You Convert"), this);
    auto* b = new QVBoxLayout(before);
    auto* instructions = wrapped(
        QStringLiteral("We recommend reading the Conversion Instructions before converting your data.  Be "
                       "sure to perform any required procedures BEFORE proceeding with this conversion.  "
                       "The Conversion Instructions are available in our online Knowledge Base at %1.  If "
                       "you have not read the Conversion Instructions, click Cancel to abort the "
                       "conversion.")
            .arg(linkHtml("Conversion Instructions", kConversionInstructionsUrl)),
        before);
    instructions->setOpenExternalLinks(true);
    b->addWidget(instructions);
    layout->addWidget(before);
    auto* check_ = new QGroupBox(QStringLiteral("Version Check"), this);
    auto* g = new QGridLayout(check_);
    iconLabel_ = new QLabel(check_);
    iconLabel_->setFixedSize(32, 32);
    // The spinner is a child of the icon label and lies over its picture: 4 + 24 + 4 pixels centre
    // it in the 32-pixel square.
    spinner_ = new SpinnerWidget(iconLabel_);
    spinner_->setGeometry(4, 4, 24, 24);
    spinner_->hide();
    verdict_ = wrapped({}, check_);
    link_ = new QLabel(check_);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label does not open links itself. A click only arrives here, and the address is opened
    // only if beforeNavigate returns true.
    connect(link_, &QLabel::linkActivated, this, [](const QString& url) {
        if (FirstPage::beforeNavigate()) ui::interaction().openExternal(url.toStdString());
    });
    second_ = wrapped({}, check_);
    g->addWidget(iconLabel_, 0, 0, 3, 1, Qt::AlignTop);
    g->addWidget(verdict_, 0, 1);
    g->addWidget(link_, 1, 1);
    g->addWidget(second_, 2, 1);
    layout->addWidget(check_);
    layout->addStretch();
    // Timer ids 1 and 2 index the array directly, so slot 0 stays null. The timers repeat until
    // stopTimer is called.
    for (int id = 1; id <= 2; ++id) {
        timers_[size_t(id)] = new QTimer(this);
        connect(timers_[size_t(id)], &QTimer::timeout, this, [this, id] { logic_.OnTimer(id); });
    }
    // This comes last because the logic can call back into the view, which needs the labels, the
    // spinner and the timers to exist. The page is not yet added to the wizard here, so wizard()
    // is still null.
    logic_.OnInitDialog();
}

void QtFirstPage::initializePage() { logic_.OnSetActive(); }
void QtFirstPage::setVerdict(const std::string& text) { verdict_->setText(q(text).trimmed()); }
// The number is kept as given for iconResource(), while the picture falls back to the warning
// sign: 111 gives the critical sign, 113 the apply sign, and 112, for example, the warning.
void QtFirstPage::setIcon(int resource) {
    icon_ = resource;
    const QStyle::StandardPixmap p = resource == 111   ? QStyle::SP_MessageBoxCritical
                                     : resource == 113 ? QStyle::SP_DialogApplyButton
                                                       : QStyle::SP_MessageBoxWarning;
    iconLabel_->setPixmap(style()->standardIcon(p).pixmap(32, 32));
}
void QtFirstPage::setDownloadLink(const std::string& text, const std::string& address) {
    link_->setText(linkHtml(text, address));
}
void QtFirstPage::showDownloadLink(bool shown) { link_->setVisible(shown); }
void QtFirstPage::setSecondLine(const std::string& text) { second_->setText(q(text)); }
void QtFirstPage::showSecondLine(bool shown) { second_->setVisible(shown); }
// Turns the page into the wizard's end. As a final page its isComplete() governs Finish, so Next
// must count as allowed for Close to be enabled. Pressing Close still goes through validatePage,
// so the window closes only if OnWizardNext returns 0. Needs the page to have been added to the
// wizard.
void QtFirstPage::onlyClose() {
    setFinalPage(true);
    setNextEnabled(true);
    wizard()->setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
    wizard()->setButtonText(QWizard::FinishButton, QStringLiteral("&Close"));
    wizard()->button(QWizard::FinishButton)->setFocus();
}
void QtFirstPage::startSpinner() {
    spinner_->show();
    spinner_->drawFrame(0, 0, 0);
}
// The counter is raised first and then reduced to eight frames, so after frame 0 from startSpinner
// come 1, 2 and so on up to 7, then 8 % 8 = 0 again.
void QtFirstPage::pollSpinner() { spinner_->drawFrame(++spinFrame_ % 8, 0, 0); }
void QtFirstPage::stopSpinner() { spinner_->hide(); }
// An id outside 1 to 2 is ignored, which also keeps the null slot 0 from being used. Starting a
// running timer restarts its interval.
void QtFirstPage::startTimer(int id, int ms) {
    if (id >= 1 && id <= 2) timers_[size_t(id)]->start(ms);
}
void QtFirstPage::stopTimer(int id) {
    if (id >= 1 && id <= 2) timers_[size_t(id)]->stop();
}

// ---------------------------------------------------------------------------

QtInstallPage::QtInstallPage(ConvWizard* wizard)
    : ConvWizardPage(wizard, QStringLiteral("Installed Programs")), logic_(*this) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    heading_ = new QLabel(this);
    layout->addWidget(heading_);
    for (auto& l : lines_) {
        l = wrapped({}, this);
        layout->addWidget(l);
    }
    layout->addStretch();
}

// QWizard calls this again when the user goes Back and then Next, so the flag limits OnInitDialog
// to the first entry while OnSetActive runs on every one. By now the page belongs to the wizard,
// so both may use wizard().
void QtInstallPage::initializePage() {
    if (!initialised_) logic_.OnInitDialog();
    initialised_ = true;
    logic_.OnSetActive();
}
void QtInstallPage::setHeading(const std::string& text) { heading_->setText(q(text)); }
// The line counts from 0 to 5 and is not checked; the caller must stay in that range.
void QtInstallPage::setLine(int line, const std::string& text, bool enabled) {
    lines_[size_t(line)]->setText(q(text));
    lines_[size_t(line)]->setEnabled(enabled);
}
// The text is set on the wizard, not on the page, so it stays on the button for later pages until
// another call replaces it.
void QtInstallPage::setNextText(const std::string& text) {
    wizard()->setButtonText(QWizard::NextButton, q(text));
}
void QtInstallPage::setStatStr(int system, const std::string& text) {
    sheet_->sheet().setStatStr(system, text);
}
// The cancel waits for the event loop, so the logic's current call can return before the wizard
// ends. It goes through ConvWizard::reject and is therefore refused while a conversion runs.
void QtInstallPage::postCancel() {
    QTimer::singleShot(0, wizard(), [w = wizard()] { w->reject(); });
}
void QtInstallPage::restartFeatureTracking() { restartFeatureUse(); }
// Counts the pages still in the wizard: five at first, four once the phone page is removed.
int QtInstallPage::pageCount() { return int(wizard()->pageIds().size()); }
// Translates the logic's page index to the wizard's page id; other indexes are ignored, and so is
// a second removal. QWizard does not delete the page it removes, so phoneFields() can still read
// it, and Next on the install page then leads from id 1 to id 3.
void QtInstallPage::removePage(int index) {
    if (index == InstallPage::kPhonePageIndex && wizard()->page(ConvWizard::Phone))
        wizard()->removePage(ConvWizard::Phone);
}

// ---------------------------------------------------------------------------

QtPhonePage::QtPhonePage(ConvWizard* wizard)
    : ConvWizardPage(wizard, QStringLiteral("Vanto Phone Customization")), logic_(*this) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    explanation_ = wrapped({}, this);
    layout->addWidget(explanation_);
    auto* grid = new QGridLayout;
    static const char* const kTemplate[4] = {"Office", "Home", "Fax", "Cellular"};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(QStringLiteral("Phone %1:").arg(i + 1), this), i, 0);
        labels_[size_t(i)] = new QLabel(QString::fromLatin1(kTemplate[i]), this);
        grid->addWidget(labels_[size_t(i)], i, 1);
        combos_[size_t(i)] = new QComboBox(this);
        grid->addWidget(combos_[size_t(i)], i, 2);
        connect(combos_[size_t(i)], &QComboBox::currentIndexChanged, this, [this, i](int index) {
            // Changes made by the program also raise this signal; filling_ keeps them from
            // reaching the logic as if the user had chosen.
            if (!filling_) logic_.onSelChange(i, index);
        });
    }
    layout->addLayout(grid);
    layout->addStretch();
}

void QtPhonePage::initializePage() {
    if (!initialised_) {
        // Filling an empty combo box selects its first entry and signals it, so the handler is
        // muted during the whole set-up.
        filling_ = true;
        logic_.OnInitDialog();
        filling_ = false;
    }
    initialised_ = true;
    logic_.OnSetActive();
}
void QtPhonePage::setExplanation(const std::string& text) { explanation_->setText(q(text)); }
void QtPhonePage::setLabel(int box, const std::string& text) { labels_[size_t(box)]->setText(q(text)); }
// Does not mute the handler itself: clearing and the first added entry both change the index, so
// outside initializePage those changes reach onSelChange.
void QtPhonePage::fillCombo(int box, const std::vector<std::string>& entries) {
    combos_[size_t(box)]->clear();
    for (const std::string& e : entries) combos_[size_t(box)]->addItem(q(e));
}
// The earlier value is restored instead of false, because this can be called within OnInitDialog,
// where filling_ must stay true for the boxes still to be filled.
void QtPhonePage::setSelection(int box, int index) {
    const bool was = filling_;
    filling_ = true;
    combos_[size_t(box)]->setCurrentIndex(index);
    filling_ = was;
}
void QtPhonePage::setNextText(const std::string& text) {
    wizard()->setButtonText(QWizard::NextButton, q(text));
}

// ---------------------------------------------------------------------------

QtLastPage::QtLastPage(ConvWizard* wizard, ConvBackupRunner& backup)
    : ConvWizardPage(wizard, QStringLiteral("Convert")),
      logic_(std::make_unique<LastPage>(*this, *wizard, backup)) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    backupGroup_ = new QGroupBox(QStringLiteral("Backup"), this);
    auto* g = new QVBoxLayout(backupGroup_);
    backupText_ = wrapped({}, backupGroup_);
    skip_ = new QCheckBox(QStringLiteral("Skip the backup"), backupGroup_);
    g->addWidget(backupText_);
    g->addWidget(skip_);
    layout->addWidget(backupGroup_);
    step_ = wrapped({}, this);
    layout->addWidget(step_);
    phase_ = new QLabel(this);
    file_ = new QLabel(this);
    records_ = new QLabel(this);
    fileCount_ = new QLabel(this);
    fileBar_ = new QProgressBar(this);
    overall_ = new QProgressBar(this);
    for (QWidget* w :
         std::initializer_list<QWidget*>{phase_, file_, records_, fileBar_, fileCount_, overall_})
        layout->addWidget(w);
    layout->addStretch();
    progressTimer_ = new QTimer(this);
    // The logic takes its tick first, so the refresh after it shows the new state. During a long
    // run the ticks arrive only when events are processed.
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        logic_->doTimer(logic_->timerId());
        refreshProgress();
    });
    progressTimer_->start(ReorgProgress::timerPeriodMs);
    // Brings labels and bars in line with the logic before the page is first shown, including
    // hiding the bars if barsShown is false.
    refreshProgress();
}

void QtLastPage::refreshProgress() {
    const LastPage& p = *logic_;
    step_->setText(q(p.stepText()));
    phase_->setText(q(p.phaseLabel));
    file_->setText(q(p.fileLabel));
    records_->setText(q(p.recordLabel));
    fileCount_->setText(q(p.fileCountLabel));
    // QProgressBar takes int, so the 64-bit range is capped before the cast. A range of 0 or less
    // becomes 100, since 0 to 0 would show Qt's endless busy bar. The range is set first because
    // the position is clamped to the new maximum: position 300 of 250 gives 250.
    auto setBar = [](QProgressBar* bar, int64_t pos, int64_t range) {
        bar->setRange(0, int(range > 0 ? std::min<int64_t>(range, INT32_MAX) : 100));
        bar->setValue(int(std::clamp<int64_t>(pos, 0, bar->maximum())));
    };
    setBar(fileBar_, p.fileBarPos, p.fileBarRange);
    setBar(overall_, p.overallBarPos, p.overallBarRange);
    for (QWidget* w :
         std::initializer_list<QWidget*>{phase_, file_, records_, fileBar_, fileCount_, overall_})
        w->setVisible(p.barsShown);
}

void QtLastPage::initializePage() {
    if (!initialised_) logic_->OnInitDialog();
    initialised_ = true;
    logic_->OnSetActive();
}
// The logic's work for Next happens inside this call; a result other than 0 keeps the user on the
// page.
bool QtLastPage::validatePage() { return logic_->OnWizardNext() == 0; }
void QtLastPage::setTitle(const std::string& text) { title_->setText(q(text)); }
void QtLastPage::setBackupText(const std::string& text) { backupText_->setText(q(text)); }
bool QtLastPage::skipBackupChecked() { return skip_->isChecked(); }
void QtLastPage::setSkipBackupChecked(bool checked) { skip_->setChecked(checked); }
void QtLastPage::hideBackupControls() { backupGroup_->hide(); }
// Bit 1 allows Next and bit 2 allows Back: 3 enables both, 2 only Back, 0 neither.
void QtLastPage::setWizardButtons(int flags) {
    setNextEnabled((flags & 1) != 0);
    // Must follow setNextEnabled: its completeChanged makes QWizard recompute the button states,
    // Back included, which would undo this setting.
    if (QAbstractButton* back = wizard()->button(QWizard::BackButton)) back->setEnabled((flags & 2) != 0);
}
void QtLastPage::setNextText(const std::string& text) {
    wizard()->setButtonText(QWizard::NextButton, q(text));
}
void QtLastPage::enableCancel(bool enabled) { wizard()->button(QWizard::CancelButton)->setEnabled(enabled); }
bool QtLastPage::sheetEnabled() { return wizard()->isEnabled(); }
// Disables or enables the whole window, buttons and pages together, not just this page.
void QtLastPage::setSheetEnabled(bool enabled) { wizard()->setEnabled(enabled); }
// The run was refused or aborted: the wizard ends as its Finish would end it,
// without the page being validated again, which would start the run anew.
void QtLastPage::endWizard() { sheet_->endDialog(QDialog::Accepted); }

// ---------------------------------------------------------------------------

QtCompletePage::QtCompletePage(ConvWizard* wizard, const LastPage& last)
    : ConvWizardPage(wizard, QStringLiteral("Conversion Complete")),
      timer_(new QTimer(this)),
      logic_(*this, last) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    heading_ = new QLabel(QStringLiteral("Data conversion completed."), this);
    layout->addWidget(heading_);
    steps_ = wrapped(QStringLiteral("Please continue with the remaining conversion steps listed in the "
                                    "Conversion Instructions.  The Conversion Instructions are available in "
                                    "our online Knowledge Base at %1.")
                         .arg(linkHtml("Conversion Instructions", kConversionInstructionsUrl)),
                     this);
    steps_->setOpenExternalLinks(true);
    layout->addWidget(steps_);
    update_ = wrapped(QStringLiteral("Please also take a minute to download and install the latest program "
                                     "files.  You can download the update at %1.")
                          .arg(linkHtml("Program Updates", kProgramUpdatesUrl)),
                      this);
    update_->setOpenExternalLinks(true);
    layout->addWidget(update_);
    detail_ = wrapped({}, this);
    // The detail is shown literally; with Qt's automatic format, text that looks like markup would
    // be rendered.
    detail_->setTextFormat(Qt::PlainText);
    detail_->hide();
    layout->addWidget(detail_);
    layout->addWidget(new QLabel(QStringLiteral("Click Close to exit the conversion."), this));
    layout->addStretch();
    setFinalPage(true);
    connect(timer_, &QTimer::timeout, this, [this] { logic_.OnTimer(); });
}

// There is no first-time flag here, so each entry runs both steps.
void QtCompletePage::initializePage() {
    logic_.OnInitDialog();
    logic_.OnSetActive();
}
// The new layout leaves out Back and Cancel, so Finish under the given text is the only button.
void QtCompletePage::showOnlyFinish(const std::string& text) {
    wizard()->setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
    wizard()->setButtonText(QWizard::FinishButton, q(text));
}
void QtCompletePage::setSheetEnabled(bool enabled) { wizard()->setEnabled(enabled); }
// Ticks every millisecond, again and again, until the logic calls stopTimer.
void QtCompletePage::startTimer() { timer_->start(1); }
// The steps that follow a conversion do not follow this one: the page says
// what happened and what to do instead.
void QtCompletePage::showNotCompleted(const std::string& title, const std::string& heading,
                                      const std::string& detail) {
    title_->setText(q(title));
    heading_->setText(q(heading));
    steps_->hide();
    update_->hide();
    detail_->setText(toQtDisplay(detail));
    detail_->show();
}
void QtCompletePage::stopTimer() { timer_->stop(); }

// ---------------------------------------------------------------------------

ConvWizard::ConvWizard(ConvSheetServices services, std::shared_ptr<UpdateCheck> check,
                       ConvBackupRunner& backup, QWidget* parent)
    : QWizard(parent), sheet_(*this, std::move(services)) {
    setWindowTitle(QStringLiteral("Migrata"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    // The pages are created in the order of their dependencies: the complete page takes the last
    // page's logic, so last_ has to exist before it.
    first_ = new QtFirstPage(this, std::move(check));
    install_ = new QtInstallPage(this);
    phone_ = new QtPhonePage(this);
    last_ = new QtLastPage(this, backup);
    complete_ = new QtCompletePage(this, last_->logic());
    // No page overrides nextId, so QWizard walks the pages by ascending id; the values of PageId
    // are the order of the wizard.
    setPage(First, first_);
    setPage(Install, install_);
    setPage(Phone, phone_);
    setPage(Last, last_);
    setPage(Complete, complete_);
    // Enter is the page's way forward once the page allows it, whichever
    // button has the focus: a focused Back, Cancel or Help takes only Space,
    // so Enter reaches the default button (Next, Convert or Close) and does
    // nothing while that is disabled.
    for (WizardButton which : {BackButton, CancelButton, HelpButton})
        if (auto* b = qobject_cast<QPushButton*>(button(which))) b->setAutoDefault(false);
    resize(560, 440);
}

// The pages are child widgets, deleted by the QWizard base after sheet_ is already gone, so
// nothing in a page's destruction may use the sheet.
ConvWizard::~ConvWizard() = default;

// Five points larger than the wizard's font and bold, so 9 points become 14. The page constructors
// call it while the wizard itself is still being constructed.
QFont ConvWizard::titleFont() const {
    QFont f = font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 5);
    return f;
}

bool ConvWizard::start() {
    // On the screen, modal as its run will be, before the run logs in: the
    // log-in's waits and the start's questions come up over it.
    setModal(true);
    // Modality takes effect only when a window is shown, so it is set before this. Showing also
    // enters the first page, so that page's OnSetActive runs before the sheet's OnInitDialog.
    show();
    sheet_.OnInitDialog();
    // OnInitDialog may already have ended the wizard; any result other than 0 then tells the
    // caller not to go on.
    return sheet_.endedWith() == 0;
}

void ConvWizard::endDialog(int result) {
    // QWizard validates the current page before any end but Rejected; on the
    // last page that is the run itself.
    if (result == QDialog::Rejected)
        QWizard::done(result);
    else
        QDialog::done(result);
}

// Cancel and Escape both arrive here and do nothing while a conversion runs. endDialog does not
// pass through here, so the logic can still end the wizard during a run.
void ConvWizard::reject() {
    if (sheet_.conversionRunning()) return;
    QWizard::reject();
}

void ConvWizard::showHelp() { ui::interaction().showHelpTopic(sheet_.helpTopic(currentId())); }

void ConvWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QWizard::keyPressEvent(event);
}

void ConvWizard::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open during a run, as reject() does for Cancel.
    if (sheet_.conversionRunning()) {
        event->ignore();
        return;
    }
    QWizard::closeEvent(event);
}

}  // namespace qtui

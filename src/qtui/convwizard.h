// The conversion wizard's window: a QWizard of the five pages, each page's
// controls standing in for the view its logic in the wizard library expects.
#pragma once

#include <QWizard>
#include <QWizardPage>
#include <array>
#include <memory>

#include "wizard/completepage.h"
#include "wizard/firstpage.h"
#include "wizard/installpage.h"
#include "wizard/lastpage.h"
#include "wizard/phonepage.h"
#include "wizard/sheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;

namespace qtui {

class ConvWizard;
class SpinnerWidget;

// A page whose Next is allowed or refused by its logic.
class ConvWizardPage : public QWizardPage {
    Q_OBJECT
public:
    // Derived constructors can use the wizard given here, whereas wizard() stays null until
    // setPage.
    ConvWizardPage(ConvWizard* wizard, const QString& title);
    bool isComplete() const override { return nextEnabled_; }
    void setNextEnabled(bool on);

protected:
    // The same window as wizard() but with its own type, which gives access to sheet() and
    // endDialog().
    ConvWizard* sheet_;
    QLabel* title_;
    // Read by QWizard through isComplete(). It starts true, so Next is allowed until the logic
    // refuses it.
    bool nextEnabled_ = true;
};

// The opening page with the version check. It is both the QWizard page and the view its logic
// writes to; the logic drives the spinner and two timers through it.
class QtFirstPage : public ConvWizardPage, public FirstPageView {
    Q_OBJECT
public:
    QtFirstPage(ConvWizard* wizard, std::shared_ptr<UpdateCheck> check);
    void initializePage() override;
    // A result other than 0 from the logic keeps the user on this page.
    bool validatePage() override { return logic_.OnWizardNext() == 0; }
    FirstPage& logic() { return logic_; }

    void setVerdict(const std::string& text) override;
    void setIcon(int resource) override;
    void setDownloadLink(const std::string& text, const std::string& address) override;
    void showDownloadLink(bool shown) override;
    void setSecondLine(const std::string& text) override;
    void showSecondLine(bool shown) override;
    void enableNext(bool enabled) override { setNextEnabled(enabled); }
    void onlyClose() override;
    // The flags are ignored here: enableNext governs Next, and Back is left to QWizard.
    void setWizardButtons(int) override {}
    void startSpinner() override;
    void pollSpinner() override;
    void stopSpinner() override;
    void startTimer(int id, int ms) override;
    void stopTimer(int id) override;

    QLabel* verdictLabel() const { return verdict_; }
    QLabel* linkLabel() const { return link_; }
    QLabel* secondLabel() const { return second_; }
    // The number last passed to setIcon, or 0 before the first call, so the choice can be read
    // back without comparing pictures.
    int iconResource() const { return icon_; }

private:
    QLabel *verdict_, *link_, *second_, *iconLabel_;
    SpinnerWidget* spinner_;
    int spinFrame_ = 0, icon_ = 0;
    // Indexed by timer id; slot 0 is unused and stays null.
    std::array<QTimer*, 3> timers_{};
    // Constructed with a reference to this page while the label pointers are still unset, so its
    // constructor must not call the view; OnInitDialog is the first call that may.
    FirstPage logic_;
};

// Shows a heading and six lines about the installed programs. Its logic can also rename Next,
// store a system's status text in the sheet, drop the phone page or cancel the wizard.
class QtInstallPage : public ConvWizardPage, public InstallPageView {
    Q_OBJECT
public:
    explicit QtInstallPage(ConvWizard* wizard);
    void initializePage() override;
    bool validatePage() override { return logic_.OnWizardNext() == 0; }

    void setHeading(const std::string& text) override;
    void setLine(int line, const std::string& text, bool enabled) override;
    void setWizardButtons(int) override {}
    void setNextText(const std::string& text) override;
    void setStatStr(int system, const std::string& text) override;
    void postCancel() override;
    int pageCount() override;
    void removePage(int index) override;
    void restartFeatureTracking() override;

    QLabel* heading() const { return heading_; }
    // Takes 0 to 5, unchecked, like setLine.
    QLabel* line(int n) const { return lines_[size_t(n)]; }

private:
    QLabel* heading_;
    std::array<QLabel*, 6> lines_{};
    // Set after the first entry, so that going Back and Next again does not repeat the set-up.
    bool initialised_ = false;
    InstallPage logic_;
};

// Lets the user choose an entry for each of four phone boxes. Box numbers run from 0 to 3 and are
// not checked, while the captions beside them count from 1.
class QtPhonePage : public ConvWizardPage, public PhonePageView {
    Q_OBJECT
public:
    explicit QtPhonePage(ConvWizard* wizard);
    void initializePage() override;
    bool validatePage() override { return logic_.OnWizardNext() == 0; }
    PhonePage& logic() { return logic_; }

    void setExplanation(const std::string& text) override;
    void setLabel(int box, const std::string& text) override;
    void fillCombo(int box, const std::vector<std::string>& entries) override;
    void setSelection(int box, int index) override;
    void setWizardButtons(int) override {}
    void setNextText(const std::string& text) override;

    QComboBox* combo(int box) const { return combos_[size_t(box)]; }
    QLabel* label(int box) const { return labels_[size_t(box)]; }

private:
    QLabel* explanation_;
    std::array<QLabel*, 4> labels_{};
    std::array<QComboBox*, 4> combos_{};
    // filling_ is true while the program changes the combo boxes, so their signals are not passed
    // on as the user's choice.
    bool initialised_ = false, filling_ = false;
    PhonePage logic_;
};

// Offers the backup, starts the conversion from validatePage and shows its progress. Since the run
// happens inside that call, the labels and bars are brought up to date by a timer and not by the
// run's return.
class QtLastPage : public ConvWizardPage, public LastPageView {
    Q_OBJECT
public:
    QtLastPage(ConvWizard* wizard, ConvBackupRunner& backup);
    void initializePage() override;
    bool validatePage() override;
    // The complete page is constructed with a reference to this object, so it must not be replaced
    // after construction.
    LastPage& logic() { return *logic_; }

    void setTitle(const std::string& text) override;
    void setBackupText(const std::string& text) override;
    bool skipBackupChecked() override;
    void setSkipBackupChecked(bool checked) override;
    void hideBackupControls() override;
    void setWizardButtons(int flags) override;
    void setNextText(const std::string& text) override;
    void enableCancel(bool enabled) override;
    bool sheetEnabled() override;
    void setSheetEnabled(bool enabled) override;
    void endWizard() override;

    QLabel* stepLabel() const { return step_; }
    QLabel* phaseLabel() const { return phase_; }
    QProgressBar* overallBar() const { return overall_; }
    // Shows what the run and the engine's rebuild last reported, so a long
    // re-index never looks frozen; the progress timer calls it.
    void refreshProgress();

private:
    QGroupBox* backupGroup_;
    QLabel *backupText_, *step_, *phase_, *file_, *records_, *fileCount_;
    QProgressBar *fileBar_, *overall_;
    QTimer* progressTimer_;
    QCheckBox* skip_;
    bool initialised_ = false;
    std::unique_ptr<LastPage> logic_;
};

// The closing page. It normally shows the remaining steps and the update link; showNotCompleted
// hides both and shows a plain-text detail in their place.
class QtCompletePage : public ConvWizardPage, public CompletePageView {
    Q_OBJECT
public:
    QtCompletePage(ConvWizard* wizard, const LastPage& last);
    void initializePage() override;
    void showOnlyFinish(const std::string& text) override;
    void setSheetEnabled(bool enabled) override;
    void startTimer() override;
    void stopTimer() override;
    void showNotCompleted(const std::string& title, const std::string& heading,
                          const std::string& detail) override;

    QLabel* titleLabel() const { return title_; }
    QLabel* headingLabel() const { return heading_; }
    QLabel* detailLabel() const { return detail_; }

private:
    // Declared before logic_, so the timer already exists when the logic is constructed.
    QTimer* timer_;
    QLabel *heading_, *steps_, *update_, *detail_;
    CompletePage logic_;
};

// Ties the pages together: it is the view of the sheet, and it answers questions about the sheet
// for page logic, mostly by forwarding them to sheet_. The pages reach it through their sheet_
// pointer.
class ConvWizard : public QWizard, public ConvSheetView, public ConvSheetInfo {
    Q_OBJECT
public:
    // The ids set the order of the pages, as Next goes to the next higher id present. First must
    // remain the lowest, since QWizard starts there.
    enum PageId { First = 0, Install = 1, Phone = 2, Last = 3, Complete = 4 };

    ConvWizard(ConvSheetServices services, std::shared_ptr<UpdateCheck> check, ConvBackupRunner& backup,
               QWidget* parent = nullptr);
    ~ConvWizard() override;

    // Shows the wizard, then the sheet's start; false when it ended itself
    // (result 4, the wizard hidden again).
    bool start();
    ConvSheet& sheet() { return sheet_; }
    QFont titleFont() const;

    // Ends the wizard from code even while a conversion runs, without validating the page again.
    void endDialog(int result) override;
    std::string getStatStr(int system) override { return sheet_.getStatStr(system); }
    bool restoredAtStart() override { return sheet_.restoredAtStart(); }
    bool resumedAtStart() override { return sheet_.resumedAtStart(); }
    // While this is set, reject() and closeEvent() refuse to end the wizard.
    void setConversionRunning(bool running) override { sheet_.setConversionRunning(running); }
    // The phone page keeps its defaults when it was removed or never shown.
    std::array<std::string, 4> phoneFields() override {
        const PhonePage& p = phone_->logic();
        return {p.getPhoneField1(), p.getPhoneField2(), p.getPhoneField3(), p.getPhoneField4()};
    }

    QtFirstPage* firstPage() const { return first_; }
    QtInstallPage* installPage() const { return install_; }
    QtPhonePage* phonePage() const { return phone_; }
    QtLastPage* lastPage() const { return last_; }
    QtCompletePage* completePage() const { return complete_; }

    void reject() override;

    // Opens the help of the page shown (the run's while it goes on).
    void showHelp();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Constructed before the page pointers below are set, so the sheet's constructor must not
    // reach for the pages through its view.
    ConvSheet sheet_;
    QtFirstPage* first_;
    QtInstallPage* install_;
    QtPhonePage* phone_;
    QtLastPage* last_;
    QtCompletePage* complete_;
};

}  // namespace qtui

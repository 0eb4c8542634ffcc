// The conversion wizard's window offscreen: each page with its texts and
// buttons, driven by the wizard's own buttons, with pictures of the pages in
// the build folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include "qtui/convwizard.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/qt_app.h"
#include "wizard_stubs.h"
#include "wizard/status.h"
#include "wizard_support.h"

namespace {

using qtui_test::NoBackup;
using qtui_test::YesTracker;

// Fixture for the whole wizard on a test folder, with stubs for the tracker, the backup and the
// release check. The conversion states are globals, so they are cleared both before and after each
// test.
class ConvWizardTest : public testsupport::EngineFolderTest {
protected:
    static void SetUpTestSuite() { qtui_test::app(); }
    void SetUp() override {
        EngineFolderTest::SetUp();
        gvPhonePageNeeded = 0;
        // The system numbers have a gap: there is no 3 in this list.
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
    }
    void TearDown() override {
        // Release checks under way must finish before the wizard is destroyed, so this wait comes
        // ahead of the reset.
        waitForUpdateChecks();
        wizard_.reset();
        gvPhonePageNeeded = 0;
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        // A test that reads renamed phone labels changes these globals, and the next test expects
        // the defaults.
        for (int i = 0; i < 4; ++i) wbPhoneLabel(i) = kDefaultPhoneLabels[i];
        EngineFolderTest::TearDown();
    }
    // Builds the wizard on the first call and returns the same one afterwards. Tests must
    // therefore set the conversion states and write their files before they first call it. After
    // wizard_.reset() the next call builds a fresh one.
    qtui::ConvWizard& wizard() {
        if (!wizard_) {
            ConvSheetServices s;
            s.makeTracker = [] { return std::make_unique<qtui_test::YesTracker>(); };
            wizard_ = std::make_unique<qtui::ConvWizard>(std::move(s), std::make_shared<NoUpdateService>(),
                                                         backup_);
        }
        return *wizard_;
    }
    // Also used for a single page, not just the whole window; it takes whatever widget it is
    // given.
    void save(QWidget* w, const char* name) {
        const QImage picture = w->grab().toImage();
        EXPECT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/" + name)));
    }
    void answerFirstPage() { qtui_test::answerFirstPage(wizard()); }
    // Looked up on each call rather than kept, because the wizard may have been rebuilt in
    // between.
    QAbstractButton* next() { return wizard().button(QWizard::NextButton); }
    NoBackup backup_;
    std::unique_ptr<qtui::ConvWizard> wizard_;
};

// Walks First, Install, Phone and Last with the Next button, checking each page on arrival, then
// fills the progress and complete pages by hand, as no conversion runs here.
TEST_F(ConvWizardTest, ThePagesShowTheirTextsAndTheButtonsLeadThroughThem) {
    // Sets two systems up for conversion; the Install page and getStatStr(1) below report them as
    // due for Version 16.
    gvConvStatSC = 4;
    gvConvStatWB = 4;
    // The renamed labels are what brings up the Phone page; with default labels it is left out, as
    // the next test shows. The text is kept to check at the end that the file was not altered.
    const std::string custom = qtui_test::renamedPhoneLabels();
    testsupport::writeNative(native("w9custom.dat"), custom);

    wizard().show();
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard().currentId(), qtui::ConvWizard::First);
    EXPECT_FALSE(wizard().firstPage()->linkLabel()->isVisible());
    answerFirstPage();
    // The stub service cannot confirm the release, yet Next is enabled below: a check without a
    // result warns the user but does not block the conversion.
    EXPECT_TRUE(wizard().firstPage()->verdictLabel()->text().startsWith(
        "We were unable to verify that you are running the latest release of the Migrata."));
    EXPECT_TRUE(wizard().firstPage()->linkLabel()->isVisible());
    EXPECT_EQ(wizard().firstPage()->iconResource(), 112);
    ASSERT_TRUE(next()->isEnabled());
    save(&wizard(), "wizard-1-first.png");

    next()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(wizard().currentId(), qtui::ConvWizard::Install);
    EXPECT_EQ(wizard().installPage()->line(0)->text(),
              "System Configuration files will be converted to Version 16.");
    EXPECT_EQ(wizard().installPage()->line(1)->text(), "Docketra is not installed.");
    EXPECT_FALSE(wizard().installPage()->line(1)->isEnabled());
    EXPECT_EQ(wizard().sheet().getStatStr(1),
              "Vanto Billing Software files will be converted to Version 16.");
    save(&wizard(), "wizard-2-install.png");

    next()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(wizard().currentId(), qtui::ConvWizard::Phone);
    // Indexes count from 0, so 3 is phone 4, whose label comes from the custom file.
    EXPECT_EQ(wizard().phonePage()->label(3)->text(), "Mobile");
    EXPECT_EQ(wizard().phonePage()->combo(3)->count(), 19);
    EXPECT_EQ(wizard().phonePage()->combo(0)->currentText(), "Business");
    // Taking phone 4's type for phone 1 gives phone 4 phone 1's.
    wizard().phonePage()->combo(0)->setCurrentText("Mobile");
    EXPECT_EQ(wizard().phonePage()->combo(3)->currentText(), "Business");
    save(&wizard(), "wizard-3-phone.png");

    next()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(wizard().currentId(), qtui::ConvWizard::Last);
    // The logic follows the swap made on the page. Phone 1 went from Business to Mobile and so
    // maps to Cellular_Phone; phone 4 went from Mobile to Business and maps to Work_Phone.
    EXPECT_EQ(wizard().phonePage()->logic().getPhoneField1(), "Cellular_Phone");
    EXPECT_EQ(wizard().phonePage()->logic().getPhoneField4(), "Work_Phone");
    save(&wizard(), "wizard-4-last.png");

    // The rebuild's reports reach the page's controls.
    LastPage& last = wizard().lastPage()->logic();
    // A reference to the page's own state, written here in place of a running rebuild. The checks
    // on the widgets come after refreshProgress(), which carries the values over: position 4 in a
    // range of 10.
    last.phaseLabel = "Rebuilding indexes";
    last.overallBarRange = 10;
    last.overallBarPos = 4;
    last.barsShown = true;
    wizard().lastPage()->refreshProgress();
    EXPECT_EQ(wizard().lastPage()->phaseLabel()->text(), "Rebuilding indexes");
    EXPECT_TRUE(wizard().lastPage()->phaseLabel()->isVisible());
    EXPECT_EQ(wizard().lastPage()->overallBar()->value(), 4);
    EXPECT_EQ(wizard().lastPage()->overallBar()->maximum(), 10);
    last.barsShown = false;
    wizard().lastPage()->refreshProgress();
    EXPECT_FALSE(wizard().lastPage()->overallBar()->isVisible());

    // The complete page is not the wizard's current page, so it is given the window's size before
    // its picture is taken.
    wizard().completePage()->resize(wizard().size());
    save(wizard().completePage(), "wizard-5-complete.png");
    // A run that left a system unconverted: the page says so in place of "completed".
    wizard().completePage()->showNotCompleted(
        "Conversion Not Complete", "Data conversion did not complete.",
        "The conversion ended with errors.  These systems are not marked as converted:\r\n\tVanto: w9ledger"
        "\r\n\r\nWhat went wrong is written in the conversion log, Migrat16.log, in the data folder.");
    // isHidden() looks at the label's own flag. isVisible() would also depend on the page around
    // it being on the screen.
    EXPECT_FALSE(wizard().completePage()->detailLabel()->isHidden());
    save(wizard().completePage(), "wizard-6-not-complete.png");
    EXPECT_EQ(testsupport::readNative(native("w9custom.dat")), custom);
}

// No custom label file is written here, so two clicks on Next lead from First over Install
// straight to Last.
TEST_F(ConvWizardTest, DefaultLabelsSkipThePhonePageAndCloseIsRefusedWhileConverting) {
    gvConvStatSC = 4;
    wizard().show();
    answerFirstPage();
    next()->click();
    next()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard().currentId(), qtui::ConvWizard::Last);
    // The Phone page is not merely passed over; the wizard does not contain it at all.
    EXPECT_EQ(wizard().page(qtui::ConvWizard::Phone), nullptr);
    // Just the flag is set, no conversion runs. While it is set close() must leave the window
    // open; once it is cleared the same call closes it.
    wizard().sheet().setConversionRunning(true);
    wizard().close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(wizard().isVisible());
    wizard().sheet().setConversionRunning(false);
    wizard().close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(wizard().isVisible());
}

TEST_F(ConvWizardTest, F1OpensThePageShownsHelpAndTheRunsWhileItGoesOn) {
    gvConvStatSC = 4;
    wizard().show();
    answerFirstPage();
    // Sends F1 and returns the help value it led to, or -1 if nothing was recorded or the last
    // event was not a help call. The event list is emptied first, so an earlier help call cannot
    // be mistaken for this one.
    auto f1 = [&] {
        ui_.clear();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // The key goes to the widget with the focus, as a real one would, and to the wizard itself
        // if none has it.
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &wizard(),
                                    &key);
        const auto events = ui_.events();
        return events.empty() || events.back().kind != ui::Headless::Event::Help ? -1 : events.back().value;
    };
    QApplication::setActiveWindow(&wizard());
    EXPECT_EQ(f1(), 131178);
    next()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(wizard().currentId(), qtui::ConvWizard::Install);
    EXPECT_EQ(f1(), 131179);
    // The page is still Install, yet the help value changes from 131179 to 1901: a running
    // conversion takes precedence over the page shown.
    wizard().sheet().setConversionRunning(true);
    EXPECT_EQ(f1(), 1901);
    wizard().sheet().setConversionRunning(false);
}

// Enter goes forward once the page allows it, whichever button has the focus,
// and never cancels: on a fresh start the focus lands on Cancel while the
// release check keeps Next disabled; after a restore it is on Next.
TEST_F(ConvWizardTest, EnterGoesForwardOnceThePageIsReadyAndNeverCancels) {
    gvConvStatSC = 4;
    // Sends a full press and release to the widget that had the focus at the start. The release
    // goes to the same widget even if the press has already changed the page.
    const auto enter = [this] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &wizard();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    };
    const struct {
        const char* name;
        // NButtons is not a real button. It serves as the mark for "leave the focus alone", which
        // the two setFocus() lines below test for.
        QWizard::WizardButton focus;  // NButtons: where the wizard puts it
    } cases[] = {{"fresh start", QWizard::NButtons},
                 {"focus on Cancel", QWizard::CancelButton},
                 {"focus on Next, as after a restore", QWizard::NextButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a wizard that has just started. The wait comes before the reset as in
        // TearDown, and the call to wizard() after it builds the new one.
        waitForUpdateChecks();
        wizard_.reset();
        wizard().show();
        QApplication::setActiveWindow(&wizard());
        QCoreApplication::processEvents();
        if (c.focus != QWizard::NButtons) wizard().button(c.focus)->setFocus();
        // The release check under way: Next is disabled and Enter does nothing.
        wizard().firstPage()->logic().OnTimer(1);
        wizard().firstPage()->stopTimer(2);  // the answer waits for the poll
        ASSERT_FALSE(next()->isEnabled());
        enter();
        // Still being visible is what shows that Enter did not press Cancel, which matters most in
        // the case where Cancel has the focus.
        EXPECT_TRUE(wizard().isVisible());
        EXPECT_EQ(wizard().currentId(), qtui::ConvWizard::First);
        answerFirstPage();
        ASSERT_TRUE(next()->isEnabled());
        // The focus is set again because the page has changed state since the first time; each
        // case must hold with Next enabled too.
        if (c.focus != QWizard::NButtons) wizard().button(c.focus)->setFocus();
        enter();
        EXPECT_TRUE(wizard().isVisible());
        EXPECT_EQ(wizard().currentId(), qtui::ConvWizard::Install);
    }
}

// SetUp leaves each system without a conversion state and this test sets none. The first Next
// still reaches Install; it is the second that gives the message and ends the wizard.
TEST_F(ConvWizardTest, NothingToConvertSaysSoAndClosesTheWizard) {
    wizard().show();
    answerFirstPage();
    next()->click();
    next()->click();
    QCoreApplication::processEvents();
    // Has to stop the test when no message came, because back() on an empty list is undefined.
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_EQ(ui_.messages().back().text, "There is no data that requires conversion.");
    EXPECT_FALSE(wizard().isVisible());
    EXPECT_EQ(wizard().result(), QDialog::Rejected);
}

}  // namespace

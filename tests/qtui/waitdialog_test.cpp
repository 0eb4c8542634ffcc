/*
 * Opens wait views through the interaction layer and looks behind each one at its Qt dialog, to
 * check both what the caller is told and what the user sees. The view drives the dialog: its
 * message, its Cancel button and its spinner change through calls on the view, and a press of
 * Cancel is read back from it. The view's lifetime is also the length of the wait, since the main
 * window is disabled while it exists and enabled again once it is destroyed. The spinner tests put
 * a fake clock in place before opening the view, so that no real time has to pass.
 */
#include "qtui/waitdialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include "platform/clock.h"
#include "qtui/helpwindow.h"
#include "qtui/windows.h"
#include "support/qt_app.h"

namespace {

using qtui_test::MainWindowTest;

class WaitDialogTest : public MainWindowTest<> {
protected:
    static ui::WaitRequest request(bool cancelEnabled, const std::string& caption = "Cancel") {
        ui::WaitRequest r;
        r.message =
            "Another user is currently updating this record. Depending on the task being performed, it may "
            "be some time before the record is available.  Processing will resume once the record is "
            "available.  Please wait.";
        r.cancelEnabled = cancelEnabled;
        r.cancelCaption = caption;
        return r;
    }
};

TEST_F(WaitDialogTest, ShowsItsTextButtonsAndKeepsTheOtherWindowsOut) {
    {
        // The inner block bounds the wait: the view is destroyed at its closing brace, and the
        // checks after it rely on that.
        auto view = ui::interaction().openWaitView(request(false, "Terminate"));
        auto* dialog = static_cast<qtui::QtWaitView*>(view.get())->dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Please Wait"));
        EXPECT_TRUE(dialog->messageLabel()->text().startsWith(QStringLiteral("Another user is currently")));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Terminate"));
        EXPECT_FALSE(dialog->cancelButton()->isEnabled());
        EXPECT_EQ(dialog->helpButton()->text(), QStringLiteral("&Help"));
        // While it is up the main window takes no input and cannot be closed.
        EXPECT_FALSE(main_->isEnabled());
        EXPECT_TRUE(dialog->isEnabled());
        // A close event starts out accepted, so finding it not accepted after delivery means the
        // main window refused it. sendEvent delivers at once, which is why the flag can be read on
        // the next line.
        QCloseEvent close;
        QApplication::sendEvent(main_.get(), &close);
        EXPECT_FALSE(close.isAccepted());

        view->setMessage("Waiting for the server to grant transaction protection.");
        EXPECT_EQ(dialog->messageLabel()->text(),
                  QStringLiteral("Waiting for the server to grant transaction protection."));
    }
    EXPECT_TRUE(main_->isEnabled());
    QCloseEvent close;
    QApplication::sendEvent(main_.get(), &close);
    EXPECT_TRUE(close.isAccepted());
}

TEST_F(WaitDialogTest, CancelEndsTheWaitOnlyOnceItIsEnabled) {
    auto view = ui::interaction().openWaitView(request(false, "Terminate"));
    auto* dialog = static_cast<qtui::QtWaitView*>(view.get())->dialog();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // While Cancel is disabled neither way out may count: Escape must not close the dialog as it
    // would a plain QDialog, and click() on a disabled button does nothing.
    QApplication::sendEvent(dialog, &escape);
    dialog->cancelButton()->click();
    EXPECT_FALSE(view->cancelPressed());
    EXPECT_TRUE(dialog->isVisible());

    // The button is enabled on the dialog already open. The press then hides the dialog although
    // the view still exists, so the caller can go on asking it for the answer.
    view->setCancelEnabled(true);
    dialog->cancelButton()->click();
    EXPECT_TRUE(view->cancelPressed());
    EXPECT_FALSE(dialog->isVisible());

    auto abortable = ui::interaction().openWaitView(request(true));
    auto* second = static_cast<qtui::QtWaitView*>(abortable.get())->dialog();
    QKeyEvent escapeAgain(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // With Cancel enabled from the start, Escape alone counts as a press of it.
    QApplication::sendEvent(second, &escapeAgain);
    EXPECT_TRUE(abortable->cancelPressed());
}

TEST_F(WaitDialogTest, SpinnerTurnsAfterASecondThenEveryFifthOfASecond) {
    platform::FakeClock clock(10000);
    platform::ScopedClock use(clock);
    auto view = ui::interaction().openWaitView(request(true));
    auto* dialog = static_cast<qtui::QtWaitView*>(view.get())->dialog();
    view->turnSpinner();
    EXPECT_EQ(dialog->spinnerFrame(), Twirler::kNotShown);
    // The wait must be longer than a second: at 11000, exactly 1000 after the opening, nothing
    // shows yet, and at 11001 the first frame appears.
    clock.advance(1000);
    view->turnSpinner();
    EXPECT_EQ(dialog->spinnerFrame(), Twirler::kNotShown);
    clock.advance(1);
    view->turnSpinner();
    EXPECT_EQ(dialog->spinnerFrame(), 0);
    EXPECT_EQ(dialog->spinner()->shownFrame(), 0);
    // In the bottom-right corner of the dialog.
    EXPECT_EQ(dialog->spinner()->pos(), QPoint(dialog->width() - 25, dialog->height() - 25));
    // Each step of 201 ms is just over a fifth of a second and moves one frame on. Nine steps
    // carry the count past its end: step 7 shows frame 7, step 8 frame 0 and step 9 frame 1.
    for (int i = 1; i <= 9; ++i) {
        clock.advance(201);
        view->turnSpinner();
        EXPECT_EQ(dialog->spinnerFrame(), i % 8);
    }
}

TEST_F(WaitDialogTest, HelpShowsTheWaitTopic) {
    qtui::HelpWindow::instance();  // the viewer exists before the wait begins
    auto view = ui::interaction().openWaitView(request(true));
    auto* dialog = static_cast<qtui::QtWaitView*>(view.get())->dialog();
    dialog->helpButton()->click();
    qtui::HelpWindow* help = qtui::HelpWindow::instance();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isEnabled());  // usable while the wait keeps the other windows out
    EXPECT_FALSE(main_->isEnabled());
    EXPECT_TRUE(help->currentTopic().endsWith(QStringLiteral("131427.html")));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Please Wait")));
    help->hide();
}

TEST_F(WaitDialogTest, PictureOfTheWaitDialog) {
    platform::FakeClock clock(0);
    platform::ScopedClock use(clock);
    auto view = ui::interaction().openWaitView(request(false, "Terminate"));
    auto* dialog = static_cast<qtui::QtWaitView*>(view.get())->dialog();
    // The time before the first turn counts towards the opening second, so the turn at 1601 shows
    // frame 0 and the one at 1802 frame 1.
    clock.advance(1601);
    view->turnSpinner();
    clock.advance(201);
    view->turnSpinner();
    ASSERT_EQ(dialog->spinnerFrame(), 1);
    QCoreApplication::processEvents();
    const QImage picture = dialog->grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/waitdialog.png")));
    // The spinner's square holds dots darker than the dialog's face.
    const QColor face = dialog->palette().color(QPalette::Window);
    int dark = 0;
    // Looks only at the 25 by 25 square in the corner where the spinner sits. A pixel counts as
    // dark when its lightness, on a scale of 0 to 255, is more than 60 below that of the face.
    for (int y = dialog->height() - 25; y < dialog->height(); ++y)
        for (int x = dialog->width() - 25; x < dialog->width(); ++x)
            dark += picture.pixelColor(x, y).lightness() < face.lightness() - 60;
    EXPECT_GT(dark, 10);
}

}  // namespace

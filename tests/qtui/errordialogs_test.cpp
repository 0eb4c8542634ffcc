/*
 * Builds the detailed and the simplified error dialog from one canned request and checks their
 * texts, their buttons and the answer that each way out leaves behind. The first two tests show
 * the dialogs without a modal loop and click them directly. The later ones go from the simplified
 * dialog to the details, which run a modal loop of their own, so the steps for them are queued
 * with whenModal before the call that blocks. The last test enters through ui::interaction() and
 * so also covers the way an answer given in the inner dialog travels back to the caller.
 */
#include "qtui/errordialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dialogs/errdlg.h"
#include "qtui/helpwindow.h"
#include "qtui/hvlabel.h"
#include "support/qt_app.h"

namespace {

using qtui::ErrorDetailsDialog;
using qtui::ErrorMaskDialog;
using qtui_test::QtTest;

// Only the flags vary between tests, and they choose the buttons: 0x400 shows Retry and enables
// Ignore, 0x4000 renames Close to Terminate. The other values are compared literally in the tests,
// so a change here has to be repeated there.
ui::ErrorDialogRequest request(unsigned flags) {
    ui::ErrorDialogRequest r;
    r.title = "Migrata Fatal Error";
    r.number = "1020-5-2";
    r.flags = flags;
    r.fileName = "KQSYSTEM\\KQCLIENT.DAT";
    r.message = "Error 1020-5-2 Error Opening File has occurred\r\nFilename: \"KQSYSTEM\\KQCLIENT.DAT\"";
    // The lines end in \r\n here, but the text field hands them back with a plain \n, which is
    // what the details test compares.
    r.traceback = "LastPage::OnWizardNext\r\nConvManager::convertFile\r\n";
    r.releaseDate = "03/15/24";
    r.versionNumber = "16.1.2.1084";
    r.appName = "Migrata";
    return r;
}

// The press is sent, not posted, so the label handles it before this returns. If the link opens a
// modal dialog, the call comes back only after that dialog has closed.
void clickLink(qtui::HvLabel* link) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), link->mapToGlobal(QPointF(3, 3)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(link, &press);
}

class ErrorDialogsTest : public QtTest {};

TEST_F(ErrorDialogsTest, DetailsShowTheSixValuesAndTheButtonsOfTheRow) {
    struct Case {
        unsigned flags;
        bool retry;
        QString close;
    } cases[] = {{0, false, "&Close"}, {0x400, true, "&Close"}, {0x4000, false, "&Terminate"}};
    for (const Case& c : cases) {
        ErrorDetailsDialog dialog(request(c.flags));
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Migrata Fatal Error"));
        EXPECT_EQ(dialog.numberField()->text(), QStringLiteral("1020-5-2"));
        EXPECT_EQ(dialog.fileField()->text(), QStringLiteral("KQSYSTEM\\KQCLIENT.DAT"));
        EXPECT_EQ(dialog.releaseField()->text(), QStringLiteral("03/15/24"));
        EXPECT_EQ(dialog.versionField()->text(), QStringLiteral("16.1.2.1084"));
        EXPECT_TRUE(dialog.messageField()->toPlainText().contains(QStringLiteral("Error Opening File")));
        EXPECT_TRUE(
            dialog.tracebackField()->toPlainText().startsWith(QStringLiteral("LastPage::OnWizardNext\n")));
        EXPECT_TRUE(dialog.messageField()->isReadOnly());
        EXPECT_EQ(dialog.closeButton()->text(), c.close);
        // Without the 0x400 flag Retry is hidden while Ignore is judged by its enabled state, so
        // the two checks differ on purpose. Visibility can be tested only because the dialog was
        // shown first.
        EXPECT_EQ(dialog.retryButton()->isVisible(), c.retry);
        EXPECT_EQ(dialog.ignoreButton()->isEnabled(), c.retry);
        EXPECT_FALSE(dialog.dumpButton()->isVisible());
    }
    struct Press {
        int which;
        int answer;
    } presses[] = {{0, ui::IDOK}, {1, ui::IDRETRY}, {2, ui::IDIGNORE}};
    // Each press closes its dialog, so every button gets a fresh one. The 0x400 flag is needed for
    // Retry and Ignore to be clickable at all.
    for (const Press& p : presses) {
        ErrorDetailsDialog dialog(request(0x400));
        dialog.show();
        QPushButton* b = p.which == 0   ? dialog.closeButton()
                         : p.which == 1 ? dialog.retryButton()
                                        : dialog.ignoreButton();
        b->click();
        EXPECT_EQ(dialog.answer(), p.answer);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Escape counts as Close and answers IDOK, even though Retry and Ignore are on offer.
    ErrorDetailsDialog escaped(request(0x400));
    escaped.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&escaped, &escape);
    EXPECT_EQ(escaped.answer(), ui::IDOK);
}

TEST_F(ErrorDialogsTest, SimplifiedDialogApologisesAndEveryWayOutAnswersOne) {
    // Each text of the simplified dialog in its own place.
    const hv::ErrorMaskTexts texts = hv::errorMaskTexts(request(0));
    // The expected texts come from errorMaskTexts for the same request, so these checks cover
    // where each text lands, not how it is worded.
    ErrorMaskDialog dialog(request(0));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), texts.caption);
    EXPECT_EQ(dialog.headline()->text().toStdString(), texts.headline);
    EXPECT_EQ(dialog.shareLine()->text().toStdString(), texts.shareLine);
    EXPECT_EQ(dialog.report()->text().toStdString(), texts.report);
    EXPECT_EQ(dialog.detailsLink()->text().toStdString(), texts.link);
    EXPECT_TRUE(dialog.detailsLink()->model().font.underline);
    EXPECT_EQ(dialog.shareButton()->text(), QStringLiteral("&Share the Report"));
    EXPECT_TRUE(dialog.shareButton()->isDefault());
    // Every text is shown whole, above the buttons, inside the dialog.
    for (QLabel* label : {dialog.headline(), dialog.shareLine(), dialog.report()}) {
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // lower label would cut off its last lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->objectName().toStdString();
        EXPECT_TRUE(dialog.rect().contains(label->geometry())) << label->objectName().toStdString();
    }
    EXPECT_LE(dialog.report()->geometry().bottom(), dialog.shareButton()->y());
    EXPECT_TRUE(dialog.rect().contains(dialog.closeButton()->geometry()));
    dialog.shareButton()->click();
    EXPECT_EQ(dialog.answer(), ui::IDOK);

    // F1 shows the dialog's own help topic.
    ErrorMaskDialog helped(request(0));
    helped.show();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&helped, &f1);
    EXPECT_TRUE(qtui::HelpWindow::instance()->currentTopic().endsWith(QStringLiteral("131383.html")));
    EXPECT_TRUE(helped.isVisible());
    // The help window is a shared instance, not a part of this dialog, so it is hidden before the
    // next dialog is tried.
    qtui::HelpWindow::instance()->hide();

    ErrorMaskDialog closed(request(0));
    closed.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&closed, &escape);
    EXPECT_FALSE(closed.isVisible());
    EXPECT_EQ(closed.answer(), ui::IDOK);
}

TEST_F(ErrorDialogsTest, LinkOpensTheDetailsAndCloseReturnsToTheSimplifiedDialog) {
    ErrorMaskDialog dialog(request(0x400));
    dialog.show();
    // This has to be queued before the click, because clickLink does not return while the details
    // are open; the step runs inside their modal loop.
    qtui_test::whenModal([&] {
        ASSERT_NE(dialog.details(), nullptr);
        EXPECT_EQ(dialog.details()->numberField()->text(), QStringLiteral("1020-5-2"));
        dialog.details()->closeButton()->click();
    });
    clickLink(dialog.detailsLink());
    EXPECT_TRUE(dialog.isVisible());  // back to the simplified dialog
    EXPECT_EQ(dialog.details(), nullptr);

    // Retry, unlike Close, ends both dialogs, and the simplified one takes over the answer given
    // in the details.
    qtui_test::whenModal([&] { dialog.details()->retryButton()->click(); });
    clickLink(dialog.detailsLink());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.answer(), ui::IDRETRY);
}

TEST_F(ErrorDialogsTest, ShownThroughTheInstalledInterface) {
    // The steps nest as the dialogs do. The outer one runs in the loop of the simplified dialog
    // and queues the inner one before openDetails blocks; the inner one then presses Ignore, which
    // unwinds both loops and becomes the result of showErrorDialog.
    qtui_test::whenModal([] {
        auto* mask = qobject_cast<ErrorMaskDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(mask, nullptr);
        qtui_test::whenModal([mask] {
            auto* details = qobject_cast<ErrorDetailsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(details, nullptr);
            const QImage picture = details->grab().toImage();
            picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/errordetails.png"));
            details->ignoreButton()->click();
        });
        const QImage picture = mask->grab().toImage();
        picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/errormask.png"));
        // The header band is white.
        EXPECT_EQ(picture.pixelColor(picture.width() - 3, 3), QColor(Qt::white));
        mask->openDetails();
    });
    EXPECT_EQ(ui::interaction().showErrorDialog(request(0x400)), ui::IDIGNORE);
}

}  // namespace

/*
 * Checks MessageDialog as the view of a ui::MessageRequest, which msgBoxDialogRequest makes from
 * MsgBoxParms or a test fills in itself. The dialogs are driven without blocking, by clicks, key
 * events or ticks, and the outcome is read from answer(). One test goes through MsgBox and
 * confirmMsg instead, which block until an action queued beforehand clicks a button. Remembered
 * answers live in global state that outlasts a dialog, so the fixture installs its own store and
 * clears the session's answers around each test.
 */
#include "qtui/messagedialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include "dialogs/hvmsgbox.h"
#include "platform/clock.h"
#include "qtui/helpwindow.h"
#include "qtui/text.h"
#include "runtime/globals.h"
#include "support/qt_app.h"

namespace {

using qtui::MessageDialog;
using qtui_test::QtTest;

class MessageDialogTest : public QtTest {
protected:
    void SetUp() override {
        savedProgram_ = gv->gvProgramId;
        gv->gvProgramId = 20;
        clearMsgBoxSessionAnswers();
        setMsgBoxAnswerStore(&store_);
    }
    void TearDown() override {
        // store_ dies with the fixture, so the global pointer to it is withdrawn first. The
        // session's answers go too, since a box silenced here could otherwise stay silent in a
        // later test.
        setMsgBoxAnswerStore(nullptr);
        clearMsgBoxSessionAnswers();
        gv->gvProgramId = savedProgram_;
        QtTest::TearDown();
    }
    // Delivers the key straight to the widget, so the result does not depend on which window has
    // the focus.
    static void pressEscape(QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    MemoryAnswerStore store_;
    int savedProgram_ = 0;
};

TEST_F(MessageDialogTest, EveryButtonSetShowsItsButtonsAndAnswersTheClickedOne) {
    for (int style : {0, 1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15}) {
        MsgBoxParms p(MsgBoxParms::OwnDialog, "Convert the general-ledger clients now?", style | 0x20,
                      "Migrata");
        // The expected captions and results come from msgBoxButtons, so this tests the dialog's
        // agreement with that function and not the wording of the captions.
        const std::vector<ui::Button> buttons = msgBoxButtons(p);
        for (size_t i = 0; i < buttons.size(); ++i) {
            // A click closes the dialog, so each button gets a fresh one.
            MessageDialog dialog(msgBoxDialogRequest(p));
            dialog.show();
            ASSERT_EQ(dialog.buttonCount(), int(buttons.size())) << style;
            for (size_t j = 0; j < buttons.size(); ++j)
                EXPECT_EQ(qtui::fromQt(dialog.button(int(j))->text()), buttons[j].caption) << style;
            EXPECT_EQ(dialog.textLabel()->text(), QStringLiteral("Convert the general-ledger clients now?"));
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Migrata"));
            dialog.button(int(i))->click();
            EXPECT_EQ(dialog.answer(), buttons[i].result) << style << " button " << i;
            EXPECT_EQ(dialog.result(), buttons[i].result);
            EXPECT_FALSE(dialog.isVisible());
        }
    }
}

TEST_F(MessageDialogTest, AFolderNamedInUtf8ShowsAsTheFileSystemHasIt) {
    // A bad start's message: the folder's bytes as the command line gave them.
    MsgBoxParms p(MsgBoxParms::OwnDialog,
                  "The data folder \"/daten/Kanzlei M\xC3\xBCller\" does not exist.\r\n\r\nCheck the "
                  "folder's name, then start Migrata again.",
                  0x10, "Migrata");
    MessageDialog dialog(msgBoxDialogRequest(p));
    dialog.show();
    // The two UTF-8 bytes C3 BC must arrive as the single character U+00FC, and the CR LF after
    // the first sentence as a bare newline in the label.
    EXPECT_TRUE(dialog.textLabel()->text().startsWith(
        QStringLiteral("The data folder \"/daten/Kanzlei M\u00fcller\" does not exist.\n")))
        << dialog.textLabel()->text().toStdString();
    dialog.grab().toImage().save(QString::fromStdString(qtui_test::pictureFolder() + "/utf8-folder.png"));
}

TEST_F(MessageDialogTest, LayoutPutsFiveButtonsInTwoRowsAndShowsIconAndCheckBox) {
    MsgBoxParms p("Conversion", "Fees", true, "Convert the fee records?", 13 | 0x30, "Migrata");
    MessageDialog dialog(msgBoxDialogRequest(p));
    dialog.show();
    ASSERT_EQ(dialog.buttonCount(), 5);
    // Five buttons break as three and two: 0 to 2 share the upper row, 3 and 4 the lower.
    EXPECT_EQ(dialog.button(0)->y(), dialog.button(2)->y());
    EXPECT_GT(dialog.button(3)->y(), dialog.button(0)->y());
    EXPECT_EQ(dialog.button(3)->y(), dialog.button(4)->y());
    EXPECT_LT(dialog.button(0)->x(), dialog.button(1)->x());
    ASSERT_NE(dialog.iconLabel(), nullptr);
    EXPECT_FALSE(dialog.iconLabel()->pixmap().isNull());
    EXPECT_TRUE(dialog.checkBox()->isVisible());
    EXPECT_EQ(dialog.checkBox()->text(), QStringLiteral("&Do not show again this session."));
    EXPECT_TRUE(dialog.button(0)->isDefault());
    // Everything lies inside the dialog.
    for (int i = 0; i < dialog.buttonCount(); ++i)
        EXPECT_TRUE(dialog.rect().contains(dialog.button(i)->geometry())) << i;
    EXPECT_TRUE(dialog.rect().contains(dialog.checkBox()->geometry()));
    EXPECT_GE(dialog.boxLayout().width, 3 * 58 + 8);

    MsgBoxParms plain(MsgBoxParms::OwnDialog, "No icon here", 0, "Migrata");
    plain.noIcon = true;
    MessageDialog bare(msgBoxDialogRequest(plain));
    EXPECT_EQ(bare.iconLabel(), nullptr);
    // This dialog is never shown, so isVisible() would be false whatever the check box's state;
    // isVisibleTo asks whether it would appear along with the dialog.
    EXPECT_FALSE(bare.checkBox()->isVisibleTo(&bare));
}

TEST_F(MessageDialogTest, EscapeCancelsUnlessTheBoxHasNoWayOut) {
    // answer counts only where closes is true; the 0 in the other cases is a filler.
    struct Case {
        ui::MessageRequest request;
        bool closes;
        int answer;
    };
    std::vector<Case> cases = {
        {msgBoxDialogRequest(MsgBoxParms(2, "ok only", 0, "c")), true, ui::IDCANCEL},
        {msgBoxDialogRequest(MsgBoxParms(2, "yes no", 4, "c")), false, 0},
        {msgBoxDialogRequest(MsgBoxParms(2, "all", 12, "c")), false, 0},
        {msgBoxDialogRequest(MsgBoxParms(2, "yes no cancel", 3, "c")), true, ui::IDCANCEL},
    };
    ui::MessageRequest system;
    system.kind = ui::MessageRequest::SystemBox;
    system.text = "system ok";
    system.buttons = systemBoxButtons(0);
    // The OK-only box made from MsgBoxParms answers Escape with IDCANCEL, whereas this request
    // names its own Escape result, IDOK.
    system.escapeResult = ui::IDOK;
    cases.push_back({system, true, ui::IDOK});
    for (Case& c : cases) {
        MessageDialog dialog(c.request);
        dialog.show();
        pressEscape(&dialog);
        EXPECT_EQ(!dialog.isVisible(), c.closes) << c.request.text;
        if (c.closes) {
            EXPECT_EQ(dialog.answer(), c.answer) << c.request.text;
        }
        // The window's Close button follows Escape.
        EXPECT_EQ(bool(dialog.windowFlags() & Qt::WindowCloseButtonHint), c.closes) << c.request.text;
    }
}

TEST_F(MessageDialogTest, HelpButtonShowsTheTopicAndTheBoxStays) {
    MsgBoxParms p(MsgBoxParms::OwnDialog, "A backup has been found from a prior conversion attempt.",
                  4 | 0x30, "Migrata");
    p.helpId = 1900;
    // The help button is added behind Yes and No, so it has index 2 and the two answers keep
    // theirs.
    p.helpAsButton = 1;
    MessageDialog dialog(msgBoxDialogRequest(p));
    dialog.show();
    ASSERT_EQ(dialog.buttonCount(), 3);
    EXPECT_EQ(dialog.button(2)->text(), QStringLiteral("&Help"));
    dialog.button(2)->click();
    EXPECT_TRUE(dialog.isVisible());
    qtui::HelpWindow* help = qtui::HelpWindow::instance();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->currentTopic().endsWith(QStringLiteral("1900.html")));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("prior")) ||
                help->browser()->toPlainText().contains(QStringLiteral("earlier")));
    // The help window is one shared instance, so it is hidden here and not left on screen for the
    // tests that follow.
    help->hide();
    dialog.button(0)->click();
    EXPECT_EQ(dialog.answer(), ui::IDYES);
}

TEST_F(MessageDialogTest, TimedBoxCountsDownAndPressesItsDefault) {
    platform::FakeClock clock(5000);
    platform::ScopedClock use(clock);
    MsgBoxParms p(MsgBoxParms::TimedBox, "Your intermediate index files are getting too large.", 0x41,
                  "Docketra");
    // The delay is part of the timeout, not added to it: the caption stays plain for the first 5
    // seconds, then shows 30 - 5 = 25, shows 1 at 29 seconds, and the box closes at 30.
    p.countDownDelay = 5;
    p.timeout = 30;
    p.countOnlyWhileBusy = 0;
    // Counted from 1, so 2 is the button at index 1, Cancel, which carries the countdown and is
    // pressed at its end.
    p.defaultButton = 2;
    ui::MessageRequest request = msgBoxDialogRequest(p);
    request.kind = ui::MessageRequest::TimedBox;
    request.timerRunning = true;
    MessageDialog dialog(request);
    dialog.show();
    // The count is running from the start, although the caption does not show it until the delay
    // is over.
    ASSERT_TRUE(dialog.countingDown());
    clock.advance(4900);
    dialog.tick();
    EXPECT_EQ(dialog.button(1)->text(), QStringLiteral("&Cancel"));
    clock.advance(100);
    dialog.tick();
    EXPECT_EQ(dialog.button(1)->text(), QStringLiteral("&Cancel (25)"));
    clock.advance(24000);
    dialog.tick();
    EXPECT_EQ(dialog.button(1)->text(), QStringLiteral("&Cancel (1)"));
    EXPECT_TRUE(dialog.isVisible());
    clock.advance(1000);
    dialog.tick();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.answer(), ui::IDCANCEL);

    // A box that does not count waits for the user.
    request.timerRunning = false;
    MessageDialog waiting(request);
    waiting.show();
    EXPECT_FALSE(waiting.countingDown());
    clock.advance(60000);
    waiting.tick();
    EXPECT_TRUE(waiting.isVisible());
    // Escape on a box with a Cancel button stops the count and cancels.
    request.timerRunning = true;
    MessageDialog escaped(request);
    escaped.show();
    pressEscape(&escaped);
    EXPECT_FALSE(escaped.countingDown());
    EXPECT_EQ(escaped.answer(), ui::IDCANCEL);
}

TEST_F(MessageDialogTest, MsgBoxThroughTheInstalledInterfaceReturnsTheClickAndRemembers) {
    auto clickWhenUp = [](int index, bool tick) {
        // MsgBox blocks until its dialog is answered, so the click has to be queued before the
        // call. index and tick are captured by value because the action runs after clickWhenUp has
        // returned.
        qtui_test::whenModal([index, tick] {
            auto* dialog = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (tick) dialog->checkBox()->setChecked(true);
            dialog->button(index)->click();
        });
    };
    MsgBoxParms p("Conversion", "SkipBackup", false, "Skip the backup?", 4 | 0x30, "Backup Recommended");
    clickWhenUp(1, false);
    EXPECT_EQ(MsgBox(p), ui::IDNO);
    EXPECT_EQ(store_.read("XMSG1_CV_Conversion", "XMSG2_SkipBackup"), "SHOW");
    // The tick is what turns the stored value from SHOW to HIDE; from then on MsgBox returns -1 at
    // once without a dialog.
    clickWhenUp(0, true);
    EXPECT_EQ(MsgBox(p), ui::IDYES);
    EXPECT_EQ(store_.read("XMSG1_CV_Conversion", "XMSG2_SkipBackup"), "HIDE");
    EXPECT_EQ(MsgBox(p), -1);  // not shown again: nothing to click
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    clickWhenUp(0, false);
    EXPECT_TRUE(confirmMsg("Open the conversion log?", "Conversion Complete"));
}

// The box is as high as its text wraps in it: a list of files set in by tabs
// and a paragraph after it show whole, above the buttons.
TEST_F(MessageDialogTest, TheBoxSizesToItsTextWithTabsAndLongLines) {
    // Files set in by one tab among wrapping paragraphs, a widest line that begins with three
    // tabs, and a single line with nothing to wrap.
    const char* texts[] = {
        "The conversion cannot start: these files cannot be converted as they are.\r\n\r\n"
        "\tw9fee.dat: damaged (Page 3: btreeInitPage() returns error code 11), and more words after it\r\n"
        "\tw9custom.dat: cut short (it has 9086 bytes, where the settings file has 9087)\r\n\r\nNothing "
        "has been changed.  Repair or restore these files, or give this program the permission it needs, "
        "and run MIGRAT16.EXE again.",
        "\t\t\tThree tabs before a line long enough to be the widest of the box by far, and then a second "
        "paragraph\r\nand a last line.",
        "One short line."};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        MsgBoxParms p(MsgBoxParms::OwnDialog, text, 0x10, "MIGRAT16 - Error");
        MessageDialog dialog(msgBoxDialogRequest(p));
        dialog.show();
        QCoreApplication::processEvents();
        const QLabel* label = dialog.textLabel();
        // heightForWidth is the height the wrapped text needs at the label's real width; were it
        // more than the label's height, the last lines would be cut off.
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        EXPECT_LT(label->geometry().bottom(), dialog.button(0)->y());
        EXPECT_TRUE(dialog.rect().contains(label->geometry()));
    }
}

TEST_F(MessageDialogTest, PictureOfTheMessageDialog) {
    MsgBoxParms p(
        MsgBoxParms::OwnDialog,
        "Caution!\r\n\r\nA backup has been found from a prior conversion attempt.  Before running this "
        "conversion again, we recommend restoring from this backup.\r\n\r\nWould you like to restore "
        "this backup before running the conversion again?",
        4 | 0x30, "Migrata");
    p.helpId = 1900;
    p.helpAsButton = 1;
    p.offerAgain = true;
    MessageDialog dialog(msgBoxDialogRequest(p));
    dialog.show();
    QCoreApplication::processEvents();
    const QImage picture = dialog.grab().toImage();
    // Equal only at a device pixel ratio of 1, since grab() returns its picture in device pixels.
    EXPECT_EQ(picture.size(), dialog.size());
    const std::string file = qtui_test::pictureFolder() + "/messagebox.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file)));
    // Something was drawn: the picture is not one flat colour.
    QColor first = picture.pixelColor(0, 0);
    // The loop looks at every third pixel in both directions, about one in nine, and stops at the
    // first that differs from the corner.
    bool varied = false;
    for (int y = 0; y < picture.height() && !varied; y += 3)
        for (int x = 0; x < picture.width() && !varied; x += 3) varied = picture.pixelColor(x, y) != first;
    EXPECT_TRUE(varied);
}

}  // namespace

/*
 * Tests the Qt side of the user-interface layer: the Breathe and DoEvents pumps, message boxes,
 * help, links to the desktop and the progress view. Most input is posted to the event queue, so it
 * has no effect until a pump runs; Breathe filters what it delivers, DoEvents does not. Where a
 * call blocks in a dialog, the answer is arranged beforehand by whenModal or a timer. Work and
 * boxes coming from other threads likewise appear only when the user-interface thread pumps. The
 * fixture adds a second window, so that tests can tell the main window from the others.
 */
#include "qtui/qtinteraction.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "dialogs/htmlhelp.h"
#include "dialogs/hvmsgbox.h"
#include "dialogs/pump.h"
#include "qtui/helpwindow.h"
#include "qtui/messagedialog.h"
#include "qtui/text.h"
#include "qtui/waitdialog.h"
#include "qtui/windows.h"
#include "support/qt_app.h"
#include "wizard/convbackup.h"
#include "support/temp_folder.h"
#include "url_recorder.h"

namespace {

using qtui_test::MainWindowTest;

// Counts the events that really arrive at a window, so input swallowed on the way shows as a
// counter still at 0.
class Counting : public QWidget {
public:
    int presses = 0, keys = 0, moves = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

// The event is allocated with new because postEvent takes ownership and deletes it after delivery;
// an event on the stack would be destroyed twice. A move reports no held buttons.
void postMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF at(5, 5);
    QCoreApplication::postEvent(
        w, new QMouseEvent(type, at, w->mapToGlobal(at), button,
                           type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier));
}

void postKey(QWidget* w, int key) {
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
}

// The reference form of dynamic_cast throws when another interface is installed, so a wrong setup
// ends the test instead of going on with the wrong object.
qtui::QtInteraction& installed() { return dynamic_cast<qtui::QtInteraction&>(ui::interaction()); }

class InteractionTest : public MainWindowTest<Counting> {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Qt drops a move with no button held unless the widget tracks the mouse, so without this
        // on both windows the move counts would stay 0 whatever Breathe does.
        main_->setMouseTracking(true);
        other_ = std::make_unique<Counting>();
        other_->setMouseTracking(true);
        other_->resize(100, 100);
        other_->show();
        QCoreApplication::processEvents();
    }
    // Override cursors are stacked in the application and would carry over into the next test, so
    // they are popped until none is left.
    void TearDown() override {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        other_.reset();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<Counting> other_;
};

TEST_F(InteractionTest, BreatheLetsTheWaitDialogWorkAndSwallowsInputElsewhere) {
    ui::WaitRequest request;
    request.message = "Another user is currently updating this record.";
    request.cancelEnabled = true;
    auto view = ui::interaction().openWaitView(request);
    QPushButton* cancel = static_cast<qtui::QtWaitView*>(view.get())->dialog()->cancelButton();
    // The wait disabled the other windows; input would not reach them anyway,
    // so enable them to see Breathe itself at work.
    main_->setEnabled(true);
    other_->setEnabled(true);

    // The beep count runs on across tests, so only the difference from this value is meaningful.
    const int beeps = installed().beepCount();
    postMouse(main_.get(), QEvent::MouseButtonPress);
    postKey(main_.get(), Qt::Key_A);
    postMouse(main_.get(), QEvent::MouseMove);
    postMouse(other_.get(), QEvent::MouseMove);
    // A button clicks on a press followed by a release, so both are needed. They get through
    // because the button lies in the wait dialog whose view is passed to Breathe.
    postMouse(cancel, QEvent::MouseButtonPress);
    postMouse(cancel, QEvent::MouseButtonRelease);
    // False means that no quit request is pending; it says nothing about the Cancel press, which
    // is read from the view below.
    EXPECT_FALSE(Breathe(view.get()));

    EXPECT_EQ(main_->presses, 0);  // swallowed, with a beep
    EXPECT_EQ(main_->keys, 0);
    EXPECT_EQ(main_->moves, 1);   // moves over the main window pass
    EXPECT_EQ(other_->moves, 0);  // ... over another window they show the wait cursor
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The swallowed press and the swallowed key beep once each; the moves make no sound.
    EXPECT_EQ(installed().beepCount(), beeps + 2);
    EXPECT_TRUE(view->cancelPressed());  // the allowed dialog took its click

    // DoEvents lets everything through and gives the cursor back.
    postMouse(main_.get(), QEvent::MouseButtonPress);
    postKey(other_.get(), Qt::Key_B);
    EXPECT_FALSE(DoEvents());
    EXPECT_EQ(main_->presses, 1);
    EXPECT_EQ(other_->keys, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(InteractionTest, ABoxOpenedWhileBreathingTakesTheUsersAnswer) {
    ui::WaitRequest request;
    request.message = "Please wait.";
    auto view = ui::interaction().openWaitView(request);
    int answer = 0;
    bool forced = false;
    // The box opens inside the Breathe call below, which carries out the posted work, so answer is
    // set by the time Breathe returns. Type 1 offers OK and Cancel, which gives Escape a Cancel to
    // answer with.
    ui::interaction().post([&] { answer = MsgBox("Posted while waiting", 1, "Migrata"); });
    qtui_test::whenModal([&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        // The user presses Escape in the box.
        QCoreApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        // If the Escape were swallowed, the box would stay open and the test would hang. After
        // 2000 ms this closes it and sets forced, which fails the test. With the box as context
        // object, the timer dies with the box.
        QTimer::singleShot(2000, box, [box, &forced] {
            forced = true;
            static_cast<qtui::MessageDialog*>(box)->button(0)->click();
        });
    });
    Breathe(view.get());
    EXPECT_FALSE(forced);
    EXPECT_EQ(answer, ui::IDCANCEL);
}

TEST_F(InteractionTest, UserCloseIsJudgedOnlyWhenItComesFromTheWindowSystem) {
    // A close event built by the program is not marked spontaneous, as one from the window system
    // would be, so describe has nothing to judge.
    QCloseEvent byProgram;
    EXPECT_FALSE(qtui::QtInteraction::describe(main_.get(), &byProgram, nullptr).has_value());
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    std::optional<breathe::Event> e = qtui::QtInteraction::describe(main_.get(), &click, other_.get());
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->input, breathe::Input::ButtonDoubleClick);
    EXPECT_EQ(e->button, breathe::Button::Right);
    EXPECT_TRUE(e->onMainWindow);
    EXPECT_FALSE(e->inAllowedWindow);
    // The child is neither the main nor the allowed window itself; it counts as allowed because it
    // lies inside other_.
    auto* child = new QWidget(other_.get());
    e = qtui::QtInteraction::describe(child, &click, other_.get());
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->inAllowedWindow);
    EXPECT_FALSE(e->onMainWindow);
    // Events that are not user input yield no description.
    QEvent paint(QEvent::UpdateRequest);
    EXPECT_FALSE(qtui::QtInteraction::describe(main_.get(), &paint, nullptr).has_value());
}

// Eats the application's quit request after the interface has seen it, so
// that the tests' own event loops keep running.
class QuitEater : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Quit; }
};

TEST_F(InteractionTest, AQuitRequestIsReportedByThePumps) {
    QuitEater eater;
    // Qt calls the filter installed last first. The interface created below therefore sees the
    // quit request before the eater stops it.
    qApp->installEventFilter(&eater);
    {
        qtui::QtInteraction local;  // watches the application after the eater
        ui::ScopedInteraction use(local);
        EXPECT_FALSE(DoEvents());
        QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        EXPECT_TRUE(DoEvents());
        // No second request was posted, so this shows that the quit stays pending after the pump
        // that first reported it.
        EXPECT_TRUE(Breathe());
        EXPECT_TRUE(local.quitPending());
    }
    qApp->removeEventFilter(&eater);
}

TEST_F(InteractionTest, PostedWorkRunsOnTheUserInterfaceThread) {
    bool ran = false;
    Qt::HANDLE thread = nullptr;
    std::thread worker([&] {
        EXPECT_TRUE(ui::interaction().post([&] {
            ran = true;
            thread = QThread::currentThreadId();
        }));
    });
    // Joining first proves that post only queues the work: the worker has finished, yet ran is
    // still false until this thread pumps.
    worker.join();
    EXPECT_FALSE(ran);
    DoEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(thread, QThread::currentThreadId());

    // A box posted from a worker appears when the user-interface thread pumps.
    std::thread poster([] {
        PostMessageBox(nullptr, MsgBoxParms(MsgBoxParms::OwnDialog, "Posted notice", 0x40, "Docketra"));
    });
    // The thread ends although the box has not been shown, because PostMessageBox does not wait
    // for an answer, unlike MsgBox in the next test.
    poster.join();
    bool shown = false;
    qtui_test::whenModal([&] {
        auto* dialog = qobject_cast<qtui::MessageDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->textLabel()->text() == QStringLiteral("Posted notice");
        dialog->button(0)->click();
    });
    DoEvents();
    EXPECT_TRUE(shown);
}

TEST_F(InteractionTest, MessageBoxFromAWorkerThreadIsShownOnTheUserInterfaceThread) {
    // Atomic because the worker writes it while this thread polls it. The 0 stands for no answer
    // yet, as no button of the box answers 0.
    std::atomic<int> answer{0};
    // The user answers No once the box is up. A repeating timer, because the
    // box may come up at any moment of the pumping below, and from then on only
    // the box's own event loop runs: a one-off check made too early would leave
    // the box open and the worker waiting for ever.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<qtui::MessageDialog*>(QApplication::activeModalWidget()))
            d->button(1)->click();
    });
    user.start(5);
    // Type 4 offers Yes and No, so button(1) in the timer above is No.
    std::thread worker([&] { answer = MsgBox("From a worker", 4, "Migrata"); });
    // The worker waits while the user-interface thread shows the box.
    while (answer == 0) {
        // The box runs its own event loop inside this call. Without the pumping the worker would
        // wait for an answer that nobody can give, and the join below would never be reached.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    user.stop();
    EXPECT_EQ(answer, ui::IDNO);
}

TEST_F(InteractionTest, HelpTopicsUnknownTopicsAndOtherFiles) {
    const int64_t window = DisplayHelpTopic(main_.get(), 1901, HELP_CONTEXT);
    EXPECT_NE(window, 0);
    qtui::HelpWindow* help = qtui::HelpWindow::instance();
    // The result of a successful call is the address of the help window, so 0 is free to mean
    // failure.
    EXPECT_EQ(window, reinterpret_cast<intptr_t>(help));
    EXPECT_TRUE(help->currentTopic().endsWith(QStringLiteral("1901.html")));

    // A topic the help does not have: its contents.
    EXPECT_NE(DisplayHelpTopic(main_.get(), 4242, HELP_CONTEXT), 0);
    EXPECT_TRUE(help->currentTopic().endsWith(QStringLiteral("contents.html")));
    EXPECT_NE(DisplayHelpTopic(main_.get(), 0, HELP_INDEX), 0);
    EXPECT_TRUE(help->currentTopic().endsWith(QStringLiteral("index.html")));

    // Another help file is not there: the reason is shown.
    QString shown;
    // Queued first because DisplayHelpTopic blocks on the message and returns 0 only after it has
    // been closed.
    qtui_test::whenModal([&] {
        auto* dialog = qobject_cast<qtui::MessageDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->textLabel()->text();
        dialog->button(0)->click();
    });
    EXPECT_EQ(DisplayHelpTopic(main_.get(), 1901, HELP_CONTEXT, "VANTO"), 0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The help file \""))) << shown.toStdString();
    help->hide();
}

// Help asked for over a modal window (the wizard is one) takes the keys
// itself: Escape, as its Close button, closes the help and leaves the window
// under it up.
TEST_F(InteractionTest, EscapeAndCloseInTheHelpCloseOnlyTheHelp) {
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Escape" : "Close");
        // Each pass gets its own modal window, so the second does not depend on what the first
        // left behind.
        QDialog wizard(main_.get());
        wizard.setModal(true);
        wizard.show();
        QCoreApplication::processEvents();
        ASSERT_NE(DisplayHelpTopic(&wizard, 1901, HELP_CONTEXT), 0);
        qtui::HelpWindow* help = qtui::HelpWindow::instance();
        QCoreApplication::processEvents();
        ASSERT_TRUE(help->isVisible());
        if (byKey) {
            // The key goes to whichever window has the focus, as a real one would, and not
            // straight to the help. That way the test also shows that the help took the focus from
            // the modal window.
            ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
            QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        } else {
            help->closeButton()->click();
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(help->isVisible());
        EXPECT_TRUE(wizard.isVisible());
    }
}

TEST_F(InteractionTest, EveryTopicTheProgramNamesIsThereAndEveryLinkLeadsSomewhere) {
    // This list is kept by hand: a topic number newly used in the program has to be added here to
    // be checked.
    const int topics[] = {1139,   1303,   1900,   1901,   1903,   131178, 131179, 131180, 131181,
                          131182, 131372, 131383, 131427, 131554, 132874, 132880, 132881};
    for (int id : topics) {
        const QString path = qtui::HelpWindow::topicPath(id);
        ASSERT_FALSE(path.isEmpty()) << id;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_GT(html.size(), 400) << id;  // real content, not a placeholder
    }
    EXPECT_TRUE(qtui::HelpWindow::topicPath(4242).isEmpty());
    // Captures what stands between the quotes of each href. The second pattern captures a name
    // ending in .arq after a backslash, so that MIGRAT16\MIGRAT16.arq gives MIGRAT16.arq.
    const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
    const QRegularExpression archive(QStringLiteral("\\\\([^\\\\<> ]+\\.arq)\\b"));
    // The iterator does not descend into subfolders, and everything it finds directly under :/help
    // is read as a page and counted.
    QDirIterator it(QStringLiteral(":/help"));
    int pages = 0;
    while (it.hasNext()) {
        const QString page = it.next();
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // The archive a page names is the one the backup makes.
        for (auto m = archive.globalMatch(html); m.hasNext();)
            EXPECT_EQ(m.next().captured(1), QString::fromLatin1(CONV_BACKUP_NAME) + QStringLiteral(".arq"))
                << page.toStdString();
        for (auto m = link.globalMatch(html); m.hasNext();) {
            // The whole target is looked up as a resource name, so a link with an anchor or to a
            // web address would fail here as well.
            const QString target = m.next().captured(1);
            EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/") + target))
                << page.toStdString() << " -> " << target.toStdString();
        }
        ++pages;
    }
    // The 17 topics above plus contents.html and index.html make 19. Adding or removing a page
    // means changing this number.
    EXPECT_EQ(pages, 19);
}

TEST_F(InteractionTest, OpeningLinksAndFilesGoesToTheDesktop) {
    // The recorder receives the addresses of these three schemes, so the test can compare them
    // without starting a browser or a mail program.
    qtui_test::UrlRecorder recorder(
        {QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("file")});
    testsupport::TempFolder top;
    // The data folder's name as the file system has it: UTF-8.
    const std::string folder = top / "Kanzlei M\xC3\xBCller";
    std::filesystem::create_directories(folder);
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(folder);
    testsupport::writeNative(folder + "/Migrat16.log", "log");

    EXPECT_TRUE(ui::interaction().openExternal("https://example.com/migrata?x=1"));
    EXPECT_TRUE(ui::interaction().openExternal("mailto:support@example.com"));
    // The name is given in capitals while the file is Migrat16.log. It is looked up in the data
    // folder regardless of case, and the address opened has the spelling found on disk.
    EXPECT_TRUE(ui::interaction().openExternal("MIGRAT16.LOG"));
    // The data folder is a global setting. It is put back before the first assertion that could
    // leave the test early, or later tests would be left with a temporary folder.
    platform::setDataFolder(saved);
    ASSERT_EQ(recorder.opened.size(), 3);
    EXPECT_EQ(recorder.opened[0].toString(), QStringLiteral("https://example.com/migrata?x=1"));
    EXPECT_EQ(recorder.opened[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(recorder.opened[2].toLocalFile(), QString::fromUtf8(folder + "/Migrat16.log"));
    EXPECT_TRUE(QFile::exists(recorder.opened[2].toLocalFile()));
    EXPECT_TRUE(recorder.opened[2].toLocalFile().contains(QStringLiteral("Kanzlei M\u00fcller")));
    EXPECT_TRUE(main_->isEnabled());  // the windows are usable again afterwards
}

TEST_F(InteractionTest, ProgressViewShowsItsLinesAndCancel) {
    auto view =
        ui::interaction().openProgressView({"Back Up Data Files", "Saving KQSYSTEM\\KQCLIENT.DAT", true});
    view->setRange(200);
    view->setPosition(50);
    view->setText(1, "File: 2 of 8");
    QDialog* dialog = nullptr;
    // The view does not hand out its window, so the dialog is found by object name among the
    // top-level widgets, skipping hidden ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ProgressDialog") && w->isVisible())
            dialog = qobject_cast<QDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Back Up Data Files"));
    QStringList texts;
    for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Saving KQSYSTEM\\KQCLIENT.DAT")));
    EXPECT_TRUE(texts.contains(QStringLiteral("File: 2 of 8")));
    EXPECT_FALSE(view->cancelPressed());
    // Pressing Cancel only sets a flag that the working code has to ask for through cancelPressed.
    dialog->findChild<QPushButton*>()->click();
    EXPECT_TRUE(view->cancelPressed());
}

}  // namespace

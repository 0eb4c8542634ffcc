// The backup module's windows offscreen: the progress window's rows, the
// backup and restore dialogs run by their buttons on a version-15 folder, and
// the prompt; pictures of the four in the build folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "qtui/backupdialogs.h"
#include "records/genericfile.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/qt_app.h"
#include "support/v15folder.h"

namespace {

// Grabs the widget as drawn and writes it under the given name in the picture folder. An empty
// grab or a failed write is reported as a non-fatal failure, so the calling test still runs its
// remaining checks.
void save(QWidget* w, const char* name) {
    const QImage picture = w->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString(qtui_test::pictureFolder() + "/" + name)));
}

// A run to attach, holding only the metadata the window reads.
class ShownRun : public BackupRestore {
public:
    // The first list names the systems in the new backup, the second those in the backup chosen
    // for a restore. The second list is read just when restore is true; a plain backup ignores it.
    // Information and folder name are pushed as a pair, so index 0 in selectedBackup fits both
    // vectors.
    ShownRun(bool restore, std::initializer_list<int> fresh, std::initializer_list<int> selected = {})
        : BackupRestore(restore) {
        newBackupInfo = std::make_unique<ARQMetaData>();
        for (int s : fresh) newBackupInfo->progVers(s, "HVIV16");
        if (restore) {
            auto info = std::make_unique<ARQMetaData>();
            for (int s : selected) info->progVers(s, "HVIV16");
            backupInfos.push_back(std::move(info));
            backupFolders.push_back("MIGRAT16");
            selectedBackup = 0;
        }
    }
    // Reports 0 without doing any work, since these tests attach the run to a window and never
    // start it.
    int cleanUp() override { return 0; }
};

// Fixture for the windows on a test folder of their own. The installed flags are globals shared by
// the whole test program, so they are saved, cleared for the test and put back afterwards.
class BackupWindowsTest : public testsupport::EngineFolderTest {
protected:
    static void SetUpTestSuite() { qtui_test::app(); }
    void SetUp() override {
        EngineFolderTest::SetUp();
        // The order here must match the indexes in TearDown: WB is 0, KQ 1, AP 2 and TR 3.
        saved_ = {gv->gvWBInstalled, gv->gvKQInstalled, gv->gvAPInstalled, gv->gvTRInstalled};
        gv->gvWBInstalled = gv->gvKQInstalled = gv->gvAPInstalled = gv->gvTRInstalled = 0;
        handler_.endOn({1510});
    }
    void TearDown() override {
        gv->gvWBInstalled = saved_[0];
        gv->gvKQInstalled = saved_[1];
        gv->gvAPInstalled = saved_[2];
        gv->gvTRInstalled = saved_[3];
        // Windows still showing would carry over into the next test, so they are hidden before the
        // folder goes. They are not deleted here, because this loop does not own them. The help
        // window is left as it is.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() != QLatin1String("HelpWindow")) w->hide();
        EngineFolderTest::TearDown();
    }
    // Writes a version-15 folder with the one system the backup tests need. A failed ASSERT
    // returns from this helper alone, not from the test that called it. The shared file definition
    // map is emptied last, so entries left from building the folder do not reach the dialogs.
    void buildFolder() {
        v15::Options options;
        options.systems = {"System Configuration"};
        v15::Written written;
        std::string why;
        ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
        genericFileDefMap().clearAll();
    }
    std::array<int32_t, 4> saved_{};
};

// Returns the height the layout asks for, not the window's present height. The window is shown and
// its events handled first, so that the hint reflects the rows hidden for the attached run.
int shownHeight(QWidget* w) {
    w->show();
    QCoreApplication::processEvents();
    return w->sizeHint().height();
}

// Attaches runs of six, two and one systems to three windows of the same kind. Each must ask for
// strictly less height than the one before, which fails if hidden rows keep their space.
TEST_F(BackupWindowsTest, TheProgressWindowHidesRowsOfSystemsNotInTheRunAndTheirRoomGoesWithThem) {
    // The runs are declared before the dialogs that get their addresses, so they are destroyed
    // after them.
    ShownRun all(false, {0, 1, 2, 4, 5, 6});
    ShownRun two(false, {0, 1});
    ShownRun one(false, {0});
    qtui::BackupProgressDialog a(false), b(false), c(false);
    a.attachRun(&all);
    b.attachRun(&two);
    c.attachRun(&one);
    const int hAll = shownHeight(&a), hTwo = shownHeight(&b), hOne = shownHeight(&c);
    EXPECT_GT(hAll, hTwo);
    EXPECT_GT(hTwo, hOne);

    EXPECT_EQ(b.windowTitle(), "Back Up Data Files Progress");
    EXPECT_EQ(b.firstHeading()->text(), "Complete");
    EXPECT_FALSE(b.restoreHeading()->isVisible());
    EXPECT_TRUE(b.rowLabel(1)->isVisible());
    EXPECT_EQ(b.rowLabel(1)->text(), "Vanto");
    EXPECT_FALSE(b.rowLabel(2)->isVisible());
    // The second argument of cell picks the column: false is the first one, true is "Restore".
    EXPECT_FALSE(b.cell(6, false)->isVisible());
    EXPECT_TRUE(b.progressGroup()->isVisible());
    save(&b, "backup-progress-two-systems.png");

    // One system left: the box, the current label and bar go too.
    EXPECT_FALSE(c.progressGroup()->isVisible());
    EXPECT_FALSE(c.currentBar()->isVisible());
    EXPECT_TRUE(c.overallBar()->isVisible());

    // A restore shows the "Restore" column, and a system only the backup holds.
    ShownRun restore(true, {0, 1}, {0, 4});
    // The rows are the union of both lists: {0, 1} in the new backup and {0, 4} in the chosen one
    // give rows 0, 1 and 4. System 4 is not in the new backup, so its first cell reads "N/A";
    // system 1 is not in the chosen one, so its "Restore" cell does. System 5 is in neither and
    // has no visible row.
    qtui::BackupProgressDialog r(true);
    r.attachRun(&restore);
    r.show();
    r.setOverallLabel("Restoring Data");
    r.setCurrentLabel("System Configuration - hvcfg.dat");
    r.setCurrentBar(40);
    r.setOverallBar(25);
    // Systems 0 and 1 are marked in the first column, then system 0 in the "Restore" column. The
    // checks below show that the two columns keep their marks apart.
    r.setProgCheck(0, false);
    r.setProgCheck(1, false);
    r.setProgCheck(0, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.windowTitle(), "Restore Data Files Progress");
    EXPECT_EQ(r.firstHeading()->text(), "Backup");
    EXPECT_TRUE(r.restoreHeading()->isVisible());
    EXPECT_TRUE(r.rowLabel(4)->isVisible());
    EXPECT_EQ(r.cell(4, false)->text(), "N/A");
    EXPECT_EQ(r.cell(1, true)->text(), "N/A");
    EXPECT_FALSE(r.rowLabel(5)->isVisible());
    EXPECT_TRUE(r.checked(0, true));
    EXPECT_FALSE(r.checked(1, true));
    save(&r, "backup-progress-restore.png");
}

// Covers the ways a user might try to leave a running backup, then the marks, the help key and the
// abort button, all on one window.
TEST_F(BackupWindowsTest, OnlyAbortEndsARunAndOneSystemGetsOneMark) {
    ShownRun run(false, {0, 1});
    qtui::BackupProgressDialog d(false);
    d.attachRun(&run);
    d.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Both Escape and close() would normally dismiss a dialog. Here the window must stay and the
    // run must not be flagged as aborted.
    QCoreApplication::sendEvent(&d, &escape);
    d.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(run.aborted);

    d.setProgCheck(1, false);
    // Keeps the mark that was drawn and then blanks the cell by hand. If the repeated call drew
    // again, the cell would no longer be empty; the saved copy proves that the first call did draw
    // something.
    const QPixmap first = d.cell(1, false)->pixmap();
    d.cell(1, false)->setPixmap(QPixmap());
    d.setProgCheck(1, false);  // the second call for the same column does nothing
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(d.cell(1, false)->pixmap().isNull());
    d.setProgCheck(3, false);  // no row: nothing, no crash

    QKeyEvent help(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &help);
    // ASSERT, because back() on an empty event list would be undefined.
    ASSERT_EQ(ui_.count(ui::Headless::Event::Help), 1);
    EXPECT_EQ(ui_.events().back().value, 132880);

    d.abortButton()->click();
    EXPECT_TRUE(run.aborted);
    // Once detached, the window must not touch the former run. The flag is reset by hand, so a
    // second click that still reached the run would set it again.
    d.attachRun(nullptr);
    run.aborted = false;
    d.abortButton()->click();
    EXPECT_FALSE(run.aborted);
}

// Goes through a full cycle on one folder: a cancelled dialog that writes nothing, a backup that
// needs no click, then a restore over a file changed in between.
TEST_F(BackupWindowsTest, TheBackupDialogStartedByItselfBacksUpAndTheRestoreDialogPutsTheDataBack) {
    buildFolder();
    // Must be set before the dialogs are built: the name turns up in the default description and
    // later as the creator of the backup.
    gv->gvUserId = "ANNA";
    {
        // With false the dialog waits for its buttons; with true, further down, it runs the backup
        // by itself and exec() returns without a click.
        qtui::QtBackupDialog shown(false);
        shown.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.windowTitle(), "Back Up Data Files");
        EXPECT_EQ(shown.infoBox()->date()->text(), "A Version 16 Backup file has not been created yet.");
        EXPECT_EQ(shown.infoBox()->type()->text(), "All Systems");
        EXPECT_EQ(shown.descriptionEdit()->text(), "Backup created by: ANNA");
        EXPECT_EQ(shown.descriptionEdit()->maxLength(), 50);
        EXPECT_EQ(shown.newType()->text(), "All Systems");
        save(&shown, "backup-dialog.png");
        // Cancel before OK ends it without a backup.
        shown.cancelButton()->click();
        EXPECT_EQ(shown.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(testsupport::existsNative(native("backup/MIGRAT16")));

    // Read before the backup, as the reference for the comparison after the restore.
    const std::string users = testsupport::readNative(native("hvuser.dat"));
    {
        qtui::QtBackupDialog automatic(true);
        // On failure the number of messages shown is printed, a hint whether the dialog stopped to
        // report something.
        EXPECT_EQ(automatic.exec(), QDialog::Accepted) << ::testing::PrintToString(ui_.messages().size());
        EXPECT_FALSE(automatic.infoBox()->date()->text().startsWith("A Version"));
        EXPECT_EQ(automatic.infoBox()->user()->text(), "ANNA");
        EXPECT_EQ(automatic.progressWindow(), nullptr);
    }
    ASSERT_TRUE(testsupport::existsNative(native("backup/MIGRAT16")));

    // Without this change the final comparison would pass even if the restore did nothing.
    testsupport::writeNative(native("hvuser.dat"), "changed after the backup");
    qtui::QtRestoreDialog restore;
    restore.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(restore.windowTitle(), "Restore Data Files");
    ASSERT_EQ(restore.backupList()->count(), 1);
    EXPECT_TRUE(restore.backupList()->itemText(0).startsWith("Backup 1 - "));
    EXPECT_TRUE(restore.backupList()->itemText(0).endsWith(" (Most Recent)"));
    EXPECT_TRUE(restore.backUpFirstBox()->isChecked());
    EXPECT_TRUE(restore.okButton()->isEnabled());
    EXPECT_EQ(restore.infoBox()->user()->text(), "ANNA");
    save(&restore, "restore-dialog.png");

    // Switched off so that the changed file is not backed up first and the restore works from the
    // single existing backup.
    restore.backUpFirstBox()->setChecked(false);
    // Earlier messages are dropped so that the last one checked below comes from the restore. The
    // answer must be scripted before the click, because the restore asks its question while
    // click() is still running.
    ui_.clear();
    ui_.scriptAnswer(ui::IDYES);
    restore.okButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(testsupport::readNative(native("hvuser.dat")), users);
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_EQ(ui_.messages().back().text, "Restore Successful.");
    EXPECT_FALSE(restore.isVisible());
    // The dialog ends as Rejected even after a successful restore, so its result code cannot be
    // used to tell whether data was restored.
    EXPECT_EQ(restore.result(), QDialog::Rejected);
}

// Compares two prompts: one with a long message, an icon and a named backup, and one built from
// the defaults. Both stay shown, so their sizes can be set against each other.
TEST_F(BackupWindowsTest, ThePromptPlacesItsIconByKindHidesAnEmptyNameRowAndAnswersYesOrNo) {
    ARQMetaData shown;
    shown.creator = "ANNA";
    shown.description = "before the year end";
    BkPromptTexts warning;
    warning.message =
        "Warning: You have selected to make a backup of the current data prior to restoring. As a result, "
        "the "
        "oldest backup will be deleted at the end of the restore process.";
    warning.boxTitle = "Backup to be Deleted";
    warning.question = "Are you sure you want to continue?";
    warning.backupName = "Backup 3";
    // The prompt gets a pointer, so the metadata has to outlive it; it is declared first for that
    // reason.
    warning.shownBackup = &shown;
    warning.iconId = 32515;
    qtui::BackupPromptDialog w(warning);
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "Warning");
    EXPECT_TRUE(w.iconBesideMessage());
    EXPECT_TRUE(w.infoBox()->name()->isVisible());
    EXPECT_EQ(w.infoBox()->name()->text(), "Backup 3");
    EXPECT_EQ(w.infoBox()->title(), "Backup to be Deleted");
    EXPECT_EQ(w.infoBox()->user()->text(), "ANNA");
    EXPECT_EQ(w.infoBox()->description()->text(), "before the year end");
    EXPECT_EQ(w.questionLabel()->text(), "Are you sure you want to continue?");
    save(&w, "backup-prompt.png");

    BkPromptTexts plain;  // the defaults: a one-line message, no name, no backup found
    qtui::BackupPromptDialog q(plain);
    q.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(q.iconBesideMessage());
    EXPECT_FALSE(q.infoBox()->name()->isVisible());
    EXPECT_FALSE(q.infoBox()->nameCaption()->isVisible());
    EXPECT_EQ(q.infoBox()->date()->text(), "A Version 16 Backup file has not been created yet.");
    EXPECT_EQ(q.messageLabel()->text(), "If this program is interrupted for any reason, you may lose data.");
    // The default prompt has no name row, and its box must ask for less height, so the hidden row
    // may not leave a gap.
    EXPECT_LT(q.infoBox()->sizeHint().height(), w.infoBox()->sizeHint().height());
    EXPECT_LT(q.messageLabel()->height(), w.messageLabel()->height());

    // The click is arranged before exec(), which blocks until the prompt is answered. The value
    // returned is the IDYES or IDNO of the ui layer, not a QDialog code.
    qtui_test::whenModal([&] { w.yesButton()->click(); });
    EXPECT_EQ(w.exec(), ui::IDYES);
    qtui_test::whenModal([&] { q.noButton()->click(); });
    EXPECT_EQ(q.exec(), ui::IDNO);
}

}  // namespace

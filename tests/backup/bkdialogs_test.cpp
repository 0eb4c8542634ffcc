// The backup module's dialogs without windows: the information box's texts,
// the restore dialog's list, the progress window's rows, and the backup and
// restore dialogs' steps on a real folder, with a recording view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "backup/bkdialogs.h"
#include "backup_fixtures.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "records/genericfile.h"
#include "settings/gupoexwrap.h"
#include "support/v15folder.h"

namespace {

using namespace bktest;

// Local time is UTC for the texts below.
class UtcZone {
public:
    // The old value is copied into a string before setenv runs, because setenv may overwrite or
    // free the storage that getenv's pointer refers to. tzset makes the C library read the new
    // zone for the local-time calls that follow.
    UtcZone() {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_) saved_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Puts TZ back as it was found. A variable that was unset is removed again rather than set to
    // an empty text, since the C library treats the two differently.
    ~UtcZone() {
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells an unset TZ from one set to an empty text; saved_ alone would be empty in both cases.
    bool had_ = false;
    std::string saved_;
};

// struct tm counts years from 1900 and months from 0, so March 2026 goes in as 126 and 2. timegm
// reads the fields as UTC whatever TZ says, so the result does not depend on a UtcZone being
// alive; only the texts made from it do.
int64_t utc(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return int64_t(::timegm(&tm));
}

// Builds metadata by hand, so the text and layout tests need no archive on disk. Each number in
// systems gets a program version entry, which is how the metadata comes to hold that system; an
// empty list gives metadata that holds none.
ARQMetaData meta(int64_t when, const std::string& creator, const std::string& description,
                 std::initializer_list<int> systems) {
    ARQMetaData m;
    m.creationTime = when;
    m.creator = creator;
    m.description = description;
    for (int s : systems) m.progVers(s, "HVIV16");
    return m;
}

TEST(BackupInfoTexts, TheBoxShowsDateOnTheTwelveHourClockUserTypeAndDescription) {
    UtcZone zone;
    // The times sit on the edges of the twelve-hour clock: hour 0 must read 12 AM, hour 12 must
    // read 12 PM, and 23:59 on the last day of December must stay in 2025. The 9:07 case below
    // shows that the hour is not padded while the minute is.
    const ARQMetaData midnight = meta(utc(2026, 3, 4, 0, 5), "MIGRAT16", "before the year end", {0});
    const ARQMetaData noon = meta(utc(2026, 11, 23, 12, 30), "ANNA", "", {0});
    const ARQMetaData evening = meta(utc(2025, 12, 31, 23, 59), "BOB", "last one", {0});
    ARQMetaData client = meta(utc(2026, 1, 2, 9, 7), "CARL", "ledger", {4});
    // The backup's client is 12 while the case passes 7 as the current client, so the expected
    // "Client 12" proves that the metadata wins. The current client is named only when there is no
    // backup, as in the second case.
    client.clients[0].number = 12;
    struct Case {
        // Null stands for no backup yet: the date field then carries the sentence that says so,
        // and user and description stay empty.
        const ARQMetaData* info;
        bool clientScope;
        int32_t current;
        BkInfoTexts expected;
    } cases[] = {
        {nullptr, false, 0, {"A Version 16 Backup file has not been created yet.", "", "All Systems", ""}},
        {nullptr,
         true,
         7,
         {"A Version 16 Backup file has not been created yet.", "", "KDR Only - Client 7", ""}},
        {&midnight, false, 0, {"03/04/2026   12:05 AM", "MIGRAT16", "All Systems", "before the year end"}},
        {&noon, false, 0, {"11/23/2026   12:30 PM", "ANNA", "All Systems", ""}},
        {&evening, false, 0, {"12/31/2025   11:59 PM", "BOB", "All Systems", "last one"}},
        {&client, true, 7, {"01/02/2026   9:07 AM", "CARL", "KDR Only - Client 12", "ledger"}},
    };
    for (const Case& c : cases) {
        const BkInfoTexts t = bkInfoTexts(c.info, c.clientScope, c.current);
        EXPECT_EQ(t.date, c.expected.date);
        EXPECT_EQ(t.user, c.expected.user);
        EXPECT_EQ(t.type, c.expected.type);
        EXPECT_EQ(t.description, c.expected.description);
    }
}

TEST(BackupInfoTexts, TheRestoreListMarksOnlyTheNewestAndCommand56999IsSwallowedOnlyWhileCancelIsOff) {
    UtcZone zone;
    const ARQMetaData a = meta(utc(2026, 3, 4, 0, 5), "A", "", {0});
    const ARQMetaData b = meta(utc(2026, 2, 14, 15, 45), "B", "", {0});
    // The caller passes the position in the list, counted from 1, and position 1 alone gets the
    // "(Most Recent)" mark. The dates are not compared with each other here: each item is made
    // from its own metadata. Hour 15 reads 3 PM.
    EXPECT_EQ(bkBackupListItem(1, a), "Backup 1 - 03/04/2026 at 12:05 AM (Most Recent)");
    EXPECT_EQ(bkBackupListItem(2, b), "Backup 2 - 02/14/2026 at 3:45 PM");

    // The second argument tells whether Cancel is enabled. Both conditions must hold: 56999 passes
    // once Cancel is on, and another command passes even while it is off.
    EXPECT_TRUE(bkCommandSwallowed(56999, false));
    EXPECT_FALSE(bkCommandSwallowed(56999, true));
    EXPECT_FALSE(bkCommandSwallowed(1, false));
}

// Flattens a layout into one string so that a case can compare all rows at once. Hidden rows are
// left out, and a shown one reads system[first cell|restore cell]; "4[N/A|]" is system 4, not in
// the fresh backup but held by the one being restored.
std::string shownRows(const BkProgressLayout& l) {
    std::string out;
    for (const BkProgressRow& r : l.rows) {
        if (!r.shown) continue;
        out += std::to_string(r.system) + "[" + r.firstCell + "|" + r.restoreCell + "]";
    }
    return out;
}

TEST(BackupProgressLayout, RowsOfSystemsNeitherBackupHoldsAreHiddenAndASingleSystemHidesTheBox) {
    const ARQMetaData scOnly = meta(0, "", "", {0});
    const ARQMetaData scBilling = meta(0, "", "", {0, 1});
    const ARQMetaData withLedger = meta(0, "", "", {0, 4});
    const ARQMetaData none = meta(0, "", "", {});
    struct Case {
        const char* what;
        bool restore;
        // fresh describes the backup of the present installation and fills the first column;
        // selected describes the backup being restored and fills the restore column. Null means
        // unknown, and with both null every row is shown as N/A.
        const ARQMetaData* fresh;
        const ARQMetaData* selected;
        // An empty cell means the system is held and its check mark is still to come; N/A means
        // that side does not hold it. A row is hidden only when neither side holds its system:
        // with {0} fresh and {0, 4} selected, rows 0 and 4 remain.
        std::string rows;
        // False only where exactly one row is left. With no rows at all the box stays shown, as
        // the last case expects.
        bool systemsShown;
    } cases[] = {
        {"no metadata", false, nullptr, nullptr, "0[N/A|]1[N/A|]2[N/A|]4[N/A|]5[N/A|]6[N/A|]", true},
        {"restore, no metadata", true, nullptr, nullptr,
         "0[N/A|N/A]1[N/A|N/A]2[N/A|N/A]4[N/A|N/A]5[N/A|N/A]6[N/A|N/A]", true},
        {"backup of one system", false, &scOnly, nullptr, "0[|]", false},
        {"backup of two", false, &scBilling, nullptr, "0[|]1[|]", true},
        {"restore of a system this installation lacks", true, &scOnly, &withLedger, "0[|]4[N/A|]", true},
        {"restore, one system in both", true, &scOnly, &scOnly, "0[|]", false},
        {"nothing held", false, &none, nullptr, "", true},
    };
    for (const Case& c : cases) {
        const BkProgressLayout l = bkProgressLayout(c.restore, c.fresh, c.selected);
        EXPECT_EQ(shownRows(l), c.rows) << c.what;
        EXPECT_EQ(l.systemsShown, c.systemsShown) << c.what;
        EXPECT_EQ(l.restoreColumn, c.restore) << c.what;
        EXPECT_EQ(l.firstHeading, c.restore ? "Backup" : "Complete") << c.what;
        EXPECT_EQ(l.caption, c.restore ? "Restore Data Files Progress" : "Back Up Data Files Progress")
            << c.what;
    }
    // Systems 3 and 7 have no row and answer -1, which a caller must check before using the result
    // as an index. The rows run 0, 1, 2, 4, 5, 6, so the gap at 3 puts system 6 at row 5.
    EXPECT_EQ(bkProgressRowOf(3), -1);
    EXPECT_EQ(bkProgressRowOf(7), -1);
    EXPECT_EQ(bkProgressRowOf(6), 5);
}

// A dialog's window, recorded.
class RecordingView : public BackupDialogView {
public:
    // Each call is kept, not just the last, so a test can tell what the box showed at the start
    // from what it showed after a run.
    void showInfo(const BkInfoTexts& texts) override { info.push_back(texts); }
    void setNewType(const std::string& t) override { newType = t; }
    void setDescription(const std::string& t) override { description = t; }
    std::string descriptionText() override { return description; }
    void addBackupItem(const std::string& t) override { items.push_back(t); }
    void selectBackup(int i) override { selected = i; }
    bool backUpFirst() override { return check; }
    void setBackUpFirst(bool on) override { check = on; }
    void enableRunControls(bool on) override { runControls = on; }
    // Cancel may be switched on again before the test looks, so cancelWasOff latches the fact that
    // it was off at some moment.
    void enableCancel(bool on) override {
        cancel = on;
        if (!on) cancelWasOff = true;
    }
    // The dialog owns the returned view and may destroy it when the run ends, so the view only
    // passes its calls on to the member progress, which lives as long as the RecordingView. A call
    // that Forward does not override stays in the short-lived object and is not seen by the tests.
    std::unique_ptr<BackupProgressView> launchProgress() override {
        ++launched;
        struct Forward : HeadlessBackupProgress {
            HeadlessBackupProgress* into;
            void setCurrentLabel(const std::string& t) override { into->setCurrentLabel(t); }
            void setOverallLabel(const std::string& t) override { into->setOverallLabel(t); }
            void setProgCheck(int s, bool r) override { into->setProgCheck(s, r); }
            void enableAbort(bool e) override { into->enableAbort(e); }
            void hideCurrent() override { into->hideCurrent(); }
        };
        auto f = std::make_unique<Forward>();
        f->into = &progress;
        return f;
    }
    int askPrompt(const BkPromptTexts& t) override {
        prompts.push_back(t);
        return promptAnswer;
    }
    // Only records the result; nothing closes. ended starts at 0, which is neither IDOK nor
    // IDCANCEL, so 0 means the dialog has not ended.
    void endDialog(int r) override { ended = r; }

    std::vector<BkInfoTexts> info;
    std::string newType, description;
    std::vector<std::string> items;
    int selected = -1;
    bool check = false, runControls = true, cancel = true, cancelWasOff = false;
    // The prompt is answered with No unless a test says otherwise, so an unexpected prompt does
    // not let a run go ahead.
    int launched = 0, ended = 0, promptAnswer = ui::IDNO;
    std::vector<BkPromptTexts> prompts;
    HeadlessBackupProgress progress;
};

class BackupDialogsTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        v15::Options options;
        options.systems = {"System Configuration"};
        v15::Written written;
        std::string why;
        ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
        genericFileDefMap().clearAll();
        // This name comes back as the creator in the metadata and in the description the dialog
        // proposes.
        gv->gvUserId = "ANNA";
        // The folder holds the system configuration alone.
        gv->gvWBInstalled = gv->gvKQInstalled = gv->gvAPInstalled = gv->gvTRInstalled = 0;
    }
    // Backs up, rebuilds the conflict-check index after the backup (practice
    // management installed since), and restores without a backup first; the
    // restore's after-care then switches that index off. Answers how the dialog
    // ended; a fault given is armed for the restore alone, which must meet it.
    int restoreOverARebuiltSearchIndex(const platform::faults::Fault* fault = nullptr) {
        // The backup has to come before the flag below is set: made without practice management,
        // it then differs from the installation at restore time, and that difference brings up the
        // first of the two questions answered below.
        backUpByDialog();
        gv->gvKQInstalled = 1;
        HvGupoExWrap<int> rebuilt(2, "Search|Index Date|COI fields rebuild", 0);
        // Dated a minute ahead of the clock, so the index counts as newer than the backup even if
        // the clock has not moved since.
        rebuilt = int(platform::clock().unixTime() + 60);
        rebuilt.write();
        RecordingView view;
        RestoreDialog dialog(view);
        dialog.onInit();
        // onInit switches the box on, so it has to be cleared after that call.
        view.check = false;
        ui_.clear();
        ui_.scriptAnswer(ui::IDYES);  // restore over another installation
        ui_.scriptAnswer(ui::IDYES);  // without a backup first
        if (fault) {
            platform::faults::arm(*fault);
            handler_.fatalExpected = true;
        }
        // The test handler throws where the program would end. Catching it here lets the disarming
        // below run in either case; otherwise the fault would stay armed for the caller's own
        // reads of the settings.
        try {
            dialog.onRestore();
        } catch (const testsupport::HandlerEnded&) {
            restoreEnded = true;  // as a failed restore ends the program
        }
        if (fault) {
            // Without this a restore that never reached the faulty operation could pass for one
            // that handled it.
            EXPECT_GE(platform::faults::fired(), 1);
        }
        platform::faults::disarm();
        return view.ended;
    }
    bool restoreEnded = false;
    // Makes a backup through the dialog started by itself.
    void backUpByDialog() {
        // ASSERT macros need a function returning void, and a failed one leaves only this helper;
        // the calling test carries on with its failure recorded.
        RecordingView view;
        BackupDialog dialog(view, true);
        ASSERT_TRUE(dialog.onInit());
        dialog.onBackup();
        ASSERT_EQ(view.ended, ui::IDOK) << ::testing::PrintToString(messages());
    }
    // As a member it is built before SetUp and destroyed after TearDown, so every date the dialogs
    // format during a test is in UTC.
    UtcZone zone_;
};

TEST_F(BackupDialogsTest, TheBackupDialogStartedByItselfBacksUpShowsTheNewBackupAndEndsWithOk) {
    RecordingView view;
    BackupDialog dialog(view, true);
    ASSERT_TRUE(dialog.onInit());
    ASSERT_EQ(view.info.size(), 1u);
    EXPECT_EQ(view.info[0].date, "A Version 16 Backup file has not been created yet.");
    EXPECT_EQ(view.description, "Backup created by: ANNA");
    EXPECT_EQ(view.newType, "All Systems");

    // Stands for the user typing over the proposed text. The dialog must read the field when the
    // backup starts, as the second information text shows.
    view.description = "before the year end";
    dialog.onBackup();
    EXPECT_EQ(view.ended, ui::IDOK) << ::testing::PrintToString(messages());
    EXPECT_TRUE(view.cancelWasOff);
    EXPECT_FALSE(view.runControls);
    ASSERT_EQ(view.info.size(), 2u);
    // The fake clock's start, read as UTC.
    EXPECT_EQ(view.info[1],
              (BkInfoTexts{"01/01/2024   9:00 AM", "ANNA", "All Systems", "before the year end"}));
    const auto& ev = view.progress.events;
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front(), "overall Backing Up Data");
    // The order of the last two events matters: the bar for the current file goes away before the
    // final label appears.
    EXPECT_EQ(ev[ev.size() - 2], "current hidden");
    EXPECT_EQ(ev.back(), "overall Backup Successful.");
    EXPECT_TRUE(view.progress.backupChecks[0]);
    EXPECT_FALSE(view.progress.backupChecks[1]);
    // The dialog lets go of its progress window at the end; the events can still be read because
    // they were forwarded to the recording view.
    EXPECT_EQ(dialog.progressDlg, nullptr);
}

TEST_F(BackupDialogsTest, WithoutABackupTheRestoreDialogIsDisabledAndOkOnlySaysSo) {
    RecordingView view;
    RestoreDialog dialog(view);
    dialog.onInit();
    EXPECT_TRUE(view.items.empty());
    EXPECT_FALSE(view.runControls);
    // The recording view starts with this box off, so true here shows that onInit switched it on.
    EXPECT_TRUE(view.check);
    EXPECT_EQ(view.info.back().date, "A Version 16 Backup file has not been created yet.");
    // Called although the controls are disabled: onRestore checks for an empty list itself and
    // returns before it opens a progress window or ends the dialog.
    dialog.onRestore();
    EXPECT_EQ(messages(), (std::vector<std::string>{"There isn't a backup file to restore."}));
    EXPECT_EQ(view.launched, 0);
    EXPECT_EQ(view.ended, 0);
}

TEST_F(BackupDialogsTest, ARestoreWithoutABackupFirstAsksAndNoChangesNothingYesRestores) {
    backUpByDialog();
    const Snapshot before = snapshot(tmp_.path());
    write("hvuser.dat", "changed after the backup");
    const Snapshot changed = snapshot(tmp_.path());

    RecordingView view;
    RestoreDialog dialog(view);
    dialog.onInit();
    EXPECT_EQ(view.items, (std::vector<std::string>{"Backup 1 - 01/01/2024 at 9:00 AM (Most Recent)"}));
    // The list index counts from 0 while the item's text counts from 1, so index 0 is "Backup 1".
    EXPECT_EQ(view.selected, 0);
    EXPECT_TRUE(view.runControls);
    view.check = false;
    // Drops what the earlier backup recorded, so the count of one below covers this question
    // alone.
    ui_.clear();
    ui_.scriptAnswer(ui::IDNO);
    dialog.onRestore();
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_TRUE(ui_.messages()[0].text.starts_with(
        "Warning: You have selected to restore without first making a backup of your current data."));
    EXPECT_EQ(ui_.messages()[0].caption, "Warning");
    EXPECT_EQ(view.launched, 0);
    EXPECT_EQ(snapshot(tmp_.path()), changed);

    ui_.clear();
    ui_.scriptAnswer(ui::IDYES);
    dialog.onRestore();
    EXPECT_EQ(view.launched, 1);
    EXPECT_EQ(snapshot(tmp_.path()), before);
    EXPECT_EQ(messages().back(), "Restore Successful.");
    EXPECT_EQ(ui_.messages().back().caption, "Restore Data Files");
    EXPECT_EQ(view.progress.overall, "Restore Successful.");
    // A successful restore ends with IDCANCEL, unlike the backup dialog, which ends with IDOK. The
    // success has to be read from the message, not from this value.
    EXPECT_EQ(view.ended, ui::IDCANCEL);
}

TEST_F(BackupDialogsTest, BackingUpFirstWhenTheKeptCountIsReachedAsksThePromptNamingTheOldestBackup) {
    backUpByDialog();
    write("hvuser.dat", "changed after the backup");
    const Snapshot changed = snapshot(tmp_.path());
    RecordingView view;
    RestoreDialog dialog(view);
    dialog.onInit();
    // One backup exists, so a limit of 1 is already reached and backing up first would push it
    // out. The box stays on as onInit left it, which is why the prompt appears.
    dialog.keepCount = 1;
    view.promptAnswer = ui::IDNO;
    dialog.onRestore();
    ASSERT_EQ(view.prompts.size(), 1u);
    const BkPromptTexts& p = view.prompts[0];
    EXPECT_EQ(p.boxTitle, "Backup to be Deleted");
    EXPECT_EQ(p.question, "Are you sure you want to continue?");
    EXPECT_EQ(p.backupName, "Backup 1");
    ASSERT_NE(p.shownBackup, nullptr);
    EXPECT_EQ(p.shownBackup->creator, "ANNA");
    EXPECT_TRUE(p.iconBesideMessage());
    EXPECT_TRUE(p.hideAdvertisement);
    EXPECT_EQ(view.launched, 0);
    EXPECT_EQ(snapshot(tmp_.path()), changed);

    // Yes: the current data is backed up first, then the backup restored.
    view.promptAnswer = ui::IDYES;
    dialog.onRestore();
    EXPECT_EQ(view.launched, 1);
    EXPECT_EQ(view.ended, ui::IDCANCEL);
    EXPECT_EQ(messages().back(), "Restore Successful.") << ::testing::PrintToString(messages());
    EXPECT_NE(snapshot(tmp_.path()), changed);
    const auto& ev = view.progress.events;
    // Both events must be there: the label shows that the present data was backed up, the check
    // that system 0 was then restored. The launch count of 1 shows that one progress window served
    // both parts.
    EXPECT_NE(std::find(ev.begin(), ev.end(), "overall Backing Up Data"), ev.end());
    EXPECT_NE(std::find(ev.begin(), ev.end(), "restore check 0"), ev.end());
}

TEST_F(BackupDialogsTest, ABackupOfAnotherInstallationAsksBeforeRestoringAndNoKeepsTheData) {
    backUpByDialog();
    gv->gvAPInstalled = 1;  // payables installed since the backup
    write("hvuser.dat", "changed after the backup");
    const Snapshot changed = snapshot(tmp_.path());
    RecordingView view;
    RestoreDialog dialog(view);
    dialog.onInit();
    ui_.clear();
    ui_.scriptAnswer(ui::IDNO);
    dialog.onRestore();
    // Backing up first is still switched on, so the question about the installation is the only
    // one. It comes before the progress window, and No leaves launched at 0.
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_TRUE(
        ui_.messages()[0].text.starts_with("The current integration settings and/or installed programs"));
    EXPECT_EQ(ui_.messages()[0].helpId, 132874);
    EXPECT_EQ(view.launched, 0);
    EXPECT_EQ(snapshot(tmp_.path()), changed);
}

TEST_F(BackupDialogsTest, ASearchIndexRebuiltAfterTheBackupIsSwitchedOffByTheRestoreWithAWarning) {
    EXPECT_EQ(restoreOverARebuiltSearchIndex(), ui::IDCANCEL);
    const std::vector<std::string> said = messages();
    ASSERT_GE(said.size(), 2u);
    // The warning comes just before the success message, so it is second from the end; the size
    // check above keeps this index in range.
    EXPECT_EQ(said[said.size() - 2], RestoreAftercare::kSearchWarning);
    EXPECT_EQ(said.back(), "Restore Successful.");
    HvGupoExWrap<int> type(2, "Search|Index Update Type|Conflict of interest fields", 0);
    type.read();
    EXPECT_EQ(int(type), 2);
}

// The after-care's writes to the restored settings are one transaction: when
// the disk refuses its commit, the restore fails at its after-care step and the
// settings keep none of it.
TEST_F(BackupDialogsTest, AnAftercareTheDiskRefusesFailsTheRestoreAndKeepsNoneOfIt) {
    // Only a commit flushes the settings file's journal.
    const platform::faults::Fault failingJournal{platform::faults::Op::Sync, "hvconfig.dat-journal", 1, EIO, true};
    // The result is not looked at: the restore is expected to leave by the handler's exception, so
    // the reports and the settings are checked instead.
    restoreOverARebuiltSearchIndex(&failingJournal);
    ASSERT_FALSE(handler_.reports.empty());
    EXPECT_EQ(handler_.reports.back().code, 1510);
    EXPECT_NE(handler_.reports.back().message.find("Error -13,19 ("), std::string::npos)
        << handler_.reports.back().message;
    HvGupoExWrap<int> type(2, "Search|Index Update Type|Conflict of interest fields", 0);
    type.read();
    // 2 is the value a successful after-care leaves, as the test above shows. Anything else means
    // that the refused transaction did not reach the settings.
    EXPECT_NE(int(type), 2);
}

}  // namespace

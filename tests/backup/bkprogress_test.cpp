// What the progress window shows for the engine's events, how a restore's
// bytes are shared among the systems, and the error report of both kinds.
#include <gtest/gtest.h>

#include "backup/arqahead.h"
#include "backup_fixtures.h"

namespace {

using namespace bktest;

class ProgressTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        b_.backupFileName = "MIGRAT16";
        b_.backupPath = "backup";
        b_.progressDlg = &view_;
        setActiveBackupDialog(&b_);
        bkProgressCounters() = {};
    }
    void TearDown() override {
        setActiveBackupDialog(nullptr);
        BackupTest::TearDown();
    }
    // Sends one event for an entry and answers the window's changes it made.
    std::vector<std::string> send(int event, const std::string& name, uint32_t packed, uint32_t unpacked,
                                  int64_t value = 0) {
        ArqEntryRecord r;
        r.name = name;
        r.packedSize = packed;
        r.unpackedSize = unpacked;
        const size_t from = view_.events.size();
        backupProgress(r, event, value);
        lastStatus_ = r.status;
        return std::vector<std::string>(view_.events.begin() + long(from), view_.events.end());
    }
    static ARQMetaData tagged(std::initializer_list<int> slots) {
        ARQMetaData m;
        for (int s : slots) m.progVers(s, "HVIV16");
        return m;
    }

    TestBackup b_;
    HeadlessBackupProgress view_;
    int16_t lastStatus_ = 0;
};

TEST_F(ProgressTest, ABackupsEventsMoveTheLabelsBarsAndMarksSystemBySystem) {
    b_.newBackupInfo = std::make_unique<ARQMetaData>(tagged({0, 1, 6}));
    b_.systemBytes = {100, 200, 0, 0, 0, 0, 300};
    b_.kqArcBytesTotal = 600;
    const struct {
        int event;
        const char* name;
        uint32_t packed, unpacked;
        int64_t value;
        std::vector<std::string> shown;
    } steps[] = {
        {1, "HVUSER.DAT", 0, 0, 50, {"label System Configuration - HVUSER.DAT", "bar 50", "total 8"}},
        // The first system's share is done: its mark, and the label moves on.
        {6, "HVUSER.DAT", 50, 100, 0, {"check 0", "label Vanto - HVUSER.DAT", "bar 0", "total 15"}},
        // Past billing's share, with nothing of the three untagged systems: straight to payables.
        {6,
         "W9CLIENT.DAT",
         100,
         200,
         0,
         {"check 1", "label Accounts Payable - W9CLIENT.DAT", "bar 0", "total 40"}},
        {6, "Q9VENDOR.DAT", 150, 300, 0, {"label Accounts Payable - Q9VENDOR.DAT", "bar 100", "total 66"}},
        // The engine reporting the cancellation it was asked for shows nothing.
        {-30, "Q9VENDOR.DAT", 0, 0, 0, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name + std::string(" ") + std::to_string(s.event));
        EXPECT_EQ(send(s.event, s.name, s.packed, s.unpacked, s.value), s.shown);
    }
    EXPECT_TRUE(ui_.messages().empty());
    // The integrity check covers every tagged system at once.
    b_.systemBytes[BK_NONE] = 400;
    bkProgressCounters() = {};
    EXPECT_EQ(send(10, "HVUSER.DAT", 200, 0),
              (std::vector<std::string>{"check 6", "label Checking Backup Integrity", "bar 50", "total 80"}));
}

TEST_F(ProgressTest, ProgressThatMovesNoBarRecordsNothing) {
    b_.newBackupInfo = std::make_unique<ARQMetaData>(tagged({0}));
    b_.systemBytes = {100, 0, 0, 0, 0, 0, 0};
    b_.kqArcBytesTotal = 100;
    EXPECT_EQ(send(1, "HVUSER.DAT", 0, 0, 50),
              (std::vector<std::string>{"label System Configuration - HVUSER.DAT", "bar 50", "total 50"}));
    // Events that leave both bars where they are, however many, add nothing to the record.
    for (int64_t at : {50, 50, 50, 50}) EXPECT_TRUE(send(1, "HVUSER.DAT", 0, 0, at).empty());
    EXPECT_EQ(send(1, "HVUSER.DAT", 0, 0, 51), (std::vector<std::string>{"bar 51", "total 51"}));
    // A new label shows its bars again, moved or not.
    EXPECT_EQ(send(1, "HVFIRM.DAT", 0, 0, 51),
              (std::vector<std::string>{"label System Configuration - HVFIRM.DAT", "bar 51", "total 51"}));
}

// The input files packed ahead have read moves the bars with the file being
// written, at half a byte for each (the pass's writing of it is the other
// half), but only within its system: the label, the marks and the next
// system wait for the pass to get there.
TEST_F(ProgressTest, FilesPackedAheadMoveTheBarsWithinTheSystemBeingWritten) {
    b_.newBackupInfo = std::make_unique<ARQMetaData>(tagged({0, 1}));
    b_.systemBytes = {100, 200, 0, 0, 0, 0, 0};
    b_.kqArcBytesTotal = 300;
    const struct {
        uint64_t ahead;
        int64_t at;
        std::vector<std::string> shown;
    } steps[] = {
        {0, 20, {"label System Configuration - HVUSER.DAT", "bar 20", "total 6"}},
        {60, 20, {"bar 50", "total 16"}},
        // Everything after the pass's place packed: the bar still has the
        // pass's half of it to go.
        {80, 20, {"bar 60", "total 20"}},
        {60, 40, {"bar 70", "total 23"}},
        // Far more read ahead than the system holds: short of its end.
        {5000, 20, {"bar 99", "total 33"}},
        // Taken back as the pass reports the bytes itself.
        {0, 60, {"bar 60", "total 20"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.ahead) + " ahead at " + std::to_string(s.at));
        arqdetail::gBytesPackedAhead = s.ahead;
        EXPECT_EQ(send(1, "HVUSER.DAT", 0, 0, s.at), s.shown);
    }
    arqdetail::gBytesPackedAhead = 0;
}

TEST_F(ProgressTest, ALockedFileIsReportedOnceAndCancelsTheEngine) {
    b_.newBackupInfo = std::make_unique<ARQMetaData>(tagged({0}));
    send(48, "W9CLIENT.DAT", 0, 0);
    EXPECT_EQ(lastStatus_, 30);
    send(49, "W9FEE.DAT", 0, 0);
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text,
              "The data compression utility returned error code -35,0 (File Locked).  Backup aborted.\nFile "
              "'W9CLIENT.DAT' is locked and could not be updated.");
    EXPECT_TRUE(b_.aborted);
}

TEST_F(ProgressTest, ARestoresTestSharesTheArchiveAmongTheSystemsItHolds) {
    TestRestore r;
    r.backupInfos.push_back(std::make_unique<ARQMetaData>(tagged({0, 1, 6})));
    r.backupFolders = {"MIGRAT16"};
    r.selectedBackup = 0;
    r.restoreRun = true;
    const struct {
        const char* name;  // null: the end of the test
        int64_t position;
        std::array<int64_t, 7> shares;
        int64_t mark;
    } steps[] = {
        {"ARQ.TMP", 10, {0, 0, 0, 0, 0, 0, 0}, 10},
        {"HVUSER.DAT", 110, {0, 0, 0, 0, 0, 0, 0}, 110},
        {"hvfirm.dat", 150, {0, 0, 0, 0, 0, 0, 0}, 150},
        // The first billing file closes the system configuration's share.
        {"W9CLIENT.DAT", 350, {150, 0, 0, 0, 0, 0, 0}, 350},
        {"KQNOTES.TXT", 360, {150, 0, 0, 0, 0, 0, 0}, 360},  // no system's: only the mark moves
        {"Q9VENDOR.DAT", 650, {150, 210, 0, 0, 0, 0, 0}, 650},
        {nullptr, 700, {150, 210, 0, 0, 0, 0, 290}, 700},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name ? s.name : "end");
        const std::string name = s.name ? s.name : "";
        r.setRestoreTotals(s.name ? &name : nullptr, s.position);
        EXPECT_EQ(r.systemBytes, s.shares);
        EXPECT_EQ(r.restoreCheckMark, s.mark);
    }
}

TEST_F(ProgressTest, ErrorsAreAMessageBeforeTheRestoreChangesDataAndFatalAfter) {
    const struct {
        bool restoreDialog;
        const char* shown;
    } boxes[] = {{false, "The data compression utility returned error code -7,6 ("},
                 {true, "The data compression utility returned error code -7,6 ("}};
    for (const auto& c : boxes) {
        ui_.clear();
        std::unique_ptr<BackupRestore> d;
        if (c.restoreDialog)
            d = std::make_unique<TestRestore>();
        else
            d = std::make_unique<TestBackup>();
        d->crushErr(-7, 6, "\nmore");
        d->crushErr(-12, 7, {});  // once aborted, nothing more is shown
        ASSERT_EQ(ui_.messages().size(), 1u);
        const std::string expected = std::string(c.shown) + BackupRestore::getErrMsg(-7) + ").  " +
                                     (c.restoreDialog ? "Restoration" : "Backup") + " aborted.\nmore";
        EXPECT_EQ(ui_.messages()[0].text, expected);
        EXPECT_TRUE(d->aborted);
    }

    TestRestore r;
    r.restoring = true;
    handler_.fatalExpected = true;
    EXPECT_THROW(r.crushErr(-1, 17, "extra"), testsupport::HandlerEnded);
    ASSERT_EQ(handler_.reports.size(), 1u);
    const auto& report = handler_.reports[0];
    EXPECT_EQ(report.code, 1510);
    EXPECT_EQ(report.location, 0);
    EXPECT_TRUE(report.interactive);
    EXPECT_EQ(report.source, ".\\hvbackup");
    EXPECT_EQ(report.message,
              "Error -1,17 (" + BackupRestore::getErrMsg(-1) +
                  ") occurred while restoring. extra\nTry to run the program again to restore "
                  "your data, AND DO NOT USE ANY OTHER \nFEATURES UNTIL A SUCCESSFUL RESTORE "
                  "HAS BEEN COMPLETED!");

    const struct {
        int code;
        const char* text;
    } texts[] = {{-35, "File Locked"},
                 {-36, "KqArc* Copy failed"},
                 {-2, "Unknown Error"},
                 {5, "Unknown Error"},
                 {-99, "Unknown Error"}};
    for (const auto& t : texts) EXPECT_EQ(BackupRestore::getErrMsg(t.code), t.text) << t.code;
}

}  // namespace

// The billing code files in step with their practice-management copies: an
// add, a change and a delete reach the copy with the mirror fields by name;
// with the switches off nothing is written there; a copy record another
// program holds leaves one entry in the sync audit file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/wbfilemgr.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "engine/datafile.h"
#include "engine/session.h"
#include "platform/paths.h"
#include "practice_standins.h"
#include "records/auditfile.h"
#include "records/ctsession.h"
#include "records/syncfile.h"
#include "runtime/globals.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;
using Pairs = std::vector<std::pair<const char*, const char*>>;

// One billing file with the data for its round through add, change and delete. The values for the
// billing side use the billing field names, and the three partner lists use the copy's own names,
// so a pair such as NAME and Name is matched by name and not by position. The first entry of
// change must be a field the copy carries, because the held-record test changes that one alone and
// expects one audit entry from it.
struct MirrorRow {
    const char* file;
    const char* mirrorId;
    bool withBilling;  // mirrored only when billing is installed too
    Values record;
    Values change;
    Pairs partnerKey;
    Pairs partnerAfterAdd;  // partner fields by their own names
    Pairs partnerAfterChange;
    std::vector<const char*> notCarried;  // practice fields the copy leaves alone
};

// Expected values are in the form the copy shows, not the form typed in: w9empl is given RATE1 as
// 150 and the copy must read 150.00. Inactive is not set on the add, yet the copy must read N, so
// the starting value of an untouched field is checked too. The two rows with Practice_Only name a
// field that exists in the copy but gets no value from billing.
const std::vector<MirrorRow>& mirrorRows() {
    static const std::vector<MirrorRow> rows = {
        {"w9empl",
         "KQEMPL",
         false,
         {{"EMPL", "7"}, {"NAME", "Jane Doe"}, {"INITIALS", "JD"}, {"RATE1", "150"}, {"RATE2", "99"}},
         {{"NAME", "Jane Roe"}, {"Inactive", "Y"}},
         {{"Empl", "7"}},
         {{"Name", "Jane Doe"}, {"Initials", "JD"}, {"Rate1", "150.00"}, {"Inactive", "N"}},
         {{"Name", "Jane Roe"}, {"Inactive", "Y"}},
         {}},
        {"w9tcode",
         "KQTCODE",
         true,
         {{"TCODE", "12"},
          {"ALPHA_CODE", "FIL"},
          {"TCODE_TYPE", "5"},
          {"DESC", "Filing fee"},
          {"BILL_CODE", "3"}},
         {{"ALPHA_CODE", "FEE"}, {"HOURS", "3"}},
         {{"Tcode", "12"}},
         {{"Alpha_Code", "FIL"}, {"Tcode_Type", "5"}, {"Desc", "Filing fee"}, {"Bill_Code", "3"}},
         {{"Alpha_Code", "FEE"}, {"Hours", "3"}},
         {}},
        {"w9cat",
         "KQCAT",
         true,
         {{"CATEGORY_NUMBER", "4"}, {"DESCRIPTION", "Probate"}, {"CODE_SET", "L"}},
         {{"DESCRIPTION", "Estates"}},
         {{"Category_Number", "4"}},
         {{"Description", "Probate"}, {"Code_Set", "L"}},
         {{"Description", "Estates"}},
         {}},
        {"w9tbcode",
         "KQTBCODE",
         true,
         {{"PHASE_ACTIVITY_ID", "L100"}, {"TYPE", "P"}, {"DESCRIPTION", "Pleadings"}},
         {{"DESCRIPTION", "Motions"}},
         {{"Phase_Activity_ID", "L100"}},
         {{"Description", "Pleadings"}},
         {{"Description", "Motions"}},
         {"Practice_Only"}},
        {"w9loc",
         "KQLOC",
         true,
         {{"LOCATION_ID", "ANNEX"}, {"DESCRIPTION", "Across the street"}},
         {{"DESCRIPTION", "Second floor"}},
         {{"Location_ID", "ANNEX"}},
         {{"Description", "Across the street"}},
         {{"Description", "Second floor"}},
         {"Practice_Only"}},
        {"w9macro",
         "KQMACRO",
         true,
         {{"MACRO_TEXT", "sig"}, {"FULL_TEXT", "Yours truly"}},
         {{"FULL_TEXT", "Sincerely"}},
         {{"Macro_Text", "sig"}},
         {{"Full_Text", "Yours truly"}},
         {{"Full_Text", "Sincerely"}},
         {}},
    };
    return rows;
}

class CodeFileMirrorTest : public BillingFolderTest {
protected:
    // Both switches start on, so a test that says nothing about them runs with mirroring active.
    // The switches test overrides them through install().
    void SetUp() override {
        BillingFolderTest::SetUp();
        gv->gvUserId = "JANE";
        install(true, true);
    }
    // The switches live in the shared gv and not in the fixture, so they are set back to 0 before
    // the base class tears down.
    void TearDown() override {
        install(false, false);
        BillingFolderTest::TearDown();
    }
    static void install(bool billing, bool practice) {
        gv->gvWBInstalled = billing ? 1 : 0;
        gv->gvKQInstalled = practice ? 1 : 0;
    }
    // Plain strings taken out of the audit record, so the entries stay usable after audits() has
    // closed its file object.
    struct Audit {
        std::string fileId, type;
    };
    // Reads the whole sync audit file afresh on each call. A file that does not exist yet counts
    // as no entries. The list keeps the order in which index 0 gives the records, and the
    // held-record test relies on that order when it takes back() as the newest entry.
    std::vector<Audit> audits() {
        std::vector<Audit> out;
        if (!testsupport::existsNative(native("w9synckq.dat"))) return out;
        AuditFileObj audit("w9synckq", w9FileManager().getAuditFileDef(0), 0);
        audit.setIndex(0);
        audit.clearRecord();
        while (audit.stepRecord(2))
            out.push_back({audit.auditRec()->fileId().cvtToStr(), audit.auditRec()->auditType().cvtToStr()});
        return out;
    }
    // Opens the billing file and hands it over as a SyncFileObj. The result is null when nothing
    // was opened or when the object is of another class; in the latter case the first pointer
    // still owns it and destroys it on return.
    static std::unique_ptr<SyncFileObj> openBilling(const MirrorRow& row) {
        std::unique_ptr<CtFileObj> file = openBillingFile(row.file, 0);
        auto* sync = dynamic_cast<SyncFileObj*>(file.get());
        // Ownership is given up only after the cast has worked. Without the release two pointers
        // would delete the same object.
        if (sync) file.release();
        return std::unique_ptr<SyncFileObj>(sync);
    }
    static bool add(SyncFileObj& file, const MirrorRow& row) {
        file.rec()->initializeRecord();
        setValues(*file.rec(), row.record);
        return file.addRecordPF();
    }
    // Makes the billing record current again (the first on index 1).
    static bool findOwn(SyncFileObj& file) {
        // Each row's billing file holds one record at a time in these tests, so the first record
        // is the row's own. For the same reason a false result after the delete shows that the
        // record is gone.
        file.setIndex(1);
        file.clearRecord();
        return file.stepRecord(CT_FIRST);
    }
    // Moves to the record, locks it, sets the new values and writes them. With firstFieldOnly just
    // the first pair of row.change is set: for w9empl the name becomes Jane Roe and Inactive keeps
    // its value.
    static bool change(SyncFileObj& file, const MirrorRow& row, bool firstFieldOnly = false) {
        if (!findOwn(file) || !file.lockRecord(0)) return false;
        setValues(*file.rec(), firstFieldOnly ? Values{row.change[0]} : row.change);
        // The result is held back until after the unlock, so the lock is released whether or not
        // the update worked.
        const bool done = file.updateRecord();
        file.unlockRecord();
        return done;
    }

    // PracticeInstalled is given the address of this member. It is a local of the test body and so
    // is gone before the fixture and this object are destroyed.
    FakePracticeLinks practice_;
};

// The billing file stays open for the whole round of a row, while the copy is opened anew after
// each step, so each check reads what the step left in the file.
TEST_F(CodeFileMirrorTest, AddChangeAndDeleteReachThePracticeCopyByFieldName) {
    PracticeInstalled installed(&practice_);
    for (const MirrorRow& row : mirrorRows()) {
        SCOPED_TRACE(row.file);
        std::unique_ptr<SyncFileObj> billing = openBilling(row);
        ASSERT_TRUE(billing && billing->isOpen());
        EXPECT_EQ(billing->fileIdStr, row.mirrorId);
        EXPECT_EQ(billing->fileMgr, &w9FileManager());
        ASSERT_TRUE(add(*billing, row));
        {
            auto copy = practice_.open(row.mirrorId);
            ASSERT_TRUE(copy->find(row.partnerKey));
            for (const auto& [field, value] : row.partnerAfterAdd)
                EXPECT_EQ(copy->get(field), value) << field;
            for (const char* field : row.notCarried) EXPECT_EQ(copy->get(field), "") << field;
            // A practice-only value stays through the billing change.
            for (const char* field : row.notCarried) {
                ASSERT_TRUE(copy->lockRecord(0));
                copy->rec()->fldRef(field).cvtFromStr("kept");
                // The qualified call runs the CtFileObj version of updateRecord and bypasses an
                // override in the copy's class, so the value is stored as a plain record update.
                ASSERT_TRUE(copy->CtFileObj::updateRecord());
                copy->unlockRecord();
            }
        }
        ASSERT_TRUE(change(*billing, row));
        {
            auto copy = practice_.open(row.mirrorId);
            ASSERT_TRUE(copy->find(row.partnerKey));
            for (const auto& [field, value] : row.partnerAfterChange)
                EXPECT_EQ(copy->get(field), value) << field;
            for (const char* field : row.notCarried) EXPECT_EQ(copy->get(field), "kept") << field;
        }
        // The delete works on the current record, so the billing record is made current first.
        ASSERT_TRUE(findOwn(*billing));
        ASSERT_TRUE(billing->deleteRecord());
        EXPECT_FALSE(findOwn(*billing));
        auto copy = practice_.open(row.mirrorId);
        EXPECT_FALSE(copy->find(row.partnerKey));
        // The copy is opened as a mirror and sends nothing back.
        EXPECT_FALSE(practice_.opened.empty());
    }
    // Checked once for the whole run: none of the adds, changes and deletes of the six files may
    // have left an audit entry or a report.
    EXPECT_TRUE(audits().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CodeFileMirrorTest, WithTheSwitchesOffNothingIsWrittenToThePracticeCopy) {
    PracticeInstalled installed(&practice_);
    struct Switches {
        bool billing, practice;
    };
    // The three settings with at least one switch off; both on is the case of the other tests. The
    // same files are used again in each pass, which is why a pass ends by deleting what it added.
    for (const Switches s : {Switches{true, false}, Switches{false, true}, Switches{false, false}}) {
        install(s.billing, s.practice);
        for (const MirrorRow& row : mirrorRows()) {
            SCOPED_TRACE(std::string(row.file) + (s.billing ? " billing" : "") +
                         (s.practice ? " practice" : ""));
            // Emptied before the billing file is opened, so that what is found in it below belongs
            // to this row and this setting.
            practice_.opened.clear();
            std::unique_ptr<SyncFileObj> billing = openBilling(row);
            ASSERT_TRUE(add(*billing, row));
            ASSERT_TRUE(change(*billing, row));
            // Timekeepers need practice management only.
            const bool mirrored = s.practice && (s.billing || !row.withBilling);
            // Looked at before the test opens the copy itself. With only practice on, w9empl gives
            // true && (false || true), so it is mirrored, while w9tcode gives true && (false ||
            // false), so its copy must not be opened.
            EXPECT_EQ(practice_.opened.empty(), !mirrored);
            auto copy = practice_.open(row.mirrorId);
            EXPECT_EQ(copy->find(row.partnerKey), mirrored);
            if (mirrored) {
                // The copy's record is removed by hand before the billing one. The billing delete
                // below then has no partner record to remove, and the check at the end of the test
                // requires that this leaves no audit entry.
                ASSERT_TRUE(copy->deleteRecord());
            }
            ASSERT_TRUE(findOwn(*billing));
            ASSERT_TRUE(billing->deleteRecord());
        }
    }
    EXPECT_TRUE(audits().empty());
}

TEST_F(CodeFileMirrorTest, ACopyRecordAnotherProgramHoldsLeavesOneSyncAuditEntry) {
    PracticeInstalled installed(&practice_);
    // The audit file is not emptied between rows, so the count grows by one for each file: after
    // w9cat, the third row, three entries are expected.
    size_t expected = 0;
    for (const MirrorRow& row : mirrorRows()) {
        SCOPED_TRACE(row.file);
        std::unique_ptr<SyncFileObj> billing = openBilling(row);
        ASSERT_TRUE(add(*billing, row));
        auto copy = practice_.open(row.mirrorId);
        ASSERT_TRUE(copy->find(row.partnerKey));
        // A second opening of the copy's data file, made directly through the engine, plays the
        // other program. Its lock is set at the offset of the record that copy has just found, so
        // copy must stay on that record until the unlock.
        std::unique_ptr<engine::DataFile> other;
        ASSERT_EQ(ctSession()->open(engine::Paths::forBase(platform::toNative(copy->fileName())), {}, &other),
                  engine::kOk);
        ASSERT_EQ(other->lock(copy->getCurrOffset()), engine::kOk);
        // One mirror field changed: one entry.
        ASSERT_TRUE(change(*billing, row, true));
        other->unlock(copy->getCurrOffset());
        ++expected;
        const std::vector<Audit> now = audits();
        ASSERT_EQ(now.size(), expected);
        EXPECT_EQ(now.back().fileId, row.mirrorId);
        EXPECT_EQ(now.back().type, AUDIT_FIELD);
        // The billing change stands; the copy still has the old values.
        ASSERT_TRUE(copy->find(row.partnerKey));
        for (const auto& [field, value] : row.partnerAfterAdd) EXPECT_EQ(copy->get(field), value) << field;
    }
}

TEST_F(CodeFileMirrorTest, TheFileManagerOpensEachCodeFileByItsMirrorId) {
    for (const MirrorRow& row : mirrorRows()) {
        SCOPED_TRACE(row.mirrorId);
        std::unique_ptr<CtFileObj> file(w9FileManager().openFile(row.mirrorId));
        ASSERT_TRUE(file && file->isOpen());
        // find() gives a pointer into the table, and subtracting the address of row 0 turns it
        // into the row number that def() takes: a pointer to row 3 gives 3. The file opened by its
        // mirror id must use that very definition object, not an equal one.
        EXPECT_EQ(file->fileDef(), wbGlobals().def(size_t(wbGlobals().find(row.file) - &wbGlobals().row(0))));
    }
}

}  // namespace

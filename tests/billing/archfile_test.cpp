// The archive file: its defaults, its count by record type, which records
// its practice-management copies take, and the client delete that removes a
// record's payables links and its archived practice copy of the same client.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "billing/archfile.h"
#include "billing/wbfilemgr.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "engine/session.h"
#include "platform/paths.h"
#include "practice_standins.h"
#include "records/auditfile.h"
#include "records/ctsession.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

class ArchFileTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        gv->gvUserId = "JANE";
    }
    void TearDown() override {
        gv->gvWBInstalled = 0;
        gv->gvKQInstalled = 0;
        gv->gvAPInstalled = 0;
        BillingFolderTest::TearDown();
    }
    static void mirroring() {
        gv->gvWBInstalled = 1;
        gv->gvKQInstalled = 1;
    }
    // Starts from an initialized record so that nothing of the previous one remains in the shared
    // buffer. The add is checked with EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    static uint32_t add(ArchFileObj& file, const Values& values) {
        file.rec()->initializeRecord();
        setValues(*file.rec(), values);
        EXPECT_TRUE(file.addRecordPF());
        return file.getCurrSeqNo();
    }
    // An archived practice copy of an archive record.
    static void addCopy(PracticeFile& copy, const char* client, uint32_t seqNo, const char* desc) {
        // The temporary string behind Mirror_Seq_No lives until the whole expression is done, so
        // its pointer holds through the add. A failed ASSERT leaves just this helper; the calling
        // test goes on.
        ASSERT_TRUE(copy.add({{"Client_ID", client},
                              {"Archived", "Y"},
                              {"Mirror_Seq_No", std::to_string(seqNo).c_str()},
                              {"Description", desc}}));
    }
    // Walks the whole index and compares with the client id in its formatted form, as the file
    // stores it. This moves the copy's current record, so a caller that needs a particular one
    // must find it again afterwards.
    static int copies(PracticeFile& copy, const char* client) {
        int n = 0;
        copy.setIndex(1);
        copy.clearRecord();
        for (bool more = copy.stepRecord(CT_FIRST); more; more = copy.stepRecord(CT_NEXT))
            if (copy.get("Client_ID") == ClientIdFld::formatClientStr(client)) ++n;
        return n;
    }
    std::vector<std::pair<std::string, std::string>> audits() {
        std::vector<std::pair<std::string, std::string>> out;
        // No audit file counts as no entries, so a test can expect an empty list in a folder where
        // nothing was logged.
        if (!testsupport::existsNative(native("w9synckq.dat"))) return out;
        AuditFileObj audit("w9synckq", w9FileManager().getAuditFileDef(0), 0);
        audit.setIndex(0);
        audit.clearRecord();
        while (audit.stepRecord(2))
            out.emplace_back(audit.auditRec()->fileId().cvtToStr(), audit.auditRec()->auditType().cvtToStr());
        return out;
    }
};

TEST_F(ArchFileTest, NewRecordsHaveTheirDefaultsAndAreCountedByTypeUpToTimekeeper4095) {
    ArchFileObj file(nullptr, 0);
    file.rec()->initializeRecord();
    EXPECT_EQ(textOf(*file.rec(), "HOLD"), "P");
    EXPECT_EQ(textOf(*file.rec(), "SOURCE"), "B");
    EXPECT_EQ(textOf(*file.rec(), "GL_RECEIPT_TYPE"), "-1");
    // Compared with get1stTimekeeper rather than a fixed number, as the default comes from the
    // same source.
    EXPECT_EQ(textOf(*file.rec(), "TIMEKEEPER"), std::to_string(get1stTimekeeper()));
    EXPECT_EQ(file.typeRecordCount('F'), 0);
    struct Row {
        const char* type;
        const char* tkpr;
    };
    // Four F records go in and three are counted: 4095, 0 and 12 are within the limit and 5000 is
    // beyond it.
    for (const Row& r :
         {Row{"F", "4095"}, Row{"F", "5000"}, Row{"F", "0"}, Row{"F", "12"}, Row{"C", "12"}, Row{"U", "3"}})
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", r.type}, {"TIMEKEEPER", r.tkpr}});
    EXPECT_EQ(file.typeRecordCount('F'), 3);  // not the one of timekeeper 5000
    EXPECT_EQ(file.typeRecordCount('C'), 1);
    EXPECT_EQ(file.typeRecordCount('U'), 1);
    EXPECT_EQ(file.typeRecordCount('P'), 0);
    EXPECT_EQ(file.currentIndex(), 1);  // the index in use is kept
}

TEST_F(ArchFileTest, TheMirrorTakesFeesAndCostsOfNormalAndMiscellaneousCodesOnly) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    mirroring();
    ArchFileObj file(nullptr, 0);
    struct Case {
        const char* type;
        const char* tcodeType;
        bool taken;
        const char* opens;  // the practice file its mirror is, or none
    };
    // The filter and the choice of file are separate decisions. F with code type 3 is refused by
    // syncFilter and still opens KQFEE, because the file follows the record type alone; P with
    // code type 0 passes the filter and has no file to open.
    const Case cases[] = {
        {"F", "0", true, "KQFEE"},  {"C", "5", true, "KQCOST"}, {"F", "3", false, "KQFEE"},
        {"U", "0", false, nullptr}, {"P", "0", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.tcodeType);
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", c.type}, {"TCODE_TYPE", c.tcodeType}});
        EXPECT_EQ(file.syncFilter(), c.taken);
        // Emptied for each case, so the list compared below holds just the file this record
        // opened.
        practice.opened.clear();
        file.openMirrorFile(0);
        EXPECT_EQ(file.getMirrorFile() != nullptr, c.opens != nullptr);
        EXPECT_EQ(practice.opened, c.opens ? std::vector<std::string>{c.opens} : std::vector<std::string>{});
        // Searching with no mirror open must answer 0 rather than fail.
        if (!c.opens) {
            EXPECT_EQ(file.searchMirrorFile(0, 0), 0);
        }
        file.closeMirrorFile(0);
    }
    // The last record added, the P one, is still in the buffer, and both descriptions are built
    // from it.
    EXPECT_EQ(file.mainKeyDesc(), "Client ID: " + textOf(*file.rec(), "CLIENT_ID") + "  Archive Seq No " +
                                      std::to_string(file.getCurrSeqNo()));
    EXPECT_EQ(file.mirSrchKey(), std::to_string(file.getCurrSeqNo()));
}

TEST_F(ArchFileTest, AnUpdateCarriesTheMirrorFieldsToTheArchivedCopyOrNothingWhenThereIsNone) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    mirroring();
    ArchFileObj file(nullptr, 0);
    const uint32_t withCopy =
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", "F"}, {"DESCRIPTION", "Drafting"}});
    const uint32_t without =
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", "F"}, {"DESCRIPTION", "Filing"}});
    // A handle of the test's own, apart from the one the archive file opens for its mirror.
    auto fees = practice.open("KQFEE");
    addCopy(*fees, "100.01", withCopy, "Drafting");
    for (const uint32_t seqNo : {withCopy, without}) {
        ASSERT_TRUE(file.readSeqNo(seqNo));
        // The order is read, lock, change, update, unlock; the change is made under the lock so
        // that the update writes over the record that was read.
        ASSERT_TRUE(file.lockRecord(0));
        file.rec()->fldRef("DESCRIPTION").cvtFromStr("Revised");
        ASSERT_TRUE(file.updateRecord());
        file.unlockRecord();
        // Read again so that the check sees the stored record and not the buffer just edited.
        ASSERT_TRUE(file.readSeqNo(seqNo));
        EXPECT_EQ(textOf(*file.rec(), "DESCRIPTION"), "Revised");
    }
    // The update went through another handle, so the copy is found afresh before its text is read.
    ASSERT_TRUE(fees->find({{"Client_ID", "100.01"}}));
    EXPECT_EQ(fees->get("Description"), "Revised");
    // Still one copy: updating the record that had none did not add one, and the empty audit list
    // shows that this does not count as a failure.
    EXPECT_EQ(copies(*fees, "100.01"), 1);
    EXPECT_TRUE(audits().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ArchFileTest, TheClientDeleteRemovesPayablesLinksAndTheSameClientsArchivedCopy) {
    FakePracticeLinks practice;
    FakeLedgerLinks ledgers;
    PracticeInstalled installedPractice(&practice);
    LedgerInstalled installedLedgers(&ledgers);
    mirroring();
    gv->gvAPInstalled = 1;
    practice.archived = 1;
    ArchFileObj file(nullptr, 0);
    // SOURCE A marks this record as coming from payables; the next one keeps the default B and so
    // has no links to remove.
    const uint32_t payables =
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", "C"}, {"SOURCE", "A"}, {"DESCRIPTION", "Courier"}});
    const uint32_t billing =
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", "C"}, {"DESCRIPTION", "Copies"}});
    auto costs = practice.open("KQCOST");
    // Another client's copy under the same number comes first and stays.
    addCopy(*costs, "20.05", payables, "Jones");
    addCopy(*costs, "100.01", payables, "Courier");
    addCopy(*costs, "100.01", billing, "Copies");

    // Without links: the record only.
    ASSERT_TRUE(file.readSeqNo(billing));
    // With 0 neither the links nor the copy is touched, so client 100.01 still has both of its
    // copies, Courier and Copies.
    file.deleteRecord(0);
    EXPECT_FALSE(file.readSeqNo(billing));
    EXPECT_TRUE(ledgers.deleted.empty());
    EXPECT_EQ(copies(*costs, "100.01"), 2);

    ASSERT_TRUE(file.readSeqNo(payables));
    file.deleteRecord(1);
    EXPECT_FALSE(file.readSeqNo(payables));
    // The ledgers are called once, with the record's source letter and its sequence number.
    EXPECT_EQ(ledgers.deleted, (std::vector<std::pair<char, int32_t>>{{'A', int32_t(payables)}}));
    EXPECT_EQ(copies(*costs, "100.01"), 1);  // the copy of the record deleted without links stays
    EXPECT_EQ(copies(*costs, "20.05"), 1);
    EXPECT_TRUE(audits().empty());

    // A record from billing has no payables links; with the catalogue's
    // archived-mirror switch off the copy is left alone.
    practice.archived = 0;
    const uint32_t quiet = add(file, {{"CLIENT_ID", "20.05"}, {"REC_TYPE", "C"}});
    addCopy(*costs, "20.05", quiet, "kept");
    ASSERT_TRUE(file.readSeqNo(quiet));
    file.deleteRecord(1);
    // The list is not cleared between the steps, so 1 is the earlier payables delete and this
    // delete added nothing.
    EXPECT_EQ(ledgers.deleted.size(), 1u);
    // Two copies: the one planted for Jones at the start and the one just kept.
    EXPECT_EQ(copies(*costs, "20.05"), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ArchFileTest, ACopyAnotherProgramHoldsLeavesOneDeleteEntryNamingItsFile) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    mirroring();
    practice.archived = 1;
    ArchFileObj file(nullptr, 0);
    const uint32_t seqNo =
        add(file, {{"CLIENT_ID", "100.01"}, {"REC_TYPE", "C"}, {"DESCRIPTION", "Courier"}});
    auto costs = practice.open("KQCOST");
    addCopy(*costs, "100.01", seqNo, "Courier");
    ASSERT_TRUE(costs->find({{"Client_ID", "100.01"}}));
    // A second open of the same file, made straight through the session, plays the other program;
    // its lock stands in the way of the archive file's own handle.
    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(platform::toNative(costs->fileName())), {}, &other),
              engine::kOk);
    // Locks the record that the find above made current, so the find has to come first.
    ASSERT_EQ(other->lock(costs->getCurrOffset()), engine::kOk);

    ASSERT_TRUE(file.readSeqNo(seqNo));
    file.deleteRecord(1);
    other->unlock(costs->getCurrOffset());
    EXPECT_FALSE(file.readSeqNo(seqNo));
    EXPECT_EQ(copies(*costs, "100.01"), 1);
    // The archive record is gone although its copy could not be removed; the single entry names
    // the practice file so that the copy can be dealt with later.
    EXPECT_EQ(audits(), (std::vector<std::pair<std::string, std::string>>{{"KQCOST", "5"}}));
    EXPECT_EQ(gvLastSync, SYNC_AUDITED);
}

}  // namespace

namespace {

TEST_F(ArchFileTest, TheConversionsCreateOpenAddsPlainlyAndMakesNoTimekeeperFile) {
    billingtest::FakePracticeLinks practice;
    billingtest::PracticeInstalled installed(&practice);
    mirroring();
    get1stTimekeeper(true);
    ArchFileObj file(nullptr, 0x28800);
    ASSERT_TRUE(file.isOpen());
    // The folder is new, so this open had to create the file.
    EXPECT_FALSE(file.fileExisted());
    file.rec()->initializeRecord();
    EXPECT_EQ(billingtest::textOf(*file.rec(), "TIMEKEEPER"), "0");  // no timekeeper file yet
    EXPECT_FALSE(testsupport::existsNative(native("w9empl.dat")));
    billingtest::setValues(*file.rec(), {{"CLIENT_ID", "100.01"}, {"REC_TYPE", "F"}});
    // Both install flags are on, so the empty list of opened files below does not come from
    // mirroring being switched off.
    EXPECT_TRUE(file.addRecord());
    EXPECT_TRUE(practice.opened.empty());  // practice management rebuilds its archived copies itself
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

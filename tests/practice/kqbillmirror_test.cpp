// The practice-management files over billing's own classes: the journal's
// billing note and the fee and cost copies reaching billing through the links
// the started layer installs, and the client-file family finding, filling
// and keeping in step its billing partners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "billing/archfile.h"
#include "billing/clientfile.h"
#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/note.h"
#include "practice/kqbillmirror.h"
#include "practice/kqjournal.h"
#include "practice/kqstart.h"
#include "practice/kqtrans.h"
#include "practice_fixtures.h"
#include "records/idflds.h"
#include "records/syncfile.h"

namespace practicetest {
namespace {

class KQBillingMirrorTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        saved_[0] = gv->gvWBInstalled;
        saved_[1] = gv->gvTRInstalled;
        saved_[2] = gv->gvKQInstalled;
        saved_[3] = gv->gvProfession;
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        gv->gvKQInstalled = 0;
        gv->gvProfession = 'L';
    }
    void TearDown() override {
        stopPracticeLayer();
        gv->gvWBInstalled = saved_[0];
        gv->gvTRInstalled = saved_[1];
        gv->gvKQInstalled = saved_[2];
        gv->gvProfession = saved_[3];
        PracticeFolderTest::TearDown();
    }
    // A billing client written by billing alone.
    void addBillingClient(const char* id, const char* primTkpr = "3") {
        ClientFileObj clients(0);
        ASSERT_TRUE(clients.isOpen());
        clients.rec()->initializeRecord();
        clients.rec()->fldRef("Client_ID").cvtFromStr(id);
        clients.rec()->fldRef("Prim_Tkpr").cvtFromStr(primTkpr);
        ASSERT_TRUE(clients.addRecordPF());
    }
    void reportsAreEmpty() {
        for (const auto& r : handler_.reports) ADD_FAILURE() << r.code << " " << r.message;
    }

private:
    int32_t saved_[4] = {};
};

std::string billingNote(const char* clientId) {
    NoteFileObj notes(nullptr, 0);
    ClientIdFld id(clientId);
    if (notes.searchType(id, 'N') != 1) return "<none>";
    return text(*notes.rec(), "DESC");
}

TEST_F(KQBillingMirrorTest, TheStartedLayerCarriesAJournalBillingNoteIntoBillingsNoteFile) {
    addBillingClient("100");
    addBillingClient("101");
    gv->gvWBInstalled = 1;
    startPracticeLayer("");
    {
        KQTimerFileObj journal(0);
        ASSERT_TRUE(journal.needToSync());
        CtRecObj& r = *journal.rec();
        r.initializeRecord();
        r.fldRef("Record_Type").cvtFromStr("B");
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Desc").cvtFromStr("Send the bill to the trustee");
        ASSERT_TRUE(journal.addRecordPF());
    }
    EXPECT_EQ(billingNote("100"), "Send the bill to the trustee");
    {
        // The journal finds the note again through the link.
        KQTimerFileObj journal(0);
        journal.openMirrorFile(0);
        ASSERT_NE(journal.getMirrorFile(), nullptr);
        ASSERT_TRUE(journal.searchW9Case("100") == 1);
        EXPECT_EQ(journal.searchMirrorFile(0, 0), 1);
    }
    // Without the layer the journal keeps its billing notes to itself.
    stopPracticeLayer();
    {
        KQTimerFileObj journal(0);
        EXPECT_FALSE(journal.needToSync());
        CtRecObj& r = *journal.rec();
        r.initializeRecord();
        r.fldRef("Record_Type").cvtFromStr("B");
        r.fldRef("Client_ID").cvtFromStr("101");
        r.fldRef("Desc").cvtFromStr("Not carried");
        ASSERT_TRUE(journal.addRecordPF());
    }
    EXPECT_EQ(billingNote("101"), "<none>");
    reportsAreEmpty();
}

TEST_F(KQBillingMirrorTest, TheStartedLayerCarriesAFeeAndACostIntoBillingsFilesAndLinksThem) {
    addBillingClient("100");
    gv->gvWBInstalled = 1;
    startPracticeLayer("");
    struct Case {
        char kind;
        const char* amount;
    };
    for (const Case& c : {Case{'F', "12.50"}, Case{'C', "40.00"}}) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<KQTranFileObj> pm;
        if (c.kind == 'F')
            pm = std::make_unique<KQFeeFileObj>(0);
        else
            pm = std::make_unique<KQCostFileObj>(0);
        ASSERT_TRUE(pm->needToSync());
        CtRecObj& r = *pm->rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Date").cvtFromStr("03/02/2026");
        r.fldRef("Amount").cvtFromStr(c.amount);
        r.fldRef("Timekeeper").cvtFromStr("1");
        r.fldRef("Description").cvtFromStr("Research");
        ASSERT_TRUE(pm->addRecordPF());
        const long partner = std::atol(text(*pm->rec(), "Mirror_Seq_No").c_str());
        ASSERT_GT(partner, 1);

        ClientFileObj clients(0);
        std::unique_ptr<SyncFileObj> billing;
        if (c.kind == 'F')
            billing = std::make_unique<FeeFileObj>(&clients, 0);
        else
            billing = std::make_unique<CostFileObj>(&clients, 0);
        ASSERT_TRUE(billing->readSeqNo(uint32_t(partner)));
        EXPECT_EQ(text(*billing->rec(), "AMOUNT"), c.amount);
        EXPECT_EQ(text(*billing->rec(), "DESCRIPTION"), "Research");
        EXPECT_EQ(std::atol(text(*billing->rec(), "MIRROR_SEQ_NO").c_str()), long(pm->getCurrSeqNo()));
        // And the practice copy finds its partner through the link.
        pm->openMirrorFile(0);
        EXPECT_EQ(pm->searchMirrorFile(0, 0), 1);
    }
    reportsAreEmpty();
}

TEST_F(KQBillingMirrorTest, TheLinksOpenBillingsArchiveAndRepairAFeeForItsClient) {
    KQBillingLinks links;
    std::unique_ptr<CtFileObj> archive = links.openArchiveFile();
    ASSERT_NE(dynamic_cast<ArchFileObj*>(archive.get()), nullptr);
    EXPECT_TRUE(archive->isOpen());

    std::unique_ptr<CtFileObj> clients;
    std::unique_ptr<SyncFileObj> fees = links.openTranFile('F', &clients);
    ASSERT_NE(dynamic_cast<FeeFileObj*>(fees.get()), nullptr);
    ASSERT_NE(dynamic_cast<ClientFileObj*>(clients.get()), nullptr);
    EXPECT_EQ(links.openTranFile('X', &clients), nullptr);
    // Billing's files never mirror back into the practice copy that opened them.
    EXPECT_FALSE(fees->needToSync());

    // A fee of an unknown client cannot be repaired.
    KQFeeFileObj pm(0);
    pm.rec()->initializeRecord();
    pm.rec()->fldRef("Client_ID").cvtFromStr("999");
    fees->rec()->initializeRecord();
    fees->rec()->fldRef("CLIENT_ID").cvtFromStr("999");
    EXPECT_FALSE(links.setInvalidFields(*fees, *pm.rec()));
    // One of a known client takes its timekeeper.
    addBillingClient("100");
    pm.rec()->fldRef("Client_ID").cvtFromStr("100");
    pm.rec()->fldRef("Timekeeper").cvtFromStr("0");
    fees->rec()->fldRef("CLIENT_ID").cvtFromStr("100");
    EXPECT_TRUE(links.setInvalidFields(*fees, *pm.rec()));
    EXPECT_EQ(text(*pm.rec(), "Timekeeper"), "3");
}

}  // namespace
}  // namespace practicetest

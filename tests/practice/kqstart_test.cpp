// The practice-management start-up: the catalogue of the data folder becomes
// the process's, and the billing files reach practice-management files, the
// secured-client pairs and the archived-mirror switch through the links.
#include <gtest/gtest.h>

#include "billing/wblinks.h"
#include "practice/catalogue.h"
#include "practice/kqcaserel.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfile.h"
#include "practice/kqsecure.h"
#include "practice/kqstart.h"
#include "records/syncfile.h"
#include "support/engine_folder.h"

namespace {

class KQStartTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        testsupport::EngineFolderTest::SetUp();
        savedMaker_ = setKQEzEvalMaker(nullptr);
        savedConflict_ = setKQConflictUpdaterMaker(nullptr);
        savedCache_ = setKQSecureClientCache(nullptr);
        savedLinks_ = setPracticeLinks(nullptr);
        savedCatalog_ = setKQCatalog(nullptr);
        savedUser_ = gv->gvUserId;
        savedBilling_ = gv->gvWBInstalled;
        gv->gvUserId = "ANNA";
    }
    void TearDown() override {
        stopPracticeLayer();
        setKQEzEvalMaker(savedMaker_);
        setKQConflictUpdaterMaker(savedConflict_);
        setKQSecureClientCache(savedCache_);
        setPracticeLinks(savedLinks_);
        setKQCatalog(savedCatalog_);
        gv->gvUserId = savedUser_;
        gv->gvWBInstalled = savedBilling_;
        testsupport::EngineFolderTest::TearDown();
    }
    // A catalogue as practice management leaves it, with the archive-delete
    // switch given.
    void writeCatalogue(int archiveDelete) {
        KQFileListObj list("");
        list.setArchiveDeleteSw(archiveDelete);
        ASSERT_TRUE(list.writeLists());
    }

private:
    KQEzEvalMaker savedMaker_ = nullptr;
    KQConflictUpdaterMaker savedConflict_ = nullptr;
    SecureClientCache* savedCache_ = nullptr;
    PracticeLinks* savedLinks_ = nullptr;
    KQCatalogView* savedCatalog_ = nullptr;
    std::string savedUser_;
    int32_t savedBilling_ = 0;
};

TEST_F(KQStartTest, AFolderWithoutPracticeManagementGetsNoCatalogue) {
    EXPECT_FALSE(startPracticeLayer(""));
    EXPECT_FALSE(testsupport::existsNative(native("wkq3lst.dat")));
    EXPECT_EQ(kqCatalog(), nullptr);
    EXPECT_EQ(kqFileList(), nullptr);
    ASSERT_NE(practiceLinks(), nullptr);
    EXPECT_EQ(openPracticeFile("KQSECCAS", KQ_OPEN_NO_SYNC), nullptr);
    EXPECT_EQ(practiceLinks()->archivedMirror(), 0);
    // The evaluator is there for files of any catalogue read later.
    KQFileDefObj def(true);
    EXPECT_NE(def.createEzEval(), nullptr);
    // So are the conflict-index upkeep and the secured-client cache.
    EXPECT_NE(setKQConflictUpdaterMaker(nullptr), nullptr);
    EXPECT_EQ(kqSecureClientCache(), &getKQSecureClientCache());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQStartTest, ABillingSideOpenOfAMirrorIdReachesThePracticeFile) {
    writeCatalogue(0);
    gv->gvWBInstalled = 1;
    ASSERT_TRUE(startPracticeLayer(""));
    ASSERT_NE(kqCatalog(), nullptr);
    EXPECT_EQ(globalsKQ().fileList, kqFileList());
    EXPECT_EQ(kqCatalog()->aopFileName(0, KQ_FILE_SECCAS), "KQSECCAS");
    {
        std::unique_ptr<SyncFileObj> mirror = openPracticeFile("kqseccas", KQ_OPEN_NO_SYNC);
        ASSERT_NE(mirror, nullptr);
        auto* cases = dynamic_cast<KQSecCaseFileObj*>(mirror.get());
        ASSERT_NE(cases, nullptr);
        EXPECT_TRUE(cases->isOpen());
        // Opened as billing's mirror: its changes do not go back to billing.
        EXPECT_FALSE(cases->needToSync());
        cases->rec()->initializeRecord();
        cases->rec()->fldRef("Client_ID").cvtFromStr("100");
        cases->rec()->fldRef("User_ID").cvtFromStr("BORIS");
        ASSERT_TRUE(cases->addRecordPF());
        EXPECT_EQ(practiceLinks()->searchCase(*mirror, "100", "BORIS"), 1);
        EXPECT_EQ(practiceLinks()->searchCase(*mirror, "100", ""), 0);  // ANNA has no pair
    }
    // The record is in the practice-management file itself.
    std::unique_ptr<CtFileObj> direct = newKQFileObj(0, KQ_FILE_SECCAS, 0);
    ASSERT_NE(direct, nullptr);
    ASSERT_TRUE(direct->stepRecord(CT_FIRST));
    EXPECT_STREQ(direct->rec()->fldRef("User_ID").cvtToStr(), "BORIS");
    EXPECT_FALSE(direct->stepRecord(CT_NEXT));

    // Ids that name no file, or a file that billing does not mirror, open nothing.
    EXPECT_EQ(openPracticeFile("KQNOSUCH", 0), nullptr);
    EXPECT_EQ(openPracticeFile("KQRELLNK", 0), nullptr);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQStartTest, TheArchivedMirrorSwitchIsTheCataloguesArchiveDeleteSwitch) {
    writeCatalogue(1);
    ASSERT_TRUE(startPracticeLayer(""));
    PracticeLinks* links = practiceLinks();
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->archivedMirror(), 1);
    links->setArchivedMirror(0);
    EXPECT_EQ(links->archivedMirror(), 0);
    EXPECT_EQ(kqFileList()->getArchiveDeleteSw(), 0);
    // A second start reads the folder again: the switch was not written.
    ASSERT_TRUE(startPracticeLayer(""));
    EXPECT_EQ(practiceLinks()->archivedMirror(), 1);
    stopPracticeLayer();
    EXPECT_EQ(practiceLinks(), nullptr);
    EXPECT_EQ(kqCatalog(), nullptr);
    EXPECT_EQ(globalsKQ().fileList, nullptr);
}

}  // namespace

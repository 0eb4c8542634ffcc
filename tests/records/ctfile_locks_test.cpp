// Locks through a primary file, the main-key match, the stale-read test, the
// locked re-read of a resource record and the transaction-mode check, over real
// engine files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ctfile_fixtures.h"
#include "records/cttrans.h"

using recordtest::clientDef;
using recordtest::CtFileTest;
using recordtest::TableDef;
using recordtest::TestFile;

namespace {

// A dependent file: its first field carries the primary file's key.
std::unique_ptr<TableDef> detailDef() {
    auto def = std::make_unique<TableDef>(
        std::vector<FldRow>{{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                            {.name = "Name", .desc = "Detail", .type = ALPHATEXT, .length = 20},
                            {.name = "Notes", .desc = "Notes", .type = MEMOTEXT}},
        std::vector<IdxRow>{{.name = "Code", .desc = "Code", .segs = {{"Code"}}}});
    def->extHdrSw = true;
    return def;
}

class DependentTest : public CtFileTest {
protected:
    void SetUp() override {
        CtFileTest::SetUp();
        primaryDef_ = clientDef();
        detailDef_ = detailDef();
        primary_ = std::make_unique<TestFile>(*primaryDef_, 0, "PRIMARY");
        detail_ = std::make_unique<TestFile>(*detailDef_, 0, "DETAIL");
        for (const char* code : {"ALPHA", "BRAVO"}) {
            ASSERT_TRUE(primary_->add(code, "Client"));
            ASSERT_TRUE(detail_->add(code, "Detail"));
        }
        ASSERT_TRUE(detail_->add("ZULU", "No client"));
        primary_->clearRecord();
    }
    void TearDown() override {
        detail_.reset();
        primary_.reset();
        CtFileTest::TearDown();
    }
    uint32_t primarySeq(const char* code) {
        TestFile look(*primaryDef_, 0, "PRIMARY");
        EXPECT_TRUE(look.find(code));
        return look.getCurrSeqNo();
    }

    std::unique_ptr<TableDef> primaryDef_, detailDef_;
    std::unique_ptr<TestFile> primary_, detail_;
};

}  // namespace

TEST_F(DependentTest, TheDependentRecordIsLockedThroughItsPrimary) {
    // The primary has no current record: it is found by its main key and locked.
    ASSERT_TRUE(detail_->find("ALPHA"));
    int result = 0;
    EXPECT_TRUE(detail_->dependent_lockRecord(primary_.get(), 0, &result));
    EXPECT_EQ(result, CT_LOCKED);
    EXPECT_EQ(primary_->code(), "ALPHA");
    EXPECT_EQ(primary_->lockCount(primarySeq("ALPHA")), 1);
    EXPECT_EQ(detail_->code(), "ALPHA");
    EXPECT_TRUE(detail_->dependent_isRecordLocked(primary_.get(), 1, false));
    EXPECT_FALSE(detail_->dependent_isRecordLocked(nullptr, 1, false));
    EXPECT_TRUE(detail_->dependent_isRecordLocked(nullptr, 2, true));
    const int64_t offset = primary_->getCurrOffset();
    EXPECT_TRUE(primary_->engineFile()->holdsLock(offset));
    detail_->dependent_unlockRecord(primary_.get());
    EXPECT_FALSE(primary_->engineFile()->holdsLock(offset));
    EXPECT_FALSE(detail_->dependent_isRecordLocked(primary_.get(), 2, false));

    // The primary stands on another record: cleared and positioned again with 0x200.
    ASSERT_TRUE(detail_->find("BRAVO"));
    EXPECT_TRUE(detail_->dependent_lockRecord(primary_.get(), CT_LOCK_DEP_CLEAR, &result));
    EXPECT_EQ(primary_->code(), "BRAVO");
    EXPECT_TRUE(detail_->dependent_isRecordLocked(primary_.get(), 1, false));
    // A dependent record on another key than the locked primary is not locked.
    ASSERT_TRUE(detail_->find("ALPHA"));
    EXPECT_FALSE(detail_->dependent_isRecordLocked(primary_.get(), 1, false));
    ASSERT_TRUE(detail_->find("BRAVO"));
    detail_->dependent_unlockRecord(primary_.get());
    EXPECT_EQ(primary_->lockCount(primarySeq("BRAVO")), 0);
    EXPECT_TRUE(handler_.reports.empty());

    // Without 0x200 a primary on another record is a consistency failure.
    ASSERT_TRUE(detail_->find("ALPHA"));
    EXPECT_FALSE(detail_->dependent_lockRecord(primary_.get(), 0, &result));
    ASSERT_EQ(handler_.expressions().size(), 1u);
    EXPECT_EQ(handler_.expressions()[0],
              "stricmp(primaryFile->rec()->fldPtr(1)->cvtToStr(), rec()->fldPtr(1)->cvtToStr()) == 0");

    // No primary at all: a consistency failure answering 8.
    EXPECT_FALSE(detail_->dependent_lockRecord(nullptr, 0, &result));
    EXPECT_EQ(result, CT_LOCK_BUSY);
    EXPECT_EQ(handler_.expressions().back(), "primaryFile != NULL");
}

TEST_F(DependentTest, MissingRecordsBusyPrimariesAndExclusiveTasks) {
    int result = 0;
    // No primary record with the dependent's key.
    ASSERT_TRUE(detail_->find("ZULU"));
    EXPECT_FALSE(detail_->dependent_lockRecord(primary_.get(), 0, &result));
    EXPECT_EQ(result, CT_LOCK_GONE);

    // Another user holds the primary record: with no-wait the answer is busy.
    {
        ASSERT_TRUE(primary_->find("ALPHA"));
        auto other = otherUser("PRIMARY");
        ASSERT_EQ(other->lock(primary_->getCurrOffset()), engine::kOk);
        ASSERT_TRUE(detail_->find("ALPHA"));
        EXPECT_FALSE(detail_->dependent_lockRecord(primary_.get(), CT_LOCK_NOWAIT, &result));
        EXPECT_EQ(result, CT_LOCK_BUSY);
    }

    // The dependent record was deleted by another user: the primary is let go again.
    ASSERT_TRUE(detail_->find("BRAVO"));
    {
        auto other = otherUser("DETAIL");
        std::string bytes;
        ASSERT_EQ(other->readAt(detail_->getCurrOffset(), &bytes), engine::kOk);
        ASSERT_EQ(other->remove(), engine::kOk);
    }
    primary_->clearRecord();
    EXPECT_FALSE(detail_->dependent_lockRecord(primary_.get(), 0, &result));
    EXPECT_EQ(result, CT_LOCK_GONE);
    EXPECT_EQ(primary_->lockCount(primarySeq("BRAVO")), 0);
    // With 0x400 the dependent record is not read again, so the primary stays locked.
    EXPECT_TRUE(detail_->dependent_lockRecord(primary_.get(), CT_LOCK_DEP_NOREREAD, &result));
    EXPECT_EQ(primary_->lockCount(primarySeq("BRAVO")), 1);
    primary_->unlockRecord();

    // An exclusive task takes no locks.
    gv->gvExclusiveTask = 1;
    ASSERT_TRUE(detail_->find("ALPHA"));
    primary_->clearRecord();
    EXPECT_TRUE(detail_->dependent_lockRecord(primary_.get(), 0, &result));
    EXPECT_EQ(result, CT_LOCKED);
    EXPECT_FALSE(primary_->hasCurrent());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, TheMainKeyMatchesByTextOrByStoredNumber) {
    auto def = clientDef();
    TestFile f(*def);
    ASSERT_TRUE(f.add("Alpha", "First"));
    EXPECT_TRUE(f.isMainKeyMatch("ALPHA"));
    EXPECT_TRUE(f.isMainKeyMatch("alpha"));
    EXPECT_FALSE(f.isMainKeyMatch("ALPH"));
    EXPECT_FALSE(f.CtFileObj::searchMain("Alpha"));

    // Identifiers kept as 16-bit numbers compare by value.
    for (int32_t type : {int32_t(TKPR), int32_t(CATNO), int32_t(TCODE)}) {
        SCOPED_TRACE(type);
        TableDef numDef({{.name = "Id", .desc = "Id", .type = type, .length = 2},
                         {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 10}},
                        {{.name = "Id", .segs = {{"Id"}}}});
        numDef.staticFileInit();
        CtRecObj rec(numDef);
        const int16_t id = 12;
        std::memcpy(rec.buffer() + numDef.getFldPhy(1)->offset, &id, 2);
        recordtest::DetachedFile file(numDef, rec);
        EXPECT_TRUE(file.isMainKeyMatch("12"));
        EXPECT_TRUE(file.isMainKeyMatch("012"));
        EXPECT_FALSE(file.isMainKeyMatch("13"));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, ALastReadIsStaleOnceARecordOfTheFileWasWritten) {
    auto def = clientDef();
    TestFile f(*def);
    TestFile writer(*def);
    ASSERT_TRUE(f.add("ALPHA", "First"));
    EXPECT_EQ(f.getLastReadTime(), 0);  // an add is no read
    clock_.advance(5);
    ASSERT_TRUE(f.find("ALPHA"));
    const int64_t readAt = f.getLastReadTime();
    EXPECT_EQ(readAt, clock_.perfCounter());
    clock_.advance(5);
    EXPECT_EQ(f.getLastReadTime(), readAt);
    // Another file object of the definition writes a record.
    ASSERT_TRUE(writer.find("ALPHA"));
    ASSERT_TRUE(writer.updateRecord());
    EXPECT_EQ(f.getLastReadTime(), 0);
    clock_.advance(5);
    ASSERT_TRUE(f.find("ALPHA"));
    EXPECT_EQ(f.getLastReadTime(), clock_.perfCounter());
}

TEST_F(CtFileTest, AResourceReReadLockedIsHeldUntilWrittenBack) {
    auto def = clientDef();
    TestFile f(*def);
    EXPECT_FALSE(f.lockRereadResRec());  // nothing read yet
    f.setResBufferSize(8);
    std::memcpy(f.getResBuffer(nullptr), "counter1", 8);
    ASSERT_TRUE(f.updateResRec(65554, 1));
    ASSERT_TRUE(f.readResRec(65554, 1));

    auto other = otherUser("TESTFILE");
    ASSERT_TRUE(f.lockRereadResRec());
    size_t len = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.getResBuffer(&len)), 8), "counter1");
    EXPECT_EQ(f.getResNo(), 1u);
    engine::Resource seen;
    EXPECT_EQ(other->readResource(65554, 1, &seen, true), engine::kLocked);
    std::memcpy(f.getResBuffer(nullptr), "counter2", 8);
    ASSERT_TRUE(f.updateResRec(65554, 1));
    ASSERT_EQ(other->readResource(65554, 1, &seen, true), engine::kOk);
    EXPECT_EQ(seen.data, "counter2");
    // Held by the other user now: the locked re-read answers false, no error.
    EXPECT_FALSE(f.lockRereadResRec());
    ASSERT_EQ(other->unlockResource(seen.offset), engine::kOk);
    ASSERT_EQ(other->deleteResource(65554, 1), engine::kOk);
    EXPECT_FALSE(f.lockRereadResRec());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, TheTransactionModeCheckAndClone) {
    auto def = clientDef();
    TestFile plain(*def, 0, "PLAIN");
    EXPECT_TRUE(plain.checkTPFileMode());  // mode 0 asks for nothing
    gv->gvTransactionMode = 16;
    EXPECT_FALSE(plain.checkTPFileMode());  // made without the transaction bits
    gv->gvExclusiveTask = 1;
    EXPECT_TRUE(plain.checkTPFileMode());  // an unprotected exclusive task uses no transactions
    gv->gvExclusiveTask = 0;

    auto tpDef = clientDef();
    TestFile tp(*tpDef, 0, "TPFILE");
    EXPECT_TRUE(tp.checkTPFileMode());
    EXPECT_TRUE(handler_.reports.empty());

    EXPECT_EQ(plain.clone(0), nullptr);
    EXPECT_EQ(handler_.reports.size(), 1u);
}

TEST_F(CtFileTest, AnUnprotectedExclusiveTaskReadsInsteadOfLocking) {
    auto def = clientDef();
    TestFile f(*def);
    ASSERT_TRUE(f.add("ALPHA", "First"));
    const uint32_t seq = f.getCurrSeqNo();
    const int64_t offset = f.getCurrOffset();
    gv->gvExclusiveTask = 1;
    f.clearRecord();
    int result = 0;
    EXPECT_TRUE(f.lockRecord(0, &result, seq));
    EXPECT_EQ(result, CT_LOCKED);
    EXPECT_EQ(f.code(), "ALPHA");  // read by its number
    EXPECT_FALSE(f.engineFile()->holdsLock(offset));
    EXPECT_EQ(f.lockCount(seq), 0);
    EXPECT_FALSE(f.lockRecord(0, &result, seq + 100));
    EXPECT_EQ(result, CT_LOCK_GONE);
    // A protected exclusive task keeps its locks.
    gv->gvProtectedExclusive = 1;
    ASSERT_TRUE(f.readSeqNo(seq));
    EXPECT_TRUE(f.lockRecord(0, &result));
    EXPECT_TRUE(f.engineFile()->holdsLock(offset));
    f.unlockRecord();
    EXPECT_FALSE(f.engineFile()->holdsLock(offset));
    EXPECT_TRUE(handler_.reports.empty());
}

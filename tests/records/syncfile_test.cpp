// Mirrored files over real engine files: a practice-management client file
// whose changes are replayed on a billing client file, the sync audit file
// that takes the changes a mirror cannot take, and the undo of a change that
// the mirror refuses.
#include "records/syncfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/seqascii.h"
#include "lookup_fixtures.h"
#include "records/cttrans.h"
#include "runtime/fatal.h"

using lookuptest::fieldKey;
using lookuptest::PlainDef;

namespace {

// Grants or refuses sync tasks and keeps score. Every request is logged in asked, but only a
// granted one raises running, and endSyncTask lowers it again, so a running of 0 after an
// operation shows that each granted task was ended.
struct Tasks : SyncTaskHandler {
    int startSyncTask(int32_t sysId) override {
        asked.push_back(sysId);
        if (refuse || sysId == refuseSys) return 0;
        ++running;
        return 1;
    }
    void endSyncTask(int32_t) override { --running; }
    bool refuse = false;
    int32_t refuseSys = -1;  // this system only
    int running = 0;
    std::vector<int32_t> asked;
};

// Hands out the same audit definition whatever index is asked for, so the audit files of both
// mirror slots of one system share a layout. It stays null until a test sets it.
struct Manager : SysFileManager {
    FileDefObj* getAuditFileDef(int) override { return auditDef; }
    FileDefObj* auditDef = nullptr;
};

// Notes each call as "id=alpha", so a test can compare both arguments and the number of calls at
// once.
struct Trust : TrustClientUpdater {
    void updateAlphaSearch(const std::string& id, const std::string& alpha) override {
        calls.push_back(id + "=" + alpha);
    }
    std::vector<std::string> calls;
};

// Both systems' files, managers and what the tests change about the mirror.
// The systems by their ids: practice management mirrors into billing and, in
// one test, into a third system.
enum Side { WB = 1, KQ = 2, X3 = 3 };

// Every ClientFile keeps a reference to one World and passes it on to the mirrors it opens. A
// switch changed here therefore acts on mirror files that a test never holds itself. The
// definitions are owned here too, so the World has to outlive the files made from it.
struct World {
    std::unique_ptr<PlainDef> kqDef, wbDef, x3Def, archDef;
    AuditFileDefObj kqAudit, wbAudit;
    Manager kqMgr, wbMgr, x3Mgr;
    uint32_t mirrorFlags = 0;
    int mirrorOpens = 0;
    bool x3Refuses = false;   // the third system's file refuses rewrites and deletes
    bool declineNew = false;  // the mirror declines to make a new record
    std::function<void()> afterMirrorSearch;
};

// A sync file for any of the three systems, which supplies the hooks that open a mirror and look
// up the matching record there. A mirror is again a ClientFile, of the partner's side, so both
// ends of a replay run the same code on real engine files.
class ClientFile : public SyncFileObj {
public:
    ClientFile(World& w, Side side, uint32_t flags = 0, const char* name = nullptr, FileDefObj* def = nullptr)
        : w_(w), side_(side) {
        const bool kq = side == KQ;
        def_ = def ? def : (kq ? w.kqDef.get() : side == WB ? w.wbDef.get() : w.x3Def.get());
        fileMgr = kq ? &w.kqMgr : side == WB ? &w.wbMgr : &w.x3Mgr;
        // The second partner counts only if the manager names it already, so a test has to set
        // syncSysId[1] before it constructs the file.
        syncCount = kq && w.kqMgr.syncSysId[1] ? 2 : 1;
        aopIdStr = "AOP1";
        fileIdStr = kq ? "KQCLIENT" : side == WB ? "W9CLIENT" : "X3CLIENT";
        // Without a name of its own the file is opened under its id, for example "KQCLIENT". If
        // the open fails no record object is made, so callers have to check isOpen first, as
        // openMirrorFile does.
        openFile(name ? name : fileIdStr.c_str(), flags);
        if (isOpen()) {
            own_ = std::make_unique<CtLookupRecObj>(*def_, this);
            rec_ = own_.get();
        }
        // Replay is switched on for every partner system; openMirrorFile and disableSync take it
        // back where it is not wanted.
        for (int i = 0; i < syncCount; ++i) setSyncSys(fileMgr->syncSysId[i], true);
    }
    // The base class destructor runs after this one, so rec_ is cleared before the record it
    // points to is destroyed; otherwise the base would be left with a dangling pointer.
    ~ClientFile() override {
        rec_ = nullptr;
        own_.reset();
    }
    // Practice management finds billing in slot 0 and the third system in slot 1, while the other
    // two sides mirror back to practice management. The counter goes up before the open, so failed
    // attempts count too, and a failed open leaves the slot null.
    void openMirrorFile(int i) override {
        ++w_.mirrorOpens;
        mirFile[i] = std::make_unique<ClientFile>(w_, side_ != KQ ? KQ : i == 0 ? WB : X3, w_.mirrorFlags);
        if (!mirFile[i]->isOpen()) {
            mirFile[i].reset();
            return;
        }
        // The mirror's constructor has just switched on replay towards its own partners, which
        // include this system. Switching that link off keeps a replayed write from being sent back
        // to where it came from.
        mirFile[i]->setSyncSys(fileMgr->sysId, false);
    }
    // The match is made on the first field, the client id, taken from this file's current record
    // and searched in the mirror's index 1. The hook runs after the search but before the caller
    // learns the result, which lets a test change the mirror between the search and the lock.
    int searchMirrorFile(int i, int) override {
        const std::string key = fieldKey(*rec(), 1);
        mirFile[i]->setIndex(1);
        const bool found = mirFile[i]->searchRecord(key.data(), int(key.size()), 0);
        if (w_.afterMirrorSearch) w_.afterMirrorSearch();
        return found ? 1 : 0;
    }
    // The key is built in a scratch record, so the id passes through the field's own conversion
    // without overwriting the file's current record before the search.
    bool find(const char* id) {
        CtRecObj scratch(*fileDef());
        scratch.fldPtr(1)->cvtFromStr(id);
        const std::string key = fieldKey(scratch, 1);
        setIndex(1);
        return searchRecord(key.data(), int(key.size()), 0);
    }
    // The record is initialised first, so a field that is not named in values does not carry over
    // what the previous record held.
    bool add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        set(values);
        return addRecordPF();
    }
    // Changes only the record in memory; nothing reaches a file or a mirror until updateRecord or
    // addRecordPF is called.
    void set(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [name, text] : values) rec_->fldPtr(name)->cvtFromStr(text);
    }
    std::string get(const char* name) {
        const char* t = rec_->fldPtr(name)->cvtToStr();
        return t ? t : "";
    }
    // The refusal sits in the write methods themselves, so it also strikes when the third system's
    // file was opened as a mirror by another file. The reported codes, 1360 for an update and 1370
    // for a delete, are the ones the tests look for.
    bool updateRecord(CtRecObj* record = nullptr) override {
        if (side_ == X3 && w_.x3Refuses) return refuse(1360);
        return SyncFileObj::updateRecord(record);
    }
    bool deleteRecord() override {
        if (side_ == X3 && w_.x3Refuses) return refuse(1370);
        return SyncFileObj::deleteRecord();
    }
    // A result of 0 tells the replay that the mirror does not want the record, while 1 means that
    // it was filled from src.
    int newRecord(CtRecObj& src) override { return w_.declineNew ? 0 : SyncFileObj::newRecord(src); }

private:
    bool refuse(int code) {
        reportError(code, 9, "refused");
        return false;
    }
    // Owns the record that the base class reaches through the plain pointer rec_.
    std::unique_ptr<CtLookupRecObj> own_;
    World& w_;
    Side side_;
};

// One audit record as text, so rows can be compared with literals. The flag dated is set only if
// both the date and the time are filled in, since their values are not compared.
struct AuditRow {
    std::string aop, fileId, seq, user, type, field, old;
    bool dated;
};

// Builds a practice management and a billing system that name each other as mirrors, and offers
// helpers that reopen the files to see what was really stored. Tests change the World, work on a
// ClientFile and then compare both sides and the audit rows.
class SyncTest : public lookuptest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gv->gvUserId = "JANE";
        gvLastSync = SYNC_NONE;
        setSyncTaskHandler(&tasks_);
        // Local is the one field without FLD_MIRROR, which lets tests change a record in a way
        // that concerns no mirror.
        w_.kqDef = std::make_unique<PlainDef>(
            std::vector<FldRow>{
                {.name = "Client_ID",
                 .desc = "Client",
                 .type = ALPHATEXT,
                 .length = 10,
                 .attribs = FLD_MIRROR},
                {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 30, .attribs = FLD_MIRROR},
                {.name = "ALPHA_SEARCH",
                 .desc = "Alpha",
                 .type = ALPHATEXT,
                 .length = 20,
                 .attribs = FLD_MIRROR},
                {.name = "Local", .desc = "Local", .type = ALPHATEXT, .length = 10},
                {.name = "Notes", .desc = "Notes", .type = MEMOTEXT, .attribs = FLD_MIRROR}},
            std::vector<IdxRow>{{.name = "Client", .segs = {{"Client_ID"}}}});
        // The alpha search field is spelled in other letter case than on the practice management
        // side, yet its value is expected to get across. Other has no FLD_MIRROR, so a replay must
        // leave it alone.
        w_.wbDef = std::make_unique<PlainDef>(
            std::vector<FldRow>{
                {.name = "Client_ID",
                 .desc = "Client",
                 .type = ALPHATEXT,
                 .length = 10,
                 .attribs = FLD_MIRROR},
                {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 30, .attribs = FLD_MIRROR},
                {.name = "Alpha_Search",
                 .desc = "Alpha",
                 .type = ALPHATEXT,
                 .length = 20,
                 .attribs = FLD_MIRROR},
                {.name = "Other", .desc = "Other", .type = ALPHATEXT, .length = 10},
                {.name = "Notes", .desc = "Notes", .type = MEMOTEXT, .attribs = FLD_MIRROR}},
            // Billing keeps client names unique: a mirror that can refuse a write.
            std::vector<IdxRow>{{.name = "Client", .segs = {{"Client_ID"}}},
                                {.name = "Name", .segs = {{"Name"}}}});
        // The ids have to cross: system 2 names 1 as its partner and system 1 names 2. Only slot 0
        // is filled, so files get a single mirror unless a test adds the second.
        w_.kqMgr.sysId = 2;
        w_.kqMgr.syncSysId[0] = 1;
        w_.kqMgr.syncAudName[0] = "KQAUDIT1";
        w_.kqMgr.auditDef = &w_.kqAudit;
        w_.wbMgr.sysId = 1;
        w_.wbMgr.syncSysId[0] = 2;
        w_.wbMgr.syncAudName[0] = "W9AUDIT2";
        w_.wbMgr.auditDef = &w_.wbAudit;
    }
    void TearDown() override {
        // The task handler is a member of this fixture and the trust updater a local of a test, so
        // both global pointers are cleared before they could be used by a later test.
        setSyncTaskHandler(nullptr);
        setTrustClientUpdater(nullptr);
        gv->gvUserId.clear();
        EngineTest::TearDown();
    }

    // The billing side read without replaying anything.
    std::unique_ptr<ClientFile> billing() {
        // Tests also add and delete through this file. With sync off those writes stay in billing,
        // which is how a test makes the two sides differ on purpose.
        auto f = std::make_unique<ClientFile>(w_, WB);
        f->disableSync();
        return f;
    }
    // Opens the file anew for each call, so the answer comes from what is stored and not from a
    // record that a test still has in memory.
    std::string mirrorName(const char* id) {
        auto f = billing();
        return f->find(id) ? f->get("Name") : "<missing>";
    }
    std::string ownName(const char* id) {
        ClientFile f(w_, KQ);
        f.disableSync();
        return f.find(id) ? f.get("Name") : "<missing>";
    }
    // Returns no rows if the audit file does not exist, so an empty result covers both "never
    // created" and "created but empty". Tests rely on the rows coming back in the order in which
    // they were written.
    std::vector<AuditRow> auditRows(const char* path = "KQAUDIT1") {
        std::vector<AuditRow> rows;
        if (!platform::fileExists(engine::Paths::forBase(platform::toNative(path)).data)) return rows;
        AuditFileObj a(path, &w_.kqAudit, 0);
        a.setIndex(0);
        for (bool ok = a.stepRecord(CT_FIRST); ok; ok = a.stepRecord(CT_NEXT)) {
            AuditRecObj& r = *a.auditRec();
            auto t = [](BaseFld& f) {
                const char* s = f.cvtToStr();
                return std::string(s ? s : "");
            };
            rows.push_back({t(r.aopId()), t(r.fileId()), t(r.fileSeqNo()), t(r.userId()), t(r.auditType()),
                            t(r.fieldName()), t(r.oldValue()), !r.date().isEmpty() && !r.time().isEmpty()});
        }
        return rows;
    }

    World w_;
    Tasks tasks_;
};

}  // namespace

// Follows one client through add, update and delete and reads billing after each step. The inner
// blocks close the billing file again before the next operation starts.
TEST_F(SyncTest, AddUpdateAndDeleteAreReplayedOnTheMirror) {
    ClientFile kq(w_, KQ);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"},
                        {"Name", "Smith"},
                        {"ALPHA_SEARCH", "SMITH"},
                        {"Local", "kq only"},
                        {"Notes", "first memo"}}));
    EXPECT_EQ(gvLastSync, SYNC_MIRRORED);
    EXPECT_EQ(kq.syncFailed, 0);
    {
        auto wb = billing();
        ASSERT_TRUE(wb->find("C1"));
        EXPECT_EQ(wb->get("Name"), "Smith");
        EXPECT_EQ(wb->get("Alpha_Search"), "SMITH");
        EXPECT_EQ(wb->get("Notes"), "first memo");
        EXPECT_EQ(wb->get("Other"), "");
    }
    EXPECT_EQ(tasks_.asked, std::vector<int32_t>{1});
    EXPECT_EQ(tasks_.running, 0);
    EXPECT_EQ(kq.getMirrorFile(), nullptr);  // closed after the operation

    // A mirror field: replayed.
    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"Name", "Smith & Co"}, {"Notes", "second memo"}});
    ASSERT_TRUE(kq.updateRecord());
    {
        auto wb = billing();
        ASSERT_TRUE(wb->find("C1"));
        EXPECT_EQ(wb->get("Name"), "Smith & Co");
        EXPECT_EQ(wb->get("Notes"), "second memo");
    }

    // Only a field of its own: no mirror is opened, nothing is audited.
    const int opens = w_.mirrorOpens;
    // No find comes between the update of Name and this one. If the comparison still ran against
    // the record as first read, Name would look changed and the mirror would be opened again.
    kq.set({{"Local", "changed"}});
    ASSERT_TRUE(kq.updateRecord());
    kq.set({{"Local", "again"}});
    ASSERT_TRUE(kq.updateRecord());  // the snapshot took the last write
    EXPECT_EQ(w_.mirrorOpens, opens);
    ASSERT_TRUE(kq.find("C1"));
    EXPECT_EQ(kq.get("Local"), "again");

    ASSERT_TRUE(kq.deleteRecord());
    EXPECT_EQ(mirrorName("C1"), "<missing>");
    EXPECT_EQ(ownName("C1"), "<missing>");

    // A delete whose mirror record is gone already writes no audit record.
    ASSERT_TRUE(kq.add({{"Client_ID", "C2"}, {"Name", "Jones"}}));
    {
        // Removing the billing record with sync off leaves the own C2 without a counterpart, so
        // the delete below finds nothing to replay.
        auto wb = billing();
        ASSERT_TRUE(wb->find("C2"));
        ASSERT_TRUE(wb->deleteRecord());
    }
    ASSERT_TRUE(kq.find("C2"));
    ASSERT_TRUE(kq.deleteRecord());
    EXPECT_EQ(ownName("C2"), "<missing>");
    EXPECT_TRUE(auditRows().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

// Every task request is refused, so no mirror is ever opened. The own file still takes each
// change, and the audit file has to describe it well enough to be caught up on later.
TEST_F(SyncTest, AChangeTheMirrorCannotTakeIsWrittenToTheAuditFile) {
    tasks_.refuse = true;
    ClientFile kq(w_, KQ);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}, {"Notes", "old memo"}}));
    EXPECT_EQ(gvLastSync, SYNC_AUDITED);
    EXPECT_EQ(kq.syncFailed, 1);
    // Kept from the add, because all four rows, the one for the delete included, must name the
    // same record.
    const std::string seq = std::to_string(kq.getCurrSeqNo());

    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"Name", "Smith & Co"}, {"Notes", "new memo"}, {"Local", "not a mirror field"}});
    ASSERT_TRUE(kq.updateRecord());
    ASSERT_TRUE(kq.find("C1"));
    ASSERT_TRUE(kq.deleteRecord());
    EXPECT_EQ(ownName("C1"), "<missing>");
    EXPECT_EQ(mirrorName("C1"), "<missing>");

    const std::vector<AuditRow> rows = auditRows();
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        const char* type;
        const char* field;
        const char* old;
    };
    // The add gives one row of type 2, the update one row of type 3 per changed mirror field with
    // its old value, and the delete one of type 1 with the key and the labelled id. Local gives no
    // row, so there are 1 + 2 + 1 = 4.
    const Want want[] = {
        {"2", "", ""}, {"3", "Name", "Smith"}, {"3", "Notes", "old memo"}, {"1", "", "C1|Client_ID: C1"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].type, want[i].type);
        EXPECT_EQ(rows[i].field, want[i].field);
        EXPECT_EQ(rows[i].old, want[i].old);
        EXPECT_EQ(rows[i].fileId, "KQCLIENT");
        EXPECT_EQ(rows[i].seq, seq);
        EXPECT_EQ(rows[i].user, "JANE");
        EXPECT_EQ(rows[i].aop, "");  // audit files leave the area of practice out unless told
        EXPECT_TRUE(rows[i].dated);
    }
    EXPECT_EQ(w_.mirrorOpens, 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SyncTest, AMirrorRecordAnotherUserHoldsGivesUpWithoutADialog) {
    ClientFile kq(w_, KQ);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}}));
    auto wb = billing();
    ASSERT_TRUE(wb->find("C1"));
    std::unique_ptr<engine::DataFile> other;
    // A second engine handle acts as the other user. It locks the record at the offset where the
    // billing file found it, so the replay meets a lock that it does not hold itself.
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(platform::toNative("W9CLIENT")), {}, &other),
              engine::kOk);
    ASSERT_EQ(other->lock(wb->getCurrOffset()), engine::kOk);

    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"Name", "Smith & Co"}});
    const uint64_t before = clock_.tickCount64();
    ASSERT_TRUE(kq.updateRecord());
    // The replay has to keep trying for at least 9999 ticks of the test clock before it gives up.
    // After that the own change stands, billing keeps the old name and the audit row holds
    // "Smith".
    EXPECT_GE(clock_.tickCount64() - before, 9999u);
    EXPECT_TRUE(ui_.events().empty());
    EXPECT_EQ(ownName("C1"), "Smith & Co");
    EXPECT_EQ(mirrorName("C1"), "Smith");
    const std::vector<AuditRow> rows = auditRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, "3");
    EXPECT_EQ(rows[0].old, "Smith");
    EXPECT_EQ(gvLastSync, SYNC_AUDITED);
    other->unlock(wb->getCurrOffset());
}

TEST_F(SyncTest, AnAddWhoseMirrorRecordExistsUpdatesIt) {
    {
        auto wb = billing();
        // Billing alone has C1 at first, so the add on the other side meets a record that is
        // already there. It must turn into an update: the count stays 1, and Other keeps its value
        // because it is no mirror field.
        ASSERT_TRUE(wb->add({{"Client_ID", "C1"}, {"Name", "Old Name"}, {"Other", "billing"}}));
    }
    ClientFile kq(w_, KQ);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "New Name"}}));
    EXPECT_EQ(gvLastSync, SYNC_MIRRORED);
    auto wb = billing();
    EXPECT_EQ(wb->recordCount(), 1);
    ASSERT_TRUE(wb->find("C1"));
    EXPECT_EQ(wb->get("Name"), "New Name");
    EXPECT_EQ(wb->get("Other"), "billing");
    EXPECT_TRUE(auditRows().empty());
}

// A mirror record that vanishes after it was found counts as gone and not as a failure, so the own
// update stands and no audit row is written.
TEST_F(SyncTest, AMirrorRecordGoneBeforeItsLockIsLeftAlone) {
    ClientFile kq(w_, KQ);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}}));
    // Another user deletes the billing record between the search and the lock.
    w_.afterMirrorSearch = [&] {
        std::unique_ptr<engine::DataFile> other;
        ASSERT_EQ(ctSession()->open(engine::Paths::forBase(platform::toNative("W9CLIENT")), {}, &other),
                  engine::kOk);
        std::string bytes;
        // C1 is the only record in billing, so the first one in physical order is the right one to
        // remove.
        ASSERT_EQ(other->step(1, engine::Step::First, &bytes), engine::kOk);
        ASSERT_EQ(other->remove(), engine::kOk);
        other->flush();
    };
    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"Name", "Smith & Co"}});
    ASSERT_TRUE(kq.updateRecord());
    w_.afterMirrorSearch = nullptr;
    EXPECT_EQ(ownName("C1"), "Smith & Co");
    EXPECT_EQ(mirrorName("C1"), "<missing>");
    EXPECT_TRUE(auditRows().empty());
}

TEST_F(SyncTest, AMirrorThatRefusesTheWriteLeavesBothFilesAsTheyWere) {
    for (const bool throwMode : {false, true}) {
        SCOPED_TRACE(throwMode);
        handler_.reports.clear();
        // The files keep the records of the first pass and billing allows each name once, so the
        // second pass needs ids and names of its own.
        const std::string c1 = throwMode ? "T1" : "R1", c2 = throwMode ? "T2" : "R2",
                          c3 = throwMode ? "T3" : "R3";
        const std::string smith = c1 + " Smith", jones = c2 + " Jones", brown = c3 + " Brown";
        {
            ClientFile kq(w_, KQ);
            ASSERT_TRUE(kq.add({{"Client_ID", c1.c_str()}, {"Name", smith.c_str()}}));
            ASSERT_TRUE(kq.add({{"Client_ID", c2.c_str()}, {"Name", jones.c_str()}}));
            auto wb = billing();
            ASSERT_TRUE(wb->add({{"Client_ID", c3.c_str()}, {"Name", brown.c_str()}}));
        }
        // The flag reaches only mirrors opened through openMirrorFile; the own file below is
        // opened without it. The first pass thus gets a false result and the second an exception,
        // and both must leave the data unchanged.
        w_.mirrorFlags = throwMode ? uint32_t(CT_OPEN_THROW) : 0u;
        ClientFile kq(w_, KQ);

        // Billing refuses a second client of the same name.
        ASSERT_TRUE(kq.find(c1.c_str()));
        // The name of the second client is taken in billing, whose Name index is unique. The own
        // definition has no such index, so the refusal can only come from the mirror.
        kq.set({{"Name", jones.c_str()}});
        if (throwMode) {
            EXPECT_THROW(kq.updateRecord(), HvFatalErrException);
        } else {
            EXPECT_FALSE(kq.updateRecord());
            EXPECT_EQ(kq.syncFailed, 1);
        }
        EXPECT_EQ(ownName(c1.c_str()), smith);
        EXPECT_EQ(mirrorName(c1.c_str()), smith);

        // An add whose existing mirror record refuses the change: the own record goes again.
        const int64_t ownCount = [&] {
            ClientFile f(w_, KQ);
            return f.recordCount();
        }();
        if (throwMode) {
            // The third client exists only in billing, so this add becomes an update there and
            // runs into the same taken name.
            EXPECT_THROW(kq.add({{"Client_ID", c3.c_str()}, {"Name", jones.c_str()}}), HvFatalErrException);
        } else {
            EXPECT_FALSE(kq.add({{"Client_ID", c3.c_str()}, {"Name", jones.c_str()}}));
        }
        EXPECT_EQ(ownName(c3.c_str()), "<missing>");
        EXPECT_EQ(mirrorName(c3.c_str()), brown);
        {
            ClientFile f(w_, KQ);
            EXPECT_EQ(f.recordCount(), ownCount);
        }
        EXPECT_TRUE(auditRows().empty());
        EXPECT_EQ(tasks_.running, 0);
        if (!throwMode) {
            // One report comes from the refused update and one from the refused add.
            ASSERT_EQ(handler_.reports.size(), 2u);
            EXPECT_EQ(handler_.reports[0].code, 1360);
        }
        w_.mirrorFlags = 0;
    }
}

TEST_F(SyncTest, ASecondMirrorThatRefusesTakesBackWhatTheFirstTook) {
    w_.x3Def = std::make_unique<PlainDef>(
        std::vector<FldRow>{
            {.name = "Client_ID", .desc = "Client", .type = ALPHATEXT, .length = 10, .attribs = FLD_MIRROR},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 30, .attribs = FLD_MIRROR},
            {.name = "Notes", .desc = "Notes", .type = MEMOTEXT, .attribs = FLD_MIRROR}},
        std::vector<IdxRow>{{.name = "Client", .segs = {{"Client_ID"}}}});
    // Has to be in place before kq is constructed below, since the constructor derives syncCount
    // from it.
    w_.kqMgr.syncSysId[1] = X3;
    w_.kqMgr.syncAudName[1] = "KQAUDIT3";
    w_.x3Mgr.sysId = X3;
    w_.x3Mgr.syncSysId[0] = KQ;
    w_.x3Mgr.auditDef = &w_.wbAudit;
    // Joins the name and the memo, so a rollback that restored the fixed field but lost the memo
    // would show up.
    auto nameIn = [&](Side side, const char* id) {
        ClientFile f(w_, side);
        f.disableSync();
        return f.find(id) ? f.get("Name") + "/" + f.get("Notes") : "<missing>";
    };

    ClientFile kq(w_, KQ);
    ASSERT_EQ(kq.syncCount, 2);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}, {"Notes", "memo"}}));
    EXPECT_EQ(nameIn(WB, "C1"), "Smith/memo");
    EXPECT_EQ(nameIn(X3, "C1"), "Smith/memo");

    // Billing takes the change, the third system refuses it: billing gets its
    // record back as it was.
    w_.x3Refuses = true;
    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"Name", "Smith & Co"}, {"Notes", "changed"}});
    EXPECT_FALSE(kq.updateRecord());
    for (Side side : {KQ, WB, X3}) EXPECT_EQ(nameIn(side, "C1"), "Smith/memo") << side;

    // The same for a delete: billing's record comes back as it was, under its
    // own sequence number and creation stamp.
    auto headerIn = [&](Side side, const char* id) {
        ClientFile f(w_, side);
        f.disableSync();
        if (!f.find(id)) return std::string("<missing>");
        // The header is copied with its explicit length, so zero bytes in it do not cut the
        // comparison short.
        const auto* header = reinterpret_cast<const char*>(f.rec()->buffer());
        return std::to_string(f.rec()->sequenceNo()) + "/" +
               std::string(header, size_t(f.rec()->headerLen()));
    };
    const std::string billingHeader = headerIn(WB, "C1");
    // The delete runs under another user name. If billing's record were put back as a newly
    // created one, a stamp with the current user would make its header differ from the one saved
    // above.
    gv->gvUserId = "OTHER";
    ASSERT_TRUE(kq.find("C1"));
    EXPECT_FALSE(kq.deleteRecord());
    for (Side side : {KQ, WB, X3}) EXPECT_EQ(nameIn(side, "C1"), "Smith/memo") << side;
    EXPECT_EQ(headerIn(WB, "C1"), billingHeader);
    gv->gvUserId = "JANE";

    ASSERT_EQ(handler_.reports.size(), 2u);
    EXPECT_EQ(handler_.reports[0].code, 1360);
    EXPECT_EQ(handler_.reports[1].code, 1370);
    EXPECT_TRUE(auditRows("KQAUDIT1").empty());
    EXPECT_TRUE(auditRows("KQAUDIT3").empty());
    EXPECT_EQ(tasks_.running, 0);

    // Billing cannot be reached and the third system refuses: nothing changed,
    // so billing's audit file gets nothing to catch up on either.
    tasks_.refuseSys = WB;
    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"Name", "Smith & Co"}});
    EXPECT_FALSE(kq.updateRecord());
    ASSERT_TRUE(kq.find("C1"));
    EXPECT_FALSE(kq.deleteRecord());
    for (Side side : {KQ, WB, X3}) EXPECT_EQ(nameIn(side, "C1"), "Smith/memo") << side;
    EXPECT_TRUE(auditRows("KQAUDIT1").empty());
    tasks_.refuseSys = -1;
}

// Declining differs from being out of reach: nothing goes to the audit file and the own record is
// not kept either. The same open file succeeds once the switch is turned back, so the refusal
// leaves no lasting state in it.
TEST_F(SyncTest, AnAddTheMirrorDeclinesIsNotAddedAtAll) {
    w_.declineNew = true;
    ClientFile kq(w_, KQ);
    EXPECT_FALSE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}}));
    EXPECT_EQ(ownName("C1"), "<missing>");
    EXPECT_EQ(mirrorName("C1"), "<missing>");
    EXPECT_TRUE(auditRows().empty());
    EXPECT_EQ(tasks_.running, 0);
    w_.declineNew = false;
    EXPECT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}}));
    EXPECT_EQ(mirrorName("C1"), "Smith");
}

// With engine transactions on, a refusal that ends the program leaves nothing
// of the change behind: the fatal path aborts the transaction the replay runs in.
TEST_F(SyncTest, WithTransactionsAFatalRefusalLeavesNothingBehind) {
    gv->gvTransactionMode = 16;
    {
        ClientFile kq(w_, KQ);
        ASSERT_TRUE(kq.add({{"Client_ID", "C2"}, {"Name", "Jones"}}));
        auto wb = billing();
        ASSERT_TRUE(wb->add({{"Client_ID", "C3"}, {"Name", "Brown"}}));
    }
    // What the data looks like at the moment the program would end.
    struct EndsProgram : FatalErrorHandler {
        // The order matters: the transaction is aborted first, then look reads both files, and
        // only then does the exception unwind the stack. What look sees is therefore the work of
        // the abort alone, before any cleanup in the replay code can run.
        int handle(int code, int16_t, const char*, bool) override {
            codes.push_back(code);
            gv->gvInErrorHandler = 1;
            CtTransProc::abort(-1, false);
            gv->gvInErrorHandler = 0;
            look();
            throw std::runtime_error("the program ends here");
        }
        std::function<void()> look;
        std::vector<int> codes;
    } ends;
    std::string own, mirror;
    ends.look = [&] {
        own = ownName("C3");
        mirror = mirrorName("C3");
    };
    // The handler is a local object, so the fixture's own is put back below, before this one goes
    // out of scope.
    setFatalErrorHandler(&ends);
    {
        ClientFile kq(w_, KQ);
        // C3 exists in billing as Brown, so the add becomes an update there, and the name Jones is
        // already taken by C2.
        EXPECT_THROW(kq.add({{"Client_ID", "C3"}, {"Name", "Jones"}}), std::runtime_error);
    }
    setFatalErrorHandler(&handler_);
    EXPECT_EQ(ends.codes, std::vector<int>{1360});
    EXPECT_EQ(own, "<missing>");
    EXPECT_EQ(mirror, "Brown");
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    // The mode is global, so it is reset for the tests that follow.
    gv->gvTransactionMode = 0;
}

TEST_F(SyncTest, ADisabledFileWorksLikeAPlainFile) {
    ClientFile kq(w_, KQ);
    EXPECT_TRUE(kq.needToSync());
    // The first call reports that sync was on, the second that there was nothing left to switch
    // off.
    EXPECT_TRUE(kq.disableSync());
    EXPECT_FALSE(kq.disableSync());
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}}));
    kq.set({{"Name", "Smith & Co"}});
    ASSERT_TRUE(kq.updateRecord());
    EXPECT_EQ(ownName("C1"), "Smith & Co");
    ASSERT_TRUE(kq.deleteRecord());
    EXPECT_EQ(ownName("C1"), "<missing>");
    EXPECT_TRUE(tasks_.asked.empty());
    EXPECT_EQ(w_.mirrorOpens, 0);
    EXPECT_TRUE(auditRows().empty());
}

TEST_F(SyncTest, ABigUpdateKeepsTheMirrorOpenUntilItEnds) {
    ClientFile kq(w_, KQ);
    // Opens the mirror and asks for one task ahead of the work. The three adds then share both, so
    // the counters stay at 1 and the task keeps running until endBigUpdate.
    kq.startBigUpdate(false);
    ASSERT_NE(kq.getMirrorFile(), nullptr);
    EXPECT_EQ(tasks_.running, 1);
    // The id doubles as the name, because billing would refuse a name used twice.
    for (const char* id : {"C1", "C2", "C3"}) ASSERT_TRUE(kq.add({{"Client_ID", id}, {"Name", id}}));
    EXPECT_EQ(w_.mirrorOpens, 1);
    EXPECT_EQ(tasks_.asked.size(), 1u);
    kq.endBigUpdate();
    EXPECT_EQ(kq.getMirrorFile(), nullptr);
    EXPECT_EQ(tasks_.running, 0);
    EXPECT_EQ(billing()->recordCount(), 3);

    // Without sync tasks the caller fills the mirror straight from its own records.
    {
        ClientFile fresh(w_, KQ);
        // With sync off C4 reaches only the own file, which leaves a record for the caller to
        // carry over by hand.
        fresh.disableSync();
        ASSERT_TRUE(fresh.add({{"Client_ID", "C4"}, {"Name", "Four"}}));
    }
    kq.startBigUpdate(true);
    SyncFileObj* mirror = kq.getMirrorFile();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(tasks_.asked.size(), 1u);  // no task asked for
    ASSERT_TRUE(kq.find("C4"));
    // The mirror's record is filled from the own one and then added to the mirror directly, so no
    // replay takes part.
    ASSERT_EQ(mirror->newRecord(*kq.rec()), 1);
    ASSERT_TRUE(mirror->addRecordPF());
    kq.endBigUpdate();
    EXPECT_EQ(mirrorName("C4"), "Four");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SyncTest, ABillingClientsNewAlphaSearchReachesTrustAccounting) {
    Trust trust;
    ClientFile kq(w_, KQ);
    ASSERT_TRUE(kq.add({{"Client_ID", "C1"}, {"Name", "Smith"}, {"ALPHA_SEARCH", "SMITH"}}));
    ASSERT_TRUE(kq.find("C1"));
    kq.set({{"ALPHA_SEARCH", "SMYTHE"}});
    ASSERT_TRUE(kq.updateRecord());  // no trust accounting installed
    setTrustClientUpdater(&trust);
    kq.set({{"ALPHA_SEARCH", "SMITHERS"}});
    ASSERT_TRUE(kq.updateRecord());
    kq.set({{"Name", "Smithers"}});
    ASSERT_TRUE(kq.updateRecord());  // the alpha search is unchanged
    // Of three updates only the middle one counts: SMYTHE was written before an updater was
    // installed, and the last update changed just the name.
    EXPECT_EQ(trust.calls, std::vector<std::string>{"C1=SMITHERS"});
    auto wb = billing();
    ASSERT_TRUE(wb->find("C1"));
    EXPECT_EQ(wb->get("Alpha_Search"), "SMITHERS");
}

TEST_F(SyncTest, ArchiveChangesAndSpecialEntriesHaveTheirOwnAuditTypes) {
    tasks_.refuse = true;
    w_.archDef = std::make_unique<PlainDef>(
        std::vector<FldRow>{
            {.name = "Arch_ID", .desc = "Id", .type = ALPHATEXT, .length = 10, .attribs = FLD_MIRROR},
            {.name = "REC_TYPE", .desc = "Type", .type = ALPHATEXT, .length = 2},
            {.name = "Amount", .desc = "Amount", .type = ALPHATEXT, .length = 10, .attribs = FLD_MIRROR}},
        std::vector<IdxRow>{{.name = "Id", .segs = {{"Arch_ID"}}}});
    ClientFile arch(w_, KQ, 0, "W9ARCH", w_.archDef.get());
    // The constructor gave the file the id of the client file. The archive's id has to be set
    // before the first write, because it decides how changes are audited.
    arch.fileIdStr = "W9ARCH";
    ASSERT_TRUE(arch.add({{"Arch_ID", "A1"}, {"REC_TYPE", "C"}, {"Amount", "10"}}));
    ASSERT_TRUE(arch.add({{"Arch_ID", "A2"}, {"REC_TYPE", "F"}, {"Amount", "20"}}));
    for (const char* id : {"A1", "A2"}) {
        ASSERT_TRUE(arch.find(id));
        arch.set({{"Amount", "99"}});
        ASSERT_TRUE(arch.updateRecord());
    }
    // A special entry: its type and text, and never an area of practice.
    arch.openSyncAudFile(0);
    // Asks for the area of practice to be included, so the empty value checked below is due to the
    // special entry and not to the default.
    arch.audFile[0]->skipAopIdSw = 0;
    arch.auditSpcRec(arch.audFile[0].get(), "9", "special text");
    arch.closeSyncAudFile(0);

    const std::vector<AuditRow> rows = auditRows();
    // Two adds, two updates and the special entry make five rows, so the updates are rows 2 and 3.
    // They differ only in REC_TYPE: "C" is booked under KQCOST, "F" under the archive's own id.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].type, "6");
    EXPECT_EQ(rows[2].fileId, "KQCOST");  // a cost record of the archive
    EXPECT_EQ(rows[2].old, "10");
    EXPECT_EQ(rows[3].type, "6");
    EXPECT_EQ(rows[3].fileId, "W9ARCH");
    EXPECT_EQ(rows[4].type, "9");
    EXPECT_EQ(rows[4].old, "special text");
    EXPECT_EQ(rows[4].aop, "");
    EXPECT_EQ(rows[4].fileId, "W9ARCH");
}

// The inner block destroys the log before the file is read back. Each message must end in a
// carriage return and a line feed.
TEST_F(SyncTest, TheSyncLogTakesOneLinePerMessage) {
    {
        SyncData log("SYNCLOG.TXT");
        log.logMsg("first");
        log.logMsg("second");
    }
    EXPECT_EQ(testsupport::readNative(native("SYNCLOG.TXT")), "first\r\nsecond\r\n");
}

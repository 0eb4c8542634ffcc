// The billing file manager (its names, mirror ids, openers and sync audit
// definitions) and the links to practice management and the ledgers: a
// mirrored billing file reaches its practice copy only through the installed
// practice side, and a change that cannot reach it is kept in "w9synckq".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/wbfilemgr.h"
#include "billing/wblinks.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/auditfile.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

TEST(W9FileManager, NamesTheBillingSystemItsMirrorAndItsSyncAuditFiles) {
    W9FileManager& m = w9FileManager();
    // The accessor must hand out the registry's own object, not a second manager with its own
    // state.
    EXPECT_EQ(&m, &wbGlobals().get<W9FileManager>(WBG::FileManager));
    EXPECT_EQ(m.sysName, "Vanto");
    EXPECT_EQ(m.sysId, 1);
    EXPECT_EQ(m.syncSysId[0], 2);
    // There is one mirror system, so the second slot of each of these arrays stays empty.
    EXPECT_EQ(m.syncSysId[1], 0);
    EXPECT_EQ(m.syncAudName[0], "w9synckq");
    EXPECT_EQ(m.syncAudName[1], "");
    EXPECT_EQ(m.otherAudName[0], "kqsystem\\kqsyncw9");
    EXPECT_EQ(m.otherAudName[1], "");

    // The list starts with a stray entry to show that getFileList replaces the contents instead of
    // appending; otherwise the comparison would find 14 ids.
    std::vector<std::string> ids{"left over"};
    EXPECT_EQ(m.getFileList(&ids), 13);
    EXPECT_EQ(ids, (std::vector<std::string>{"KQEMPL", "KQTCODE", "KQCAT", "KQTBCODE", "KQLOC", "KQMACRO",
                                             "KQRELATE", "KQCLIENT", "KQSECCAS", "KQFEE", "KQCOST", "KQTIMER",
                                             "KQBILLTO"}));

    // Two separate definition objects exist, one for each index. An index outside 0 and 1, on
    // either side, gives null rather than a neighbour's definition.
    FileDefObj* first = m.getAuditFileDef(0);
    FileDefObj* second = m.getAuditFileDef(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    for (FileDefObj* def : {first, second}) {
        EXPECT_EQ(def->fileDesc, "Record History");
        EXPECT_TRUE(def->hugeFileSw);
    }
    EXPECT_EQ(m.getAuditFileDef(2), nullptr);
    EXPECT_EQ(m.getAuditFileDef(-1), nullptr);
}

// ---------------------------------------------------------------- mirroring

// A mirrored billing file in the shape every one has: its mirror is the
// practice file of its mirror id, opened through the practice links.
class BillingLocationDef : public FileDefObj {
public:
    // Two fields are declared as mirrored and BILLING_NOTE as billing's own. The key width of 11
    // holds ten characters and a closing null, which the search key in find has to match.
    void addFieldsIndexes() override {
        static const FldRow fields[] = {mirrored("LOCATION_ID", ALPHATEXT, 11),
                                        mirrored("DESCRIPTION", ALPHATEXT, 41),
                                        own("BILLING_NOTE", ALPHATEXT, 21)};
        static const IdxRow indexes[] = {{.name = "Location", .segs = {{"LOCATION_ID"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class BillingLocation : public SyncFileObj {
public:
    // The order matters: the definition is set before openFile uses the object, and the record is
    // built afterwards over the same definition. The unique_ptr owns the record, while rec_ is the
    // plain pointer the base class works through.
    explicit BillingLocation(FileDefObj& def) {
        def_ = &def;
        openFile("w9loc", 0);
        own_ = std::make_unique<CtLookupRecObj>(def, this);
        rec_ = own_.get();
        fileMgr = &w9FileManager();
        fileIdStr = "KQLOC";
        syncCount = 1;
        // Mirroring is decided once, at construction, and needs both installed flags. A flag
        // changed later does not affect an object that already exists, so tests set the flags
        // first.
        syncSw[0] = gv->gvWBInstalled && gv->gvKQInstalled ? 1 : 0;
    }
    // own_ is destroyed after this body but before the base class destructor runs. Clearing rec_
    // keeps the base from reaching a record that is already gone.
    ~BillingLocation() override { rec_ = nullptr; }
    // Without installed practice links openPracticeFile gives null, and the mirror slot then stays
    // empty. The 1 passed on is the billing system's own id.
    void openMirrorFile(int i) override {
        mirFile[i] = openPracticeFile("KQLOC", 0x80000);
        if (mirFile[i]) mirFile[i]->setSyncSys(1, false);
    }
    // The cast relies on the mirror having come from the fake practice links, whose files are
    // PracticeFile objects. The answer is 1 for a match on the location id and 0 for none.
    int searchMirrorFile(int i, int) override {
        auto* mirror = static_cast<PracticeFile*>(mirFile[i].get());
        return mirror->find({{"Location_ID", rec_->fldRef("LOCATION_ID").cvtToStr()}}) ? 1 : 0;
    }
    // Fills a billing-only field along with the mirrored ones, so each add has something that
    // belongs to one side alone. The result is that of addRecordPF, false when the add is refused.
    bool add(const char* id, const char* desc) {
        rec_->initializeRecord();
        rec_->fldRef("LOCATION_ID").cvtFromStr(id);
        rec_->fldRef("DESCRIPTION").cvtFromStr(desc);
        rec_->fldRef("BILLING_NOTE").cvtFromStr("billing only");
        return addRecordPF();
    }
    // Builds a full-width key: 11 null bytes with at most ten characters copied in, so the last
    // byte stays null. "LOC1" becomes four letters and seven nulls. Index 1 is the definition's
    // only index, as index numbers start at 1.
    bool find(const char* id) {
        std::string key(11, '\0');
        std::string(id).copy(key.data(), 10);
        setIndex(1);
        return searchRecord(key.data(), int(key.size()), 0);
    }

private:
    std::unique_ptr<CtLookupRecObj> own_;
};

class MirrorTest : public BillingFolderTest {
protected:
    // The base set-up comes first and its tear-down last, so the flags and the opener are changed
    // and put back while what the base made still stands.
    void SetUp() override {
        BillingFolderTest::SetUp();
        gv->gvUserId = "JANE";
        gv->gvWBInstalled = 1;
        gv->gvKQInstalled = 1;
        // Openers are kept per id outside the fixture, so one replaced by a test would carry over
        // into later tests. The present one is saved here and restored in TearDown.
        locationOpener_ = W9FileManager::opener("KQLOC");
    }
    void TearDown() override {
        gv->gvWBInstalled = 0;
        gv->gvKQInstalled = 0;
        W9FileManager::setOpener("KQLOC", locationOpener_);
        BillingFolderTest::TearDown();
    }
    W9FileManager::Opener locationOpener_ = nullptr;
    struct Audit {
        std::string fileId, type;
    };
    // Reads every entry of the sync audit file into memory and closes it again on return. A file
    // that does not exist yet counts as no entries. The entries are stepped under index 0, and the
    // caller takes the last as the newest.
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
};

TEST_F(MirrorTest, AChangeReachesThePracticeCopyThroughTheLinksOrIsKeptInTheSyncAuditFile) {
    struct Case {
        const char* what;
        bool installed;
        bool refusing;
        bool practiceInstalled;  // gvKQInstalled
        bool added;
        bool inPractice;
        size_t audits;
        size_t reports;
    };
    // In the third row both flags are on but no links are installed, so the billing record is
    // added and the change is kept as one audit entry. In the fourth the practice flag is off, so
    // nothing is mirrored and nothing is kept, although the links are there. In the second the
    // refusal also undoes the billing add and raises one report.
    const Case cases[] = {
        {"links installed", true, false, true, true, true, 0, 0},
        {"practice copy refuses", true, true, true, false, false, 0, 1},
        {"nothing installed", false, false, true, true, false, 1, 0},
        {"practice management not installed", true, false, false, true, false, 0, 0},
    };
    BillingLocationDef def;
    FakePracticeLinks practice;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder, so each gets a fresh id, LOC1 to LOC4. A record left by an
        // earlier case can then neither satisfy nor block a later one.
        const std::string id = "LOC" + std::to_string(++n);
        // This has to happen before the billing file is constructed below, because the constructor
        // reads the flag.
        gv->gvKQInstalled = c.practiceInstalled ? 1 : 0;
        practice.refusing["KQLOC"] = c.refusing;
        // Audit entries and reports pile up over the cases, so each case compares the growth and
        // not the totals.
        const size_t auditsBefore = audits().size();
        const size_t reportsBefore = handler_.reports.size();
        {
            // A null argument stands for no links. The objects end in reverse order, so the
            // billing file closes while the links are still installed, and both are gone before
            // the practice copy is examined.
            PracticeInstalled installed(c.installed ? &practice : nullptr);
            BillingLocation billing(def);
            ASSERT_TRUE(billing.isOpen());
            EXPECT_EQ(billing.add(id.c_str(), "Main office"), c.added);
            EXPECT_EQ(billing.find(id.c_str()), c.added);
        }
        // The refusal is lifted before the copy is opened, so that looking at it is not affected
        // by the setting under test.
        practice.refusing["KQLOC"] = false;
        auto copy = practice.open("KQLOC");
        ASSERT_TRUE(copy && copy->isOpen());
        EXPECT_EQ(copy->find({{"Location_ID", id.c_str()}}), c.inPractice);
        if (c.inPractice) {
            EXPECT_EQ(copy->get("Description"), "Main office");
            // The practice side's own field stays empty, as the mirrored add carries over only
            // fields the two sides share.
            EXPECT_EQ(copy->get("Practice_Only"), "");
        }
        const std::vector<Audit> now = audits();
        // This stops the test on a mismatch, so the read of the last entry below cannot run on an
        // empty vector.
        ASSERT_EQ(now.size() - auditsBefore, c.audits);
        if (c.audits) {
            EXPECT_EQ(now.back().fileId, "KQLOC");
            EXPECT_EQ(now.back().type, AUDIT_ADD);
        }
        EXPECT_EQ(handler_.reports.size() - reportsBefore, c.reports);
    }
}

TEST_F(MirrorTest, TheManagerOpensTheBillingFileOfAMirrorIdExactlyAsWritten) {
    // The opener is a plain function pointer, so its lambda cannot capture anything. A static
    // definition can be used without capture and outlives the files opened over it.
    static BillingLocationDef def;
    ASSERT_TRUE(
        W9FileManager::setOpener("KQLOC", [](uint32_t) -> CtFileObj* { return new BillingLocation(def); }));
    // Both calls are refused, one for the letter case and one for an unknown id. The first row
    // below then shows that the refused "kqloc" left the opener of "KQLOC" in place.
    EXPECT_FALSE(W9FileManager::setOpener("kqloc", [](uint32_t) -> CtFileObj* { return nullptr; }));
    EXPECT_FALSE(W9FileManager::setOpener("KQNOSUCH", [](uint32_t) -> CtFileObj* { return nullptr; }));
    struct Case {
        const char* id;
        bool opens;
        bool location;  // opened through the opener installed above
    };
    // "KQTIMER" opens the note file through the opener its class installs.
    const Case cases[] = {{"KQLOC", true, true},
                          {"kqloc", false, false},
                          {"KQLOC ", false, false},
                          {"KQTIMER", true, false},
                          {"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The manager returns a raw pointer that the caller owns, so it is wrapped at once.
        std::unique_ptr<CtFileObj> file(w9FileManager().openFile(c.id));
        EXPECT_EQ(file != nullptr, c.opens);
        if (file) {
            EXPECT_TRUE(file->isOpen());
            EXPECT_EQ(dynamic_cast<BillingLocation*>(file.get()) != nullptr, c.location);
        }
    }
}

TEST_F(MirrorTest, ThePracticeOnlyCallsAndTheLedgerStepsAnswerThroughWhatIsInstalled) {
    FakePracticeLinks practice;
    FakeLedgerLinks ledgers;
    // Nothing installed: no practice file, no trust accounts, nothing deleted.
    EXPECT_EQ(openPracticeFile("KQCLIENT", 0), nullptr);
    // The fakes exist at this point but are not installed, so the calls must answer without them
    // and the recorder must stay empty.
    EXPECT_FALSE(trustAccountsExist("100.01"));
    deletePayablesCostLinks('C', 12);
    EXPECT_TRUE(ledgers.deleted.empty());

    // From here to the end of the test both fakes are installed, and the same calls now reach
    // them.
    PracticeInstalled p(&practice);
    LedgerInstalled l(&ledgers);
    ledgers.trustClients = {"100.01"};
    EXPECT_TRUE(trustAccountsExist("100.01"));
    EXPECT_FALSE(trustAccountsExist("100.02"));
    deletePayablesCostLinks('C', 12);
    EXPECT_EQ(ledgers.deleted, (std::vector<std::pair<char, int32_t>>{{'C', 12}}));

    auto journal = practice.open("KQTIMER");
    ASSERT_TRUE(journal->add({{"Record_Type", "T"}, {"Client_ID", "100.01"}, {"Desc", "a timer"}}));
    ASSERT_TRUE(journal->add({{"Record_Type", "B"}, {"Client_ID", "100.02"}, {"Desc", "the note"}}));
    std::unique_ptr<SyncFileObj> opened = openPracticeFile("KQTIMER", 0x80000);
    ASSERT_NE(opened, nullptr);
    // A record of type "T" for the client is passed over, while one of type "B" is found. The
    // search also leaves the file on the record it found, which the description read below depends
    // on.
    EXPECT_EQ(practiceLinks()->searchW9Case(*opened, "100.01"), 0);
    EXPECT_EQ(practiceLinks()->searchW9Case(*opened, "100.02"), 1);
    EXPECT_EQ(static_cast<PracticeFile&>(*opened).get("Desc"), "the note");

    auto secure = practice.open("KQSECCAS");
    ASSERT_TRUE(secure->add({{"Client_ID", "100.01"}, {"User_ID", "JANE"}}));
    EXPECT_EQ(practiceLinks()->searchCase(*secure, "100.01", "JANE"), 1);
    EXPECT_EQ(practiceLinks()->searchCase(*secure, "100.01", "BOB"), 0);
    // Only openings that went through the links are recorded. The test's own calls to
    // practice.open do not count, and the KQCLIENT request came before the links were installed,
    // so a single KQTIMER remains.
    EXPECT_EQ(practice.opened, (std::vector<std::string>{"KQTIMER"}));
}

}  // namespace

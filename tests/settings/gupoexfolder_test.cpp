// Settings folders over real "hvconfig" files: child lists, folders read as
// they are built and written back as they end, whole trees, the transaction
// of a write-back, and the flags.
#include "settings/gupoexfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/winerror.h"
#include "records/cttrans.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "settings/gupoexdata.h"
#include "settings_fixtures.h"
#include "support/planted_folder.h"

namespace {

using settingstest::SettingsTest;
using settingstest::StoredRec;
namespace faults = platform::faults;

template <class T>
GupoExData<T>* valueOf(GupoExFolder& folder, const std::string& name) {
    return dynamic_cast<GupoExData<T>*>(folder.findChild(name, false));
}

class GupoFolderTest : public SettingsTest {
protected:
    // Settings of another folder up to record 11, so that the next records
    // are 12 and 13 (a new file's first numbers go to its own resources).
    void upToRecordEleven() {
        const uint32_t first = plant({2, "Search", "Setting 1", "Search", 1, "x"});
        ASSERT_LE(first, 11u);
        std::vector<StoredRec> more;
        for (uint32_t n = first + 1; n <= 11; ++n)
            more.push_back({2, "Search", "Setting " + std::to_string(n), "Search", 1, "x"});
        if (!more.empty()) {
            ASSERT_EQ(plant(more).back(), 11u);
        }
    }
    // A folder record of the user's scope with its child list; its number.
    static uint32_t addFolderRecord(GupoExFileObj& f, const std::string& folder, const std::string& name,
                                    const std::string& at, const std::string& list) {
        GupoExRecObj& rec = *f.gupoRec();
        rec.initializeRecord();
        rec.setScope(3);
        rec.setFolder(folder);
        rec.setName(name);
        rec.setPath(at);
        rec.setOffline(false);
        rec.setTextVal(list, GUPO_FOLDER);
        EXPECT_TRUE(f.addRecordPF());
        return f.getCurrSeqNo();
    }
    void writeOutgoing(int flags, const std::string& server, bool ssl) {
        GupoExFolder out(3, "SMTP|OutgoingSettings", flags);
        ASSERT_TRUE(out.addChild(new GupoExData<std::string>("Server", server)));
        ASSERT_TRUE(out.addChild(new GupoExData<bool>("UseSSL", ssl)));
    }
};

TEST_F(GupoFolderTest, AFolderWrittenAsItEndsStoresItsChildListAndNoRecordForItsParents) {
    upToRecordEleven();
    writeOutgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP, "mail.example.com", true);

    EXPECT_EQ(
        named("OutgoingSettings"),
        (std::vector<StoredRec>{{3, "SMTP", "OutgoingSettings", "SMTP", 0, "1|12|Server\n2|13|UseSSL"}}));
    EXPECT_EQ(named("SMTP"), std::vector<StoredRec>{});
    const std::vector<StoredRec> server = named("Server");
    ASSERT_EQ(server.size(), 1u);
    EXPECT_EQ(server[0],
              (StoredRec{3, "OutgoingSettings", "Server", "SMTP|OutgoingSettings", 1, "mail.example.com"}));
    EXPECT_EQ(server[0].seqNo, 12u);
    EXPECT_EQ(named("UseSSL"),
              (std::vector<StoredRec>{{3, "OutgoingSettings", "UseSSL", "SMTP|OutgoingSettings", 2, "1"}}));

    // Built to read everything, the folder has its children before anyone asks.
    GupoExFolder in(3, "SMTP|OutgoingSettings", GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP);
    EXPECT_EQ(in.childList(), "1|12|Server\n2|13|UseSSL");
    ASSERT_EQ(in.children().size(), 2u);
    auto* readServer = valueOf<std::string>(in, "Server");
    auto* readSsl = valueOf<bool>(in, "UseSSL");
    ASSERT_NE(readServer, nullptr);
    ASSERT_NE(readSsl, nullptr);
    EXPECT_EQ(readServer->value, "mail.example.com");
    EXPECT_EQ(readServer->recordNo(), 12);
    EXPECT_TRUE(readSsl->value);
    EXPECT_EQ(in.getChild("Server"), readServer);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GupoFolderTest, WritingAgainAddsOnlyTheTokensOfRecordsThatChanged) {
    upToRecordEleven();
    writeOutgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN, "mail.example.com", true);
    // Read its own record, write everything: the same tokens add nothing.
    writeOutgoing(GUPO_READ | GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP, "smtp.example.com", false);
    EXPECT_EQ(named("OutgoingSettings")[0].value, "1|12|Server\n2|13|UseSSL");
    EXPECT_EQ(named("Server")[0].value, "smtp.example.com");
    EXPECT_EQ(named("UseSSL")[0].value, "0");

    // Another program replaced the record of Server: its new token goes after
    // the old one, which is kept.
    remove(12);
    writeOutgoing(GUPO_READ | GUPO_WRITE | GUPO_WRITE_CHILDREN, "relay.example.com", false);
    const std::vector<StoredRec> server = named("Server");
    ASSERT_EQ(server.size(), 1u);
    const std::string renewed = "1|" + std::to_string(server[0].seqNo) + "|Server";
    EXPECT_EQ(named("OutgoingSettings")[0].value, "1|12|Server\n2|13|UseSSL\n" + renewed);
    {
        // A folder builds the child from the first line of its name; the
        // number there is stale, and the index finds the live record.
        GupoExFolder in(3, "SMTP|OutgoingSettings", GUPO_READ | GUPO_READ_CHILDREN);
        auto* readServer = valueOf<std::string>(in, "Server");
        ASSERT_NE(readServer, nullptr);
        EXPECT_EQ(readServer->value, "relay.example.com");
        EXPECT_EQ(readServer->recordNo(), int32_t(server[0].seqNo));
    }

    // A folder that was not read lists only what it wrote in this run.
    {
        GupoExFolder out(3, "SMTP|OutgoingSettings", GUPO_WRITE | GUPO_WRITE_CHILDREN);
        ASSERT_TRUE(out.addChild(new GupoExData<bool>("UseSSL", true)));
    }
    EXPECT_EQ(named("OutgoingSettings")[0].value, "2|13|UseSSL");

    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GupoFolderTest, OutlookExchangeKeepsItsIntervalAsAnIntRecord) {
    {
        GupoExFolder exchange(3, "Outlook|Exchange", GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP);
        ASSERT_TRUE(exchange.addChild(new GupoExData<int32_t>("ConnectorSyncInterval", 42)));
    }
    const std::vector<StoredRec> all = records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (StoredRec{3, "Exchange", "ConnectorSyncInterval", "Outlook|Exchange", 3, "42"}));
    EXPECT_EQ(all[1], (StoredRec{3, "Outlook", "Exchange", "Outlook", 0,
                                 "3|" + std::to_string(all[0].seqNo) + "|ConnectorSyncInterval"}));

    GupoExFolder exchange(3, "Outlook|Exchange", GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP);
    GupoExFolder* outlook = exchange.parent();
    ASSERT_NE(outlook, nullptr);
    EXPECT_TRUE(outlook->isRoot());
    EXPECT_EQ(outlook->name(), "Outlook");
    EXPECT_EQ(outlook->scope(), 3);
    EXPECT_EQ(outlook->flags(), 0);
    EXPECT_EQ(exchange.scope(), 3);
    EXPECT_EQ(exchange.parentPath(), "Outlook");
    EXPECT_EQ(exchange.childPath(), "Outlook|Exchange");
    EXPECT_EQ(exchange.recordNo(), int32_t(all[1].seqNo));
    auto* interval = valueOf<int32_t>(exchange, "ConnectorSyncInterval");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->value, 42);
    EXPECT_EQ(interval->typeCode(), GUPO_INT);
}

TEST_F(GupoFolderTest, AWholeTreeIsWrittenAndReadDownItsSubfolders) {
    {
        GupoExFolder search(2, "Search", GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP);
        auto* indexDate = new GupoExFolder(&search, "Index Date", -1);
        (new GupoExData<int32_t>(indexDate, "COI fields rebuild", -1))->value = 7;
        (new GupoExData<std::string>(&search, "First Time", -1))->value = "N";
    }
    // Children before their folders, so that each folder lists their numbers.
    const std::vector<StoredRec> all = records();
    ASSERT_EQ(all.size(), 4u);
    const std::string coiNo = std::to_string(all[0].seqNo);
    const std::string indexDateNo = std::to_string(all[1].seqNo);
    const std::string firstTimeNo = std::to_string(all[2].seqNo);
    EXPECT_EQ(all[0], (StoredRec{2, "Index Date", "COI fields rebuild", "Search|Index Date", 3, "7"}));
    EXPECT_EQ(all[1],
              (StoredRec{2, "Search", "Index Date", "Search", 0, "3|" + coiNo + "|COI fields rebuild"}));
    EXPECT_EQ(all[2], (StoredRec{2, "Search", "First Time", "Search", 1, "N"}));
    EXPECT_EQ(all[3], (StoredRec{2, "", "Search", "", 0,
                                 "0|" + indexDateNo + "|Index Date\n1|" + firstTimeNo + "|First Time"}));

    {
        GupoExFolder search(2, "Search", GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP);
        EXPECT_TRUE(search.isRoot());
        auto* indexDate = dynamic_cast<GupoExFolder*>(search.findChild("Index Date", false));
        ASSERT_NE(indexDate, nullptr);
        EXPECT_EQ(indexDate->childPath(), "Search|Index Date");
        auto* coi = valueOf<int32_t>(*indexDate, "COI fields rebuild");
        ASSERT_NE(coi, nullptr);
        EXPECT_EQ(coi->value, 7);
        EXPECT_EQ(valueOf<std::string>(search, "First Time")->value, "N");
    }
    {
        // Without the deep flag the subfolder is read but not its children,
        // which are built and read when asked for.
        GupoExFolder search(2, "Search", GUPO_READ | GUPO_READ_CHILDREN);
        auto* indexDate = dynamic_cast<GupoExFolder*>(search.findChild("Index Date", false));
        ASSERT_NE(indexDate, nullptr);
        EXPECT_EQ(indexDate->childList(), "3|" + coiNo + "|COI fields rebuild");
        EXPECT_TRUE(indexDate->children().empty());
        GupoExNode* coi = indexDate->readChild(nullptr, "COI fields rebuild", false);
        ASSERT_NE(coi, nullptr);
        EXPECT_EQ(static_cast<GupoExData<int32_t>*>(coi)->value, 7);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GupoFolderTest, ListedChildrenAreBuiltByTheirTypeAndOnesThatCannotBeReadAreLeftOut) {
    const uint32_t kept = plant({3, "Lists", "Kept", "Lists", 6, "-7"});
    const uint32_t wrongType = plant({3, "Lists", "WrongType", "Lists", 1, "text"});
    const std::string list = "6|" + std::to_string(kept) + "|Kept\n3|" + std::to_string(wrongType) +
                             "|WrongType\n4|99|Gone\n-1|-1|\n9|5|Odd\nbroken line";
    plant({3, "", "Lists", "", 0, list});
    GupoExFolder lists(3, "Lists", GUPO_READ | GUPO_READ_CHILDREN);
    // The folder reads though children fail; they are deleted, their tokens kept.
    EXPECT_EQ(lists.childList(), list);
    ASSERT_EQ(lists.children().size(), 1u);
    auto* k = valueOf<int16_t>(lists, "Kept");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->value, -7);
    EXPECT_EQ(lists.findChild("WrongType", false), nullptr);
    EXPECT_EQ(lists.findChild("Gone", false), nullptr);

    // Each listed type code builds its own kind of node, with the listed number.
    plant({3, "", "Kinds", "", 0, "0|1|Sub\n1|2|S\n2|3|B\n3|4|I\n4|5|D\n5|6|C\n6|7|H\n-1|8|None\n7|9|Seven"});
    GupoExFolder kinds(3, "Kinds", GUPO_READ);
    EXPECT_TRUE(kinds.children().empty());
    EXPECT_NE(dynamic_cast<GupoExFolder*>(kinds.getChild("Sub")), nullptr);
    EXPECT_NE(dynamic_cast<GupoExData<std::string>*>(kinds.getChild("S")), nullptr);
    EXPECT_NE(dynamic_cast<GupoExData<bool>*>(kinds.getChild("B")), nullptr);
    EXPECT_NE(dynamic_cast<GupoExData<int32_t>*>(kinds.getChild("I")), nullptr);
    EXPECT_NE(dynamic_cast<GupoExData<uint32_t>*>(kinds.getChild("D")), nullptr);
    EXPECT_NE(dynamic_cast<GupoExData<char>*>(kinds.getChild("C")), nullptr);
    EXPECT_NE(dynamic_cast<GupoExData<int16_t>*>(kinds.getChild("H")), nullptr);
    EXPECT_EQ(kinds.getChild("None"), nullptr);
    EXPECT_EQ(kinds.getChild("Seven"), nullptr);
    EXPECT_EQ(kinds.getChild("Missing"), nullptr);
    EXPECT_EQ(kinds.getChild(""), nullptr);
    EXPECT_EQ(kinds.getChild("H")->recordNo(), 7);
    EXPECT_EQ(kinds.getChild("Sub")->parent(), &kinds);
    EXPECT_EQ(kinds.children().size(), 7u);
}

TEST(GupoChildToken, TokensNameTypeRecordAndName) {
    struct Case {
        int type;
        int32_t recNo;
        const char* name;
        const char* token;
    };
    const Case cases[] = {
        {2, 13, "UseSSL", "2|13|UseSSL"},
        {2, 0, "UseSSL", "-1|-1|"},
        {2, -1, "UseSSL", "-1|-1|"},
        {3, 17, "COI fields rebuild", "3|17|COI fields rebuild"},
        {0, 5, "Index Date", "0|5|Index Date"},
        {-1, 5, "Unknown", "-1|5|Unknown"},
        {6, 2147483647, "H", "6|2147483647|H"},
        {7, 5, "Seven", "-1|-1|"},
        {-2, 5, "Minus", "-1|-1|"},
        {1, 5, "", "-1|-1|"},
    };
    for (const Case& c : cases) EXPECT_EQ(GupoExFolder::getChildToken(c.type, c.recNo, c.name), c.token);
}

TEST(GupoFolderFlags, ClearingAMainFlagClearsTheFlagsThatDependOnIt) {
    struct Case {
        int built;
        int mask;
        int left;
    };
    const Case cases[] = {
        {7, 1, 0},    {57, 56, 1},  {63, 1, 56}, {63, 8, 7},  {7, 3, 5},   {7, 5, 3},
        {56, 24, 40}, {56, 40, 24}, {63, 2, 61}, {63, 9, 54}, {63, 0, 63}, {57, 32, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.built) + " less " + std::to_string(c.mask));
        // Scope -1: a folder that touches no storage.
        GupoExFolder folder(GUPO_SCOPE_NONE, "Flags", c.built);
        EXPECT_EQ(folder.flags(), c.built);
        folder.clearFlags(c.mask);
        EXPECT_EQ(folder.flags(), c.left);
    }
}

TEST_F(GupoFolderTest, AFolderThatIsNotValidFindsReadsAndWritesNothing) {
    for (auto* folder :
         {new GupoExFolder(3, "", GUPO_READ | GUPO_WRITE), new GupoExFolder(10, "Ten", GUPO_READ),
          new GupoExFolder(GUPO_SCOPE_NONE, "None", GUPO_WRITE)}) {
        SCOPED_TRACE(folder->name() + " " + std::to_string(folder->scope()));
        EXPECT_FALSE(folder->isValid());
        auto* child = new GupoExData<int32_t>("Count", 1);
        EXPECT_FALSE(folder->addChild(child));
        delete child;
        EXPECT_FALSE(folder->readFolder(nullptr, true, true));
        EXPECT_FALSE(folder->writeFolder(nullptr, true, true));
        EXPECT_FALSE(folder->read());
        EXPECT_FALSE(folder->write());
        EXPECT_EQ(folder->getRoot(), nullptr);
        delete folder;
    }
    EXPECT_FALSE(fileExists());
}

TEST_F(GupoFolderTest, AFolderOfTheIniFileOrTheRegistryHasNoRecordOfItsOwn) {
    for (int scope : {7, 8, 9}) {
        SCOPED_TRACE(scope);
        GupoExFolder folder(scope, "default", GUPO_READ | GUPO_WRITE);
        EXPECT_TRUE(folder.isValid());
        EXPECT_FALSE(folder.read());
        EXPECT_FALSE(folder.write());
        // Its own part of a folder read or write is nothing to do.
        EXPECT_TRUE(folder.readFolder(nullptr, false, false));
        EXPECT_TRUE(folder.writeFolder(nullptr, false, false));
        EXPECT_TRUE(folder.writeBack());
    }
    EXPECT_FALSE(fileExists());
}

// A value whose write meets a failing disk or lock: the fault is armed for
// its own write alone.
class FailingValue : public GupoExData<int32_t> {
public:
    FailingValue(const std::string& name, int32_t value, faults::Fault fault)
        : GupoExData<int32_t>(name, value), fault_(fault) {}
    bool write(GupoExFileObj* file) override {
        faults::arm(fault_);
        const bool written = GupoExData<int32_t>::write(file);
        fired = faults::fired();
        faults::disarm();
        return written;
    }
    int fired = 0;

private:
    faults::Fault fault_;
};

// From the write on, the disk is full.
const faults::Fault kDiskFull{faults::Op::Write, "", 1, ENOSPC, true};
// The record lock of the write fails.
const faults::Fault kLockFails{faults::Op::Lock, "hvconfig.dat", 1, EIO};

class GupoWriteBackTest : public GupoFolderTest {
protected:
    void SetUp() override {
        GupoFolderTest::SetUp();
        gv->gvTransactionMode = 16;
        GupoExFileObj created;  // made in transaction mode
    }
    // Server is added, then Port fails, then UseSSL would follow. Port's
    // record is there already when its rewrite is to fail at the lock.
    GupoExFolder* outgoing(int flags, const faults::Fault& fault) {
        if (fault.op == faults::Op::Lock) plant(kPort);
        auto* out = new GupoExFolder(3, "SMTP|OutgoingSettings", flags);
        out->addChild(new GupoExData<std::string>("Server", "mail.example.com"));
        failing = new FailingValue("Port", 25, fault);
        out->addChild(failing);
        out->addChild(new GupoExData<bool>("UseSSL", true));
        return out;
    }
    std::vector<StoredRec> before(const faults::Fault& fault) {
        return fault.op == faults::Op::Lock ? std::vector<StoredRec>{kPort} : std::vector<StoredRec>{};
    }
    FailingValue* failing = nullptr;
    const StoredRec kPort{3, "OutgoingSettings", "Port", "SMTP|OutgoingSettings", 3, "587"};
};

TEST_F(GupoWriteBackTest, AWriteThatFailsHalfWayLeavesNothingAndSaysSo) {
    for (const faults::Fault& fault : {kLockFails, kDiskFull}) {
        SCOPED_TRACE(fault.op == faults::Op::Lock ? "failing lock" : "disk full");
        handler_.clear();
        GupoExFolder* out = outgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN, fault);
        EXPECT_FALSE(out->writeBack());
        EXPECT_GT(failing->fired, 0);
        EXPECT_FALSE(handler_.reports.empty());
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_FALSE(isInTransaction());
        const size_t reported = handler_.reports.size();
        // Server's new record went with the rest; the end writes nothing again.
        EXPECT_EQ(records(), before(fault));
        delete out;
        EXPECT_EQ(records(), before(fault));
        EXPECT_EQ(handler_.reports.size(), reported);

        // The file goes on as before.
        writeOutgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN, "relay.example.com", false);
        EXPECT_EQ(named("Server").at(0).value, "relay.example.com");
        remove(named("Server").at(0).seqNo);
        remove(named("UseSSL").at(0).seqNo);
        remove(named("OutgoingSettings").at(0).seqNo);
        if (fault.op == faults::Op::Lock) remove(named("Port").at(0).seqNo);
    }
}

TEST_F(GupoWriteBackTest, AFolderThatEndsWithAFailingWriteLeavesNothing) {
    delete outgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP, kLockFails);
    EXPECT_FALSE(handler_.reports.empty());
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_FALSE(isInTransaction());
    EXPECT_EQ(records(), std::vector<StoredRec>{kPort});
}

TEST_F(GupoWriteBackTest, InsideACallersTransactionOnlyTheFoldersWritesAreUndone) {
    {
        CtTransProc outer;
        plant({3, "", "Before", "", 1, "kept"});
        GupoExFolder* out = outgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN, kLockFails);
        EXPECT_FALSE(out->writeBack());
        EXPECT_EQ(failing->fired, 1);
        delete out;
        EXPECT_EQ(CtTransProc::nestDepth(), 1);
        EXPECT_TRUE(isInTransaction());
        plant({3, "", "After", "", 1, "kept"});
    }
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_EQ(records(), (std::vector<StoredRec>{
                             {3, "", "Before", "", 1, "kept"}, kPort, {3, "", "After", "", 1, "kept"}}));
    EXPECT_FALSE(handler_.reports.empty());
}

TEST_F(GupoWriteBackTest, AWholeWriteIsCommitted) {
    writeOutgoing(GUPO_WRITE | GUPO_WRITE_CHILDREN, "mail.example.com", true);
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_EQ(records().size(), 3u);
    EXPECT_TRUE(handler_.reports.empty());
}

// Every write succeeds but the disk refuses the commit: the folder answers
// false, with the system's error number, and nothing of it is kept.
TEST_F(GupoWriteBackTest, AWriteWhoseCommitTheDiskRefusesAnswersFalseAndKeepsNothing) {
    auto out = std::make_unique<GupoExFolder>(3, "SMTP|OutgoingSettings", GUPO_WRITE | GUPO_WRITE_CHILDREN);
    out->addChild(new GupoExData<std::string>("Server", "mail.example.com"));
    out->addChild(new GupoExData<int32_t>("Port", 25));
    {
        // Only a commit flushes the journal.
        faults::Armed armed({{faults::Op::Sync, "hvconfig.dat-journal", 1, EIO, true}});
        EXPECT_FALSE(out->writeBack());
        EXPECT_GE(armed.fired(), 1);
        EXPECT_EQ(platform::getLastError(), platform::errorFromErrno(EIO));
    }
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_FALSE(isInTransaction());
    EXPECT_TRUE(records().empty());
}

TEST_F(GupoFolderTest, AnAddTheFileRefusesIsTheDuplicateKeyError) {
    {
        settingstest::UniqueKeyDef def;
        settingstest::UniqueKeyFile made(def);
        ASSERT_TRUE(made.isOpen());
    }
    {
        GupoExFolder mail(3, "Mail|General", 0);
        auto* server = new GupoExData<std::string>(&mail, "Server", -1);
        ASSERT_TRUE(server->write());
    }
    EXPECT_TRUE(handler_.reports.empty());
    GupoExFolder fax(3, "Fax|General", 0);
    auto* server = new GupoExData<std::string>(&fax, "Server", -1);
    EXPECT_FALSE(server->write());
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1340);
    EXPECT_EQ(handler_.reports[0].location, 0);
    EXPECT_EQ(handler_.reports[0].message, "Duplicate Key");
    EXPECT_EQ(records().size(), 1u);
}

}  // namespace

TEST_F(GupoFolderTest, AChildTheStoreRefusesIsReportedAndItsSiblingsAreWritten) {
    const std::string tooLong(GUPO_MAX_NAME + 1, 'L');
    {
        GupoExFolder out(3, "SMTP|OutgoingSettings", GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP);
        out.addChild(new GupoExData<std::string>("Server", "mail.example.com"));
        out.addChild(new GupoExData<int32_t>(tooLong, 25));
        auto* sub = new GupoExFolder(&out, "Trailing ", -1);
        (new GupoExData<bool>(sub, "Inside", -1))->value = true;
        out.addChild(new GupoExData<bool>("UseSSL", true));
    }
    // The refused ones are named in the error log, never shown.
    ASSERT_EQ(handler_.reports.size(), 2u);
    for (const auto& report : handler_.reports) {
        EXPECT_EQ(report.code, hverr::ASSERT);
        EXPECT_FALSE(report.interactive);
        EXPECT_NE(report.message.find("SMTP|OutgoingSettings"), std::string::npos) << report.message;
    }
    EXPECT_NE(handler_.reports[0].message.find(tooLong), std::string::npos);
    EXPECT_NE(handler_.reports[1].message.find("\"Trailing \""), std::string::npos);
    // The siblings after them and the folder's own record are there; the refused are not listed.
    ASSERT_EQ(named("Server").size(), 1u);
    ASSERT_EQ(named("UseSSL").size(), 1u);
    EXPECT_TRUE(named("Inside").empty());
    const std::vector<StoredRec> folder = named("OutgoingSettings");
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_EQ(folder[0].value, "1|" + std::to_string(named("Server")[0].seqNo) + "|Server\n2|" +
                                   std::to_string(named("UseSSL")[0].seqNo) + "|UseSSL");
    EXPECT_EQ(records().size(), 3u);
}

// A damaged "hvconfig" whose folder records chain 100,000 levels deep: reading
// the folder deep stops at the depth bound with a report, and the tree goes
// without a crash. Paths are right as far as a reader could follow them; the
// rest of the chain only has to be there.
TEST_F(GupoFolderTest, AChainOfNestedFoldersIsReadToTheBoundAndReleased) {
    constexpr int kLevels = 100000;
    const int rightPaths = 2 * GupoExFolder::kMaxReadDepth;
    std::vector<std::string> paths(kLevels);  // PATH of the folder at each level below the root
    std::string path = "Deep";
    for (int level = 1; level < kLevels; ++level) {
        paths[level] = level <= rightPaths ? path : "damaged";
        if (level <= rightPaths) path += "|f";
    }
    // Deepest first, so that each folder's child list names its child's number.
    uint32_t child = 0;
    {
        GupoExFileObj f;
        for (int level = kLevels - 1; level >= 1; --level)
            child = addFolderRecord(f, level == 1 ? "Deep" : "f", "f", paths[level],
                                    child ? "0|" + std::to_string(child) + "|f" : "");
        addFolderRecord(f, "", "Deep", "", "0|" + std::to_string(child) + "|f");
    }

    const auto start = std::chrono::steady_clock::now();
    {
        GupoExFolder deep(3, "Deep", GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP);
        int levels = 0;
        GupoExFolder* at = &deep;
        while (auto* next = dynamic_cast<GupoExFolder*>(at->findChild("f", false))) {
            at = next;
            ++levels;
        }
        EXPECT_EQ(levels, GupoExFolder::kMaxReadDepth);
        // The last folder read keeps its child list for a write back.
        EXPECT_FALSE(at->childList().empty());
    }
    // Far above what reading the bound's levels takes, far below a walk of the whole chain.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, hverr::ASSERT);
    EXPECT_NE(handler_.reports[0].message.find("folders below it are not read"), std::string::npos);
}

// A damaged "hvconfig" whose folders each list their one child twice: every
// child is read once, the repeats are reported, and reading the tree takes as
// long as its folders do (read again for each repeat, 24 levels would take
// 2^24 reads).
TEST_F(GupoFolderTest, AChildListedTwiceIsReadOnceAndTheDamageIsReported) {
    constexpr int kLevels = 24;
    uint32_t child = 0;
    {
        GupoExFileObj f;
        std::vector<std::string> paths(kLevels + 1);
        std::string path = "Twice";
        for (int level = 1; level <= kLevels; ++level, path += "|f") paths[level] = path;
        for (int level = kLevels; level >= 1; --level) {
            const std::string line = "0|" + std::to_string(child) + "|f";
            child = addFolderRecord(f, level == 1 ? "Twice" : "f", "f", paths[level],
                                    child ? line + "\n" + line : "");
        }
        const std::string line = "0|" + std::to_string(child) + "|f";
        addFolderRecord(f, "", "Twice", "", line + "\n" + line);
    }

    testsupport::HangGuard guard(60);
    GupoExFolder twice(3, "Twice", GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP);
    int levels = 0;
    for (GupoExFolder* at = &twice; (at = dynamic_cast<GupoExFolder*>(at->findChild("f", false)));) ++levels;
    EXPECT_EQ(levels, kLevels);
    ASSERT_EQ(handler_.reports.size(), size_t(kLevels));
    for (const auto& report : handler_.reports)
        EXPECT_NE(report.message.find("lists \"f\" more than once; the settings tree is damaged"), std::string::npos)
            << report.message;
}

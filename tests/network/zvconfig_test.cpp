// The live-backup configuration: its archive form and its settings in a
// temporary registry.
#include <gtest/gtest.h>

#include "network/netbytes.h"
#include "network/netregister.h"
#include "network/zvconfig.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/temp_folder.h"

using nettest::Bytes;
using namespace platform;

namespace {

// Each test gets its own fixture object, so its two registry stores are fresh files in a folder of
// its own, and one test's writes cannot show up in the next.
class ZvConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerNetworkClasses();
        setRegistryStores(tmp_ / "user/HKCU.registry", tmp_ / "machine/HKLM.registry");
    }
    void TearDown() override { setRegistryStores("", ""); }

    // A value as the registry holds it: type and bytes; type 0 when missing.
    static std::pair<uint32_t, std::string> stored(const std::string& path, const std::string& name) {
        HKEY key = nullptr;
        if (regOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != 0) return {0, {}};
        unsigned char data[512];
        uint32_t size = sizeof data, type = 0;
        // size goes in as the room in data and comes out as the length stored. The key is closed
        // before err is looked at, so a missing value does not leave the handle open.
        const uint32_t err = regQueryValueEx(key, name.c_str(), &type, data, &size);
        regCloseKey(key);
        if (err != 0) return {0, {}};
        // Built with an explicit length, because registry data holds zero bytes: a closing one on
        // text, and several inside a small number.
        return {type, std::string(reinterpret_cast<char*>(data), size)};
    }

    // As a member it lives from before SetUp until after TearDown, so the stores are reset while
    // the folder object still exists.
    testsupport::TempFolder tmp_;
};

// The installation id is one part of the path, so this key fits only configurations made or read
// with the id FIRM1.
const std::string kBase = "Software\\HVI\\LivesaveV14\\FIRM1\\ZVConfig";

// The archive form of a configuration up to its message count.
std::string goldenHead(int32_t messageCount) {
    // Field order is the format here. The numbers 6 and 3 are the current and archive limits, and
    // the 0, 1, 1 after them are the three yes/no settings, each a 32-bit integer. The limit "12"
    // travels as text.
    Bytes b;
    b.newClass("ZvConfig").newClass("InstallationId").str("FIRM1");
    b.str("/backups").str("D:\\backups").i32(6).i32(3).i32(0).i32(1).i32(1);
    b.str("12").str("08:00").str("17:00");
    for (const char* day : {"su", "mo", "tu", "we", "th", "fr", "sa"}) b.str(day);
    // The three texts are stored last one first, text3 before text1. Their distinct values make a
    // swapped order show up.
    b.str("third").str("second").str("first").i32(1);
    // The count is a parameter so that a test can announce more messages than follow.
    b.i32(messageCount);
    return b;
}

// One message and the six Sas nodes, the third one set.
std::string goldenTail() {
    // The message comes without a class tag or an id of its own. The reader therefore has to give
    // it the configuration's id, or its settings could not be bound.
    Bytes b;
    b.i32(0).str("Done").str("Subj").str("Body").i32(2).str("a@x").str("b@x");
    // A node is an enabled number, an address and a port. Only index 2 differs from the rest, so a
    // slip by one field or one node changes what the test reads.
    for (int i = 0; i < 6; ++i) b.i32(i == 2 ? 1 : 0).str(i == 2 ? "sas3" : "").i32(i == 2 ? 9000 : 0);
    return b;
}

// The tail holds one message whatever the count says, so only a count of 1 makes a consistent
// archive.
std::string goldenConfig(int32_t messageCount) { return goldenHead(messageCount) + goldenTail(); }

}  // namespace

TEST_F(ZvConfigTest, ArchiveFormReadsBackInItsOrder) {
    auto cfg = nettest::readBackAs<ZvConfig>(goldenConfig(1));
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->installationId.toString(), "FIRM1");
    EXPECT_EQ(cfg->backupRoot.value(), "/backups");
    EXPECT_EQ(cfg->backupRootCtSrvrPov.value(), "D:\\backups");
    EXPECT_EQ(cfg->maxCurrentBackups.value(), 6);
    EXPECT_EQ(cfg->maxArchiveBackups.value(), 3);
    EXPECT_FALSE(cfg->performDFIC.value());
    EXPECT_TRUE(cfg->suspendDFICFail.value());
    EXPECT_TRUE(cfg->suspendScheduled.value());
    EXPECT_EQ(cfg->maxKQArcFiles.value(), "12");
    EXPECT_EQ(cfg->partialPeriodStart.value(), "08:00");
    EXPECT_EQ(cfg->partialPeriodEnd.value(), "17:00");
    std::string week;
    // Joining the days with a separator checks their number, order and text in a single
    // comparison.
    for (auto& day : cfg->schedule) week += day->value() + "|";
    EXPECT_EQ(week, "su|mo|tu|we|th|fr|sa|");
    EXPECT_EQ(cfg->text3, "third");
    EXPECT_EQ(cfg->text2, "second");
    EXPECT_EQ(cfg->text1, "first");
    EXPECT_TRUE(cfg->flag);
    ASSERT_EQ(cfg->messages.size(), 1u);
    EXPECT_EQ(cfg->messageCount.value(), 1);
    const ZvCfgNotifyMsg& msg = *cfg->messages[0];
    EXPECT_EQ(msg.installationId.toString(), "FIRM1") << "a message carries the configuration's id";
    EXPECT_EQ(msg.msgType, 0);
    EXPECT_EQ(msg.name, "Done");
    EXPECT_EQ(msg.subject.value(), "Subj");
    ASSERT_EQ(msg.emailAddrs.size(), 2u);
    // Address value names are numbered from 0, so the second one is EmailAddr1.
    EXPECT_EQ(msg.emailAddrs[1]->name(), "EmailAddr1");
    EXPECT_TRUE(cfg->sasEnabled[2]);
    EXPECT_EQ(cfg->sasAddress[2], "sas3");
    EXPECT_EQ(cfg->sasPort[2], 9000);
    EXPECT_FALSE(cfg->sasEnabled[1]);
    // Every setting is bound once the id is known.
    EXPECT_TRUE(cfg->backupRoot.keysBound());
    EXPECT_EQ(cfg->backupRoot.subKey(), kBase);
    EXPECT_EQ(cfg->messageCount.subKey(), kBase + "\\Notify");
    EXPECT_EQ(cfg->schedule[4]->subKey(), kBase + "\\Schedule");
    // Index 4 counts from Sunday at 0. The registry value is named "Thurs", while the text it
    // holds in this archive is "th".
    EXPECT_EQ(cfg->schedule[4]->name(), "Thurs");
    // Message type 0 files under Success, and the message name becomes the last key of the path.
    // This path ends in a backslash, unlike those of the configuration's own settings.
    EXPECT_EQ(msg.subject.subKey(), kBase + "\\Notify\\Success\\Done\\");
    EXPECT_EQ(msg.emailAddrs[0]->subKey(), kBase + "\\Notify\\Success\\Done\\");

    // Written again: the same bytes; a count that differs from the list is written as the list's length.
    cfg->messageCount = 5;
    EXPECT_EQ(nettest::storeObject(cfg.get()), goldenConfig(1));
    // Storing also corrects the object: the 5 set above has become 1. Code that stores a
    // configuration must expect its count to change.
    EXPECT_EQ(cfg->messageCount.value(), 1);
}

TEST_F(ZvConfigTest, SettingsGoToTheRegistryAndComeBack) {
    auto cfg = nettest::readBackAs<ZvConfig>(goldenConfig(1));
    ASSERT_NE(cfg, nullptr);
    // Each write() stores that one setting, so a setting not written here stays missing. The read
    // of partialPeriodEnd further down depends on that.
    ASSERT_TRUE(cfg->backupRoot.write());
    ASSERT_TRUE(cfg->maxCurrentBackups.write());
    ASSERT_TRUE(cfg->performDFIC.write());
    ASSERT_TRUE(cfg->schedule[4]->write());
    ASSERT_TRUE(cfg->messageCount.write());
    ZvCfgNotifyMsg& msg = *cfg->messages[0];
    ASSERT_TRUE(msg.subject.write());
    ASSERT_TRUE(msg.emailAddrs[1]->write());

    // Nine bytes are the eight characters of "/backups" and the closing zero. The length is passed
    // because a string made from the bare literal would stop at the zero.
    EXPECT_EQ(stored(kBase, "BackupRoot"), std::make_pair(REG_SZ, std::string("/backups\0", 9)));
    // A number is stored low byte first in four bytes, so 6 becomes 06 00 00 00.
    EXPECT_EQ(stored(kBase, "MaxCurrentBackups"), std::make_pair(REG_DWORD, std::string("\x06\0\0\0", 4)));
    // A yes/no setting is stored as a word, here five bytes with no closing zero, unlike the text
    // settings around it.
    EXPECT_EQ(stored(kBase, "PerformDFIC"), std::make_pair(REG_SZ, std::string("false")));
    EXPECT_EQ(stored(kBase + "\\Schedule", "Thurs"), std::make_pair(REG_SZ, std::string("th\0", 3)));
    EXPECT_EQ(stored(kBase + "\\Notify", "Count"), std::make_pair(REG_DWORD, std::string("\x01\0\0\0", 4)));
    // The key is opened here without the closing backslash that subKey() carries, and both
    // spellings reach the same key.
    EXPECT_EQ(stored(kBase + "\\Notify\\Success\\Done", "Subject"),
              std::make_pair(REG_SZ, std::string("Subj\0", 5)));
    EXPECT_EQ(stored(kBase + "\\Notify\\Success\\Done", "EmailAddr1"),
              std::make_pair(REG_SZ, std::string("b@x\0", 4)));

    // A fresh configuration of the same installation reads them.
    ZvConfig fresh{InstallationId("FIRM1")};
    EXPECT_EQ(fresh.maxCurrentBackups.value(), 4) << "the default until read";
    // These reads work with no call to bind anything first: constructing the configuration with an
    // id has already bound its settings.
    ASSERT_TRUE(fresh.backupRoot.read());
    ASSERT_TRUE(fresh.maxCurrentBackups.read());
    ASSERT_TRUE(fresh.performDFIC.read());
    ASSERT_TRUE(fresh.schedule[4]->read());
    EXPECT_EQ(fresh.backupRoot.value(), "/backups");
    EXPECT_EQ(fresh.maxCurrentBackups.value(), 6);
    EXPECT_FALSE(fresh.performDFIC.value());
    EXPECT_EQ(fresh.schedule[4]->value(), "th");
    // A value that is not there: success with code 2, the value kept.
    RVal missing = fresh.partialPeriodEnd.read();
    EXPECT_TRUE(missing);
    // Code 2 is the Windows error for a file or value not found. A caller that must tell "missing"
    // from "read" has to look at code(), because the result counts as true in both cases.
    EXPECT_EQ(missing.code(), 2);
    EXPECT_EQ(fresh.partialPeriodEnd.value(), "");

    // Expandable text takes the environment's value.
    const std::optional<std::string> saved = getEnv("MIGRATA_ZV_ROOT");
    setEnv("MIGRATA_ZV_ROOT", "/srv/zv");
    HKEY key = nullptr;
    // The value is put in with the plain registry calls because write() stored text as REG_SZ
    // above, and only the expandable type is to be tested here.
    ASSERT_EQ(
        regCreateKeyEx(HKEY_LOCAL_MACHINE, kBase.c_str(), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key), 0u);
    const std::string expand("%MIGRATA_ZV_ROOT%/live");
    // The size is one more than the text's length, so that the closing zero from c_str() is stored
    // with it.
    ASSERT_EQ(
        regSetValueEx(key, "BackupRootCtSrvrPov", REG_EXPAND_SZ,
                      reinterpret_cast<const unsigned char*>(expand.c_str()), uint32_t(expand.size() + 1)),
        0u);
    regCloseKey(key);
    ASSERT_TRUE(fresh.backupRootCtSrvrPov.read());
    EXPECT_EQ(fresh.backupRootCtSrvrPov.value(), "/srv/zv/live");
    // The environment belongs to the whole process. A variable that did not exist before is
    // removed, since leaving it empty would not be the same state.
    if (saved)
        setEnv("MIGRATA_ZV_ROOT", *saved);
    else
        unsetEnv("MIGRATA_ZV_ROOT");
}

TEST_F(ZvConfigTest, UnboundSettingsTouchNoRegistry) {
    // Read with an empty id: nothing is bound.
    Bytes b;
    // Only the id is empty; the remaining fields form a complete archive with one message, so the
    // read succeeds and what fails later is the binding alone.
    b.newClass("ZvConfig").newClass("InstallationId").str("");
    b.str("r").str("").i32(4).i32(2).i32(1).i32(1).i32(0).str("").str("").str("");
    for (int i = 0; i < 7; ++i) b.str("");
    b.str("").str("").str("").i32(0).i32(1);
    b.i32(-1).str("Livesave Message").str("s").str("b").i32(0);
    for (int i = 0; i < 6; ++i) b.i32(0).str("").i32(0);
    auto cfg = nettest::readBackAs<ZvConfig>(b);
    ASSERT_NE(cfg, nullptr);
    // One setting is taken from each level (the configuration, the count, the schedule and a
    // message) to show that the missing id reaches them all.
    for (RVal result : {cfg->backupRoot.write(), cfg->messageCount.write(), cfg->schedule[0]->write(),
                        cfg->messages[0]->subject.write()}) {
        EXPECT_FALSE(result);
        EXPECT_EQ(result.getMsg(), "setKeys must be called before calling write");
    }
    RVal read = cfg->performDFIC.read();
    EXPECT_FALSE(read);
    EXPECT_EQ(read.getMsg(), "setKeys must be called before calling read");
    // Only the machine store is looked at, because these settings live under HKEY_LOCAL_MACHINE.
    EXPECT_TRUE(testsupport::readNative(tmp_ / "machine/HKLM.registry").empty()) << "no registry touched";

    // An id or message name that would reach another key binds nothing either.
    ZvConfig escaping{InstallationId("FIRM1\\..\\Other")};
    // The id is pasted into the key path, so this one would lead out of FIRM1 to a neighbour
    // called Other.
    EXPECT_FALSE(escaping.backupRoot.keysBound());
    ZvCfgNotifyMsg named{InstallationId("FIRM1")};
    named.name = "a\\b";
    // The name is set after construction, so the binding has to be asked for again. With "a\b" the
    // name would add two keys instead of one.
    named.bindKeys();
    EXPECT_FALSE(named.subject.keysBound());

    // A second setKeys keeps the first path.
    ZvRegWrap<std::string> once("Subject", "");
    once.setKeys(HKEY_LOCAL_MACHINE, "First");
    once.setKeys(HKEY_LOCAL_MACHINE, "Second");
    // The first binding is final: to use another key, make another wrapper.
    EXPECT_EQ(once.subKey(), "First");
}

TEST_F(ZvConfigTest, MessagesFileUnderTheirBranchAndDropBlankAddresses) {
    struct Case {
        int32_t type;
        const char* path;
    };
    // Of the three types tried, 0 goes to Success while -1 and 3 go to Failure. The name in the
    // path is the default, as the loop sets only the type.
    for (const Case& c :
         {Case{-1, "\\Notify\\Failure\\Livesave Message\\"}, Case{3, "\\Notify\\Failure\\Livesave Message\\"},
          Case{0, "\\Notify\\Success\\Livesave Message\\"}}) {
        ZvCfgNotifyMsg msg{InstallationId("FIRM1")};
        msg.msgType = c.type;
        EXPECT_EQ(msg.getRegPath(), c.path);
    }
    ZvCfgNotifyMsg made;
    EXPECT_EQ(made.msgType, -1);
    EXPECT_EQ(made.subject.value(), "Livesave Status - <<zvmsgtype>>");
    EXPECT_EQ(made.body.value(),
              "Livesave: <<zvname>>\r\nStart Time: <<zvstarttime>>\r\nEnd Time: <<zvendtime>>\r\n");

    ZvCfgNotifyMsg msg{InstallationId("FIRM1")};
    // Leading spaces are cut first and what is then empty is dropped, so three calls leave one
    // address. It is bound on being added, with no call to bindKeys().
    msg.addEmailAddr("  first@x");
    msg.addEmailAddr("   ");
    msg.addEmailAddr("");
    ASSERT_EQ(msg.emailAddrs.size(), 1u);
    EXPECT_EQ(msg.emailAddrs[0]->name(), "EmailAddr0");
    EXPECT_EQ(msg.emailAddrs[0]->value(), "first@x");
    EXPECT_EQ(msg.emailAddrs[0]->subKey(), kBase + "\\Notify\\Failure\\Livesave Message\\");

    // Read with one blank address among two: one comes back.
    const std::string form =
        Bytes().newClass("ZvCfgNotifyMsg").i32(0).str("N").str("s").str("b").i32(2).str("  ").str(" z@x");
    auto back = nettest::readBackAs<ZvCfgNotifyMsg>(form);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->emailAddrs.size(), 1u);
    EXPECT_EQ(back->emailAddrs[0]->value(), "z@x");
    EXPECT_FALSE(back->subject.keysBound()) << "a message read alone has no installation id";
}

// An announced count has to be checked against the bytes left before it is used. The 11 bytes of
// the smallest message are 4 for the type, 1 for each of three empty texts and 4 for the address
// count, so two need 22.
TEST_F(ZvConfigTest, CountsPastTheDataAreRefused) {
    nettest::expectCountRefused(
        Bytes().newClass("ZvCfgNotifyMsg").i32(0).str("N").str("s").str("b").i32(1000).str("a"));
    nettest::expectCountRefused(Bytes().newClass("InstallationIdAry").i32(0x7FFFFFFF).str("a"));
    // A message takes at least 11 bytes: 2 announced with 21 left are refused.
    nettest::expectCountRefused(goldenHead(2) + std::string(21, '\0'));

    // InstallationIdAry appends what it reads.
    const std::string ary = Bytes().newClass("InstallationIdAry").i32(2).str("A").str("B");
    auto back = nettest::readBackAs<InstallationIdAry>(ary);
    ASSERT_EQ(back->ids.size(), 2u);
    EXPECT_EQ(back->ids[1].toString(), "B");
    EXPECT_EQ(nettest::storeObject(back.get()), ary);
}

/*
 * Pins down the byte format, the locking and the failure reports of Cfg, a store of typed values
 * kept under text keys in one file. le32, entry and store build the expected bytes by hand, so the
 * tests can compare whole files without relying on Cfg to check itself. The usual order of calls
 * is create, lock with the two parts of a key prefix, get and set by short name, then unlock,
 * which writes changes back. CfgTest installs a handler that records fatal errors, so a failing
 * call returns and its report can be examined.
 */
#include "runtime/hvcfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/planted_folder.h"
#include "support/temp_folder.h"
#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "support/recording_handler.h"
#include "runtime/fatal_test_support.h"
#include "runtime/globals.h"

namespace {

using testsupport::readNative;
using testsupport::writeNative;

// Gives the four bytes of v, lowest first, whatever the byte order of the machine. The unsigned
// copy makes the shifts well defined for negative values: -2 becomes FE FF FF FF.
std::string le32(int32_t v) {
    std::string s(4, '\0');
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((u >> (8 * i)) & 0xFF);
    return s;
}

// One entry in the file's layout.
std::string entry(const std::string& key, uint8_t type, const std::string& data) {
    // The key length counts the closing zero byte. The second length is the data plus 5, which
    // equals its own four bytes plus the type byte. For key "A|B", type 32 and a four-byte number
    // this gives 4, "A|B", a zero, 9, the type byte and the number.
    return le32(int32_t(key.size() + 1)) + key + std::string(1, '\0') + le32(int32_t(data.size() + 5)) +
           std::string(1, char(type)) + data;
}

// The closing zero stands where the next key length would be, so it ends the list. With no entries
// the store is three numbers of four bytes, 12 in total.
std::string store(int32_t counter, const std::vector<std::string>& entries) {
    std::string s = le32(1) + le32(counter);
    for (const std::string& e : entries) s += e;
    return s + le32(0);
}

class CfgTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        setFatalErrorHandler(&handler_);
    }
    // The handler is a member of the fixture and is destroyed after TearDown, so it must be
    // unregistered here or the runtime would keep a dangling pointer.
    void TearDown() override {
        setFatalErrorHandler(nullptr);
        DataFolderTest::TearDown();
    }
    std::string file() const { return readNative(native("hvcfg.dat")); }

    testsupport::RecordingHandler handler_;
    runtime_test::GlobalsGuard globals_;
};

TEST_F(CfgTest, NewStoreIsTwelveBytes) {
    Cfg cfg;
    cfg.create("hvcfg.dat", false);
    ASSERT_TRUE(cfg.isOpen());
    EXPECT_EQ(file(), store(1, {}));
    EXPECT_EQ(file().size(), 12u);
    EXPECT_EQ(cfg.changeCounter(), 1);
    // An existing store is kept; the create-new flag empties it.
    writeNative(native("other.dat"), store(7, {entry("A|B", 32, le32(5))}));
    Cfg kept;
    // The name differs from the file on disk in case alone and must still find it; the counter 7
    // shows that merely opening a store does not rewrite it.
    kept.create("OTHER.DAT", false);
    EXPECT_EQ(readNative(native("other.dat")), store(7, {entry("A|B", 32, le32(5))}));
    Cfg fresh;
    fresh.create("other.dat", true);
    EXPECT_EQ(readNative(native("other.dat")), store(1, {}));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CfgTest, ByteLayoutAndRoundTrip) {
    {
        Cfg cfg;
        cfg.create("hvcfg.dat", false);
        // Both parts of the section and the name given to set are joined with "|" and put in upper
        // case, as the expected keys below show.
        cfg.lock("HV", "OATempDir");
        cfg.set("dataDirId", std::string("0A1B2"));
        cfg.set("nextMachineId", int32_t(-2));
        cfg.unlock();
    }
    // Two values set under one lock raise the counter once, from 1 to 2. A text is stored with its
    // closing zero, so "0A1B2" takes six bytes; the explicit length 6 keeps that zero in the
    // expected string.
    EXPECT_EQ(file(), store(2, {entry("HV|OATEMPDIR|DATADIRID", 20, std::string("0A1B2\0", 6)),
                                entry("HV|OATEMPDIR|NEXTMACHINEID", 32, le32(-2))}));

    // Another process reads it: names are matched without regard to case.
    Cfg other;
    other.create("HVCFG.DAT", false);
    other.lock("hv", "OATEMPDIR");
    std::string id;
    int32_t next = 0;
    EXPECT_TRUE(other.get("DataDirId", id));
    EXPECT_TRUE(other.get("NEXTMACHINEID", next));
    EXPECT_EQ(id, "0A1B2");
    EXPECT_EQ(next, -2);
    // The right key under another type counts as absent, and the output stays.
    int32_t untouched = 99;
    std::string text = "keep";
    EXPECT_FALSE(other.get("DataDirId", untouched));
    EXPECT_FALSE(other.get("nextMachineId", text));
    EXPECT_FALSE(other.get("missing", text));
    EXPECT_EQ(untouched, 99);
    EXPECT_EQ(text, "keep");
    // Raw access by full key.
    const uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_TRUE(other.get("hv|oatempdir|datadirid", Cfg::TypeText, &data, &length));
    EXPECT_EQ(length, 6u);
    char buf[3] = {};
    // At most two bytes are asked for, and buf has a third one zeroed beforehand, so the text is
    // terminated even if just those two are written.
    EXPECT_TRUE(other.getValue("HV|OATEMPDIR|DATADIRID", Cfg::TypeText, buf, 2));
    EXPECT_EQ(std::string(buf), "0A");
    other.unlock();
    // Nothing was set: nothing written.
    EXPECT_EQ(file().substr(4, 4), le32(2));
}

class DefaultsCfg : public Cfg {
public:
    // Supplies a default under its full key, already in upper case. The length 5 includes the
    // closing zero of "blue", in keeping with how texts are stored.
    void setInitialValues() override { set("APP|COLOR", Cfg::TypeText, "blue", 5); }
};

TEST_F(CfgTest, DefaultsAreFoundButNotWritten) {
    DefaultsCfg cfg;
    cfg.create("hvcfg.dat", false);
    cfg.lock("", "APP");
    std::string color;
    EXPECT_TRUE(cfg.get("Color", color));
    EXPECT_EQ(color, "blue");
    cfg.set("Size", int32_t(3));
    cfg.unlock();
    // The default took part in the lookup above but is missing here: the file holds just the value
    // that was set, and one save moved the counter from 1 to 2.
    EXPECT_EQ(file(), store(2, {entry("APP|SIZE", 32, le32(3))}));
    // A value set overrides the default.
    cfg.lock("", "APP");
    cfg.set("Color", std::string("red"));
    EXPECT_TRUE(cfg.get("color", color));
    EXPECT_EQ(color, "red");
    cfg.unlock();
}

TEST_F(CfgTest, NestedLocksReadOnceAndWriteOnce) {
    Cfg cfg;
    cfg.create("hvcfg.dat", false);
    cfg.lock("HV", "A");
    EXPECT_EQ(gv->gvGlobalLockCount.load(), 1);
    EXPECT_EQ(getThreadGlobals()->fileLocksHeld, 1);
    // Another program changes the file while we hold the section: the inner lock
    // does not read it again.
    writeNative(native("hvcfg.dat"), store(5, {entry("HV|A|X", 32, le32(1))}));
    cfg.lock("HV", "B");
    int32_t x = 0;
    cfg.unlock();
    // With null outputs get merely tells whether the key is there. X is in the file but not in
    // memory, which proves that the inner lock did not read.
    EXPECT_FALSE(cfg.get("HV|A|X", Cfg::TypeInt32, nullptr, nullptr));
    // The temporary string dies at the end of this statement, while the value is written at the
    // last unlock, so set has to copy the four bytes.
    cfg.set("HV|A|Y", Cfg::TypeInt32, le32(2).data(), 4);
    cfg.lock("HV", "B");
    cfg.unlock();
    EXPECT_EQ(cfg.lockDepth(), 1u);
    EXPECT_EQ(file(), store(5, {entry("HV|A|X", 32, le32(1))}));  // not yet written
    cfg.unlock();
    EXPECT_EQ(cfg.lockDepth(), 0u);
    EXPECT_EQ(gv->gvGlobalLockCount.load(), 0);
    EXPECT_EQ(getThreadGlobals()->fileLocksHeld, 0);
    // Written once, counting on from what it last read (1 at creation).
    EXPECT_EQ(file(), store(2, {entry("HV|A|Y", 32, le32(2))}));
    // A write made without the lock is simply overwritten: the file holds our store.
    cfg.lock("HV", "A");
    EXPECT_FALSE(cfg.get("X", x));
    cfg.unlock();
}

TEST_F(CfgTest, ShrunkStoreLeavesOldBytesThatReadsIgnore) {
    Cfg cfg;
    cfg.create("hvcfg.dat", false);
    cfg.lock("S", "T");
    cfg.set("Long", std::string(100, 'x'));
    cfg.set("Short", std::string("y"));
    cfg.unlock();
    const size_t full = file().size();
    // Replace the long text by a short one: the file keeps its length.
    cfg.lock("S", "T");
    // The entry for LONG shrinks from 119 bytes to 20, so 99 old bytes stay behind the new end of
    // the store. A reader must stop at the zero key length and not go on to the end of the file.
    cfg.set("Long", std::string("z"));
    cfg.unlock();
    const std::string bytes = file();
    EXPECT_EQ(bytes.size(), full);
    const std::string written = store(
        3, {entry("S|T|LONG", 20, std::string("z\0", 2)), entry("S|T|SHORT", 20, std::string("y\0", 2))});
    EXPECT_EQ(bytes.substr(0, written.size()), written);
    Cfg reader;
    reader.create("hvcfg.dat", false);
    reader.lock("S", "T");
    std::string v;
    EXPECT_TRUE(reader.get("Long", v));
    EXPECT_EQ(v, "z");
    EXPECT_TRUE(reader.get("Short", v));
    EXPECT_EQ(v, "y");
    reader.unlock();
}

// The counter runs up to 1073741824, which is 2 to the power 30, and then starts again at 1 rather
// than 0. A negative counter found in a file is simply counted up, so -5 becomes -4.
TEST_F(CfgTest, ChangeCounterRestartsAfterItsLimit) {
    struct Case {
        int32_t stored;
        int32_t written;
    };
    for (Case c : {Case{1073741823, 1073741824}, Case{1073741824, 1}, Case{-5, -4}}) {
        writeNative(native("hvcfg.dat"), store(c.stored, {}));
        Cfg cfg;
        cfg.create("hvcfg.dat", false);
        cfg.lock("A", "B");
        cfg.set("C", int32_t(1));
        cfg.unlock();
        EXPECT_EQ(file().substr(4, 4), le32(c.written)) << c.stored;
        EXPECT_EQ(cfg.changeCounter(), c.written);
    }
}

TEST_F(CfgTest, DamagedStoreIsReadUpToTheDamage) {
    // This entry comes before the damage in the cases that have one, and must still be readable
    // there.
    const std::string good = entry("A|B|GOOD", 32, le32(7));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"key length too large", store(3, {good, le32(600) + std::string(600, 'K')})},
        {"blob size below 5", store(3, {good, le32(4) + "BAD" + std::string(1, '\0') + le32(3) + "xx"})},
        {"blob past the end",
         le32(1) + le32(3) + good + le32(4) + "BAD" + std::string(1, '\0') + le32(5000) + "x"},
        {"key past the end", le32(1) + le32(3) + good + le32(40) + "SHORT"},
        {"cut in a length", le32(1) + le32(3) + good + "\x05\x00"},
        {"header only", le32(1) + le32(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeNative(native("hvcfg.dat"), c.bytes);
        Cfg cfg;
        cfg.create("hvcfg.dat", false);
        cfg.lock("A", "B");
        int32_t v = 0;
        // A bare header is 8 bytes and an empty store 12, while the header plus the good entry is
        // already 30, so the size tells whether the entry is present.
        const bool hasGood = c.bytes.size() > 12;
        EXPECT_EQ(cfg.get("GOOD", v), hasGood);
        if (hasGood) {
            EXPECT_EQ(v, 7);
        }
        EXPECT_FALSE(cfg.get("A|B|BAD", Cfg::TypeInt32, nullptr, nullptr));
        cfg.unlock();
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Without create there is no file behind the store, yet lock, set and unlock work as usual and the
// values last from one lock to the next. The global lock count must balance here too.
TEST_F(CfgTest, UnopenedStoreKeepsValuesInMemory) {
    Cfg cfg;
    EXPECT_FALSE(cfg.isOpen());
    cfg.lock("HV", "OATempDir");
    cfg.set("dataDirId", std::string("ABCDE"));
    cfg.unlock();
    cfg.lock("HV", "OATEMPDIR");
    std::string id;
    EXPECT_TRUE(cfg.get("DATADIRID", id));
    EXPECT_EQ(id, "ABCDE");
    cfg.unlock();
    EXPECT_EQ(gv->gvGlobalLockCount.load(), 0);
    EXPECT_FALSE(testsupport::existsNative(native("hvcfg.dat")));
}

TEST_F(CfgTest, UnlockWithoutLockIsAConsistencyFailure) {
    Cfg cfg;
    cfg.unlock();
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2005);
    // The message quotes the checked expression as it is written in the source, so renaming that
    // variable in Cfg also changes what has to be matched here.
    EXPECT_NE(handler_.reports[0].message.find("Failed Expression: pathStack.GetSize() > 0"),
              std::string::npos);
}

TEST_F(CfgTest, OpenFailureIsReported) {
    std::filesystem::create_directories(native("hvcfg.dat"));  // a folder in its place
    Cfg cfg;
    cfg.create("hvcfg.dat", false);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1020);
    EXPECT_EQ(handler_.reports[0].location, 1);
    // The report carries the name as it was passed to create, not the full path in the data
    // folder.
    EXPECT_EQ(handler_.reports[0].message, "path:hvcfg.dat, flags:2");
    EXPECT_EQ(handler_.reports[0].fileName, "hvcfg.dat");
    EXPECT_FALSE(cfg.isOpen());
}

// A link, pipe or device planted as the store is never opened or written
// through: the open is reported, naming what stands there, the store stays
// unopened, and nothing outside the data folder changes.
TEST_F(CfgTest, WhatIsPlantedAsTheStoreIsReportedAndNeverWrittenThrough) {
    testsupport::Outside outside;
    for (testsupport::Plant kind : testsupport::kAllPlants) {
        SCOPED_TRACE(testsupport::plantName(kind));
        if (!testsupport::plant(kind, native("hvcfg.dat"), outside)) continue;  // a device needs root
        // The fixture's handler serves the whole loop, so the reports of the previous kind have to
        // go before exactly one is expected.
        handler_.reports.clear();
        // Opening a pipe can block until its other end is opened, which would stall the test run.
        testsupport::HangGuard guard;
        Cfg cfg;
        cfg.create("hvcfg.dat", false);
        EXPECT_FALSE(cfg.isOpen());
        ASSERT_EQ(handler_.reports.size(), 1u);
        EXPECT_EQ(handler_.reports[0].code, 1020);
        // Links are found by exclusion: a kind added to kAllPlants is expected to give the link
        // message unless it is named here.
        const bool link = kind != testsupport::Plant::Pipe && kind != testsupport::Plant::Device;
        EXPECT_EQ(handler_.reports[0].message,
                  std::string("path:hvcfg.dat, flags:2, ") +
                      (link ? "a link stands in the file's place"
                            : "a pipe, a device or a socket stands in the file's place"));
        EXPECT_TRUE(testsupport::stillPlanted(kind, native("hvcfg.dat")));
        EXPECT_TRUE(outside.unchanged()) << outside.describe();
    }
}

// The file itself is an ordinary one, so the same code 1020 is reported as for other failed opens,
// and the added words in the message tell the cause.
TEST_F(CfgTest, AReadOnlyStoreIsReportedAsSuch) {
    testsupport::writeNative(native("hvcfg.dat"), std::string(12, '\0'));
    std::filesystem::permissions(native("hvcfg.dat"), std::filesystem::perms::owner_read);
    Cfg cfg;
    cfg.create("hvcfg.dat", false);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1020);
    EXPECT_EQ(handler_.reports[0].message, "path:hvcfg.dat, flags:2, the file is read-only");
    EXPECT_FALSE(cfg.isOpen());
}

TEST_F(CfgTest, HvCfgReadsTheDataFolderIdOnce) {
    writeNative(native("hvcfg.dat"),
                store(4, {entry("HV|OATEMPDIR|DATADIRID", 20, std::string("0A1B2\0", 6))}));
    struct Case {
        const char* file;
        const char* before;
        const char* after;
    };
    // The id is taken from the file when the global is still empty and the file is the one named
    // hvcfg.dat in any case. A value already set, "ZZZZZ", wins over the file, and copy.dat has
    // the same bytes but the wrong name.
    for (Case c : {Case{"hvcfg.dat", "", "0A1B2"}, Case{"HVCFG.DAT", "", "0A1B2"},
                   Case{"hvcfg.dat", "ZZZZZ", "ZZZZZ"}, Case{"copy.dat", "", ""}}) {
        if (std::string(c.file) == "copy.dat") testsupport::writeNative(native("copy.dat"), file());
        gv->gvDataDirId = c.before;
        HvCfg cfg;
        cfg.create(c.file, false);
        EXPECT_EQ(gv->gvDataDirId, c.after) << c.file;
        // Whatever lock create takes to read the id must be released again before it returns.
        EXPECT_EQ(cfg.lockDepth(), 0u);
    }
}

// Both stores live in one thread, so nothing can release the lock while waiter.lock runs except
// the sleep hook called from inside that wait. The fake clock lets the waiting time pass without
// real delay.
TEST_F(CfgTest, BusyStoreWaitsThenShowsTheWaitViewAndMayBeGivenUp) {
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    ui::Headless headless;
    ui::ScopedInteraction useUi(headless);

    Cfg holder, waiter;
    holder.create("hvcfg.dat", false);
    waiter.create("hvcfg.dat", false);
    holder.lock("A", "B");
    holder.set("V", int32_t(42));

    // The other holder lets go after 15 seconds: the wait view has been shown.
    clock.setSleepHook([&](uint32_t) {
        // The depth check makes the hook unlock once. The hook may run again after that, and an
        // unlock without a lock would be reported as a consistency failure.
        if (clock.totalSlept() >= 15000 && holder.lockDepth() > 0) holder.unlock();
    });
    waiter.lock("A", "B");
    int32_t v = 0;
    EXPECT_TRUE(waiter.get("V", v));
    // The holder writes 42 when it unlocks, and the waiter reads the file after it has got the
    // lock, so it sees the new value.
    EXPECT_EQ(v, 42);
    EXPECT_GE(clock.totalSlept(), 15000u);
    EXPECT_EQ(headless.count(ui::Headless::Event::WaitOpened), 1);
    EXPECT_TRUE(handler_.reports.empty());
    waiter.unlock();

    // Nobody lets go: after 60 seconds the user may terminate the wait.
    clock.setSleepHook(nullptr);
    holder.lock("A", "B");
    headless.setWaitCancelAfter(0);
    // The total includes the first wait, so the second is measured as a difference.
    const uint64_t before = clock.totalSlept();
    waiter.lock("A", "B");
    EXPECT_GE(clock.totalSlept() - before, 60000u);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1070);
    EXPECT_EQ(handler_.reports[0].location, 1);
    EXPECT_EQ(handler_.reports[0].message, "File Lock Timeout Dialog was cancelled");
    // The count of waiting locks must fall back to zero on the cancelled path as well as on the
    // successful one.
    EXPECT_EQ(gv->gvLockWaitCount.load(), 0);
    waiter.unlock();
    holder.unlock();
}

}  // namespace

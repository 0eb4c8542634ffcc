/*
 * Checks how the temporary folder is chosen from the environment and how the eight-character name
 * for a user's own folder is made. That name joins a five-digit data-folder id, taken from the
 * clock and kept in the settings file, with a three-digit user id, taken from a counter in that
 * file and kept in the user's state store. setTempPath does both jobs: it fills gvTempPath and the
 * cached name. Both are process-wide, so the fixture clears them around the tests.
 */
#include "runtime/tempfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "runtime/fatal_test_support.h"
#include "runtime/hvcfg.h"
#include "runtime/syshelp.h"
#include "support/recording_handler.h"

namespace {

using runtime_test::FatalFixture;
using runtime_test::ScopedEnv;

TEST(Base32, Digits) {
    struct Case {
        uint32_t number;
        int width;
        const char* text;
    };
    // The digits run from 0 to 9 and then A to V, padded with zeros to the width. Higher digits
    // are dropped: 32768 is 32 * 32 * 32, so three digits show "000" again.
    const Case cases[] = {
        {0, 3, "000"},     {31, 3, "00V"},  {32, 3, "010"},         {32767, 3, "VVV"},
        {32768, 3, "000"}, {1, 5, "00001"}, {31536000, 5, "U2CS0"}, {33554431, 5, "VVVVV"},
    };
    for (const Case& c : cases) {
        // The old content must be replaced, not extended.
        std::string out = "junk";
        encodeBase32(c.number, out, c.width);
        EXPECT_EQ(out, c.text) << c.number;
    }
}

TEST(TempPath, SeparatorAndValidity) {
    struct Case {
        const char* path;
        const char* fixed;
        bool valid;
    };
    // A path containing "/" gets "/" added and others get a backslash, while "C:" and the empty
    // path stay unchanged. Validity is judged after that step, which is why the "." case is tested
    // as ".\".
    const Case cases[] = {
        {"C:", "C:", true},
        {"C:\\Temp", "C:\\Temp\\", true},
        {"C:\\Temp\\", "C:\\Temp\\", true},
        {"/var/tmp", "/var/tmp/", true},
        {"/var/tmp/", "/var/tmp/", true},
        {"", "", false},
        {"\\", "\\", false},
        {"/", "/", false},
        {".", ".\\", false},
        {"./", "./", false},
        {"/tmp/../etc", "/tmp/../etc/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tempPathWithSeparator(c.path), c.fixed);
        EXPECT_EQ(isValidTempPath(tempPathWithSeparator(c.path)), c.valid);
    }
}

// Isolates each test from the machine's own settings: TMPDIR points at a folder below tmp_ as the
// system's choice, and the other variables are unset in both spellings. The ScopedEnv members undo
// this when the fixture is destroyed.
class TempFolderTest : public FatalFixture {
protected:
    TempFolderTest()
        : tmpdir_("TMPDIR", tmp_ / "system"),
          tmpVar_("TMP", std::nullopt),
          tempVar_("TEMP", std::nullopt),
          hviVar_("HVITEMP", std::nullopt),
          tmpLower_("tmp", std::nullopt),
          tempLower_("temp", std::nullopt),
          hviLower_("hviTemp", std::nullopt) {}

    void SetUp() override {
        FatalFixture::SetUp();
        // A variable counts only if its folder exists, so the candidates are created here;
        // "missing" is deliberately left out.
        for (const char* f : {"system", "t1", "t2", "t3"}) std::filesystem::create_directories(tmp_ / f);
        gv->gvTempPath.clear();
        OATempDirNameGenerator::setCachedName("");
        setFatalErrorHandler(&handler_);
    }
    void TearDown() override {
        OATempDirNameGenerator::setCachedName("");
        FatalFixture::TearDown();
    }

    // cfg_ owns the settings object and gv only borrows the pointer. Until this is called, a test
    // runs without a settings file.
    void openSettings() {
        cfg_ = std::make_unique<HvCfg>();
        cfg_->create("hvcfg.dat", false);
        gv->gvCfg = cfg_.get();
    }
    // Reads the next user id to be handed out, under the lock that the tests also hold for
    // writing. The start value of -1 cannot be mistaken for a real count.
    int32_t counter() {
        cfg_->lock("HV", "OATempDir");
        int32_t n = -1;
        cfg_->get("nextMachineId", n);
        cfg_->unlock();
        return n;
    }

    testsupport::RecordingHandler handler_;
    ScopedEnv tmpdir_, tmpVar_, tempVar_, hviVar_, tmpLower_, tempLower_, hviLower_;
    std::unique_ptr<HvCfg> cfg_;
};

TEST_F(TempFolderTest, LastUsableVariableWins) {
    struct Case {
        const char* what;
        std::optional<std::string> tmp, temp, hvi;
        std::string expected;
    };
    const std::string t1 = tmp_ / "t1", t2 = tmp_ / "t2", t3 = tmp_ / "t3", none = tmp_ / "missing";
    // The order of preference is HVITEMP, TEMP, TMP, then the system's folder. An unusable
    // variable is passed over, so the next one down still counts.
    const Case cases[] = {
        {"TMP and TEMP usable: TEMP", t1, t2, std::nullopt, t2 + "/"},
        {"HVITEMP unusable: TEMP", t1, t2, none, t2 + "/"},
        {"HVITEMP usable: HVITEMP", t1, t2, t3, t3 + "/"},
        {"only TMP", t1, std::nullopt, std::nullopt, t1 + "/"},
        {"none usable: the system's", none, none, none, tmp_ / "system/"},
        {"none set: the system's", std::nullopt, std::nullopt, std::nullopt, tmp_ / "system/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv a("TMP", c.tmp), b("TEMP", c.temp), h("HVITEMP", c.hvi);
        gv->gvTempPath.clear();
        setTempPath();
        EXPECT_EQ(gv->gvTempPath, c.expected);
    }
    // Windows spells them in any case.
    ScopedEnv lower("hvitemp", t3);
    gv->gvTempPath.clear();
    setTempPath();
    EXPECT_EQ(gv->gvTempPath, t3 + "/");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(TempFolderTest, UnsafePathIsRefusedWithAllTheValues) {
    // This path leads to the existing folder t2, so it is refused for its ".." and not for being
    // absent.
    const std::string dotted = tmp_ / "t1/../t2";
    ScopedEnv a("TMP", dotted), b("TEMP", tmp_ / "missing"), h("HVITEMP", std::string("/nowhere"));
    setTempPath();
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1180);
    // gvTempPath is reported with the separator added, the variables exactly as they were set.
    EXPECT_EQ(handler_.reports[0].message, "gvTempPath=\"" + dotted + "/\"\nTMP=\"" + dotted + "\"\nTEMP=\"" +
                                               (tmp_ / "missing") + "\"\nHVITEMP=\"/nowhere\"");
    EXPECT_EQ(handler_.reports.back().source, "hvtemppath");
    // The name cache is filled all the same.
    EXPECT_EQ(OATempDirNameGenerator::cachedName(), "HVITemp");

    // The root is refused too; HVITEMP is named only when it is set.
    handler_.reports.clear();
    ScopedEnv root("TMP", std::string("/")), noTemp("TEMP", std::nullopt), noHvi("HVITEMP", std::nullopt);
    gv->gvTempPath.clear();
    setTempPath();
    ASSERT_EQ(handler_.reports.size(), 1u);
    // An unset TEMP is still listed as empty, unlike HVITEMP.
    EXPECT_EQ(handler_.reports[0].message, "gvTempPath=\"/\"\nTMP=\"/\"\nTEMP=\"\"");
}

TEST_F(TempFolderTest, WithoutSettingsFileTheCacheOrHviTemp) {
    std::string name;
    // The result is 0 when only the fixed name is left and 1 when a cached name is used. The
    // data-folder id is the first five characters of either: "HVITe".
    EXPECT_EQ(OATempDirNameGenerator::initialize(name), 0);
    EXPECT_EQ(name, "HVITemp");
    EXPECT_EQ(OATempDirNameGenerator::getDataDirIdStr(), "HVITe");
    OATempDirNameGenerator::setCachedName("0A1B2C3D");
    EXPECT_EQ(OATempDirNameGenerator::initialize(name), 1);
    EXPECT_EQ(name, "0A1B2C3D");
}

TEST_F(TempFolderTest, EachUserGetsItsOwnIdUnderTheDataFoldersId) {
    // One second after midnight on 1 January.
    clock_.setLocalTime(platform::LocalTime{2024, 1, 0, 1, 0, 0, 1, 0});
    gv->gvDataDirId.clear();
    openSettings();
    std::string name;
    EXPECT_EQ(OATempDirNameGenerator::initialize(name), 1);
    // One second into the year gives the id "00001", and the first user gets "000". The counter
    // then holds 1, the next id to hand out.
    EXPECT_EQ(name, "00001000");
    EXPECT_EQ(gv->gvDataDirId, "00001");
    EXPECT_EQ(counter(), 1);
    // The same user again: the same name, nothing handed out.
    EXPECT_EQ(OATempDirNameGenerator::initialize(name), 1);
    EXPECT_EQ(name, "00001000");
    EXPECT_EQ(counter(), 1);
    const std::string key = tmp_ / "state" + "/HVI/OATempDir/00001/machineId";
    EXPECT_EQ(readUserStateFile(key).value_or(""), "000");

    // Another user of the same data folder.
    {
        // A different state folder stands for a different user: it has no stored id, so the
        // counter's 1 becomes "001".
        ScopedEnv otherUser("XDG_STATE_HOME", tmp_ / "state2");
        EXPECT_EQ(OATempDirNameGenerator::initialize(name), 1);
        EXPECT_EQ(name, "00001001");
        EXPECT_EQ(counter(), 2);
    }
    // setTempPath fills the cache; the settings file shows the id to other programs.
    setTempPath();
    EXPECT_EQ(OATempDirNameGenerator::cachedName(), "00001000");
    HvCfg reader;
    // Emptied first, so the id seen below can only have come from opening the settings file.
    gv->gvDataDirId.clear();
    reader.create("hvcfg.dat", false);
    EXPECT_EQ(gv->gvDataDirId, "00001");
}

TEST_F(TempFolderTest, CounterPastItsRangeResetsTheDataFolder) {
    clock_.setLocalTime(platform::LocalTime{2024, 3, 0, 5, 14, 7, 9, 0});
    openSettings();
    cfg_->lock("HV", "OATempDir");
    cfg_->set("dataDirId", std::string("ABCDE"));
    // 32767 is "VVV", the last number that fits three digits. It is still handed out, which leaves
    // the counter at 32768, one past the range.
    cfg_->set("nextMachineId", int32_t(32767));
    cfg_->unlock();
    std::string name;
    OATempDirNameGenerator::initialize(name);
    EXPECT_EQ(name, "ABCDEVVV");
    EXPECT_EQ(counter(), 32768);

    // The next new user finds the counter spent: a new data-folder id, counting from 0.
    ScopedEnv otherUser("XDG_STATE_HOME", tmp_ / "state2");
    OATempDirNameGenerator::initialize(name);
    // 2024-03-05 14:07:09 is 64 days and 50,829 seconds into the year.
    EXPECT_EQ(name, "5A9KD000");
    EXPECT_EQ(counter(), 1);
    // The second user must not have been given an entry under the old data-folder id.
    EXPECT_FALSE(readUserStateFile(tmp_ / "state2" + "/HVI/OATempDir/ABCDE/machineId").has_value());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(TempFolderTest, IdsOfAnotherFormAreNotTaken) {
    openSettings();
    struct Case {
        const char* stored;
        bool kept;
    };
    // An id is kept only if it has exactly five characters, all of them base-32 digits. Lower case
    // is refused, and so is "ABCDW", because W comes just after the last digit V.
    for (Case c : {Case{"ABCDE", true}, Case{"ABCD", false}, Case{"ABCDEF", false}, Case{"../..", false},
                   Case{"abcde", false}, Case{"ABCDW", false}}) {
        SCOPED_TRACE(c.stored);
        cfg_->lock("HV", "OATempDir");
        cfg_->set("dataDirId", std::string(c.stored));
        cfg_->set("nextMachineId", int32_t(0));
        cfg_->unlock();
        std::string name;
        OATempDirNameGenerator::initialize(name);
        ASSERT_EQ(name.size(), 8u);
        // Either the stored id is the start of the name, or a new one was made that differs from
        // it.
        EXPECT_EQ(name.substr(0, 5) == c.stored, c.kept);
        for (char ch : name) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'V')) << name;
    }
    // A user id of another form is handed out again.
    std::string name;
    OATempDirNameGenerator::initialize(name);
    const std::string key = tmp_ / "state" + "/HVI/OATempDir/" + name.substr(0, 5) + "/machineId";
    // "../" has the right length of three but is not made of digits, so length alone must not be
    // enough.
    ASSERT_TRUE(writeUserStateFile(key, "../"));
    std::string again;
    OATempDirNameGenerator::initialize(again);
    EXPECT_EQ(again.substr(0, 5), name.substr(0, 5));
    EXPECT_NE(again.substr(5), "../");
    // The new id also replaces the bad one in the store, so the next call finds it.
    EXPECT_EQ(readUserStateFile(key).value_or(""), again.substr(5));
}

}  // namespace

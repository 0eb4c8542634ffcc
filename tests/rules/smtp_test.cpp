// The outgoing-mail carry-over: which source gives the firm's settings, the
// password only ever stored encrypted, and settings of version 16 never
// replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "rules_fixtures.h"
#include "runtime/globals.h"
#include "settings/hvuser.h"
#include "settings/mailprefs.h"

namespace {

using rulestest::RulesTest;
using Strings = std::vector<std::pair<std::string, std::string>>;

// Lays out possible sources of outgoing-mail settings, runs ConvertSMTPConfig and reads back what
// SMTPprefs finds in the settings store. The sources are a Notify key in the registry, written by
// notification, and the trees in the user records, written by users. The fixture points the
// registry at files under keys_ and sets the global server name, data folder id and log pointer
// that these tests run with. Sources have to be in place before the conversion is called, and
// tests that run several cases must undo the state of one before starting the next.
struct User {
    const char* id;
    const char* access1;
    bool group;
    std::vector<v15::TreeFolder> emailPrefs;  // the children of "Email Prefs"
};

// Builds one set of mail settings as a tree folder without subfolders. The switches are text like
// the other values, "1" for on, so cases can also leave single values empty.
v15::TreeFolder pref(const char* name, const char* send, const char* server, const char* account,
                     const char* password, const char* authenticate) {
    return {name,
            {{"smtpSend", send},
             {"smtpServer", server},
             {"smtpAccount", account},
             {"smtpPassword", password},
             {"smtpAuthenticate", authenticate}},
            {}};
}

class SmtpTest : public RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        platform::setRegistryStores(keys_ / "HKCU.registry", keys_ / "HKLM.registry");
        // These globals belong to the whole process, so the values found are kept and TearDown
        // puts them back for the tests that follow.
        savedServer_ = gv->gvServerName;
        savedId_ = gv->gvDataDirId;
        // The same id is part of the registry path that notification writes to; the two must agree
        // for the key to be found.
        gv->gvDataDirId = "FIRM01";
        gvSCConvLog = &log();
    }
    void TearDown() override {
        gv->gvServerName = savedServer_;
        gv->gvDataDirId = savedId_;
        platform::setRegistryStores("", "");
        RulesTest::TearDown();
    }

    void notification(const Strings& values) {
        platform::HKEY key = nullptr;
        ASSERT_EQ(platform::regCreateKeyEx(platform::HKEY_LOCAL_MACHINE,
                                           "Software\\HVI\\LivesaveV14\\FIRM01\\ZVConfig\\Notify", 0,
                                           platform::KEY_ALL_ACCESS, &key),
                  0u);
        // The length includes the closing null that a REG_SZ value carries: "svc" is written as 4
        // bytes.
        for (const auto& [name, value] : values)
            platform::regSetValueEx(key, name.c_str(), platform::REG_SZ,
                                    reinterpret_cast<const unsigned char*>(value.c_str()),
                                    uint32_t(value.size() + 1));
        platform::regCloseKey(key);
    }

    void users(const std::vector<User>& list) {
        UserFileObj file(0);
        ASSERT_TRUE(file.userRec());
        for (const User& u : list) {
            UserRecObj& rec = *file.userRec();
            // The record object is reused for each user. Without the reset, a user with no mail
            // settings would keep the REGISTRY value of the one before.
            rec.initializeRecord();
            rec.fldPtr("USER_ID")->cvtFromStr(u.id);
            rec.fldPtr("ACCESS1")->cvtFromStr(u.access1);
            rec.fldPtr("GROUP_SW")->cvtFromStr(u.group ? "Y" : "N");
            if (!u.emailPrefs.empty()) {
                v15::TreeFolder root{"ROOT", {}, {}};
                // The sets end up under KQ3, SimpleParms, Email Prefs below the root, and the tree
                // is stored in the field as hex text.
                root.folders.push_back(
                    {"KQ3", {}, {{"SimpleParms", {}, {{"Email Prefs", {}, u.emailPrefs}}}}});
                rec.fldPtr("REGISTRY")->cvtFromStr(v15::treeHex(root).c_str());
            }
            ASSERT_TRUE(file.addRecordPF());
        }
    }

    std::string savedServer_, savedId_;
};

TEST_F(SmtpTest, TheFirstUsableSourceGivesTheFirmsSettings) {
    const User manager{"BOSS", "MANAGER", false, {pref("a", "1", "smtp.users", "boss", "pw1", "1")}};
    // In the case with only sets lacking a password, A1's first set has no server and is skipped,
    // and its second is kept in reserve. A2 offers nothing complete either, so smtp.first is
    // saved, without the account u1 but with authentication still on.
    const struct {
        const char* why;
        bool server;
        Strings registry;
        std::vector<User> users;
        // Expected: server (empty: nothing saved), account, password, authenticate.
        const char* smtpServer;
        const char* account;
        const char* password;
        bool authenticate;
    } cases[] = {
        {"the server's notifications before the users",
         true,
         {{"SmtpServer", "smtp.notify"},
          {"SmtpAccount", "svc"},
          {"SmtpPassword", "N0t1fy"},
          {"AuthenticateEnabled", "1"}},
         {manager},
         "smtp.notify",
         "svc",
         "N0t1fy",
         true},
        {"authentication off unless it reads 1",
         true,
         {{"SmtpServer", "smtp.notify"}, {"AuthenticateEnabled", "yes"}},
         {},
         "smtp.notify",
         "",
         "",
         false},
        {"no server installation: the registry is not read",
         false,
         {{"SmtpServer", "smtp.notify"}},
         {},
         "",
         "",
         "",
         false},
        {"notifications without a server: the users",
         true,
         {{"SmtpAccount", "svc"}},
         {manager},
         "smtp.users",
         "boss",
         "pw1",
         true},
        {"a set that does not send is ignored",
         false,
         {},
         {{"BOSS",
           "MANAGER",
           false,
           {pref("a", "0", "smtp.no", "x", "y", "1"), pref("b", "1", "smtp.yes", "u", "p", "1")}}},
         "smtp.yes",
         "u",
         "p",
         true},
        {"without authentication at once, account and password cleared",
         false,
         {},
         {{"BOSS",
           "MANAGER",
           false,
           {pref("a", "1", "smtp.open", "u", "p", "0"), pref("b", "1", "smtp.late", "u", "p", "1")}}},
         "smtp.open",
         "",
         "",
         false},
        {"only sets lacking a password: the first, without account",
         false,
         {},
         {{"A1",
           "MANAGER",
           false,
           {pref("a", "1", "", "u", "p", "1"), pref("b", "1", "smtp.first", "u1", "", "1")}},
          {"A2", "MANAGER", false, {pref("a", "1", "smtp.second", "u2", "", "1")}}},
         "smtp.first",
         "",
         "",
         true},
        {"a complete set later wins over an earlier one lacking a password",
         false,
         {},
         {{"A1", "MANAGER", false, {pref("a", "1", "smtp.first", "u1", "", "1")}},
          {"A2", "MANAGER", false, {pref("a", "1", "smtp.second", "u2", "p2", "1")}}},
         "smtp.second",
         "u2",
         "p2",
         true},
        {"groups and users that are not managers are passed over",
         false,
         {},
         {{"GRP", "MANAGER", true, {pref("a", "1", "smtp.group", "g", "p", "0")}},
          {"LOWER", "Manager", false, {pref("a", "1", "smtp.lower", "l", "p", "0")}}},
         "",
         "",
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case in a folder and a registry of its own.
        TearDown();
        // Files are removed between TearDown and SetUp, when the fixture no longer works on them.
        // The test framework's own SetUp pairs with the first TearDown here, and its final
        // TearDown with the last SetUp.
        for (const char* file : {"hvconfig.dat", "hvconfig.idx", "hvuser.dat", "hvuser.idx"})
            std::filesystem::remove(native(file));
        for (const char* store : {"HKCU.registry", "HKLM.registry"}) std::filesystem::remove(keys_ / store);
        SetUp();
        // A server name stands for a server installation; with an empty one the Notify key must be
        // ignored even when it is filled.
        gv->gvServerName = c.server ? "DBSERVER" : "";
        if (!c.registry.empty()) notification(c.registry);
        users(c.users);
        ConvertSMTPConfig();
        SMTPprefs stored;
        stored.loadFromGupo(false);
        EXPECT_EQ(stored.server, c.smtpServer);
        // An empty expected server means that nothing was saved, so there are no further values to
        // compare.
        if (!*c.smtpServer) continue;
        EXPECT_EQ(stored.account, c.account);
        EXPECT_EQ(stored.password.clear(), c.password);
        EXPECT_EQ(stored.authenticate, c.authenticate);
        // No source in the table names a port, so each saved result must carry 25.
        EXPECT_EQ(stored.port, 25);
    }
}

TEST_F(SmtpTest, SettingsOfVersion16AreNeverReplaced) {
    SMTPprefs mine;
    mine.server = "smtp.mine";
    mine.password.set("M1ne");
    // Has to succeed before the users are laid down, or the conversion would find an empty store
    // and rightly fill it.
    ASSERT_TRUE(bool(mine.saveToGupo()));
    // This set is complete and would be taken if the store were empty, so only the settings
    // already saved can keep it out.
    users({{"BOSS", "MANAGER", false, {pref("a", "1", "smtp.users", "boss", "pw1", "1")}}});
    ConvertSMTPConfig();
    SMTPprefs stored;
    stored.loadFromGupo(false);
    EXPECT_EQ(stored.server, "smtp.mine");
    EXPECT_EQ(stored.password.clear(), "M1ne");
}

// A password the store cannot keep encrypted is not stored at all; the error
// line names the server and why the key file failed (a key file another user
// made and this one may not read is the usual cause), never the password.
TEST_F(SmtpTest, AFailedSaveIsAnErrorLineWithoutThePasswordThatSaysWhy) {
    struct Case {
        const char* name;
        std::function<std::string()> keyFile;  // lays it down, answers its path
        std::string why;
    } cases[] = {
        {"the key file cannot be made",
         [this] {
             // A plain file stands where the path needs a folder, so no key file can be created
             // below it, whatever rights the user has.
             testsupport::writeNative(keys_ / "plain", "not a folder");
             return keys_ / "plain/hvcrypt.key";
         },
         "\" cannot be made ("},
        {"the key file cannot be read",
         [this] {
             // A folder bears the key file's own name: the path exists, but it cannot be read as a
             // file.
             std::filesystem::create_directories(keys_ / "folder/hvcrypt.key");
             return keys_ / "folder/hvcrypt.key";
         },
         "\" cannot be read ("},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each pass, because the end of the previous one deleted the log and cleared
        // both pointers.
        gvSCConvLog = &log();
        // A user of its own each time: the user file keeps the earlier ones.
        const std::string id = "BOSS" + std::to_string(++n);
        users({{id.c_str(), "MANAGER", false, {pref("a", "1", "smtp.users", "boss", "Sup3rS3cret", "1")}}});
        const std::string keyFile = c.keyFile();
        platform::setEnv(hvcrypt::kKeyFileVariable, keyFile);
        ConvertSMTPConfig();
        // The variable points to the faulty key file only during the conversion and is set back
        // before anything else is loaded.
        platform::setEnv(hvcrypt::kKeyFileVariable, keys_ / "hvcrypt.key");
        SMTPprefs stored;
        stored.loadFromGupo(false);
        EXPECT_EQ(stored.server, "");
        delete gvConvLog;
        gvConvLog = nullptr;
        gvSCConvLog = nullptr;
        // The message as written, its lines joined again.
        std::string log = testsupport::readNative(native("Migrat16.log"));
        // The log breaks a long message after a blank, so removing the CR LF but keeping the blank
        // joins it again: "could not \r\nbe saved" becomes "could not be saved". Ends of line
        // without a blank before them stay.
        for (size_t at; (at = log.find(" \r\n")) != std::string::npos;) log.erase(at + 1, 2);
        EXPECT_NE(log.find("*** The outgoing mail settings for server smtp.users could not be saved.  Their "
                           "password is stored encrypted, and the key file \"" +
                           keyFile + c.why),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Run MIGRAT16.EXE as a user of the data folder's group"), std::string::npos) << log;
        EXPECT_EQ(log.find("Sup3rS3cret"), std::string::npos);
    }
}

}  // namespace

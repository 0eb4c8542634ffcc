// The firm's outgoing-mail and Exchange settings over a real "hvconfig": the
// passwords stored only in encrypted form, a password that cannot be stored
// leaving the settings whole, the interval in seconds, the defaults, the open
// failure and the archive form.
#include "settings/mailprefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "files/hvcrypt.h"
#include "platform/process.h"
#include "runtime/archive.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "settings/gupoexfolder.h"
#include "settings_fixtures.h"
#include "support/temp_folder.h"

namespace {

using settingstest::SettingsTest;
using settingstest::StoredRec;
namespace faults = platform::faults;

// The bar separates the levels of a folder path: OutgoingSettings lies inside SMTP.
const std::string kSmtp = "SMTP|OutgoingSettings";
const std::string kExchange = "Outlook|Exchange";
// Long and unusual enough that finding it in a file means the password was really written there,
// and well below the 52 bytes that can be stored.
const std::string kSecret = "Tr0ub4dor&3-horse";

// Adds a choice of encryption key file to the settings fixture. Each test starts with key file
// "a"; switching to another name makes stored passwords unreadable, and switching back makes them
// readable again.
class MailPrefsTest : public SettingsTest {
protected:
    // The variable's old value has to be saved before useKeyFile() replaces it, or TearDown()
    // would put back the test's own path.
    void SetUp() override {
        SettingsTest::SetUp();
        saved_ = platform::getEnv(hvcrypt::kKeyFileVariable);
        useKeyFile("a");
    }
    // A variable that was not set before is removed again rather than set to an empty text, since
    // the two are different states for code that looks it up.
    void TearDown() override {
        if (saved_)
            platform::setEnv(hvcrypt::kKeyFileVariable, *saved_);
        else
            platform::unsetEnv(hvcrypt::kKeyFileVariable);
        SettingsTest::TearDown();
    }

    // Key files live outside the data folder, one per name.
    void useKeyFile(const std::string& name) { platform::setEnv(hvcrypt::kKeyFileVariable, keys_ / name); }
    // A key file that can be neither read nor made: its folder is a file.
    void useUnusableKeyFile() {
        // With a plain file where the folder should be, no path below it can be opened or created,
        // whatever rights the user running the tests has.
        testsupport::writeNative(keys_ / "plain", "not a folder");
        platform::setEnv(hvcrypt::kKeyFileVariable, keys_ / "plain/hvcrypt.key");
    }

    // The one stored value of that name in the folder of that path; a
    // missing one fails the test and answers an empty record.
    StoredRec stored(const std::string& path, const std::string& name) {
        // Records of the same name in other folders or scopes are passed over. A second match
        // fails the test, which catches a save that adds a record instead of rewriting the one it
        // has.
        std::optional<StoredRec> found;
        for (const StoredRec& r : named(name)) {
            if (r.path != path || r.scope != 3) continue;
            EXPECT_FALSE(found) << "two records for " << name;
            found = r;
        }
        if (!found) ADD_FAILURE() << "no record for " << path << " " << name;
        // The failure above does not end the test, so a value must still be returned; the empty
        // record then makes the caller's comparison fail too.
        return found.value_or(StoredRec{});
    }

    // Every file of the data folder, byte for byte.
    std::map<std::string, std::string> dataFolder() const {
        // Two of these maps compare equal only if the same files exist with the same bytes, so a
        // file added or removed shows as well as a changed one.
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_.path()))
            if (e.is_regular_file()) out[e.path().string()] = testsupport::readNative(e.path().string());
        return out;
    }

    // A full set for round trips. The tests of failed and empty loads start from it too, to see
    // whether a load changed the fields.
    static SMTPprefs someSmtp() {
        SMTPprefs p;
        p.server = "mail.example.com";
        p.account = "office@example.com";
        p.password.set(kSecret);
        p.authenticate = true;
        p.useSSL = false;
        p.useSTARTTLS = true;
        p.port = 587;
        return p;
    }
    // The sync switch is off and the interval is 15, where the defaults are on and 2, so a load
    // that fell back to the defaults would be noticed.
    static ExchangePrefs someExchange() {
        ExchangePrefs p;
        p.exchangeEnabled = true;
        p.ignoreAccessDeniedErrors = true;
        p.connectorEnabled = true;
        p.connectorSyncEnabled = false;
        p.connectorSyncInterval = 15;
        p.connectorServerName = "exch01";
        p.connectorUserName = "svc-connector";
        p.connectorPassword.set(kSecret);
        p.connectorEntryId = "00000000DCA740C8";
        p.useHostedExchange = true;
        p.proxyServerName = "proxy.example.com";
        p.proxyPrincipalName = "msstd:proxy.example.com";
        p.rohFlags = 3;
        p.proxyAuthScheme = 2;
        return p;
    }

    // A folder apart from the data folder, so that making a key file does not change what
    // dataFolder() returns.
    testsupport::TempFolder keys_;

private:
    // Empty when the variable was not set before the test.
    std::optional<std::string> saved_;
};

// Compares field by field, so that a failure names the field. It includes lastFlag, which the
// archive form carries but the store does not; callers comparing after a load from the store have
// to allow for that.
void expectSameSmtp(const SMTPprefs& a, const SMTPprefs& b) {
    EXPECT_EQ(a.server, b.server);
    EXPECT_EQ(a.account, b.account);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.authenticate, b.authenticate);
    EXPECT_EQ(a.useSSL, b.useSSL);
    EXPECT_EQ(a.useSTARTTLS, b.useSTARTTLS);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.lastFlag, b.lastFlag);
}

// A field added to the Exchange settings has to be added here as well, or the round trips will not
// notice its loss.
void expectSameExchange(const ExchangePrefs& a, const ExchangePrefs& b) {
    EXPECT_EQ(a.exchangeEnabled, b.exchangeEnabled);
    EXPECT_EQ(a.ignoreAccessDeniedErrors, b.ignoreAccessDeniedErrors);
    EXPECT_EQ(a.connectorEnabled, b.connectorEnabled);
    EXPECT_EQ(a.connectorSyncEnabled, b.connectorSyncEnabled);
    EXPECT_EQ(a.connectorSyncInterval, b.connectorSyncInterval);
    EXPECT_EQ(a.connectorServerName, b.connectorServerName);
    EXPECT_EQ(a.connectorUserName, b.connectorUserName);
    EXPECT_EQ(a.connectorPassword, b.connectorPassword);
    EXPECT_EQ(a.connectorEntryId, b.connectorEntryId);
    EXPECT_EQ(a.useHostedExchange, b.useHostedExchange);
    EXPECT_EQ(a.proxyServerName, b.proxyServerName);
    EXPECT_EQ(a.proxyPrincipalName, b.proxyPrincipalName);
    EXPECT_EQ(a.rohFlags, b.rohFlags);
    EXPECT_EQ(a.proxyAuthScheme, b.proxyAuthScheme);
}

// The stored form of a password: never the clear text, nowhere inside it, and
// it decrypts to the clear text.
void expectEncryptedForm(const std::string& value, const std::string& clear) {
    EXPECT_NE(value, clear);
    EXPECT_EQ(value.find(clear), std::string::npos);
    std::string decrypted;
    // Decryption uses the key file chosen at the moment, so this must be called while the one that
    // encrypted the value is still selected.
    EXPECT_TRUE(decryptString(value, decrypted));
    EXPECT_EQ(decrypted, clear);
}

TEST_F(MailPrefsTest, TheSmtpSettingsAreStoredAndLoadedWithThePasswordEncrypted) {
    SMTPprefs out = someSmtp();
    // Set to true so that the load below can show it does not come back: the loaded set has it
    // false.
    out.lastFlag = true;
    RVal saved = out.saveToGupo();
    ASSERT_TRUE(bool(saved)) << saved.message();

    EXPECT_EQ(stored(kSmtp, "Server").value, "mail.example.com");
    EXPECT_EQ(stored(kSmtp, "Account").value, "office@example.com");
    EXPECT_EQ(stored(kSmtp, "Authenticate").value, "1");
    EXPECT_EQ(stored(kSmtp, "UseSSL").value, "0");
    EXPECT_EQ(stored(kSmtp, "UseSTARTTLS").value, "1");
    EXPECT_EQ(stored(kSmtp, "Port").value, "587");
    // The encrypted form is kept as an ordinary text value, so nothing but its content tells it
    // from a clear one.
    const StoredRec password = stored(kSmtp, "Password");
    EXPECT_EQ(password.valType, GUPO_STRING);
    expectEncryptedForm(password.value, kSecret);
    // Not a byte of the clear text anywhere in the data folder.
    for (const auto& [file, bytes] : dataFolder()) EXPECT_EQ(bytes.find(kSecret), std::string::npos) << file;

    SMTPprefs in;
    RVal loaded = in.loadFromGupo(true);
    EXPECT_TRUE(bool(loaded)) << loaded.message();
    out.lastFlag = false;  // not a setting of the store
    expectSameSmtp(in, out);
    // A password that decrypted is available in clear and is not marked as kept; that mark is for
    // stored text the key file could not read.
    EXPECT_EQ(in.password.clear(), kSecret);
    EXPECT_FALSE(in.password.kept());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(MailPrefsTest, TheExchangeSettingsAreStoredAndLoadedWithThePasswordEncrypted) {
    ExchangePrefs out = someExchange();
    RVal saved = out.saveToGupo();
    ASSERT_TRUE(bool(saved)) << saved.message();

    // The object counts in minutes and the store in seconds: 15 * 60 = 900.
    EXPECT_EQ(stored(kExchange, "ConnectorSyncInterval").value, "900");
    EXPECT_EQ(stored(kExchange, "ConnectorSyncEnabled").value, "0");
    EXPECT_EQ(stored(kExchange, "ROHFlags").value, "3");
    expectEncryptedForm(stored(kExchange, "ConnectorPassword").value, kSecret);
    // The search covers every file in the folder, because a clear password could also end up in a
    // file other than the one holding the record.
    for (const auto& [file, bytes] : dataFolder()) EXPECT_EQ(bytes.find(kSecret), std::string::npos) << file;

    ExchangePrefs in;
    RVal loaded = in.loadFromGupo(true);
    EXPECT_TRUE(bool(loaded)) << loaded.message();
    expectSameExchange(in, out);

    // Saved again unchanged, the password is encrypted anew: another stored
    // text for the same clear password.
    ASSERT_TRUE(bool(in.saveToGupo()));
    expectEncryptedForm(stored(kExchange, "ConnectorPassword").value, kSecret);
    ExchangePrefs reloaded;
    // A second object loads the rewritten values, so that nothing remembered by the first one can
    // make the comparison succeed.
    EXPECT_TRUE(bool(reloaded.loadFromGupo(false)));
    expectSameExchange(reloaded, out);
    EXPECT_TRUE(handler_.reports.empty());
}

// Each of the two sets, saved and loaded through one interface.
struct MailSet {
    // Lets the password tests run the same steps over both classes, whose password fields have
    // different names. The functions build a fresh object on each call, so nothing passes from one
    // step to the next except through the store.
    const char* name;
    std::string path;
    std::string passwordName;
    std::function<RVal(const std::string& password)> save;  // a full set with that password
    // The password comes back as the return value and the outcome of the load through the
    // argument, because a failed load still gives a password worth checking.
    std::function<StoredPassword(RVal& result)> load;
    // Loads the set, changes its password as told and saves it.
    std::function<RVal(const std::function<void(StoredPassword&)>& edit)> resave;
};

// A class that stores a password in the same way can be covered by the password tests by adding an
// entry here.
std::vector<MailSet> mailSets() {
    return {
        {"smtp", kSmtp, "Password",
         [](const std::string& password) {
             SMTPprefs p;
             p.server = "relay.example.com";
             p.account = "billing@example.com";
             p.password.set(password);
             p.port = 2525;
             return p.saveToGupo();
         },
         [](RVal& result) {
             SMTPprefs p;
             result = p.loadFromGupo(true);
             return p.password;
         },
         [](const std::function<void(StoredPassword&)>& edit) {
             // The result of the load is dropped on purpose: with the wrong key file the load
             // reports failure, yet it fills the object, and saving that object is what the caller
             // wants to test.
             SMTPprefs p;
             (void)p.loadFromGupo(false);
             edit(p.password);
             return p.saveToGupo();
         }},
        {"exchange", kExchange, "ConnectorPassword",
         [](const std::string& password) {
             ExchangePrefs p;
             p.exchangeEnabled = true;
             p.connectorServerName = "exch02";
             p.connectorPassword.set(password);
             p.connectorSyncInterval = 30;
             return p.saveToGupo();
         },
         [](RVal& result) {
             ExchangePrefs p;
             result = p.loadFromGupo(true);
             return p.connectorPassword;
         },
         [](const std::function<void(StoredPassword&)>& edit) {
             // As with the SMTP set, a load that fails on the password alone must not stop the
             // save that follows.
             ExchangePrefs p;
             (void)p.loadFromGupo(false);
             edit(p.connectorPassword);
             return p.saveToGupo();
         }},
    };
}

TEST_F(MailPrefsTest, APasswordThatCannotBeEncryptedFailsTheSaveAndLeavesTheStoreByteForByte) {
    // The two lengths lie on either side of the limit: 52 bytes can be encrypted, 53 cannot.
    const std::string longest(52, 'p');
    const std::string tooLong(53, 'q');
    for (const MailSet& set : mailSets()) {
        SCOPED_TRACE(set.name);
        // Needed on each pass, since the steps below switch to a key file that cannot be used.
        useKeyFile("a");
        // The longest password one block takes is stored.
        ASSERT_TRUE(bool(set.save(longest)));
        expectEncryptedForm(stored(set.path, set.passwordName).value, longest);
        // Something else of the folder's own, to see it stay.
        plant({3, set.path.substr(set.path.find('|') + 1), "Other", set.path, GUPO_INT, "7"});

        struct Case {
            const char* what;
            std::string password;
            bool unusableKey;
        };
        // The order matters: the case without a usable key leaves the variable pointing at it, and
        // the case of 53 bytes must fail for its length alone. The last password is short, so
        // there only the key can be at fault.
        for (const Case& c : {Case{"53 bytes", tooLong, false}, Case{"no usable key file", "short1", true}}) {
            SCOPED_TRACE(c.what);
            if (c.unusableKey) useUnusableKeyFile();
            // Taken after the key file is switched, so that only the save lies between the two
            // snapshots. The key files are elsewhere and do not count.
            const std::map<std::string, std::string> before = dataFolder();
            const std::vector<StoredRec> recordsBefore = records();

            // The save has a whole set of new values to store, with another server among them
            // after an SMTP or Exchange edit elsewhere. None may be written when the password
            // cannot be, or the store would mix new settings with the old password.
            RVal saved = set.save(c.password);
            EXPECT_FALSE(bool(saved));
            EXPECT_TRUE(saved.hasMessage());
            // The message may be shown or logged, so it must not quote the password.
            EXPECT_EQ(saved.message().find(c.password), std::string::npos);
            EXPECT_EQ(dataFolder(), before);
            EXPECT_EQ(records(), recordsBefore);
            EXPECT_TRUE(handler_.reports.empty());
        }
        // Back to the key file that encrypted the stored password, which has to load as it was
        // before both failed saves.
        useKeyFile("a");
        RVal loaded;
        EXPECT_EQ(set.load(loaded).clear(), longest);
        EXPECT_TRUE(bool(loaded));
    }
}

TEST_F(MailPrefsTest, AStoredPasswordThatDoesNotDecryptIsKeptReportedAndWrittenBackAsStored) {
    for (const MailSet& set : mailSets()) {
        SCOPED_TRACE(set.name);
        // The pass before this one ended with key file "b", so the choice is made anew.
        useKeyFile("a");
        ASSERT_TRUE(bool(set.save(kSecret)));
        // Remembered as stored, because encrypting the same password again gives another text;
        // only an unchanged copy can equal this one later.
        const std::string cipher = stored(set.path, set.passwordName).value;

        // Another key file: the stored text is not this installation's.
        useKeyFile("b");
        RVal loaded;
        const StoredPassword password = set.load(loaded);
        // One unreadable password makes the whole load a failure, though the object is filled and
        // can be saved again.
        EXPECT_FALSE(bool(loaded));
        EXPECT_TRUE(loaded.hasMessage());
        // The stored text is kept out of the message as well, even though it is encrypted.
        EXPECT_EQ(loaded.message().find(cipher), std::string::npos);
        EXPECT_TRUE(password.kept());
        // While the text is kept there is no clear password to give, so callers see an empty one
        // and need kept() to tell this from a password that is really empty.
        EXPECT_EQ(password.clear(), "");

        // Loaded and saved again, the stored text stays as it was.
        const auto keep = [](StoredPassword&) {};
        // The save succeeds under the wrong key because the kept text is written back without
        // being encrypted. Encrypting the empty clear text instead would destroy the stored
        // password.
        ASSERT_TRUE(bool(set.resave(keep)));
        EXPECT_EQ(stored(set.path, set.passwordName).value, cipher);

        // The right key file reads it still.
        useKeyFile("a");
        // Proves that the trip through the wrong key did no harm: the same clear password comes
        // out again.
        EXPECT_EQ(set.load(loaded).clear(), kSecret);
        EXPECT_TRUE(bool(loaded));

        // A password set anew replaces the kept text, even an empty one.
        useKeyFile("b");
        // Setting a password drops the kept text, so a user can replace one that no longer
        // decrypts. An empty password is stored as empty text and not encrypted, which is why it
        // loads under either key.
        ASSERT_TRUE(bool(set.resave([](StoredPassword& p) { p.set(""); })));
        EXPECT_EQ(stored(set.path, set.passwordName).value, "");
        EXPECT_EQ(set.load(loaded), StoredPassword());
        EXPECT_TRUE(bool(loaded));
    }
}

TEST_F(MailPrefsTest, TheIntervalIsStoredInSecondsAndLoadedInWholeMinutes) {
    // The value is planted because a save would not produce it: 150 seconds is two and a half
    // minutes.
    plant({3, "Exchange", "ConnectorSyncInterval", kExchange, GUPO_INT, "150"});
    ExchangePrefs p;
    ASSERT_TRUE(bool(p.loadFromGupo(true)));
    // 150 / 60 gives 2 and the remaining 30 seconds are dropped, so the save below writes 120 and
    // not 150.
    EXPECT_EQ(p.connectorSyncInterval, 2);
    ASSERT_TRUE(bool(p.saveToGupo()));
    EXPECT_EQ(stored(kExchange, "ConnectorSyncInterval").value, "120");

    // Minutes beyond what the store holds in seconds keep the most it holds.
    p.connectorSyncInterval = std::numeric_limits<int32_t>::max();
    ASSERT_TRUE(bool(p.saveToGupo()));
    // 2147483647 / 60 is 35791394 whole minutes, and 35791394 * 60 = 2147483640. The stored limit
    // is thus a multiple of 60 and loads back as the same number of minutes, with no overflow to a
    // negative interval.
    EXPECT_EQ(stored(kExchange, "ConnectorSyncInterval").value, "2147483640");
    ASSERT_TRUE(bool(p.loadFromGupo(false)));
    EXPECT_EQ(p.connectorSyncInterval, 35791394);
}

TEST_F(MailPrefsTest, AFolderWithoutAnyValueLoadsTheDefaults) {
    struct Case {
        // The second case has the folders' own records but no values in them, a state that could
        // be handled differently from a folder that does not exist.
        const char* what;
        std::vector<StoredRec> planted;
    };
    const Case cases[] = {
        {"no records", {}},
        {"folders without values",
         {{3, "SMTP", "OutgoingSettings", "SMTP", GUPO_FOLDER, ""},
          {3, "Outlook", "Exchange", "Outlook", GUPO_FOLDER, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The records stay from one case to the next. The count at the end of the loop holds
        // because the first case plants nothing and loading adds nothing.
        plant(c.planted);

        // Starts from a filled set, so the load has to put every field back to its default and not
        // just leave it alone.
        SMTPprefs smtp = someSmtp();
        RVal r = smtp.loadFromGupo(true);
        EXPECT_TRUE(bool(r)) << r.message();
        expectSameSmtp(smtp, SMTPprefs());

        ExchangePrefs exchange = someExchange();
        r = exchange.loadFromGupo(true);
        EXPECT_TRUE(bool(r)) << r.message();
        // The defaults are written out here because the comparison with a new object below would
        // still pass if a default were changed by mistake.
        EXPECT_TRUE(exchange.connectorSyncEnabled);
        EXPECT_EQ(exchange.connectorSyncInterval, 2);
        EXPECT_FALSE(exchange.exchangeEnabled);
        EXPECT_FALSE(exchange.ignoreAccessDeniedErrors);
        EXPECT_FALSE(exchange.connectorEnabled);
        EXPECT_FALSE(exchange.useHostedExchange);
        for (const std::string* text :
             {&exchange.connectorServerName, &exchange.connectorUserName, &exchange.connectorEntryId,
              &exchange.proxyServerName, &exchange.proxyPrincipalName})
            EXPECT_EQ(*text, "");
        EXPECT_EQ(exchange.connectorPassword, StoredPassword());
        EXPECT_EQ(exchange.rohFlags, 0);
        EXPECT_EQ(exchange.proxyAuthScheme, 0);
        expectSameExchange(exchange, ExchangePrefs());
        // Loading stores nothing.
        EXPECT_EQ(records().size(), c.planted.size());
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(MailPrefsTest, SavingTheSmtpSettingsTouchesNoOtherValue) {
    // Each record matches one of the saved values in some respects but not all, so a save that
    // looked records up by too few of scope, path and name would overwrite one of them.
    const std::vector<StoredRec> others = {
        // Another program's value in the same folder.
        {3, "OutgoingSettings", "Timeout", kSmtp, GUPO_INT, "60"},
        // The same names elsewhere: another scope, another folder, a folder
        // of the same name under another parent.
        {2, "OutgoingSettings", "Server", kSmtp, GUPO_STRING, "scope two"},
        {3, "IncomingSettings", "Server", "SMTP|IncomingSettings", GUPO_STRING, "pop.example.com"},
        {3, "OutgoingSettings", "Port", "Fax|OutgoingSettings", GUPO_INT, "9100"},
        {3, "Exchange", "Password", kExchange, GUPO_STRING, "not ours"},
    };
    // The sequence numbers identify the planted records later, whatever the save adds around them.
    const std::vector<uint32_t> seqNos = plant(others);

    // Both rounds must end with 5 + 8 = 13 records, so the second save has to find and rewrite
    // what the first one added.
    for (int round = 0; round < 2; ++round) {  // records added, then rewritten
        SCOPED_TRACE(round);
        SMTPprefs p = someSmtp();
        // The port changes from 465 to 466, which shows that the second save really wrote.
        p.port = 465 + round;
        ASSERT_TRUE(bool(p.saveToGupo()));
        EXPECT_EQ(stored(kSmtp, "Port").value, std::to_string(465 + round));

        // Picks the planted records out by number, so the comparison is not disturbed by the eight
        // that belong to the settings.
        std::vector<StoredRec> untouched;
        for (const StoredRec& r : records())
            if (std::find(seqNos.begin(), seqNos.end(), r.seqNo) != seqNos.end()) untouched.push_back(r);
        EXPECT_EQ(untouched, others);
        // The seven values and the folder's own record, nothing more.
        EXPECT_EQ(records().size(), others.size() + 8);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(MailPrefsTest, ASaveTheFileRefusesIsAFailureAndLeavesTheStoredSet) {
    // The mode has to be set before the file is created, since the file is made according to it.
    // The test relies on it for a save that is undone as a whole when it fails.
    gv->gvTransactionMode = 16;
    { GupoExFileObj created; }  // made in transaction mode
    SMTPprefs first = someSmtp();
    ASSERT_TRUE(bool(first.saveToGupo()));
    ExchangePrefs firstExchange = someExchange();
    ASSERT_TRUE(bool(firstExchange.saveToGupo()));
    // Taken after both sets are stored, so each failed save has earlier values that a partial
    // write would damage.
    const std::vector<StoredRec> before = records();

    // The new values differ from the stored ones, so even one that got through would change the
    // records.
    SMTPprefs second = someSmtp();
    second.server = "changed.example.com";
    second.port = 25;
    ExchangePrefs secondExchange = someExchange();
    secondExchange.connectorServerName = "changed";
    // The functions refer to the two objects above and do not copy them, so they must not be
    // called once this test has ended.
    const std::function<RVal()> saves[] = {[&] { return second.saveToGupo(); },
                                           [&] { return secondExchange.saveToGupo(); }};
    for (const auto& save : saves) {
        handler_.clear();
        // Declared outside the inner block, so that the result can be checked after the fault is
        // gone.
        RVal r;
        {
            // The second record lock of the write fails.
            faults::Armed armed({{faults::Op::Lock, "hvconfig.dat", 2, EIO}});
            r = save();
            // Without this check the test could pass for the wrong reason if the save no longer
            // reached a second lock.
            EXPECT_GT(armed.fired(), 0);
        }
        EXPECT_FALSE(bool(r));
        EXPECT_TRUE(r.hasMessage());
        // Read with the fault disarmed, so the comparison sees the store itself and not another
        // failed lock.
        EXPECT_EQ(records(), before);
    }
}

// ---- the archive form

std::string archived(const SMTPprefs& p) {
    // Serialize works in both directions and so takes an object it may change; the cast lets a
    // constant set be stored. The archive is closed before the bytes are copied out, so that the
    // copy is of a finished archive.
    MemIoObj m;
    HvArchive ar(m, HvArchive::store);
    const_cast<SMTPprefs&>(p).Serialize(ar);
    ar.Close();
    return std::string(reinterpret_cast<const char*>(m.data()), size_t(m.GetLength()));
}

SMTPprefs fromArchive(const std::string& bytes) {
    // Reads the bare fields without a class header, the counterpart of archived(). Bytes written
    // in the object form cannot be given to it.
    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    SMTPprefs p;
    p.Serialize(ar);
    return p;
}

std::string le32(int32_t v) {
    // Least significant byte first: 587 is 0x024B and gives 4B 02 00 00. The shift is done on the
    // unsigned value, so -1 gives four FF bytes.
    std::string out;
    for (int i = 0; i < 4; ++i) out += char(uint32_t(v) >> (8 * i) & 0xFF);
    return out;
}
// One length byte and then the text without a terminating zero, which holds only for lengths that
// fit in that byte.
std::string shortString(const std::string& s) { return char(s.size()) + s; }

TEST_F(MailPrefsTest, TheArchiveFormCarriesThePasswordEncrypted) {
    SMTPprefs out = someSmtp();
    // The archive carries this flag although the store does not, so here it must survive the round
    // trip.
    out.lastFlag = true;
    const std::string bytes = archived(out);
    EXPECT_EQ(bytes.find(kSecret), std::string::npos);

    // Server, account, the stored password, then five 32-bit numbers.
    const std::string head = shortString("mail.example.com") + shortString("office@example.com");
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    // The texts take 1 + 16 and 1 + 18 bytes, so the password's length byte is at position 36.
    const size_t at = head.size();
    // Taken as unsigned, because a length above 127 would turn negative where char is signed.
    const size_t length = uint8_t(bytes[at]);
    ASSERT_LT(length, 255u);
    expectEncryptedForm(bytes.substr(at + 1, length), kSecret);
    // In order: authenticate, useSSL, useSTARTTLS, port and lastFlag. Nothing may follow them.
    EXPECT_EQ(bytes.substr(at + 1 + length), le32(1) + le32(0) + le32(1) + le32(587) + le32(1));

    SMTPprefs in = fromArchive(bytes);
    expectSameSmtp(in, out);

    // Any flag but 0 loads as 1 and is stored as 1 again.
    const std::string flags = head + shortString("") + le32(5) + le32(-1) + le32(0) + le32(25) + le32(2);
    // The values 5, -1 and 2 all count as set, and only the 0 as not set. The port between them is
    // an ordinary number and keeps its 25.
    SMTPprefs odd = fromArchive(flags);
    EXPECT_TRUE(odd.authenticate);
    EXPECT_TRUE(odd.useSSL);
    EXPECT_FALSE(odd.useSTARTTLS);
    EXPECT_TRUE(odd.lastFlag);
    // The extra 1 skips the length byte of the empty password, which has no text after it.
    EXPECT_EQ(archived(odd).substr(head.size() + 1), le32(1) + le32(1) + le32(0) + le32(25) + le32(1));

    // Through the object form, under the class's own name.
    MemIoObj m;
    {
        HvArchive ar(m, HvArchive::store);
        // Writing through a pointer to the base class stores the object with its class, so the
        // reader can create it; archived() writes the fields alone.
        ar << static_cast<const HvObject*>(&out);
    }
    // The memory still stands at its end after the store, so the reader would find nothing without
    // this. The inner block has ended the storing archive by then.
    m.SeekToBegin();
    HvArchive ar(m, HvArchive::load);
    // The reader creates the object and the caller has to delete it, which the pointer does here.
    std::unique_ptr<SMTPprefs> back(ar.readObjectAs<SMTPprefs>());
    ASSERT_TRUE(back);
    expectSameSmtp(*back, out);
}

TEST_F(MailPrefsTest, TheArchiveFormNeverHoldsAPasswordInClear) {
    SMTPprefs p = someSmtp();
    // One byte over the limit, so the password has no encrypted form to write.
    p.password.set(std::string(53, 'z'));
    MemIoObj m;
    HvArchive ar(m, HvArchive::store);
    EXPECT_THROW(p.Serialize(ar), HvArchiveException);
    // Not even the server and account, which come before the password in this form, have reached
    // the memory.
    EXPECT_EQ(m.GetLength(), 0u);

    // A stored form this key file cannot read is kept and stored again as it was.
    const std::string cipher = archived(someSmtp());
    useKeyFile("b");
    SMTPprefs foreign = fromArchive(cipher);
    EXPECT_TRUE(foreign.password.kept());
    EXPECT_EQ(foreign.password.clear(), "");
    // Only the password is affected by the wrong key; the other fields load as usual.
    EXPECT_EQ(foreign.server, "mail.example.com");
    EXPECT_EQ(archived(foreign), cipher);
    // So do a copy and an assignment.
    SMTPprefs copied(foreign);
    // The kept text has to travel with the object, or saving a copy would lose the stored
    // password.
    SMTPprefs assigned;
    assigned = foreign;
    EXPECT_EQ(archived(copied), cipher);
    EXPECT_EQ(archived(assigned), cipher);

    // An object of the earlier form, its password in clear, is refused rather
    // than its clear text taken for a stored form.
    const std::string earlier = std::string("\xFF\xFF\x01\x00\x09\x00", 6) + "SMTPprefs" +
                                shortString("mail.example.com") + shortString("") + shortString(kSecret) +
                                le32(1) + le32(0) + le32(0) + le32(25) + le32(0);
    // The bytes are put together by hand, class header included, with the password as a plain text
    // where a stored form is now expected.
    MemIoObj old(static_cast<const void*>(earlier.data()), earlier.size());
    HvArchive reader(old, HvArchive::load);
    try {
        // Should the read succeed after all, the object is freed before the failure is recorded.
        delete reader.readObjectAs<SMTPprefs>();
        ADD_FAILURE() << "read the earlier form";
    } catch (const HvArchiveException& e) {
        EXPECT_EQ(e.cause(), HvArchiveException::badSchema);
    }
}

TEST_F(MailPrefsTest, ASettingsFileThatDoesNotOpenIsReportedWhenTheCheckIsAsked) {
    // Error 13: not a file of the engine.
    static_assert(engine::kUnknownFormat == 13);
    // A file of plain letters exists and can be read but has no valid format, which is a different
    // failure from a missing file.
    testsupport::writeNative(native("hvconfig.dat"), std::string(4096, 'x'));
    // Filled beforehand, so the comparison after the load shows that a file that does not open
    // leaves the object alone and does not reset it to the defaults.
    ExchangePrefs exchange = someExchange();
    RVal r = exchange.loadFromGupo(true);
    EXPECT_FALSE(bool(r));
    EXPECT_EQ(
        r.message(),
        "Error (13) occurred while attempting to open the hvconfig File.  Run the Reindex program and "
        "select hvconfig File.  The Outlook integration system will be unavailable until this file can be "
        "opened.");
    expectSameExchange(exchange, someExchange());

    // The same error leads to another closing sentence here, since each set names the part of the
    // program that will not work.
    SMTPprefs smtp = someSmtp();
    r = smtp.loadFromGupo(true);
    EXPECT_FALSE(bool(r));
    EXPECT_EQ(r.message(),
              "Error (13) occurred while attempting to open the hvconfig File.  Run the Reindex program and "
              "select hvconfig File.  The outgoing mail settings will be unavailable until this file can be "
              "opened.");
    expectSameSmtp(smtp, someSmtp());
    // The failure is given to the caller alone. An entry in the error log as well would report it
    // twice.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

// A damaged "hvconfig" whose folder of the mail settings holds folders nested
// deeper than a reader follows: the load reports it through the error log and
// still gives the settings; nothing ends.
TEST_F(MailPrefsTest, AFolderNestedTooDeepIsReportedAndTheSettingsStillLoad) {
    // The steps are functions without captures, so each call works on a new object and sees only
    // what the store holds.
    struct Case {
        std::string path;
        std::function<void()> save;
        std::function<std::string()> load;
    };
    const Case cases[] = {
        {kSmtp, [] { ASSERT_TRUE(bool(someSmtp().saveToGupo())); },
         [] {
             SMTPprefs in;
             in.loadFromGupo(true);
             return in.server;
         }},
        {kExchange, [] { ASSERT_TRUE(bool(someExchange().saveToGupo())); },
         [] {
             ExchangePrefs in;
             in.loadFromGupo(true);
             return in.connectorServerName;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        c.save();
        // Loaded once before the damage, to have a value to compare with. An empty one would prove
        // nothing, hence the check that follows.
        const std::string expected = c.load();
        ASSERT_FALSE(expected.empty());
        {
            // The inner block ends the use of these folders before the load below reads the store
            // again.
            GupoExFolder top(3, c.path, GUPO_READ | GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP);
            GupoExFolder* at = &top;
            // Each new folder becomes the parent of the next, which makes one chain of
            // kMaxReadDepth + 20 levels and not many folders side by side.
            for (int i = 0; i < GupoExFolder::kMaxReadDepth + 20; ++i) at = new GupoExFolder(at, "Nested", -1);
        }
        // Building the chain may have been reported too; only what the load reports is to be
        // counted.
        handler_.clear();
        EXPECT_EQ(c.load(), expected);
        // A single report is expected however many levels lie beyond the limit. The test stops
        // here if the count is wrong, because the next lines use the first entry.
        ASSERT_EQ(handler_.reports.size(), 1u) << ::testing::PrintToString(handler_.messages());
        EXPECT_EQ(handler_.reports[0].code, hverr::ASSERT);
        // The message has to name the path, so that the damaged place can be found.
        EXPECT_NE(handler_.reports[0].message.find(c.path + "|Nested|Nested"), std::string::npos);
    }
}

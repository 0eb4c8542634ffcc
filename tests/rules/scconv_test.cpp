// The system configuration converted end to end: the builder's version-15
// files through the system-configuration manager, every record against what
// version 16 must hold, the log, the feature records, the outgoing-mail
// settings and a second run that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "files/hvcrypt.h"
#include "records/deftable.h"
#include "records/fldscramble.h"
#include "rules_fixtures.h"
#include "settings/hvaccess.h"
#include "settings/hvconfig.h"
#include "settings/hvuser.h"
#include "settings/mailprefs.h"
#include "rules/scconvfile.h"

namespace {

class SCConvTest : public rulestest::RulesTest {
protected:
    // Every line of the log as written, leading blanks included.
    std::vector<std::string> rawLogLines() const {
        const std::string all = testsupport::readNative(native("Migrat16.log"));
        std::vector<std::string> lines;
        size_t start = 0;
        // Only text ended by CR LF counts as a line, and a last piece without it is dropped.
        // Stepping two characters past each match keeps the line end out of both neighbours:
        // "A\r\n  B\r\n" gives "A" and "  B".
        for (size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(all.substr(start, at - start));
        return lines;
    }
    // What build returned for this test; its seqNos give the sequence numbers the records had
    // before the conversion.
    v15::Written written_;
};

using Record = std::map<std::string, std::string>;

// Every record of a file by its key field, read through a generic open.
std::map<std::string, Record> readAll(const std::string& name, const char* key) {
    std::map<std::string, Record> out;
    {
        testsupport::OpenFile f(name, nullptr, 0);
        EXPECT_TRUE(f.isOpen()) << name;
        if (!f.isOpen()) return out;
        // Index 0 walks the records by key, so the stored order does not show in this result;
        // physicalOrder is the helper for that.
        f.setIndex(0);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            Record r;
            const FileDefObj& def = *f.fileDef();
            // Physical field numbers run from 1 to fieldCount inclusive. Every field of the
            // definition gets an entry, even when its value is empty, so a missing entry means
            // that the definition has no such field.
            for (int32_t i = 1; i <= def.fieldCount(); ++i) {
                const std::string field = def.getFldPhy(i)->name;
                r[field] = f.text(field.c_str());
            }
            // The sequence number is no field of the file. It is added under a name of its own
            // before the key is looked up, which lets callers pass "#seq" as the key and makes a
            // changed number show when two results are compared.
            r["#seq"] = std::to_string(f.rec()->sequenceNo());
            // Records that share a key value replace one another here, so the size of the result
            // counts distinct keys. A file whose key field can repeat has to be read by "#seq".
            out[r[key]] = r;
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

// Gives the version held in the definition of a file, or an empty string when the file does not
// open, so a file that cannot be read fails the comparison with the current version.
std::string storedVersion(const std::string& name) {
    std::string version;
    {
        testsupport::OpenFile f(name, nullptr, 0);
        if (f.isOpen()) version = f.fileDef()->defVersion;
    }
    genericFileDefMap().clearAll();
    return version;
}

// Expected values of user JDOE, with a tilde between items and a bar between the parts of one
// item. They are compared character for character, so the closing tildes and empty parts count
// too.
const char* const kJdoeCalendar =
    "2~1~0~0~0~7~1~0~5~6~0~0~8~9~10~11~12~NeedsV16Conv|jdoe@firm.example~NeedsV16Conv|jdoe@firm.example~"
    "Desc|Client_ID|Client_Name~Client_Desc|Comments";
const char* const kJdoeContact = "2~1~0~1~1~0~3~0~0~1~0~0~NeedsV16Conv|Folder~Cat~JDOE~";

TEST_F(SCConvTest, AccessGroupsGetTheirVersion16Rights) {
    written_ = build(rulestest::options({"hvsupprt"}));
    convertSystemConfiguration();

    EXPECT_EQ(storedVersion("hvaccess"), CURRENT_DEF_VERSION);
    EXPECT_EQ(storedVersion("hvuser"), CURRENT_DEF_VERSION);
    // The old files must not stay behind under a _15 name once the conversion has succeeded.
    EXPECT_FALSE(exists("hvaccess_15.dat"));
    EXPECT_FALSE(exists("hvuser_15.dat"));

    const auto groups = readAll("hvaccess", "ACCESS_ID");
    ASSERT_EQ(groups.size(), 4u);
    const Record& manager = groups.at("MANAGER");
    EXPECT_EQ(manager.at("SM_ACCESS_FLAGS"), std::string(20, 'Y'));
    std::string wb(250, 'N');
    for (int i = 0; i < 170; ++i) wb[size_t(i)] = 'Y';
    for (int i : {158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169}) wb[size_t(i)] = 'Y';
    // These two are cleared after the fills above, which would otherwise set them again. Of the
    // first 170 positions 168 stay "Y", and 170 to 249 were never set.
    wb[42] = wb[106] = 'N';
    EXPECT_EQ(manager.at("W9_ACCESS_FLAGS"), wb);
    std::string kq(200, 'N');
    for (int i = 0; i < 100; ++i) kq[size_t(i)] = 'Y';
    for (int i : {99, 100, 101, 102, 103, 104, 105, 106, 107, 109}) kq[size_t(i)] = 'Y';
    // Position 108 was never set and 44 is taken back here. That leaves 108 rights: 0 to 99
    // without 44 make 99, then 100 to 107 make 8, and 109 is the last.
    kq[44] = 'N';
    EXPECT_EQ(manager.at("KQ_ACCESS_FLAGS"), kq);
    std::string gl(70, 'Y');
    gl[30] = gl[35] = 'N';
    EXPECT_EQ(manager.at("GL_ACCESS_FLAGS"), gl);
    EXPECT_EQ(manager.at("AP_ACCESS_FLAGS"), std::string(70, 'Y'));
    std::string tr(70, 'N');
    for (int i = 0; i < 49; ++i) tr[size_t(i)] = 'Y';
    EXPECT_EQ(manager.at("TR_ACCESS_FLAGS"), tr);

    const Record& clerk = groups.at("CLERK");
    // The literal is split because a hex escape takes every hex digit that follows it: the "ce" of
    // "ception" would otherwise be read as part of \xE9. The accented letters must come through as
    // single bytes.
    EXPECT_EQ(clerk.at("ACCESS_NAME"),
              "R\xE9"
              "ception & Comptabilit\xE9");
    EXPECT_EQ(clerk.at("SM_ACCESS_FLAGS"), "YNNNNN" + std::string(14, 'N'));
    std::string cwb(250, 'N');
    // The rights at the old positions stay set beside the ones derived from them. Position 3 is
    // not among them, and so 164 is missing from the contact rights below while 161, 162 and 163
    // are there.
    for (int i : {0, 1, 2, 7, 54, 60, 85}) cwb[size_t(i)] = 'Y';
    // 158 <- 60, 165 <- 85, 160 and 166 <- 54, 167 <- 7, contacts <- 0..3, rename <- 2.
    for (int i : {158, 165, 160, 166, 167, 161, 162, 163, 169}) cwb[size_t(i)] = 'Y';
    EXPECT_EQ(clerk.at("W9_ACCESS_FLAGS"), cwb);
    std::string ckq(200, 'N');
    for (int i : {105, 106, 107, 109}) ckq[size_t(i)] = 'Y';
    EXPECT_EQ(clerk.at("KQ_ACCESS_FLAGS"), ckq);
    std::string cgl(70, 'N');
    cgl[0] = 'Y';
    EXPECT_EQ(clerk.at("GL_ACCESS_FLAGS"), cgl);
    EXPECT_EQ(clerk.at("AP_ACCESS_FLAGS"), "Y" + std::string(69, 'N'));
    std::string ctr(70, 'N');
    // Positions 45 to 48 mirror 0 to 3: this group's 0 and 2 give 45 and 47, and READONLY's 1, 2
    // and 3 further down give 46, 47 and 48. Position 44 is set for both groups.
    ctr[0] = ctr[2] = ctr[45] = ctr[47] = ctr[44] = 'Y';
    EXPECT_EQ(clerk.at("TR_ACCESS_FLAGS"), ctr);

    const Record& readonly = groups.at("READONLY");
    std::string rkq(200, 'N');
    // Any right gives the ZezeRozo rights; 44 is taken away; rename and merge follow 6.
    for (int i : {6, 99, 100, 101, 102, 103, 104, 105, 106, 107, 109}) rkq[size_t(i)] = 'Y';
    EXPECT_EQ(readonly.at("KQ_ACCESS_FLAGS"), rkq);
    std::string rtr(70, 'N');
    for (int i : {1, 2, 3, 44, 46, 47, 48}) rtr[size_t(i)] = 'Y';
    EXPECT_EQ(readonly.at("TR_ACCESS_FLAGS"), rtr);
    // Lower-case "y" is no right; "?" neither.
    const Record& maxed = groups.at("ABCDEFGH");
    EXPECT_EQ(maxed.at("ACCESS_NAME"), std::string(30, 'W'));
    EXPECT_EQ(maxed.at("W9_ACCESS_FLAGS"), std::string(250, 'N'));
    std::string mkq(200, 'N');
    mkq[2] = 'Y';
    // This group holds right 2 but not 6, so compared with READONLY it lacks 103, 104 and 109.
    for (int i : {99, 100, 101, 102, 105, 106, 107}) mkq[size_t(i)] = 'Y';
    EXPECT_EQ(maxed.at("KQ_ACCESS_FLAGS"), mkq);
    // Sequence numbers are carried over, the gap with them.
    const v15::Written& w = written_;
    // The builder's numbers are looked up by the place of the group in its list, where MANAGER is
    // 0 and READONLY is 3, not by key order.
    EXPECT_EQ(groups.at("READONLY").at("#seq"), std::to_string(w.seqNos.at("hvaccess").at(3)));
    EXPECT_EQ(groups.at("MANAGER").at("#seq"), std::to_string(w.seqNos.at("hvaccess").at(0)));
}

TEST_F(SCConvTest, UsersGetTheirVersion16ProfilesAndIntegrationSettings) {
    written_ = build(rulestest::options({"hvsupprt"}));
    convertSystemConfiguration();

    const auto users = readAll("hvuser", "USER_ID");
    ASSERT_EQ(users.size(), 5u);
    // Access groups in clear, verification numbers as they were.
    const struct {
        // An empty string expects an empty field: ACCTG has no verification number and BROKEN
        // belongs to no access group.
        const char* user;
        const char* verif;
        const char* access[3];
    } groups[] = {{"ADMIN", "0007", {"MANAGER", "", ""}},
                  {"JDOE", "0012", {"CLERK", "READONLY", ""}},
                  {"OFFLINE", "0013", {"READONLY", "", ""}},
                  {"BROKEN", "0014", {"", "", ""}},
                  {"ACCTG", "", {"MANAGER", "", ""}}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.user);
        const Record& r = users.at(g.user);
        EXPECT_EQ(r.at("VERIF_ID"), g.verif);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.at("ACCESS" + std::to_string(i + 1)), g.access[i]);
        // readAll enters empty fields as well, so a count of zero proves that OUTLOOK_SW is gone
        // from the definition and not merely blank.
        EXPECT_EQ(r.count("OUTLOOK_SW"), 0u);
    }
    const Record& jdoe = users.at("JDOE");
    EXPECT_EQ(jdoe.at("USER_NAME"), "Jos\xE9 Do\xEB");
    std::string main;
    ASSERT_TRUE(UserRecObj15::profileValue(jdoe.at("PREFERENCES"), "RORER Navigator Customization",
                                           "Main Folder", &main));
    EXPECT_EQ(main, "33234,100");
    ASSERT_TRUE(UserRecObj15::profileValue(jdoe.at("PREFERENCES"), "KQ3 Navigator Customization",
                                           "Main Folder", &main));
    EXPECT_EQ(main, "35030,35070,35005,35069,35009,35015,35018,35025,35074,35004,35079,57665");
    std::string integrate;
    ASSERT_TRUE(UserRecObj15::profileValue(jdoe.at("PREFERENCES"), "KQ3 Worldox Integration", "Integrate",
                                           &integrate));
    EXPECT_EQ(integrate, "1");
    // The settings are one string of [section:item] marks, each followed by its value, and the
    // order of the items counts. The two field lists pair up by position: Work_Fax is fourth in
    // the first and BusinessFaxNumber fourth in the second.
    EXPECT_EQ(
        jdoe.at("INTEGRATION_PREFS"),
        std::string("[OLCalendar:Prefs]") + kJdoeCalendar + "[OLContact:Prefs]" + kJdoeContact +
            "[OLContact:DKFieldMap]Addr1_Line1|Addr1_City|Addr1_Zip|Work_Fax|Work_Phone"
            "[OLContact:OLSrcFlds]BusinessAddressStreet|BusinessAddressCity|BusinessAddressPostalCode|"
            "BusinessFaxNumber|BusinessTelephoneNumber"
            "[Exchange:User]jdoe@firm.example[Outlook:SyncSuspended]28[OLAction:Prefs]2~0~1~30~1~OWNER");
    EXPECT_EQ(users.at("ADMIN").at("INTEGRATION_PREFS"),
              "[OLAction:Prefs]2~0~1~30~1~ADMIN[OLContact:OLSrcFlds]" + getOLFieldMapString());
    // An item with an empty value still keeps its mark, as OLCalendar and OLContact Prefs do here.
    // The two field maps are filled with the defaults.
    EXPECT_EQ(users.at("OFFLINE").at("INTEGRATION_PREFS"),
              "[OLCalendar:Prefs][OLContact:DKFieldMap]" + getDefaultDKFieldMap() + "[OLContact:Prefs]" +
                  "[OLContact:OLSrcFlds]" + getOLFieldMapString());
    // A corrupt private-settings tree goes with the profile: no Worldox use counted.
    EXPECT_EQ(users.at("BROKEN").at("REGISTRY"), "");
    std::string none;
    EXPECT_FALSE(UserRecObj15::profileValue(users.at("BROKEN").at("PREFERENCES"), "KQ3 Worldox Integration",
                                            "Integrate", &none));

    // Feature use: one Worldox user of five, Exchange turned on once.
    const auto worldox = features_.with(2005);
    ASSERT_EQ(worldox.size(), 1u);
    EXPECT_EQ(worldox[0].description, "Worldox Usage");
    EXPECT_EQ(worldox[0].texts[0], "JDOE");
    EXPECT_EQ(worldox[0].texts[1], "ON");
    const auto usage = features_.with(4002);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].description, "MIGRAT Worldox Usage");
    // The three numbers are the share in percent, the users counted and all users: 1 of 5 gives
    // 20.
    EXPECT_DOUBLE_EQ(usage[0].numbers[0], 20.0);
    EXPECT_DOUBLE_EQ(usage[0].numbers[1], 1.0);
    EXPECT_DOUBLE_EQ(usage[0].numbers[2], 5.0);
    const auto exchange = features_.with(2002);
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].description, "Using Exchange");
    EXPECT_EQ(exchange[0].texts[0], "Yes");
    ExchangePrefs stored;
    EXPECT_TRUE(bool(stored.loadFromGupo(false)));
    EXPECT_TRUE(stored.exchangeEnabled);
}

// The key field of every record of a file, in the order the records lie in it.
std::vector<std::string> physicalOrder(const std::string& name, const char* key) {
    std::vector<std::string> out;
    {
        testsupport::OpenFile f(name, nullptr, 0);
        EXPECT_TRUE(f.isOpen()) << name;
        if (!f.isOpen()) return out;
        // Index -1 walks the records by their place in the data file instead of by a key.
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) out.push_back(f.text(key));
    }
    genericFileDefMap().clearAll();
    return out;
}

TEST_F(SCConvTest, GroupsAndUsersKeepTheirStoredOrderAndProfilesStayWholeBlocks) {
    written_ = build(rulestest::options({"hvsupprt"}));
    // The builder writes them out of key order.
    const struct {
        const char* file;
        const char* key;
    } files[] = {{"hvaccess", "ACCESS_ID"}, {"hvuser", "USER_ID"}};
    std::map<std::string, std::vector<std::string>> before;
    for (const auto& f : files) {
        before[f.file] = physicalOrder(f.file, f.key);
        std::vector<std::string> sorted = before[f.file];
        std::sort(sorted.begin(), sorted.end());
        // Guards the test itself: if the stored order were already the sorted one, a conversion
        // that rewrote the records by key would pass unnoticed.
        ASSERT_NE(before[f.file], sorted) << f.file;
    }
    convertSystemConfiguration();

    for (const auto& f : files) EXPECT_EQ(physicalOrder(f.file, f.key), before[f.file]) << f.file;
    // Every converted profile, the reset one included, is padded to whole blocks.
    for (const auto& [id, user] : readAll("hvuser", "USER_ID")) {
        SCOPED_TRACE(id);
        const std::string& preferences = user.at("PREFERENCES");
        // Zero is a multiple of 4096 as well, so an empty profile has to be ruled out apart from
        // the block check.
        EXPECT_GT(preferences.size(), 0u);
        EXPECT_EQ(preferences.size() % 4096, 0u);
    }
}

TEST_F(SCConvTest, TheManagersMailSettingsAreStoredEncryptedAndNowhereInClear) {
    written_ = build(rulestest::options({"hvsupprt"}));
    convertSystemConfiguration();
    // The log is closed before its file is read back, and the pointer is cleared so that nothing
    // later uses the deleted object.
    delete gvConvLog;
    gvConvLog = nullptr;

    SMTPprefs smtp;
    EXPECT_TRUE(bool(smtp.loadFromGupo(false)));
    EXPECT_EQ(smtp.server, "mail.example.com");
    EXPECT_EQ(smtp.account, "admin");
    EXPECT_EQ(smtp.password.clear(), "S3cr\xE9t!");
    EXPECT_TRUE(smtp.authenticate);
    // Read by sequence number because setting names can repeat under different paths; read by
    // NAME, one record would hide another.
    const auto config = readAll("hvconfig", "#seq");
    bool sawPassword = false;
    for (const auto& [seq, r] : config) {
        // The search uses only the plain ASCII start of the password, so it does not depend on how
        // the accented letter after it would have been stored.
        EXPECT_EQ(r.at("VALUE").find("S3cr"), std::string::npos) << r.at("NAME");
        if (r.at("NAME") == "Password" && r.at("PATH").find("OutgoingSettings") != std::string::npos) {
            sawPassword = true;
            std::string clear;
            EXPECT_TRUE(decryptString(r.at("VALUE"), clear));
            EXPECT_EQ(clear, "S3cr\xE9t!");
        }
    }
    // Without this flag the loop would also pass if no password record had been stored at all.
    EXPECT_TRUE(sawPassword);
    EXPECT_EQ(testsupport::readNative(native("Migrat16.log")).find("S3cr"), std::string::npos);
}

TEST_F(SCConvTest, TheLogNamesEveryFileAndEveryMend) {
    written_ = build(rulestest::options({"hvsupprt"}));
    convertSystemConfiguration();
    delete gvConvLog;
    gvConvLog = nullptr;
    // The whole log is compared, so an extra line fails as well as a missing one. Leading blanks
    // are significant, the misspelt field name belongs to the text, and the configuration file
    // must show no line about changed data.
    const std::vector<std::string> expected = {
        "Access (hvaccess):",
        "   --- Data changed ---",
        "Configuration (hvconfig):",
        "User (hvuser):",
        // The users in the order the file holds them.
        "  Removed \"Intials\" from Outlook Synchronization field mapping for user: JDOE",
        "*** The User Profile for BROKEN was reset because it was corrupt. ***",
        "   --- Data changed ---",
        "Complete",
    };
    EXPECT_EQ(rawLogLines(), expected);
}

TEST_F(SCConvTest, ASecondRunChangesNothing) {
    written_ = build(rulestest::options({"hvsupprt"}));
    convertSystemConfiguration();
    const auto access = readAll("hvaccess", "ACCESS_ID");
    const auto users = readAll("hvuser", "USER_ID");
    const auto config = readAll("hvconfig", "#seq");
    // After the first run this sum is 2, one Worldox record and one Exchange record; a second run
    // that recorded either again would raise it.
    const size_t features = features_.with(2005).size() + features_.with(2002).size();

    convertSystemConfiguration();
    // The compared records include their sequence numbers, so a record deleted and added again
    // with the same contents would show as a change.
    EXPECT_EQ(readAll("hvaccess", "ACCESS_ID"), access);
    EXPECT_EQ(readAll("hvuser", "USER_ID"), users);
    EXPECT_EQ(readAll("hvconfig", "#seq"), config);
    EXPECT_EQ(features_.with(2005).size() + features_.with(2002).size(), features);
}

// The contact file's stored definition tells which contact fields hold a
// file name; the contact file itself is only read.
TEST_F(SCConvTest, FileNameContactFieldsLeaveTheMapAndTheContactFileIsUntouched) {
    written_ = build(rulestest::options({"hvsupprt"}));
    struct ContactDef : public FileDefObj {
        ContactDef() { fileDesc = "Contact"; }
        void addFieldsIndexes() override {
            // Work_Phone is declared here as a file name although JDOE's field map uses it as a
            // phone number. The conversion can learn this only from the definition stored in the
            // contact file.
            const FldRow fields[] = {
                {.name = "RP_Key", .desc = "Key", .type = ALPHATEXT, .length = 51},
                {.name = "Work_Phone", .desc = "Document", .type = FILENAMETEXT, .length = 129},
            };
            const IdxRow indexes[] = {{.name = "RP_Key", .segs = {{"RP_Key"}}}};
            addFieldTable(*this, fields);
            addIndexTable(*this, indexes);
        }
    } contacts;
    std::string why;
    std::vector<v15::Values> contactRecords = {{{"RP_Key", "Dupont, Ir\xE8ne"}}};
    ASSERT_TRUE(v15::writeIsam("KQSYSTEM\\KQRELATE", contacts, contactRecords, "16, 1, 2, 1084", {}, &why))
        << why;
    // Both halves of the contact file are kept as bytes before the conversion, so that even a
    // rewrite with equal records would be noticed if it changed a byte.
    const std::string dat = testsupport::readNative(native("KQSYSTEM/KQRELATE.dat"));
    const std::string idx = testsupport::readNative(native("KQSYSTEM/KQRELATE.idx"));

    convertSystemConfiguration();
    const auto users = readAll("hvuser", "USER_ID");
    std::string map;
    ASSERT_TRUE(
        getIntegrationItem(users.at("JDOE").at("INTEGRATION_PREFS"), "OLContact", "DKFieldMap", &map));
    // Only the name is removed, not its place: the fifth entry becomes empty and the bar before it
    // stays, so the other four still line up with their Outlook fields.
    EXPECT_EQ(map, "Addr1_Line1|Addr1_City|Addr1_Zip|Work_Fax|");
    delete gvConvLog;
    gvConvLog = nullptr;
    const std::vector<std::string> lines = rawLogLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "  Removed File Type fields from Outlook Synchronization field mapping for user: JDOE"),
        lines.end());
    EXPECT_EQ(testsupport::readNative(native("KQSYSTEM/KQRELATE.dat")), dat);
    EXPECT_EQ(testsupport::readNative(native("KQSYSTEM/KQRELATE.idx")), idx);
}

// The definition stored in a data file, as its bytes.
std::string storedDefinition(const std::string& name) {
    std::string image;
    genericFileDefMap().clearAll();
    {
        GenericCtFileObj file(name, nullptr, CT_OPEN_TOLERANT_FLAG);
        size_t length = 0;
        // When the file does not open or holds no definition record the image stays empty, which
        // the caller must check before comparing.
        if (file.isOpen() && file.readResRec(DEF_RES_TYPE, DEF_RES_NUMBER)) {
            const uint8_t* bytes = file.getResBuffer(&length);
            // Copied by length because the image is binary and may contain zero bytes, and copied
            // while the file that owns the buffer is still open.
            image.assign(reinterpret_cast<const char*>(bytes), length);
        }
    }
    genericFileDefMap().clearAll();
    return image;
}

// Keeps the definition image a definition writes.
class CapturedDefinition : public DefResourceFile {
public:
    void resetResOffset() override {}
    bool readResRec(int32_t, int32_t) override { return false; }
    uint8_t* getResBuffer(size_t* length) override {
        if (length) *length = bytes.size();
        return reinterpret_cast<uint8_t*>(bytes.data());
    }
    // Drops the former contents and fills with zeros. A pointer obtained from getResBuffer earlier
    // must not be used after this, since the string may move its storage.
    void setResBufferSize(size_t size) override { bytes.assign(size, '\0'); }
    bool updateResRec(int32_t, int32_t) override { return true; }
    std::string getFileName() const override { return "hvconfig"; }
    uint32_t getOpenFlags() const override { return 0; }
    void setLastError(int32_t) override {}
    bool checkFileVers() override { return true; }
    std::string bytes;
};

// The settings store keeps its definition with the field lengths the suite's
// programs declare, not those its layout gives: the converted file stores the
// very definition the settings store's own class writes, and a later run over
// it, as a resumed one makes, stores the same again.
TEST_F(SCConvTest, TheConvertedSettingsStoreKeepsTheDefinitionItsClassWrites) {
    written_ = build(rulestest::options({"hvsupprt"}));
    convertSystemConfiguration();
    const std::string converted = storedDefinition("hvconfig");
    ASSERT_FALSE(converted.empty());
    bool huge = false;
    {
        GenericCtFileObj stored("hvconfig", nullptr, CT_OPEN_TOLERANT_FLAG);
        ASSERT_TRUE(stored.fileDef());
        // The huge-file switch is taken over from the converted file, so that it cannot be the
        // cause of a difference between the two images.
        huge = stored.fileDef()->hugeFileSw;
    }
    genericFileDefMap().clearAll();
    GupoExFileDefObj own;
    own.staticFileInit();
    own.defVersion = CURRENT_DEF_VERSION;
    own.setHugeFileSw(huge);
    own.setOffsetsIFIL();
    CapturedDefinition image;
    own.writeDefToFile(image);
    // The sizes must agree first, because the loop indexes both images up to the length of the
    // converted one.
    ASSERT_EQ(image.bytes.size(), converted.size());
    for (size_t i = 0; i < converted.size(); ++i)
        EXPECT_EQ(int(uint8_t(converted[i])), int(uint8_t(image.bytes[i]))) << "byte " << i;
    // A run over the converted file, as a resume after the settings store was
    // done makes, stores it again.
    convertSystemConfiguration();
    // Compared with the image taken before this second run, so a definition that changed a little
    // with each run would be caught.
    const std::string again = storedDefinition("hvconfig");
    ASSERT_EQ(again.size(), converted.size());
    for (size_t i = 0; i < converted.size(); ++i)
        EXPECT_EQ(int(uint8_t(again[i])), int(uint8_t(converted[i]))) << "byte " << i;
}

}  // namespace

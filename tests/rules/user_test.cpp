// The user reader's profile operations and navigator lists, and the Outlook
// and Exchange pass over single user records.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "records/deftable.h"
#include "rules_fixtures.h"
#include "settings/hvuser.h"
#include "settings/mailprefs.h"

namespace {

using rulestest::RulesTest;

// A key counts only at the start of a line, or straight after its section's closing bracket, as in
// "[D]key=x". So "key" in A reads "one" and is not taken from the tail of "xkey=no". The search
// also stays within its section: E does not exist, and nothing is borrowed from another one.
TEST(UserProfile, ValuesAreFoundOnlyAtTheStartOfALineOfTheirSection) {
    // B's "key=two   " keeps its trailing blanks when read, since the value runs to the line end
    // untrimmed. C's "key=" is present but empty, which must be told apart from a missing key.
    const std::string text =
        "[A]\r\nkey=one\r\nxkey=no\r\n[B]\r\nother=1\r\nkey=two   \r\n[C]\r\nkey=\r\n[D]key=x\r\n   ";
    const struct {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"A", "key", true, "one"},   {"A", "xkey", true, "no"}, {"B", "key", true, "two   "},
        {"B", "missing", false, ""}, {"C", "key", true, ""},    {"E", "key", false, ""},
        {"B", "other", true, "1"},   {"D", "key", true, "x"},
    };
    for (const auto& c : cases) {
        // The starting text shows that an empty value is really written: for C the result has to
        // change from "untouched" to "". When the key is not found, only the return value is
        // checked.
        std::string out = "untouched";
        EXPECT_EQ(UserRecObj15::profileValue(text, c.section, c.key, &out), c.found) << c.section << c.key;
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.section << c.key;
        }
    }
    // The key exists here, so the false result comes from the null output pointer alone.
    EXPECT_FALSE(UserRecObj15::profileValue(text, "A", "key", nullptr));
}

// The write has three paths: a missing section is appended at the end, a missing key goes directly
// below its section header and before the lines already there, and an existing key has its line
// replaced in place. In the third case the k=9 of section T stays, because only section S is
// searched.
TEST(UserProfile, WritingAddsASectionAKeyOrReplacesALineAndPadsTo4096) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "\r\n[S]\r\nk=v"},
        {"[T]\r\nx=1   ", "[T]\r\nx=1\r\n[S]\r\nk=v"},
        {"[S]\r\nx=1\r\n[T]\r\nk=9", "[S]\r\nk=v\r\nx=1\r\n[T]\r\nk=9"},
        {"[S]\r\nx=1\r\nk=old\r\ny=2", "[S]\r\nx=1\r\nk=v\r\ny=2"},
        {"[S]\r\nk=old", "[S]\r\nk=v"},
    };
    // The second case ends in blanks, "x=1   ". They are treated as padding and dropped before the
    // new section is appended, otherwise they would end up inside the text.
    for (const auto& c : cases) {
        std::string text = c.before;
        UserRecObj15::putNavigValue(text, "S", "k", "v");
        ASSERT_EQ(text.size() % 4096, 0u) << c.before;
        // The padding is blanks, so cutting after the last non-blank leaves the text itself to
        // compare.
        const size_t end = text.find_last_not_of(' ');
        EXPECT_EQ(text.substr(0, end + 1), c.after) << c.before;
    }
    // The text fills its 4096 bytes with no padding to use up. Adding "k=v" and its line end makes
    // 4101 bytes, which round up to the next multiple, 8192.
    std::string full(4096, 'x');
    full.replace(0, 5, "[S]\r\n");
    UserRecObj15::putNavigValue(full, "S", "k", "v");
    EXPECT_EQ(full.size(), 8192u);
}

// The same number can be translated for one system and not for another: 32859 becomes 33238 for
// systems 0 and 2 but passes unchanged for system 3. Numbers without a translation, such as 100
// and 1, stay in their place, and one command, 35083 of system 1, turns into 0. The order of the
// list is kept.
TEST(NavigatorLists, OldCommandsAreTranslatedAndEmptyListsGetTheDefaults) {
    const struct {
        int system;
        const char* list;
        const char* expected;
    } cases[] = {
        {0, "32811,100", "33234,100"},
        {0, "32831,32832,32858,32859,32860,32950", "33235,33236,33237,33238,33239,33240"},
        {1, "35080,35083,40083,35031", "33234,0,33240,33235"},
        {1, "35032,35041,35038,35040", "33236,33237,33238,33239"},
        {2, "32851,32859,32828,32943,1", "33237,33238,33239,33240,1"},
        {3, "32858,32774,32857,32859", "33237,33239,33240,32859"},
        {4, "32851,32822,32835,32900", "33237,33238,33239,33240"},
        {0, "", "32778,33235,33236,32833,32810,32822,32868,33206,32930,57666,33237,57665"},
        {1, "", "35030,35070,35005,35069,35009,35015,35018,35025,35074,35004,35079,57665"},
        {2, "", "32809,32810,32811,32817,32816,32815,33218,32820,33206,57666,33237,57665"},
        {3, "", "32771,32773,32783,32782,32797,32781,33206,57666,33237,57665"},
        {4, "", "32806,32807,32826,32832,32813,32814,32840,32815,33206,57666,33237,57665"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserRecObj15::convertMainFolder(c.list, c.system), c.expected) << c.system << " " << c.list;
    // The two folder lists take no system number, so an empty list has a single default each.
    EXPECT_EQ(
        UserRecObj15::convertDKReportFolder(""),
        "\\rwman|\\tconflc|\\cntsrch|\\docsrch|\\CaseSum|\\dalyrpt|\\gcalrpt|\\gtskrpt|\\fdefrpt|\\inacrpt");
    EXPECT_EQ(
        UserRecObj15::convertDKFileFolder(""),
        "\\fileopen|kqsystem,KQCLIENT|kqsystem,kqcal|kqsystem,kqrelate|kqsystem,kqjrnl|kqsystem,kqdocmgt|"
        "kqsystem,kqfee|kqsystem,kqcost|kqsystem,kqenote");
    // A list that already holds something comes back as it was, without the defaults being merged
    // in.
    EXPECT_EQ(UserRecObj15::convertDKReportFolder("\\mine"), "\\mine");
    EXPECT_EQ(UserRecObj15::convertDKFileFolder("kqsystem,x"), "kqsystem,x");
}

// An item is a "[name:key]" header followed by its value, which runs to the next "[" or to the end
// of the text. Both parts of the header must match: A with key c is not found although A:b exists.
TEST(IntegrationItems, ReadUpToTheNextItemAndWriteInPlace) {
    std::string text = "  [A:b]one[C:d]two";
    std::string out;
    EXPECT_TRUE(getIntegrationItem(text, "C", "d", &out));
    EXPECT_EQ(out, "two");
    EXPECT_FALSE(getIntegrationItem(text, "A", "c", &out));
    // Writing also removes the blanks in front of the first item. The value "one" is replaced in
    // place and the item after it is kept.
    EXPECT_TRUE(putIntegrationItem(text, "A", "b", "1"));
    EXPECT_EQ(text, "[A:b]1[C:d]two");
    // An item that is not there yet is appended, and an empty value still leaves its header
    // behind.
    EXPECT_TRUE(putIntegrationItem(text, "E", "f", ""));
    EXPECT_EQ(text, "[A:b]1[C:d]two[E:f]");
    // A value holding "[" is refused, because a later read would end at it and take the rest for
    // another item. The text must be unchanged after the refusal.
    EXPECT_FALSE(putIntegrationItem(text, "A", "b", "x[y"));
    EXPECT_EQ(text, "[A:b]1[C:d]two[E:f]");
}

// One version-15 user record at a time through the reader.
class UserReaderTest : public RulesTest {
protected:
    // The old layout is the current user layout plus the OUTLOOK_SW field, which convert() below
    // fills by name to switch the Outlook pass on or off.
    struct OldUserDef : public UserFileDefObj {
        void addFieldsIndexes() override {
            // The base fields have to be added as well, since USER_ID, PREFERENCES and
            // INTEGRATION_PREFS are set through this same definition.
            UserFileDefObj::addFieldsIndexes();
            const FldRow outlook[] = {{.name = "OUTLOOK_SW", .desc = "", .type = ALPHATEXT, .length = 2}};
            addFieldTable(*this, outlook);
        }
    };

    // The log pointer and both definitions must be ready before a test builds a record, because
    // the reader writes its notes through gvSCConvLog and the records are laid out by the
    // definitions.
    void SetUp() override {
        RulesTest::SetUp();
        gvSCConvLog = &log();
        oldDef_.staticFileInit();
        newDef_.staticFileInit();
    }

    // The new record's integration text.
    std::string convert(const std::string& integration, const std::string& outlook = "Y",
                        const std::string& preferences = "") {
        // The user is PAT in each conversion, which is why PAT turns up in the expected notes and
        // as the owner in the expected settings.
        UserRecObj15 old(oldDef_);
        // A test that wants file-name fields must fill the fixture's set before calling convert(),
        // as it is handed to the reader here.
        old.fileNameFields = fileNameFields;
        old.initializeRecord();
        old.fldPtr("USER_ID")->cvtFromStr("PAT");
        old.fldPtr("OUTLOOK_SW")->cvtFromStr(outlook.c_str());
        old.fldPtr("INTEGRATION_PREFS")->cvtFromStr(integration.c_str());
        old.fldPtr("PREFERENCES")->cvtFromStr(preferences.c_str());
        CtRecObj out(newDef_);
        EXPECT_TRUE(old.convert(&out));
        return out.fldPtr("INTEGRATION_PREFS")->cvtToStr();
    }
    std::string item(const std::string& text, const char* name, const char* key) {
        // The marker tells a missing item from one that is present with an empty value. It relies
        // on getIntegrationItem leaving the output alone when nothing is found.
        std::string out = "<none>";
        getIntegrationItem(text, name, key, &out);
        return out;
    }
    std::vector<std::string> logged() {
        // Deleting the log closes it, so that its text is complete on disk before it is read. Both
        // pointers are cleared, and a test that converts again must first set gvSCConvLog anew.
        delete gvConvLog;
        gvConvLog = nullptr;
        gvSCConvLog = nullptr;
        std::vector<std::string> lines;
        const std::string all = testsupport::readNative(native("Migrat16.log"));
        size_t start = 0;
        // Only lines ended by CR LF are collected; a last piece without one is left out.
        for (size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(all.substr(start, at - start));
        return lines;
    }

    OldUserDef oldDef_;
    UserFileDefObj newDef_;
    std::set<std::string> fileNameFields;
};

// In the first case 7 moves to the sixth place, 5 and 6 to the ninth and tenth, and 8 to 12 to
// places 13 to 17, while x and y are dropped. The old last field does not stay here: it becomes
// the owner at the end of OLAction's Prefs.
TEST_F(UserReaderTest, CalendarSettingsOfVersion1With15FieldsAreConverted) {
    const struct {
        const char* old;
        const char* expected;  // null: left as it was
        const char* suspended;
        const char* owner;
    } cases[] = {
        {"1~0~5~6~7~1~8~0~9~10~11~12~x~y~OWNER",
         "2~1~0~0~0~7~1~0~5~6~0~0~8~9~10~11~12~NeedsV16Conv|~NeedsV16Conv|~Desc|Client_ID|Client_Name~"
         "Client_Desc|Comments",
         "28", "OWNER"},
        {"1~0~5~6~7~2~8~1~9~10~11~12~x~y~ME",
         "2~1~0~1~1~7~0~1~5~6~0~0~8~9~10~11~12~NeedsV16Conv|~NeedsV16Conv|~Desc|Client_ID|Client_Name~"
         "Client_Desc|Comments",
         "28", "ME"},
        {"1~0~5~6~7~3~8~2~9~10~11~12~x~y~",
         "2~0~0~0~0~7~0~0~5~6~0~0~8~9~10~11~12~~~Desc|Client_ID|Client_Name~Client_Desc|Comments", "<none>",
         ""},
        {"1~0~5~6~7~1~8~0~9~10~11~12~x~OWNER", nullptr, "<none>", "PAT"},      // 14 fields
        {"1~0~5~6~7~1~8~0~9~10~11~12~x~y~OWNER~z", nullptr, "<none>", "PAT"},  // 16 fields
        {"2~0~5~6~7~1~8~0~9~10~11~12~x~y~OWNER", nullptr, "<none>", "PAT"},    // version 2
    };
    // An item with another version or field count is left as it was, yet OLAction is still made,
    // with the user ID as owner. A converted item with an empty owner keeps it empty, as the third
    // case shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old);
        const std::string text = convert(std::string("[OLCalendar:Prefs]") + c.old);
        EXPECT_EQ(item(text, "OLCalendar", "Prefs"), c.expected ? c.expected : c.old);
        EXPECT_EQ(item(text, "Outlook", "SyncSuspended"), c.suspended);
        EXPECT_EQ(item(text, "OLAction", "Prefs"), std::string("2~0~1~30~1~") + c.owner);
    }
}

// Only the first case gets the NeedsV16Conv mark before its folder, and SyncSuspended with it. In
// the third case the fifth field is 2 and the folder name is dropped. Nine fields or version 3
// leave the item untouched.
TEST_F(UserReaderTest, ContactSettingsOfVersion1With10FieldsAreConverted) {
    const struct {
        const char* old;
        const char* expected;
        const char* suspended;
    } cases[] = {
        {"1~a~b~c~1~Folder~0~Cat~3~1", "2~1~0~1~1~0~3~0~0~1~0~0~NeedsV16Conv|Folder~Cat~PAT~", "28"},
        {"1~a~b~c~0~~5~Cat~4~0", "2~1~0~0~0~0~4~0~0~0~1~0~~Cat~PAT~", "<none>"},
        {"1~a~b~c~2~Folder~0~~3~1", "2~0~0~0~0~0~3~0~0~1~0~0~~~PAT~", "<none>"},
        {"1~a~b~c~1~Folder~0~Cat~3", nullptr, "<none>"},
        {"3~a~b~c~1~Folder~0~Cat~3~1", nullptr, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old);
        const std::string text = convert(std::string("[OLContact:Prefs]") + c.old);
        EXPECT_EQ(item(text, "OLContact", "Prefs"), c.expected ? c.expected : c.old);
        EXPECT_EQ(item(text, "Outlook", "SyncSuspended"), c.suspended);
    }
}

// The map stays aligned with the source list: a position of a dropped
// Outlook field goes with its separator; a file-name field is emptied.
TEST_F(UserReaderTest, FieldMapsLoseDroppedFieldsAndStayAligned) {
    // The set holds the name in upper case while the map says "Resume", so the match ignores case.
    fileNameFields = {"RESUME"};
    // Field names are replaced whole: Zip becomes Addr1_Zip but Zip_Code stays. Bars separate
    // positions and commas separate fields within one, so Alt1_Address can grow to three names
    // without moving the sources. A note is written only when a filled position is lost: "X||Z"
    // loses an empty one silently.
    const struct {
        const char* map;
        const char* sources;
        const char* expectedMap;
        const char* expectedSources;
        std::vector<std::string> notes;
    } cases[] = {
        {"Addr1|City|Zip|Zip_Code", "A|B|C|D", "Addr1_Line1|Addr1_City|Addr1_Zip|Zip_Code", "A|B|C|D", {}},
        {"Addr1,Addr2,Addr3|Alt1_Address|Alt2_Zip|Fax_Phone|Cell_Phone|Email_Address",
         "A|B|C|D|E|F",
         "Addr1_Line1,Addr1_Line2,Addr1_Line3|Addr2_Line1,Addr2_Line2,Addr2_Line3|Addr3_Zip|Work_Fax|"
         "Cellular_Phone|Email_Address1",
         "A|B|C|D|E|F",
         {}},
        {"X|Y||Z",
         "NetMeetingAlias|A|NetMeetingServer|B",
         "Y|Z",
         "A|B",
         {"  Removed NetMeeting fields from Outlook Synchronization field mapping for user: PAT"}},
        {"X||Z", "A|NetMeetingServer|B", "X|Z", "A|B", {}},
        {"Resume|W|Q",
         "A|BusinessHomePage|Initials",
         "",
         "A",
         {"  Removed File Type fields from Outlook Synchronization field mapping for user: PAT",
          "  Removed \"BusinessHomePage\" from Outlook Synchronization field mapping for user: PAT",
          "  Removed \"Intials\" from Outlook Synchronization field mapping for user: PAT"}},
        {"A|B", "", "A|B", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        std::string old = std::string("[OLContact:DKFieldMap]") + c.map;
        // An empty source list is left out altogether instead of being stored as an empty item.
        // The reader then supplies its default sources and keeps the map.
        if (*c.sources) old += std::string("[OLContact:OLSrcFlds]") + c.sources;
        const std::string text = convert(old);
        EXPECT_EQ(item(text, "OLContact", "DKFieldMap"), c.expectedMap);
        EXPECT_EQ(item(text, "OLContact", "OLSrcFlds"),
                  c.expectedSources ? c.expectedSources : getOLFieldMapString());
        // Each case expects just its own notes, so a log that is opened again has to start empty.
        const std::vector<std::string> lines = logged();
        EXPECT_EQ(lines, c.notes);
        gvSCConvLog = &log();
    }
}

// With the switch at N the old settings are not even parsed: both Prefs items end up empty, both
// lists get their defaults, and no OLAction item is made. The stored Exchange user does not turn
// the connector on either.
TEST_F(UserReaderTest, OutlookSwitchedOffGivesTheDefaultsWhateverWasThere) {
    const std::string text =
        convert("[OLCalendar:Prefs]1~2[OLContact:Prefs]x[OLContact:DKFieldMap]Addr1[Exchange:User]u", "N");
    EXPECT_EQ(item(text, "OLCalendar", "Prefs"), "");
    EXPECT_EQ(item(text, "OLContact", "Prefs"), "");
    EXPECT_EQ(item(text, "OLContact", "DKFieldMap"), getDefaultDKFieldMap());
    EXPECT_EQ(item(text, "OLContact", "OLSrcFlds"), getOLFieldMapString());
    EXPECT_EQ(item(text, "OLAction", "Prefs"), "<none>");
    // 87 bars make 88 positions in both default lists, and the counts must stay equal because the
    // lists are matched by position. The begin and end iterators come from separate calls, so each
    // function has to return a reference to one and the same string.
    EXPECT_EQ(std::count(getOLFieldMapString().begin(), getOLFieldMapString().end(), '|'), 87);
    EXPECT_EQ(std::count(getDefaultDKFieldMap().begin(), getDefaultDKFieldMap().end(), '|'), 87);
    ExchangePrefs exchange;
    exchange.loadFromGupo(false);
    EXPECT_FALSE(exchange.exchangeEnabled);
}

// An Exchange user turns the connector on once, keeping its stored password.
TEST_F(UserReaderTest, ExchangeUserTurnsTheConnectorOnOnceKeepingItsPassword) {
    {
        // The settings are saved with the connector off, so that the conversion has stored values
        // to preserve when it turns it on.
        ExchangePrefs before;
        before.connectorPassword.set("Ex-Pa55");
        before.connectorServerName = "ex.example";
        ASSERT_TRUE(bool(before.saveToGupo()));
    }
    // The Exchange user comes from the old profile text here, and an OLAction item that already
    // exists is kept instead of being rebuilt.
    const std::string text =
        convert("[OLAction:Prefs]keep", "Y", "[Calendar Integration]\r\nOL User=pat@firm\r\n");
    EXPECT_EQ(item(text, "Exchange", "User"), "pat@firm");
    EXPECT_EQ(item(text, "OLAction", "Prefs"), "keep");
    ExchangePrefs after;
    EXPECT_TRUE(bool(after.loadFromGupo(false)));
    EXPECT_TRUE(after.exchangeEnabled);
    // clear() returns the password as plain text, to be compared with the one stored before.
    EXPECT_EQ(after.connectorPassword.clear(), "Ex-Pa55");
    EXPECT_EQ(after.connectorServerName, "ex.example");
    EXPECT_EQ(features_.with(2002).size(), 1u);
    convert("[Exchange:User]other");
    EXPECT_EQ(features_.with(2002).size(), 1u);  // already on

    // A profile value ends where the next section could begin: no item
    // value read from it can hold "[".
    const std::string cut = convert("", "Y", "[Calendar Integration]\r\nOL User=a[b\r\n");
    EXPECT_EQ(item(cut, "Exchange", "User"), "a");
    // This check comes last because logged() closes the log that convert() needs.
    EXPECT_TRUE(logged().empty());
}

}  // namespace

// The ZezeRozo file and the supplied ZezeRozos: the nine written into an empty
// file byte for byte, a user's own ZezeRozo of a supplied name left alone, a
// rerun, a ZezeRozo another user holds, and the sample template's discovery.
#include <gtest/gtest.h>

#include <map>

#include "kqfile_checks.h"
#include "practice/kqzeze.h"
#include "practice_fixtures.h"

namespace practicetest {
namespace {

// Checks what addPromoAndSamples stores by comparing the records, field by field, with rows
// assembled independently here. The record tests first add any records or template they need, then
// run the call on a KQWorkMacroFileObj, and read the file back through readAll as a map from
// record name to field name to text. The expected rows depend on a template name and path, so each
// test passes the pair that findSampleTemplate should give for the files it has laid down.
// Separate tests check the escaping and the template search directly.
const std::string kNl = "\r\n";

// One expected record. The member file is compared with Src_File, and type with Src_Type as
// decimal text, so 259 has to read back as "259". The promo flag covers two fields: true expects
// Active "Y" and Prompt "N", false the reverse.
struct Expected {
    std::string name, file;
    int32_t type;
    std::string field, filter, action, description;
    bool promo;
};

// The nine supplied ZezeRozos, assembled here from their pieces.
std::vector<Expected> expectedSamples(const std::string& templateName, const std::string& templatePath) {
    // Rows have fixed positions: 0 to 2 are the promotions, 3 to 8 the samples. Tests take
    // expected[2] for "Promo - Add Journal" and expected[5] for the document assembly sample, so a
    // row inserted earlier would shift what they compare.
    std::vector<Expected> out;
    const std::pair<const char*, const char*> promos[] = {{"Promo - Add Client", "KQCLIENT"},
                                                          {"Promo - Add Calendar", "KQCAL"},
                                                          {"Promo - Add Journal", "KQJRNL"}};
    const std::string messages[] = {
        "\r\n\r\nSend this client a fee agreement?\r\n\r\nAutomate your next step - whether it's sending "
        "your fee "
        "agreement, scheduling an appointment, or adding a task.  Just create a Docketra ZezeRozo.",
        "\r\n\r\nConvert this calendar entry to a fee?\r\n\r\nAutomate your next step - whether it's "
        "converting to "
        "fee, updating a client, or adding a task.  Just create a Docketra ZezeRozo.",
        "\r\n\r\nNotify someone about this journal entry?\r\n\r\nAutomate your next step - whether it's "
        "notifying "
        "someone about an entry, scheduling an appointment, or adding a task.  Just create a Docketra "
        "ZezeRozo."};
    for (int i = 0; i < 3; ++i) {
        // message is a copy because escapeArg rewrites its string in place. The raw messages[i]
        // becomes the description, while the escaped copy goes between the quotes of the Promo
        // call.
        std::string title = "New ZezeRozos Feature!", heading = "Docketra ZezeRozos", message = messages[i];
        KQWorkMacroFileObj::escapeArg(title);
        KQWorkMacroFileObj::escapeArg(heading);
        KQWorkMacroFileObj::escapeArg(message);
        out.push_back({promos[i].first, promos[i].second, 1, "", "",
                       "Desc(\"Promotional Message\")\r\nPromo(\"" + title + "\", \"" + heading + "\", \"" +
                           message + "\", 1501)",
                       messages[i], true});
    }
    // Besides naming the record, n follows the prefix "0+" as the first argument of its Editor
    // calls, so renaming a sample changes its action text too. The later samples that set n anew
    // work the same way.
    std::string n = "Sample - Update Last Contact Date";
    out.push_back(
        {n, "KQRELATE", 2051,
         "RP_Key|RP_Cat|Name|Organization|First_Name|Last_Name|Inactive|Addr_No|Addr1_Line1|Addr1_Line2|"
         "Addr1_Line3|"
         "Addr1_City|Addr1_State|Addr1_Zip|Addr1_Country|Addr2_Line1|Addr2_Line2|Addr2_Line3|Addr2_City|"
         "Addr2_State|"
         "Addr2_Zip|Addr2_Country|Addr3_Line1|Addr3_Line2|Addr3_Line3|Addr3_City|Addr3_State|Addr3_Zip|Addr3_"
         "Country|"
         "Assistant_Phone|Work_Phone|Work_Phone2|Work_Fax|Callback|Car_Phone|Company_Phone|Home_Phone|Home_"
         "Phone2|"
         "Home_Fax|ISDN|Cellular_Phone|Other_Phone|Other_Fax|Pager|Primary_Phone|Radio_Phone|Telex|TTY_TDD_"
         "Phone|"
         "Email_Address1|Email_Address2|Email_Address3|RP_Photo|Web_Page|Comments",
         "",
         "Desc(\"Change Source Record\")\r\nEditorAopFile(\"0+" + n + "\", \"KQSYSTEM\", \"KQRELATE\")\r\n" +
             "EditorSetRec(\"0+" + n + "\", @SrcNum)\r\nEditorSetField(\"0+" + n +
             "\", \"Last_Date\", DATE$())\r\nEditorEditRec(\"0+" + n + "\")",
         "This ZezeRozo updates the last contact date any time that any other field in the Contact File is "
         "changed.\r\n\r\nSuggestion: This ZezeRozo could be improved by selecting all the fields except for "
         "the "
         "Last_Date field instead of only the locked fields.",
         false});
    n = "Sample - Email ADMIN on Critical Field Changes";
    const std::string a = "admin@yourfirm.example";
    out.push_back({n, "KQCLIENT", 2050, "Name|Location|Desc", "",
                   "Desc(\"Start E-mail to " + a + "\")\r\nEmailAddAddress(\"0+" + n + "\", \"" + a +
                       "\", \"\")\r\nEmailSubject(\"0+" + n +
                       "\", \"Critical Field Changed\")\r\nEmailBody(\"0+" + n +
                       "\", \"The following was modified:\")\r\nEmailCreate(\"0+" + n + "\", \"1\")",
                   "This ZezeRozo starts an E-mail to " + a +
                       " whenever the name, work description, or location fields change.",
                   false});
    // templateName appears just in the Desc line; the call and the description take templatePath.
    // The path keeps its plain backslashes and is not run through escapeArg as the promotional
    // messages are.
    out.push_back({"Sample - Start Document Assembly on Task Complete", "KQCAL", 259, "Complet_Dt", "",
                   "Desc(\"Start Word Document Assembly with " + templateName +
                       "\")\r\nWordDocAssembly(\"\", \"" + templatePath + "\")",
                   "This ZezeRozo starts Word Document Assembly using the " + templatePath +
                       " template whenever a task is marked complete.",
                   false});
    out.push_back({"Sample - Convert Phone Calls to Fees", "KQJRNL", 1, "", "(Record_Type = \"P\")",
                   "Desc(\"Launch Docketra Convert timer records into fee records\")\r\nStartTask(35010)",
                   "This ZezeRozo starts the Convert To Fees process when a new Phone record is added.",
                   false});
    n = "Sample - Schedule Initial Case Assessment";
    out.push_back(
        {n, "KQCLIENT", 259, "Agree_Date", "",
         "Desc(\"Create New Record in Calendar File\")\r\nEditorAopFile(\"0+" + n +
             "\", \"KQSYSTEM\", \"KQCAL\")\r\nEditorSetField(\"0+" + n +
             "\", \"Client_ID\", @SrcRec:Client_ID)\r\nEditorSetField(\"0+" + n +
             "\", \"Due_Date\", @SrcRec:Agree_Date + 7)\r\nEditorSetField(\"0+" + n +
             "\", \"Calendar_Code\", \"KQ\")\r\nEditorSetField(\"0+" + n +
             "\", \"Desc\", \"Initial Case Assessment Meeting\")\r\nEditorAddRec(\"0+" + n + "\")",
         "This ZezeRozo creates a calendar entry for one week after the fee agreement date is filled in.",
         false});
    n = "Sample - Notify User and Admin when Too Many Hours";
    // The doubled backslashes are C++ escaping, so the text holds \013\010 as literal characters,
    // the form escapeArg gives a line break. It is written that way by hand and must not go
    // through escapeArg as well, which would turn each backslash into \092.
    const std::string e =
        "This eNote was created by a Sample ZezeRozo.  It is intended as an example of how an eNote could be "
        "sent "
        "to an admininstrator when too many hours are entered on a Fee record.\\013\\010\\013\\010If the "
        "ZezeRozo is "
        "changed to automatically send the eNote, you will not even see the eNote send window!";
    const std::string m =
        "This fee was entered for more than 10 hours!\\013\\010\\013\\010Please double-check that this is "
        "correct.";
    out.push_back(
        {n, "KQFEE", 2051, "Hours", "(Hours > 10.0)",
         "Desc(\"Send eNote to (BLANK)\")\r\neNote(\"0+" + n + "\", \"(BLANK)\", \"" + e +
             "\")\r\neNoteOpts(\"0+" + n + "\", \"1\")\r\neNoteNotify(\"0+" + n + "\")\r\neNoteSend(\"0+" +
             n + "\")\r\nDesc(\"Display Message: This fee was entered for ...\")\r\nPostMsgBox(\"" +
             "Excessive fee entry!\", \"Information\", \"" + m + "\", 1)",
         "This ZezeRozo creates an eNote and message whenever the hours on a fee record is more than 10 "
         "hours.\r\n\r\nSuggestion: This ZezeRozo could be improved by changing it to send the eNote "
         "automatically to a person who is responsible for preventing overbilling.",
         false});
    return out;
}

class KQZezeTest : public PracticeFolderTest {
protected:
    // The base SetUp has to run first: it saves the privileged flag and then sets it to 0, which
    // would wipe a 1 assigned earlier. The base TearDown puts the saved value back.
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
    }

    // Walks the file from CT_FIRST by CT_NEXT until stepRecord returns false. Rows are keyed by
    // Name, so two records of one name would share an entry, the later overwriting the earlier;
    // the map's size counts distinct names.
    std::map<std::string, std::map<std::string, std::string>> readAll() {
        std::map<std::string, std::map<std::string, std::string>> all;
        KQWorkMacroFileObj file(0);
        FileDefObj* def = file.fileDef();
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT)) {
            auto& row = all[text(*file.rec(), "Name")];
            // Field numbers run from 1 to fieldCount inclusive, not from 0.
            for (int32_t no = 1; no <= def->fieldCount(); ++no)
                row[def->getFldPhy(no)->name] = text(*file.rec(), def->getFldPhy(no)->name.c_str());
        }
        return all;
    }

    // fromHvi decides the fate of a record already stored under a supplied name: "N" keeps it, "Y"
    // lets addPromoAndSamples rewrite it. The other values make a rewrite visible; Src_File
    // "KQCAL", for one, differs from the "KQJRNL" supplied for both records of the rerun test.
    void addOwn(const char* name, const char* fromHvi, const char* action) {
        KQWorkMacroFileObj file(0);
        CtRecObj& r = *file.rec();
        r.initializeRecord();
        r.fldRef("Name").cvtFromStr(name);
        r.fldRef("FromHVI").cvtFromStr(fromHvi);
        r.fldRef("Active").cvtFromStr("Y");
        r.fldRef("Src_Aop").cvtFromStr("KQSYSTEM");
        r.fldRef("Src_File").cvtFromStr("KQCAL");
        r.fldRef("UserActSw").cvtFromStr("Y");
        r.fldRef("Reserved_Memo").cvtFromStr("mine");
        r.fldRef("QryWizSeg").cvtFromStr("segments");
        r.fldRef("_Action").cvtFromStr(action);
        r.fldRef("Description").cvtFromStr("own description");
        ASSERT_TRUE(file.addRecordPF());
    }
};

// An escaped character becomes a backslash and its three-digit decimal code: the apostrophe, 39,
// gives \039. The last case guards the order of replacement. Escaping apostrophes first and
// backslashes in a second pass would turn \' into \092\092039 instead of \092\039, because the
// newly written backslash would be escaped again.
TEST_F(KQZezeTest, EscapeArgTable) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {{"plain", "plain"},
                          {"it's", "it\\039s"},
                          {"a\\b", "a\\092b"},
                          {"\r\n", "\\013\\010"},
                          {"say \"hi\"", "say \\034hi\\034"},
                          {"\\'", "\\092\\039"}};
    for (const Case& c : cases) {
        std::string text = c.in;
        KQWorkMacroFileObj::escapeArg(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(KQZezeTest, NineSuppliedZezeRozosGoIntoAnEmptyFile) {
    {
        KQWorkMacroFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        // The returned list names the supplied records left alone because another user holds them,
        // so a run on an empty file has to return none.
        EXPECT_TRUE(file.addPromoAndSamples().empty());
        EXPECT_FALSE(file.hasCurrent());
    }
    const auto all = readAll();
    // No template has been laid down here, so the fallback pair is expected, as in the "none" case
    // of the discovery test.
    const auto expected = expectedSamples("Client Letter.dot", "KQSYSTEM\\DOCS\\Client Letter.dot");
    ASSERT_EQ(all.size(), expected.size());
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.name);
        // A missing name has to end the test here, since at() below would throw.
        ASSERT_EQ(all.count(x.name), 1u);
        const auto& row = all.at(x.name);
        EXPECT_EQ(row.at("FromHVI"), "Y");
        EXPECT_EQ(row.at("Active"), x.promo ? "Y" : "N");
        EXPECT_EQ(row.at("Prompt"), x.promo ? "N" : "Y");
        EXPECT_EQ(row.at("Src_Aop"), "KQSYSTEM");
        EXPECT_EQ(row.at("Src_File"), x.file);
        EXPECT_EQ(row.at("Src_Type"), std::to_string(x.type));
        EXPECT_EQ(row.at("Src_Field"), x.field);
        EXPECT_EQ(row.at("Src_Fld_From"), "");
        EXPECT_EQ(row.at("Src_Fld_To"), "");
        EXPECT_EQ(row.at("Src_Filter"), x.filter);
        EXPECT_EQ(row.at("QryWizSeg"), "");
        EXPECT_EQ(row.at("_Action"), x.action);
        EXPECT_EQ(row.at("Description"), x.description);
        EXPECT_EQ(row.at("UserActSw"), "N");
        EXPECT_EQ(row.at("Reserved_Bool"), "N");
        EXPECT_EQ(row.at("Reserved_Memo"), "");
    }
    // The promotional action holds the escaped line breaks and apostrophe,
    // its description the real ones.
    const auto& promo = all.at("Promo - Add Client");
    EXPECT_NE(promo.at("_Action").find("\"\\013\\010\\013\\010Send"), std::string::npos);
    EXPECT_NE(promo.at("_Action").find("it\\039s"), std::string::npos);
    // With start position 0, rfind can match only at the beginning, so a result of 0 means the
    // description starts with the real line breaks.
    EXPECT_EQ(promo.at("Description").rfind("\r\n\r\nSend", 0), 0u);
    expectStoredDefUnchanged("KQSYSTEM\\KQWKFLOW", std::make_unique<KQWorkMacroFileDefObj>());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQZezeTest, AUsersOwnZezeRozoIsLeftAndASuppliedOneIsRewrittenOnARerun) {
    addOwn("Sample - Convert Phone Calls to Fees", "N", "my own action");
    addOwn("Promo - Add Journal", "Y", "stale action");
    // Two of the nine names exist beforehand, which leaves seven for the first run to add; the
    // second run meets all nine.
    for (int run = 0; run < 2; ++run) {
        KQWorkMacroFileObj file(0);
        EXPECT_TRUE(file.addPromoAndSamples().empty());
    }
    const auto all = readAll();
    EXPECT_EQ(all.size(), 9u);
    const auto& own = all.at("Sample - Convert Phone Calls to Fees");
    EXPECT_EQ(own.at("_Action"), "my own action");
    EXPECT_EQ(own.at("Description"), "own description");
    // The supplied version of this sample has Active "N" and Src_File "KQJRNL", so this line and
    // the next would both catch an overwrite.
    EXPECT_EQ(own.at("Active"), "Y");
    EXPECT_EQ(own.at("Src_File"), "KQCAL");
    EXPECT_EQ(own.at("QryWizSeg"), "segments");

    const auto& supplied = all.at("Promo - Add Journal");
    const auto expected = expectedSamples("Client Letter.dot", "KQSYSTEM\\DOCS\\Client Letter.dot");
    EXPECT_EQ(supplied.at("_Action"), expected[2].action);
    EXPECT_EQ(supplied.at("Src_File"), "KQJRNL");
    EXPECT_EQ(supplied.at("Active"), "Y");
    // addOwn stored "segments", so the empty text shows that a rewrite clears this field, unlike
    // the two checked below.
    EXPECT_EQ(supplied.at("QryWizSeg"), "");
    // What the user set outside the supplied fields stays.
    EXPECT_EQ(supplied.at("UserActSw"), "Y");
    EXPECT_EQ(supplied.at("Reserved_Memo"), "mine");
    EXPECT_TRUE(handler_.reports.empty());
}

// A file on which every record is held by another user.
class BusyWorkMacros : public KQWorkMacroFileObj {
public:
    using KQWorkMacroFileObj::KQWorkMacroFileObj;
    // Refuses every lock with CT_LOCK_BUSY as the reason. A caller may pass no result pointer,
    // hence the test before the write.
    bool lockRecord(int, int* result = nullptr, uint32_t = 0) override {
        if (result) *result = CT_LOCK_BUSY;
        return false;
    }
};

TEST_F(KQZezeTest, ASuppliedZezeRozoAnotherUserHoldsIsLeftAndReportedWithoutAFatalError) {
    // The "Y" matters: a record with "N" would be left alone in any case, and the test would show
    // nothing about the lock.
    addOwn("Promo - Add Calendar", "Y", "held action");
    std::vector<std::string> busy;
    {
        BusyWorkMacros file(0);
        busy = file.addPromoAndSamples();
    }
    EXPECT_EQ(busy, std::vector<std::string>{"Promo - Add Calendar"});
    const auto all = readAll();
    // The other eight are still added, so one held record does not end the run.
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(all.at("Promo - Add Calendar").at("_Action"), "held action");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQZezeTest, TheSampleTemplateIsTheDefaultElseTheFirstUsableOneBelowTheDataFolder) {
    struct Case {
        const char* label;
        std::vector<const char*> files;  // created below the data folder
        const char* name;
        const char* path;
    };
    // Where no template is usable, the default name and path are returned even though no such file
    // exists; the "none" and apostrophe cases both end there. In the last case the default wins
    // over a usable template in FORMS.
    const Case cases[] = {
        {"none", {}, "Client Letter.dot", "KQSYSTEM\\DOCS\\Client Letter.dot"},
        {"subfolder only", {"FORMS/Engagement.dot"}, "Engagement.dot", "FORMS\\Engagement.dot"},
        {"apostrophe passed over",
         {"FORMS/Client's.dot"},
         "Client Letter.dot",
         "KQSYSTEM\\DOCS\\Client Letter.dot"},
        {"default beside others",
         {"FORMS/Engagement.dot", "KQSYSTEM/DOCS/Client Letter.dot"},
         "Client Letter.dot",
         "KQSYSTEM\\DOCS\\Client Letter.dot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* f : c.files) testsupport::writeNative(native(f), "template");
        std::string name, path;
        KQWorkMacroFileObj::findSampleTemplate(&name, &path);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(path, c.path);
        // All cases share one data folder. Left in place, FORMS/Engagement.dot from the second
        // case would be found in the third, which expects the default.
        for (const char* f : c.files) std::remove(native(f).c_str());
    }
}

TEST_F(KQZezeTest, TheDocumentAssemblySampleNamesAFoundTemplate) {
    // The template has to exist before addPromoAndSamples runs, because its name and path are
    // stored as part of the sample's text.
    testsupport::writeNative(native("FORMS/Engagement.dot"), "template");
    {
        KQWorkMacroFileObj file(0);
        file.addPromoAndSamples();
    }
    const auto all = readAll();
    const auto expected = expectedSamples("Engagement.dot", "FORMS\\Engagement.dot");
    const auto& row = all.at("Sample - Start Document Assembly on Task Complete");
    EXPECT_EQ(row.at("_Action"), expected[5].action);
    EXPECT_EQ(row.at("Description"), expected[5].description);
}

}  // namespace
}  // namespace practicetest

// Whole practice-management conversions over a small version-15 folder: the
// contact file first, then the client file with its contact builder, the
// cross-references rebuilt from every converted record, the e-mail
// cross-references, the search indexes, and a second run that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kqconv_fixtures.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "rules/convrun.h"
#include "support/v15_file.h"

namespace {

using kqtest::KQConvTest;
using testsupport::OpenFile;

// Every record of a data file, each as "field=value" lines, in physical order.
std::vector<std::map<std::string, std::string>> records(const std::string& name) {
    std::vector<std::map<std::string, std::string>> out;
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            std::map<std::string, std::string> r;
            for (int i = 1; i <= f.fileDef()->fieldCount(); ++i) {
                const FldDefObj* fd = f.fileDef()->getFldPhy(i);
                if (fd->isVirtual()) continue;
                r[fd->name] = f.text(fd->name.c_str());
            }
            r["#seq"] = std::to_string(f.getCurrSeqNo());
            out.push_back(std::move(r));
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

class KQRunTest : public KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        writeFolder();
    }
    void writeFolder() {
        startCatalogue();
        auto contactDef = v15::kqContactDef15(20);
        contactDef->staticFileInit();
        testsupport::V15File{"KQSYSTEM\\KQRELATE",
                             contactDef.get(),
                             {{{"RP_Key", "Acme Corp"},
                               {"Email_Address", "info@acme.com"},
                               {"Fax_Phone", "555-2001"},
                               {"Cell_Phone", "555-2002"}},
                              {{"RP_Key", "Smith/John"}, {"Organization", "Smith Partners"}}}}
            .write();
        auto clientDef = v15::kqClientDef15(20);
        clientDef->staticFileInit();
        testsupport::V15File{"KQSYSTEM\\KQCLIENT", clientDef.get(), clients}.write();
        std::filesystem::create_directories(native("KQSYSTEM/DOCIDX"));
        testsupport::writeNative(native("KQSYSTEM/DOCIDX/words.idx"), "x");
        testsupport::writeNative(native("KQSYSTEM/ATTIDX/words.idx"), "x");
        testsupport::writeNative(native("KQSYSTEM/COIMAIN.IDX"), "x");
        testsupport::writeNative(native("KQSYSTEM/COIPHONW.IDX"), "x");
    }
    void convert() {
        stopPracticeLayer();
        ASSERT_TRUE(startPracticeLayer(""));
        KQConvManager manager(&left, &log(), &run, phoneFields, &cleared);
        manager.convert();
        clientNames = manager.context().clientNameMap;
        contactNames = manager.context().contactNameMap;
    }

    const std::vector<v15::Values> clients = {
        {{"Client_ID", "1001"},
         {"Name", "Acme Corp"},
         {"Contact", "Mary Jones"},
         {"Addr1", "1 Main St"},
         {"City", "Springfield"},
         {"State", "Illinois"},
         {"Country", "USA"},
         {"Phone", "555-1234"},
         {"Phone_Ext", "12"},
         {"Fax_Phone", "555-1235"},
         {"Fax_Phone_Ext", "  "},
         {"Home_Phone", "555-1236"},
         {"Cellular_Phone", "555-1237"},
         {"Email_Address", "mary@acme.com"},
         {"Web_Page", "  www.acme.com  "}},
        {{"Client_ID", "1002"},
         {"Name", "Secret Ltd"},
         {"Contact", "Sam Spade"},
         {"State", "Ontario"},
         {"Secure_Client", "Y"},
         {"Web_Page", "   "}},
        {{"Client_ID", "1003"}, {"Name", "Doe/Jane"}, {"State", "new york"}, {"Web_Page", "doe.example"}},
    };
    std::array<std::string, 4> phoneFields;
    std::vector<std::string> left;
    ConvRunState run;
    bool cleared = false;
    RelPtyNameMap clientNames, contactNames;
};

TEST_F(KQRunTest, ClientsLinkToTheirContactsAndKeepTheirOldAddressAndPhones) {
    convert();
    const auto got = records("kqsystem\\kqclient");
    ASSERT_EQ(got.size(), clients.size());
    struct Expect {
        const char* id;
        const char* altState;
        const char* altWorkPhone;
        const char* altWorkFax;
        const char* altWebPage;
        bool secured;
    };
    const Expect expected[] = {
        {"1001", "IL", "555-1234x12", "555-1235", "www.acme.com", false},
        {"1002", "Ont", "", "", "", true},
        {"1003", "NY", "", "", "doe.example", false},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        const auto& r = got[i];
        const Expect& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(r.at("Client_ID"), e.id);
        EXPECT_EQ(r.at("Alt_State"), e.altState);
        EXPECT_EQ(r.at("Alt_Work_Phone"), e.altWorkPhone);
        EXPECT_EQ(r.at("Alt_Work_Fax"), e.altWorkFax);
        EXPECT_EQ(r.at("Alt_Web_Page"), e.altWebPage);
        const v15::Values& old = clients[i];
        const auto oldText = [&](const char* f) { return old.count(f) ? old.at(f) : std::string(); };
        EXPECT_EQ(r.at("Alt_Addr1"), oldText("Addr1"));
        EXPECT_EQ(r.at("Alt_City"), oldText("City"));
        EXPECT_EQ(r.at("Alt_Zip"), oldText("Zip"));
        EXPECT_EQ(r.at("Alt_Country"), oldText("Country"));
        EXPECT_EQ(r.at("Alt_Home_Phone"), oldText("Home_Phone"));
        EXPECT_EQ(r.at("Alt_Cellular_Phone"), oldText("Cellular_Phone"));
        EXPECT_EQ(r.at("Alt_Email_Address"), oldText("Email_Address"));
        const uint32_t seq = uint32_t(std::stoul(r.at("#seq")));
        if (e.secured) {
            // A secured client keeps its names as text.
            EXPECT_EQ(r.at("Name"), "Secret Ltd");
            EXPECT_EQ(r.at("Contact"), "Sam Spade");
            continue;
        }
        ASSERT_TRUE(clientNames.count(seq));
        EXPECT_EQ(r.at("Name"), clientNames.at(seq).rpKey);
        const int addr = clientNames.at(seq).addrNo;
        EXPECT_EQ(r.at("Addr_No"), std::to_string(addr >= 1 && addr <= 3 ? addr : 4));
    }
    // The contact person became a contact of her own.
    EXPECT_EQ(got[0].at("Contact"), "Jones/Mary");
    EXPECT_EQ(got[0].at("Phone1_Src"),
              std::string(contactNames.at(uint32_t(std::stoul(got[0].at("#seq")))).phoneFld[0]));
    EXPECT_EQ(got[2].at("Name"), "Doe/Jane");
    EXPECT_EQ(run.clientWebPages,
              (std::map<std::string, std::string>{{"1001", "www.acme.com"}, {"1003", "doe.example"}}));
}

// A version-15 contact's fax, mobile phone and e-mail address land in the
// fields version 16 keeps them in; the fields of the old names that version
// 16 computes show them, and the e-mail address is cross-referenced.
TEST_F(KQRunTest, ContactFaxMobileAndEmailMoveToTheirVersion16Fields) {
    convert();
    const auto contacts = records("kqsystem\\kqrelate");
    const auto acme = std::find_if(contacts.begin(), contacts.end(),
                                   [](const auto& c) { return c.at("RP_Key") == "Acme Corp"; });
    ASSERT_NE(acme, contacts.end());
    EXPECT_EQ(acme->at("Email_Address1"), "info@acme.com");
    EXPECT_EQ(acme->at("Work_Fax"), "555-2001");
    EXPECT_EQ(acme->at("Cellular_Phone"), "555-2002");
    // The old names are no stored fields of the converted file.
    for (const char* computed : {"Email_Address", "Fax_Phone", "Cell_Phone"})
        EXPECT_EQ(acme->count(computed), 0u) << computed;
    genericFileDefMap().clearAll();
    {
        KQRelPtyFileObj file(KQ_OPEN_NO_SIDE_FILES);
        ASSERT_TRUE(file.isOpen());
        for (const char* name : {"Email_Address", "Fax_Phone", "Cell_Phone"}) {
            const FldDefObj* f = file.fileDef()->searchFldName(name);
            ASSERT_NE(f, nullptr) << name;
            EXPECT_TRUE(f->attribs & 0x800000) << name;
        }
    }
    genericFileDefMap().clearAll();
    bool crossReferenced = false;
    for (const auto& x : records("hvemxref"))
        crossReferenced |= x.at("Key") == "Acme Corp" && x.at("Email_Address") == "info@acme.com";
    EXPECT_TRUE(crossReferenced);
    const auto lines = logLines();
    for (const char* line : {"  Renaming field ID from \"Fax_Phone\" to \"Work_Fax\".",
                             "  Renaming field ID from \"Cell_Phone\" to \"Cellular_Phone\".",
                             "  Renaming field ID from \"Email_Address\" to \"Email_Address1\"."})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
}

TEST_F(KQRunTest, CrossReferencesComeFromEveryConvertedRecordAndTheSearchIndexesAreCleared) {
    convert();
    std::map<std::string, uint32_t> contactSeq;
    for (const auto& c : records("kqsystem\\kqrelate"))
        contactSeq[c.at("RP_Key")] = uint32_t(std::stoul(c.at("#seq")));
    const auto clientRows = records("kqsystem\\kqclient");
    genericFileDefMap().clearAll();
    int32_t idNo = 0, nameNo = 0, contactNo = 0, rpKeyNo = 0;
    {
        KQCaseFileObj c(KQ_OPEN_NO_SIDE_FILES);
        idNo = c.fileDef()->getFldPhyNo("Client_ID");
        nameNo = c.fileDef()->getFldPhyNo("Name");
        contactNo = c.fileDef()->getFldPhyNo("Contact");
    }
    {
        KQRelPtyFileObj r(KQ_OPEN_NO_SIDE_FILES);
        rpKeyNo = r.fileDef()->getFldPhyNo("RP_Key");
    }
    std::multiset<std::string> expected;
    const auto line = [](uint32_t rp, const std::string& id, const char* file, int32_t field,
                         const std::string& seq) {
        return std::to_string(rp) + "|" + id + "|KQSYSTEM|" + file + "|" + std::to_string(field) + "|" + seq;
    };
    // Each contact names itself.
    for (const auto& c : records("kqsystem\\kqrelate"))
        expected.insert(line(contactSeq[c.at("RP_Key")], "", "KQRELATE", rpKeyNo, c.at("#seq")));
    for (const auto& r : clientRows) {
        expected.insert(line(0, r.at("Client_ID"), "KQCLIENT", idNo, r.at("#seq")));
        if (r.at("Client_ID") == "1002") continue;  // secured: its names are text
        expected.insert(
            line(contactSeq.at(r.at("Name")), r.at("Client_ID"), "KQCLIENT", nameNo, r.at("#seq")));
        if (!r.at("Contact").empty())
            expected.insert(
                line(contactSeq.at(r.at("Contact")), r.at("Client_ID"), "KQCLIENT", contactNo, r.at("#seq")));
    }
    EXPECT_EQ(kqtest::xrefRecords(), expected);
    EXPECT_TRUE(hvFileExists("HVV15OLD\\KQSYSTEM\\kqxref.dat") || !hvFileExists("kqsystem\\kqxref_15.dat"));

    // A version-15 catalogue's search indexes are cleared; the attachments' stays.
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(exists("KQSYSTEM/COIMAIN.IDX"));
    EXPECT_FALSE(exists("KQSYSTEM/COIPHONW.IDX"));
    EXPECT_FALSE(exists("KQSYSTEM/DOCIDX/words.idx"));
    EXPECT_TRUE(exists("KQSYSTEM/ATTIDX/words.idx"));
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Complete");
}

TEST_F(KQRunTest, ASecondRunChangesNoRecordAndRebuildsTheSameCrossReferences) {
    convert();
    const auto clients1 = records("kqsystem\\kqclient");
    const auto contacts1 = records("kqsystem\\kqrelate");
    const auto email1 = records("hvemxref");
    const auto xref1 = kqtest::xrefRecords();
    ASSERT_FALSE(email1.empty());
    ASSERT_FALSE(xref1.empty());
    cleared = false;
    convert();
    EXPECT_EQ(records("kqsystem\\kqclient"), clients1);
    EXPECT_EQ(records("kqsystem\\kqrelate"), contacts1);
    // The contact file is not copied this time: its e-mail cross-references
    // come from the pass over it, the same ones.
    EXPECT_EQ(records("hvemxref"), email1);
    EXPECT_EQ(kqtest::xrefRecords(), xref1);
    EXPECT_FALSE(exists("corrupt000.txt"));
}

// A run that resumes a killed one deletes only the files that run made; the
// cross-reference files it never found are set aside as the first run sets
// them aside, so both leave the same folders behind.
TEST_F(KQRunTest, AResumedRunSetsAsideWhatWasNeverThereAsTheFirstRunDoes) {
    convert();
    const bool firstMadeFolder = std::filesystem::is_directory(native("HVV15OLD/KQSYSTEM"));
    std::filesystem::remove_all(native("HVV15OLD"));
    ASSERT_TRUE(std::filesystem::remove(native("KQSYSTEM/KQXREF.dat")));
    ASSERT_TRUE(std::filesystem::remove(native("KQSYSTEM/KQXREF.idx")));
    // Resumed: no name was in the folder before the first run began.
    run.madeByRun = [](const std::string&) { return true; };
    convert();
    EXPECT_EQ(std::filesystem::is_directory(native("HVV15OLD/KQSYSTEM")), firstMadeFolder);
    EXPECT_TRUE(firstMadeFolder);
    EXPECT_FALSE(kqtest::xrefRecords().empty());
}

// The phone types chosen for the four phone labels decide where a client's
// phones land in its contact person's contact: its main phone, fax, home and
// cellular phones go to the types of labels 1, 3, 2 and 4. None chosen keeps
// the builder's own; the program always passes the page's four names, its
// defaults when the user changed nothing.
TEST_F(KQRunTest, TheChosenPhoneTypesHoldTheClientsPhonesInItsContact) {
    const rulestest::PhoneChoice cases[] = {
        {{"", "", "", ""}, "Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"},
        {{"Work_Phone", "Home_Phone", "Work_Fax", "Cellular_Phone"},
         "Work_Phone",
         "Work_Fax",
         "Home_Phone",
         "Cellular_Phone"},
        {{"Company_Phone", "Other_Phone", "Other_Fax", "Pager"}, "Company_Phone", "Other_Fax", "Other_Phone",
         "Pager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + " " + c.fax + " " + c.home + " " + c.cellular);
        stopPracticeLayer();
        genericFileDefMap().clearAll();
        for (const auto& e : std::filesystem::directory_iterator(native("")))
            std::filesystem::remove_all(e.path());
        writeFolder();
        phoneFields = c.chosen;
        convert();
        // Client 1001's phones, each in the one phone field of the contacts
        // that it belongs in.
        rulestest::expectPhonesIn(records("kqsystem\\kqrelate"), c, {"555-1234", "555-1235", "555-1236", "555-1237"},
                                  [](const std::string& name) {
                                      return name.find("Phone") != std::string::npos ||
                                             name.find("Fax") != std::string::npos || name == "Pager";
                                  });
    }
}

}  // namespace

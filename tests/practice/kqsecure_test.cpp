// The location, text-macro and secure-client files: created from their
// definitions, filled through their classes, read back through every index,
// and the secure-client pair searches with the user id kept scrambled.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "practice/kqfilemgr.h"
#include "practice/kqsecure.h"
#include "practice_fixtures.h"
#include "records/fldscramble.h"
#include "records/genericfile.h"
#include "records/idflds.h"

namespace practicetest {
namespace {

class KQSecureTest : public PracticeFolderTest {
protected:
    void addPair(KQSecCaseFileObj& file, const char* client, const char* user) {
        file.rec()->initializeRecord();
        file.rec()->fldRef("Client_ID").cvtFromStr(client);
        file.rec()->fldRef("User_ID").cvtFromStr(user);
        ASSERT_TRUE(file.addRecordPF());
    }
};

TEST_F(KQSecureTest, EachFileIsCreatedFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    struct Family {
        const char* label;
        const char* storedName;
        int32_t no;
        std::function<std::unique_ptr<FileDefObj>()> fresh;
        const char* fields[2];
        const char* values[3][2];
    };
    const Family families[] = {
        {"location",
         "KQSYSTEM\\KQLOC",
         KQ_FILE_LOC,
         [] { return std::unique_ptr<FileDefObj>(new KQLocFileDefObj()); },
         {"Location_ID", "Description"},
         {{"DOWNTOWN", "Main office"}, {"HARBOR", "Harbor office"}, {"AIRPORT", "Annex"}}},
        {"text macro",
         "KQSYSTEM\\KQMACRO",
         KQ_FILE_MACRO,
         [] { return std::unique_ptr<FileDefObj>(new KQTextMacroFileDefObj()); },
         {"Macro_Text", "Full_Text"},
         {{"TC", "telephone call"}, {"LTR", "letter to client"}, {"MTG", "meeting"}}},
        {"secure client",
         "KQSYSTEM\\KQSECCAS",
         KQ_FILE_SECCAS,
         [] { return std::unique_ptr<FileDefObj>(new KQSecCaseFileDefObj()); },
         {"Client_ID", "User_ID"},
         {{"100", "ANNA"}, {"100", "BORIS"}, {"200", "ANNA"}}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.label);
        std::set<uint32_t> added;
        std::set<std::string> addedTexts;
        {
            std::unique_ptr<CtFileObj> file = newKQFileObj(0, family.no, 0);
            ASSERT_NE(file, nullptr);
            ASSERT_TRUE(file->isOpen());
            for (const auto& row : family.values) {
                file->rec()->initializeRecord();
                file->rec()->fldRef(family.fields[0]).cvtFromStr(row[0]);
                file->rec()->fldRef(family.fields[1]).cvtFromStr(row[1]);
                addedTexts.insert(text(*file->rec(), family.fields[0]) + "|" +
                                  text(*file->rec(), family.fields[1]));
                ASSERT_TRUE(file->addRecordPF());
                added.insert(file->getCurrSeqNo());
            }
            // The key is unique.
            file->rec()->initializeRecord();
            file->rec()->fldRef(family.fields[0]).cvtFromStr(family.values[0][0]);
            file->rec()->fldRef(family.fields[1]).cvtFromStr(family.values[0][1]);
            EXPECT_FALSE(file->addRecordPF());
        }
        {
            std::unique_ptr<CtFileObj> file = newKQFileObj(0, family.no, 0);
            for (int k = 1; k <= file->fileDef()->indexCount(); ++k) {
                SCOPED_TRACE(k);
                file->setIndex(k);
                std::set<uint32_t> read;
                std::set<std::string> texts;
                for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) {
                    read.insert(file->getCurrSeqNo());
                    texts.insert(text(*file->rec(), family.fields[0]) + "|" +
                                 text(*file->rec(), family.fields[1]));
                }
                EXPECT_EQ(read, added);
                EXPECT_EQ(texts, addedTexts);
            }
        }
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(family.storedName, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        auto fresh = family.fresh();
        fresh->staticFileInit();
        EXPECT_EQ(stored.fileDef()->compareToNew(*fresh), DEF_UNCHANGED);
        EXPECT_EQ(stored.fileDef()->fileDesc, fresh->fileDesc);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSecureTest, PairsAreFoundByClientAndUserWithTheUserIdStoredScrambled) {
    KQSecCaseFileObj cases(0);
    ASSERT_TRUE(cases.isOpen());
    addPair(cases, "100", "ANNA");
    addPair(cases, "100", "BORIS");
    addPair(cases, "200", "BORIS");
    const uint32_t lastSeqNo = cases.getCurrSeqNo();

    // The key holds the scrambled form, never the plain user id.
    EXPECT_EQ(cases.userIdLen(), 9);
    EXPECT_EQ(cases.myUserKey(), scrambleFieldText("ANNA", 4) + std::string(5, '\0'));
    cases.setIndex(2);
    ASSERT_TRUE(cases.stepRecord(CT_FIRST));
    EXPECT_EQ(text(*cases.rec(), "User_ID"), "ANNA");

    struct Case {
        const char* client;
        const char* user;  // null: the current user (ANNA)
        bool found;
        const char* foundUser;
    };
    const Case cases_[] = {
        {"100", "ANNA", true, "ANNA"}, {"100", "BORIS", true, "BORIS"}, {"100", nullptr, true, "ANNA"},
        {"200", nullptr, false, ""},   {"200", "BORIS", true, "BORIS"}, {"200", "anna", false, ""},
        {"300", "ANNA", false, ""},
    };
    for (const Case& c : cases_) {
        SCOPED_TRACE(testing::Message() << c.client << "/" << (c.user ? c.user : "(current)"));
        cases.setIndex(0);
        ClientIdFld id(c.client);
        EXPECT_EQ(cases.searchCase(id, c.user), c.found);
        EXPECT_EQ(cases.currentIndex(), 0);
        if (c.found) {
            EXPECT_EQ(text(*cases.rec(), "User_ID"), c.foundUser);
        }
    }

    // The text form "client,user"; without a comma the user id is empty.
    EXPECT_TRUE(cases.searchMain("200,BORIS"));
    EXPECT_EQ(cases.getCurrSeqNo(), lastSeqNo);
    EXPECT_FALSE(cases.searchMain("100"));
    addPair(cases, "100", "");
    EXPECT_TRUE(cases.searchMain("100"));

    ASSERT_TRUE(cases.searchMain("100,BORIS"));
    const std::string id = text(*cases.rec(), "Client_ID");
    EXPECT_EQ(cases.mainKeyDesc(), "Client: " + id + "  User: BORIS");
    EXPECT_EQ(cases.mirSrchKey(), id + ",BORIS");

    // A file keeps searching for the user who was current when it opened.
    gv->gvUserId = "BORIS";
    EXPECT_TRUE(cases.searchCase(ClientIdFld("100")));
    EXPECT_EQ(text(*cases.rec(), "User_ID"), "ANNA");
    KQSecCaseFileObj asBoris(0);
    EXPECT_TRUE(asBoris.searchCase(ClientIdFld("200")));
    EXPECT_EQ(kqSearchSecureCase(asBoris, "200", ""), 1);
    EXPECT_EQ(kqSearchSecureCase(asBoris, "200", "ANNA"), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSecureTest, SearchesAndRecordTextsOfLocationsAndMacros) {
    KQLocFileObj locations(0);
    locations.rec()->initializeRecord();
    locations.rec()->fldRef("Location_ID").cvtFromStr("HARBOR");
    locations.rec()->fldRef("Description").cvtFromStr("Harbor office");
    ASSERT_TRUE(locations.addRecordPF());
    locations.setIndex(0);
    EXPECT_FALSE(locations.searchMain("DOWNTOWN"));
    ASSERT_TRUE(locations.searchMain("HARBOR"));
    EXPECT_EQ(locations.currentIndex(), 0);
    EXPECT_EQ(locations.kqRec()->recInfoMsg(), "\r\nLocation ID: HARBOR\r\nDescription: Harbor office\r\n");

    KQTextMacroFileObj macros(0);
    const std::string exactly100(100, 'x');
    const std::string longer = std::string(97, 'y') + "zzzz";
    struct Case {
        const char* id;
        std::string full;
        std::string shown;
    };
    const Case cases[] = {
        {"SHORT", "telephone call", "telephone call"},
        {"HUNDRED", exactly100, exactly100},
        {"LONGER", longer, std::string(97, 'y') + "..."},
    };
    for (const Case& c : cases) {
        macros.rec()->initializeRecord();
        macros.rec()->fldRef("Macro_Text").cvtFromStr(c.id);
        macros.rec()->fldRef("Full_Text").cvtFromStr(c.full.c_str());
        ASSERT_TRUE(macros.addRecordPF());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(macros.searchMacro(c.id));
        EXPECT_EQ(text(*macros.rec(), "Full_Text"), c.full);
        EXPECT_EQ(macros.kqRec()->recInfoMsg(),
                  std::string("\r\nText Macro: ") + c.id + " - " + c.shown + "\r\n");
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSecureTest, MacrosAndPairsMirrorIntoBillingWhenItIsInstalledAndLocationsNever) {
    const int32_t saved = gv->gvWBInstalled;
    for (int installed : {0, 1}) {
        SCOPED_TRACE(installed);
        gv->gvWBInstalled = installed;
        KQLocFileObj locations(0);
        KQTextMacroFileObj macros(0);
        KQSecCaseFileObj cases(0);
        KQSecCaseFileObj asMirror(KQ_OPEN_NO_SYNC);
        EXPECT_FALSE(locations.needToSync());
        EXPECT_EQ(macros.needToSync(), installed == 1);
        EXPECT_EQ(cases.needToSync(), installed == 1);
        EXPECT_FALSE(asMirror.needToSync());
        EXPECT_EQ(cases.fileMgr, &kqFileManager());
    }
    gv->gvWBInstalled = saved;
}

}  // namespace
}  // namespace practicetest

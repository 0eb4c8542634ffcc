// The document history, eNote and Outlook sync log files: layouts, their own
// fields kept on add and update, the welcome eNote, and who sees what.
#include <gtest/gtest.h>

#include "kqfile_checks.h"
#include "practice/kqcalrights.h"
#include "practice/kqsmallfiles.h"
#include "practice_fixtures.h"
#include "records/errlist.h"
#include "settings/hvuser.h"

namespace practicetest {
namespace {

class KQSmallFilesTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        addClient("100", false, false);
    }
};

TEST_F(KQSmallFilesTest, DocumentHistoryKeepsTheBareDocumentNames) {
    struct Case {
        const char* path;
        const char* name;
    };
    const std::string longName = std::string(40, 'n') + ".dot";
    const Case cases[] = {{"C:\\Forms\\Letters\\Engagement.dot", "Engagement.dot"},
                          {"forms/Engagement.dot", "Engagement.dot"},
                          {"X:Engagement.dot", "Engagement.dot"},
                          {"Engagement.dot", "Engagement.dot"},
                          {"", ""},
                          {longName.c_str(), "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"}};
    std::set<uint32_t> added;
    {
        KQDocHistFileObj docs(0);
        ASSERT_TRUE(docs.isOpen());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            CtRecObj& r = *docs.rec();
            r.initializeRecord();
            r.fldRef("Client_ID").cvtFromStr("100");
            r.fldRef("Coded_Doc").cvtFromStr(c.path);
            r.fldRef("Assemb_Doc").cvtFromStr((std::string(c.path) + "").c_str());
            ASSERT_TRUE(docs.addRecordPF());
            added.insert(docs.getCurrSeqNo());
            EXPECT_EQ(text(r, "Coded_Name_Only"), c.name);
            EXPECT_EQ(text(r, "Assemb_Name_Only"), c.name);
        }
        for (int k = 1; k <= 6; ++k) EXPECT_EQ(seqNosOn(docs, k), added) << k;
        // Index 2 finds every record of a template whatever its folder.
        docs.setIndex(2);
        docs.bko.reset();
        docs.bko + "Engagement.dot";
        int matches = 0;
        for (bool more = docs.stepSet(CT_FIRST); more; more = docs.stepSet(CT_NEXT)) ++matches;
        EXPECT_EQ(matches, 4);

        // An update through a separate record refreshes that record's names.
        ASSERT_TRUE(docs.readSeqNo(*added.begin()));
        ASSERT_TRUE(docs.lockRecord(0));
        KQDocHistRecObj other(&docs, docs.fileDef());
        other.copyRecord(*docs.rec(), 0);
        other.setSequenceNo(docs.getCurrSeqNo());
        other.fldRef("Coded_Doc").cvtFromStr("D:\\New\\Will.dot");
        ASSERT_TRUE(docs.updateRecord(&other));
        docs.unlockRecord();
        EXPECT_EQ(text(other, "Coded_Name_Only"), "Will.dot");
        EXPECT_EQ(text(*docs.rec(), "Coded_Name_Only"), "Engagement.dot");
    }
    expectStoredDefUnchanged("KQSYSTEM\\KQDOCMGT", std::make_unique<KQDocHistFileDefObj>());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSmallFilesTest, ENoteStatusWordTable) {
    struct Case {
        const char *read, *forwarded, *replied, *deleted;
        int32_t status;
    };
    const Case cases[] = {{"N", "N", "N", "N", 0},
                          {"Y", "N", "N", "Y", 0x1001},
                          {"N", "Y", "N", "N", 0x10},
                          {"N", "N", "Y", "N", 0x100},
                          {"Y", "Y", "Y", "Y", 0x1111}};
    KQIMFileObj notes(0);
    auto& r = dynamic_cast<KQIMRecObj&>(*notes.rec());
    for (const Case& c : cases) {
        r.fldRef("Read").cvtFromStr(c.read);
        r.fldRef("Forwarded").cvtFromStr(c.forwarded);
        r.fldRef("Replied").cvtFromStr(c.replied);
        r.fldRef("Deleted").cvtFromStr(c.deleted);
        r.setStatusField();
        EXPECT_EQ(text(r, "Status"), std::to_string(c.status));
    }
}

TEST_F(KQSmallFilesTest, ENoteMessageIdsOwnersAndTheWelcomeNote) {
    std::set<uint32_t> added;
    {
        KQIMFileObj notes(0);
        ASSERT_TRUE(notes.isOpen());
        EXPECT_TRUE(notes.userNeverEnoted("abc"));
        ASSERT_TRUE(notes.createPromoEnote("abc"));
        added.insert(notes.getCurrSeqNo());
        CtRecObj& r = *notes.rec();
        EXPECT_EQ(text(r, "Owner"), "ABC");
        EXPECT_EQ(text(r, "Message_ID"), std::to_string(notes.getCurrSeqNo()));
        EXPECT_EQ(text(r, "Direction"), "R");
        EXPECT_EQ(text(r, "Message"), kqPromoEnoteText());
        // Asked again in either case, the user has had the welcome note.
        EXPECT_FALSE(notes.userNeverEnoted("abc"));
        EXPECT_FALSE(notes.userNeverEnoted("ABC"));
        EXPECT_TRUE(notes.userNeverEnoted("ab"));

        r.initializeRecord();
        for (auto [name, value] :
             {std::pair{"Owner", "Dora"}, std::pair{"From", "ABC"}, std::pair{"To_List", "Dora"},
              std::pair{"Direction", "R"}, std::pair{"Message_ID", "5"}, std::pair{"Date", "03/01/2026"},
              std::pair{"Time", "9:00"}, std::pair{"Read", "Y"}})
            r.fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(notes.addRecordPF());
        added.insert(notes.getCurrSeqNo());
        EXPECT_EQ(text(r, "Message_ID"), "5");
        EXPECT_EQ(text(r, "Status"), "1");
        for (int k = 1; k <= 7; ++k) EXPECT_EQ(seqNosOn(notes, k), added) << k;
    }
    gv->gvPrivilegedUser = 0;
    for (const char* user : {"dora", "DORA"}) {
        gv->gvUserId = user;
        KQIMFileObj notes(0);
        int seen = 0;
        for (bool more = notes.stepRecord(CT_FIRST); more; more = notes.stepRecord(CT_NEXT)) {
            ++seen;
            EXPECT_EQ(text(*notes.rec(), "Owner"), "Dora");
        }
        EXPECT_EQ(seen, 1) << user;
    }
    gv->gvPrivilegedUser = 1;
    expectStoredDefUnchanged("KQSYSTEM\\KQENOTE", std::make_unique<KQIMFileDefObj>());
}

TEST_F(KQSmallFilesTest, TheWelcomeTextHasItsLinesAndNamesNoPerson) {
    const std::string t = kqPromoEnoteText();
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = t.find("\r\n", start);
        lines.push_back(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "Welcome to Docketra eNote");
    for (int i : {5, 7, 9, 11}) EXPECT_EQ(lines[size_t(i)].rfind("    o  ", 0), 0u) << i;
    for (int i : {6, 8, 10, 12}) EXPECT_EQ(lines[size_t(i)].rfind("           -  \"", 0), 0u) << i;
    EXPECT_EQ(
        lines[6],
        "           -  \"Your lunch appointment is at the front desk\" no longer needs to be an e-mail.");
    EXPECT_EQ(lines[14].rfind("For more information", 0), 0u);
}

TEST_F(KQSmallFilesTest, OutlookLogLayoutAndItsResourceWrittenOnceOnAnOrdinaryOpen) {
    auto def = std::make_unique<KQOLLogFileDefObj>();
    def->staticFileInit();
    EXPECT_EQ(def->recLen, 115);
    EXPECT_TRUE(def->hugeFileSw);
    for (auto [name, offset] :
         {std::pair{"Action", 48}, std::pair{"Success", 52}, std::pair{"Ran_By", 61},
          std::pair{"Client_ID", 90}, std::pair{"Owner", 103}, std::pair{"Billing_Change", 114}})
        EXPECT_EQ(def->searchFldName(name)->offset, offset) << name;

    auto resource = [](KQOLLogFileObj& log) -> std::string {
        if (!log.readResRec(KQ_OLLOG_RES_TYPE, 1)) return "(none)";
        size_t length = 0;
        const uint8_t* data = log.getResBuffer(&length);
        return std::string(reinterpret_cast<const char*>(data), length);
    };
    for (uint32_t flags : {uint32_t(KQ_OPEN_DATA_ONLY), uint32_t(KQ_OPEN_RAW)}) {
        KQOLLogFileObj log(flags);
        ASSERT_TRUE(log.isOpen() || flags == KQ_OPEN_RAW);
    }
    {
        KQOLLogFileObj log(KQ_OPEN_DATA_ONLY);
        EXPECT_EQ(resource(log), "(none)");
    }
    {
        KQOLLogFileObj log(0);
        EXPECT_EQ(resource(log), std::string("0\0", 2));
        // The program that writes the runs keeps its number there.
        log.setResBufferSize(3);
        size_t length = 0;
        std::memcpy(log.getResBuffer(&length), "42", 3);
        ASSERT_TRUE(log.updateResRec(KQ_OLLOG_RES_TYPE, 1));
    }
    {
        KQOLLogFileObj log(0);
        EXPECT_EQ(resource(log), std::string("42\0", 3));
    }
    expectStoredDefUnchanged("KQSYSTEM\\KQOLLOG", std::make_unique<KQOLLogFileDefObj>());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSmallFilesTest, OutlookLogEntriesShowOnlyWhatTheReaderMaySee) {
    {
        UserFileObj users(0);
        users.rec()->initializeRecord();
        users.rec()->fldRef("USER_ID").cvtFromStr("CARL");
        users.rec()->fldRef("USER_ID_LIST").cvtFromStr("ANNANYN");
        ASSERT_TRUE(users.addRecordPF());
    }
    struct Entry {
        const char* owner;
        const char* priv;
        const char* secure;
    };
    const Entry entries[] = {{"ANNA", "Y", "N"}, {"", "Y", "N"}, {"bob", "Y", "N"}, {"ANNA", "N", "Y"}};
    {
        KQOLLogFileObj log(0);
        for (const Entry& e : entries) {
            CtRecObj& r = *log.rec();
            r.initializeRecord();
            for (auto [name, value] :
                 {std::pair{"Action", "A"}, std::pair{"Sync_Date", "03/01/2026"},
                  std::pair{"Sync_Time", "9:00"}, std::pair{"Ran_By", "ANNA"}, std::pair{"SyncId", "1"},
                  std::pair{"Sync_Type", "C"}, std::pair{"Client_ID", "100"},
                  std::pair{"Description", "Lunch"}, std::pair{"Comments", "notes"},
                  std::pair{"Owner", e.owner}, std::pair{"Private", e.priv}, std::pair{"Secure", e.secure}})
                r.fldRef(name).cvtFromStr(value);
            ASSERT_TRUE(log.addRecordPF());
        }
    }
    struct Case {
        const char* viewer;
        int privileged;
        std::vector<std::string> descriptions;  // in entry order; a hidden entry is left out
    };
    const Case cases[] = {
        {"CARL", 0, {"Lunch", "Lunch", ""}},  // sees ANNA's private, not bob's; no cache: secured hidden
        {"BOB", 0, {"", "Lunch", "Lunch"}},   // no rights on ANNA; his own in any case
        {"ZED", 1, {"Lunch", "Lunch", "Lunch", "Lunch"}},  // privileged: everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewer);
        gv->gvUserId = c.viewer;
        gv->gvPrivilegedUser = c.privileged;
        globalsKQ().gvCalRightsMgr = nullptr;
        KQOLLogFileObj log(0);
        log.setIndex(4);
        std::vector<std::string> seen;
        for (bool more = log.stepRecord(CT_FIRST); more; more = log.stepRecord(CT_NEXT)) {
            seen.push_back(text(*log.rec(), "Description"));
            if (seen.back().empty()) {
                EXPECT_EQ(text(*log.rec(), "Client_ID"), "");
                EXPECT_EQ(text(*log.rec(), "Comments"), "");
                EXPECT_EQ(text(*log.rec(), "Action"), "A");
            }
        }
        EXPECT_EQ(seen, c.descriptions);
    }
}

}  // namespace
}  // namespace practicetest

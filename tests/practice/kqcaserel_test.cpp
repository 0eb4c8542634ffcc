// The client-related pass (header flags and deletes carried to a client's
// records in the other files) and the secured-client cache.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "practice/kqbillto.h"
#include "practice/kqcaserel.h"
#include "practice/kqclient.h"
#include "practice/kqjournal.h"
#include "practice/kqsecure.h"
#include "practice_fixtures.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "settings/hvuser.h"

namespace practicetest {
namespace {

// Checks that deleting or securing a client is carried to its records in the related files, and
// that the secured-client cache holds only a user's own pairs. Most tests build two clients,
// change the first through the client file, and read the related files back as a map from client
// id to header flags; the second client shows that nothing else was touched. Ids are compared in
// the text form the id field itself produces. The global install flags steer what the client file
// does, so the fixture sets and restores them.
std::string idText(const char* id) {
    ClientIdFld f(id);
    return f.cvtToStr();
}

// Runs as a privileged user with both install flags off, and makes the real client file class the
// one used for KQ_FILE_CLIENT.
class KQCaseRelTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        // The three globals outlive the test, so their values are kept before they are changed and
        // put back in TearDown.
        saved_[0] = gv->gvWBInstalled;
        saved_[1] = gv->gvTRInstalled;
        saved_[2] = gv->gvProgramId;
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        gv->gvProgramId = 20;
        // Registers how to make the client file's definition and its file object. The catalog
        // entry is renewed afterwards, once the new makers are in place.
        setKQShippedFile(KQ_FILE_CLIENT,
                         {[] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_CLIENT);
    }
    void TearDown() override {
        gv->gvWBInstalled = saved_[0];
        gv->gvTRInstalled = saved_[1];
        gv->gvProgramId = saved_[2];
        PracticeFolderTest::TearDown();
    }
    // Two clients, the first of area "ESTATE", each with a will, a bill-to
    // entry and a secure-client pair.
    void buildClients() {
        {
            // The block closes the client file before the related files are opened and filled.
            KQCaseFileObj clients(0);
            for (const char* id : {"100", "200"}) {
                clients.rec()->initializeRecord();
                clients.rec()->fldRef("Client_ID").cvtFromStr(id);
                // Only client 100 gets an area. The test with an unknown area relies on this when
                // it replaces the value.
                if (std::string(id) == "100") clients.rec()->fldRef("AOP").cvtFromStr("ESTATE");
                ASSERT_TRUE(clients.addRecordPF());
            }
        }
        KQCaseRelFileObj wills(1, 0, 0);
        KQBillToFileObj billTo(0);
        KQSecCaseFileObj cases(0);
        for (const char* id : {"100", "200"}) {
            wills.rec()->initializeRecord();
            wills.rec()->fldRef("Client_ID").cvtFromStr(id);
            ASSERT_TRUE(wills.addRecordPF());
            billTo.rec()->initializeRecord();
            billTo.rec()->fldRef("Client_ID").cvtFromStr(id);
            billTo.rec()->fldRef("Record_No").cvtFromStr("1");
            ASSERT_TRUE(billTo.addRecordPF());
            cases.rec()->initializeRecord();
            cases.rec()->fldRef("Client_ID").cvtFromStr(id);
            cases.rec()->fldRef("User_ID").cvtFromStr("ANNA");
            ASSERT_TRUE(cases.addRecordPF());
        }
    }
    // Client id and header flags of every record of a file.
    static std::map<std::string, int32_t> records(CtFileObj&& file) {
        std::map<std::string, int32_t> out;
        file.setAlwaysValid(1);
        // The map keeps one entry per client id, so a second record of the same client would
        // replace the first. That suits buildClients, which writes one per client to each file.
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            out[text(*file.rec(), "Client_ID")] = file.rec()->hdrFlags();
        return out;
    }
    // Makes the change through the client file, so that the related records are reached as a
    // consequence of the delete or update. The client must exist already.
    void changeClient(const char* id, bool deleteIt) {
        // A client is deleted only while it is mirrored into billing.
        const int32_t billing = gv->gvWBInstalled;
        if (deleteIt) gv->gvWBInstalled = 1;
        // The billing flag is raised only while the file object is made and is put back before the
        // search and the delete. An update opens the file with KQ_OPEN_NO_SYNC instead.
        KQCaseFileObj clients(deleteIt ? 0u : uint32_t(KQ_OPEN_NO_SYNC));
        gv->gvWBInstalled = billing;
        ASSERT_TRUE(clients.searchMain(id));
        ASSERT_TRUE(clients.lockRecord(0));
        if (deleteIt) {
            ASSERT_TRUE(clients.deleteRecord());
        } else {
            clients.rec()->fldRef("Secure_Client").cvtFromStr("Y");
            ASSERT_TRUE(clients.updateRecord());
        }
        clients.unlockRecord();
    }

private:
    // Billing flag, TR flag and program id, in that order in SetUp and TearDown.
    int32_t saved_[3] = {};
};

TEST_F(KQCaseRelTest, ADeleteReachesEveryRelatedFileAndTheSecureClientPairs) {
    buildClients();
    changeClient("100", true);
    // Client 200 must remain with header flags of 0 in each of the four files, the client file
    // included.
    const std::map<std::string, int32_t> only200 = {{idText("200"), 0}};
    EXPECT_EQ(records(KQCaseRelFileObj(1, 0, 0)), only200);
    EXPECT_EQ(records(KQBillToFileObj(0)), only200);
    EXPECT_EQ(records(KQSecCaseFileObj(0)), only200);
    EXPECT_EQ(records(KQCaseFileObj(0)), only200);
    EXPECT_TRUE(handler_.reports.empty());
}

// A deleted client's journal entries leave the running user's timer list;
// other entries stay on it.
TEST_F(KQCaseRelTest, ADeletedClientsJournalEntriesLeaveTheTimerList) {
    buildClients();
    uint32_t seq = 0;
    {
        // The entry is added and its sequence number taken before the delete, because the timer
        // list refers to journal entries by that number.
        KQTimerFileObj journal(0);
        journal.rec()->initializeRecord();
        journal.rec()->fldRef("Record_Type").cvtFromStr("T");
        journal.rec()->fldRef("Client_ID").cvtFromStr("100");
        journal.rec()->fldRef("Desc").cvtFromStr("call");
        ASSERT_TRUE(journal.addRecordPF());
        seq = journal.getCurrSeqNo();
    }
    const std::string savedUser = gv->gvUserId;
    // The timer list belongs to the running user, so that user is ANNA while the client is
    // deleted, and gets a user record to hold the list.
    gv->gvUserId = "ANNA";
    {
        UserFileObj users(0);
        users.rec()->initializeRecord();
        users.rec()->fldRef("USER_ID").cvtFromStr("ANNA");
        ASSERT_TRUE(users.addRecordPF());
        // A number 100 higher than the real entry stands for an entry of no deleted client. It has
        // to survive.
        ASSERT_TRUE(users.updateTimerTaskList(int32_t(seq + 100), false, true));
        ASSERT_TRUE(users.updateTimerTaskList(int32_t(seq), false, true));
    }
    changeClient("100", true);
    UserFileObj users(0);
    ASSERT_TRUE(users.searchUser("ANNA"));
    const char* list = users.getUserProfileStrHV("KQTimer", "seqNoList");
    // The user id is put back before the checks on the list, since a failing ASSERT would leave
    // the test at once.
    gv->gvUserId = savedUser;
    ASSERT_NE(list, nullptr);
    // Each number is followed by a bar, so with an entry number of 1 the remaining list reads 101
    // and a bar.
    EXPECT_EQ(std::string(list), std::to_string(seq + 100) + "|");
}

TEST_F(KQCaseRelTest, AHeaderFlagChangeReachesTheRelatedFilesButNotTheSecureClientPairs) {
    buildClients();
    // The flag stays on for the whole test here, as changeClient raises it only for deletes;
    // TearDown restores it.
    gv->gvWBInstalled = 1;
    changeClient("100", false);
    // Setting Secure_Client on the client appears as a flag in the record headers of the will and
    // the bill-to entry. The secure-client pairs are checked separately, and their flags stay 0.
    const std::map<std::string, int32_t> secured100 = {{idText("100"), KQ_HDR_SECURE_CLIENT},
                                                       {idText("200"), 0}};
    EXPECT_EQ(records(KQCaseRelFileObj(1, 0, 0)), secured100);
    EXPECT_EQ(records(KQBillToFileObj(0)), secured100);
    EXPECT_EQ(records(KQSecCaseFileObj(0)),
              (std::map<std::string, int32_t>{{idText("100"), 0}, {idText("200"), 0}}));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQCaseRelTest, AClientOfNoKnownAreaReachesOnlyTheSystemFiles) {
    buildClients();
    {
        KQCaseFileObj clients(0);
        ASSERT_TRUE(clients.searchMain("100"));
        ASSERT_TRUE(clients.lockRecord(0));
        // The new area is stored and the file closed before the delete, which then finds NOWHERE
        // in the client record.
        clients.rec()->fldRef("AOP").cvtFromStr("NOWHERE");
        ASSERT_TRUE(clients.updateRecord());
        clients.unlockRecord();
    }
    changeClient("100", true);
    // Both wills are still there, since the will file is reached through the client's area. The
    // bill-to file is reached whatever the area, so only client 200 is left in it.
    EXPECT_EQ(records(KQCaseRelFileObj(1, 0, 0)).size(), 2u);
    EXPECT_EQ(records(KQBillToFileObj(0)).size(), 1u);
}

// Lets the fake clock run on for every related record, so a slow pass can be tested without
// waiting.
class SlowDelete : public SilentCRP_Delete {
public:
    SlowDelete(KQCaseFileObj& clients, platform::FakeClock& clock, uint32_t msPerRecord)
        : SilentCRP_Delete(clients, true), clock_(clock), ms_(msPerRecord) {}
    // The clock moves before the base class handles the record, so the time already counts while
    // that record is processed.
    bool processAssocRec(CtFileObj& file) override {
        clock_.advance(ms_);
        return SilentCRP_Delete::processAssocRec(file);
    }

private:
    platform::FakeClock& clock_;
    uint32_t ms_;
};

// Three records at 1000 ms take 3000 ms and stay below the limit. At 2600 ms the second record
// already brings the total to 5200 ms, and the dialog must have been shown.
TEST_F(KQCaseRelTest, TheWaitDialogAppearsOnlyAfterFiveSeconds) {
    struct Case {
        uint32_t msPerRecord;
        bool shown;
    };
    // Three related records of client 100: a will, a bill-to entry, a pair.
    for (const Case& c : {Case{1000, false}, Case{2600, true}}) {
        SCOPED_TRACE(c.msPerRecord);
        // The clients are added again for each case, so the previous case must have removed both
        // of them together with their related records.
        buildClients();
        KQCaseFileObj clients(0);
        ASSERT_TRUE(clients.searchMain("100"));
        SlowDelete pass(clients, clock_, c.msPerRecord);
        EXPECT_TRUE(pass.run());
        EXPECT_EQ(pass.waitShown(), c.shown);
        ASSERT_TRUE(clients.lockRecord(0));
        // The qualified name calls the base class's delete directly and passes by what the client
        // file adds to it. The related records are already gone through the pass above.
        ASSERT_TRUE(clients.CtFileObj::deleteRecord());
        clients.unlockRecord();
        // Start the next case from the second client only.
        ASSERT_TRUE(clients.searchMain("200"));
        // The pass works on the client the file is positioned on, so it runs after the search and
        // before that client's own record is deleted.
        SilentCRP_Delete(clients, true).run();
        ASSERT_TRUE(clients.lockRecord(0));
        ASSERT_TRUE(clients.CtFileObj::deleteRecord());
        clients.unlockRecord();
    }
}

// The pairs include ANNABEL, whose id begins with ANNA, so a load that compared only the beginning
// of the id would take in client 400 as well.
TEST_F(KQCaseRelTest, TheCacheLoadsOnlyTheUsersOwnPairs) {
    {
        KQSecCaseFileObj cases(0);
        const std::pair<const char*, const char*> pairs[] = {
            {"100", "ANNA"}, {"200", "BORIS"}, {"300", "ANNA"}, {"400", "ANNABEL"}};
        for (const auto& [id, user] : pairs) {
            cases.rec()->initializeRecord();
            cases.rec()->fldRef("Client_ID").cvtFromStr(id);
            cases.rec()->fldRef("User_ID").cvtFromStr(user);
            ASSERT_TRUE(cases.addRecordPF());
        }
    }
    KQSecureClientCache cache;
    EXPECT_TRUE(cache.isValid(idText("100"), "ANNA"));
    // The user's cache is looked up after the first question for ANNA, which is what loads it. Two
    // pairs are hers: 100 and 300.
    ASSERT_NE(cache.userCache("ANNA"), nullptr);
    EXPECT_EQ(cache.userCache("ANNA")->count(), 2);
    EXPECT_TRUE(cache.isValid(idText("300"), "ANNA"));
    EXPECT_FALSE(cache.isValid(idText("200"), "ANNA"));
    EXPECT_FALSE(cache.isValid(idText("400"), "ANNA"));
    // A second user is loaded beside the first and gets his own pairs.
    EXPECT_TRUE(cache.isValid(idText("200"), "BORIS"));

    // Installed, it decides which secured records a user sees.
    SecureClientCache* previous = setKQSecureClientCache(&cache);
    setKQShippedFile(KQ_FILE_CLIENT,
                     {[] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
                      [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(f)); }});
    {
        // Both clients are secured and are added while the user is still privileged. The privilege
        // is dropped only afterwards, so that the cache decides what is seen.
        KQCaseFileObj clients(0);
        for (const char* id : {"100", "200"}) {
            clients.rec()->initializeRecord();
            clients.rec()->fldRef("Client_ID").cvtFromStr(id);
            clients.rec()->fldRef("Secure_Client").cvtFromStr("Y");
            ASSERT_TRUE(clients.addRecordPF());
        }
    }
    gv->gvPrivilegedUser = 0;
    gv->gvUserId = "ANNA";
    {
        KQCaseFileObj clients(0);
        std::vector<std::string> seen;
        // Stepping passes over the client that ANNA has no pair for, so 200, which is paired with
        // BORIS, never reaches the list.
        for (bool more = clients.stepRecord(CT_FIRST); more; more = clients.stepRecord(CT_NEXT))
            seen.push_back(text(*clients.rec(), "Client_ID"));
        EXPECT_EQ(seen, std::vector<std::string>{idText("100")});
    }
    // The installed cache is a local object of this test, so the previous one must be put back
    // before it is destroyed.
    setKQSecureClientCache(previous);
}

}  // namespace
}  // namespace practicetest

// Adding and deleting trust masters over real files: the billing client made
// or updated with the master, reference numbers continued from transactions
// already on file, a duplicate that writes nothing, the account's transactions
// going with its master, a refused delete, the client of a trust-only
// installation going with its last master, and the responsible-attorney check
// of restricted users.
#include <gtest/gtest.h>

#include <string>

#include "billing/client.h"
#include "billing/clientfile.h"
#include "billing/tkpr.h"
#include "billing/wbglobals.h"
#include "tr_fixtures.h"

namespace {

using namespace ledgertest;

class TrMasterAddTest : public TrustFolderTest {
protected:
    void SetUp() override {
        TrustFolderTest::SetUp();
        forgetFirstCodes();
        saved_ = {gv->gvWBInstalled, gv->gvKQInstalled};
    }
    void TearDown() override {
        gv->gvWBInstalled = saved_.first;
        gv->gvKQInstalled = saved_.second;
        getGlobalVarsThreadWB()->gvTkprRestricted = 0;
        forgetFirstCodes();
        TrustFolderTest::TearDown();
    }
    // Fills a new master and its attached client record; the add's answer.
    bool addThroughFile(const char* client, int16_t bank, const char* desc, int16_t atty = 3) {
        MasterFileObj file(0);
        MasterRecObj& r = *file.masterRec();
        r.initializeRecord();
        r.fldRef("CASE_ID").cvtFromStr(id(client).c_str());
        r.fldRef("BANK").cvtFromStr(std::to_string(bank).c_str());
        r.fldRef("ALPHA_SEARCH").cvtFromStr((std::string("ALPHA") + client).c_str());
        r.fldRef("RESP_ATTY").cvtFromStr(std::to_string(atty).c_str());
        r.fldRef("CURR_BAL").cvtFromStr("12.50");
        r.client()->fldRef("Desc").cvtFromStr(desc);
        return file.addRecord();
    }
    struct Client {
        bool found = false;
        std::string desc, alpha;
        int category = 0, primTkpr = 0;
    };
    Client client(const char* clientId) {
        ClientFileObj file(0);
        ClientIdFld c(id(clientId).c_str());
        Client out;
        if (!file.searchClient(c)) return out;
        CtRecObj& r = *file.clientRec();
        out = {true, r.fldRef("Desc").cvtToStr(), r.fldRef("Alpha_Search").cvtToStr(),
               int(r.fldRef("Category").cvtToDouble()), int(r.fldRef("Prim_Tkpr").cvtToDouble())};
        return out;
    }
    int32_t lastRef(const char* clientId, int16_t bank) {
        MasterFileObj file(0);
        ClientIdFld c(id(clientId).c_str());
        return file.searchTrustBank(c, bank) ? int32_t(file.masterRec()->fldRef("LAST_REF_NUM").cvtToDouble())
                                             : -1;
    }
    bool deleteMaster(const char* clientId, int16_t bank) {
        MasterFileObj file(0);
        ClientIdFld c(id(clientId).c_str());
        if (!file.searchTrustBank(c, bank)) return false;
        return file.deleteRecord();
    }

private:
    std::pair<int32_t, int32_t> saved_;
};

TEST_F(TrMasterAddTest, AMasterMakesOrUpdatesItsClientAndContinuesTheAccountsReferences) {
    // Transactions of account 42 at bank 1 are back on file before their master.
    addTrans({"42", 1, 4, 'D', 0, 1.00});
    addTrans({"42", 1, 9, 'C', 0, 1.00, 'V'});
    addTrans({"42", 2, 17, 'D', 0, 1.00});
    ASSERT_TRUE(addThroughFile("42", 1, "Estate of Smith"));
    // No categories on file: the client takes category 1.
    const Client made = client("42");
    EXPECT_TRUE(made.found);
    EXPECT_EQ(made.desc, "Estate of Smith");
    EXPECT_EQ(made.alpha, "ALPHA42");
    EXPECT_EQ(made.category, 1);
    EXPECT_EQ(made.primTkpr, 3);
    EXPECT_EQ(lastRef("42", 1), 9);
    EXPECT_DOUBLE_EQ(masterBalance("42", 1), 12.50);

    // A second account of the client updates the client it has.
    ASSERT_TRUE(addThroughFile("42", 3, "Smith Trust"));
    EXPECT_EQ(client("42").desc, "Smith Trust");
    EXPECT_EQ(lastRef("42", 3), 0);

    // A duplicate master writes nothing, not even the client's new text.
    const auto before = snapshot();
    const auto clients = records("w9client");
    handler_.reports.clear();
    EXPECT_FALSE(addThroughFile("42", 1, "Other text"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(records("w9client"), clients);
    ASSERT_FALSE(handler_.reports.empty());
    EXPECT_EQ(handler_.reports.back().code, 1340);
    // Nor a new client's record.
    addMaster("57", 1, 0);
    EXPECT_FALSE(addThroughFile("57", 1, "Jones"));
    EXPECT_FALSE(client("57").found);
}

TEST_F(TrMasterAddTest, ADeletedMasterTakesItsTransactionsAndInATrustOnlyInstallationItsLastClient) {
    struct Case {
        int wb, kq;
        bool clientStays;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
    const char* ids[] = {"11", "12", "13"};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        const char* who = ids[n];
        SCOPED_TRACE(who);
        gv->gvWBInstalled = c.wb;
        gv->gvKQInstalled = c.kq;
        addBank(int16_t(n + 1), 0, 0);
        ASSERT_TRUE(addThroughFile(who, int16_t(n + 1), "first"));
        ASSERT_TRUE(addThroughFile(who, 9, "second"));
        addTrans({who, int16_t(n + 1), 1, 'D', 0, 5.00});
        addTrans({who, int16_t(n + 1), 2, 'C', 0, 7.00});
        addTrans({who, 9, 3, 'D', 0, 1.00});
        ASSERT_TRUE(deleteMaster(who, int16_t(n + 1)));
        EXPECT_DOUBLE_EQ(masterBalance(who, int16_t(n + 1)), -1e9);
        // The other account keeps its transaction and the client.
        MasterFileObj masters(0);
        ClientIdFld cid(id(who).c_str());
        ASSERT_TRUE(masters.searchTrustBank(cid, 9));
        ChkDepFileObj trans(&masters, 0);
        EXPECT_TRUE(trans.stepByTrust(CT_FIRST));
        ASSERT_TRUE(masters.searchTrustBank(cid, 9));
        EXPECT_TRUE(client(who).found);
        // The deposit went back off the bank; the unnumbered check never was on it.
        EXPECT_DOUBLE_EQ(bankBalance(int16_t(n + 1)), -5.00);

        ASSERT_TRUE(deleteMaster(who, 9));
        EXPECT_EQ(client(who).found, c.clientStays);
        MasterFileObj again(0);
        ChkDepFileObj left(&again, 0);
        EXPECT_EQ(left.recordCount(), 0);
    }
}

TEST_F(TrMasterAddTest, AMasterWhoseAccountKeepsReconciledOrNumberedTransactionsStays) {
    for (const TrTrans& kept :
         {TrTrans{"42", 1, 2, 'C', 1001, 7.00}, TrTrans{"57", 1, 2, 'D', 0, 7.00, 'S', 'Y'}}) {
        SCOPED_TRACE(kept.client);
        addMaster(kept.client, 1, 0);
        addTrans({kept.client, 1, 1, 'D', 0, 5.00});
        addTrans(kept);
        const auto before = snapshot();
        EXPECT_FALSE(deleteMaster(kept.client, 1));
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(TrMasterAddTest, ARestrictedUsersMasterNeedsItsAttorneyOnFile) {
    {
        EmplFileObj tkprs(0);
        tkprs.rec()->initializeRecord();
        tkprs.rec()->fldRef("EMPL").cvtFromStr("3");
        ASSERT_TRUE(tkprs.CtFileObj::addRecordPF());
    }
    ASSERT_TRUE(addThroughFile("42", 1, "Estate"));
    MasterFileObj file(0);
    ClientIdFld c(id("42").c_str());
    ASSERT_TRUE(file.searchTrust(c));
    struct Case {
        int restricted, noCheck;
        const char* atty;
        bool valid;
    };
    const Case cases[] = {
        {1, 0, "3", true},
        {1, 0, "4", false},
        {0, 0, "4", true},
        {1, 1, "4", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.atty) + std::to_string(k.restricted) + std::to_string(k.noCheck));
        getGlobalVarsThreadWB()->gvTkprRestricted = k.restricted;
        file.noAttyCheckSw = k.noCheck;
        file.masterRec()->fldRef("RESP_ATTY").cvtFromStr(k.atty);
        EXPECT_EQ(file.isValidRecord(), k.valid);
    }
}

}  // namespace

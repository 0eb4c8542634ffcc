// The trust master file over real files: finding a client's trust accounts by
// client and by bank with the balance kept, and the bad-data sweep's line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gl_fixtures.h"
#include "billing/wblinks.h"
#include "ledgers/apcost.h"
#include "ledgers/trfilesh_links.h"
#include "engine/datafile.h"
#include "platform/paths.h"
#include "ledgers/trfilesh_master.h"
#include "records/idflds.h"

namespace {

using namespace ledgertest;

// Stores a few masters and checks what searches, the sweep and the billing side's questions make
// of them. A successful search loads the record that masterRec() then shows, so checks on fields
// have to follow the search they belong to. The later tests go through the updater and the free
// functions instead, which are handed a formatted id and find the masters themselves. The client
// id format is set for the test's duration, because storing and searching both depend on it.
class TrMasterTest : public LedgerFolderTest {
protected:
    void SetUp() override {
        LedgerFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    void TearDown() override {
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        LedgerFolderTest::TearDown();
    }
    static std::string id(const char* text) { return ClientIdFld::formatClientStr(text); }
    // The balance is given as text and stored through the base class's add, so no client record or
    // reference number has to be prepared.
    void addMaster(const char* client, int16_t bank, const char* balance) {
        MasterFileObj file(0);
        MasterRecObj& r = *file.masterRec();
        r.initializeRecord();
        r.fldRef("CASE_ID").cvtFromStr(id(client).c_str());
        r.fldRef("BANK").cvtFromStr(std::to_string(bank).c_str());
        r.fldRef("ALPHA_SEARCH").cvtFromStr(client);
        r.fldRef("CURR_BAL").cvtFromStr(balance);
        ASSERT_TRUE(file.CtFileObj::addRecordPF());
    }

private:
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(TrMasterTest, AClientsTrustAccountsAreFoundByClientAndByBank) {
    // Bank 2 goes in before bank 1 on purpose: a search by client alone must then answer bank 2.
    addMaster("42", 2, "150.25");
    addMaster("42", 1, "75.00");
    addMaster("57", 1, "10.00");
    MasterFileObj file(0);
    struct Case {
        const char* client;
        int16_t bank;  // 0: the client's first account
        bool found;
        int16_t foundBank;
        double balance;
    };
    const Case cases[] = {
        // Equal client ids stand in the order they were added.
        {"42", 0, true, 2, 150.25},
        {"42", 1, true, 1, 75.00},
        {"42", 3, false, 0, 0},
        {"57", 0, true, 1, 10.00},
        // Sorts before another client: the search lands on that one and fails.
        {"10", 0, false, 0, 0},
        {"99", 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + "/" + std::to_string(c.bank));
        ClientIdFld client(id(c.client).c_str());
        // No stored balance is negative, so -1 still standing after a failed search shows that
        // loadedBal was not touched.
        file.loadedBal = -1;
        // Bank 0 in a case selects the search by client alone; any other bank must match as well.
        const bool found = c.bank == 0 ? file.searchTrust(client) : file.searchTrustBank(client, c.bank);
        EXPECT_EQ(found, c.found);
        if (!c.found) {
            EXPECT_EQ(file.loadedBal, -1);
            continue;
        }
        EXPECT_EQ(file.masterRec()->fldRef("BANK").cvtToDouble(), c.foundBank);
        EXPECT_DOUBLE_EQ(file.loadedBal, c.balance);
    }
    // Takes the id as typed, without id(), and leaves index 1 current.
    EXPECT_TRUE(file.searchMain("57"));
    EXPECT_EQ(file.currentIndex(), 1);
}

TEST_F(TrMasterTest, TheBadDataSweepNamesTheClient) {
    addMaster("42", 1, "0.00");
    MasterFileObj file(0);
    ClientIdFld client(id("42").c_str());
    ASSERT_TRUE(file.searchTrust(client));
    // The first argument selects what is done. Under 2 the answer tells whether the client id is
    // bad: 0 for 42, 1 for 4.2.1 below.
    EXPECT_EQ(file.delBadData(1, 0), 1);
    EXPECT_EQ(file.delBadData(2, 0), 0);
    EXPECT_EQ(file.delBadData(4, 0), 0);
    // An id the format refuses is bad.
    file.masterRec()->fldRef("CASE_ID").cvtFromStr("4.2.1");
    EXPECT_EQ(file.delBadData(2, 0), 1);
    // Searching again replaces the altered record, so the line below names client 42.
    ASSERT_TRUE(file.searchTrust(client));
    std::ostringstream out;
    EXPECT_EQ(file.delBadData(3, out), 1);
    char want[128];
    // The id stands right-aligned in 13 columns.
    std::snprintf(want, sizeof want,
                  "Trust Master File: Invalid Record has been deleted.  Client ID = %13s\n",
                  id("42").c_str());
    EXPECT_EQ(out.str(), want);
}

TEST_F(TrMasterTest, ABillingClientsNewAlphaSearchReachesEachOfItsMasters) {
    // Client 57 is added between the two masters of 42, so the update has to reach both of them
    // and pass over the other.
    addMaster("42", 2, "1.00");
    addMaster("57", 1, "2.00");
    addMaster("42", 1, "3.00");
    EXPECT_TRUE(trustAccountsExistFor(id("42")));
    EXPECT_FALSE(trustAccountsExistFor(id("43")));
    TrustMasterUpdater updater;
    updater.updateAlphaSearch(id("42"), "SMITH");
    MasterFileObj file(0);
    // Index 1 runs by client id: both masters of 42 come before 57, although "57" would sort ahead
    // of "SMITH" as text.
    file.setIndex(1);
    std::vector<std::string> alpha;
    for (bool ok = file.stepRecord(CT_FIRST); ok; ok = file.stepRecord(CT_NEXT))
        alpha.push_back(file.masterRec()->fldRef("ALPHA_SEARCH").cvtToStr());
    EXPECT_EQ(alpha, (std::vector<std::string>{"SMITH", "SMITH", "57"}));
}

TEST_F(TrMasterTest, TheBillingFilesAskTheTrustMastersWhereTrustAccountingIsInstalled) {
    const int32_t savedInstalled = gv->gvTRInstalled;
    // The billing side's question reaches the trust files through these links, so they are set
    // before the first call.
    installLedgerLinks();
    gv->gvTRInstalled = 0;
    // Not installed: no master file is asked, nor made.
    EXPECT_FALSE(trustAccountsExist(id("42")));
    // Has to come before addMaster, which creates this file.
    EXPECT_FALSE(platform::fileExists(engine::Paths::forBase(native("f9mstr")).data));
    addMaster("42", 1, "0.00");
    // A master is on file now, yet the answer stays no: the installation switch is decisive.
    EXPECT_FALSE(trustAccountsExist(id("42")));
    gv->gvTRInstalled = 1;
    EXPECT_TRUE(trustAccountsExist(id("42")));
    EXPECT_FALSE(trustAccountsExist(id("43")));
    // The links and the switch are global, so both are put back for the tests that follow.
    setLedgerLinks(nullptr);
    gv->gvTRInstalled = savedInstalled;
}

}  // namespace

// The bad-record hook of the billing files kept per client: every such file
// judges a record's client id alike and writes its own line; a file without
// the hook takes no part.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/baddata.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/productivity.h"
#include "billing/rates.h"
#include "billing/stmtdetail.h"
#include "billing/trustlink.h"
#include "billing_fixtures.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"

namespace {

using namespace billingtest;

// Puts the same client ids through delBadData of every client-keyed billing file. The files helper
// builds one object of each kind beside its label, putId lays an id in its record, and the mode
// then asks a question: 1 whether the file takes part, 2 whether the id is bad, 3 to write the
// line for a deleted record. Some files hang on the client and others on the ledger, so both exist
// before files is called. The key type, matter length and id format are process-wide, so SetUp
// saves them and TearDown puts them back.
class BadDataTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        client_ = std::make_unique<StandInClient>();
        ledger_ = std::make_unique<LedgerFileObj>(client_.get(), 0);
    }
    void TearDown() override {
        // The ledger was built over the client's pointer, so it has to go first.
        ledger_.reset();
        client_.reset();
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }

    // Every client-keyed file with its label.
    struct Labelled {
        const char* label;
        std::unique_ptr<ClientBadDataFileObj> file;
    };
    // The label is the text the file itself writes in mode 3, so it must match to the letter. The
    // objects hold pointers to the fixture's client or ledger and must not outlive them.
    std::vector<Labelled> files() {
        std::vector<Labelled> out;
        out.push_back({"Client Funds File", std::make_unique<FundFileObj>(client_.get(), 0)});
        out.push_back({"Client Ledger File", std::make_unique<LedgerFileObj>(client_.get(), 0)});
        out.push_back({"Ledger Alloc File", std::make_unique<LedgerAllocFileObj>(ledger_.get(), 0)});
        out.push_back({"Stmt Detail File", std::make_unique<StmtDetailFileObj>(ledger_.get(), 0)});
        out.push_back(
            {"Stmt Detail Allocation File", std::make_unique<StmtDetailAllocFileObj>(ledger_.get(), 0)});
        out.push_back({"Client Trust File", std::make_unique<ClientTrustFileObj>(client_.get(), 0)});
        out.push_back({"Ledger Trust File", std::make_unique<LedgerTrustFileObj>(ledger_.get(), 0)});
        out.push_back({"RA Tk Rule File", std::make_unique<RATkRuleFileObj>(client_.get(), 0)});
        out.push_back({"Client Rate File", std::make_unique<ClntRateFileObj>(client_.get(), 0)});
        out.push_back({"Cost Rate File", std::make_unique<CostRateFileObj>(client_.get(), 0)});
        out.push_back({"Client Custom File", std::make_unique<ClntCustFileObj>(client_.get(), 0)});
        return out;
    }
    // Writes the raw bytes instead of converting from text, so a malformed id reaches the check
    // unchanged. The 13 bytes are cleared first; an id must be shorter than that to keep its
    // closing zero.
    static void putId(ClientBadDataFileObj& f, const char* id) {
        f.rec()->initializeRecord();
        BaseFld& fld = f.rec()->fldRef("CLIENT_ID");
        std::memset(fld.getBufPtr(), 0, 13);
        std::memcpy(fld.getBufPtr(), id, std::strlen(id));
    }

    GlobalVarsWB savedWB_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
    std::unique_ptr<StandInClient> client_;
    // Declared after client_, so it is also destroyed before it if TearDown never resets it.
    std::unique_ptr<LedgerFileObj> ledger_;
};

TEST_F(BadDataTest, EveryClientKeyedFileJudgesAClientIdAlike) {
    struct Case {
        char keyType;
        int matter;
        const char* id;
        int bad;
    };
    // The client-id field's own check is lenient ('A'), so the billing key
    // type and matter length decide; an id without a point under 'M' has no
    // matter to be short of.
    ClientIdFld::setStaticVars('A', 0);
    // Under N with length 2, 1001.1 has one digit after the point and 1001 has none, so both are
    // bad, while length 0 accepts 1001. Under M, AB.12 is good for length 2 and short for 3, and
    // ABC. has a point with nothing behind it. 1$.00 has its two digits and fails on the $
    // instead.
    const Case cases[] = {
        {'N', 2, "1001.01", 0}, {'N', 2, "1001.1", 1}, {'N', 2, "1001", 1},  {'N', 0, "1001", 0},
        {'M', 2, "AB.12", 0},   {'M', 2, "AB.1", 1},   {'M', 3, "AB.12", 1}, {'M', 2, "AB", 0},
        {'M', 2, "ABC.", 1},    {'A', 2, "12.3", 0},   {'N', 2, "1$.00", 1},
    };
    for (Labelled& f : files()) {
        SCOPED_TRACE(f.label);
        ASSERT_NE(f.file->rec(), nullptr);
        // Mode 1 is answered before an id is put in; modes outside 1 to 3 answer 0.
        EXPECT_EQ(f.file->delBadData(1, 0), 1);
        EXPECT_EQ(f.file->delBadData(0, 0), 0);
        EXPECT_EQ(f.file->delBadData(4, 0), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(1, c.keyType) + std::to_string(c.matter) + " " + c.id);
            globalsWB().gvKeyType = c.keyType;
            globalsWB().gvMatterLength = c.matter;
            putId(*f.file, c.id);
            EXPECT_EQ(f.file->delBadData(2, 0), c.bad);
            // The free function must agree with the hook, both going by the globals set just
            // above.
            EXPECT_EQ(isBadBillingClientId(c.id), c.bad != 0);
        }
    }
}

TEST_F(BadDataTest, EachFileWritesItsOwnLineAndTheBudgetFileTakesNoPart) {
    ClientIdFld::setStaticVars('N', 2);
    for (Labelled& f : files()) {
        SCOPED_TRACE(f.label);
        putId(*f.file, "   12.3");
        std::ostringstream out;
        // Mode 3 answers 0 even when it has written its line, so the result does not tell whether
        // anything was written.
        EXPECT_EQ(f.file->delBadData(3, out), 0);
        EXPECT_EQ(out.str(),
                  std::string(f.label) + ": Invalid Record has been deleted.  Client ID =          12.3\n");
        // Without a stream, mode 3 writes nothing and answers 0.
        EXPECT_EQ(f.file->delBadData(3, 0), 0);
    }
    // The budget file shares the base class, as putId accepts it, yet it answers 0 even to mode 1.
    TaskBudgetFileObj budget(client_.get(), 0);
    putId(budget, "12.3");
    std::ostringstream out;
    for (int mode : {1, 2, 3}) {
        EXPECT_EQ(budget.delBadData(mode, 0), 0) << mode;
        EXPECT_EQ(budget.delBadData(mode, out), 0) << mode;
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace

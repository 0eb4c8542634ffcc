// The rate and rule files: their layouts, records through each index, the
// shared-client rate searches, the rule checks, locks through the client
// record and the bad-record test.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "billing/rates.h"
#include "billing_fixtures.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"

namespace {

using namespace billingtest;

// One expected field. A negative offset means the offset is not compared, as for a field that lies
// beyond the fixed part.
struct FieldAt {
    const char* name;
    int32_t offset;
    int32_t length;
};

// Builds a record from the definition to read the length of its fixed part. Types are not compared
// here; the test checks the ones that matter separately.
void expectLayout(FileDefObj& def, int32_t fixedPart, const std::vector<FieldAt>& fields) {
    CtRecObj rec(def);
    EXPECT_EQ(rec.fixedLen(), fixedPart) << def.fileDesc;
    ASSERT_EQ(def.fieldCount(), int32_t(fields.size())) << def.fileDesc;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FldDefObj* f = def.getFldPhy(int32_t(i + 1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, fields[i].name);
        // Only ALLOCATION_TK uses -1: its 4000 bytes are not counted in the fixed part of 67.
        if (fields[i].offset >= 0) {
            EXPECT_EQ(f->offset, fields[i].offset) << f->name;
        }
        EXPECT_EQ(f->length, fields[i].length) << f->name;
    }
}

// Gives each test a client file holding 1.00, 2.00 and 3.00 with no current record, and the id
// format N with two decimals. The format and the globals are process-wide, so both are saved first
// and restored afterwards.
class RatesTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        // Set before any client is added, so that the ids stored here and those the tests build
        // with id() follow one format.
        ClientIdFld::setStaticVars('N', 2);
        client_ = std::make_unique<StandInClient>();
        for (const char* id : {"1.00", "2.00", "3.00"}) ASSERT_TRUE(client_->add(id, "Client"));
        // Adding leaves a client in the record; clearing it means a test that needs a current
        // client has to select one itself.
        client_->clearRecord();
    }
    void TearDown() override {
        // The client file is released before the base class tears down what it set up. Files
        // opened inside a test body are local and have gone already.
        client_.reset();
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // The text as the id field itself renders it under the current format, for comparing with
    // stored ids and for search arguments. The std::string copies the characters before the
    // temporary field is destroyed.
    static std::string id(const char* text) { return ClientIdFld(text).cvtToStr(); }

    // Adds one rate for a client and timekeeper. With shared given, the switch and the shared id
    // are set together; without it the record carries the client's own rate. A failed add ends
    // only this helper, not the test.
    void addClntRate(ClntRateFileObj& f, const char* client, int16_t tk, double rate,
                     const char* shared = nullptr) {
        ClntRateRecObj& r = *f.rec();
        r.initializeRecord();
        r.setClientId(client);
        if (shared) {
            r.setSharedSwitch(true);
            r.setSharedClientId(shared);
        }
        // The two bytes are copied as they are, so tk must have exactly the field's width, which
        // int16_t gives.
        std::memcpy(r.fldRef("TIMEKEEPER").getBufPtr(), &tk, 2);
        r.setRate(rate);
        ASSERT_TRUE(f.addRecordPF());
    }
    // Works like addClntRate, with tcode and activity in place of the timekeeper. A record that
    // only points to another client is added with tcode 0 and a blank activity.
    void addCostRate(CostRateFileObj& f, const char* client, int16_t tcode, const char* activity, double rate,
                     const char* shared = nullptr) {
        CostRateRecObj& r = *f.rec();
        r.initializeRecord();
        r.setClientId(client);
        if (shared) {
            r.setSharedSwitch(true);
            r.setSharedClientId(shared);
        }
        std::memcpy(r.fldRef("TCODE").getBufPtr(), &tcode, 2);
        r.fldRef("ACTIVITY").cvtFromStr(activity);
        r.setRate(rate);
        ASSERT_TRUE(f.addRecordPF());
    }
    // Reads the stored double without going through text, so nothing is rounded. memcpy is needed
    // because the field may not be aligned: in the cost rate record it starts at offset 47.
    static double rateOf(CtRecObj& r) {
        double v;
        std::memcpy(&v, r.fldRef("RATE").getBufPtr(), 8);
        return v;
    }

    GlobalVarsWB savedWB_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
    std::unique_ptr<StandInClient> client_;
};

}  // namespace

TEST(RatesLayout, TheDocumentedFixedPartsAndOffsets) {
    // The fields follow each other without gaps, and the last fixed one ends the fixed part:
    // END_ALLOCATION_AMT at 59 plus 8 gives 67.
    expectLayout(raTkRuleFileDef(), 67,
                 {{"CLIENT_ID", 10, 13},
                  {"SHARED_CLIENT_ID", 23, 13},
                  {"FIRST_RECORD", 36, 1},
                  {"FIRM_RULE_SW", 37, 1},
                  {"TIMEKEEPER", 38, 2},
                  {"TK_DESIGNATOR", 40, 1},
                  {"ALLOCATION_PERC", 41, 2},
                  {"EFFECTIVE_DATE", 43, 4},
                  {"END_RULE_DATE", 47, 4},
                  {"BEG_ALLOCATION_AMT", 51, 8},
                  {"END_ALLOCATION_AMT", 59, 8},
                  {"ALLOCATION_TK", -1, 4000}});
    // FEE_DATE at 56 plus 4 gives the fixed part of 60. The shared switch is a field of its own
    // here, while the rule record has only the shared id.
    expectLayout(clntRateFileDef(), 60,
                 {{"CLIENT_ID", 10, 13},
                  {"SHARED_SWITCH", 23, 1},
                  {"SHARED_CLIENT_ID", 24, 13},
                  {"FIRST_RECORD", 37, 1},
                  {"TIMEKEEPER", 38, 2},
                  {"RATE", 40, 8},
                  {"NEW_RATE", 48, 8},
                  {"FEE_DATE", 56, 4}});
    // Same start as the client rate record, but the 7-byte ACTIVITY moves RATE to 47, and
    // COST_DATE at 63 plus 4 ends at 67.
    expectLayout(costRateFileDef(), 67,
                 {{"CLIENT_ID", 10, 13},
                  {"SHARED_SWITCH", 23, 1},
                  {"SHARED_CLIENT_ID", 24, 13},
                  {"FIRST_RECORD", 37, 1},
                  {"TCODE", 38, 2},
                  {"ACTIVITY", 40, 7},
                  {"RATE", 47, 8},
                  {"NEW_RATE", 55, 8},
                  {"COST_DATE", 63, 4}});
    // Both timekeeper fields take two bytes but differ in type, which the length check above
    // cannot show. The lower-case name in the next line also shows that getFldDef ignores case.
    EXPECT_EQ(raTkRuleFileDef().getFldDef("TIMEKEEPER")->type, TKPR);
    EXPECT_EQ(clntRateFileDef().getFldDef("timekeeper")->type, SHORTVAL);
    // Unique or duplicates allowed, as each file's searches expect.
    EXPECT_FALSE(raTkRuleFileDef().getIndDef(1)->duplicateSw());
    EXPECT_TRUE(raTkRuleFileDef().getIndDef(2)->duplicateSw());
    EXPECT_FALSE(clntRateFileDef().getIndDef(1)->duplicateSw());
    // Every cost rate index takes duplicates, since one client may have several records for a
    // tcode that differ only in activity, such as COPY and FAX under tcode 10.
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(costRateFileDef().getIndDef(k)->duplicateSw()) << k;
    EXPECT_EQ(costRateFileDef().fileDesc, "Cost Rate");
}

TEST(RatesLayout, DisplayNamesFollowThePromptsOrTheirDefaults) {
    // A plain TEST has no fixture to restore the prompts, so they are saved here and put back at
    // the end. The checks between are EXPECTs and do not return early.
    const GlobalVarsWB saved = globalsWB();
    struct Case {
        const char* tk;
        const char* client;
        const char* rule;
        const char* rate;
    };
    for (const Case& c : {Case{"Lawyer", "Matter", "Lawyer Rule", "Matter Rate"},
                          Case{"", "", "Timekeeper Rule", "Client Rate"}}) {
        globalsWB().gvTimekeeperPrompt = c.tk;
        globalsWB().gvClientPrompt = c.client;
        // A new definition for each case, since staticFileInit builds the name from the prompts
        // set just before it.
        RATkRuleFileDefObj rule;
        rule.staticFileInit();
        ClntRateFileDefObj rate;
        rate.staticFileInit();
        EXPECT_EQ(rule.fileDesc, c.rule);
        EXPECT_EQ(rate.fileDesc, c.rate);
    }
    globalsWB() = saved;
}

// Each file is used in a block of its own and so is closed before the stored definitions are
// compared at the end. Records are added out of key order, so that a correct first or last record
// comes from the index.
TEST_F(RatesTest, RecordsReadBackThroughEachIndexAndTheStoredDefinitionsMatch) {
    {
        RATkRuleFileObj rules(client_.get(), 0);
        ASSERT_TRUE(rules.isOpen());
        RATkRuleRecObj& r = *rules.rec();
        r.initializeRecord();
        EXPECT_EQ(*r.fldRef("TK_DESIGNATOR").getBufPtr(), 'P');
        // Client 2.00 shares 1.00 and is added first. Index 1 must still put 1.00 first, and index
        // 2 must find this record by the id it shares.
        r.fldRef("CLIENT_ID").cvtFromStr("2.00");
        r.fldRef("SHARED_CLIENT_ID").cvtFromStr("1.00");
        ASSERT_TRUE(rules.addRecordPF());
        r.initializeRecord();
        r.fldRef("CLIENT_ID").cvtFromStr("1.00");
        r.fldRef("ALLOCATION_TK").cvtFromStr("5=40;7=60");
        ASSERT_TRUE(rules.addRecordPF());

        rules.setIndex(1);
        ASSERT_TRUE(rules.stepRecord(CT_FIRST));
        EXPECT_EQ(r.clientId(), id("1.00"));
        EXPECT_EQ(r.allocationTk(), "5=40;7=60");
        rules.setIndex(2);
        // The key has to fill the 13-byte field, so the id is padded with zero bytes: a
        // 4-character id such as 1.00 gets nine.
        std::string key = std::string(id("1.00")) + std::string(13 - id("1.00").size(), '\0');
        ASSERT_TRUE(rules.searchRecord(key.data(), 13, 0));
        // The search was for shared id 1.00, so the record found belongs to 2.00, the client that
        // points to it.
        EXPECT_EQ(r.clientId(), id("2.00"));
    }
    {
        ClntRateFileObj rates(client_.get(), 0);
        addClntRate(rates, "2.00", 5, 150.0);
        addClntRate(rates, "1.00", 5, 0.0, "2.00");
        rates.setIndex(1);
        ASSERT_TRUE(rates.stepRecord(CT_FIRST));
        EXPECT_EQ(rates.rec()->clientId(), id("1.00"));
        rates.setIndex(2);
        // The record with a blank shared id sorts before the one that has 2.00, so the last entry
        // is the sharing record.
        ASSERT_TRUE(rates.stepRecord(CT_LAST));
        EXPECT_EQ(rates.rec()->sharedClientId(), id("2.00"));
    }
    {
        CostRateFileObj costs(client_.get(), 0);
        // Tcode and activity run in opposite directions: 20 goes with B100 and 10 with Z900. An
        // index that sorted by the wrong one of the two would give a different list below.
        addCostRate(costs, "3.00", 20, "B100", 1.0);
        addCostRate(costs, "3.00", 10, "Z900", 2.0);
        addCostRate(costs, "1.00", 0, "", 0.0, "3.00");
        costs.setIndex(1);
        std::vector<int> tcodes;
        for (bool more = costs.stepRecord(CT_FIRST); more; more = costs.stepRecord(CT_NEXT))
            tcodes.push_back(costs.rec()->tcode());
        // The 0 belongs to the sharing record of 1.00, the lowest client; 10 and 20 follow under
        // 3.00 although 20 was added first.
        EXPECT_EQ(tcodes, (std::vector<int>{0, 10, 20}));
        costs.setIndex(2);
        std::vector<std::string> activities;
        for (bool more = costs.stepRecord(CT_FIRST); more; more = costs.stepRecord(CT_NEXT))
            activities.push_back(costs.rec()->activity());
        EXPECT_EQ(activities, (std::vector<std::string>{"", "B100", "Z900"}));
        costs.setIndex(3);
        ASSERT_TRUE(costs.stepRecord(CT_LAST));
        EXPECT_EQ(costs.rec()->sharedClientId(), id("3.00"));
    }
    // Emptied so that each generic open below has to get the definition again and not from an
    // entry made earlier.
    genericFileDefMap().clearAll();
    struct Stored {
        const char* file;
        FileDefObj& def;
    };
    for (const Stored& s : {Stored{"w9emplra", raTkRuleFileDef()}, Stored{"w9clrate", clntRateFileDef()},
                            Stored{"w9costrt", costRateFileDef()}}) {
        GenericCtFileObj stored(s.file, nullptr, 0);
        ASSERT_TRUE(stored.isOpen()) << s.file;
        ASSERT_NE(stored.fileDef(), nullptr);
        EXPECT_EQ(stored.fileDef()->compareToNew(s.def), DEF_UNCHANGED) << s.file;
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// The first record of a client decides whether its rates come from another client, and the search
// goes at most one step along that chain. The other records of a client that shares are passed
// over, even where they match the timekeeper.
TEST_F(RatesTest, ClientRateSearchesFollowASharedClientOneStep) {
    ClntRateFileObj rates(client_.get(), 0);
    addClntRate(rates, "1.00", 7, 0.0, "2.00");    // first record of 1.00: shares 2.00
    addClntRate(rates, "1.00", 9, 99.0);           // 1.00's own, never used
    addClntRate(rates, "2.00", 7, 125.0, "3.00");  // 2.00 points on, not followed from 1.00
    addClntRate(rates, "3.00", 7, 300.0);
    addClntRate(rates, "3.00", 9, 310.0);

    // 1.00 leads to 2.00, whose record for timekeeper 7 holds 125.0. That record shares 3.00 in
    // turn, but the search stops here; following it would give 300.0.
    ASSERT_TRUE(rates.searchRate(id("1.00"), 7));
    EXPECT_EQ(rates.rec()->clientId(), id("2.00"));
    EXPECT_DOUBLE_EQ(rateOf(*rates.rec()), 125.0);
    // 2.00 has no timekeeper 9: no rate, though 1.00 has a record of its own.
    EXPECT_FALSE(rates.searchRate(id("1.00"), 9));
    // 2.00 itself shares 3.00.
    ASSERT_TRUE(rates.searchRate(id("2.00"), 9));
    EXPECT_DOUBLE_EQ(rateOf(*rates.rec()), 310.0);
    ASSERT_TRUE(rates.searchRate(id("3.00"), 7));
    EXPECT_DOUBLE_EQ(rateOf(*rates.rec()), 300.0);
    // Client 3.00 has timekeepers 7 and 9 but not 8, so a search that settled for the next key
    // would wrongly succeed.
    EXPECT_FALSE(rates.searchRate(id("3.00"), 8));
    // A client without records, before and after every other.
    EXPECT_FALSE(rates.searchRate(id("0.50"), 7));
    EXPECT_FALSE(rates.searchRate(id("4.00"), 7));
    EXPECT_TRUE(handler_.reports.empty());
}

// searchRate has two forms: an int16_t looks up the tcode through index 1, a string looks up the
// activity through index 2. Both follow a shared client, here from 1.00 to 3.00.
TEST_F(RatesTest, CostRateSearchesByTcodeAndByActivity) {
    CostRateFileObj costs(client_.get(), 0);
    addCostRate(costs, "1.00", 0, "", 0.0, "3.00");
    addCostRate(costs, "3.00", 10, "COPY", 0.15);
    addCostRate(costs, "3.00", 10, "FAX", 0.5);  // the same client and tcode again
    addCostRate(costs, "3.00", 30, "Travel", 2.0);
    addCostRate(costs, "2.00", 10, "COPY", 0.25);

    struct Case {
        const char* client;
        int16_t tcode;
        bool found;
        double rate;
    };
    // Tcode 10 of client 3.00 exists twice; the expected 0.15 is COPY, the one added first. The
    // misses cover a gap (20 lies between 10 and 30), a tcode past the last (40, and 11 for client
    // 2.00) and a client without records (5.00).
    for (const Case& c :
         {Case{"1.00", 10, true, 0.15}, Case{"3.00", 10, true, 0.15}, Case{"3.00", 30, true, 2.0},
          Case{"1.00", 20, false, 0}, Case{"3.00", 40, false, 0}, Case{"2.00", 10, true, 0.25},
          Case{"2.00", 11, false, 0}, Case{"5.00", 10, false, 0}}) {
        SCOPED_TRACE(std::string(c.client) + " tcode " + std::to_string(c.tcode));
        EXPECT_EQ(costs.searchRate(id(c.client), c.tcode), c.found);
        // The search leaves its own index selected whether or not it finds a record, so a caller
        // that goes on stepping does so in tcode order.
        EXPECT_EQ(costs.currentIndex(), 1);
        if (c.found) {
            EXPECT_DOUBLE_EQ(rateOf(*costs.rec()), c.rate);
        }
    }
    struct ByActivity {
        const char* client;
        const char* activity;
        bool found;
        double rate;
    };
    // Letter case does not matter, so TRAVEL finds Travel, but the whole activity has to match:
    // Trav finds nothing. The fax search for 2.00 fails because only 3.00 has that activity and
    // 2.00 does not share it.
    for (const ByActivity& c :
         {ByActivity{"1.00", "Travel", true, 2.0}, ByActivity{"1.00", "TRAVEL", true, 2.0},
          ByActivity{"3.00", "FAX", true, 0.5}, ByActivity{"1.00", "MEALS", false, 0},
          ByActivity{"3.00", "Trav", false, 0}, ByActivity{"2.00", "fax", false, 0}}) {
        SCOPED_TRACE(std::string(c.client) + " " + c.activity);
        // The explicit std::string selects the activity form of searchRate.
        EXPECT_EQ(costs.searchRate(id(c.client), std::string(c.activity)), c.found);
        EXPECT_EQ(costs.currentIndex(), 2);
        if (c.found) {
            EXPECT_DOUBLE_EQ(rateOf(*costs.rec()), c.rate);
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(RatesTest, RecordsStepByTheCurrentClientAndLockItsRecord) {
    ClntRateFileObj rates(client_.get(), 0);
    addClntRate(rates, "1.00", 1, 10.0);
    addClntRate(rates, "2.00", 1, 20.0);
    addClntRate(rates, "2.00", 4, 40.0);
    addClntRate(rates, "3.00", 1, 30.0);
    rates.setIndex(1);
    // stepByClient takes the client from the current record of the client file, so 2.00 is made
    // current first. The walk then has to leave out 1.00 before it and 3.00 after it.
    ASSERT_TRUE(client_->searchMain(id("2.00").c_str()));
    std::vector<double> seen;
    for (bool more = rates.stepByClient(CT_FIRST); more; more = rates.stepByClient(CT_NEXT))
        seen.push_back(rateOf(*rates.rec()));
    EXPECT_EQ(seen, (std::vector<double>{20.0, 40.0}));
    ASSERT_TRUE(rates.stepByClient(CT_LAST));
    EXPECT_DOUBLE_EQ(rateOf(*rates.rec()), 40.0);

    // The lock is the client record's; a sequence number reads that record first.
    const uint32_t seq = rates.getCurrSeqNo();
    ASSERT_TRUE(rates.searchRate(id("1.00"), 1));
    client_->clearRecord();
    int result = 0;
    EXPECT_TRUE(rates.lockRecord(CT_LOCK_DEP_CLEAR, &result, seq));
    EXPECT_EQ(result, CT_LOCKED);
    // The sequence number brought the rate record back, replacing the 10.0 of client 1.00 that the
    // search had left.
    EXPECT_DOUBLE_EQ(rateOf(*rates.rec()), 40.0);
    EXPECT_EQ(client_->rec()->fldRef("Client_ID").cvtToStr(), id("2.00"));
    // Asks the client file's engine directly, which shows where the lock really sits;
    // isRecordLocked then has to agree.
    EXPECT_TRUE(client_->engineFile()->holdsLock(client_->getCurrOffset()));
    EXPECT_TRUE(rates.isRecordLocked(1));
    rates.unlockRecord();
    EXPECT_FALSE(client_->engineFile()->holdsLock(client_->getCurrOffset()));
    // Checked at this point because the refused lock further down does leave reports in the
    // handler.
    EXPECT_TRUE(handler_.reports.empty());

    // Opened only to search, without a client file: no lock; the rate files
    // answer mode 2 of the lock test themselves, the rule file does not.
    ClntRateFileObj searchOnly(nullptr, 0);
    RATkRuleFileObj rulesOnly(nullptr, 0);
    EXPECT_TRUE(searchOnly.isRecordLocked(2));
    EXPECT_FALSE(rulesOnly.isRecordLocked(2));
    EXPECT_FALSE(searchOnly.isRecordLocked(1));
    // Searching works without a client file, but locking does not: lockRecord returns false with
    // CT_LOCK_BUSY as the result and reports an error.
    ASSERT_TRUE(searchOnly.searchRate(id("3.00"), 1));
    EXPECT_FALSE(searchOnly.lockRecord(0, &result));
    EXPECT_EQ(result, CT_LOCK_BUSY);
    EXPECT_FALSE(handler_.expressions().empty());
}

// Follows two sets of rules. An own rule needs a percentage, an allocation and limits in the right
// order; a rule that shares another client must have all of its own values zero or blank. Each
// case lists the exact errors in the order validateRec adds them.
TEST_F(RatesTest, RuleRecordChecks) {
    struct Case {
        const char* what;
        // An empty string makes it an own rule, and any id makes it a shared one.
        const char* shared;
        bool firm;
        int16_t tk;
        // In hundredths of a percent: 10000 is 100%, so 1 to 10000 is accepted and 0 and 10001 are
        // refused.
        int16_t perc;
        int32_t effective, end;
        double beg, endAmt;
        const char* alloc;
        std::vector<std::string> errors;  // "FIELD: message"
    };
    // A zero date or end amount means no limit, so "end date only" and "no end amount" pass.
    // Amounts are compared with a tolerance: 100.0 and 100.000001 count as equal and are refused,
    // and plus or minus 0.000001 counts as zero in a shared rule. The errors of "shared with
    // everything" start with TIMEKEEPER although FIRM_RULE_SW comes first in the layout.
    const std::vector<Case> cases = {
        {"a whole rule", "", false, 0, 10000, 100, 200, 1.0, 2.0, "5=100", {}},
        {"percentage 0", "", false, 0, 0, 0, 0, 0, 0, "5=100", {"ALLOCATION_PERC: Invalid Percentage."}},
        {"percentage above 100%",
         "",
         false,
         0,
         10001,
         0,
         0,
         0,
         0,
         "5",
         {"ALLOCATION_PERC: Invalid Percentage."}},
        {"percentage 1", "", false, 0, 1, 0, 0, 0, 0, "5", {}},
        {"end before start", "", false, 0, 50, 200, 199, 0, 0, "5", {"END_RULE_DATE: Invalid Date."}},
        {"end date only", "", false, 0, 50, 0, 5, 0, 0, "5", {}},
        {"equal amounts", "", false, 0, 50, 0, 0, 100.0, 100.0, "5", {"END_ALLOCATION_AMT: Invalid Amount."}},
        {"nearly equal amounts",
         "",
         false,
         0,
         50,
         0,
         0,
         100.0,
         100.000001,
         "5",
         {"END_ALLOCATION_AMT: Invalid Amount."}},
        {"end below begin",
         "",
         false,
         0,
         50,
         0,
         0,
         100.0,
         50.0,
         "5",
         {"END_ALLOCATION_AMT: Invalid Amount."}},
        {"no end amount", "", false, 0, 50, 0, 0, 100.0, 0.0, "5", {}},
        {"no allocation", "", false, 0, 50, 0, 0, 0, 0, "", {"ALLOCATION_TK: Should not be blank."}},
        {"firm rule with a timekeeper",
         "",
         true,
         4,
         50,
         0,
         0,
         0,
         0,
         "5",
         {"TIMEKEEPER: Timekeeper is not zero."}},
        {"own rule with a timekeeper", "", false, 4, 50, 0, 0, 0, 0, "5", {}},
        {"shared and empty", "2.00", false, 0, 0, 0, 0, 0, 0, "", {}},
        {"shared with a percentage",
         "2.00",
         false,
         0,
         5000,
         0,
         0,
         0,
         0,
         "",
         {"ALLOCATION_PERC: Percentage is not zero."}},
        {"shared with everything",
         "2.00",
         true,
         3,
         5000,
         1,
         2,
         1.0,
         2.0,
         "x",
         {"TIMEKEEPER: Timekeeper is not zero.", "FIRM_RULE_SW: Firm Rule is not false.",
          "ALLOCATION_PERC: Percentage is not zero.", "EFFECTIVE_DATE: Date is not blank.",
          "END_RULE_DATE: Date is not blank.", "BEG_ALLOCATION_AMT: Amount is not zero.",
          "END_ALLOCATION_AMT: Amount is not zero.", "ALLOCATION_TK: Should be blank."}},
        {"shared, amounts below the zero limit", "2.00", false, 0, 0, 0, 0, 0.000001, -0.000001, "", {}},
    };
    // Used without a file: the checks need only the record itself.
    RATkRuleRecObj r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case set; a shared id left over would turn the next own rule
        // into a shared one.
        r.initializeRecord();
        r.fldRef("CLIENT_ID").cvtFromStr("1.00");
        if (*c.shared) r.fldRef("SHARED_CLIENT_ID").cvtFromStr(c.shared);
        *r.fldRef("FIRM_RULE_SW").getBufPtr() = c.firm ? 1 : 0;
        // The numbers are copied in as raw bytes, so a value out of range such as 10001 reaches
        // validateRec without a text conversion in between.
        std::memcpy(r.fldRef("TIMEKEEPER").getBufPtr(), &c.tk, 2);
        std::memcpy(r.fldRef("ALLOCATION_PERC").getBufPtr(), &c.perc, 2);
        std::memcpy(r.fldRef("EFFECTIVE_DATE").getBufPtr(), &c.effective, 4);
        std::memcpy(r.fldRef("END_RULE_DATE").getBufPtr(), &c.end, 4);
        std::memcpy(r.fldRef("BEG_ALLOCATION_AMT").getBufPtr(), &c.beg, 8);
        std::memcpy(r.fldRef("END_ALLOCATION_AMT").getBufPtr(), &c.endAmt, 8);
        r.fldRef("ALLOCATION_TK").cvtFromStr(c.alloc);
        // A new list for each case, as the comparison below expects only this case's errors.
        ErrListObj errors;
        EXPECT_EQ(r.validateRec(errors), c.errors.empty());
        std::vector<std::string> got;
        // Names and messages are parallel lists, so entry i of each belongs to the same error.
        for (int i = 0; i < errors.count(); ++i)
            got.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.errors);
    }
}

TEST_F(RatesTest, TheDesignatorMustBeOneOfPSO) {
    RATkRuleRecObj r;
    r.initializeRecord();
    struct Case {
        const char* text;
        bool valid;
    };
    // The designator is case-sensitive, so p is refused, and so is a blank. The field name is not:
    // it is given in lower case here.
    for (const Case& c : {Case{"P", true}, Case{"S", true}, Case{"O", true}, Case{"X", false},
                          Case{"", false}, Case{"p", false}}) {
        SCOPED_TRACE(c.text);
        std::string message;
        int code = -1;
        EXPECT_EQ(r.validateFld("tk_designator", c.text, message, code, nullptr), c.valid);
        if (!c.valid) {
            EXPECT_EQ(code, FV_NOT_IN_LIST);
            EXPECT_EQ(message, "Not found in the list of valid options.");
        }
    }
    std::string message;
    int code = 0;
    // The field can also be given by pointer with a null name, and the check must still recognise
    // the designator.
    EXPECT_FALSE(r.validateFld(nullptr, "X", message, code, r.fldPtr("TK_DESIGNATOR")));
    EXPECT_EQ(code, FV_NOT_IN_LIST);
    EXPECT_EQ(message, fldValMsg(FV_NOT_IN_LIST, 14));
    // Other fields keep the record layer's answer.
    EXPECT_TRUE(r.validateFld("ALLOCATION_TK", "X", message, code, nullptr));
}

TEST_F(RatesTest, TheBadRecordTestAsksJudgesAndReports) {
    struct Case {
        char keyType;
        int32_t matter;
        const char* clientId;
        int bad;
    };
    // The client-id field's own check is lenient here ('A'), so the billing
    // format and matter length decide.
    ClientIdFld::setStaticVars('A', 0);
    // For N with length 2, 12.3 has too few characters after the point and 12 has no point. For M,
    // AB passes without a point, but ABC. is bad because nothing follows its point. Type A is not
    // judged, so 12.3 passes there. 1$.00 has the right shape for N but is not a number.
    const std::vector<Case> cases = {
        {'N', 2, "12.34", 0}, {'N', 2, "12.3", 1},  {'N', 2, "12", 1}, {'N', 0, "12", 0},
        {'M', 2, "AB.12", 0}, {'M', 2, "AB.1", 1},  {'M', 2, "AB", 0}, {'M', 2, "ABC.", 1},
        {'A', 2, "12.3", 0},  {'N', 2, "1$.00", 1},
    };
    CostRateFileObj costs(client_.get(), 0);
    CostRateRecObj& r = *costs.rec();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.keyType) + " " + c.clientId);
        globalsWB().gvKeyType = c.keyType;
        globalsWB().gvMatterLength = c.matter;
        // The copy below writes only the characters of the id. Without the reset, 12.3 written
        // over 12.34 would leave the 4 behind and look valid.
        r.initializeRecord();
        std::memcpy(r.fldRef("CLIENT_ID").getBufPtr(), c.clientId, std::strlen(c.clientId));
        EXPECT_EQ(costs.delBadData(2, 0), c.bad);
    }
    // Mode 1 answers 1 without judging the record, which still holds the bad 1$.00; modes 0 and 4
    // are not known and answer 0.
    EXPECT_EQ(costs.delBadData(1, 0), 1);
    EXPECT_EQ(costs.delBadData(0, 0), 0);
    EXPECT_EQ(costs.delBadData(4, 0), 0);

    // The line written before a record is deleted: two blanks after the full
    // stop, the id without leading blanks right-aligned in 13.
    ClntRateFileObj rates(client_.get(), 0);
    RATkRuleFileObj rules(client_.get(), 0);
    // Eight bytes: three leading blanks, the four characters of 12.3 and a zero to end the text.
    // The report must drop the blanks before it aligns the id.
    std::memcpy(rates.rec()->fldRef("CLIENT_ID").getBufPtr(), "   12.3\0", 8);
    std::memcpy(rules.rec()->fldRef("CLIENT_ID").getBufPtr(), "ABCDEFGHIJKL", 12);
    // The cost rate record still holds the last id of the loop, so it is cleared before a new one
    // is written.
    r.initializeRecord();
    std::memcpy(r.fldRef("CLIENT_ID").getBufPtr(), "AB.12", 5);
    std::ostringstream out;
    EXPECT_EQ(rates.delBadData(3, out), 0);
    EXPECT_EQ(rules.delBadData(3, out), 0);
    EXPECT_EQ(costs.delBadData(3, out), 0);
    // Each id is filled to 13 places after the single blank that follows the equals sign: 12.3
    // gets nine blanks, the 12-character id one and AB.12 eight.
    EXPECT_EQ(out.str(),
              "Client Rate File: Invalid Record has been deleted.  Client ID =          12.3\n"
              "RA Tk Rule File: Invalid Record has been deleted.  Client ID =  ABCDEFGHIJKL\n"
              "Cost Rate File: Invalid Record has been deleted.  Client ID =         AB.12\n");
    std::ostringstream none;
    // Only mode 3 writes. Mode 1 with a stream gives the same 1 as without and leaves the stream
    // empty.
    EXPECT_EQ(rates.delBadData(1, none), 1);
    EXPECT_EQ(none.str(), "");
}

// The fee, cost, payment, split-fee and verification files: their layouts as
// stored, numbering under the client lock as one unit, the billed guards, the
// verification entries and the rate and amount arithmetic to the cent.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/payment.h"
#include "billing/rates.h"
#include "billing/split.h"
#include "billing/verif.h"
#include "billing/wbfilemgr.h"
#include "billing/wbregistry.h"
#include "files/fixedfld.h"
#include "records/cttrans.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "practice_standins.h"
#include "platform/process.h"
#include "tran_fixtures.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

// Every entry of a verification file: mode, client, reference, hold, amount.
struct VerEntry {
    // The values are copied out of the record, so that entries can be compared after the file has
    // been closed or has moved on.
    std::string mode, client;
    int ref;
    std::string hold;
    double amount;
    std::string description;
    double units;  // cost entries; 0 for the others
};

// Opens the file on its own for each call and reads it through index 1, by user and then in the
// order written. A file that cannot be opened gives an empty list, just as one without entries
// does.
std::vector<VerEntry> verEntries(const char* name) {
    std::vector<VerEntry> out;
    std::unique_ptr<CtFileObj> file = openBillingFile(name, 0);
    if (!file || !file->isOpen()) return out;
    file->setIndex(1);
    for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) {
        CtRecObj& r = *file->rec();
        std::string id = r.fldRef("CLIENT_ID").cvtToStr();
        // Ids come back with leading blanks, and the tests compare them with plain texts such as
        // "100.01". An id of nothing but blanks becomes empty, since erasing up to npos removes
        // everything.
        id.erase(0, id.find_first_not_of(' '));
        const char* d = r.fldRef("DESCRIPTION").cvtToStr();
        // The pointer is null where the layout has no UNITS field, which is how one function can
        // read all three kinds of verification file.
        BaseFld* units = r.fldPtr("UNITS");
        out.push_back({r.fldRef("MODE").cvtToStr(), id, int(r.fldRef("REF_NUM").cvtToDouble()),
                       r.fldRef("HOLD").cvtToStr(), r.fldRef("AMOUNT").cvtToDouble(), d ? d : "",
                       units ? units->cvtToDouble() : 0.0});
    }
    return out;
}

// How many entries a file holds.
int entryCount(CtFileObj& file) {
    file.setIndex(1);
    int n = 0;
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT)) ++n;
    return n;
}

// A fee ready to add for a client.
void fillFee(FeeFileObj& fees, const std::string& client, double amount, char hold = 'P') {
    FeeRecObj& r = *fees.feeRec();
    r.initializeRecord();
    r.put("CLIENT_ID", client);
    r.putWhole("TCODE", 10);
    r.putWhole("TIMEKEEPER", 1);
    r.putWhole("CATEGORY", 1);
    r.setAmount(amount);
    r.setHold(hold);
    r.setDescription("Drafting");
}

class TranFileTest : public TranFilesTest {};

// Works through seven files in two passes: the contents by each index after adds through the file
// classes, then the stored definitions after the map of definitions has been cleared.
TEST_F(TranFileTest, EveryFileIsCreatedFromItsDefinitionReadBackByEveryIndexAndStoredAsDefined) {
    StandInClient clients;
    addClient(clients, "100.01");
    addClient(clients, "200.01");
    struct Case {
        const char* name;
        int32_t fixedPart;
        // Makes a new definition on request, because the last part of the test wants one that no
        // open file has touched.
        std::function<std::unique_ptr<FileDefObj>()> fresh;
    };
    const Case cases[] = {
        {"w9fee", 232, [] { return std::make_unique<FeeFileDefObj>(); }},
        {"w9cost", 307, [] { return std::make_unique<CostFileDefObj>(); }},
        {"w9pymt", 181, [] { return std::make_unique<PymtFileDefObj>(); }},
        {"w9split", 64, [] { return std::make_unique<SplitFileDefObj>(); }},
        {"w9feever", 207, [] { return std::make_unique<FeeVerFileDefObj>(); }},
        {"w9cstver", 198, [] { return std::make_unique<CostVerFileDefObj>(); }},
        {"w9pytver", 164, [] { return std::make_unique<PymtVerFileDefObj>(); }},
    };
    // Three entries per file, on two clients, added through the classes.
    {
        FeeFileObj fees(&clients, 0);
        CostFileObj costs(&clients, 0);
        PymtFileObj pymts(&clients, 0);
        // The clients are given out of order and one of them twice. Index 1 must then sort by
        // client first and by reference number second, which the order of adding would not show.
        for (const char* client : {"200.01", "100.01", "200.01"}) {
            ASSERT_TRUE(clients.find(client));
            // The adds of fees, costs and payments also write the verification entries, so the
            // three verification files end up with three entries each without being written to
            // here.
            fillFee(fees, client, 10);
            ASSERT_TRUE(fees.addRecordPF());
            costs.costRec()->initializeRecord();
            costs.costRec()->put("CLIENT_ID", client);
            costs.costRec()->put("DATE", "03/04/2026");
            ASSERT_TRUE(costs.addRecordPF());
            pymts.pymtRec()->initializeRecord();
            pymts.pymtRec()->put("CLIENT_ID", client);
            pymts.pymtRec()->put("DATE", "03/04/2026");
            ASSERT_TRUE(pymts.addRecordPF());
        }
        SplitFileObj splits(&clients, 0);
        // The main id is the first 6 characters and the split id begins after the bar at position
        // 7. For client 200.01 the split clients are added as 300.01, then 250.01, to show the
        // second part of the key at work.
        for (const char* pair : {"200.01|300.01", "100.01|400.01", "200.01|250.01"}) {
            const std::string p = pair;
            splits.rec()->initializeRecord();
            splits.rec()->fldRef("MAIN_CLIENT_ID").cvtFromStr(p.substr(0, 6).c_str());
            splits.rec()->fldRef("SPLIT_CLIENT_ID").cvtFromStr(p.substr(7).c_str());
            ASSERT_TRUE(splits.addRecordPF());
        }
    }
    // Index 1 of the client-keyed files: client, then reference (or split client).
    const std::vector<std::string> byClient = {"100.01|1", "200.01|1", "200.01|2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CtFileObj> file = openBillingFile(c.name, 0);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->isOpen());
        const int indexes = file->fileDef()->indexCount();
        // Three entries in each index mean that none of these indexes leaves an entry out.
        for (int k = 1; k <= indexes; ++k) {
            file->setIndex(k);
            int n = 0;
            for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) ++n;
            EXPECT_EQ(n, 3) << "index " << k;
        }
        file->setIndex(1);
        std::vector<std::string> order;
        for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) {
            CtRecObj& r = *file->rec();
            const bool split = std::string(c.name) == "w9split";
            std::string id = r.fldRef(split ? "MAIN_CLIENT_ID" : "CLIENT_ID").cvtToStr();
            id.erase(0, id.find_first_not_of(' '));
            if (split) {
                std::string other = r.fldRef("SPLIT_CLIENT_ID").cvtToStr();
                other.erase(0, other.find_first_not_of(' '));
                order.push_back(id + "|" + other);
            } else if (std::string(c.name).find("ver") == std::string::npos) {
                // The number is given by the add: the first and third entry are both for 200.01
                // and get 1 and 2, while 100.01 starts at 1 by itself.
                order.push_back(id + "|" + std::to_string(int(r.fldRef("REF_NUM").cvtToDouble())));
            } else {
                // The verification files are recognised by "ver" in their name. Here the client
                // alone is enough to tell the order.
                order.push_back(id);
            }
        }
        if (std::string(c.name) == "w9split")
            EXPECT_EQ(order, (std::vector<std::string>{"100.01|400.01", "200.01|250.01", "200.01|300.01"}));
        else if (std::string(c.name).find("ver") == std::string::npos)
            EXPECT_EQ(order, byClient);
        else  // a user's entries in the order written
            EXPECT_EQ(order, (std::vector<std::string>{"200.01", "100.01", "200.01"}));
    }
    // Without this the generic opens below could be served with definitions already in the map
    // instead of those stored in the files.
    genericFileDefMap().clearAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FileDefObj> fresh = c.fresh();
        // A new definition object has to be initialised before it can be compared.
        fresh->staticFileInit();
        GenericCtFileObj file(c.name, nullptr, 0);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.fileDef()->recLen, c.fixedPart);
        EXPECT_EQ(file.fileDef()->compareToNew(*fresh), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// A file written in the layout less its last field is converted into the
// program's layout: its entries keep their values and key order, the new
// field holds the record model's default.
TEST_F(TranFileTest, AFileInTheLayoutLessItsLastFieldIsConvertedIntoTheProgramsLayout) {
    using Make = std::function<std::unique_ptr<FileDefObj>()>;
    // Index 1 sorts by client and then by reference, so these three come back as positions 1, 2,
    // 0: 100.01 with 7, 200.01 with 1 and 200.01 with 2. The amounts include a negative cent and a
    // larger sum, to see them survive the conversion.
    const Values feeLike[] = {
        {{"CLIENT_ID", "200.01"}, {"REF_NUM", "2"}, {"DATE", "03/04/2026"}, {"AMOUNT", "12.34"}},
        {{"CLIENT_ID", "100.01"}, {"REF_NUM", "7"}, {"DATE", "03/05/2026"}, {"AMOUNT", "-0.01"}},
        {{"CLIENT_ID", "200.01"}, {"REF_NUM", "1"}, {"DATE", "03/06/2026"}, {"AMOUNT", "99999.99"}},
    };
    // The same order 1, 2, 0 results here from the split client: 250.01 comes before 300.01.
    const Values splitLike[] = {
        {{"MAIN_CLIENT_ID", "200.01"}, {"SPLIT_CLIENT_ID", "300.01"}},
        {{"MAIN_CLIENT_ID", "100.01"}, {"SPLIT_CLIENT_ID", "400.01"}},
        {{"MAIN_CLIENT_ID", "200.01"}, {"SPLIT_CLIENT_ID", "250.01"}},
    };
    // Index 1 of the verification files starts with the user. BOB, written last, comes first, and
    // JANE's two entries follow in the order written, which gives 2, 0, 1.
    const Values verLike[] = {
        {{"USER_ID", "JANE"}, {"MODE", "A"}, {"CLIENT_ID", "200.01"}, {"REF_NUM", "2"}, {"AMOUNT", "12.34"}},
        {{"USER_ID", "JANE"}, {"MODE", "C"}, {"CLIENT_ID", "100.01"}, {"REF_NUM", "7"}, {"AMOUNT", "-0.01"}},
        {{"USER_ID", "BOB"}, {"MODE", "D"}, {"CLIENT_ID", "200.01"}, {"REF_NUM", "1"}, {"AMOUNT", "5.00"}},
    };
    struct Case {
        const char* name;
        Make fresh;
        // Points to three records; the loop that adds them relies on that number, as the pointer
        // carries no length.
        const Values* records;
        std::vector<int> order;  // the records' positions in the order of index 1
    };
    const Case cases[] = {
        {"w9fee", [] { return std::make_unique<FeeFileDefObj>(); }, feeLike, {1, 2, 0}},
        {"w9cost", [] { return std::make_unique<CostFileDefObj>(); }, feeLike, {1, 2, 0}},
        {"w9pymt", [] { return std::make_unique<PymtFileDefObj>(); }, feeLike, {1, 2, 0}},
        {"w9split", [] { return std::make_unique<SplitFileDefObj>(); }, splitLike, {1, 2, 0}},
        {"w9feever", [] { return std::make_unique<FeeVerFileDefObj>(); }, verLike, {2, 0, 1}},
        {"w9cstver", [] { return std::make_unique<CostVerFileDefObj>(); }, verLike, {2, 0, 1}},
        {"w9pytver", [] { return std::make_unique<PymtVerFileDefObj>(); }, verLike, {2, 0, 1}},
    };
    // For each file: write it in the shorter layout, convert it, check the stored definition, then
    // compare the records field by field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FileDefObj> def = c.fresh();
        def->staticFileInit();
        // The field the older layout lacks. Its value after the conversion is compared with the
        // default at the end.
        const std::string last = def->defaultOrder().back();
        {
            LessLastDef older(*def);
            older.staticFileInit();
            // Makes sure that the older layout really is one field short. With equal layouts there
            // would be nothing to convert.
            ASSERT_EQ(older.fieldCount(), def->fieldCount() - 1);
            PlainFile file(older, c.name);
            ASSERT_TRUE(file.isOpen());
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(file.add(c.records[i]));
            }
        }
        // The conversion has to see the definition stored in the file, not one remembered from
        // writing it.
        genericFileDefMap().clearAll();
        // DATA_CHANGED is the answer expected for a file that had to be rewritten; the reopened
        // file must then compare as DEF_UNCHANGED.
        EXPECT_EQ(convertFile(c.name, c.fresh), DATA_CHANGED);
        genericFileDefMap().clearAll();
        {
            GenericCtFileObj stored(c.name, nullptr, 0);
            ASSERT_TRUE(stored.isOpen());
            EXPECT_EQ(stored.fileDef()->compareToNew(*def), DEF_UNCHANGED);
        }
        std::unique_ptr<CtFileObj> file = openBillingFile(c.name, 0);
        ASSERT_TRUE(file && file->isOpen());
        file->setIndex(1);
        size_t n = 0;
        for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT), ++n) {
            // Ends the test before the subscripts below could run past the expected order if the
            // file held too many records.
            ASSERT_LT(n, c.order.size());
            // The expected values are put through a record of the same layout, so both sides get
            // the same conversion and a padded id or a formatted amount compares equal.
            CtRecObj probe(*def);
            probe.initializeRecord();
            setValues(probe, c.records[c.order[n]]);
            for (const auto& [field, value] : c.records[c.order[n]])
                EXPECT_EQ(textOf(*file->rec(), field), textOf(probe, field)) << "entry " << n << " " << field;
            CtRecObj blank(*def);
            blank.initializeRecord();
            EXPECT_EQ(textOf(*file->rec(), last.c_str()), textOf(blank, last.c_str())) << last;
        }
        // Fewer records than expected would pass the loop without a failure; the count catches
        // that.
        EXPECT_EQ(n, c.order.size());
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// The first part adds two fees and follows their numbers and verification entries. The second
// shows that an add without a client file to lock is refused.
TEST_F(TranFileTest, AddsAreNumberedFromTheClientsCounterAndVerified) {
    StandInClient clients;
    // The counter holds the number last given, so the two fees get 42 and 43.
    addClient(clients, "100.01", 41);
    FeeFileObj fees(&clients, 0);
    ASSERT_TRUE(clients.find("100.01"));
    for (double amount : {150.0, 75.5}) {
        fillFee(fees, "100.01", amount);
        ASSERT_TRUE(fees.addRecordPF());
    }
    ASSERT_TRUE(clients.find("100.01"));
    // The client was read again on the line before; the counter in the file now stands at the last
    // number given.
    EXPECT_EQ(clients.text("Fee_Reference_Num"), "43");
    std::vector<int> refs;
    for (bool more = fees.stepByClient(CT_FIRST); more; more = fees.stepByClient(CT_NEXT))
        refs.push_back(fees.feeRec()->refNum());
    EXPECT_EQ(refs, (std::vector<int>{42, 43}));
    const auto entries = verEntries("w9feever");
    // Checked with ASSERT because the lines below use subscripts 0 and 1.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mode, "A");
    EXPECT_EQ(entries[0].ref, 42);
    EXPECT_EQ(entries[1].ref, 43);
    EXPECT_DOUBLE_EQ(entries[1].amount, 75.5);
    EXPECT_EQ(entries[1].description, "Drafting");

    // Without a client file no fee, cost or payment is added; addRecord
    // makes that fatal.
    const std::function<std::unique_ptr<TranFileObj>()> orphans[] = {
        [] { return std::make_unique<FeeFileObj>(nullptr, 0); },
        [] { return std::make_unique<CostFileObj>(nullptr, 0); },
        [] { return std::make_unique<PymtFileObj>(nullptr, 0); },
    };
    // From here a fatal report throws HandlerEnded instead of just being recorded, which lets the
    // test catch the end of addRecord.
    handler_.endOnFatalCodes();
    for (const auto& open : orphans) {
        std::unique_ptr<TranFileObj> orphan = open();
        SCOPED_TRACE(orphan->fileName());
        // Both counts are taken before the attempt. The record is filled in afterwards, as
        // counting the entries moves the file's current record.
        const size_t reports = handler_.reports.size();
        const int entries = entryCount(*orphan);
        orphan->tranRec()->initializeRecord();
        orphan->tranRec()->put("CLIENT_ID", "100.01");
        orphan->tranRec()->setAmount(1);
        // addRecordPF only returns false and adds no report; addRecord meets the same refusal with
        // a fatal report. The two are tried in this order so that the number of reports tells them
        // apart.
        EXPECT_FALSE(orphan->addRecordPF());
        EXPECT_EQ(handler_.reports.size(), reports);
        // Set just for the one call that has to end fatally, and taken back straight after it.
        handler_.fatalExpected = true;
        EXPECT_THROW(orphan->addRecord(), testsupport::HandlerEnded);
        handler_.fatalExpected = false;
        ASSERT_EQ(handler_.reports.size(), reports + 1);
        EXPECT_NE(handler_.messages().back().find("Unable to lock Client Record"), std::string::npos);
        EXPECT_EQ(entryCount(*orphan), entries) << "nothing written";
    }
}

// An entry needs both the setting and the switch of the file object: 1 with 1 gives one entry, and
// a 0 on either side gives none.
TEST_F(TranFileTest, VerificationSwitchesAndTheSettingsDecideWhetherEntriesAreWritten) {
    StandInClient clients;
    addClient(clients, "100.01");
    struct Case {
        int setting, verifySw;
        size_t entries;
    } cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    size_t before = 0;
    for (const Case& c : cases) {
        // The trace shows the two values as one number: 11, 1 and 10 for the three cases.
        SCOPED_TRACE(c.setting * 10 + c.verifySw);
        // Set before the fee file is opened, and put back by TearDown together with the other
        // billing settings.
        globalsWB().gvFeeVerification = c.setting;
        FeeFileObj fees(&clients, 0);
        fees.verifySw = c.verifySw;
        ASSERT_TRUE(clients.find("100.01"));
        fillFee(fees, "100.01", 5);
        ASSERT_TRUE(fees.addRecordPF());
        const size_t now = verEntries("w9feever").size();
        // The entries of earlier cases stay in the file, so what counts is the growth since the
        // case before.
        EXPECT_EQ(now - before, c.entries);
        before = now;
    }
}

// Each case adds a new fee in the state `from`, changes it to the state `to` and checks the result
// of the update, the stored hold, the report and the mark on the client.
TEST_F(TranFileTest, BilledFeesStayBilledAndChangesOfTheirMoneyMarkTheStatement) {
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    struct Case {
        char from, to;
        double amountChange;
        // Going from billed to unbilled is refused, while 'U' to 's' is allowed. A billed fee
        // changed by 0.01 marks the statement, but 0.000001 stays below a cent and does not. A
        // change of 5 on an unbilled fee leaves the mark alone.
        bool written, statementChanged;
    } cases[] = {
        {'U', 'P', 0, false, false},       {'P', 'U', 0, true, false},   {'U', 's', 0, true, false},
        {'U', 'U', 0.000001, true, false}, {'U', 'U', 0.01, true, true}, {'P', 'P', 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.from) + "->" + c.to + " " + std::to_string(c.amountChange));
        handler_.reports.clear();
        ASSERT_TRUE(clients.find("100.01"));
        // Takes the mark back to "N", so that a "Y" found later comes from this case.
        clients.rec()->fldRef("_FIN_STMT_CHANGED").cvtFromStr("N");
        ASSERT_TRUE(clients.CtFileObj::updateRecord());
        fillFee(fees, "100.01", 100);
        fees.feeRec()->setHold(c.from);
        ASSERT_TRUE(fees.addRecordPF());
        // Kept so that the fee can be read again from the file after the update, whether or not it
        // was written.
        const uint32_t seq = fees.getCurrSeqNo();
        fees.feeRec()->setHold(c.to);
        fees.feeRec()->putNumber("AMOUNT", 100 + c.amountChange);
        EXPECT_EQ(fees.updateRecord(), c.written);
        // After a refused update the record still holds the new values. Reading it again shows
        // what is stored, which for the first case is 'U' with nothing changed.
        ASSERT_TRUE(fees.readSeqNo(seq));
        EXPECT_EQ(fees.feeRec()->hold(), c.written ? c.to : c.from);
        EXPECT_EQ(handler_.expressions(),
                  c.written ? std::vector<std::string>{}
                            : std::vector<std::string>{
                                  "\"updateRecord\" == \"cannot change billed transaction to unbilled\""});
        ASSERT_TRUE(clients.find("100.01"));
        EXPECT_EQ(clients.text("_FIN_STMT_CHANGED") == std::string("Y"), c.statementChanged);
    }
}

// Tries the same deletion twice, first with the billed guard in force and then with it switched
// off, and looks at the verification entries after each.
TEST_F(TranFileTest, DeletingABilledEntryIsRefusedUnlessAlwaysValidAndTheAddEntryIsZeroed) {
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    ASSERT_TRUE(clients.find("100.01"));
    fillFee(fees, "100.01", 80, 's');
    fees.feeRec()->putNumber("HOURS", 2);
    ASSERT_TRUE(fees.addRecordPF());
    EXPECT_FALSE(fees.deleteRecord());
    EXPECT_EQ(handler_.expressions(),
              (std::vector<std::string>{"\"deleteRecord\" == \"cannot delete billed transaction\""}));
    // The refusal comes before anything is written: there is the 'A' entry of the add and no 'D'
    // entry.
    EXPECT_EQ(verEntries("w9feever").size(), 1u);
    // Lifts the guard for this file object. The fee is then read again before the second attempt.
    fees.setAlwaysValid(1);
    ASSERT_TRUE(fees.readSeqNo(fees.getCurrSeqNo()));
    EXPECT_TRUE(fees.deleteRecord());
    EXPECT_FALSE(fees.stepByClient(CT_FIRST));
    const auto entries = verEntries("w9feever");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mode, "A");
    // The deletion goes back to the user's own 'A' entry, sets its hold to 'D' and its amount to
    // 0, and writes a new 'D' entry that keeps the 80.
    EXPECT_EQ(entries[0].hold, "D");
    EXPECT_DOUBLE_EQ(entries[0].amount, 0);
    EXPECT_EQ(entries[1].mode, "D");
    EXPECT_DOUBLE_EQ(entries[1].amount, 80);
}

// Follows one cost through an add, two changes by different users and a deletion, and then
// compares the complete list of entries.
TEST_F(TranFileTest, AChangeWritesBothFormsAndKeepsTheUsersAddEntryCurrent) {
    StandInClient clients;
    addClient(clients, "100.01");
    CostFileObj costs(&clients, 0);
    ASSERT_TRUE(clients.find("100.01"));
    costs.costRec()->initializeRecord();
    costs.costRec()->put("CLIENT_ID", "100.01");
    costs.costRec()->put("DATE", "03/04/2026");
    costs.costRec()->setAmount(20);
    costs.costRec()->putNumber("UNITS", 4);
    costs.costRec()->setDescription("Copies");
    ASSERT_TRUE(costs.addRecordPF());
    // The change writes two 'C' entries, the new form with 30 and its description, then the old
    // form with 20 and an empty description. It also brings the 'A' entry up to date.
    costs.costRec()->setAmount(30);
    costs.costRec()->setDescription("More copies");
    ASSERT_TRUE(costs.updateRecord());
    // Another user's change leaves this user's 'A' entry alone.
    gv->gvUserId = "OMAR";
    costs.costRec()->setAmount(35);
    ASSERT_TRUE(costs.updateRecord());
    // The deletion is done as JANE again, so it finds her 'A' entry and zeroes it.
    gv->gvUserId = "JANE";
    ASSERT_TRUE(costs.deleteRecord());
    std::vector<std::string> seen;
    for (const VerEntry& e : verEntries("w9cstver"))
        seen.push_back(e.mode + " " + e.hold + " " + std::to_string(int(e.amount * 100)) + " " +
                       e.description);
    // Index 1 orders by user: JANE's four entries, then OMAR's two.
    EXPECT_EQ(seen, (std::vector<std::string>{"A D 0 More copies", "C P 3000 More copies", "C P 2000 ",
                                              "D P 3500 More copies", "C P 3500 More copies", "C P 3000 "}));
    // The deleted cost's 'A' entry carries no units either; its 'D' entry keeps them.
    std::vector<double> units;
    for (const VerEntry& e : verEntries("w9cstver"))
        if (e.mode == "A" || e.mode == "D") units.push_back(e.units);
    // JANE's 'A' entry was written first and so is read first: no units there, and the 4 units in
    // her 'D' entry.
    EXPECT_EQ(units, (std::vector<double>{0.0, 4.0}));
    EXPECT_TRUE(handler_.reports.empty());
}

// Shows what preAddRecord fills in for a payment, and the one field it insists on.
TEST_F(TranFileTest, APaymentStartsUnappliedWithItsCodesKindAndTheClientAsReference) {
    StandInClient clients;
    addClient(clients, "100.01");
    PymtFileObj pymts(&clients, 0);
    pymts.setCodeFile(TCODE_FILE, standInTcodes());
    // The cast holds because the line before put a StandInCodes in this place; its add method is
    // not part of the general file class.
    static_cast<StandInCodes*>(pymts.codeFile(TCODE_FILE))
        ->add({{"TCODE", "50"}, {"TCODE_TYPE", "1"}, {"EXP_ADV_FEE_TYPE", "F"}});
    PymtRecObj& p = *pymts.pymtRec();
    p.initializeRecord();
    p.put("CLIENT_ID", "100.01");
    p.put("DATE", "03/04/2026");
    p.putWhole("TCODE", 50);
    p.setAmount(100);
    ErrListObj errors;
    EXPECT_FALSE(p.preAddRecord(errors));  // receipt type still -1
    ASSERT_EQ(errors.count(), 1);
    p.putWhole("GL_RECEIPT_TYPE", 0);
    // A second list, since the first one still holds its error.
    ErrListObj again;
    ASSERT_TRUE(p.preAddRecord(again));
    ASSERT_TRUE(pymts.addRecordPF());
    // Nothing has been applied yet, so what is left equals the amount of 100.
    EXPECT_DOUBLE_EQ(p.paymentLeft(), 100);
    // Searched for instead of compared, so that padding around the id in GL_REF does not matter.
    EXPECT_EQ(p.text("GL_REF").find("100.01") != std::string::npos, true);
    // The type 1 and the kind "F" below were not put in by the test; they come from the record of
    // code 50.
    EXPECT_EQ(p.tcodeType(), 1);
    EXPECT_EQ(p.text("EXPENSE_ADVANCE"), "F");
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

namespace {

// Sets up two clients for the rate rules. 300.01 has rate records of its own, while 100.01 has
// none and gets its rates from its settings, the timekeeper or the code.
class RateAmtTest : public TranFilesTest {
protected:
    void SetUp() override {
        TranFilesTest::SetUp();
        clients_ = std::make_unique<StandInClient>();
        addClient(*clients_, "100.01");
        addClient(*clients_, "300.01");
        // Client 300.01 has a rate record for timekeeper 1.
        ClntRateFileObj rates(nullptr, 0);
        // Timekeeper 1 costs this client 175, and 190 from June 1, 2026 on. The fee cases use May
        // 1 and July 1 to fall on either side of that date.
        rates.rec()->initializeRecord();
        rates.rec()->fldRef("CLIENT_ID").cvtFromStr("300.01");
        rates.rec()->fldRef("TIMEKEEPER").cvtFromStr("1");
        rates.rec()->fldRef("RATE").cvtFromStr("175");
        rates.rec()->fldRef("NEW_RATE").cvtFromStr("190");
        rates.rec()->fldRef("FEE_DATE").cvtFromStr("06/01/2026");
        ASSERT_TRUE(rates.addRecordPF());
        CostRateFileObj costRates(nullptr, 0);
        costRates.rec()->initializeRecord();
        costRates.rec()->fldRef("CLIENT_ID").cvtFromStr("300.01");
        costRates.rec()->fldRef("TCODE").cvtFromStr("20");
        // The client's 3.25 for code 20 stands against the 1.5 in the code file, so the result
        // shows which of the two was used.
        costRates.rec()->fldRef("RATE").cvtFromStr("3.25");
        ASSERT_TRUE(costRates.addRecordPF());
    }
    void TearDown() override {
        // The client file is closed before the base class clears up the folder it lies in.
        clients_.reset();
        TranFilesTest::TearDown();
    }
    // Code files shared by the rows: fee codes 10 to 12, cost codes 20 to 24.
    void codes(TranFileObj& file) {
        // The code files are filled here and then handed to the file under test, which owns them
        // from then on.
        auto tcodes = standInTcodes();
        tcodes->add({{"TCODE", "10"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "F"}});
        tcodes->add({{"TCODE", "11"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "E"}, {"RATE", "55"}});
        tcodes->add({{"TCODE", "12"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "A"}, {"AMOUNT", "100"}});
        tcodes->add({{"TCODE", "20"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "E"}, {"RATE", "1.5"}});
        // The date lies before the costs of March 4, 2026, so the new rate 2 applies and not 1.5.
        tcodes->add({{"TCODE", "21"},
                     {"TCODE_TYPE", "0"},
                     {"EXP_ADV_FEE_TYPE", "E"},
                     {"RATE", "1.5"},
                     {"NEW_RATE", "2"},
                     {"COST_DATE", "01/01/2026"}});
        tcodes->add({{"TCODE", "22"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "A"}, {"AMOUNT", "25"}});
        // Codes 23 and 24 drive the units to extremes. An amount of 10 at 2500 makes 0.004 units,
        // and 100 at 0.001 makes 100000; both results are dropped.
        tcodes->add({{"TCODE", "23"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "E"}, {"RATE", "2500"}});
        tcodes->add({{"TCODE", "24"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "E"}, {"RATE", "0.001"}});
        file.setCodeFile(TCODE_FILE, std::move(tcodes));
        auto empl = standInTimekeepers();
        // Level 3 points to the client's LEVEL_HOURLY_RATE3 and LEVEL_CODE3. When that level code
        // is 4, it picks RATE4 or NEW_RATE4 here, 200 or 220 depending on the date.
        empl->add({{"EMPL", "1"},
                   {"LEVEL", "3"},
                   {"RATE1", "90"},
                   {"RATE4", "200"},
                   {"NEW_RATE4", "220"},
                   {"FEE_DATE", "06/01/2026"}});
        // Level 12 lies outside 1 to 9, so the client's level settings are passed over and RATE1
        // applies.
        empl->add({{"EMPL", "2"}, {"LEVEL", "12"}, {"RATE1", "80"}});
        // These two rates have half a cent in them, for the rounding cases.
        empl->add({{"EMPL", "5"}, {"RATE1", "100.005"}});
        empl->add({{"EMPL", "6"}, {"RATE1", "0.005"}});
        file.setCodeFile(EMPL_FILE, std::move(empl));
    }
    void clientSettings(const std::string& id,
                        const std::vector<std::pair<const char*, std::string>>& values) {
        ASSERT_TRUE(clients_->find(id));
        // The settings of the case before are blanked first; otherwise a level or a billing rate
        // code would carry over, as the cases share two clients.
        for (const char* f : {"LEVEL_TYPE_CODE", "LEVEL_HOURLY_RATE3", "LEVEL_CODE3", "BILLING_RATE_CODE",
                              "HOURLY_RATE", "Task_Based_Billing"})
            clients_->rec()->fldRef(f).cvtFromStr("");
        for (const auto& [name, text] : values) clients_->rec()->fldRef(name).cvtFromStr(text.c_str());
        ASSERT_TRUE(clients_->CtFileObj::updateRecord());
        // Finds the client again after the update, so that the rate rules meet it as the current
        // record with the stored settings.
        ASSERT_TRUE(clients_->find(id));
    }
    std::unique_ptr<StandInClient> clients_;
};

// One case for each source a fee's rate can come from, and for the ways the amount is worked out
// or left at 0.
TEST_F(RateAmtTest, FeeRatesAndAmountsAreWorkedOutToTheCent) {
    using Values = std::vector<std::pair<const char*, std::string>>;
    struct Case {
        const char* what;
        const char* client;
        Values clientValues;
        // Put into the record last, over the common defaults, so a case names just what differs.
        Values fee;  // TIMEKEEPER, TCODE, RATE_CODE, HOURS, DATE, ...
        double rate, amount;
        int rateCode;
    };
    // The two kinds of level setting. "R" holds the hourly rate itself, here 150. "C" holds the
    // number of the timekeeper's rate to use, here 4.
    const Values rateR = {{"LEVEL_TYPE_CODE", "R"}, {"LEVEL_HOURLY_RATE3", "150"}};
    const Values rateC = {{"LEVEL_TYPE_CODE", "C"}, {"LEVEL_CODE3", "4"}};
    // Some of the sums: code 12 has a fixed 100, which over 3 hours gives the rate 33.33. 1.5
    // hours at 100.005 make 150.0075 and round to 150.01. Minus one hour at 0.005 makes -0.005 and
    // rounds to -0.01. The last column shows the rate code the record ends with: 8 where the code
    // gave the amount, 7 where it gave the rate.
    const Case cases[] = {
        {"client rate before its new rate",
         "300.01",
         {},
         {{"TIMEKEEPER", "1"}, {"DATE", "05/01/2026"}, {"HOURS", "2"}},
         175,
         350,
         0},
        {"client rate, new rate applies",
         "300.01",
         {},
         {{"TIMEKEEPER", "1"}, {"DATE", "07/01/2026"}, {"HOURS", "2"}},
         190,
         380,
         0},
        {"level hourly rate", "100.01", rateR, {{"TIMEKEEPER", "1"}, {"HOURS", "1"}}, 150, 150, 0},
        {"level code, before the new rate",
         "100.01",
         rateC,
         {{"TIMEKEEPER", "1"}, {"DATE", "05/31/2026"}},
         200,
         0,
         0},
        {"level code, new rate from its date",
         "100.01",
         rateC,
         {{"TIMEKEEPER", "1"}, {"DATE", "06/01/2026"}},
         220,
         0,
         0},
        {"amount from the code over hours",
         "100.01",
         {},
         {{"TIMEKEEPER", "1"}, {"TCODE", "12"}, {"HOURS", "3"}},
         33.33,
         100,
         8},
        {"rate from the code",
         "100.01",
         {},
         {{"TIMEKEEPER", "1"}, {"TCODE", "11"}, {"HOURS", "2"}},
         55,
         110,
         7},
        {"half a cent rounds away from zero",
         "100.01",
         {{"BILLING_RATE_CODE", "1"}},
         {{"TIMEKEEPER", "5"}, {"HOURS", "1.5"}},
         100.005,
         150.01,
         0},
        {"a negative half cent",
         "100.01",
         {{"BILLING_RATE_CODE", "1"}},
         {{"TIMEKEEPER", "6"}, {"HOURS", "-1"}},
         0.005,
         -0.01,
         0},
        {"progress fee keeps no amount",
         "100.01",
         {},
         {{"TIMEKEEPER", "1"}, {"HOURS", "2"}, {"TCODE_TYPE", "6"}},
         90,
         0,
         0},
        {"unknown timekeeper gives no rate", "100.01", {}, {{"TIMEKEEPER", "9"}, {"HOURS", "2"}}, 0, 0, 0},
        {"level outside 1 to 9 skips the levels",
         "100.01",
         rateR,
         {{"TIMEKEEPER", "2"}, {"HOURS", "1"}},
         80,
         80,
         0},
        {"rate code outside 0 to 9 leaves the rate",
         "100.01",
         {},
         {{"TIMEKEEPER", "1"}, {"RATE_CODE", "12"}, {"RATE", "70"}, {"HOURS", "2"}},
         70,
         140,
         12},
        {"client hourly rate",
         "100.01",
         {{"BILLING_RATE_CODE", "9"}, {"HOURLY_RATE", "125"}},
         {{"TIMEKEEPER", "1"}, {"HOURS", "0.5"}},
         125,
         62.5,
         0},
    };
    FeeFileObj fees(clients_.get(), 0);
    codes(fees);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clientSettings(c.client, c.clientValues);
        FeeRecObj& r = *fees.feeRec();
        // The same record serves each case, so it is emptied first; a rate left from the case
        // before would otherwise count as given.
        r.initializeRecord();
        r.put("CLIENT_ID", c.client);
        // A date after both new-rate dates and a code without a rate of its own are the defaults.
        // A case's own DATE or TCODE replaces them in the loop below.
        r.put("DATE", "07/01/2026");
        r.putWhole("TCODE", 10);
        for (const auto& [name, text] : c.fee) r.put(name, text);
        // A found timekeeper first, so that a failed search cannot leave its values behind.
        ASSERT_NE(fees.findCode(EMPL_FILE, "1"), nullptr);
        // Works on the file's current record, with the client made current by clientSettings and
        // the code files from codes().
        fees.setFeeRateAmt();
        EXPECT_NEAR(r.rate(), c.rate, 1e-9);
        EXPECT_NEAR(r.amount(), c.amount, 1e-9);
        // Compared exactly and not within a tolerance: an amount that is already rounded must not
        // change when it is rounded again.
        EXPECT_EQ(r.amount(), roundToCents(r.amount()));
        EXPECT_EQ(r.rateCode(), c.rateCode);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// The cost rules work in both directions: an amount from rate and units, a rate from amount and
// units, or units from amount and rate.
TEST_F(RateAmtTest, CostRatesAmountsAndUnitsAreWorkedOutToTheCent) {
    using Values = std::vector<std::pair<const char*, std::string>>;
    struct Case {
        const char* what;
        const char* client;
        Values cost;
        double rate, amount, units;
    };
    // A given rate is left alone and no amount is made from it, hence 12.5 with 3 units and 0. An
    // amount of 100 over 3 units gives the rate 33.33 even though code 20 has a rate. 4.5 at 1.5
    // gives 3 units. With type 4 nothing is filled in.
    const Case cases[] = {
        {"a rate is kept whatever else", "100.01", {{"RATE", "12.5"}, {"UNITS", "3"}}, 12.5, 0, 3},
        {"rate from amount over units", "100.01", {{"AMOUNT", "100"}, {"UNITS", "3"}}, 33.33, 100, 3},
        {"rate from the code", "100.01", {{"TCODE", "20"}, {"UNITS", "2"}}, 1.5, 3, 2},
        {"the code's new rate from its date", "100.01", {{"TCODE", "21"}, {"UNITS", "2"}}, 2, 4, 2},
        {"amount from the code", "100.01", {{"TCODE", "22"}, {"RATE_CODE", "8"}}, 0, 25, 0},
        {"client cost rate", "300.01", {{"TCODE", "20"}, {"UNITS", "2"}}, 3.25, 6.5, 2},
        {"units below a cent are dropped", "100.01", {{"TCODE", "23"}, {"AMOUNT", "10"}}, 2500, 10, 0},
        {"units above the limit are dropped", "100.01", {{"TCODE", "24"}, {"AMOUNT", "100"}}, 0.001, 100, 0},
        {"units from amount over rate", "100.01", {{"TCODE", "20"}, {"AMOUNT", "4.5"}}, 1.5, 4.5, 3},
        {"a description-only entry is left",
         "100.01",
         {{"TCODE", "20"}, {"UNITS", "2"}, {"TCODE_TYPE", "4"}},
         0,
         0,
         2},
    };
    CostFileObj costs(clients_.get(), 0);
    codes(costs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list blanks the client's rate settings and makes the client current.
        clientSettings(c.client, {});
        CostRecObj& r = *costs.costRec();
        r.initializeRecord();
        r.put("CLIENT_ID", c.client);
        r.put("DATE", "03/04/2026");
        // Code 20 is the default; a case with its own TCODE replaces it in the next line.
        r.putWhole("TCODE", 20);
        for (const auto& [name, text] : c.cost) r.put(name, text);
        costs.setCostRateAmt();
        EXPECT_NEAR(r.rate(), c.rate, 1e-9);
        EXPECT_NEAR(r.amount(), c.amount, 1e-9);
        EXPECT_NEAR(r.units(), c.units, 1e-9);
        EXPECT_EQ(r.amount(), roundToCents(r.amount()));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Checks the two arithmetic helpers by themselves, without files or records.
TEST(MoneyRounding, ComputedAmountsRoundOnceHalfAwayFromZero) {
    const struct {
        double a, b;
        // Both results are given after rounding: 1.5 / 100.005 is a little under 0.015 and becomes
        // 0.01. In the last row the divisor is so close to zero that the quotient is taken as 0
        // and not as ten thousand million.
        double product, quotient;
    } cases[] = {{1.5, 100.005, 150.01, 0.01},
                 {-1, 0.005, -0.01, -200},
                 {100, 3, 300, 33.33},
                 {1, 0.0000000001, 0, 0}};
    for (const auto& c : cases) {
        // The unrounded product goes in, so there is a single rounding. Rounding 100.005 to cents
        // beforehand could change the result.
        EXPECT_DOUBLE_EQ(roundToCents(c.a * c.b), c.product);
        EXPECT_DOUBLE_EQ(roundToCents(tranQuotient(c.a, c.b)), c.quotient) << c.a << "/" << c.b;
    }
}

}  // namespace

namespace {

class TranMirrorTest : public TranFilesTest {
protected:
    // The flags are set after the base class has set up; TearDown clears them before it hands over
    // to the base class.
    void SetUp() override {
        TranFilesTest::SetUp();
        gv->gvWBInstalled = 1;
        gv->gvKQInstalled = 1;
    }
    void TearDown() override {
        gv->gvWBInstalled = 0;
        gv->gvKQInstalled = 0;
        TranFilesTest::TearDown();
    }
    // The practice copies of a client's entries in a mirror file.
    size_t copies(const char* mirrorId) {
        // Opens the mirror file anew and counts the whole of index 1 without looking at the
        // client. The tests here use a single client, so the count is also that client's.
        auto file = practice_.open(mirrorId);
        size_t n = 0;
        file->setIndex(1);
        for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) ++n;
        return n;
    }
    FakePracticeLinks practice_;
};

// A first fee goes through, then the verification file is made unreadable and a second add fails.
// Client counter, fee and practice copy are all written in one transaction and must go back
// together.
TEST_F(TranMirrorTest, ADamagedVerificationFileUndoesTheWholeAdd) {
    PracticeInstalled installed(&practice_);
    StandInClient clients;
    // With the counter at 7 the first fee gets number 8, and 8 is what must still be there after
    // the failed add.
    addClient(clients, "100.01", 7);
    {
        // The block closes the fee file before the verification file is overwritten.
        FeeFileObj fees(&clients, 0);
        ASSERT_TRUE(clients.find("100.01"));
        fillFee(fees, "100.01", 60);
        ASSERT_TRUE(fees.addRecordPF());
    }
    ASSERT_EQ(copies("KQFEE"), 1u);
    // Replaces the whole file with 4096 identical characters, which are no valid data file.
    putFile("w9feever.dat", std::string(4096, 'x'));
    handler_.endOnFatalCodes();
    handler_.fatalExpected = true;
    {
        FeeFileObj fees(&clients, 0);
        ASSERT_TRUE(clients.find("100.01"));
        fillFee(fees, "100.01", 90);
        // The damage is a fatal error, so even addRecordPF does not return false here but ends
        // through the handler.
        EXPECT_THROW(fees.addRecordPF(), testsupport::HandlerEnded);
    }
    EXPECT_FALSE(handler_.reports.empty());
    // The exception leaves through the open transaction. Neither the nesting count nor the session
    // may still be in one, or the reads below would run inside it.
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_FALSE(ctSession()->inTransaction());
    // Counter, fee and practice copy as they were.
    ASSERT_TRUE(clients.find("100.01"));
    // The failed add had raised the counter to 9 before it broke off; the rollback has taken it
    // back to 8.
    EXPECT_EQ(clients.text("Fee_Reference_Num"), "8");
    FeeFileObj fees(&clients, 0);
    std::vector<int> refs;
    for (bool more = fees.stepByClient(CT_FIRST); more; more = fees.stepByClient(CT_NEXT))
        refs.push_back(fees.feeRec()->refNum());
    EXPECT_EQ(refs, (std::vector<int>{8}));
    EXPECT_EQ(copies("KQFEE"), 1u);
}

// Checks moveMirrorFlds for the three combinations of hold. The two records are prepared by hand
// and compared in memory, and the case loop writes neither to its file.
TEST_F(TranMirrorTest, TheBilledSideWinsWhenExactlyOneCopyIsBilled) {
    PracticeInstalled installed(&practice_);
    StandInClient clients;
    addClient(clients, "100.01");
    CostFileObj costs(&clients, 0);
    ASSERT_TRUE(clients.find("100.01"));
    costs.costRec()->initializeRecord();
    costs.costRec()->put("CLIENT_ID", "100.01");
    costs.costRec()->put("DATE", "03/04/2026");
    costs.costRec()->setAmount(40);
    ASSERT_TRUE(costs.addRecordPF());
    // The add has made the practice copy and kept the link to it in the cost.
    EXPECT_GT(costs.costRec()->mirrorSeqNo(), 0);
    EXPECT_EQ(copies("KQCOST"), 1u);
    auto mirror = practice_.open("KQCOST");
    struct Case {
        const char* feeHold;
        const char* mirrorHold;
        double feeAmount;          // after the copy
        const char* mirrorAmount;  // after the copy
    } cases[] = {
        {"P", "U", 40, "40.00"},  // the practice copy would bill it: billing's values go there
        {"U", "P", 40, "40.00"},  // the practice copy would unbill it: the same
        {"P", "H", 75, "75.00"},  // neither billed: practice's values come in
    };
    // Both amounts are set anew in each case, 40 in billing and 75 in the practice copy. Whichever
    // value is found on both sides afterwards shows the direction of the copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.feeHold) + "/" + c.mirrorHold);
        costs.costRec()->put("HOLD", c.feeHold);
        costs.costRec()->setAmount(40);
        mirror->rec()->initializeRecord();
        mirror->rec()->fldRef("Client_ID").cvtFromStr("100.01");
        mirror->rec()->fldRef("Hold").cvtFromStr(c.mirrorHold);
        mirror->rec()->fldRef("Amount").cvtFromStr("75");
        costs.moveMirrorFlds(*costs.rec(), *mirror->rec());
        EXPECT_DOUBLE_EQ(costs.costRec()->amount(), c.feeAmount);
        // Looks for the amount within the text, since the field's text may have blanks around it;
        // the text itself is printed on a failure.
        EXPECT_EQ(
            std::string(mirror->rec()->fldRef("Amount").cvtToStr()).find(c.mirrorAmount) != std::string::npos,
            true)
            << mirror->rec()->fldRef("Amount").cvtToStr();
    }
}

// Three fees that differ in their type alone are added, and just the one with type 0 gets a
// practice copy.
TEST_F(TranMirrorTest, DescriptionOnlyAndProgressEntriesAreNotMirrored) {
    PracticeInstalled installed(&practice_);
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    for (int type : {4, 6, 0}) {
        ASSERT_TRUE(clients.find("100.01"));
        fillFee(fees, "100.01", 0);
        fees.feeRec()->setTcodeType(int16_t(type));
        ASSERT_TRUE(fees.addRecordPF());
        // A link above 1 means that there is a copy; types 4 and 6 must end with a link of 0 or 1.
        EXPECT_EQ(fees.feeRec()->mirrorSeqNo() > 1, type == 0) << type;
    }
    EXPECT_EQ(copies("KQFEE"), 1u);
    // searchMirrorFile never reads the mirror for a link of 0 or 1.
    fees.feeRec()->setMirrorSeqNo(1);
    // The mirror file is opened, so the 0 returned by the search is due to the link and not to a
    // closed file.
    fees.openMirrorFile(0);
    EXPECT_EQ(fees.searchMirrorFile(0, 0), 0);
    fees.closeMirrorFile(0);
}

}  // namespace

namespace {

// Pumping the wait dialog's events takes time, as it does on a screen.
class TimePassingUi : public ui::Headless {
public:
    // Shares the test's clock by reference; the clock must outlive this object.
    explicit TimePassingUi(platform::FakeClock& clock) : clock_(clock) {}
    // Moves the clock on by 100 with each call. A fake clock stands still by itself, and a wait
    // measured on it would not come to its end.
    void breathe(const ui::WaitView* allowed) override {
        Headless::breathe(allowed);
        clock_.advance(100);
    }

private:
    platform::FakeClock& clock_;
};

// Fees of one client added in turn by two programs, each of which read the
// client long before: every add reads the counter again under the lock.
TEST_F(TranFileTest, TwoProgramsAddingFeesToOneClientGetDistinctConsecutiveNumbers) {
    {
        // Writes the client with its counter at 10 and closes the file again before the database
        // is closed.
        StandInClient clients;
        addClient(clients, "100.01", 10);
    }
    // Closed before the fork, so that the child inherits no open database. Each program then opens
    // its own.
    closeDatabase(true, true);
    // Real waits between real processes: on the test's clock an open or a lock
    // the other program holds for a moment would be given up at once.
    platform::setClock(nullptr);
    // One pipe for each direction, with element 0 the reading end and element 1 the writing end. A
    // single byte hands over the turn; in the rounds its value does not matter.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    constexpr int kRounds = 4;
    // The two programs take turns strictly: the parent adds, wakes the child and waits until the
    // child has added too. The outcome is therefore the same on each run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A wedged program ends rather than hangs the test.
        ::alarm(60);
        ::close(toParent[0]);
        ::close(toChild[1]);
        // The main thread recorded by the parent is not the child's, so the child enters its own.
        gv->gvMainThreadId = platform::currentThreadId();
        // Becomes the exit code. A failed check in the child would not reach the parent's test
        // result, so each step has its own number from 1 to 7.
        int status = 0;
        initializeDatabase(true);
        {
            StandInClient clients;
            FeeFileObj fees(&clients, 0);
            // The client is read here once, before the parent's adds change its counter. The adds
            // below start out from this old copy.
            if (!clients.find("100.01")) status = 1;
            char c = 0;
            for (int i = 0; i < kRounds && status == 0; ++i) {
                // Waits for the parent's turn to be over. Since the child has closed its own
                // writing end of this pipe, a parent that is gone ends the read with 0 instead of
                // blocking it.
                if (::read(toChild[0], &c, 1) != 1) status = 2;
                fillFee(fees, "100.01", 10 + i);
                if (!fees.addRecordPF()) status = 3;
                c = 'A';
                if (::write(toParent[1], &c, 1) != 1) status = 4;
            }
            // The other program now holds the client: the add is refused
            // when the wait is given up, and nothing is written.
            if (::read(toChild[0], &c, 1) != 1) status = 5;
            // Back to the test's clock for this one attempt, so that giving up does not take real
            // time.
            platform::ScopedClock testClock(clock_);
            TimePassingUi giveUp(clock_);
            ui::ScopedInteraction useUi(giveUp);
            // The wait dialog is cancelled after the first round of waiting, as a user would do
            // it.
            giveUp.setWaitCancelAfter(1);
            fillFee(fees, "100.01", 99);
            // An add that succeeds here would have gone past the parent's lock, hence a status of
            // its own.
            if (fees.addRecordPF()) status = 6;
            c = status == 0 ? 'R' : 'F';
            if (::write(toParent[1], &c, 1) != 1) status = 7;
        }
        // _exit runs no destructors or exit handlers, which keeps the child out of the test
        // program's own clean-up. So the database is closed by hand, after the block above has
        // closed the files.
        closeDatabase(true, true);
        ::_exit(status);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    initializeDatabase(true);
    {
        StandInClient clients;
        FeeFileObj fees(&clients, 0);
        // Read once before the rounds, as in the child: from the second round on, this copy of the
        // counter is out of date.
        ASSERT_TRUE(clients.find("100.01"));
        char c = 'G';
        for (int i = 0; i < kRounds; ++i) {
            fillFee(fees, "100.01", 20 + i);
            ASSERT_TRUE(fees.addRecordPF());
            // Wakes the child after the add and then waits for its answer, so the two adds of a
            // round cannot overlap.
            ASSERT_EQ(::write(toChild[1], &c, 1), 1);
            ASSERT_EQ(::read(toParent[0], &c, 1), 1);
        }
        ASSERT_TRUE(clients.find("100.01"));
        // Locking the fee also locks its client, and that is what the child runs into. The lock is
        // held until the child has answered.
        ASSERT_TRUE(fees.lockRecord(0));
        ASSERT_EQ(::write(toChild[1], &c, 1), 1);
        ASSERT_EQ(::read(toParent[0], &c, 1), 1);
        // 'R' says that the child's add was refused as expected and that no earlier step failed;
        // otherwise the child sends 'F'.
        EXPECT_EQ(c, 'R');
        fees.unlockRecord();
        int status = -1;
        // Waits for the child's end before counting. Its exit code names the step that failed, and
        // 0 means none.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        ASSERT_TRUE(clients.find("100.01"));
        // Four rounds with two adds each take the counter from 10 to 18. The refused add has not
        // used up a number.
        EXPECT_EQ(clients.text("Fee_Reference_Num"), std::to_string(10 + 2 * kRounds));
        std::vector<int> refs;
        std::vector<int> amounts;
        for (bool more = fees.stepByClient(CT_FIRST); more; more = fees.stepByClient(CT_NEXT)) {
            refs.push_back(fees.feeRec()->refNum());
            amounts.push_back(int(fees.feeRec()->amount()));
        }
        std::vector<int> expected;
        for (int i = 0; i < 2 * kRounds; ++i) expected.push_back(11 + i);
        // The numbers must be 11 to 18 without a gap or a duplicate, although both programs began
        // with a counter read before the adds.
        EXPECT_EQ(refs, expected);
        // Turn by turn: this program, then the other.
        EXPECT_EQ(amounts, (std::vector<int>{20, 10, 21, 11, 22, 12, 23, 13}));
    }
    // The other two ends were closed by the parent right after the fork.
    for (int fd : {toParent[0], toChild[1]}) ::close(fd);
}

}  // namespace

namespace {

// What the model knows of one entry.
struct Entry {
    // The record's sequence number, by which the test reads the entry again before changing it.
    uint32_t seq = 0;
    double amount = 0;
    // The amount at the time of the add. It does not follow later changes and is compared with
    // what a payment has left.
    double added = 0;
    bool billed = false;
    // A deleted entry stays in the model, because its number remains used and its 'A' entry is
    // still looked for.
    bool deleted = false;
    // The hold last written with success, which the 'A' entry must show.
    char hold = 'P';
};

// Makes 60 chosen-by-chance adds, changes and deletions and keeps a simple model beside them.
// Afterwards numbers, counters, stored entries and verification entries are compared with the
// model.
TEST_F(TranFileTest, ASeededRunOfChangesKeepsNumbersBilledEntriesAndVerificationInStep) {
    StandInClient clients;
    const char* const ids[] = {"100.01", "200.01"};
    for (const char* id : ids) addClient(clients, id);
    FeeFileObj fees(&clients, 0);
    CostFileObj costs(&clients, 0);
    PymtFileObj pymts(&clients, 0);
    // The arrays below run in the same order: 0 for fees, 1 for costs, 2 for payments. `kind` is
    // used as the subscript into each of them.
    TranFileObj* files[] = {&fees, &costs, &pymts};
    const char* const verFiles[] = {"w9feever", "w9cstver", "w9pytver"};
    const char* const counters[] = {"Fee_Reference_Num", "Cost_Reference_Num", "Pymt_Reference_Num"};
    for (TranFileObj* f : files) {
        auto tcodes = standInTcodes();
        // The three code files are opened over the same file in the test's folder, so the codes
        // are added once and the other two find them there.
        if (f == files[0]) {
            tcodes->add({{"TCODE", "10"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "E"}});
            tcodes->add({{"TCODE", "50"}, {"TCODE_TYPE", "1"}, {"EXP_ADV_FEE_TYPE", "F"}});
        }
        f->setCodeFile(TCODE_FILE, std::move(tcodes));
    }
    // model[kind][client][ref]
    std::map<int, Entry> model[3][2];
    // A fixed seed makes a failure repeatable. The generator's sequence is laid down by the C++
    // standard, while that of the library's distributions is not, so pick() takes a plain
    // remainder.
    std::mt19937 random(2026);
    // Gives a number from 0 to n - 1; n must be above 0, which is why an empty list of living
    // entries is caught before it is used.
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    size_t refusals = 0;
    for (int step = 0; step < 60; ++step) {
        const int kind = pick(3);
        const int client = pick(2);
        TranFileObj& file = *files[kind];
        TranRecObj& r = *file.tranRec();
        auto& entries = model[kind][client];
        std::vector<int> alive;
        for (auto& [ref, e] : entries)
            if (!e.deleted) alive.push_back(ref);
        // 0 adds, 1 changes and 2 deletes. With nothing left to change in this file for this
        // client, the step has to be an add.
        const int op = alive.empty() ? 0 : pick(3);
        SCOPED_TRACE("step " + std::to_string(step));
        if (op == 0) {
            // From 0.01 to 1000.00 in whole cents, so a new entry is not 0.
            const double amount = double(pick(100000)) / 100.0 + 0.01;
            r.initializeRecord();
            r.put("CLIENT_ID", ids[client]);
            r.put("DATE", "03/04/2026");
            r.putWhole("TCODE", kind == 2 ? 50 : 10);
            r.putWhole("TIMEKEEPER", 1);
            // Needed for payments, whose preAddRecord gives an error while the type is still -1.
            r.putWhole("GL_RECEIPT_TYPE", 0);
            r.setAmount(amount);
            ErrListObj errors;
            ASSERT_TRUE(r.preAddRecord(errors));
            ASSERT_EQ(errors.count(), 0);
            ASSERT_TRUE(file.addRecordPF());
            // Taken from the record after the add, which is when it has its number and its
            // sequence number.
            entries[r.refNum()] = {file.getCurrSeqNo(), r.amount(), r.amount(), false, false, 'P'};
            continue;
        }
        const int ref = alive[size_t(pick(int(alive.size())))];
        Entry& e = entries[ref];
        // The file may stand on another entry, so the chosen one is read again before the change.
        ASSERT_TRUE(file.readSeqNo(e.seq));
        if (op == 1) {
            // A change of amount, billing it now and then, or trying to unbill it.
            const bool unbill = e.billed && pick(2) == 0;
            // An unbilled entry is billed in about one change out of three; a billed one has an
            // even chance of a try at unbilling it.
            const bool bill = !e.billed && pick(3) == 0;
            const double amount = double(pick(100000)) / 100.0;
            // 'P' is the attempt to unbill. 'U' bills an entry or keeps it billed, and 'H' is
            // written to one that stays unbilled.
            const char hold = unbill ? 'P' : (bill || e.billed) ? 'U' : 'H';
            r.setHold(hold);
            r.setAmount(amount);
            const bool written = file.updateRecord();
            EXPECT_EQ(written, !unbill);
            // The model follows only what was written. After a refusal the stored entry must still
            // match the old values.
            if (written) {
                e.amount = roundToCents(amount);
                e.billed = e.billed || bill;
                e.hold = hold;
            } else {
                ++refusals;
            }
        } else {
            const bool written = file.deleteRecord();
            // Billed entries must resist deletion; none of the files has been set to always valid
            // here.
            EXPECT_EQ(written, !e.billed);
            if (written)
                e.deleted = true;
            else
                ++refusals;
        }
    }
    // Each refused change or deletion makes one report and nothing else makes any, so the two
    // numbers agree.
    EXPECT_EQ(handler_.expressions().size(), refusals);
    // Guards the test itself: a sequence without a refusal would leave the billed guards untried.
    EXPECT_GT(refusals, 0u);
    for (int kind = 0; kind < 3; ++kind) {
        std::unique_ptr<CtFileObj> ver = openBillingFile(verFiles[kind], 0);
        for (int client = 0; client < 2; ++client) {
            SCOPED_TRACE(std::string(verFiles[kind]) + " " + ids[client]);
            auto& entries = model[kind][client];
            // Numbers 1, 2, ... with the counter at the last.
            int expectRef = 0;
            // The map is sorted by number and keeps the deleted entries, so a gap would mean a
            // number lost and a repeat would mean one given twice. Without entries the last number
            // is 0, as is the counter.
            for (auto& [ref, e] : entries) EXPECT_EQ(ref, ++expectRef);
            ASSERT_TRUE(clients.find(ids[client]));
            EXPECT_EQ(int(clients.rec()->fldRef(counters[kind]).cvtToDouble()), expectRef);
            TranFileObj& file = *files[kind];
            std::map<int, Entry> stored;
            for (bool more = file.stepByClient(CT_FIRST); more; more = file.stepByClient(CT_NEXT)) {
                TranRecObj& r = *file.tranRec();
                // The third value is PAYMENT_LEFT, which takes the place of `added` so that the
                // two can be compared below.
                stored[r.refNum()] = {0, r.amount(), r.number("PAYMENT_LEFT"), r.isBilled(), false};
            }
            for (auto& [ref, e] : entries) {
                SCOPED_TRACE("ref " + std::to_string(ref));
                EXPECT_EQ(stored.count(ref) == 0, e.deleted);
                if (!e.deleted) {
                    EXPECT_EQ(stored[ref].billed, e.billed);
                    EXPECT_DOUBLE_EQ(stored[ref].amount, e.amount);
                    if (kind == 2) {
                        // Changes made after the add alter the amount of a payment but not what it
                        // has left.
                        EXPECT_DOUBLE_EQ(stored[ref].added, e.added);
                    }
                }
                // The user's 'A' entry holds the current values, zeroed and
                // marked 'D' once deleted.
                ver->setIndex(3);
                // The key for index 3 is put together in the order of its segments: user, client,
                // reference number, mode. Each value is appended in its segment's own type, hence
                // the 32-bit number.
                ver->bko.reset();
                ver->bko + std::string("JANE");
                ClientIdFld id(ids[client]);
                id.appendBko(&ver->bko);
                ver->bko + int32_t(ref);
                ver->bko + 'A';
                // The 'A' entry must exist for a deleted entry as well; the deletion changes it
                // and does not remove it.
                ASSERT_TRUE(ver->searchRecord(0));
                CtRecObj& a = *ver->rec();
                EXPECT_DOUBLE_EQ(a.fldRef("AMOUNT").cvtToDouble(), e.deleted ? 0 : e.amount);
                EXPECT_EQ(std::string(a.fldRef("HOLD").cvtToStr()), std::string(1, e.deleted ? 'D' : e.hold));
            }
        }
    }
}

}  // namespace

// Deleting a billing client: everything that hangs on it goes, other clients'
// records stay but for the pointers at its tables, a refusal or a failure
// halfway leaves every file as it was, the refusals come in their order and
// the warning names what will be lost.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/clientfile.h"
#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/note.h"
#include "billing/payment.h"
#include "billing/productivity.h"
#include "billing/rates.h"
#include "billing/secclnt.h"
#include "billing/split.h"
#include "billing/stmtdetail.h"
#include "billing/stmtfiles.h"
#include "billing/trustlink.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "platform/process.h"
#include "practice_standins.h"
#include "raw_file.h"
#include "records/cttrans.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "ui/interaction.h"

namespace {

using namespace billingtest;
using Values = std::vector<std::pair<const char*, const char*>>;

// One data file and the rows a test puts in it. put() fills files from a list of these, snapshot()
// reads the same files back, and the tests compare the two readings, so the description has to
// suit both writing and reading.
struct FileRows {
    // Held as a function and not as a reference, so the definition is fetched when a RawFile is
    // opened on it, not while the table is being built.
    FileDefObj& (*def)();
    const char* name;
    // Open flags handed to RawFile together with the definition. The tables below give
    // CT_OPEN_VARLEN to some files and 0 to the rest, and a file has to be named with the same
    // flags wherever it is opened.
    uint32_t flags;
    const char* idField;  // the client the record belongs to
    std::vector<Values> rows;
};

// Gives the definition functions one common signature. A pointer to a function returning a derived
// reference does not convert to a pointer to one returning FileDefObj&, so each F gets its own
// instance of this wrapper, where the reference itself converts on return.
template <class D, D& (*F)()>
FileDefObj& asDef() {
    return F();
}

// Client 1's records in every file that hangs on a client, beside records
// of clients 2 and 3; some of those point at client 1's tables.
std::vector<FileRows> dependentFiles() {
    // Four rows of other clients point at client 1: client 2's in w9clrate and w9emplra and client
    // 3's in w9costrt through SHARED_CLIENT_ID, and client 3's in w9split through SPLIT_CLIENT_ID.
    // w9split is keyed here by MAIN_CLIENT_ID, so that last row counts as client 3's. Each file
    // also has a row that neither belongs to client 1 nor points at it; the tests look files up
    // with at(), which throws for a file left without records.
    return {
        {asDef<NoteFileDefObj, noteFileDef>,
         "w9note",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"RECORD_TYPE", "N"}, {"DESC", "one"}},
          {{"CLIENT_ID", "1"}, {"RECORD_TYPE", "B"}, {"DESC", "two"}},
          {{"CLIENT_ID", "2"}, {"RECORD_TYPE", "N"}, {"DESC", "kept"}}}},
        {asDef<SecClntFileDefObj, secClntFileDef>,
         "w9seccas",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"USER_ID", "ANN"}},
          {{"CLIENT_ID", "1"}, {"USER_ID", "JOE"}},
          {{"CLIENT_ID", "2"}, {"USER_ID", "ANN"}}}},
        {asDef<ClientTrustFileDefObj, clientTrustFileDef>,
         "w9f9clnt",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"BANK", "3"}, {"AMOUNT", "5"}},
          {{"CLIENT_ID", "1"}, {"BANK", "98"}, {"AMOUNT", "1"}},
          {{"CLIENT_ID", "2"}, {"BANK", "3"}, {"AMOUNT", "7"}}}},
        {asDef<ClntRateFileDefObj, clntRateFileDef>,
         "w9clrate",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"TIMEKEEPER", "3"}, {"RATE", "100"}},
          {{"CLIENT_ID", "2"}, {"SHARED_SWITCH", "Y"}, {"SHARED_CLIENT_ID", "1"}},
          {{"CLIENT_ID", "3"}, {"TIMEKEEPER", "3"}, {"RATE", "90"}}}},
        {asDef<RATkRuleFileDefObj, raTkRuleFileDef>,
         "w9emplra",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"TIMEKEEPER", "3"}},
          {{"CLIENT_ID", "2"}, {"SHARED_CLIENT_ID", "1"}},
          {{"CLIENT_ID", "3"}, {"TIMEKEEPER", "4"}}}},
        {asDef<CostRateFileDefObj, costRateFileDef>,
         "w9costrt",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"TCODE", "5"}},
          {{"CLIENT_ID", "3"}, {"SHARED_SWITCH", "Y"}, {"SHARED_CLIENT_ID", "1"}},
          {{"CLIENT_ID", "2"}, {"TCODE", "5"}}}},
        {asDef<FeeFileDefObj, feeFileDef>,
         "w9fee",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"REF_NUM", "1"}, {"HOLD", "U"}, {"Mirror_Seq_No", "1"}},
          {{"CLIENT_ID", "1"}, {"REF_NUM", "2"}, {"HOLD", "P"}, {"Mirror_Seq_No", "2"}},
          {{"CLIENT_ID", "2"}, {"REF_NUM", "1"}, {"HOLD", "P"}, {"Mirror_Seq_No", "3"}}}},
        {asDef<CostFileDefObj, costFileDef>,
         "w9cost",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"REF_NUM", "1"}, {"HOLD", "s"}, {"Mirror_Seq_No", "1"}},
          {{"CLIENT_ID", "2"}, {"REF_NUM", "1"}, {"HOLD", "P"}, {"Mirror_Seq_No", "2"}}}},
        {asDef<PymtFileDefObj, pymtFileDef>,
         "w9pymt",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"REF_NUM", "1"}, {"HOLD", "P"}},
          {{"CLIENT_ID", "2"}, {"REF_NUM", "1"}, {"HOLD", "P"}}}},
        {asDef<FundFileDefObj, fundFileDef>,
         "w9fund",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", "1"}, {"STATUS", "B"}},
          {{"CLIENT_ID", "2"}, {"REFERENCE_NUMBER", "1"}}}},
        {asDef<ArchFileDefObj, archFileDef>,
         "w9arch",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"REC_TYPE", "F"}, {"SOURCE", "B"}},
          {{"CLIENT_ID", "1"}, {"REC_TYPE", "C"}, {"SOURCE", "A"}},
          {{"CLIENT_ID", "2"}, {"REC_TYPE", "C"}, {"SOURCE", "A"}}}},
        {asDef<SplitFileDefObj, splitFileDef>,
         "w9split",
         0,
         "MAIN_CLIENT_ID",
         {{{"MAIN_CLIENT_ID", "1"}, {"SPLIT_CLIENT_ID", "2"}},
          {{"MAIN_CLIENT_ID", "3"}, {"SPLIT_CLIENT_ID", "1"}},
          {{"MAIN_CLIENT_ID", "2"}, {"SPLIT_CLIENT_ID", "4"}}}},
        {asDef<BilltoFileDefObj, billtoFileDef>,
         "w9billto",
         0,
         "Client_ID",
         {{{"Client_ID", "1"}, {"Record_No", "0"}},
          {{"Client_ID", "1"}, {"Record_No", "1"}},
          {{"Client_ID", "2"}, {"Record_No", "0"}}}},
        {asDef<ClntCustFileDefObj, clntCustFileDef>,
         "w9clntct",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"LINE_NUMBER", "1"}, {"LABEL", "Court"}},
          {{"CLIENT_ID", "2"}, {"LINE_NUMBER", "1"}, {"LABEL", "Court"}}}},
        {asDef<LedgerFileDefObj, ledgerFileDef>,
         "w9ledger",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", "1"}, {"RECORD_TYPE", "S"}},
          {{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", "2"}, {"RECORD_TYPE", "P"}},
          {{"CLIENT_ID", "2"}, {"REFERENCE_NUMBER", "1"}, {"RECORD_TYPE", "S"}}}},
        {asDef<LedgerAllocFileDefObj, ledgerAllocFileDef>,
         "w9ldgal",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"MAIN_REF_NUM", "2"}, {"ALLOC_TYPE", "P"}},
          {{"CLIENT_ID", "2"}, {"MAIN_REF_NUM", "1"}, {"ALLOC_TYPE", "P"}}}},
        {asDef<StmtDetailFileDefObj, stmtDetailFileDef>,
         "w9stmtdt",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"LEDGER_REF_NUM", "1"}, {"RECORD_TYPE", "3"}},
          {{"CLIENT_ID", "2"}, {"LEDGER_REF_NUM", "1"}, {"RECORD_TYPE", "3"}}}},
        {asDef<StmtDetailAllocFileDefObj, stmtDetailAllocFileDef>,
         "w9stdtal",
         CT_OPEN_VARLEN,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"MAIN_REF_NUM", "1"}}, {{"CLIENT_ID", "2"}, {"MAIN_REF_NUM", "1"}}}},
        {asDef<TaskBudgetFileDefObj, taskBudgetFileDef>,
         "w9tbbudg",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"PHASE_TASK_ID", "A1"}}, {{"CLIENT_ID", "2"}, {"PHASE_TASK_ID", "A1"}}}},
        {asDef<StmtTrackFileDefObj, stmtTrackFileDef>,
         "w9strack",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"STATEMENT_ID", "11"}},
          {{"CLIENT_ID", "1"}, {"STATEMENT_ID", "12"}},
          {{"CLIENT_ID", "2"}, {"STATEMENT_ID", "13"}}}},
        {asDef<CCAuthFileDefObj, ccAuthFileDef>,
         "w9ccauth",
         0,
         "CLIENT_ID",
         {{{"CLIENT_ID", "1"}, {"STATUS", "A"}, {"CC_TRANS_ID", "t1"}},
          {{"CLIENT_ID", "1"}, {"STATUS", "D"}, {"CC_TRANS_ID", "t2"}},
          {{"CLIENT_ID", "1"}, {"STATUS", "X"}, {"CC_TRANS_ID", "t3"}},
          {{"CLIENT_ID", "2"}, {"STATUS", "A"}, {"CC_TRANS_ID", "t4"}}}},
    };
}

// Fixture for the delete tests. A test adds clients through ClientFileObj, writes the dependent
// rows straight into their files with put(), and compares snapshots taken before and after the
// delete.
class ClientDelTest : public BillingFolderTest {
protected:
    // The client ID format is static and would carry over into other tests, so the values found
    // here are kept for TearDown. The fixed format makes the ID text the same on each run.
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    // Undoes the global switches here and not at the end of the tests that set them, because a
    // failed ASSERT leaves the test body early. The environment variable and the ID format belong
    // to the whole process as well. The base class is torn down last, mirroring SetUp.
    void TearDown() override {
        gv->gvKQInstalled = gv->gvTRInstalled = gv->gvAPInstalled = 0;
        gv->gvProgramId = 0;
        globalsWB().gvKDRIntegration = 0;
        platform::unsetEnv("whviOpt");
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Puts a client number into the text form the field itself produces, so it can be compared
    // with what RawFile::get returns. The text can begin with blanks, which is why the tests that
    // build messages strip them first.
    static std::string id(const char* text) { return ClientIdFld(text).cvtToStr(); }
    // Adds one client from a set of default fields. It works in the file's own record, so whatever
    // client was current in that file object is replaced, and a test has to call searchMain before
    // it deletes.
    static void addClient(ClientFileObj& file, const char* clientId, const Values& more = {}) {
        ClientRecObj& c = *file.clientRec();
        c.initializeRecord();
        for (const auto& [name, value] : Values{{"Client_ID", clientId},
                                                {"Desc", "Work"},
                                                {"Prim_Tkpr", "3"},
                                                {"Category", "1"},
                                                {"Date_Open", "01/15/2026"}})
            c.fldRef(name).cvtFromStr(value);
        // Applied after the defaults, so a field named in both ends up with the caller's value.
        for (const auto& [name, value] : more) c.fldRef(name).cvtFromStr(value);
        // A fatal assertion returns from this helper alone: the test is marked as failed but its
        // body runs on. It is also why the helper returns void.
        ASSERT_TRUE(file.addRecordPF());
    }
    // Replaces the whole content of the listed files and leaves other files alone. It has to run
    // after addClient, or the entries made by a later add would be mixed in with the rows.
    static void put(const std::vector<FileRows>& files) {
        for (const FileRows& f : files) {
            SCOPED_TRACE(f.name);
            RawFile raw(f.def(), f.name, f.flags);
            raw.removeAll();  // the add's own bill-to entries give way to these
            for (const Values& row : f.rows) raw.add(row);
        }
    }
    // Every file's records: the client they belong to and their bytes.
    using Snapshot = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
    // A file without records gets no entry at all, since the map entry is created by the first
    // record stored. Callers must allow for that or be sure a record is left. The skip name leaves
    // out a file that cannot be read at that moment.
    static Snapshot snapshot(const std::vector<FileRows>& files, const char* skip = "") {
        Snapshot out;
        for (const FileRows& f : files) {
            if (std::string(f.name) == skip) continue;
            RawFile raw(f.def(), f.name, f.flags);
            // Both snapshots are read through the same index, so that the lists can be compared
            // element by element instead of as sets.
            raw.setIndex(1);
            raw.clearRecord();
            // The first step positions on the start of the index and later ones move on; the loop
            // ends when stepRecord finds no further record.
            for (int d = CT_FIRST; raw.stepRecord(d); d = CT_NEXT)
                out[f.name].emplace_back(raw.get(f.idField), std::string(raw.rec()->bytes()));
        }
        return out;
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
    FakePracticeLinks practice_;
    FakeLedgerLinks ledgerLinks_;
};

TEST_F(ClientDelTest, DeletingAClientTakesEverythingOfItAndOnlyThePointersAtItsTables) {
    // Installed before the clients are added, because the end of the test expects client 2 in the
    // KQCLIENT copy and relies on the adds to have put it there.
    PracticeInstalled practice(&practice_);
    LedgerInstalled ledger(&ledgerLinks_);
    gv->gvKQInstalled = 1;
    gv->gvAPInstalled = 1;
    ClientFileObj file(0);
    for (const char* c : {"1", "2", "3"}) addClient(file, c);
    const std::vector<FileRows> files = dependentFiles();
    put(files);
    // Sequence number of client 1's one archive row with SOURCE A. It must be read before the
    // delete, as the row is gone afterwards, and is later compared with what the ledger link was
    // told to delete. The other archive row of client 1 has SOURCE B and must not show up there.
    uint32_t payablesArchive = 0;
    {
        RawFile arch(archFileDef(), "w9arch", CT_OPEN_VARLEN);
        arch.setIndex(1);
        arch.clearRecord();
        for (int d = CT_FIRST; arch.stepRecord(d); d = CT_NEXT)
            if (arch.get("CLIENT_ID") == id("1") && arch.get("SOURCE") == "A")
                payablesArchive = arch.getCurrSeqNo();
    }
    // Zero means the loop found no such row, and the check on the ledger link further down would
    // then prove nothing.
    ASSERT_NE(payablesArchive, 0u);
    const Snapshot before = snapshot(files);

    // Calls deleteRecord directly, so the test finds and locks the client itself. This also goes
    // past the refusals of deleteRecordPF, which would otherwise stop at the rows of clients 2 and
    // 3 that point at client 1.
    ASSERT_TRUE(file.searchMain("1"));
    ASSERT_TRUE(file.lockRecord(0));
    EXPECT_TRUE(file.deleteRecord());
    file.unlockRecord();
    EXPECT_TRUE(handler_.reports.empty());

    const Snapshot after = snapshot(files);
    for (const FileRows& f : files) {
        SCOPED_TRACE(f.name);
        // What should be left, worked out from the earlier snapshot. In w9clrate client 1's row
        // goes as its own and client 2's because it shares client 1's table, so client 3's row is
        // the one expected. In w9split 1 with 2 and 3 with 1 go, and 2 with 4 stays.
        std::vector<std::pair<std::string, std::string>> want;
        for (const auto& [client, bytes] : before.at(f.name)) {
            if (client == id("1")) continue;
            // The records that point at client 1's tables or name it as a
            // split client go with it.
            RawFile probe(f.def(), f.name, f.flags);
            // Loads the stored bytes back into a record of the same definition, so single fields
            // can be read by name without going to the file again.
            probe.rec()->loadBytes(bytes);
            // Asks the definition first, because few of these files have the field and get()
            // should not be called for one that is absent.
            if (probe.fileDef()->searchFldName("SHARED_CLIENT_ID") &&
                probe.get("SHARED_CLIENT_ID") == id("1"))
                continue;
            if (probe.fileDef()->searchFldName("SPLIT_CLIENT_ID") && probe.get("SPLIT_CLIENT_ID") == id("1"))
                continue;
            want.emplace_back(client, bytes);
        }
        // Splits what is left into other clients' records, which must match byte for byte and in
        // order, and records still carrying client 1's ID, which are allowed in one file.
        std::vector<std::pair<std::string, std::string>> kept;
        std::vector<std::string> voided;
        // The count check covers a file that has lost its last record and so is missing from the
        // snapshot. Both branches yield a temporary list, which the range-for keeps alive for the
        // length of the loop.
        for (const auto& [client, bytes] : after.count(f.name) ? after.at(f.name) : decltype(kept){}) {
            if (client != id("1")) {
                kept.emplace_back(client, bytes);
                continue;
            }
            RawFile probe(f.def(), f.name, f.flags);
            probe.rec()->loadBytes(bytes);
            voided.push_back(probe.get("CC_TRANS_ID") + "=" + probe.get("STATUS"));
        }
        EXPECT_EQ(kept, want);
        // Card authorizations are the exception: client 1's records stay in the file but end with
        // status X. Of the three rows, t1 changes from A and t2 from D, while t3 had X already. In
        // the other files a leftover record of client 1 is a failure.
        if (std::string(f.name) == "w9ccauth")
            EXPECT_EQ(voided, (std::vector<std::string>{"t1=X", "t2=X", "t3=X"}));
        else
            EXPECT_TRUE(voided.empty());
    }
    // Compares the whole list, so a second call, or one for the archive row with SOURCE B, would
    // fail too.
    EXPECT_EQ(ledgerLinks_.deleted, (std::vector<std::pair<char, int32_t>>{{'A', int32_t(payablesArchive)}}));
    // Starts the searches from an empty record, so that the deleted client's data still in the
    // buffer cannot influence the result.
    file.clearRecord();
    EXPECT_FALSE(file.searchMain("1"));
    EXPECT_TRUE(file.searchMain("2"));
    auto mirror = practice_.open("KQCLIENT");
    EXPECT_FALSE(mirror->find({{"Client_ID", id("1").c_str()}}));
    EXPECT_TRUE(mirror->find({{"Client_ID", id("2").c_str()}}));
}

// The counterpart of the full delete, on the same rows. With deleteRateRecords at 0 three of the
// files lose client 1's rows; the others, including the rows that point at client 1 and the card
// authorizations, must come back byte for byte unchanged.
TEST_F(ClientDelTest, WithoutTheRateSwitchOnlyNotesPairsTrustAndTheClientGo) {
    ClientFileObj file(0);
    for (const char* c : {"1", "2"}) addClient(file, c);
    const std::vector<FileRows> files = dependentFiles();
    put(files);
    const Snapshot before = snapshot(files);
    file.deleteRateRecords = 0;
    ASSERT_TRUE(file.searchMain("1"));
    ASSERT_TRUE(file.lockRecord(0));
    EXPECT_TRUE(file.deleteRecord());
    file.unlockRecord();
    const Snapshot after = snapshot(files);
    for (const FileRows& f : files) {
        SCOPED_TRACE(f.name);
        const std::string name = f.name;
        // A copy, since the expectation is made by erasing client 1's rows from it. In w9note, for
        // example, the two rows of client 1 go and client 2's is left.
        auto want = before.at(f.name);
        if (name == "w9note" || name == "w9seccas" || name == "w9f9clnt")
            std::erase_if(want, [](const auto& r) { return r.first == id("1"); });
        EXPECT_EQ(after.at(f.name), want);
    }
    EXPECT_FALSE(file.searchMain("1"));
}

// Makes the delete fail in two different ways and checks that nothing of it remains. Both cases
// use the same client 1 without adding it again, so the second also depends on the first having
// been undone completely.
TEST_F(ClientDelTest, ARefusalOrFailureHalfwayLeavesEveryFileAsItWas) {
    PracticeInstalled practice(&practice_);
    gv->gvKQInstalled = 1;
    // Nothing points at client 1's tables here, so the delete is not refused.
    std::vector<FileRows> files = dependentFiles();
    // Drops the four rows that point at client 1. With them in place deleteRecordPF would stop at
    // a refusal and the failures under test would not be reached.
    for (FileRows& f : files)
        std::erase_if(f.rows, [](const Values& row) {
            for (const auto& [name, value] : row)
                if ((std::string(name) == "SHARED_CLIENT_ID" || std::string(name) == "SPLIT_CLIENT_ID") &&
                    std::string(value) == "1")
                    return true;
            return false;
        });
    struct Case {
        const char* what;
        bool refuseMirror;
        bool damageTracking;
    };
    const Case cases[] = {{"a damaged tracking file", false, true},
                          {"the practice copy refuses its delete", true, false}};
    ClientFileObj file(0);
    for (const char* c : {"1", "2"}) addClient(file, c);
    put(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in both cases, not just where it is true, so one case's setting does not carry
        // over into the next.
        practice_.refusing["KQCLIENT"] = c.refuseMirror;
        // The good bytes are kept before the damage and written back at the end of the pass, so
        // the next case starts with a readable tracking file.
        const std::string tracking = fileBytes("w9strack.dat");
        if (c.damageTracking) putFile("w9strack.dat", std::string(4096, 'x'));
        // Taken after the damage and without w9strack, which cannot be read as a data file while
        // it is overwritten. The later snapshot leaves it out too, to stay comparable.
        const Snapshot before = snapshot(files, "w9strack");
        handler_.clear();
        // The dependent rows bring up the warning box. It has to be answered with Yes, or the
        // delete would end there without meeting the failure.
        ui_.scriptAnswer(ui::IDYES);
        ASSERT_TRUE(file.searchMain("1"));
        EXPECT_EQ(file.deleteRecordPF(), 0);
        EXPECT_FALSE(handler_.reports.empty());  // the failure was reported
        // No transaction may be left open after the failure, or later writes would end up inside
        // it.
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_EQ(snapshot(files, "w9strack"), before);
        file.clearRecord();
        EXPECT_TRUE(file.searchMain("1"));
        // deleteRecordPF takes its own lock, unlike the tests that call deleteRecord, and must
        // release it on the failing path as well.
        EXPECT_FALSE(file.isClientLocked());
        auto mirror = practice_.open("KQCLIENT");
        // The copy in the practice files has to be intact too, not just the billing files.
        EXPECT_TRUE(mirror->find({{"Client_ID", id("1").c_str()}}));
        putFile("w9strack.dat", tracking);
    }
}

// The reasons pile up from case to case and are not removed in between. As each new one must hide
// the earlier ones, the cases run in reverse of the order of checking: the fee rate table, added
// last, is checked first, and the split client, added first, is checked last.
TEST_F(ClientDelTest, OnlyTheFirstApplicableRefusalIsShownAndNothingIsDeleted) {
    LedgerInstalled ledger(&ledgerLinks_);
    // Both switches are on from the start and refuse nothing by themselves: the first case still
    // gets the split client message, as no matching records exist yet.
    gv->gvTRInstalled = 1;
    globalsWB().gvKDRIntegration = 1;
    ClientFileObj file(0);
    for (const char* c : {"1", "2", "3"}) addClient(file, c);
    const std::string label = globalsWB().gvClientPrompt;
    // Each step adds a reason that comes before the ones already there.
    struct Case {
        const char* what;
        std::function<void()> add;
        std::string message;
    };
    const Case cases[] = {
        {"split client of another",
         [] {
             RawFile(splitFileDef(), "w9split").add({{"MAIN_CLIENT_ID", "3"}, {"SPLIT_CLIENT_ID", "1"}});
         },
         "Client is specified as a split fee client for client " +
             id("3").substr(id("3").find_first_not_of(' ')) + ". Client cannot be deleted."},
        {"costs and client funds under the general ledger",
         [] {
             RawFile(costFileDef(), "w9cost", CT_OPEN_VARLEN).add({{"CLIENT_ID", "1"}, {"REF_NUM", "1"}});
             RawFile(fundFileDef(), "w9fund", CT_OPEN_VARLEN)
                 .add({{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", "1"}});
         },
         "WIP Cost and Client Funds transactions exist for this " + label + ".  This " + label +
             " must be deleted via Vanto."},
        {"trust accounts", [this] { ledgerLinks_.trustClients.insert(id("1")); },
         "Trust accounts exist for this " + label + ".  It cannot be deleted."},
        {"cost rate table shared",
         [] {
             RawFile(costRateFileDef(), "w9costrt").add({{"CLIENT_ID", "2"}, {"SHARED_CLIENT_ID", "1"}});
         },
         "This " + label + " is currently sharing its cost rate table and cannot be deleted."},
        {"fee compensation rules shared",
         [] {
             RawFile(raTkRuleFileDef(), "w9emplra", CT_OPEN_VARLEN)
                 .add({{"CLIENT_ID", "2"}, {"SHARED_CLIENT_ID", "1"}});
         },
         "This " + label + " is currently sharing its fee compensation rules table and cannot be deleted."},
        {"fee rate table shared",
         [] {
             RawFile(clntRateFileDef(), "w9clrate").add({{"CLIENT_ID", "3"}, {"SHARED_CLIENT_ID", "1"}});
         },
         "This " + label + " is currently sharing its fee rate table and cannot be deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.add();
        // Drops the message of the case before, so the count below covers this delete alone.
        ui_.clear();
        ASSERT_TRUE(file.searchMain("1"));
        EXPECT_EQ(file.deleteRecordPF(), 0);
        const auto shown = ui_.messages();
        // Exactly one box means that no second refusal and no delete warning followed. It is an
        // ASSERT because the next line reads the first element.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        file.clearRecord();
        // The client must still be found; the next case needs it as well.
        EXPECT_TRUE(file.searchMain("1"));
    }
}

// Covers the eight combinations of the three flags. The prefix WIP appears once, two kinds are
// joined by "and", three take commas with one before the "and", and no kind at all gives an empty
// text.
TEST_F(ClientDelTest, TheWorkInProcessKindsReadAsASentence) {
    struct Case {
        bool costs, payments, funds;
        const char* text;
    };
    const Case cases[] = {
        {false, false, false, ""},
        {true, false, false, "WIP Cost"},
        {false, true, false, "WIP Payment"},
        {false, false, true, "WIP Client Funds"},
        {true, true, false, "WIP Cost and Payment"},
        {true, false, true, "WIP Cost and Client Funds"},
        {false, true, true, "WIP Payment and Client Funds"},
        {true, true, true, "WIP Cost, Payment, and Client Funds"},
    };
    for (const Case& c : cases) EXPECT_EQ(buildWipCPFMsg(c.costs, c.payments, c.funds), c.text);
}

// Runs deleteRecordPF on a new client per case. A ledger reference number adds the billing and
// productivity item, fee or payment rows work-in-process, a w9split row split fee billing, and an
// archive row archived. Clients 4 and 5 differ in One_Time_Fund_Bill alone: Y brings the fund
// balance warning, N brings none.
TEST_F(ClientDelTest, TheWarningNamesWhatWillBeLostAndTheAnswerDecides) {
    const std::string label = globalsWB().gvClientPrompt;
    struct Case {
        const char* client;
        Values fields;  // of the client record
        std::vector<FileRows> files;
        int programId;
        const char* whviOpt;  // null: not set
        int answer;           // scripted; 0: no box expected
        // Begins with a blank because it is joined directly to the comma in the message. For
        // client 3 the fund balance follows the finished list with an "and" of its own, which is
        // why that text has two.
        const char* lost;     // the items named; null: no warning
        // The return value of deleteRecordPF: 1 when the client was deleted, 0 when the answer was
        // No.
        int result;
    };
    // Client 6 has a ledger reference number and would get the warning, but the word
    // NODELCLNTPROMPT in whviOpt suppresses it, even among other words, and the delete goes ahead
    // unasked.
    const Case cases[] = {
        {"1",
         {{"Ledg_Reference_Num", "4"}},
         {{asDef<FeeFileDefObj, feeFileDef>,
           "w9fee",
           CT_OPEN_VARLEN,
           "CLIENT_ID",
           {{{"CLIENT_ID", "1"}, {"REF_NUM", "1"}}}}},
         0,
         nullptr,
         ui::IDNO,
         " certain billing and productivity and work-in-process",
         0},
        {"2",
         {},
         {{asDef<FeeFileDefObj, feeFileDef>,
           "w9fee",
           CT_OPEN_VARLEN,
           "CLIENT_ID",
           {{{"CLIENT_ID", "2"}, {"REF_NUM", "1"}}}},
          {asDef<SplitFileDefObj, splitFileDef>,
           "w9split",
           0,
           "MAIN_CLIENT_ID",
           {{{"MAIN_CLIENT_ID", "2"}, {"SPLIT_CLIENT_ID", "9"}}}}},
         2,
         nullptr,
         ui::IDYES,
         " work-in-process and split fee billing",
         1},
        {"3",
         {{"Ledg_Reference_Num", "1"}, {"Fund_Balance", "12.5"}},
         {{asDef<PymtFileDefObj, pymtFileDef>,
           "w9pymt",
           CT_OPEN_VARLEN,
           "CLIENT_ID",
           {{{"CLIENT_ID", "3"}, {"REF_NUM", "1"}}}},
          {asDef<SplitFileDefObj, splitFileDef>,
           "w9split",
           0,
           "MAIN_CLIENT_ID",
           {{{"MAIN_CLIENT_ID", "3"}, {"SPLIT_CLIENT_ID", "8"}}}},
          {asDef<ArchFileDefObj, archFileDef>,
           "w9arch",
           CT_OPEN_VARLEN,
           "CLIENT_ID",
           {{{"CLIENT_ID", "3"}, {"REC_TYPE", "F"}}}}},
         0,
         nullptr,
         ui::IDYES,
         " certain billing and productivity, work-in-process, split fee billing and archived and fund "
         "balance",
         1},
        {"4",
         {{"One_Time_Fund_Bill", "Y"}, {"Replenish_Below", "5"}},
         {},
         0,
         nullptr,
         ui::IDYES,
         " fund balance",
         1},
        {"5", {{"One_Time_Fund_Bill", "N"}, {"Replenish_Below", "5"}}, {}, 0, nullptr, 0, nullptr, 1},
        {"6", {{"Ledg_Reference_Num", "2"}}, {}, 0, "debug NODELCLNTPROMPT quiet", 0, nullptr, 1},
    };
    ClientFileObj file(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        addClient(file, c.client, c.fields);
        put(c.files);
        // Program ID and environment variable are set anew on each pass, with the variable removed
        // where the case has none, so that no case runs under the settings of an earlier one.
        gv->gvProgramId = c.programId;
        if (c.whviOpt)
            platform::setEnv("whviOpt", c.whviOpt);
        else
            platform::unsetEnv("whviOpt");
        ui_.clear();
        // Where no box is expected no answer is scripted, and the message list is checked to be
        // empty further down.
        if (c.answer) ui_.scriptAnswer(c.answer);
        ASSERT_TRUE(file.searchMain(c.client));
        EXPECT_EQ(file.deleteRecordPF(), c.result);
        const auto shown = ui_.messages();
        if (!c.lost) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            // Under program ID 2 the closing question uses the practice label for the client,
            // while the rest of the message keeps the billing prompt.
            const std::string term = c.programId == 2 ? globalsKQ().clientLabel : label;
            const std::string clientText = id(c.client).substr(id(c.client).find_first_not_of(' '));
            EXPECT_EQ(shown[0].text, "Warning: If you delete this Vanto " + label + "," + c.lost +
                                         " information for " + label + " " + clientText +
                                         " will be lost.\nRefer to 'Deleting a Client' in Vanto Help for "
                                         "details.\n\nAre you sure you want to delete the " +
                                         term + "?");
            // The low four bits of the style select the buttons; the mask leaves other style bits
            // out of the comparison.
            EXPECT_EQ(shown[0].style & 0xF, 4);  // Yes and No
        }
        file.clearRecord();
        // Ties the return value to the file: the client must still be found exactly when the
        // result was 0.
        EXPECT_EQ(file.searchMain(c.client), c.result == 0);
    }
    // Checked once after the loop: neither the deletes nor the declined one may have reported an
    // error.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

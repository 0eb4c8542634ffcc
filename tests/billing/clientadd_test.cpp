// Adding and updating billing clients through their file: the defaults an
// add gives, the name lookups of secured clients, the practice copy, the
// shared rule record, the funds counter, the link line, a refused add that
// writes nothing else, the plain add of a file opened to copy records, the
// trust records' alpha search on an update, and the default record of a new
// matter made from a model client.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "billing/billto.h"
#include "billing/client.h"
#include "billing/clientfile.h"
#include "billing/cost.h"
#include "billing/custom.h"
#include "billing/fee.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/note.h"
#include "billing/payment.h"
#include "billing/rates.h"
#include "billing/trustlink.h"
#include "billing/vantokq.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/syncfile.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "support/temp_folder.h"

namespace {

using namespace billingtest;

// A file through the record layer alone, to set up and read back what the
// client file writes elsewhere.
class RawFile : public CtFileObj {
public:
    // The definition is kept by pointer, so the FileDefObj passed in must outlive this object. The
    // record is made after the file is open, and rec_ merely points at the one own_ holds.
    RawFile(FileDefObj& def, const char* name, uint32_t flags = 0) {
        def_ = &def;
        openFile(name, flags);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // own_ is destroyed after this body but before the base class destructor runs, so rec_ is
    // emptied here; otherwise the base would be left pointing at a record that is gone.
    ~RawFile() override { rec_ = nullptr; }
    // The record is initialized first, so a field not named in values gets its initial value and
    // nothing is carried over from the previous add. A failed ASSERT_TRUE leaves this helper, not
    // the test that called it.
    void add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        for (const auto& [name, value] : values) rec_->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(addRecordPF());
    }
    // Every record in the order of index 1, as the texts of the fields asked for.
    std::vector<std::string> all(std::vector<const char*> fields) {
        std::vector<std::string> out;
        // Walking by index 1 makes the result independent of the order in which the records were
        // added, so tests can compare whole lists.
        setIndex(1);
        clearRecord();
        // The first step asks for CT_FIRST and the later ones for CT_NEXT. An empty file fails the
        // first step and gives an empty list.
        for (int d = CT_FIRST; stepRecord(d); d = CT_NEXT) {
            // Texts are joined with a bar, such as "1|S| |120.00|0.00". The bar is added once the
            // row holds some text, so the first field asked for should be one that is not empty,
            // such as an id or a reference number.
            std::string row;
            for (const char* f : fields)
                row += std::string(row.empty() ? "" : "|") + rec_->fldRef(f).cvtToStr();
            out.push_back(row);
        }
        return out;
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

// Describes a file with a single SHORTVAL field that is also its one index key. That is enough for
// the timekeeper and category files, of which these tests need just the code numbers.
class CodeDef : public FileDefObj {
public:
    // The pointer is stored, not the text, so the key must stay valid as long as the definition
    // does; string literals do.
    explicit CodeDef(const char* key) : key_(key) {}
    void addFieldsIndexes() override {
        const FldRow fields[] = {{.name = key_, .desc = key_, .type = SHORTVAL}};
        const IdxRow index[] = {{.name = nullptr, .segs = {{key_}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, index);
    }

private:
    const char* key_;
};

// Takes the place of the real trust updater and writes down each call as "id=alpha", so a test can
// check both how often it was called and with what.
class RecordingTrust : public TrustClientUpdater {
public:
    void updateAlphaSearch(const std::string& clientId, const std::string& alpha) override {
        calls.push_back(clientId + "=" + alpha);
    }
    std::vector<std::string> calls;
};

// Gives each test a fixed client id format and known first codes: timekeeper 3 and category 4. The
// global switches a test turns on are turned off again in TearDown.
class ClientAddTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        // The id format is static to ClientIdFld and outlives the test, so the old letter and
        // decimals are saved here and put back in TearDown.
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        // With this format the id "1" is stored as a longer text, which is why expected values are
        // built with ClientIdFld("1").cvtToStr() and not written as a bare "1".
        ClientIdFld::setStaticVars('N', 2);
        // Timekeepers 3 and 8, categories 4 and 6.
        CodeDef tkprDef("EMPL"), catDef("CATEGORY_NUMBER");
        {
            // The higher code goes in first in both files. Getting 3 and 4 below therefore shows
            // that "first" means lowest in key order, not first added.
            RawFile tkprs(tkprDef, "w9empl");
            tkprs.add({{"EMPL", "8"}});
            tkprs.add({{"EMPL", "3"}});
            RawFile cats(catDef, "w9cat");
            cats.add({{"CATEGORY_NUMBER", "6"}});
            cats.add({{"CATEGORY_NUMBER", "4"}});
        }
        // The defaults that later tests expect rest on these two values, so a setup that went
        // wrong stops here and not in a test about something else.
        ASSERT_EQ(get1stTimekeeper(true), 3);
        ASSERT_EQ(get1stCategory(true), 4);
    }
    // Runs after the test body, when an updater declared in the test is already destroyed. The
    // registered pointer must therefore be dropped before anything else could call through it.
    void TearDown() override {
        globalsWB().gvKQ3Integration = 0;
        gv->gvKQInstalled = 0;
        gv->gvTRInstalled = 0;
        setTrustClientUpdater(nullptr);
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Values go in as text and are converted by the field itself, so one helper serves number,
    // date and text fields alike.
    static void put(ClientFileObj& f, const char* name, const std::string& value) {
        f.clientRec()->fldRef(name).cvtFromStr(value.c_str());
    }
    static std::string text(ClientFileObj& f, const char* name) {
        return f.clientRec()->fldRef(name).cvtToStr();
    }
    // Starts the record anew, so anything else a test wants in it has to be put there after this
    // call.
    static void fresh(ClientFileObj& f, const char* id, const char* desc = "Work") {
        f.clientRec()->initializeRecord();
        put(f, "Client_ID", id);
        put(f, "Desc", desc);
    }
    // Compares by name alone: a file that appears or disappears shows up, while a change inside an
    // existing file does not. Tests that care about contents read the bytes or records as well.
    std::set<std::string> folder() const {
        std::set<std::string> names;
        // A folder that cannot be opened gives an empty set, because the condition then yields a
        // null entry at once.
        DIR* dir = opendir(native("").c_str());
        while (dirent* e = dir ? readdir(dir) : nullptr) names.insert(e->d_name);
        if (dir) closedir(dir);
        return names;
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ClientAddTest, AnAddFillsTheTimekeepersCategoryAndOpenDateItWasNotGiven) {
    // The clock is fixed so that the open date of the first case is known: month 3 and day 9 of
    // 2026 become "03/09/2026".
    clock_.setLocalTime(platform::LocalTime{2026, 3, 0, 9, 10, 0, 0, 0});
    struct Case {
        const char* id;
        const char *prim, *sec, *orig, *category, *opened;
        const char *wantPrim, *wantSec, *wantOrig, *wantCategory, *wantOpened;
    };
    // Zero and negative codes count as not given and are replaced, while positive ones stay, even
    // 9, for which no timekeeper exists. In the first row 0, 5 and -1 become 3, 5 and 3, category
    // 0 becomes 4 and the empty date becomes today. In the second, category -3 also becomes 4.
    const Case cases[] = {
        {"1", "0", "5", "-1", "0", "", "3", "5", "3", "4", "03/09/2026"},
        {"2", "2", "0", "7", "-3", "01/02/2003", "2", "3", "7", "4", "01/02/2003"},
        {"3", "9", "9", "9", "6", "12/31/1999", "9", "9", "9", "6", "12/31/1999"},
    };
    ClientFileObj file(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        fresh(file, c.id);
        put(file, "Prim_Tkpr", c.prim);
        put(file, "Sec_Tkpr", c.sec);
        put(file, "Orig_Tkpr", c.orig);
        put(file, "Category", c.category);
        put(file, "Date_Open", c.opened);
        ASSERT_TRUE(file.addRecordPF());
        // The stored form is kept, and is what a search finds.
        EXPECT_EQ(std::string(file.origRecord()->fldRef("Prim_Tkpr").cvtToStr()), c.wantPrim);
        // Emptying the record before the search makes sure the values checked below come from the
        // file and are not left over from the add.
        file.clearRecord();
        ASSERT_TRUE(file.searchMain(c.id));
        EXPECT_EQ(text(file, "Prim_Tkpr"), c.wantPrim);
        EXPECT_EQ(text(file, "Sec_Tkpr"), c.wantSec);
        EXPECT_EQ(text(file, "Orig_Tkpr"), c.wantOrig);
        EXPECT_EQ(text(file, "Category"), c.wantCategory);
        EXPECT_EQ(text(file, "Date_Open"), c.wantOpened);
        EXPECT_FALSE(file.isClientLocked());  // the add's lock is given back
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientAddTest, ASecuredClientKeepsItsNamesAsFreeTextOthersLookThemUp) {
    ClientFileObj file(0);
    // No secured-client entries here: the user sees every client.
    file.allRecordsValid = 1;
    // Client 1 is added secured and then opened up, client 2 the other way round, so the change is
    // tested in both directions.
    for (bool secured : {true, false}) {
        SCOPED_TRACE(secured);
        fresh(file, secured ? "1" : "2");
        file.clientRec()->setSecureClient(secured);
        put(file, "Name", "Doe/John");
        put(file, "Contact", "Roe/Jane");
        ASSERT_TRUE(file.addRecordPF());
        file.clearRecord();
        ASSERT_TRUE(file.searchMain(secured ? "1" : "2"));
        for (const char* name : {"Name", "Contact"}) {
            // A cast to a reference throws if the field is not a RelPtyFld, so a changed field
            // type fails the test here.
            auto& party = dynamic_cast<RelPtyFld&>(file.clientRec()->fldRef(name));
            EXPECT_EQ(party.isLookup(), !secured) << name;
        }
        // An update makes the markers follow a change of the secured state.
        file.clientRec()->setSecureClient(!secured);
        // The names themselves are not touched between the search and this update. The secured
        // state alone has to make the update set the lookup markers again.
        ASSERT_TRUE(file.updateRecord());
        file.clearRecord();
        ASSERT_TRUE(file.searchMain(secured ? "1" : "2"));
        // The state was turned round before the update, so the marker now equals the original
        // secured value: client 1, first secured, ends as a lookup.
        EXPECT_EQ(dynamic_cast<RelPtyFld&>(file.clientRec()->fldRef("Name")).isLookup(), secured);
    }
}

TEST_F(ClientAddTest, AnAddWritesTheSharedRuleTheFundsCounterThePracticeCopyAndTheLinkLine) {
    FakePracticeLinks practice;
    // Declared after practice, so it is destroyed first, while the links object it was given still
    // exists.
    PracticeInstalled installed(&practice);
    gv->gvKQInstalled = 1;
    globalsWB().gvKQ3Integration = 1;
    {
        // Client 1 has fund records 3 and 9, and client 2 has 40. The counter of client 1 must
        // become 9, the highest of its own records, and client 5, which has none, must stay at 0.
        RawFile funds(fundFileDef(), "w9fund", CT_OPEN_VARLEN);
        for (const char* ref : {"3", "9"}) funds.add({{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", ref}});
        funds.add({{"CLIENT_ID", "2"}, {"REFERENCE_NUMBER", "40"}});
    }
    ClientFileObj file(0);
    fresh(file, "1", "First matter");
    file.clientRec()->sharedRuleClientId = ClientIdFld("77");
    ASSERT_TRUE(file.addRecordPF());
    // A successful add empties the id once the rule record is written. The id thus marks a rule
    // still to be made, and a refused add leaves it filled.
    EXPECT_TRUE(file.clientRec()->sharedRuleClientId.isEmpty());
    fresh(file, "5", "No funds, no rule");
    ASSERT_TRUE(file.addRecordPF());

    RawFile rules(raTkRuleFileDef(), "w9emplra");
    // Two clients were added but one rule record is expected, since client 5 had no shared rule
    // id.
    EXPECT_EQ(rules.all({"CLIENT_ID", "SHARED_CLIENT_ID"}),
              std::vector<std::string>{std::string(ClientIdFld("1").cvtToStr()) + "|" +
                                       ClientIdFld("77").cvtToStr()});
    file.clearRecord();
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_EQ(text(file, "Fund_Reference_Num"), "9");
    ASSERT_TRUE(file.searchMain("5"));
    EXPECT_EQ(text(file, "Fund_Reference_Num"), "0");

    auto copy = practice.open("KQCLIENT");
    ASSERT_TRUE(copy->find({{"Client_ID", "1"}}));
    EXPECT_EQ(copy->get("Desc"), "First matter");
    // The copy holds timekeeper 3, which the test did not put in, so the practice copy has to be
    // made after the defaults are filled.
    EXPECT_EQ(copy->get("Prim_Tkpr"), "3");

    const std::string lines = fileBytes(VANTO_KQ_FILE_NAME);
    // Lines have a fixed length, so the size alone tells how many there are, and line n starts at
    // n times VANTO_KQ_LINE_LENGTH.
    ASSERT_EQ(lines.size(), 2u * VANTO_KQ_LINE_LENGTH);
    EXPECT_EQ(lines[0], 'A');
    // The letter stands at position 0 and the 12 characters of the formatted id follow it. The
    // description begins at position 63, where the 17 characters of "No funds, no rule" are read
    // back below.
    EXPECT_EQ(lines.substr(1, 12), ClientIdFld("1").cvtToStr());
    EXPECT_EQ(lines.substr(VANTO_KQ_LINE_LENGTH + 63, 17), "No funds, no rule");

    // A change appends its 'C' line; with the switch off nothing more.
    file.updateAmicus();
    globalsWB().gvKQ3Integration = 0;
    file.updateAmicus();
    fresh(file, "6");
    ASSERT_TRUE(file.addRecordPF());
    const std::string after = fileBytes(VANTO_KQ_FILE_NAME);
    // Two adds and one change make three lines. The second updateAmicus and the add of client 6
    // ran with the switch off and left no trace.
    ASSERT_EQ(after.size(), 3u * VANTO_KQ_LINE_LENGTH);
    EXPECT_EQ(after[2 * VANTO_KQ_LINE_LENGTH], 'C');
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientAddTest, ARefusedAddWritesNothingElse) {
    globalsWB().gvKQ3Integration = 1;
    ClientFileObj file(0);
    fresh(file, "1");
    // The first add runs with the switch off so that no link file exists yet. If the refused add
    // wrote one, it would show as a new name in the folder.
    globalsWB().gvKQ3Integration = 0;
    ASSERT_TRUE(file.addRecordPF());
    globalsWB().gvKQ3Integration = 1;
    {
        // Added after client 1 was stored, so its counter is still 0. A refused add that went on
        // to update the stored client's counter would turn it into 12, which the last check would
        // notice.
        RawFile funds(fundFileDef(), "w9fund", CT_OPEN_VARLEN);
        funds.add({{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", "12"}});
    }
    const std::set<std::string> before = folder();
    // Client 1 is already stored, so the repeated id makes the add fail.
    fresh(file, "1", "Same id");
    file.clientRec()->sharedRuleClientId = ClientIdFld("77");
    EXPECT_FALSE(file.addRecordPF());
    EXPECT_EQ(folder(), before);  // no rule file, no link file
    // Unlike after a successful add, the id stays in the record object, because its rule record
    // was not written.
    EXPECT_FALSE(file.clientRec()->sharedRuleClientId.isEmpty());
    file.clearRecord();
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_EQ(text(file, "Desc"), "Work");
    EXPECT_EQ(text(file, "Fund_Reference_Num"), "0");
}

TEST_F(ClientAddTest, RecordsCopiedIntoAFileOpenedToCopyWriteNoOtherFile) {
    gv->gvKQInstalled = 1;
    globalsWB().gvKQ3Integration = 1;
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    {
        // Creating the file before the folder is listed keeps the client file itself from counting
        // as a new name in the comparison.
        ClientFileObj create(0);  // the file exists before the copy
    }
    const std::set<std::string> before = folder();
    {
        // A file opened with these flags takes the plain add: no defaults, no rule record, no link
        // line and no practice copy, although the switches for the last two are on.
        ClientFileObj copy(0x8800);
        ASSERT_TRUE(copy.isOpen());
        for (int i = 1; i <= 1000; ++i) {
            fresh(copy, std::to_string(i).c_str());
            put(copy, "Prim_Tkpr", "0");
            // In an ordinary add this id would create a rule file, so it gives the folder
            // comparison below something to catch.
            copy.clientRec()->sharedRuleClientId = ClientIdFld("77");
            ASSERT_TRUE(copy.addRecordPF()) << i;
        }
    }
    EXPECT_EQ(folder(), before);
    EXPECT_TRUE(practice.opened.empty());
    // The copy leaves the indexes to be built again, as the conversion does.
    int answer = -1;
    CtFileObj::rebuildStaleIndex("w9client", &answer);
    ClientFileObj file(0);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.recordCount(), 1000);
    // The search goes through the rebuilt index, and the last id shows that the rebuild covered
    // the records up to the end of the copy.
    ASSERT_TRUE(file.searchMain("1000"));
    EXPECT_EQ(text(file, "Prim_Tkpr"), "0");  // copied as it was
}

TEST_F(ClientAddTest, AnAlphaSearchChangeReachesTheTrustRecordsOnceEvenInLetterCaseOnly) {
    RecordingTrust trust;
    setTrustClientUpdater(&trust);
    ClientFileObj file(0);
    fresh(file, "1");
    file.clientRec()->setAlphaSearch("SMITH");
    ASSERT_TRUE(file.addRecordPF());
    struct Case {
        const char* what;
        bool trustInstalled;
        const char* alpha;
        size_t calls;
    };
    // The rows build on one another, since each is compared with what the row before stored. SMITH
    // again gives no call, Smith differs in case and gives one, JONES is saved while trust is
    // switched off and gives none, and BROWN gives one.
    const Case cases[] = {
        {"unchanged", true, "SMITH", 0},
        {"letter case only", true, "Smith", 1},
        {"trust not installed", false, "JONES", 0},
        {"changed", true, "BROWN", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gv->gvTRInstalled = c.trustInstalled ? 1 : 0;
        // Calls are dropped before each row so that the count belongs to this update alone.
        trust.calls.clear();
        file.clientRec()->setAlphaSearch(c.alpha);
        ASSERT_TRUE(file.updateRecord());
        // This has to be an ASSERT: calls[0] is read below and must exist.
        ASSERT_EQ(trust.calls.size(), c.calls);
        if (c.calls) {
            EXPECT_EQ(trust.calls[0], std::string(ClientIdFld("1").cvtToStr()) + "=" + c.alpha);
        }
    }
}

TEST_F(ClientAddTest, ANewMattersDefaultsComeFromItsModelClient) {
    CustomFileObj settingsFile(0x1000);
    // These stand for the office-wide settings. Their values differ from the model's own, MODEL
    // and 10, so the result tells which source was used.
    CtRecObj& settings = *settingsFile.rec();
    settings.initializeRecord();
    settings.fldRef("BILL_FREQ_CODE").cvtFromStr("SETTINGS");
    settings.fldRef("FINANCE_CHARGE_DAYS").cvtFromStr("45");
    {
        RawFile rules(raTkRuleFileDef(), "w9emplra");
        // The rule record says that model client 10 shares the rule of client 20, and the new
        // matter has to take over that 20.
        rules.add({{"CLIENT_ID", "10"}, {"SHARED_CLIENT_ID", "20"}});
    }
    ClientFileObj file(0);
    ClntRateFileObj feeRates(&file, 0);
    CostRateFileObj costRates(&file, 0);
    {
        RawFile fee(clntRateFileDef(), "w9clrate");
        // The switch decides whether the shared id counts. With 'Y' the fee rate's 30 is carried
        // over, and with 'N' the cost rate's 31 is ignored although it is filled in.
        fee.add({{"CLIENT_ID", "10"}, {"SHARED_SWITCH", "Y"}, {"SHARED_CLIENT_ID", "30"}});
        RawFile cost(costRateFileDef(), "w9costrt");
        cost.add({{"CLIENT_ID", "10"}, {"SHARED_SWITCH", "N"}, {"SHARED_CLIENT_ID", "31"}});
    }
    {
        // The model's stored bill-to entries and statement note.
        RawFile billto(billtoFileDef(), "w9billto");
        billto.add({{"Client_ID", "10"}, {"Record_No", "0"}, {"Print_Sw", "Y"}});
        billto.add({{"Client_ID", "10"}, {"Record_No", "1"}, {"Description", "Party"}, {"Email_Sw", "Y"}});
        RawFile notes(noteFileDef(), "w9note", CT_OPEN_VARLEN);
        notes.add({{"CLIENT_ID", "10"}, {"RECORD_TYPE", "B"}, {"DESC", "statement note"}});
    }
    // An active model passes on its own billing frequency and finance charge days. An inactive one
    // passes on the settings' values for these two, while name, city, timekeeper and rate still
    // come from the model.
    for (bool inactive : {false, true}) {
        SCOPED_TRACE(inactive);
        fresh(file, "10", "Model work");
        put(file, "Name", "Doe/John");
        put(file, "Alt_City", "Springfield");
        put(file, "Prim_Tkpr", "8");
        put(file, "Hourly_Rate", "125");
        put(file, "Billing_Frequency", "MODEL");
        put(file, "Finance_Charge_Days", "10");
        put(file, "Misc_1", "not carried");
        file.clientRec()->setInactive(inactive);
        // Emptied in memory, so the two entries found afterwards must have been read from the
        // bill-to file.
        file.clientRec()->billTo.clear();
        // Neither this text nor the statement note stored for client 10 may end up in the new
        // matter, whose note has to be empty.
        file.clientRec()->noteB = "stale";

        // Works in place: the record object goes in holding the model client and comes out holding
        // the defaults of the new matter, with id and description blank.
        file.createClntDefaultRec(&feeRates, &costRates, settings);
        ClientRecObj& made = *file.clientRec();
        EXPECT_EQ(text(file, "Client_ID"), "");
        EXPECT_EQ(text(file, "Desc"), "");
        EXPECT_EQ(text(file, "Misc_1"), "");
        EXPECT_EQ(made.name(), "Doe/John");
        EXPECT_EQ(text(file, "Alt_City"), "Springfield");
        EXPECT_EQ(text(file, "Prim_Tkpr"), "8");
        EXPECT_EQ(text(file, "Hourly_Rate"), "125.00");
        EXPECT_EQ(text(file, "Billing_Frequency"), inactive ? "SETTINGS" : "MODEL");
        EXPECT_EQ(text(file, "Finance_Charge_Days"), inactive ? "45" : "10");
        EXPECT_EQ(made.billTo.count(), 2);
        ASSERT_EQ(made.billTo.m_items.size(), 2u);
        EXPECT_EQ(made.billTo.m_items[1].m_description, "Party");
        EXPECT_EQ(made.getBillToCode(), 'D');  // the default entry prints, entry 1 e-mails
        EXPECT_EQ(made.noteB, "");
        EXPECT_EQ(made.sharedRuleClientId.cvtToStr(), std::string(ClientIdFld("20").cvtToStr()));
        EXPECT_EQ(made.sharedFeeRateClientId.cvtToStr(), std::string(ClientIdFld("30").cvtToStr()));
        EXPECT_TRUE(made.sharedCostRateClientId.isEmpty());
        // The rate files are left in a state that matches the ids: the fee file stands on a
        // current record, and the cost file, whose record is not shared, on none.
        EXPECT_TRUE(feeRates.hasCurrent());
        EXPECT_FALSE(costRates.hasCurrent());
    }
    // Without rate files those steps are left out.
    fresh(file, "10");
    // The rule id is found without the rate files, because it comes from the rule file; the fee
    // rate id stays empty.
    file.createClntDefaultRec(nullptr, nullptr, settings);
    EXPECT_TRUE(file.clientRec()->sharedFeeRateClientId.isEmpty());
    EXPECT_FALSE(file.clientRec()->sharedRuleClientId.isEmpty());
}

}  // namespace

namespace {

// Every record of an open file in physical order, byte for byte.
std::vector<std::string> storedRecords(CtFileObj& file) {
    std::vector<std::string> out;
    // A file that cannot be opened gives the same empty list as one without records. Tests
    // therefore check the expected record counts before they rely on comparing two lists.
    if (!file.isOpen() || !file.rec()) return out;
    file.setIndex(-1);
    file.clearRecord();
    // The bytes are copied into a string of their own, so the next step does not change what was
    // already collected.
    for (int d = CT_FIRST; file.stepRecord(d); d = CT_NEXT) out.emplace_back(file.rec()->bytes());
    return out;
}

// Switches on the practice copy and the link file for each test and adds helpers that record the
// stored state, so that a failed add or update can be checked for having changed nothing.
class ClientUnitTest : public ClientAddTest {
protected:
    void SetUp() override {
        ClientAddTest::SetUp();
        gv->gvWBInstalled = 1;
        gv->gvKQInstalled = 1;
        globalsWB().gvKQ3Integration = 1;
    }
    // Just one switch is reset here, since the base fixture's TearDown already resets the other
    // two that SetUp turns on.
    void TearDown() override {
        gv->gvWBInstalled = 0;
        ClientAddTest::TearDown();
    }
    static BillToItem party(const char* contact) {
        BillToItem item;
        item.m_contact = contact;
        item.m_description = "Accounts payable";
        item.m_print = true;
        item.m_addrNo = 1;
        item.m_emailAddrNo = 1;
        return item;
    }
    // The client in the record object with a bill-to party and notes.
    static void withEntriesAndNotes(ClientFileObj& f, const char* id, const char* note) {
        fresh(f, id);
        // Entry 0 is the client's default billing address, so the extra party goes in as number 1
        // and the client is stored with two entries.
        f.clientRec()->billTo.setItem(1, party("Jones/Ann"));
        // Two of the four notes get a text. The 'I' and 'E' notes stay empty, and an add writes no
        // record for an empty note.
        f.clientRec()->noteN = note;
        f.clientRec()->noteB = std::string("statement ") + note;
    }
    // The records of every file a client's add or update writes.
    std::map<std::string, std::vector<std::string>> everyFile() {
        std::map<std::string, std::vector<std::string>> out;
        const struct {
            const char* name;
            FileDefObj& def;
        } own[] = {{"w9client", clientFileDef()},
                   {"w9billto", billtoFileDef()},
                   {"w9emplra", raTkRuleFileDef()},
                   {"w9fund", fundFileDef()}};
        for (const auto& f : own) {
            RawFile file(f.def, f.name, CT_OPEN_VARLEN);
            out[f.name] = storedRecords(file);
        }
        for (const char* mirrorId : {"KQCLIENT", "KQBILLTO", "KQTIMER"})
            out[mirrorId] = storedRecords(*practice_.open(mirrorId));
        return out;
    }

    // Must stay above installed_, which takes its address when it is initialized and, being
    // declared later, is destroyed first.
    FakePracticeLinks practice_;
    PracticeInstalled installed_{&practice_};
};

TEST_F(ClientUnitTest, AnAddWritesTheEntriesNotesAndCountersThatHangOnTheClient) {
    {
        RawFile fees(feeFileDef(), FEE_FILE, CT_OPEN_VARLEN);
        for (const char* ref : {"4", "11"}) fees.add({{"CLIENT_ID", "1"}, {"REF_NUM", ref}});
        fees.add({{"CLIENT_ID", "2"}, {"REF_NUM", "50"}});
        RawFile costs(costFileDef(), COST_FILE, CT_OPEN_VARLEN);
        costs.add({{"CLIENT_ID", "1"}, {"REF_NUM", "7"}});
        RawFile payments(pymtFileDef(), PYMT_FILE, CT_OPEN_VARLEN);
        payments.add({{"CLIENT_ID", "2"}, {"REF_NUM", "9"}});
    }
    ClientFileObj file(0);
    struct Case {
        const char* id;
        const char *fee, *cost, *payment;  // the counters afterwards (each started at 3)
    };
    // A counter rises to the highest reference number stored for its own client and otherwise
    // stays at 3. Client 1 has fees 4 and 11 and gets 11, cost 7 gives 7, and having no payments
    // leaves 3. Client 3 has no records, so all three stay.
    const Case cases[] = {{"1", "11", "7", "3"}, {"2", "50", "3", "9"}, {"3", "3", "3", "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        withEntriesAndNotes(file, c.id, c.id);
        for (const char* counter : {"Fee_Reference_Num", "Cost_Reference_Num", "Pymt_Reference_Num"})
            put(file, counter, "3");
        ASSERT_TRUE(file.addRecordPF());
        EXPECT_FALSE(file.isClientLocked());
        file.clearRecord();
        ASSERT_TRUE(file.searchMain(c.id));
        EXPECT_EQ(text(file, "Fee_Reference_Num"), c.fee);
        EXPECT_EQ(text(file, "Cost_Reference_Num"), c.cost);
        EXPECT_EQ(text(file, "Pymt_Reference_Num"), c.payment);
    }
    EXPECT_FALSE(file.noteFile);  // opened for the notes only

    const std::string one = ClientIdFld("1").cvtToStr();
    RawFile billto(billtoFileDef(), "w9billto");
    const auto entries =
        billto.all({"Client_ID", "Record_No", "Description", "Contact", "Contact_Lookup_Sw"});
    // Three clients with a default entry and one party each.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0], one + "|0|Default Billing Address for this Matter||N");
    // The client is not secured, so the contact is marked as a lookup with 'Y', whereas the
    // default entry above has no contact and carries 'N'.
    EXPECT_EQ(entries[1], one + "|1|Accounts payable|Jones/Ann|Y");
    RawFile notes(noteFileDef(), "w9note", CT_OPEN_VARLEN);
    const auto stored = notes.all({"CLIENT_ID", "RECORD_TYPE", "DESC"});
    ASSERT_EQ(stored.size(), 6u);  // 'I' and 'E' were empty: not written
    EXPECT_EQ(stored[0], one + "|B|statement 1");
    EXPECT_EQ(stored[1], one + "|N|1");
    // The practice copies: the client and its bill-to party, not its default entry.
    ASSERT_TRUE(practice_.open("KQCLIENT")->find({{"Client_ID", "3"}}));
    auto practiceBillto = practice_.open("KQBILLTO");
    EXPECT_TRUE(practiceBillto->find({{"Client_ID", "1"}, {"Record_No", "1"}}));
    EXPECT_FALSE(practiceBillto->find({{"Client_ID", "1"}, {"Record_No", "0"}}));

    const std::string lines = fileBytes(VANTO_KQ_FILE_NAME);
    ASSERT_EQ(lines.size(), 3u * VANTO_KQ_LINE_LENGTH);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i * VANTO_KQ_LINE_LENGTH], 'A');
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(handler_.reports.empty()) << handler_.messages().front();
}

TEST_F(ClientUnitTest, NotesAreAddedRewrittenOrLeftAsFarAsTheirTextsWereRead) {
    struct Case {
        const char* what;
        bool read;  // the note file is open: the texts were read from it
        std::vector<std::string> after;
    };
    const Case cases[] = {
        // Texts not read say nothing of an empty note: the stored one stays.
        {"not read", false, {"B|b1", "E|e1", "I|i0", "N|n0"}},
        // Texts read: an emptied client note goes, an emptied other note stays empty.
        {"read", true, {"B|b1", "E|e1", "I|"}},
    };
    ClientFileObj file(0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(++n);
        fresh(file, id.c_str());
        file.clientRec()->noteN = "n0";
        file.clientRec()->noteI = "i0";
        file.clientRec()->noteB = "b0";
        ASSERT_TRUE(file.addRecordPF());
        // An open note file is the sign that the texts in memory were read from it, so that an
        // empty text means the user removed it.
        if (c.read) file.noteFile = makeOnDemand(new NoteFileObj(&file, 0));
        file.clientRec()->noteN.clear();
        file.clientRec()->noteI.clear();
        file.clientRec()->noteB = "b1";
        file.clientRec()->noteE = "e1";
        ASSERT_TRUE(file.updateNotes());
        EXPECT_EQ(file.noteFile != nullptr, c.read);  // left as it was found

        RawFile notes(noteFileDef(), "w9note", CT_OPEN_VARLEN);
        std::vector<std::string> mine;
        // The id is cut off each row so that both cases can state their expected notes without it.
        // The bar belongs to the prefix, which leaves "B|b1".
        const std::string prefix = std::string(ClientIdFld(id.c_str()).cvtToStr()) + "|";
        for (const std::string& row : notes.all({"CLIENT_ID", "RECORD_TYPE", "DESC"}))
            if (row.compare(0, prefix.size(), prefix) == 0) mine.push_back(row.substr(prefix.size()));
        EXPECT_EQ(mine, c.after);
        // Closed again so that the next case starts from an add without an open note file.
        file.noteFile.reset();
    }
    EXPECT_TRUE(handler_.reports.empty()) << handler_.messages().front();
}

TEST_F(ClientUnitTest, AnUpdateRewritesTheStoredEntriesWhenTheClientsStateChanges) {
    struct Case {
        const char* what;
        bool wasInactive, wasSecure, inactive, secure;
        const char* storedLookup;  // Contact_Lookup_Sw of entry 1 before
        const char* lookup;        // and after
        const char* addrNo;        // Addr_No of entry 1 after
    };
    // The client's address number is 4 and the entry's is 2, so 4 afterwards means the entry took
    // the client's address, which happens when the client is made inactive. Becoming secured turns
    // the lookup off and ending it turns the lookup on. In the last row the stored 'N' stays
    // although the client is not secured: without a change the entries are not rewritten.
    const Case cases[] = {
        {"made inactive", false, false, true, false, "N", "Y", "4"},
        {"made active again", true, false, false, false, "N", "N", "2"},
        {"secured", false, false, false, true, "Y", "N", "2"},
        {"no longer secured", false, true, false, false, "N", "Y", "2"},
        {"nothing changed", false, false, false, false, "N", "N", "2"},
    };
    ClientFileObj file(0);
    file.allRecordsValid = 1;  // the secured clients are read back as well
    BilltoFileObj billto(&file, 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(++n);
        fresh(file, id.c_str());
        put(file, "Addr_No", "4");
        file.clientRec()->setInactive(c.wasInactive);
        file.clientRec()->setSecureClient(c.wasSecure);
        ASSERT_TRUE(file.addRecordPF());  // its default entry

        // Entry 1 is written directly through the bill-to file, so its lookup switch and address
        // can differ from what the client's own add would have stored.
        billto.rec()->initializeRecord();
        for (const auto& [name, value] : {std::pair{"Client_ID", id.c_str()},
                                          {"Record_No", "1"},
                                          {"Contact", "Jones/Ann"},
                                          {"Contact_Lookup_Sw", c.storedLookup},
                                          {"Addr_No", "2"},
                                          {"Alt_Addr1", "1 Stored Way"}})
            billto.rec()->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(billto.addRecordPF());

        file.clearRecord();
        ASSERT_TRUE(file.searchMain(id.c_str()));
        file.clientRec()->billTo.clear();  // none in memory: the stored ones are read
        file.clientRec()->setInactive(c.inactive);
        file.clientRec()->setSecureClient(c.secure);
        ASSERT_TRUE(file.updateRecord());
        // The update handles the stored entries without loading them into the client's record
        // object.
        EXPECT_TRUE(file.clientRec()->billTo.empty());

        // The default entry comes first and the party second. The check of Record_No below
        // confirms that the step reached entry 1.
        ASSERT_TRUE(billto.stepByClient(CT_FIRST));
        ASSERT_TRUE(billto.stepByClient(CT_NEXT));
        EXPECT_EQ(std::string(billto.rec()->fldRef("Record_No").cvtToStr()), "1");
        EXPECT_EQ(std::string(billto.rec()->fldRef("Contact_Lookup_Sw").cvtToStr()), c.lookup);
        EXPECT_EQ(std::string(billto.rec()->fldRef("Addr_No").cvtToStr()), c.addrNo);
    }
}

TEST_F(ClientUnitTest, ADamagedNoteFileLeavesEveryFileAsItWas) {
    ClientFileObj file(0);
    withEntriesAndNotes(file, "1", "first");
    file.clientRec()->sharedRuleClientId = ClientIdFld("77");
    ASSERT_TRUE(file.addRecordPF());
    // The add must have closed the note file again, because the next line replaces it on disk.
    ASSERT_FALSE(file.noteFile);
    putFile("w9note.dat", std::string(4096, 'x'));
    handler_.clear();

    struct Case {
        const char* what;
        bool add;     // else the whole rewrite of client 1
        bool throws;  // the fatal error ends the process, as it does outside tests
    };
    // The handler cannot be told to return again: the throwing cases come last.
    const Case cases[] = {
        {"add, error answered", true, false},
        {"rewrite, error answered", false, false},
        {"add, process ended", true, true},
        {"rewrite, process ended", false, true},
    };
    // The state is taken afresh for each case, and the counts checked below are the same each
    // time, so a case that left something behind would stop the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = everyFile();
        const std::string linksBefore = fileBytes(VANTO_KQ_FILE_NAME);
        const std::string notesBefore = fileBytes("w9note.dat");
        // What is compared: client 1, its practice copy, entries and rule record.
        ASSERT_EQ(before.at("w9client").size(), 1u);
        ASSERT_EQ(before.at("KQCLIENT").size(), 1u);
        ASSERT_EQ(before.at("w9billto").size(), 2u);
        ASSERT_EQ(before.at("KQBILLTO").size(), 1u);
        ASSERT_EQ(before.at("w9emplra").size(), 1u);
        ASSERT_EQ(linksBefore.size(), VANTO_KQ_LINE_LENGTH);
        if (c.add) {
            withEntriesAndNotes(file, "2", "second");
            file.clientRec()->sharedRuleClientId = ClientIdFld("78");
            file.clientRec()->billTo.m_items[0].m_print = false;
        } else {
            file.clearRecord();
            ASSERT_TRUE(file.searchMain("1"));
            put(file, "Desc", "Changed");
            // Together with the new description, party and note, this makes the rewrite touch the
            // client, its entries and its notes before the damaged file can make it fail.
            file.clientRec()->setInactive(true);
            file.clientRec()->billTo.init();
            file.clientRec()->billTo.setItem(1, party("Smith/Bob"));
            file.clientRec()->noteN = "changed";
        }
        if (c.throws) {
            // From here on the handler throws HandlerEnded at the fatal error, so the undoing has
            // to happen while the exception unwinds and not on an ordinary return path.
            handler_.endOnFatalCodes();
            handler_.fatalExpected = true;
            EXPECT_THROW(c.add ? file.addRecordPF() : file.updateRecordAndFiles(), testsupport::HandlerEnded);
        } else {
            EXPECT_FALSE(c.add ? file.addRecordPF() : file.updateRecordAndFiles());
        }
        EXPECT_FALSE(handler_.reports.empty());
        handler_.clear();
        // Has to hold after the exception too. A level left open would make the next add part of a
        // transaction that nobody ends.
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_FALSE(ctSession()->inTransaction());
        EXPECT_FALSE(file.noteFile);
        EXPECT_FALSE(file.isClientLocked());
        EXPECT_EQ(everyFile(), before);
        EXPECT_EQ(fileBytes(VANTO_KQ_FILE_NAME), linksBefore);
        // The damaged file is itself left byte for byte as it was; the failed attempt does not
        // recreate or repair it.
        EXPECT_EQ(fileBytes("w9note.dat"), notesBefore);
    }
    // Client 1 as its add left it.
    file.clearRecord();
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_EQ(text(file, "Desc"), "Work");
    EXPECT_FALSE(file.searchMain("2"));
}

TEST_F(ClientUnitTest, ARefusedBillToEntryGivesTheWholeChangeUp) {
    ClientFileObj file(0);
    withEntriesAndNotes(file, "1", "first");
    ASSERT_TRUE(file.addRecordPF());
    practice_.refusing["KQBILLTO"] = true;  // the practice copy of a bill-to party cannot be written
    for (bool add : {true, false}) {
        SCOPED_TRACE(add ? "add" : "update");
        const auto before = everyFile();
        const std::string linksBefore = fileBytes(VANTO_KQ_FILE_NAME);
        // In the second pass this also shows that the refused add of client 2 left neither a
        // client nor an entry behind.
        ASSERT_EQ(before.at("w9client").size(), 1u);
        ASSERT_EQ(before.at("w9billto").size(), 2u);
        if (add) {
            withEntriesAndNotes(file, "2", "second");
            EXPECT_FALSE(file.addRecordPF());
        } else {
            file.clearRecord();
            ASSERT_TRUE(file.searchMain("1"));
            put(file, "Desc", "Changed");
            // Replaces the stored party Jones/Ann by Smith/Bob, so the update has to write the
            // practice copy that is being refused.
            file.clientRec()->billTo.init();
            file.clientRec()->billTo.setItem(1, party("Smith/Bob"));
            EXPECT_FALSE(file.updateRecordAndFiles());
        }
        EXPECT_FALSE(handler_.reports.empty());
        handler_.clear();
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_FALSE(file.isClientLocked());
        EXPECT_EQ(everyFile(), before);
        EXPECT_EQ(fileBytes(VANTO_KQ_FILE_NAME), linksBefore);
    }
}

TEST_F(ClientUnitTest, ADamagedFeeFileUndoesTheEntriesNotesAndRuleRecordAlreadyWritten) {
    ClientFileObj file(0);
    withEntriesAndNotes(file, "1", "first");
    ASSERT_TRUE(file.addRecordPF());  // makes the fee file
    putFile("w9fee.dat", std::string(4096, 'x'));
    handler_.clear();
    const auto before = everyFile();
    // The note file is intact in this test, so client 2's notes can really be written and must
    // then be taken back. It is read separately because everyFile() leaves it out.
    RawFile notes(noteFileDef(), "w9note", CT_OPEN_VARLEN);
    const auto notesBefore = notes.all({"CLIENT_ID", "RECORD_TYPE", "DESC"});
    ASSERT_EQ(notesBefore.size(), 2u);

    withEntriesAndNotes(file, "2", "second");
    file.clientRec()->sharedRuleClientId = ClientIdFld("78");
    // The fee file is reached when the highest fee reference is looked up for the counter. By then
    // other records of the same add are written, so the failure has to undo them and not merely
    // stop the rest.
    EXPECT_FALSE(file.addRecordPF());
    EXPECT_FALSE(handler_.reports.empty());
    EXPECT_EQ(everyFile(), before);
    EXPECT_EQ(notes.all({"CLIENT_ID", "RECORD_TYPE", "DESC"}), notesBefore);
    // The rule record was made and undone: the next try makes it again.
    EXPECT_EQ(file.clientRec()->sharedRuleClientId.cvtToStr(), std::string(ClientIdFld("78").cvtToStr()));
}

using namespace billingtest;

TEST_F(ClientAddTest, AnAddWritesTheOpeningReceivableAndTheTrustBalances) {
    globalsWB().gvKQ3Integration = 1;
    ClientFileObj file(0);
    fresh(file, "1");
    put(file, "Date_Open", "01/15/2026");
    ClientRecObj& client = *file.clientRec();
    // An opening receivable becomes a ledger record of type 'S' and an unapplied payment one of
    // type 'P', numbered 1 and 2 in that order.
    client.arFees = MoneyFld(120.0);
    client.unappliedPymt = MoneyFld(20.0);
    client.arStmtNumber = 12;
    // The position in trustBalances becomes the BANK of the stored record. Two positions are
    // filled and two records are expected, so zero balances are not written, while the negative
    // one at position 0 is.
    client.trustBalances[4] = MoneyFld(300.0);
    client.trustBalances[0] = MoneyFld(-2.5);
    ASSERT_TRUE(file.addRecordPF());
    {
        RawFile ledger(ledgerFileDef(), "w9ledger");
        EXPECT_EQ(
            ledger.all({"REFERENCE_NUMBER", "RECORD_TYPE", "PAYMENT_TYPE", "FEE_AMOUNT", "PAYMENT_AMOUNT"}),
            (std::vector<std::string>{"1|S| |120.00|0.00", "2|P|R|0.00|20.00"}));
        RawFile trust(clientTrustFileDef(), "w9f9clnt");
        const std::string id = ClientIdFld("1").cvtToStr();
        EXPECT_EQ(trust.all({"CLIENT_ID", "BANK", "AMOUNT"}),
                  (std::vector<std::string>{id + "|0|-2.50", id + "|4|300.00"}));
    }
    file.clearRecord();
    ASSERT_TRUE(file.searchMain("1"));
    // The client keeps the last ledger number used: two records were written, so the counter is 2.
    EXPECT_EQ(text(file, "Ledg_Reference_Num"), "2");
    EXPECT_EQ(text(file, "Statement_Num"), "12");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientAddTest, AnOpeningPaymentTakenBackLeavesOutOnlyThePayment) {
    ClientFileObj file(0);
    fresh(file, "1");
    file.clientRec()->arFees = MoneyFld(100.0);
    // A negative opening payment is left out without a report and the add still succeeds. The
    // receivable of 100.00 is written as ledger record 1.
    file.clientRec()->unappliedPymt = MoneyFld(-5.0);
    EXPECT_TRUE(file.addRecordPF());
    EXPECT_TRUE(handler_.reports.empty());
    file.clearRecord();
    EXPECT_TRUE(file.searchMain("1"));
    RawFile ledger(ledgerFileDef(), "w9ledger");
    EXPECT_EQ(ledger.all({"REFERENCE_NUMBER", "RECORD_TYPE", "FEE_AMOUNT", "PAYMENT_AMOUNT"}),
              (std::vector<std::string>{"1|S|100.00|0.00"}));
}

TEST_F(ClientAddTest, ADamagedTrustFileAtTheAddsLastStepLeavesNothingOfTheAdd) {
    globalsWB().gvKQ3Integration = 1;
    ClientFileObj file(0);
    fresh(file, "1");
    file.clientRec()->arFees = MoneyFld(120.0);
    file.clientRec()->unappliedPymt = MoneyFld(20.0);
    ASSERT_TRUE(file.addRecordPF());
    // The trust balances are the last step: a damaged trust file there
    // leaves nothing of the add.
    const std::string links = fileBytes(VANTO_KQ_FILE_NAME);
    // Lets go of the trust file object this client file holds, before the file is overwritten on
    // disk.
    file.clientTrustFile.reset();
    putFile("w9f9clnt.dat", std::string(4096, 'x'));
    handler_.endOnFatalCodes();
    handler_.fatalExpected = true;
    {
        // A second client file object makes the failing add, and the block ends it before the
        // stored state is checked through the first one.
        ClientFileObj other(0);
        fresh(other, "2");
        other.clientRec()->arFees = MoneyFld(50.0);
        // Since zero balances are not written, one that is not zero is needed to make the add
        // reach for the damaged trust file.
        other.clientRec()->trustBalances[1] = MoneyFld(5.0);
        EXPECT_THROW(other.addRecordPF(), testsupport::HandlerEnded);
    }
    EXPECT_FALSE(handler_.reports.empty());
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    file.clearRecord();
    EXPECT_FALSE(file.searchMain("2"));
    RawFile ledger(ledgerFileDef(), "w9ledger");
    // Both remaining records belong to client 1, its receivable and its payment. The 50.00
    // receivable of client 2 was undone with the rest of its add.
    EXPECT_EQ(ledger.all({"REFERENCE_NUMBER"}).size(), 2u);
    EXPECT_EQ(fileBytes(VANTO_KQ_FILE_NAME), links);
}

}  // namespace

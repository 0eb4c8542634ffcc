// Adding and updating billing clients through their file: the defaults an
// add gives, the name lookups of secured clients, the practice copy, the
// shared rule record, the funds counter, the link line, a refused add that
// writes nothing else, the plain add of a file opened to copy records, the
// trust records' alpha search on an update, and the default record of a new
// matter made from a model client.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "billing/billto.h"
#include "billing/client.h"
#include "billing/clientfile.h"
#include "billing/custom.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/note.h"
#include "billing/rates.h"
#include "billing/trustlink.h"
#include "billing/vantokq.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/cttrans.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/syncfile.h"
#include "records/textflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// A file through the record layer alone, to set up and read back what the
// client file writes elsewhere.
class RawFile : public CtFileObj {
public:
    RawFile(FileDefObj& def, const char* name, uint32_t flags = 0) {
        def_ = &def;
        openFile(name, flags);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    ~RawFile() override { rec_ = nullptr; }
    void add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        for (const auto& [name, value] : values) rec_->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(addRecordPF());
    }
    // Every record in the order of index 1, as the texts of the fields asked for.
    std::vector<std::string> all(std::vector<const char*> fields) {
        std::vector<std::string> out;
        setIndex(1);
        clearRecord();
        for (int d = CT_FIRST; stepRecord(d); d = CT_NEXT) {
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

class CodeDef : public FileDefObj {
public:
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

class RecordingTrust : public TrustClientUpdater {
public:
    void updateAlphaSearch(const std::string& clientId, const std::string& alpha) override {
        calls.push_back(clientId + "=" + alpha);
    }
    std::vector<std::string> calls;
};

class ClientAddTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
        // Timekeepers 3 and 8, categories 4 and 6.
        CodeDef tkprDef("EMPL"), catDef("CATEGORY_NUMBER");
        {
            RawFile tkprs(tkprDef, "w9empl");
            tkprs.add({{"EMPL", "8"}});
            tkprs.add({{"EMPL", "3"}});
            RawFile cats(catDef, "w9cat");
            cats.add({{"CATEGORY_NUMBER", "6"}});
            cats.add({{"CATEGORY_NUMBER", "4"}});
        }
        ASSERT_EQ(get1stTimekeeper(true), 3);
        ASSERT_EQ(get1stCategory(true), 4);
    }
    void TearDown() override {
        globalsWB().gvKQ3Integration = 0;
        gv->gvKQInstalled = 0;
        gv->gvTRInstalled = 0;
        setTrustClientUpdater(nullptr);
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    static void put(ClientFileObj& f, const char* name, const std::string& value) {
        f.clientRec()->fldRef(name).cvtFromStr(value.c_str());
    }
    static std::string text(ClientFileObj& f, const char* name) {
        return f.clientRec()->fldRef(name).cvtToStr();
    }
    static void fresh(ClientFileObj& f, const char* id, const char* desc = "Work") {
        f.clientRec()->initializeRecord();
        put(f, "Client_ID", id);
        put(f, "Desc", desc);
    }
    std::set<std::string> folder() const {
        std::set<std::string> names;
        DIR* dir = opendir(native("").c_str());
        while (dirent* e = dir ? readdir(dir) : nullptr) names.insert(e->d_name);
        if (dir) closedir(dir);
        return names;
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ClientAddTest, AnAddFillsTheTimekeepersCategoryAndOpenDateItWasNotGiven) {
    clock_.setLocalTime(platform::LocalTime{2026, 3, 0, 9, 10, 0, 0, 0});
    struct Case {
        const char* id;
        const char *prim, *sec, *orig, *category, *opened;
        const char *wantPrim, *wantSec, *wantOrig, *wantCategory, *wantOpened;
    };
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
            auto& party = dynamic_cast<RelPtyFld&>(file.clientRec()->fldRef(name));
            EXPECT_EQ(party.isLookup(), !secured) << name;
        }
        // An update makes the markers follow a change of the secured state.
        file.clientRec()->setSecureClient(!secured);
        ASSERT_TRUE(file.updateRecord());
        file.clearRecord();
        ASSERT_TRUE(file.searchMain(secured ? "1" : "2"));
        EXPECT_EQ(dynamic_cast<RelPtyFld&>(file.clientRec()->fldRef("Name")).isLookup(), secured);
    }
}

TEST_F(ClientAddTest, AnAddWritesTheSharedRuleTheFundsCounterThePracticeCopyAndTheLinkLine) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    gv->gvKQInstalled = 1;
    globalsWB().gvKQ3Integration = 1;
    {
        RawFile funds(fundFileDef(), "w9fund", CT_OPEN_VARLEN);
        for (const char* ref : {"3", "9"}) funds.add({{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", ref}});
        funds.add({{"CLIENT_ID", "2"}, {"REFERENCE_NUMBER", "40"}});
    }
    ClientFileObj file(0);
    fresh(file, "1", "First matter");
    file.clientRec()->sharedRuleClientId = ClientIdFld("77");
    ASSERT_TRUE(file.addRecordPF());
    EXPECT_TRUE(file.clientRec()->sharedRuleClientId.isEmpty());
    fresh(file, "5", "No funds, no rule");
    ASSERT_TRUE(file.addRecordPF());

    RawFile rules(raTkRuleFileDef(), "w9emplra");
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
    EXPECT_EQ(copy->get("Prim_Tkpr"), "3");

    const std::string lines = fileBytes(VANTO_KQ_FILE_NAME);
    ASSERT_EQ(lines.size(), 2u * VANTO_KQ_LINE_LENGTH);
    EXPECT_EQ(lines[0], 'A');
    EXPECT_EQ(lines.substr(1, 12), ClientIdFld("1").cvtToStr());
    EXPECT_EQ(lines.substr(VANTO_KQ_LINE_LENGTH + 63, 17), "No funds, no rule");

    // A change appends its 'C' line; with the switch off nothing more.
    file.updateAmicus();
    globalsWB().gvKQ3Integration = 0;
    file.updateAmicus();
    fresh(file, "6");
    ASSERT_TRUE(file.addRecordPF());
    const std::string after = fileBytes(VANTO_KQ_FILE_NAME);
    ASSERT_EQ(after.size(), 3u * VANTO_KQ_LINE_LENGTH);
    EXPECT_EQ(after[2 * VANTO_KQ_LINE_LENGTH], 'C');
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientAddTest, ARefusedAddWritesNothingElse) {
    globalsWB().gvKQ3Integration = 1;
    ClientFileObj file(0);
    fresh(file, "1");
    globalsWB().gvKQ3Integration = 0;
    ASSERT_TRUE(file.addRecordPF());
    globalsWB().gvKQ3Integration = 1;
    {
        RawFile funds(fundFileDef(), "w9fund", CT_OPEN_VARLEN);
        funds.add({{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", "12"}});
    }
    const std::set<std::string> before = folder();
    fresh(file, "1", "Same id");
    file.clientRec()->sharedRuleClientId = ClientIdFld("77");
    EXPECT_FALSE(file.addRecordPF());
    EXPECT_EQ(folder(), before);  // no rule file, no link file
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
        ClientFileObj create(0);  // the file exists before the copy
    }
    const std::set<std::string> before = folder();
    {
        ClientFileObj copy(0x8800);
        ASSERT_TRUE(copy.isOpen());
        for (int i = 1; i <= 1000; ++i) {
            fresh(copy, std::to_string(i).c_str());
            put(copy, "Prim_Tkpr", "0");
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
    const Case cases[] = {
        {"unchanged", true, "SMITH", 0},
        {"letter case only", true, "Smith", 1},
        {"trust not installed", false, "JONES", 0},
        {"changed", true, "BROWN", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gv->gvTRInstalled = c.trustInstalled ? 1 : 0;
        trust.calls.clear();
        file.clientRec()->setAlphaSearch(c.alpha);
        ASSERT_TRUE(file.updateRecord());
        ASSERT_EQ(trust.calls.size(), c.calls);
        if (c.calls) EXPECT_EQ(trust.calls[0], std::string(ClientIdFld("1").cvtToStr()) + "=" + c.alpha);
    }
}

TEST_F(ClientAddTest, ANewMattersDefaultsComeFromItsModelClient) {
    CustomFileObj settingsFile(0x1000);
    CtRecObj& settings = *settingsFile.rec();
    settings.initializeRecord();
    settings.fldRef("BILL_FREQ_CODE").cvtFromStr("SETTINGS");
    settings.fldRef("FINANCE_CHARGE_DAYS").cvtFromStr("45");
    {
        RawFile rules(raTkRuleFileDef(), "w9emplra");
        rules.add({{"CLIENT_ID", "10"}, {"SHARED_CLIENT_ID", "20"}});
    }
    ClientFileObj file(0);
    ClntRateFileObj feeRates(&file, 0);
    CostRateFileObj costRates(&file, 0);
    {
        RawFile fee(clntRateFileDef(), "w9clrate");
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
        file.clientRec()->billTo.clear();
        file.clientRec()->noteB = "stale";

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
        EXPECT_TRUE(feeRates.hasCurrent());
        EXPECT_FALSE(costRates.hasCurrent());
    }
    // Without rate files those steps are left out.
    fresh(file, "10");
    file.createClntDefaultRec(nullptr, nullptr, settings);
    EXPECT_TRUE(file.clientRec()->sharedFeeRateClientId.isEmpty());
    EXPECT_FALSE(file.clientRec()->sharedRuleClientId.isEmpty());
}

}  // namespace

namespace {

using namespace billingtest;

TEST_F(ClientAddTest, AnAddWritesTheOpeningReceivableAndTheTrustBalances) {
    globalsWB().gvKQ3Integration = 1;
    ClientFileObj file(0);
    fresh(file, "1");
    put(file, "Date_Open", "01/15/2026");
    ClientRecObj& client = *file.clientRec();
    client.arFees = MoneyFld(120.0);
    client.unappliedPymt = MoneyFld(20.0);
    client.arStmtNumber = 12;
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
    EXPECT_EQ(text(file, "Ledg_Reference_Num"), "2");
    EXPECT_EQ(text(file, "Statement_Num"), "12");
    EXPECT_TRUE(handler_.reports.empty());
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
    file.clientTrustFile.reset();
    putFile("w9f9clnt.dat", std::string(4096, 'x'));
    handler_.endOnFatalCodes();
    handler_.fatalExpected = true;
    {
        ClientFileObj other(0);
        fresh(other, "2");
        other.clientRec()->arFees = MoneyFld(50.0);
        other.clientRec()->trustBalances[1] = MoneyFld(5.0);
        EXPECT_THROW(other.addRecordPF(), testsupport::HandlerEnded);
    }
    EXPECT_FALSE(handler_.reports.empty());
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    file.clearRecord();
    EXPECT_FALSE(file.searchMain("2"));
    RawFile ledger(ledgerFileDef(), "w9ledger");
    EXPECT_EQ(ledger.all({"REFERENCE_NUMBER"}).size(), 2u);
    EXPECT_EQ(fileBytes(VANTO_KQ_FILE_NAME), links);
}

}  // namespace

// The billing settings: the data-version check and loader over real
// "w9custom.dat" files, the "wbgst.dta" line, the general-ledger forcing and
// the client-number format they set; the first-code services over small code
// files in the version-15 shape, read with no byte changed and never made.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "billing/custom.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "files/hvfileutil.h"
#include "records/ctfile.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

using Edit = std::function<void(CustomRecObj&)>;

// Writes real settings and code files into the test folder, runs the loader or the first-code
// services on them, then compares the result, the process-wide settings and the bytes left on
// disk. Settings tests go from writeSettings through readCustomFile to globalsWB(). Code tests
// fill a file through CodeDef and CodeFile, close it, and only then ask the services. Both the
// settings and the answers the services keep outlive a single test, so the fixture restores the
// settings around each one and callers ask for a fresh read first.
class WBSettingsTest : public BillingFolderTest {
protected:
    // The copies are taken after the base set-up, so what TearDown puts back is the state each
    // test body started from.
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
        savedGL_ = globalsGL().acctFactor;
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
    }
    // The thread's own globals are not saved but set back to a fresh object, so a test may
    // restrict its user without undoing it.
    void TearDown() override {
        globalsWB() = savedWB_;
        globalsGL().acctFactor = savedGL_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        *getGlobalVarsThreadWB() = GlobalVarsThreadWB{};
        // The codes get1stTcode keeps would otherwise carry over. The timekeeper and category
        // tests pass true on their first call instead.
        get1stTcode(0, true);
        BillingFolderTest::TearDown();
    }

    // A settings file of the default record with the edits applied, `extra`
    // bytes longer than the record.
    void writeSettings(const Edit& edit, size_t extra = 0) {
        {
            // The inner scope ends the file object before fileBytes reads the same file from disk
            // below.
            CustomFileObj file(0x1000);
            file.rec()->initializeRecord();
            // Calling an empty std::function throws, so an empty edit simply leaves the default
            // record.
            if (edit) edit(*file.rec());
            file.writeRecord();
        }
        // Writes the whole file again with the padding behind it: the mark stays intact and only
        // the size differs from a plain record.
        if (extra) putFile("w9custom.dat", fileBytes("w9custom.dat") + std::string(extra, 'x'));
    }
    // Marks the globals so that a change by the loader shows.
    static void markGlobals() {
        // None of these values is one the classification cases load (they give "Matter", 3, 'N'
        // and 0), so a load cannot pass for no change.
        GlobalVarsWB& wb = globalsWB();
        wb.gvClientPrompt = "UNTOUCHED";
        wb.gvMatterLength = 7;
        wb.gvKeyType = 'Q';
        wb.gvFeeVerification = 5;
        wb.gvGstLine = "before";
    }
    static bool globalsMarked() {
        // Has to list the same values as markGlobals; changing one side alone makes the untouched
        // cases fail.
        const GlobalVarsWB& wb = globalsWB();
        return wb.gvClientPrompt == "UNTOUCHED" && wb.gvMatterLength == 7 && wb.gvKeyType == 'Q' &&
               wb.gvFeeVerification == 5 && wb.gvGstLine == "before";
    }
    // The message list grows through a test, so callers compare the count before and after a call.
    size_t messagesShown() const { return ui_.messages().size(); }

private:
    GlobalVarsWB savedWB_;
    double savedGL_ = 0;
    char savedLetter_ = 'N';
    int32_t savedDecimals_ = 2;
};

// The field does the conversion itself, so numbers, flags and prompts are all given as text, such
// as "3" for MATTER_LENGTH.
void set(CustomRecObj& r, const char* name, const char* value) { r.fldRef(name).cvtFromStr(value); }

TEST_F(WBSettingsTest, TheSettingsFileIsClassifiedByItsMarkAndSizeAndOnlyCurrentDataIsLoaded) {
    // The mark is null where no record gets written; result is expected from the check and the
    // loader alike.
    struct Case {
        const char* what;
        bool present;
        bool empty;
        const char* mark;
        size_t extra;
        int result;
        bool message;
    };
    // -1 is no data, 0 the current format, 1 a refusal with a message, 2 a load without one. Size
    // matters only for some marks: one extra byte turns HVIV16A from 0 into 1, while HVIV16B with
    // an extra byte still gives 2.
    const Case cases[] = {
        {"absent", false, false, nullptr, 0, -1, false},
        {"empty", true, true, nullptr, 0, -1, false},
        {"HVIV16A whole", true, false, "HVIV16A", 0, 0, false},
        {"HVIV16A one byte more", true, false, "HVIV16A", 1, 1, true},
        {"HVIV15", true, false, "HVIV15", 0, 1, true},
        {"HVIV16", true, false, "HVIV16", 0, 2, false},
        {"HVIV16B one byte more", true, false, "HVIV16B", 1, 2, false},
        {"foreign", true, false, "WHATEVER", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file of the case before; there is none on the first pass, so the result is
        // ignored.
        std::remove(native("w9custom.dat").c_str());
        if (c.present && c.empty) putFile("w9custom.dat", "");
        if (c.present && !c.empty)
            writeSettings(
                [&](CustomRecObj& r) {
                    set(r, "SYSTEM_ID", c.mark);
                    set(r, "CLIENT_PROMPT", "MATTER");
                    set(r, "MATTER_LENGTH", "3");
                    set(r, "FEE_VERIFICATION", "N");
                },
                c.extra);
        EXPECT_EQ(checkVantoVersionString(), c.result);
        markGlobals();
        // Counted after the version check, so only messages from readCustomFile are measured.
        const size_t before = messagesShown();
        EXPECT_EQ(readCustomFile(), c.result);
        const auto shown = ui_.messages();
        // Must be an ASSERT: with no message shown, back() below would read from an empty list.
        ASSERT_EQ(shown.size() - before, c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(shown.back().text, WB_OLD_DATA_MESSAGE);
        }
        if (c.result == -1 || c.result == 1) {
            EXPECT_TRUE(globalsMarked());
        } else {
            // The record holds "MATTER"; the loader lowers all but the first letter.
            EXPECT_EQ(globalsWB().gvClientPrompt, "Matter");
            EXPECT_EQ(globalsWB().gvMatterLength, 3);
            // No edit sets the key type or the cost verification, so 'N' here and 1 below come
            // from the default record.
            EXPECT_EQ(globalsWB().gvKeyType, 'N');
            EXPECT_EQ(globalsWB().gvFeeVerification, 0);
            EXPECT_EQ(globalsWB().gvCostVerification, 1);
        }
        // The absent file stays absent.
        EXPECT_EQ(hvFileExists("w9custom.dat"), c.present);
    }
}

// Only some fields are edited; the others, such as the second phone prompt "Home" and the first
// age category 30, show that record defaults are copied too.
TEST_F(WBSettingsTest, EverySettingIsCopiedAndTheClientNumberFormatFollowsIt) {
    writeSettings([](CustomRecObj& r) {
        set(r, "KEY_TYPE", "M");
        set(r, "MATTER_LENGTH", "3");
        set(r, "BEGIN_REPORT_MONTH", "7");
        set(r, "TIMEKEEPER_PROMPT", "ATTORNEY");
        set(r, "PHONE1_PROMPT", "WORK PHONE");
        set(r, "EMAIL_PROMPT", "");
        set(r, "KQ3_INTEGRATION", "Y");
        set(r, "TIMER_MINIMUM", "0.25");
        set(r, "TIMER_INCREMENT", "0.5");
        set(r, "NUMBERING_LEVEL", "C");
        set(r, "AGE_CATEGORY5", "365");
        set(r, "TAX_RATE1", "1.5");
        set(r, "TAX_RATE9", "7.25");
        set(r, "FINCHG_RATE5", "2.5");
        set(r, "AUTO_EXP_TCODE", "42");
        set(r, "FUND_BILL_INCREMENT", "9");
        set(r, "QB_INTEGRATION", "2");
        set(r, "QB_COMPANY", "Firm Books");
        set(r, "QB_TIMER", "15");
        set(r, "CC_ENABLE_FUND_SW", "Y");
    });
    // Zero counts as not set, so the load has to raise it to 1.0.
    globalsGL().acctFactor = 0.0;
    ASSERT_EQ(readCustomFile(), 0);
    const GlobalVarsWB& wb = globalsWB();
    EXPECT_EQ(wb.gvKeyType, 'M');
    EXPECT_EQ(wb.gvBeginReportMonth, 7);
    EXPECT_EQ(wb.gvTimekeeperPrompt, "Attorney");
    // Each word gets its capital, not just the first.
    EXPECT_EQ(wb.gvPhone1Prompt, "Work Phone");
    EXPECT_EQ(wb.gvPhone2Prompt, "Home");
    // An empty prompt stays empty; no default takes its place.
    EXPECT_EQ(wb.gvEmailPrompt, "");
    EXPECT_EQ(wb.gvKQ3Integration, 1);
    EXPECT_DOUBLE_EQ(wb.gvTimerMinimum, 0.25);
    EXPECT_DOUBLE_EQ(wb.gvTimerIncrement, 0.5);
    EXPECT_EQ(wb.gvNumberingLevel, 'C');
    // Age categories count from 0, so AGE_CATEGORY5 lands in [4]. The rates below keep their field
    // number: TAX_RATE9 lands in [9].
    EXPECT_EQ(wb.gvAgeCategory[0], 30);
    EXPECT_EQ(wb.gvAgeCategory[4], 365);
    EXPECT_DOUBLE_EQ(wb.gvTaxRate[1], 1.5);
    EXPECT_DOUBLE_EQ(wb.gvTaxRate[9], 7.25);
    EXPECT_DOUBLE_EQ(wb.gvFinchgRate[5], 2.5);
    EXPECT_EQ(wb.gvAutoExpTcode, 42);
    EXPECT_EQ(wb.gvFundBillIncrement, 9);
    EXPECT_EQ(wb.gvQBIntegration, 2);
    EXPECT_EQ(wb.gvQBCompany, "Firm Books");
    EXPECT_EQ(wb.gvQBTimer, 15);
    EXPECT_EQ(wb.gvCCEnableFundSw, 1);
    EXPECT_EQ(wb.gvCCEnablePymtSw, 0);
    // The letter follows KEY_TYPE and the decimals follow MATTER_LENGTH. Both are static in
    // ClientIdFld, so TearDown has to restore them.
    EXPECT_EQ(ClientIdFld::formatLetter(), 'M');
    EXPECT_EQ(ClientIdFld::formatDecimals(), 3);
    EXPECT_DOUBLE_EQ(globalsGL().acctFactor, 1.0);
    // A factor already set is left alone.
    globalsGL().acctFactor = 100.0;
    ASSERT_EQ(readCustomFile(), 0);
    EXPECT_DOUBLE_EQ(globalsGL().acctFactor, 100.0);
}

TEST_F(WBSettingsTest, AccrualAndFundsGoToTheLedgerOnlyThroughItsIntegration) {
    struct Case {
        const char* integration;
        int accrual, funds, feeComp, kdr;
    };
    // The record holds "Y" for all three switches in both cases. Without the integration accrual
    // and funds still load as 0, while the fee switch loads as 1 either way.
    const Case cases[] = {{"N", 0, 0, 1, 0}, {"Y", 1, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.integration);
        writeSettings([&](CustomRecObj& r) {
            set(r, "KDR_INTEGRATION", c.integration);
            set(r, "KDR_FUNDS", "Y");
            set(r, "ACCRUAL_SW", "Y");
            set(r, "KDR_FEE_COMP", "Y");
            set(r, "KDR_CLIENT", "4");
        });
        ASSERT_EQ(readCustomFile(), 0);
        EXPECT_EQ(globalsWB().gvKDRIntegration, c.kdr);
        EXPECT_EQ(globalsWB().gvAccrualSw, c.accrual);
        EXPECT_EQ(globalsWB().gvKDRFunds, c.funds);
        EXPECT_EQ(globalsWB().gvKDRFeeComp, c.feeComp);
        EXPECT_EQ(globalsWB().gvKDRClient, 4);
    }
}

TEST_F(WBSettingsTest, TheTaxLineFileGivesItsFirstLineAndTheNinthRate) {
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
        const char* line;
    };
    // The line stops at a carriage return, line feed or NUL, or after 60 characters; a null line
    // stands for those 60. The NUL case passes its length, as the literal would otherwise end at
    // "ab". An empty file still counts as present.
    const Case cases[] = {
        {"80 bytes without a break", true, std::string(60, 'a') + std::string(20, 'b'), nullptr},
        {"a short first line", true, "GST\r\nsecond line", "GST"},
        {"a line feed alone", true, "Reg 12345\nrest", "Reg 12345"},
        {"a NUL byte", true, std::string("ab\0cd", 5), "ab"},
        {"empty", true, "", ""},
        {"absent", false, "", "before"},
    };
    // Written once, as each readCustomFile call below loads it again and only the tax line file
    // changes.
    writeSettings([](CustomRecObj& r) { set(r, "TAX_RATE9", "5"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(native("wbgst.dta").c_str());
        if (c.present) putFile("wbgst.dta", c.bytes);
        globalsWB().gvGstLine = "before";
        // 7 and 9 match no expected result, so the loader must set both fields even when the file
        // is absent.
        globalsWB().gvGstActive = 7;
        globalsWB().gvGstRate = 9;
        ASSERT_EQ(readCustomFile(), 0);
        EXPECT_EQ(globalsWB().gvGstLine, c.line ? std::string(c.line) : std::string(60, 'a'));
        EXPECT_EQ(globalsWB().gvGstActive, c.present ? 1 : 0);
        EXPECT_DOUBLE_EQ(globalsWB().gvGstRate, c.present ? 5.0 : 0.0);
    }
}

// ---------------------------------------------------------------- first codes

// A code file as the version-15 programs left it: only the fields the
// services read, under one index.
class CodeDef : public FileDefObj {
public:
    // The key is kept as a bare pointer, so it must outlive the definition; the tests pass
    // literals naming one of the fields.
    CodeDef(std::vector<FldRow> fields, const char* key) : fields_(std::move(fields)), key_(key) {}
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        const IdxRow index[] = {{.name = nullptr, .segs = {{key_}}}};
        addIndexTable(*this, index);
    }

private:
    std::vector<FldRow> fields_;
    const char* key_;
};

class CodeFile : public CtFileObj {
public:
    // Keeps a pointer to def, which must therefore outlive the file; the tests declare it outside
    // the file's block.
    CodeFile(FileDefObj& def, const char* name) {
        def_ = &def;
        openFile(name, 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // own_ frees the record before the base destructor runs, so rec_ is cleared to keep the base
    // from seeing a dangling pointer.
    ~CodeFile() override { rec_ = nullptr; }
    // Starting from an initialized record keeps values from leaking between calls: code 2 names no
    // EXP_ADV_FEE_TYPE and must not inherit the 'F' of code 1.
    void add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        for (const auto& [name, value] : values) rec_->fldRef(name).cvtFromStr(value);
        // A failure leaves only this method; the calling test is marked failed but goes on.
        ASSERT_TRUE(addRecordPF());
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

TEST_F(WBSettingsTest, TheFirstTransactionCodeOfEachKindFollowsTheTypeTableUntilReset) {
    CodeDef def({{.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
                 {.name = "TCODE_TYPE", .desc = "Type", .type = SHORTVAL},
                 {.name = "EXP_ADV_FEE_TYPE", .desc = "Exp Adv Fee", .type = CHARVAL}},
                "TCODE");
    {
        // The block closes the file before the service reads it and before its bytes are compared.
        CodeFile codes(def, "w9tcode");
        codes.add({{"TCODE", "1"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "F"}});
        // Types 6 and 9 answer none of the kinds tried below, so 'P' has to pass over code 2 to
        // reach 4.
        codes.add({{"TCODE", "2"}, {"TCODE_TYPE", "6"}});
        codes.add({{"TCODE", "3"}, {"TCODE_TYPE", "5"}, {"EXP_ADV_FEE_TYPE", "E"}});
        codes.add({{"TCODE", "4"}, {"TCODE_TYPE", "2"}});
        codes.add({{"TCODE", "5"}, {"TCODE_TYPE", "4"}});
        codes.add({{"TCODE", "6"}, {"TCODE_TYPE", "7"}});
        codes.add({{"TCODE", "7"}, {"TCODE_TYPE", "9"}});
    }
    get1stTcode(0, true);
    const std::string data = fileBytes("w9tcode.dat");
    const std::string index = fileBytes("w9tcode.idx");
    struct Case {
        char kind;
        int16_t first;
    };
    // 'E' and 'C' pass over code 1, an expense type that bills as a fee.
    const Case cases[] = {{'F', 1}, {'E', 3}, {'P', 4}, {'C', 3}, {'D', 5}, {'R', 6}, {0, 1}, {'X', 1}};
    for (const Case& c : cases) {
        // Kind 0 is shown as '0', since a NUL would not be readable in the trace.
        SCOPED_TRACE(std::string(1, c.kind ? c.kind : '0'));
        EXPECT_EQ(get1stTcode(c.kind), c.first);
    }
    EXPECT_EQ(fileBytes("w9tcode.dat"), data);
    EXPECT_EQ(fileBytes("w9tcode.idx"), index);

    // Kept until reset: a file gone does not change the answers ...
    std::remove(native("w9tcode.dat").c_str());
    std::remove(native("w9tcode.idx").c_str());
    EXPECT_EQ(get1stTcode('D'), 5);
    // ... a reset forgets them all, and a file that is not there answers 0
    // and is not made.
    EXPECT_EQ(get1stTcode('F', true), 0);
    EXPECT_EQ(get1stTcode('F'), 0);
    EXPECT_EQ(get1stTcode('P'), 0);
    EXPECT_FALSE(hvFileExists("w9tcode.dat"));
    // A missing code file is an ordinary answer, not an error passed to the handler.
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(WBSettingsTest, TheFirstTimekeeperIsTheFirstTheThreadsUserMayUse) {
    CodeDef def({{.name = "EMPL", .desc = "Empl", .type = SHORTVAL},
                 {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 31}},
                "EMPL");
    {
        CodeFile tkprs(def, "w9empl");
        for (const char* n : {"2", "5", "7"}) tkprs.add({{"EMPL", n}, {"NAME", "someone"}});
    }
    const std::string data = fileBytes("w9empl.dat");
    EXPECT_EQ(get1stTimekeeper(true), 2);
    EXPECT_EQ(timekeeperAccess(2), 1);

    // Points at the live globals of this thread, so the writes below take effect at once.
    GlobalVarsThreadWB* mine = getGlobalVarsThreadWB();
    mine->gvTkprRestricted = 1;
    // The two entries sit apart in the list, so a search that stopped at the first unfilled slot
    // would miss them.
    mine->gvAllowedTkpr[3] = 7;
    mine->gvAllowedTkpr[19] = 5;
    EXPECT_EQ(timekeeperAccess(2), 0);
    // Number 0 passes under the restriction although the test never lists it.
    EXPECT_EQ(timekeeperAccess(0), 1);
    EXPECT_EQ(timekeeperAccess(7), 1);
    // Kept until refreshed, then the restriction skips number 2.
    EXPECT_EQ(get1stTimekeeper(), 2);
    // File order decides, not list order: 7 stands earlier in the list, but 5 comes first by key.
    EXPECT_EQ(get1stTimekeeper(true), 5);
    EXPECT_EQ(fileBytes("w9empl.dat"), data);
}

TEST_F(WBSettingsTest, TheFirstCategoryIsReadFromAnExistingFileOnlyAndNeverMakesOne) {
    CodeDef def({{.name = "CATEGORY_NUMBER", .desc = "Category", .type = SHORTVAL}}, "CATEGORY_NUMBER");
    {
        CodeFile cats(def, "w9cat");
        cats.add({{"CATEGORY_NUMBER", "12"}});
        cats.add({{"CATEGORY_NUMBER", "4"}});
    }
    // 12 was added first, so the answer 4 shows that the index order counts.
    EXPECT_EQ(get1stCategory(true), 4);
    // From here the service differs from get1stTcode, whose reset answers 0 once its file is gone.
    std::remove(native("w9cat.dat").c_str());
    std::remove(native("w9cat.idx").c_str());
    // A refresh without a file keeps the answer it had and makes no file.
    EXPECT_EQ(get1stCategory(true), 4);
    EXPECT_FALSE(hvFileExists("w9cat.dat"));
    EXPECT_FALSE(hvFileExists("w9cat.idx"));
}

}  // namespace

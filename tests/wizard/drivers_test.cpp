// The per-system drivers' own steps around the file conversions: the ledger,
// payables and trust settings and log files, the ledger settings the later
// systems load, the new billing contact file and the installed-system
// switches the files' mirroring follows. The systems' managers are doubles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "billing/contact.h"
#include "practice/catalogue.h"
#include "practice/kqcontact.h"
#include "practice/kqstart.h"
#include "practice/kqzeze.h"
#include "rules/featureuse.h"
#include "ledgers/glconfig.h"
#include "ledgers/trfilesh.h"
#include "records/idflds.h"
#include "run_fixtures.h"
#include "runtime/globals.h"

namespace {

using namespace wiztest;

// Returns exactly width characters: longer text is cut, shorter or empty text is filled with
// blanks. The builders below lay out fixed-position records, so one character more or less would
// shift the fields after it.
std::string fixed(const std::string& text, size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// One entry of the ledger's client list.
std::string glClientEntry(const std::string& name, const std::string& folder, int number) {
    // Room for two digits and the terminator, so the number has to stay within 0 to 99; snprintf
    // would cut 100 down to "10".
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", number);
    // The entry is always 124 characters: 60 for the name, 60 for the folder, "NN" and the two
    // digits.
    return fixed(name, 60) + fixed(folder, 60) + "NN" + digits;
}

// A ledger client's log of the given mark with the account format "9.d".
std::string glLog(const std::string& mark, int decimals) {
    // The log has no separators, only positions. The mark is expected to be six characters, as in
    // "HVIV16", which its two zero bytes bring to eight.
    std::string b = mark;
    b.append(2, '\0');
    b += "0609";
    b += fixed("01/01/09", 8);
    b += "01";
    // The decimals have to be a single digit to keep the later fields in place; 3 gives "93".
    b += "9" + std::to_string(decimals);
    b.append(4, '\0');
    b += fixed("", 8);
    b.append(16, '\0');
    return b;
}

// Fixture for runs of the wizard page with test managers. A test writes files into the folder,
// sets the status words and registers rules, mostly through run(), then checks the files, the
// per-system globals and calls_. All those globals outlive a test, so they are reset both before
// and after it.
class DriverTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        resetGlobals();
        // These switches are reached through gv and are not among the structures resetGlobals()
        // replaces, so they are cleared on their own.
        for (int32_t* s : {&gv->gvWBInstalled, &gv->gvKQInstalled, &gv->gvAPInstalled, &gv->gvTRInstalled})
            *s = 0;
        ::setenv("whviOpt", "noBkupPrompt", 1);
    }
    void TearDown() override {
        // The practice layer that some tests start is stopped before the globals are replaced and
        // before the base fixture tears down.
        stopPracticeLayer();
        resetGlobals();
        for (int32_t* s : {&gv->gvWBInstalled, &gv->gvKQInstalled, &gv->gvAPInstalled, &gv->gvTRInstalled})
            *s = 0;
        RunTest::TearDown();
    }
    // Replaces the globals of four systems with freshly built ones; practice management's are not
    // among them. The client-id format is static in ClientIdFld and so set separately, to 'N' with
    // 2 decimals. The tests expect 'A' with 4 or 5, so a format left untouched by a driver shows
    // up as a failure.
    static void resetGlobals() {
        globalsGL() = GlobalVarsGL();
        globalsAP() = GlobalVarsAP();
        globalsTR() = GlobalVarsTR();
        globalsWB() = GlobalVarsWB();
        ClientIdFld::setStaticVars('N', 2);
    }
    // A version-16 ledger with one client in "gl01" whose accounts have three
    // decimal places.
    void writeLedger16() {
        // The four files have to agree: the list names the folder "gl01" as client 1, and the log
        // lies in that folder. Its three decimals are what gives the tests their amount factor of
        // 1000, ten to the third.
        write("k9config.dat", "HVIV16\r\nN,Y,N\r\n");
        write("k9client.dat", glClientEntry("Main Ledger", "gl01", 1));
        write("k9client.idx", "   1");
        write("gl01/k9log.dat", glLog("HVIV16", 3));
    }
    // Runs the conversion with the given status words; the systems named get
    // rules whose managers convert nothing and record their runs.
    void run(std::map<int, int32_t> status) {
        // Cases in a loop share the fixture, so the recorded calls and registered systems of the
        // previous case are dropped before this one is set up.
        calls_.clear();
        clearConvSystems();
        // A system not named gets CONV_STAT_NONE, so no status word survives from an earlier case.
        // Asking count() first keeps status[s] from adding entries to the map, which the next loop
        // walks.
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = status.count(s) ? status[s] : CONV_STAT_NONE;
        // Ledger and billing get a double whatever their status, because other systems' drivers
        // depend on them. With the ledger at 16 and payables to convert, both are registered.
        for (auto [s, word] : status)
            if (word == CONV_STAT_TO_CONVERT || s == SYS_GL || s == SYS_WB)
                registerTestSystem(s, {}, &calls_);
        // Dropping the old page makes the run start on a new one, without the results of the
        // previous case.
        page_.reset();
        ASSERT_EQ(page().OnWizardNext(), 0);
    }
    // Practice management in the folder, already of version 16: its catalogue and
    // contact file with the given contacts, written without any mirroring.
    void writePracticeContacts(const std::vector<std::string>& keys) {
        write("wkq3lst.dat", "");
        // The ASSERT macros return from the function they stand in, so this helper has to stay
        // void.
        ASSERT_TRUE(startPracticeLayer(""));
        KQRelPtyFileObj contacts(0);
        ASSERT_TRUE(contacts.isOpen());
        for (const std::string& key : keys) {
            contacts.rec()->initializeRecord();
            // Only the key is filled in; the other fields stay as initializeRecord() left them.
            contacts.rec()->fldRef("RP_Key").cvtFromStr(key.c_str());
            ASSERT_TRUE(contacts.addRecordPF()) << key;
        }
    }
    // One entry per manager run, in running order. An entry is the system's number: "1" billing,
    // "2" practice management, "4" ledger, "5" trust and "6" payables. A ledger run made just for
    // payables reads "4 only for AP".
    std::vector<std::string> calls_;
};

// The ledger's status and the presence of its settings file vary, while payables always converts.
// A rewrite changes the mark to HVIV16 and keeps the switches; a file missing in a run made only
// for payables must not be created.
TEST_F(DriverTest, TheLedgerSettingsFileIsRewrittenUnlessOnlyPayablesNeedsTheLedgerAndItIsMissing) {
    struct Case {
        const char* name;
        int32_t gl;
        bool configPresent;
        const char* expectedConfig;  // null: still missing
        const char* expectedCall;
    } cases[] = {
        {"ledger converts", 4, true, "HVIV16\r\nY,N,Y\r\n", "4"},
        {"only for payables, settings present", 16, true, "HVIV16\r\nY,N,Y\r\n", "4 only for AP"},
        {"only for payables, no settings file", 16, false, nullptr, "4 only for AP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves a rewritten file behind, which would spoil the case that needs
        // it missing.
        std::filesystem::remove(native("k9config.dat"));
        if (c.configPresent) write("k9config.dat", "HVIV15\r\nY,N,Y\r\n");
        resetGlobals();
        calls_.clear();
        run({{SYS_GL, c.gl}, {SYS_AP, CONV_STAT_TO_CONVERT}});
        ASSERT_FALSE(calls_.empty());
        // Only the first entry is compared, since payables is to convert in the same run; this
        // also fixes that the ledger goes first.
        EXPECT_EQ(calls_.front(), c.expectedCall);
        if (!c.expectedConfig) {
            EXPECT_FALSE(exists("k9config.dat"));
            continue;
        }
        EXPECT_EQ(readFile("k9config.dat"), c.expectedConfig);
        // The settings were loaded from the rewritten file.
        EXPECT_TRUE(globalsGL().customSw1);
        // "Y,N,Y" has to arrive as on, off, on; the middle switch shows that the values are read
        // one by one and not all turned on.
        EXPECT_FALSE(globalsGL().customSw2);
        EXPECT_TRUE(globalsGL().customSw3);
    }
}

// The ledger is already converted and only payables runs. Its driver reads the ledger client named
// in its own configuration, sets the ledger globals from it and adds the account format to the
// rewritten configuration.
TEST_F(DriverTest, PayablesTakeTheLedgerFormatOfTheirLedgerClient) {
    struct Case {
        const char* name;
        int glClient;
        double amountFactor;
        int32_t clientNo;
        const char* formatValue;  // the account format on the configuration's fifth line
    } cases[] = {
        // The ledger's client 1 keeps three decimal places.
        {"linked to ledger client 1", 1, 1000.0, 1, "93"},
        // No ledger client: the ledger is not read; the format the globals
        // already hold (9.1 here) goes into the configuration.
        {"no ledger client", 0, 1.0, 0, "91"},
    };
    writeLedger16();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetGlobals();
        globalsGL().acctDigits = 9;
        globalsGL().acctDecimals = 1;
        // 55 is neither of the expected factors, 1000 and 1, so a driver that leaves the value
        // alone fails in both cases.
        globalsGL().amountFactor = 55.0;
        // The client number is the second value of the fifth line, which ends in ",N" here. After
        // the run the same line ends in ",N,93" or ",N,91".
        write("q9config.dat", "HVIV15\r\n90,60,30,0,-30\r\n82,N,N,N,N\r\nN,N\r\nY," +
                                  std::to_string(c.glClient) + ",N,D,D,0,C,N\r\n0,N\r\n");
        write("q9log.dat", "HVIV15" + std::string(60, ' '));
        run({{SYS_GL, CONV_STAT_DONE}, {SYS_AP, CONV_STAT_TO_CONVERT}});
        EXPECT_EQ(calls_.back(), "6");
        EXPECT_DOUBLE_EQ(globalsGL().amountFactor, c.amountFactor);
        EXPECT_EQ(globalsGL().clientNo, c.clientNo);
        const std::string config = readFile("q9config.dat");
        EXPECT_EQ(config.substr(0, 8), "HVIV16\r\n");
        // Searching for the end of the fifth line together with the whole sixth proves that the
        // format was added in the right place and that the line after it is unchanged.
        EXPECT_NE(config.find(std::string(",N,") + c.formatValue + "\r\n0,N\r\n"), std::string::npos)
            << config;
        EXPECT_EQ(readFile("q9log.dat").substr(0, 6), "HVIV16");
        // The payables globals come from the rewritten files.
        EXPECT_EQ(globalsAP().glClientNo, c.glClient);
        EXPECT_TRUE(globalsAP().glLinkSw);
        EXPECT_DOUBLE_EQ(globalsAP().vendorFormat, 9.2);
    }
}

// Trust reaches a ledger client through its own link or through billing's. The cases check which
// client number wins and that the factor is 1 and the client 0 when no ledger is reached.
TEST_F(DriverTest, TrustTakesItsLedgerLinkAndClientIdFormat) {
    struct Case {
        const char* name;
        const char* linkLine;  // via billing, own link, ledger client
        int32_t billingLedger;
        double amountFactor;
        int32_t clientNo;
    } cases[] = {
        {"its own ledger link", "N,Y,1,N", 0, 1000.0, 1},
        {"billing's ledger link", "Y,N,5,N", 1, 1000.0, 1},
        {"billing's link, billing without a ledger", "Y,N,1,N", 0, 1.0, 0},
        {"neither link", "N,N,1,N", 0, 1.0, 0},
    };
    writeLedger16();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetGlobals();
        globalsGL().amountFactor = 55.0;
        // Billing's client is always 1. In the second case trust's own line says 5, yet client 1
        // is expected, so the number comes from billing. In the third, billing has no ledger, and
        // trust's own 1 must not be used instead.
        globalsWB().gvKDRIntegration = c.billingLedger;
        globalsWB().gvKDRClient = 1;
        write("f9config.dat", std::string("HVIV15\r\nA,4,N,N,N,T,0\r\n") + c.linkLine + "\r\n");
        write("f9log.dat", "HVIV15" + std::string(60, ' '));
        run({{SYS_WB, CONV_STAT_DONE}, {SYS_TR, CONV_STAT_TO_CONVERT}});
        // Billing has a double too, but its status is done, so only trust's manager runs.
        EXPECT_EQ(calls_, std::vector<std::string>{"5"});
        EXPECT_DOUBLE_EQ(globalsGL().amountFactor, c.amountFactor);
        EXPECT_EQ(globalsGL().clientNo, c.clientNo);
        // Trust's mark has seven characters, one more than the "HVIV15" it replaces, so nine are
        // compared here with the line end and seven in the log.
        EXPECT_EQ(readFile("f9config.dat").substr(0, 9), std::string(TR_VERSION_MARK) + "\r\n");
        EXPECT_EQ(readFile("f9log.dat").substr(0, 7), TR_VERSION_MARK);
        EXPECT_EQ(globalsTR().clientIdFormat, 'A');
        EXPECT_EQ(globalsTR().clientIdDigits, 4);
        EXPECT_EQ(ClientIdFld::formatLetter(), 'A');
        EXPECT_EQ(ClientIdFld::formatDecimals(), 4);
    }
}

// Calls readGLGlobals() directly, without a wizard run, taking away one ledger file at a time.
// Losing any of the three is enough to get factor 1 instead of 1000.
TEST_F(DriverTest, ReadGLGlobalsFallsBackToFactorOneWhenAnyLedgerFileFails) {
    struct Case {
        const char* name;
        const char* drop;  // the file taken away
        double amountFactor;
    } cases[] = {
        {"all three read", nullptr, 1000.0},
        {"no settings file", "k9config.dat", 1.0},
        {"no client list", "k9client.*", 1.0},
        {"no client log", "gl01/k9log.dat", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the previous one may have removed a file.
        writeLedger16();
        // std::filesystem::remove() takes one path and knows no wildcards, so this name only
        // stands for the pair of files removed here.
        if (c.drop && std::string(c.drop) == "k9client.*") {
            std::filesystem::remove(native("k9client.dat"));
            std::filesystem::remove(native("k9client.idx"));
        } else if (c.drop) {
            std::filesystem::remove(native(c.drop));
        }
        resetGlobals();
        globalsGL().amountFactor = 55.0;
        ui_.clear();
        readGLGlobals();
        // The client number is 1 in all the cases, so the factor alone tells a complete read from
        // a failed one.
        EXPECT_EQ(globalsGL().clientNo, 1);
        EXPECT_DOUBLE_EQ(globalsGL().amountFactor, c.amountFactor);
    }
}

// Collects the keys in the order the file steps through them. A file that did not open gives an
// empty list.
std::vector<std::string> billingContacts() {
    std::vector<std::string> keys;
    ContactFileObj contacts(0);
    while (contacts.isOpen() && contacts.stepRecord(CT_NEXT))
        keys.push_back(contacts.contactRec()->fldRpKey().cvtToStr());
    return keys;
}

// Billing converts with practice management absent, already converted, and finally refused by its
// own rules. Only the converted one may supply contacts.
TEST_F(DriverTest, BillingBuildsItsContactFileFromThePracticeContactsOnlyWhenPracticeIsHere) {
    struct Case {
        const char* name;
        int32_t practice;
        std::vector<std::string> expected;
    } cases[] = {
        {"practice not installed", CONV_STAT_NONE, {}},
        {"practice of version 16", CONV_STAT_DONE, {"Acme Corp", "Smith/Ann"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are added in the opposite order to the one expected back, so the result does
        // not simply repeat the order of writing.
        if (c.practice != CONV_STAT_NONE) writePracticeContacts({"Smith/Ann", "Acme Corp"});
        run({{SYS_KQ, c.practice}, {SYS_WB, CONV_STAT_TO_CONVERT}});
        EXPECT_EQ(calls_, std::vector<std::string>{"1"});
        EXPECT_EQ(logHas("Contact (w9cntact):"), !c.expected.empty());
        if (c.expected.empty()) {
            EXPECT_FALSE(exists("w9cntact.dat"));
            EXPECT_FALSE(exists("KQSYSTEM"));
            continue;
        }
        EXPECT_EQ(billingContacts(), c.expected);
        EXPECT_EQ(gv->gvKQInstalled, 1);
    }

    // Practice data its rules refused stays of version 15: no contacts from it.
    std::filesystem::remove(native("w9cntact.dat"));
    // The last case left billing's contact files filled; with them gone, any contact found below
    // would have to come from this run.
    std::filesystem::remove(native("w9cntact.idx"));
    clearConvSystems();
    ConvSystemRules refusing;
    refusing.makeManager = [](const ConvManagerArgs& a) {
        return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
    };
    // Returning false here is what refuses the system; the page then lists it in refusedSystems()
    // and still goes on to billing.
    refusing.beforeConvert = [](const ConvManagerArgs&) { return false; };
    registerConvSystem(SYS_KQ, std::move(refusing));
    registerTestSystem(SYS_WB, {});
    // The practice contacts from the last case are still in the folder, so the empty result below
    // is due to the refusal and not to missing data.
    gvConvStatKQ = CONV_STAT_TO_CONVERT;
    gvConvStatWB = CONV_STAT_TO_CONVERT;
    page_.reset();
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(page().refusedSystems(), std::vector<int>{SYS_KQ});
    EXPECT_FALSE(logHas("Contact (w9cntact):"));
    EXPECT_TRUE(billingContacts().empty());
}

// Billing's double adds a contact during its conversion, so the switches must already be right
// while the managers run, not just afterwards. A system without data counts as not installed.
TEST_F(DriverTest, TheInstalledSwitchesFollowTheDataInTheFolder) {
    // Billing's rules add a contact while they convert: it reaches practice
    // management only where practice management is installed.
    struct Case {
        const char* name;
        int32_t practice;
        bool mirrored;
    } cases[] = {
        {"billing alone", CONV_STAT_NONE, false},
        {"practice without data", CONV_STAT_NO_DATA, false},
        {"billing and practice", CONV_STAT_DONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"w9cntact.dat", "w9cntact.idx"}) std::filesystem::remove(native(name));
        if (c.practice == CONV_STAT_DONE) writePracticeContacts({});
        gv->gvKQInstalled = 1;  // whatever was set before the run does not count
        // The words are set by hand because run() registers doubles that convert nothing, and this
        // test needs one with a conversion step.
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        gvConvStatKQ = c.practice;
        gvConvStatWB = CONV_STAT_TO_CONVERT;
        // Trust has a status other than none, yet its switch is expected to stay 0.
        gvConvStatTR = CONV_STAT_NO_DATA_OLD;
        registerTestSystem(SYS_WB, {}, nullptr, [](const ConvManagerArgs&) {
            ContactFileObj contacts(0);
            contacts.contactRec()->initializeRecord();
            contacts.contactRec()->fldRpKey().cvtFromStr("Jones/Bob");
            contacts.addRecordPF();
        });
        page_.reset();
        ASSERT_EQ(page().OnWizardNext(), 0);
        EXPECT_EQ(gv->gvWBInstalled, 1);
        EXPECT_EQ(gv->gvKQInstalled, c.mirrored ? 1 : 0);
        EXPECT_EQ(gv->gvTRInstalled, 0);
        EXPECT_EQ(gv->gvAPInstalled, 0);
        EXPECT_EQ(billingContacts(), std::vector<std::string>{"Jones/Bob"});
        if (!c.mirrored) {
            // Neither the practice folder nor its catalogue may appear as a side effect of adding
            // a billing contact.
            EXPECT_FALSE(exists("KQSYSTEM"));
            EXPECT_FALSE(exists("wkq3lst.dat"));
            continue;
        }
        // The practice file was created without contacts, so the single key read here can only
        // have been mirrored from billing.
        KQRelPtyFileObj practice(0);
        std::vector<std::string> keys;
        while (practice.stepRecord(CT_NEXT)) keys.push_back(practice.rec()->fldRef("RP_Key").cvtToStr());
        EXPECT_EQ(keys, std::vector<std::string>{"Jones/Bob"});
    }
}

// Stands in for the feature tracking and keeps a copy of each record, so that a test can look at
// them after the run.
struct FeatureRecorder : FeatureUse {
    void trackFeature(const FeatureInfo& info) override { records.push_back(info); }
    std::vector<FeatureInfo> records;
};

// The stored catalogue of the folder with its client-id format and its
// accounting-link setting changed, marked as version-15 data.
void writeCatalogue(char idFormat, int32_t idDigits, int32_t accountingLink) {
    // The two labels, each with its zero byte, serve as a landmark: the fields to change are found
    // by their distance from it. The inner block ends the catalogue object before the file's bytes
    // are read and patched.
    std::string labels;
    {
        KQFileListObj created;
        labels = created.getClientLabel() + '\0' + created.getTimekeeperLabel() + '\0';
    }
    const std::string path = platform::resolve("wkq3lst.dat").path;
    std::string bytes = testsupport::readNative(path);
    // Everything up to and including the first zero byte is the mark. A new mark of another length
    // moves all that follows, so the labels are searched for only after this step.
    bytes.replace(0, bytes.find('\0') + 1, std::string("HVIV15") + '\0');
    const size_t at = bytes.find(labels);
    // Without this stop, the subtractions below would start from npos.
    ASSERT_NE(at, std::string::npos);
    // The format letter lies five bytes before the labels and the four-byte digit count fills the
    // gap between them.
    bytes[at - 5] = idFormat;
    std::string digits, link;
    put32(digits, uint32_t(idDigits));
    put32(link, uint32_t(accountingLink));
    bytes.replace(at - 4, 4, digits);
    // The accounting link is the last four bytes before the fixed-size tail, so it is located from
    // the end of the file.
    bytes.replace(bytes.size() - KQ_CATALOGUE_TAIL_SIZE - 4, 4, link);
    testsupport::writeNative(path, bytes);
}

// Each case patches the catalogue on disk, starts the practice layer on it and converts. It then
// checks the client-id format, the feature recorded for the link, the new mark and the supplied
// records.
TEST_F(DriverTest, PracticeTakesTheCatalogueFormatRecordsItsAccountingLinkAndStampsTheCatalogue) {
    struct Case {
        const char* name;
        int32_t link;
        int32_t changeLog;
        const char* feature;  // null: none recorded
    } cases[] = {
        {"no accounting link", 0, 0, nullptr},
        {"IIF link", 1, 0, "IIF"},
        {"QBXML link", 2, 0, "QBXML"},
        {"link forced off by the module", 1, 1, nullptr},
    };
    FeatureRecorder recorder;
    // setFeatureUse() hands back the recorder in use until now, kept so that it can be put back
    // after the last case.
    FeatureUse* before = setFeatureUse(&recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layer from the previous case is stopped before its files are removed and a new
        // catalogue is written.
        stopPracticeLayer();
        for (const char* name : {"wkq3lst.dat", "KQSYSTEM/KQWKFLOW.DAT", "KQSYSTEM/KQWKFLOW.IDX"})
            std::filesystem::remove(native(name));
        write("wkq3lst.dat", "");
        // The patching comes before the layer starts, so the layer starts on the changed values.
        writeCatalogue('A', 5, c.link);
        ASSERT_TRUE(startPracticeLayer(""));
        // With this switch at 1, a link of 1 that would record "IIF" records nothing. It goes back
        // to 0 right after the run, so it affects no other case.
        globalsKQ().changeLog = c.changeLog;
        recorder.records.clear();
        run({{SYS_KQ, CONV_STAT_TO_CONVERT}});
        globalsKQ().changeLog = 0;
        EXPECT_EQ(calls_, std::vector<std::string>{"2"});
        EXPECT_EQ(globalsKQ().clientIdFormat, 'A');
        EXPECT_EQ(globalsKQ().clientIdDecimals, 5);
        EXPECT_EQ(ClientIdFld::formatLetter(), 'A');
        EXPECT_EQ(ClientIdFld::formatDecimals(), 5);
        // The finished run's own record aside.
        std::vector<FeatureInfo> used;
        for (const FeatureInfo& f : recorder.records)
            if (f.featureId != 4003) used.push_back(f);
        if (c.feature) {
            ASSERT_EQ(used.size(), 1u);
            EXPECT_EQ(used[0].featureId, 2003);
            EXPECT_EQ(used[0].description, "DK QuickBooks");
            EXPECT_EQ(used[0].texts[0], c.feature);
        } else {
            EXPECT_TRUE(used.empty());
        }
        // The catalogue's mark is "HVIV16A" with a zero byte, eight bytes in all, where the
        // patched one had seven.
        EXPECT_EQ(readFile("wkq3lst.dat").substr(0, 8), std::string("HVIV16A") + '\0');
        // The supplied ZezeRozos are there.
        KQWorkMacroFileObj zezeRozos(0);
        EXPECT_EQ(zezeRozos.recordCount(), 9);
    }
    setFeatureUse(before);
}

// A refusal has to come before the driver's own steps: the settings file keeps its HVIV15 mark and
// afterConvert is not called. The page still returns 0, so a refused system shows up only in
// refusedSystems().
TEST_F(DriverTest, RulesThatRefuseASystemKeepItsDriverFromChangingAnything) {
    write("k9config.dat", "HVIV15\r\nY,N,Y\r\n");
    gvConvStatGL = CONV_STAT_TO_CONVERT;
    bool after = false;
    ConvSystemRules rules;
    rules.makeManager = [](const ConvManagerArgs& a) {
        return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
    };
    rules.beforeConvert = [](const ConvManagerArgs&) { return false; };
    rules.afterConvert = [&after](const ConvManagerArgs&) { after = true; };
    registerConvSystem(SYS_GL, std::move(rules));
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(readFile("k9config.dat"), "HVIV15\r\nY,N,Y\r\n");
    EXPECT_FALSE(after);
    EXPECT_EQ(page().refusedSystems(), std::vector<int>{SYS_GL});
}

}  // namespace

// The billing globals: the definitions made in their fixed order with what is
// fixed for each at start-up, without fields until first use, shared by every
// file object, destroyed in reverse; the files opened by name through their
// classes; and the general-ledger account map's layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "billing/custom.h"
#include "billing/glamap.h"
#include "billing/merchant.h"
#include "billing/rates.h"
#include "billing/trustlink.h"
#include "billing/wbglobals.h"
#include "billing/wbfilemgr.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "records/ctfile.h"
#include "records/genericfile.h"

namespace {

using namespace billingtest;

// A separate suite for the tests that need the billing folder. GoogleTest does not allow TEST and
// TEST_F under one suite name, so the tests without a folder use WBRegistry.
class WBRegistryTest : public BillingFolderTest {};

TEST(WBRegistry, TheGlobalsAreMadeInTheirFixedOrderWithTheirStartUpSettings) {
    struct Expect {
        const char* name;
        const char* className;
        const char* title;  // null: not a definition
        bool extHdr;
    };
    // The order of the billing definitions, then the globals of the file
    // manager; the client, contact, transaction and code files join with
    // their classes.
    const Expect expected[] = {
        {"billing log", "LogFileDefObj", "", false},
        {"w9fund", "FundFileDefObj", nullptr, true},
        {"w9fndver", "FundVerFileDefObj", nullptr, false},
        {"w9ledger", "LedgerFileDefObj", "Ledger", true},
        {"w9ldgal", "LedgerAllocFileDefObj", "Ledger Allocation", false},
        {"w9stmtdt", "StmtDetailFileDefObj", "Statement Detail", false},
        {"w9stdtal", "StmtDetailAllocFileDefObj", "Statement Detail Allocation", false},
        {"w9emplra", "RATkRuleFileDefObj", nullptr, false},
        {"w9clrate", "ClntRateFileDefObj", nullptr, false},
        {"w9costrt", "CostRateFileDefObj", "Cost Rate", false},
        {"w9f9clnt", "ClientTrustFileDefObj", nullptr, false},
        {"w9qbpymt", "QBPymtFileDefObj", "QuickBooks Pymt G/L", false},
        {"w9f9ledg", "LedgerTrustFileDefObj", "Ledger Trust Bill", false},
        {"w9emplpr", "ProdFileDefObj", nullptr, false},
        {"w9catpr", "ProdFileDefObj", nullptr, false},
        {"w9cprod", "OptProdFileDefObj", nullptr, false},
        {"w9tprod", "OptProdFileDefObj", nullptr, false},
        {"w9tbbudg", "TaskBudgetFileDefObj", nullptr, false},
        {"w9clntct", "ClntCustFileDefObj", nullptr, false},
        {"w9stcode", "StmtCodeFileDefObj", "Statement Template", false},
        {"w9strack", "StmtTrackFileDefObj", "Pre-Bill Tracking", false},
        {"w9stracv", "StmtTrackVerFileDefObj", "E-mail Statements Verification", false},
        {"w9bfreq", "BillFreqFileDefObj", "Billing Frequency", false},
        {"w9stnote", "GlobalNoteFileDefObj", "Statement Notes", false},
        {"w9mrchnt", "MerchantFileDefObj", "Merchant", false},
        {"w9ccauth", "CCAuthFileDefObj", "Credit Card Authorization", false},
        {"w9uverif", "UpdStmtVerFileDefObj", "Update Statements Verification", false},
        {"w9vverif", "UpdStmtVerFileDefObj", "Undo Updated Statements Verification", false},
        {"w9overif", "WrtOffVerFileDefObj", "Write Off Verification", false},
        {"w9rverif", "WrtOffVerFileDefObj", "Reverse Write Off Verification", false},
        {"w9wverif", "WrtUpDnVerFileDefObj", "Write-Up/Down Verification", false},
        {"w9averif", "FlatFeeVerFileDefObj", "Flat Fee Verification", false},
        {"w9sverif", "SplitFeeVerFileDefObj", "Split Fee Verification", false},
        {"w9tverif", "TransfVerFileDefObj", "Transfer Transactions Verification", false},
        {"w9etmplt", "EmailTemplFileDefObj", "E-mail Template", false},
        {"w9custom.dat", "CustomFileDefObj", "", false},
        {"w9client", "ClientFileDefObj", nullptr, true},
        {"w9cntact", "ContactFileDefObj", "Contact", false},
        {"w9fee", "FeeFileDefObj", "Fee", true},
        {"w9cost", "CostFileDefObj", "Cost", true},
        {"w9pymt", "PymtFileDefObj", "Payment", true},
        {"w9split", "SplitFileDefObj", "Split Fee", false},
        {"w9feever", "FeeVerFileDefObj", "Fee Verification", false},
        {"w9cstver", "CostVerFileDefObj", "Cost Verification", false},
        {"w9pytver", "PymtVerFileDefObj", "Payment Verification", false},
        {"w9note", "NoteFileDefObj", "Note", false},
        {"w9empl", "EmplFileDefObj", "", false},  // titled when laid out
        {"w9tcode", "TcodeFileDefObj", "Transaction Code", false},
        {"w9cat", "CatFileDefObj", "Category", false},
        {"w9arch", "ArchFileDefObj", "Archive", false},
        {"w9tbcode", "TaskCodeFileDefObj", "Task Code", false},
        {"w9loc", "LocationFileDefObj", "Location", false},
        {"w9macro", "TextMacroFileDefObj", "Text Macro", false},
        {"w9seccas", "SecClntFileDefObj", "", false},  // titled when laid out
        {"w9billto", "BilltoFileDefObj", "Bill To", false},
        {"sync audit definitions", "AuditFileDefObj", nullptr, false},
        {"secure-client cache", "WBSecureClientCache", nullptr, false},
        {"w9glamap", "GLAcctMapFileDefObj", "KDR Integration Setup", false},
        {"billing file manager", "W9FileManager", nullptr, false},
    };
    // A set of its own, made as the program's is.
    WBGlobals globals;
    // The loop indexes the expected table by registry position, so unequal sizes must stop the
    // test first. A row inserted in the registry needs one at the same position here, or every
    // later row is compared with the wrong neighbour.
    ASSERT_EQ(globals.size(), std::size(expected));
    for (size_t i = 0; i < globals.size(); ++i) {
        const Expect& e = expected[i];
        SCOPED_TRACE(e.name);
        // Name and class are both compared because some classes serve two rows: "w9emplpr" and
        // "w9catpr" are both ProdFileDefObj, and only the name shows them swapped.
        EXPECT_STREQ(globals.row(i).name, e.name);
        EXPECT_STREQ(globals.row(i).className, e.className);
        const FileDefObj* def = globals.def(i);
        // These three rows hold something other than a single definition, so def() gives null for
        // them. The class name decides this, not a null title.
        if (std::string(e.className) == "AuditFileDefObj" || std::string(e.className) == "W9FileManager" ||
            std::string(e.className) == "WBSecureClientCache") {
            EXPECT_EQ(def, nullptr);
            continue;
        }
        ASSERT_NE(def, nullptr);
        // A null title only skips the title check. Rows such as "w9fund" have one and are still
        // definitions, so their header setting is checked below.
        if (e.title) {
            EXPECT_EQ(def->fileDesc, e.title);
        }
        EXPECT_EQ(def->extHdrSw, e.extHdr);
    }
    // The audit slot holds a pair, which def() cannot return, so it is reached by its type and
    // both halves are checked.
    const auto& pair = globals.get<AuditDefPair>(WBG::AuditDefs);
    for (const AuditFileDefObj& def : pair.defs) {
        EXPECT_EQ(def.fileDesc, "Record History");
        EXPECT_TRUE(def.hugeFileSw);
    }
}

// Probes that note their end.
std::vector<std::string>& ended() {
    // The list is a function static, so it outlives the registry whose probes write to it and is
    // shared by all Probe types.
    static std::vector<std::string> names;
    return names;
}
// The letter is part of the type, so a probe needs no state and each row of the table can name its
// own maker function.
template <char Name>
struct Probe {
    ~Probe() { ended().push_back(std::string(1, Name)); }
};
template <char Name>
WBGlobal makeProbe() {
    // The middle member is null because a probe is not a definition, which is why def(0) is null
    // below. The registry keeps the object as void*, so the deleter has to cast back to the exact
    // type for the right destructor to run.
    return {new Probe<Name>, nullptr, [](void* p) { delete static_cast<Probe<Name>*>(p); }};
}
struct KeptDef : FileDefObj {
    void addFieldsIndexes() override {}
};
// This object has static storage and was never allocated with new, so a registry that tried to
// delete it would break the program. It stands for a definition whose owner is elsewhere.
KeptDef keptDef;
FileDefObj* reachKept() { return &keptDef; }

TEST(WBRegistry, GlobalsEndInTheReverseOrderAndAKeptOneIsLeftToItsOwner) {
    // The "kept" row has no maker and no deleter, only a function that reaches the existing
    // object. That makes owns(1) false while def(1) still returns the object.
    static const WBGlobalRow rows[] = {
        {"a", "Probe", makeProbe<'a'>},
        {"kept", "KeptDef", nullptr, nullptr, reachKept},
        {"b", "Probe", makeProbe<'b'>},
        {"c", "Probe", makeProbe<'c'>},
    };
    // The list is shared by the whole process, so entries from an earlier run of this test under a
    // repeat option would otherwise be counted.
    ended().clear();
    {
        // The inner block ends the registry before the order is compared. The rows were made as a,
        // b, c around the kept one, so the letters arrive as c, b, a, and the kept one adds none.
        WBGlobals globals(rows);
        EXPECT_TRUE(globals.owns(0));
        EXPECT_FALSE(globals.owns(1));
        EXPECT_EQ(globals.def(1), &keptDef);
        EXPECT_EQ(globals.def(0), nullptr);
    }
    EXPECT_EQ(ended(), (std::vector<std::string>{"c", "b", "a"}));
}

// In a process of its own, so that nothing has used a billing definition yet.
// The definitions their files still keep themselves build their fields when
// first reached; the ones the registry makes wait for their first use.
TEST_F(WBRegistryTest, DefinitionsHaveNoFieldsUntilFirstUseAndAreSharedFromThen) {
    // The threadsafe style runs the test binary again for the child, so its registry starts
    // unused. The fast style only forks, and the child would inherit definitions that earlier
    // tests had already laid out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child uses Merchant as its single example. Two open files must share the registry's
    // definition, and a third must find the same number of fields as before. A second pass then
    // checks that using this one definition built no fields in the other owned ones.
    EXPECT_EXIT(
        {
            auto fail = [](const std::string& why) {
                // A GoogleTest check that fails in the child would not fail the parent, so the
                // reason goes to stderr and the exit code carries the result. _Exit ends the child
                // at once without running static destructors.
                std::cerr << why << std::endl;
                std::_Exit(1);
            };
            WBGlobals& globals = wbGlobals();
            size_t owned = 0;
            for (size_t i = 0; i < globals.size(); ++i) {
                // Skips rows whose definition belongs to another owner, since those may already
                // have fields, and rows that hold no definition at all.
                if (!globals.owns(i) || !globals.def(i)) continue;
                // The count keeps the check from passing with nothing to look at: fewer than 25
                // owned definitions ends the child with code 1.
                ++owned;
                // Reading physicalOrder does not itself build the fields, so the check does not
                // disturb what it measures.
                if (!globals.def(i)->physicalOrder().empty())
                    fail(std::string("fields before use: ") + globals.row(i).name);
            }
            if (owned < 25) fail("too few definitions made here");
            {
                MerchantFileObj first(0);
                MerchantFileObj second(0);
                if (!first.isOpen() || !second.isOpen()) fail("not open");
                if (first.fileDef() != second.fileDef()) fail("not shared");
                if (first.fileDef() != globals.def(size_t(WBG::Merchant))) fail("not the global");
                const size_t fields = first.fileDef()->physicalOrder().size();
                if (fields == 0) fail("no fields after use");
                MerchantFileObj third(0);
                if (third.fileDef()->physicalOrder().size() != fields) fail("rebuilt");
            }
            for (size_t i = 0; i < globals.size(); ++i)
                if (i != size_t(WBG::Merchant) && globals.owns(i) && globals.def(i) &&
                    !globals.def(i)->physicalOrder().empty())
                    fail(std::string("fields without use: ") + globals.row(i).name);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The settings file is read through a registry definition, so the registry is
// made before the settings are known: no definition whose names come from the
// settings may build its fields then.
TEST_F(WBRegistryTest, DefinitionsNamedFromTheSettingsTakeTheFirmsPromptsReadBeforeTheirFirstUse) {
    // A fresh process matters here too, because a title built from the prompts in an earlier test
    // would already be fixed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The settings file is written and closed in its own block before readCustomFile reads it, and
    // only then are the two definitions reached. "MATTER" must come out as "Matter Trust Bill" and
    // "LAWYER" as "Lawyer Rule". Exit code 2 means the settings could not be read, 1 means a wrong
    // title.
    EXPECT_EXIT(
        {
            {
                CustomFileObj file(0x1000);
                file.rec()->initializeRecord();
                file.rec()->fldRef("CLIENT_PROMPT").cvtFromStr("MATTER");
                file.rec()->fldRef("TIMEKEEPER_PROMPT").cvtFromStr("LAWYER");
                file.writeRecord();
            }
            if (readCustomFile() != 0) std::_Exit(2);
            const std::string trust = clientTrustFileDef().fileDesc;
            const std::string rule = raTkRuleFileDef().fileDesc;
            std::cerr << trust << "|" << rule << std::endl;
            std::_Exit(trust == "Matter Trust Bill" && rule == "Lawyer Rule" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WBRegistryTest, FilesOpenByNameThroughTheirClassesWhereTheyHaveOne) {
    struct Case {
        const char* name;
        bool opens;
        const char* dataFile;
    };
    // Letter case in the name does not matter: "W9MRCHNT" opens w9mrchnt.dat. "w9glamap" and
    // "w9uverif" have definitions in the registry but still do not open by name, while "w9nosuch"
    // is not in the registry at all.
    const Case cases[] = {
        {"W9MRCHNT", true, "w9mrchnt.dat"},  {"w9stcode", true, "w9stcode.dat"},
        {"w9clrate", true, "w9clrate.dat"},  {"w9glamap", false, "w9glamap.dat"},
        {"w9uverif", false, "w9uverif.dat"}, {"w9nosuch", false, "w9nosuch.dat"},
        {"W9STMTDT", true, "w9stmtdt.dat"},  {"w9stdtal", true, "w9stdtal.dat"},
        {"w9f9ledg", true, "w9f9ledg.dat"},  {"w9client", true, "w9client.dat"},
        {"w9cntact", true, "w9cntact.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = openBillingFile(c.name, 0);
        EXPECT_EQ(file != nullptr, c.opens);
        if (file) {
            EXPECT_TRUE(file->isOpen());
        }
        // Opening creates the data file, so its presence has to match the result. A refused name
        // must leave nothing behind in the folder.
        EXPECT_EQ(testsupport::existsNative(native(c.dataFile)), c.opens);
    }
}

// The account map does not open by name, as the test above shows, so this small class opens it
// directly over its definition.
class GLMapFile : public CtFileObj {
public:
    // The definition is set before openFile, which works on the object's current definition. The
    // record is made afterwards and owned by own_, with rec_ pointing to it.
    explicit GLMapFile(FileDefObj& def) {
        def_ = &def;
        openFile("w9glamap", 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // Clears the base's pointer before own_ frees the record, so the base destructor does not see
    // a dangling one.
    ~GLMapFile() override { rec_ = nullptr; }

private:
    std::unique_ptr<CtRecObj> own_;
};

TEST_F(WBRegistryTest, TheAccountMapIsCreatedFromItsLayoutAndReadBackInKeyOrder) {
    GLAcctMapFileDefObj& def = glAcctMapFileDef();
    EXPECT_EQ(def.fileDesc, "KDR Integration Setup");
    const std::vector<std::string> names(def.defaultOrder().begin(), def.defaultOrder().end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"MAP_NO", "PRIMARY_KEY_TYPE", "SECONDARY_KEY_TYPE", "PRIMARY_KEY",
                                        "SECONDARY_KEY", "JOURNAL", "DEBIT_ACCT", "CREDIT_ACCT", "DESC"}));
    // An assertion, because the unique key and the stepping below both depend on this one index.
    ASSERT_EQ(def.indexes().size(), 1u);
    {
        // The block closes the map before the stored file is opened again further down.
        GLMapFile map(def);
        ASSERT_TRUE(map.isOpen());
        struct Entry {
            const char* mapNo;
            const char* primaryType;
            const char* primaryKey;
            const char* desc;
        };
        // The rows are entered out of key order on purpose. The map number sorts first, then the
        // primary type, then the primary key: 1/1/A, 1/1/Z, 1/2/A, 2/1/B. "type two" therefore
        // comes before "second map" although its type is higher.
        const Entry entries[] = {{"2", "1", "B", "second map"},
                                 {"1", "2", "A", "type two"},
                                 {"1", "1", "Z", "z key"},
                                 {"1", "1", "A", "first"}};
        for (const Entry& e : entries) {
            map.rec()->initializeRecord();
            map.rec()->fldRef("MAP_NO").cvtFromStr(e.mapNo);
            map.rec()->fldRef("PRIMARY_KEY_TYPE").cvtFromStr(e.primaryType);
            map.rec()->fldRef("PRIMARY_KEY").cvtFromStr(e.primaryKey);
            map.rec()->fldRef("DESC").cvtFromStr(e.desc);
            ASSERT_TRUE(map.addRecordPF());
        }
        // The key is unique: the same five key parts again are refused.
        map.rec()->initializeRecord();
        // The secondary type and key keep their initial values, just as in the stored entries, so
        // all five parts match "first". The description is left out and makes no difference, since
        // it is not part of the key.
        map.rec()->fldRef("MAP_NO").cvtFromStr("1");
        map.rec()->fldRef("PRIMARY_KEY_TYPE").cvtFromStr("1");
        map.rec()->fldRef("PRIMARY_KEY").cvtFromStr("A");
        EXPECT_FALSE(map.addRecordPF());

        std::vector<std::string> order;
        // The refused entry is still in the record buffer. Clearing it after the index is chosen
        // lets the stepping begin at the lowest key instead of near 1/1/A.
        map.setIndex(1);
        map.clearRecord();
        while (map.stepRecord(2)) order.push_back(map.rec()->fldRef("DESC").cvtToStr());
        // Exactly four descriptions also show that the refused duplicate left no record behind.
        EXPECT_EQ(order, (std::vector<std::string>{"first", "z key", "type two", "second map"}));
    }
    // Drops the generic definitions remembered so far, so the reopened file cannot be given one
    // kept from earlier.
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("w9glamap", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    // The comparison uses a newly built definition and not the one the file was created with, so a
    // change made to the shared object in use could not hide a difference.
    GLAcctMapFileDefObj fresh;
    fresh.staticFileInit();
    EXPECT_EQ(stored.fileDef()->compareToNew(fresh), DEF_UNCHANGED);
    // The refused duplicate counts as an ordinary result: it returned false and raised no report.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

// The version-15 folder builder: what it writes reads back through a generic
// open exactly as its tables say, with the version-15 definitions it claims,
// and it never writes into a folder that holds anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "conversion/hvconv.h"
#include "records/fldscramble.h"
#include "rules_fixtures.h"
#include "settings/hvaccess.h"
#include "settings/hvuser.h"
#include "settings/settingstree.h"

namespace {

using rulestest::RulesTest;

class BuilderTest : public RulesTest {};

// The stored text of every field the table names, in the order added, with
// the gaps as deleted records.
TEST_F(BuilderTest, IsamFilesReadBackAsTheirTables) {
    v15::Options all;
    all.clientCount = 2;
    const v15::Written written = build(all);
    ASSERT_EQ(written.systems, (std::vector<std::string>{"System Configuration", "Vanto"}));
    EXPECT_GE(written.isam.size(), 20u);
    for (const auto& [name, records] : written.isam) {
        SCOPED_TRACE(name);
        const std::vector<v15::Values>& table = written.isam.at(name);
        {
            testsupport::OpenFile f(name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            EXPECT_EQ(f.fileDef()->defVersion, v15::kV15Version);
            f.setIndex(0);
            f.clearRecord();
            size_t at = 0;
            while (f.stepRecord(CT_NEXT)) {
                while (at < table.size() && table[at].empty()) ++at;
                ASSERT_LT(at, table.size());
                EXPECT_EQ(f.rec()->sequenceNo(), written.seqNos.at(name).at(at));
                for (const auto& [field, value] : table[at]) {
                    std::string stored = f.text(field.c_str());
                    // The access groups are kept scrambled in fields that do not say so.
                    if (field.rfind("ACCESS", 0) == 0 && name == "hvuser")
                        stored = unscrambleFieldText(stored.c_str(), 8);
                    EXPECT_EQ(stored, value) << field;
                }
                ++at;
            }
            EXPECT_EQ(at, table.size());
            // The gap is a sequence number used up.
            const std::vector<uint32_t>& seq = written.seqNos.at(name);
            for (size_t i = 1; i < seq.size(); ++i)
                if (seq[i] && seq[i - 1]) {
                    EXPECT_EQ(seq[i], seq[i - 1] + 1);
                }
            if (name == "hvaccess" || name == "hvuser") {
                EXPECT_NE(std::find(seq.begin(), seq.end(), 0u), seq.end());
            }
        }
        genericFileDefMap().clearAll();
    }
}

// Version 15 is what version 16 must copy: shorter access arrays, an Outlook
// switch and access groups not marked scrambled; a file asked for as result 0
// carries the version-16 layout.
TEST_F(BuilderTest, DefinitionsCompareWithVersion16AsIntended) {
    build(rulestest::options({"hvsupprt"}, {{"hvaccess", 0}}));
    struct Case {
        const char* name;
        std::unique_ptr<FileDefObj> v16;
        DefCompareResult expected;
    };
    std::vector<Case> cases;
    cases.push_back({"hvaccess", std::make_unique<AccessFileDefObj>(), DEF_UNCHANGED});
    cases.push_back({"hvuser", std::make_unique<UserFileDefObj>(), DATA_CHANGED});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.v16->staticFileInit();
        c.v16->defVersion = CURRENT_DEF_VERSION;
        {
            testsupport::OpenFile f(c.name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            EXPECT_EQ(f.fileDef()->compareToNew(*c.v16), c.expected);
            const FldDefObj* access1 = f.fileDef()->searchFldName("ACCESS1");
            if (access1) {
                EXPECT_FALSE(access1->attribs & FLD_ENCRYPTED);
            }
        }
        genericFileDefMap().clearAll();
    }
    EXPECT_FALSE(exists("hvsupprt.dat"));
}

TEST_F(BuilderTest, AccessArraysAreAsShortAsVersion15HadThem) {
    build();
    {
        testsupport::OpenFile f("hvaccess", nullptr, 0);
        ASSERT_TRUE(f.isOpen());
        const struct {
            const char* field;
            int length;
        } lengths[] = {{"SM_ACCESS_FLAGS", 21}, {"W9_ACCESS_FLAGS", 171}, {"KQ_ACCESS_FLAGS", 101},
                       {"GL_ACCESS_FLAGS", 71}, {"AP_ACCESS_FLAGS", 71},  {"TR_ACCESS_FLAGS", 46}};
        for (const auto& l : lengths) EXPECT_EQ(f.fileDef()->getFldLen(l.field), l.length) << l.field;
    }
    genericFileDefMap().clearAll();
}

TEST_F(BuilderTest, RefusesAFolderThatHoldsAnythingAndWritesNothing) {
    testsupport::writeNative(native("notes.txt"), "mine");
    const auto before = testsupport::namesIn(tmp_.path());
    v15::Written written;
    std::string why;
    EXPECT_FALSE(v15::buildFolder({}, &written, &why));
    EXPECT_NE(why.find("not empty"), std::string::npos) << why;
    EXPECT_EQ(testsupport::namesIn(tmp_.path()), before);
    EXPECT_TRUE(written.isam.empty());
}

TEST_F(BuilderTest, SameOptionsGiveTheSameTables) {
    const v15::Written first = build(rulestest::options({"hvconfig"}));
    EXPECT_FALSE(exists("hvconfig.dat"));
    EXPECT_EQ(first.isam.count("hvconfig"), 0u);
    testsupport::TempFolder other;
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(other.path());
    v15::Written second;
    std::string why;
    EXPECT_TRUE(v15::buildFolder(rulestest::options({"hvconfig"}), &second, &why)) << why;
    platform::setDataFolder(saved);
    genericFileDefMap().clearAll();
    EXPECT_EQ(first.isam, second.isam);
}

// The billing files: one record per client, a file left out when asked, texts
// at their maximum length and empty ones among the records.
TEST_F(BuilderTest, BillingFilesFollowTheClientCountAndTheFilesLeftOut) {
    v15::Options billing;
    billing.systems = {"Vanto"};
    billing.clientCount = 3;
    billing.omit = {"w9fund"};
    const v15::Written written = build(billing);
    EXPECT_EQ(written.systems, std::vector<std::string>{"Vanto"});
    EXPECT_FALSE(exists("w9fund.dat"));
    EXPECT_FALSE(exists("hvuser.dat"));
    EXPECT_EQ(written.isam.count("w9fund"), 0u);
    ASSERT_EQ(written.isam.count("w9ledger"), 1u);
    const std::vector<v15::Values>& ledger = written.isam.at("w9ledger");
    ASSERT_EQ(ledger.size(), 3u);
    {
        testsupport::OpenFile f("w9ledger", nullptr, 0);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.recordCount(), 3);
        EXPECT_EQ(f.fileDef()->defVersion, v15::kV15Version);
    }
    genericFileDefMap().clearAll();
    // In every file the second record's texts fill their fields and the
    // third record's are empty.
    int full = 0;
    for (const auto& [name, records] : written.isam) {
        SCOPED_TRACE(name);
        {
            testsupport::OpenFile f(name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            for (const auto& [field, value] : records[1]) {
                const FldDefObj* def = f.fileDef()->searchFldName(field);
                if (def && def->type == ALPHATEXT && int(value.size()) == def->length - 1) ++full;
            }
            for (const auto& [field, value] : records[2]) {
                const FldDefObj* def = f.fileDef()->searchFldName(field);
                EXPECT_FALSE(def && def->type == ALPHATEXT) << field;
            }
        }
        genericFileDefMap().clearAll();
    }
    EXPECT_GT(full, 0);
}

// The settings tree's text form, byte by byte from its layout: the root
// folder's name, its count, then each child's type code and record.
TEST(TreeHex, GoldenBytesAndReadBack) {
    v15::TreeFolder root{"R", {{"a", "b"}}, {{"F", {}, {}}}};
    const std::string expected =
        "02000000"
        "5200"      // name "R"
        "02000000"  // two children
        "01000000"
        "02000000"
        "6100"
        "02000000"
        "6200"  // string a = b
        "00000000"
        "02000000"
        "4600"
        "00000000";  // folder F, empty
    EXPECT_EQ(v15::treeHex(root), expected);

    RootFolder* tree = RootFolder::createFromRegistryStr(v15::managerRegistry());
    Folder kq3("KQ3"), simple("SimpleParms"), email("Email Prefs");
    std::unique_ptr<Folder> prefs(tree->openSubFolder(kq3 + simple + email));
    ASSERT_TRUE(prefs);
    Folder child;
    ASSERT_EQ(prefs->firstChild(child), 1);
    ASSERT_EQ(prefs->nextChild(child, 0), 1);
    std::string server;
    child.get("smtpServer", server, nullptr);
    EXPECT_EQ(server, "mail.example.com");
    delete tree->getNode();
    delete tree;
}

// The demo program writes a whole folder into an empty one and refuses one
// that holds anything, leaving it as it was.
TEST(DemoFolder, WritesAnEmptyFolderAndRefusesAFullOne) {
    testsupport::TempFolder tmp;
    const std::string folder = tmp / "demo";
    const std::string command =
        std::string("cd / && ") + MIGRATA_DEMO_FOLDER + " '" + folder + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    for (const char* file :
         {"hvaccess.dat", "hvaccess.idx", "hvuser.dat", "hvconfig.dat", "w9ledger.dat", "w9fund.dat"})
        EXPECT_TRUE(testsupport::existsNative(folder + "/" + file)) << file;
    const auto before = testsupport::namesIn(folder);
    const std::string access = testsupport::readNative(folder + "/hvaccess.dat");
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_EQ(testsupport::namesIn(folder), before);
    EXPECT_EQ(testsupport::readNative(folder + "/hvaccess.dat"), access);
}

}  // namespace

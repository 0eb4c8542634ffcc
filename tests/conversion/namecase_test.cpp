// A data folder as the suite keeps it, with names in upper, mixed or lower
// case, converted by each comparison result: every file is found whatever the
// case of its names, and the converted folder holds one pair per file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "support/temp_folder.h"

namespace {

using namespace convtest;
using Lines = std::vector<std::string>;

// The ledger with a memo field, so memo texts cross every result too.
std::vector<FldRow> withNotes() {
    std::vector<FldRow> fields = kLedgerFields;
    fields.push_back({.name = "Notes", .desc = "Notes", .type = MEMOTEXT});
    return fields;
}
const std::vector<FldRow> kFields = withNotes();

std::unique_ptr<FileDefObj> oldDef() { return ledgerDef(kFields); }
std::unique_ptr<FileDefObj> renamedDef() { return ledgerRenamed(kFields, "Balance"); }
std::unique_ptr<FileDefObj> reindexedDef() { return ledgerReindexed(kFields); }
std::unique_ptr<FileDefObj> widerDef() { return ledgerWidened(kFields); }

struct Case {
    const char* label;
    const char* data;  // the pair as the folder holds it
    const char* index;
    const char* tableName;  // as the system's file table names it
    DefCompareResult result;
    std::unique_ptr<FileDefObj> (*makeNew)();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

const Case kCases[] = {
    {"UpperUnchanged", "W9LEDGER.DAT", "W9LEDGER.IDX", "W9LEDGER", DEF_UNCHANGED, &oldDef},
    {"UpperDefinitionChanged", "W9LEDGER.DAT", "W9LEDGER.IDX", "w9ledger", DEF_CHANGED, &renamedDef},
    {"UpperIndexChanged", "W9LEDGER.DAT", "W9LEDGER.IDX", "W9LEDGER", INDEX_CHANGED, &reindexedDef},
    {"UpperDataChanged", "W9LEDGER.DAT", "W9LEDGER.IDX", "w9ledger", DATA_CHANGED, &widerDef},
    {"MixedIndexChanged", "W9Ledger.Dat", "w9ledger.IDX", "W9Ledger", INDEX_CHANGED, &reindexedDef},
    {"MixedDataChanged", "W9Ledger.Dat", "w9ledger.IDX", "W9LEDGER", DATA_CHANGED, &widerDef},
    {"LowerDataChanged", "w9ledger.dat", "w9ledger.idx", "W9LEDGER", DATA_CHANGED, &widerDef},
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

class ConvertNameCase : public ConvTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConvertNameCase, EveryFileIsFoundAndConvertedWhateverTheCaseOfItsNames) {
    const Case& c = GetParam();
    {
        auto def = oldDef();
        V15File f;
        f.name = "made";
        f.def = def.get();
        f.records = {{{"Code", "ACME"}, {"Amount", "3"}, {"Notes", "pays late"}},
                     {},
                     {{"Code", "BOLT"}, {"Amount", "1"}},
                     {{"Code", "CRANE"}, {"Amount", "2"}, {"Notes", std::string(300, 'n')}}};
        f.resources = {{0x10011, "kept"}};
        f.write();
    }
    std::filesystem::rename(native("made.dat"), native(c.data));
    std::filesystem::rename(native("made.idx"), native(c.index));

    std::vector<std::string> left = {"w9ledger", "w9client"};
    {
        TestManager m(&left, &log());
        m.files.emplace_back(c.tableName, c.makeNew);
        m.writeLogHeader("Ledger");
        m.convert();
        ASSERT_EQ(m.fileTable.size(), 1u) << "the file is found";
        EXPECT_EQ(m.fileTable[0].result, c.result);
    }
    EXPECT_TRUE(handler_.reports.empty())
        << handler_.reports.front().code << "-" << handler_.reports.front().location;
    EXPECT_EQ(left, (std::vector<std::string>{"w9client"}));
    const char* resultLines[] = {nullptr, "   --- File definition changed ---", "   --- Index changed ---",
                                 "   --- Data changed ---"};
    Lines expected = {"", "Ledger Conversion", "-------------------", "Ledger (w9ledger):"};
    if (resultLines[c.result]) expected.push_back(resultLines[c.result]);
    expected.push_back("Complete");
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(log().errorCount, 0);

    // One pair: the data file keeps its name unless it was copied into a new
    // one, which takes the name the table gives; no copy is left behind.
    std::set<std::string> dataFiles, others;
    for (const std::string& name : testsupport::namesIn(tmp_.path())) {
        if (name == "Migrat16.log" || name == CONV_LOG_PLACES_NAME || name == "hvilock.dat") continue;
        (lower(name) == "w9ledger.dat" ? dataFiles : others).insert(name);
    }
    EXPECT_EQ(dataFiles, (std::set<std::string>{c.result == DATA_CHANGED ? "w9ledger.dat" : c.data}));
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(lower(*others.begin()), "w9ledger.idx");

    // Every record reads back through the new definition, by index and in order.
    genericFileDefMap().clearAll();
    auto def = c.makeNew();
    OpenFile f(c.tableName, def.get());
    ASSERT_TRUE(f.isOpen());
    std::vector<std::string> byCode;
    f.setIndex(1);
    f.clearRecord();
    while (f.stepRecord(CT_NEXT)) byCode.push_back(f.text("Code"));
    EXPECT_EQ(byCode, (std::vector<std::string>{"ACME", "BOLT", "CRANE"}));
    char key[17] = "ACME";
    ASSERT_TRUE(f.searchRecord(key, 16, 0));
    EXPECT_EQ(f.text("Notes"), "pays late");
    ASSERT_TRUE(f.readResRec(0x10011, 1));
    size_t length = 0;
    const uint8_t* stored = f.getResBuffer(&length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), length), "kept");
}

INSTANTIATE_TEST_SUITE_P(Names, ConvertNameCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace

// A version-15 data file, written through its own definition, converted by
// each comparison result and read back through the version-16 definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "records/fldtypes.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace {

using namespace convtest;
using Lines = std::vector<std::string>;

// Places count here: renamedDef picks the date as fields[3], so a field put in ahead of Since
// would make it rename another one.
const std::vector<FldRow> kV15Fields = {
    {.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
    {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 31},
    {.name = "Balance", .desc = "Balance", .type = MONEYVAL},
    {.name = "Since", .desc = "Since", .type = DATEVAL},
    {.name = "Active", .desc = "Active", .type = BOOLVAL},
    {.name = "Notes", .desc = "Notes", .type = MEMOTEXT},
};
// An index is reached by its place in this list, counted from 1: Code is 1, Name is 2, and the one
// reindexedDef appends becomes 3. The searches at the end of the test rely on that.
const std::vector<IdxRow> kV15Indexes = {
    {.name = "Code", .segs = {{"Code"}}},
    {.name = "Name", .attribs = IDX_DUPLICATES, .segs = {{"Name"}}},
};

std::unique_ptr<FileDefObj> v15Def() { return std::make_unique<TableDef>(kV15Fields, kV15Indexes, "Vendor"); }

// Result 1: a field renamed in place.
std::unique_ptr<FileDefObj> renamedDef() {
    // Neither index names Since, so giving that field a new name leaves kV15Indexes usable as it
    // stands and the definition differs in the name alone.
    std::vector<FldRow> fields = kV15Fields;
    fields[3].name = "VendorSince";
    return std::make_unique<TableDef>(fields, kV15Indexes, "Vendor");
}

// Result 2: an index more.
std::unique_ptr<FileDefObj> reindexedDef() {
    // The new index goes last so that Code and Name keep their numbers, 1 and 2.
    std::vector<IdxRow> indexes = kV15Indexes;
    indexes.push_back({.name = "Balance", .attribs = IDX_DUPLICATES, .segs = {{"Balance"}}});
    return std::make_unique<TableDef>(kV15Fields, indexes, "Vendor");
}

// Result 3: a longer name, a new field, one dropped, and the extended record header.
std::unique_ptr<FileDefObj> relaidDef() {
    // Phone stands in the middle on purpose: together with the ten characters added to Name it
    // moves every later field, so a copy by position instead of by name would put values in the
    // wrong fields.
    const std::vector<FldRow> fields = {
        {.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
        {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 41},
        {.name = "Phone", .desc = "Phone", .type = ALPHATEXT, .length = 21},
        {.name = "Balance", .desc = "Balance", .type = MONEYVAL},
        {.name = "Since", .desc = "Since", .type = DATEVAL},
        {.name = "Notes", .desc = "Notes", .type = MEMOTEXT},
    };
    return std::make_unique<TableDef>(fields, kV15Indexes, "Vendor", true);
}

// The explicit length of 12 keeps the zero byte inside the second value. Built from the literal
// alone it would end at "middle", and a copy that stopped at a zero would go unnoticed.
const std::map<int32_t, std::string> kResources = {
    {0x10010, "first"},
    {0x10013, std::string("middle\0bytes", 12)},
    {0x10019, "last"},
    {0x1001A, "not carried"},
};

// The result keeps a pointer to def, so the definition must outlive it. The two empty entries give
// no readable record: the test counts 3 records from these 5 entries, which leaves a gap in the
// middle and one at the end for the copy to pass over.
V15File vendorFile(const FileDefObj& def) {
    V15File f;
    f.name = "q9vendor";
    f.def = &def;
    f.records = {
        {{"Code", "ACME"},
         {"Name", "Acme Supplies"},
         {"Balance", "1234.50"},
         {"Since", "03/15/2009"},
         {"Active", "Y"},
         {"Notes", "pays late"}},
        {},
        {{"Code", "BOLT"}, {"Name", "Bolt & Nut Co"}, {"Balance", "-12.25"}, {"Active", "N"}},
        {{"Code", "CRANE"},
         {"Name", "Crane Hire"},
         {"Balance", "0"},
         {"Since", "12/31/1999"},
         {"Active", "Y"},
         {"Notes", std::string(300, 'n')}},
        {},
    };
    f.resources = kResources;
    // Higher than the number of entries, so the 40 read from the header after the conversion shows
    // the old counter carried over and not one counted anew from the copied records.
    f.serialCounter = 40;
    return f;
}

// Every record of a file in physical order: sequence number -> field texts.
std::map<uint32_t, Values> readAll(OpenFile& f, const std::vector<std::string>& fields) {
    // Keyed by sequence number, so two readings can be compared whatever order the records come
    // in. A number met twice would overwrite its first entry and show as a map too small.
    std::map<uint32_t, Values> out;
    f.setIndex(-1);
    f.clearRecord();
    while (f.stepRecord(CT_NEXT)) {
        Values v;
        for (const std::string& name : fields) v[name] = f.text(name.c_str());
        out[f.getCurrSeqNo()] = v;
    }
    return out;
}

// What one comparison result should lead to. A field listed neither in renamed nor in dropped is
// expected under its old name. makeNew is called twice, once by the manager for its table and once
// by the test, because the manager has let its own definition go by the end of the conversion.
struct ResultCase {
    DefCompareResult result;
    std::unique_ptr<FileDefObj> (*makeNew)();
    std::map<std::string, std::string> renamed;  // old field -> new field
    std::vector<std::string> dropped;
    const char* resultLine;  // null: none
};

// The parameter is a place in the test's cases table, and resultName uses the same number for its
// names.
class ConvertByResult : public ConvTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConvertByResult, EveryRecordReadsBackThroughTheNewDefinition) {
    const ResultCase cases[] = {
        {DEF_UNCHANGED, &v15Def, {}, {}, nullptr},
        {DEF_CHANGED, &renamedDef, {{"Since", "VendorSince"}}, {}, "   --- File definition changed ---"},
        {INDEX_CHANGED, &reindexedDef, {}, {}, "   --- Index changed ---"},
        {DATA_CHANGED, &relaidDef, {}, {"Active"}, "   --- Data changed ---"},
    };
    const ResultCase& c = cases[GetParam()];

    auto oldDef = v15Def();
    vendorFile(*oldDef).write();
    const std::vector<std::string> oldFields = {"Code", "Name", "Balance", "Since", "Active", "Notes"};
    std::map<uint32_t, Values> before;
    {
        // The block closes the file before the conversion has to work on it.
        OpenFile f("q9vendor", oldDef.get());
        before = readAll(f, oldFields);
    }
    genericFileDefMap().clearAll();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before.begin()->second["Code"], "ACME");

    // The converted file is listed twice and another one once. Both mentions of q9vendor must go
    // and w9client must stay, so removing just the first match would fail.
    std::vector<std::string> left = {"q9vendor", "w9client", "q9vendor"};
    {
        TestManager m(&left, &log());
        EXPECT_EQ(gvConvManager, &m);
        // The mixed case is deliberate: the row is expected to carry the name in lower case, as
        // the file on disk has it.
        m.files.emplace_back("Q9Vendor", c.makeNew);
        m.writeLogHeader("Payables");
        m.convert();
        ASSERT_EQ(m.fileTable.size(), 1u);
        EXPECT_EQ(m.fileTable[0].name, "q9vendor");
        EXPECT_EQ(m.fileTable[0].result, c.result);
        // Both definitions are released once the file is done, through the raw pointers as well as
        // the owning ones. A temporary name is left only by a data change, the one result that
        // copies into a second file.
        EXPECT_EQ(m.fileTable[0].pOldDef, nullptr);
        EXPECT_EQ(m.fileTable[0].pNewDef, nullptr);
        EXPECT_EQ(m.fileTable[0].oldDef, nullptr);
        EXPECT_EQ(m.fileTable[0].newDef, nullptr);
        EXPECT_EQ(m.fileTable[0].pTempName.has_value(), c.result == DATA_CHANGED);
    }
    EXPECT_EQ(gvConvManager, nullptr);
    EXPECT_EQ(left, (std::vector<std::string>{"w9client"}));
    // The streamed part runs only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(handler_.reports.empty())
        << handler_.reports.front().code << " " << handler_.reports.front().message;

    // The stored definition is the new one, stamped with this version.
    auto newDef = c.makeNew();
    newDef->staticFileInit();
    {
        // No definition is passed in, so fileDef() shows the one stored in the file, not one the
        // test built.
        GenericCtFileObj stored("q9vendor", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        EXPECT_EQ(stored.fileDef()->defVersion, "16, 1, 2, 1084");
        EXPECT_EQ(stored.fileDef()->physicalOrder(), newDef->physicalOrder());
        EXPECT_EQ(stored.fileDef()->indexCount(), newDef->indexCount());
        EXPECT_EQ(stored.fileDef()->extHdrSw, newDef->extHdrSw);
    }
    genericFileDefMap().clearAll();

    OpenFile f("q9vendor", newDef.get());
    ASSERT_TRUE(f.isOpen());
    std::vector<std::string> newFields;
    for (const std::string& name : newDef->physicalOrder()) newFields.push_back(name);
    const std::map<uint32_t, Values> after = readAll(f, newFields);
    ASSERT_EQ(after.size(), before.size());
    // Takes each old field to its new name before comparing. With the renamed definition, Since is
    // found in the map and its "03/15/2009" is looked for under VendorSince; with the relaid one,
    // Active is skipped as dropped.
    for (const auto& [seq, oldValues] : before) {
        ASSERT_TRUE(after.count(seq)) << "sequence number " << seq;
        const Values& now = after.at(seq);
        for (const auto& [field, value] : oldValues) {
            if (std::find(c.dropped.begin(), c.dropped.end(), field) != c.dropped.end()) continue;
            const auto renamed = c.renamed.find(field);
            const std::string target = renamed == c.renamed.end() ? field : renamed->second;
            EXPECT_EQ(now.at(target), value) << "record " << seq << " field " << target;
        }
        // Phone has no source field, so it must come out blank in every record.
        if (c.result == DATA_CHANGED) {
            EXPECT_EQ(now.at("Phone"), "");
        }
    }
    int64_t serial = 0;
    f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
    EXPECT_EQ(serial, 40);

    // The indexes answer over the converted records.
    char key[11] = "CRANE";
    f.setIndex(1);
    ASSERT_TRUE(f.searchRecord(key, 10, 0));
    // The lambda takes a non-const reference because operator[] on the inner map may insert, which
    // a const map does not allow.
    const auto crane =
        std::find_if(before.begin(), before.end(), [](auto& r) { return r.second["Code"] == "CRANE"; });
    ASSERT_NE(crane, before.end());
    EXPECT_EQ(f.getCurrSeqNo(), crane->first);
    if (c.result == INDEX_CHANGED) {
        // Ordered by amount, -12.25, 0 and 1234.50 give BOLT, CRANE, ACME. That differs from the
        // order by code, so an index built on the wrong field would show.
        f.setIndex(3);
        std::vector<std::string> byBalance;
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) byBalance.push_back(f.text("Code"));
        EXPECT_EQ(byBalance, (std::vector<std::string>{"BOLT", "CRANE", "ACME"}));
    }

    for (const auto& [type, data] : kResources) {
        // The limit on the type holds only where records are copied to a new file. The other
        // results leave the file's resources in place, so 0x1001A is still expected there.
        const bool carried = type <= CONV_LAST_RES_TYPE || c.result != DATA_CHANGED;
        ASSERT_EQ(f.readResRec(type, 1), carried) << type;
        if (!carried) continue;
        size_t length = 0;
        const uint8_t* stored = f.getResBuffer(&length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), length), data) << type;
    }

    // The whole folder is compared, so a temporary or backup file left behind fails the test too.
    EXPECT_EQ(testsupport::namesIn(tmp_.path()),
              (std::set<std::string>{"Migrat16.log", CONV_LOG_PLACES_NAME, "hvilock.dat", "q9vendor.dat", "q9vendor.idx"}));

    Lines expected = {"", "Payables Conversion", "-------------------", "Vendor (q9vendor):"};
    if (c.resultLine) expected.push_back(c.resultLine);
    expected.push_back("Complete");
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(log().errorCount, 0);

    EXPECT_EQ(page_.stepTexts.front(), "Converting Payables files...");
    EXPECT_EQ(page_.currentFile(), 1);
    // Records are counted only while they are copied: 3 for the data change, and the starting 0
    // for the rest.
    EXPECT_EQ(page_.lastRecord, c.result == DATA_CHANGED ? 3 : 0);
}

std::string resultName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"Unchanged", "DefinitionChanged", "IndexChanged", "DataChanged"};
    return names[info.param];
}

// A further case needs a row in cases, a name in resultName and a number here, all in the same
// order.
INSTANTIATE_TEST_SUITE_P(Results, ConvertByResult, ::testing::Values(0, 1, 2, 3), resultName);

}  // namespace

namespace {

// A definition change whose commit the disk fails ends the run with the write
// error; the file keeps its version-15 definition for the next run to change.
TEST_F(ConvTest, ADefinitionChangeTheDiskFailsIsAWriteErrorAndLeavesTheOldDefinition) {
    auto oldDef = v15Def();
    vendorFile(*oldDef).write();
    genericFileDefMap().clearAll();
    handler_.fatalExpected = true;
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("Q9Vendor", &renamedDef);
        m.writeLogHeader("Payables");
        // Armed only after the file and the log heading are written, so the failure meets the
        // conversion's own write. The object ends with the block, before the file is opened again.
        platform::faults::Armed failing({{platform::faults::Op::Write, "q9vendor.dat", 1, EIO, true}});
        EXPECT_THROW(m.convert(), testsupport::HandlerEnded);
    }
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1360);
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("q9vendor", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    EXPECT_NE(stored.fileDef()->defVersion, "16, 1, 2, 1084");
    // The order is a list of field names, so a rename that had reached the disk would show as
    // VendorSince in fourth place.
    EXPECT_EQ(stored.fileDef()->physicalOrder(), oldDef->physicalOrder());
}

// A clock whose tick count moves 100 ms each time it is read: a long check
// without the wait.
class StridingClock : public platform::FakeClock {
public:
    // The step comes before the reading, so two readings are never equal: ten of them cover a full
    // second.
    uint32_t tickCount() override {
        advance(100);
        return FakeClock::tickCount();
    }
};

// The file bar (position, range) each time the window was let paint.
class BarWatch : public ui::Headless {
public:
    // Keeps a reference, so the page must outlive the watch.
    explicit BarWatch(const ConvProgressPage& page) : page_(page) {}
    void doEvents() override { bars.emplace_back(page_.fileBarPos, page_.fileBarRange); }
    std::vector<std::pair<int64_t, int64_t>> bars;

private:
    const ConvProgressPage& page_;
};

TEST_F(ConvTest, ALongCheckMovesTheFileBarAndGivesTheDisplayBackAtItsEnd) {
    const std::unique_ptr<FileDefObj> def = v15Def();
    V15File file;
    file.name = "q9vendor";
    file.def = def.get();
    for (int i = 0; i < 3000; ++i)
        file.records.push_back({{"Code", "V" + std::to_string(i)},
                                {"Name", "Vendor " + std::to_string(i)},
                                {"Notes", std::string(200, 'n')}});
    file.write();
    // Values the check would not produce by itself, set so that the test can tell a restored
    // display from one merely reset.
    page_.setPhaseTotal(50);
    page_.setRecordsDone(20);
    page_.fileBarPos = 7;
    page_.recordLabel = "Record: 20 of 50";

    StridingClock clock;
    platform::ScopedClock useClock(clock);
    BarWatch watch(page_);
    ui::setInteraction(&watch);
    std::vector<ConvDamage> damage;
    const int answer = convVerifyFile("q9vendor", &damage);
    // Taken back before the first ASSERT, which may leave the test early and would otherwise keep
    // the global pointer on a dead local.
    ui::setInteraction(nullptr);
    EXPECT_EQ(answer, engine::kOk);
    EXPECT_TRUE(damage.empty());

    // The bar went forward while the file was read, never past its end.
    ASSERT_GE(watch.bars.size(), 3u);
    for (const auto& [pos, range] : watch.bars) {
        EXPECT_EQ(range, 1000);
        EXPECT_LE(pos, range);
    }
    // The range is the same in every pair, so the pairs sort by position: the bar may stand still
    // but not go back. The next line asks that it moved at all.
    EXPECT_TRUE(std::is_sorted(watch.bars.begin(), watch.bars.end()));
    EXPECT_LT(watch.bars.front().first, watch.bars.back().first);
    // The record display of before the check is back.
    EXPECT_EQ(page_.phaseTotal(), 50);
    EXPECT_EQ(page_.recordsDone(), 20);
    EXPECT_EQ(page_.fileBarPos, 7);
    EXPECT_EQ(page_.fileBarRange, 100);
    EXPECT_EQ(page_.recordLabel, "Record: 20 of 50");
}

}  // namespace

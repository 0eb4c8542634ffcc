// The conversion manager: its file table, the files-left list, the temporary
// names and the special cases of a copy (records left out, no records, a
// serial counter, a conversion ended by a fatal error).
#include "conversion/hvconv.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "support/temp_folder.h"

namespace {

using namespace convtest;
using Lines = std::vector<std::string>;

const std::vector<FldRow> kFields = {
    {.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
    {.name = "Amount", .desc = "Amount", .type = LONGVAL},
};
const std::vector<IdxRow> kIndexes = {{.name = "Code", .segs = {{"Code"}}}};

std::unique_ptr<FileDefObj> oldDef() { return std::make_unique<TableDef>(kFields, kIndexes, "Ledger"); }
// A wider code: every record is copied.
std::unique_ptr<FileDefObj> copiedDef() {
    std::vector<FldRow> fields = kFields;
    fields[0].length = 16;
    return std::make_unique<TableDef>(fields, kIndexes, "Ledger");
}

V15File ledger(const FileDefObj& def, std::vector<Values> records, int64_t serial = 0) {
    V15File f;
    f.name = "w9ledger";
    f.def = &def;
    f.records = std::move(records);
    f.resources = {{0x10011, "kept"}};
    f.serialCounter = serial;
    return f;
}

std::vector<Values> codes(std::initializer_list<const char*> list) {
    std::vector<Values> out;
    int n = 0;
    for (const char* code : list) out.push_back(*code ? Values{{"Code", code}, {"Amount", std::to_string(++n)}} : Values{});
    return out;
}

class ManagerTest : public ConvTest {
protected:
    // The codes of the converted file in physical order, read through its new definition.
    std::vector<std::string> convertedCodes(int64_t* serial = nullptr) {
        genericFileDefMap().clearAll();
        auto def = copiedDef();
        OpenFile f("w9ledger", def.get());
        std::vector<std::string> out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) out.push_back(f.text("Code"));
        if (serial) f.engineFile()->getHeaderValue(engine::kHeaderSerial, serial);
        return out;
    }
};

TEST_F(ManagerTest, ASystemWithoutDataFilesWritesOnlyComplete) {
    std::vector<std::string> left = {"w9ledger"};
    TestManager m(&left, &log());
    m.files.emplace_back("w9ledger", &oldDef);
    m.files.emplace_back("w9client", &oldDef);
    m.writeLogHeader("Billing");
    m.convert();
    EXPECT_TRUE(m.fileTable.empty());
    EXPECT_EQ(left, (std::vector<std::string>{"w9ledger"}));
    EXPECT_EQ(logLines(), (Lines{"", "Billing Conversion", "-------------------", "Complete"}));
    EXPECT_EQ(page_.stepText(), "Converting Billing files...");
}

TEST_F(ManagerTest, TheTableKeepsExistingFilesUnderLowerCaseNames) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    TestManager m(nullptr, nullptr);
    m.addTableRec("W9LEDGER", oldDef(), 3, 7);
    m.addTableRec("w9missing", oldDef());
    ASSERT_EQ(m.fileTable.size(), 1u);
    const ConvTableRec& row = m.fileTable[0];
    EXPECT_EQ(row.name, "w9ledger");
    EXPECT_EQ(row.aopNo, 3);
    EXPECT_EQ(row.fileNo, 7);
    ASSERT_NE(row.pNewDef, nullptr);
    EXPECT_EQ(row.pNewDef->getIfil().numIndexes, 2);  // laid out
    EXPECT_EQ(row.pOldDef, nullptr);
    EXPECT_FALSE(row.pTempName.has_value());
    m.addTableRec("w9ledger", nullptr);
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"_pNewDef"}));
    EXPECT_EQ(m.fileTable.size(), 1u);
    // The manager frees the definitions of rows it never converted.
}

TEST_F(ManagerTest, ConvertedNamesLeaveTheFilesLeftListEveryTime) {
    std::vector<std::string> left = {"w9ledger", "kqsystem\\kqclient", "w9ledger", "W9LEDGER"};
    TestManager m(&left, nullptr);
    m.removeFileFromList("W9Ledger");
    EXPECT_EQ(left, (std::vector<std::string>{"kqsystem\\kqclient", "W9LEDGER"}));
    TestManager noList(nullptr, nullptr);
    noList.removeFileFromList("w9ledger");
    EXPECT_EQ(gvConvManager, &noList);
}

TEST_F(ManagerTest, MovingToTheTemporaryNameTakesBothFiles) {
    testsupport::writeNative(native("w9ledger.dat"), "data");
    testsupport::writeNative(native("w9ledger.idx"), "index");
    testsupport::writeNative(native("w9ledger_15.idx"), "stale");
    TestManager m(nullptr, nullptr);
    EXPECT_EQ(ConvManager::getTempFileName("w9ledger"), "w9ledger_15");
    EXPECT_EQ(m.moveToTempFile("w9ledger"), "w9ledger_15");
    EXPECT_EQ(testsupport::readNative(native("w9ledger_15.dat")), "data");
    EXPECT_EQ(testsupport::readNative(native("w9ledger_15.idx")), "index");
    EXPECT_FALSE(exists("w9ledger.dat"));
    EXPECT_TRUE(handler_.reports.empty());
    // Without a data file there is nothing to copy from: no temporary name.
    EXPECT_EQ(m.moveToTempFile("w9other"), "");
    EXPECT_FALSE(exists("w9other_15.dat"));
    // An earlier data copy is never moved over.
    testsupport::writeNative(native("w9bill.dat"), "new");
    testsupport::writeNative(native("w9bill_15.dat"), "only copy");
    handler_.fatalExpected = true;
    EXPECT_THROW(m.moveToTempFile("w9bill"), ProcessEnded);
    EXPECT_EQ(testsupport::readNative(native("w9bill_15.dat")), "only copy");
    EXPECT_EQ(testsupport::readNative(native("w9bill.dat")), "new");
}

TEST_F(ManagerTest, ARulesReplacementOfTheStoredDefinitionIsReadInstead) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    TestManager m(nullptr, &log());
    m.addTableRec("w9ledger", copiedDef());
    ConvTableRec& row = m.fileTable[0];
    auto replacement = std::make_unique<TableDef>(kFields, kIndexes, "Replaced");
    row.pOldDef = replacement.release();
    FileDefObj o, u, n;
    m.getFileDefs(row, &o, &u, &n);
    EXPECT_EQ(o.fileDesc, "Replaced");
    EXPECT_EQ(n.getFldDef("Code")->length, 16);
    m.getFileDefs(row, nullptr, &u, nullptr);
    m.getFileDefs(row, &o, nullptr, nullptr);
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"_pOldDef", "_pUpdDef"}));
}

// A version-15 reader that leaves out the records whose code begins with "B".
class SkippingRec : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override {
        const char* code = fldPtr("Code")->cvtToStr();
        if (code && code[0] == 'B') return false;
        return ConvRecObj::convert(dest);
    }
};

TEST_F(ManagerTest, RecordsAReaderDeclinesAreCountedInTheLog) {
    auto def = oldDef();
    ledger(*def, codes({"A1", "B1", "", "A2", "B2"})).write();
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    m.onOpen = [](ConvFileObj& f) { f.setConvRec(std::make_unique<SkippingRec>(*f.fileDef())); };
    m.convert();
    EXPECT_EQ(convertedCodes(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(logLines(), (Lines{"Ledger (w9ledger):", "   2 record(s) were not copied to the new file",
                                 "   --- Data changed ---", "Complete"}));
    // The progress total counts only what was copied.
    EXPECT_EQ(page_.lastRecord, 4);
}

TEST_F(ManagerTest, AnEmptyFileKeepsItsResourcesAndSerialCounter) {
    auto def = oldDef();
    ledger(*def, codes({"", ""}), 250).write();
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    int64_t serial = 0;
    EXPECT_TRUE(convertedCodes(&serial).empty());
    EXPECT_EQ(serial, 250);
    auto d = copiedDef();
    OpenFile f("w9ledger", d.get());
    ASSERT_TRUE(f.readResRec(0x10011, 1));
    size_t length = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.getResBuffer(&length)), 4), "kept");
}

TEST_F(ManagerTest, ASerialCounterBelowTheCopiedRecordsIsNotTakenOver) {
    auto def = oldDef();
    ledger(*def, codes({"A", "B", "C"}), 1).write();
    uint32_t highest = 0;
    {
        OpenFile f("w9ledger", def.get());
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) highest = std::max(highest, f.getCurrSeqNo());
    }
    genericFileDefMap().clearAll();
    ASSERT_GT(highest, 1u);
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    int64_t serial = 0;
    EXPECT_EQ(convertedCodes(&serial), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(serial, int64_t(highest));
}

TEST_F(ManagerTest, ATemporaryCopyThatCannotBeDeletedIsLogged) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    class Blocking : public TestManager {
    public:
        using TestManager::TestManager;
        DefCompareResult convertFile(ConvTableRec& row) override {
            const DefCompareResult r = ConvManager::convertFile(row);
            // Something the user put there under that name.
            std::filesystem::remove(where + "/w9ledger_15.idx");
            std::filesystem::create_directories(where + "/w9ledger_15.idx/inside");
            return r;
        }
        std::string where;
    };
    Blocking m(nullptr, &log());
    m.where = root_;
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    EXPECT_FALSE(exists("w9ledger_15.dat"));
    EXPECT_EQ(logLines(), (Lines{"Ledger (w9ledger):", "*** Unable to delete file: w9ledger_15.idx ***",
                                 "   --- Data changed ---", "Complete"}));
    EXPECT_EQ(log().errorCount, 1);
}

TEST_F(ManagerTest, KeysThatCollideInTheNewIndexesAreLeftToTheReindexLog) {
    const std::vector<IdxRow> duplicates = {{.name = "Code", .attribs = IDX_DUPLICATES, .segs = {{"Code"}}}};
    TableDef before(kFields, duplicates, "Ledger");
    ledger(before, codes({"A", "B", "A"})).write();
    std::FILE* reindex = std::fopen(native("cvreorg.log").c_str(), "w+");
    ASSERT_NE(reindex, nullptr);
    page_.setReindexLog(reindex);
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    page_.setReindexLog(nullptr);
    std::fclose(reindex);
    // Every record is kept in the data file; the second "A" is missing from the unique index only.
    EXPECT_EQ(convertedCodes(), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(page_.logMessageCount(), 1);
    EXPECT_FALSE(testsupport::readNative(native("cvreorg.log")).empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ManagerTest, AFileCanBeOpenedWithTheDefinitionStoredInIt) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    ConvTableRec row;
    row.name = "w9ledger";
    ConvFileObj f(&row, CONV_OPEN_OLD);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.pConvRec, &row);
    ASSERT_NE(f.convRec(), nullptr);
    EXPECT_EQ(f.fileDef()->getFldDef("Code")->length, 10);
    EXPECT_TRUE(f.stepRecord(CT_FIRST));
    EXPECT_STREQ(f.convRec()->fldPtr("Code")->cvtToStr(), "A");
}

// A version-15 reader that meets a fatal error at its third record.
class FailingRec : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override {
        if (++seen == 3) errorHandlerBase(1340, 0, "Duplicate Key", true);
        return ConvRecObj::convert(dest);
    }
    int seen = 0;
};

TEST_F(ManagerTest, AConversionEndedByAFatalErrorLeavesTheOriginalInTheTemporaryFiles) {
    auto def = oldDef();
    ledger(*def, codes({"A", "B", "", "C", "D"}), 90).write();
    handler_.fatalExpected = true;
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.onOpen = [](ConvFileObj& f) { f.setConvRec(std::make_unique<FailingRec>(*f.fileDef())); };
        EXPECT_THROW(m.convert(), ProcessEnded);
        ASSERT_EQ(m.fileTable.size(), 1u);
        EXPECT_EQ(m.fileTable[0].pOldDef, nullptr);
        EXPECT_EQ(m.fileTable[0].pNewDef, nullptr);
    }
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1340);
    EXPECT_EQ(gvConvManager, nullptr);

    // The original data and index files are whole under the temporary name ...
    ASSERT_TRUE(exists("w9ledger_15.dat"));
    ASSERT_TRUE(exists("w9ledger_15.idx"));
    genericFileDefMap().clearAll();
    {
        GenericCtFileObj stored("w9ledger_15", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        EXPECT_EQ(stored.fileDef()->getFldDef("Code")->length, 10);
    }
    // ... and put back under their own name they are the file as it was.
    std::filesystem::rename(native("w9ledger_15.dat"), native("w9ledger.dat"));
    std::filesystem::rename(native("w9ledger_15.idx"), native("w9ledger.idx"));
    genericFileDefMap().clearAll();
    OpenFile f("w9ledger", oldDef().get());
    std::vector<std::string> found;
    f.setIndex(1);
    f.clearRecord();
    while (f.stepRecord(CT_NEXT)) found.push_back(f.text("Code") + "/" + f.text("Amount"));
    EXPECT_EQ(found, (std::vector<std::string>{"A/1", "B/2", "C/3", "D/4"}));
    int64_t serial = 0;
    f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
    EXPECT_EQ(serial, 90);
}

// A version-15 reader that makes no new file: nothing is copied.
class NoNewFile : public ConvFileObj {
public:
    using ConvFileObj::ConvFileObj;
    std::unique_ptr<ConvFileObj> createNewFile(ConvTableRec*) override { return nullptr; }
};

class NoCopyManager : public TestManager {
public:
    using TestManager::TestManager;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override {
        if (!ConvManager::createOldFile(row)) return nullptr;
        auto file = std::make_unique<NoNewFile>(&row, false, CONV_OPEN_OLD);
        file->setIndex(-1);
        return file;
    }
};

TEST_F(ManagerTest, ACopyThatDidNotHappenKeepsTheOriginalAndSaysSo) {
    auto def = oldDef();
    ledger(*def, codes({"A", "B"})).write();
    {
        NoCopyManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
    }
    EXPECT_TRUE(exists("w9ledger_15.dat"));
    EXPECT_TRUE(exists("w9ledger_15.idx"));
    EXPECT_EQ(log().errorCount, 1);
    const Lines lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "*** Copy incomplete: the original data is kept in w9ledger_15.dat ***"),
              lines.end());
    genericFileDefMap().clearAll();
    OpenFile kept("w9ledger_15", def.get());
    EXPECT_EQ(kept.recordCount(), 2);
}

// Copies left by a conversion that ended half-way (before, between or after
// the two moves) are never converted over or replaced.
TEST_F(ManagerTest, CopiesLeftByAnInterruptedConversionStopThatFile) {
    const struct {
        const char* name;
        std::vector<std::string> moved;  // of ".dat", ".idx"
    } cases[] = {{"index moved", {".idx"}}, {"both moved", {".idx", ".dat"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* ext : {".dat", ".idx", "_15.dat", "_15.idx"}) std::filesystem::remove(native(std::string("w9ledger") + ext));
        auto def = oldDef();
        ledger(*def, codes({"A", "B"})).write();
        for (const std::string& ext : c.moved)
            std::filesystem::rename(native("w9ledger" + ext), native("w9ledger_15" + ext));
        const std::string before15 = testsupport::readNative(native("w9ledger_15" + c.moved.back()));
        delete gvConvLog;
        gvConvLog = nullptr;
        {
            TestManager m(nullptr, &log());
            m.files.emplace_back("w9ledger", &copiedDef);
            m.convert();
            EXPECT_TRUE(m.fileTable.empty());
        }
        EXPECT_EQ(log().errorCount, 1);
        ASSERT_FALSE(logLines().empty());
        EXPECT_EQ(logLines().front().rfind("*** Unable to convert file: w9ledger (w9ledger_15 is left", 0), 0u)
            << logLines().front();
        EXPECT_EQ(testsupport::readNative(native("w9ledger_15" + c.moved.back())), before15);
        EXPECT_TRUE(handler_.reports.empty());
    }
}

TEST_F(ManagerTest, ARebuiltIndexKeepsTheFileModeOfATransactionFile) {
    const int16_t saved = gv->gvTransactionMode;
    struct Restore {
        int16_t mode;
        ~Restore() { gv->gvTransactionMode = mode; }
    } restore{saved};
    gv->gvTransactionMode = 16;
    auto def = oldDef();
    ledger(*def, codes({"A", "B"})).write();
    auto withAmountIndex = [] {
        std::vector<IdxRow> indexes = kIndexes;
        indexes.push_back({.name = "Amount", .attribs = IDX_DUPLICATES, .segs = {{"Amount"}}});
        return std::unique_ptr<FileDefObj>(std::make_unique<TableDef>(kFields, indexes, "Ledger"));
    };
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", withAmountIndex);
        m.convert();
        ASSERT_EQ(m.fileTable.size(), 1u);
        EXPECT_EQ(m.fileTable[0].result, INDEX_CHANGED);
    }
    genericFileDefMap().clearAll();
    auto now = withAmountIndex();
    OpenFile f("w9ledger", now.get());
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.engineFile()->fileMode() & 0x30u, 16u);
    EXPECT_EQ(f.recordCount(), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

// The conversion manager: its file table, the files-left list, the temporary
// names and the special cases of a copy (records left out, no records, a
// serial counter, a conversion ended by a fatal error, records a unique index
// cannot take, old ids that change), and the record layout it writes.
#include "conversion/hvconv.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "platform/faults.h"
#include "records/idflds.h"
#include "support/temp_folder.h"

namespace {

using namespace convtest;
using Lines = std::vector<std::string>;

const std::vector<FldRow>& kFields = kLedgerFields;
const std::vector<IdxRow>& kIndexes = kLedgerIndexes;

// These two have the plain function signature that the rows of m.files take, so the manager can
// make a definition of its own for the row instead of sharing one with the test.
std::unique_ptr<FileDefObj> oldDef() { return ledgerDef(); }
std::unique_ptr<FileDefObj> copiedDef() { return ledgerWidened(); }

// The result keeps only a pointer to def, so def must outlive it. The resource 0x10011 gives the
// tests something besides records that a copy has to carry over.
V15File ledger(const FileDefObj& def, std::vector<Values> records, int64_t serial = 0) {
    V15File f;
    f.name = "w9ledger";
    f.def = &def;
    f.records = std::move(records);
    f.resources = {{0x10011, "kept"}};
    f.serialCounter = serial;
    return f;
}

// An empty string gives an empty Values, which stands for a deleted record. Amounts count only the
// real codes: {"A", "B", "", "C"} gives A/1, B/2, a gap and C/3, so a later amount shows which
// record was really read.
std::vector<Values> codes(std::initializer_list<const char*> list) {
    std::vector<Values> out;
    int n = 0;
    for (const char* code : list)
        out.push_back(*code ? Values{{"Code", code}, {"Amount", std::to_string(++n)}} : Values{});
    return out;
}

// The tests share one pattern: write an old w9ledger, queue it in m.files with a function making
// its new definition, call convert(), then compare the log lines and read the file again.
// Definitions stay in genericFileDefMap() between opens, so the map is cleared before a file is
// reopened under a different layout.
class ManagerTest : public ConvTest {
protected:
    // The codes of the converted file in physical order, read through its new definition.
    std::vector<std::string> convertedCodes(int64_t* serial = nullptr) {
        // Without this the file could be matched with the definition remembered from before the
        // conversion.
        genericFileDefMap().clearAll();
        auto def = copiedDef();
        OpenFile f("w9ledger", def.get());
        std::vector<std::string> out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) out.push_back(f.text("Code"));
        // The counter is read from the file's own header while the file is still open, and only
        // for callers that pass a place for it.
        if (serial) f.engineFile()->getHeaderValue(engine::kHeaderSerial, serial);
        return out;
    }
};

TEST_F(ManagerTest, ASystemWithoutDataFilesWritesOnlyComplete) {
    // The name stays in this list to the end: a file that does not exist gets no table row, so
    // nothing is converted and nothing is taken off the list.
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
    // The name is given in capitals while the file on disk is in lower case. The row must hold the
    // lower-case form, since the temporary name and the files-left list are built on that
    // spelling.
    m.addTableRec("W9LEDGER", oldDef(), 3, 7);
    // A name without a data file is passed over without a report, and the definition handed in is
    // not kept in a row.
    m.addTableRec("w9missing", oldDef());
    ASSERT_EQ(m.fileTable.size(), 1u);
    const ConvTableRec& row = m.fileTable[0];
    EXPECT_EQ(row.name, "w9ledger");
    EXPECT_EQ(row.aopNo, 3);
    EXPECT_EQ(row.fileNo, 7);
    ASSERT_NE(row.newDef, nullptr);
    EXPECT_EQ(row.newDef->getIfil().numIndexes, 2);  // laid out
    EXPECT_EQ(row.oldDef, nullptr);
    EXPECT_EQ(row.pNewDef, nullptr);  // no working copy before the row converts
    EXPECT_EQ(row.pOldDef, nullptr);
    EXPECT_FALSE(row.pTempName.has_value());
    // A missing definition is a programming error: it is reported by the name of the expression,
    // and the table stays at one row.
    m.addTableRec("w9ledger", nullptr);
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"_pNewDef"}));
    EXPECT_EQ(m.fileTable.size(), 1u);
    // The manager frees the definitions of rows it never converted.
}

TEST_F(ManagerTest, ConvertedNamesLeaveTheFilesLeftListEveryTime) {
    // The name asked for is put in lower case, but the list entries are compared as they stand.
    // "W9Ledger" therefore removes both "w9ledger" entries and leaves "W9LEDGER".
    std::vector<std::string> left = {"w9ledger", "kqsystem\\kqclient", "w9ledger", "W9LEDGER"};
    TestManager m(&left, nullptr);
    m.removeFileFromList("W9Ledger");
    EXPECT_EQ(left, (std::vector<std::string>{"kqsystem\\kqclient", "W9LEDGER"}));
    TestManager noList(nullptr, nullptr);
    // A manager may have no list at all, in which case removal does nothing.
    noList.removeFileFromList("w9ledger");
    // The manager constructed last is the current one, even while the earlier one still exists.
    EXPECT_EQ(gvConvManager, &noList);
}

TEST_F(ManagerTest, MovingToTheTemporaryNameTakesBothFiles) {
    testsupport::writeNative(native("w9ledger.dat"), "data");
    testsupport::writeNative(native("w9ledger.idx"), "index");
    // An index left under the temporary name can be replaced because it can be rebuilt from its
    // data. The same does not hold for a data file, as the last part of this test shows.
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
    // With this set the test handler ends a fatal error by throwing HandlerEnded, so the test can
    // go on and look at the files. Without it the error would count as unexpected.
    handler_.fatalExpected = true;
    EXPECT_THROW(m.moveToTempFile("w9bill"), testsupport::HandlerEnded);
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
    // A definition set on the row takes the place of the one stored in the file, which is
    // described as "Ledger". The description "Replaced" shows which of the two was used.
    row.oldDef = std::move(replacement);
    FileDefObj o, u, n;
    m.getFileDefs(row, &o, &u, &n);
    EXPECT_EQ(o.fileDesc, "Replaced");
    EXPECT_EQ(n.getFldDef("Code")->length, 16);
    // The old and the updated definition are both required outputs. The two calls leave out one of
    // them in turn, and each call adds one report.
    m.getFileDefs(row, nullptr, &u, nullptr);
    m.getFileDefs(row, &o, nullptr, nullptr);
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"_pOldDef", "_pUpdDef"}));
}

// A version-15 reader that leaves out the records whose code begins with "B".
class SkippingRec : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    // Returning false declines the record: the manager does not add it to the new file but still
    // counts it as read. Everything else goes to the base class, which copies the fields.
    bool convert(CtRecObj* dest) override {
        const char* code = fldPtr("Code")->cvtToStr();
        // The text pointer is tested first because the conversion to a string may give none.
        if (code && code[0] == 'B') return false;
        return ConvRecObj::convert(dest);
    }
};

TEST_F(ManagerTest, RecordsAReaderDeclinesAreCountedInTheLog) {
    auto def = oldDef();
    ledger(*def, codes({"A1", "B1", "", "A2", "B2"})).write();
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    // The reader is built on the old file's definition, because it is the old record that it
    // reads. The file object takes ownership of it.
    m.onOpen = [](ConvFileObj& f) { f.setConvRec(std::make_unique<SkippingRec>(*f.fileDef())); };
    m.convert();
    // Five slots were written, one of them deleted. Of the four records read, B1 and B2 are
    // declined, which leaves two copied and a count of 2 in the log.
    EXPECT_EQ(convertedCodes(), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(logLines(),
              (Lines{"Ledger (w9ledger):", "*** 2 record(s) of w9ledger were not copied to the new file ***",
                     "   --- Data changed ---", "Complete"}));
    // A message like the others: counted and in the recap.
    EXPECT_EQ(log().errorCount, 1);
    EXPECT_EQ(std::string(log().recap), "*** 2 record(s) of w9ledger were not copied to the new file ***");
    // The count shown is of the records read, the declined ones among them.
    EXPECT_EQ(page_.lastRecord, 4);
}

// The copy's progress starts from the old file's highest record offset, which
// deleted records leave above the count, and ends at the count of records read.
TEST_F(ManagerTest, TheCopysProgressNeverPassesItsTotalAndEndsAtTheCount) {
    using Shown = std::vector<std::pair<int32_t, int32_t>>;
    // One run of the copy; shown lists the pairs of record number and total in the order the page
    // displayed them.
    struct Case {
        const char* what;
        std::vector<Values> records;
        bool skipB;
        Shown shown;
    };
    // With gaps, codes A1, A2 and A3 lie in five slots, so the total starts at 5 and the steps are
    // 1, 2 and 3 of 5. The closing pair then brings the total down to the real count, 3 of 3.
    // Declined records still move the bar: four are read in the third case although only A1 is
    // copied.
    const Case cases[] = {
        {"no gaps", codes({"A1", "A2"}), false, {{1, 2}, {2, 2}, {2, 2}}},
        {"gaps", codes({"A1", "", "", "A2", "A3"}), false, {{1, 5}, {2, 5}, {3, 5}, {3, 3}}},
        {"gaps and declined records",
         codes({"B1", "", "B2", "B3", "A1"}),
         true,
         {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {4, 4}}},
        {"only deleted records", codes({"", ""}), false, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto def = oldDef();
        ledger(*def, c.records).write();
        // The page lives through the whole loop, so pairs from the case before would otherwise be
        // compared too.
        page_.shown.clear();
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        if (c.skipB)
            m.onOpen = [](ConvFileObj& f) { f.setConvRec(std::make_unique<SkippingRec>(*f.fileDef())); };
        m.convert();
        EXPECT_EQ(page_.shown, c.shown);
        EXPECT_TRUE(handler_.reports.empty());
        // The next case writes a new old-style file under the same name, so neither the converted
        // files nor their remembered definition may be left.
        genericFileDefMap().clearAll();
        std::filesystem::remove(native("w9ledger.dat"));
        std::filesystem::remove(native("w9ledger.idx"));
    }
}

TEST_F(ManagerTest, TheEndOfACopyShowsAFullBar) {
    page_.setFilePhases(1);
    page_.setPhaseTotal(10);
    page_.startPhase();
    // The phase stands at 3 of 10 when it is ended at 7. The end value must replace both the
    // position and the total, or the bar would stop at 7 of 10.
    page_.stepConvProg(3);
    page_.endConvProg(7);
    EXPECT_EQ(page_.phaseTotal(), 7);
    EXPECT_EQ(page_.recordLabel, "Record: 7 of 7");
    EXPECT_EQ(page_.fileBarRange, 7);
    EXPECT_EQ(page_.fileBarPos, 7);
}

TEST_F(ManagerTest, AnEmptyFileKeepsItsResourcesAndSerialCounter) {
    auto def = oldDef();
    // Both slots are deleted records, so the file has a length but nothing to copy. The resource
    // and the counter must come over even though no record is ever handed to the reader.
    ledger(*def, codes({"", ""}), 250).write();
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    int64_t serial = 0;
    EXPECT_TRUE(convertedCodes(&serial).empty());
    // With no records in the new file, nothing there could have raised the counter to 250; it has
    // to come from the old header.
    EXPECT_EQ(serial, 250);
    auto d = copiedDef();
    OpenFile f("w9ledger", d.get());
    ASSERT_TRUE(f.readResRec(0x10011, 1));
    size_t length = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.getResBuffer(&length)), 4), "kept");
}

TEST_F(ManagerTest, ASerialCounterBelowTheCopiedRecordsIsNotTakenOver) {
    auto def = oldDef();
    // The stored counter is 1 although three records exist, so taking it over would let later
    // records receive numbers already in use.
    ledger(*def, codes({"A", "B", "C"}), 1).write();
    // The highest sequence number is read from the old file itself, as the numbers do not simply
    // run from 1. The inner block closes the file before the conversion has to move it.
    uint32_t highest = 0;
    {
        OpenFile f("w9ledger", def.get());
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) highest = std::max(highest, f.getCurrSeqNo());
    }
    genericFileDefMap().clearAll();
    // Guards the test's own premise: if no record were numbered above 1, the stored counter would
    // not be too low and the check below would prove nothing.
    ASSERT_GT(highest, 1u);
    TestManager m(nullptr, &log());
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    int64_t serial = 0;
    EXPECT_EQ(convertedCodes(&serial), (std::vector<std::string>{"A", "B", "C"}));
    // The new file keeps the counter that its copied records require, rather than the lower one
    // from the old header.
    EXPECT_EQ(serial, int64_t(highest));
}

TEST_F(ManagerTest, ATemporaryCopyThatCannotBeDeletedIsLogged) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    // Lets the real conversion finish and then puts an obstacle in the way of the clean-up, which
    // happens after convertFile returns.
    class Blocking : public TestManager {
    public:
        using TestManager::TestManager;
        DefCompareResult convertFile(ConvTableRec& row) override {
            const DefCompareResult r = ConvManager::convertFile(row);
            // Something the user put there under that name.
            std::filesystem::remove(where + "/w9ledger_15.idx");
            // The directory is given a child because an empty one could be removed like a file.
            // The data copy can still go, so only the index is reported.
            std::filesystem::create_directories(where + "/w9ledger_15.idx/inside");
            return r;
        }
        std::string where;
    };
    Blocking m(nullptr, &log());
    m.where = tmp_.path();
    m.files.emplace_back("w9ledger", &copiedDef);
    m.convert();
    EXPECT_FALSE(exists("w9ledger_15.dat"));
    EXPECT_EQ(logLines(), (Lines{"Ledger (w9ledger):", "*** Unable to delete file: w9ledger_15.idx ***",
                                 "   --- Data changed ---", "Complete"}));
    // The failed deletion counts as an error but does not alter the result: the data was copied,
    // and the log still says so.
    EXPECT_EQ(log().errorCount, 1);
}

// A rebuild leaves a record out of a unique index when another has its key:
// the record stays in the data file, and the log names it, its file and key.
TEST_F(ManagerTest, RecordsLeftOutOfAUniqueIndexAreCountedErrorsInTheLog) {
    // The old index allows duplicates, which is the only way the file can hold two records with
    // code A before the new unique index meets them.
    const std::vector<IdxRow> duplicates = {{.name = "Code", .attribs = IDX_DUPLICATES, .segs = {{"Code"}}}};
    // One way for a unique index to meet a repeated key. makeNew is a plain function pointer, so a
    // lambda used for it cannot capture anything.
    const struct {
        const char* name;
        std::vector<IdxRow> before;
        std::unique_ptr<FileDefObj> (*makeNew)();
        std::vector<Values> records;
        const char* resultLine;
        const char* error;       // up to the record number: one of the two sharing the key (4 and 6)
        bool unindexed = false;  // written into the data file alone, as an interrupted copy leaves it
    } cases[] = {
        {"copied into a unique index",
         duplicates,
         &copiedDef,
         {{{"Code", "A"}, {"Amount", "1"}},
          {{"Code", "B"}, {"Amount", "2"}},
          {{"Code", "A"}, {"Amount", "3"}}},
         "   --- Data changed ---",
         "*** Duplicate key \"A\" in index Code of w9ledger: record "},
        {"a new unique index",
         kIndexes,
         [] {
             std::vector<IdxRow> indexes = kIndexes;
             indexes.push_back({.name = "ByAmount", .segs = {{"Amount"}}});
             return std::unique_ptr<FileDefObj>(std::make_unique<TableDef>(kFields, indexes, "Ledger"));
         },
         {{{"Code", "A"}, {"Amount", "7"}},
          {{"Code", "B"}, {"Amount", "2"}},
          {{"Code", "C"}, {"Amount", "7"}}},
         "   --- Index changed ---",
         "*** Duplicate key \"7\" in index ByAmount of w9ledger: record "},
        {"an index built when the next run opens the file",
         kIndexes,
         &oldDef,
         {{{"Code", "A"}, {"Amount", "1"}},
          {{"Code", "B"}, {"Amount", "2"}},
          {{"Code", "A"}, {"Amount", "3"}}},
         nullptr,
         "*** Duplicate key \"A\" in index Code of w9ledger: record ",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name and one log. Files, log and error count must start afresh,
        // or the counts of one case would run into the next.
        std::filesystem::remove(native("w9ledger.dat"));
        std::filesystem::remove(native("w9ledger.idx"));
        delete gvConvLog;
        gvConvLog = nullptr;
        TableDef before(kFields, c.before, "Ledger");
        if (c.unindexed) {
            {
                // Opened for data only, so the records are added without touching an index. That
                // is how two records with code A get past the unique index of this definition, and
                // the index has to be built when the manager opens the file.
                OpenFile f("w9ledger", &before, CT_OPEN_DATA_ONLY);
                for (const Values& values : c.records) {
                    f.rec()->initializeRecord();
                    f.rec()->setSequenceNo(0);  // numbered by the add
                    for (const auto& [field, value] : values) f.set(field.c_str(), value);
                    ASSERT_TRUE(f.addRecordPF());
                }
            }
            genericFileDefMap().clearAll();
        } else {
            ledger(before, c.records).write();
        }
        // The reindex log is opened and given to the page before the conversion, so that messages
        // from an index rebuild during the run are written to it.
        std::FILE* reindex = ConvLog::openReindexLog();
        ASSERT_NE(reindex, nullptr);
        page_.setTotFiles(1);
        page_.setReindexLog(reindex);
        {
            TestManager m(nullptr, &log());
            m.files.emplace_back("w9ledger", c.makeNew);
            m.convert();
        }
        // The page lets go of the log before it is closed, so it cannot write to a closed file.
        // Its message count is still needed afterwards for the closing line.
        page_.setReindexLog(nullptr);
        log().closeReindexLog(reindex, page_.logMessageCount());
        EXPECT_TRUE(handler_.reports.empty());

        // Every record is kept in the data file.
        genericFileDefMap().clearAll();
        // A fresh definition is made for the check, since the manager had its own from the same
        // function and is gone by now.
        auto now = c.makeNew();
        {
            OpenFile f("w9ledger", now.get());
            EXPECT_EQ(f.recordCount(), 3);
        }
        Lines lines = logLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Ledger (w9ledger):");
        // Only this case logs the rebuild as an extra second line. It is checked and then removed,
        // so that the error stands at index 1 in every case.
        if (c.unindexed) {
            EXPECT_EQ(lines[1], "   Index file rebuilt: it was missing or out of date");
            lines.erase(lines.begin() + 1);
        }
        const std::string error = c.error;
        EXPECT_EQ(lines[1].rfind(error, 0), 0u) << lines[1];
        // The cut position is limited to the line's length because substr throws when it starts
        // past the end. A short line then fails the comparison below and is printed. Records here
        // are numbered from 4, so the two sharing a key are 4 and 6, and which one is left out
        // depends on the build.
        const std::string record = lines[1].substr(std::min(lines[1].size(), error.size()));
        EXPECT_TRUE(record == "4 stays in the file but is left out of that index ***" ||
                    record == "6 stays in the file but is left out of that index ***")
            << lines[1];
        // The reindex log follows the conversion's lines, then the count of its errors.
        Lines tail(lines.begin() + 2, lines.end());
        // The third case converts to the same definition, so nothing changed and there is no
        // result line. In the others it is taken off so that the rest has the same shape.
        if (c.resultLine) {
            ASSERT_FALSE(tail.empty());
            EXPECT_EQ(tail.front(), c.resultLine);
            tail.erase(tail.begin());
        }
        // Nine lines: "Complete", a blank, the begin line, a blank, one message, a blank, the end
        // line, a blank and the total. The size is asserted because the iterators below rely on
        // it.
        ASSERT_EQ(tail.size(), 9u) << ::testing::PrintToString(lines);
        EXPECT_EQ(Lines(tail.begin(), tail.begin() + 4),
                  (Lines{"Complete", "", "MIGRAT16 Reindex Files log begin...", ""}));
        EXPECT_NE(tail[4].find("repeats a key of index #"), std::string::npos) << tail[4];
        EXPECT_EQ(Lines(tail.begin() + 5, tail.end()),
                  (Lines{"", "MIGRAT16 Reindex Files log end.", "", "*** There were 1 Reindex errors. ***"}));
        // Two starred lines are in the log, the duplicate key and the total of the reindex errors.
        EXPECT_EQ(log().errorCount, 2);
        EXPECT_TRUE(exists("cvreorg.log"));
    }
}

TEST_F(ManagerTest, AFileCanBeOpenedWithTheDefinitionStoredInIt) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    // The row carries only a name, with no old definition, so the layout has to come from the
    // file.
    ConvTableRec row;
    row.name = "w9ledger";
    ConvFileObj f(&row, CONV_OPEN_OLD);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.pConvRec, &row);
    ASSERT_NE(f.convRec(), nullptr);
    // Width 10 is that of the stored definition; the converted layout has 16. This shows that the
    // file was read as it was written.
    EXPECT_EQ(f.fileDef()->getFldDef("Code")->length, 10);
    EXPECT_TRUE(f.stepRecord(CT_FIRST));
    EXPECT_STREQ(f.convRec()->fldPtr("Code")->cvtToStr(), "A");
}

// A version-15 reader that meets a fatal error at its third record.
class FailingRec : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override {
        // The deleted slot never reaches the reader, so the third call is the record C. The error
        // comes before the base class copies it, with A and B already handled.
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
        EXPECT_THROW(m.convert(), testsupport::HandlerEnded);
        ASSERT_EQ(m.fileTable.size(), 1u);
        // The exception passes through the middle of a copy. The working copies and the row's own
        // definitions must be released on the way out, while the row itself stays in the table.
        EXPECT_EQ(m.fileTable[0].pOldDef, nullptr);
        EXPECT_EQ(m.fileTable[0].pNewDef, nullptr);
        EXPECT_EQ(m.fileTable[0].oldDef, nullptr);
        EXPECT_EQ(m.fileTable[0].newDef, nullptr);
    }
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1340);
    EXPECT_EQ(gvConvManager, nullptr);

    // The original data and index files are whole under the temporary name ...
    ASSERT_TRUE(exists("w9ledger_15.dat"));
    ASSERT_TRUE(exists("w9ledger_15.idx"));
    // The stored definition must be read again from the file under its temporary name, not taken
    // from memory.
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
    // This time the records are read through an index and not in physical order, so the test also
    // shows that the index file came through whole.
    f.setIndex(1);
    f.clearRecord();
    while (f.stepRecord(CT_NEXT)) found.push_back(f.text("Code") + "/" + f.text("Amount"));
    EXPECT_EQ(found, (std::vector<std::string>{"A/1", "B/2", "C/3", "D/4"}));
    int64_t serial = 0;
    f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
    EXPECT_EQ(serial, 90);
}

// A version-15 reader during whose copy the disk fills up: from its second
// record on, no write reaches the disk.
class FillingDiskRec : public ConvRecObj {
public:
    using ConvRecObj::ConvRecObj;
    bool convert(CtRecObj* dest) override {
        // The fault is armed only once a record has been copied, so the disk fills in the middle
        // of the copy. The copy runs in the child process of the EXPECT_EXIT below, so the fault
        // does not reach the writes of the test itself.
        if (++seen == 2) platform::faults::arm({platform::faults::Op::Write, "", 1, ENOSPC, true});
        return ConvRecObj::convert(dest);
    }
    int seen = 0;
};

TEST_F(ManagerTest, ADiskThatFillsUpDuringACopyEndsTheRunAndLeavesTheOriginalWhole) {
    auto def = oldDef();
    ledger(*def, codes({"A", "B", "", "C", "D"}), 90).write();
    // Kept as raw bytes, because the promise is that the original is untouched and not merely
    // readable. It is taken before the run, while the data still has its own name.
    const std::string before15 = testsupport::readNative(native("w9ledger.dat"));
    // The run ends as the real handler ends it, with the process.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(nullptr);
            TestManager m(nullptr, &log());
            m.writeLogHeader("Billing");
            m.files.emplace_back("w9ledger", &copiedDef);
            m.onOpen = [](ConvFileObj& f) { f.setConvRec(std::make_unique<FillingDiskRec>(*f.fileDef())); };
            m.convert();
        },
        ::testing::ExitedWithCode(fatalExitStatus(1330)),
        "Error 1330-2-[0-9-]* Error Closing File has occurred");

    // The original data is whole under the temporary name, and the log shows
    // the file the run was converting.
    EXPECT_TRUE(testsupport::readNative(native("w9ledger_15.dat")) == before15);
    // Only what the child process left on the disk can be seen here; its changes to memory ended
    // with it.
    ASSERT_TRUE(exists("w9ledger_15.idx"));
    // The heading is written before the copy starts, so the log stops at the file in progress,
    // with no result line and no "Complete".
    EXPECT_EQ(logLines(), (Lines{"", "Billing Conversion", "-------------------", "Ledger (w9ledger):"}));
    genericFileDefMap().clearAll();
    {
        OpenFile kept("w9ledger_15", oldDef().get());
        ASSERT_TRUE(kept.isOpen());
        std::vector<std::string> found;
        kept.setIndex(1);
        kept.clearRecord();
        while (kept.stepRecord(CT_NEXT)) found.push_back(kept.text("Code") + "/" + kept.text("Amount"));
        EXPECT_EQ(found, (std::vector<std::string>{"A/1", "B/2", "C/3", "D/4"}));
    }
    genericFileDefMap().clearAll();

    // With room on the disk again, the next run finds the copy unfinished, puts
    // the original back, says so and converts it whole.
    delete gvConvLog;
    // The second run needs its own log, so that the lines compared below are its lines alone.
    gvConvLog = nullptr;
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
        // The original is back under its own name by the time the row is added, so the file is
        // converted like any other.
        EXPECT_EQ(m.fileTable.size(), 1u);
    }
    EXPECT_EQ(logLines(),
              (Lines{"w9ledger: the interrupted copy was unfinished; its new file was deleted and "
                     "w9ledger_15 was moved back",
                     "Ledger (w9ledger):", "   --- Data changed ---", "Complete"}));
    int64_t serial = 0;
    EXPECT_EQ(convertedCodes(&serial), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The counter survives both the interrupted copy and the move back, since it is taken from the
    // original's header.
    EXPECT_EQ(serial, 90);
    EXPECT_FALSE(exists("w9ledger_15.dat"));
    EXPECT_TRUE(handler_.reports.empty());
}

// A version-15 reader that makes no new file: nothing is copied.
class NoNewFile : public ConvFileObj {
public:
    using ConvFileObj::ConvFileObj;
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec*) override { return nullptr; }
};

class NoCopyManager : public TestManager {
public:
    using TestManager::TestManager;
    // The base method is called for its effect: it moves the file to the temporary name. The
    // object it returns is dropped at once, which closes the file, and the same file is then
    // opened again as a NoNewFile.
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override {
        if (!ConvManager::createOldFile(row)) return nullptr;
        auto file = std::make_unique<NoNewFile>(&row, false, CONV_OPEN_OLD);
        // Reads in physical order, without depending on an index of the old file.
        file->setIndex(-1);
        return file;
    }
};

// A manager that gives no file to convert: nothing is moved or copied.
class NoFileManager : public TestManager {
public:
    using TestManager::TestManager;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec&) override { return nullptr; }
};

TEST_F(ManagerTest, AFileWhoseRecordsWereNotCopiedIsNotLoggedAsChanged) {
    auto def = oldDef();
    ledger(*def, codes({"A", "B"})).write();
    {
        // The original has already been moved when it turns out that there is no new file. The
        // temporary files now hold the only data, so they must not be deleted, and the log says
        // where the data is.
        NoCopyManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
    }
    EXPECT_TRUE(exists("w9ledger_15.dat"));
    EXPECT_TRUE(exists("w9ledger_15.idx"));
    EXPECT_EQ(log().errorCount, 1);
    EXPECT_EQ(
        logLines(),
        (Lines{"Ledger (w9ledger):", "*** Copy incomplete: the original data is kept in w9ledger_15.dat ***",
               "   --- Data not converted ---", "Complete"}));
    genericFileDefMap().clearAll();
    {
        OpenFile kept("w9ledger_15", def.get());
        EXPECT_EQ(kept.recordCount(), 2);
    }

    // Never moved aside at all: the file stays as it was, and says so.
    std::filesystem::remove(native("w9ledger_15.dat"));
    std::filesystem::remove(native("w9ledger_15.idx"));
    ledger(*def, codes({"A", "B"})).write();
    delete gvConvLog;
    gvConvLog = nullptr;
    {
        // Nothing is moved in this run, so there is no copy to point to and the log has the result
        // line alone, without an error.
        NoFileManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
    }
    EXPECT_EQ(logLines(), (Lines{"Ledger (w9ledger):", "   --- Data not converted ---", "Complete"}));
    EXPECT_FALSE(exists("w9ledger_15.dat"));
    genericFileDefMap().clearAll();
    OpenFile same("w9ledger", def.get());
    EXPECT_EQ(same.recordCount(), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

// The record layout goes into the file with header value 17 set; a layout the
// file cannot take is error 1320 at location 2.
TEST_F(ManagerTest, ALayoutIsWrittenWithItsHeaderValueOrIsACreateError) {
    auto def = oldDef();
    ledger(*def, codes({"A"})).write();
    ConvTableRec row;
    row.name = "w9ledger";
    // The row only borrows this definition through its raw pointer, so def has to outlive both the
    // row and the open file.
    row.pOldDef = def.get();
    ConvFileObj f(&row, false, CONV_OPEN_OLD);
    ASSERT_TRUE(f.isOpen());
    // Cleared first, so that the 1 read back further down can only have been written by putDODA.
    ASSERT_EQ(f.engineFile()->putHeaderValue(17, 0), engine::kOk);
    // Only a field name differs. Types and lengths stay the same, so the new layout fits the
    // records already in the file.
    auto renamed = [] {
        std::vector<FldRow> fields = kFields;
        fields[1].name = "Total";
        return std::make_unique<TableDef>(fields, kIndexes, "Ledger");
    }();
    f.putDODA(*renamed);
    int64_t value = -1;
    ASSERT_EQ(f.engineFile()->getHeaderValue(17, &value), engine::kOk);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(f.engineFile()->desc().fields.back().name, "Total");
    EXPECT_TRUE(handler_.reports.empty());

    std::vector<FldRow> wider = kFields;
    // The extra 200 characters make the layout longer than the file's records, which is what makes
    // the file refuse it.
    wider.push_back({.name = "Notes", .desc = "Notes", .type = ALPHATEXT, .length = 200});
    TableDef tooLong(wider, kIndexes, "Ledger");
    handler_.fatalExpected = true;
    EXPECT_THROW(f.putDODA(tooLong), testsupport::HandlerEnded);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1320);
    EXPECT_EQ(handler_.reports[0].location, 2);
}

// Old data left under the temporary name is never deleted while the file
// under the row's name cannot be cleared for it to come back.
TEST_F(ManagerTest, OldDataThatCannotBePutBackStaysWhereItIs) {
    auto def = oldDef();
    ledger(*def, codes({"A", "B"})).write();
    // Sets up what an interrupted run leaves behind: the old data under the temporary name only.
    std::filesystem::rename(native("w9ledger.dat"), native("w9ledger_15.dat"));
    std::filesystem::rename(native("w9ledger.idx"), native("w9ledger_15.idx"));
    const std::string oldData = testsupport::readNative(native("w9ledger_15.dat"));
    // Something under the file's name that is not a file.
    std::filesystem::create_directories(native("w9ledger.dat/inside"));
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
        // The file gets no row, so no conversion is tried. The log names the obstacle, and the run
        // still ends in the ordinary way without a fatal error.
        EXPECT_TRUE(m.fileTable.empty());
    }
    EXPECT_EQ(logLines(),
              (Lines{"*** Unable to convert file: w9ledger (unable to delete the unfinished new file "
                     "w9ledger.dat) ***",
                     "Complete"}));
    EXPECT_EQ(testsupport::readNative(native("w9ledger_15.dat")), oldData);
    EXPECT_TRUE(exists("w9ledger_15.idx"));
    EXPECT_TRUE(handler_.reports.empty());
}

// An old vendor or account number whose new id is another number (its
// decimals rounded to the mask's, or cut at the id's 9 characters) could now
// be the id of another record: each is a counted error naming the file, the
// record and both values.
TEST_F(ManagerTest, AnOldIdThatChangesIsAnErrorNamingFileRecordAndBothValues) {
    // Masks and account settings are static and would carry over into other tests. They are read
    // when this object is made and put back by its destructor, which also runs when an ASSERT
    // leaves the test early.
    struct Shapes {
        double oldVendor = VendorFld_Old::staticMask().mask,
               oldAcct = KDRAccountObject_Old::staticMask().mask;
        double vendor = VendorFld::staticMask().mask, acct = GLAccountFld::staticMask().mask;
        GlobalVarsGL gl = globalsGL();
        ~Shapes() {
            VendorFld_Old::setStaticVars(oldVendor);
            KDRAccountObject_Old::setStaticVars(oldAcct);
            VendorFld::setStaticVars(vendor);
            GLAccountFld::setStaticVars(acct);
            globalsGL() = gl;
        }
    } saved;
    // The four setters have the same signature, so one loop gives the old and new types the same
    // mask. A value then changes only through rounding or the length limit.
    for (auto set : {&VendorFld_Old::setStaticVars, &KDRAccountObject_Old::setStaticVars,
                     &VendorFld::setStaticVars, &GLAccountFld::setStaticVars})
        set(9.2);
    // Six main digits are fewer than 1234567.5 needs. That is what brings out the separate account
    // message for record D.
    globalsGL().acctMainDigits = 6;
    globalsGL().acctDecimals = 2;

    TableDef before({{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                     {.name = "Vendor", .desc = "Vendor", .type = VENDOR_OLD},
                     {.name = "Acct", .desc = "Acct", .type = KDRACCT_OLD}},
                    kIndexes, "Ledger");
    // A fits everywhere and is not logged. For B, 1234.567 rounds to 1234.57, and 12345678.5 has
    // ten characters and is cut to "12345678.". C's vendor is cut the same way, while its account
    // 999999.99 has just nine characters and stays. D's account also has nine and keeps its value,
    // but not within six main digits.
    const struct {
        const char* code;
        double vendor, acct;
    } records[] = {{"A", 1234.5, 100.25},
                   {"B", 1234.567, 12345678.5},
                   {"C", 12345678.5, 999999.99},
                   {"D", 12, 1234567.5}};
    {
        OpenFile f("w9ledger", &before);
        for (const auto& r : records) {
            f.rec()->initializeRecord();
            f.set("Code", r.code);
            // The cast is to a reference, so a field of another type throws instead of giving a
            // null pointer.
            dynamic_cast<VendorFld_Old&>(*f.rec()->fldPtr("Vendor")).setValue(r.vendor);
            dynamic_cast<KDRAccount_Old&>(*f.rec()->fldPtr("Acct")).setNumber(r.acct);
            ASSERT_TRUE(f.addRecordPF());
        }
    }
    genericFileDefMap().clearAll();
    auto after = [] {
        return std::unique_ptr<FileDefObj>(std::make_unique<TableDef>(
            std::vector<FldRow>{{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 16},
                                {.name = "Vendor", .desc = "Vendor", .type = VENDORID},
                                {.name = "Acct", .desc = "Acct", .type = GLACCOUNT}},
            kIndexes, "Ledger"));
    };
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", after);
        m.convert();
    }
    // Messages come in record order, vendor before account. B is record 5 and C record 6, as the
    // first record added has number 4.
    EXPECT_EQ(
        logLines(),
        (Lines{
            "Ledger (w9ledger):",
            "*** Ledger (w9ledger), record 5: Vendor \"1234.567\" has been converted to \"1234.57\".  Please "
            "check uses of this id. ***",
            "*** Ledger (w9ledger), record 5: Acct \"12345678.5\" has been converted to \"12345678.\".  "
            "Please "
            "check uses of this id. ***",
            "*** Ledger (w9ledger), record 6: Vendor \"12345678.5\" has been converted to \"12345678.\".  "
            "Please check uses of this id. ***",
            // Its id keeps its value; only the account format is too narrow for it.
            "*** KDR Account \"1234567.5000000\" has been converted to \"1234567.5\".  Please check uses of "
            "this account after conversion. ***",
            "   --- Data changed ---", "Complete"}));
    // One error for each starred line: two for B, one for C and one for D.
    EXPECT_EQ(log().errorCount, 4);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ManagerTest, ARebuiltIndexKeepsTheFileModeOfATransactionFile) {
    const int16_t saved = gv->gvTransactionMode;
    struct Restore {
        int16_t mode;
        ~Restore() { gv->gvTransactionMode = mode; }
    } restore{saved};
    // Set before the file is written, so that the old file is created as a transaction file. The
    // mode is global and is put back by the destructor above.
    gv->gvTransactionMode = 16;
    auto def = oldDef();
    ledger(*def, codes({"A", "B"})).write();
    auto withAmountIndex = [] {
        std::vector<IdxRow> indexes = kIndexes;
        // Duplicates are allowed, so the new index takes both records without a message. The
        // fields are the same, which makes this a change of index only and not a copy of the data.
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
    // The mask 0x30 keeps the bits 16 and 32, so this requires the first to be set and the second
    // to be clear. An index rebuilt without regard to the mode would lose that.
    EXPECT_EQ(f.engineFile()->fileMode() & 0x30u, 16u);
    EXPECT_EQ(f.recordCount(), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

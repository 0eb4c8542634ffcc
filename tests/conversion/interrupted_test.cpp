// A conversion that ends half-way: a child process runs it and ends at a
// chosen step, as a killed program would end it (the crash test of the whole
// run also cuts the power at its writes); the next run
// must finish the work, whatever step the first one reached, and never lose a
// record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "engine/errors.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace {

using namespace convtest;
using Lines = std::vector<std::string>;

std::unique_ptr<FileDefObj> oldDef() { return ledgerDef(); }
std::unique_ptr<FileDefObj> renamedDef() { return ledgerRenamed(kLedgerFields, "Total"); }
std::unique_ptr<FileDefObj> reindexedDef() { return ledgerReindexed(); }
std::unique_ptr<FileDefObj> copiedDef() { return ledgerWidened(); }

// The step at which the child ends; the hook is a plain function.
const char* gEndAt = nullptr;
constexpr int kEnded = 42;
constexpr int kRanThrough = 43;

void endAtStep(const char* step) {
    if (gEndAt && std::strcmp(step, gEndAt) == 0) ::_exit(kEnded);
}

struct Case {
    DefCompareResult result;
    std::unique_ptr<FileDefObj> (*makeNew)();
    const char* step;
    const char* resumeLine;   // what the next run logs before the file's own line; null: nothing
    bool staleIndex = false;  // the next run finds the index file missing or out of date
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "result " << int(c.result) << ", ended at " << c.step;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string("Result") + std::to_string(int(info.param.result)) + "_";
    for (const char* p = info.param.step; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class InterruptedRun : public ConvTest, public ::testing::WithParamInterface<Case> {
protected:
    // Runs the conversion in a child process that ends at the step; the
    // child's exit status. Titled, its log begins as the program's does.
    int runChildEndingAt(const char* step, std::unique_ptr<FileDefObj> (*makeNew)(), bool titled = false) {
        delete gvConvLog;
        gvConvLog = nullptr;
        genericFileDefMap().clearAll();
        closeDatabase(true, true);  // nothing of the engine may be open across the fork
        const pid_t child = ::fork();
        if (child == 0) {
            gEndAt = step;
            gvConvStepHook = &endAtStep;
            initializeDatabase(false);
            page_.setRebuildCallback();
            try {
                if (titled) log().writeConvLog(std::string(CONV_LOG_TITLE) + " (16)", false);
                TestManager m(nullptr, &log());
                m.files.emplace_back("w9ledger", makeNew);
                m.convert();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(handler_.reports.empty() ? kRanThrough : 3);
        }
        int status = -1;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        initializeDatabase(false);
        page_.setRebuildCallback();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The version-15 ledger: three records around a deleted one, a resource
    // and a serial counter.
    void writeOldLedger() {
        auto before = oldDef();
        V15File v15;
        v15.name = "w9ledger";
        v15.def = before.get();
        v15.records = {{{"Code", "C"}, {"Amount", "30"}},
                       {{"Code", "A"}, {"Amount", "10"}},
                       {},
                       {{"Code", "B"}, {"Amount", "20"}}};
        v15.resources = {{0x10011, "kept"}};
        v15.serialCounter = 60;
        v15.write();
    }

    // Every record of the file in physical order, "code/amount", read through a definition.
    std::vector<std::string> records(const FileDefObj& def, const char* amount) {
        genericFileDefMap().clearAll();
        OpenFile f("w9ledger", &def);
        std::vector<std::string> out;
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) out.push_back(f.text("Code") + "/" + f.text(amount));
        return out;
    }
};

TEST_P(InterruptedRun, TheNextRunFinishesTheFile) {
    const Case& c = GetParam();
    writeOldLedger();

    ASSERT_EQ(runChildEndingAt(c.step, c.makeNew), kEnded)
        << "the first run never reached \"" << c.step << "\"";

    // The next run, in this process.
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", c.makeNew);
        m.convert();
        ASSERT_EQ(m.fileTable.size(), 1u);
    }
    EXPECT_TRUE(handler_.reports.empty())
        << handler_.reports.front().code << "-" << handler_.reports.front().location;
    EXPECT_EQ(log().errorCount, 0);
    const Lines lines = logLines();
    const auto fileLine = std::find(lines.begin(), lines.end(), "Ledger (w9ledger):");
    ASSERT_NE(fileLine, lines.end());
    if (c.resumeLine) {
        EXPECT_EQ(Lines(lines.begin(), fileLine), Lines{c.resumeLine});
    } else {
        EXPECT_EQ(fileLine, lines.begin());
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Index file rebuilt: it was missing or out of date"),
              c.staleIndex ? 1 : 0);
    EXPECT_EQ(lines.back(), "Complete");

    // Only the converted file is left, stamped with the new definition, and
    // every record reads back through it, by physical order and by each index.
    EXPECT_EQ(testsupport::namesIn(tmp_.path()),
              (std::set<std::string>{"Migrat16.log", CONV_LOG_PLACES_NAME, "hvilock.dat", "w9ledger.dat", "w9ledger.idx"}));
    auto now = c.makeNew();
    {
        genericFileDefMap().clearAll();
        GenericCtFileObj stored("w9ledger", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        EXPECT_EQ(stored.fileDef()->defVersion, "16, 1, 2, 1084");
        EXPECT_EQ(stored.fileDef()->physicalOrder(), now->physicalOrder());
        EXPECT_EQ(stored.fileDef()->indexCount(), now->indexCount());
    }
    const char* amount = c.result == DEF_CHANGED ? "Total" : "Amount";
    EXPECT_EQ(records(*now, amount), (std::vector<std::string>{"C/30", "A/10", "B/20"}));
    genericFileDefMap().clearAll();
    OpenFile f("w9ledger", now.get());
    ASSERT_TRUE(f.isOpen());
    for (int index = 1; index <= now->indexCount(); ++index) {
        f.setIndex(index);
        f.clearRecord();
        std::vector<std::string> inOrder;
        while (f.stepRecord(CT_NEXT)) inOrder.push_back(f.text("Code"));
        EXPECT_EQ(inOrder, (std::vector<std::string>{"A", "B", "C"})) << "index " << index;
    }
    int64_t serial = 0;
    f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
    EXPECT_EQ(serial, 60);
    ASSERT_TRUE(f.readResRec(0x10011, 1));
}

// Stopped at any step and resumed, the run's log is the one an uninterrupted
// run writes, with one line more where the resume began: what the stopped
// run logged of the file is cut back to where the file began, or, once the
// file was committed, kept with the closing lines that run did not write.
TEST_P(InterruptedRun, TheResumedRunsLogIsTheUninterruptedRunsLog) {
    const Case& c = GetParam();
    writeOldLedger();
    ASSERT_EQ(runChildEndingAt("no such step", c.makeNew, true), kRanThrough);
    const Lines uninterrupted = logLines();
    for (const char* name : {"w9ledger.dat", "w9ledger.idx", "Migrat16.log", CONV_LOG_PLACES_NAME})
        platform::deleteFile(name);
    writeOldLedger();
    ASSERT_EQ(runChildEndingAt(c.step, c.makeNew, true), kEnded);

    gvConvLog = new ConvLog(ConvLog::Start::ContinueEarlierRun);
    log().writeResumedLine(CONV_LOG_RESUMED_LABEL);
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", c.makeNew);
        m.convert();
    }
    log().conversionsDone();
    Lines resumed = logLines();
    EXPECT_EQ(std::count(resumed.begin(), resumed.end(), CONV_LOG_RESUMED_LABEL), 1) << ::testing::PrintToString(resumed);
    std::erase(resumed, CONV_LOG_RESUMED_LABEL);
    EXPECT_EQ(resumed, uninterrupted);
    delete gvConvLog;
    gvConvLog = nullptr;
    EXPECT_FALSE(exists(CONV_LOG_PLACES_NAME));
}

// The page of the new data file's records (the third, as the engine makes
// its tables) written over once the copy's indexes are built: the copy got
// every record and carries its mark, but does not read whole.
void damageNewRecords(const char* step) {
    if (std::strcmp(step, "copy reindexed") != 0) return;
    const std::string path = platform::resolve("w9ledger.dat").path;
    std::string bytes = testsupport::readNative(path);
    const size_t page = size_t(uint8_t(bytes[16])) << 8 | uint8_t(bytes[17]);
    ASSERT_EQ(bytes[2 * page], 0x0D);
    bytes[2 * page] = 0x07;
    testsupport::writeNative(path, bytes);
}

// A copy that fails its check keeps the old data beside it; the next run
// makes the copy again from that data instead of keeping the damaged one.
TEST_F(InterruptedRun, ACopyThatDoesNotReadWholeIsMadeAgainByTheNextRun) {
    writeOldLedger();
    gvConvStepHook = &damageNewRecords;
    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
    }
    gvConvStepHook = nullptr;
    ASSERT_TRUE(exists("w9ledger_15.dat"));
    const Lines first = logLines();
    const auto damaged =
        std::find(first.begin(), first.end(), "*** Copy damaged: the original data is kept in w9ledger_15.dat ***");
    ASSERT_NE(damaged, first.end());
    // The file is not said to have changed when its copy is set aside.
    ASSERT_NE(damaged + 1, first.end());
    EXPECT_EQ(*(damaged + 1), "   --- Data not converted ---");

    {
        TestManager m(nullptr, &log());
        m.files.emplace_back("w9ledger", &copiedDef);
        m.convert();
    }
    EXPECT_TRUE(handler_.reports.empty());
    const Lines lines = logLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(first.size()), lines.end()),
              (Lines{"w9ledger: the copy made before does not read whole; its new file was deleted and "
                     "w9ledger_15 was moved back",
                     "Ledger (w9ledger):", "   --- Data changed ---", "Complete"}));
    EXPECT_FALSE(exists("w9ledger_15.dat"));
    EXPECT_FALSE(exists("w9ledger_15.idx"));
    std::vector<ConvDamage> damage;
    EXPECT_EQ(convVerifyFile("w9ledger", &damage), engine::kOk);
    EXPECT_TRUE(damage.empty()) << damage.front().file << ": " << damage.front().cause;
    EXPECT_EQ(records(*copiedDef(), "Amount"), (std::vector<std::string>{"C/30", "A/10", "B/20"}));
}

const char* const kMovedBack = "w9ledger: w9ledger_15.idx, left by an interrupted conversion, was moved back";
const char* const kCopyRedone = "w9ledger: the interrupted copy was unfinished; w9ledger_15 was moved back";
const char* const kUnfinishedDeleted =
    "w9ledger: the interrupted copy was unfinished; its new file was deleted and w9ledger_15 was moved back";
const char* const kCopiesDeleted = "w9ledger: the interrupted copy was complete; w9ledger_15 was deleted";
const char* const kOldIndexDeleted =
    "w9ledger: w9ledger_15.idx, left by an interrupted conversion, was deleted";

INSTANTIATE_TEST_SUITE_P(
    EachStep, InterruptedRun,
    ::testing::Values(Case{DEF_CHANGED, &renamedDef, "layout written", nullptr},
                      Case{DEF_CHANGED, &renamedDef, "definition written", nullptr},
                      Case{INDEX_CHANGED, &reindexedDef, "index deleted", nullptr, true},
                      Case{INDEX_CHANGED, &reindexedDef, "index rebuilt", nullptr},
                      Case{INDEX_CHANGED, &reindexedDef, "layout written", nullptr},
                      Case{INDEX_CHANGED, &reindexedDef, "definition written", nullptr},
                      Case{DATA_CHANGED, &copiedDef, "index moved aside", kMovedBack},
                      Case{DATA_CHANGED, &copiedDef, "data moved aside", kCopyRedone},
                      Case{DATA_CHANGED, &copiedDef, "new file created", kUnfinishedDeleted},
                      Case{DATA_CHANGED, &copiedDef, "records copied", kCopiesDeleted, true},
                      Case{DATA_CHANGED, &copiedDef, "copy reindexed", kCopiesDeleted},
                      Case{DATA_CHANGED, &copiedDef, "old data deleted", kOldIndexDeleted},
                      Case{DATA_CHANGED, &copiedDef, "old index deleted", nullptr}),
    caseName);

}  // namespace

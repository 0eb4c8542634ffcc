// A system is marked version 16 only once every one of its files converted:
// when a file does not, its system keeps its version-15 marks, the run ends
// with errors naming the file, and its marker stays so that the next start
// offers the restore.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/faults.h"
#include "practice/kqstart.h"
#include "rules/managers.h"
#include "run_fixtures.h"
#include "support/v15folder.h"

namespace {

using namespace wiztest;
using convtest::ledgerWidened;

// A manager one of whose files cannot be opened for its conversion; the
// conversion engine leaves such a file as it was.
class UnopenableFileManager : public convtest::TestManager {
public:
    using TestManager::TestManager;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec&) override { return nullptr; }
};

class StampingTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        ::setenv("whviOpt", "noBkupPrompt", 1);
    }
    void TearDown() override {
        stopPracticeLayer();
        RunTest::TearDown();
    }
    // The system's rules with its manager replaced: one that fails on the
    // billing ledger file, or one with nothing to convert.
    static void replaceManager(int system, bool failing) {
        ConvSystemRules rules = *convSystemRules(system);
        rules.makeManager = [failing](const ConvManagerArgs& a) -> std::unique_ptr<ConvManager> {
            if (!failing) return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
            auto m = std::make_unique<UnopenableFileManager>(a.filesLeft, a.log);
            m->files = {{"w9ledger", [] { return ledgerWidened(); }}};
            return m;
        };
        registerConvSystem(system, std::move(rules));
    }
    std::string mark(int system) {
        if (system == SYS_SC) genericFileDefMap().clearAll();
        return systemDataMark(system).substr(0, 6);
    }
};

TEST_F(StampingTest, ASystemWithAFileThatDidNotConvertKeepsItsVersion15Marks) {
    struct Case {
        int system;
        std::map<int, int32_t> others;               // the other systems' status words
        std::vector<const char*> unchanged;          // flat files that keep their bytes
        std::vector<const char*> flushed;            // and the names they are flushed under when marked
    } cases[] = {
        {SYS_SC, {}, {}, {}},
        {SYS_KQ, {}, {"wkq3lst.dat"}, {"wkq3lst.dat"}},
        {SYS_GL, {}, {"k9config.dat"}, {"k9config.dat"}},
        {SYS_WB, {}, {"w9custom.dat"}, {"w9customNew.dat"}},  // made whole, then renamed
        {SYS_AP, {{SYS_GL, CONV_STAT_DONE}}, {"q9config.dat", "q9log.dat"}, {"q9config.dat", "q9log.dat"}},
        {SYS_TR, {{SYS_WB, CONV_STAT_DONE}}, {"f9config.dat", "f9log.dat"}, {"f9config.dat", "f9log.dat"}},
    };
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(v15::Options(), &written, &why)) << why;
    signUserFile("HVIV15");
    for (const Case& c : cases) {
        const std::string name = convSystemDisplayName(c.system);
        SCOPED_TRACE(name);
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = c.others.count(s) ? c.others.at(s) : CONV_STAT_NONE;
        *convStatWord(c.system) = CONV_STAT_TO_CONVERT;
        clearConvSystems();
        registerAllConvRules();
        replaceManager(c.system, true);
        if (c.system == SYS_KQ) {
            ASSERT_TRUE(startPracticeLayer(""));
        }
        page_.reset();
        ui_.clear();

        ASSERT_EQ(page().OnWizardNext(), 0);

        EXPECT_EQ(mark(c.system), "HVIV15");
        for (const char* flat : c.unchanged) {
            EXPECT_EQ(readFile(flat), written.flat.at(flat)) << flat;
        }
        EXPECT_FALSE(exists("w9customNew.dat"));
        ASSERT_EQ(page().notConverted().size(), 1u);
        EXPECT_EQ(page().notConverted()[0].system, c.system);
        EXPECT_EQ(page().notConverted()[0].files, std::vector<std::string>{"w9ledger"});
        EXPECT_TRUE(logHas("*** " + name + " is not marked as converted: these files did not convert: w9ledger ***"));
        EXPECT_GE(page().messageCount, 1);
        // The marker stays: the next start treats the run as unfinished.
        EXPECT_TRUE(exists(RUN_MARKER_NAME));
        const std::vector<ui::MessageRequest> shown = ui_.messages();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().caption, "MIGRAT16 - Error");
        EXPECT_NE(shown.back().text.find("\r\n\t" + name + ": w9ledger"), std::string::npos) << shown.back().text;
        EXPECT_NE(shown.back().text.find("offers to restore"), std::string::npos);

        // The same system with every file converted is marked at the end of its work,
        // each mark flushed to the disk as it is written.
        replaceManager(c.system, false);
        removeRunMarker();
        page_.reset();
        std::vector<platform::faults::Fault> flushes;
        for (const char* flat : c.flushed) flushes.push_back({platform::faults::Op::Sync, flat, 1 << 30});
        std::vector<int> flushed;
        {
            const platform::faults::Armed counting(flushes);
            ASSERT_EQ(page().OnWizardNext(), 0);
            flushed = platform::faults::seen();
        }
        ASSERT_EQ(flushed.size(), c.flushed.size());
        for (size_t i = 0; i < flushed.size(); ++i) EXPECT_GE(flushed[i], 1) << c.flushed[i] << " not flushed";
        EXPECT_EQ(mark(c.system), "HVIV16");
        EXPECT_TRUE(page().notConverted().empty());
        EXPECT_FALSE(exists(RUN_MARKER_NAME));
        stopPracticeLayer();
    }
}

}  // namespace

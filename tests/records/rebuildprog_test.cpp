// Rebuild progress: the engine's reports turned into phases, record counts and
// bar positions, over a real rebuild and over single reports.
#include "records/rebuildprog.h"
#include "records/ticktimer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/ctengine.h"
#include "records/ctfile.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records_fixtures.h"
#include "runtime/globals.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace {

// Supplies a small two-field table for the rebuild. The Amount index allows duplicates because the
// test writes the same amounts many times, while the codes are all different. The field order
// matters too: the test finds the fields by position, Code as 1 and Amount as 2.
class TableDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        const FldRow fields[] = {{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 12},
                                 {.name = "Amount", .desc = "Amount", .type = LONGVAL}};
        const IdxRow idx[] = {{.name = "Code", .segs = {{"Code"}}},
                              {.name = "Amount", .attribs = IDX_DUPLICATES, .segs = {{"Amount"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
};

// Opens the file during construction. It keeps only a pointer to the definition, so the definition
// must outlive the file object.
class PlainFile : public CtFileObj {
public:
    PlainFile(FileDefObj& def, const std::string& name) {
        def_ = &def;
        openFile(name, 0);
    }
};

// Keeps every phase name and the bar positions the timer showed.
class Recorder : public ReorgProgress {
public:
    // The phase name is noted before the base class handles the event, but the bar position is
    // read after it, when the report has been applied. Positions are taken only from reports that
    // reach the phase total, as a percentage of the file bar; a range of 0 is replaced by 1 to
    // avoid a division by zero.
    void rebuildCallBack(int64_t value, int event, const std::string& text) override {
        if (event == 'm') phases.push_back(text);
        ReorgProgress::rebuildCallBack(value, event, text);
        if ((event == 'd' || event == 'i') && value != 0 && value == phaseTotal()) {
            filePositions.push_back(fileBarPos * 100 / (fileBarRange ? fileBarRange : 1));
        }
    }
    std::vector<std::string> phases;
    std::vector<int64_t> filePositions;
};

// Gives each test a data folder, a clock that moves only when told to, and a headless user
// interface. TearDown closes the database while the folder and the fake clock are still in place,
// then removes the clock. ui_ is declared before scopedUi_ because the latter is built from a
// reference to it.
class ReorgTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        platform::setClock(&clock_);
    }
    void TearDown() override {
        closeDatabase(true, true);
        platform::setClock(nullptr);
        DataFolderTest::TearDown();
    }
    platform::FakeClock clock_;
    recordtest::RecordingHandler handler_;
    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
};

}  // namespace

TEST_F(ReorgTest, SingleReportsMoveTheCounters) {
    struct Case {
        const char* phase;
        int32_t total;
        char event;
        int64_t value;
        int32_t expectDone;
    };
    // With 500 of 1000 records reported, building an index counts as the first half of its work
    // (500 / 2 = 250) and writing it as the second (500 + 500 / 2 = 750). A 'p' report is in
    // thousandths of the total: 4000 * 250 / 1000 = 1000. An unknown event moves nothing.
    const Case cases[] = {
        {"Writing index #1", 1000, 'd', 500, 750},        {"Building index #1", 1000, 'd', 500, 250},
        {"Rebuilding data file...", 1000, 'd', 500, 500}, {"Rebuilding data file...", 4000, 'p', 250, 1000},
        {"Rebuilding data file...", 4000, 'x', 250, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + " " + c.event);
        ReorgProgress p;
        p.startReorgProg();
        p.setTotFiles(1);
        // The phase name comes first and its total second, because the count is worked out from
        // both when the progress report arrives.
        p.rebuildCallBack(0, 'm', c.phase);
        p.rebuildCallBack(c.total, 'c', "");
        p.rebuildCallBack(c.value, c.event, "");
        EXPECT_EQ(p.recordsDone(), c.expectDone);
        p.endReorgProg(true);
        // The object goes out of scope at the end of this pass, so a pointer left behind here
        // would dangle.
        EXPECT_EQ(currentReorgProgress(), nullptr);
    }

    // Log messages: counted only with a log; the text reaches it verbatim.
    ReorgProgress p;
    p.startReorgProg();
    p.rebuildCallBack(1, 'l', "record 7 left out: 100% duplicate %s\n");
    EXPECT_EQ(p.logMessageCount(), 0);
    std::FILE* log = std::tmpfile();
    p.setReindexLog(log);
    // The message contains per cent signs on purpose: used as a printf format it would come out
    // changed or read arguments that do not exist.
    p.rebuildCallBack(1, 'l', "record 7 left out: 100% duplicate %s\n");
    EXPECT_EQ(p.logMessageCount(), 1);
    // The stream has just been written to, and C requires repositioning before the same stream is
    // read.
    std::rewind(log);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    EXPECT_STREQ(line, "record 7 left out: 100% duplicate %s\n");
    std::fclose(log);
    p.endReorgProg(true);

    // Three files, the second half done: the overall bar stands at 150 of 300.
    ReorgProgress three;
    three.startReorgProg();
    three.setTotFiles(3);
    three.stepFile();
    three.stepFile();
    EXPECT_EQ(three.fileCountLabel, "File: 2 of 3");
    three.setFilePhases(1);
    three.rebuildCallBack(0, 'm', "Rebuilding data file...");
    three.rebuildCallBack(1000, 'c', "");
    three.rebuildCallBack(500, 'd', "");
    // Calls the timer directly to bring bars and labels up to date without moving the clock. Each
    // file is worth 100 on the overall bar, so one finished file and half of the second make 150.
    three.doTimer(three.timerId());
    EXPECT_EQ(three.overallBarRange, 300);
    EXPECT_EQ(three.overallBarPos, 150);
    EXPECT_EQ(three.recordLabel, "Record: 500 of 1000");
    EXPECT_EQ(three.phaseLabel, "Rebuilding data file...");
    three.endReorgProg(true);
}

TEST_F(ReorgTest, TheOverallBarSpansEveryFileHoweverMany) {
    // Half of the last file done: the bar stands 50 short of its end.
    for (const int32_t files : {2, 327, 328, 656, 1000}) {
        SCOPED_TRACE(files);
        ReorgProgress p;
        p.startReorgProg();
        p.setTotFiles(files);
        for (int32_t i = 0; i < files; ++i) p.stepFile();
        p.setFilePhases(1);
        p.rebuildCallBack(0, 'm', "Rebuilding data file...");
        p.rebuildCallBack(1000, 'c', "");
        p.rebuildCallBack(500, 'd', "");
        p.doTimer(p.timerId());
        EXPECT_EQ(p.overallBarRange, int64_t(files) * 100);
        EXPECT_EQ(p.overallBarPos, int64_t(files) * 100 - 50);
        p.endReorgProg(true);
    }
}

TEST_F(ReorgTest, ARebuildOfAHundredThousandRecordsReportsEveryPhase) {
    initializeDatabase(false);
    TableDef def;
    {
        // The inner block closes the file at its end, so that the next PlainFile finds it already
        // existing.
        PlainFile f(def, "BIGFILE");
        ASSERT_TRUE(f.isOpen());
        // Written straight through the engine: the records themselves are not under test.
        engine::DataFile& file = *f.engineFile();
        std::string record(size_t(def.recLen), '\0');
        for (int i = 0; i < 100000; ++i) {
            char code[13];
            std::snprintf(code, sizeof code, "C%07d", i);
            // Clears the whole record each time, so the unused end of the code field stays zero
            // and nothing carries over from the previous record.
            record.assign(size_t(def.recLen), '\0');
            record.replace(size_t(def.getFldPhy(1)->offset), std::strlen(code), code);
            // Amounts repeat after 977 records, which gives the Amount index plenty of duplicate
            // keys to rebuild.
            const int32_t amount = i % 977;
            record.replace(size_t(def.getFldPhy(2)->offset), 4, reinterpret_cast<const char*>(&amount), 4);
            ASSERT_EQ(file.add(&record), engine::kOk);
        }
        ASSERT_EQ(f.recordCount(), 100000);
    }
    {
        // Only a file that existed when it was opened is rebuilt.
        PlainFile f(def, "BIGFILE");
        ASSERT_TRUE(f.fileExisted());
        Recorder progress;
        // rebuild is not handed a progress object, so the recorder has to be started beforehand
        // for the reports to reach it.
        progress.startReorgProg();
        progress.setTotFiles(1);
        progress.stepFile();
        progress.setFileName("BIGFILE.DAT");
        progress.setFilePhases(4);
        EXPECT_EQ(f.rebuild(0), engine::kOk);
        EXPECT_EQ(f.recordCount(), 100000);
        EXPECT_GE(progress.currentPhase(), 3);
        ASSERT_FALSE(progress.phases.empty());
        EXPECT_EQ(progress.phases.front(), "Rebuilding data file...");
        // Phase names are gathered in a set because only their presence matters here, not how
        // often or in what order they came.
        const std::set<std::string> seen(progress.phases.begin(), progress.phases.end());
        EXPECT_TRUE(seen.count("Building index #1"));
        EXPECT_EQ(progress.phaseTotal(), 100000);
        // Without this check the loop below would pass on an empty list. The loop then verifies
        // that the file bar never moves backwards from one recorded position to the next.
        EXPECT_FALSE(progress.filePositions.empty());
        for (size_t i = 1; i < progress.filePositions.size(); ++i)
            EXPECT_GE(progress.filePositions[i], progress.filePositions[i - 1]);
        EXPECT_EQ(progress.recordLabel, "Record: 100000 of 100000");
        progress.endReorgProg(true);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

namespace {

// The spinner's surface: keeps every frame drawn and every erase.
class SpinnerSurface : public TwirlerView {
public:
    bool exists() const override { return true; }
    void drawFrame(int frame, int x, int y) override { frames.push_back({frame, x, y}); }
    // An erase has no frame number, so -1 is stored in its place.
    void invalidate(int x, int y, int, int) override { erased.push_back({-1, x, y}); }
    struct Draw {
        int frame, x, y;
    };
    std::vector<Draw> frames, erased;
};

// Offers the spinner a place to draw, at 40, 12 on the given surface. The surface is not owned and
// must outlive the progress object.
class SpinningProgress : public ReorgProgress {
public:
    explicit SpinningProgress(SpinnerSurface* surface) : surface_(surface) {}
    SpinnerPlace spinnerPlace() override { return {surface_, 40, 12}; }

private:
    SpinnerSurface* surface_;
};

}  // namespace

TEST_F(ReorgTest, TheSpinnerTurnsAndMessagesArePumpedAtMostEveryRefresh) {
    SpinnerSurface surface;
    SpinningProgress p(&surface);
    p.startReorgProg();
    ASSERT_NE(p.spinner(), nullptr);
    EXPECT_FALSE(p.spinnerPlaceShown);
    p.setTotFiles(1);
    p.setFilePhases(1);
    p.rebuildCallBack(0, 'm', "Rebuilding data file...");
    p.rebuildCallBack(1000, 'c', "");

    // Reports every 100 ms: messages are pumped once more than 300 ms have passed, and again
    // more than 300 ms after that.
    const int pumpsBefore = ui_.count(ui::Headless::Event::DoEvents);
    std::vector<int> pumpsAt;
    for (int t = 1; t <= 8; ++t) {
        clock_.advance(100);
        const int before = ui_.count(ui::Headless::Event::DoEvents);
        p.rebuildCallBack(t * 10, 'd', "");
        if (ui_.count(ui::Headless::Event::DoEvents) > before) pumpsAt.push_back(t * 100);
    }
    // At 300 ms the wait is not yet exceeded, so the first pump comes at 400. Counting restarts
    // there, and 700 is again exactly 300 later, which leaves 800 for the second.
    EXPECT_EQ(pumpsAt, (std::vector<int>{400, 800}));
    EXPECT_EQ(ui_.count(ui::Headless::Event::DoEvents) - pumpsBefore, 2);
    // The spinner waits half a second before its first frame, then turns every 200 ms.
    ASSERT_EQ(surface.frames.size(), 1u);
    EXPECT_EQ(surface.frames[0].frame, 0);
    EXPECT_EQ(surface.frames[0].x, 40);
    EXPECT_EQ(surface.frames[0].y, 12);
    // One millisecond more than the 200 ms between frames, so this tick must draw frame 1.
    clock_.advance(201);
    p.doTimer(p.timerId());
    ASSERT_EQ(surface.frames.size(), 2u);
    EXPECT_EQ(surface.frames[1].frame, 1);
    EXPECT_EQ(p.recordLabel, "Record: 80 of 1000");

    // Ending erases the spinner.
    p.endReorgProg(true);
    EXPECT_EQ(p.spinner(), nullptr);
    EXPECT_EQ(surface.erased.size(), 1u);
    // Reports after the end move nothing.
    p.rebuildCallBack(900, 'd', "");
    EXPECT_EQ(p.recordsDone(), 80);

    // A window without room for a spinner gets none.
    ReorgProgress plain;
    plain.startReorgProg();
    EXPECT_EQ(plain.spinner(), nullptr);
    plain.endReorgProg(true);
}

TEST(TickTimerTest, ExpiresAfterItsPeriodAndCountsAWrappedTickFromZero) {
    platform::FakeClock clock;
    // The timers take no clock argument and read the installed one, so the fake clock has to be in
    // place before the first timer is created.
    platform::ScopedClock use(clock);
    TickTimer once(300, false);
    clock.advance(300);
    EXPECT_FALSE(once.expired());  // not more than the period yet
    clock.advance(1);
    EXPECT_TRUE(once.expired());
    EXPECT_TRUE(once.expired());  // without restart it stays expired

    // With true the timer restarts itself when it reports expiry, which is why the second call in
    // a row answers false.
    TickTimer again(300, true);
    clock.advance(301);
    EXPECT_TRUE(again.expired());
    EXPECT_FALSE(again.expired());

    // Started shortly before the 32-bit tick count wraps.
    clock.advance(uint64_t(0xFFFFFFFFu) - clock.tickCount() - 99);
    TickTimer wrapping(300, true);
    clock.advance(150);  // the tick count is now 50
    EXPECT_FALSE(wrapping.expired());
    // The count is now 301. Counted from zero after the wrap, that is just past the period of 300.
    clock.advance(251);
    EXPECT_TRUE(wrapping.expired());
}

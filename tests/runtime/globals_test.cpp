/*
 * Checks the globals reached through gv and the CodeTimer stopwatch. The program names and codes
 * are read by switching gvProgramId, which the whole process shares, so the old value has to go
 * back afterwards. The timer runs against a fake clock, which makes its readings exact.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/globals.h"

namespace {

TEST(Globals, BuiltOnTheMainThread) {
    EXPECT_EQ(gv->gvMainThreadId, platform::currentThreadId());
    uint32_t other = 0;
    // join returns only after the thread has ended, so other can be read without a race.
    std::thread([&] { other = platform::currentThreadId(); }).join();
    EXPECT_NE(gv->gvMainThreadId, other);
}

TEST(Globals, EachProgramOfTheSuiteHasItsOwnNameAndCode) {
    // The running program is the one gvProgramId names; ids of no program of
    // the suite are "Unknown" in every form.
    const int saved = gv->gvProgramId;
    // insert reports false for a value already present, which is how two programs sharing a name
    // or code would show up.
    std::set<std::string> names;
    std::set<std::string> codes;
    int known = 0;
    for (int id = -2; id <= 40; ++id) {
        gv->gvProgramId = id;
        const std::string name = getProgramName();
        const std::string code = getProgramCode();
        if (name == "Unknown") {
            EXPECT_EQ(code, "Unknown") << id;
            EXPECT_EQ(programIdToShortName(id), "Unknown") << id;
            continue;
        }
        ++known;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_NE(programIdToShortName(id), "Unknown") << id;
    }
    gv->gvProgramId = saved;
    EXPECT_GT(known, 1);
    EXPECT_EQ(names.count("Migrata"), 1u);
}

// The clock advances in milliseconds and elapsed answers in seconds: 250 + 250 gives 0.5, and the
// 500 after the restart is added to make 1.0.
TEST(CodeTimer, CountsOnlyWhileRunning) {
    platform::FakeClock fake;
    platform::ScopedClock use(fake);
    CodeTimer t("load", false);
    EXPECT_EQ(t.elapsed(), 0.0);
    t.start();
    fake.advance(250);
    const double first = t.elapsed();
    fake.advance(250);
    EXPECT_GT(t.elapsed(), first);
    t.stop();
    t.stop();  // a second stop adds nothing
    EXPECT_NEAR(t.elapsed(), 0.5, 1e-9);
    fake.advance(1000);
    EXPECT_NEAR(t.elapsed(), 0.5, 1e-9);
    t.start();
    fake.advance(500);
    t.stop();
    EXPECT_NEAR(t.elapsed(), 1.0, 1e-9);
    t.reset();
    EXPECT_EQ(t.elapsed(), 0.0);
}

}  // namespace

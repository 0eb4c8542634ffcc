#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/globals.h"

namespace {

TEST(Globals, StartValues) {
    EXPECT_EQ(gv->gvProgramId, 0);
    EXPECT_EQ(gv->gvCurrencySymbol, "$");
    EXPECT_EQ(gv->gvProfession, 'L');
    EXPECT_EQ(gv->gvMainThreadId, platform::currentThreadId());
    EXPECT_EQ(globalsKQ().clientLabel, "Client");
    EXPECT_EQ(globalsKQ().timekeeperLabel, "Timekeeper");
    EXPECT_EQ(globalsKQ().recordHistoryLimitMb, 50);
}

TEST(Globals, ProgramIdentityTable) {
    struct Case { int id; const char* name; const char* code; const char* shortName; };
    const Case cases[] = {
        {0, "System Configuration", "SC", "System Configuration"},
        {1, "Vanto", "W9", "Vanto"},
        {4, "General Ledger", "K9", "KDR"},
        {6, "Accounts Payable", "Q9", "VYB"},
        {20, "Migrata", "CV", "Conversion"},
        {3, "Unknown", "Unknown", "Unknown"},
        {-5, "Unknown", "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(programIdToName(c.id), c.name);
        EXPECT_EQ(programIdToCode(c.id), c.code);
        EXPECT_EQ(programIdToShortName(c.id), c.shortName);
    }
    const int saved = gv->gvProgramId;
    gv->gvProgramId = 20;
    EXPECT_EQ(getProgramName(), "Migrata");
    EXPECT_EQ(getProgramCode(), "CV");
    gv->gvProgramId = saved;
}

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

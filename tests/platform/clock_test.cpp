/*
 * Checks the calendar arithmetic, a clock moved by hand, the switching of the process's current
 * clock, and the real system clock. FakeClock keeps ticks, local time, Unix time and the
 * performance counter; advance() and sleep() move them without waiting, so exact values can be
 * expected. Code reaches its clock through clock(), which ScopedClock and setClock() redirect, and
 * the redirection must be undone before the fake goes out of scope. The system clock can only be
 * held between bounds.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

LocalTime at(int year, int month, int day, int hour, int minute, int second, int ms) {
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.milliseconds = ms;
    // The weekday is a filler. Comparing two LocalTime values includes it, so a test sets the
    // right day before it compares.
    t.dayOfWeek = 0;
    return t;
}

TEST(CivilCalendar, KnownDatesAndWeekdays) {
    struct Case {
        int64_t ms;
        LocalTime expected;
        int dayOfWeek;
    };
    // -1 must round down to the last millisecond of 1969, not towards zero. The extra 3723004 ms
    // are 1 h 2 min 3 s and 4 ms. 2000 has a 29 February and 2100 has none, which covers both
    // century rules.
    const Case cases[] = {
        {0, at(1970, 1, 1, 0, 0, 0, 0), 4},
        {-1, at(1969, 12, 31, 23, 59, 59, 999), 3},
        {951782400000 + 3723004, at(2000, 2, 29, 1, 2, 3, 4), 2},
        {2147483647000, at(2038, 1, 19, 3, 14, 7, 0), 2},
        {4107542400000, at(2100, 3, 1, 0, 0, 0, 0), 1},
        {-2208988800000, at(1900, 1, 1, 0, 0, 0, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        LocalTime expected = c.expected;
        expected.dayOfWeek = c.dayOfWeek;
        EXPECT_EQ(civilFromMs(c.ms), expected);
    }
}

TEST(CivilCalendar, DaysRoundTripAndWeekdaysFollowEachOther) {
    const int64_t first = daysFromCivil(1899, 12, 25);
    const int64_t last = daysFromCivil(2200, 1, 5);
    // The day before the range gives the first weekday to count on from, so the loop needs no
    // special first step.
    int previousWeekday = civilFromMs((first - 1) * 86400000).dayOfWeek;
    for (int64_t day = first; day <= last; ++day) {
        LocalTime t = civilFromMs(day * 86400000);
        ASSERT_EQ(daysFromCivil(t.year, t.month, t.day), day);
        ASSERT_EQ(t.dayOfWeek, (previousWeekday + 1) % 7);
        previousWeekday = t.dayOfWeek;
    }
}

TEST(FakeClock, AdvanceMovesTicksLocalTimeUnixTimeAndCounterTogether) {
    FakeClock c(1000, at(2024, 2, 28, 23, 59, 59, 500));
    // The local time is taken as UTC and the half second is cut from the result. It is still kept
    // inside: 799.5 plus 1.5 seconds ends in 801.
    EXPECT_EQ(c.unixTime(), 1709164799);
    EXPECT_EQ(c.localTime().dayOfWeek, 3);  // Wednesday
    const int64_t counterStart = c.perfCounter();

    c.advance(1500);
    EXPECT_EQ(c.tickCount(), 2500u);
    EXPECT_EQ(c.tickCount64(), 2500u);
    LocalTime expected = at(2024, 2, 29, 0, 0, 1, 0);
    expected.dayOfWeek = 4;
    EXPECT_EQ(c.localTime(), expected);
    EXPECT_EQ(c.unixTime(), 1709164801);
    EXPECT_EQ((c.perfCounter() - counterStart) * 1000 / c.perfFrequency(), 1500);
}

TEST(FakeClock, SleepAdvancesAtOnceAndCountsWhatWasSlept) {
    FakeClock c(0);
    std::vector<std::pair<uint32_t, uint64_t>> hookSaw;  // (ms asked, tick seen)
    c.setSleepHook([&](uint32_t ms) { hookSaw.emplace_back(ms, c.tickCount64()); });
    c.sleep(10000);
    // A sleep of 0 moves nothing but still counts and still calls the hook.
    c.sleep(0);
    c.sleep(250);
    EXPECT_EQ(c.tickCount64(), 10250u);
    EXPECT_EQ(c.totalSlept(), 10250u);
    EXPECT_EQ(c.sleepCount(), 3u);
    // The hook runs after the clock has moved, so it sees the time after each sleep.
    const std::vector<std::pair<uint32_t, uint64_t>> expected = {{10000, 10000}, {0, 10000}, {250, 10250}};
    EXPECT_EQ(hookSaw, expected);
}

TEST(FakeClock, SleepsFromManyThreadsAddUp) {
    FakeClock c(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // 8 threads times 1000 sleeps of 3 ms make 24000; an update lost between threads would
            // leave a total short.
            for (int i = 0; i < 1000; ++i) c.sleep(3);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(c.totalSlept(), 24000u);
    EXPECT_EQ(c.sleepCount(), 8000u);
    EXPECT_EQ(c.tickCount64(), 24000u);
}

TEST(FakeClock, TickCountWrapsAt32BitsLikeGetTickCount) {
    FakeClock c(0);
    c.setTick(0xFFFFFF00u);
    const uint32_t before = c.tickCount();
    EXPECT_EQ(before, 0xFFFFFF00u);
    // 0xFFFFFF00 + 0x200 is 0x100000100, of which the 32-bit count keeps 0x100.
    c.advance(0x200);
    EXPECT_EQ(c.tickCount(), 0x100u);
    EXPECT_EQ(c.tickCount64(), 0x100000100u);
    EXPECT_EQ(uint32_t(c.tickCount() - before), 0x200u);  // unsigned elapsed survives the wrap
}

TEST(FakeClock, SettingLocalTimeRecomputesTheWeekday) {
    FakeClock c;
    c.setLocalTime(at(2023, 12, 25, 8, 30, 0, 0));
    // at() left the weekday at 0, so the 1 for Monday was worked out from the date.
    EXPECT_EQ(c.localTime().dayOfWeek, 1);
    EXPECT_EQ(c.localTime().hour, 8);
    c.setUnixTime(86400);
    EXPECT_EQ(c.unixTime(), 86400);
    EXPECT_EQ(c.localTime().day, 25);  // local time is kept apart from Unix time
}

TEST(ClockInstall, ScopedClocksNestAndRestore) {
    Clock* const system = &clock();
    FakeClock outer(111), inner(222);
    {
        ScopedClock a(outer);
        EXPECT_EQ(clock().tickCount(), 111u);
        {
            ScopedClock b(inner);
            EXPECT_EQ(clock().tickCount(), 222u);
            clock().sleep(5);
        }
        EXPECT_EQ(&clock(), &outer);
    }
    EXPECT_EQ(&clock(), system);
    EXPECT_EQ(inner.totalSlept(), 5u);

    setClock(&outer);
    EXPECT_EQ(&clock(), &outer);
    // A null pointer brings back the system clock, whichever clock was installed before.
    setClock(nullptr);
    EXPECT_EQ(&clock(), system);
}

TEST(SystemClock, AgreesWithTheOperatingSystemsTime) {
    SystemClock c;
    const time_t before = ::time(nullptr);
    const int64_t unix = c.unixTime();
    LocalTime local = c.localTime();
    const time_t after = ::time(nullptr);
    EXPECT_GE(unix, before);
    EXPECT_LE(unix, after);

    struct tm tm {};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // -1 lets mktime() find out for itself whether daylight saving applies.
    tm.tm_isdst = -1;
    const time_t fromLocal = ::mktime(&tm);
    EXPECT_GE(fromLocal, before - 1);
    EXPECT_LE(fromLocal, after + 1);
    // Has to follow mktime(), which fills in tm_wday.
    EXPECT_EQ(local.dayOfWeek, tm.tm_wday);
    EXPECT_GE(local.milliseconds, 0);
    EXPECT_LE(local.milliseconds, 999);
}

TEST(SystemClock, SleepLastsAtLeastItsTimeOnEveryCounter) {
    SystemClock c;
    const uint64_t tick = c.tickCount64();
    const int64_t counter = c.perfCounter();
    c.sleep(20);
    EXPECT_GE(c.tickCount64() - tick, 19u);  // ticks are truncated to whole milliseconds
    // perfFrequency() is counts per second, so 20 ms are 20 thousandths of it.
    EXPECT_GE(c.perfCounter() - counter, 20 * c.perfFrequency() / 1000);
}

}  // namespace
}  // namespace platform

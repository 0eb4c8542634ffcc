/*
 * Serves time through one replaceable clock: readers ask for the installed clock and get the
 * process-wide system clock when none is set. The system clock takes ticks and the counter from
 * the monotonic clock and dates from the real-time clock, so a change of wall time does not move
 * the ticks. The fake clock keeps millisecond counts under a mutex and turns them into dates with
 * the calendar helpers, which need no time zone.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace platform {

namespace {

constexpr int64_t kMsPerDay = 86400000;

std::atomic<Clock*> gInstalled{nullptr};

// Never destroyed: code that runs while the process exits (a log line
// written by another static's destructor) still reads the time.
SystemClock& systemClock() {
    static SystemClock* const instance = new SystemClock;
    return *instance;
}

int64_t monotonicNs() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// C++ division rounds toward zero, so one is taken off when the signs differ and a remainder is
// left: -1 ms divided by a day gives -1, not 0, and falls on 1969-12-31.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t msFromCivil(const LocalTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * kMsPerDay +
           ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.milliseconds;
}

}  // namespace

Clock::~Clock() = default;

// Civil-date arithmetic after the well-known days-from-civil algorithm (proleptic
// Gregorian calendar, eras of 400 years).
int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last: 2024-02-29 gets y 2023 and mp 11.
    int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    // (153 * mp + 2) / 5 is the number of days before month mp, counted from March: April (mp 1)
    // gives 155 / 5 = 31.
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves day 0 to 1970-01-01: that date gives era 4 and doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

LocalTime civilFromMs(int64_t ms) {
    const int64_t days = floorDiv(ms, kMsPerDay);
    int64_t rest = ms - days * kMsPerDay;
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. On the last day of an era, doe 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too
    // far.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    LocalTime t;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    if (weekday < 0) weekday += 7;
    t.dayOfWeek = int(weekday);
    t.hour = int(rest / 3600000);
    rest %= 3600000;
    t.minute = int(rest / 60000);
    rest %= 60000;
    t.second = int(rest / 1000);
    t.milliseconds = int(rest % 1000);
    return t;
}

uint32_t SystemClock::tickCount() { return static_cast<uint32_t>(tickCount64()); }

uint64_t SystemClock::tickCount64() { return static_cast<uint64_t>(monotonicNs() / 1000000); }

LocalTime SystemClock::localTime() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The calendar fields and the milliseconds come from the same reading, so they cannot fall on
    // different sides of a second.
    struct tm tm {};
    ::localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.dayOfWeek = tm.tm_wday;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // SYSTEMTIME has no leap second
    t.milliseconds = int(ts.tv_nsec / 1000000);
    return t;
}

int64_t SystemClock::unixTime() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

void SystemClock::sleep(uint32_t ms) {
    if (ms == 0) {
        ::sched_yield();
        return;
    }
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns. A
    // signal that interrupts the wait leaves the rest in rem, and the loop sleeps on for that.
    struct timespec req;
    req.tv_sec = ms / 1000;
    req.tv_nsec = long(ms % 1000) * 1000000;
    struct timespec rem;
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

int64_t SystemClock::perfCounter() { return monotonicNs(); }

int64_t SystemClock::perfFrequency() { return 1000000000; }

Clock& clock() {
    // Acquire pairs with the exchange in setClock: a thread that sees the pointer also sees the
    // clock behind it fully built.
    Clock* c = gInstalled.load(std::memory_order_acquire);
    return c != nullptr ? *c : systemClock();
}

Clock* setClock(Clock* c) { return gInstalled.exchange(c, std::memory_order_acq_rel); }

FakeClock::FakeClock(uint64_t startTick, const LocalTime& startLocal)
    : tick_(startTick), localMs_(msFromCivil(startLocal)), unixMs_(localMs_) {}

uint32_t FakeClock::tickCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(tick_);
}

uint64_t FakeClock::tickCount64() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tick_;
}

LocalTime FakeClock::localTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return civilFromMs(localMs_);
}

int64_t FakeClock::unixTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return floorDiv(unixMs_, 1000);
}

void FakeClock::sleep(uint32_t ms) {
    // The hook is copied under the lock and called after it is released, because the mutex is not
    // recursive: a hook that reads or advances this clock would otherwise deadlock.
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tick_ += ms;
        localMs_ += ms;
        unixMs_ += ms;
        slept_ += ms;
        ++sleeps_;
        hook = hook_;
    }
    if (hook) hook(ms);
}

int64_t FakeClock::perfCounter() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int64_t>(tick_) * 1000;
}

int64_t FakeClock::perfFrequency() { return 1000000; }

// Unlike sleep, this neither adds to the slept totals nor calls the hook.
void FakeClock::advance(uint64_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    tick_ += ms;
    localMs_ += static_cast<int64_t>(ms);
    unixMs_ += static_cast<int64_t>(ms);
}

// The counter is computed from tick_ and jumps with it; local and Unix time stay.
void FakeClock::setTick(uint64_t tick) {
    std::lock_guard<std::mutex> lock(mutex_);
    tick_ = tick;
}

void FakeClock::setLocalTime(const LocalTime& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    localMs_ = msFromCivil(t);
    unixMs_ = localMs_;
}

// Leaves local time alone, so the two can differ as under a time zone. A later setLocalTime
// overwrites this value, so call that first.
void FakeClock::setUnixTime(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    unixMs_ = seconds * 1000;
}

uint64_t FakeClock::totalSlept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slept_;
}

uint64_t FakeClock::sleepCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

void FakeClock::setSleepHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

}  // namespace platform

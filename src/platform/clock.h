// The clock every wait and time stamp of the program reads. Tests install a
// FakeClock so that time-outs of seconds or minutes run in no time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

// Local date and time in the order of the Windows SYSTEMTIME record.
struct LocalTime {
    int year = 1970;
    int month = 1;      // 1..12
    int dayOfWeek = 4;  // 0 = Sunday
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Clock {
public:
    virtual ~Clock();
    // Milliseconds since an arbitrary start; the 32-bit form wraps after 49.7 days
    // as GetTickCount does.
    virtual uint32_t tickCount() = 0;
    virtual uint64_t tickCount64() = 0;
    virtual LocalTime localTime() = 0;
    virtual int64_t unixTime() = 0;  // seconds since 1970-01-01 UTC
    virtual void sleep(uint32_t ms) = 0;
    // A high-resolution counter and its counts per second.
    virtual int64_t perfCounter() = 0;
    virtual int64_t perfFrequency() = 0;
};

// The operating system's clocks: CLOCK_MONOTONIC for ticks and the counter, the
// local time zone for local time.
class SystemClock : public Clock {
public:
    uint32_t tickCount() override;
    uint64_t tickCount64() override;
    LocalTime localTime() override;
    int64_t unixTime() override;
    void sleep(uint32_t ms) override;  // 0 yields the processor
    int64_t perfCounter() override;    // nanoseconds
    int64_t perfFrequency() override;  // 1,000,000,000
};

// The installed clock (the system clock unless another was installed).
Clock& clock();
// Installs a clock, which must outlive its installation; nullptr restores the
// system clock. Returns the clock installed before (nullptr for the system clock).
Clock* setClock(Clock* c);

// Installs a clock for the life of the object, then restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) : previous_(setClock(&c)) {}
    ~ScopedClock() { setClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// A clock that moves only when told. Ticks, local time, Unix time and the
// counter move together; sleep() advances at once and counts what was slept.
// Thread-safe.
class FakeClock : public Clock {
public:
    // The day of week given is ignored (it follows from the date); Unix time starts
    // as the local time read as UTC.
    explicit FakeClock(uint64_t startTick = 0,
                       const LocalTime& startLocal = LocalTime{2024, 1, 1, 1, 9, 0, 0, 0});

    uint32_t tickCount() override;
    uint64_t tickCount64() override;
    LocalTime localTime() override;
    int64_t unixTime() override;
    void sleep(uint32_t ms) override;
    int64_t perfCounter() override;    // microseconds
    int64_t perfFrequency() override;  // 1,000,000

    void advance(uint64_t ms);
    // Moves the tick count alone, to test wrap-around.
    void setTick(uint64_t tick);
    // Sets the local time (its day of week is recomputed) and the Unix time with it.
    void setLocalTime(const LocalTime& t);
    void setUnixTime(int64_t seconds);

    uint64_t totalSlept();  // sum of all sleep() arguments
    uint64_t sleepCount();
    // Called after each sleep() has advanced the clock, outside the clock's lock, so
    // a test can make something happen "during" a wait.
    void setSleepHook(std::function<void(uint32_t ms)> hook);

private:
    std::mutex mutex_;
    uint64_t tick_;
    int64_t localMs_;  // local time as milliseconds since 1970-01-01 00:00 (no zone)
    int64_t unixMs_;
    uint64_t slept_ = 0;
    uint64_t sleeps_ = 0;
    std::function<void(uint32_t)> hook_;
};

// Calendar helpers working without a time zone.
int64_t daysFromCivil(int year, int month, int day);  // days since 1970-01-01
LocalTime civilFromMs(int64_t msSinceEpoch);          // day of week filled in

}  // namespace platform

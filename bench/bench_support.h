// What the benchmark programs share: a scratch folder, memory figures from the
// kernel, and a cheap, well-mixed number stream for generated records.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace benchsupport {

// One scratch folder per program run, made on first use.
inline std::string& folder(const char* prefix) {
    static std::string dir = [prefix] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

inline double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The peak resident memory since the last resetPeak: the kernel's high-water
// mark, which /proc/self/clear_refs resets, or the process's whole peak where
// that cannot be had.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The record count of a run: MIGRATA_BENCH_RECORDS, then --records=N, each at
// least 1,000. The option is taken out of the arguments before the benchmark
// library sees them, which would refuse it.
inline void takeRecordCount(int& argc, char** argv, int64_t& records) {
    if (const char* v = ::getenv("MIGRATA_BENCH_RECORDS")) records = std::max<int64_t>(1000, std::atoll(v));
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            records = std::max<int64_t>(1000, std::atoll(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

// splitmix64: a stream per record number.
struct Mix {
    uint64_t state;
    uint64_t operator()() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

}  // namespace benchsupport

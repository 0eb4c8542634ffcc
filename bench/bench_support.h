// What the benchmark programs share: a scratch folder, memory figures from the
// kernel, and a cheap, well-mixed number stream for generated records.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Runs work in a child process of its own, so that its peak memory is its
// alone (no figure of an earlier run in the same process counts), and returns
// the counters it reported plus "peak_MiB", the child's high-water mark. Ends
// the program when the child fails.
inline std::map<std::string, double> inChild(
    const std::function<void(std::map<std::string, double>&)>& work) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        ::close(fds[0]);
        std::map<std::string, double> counters;
        work(counters);
        counters["peak_MiB"] = peakMiB();
        std::string out;
        for (const auto& [name, value] : counters) out += name + " " + std::to_string(value) + "\n";
        for (size_t at = 0; at < out.size();) {
            ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) ::_exit(2);
            at += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) in.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    std::map<std::string, double> counters;
    for (size_t at = 0; at < in.size();) {
        size_t end = in.find('\n', at);
        std::string line = in.substr(at, end - at);
        size_t space = line.find(' ');
        counters[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
        at = end + 1;
    }
    return counters;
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

// Backing up a generated data folder into the conversion's archive beside
// `tar -cf - | gzip -6` of the same folder, in the same run, on one core and on
// two (both sides held to the same cores by the process's affinity, which the
// tar and gzip processes inherit): the runs interleaved, three of each, and the
// median times' ratio printed (above 1: the backup is the faster). First the
// backup's peak resident memory, each run in a child process of its own, at a
// quarter of the size, the whole size and twice it: it should be the same at
// each (the quarter may have fewer files than the machine has cores, and so
// packs fewer at once).
//
// The folder holds data files of record-like text, 200 MB in all, or --mb=N
// (or MIGRATA_BENCH_MB); --runs=N changes the count of interleaved runs.
// --once makes the folder and backs it up once in this process, printing its
// time and peak memory and nothing else (for a heap profiler or perf);
// --once --folder=DIR backs up DIR instead, into DIR/backup/MIGRAT16.
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/hvbackup.h"
#include "bench_support.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "runtime/globals.h"

namespace {

using benchsupport::Mix;

int64_t gMegabytes = 200;
int gRuns = 3;
constexpr int64_t kFileMB = 20;

std::string& root() { return benchsupport::folder("migrata-backup-bench"); }
std::string dataOf(int64_t mb) { return root() + "/data" + std::to_string(mb); }

// Files of 100-byte records: a number, a name from a small set, an amount.
void prepare(int64_t mb) {
    const std::string dir = dataOf(mb);
    std::filesystem::create_directories(dir);
    static const char* kNames[] = {"SMITH",   "JONES", "GARCIA", "NGUYEN",
                                   "MUELLER", "ROSSI", "TANAKA", "DUBOIS"};
    Mix mix{uint64_t(mb)};
    for (int64_t f = 0; f * kFileMB < mb; ++f) {
        std::ofstream out(dir + "/W9DATA" + std::to_string(f) + ".DAT", std::ios::binary);
        const int64_t bytes = std::min<int64_t>(kFileMB, mb - f * kFileMB) << 20;
        char rec[101];
        for (int64_t at = 0; at < bytes; at += 100) {
            const uint64_t r = mix();
            std::snprintf(rec, sizeof rec, "%010llu %-20s %12.2f %-54s\n", (unsigned long long)(at / 100),
                          kNames[r % 8], double(r % 10000000) / 100.0, r % 5 ? "" : "note: paid in full");
            out.write(rec, 100);
        }
    }
}

class BenchBackup : public BackupRestore {
public:
    BenchBackup() : BackupRestore(false) {}
    void setBackupFileName(std::string& name) override { name = "MIGRAT16"; }
    void setBackupPath(std::string& path) override { path = "backup"; }
    int cleanUp() override { return 0; }
};

int64_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(n);
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of this process and of its waited-for children.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Timing {
    double wall = 0, cpu = 0;
};

// Runs the process on the first `cores` cores it may use; false when it has fewer.
bool useCores(const cpu_set_t& all, int cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &set);
            ++taken;
        }
    return taken == cores && sched_setaffinity(0, sizeof set, &set) == 0;
}

Timing backUpFolder(const std::string& folder) {
    platform::setDataFolder(folder);
    std::filesystem::remove_all(folder + "/backup");
    const double w = now(), c = cpuSeconds();
    BenchBackup b;
    b.init();
    HeadlessBackupProgress view;
    b.progressDlg = &view;
    b.backup(false);
    if (b.aborted) {
        std::fprintf(stderr, "the backup failed\n");
        std::exit(1);
    }
    return {now() - w, cpuSeconds() - c};
}

Timing backUp(int64_t mb) { return backUpFolder(dataOf(mb)); }

Timing tarGzip(int64_t mb) {
    const std::string cmd = "tar -cf - -C '" + dataOf(mb) + "' --exclude=./backup . | gzip -6 > '" + root() +
                            "/folder.tar.gz'";
    const double w = now(), c = cpuSeconds();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "tar | gzip failed\n");
        std::exit(1);
    }
    return {now() - w, cpuSeconds() - c};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* v = ::getenv("MIGRATA_BENCH_MB")) gMegabytes = std::max<int64_t>(8, std::atoll(v));
    bool once = false;
    std::string given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) once = true;
        if (std::strncmp(argv[i], "--folder=", 9) == 0) given = argv[i] + 9;
        if (std::strncmp(argv[i], "--mb=", 5) == 0) gMegabytes = std::max<int64_t>(8, std::atoll(argv[i] + 5));
        if (std::strncmp(argv[i], "--runs=", 7) == 0) gRuns = std::max(1, std::atoi(argv[i] + 7));
    }
    gv->gvUserId = "MIGRAT16";
    gv->gvWBInstalled = 1;
    if (once) {
        if (given.empty()) prepare(gMegabytes);
        const Timing t = given.empty() ? backUp(gMegabytes) : backUpFolder(given);
        std::printf("backup of %s: %.2f s, %.2f s CPU, peak %.1f MiB\n",
                    given.empty() ? (std::to_string(gMegabytes) + " MB").c_str() : given.c_str(), t.wall, t.cpu,
                    benchsupport::peakMiB());
        std::error_code ec;
        std::filesystem::remove_all(root(), ec);
        return 0;
    }
    const int64_t small = std::max<int64_t>(2, gMegabytes / 4);
    prepare(small);
    prepare(gMegabytes);
    prepare(2 * gMegabytes);

    // Measured first, so that each child starts from this small process, not from
    // what the timed runs left in it.
    std::printf("%-10s %12s\n", "folder_MB", "peak_MiB");
    for (int64_t mb : {small, gMegabytes, 2 * gMegabytes}) {
        const auto counters = benchsupport::inChild([mb](std::map<std::string, double>&) { backUp(mb); });
        std::printf("%-10lld %12.1f\n", (long long)mb, counters.at("peak_MiB"));
    }
    std::error_code removed;
    std::filesystem::remove_all(dataOf(2 * gMegabytes), removed);

    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    std::printf("backup of a %lld MB folder beside tar -cf - | gzip -6, %d interleaved runs, medians\n",
                (long long)gMegabytes, gRuns);
    std::printf("%-6s %12s %12s %12s %12s %10s %10s\n", "cores", "backup_s", "tar_gzip_s", "backup_cpu",
                "tar_cpu", "speed", "speed_cpu");
    for (int cores : {1, 2}) {
        if (!useCores(all, cores)) {
            std::printf("%-6d (fewer cores than that)\n", cores);
            continue;
        }
        std::vector<double> bw, bc, tw, tc;
        for (int run = 0; run < gRuns; ++run) {
            const Timing b = backUp(gMegabytes);
            const Timing t = tarGzip(gMegabytes);
            bw.push_back(b.wall);
            bc.push_back(b.cpu);
            tw.push_back(t.wall);
            tc.push_back(t.cpu);
        }
        // speed: the backup's speed as a multiple of tar | gzip's (its time over ours).
        std::printf("%-6d %12.2f %12.2f %12.2f %12.2f %9.2fx %9.2fx\n", cores, median(bw), median(tw),
                    median(bc), median(tc), median(tw) / median(bw), median(tc) / median(bc));
    }
    sched_setaffinity(0, sizeof all, &all);
    const double archive = double(sizeOf(dataOf(gMegabytes) + "/backup/MIGRAT16/MIGRAT16.arq"));
    const double gz = double(sizeOf(root() + "/folder.tar.gz"));
    std::printf("archive %.1f MB, tar.gz %.1f MB: size ratio %.3f\n", archive / 1048576.0, gz / 1048576.0,
                archive / gz);

    std::error_code ec;
    std::filesystem::remove_all(root(), ec);
    return 0;
}

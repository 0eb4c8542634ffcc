// Backing up a generated data folder into the conversion's archive, beside
// `tar -cf - | gzip -6` of the same folder in the same run: the speed (MB/s of
// the folder) and the size of each result. The backup also runs on a folder a
// quarter of the size; its peak resident memory (high-water mark reset before
// each run) should be the same at both sizes.
//
// The folder holds billing data files of record-like text, 300 MB in all, or
// --mb=N (or MIGRATA_BENCH_MB).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "backup/hvbackup.h"
#include "bench_support.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "runtime/globals.h"

namespace {

using benchsupport::Mix;
using benchsupport::peakMiB;
using benchsupport::resetPeak;

int64_t gMegabytes = 300;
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
            std::snprintf(rec, sizeof rec, "%010llu %-20s %12.2f %-52s\n", (unsigned long long)(at / 100),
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

void BM_Backup(benchmark::State& state) {
    const int64_t mb = state.range(0);
    platform::setDataFolder(dataOf(mb));
    double peak = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(dataOf(mb) + "/backup");
        resetPeak();
        BenchBackup b;
        b.init();
        HeadlessBackupProgress view;
        b.progressDlg = &view;
        b.backup(false);
        if (b.aborted) state.SkipWithError("the backup failed");
        peak = peakMiB();
    }
    state.SetBytesProcessed(state.iterations() * (mb << 20));
    state.counters["archive_MB"] = double(sizeOf(dataOf(mb) + "/backup/MIGRAT16/MIGRAT16.arq")) / 1048576.0;
    state.counters["peak_MiB"] = peak;
}

void BM_TarGzip(benchmark::State& state) {
    const int64_t mb = state.range(0);
    const std::string out = root() + "/folder.tar.gz";
    const std::string cmd =
        "tar -cf - -C '" + dataOf(mb) + "' --exclude=./backup . | gzip -6 > '" + out + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("tar | gzip failed");
    state.SetBytesProcessed(state.iterations() * (mb << 20));
    state.counters["archive_MB"] = double(sizeOf(out)) / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* v = ::getenv("MIGRATA_BENCH_MB")) gMegabytes = std::max<int64_t>(8, std::atoll(v));
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--mb=", 5) == 0)
            gMegabytes = std::max<int64_t>(8, std::atoll(argv[i] + 5));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    gv->gvUserId = "MIGRAT16";
    gv->gvWBInstalled = 1;
    const int64_t small = std::max<int64_t>(2, gMegabytes / 4);
    prepare(small);
    prepare(gMegabytes);
    benchmark::RegisterBenchmark("Backup", BM_Backup)
        ->Arg(small)
        ->Arg(gMegabytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("TarGzip6", BM_TarGzip)
        ->Arg(gMegabytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root(), ec);
    return 0;
}

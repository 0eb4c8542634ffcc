// The ISAM engine against plain SQLite statements doing the same work on the
// same machine in the same run: adding records with three indexes, stepping them
// in key order, and random key searches. The ratio of the two is the figure.
//
// Both sides run alike: page caches of 128 MiB in all (the engine's two files
// share theirs, split as the work asks), full syncs, exclusive locking (the engine's single-user
// operation), commits every 4096 adds.
// MIGRATA_BENCH_RECORDS sets the number of records (1,000,000 by default).
// BM_FewRecordsOverThreeFiles sets the cost of a transaction over several files
// beside the same records committed file by file.
// Times are wall-clock: the adds wait on the disk, which CPU time leaves out.
// Each side's adds run in a child process of their own, so each peak memory
// is that side's alone. The resident memory after each quarter of the adds
// shows whether memory stays flat as the files grow. The plain table has no
// AUTOINCREMENT, which would cost it a write per insert the engine does not pay.
// Stepping in key order reads the records in an order of their own, so its time
// follows the pages the page caches miss: each step figure carries the read
// calls per step (reads_per_step). The step and search rows read what the add
// rows made, so a filter keeps Add with them.
//
// The random searches run each side in a child process of its own that opens
// its files afresh, and time two passes of the same searches by CPU: "fresh",
// the first, into a page cache that starts empty, and "warm", the second, over
// the cache the first filled. A page either cache takes for the first time is
// memory the process never touched: the read that fills it pays a page fault
// (tens of microseconds in a virtual machine, more than the read itself), and
// a cache that grows further (SQLite's one cache of 128 MiB, against the
// engine's split between its two files) pays more of them. So the fresh pass
// weighs each side's memory as much as its search, and a side run in a process
// whose heap still held memory from an earlier row paid fewer faults than one
// run on its own; in children of their own both start alike. The two sides'
// figures are printed side by side at the end; migrata_sqlite_search times the
// SQLite side apart from this program.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/datafile.h"
#include "engine/session.h"
#include "plain_records.h"

namespace {

using benchsupport::residentMiB;
using namespace benchrecords;

int64_t recordCount() {
    const char* v = ::getenv("MIGRATA_BENCH_RECORDS");
    return v ? std::max<int64_t>(1000, std::atoll(v)) : 1000000;
}

std::string& folder() { return benchsupport::folder("migrata-engine-bench"); }

engine::FileDesc desc() {
    using namespace engine;
    FileDesc s;
    s.recordLength = kRecLen;
    s.huge = true;
    s.indexes = {{false, 0, {{kSeq, 4, kSegSerial}}, std::nullopt},
                 {false, 0, {{kAmount, 4, kSegSigned}}, std::nullopt},
                 {true, 0, {{kName, 30, kSegString}}, std::nullopt},
                 {true, 0, {{kRate, 8, kSegDouble}}, std::nullopt}};
    return s;
}

engine::Paths enginePaths() { return engine::Paths::forBase(folder() + "/engine"); }
std::string sqlitePath() { return folder() + "/plain.db"; }

struct EngineSession {
    EngineSession() {
        if (session.start(engine::SessionOptions{}) != engine::kOk) std::abort();
    }
    engine::Session session;
};

using Counters = std::map<std::string, double>;

void quarterMemory(Counters& counters, int64_t i, int64_t n) {
    for (int q = 1; q <= 4; ++q) {
        if (i + 1 == n * q / 4) counters["rss_MiB_at_" + std::to_string(q * 25) + "pct"] = residentMiB();
    }
}

// The read calls this process has made (pages SQLite's cache did not hold).
double readCalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    double value = 0;
    while (io >> name >> value)
        if (name == "syscr:") return value;
    return 0;
}

void report(benchmark::State& state, const Counters& counters) {
    for (const auto& [name, value] : counters) state.counters[name] = value;
}

void BM_EngineAdd(benchmark::State& state) {
    const int64_t n = recordCount();
    for (auto _ : state) {
        report(state, benchsupport::inChild([n](Counters& counters) {
                   EngineSession es;
                   es.session.remove(enginePaths());
                   if (es.session.create(enginePaths(), desc()) != engine::kOk) std::abort();
                   std::unique_ptr<engine::DataFile> f;
                   if (es.session.open(enginePaths(), {}, &f) != engine::kOk) std::abort();
                   for (int64_t i = 0; i < n; ++i) {
                       std::string r = recordOf(valuesOf(i));
                       if (f->add(&r) != engine::kOk) std::abort();
                       quarterMemory(counters, i, n);
                   }
                   int64_t data = 0, index = 0;
                   f->fileSizes(&data, &index);
                   counters["data_MiB"] = double(data) / (1 << 20);
                   counters["index_MiB"] = double(index) / (1 << 20);
                   if (f->close() != engine::kOk) std::abort();
               }));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SqliteAdd(benchmark::State& state) {
    const int64_t n = recordCount();
    for (auto _ : state) {
        report(state, benchsupport::inChild([n](Counters& counters) {
                   makePlainTable(sqlitePath(), n, "FULL", [&](int64_t i) { quarterMemory(counters, i, n); });
                   counters["db_MiB"] = double(std::filesystem::file_size(sqlitePath())) / (1 << 20);
               }));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The step and search rows read the files the add rows made in the same run.
bool filesMade(benchmark::State& state, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    state.SkipWithError("no records to read: run the add rows first (a filter that keeps Add)");
    return false;
}

void BM_EngineStepInKeyOrder(benchmark::State& state) {
    if (!filesMade(state, enginePaths().data)) return;
    EngineSession es;
    std::unique_ptr<engine::DataFile> f;
    if (es.session.open(enginePaths(), {}, &f) != engine::kOk) std::abort();
    int64_t steps = 0;
    const double readsBefore = readCalls();
    for (auto _ : state) {
        std::string rec;
        int64_t sum = 0;
        f->clearCurrent();
        for (int a = f->step(2, engine::Step::First, &rec); a == engine::kOk;
             a = f->step(2, engine::Step::Next, &rec)) {
            sum += rec[kName];
            ++steps;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["reads_per_step"] = (readCalls() - readsBefore) / double(std::max<int64_t>(steps, 1));
    state.SetItemsProcessed(steps);
}

void BM_SqliteStepInKeyOrder(benchmark::State& state) {
    if (!filesMade(state, sqlitePath())) return;
    sqlite3* db = nullptr;
    sqlite3_open(sqlitePath().c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = -131072; PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM recs ORDER BY name, id", -1, &s, nullptr);
    int64_t steps = 0;
    const double readsBefore = readCalls();
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += static_cast<const char*>(sqlite3_column_blob(s, 0))[kName];
            ++steps;
        }
        sqlite3_reset(s);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["reads_per_step"] = (readCalls() - readsBefore) / double(std::max<int64_t>(steps, 1));
    state.SetItemsProcessed(steps);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Each side's two passes, kept for the table printed at the end.
std::map<std::string, SearchPasses>& searchFigures() {
    static std::map<std::string, SearchPasses> figures;
    return figures;
}

void reportSearch(benchmark::State& state, const char* side, const Counters& c) {
    SearchPasses& p = searchFigures()[side];
    p.fresh = {c.at("fresh_cpu_s"), c.at("fresh_reads"), c.at("fresh_faults")};
    p.warm = {c.at("warm_cpu_s"), c.at("warm_reads"), c.at("warm_faults")};
    for (const char* pass : {"fresh", "warm"}) {
        const PassCost& cost = std::string(pass) == "fresh" ? p.fresh : p.warm;
        state.counters[std::string(pass) + "_cpu_s"] = cost.cpuSeconds;
        state.counters[std::string(pass) + "_reads_per_search"] = cost.reads / kSearches;
        state.counters[std::string(pass) + "_faults_per_search"] = cost.faults / kSearches;
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSearches);
}

void noteSearchPasses(Counters& counters, const SearchPasses& p) {
    counters["fresh_cpu_s"] = p.fresh.cpuSeconds;
    counters["fresh_reads"] = p.fresh.reads;
    counters["fresh_faults"] = p.fresh.faults;
    counters["warm_cpu_s"] = p.warm.cpuSeconds;
    counters["warm_reads"] = p.warm.reads;
    counters["warm_faults"] = p.warm.faults;
}

void BM_EngineRandomSearch(benchmark::State& state) {
    if (!filesMade(state, enginePaths().data)) return;
    const int64_t n = recordCount();
    Counters last;
    for (auto _ : state) {
        last = benchsupport::inChild([n](Counters& counters) {
            EngineSession es;
            std::unique_ptr<engine::DataFile> f;
            if (es.session.open(enginePaths(), {}, &f) != engine::kOk) std::abort();
            SearchPasses passes;
            for (PassCost* pass : {&passes.fresh, &passes.warm}) {
                SearchKeys keys(n);
                std::string rec;
                std::string k(4, '\0');
                const PassMeter meter;
                int64_t found = 0;
                for (int i = 0; i < kSearches; ++i) {
                    const int32_t key = keys.next();
                    std::memcpy(k.data(), &key, 4);
                    found += f->search(1, engine::Search::GreaterOrEqual, k, engine::KeyForm::Program, &rec) ==
                             engine::kOk;
                }
                *pass = meter.cost();
                if (found != kSearches) std::abort();
            }
            noteSearchPasses(counters, passes);
        });
    }
    reportSearch(state, "engine", last);
}

void BM_SqliteRandomSearch(benchmark::State& state) {
    if (!filesMade(state, sqlitePath())) return;
    const int64_t n = recordCount();
    Counters last;
    for (auto _ : state)
        last = benchsupport::inChild(
            [n](Counters& counters) { noteSearchPasses(counters, plainSearchPasses(sqlitePath(), n)); });
    reportSearch(state, "SQLite", last);
}

// The two sides' searches side by side, when both ran.
void printSearchTable() {
    const auto& f = searchFigures();
    if (!f.count("engine") || !f.count("SQLite")) return;
    const SearchPasses& e = f.at("engine");
    const SearchPasses& q = f.at("SQLite");
    std::printf("\nRandom search, CPU seconds for %d searches (a child process each, files opened afresh)\n",
                kSearches);
    // The engine's pace: SQLite's CPU over the engine's, 1 where both cost the same.
    std::printf("%-7s %10s %10s %14s %21s %21s\n", "pass", "engine", "SQLite", "engine's pace",
                "reads a search e / S", "faults a search e / S");
    for (const auto& [name, pe, pq] : {std::tuple{"fresh", e.fresh, q.fresh}, std::tuple{"warm", e.warm, q.warm}})
        std::printf("%-7s %10.3f %10.3f %14.2f %10.2f / %-8.2f %10.2f / %-8.2f\n", name, pe.cpuSeconds,
                    pq.cpuSeconds, pq.cpuSeconds / pe.cpuSeconds, pe.reads / kSearches, pq.reads / kSearches,
                    pe.faults / kSearches, pq.faults / kSearches);
}

// A transaction of a few records over three files, committed whole or not at
// all, beside the same records committed file by file in three transactions of
// one file each (what a transaction over three files cost when each file
// committed on its own). ratio = atomic / file by file, per transaction.
void BM_FewRecordsOverThreeFiles(benchmark::State& state) {
    const engine::Mode mode = state.range(0) == 0 ? engine::Mode::SingleUser : engine::Mode::MultiUser;
    constexpr int kRecordsPerFile = 3;
    constexpr int kTransactions = 50;
    engine::Session session;
    if (session.start(engine::SessionOptions{.mode = mode}) != engine::kOk) std::abort();
    std::vector<std::unique_ptr<engine::DataFile>> files;
    for (int i = 0; i < 3; ++i) {
        engine::Paths p = engine::Paths::forBase(folder() + "/txn" + std::to_string(i));
        session.remove(p);
        if (session.create(p, desc()) != engine::kOk) std::abort();
        files.emplace_back();
        if (session.open(p, {}, &files.back()) != engine::kOk) std::abort();
    }
    int64_t next = 0;
    auto addFew = [&](engine::DataFile& f) {
        for (int r = 0; r < kRecordsPerFile; ++r) {
            std::string rec = recordOf(valuesOf(next++));
            if (f.add(&rec) != engine::kOk) std::abort();
        }
    };
    using Clock = std::chrono::steady_clock;
    double atomic = 0, separate = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTransactions; ++t) {
            auto start = Clock::now();
            if (session.begin() != engine::kOk) std::abort();
            for (auto& f : files) addFew(*f);
            if (session.commit() != engine::kOk) std::abort();
            auto middle = Clock::now();
            for (auto& f : files) {
                if (session.begin() != engine::kOk) std::abort();
                addFew(*f);
                if (session.commit() != engine::kOk) std::abort();
            }
            auto end = Clock::now();
            atomic += std::chrono::duration<double, std::micro>(middle - start).count();
            separate += std::chrono::duration<double, std::micro>(end - middle).count();
        }
    }
    const double n = double(state.iterations()) * kTransactions;
    state.counters["atomic_us"] = atomic / n;
    state.counters["file_by_file_us"] = separate / n;
    state.counters["ratio"] = atomic / separate;
    files.clear();
}

BENCHMARK(BM_EngineAdd)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SqliteAdd)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
// Three passes of each side: the first pass meets a cold page cache, so one pass
// alone says more about the cache than about the stepping.
BENCHMARK(BM_EngineStepInKeyOrder)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepInKeyOrder)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineRandomSearch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRandomSearch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FewRecordsOverThreeFiles)
    ->ArgName("multiuser")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    folder();  // made before the runs, so that the child processes share it
    benchmark::RunSpecifiedBenchmarks();
    printSearchTable();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

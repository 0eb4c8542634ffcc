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
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/datafile.h"
#include "engine/session.h"

namespace {

using benchsupport::Mix;
using benchsupport::residentMiB;

constexpr int kRecLen = 230;
constexpr int kSeq = 2, kAmount = 10, kName = 14, kRate = 44;  // name: text[30]
constexpr int kSearches = 100000;

int64_t recordCount() {
    const char* v = ::getenv("MIGRATA_BENCH_RECORDS");
    return v ? std::max<int64_t>(1000, std::atoll(v)) : 1000000;
}

std::string& folder() { return benchsupport::folder("migrata-engine-bench"); }

// The i-th record's values: random amounts (unique), names and rates.
struct Values {
    int32_t amount;
    char name[30];
    double rate;
};

Values valuesOf(int64_t i) {
    Mix rng{uint64_t(i)};
    Values v{};
    // A bijection of i onto 32-bit values keeps the amounts unique and random.
    v.amount = int32_t(uint32_t(i) * 2654435761u);
    static const char* words[] = {"Abbott", "Baker", "Chen", "Diaz", "Evans", "Fox", "Garcia", "Hill"};
    std::snprintf(v.name, sizeof v.name, "%s %llu", words[rng() % 8], (unsigned long long)(rng() % 100000));
    v.rate = double(rng() % 1000000) / 100.0;
    return v;
}

std::string recordOf(const Values& v) {
    std::string r(kRecLen, '\0');
    std::memcpy(&r[kAmount], &v.amount, 4);
    std::memcpy(&r[kName], v.name, sizeof v.name);
    std::memcpy(&r[kRate], &v.rate, 8);
    for (int i = kRate + 8; i < kRecLen; ++i) r[size_t(i)] = char('a' + i % 26);
    return r;
}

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
        report(
            state, benchsupport::inChild([n](Counters& counters) {
                std::filesystem::remove(sqlitePath());
                sqlite3* db = nullptr;
                sqlite3_open(sqlitePath().c_str(), &db);
                sqlite3_exec(
                    db,
                    "PRAGMA cache_size = -131072; PRAGMA synchronous = FULL; PRAGMA locking_mode = EXCLUSIVE;"
                    "CREATE TABLE recs(id INTEGER PRIMARY KEY, seq INTEGER NOT NULL,"
                    " amount INTEGER NOT NULL, name BLOB NOT NULL, rate REAL NOT NULL, data BLOB NOT NULL);"
                    "CREATE UNIQUE INDEX recs_seq ON recs(seq); CREATE UNIQUE INDEX recs_amount ON "
                    "recs(amount);"
                    "CREATE INDEX recs_name ON recs(name); CREATE INDEX recs_rate ON recs(rate);",
                    nullptr, nullptr, nullptr);
                sqlite3_stmt* ins = nullptr;
                sqlite3_prepare_v2(
                    db, "INSERT INTO recs(seq, amount, name, rate, data) VALUES(?1, ?2, ?3, ?4, ?5)", -1,
                    &ins, nullptr);
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
                for (int64_t i = 0; i < n; ++i) {
                    Values v = valuesOf(i);
                    std::string r = recordOf(v);
                    uint32_t seq = uint32_t(i + 1);
                    std::memcpy(&r[kSeq], &seq, 4);
                    sqlite3_bind_int64(ins, 1, seq);
                    sqlite3_bind_int(ins, 2, v.amount);
                    sqlite3_bind_blob(ins, 3, v.name, int(strnlen(v.name, sizeof v.name)), SQLITE_TRANSIENT);
                    sqlite3_bind_double(ins, 4, v.rate);
                    sqlite3_bind_blob(ins, 5, r.data(), int(r.size()), SQLITE_TRANSIENT);
                    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
                    sqlite3_reset(ins);
                    if ((i + 1) % 4096 == 0) sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
                    quarterMemory(counters, i, n);
                }
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_finalize(ins);
                sqlite3_close(db);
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

void BM_EngineRandomSearch(benchmark::State& state) {
    if (!filesMade(state, enginePaths().data)) return;
    EngineSession es;
    std::unique_ptr<engine::DataFile> f;
    if (es.session.open(enginePaths(), {}, &f) != engine::kOk) std::abort();
    const int64_t n = recordCount();
    for (auto _ : state) {
        std::mt19937_64 rng(42);
        std::string rec;
        int64_t found = 0;
        for (int i = 0; i < kSearches; ++i) {
            int32_t key = valuesOf(int64_t(rng() % uint64_t(n))).amount;
            std::string k(4, '\0');
            std::memcpy(k.data(), &key, 4);
            found += f->search(1, engine::Search::GreaterOrEqual, k, engine::KeyForm::Program, &rec) ==
                     engine::kOk;
        }
        if (found != kSearches) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kSearches);
}

void BM_SqliteRandomSearch(benchmark::State& state) {
    if (!filesMade(state, sqlitePath())) return;
    sqlite3* db = nullptr;
    sqlite3_open(sqlitePath().c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = -131072; PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM recs WHERE amount >= ?1 ORDER BY amount LIMIT 1", -1, &s,
                       nullptr);
    const int64_t n = recordCount();
    for (auto _ : state) {
        std::mt19937_64 rng(42);
        int64_t found = 0;
        for (int i = 0; i < kSearches; ++i) {
            sqlite3_bind_int(s, 1, valuesOf(int64_t(rng() % uint64_t(n))).amount);
            found += sqlite3_step(s) == SQLITE_ROW;
            sqlite3_reset(s);
        }
        if (found != kSearches) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kSearches);
    sqlite3_finalize(s);
    sqlite3_close(db);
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
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

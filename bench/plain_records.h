// The records of the engine bench and the plain SQLite table that holds them
// beside the engine's file, shared with migrata_sqlite_search, which times the
// SQLite search on its own so that the bench's anchor can be checked apart from
// the bench.
#pragma once

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"

namespace benchrecords {

constexpr int kRecLen = 230;
constexpr int kSeq = 2, kAmount = 10, kName = 14, kRate = 44;  // name: text[30]
constexpr int kSearches = 100000;

// Both sides' page caches, in all: 128 MiB.
constexpr const char* kPlainPragmas = "PRAGMA cache_size = -131072; PRAGMA locking_mode = EXCLUSIVE";
constexpr const char* kPlainSearchSql = "SELECT data FROM recs WHERE amount >= ?1 ORDER BY amount LIMIT 1";

// The i-th record's values: random amounts (unique), names and rates.
struct Values {
    int32_t amount;
    char name[30];
    double rate;
};

inline Values valuesOf(int64_t i) {
    benchsupport::Mix rng{uint64_t(i)};
    Values v{};
    // A bijection of i onto 32-bit values keeps the amounts unique and random.
    v.amount = int32_t(uint32_t(i) * 2654435761u);
    static const char* words[] = {"Abbott", "Baker", "Chen", "Diaz", "Evans", "Fox", "Garcia", "Hill"};
    std::snprintf(v.name, sizeof v.name, "%s %llu", words[rng() % 8], (unsigned long long)(rng() % 100000));
    v.rate = double(rng() % 1000000) / 100.0;
    return v;
}

inline std::string recordOf(const Values& v) {
    std::string r(kRecLen, '\0');
    std::memcpy(&r[kAmount], &v.amount, 4);
    std::memcpy(&r[kName], v.name, sizeof v.name);
    std::memcpy(&r[kRate], &v.rate, 8);
    for (int i = kRate + 8; i < kRecLen; ++i) r[size_t(i)] = char('a' + i % 26);
    return r;
}

// The amounts the searches look for, in order: the same for both sides.
class SearchKeys {
public:
    explicit SearchKeys(int64_t records) : records_(records) {}
    int32_t next() { return valuesOf(int64_t(rng_() % uint64_t(records_))).amount; }

private:
    int64_t records_;
    std::mt19937_64 rng_{42};
};

// The plain table of n records with four indexes, commits every 4096 adds.
// each(i) hears of every record added.
template <typename Each>
void makePlainTable(const std::string& path, int64_t n, const char* synchronous, Each each) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    const std::string setup = std::string(kPlainPragmas) + "; PRAGMA synchronous = " + synchronous +
                              ";"
                              "CREATE TABLE recs(id INTEGER PRIMARY KEY, seq INTEGER NOT NULL,"
                              " amount INTEGER NOT NULL, name BLOB NOT NULL, rate REAL NOT NULL, data BLOB NOT NULL);"
                              "CREATE UNIQUE INDEX recs_seq ON recs(seq); CREATE UNIQUE INDEX recs_amount ON "
                              "recs(amount);"
                              "CREATE INDEX recs_name ON recs(name); CREATE INDEX recs_rate ON recs(rate);";
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO recs(seq, amount, name, rate, data) VALUES(?1, ?2, ?3, ?4, ?5)", -1,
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
        each(i);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    sqlite3_close(db);
}

// What one pass of searches cost the process: CPU seconds, the read calls it
// made (pages the page cache did not hold) and its page faults (memory touched
// for the first time).
struct PassCost {
    double cpuSeconds = 0;
    double reads = 0;
    double faults = 0;
};

class PassMeter {
public:
    PassMeter() : start_(now()) {}
    PassCost cost() const {
        const PassCost end = now();
        return {end.cpuSeconds - start_.cpuSeconds, end.reads - start_.reads, end.faults - start_.faults};
    }

private:
    static PassCost now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        PassCost c;
        c.cpuSeconds = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        c.faults = double(u.ru_minflt + u.ru_majflt);
        std::ifstream io("/proc/self/io");
        std::string name;
        double value = 0;
        while (io >> name >> value)
            if (name == "syscr:") c.reads = value;
        return c;
    }
    PassCost start_;
};

// Searches through the plain table, a connection opened afresh: the first
// pass and then the same searches again over the cache the first one filled.
struct SearchPasses {
    PassCost fresh, warm;
};

inline SearchPasses plainSearchPasses(const std::string& path, int64_t records) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db, kPlainPragmas, nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kPlainSearchSql, -1, &s, nullptr);
    SearchPasses passes;
    for (PassCost* pass : {&passes.fresh, &passes.warm}) {
        SearchKeys keys(records);
        const PassMeter meter;
        int64_t found = 0;
        for (int i = 0; i < kSearches; ++i) {
            sqlite3_bind_int(s, 1, keys.next());
            found += sqlite3_step(s) == SQLITE_ROW;
            sqlite3_reset(s);
        }
        *pass = meter.cost();
        if (found != kSearches) std::abort();
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return passes;
}

}  // namespace benchrecords

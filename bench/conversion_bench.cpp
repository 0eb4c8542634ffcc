// Converting one data file whose record layout changed (every record copied by
// field name into a new file, then the indexes rebuilt) against plain SQLite
// copying the same records into a new table and building the same indexes, in
// the same run. The ratio of the two is the figure, in wall-clock time; the
// peak resident memory of each run (each in a child process of its own) is
// reported with it.
//
// Re-indexing the same file in place (its indexes rebuilt from its records, as
// a conversion does when only the indexes changed) stands beside plain SQLite
// building the same indexes on a plain table holding the same records; the
// time of each is the rebuild's alone, measured in its child process.
//
// The file: records of about 230 bytes with a unique code, a name with
// duplicates and a rate with duplicates as its indexes. The new layout widens
// the name and adds a phone field.
// The number of records is 1,000,000, or --records=N (or MIGRATA_BENCH_RECORDS).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "conversion/convlog.h"
#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "records/ctsession.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "records/fldtypes.h"
#include "runtime/globals.h"

namespace {

using benchsupport::Mix;
using benchsupport::peakMiB;
using benchsupport::residentMiB;

int64_t gRecords = 1000000;

std::string& folder() { return benchsupport::folder("migrata-conv-bench"); }

class TableDef : public FileDefObj {
public:
    TableDef(std::vector<FldRow> fields, std::vector<IdxRow> indexes)
        : fields_(std::move(fields)), indexes_(std::move(indexes)) {
        fileDesc = "Vendor";
        staticFileInit();
    }
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        addIndexTable(*this, indexes_);
    }

private:
    std::vector<FldRow> fields_;
    std::vector<IdxRow> indexes_;
};

std::vector<FldRow> oldFields() {
    return {{.name = "Code", .desc = "", .type = ALPHATEXT, .length = 12},
            {.name = "Name", .desc = "", .type = ALPHATEXT, .length = 31},
            {.name = "Rate", .desc = "", .type = DOUBLEVAL, .decimals = 2},
            {.name = "Address", .desc = "", .type = ALPHATEXT, .length = 61},
            {.name = "City", .desc = "", .type = ALPHATEXT, .length = 31},
            {.name = "Since", .desc = "", .type = DATEVAL},
            {.name = "Balance", .desc = "", .type = MONEYVAL},
            {.name = "Remark", .desc = "", .type = ALPHATEXT, .length = 61}};
}

std::vector<IdxRow> indexes() {
    return {{.name = "Code", .segs = {{"Code"}}},
            {.name = "Name", .attribs = IDX_DUPLICATES, .segs = {{"Name"}}},
            {.name = "Rate", .attribs = IDX_DUPLICATES, .segs = {{"Rate"}}}};
}

std::unique_ptr<FileDefObj> oldDef() { return std::make_unique<TableDef>(oldFields(), indexes()); }

std::unique_ptr<FileDefObj> newDef() {
    std::vector<FldRow> fields = oldFields();
    fields[1].length = 41;
    fields.insert(fields.begin() + 2, FldRow{.name = "Phone", .desc = "", .type = ALPHATEXT, .length = 21});
    return std::make_unique<TableDef>(fields, indexes());
}

// The i-th record's field texts.
void fill(CtRecObj& rec, int64_t i) {
    Mix rng{uint64_t(i)};
    static const char* words[] = {"Abbott", "Baker", "Chen", "Diaz", "Evans", "Fox", "Garcia", "Hill"};
    char text[64];
    rec.initializeRecord();
    std::snprintf(text, sizeof text, "V%010u", unsigned(uint32_t(i) * 2654435761u));
    rec.fldPtr("Code")->cvtFromStr(text);
    std::snprintf(text, sizeof text, "%s %llu", words[rng() % 8], (unsigned long long)(rng() % 100000));
    rec.fldPtr("Name")->cvtFromStr(text);
    std::snprintf(text, sizeof text, "%.2f", double(rng() % 1000000) / 100.0);
    rec.fldPtr("Rate")->cvtFromStr(text);
    std::snprintf(text, sizeof text, "%llu Main Street", (unsigned long long)(rng() % 10000));
    rec.fldPtr("Address")->cvtFromStr(text);
    rec.fldPtr("City")->cvtFromStr(words[rng() % 8]);
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", int(rng() % 12 + 1), int(rng() % 28 + 1),
                  int(1990 + rng() % 30));
    rec.fldPtr("Since")->cvtFromStr(text);
    std::snprintf(text, sizeof text, "%.2f", double(int64_t(rng() % 2000000) - 1000000) / 100.0);
    rec.fldPtr("Balance")->cvtFromStr(text);
    rec.fldPtr("Remark")->cvtFromStr("steady supplier, pays within thirty days");
}

class OpenFile : public GenericCtFileObj {
public:
    OpenFile(const std::string& name, const FileDefObj* def)
        : GenericCtFileObj(name, def, CT_OPEN_EXCLUSIVE) {
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
};

class BenchManager : public ConvManager {
public:
    using ConvManager::ConvManager;
    void buildFileTable() override { addTableRec("q9vendor", newDef()); }
};

// Writes the version-15 file through the record layer, and the same records
// (their bytes as the old layout has them) into a plain SQLite table.
void prepare() {
    auto def = oldDef();
    OpenFile f("q9vendor", def.get());
    sqlite3* db = nullptr;
    sqlite3_open((folder() + "/old.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA cache_size = -131072; PRAGMA locking_mode = EXCLUSIVE;"
                 "CREATE TABLE recs(id INTEGER PRIMARY KEY, data BLOB NOT NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, ("ATTACH '" + folder() + "/flat.db' AS flat").c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "PRAGMA flat.locking_mode = EXCLUSIVE; CREATE TABLE flat.recs(id INTEGER PRIMARY KEY,"
                 " code BLOB NOT NULL, name BLOB NOT NULL, rate REAL NOT NULL, data BLOB NOT NULL); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* flat = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO main.recs(id, data) VALUES(?1, ?2)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO flat.recs(id, code, name, rate, data) VALUES(?1, ?2, ?3, ?4, ?5)", -1,
                       &flat, nullptr);
    const FldDefObj* code = def->getFldDef("Code");
    const FldDefObj* name = def->getFldDef("Name");
    const FldDefObj* rate = def->getFldDef("Rate");
    for (int64_t i = 0; i < gRecords; ++i) {
        fill(*f.rec(), i);
        if (!f.addRecordPF()) std::abort();
        const std::string_view bytes = f.rec()->bytes();
        sqlite3_bind_int64(ins, 1, i + 1);
        sqlite3_bind_blob(ins, 2, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
        sqlite3_reset(ins);
        double r = 0;
        std::memcpy(&r, bytes.data() + rate->offset, 8);
        sqlite3_bind_int64(flat, 1, i + 1);
        sqlite3_bind_blob(flat, 2, bytes.data() + code->offset,
                          int(strnlen(bytes.data() + code->offset, size_t(code->length))), SQLITE_TRANSIENT);
        sqlite3_bind_blob(flat, 3, bytes.data() + name->offset,
                          int(strnlen(bytes.data() + name->offset, size_t(name->length))), SQLITE_TRANSIENT);
        sqlite3_bind_double(flat, 4, r);
        sqlite3_bind_blob(flat, 5, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(flat) != SQLITE_DONE) std::abort();
        sqlite3_reset(flat);
        if ((i + 1) % 4096 == 0) sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    sqlite3_finalize(flat);
    sqlite3_close(db);
}

// The file the re-indexing runs over: a copy of the version-15 file, so that
// the conversion runs leave it alone.
constexpr const char* kReindexName = "q9reidx";
// The version-15 file as prepared, put back before each conversion run, since
// a run converts the file in place and a second one would find nothing to do.
constexpr const char* kPristineName = "q9pristine";

void copyFile(const char* from, const char* to) {
    for (const char* ext : {".dat", ".idx"}) {
        std::filesystem::copy_file(folder() + "/" + from + ext, folder() + "/" + to + ext,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The processor time of this process so far (user and system), which other
// work on a busy machine disturbs less than the wall clock.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A child's run whose time it measured itself ("seconds"), leaving out what it
// did before and after.
void reportTimed(benchmark::State& state, std::map<std::string, double>& counters) {
    state.SetIterationTime(counters["seconds"]);
    counters.erase("seconds");
    for (const auto& [name, value] : counters) state.counters[name] = value;
}

// Rebuilds the indexes of the file in place, as a conversion whose only change
// is in the indexes does.
void BM_Reindex(benchmark::State& state) {
    for (auto _ : state) {
        auto counters = benchsupport::inChild([](std::map<std::string, double>& counters) {
            auto def = oldDef();
            benchsupport::resetPeak();
            const double cpu = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            {
                GenericCtFileObj f(kReindexName, def.get(), CT_OPEN_RAW);
                if (f.rebuild(0) != engine::kOk) std::abort();
            }
            counters["seconds"] = secondsSince(start);
            counters["cpu_s"] = cpuSeconds() - cpu;
            counters["timed_peak_MiB"] = benchsupport::peakMiB();  // before the checks that follow
            counters["rss_MiB"] = residentMiB();
            {
                OpenFile f(kReindexName, def.get());
                if (f.recordCount() != gRecords) std::abort();
                counters["data_index_MiB"] = double(f.fileSize(false)) / (1 << 20);
            }
            genericFileDefMap().clearAll();
            closeDatabase(true, true);
        });
        reportTimed(state, counters);
    }
    state.SetItemsProcessed(state.iterations() * gRecords);
}

// The same indexes built by plain SQLite on a table holding the same records.
void BM_SqliteReindex(benchmark::State& state) {
    for (auto _ : state) {
        auto counters = benchsupport::inChild([](std::map<std::string, double>& counters) {
            sqlite3* db = nullptr;
            sqlite3_open((folder() + "/flat.db").c_str(), &db);
            sqlite3_exec(db,
                         "PRAGMA cache_size = -131072; PRAGMA synchronous = FULL;"
                         " PRAGMA locking_mode = EXCLUSIVE; DROP INDEX IF EXISTS recs_code;"
                         " DROP INDEX IF EXISTS recs_name; DROP INDEX IF EXISTS recs_rate;",
                         nullptr, nullptr, nullptr);
            benchsupport::resetPeak();
            const double cpu = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            if (sqlite3_exec(db,
                             "CREATE UNIQUE INDEX recs_code ON recs(code); CREATE INDEX recs_name ON "
                             "recs(name, id); CREATE INDEX recs_rate ON recs(rate, id);",
                             nullptr, nullptr, nullptr) != SQLITE_OK)
                std::abort();
            sqlite3_close(db);
            counters["seconds"] = secondsSince(start);
            counters["cpu_s"] = cpuSeconds() - cpu;
            counters["timed_peak_MiB"] = benchsupport::peakMiB();  // before the checks that follow
            counters["rss_MiB"] = residentMiB();
            counters["db_MiB"] = double(std::filesystem::file_size(folder() + "/flat.db")) / (1 << 20);
        });
        reportTimed(state, counters);
    }
    state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_ConvertByCopy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(kPristineName, "q9vendor");
        state.ResumeTiming();
        auto counters = benchsupport::inChild([](std::map<std::string, double>& counters) {
            gvConvLog = new ConvLog();
            {
                BenchManager m(nullptr, gvConvLog);
                m.convert();
                if (m.fileTable.size() != 1 || m.fileTable[0].result != DATA_CHANGED) std::abort();
            }
            delete gvConvLog;
            gvConvLog = nullptr;
            counters["cpu_s"] = cpuSeconds();
            counters["rss_MiB"] = residentMiB();
            auto def = newDef();
            {
                OpenFile f("q9vendor", def.get());
                if (f.recordCount() != gRecords) std::abort();
                counters["data_index_MiB"] = double(f.fileSize(false)) / (1 << 20);
            }
            genericFileDefMap().clearAll();
            closeDatabase(true, true);
        });
        for (const auto& [name, value] : counters) state.counters[name] = value;
    }
    state.SetItemsProcessed(state.iterations() * gRecords);
}

// The same copy with plain SQLite: every old record's fields moved to their new
// places byte for byte, then the three indexes built.
void BM_SqliteCopy(benchmark::State& state) {
    auto from = oldDef();
    auto to = newDef();
    struct Move {
        int32_t src, dst, length;
    };
    std::vector<Move> moves;
    for (const std::string& name : from->physicalOrder()) {
        const FldDefObj* s = from->getFldDef(name);
        const FldDefObj* d = to->getFldDef(name);
        moves.push_back({s->offset, d->offset, s->length});
    }
    const FldDefObj* code = to->getFldDef("Code");
    const FldDefObj* name = to->getFldDef("Name");
    const FldDefObj* rate = to->getFldDef("Rate");
    for (auto _ : state) {
        auto counters = benchsupport::inChild([&](std::map<std::string, double>& counters) {
            std::filesystem::remove(folder() + "/new.db");
            sqlite3* db = nullptr;
            sqlite3_open((folder() + "/new.db").c_str(), &db);
            sqlite3_exec(
                db,
                "PRAGMA cache_size = -131072; PRAGMA synchronous = FULL; PRAGMA locking_mode = EXCLUSIVE;"
                "CREATE TABLE recs(id INTEGER PRIMARY KEY, code BLOB NOT NULL, name BLOB NOT NULL,"
                " rate REAL NOT NULL, data BLOB NOT NULL);",
                nullptr, nullptr, nullptr);
            sqlite3_exec(db, ("ATTACH '" + folder() + "/old.db' AS old").c_str(), nullptr, nullptr, nullptr);
            sqlite3_stmt* sel = nullptr;
            sqlite3_prepare_v2(db, "SELECT id, data FROM old.recs ORDER BY id", -1, &sel, nullptr);
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO main.recs(id, code, name, rate, data) VALUES(?1, ?2, ?3, ?4, ?5)",
                               -1, &ins, nullptr);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            std::string rec(size_t(to->recLen), '\0');
            int64_t n = 0;
            while (sqlite3_step(sel) == SQLITE_ROW) {
                const auto* old = static_cast<const char*>(sqlite3_column_blob(sel, 1));
                std::memset(rec.data(), 0, rec.size());
                std::memcpy(rec.data(), old, 10);
                for (const Move& m : moves) std::memcpy(rec.data() + m.dst, old + m.src, size_t(m.length));
                double r = 0;
                std::memcpy(&r, rec.data() + rate->offset, 8);
                sqlite3_bind_int64(ins, 1, sqlite3_column_int64(sel, 0));
                sqlite3_bind_blob(ins, 2, rec.data() + code->offset,
                                  int(strnlen(rec.data() + code->offset, size_t(code->length))),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_blob(ins, 3, rec.data() + name->offset,
                                  int(strnlen(rec.data() + name->offset, size_t(name->length))),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_double(ins, 4, r);
                sqlite3_bind_blob(ins, 5, rec.data(), int(rec.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
                sqlite3_reset(ins);
                if (++n % 4096 == 0) sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_finalize(sel);
            sqlite3_finalize(ins);
            sqlite3_exec(
                db,
                "CREATE UNIQUE INDEX recs_code ON recs(code); CREATE INDEX recs_name ON recs(name, id);"
                " CREATE INDEX recs_rate ON recs(rate, id);",
                nullptr, nullptr, nullptr);
            sqlite3_close(db);
            if (n != gRecords) std::abort();
            counters["db_MiB"] = double(std::filesystem::file_size(folder() + "/new.db")) / (1 << 20);
            counters["cpu_s"] = cpuSeconds();
            counters["rss_MiB"] = residentMiB();
        });
        for (const auto& [name, value] : counters) state.counters[name] = value;
    }
    state.SetItemsProcessed(state.iterations() * gRecords);
}

BENCHMARK(BM_ConvertByCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SqliteCopy)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Reindex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SqliteReindex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::takeRecordCount(argc, argv, gRecords);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    // The files are written by a child process, so that the memory the
    // preparation took is not counted in the runs.
    const pid_t child = ::fork();
    if (child == 0) {
        initializeDatabase(false);
        prepare();
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        copyFile("q9vendor", kReindexName);
        copyFile("q9vendor", kPristineName);
        std::printf("prepared %lld records, peak %.0f MiB\n", (long long)gRecords, peakMiB());
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    initializeDatabase(false);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

// The whole conversion of the demo folder, headless, beside `cp -a` of the
// same folder, and the conversion's own backup of it beside
// `tar -cf - | gzip -6`. Each side runs in a child process of its own on a
// fresh copy of the folder; the wall time is the benchmark's, and the
// counters give the CPU time (user + system, the side's own and its
// children's) so that a side waiting on the disk shows as wall time well
// above its CPU time, and "syncs" the flushes to the disk the program made
// (the shell sides end with one `sync`). Every side's writes are on the disk
// when its time ends.
//
// The conversion and a durable plain SQLite copy of the folder's data files
// also give the calls that find, open and list files, a file of the folder:
// "stat_pf" (stat, lstat, fstat, fstatat, access), "open_pf" (open, openat)
// and "list_pf" (opendir, fdopendir), as the program, SQLite and the C++
// library make them (the C library's own inner calls are not seen).
//
// The folder is the demo program's, at its own size and with more clients
// (--clients=N or MIGRATA_BENCH_CLIENTS, 400 unless given).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#include <atomic>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench_support.h"
#include "sqlite_copy.h"
#include "expressions/recevaluator.h"
#include "files/fileerror.h"
#include "ledgers/apcost.h"
#include "ledgers/trfilesh_links.h"
#include "platform/paths.h"
#include "practice/kqstart.h"
#include "records/ctfile.h"
#include "records/ctsession.h"
#include "rules/managers.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "support/v15folder.h"
#include "support/v16programs.h"
#include "support/quiet_lastpage.h"
#include "ui/headless.h"
#include "wizard/convbackup.h"
#include "wizard/glclients.h"
#include "wizard/lastpage.h"
#include "wizard/startup.h"
#include "wizard/status.h"

// The program's flushes to the disk, counted: the bench's own fsync and
// fdatasync stand in for the C library's, for the engine and SQLite alike.
static std::atomic<long> gSyncs{0};
extern "C" int fsync(int fd) {
    gSyncs.fetch_add(1);
    return int(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    gSyncs.fetch_add(1);
    return int(::syscall(SYS_fdatasync, fd));
}

// The calls that find, open and list files, counted on their way to the C
// library's own.
static std::atomic<long> gStats{0};
static std::atomic<long> gOpens{0};
static std::atomic<long> gListings{0};

template <typename F>
static F nextFn(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

#define MIGRATA_COUNTED(counter, ret, name, params, args, spec)          \
    extern "C" ret name params spec {                                    \
        static const auto real = nextFn<ret(*) params>(#name);           \
        counter.fetch_add(1);                                            \
        return real args;                                                \
    }
MIGRATA_COUNTED(gStats, int, stat, (const char* p, struct stat* s), (p, s), noexcept)
MIGRATA_COUNTED(gStats, int, lstat, (const char* p, struct stat* s), (p, s), noexcept)
MIGRATA_COUNTED(gStats, int, fstat, (int fd, struct stat* s), (fd, s), noexcept)
MIGRATA_COUNTED(gStats, int, fstatat, (int at, const char* p, struct stat* s, int f), (at, p, s, f), noexcept)
MIGRATA_COUNTED(gStats, int, stat64, (const char* p, struct stat64* s), (p, s), noexcept)
MIGRATA_COUNTED(gStats, int, lstat64, (const char* p, struct stat64* s), (p, s), noexcept)
MIGRATA_COUNTED(gStats, int, fstat64, (int fd, struct stat64* s), (fd, s), noexcept)
MIGRATA_COUNTED(gStats, int, access, (const char* p, int mode), (p, mode), noexcept)
MIGRATA_COUNTED(gListings, DIR*, opendir, (const char* p), (p), )
MIGRATA_COUNTED(gListings, DIR*, fdopendir, (int fd), (fd), )
#undef MIGRATA_COUNTED

// open and open64 are openat at the current folder; each takes a mode only
// with O_CREAT or O_TMPFILE.
static int openCounted(int at, const char* p, int flags, va_list args) {
    static const auto real = nextFn<int (*)(int, const char*, int, ...)>("openat");
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
    gOpens.fetch_add(1);
    return real(at, p, flags, mode);
}
extern "C" int open(const char* p, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openCounted(AT_FDCWD, p, flags, args);
    va_end(args);
    return fd;
}
extern "C" int open64(const char* p, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openCounted(AT_FDCWD, p, flags, args);
    va_end(args);
    return fd;
}
extern "C" int openat(int at, const char* p, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openCounted(at, p, flags, args);
    va_end(args);
    return fd;
}

namespace {

namespace fs = std::filesystem;

int gClients = 400;

std::string& root() { return benchsupport::folder("migrata-wholerun-bench"); }
std::string demoOf(int64_t clients) { return root() + "/demo" + std::to_string(clients); }
std::string workFolder() { return root() + "/work"; }

struct FolderSize {
    int64_t files = 0;
    int64_t bytes = 0;
};

FolderSize sizeOf(const std::string& dir) {
    FolderSize s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        ++s.files;
        s.bytes += int64_t(e.file_size());
    }
    return s;
}

// The demo folder of a client count, made once in a child of its own (the
// builder starts and closes the engine) with the version-16 programs beside it.
void prepare(int64_t clients) {
    benchsupport::inChild([clients](std::map<std::string, double>&) {
        v15::Options options;
        options.clientCount = int(clients);
        v15::Written written;
        std::string why;
        if (!v15::buildDemoFolder(demoOf(clients), options, &written, &why) ||
            !v15::writeV16Programs(demoOf(clients), written.systems, &why)) {
            std::fprintf(stderr, "demo folder: %s\n", why.c_str());
            ::_exit(1);
        }
    });
}

// A fresh copy of the demo folder to work on, and the disk's dirty pages
// written out first, so that no side pays for another's writes.
void freshCopy(int64_t clients) {
    fs::remove_all(workFolder());
    const std::string cmd = "cp -a '" + demoOf(clients) + "' '" + workFolder() + "' && sync";
    if (std::system(cmd.c_str()) != 0) std::abort();
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

struct Usage {
    double wall = 0, user = 0, sys = 0;
};

Usage usageNow() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    Usage u;
    u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    u.user = seconds(self.ru_utime) + seconds(children.ru_utime);
    u.sys = seconds(self.ru_stime) + seconds(children.ru_stime);
    return u;
}

// Runs setup, then work, in a child process and gives the work's wall time
// and CPU time (the child's and its own children's, user and system).
std::map<std::string, double> timedChild(const std::function<void()>& setup,
                                         const std::function<bool()>& work) {
    return benchsupport::inChild([&](std::map<std::string, double>& counters) {
        if (setup) setup();
        const Usage start = usageNow();
        const long syncs = gSyncs.load();
        const long stats = gStats.load(), opens = gOpens.load(), listings = gListings.load();
        if (!work()) ::_exit(1);
        const Usage end = usageNow();
        counters["syncs"] = double(gSyncs.load() - syncs);
        counters["stats"] = double(gStats.load() - stats);
        counters["opens"] = double(gOpens.load() - opens);
        counters["listings"] = double(gListings.load() - listings);
        counters["wall_s"] = end.wall - start.wall;
        counters["user_s"] = end.user - start.user;
        counters["sys_s"] = end.sys - start.sys;
    });
}

// The program's start on the data folder, without its window and server link.
void startProgram(const std::string& folder) {
    installFatalErrorHandling("Migrata");
    installFileLayerFatalHooks();
    installRecordLayerFatalHooks();
    installRecEvaluators();
    registerAllConvRules();
    installLedgerLinks();
    installTrustClientUpdater();
    platform::setClock(nullptr);
    if (!enterDataFolder(folder)) ::_exit(1);
    platform::setDataFolder(folder);
    gv->gvProgramId = 20;
    gv->gvUserId = "MIGRAT16";
    gv->gvUserName = "Migrata";
    gv->gvPrivilegedUser = 1;
    initializeDatabase(false);
    startPracticeLayer("");
    static ListedGLClients glClients;
    setGLClientProvider(&glClients);
    if (!initStats()) ::_exit(1);
}

struct Sheet : ConvSheetInfo {
    std::string getStatStr(int system) override { return "status of system " + std::to_string(system); }
    bool restoredAtStart() override { return false; }
    bool resumedAtStart() override { return false; }
    void setConversionRunning(bool) override {}
};

struct NoBackup : ConvBackupRunner {
    Result run() override { return Result::Made; }
};

void report(benchmark::State& state, const std::map<std::string, double>& c, const FolderSize& size) {
    state.SetIterationTime(c.at("wall_s"));
    state.counters["cpu_s"] = c.at("user_s") + c.at("sys_s");
    state.counters["user_s"] = c.at("user_s");
    state.counters["sys_s"] = c.at("sys_s");
    state.counters["peak_MiB"] = c.at("peak_MiB");
    state.counters["syncs"] = c.at("syncs");
    state.counters["files"] = double(size.files);
    state.counters["MB"] = double(size.bytes) / 1e6;
    // The shell sides run other programs: their calls are not counted.
    if (c.at("stats") + c.at("opens") > 0 && size.files > 0) {
        state.counters["stat_pf"] = c.at("stats") / double(size.files);
        state.counters["open_pf"] = c.at("opens") / double(size.files);
        state.counters["list_pf"] = c.at("listings") / double(size.files);
    }
}

// Times one side per iteration on a fresh copy of the folder: setup and work
// run in a child process, only work timed; then reads more counters.
void timeSide(benchmark::State& state, const std::function<void()>& setup, const std::function<bool()>& work,
              const std::function<void()>& more = {}) {
    const int64_t clients = state.range(0);
    const FolderSize size = sizeOf(demoOf(clients));
    for (auto _ : state) {
        freshCopy(clients);
        report(state, timedChild(setup, work), size);
        if (more) more();
    }
}

// The conversion of every system, as the wizard's Convert button runs it,
// without the backup (timed on its own below).
void BM_Conversion(benchmark::State& state) {
    ui::Headless ui;
    QuietLastPageView view;
    Sheet sheet;
    NoBackup backup;
    std::unique_ptr<LastPage> page;
    timeSide(
        state,
        [&] {
            ui::setInteraction(&ui);
            startProgram(workFolder());
            ::setenv("whviOpt", "noBkupPrompt", 1);
            page = std::make_unique<LastPage>(view, sheet, backup);
            page->OnInitDialog();
            page->OnSetActive();
        },
        [&] {
            const bool done = page->OnWizardNext() == 0 && !view.ended;
            stopPracticeLayer();
            closeDatabase(false, true);
            return done;
        });
}

// Every data file of the folder copied by plain SQLite with its indexes, its
// writes on the disk (synchronous = FULL), as the conversion's are.
void BM_SqliteCopy(benchmark::State& state) {
    const std::string copy = root() + "/sqlite";
    timeSide(
        state, [&copy] { fs::remove_all(copy); },
        [&copy] { return benchsupport::sqliteCopyAll(workFolder(), copy); });
}

void BM_CpA(benchmark::State& state) {
    const std::string copy = root() + "/copy";
    // With its writes on the disk, as the conversion's commits are.
    const std::string cmd = "cp -a '" + workFolder() + "' '" + copy + "' && sync";
    timeSide(
        state, [&copy] { fs::remove_all(copy); }, [&cmd] { return std::system(cmd.c_str()) == 0; });
}

// The conversion's own backup of the converting systems' files.
void BM_Backup(benchmark::State& state) {
    ui::Headless ui;
    timeSide(
        state,
        [&] {
            ui::setInteraction(&ui);
            startProgram(workFolder());
        },
        [] {
            const bool made = ConvBackupRun().run() == ConvBackupRunner::Result::Made;
            ::sync();
            return made;
        },
        [&state] {
            state.counters["archive_MB"] =
                double(fs::file_size(workFolder() + "/backup/MIGRAT16/MIGRAT16.arq")) / 1e6;
        });
}

void BM_TarGzip(benchmark::State& state) {
    const std::string out = root() + "/folder.tar.gz";
    const std::string cmd = "tar -cf - -C '" + workFolder() + "' . | gzip -6 > '" + out + "' && sync";
    timeSide(
        state, {}, [&cmd] { return std::system(cmd.c_str()) == 0; },
        [&] { state.counters["archive_MB"] = double(fs::file_size(out)) / 1e6; });
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* v = ::getenv("MIGRATA_BENCH_CLIENTS")) gClients = std::max(3, std::atoi(v));
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--clients=", 10) == 0)
            gClients = std::max(3, std::atoi(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    root();  // named before any child process, which would make its own
    const int64_t sizes[] = {v15::Options().clientCount,
                             std::max<int64_t>(gClients, v15::Options().clientCount + 1)};
    for (int64_t clients : sizes) prepare(clients);
    for (auto [name, fn] : {std::pair{"Conversion", &BM_Conversion}, std::pair{"SqliteCopy", &BM_SqliteCopy},
                            std::pair{"CpA", &BM_CpA},
                            std::pair{"Backup", &BM_Backup}, std::pair{"TarGzip6", &BM_TarGzip}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(sizes[0])
            ->Arg(sizes[1])
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(root(), ec);
    return 0;
}

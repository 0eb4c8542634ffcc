// The whole run on an office-sized folder (its clients and contacts in both
// billing and practice management among its files): the program's own start-up without
// windows (runConversionApp with the headless wizard), which backs the folder
// up and converts it, beside the sum of its anchors measured in the same run:
// `tar cf - DIR | gzip -6` of the folder and a plain SQLite copy of every data
// file (each table and index of both of its databases into a new file, one
// transaction a file). At each size it prints, for the run and the anchors'
// sum, the wall time, the CPU time (user + system) and the peak memory, the
// ratios, and the longest time the progress display stood still; then the
// run's CPU split where the backup ends, each part beside its anchor. The
// backup's coder takes the longest, newest match at every step, so the backup
// alone is also set beside gzip's own hardest search (-9).
//
//   migrata_office_bench [--base=S] [--sizes=1,2,4] [--reps=N] [--keep=DIR] [--gaps=SECONDS] [--run-only]
//
// --base: the folder's scale at size 1 (1, the default: about 500 MB; see
// v15::officeOptions); --sizes: the multiples of it; --reps: runs of each side
// per size, interleaved (run, tar, copy, run, ...), medians printed; --keep:
// builds the folders into DIR and keeps them for the next run, which uses them;
// --gaps: prints every stretch of the run's progress standing still at least
// that long, with what the display showed before and after it; --run-only:
// the run alone, without its anchors (to look at the run's own figures).
// Every side runs in a child process on a fresh copy with the disk's dirty
// pages written first, and ends with its writes on the disk.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/bkprogress.h"
#include "bench_support.h"
#include "sqlite_copy.h"
#include "conversion/convpage.h"
#include "support/v15folder.h"
#include "support/v16programs.h"
#include "ui/headless.h"
#include "wizard/appstart.h"

namespace {

namespace fs = std::filesystem;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double cpuSelf() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    rusage c{};
    getrusage(RUSAGE_CHILDREN, &c);
    return seconds(u.ru_utime) + seconds(u.ru_stime) + seconds(c.ru_utime) + seconds(c.ru_stime);
}

// The longest stretch without a visible change of progress, and what the
// display showed when it ended.
struct ProgressWatch {
    double start = 0;
    double last = 0;
    double longest = 0;
    std::string where;
    std::string state;
    std::string lastLabel = "start";
    // Every stretch at least this long is printed as it ends (--gaps).
    double report = 0;
    int64_t moves = 0;
    double backupEnd = 0;  // when the backup's window last moved
    double backupCpu = 0;  // the process's CPU time then
    void moved(const std::string& label) {
        const double t = now();
        if (label.rfind("backup", 0) == 0) {
            backupEnd = t;
            backupCpu = cpuSelf();
        }
        if (t - last > longest) {
            longest = t - last;
            where = label;
        }
        if (report > 0 && t - last >= report)
            std::fprintf(stderr, "  gap %.2f s at %.1f s: from \"%s\" to \"%s\"\n", t - last, last - start,
                         lastLabel.c_str(), label.c_str());
        last = t;
        lastLabel = label;
        ++moves;
    }
    // The conversion page's display, looked at whenever the program lets the
    // window repaint.
    void look() {
        const ConvProgressPage* page = gvLastPage;
        if (!page) return;
        const std::string seen =
            std::to_string(page->currentFile()) + "/" + std::to_string(page->currentPhase()) + "/" +
            std::to_string(page->recordsDone()) + "/" + std::to_string(page->fileBarPos) + "/" +
            std::to_string(page->overallBarPos) + "/" + page->fileLabel + "/" + page->recordLabel + "/" +
            page->phaseLabel + "/" + page->stepText();
        if (seen == state) return;
        state = seen;
        moved("conversion: " + page->stepText() + " " + page->fileLabel + " " + page->phaseLabel);
    }
};

ProgressWatch gWatch;

class WatchingHeadless : public ui::Headless {
public:
    void doEvents() override {
        gWatch.look();
        Headless::doEvents();
    }
    void breathe(const ui::WaitView* allowed) override {
        gWatch.look();
        Headless::breathe(allowed);
    }
    ui::MessageAnswer showMessage(const ui::MessageRequest& request) override {
        std::fprintf(stderr, "message: %s\n", request.text.c_str());
        return Headless::showMessage(request);
    }
    int showErrorDialog(const ui::ErrorDialogRequest& request) override {
        std::fprintf(stderr, "error: %s %s\n", request.number.c_str(), request.message.c_str());
        ++errors;
        return Headless::showErrorDialog(request);
    }
    int errors = 0;
};

// The backup's window: each change of its labels and bars is a movement.
class WatchedBackupView : public BackupProgressView {
public:
    void setCurrentLabel(const std::string& text) override {
        if (text != current_) gWatch.moved("backup: " + text);
        current_ = text;
    }
    std::string currentLabel() const override { return current_; }
    void setCurrentBar(int percent) override {
        if (percent != bar_) gWatch.moved("backup bar: " + current_);
        bar_ = percent;
    }
    void setOverallLabel(const std::string& text) override {
        if (text != overall_) gWatch.moved("backup overall: " + text);
        overall_ = text;
    }
    void setOverallBar(int percent) override {
        if (percent != overallBar_) gWatch.moved("backup overall bar: " + current_);
        overallBar_ = percent;
    }
    void setProgCheck(int, bool) override { gWatch.moved("backup check: " + current_); }
    void enableAbort(bool) override {}
    void pump() override { ui::interaction().doEvents(); }

private:
    std::string current_, overall_;
    int bar_ = -1, overallBar_ = -1;
};

struct Figures {
    double wall = 0, cpu = 0, peak = 0, gap = 0, backupCpu = 0;
    std::string where;
};

// The program's whole run on the folder, in this (child) process.
bool wholeRun(const std::string& folder, std::map<std::string, double>& counters) {
    WatchingHeadless ui;
    ui::setInteraction(&ui);
    AppFrontEnd front;
    front.version = "16.0.0";
    front.makeWizard = [](ConvSheetServices services, std::shared_ptr<UpdateCheck> check,
                          ConvBackupRunner& backup) -> std::unique_ptr<AppWizard> {
        return std::make_unique<HeadlessWizard>(std::move(services), std::move(check), backup);
    };
    front.progressView = [](bool) -> std::unique_ptr<BackupProgressView> {
        return std::make_unique<WatchedBackupView>();
    };
    const double cpu0 = cpuSelf();
    const double t0 = now();
    gWatch.start = gWatch.last = t0;
    const int status = runConversionApp(folder, front);
    gWatch.moved("end");
    ::sync();
    counters["wall_s"] = now() - t0;
    counters["cpu_s"] = cpuSelf() - cpu0;
    counters["gap_s"] = gWatch.longest;
    if (gWatch.backupEnd > 0) counters["backup_cpu_s"] = gWatch.backupCpu - cpu0;
    counters["errors"] = ui.errors;
    std::fprintf(stderr, "  longest progress gap %.2f s, ending at: %s\n", gWatch.longest,
                 gWatch.where.c_str());
    if (gWatch.backupEnd > 0)
        std::fprintf(stderr, "  start to the backup's end %.1f s, then to the end %.1f s\n",
                     gWatch.backupEnd - t0, gWatch.last - gWatch.backupEnd);
    ui::setInteraction(nullptr);
    const bool logged = fs::exists(folder + "/Migrat16.log") || fs::exists(folder + "/MIGRAT16.LOG");
    return status == 0 && logged && ui.errors == 0 && fs::exists(folder + "/backup/MIGRAT16/MIGRAT16.arq");
}

// Runs work in a child on what setup prepared (untimed) and reads its figures.
Figures timed(const std::function<void()>& setup,
              const std::function<bool(std::map<std::string, double>&)>& work) {
    if (setup) setup();
    const std::map<std::string, double> c =
        benchsupport::inChild([&](std::map<std::string, double>& counters) {
            const double cpu0 = cpuSelf();
            const double t0 = now();
            if (!work(counters)) ::_exit(1);
            if (!counters.count("wall_s")) counters["wall_s"] = now() - t0;
            if (!counters.count("cpu_s")) counters["cpu_s"] = cpuSelf() - cpu0;
        });
    Figures f;
    f.wall = c.at("wall_s");
    f.cpu = c.at("cpu_s");
    f.peak = c.at("peak_MiB");
    f.gap = c.count("gap_s") ? c.at("gap_s") : 0;
    f.backupCpu = c.count("backup_cpu_s") ? c.at("backup_cpu_s") : 0;
    return f;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quote(const std::string& path) { return "'" + path + "'"; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int64_t folderBytes(const std::string& dir, int64_t* files) {
    int64_t bytes = 0;
    *files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            bytes += int64_t(e.file_size());
            ++*files;
        }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    double base = 1;
    std::vector<double> sizes = {1, 2, 4};
    int reps = 1;
    std::string keep;
    bool runOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--base=", 0) == 0) {
            base = std::atof(arg.c_str() + 7);
        } else if (arg.rfind("--sizes=", 0) == 0) {
            sizes.clear();
            for (const char* p = arg.c_str() + 8; *p;) {
                char* end = nullptr;
                sizes.push_back(std::strtod(p, &end));
                if (end == p) break;
                p = *end == ',' ? end + 1 : end;
            }
        } else if (arg.rfind("--reps=", 0) == 0) {
            reps = std::max(1, std::atoi(arg.c_str() + 7));
        } else if (arg == "--run-only") {
            runOnly = true;
        } else if (arg.rfind("--gaps=", 0) == 0) {
            gWatch.report = std::atof(arg.c_str() + 7);
        } else if (arg.rfind("--keep=", 0) == 0) {
            keep = fs::absolute(arg.substr(7)).string();
        } else {
            std::fprintf(stderr,
                         "usage: migrata_office_bench [--base=S] [--sizes=1,2,4] [--reps=N] [--keep=DIR] "
                         "[--gaps=SECONDS] [--run-only]\n");
            return 2;
        }
    }
    if (base <= 0 || sizes.empty()) return 2;
    const std::string root = benchsupport::folder("migrata-office-bench");
    const std::string store = keep.empty() ? root : keep;
    const std::string work = root + "/work";
    const std::string copy = root + "/copy";
    const std::string tarball = root + "/folder.tar.gz";
    std::printf("cores %ld\n", ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-6s %8s %6s | %-9s %9s %9s %9s %8s | %9s %9s %9s | %6s %6s\n", "size", "MB", "files",
                "side", "wall_s", "cpu_s", "peak_MiB", "gap_s", "gzip6_s", "copy_s", "sum_s", "wall×", "cpu×");
    for (double size : sizes) {
        char label[32];
        std::snprintf(label, sizeof label, "%gx", size);
        const std::string folder = store + "/office" + label;
        // A folder kept from before the office's clients and contacts were written is made again.
        if (!fs::exists(folder + "/w9fee.dat") || !fs::exists(folder + "/KQSYSTEM/KQRELATE.dat")) {
            fs::remove_all(folder);
            const double scale = base * size;
            const Figures built = timed({}, [&](std::map<std::string, double>&) {
                v15::Written written;
                std::string why;
                if (v15::buildDemoFolder(folder, v15::officeOptions(scale), &written, &why) &&
                    v15::writeV16Programs(folder, written.systems, &why)) {
                    std::fprintf(stderr, "%s clients: billing %zu (bill-to %zu), practice %zu, contacts %zu\n",
                                 label, written.isam["w9client"].size(), written.isam["w9billto"].size(),
                                 written.isam["KQSYSTEM\\KQCLIENT"].size(),
                                 written.isam["KQSYSTEM\\KQRELATE"].size());
                    return true;
                }
                std::fprintf(stderr, "office folder: %s\n", why.c_str());
                return false;
            });
            std::fprintf(stderr, "%s folder built in %.1f s (cpu %.1f s, peak %.0f MiB)\n", label, built.wall,
                         built.cpu, built.peak);
        }
        int64_t files = 0;
        const int64_t bytes = folderBytes(folder, &files);
        const auto fresh = [&] {
            fs::remove_all(work);
            fs::remove_all(copy);
            fs::remove(tarball);
            if (!shell("cp -a " + quote(folder) + " " + quote(work) + " && sync")) std::abort();
        };
        std::vector<double> runWall, runCpu, runPeak, runGap, runBackupCpu, gz9Cpu, gz6Wall, gz6Cpu, cpWall,
            cpCpu;
        for (int r = 0; r < reps; ++r) {
            const Figures run =
                timed(fresh, [&](std::map<std::string, double>& c) { return wholeRun(work, c); });
            runWall.push_back(run.wall);
            runCpu.push_back(run.cpu);
            runPeak.push_back(run.peak);
            runGap.push_back(run.gap);
            runBackupCpu.push_back(run.backupCpu);
            if (runOnly) {
                std::fprintf(stderr, "%s rep %d: run %.1f s (cpu %.1f)\n", label, r + 1, run.wall, run.cpu);
                continue;
            }
            const auto tarGzip = [&](int level) {
                return timed(fresh, [&](std::map<std::string, double>&) {
                    return shell("tar cf - -C " + quote(work) + " . | gzip -" + std::to_string(level) + " > " +
                                 quote(tarball) + " && sync");
                });
            };
            const Figures gz9 = tarGzip(9);
            const Figures gz6 = tarGzip(6);
            const Figures cp = timed(fresh, [&](std::map<std::string, double>&) {
                return benchsupport::sqliteCopyAll(work, copy);
            });
            gz9Cpu.push_back(gz9.cpu);
            gz6Wall.push_back(gz6.wall);
            gz6Cpu.push_back(gz6.cpu);
            cpWall.push_back(cp.wall);
            cpCpu.push_back(cp.cpu);
            std::fprintf(stderr,
                         "%s rep %d: run %.1f s (cpu %.1f), tar|gzip -9 %.1f s, tar|gzip -6 %.1f s, sqlite copy %.1f s\n",
                         label, r + 1, run.wall, run.cpu, gz9.wall, gz6.wall, cp.wall);
        }
        const double sumWall = median(gz6Wall) + median(cpWall);
        const double sumCpu = median(gz6Cpu) + median(cpCpu);
        std::printf("%-6s %8.0f %6lld | %-9s %9.1f %9.1f %9.0f %8.2f | %9.1f %9.1f %9.1f | %6.2f %6.2f\n",
                    label, double(bytes) / 1e6, (long long)files, "run", median(runWall), median(runCpu),
                    median(runPeak), median(runGap), median(gz6Wall), median(cpWall), sumWall,
                    median(runWall) / sumWall, median(runCpu) / sumCpu);
        std::printf("%-6s %8s %6s | %-9s %9.1f %9.1f %9s %8s |\n", label, "", "", "anchors", sumWall, sumCpu,
                    "-", "");
        if (!runOnly) {
            // Each part of the run beside its own anchor: from the start to the
            // backup window's last movement (the start-up, the check before the
            // first change and the backup) beside tar | gzip -6 and -9, the
            // conversion after it beside the copy.
            const double backupCpu = median(runBackupCpu);
            const double convCpu = median(runCpu) - backupCpu;
            std::printf("%-6s cpu: to the backup's end %.1f s, gzip -6 %.1f s (%.2f×), gzip -9 %.1f s (%.2f×); "
                        "conversion %.1f s, sqlite copy %.1f s (%.2f×)\n",
                        label, backupCpu, median(gz6Cpu), backupCpu / median(gz6Cpu), median(gz9Cpu),
                        backupCpu / median(gz9Cpu), convCpu, median(cpCpu), convCpu / median(cpCpu));
        }
        std::fflush(stdout);
        fs::remove_all(work);
        fs::remove_all(copy);
        fs::remove(tarball);
        if (keep.empty()) fs::remove_all(folder);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

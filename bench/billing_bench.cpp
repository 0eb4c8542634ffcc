// Adding contacts through the billing contact file, which mirrors each one
// into the practice-management relationship file (a stand-in of it here),
// beside plain adds of the same contacts through the record layer alone, in
// the same run. The ratio of the two is the figure (vs_plain: seconds through
// the contact file over seconds of the plain adds).
//
//   BM_PlainAdd     the contacts added through the record layer, no mirror
//   BM_ContactAdd   the contacts added through ContactFileObj with practice
//                   management installed: each add also writes the stand-in's
//                   relationship record, opening and closing it each time
//   BM_ContactAddBigUpdate  the same inside one big update, which keeps the
//                   relationship file open between adds
//
// The number of contacts is 100,000, or --records=N (or MIGRATA_BENCH_RECORDS).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/billing/practice_standins.h"
#include "bench_support.h"
#include "billing/contact.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "runtime/globals.h"

namespace {

using benchsupport::peakMiB;
using benchsupport::resetPeak;
using benchsupport::residentMiB;

int64_t gContacts = 100000;
double gPlainSeconds = 0;

std::string& folder() { return benchsupport::folder("migrata-billing-bench"); }

// The stand-in's relationship file, added to its table once.
const billingtest::PracticeFileSpec& relateSpec() {
    static const billingtest::PracticeFileSpec spec = {
        "KQRELATE",
        "kqrelate",
        {billingtest::mirrored("RP_Key", ALPHATEXT, 51), billingtest::mirrored("Name", ALPHATEXT, 51),
         billingtest::mirrored("Work_Phone", ALPHATEXT, 32),
         billingtest::mirrored("Addr1_City", ALPHATEXT, 21)},
        {{.name = "Key", .segs = {{"RP_Key"}}}}};
    return spec;
}

class RelateLinks : public billingtest::FakePracticeLinks {
public:
    std::unique_ptr<SyncFileObj> openFile(const std::string& mirrorId, uint32_t flags) override {
        if (mirrorId != "KQRELATE") return FakePracticeLinks::openFile(mirrorId, flags);
        return std::make_unique<billingtest::PracticeFile>(def_, "kqrelate", flags, refusing_);
    }

private:
    billingtest::PracticeFileDef def_{relateSpec()};
    bool refusing_ = false;
};

class PlainContacts : public CtFileObj {
public:
    PlainContacts() {
        def_ = &contactFileDef();
        openFile("w9plain", 0);
        own_ = std::make_unique<ContactRecObj>(nullptr);
        rec_ = own_.get();
    }
    ~PlainContacts() override { rec_ = nullptr; }

private:
    std::unique_ptr<ContactRecObj> own_;
};

void fill(CtRecObj& rec, int64_t i) {
    rec.initializeRecord();
    const std::string key = "Contact " + std::to_string(i);
    rec.fldRef("RP_Key").cvtFromStr(key.c_str());
    rec.fldRef("Name").cvtFromStr(("Name " + std::to_string(i)).c_str());
    rec.fldRef("Work_Phone").cvtFromStr("555-0100");
    rec.fldRef("Addr1_City").cvtFromStr("Springfield");
}

void BM_PlainAdd(benchmark::State& state) {
    resetPeak();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PlainContacts file;
        for (int64_t i = 0; i < gContacts; ++i) {
            fill(*file.rec(), i);
            if (!file.addRecordPF()) state.SkipWithError("plain add refused");
        }
        gPlainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

void BM_ContactAdd(benchmark::State& state) {
    resetPeak();
    RelateLinks links;
    billingtest::PracticeInstalled installed(&links);
    gv->gvKQInstalled = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ContactFileObj file(0);
        for (int64_t i = 0; i < gContacts; ++i) {
            fill(*file.rec(), i);
            if (!file.addRecordPF()) state.SkipWithError("contact add refused");
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (gPlainSeconds > 0) state.counters["vs_plain"] = seconds / gPlainSeconds;
    }
    gv->gvKQInstalled = 0;
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

// The same adds inside one big update: the practice file stays open between adds.
void BM_ContactAddBigUpdate(benchmark::State& state) {
    resetPeak();
    RelateLinks links;
    billingtest::PracticeInstalled installed(&links);
    gv->gvKQInstalled = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ContactFileObj file(0);
        file.startBigUpdate(true);
        for (int64_t i = 0; i < gContacts; ++i) {
            fill(*file.rec(), gContacts + i);
            if (!file.addRecordPF()) state.SkipWithError("contact add refused");
        }
        file.endBigUpdate();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (gPlainSeconds > 0) state.counters["vs_plain"] = seconds / gPlainSeconds;
    }
    gv->gvKQInstalled = 0;
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

BENCHMARK(BM_PlainAdd)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ContactAdd)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ContactAddBigUpdate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::takeRecordCount(argc, argv, gContacts);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    initializeDatabase(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

// Adding fees through the billing fee file, beside the record layer alone
// adding the same fee records to a file of the same layout, in the same run.
// The ratio of the two is the figure (vs_plain: seconds of the fee file over
// seconds of the plain adds).
//
//   BM_PlainAdd   the fee records through CtFileObj::addRecordPF: the engine
//                 add with the fee file's eight indexes, nothing else
//   BM_FeeAdd     FeeFileObj::addRecordPF: the client record locked, its
//                 counter read again, raised and written, the fee and its
//                 verification entry added, all as one unit (one durable
//                 commit over three files per fee)
//   BM_FeeAddBatched  the same adds inside an outer unit of 1,000 fees, as
//                 a bulk run may take them: the inner units commit with it
//
// The fees go to 50 clients in turn. The number of fees is 100,000, or
// --records=N (or MIGRATA_BENCH_RECORDS).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "billing/client.h"
#include "billing/fee.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"

namespace {

using benchsupport::peakMiB;
using benchsupport::resetPeak;
using benchsupport::residentMiB;

int64_t gFees = 100000;
constexpr int kClients = 50;
double gPlainSeconds = 0;

std::string& folder() { return benchsupport::folder("migrata-billing-bench"); }

// A file over a definition with a record of its own.
class PlainFile : public CtFileObj {
public:
    PlainFile(const char* name, FileDefObj& def, uint32_t flags) {
        def_ = &def;
        openFile(name, flags);
        if (!isOpen()) std::abort();
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    ~PlainFile() override { rec_ = nullptr; }
    bool find(const std::string& id) {
        setIndex(1);
        bko.reset();
        ClientIdFld key(id.c_str());
        key.appendBko(&bko);
        return searchRecord(0);
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

std::string clientId(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.01", 1000 + i % kClients);
    return text;
}

void fill(CtRecObj& r, int64_t i) {
    r.initializeRecord();
    r.fldRef("CLIENT_ID").cvtFromStr(clientId(int(i)).c_str());
    r.fldRef("TCODE").cvtFromStr("10");
    r.fldRef("TIMEKEEPER").cvtFromStr(std::to_string(1 + i % 7).c_str());
    r.fldRef("HOURS").cvtFromStr("1.5");
    r.fldRef("RATE").cvtFromStr("150");
    r.fldRef("AMOUNT").cvtFromStr("225");
    r.fldRef("DESCRIPTION").cvtFromStr("Drafting and review of the agreement");
}

void removeFile(const char* base) {
    for (const char* ext : {".dat", ".idx"}) std::filesystem::remove(folder() + "/" + base + ext);
}

void BM_PlainAdd(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        removeFile("plainfee");
        const auto start = std::chrono::steady_clock::now();
        {
            PlainFile fees("plainfee", feeFileDef(), CT_OPEN_VARLEN);
            for (int64_t i = 0; i < gFees; ++i) {
                fill(*fees.rec(), i);
                fees.rec()->fldRef("REF_NUM").cvtFromStr(std::to_string(i / kClients + 1).c_str());
                if (!fees.addRecordPF()) std::abort();
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gPlainSeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * gFees);
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

void addFees(int64_t batch) {
    PlainFile clients("w9client", clientFileDef(), 0);
    FeeFileObj fees(&clients, 0);
    std::unique_ptr<CtTransProc> outer;
    for (int64_t i = 0; i < gFees; ++i) {
        if (batch && i % batch == 0) {
            outer.reset();
            outer = std::make_unique<CtTransProc>(CtTransProc::Unit{});
        }
        if (!clients.find(clientId(int(i)))) std::abort();
        fill(*fees.rec(), i);
        if (!fees.addRecordPF()) std::abort();
    }
}

void BM_FeeAdd(benchmark::State& state) {
    const int64_t batch = state.range(0);
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        removeFile("w9fee");
        removeFile("w9feever");
        const auto start = std::chrono::steady_clock::now();
        addFees(batch);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * gFees);
    if (gPlainSeconds > 0) state.counters["vs_plain"] = seconds / double(state.iterations()) / gPlainSeconds;
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

BENCHMARK(BM_PlainAdd)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FeeAdd)->Arg(0)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::takeRecordCount(argc, argv, gFees);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    initializeDatabase(false);
    ClientIdFld::setStaticVars('N', 2);
    {
        PlainFile clients("w9client", clientFileDef(), 0);
        for (int i = 0; i < kClients; ++i) {
            clients.rec()->initializeRecord();
            clients.rec()->fldRef("Client_ID").cvtFromStr(clientId(i).c_str());
            clients.rec()->fldRef("Name").cvtFromStr("Client");
            if (!clients.addRecordPF()) std::abort();
        }
    }
    std::printf("fees: %lld over %d clients\n", (long long)gFees, kClients);
    std::fflush(stdout);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

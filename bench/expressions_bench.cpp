// Adding records to a file with a buffered computed field, beside the same file
// without it, in the same run. The ratio of the two is the figure
// (vs_plain: seconds with the computed field over seconds without it).
//
//   BM_AddPlain      fees whose amount the program sets itself
//   BM_AddComputed   the same fees, the amount a field computed from
//                    "Hours * Rate" by the record's evaluator and stored
//
// Both files have the same layout and one index; both are opened exclusive,
// as the conversion opens the files it fills. The number of records is
// 100,000, or --records=N (or MIGRATA_BENCH_RECORDS).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "expressions/recevaluator.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/deftable.h"
#include "records/lookupfile.h"
#include "runtime/globals.h"

namespace {

using benchsupport::peakMiB;
using benchsupport::resetPeak;
using benchsupport::residentMiB;

int64_t gRecords = 100000;
double gPlainSeconds = 0;

std::string& folder() { return benchsupport::folder("migrata-expressions-bench"); }

// The fee file; with `computed` its amount is a buffered computed field.
class FeeDef : public CtLookupFileDefObj {
public:
    explicit FeeDef(bool computed) : computed_(computed) { staticFileInit(); }
    void addFieldsIndexes() override {
        const uint32_t amountAttribs = computed_ ? FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL : 0;
        const FldRow fields[] = {
            {.name = "Code", .desc = "Fee", .type = ALPHATEXT, .length = 13},
            {.name = "Hours", .desc = "Hours", .type = DOUBLEVAL, .decimals = 2},
            {.name = "Rate", .desc = "Rate", .type = MONEYVAL},
            {.name = "Amount",
             .desc = "Amount",
             .type = MONEYVAL,
             .attribs = amountAttribs,
             .expr = computed_ ? "Hours * Rate" : ""},
            {.name = "Memo", .desc = "Memo", .type = ALPHATEXT, .length = 41},
        };
        const IdxRow indexes[] = {{.name = "Code", .segs = {{"Code"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
    CtLookupFileObj* openLUFile(int32_t, int32_t, void*) override { return nullptr; }

private:
    bool computed_;
};

class FeeFile : public CtLookupFileObj {
public:
    FeeFile(FileDefObj& def, const std::string& name) {
        def_ = &def;
        openFile(name, CT_OPEN_EXCLUSIVE);
        if (!isOpen()) std::abort();
        own_ = std::make_unique<CtLookupRecObj>(def, this);
        rec_ = own_.get();
    }
    ~FeeFile() override {
        rec_ = nullptr;
        own_.reset();
    }

private:
    std::unique_ptr<CtLookupRecObj> own_;
};

void removeFile(const char* name) {
    for (const char* ext : {".dat", ".idx"}) std::filesystem::remove(folder() + "/" + name + ext);
}

// Adds every fee; the plain file gets its amount from the program.
double addFees(FeeDef& def, const char* name, bool setAmount) {
    removeFile(name);
    const auto start = std::chrono::steady_clock::now();
    {
        FeeFile fees(def, name);
        CtRecObj& r = *fees.rec();
        BaseFld& code = r.fldRef("Code");
        BaseFld& hours = r.fldRef("Hours");
        BaseFld& rate = r.fldRef("Rate");
        BaseFld& amount = r.fldRef("Amount");
        BaseFld& memo = r.fldRef("Memo");
        char text[64];
        for (int64_t i = 0; i < gRecords; ++i) {
            benchsupport::Mix rng{uint64_t(i)};
            r.initializeRecord();
            std::snprintf(text, sizeof text, "F%09u", unsigned(uint32_t(i) * 2654435761u % 1000000000u));
            code.cvtFromStr(text);
            const double h = double(rng() % 4000) / 100.0;
            const double rt = double(rng() % 50000) / 100.0;
            std::snprintf(text, sizeof text, "%.2f", h);
            hours.cvtFromStr(text);
            std::snprintf(text, sizeof text, "%.2f", rt);
            rate.cvtFromStr(text);
            if (setAmount) {
                std::snprintf(text, sizeof text, "%.4f", h * rt);
                amount.cvtFromStr(text);
            }
            std::snprintf(text, sizeof text, "Work item %lld", (long long)i);
            memo.cvtFromStr(text);
            if (!fees.addRecordPF()) std::abort();
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The amounts of both files agree: the computed field held what the program set.
void compareAmounts(FeeDef& plainDef, FeeDef& computedDef) {
    setRecEvaluatorFactory(nullptr);  // read what was stored, compute nothing
    {
        FeeFile plain(plainDef, "feeplain");
        FeeFile computed(computedDef, "feecalc");
        bool a = plain.stepRecord(CT_FIRST);
        bool b = computed.stepRecord(CT_FIRST);
        int64_t n = 0;
        for (; a && b; a = plain.stepRecord(CT_NEXT), b = computed.stepRecord(CT_NEXT), ++n) {
            if (std::strcmp(plain.rec()->fldRef("Amount").cvtToStr(),
                            computed.rec()->fldRef("Amount").cvtToStr()))
                std::abort();
        }
        if (a || b || n != gRecords) std::abort();
    }
    installRecEvaluators();
}

FeeDef& plainDef() {
    static FeeDef def(false);
    return def;
}

FeeDef& computedDef() {
    static FeeDef def(true);
    return def;
}

void BM_AddPlain(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) seconds += addFees(plainDef(), "feeplain", true);
    gPlainSeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * gRecords);
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

void BM_AddComputed(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) seconds += addFees(computedDef(), "feecalc", false);
    state.SetItemsProcessed(state.iterations() * gRecords);
    if (gPlainSeconds > 0) state.counters["vs_plain"] = seconds / double(state.iterations()) / gPlainSeconds;
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
    compareAmounts(plainDef(), computedDef());
}

BENCHMARK(BM_AddPlain)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AddComputed)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::takeRecordCount(argc, argv, gRecords);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    installRecEvaluators();
    initializeDatabase(false);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeDatabase(true, true);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

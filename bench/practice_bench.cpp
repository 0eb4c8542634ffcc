// Adding contacts through the practice-management contact file, beside the
// same records added through the plain record layer, in the same run. The
// ratio of the two is the figure (vs_plain: seconds of the contact file over
// seconds of the plain record layer).
//
//   BM_PlainAdd    the records through the record layer alone, with the contact
//                  file's definition and its two indexes
//   BM_ContactAdd  through KQRelPtyFileObj: the record history setting as the
//                  program has it, the contact cross-reference and the two
//                  category link records of every contact
//
// The number of contacts is 100,000, or --records=N (or MIGRATA_BENCH_RECORDS).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "files/hvfileutil.h"
#include "practice/catalogue.h"
#include "practice/kqcontact.h"
#include "practice/kqstart.h"
#include "practice/kqsysfiles.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "runtime/globals.h"

namespace {

using benchsupport::peakMiB;
using benchsupport::resetPeak;
using benchsupport::residentMiB;

int64_t gContacts = 100000;
// Set by BM_PlainAdd and read by BM_ContactAdd. It stays 0 when a filter leaves the plain
// benchmark out, and vs_plain is then not reported.
double gPlainSeconds = 0;

std::string& folder() { return benchsupport::folder("migrata-practice-bench"); }

struct Contact {
    std::string key, name, city, phone, email;
};

// The generator is seeded with i alone, so both benchmarks get the same contact for the same i,
// whatever ran before. The index goes into the key, which keeps keys unique although there are
// only 64 name pairs: if the draws pick Baker and Ann, i = 7 gives the key "Baker7/Ann" and the
// name "Ann Baker7". Adding or reordering draws changes the data.
Contact contactOf(int64_t i) {
    benchsupport::Mix rng{uint64_t(i)};
    static const char* last[] = {"Abbott", "Baker", "Chen", "Diaz", "Evans", "Fox", "Garcia", "Hill"};
    static const char* first[] = {"Ann", "Bob", "Cruz", "Dana", "Eli", "Fay", "Gus", "Hana"};
    const char* l = last[rng() % 8];
    const char* f = first[rng() % 8];
    char text[128];
    Contact c;
    std::snprintf(text, sizeof text, "%s%lld/%s", l, (long long)i, f);
    c.key = text;
    std::snprintf(text, sizeof text, "%s %s%lld", f, l, (long long)i);
    c.name = text;
    c.city = (rng() % 2) ? "Springfield" : "Shelbyville";
    std::snprintf(text, sizeof text, "555-%04llu", (unsigned long long)(rng() % 10000));
    c.phone = text;
    std::snprintf(text, sizeof text, "%s.%s%lld@example.com", f, l, (long long)i);
    c.email = text;
    return c;
}

void fill(CtRecObj& r, const Contact& c) {
    r.initializeRecord();
    r.fldRef("RP_Key").cvtFromStr(c.key.c_str());
    // Two categories, so two link records per contact. The link count check in BM_ContactAdd
    // depends on this number.
    r.fldRef("RP_Cat").cvtFromStr("Client|Attorney");
    r.fldRef("Name").cvtFromStr(c.name.c_str());
    r.fldRef("Addr1_City").cvtFromStr(c.city.c_str());
    r.fldRef("Work_Phone").cvtFromStr(c.phone.c_str());
    r.fldRef("Email_Address1").cvtFromStr(c.email.c_str());
}

void removeFiles(const std::string& base) {
    // Both spellings of the extensions are tried; removing a file that does not exist is not an
    // error here.
    for (const char* ext : {".dat", ".idx", ".DAT", ".IDX"})
        std::filesystem::remove(folder() + "/" + base + ext);
}

KQRelPtyFileDefObj& plainDef() {
    static KQRelPtyFileDefObj def;
    // The comma expression runs staticFileInit() once, on the first call, after def has been
    // constructed; later calls only return def.
    static bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

class PlainContacts : public GenericCtFileObj {
public:
    PlainContacts() : GenericCtFileObj("plaincontacts", &plainDef(), 0) {
        // own_ owns the record, and rec_ is a plain pointer to it, so own_ must not be replaced
        // without setting rec_ again.
        own_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = own_.get();
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

void BM_PlainAdd(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        removeFiles("plaincontacts");
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block destroys the file object before the clock is read, so the cost of
            // closing counts too.
            PlainContacts file;
            for (int64_t i = 0; i < gContacts; ++i) {
                // Making the contact is timed in both benchmarks, which draws the ratio towards 1:
                // with 1 s of making, adds of 1 s and 5 s give 6 / 2 = 3, not 5.
                fill(*file.rec(), contactOf(i));
                if (!file.addRecordPF()) std::abort();
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gPlainSeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * gContacts);
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

void BM_ContactAdd(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    int64_t links = 0;
    for (auto _ : state) {
        // Old files are removed before the clock starts. Link records left from an earlier
        // iteration would also upset the count below.
        for (const char* base :
             {"KQSYSTEM/KQRELATE", "KQSYSTEM/KQRELLNK", "KQSYSTEM/KQXREF", "KQSYSTEM/KQAUDIT"})
            removeFiles(base);
        const auto start = std::chrono::steady_clock::now();
        {
            KQRelPtyFileObj contacts(0);
            if (!contacts.isOpen()) std::abort();
            for (int64_t i = 0; i < gContacts; ++i) {
                fill(*contacts.rec(), contactOf(i));
                if (!contacts.addRecordPF()) std::abort();
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Opened after the clock has stopped and contacts is gone, so counting the links costs the
        // figure nothing.
        KQRPLinkFileObj linkFile(0);
        links = linkFile.recordCount();
    }
    // Guards against timing a run that skipped the links: 100,000 contacts must leave 200,000 of
    // them.
    if (links != 2 * gContacts) std::abort();
    state.SetItemsProcessed(state.iterations() * gContacts);
    // Mean seconds per iteration on both sides: 9 s against 2 s gives 4.5.
    if (gPlainSeconds > 0) state.counters["vs_plain"] = seconds / double(state.iterations()) / gPlainSeconds;
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

// Benchmarks run in the order they are registered, and the plain one must come first to supply the
// divisor.
BENCHMARK(BM_PlainAdd)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ContactAdd)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the check for unrecognized arguments, which ends the run on a flag the
    // benchmark library does not know.
    benchsupport::takeRecordCount(argc, argv, gContacts);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    gv->gvPrivilegedUser = 1;
    initializeDatabase(false);
    { KQFileListObj catalogue(""); }  // the default catalogue of a fresh folder
    if (!startPracticeLayer("")) return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Teardown goes from the top layer down, and the folder is deleted only after the database is
    // closed.
    stopPracticeLayer();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    std::error_code ec;
    // With an error code passed, a failed delete does not throw, and the run still returns 0.
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

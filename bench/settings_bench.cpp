// Rebuilding the e-mail address cross-reference "hvemxref" from a client file,
// beside the ISAM engine alone adding the same number of records with the same
// five indexes, in the same run. The ratio of the two is the figure
// (vs_engine: seconds of the run over seconds of the engine alone).
//
//   BM_EngineAdd         the cross-reference records, made beforehand, added
//                        through the engine with its five indexes kept
//   BM_XRefRebuild       as the conversion rebuilds it: the new file opened
//                        without its indexes, one addRecords per client with a
//                        counter numbering the records, then the indexes built
//   BM_XRefAddIndexed    one addRecords per client into a file opened with its
//                        indexes, as the client file keeps it day to day
//
// Each client has an address and an alternate one; a client that is not
// secure keeps the alternate out of the book, so every client gives one record.
// The number of clients is 100,000, or --records=N (or MIGRATA_BENCH_RECORDS).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/datafile.h"
#include "engine/session.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "runtime/globals.h"
#include "settings/hvemxref.h"

namespace {

using benchsupport::peakMiB;
using benchsupport::resetPeak;
using benchsupport::residentMiB;

int64_t gClients = 100000;
double gEngineSeconds = 0;

std::string& folder() { return benchsupport::folder("migrata-settings-bench"); }

class ClientDef : public FileDefObj {
public:
    ClientDef() {
        fileDesc = "Clients";
        staticFileInit();
    }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 13},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 81},
            {.name = "Email_Address", .desc = "E-mail", .type = EMAILADDR},
            {.name = "Alt_Email_Address", .desc = "Alternate E-mail", .type = EMAILADDR},
        };
        const IdxRow indexes[] = {{.name = "Client_ID", .segs = {{"Client_ID"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

ClientDef& clientDef() {
    static ClientDef def;
    return def;
}

class ClientFile : public GenericCtFileObj {
public:
    explicit ClientFile(uint32_t flags = 0) : GenericCtFileObj("kqclient", &clientDef(), flags) {
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
    std::string text(const char* field) {
        const char* t = rec()->fldPtr(field)->cvtToStr();
        return t ? t : "";
    }
};

struct Client {
    std::string id, name, email, alt;
};

Client clientOf(int64_t i) {
    benchsupport::Mix rng{uint64_t(i)};
    static const char* last[] = {"Abbott", "Baker", "Chen", "Diaz", "Evans", "Fox", "Garcia", "Hill"};
    static const char* first[] = {"Ann", "Bob", "Cruz", "Dana", "Eli", "Fay", "Gus", "Hana"};
    const char* l = last[rng() % 8];
    const char* f = first[rng() % 8];
    char text[128];
    Client c;
    std::snprintf(text, sizeof text, "C%08u", unsigned(uint32_t(i) * 2654435761u % 100000000u));
    c.id = text;
    std::snprintf(text, sizeof text, "%s %llu/%s", l, (unsigned long long)(rng() % 100000), f);
    c.name = text;
    std::snprintf(text, sizeof text, "%s.%s%lld@firm%llu.com", f, l, (long long)i,
                  (unsigned long long)(rng() % 500));
    c.email = text;
    std::snprintf(text, sizeof text, "%s%lld@home.example.com", f, (long long)i);
    c.alt = text;
    return c;
}

void removeXRef() {
    for (const char* ext : {".dat", ".idx"}) std::filesystem::remove(folder() + "/hvemxref" + ext);
}

EmailXRefSource sourceOf(ClientFile& clients) {
    EmailXRefSource s;
    s.sourceFile = &clients;
    s.areaName = "KQSYSTEM";
    s.areaFileName = "KQCLIENT";
    s.keyFieldList = "Client_ID";
    return s;
}

// Every client into the cross-reference file, in the client file's order.
int64_t addAll(EmailXRefFileObj& xref, int32_t* counter) {
    ClientFile clients;
    EmailXRefSource source = sourceOf(clients);
    int64_t n = 0;
    for (bool more = clients.stepRecord(CT_FIRST); more; more = clients.stepRecord(CT_NEXT), ++n) {
        source.clientRpKey = clients.text("Client_ID");
        xref.addRecords(source, counter);
    }
    return n;
}

void prepareClients() {
    ClientFile clients(CT_OPEN_EXCLUSIVE);
    for (int64_t i = 0; i < gClients; ++i) {
        const Client c = clientOf(i);
        clients.rec()->initializeRecord();
        clients.rec()->fldPtr("Client_ID")->cvtFromStr(c.id.c_str());
        clients.rec()->fldPtr("Name")->cvtFromStr(c.name.c_str());
        clients.rec()->fldPtr("Email_Address")->cvtFromStr(c.email.c_str());
        clients.rec()->fldPtr("Alt_Email_Address")->cvtFromStr(c.alt.c_str());
        if (!clients.addRecordPF()) std::abort();
    }
}

int64_t xrefRecordCount() {
    EmailXRefFileObj xref(0);
    return xref.recordCount();
}

// The engine alone: the records the cross-reference would hold, their bytes
// made beforehand, added with the five indexes kept.
void BM_EngineAdd(benchmark::State& state) {
    EmailXRefFileDefObj& def = emailXRefFileDef();
    def.staticFileInit();
    std::vector<std::string> records;
    records.reserve(size_t(gClients));
    {
        EmailXRefRecObj rec(def);
        for (int64_t i = 0; i < gClients; ++i) {
            const Client c = clientOf(i);
            rec.initializeRecord();
            rec.emailAddress(c.email);
            rec.emailAddressFieldName("EMAIL_ADDRESS");
            rec.key(c.id);
            rec.keyFieldName("CLIENT_ID");
            rec.aopName("KQSYSTEM");
            rec.aopFileName("KQCLIENT");
            rec.refSeqNo(int32_t(i + 4));
            rec.clientRpKey(c.id);
            records.emplace_back(rec.bytes());
        }
    }
    engine::FileDesc spec = engineFileSpec(def);
    spec.huge = true;  // as the record layer creates every new file
    const engine::Paths paths = engine::Paths::forBase(folder() + "/plainxref");
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine::Session& session = *ctSession();
        session.remove(paths);
        if (session.create(paths, spec) != engine::kOk) std::abort();
        std::unique_ptr<engine::DataFile> f;
        if (session.open(paths, {}, &f) != engine::kOk) std::abort();
        for (std::string r : records)
            if (f->add(&r) != engine::kOk) std::abort();
        int64_t data = 0, index = 0;
        f->fileSizes(&data, &index);
        state.counters["data_index_MiB"] = double(data + index) / (1 << 20);
        if (f->close() != engine::kOk) std::abort();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gEngineSeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * gClients);
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

void reportRatio(benchmark::State& state, double seconds) {
    if (gEngineSeconds > 0) state.counters["vs_engine"] = seconds / gEngineSeconds;
}

void BM_XRefRebuild(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        removeXRef();
        int32_t counter = 1;
        {
            EmailXRefFileObj xref(CT_OPEN_DATA_ONLY);
            if (addAll(xref, &counter) != gClients) std::abort();
        }
        int answer = 0;
        if (!CtFileObj::rebuildStaleIndex("hvemxref", &answer) || answer != 0) std::abort();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (counter != gClients + 1) std::abort();
    }
    if (xrefRecordCount() != gClients) std::abort();
    state.SetItemsProcessed(state.iterations() * gClients);
    reportRatio(state, seconds / double(state.iterations()));
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

void BM_XRefAddIndexed(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        removeXRef();
        {
            EmailXRefFileObj xref(0);
            if (addAll(xref, nullptr) != gClients) std::abort();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (xrefRecordCount() != gClients) std::abort();
    state.SetItemsProcessed(state.iterations() * gClients);
    reportRatio(state, seconds / double(state.iterations()));
    state.counters["rss_MiB"] = residentMiB();
    state.counters["peak_MiB"] = peakMiB();
}

BENCHMARK(BM_EngineAdd)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_XRefRebuild)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_XRefAddIndexed)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::takeRecordCount(argc, argv, gClients);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    initializeDatabase(false);
    prepareClients();
    std::printf("prepared %lld clients\n", (long long)gClients);
    std::fflush(stdout);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

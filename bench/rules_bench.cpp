// The contact builder's pass over a version-15 client file, beside the ISAM
// engine copying the same client file record by record, in the same run. The
// ratio of the two is the figure (vs_copy: seconds of the pass over seconds of
// the copy).
//
//   BM_PlainCopy      every client record read and added to a new file with
//                     the same definition
//   BM_ContactPass    the builder over the client file into a fresh billing
//                     contact file: sort per client, find or add, merge
//
// Clients come in groups of one to five matters under one id; names repeat
// (a few hundred surnames and given names), so most contacts are found again.
// The number of client records is 200,000, or --records=N (or
// MIGRATA_BENCH_RECORDS). With --same-names, every client and contact person
// bears one of eight names, each with its own address and phone, so that
// each name becomes thousands of parties of the same name ("Baker/Ann",
// "Baker/Ann (1)", ...): the pass stays linear in the clients. The sort
// file's largest group and its buffer are reported beside the pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "billing/contact.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "rules/contactbuild.h"
#include "rules/contactsort.h"
#include "runtime/globals.h"

namespace {

using benchsupport::peakMiB;
using benchsupport::resetPeak;

int64_t gClients = 200000;
bool gSameNames = false;
double gCopySeconds = 0;

std::string& folder() { return benchsupport::folder("migrata-rules-bench"); }

class ClientDef15 : public FileDefObj {
public:
    ClientDef15() {
        fileDesc = "Client";
        staticFileInit();
    }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 16},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 51},
            {.name = "Contact", .desc = "Contact", .type = ALPHATEXT, .length = 51},
            {.name = "Addr1", .desc = "Addr1", .type = ALPHATEXT, .length = 36},
            {.name = "Addr2", .desc = "Addr2", .type = ALPHATEXT, .length = 36},
            {.name = "Addr3", .desc = "Addr3", .type = ALPHATEXT, .length = 36},
            {.name = "City", .desc = "City", .type = ALPHATEXT, .length = 21},
            {.name = "State", .desc = "State", .type = ALPHATEXT, .length = 20},
            {.name = "Zip", .desc = "Zip", .type = ALPHATEXT, .length = 11},
            {.name = "Country", .desc = "Country", .type = ALPHATEXT, .length = 21},
            {.name = "Phone", .desc = "Phone", .type = ALPHATEXT, .length = 15},
            {.name = "Phone_Ext", .desc = "Phone Ext", .type = ALPHATEXT, .length = 6},
            {.name = "Home_Phone", .desc = "Home Phone", .type = ALPHATEXT, .length = 21},
            {.name = "Fax_Phone", .desc = "Fax Phone", .type = ALPHATEXT, .length = 21},
            {.name = "Fax_Phone_Ext", .desc = "Fax Ext", .type = ALPHATEXT, .length = 6},
            {.name = "Cellular_Phone", .desc = "Cellular", .type = ALPHATEXT, .length = 21},
            {.name = "Email_Address", .desc = "E-mail", .type = ALPHATEXT, .length = 101},
            {.name = "Secure_Client", .desc = "Secure", .type = BOOLVAL},
            {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL},
            {.name = "Date_Open", .desc = "Opened", .type = DATEVAL},
        };
        const IdxRow indexes[] = {
            {.name = "Client ID", .attribs = IDX_DUPLICATES, .segs = {{"Client_ID"}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

ClientDef15& clientDef() {
    static ClientDef15 def;
    return def;
}

class PlainFile : public GenericCtFileObj {
public:
    PlainFile(const std::string& name, uint32_t flags) : GenericCtFileObj(name, &clientDef(), flags) {
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
    void set(const char* field, const std::string& value) { rec()->fldPtr(field)->cvtFromStr(value.c_str()); }
};

// The client file is still in its old form during the pass: a changed
// contact rewrites no client, as in the builder's own run.
class PassContactFile : public ContactFileObj {
public:
    using ContactFileObj::ContactFileObj;
    void updateDependentVirtBufs(CtRecObj*) override {}
};

void prepareClients() {
    static const char* last[] = {"Abbott", "Baker", "Chen", "Diaz", "Evans", "Fox", "Garcia", "Hill"};
    static const char* first[] = {"Ann", "Bob", "Cruz", "Dana", "Eli", "Fay", "Gus", "Hana"};
    PlainFile clients("w9client", CT_OPEN_EXCLUSIVE);
    benchsupport::Mix rng{42};
    int64_t made = 0;
    for (int64_t id = 0; made < gClients; ++id) {
        const int64_t matters = std::min<int64_t>(int64_t(rng() % 5) + 1, gClients - made);
        const std::string surname =
            std::string(last[rng() % 8]) + (gSameNames ? std::string() : std::to_string(rng() % 400));
        const std::string contact = std::string(first[rng() % 8]) + " " + surname;
        const bool firm = rng() % 3 == 0;
        for (int64_t m = 0; m < matters; ++m, ++made) {
            clients.rec()->initializeRecord();
            char text[32];
            std::snprintf(text, sizeof text, "C%07lld", (long long)id);
            clients.set("Client_ID", text);
            clients.set("Name", firm ? surname + " LLP" : surname + "/" + first[rng() % 8]);
            clients.set("Contact", firm ? contact : "");
            clients.set("Addr1", std::to_string(gSameNames ? made : int64_t(rng() % 900)) + " Main St");
            clients.set("City", "Springfield");
            clients.set("State", "Illinois");
            clients.set("Phone",
                        "555-" + std::to_string(gSameNames ? 1000000 + made : int64_t(1000 + rng() % 9000)));
            clients.set("Email_Address", surname + (gSameNames ? std::to_string(made) : "") + "@example.com");
            clients.set("Inactive", rng() % 4 == 0 ? "Y" : "N");
            clients.set("Date_Open", std::string("0").append(std::to_string(1 + rng() % 9)) + "/15/20" +
                                         std::to_string(10 + m));
            if (!clients.addRecordPF()) std::abort();
        }
    }
}

void removeFile(const char* base) {
    for (const char* ext : {".dat", ".idx"}) std::filesystem::remove(folder() + "/" + base + ext);
}

void BM_PlainCopy(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    for (auto _ : state) {
        removeFile("copy");
        const auto start = std::chrono::steady_clock::now();
        {
            PlainFile from("w9client", 0);
            PlainFile to("copy", CT_OPEN_EXCLUSIVE);
            for (bool more = from.stepRecord(CT_FIRST); more; more = from.stepRecord(CT_NEXT)) {
                to.rec()->copyFieldsWithSameName(*from.rec());
                if (!to.addRecordPF()) std::abort();
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gCopySeconds = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * gClients);
    state.counters["peak_MiB"] = peakMiB();
}

void BM_ContactPass(benchmark::State& state) {
    resetPeak();
    double seconds = 0;
    int32_t largest = 0;
    size_t contacts = 0;
    for (auto _ : state) {
        removeFile("w9cntact");
        const auto start = std::chrono::steady_clock::now();
        {
            PlainFile clients("w9client", 0);
            PassContactFile contactFile(0);
            contactFile.syncCount = 0;
            RelPtyNameMap clientNames, contactNames;
            ContactConvObj builder(&contactFile, nullptr, nullptr);
            builder.processClientFile(&clients, &clientNames, &contactNames);
            largest = builder.largestGroup;
            contacts = size_t(contactFile.recordCount());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double per = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * gClients);
    state.counters["peak_MiB"] = peakMiB();
    state.counters["contacts"] = double(contacts);
    state.counters["vs_copy"] = gCopySeconds > 0 ? per / gCopySeconds : 0;
    state.counters["sort_group_max"] = largest;
    state.counters["sort_group_KiB"] = double(largest) * double(sortKeyLen + 4) / 1024.0;
    ContactConvSortFile probe;
    state.counters["sort_buffer_MiB"] = double(probe.capacity()) * double(sortKeyLen + 4) / (1 << 20);
}

BENCHMARK(BM_PlainCopy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ContactPass)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::takeRecordCount(argc, argv, gClients);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--same-names") == 0) {
            gSameNames = true;
            for (int j = i; j < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (!hvchdir(folder())) return 1;
    gv->gvUserId = "MIGRAT16";
    gv->gvTempPath = folder() + "/";
    initializeDatabase(false);
    prepareClients();
    std::printf("prepared %lld client records\n", (long long)gClients);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    return 0;
}

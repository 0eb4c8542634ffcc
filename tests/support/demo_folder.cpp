// migrata_demo_folder [options] <folder>: writes a version-15 data folder of
// every system the program converts, with the version-16 programs installed
// beside it, for trying the conversion by hand or timing it.
//   --clients=N   clients (3 unless given; the client files hold at least
//                 their fixed and 24 made clients)
//   --years=N     years of each client's transactions in the files that hold
//                 them (0, the default: a sample record per client)
//   --ledgers=N   general-ledger clients besides the fixed three
//   --office=S    an office's folder at scale S (1: about 500 MB); the options
//                 above, given after it, change its parts
// A general-ledger client is kept beside the folder, in "<folder>-ledger",
// which its client list names by the absolute path; when that path is longer
// than the list has room for, the folder is written without it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/v15folder.h"
#include "support/v16programs.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: migrata_demo_folder [--office=SCALE] [--clients=N] [--years=N] [--ledgers=N] "
                 "<folder>\n");
    return 2;
}

// The number after "--name=" in arg, when arg is that option.
bool option(const char* arg, const char* name, double* value) {
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
    char* end = nullptr;
    *value = std::strtod(arg + length + 1, &end);
    if (end == arg + length + 1 || *end != '\0' || *value < 0 || *value > 1e6) *value = -1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    v15::Options options;
    // The office's clients and contacts, in both client files and in one alone.
    options.officeClients = true;
    const char* target = nullptr;
    for (int i = 1; i < argc; ++i) {
        double value = 0;
        if (option(argv[i], "--office", &value)) {
            if (value <= 0) return usage();
            options = v15::officeOptions(value);
        } else if (option(argv[i], "--clients", &value)) {
            if (value < 1) return usage();
            options.clientCount = int(value);
        } else if (option(argv[i], "--years", &value)) {
            if (value < 0) return usage();
            options.years = int(value);
        } else if (option(argv[i], "--ledgers", &value)) {
            if (value < 0) return usage();
            options.ledgerClients = int(value);
        } else if (argv[i][0] == '-' || target) {
            return usage();
        } else {
            target = argv[i];
        }
    }
    if (!target) return usage();
    // Named before the builder enters the folder.
    const std::string folder = std::filesystem::absolute(target).lexically_normal().string();
    const std::string outside = folder + "-ledger";
    if (outside.size() <= v15::kOutsideLedgerRoom)
        options.outsideLedger = outside;
    else
        std::fprintf(stderr,
                     "migrata_demo_folder: %s is longer than the client list's %zu characters; "
                     "the folder is written without a ledger client outside it\n",
                     outside.c_str(), v15::kOutsideLedgerRoom);
    v15::Written written;
    std::string why;
    if (!v15::buildDemoFolder(target, options, &written, &why)) {
        std::fprintf(stderr, "migrata_demo_folder: %s\n", why.c_str());
        return 1;
    }
    // The version-16 programs are installed before the conversion runs.
    if (!v15::writeV16Programs(folder, written.systems, &why)) {
        std::fprintf(stderr, "migrata_demo_folder: %s\n", why.c_str());
        return 1;
    }
    for (const std::string& system : written.systems) std::printf("%s\n", system.c_str());
    return 0;
}

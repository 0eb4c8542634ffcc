// Migrata: converts a law-office suite's data folder from version 15 to 16.
#include <cstdio>
#include <cstring>
#include <string>

#include "expressions/recevaluator.h"
#include "files/fileerror.h"
#include "records/ctfile.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: migrata [--data <folder>]\n"
                 "\n"
                 "Converts the data folder of the suite from the version-15 format to the\n"
                 "version-16 format, after backing it up.\n"
                 "\n"
                 "  --data <folder>  the suite's data folder (default: the current folder)\n"
                 "  --help           shows this text\n");
}

}  // namespace

int main(int argc, char** argv) {
    installFatalErrorHandling("Migrata");
    installFileLayerFatalHooks();
    installRecordLayerFatalHooks();
    installRecEvaluators();
    gv->gvProgramId = 20;
    gv->gvUserId = "MIGRAT16";
    gv->gvUserName = "Migrata";
    gv->gvPrivilegedUser = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
    }
    printUsage(stdout);
    return 0;
}

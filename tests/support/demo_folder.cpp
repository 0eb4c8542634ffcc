// migrata_demo_folder <folder>: writes a version-15 data folder of every
// system the program converts, with the version-16 programs installed beside
// it, for trying the conversion by hand.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/v15folder.h"
#include "support/v16programs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: migrata_demo_folder <folder>\n");
        return 2;
    }
    // Named before the builder enters the folder.
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    v15::Written written;
    std::string why;
    if (!v15::buildDemoFolder(argv[1], {}, &written, &why)) {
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

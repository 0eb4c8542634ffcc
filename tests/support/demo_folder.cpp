// migrata_demo_folder <folder>: writes a version-15 data folder of every
// system the program converts, for trying the conversion by hand.
#include <cstdio>
#include <string>

#include "support/v15folder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: migrata_demo_folder <folder>\n");
        return 2;
    }
    v15::Written written;
    std::string why;
    if (!v15::buildDemoFolder(argv[1], {}, &written, &why)) {
        std::fprintf(stderr, "migrata_demo_folder: %s\n", why.c_str());
        return 1;
    }
    for (const std::string& system : written.systems) std::printf("%s\n", system.c_str());
    return 0;
}

// The main of a fuzz target built without libFuzzer: runs the target once on
// every file named, and on every file of every folder named (its seed corpus
// and the inputs that once found a fault), so that ctest replays them under the
// build's sanitizers. A file that makes the target fail stops the run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/native.h"

namespace {

bool runFile(const std::string& path) {
    std::string bytes;
    if (int e = platform::native::readWhole(path, &bytes)) {
        std::fprintf(stderr, "%s: cannot be read (errno %d)\n", path.c_str(), e);
        return false;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int ran = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::vector<std::string> names;
        platform::native::Status st;
        if (platform::native::status(arg, &st) == 0 && st.directory) {
            if (int e = platform::native::listFolder(arg, &names)) {
                std::fprintf(stderr, "%s: cannot be listed (errno %d)\n", arg.c_str(), e);
                return 1;
            }
            std::sort(names.begin(), names.end());
            for (const std::string& n : names) {
                if (!runFile(arg + "/" + n)) return 1;
                ++ran;
            }
        } else {
            if (!runFile(arg)) return 1;
            ++ran;
        }
    }
    std::printf("%d inputs ran\n", ran);
    // An empty corpus proves nothing.
    return ran > 0 ? 0 : 1;
}

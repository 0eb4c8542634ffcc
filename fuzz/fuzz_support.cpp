/*
 * Gives the fuzz targets a per-process folder for their input files and turns fatal reports into
 * exceptions. The folder is made on first use, which also registers its removal at normal exit.
 * installHandler has to run before the code under test, or its reports do not arrive as Ended.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "runtime/errhandler.h"

namespace fuzzing {

namespace {

void removeScratch() { clearFolder(scratchFolder(), true); }

}  // namespace

const std::string& scratchFolder() {
    // Kept for the whole process: the clean-up at its end still needs it.
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* f = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/migrata-fuzz-" +
                                  std::to_string(::getpid()));
        platform::native::makeFolders(*f, 0700);
        std::atexit(removeScratch);
        return f;
    }();
    return *folder;
}

// Folders are recorded parent before child, so the reverse walk removes each one after its
// subfolders: out, out/a, out/a/b go as b, a, out.
void clearFolder(const std::string& folder, bool andFolder) {
    std::vector<std::string> stack = {folder}, folders;
    while (!stack.empty()) {
        const std::string at = stack.back();
        stack.pop_back();
        folders.push_back(at);
        std::vector<std::string> names;
        platform::native::listFolder(at, &names);
        for (const std::string& n : names) {
            const std::string path = at + "/" + n;
            platform::DirEntry e;
            if (platform::getEntry(path, &e) && e.isDirectory)
                stack.push_back(path);
            else
                platform::native::remove(path);
        }
    }
    // The starting folder is popped first, so it is the front entry.
    if (!andFolder) folders.erase(folders.begin());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) platform::removeDirectory(*it);
}

std::string writeScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    platform::File f;
    // Empty input still leaves an empty file; the path is returned even when opening fails.
    if (f.open(path, platform::File::Read | platform::File::Write, 0, platform::File::Disposition::CreateAlways) &&
        size > 0)
        f.write(data, size);
    return path;
}

namespace {

class Handler : public FatalErrorHandler {
public:
    int handle(int code, int16_t, const char*, bool) override {
        if (isSoftAssertCode(code) || code == hverr::CONSISTENCY_CHK) return 5;  // Ignore
        throw Ended{code};
    }
};

}  // namespace

void installHandler() {
    // Static because the handler is registered by address and must outlive this call.
    static Handler handler;
    setFatalErrorHandler(&handler);
}

}  // namespace fuzzing

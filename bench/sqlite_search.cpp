// migrata_sqlite_search [--records=N] [--keep=PATH]: the engine bench's plain
// SQLite search on its own, to check the bench's anchor apart from the bench.
// It makes the bench's plain table of N records (1,000,000 by default; without
// syncs, which a search never meets) unless PATH already holds one, then
// searches it as the bench does, in a child process that opens it afresh:
// two passes of the same 100,000 searches, the first into an empty page
// cache, the second over the cache the first filled. Each pass prints its
// CPU seconds, read calls and page faults a search. A third child first
// touches as much memory as the cache will take and gives it back to its heap,
// then searches: its fresh pass shows what the first pass pays for memory.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plain_records.h"

namespace {

using namespace benchrecords;

// The cache's pages taken and given back: the heap keeps them, touched.
void touchCacheMemory() {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::vector<char*> pages;
    for (int i = 0; i < (128 << 20) / 4096; ++i) {
        char* p = static_cast<char*>(std::malloc(4400));  // a page and SQLite's header for it
        if (!p) std::abort();
        std::memset(p, 1, 4400);
        pages.push_back(p);
    }
    for (char* p : pages) std::free(p);
}

void searchInChild(const char* what, const std::string& path, int64_t records, bool touchFirst) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        if (touchFirst) touchCacheMemory();
        const SearchPasses p = plainSearchPasses(path, records);
        for (const auto& [pass, cost] : {std::pair{"fresh", p.fresh}, std::pair{"warm", p.warm}})
            std::printf("%-28s %-6s %8.3f s CPU %8.2f reads %8.2f faults a search\n", what, pass,
                        cost.cpuSeconds, cost.reads / kSearches, cost.faults / kSearches);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    int64_t records = 1000000;
    benchsupport::takeRecordCount(argc, argv, records);
    std::string path;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--keep=", 7) == 0) path = argv[i] + 7;
    const bool scratch = path.empty();
    if (scratch) path = benchsupport::folder("migrata-sqlite-search") + "/plain.db";
    const bool made = !std::filesystem::exists(path);
    if (made) {
        std::printf("making %lld records in %s\n", (long long)records, path.c_str());
        makePlainTable(path, records, "OFF", [](int64_t) {});
    }
    std::printf("%d searches of the engine bench's plain table of %lld records\n", kSearches,
                (long long)records);
    searchInChild("opened afresh", path, records, false);
    searchInChild("opened afresh (once more)", path, records, false);
    searchInChild("after touching 128 MiB", path, records, true);
    if (scratch) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
    return 0;
}

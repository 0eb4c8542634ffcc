// Runs stopped at a disk write as a kill stops them: the writes of a whole run
// counted (and where its conversion steps fell among them), the same run in a
// child process that the nth write ends, and the data folder put back between
// stops.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/hvconvfile.h"
#include "platform/faults.h"
#include "records/ctsession.h"
#include "records/deftable.h"

namespace stoptest {

// The writes and flushes of a run, and the count reached at each conversion step.
struct Counted {
    int total = 0;
    std::vector<std::pair<std::string, int>> steps;
    // The count at the first step of that name at or after `from` writes; -1 when none.
    int at(const std::string& step, int from = 0) const {
        for (const auto& [name, n] : steps)
            if (name == step && n >= from) return n;
        return -1;
    }
};

inline Counted* gCounting = nullptr;

inline Counted countWrites(const std::function<void()>& run) {
    Counted counted;
    gCounting = &counted;
    {
        using platform::faults::Op;
        const platform::faults::Armed counting({{Op::WriteOrSync, "", 1 << 30}});
        gvConvStepHook = [](const char* step) { gCounting->steps.emplace_back(step, platform::faults::seen()[0]); };
        run();
        gvConvStepHook = nullptr;
        counted.total = platform::faults::seen()[0];
    }
    gCounting = nullptr;
    return counted;
}

// Runs `run` in a child process that its nth write or flush ends with
// SIGKILL; true when it ended so. Nothing of the engine stays open across.
inline bool stoppedAt(int nth, const std::function<void()>& run) {
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    const pid_t child = ::fork();
    if (child == 0) {
        initializeDatabase(false);
        using platform::faults::Op;
        platform::faults::arm({Op::WriteOrSync, "", nth, EIO, false, true});
        try {
            run();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    const bool waited = ::waitpid(child, &status, 0) == child;
    initializeDatabase(false);
    return waited && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Makes the folder `to` hold exactly what `from` holds.
inline void copyFolder(const std::string& from, const std::string& to) {
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    for (const auto& e : std::filesystem::directory_iterator(to)) std::filesystem::remove_all(e.path());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    initializeDatabase(false);
}

// Up to `count` stops spread evenly over the writes first..last, both included.
inline std::vector<int> spread(int first, int last, int count) {
    std::vector<int> out;
    if (last < first || count < 1) return out;
    for (int k = 0; k < count; ++k) {
        const int n = count == 1 ? first : first + int(int64_t(last - first) * k / (count - 1));
        if (out.empty() || out.back() != n) out.push_back(n);
    }
    return out;
}

}  // namespace stoptest

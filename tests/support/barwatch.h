// Watches a progress bar: records every report of how far a long piece of
// work got (done of total), so a test can tell whether the bar moved while the
// work ran and whether it claimed the end before the work was over.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct BarWatch {
    struct Report {
        int64_t done = 0;
        int64_t total = 0;
    };
    std::vector<Report> reports;

    void operator()(int64_t done, int64_t total) { reports.push_back({done, total}); }
    // A callback for the places that report through a std::function.
    auto callback() {
        return [this](int64_t done, int64_t total) { (*this)(done, total); };
    }

    // How many different positions the bar showed before its last report:
    // more than one means it moved while the work ran.
    size_t positionsBeforeEnd() const {
        std::set<int64_t> seen;
        for (size_t i = 0; i + 1 < reports.size(); ++i) seen.insert(reports[i].done);
        return seen.size();
    }
    // The first report before the last one that stood at or past its total
    // (an end shown while the work went on) or went back; "" when there is none.
    std::string fault() const {
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            const Report& r = reports[i];
            if (r.done >= r.total)
                return "report " + std::to_string(i) + " of " + std::to_string(reports.size()) + " shows " +
                       std::to_string(r.done) + " of " + std::to_string(r.total) + " before the end";
            if (i > 0 && r.done < reports[i - 1].done)
                return "report " + std::to_string(i) + " goes back from " +
                       std::to_string(reports[i - 1].done) + " to " + std::to_string(r.done);
        }
        return {};
    }
    // Whether the last report shows the bar full.
    bool endsFull() const { return !reports.empty() && reports.back().done == reports.back().total; }
};

}  // namespace testsupport

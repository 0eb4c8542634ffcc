// How many files an add packs at once, and writing a file that was packed ahead.
#include <sched.h>

#include <algorithm>

#include "backup/arqahead.h"

namespace arqdetail {

namespace {

int gPackWorkers = 0;  // 0: from the usable cores

}  // namespace

int packWorkers() {
    if (gPackWorkers > 0) return gPackWorkers;
    cpu_set_t set;
    unsigned cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

int addPackedAhead(Pass& pass, Request& q, PackAhead& ahead, bool* added) {
    std::shared_ptr<PackAhead::Job> job = ahead.take();
    Prepared& p = job->file;
    int rc = commitAdd(
        pass, q, p,
        [&](DataSink& sink) { return p.store ? packData(p.in, true, sink, 0) : ahead.replay(*job, sink); },
        added);
    if (rc == ARQ_OK) {
        // Written whole and its packing ended: a later job may open the same file.
        p.hold.close();
        p.in.close();
    }
    return rc;
}

}  // namespace arqdetail

void arqSetPackWorkers(int workers) { arqdetail::gPackWorkers = std::max(workers, 0); }

// How many files an add packs at once, and writing a file that was packed ahead.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "backup/arqahead.h"
#include "platform/native.h"
#include "platform/winerror.h"

namespace arqdetail {

namespace {

int gPackWorkers = 0;  // 0: from the usable cores

}  // namespace

// Atomic because pool threads add to it while the pass takes bytes back out and
// arqBytesPackedAhead reads it.
std::atomic<uint64_t> gBytesPackedAhead{0};

// A count that was set is used as it is; only the automatic one is held to 1 to 8, so 16 usable
// cores give 8.
int packWorkers() {
    if (gPackWorkers > 0) return gPackWorkers;
    cpu_set_t set;
    unsigned cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(CPU_COUNT(&set));
    // hardware_concurrency may itself answer 0, which the clamp below turns into 1.
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

SpillFile::~SpillFile() {
    file_.close();
    if (!kept_.empty()) platform::native::remove(kept_);
}

bool SpillFile::make(const std::string& folder, std::atomic<unsigned>& made) {
    // Each try takes a new number from the counter the pass's jobs share, so two jobs do not try
    // the same name.
    for (int tries = 0; tries < 100; tries++) {
        char name[48];
        std::snprintf(name, sizeof name, "/CX%u-%u.spl", unsigned(::getpid()), made++);
        const std::string path = folder + name;
        if (file_.open(path, platform::File::Read | platform::File::Write, 0,
                       platform::File::Disposition::CreateNew)) {
            // An open file stays usable after its name is removed. Where removal fails, the name
            // is kept for the destructor to try again.
            if (platform::native::remove(path) != 0) kept_ = path;
            return true;
        }
        // Only a name already taken is worth another number.
        if (platform::getLastError() != platform::ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool SpillFile::append(const std::string& folder, std::atomic<unsigned>& made, const AheadPiece& piece,
                       uint64_t* from, uint64_t* to) {
    if (broken_ || (!file_.isOpen() && !make(folder, made))) {
        broken_ = true;
        return false;
    }
    const uint64_t n = piece.bytes.size();
    // The record is the 13-byte head and then the bytes, with numbers stored low byte first: 65536
    // bytes make a record of 65549, their count stored as 00 00 01 00.
    record_.resize(kHead + n);
    record_[0] = uint8_t((piece.point ? 1 : 0) | (piece.report ? 2 : 0));
    for (int i = 0; i < 8; i++) record_[size_t(1 + i)] = uint8_t(piece.bytesRead >> (8 * i));
    for (int i = 0; i < 4; i++) record_[size_t(9 + i)] = uint8_t(n >> (8 * i));
    if (n > 0) std::memcpy(record_.data() + kHead, piece.bytes.data(), n);
    if (n > 0xFFFFFFFFu || !file_.writeAt(end_, record_.data(), record_.size())) {
        broken_ = true;
        return false;
    }
    *from = end_;
    // Moved only after a whole write, so a range handed out never covers a failed record.
    end_ += record_.size();
    *to = end_;
    return true;
}

// The pointer holds only until the next call, which may refill run_.
const uint8_t* SpillFile::bytesAt(uint64_t at, size_t n, uint64_t end) {
    if (at >= runAt_ && at - runAt_ <= run_.size() && run_.size() - (at - runAt_) >= n)
        return run_.data() + (at - runAt_);
    const size_t want = size_t(std::min<uint64_t>(end - at, std::max(kReadRun, n)));
    run_.resize(want);
    size_t got = 0;
    if (!file_.readAt(at, run_.data(), want, &got) || got != want) {
        run_.clear();
        return nullptr;
    }
    runAt_ = at;
    return run_.data();
}

bool SpillFile::read(uint64_t* at, uint64_t end, AheadPiece* piece) {
    if (end < *at || end - *at < kHead) return false;
    const uint8_t* head = bytesAt(*at, kHead, end);
    if (!head) return false;
    uint64_t bytesRead = 0, n = 0;
    for (int i = 0; i < 8; i++) bytesRead |= uint64_t(head[1 + i]) << (8 * i);
    for (int i = 0; i < 4; i++) n |= uint64_t(head[9 + i]) << (8 * i);
    // Kept to the run the record lies in, whatever the file holds.
    if (n > end - *at - kHead) return false;
    // The head is used up before bytesAt is called again, since that call can overwrite the run it
    // points into.
    piece->point = (head[0] & 1) != 0;
    piece->report = (head[0] & 2) != 0;
    piece->bytesRead = bytesRead;
    piece->bytes.resize(size_t(n));
    if (n > 0) {
        const uint8_t* bytes = bytesAt(*at + kHead, size_t(n), end);
        if (!bytes) return false;
        std::memcpy(piece->bytes.data(), bytes, size_t(n));
    }
    *at += kHead + n;
    return true;
}

int addPackedAhead(Pass& pass, Request& q, PackAhead& ahead, bool* added) {
    std::shared_ptr<PackAhead::Job> job = ahead.take();
    Prepared& p = job->file;
    int rc = commitAdd(
        pass, q, p,
        [&](DataSink& sink) { return p.store ? packData(p.in, true, sink, 0) : ahead.replay(*job, sink); },
        added);
    // After a failure a pool thread may still be reading p.in, so the files are left open here.
    if (rc == ARQ_OK) {
        // Written whole and its packing ended: a later job may open the same file.
        p.hold.close();
        p.in.close();
    }
    return rc;
}

}  // namespace arqdetail

// A negative count becomes 0, the automatic choice.
void arqSetPackWorkers(int workers) { arqdetail::gPackWorkers = std::max(workers, 0); }

uint64_t arqBytesPackedAhead() { return arqdetail::gBytesPackedAhead.load(); }

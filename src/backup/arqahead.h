// Packing ahead: an add pass's files packed on a few threads while the pass writes them in turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/arqpack.h"

namespace arqdetail {

// How many files an add packs at once (arqSetPackWorkers, else the usable cores).
int packWorkers();

// What arqBytesPackedAhead answers.
extern std::atomic<uint64_t> gBytesPackedAhead;

// A few threads that run tasks in the order they were handed in.
class PackPool {
public:
    explicit PackPool(int threads) {
        for (int i = 0; i < threads; i++) threads_.emplace_back([this] { run(); });
    }
    // Tasks not yet started are dropped; running ones end first.
    ~PackPool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void submit(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (stop_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// What packing a file ahead hands the pass: a run of data, then a progress
// point or a restart; or a run of pieces in the job's spill file.
struct AheadPiece {
    std::vector<uint8_t> bytes;
    bool point = false;  // a progress and cancel point after the bytes
    bool report = false;
    uint64_t bytesRead = 0;
    bool restart = false;
    uint64_t spillFrom = 0, spillTo = 0;  // spilled pieces at [spillFrom, spillTo)
    bool dropBytes = false;               // spilled before a restart: only the points count
};

// The pieces of a file packed ahead that had no room in memory, on the disk in
// a file of its own beside the archive's work file. The file's name goes as
// soon as it is made, so nothing of it outlasts the pass, however that ends.
// One thread appends, the pass reads what was appended.
class SpillFile {
public:
    SpillFile() = default;
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();
    // True once the file could not be made or written: the job then waits for room.
    bool broken() const { return broken_; }
    // Appends the piece (making the file in `folder` first) as a record at
    // [*from, *to): a flags byte (1 point, 2 reported), the bytes read
    // at the point, the count of bytes and the bytes.
    bool append(const std::string& folder, std::atomic<unsigned>& made, const AheadPiece& piece, uint64_t* from,
                uint64_t* to);
    // Reads the record at *at, which ends at or before `end`, and moves *at past it.
    bool read(uint64_t* at, uint64_t end, AheadPiece* piece);

private:
    static constexpr size_t kHead = 13;
    static constexpr size_t kReadRun = 256 * 1024;
    bool make(const std::string& folder, std::atomic<unsigned>& made);
    // The n bytes at `at`, which lie before `end`: from the run last read when
    // it holds them, else from a new run read from `at` on (up to kReadRun
    // bytes, or n, and never past `end`). Null when the file cannot give them.
    const uint8_t* bytesAt(uint64_t at, size_t n, uint64_t end);
    platform::File file_;
    std::string kept_;  // a name that could not be removed at once
    uint64_t end_ = 0;
    bool broken_ = false;
    std::vector<uint8_t> record_;
    std::vector<uint8_t> run_;  // the records read last, from runAt_ on
    uint64_t runAt_ = 0;
};

// Files packed ahead of the one the pass is writing, each on a pool thread, and
// written to the archive by the pass in their turn with their progress and
// cancel points replayed, so the archive and the events are those of packing
// one file after another. A file keeps its unwritten packed bytes in memory up
// to kFileBytes, and the files but the one being written all together up to
// kAheadBytes; beyond that a file's pieces go to its spill file until there is
// room again, so the memory stays the same however large the folder and a
// thread never waits for the pass while its file is not yet the one written.
// Where a spill file cannot be made or written the file waits for its turn
// instead. At most kAheadFiles files are open ahead.
class PackAhead {
public:
    static constexpr size_t kFileBytes = size_t(256) << 10;
    static constexpr size_t kAheadBytes = size_t(1) << 20;
    static constexpr size_t kAheadFiles = 64;
    static constexpr size_t kPieceBytes = 64 * 1024;

    using Piece = AheadPiece;

    struct Job {
        Prepared file;
        std::deque<Piece> pieces;  // guarded by the PackAhead's mutex
        size_t buffered = 0;
        bool done = false;
        PackResult result;
        SpillFile spill;  // written by the job's thread, read by the pass
        // Its input read while it was not the file being written, counted in
        // gBytesPackedAhead (set under the mutex until it is the head, then
        // left alone), and how much of that the pass has taken back as it
        // replayed the progress points.
        uint64_t countedAhead = 0;
        uint64_t takenBack = 0;
    };

    PackAhead(const Pass& pass, std::vector<Request>& queue, int workers)
        : pass_(pass),
          queue_(queue),
          paths_(queue.size()),
          expanded_(queue.size(), false),
          limit_(std::max(kAheadFiles, size_t(workers) * 2)),
          cores_(workers),
          spillFolder_(parentOf(st().workNative)),
          pool_(std::make_unique<PackPool>(workers)) {
        next_ = firstFrom(0);
    }

    ~PackAhead() {
        {
            std::lock_guard<std::mutex> lock(m_);
            cancel_ = true;
        }
        space_.notify_all();
        pool_.reset();
        // What the files not written, or not written whole, read ahead is no progress.
        gBytesPackedAhead -= counted_ - takenBack_;
    }

    // The files of an add request, expanded once for the pass and this look-ahead.
    const std::vector<std::string>& pathsOf(size_t request) {
        if (!expanded_[request]) {
            paths_[request] = expand(queue_[request]);
            expanded_[request] = true;
        }
        return paths_[request];
    }

    // The job of the next file of the pass (files come in request and path order).
    std::shared_ptr<Job> take() {
        {
            std::lock_guard<std::mutex> lock(m_);
            head_ = nullptr;
        }
        fill();
        std::shared_ptr<Job> job = std::move(ahead_.front());
        ahead_.pop_front();
        {
            std::lock_guard<std::mutex> lock(m_);
            head_ = job.get();
        }
        space_.notify_all();
        return job;
    }

    // Hands the job's data to the sink as it comes; the job's result, or the
    // sink's failure (the later files are then cancelled by the destructor).
    PackResult replay(Job& job, DataSink& sink) {
        const PackResult result = replayPieces(job, sink);
        takeBack(job, job.countedAhead);
        return result;
    }

private:
    PackResult replayPieces(Job& job, DataSink& sink) {
        int method = 2;
        for (;;) {
            std::deque<Piece> pieces;
            bool done = false;
            {
                std::unique_lock<std::mutex> lock(m_);
                ready_.wait(lock, [&] { return job.done || !job.pieces.empty(); });
                pieces.swap(job.pieces);
                total_ -= job.buffered;
                job.buffered = 0;
                done = job.done;
            }
            space_.notify_all();
            for (Piece& piece : pieces) {
                if (piece.spillTo > piece.spillFrom) {
                    if (int rc = replaySpilled(job, piece, sink)) return {rc, method};
                    continue;
                }
                if (piece.restart) {
                    method = 1;
                    if (int rc = sink.restart()) return {rc, method};
                }
                if (int rc = hand(job, piece, sink)) return {rc, method};
            }
            if (done) return job.result;
        }
    }

    // Takes a job's input read ahead back out of the count, up to `upTo`
    // bytes of it, as the pass reports those bytes itself.
    void takeBack(Job& job, uint64_t upTo) {
        const uint64_t to = std::min(upTo, job.countedAhead);
        if (to <= job.takenBack) return;
        gBytesPackedAhead -= to - job.takenBack;
        takenBack_ += to - job.takenBack;
        job.takenBack = to;
    }

    // Hands one piece in memory to the sink: 0, or the failure's code.
    int hand(Job& job, const Piece& piece, DataSink& sink) {
        if (!piece.bytes.empty() && !sink.bytes(piece.bytes.data(), piece.bytes.size())) return sink.failure();
        if (piece.point) {
            takeBack(job, piece.bytesRead);
            if (!sink.progress(piece.bytesRead, piece.report)) return ARQ_CANCELLED;
        }
        return ARQ_OK;
    }

    // Hands a spilled run of pieces to the sink, read back one at a time.
    int replaySpilled(Job& job, const Piece& run, DataSink& sink) {
        Piece piece;
        for (uint64_t at = run.spillFrom; at < run.spillTo;) {
            if (!job.spill.read(&at, run.spillTo, &piece)) return ARQ_READ_ERROR;
            if (run.dropBytes) piece.bytes.clear();
            if (int rc = hand(job, piece, sink)) return rc;
        }
        return ARQ_OK;
    }

    // Where a pool thread puts a job's data.
    class JobSink : public DataSink {
    public:
        JobSink(PackAhead& owner, Job& job) : owner_(owner), job_(job) {}
        bool bytes(const uint8_t* data, size_t n) override {
            pending_.insert(pending_.end(), data, data + n);
            if (pending_.size() >= 65536) return publish(Piece{});
            return !owner_.cancel_;
        }
        bool progress(uint64_t bytesRead, bool report) override {
            Piece p;
            p.point = true;
            p.report = report;
            p.bytesRead = bytesRead;
            return publish(std::move(p));
        }
        int restart() override {
            // Packed bytes the pass has not taken yet are never written; their
            // progress points still come.
            pending_.clear();
            std::lock_guard<std::mutex> lock(owner_.m_);
            for (Piece& p : job_.pieces) {
                std::vector<uint8_t>().swap(p.bytes);
                p.dropBytes = true;
            }
            owner_.total_ -= job_.buffered;
            job_.buffered = 0;
            Piece p;
            p.restart = true;
            job_.pieces.push_back(std::move(p));
            return ARQ_OK;
        }
        int failure() const override { return 0; }
        void finish(PackResult result) {
            {
                std::lock_guard<std::mutex> lock(owner_.m_);
                if (!pending_.empty()) {
                    Piece p;
                    p.bytes.swap(pending_);
                    job_.buffered += p.bytes.size();
                    owner_.total_ += p.bytes.size();
                    job_.pieces.push_back(std::move(p));
                }
                job_.result = result;
                job_.done = true;
            }
            owner_.ready_.notify_all();
        }

    private:
        // Puts a piece in memory while there is room; else, unless the job is
        // the one being written, in its spill file; else waits for room.
        bool publish(Piece p) {
            p.bytes.swap(pending_);
            std::unique_lock<std::mutex> lock(owner_.m_);
            if (p.point && owner_.head_ != &job_ && p.bytesRead > job_.countedAhead) {
                owner_.countAhead(p.bytesRead - job_.countedAhead);
                job_.countedAhead = p.bytesRead;
            }
            for (;;) {
                if (owner_.cancel_) return false;
                const bool head = owner_.head_ == &job_;
                if (job_.buffered < kFileBytes && (head || owner_.total_ < kAheadBytes)) break;
                if (!head && !job_.spill.broken()) {
                    lock.unlock();
                    uint64_t from = 0, to = 0;
                    const bool spilled = job_.spill.append(owner_.spillFolder_, owner_.spillCount_, p, &from, &to);
                    lock.lock();
                    if (spilled) {
                        Piece* last = job_.pieces.empty() ? nullptr : &job_.pieces.back();
                        if (last && last->spillTo == from && last->spillTo > last->spillFrom && !last->dropBytes) {
                            last->spillTo = to;
                        } else {
                            Piece run;
                            run.spillFrom = from;
                            run.spillTo = to;
                            job_.pieces.push_back(std::move(run));
                        }
                        owner_.ready_.notify_all();
                        return !owner_.cancel_;
                    }
                    continue;
                }
                owner_.space_.wait(lock);
            }
            // The pass is woken once kWakeBytes of packed bytes or kWakePoints
            // points have come since it last was, not for each piece: it takes
            // whatever has come when it wakes, and the job's end wakes it for the rest.
            quietBytes_ += p.bytes.size();
            const bool wake = quietBytes_ >= kWakeBytes || ++quietPoints_ >= kWakePoints;
            job_.buffered += p.bytes.size();
            owner_.total_ += p.bytes.size();
            job_.pieces.push_back(std::move(p));
            if (wake) {
                quietBytes_ = 0;
                quietPoints_ = 0;
                owner_.ready_.notify_all();
            }
            return true;
        }
        static constexpr size_t kWakeBytes = 64 * 1024;
        static constexpr int kWakePoints = 16;
        PackAhead& owner_;
        Job& job_;
        std::vector<uint8_t> pending_;
        size_t quietBytes_ = 0;  // packed bytes and points put since the pass was last woken
        int quietPoints_ = 0;
    };

    void countAhead(uint64_t n) {
        counted_ += n;
        gBytesPackedAhead += n;
    }

    // The first (request, path) at or after `request` (a request without paths is skipped).
    std::pair<size_t, size_t> firstFrom(size_t request) {
        for (size_t i = request; i < queue_.size(); i++)
            if (queue_[i].kind == 1 && !pathsOf(i).empty()) return {i, 0};
        return {queue_.size(), 0};
    }

    // One search thread a file while the pool's files keep the cores busy; a
    // large file packed while cores are idle (the last files of a pass) takes
    // up to four, in pieces of kPieceBytes (the packed bytes stay the same).
    // Asked again before each segment of the file's search, with the threads the
    // file held until then given back first, so cores that fall idle while it
    // is packed join it and a file started later takes them back.
    int searchThreads(uint64_t size, uint64_t from, int* held) {
        std::lock_guard<std::mutex> lock(lend_);
        busy_ -= *held;
        const int spare = cores_ - busy_;
        const uint64_t left = size > from ? size - from : 0;
        int threads = 1;
        if (left >= 2 * kPieceBytes && spare > 1)
            threads = int(std::min<uint64_t>({4, uint64_t(spare), left / kPieceBytes}));
        busy_ += threads;
        *held = threads;
        return threads;
    }

    void giveBack(int* held) {
        std::lock_guard<std::mutex> lock(lend_);
        busy_ -= *held;
        *held = 0;
    }

    bool busy(dev_t dev, ino_t ino) const {
        for (const auto& job : ahead_)
            if (job->file.kind == Prepared::Add && job->file.dev == dev && job->file.ino == ino) return true;
        return false;
    }

    // Opens files ahead and hands them to the pool, up to the limit. A file
    // still being added by an earlier job waits until that one is written.
    void fill() {
        while (ahead_.size() < limit_ && next_.first < queue_.size()) {
            auto job = std::make_shared<Job>();
            const std::string& path = paths_[next_.first][next_.second];
            if (!prepareAdd(pass_, path, job->file, [this](dev_t d, ino_t i) { return busy(d, i); })) break;
            // A stored file has nothing to pack: the pass copies it in its turn.
            if (job->file.kind == Prepared::Add && !job->file.store) {
                pool_->submit([this, job] {
                    JobSink sink(*this, *job);
                    if (cancel_) return sink.finish(PackResult{ARQ_CANCELLED});
                    int held = 0;
                    const uint64_t size = job->file.rec.unpackedSize;
                    PackResult result;
                    try {
                        result = packData(job->file.in, false, sink, 1, kPieceBytes, [&](uint64_t from) {
                            return searchThreads(size, from, &held);
                        });
                    } catch (const std::bad_alloc&) {
                        result = PackResult{ARQ_NO_MEMORY};
                    }
                    giveBack(&held);
                    sink.finish(result);
                });
            }
            ahead_.push_back(std::move(job));
            if (++next_.second >= paths_[next_.first].size()) next_ = firstFrom(next_.first + 1);
        }
    }

    const Pass& pass_;
    std::vector<Request>& queue_;
    std::vector<std::vector<std::string>> paths_;
    std::vector<bool> expanded_;
    size_t limit_;
    std::pair<size_t, size_t> next_;
    std::deque<std::shared_ptr<Job>> ahead_;
    std::mutex m_;
    std::condition_variable ready_, space_;
    std::atomic<bool> cancel_{false};
    const int cores_;
    std::mutex lend_;
    int busy_ = 0;  // search threads of the files being packed (under lend_)
    Job* head_ = nullptr;       // the job the pass writes now
    // What this look-ahead added to gBytesPackedAhead, and took back out on the pass's thread.
    std::atomic<uint64_t> counted_{0};
    uint64_t takenBack_ = 0;
    size_t total_ = 0;          // unwritten bytes of all jobs
    const std::string spillFolder_;
    std::atomic<unsigned> spillCount_{0};
    std::unique_ptr<PackPool> pool_;
};

// Adds the next file of the pass, packed ahead by the pool.
int addPackedAhead(Pass& pass, Request& q, PackAhead& ahead, bool* added);

}  // namespace arqdetail

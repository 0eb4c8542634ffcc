// Packing ahead: an add pass's files packed on a few threads while the pass writes them in turn.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "backup/arqpack.h"

namespace arqdetail {

// How many files an add packs at once (arqSetPackWorkers, else the usable cores).
int packWorkers();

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

// Files packed ahead of the one the pass is writing, each on a pool thread into
// memory, and written to the archive by the pass in their turn with their
// progress and cancel points replayed, so the archive and the events are those
// of packing one file after another. A file whose unwritten packed bytes reach
// kFileBytes, or any but the one being written while all files' unwritten bytes
// reach kAheadBytes, waits for its turn, which bounds the memory however large
// the folder; at most kAheadFiles files are open ahead.
class PackAhead {
public:
    static constexpr size_t kFileBytes = size_t(1) << 20;
    static constexpr size_t kAheadBytes = size_t(4) << 20;
    static constexpr size_t kAheadFiles = 64;
    static constexpr size_t kPieceBytes = 64 * 1024;

    // A run of data, then a progress point or a restart.
    struct Piece {
        std::vector<uint8_t> bytes;
        bool point = false;  // a progress and cancel point after the bytes
        bool report = false;
        uint64_t bytesRead = 0;
        bool restart = false;
    };

    struct Job {
        Prepared file;
        std::deque<Piece> pieces;  // guarded by the PackAhead's mutex
        size_t buffered = 0;
        bool done = false;
        PackResult result;
    };

    PackAhead(const Pass& pass, std::vector<Request>& queue, int workers)
        : pass_(pass),
          queue_(queue),
          paths_(queue.size()),
          expanded_(queue.size(), false),
          limit_(std::max(kAheadFiles, size_t(workers) * 2)),
          cores_(workers),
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
                if (piece.restart) {
                    method = 1;
                    if (int rc = sink.restart()) return {rc, method};
                }
                if (!piece.bytes.empty() && !sink.bytes(piece.bytes.data(), piece.bytes.size()))
                    return {sink.failure(), method};
                if (piece.point && !sink.progress(piece.bytesRead, piece.report))
                    return {ARQ_CANCELLED, method};
            }
            if (done) return job.result;
        }
    }

private:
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
            for (Piece& p : job_.pieces) std::vector<uint8_t>().swap(p.bytes);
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
        bool publish(Piece p) {
            p.bytes.swap(pending_);
            std::unique_lock<std::mutex> lock(owner_.m_);
            job_.buffered += p.bytes.size();
            owner_.total_ += p.bytes.size();
            job_.pieces.push_back(std::move(p));
            owner_.ready_.notify_all();
            owner_.space_.wait(lock, [&] {
                return owner_.cancel_ ||
                       (job_.buffered < kFileBytes && (owner_.head_ == &job_ || owner_.total_ < kAheadBytes));
            });
            return !owner_.cancel_;
        }
        PackAhead& owner_;
        Job& job_;
        std::vector<uint8_t> pending_;
    };

    // The first (request, path) at or after `request` (a request without paths is skipped).
    std::pair<size_t, size_t> firstFrom(size_t request) {
        for (size_t i = request; i < queue_.size(); i++)
            if (queue_[i].kind == 1 && !pathsOf(i).empty()) return {i, 0};
        return {queue_.size(), 0};
    }

    // One search thread a file while the pool's files keep the cores busy; a
    // large file packed while cores are idle (the last files of a pass) takes
    // up to four, in pieces of kPieceBytes (the packed bytes stay the same).
    int searchThreads(uint64_t size) {
        const int spare = cores_ - busy_.load();
        int threads = 1;
        if (size >= 2 * kPieceBytes && spare > 1)
            threads = int(std::min<uint64_t>({4, uint64_t(spare), size / kPieceBytes}));
        busy_ += threads;
        return threads;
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
                    const int threads = searchThreads(job->file.rec.unpackedSize);
                    PackResult result;
                    try {
                        result = packData(job->file.in, false, sink, threads, kPieceBytes);
                    } catch (const std::bad_alloc&) {
                        result = PackResult{ARQ_NO_MEMORY};
                    }
                    busy_ -= threads;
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
    std::atomic<int> busy_{0};  // search threads of the files being packed
    Job* head_ = nullptr;       // the job the pass writes now
    size_t total_ = 0;          // unwritten bytes of all jobs
    std::unique_ptr<PackPool> pool_;
};

// Adds the next file of the pass, packed ahead by the pool.
int addPackedAhead(Pass& pass, Request& q, PackAhead& ahead, bool* added);

}  // namespace arqdetail

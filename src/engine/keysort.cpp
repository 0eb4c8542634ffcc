#include "engine/keysort.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <queue>

#include "platform/faults.h"

namespace engine::detail {

namespace {

// What reading a run back holds of it at a time.
constexpr size_t kReadChunk = 256 * 1024;
// What a run collects before it goes to the disk.
constexpr size_t kWriteChunk = 1024 * 1024;

bool less(std::string_view a, int64_t ridA, std::string_view b, int64_t ridB) {
    const int c = a.compare(b);
    return c != 0 ? c < 0 : ridA < ridB;
}

void putNumber(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(char(value >> (8 * i)));
}

uint64_t getNumber(const char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(uint8_t(p[i])) << (8 * i);
    return v;
}

// One run read back from the work file in chunks.
class RunReader {
public:
    RunReader(int fd, int64_t at, int64_t bytes) : fd_(fd), at_(at), end_(at + bytes) {}

    // The next key, or false at the run's end (*error set when reading failed).
    bool next(int* error) {
        pos_ += length_;
        length_ = 0;
        if (!fill(4, error)) return false;
        const size_t keyLength = size_t(getNumber(buf_.data() + pos_, 4));
        if (!fill(4 + keyLength + 8, error)) {
            if (!*error) *error = EIO;  // a run cut short
            return false;
        }
        key = std::string_view(buf_.data() + pos_ + 4, keyLength);
        rid = int64_t(getNumber(buf_.data() + pos_ + 4 + keyLength, 8));
        length_ = 4 + keyLength + 8;
        return true;
    }

    std::string_view key;
    int64_t rid = 0;

private:
    // At least need bytes from pos_ on in the buffer; false at the run's end.
    bool fill(size_t need, int* error) {
        if (buf_.size() - pos_ >= need) return true;
        buf_.erase(0, pos_);
        pos_ = 0;
        while (buf_.size() < need && at_ < end_) {
            const size_t want = size_t(std::min<int64_t>(int64_t(std::max(need, kReadChunk)), end_ - at_));
            const size_t had = buf_.size();
            buf_.resize(had + want);
            const ssize_t n = ::pread(fd_, buf_.data() + had, want, at_);
            if (n <= 0) {
                *error = n < 0 ? errno : EIO;
                return false;
            }
            buf_.resize(had + size_t(n));
            at_ += n;
        }
        return buf_.size() >= need;
    }

    int fd_;
    int64_t at_, end_;
    std::string buf_;
    size_t pos_ = 0, length_ = 0;
};

}  // namespace

KeySort::KeySort(size_t indexes, size_t budgetBytes, std::string workPath)
    : indexes_(indexes),
      budget_(std::min<size_t>(budgetBytes, size_t(1) << 30)),
      workPath_(std::move(workPath)) {}

void KeySort::reserve(size_t index, size_t keys, size_t keyBytes) {
    Keys& k = indexes_[index];
    k.entries.reserve(std::min(keys, budget_ / sizeof(Entry) + 1));
    k.arena.reserve(std::min(keyBytes, budget_ + 1));
}

int KeySort::add(size_t index, std::string_view key, int64_t rid) {
    Keys& k = indexes_[index];
    k.sorted = false;
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = head << 8 | (i < key.size() ? uint8_t(key[i]) : 0);
    k.entries.push_back({head, uint32_t(k.arena.size()), uint32_t(key.size()), rid});
    k.arena.append(key);
    held_ += key.size() + sizeof(Entry);
    return held_ > budget_ ? spill() : 0;
}

void KeySort::sortHeld(size_t index) { sort(indexes_[index]); }

void KeySort::sort(Keys& k) {
    if (k.sorted) return;
    k.sorted = true;
    const char* arena = k.arena.data();
    std::sort(k.entries.begin(), k.entries.end(), [arena](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head;
        return less(std::string_view(arena + a.offset, a.length), a.rid,
                    std::string_view(arena + b.offset, b.length), b.rid);
    });
}

int KeySort::write(const char* data, size_t size) {
    if (int e = platform::faults::check(platform::faults::Op::Write, workPath_)) return e;
    while (size > 0) {
        const ssize_t n = ::pwrite(work_.get(), data, size, workEnd_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        data += n;
        size -= size_t(n);
        workEnd_ += n;
    }
    return 0;
}

int KeySort::spill() {
    if (work_.get() < 0) {
        if (int e = work_.open(workPath_, O_RDWR | O_CREAT | O_EXCL)) return e;
        platform::native::remove(workPath_);
    }
    for (Keys& k : indexes_) {
        if (k.entries.empty()) continue;
        sort(k);
        Run run{workEnd_, 0};
        out_.clear();
        for (const Entry& e : k.entries) {
            putNumber(&out_, e.length, 4);
            out_.append(k.arena, e.offset, e.length);
            putNumber(&out_, uint64_t(e.rid), 8);
            if (out_.size() >= kWriteChunk) {
                if (int err = write(out_.data(), out_.size())) return err;
                out_.clear();
            }
        }
        if (int err = write(out_.data(), out_.size())) return err;
        run.bytes = workEnd_ - run.at;
        k.runs.push_back(run);
        k.entries.clear();
        k.arena.clear();
    }
    held_ = 0;
    return 0;
}

int KeySort::read(size_t index, const std::function<bool(std::string_view key, int64_t rid)>& each) {
    Keys& k = indexes_[index];
    sort(k);
    const char* arena = k.arena.data();
    int error = 0;
    if (k.runs.empty()) {
        for (const Entry& e : k.entries) {
            if (!each(std::string_view(arena + e.offset, e.length), e.rid)) break;
        }
    } else {
        // The runs and the keys still in memory, merged: source 0 is memory.
        std::vector<RunReader> readers;
        readers.reserve(k.runs.size());
        for (const Run& r : k.runs) readers.emplace_back(work_.get(), r.at, r.bytes);
        size_t memory = 0;
        std::string_view memKey;
        int64_t memRid = 0;
        auto current = [&](size_t source, std::string_view* key, int64_t* rid) {
            if (source == 0) {
                *key = memKey;
                *rid = memRid;
            } else {
                *key = readers[source - 1].key;
                *rid = readers[source - 1].rid;
            }
        };
        auto advance = [&](size_t source) {
            if (source > 0) return readers[source - 1].next(&error);
            if (memory >= k.entries.size()) return false;
            const Entry& e = k.entries[memory++];
            memKey = std::string_view(arena + e.offset, e.length);
            memRid = e.rid;
            return true;
        };
        auto later = [&](size_t a, size_t b) {
            std::string_view ka, kb;
            int64_t ra = 0, rb = 0;
            current(a, &ka, &ra);
            current(b, &kb, &rb);
            return less(kb, rb, ka, ra);
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
        for (size_t s = 0; s <= readers.size() && !error; ++s) {
            if (advance(s)) heap.push(s);
        }
        while (!heap.empty() && !error) {
            const size_t s = heap.top();
            heap.pop();
            std::string_view key;
            int64_t rid = 0;
            current(s, &key, &rid);
            if (!each(key, rid)) break;
            if (advance(s)) heap.push(s);
        }
    }
    held_ -= std::min(held_, k.arena.size() + k.entries.size() * sizeof(Entry));
    k = Keys();
    return error;
}

}  // namespace engine::detail

#include "engine/keysort.h"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <cstdint>

#include "platform/native.h"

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
    RunReader(int fd, const std::string& path, int64_t at, int64_t bytes)
        : fd_(fd), path_(path), at_(at), end_(at + bytes) {}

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
            size_t got = 0;
            const int err =
                platform::native::readAt(fd_, path_, uint64_t(at_), buf_.data() + had, want, &got);
            if (err != 0 || got == 0) {
                *error = err != 0 ? err : EIO;
                return false;
            }
            buf_.resize(had + got);
            at_ += int64_t(got);
        }
        return buf_.size() >= need;
    }

    int fd_;
    const std::string& path_;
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
    // Runs only ever go at the end: the descriptor's own position is the end.
    if (int e = platform::native::write(work_.get(), workPath_, data, size)) return e;
    workEnd_ += int64_t(size);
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

// The runs of an index and its keys still in memory, merged: source 0 is
// memory, source s > 0 the run s - 1. The heap holds every source that has a
// key, the least on top; the source whose key was given last is advanced only
// at the next call, since its key lives in its buffer until then.
struct KeySort::Reader::Merge {
    std::vector<RunReader> readers;
    std::vector<size_t> heap;
    std::string_view memKey;
    int64_t memRid = 0;
    static constexpr size_t kNone = SIZE_MAX;
    bool started = false;
    size_t given = kNone;  // the source whose key was given last

    std::string_view key(size_t s) const { return s == 0 ? memKey : readers[s - 1].key; }
    int64_t rid(size_t s) const { return s == 0 ? memRid : readers[s - 1].rid; }
    // Whether source a's key comes after source b's (the heap's order).
    bool later(size_t a, size_t b) const { return less(key(b), rid(b), key(a), rid(a)); }
    void push(size_t s) {
        heap.push_back(s);
        std::push_heap(heap.begin(), heap.end(), [this](size_t a, size_t b) { return later(a, b); });
    }
    size_t pop() {
        std::pop_heap(heap.begin(), heap.end(), [this](size_t a, size_t b) { return later(a, b); });
        const size_t s = heap.back();
        heap.pop_back();
        return s;
    }
};

KeySort::Reader::Reader(KeySort& sort, size_t index) : sort_(sort), index_(index) {
    Keys& k = sort_.indexes_[index_];
    sort_.sort(k);
    if (k.runs.empty()) return;
    merge_ = std::make_unique<Merge>();
    merge_->readers.reserve(k.runs.size());
    for (const Run& r : k.runs)
        merge_->readers.emplace_back(sort_.work_.get(), sort_.workPath_, r.at, r.bytes);
    merge_->heap.reserve(k.runs.size() + 1);
}

KeySort::Reader::~Reader() {
    Keys& k = sort_.indexes_[index_];
    sort_.held_ -= std::min(sort_.held_, k.arena.size() + k.entries.size() * sizeof(Entry));
    k = Keys();
}

bool KeySort::Reader::next(std::string_view* key, int64_t* rid) {
    const Keys& k = sort_.indexes_[index_];
    // The next key held in memory into *key and *rid, or false.
    auto fromMemory = [&](std::string_view* key, int64_t* rid) {
        if (memory_ >= k.entries.size()) return false;
        const Entry& e = k.entries[memory_++];
        *key = std::string_view(k.arena.data() + e.offset, e.length);
        *rid = e.rid;
        return true;
    };
    if (!merge_) return fromMemory(key, rid);
    Merge& m = *merge_;
    if (error_ != 0) return false;
    // Each source's advance: memory's, or a run's.
    auto advance = [&](size_t s) {
        return s == 0 ? fromMemory(&m.memKey, &m.memRid) : m.readers[s - 1].next(&error_);
    };
    if (!m.started) {
        m.started = true;
        for (size_t s = 0; s <= m.readers.size() && error_ == 0; ++s) {
            if (advance(s)) m.push(s);
        }
    } else if (m.given != Merge::kNone && advance(m.given)) {
        m.push(m.given);
    }
    m.given = Merge::kNone;
    if (error_ != 0 || m.heap.empty()) return false;
    m.given = m.pop();
    *key = m.key(m.given);
    *rid = m.rid(m.given);
    return true;
}

int KeySort::read(size_t index, const std::function<bool(std::string_view key, int64_t rid)>& each) {
    Reader reader(*this, index);
    std::string_view key;
    int64_t rid = 0;
    while (reader.next(&key, &rid)) {
        if (!each(key, rid)) break;
    }
    return reader.error();
}

}  // namespace engine::detail

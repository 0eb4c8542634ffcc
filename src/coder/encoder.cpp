// The encoder: an LZ stage that finds the longest (and among equals the newest)
// match of every position through a suffix trie over the window (matchfinder.h)
// and sends items by one step of lazy matching, and a Huffman stage that collects
// the items of a block and sends them with the block's own tables.
//
// The input is taken in segments; the matches of a segment are found first, on
// up to four threads where the machine has the cores and the segment is large,
// then the items are sent. The stream is the same bit for bit as that of an encoder
// that reads 4352 bytes and then 4096 at a time into an 8448-byte text buffer:
// past the end of the input the matches see what that buffer would hold there,
// and the count of bytes read that decides when a stream is not worth keeping
// is the count that encoder would have read by then.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

#include "coder/coder.h"
#include "coder/kept.h"
#include "coder/huffman.h"
#include "coder/matchfinder.h"

namespace coder {

namespace {

constexpr int kFirstFill = kWindowSize + kMaxMatch;  // 4352
constexpr int kItemCountBits = 16;
constexpr int kItemTableCountBits = 9;
constexpr int kLengthTableCountBits = 5;
constexpr int kPositionTableCountBits = 4;
constexpr int kOutChunk = 4096;
constexpr size_t kDefaultChunk = 256 * 1024;
// Bytes kept readable past the last position a search may touch (whole-word reads).
constexpr int kSlack = 16;

int bitLength(unsigned v) { return std::bit_width(v); }

// The cores this process may run on.
unsigned usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// Search threads where the caller leaves the choice: none beside the calling
// thread on one core; else one a core beside the calling thread, which sends the
// items, but at least two and at most four (each holds its own trie and a
// piece's matches; more than four would wait on the sending).
int defaultThreads() {
    const unsigned cores = usableCores();
    if (cores < 2) return 1;
    return static_cast<int>(std::clamp(cores - 1, 2u, 4u));
}

}  // namespace

struct Encoder::State {
    // Input: data[i] is the byte at input offset base + i.
    std::vector<uint8_t> data;
    int64_t base = 0;
    int64_t totalRead = 0;  // bytes taken from the input
    int64_t dataEnd = 0;    // offset after the last byte held (the tail past the end included)
    bool eof = false;
    bool readFailed = false;
    int64_t failPos = 0;  // the stream fails on coming to this position

    // Matches, two segments' worth: results[k][i] is the match of position
    // resultsFrom[k] + i. Items are sent from one while the next is searched.
    std::vector<uint32_t> results[2];
    int64_t resultsFrom[2] = {0, 0};
    int slot = 0;
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<detail::MatchFinder>> finders;
    int threads = 0;  // 0: the machine decides
    std::function<int(uint64_t)> threadSource;  // when set, asked again for each segment
    size_t chunk = kDefaultChunk;

    // Item selection: q is the current position, its match cur (when haveCur).
    int64_t q = 0;
    bool haveCur = false;
    int curLen = 0;
    int curDist = 0;
    bool done = false;

    // Huffman stage.
    std::vector<uint8_t> buf;
    uint16_t cFreq[2 * kItemCodes - 1];
    uint16_t pFreq[2 * kPositionCodes - 1];
    uint16_t tFreq[2 * kLengthCodes - 1];
    uint8_t cLen[kItemCodes];
    uint16_t cCode[kItemCodes];
    uint8_t ptLen[kLengthCodes];
    uint16_t ptCode[kLengthCodes];
    size_t outputPos = 0;
    unsigned outputMask = 0;
    size_t flagPos = 0;

    // Bit output: bitCount bits waiting in the low end of bitAcc.
    uint64_t bitAcc = 0;
    int bitCount = 0;
    std::vector<uint8_t> out;
    size_t outFill = 0;
    uint64_t packed = 0;     // bytes of stream produced
    uint64_t inputRead = 0;  // bytes read as a 4096-at-a-time reader would have by now
    Crc32 crc;
    bool unpackable = false;
    Result failure = Ok;

    const ReadFn* in = nullptr;
    const WriteFn* sink = nullptr;

    uint32_t progressInterval = 0;
    std::function<bool(uint64_t)> progress;
    std::function<void(const Item&)> observer;
    uint32_t untilProgress = 0;  // items until progress is told next (0: never)
    bool cancelled = false;

    bool ok = false;

    State() {
        try {
            finders.push_back(std::make_unique<detail::MatchFinder>());
            out.resize(kOutChunk);
            // The block buffer shrinks by a tenth each time memory for it is refused.
            size_t size = kBlockBufferSize;
            for (;;) {
                try {
                    buf.resize(size);
                    break;
                } catch (const std::bad_alloc&) {
                    size = size / 10 * 9;
                    if (size < 4096) throw;
                }
            }
            ok = true;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }

    bool stopped() const { return unpackable || failure != Ok || cancelled; }

    // ---- input ----

    // Reads until `target` bytes of input are held or the input ends or fails.
    void readUpTo(int64_t target) {
        if (eof || readFailed || totalRead >= target) return;
        data.resize(static_cast<size_t>(target - base + kFirstFill + kMaxMatch + kSlack));
        while (totalRead < target) {
            // Asked for in the pieces a 4096-at-a-time reader asks for, so a source
            // sees the same calls whichever way the encoder runs.
            const int64_t fill =
                totalRead < kFirstFill
                    ? kFirstFill
                    : kFirstFill + ((totalRead - kFirstFill) / kWindowSize + 1) * kWindowSize;
            const size_t want = static_cast<size_t>(fill - totalRead);
            long r = (*in)(&data[static_cast<size_t>(totalRead - base)], want);
            if (r < 0 || static_cast<size_t>(r) > want) {
                // A reader that fills 4352 bytes and then 4096 at a time meets the
                // failure when it refills for the window that starts at failPos.
                readFailed = true;
                failPos =
                    totalRead < kFirstFill ? 0 : ((totalRead - kFirstFill) / kWindowSize + 1) * kWindowSize;
                break;
            }
            if (r == 0) {
                eof = true;
                break;
            }
            totalRead += r;
        }
        dataEnd = totalRead;
        if (eof) {
            // Past the end, a 4096-at-a-time reader's text buffer holds zeros in the
            // first fill and the bytes of a window before in later ones.
            for (int64_t p = totalRead; p < totalRead + kMaxMatch; p++)
                data[static_cast<size_t>(p - base)] =
                    p < kFirstFill ? 0 : data[static_cast<size_t>(p - kWindowSize - base)];
            dataEnd = totalRead + kMaxMatch;
        }
        std::fill(data.begin() + (dataEnd - base), data.end(), uint8_t{0});
    }

    // The count such a reader holds once it has come to position p: the first
    // fill, then a window more each time p reaches a multiple of 4096. It meets a
    // failed read when it refills for the window that holds failPos.
    static uint64_t readAt(int64_t totalRead, int64_t p) {
        return static_cast<uint64_t>(std::min<int64_t>(totalRead, kFirstFill + (p & ~int64_t{kWindowSize - 1})));
    }

    // ---- bit output ----

    // After a failed write the bytes still put out are dropped.
    void flushOut() {
        if (outFill == 0) return;
        if (failure == Ok) {
            crc.update(out.data(), outFill);
            if (!(*sink)(out.data(), outFill)) failure = WriteError;
        }
        outFill = 0;
    }

    void putByte(uint8_t b) {
        if (unpackable) return;
        // A stream that would be as long as what it packs is not worth keeping.
        if (packed >= inputRead) {
            unpackable = true;
            return;
        }
        out[outFill++] = b;
        packed++;
        if (outFill == out.size()) flushOut();
    }

    // Four whole bytes of the accumulator: stored at once while the output
    // buffer has room and the stream stays shorter than the input read so far,
    // else byte by byte, which decides where a stream stops being worth keeping.
    void putWord(uint32_t w) {
        if (!unpackable && outFill + 4 <= out.size() && packed + 4 < inputRead) {
            uint8_t* o = out.data() + outFill;
            o[0] = uint8_t(w >> 24);
            o[1] = uint8_t(w >> 16);
            o[2] = uint8_t(w >> 8);
            o[3] = uint8_t(w);
            outFill += 4;
            packed += 4;
            if (outFill == out.size()) flushOut();
            return;
        }
        putByte(uint8_t(w >> 24));
        putByte(uint8_t(w >> 16));
        putByte(uint8_t(w >> 8));
        putByte(uint8_t(w));
    }

    // Writes the low n bits of x (n <= 16), most significant first. Bits leave
    // the accumulator four bytes at a time; drainBits puts out the whole bytes
    // left before the count of input bytes read can change, so every byte meets
    // the same limit as when each was put out on its own.
    void putBits(int n, unsigned x) {
        bitAcc = (bitAcc << n) | (x & ((1u << n) - 1));
        bitCount += n;
        if (bitCount >= 32) {
            bitCount -= 32;
            putWord(uint32_t(bitAcc >> bitCount));
        }
    }

    void drainBits() {
        while (bitCount >= 8) {
            bitCount -= 8;
            putByte(static_cast<uint8_t>(bitAcc >> bitCount));
        }
    }

    // ---- Huffman stage ----

    void countLengthFreq() {
        for (int i = 0; i < kLengthCodes; i++) tFreq[i] = 0;
        int n = kItemCodes;
        while (n > 0 && cLen[n - 1] == 0) n--;
        int i = 0;
        while (i < n) {
            int k = cLen[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen[i] == 0) {
                    i++;
                    count++;
                }
                if (count <= 2) {
                    tFreq[0] = static_cast<uint16_t>(tFreq[0] + count);
                } else if (count <= 18) {
                    tFreq[1]++;
                } else if (count == 19) {
                    tFreq[0]++;
                    tFreq[1]++;
                } else {
                    tFreq[2]++;
                }
            } else {
                tFreq[k + 2]++;
            }
        }
    }

    void writeCodeLengthTable(int n, int countBits, int special) {
        while (n > 0 && ptLen[n - 1] == 0) n--;
        putBits(countBits, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            int k = ptLen[i++];
            if (k <= 6)
                putBits(3, static_cast<unsigned>(k));
            else
                putBits(k - 3, (1u << (k - 3)) - 2);
            if (i == special) {
                while (i < 6 && ptLen[i] == 0) i++;
                putBits(2, static_cast<unsigned>((i - 3) & 3));
            }
        }
    }

    void writeItemLengths() {
        int n = kItemCodes;
        while (n > 0 && cLen[n - 1] == 0) n--;
        putBits(kItemTableCountBits, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            int k = cLen[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen[i] == 0) {
                    i++;
                    count++;
                }
                if (count <= 2) {
                    for (int z = 0; z < count; z++) putBits(ptLen[0], ptCode[0]);
                } else if (count <= 18) {
                    putBits(ptLen[1], ptCode[1]);
                    putBits(4, static_cast<unsigned>(count - 3));
                } else if (count == 19) {
                    putBits(ptLen[0], ptCode[0]);
                    putBits(ptLen[1], ptCode[1]);
                    putBits(4, 15);
                } else {
                    putBits(ptLen[2], ptCode[2]);
                    putBits(kItemTableCountBits, static_cast<unsigned>(count - 20));
                }
            } else {
                putBits(ptLen[k + 2], ptCode[k + 2]);
            }
        }
    }

    void sendBlock() {
        int root = detail::makeTree(kItemCodes, cFreq, cLen, cCode);
        unsigned size = cFreq[root];
        putBits(kItemCountBits, size);
        if (root >= kItemCodes) {
            countLengthFreq();
            int troot = detail::makeTree(kLengthCodes, tFreq, ptLen, ptCode);
            if (troot >= kLengthCodes) {
                writeCodeLengthTable(kLengthCodes, kLengthTableCountBits, 3);
            } else {
                putBits(kLengthTableCountBits, 0);
                putBits(kLengthTableCountBits, static_cast<unsigned>(troot));
            }
            writeItemLengths();
        } else {
            putBits(kLengthTableCountBits, 0);
            putBits(kLengthTableCountBits, 0);
            putBits(kItemTableCountBits, 0);
            putBits(kItemTableCountBits, static_cast<unsigned>(root));
        }
        int proot = detail::makeTree(kPositionCodes, pFreq, ptLen, ptCode);
        if (proot >= kPositionCodes) {
            writeCodeLengthTable(kPositionCodes, kPositionTableCountBits, -1);
        } else {
            putBits(kPositionTableCountBits, 0);
            putBits(kPositionTableCountBits, static_cast<unsigned>(proot));
        }
        sendCodes(size);
        drainBits();
        if (stopped()) return;
        for (int i = 0; i < kItemCodes; i++) cFreq[i] = 0;
        for (int i = 0; i < kPositionCodes; i++) pFreq[i] = 0;
    }

    // Sends the codes of the block's items, the bit accumulator kept in
    // registers: a literal or a length in one put, a position's code and its
    // extra bits together in another.
    void sendCodes(unsigned size) {
        uint64_t acc = bitAcc;
        int count = bitCount;
        auto put = [&](int n, unsigned x) __attribute__((always_inline)) {
            acc = (acc << n) | x;
            count += n;
            if (count >= 32) {
                count -= 32;
                putWord(uint32_t(acc >> count));
            }
        };
        const uint8_t* b = buf.data();
        size_t at = 0;
        unsigned flags = 0;
        for (unsigned i = 0; i < size; i++) {
            if (i % 8 == 0) {
                if (stopped()) break;
                flags = b[at++];
            } else {
                flags <<= 1;
            }
            if (flags & 0x80) {
                const int c = b[at] + 256;
                put(cLen[c], cCode[c]);
                const unsigned p = unsigned(b[at + 1] << 8 | b[at + 2]);
                at += 3;
                const int k = bitLength(p);
                const int extra = k > 1 ? k - 1 : 0;
                put(ptLen[k] + extra, unsigned(ptCode[k]) << extra | (p & ((1u << extra) - 1)));
            } else {
                const int c = b[at++];
                put(cLen[c], cCode[c]);
            }
        }
        bitAcc = acc;
        bitCount = count;
    }

    // ---- LZ stage ----

    // Finds the matches of positions [from, to) into results[k], in pieces of
    // `chunk` positions. In the background (joinMatches waits for them) the pieces
    // each have a thread; otherwise the first is searched here and the others on
    // threads alongside.
    void findMatches(int64_t from, int64_t to, int k, bool background) {
        std::vector<uint32_t>& res = results[k];
        res.resize(static_cast<size_t>(to - from));
        resultsFrom[k] = from;
        const uint8_t* text = data.data() - base;
        const int64_t piece = static_cast<int64_t>(chunk);
        const int pieces = static_cast<int>((to - from + piece - 1) / piece);
        for (int i = background ? 0 : 1; i < pieces; i++) {
            const int64_t a = from + i * piece;
            const int64_t b = std::min(to, a + piece);
            detail::MatchFinder* f = finders[static_cast<size_t>(i)].get();
            uint32_t* outAt = &res[static_cast<size_t>(a - from)];
            try {
                workers.emplace_back([=] { f->search(text, a, b, outAt); });
            } catch (const std::system_error&) {
                f->search(text, a, b, outAt);  // no thread to be had: search it here
            }
        }
        if (!background) finders[0]->search(text, from, std::min(to, from + piece), res.data());
    }

    void joinMatches() {
        for (std::thread& w : workers) w.join();
        workers.clear();
    }

    // Sends the items up to where a match beyond `end` is needed: a literal when
    // the next position's match is longer or the current one is shorter than 3,
    // else the current match, after which the positions it covers are skipped.
    // The loop keeps its place, the block buffer's place and the count of bytes
    // read in locals, and writes them back before a block is sent, progress is
    // told or an observer sees an item, and at its end.
    void sendItems(int64_t end) {
        if (stopped()) return;
        const int64_t last = eof ? totalRead : INT64_MAX;  // no position of its own past the end
        const int64_t failAt = readFailed ? failPos : INT64_MAX;
        const uint32_t* const res = results[slot].data();
        const int64_t resFrom = resultsFrom[slot];
        const uint8_t* const text = data.data() - base;  // text[p]: the byte at position p
        const int64_t total = totalRead;
        uint8_t* const b = buf.data();
        const size_t full = buf.size() - 24;
        int64_t at = q;
        int len = curLen;
        int dist = curDist;
        bool have = haveCur;
        uint64_t readNow = inputRead;
        size_t pos = outputPos;
        size_t flag = flagPos;
        unsigned mask = outputMask;
        uint32_t untilReport = untilProgress;

        auto matchAt = [&](int64_t p) {
            const uint32_t m = res[p - resFrom];
            len = static_cast<int>(m & 0xFFFF);
            // No match reaches past the end of the input.
            if (len > last - p) len = static_cast<int>(last - p);
            dist = static_cast<int>(m >> 16);
        };
        // Puts one item into the block buffer: c is a literal byte, or a match
        // length code (length + 253) with d = distance - 1. False once stopped.
        auto put = [&](unsigned c, unsigned d) __attribute__((always_inline)) {
            if (observer) {
                Item item;
                item.isMatch = c >= 256;
                item.value = static_cast<uint16_t>(item.isMatch ? c - 253 : c);
                item.distance = static_cast<uint16_t>(item.isMatch ? d + 1 : 0);
                observer(item);
            }
            if ((mask >>= 1) == 0) {
                mask = 0x80;
                if (pos >= full) {
                    inputRead = readNow;
                    sendBlock();
                    if (stopped()) return false;
                    pos = 0;
                }
                flag = pos++;
                b[flag] = 0;
            }
            b[pos++] = static_cast<uint8_t>(c);
            cFreq[c]++;
            if (c >= 256) {
                b[flag] = static_cast<uint8_t>(b[flag] | mask);
                b[pos++] = static_cast<uint8_t>(d >> 8);
                b[pos++] = static_cast<uint8_t>(d);
                pFreq[bitLength(d)]++;
            }
            if (untilReport != 0 && --untilReport == 0) {
                untilReport = progressInterval;
                if (!progress(readNow)) {
                    cancelled = true;
                    return false;
                }
            }
            return true;
        };

        for (;;) {
            if (!have) {
                if (at < last && at >= end) break;
                if (at < last)
                    matchAt(at);
                else
                    len = dist = 0;
                have = true;
            }
            if (at >= last) {
                done = true;
                break;
            }
            const int64_t p = at + 1;
            if (p >= failAt) {
                failure = ReadError;
                break;
            }
            if (p < last && p >= end) break;
            readNow = readAt(total, p);
            const int lastLen = len;
            const int lastDist = dist;
            if (p < last)
                matchAt(p);
            else
                len = dist = 0;
            if (len > lastLen || lastLen < kMinMatch) {
                const bool going = put(text[at], 0);
                at = p;
                if (!going) break;
            } else {
                const bool going = put(static_cast<unsigned>(lastLen + 256 - kMinMatch),
                                       static_cast<unsigned>((lastDist - 1) & (kWindowSize - 1)));
                at = p + lastLen - 1;
                have = false;
                readNow = readAt(total, at);
                // A reader meets a failed read when it refills for the window it lies in.
                if (at >= failAt) failure = ReadError;
                if (!going || failure != Ok) break;
            }
        }
        q = at;
        curLen = len;
        curDist = dist;
        haveCur = have;
        inputRead = readNow;
        outputPos = pos;
        flagPos = flag;
        outputMask = mask;
        untilProgress = untilReport;
    }

    void start() {
        for (int i = 0; i < kItemCodes; i++) cFreq[i] = 0;
        for (int i = 0; i < kPositionCodes; i++) pFreq[i] = 0;
        outputPos = 0;
        outputMask = 0;
        flagPos = 0;
        bitAcc = 0;
        bitCount = 0;
        outFill = 0;
        packed = 0;
        inputRead = 0;
        crc.reset();
        unpackable = false;
        failure = Ok;
        untilProgress = progress ? progressInterval : 0;
        cancelled = false;
        base = 0;
        totalRead = 0;
        dataEnd = 0;
        eof = false;
        readFailed = false;
        failPos = 0;
        q = 0;
        haveCur = false;
        done = false;
        for (auto& f : finders) f->clear();
    }

    // The end of the segment of positions from `from` on: `segment` positions, or
    // fewer at the end of the input or before a failed read.
    int64_t segmentEnd(int64_t from, int64_t segment) const {
        int64_t to = from + segment;
        if (eof) to = std::min(to, totalRead);
        if (readFailed) to = std::min(to, failPos);
        return std::max(to, from);
    }

    // The search threads for the segment from `from` on, with a finder for each.
    int threadsFor(int64_t from) {
        const int wanted = threadSource   ? std::max(threadSource(static_cast<uint64_t>(from)), 1)
                           : threads > 0 ? threads
                                         : defaultThreads();
        while (finders.size() < static_cast<size_t>(wanted))
            finders.push_back(std::make_unique<detail::MatchFinder>());
        workers.reserve(static_cast<size_t>(wanted));
        return wanted;
    }

    Result run() {
        start();
        int wanted = threadsFor(0);
        int64_t segment = static_cast<int64_t>(chunk) * wanted;
        // The matches of a segment look 256 bytes ahead; the count of bytes read
        // runs up to 4352 ahead of the position.
        readUpTo(segment + kFirstFill);
        if (readFailed && failPos == 0) return ReadError;
        inputRead = readAt(totalRead, 0);
        int64_t to = segmentEnd(0, segment);
        slot = 0;
        findMatches(0, to, slot, false);
        joinMatches();
        for (;;) {
            // With threads to spare, the next segment is searched while this one's
            // items are sent.
            int64_t next = to;
            if (segmentEnd(to, segment) > to) {
                if (threadSource) {
                    wanted = threadsFor(to);
                    segment = static_cast<int64_t>(chunk) * wanted;
                }
                readUpTo(to + segment + kFirstFill);
                next = segmentEnd(to, segment);
                findMatches(to, next, slot ^ 1, wanted > 1);
            }
            sendItems(to);
            joinMatches();
            if (done || stopped() || next == to) break;
            // Keep the window before the next segment and the text after it.
            const int64_t keep = std::max<int64_t>(base, (to - kWindowSize) & ~int64_t{kWindowSize - 1});
            if (keep > base) {
                std::memmove(data.data(), data.data() + (keep - base), static_cast<size_t>(dataEnd - keep));
                base = keep;
            }
            slot ^= 1;
            to = next;
        }
        if (failure != Ok) return failure;
        if (cancelled) return Cancelled;
        if (!unpackable) {
            sendBlock();
            putBits(7, 0);  // pads the last byte with zeros
            drainBits();
        }
        if (failure != Ok) return failure;
        if (unpackable) return Unpackable;
        flushOut();
        return failure;
    }
};

Encoder::Encoder() : s_(detail::Kept<State>::take()) {}

Encoder::~Encoder() {
    if (!s_ || !s_->ok) return;
    s_->progressInterval = 0;
    s_->progress = nullptr;
    s_->observer = nullptr;
    s_->threads = 0;
    s_->threadSource = nullptr;
    s_->chunk = kDefaultChunk;
    detail::Kept<State>::give(s_);
}

bool Encoder::ready() const { return s_ && s_->ok; }

void Encoder::setProgress(uint32_t interval, std::function<bool(uint64_t)> progress) {
    if (!s_) return;
    s_->progressInterval = interval;
    s_->progress = std::move(progress);
}

void Encoder::setMatchThreads(int threads, size_t chunkBytes) {
    if (!s_) return;
    s_->threads = std::max(threads, 0);
    s_->chunk = chunkBytes > 0 ? chunkBytes : kDefaultChunk;
}

void Encoder::setMatchThreadSource(std::function<int(uint64_t)> source) {
    if (s_) s_->threadSource = std::move(source);
}

void Encoder::setItemObserver(std::function<void(const Item&)> observer) {
    if (s_) s_->observer = std::move(observer);
}

Result Encoder::encode(const ReadFn& in, const WriteFn& out) {
    if (!ready()) return NoMemory;
    s_->in = &in;
    s_->sink = &out;
    Result r;
    try {
        r = s_->run();
    } catch (const std::bad_alloc&) {
        s_->joinMatches();
        r = NoMemory;
    } catch (...) {
        s_->joinMatches();  // a callback threw: no search thread may outlive the call
        s_->in = nullptr;
        s_->sink = nullptr;
        throw;
    }
    s_->in = nullptr;
    s_->sink = nullptr;
    return r;
}

uint64_t Encoder::bytesRead() const { return s_ ? s_->inputRead : 0; }
uint64_t Encoder::bytesWritten() const { return s_ ? s_->packed : 0; }
uint32_t Encoder::packedCrc() const { return s_ ? s_->crc.value() : 0; }

}  // namespace coder

// The decoder. Every table a block brings is checked before it is used: counts
// within the alphabets, code lengths of at most 16, zero runs inside the table,
// and lengths that form a complete prefix code. Codes of up to 12 (items) or 8
// (length and position tables) bits are looked up directly; longer ones are
// walked by length through the canonical code, so nothing is ever written or read
// outside a table whatever the stream holds.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "coder/coder.h"
#include "coder/kept.h"

namespace coder {

namespace {

constexpr int kItemTableBits = 12;
constexpr int kSmallTableBits = 8;
constexpr size_t kInChunk = 16384;
constexpr size_t kLinSize = 65536;  // decoded text kept: the window and what follows it

// A canonical prefix code ready for decoding.
class CodeTable {
public:
    // Builds the code from one length per symbol (n symbols, lengths 0-16).
    // False unless the lengths form a complete prefix code.
    bool build(const uint8_t* len, int n, int tableBits) {
        single_ = false;
        tableBits_ = tableBits;
        int count[kMaxCodeLength + 1] = {};
        for (int i = 0; i < n; i++) {
            if (len[i] > kMaxCodeLength) return false;
            count[len[i]]++;
        }
        uint32_t kraft = 0;
        for (int d = 1; d <= kMaxCodeLength; d++)
            kraft += static_cast<uint32_t>(count[d]) << (kMaxCodeLength - d);
        if (kraft != (1u << kMaxCodeLength)) return false;

        // Symbols sorted by length, then by symbol: the order of the canonical codes.
        int offset[kMaxCodeLength + 2];
        offset[1] = 0;
        for (int d = 1; d <= kMaxCodeLength; d++) offset[d + 1] = offset[d] + count[d];
        for (int d = 0; d <= kMaxCodeLength; d++) count_[d] = static_cast<uint16_t>(count[d]);
        int fill[kMaxCodeLength + 2];
        std::copy(offset, offset + kMaxCodeLength + 2, fill);
        for (int i = 0; i < n; i++)
            if (len[i] != 0) sorted_[fill[len[i]]++] = static_cast<uint16_t>(i);

        // First code of each length: start(1) = 0, start(d + 1) = (start(d) + count(d)) * 2.
        uint32_t code = 0;
        for (int d = 1; d <= kMaxCodeLength; d++) {
            first_[d] = code;
            firstIndex_[d] = static_cast<uint16_t>(offset[d]);
            code = (code + count[d]) << 1;
        }

        size_t size = size_t{1} << tableBits;
        table_.assign(size, Entry{0, 0});
        for (int d = 1; d <= tableBits; d++) {
            for (int k = 0; k < count[d]; k++) {
                uint32_t c = first_[d] + static_cast<uint32_t>(k);
                uint16_t sym = sorted_[offset[d] + k];
                size_t lo = static_cast<size_t>(c) << (tableBits - d);
                size_t hi = lo + (size_t{1} << (tableBits - d));
                for (size_t e = lo; e < hi; e++) table_[e] = Entry{sym, static_cast<uint8_t>(d)};
            }
        }
        return true;
    }

    // Every symbol decodes to c and takes no bits.
    void setSingle(int c, int tableBits) {
        single_ = true;
        singleSymbol_ = static_cast<uint16_t>(c);
        tableBits_ = tableBits;
        table_.assign(size_t{1} << tableBits, Entry{0, 0});
    }

    // Decodes one symbol from the top 16 bits of `peek`; returns its length in bits.
    int decode(uint32_t peek16, int* symbol) const {
        const Entry& e = table_[peek16 >> (kMaxCodeLength - tableBits_)];
        if (e.length != 0) {
            *symbol = e.symbol;
            return e.length;
        }
        return decodeSlow(peek16, symbol);
    }

private:
    // A code longer than the table, or the one-symbol code (whose table is empty).
    int decodeSlow(uint32_t peek16, int* symbol) const {
        if (single_) {
            *symbol = singleSymbol_;
            return 0;
        }
        for (int d = tableBits_ + 1; d <= kMaxCodeLength; d++) {
            uint32_t c = peek16 >> (kMaxCodeLength - d);
            uint32_t k = c - first_[d];
            if (c >= first_[d] && k < count_[d]) {
                *symbol = sorted_[firstIndex_[d] + k];
                return d;
            }
        }
        *symbol = 0;  // unreachable for a complete code
        return kMaxCodeLength;
    }

    struct Entry {
        uint16_t symbol;
        uint8_t length;  // 0: the code is longer than the table
    };
    std::vector<Entry> table_;
    uint16_t sorted_[kItemCodes] = {};
    uint32_t first_[kMaxCodeLength + 1] = {};
    uint16_t firstIndex_[kMaxCodeLength + 1] = {};
    uint16_t count_[kMaxCodeLength + 1] = {};
    int tableBits_ = 0;
    bool single_ = false;
    uint16_t singleSymbol_ = 0;
};

}  // namespace

struct Decoder::State {
    ReadFn in;
    uint64_t packedSize = 0;
    uint64_t packedTaken = 0;  // bytes taken from the input
    uint64_t bytesFed = 0;     // bytes put into the bit buffer (zeros past the end included)
    Crc32 crc;
    std::vector<uint8_t> inBuf;
    size_t inPos = 0;
    size_t inLen = 0;
    uint64_t bitBuf = 0;  // the next bits, most significant first
    int bitCount = 0;     // bits of bitBuf that are taken from the stream
    Result failure = Ok;

    // Output: lin[0, outEnd) holds the text decoded so far from its last window on;
    // lin[outAt, outEnd) is not handed out yet. A match copies from up to 4096
    // bytes back; before the first byte the text reads as zeros.
    std::vector<uint8_t> lin;
    size_t outAt = 0;
    size_t outEnd = 0;
    unsigned blockRemaining = 0;

    CodeTable lengthCodes;
    CodeTable itemCodes;
    CodeTable positionCodes;
    bool ok = false;

    State() {
        try {
            inBuf.resize(kInChunk + 8);
            lin.resize(kLinSize + kMaxMatch + 8);
            ok = true;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }

    // Takes the next piece of input; false when none is left (the packed size is
    // used up, the input ended or failed).
    bool takeInput() {
        inPos = inLen = 0;
        if (packedTaken >= packedSize || failure != Ok) return false;
        size_t want = static_cast<size_t>(std::min<uint64_t>(kInChunk, packedSize - packedTaken));
        long r = in ? in(inBuf.data(), want) : 0;
        if (r < 0 || static_cast<size_t>(r) > want) {
            failure = ReadError;
            return false;
        }
        if (r == 0) {
            packedSize = packedTaken;  // the input ended early
            return false;
        }
        inLen = static_cast<size_t>(r);
        packedTaken += inLen;
        crc.update(inBuf.data(), inLen);
        return true;
    }

    // Fills the bit buffer to at least 57 bits; zero bytes once the packed size
    // is used up or the input ends.
    void fill() {
        if (inLen - inPos >= 8) {
            // Eight bytes at once; the bits of a byte only partly taken are the stream's
            // own, so taking that byte again later changes nothing.
            uint64_t v = 0;
            for (int i = 0; i < 8; i++) v = v << 8 | inBuf[inPos + static_cast<size_t>(i)];
            bitBuf |= v >> bitCount;
            const int take = (63 - bitCount) >> 3;
            inPos += static_cast<size_t>(take);
            bytesFed += static_cast<uint64_t>(take);
            bitCount += take * 8;
            return;
        }
        while (bitCount <= 56) {
            if (inPos == inLen) takeInput();
            uint8_t b = inPos < inLen ? inBuf[inPos++] : 0;
            bitBuf |= static_cast<uint64_t>(b) << (56 - bitCount);
            bitCount += 8;
            bytesFed++;
        }
    }

    // The next 16 bits without taking them.
    uint32_t peek16() {
        if (bitCount < 16) fill();
        return static_cast<uint32_t>(bitBuf >> 48);
    }

    void skip(int n) {
        if (n == 0) return;
        if (bitCount < n) fill();
        bitBuf <<= n;
        bitCount -= n;
    }

    unsigned getBits(int n) {
        if (n == 0) return 0;
        if (bitCount < n) fill();
        unsigned v = static_cast<unsigned>(bitBuf >> (64 - n));
        bitBuf <<= n;
        bitCount -= n;
        return v;
    }

    // A stream that needs bits its packed size does not hold is damaged.
    bool overrun() const { return bytesFed * 8 - static_cast<uint64_t>(bitCount) > packedSize * 8; }

    int decodeSymbol(const CodeTable& t) {
        int sym;
        skip(t.decode(peek16(), &sym));
        return sym;
    }

    // Count width countBits; special >= 0 names the index after which 2 bits give a
    // number of zero lengths.
    bool readCodeLengthTable(CodeTable& table, int alphabet, int countBits, int special) {
        int n = static_cast<int>(getBits(countBits));
        if (n == 0) {
            int c = static_cast<int>(getBits(countBits));
            if (c >= alphabet) return false;
            table.setSingle(c, kSmallTableBits);
            return true;
        }
        if (n > alphabet) return false;
        uint8_t len[kLengthCodes] = {};
        int i = 0;
        while (i < n) {
            int c = static_cast<int>(getBits(3));
            if (c == 7) {
                while (getBits(1) == 1) {
                    if (++c > kMaxCodeLength) return false;
                }
            }
            len[i++] = static_cast<uint8_t>(c);
            if (i == special) {
                int zeros = static_cast<int>(getBits(2));
                if (i + zeros > alphabet) return false;
                i += zeros;  // already zero
            }
        }
        return table.build(len, alphabet, kSmallTableBits);
    }

    bool readItemLengths() {
        int n = static_cast<int>(getBits(9));
        if (n == 0) {
            int c = static_cast<int>(getBits(9));
            if (c >= kItemCodes) return false;
            itemCodes.setSingle(c, kItemTableBits);
            return true;
        }
        if (n > kItemCodes) return false;
        uint8_t len[kItemCodes] = {};
        int i = 0;
        while (i < n) {
            int c = decodeSymbol(lengthCodes);
            if (c <= 2) {
                int run;
                if (c == 0)
                    run = 1;
                else if (c == 1)
                    run = static_cast<int>(getBits(4)) + 3;
                else
                    run = static_cast<int>(getBits(9)) + 20;
                if (i + run > n) return false;
                i += run;  // already zero
            } else {
                len[i++] = static_cast<uint8_t>(c - 2);
            }
        }
        return itemCodes.build(len, kItemCodes, kItemTableBits);
    }

    bool readBlockHeader() {
        blockRemaining = getBits(16);
        if (blockRemaining == 0) return false;
        if (!readCodeLengthTable(lengthCodes, kLengthCodes, 5, 3)) return false;
        if (!readItemLengths()) return false;
        if (!readCodeLengthTable(positionCodes, kPositionCodes, 4, -1)) return false;
        return !overrun();
    }

    // Decodes items into lin until `want` bytes wait there to be handed out (or
    // lin is full); a match may go past that.
    bool decodeUntil(size_t want) {
        if (outEnd + kMaxMatch >= kLinSize) {
            // Everything is handed out: keep the last window only.
            std::memmove(lin.data(), lin.data() + outEnd - kWindowSize, kWindowSize);
            outAt = outEnd = kWindowSize;
        }
        const size_t stop = std::min(outAt + want, kLinSize - kMaxMatch);
        uint8_t* const w = lin.data();
        size_t end = outEnd;
        while (end < stop && failure == Ok) {
            if (blockRemaining == 0 && !readBlockHeader()) {
                if (failure == Ok) failure = Damaged;
                break;
            }
            // The items of the block (or as many as are wanted), with the bit buffer
            // kept in registers: one refill gives the 43 bits an item needs at most.
            unsigned items = blockRemaining;
            uint64_t bits = bitBuf;
            int count = bitCount;
            while (items > 0 && end < stop) {
                if (count < 43) {
                    if (inLen - inPos >= 8) {
                        uint64_t v;
                        std::memcpy(&v, &inBuf[inPos], 8);
                        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
                        bits |= v >> count;
                        const int take = (63 - count) >> 3;
                        inPos += static_cast<size_t>(take);
                        bytesFed += static_cast<uint64_t>(take);
                        count += take * 8;
                    } else {
                        bitBuf = bits;
                        bitCount = count;
                        fill();
                        bits = bitBuf;
                        count = bitCount;
                    }
                }
                items--;
                int c;
                int n = itemCodes.decode(static_cast<uint32_t>(bits >> 48), &c);
                bits <<= n;
                count -= n;
                if (c < 256) {
                    w[end++] = static_cast<uint8_t>(c);
                    continue;
                }
                const int length = c - (256 - kMinMatch);
                int pc;
                n = positionCodes.decode(static_cast<uint32_t>(bits >> 48), &pc);
                bits <<= n;
                count -= n;
                size_t d = 1;
                if (pc > 0) {
                    d += (size_t{1} << (pc - 1));
                    if (pc > 1) {
                        d += static_cast<size_t>(bits >> (64 - (pc - 1)));
                        bits <<= (pc - 1);
                        count -= pc - 1;
                    }
                }
                uint8_t* dst = w + end;
                const uint8_t* src = dst - d;
                if (d >= 8) {
                    // Whole words: each reads bytes already written, as d >= 8.
                    for (int k = 0; k < length; k += 8) std::memcpy(dst + k, src + k, 8);
                } else if (d == 1) {
                    std::memset(dst, *src, static_cast<size_t>(length));
                } else {
                    for (int k = 0; k < length; k++) dst[k] = src[k];
                }
                end += static_cast<size_t>(length);
            }
            blockRemaining = items;
            bitBuf = bits;
            bitCount = count;
        }
        outEnd = end;
        return failure == Ok;
    }

    Result read(uint8_t* out, size_t n) {
        if (failure != Ok) return failure;
        size_t done = 0;
        while (done < n) {
            if (outEnd > outAt) {
                size_t k = std::min(outEnd - outAt, n - done);
                std::memcpy(out + done, lin.data() + outAt, k);
                outAt += k;
                done += k;
                continue;
            }
            if (!decodeUntil(n - done)) return failure;
        }
        if (overrun()) return failure = Damaged;
        return failure;
    }
};

Decoder::Decoder() : s_(detail::Kept<State>::take()) {}

Decoder::~Decoder() {
    if (!s_ || !s_->ok) return;
    s_->in = nullptr;
    detail::Kept<State>::give(s_);
}

bool Decoder::ready() const { return s_ && s_->ok; }

void Decoder::start(ReadFn in, uint64_t packedSize) {
    if (!ready()) return;
    State& s = *s_;
    s.in = std::move(in);
    s.packedSize = packedSize;
    s.packedTaken = 0;
    s.bytesFed = 0;
    s.crc.reset();
    s.inPos = s.inLen = 0;
    s.bitBuf = 0;
    s.bitCount = 0;
    s.failure = Ok;
    std::fill(s.lin.begin(), s.lin.begin() + kWindowSize, 0);
    s.outAt = s.outEnd = kWindowSize;
    s.blockRemaining = 0;
}

Result Decoder::read(uint8_t* out, size_t n) {
    if (!ready()) return NoMemory;
    if (n == 0) return s_->failure;
    if (out == nullptr) return BadArgument;
    return s_->read(out, n);
}

uint64_t Decoder::packedBytesRead() const { return s_ ? s_->packedTaken : 0; }
uint32_t Decoder::packedCrc() const { return s_ ? s_->crc.value() : 0; }

}  // namespace coder

// The archive compression coder: LZSS over a 4096-byte sliding window, sent in
// blocks that each carry their own static Huffman tables (the LHA "-lh4-" stream).
//
// The encoder's output is fixed bit for bit by its rules (longest match, the
// newest of equally long ones, one-step lazy matching, block size, tree shapes,
// canonical codes), so the same input always gives the same stream. The decoder
// checks every table it reads and refuses a damaged block instead of writing
// outside its tables.
//
// This library stands alone: the archive engine drives it for archive entries
// and for in-memory buffers, and the encoded-string form uses the buffer calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace coder {

// Results, numbered as the archive engine reports them.
enum Result : int {
    Ok = 0,
    NoMemory = -3,
    Damaged = -7,  // the stream is not a valid stream of this coder
    ReadError = -12,
    WriteError = -13,
    BadArgument = -14,
    Unpackable = -16,  // packing would not make the data smaller
    Cancelled = -30,
};

constexpr int kWindowBits = 12;
constexpr int kWindowSize = 1 << kWindowBits;  // 4096
constexpr int kMaxMatch = 256;
constexpr int kMinMatch = 3;
constexpr int kItemCodes = 510;     // 0-255 literals, 256-509 match lengths 3-256
constexpr int kLengthCodes = 19;    // codes of the item-code lengths
constexpr int kPositionCodes = 13;  // bit length of (distance - 1), 0-12
constexpr int kMaxCodeLength = 16;
constexpr size_t kBlockBufferSize = 16384;

// Reads up to n bytes; returns the count (0 at the end of the input) or a
// negative value on failure.
using ReadFn = std::function<long(uint8_t* buf, size_t n)>;
// Writes n bytes; false on failure.
using WriteFn = std::function<bool(const uint8_t* buf, size_t n)>;

// The common reflected CRC-32 (polynomial 0xEDB88320, preset 0xFFFFFFFF, result
// complemented), which the archive keeps over the packed bytes of an entry.
class Crc32 {
public:
    void update(const uint8_t* data, size_t n);
    uint32_t value() const { return ~reg_; }
    void reset() { reg_ = 0xFFFFFFFFu; }

private:
    uint32_t reg_ = 0xFFFFFFFFu;
};
uint32_t crc32(const uint8_t* data, size_t n);

// One item as the LZ stage sends it.
struct Item {
    bool isMatch;
    uint16_t value;     // literal byte, or match length 3-256
    uint16_t distance;  // 1-4096 for a match
};

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // False when memory for the tables was refused; encode then gives NoMemory.
    bool ready() const;

    // Called every `interval` items with the input bytes read so far; an answer of
    // false cancels the stream (Cancelled) between two items.
    void setProgress(uint32_t interval, std::function<bool(uint64_t bytesRead)> progress);
    // Splits the match search of large inputs over `threads` threads (0: one a core
    // beside the calling thread, two to four, where the machine has two or more
    // cores, else one), in pieces of chunkBytes
    // positions (0: the default). The packed bytes are the same whatever the split.
    void setMatchThreads(int threads, size_t chunkBytes = 0);
    // Asks, before the search of each segment of the input, how many threads may
    // search it (at least one), given the input offset the segment starts at; the
    // answer takes the place of the count given to setMatchThreads, so cores that
    // fall idle during a long input can join its search. The packed bytes stay the same.
    void setMatchThreadSource(std::function<int(uint64_t from)> source);
    // Sees every item the LZ stage sends, in order (diagnostics and tests).
    void setItemObserver(std::function<void(const Item&)> observer);

    // Packs the whole input into the output. Unpackable as soon as the packed
    // bytes would reach the count of input bytes read so far: the output then holds
    // an unfinished stream that the caller replaces by the input itself.
    Result encode(const ReadFn& in, const WriteFn& out);

    uint64_t bytesRead() const;     // input bytes taken in by the last encode
    uint64_t bytesWritten() const;  // packed bytes given to the output
    uint32_t packedCrc() const;     // CRC-32 of those packed bytes

private:
    // The tables of an encoder that ends are kept for the next one made on the
    // same thread, so they are made once, not for every entry or buffer.
    struct State;
    std::unique_ptr<State> s_;
};

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ready() const;

    // Starts a stream of packedSize bytes taken from `in`. The stream carries no
    // end mark: the caller asks for exactly the unpacked size it knows.
    void start(ReadFn in, uint64_t packedSize);
    // Produces exactly n more bytes into out. Damaged when a block's tables are
    // invalid or the stream would need bits beyond its packed size; ReadError when
    // the input fails. After a failure the stream cannot go on.
    Result read(uint8_t* out, size_t n);

    uint64_t packedBytesRead() const;
    uint32_t packedCrc() const;  // CRC-32 of the packed bytes taken in so far

private:
    struct State;  // kept as the encoder's
    std::unique_ptr<State> s_;
};

// In-memory packing. dst has room for length bytes. Returns the packed length
// (above 0 and below length); Unpackable with the input copied into dst
// unchanged; BadArgument for a null pointer or a length of 0 or less; NoMemory.
int compressBuffer(const uint8_t* src, uint8_t* dst, int32_t length);
// Restores unpackedLength bytes into dst from at most packedLength bytes of src.
// Ok, BadArgument (negative length, null pointer), Damaged, NoMemory.
int decompressBuffer(const uint8_t* src, uint8_t* dst, int32_t unpackedLength, int32_t packedLength);

}  // namespace coder

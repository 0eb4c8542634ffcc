// Packing and unpacking of memory buffers.
#include <algorithm>
#include <cstring>

#include "coder/coder.h"

namespace coder {

int compressBuffer(const uint8_t* src, uint8_t* dst, int32_t length) {
    if (src == nullptr || dst == nullptr || length <= 0) return BadArgument;
    Encoder encoder;  // the tables of the last one on this thread
    if (!encoder.ready()) return NoMemory;

    size_t readAt = 0;
    const size_t total = static_cast<size_t>(length);
    ReadFn in = [&](uint8_t* buf, size_t n) -> long {
        size_t k = std::min(n, total - readAt);
        if (k > 0) std::memcpy(buf, src + readAt, k);
        readAt += k;
        return static_cast<long>(k);
    };
    // The encoder never writes as many bytes as it has read, so dst has room.
    size_t written = 0;
    WriteFn out = [&](const uint8_t* buf, size_t n) -> bool {
        if (n > total - written) return false;
        std::memcpy(dst + written, buf, n);
        written += n;
        return true;
    };
    Result r = encoder.encode(in, out);
    if (r == Unpackable) {
        std::memcpy(dst, src, total);
        return Unpackable;
    }
    if (r != Ok) return r;
    return static_cast<int>(written);
}

int decompressBuffer(const uint8_t* src, uint8_t* dst, int32_t unpackedLength, int32_t packedLength) {
    if (unpackedLength < 0 || packedLength < 0) return BadArgument;
    if (unpackedLength == 0) return Ok;
    if (dst == nullptr || (src == nullptr && packedLength > 0)) return BadArgument;
    Decoder decoder;
    if (!decoder.ready()) return NoMemory;

    size_t readAt = 0;
    const size_t total = static_cast<size_t>(packedLength);
    decoder.start(
        [&](uint8_t* buf, size_t n) -> long {
            size_t k = std::min(n, total - readAt);
            if (k > 0) std::memcpy(buf, src + readAt, k);
            readAt += k;
            return static_cast<long>(k);
        },
        total);
    // A window's worth at a time, so a damaged stream is caught early.
    size_t done = 0;
    const size_t want = static_cast<size_t>(unpackedLength);
    Result r = Ok;
    while (done < want && r == Ok) {
        size_t n = std::min<size_t>(kWindowSize, want - done);
        r = decoder.read(dst + done, n);
        done += n;
    }
    return r;
}

}  // namespace coder

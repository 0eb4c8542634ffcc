// The archive coder's decoder on packed streams from outside: the first two
// bytes give the unpacked length asked for (up to 64 KiB), the rest is the
// packed stream. The decoder must keep to both buffers and answer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "coder/coder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t unpacked = int32_t(data[0] | data[1] << 8) + 1;
    // Exact-size copies, so a read or write past either end is seen.
    std::vector<uint8_t> packed(data + 2, data + size);
    std::vector<uint8_t> out(static_cast<size_t>(unpacked));
    coder::decompressBuffer(packed.empty() ? nullptr : packed.data(), out.data(), unpacked,
                            int32_t(packed.size()));

    // The same stream through the streaming decoder, in pieces of odd sizes.
    coder::Decoder decoder;
    if (!decoder.ready()) return 0;
    size_t at = 0;
    decoder.start(
        [&](uint8_t* buf, size_t n) -> long {
            const size_t k = std::min(n, packed.size() - at);
            if (k) std::memcpy(buf, packed.data() + at, k);
            at += k;
            return long(k);
        },
        packed.size());
    size_t done = 0;
    while (done < out.size()) {
        const size_t n = std::min<size_t>(out.size() - done, 777);
        if (decoder.read(out.data() + done, n) != coder::Result::Ok) break;
        done += n;
    }
    return 0;
}

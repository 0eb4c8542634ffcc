/*
 * Turns a program's key into bytes that a plain memcmp puts in value order. engineKeyForm pads the
 * key, then walks its segments, and segmentToEngineForm rewrites each one from the padded buffer
 * to the same offset of the result. The two buffers must be separate, because the integer cases
 * read the source backwards while they write.
 */
#include "records/keyform.h"

#include <algorithm>
#include <cstring>

#include "records/filedef.h"
#include "records/fldtypes.h"

void segmentToEngineForm(int16_t mode, const uint8_t* source, int32_t length, uint8_t* dest) {
    if (length <= 0) return;
    const size_t n = size_t(length);
    switch (mode & ~SEG_DESCENDING) {
        case SEG_UNSIGNED:
        case SEG_SERIAL:  // sequence numbers are handed out from 1 upwards
            for (size_t i = 0; i < n; ++i) dest[i] = source[n - 1 - i];
            break;
        case SEG_SIGNED:
            for (size_t i = 0; i < n; ++i) dest[i] = source[n - 1 - i];
            // Flipping the sign bit puts negatives first: as two bytes, -1 becomes 7F FF and 1
            // becomes 80 01.
            dest[0] ^= 0x80;
            break;
        case SEG_FLOAT:
            if (n == 8) {
                uint64_t bits;
                std::memcpy(&bits, source, 8);
                // Negative values reverse their order; positive ones sort above them.
                bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
                for (size_t i = 0; i < 8; ++i) dest[i] = uint8_t(bits >> (56 - 8 * i));
            } else {
                std::memmove(dest, source, n);
            }
            break;
        default:
            std::memmove(dest, source, n);
            break;
    }
    // Complementing after the value form is built reverses the order: 5 (00 05) gives FF FA, ahead
    // of 4 with FF FB.
    if (mode & SEG_DESCENDING)
        for (size_t i = 0; i < n; ++i) dest[i] = uint8_t(~dest[i]);
}

std::vector<uint8_t> engineKeyForm(const FileDefObj& def, int32_t index, const uint8_t* programKey) {
    int32_t total = 0;
    const int32_t segs = def.segmentCount(index);
    for (int32_t s = 1; s <= segs; ++s) total += std::max<int32_t>(def.segmentLen(index, s), 0);
    std::vector<uint8_t> padded(static_cast<size_t>(total));
    std::vector<uint8_t> out(static_cast<size_t>(total));
    def.padKey(index, padded.data(), programKey);
    size_t at = 0;
    for (int32_t s = 1; s <= segs; ++s) {
        const CtSegDesc* seg = def.segmentDesc(index, s);
        // A segment without length adds nothing to total either, so the offset stays in step.
        if (seg->length <= 0) continue;
        segmentToEngineForm(seg->mode, padded.data() + at, seg->length, out.data() + at);
        at += size_t(seg->length);
    }
    return out;
}

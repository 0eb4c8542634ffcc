/*
 * Computes CRC-32 with the reflected polynomial 0xEDB88320, one table lookup per byte; the
 * register persists between update calls, so data may come in pieces.
 */
#include <array>

#include "backup/coder/coder.h"

namespace coder {

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i;
        for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

void Crc32::update(const uint8_t* data, size_t n) {
    uint32_t r = reg_;
    // The low byte is shifted out here, so it selects the table entry.
    for (size_t i = 0; i < n; i++) r = kTable[(r ^ data[i]) & 0xFF] ^ (r >> 8);
    reg_ = r;
}

uint32_t crc32(const uint8_t* data, size_t n) {
    Crc32 c;
    c.update(data, n);
    return c.value();
}

}  // namespace coder

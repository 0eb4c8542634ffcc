#include <array>

#include "coder/coder.h"

namespace coder {

namespace {

// Eight tables: table k gives the CRC of a byte followed by k zero bytes, so
// eight input bytes are folded in at once.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i;
        for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[0][i] = r;
    }
    for (uint32_t i = 0; i < 256; i++)
        for (size_t k = 1; k < 8; k++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

void Crc32::update(const uint8_t* data, size_t n) {
    uint32_t r = reg_;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t a = r ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                                uint32_t(data[i + 3]) << 24);
        r = kTables[7][a & 0xFF] ^ kTables[6][(a >> 8) & 0xFF] ^ kTables[5][(a >> 16) & 0xFF] ^
            kTables[4][a >> 24] ^ kTables[3][data[i + 4]] ^ kTables[2][data[i + 5]] ^
            kTables[1][data[i + 6]] ^ kTables[0][data[i + 7]];
    }
    for (; i < n; i++) r = kTables[0][(r ^ data[i]) & 0xFF] ^ (r >> 8);
    reg_ = r;
}

uint32_t crc32(const uint8_t* data, size_t n) {
    Crc32 c;
    c.update(data, n);
    return c.value();
}

}  // namespace coder

#include "records/fldscramble.h"

#include <cstring>

namespace {

// The shift applied at a position: bytes 1..255 rotate among themselves, so a
// character never becomes the zero byte that ends the text.
unsigned shiftAt(size_t position) { return unsigned((position * 131u + 73u) % 255u); }

}  // namespace

std::string scrambleFieldText(const char* text, size_t n) {
    std::string out;
    if (!text) return out;
    n = strnlen(text, n);
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        out[i] = char(((c - 1u + shiftAt(i)) % 255u) + 1u);
    }
    return out;
}

std::string unscrambleFieldText(const char* stored, size_t n) {
    std::string out;
    if (!stored) return out;
    n = strnlen(stored, n);
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = static_cast<unsigned char>(stored[i]);
        out[i] = char(((c - 1u + 255u - shiftAt(i)) % 255u) + 1u);
    }
    return out;
}

/*
 * Puts numbers and texts into bytes and takes them out again by shifting, so the result does not
 * depend on the machine's byte order; each read first has need check that the bytes are there.
 */
#include "records/defimage.h"

#include <cstring>

void DefImageWriter::writeInt(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    bytes_.append(b, 4);
}

void DefImageWriter::writeText(std::string_view text) {
    // "AB" is stored as the number 3, then A, B and a zero byte: 7 bytes in all.
    writeInt(static_cast<int32_t>(text.size() + 1));
    bytes_.append(text.data(), text.size());
    bytes_.push_back('\0');
}

void DefImageReader::need(size_t n, const char* what) const {
    // The subtraction cannot wrap, as pos_ never passes size_; pos_ + n could.
    if (n > size_ - pos_)
        throw DefImageError(std::string("definition image ends inside ") + what + " at byte " +
                            std::to_string(pos_));
}

int32_t DefImageReader::readInt() {
    need(4, "a number");
    const uint8_t* p = data_ + pos_;
    pos_ += 4;
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

uint8_t DefImageReader::readByte() {
    need(1, "a byte");
    return data_[pos_++];
}

std::string DefImageReader::readText() {
    const size_t at = pos_;
    const int32_t n = readInt();
    if (n < 0)
        throw DefImageError("definition image has a negative text length at byte " + std::to_string(at));
    need(size_t(n), "a text");
    const char* p = reinterpret_cast<const char*>(data_ + pos_);
    // Moves past all n bytes, even when the text ends at an earlier zero byte.
    pos_ += size_t(n);
    return std::string(p, strnlen(p, size_t(n)));
}

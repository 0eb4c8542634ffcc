// The byte forms of a definition image: 32-bit little-endian integers, and texts
// written as a 32-bit length that counts the text and its terminating zero byte,
// followed by those bytes.
//
// The reader works over a bounded buffer it does not own. A definition image
// comes from a data file, so nothing in it is trusted: a read past the end, or a
// text length that runs past the data or is negative, throws DefImageError
// before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class DefImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DefImageWriter {
public:
    void writeInt(int32_t value);
    void writeText(std::string_view text);  // length + 1, the bytes, a zero byte

    const std::string& bytes() const { return bytes_; }
    std::string detach() { return std::move(bytes_); }
    size_t length() const { return bytes_.size(); }

private:
    std::string bytes_;
};

class DefImageReader {
public:
    DefImageReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    int32_t readInt();
    uint8_t readByte();
    // The stored bytes up to the first zero byte.
    std::string readText();

    size_t consumed() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

private:
    void need(size_t n, const char* what) const;

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Builds coder streams bit by bit from the documented block layout, so tests can
// state expected streams and make damaged ones without going through the encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace coder_test {

class BitWriter {
public:
    // Appends the low n bits of v, most significant first.
    void put(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; i--) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((v >> i) & 1));
            if (++count_ == 8) {
                bytes_.push_back(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    // Pads the last byte with zero bits.
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> out = bytes_;
        if (count_ > 0) out.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
        return out;
    }
    size_t bits() const { return bytes_.size() * 8 + static_cast<size_t>(count_); }

private:
    std::vector<uint8_t> bytes_;
    uint8_t acc_ = 0;
    int count_ = 0;
};

// Canonical codes: start(1) = 0, start(d + 1) = (start(d) + count(d)) * 2, and each
// symbol in symbol order takes the next code of its length.
inline std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    int count[18] = {};
    for (int l : lengths) count[l]++;
    uint32_t start[18] = {};
    for (int d = 1; d <= 16; d++) start[d + 1] = (start[d] + static_cast<uint32_t>(count[d])) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); i++)
        if (lengths[i] > 0) codes[i] = start[lengths[i]]++;
    return codes;
}

// One entry of a length or position table: up to 6 in 3 bits, else k - 4 one
// bits and a zero.
inline void putTableLength(BitWriter& w, int k) {
    if (k <= 6)
        w.put(3, static_cast<uint32_t>(k));
    else
        w.put(k - 3, (1u << (k - 3)) - 2);
}

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace coder_test

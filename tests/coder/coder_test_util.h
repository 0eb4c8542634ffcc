// Small drivers of the coder over memory, and deterministic sample inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "coder/coder.h"

namespace coder_test {

// Runs the coder over byte vectors through its read and write callbacks, and makes inputs of
// different character to feed it. encodeAll gathers the stream, the observed items and the
// checksum in an Encoded, whose result should be checked before the rest is used; decodeAll takes
// such a stream back to bytes. Each generator seeds its own engine, so equal arguments give equal
// bytes.
struct Encoded {
    coder::Result result;
    std::vector<uint8_t> stream;
    std::vector<coder::Item> items;
    uint32_t crc;
};

// setup configures the encoder before it runs.
inline Encoded encodeAll(const std::vector<uint8_t>& input,
                         const std::function<void(coder::Encoder&)>& setup = {}) {
    coder::Encoder encoder;
    if (setup) setup(encoder);
    Encoded e;
    encoder.setItemObserver([&](const coder::Item& item) { e.items.push_back(item); });
    size_t at = 0;
    e.result = encoder.encode(
        [&](uint8_t* buf, size_t n) -> long {
            // Short reads on purpose: the encoder must fill its buffer regardless.
            size_t k = std::min({n, input.size() - at, size_t{1000}});
            // An empty vector may have a null data(), which memcpy must not get even for zero
            // bytes. A return of 0 then marks the end of input.
            if (k > 0) std::memcpy(buf, input.data() + at, k);
            at += k;
            return static_cast<long>(k);
        },
        [&](const uint8_t* buf, size_t n) {
            e.stream.insert(e.stream.end(), buf, buf + n);
            return true;
        });
    e.crc = encoder.packedCrc();
    return e;
}

// packedSize left at its default means the stream's real size; another value lets a test claim
// fewer or more bytes than there are.
inline coder::Result decodeAll(const std::vector<uint8_t>& stream, size_t unpacked, std::vector<uint8_t>* out,
                               uint64_t packedSize = UINT64_MAX) {
    coder::Decoder decoder;
    size_t at = 0;
    decoder.start(
        [&](uint8_t* buf, size_t n) -> long {
            size_t k = std::min(n, stream.size() - at);
            if (k > 0) std::memcpy(buf, stream.data() + at, k);
            at += k;
            return static_cast<long>(k);
        },
        packedSize == UINT64_MAX ? stream.size() : packedSize);
    // Sized in full beforehand, so after a failure the length of out says nothing about how much
    // was decoded.
    out->assign(unpacked, 0);
    size_t done = 0;
    while (done < unpacked) {
        // 20000 bytes take thirteen reads of 1500 and one of 500.
        size_t n = std::min<size_t>(1500, unpacked - done);  // pieces that split matches
        coder::Result r = decoder.read(out->data() + done, n);
        if (r != coder::Ok) return r;
        done += n;
    }
    return coder::Ok;
}

// Words from a small vocabulary with punctuation and line breaks.
inline std::vector<uint8_t> sampleText(size_t size, uint32_t seed) {
    static const char* words[] = {"the",    "client", "matter",   "invoice", "trust",  "ledger",
                                  "hours",  "billed", "to",       "and",     "of",     "account",
                                  "Smith",  "Jones",  "retainer", "payment", "2024",   "court",
                                  "filing", "motion", "review",   "call",    "letter", "draft"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % (sizeof(words) / sizeof(words[0]))];
        unsigned r = rng() % 16;
        // About one word in 16 ends a line and one in 16 gets a comma.
        s += r == 0 ? ".\r\n" : r == 1 ? ", " : " ";
    }
    // The loop overshoots, so the text may end inside a word.
    s.resize(size);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Fixed-length records: small integers, padded names, dates, flags.
inline std::vector<uint8_t> sampleRecords(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    uint32_t id = 1000;
    while (out.size() < size) {
        // Zeroed first, so the gaps between fields (34-39, 45-47, 52-63) are the same in each
        // record.
        uint8_t rec[64] = {};
        // Numbers rise by 1 to 3, so neighbouring records differ little.
        id += 1 + rng() % 3;
        std::memcpy(rec, &id, 4);
        const char* names[] = {"ABBOTT", "BAKER", "CARTER", "DIXON", "EVANS"};
        const char* name = names[rng() % 5];
        std::memset(rec + 4, ' ', 30);
        std::memcpy(rec + 4, name, std::strlen(name));
        uint32_t amount = rng() % 100000;
        std::memcpy(rec + 40, &amount, 4);
        rec[44] = static_cast<uint8_t>(rng() % 2);
        uint32_t date = 20240101 + rng() % 365;
        std::memcpy(rec + 48, &date, 4);
        out.insert(out.end(), rec, rec + sizeof(rec));
    }
    // The last record may be partial: 12000 bytes hold 187 records and 32 bytes of another.
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Bytes over a small alphabet: many equally long matches at different distances.
inline std::vector<uint8_t> smallAlphabet(size_t size, int letters, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    // letters must be at least 1, or the remainder divides by zero; 3 gives 'a' to 'c'.
    for (auto& b : out) b = static_cast<uint8_t>('a' + rng() % static_cast<unsigned>(letters));
    return out;
}

}  // namespace coder_test

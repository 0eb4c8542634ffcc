// The match finder against an exhaustive search: at every position the longest
// match (up to 256 bytes) among the 4095 positions before it, the newest of
// equally long ones. The encoder's stream depends only on these answers, so a
// finder that gives them all gives the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "coder/coder.h"
#include "coder/coder_test_util.h"
#include "coder/matchfinder.h"

namespace {

using namespace coder_test;

// Lengths below the minimum carry no distance: the encoder sends a literal for each.
uint32_t normalized(uint32_t m) { return (m & 0xFFFF) < coder::kMinMatch ? 0 : m; }

// The text as the finder reads it: the data, then zeros for the look-ahead past the end.
std::vector<uint8_t> padded(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> text(data);
    text.resize(data.size() + coder::kMaxMatch + 16, 0);
    return text;
}

// Newest candidates first; a candidate is compared in full only when it agrees
// at the byte that would make it longer than the best so far.
std::vector<uint32_t> exhaustive(const std::vector<uint8_t>& text, size_t n) {
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; i++) {
        int best = 0;
        size_t bestAt = 0;
        const size_t oldest = i >= coder::kWindowSize - 1 ? i - (coder::kWindowSize - 1) : 0;
        for (size_t j = i; j-- > oldest && best < coder::kMaxMatch;) {
            if (text[j + best] != text[i + best]) continue;
            int len = 0;
            while (len < coder::kMaxMatch && text[j + len] == text[i + len]) len++;
            if (len > best) {
                best = len;
                bestAt = j;
            }
        }
        out[i] = normalized(static_cast<uint32_t>(best) | static_cast<uint32_t>(i - bestAt) << 16);
    }
    return out;
}

std::vector<uint32_t> found(const std::vector<uint8_t>& text, int64_t from, size_t n) {
    auto finder = std::make_unique<coder::detail::MatchFinder>();
    std::vector<uint32_t> out(n - static_cast<size_t>(from));
    finder->search(text.data(), from, static_cast<int64_t>(n), out.data());
    for (uint32_t& m : out) m = normalized(m);
    return out;
}

void expectSameMatches(const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> text = padded(data);
    const std::vector<uint32_t> want = exhaustive(text, data.size());
    // From the start, and started a piece into the text (the trie built over the window before it).
    for (int64_t from : {int64_t{0}, static_cast<int64_t>(data.size() / 3)}) {
        const std::vector<uint32_t> got = found(text, from, data.size());
        for (size_t k = 0; k < got.size(); k++) {
            const size_t p = k + static_cast<size_t>(from);
            ASSERT_EQ(got[k], want[p]) << "position " << p << " of " << data.size() << " (search from " << from
                                       << "): got length " << (got[k] & 0xFFFF) << " distance " << (got[k] >> 16)
                                       << ", expected length " << (want[p] & 0xFFFF) << " distance "
                                       << (want[p] >> 16);
        }
    }
}

std::vector<uint8_t> periodic(size_t size, size_t period, uint32_t seed) {
    const std::vector<uint8_t> unit = randomBytes(period, seed);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) out[i] = unit[i % period];
    return out;
}

// Fixed-length records of a number, a short word padded with spaces and an amount.
std::vector<uint8_t> paddedRecords(size_t count, uint32_t seed) {
    const std::vector<uint8_t> noise = randomBytes(count * 8, seed);
    const char* words[] = {"client", "fee", "trust", "ledger", "matter"};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; i++) {
        uint8_t rec[96];
        std::memset(rec, ' ', sizeof rec);
        const uint32_t id = static_cast<uint32_t>(i);
        std::memcpy(rec, &id, 4);
        const char* word = words[noise[i * 8] % 5];
        std::memcpy(rec + 8, word, std::strlen(word));
        std::memcpy(rec + 80, &noise[i * 8 + 1], 4);
        out.insert(out.end(), rec, rec + sizeof rec);
    }
    return out;
}

// Numbered lines of a name, an amount and a blank or short note, padded to 100
// bytes: successive lines meet deep in the trie under each first byte.
std::vector<uint8_t> numberedLines(size_t count, uint32_t seed) {
    const std::vector<uint8_t> noise = randomBytes(count * 4, seed);
    const char* names[] = {"SMITH", "JONES", "GARCIA", "NGUYEN", "MUELLER", "ROSSI"};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; i++) {
        char line[101];
        const uint32_t r = static_cast<uint32_t>(noise[i * 4] | noise[i * 4 + 1] << 8 | noise[i * 4 + 2] << 16);
        std::snprintf(line, sizeof line, "%010zu %-20s %12.2f %-52.52s\n", i + 1000, names[r % 6],
                      static_cast<double>(r % 1000000) / 100.0, noise[i * 4 + 3] % 5 ? "" : "note: paid in full");
        out.insert(out.end(), line, line + 100);
    }
    return out;
}

TEST(CoderMatchFinder, GivesTheLongestNewestMatchEverywhere) {
    std::vector<uint8_t> runs;
    for (int i = 0; i < 40; i++)
        runs.insert(runs.end(), static_cast<size_t>(1 + (i * 397) % 700), static_cast<uint8_t>(i % 2 ? 'a' : ' '));
    std::vector<uint8_t> mixed = sampleText(6000, 11);
    for (const auto& piece : {std::vector<uint8_t>(5000, 0), randomBytes(3000, 12), sampleRecords(6000, 13)})
        mixed.insert(mixed.end(), piece.begin(), piece.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"one byte repeated", std::vector<uint8_t>(12000, 'x')},
        {"runs of two bytes", runs},
        {"random bytes", randomBytes(20000, 14)},
        {"records padded with spaces", paddedRecords(250, 15)},
        {"numbered lines", numberedLines(200, 17)},
        {"text, records, zeros and noise", mixed},
        {"two letters", smallAlphabet(12000, 2, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameMatches(c.data);
    }
}

TEST(CoderMatchFinder, GivesTheLongestNewestMatchInPeriodicText) {
    for (size_t period = 1; period <= 300; period++) {
        SCOPED_TRACE(period);
        expectSameMatches(periodic(4600 + period * 3, period, static_cast<uint32_t>(period)));
    }
}

}  // namespace

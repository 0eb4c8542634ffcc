/*
 * Checks the HVZlib wrapper against zlib itself. Inputs are built in memory, packed by the wrapper
 * or by zlib's compress2, and the wrapper's result is compared with the known bytes. Success is a
 * byte count with an empty error text; failure is 0, no buffer and a text that names the cause.
 * The same object may run again after a failure.
 */
#include "files/hvzlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Mixes repeating text with noise: of each 97 bytes the first 60 come from the 13-character phrase
// and the other 37 from the generator. The same seed gives the same bytes on each run.
std::vector<uint8_t> sample(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i % 97 < 60 ? "trust ledger "[i % 13] : rng());
    return v;
}

// zlib's one-call form, at the default level, as the reference.
std::vector<uint8_t> reference(const std::vector<uint8_t>& src) {
    // compressBound gives the worst-case size; compress2 then puts the real length into size, and
    // the resize cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(src.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, src.data(), static_cast<uLong>(src.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(HVZlib, StreamsAcrossWindowBoundaries) {
    // Sizes around the 16384-byte windows: the last chunk shorter, exactly full, or empty.
    for (size_t size : {0, 1, 16383, 16384, 16385, 32768, 100000}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> src = sample(size, static_cast<uint32_t>(size));
        HVZlib z(src.data(), static_cast<int>(size));
        MallocBuffer packed;
        int n = z.compress(packed);
        ASSERT_GT(n, 0) << z.errorText();
        EXPECT_EQ(z.errorText(), "");
        EXPECT_EQ(std::vector<uint8_t>(packed.get(), packed.get() + n), reference(src));

        HVZlib back(packed.get(), n);
        MallocBuffer restored;
        int m = back.decompress(restored);
        // A failure also returns 0, so the empty error text is what shows that the empty input
        // went through.
        EXPECT_EQ(back.errorText(), "");
        ASSERT_EQ(m, static_cast<int>(size));
        EXPECT_TRUE(std::equal(src.begin(), src.end(), restored.get()));
        restored[static_cast<size_t>(m)] = 0;  // a spare byte behind the data (the sanitizer checks)
    }
}

TEST(HVZlib, OutputGrowsFarBeyondTwiceTheInput) {
    std::vector<uint8_t> zeros(3 * 1024 * 1024, 0);
    zeros[12345] = 7;
    std::vector<uint8_t> packed = reference(zeros);
    // 3145728 bytes out of fewer than 8000 is over 393 times the input, so doubling the buffer
    // once would not be enough.
    ASSERT_LT(packed.size(), 8000u);
    HVZlib z(packed.data(), static_cast<int>(packed.size()));
    MallocBuffer out;
    int n = z.decompress(out);
    ASSERT_EQ(n, static_cast<int>(zeros.size())) << z.errorText();
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), out.get()));
    out[static_cast<size_t>(n)] = 0;
}

TEST(HVZlib, FailuresAreNamed) {
    std::vector<uint8_t> good = reference(sample(5000, 3));
    std::vector<uint8_t> corrupt = good;
    corrupt[good.size() / 2] ^= 0xFF;
    corrupt[good.size() / 2 + 1] ^= 0x3C;
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<uint8_t> badHeader = good;
    badHeader[0] = 0x79;  // not a deflate stream
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        const char* error;
    } cases[] = {
        {"damaged data", corrupt, "Corrupt Data"},
        {"bad header", badHeader, "Corrupt Data"},
        {"cut short", truncated, "Decompression Error: -5"},
        {"nothing", {}, "Decompression Error: -5"},
    };
    // -5 is zlib's Z_BUF_ERROR: the input ran out before the stream ended, which holds for half a
    // stream as well as for none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HVZlib z(c.data.data(), static_cast<int>(c.data.size()));
        MallocBuffer out;
        EXPECT_EQ(z.decompress(out), 0);
        EXPECT_FALSE(out);
        EXPECT_EQ(z.errorText(), c.error);
    }
    std::vector<uint8_t> src = sample(100, 1);
    HVZlib z(src.data(), 100);
    MallocBuffer out;
    // zlib's levels run from -1 to 9; for 42 it answers Z_STREAM_ERROR, which is -2.
    EXPECT_EQ(z.compress(out, 42), 0);  // no such level
    EXPECT_EQ(z.errorText(), "Error while initializing: -2");
    EXPECT_FALSE(out);
    // The object runs again, and its error text starts empty.
    EXPECT_GT(z.compress(out, 9), 0);
    EXPECT_EQ(z.errorText(), "");
}

}  // namespace

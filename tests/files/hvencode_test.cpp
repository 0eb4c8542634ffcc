/*
 * Checks that bytes survive the trip into text and back, and pins the exact form of that text.
 * Encoding can first wrap the bytes in a block with an 11-byte header, then packs the result as
 * base64 or as seven bits per character. The first character names both steps, compression in its
 * high four bits and packing in its low four, and decoding undoes them in reverse order. Small
 * helpers run one direction each and return strings, so that a case is one comparison. Fixed texts
 * pin the format, hand-built blocks cover the refusals, and seeded random buffers cover many
 * sizes.
 */
#include "files/hvencode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coder/coder.h"

namespace {

std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte such as 0x9d gives index 9 and not a negative
    // one where char is signed.
    for (unsigned char c : s) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Takes two digits at a time, so an odd last digit is dropped. A pair that does not start with a
// hex digit makes std::stoi throw, which fails the test.
std::string fromHex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// A refused encode is recorded as a failure but does not stop the test; the caller then gets the
// empty text.
std::string encoded(const std::string& bytes, int packing, int compression) {
    std::string text;
    EXPECT_TRUE(hvencode::encode(bytes.data(), static_cast<int>(bytes.size()), text, packing, compression));
    return text;
}

// The decoded bytes, or "<fail>" / "<none>".
std::string decoded(const std::string& text) {
    MallocBuffer buf;
    int n = hvencode::decode(text, buf);
    // A failed decode must also leave the holder empty, so a failure that still hands out a buffer
    // gets its own text and matches no expected "<fail>".
    if (n < 0) return buf ? "<fail with buffer>" : "<fail>";
    if (!buf) return n == 0 ? "<none>" : "<count without buffer>";
    return std::string(reinterpret_cast<const char*>(buf.get()), static_cast<size_t>(n));
}

std::vector<uint8_t> randomBytes(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// "abc" under every method. The zlib stream of "abc" at the default level is
// 78 9C 4B 4C 4A 06 00 02 4D 01 27; the archive coder cannot make three bytes
// smaller, so its block keeps them with unpacked length 0.
TEST(EncodedString, GoldenTextsOfEveryMethod) {
    // Block method 3, then the unpacked length 3 and the packed length 11 as little-endian 32-bit
    // numbers, then two zero bytes. The 11 bytes of the zlib stream follow, which makes 22 in all.
    const std::string zlibBlock = fromHex(
        "03"
        "03000000"
        "0b000000"
        "0000"
        "789c4b4c4a0600024d0127");
    // The method is the first character of the text: 0x32 is compression 3 with packing 2. For
    // 0x12 the 24 bits of "abc" split into 0110000 1011000 1001100 011, the last group is filled
    // with zeros, and the top bit set on each gives b0 d8 cc b0.
    struct Case {
        int method;
        std::string text;
    } cases[] = {
        {0x11, "\x11YWJj"},
        {0x12, fromHex("12b0d8ccb0")},
        {0x21,
         "\x21"
         "AgAAAAADAAAAAABhYmM="},
        {0x22, fromHex("22"
                       "8180808080808680808080808385c4e3")},
        {0x31,
         "\x31"
         "AwMAAAALAAAAAAB4nEtMSgYAAk0BJw=="},
        {0x32, fromHex("32"
                       "81c0e080808096808080808083e2b8cba692c0e080899a8193c0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::string text = encoded("abc", c.method & 15, c.method >> 4);
        // Compared as hex because the packed texts hold bytes that would not print. Decoding
        // starts from the expected text, not from the one just made, so the two directions are
        // checked apart.
        EXPECT_EQ(hex(text), hex(c.text));
        EXPECT_EQ(decoded(c.text), "abc");
        int packing = 0, compression = 0;
        ASSERT_TRUE(hvencode::getMethods(text, packing, compression));
        EXPECT_EQ(packing, c.method & 15);
        EXPECT_EQ(compression, c.method >> 4);
    }
    // The zlib block as compress gives it.
    MallocBuffer block;
    ASSERT_EQ(hvencode::compress("abc", 3, block, hvencode::CompressZlib), 22);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), 22), zlibBlock);
}

// Builds the expected block from a direct call of the coder and compares header and data
// separately. The unpacked length 300 is 0x012C, stored as 2C 01 00 00.
TEST(EncodedString, ArchiveCoderBlockHeader) {
    std::string input(300, 'x');
    MallocBuffer block;
    int n = hvencode::compress(input.data(), 300, block, hvencode::CompressArchive);
    ASSERT_GT(n, hvencode::kBlockHeaderSize);
    std::vector<uint8_t> packed(300);
    int p = coder::compressBuffer(reinterpret_cast<const uint8_t*>(input.data()), packed.data(), 300);
    ASSERT_GT(p, 0);
    ASSERT_EQ(n, p + 11);
    // Only the low byte of p is filled in, so the comparison relies on 300 equal characters
    // packing to fewer than 256 bytes.
    const uint8_t header[11] = {2, 0x2C, 0x01, 0, 0, static_cast<uint8_t>(p), 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + 11), std::vector<uint8_t>(header, header + 11));
    EXPECT_EQ(std::vector<uint8_t>(block.get() + 11, block.get() + n),
              std::vector<uint8_t>(packed.begin(), packed.begin() + p));
    EXPECT_EQ(decoded(encoded(input, 1, 2)), input);

    // Method 1 has nothing to do.
    EXPECT_EQ(hvencode::compress("abc", 3, block, hvencode::CompressNone), 0);
    // The holder still had the block of the call before, so this also shows that compress empties
    // it when it returns 0.
    EXPECT_FALSE(block);
}

// Base64 takes 4 characters for each started group of 3 bytes, plus the method character: 4 bytes
// give 1 + 8 = 9. The other packing takes 8 for each full 7 bytes and k + 1 for k left over: 8
// bytes give 1 + 8 + 2 = 11. An unknown packing gives -1.
TEST(EncodedString, Lengths) {
    struct Case {
        int bytes, packing, chars;
    } cases[] = {{1, 1, 5},  {2, 1, 5}, {3, 1, 5},   {4, 1, 9},  {7, 2, 9},
                 {8, 2, 11}, {1, 2, 3}, {14, 2, 17}, {5, 3, -1}, {5, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, packing " << c.packing);
        EXPECT_EQ(hvencode::getEncodedLength(c.bytes, c.packing), c.chars);
        if (c.chars > 0) {
            std::string bytes(static_cast<size_t>(c.bytes), '\x9d');
            // Compression 1 adds no block header, so the size of the text depends on the byte
            // count and the packing alone.
            EXPECT_EQ(static_cast<int>(encoded(bytes, c.packing, 1).size()), c.chars);
        }
    }
    // The literal is split because a hex escape takes every hex digit that follows, and the A
    // would otherwise become part of the number.
    EXPECT_EQ(encoded("\x01", 1, 1),
              "\x11"
              "AQ==");
    // Four characters for every three bytes would not fit in an int here, and the overflow is
    // answered with -1 as well.
    EXPECT_EQ(hvencode::getEncodedLength(INT32_MAX, 1), -1);
}

TEST(EncodedString, EmptyAndShortTexts) {
    std::string text = "old";
    // No bytes is a success even with a null pointer, and the old text is replaced by an empty one
    // without a method character.
    EXPECT_TRUE(hvencode::encode(nullptr, 0, text, 1, 1));
    EXPECT_EQ(text, "");
    EXPECT_EQ(decoded(""), "<none>");
    // A method character with nothing behind it decodes to 0 bytes and no buffer, which is not a
    // failure.
    EXPECT_EQ(decoded("\x11"), "<none>");
    EXPECT_EQ(decoded("\x32"), "<none>");
}

TEST(EncodedString, SevenInEightPacking) {
    // Every block of 7 bytes starts afresh: 8 characters, then k + 1 for the rest.
    const std::string bytes("\xff\x00\x80\x7f\x01\xfe\x55\xaa\x12", 9);
    std::string text = encoded(bytes, 2, 1);
    // The method character, 8 for the first seven bytes and 3 for the two that remain.
    ASSERT_EQ(text.size(), 1u + 8u + 3u);
    for (size_t i = 1; i < text.size(); i++) EXPECT_GE(static_cast<unsigned char>(text[i]), 0x80u) << i;
    // The first block as 56 bits: 1111111 1000000 0010000 0000111 1111000 0000111 1111100 1010101,
    // the second (AA 12) as 1010101 0000100 1000000 (low bits zero).
    EXPECT_EQ(hex(text),
              "12"
              "ffc09087f887fcd5"
              "d584c0");
    EXPECT_EQ(decoded(text), bytes);
    // The top bit of the characters is not read.
    std::string cleared = text;
    // Starts at 1 because character 0 is the method and has to stay as it is.
    for (size_t i = 1; i < cleared.size(); i++) cleared[i] = static_cast<char>(cleared[i] & 0x7F);
    EXPECT_EQ(decoded(cleared), bytes);
}

TEST(EncodedString, BadTextsDoNotDecode) {
    std::string damagedZlib = encoded(std::string(200, 'q') + "tail", 1, 3);
    // Inside the zlib stream (header 11 bytes, then 78 9C ...), change data bytes.
    MallocBuffer raw;
    // With method 0x11 in front, the same base64 text decodes to the raw block instead of being
    // decompressed.
    std::string rawText = "\x11" + damagedZlib.substr(1);
    int n = hvencode::decode(rawText, raw);
    ASSERT_GT(n, 16);
    // Bytes 0 to 10 are the block header and 11 and 12 the zlib header, so 13 and 14 are the first
    // bytes of the compressed data.
    raw[13] ^= 0xFF;
    raw[14] ^= 0x55;
    std::string damaged;
    ASSERT_TRUE(hvencode::encode(raw.get(), n, damaged, 1, 1));
    // Encoding the changed block with compression 1 only packs it; writing 0x31 over the method
    // makes decode treat it as a zlib block again.
    damaged[0] = '\x31';

    // A block whose packed length points past its end.
    std::string overlong = fromHex(
        "03"
        "03000000"
        "ff000000"
        "0000"
        "789c4b4c4a0600024d0127");
    std::string overlongText;
    ASSERT_TRUE(hvencode::encode(overlong.data(), static_cast<int>(overlong.size()), overlongText, 1, 1));
    // The header claims 255 packed bytes while 11 follow it.
    overlongText[0] = '\x31';

    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"length not 4k + 1", "\x11YWJjZA"},
        {"character outside the alphabet", "\x11YW*j"},
        {"packing 3", "\x13YWJj"},
        {"compression 4", "\x41YWJj"},
        {"compression 0", "\x01YWJj"},
        {"damaged zlib stream", damaged},
        {"block longer than the text", overlongText},
        {"block shorter than its header",
         "\x31"
         "AwMAAA=="},
        {"unknown block method",
         "\x31"
         "BwMAAAALAAAAAAB4nEtMSgYAAk0BJw=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain "<fail>" also says that no buffer was left behind.
        EXPECT_EQ(decoded(c.text), "<fail>");
    }
}

TEST(EncodedString, PaddingEndsBase64Decoding) {
    // The quad with padding yields its one byte, and the valid quad after it adds nothing.
    EXPECT_EQ(decoded("\x11YQ==YWJj"), "a");
    EXPECT_EQ(decoded("\x11YWI=YWJj"), "ab");
    // A quad made of padding alone adds no byte but ends the decoding just the same.
    EXPECT_EQ(decoded("\x11YWJj====YWJj"), "abc");
    // A later quad is not read at all, so it may hold anything of the alphabet.
    EXPECT_EQ(decoded("\x11YQ==////"), "a");
}

TEST(EncodedString, EncodeFailuresLeaveTheTextAlone) {
    struct Case {
        const char* name;
        const void* bytes;
        int length, packing, compression;
    } cases[] = {
        {"null bytes", nullptr, 3, 1, 1},  {"negative length", "abc", -1, 1, 1},
        {"packing 3", "abc", 3, 3, 1},     {"packing 0 after compressing", "abc", 3, 0, 3},
        {"compression 4", "abc", 3, 1, 4}, {"compression 0", "abc", 3, 1, 0},
    };
    // In the case with packing 0 the compression is valid, so the refusal comes from the packing
    // and must still not touch the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "unchanged";
        EXPECT_FALSE(hvencode::encode(c.bytes, c.length, text, c.packing, c.compression));
        EXPECT_EQ(text, "unchanged");
    }
}

TEST(EncodedString, RoundTripsOfRandomBuffers) {
    std::mt19937 rng(77);
    // The small sizes lie on and around multiples of 3 and 7, where the last group of each packing
    // is full, one short or just begun. The seed is fixed, so each run uses the same bytes.
    const size_t sizes[] = {1, 2, 3, 6, 7, 8, 13, 14, 15, 100, 4096, 20000, 70001};
    for (size_t size : sizes) {
        std::vector<uint8_t> random = randomBytes(size, rng);
        std::vector<uint8_t> text(size);
        // Fourteen different positions of a short phrase give bytes with few distinct values,
        // which compress well, unlike the random ones.
        for (size_t i = 0; i < size; i++) text[i] = static_cast<uint8_t>("matter billed "[rng() % 14]);
        for (const auto* bytes : {&random, &text}) {
            for (int method : {0x11, 0x12, 0x21, 0x22, 0x31, 0x32}) {
                SCOPED_TRACE(testing::Message() << size << " bytes, method " << std::hex << method);
                std::string t;
                ASSERT_TRUE(
                    hvencode::encode(bytes->data(), static_cast<int>(size), t, method & 15, method >> 4));
                EXPECT_EQ(static_cast<unsigned char>(t[0]), method);
                MallocBuffer buf;
                ASSERT_EQ(hvencode::decode(t, buf), static_cast<int>(size));
                EXPECT_EQ(std::vector<uint8_t>(buf.get(), buf.get() + size), *bytes);
            }
        }
    }
}

TEST(EncodedString, UnpackableBytesAreKeptAsTheyAre) {
    std::mt19937 rng(5);
    std::vector<uint8_t> bytes = randomBytes(5000, rng);
    MallocBuffer block;
    int n = hvencode::compress(bytes.data(), 5000, block, hvencode::CompressArchive);
    ASSERT_EQ(n, 5011);
    // An unpacked length of 0 says that the data was stored unchanged. The packed length 5000 is
    // 0x1388, stored as 88 13 00 00, and 11 + 5000 gives the 5011 above.
    const uint8_t header[11] = {2, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + 11), std::vector<uint8_t>(header, header + 11));
    EXPECT_EQ(std::vector<uint8_t>(block.get() + 11, block.get() + n), bytes);
    MallocBuffer back;
    ASSERT_EQ(hvencode::decompress(block.get(), n, back), 5000);
    EXPECT_EQ(std::vector<uint8_t>(back.get(), back.get() + 5000), bytes);
}

TEST(EncodedString, DecompressChecksTheBlock) {
    MallocBuffer out;
    const uint8_t one[1] = {1};
    // A single byte is too short for a header and counts as no data, while a null pointer is an
    // error.
    EXPECT_EQ(hvencode::decompress(one, 1, out), 0);
    EXPECT_EQ(hvencode::decompress(nullptr, 11, out), -1);
    // Archive-coder blocks: negative unpacked length, empty packed data, a stream
    // that does not hold what its header promises.
    std::vector<uint8_t> stream(40, 0);
    const uint8_t negative[] = {2, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 'x'};
    const uint8_t empty[] = {2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Promises 0x00100000 = 1048576 bytes, while the stream appended below restores 500.
    std::vector<uint8_t> lying = {2, 0x00, 0x00, 0x10, 0x00, 8, 0, 0, 0, 0, 0};
    std::string packed(500, 'z');
    std::vector<uint8_t> p(500);
    int pn = coder::compressBuffer(reinterpret_cast<const uint8_t*>(packed.data()), p.data(), 500);
    ASSERT_GT(pn, 0);
    // Only the low byte of the packed length is set, so the stream must be shorter than 256 bytes.
    lying[5] = static_cast<uint8_t>(pn);
    lying.insert(lying.end(), p.begin(), p.begin() + pn);
    EXPECT_EQ(hvencode::decompress(negative, sizeof negative, out), -1);
    EXPECT_EQ(hvencode::decompress(empty, sizeof empty, out), -1);
    EXPECT_EQ(hvencode::decompress(lying.data(), static_cast<int>(lying.size()), out), -1);
    EXPECT_FALSE(out);
    // With its true length the same stream decodes.
    lying[1] = 0xF4, lying[2] = 0x01, lying[3] = 0;
    ASSERT_EQ(hvencode::decompress(lying.data(), static_cast<int>(lying.size()), out), 500);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), 500), packed);
}


// A small stored block never grows into gigabytes: one that claims more than
// the form keeps, or whose zlib stream restores more than its header says, is
// refused, and one within both bounds still restores.
TEST(EncodedString, ABlockRestoresNoMoreThanItsHeaderAndTheFormAllow) {
    // Zeros compress so well that twice the permitted size still gives a block below one megabyte.
    const std::string zeros(size_t(hvencode::kMostUnpackedBytes) * 2, '\0');
    MallocBuffer block;
    const int size = hvencode::compress(zeros.data(), int(zeros.size()), block, hvencode::CompressZlib);
    ASSERT_GT(size, 0);
    ASSERT_LT(size, 1 << 20);
    // Rewrites the unpacked length in bytes 1 to 4, low byte first, and leaves the stream alone,
    // so that header and content disagree.
    auto setUnpacked = [&](uint32_t n) {
        for (int i = 0; i < 4; ++i) block.get()[1 + i] = uint8_t(n >> (8 * i));
    };
    MallocBuffer out;
    EXPECT_EQ(hvencode::decompress(block.get(), size, out), -1);  // its true length: more than the form keeps
    setUnpacked(100);                                               // says 100 bytes, restores 32 MB
    EXPECT_EQ(hvencode::decompress(block.get(), size, out), -1);
    setUnpacked(0x7FFFFFFF);
    EXPECT_EQ(hvencode::decompress(block.get(), size, out), -1);
    const uint8_t claimsTwoGigabytes[] = {2, 0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0, 0, 0, 'x'};
    EXPECT_EQ(hvencode::decompress(claimsTwoGigabytes, sizeof claimsTwoGigabytes, out), -1);
    EXPECT_FALSE(out);

    // One megabyte of zeros lies within both bounds, so the limits do not refuse an ordinary,
    // highly compressible block.
    const std::string text = encoded(zeros.substr(0, 1 << 20), hvencode::PackBase64, hvencode::CompressZlib);
    EXPECT_EQ(hvencode::decode(text, out), 1 << 20);
}

}  // namespace

/*
 * Exercises files kept in memory and a file wrapper over the platform layer, checking exact bytes,
 * positions and the cause carried by each expected exception. Typed writes go through MemIoObj
 * into a growable or caller-supplied buffer, and reads take them back in the same order from a
 * position that both directions share, so a test must seek to the start before it reads what it
 * wrote. Failures surface as HvFileException, which a helper turns into a comparable cause. The
 * last test drives the same kind of interface against a real file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "support/temp_folder.h"
#include "platform/winerror.h"
#include "runtime/memfile.h"

namespace {

// The explicit length keeps embedded zero bytes, which a plain C string conversion would cut at.
std::string bytesOf(const HvMemFile& f) {
    return std::string(reinterpret_cast<const char*>(f.data()), size_t(f.GetLength()));
}

// A call that throws nothing yields none, so a missing exception shows up as a wrong cause;
// exceptions of other types pass through and fail the test.
template <class F>
HvFileException::Cause causeOf(F&& f) {
    try {
        f();
    } catch (const HvFileException& e) {
        return e.cause();
    }
    return HvFileException::none;
}

TEST(MemIoObj, TypedValuesAreLittleEndianAndUnpadded) {
    MemIoObj m;
    m.write(int32_t(-2));
    m.write(uint32_t(0x01020304));
    m.write("abc");
    m.write(std::string_view());
    // Text is stored as a 32-bit count that includes the terminating zero, then the bytes: "abc"
    // has count 4, and empty text has count 1 and a lone zero. That makes 4 + 4 + 8 + 5 = 21
    // bytes, given explicitly because the literal holds zeros.
    const std::string expected(
        "\xFE\xFF\xFF\xFF"
        "\x04\x03\x02\x01"
        "\x04\x00\x00\x00"
        "abc\x00"
        "\x01\x00\x00\x00"
        "\x00",
        21);
    EXPECT_EQ(bytesOf(m), expected);

    m.SeekToBegin();
    int32_t i = 0;
    uint32_t u = 0;
    // The stale content proves that reading an empty text clears the target.
    std::string a, b = "stale";
    m.read(i);
    m.read(u);
    m.read(a);
    m.read(b);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "");
    EXPECT_EQ(m.remaining(), 0u);
}

TEST(MemIoObj, TextIsTakenUpToItsFirstZeroByte) {
    // The literal is split after \x00 because a hex escape would otherwise swallow the following
    // "cd" as more digits.
    const char data[] =
        "\x05\x00\x00\x00"
        "ab\x00"
        "cd"
        "\x07";
    // The 10 bytes are 4 of count, 5 of text and the final 7; the literal's own terminator is left
    // out.
    MemIoObj m(static_cast<const void*>(data), 10);
    std::string text;
    m.read(text);
    EXPECT_EQ(text, "ab");
    uint8_t next = 0;
    m.read(next);  // all five counted bytes were consumed
    EXPECT_EQ(next, 7);
}

TEST(MemIoObj, ReadingPastTheDataIsAnEndOfFileError) {
    struct Case {
        std::string bytes;
        int reads;
    };  // reads: 0 int, 1 text, 2 byte
    // Sizes are passed explicitly so that zero bytes count as data and truncated inputs stay
    // exactly as short as written.
    const Case cases[] = {
        {std::string("\x01\x02\x03", 3), 0},
        {std::string("", 0), 2},
        {std::string("\x09\x00\x00\x00"
                     "abc",
                     7),
         1},  // length past the data
        {std::string("\xFF\xFF\xFF\xFF"
                     "abc",
                     7),
         1},  // a huge length takes no memory
        {std::string("\x00\x00\x00\x00"
                     "abc",
                     7),
         1},                              // no room even for the zero byte
        {std::string("\x02\x00", 2), 1},  // the length itself is short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.bytes.size() << " bytes, read " << c.reads);
        MemIoObj m(static_cast<const void*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(causeOf([&] {
                      int32_t i;
                      std::string t;
                      uint8_t b;
                      if (c.reads == 0) m.read(i);
                      if (c.reads == 1) m.read(t);
                      if (c.reads == 2) m.read(b);
                  }),
                  HvFileException::endOfFile);
    }
}

TEST(MemIoObj, GrowsInStepsOf1024AndHandsOverItsBuffer) {
    MemIoObj m;
    const std::string payload(1500, 'z');
    m.Write(payload.data(), payload.size());
    // Capacity is rounded up to whole steps, so 1500 bytes need 2 * 1024 = 2048, while the
    // detached length below is still the 1500 written.
    EXPECT_EQ(m.GetBufferSize(), 2048u);
    size_t length = 0;
    HvMemBlock block = m.detachBuffer(&length);
    EXPECT_EQ(length, 1500u);
    ASSERT_TRUE(block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), length), payload);
    EXPECT_EQ(m.GetLength(), 0u);
    EXPECT_EQ(m.detachBuffer(nullptr), nullptr);
    // Still usable afterwards.
    m.write(int32_t(1));
    EXPECT_EQ(m.GetLength(), 4u);
}

TEST(MemIoObj, CallersBufferIsNeitherGrownNorFreed) {
    uint8_t buffer[6] = {};
    MemIoObj m(static_cast<void*>(buffer), sizeof buffer);
    m.write(int32_t(0x11223344));
    // Four of the six bytes are used, so another four cannot fit and the write fails instead of
    // reallocating.
    EXPECT_EQ(causeOf([&] { m.write(int32_t(5)); }), HvFileException::diskFull);
    EXPECT_EQ(buffer[0], 0x44);
    EXPECT_EQ(buffer[3], 0x11);
    size_t length = 0;
    HvMemBlock copy = m.detachBuffer(&length);  // a copy: the buffer stays the caller's
    // The length is 6 although only 4 bytes were written: an attached buffer counts as data over
    // its whole size from the start.
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(copy[0], 0x44);

    const char text[] = "abc";
    // The const pointer selects the read-only constructor, which is why the write is refused
    // before space matters.
    MemIoObj readOnly(static_cast<const void*>(text), 3);
    EXPECT_EQ(causeOf([&] { readOnly.write(int32_t(1)); }), HvFileException::accessDenied);
}

TEST(HvMemFile, SeekingAndLength) {
    HvMemFile f;
    EXPECT_EQ(f.Seek(4, HvFile::begin), 4u);
    f.Write("x", 1);  // the gap is filled with zero bytes
    EXPECT_EQ(bytesOf(f), std::string("\0\0\0\0x", 5));
    EXPECT_EQ(f.Seek(-2, HvFile::end), 3u);
    char two[4] = {};
    // The position is 3 of 5, so a request for 4 bytes gets 2.
    EXPECT_EQ(f.Read(two, 4), 2u);  // short only at the end
    EXPECT_EQ(f.Read(two, 4), 0u);
    EXPECT_EQ(causeOf([&] { f.Seek(-1, HvFile::begin); }), HvFileException::badSeek);
    f.SetLength(2);
    EXPECT_EQ(f.GetLength(), 2u);
    // Shortening the file also brings the position, which stood at 5 after the reads, back to the
    // new end.
    EXPECT_EQ(f.GetPosition(), 2u);
}

class PlatformFileTest : public testsupport::DataFolderTest {};

TEST_F(PlatformFileTest, ReadsWritesAndReportsFailures) {
    platform::File file;
    ASSERT_TRUE(platform::createDirectory("SUB"));
    // The folder was created as "SUB" but is opened as "sub" with a backslash, so this also relies
    // on the platform layer matching names without regard to case.
    ASSERT_TRUE(file.open("sub\\DATA.bin", platform::File::Read | platform::File::Write, 0,
                          platform::File::Disposition::CreateAlways));
    HvPlatformFile f(file);
    f.Write("hello", 5);
    EXPECT_EQ(f.GetLength(), 5u);
    EXPECT_EQ(f.GetPosition(), 5u);
    f.SeekToBegin();
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(testsupport::readNative(native("SUB/DATA.bin")), "hello");
    // From position 5, going back 10 would land before the start.
    EXPECT_EQ(causeOf([&] { f.Seek(-10, HvFile::current); }), HvFileException::badSeek);

    f.Close();
    // Caught by hand because causeOf drops the system error code, which is checked here as well.
    try {
        f.Write("x", 1);
        ADD_FAILURE() << "a closed file took a write";
    } catch (const HvFileException& e) {
        EXPECT_EQ(e.osError(), platform::ERROR_INVALID_HANDLE);
        EXPECT_EQ(e.cause(), HvFileException::invalidFile);
    }
}

}  // namespace

/*
 * Tests reading and writing of INI files through the Windows-style profile calls. Reads go through
 * the get helper, which returns as many bytes as the call reports; writes are checked by comparing
 * the whole file byte for byte, because lines that were not addressed must stay as they were. A
 * write takes a lock kept in a file beside the INI file, while a read does not wait for it. The
 * lock test replaces the clock, so the wait costs no real time.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "support/temp_folder.h"
#include "platform/clock.h"
#include "platform/storelock.h"
#include "platform/winerror.h"

namespace {

using testsupport::DataFolderTest;
using testsupport::readNative;
using testsupport::writeNative;

class IniTest : public DataFolderTest {};

std::string get(const char* section, const char* key, const char* def, const std::string& file,
                uint32_t size = 256, uint32_t* count = nullptr) {
    // The '#' filling makes a count that is too large visible, as bytes that were never written
    // would appear in the result.
    std::string buf(size, '#');
    const uint32_t n = platform::getPrivateProfileString(section, key, def, buf.data(), size, file);
    if (count) *count = n;
    // Built from the count and not from the first NUL, so that name lists keep the NULs between
    // their names.
    return std::string(buf.data(), n);
}

TEST_F(IniTest, ReadsValuesIgnoringCaseBlanksAndQuotes) {
    writeNative(native("Prefs.ini"),
                "; comment line\r\n"
                "[Display]\r\n"
                "  Font =  Arial,10  \r\n"
                "Quoted=\"  padded  \"\r\n"
                "Single='x'\r\n"
                "Half=\"open\r\n"
                "Empty=\r\n"
                "[ Other ]\r\n"
                "Font=Courier\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Quotes go only as a matching pair, so the lone one in Half stays, and blanks inside the pair
    // are kept. A key with an empty value gives the empty string and not the default.
    const Case cases[] = {
        {"Display", "Font", "Arial,10"}, {"DISPLAY", "font", "Arial,10"}, {"Display", "Quoted", "  padded  "},
        {"Display", "Single", "x"},      {"Display", "Half", "\"open"},   {"Display", "Empty", ""},
        {"other", "FONT", "Courier"},    {"Display", "Missing", "dflt"},  {"NoSuch", "Font", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The default is passed with two trailing blanks and comes back as "dflt", so trailing
        // blanks are cut from it too.
        EXPECT_EQ(get(c.section, c.key, "dflt  ", "prefs.INI"), c.expected);
    }
}

TEST_F(IniTest, BufferLimitsAndNameLists) {
    writeNative(native("a.ini"), "[S1]\nalpha=1\nbeta=2\n[S2]\ngamma=3\n");
    uint32_t n = 0;
    EXPECT_EQ(get("S1", "alpha", "", "a.ini", 256, &n), "1");
    EXPECT_EQ(n, 1u);
    // A value longer than the buffer is cut to size - 1.
    writeNative(native("b.ini"), "[S]\nk=abcdefgh\n");
    // Size 4 leaves room for three characters and the closing NUL, which is not counted.
    EXPECT_EQ(get("S", "k", "", "b.ini", 4, &n), "abc");
    EXPECT_EQ(n, 3u);

    // Lists: each name ends in a NUL, the list in one more.
    EXPECT_EQ(get("S1", nullptr, "", "a.ini", 256, &n), std::string("alpha\0beta\0", 11));
    // "alpha" and "beta" with one NUL each make 6 + 5 = 11; the extra NUL that ends the list is
    // not counted.
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(get(nullptr, nullptr, "", "a.ini", 256, &n), std::string("S1\0S2\0", 6));
    // A list that does not fit is cut and ends in two NULs.
    std::string buf(8, '#');
    // Calls the function directly, because get would drop the bytes after the count, and the two
    // closing NULs are what matters here.
    n = platform::getPrivateProfileString("S1", nullptr, "", buf.data(), 8, "a.ini");
    // A cut list reports size - 2, here 6: "alpha" and its NUL fill bytes 0-5, and the last two
    // bytes hold the closing NULs.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(buf, std::string("alpha\0b\0", 8).substr(0, 6) + std::string("\0\0", 2));

    EXPECT_EQ(platform::profileSections("a.ini"), (std::vector<std::string>{"S1", "S2"}));
    EXPECT_EQ(platform::profileKeys("s1", "a.ini"), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(IniTest, MissingFileGivesDefaultAndFileNotFound) {
    uint32_t n = 0;
    EXPECT_EQ(get("S", "k", "fallback", "none.ini", 256, &n), "fallback");
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_FILE_NOT_FOUND);
    // Returns no value at all, so a caller can tell a missing key from an empty one.
    EXPECT_FALSE(platform::readProfileValue("S", "k", "none.ini").has_value());
}

TEST_F(IniTest, WritesKeepOtherLinesAndLineEnds) {
    writeNative(native("w.ini"), "; keep me\r\n[Display]\r\nFont=Arial\r\n\r\n[Sizes]\r\nMain=1,2,3,4\r\n");
    ASSERT_TRUE(platform::writePrivateProfileString("display", "FONT", "Courier", "w.ini"));
    ASSERT_TRUE(platform::writePrivateProfileString("Display", "Color", "blue", "w.ini"));
    ASSERT_TRUE(platform::writePrivateProfileString("New", "k", "v", "w.ini"));
    // The replaced line keeps the stored spelling "Font" although "FONT" was asked for. The new
    // key goes after the last entry of its section, before the blank line, and a new section goes
    // to the end of the file.
    EXPECT_EQ(readNative(native("w.ini")),
              "; keep me\r\n[Display]\r\nFont=Courier\r\nColor=blue\r\n\r\n[Sizes]\r\nMain=1,2,3,4\r\n"
              "[New]\r\nk=v\r\n");

    // Deleting a key, then a whole section.
    ASSERT_TRUE(platform::writePrivateProfileString("Display", "Font", nullptr, "w.ini"));
    // A null key removes the section with its header. The blank line above [Sizes] belongs to
    // [Display] and so remains.
    ASSERT_TRUE(platform::writePrivateProfileString("Sizes", nullptr, nullptr, "w.ini"));
    EXPECT_EQ(readNative(native("w.ini")), "; keep me\r\n[Display]\r\nColor=blue\r\n\r\n[New]\r\nk=v\r\n");

    // Deleting what is not there changes nothing and succeeds.
    EXPECT_TRUE(platform::writePrivateProfileString("Nope", nullptr, nullptr, "w.ini"));
    EXPECT_TRUE(platform::writePrivateProfileString("Display", "Nope", nullptr, "w.ini"));
    // The flush form writes nothing.
    EXPECT_TRUE(platform::writePrivateProfileString(nullptr, nullptr, nullptr, "w.ini"));

    // A file written with bare line feeds keeps them.
    writeNative(native("lf.ini"), "[A]\nx=1\n");
    ASSERT_TRUE(platform::writePrivateProfileString("A", "y", "2", "lf.ini"));
    EXPECT_EQ(readNative(native("lf.ini")), "[A]\nx=1\ny=2\n");
}

TEST_F(IniTest, WriteCreatesTheFileAndKeepsItsPermissions) {
    ASSERT_TRUE(platform::writePrivateProfileString("S", "k", "v", "fresh.ini"));
    // A new file has no line ends to copy, so it gets CR LF.
    EXPECT_EQ(readNative(native("fresh.ini")), "[S]\r\nk=v\r\n");
    EXPECT_EQ(platform::readProfileValue("s", "K", "FRESH.INI").value_or("?"), "v");

    // Sets a mode a new file would hardly get by default, so the check after the second write
    // shows that the old mode was kept.
    ASSERT_EQ(::chmod(native("fresh.ini").c_str(), 0640), 0);
    ASSERT_TRUE(platform::writePrivateProfileString("S", "k", "w", "fresh.ini"));
    struct stat st;
    ASSERT_EQ(::stat(native("fresh.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind; the write lock's file stays beside it.
    EXPECT_EQ(testsupport::namesIn(tmp_.path()), (std::set<std::string>{"fresh.ini", "fresh.ini.lock"}));

    // A missing folder is not created.
    EXPECT_FALSE(platform::writePrivateProfileString("S", "k", "v", "nofolder\\x.ini"));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_PATH_NOT_FOUND);
}

TEST_F(IniTest, AWriteWaitsForAnotherWritersLockAndThenGivesUp) {
    writeNative(native("busy.ini"), "[S]\r\nk=v\r\n");
    // The write's waiting runs on this clock, so the full wait passes without delaying the test.
    platform::FakeClock fake;
    platform::ScopedClock installed(fake);
    // Held by pointer so that the sleep hook below can release the lock in the middle of a write.
    auto other = std::make_unique<platform::StoreLock>();
    ASSERT_EQ(other->acquire(native("busy.ini"), 0644, 0), platform::ERROR_SUCCESS);
    EXPECT_FALSE(platform::writePrivateProfileString("S", "k", "lost", "busy.ini"));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_LOCK_VIOLATION);
    // The write must use up the whole waiting time before it reports the lock violation.
    EXPECT_GE(fake.totalSlept(), platform::kStoreLockWaitMs);
    EXPECT_EQ(readNative(native("busy.ini")), "[S]\r\nk=v\r\n");
    // Readers do not wait.
    EXPECT_EQ(get("S", "k", "", "busy.ini"), "v");
    // Let go during the wait, the lock lets the write through.
    const uint64_t before = fake.totalSlept();
    fake.setSleepHook([&](uint32_t) {
        // Releases the lock after 300 ms of fake sleep. That has to be less than kStoreLockWaitMs,
        // or the write would give up first.
        if (fake.totalSlept() - before >= 300) other.reset();
    });
    EXPECT_TRUE(platform::writePrivateProfileString("S", "k", "kept", "busy.ini"));
    // The hook refers to locals of this test, so it is taken out once the write is done.
    fake.setSleepHook(nullptr);
    EXPECT_EQ(readNative(native("busy.ini")), "[S]\r\nk=kept\r\n");
}

TEST_F(IniTest, RefusesTextThatWouldChangeOtherLines) {
    writeNative(native("s.ini"), "[S]\r\nk=v\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each text would read back as something else: a line break starts new lines, "]" ends the
    // section name early, "=" ends the key early, and a leading "[" or ";" turns the line into a
    // header or a comment. A blank key or a missing section leaves the entry without a name or a
    // place.
    const Case cases[] = {
        {"S", "k", "x\r\n[Evil]\r\nk=1"},
        {"S", "k\nz", "1"},
        {"S]x", "k", "1"},
        {"S", "a=b", "1"},
        {"S", "[T]", "1"},
        {"S", ";c", "1"},
        {"S", "  ", "1"},
        {nullptr, "k", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(platform::writePrivateProfileString(c.section, c.key, c.value, "s.ini"));
        EXPECT_EQ(platform::getLastError(), platform::ERROR_INVALID_PARAMETER);
    }
    // The refusals come before any write, so the file is unchanged to the byte.
    EXPECT_EQ(readNative(native("s.ini")), "[S]\r\nk=v\r\n");
}

}  // namespace

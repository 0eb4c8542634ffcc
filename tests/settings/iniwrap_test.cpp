/*
 * Checks how HvIniWrap turns typed values into INI text and back, against real files in a scratch
 * folder. The two helpers of the fixture each use the wrapper in one direction: readText puts the
 * text in place raw and lets a wrapper read it, writtenText lets a wrapper write and fetches the
 * text without it. A mistake in reading therefore cannot be hidden by a matching one in writing.
 * The later tests use wrappers directly for what the helpers cannot show: missing keys, other
 * files, failed writes and a validator's refusal.
 */
#include "settings/iniwrap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/ini.h"
#include "platform/winerror.h"
#include "wrap_fixture.h"

namespace {

using settings_test::WrapTest;
using testsupport::readNative;
using testsupport::writeNative;

class IniWrapTest : public WrapTest {
protected:
    // The value a wrapper of T with the default reads from the key's text; the
    // read must succeed.
    template <class T>
    T readText(const std::string& text, const T& defaultValue) {
        // The line is written without the wrapper, so the text under test is exactly what the
        // caller gave.
        writeNative(hviIni(), "[Options]\r\nKey=" + text + "\r\n");
        HvIniWrap<T> wrap("Options", "Key", defaultValue, "HVI.INI");
        EXPECT_TRUE(wrap.read()) << text;
        return *wrap.get();
    }

    // The text a wrapper of T writes for the value.
    template <class T>
    std::string writtenText(const T& value) {
        // The value goes in as the wrapper's default and is written without being set first, so a
        // write stores whatever the wrapper holds.
        HvIniWrap<T> wrap("Options", "Key", value, "HVI.INI");
        EXPECT_TRUE(wrap.write());
        return platform::readProfileValue("Options", "Key", hviIni()).value_or("<missing>");
    }
};

TEST_F(IniWrapTest, EachTypeIsWrittenAsItsText) {
    EXPECT_EQ(writtenText<int>(-42), "-42");
    // Unsigned values go out as signed: all 32 bits set is written as -1, while 7 stays 7.
    EXPECT_EQ(writtenText<uint32_t>(4294967295u), "-1");
    EXPECT_EQ(writtenText<uint32_t>(7), "7");
    // A char is written as its number and not as a letter.
    EXPECT_EQ(writtenText<char>('A'), "65");
    EXPECT_EQ(writtenText<char>('\xFF'), "-1");
    EXPECT_EQ(writtenText<short>(-2), "-2");
    EXPECT_EQ(writtenText<bool>(true), "true");
    EXPECT_EQ(writtenText<bool>(false), "false");
    EXPECT_EQ(writtenText<std::string>("Courier New,10"), "Courier New,10");
    // Repeated writes of the same key leave one section and one line, holding the last value.
    EXPECT_EQ(readNative(hviIni()), "[Options]\r\nKey=Courier New,10\r\n");
}

TEST_F(IniWrapTest, EachTypeReadsItsTextByTheRunTimeRules) {
    // bool: "true" in any letter case, nothing else.
    EXPECT_TRUE(readText<bool>("TRUE", false));
    EXPECT_TRUE(readText<bool>("True", false));
    // The default is true here, so a false result shows that the text was read and overrode it.
    EXPECT_FALSE(readText<bool>("1", true));
    EXPECT_FALSE(readText<bool>("yes", true));
    EXPECT_FALSE(readText<bool>("true!", true));
    // Numbers: atoi, then cut to the width.
    struct IntCase {
        const char* text;
        int value;
    };
    // Reading stops at the first character that does not fit, so "12abc" gives 12 and "- 5" gives
    // 0. Numbers outside the range of int stop at its ends.
    const IntCase ints[] = {{"12abc", 12},
                            {"abc", 0},
                            {"  -7", -7},
                            {"+5", 5},
                            {"- 5", 0},
                            {"99999999999", INT_MAX},
                            {"-99999999999", INT_MIN},
                            {"2147483647", INT_MAX}};
    // The default 99 is no case's expected value, so a read that left the default in place would
    // fail. Text without digits gives 0 and not the default.
    for (const IntCase& c : ints) EXPECT_EQ(readText<int>(c.text, 99), c.value) << c.text;
    // The text is read as a signed number first and its bits are then taken as unsigned: -1
    // becomes 4294967295.
    EXPECT_EQ(readText<uint32_t>("-1", 0), 4294967295u);
    EXPECT_EQ(readText<uint32_t>("-2147483648", 0), 2147483648u);
    EXPECT_EQ(readText<char>("65", 'x'), 'A');
    EXPECT_EQ(readText<char>("-1", 'x'), '\xFF');
    EXPECT_EQ(readText<char>("321", 'x'), 'A');  // 321 is 0x141: the low 8 bits
    EXPECT_EQ(readText<short>("-2", 0), -2);
    EXPECT_EQ(readText<short>("70000", 0), 4464);  // 0x11170: the low 16 bits
    // Text: at most 255 characters.
    const std::string longText(300, 'x');
    EXPECT_EQ(readText<std::string>(longText, "old"), longText.substr(0, 255));
}

TEST_F(IniWrapTest, AMissingOrEmptyKeyLeavesTheValue) {
    writeNative(hviIni(), "[Options]\r\nEmpty=\r\n");
    HvIniWrap<bool> flag("Options", "Missing", true, "HVI.INI");
    EXPECT_TRUE(flag.read());
    EXPECT_TRUE(bool(flag));
    // Here the whole section is missing, which is a successful read just as a missing key is.
    HvIniWrap<int> number("Nowhere", "Key", 12, "HVI.INI");
    EXPECT_TRUE(number.read());
    EXPECT_EQ(int(number), 12);
    // An empty text reads as missing, so an empty text written reads back as
    // whatever the reader held before.
    HvIniWrap<std::string> text("Options", "Empty", "previous", "HVI.INI");
    EXPECT_TRUE(text.read());
    EXPECT_EQ(std::string(text), "previous");
    text = std::string();
    EXPECT_TRUE(text.write());
    // A new wrapper is needed because the first one already holds the empty text and could not
    // show whether the read changed anything.
    HvIniWrap<std::string> again("Options", "Empty", "before", "HVI.INI");
    EXPECT_TRUE(again.read());
    EXPECT_EQ(std::string(again), "before");
}

TEST_F(IniWrapTest, OtherFilesLiveInTheDataFolder) {
    HvIniWrap<short> wrap("Window", "Left", -120, "Prefs.ini");
    ASSERT_TRUE(wrap.write());
    EXPECT_EQ(readNative(native("Prefs.ini")), "[Window]\r\nLeft=-120\r\n");
    // Section, key and file name are all given in another letter case, and the value is still
    // found.
    HvIniWrap<short> back("window", "LEFT", 0, "PREFS.INI");
    EXPECT_TRUE(back.read());
    EXPECT_EQ(short(back), -120);
}

TEST_F(IniWrapTest, AFailedWriteSaysWhatAndWhy) {
    HvIniWrap<int> wrap("Window", "Left", 1, "nofolder\\x.ini");
    RVal result = wrap.write();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.kind(), RVal::Windows);
    EXPECT_EQ(result.code(), int32_t(platform::ERROR_PATH_NOT_FOUND));
    const std::string message = result.getMsg();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message.
    EXPECT_EQ(message.rfind("Unable to save Left.\nwriteInternal() failed.\nReason: ", 0), 0u) << message;
    const std::string reason = platform::systemErrorText(platform::ERROR_PATH_NOT_FOUND);
    // The message has to end with the system's text for the code.
    EXPECT_EQ(message.substr(message.size() - reason.size()), reason);
}

// Takes positive numbers only.
struct Positive {
    // Zero is refused as well, and the refusal carries the message that read() hands on.
    RVal operator()(int v) const { return v > 0 ? RVal(true) : RVal(false, "not positive"); }
};

TEST_F(IniWrapTest, AReadTheValidatorRefusesPutsThePreviousValueBack) {
    // Both keys hold well-formed numbers, so only the validator can make the difference between
    // them.
    writeNative(hviIni(), "[Options]\r\nKey=-3\r\nGood=9\r\n");
    HvIniWrap<int, int, Positive> wrap("Options", "Key", 5, "HVI.INI");
    RVal result = wrap.read();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.getMsg(), "not positive");
    EXPECT_EQ(int(wrap), 5);
    HvIniWrap<int, int, Positive> good("Options", "Good", 5, "HVI.INI");
    EXPECT_TRUE(good.read());
    EXPECT_EQ(int(good), 9);
}

}  // namespace

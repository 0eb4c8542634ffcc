/*
 * Checks how HvRegWrap stores typed values in a registry kept in files and reads them back. The
 * fixture's stored() and store() work on the raw type and bytes through the registry calls, while
 * readBack() goes through a new wrapper, so each side of the wrapper is tested against something
 * independent of it. The first test pins the exact bytes, the next ones feed in data the wrapper
 * would not write itself, and the last ones cover missing values, failures and refused values. The
 * store files lie in a scratch folder, and one test moves to a copy of them.
 */
#include "settings/regwrap.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/faults.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/winerror.h"
#include "wrap_fixture.h"

namespace {

using namespace platform;
using settings_test::WrapTest;
using testsupport::readNative;
using testsupport::writeNative;

// All tests share this key, and some reuse a value name such as "Port", so they depend on starting
// with an empty store.
const char kKey[] = "Software\\HVI\\Wraps";

// The raw helpers and readBack() use the same key, so a value put in by one can be fetched by the
// other.
class RegWrapTest : public WrapTest {
protected:
    // The type and bytes stored under the value name, read without a wrapper.
    std::string stored(const std::string& name, uint32_t* type) {
        HKEY key = nullptr;
        EXPECT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_SUCCESS);
        unsigned char data[64];
        // Goes in as the room in the buffer and comes back as the number of bytes stored. A value
        // above 64 bytes would make the query fail.
        uint32_t size = sizeof data;
        EXPECT_EQ(regQueryValueEx(key, name.c_str(), type, data, &size), ERROR_SUCCESS) << name;
        regCloseKey(key);
        // Built with the length, so that zero bytes inside or at the end of the data are kept.
        return std::string(reinterpret_cast<const char*>(data), size);
    }

    void store(const std::string& name, uint32_t type, const std::string& bytes) {
        HKEY key = nullptr;
        // Creates the key if it is not there yet, so a test can store a value without any
        // preparation.
        ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(regSetValueEx(key, name.c_str(), type, reinterpret_cast<const unsigned char*>(bytes.data()),
                                uint32_t(bytes.size())),
                  ERROR_SUCCESS);
        regCloseKey(key);
    }

    // A new wrapper of T reads the value; the read must succeed.
    template <class T>
    T readBack(const std::string& name, const T& defaultValue) {
        HvRegWrap<T> wrap(HKEY_CURRENT_USER, kKey, name, defaultValue);
        RVal result = wrap.read();
        EXPECT_TRUE(result) << name;
        // Success alone is not enough: a missing value is a success too, but with code 2.
        // Requiring 0 proves that the value was found and the default was not simply returned.
        EXPECT_EQ(result.code(), 0) << name;
        return *wrap.get();
    }
};

TEST_F(RegWrapTest, EachTypeKeepsItsBytesThroughAReopenedStore) {
    // The extra parentheses are needed because the macro would otherwise take the comma between
    // the wrapper's arguments inside braces or template lists as its own.
    EXPECT_TRUE((HvRegWrap<bool>(HKEY_CURRENT_USER, kKey, "UseSSL", true).write()));
    EXPECT_TRUE((HvRegWrap<bool>(HKEY_CURRENT_USER, kKey, "Secure", false).write()));
    EXPECT_TRUE((HvRegWrap<char>(HKEY_CURRENT_USER, kKey, "Letter", 'A').write()));
    EXPECT_TRUE((HvRegWrap<short>(HKEY_CURRENT_USER, kKey, "Offset", -2).write()));
    EXPECT_TRUE((HvRegWrap<int>(HKEY_CURRENT_USER, kKey, "Port", 25).write()));
    EXPECT_TRUE((HvRegWrap<uint32_t>(HKEY_CURRENT_USER, kKey, "Mask", 4294967295u).write()));
    EXPECT_TRUE((HvRegWrap<std::string>(HKEY_CURRENT_USER, kKey, "Server", "mail.example.com").write()));

    // Another program finds exactly these bytes in the store file.
    const std::string copy = tmp_ / "copy/HKCU.registry";
    writeNative(copy, readNative(userHive()));
    // Pointing the registry at a copy under another name makes the reads below come from the
    // file's bytes and not from anything held for the old path.
    setRegistryStores(copy, tmp_ / "machine/HKLM.registry");
    struct Case {
        const char* name;
        uint32_t type;
        // Texts with zero bytes are given with their length, because a plain literal would end at
        // the first zero: the number 25 is 19 00 00 00.
        std::string bytes;
    };
    const Case cases[] = {
        {"UseSSL", REG_SZ, "true"},  // four bytes, no terminating zero
        {"Secure", REG_SZ, "false"},
        {"Letter", REG_DWORD, "A"},  // one byte
        {"Offset", REG_DWORD, "\xFE\xFF"},
        {"Port", REG_DWORD, std::string("\x19\0\0\0", 4)},
        {"Mask", REG_DWORD, "\xFF\xFF\xFF\xFF"},
        {"Server", REG_SZ, std::string("mail.example.com\0", 17)},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a query that left the type unset would be
        // noticed.
        uint32_t type = 99;
        EXPECT_EQ(stored(c.name, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // Each default differs from the stored value, so none of these results can come from the
    // default.
    EXPECT_TRUE(readBack<bool>("UseSSL", false));
    EXPECT_FALSE(readBack<bool>("Secure", true));
    EXPECT_EQ(readBack<char>("Letter", 'x'), 'A');
    EXPECT_EQ(readBack<short>("Offset", 0), -2);
    EXPECT_EQ(readBack<int>("Port", 0), 25);
    EXPECT_EQ(readBack<uint32_t>("Mask", 0), 4294967295u);
    EXPECT_EQ(readBack<std::string>("Server", ""), "mail.example.com");
}

TEST_F(RegWrapTest, ExpandableTextReadsWithItsVariablesReplaced) {
    // The variable belongs to the whole process, so its old state is kept and put back at the end,
    // including the state of not being set.
    const std::optional<std::string> saved = getEnv("TEMP");
    setEnv("TEMP", "/var/tmp/hvi");
    // 12 bytes: 6 for the variable, 1 for the backslash, 4 for the name and the terminating zero.
    store("Expand", REG_EXPAND_SZ, std::string("%TEMP%\\conv\0", 12));
    store("Plain", REG_SZ, std::string("%TEMP%\\conv\0", 12));
    EXPECT_EQ(readBack<std::string>("Expand", ""), "/var/tmp/hvi\\conv");
    // The bytes are the same as above and only the type differs, so it is the type that decides
    // whether variables are replaced.
    EXPECT_EQ(readBack<std::string>("Plain", ""), "%TEMP%\\conv");
    if (saved)
        setEnv("TEMP", *saved);
    else
        unsetEnv("TEMP");
}

TEST_F(RegWrapTest, StoredDataIsTakenWhateverItsTypeAndLength) {
    struct Case {
        const char* name;
        uint32_t type;
        std::string bytes;
    };
    const Case cases[] = {
        {"OneByte", REG_DWORD, "\xFF"},
        {"TwoBytes", REG_DWORD, "\x01\x02"},
        {"Text", REG_SZ, "true"},
        {"NoBytes", REG_BINARY, ""},
        {"Long", REG_BINARY, "\x01\x02\x03\x04\x05\x06"},
        {"TrueInside", REG_SZ, std::string("TRUE\0junk", 9)},
    };
    // Stored raw, since a wrapper would not write data whose type or length does not fit its
    // value.
    for (const Case& c : cases) store(c.name, c.type, c.bytes);
    // Data shorter than the width gives 0 for the bytes it lacks.
    EXPECT_EQ(readBack<int>("OneByte", -1), 255);
    EXPECT_EQ(readBack<uint32_t>("TwoBytes", 7), 0x0201u);
    // The missing upper byte is filled with 0 and not with the sign, so a single FF gives 255 and
    // not -1.
    EXPECT_EQ(readBack<short>("OneByte", -1), 255);
    // A value without bytes is still present, so it gives 0 and not the default.
    EXPECT_EQ(readBack<int>("NoBytes", -1), 0);
    EXPECT_EQ(readBack<char>("NoBytes", 'x'), '\0');
    EXPECT_EQ(readBack<int>("Text", 0), 0x65757274);  // "true", least significant first
    // Data longer than the width is cut after the first bytes: 01 02 gives 0x0201 and the other
    // four are ignored.
    EXPECT_EQ(readBack<short>("Long", 0), 0x0201);
    EXPECT_EQ(readBack<char>("Long", 0), '\x01');
    // Text ends at its first zero or the end of the data.
    EXPECT_TRUE(readBack<bool>("TrueInside", false));
    EXPECT_TRUE(readBack<bool>("Text", false));
    // The data is 9 bytes long, but the text stops at the zero after the fourth.
    EXPECT_EQ(readBack<std::string>("TrueInside", ""), "TRUE");
    EXPECT_EQ(readBack<std::string>("Long", ""), "\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(readBack<std::string>("NoBytes", "x"), "");
}

TEST_F(RegWrapTest, AMissingKeyOrValueIsSuccessCarryingTwo) {
    // First the key itself is missing, then the key exists without the value. A caller cannot tell
    // the two apart by the result.
    for (const char* subKey : {"Software\\HVI\\Nowhere", kKey}) {
        SCOPED_TRACE(subKey);
        // Storing another value creates the key, so that this time only the value is missing.
        if (std::string(subKey) == kKey) store("Other", REG_SZ, "x");
        HvRegWrap<int> wrap(HKEY_CURRENT_USER, subKey, "Missing", 42);
        RVal result = wrap.read();
        EXPECT_TRUE(result);
        EXPECT_EQ(result.kind(), RVal::Success);
        EXPECT_EQ(result.code(), int32_t(ERROR_FILE_NOT_FOUND));
        // The default stays in place, as for a value that was never saved.
        EXPECT_EQ(int(wrap), 42);
    }
}

TEST_F(RegWrapTest, FailuresSayWhatAndWhy) {
    // A key that cannot be made: the users' hive is not kept.
    HvRegWrap<int> users(HKEY_USERS, ".DEFAULT\\Software\\HVI", "Port", 25);
    RVal made = users.write();
    EXPECT_FALSE(made);
    EXPECT_EQ(made.kind(), RVal::Windows);
    EXPECT_EQ(made.code(), int32_t(ERROR_ACCESS_DENIED));
    EXPECT_EQ(made.getMsg(), "Unable to save Port.\nRegCreateKeyEx() failed.\nReason: Access is denied.");

    // A value that cannot be set: the store cannot be replaced.
    store("Port", REG_DWORD, "\x01");
    {
        // The store file is replaced by a rename, and this makes that step fail after the key has
        // been opened. The fault ends with the block, so the read after it works normally.
        faults::Armed fault({{faults::Op::Rename, "HKCU.registry", 1, EIO, true}});
        HvRegWrap<int> port(HKEY_CURRENT_USER, kKey, "Port", 25);
        RVal set = port.write();
        EXPECT_FALSE(set);
        EXPECT_EQ(set.code(), int32_t(errorFromErrno(EIO)));
        EXPECT_EQ(set.getMsg(), "Unable to save Port.\nwriteInternal() failed.\nReason: " +
                                    systemErrorText(errorFromErrno(EIO)));
    }
    // The failed write must leave the old 1 in the store, not the new 25 and not a damaged file.
    EXPECT_EQ(readBack<int>("Port", 0), 1);

    // A store that does not read.
    writeNative(userHive(), "[Software\n");
    // The section line just written has no closing bracket, so the store fails as a whole and
    // opening the key already reports it.
    HvRegWrap<int> broken(HKEY_CURRENT_USER, kKey, "Port", 25);
    RVal read = broken.read();
    EXPECT_FALSE(read);
    EXPECT_EQ(read.code(), int32_t(ERROR_INVALID_DATA));
    EXPECT_EQ(read.getMsg(), "Unable to load Port.\nRegOpenKeyEx() failed.\nReason: The data is invalid.");
    // A failed read leaves the wrapper's value alone, so the program can go on with the default.
    EXPECT_EQ(int(broken), 25);
}

// Takes positive numbers only.
struct Positive {
    // The text of the refusal reaches the caller of read() unchanged, without the "Unable to load"
    // lines of a registry failure.
    RVal operator()(int v) const { return v > 0 ? RVal(true) : RVal(false, "not positive"); }
};

TEST_F(RegWrapTest, AReadTheValidatorRefusesPutsThePreviousValueBack) {
    // FD FF FF FF is -3 with the least significant byte first: sound data of full width that only
    // the validator objects to.
    store("Negative", REG_DWORD, "\xFD\xFF\xFF\xFF");
    store("Good", REG_DWORD, std::string("\x09\0\0\0", 4));
    HvRegWrap<int, int, Positive> wrap(HKEY_CURRENT_USER, kKey, "Negative", 5);
    RVal result = wrap.read();
    EXPECT_FALSE(result);
    EXPECT_EQ(result.getMsg(), "not positive");
    EXPECT_EQ(int(wrap), 5);
    // The same validator lets 9 through, which shows that the refusal above came from the value
    // and not from the wrapper's setup.
    HvRegWrap<int, int, Positive> good(HKEY_CURRENT_USER, kKey, "Good", 5);
    EXPECT_TRUE(good.read());
    EXPECT_EQ(int(good), 9);
}

}  // namespace

/*
 * Drives the platform's registry calls against hives kept as text files and checks both what the
 * calls answer and which bytes end up on disk. The fixture aims the user and machine hives at
 * paths in a scratch folder where no store exists yet, so the first change in a test is what makes
 * the file. Data goes both ways: some tests change a hive through the calls and then read its
 * text, others write text by hand and see how the calls take it. The store paths are process-wide
 * state, so they are set before a test body and reset after it.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/storelock.h"
#include "platform/winerror.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;
using testsupport::readNative;
using testsupport::TempFolder;
using testsupport::writeNative;

// Points both kept hives at a scratch folder for one test.
class RegistryTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so the paths can be derived here. Setting them
    // makes no file, which the tests of absent stores count on.
    void SetUp() override { setRegistryStores(userStore(), machineStore()); }
    // Runs while tmp_ is still alive, so the process-wide paths no longer name the scratch folder
    // once it is destroyed.
    void TearDown() override { setRegistryStores("", ""); }

    // The two hives lie in separate folders because permissions are set per folder: one test makes
    // the machine's folder read-only while the user's hive must still take changes.
    std::string userStore() const { return tmp_ / "user/HKCU.registry"; }
    std::string machineStore() const { return tmp_ / "machine/HKLM.registry"; }

    TempFolder tmp_;
};

// The length is passed because a string built from a bare pointer ends at the first zero. For
// example bytes("/srv/law\0", 9) keeps the eight letters and the zero.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

// Hands over exactly data.size() bytes and adds no terminator, so "true" is stored as four bytes.
// A test that wants the zero stored has to put it in data.
uint32_t setValue(HKEY key, const std::string& name, uint32_t type, const std::string& data) {
    return regSetValueEx(key, name.c_str(), type, reinterpret_cast<const unsigned char*>(data.data()),
                         uint32_t(data.size()));
}

// The value's type and bytes, read as a caller does: the size first, then the data.
uint32_t getValue(HKEY key, const std::string& name, uint32_t* type, std::string* data) {
    // With a null buffer the first call only reports the size. A failure there returns at once and
    // leaves *data as it was.
    uint32_t size = 0;
    if (uint32_t err = regQueryValueEx(key, name.c_str(), type, nullptr, &size)) return err;
    std::string buf(size, '\0');
    // Here size goes in as the room in buf and comes out as the bytes delivered. For an empty
    // value buf.data() is still not null, so this stays a read of data and does not turn into a
    // second size query.
    const uint32_t err =
        regQueryValueEx(key, name.c_str(), type, reinterpret_cast<unsigned char*>(buf.data()), &size);
    buf.resize(size);
    *data = buf;
    return err;
}

// Asks for index 0, 1, 2 and so on until the call answers ERROR_NO_MORE_ITEMS, so the result is in
// the order the registry lists the keys. An empty key gives an empty vector.
std::vector<std::string> subKeyNames(HKEY key) {
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        char name[300];
        // Reset in each round, because the call overwrites the buffer's room with the length of
        // the name it found.
        uint32_t size = sizeof name;
        const uint32_t err = regEnumKeyEx(key, i, name, &size);
        if (err == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(err, ERROR_SUCCESS);
        // EXPECT_EQ records a failure but goes on, so without this break an error that persists
        // would loop forever. ASSERT_EQ is no choice here, since it needs a function returning
        // void.
        if (err != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

// Walks the values as subKeyNames walks the keys. The last three arguments are null because only
// names are wanted; types and data are checked through getValue.
std::vector<std::string> valueNames(HKEY key) {
    std::vector<std::string> names;
    for (uint32_t i = 0;; ++i) {
        char name[300];
        uint32_t size = sizeof name;
        const uint32_t err = regEnumValue(key, i, name, &size, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(err, ERROR_SUCCESS);
        if (err != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

// One case serves three checks: the value is set through the calls, its line is sought in the
// store's text, and the value is read back from a copy of that text.
struct StoredValue {
    const char* name;
    uint32_t type;
    std::string data;
    const char* line;  // how the store shows it
};

// The text types are kept as text with awkward bytes written as % and two hex digits; the others
// are hex bytes split by commas, in memory order. In "100%41 %" the first % stands before the hex
// digits 41 and becomes %25, giving 100%2541, while the last % has none after it and stays. Blanks
// are escaped only at the ends, as in %20both%20. Type 42 has no name, so its number is written
// instead.
const std::vector<StoredValue>& storedValues() {
    static const std::vector<StoredValue> values = {
        // A text written without its zero keeps its four bytes.
        {"UseSSL", REG_SZ, "true", "UseSSL=REG_SZ:true\n"},
        {"Folder", REG_SZ, bytes("/srv/law\0", 9), "Folder=REG_SZ:/srv/law%00\n"},
        // One- and two-byte REG_DWORD data keep their length.
        {"Letter", REG_DWORD, "A", "Letter=REG_DWORD:41\n"},
        {"Short", REG_DWORD, "\xFE\xFF", "Short=REG_DWORD:fe,ff\n"},
        {"Port", REG_DWORD, bytes("\x19\0\0\0", 4), "Port=REG_DWORD:19,00,00,00\n"},
        {"Temp", REG_EXPAND_SZ, bytes("%TEMP%\\x\0", 9), "Temp=REG_EXPAND_SZ:%TEMP%\\x%00\n"},
        // A "%" before two hex digits is escaped, so it does not read as a byte.
        {"Percent", REG_SZ, "100%41 %", "Percent=REG_SZ:100%2541 %\n"},
        {"Lines", REG_MULTI_SZ, bytes("a\r\nb\0c\0\0", 8), "Lines=REG_MULTI_SZ:a%0D%0Ab%00c%00%00\n"},
        {"Padded", REG_SZ, " both ", "Padded=REG_SZ:%20both%20\n"},
        {"Empty", REG_BINARY, "", "Empty=REG_BINARY:\n"},
        {"Odd", 42, bytes("\0\xFF", 2), "Odd=42:00,ff\n"},
    };
    return values;
}

// Writes the cases through one handle, checks the text and its permissions, then reads everything
// back through a second path. Comparing both the text and the values catches an encoder and a
// decoder that share the same mistake.
TEST_F(RegistryTest, ValuesKeepTheirExactBytesInTheStore) {
    HKEY key = nullptr;
    uint32_t disposition = 0;
    // One call makes both levels of the path, which is why the text below has a section for
    // Software ahead of the one for Software\HVI.
    ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "Software\\HVI", 0, KEY_ALL_ACCESS, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    std::string every;
    // All 256 byte values in a row, zero included. Stored once as REG_SZ and once as REG_BINARY,
    // they put the escaped text and the hex form through the full range.
    for (int c = 0; c < 256; ++c) every += char(c);
    for (const StoredValue& v : storedValues())
        ASSERT_EQ(setValue(key, v.name, v.type, v.data), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, "Every", REG_SZ, every), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, "EveryBinary", REG_BINARY, every), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);

    // The store is readable text with one line per value, and only the user reads it.
    const std::string text = readNative(userStore());
    EXPECT_NE(text.find("[Software]\n[Software\\HVI]\n"), std::string::npos) << text;
    for (const StoredValue& v : storedValues()) EXPECT_NE(text.find(v.line), std::string::npos) << v.line;
    struct stat st;
    ASSERT_EQ(::stat(userStore().c_str(), &st), 0);
    // The mask drops the file type bits that stat puts in the same field, leaving the permissions
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((tmp_ / "user").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The file alone carries everything: a copy of it read as another hive.
    writeNative(tmp_ / "copy/HKCU.registry", text);
    // Pointing the user hive at another file rules out an answer from anything remembered about
    // the first one: what is read below must come from the copied text.
    setRegistryStores(tmp_ / "copy/HKCU.registry", machineStore());
    ASSERT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "Software\\HVI", KEY_READ, &key), ERROR_SUCCESS);
    for (const StoredValue& v : storedValues()) {
        SCOPED_TRACE(v.name);
        // Starts as 99, which none of the cases uses, so a call that fails to set the type cannot
        // pass by luck.
        uint32_t type = 99;
        std::string data;
        EXPECT_EQ(getValue(key, v.name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(data, v.data);
    }
    for (const char* name : {"Every", "EveryBinary"}) {
        uint32_t type = 0;
        std::string data;
        EXPECT_EQ(getValue(key, name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, every) << name;
    }
    // Sizes as Windows gives them: a short buffer is refused with the size needed.
    unsigned char small[2];
    // Two bytes of room for the four bytes of "true". The call fails but still sets size to 4, so
    // a caller can allocate that much and ask again.
    uint32_t size = sizeof small;
    EXPECT_EQ(regQueryValueEx(key, "UseSSL", nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    // A buffer without a size is refused because its room is unknown. With neither buffer nor
    // size, as in the next check, the call only tests that the value exists.
    EXPECT_EQ(regQueryValueEx(key, "UseSSL", nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(regQueryValueEx(key, "UseSSL", nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // A key opened for reading refuses changes.
    EXPECT_EQ(setValue(key, "UseSSL", REG_SZ, "false"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
}

// Looks up keys and values in spellings that differ from the first one. Each lookup must find the
// existing entry, and listings must go on showing the spelling used at creation.
TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstCase) {
    HKEY hvi = nullptr, sub = nullptr;
    uint32_t disposition = 0;
    ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "Software\\HVI", 0, KEY_ALL_ACCESS, &hvi, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\hvi", 0, KEY_ALL_ACCESS, &sub, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(regCloseKey(sub), ERROR_SUCCESS);
    // Only the last part is new: the first two match existing keys despite their case. The
    // trailing backslash is accepted and adds no empty key, as the listing of hvi below confirms.
    ASSERT_EQ(
        regCreateKeyEx(HKEY_CURRENT_USER, "software\\HVi\\Zeta\\", 0, KEY_ALL_ACCESS, &sub, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(regCloseKey(sub), ERROR_SUCCESS);
    ASSERT_EQ(regCreateKeyEx(hvi, "alpha", 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(sub), ERROR_SUCCESS);

    EXPECT_EQ(subKeyNames(HKEY_CURRENT_USER), std::vector<std::string>{"Software"});
    // By byte value "Zeta" would come first, since Z is 0x5A and a is 0x61. It comes second, so
    // the order ignores case.
    EXPECT_EQ(subKeyNames(hvi), (std::vector<std::string>{"alpha", "Zeta"}));  // ordered without case

    ASSERT_EQ(setValue(hvi, "Port", REG_DWORD, "\x01"), ERROR_SUCCESS);
    // Replaces the data of "Port" instead of adding a second value: the list still has one name,
    // in its old spelling, and the data read back is the new byte.
    ASSERT_EQ(setValue(hvi, "PORT", REG_DWORD, "\x02"), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(hvi), std::vector<std::string>{"Port"});
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(getValue(hvi, "pOrT", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "\x02");
    EXPECT_EQ(regDeleteValue(hvi, "port"), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(hvi), std::vector<std::string>{});

    HKEY again = nullptr;
    ASSERT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\hvi\\ZETA", KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(hvi), ERROR_SUCCESS);
}

// Uses names full of the store's own syntax: brackets, "=", ";", "%" escapes, line breaks and edge
// blanks. Each name is also stored as its own data, so a value filed under the wrong name shows up
// in the comparison.
TEST_F(RegistryTest, AnyNameRoundTrips) {
    const std::vector<std::string> names = {
        "",        "a=b",    "[x]",    "]",  "line\r\nbreak", "%41",   "%",     "100%",
        " lead",   "trail ", ";semi",  "#",  "\xE9t\xE9",     "tab\t", "x\x7F", "REG_SZ:1",
        "back\\s", "a:b=c",  "%TEMP%", "[]",
    };
    HKEY key = nullptr;
    ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "Odd", 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    for (const std::string& name : names) ASSERT_EQ(setValue(key, name, REG_SZ, name), ERROR_SUCCESS) << name;
    // Key names are every name but the empty one and one with a backslash.
    std::vector<std::string> keyNames;
    for (const std::string& name : names) {
        // A backslash separates the parts of a key path, so "back\s" would make two levels. Value
        // names have no such limit, so both skipped names are still used as values. Of the 20
        // names, 18 become keys.
        if (name.empty() || name.find('\\') != std::string::npos) continue;
        HKEY sub = nullptr;
        ASSERT_EQ(regCreateKeyEx(key, name.c_str(), 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS) << name;
        // Leaves a value with the key's own name inside it, so the later check can tell that the
        // right key was opened and not merely some key.
        ASSERT_EQ(setValue(sub, name, REG_SZ, name), ERROR_SUCCESS);
        EXPECT_EQ(regCloseKey(sub), ERROR_SUCCESS);
        keyNames.push_back(name);
    }
    // Values are listed in the order they were first set, so the whole vector can be compared.
    EXPECT_EQ(valueNames(key), names);
    for (const std::string& name : names) {
        uint32_t type = 0;
        std::string data;
        EXPECT_EQ(getValue(key, name, &type, &data), ERROR_SUCCESS) << name;
        EXPECT_EQ(data, name);
    }
    // Sub-keys come back sorted, not in creation order, so only the count and the presence of each
    // name are checked.
    const std::vector<std::string> found = subKeyNames(key);
    EXPECT_EQ(found.size(), keyNames.size());
    for (const std::string& name : keyNames) {
        SCOPED_TRACE(name);
        HKEY sub = nullptr;
        ASSERT_EQ(regOpenKeyEx(key, name.c_str(), KEY_READ, &sub), ERROR_SUCCESS);
        EXPECT_EQ(valueNames(sub), std::vector<std::string>{name});
        EXPECT_EQ(regCloseKey(sub), ERROR_SUCCESS);
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end());
    }
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
}

// Goes from a hive with no store, through deleting keys, to handles that are closed, and pins
// which error belongs to which state.
TEST_F(RegistryTest, MissingKeysValuesAndHandles) {
    // Reads of a hive without a store find nothing and make nothing.
    HKEY key = nullptr;
    EXPECT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "Software\\HVI", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(regQueryValueEx(HKEY_CURRENT_USER, "x", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(subKeyNames(HKEY_CURRENT_USER), std::vector<std::string>{});
    // A leading backslash is a malformed path, not a missing key, and is told apart even when
    // there is no store to search.
    EXPECT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "\\Software", KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_FALSE(testsupport::existsNative(tmp_ / "user"));

    HKEY parent = nullptr, child = nullptr;
    // Making A\B also makes A, which the next line opens without having created it.
    ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "A\\B", 0, KEY_ALL_ACCESS, &child, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "A", KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    EXPECT_EQ(regDeleteValue(parent, "none"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regDeleteKey(HKEY_CURRENT_USER, "A"), ERROR_ACCESS_DENIED);  // it has a sub-key
    EXPECT_EQ(regDeleteKey(HKEY_CURRENT_USER, "A\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // a root stays
    // Deletes the key made as "B", since case is ignored here too. The handle child stays open on
    // purpose for the checks that follow.
    EXPECT_EQ(regDeleteKey(parent, "b"), ERROR_SUCCESS);
    // The open handle of a deleted key is told so.
    EXPECT_EQ(setValue(child, "v", REG_SZ, "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(regQueryValueEx(child, "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(subKeyNames(parent), std::vector<std::string>{});

    // A handle to a deleted key still has to be closed, and closing it works. From then on the
    // error changes from ERROR_KEY_DELETED to ERROR_INVALID_HANDLE, because the handle itself is
    // gone.
    EXPECT_EQ(regCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(child), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setValue(child, "v", REG_SZ, "x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(regCloseKey(parent), ERROR_SUCCESS);
}

// HKEY_USERS has no store file. Reads treat it as an empty hive and changes are denied, and
// neither kind of call may leave a folder behind.
TEST_F(RegistryTest, UsersAreNotKept) {
    HKEY key = nullptr;
    EXPECT_EQ(regOpenKeyEx(HKEY_USERS, ".DEFAULT", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    uint32_t size = 0;
    EXPECT_EQ(regQueryValueEx(HKEY_USERS, "x", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(subKeyNames(HKEY_USERS), std::vector<std::string>{});
    EXPECT_EQ(regCreateKeyEx(HKEY_USERS, ".DEFAULT", 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_ACCESS_DENIED);
    // An empty path means the root itself. Asking for full access already fails at the open,
    // before any change is tried.
    EXPECT_EQ(regOpenKeyEx(HKEY_USERS, "", KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setValue(HKEY_USERS, "x", REG_SZ, "y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regDeleteValue(HKEY_USERS, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regDeleteKey(HKEY_USERS, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registryStoreFile(HKEY_USERS), "");
    EXPECT_FALSE(testsupport::existsNative(tmp_ / "user"));
    EXPECT_FALSE(testsupport::existsNative(tmp_ / "machine"));
}

// HKEY_CLASSES_ROOT has no file of its own: it is a view of Software\Classes in the machine hive.
// A key made through it must be found by the long path, and the other way of spelling its name
// must work as well.
TEST_F(RegistryTest, ClassesRootIsTheMachinesSoftwareClasses) {
    EXPECT_EQ(registryStoreFile(HKEY_CLASSES_ROOT), machineStore());
    EXPECT_EQ(registryStoreFile(HKEY_LOCAL_MACHINE), machineStore());
    EXPECT_EQ(registryStoreFile(HKEY_CURRENT_USER), userStore());
    uint32_t size = 0;
    EXPECT_EQ(regQueryValueEx(HKEY_CLASSES_ROOT, "", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    HKEY key = nullptr;
    ASSERT_EQ(regCreateKeyEx(HKEY_CLASSES_ROOT, "hvi", 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    // The empty name is the key's unnamed value, so its line in the store begins directly with
    // "=". The eight bytes are the seven letters of the text and its zero.
    ASSERT_EQ(setValue(key, "", REG_SZ, bytes("URL:hvi\0", 8)), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(regOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\HVI", KEY_READ, &key), ERROR_SUCCESS);
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(getValue(key, "", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, bytes("URL:hvi\0", 8));
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    // Everyone reads the machine's hive.
    struct stat st;
    ASSERT_EQ(::stat(machineStore().c_str(), &st), 0);
    // Unlike the user's hive with 0600, this file may be read by others, while writing is left to
    // its owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_NE(readNative(machineStore()).find("[Software\\Classes\\hvi]\n=REG_SZ:URL:hvi%00\n"),
              std::string::npos);
}

// What a user who may not write the machine's folder gets: reads work, every
// change is refused with ERROR_ACCESS_DENIED and the store stays as it was. As
// root the check runs in a child that becomes an ordinary user.
TEST_F(RegistryTest, MachineHiveRefusesAUserWhoMayNotWriteIt) {
    HKEY key = nullptr;
    ASSERT_EQ(regCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\HVI", 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(setValue(key, "Installed", REG_SZ, "yes"), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    const std::string before = readNative(machineStore());
    // Lets another user pass through the scratch folder. Without it the child below could fail to
    // reach the store at all, and its reads would fail for the wrong reason.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    // Takes the write bit from the owner as well, so the test also holds when it runs as an
    // ordinary user who owns the folder.
    ASSERT_EQ(::chmod((tmp_ / "machine").c_str(), 0555), 0);

    // Each check answers 0 when it held, else its number.
    auto checks = []() -> int {
        // Plain return codes replace the gtest macros because this body may run in a forked child,
        // where a recorded failure would never reach the parent. Only the exit status crosses
        // over.
        HKEY k = nullptr;
        if (regOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\HVI", KEY_READ, &k) != ERROR_SUCCESS) return 1;
        uint32_t type = 0;
        std::string data;
        if (getValue(k, "Installed", &type, &data) != ERROR_SUCCESS || data != "yes") return 2;
        regCloseKey(k);
        HKEY w = nullptr;
        if (regCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\HVI", 0, KEY_ALL_ACCESS, &w, nullptr) !=
            ERROR_ACCESS_DENIED)
            return 3;
        if (regOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\HVI", KEY_WRITE, &w) != ERROR_ACCESS_DENIED) return 4;
        if (setValue(HKEY_LOCAL_MACHINE, "x", REG_SZ, "y") != ERROR_ACCESS_DENIED) return 5;
        // Goes through the classes view, which shares the machine's store and so must be refused
        // in the same way.
        if (regCreateKeyEx(HKEY_CLASSES_ROOT, "hvi", 0, KEY_ALL_ACCESS, &w, nullptr) != ERROR_ACCESS_DENIED)
            return 6;
        // The user's own hive is still the user's to change.
        if (setValue(HKEY_CURRENT_USER, "x", REG_SZ, "y") != ERROR_SUCCESS) return 7;
        return 0;
    };
    // Root is not held back by permission bits, so the checks would prove nothing in a root
    // process. They run directly only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(checks(), 0);
    } else {
        // The child's own hive lies in a folder of its own.
        const uid_t nobody = 65534;
        const std::string ownFolder = tmp_ / "nobody";
        ASSERT_EQ(::mkdir(ownFolder.c_str(), 0700), 0);
        // The folder has mode 0700, so it must belong to the child's user, or the check that the
        // user's own hive accepts changes would fail.
        ASSERT_EQ(::chown(ownFolder.c_str(), nobody, nobody), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Changing the store paths here touches only the child's copy of the process. The group is
        // dropped before the user because after setuid the process may no longer change its group.
        // Leaving by _exit skips the parent's teardown, and status 100 stays clear of the checks'
        // numbers 1 to 7.
        if (pid == 0) {
            setRegistryStores(ownFolder + "/HKCU.registry", machineStore());
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
            ::_exit(checks());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The exit status means something only when the child ended by itself, so death by a
        // signal is ruled out first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(readNative(machineStore()), before);
    ::chmod((tmp_ / "machine").c_str(), 0755);
}

// A store with a fault must make reads and changes alike answer ERROR_INVALID_DATA. Treating it as
// empty would let the next change write a new store over the user's data.
TEST_F(RegistryTest, AStoreThatDoesNotReadIsNeverReplaced) {
    // Joined in as a std::string because a zero inside a literal would end it early when it is
    // converted to a string.
    const std::string zero(1, '\0');
    const std::string broken[] = {
        "[Software\n",                    // a section without its end
        "v=REG_SZ:x\n",                   // a value before any key
        "[A]\nv=REG_TEXT:x\n",            // a type without a name
        "[A]\nv=REG_DWORD:0g\n",          // hex that is not
        "[A]\nv=REG_DWORD:01,2\n",        // half a byte
        "[A]\nv\n",                       // no type
        "[A]\n[a]\n",                     // a key twice
        "[A]\nv=REG_SZ:1\nV=REG_SZ:2\n",  // a value twice
        "[A\\\\B]\n",                     // an empty key name
        "[A\\" + zero + "B]\n",             // a zero byte in a key name, which would list it
        "[A\\%00]\n",                       // as its parent's own path
        "[A]\nv" + zero + "w=REG_SZ:x\n",   // and in a value name
        "[A]\n%00=REG_SZ:x\n",
        "[A]\nthis line is no value or key\n",
    };
    for (const std::string& content : broken) {
        SCOPED_TRACE(content);
        // Puts the broken text down behind the registry's back; the calls after it must notice the
        // new content.
        writeNative(userStore(), content);
        HKEY key = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "A", KEY_READ, &key), ERROR_INVALID_DATA);
        EXPECT_EQ(regQueryValueEx(HKEY_CURRENT_USER, "v", nullptr, nullptr, &size), ERROR_INVALID_DATA);
        char name[16];
        uint32_t nameSize = sizeof name;
        EXPECT_EQ(regEnumKeyEx(HKEY_CURRENT_USER, 0, name, &nameSize), ERROR_INVALID_DATA);
        EXPECT_EQ(regEnumValue(HKEY_CURRENT_USER, 0, name, &nameSize, nullptr, nullptr, nullptr),
                  ERROR_INVALID_DATA);
        EXPECT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "New", 0, KEY_ALL_ACCESS, &key, nullptr),
                  ERROR_INVALID_DATA);
        EXPECT_EQ(setValue(HKEY_CURRENT_USER, "v", REG_SZ, "x"), ERROR_INVALID_DATA);
        EXPECT_EQ(regDeleteValue(HKEY_CURRENT_USER, "v"), ERROR_INVALID_DATA);
        // A missing key would give ERROR_FILE_NOT_FOUND here. ERROR_INVALID_DATA shows that the
        // store is judged before the key is looked for.
        EXPECT_EQ(regDeleteKey(HKEY_CURRENT_USER, "A"), ERROR_INVALID_DATA);
        EXPECT_EQ(readNative(userStore()), content);
    }
    // Nothing was left beside the store but its lock file.
    EXPECT_EQ(testsupport::namesIn(tmp_ / "user"),
              (std::set<std::string>{"HKCU.registry", "HKCU.registry.lock"}));
    // Comments, blank lines and carriage returns are no fault.
    writeNative(userStore(), "; note\r\n\r\n[A]\r\nv=REG_SZ:ok\r\n");
    uint32_t type = 0;
    std::string data;
    // ERROR_FILE_NOT_FOUND is the good answer here: the file was read without fault and the root
    // simply has no such value.
    EXPECT_EQ(getValue(HKEY_CURRENT_USER, "missing", &type, &data), ERROR_FILE_NOT_FOUND);
    HKEY a = nullptr;
    ASSERT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "a", KEY_READ, &a), ERROR_SUCCESS);
    EXPECT_EQ(getValue(a, "V", &type, &data), ERROR_SUCCESS);
    // The line ends in a carriage return and a line feed; the data is "ok" alone, so the return
    // does not become part of the value.
    EXPECT_EQ(data, "ok");
    EXPECT_EQ(regCloseKey(a), ERROR_SUCCESS);
}

// A store whose one key path has 200,000 parts (a few hundred kilobytes) does
// not read as a store, rather than running the stack out; 512 levels, as deep
// as the Windows registry goes, still read, and no call makes a key deeper.
TEST_F(RegistryTest, KeysLieAtMostFiveHundredAndTwelveLevelsDeep) {
    // Joins the given number of one-letter keys with backslashes: path(3) gives K\K\K. 200,000
    // parts come to 399,999 characters.
    auto path = [](size_t parts) {
        std::string p = "K";
        for (size_t i = 1; i < parts; ++i) p += "\\K";
        return p;
    };
    const std::string deep = "[" + path(200000) + "]\nv=REG_SZ:x\n";
    writeNative(userStore(), deep);
    HKEY key = nullptr;
    EXPECT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "K", KEY_READ, &key), ERROR_INVALID_DATA);
    EXPECT_EQ(setValue(HKEY_CURRENT_USER, "v", REG_SZ, "x"), ERROR_INVALID_DATA);
    EXPECT_EQ(readNative(userStore()), deep);

    // Exactly at the limit. The file names only the deepest key, and its parents are implied by
    // the path.
    writeNative(userStore(), "[" + path(512) + "]\nv=REG_SZ:x\n");
    ASSERT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, path(512).c_str(), KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, path(513).c_str(), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_BAD_PATHNAME);
    HKEY half = nullptr;
    ASSERT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, path(300).c_str(), 0, KEY_ALL_ACCESS, &half, nullptr),
              ERROR_SUCCESS);
    // The path alone is within bounds, but it starts from a key 300 levels down: 300 + 300 = 600
    // is over 512. Depth is counted from the hive's root, not from the handle.
    EXPECT_EQ(regCreateKeyEx(half, path(300).c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_BAD_PATHNAME);
    EXPECT_EQ(regCloseKey(half), ERROR_SUCCESS);
    writeNative(userStore(), "[" + path(513) + "]\n");
    // The key asked for is at the first level, yet the open fails, because one path that is too
    // deep makes the whole store unreadable.
    EXPECT_EQ(regOpenKeyEx(HKEY_CURRENT_USER, "K", KEY_READ, &key), ERROR_INVALID_DATA);
}

// Covers both ends of the wait: a lock that is never let go, where the change must fail and leave
// no trace, and one released midway, where the change must go through.
TEST_F(RegistryTest, AChangeWaitsForTheLockAndThenGivesUp) {
    ASSERT_EQ(setValue(HKEY_CURRENT_USER, "kept", REG_SZ, "1"), ERROR_SUCCESS);
    const std::string before = readNative(userStore());
    // The wait is counted on a fake clock, so the test does not spend it in real time. The clock
    // is declared before ScopedClock so that it outlives the time it is installed.
    FakeClock fake;
    ScopedClock installed(fake);
    {
        // Another writer (another open of the lock file) holds the lock all along.
        StoreLock other;
        ASSERT_EQ(other.acquire(userStore(), 0600, 0), ERROR_SUCCESS);
        EXPECT_EQ(setValue(HKEY_CURRENT_USER, "lost", REG_SZ, "2"), ERROR_LOCK_VIOLATION);
        // The change must use up the whole wait before it gives up. Less than 100 ms on top also
        // bounds how long a single pause between tries can be.
        EXPECT_GE(fake.totalSlept(), kStoreLockWaitMs);
        EXPECT_LT(fake.totalSlept(), kStoreLockWaitMs + 100);
        HKEY key = nullptr;
        EXPECT_EQ(regCreateKeyEx(HKEY_CURRENT_USER, "New", 0, KEY_ALL_ACCESS, &key, nullptr),
                  ERROR_LOCK_VIOLATION);
        EXPECT_EQ(readNative(userStore()), before);
        // Readers take no lock.
        uint32_t type = 0;
        std::string data;
        EXPECT_EQ(getValue(HKEY_CURRENT_USER, "kept", &type, &data), ERROR_SUCCESS);
    }
    // A lock let go during the wait lets the change through.
    auto other = std::make_unique<StoreLock>();
    ASSERT_EQ(other->acquire(userStore(), 0600, 0), ERROR_SUCCESS);
    // The clock already holds the waits of the failed changes above, so the time of this change is
    // measured from here.
    const uint64_t slept = fake.totalSlept();
    // Called as the waiting change sleeps, this plays the other writer in the same thread: once
    // 500 ms have passed it lets the lock go, and a later try succeeds.
    fake.setSleepHook([&](uint32_t) {
        if (fake.totalSlept() - slept >= 500) other->release();
    });
    EXPECT_EQ(setValue(HKEY_CURRENT_USER, "late", REG_SZ, "3"), ERROR_SUCCESS);
    // The hook refers to local variables, so it is removed before they go out of scope.
    fake.setSleepHook(nullptr);
    EXPECT_GE(fake.totalSlept() - slept, 500u);
    EXPECT_LT(fake.totalSlept() - slept, 1000u);
    // Neither "lost" nor the refused key left anything behind; the list has only the changes that
    // got the lock.
    EXPECT_EQ(valueNames(HKEY_CURRENT_USER), (std::vector<std::string>{"kept", "late"}));
}

}  // namespace

// Settings values kept outside "hvconfig": scopes 7 and 8 as keys of "HVI.INI",
// scope 9 as registry values, through scratch files, never the user's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "outside_fixture.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/winerror.h"
#include "settings/gupoexdata.h"
#include "settings/gupoexfolder.h"
#include "settings/gupoexwrap.h"
#include "support/temp_folder.h"

namespace {

using namespace platform;
using settingstest::OutsideSettingsTest;
using testsupport::existsNative;
using testsupport::readNative;
using testsupport::writeNative;

// Every value of a registry key: name, then type and data; empty when the key
// is not there.
using Values = std::map<std::string, std::pair<uint32_t, std::string>>;

// Looks at both stores through the platform layer, so that what a node wrote is checked without
// relying on a node to read it back.
class GupoOutsideTest : public OutsideSettingsTest {
protected:
    // Walks the values by index until the first call that fails. A key that cannot be opened gives
    // an empty map and leaves subKeys as the caller set it.
    Values values(HKEY root, const std::string& subKey, uint32_t* subKeys = nullptr) {
        Values out;
        HKEY key = nullptr;
        if (regOpenKeyEx(root, subKey.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return out;
        for (uint32_t i = 0;; ++i) {
            char name[256];
            // Both sizes are set anew on each pass, because the call replaces them with the
            // lengths it found.
            uint32_t nameSize = sizeof name;
            unsigned char data[256];
            uint32_t size = sizeof data;
            uint32_t type = 0;
            if (regEnumValue(key, i, name, &nameSize, &type, data, &size) != ERROR_SUCCESS) break;
            // The data is copied by length, since a number such as 25 contains zero bytes that
            // would end a C string early.
            out[std::string(name, nameSize)] = {type, std::string(reinterpret_cast<char*>(data), size)};
        }
        if (subKeys) regQueryInfoKey(key, subKeys, nullptr, nullptr, nullptr, nullptr);
        regCloseKey(key);
        return out;
    }

    // The marker keeps a key that is absent apart from one that is there with an empty value.
    std::string ini(const std::string& section, const std::string& key) {
        return readProfileValue(section, key, hviIni()).value_or("<missing>");
    }

    // A value of T in a new root folder of the path, read.
    template <class T>
    std::pair<bool, T> readIn(int scope, const std::string& folderPath, const std::string& name, T start) {
        GupoExFolder folder(scope, folderPath, 0);
        auto* value = new GupoExData<T>(&folder, name, -1);
        // Set after construction, as the constructor above takes a record number in last place.
        // Returned with the result of read(), it shows whether a read replaced the value or left
        // it.
        value->value = start;
        const bool read = value->read();
        return {read, value->value};
    }
};

TEST_F(GupoOutsideTest, AValueOfScopeSevenOrEightIsAKeyOfItsRootFoldersSection) {
    for (int scope : {7, 8}) {
        SCOPED_TRACE(scope);
        {
            GupoExFolder display(scope, "Display", 0);
            auto* width = new GupoExData<int32_t>(&display, "Width", -1);
            width->value = -42;
            auto* font = new GupoExData<std::string>(&display, "Font", -1);
            font->value = "Courier New,10";
            auto* bold = new GupoExData<bool>(&display, "Bold", -1);
            bold->value = true;
            EXPECT_TRUE(width->write());
            EXPECT_TRUE(font->write());
            EXPECT_TRUE(bold->write());
        }
        // The whole file is compared, so the order of the writes matters, as do the line ends and
        // the spelling of a bool as a word.
        EXPECT_EQ(readNative(hviIni()), "[Display]\r\nWidth=-42\r\nFont=Courier New,10\r\nBold=true\r\n");
        EXPECT_EQ(readIn<int32_t>(scope, "Display", "Width", 0), std::make_pair(true, -42));
        EXPECT_EQ(readIn<std::string>(scope, "Display", "Font", ""),
                  std::make_pair(true, std::string("Courier New,10")));
        EXPECT_EQ(readIn<bool>(scope, "Display", "Bold", false), std::make_pair(true, true));
        // A key that is not there reads as the value held.
        EXPECT_EQ(readIn<int16_t>(scope, "Display", "Height", 7), std::make_pair(true, int16_t(7)));
        // Scope 8 uses the same file. Left in place, the values of scope 7 would let the second
        // pass succeed without writing anything.
        std::filesystem::remove(hviIni());
    }
    EXPECT_FALSE(fileExists());
}

TEST_F(GupoOutsideTest, AValueOfAnIniSubfolderIsNeitherReadNorWritten) {
    // Offers both sections a careless lookup might pick, the full path and the last folder's name.
    // Reading 5 or 6 would tell which one was taken.
    writeNative(hviIni(), "[Display|Colors]\r\nText=5\r\n[Colors]\r\nText=6\r\n");
    const std::string before = readNative(hviIni());
    GupoExFolder colors(7, "Display|Colors", 0);
    auto* text = new GupoExData<int32_t>(&colors, "Text", -1);
    text->value = 9;
    EXPECT_FALSE(text->read());
    EXPECT_EQ(text->value, 9);
    EXPECT_FALSE(text->write());
    EXPECT_EQ(readNative(hviIni()), before);
}

TEST_F(GupoOutsideTest, AValueOfScopeNineIsARegistryValueOfTheKeyItsPathNames) {
    struct Case {
        const char* folderPath;
        HKEY root;
        const char* subKey;
    };
    const Case cases[] = {
        {"default", HKEY_LOCAL_MACHINE, "Software\\HVI"},
        {"DEFAULT", HKEY_LOCAL_MACHINE, "Software\\HVI"},
        {"HKCU|Software|Tools", HKEY_CURRENT_USER, "Software\\Tools"},
        {"HKEY_LOCAL_MACHINE|Software|HVI|Search", HKEY_LOCAL_MACHINE, "Software\\HVI\\Search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderPath);
        {
            GupoExFolder folder(9, c.folderPath, 0);
            auto* port = new GupoExData<int32_t>(&folder, "Port", -1);
            port->value = 25;
            auto* letter = new GupoExData<char>(&folder, "Letter", -1);
            letter->value = 'A';
            auto* ssl = new GupoExData<bool>(&folder, "UseSSL", -1);
            ssl->value = true;
            EXPECT_TRUE(port->write());
            EXPECT_TRUE(letter->write());
            EXPECT_TRUE(ssl->write());
        }
        // 25 is 0x19, stored as four bytes with the lowest first. The explicit length keeps the
        // three zero bytes, which the plain string constructor would drop. A char is marked
        // REG_DWORD too but keeps its single byte, and a bool is text. The map sorts by name, so
        // the order of writing plays no part.
        EXPECT_EQ(values(c.root, c.subKey), (Values{
                                                {"Port", {REG_DWORD, std::string("\x19\0\0\0", 4)}},
                                                {"Letter", {REG_DWORD, "A"}},
                                                {"UseSSL", {REG_SZ, "true"}},
                                            }));
        EXPECT_EQ(readIn<int32_t>(9, c.folderPath, "Port", 0), std::make_pair(true, 25));
        EXPECT_EQ(readIn<char>(9, c.folderPath, "Letter", 'x'), std::make_pair(true, 'A'));
        EXPECT_EQ(readIn<bool>(9, c.folderPath, "UseSSL", false), std::make_pair(true, true));
        // An absent value is no failure: read() succeeds and the 7 stays.
        EXPECT_EQ(readIn<uint32_t>(9, c.folderPath, "Missing", 7u), std::make_pair(true, 7u));
        HKEY key = nullptr;
        ASSERT_EQ(regOpenKeyEx(c.root, c.subKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // "default" and "DEFAULT" lead to the same key, so values left behind by one row would
        // hide a failed write in the next.
        for (const char* name : {"Port", "Letter", "UseSSL"}) regDeleteValue(key, name);
        regCloseKey(key);
    }
    EXPECT_FALSE(fileExists());
}

TEST_F(GupoOutsideTest, AValueWhoseRegistryPlaceCannotBeUsedFails) {
    // No root key named, no sub-key, a hive that is not kept, a store that does
    // not read.
    for (const char* path : {"Software|HVI", "HKCU", "HKU|Software"}) {
        SCOPED_TRACE(path);
        GupoExFolder folder(9, path, 0);
        auto* port = new GupoExData<int32_t>(&folder, "Port", -1);
        port->value = 25;
        EXPECT_FALSE(port->write());
    }
    EXPECT_EQ(readIn<int32_t>(9, "Software|HVI", "Port", 3), std::make_pair(false, 3));
    // The section header is never closed, so the hive cannot be read as a whole.
    writeNative(userHive(), "[Software\n");
    EXPECT_EQ(readIn<int32_t>(9, "HKCU|Software", "Port", 3), std::make_pair(false, 3));
    GupoExFolder folder(9, "HKCU|Software", 0);
    auto* port = new GupoExData<int32_t>(&folder, "Port", -1);
    // Writing must fail as well: starting afresh from an unreadable hive would lose what the file
    // still holds, which the next check compares byte for byte.
    EXPECT_FALSE(port->write());
    EXPECT_EQ(readNative(userHive()), "[Software\n");
}

// Folders of scopes 7 and 9 have no key or record of their own: built to read
// and write their children, they read and write the values alone.
TEST_F(GupoOutsideTest, FoldersOfTheIniFileAndTheRegistryKeepOnlyTheirValues) {
    // Every read and write flag at once, so a folder that tried to store a record or key of its
    // own would do it here.
    const int all = GUPO_READ | GUPO_READ_CHILDREN | GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP;
    {
        GupoExFolder display(7, "Display", all);
        HvGupoExWrap<int> width(&display, "Width", 800);
        HvGupoExWrap<std::string> font(&display, "Font", "Arial");
        GupoExFolder hvi(9, "default", all);
        HvGupoExWrap<bool> firstTime(&hvi, "First Time", true);
        HvGupoExWrap<int> runs(&hvi, "Runs", 0);
        // Only Width and Runs are assigned. Font and First Time are stored all the same, with
        // their start values, when the block ends.
        width = 1024;
        runs = 3;
    }
    EXPECT_EQ(readNative(hviIni()), "[Display]\r\nWidth=1024\r\nFont=Arial\r\n");
    // A start value that cannot pass for the result: the 0 expected below proves that the key was
    // opened and asked.
    uint32_t subKeys = 99;
    EXPECT_EQ(
        values(HKEY_LOCAL_MACHINE, "Software\\HVI", &subKeys),
        (Values{{"First Time", {REG_SZ, "true"}}, {"Runs", {REG_DWORD, std::string("\x03\0\0\0", 4)}}}));
    EXPECT_EQ(subKeys, 0u);
    // Means the settings file itself, not the INI file, which does exist at this point.
    EXPECT_FALSE(fileExists());

    // Bound wrappers read the values as the folders add their children.
    GupoExFolder display(7, "Display", GUPO_READ | GUPO_READ_CHILDREN);
    // The start values 800 and 0 differ from the stored 1024 and 3, so the checks below would
    // notice a wrapper that had not read.
    HvGupoExWrap<int> width(&display, "Width", 800);
    GupoExFolder hvi(9, "default", GUPO_READ | GUPO_READ_CHILDREN);
    HvGupoExWrap<int> runs(&hvi, "Runs", 0);
    EXPECT_EQ(int(width), 1024);
    EXPECT_EQ(int(runs), 3);
}

TEST_F(GupoOutsideTest, AddressedWrappersOfTheIniFileAndTheRegistry) {
    // The last part of the path is the key and the part before it the section, so this is Font in
    // [Display].
    EXPECT_TRUE(HvGupoExWrap<std::string>(7, "Display|Font", "Courier New,10").write());
    EXPECT_TRUE(HvGupoExWrap<bool>(9, "default|First Time", false).write());
    EXPECT_EQ(ini("Display", "Font"), "Courier New,10");
    EXPECT_EQ(values(HKEY_LOCAL_MACHINE, "Software\\HVI"), (Values{{"First Time", {REG_SZ, "false"}}}));
    {
        // Neither read() nor write() is called in this block. The wrapper starts from true yet
        // shows the stored false, and the assigned true is in the registry once the block has
        // ended.
        HvAuto<HvGupoExWrap<bool, bool, DV<bool>>, bool> firstTime(9, "default|First Time", true);
        EXPECT_FALSE(bool(firstTime));
        firstTime = true;
    }
    EXPECT_EQ(values(HKEY_LOCAL_MACHINE, "Software\\HVI"), (Values{{"First Time", {REG_SZ, "true"}}}));
    HvGupoExWrap<std::string> font(7, "Display|Font", "");
    EXPECT_TRUE(font.read());
    EXPECT_EQ(std::string(font), "Courier New,10");
    // Three parts put Text into the subfolder "Display|Colors", which has no section in the INI
    // file, so the write is refused.
    EXPECT_FALSE(HvGupoExWrap<int>(7, "Display|Colors|Text", 1).write());
    EXPECT_FALSE(fileExists());
}

}  // namespace

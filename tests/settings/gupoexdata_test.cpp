// Typed settings values: each type's record in "hvconfig" and its way back,
// and values that have nowhere to go.
#include "settings/gupoexdata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "outside_fixture.h"
#include "settings_fixtures.h"

namespace {

using settingstest::OutsideSettingsTest;
using settingstest::SettingsTest;
using settingstest::StoredRec;

// Reads one stored value through a fresh folder. Flags 0 keep the folder from reading or writing
// by itself, so read() is the one access to the record. The folder owns the value, hence no
// delete. Pass a start that differs from the stored value, or a read that changes nothing would go
// unnoticed.
template <class T>
T readBack(const std::string& name, T start) {
    GupoExFolder folder(3, "Values|Typed", 0);
    auto* value = new GupoExData<T>(&folder, name, -1);
    value->value = start;
    EXPECT_TRUE(value->read()) << name;
    return value->value;
}

TEST_F(SettingsTest, EachValueTypeIsStoredAsItsTextAndReadBack) {
    {
        // The write flags make the folder store itself and its children when this block ends; the
        // records can be checked only after that.
        GupoExFolder folder(3, "Values|Typed", GUPO_WRITE | GUPO_WRITE_CHILDREN);
        folder.addChild(new GupoExData<std::string>("Text", " two  blanks  "));
        folder.addChild(new GupoExData<bool>("Yes", true));
        folder.addChild(new GupoExData<bool>("No", false));
        // Spelled as a subtraction because 2147483648 does not fit an int.
        folder.addChild(new GupoExData<int32_t>("Int", -2147483647 - 1));
        folder.addChild(new GupoExData<uint32_t>("DWord", 4294967295u));
        folder.addChild(new GupoExData<char>("Char", 'x'));
        // A zero character is stored as an empty text and must come back as '\0', not as the '?'
        // that readBack starts from.
        folder.addChild(new GupoExData<char>("NoChar", '\0'));
        folder.addChild(new GupoExData<int16_t>("Short", -7));
    }
    // The fifth column is the type code, 1 for text up to 6 for int16_t; both bools share code 2
    // and differ only in their text.
    const std::vector<StoredRec> expected = {
        {3, "Typed", "Text", "Values|Typed", 1, " two  blanks  "},
        {3, "Typed", "Yes", "Values|Typed", 2, "1"},
        {3, "Typed", "No", "Values|Typed", 2, "0"},
        {3, "Typed", "Int", "Values|Typed", 3, "-2147483648"},
        {3, "Typed", "DWord", "Values|Typed", 4, "4294967295"},
        {3, "Typed", "Char", "Values|Typed", 5, "x"},
        {3, "Typed", "NoChar", "Values|Typed", 5, ""},
        {3, "Typed", "Short", "Values|Typed", 6, "-7"},
    };
    std::vector<StoredRec> values = records();
    // The folder's record is written after its children, so it is the last one and pop_back()
    // removes it. The size is asserted first because pop_back() needs an element.
    ASSERT_EQ(values.size(), expected.size() + 1);  // and the folder's own
    values.pop_back();
    EXPECT_EQ(values, expected);

    EXPECT_EQ(readBack<std::string>("Text", ""), " two  blanks  ");
    EXPECT_EQ(readBack<bool>("Yes", false), true);
    EXPECT_EQ(readBack<bool>("No", true), false);
    EXPECT_EQ(readBack<int32_t>("Int", 0), -2147483647 - 1);
    EXPECT_EQ(readBack<uint32_t>("DWord", 0), 4294967295u);
    EXPECT_EQ(readBack<char>("Char", '?'), 'x');
    EXPECT_EQ(readBack<char>("NoChar", '?'), '\0');
    EXPECT_EQ(readBack<int16_t>("Short", 0), -7);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SettingsTest, AValueOfAnotherTypeIsNotReadAndTheValueStays) {
    // The text "42" would convert to a number, so a refused read shows that the type code 1
    // decides, not the text.
    plant({3, "Typed", "Interval", "Values|Typed", 1, "42"});
    GupoExFolder folder(3, "Values|Typed", 0);
    auto* asInt = new GupoExData<int32_t>(&folder, "Interval", -1);
    asInt->value = 15;
    EXPECT_FALSE(asInt->read());
    // A failed read leaves the value as it was, so a default set beforehand survives.
    EXPECT_EQ(asInt->value, 15);
    auto* asBool = new GupoExData<bool>(&folder, "Interval", -1);
    asBool->value = true;
    EXPECT_FALSE(asBool->read());
    EXPECT_TRUE(asBool->value);
    // The record is a text; read as one it is.
    auto* asText = new GupoExData<std::string>(&folder, "Interval", -1);
    EXPECT_TRUE(asText->read());
    EXPECT_EQ(asText->value, "42");
}

TEST_F(SettingsTest, AValueWithoutAUsableFolderReadsAndWritesNothing) {
    GupoExData<int32_t> detached("Count", 3);
    EXPECT_FALSE(detached.read());
    EXPECT_FALSE(detached.write());
    GupoExFolder none(GUPO_SCOPE_NONE, "Nowhere", 0);
    auto* inNone = new GupoExData<int32_t>("Count", 3);
    // A folder of scope -1 is not valid: it takes no children.
    EXPECT_FALSE(none.addChild(inNone));
    EXPECT_FALSE(inNone->write());
    // The folder refused the child and did not take ownership, so the test must free it.
    delete inNone;
    // With this scope the path gives the value no parent folder, and it then behaves like the
    // detached one above.
    GupoExData<int32_t> fromPath(GUPO_SCOPE_NONE, "Nowhere|Count", 3);
    EXPECT_EQ(fromPath.parent(), nullptr);
    EXPECT_FALSE(fromPath.read());
    EXPECT_FALSE(fromPath.write());
    EXPECT_FALSE(fileExists());
}

// Values of scopes 7 to 9 are not kept in "hvconfig": reading or writing
// them, or their folder, never opens it.
TEST_F(OutsideSettingsTest, ValuesOfTheIniFileAndTheRegistryNeverTouchTheSettingsFile) {
    for (int scope : {7, 8, 9}) {
        // With these flags the folder also reads as it is built and writes as it ends, so each
        // turn of the loop covers those accesses besides the two explicit calls.
        GupoExFolder folder(scope, scope == 9 ? "HKCU|Software|Tools" : "Display",
                            GUPO_READ | GUPO_READ_CHILDREN | GUPO_WRITE | GUPO_WRITE_CHILDREN);
        auto* count = new GupoExData<int32_t>("Count", 3);
        ASSERT_TRUE(folder.addChild(count));
        // The results are ignored on purpose: what counts here is that the settings file is not
        // created, whatever the calls answer.
        count->read();
        count->write();
    }
    EXPECT_FALSE(fileExists());
}

}  // namespace

/*
 * Tests font descriptions from the profile entry to the created font, and the storing of printer
 * settings. FakeFonts takes the place of the display's font system and a map takes the place of
 * the profile, so sizes, faces and fallbacks come out the same on every machine. A PickFontObject
 * reads its entry, turns into a LogFont for a given resolution, and is then handed to the fake,
 * which records each attempt. The printer test needs neither and runs against a small in-memory
 * archive.
 */
#include "dialogs/fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// A font system that knows a few faces; an unknown face comes as "Fallback Sans".
class FakeFonts : public FontSystem {
public:
    class Font : public FontObject {
    public:
        Font(const LogFont& f, std::string face) : f_(f), face_(std::move(face)) {}
        const LogFont& logFont() const override { return f_; }
        std::string realFace() const override { return face_; }
        int averageCharWidth() const override { return 7; }
        // Derived from the requested height, so a font made at -11 reports 14; the dialog size
        // test relies on this.
        int charHeight() const override { return -f_.height + 3; }

    private:
        LogFont f_;
        std::string face_;
    };
    std::unique_ptr<FontObject> createFont(const LogFont& f) override {
        // Recorded before the failure check, so attempts that yield no font are counted too and
        // their height can be inspected.
        created.push_back(f);
        if (f.faceName == "Broken") return nullptr;
        // An unknown face still gives a font, only under another real name; that difference is
        // what the caller has to notice to try the next character set.
        const bool known = faces.count(f.faceName) != 0;
        return std::make_unique<Font>(f, known ? f.faceName : "Fallback Sans");
    }
    int displayPixelsPerInchY() override { return 96; }

    // Looked up by exact text, so each spelling a test wants recognised needs its own entry.
    std::set<std::string> faces{"Arial", "MS Sans Serif", "Courier New", "ms sans serif"};
    std::vector<LogFont> created;
};

class FontsTest : public ::testing::Test {
protected:
    // Both hooks are global and point into this fixture, so TearDown has to clear them before the
    // members are destroyed.
    void SetUp() override {
        setFontSystem(&fonts_);
        setProfileReader([this](const std::string& section, const std::string& key, const std::string& def) {
            asked.push_back(section + "|" + key + "|" + def);
            auto it = profile.find(section + "|" + key);
            return it == profile.end() ? def : it->second;
        });
    }
    void TearDown() override {
        setProfileReader(nullptr);
        setFontSystem(nullptr);
    }
    FakeFonts fonts_;
    std::map<std::string, std::string> profile;
    // Each lookup as section|key|default, which shows what default the code passed along.
    std::vector<std::string> asked;
};

TEST_F(FontsTest, DescriptionsAndTheirDefaults) {
    PickFontObject dialog;
    EXPECT_EQ(dialog.section, "RORER Options");
    EXPECT_EQ(dialog.key, "DialogFont");
    EXPECT_EQ(dialog.pickerFlags, 0x101);
    EXPECT_EQ(dialog.size, 80);
    EXPECT_EQ(dialog.faceName, "MS Sans Serif");
    EXPECT_EQ(dialog.profileValue(), "80,0,0,0,0,0,0,MS Sans Serif");

    // Naming a section and key changes the defaults from 8-point MS Sans Serif to 10-point Arial;
    // size counts tenths of a point.
    PickFontObject list("Lists", "ListFont", 3, PickFontObject::kFixedPitchFlag);
    EXPECT_EQ(list.pickerFlags, 3);
    EXPECT_EQ(list.fontFlags, PickFontObject::kFixedPitchFlag);
    EXPECT_EQ(list.size, 100);
    EXPECT_EQ(list.faceName, "Arial");

    list.extra = 9;
    list.colour = 0x123456;
    // Built with different names and flags, so the checks below show that assignment replaces
    // those as well as extra and colour.
    PickFontObject copy("a", "b");
    copy = list;
    EXPECT_EQ(copy.extra, 9);
    EXPECT_EQ(copy.colour, 0x123456);
    EXPECT_EQ(copy.section, "Lists");
    EXPECT_EQ(copy.fontFlags, PickFontObject::kFixedPitchFlag);
}

TEST_F(FontsTest, ProfileValuesAreReadFieldByField) {
    // The entry's order is size, bold, underline, italic, red, green, blue, face. Blue lands in
    // the high byte: 10,20,30 becomes 0x1E140A. A short entry makes ReadProfile return false, yet
    // the numbers it does hold are taken, the missing styles read 0 and the face ends up empty. A
    // face is cut at 32 characters, and text after a further comma is dropped.
    struct Case {
        std::string value;  // "" for none in the profile
        bool all;
        int size, bold, underline, italic, colour;
        std::string face;
    } cases[] = {
        {"", true, 80, 0, 0, 0, 0, "MS Sans Serif"},
        {"120,1,0,1,0,0,255,Courier New", true, 120, 1, 0, 1, 0xFF0000, "Courier New"},
        {"90", false, 90, 0, 0, 0, 0, ""},
        {"100,1,1", false, 100, 1, 1, 0, 0, ""},
        {"110,0,0,0,10,20,30," + std::string(40, 'Z'), true, 110, 0, 0, 0, 0x1E140A, std::string(32, 'Z')},
        {"110,0,0,0,1,2,3,Arial,extra", true, 110, 0, 0, 0, 0x030201, "Arial"},
        {"junk", false, 80, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        profile.clear();
        // An empty value leaves the key out altogether, so the reader answers with the default it
        // was given.
        if (!c.value.empty()) profile["RORER Options|DialogFont"] = c.value;
        PickFontObject font;
        EXPECT_EQ(font.ReadProfile(), c.all) << c.value;
        EXPECT_EQ(font.size, c.size) << c.value;
        EXPECT_EQ(font.bold, c.bold) << c.value;
        EXPECT_EQ(font.underline, c.underline) << c.value;
        EXPECT_EQ(font.italic, c.italic) << c.value;
        EXPECT_EQ(font.colour, c.colour) << c.value;
        EXPECT_EQ(font.faceName, c.face) << c.value;
    }
    // The current values are what an absent entry reads.
    EXPECT_EQ(asked.front(), "RORER Options|DialogFont|80,0,0,0,0,0,0,MS Sans Serif");
}

TEST_F(FontsTest, LogicalFontHeightByContext) {
    PickFontObject font("s", "k");
    font.size = 120;
    font.bold = 1;
    font.italic = 0x101;  // only the low byte counts
    font.faceName = std::string(40, 'F');
    DeviceContext screen{96, true};
    LogFont f = font.ToLogFont(&screen);
    // 120 is 12 points, and 12 * 96 / 72 = 16. The minus sign asks for a character height rather
    // than a cell height.
    EXPECT_EQ(f.height, -16);
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.italic, 1);
    EXPECT_EQ(f.faceName.size(), 32u);
    EXPECT_EQ(f.charSet, 0);
    DeviceContext printer{600, true};
    // The same 12 points at 600 pixels per inch: 12 * 600 / 72 = 100.
    EXPECT_EQ(font.ToLogFont(&printer).height, -100);
    DeviceContext mapped{96, false};
    // With false as its second value the context's resolution plays no part: 12000 / -72 is cut to
    // -166 by integer division.
    EXPECT_EQ(font.ToLogFont(&mapped).height, 120 * 100 / -72);
    EXPECT_EQ(font.ToLogFont(nullptr).height, -16);  // the display's resolution
    font.size = 85;
    EXPECT_EQ(font.ToLogFont(&screen).height, -11);  // 11.33 rounds to 11
    font.size = 75;
    EXPECT_EQ(font.ToLogFont(&screen).height, -10);  // 10 exactly
    EXPECT_EQ(mulDiv(7, 3, 2), 11);                  // 10.5 rounds away from zero
    EXPECT_EQ(mulDiv(-7, 3, 2), -11);
    // A zero divisor gives -1 instead of a division fault.
    EXPECT_EQ(mulDiv(1, 2, 0), -1);
}

TEST_F(FontsTest, CreateFontFallsBackThroughCharacterSets) {
    DeviceContext screen;
    PickFontObject font("s", "k");
    font.faceName = "Courier New";
    std::unique_ptr<FontObject> made = font.CreateFont(&screen);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->realFace(), "Courier New");
    ASSERT_EQ(fonts_.created.size(), 1u);  // matched at once, with the ANSI set
    EXPECT_EQ(fonts_.created[0].charSet, 0);

    fonts_.created.clear();
    font.faceName = "Missing Face";
    made = font.CreateFont(&screen);
    ASSERT_TRUE(made);
    std::vector<int> sets;
    for (const LogFont& f : fonts_.created) sets.push_back(f.charSet);
    // Each try comes back as Fallback Sans, which is not the face asked for. Set 1 appears twice:
    // as the last of the four tries, then as the final font, which is returned although its face
    // still differs.
    EXPECT_EQ(sets, (std::vector<int>{0, 255, 2, 1, 1}));  // four misses, then the default set
    EXPECT_EQ(made->logFont().charSet, 1);
    EXPECT_EQ(made->realFace(), "Fallback Sans");

    // Faces compare without regard to case; the fixed-pitch flag reaches the font.
    fonts_.created.clear();
    PickFontObject fixed("s", "k", 0x101, PickFontObject::kFixedPitchFlag);
    fixed.faceName = "MS SANS SERIF";
    fonts_.faces.insert("MS SANS SERIF");
    made = fixed.CreateFont(&screen);
    ASSERT_EQ(fonts_.created.size(), 1u);
    EXPECT_EQ(fonts_.created[0].pitchAndFamily & FIXED_PITCH, FIXED_PITCH);
    // Starts as true so that the false checked below must have been written by the call.
    bool matched = true;
    fixed.faceName = "Broken";
    EXPECT_FALSE(fixed.CreateFont_charSet(screen, 0, matched, 30));
    EXPECT_FALSE(matched);
    // The height argument reaches the font system as given, not computed from size.
    EXPECT_EQ(fonts_.created.back().height, 30);

    // Without a context: one font, the ANSI set.
    fonts_.created.clear();
    font.faceName = "Missing Face";
    made = font.CreateFont(nullptr);
    // The face is just as unknown as before, but without a context no further sets are tried.
    ASSERT_EQ(fonts_.created.size(), 1u);
    EXPECT_EQ(fonts_.created[0].charSet, 0);
}

TEST_F(FontsTest, DialogFontsFromTheProfile) {
    int width = 0, height = 0;
    std::unique_ptr<FontObject> font = CreateDialogFont(&width, &height);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->logFont().faceName, "MS Sans Serif");
    // 8 points at 96 pixels per inch is 10.67, rounded to 11.
    EXPECT_EQ(font->logFont().height, -11);
    EXPECT_EQ(font->logFont().weight, 400);
    EXPECT_EQ(font->logFont().italic, 0);
    EXPECT_EQ(font->logFont().underline, 0);
    // The fake reports width 7 and height 11 + 3 = 14; with 15 percent added these round to 8 and
    // 16.
    EXPECT_EQ(width, mulDiv(7, 115, 100));
    EXPECT_EQ(height, mulDiv(14, 115, 100));

    profile["RORER Options|DialogFont"] = "120,1,0,1,0,0,255,Courier New";
    font = CreateDialogFont(&width, &height);
    EXPECT_EQ(font->logFont().faceName, "Courier New");
    EXPECT_EQ(font->logFont().height, -16);
    EXPECT_EQ(font->logFont().weight, 700);
    EXPECT_EQ(font->logFont().italic, 1);

    // The profile still asks for bold italic, but the arguments override the styles while the face
    // stays.
    font = CreateAttributedDialogFont(false, false, true);
    EXPECT_EQ(font->logFont().faceName, "Courier New");
    EXPECT_EQ(font->logFont().weight, 400);
    EXPECT_EQ(font->logFont().italic, 0);
    EXPECT_EQ(font->logFont().underline, 1);

    PickFontObject source("s", "k");
    source.faceName = "Arial";
    font = CreateAttributedDialogFont(true, true, false, &source);
    EXPECT_EQ(font->logFont().faceName, "Arial");
    // The source's own default of 10 points counts here, not the profile's 12: 13.33 rounds to 13.
    EXPECT_EQ(font->logFont().height, -13);
    EXPECT_EQ(font->logFont().weight, 700);

    setFontSystem(nullptr);
    EXPECT_FALSE(CreateDialogFont(&width, &height));
}

// A byte archive with the class library's little-endian integers.
struct ByteArchive {
    bool storing = true;
    std::vector<uint8_t> bytes;
    // Read position, untouched by writing; after storing, flipping the flag is enough to read from
    // the beginning.
    size_t at = 0;
    bool isStoring() const { return storing; }
    ByteArchive& operator<<(int32_t v) {
        // Converted to unsigned first so that negative values shift as plain bits, lowest byte out
        // first.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    ByteArchive& operator>>(int32_t& v) {
        uint32_t u = 0;
        // at() throws when more is read than was stored, so a load that runs too far fails the
        // test.
        for (int i = 0; i < 4; ++i) u |= uint32_t(bytes.at(at++)) << (8 * i);
        v = int32_t(u);
        return *this;
    }
};

TEST(PrinterProfile, DefaultsStoreAndLoadInOrder) {
    PrinterProfile stored;
    ByteArchive ar;
    stored.Serialize(ar);
    ASSERT_EQ(ar.bytes.size(), 17u * 4u);
    const int32_t defaults[17] = {1, 4, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 20, 40, 1000, 1000};
    for (int i = 0; i < 17; ++i) {
        int32_t v;
        std::memcpy(&v, &ar.bytes[size_t(i) * 4], 4);
        EXPECT_EQ(v, defaults[i]) << i;
    }
    EXPECT_EQ(ar.bytes[15 * 4], 0xE8);  // 1000 little-endian
    EXPECT_EQ(ar.bytes[15 * 4 + 1], 0x03);

    PrinterProfile loaded;
    // No default is -1, so a field that loading skipped would show up in the comparison.
    for (int i = 0; i < 17; ++i) loaded.setValue(i, -1);
    ar.storing = false;
    loaded.Serialize(ar);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(loaded.value(i), defaults[i]) << i;
    loaded.setValue(3, 77);
    loaded.reset();
    EXPECT_EQ(loaded.value(3), 1);
}

}  // namespace

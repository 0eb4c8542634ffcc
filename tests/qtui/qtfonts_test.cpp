/*
 * Checks how logical fonts map to Qt fonts, how Windows-1252 text maps to QString, and how dialog
 * units scale with a font. The font tests build a FontObject from defaults, from a screen context
 * or from a profile string, then compare the face it was asked for with the one Qt finds. Their
 * fixture takes the profile reader back after each test, because that reader is set outside the
 * fixture. The text tests need no fixture; the one for dialog units starts the application itself.
 */
#include "qtui/qtfonts.h"

#include <QFontInfo>

#include "qtui/text.h"
#include "support/qt_app.h"

namespace {

using qtui_test::QtTest;

class QtFontsTest : public QtTest {
protected:
    void TearDown() override {
        setProfileReader(nullptr);
        QtTest::TearDown();
    }
};

TEST_F(QtFontsTest, DialogFaceIsTheSystemsUiFont) {
    int width = 0, height = 0;
    std::unique_ptr<FontObject> font = CreateDialogFont(&width, &height);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->logFont().faceName, "MS Sans Serif");
    EXPECT_EQ(qtui::toQFont(font->logFont()).family(), QApplication::font().family());
    EXPECT_EQ(font->realFace(), "MS Sans Serif");  // the mapped face counts as the face asked for
    // The sizes handed back are the font's own, scaled by 115/100: a character height of 20 gives
    // 23.
    EXPECT_EQ(width, mulDiv(font->averageCharWidth(), 115, 100));
    EXPECT_EQ(height, mulDiv(font->charHeight(), 115, 100));
    EXPECT_GT(height, 0);

    // With a context the face is found at the first character set.
    DeviceContext screen{96, true};
    PickFontObject dialog;
    std::unique_ptr<FontObject> first = dialog.CreateFont(&screen);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->logFont().charSet, 0);

    // A face the system lacks: the default character set after four misses.
    PickFontObject missing("s", "k");
    missing.faceName = "No Such Face Anywhere";
    std::unique_ptr<FontObject> fallback = missing.CreateFont(&screen);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->logFont().charSet, 1);
    EXPECT_NE(fallback->realFace(), "No Such Face Anywhere");
}

TEST_F(QtFontsTest, ProfileFontBecomesTheQtFont) {
    setProfileReader([](const std::string&, const std::string&, const std::string&) {
        return std::string("120,1,0,1,0,0,255,DejaVu Sans Mono");
    });
    std::unique_ptr<FontObject> font = CreateDialogFont(nullptr, nullptr);
    ASSERT_TRUE(font);
    const QFont q = qtui::toQFont(font->logFont());
    EXPECT_EQ(q.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.italic());
    EXPECT_FALSE(q.underline());
    // The logical font holds its height as a negative number, so a height of -16 stands for 16
    // pixels.
    EXPECT_EQ(q.pixelSize(), -font->logFont().height);
    EXPECT_EQ(font->realFace(), "DejaVu Sans Mono");

    LogFont back = qtui::fromQFont(q);
    EXPECT_EQ(back.height, font->logFont().height);
    EXPECT_EQ(back.weight, 700);
    EXPECT_EQ(back.faceName, "DejaVu Sans Mono");
}

TEST(QtText, Windows1252RoundTrip) {
    std::string all;
    // The NUL is left out, so byte c sits at index c - 1, which is why the lookups below subtract
    // one.
    for (int c = 1; c < 256; ++c) all.push_back(char(c));
    const QString text = qtui::toQt(all);
    EXPECT_EQ(text.size(), 255);
    EXPECT_EQ(text.at(0x80 - 1), QChar(0x20AC));  // the euro sign
    EXPECT_EQ(text.at(0x93 - 1), QChar(0x201C));  // left double quote
    EXPECT_EQ(text.at(0xE9 - 1), QChar(0xE9));
    EXPECT_EQ(qtui::fromQt(text), all);
    // The last character has no Windows-1252 byte and turns into a question mark, while the euro
    // sign goes to 0x80.
    EXPECT_EQ(qtui::fromQt(QStringLiteral("caf\u00e9 \u20ac \u4e2d")), "caf\xe9 \x80 ?");
    EXPECT_EQ(qtui::toQtDisplay("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
}

TEST(QtText, FileNamesInsideMessagesShowAsTheFileSystemHasThem) {
    // A well-formed UTF-8 sequence becomes one character; a byte outside such a sequence is read
    // as Windows-1252. So C3 BC gives U+00FC, a lone E9 gives U+00E9, and the cut-off E2 82 gives
    // the two characters U+00E2 and U+201A.
    struct Case {
        const char* name;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"a UTF-8 path in Windows-1252 text",
         "Cannot open /daten/Kanzlei M\xC3\xBCller/k9log.dat for caf\xE9",
         QStringLiteral("Cannot open /daten/Kanzlei M\u00fcller/k9log.dat for caf\u00e9")},
        {"three and four bytes", "\xE2\x82\xAC \xF0\x9F\x93\x81",
         QStringLiteral("\u20ac ") + QString::fromUcs4(U"\U0001F4C1", 1)},
        {"a lead byte alone", "M\xC3ller \xC3", QStringLiteral("M\u00c3ller \u00c3")},
        {"an overlong form", "\xC0\xAF\xE0\x80\xAF", QStringLiteral("\u00c0\u00af\u00e0\u20ac\u00af")},
        {"a surrogate", "\xED\xA0\x80", QStringLiteral("\u00ed\u00a0\u20ac")},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", QStringLiteral("\u00f4\u0090\u20ac\u20ac")},
        {"cut short at the end", "\xE2\x82", QStringLiteral("\u00e2\u201a")},
    };
    for (const Case& c : cases) EXPECT_EQ(qtui::toQt(c.bytes), c.shown) << c.name;
}

TEST(QtText, DialogUnitsFollowTheFont) {
    // Font metrics need a running application, which the plain TEST does not set up.
    qtui_test::app();
    QFont small = QApplication::font();
    small.setPixelSize(10);
    QFont large = small;
    large.setPixelSize(20);
    const qtui::DialogUnits s(small), l(large);
    EXPECT_GT(l.x(100), s.x(100));
    EXPECT_GT(l.y(100), s.y(100));
    EXPECT_EQ(s.x(4), s.baseX());
    EXPECT_EQ(s.y(8), s.baseY());
    // The way to pixels and back may gain one unit through rounding but must not lose one.
    EXPECT_GE(s.fromX(s.x(37)), 37);
    EXPECT_LE(s.fromX(s.x(37)), 38);
}

}  // namespace

/*
 * Translates logical fonts to Qt fonts and back, and hands them out as font objects that remember
 * the description they were made from. Heights are pixels in both directions: toQFont() ignores
 * the sign, and fromQFont() writes a negative height.
 */
#include "qtui/qtfonts.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include "qtui/text.h"

namespace qtui {

namespace {

// An empty name counts as a dialog face, so a description without a face gets the UI font.
bool isDialogFace(const std::string& face) {
    QString f = toQt(face).toLower();
    return f == "ms sans serif" || f == "ms shell dlg" || f == "ms shell dlg 2" || f.isEmpty();
}

class QtFontObject : public FontObject {
public:
    QtFontObject(const LogFont& description, const QFont& font) : description_(description), font_(font) {}
    const LogFont& logFont() const override { return description_; }
    // Reports the family Qt really chose, which may differ from the one asked for.
    std::string realFace() const override {
        const QString family = QFontInfo(font_).family();
        // A dialog face is really there when the system's UI font came.
        if (isDialogFace(description_.faceName) &&
            family.compare(QFontInfo(QApplication::font()).family(), Qt::CaseInsensitive) == 0)
            return description_.faceName;
        return fromQt(family);
    }
    int averageCharWidth() const override { return QFontMetrics(font_).averageCharWidth(); }
    int charHeight() const override { return QFontMetrics(font_).height(); }
    const QFont& font() const { return font_; }

private:
    LogFont description_;
    QFont font_;
};

}  // namespace

QString mapFaceName(const std::string& face) {
    if (isDialogFace(face)) return QApplication::font().family();
    return toQt(face);
}

QFont toQFont(const LogFont& f) {
    QFont font(mapFaceName(f.faceName));
    // Heights of -13 and 13 both give 13 pixels; 0 takes the application's point size.
    if (f.height != 0)
        font.setPixelSize(std::abs(f.height));
    else
        font.setPointSizeF(QApplication::font().pointSizeF());
    // Weight 0 means normal; others are held to 1 to 1000, the range Qt accepts.
    font.setWeight(f.weight == 0 ? QFont::Normal : QFont::Weight(std::clamp(f.weight, 1, 1000)));
    font.setItalic(f.italic != 0);
    font.setUnderline(f.underline != 0);
    font.setStrikeOut(f.strikeOut != 0);
    if (f.pitchAndFamily & FIXED_PITCH) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    }
    return font;
}

LogFont fromQFont(const QFont& font) {
    LogFont f;
    // pixelSize() is -1 for a font set in points, so the resolved size is used then.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    f.height = -pixels;
    f.weight = font.weight();
    f.italic = font.italic() ? 1 : 0;
    f.underline = font.underline() ? 1 : 0;
    f.strikeOut = font.strikeOut() ? 1 : 0;
    f.faceName = fromQt(font.family());
    return f;
}

std::unique_ptr<FontObject> QtFontSystem::createFont(const LogFont& font) {
    // Qt fonts need an application object, so callers must expect null before it exists.
    if (!qApp) return nullptr;
    return std::make_unique<QtFontObject>(font, toQFont(font));
}

int QtFontSystem::displayPixelsPerInchY() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Adding 0.5 rounds to the nearest whole number: 95.6 becomes 96.
    return screen ? int(screen->logicalDotsPerInchY() + 0.5) : 96;
}

}  // namespace qtui

// The Qt boundary: the program's text is Windows-1252 bytes, Qt's is Unicode;
// dialogs are laid out in dialog units of their font.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string>

#include "dialogs/label.h"
#include "dialogs/modalgeom.h"

namespace qtui {

// A program text: Windows-1252, as the data files store it, except that each
// well-formed UTF-8 sequence of two to four bytes is read as its character.
// Paths are the file system's bytes, UTF-8 on Linux, and messages carry them
// inside Windows-1252 text. Windows-1252 text holds such a sequence only where
// a letter of 0xC2 to 0xF4 is followed at once by a sign of 0x80 to 0xBF (an
// A with a tilde before a quarter sign), which written text does not do.
QString toQt(const std::string& bytes);
// A native path (paths.h) as the file system names it, for the desktop.
QString fromNativePath(const std::string& path);
// Characters the code page lacks become "?".
std::string fromQt(const QString& text);
// Display form of a program text: CR LF and lone CR become line feeds.
QString toQtDisplay(const std::string& bytes);

QColor toQColor(hv::COLORREF colour);
hv::COLORREF fromQColor(const QColor& colour);

QRect toQRect(const hv::Rect& r);
hv::Rect fromQRect(const QRect& r);

// The font of the suite's dialogs ("MS Sans Serif" 8): the system's UI font.
QFont dialogFont();

// Dialog units of a font: a quarter of the average character width across,
// an eighth of the character height down.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }
    int x(int du) const;
    int y(int du) const;
    QRect rect(int left, int top, int width, int height) const;
    // Pixels back to dialog units, rounded up so that nothing measured is cut.
    int fromX(int px) const;
    int fromY(int px) const;

private:
    int baseX_;
    int baseY_;
};

}  // namespace qtui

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

QString toQt(const std::string& bytes);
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

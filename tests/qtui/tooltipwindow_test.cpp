/*
 * Shows real tool tip windows and reads back their geometry, placement counter and grabbed pixels.
 * The first test takes one window through a repeated show, a changed text, a screen corner and a
 * cell, so its counter checks depend on the order of the calls. The second grabs the same window
 * with text and then without.
 */
#include "qtui/tooltipwindow.h"

#include <QGuiApplication>
#include <QScreen>

#include "support/qt_app.h"

namespace {

using qtui::ToolTipWindow;
using qtui_test::QtTest;

class ToolTipTest : public QtTest {};

TEST_F(ToolTipTest, StaysOnScreenAndDoesNotMoveForTheSamePlace) {
    ToolTipWindow tip;
    ASSERT_TRUE(tip.Create(nullptr, 3, 2));
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    tip.show(100, 100, QStringLiteral("Client name longer than fits"), true, false);
    EXPECT_TRUE(tip.isVisible());
    // The tip drops 20 pixels below the point it is given: y 100 becomes 120, while x stays 100.
    EXPECT_EQ(tip.geometry().topLeft(), QPoint(100, 120));
    EXPECT_EQ(tip.placements(), 1);
    tip.show(100, 100, QStringLiteral("Client name longer than fits"), true, false);
    EXPECT_EQ(tip.placements(), 1);  // same text, same place: not moved or resized
    tip.show(100, 100, QStringLiteral("Another text"), true, false);
    EXPECT_EQ(tip.placements(), 2);

    // At the bottom-right corner, below: above and to the left of the point.
    const QPoint corner(screen.right(), screen.bottom());
    // QRect's right() and bottom() are the last column and row inside the screen, so the usual
    // 20-pixel drop would leave it.
    tip.show(corner.x(), corner.y(), QStringLiteral("Corner"), true, false);
    EXPECT_TRUE(screen.contains(tip.geometry()));
    EXPECT_LE(tip.geometry().bottom(), corner.y());
    EXPECT_LE(tip.geometry().left(), corner.x());

    tip.show(QRect(50, 60, 120, 16), QStringLiteral("Over a cell"));
    // The tip outgrows the cell by 4 pixels left and right and 3 above and below: 50 - 4 = 46, 60
    // - 3 = 57, 120 + 8 = 128, 16 + 6 = 22.
    EXPECT_EQ(tip.geometry(), QRect(46, 57, 128, 22));
    tip.hide();
    EXPECT_FALSE(tip.isVisible());
}

TEST_F(ToolTipTest, PaintsItsTextInTheToolTipColoursAndNothingWhenEmpty) {
    ToolTipWindow tip;
    tip.Create(nullptr, 2, 1);
    tip.show(200, 200, QStringLiteral("Docketra Conflict/Contact"), false, false);
    const QColor base = tip.palette().color(QPalette::ToolTipBase);
    auto countBase = [&](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == base;
        return n;
    };
    const QImage withText = tip.grab().toImage();
    // Glyph pixels differ from the base colour, so only more than a third of the area has to match
    // it exactly.
    EXPECT_GT(countBase(withText), withText.width() * withText.height() / 3);
    tip.show(200, 200, QString(), false, false);
    const QImage empty = tip.grab().toImage();
    EXPECT_EQ(countBase(empty), 0);
}

}  // namespace

/*
 * Checks tooltip placement against exact rectangles, and the rule that hides a tip. The placement
 * functions take the screen as an argument, so the tests create no window. The auto-hide object
 * remembers positions, so its calls depend on their order.
 */
#include "dialogs/tooltip.h"

#include <gtest/gtest.h>

namespace {

using hv::Rect;

const Rect kScreen{0, 0, 1920, 1080};

TEST(ToolTipPlacement, BesideThePointAndBackOnScreen) {
    struct Case {
        int x, y;
        bool below, toLeft;
        Rect want;
    } cases[] = {
        {100, 100, false, false, {100, 100, 100 + 80 + 10, 100 + 16 + 8}},
        {100, 100, true, false, {100, 120, 190, 144}},
        {500, 100, false, true, {410, 100, 500, 124}},
        // Bottom-right corner, below: flips above the point and moves left, wholly on screen.
        {1919, 1079, true, false, {1830, 1079 - 24, 1920, 1079}},
        {1900, 1070, false, false, {1830, 1070 - 24, 1920, 1070}},
        {-50, -30, false, false, {0, 0, 90, 24}},
    };
    for (const Case& c : cases) {
        // The 80 by 16 text grows to 90 by 24: each side gains its margin, 4 or 3, plus 1.
        Rect r = hv::toolTipRectAtPoint(c.x, c.y, {80, 16}, c.below, c.toLeft, 4, 3, kScreen);
        EXPECT_EQ(r, c.want) << c.x << "," << c.y;
        EXPECT_TRUE(kScreen.contains(r)) << c.x << "," << c.y;
    }
    EXPECT_EQ(hv::toolTipMeasureRect(300, 200, kScreen), (Rect{300, 200, 1920, 1080}));
}

TEST(ToolTipPlacement, OverARectangleGrownByTheMargins) {
    EXPECT_EQ(hv::toolTipRectOverRect({100, 100, 200, 120}, 2, 1, kScreen), (Rect{97, 98, 203, 122}));
    // Grown by 3 and 2 this is 1847,1068 to 1923,1082; it then moves left 3 and up 2, keeping its
    // size.
    EXPECT_EQ(hv::toolTipRectOverRect({1850, 1070, 1920, 1080}, 2, 1, kScreen),
              (Rect{1844, 1066, 1920, 1080}));
    EXPECT_EQ(hv::toolTipRectOverRect({0, 0, 50, 10}, 2, 1, kScreen), (Rect{0, 0, 56, 14}));
    // Held inside 0 .. width and height, whatever the screen's origin.
    EXPECT_EQ(hv::toolTipRectOverRect({-100, 10, -50, 20}, 0, 0, Rect{-1920, 0, 1920, 1080}),
              (Rect{0, 9, 52, 21}));
}

TEST(ToolTipPlacement, AutoHideWhenTheCursorRests) {
    hv::ToolTipAutoHide timer;
    timer.start({10, 10});
    EXPECT_FALSE(timer.onTimer({12, 10}));
    // Compared with the previous position, not the start: a one-pixel move keeps the tip, an
    // unchanged position ends it.
    EXPECT_FALSE(timer.onTimer({13, 11}));
    EXPECT_TRUE(timer.onTimer({13, 11}));
}

}  // namespace

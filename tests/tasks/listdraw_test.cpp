// What the list draws where: header markup, the sort indicator beside its
// title, banded and selected row colours, glyph strokes and cell alignment.
#include "tasks/listdraw.h"

#include <gtest/gtest.h>

namespace {

using namespace listdraw;

TEST(ListDraw, HeaderTitleMarkup) {
    struct Case {
        std::string token, text;
        Align align;
        bool glyph;
    };
    for (const Case& c : std::vector<Case>{{"Name", "Name", Align::Left, false},
                                           {"{Hours}", "Hours", Align::Centre, false},
                                           {"Total}", "Total", Align::Right, false},
                                           {"{Open", "{Open", Align::Left, false},
                                           {"{~0}", "~0", Align::Centre, true},
                                           {"~~3", "~~3", Align::Left, true},
                                           {"}", "", Align::Right, false},
                                           {"", "", Align::Left, false}}) {
        const HeaderTitle t = parseHeaderTitle(c.token);
        EXPECT_EQ(t.text, c.text) << c.token;
        EXPECT_EQ(t.align, c.align) << c.token;
        EXPECT_EQ(t.glyph, c.glyph) << c.token;
    }
}

TEST(ListDraw, SortIndicatorSitsBesideItsTitleAndPushesItLeft) {
    const hv::Rect cell{100, 0, 200, 16};
    struct Case {
        int titleWidth;
        Align align;
        hv::Rect title, indicator;
    };
    for (const Case& c : std::vector<Case>{
             {40, Align::Left, {100, 0, 140, 16}, {144, 0, 152, 16}},
             {40, Align::Centre, {130, 0, 170, 16}, {174, 0, 182, 16}},
             // right-aligned: the indicator would end at 212, so both move 12 left
             {40, Align::Right, {148, 0, 188, 16}, {192, 0, 200, 16}},
             // too wide: pushed past the left edge, the title stays at it
             {95, Align::Left, {100, 0, 195, 16}, {192, 0, 200, 16}},
         }) {
        const SortPlacement p = placeSortIndicator(cell, c.titleWidth, c.align, 8);
        EXPECT_EQ(p.title, c.title) << c.titleWidth << " " << int(c.align);
        EXPECT_EQ(p.indicator, c.indicator) << c.titleWidth << " " << int(c.align);
    }
    EXPECT_FALSE(showsSortIndicator(7));
    EXPECT_TRUE(showsSortIndicator(kSortAscendingAuto));
    EXPECT_EQ(sortIndicatorShape(kSortAscending).polygon.front(), (hv::Point{0, -4}));
    EXPECT_EQ(sortIndicatorShape(kSortDescendingAuto).line.back(), (hv::Point{4, -3}));
}

TEST(ListDraw, RowColoursBandAndGreyAnInactiveSelection) {
    SystemColours sys;
    sys.highlight = 0x112233;
    sys.highlightText = 0x445566;
    sys.grayText = 0x777777;
    const Preferences prefs(sys);
    struct Case {
        int parity;
        bool grey;
        RowState s;
        hv::COLORREF back, text;
    };
    for (const Case& c : std::vector<Case>{
             {0, false, {1, 0, false, true, true}, kOddRowColour, 0},
             {0, false, {2, 0, false, true, true}, kEvenRowColour, 0},
             {1, false, {2, 0, false, true, true}, kOddRowColour, 0},  // scrolled by one: the row keeps its
                                                                       // band
             {0, false, {1, 0, false, false, true}, kOddRowColour, 0x777777},
             {0, false, {1, 0, true, true, true}, 0x112233, 0x445566},
             {0, false, {1, 0, true, true, false}, 0x112233, 0x445566},
             {0, true, {1, 0, true, true, false}, kInactiveSelColour, 0},
             {0, true, {1, 0, true, true, true}, 0x112233, 0x445566},
         }) {
        EXPECT_EQ(rowBackColour(prefs, c.parity, c.grey, c.s), c.back)
            << c.s.row << c.s.selected << c.s.focus;
        EXPECT_EQ(rowTextColour(prefs, c.parity, c.grey, c.s), c.text)
            << c.s.row << c.s.selected << c.s.focus;
    }
}

TEST(ListDraw, GlyphStrokesInTheSquareOfTheCell) {
    // 30 x 14 print rectangle, less 2 each side: 26 x 10, square 10 x 10 at x 10
    const hv::Rect cell{0, 0, 30, 14};
    EXPECT_EQ(glyphSquare(cell), (hv::Rect{10, 2, 20, 12}));
    const std::vector<Stroke> tick = glyphStrokes(2, cell);
    EXPECT_EQ(tick, (std::vector<Stroke>{
                        {{10, 7}, {10, 12}}, {{11, 7}, {11, 12}}, {{10, 12}, {20, 2}}, {{11, 12}, {21, 2}}}));
    const std::vector<Stroke> bold = glyphStrokes(0, cell);
    ASSERT_EQ(bold.size(), 7u);
    EXPECT_EQ(bold[2], (Stroke{{12, 5}, {12, 12}}));
    EXPECT_EQ(bold[6], (Stroke{{13, 12}, {23, 2}}));
    EXPECT_EQ(glyphStrokes(3, cell), (std::vector<Stroke>{{{10, 7}, {20, 7}}}));
    EXPECT_TRUE(glyphStrokes(4, cell).empty());
    EXPECT_EQ(headerTick({0, 0, 14, 30}), (std::vector<hv::Point>{{2, 15}, {2, 20}, {12, 10}}));
}

TEST(ListDraw, AlignmentOffsetsAndColouredCells) {
    EXPECT_EQ(alignedOffset(0, 100, 40), 0);
    EXPECT_EQ(alignedOffset(1, 100, 40), 30);
    EXPECT_EQ(alignedOffset(2, 100, 40), 60);
    EXPECT_EQ(alignedOffset(2, 30, 40), 0);
    const ColouredCell c = parseColouredCell("255|65280|Over|due");
    EXPECT_EQ(c.text, 255u);
    EXPECT_EQ(c.back, 65280u);
    EXPECT_EQ(c.shown, "Over");
}

}  // namespace

// What the list draws where: header markup, the sort indicator beside its
// title, glyph strokes and cell alignment.
#include "tasks/listdraw.h"

#include <gtest/gtest.h>

namespace {

using namespace listdraw;

// An opening brace on its own is ordinary text, so "{Open" keeps it and stays left. A closing
// brace is taken off: alone it aligns right, and with an opening one it centres. Glyph detection
// looks at what is left, so "{~0}" is both centred and a glyph, and the tildes stay in the text.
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

// What both the screen and the copy take for a header image: "~~" and digits.
TEST(ListDraw, HeaderImageNumberTakesDigitsOnly) {
    struct Case {
        const char* title;
        int number;
    };
    // Anything that is not wholly digits after two tildes gives -1, a minus sign included. So does
    // a number too large for an int, as the twenty nines show, while 0 is a valid image.
    for (const Case& c : std::vector<Case>{{"~~0", 0},
                                           {"~~12", 12},
                                           {"~~x", -1},
                                           {"~~1x", -1},
                                           {"~~-1", -1},
                                           {"~~", -1},
                                           {"~0", -1},
                                           {"~~99999999999999999999", -1}}) {
        EXPECT_EQ(headerImageNumber(c.title), c.number) << c.title;
    }
}

TEST(ListDraw, SortIndicatorSitsBesideItsTitleAndPushesItLeft) {
    const hv::Rect cell{100, 0, 200, 16};
    struct Case {
        int titleWidth;
        Align align;
        hv::Rect title, indicator;
    };
    // The indicator is 8 wide and starts 4 after the title: centred, the title begins at 100 +
    // (100 - 40) / 2 = 130 and ends at 170, which puts the indicator at 174. In the last case the
    // indicator would end at 207, so it moves 7 left; the title cannot go below 100, and the two
    // then overlap by 3 pixels.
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
    EXPECT_TRUE(showsSortIndicator(9));
    // The shapes have negative coordinates, so they are given around an origin of their own and
    // not in cell coordinates.
    EXPECT_EQ(sortIndicatorShape(8).polygon.front(), (hv::Point{0, -4}));
    EXPECT_EQ(sortIndicatorShape(11).line.back(), (hv::Point{4, -3}));
}

TEST(ListDraw, GlyphStrokesInTheSquareOfTheCell) {
    // 30 x 14 print rectangle, less 2 each side: 26 x 10, square 10 x 10 at x 10
    const hv::Rect cell{0, 0, 30, 14};
    // The shorter side, 10, sets the square, which is centred along the longer one: 2 + (26 - 10)
    // / 2 = 10.
    EXPECT_EQ(glyphSquare(cell), (hv::Rect{10, 2, 20, 12}));
    // The tick goes down the left edge from half height, 2 + 10 / 2 = 7, then up to the top right
    // corner. Each stroke is repeated one pixel to the right for thickness, so the copy ends at x
    // 21, just past the square.
    const std::vector<Stroke> tick = glyphStrokes(2, cell);
    EXPECT_EQ(tick, (std::vector<Stroke>{
                        {{10, 7}, {10, 12}}, {{11, 7}, {11, 12}}, {{10, 12}, {20, 2}}, {{11, 12}, {21, 2}}}));
    // The heavier tick has seven strokes, and its last diagonal is the plain one moved 3 to the
    // right, ending at x 23.
    const std::vector<Stroke> bold = glyphStrokes(0, cell);
    ASSERT_EQ(bold.size(), 7u);
    EXPECT_EQ(bold[2], (Stroke{{12, 5}, {12, 12}}));
    EXPECT_EQ(bold[6], (Stroke{{13, 12}, {23, 2}}));
    EXPECT_EQ(glyphStrokes(3, cell), (std::vector<Stroke>{{{10, 7}, {20, 7}}}));
    // A number without a glyph yields no strokes.
    EXPECT_TRUE(glyphStrokes(4, cell).empty());
    // In a tall cell the square is centred vertically instead, from y 10 to 20. The result is one
    // line through three points, not separate strokes.
    EXPECT_EQ(headerTick({0, 0, 14, 30}), (std::vector<hv::Point>{{2, 15}, {2, 20}, {12, 10}}));
}

TEST(ListDraw, AlignmentOffsetsAndColouredCells) {
    EXPECT_EQ(alignedOffset(0, 100, 40), 0);
    EXPECT_EQ(alignedOffset(1, 100, 40), 30);
    EXPECT_EQ(alignedOffset(2, 100, 40), 60);
    // A text wider than its cell would get 30 - 40 = -10; the offset stops at 0, so the start of
    // the text stays visible.
    EXPECT_EQ(alignedOffset(2, 30, 40), 0);
    // The shown text ends at the next bar, so "due" is dropped.
    const ColouredCell c = parseColouredCell("255|65280|Over|due");
    EXPECT_EQ(c.text, 255u);
    EXPECT_EQ(c.back, 65280u);
    EXPECT_EQ(c.shown, "Over");
}

}  // namespace

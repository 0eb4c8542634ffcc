// What the list draws where, without a window: header title markup, the
// place of the sort indicator beside a title and its shape, the strokes of
// the glyph cells and a cell text's offset by its alignment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dialogs/label.h"
#include "dialogs/modalgeom.h"

namespace listdraw {

// A header title and its markup: "{title}" centred, "title}" right-aligned,
// "~..." a glyph ("~0" a tick, "~1" a circle, "~~n" header image n).
enum class Align { Left = 0, Centre = 1, Right = 2 };
struct HeaderTitle {
    std::string text;
    Align align = Align::Left;
    bool glyph = false;
};
HeaderTitle parseHeaderTitle(std::string token);

// The header image a title names: "~~" and then decimal digits only; -1 for
// any other title (and for a number past any image list's size).
int headerImageNumber(std::string_view title);

// Whether a column's sort state shows an indicator (the sort column's).
bool showsSortIndicator(int state);

// The title's rectangle and the sort indicator's beside it (4 pixels to its
// right); both move left when the indicator would pass the cell's right
// edge, and a title pushed past the left edge stays at it.
struct SortPlacement {
    hv::Rect title;
    hv::Rect indicator;
};
SortPlacement placeSortIndicator(const hv::Rect& cell, int titleWidth, Align align, int indicatorWidth);

// The indicator's two outlines around the centre of its rectangle: a
// polygon drawn in the highlight colour over the light brush, then a line
// in the shadow colour. Up for the ascending states, down otherwise.
struct SortShape {
    std::vector<hv::Point> polygon;
    std::vector<hv::Point> line;
};
SortShape sortIndicatorShape(int state);

// The rectangle made square by shrinking its longer side around the centre.
hv::Rect squareIn(const hv::Rect& r);

struct Stroke {
    hv::Point from;
    hv::Point to;
    bool operator==(const Stroke&) const = default;
};
// The strokes of a glyph cell inside its print rectangle: 0 bold tick, 2
// tick, 3 dash (a circle, kind 1, is the ellipse of glyphSquare).
std::vector<Stroke> glyphStrokes(int kind, const hv::Rect& printRect);
hv::Rect glyphSquare(const hv::Rect& printRect);
// The tick of a "~0" header title: from the left middle down to the left
// bottom and up to the right top of the cell less 2 pixels, made square.
std::vector<hv::Point> headerTick(const hv::Rect& cell);

// The offset of a text of the width inside a rectangle of the width: right
// for alignment 2, centred for 1, never below 0.
int alignedOffset(int alignment, int rectWidth, int textWidth);

// A coloured cell's text: "text colour|background colour|text".
struct ColouredCell {
    hv::COLORREF text = 0;
    hv::COLORREF back = 0;
    std::string shown;
};
ColouredCell parseColouredCell(const std::string& text);

}  // namespace listdraw

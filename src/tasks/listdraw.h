// What the list draws where, without a window: header title markup, the
// place of the sort indicator beside a title and its shape, the strokes of
// the glyph cells, a cell text's offset by its alignment, and the row and
// header colours from the list's preferences and the system's colours.
#pragma once

#include <string>
#include <vector>

#include "dialogs/label.h"
#include "dialogs/modalgeom.h"

namespace listdraw {

// The system colours the list draws with (the window supplies them from its palette).
struct SystemColours {
    hv::COLORREF highlight = hv::rgb(0, 120, 215);
    hv::COLORREF highlightText = hv::rgb(255, 255, 255);
    hv::COLORREF grayText = hv::rgb(109, 109, 109);
    hv::COLORREF buttonFace = hv::rgb(240, 240, 240);
    hv::COLORREF buttonText = hv::rgb(0, 0, 0);
    hv::COLORREF light = hv::rgb(227, 227, 227);
    hv::COLORREF buttonHighlight = hv::rgb(255, 255, 255);
    hv::COLORREF buttonShadow = hv::rgb(160, 160, 160);
};

inline constexpr hv::COLORREF kGridColour = 0xE0E0E0;
inline constexpr hv::COLORREF kInactiveSelColour = 0xC0C0C0;
inline constexpr hv::COLORREF kOddRowColour = 0xF0F0F0;
inline constexpr hv::COLORREF kEvenRowColour = 0xFFFFFF;
inline constexpr hv::COLORREF kMarkTextColour = 255;

// The state a row is painted in.
struct RowState {
    int row = 0;  // 1 for the first visible row
    int column = 0;
    bool selected = false;
    bool enabled = true;
    bool focus = false;
};

// The list's colour preferences: selected rows in the highlight colours,
// other rows black on white, every odd row on light grey.
class Preferences {
public:
    explicit Preferences(const SystemColours& colours) : colours_(colours) {}
    virtual ~Preferences() = default;
    virtual hv::COLORREF textColour(bool odd, const RowState& s) const;
    virtual hv::COLORREF backColour(bool odd, const RowState& s) const;
    virtual bool gridLines() const { return true; }
    virtual int linesPerRow() const { return 1; }
    const SystemColours& system() const { return colours_; }

private:
    SystemColours colours_;
};

// A row's background and text colour; bandParity flips as the rows scroll,
// so that a row keeps its band. With greyInactiveSel a selection of a list
// without the focus turns light grey.
hv::COLORREF rowBackColour(const Preferences& p, int bandParity, bool greyInactiveSel, const RowState& s);
hv::COLORREF rowTextColour(const Preferences& p, int bandParity, bool greyInactiveSel, const RowState& s);

// A header title and its markup: "{title}" centred, "title}" right-aligned,
// "~..." a glyph ("~0" a tick, "~1" a circle, "~~n" header image n).
enum class Align { Left = 0, Centre = 1, Right = 2 };
struct HeaderTitle {
    std::string text;
    Align align = Align::Left;
    bool glyph = false;
};
HeaderTitle parseHeaderTitle(std::string token);

// Sort states of a column.
inline constexpr int kNotSortable = 3, kSortAscending = 8, kSortAscendingAuto = 9, kSortDescending = 10,
                     kSortDescendingAuto = 11;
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

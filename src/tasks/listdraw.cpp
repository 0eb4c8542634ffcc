/*
 * Works out positions, shapes and numbers for a list's header and cells from plain values and
 * returns them for the caller to draw. The header side splits a title from its markup, then places
 * the title and its sort indicator; the cell side shrinks a print rectangle to a centred square
 * and lays the strokes in it. The functions keep no state, so they can be called in any order.
 */
#include "tasks/listdraw.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/hvstring.h"

namespace listdraw {

HeaderTitle parseHeaderTitle(std::string token) {
    HeaderTitle t;
    // An opening brace counts only together with a closing one: "{Name}" is centred, "Name}"
    // right-aligned, and "{Name" stays left-aligned with its brace shown.
    if (!token.empty() && token.back() == '}') {
        token.pop_back();
        t.align = Align::Right;
        if (!token.empty() && token.front() == '{') {
            token.erase(0, 1);
            t.align = Align::Centre;
        }
    }
    // Tested after the braces are gone, so "{~0}" is a centred glyph with the text "~0".
    t.glyph = !token.empty() && token.front() == '~';
    t.text = std::move(token);
    return t;
}

int headerImageNumber(std::string_view title) {
    constexpr int kLargest = 1 << 20;
    if (title.size() < 3 || title[0] != '~' || title[1] != '~') return -1;
    int number = 0;
    for (const char c : title.substr(2)) {
        if (c < '0' || c > '9') return -1;
        // The cap keeps a long run of digits from overflowing; a number that reaches it is turned
        // into -1 below.
        number = std::min(number * 10 + (c - '0'), kLargest);
    }
    return number < kLargest ? number : -1;
}

bool showsSortIndicator(int state) { return state > 7; }

SortPlacement placeSortIndicator(const hv::Rect& cell, int titleWidth, Align align, int indicatorWidth) {
    int left = cell.left;
    if (align == Align::Centre) left = cell.left + (cell.width() - titleWidth) / 2;
    if (align == Align::Right) left = cell.right - titleWidth;
    SortPlacement p;
    p.title = {left, cell.top, left + titleWidth, cell.bottom};
    p.indicator = {p.title.right + 4, cell.top, p.title.right + 4 + indicatorWidth, cell.bottom};
    if (const int excess = p.indicator.right - cell.right; excess > 0) {
        p.title.offset(-excess, 0);
        p.indicator.offset(-excess, 0);
        // In a cell from 0 to 100, a left-aligned title 90 wide and an indicator 8 wide end at
        // 102. Both move 2 left, the title is then put back to 0, and the indicator stays at 92 to
        // 100.
        if (p.title.left < cell.left) p.title = {cell.left, cell.top, cell.left + titleWidth, cell.bottom};
    }
    return p;
}

// The y values grow downwards, so the point at -4 is the upper one. The polygon repeats its first
// point to close itself.
SortShape sortIndicatorShape(int state) {
    if (state == 8 || state == 9)  // ascending, chosen or automatic
        return {{{0, -4}, {3, 3}, {-4, 3}, {-1, -4}, {0, -4}}, {{-1, -4}, {-4, 3}, {4, 3}}};
    return {{{0, 4}, {3, -3}, {-4, -3}, {-1, 4}, {0, 4}}, {{-1, 4}, {-4, -3}, {4, -3}}};
}

hv::Rect squareIn(const hv::Rect& r) {
    hv::Rect s = r;
    const int w = r.width(), h = r.height();
    if (w > h) {
        s.left += (w - h) / 2;
        // Counted from the moved left edge, so an odd excess leaves the extra pixel on the right:
        // 11 by 8 loses 1 pixel on the left and 2 on the right.
        s.right = s.left + h;
    } else if (h > w) {
        s.top += (h - w) / 2;
        s.bottom = s.top + w;
    }
    return s;
}

hv::Rect glyphSquare(const hv::Rect& printRect) {
    hv::Rect r = printRect;
    r.inflate(-2, -2);
    return squareIn(r);
}

std::vector<Stroke> glyphStrokes(int kind, const hv::Rect& printRect) {
    const hv::Rect r = glyphSquare(printRect);
    const int mid = (r.top + r.bottom) / 2;
    std::vector<Stroke> out;
    // Draws thickness as parallel strokes one pixel apart: first the short uprights at the left,
    // then the diagonals from the bottom left to the top right. The diagonals of a wider tick
    // reach past the square's right edge.
    auto tick = [&](int uprights, int fromY, int diagonals) {
        for (int k = 0; k < uprights; ++k) out.push_back({{r.left + k, fromY}, {r.left + k, r.bottom}});
        for (int k = 0; k < diagonals; ++k) out.push_back({{r.left + k, r.bottom}, {r.right + k, r.top}});
    };
    switch (kind) {
        case 0:
            tick(3, mid - 2, 4);
            break;
        case 2:
            tick(2, mid, 2);
            break;
        case 3:
            out.push_back({{r.left, mid}, {r.right, mid}});
            break;
        // A circle and unknown kinds give no strokes.
        default:
            break;
    }
    return out;
}

std::vector<hv::Point> headerTick(const hv::Rect& cell) {
    hv::Rect r = cell;
    r.inflate(-2, -2);
    r = squareIn(r);
    const int mid = (r.top + r.bottom) / 2;
    return {{r.left, mid}, {r.left, r.bottom}, {r.right, r.top}};
}

int alignedOffset(int alignment, int rectWidth, int textWidth) {
    int offset = 0;
    if (alignment == 2) offset = rectWidth - textWidth;
    if (alignment == 1) offset = (rectWidth - textWidth) / 2;
    // A text wider than its rectangle starts at the left edge: 80 in 50, right-aligned, would give
    // -30 and gives 0.
    return std::max(offset, 0);
}

ColouredCell parseColouredCell(const std::string& text) {
    const HVString h(text);
    // Colours are read as decimal numbers, and a part that does not start with one gives 0:
    // "255|0|Late" shows "Late" in red on black.
    return {hv::COLORREF(std::strtoul(h.getToken('|', 0).c_str(), nullptr, 10)),
            hv::COLORREF(std::strtoul(h.getToken('|', 1).c_str(), nullptr, 10)), h.getToken('|', 2)};
}

}  // namespace listdraw

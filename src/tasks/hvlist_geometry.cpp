// The list's geometry: its rectangles and hit tests, and the recompute when something changed them.
#include "tasks/hvlist.h"

#include <algorithm>
#include <cstdlib>

// Works out where the borders, header, rows, columns and scroll bars lie, and maps points back to
// rows and columns. Nearly everything builds on getInsideBorderRect, which also yields the number
// of visible rows, and on fullRect, which adds up the column widths. Cell rectangles are
// unscrolled, so scroll offsets are added wherever they meet window coordinates. Row 0 stands for
// the header in hit tests and data rows count from 1. recalcIfDirty refreshes the widths, scroll
// bars and row buffer in that order, since each step relies on the one before.
ListRect ListRect::intersect(const ListRect& o) const {
    ListRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
    if (r.isEmpty()) return {};
    return r;
}

// ---------------------------------------------------------------------------
// Rectangles

int HVIList_Base::getInsideBorderRect(ListRect* out) {
    const ListRect client = host_ ? host_->clientRect() : ListRect{};
    const int b = borderWidth();
    *out = {client.left + b, client.top + b, client.right - b, client.bottom - b};
    // A row and the divider below it form one unit. With units of 21 pixels, a header of 30 and a
    // height of 200, (200 - 30) / 21 gives 8 whole rows; a window too small for its header gives
    // 0.
    const int unit = rowHeight() + horizDividerHeight();
    const int hbar = (allowHorzScroll() & horzActive_) ? metrics_.hScrollHeight() : 0;
    int visible = 0;
    if (unit > 0) visible = std::max((out->height() - hdrHeight() - hbar) / unit, 0);
    if (!allowPartialRow())
        out->bottom = out->top + hdrHeight() + visible * unit + hbar - horizDividerHeight();
    return visible;
}

void HVIList_Base::getInsideScrollBarRect(ListRect* out) {
    getInsideBorderRect(out);
    if (!hideVertScrollBar()) out->right -= metrics_.vScrollWidth();
    if (horzActive_) out->bottom -= metrics_.hScrollHeight();
    // In a window smaller than its scroll bars the edges would cross, so the rectangle collapses
    // to zero width or height instead.
    if (out->right < out->left) out->left = out->right;
    if (out->bottom < out->top) out->top = out->bottom;
}

// The whole cell with its padding but without dividers, before scrolling. A column outside the
// range has no width of its own and gets only the padding.
void HVIList_Base::fullRect(int column, int row, ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    const int step = vertDividerWidth() + 2 * cellPadX();
    int left = inside.left;
    for (int c = 0; c < column && c < kMaxColumns; ++c) left += widths_[size_t(c)] + step;
    int top = inside.top + hdrHeight();
    // Rows 0 and 1 share the same top, so callers that need only the horizontal edges can pass row
    // 0.
    if (row > 1) top += (row - 1) * (horizDividerHeight() + rowHeight());
    out->left = left;
    out->top = top;
    out->right = left + columnWidth(column) + 2 * cellPadX();
    out->bottom = top + rowHeight();
}

void HVIList_Base::printRect(int column, int row, ListRect* out) {
    fullRect(column, row, out);
    out->left += cellPadX();
    out->right -= cellPadX();
    out->top += cellPadY();
    out->bottom -= cellPadY();
}

int HVIList_Base::leftDividerX(int column) {
    ListRect r;
    fullRect(column, 0, &r);
    return r.left - vertDividerWidth();
}

// The window area is shifted by the scroll offsets first, which brings it into the same unscrolled
// coordinates as the cell rectangles.
void HVIList_Base::clip(ListRect* rect) {
    ListRect inside;
    getInsideScrollBarRect(&inside);
    *rect = rect->intersect(inside.offset(horzOffset_, vertOffset_));
}

void HVIList_Base::rowRect(int row, ListRect* out) {
    ListRect first, last;
    fullRect(0, row, &first);
    fullRect(std::max(columns_ - 1, 0), row, &last);
    *out = {first.left, first.top, last.right, last.bottom};
    clip(out);
}

// Unlike rowRect, this spans the full window width even where the columns end earlier.
void HVIList_Base::rowRectx(int row, ListRect* out) {
    ListRect cell, inside;
    fullRect(0, row, &cell);
    getInsideScrollBarRect(&inside);
    *out = ListRect{inside.left, cell.top, inside.right, cell.bottom}.offset(horzOffset_, 0);
}

void HVIList_Base::getFullHdrRect(ListRect* out) {
    ListRect inside, last;
    getInsideBorderRect(&inside);
    fullRect(std::max(columns_ - 1, 0), 0, &last);
    *out = {inside.left, inside.top, last.right, inside.top + hdrHeight()};
}

void HVIList_Base::getFullHdrRectEx(ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    *out = {inside.left, inside.top, inside.right, inside.top + hdrHeight()};
}

void HVIList_Base::getStaticHdrCell(int column, int headerRow, ListRect* out) {
    ListRect cell, inside;
    printRect(column, 0, &cell);
    getInsideBorderRect(&inside);
    // Header lines are stacked by text height from the top padding: with a top of 2, padding of 3
    // and 14-pixel lines, header row 1 starts at 19.
    const int top = inside.top + cellPadY() + headerRow * hdrTextHeight();
    *out = {cell.left, top, cell.right, top + hdrTextHeight()};
}

// Runs from the first row to the divider below the last whole visible row, and across the columns
// rather than the window, so the right edge may lie beyond the visible area. With no visible rows
// it still covers one row.
void HVIList_Base::listDataRect(ListRect* out) {
    ListRect first, last, bottom;
    fullRect(0, 1, &first);
    fullRect(std::max(columns_ - 1, 0), 1, &last);
    ListRect inside;
    const int visible = getInsideBorderRect(&inside);
    fullRect(0, visible, &bottom);
    *out = {first.left, first.top, last.right, bottom.bottom + horizDividerHeight()};
}

void HVIList_Base::VScrollBarRect(ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    int bottom = inside.bottom;
    if (horzActive_) bottom -= metrics_.hScrollHeight();
    // Room for the two page buttons is taken from the bottom of the bar; VScrollBarButtonRect
    // places them there, button 0 above button 1.
    if (hasPageButtons()) bottom -= 2 * metrics_.vArrowHeight();
    *out = {inside.right - metrics_.vScrollWidth(), inside.top, inside.right, bottom};
}

void HVIList_Base::VScrollBarButtonRect(ListRect* out, int which) {
    ListRect strip;
    VScrollBarRect(&strip);
    const int top = strip.bottom + which * metrics_.vArrowHeight();
    *out = {strip.left, top, strip.right, top + metrics_.vArrowHeight()};
}

// Stops short of the vertical bar's width, so the two bars don't overlap in the corner.
void HVIList_Base::HScrollBarRect(ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    *out = {inside.left, inside.bottom - metrics_.hScrollHeight(), inside.right - metrics_.vScrollWidth(),
            inside.bottom};
}

int HVIList_Base::calc_visible_row_count() {
    ListRect inside;
    return getInsideBorderRect(&inside);
}

int HVIList_Base::mouseRowNo(int, int y) {
    for (int row = 1; row <= visibleRows_; ++row) {
        ListRect r;
        fullRect(0, row, &r);
        // The bottom edge counts as part of the row, so a one-pixel divider belongs to the row
        // above it. Header and empty space give 0.
        if (y >= r.top && y <= r.bottom) return row;
    }
    return 0;
}

int HVIList_Base::colNoFromPoint(int x, int) {
    ListRect hdr;
    getFullHdrRect(&hdr);
    if (x < hdr.left || x > hdr.right) return -1;
    // Dividers are unscrolled, hence the offset added to x. The first divider to the right of the
    // point ends the point's column; with none, it is the last column.
    for (int i = 1; i < columns_; ++i)
        if (x + horzOffset_ < leftDividerX(i)) return i - 1;
    return columns_ - 1;
}

bool HVIList_Base::inColumnHeader(int x, int y) {
    ListRect hdr;
    getFullHdrRect(&hdr);
    return hdr.contains(x, y);
}

// Returns the column to the left of the nearby divider, the one a drag would resize. A hot width
// of 10 accepts points up to 5 pixels to either side. The last column has no divider after it and
// is never returned.
int HVIList_Base::inColumnSizerHotspot(int x, int y) {
    if (!inColumnHeader(x, y)) return -1;
    for (int i = 1; i < columns_; ++i)
        if (std::abs(x + horzOffset_ - leftDividerX(i)) <= sizerHotWidth_ / 2) return i - 1;
    return -1;
}

// ---------------------------------------------------------------------------
// Geometry recompute

void HVIList_Base::recalcIfDirty() {
    if (!geometryDirty_) return;
    // Must come first: the horizontal scroll setup and the rectangles below depend on the column
    // widths.
    assignWidths();
    sizerBarWidth_ = AveCharWidth() > 0 ? AveCharWidth() : 1;
    // One and a half average characters in integer arithmetic: 7 pixels give 10.
    sizerHotWidth_ = AveCharWidth() * 15 / 10;
    if (allowHorzScroll()) horzScrollSetup();
    VScrollBarRect(&vbar_.rect);
    vbar_.exists = true;
    // Read before the buffer can be reassigned below, which would overwrite the handle of the top
    // row with -1.
    const int32_t first = rowsLoaded_ > 0 ? buffer_[1] : -1;
    visibleRows_ = calc_visible_row_count();
    // Two entries more than the visible rows, since rows are indexed from 1 and one entry past the
    // last row is kept. The buffer only grows.
    if (int(buffer_.size()) < visibleRows_ + 2) buffer_.assign(size_t(visibleRows_ + 2), -1);
    visibleRowsChanged(visibleRows_);
    // Refilling starts from the row that was on top, so a resize keeps the scroll position. With
    // nothing loaded it starts from the cursor, or else from the first item, or from a null handle
    // if there is none.
    if (rowsLoaded_ > 0) {
        fillBuffer(first, 0);
    } else if (!isNullHandle(cursor_)) {
        fillBuffer(cursor_, 2);
    } else {
        int32_t h = -1;
        fillBuffer(itemMove0(kMoveFirst, -1, &h) ? h : nullHandle(), 0);
    }
    updateThumb(true);
    geometryDirty_ = false;
    if (host_) host_->scrollBarsChanged();
}

/*
 * Builds a tip's rectangle, then shifts it back over one screen edge after another. Left and top
 * are handled last, so an oversized tip keeps its beginning visible.
 */
#include "dialogs/tooltip.h"

namespace hv {

Rect toolTipMeasureRect(int x, int y, const Rect& vs) { return {x, y, vs.right, vs.bottom}; }

Rect toolTipRectAtPoint(int x, int y, Size text, bool below, bool toLeft, int hMargin, int vMargin,
                        const Rect& vs) {
    Rect r{x, y, x + text.width, y + text.height};
    r.right += 2 * hMargin + 2;
    r.bottom += 2 * vMargin + 2;
    if (below) r.offset(0, 20);
    if (toLeft) r.offset(-r.width(), 0);
    if (r.right > vs.right) r.offset(vs.right - r.right, 0);
    if (r.left < vs.left) r.offset(vs.left - r.left, 0);
    // A tip 30 high for y = 580 lies at 600 to 630 when below; with the screen ending at 610 it
    // moves up 50, to 550 to 580, and ends at the point.
    if (r.bottom > vs.bottom) r.offset(0, -(r.height() + (below ? 20 : 0)));
    if (r.top < vs.top) r.offset(0, vs.top - r.top);
    return r;
}

Rect toolTipRectOverRect(const Rect& given, int hMargin, int vMargin, const Rect& vs) {
    Rect r = given;
    r.inflate(hMargin + 1, vMargin + 1);
    const int width = vs.width();
    const int height = vs.height();
    if (r.right > width) r.offset(width - r.right, 0);
    if (r.left < 0) r.offset(-r.left, 0);
    if (r.bottom > height) r.offset(0, height - r.bottom);
    if (r.top < 0) r.offset(0, -r.top);
    return r;
}

bool ToolTipAutoHide::onTimer(Point cursor) {
    if (cursor == last_) return true;
    last_ = cursor;
    return false;
}

}  // namespace hv

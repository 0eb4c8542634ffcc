// Placement of the suite's own tool tip: a borderless pop-up beside a point or
// over a rectangle, kept on the virtual screen. The toolkit measures the text
// and shows the window; where it goes is decided here.
#pragma once

#include "dialogs/modalgeom.h"

namespace hv {

// The rectangle a text is measured in, from the point to the screen's far edges.
Rect toolTipMeasureRect(int x, int y, const Rect& virtualScreen);

// A tip beside (x, y) for a text of the measured size: 20 pixels lower when
// below, its width to the left when toLeft, then moved back onto the screen,
// flipping above the point when it would leave the bottom.
Rect toolTipRectAtPoint(int x, int y, Size text, bool below, bool toLeft, int hMargin, int vMargin,
                        const Rect& virtualScreen);

// A tip over a rectangle, grown by the margins + 1 on each side and held inside
// 0 .. the virtual screen's width and height.
Rect toolTipRectOverRect(const Rect& r, int hMargin, int vMargin, const Rect& virtualScreen);

// The auto-hide timer: the tip goes once the cursor has rested for a tick.
class ToolTipAutoHide {
public:
    void start(Point cursor) { last_ = cursor; }
    // True when the tip is to be hidden.
    bool onTimer(Point cursor);

private:
    Point last_;
};

}  // namespace hv

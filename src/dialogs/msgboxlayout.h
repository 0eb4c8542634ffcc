// The layout of the suite's own message dialog, in dialog units: the dialog
// sizes itself to its text, puts up to four buttons in one row and more in two,
// and centres itself over its owner inside the owner's monitor. The toolkit
// measures the text and converts units; the arithmetic is here.
#pragma once

#include <vector>

#include "dialogs/modalgeom.h"

namespace hv {

struct MsgBoxLayoutInput {
    int buttonCount = 1;
    bool iconShown = true;
    int iconWidth = 24;        // dialog units; the program's icon is 24
    bool checkBox = false;     // the do-not-show-again check box is offered
    bool sessionOnly = false;  // ... for this session only
    Size text;                 // the text as measured, in dialog units
    int captionWidth = 0;      // the caption followed by "WWW", in dialog units
};

struct MsgBoxLayout {
    int width = 0;  // client area
    int height = 0;
    Point icon{8, 8};
    int iconWidth = 0;
    Rect text;
    int buttonTop = 0;
    int rows = 1;
    int firstRowCount = 0;
    std::vector<Point> buttons;  // top-left of each button, in order
    Point checkBox;
    static constexpr int kButtonWidth = 50;
    static constexpr int kButtonHeight = 14;
    static constexpr int kButtonPitch = 58;
};

// The left edge of the text: 8 without an icon, the icon's width + 24 with one.
int msgBoxTextLeft(bool iconShown, int iconWidth);
// The width the text is measured in, with word breaks.
int msgBoxTextMeasureWidth(int textLeft);
MsgBoxLayout layoutMsgBox(const MsgBoxLayoutInput& in);

// Centres a window of the given size over the owner's rectangle (the monitor's
// when there is no owner), the size cut to the monitor, then moved inside it.
Rect centerDialog(Size size, const Rect* owner, const Rect& monitor);

}  // namespace hv

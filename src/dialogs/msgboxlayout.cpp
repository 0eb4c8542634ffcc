/*
 * Turns measured text, icon and button count into positions. The button rows are settled first
 * because they set the least width, then the dialog's size, and last the places that depend on
 * that size.
 */
#include "dialogs/msgboxlayout.h"

#include <algorithm>

namespace hv {

int msgBoxTextLeft(bool iconShown, int iconWidth) { return iconShown ? iconWidth + 24 : 8; }

// The 9 is the right margin of 8 plus the one unit layoutMsgBox adds to the text's width. With a
// 24 unit icon the text starts at 48 and may be 423 wide, which makes a dialog of 480.
int msgBoxTextMeasureWidth(int textLeft) { return 480 - (textLeft + 9); }

MsgBoxLayout layoutMsgBox(const MsgBoxLayoutInput& in) {
    MsgBoxLayout out;
    const int n = std::max(in.buttonCount, 1);
    out.iconWidth = in.iconShown ? in.iconWidth : 0;
    const int textLeft = msgBoxTextLeft(in.iconShown, out.iconWidth);

    out.rows = n <= 4 ? 1 : 2;
    // An odd count puts the extra button in the first row: 5 buttons give 3 and 2.
    out.firstRowCount = n <= 4 ? n : (n + 1) / 2;
    int minWidth = out.firstRowCount * MsgBoxLayout::kButtonPitch + 8;
    if (in.checkBox && in.sessionOnly && n == 1) minWidth = 124;
    minWidth = std::max(minWidth, in.captionWidth);

    const int textWidth = in.text.width + 1;
    const int textHeight = in.text.height + 1;
    const int checkRow = in.checkBox ? 7 : 0;
    out.width = std::max(textLeft + textWidth + 8, minWidth);
    out.height = std::max(out.iconWidth, textHeight) + checkRow + 42 + (n > 4 ? 21 : 0);

    out.buttonTop = out.height - (out.rows == 1 ? 21 : 42) - checkRow;
    for (int i = 0; i < n; ++i) {
        const bool second = i >= out.firstRowCount;
        const int inRow = second ? n - out.firstRowCount : out.firstRowCount;
        const int col = second ? i - out.firstRowCount : i;
        // Centres each row by its own count. Two buttons in a width of 200 start at 46 and 104,
        // and the second ends at 154, leaving 46 on both sides.
        const int x =
            (out.width - inRow * MsgBoxLayout::kButtonPitch - 8) / 2 + 8 + col * MsgBoxLayout::kButtonPitch;
        out.buttons.push_back({x, out.buttonTop + (second ? 21 : 0)});
    }
    out.checkBox = {8, out.height - 14};

    const int textTop = out.buttonTop / 2 - textHeight / 2;
    out.text = {textLeft, textTop, textLeft + textWidth, textTop + textHeight};
    return out;
}

Rect centerDialog(Size size, const Rect* owner, const Rect& monitor) {
    const int width = std::min(size.width, monitor.width());
    const int height = std::min(size.height, monitor.height());
    const Rect& over = owner ? *owner : monitor;
    Rect r;
    r.left = over.left + (over.width() - width) / 2;
    r.top = over.top + (over.height() - height) / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    // The size was cut to the monitor above, so pulling one edge in cannot push the opposite edge
    // out.
    if (r.right > monitor.right) r.offset(monitor.right - r.right, 0);
    if (r.left < monitor.left) r.offset(monitor.left - r.left, 0);
    if (r.bottom > monitor.bottom) r.offset(0, monitor.bottom - r.bottom);
    if (r.top < monitor.top) r.offset(0, monitor.top - r.top);
    return r;
}

}  // namespace hv

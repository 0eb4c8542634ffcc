// The list's input: keys, mouse buttons and drags, the wheel, timers, focus, and hover tool tips.
#include "tasks/hvlist.h"

#include <cstdlib>

#include "platform/clock.h"

namespace {

// One wheel remainder for all lists.
int gWheelRemainder = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Keyboard and mouse

bool HVIList_Base::onKeyDown(ListKey key, bool shift, bool ctrl) {
    noteModifiers(shift, ctrl);
    if (mouseMode_ != 0) return true;  // keys do nothing during a mouse operation
    const int32_t before = cursor_;
    switch (key) {
        case ListKey::Space:
            // Ctrl+Space toggles the cursor row without moving the cursor, so it leaves before the
            // selection step at the end.
            if (allowToggleSel() && ctrl && !isNullHandle(cursor_)) {
                bag_->toggle(cursor_);
                updateHandle(cursor_);
            }
            return false;
        case ListKey::PageUp:
            // With page buttons, Ctrl turns the key into the same real page move that the button
            // makes.
            if (hasPageButtons() && ctrl)
                vertRealPageUp(true);
            else
                vertPageUp(true);
            break;
        case ListKey::PageDown:
            if (hasPageButtons() && ctrl)
                vertRealPageDown(true);
            else
                vertPageDown(true);
            break;
        case ListKey::End:
            vertBottom(true);
            break;
        case ListKey::Home:
            vertTop(true);
            break;
        case ListKey::Up:
            vertLineUp(true);
            break;
        case ListKey::Down:
            vertLineDown(true);
            break;
        case ListKey::Left:
            // Sideways scrolling leaves the cursor alone, so it returns without touching the
            // selection.
            horzLeft();
            return true;
        case ListKey::Right:
            horzRight();
            return true;
        case ListKey::C:
            if (!ctrl) return false;
            if (host_) host_->editCopy();
            return true;
        default:
            return false;
    }
    // The cursor has moved by now, so the selection is updated from the handle saved at the top to
    // the new one, with the modifiers deciding how.
    clickSel(before, cursor_, shift, ctrl);
    return true;
}

// Id 1 is the drag timer and other ids mean the hover timer. The due time is kept here for
// pollTimers as well as passed to the host; starting a running timer pushes its due time back.
void HVIList_Base::startTimer(int id, int ms) {
    const uint64_t due = platform::clock().tickCount64() + uint64_t(ms);
    if (id == 1) {
        dragTimer_ = true;
        dragDue_ = due;
    } else {
        hoverTimer_ = true;
        hoverDue_ = due;
    }
    if (host_) host_->startTimer(id, ms);
}

void HVIList_Base::killTimer(int id) {
    bool& running = id == 1 ? dragTimer_ : hoverTimer_;
    // The host is told only about timers that are running, so killing a timer twice does no harm.
    if (!running) return;
    running = false;
    if (host_) host_->killTimer(id);
}

void HVIList_Base::pollTimers() {
    const uint64_t now = platform::clock().tickCount64();
    if (dragTimer_ && now >= dragDue_) {
        // The next due time is set before the handler runs, so a handler that kills or restarts
        // its timer has the last word. Counting from now instead of the old due time means a late
        // poll fires once, not once per missed period.
        dragDue_ = now + 125;
        onTimer(1);
    }
    if (hoverTimer_ && now >= hoverDue_) {
        hoverDue_ = now + 500;
        onTimer(2);
    }
}

// A press is offered to the page buttons, then the column dividers, then the rows and the header.
// The first two return at once, so they neither change the selection nor count towards a double
// click.
void HVIList_Base::onButtonDown(int button, int x, int y, bool dbl, bool shift, bool ctrl) {
    setPointer(x, y);
    noteModifiers(shift, ctrl);
    if (hasPageButtons()) {
        for (int which = 0; which < 2; ++which) {
            ListRect r;
            VScrollBarButtonRect(&r, which);
            if (r.contains(x, y)) {
                if (which == 0)
                    vertRealPageUp(false);
                else
                    vertRealPageDown(false);
                if (host_) host_->invalidate(r, false);
                return;
            }
        }
    }
    if (mouseMode_ == 0 && button == 1 && allowColumnSizing()) {
        const int column = inColumnSizerHotspot(x, y);
        if (column >= 0) {
            mouseMode_ = 1;
            if (host_) host_->captureMouse(true);
            sizingColumn_ = column;
            sizingStartX_ = x;
            // A move to the same point draws the sizing bar at once, before the mouse has really
            // moved.
            onMouseMove(x, y, shift, ctrl);
            return;
        }
    }
    const int row = mouseRowNo(x, y);
    if (mouseMode_ == 0 && button == 1) {
        if (row > 0) {
            // Mode 5 is a drag over the rows. The timer keeps it scrolling while the mouse rests
            // outside the rows and sends no moves.
            mouseMode_ = 5;
            lastDragX_ = x;
            lastDragY_ = y;
            dragShift_ = shift;
            dragCtrl_ = ctrl;
            if (host_) host_->captureMouse(true);
            if (!dragTimer_) startTimer(1, 125);
        } else if (inColumnHeader(x, y)) {
            // Mode 6 is a press on the header; the click is reported on release, and only over the
            // same column.
            mouseMode_ = 6;
            pressedColumn_ = colNoFromPoint(x, y);
            if (host_) host_->captureMouse(true);
        }
    }
    // Both presses must hit the same row with the same button, so two quick clicks on neighbouring
    // rows stay single clicks.
    const bool isDouble = dbl && row == lastPressRow_ && button == lastPressButton_;
    if (isDouble) {
        // Forgetting the press keeps a third click from counting as another double click, and
        // keeps the release from also reporting a row or header click.
        lastPressRow_ = lastPressButton_ = 0;
        pressedColumn_ = -1;
    } else {
        lastPressRow_ = row;
        lastPressButton_ = button;
    }
    // A row below the loaded ones gives a null handle, which still reaches clickSel but can't
    // become the cursor.
    const int32_t h = row > 0 && row <= rowsLoaded_ ? buffer_[size_t(row)] : nullHandle();
    if (button == 1 && !isDouble && row > 0) {
        // The selection is updated before the cursor moves, because it needs the old cursor as its
        // starting point.
        clickSel(cursor_, h, shift, ctrl, true);
        if (host_) host_->setFocus();
        if (row <= rowsLoaded_ && h != cursor_ && !isNullHandle(h) && mayBecomeCursor(h)) moveCursorTo(h);
    }
    if (isDouble && enabledLook_) {
        lastDblClickRow_ = row;
        rowDblClickEx(h, button, colNoFromPoint(x, y), shift, ctrl);
    }
}

void HVIList_Base::onMouseMove(int x, int y, bool shift, bool ctrl) {
    setPointer(x, y);
    noteModifiers(shift, ctrl);
    if (mouseMode_ == 1) {
        if (host_) host_->setPointerShape(columnWidthType(sizingColumn_) == 'X' ? 2 : 1);
        // 32767 means that no bar is drawn yet. Otherwise the strip at the old position is
        // repainted first, or the bar would leave a trail.
        if (host_ && sizerBarX_ != 32767) {
            ListRect data;
            listDataRect(&data);
            host_->invalidate(
                {sizerBarX_ - sizerBarWidth_, data.top, sizerBarX_ + sizerBarWidth_, data.bottom}, false);
        }
        sizerBarX_ = x;
        if (host_) {
            ListRect data;
            listDataRect(&data);
            host_->invalidate({x - sizerBarWidth_, data.top, x + sizerBarWidth_, data.bottom}, false);
        }
        return;
    }
    if (mouseMode_ == 5) {
        // The point is kept for drag scrolling wherever it is: a point back
        // inside the rows stops the scrolling.
        lastDragX_ = x;
        lastDragY_ = y;
        dragShift_ = shift;
        dragCtrl_ = ctrl;
        const int row = mouseRowNo(x, y);
        if (row >= 1 && row <= visibleRows_) {
            const int32_t h = bufferEntry(row);
            // Only a new row counts, so moves within the same row don't update the selection
            // again. As on a press, clickSel runs while cursor_ still holds the old row.
            if (h != cursor_ && !isNullHandle(h)) {
                clickSel(cursor_, h, shift, ctrl);
                moveCursorTo(h);
            }
        }
        return;
    }
    if (mouseMode_ == 0) {
        // Every move sets the pointer again, so that leaving a divider gives the
        // cell's own pointer (the arrow) back.
        if (host_) host_->setPointerShape(pointerShapeAt(x, y, shift, ctrl));
        // Over a divider the hover state is left as it is, so no cell is entered there.
        if (allowColumnSizing() && inColumnSizerHotspot(x, y) >= 0) return;
    }
    checkHoverState();
}

// Shape 2 marks the divider of an X column and 1 that of other columns; away from dividers the
// cell chooses. During sizing the dragged column decides, wherever the pointer is.
int HVIList_Base::pointerShapeAt(int x, int y, bool shift, bool ctrl) {
    int column = mouseMode_ == 1 ? sizingColumn_ : -1;
    if (mouseMode_ == 0 && allowColumnSizing()) column = inColumnSizerHotspot(x, y);
    if (column >= 0) return columnWidthType(column) == 'X' ? 2 : 1;
    const int row = mouseRowNo(x, y);
    return cellCursor(bufferEntry(row), row, colNoFromPoint(x, y), shift, ctrl);
}

void HVIList_Base::onLButtonUp(int x, int y, bool shift, bool ctrl) {
    setPointer(x, y);
    noteModifiers(shift, ctrl);
    if (mouseMode_ == 1) {
        if (host_) {
            ListRect data;
            listDataRect(&data);
            host_->invalidate(
                {sizerBarX_ - sizerBarWidth_, data.top, sizerBarX_ + sizerBarWidth_, data.bottom}, false);
        }
        // The bar is marked as gone and the mode reset before onMouseMove is called, so that call
        // takes the normal path, restoring the pointer and hover state, instead of drawing the bar
        // again.
        sizerBarX_ = 32767;
        mouseMode_ = 0;
        if (host_) host_->captureMouse(false);
        onMouseMove(x, y, shift, ctrl);
        // The distance from the press is the change in width: pressed at 200 and released at 230
        // adds 30 pixels. A drag too short to change the token causes no recompute.
        if (adjustColumnWidth(sizingColumn_, x - sizingStartX_)) {
            geometryDirty_ = true;
            invalidateAll();
        }
    } else if (mouseMode_ == 5) {
        mouseMode_ = 0;
        if (host_) host_->captureMouse(false);
        killTimer(1);
        const int row = mouseRowNo(x, y);
        // A click needs press and release on the same row. After a double click the remembered
        // button is 0, so nothing is reported.
        if (row == lastPressRow_ && lastPressButton_ == 1 && enabledLook_) {
            const int32_t h = row > 0 && row <= rowsLoaded_ ? buffer_[size_t(row)] : nullHandle();
            rowClickEx(h, 1, colNoFromPoint(x, y), shift, ctrl);
        }
    } else if (mouseMode_ == 6) {
        mouseMode_ = 0;
        if (host_) host_->captureMouse(false);
        if (enabledLook_ && inColumnHeader(x, y) && pressedColumn_ >= 0 &&
            colNoFromPoint(x, y) == pressedColumn_)
            columnHeaderClick(pressedColumn_);
    }
}

void HVIList_Base::onMouseWheel(int delta, bool shift, bool ctrl) {
    noteModifiers(shift, ctrl);
    if (mouseMode_ == 0) {
        // Small deltas add up until they make a notch of 120: two of 60 give one notch. Division
        // truncates towards zero, so -130 gives one notch down and leaves -10 for the next event.
        gWheelRemainder += delta;
        int notches = gWheelRemainder / 120;
        gWheelRemainder %= 120;
        // One or two notches scroll three lines; larger counts scroll one line per notch, so four
        // notches scroll four lines.
        if (notches == 1 || notches == 2) notches = 3;
        if (notches == -1 || notches == -2) notches = -3;
        for (int i = 0; i < -notches; ++i) OnVScroll(kSbLineDown, 0);
        for (int i = 0; i < notches; ++i) OnVScroll(kSbLineUp, 0);
        // The end of scrolling is signalled once after all the lines, and not at all if no whole
        // notch was reached.
        if (notches != 0) OnVScroll(kSbEndScroll, 0);
    }
    checkHoverState();
}

void HVIList_Base::onTimer(int id) {
    if (id == 1) {
        if (!dragTimer_ || mouseMode_ != 5) return;
        ListRect area, data;
        getInsideScrollBarRect(&area);
        listDataRect(&data);
        // The header is cut off the area, so dragging up onto it already scrolls upwards.
        area.top = data.top;
        if (lastDragY_ < area.top) {
            // Moving the cursor one line scrolls the list when needed, and the selection then
            // follows from the old row to the new one. The vertical directions are tested first,
            // so a point beyond a corner scrolls vertically.
            const int32_t old = cursor_;
            vertLineUp(true);
            clickSel(old, cursor_, dragShift_, dragCtrl_);
        } else if (lastDragY_ > area.bottom) {
            const int32_t old = cursor_;
            vertLineDown(true);
            clickSel(old, cursor_, dragShift_, dragCtrl_);
        } else if (lastDragX_ > area.right) {
            horzRight();
        } else if (lastDragX_ < area.left) {
            horzLeft();
        }
    } else if (id == 2) {
        if (!hoverTimer_) return;
        // Once a hover has fired, or the pointer has left, the tick only checks whether the state
        // still holds. Otherwise the pointer has rested long enough and the hover fires.
        if (hoverFired_ || (host_ && !host_->pointerOverControl()))
            checkHoverState();
        else
            fireMouseHover();
    }
}

void HVIList_Base::onSetFocus() { focusChanged(); }

void HVIList_Base::onKillFocus() {
    // Losing the focus ends the tip and breaks off a sizing or row drag: the capture is released
    // and the column keeps its old width, as adjustColumnWidth is not called.
    fireMouseKillHover();
    if (mouseMode_ == 1) {
        if (host_) host_->captureMouse(false);
        sizerBarX_ = 32767;
        mouseMode_ = 0;
        invalidateListData();
    } else if (mouseMode_ == 5) {
        if (host_) host_->captureMouse(false);
        killTimer(1);
        mouseMode_ = 0;
    }
    focusChanged();
}

void HVIList_Base::focusChanged() {
    // All rows are repainted only if the selection looks different without focus and something is
    // selected.
    if (repaintSelOnFocus() && getSelQty() > 0)
        invalidateListData();
    else
        updateHandle(cursor_);  // the cursor row and its focus rectangle
}

// ---------------------------------------------------------------------------
// Hover

void HVIList_Base::checkHoverState() {
    // Each check restarts the delay, so the hover fires only after 500 ms without a move.
    startTimer(2, 500);
    if (hoverFired_ && host_) {
        // The tip may lie under the pointer; it stays up there, or it would vanish as soon as the
        // pointer touched it.
        if (host_->pointerOverToolTip()) return;
        if (!host_->pointerOverControl()) fireMouseKillHover();
    }
    hoverX_ = pointerX_;
    hoverY_ = pointerY_;
    const int row = mouseRowNo(hoverX_, hoverY_);
    const int column = colNoFromPoint(hoverX_, hoverY_);
    const int32_t h = bufferEntry(row);
    // The handle is compared as well, since scrolling can put another item under a resting
    // pointer.
    if (row != hoverRow_ || column != hoverColumn_ || h != hoverHandle_) {
        // The old hover must end and the old cell be left before the fields below are overwritten,
        // because both calls report the old cell. This also stops the timer, which is why it is
        // started again afterwards.
        fireMouseKillHover();
        mouseLeaveCell(bufferEntry(hoverRow_), hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_);
        mouseEnterCell(h, row, column, hoverShift_, hoverCtrl_);
        hoverRow_ = row;
        hoverColumn_ = column;
        hoverHandle_ = h;
        // The tip of the new cell waits its full delay from here.
        startTimer(2, 500);
    }
}

void HVIList_Base::fireMouseHover() {
    // Nothing fires over the header, below the rows or beside the columns.
    if (hoverColumn_ < 0 || hoverRow_ <= 0) return;
    // The cookie is kept and handed back to mouseHoverEnd, which pairs the two calls.
    hoverCookie_ = mouseHoverBegin(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_);
    const std::string text = toolTipText(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_);
    if (!text.empty())
        beginToolTip(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_, text, hoverX_, hoverY_);
    // Set even when there is no tip text, so that the hover begins only once per cell and its end
    // is still reported.
    hoverFired_ = true;
}

void HVIList_Base::fireMouseKillHover() {
    killTimer(2);
    if (!hoverFired_) return;
    // Cleared before the callbacks, so a nested call from them stops at the test above and the end
    // is reported once.
    hoverFired_ = false;
    mouseHoverEnd(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_, hoverCookie_);
    endToolTip();
}

// The list's scrolling: vertical line, page, end and thumb movement, and horizontal scrolling.
#include "tasks/hvlist.h"

#include <algorithm>

namespace {

int clampTo(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

// ---------------------------------------------------------------------------
// Vertical movement

void HVIList_Base::scrollRowsPixels(bool) {
    // The window repaints rather than moving pixels: the whole data area is new.
    invalidateListData();
}

void HVIList_Base::vertThumbPos(int pos) {
    if (!vbar_.exists) return;
    beforeVertScroll();
    vbar_.pos = pos;
    int32_t h = nullHandle();
    bool found;
    if (pos <= vbar_.min) {
        found = itemMove0(kMoveFirst, nullHandle(), &h);
        fillBuffer(found ? h : nullHandle(), 0);
    } else if (pos >= vbar_.max) {
        found = itemMove0(kMoveLast, nullHandle(), &h);
        fillBuffer(found ? h : nullHandle(), 1);
    } else {
        // Between the ends the thumb position itself is passed as the direction, so itemMove has
        // to accept positions beside the kMove codes. If no row answers, the buffer stays as it
        // was and the beep reports it.
        found = itemMove0(pos, nullHandle(), &h);
        if (found) fillBuffer(h, 0);
    }
    invalidateListData();
    beep(found ? kBeepOk : kBeepNoThumbRow);
    // A thumb dropped at an end stays there, since fillBuffer has just loaded that end. The
    // exception is a drop at the maximum when all rows fit in the window: updateThumb then returns
    // it to the minimum.
    if (pos > vbar_.min && pos < vbar_.max)
        updateThumb(false);
    else if (pos >= vbar_.max && !topBufferLoaded() && !bottomBufferLoaded())
        updateThumb(false);
    if (host_) host_->scrollBarsChanged();
    afterVertScroll();
    checkHoverState();
}

// Both rows are repainted, and the new one is read back from cursor_ because a cursorless list
// refuses the change.
void HVIList_Base::moveCursorTo(int32_t handle) {
    const int32_t old = cursor_;
    change_cursor_h(handle);
    updateHandle(old);
    updateHandle(cursor_);
}

// Without a cursor, or with moveCursor false, only the window moves. Otherwise the cursor steps to
// the next visible row and the window follows if needed. A cursor that was scrolled out of view
// brings the window back to itself or to its new row.
void HVIList_Base::lineMove(bool down, bool moveCursor) {
    beforeVertScroll();
    const int blocked = down ? kBeepNoRowBelow : kBeepNoRowAbove;
    if (isNullHandle(cursor_) || !moveCursor) {
        if (scroll_buffer(down ? 1 : 0)) {
            scrollRowsPixels(down);
            updateThumb(false);
        } else {
            beep(blocked);
        }
    } else {
        int32_t to;
        // No further row exists. If the cursor is in view the step is blocked and beeps; if not,
        // the key press still has an effect, as it brings the cursor back into the window.
        if (!itemMove0(down ? kMoveNext : kMovePrevious, cursor_, &to)) {
            if (rowVisible(cursor_)) {
                beep(blocked);
            } else {
                normalize(cursor_);
                invalidateListData();
            }
        } else {
            // The row just outside the window: the window follows by one row.
            const int32_t outside = down ? bufferEntry(visibleRows_ + 1) : bufferEntry(0);
            if (to == outside && rowVisible(cursor_)) {
                moveCursorTo(to);
                scroll_buffer(down ? 1 : 0);
                scrollRowsPixels(down);
            } else if (rowVisible(cursor_) && rowVisible(to)) {
                moveCursorTo(to);
            } else {
                normalize(to);
                invalidateListData();
            }
            updateThumb(false);
            // Recording a successful move lets the next blocked one beep even within the repeat
            // interval.
            beep(kBeepOk);
        }
    }
    afterVertScroll();
    checkHoverState();
}

void HVIList_Base::vertLineDown(bool moveCursor) { lineMove(true, moveCursor); }

void HVIList_Base::vertLineUp(bool moveCursor) { lineMove(false, moveCursor); }

// The common end of the page and end moves: h becomes the anchor row of a refilled window, placed
// by fillBuffer's mode. The scroll hooks run even if nothing was found. A failBeep of 0 skips both
// the sound and the record kept by beep.
void HVIList_Base::showPage(bool found, int32_t h, int mode, bool moveCursor, int failBeep) {
    beforeVertScroll();
    if (found) {
        fillBuffer(h, mode);
        if (moveCursor) change_cursor_h(h);
        updateThumb(false);
        invalidateListData();
        if (failBeep) beep(kBeepOk);
    } else if (failBeep) {
        beep(failBeep);
    }
    afterVertScroll();
    checkHoverState();
}

// The row just below the window becomes the new top row, so two pages share no row: with 10
// visible rows, rows 1 to 10 are followed by 11 to 20. That row also becomes the cursor when
// moveCursor is set.
void HVIList_Base::vertPageDown(bool moveCursor) {
    showPage(bottomBufferLoaded(), bufferEntry(visibleRows_ + 1), 0, moveCursor, kBeepNoPageBelow);
}

// Mode 1 places the row just above the window at the bottom of the new page. If fewer rows than a
// page remain above, the window starts at the first row and fills up downwards.
void HVIList_Base::vertPageUp(bool moveCursor) {
    showPage(topBufferLoaded(), bufferEntry(0), 1, moveCursor, kBeepNoPageAbove);
}

// Here the data source decides how far a page goes, starting from the top row, and the row it
// returns becomes the new top. An empty window has no starting row and counts as not found.
void HVIList_Base::vertRealPageDown(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = !isNullHandle(buffer_[1]) && itemMove0(kMoveRealPageDown, buffer_[1], &h);
    showPage(found, h, 0, moveCursor, kBeepRealPageDown);
}

void HVIList_Base::vertRealPageUp(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = !isNullHandle(buffer_[1]) && itemMove0(kMoveRealPageUp, buffer_[1], &h);
    showPage(found, h, 0, moveCursor, kBeepRealPageUp);
}

// The ends neither beep nor record.
void HVIList_Base::vertTop(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = itemMove0(kMoveFirst, nullHandle(), &h);
    showPage(found, h, 0, moveCursor, 0);
}

void HVIList_Base::vertBottom(bool moveCursor) {
    // The last row goes to the bottom of the window through mode 1, so the rows before it fill the
    // space above.
    int32_t h = nullHandle();
    const bool found = itemMove0(kMoveLast, nullHandle(), &h);
    showPage(found, h, 1, moveCursor, 0);
}

// Scroll bar actions move the window and leave the cursor where it is, even out of view. Codes
// without a case still run both scroll hooks, so a subclass sees a matched pair for each message.
void HVIList_Base::OnVScroll(int code, int pos) {
    switch (code) {
        case kSbLineUp:
            vertLineUp(false);
            break;
        case kSbLineDown:
            vertLineDown(false);
            break;
        case kSbPageUp:
            vertPageUp(false);
            break;
        case kSbPageDown:
            vertPageDown(false);
            break;
        case kSbTop:
            vertTop(false);
            break;
        case kSbBottom:
            vertBottom(false);
            break;
        case kSbThumbPosition:
            vertThumbPos(pos);
            break;
        default:
            beforeVertScroll();
            afterVertScroll();
            break;
    }
}

// ---------------------------------------------------------------------------
// Horizontal movement

void HVIList_Base::horzScrollSetup() {
    const int saved = horzActive_;
    horzActive_ = 0;
    ListRect inside, first, last;
    getInsideScrollBarRect(&inside);
    fullRect(0, 0, &first);
    fullRect(std::max(columns_ - 1, 0), 0, &last);
    // Scrolling is needed only if the last column ends beyond the inner area. Otherwise the bar
    // and both offsets are reset, so nothing stays shifted once all the columns fit.
    if (columns_ > 0 && last.right > inside.right) {
        const bool existed = hbar_.exists;
        HScrollBarRect(&hbar_.rect);
        hbar_.exists = true;
        horzActive_ = 1;
        ListRect border;
        getInsideBorderRect(&border);
        hbar_.min = 0;
        // The range is the width that does not fit: columns spanning 500 in a border 350 wide give
        // a maximum of 150.
        hbar_.max = std::max((last.right - first.left) - border.width(), 0);
        if (existed) {
            ListRect now;
            getInsideScrollBarRect(&now);
            // After the list grows wider, the offset shrinks so that no gap opens at the right.
            // With last.right at 500, an offset of 200 and now.right at 350, the columns end at
            // 300, so the offset drops by 50 to 150.
            if (horzOffset_ > 0 && last.right - horzOffset_ < now.right)
                horzOffset_ = std::max(horzOffset_ - (now.right - (last.right - horzOffset_)), 0);
            hbar_.pos = horzOffset_;
        } else {
            horzOffset_ = 0;
            hbar_.pos = 0;
            resetHorzThumb();
        }
    } else {
        (void)saved;
        hbar_ = {};
        horzActive_ = 0;
        horzOffset_ = vertOffset_ = 0;
    }
}

void HVIList_Base::resetHorzThumb() {
    // A positive keepHorz_ holds the horizontal position across calls such as the one in reload.
    if (keepHorz_ > 0 || !horzActive_) return;
    horzOffset_ = vertOffset_ = 0;
    hbar_.pos = 0;
}

// Keeps hbar_.pos and horzOffset_ equal, and is the path for each user scroll. With a maximum of
// 150, a position of 140 and a step of 84, the target of 224 is cut to 150. A target equal to the
// present position causes no repaint.
void HVIList_Base::moveHorzTo(int target) {
    target = clampTo(target, hbar_.min, hbar_.max);
    if (target == hbar_.pos) return;
    hbar_.pos = horzOffset_ = target;
    ListRect r;
    getInsideScrollBarRect(&r);
    if (host_) {
        host_->scrollBarsChanged();
        host_->invalidate(r, false);
    }
}

void HVIList_Base::horzLeft() {
    if (!hbar_.exists) return;
    beforeHorzScroll();
    // The step matches a page on the scroll bar, twelve average characters, while the bar's line
    // codes move by one.
    moveHorzTo(hbar_.pos - 12 * AveCharWidth());
    afterHorzScroll();
    checkHoverState();
}

void HVIList_Base::horzRight() {
    if (!hbar_.exists) return;
    beforeHorzScroll();
    moveHorzTo(hbar_.pos + 12 * AveCharWidth());
    afterHorzScroll();
    checkHoverState();
}

void HVIList_Base::OnHScroll(int code, int pos) {
    // The hooks run even without a scroll bar, unlike in horzLeft and horzRight, which return
    // before calling them.
    beforeHorzScroll();
    if (hbar_.exists) {
        switch (code) {
            case kSbLineUp:
                moveHorzTo(hbar_.pos - AveCharWidth());
                break;
            case kSbLineDown:
                moveHorzTo(hbar_.pos + AveCharWidth());
                break;
            case kSbPageUp:
                moveHorzTo(hbar_.pos - 12 * AveCharWidth());
                break;
            case kSbPageDown:
                moveHorzTo(hbar_.pos + 12 * AveCharWidth());
                break;
            case kSbThumbPosition:
                moveHorzTo(pos);
                break;
            case kSbTop:
                moveHorzTo(hbar_.min);
                break;
            case kSbBottom:
                moveHorzTo(hbar_.max);
                break;
            default:
                break;
        }
    }
    afterHorzScroll();
    checkHoverState();
}

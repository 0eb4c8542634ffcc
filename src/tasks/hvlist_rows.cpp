// The list's row buffer over its data source, its thumb, blocked-movement beeps, reloads on changes.
#include "tasks/hvlist.h"

#include <algorithm>

#include "dialogs/hvmsgbox.h"
#include "platform/clock.h"
#include "ui/interaction.h"

// ---------------------------------------------------------------------------
// Row buffer

int32_t HVIList_Base::bufferEntry(int index) const {
    return index >= 0 && size_t(index) < buffer_.size() ? buffer_[size_t(index)] : -1;
}

// Rows count from 1, and 0 means the handle is not in the window. The neighbour slots just above
// and below the window are not searched here.
int HVIList_Base::handleRowNo(int32_t handle) {
    if (isNullHandle(handle)) return 0;
    for (int row = 1; row <= rowsLoaded_; ++row)
        if (buffer_[size_t(row)] == handle) return row;
    return 0;
}

// Unlike handleRowNo, this also searches slot 0 and slot visibleRows_ + 1, so a handle held only
// as a neighbour is found too. Slot 0 is a valid answer, hence -1 for a miss.
int HVIList_Base::handleArrayIdx(int32_t handle) {
    const int end = std::min(visibleRows_ + 1, int(buffer_.size()) - 1);
    for (int i = 0; i <= end; ++i)
        if (buffer_[size_t(i)] == handle) return i;
    return -1;
}

// Slots 1 to visibleRows_ hold the window, and slot 0 and slot visibleRows_ + 1 hold its
// neighbours: with 10 visible rows, slots 0 to 11 are used. Mode 0 puts first on the top row, mode
// 1 puts it as low as the rows before it allow, and mode 2 loads downwards and then shifts back
// up. A null first leaves an empty window.
void HVIList_Base::fillBuffer(int32_t first, int mode) {
    if (int(buffer_.size()) < visibleRows_ + 2) buffer_.resize(size_t(visibleRows_ + 2));
    std::fill(buffer_.begin(), buffer_.end(), nullHandle());
    rowsLoaded_ = 0;
    parity_ = 0;
    if (isNullHandle(first)) return;
    buffer_[1] = first;
    rowsLoaded_ = 1;
    parity_ = first & 1;
    int32_t h;
    if (itemMove0(kMovePrevious, first, &h)) buffer_[0] = h;
    if (mode == 1)
        while (rowsLoaded_ < visibleRows_ && scroll_buffer(0)) {}
    // The loop runs one row past the window to fill the lower neighbour, so the count is cut back
    // to visibleRows_ afterwards.
    while (rowsLoaded_ < visibleRows_ + 1) {
        if (!itemMove0(kMoveNext, buffer_[size_t(rowsLoaded_)], &h)) break;
        buffer_[size_t(++rowsLoaded_)] = h;
    }
    rowsLoaded_ = std::min(rowsLoaded_, visibleRows_);
    if (mode == 2) {
        // With 10 visible rows and 4 loaded, up is 5, which leaves one row empty at the bottom if
        // enough rows precede. A full window moves up by half, here 5 rows.
        const int up = rowsLoaded_ < visibleRows_ ? visibleRows_ - rowsLoaded_ - 1
                                                  : (visibleRows_ > 2 ? visibleRows_ / 2 : 0);
        for (int i = 0; i < up; ++i) scroll_buffer(0);
    }
}

// Shifts the slots by one row and asks the data source only for the new outer neighbour. It
// returns false, changing nothing, when there is no row on that side. Going down needs no change
// to rowsLoaded_, since a loaded lower neighbour means that the window is full.
bool HVIList_Base::scroll_buffer(int direction) {
    const int below = visibleRows_ + 1;
    int32_t h;
    if (direction > 0) {
        if (isNullHandle(buffer_[size_t(below)])) return false;
        for (int i = 0; i < below; ++i) buffer_[size_t(i)] = buffer_[size_t(i + 1)];
        buffer_[size_t(below)] = itemMove0(kMoveNext, buffer_[size_t(below - 1)], &h) ? h : nullHandle();
    } else {
        if (isNullHandle(buffer_[0])) return false;
        for (int i = below; i > 0; --i) buffer_[size_t(i)] = buffer_[size_t(i - 1)];
        buffer_[0] = itemMove0(kMovePrevious, buffer_[1], &h) ? h : nullHandle();
        rowsLoaded_ = std::min(rowsLoaded_ + 1, visibleRows_);
    }
    parity_ ^= 1;
    return true;
}

bool HVIList_Base::bottomBufferLoaded() { return !isNullHandle(bufferEntry(visibleRows_ + 1)); }
bool HVIList_Base::topBufferLoaded() { return !isNullHandle(bufferEntry(0)); }

int32_t HVIList_Base::bottomMostVisibleH() {
    for (int i = visibleRows_; i >= 1; --i)
        if (!isNullHandle(bufferEntry(i))) return bufferEntry(i);
    return nullHandle();
}

bool HVIList_Base::itemMove1(int direction, int32_t from, int32_t* to) {
    if (abort_) return false;
    if (!itemMove(direction, from, to)) return false;
    // A source that answers a step with the row it started from would keep callers looping for
    // ever. From here on abort_ makes each move fail at once, so the message does not repeat.
    if ((direction == kMoveNext || direction == kMovePrevious) && *to == from) {
        abort_ = true;
        MsgBox("ListBox Recursion Error (2) - Operation Aborted.");
        return false;
    }
    return true;
}

bool HVIList_Base::itemMove0(int direction, int32_t from, int32_t* to) {
    bool ok = itemMove1(direction, from, to);
    // Hidden rows are skipped in the direction of travel: backwards from the last or previous row,
    // forwards for every other move, thumb positions included. The step limit ends a walk through
    // hidden rows that never comes out.
    const int onward = direction == kMoveLast || direction == kMovePrevious ? kMovePrevious : kMoveNext;
    for (int steps = 0; ok && isHiddenHandle(*to); ++steps) {
        if (steps >= 100000) {
            abort_ = true;
            MsgBox("ListBox Recursion Error (1) - Operation Aborted.");
            return false;
        }
        const int32_t at = *to;
        ok = itemMove1(onward, at, to);
    }
    return ok;
}

// Finds a replacement for a row that is going away or hidden: the next visible row, else the
// previous one, else the first. The first is refused if it is the row itself, so a list's only row
// yields null.
int32_t HVIList_Base::wriggle(int32_t handle) {
    int32_t h;
    if (itemMove0(kMoveNext, handle, &h)) return h;
    if (itemMove0(kMovePrevious, handle, &h)) return h;
    if (itemMove0(kMoveFirst, handle, &h) && h != handle) return h;
    return nullHandle();
}

// Brings the handle into the window and makes it the cursor. A row above the window lands at the
// top and one below it at the bottom, judged by thumbVal. The result is the row it already had, so
// 0 also stands for a window that was just refilled.
int HVIList_Base::normalize(int32_t handle) {
    int row = 0;
    if (!isNullHandle(handle)) {
        row = handleRowNo(handle);
        if (row == 0) {
            if (isNullHandle(buffer_[1]))
                fillBuffer(handle, 0);
            else if (thumbVal(handle) < thumbVal(buffer_[1]))
                fillBuffer(handle, 0);
            else
                fillBuffer(handle, 1);
            updateThumb(false);
        }
    }
    change_cursor_h(handle);
    return row;
}

void HVIList_Base::updateThumb(bool setRange) {
    if (!vbar_.exists) return;
    if (setRange) {
        int32_t min = 0, max = 0;
        thumbLimits(&min, &max);
        if (max == 0) return;
        vbar_.min = min;
        vbar_.max = max;
    }
    const bool above = topBufferLoaded(), below = bottomBufferLoaded();
    int pos;
    if (!above)
        pos = vbar_.min;
    else if (below)
        pos = thumbVal(buffer_[1]);
    else
        pos = vbar_.max;
    // The thumb touches an end only when no row lies beyond it. With a range of 0 to 100 and a top
    // row whose value is 0, a loaded row above moves the position to 1.
    if (pos == vbar_.min && above && pos < vbar_.max)
        ++pos;
    else if (pos == vbar_.max && below && pos > vbar_.min)
        --pos;
    if (pos != vbar_.pos) {
        vbar_.pos = pos;
        if (host_) host_->scrollBarsChanged();
    }
}

void HVIList_Base::beep(int code) {
    const uint64_t now = platform::clock().tickCount64();
    if (code == kBeepAlways) {
        ui::interaction().beep(0);
        return;
    }
    // A repeat of the same code within 1000 ms stays silent. The time is renewed on silent calls
    // too, so a held key beeps once, while kBeepOk makes the next blocked move sound again.
    if (code != kBeepOk && !(code == lastBeep_ && now - lastBeepTime_ <= 1000)) ui::interaction().beep(0);
    lastBeep_ = code;
    lastBeepTime_ = now;
}

// ---------------------------------------------------------------------------
// Data changes

void HVIList_Base::reload(int32_t first, int32_t cursor, bool norm) {
    int32_t h;
    if (isNullHandle(first) && itemMove0(kMoveFirst, nullHandle(), &h)) first = h;
    // Hidden handles are replaced before the buffer is filled, because fillBuffer takes its
    // starting row as given.
    if (!isNullHandle(first) && isHiddenHandle(first)) first = wriggle(first);
    if (isNullHandle(cursor))
        cursor = first;
    else if (isHiddenHandle(cursor))
        cursor = wriggle(cursor);
    resetHorzThumb();
    fillBuffer(first, 0);
    change_cursor_h(cursor);
    if (norm) normalize(cursor);
    invalidateListData();
    updateThumb(true);
}

// Must run while the row still exists, since wriggle steps from it to find replacements for the
// cursor and the top row. The returned state goes to postDelete_static once the row is gone.
HVIList_Base::DeleteState HVIList_Base::preDelete_static(int32_t handle) {
    DeleteState state;
    state.reload = handleArrayIdx(handle) >= 0;
    state.cursor = cursor_ == handle ? wriggle(handle) : cursor_;
    state.first = buffer_[1] == handle ? wriggle(handle) : buffer_[1];
    return state;
}

void HVIList_Base::postDelete_static(const DeleteState& state, bool norm) {
    if (state.reload) fillBuffer(state.first, 0);
    change_cursor_h(state.cursor);
    if (norm && !rowVisible(cursor_)) normalize(cursor_);
    invalidateListData();
    updateThumb(true);
}

HVIList_Base::DeleteState HVIList_Base::preDelete_array(int32_t index) {
    DeleteState state = preDelete_static(index);
    state.reload = true;
    // Handles are indexes here, so those behind the deleted one move down by one. Deleting 3 with
    // the cursor on 3 first picks 4, which becomes 3; a cursor on 7 becomes 6.
    if (!isNullHandle(state.first) && state.first >= index) --state.first;
    if (!isNullHandle(state.cursor) && state.cursor >= index) --state.cursor;
    return state;
}

void HVIList_Base::postDelete_array(const DeleteState& state, bool norm) { postDelete_static(state, norm); }

HVIList_Base::InsertState HVIList_Base::preInsert_array(int32_t index, bool makeCursor) {
    return {0, index, makeCursor};
}

void HVIList_Base::postInsert_array(const InsertState& state, bool norm) {
    int32_t first = buffer_[1];
    int32_t cursor = cursor_;
    // Handles at or after the insertion point move up by one, so the same data stays on top:
    // inserting at 2 turns a top row of 5 into 6. The new row becomes the cursor only on request.
    if (!isNullHandle(first) && first >= state.index) ++first;
    if (!isNullHandle(cursor) && cursor >= state.index) ++cursor;
    if (state.makeCursor) cursor = state.index;
    reload(first, cursor, norm);
}

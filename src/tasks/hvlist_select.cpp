// The list's cursor and selection: cursor moves, row search, ranges and toggled rows, selection bags.
#include "tasks/hvlist.h"

#include <algorithm>
#include <cctype>

#include "dialogs/hvmsgbox.h"
#include "ui/interaction.h"

namespace {

// The depth of selection clicks.
int gClickSelDepth = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Cursor

void HVIList_Base::change_cursor_h(int32_t handle) {
    // All cursor changes go through here, so a cursorless list keeps its cursor_ whatever callers
    // ask for. The field is set before cursorChanged runs, so the handler sees the new row, and
    // setting the same row again sends no notice.
    if (isCursorless()) return;
    const bool changed = handle != cursor_;
    cursor_ = handle;
    if (changed && notifyCursor_) cursorChanged(handle);
}

bool HVIList_Base::haveFocus() { return host_ && host_->hasFocus(); }

void HVIList_Base::setCursor(int32_t handle, bool norm) {
    if (!isNullHandle(handle) && isHiddenHandle(handle)) {
        const int32_t w = wriggle(handle);
        // wriggle returns null when no visible row is left, and the cursor is then cleared rather
        // than put on a hidden row.
        handle = isNullHandle(w) || isHiddenHandle(w) ? nullHandle() : w;
    }
    const int32_t old = cursor_;
    change_cursor_h(handle);
    updateHandle(old);
    // If the row is in the window, or norm is false, repainting single rows is enough. Otherwise
    // normalize refills the window, which changes every row and so needs a full repaint.
    if (!norm || rowVisible(cursor_)) {
        updateHandle(cursor_);
    } else {
        normalize(cursor_);
        invalidateListData();
    }
}

void HVIList_Base::setCursorToFirst(bool norm) {
    int32_t h;
    setCursor(itemMove0(kMoveFirst, nullHandle(), &h) ? h : nullHandle(), norm);
}

void HVIList_Base::showSearchResult() { setCursor(searchResult_, true); }

// Draws the row into a buffer instead of the sink and searches the text, returning 0 for a match
// and -1 for none. Only the text is put in upper case, so the pattern must already be. The 0xFF
// after each cell keeps ordinary text from matching across two cells, and text beyond the first
// 255 bytes is not searched.
int HVIList_Base::findString(int32_t handle, int, const std::string& pattern, int) {
    if (isNullHandle(handle)) return -1;
    std::string text;
    findBuffer_ = &text;
    findSize_ = 256;
    const CurrentRow saved = current_;
    current_ = {handle, handleRowNo(handle), false, enabledLook_, false};
    drawRow(handle, current_.row, false);
    current_ = saved;
    // Must be cleared before returning: print0 would otherwise go on writing to the local string
    // instead of the sink.
    findBuffer_ = nullptr;
    findSize_ = 0;
    for (char& c : text) c = char(std::toupper((unsigned char)c));
    return text.find(pattern) != std::string::npos ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Selection

bool HVIList_Base::isSelected(int32_t handle) {
    if (isNullHandle(handle)) return false;
    if (allowRangeSel() && allowToggleSel()) {
        // With toggling allowed, the cursor row counts as selected only while the bag is empty.
        // Once rows are in the bag, the cursor can stand on an unselected row, and only the bag
        // and the range decide.
        const bool bagEmpty = bag_->count() == 0;
        return (handle == cursor_ && bagEmpty) || isInRange(handle, anchor_, rangeEnd_) ||
               (!bagEmpty && bag_->search(handle));
    }
    if (allowRangeSel()) return handle == cursor_ || isInRange(handle, anchor_, rangeEnd_);
    return handle == cursor_;
}

// Both ends belong to the range and may come in either order, as the anchor can lie after the end.
// A null anchor means that there is no range.
bool HVIList_Base::isInRange(int32_t h, int32_t a, int32_t b) {
    if (isNullHandle(a)) return false;
    if (h == a || h == b) return true;
    if (a == b) return false;
    if (cmpH(a, b) > 0) std::swap(a, b);
    return cmpH(h, b) <= 0 && cmpH(h, a) >= 0;
}

// Turns a range of handles into the part of it that is in the window. A range starting above the
// window and ending on row 4 gives 1 to 4, and one that spans the window gives all its loaded
// rows. With no overlap the result is 0 to -1, which no row matches.
void HVIList_Base::rowRange(int32_t a, int32_t b, int* firstRow, int* lastRow) {
    *firstRow = 0;
    *lastRow = -1;
    if (isNullHandle(a)) return;
    if (cmpH(a, b) > 0) std::swap(a, b);
    const int ra = handleRowNo(a), rb = handleRowNo(b);
    const int32_t bottom = bottomMostVisibleH();
    if (ra > 0 && rb > 0) {
        *firstRow = ra;
        *lastRow = rb;
    } else if (rb > 0) {
        *firstRow = 1;
        *lastRow = rb;
    } else if (ra > 0) {
        *firstRow = ra;
        *lastRow = handleRowNo(bottom);
    } else if (!isNullHandle(buffer_[1]) && cmpH(buffer_[1], a) >= 0 && cmpH(bottom, b) <= 0) {
        *firstRow = 1;
        *lastRow = handleRowNo(bottom);
    }
}

void HVIList_Base::repaintSelRange(int32_t oldAnchor, int32_t oldEnd, int32_t newAnchor, int32_t newEnd) {
    if (!allowRangeSel() || (oldAnchor == newAnchor && oldEnd == newEnd)) return;
    int of, ol, nf, nl;
    rowRange(oldAnchor, oldEnd, &of, &ol);
    rowRange(newAnchor, newEnd, &nf, &nl);
    for (int row = 1; row <= rowsLoaded_; ++row) {
        const bool inOld = row >= of && row <= ol;
        const bool inNew = row >= nf && row <= nl;
        // Only rows that enter or leave the range are repainted: going from rows 2 to 5 to rows 2
        // to 7 touches rows 6 and 7.
        if (inOld != inNew) updateHandle(buffer_[size_t(row)]);
    }
}

void HVIList_Base::clickSel(int32_t oldCursor, int32_t newCursor, bool shift, bool ctrl, bool mouse) {
    ++gClickSelDepth;
    const int32_t oldAnchor = anchor_, oldEnd = rangeEnd_;
    if (allowToggleSel()) {
        if (shift) {
            // The first shift move fixes the anchor at the row the cursor came from. Later ones
            // keep it and move only the other end, so the range can shrink again or turn round.
            if (isNullHandle(anchor_)) anchor_ = oldCursor;
            int32_t last = newCursor;
            // A null new cursor extends the range to the last visible row of the list.
            if (isNullHandle(last) && !itemMove0(kMoveLast, nullHandle(), &last)) last = nullHandle();
            rangeEnd_ = last;
            repaintSelRange(oldAnchor, oldEnd, anchor_, rangeEnd_);
        } else if (ctrl) {
            // A control click first turns the present range into single rows in the bag, so that
            // it survives while other rows are toggled.
            if (!isNullHandle(anchor_)) {
                int32_t first, last;
                getSelRange(&first, &last);
                if (host_) host_->waitCursor(true);
                bool reached = false;
                bag_->beginBatch();
                for (int32_t h = first;;) {
                    bag_->add(h);
                    if (h == last) {
                        reached = true;
                        break;
                    }
                    if (!itemMove0(kMoveNext, h, &h)) break;
                }
                bag_->endBatch();
                if (host_) host_->waitCursor(false);
                if (reached) {
                    updateHandle(cursor_);
                } else {
                    // The walk ran out before the range's end, so the rows gathered cannot be
                    // trusted to be the range. The whole selection is dropped instead of keeping a
                    // part of it.
                    anchor_ = rangeEnd_ = nullHandle();
                    ui::interaction().beep(0);
                    bag_->clear();
                    invalidateListData();
                }
            }
            anchor_ = rangeEnd_ = nullHandle();
            // The cursor row was selected only because the bag was empty, so it must be added
            // before another row is. With the cursor on row 2, a control click on row 5 leaves
            // both rows in the bag.
            if (bag_->count() == 0 && !isNullHandle(oldCursor)) {
                bag_->add(oldCursor);
                updateHandle(oldCursor);
                updateHandle(newCursor);
            }
            if (mouse && bag_->count() > 0) {
                bag_->toggle(newCursor);
                updateHandle(newCursor);
            }
        } else {
            anchor_ = rangeEnd_ = nullHandle();
            if (bag_->count() > 0) {
                bag_->clear();
                invalidateListData();
            } else {
                repaintSelRange(oldAnchor, oldEnd, anchor_, rangeEnd_);
            }
        }
    } else if (allowRangeSel()) {
        if (shift) {
            if (isNullHandle(anchor_)) anchor_ = oldCursor;
            rangeEnd_ = newCursor;
        } else {
            anchor_ = rangeEnd_ = nullHandle();
        }
        repaintSelRange(oldAnchor, oldEnd, anchor_, rangeEnd_);
    }
    --gClickSelDepth;
}

// Gives the ends in list order, whichever way the range was made. Without a range, the cursor row
// stands for both ends if it is selected; otherwise both are null and the result is false.
bool HVIList_Base::getSelRange(int32_t* first, int32_t* last) {
    if (!allowRangeSel() || isNullHandle(anchor_)) {
        if (!isNullHandle(cursor_) && isSelected(cursor_)) {
            *first = *last = cursor_;
            return true;
        }
        *first = *last = nullHandle();
        return false;
    }
    *first = anchor_;
    *last = rangeEnd_;
    if (cmpH(*first, *last) > 0) std::swap(*first, *last);
    return true;
}

// Tells none, one and several apart rather than counting each row, as a range adds at most one.
// With an empty bag, a range from row 1 to row 5 with the cursor on row 5 gives 2.
int HVIList_Base::getSelQty() {
    const int bagCount = bag_->count();
    if (bagCount == 0) {
        int n = isNullHandle(cursor_) ? 0 : 1;
        if (anchor_ != rangeEnd_ && anchor_ != cursor_) ++n;
        return n;
    }
    if (anchor_ != rangeEnd_) return bagCount + 1;
    if (bagCount == 1 && !isNullHandle(anchor_) && !bag_->search(anchor_)) return 2;
    return bagCount;
}

bool HVIList_Base::hasMultiSel() {
    if (getSelQty() > 1) return true;
    int32_t first, last;
    // Catches the case getSelQty counts as one: an empty bag and a range whose anchor is the
    // cursor row.
    return getSelRange(&first, &last) && first != last;
}

void HVIList_Base::clearSel(bool repaint) {
    anchor_ = rangeEnd_ = nullHandle();
    bag_->clear();
    if (repaint) invalidateListData();
}

// Gathers the cursor or range and the toggled rows in a new bag that the caller owns. A list
// without range selection gets an empty one. The list's own selection stays unless clear is set or
// the range turns out to be broken.
std::unique_ptr<HandleBag> HVIList_Base::getSelectionBag(bool clear) {
    auto out = std::make_unique<HandleBag>(4096);
    if (allowRangeSel()) {
        if (bag_->count() == 0 && !isNullHandle(cursor_)) out->add(cursor_);
        int32_t first, last;
        if (getSelRange(&first, &last)) {
            bool reached = false;
            out->beginBatch();
            for (int32_t h = first;;) {
                out->add(h);
                if (h == last) {
                    reached = true;
                    break;
                }
                if (!itemMove0(kMoveNext, h, &h)) break;
            }
            out->endBatch();
            if (!reached) {
                out->clear();
                // This empties bag_ as well, so the step below adds nothing and the caller gets an
                // empty bag, not half a selection.
                clearSel(true);
                MsgBox(
                    "Error Marking List:\n\nOne or more items not found -- they may have been deleted.\nAll "
                    "selections have been cleared.");
            }
        }
        if (bag_->count() > 0) {
            out->beginBatch();
            for (int32_t h : bag_->getArrayCopy()) out->add(h);
            out->endBatch();
        }
    }
    if (clear) clearSel(true);
    return out;
}

// The bag holds rows from several sources, so they are sorted by cmpH into list order, and the
// result does not depend on the order in which rows were selected.
std::vector<int32_t> HVIList_Base::getOrderedHandleBag() {
    std::vector<int32_t> handles = getSelectionBag(false)->getArrayCopy();
    std::stable_sort(handles.begin(), handles.end(), [this](int32_t a, int32_t b) { return cmpH(a, b) < 0; });
    return handles;
}

// The list's painting: repaint requests, a row's cells to the sink, cell output captured instead.
#include "tasks/hvlist.h"

#include <string>

// ---------------------------------------------------------------------------
// Painting requests and cell output

void HVIList_Base::invalidateListData() {
    if (!host_) return;
    ListRect r;
    getInsideScrollBarRect(&r);
    // While horzActive_ is 0, the rectangle's top comes from fullRect(0, 0) instead of the inner
    // area's own top.
    if (!horzActive_) {
        ListRect top;
        fullRect(0, 0, &top);
        r.top = top.top;
    }
    host_->invalidate(r, false);
}

void HVIList_Base::invalidateHeader() {
    if (!host_) return;
    ListRect r;
    getFullHdrRect(&r);
    host_->invalidate(r, true);
}

void HVIList_Base::invalidateAll() {
    if (host_) host_->invalidate(host_->clientRect(), true);
}

// A null handle or one outside the loaded rows is ignored, so callers can pass an old or new
// cursor without checking it first.
void HVIList_Base::updateHandle(int32_t handle) {
    if (!host_ || isNullHandle(handle)) return;
    const int row = handleRowNo(handle);
    if (row <= 0) return;
    ListRect r;
    rowRectx(row, &r);
    // The row's rectangle moves left by the scroll offset: at an offset of 30, a left edge of 10
    // becomes -20.
    host_->invalidate(r.offset(-horzOffset_, 0), false);
}

void HVIList_Base::paintRow(int32_t handle, int row, bool selected, ListCellSink* sink) {
    if (row < 1 || row > visibleRows_) return;
    // drawRow marks each column it prints in painted_, through print0, printGraphic and
    // printImage. The columns left unmarked get a background at the end, so a null handle gives a
    // row of backgrounds only.
    painted_.RemoveAll();
    current_ = {handle, row, selected, enabledLook_ && (!host_ || host_->isEnabled()), haveFocus()};
    ListCellSink* const saved = sink_;
    sink_ = sink;
    if (!isNullHandle(handle)) drawRow(handle, row, selected);
    if (sink)
        for (int c = 0; c < columns_; ++c)
            if (!painted_.Lookup(c)) sink->cellBackground(c);
    sink_ = saved;
}

void HVIList_Base::print0(int alignment, int column, const std::string& text) {
    // A running capture takes precedence over the find buffer, and either one keeps the text from
    // the sink and from painted_. Several prints to the captured column are joined.
    if (captureText_) {
        if (column == captureColumn_) captureText_->append(text);
        return;
    }
    if (findBuffer_) {
        // Each cell's text and a 0xFF, kept within the buffer's size.
        std::string piece = text + '\xFF';
        // The total stays one below findSize_: with a size of 256 and 200 bytes held, room is 55
        // and the rest of the piece is dropped.
        const size_t room = findSize_ > findBuffer_->size() + 1 ? findSize_ - findBuffer_->size() - 1 : 0;
        findBuffer_->append(piece.substr(0, room));
        return;
    }
    if (!copyMode_) painted_.SetAt(column);
    if (sink_) sink_->cellText(alignment, column, text);
}

void HVIList_Base::printGraphic(int column, int kind, int) {
    if (captureText_) {
        if (column == captureColumn_) captureGraphic_ = true;
        return;
    }
    if (findBuffer_) return;
    if (!copyMode_) painted_.SetAt(column);
    if (sink_) sink_->cellGraphic(column, kind);
}

void HVIList_Base::printImage(int column, const ListImageList* images, int index, bool noCentre) {
    if (captureText_) {
        if (column == captureColumn_) captureGraphic_ = true;
        return;
    }
    if (findBuffer_) return;
    if (!copyMode_) painted_.SetAt(column);
    if (sink_) sink_->cellImage(column, images, index, noCentre);
}

std::string HVIList_Base::captureCell(int32_t handle, int column, int rowNo, bool* graphic) {
    std::string text;
    if (graphic) *graphic = false;
    // A capture started while another is running returns empty text, so the outer one keeps its
    // target.
    if (isNullHandle(handle) || captureText_) return text;
    const CurrentRow saved = current_;
    current_ = {nullHandle(), 0, false, enabledLook_, false};
    captureText_ = &text;
    captureColumn_ = column;
    captureGraphic_ = false;
    drawRow(handle, rowNo, false);
    // The pointer refers to a local string, so it must be cleared before returning, or later
    // prints would write to a dead object.
    captureText_ = nullptr;
    captureColumn_ = -1;
    current_ = saved;
    if (graphic) *graphic = captureGraphic_;
    return text;
}

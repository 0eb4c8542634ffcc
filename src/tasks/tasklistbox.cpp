/*
 * Shows the rows of TaskListRows in an array list whose handles are indexes into those rows. The
 * constructor fills and then sorts; drawRow turns a handle into cells. A refill can give a row
 * another index, so listChanged remembers rows by content and looks them up again before
 * reloading.
 */
#include "tasks/tasklistbox.h"

CTaskListBox::CTaskListBox(ListMetrics& metrics, int programFilter, bool anyUser, TaskTrackingClient* tracker,
                           bool conflictsMode, const TaskTableElement& startingRow)
    : EZList_Array(metrics, kTaskListWidths, kTaskListHeader, {}, true),
      tracker_(tracker),
      rows_(programFilter, anyUser) {
    // Both must be set before the fill, which passes them to the tracker.
    rows_.conflictsMode = conflictsMode;
    rows_.startingRow = startingRow;
    firstFill_ = fillArray();
    sortData(0);
}

void CTaskListBox::drawRow(int32_t handle, int, bool) {
    if (handle < 0 || handle >= arrayCount()) return;
    const std::vector<std::string> cells = rows_.cells(size_t(handle));
    for (size_t c = 0; c < cells.size(); ++c) printLeft(int(c), cells[c]);
}

int CTaskListBox::listChanged(bool restart, bool oneRowPerLogin, int programFilter) {
    if (restart) {
        const int result = rows_.listChanged(oneRowPerLogin, programFilter, tracker_);
        reload(nullHandle(), nullHandle(), false);
        return result;
    }
    // A refresh: the rows at the top and under the cursor, found again.
    const int32_t oldTop = rowsLoaded() > 0 ? bufferEntry(1) : nullHandle();
    // Copies are needed, as the refill clears the rows behind the old handles.
    const TaskTableElement top = getRecNo(oldTop);
    const TaskTableElement cursor = getRecNo(getCursor());
    const bool hadCursor = !isNullHandle(getCursor());
    const int result = rows_.listChanged(oneRowPerLogin, programFilter, tracker_);
    int32_t newTop = nullHandle(), newCursor = nullHandle();
    for (int32_t h = 0; h < arrayCount(); ++h) {
        const TaskTableElement& row = rows_.rows()[size_t(h)];
        if (!isNullHandle(oldTop) && row == top) newTop = h;
        if (hadCursor && row == cursor) newCursor = h;
    }
    // When the top row is gone, the row before its old place takes over, limited to the last one:
    // old top 5 with 3 rows left gives 2.
    if (isNullHandle(newTop) && oldTop > 0) newTop = std::min(oldTop - 1, arrayCount() - 1);
    // With room for every row there is nothing to scroll, so no top is asked for.
    if (visibleRows() >= arrayCount()) newTop = nullHandle();
    reload(newTop, newCursor, false);
    return result;
}

std::vector<TaskTableElement> CTaskListBox::shownRows() {
    std::vector<TaskTableElement> out;
    // h is both the place reached and the place to go on from; itemMove follows the displayed
    // order, not the handles.
    int32_t h = nullHandle();
    for (bool more = itemMove(kMoveFirst, nullHandle(), &h); more; more = itemMove(kMoveNext, h, &h))
        out.push_back(getRecNo(h));
    return out;
}

std::vector<TaskTableElement> CTaskListBox::selectedRows(bool clear) {
    std::vector<TaskTableElement> out;
    const std::unique_ptr<HandleBag> bag = getSelectionBag(clear);
    for (int32_t h = 0; h < arrayCount(); ++h)
        if (bag->search(h)) out.push_back(getRecNo(h));
    return out;
}

// The task list as the windows show it: the rows of TaskListRows in an
// array-backed list with the five columns of the task table, sorted by the
// user id at first and by any column whose header the user clicks.
#pragma once

#include <vector>

#include "tasks/ezlist.h"
#include "tasks/tasklistrows.h"

class CTaskListBox : public EZList_Array {
public:
    static constexpr int kControlId = 1058;

    // programFilter and anyUser as TaskListRows takes them; a null tracker is
    // the process's. Fills the rows and sorts them by the user id.
    CTaskListBox(ListMetrics& metrics, int programFilter, bool anyUser, TaskTrackingClient* tracker = nullptr,
                 bool conflictsMode = false, const TaskTableElement& startingRow = {});

    TaskListRows& rows() { return rows_; }
    const TaskListRows& rows() const { return rows_; }
    // What the fill at construction answered (1: no conflicting row).
    int firstFill() const { return firstFill_; }
    // Refills the rows (TaskListRows::fillArray's answer).
    int fillArray() { return rows_.fillArray(tracker_); }
    // Takes the view and (when 0 or more) the filter and refills. restart:
    // from the first row; else the rows at the top and under the cursor stay
    // where they are found again.
    int listChanged(bool restart, bool oneRowPerLogin, int programFilter);
    TaskTableElement getRecNo(int32_t handle) const { return rows_.getRecNo(size_t(handle)); }
    // The rows in the order shown.
    std::vector<TaskTableElement> shownRows();
    // The selected rows in handle order; clear: the selection goes.
    std::vector<TaskTableElement> selectedRows(bool clear);

    int32_t arrayCount() override { return int32_t(rows_.rows().size()); }
    void drawRow(int32_t handle, int rowNo, bool selected) override;
    bool allowRangeSel() override { return true; }
    bool allowToggleSel() override { return true; }
    bool allowColumnSizing() override { return true; }

private:
    TaskTrackingClient* tracker_;
    TaskListRows rows_;
    int firstFill_ = 0;
};

// The windows of the task tracking: the conflicting-activities list a task
// waits in while other users' activities block it, and the task dialogs that
// the trackers reach through the tasks library's dialog interface.
#pragma once

#include <QDialog>
#include <functional>

#include "tasks/hvtask.h"
#include "tasks/tasklistrows.h"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace qtui {

// "Conflicting Activities": the activities that keep a task from starting,
// refreshed every five seconds. It ends by itself (OK) once none is left and
// with Cancel when the user gives up; with a database server the user may ask
// the others to finish ("Notify Users").
class ConflictListDialog : public QDialog {
    Q_OBJECT

public:
    // lockOut: the task has registered its lock-out and waits for the users
    // already in to leave.
    ConflictListDialog(TaskTrackingClient* tracker, const TaskTableElement& startingRow, bool lockOut,
                       QWidget* parent = nullptr);
    ~ConflictListDialog() override;

    // ui::IDOK at once, never shown, when nothing conflicts now; else the
    // modal run: ui::IDOK once no conflict is left, ui::IDCANCEL when the
    // user cancels.
    int run();
    // Whether the first look found no conflict.
    bool doneAtStart() const { return doneAtStart_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* noteLabel() const { return note_; }
    QTreeWidget* list() const { return list_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* notifyButton() const { return notify_; }  // null without a database server
    const TaskListRows& rows() const { return rows_; }

    // An OK command (the Enter key) cancels: only the list itself says done.
    void accept() override;
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showRows();
    void onTimer();
    void noConflicts();
    void notifyUsers();
    void layOut();

    TaskTrackingClient* tracker_;
    TaskListRows rows_;
    std::vector<TaskTableElement> shown_;  // the rows in the list's order
    TaskListRefresh refresh_;
    bool lockOut_;
    bool busy_ = false;
    bool doneAtStart_ = false;
    bool layoutReady_ = false;
    double headingPoints_ = 0;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* notify_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The task dialogs as windows. The active-user list is the headless one's
// still; closing the owner goes through the closer given.
class QtTaskDialogs : public TaskDialogs {
public:
    int conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t programId, int mode,
                     const void* owner) override;
    void activeUserList(int mode, const void* parent) override;
    // Runs the closer on the user-interface thread, after the current event.
    void postClose(const void* owner) override;

    std::function<void()> closeOwner;

private:
    HeadlessTaskDialogs headless_;
};

}  // namespace qtui

// The windows of the task tracking: the conflicting-activities list a task
// waits in while other users' activities block it, and the task dialogs that
// the trackers reach through the tasks library's dialog interface.
#pragma once

#include <QDialog>
#include <functional>

#include <memory>

#include "tasks/hvtask.h"
#include "tasks/tasklistbox.h"

class QLabel;
class QPushButton;
class QTimer;
class QCheckBox;
class QRadioButton;

namespace qtui {

class ListControl;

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
    // Told of the dialog once it is set up and about to show (the owner
    // window's notice); not when nothing conflicts at start.
    void setShownNotice(std::function<void(QWidget*)> notice) { shownNotice_ = std::move(notice); }
    // Whether the first look found no conflict.
    bool doneAtStart() const { return doneAtStart_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* noteLabel() const { return note_; }
    ListControl* list() const { return list_; }
    CTaskListBox* listBox() const { return box_.get(); }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* notifyButton() const { return notify_; }  // null without a database server

    // An OK command (the Enter key) cancels: only the list itself says done.
    void accept() override;
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void onTimer();
    void noConflicts();
    void notifyUsers();
    void layOut();

    TaskTrackingClient* tracker_;
    TaskTableElement startingRow_;
    TaskListRefresh refresh_;
    bool lockOut_;
    bool busy_ = false;
    bool doneAtStart_ = false;
    bool layoutReady_ = false;
    double headingPoints_ = 0;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
    ListControl* list_ = nullptr;
    std::unique_ptr<CTaskListBox> box_;  // over the control's fonts: goes before it
    QPushButton* cancel_ = nullptr;
    QPushButton* notify_ = nullptr;
    QTimer* timer_ = nullptr;
    std::function<void(QWidget*)> shownNotice_;
};

// "Active User List": who is logged in and what each program run does,
// refreshed every five seconds (not while the user holds a selection of
// several rows); a manager resets the rows of programs that are gone.
class ActiveUserListDialog : public QDialog {
    Q_OBJECT

public:
    // programFilter: a program id, 0 all programs, -1 or -2 the summary view
    // (with Reset for everybody). Null tracker: the process's.
    ActiveUserListDialog(int programFilter, TaskTrackingClient* tracker = nullptr, QWidget* parent = nullptr);
    ~ActiveUserListDialog() override;

    ListControl* list() const { return list_; }
    CTaskListBox* listBox() const { return box_.get(); }
    QPushButton* resetButton() const { return reset_; }  // null when the user may not reset
    QPushButton* closeButton() const { return close_; }
    QRadioButton* detailButton() const { return detail_; }
    QRadioButton* summaryButton() const { return summary_; }
    QCheckBox* allSystemsBox() const { return allSystems_; }
    // The size the window takes without a usable stored rectangle.
    QSize defaultSize() const;
    // The reset of the selected rows, as the Reset button runs it.
    void resetSelected();
    // The refresh timer's work (every 100 ms): a refill when five seconds
    // have passed and the user does not hold several rows.
    void tick();

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onViewChanged();

    TaskTrackingClient* tracker_;
    int programFilter_;
    TaskListRefresh refresh_;
    bool busy_ = false;
    int cx_ = 1, cy_ = 1;  // the dialog font's average character width and height
    int leftLimit_ = 0;    // the button row's left limit
    ListControl* list_ = nullptr;
    std::unique_ptr<CTaskListBox> box_;  // over the control's fonts: goes before it
    QRadioButton* detail_ = nullptr;
    QRadioButton* summary_ = nullptr;
    QCheckBox* allSystems_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* help_ = nullptr;
    QTimer* timer_ = nullptr;
};

// "Active User List - Reset Confirmation": Reset Now (the result 4) only once
// all three procedures are confirmed.
class ResetDialog : public QDialog {
    Q_OBJECT

public:
    explicit ResetDialog(QWidget* parent = nullptr);
    QCheckBox* check(int i) const { return checks_[i]; }
    QPushButton* resetNowButton() const { return resetNow_; }
    QLabel* warningLabel() const { return warning_; }

private:
    QLabel* warning_ = nullptr;
    QCheckBox* checks_[3] = {};
    QPushButton* resetNow_ = nullptr;
};

// The task dialogs as windows; closing the owner goes through the closer given.
class QtTaskDialogs : public TaskDialogs {
public:
    int conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t programId, int mode,
                     const void* owner) override;
    // The active-user list with the mode as its program filter.
    void activeUserList(int mode, const void* parent) override;
    // Runs the closer on the user-interface thread, after the current event.
    void postClose(const void* owner) override;

    std::function<void()> closeOwner;
    // The owner of a conflicting-activities wait learns its dialog as it shows.
    // The wizard, the only owner, takes no such notice: none is assigned.
    std::function<void(const void* owner, QWidget* dialog)> conflictShown;
};

}  // namespace qtui

// The process's task tracker: its registry, flags, server link and dialogs, and the wizard's own task.
#include "tasks/hvtask.h"

#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "tasks/hvtask_internal.h"
#include "tasks/instmon.h"
#include "tasks/reaper.h"
#include "ui/interaction.h"

#include <utility>

// Holds the process-wide state of task tracking and runs the wizard's own conversion task on top
// of it. The current tracker, the run flags, the installed dialogs and the server-link answer are
// single shared objects reached through small accessors. beginConversionTask picks the tracker
// class by the server link, publishes the tracker, logs the run in and starts the task.
// endConversionTask takes the same tracker back through getTaskTracking, so the two calls belong
// together as a pair.
HV_IMPLEMENT_DYNAMIC(TaskTrackingClient, BaseTaskTracking)

namespace {
TaskTrackingClient* gTracker = nullptr;
HeadlessTaskDialogs gHeadless;
TaskDialogs* gDialogs = nullptr;
std::function<bool()> gConnected;
}  // namespace

namespace tasktracking {
void checkFailed(const char* text) { assertFailed(HV_CONSISTENCY_CHK, text, __FILE__, __LINE__); }
}  // namespace tasktracking

using namespace tasktracking;

// Id 0 is answered before the switch because its text depends on the running program. An unknown
// id gives an empty string, not an error.
std::string getTaskDescText(int32_t taskId) {
    if (taskId == 0) return getProgramName() + " System Menu";
    // The program's own task strings.
    switch (taskId) {
        case 57346:
            return "Migrata";
        case kLoggingInTask:
            return "Logging In";
        default:
            return {};
    }
}

void registerTaskClasses() {
    AfxClassInit(TaskTableElement::GetThisClass());
    AfxClassInit(TaskTrackingServer::GetThisClass());
    registerStatusRecordClasses();
    registerInstMonClasses();
}

TaskTrackingClient* getTaskTracking() { return gTracker; }
void setTaskTracking(TaskTrackingClient* tracker) { gTracker = tracker; }

TaskRunFlags& taskRunFlags() {
    static TaskRunFlags flags;
    return flags;
}

void setServerServiceConnected(std::function<bool()> connected) { gConnected = std::move(connected); }
// The emptiness test comes first because calling an empty std::function throws; with nothing
// installed the answer is false.
bool serverServiceConnected() { return gConnected && gConnected(); }

void setTaskDialogs(TaskDialogs* dialogs) { gDialogs = dialogs; }
TaskDialogs& taskDialogs() { return gDialogs ? *gDialogs : gHeadless; }

int HeadlessTaskDialogs::conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t, int,
                                      const void*) {
    ++conflictLists;
    // The table is read before the cancel test, so a wait that clears on its last turn still
    // answers OK. With cancelAfter 2 and a lasting conflict, turns 0 and 1 sleep and turn 2
    // cancels, which leaves refreshes three higher. A null table counts as no conflict.
    for (int turn = 0;; ++turn) {
        std::unique_ptr<TaskTrackingServer> conflicts(
            tracker.getFilteredTaskTable(0, true, true, false, row, nullptr));
        ++refreshes;
        if (!conflicts || conflicts->getElementCount() == 0) return ui::IDOK;
        if (cancelAfter >= 0 && turn >= cancelAfter) return ui::IDCANCEL;
        platform::clock().sleep(5000);
    }
}

// ---------------------------------------------------------------------------
// The wizard's task.

bool beginConversionTask(const void* sheet, TaskCommandChannel* channel) {
    HV_TRACE("beginConversionTask");
    std::unique_ptr<TaskTrackingClient> tracker;
    // Without a channel to carry them the server's table commands could only fail.
    if (channel && serverServiceConnected())
        tracker = std::make_unique<TaskTrackingClient>(int16_t(20), sheet, channel);
    else
        tracker = std::make_unique<TaskTracking>(int16_t(20), sheet);
    // The global pointer does not own; until the release below the local unique_ptr still deletes
    // the tracker on every early exit.
    setTaskTracking(tracker.get());
    bool ok = tracker->taskRecordWritten();
    if (ok) {
        TaskStartRec conversion;
        conversion.taskId = 57346;
        conversion.multSingExcl = 'O';
        conversion.readWrite = 'W';
        ok = tracker->startTask(&conversion, false, nullptr, false, nullptr) == 0;
    }
    if (!ok) {
        // Cleared before the return destroys the tracker, so getTaskTracking cannot hand out a
        // dangling pointer.
        setTaskTracking(nullptr);
        return false;
    }
    // From here the global pointer is the only hold on the tracker, and endConversionTask must
    // delete it.
    tracker.release();
    return true;
}

void endConversionTask() {
    // Takes ownership back, so the tracker is deleted when this function returns, after the task
    // has ended and the global pointer is cleared. A second call finds null and does nothing.
    std::unique_ptr<TaskTrackingClient> tracker(getTaskTracking());
    if (!tracker) return;
    tracker->endTask(57346, true, 0);
    setTaskTracking(nullptr);
}

/*
 * Records the conversion run in the shared task table and notes which systems are present.
 * Tracking starts with taskRecordWritten; until that succeeds, startTask answers 1 and endTask
 * does nothing. Tasks other than CONV_TASK_ID are passed to the shared tracker.
 */
#include "wizard/convtask.h"

#include "tasks/hvtask.h"
#include "wizard/status.h"

ConvTaskTracking::ConvTaskTracking(const void* owner, TaskCommandChannel* channel)
    : owner_(owner), channel_(channel) {}

ConvTaskTracking::~ConvTaskTracking() {
    // A run that ends without ending its task still leaves the table.
    if (begun_) endConversionTask();
}

bool ConvTaskTracking::taskRecordWritten() {
    // A failed attempt leaves begun_ false, so the next call tries again.
    if (!begun_) begun_ = beginConversionTask(owner_, channel_);
    return begun_;
}

int ConvTaskTracking::startTask(int taskId, char mode, char readWrite) {
    // The conversion's own task is not started here; the answer only tells whether it has begun.
    if (taskId == CONV_TASK_ID) return begun_ ? 0 : 1;
    TaskTrackingClient* tracker = begun_ ? getTaskTracking() : nullptr;
    if (!tracker) return 1;
    TaskStartRec rec;
    rec.taskId = taskId;
    rec.multSingExcl = mode;
    rec.readWrite = readWrite;
    return tracker->startTask(&rec, false, owner_, false, nullptr);
}

void ConvTaskTracking::endTask(int taskId, int notify) {
    if (!begun_) return;
    if (taskId == CONV_TASK_ID) {
        endConversionTask();
        // Keeps the destructor from ending the task twice.
        begun_ = false;
        return;
    }
    if (TaskTrackingClient* tracker = getTaskTracking()) tracker->endTask(taskId, notify != 0, 0);
}

void readInstalledSystems() {
    InstalledSystems& s = installedSystems();
    s.billing = systemPresent(1);
    s.practice = systemPresent(2);
    s.ledger = systemPresent(4);
    s.trust = systemPresent(5);
    s.payables = systemPresent(6);
}

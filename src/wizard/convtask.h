// The conversion's place in the suite's task table: the wizard's tracker
// logs the run in and holds task 57346 super-exclusively while it converts,
// so that no other program of the suite works on the data meanwhile.
#pragma once

#include "wizard/sheet.h"

class TaskCommandChannel;

// The wizard's tracker over the suite's task tracking: the server service's
// table when the install-monitor client is connected, else the task file.
class ConvTaskTracking : public ConvTaskTracker {
public:
    // The owner is the window the task dialogs belong to; the channel carries
    // the server service's table commands (none without a server service).
    explicit ConvTaskTracking(const void* owner = nullptr, TaskCommandChannel* channel = nullptr);
    ~ConvTaskTracking() override;
    ConvTaskTracking(const ConvTaskTracking&) = delete;
    ConvTaskTracking& operator=(const ConvTaskTracking&) = delete;

    // Logs the run in and starts the conversion task in one step, so that no
    // other run can slip in between; false when either was refused.
    bool taskRecordWritten() override;
    // The conversion task was started with the log-in; any other task is
    // started beside it.
    int startTask(int taskId, char mode, char readWrite) override;
    // Ending the conversion task logs the run out.
    void endTask(int taskId, int notify) override;

private:
    const void* owner_;
    TaskCommandChannel* channel_;
    bool begun_ = false;
};

// Sets the task tracking's installed systems from the data folder: every
// system that is there at all (systemPresent).
void readInstalledSystems();

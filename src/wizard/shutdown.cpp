#include "wizard/shutdown.h"

#include "conversion/removeconv.h"

namespace {
void call(const std::function<void()>& f) {
    if (f) f();
}
}  // namespace

void convShutDown(int result, std::unique_ptr<ConvTaskTracker> tracker, const ShutdownServices& services) {
    call(services.commitTracking);
    if (result == SHEET_ENDED_AT_START) {
        // The sheet ended the task itself where it had started it.
        call(services.closeDatabase);
        tracker.reset();
        return;
    }
    if (tracker) tracker->endTask(CONV_TASK_ID, 1);
    tracker.reset();
    call(services.deleteCatalogue);
    call(services.closeDatabase);
    call(services.disconnect);
    // Without a server the task table was the local file; it goes with the version-15 leftovers.
    if (!services.serverConfigured) hvRemoveConv("hvtask.dat", 0);
}

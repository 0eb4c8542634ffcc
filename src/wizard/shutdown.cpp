#include "wizard/shutdown.h"

#include "conversion/removeconv.h"
#include "platform/paths.h"

namespace {
void call(const std::function<void()>& f) {
    if (f) f();
}

// A folder that held nothing at the start holds no data of the suite: the
// files the start made in it (the settings file with the folder's id, the
// system lock file and the task file, wherever it went) serve no program.
void removeStartFiles() {
    const std::string oldTaskFile = std::string(CONV_OLD_FOLDER) + "\\hvtask.dat";
    for (const std::string& name :
         {std::string("hvcfg.dat"), std::string("hvilock.dat"), std::string("hvtask.dat"), oldTaskFile})
        platform::deleteFile(name);
    // Only when the task file was all it held.
    platform::removeDirectory(CONV_OLD_FOLDER);
}
}  // namespace

void convShutDown(int result, std::unique_ptr<ConvTaskTracker> tracker, const ShutdownServices& services) {
    call(services.commitTracking);
    if (result == SHEET_ENDED_AT_START) {
        // The sheet ended the task itself where it had started it.
        call(services.closeDatabase);
        tracker.reset();
        if (services.folderEmptyAtStart) removeStartFiles();
        return;
    }
    if (tracker) tracker->endTask(CONV_TASK_ID, 1);
    tracker.reset();
    call(services.deleteCatalogue);
    call(services.closeDatabase);
    call(services.disconnect);
    // Without a server the task table was the local file; it goes with the version-15 leftovers.
    if (services.folderEmptyAtStart)
        removeStartFiles();
    else if (!services.serverConfigured)
        hvRemoveConv("hvtask.dat", 0);
}

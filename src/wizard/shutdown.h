// How the program ends after the wizard: what it set up is taken down in an
// order that depends on whether the wizard ended itself while starting.
#pragma once

#include <functional>
#include <memory>

#include "wizard/sheet.h"

struct ShutdownServices {
    std::function<void()> commitTracking;   // commits the run's feature-use records
    std::function<void()> deleteCatalogue;  // the practice-management catalogue
    std::function<void()> closeDatabase;
    std::function<void()> disconnect;  // from the suite's server service
    // The task table was the suite's server service's (the start connected to
    // it), so there is no local task file to move aside.
    bool serverConfigured = false;
    // The data folder held nothing when the program started (dataFolderEmpty):
    // the settings file, the lock file and the task file the start made there
    // go again, rather than a task file kept in "HVV15OLD" of a folder with no data.
    bool folderEmptyAtStart = false;
};

// result: the wizard's modal result; the tracker is deleted here.
void convShutDown(int result, std::unique_ptr<ConvTaskTracker> tracker, const ShutdownServices& services);

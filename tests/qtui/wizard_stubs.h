// Stand-ins for the wizard window's tests: a tracker that grants everything
// and a backup that never runs.
#pragma once

#include "wizard/convbackup.h"
#include "wizard/sheet.h"

namespace qtui_test {

struct YesTracker : ConvTaskTracker {
    bool taskRecordWritten() override { return true; }
    int startTask(int, char, char) override { return 0; }
    void endTask(int, int) override {}
};

struct NoBackup : ConvBackupRunner {
    Result run() override { return Result::NotStarted; }
};

}  // namespace qtui_test

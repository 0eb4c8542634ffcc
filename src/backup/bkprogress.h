// What a backup or restore run shows while it works: the progress window's
// labels, two bars, one check mark per system and the Abort button. The window
// itself belongs to the dialogs; the runs and the engine's events talk to this
// interface. HeadlessBackupProgress keeps the state and records every change,
// for runs without a window and for tests.
#pragma once

#include <array>
#include <string>
#include <vector>

class BackupRestore;

class BackupProgressView {
public:
    virtual ~BackupProgressView() = default;
    // The current-system label and bar.
    virtual void setCurrentLabel(const std::string& text) = 0;
    virtual std::string currentLabel() const = 0;
    virtual void setCurrentBar(int percent) = 0;
    // The overall label and bar.
    virtual void setOverallLabel(const std::string& text) = 0;
    virtual void setOverallBar(int percent) = 0;
    // The check mark of a system (program id 0 to 6) in the backup column, or in
    // the restore column during a restore proper. Called at most once per
    // system and column.
    virtual void setProgCheck(int system, bool restoreColumn) = 0;
    virtual void enableAbort(bool enable) = 0;
    // Lets waiting window messages through (Abort, repainting).
    virtual void pump() = 0;
    // The run the window shows: its systems choose the rows, and Abort sets
    // its aborted flag. Null once the run has ended.
    virtual void attachRun(BackupRestore*) {}
    // Hides the current-system label and bar once the run is over.
    virtual void hideCurrent() {}
};

class HeadlessBackupProgress : public BackupProgressView {
public:
    void setCurrentLabel(const std::string& text) override;
    std::string currentLabel() const override { return current_; }
    void setCurrentBar(int percent) override;
    void setOverallLabel(const std::string& text) override;
    void setOverallBar(int percent) override;
    void setProgCheck(int system, bool restoreColumn) override;
    void enableAbort(bool enable) override;
    // Counts, and lets the installed user interface handle its waiting messages.
    void pump() override;
    void hideCurrent() override;

    // Every change in order: "label <text>", "bar <n>", "overall <text>",
    // "total <n>", "check <id>" or "restore check <id>", "abort on|off",
    // "current hidden". A bar set to the value it already shows, with no label
    // set since, is not a change.
    std::vector<std::string> events;
    std::string overall;
    int currentBar = 0, overallBar = 0;
    std::array<bool, 7> backupChecks{}, restoreChecks{};
    bool abortEnabled = true;
    int pumps = 0;
    bool currentShown = true;

private:
    std::string current_;
    bool barNew_ = true, totalNew_ = true;  // a bar's next value is recorded even when the same
};

// The wizard sheet's own work: before the first page shows it registers the
// conversion as the suite's one super-exclusive task, puts back what an earlier
// run or an unfinished restore left, and works out each system's status. It
// keeps the installation page's status lines and the flags the pages share.
// Task tracking, the conversion's restore and the backup runs are reached
// through the interfaces below.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wizard/lastpage.h"

// What the wizard needs of the suite's task tracking.
class ConvTaskTracker {
public:
    virtual ~ConvTaskTracker() = default;
    // False when the running user could not be registered.
    virtual bool taskRecordWritten() = 0;
    // 0 when the task was started; otherwise the tracker has told the user why.
    virtual int startTask(int taskId, char mode, char readWrite) = 0;
    virtual void endTask(int taskId, int notify) = 0;
};

inline constexpr int CONV_TASK_ID = 57346;
// The modal result of a wizard that ended itself while starting.
inline constexpr int SHEET_ENDED_AT_START = 4;
// The modal result of a wizard closed as its window's Close does.
inline constexpr int SHEET_CLOSED = 0;
inline constexpr const char* CONV_ARCHIVE_PATH = "backup\\MIGRAT16\\migrat16.arq";

// The conversion's restore dialog, run modally.
class ConvRestoreRunner {
public:
    enum class Result { Completed, Failed, Cancelled };
    virtual ~ConvRestoreRunner() = default;
    virtual Result run() = 0;
    // The data-folder paths the last completed restore put back.
    virtual std::vector<std::string> restoredFiles() = 0;
};

// The backup runs' record of a restore that stopped half-way.
class InterruptedRestore {
public:
    virtual ~InterruptedRestore() = default;
    virtual bool pending() = 0;
    // Finishes the restore; false when it could not.
    virtual bool finish() = 0;
};

class ConvSheetView {
public:
    virtual ~ConvSheetView() = default;
    virtual void endDialog(int result) = 0;
};

struct ConvSheetServices {
    std::function<std::unique_ptr<ConvTaskTracker>()> makeTracker;
    ConvRestoreRunner* restore = nullptr;
    InterruptedRestore* interruptedRestore = nullptr;  // may be null
};

// After a completed restore of the conversion's backup: what the interrupted
// run made that the archive does not hold ("_15" copies, files of its systems
// the archive lacks) moves into the second old-files folder, and the run
// marker goes, so the next run converts every file again.
void clearInterruptedRun(const std::vector<std::string>& restoredFiles);

class ConvSheet : public ConvSheetInfo {
public:
    ConvSheet(ConvSheetView& view, ConvSheetServices services);
    ~ConvSheet() override;

    // Always true; when the wizard cannot go on it has ended the dialog with 4.
    bool OnInitDialog();
    // False while the conversion runs: the window's Close is ignored then.
    bool closeAllowed() const { return !running_; }
    // The help topic of a page (0 first to 4 completion); while the run goes
    // on always the run's own, 1901. 0 for no page.
    int helpTopic(int page) const {
        if (running_) return 1901;
        return page >= 0 && page <= 4 ? 131178 + page : 0;
    }

    std::string getStatStr(int system) override;
    void setStatStr(int system, const std::string& text);
    bool restoredAtStart() override { return restored_; }
    bool resumedAtStart() override { return resumed_; }
    // At the run's end, work that waited for it is queued for the user-interface thread.
    void setConversionRunning(bool running) override;
    bool conversionRunning() const { return running_; }
    // Runs the work now, or once the running conversion has ended; work still
    // queued when the sheet goes is dropped.
    void whenRunEnds(std::function<void()> work);

    // The tracker, owned by the application from the end of the modal run.
    std::unique_ptr<ConvTaskTracker> takeTracker() { return std::move(tracker_); }
    ConvTaskTracker* tracker() { return tracker_.get(); }
    int endedWith() const { return ended_; }

private:
    void endAtStart(bool taskStarted);
    ConvSheetView& view_;
    ConvSheetServices services_;
    std::unique_ptr<ConvTaskTracker> tracker_;
    std::array<std::string, 7> stat_;
    bool running_ = false;
    std::vector<std::function<void()>> afterRun_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted work checks it
    bool restored_ = false;
    bool resumed_ = false;
    int ended_ = 0;
};

// Progress of a long file operation, above all the engine's rebuild of a data
// file and its indexes: which file of how many, which phase, how many records of
// the phase, and two progress bars. The window that shows it derives from it and
// shows what it is told through the show hooks; between startReorgProg and
// endReorgProg the engine's rebuild reports reach the current object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "dialogs/twirler.h"
#include "records/ticktimer.h"

class ReorgProgress {
public:
    ReorgProgress() = default;
    virtual ~ReorgProgress();
    ReorgProgress(const ReorgProgress&) = delete;
    ReorgProgress& operator=(const ReorgProgress&) = delete;

    void startReorgProg();
    void endReorgProg(bool hide);
    void setRebuildCallback();
    void setTotFiles(int32_t n);
    void setFilePhases(int32_t n);
    void setFileName(const std::string& text) { fileLabel = text; }
    void stepFile();
    void doTimer(int32_t id);
    // Record progress that the caller counts itself (a copy record by record):
    // the phase's record total, the current record, the start of the next phase,
    // and whether the refresh interval has passed (it restarts when it has).
    void setPhaseTotal(int32_t n) { phaseTotal_ = n; }
    void setRecordsDone(int32_t n) { recordsDone_ = n; }
    void startPhase() {
        ++curPhase_;
        recordsDone_ = 0;
    }
    bool refreshDue();
    virtual void rebuildCallBack(int64_t value, int event, const std::string& text);

    // Where the window keeps room for the spinner: the surface it is drawn on
    // and its place there. No surface: no spinner.
    struct SpinnerPlace {
        TwirlerView* view = nullptr;
        int x = 0;
        int y = 0;
    };
    virtual SpinnerPlace spinnerPlace() { return {}; }
    // The window calls doTimer with timerId() every timerPeriodMs while running.
    static constexpr int32_t timerPeriodMs = 333;
    const Twirler* spinner() const { return spinner_.get(); }

    // The reindex log (not owned); null: no logging.
    void setReindexLog(std::FILE* log) { reindexLog_ = log; }
    void setKeepPhaseLabel(bool on) { keepPhaseLabel_ = on; }

    // What the window shows.
    std::string phaseLabel, fileLabel, recordLabel, fileCountLabel;
    int64_t fileBarPos = 0, fileBarRange = 100;
    int64_t overallBarPos = 0, overallBarRange = 100;
    bool barsShown = false;
    bool spinnerPlaceShown = false;  // the placeholder itself, never shown while running

    int32_t phaseTotal() const { return phaseTotal_; }
    int32_t recordsDone() const { return recordsDone_; }
    int32_t currentPhase() const { return curPhase_; }
    int32_t currentFile() const { return curFile_; }
    int32_t logMessageCount() const { return logCount_; }
    const std::string& phaseText() const { return phaseText_; }
    int32_t timerId() const { return timerId_; }

protected:
    void hideProgress(bool show);

private:
    int32_t phaseTotal_ = 0;
    int32_t phases_ = 0;
    int32_t totFiles_ = 0;
    int32_t recordsDone_ = 0;
    int32_t curPhase_ = 0;
    int32_t curFile_ = 0;
    bool keepPhaseLabel_ = false;
    std::string phaseText_;
    int32_t logCount_ = 0;
    int32_t timerId_ = 0;
    void pumpAndTurn();
    std::unique_ptr<TickTimer> refresh_;
    std::unique_ptr<Twirler> spinner_;
    std::FILE* reindexLog_ = nullptr;
};

// The current progress object that receives the engine's rebuild reports.
ReorgProgress* currentReorgProgress();

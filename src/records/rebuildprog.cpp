/*
 * Turns the engine's rebuild reports and a caller's own record counts into labels and bar
 * positions. startReorgProg makes the object current and registers processCallback with the engine
 * session. Reports then reach rebuildCallBack, which mainly updates counters, while doTimer turns
 * those counters into labels and bars and pumps the user interface. For a new file, stepFile has
 * to come before setFilePhases, because it zeroes the phase count. endReorgProg stops the timers
 * and takes the callback away again.
 */
#include "records/rebuildprog.h"

#include <cstring>

#include "platform/clock.h"
#include "records/ctengine.h"
#include "runtime/globals.h"
#include "ui/interaction.h"

namespace {

ReorgProgress* gCurrent = nullptr;
constexpr uint32_t kRefreshMs = 300;
constexpr int kSpinnerDelayMs = 500;
constexpr int kSpinnerIntervalMs = 200;
constexpr int32_t kTimerId = 1;

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The engine is given a plain function, so the target object is found through gCurrent; a report
// that arrives when there is none is dropped. The flag in gv is up while the report is handled,
// which includes events pumped from there.
void processCallback(int64_t value, char event, const std::string& text) {
    if (!gCurrent) return;
    gv->gvInProgressTimer = 1;
    gCurrent->rebuildCallBack(value, static_cast<unsigned char>(event), text);
    gv->gvInProgressTimer = 0;
}

}  // namespace

ReorgProgress* currentReorgProgress() { return gCurrent; }

ReorgProgress::~ReorgProgress() {
    // An object that is no longer current must not cut off the one that took over from it.
    if (gCurrent == this) gCurrent = nullptr;
    refresh_.reset();
    spinner_.reset();
    reindexLog_ = nullptr;
}

void ReorgProgress::pumpAndTurn() {
    ui::interaction().doEvents();
    if (spinner_) spinner_->poll();
}

void ReorgProgress::hideProgress(bool show) {
    phaseLabel.clear();
    fileLabel.clear();
    recordLabel.clear();
    fileCountLabel.clear();
    barsShown = show;
    spinnerPlaceShown = false;
}

void ReorgProgress::startReorgProg() {
    hideProgress(true);
    refresh_ = std::make_unique<TickTimer>(kRefreshMs, true);
    timerId_ = kTimerId;
    const SpinnerPlace place = spinnerPlace();
    if (place.view && !spinner_) {
        spinner_ =
            std::make_unique<Twirler>(*place.view, place.x, place.y, kSpinnerDelayMs, kSpinnerIntervalMs);
        spinner_->start();
    }
    // From -1, stepFile arrives at file 0, so the caller's next stepFile shows file 1. For file 0
    // it leaves the overall bar at -100, which is why both positions are set to 0 after it.
    curFile_ = -1;
    stepFile();
    fileBarPos = 0;
    overallBarPos = 0;
    setRebuildCallback();
}

void ReorgProgress::endReorgProg(bool hide) {
    // With id 0 doTimer ignores a late tick, and without the refresh timer rebuildCallBack returns
    // at once.
    timerId_ = 0;
    refresh_.reset();
    if (hide) hideProgress(false);
    spinner_.reset();
    gCurrent = nullptr;
    if (engine::Session* s = ctSession()) s->setRebuildCallback(nullptr);
}

void ReorgProgress::setRebuildCallback() {
    gCurrent = this;
    if (engine::Session* s = ctSession()) s->setRebuildCallback(processCallback, 100);
}

void ReorgProgress::setTotFiles(int32_t n) {
    totFiles_ = n;
    curFile_ = 0;
    logCount_ = 0;
    // Wide: a range of 16 bits runs out from 328 files on.
    overallBarRange = n == 1 ? 100 : int64_t(n) * 100;
}

void ReorgProgress::setFilePhases(int32_t n) {
    phases_ = n;
    curPhase_ = 0;
    recordsDone_ = 0;
}

void ReorgProgress::stepFile() {
    ++curFile_;
    phaseTotal_ = phases_ = recordsDone_ = curPhase_ = 0;
    phaseText_.clear();
    char text[64];
    std::snprintf(text, sizeof text, "File: %d of %d", curFile_, totFiles_);
    fileCountLabel = text;
    phaseLabel.clear();
    fileBarPos = 0;
    // A file is worth 100 units and the bar counts finished files: file 3 starts at 200.
    overallBarPos = int64_t(curFile_) * 100 - 100;
}

void ReorgProgress::rebuildCallBack(int64_t value, int event, const std::string& text) {
    if (!refresh_) return;
    const bool building = startsWith(phaseText_, "Building index #");
    const bool writing = startsWith(phaseText_, "Writing index");
    switch (event) {
        case 'c':
            if (value != 0) phaseTotal_ = int32_t(value);
            break;
        case 'd':
        case 'i':
            if (value != 0) {
                // Building and writing an index share one phase, since the "Writing index" message
                // starts none. With 1000 records, a report of 600 gives 300 while building and 800
                // while writing.
                if (building)
                    recordsDone_ = int32_t(value / 2);
                else if (writing)
                    recordsDone_ = int32_t(value / 2 + phaseTotal_ / 2);
                else
                    recordsDone_ = int32_t(value);
                if (value == phaseTotal_) doTimer(timerId_);
            }
            break;
        case 'l':
            if (!text.empty()) {
                if (!reindexLog_) return;
                std::fputs(text.c_str(), reindexLog_);
            }
            if (value != 0) ++logCount_;
            break;
        case 'm':
            phaseText_ = text;
            if (startsWith(text, "Building index #") || text == "Checking space from deleted records." ||
                text == "Rebuilding data file...") {
                recordsDone_ = 0;
                ++curPhase_;
            }
            break;
        case 'p':
            // The value counts thousandths of the phase: 250 with a total of 5000 gives record
            // 1250.
            if (value != 0) recordsDone_ = int32_t(int64_t(phaseTotal_) * value / 1000);
            break;
        default:
            break;
    }
    // Tested again because events pumped by doTimer above may have ended the progress and released
    // the timer.
    if (refresh_ && refresh_->expired()) pumpAndTurn();
}

bool ReorgProgress::refreshDue() { return refresh_ && refresh_->expired(); }

void ReorgProgress::doTimer(int32_t id) {
    if (id != timerId_ || timerId_ == 0) return;
    if (phaseTotal_ != 0) {
        // With four phases of 1000 records, record 500 of phase 2 gives 1500 of 4000. For file 3
        // of several, the overall bar then stands at 300 + 37 - 100 = 237.
        const int64_t done = int64_t(curPhase_ - 1) * phaseTotal_ + recordsDone_;
        const int64_t all = int64_t(phaseTotal_) * phases_;
        char text[96];
        std::snprintf(text, sizeof text, "Record: %ld of %ld", long(recordsDone_), long(phaseTotal_));
        recordLabel = text;
        fileBarRange = all;
        fileBarPos = done;
        if (totFiles_ > 1) {
            // With no phases set there is nothing to divide by.
            if (all == 0) return;
            overallBarPos = int64_t(curFile_) * 100 + done * 100 / all - 100;
        } else {
            overallBarRange = all;
            overallBarPos = done;
        }
    } else {
        recordLabel.clear();
    }
    if (!keepPhaseLabel_) phaseLabel = phaseText_;
    pumpAndTurn();
}

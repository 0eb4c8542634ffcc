// What the conversion engine reports to the wizard's last page while it runs:
// the step text, the progress display of files, records and index rebuilds, and
// the free-space check made before anything is touched. The last page derives
// from this class; the engine and the systems' rules reach it through
// gvLastPage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/rebuildprog.h"
#include "records/ticktimer.h"

// The per-system status words, set once when the wizard starts (bits 1 to 128).
inline constexpr int32_t CONV_STAT_CONVERT = 4;
extern int32_t gvConvStatSC;
extern int32_t gvConvStatKQ;
extern int32_t gvConvStatWB;
extern int32_t gvConvStatGL;
extern int32_t gvConvStatAP;
extern int32_t gvConvStatTR;

class ConvProgressPage : public ReorgProgress {
public:
    ConvProgressPage() = default;
    ~ConvProgressPage() override;

    // The step text under the page's title ("Converting Billing files...").
    virtual void setStepText(const std::string& text) { stepText_ = text; }
    const std::string& stepText() const { return stepText_; }

    // Record n of the current file is being converted; the display follows at
    // most every 300 ms.
    virtual void stepConvProg(int32_t n);
    // The current file's records are done, n of them: the total, which may have
    // been an estimate, becomes n and the display shows the full count at once.
    void endConvProg(int32_t n);

    // The engine ends its messages with a line feed; the reindex log, which
    // goes into the conversion log, ends its lines with CR LF.
    void rebuildCallBack(int64_t value, int event, const std::string& text) override;

    // A check reading a file whole (before the run or after a file is
    // converted) is one long wait: while it reads, the file bar shows how far
    // it got, at most every refresh interval, and the window keeps painting.
    // The display of before the check comes back at its end.
    void beginCheck();
    void showCheck(int64_t done, int64_t total);
    void endCheck();

    // Estimates the space the conversion needs on the data folder's disk and,
    // when less is free, asks whether to go on. False when the user said No.
    bool CheckAvailableDiskSpace();

protected:
    // Free bytes on the data folder's disk; negative when unknown.
    virtual double freeDiskBytes();

private:
    std::string stepText_;
    struct Shown {
        int32_t phaseTotal = 0, recordsDone = 0;
        int64_t fileBarPos = 0, fileBarRange = 100;
        std::string recordLabel;
    };
    Shown beforeCheck_;
    std::unique_ptr<TickTimer> checkTimer_;
};

// The last page while a conversion runs; null otherwise.
extern ConvProgressPage* gvLastPage;

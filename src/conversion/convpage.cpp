/*
 * Drives the progress display of a running conversion and decides beforehand whether the disk has
 * room for it. Record counts, index rebuild messages and whole-file checks all end up in the bars
 * and labels inherited from ReorgProgress. A check borrows the file bar: beginCheck saves the
 * display, showCheck moves the bar and endCheck puts the saved values back, so the three belong
 * together in that order. The space check stands apart and reads only the status words and the
 * files on disk.
 */
#include "conversion/convpage.h"

#include <algorithm>
#include <cstdio>

#include "dialogs/hvmsgbox.h"
#include "files/fileiter.h"
#include "files/hvfileutil.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

int32_t gvConvStatSC = 0;
int32_t gvConvStatKQ = 0;
int32_t gvConvStatWB = 0;
int32_t gvConvStatGL = 0;
int32_t gvConvStatAP = 0;
int32_t gvConvStatTR = 0;

ConvProgressPage* gvLastPage = nullptr;

ConvProgressPage::~ConvProgressPage() {
    // Another page may have registered itself since, and its pointer must survive this one's end.
    if (gvLastPage == this) gvLastPage = nullptr;
}

void ConvProgressPage::stepConvProg(int32_t n) {
    setRecordsDone(n);
    if (refreshDue()) doTimer(timerId());
}

// The total goes in before the count, and the last doTimer paints even when stepConvProg found no
// refresh due.
void ConvProgressPage::endConvProg(int32_t n) {
    setPhaseTotal(n);
    stepConvProg(n);
    doTimer(timerId());
}

void ConvProgressPage::rebuildCallBack(int64_t value, int event, const std::string& text) {
    const size_t n = text.size();
    // "abc\n" goes on as "abc\r\n", while text already ending in CR LF passes unchanged. The n < 2
    // test keeps a lone "\n" from reading before the start of the string.
    if (event == 'l' && n > 0 && text[n - 1] == '\n' && (n < 2 || text[n - 2] != '\r')) {
        ReorgProgress::rebuildCallBack(value, event, text.substr(0, n - 1) + "\r\n");
        return;
    }
    ReorgProgress::rebuildCallBack(value, event, text);
}

void ConvProgressPage::beginCheck() {
    // There is one saved display, so a second beginCheck before endCheck would overwrite it with
    // the check's own values.
    beforeCheck_ = {phaseTotal(), recordsDone(), fileBarPos, fileBarRange, recordLabel};
    checkTimer_ = std::make_unique<TickTimer>(timerPeriodMs, true);
    // The record display would count the bar back: it waits for the check's end.
    setPhaseTotal(0);
    fileBarRange = 1000;
    fileBarPos = 0;
}

void ConvProgressPage::showCheck(int64_t done, int64_t total) {
    if (!checkTimer_ || total <= 0 || !checkTimer_->expired()) return;
    // With 500 of 2000 done the bar stands at 500 * 1000 / 2000 = 250. A done beyond total is
    // capped at the full bar.
    fileBarPos = std::min(done, total) * fileBarRange / total;
    ui::interaction().doEvents();
}

void ConvProgressPage::endCheck() {
    checkTimer_.reset();
    setPhaseTotal(beforeCheck_.phaseTotal);
    setRecordsDone(beforeCheck_.recordsDone);
    fileBarPos = beforeCheck_.fileBarPos;
    fileBarRange = beforeCheck_.fileBarRange;
    recordLabel = beforeCheck_.recordLabel;
}

double ConvProgressPage::freeDiskBytes() { return getDiskSpaceRemaining(hvGetCWD()); }

namespace {

constexpr double kMegabyte = 1048576.0;

struct SystemFiles {
    const int32_t* status;
    const char* folder;  // below the data folder; empty: the data folder itself
    const char* pattern;
    double weight;
};

}  // namespace

bool ConvProgressPage::CheckAvailableDiskSpace() {
    HV_TRACE("LastPage::CheckAvailableDiskSpace");
    setStepText("Checking available disk space...");
    const std::string cwd = hvGetCWD();
    const double free = freeDiskBytes();
    // An unknown amount counts as 0 MB, so the question below is then asked.
    const int64_t available = free < 0 ? 0 : int64_t(free / kMegabyte);

    // Practice management keeps its files in a folder of its own and grows most.
    const SystemFiles systems[] = {
        {&gvConvStatWB, "", "w9*", 1.0}, {&gvConvStatKQ, "kqsystem", "kq*", 1.1},
        {&gvConvStatGL, "", "k9*", 1.0}, {&gvConvStatAP, "", "q9*", 1.0},
        {&gvConvStatTR, "", "f9*", 1.0}, {&gvConvStatSC, "", "hv*", 1.0},
    };
    double largest = 0;
    double total = 0;
    HVFileIter iter;
    FileIterFilter_AllFiles filesOnly;
    for (const SystemFiles& sys : systems) {
        if (*sys.status != CONV_STAT_CONVERT) continue;
        iter.findFiles(cwd + sys.folder, sys.pattern, false, filesOnly);
        const double biggest = iter.getMaxFileSize();
        if (biggest > largest) largest = biggest;
        total += iter.totalSize() * sys.weight;
    }
    setStepText("");

    // A largest file of 300 MB and a weighted total of 1000 MB give 600 + 1000 + 100 = 1700 MB.
    // The largest file enters without its weight.
    const int64_t needed = int64_t((2 * largest + total) / kMegabyte) + 100;
    if (available >= needed) return true;
    char text[512];
    std::snprintf(text, sizeof text,
                  "According to our calculations, there is not enough available disk space to do the "
                  "conversion.  The disk space available is %d MB and you need %d MB. You will need to free "
                  "%d MB before continuing. If you select 'Yes' to proceed, the conversion may not complete "
                  "properly.\n\nDo you want to continue with the conversion?",
                  int(available), int(needed), int(needed - available));
    // No is the default button, and only that answer returns false.
    return MsgBox(text, hv::MB_YESNO | hv::MB_DEFBUTTON2) != ui::IDNO;
}

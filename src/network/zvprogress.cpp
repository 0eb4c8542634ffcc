/*
 * Holds the state of a live backup as display texts, a phase number and two bar fractions, and
 * moves it through an archive or into a window's controls. The state constructors differ just in
 * the texts and the switch they preset; reading an archive overwrites those presets. setPhase
 * chooses a row of the phase table, and setPhaseProgress then turns progress within that phase
 * into overall progress, so the phase has to be set first. showIn only reads the object and skips
 * controls that the window lacks.
 */
#include "network/zvprogress.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "runtime/archive.h"

#define ZV_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

ZV_SERIAL(ZVProgress, HvObject)
ZV_SERIAL(ZVProgressPending, ZVProgress)
ZV_SERIAL(ZVProgressSaving, ZVProgress)
ZV_SERIAL(ZVProgressCleanup, ZVProgress)
ZV_SERIAL(ZVProgressValidate, ZVProgress)
ZV_SERIAL(ZVProgressDFIC, ZVProgress)
ZV_SERIAL(ZVProgressInactive, ZVProgress)
ZV_SERIAL(ZVProgressCoolDown, ZVProgress)

void registerZVProgressClasses() {
    for (const HvRuntimeClass* cls : {ZVProgress::GetThisClass(), ZVProgressPending::GetThisClass(),
                                      ZVProgressSaving::GetThisClass(), ZVProgressCleanup::GetThisClass(),
                                      ZVProgressValidate::GetThisClass(), ZVProgressDFIC::GetThisClass(),
                                      ZVProgressInactive::GetThisClass(), ZVProgressCoolDown::GetThisClass()})
        AfxClassInit(cls);
}

namespace {
// The start is the overall fraction at which the phase begins; the phase ends where the next row
// starts.
struct Phase {
    const char* name;
    double start;
};
// The row index is the phase number, so inserting a row renumbers the later phases;
// ZVProgressSaving::inStreamingOrAfter compares with 16, "Streaming Files". The starts never
// decrease, and the unnamed last row gives phase 19 an end.
constexpr Phase kPhases[ZVProgress::phaseCount + 1] = {
    {"Inactive", 0.00},
    {"Initializing", 0.00},
    {"Launching Helper Program", 0.02},
    {"Connecting to Helper Program", 0.04},
    {"Launching Livesave Program", 0.06},
    {"Connecting to Livesave Program", 0.08},
    {"Livesave Program Initializing", 0.10},
    {"Waiting for Exclusive Tasks to Finish", 0.20},
    {"Waiting for Start", 0.30},
    {"Gathering File Statistics", 0.31},
    {"Making Backup Folder", 0.32},
    {"Writing Backup Script", 0.33},
    {"Writing Restore Script", 0.34},
    {"Locking Files", 0.35},
    {"Saving Files", 0.40},
    {"Waiting for Data Streaming to Begin", 0.42},
    {"Streaming Files", 0.45},
    {"Validating Save", 0.75},
    {"Removing old backups", 0.85},
    {"Complete", 1.00},
    {"", 1.00},
};
}  // namespace

const char* ZVProgress::phaseName(int p) { return p >= 0 && p <= phaseCount ? kPhases[p].name : ""; }

// A number outside the table counts as complete, so an odd phase from an archive cannot index past
// the rows.
double ZVProgress::phaseStart(int p) { return p >= 0 && p <= phaseCount ? kPhases[p].start : 1.0; }

void ZVProgress::setLabel(int index, const std::string& text) {
    if (index >= 0 && index < 3) labels[index] = text;
}

void ZVProgress::setValue(int index, const std::string& text) {
    if (index >= 0 && index < 3) values[index] = text;
}

void ZVProgress::setBarCaption(int index, const std::string& text) {
    if (index >= 0 && index < 2) barCaptions[index] = text;
}

void ZVProgress::setStandardCaptions() {
    setLabel(0, "Status:");
    setLabel(1, "Phase:");
    setLabel(2, "Elapsed Time:");
    setBarCaption(0, "Overall:");
    setBarCaption(1, "Status:");
}

void ZVProgress::setPhase(int newPhase) {
    if (newPhase < 0 || newPhase >= phaseCount) return;
    phase = newPhase;
    // A text already in value 1 is kept, so a second call changes the phase number but not the
    // text shown.
    if (values[1].empty()) values[1] = phaseName(newPhase);
}

void ZVProgress::setPhaseProgress(double fraction) {
    barFractions[1] = fraction;
    const double start = phaseStart(phase);
    // Phase 16 at fraction 0.5 runs from 0.45 to 0.75 and gives 0.45 + 0.5 * 0.30 = 0.60 overall.
    // A phase outside 0 to 19 gets the closing row as its next, so start and end are both 1.0 and
    // the result is 1.0.
    const int next = phase >= 0 && phase < phaseCount ? phase + 1 : phaseCount;
    barFractions[0] = start + fraction * (phaseStart(next) - start);
}

std::string ZVProgress::expandTime(const std::string& text) {
    int hours = 0, minutes = 0, seconds = 0;
    // Fields that cannot be parsed stay 0, and a part that is 0 is left out: "1:00:30" becomes "1
    // hour 30 seconds", and text without a leading number becomes empty.
    std::sscanf(text.c_str(), "%d:%d:%d", &hours, &minutes, &seconds);
    auto part = [](int n, const char* one, const char* many) -> std::string {
        if (n > 1) return std::to_string(n) + many;
        if (n == 1) return one;
        return {};
    };
    return part(hours, "1 hour ", " hours ") + part(minutes, "1 minute ", " minutes ") +
           part(seconds, "1 second", " seconds");
}

// No window of this program shows live-backup progress; a window that offers
// these control numbers can.
void ZVProgress::showIn(ControlsByNumber& window) const {
    using namespace zvcontrol;
    // Asks for the control first, so text() is not called for one the window lacks, and leaves a
    // text that already matches alone.
    auto setIfChanged = [&](int id, const std::string& text) {
        if (window.hasControl(id) && window.text(id) != text) window.setText(id, text);
    };
    // Labels use controls 18009 to 18011 and values 18012 to 18014; a fourth label would land on
    // the first value's control.
    for (int i = 0; i < 3; ++i) {
        setIfChanged(firstLabel + i, labels[i]);
        setIfChanged(firstValue + i, values[i]);
    }
    // The fractions are stored unchecked, so they are limited here to the bar's range. The
    // conversion drops decimals: 0.456 gives position 45.
    if (window.hasControl(overallBar))
        window.setPosition(overallBar, int(std::clamp(barFractions[0], 0.0, 1.0) * 100));

    // strcasecmp returns 0 on a match, so "N/A" in any case is shown as it stands; expandTime
    // would turn it into an empty text.
    const std::string processTime = strcasecmp(history.processTime.c_str(), "N/A") != 0
                                        ? expandTime(history.processTime)
                                        : history.processTime;
    std::string started;
    const time_t when = time_t(timeStarted);
    struct tm local {};
    // If the time cannot be converted to local time or formatted, the start time stays empty and
    // the other details are still shown.
    if (::localtime_r(&when, &local)) {
        char text[64];
        if (std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local) > 0) started = text;
    }
    if (window.hasControl(details))
        window.setText(details, "Started By: " + startedBy + "\nTime Started: " + started +
                                    "\nHistory Date: " + history.date + "\nHistory UserId: " +
                                    history.userId + "\nHistory Process Time: " + processTime +
                                    "\nHistory Next Backup: " + history.nextBackup);
    // The order must match the four consecutive control numbers that begin at historyDate.
    const std::string historyTexts[4] = {history.date, history.userId, processTime, history.nextBackup};
    for (int i = 0; i < 4; ++i)
        if (window.hasControl(historyDate + i)) window.setText(historyDate + i, historyTexts[i]);
    if (window.hasControl(action)) window.enable(action, controlEnabled != 0);
}

// Both branches must list the same fields in the same order, with each bar's caption before its
// fraction. The phase is taken unchecked, which is why the table lookups test their range. The
// history comes last and handles both directions itself.
void ZVProgress::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        for (int i = 0; i < 3; ++i) ar << labels[i] << values[i];
        ar << barCaptions[0] << barFractions[0] << barCaptions[1] << barFractions[1];
        ar << phase << controlEnabled << spare << startedBy;
        ar.writeTime(timeStarted);
        ar << int32_t(statusFlag ? 1 : 0);
    } else {
        for (int i = 0; i < 3; ++i) ar >> labels[i] >> values[i];
        ar >> barCaptions[0] >> barFractions[0] >> barCaptions[1] >> barFractions[1];
        ar >> phase >> controlEnabled >> spare >> startedBy;
        timeStarted = ar.readTime();
        int32_t flag = 0;
        ar >> flag;
        statusFlag = flag != 0;
    }
    history.Serialize(ar);
}

ZVProgressPending::ZVProgressPending() {
    setStandardCaptions();
    setValue(0, "Pending");
}

ZVProgressSaving::ZVProgressSaving(const std::string& phaseText) {
    setStandardCaptions();
    setValue(0, "Saving");
    // An empty phase text leaves value 1 empty, so the first valid setPhase fills in the phase's
    // name.
    setValue(1, phaseText);
}

ZVProgressCleanup::ZVProgressCleanup() {
    setValue(0, "Cleanup");
    setStandardCaptions();
}

ZVProgressValidate::ZVProgressValidate() {
    setValue(0, "Validating");
    setStandardCaptions();
}

// Sets no captions, so the labels and bar captions stay empty unless they are set later or read
// from an archive.
ZVProgressDFIC::ZVProgressDFIC() { setValue(0, "Validation"); }

ZVProgressInactive::ZVProgressInactive() {
    setStandardCaptions();
    setValue(0, "Inactive");
    // These replace two of the standard labels, so they must come after setStandardCaptions, which
    // would otherwise put "Phase:" and "Elapsed Time:" back.
    setLabel(1, "Next Livesave:");
    setLabel(2, "Time Remaining:");
    // Makes showIn enable the action control; the other states start with 0, which disables it.
    controlEnabled = 1;
}

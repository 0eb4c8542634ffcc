// The progress of the server service's live backup ("Livesave"): one of seven
// state classes with the texts of a three-line status display, the fractions
// of two progress bars, who started the backup and when, and the last
// completed backup's history. This program receives such objects on the
// live-backup channel and discards them; showIn fills any window that offers
// the display's controls by number.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"
#include "tasks/instmon.h"

// A window whose controls are reached by their numbers.
class ControlsByNumber {
public:
    virtual ~ControlsByNumber() = default;
    virtual bool hasControl(int id) const = 0;
    virtual std::string text(int id) const = 0;
    virtual void setText(int id, const std::string& text) = 0;
    // A progress bar's position in its range 0 to 100.
    virtual void setPosition(int id, int position) = 0;
    virtual void enable(int id, bool enabled) = 0;
};

// The control numbers of the live-backup display.
namespace zvcontrol {
constexpr int firstLabel = 18009;  // three labels
constexpr int firstValue = 18012;  // three values
constexpr int overallBar = 18019;
constexpr int action = 18022;
constexpr int details = 18023;
constexpr int historyDate = 18030;  // then user id, process time, next backup
}  // namespace zvcontrol

class ZVProgress : public HvObject {
    HV_DECLARE_SERIAL(ZVProgress)
public:
    static constexpr int phaseCount = 20;  // phases 0 to 19
    // The name and start fraction of a phase; phase 20 closes the table.
    static const char* phaseName(int phase);
    static double phaseStart(int phase);

    ZVProgress() = default;
    void Serialize(HvArchive& ar) override;

    virtual bool getStatusFlag() const { return statusFlag; }
    // Ignores phases outside 0 to 19; names an empty value 1 after the phase.
    virtual void setPhase(int newPhase);
    // The phase's own fraction, and the overall fraction it gives.
    virtual void setPhaseProgress(double fraction);
    virtual void showIn(ControlsByNumber& window) const;
    virtual bool isPending() const { return false; }
    virtual bool isActiveState() const { return true; }
    virtual bool inStreamingOrAfter() const { return false; }
    virtual bool isCoolDown() const { return false; }

    // Out-of-range indexes change nothing.
    void setLabel(int index, const std::string& text);
    void setValue(int index, const std::string& text);
    void setBarCaption(int index, const std::string& text);

    // "h:m:s" in words: "2 hours 5 minutes 3 seconds".
    static std::string expandTime(const std::string& text);

    std::string labels[3];
    std::string values[3];
    std::string startedBy;
    int64_t timeStarted = 0;
    bool statusFlag = false;
    BackupHistory history;
    std::string barCaptions[2];
    double barFractions[2] = {0, 0};
    int32_t controlEnabled = 0;
    int32_t spare = 0;
    int32_t phase = 0;

protected:
    // "Status:", "Phase:", "Elapsed Time:" and the bars' "Overall:", "Status:".
    void setStandardCaptions();
};

class ZVProgressPending : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressPending)
public:
    ZVProgressPending();
    bool isPending() const override { return true; }
};

class ZVProgressSaving : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressSaving)
public:
    explicit ZVProgressSaving(const std::string& phaseText = {});
    bool inStreamingOrAfter() const override { return phase == 16; }
};

class ZVProgressCleanup : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressCleanup)
public:
    ZVProgressCleanup();
    bool inStreamingOrAfter() const override { return true; }
};

class ZVProgressValidate : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressValidate)
public:
    ZVProgressValidate();
    bool inStreamingOrAfter() const override { return true; }
};

class ZVProgressDFIC : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressDFIC)
public:
    ZVProgressDFIC();
};

class ZVProgressInactive : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressInactive)
public:
    ZVProgressInactive();
    bool isActiveState() const override { return false; }
};

class ZVProgressCoolDown : public ZVProgress {
    HV_DECLARE_SERIAL(ZVProgressCoolDown)
public:
    bool inStreamingOrAfter() const override { return true; }
    bool isCoolDown() const override { return true; }
};

void registerZVProgressClasses();

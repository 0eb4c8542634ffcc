// The live-backup progress objects: phases, bar fractions, the duration in
// words, the state classes, and the display through controls by number.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "network/netbytes.h"
#include "network/netregister.h"
#include "network/zvprogress.h"

namespace {

// A window of controls by number that records what it is told. No window of
// this program shows live-backup progress, so the display is checked here.
class ControlRecorder : public ControlsByNumber {
public:
    explicit ControlRecorder(std::set<int> ids) : ids_(std::move(ids)) {}
    // The set given at construction decides which controls exist. The setters do not check it, so
    // a call for an absent control would be recorded and seen by the test.
    bool hasControl(int id) const override { return ids_.count(id) != 0; }
    std::string text(int id) const override {
        // Looks up with find() because operator[] would add an entry for a number merely asked
        // about, and the last test compares the whole map.
        auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void setText(int id, const std::string& text) override {
        // The map keeps the final text and the list keeps each call. Only the list can show that a
        // text was set again to what it already was.
        texts[id] = text;
        textsSet.push_back(id);
    }
    void setPosition(int id, int position) override { positions[id] = position; }
    // The parameter hides the map of the same name, hence this->.
    void enable(int id, bool enabled) override { this->enabled[id] = enabled; }

    std::map<int, std::string> texts;
    std::vector<int> textsSet;
    std::map<int, int> positions;
    std::map<int, bool> enabled;

private:
    std::set<int> ids_;
};

// The thirteen control numbers that stand for a complete window; a test that wants a partial one
// passes its own set.
std::set<int> allControls() {
    std::set<int> ids;
    for (int id : {18009, 18010, 18011, 18012, 18013, 18014, 18019, 18022, 18023, 18030, 18031, 18032, 18033})
        ids.insert(id);
    return ids;
}

// The process's time zone for one test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old zone is copied into a string before setenv() runs, as the pointer from getenv()
        // may not outlive that call. tzset() then makes the time functions take up the new zone.
        if (const char* old = ::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, in which case the destructor removes the variable instead
    // of setting it.
    std::optional<std::string> saved_;
};

}  // namespace

TEST(ZVProgressTest, ExpandTimeInWords) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Parts equal to zero are left out and 1 takes the singular. The words for hours and minutes
    // bring their own trailing space, so "0:30:0" ends in one. A lone "3" counts as hours, and
    // text that is no time gives nothing.
    for (const Case& c :
         {Case{"2:05:03", "2 hours 5 minutes 3 seconds"}, Case{"1:1:1", "1 hour 1 minute 1 second"},
          Case{"0:30:0", "30 minutes "}, Case{"0:0:0", ""}, Case{"N/A", ""}, Case{"", ""},
          Case{"0:0:1", "1 second"}, Case{"3", "3 hours "}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ZVProgress::expandTime(c.in), c.out);
    }
}

TEST(ZVProgressTest, PhaseAndOverallFraction) {
    ZVProgress p;
    // 20 and -1 lie outside the phases, so both calls leave phase at 0 and set no text.
    p.setPhase(20);
    p.setPhase(-1);
    EXPECT_EQ(p.phase, 0);
    EXPECT_EQ(p.values[1], "");
    // A valid phase also fills the second value with the phase's name, but only while that value
    // is empty, as the next call with 17 shows.
    p.setPhase(16);
    EXPECT_EQ(p.phase, 16);
    EXPECT_EQ(p.values[1], "Streaming Files");
    p.setPhase(17);
    EXPECT_EQ(p.values[1], "Streaming Files") << "a value already set is kept";

    struct Case {
        int phase;
        double fraction;
        double overall;
    };
    // The overall bar does not grow evenly with the phase number: half of phase 1 gives 0.01, half
    // of phase 16 gives 0.60. Phase 0 adds nothing even when complete, and phase 19 is already at
    // the end.
    for (const Case& c : {Case{16, 0.5, 0.60}, Case{19, 0.5, 1.0}, Case{0, 1.0, 0.0}, Case{1, 0.5, 0.01},
                          Case{7, 0.25, 0.225}, Case{18, 1.0, 1.0}}) {
        SCOPED_TRACE(c.phase);
        ZVProgress q;
        q.phase = c.phase;
        q.setPhaseProgress(c.fraction);
        // The overall value is compared with a tolerance, since decimal fractions have no exact
        // binary form. The second bar holds the fraction just as it was passed.
        EXPECT_NEAR(q.barFractions[0], c.overall, 1e-12);
        EXPECT_DOUBLE_EQ(q.barFractions[1], c.fraction);
    }
    // A phase from the wire outside the table gives no fraction beyond the end.
    ZVProgress wild;
    wild.phase = 0x7FFFFFFF;
    wild.setPhaseProgress(0.5);
    EXPECT_DOUBLE_EQ(wild.barFractions[0], 1.0);

    ZVProgress labels;
    // There are three labels and values but only two bar captions, so 3, -1 and 2 are each just
    // outside their range. Such a call is ignored.
    labels.setLabel(3, "x");
    labels.setValue(-1, "x");
    labels.setBarCaption(2, "x");
    labels.setLabel(2, "L2");
    labels.setBarCaption(1, "B1");
    EXPECT_EQ(labels.labels[2], "L2");
    EXPECT_EQ(labels.barCaptions[1], "B1");
    // The joined text is empty only if no refused call ended up in a neighbouring slot.
    EXPECT_EQ(labels.labels[0] + labels.labels[1] + labels.values[0] + labels.barCaptions[0], "");
}

TEST(ZVProgressTest, StateClassesAndTheirQueries) {
    struct Case {
        ZVProgress* p;
        const char* value0;
        const char* label1;
        bool pending, active, streaming, coolDown;
        int controlEnabled;
    };
    std::vector<std::unique_ptr<ZVProgress>> held;
    // held owns the objects, so the table can keep plain pointers. It is declared before the table
    // and therefore outlives it.
    auto make = [&](ZVProgress* p) {
        held.emplace_back(p);
        return p;
    };
    const Case cases[] = {
        {make(new ZVProgress), "", "", false, true, false, false, 0},
        {make(new ZVProgressPending), "Pending", "Phase:", true, true, false, false, 0},
        {make(new ZVProgressSaving("Locking Files")), "Saving", "Phase:", false, true, false, false, 0},
        {make(new ZVProgressCleanup), "Cleanup", "Phase:", false, true, true, false, 0},
        {make(new ZVProgressValidate), "Validating", "Phase:", false, true, true, false, 0},
        {make(new ZVProgressDFIC), "Validation", "", false, true, false, false, 0},
        {make(new ZVProgressInactive), "Inactive", "Next Livesave:", false, false, false, false, 1},
        {make(new ZVProgressCoolDown), "", "", false, true, true, true, 0},
    };
    // Cleanup, Validate and CoolDown count as streaming or after by their class, with no phase
    // set. DFIC does not, although its text "Validation" is close to "Validating". Inactive is the
    // one row that is not active, and the one with the control enabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p->GetRuntimeClass()->className);
        EXPECT_EQ(c.p->values[0], c.value0);
        EXPECT_EQ(c.p->labels[1], c.label1);
        EXPECT_EQ(c.p->isPending(), c.pending);
        EXPECT_EQ(c.p->isActiveState(), c.active);
        EXPECT_EQ(c.p->inStreamingOrAfter(), c.streaming);
        EXPECT_EQ(c.p->isCoolDown(), c.coolDown);
        EXPECT_EQ(c.p->controlEnabled, c.controlEnabled);
    }
    ZVProgressSaving saving("Locking Files");
    EXPECT_EQ(saving.values[1], "Locking Files");
    EXPECT_EQ(saving.labels[0], "Status:");
    EXPECT_EQ(saving.labels[2], "Elapsed Time:");
    EXPECT_EQ(saving.barCaptions[0], "Overall:");
    EXPECT_EQ(saving.barCaptions[1], "Status:");
    // The table has Saving as not yet streaming. The same class answers yes once its phase is 16,
    // so the answer depends on the object's phase as well as its class.
    saving.phase = 16;
    EXPECT_TRUE(saving.inStreamingOrAfter());
    ZVProgressInactive inactive;
    EXPECT_EQ(inactive.labels[2], "Time Remaining:");
}

TEST(ZVProgressTest, ArchiveFormAndASavingStateTakesItsPhaseFromIt) {
    // These tests have no fixture, so the classes are registered here before the archive is read.
    registerNetworkClasses();
    auto form = [](int32_t flag) -> std::string {
        // Three label and value pairs come first, then two captions each with its fraction, then
        // the numbers, and the four history texts last. Only the flag varies between calls.
        return nettest::Bytes()
            .newClass("ZVProgressSaving")
            .str("Status:")
            .str("Saving")
            .str("Phase:")
            .str("Streaming Files")
            .str("Elapsed Time:")
            .str("0:10:00")
            .str("Overall:")
            .f64(0.6)
            .str("Status:")
            .f64(0.5)
            .i32(16)
            .i32(1)
            .i32(77)
            .str("ADMIN")
            .i64(1700000000)
            .i32(flag)
            .str("12/01/2026")
            .str("JD")
            .str("1:02:03")
            .str("12/02/2026");
    };
    const std::string golden = form(5);
    auto p = nettest::readBackAs<ZVProgress>(golden);
    ASSERT_NE(p, nullptr);
    // The object is asked for as the base class, yet the class named in the archive decides what
    // is built.
    ASSERT_EQ(p->GetRuntimeClass(), ZVProgressSaving::GetThisClass());
    EXPECT_EQ(p->values[1], "Streaming Files") << "all texts come from the archive";
    EXPECT_TRUE(p->inStreamingOrAfter()) << "phase 16 from the archive";
    EXPECT_EQ(p->phase, 16);
    EXPECT_EQ(p->controlEnabled, 1);
    EXPECT_EQ(p->spare, 77);
    EXPECT_EQ(p->startedBy, "ADMIN");
    EXPECT_EQ(p->timeStarted, 1700000000);
    EXPECT_TRUE(p->getStatusFlag()) << "any non-zero value";
    EXPECT_DOUBLE_EQ(p->barFractions[0], 0.6);
    EXPECT_EQ(p->history.processTime, "1:02:03");
    EXPECT_EQ(p->history.nextBackup, "12/02/2026");
    // Written again: the same bytes, but the flag as 1.
    EXPECT_EQ(nettest::storeObject(p.get()), form(1));
}

TEST(ZVProgressTest, ShowInFillsTheControlsByNumber) {
    // The start time is shown in local time, so the zone is fixed to make the expected text the
    // same on each machine.
    ScopedTimeZone utc("UTC");
    ZVProgress p;
    p.labels[0] = "Status:";
    p.values[0] = "Saving";
    p.labels[1] = "Phase:";
    p.startedBy = "ADMIN";
    p.timeStarted = 1700000000;  // 11/14/2023 22:13:20 UTC
    p.history.date = "12/01/2026";
    p.history.userId = "JD";
    p.history.processTime = "2:05:03";
    p.history.nextBackup = "tonight";
    p.controlEnabled = 3;

    struct Bar {
        double fraction;
        int position;
    };
    // The position is the fraction in hundredths, held to 0 to 100 and cut, not rounded: 0.999
    // gives 99.
    for (const Bar& bar : {Bar{1.7, 100}, Bar{-0.2, 0}, Bar{0.999, 99}, Bar{0.5, 50}}) {
        SCOPED_TRACE(bar.fraction);
        p.barFractions[0] = bar.fraction;
        // A new recorder each round, since texts left by the round before would count as
        // unchanged.
        ControlRecorder window(allControls());
        window.texts[18013] = "stale";
        window.texts[18009] = "Status:";  // unchanged: not set again
        p.showIn(window);
        EXPECT_EQ(window.positions.at(18019), bar.position);
        EXPECT_EQ(std::count(window.textsSet.begin(), window.textsSet.end(), 18009), 0);
        EXPECT_EQ(window.texts.at(18012), "Saving");
        EXPECT_EQ(window.texts.at(18013), "") << "a changed text is replaced";
        EXPECT_EQ(window.texts.at(18010), "Phase:");
        EXPECT_EQ(window.texts.at(18023),
                  "Started By: ADMIN\nTime Started: 11/14/2023 22:13:20\nHistory Date: 12/01/2026\n"
                  "History UserId: JD\nHistory Process Time: 2 hours 5 minutes 3 seconds\n"
                  "History Next Backup: tonight");
        EXPECT_EQ(window.texts.at(18030), "12/01/2026");
        EXPECT_EQ(window.texts.at(18031), "JD");
        EXPECT_EQ(window.texts.at(18032), "2 hours 5 minutes 3 seconds");
        EXPECT_EQ(window.texts.at(18033), "tonight");
        // controlEnabled is 3 here, so a value other than 1 enables the control too.
        EXPECT_TRUE(window.enabled.at(18022));
    }

    // "n/a" is shown as it stands; a window without most controls is filled where it can be.
    p.history.processTime = "n/a";
    p.controlEnabled = 0;
    ControlRecorder partial({18032, 18022});
    p.showIn(partial);
    // Comparing the whole map also proves that nothing was sent to controls the window lacks.
    // expandTime() turns "N/A" into nothing, so showIn() must treat "n/a" apart.
    EXPECT_EQ(partial.texts, (std::map<int, std::string>{{18032, "n/a"}}));
    EXPECT_TRUE(partial.positions.empty());
    EXPECT_FALSE(partial.enabled.at(18022));
}

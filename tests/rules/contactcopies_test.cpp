// The copies kept before billing's client pass and put back by a resume: made
// and put back byte for byte, with the page's file bar following the bytes
// copied while they go, and the page showing again what it showed before.
#include "rules/contactcopies.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "rules_fixtures.h"
#include "support/barwatch.h"
#include "ui/headless.h"

namespace {

using testsupport::existsNative;
using testsupport::readNative;
using testsupport::writeNative;

// A clock that has always moved past the page's refresh interval when looked
// at, so every report of the copies reaches the display.
class HurriedClock : public platform::FakeClock {
public:
    uint32_t tickCount() override {
        advance(ConvProgressPage::timerPeriodMs + 1);
        return FakeClock::tickCount();
    }
};

// Notes the page's file bar whenever the window is let repaint.
class BarLooker : public ui::Headless {
public:
    void doEvents() override {
        if (gvLastPage) bar(gvLastPage->fileBarPos, gvLastPage->fileBarRange);
        Headless::doEvents();
    }
    testsupport::BarWatch bar;
};

std::string noise(size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = char(seed >> 24);
    }
    return bytes;
}

class ContactCopiesTest : public rulestest::RulesTest {};

TEST_F(ContactCopiesTest, TheCopiesAreExactAndTheFileBarFollowsTheirBytes) {
    const size_t run = size_t(platform::kCopyRunBytes);
    const std::string data = noise(2 * run + 5000, 1), index = noise(run / 2, 2);
    writeNative(native("w9cntact.dat"), data);
    writeNative(native("w9cntact.idx"), index);
    ContactPassCopies copies(&log());
    const struct {
        const char* what;
        std::function<void()> before;
        std::function<bool()> act;
        bool keeps;  // the copies are there afterwards
    } steps[] = {
        {"kept before the pass", [] {}, [&] { return copies.keep(); }, true},
        // The pass changed both files; a resume puts them back as they were.
        {"put back",
         [&] {
             writeNative(native("w9cntact.dat"), "changed by the pass");
             writeNative(native("w9cntact.idx"), noise(run, 3));
         },
         [&] { return copies.putBack(); }, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        page_.fileBarPos = 7;
        page_.fileBarRange = 100;
        BarLooker looker;
        {
            ui::ScopedInteraction looking(looker);
            HurriedClock clock;
            platform::ScopedClock hurried(clock);
            ASSERT_TRUE(s.act());
        }
        EXPECT_TRUE(readNative(native("w9cntact.dat")) == data);
        EXPECT_TRUE(readNative(native("w9cntact.idx")) == index);
        const std::string kept = native(std::string(CONTACT_PASS_COPIES) + "/w9cntact.dat");
        EXPECT_EQ(existsNative(kept), s.keeps);
        if (s.keeps) {
            EXPECT_TRUE(readNative(kept) == data);
        }
        // One report a run of the data file and one at each file's end.
        EXPECT_EQ(looker.bar.fault(), "");
        EXPECT_TRUE(looker.bar.endsFull());
        EXPECT_GE(looker.bar.positionsBeforeEnd(), 3u);
        EXPECT_EQ(page_.fileBarPos, 7);
        EXPECT_EQ(page_.fileBarRange, 100);
    }
}

}  // namespace

/*
 * Polls a spinner on a fake clock and checks what it asks of its view. The view records the frames
 * drawn, with their times, and the areas invalidated, so timing is checked without real waiting.
 * The spinner uses its view even while being destroyed, so the view is declared first and outlives
 * it.
 */
#include "dialogs/twirler.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace {

class RecordingSurface : public TwirlerView {
public:
    struct Drawn {
        int frame;
        int x, y;
        uint64_t at;
    };
    explicit RecordingSurface(platform::FakeClock& clock) : clock_(clock) {}
    bool exists() const override { return alive; }
    void drawFrame(int frame, int x, int y) override { drawn.push_back({frame, x, y, clock_.tickCount64()}); }
    void invalidate(int x, int y, int w, int h) override { erased.push_back({x, y, w, h}); }

    bool alive = true;
    std::vector<Drawn> drawn;
    std::vector<std::vector<int>> erased;

private:
    platform::FakeClock& clock_;
};

TEST(Twirler, FirstFrameAfterTheDelayThenOnePerIntervalCycling) {
    platform::FakeClock clock(1000);
    platform::ScopedClock use(clock);
    RecordingSurface surface(clock);
    Twirler spinner(surface, 200, 30, 500, 100);
    spinner.start();
    EXPECT_EQ(spinner.frame(), Twirler::kNotShown);

    // Polled every 10 ms for two seconds.
    for (int i = 0; i < 200; ++i) {
        clock.advance(10);
        spinner.poll();
    }
    ASSERT_FALSE(surface.drawn.empty());
    // The delay must be exceeded, not just reached: the poll at 1500 draws nothing and the one at
    // 1510 draws frame 0.
    EXPECT_GT(surface.drawn[0].at, 1000u + 500u);  // nothing in the first half second
    EXPECT_LE(surface.drawn[0].at, 1000u + 510u);
    for (size_t i = 0; i < surface.drawn.size(); ++i) {
        EXPECT_EQ(surface.drawn[i].frame, int(i % 8)) << i;
        EXPECT_EQ(surface.drawn[i].x, 200);
        if (i > 0) {
            EXPECT_GT(surface.drawn[i].at - surface.drawn[i - 1].at, 100u);
        }
    }
    // From 1510 to 3000 there is room for 1 + 1490 / 110 = 14 frames; the bounds allow one either
    // way.
    EXPECT_GE(surface.drawn.size(), 13u);  // 1.5 s of 110 ms steps
    EXPECT_LE(surface.drawn.size(), 15u);
}

TEST(Twirler, MovingOrDestroyingErasesTheShownSpinner) {
    platform::FakeClock clock(0);
    platform::ScopedClock use(clock);
    RecordingSurface surface(clock);
    {
        Twirler spinner(surface, 10, 10, 0, 200);
        spinner.start();
        spinner.pos(20, 20);  // not shown yet: nothing to erase
        EXPECT_TRUE(surface.erased.empty());
        clock.advance(1);
        spinner.poll();
        ASSERT_EQ(surface.drawn.size(), 1u);
        EXPECT_EQ(surface.drawn[0].x, 20);
        spinner.pos(40, 50);
        ASSERT_EQ(surface.erased.size(), 1u);
        EXPECT_EQ(surface.erased[0], (std::vector<int>{20, 20, 25, 25}));
        spinner.display();
        EXPECT_EQ(surface.drawn.back().x, 40);
    }
    // Leaving the block destroyed the spinner, which invalidated the area at its latest position.
    ASSERT_EQ(surface.erased.size(), 2u);
    EXPECT_EQ(surface.erased[1], (std::vector<int>{40, 50, 25, 25}));

    // A surface that is gone is not drawn on.
    surface.alive = false;
    // With delay and interval 0 the poll at 5 ms is due, so it is exists() answering false that
    // holds back the drawing.
    Twirler late(surface, 0, 0, 0, 0);
    late.start();
    clock.advance(5);
    late.poll();
    EXPECT_EQ(surface.drawn.size(), 2u);
}

}  // namespace

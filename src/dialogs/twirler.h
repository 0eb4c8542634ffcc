// The busy spinner of waiting dialogs: eight frames that turn one step per
// interval once a start delay has passed. The toolkit draws the frames; the
// timing is here, over platform::clock().
#pragma once

#include <cstdint>

#include "ui/twirlerview.h"

class Twirler {
public:
    static constexpr int kFrames = 8;
    static constexpr int kSize = 25;       // the square the spinner covers
    static constexpr int kNotShown = 100;  // the frame before the first one

    Twirler(TwirlerView& view, int x, int y, int startDelayMs, int intervalMs);
    // Erases the spinner.
    ~Twirler();
    Twirler(const Twirler&) = delete;
    Twirler& operator=(const Twirler&) = delete;

    void start();
    // Called often; turns to the next frame when the current wait has passed.
    void poll();
    void display();
    void pos(int x, int y);
    void setDirty();

    int frame() const { return frame_; }
    int x() const { return x_; }
    int y() const { return y_; }

private:
    int interval_;
    int startDelay_;
    uint32_t lastFrame_;
    int frame_ = kNotShown;
    int wait_;
    int x_;
    int y_;
    TwirlerView& view_;
};

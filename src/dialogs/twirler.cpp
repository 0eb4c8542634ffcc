/*
 * Counts frames from poll and leaves the drawing to the view; the wait is the start delay first
 * and the interval after that.
 */
#include "dialogs/twirler.h"

#include "platform/clock.h"

Twirler::Twirler(TwirlerView& view, int x, int y, int startDelayMs, int intervalMs)
    : interval_(intervalMs),
      startDelay_(startDelayMs),
      lastFrame_(platform::clock().tickCount()),
      wait_(startDelayMs),
      x_(x),
      y_(y),
      view_(view) {}

Twirler::~Twirler() { setDirty(); }

void Twirler::start() {
    lastFrame_ = platform::clock().tickCount();
    wait_ = startDelay_;
    frame_ = kNotShown;
}

void Twirler::poll() {
    const uint32_t now = platform::clock().tickCount();
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    if (now - lastFrame_ <= uint32_t(wait_ < 0 ? 0 : wait_)) return;
    lastFrame_ = now;
    frame_ = (frame_ == kNotShown || frame_ + 1 >= kFrames) ? 0 : frame_ + 1;
    display();
    wait_ = interval_;
}

void Twirler::display() {
    if (frame_ >= 0 && frame_ < kFrames && view_.exists()) view_.drawFrame(frame_, x_, y_);
}

void Twirler::pos(int x, int y) {
    // Must come before the move, since it invalidates the square at the old position.
    setDirty();
    x_ = x;
    y_ = y;
}

void Twirler::setDirty() {
    if (frame_ != kNotShown && view_.exists()) view_.invalidate(x_, y_, kSize, kSize);
}

// The surface the busy spinner of waiting dialogs draws on: a dialog's client
// area, provided by the toolkit. The spinner's timing drives it.
#pragma once

class TwirlerView {
public:
    virtual ~TwirlerView() = default;
    virtual bool exists() const = 0;
    // Draws frame 0 to 7 at (x, y), at once.
    virtual void drawFrame(int frame, int x, int y) = 0;
    // Erases a rectangle of the surface.
    virtual void invalidate(int x, int y, int width, int height) = 0;
};

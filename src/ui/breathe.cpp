/*
 * Maps one input event to a verdict and keeps no state between calls. A fresh Verdict is all
 * false, which lets the input pass, so a case sets only what it stops. The allowed window is left
 * alone, the main window keeps its mouse moves and the frame outside its menu and close box, and
 * other windows fall to the stricter last switch.
 */
#include "ui/breathe.h"

namespace breathe {

Verdict judge(const Event& e) {
    Verdict v;
    if (e.inAllowedWindow) return v;
    const bool leftOrRight = e.button == Button::Left || e.button == Button::Right;
    if (e.onMainWindow) {
        switch (e.input) {
            case Input::ButtonPress:
            case Input::ButtonDoubleClick:
                v.swallow = true;
                // A middle or extra button is swallowed without a sound.
                v.beep = leftOrRight;
                break;
            case Input::ButtonRelease:
            case Input::Wheel:
                v.swallow = true;
                break;
            case Input::KeyDown:
                v.swallow = v.beep = true;
                break;
            case Input::KeyUp:
            case Input::Char:
                v.swallow = true;
                break;
            case Input::CloseCommand:
                v.swallow = v.beep = true;
                break;
            case Input::NonClientPress:
            case Input::NonClientDoubleClick:
                if (leftOrRight && (e.part == Part::Menu || e.part == Part::CloseBox)) {
                    v.swallow = true;
                    // The double click is swallowed silently; only the press beeps.
                    v.beep = e.input == Input::NonClientPress;
                }
                break;
            default:
                break;  // moves, and the rest of the frame, pass
        }
        return v;
    }
    switch (e.input) {
        case Input::NonClientMove:
        case Input::NonClientRelease:
        case Input::NonClientDoubleClick:
            v.swallow = true;
            break;
        case Input::NonClientPress:
            v.swallow = true;
            v.beep = leftOrRight;
            break;
        // Here a move is stopped and shows the wait cursor; on the main window it passes.
        case Input::MouseMove:
            v.swallow = v.waitCursor = true;
            break;
        case Input::ButtonPress:
        case Input::ButtonDoubleClick:
            v.swallow = true;
            v.beep = leftOrRight;
            break;
        case Input::ButtonRelease:
        case Input::Wheel:
        case Input::KeyUp:
        case Input::Char:
            v.swallow = true;
            break;
        case Input::KeyDown:
            v.swallow = v.beep = true;
            break;
        // A Close command passes here, while the main window's is stopped with a beep.
        case Input::CloseCommand:
            break;
    }
    return v;
}

}  // namespace breathe

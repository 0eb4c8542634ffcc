// The rules of Breathe: what happens to one piece of the user's input while
// long work pumps events with one window allowed. The toolkit describes each
// input in these terms and acts on the verdict.
#pragma once

namespace breathe {

enum class Input {
    MouseMove,
    ButtonPress,
    ButtonDoubleClick,
    ButtonRelease,
    Wheel,
    KeyDown,
    KeyUp,
    Char,
    CloseCommand,  // the window's Close command
    NonClientMove,
    NonClientPress,
    NonClientDoubleClick,
    NonClientRelease,
};
enum class Button { None, Left, Right, Middle, Extra };
enum class Part { Other, Menu, CloseBox };  // where a non-client event falls

struct Event {
    Input input = Input::MouseMove;
    Button button = Button::None;
    Part part = Part::Other;
    bool onMainWindow = false;     // the main window itself, not one of its controls
    bool inAllowedWindow = false;  // the allowed window or one of its children
};

struct Verdict {
    bool swallow = false;
    bool beep = false;        // a swallowed press or key: the user hears why
    bool waitCursor = false;  // a swallowed move: the user sees why
};

Verdict judge(const Event& event);

}  // namespace breathe

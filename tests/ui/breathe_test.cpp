/*
 * Checks how one input event is judged while only one window may receive input: whether it is
 * swallowed, whether it beeps and whether the wait cursor is shown. Each table row describes an
 * event by its kind, mouse button, window part and target window, and the loop hands it to judge
 * and compares the three answers. The allowed window gets its input untouched, the main window
 * loses clicks and keys but keeps plain moves, and other windows lose moves too.
 */
#include "ui/breathe.h"

#include <gtest/gtest.h>

namespace {

using breathe::Button;
using breathe::Input;
using breathe::Part;

TEST(Breathe, InputOutsideTheAllowedWindowIsSwallowed) {
    // The first five fields describe the event and the last three the wanted verdict. Neighbouring
    // rows often differ in one field to pin down a border: on the main window a left press beeps
    // and a middle press is dropped silently, and a non-client left press is swallowed on the
    // close box but passes on Other. A close command is swallowed on the main window only.
    struct Case {
        Input input;
        Button button;
        Part part;
        bool main;
        bool allowed;
        bool swallow, beep, waitCursor;
    } cases[] = {
        // The allowed window and its controls get everything.
        {Input::ButtonPress, Button::Left, Part::Other, false, true, false, false, false},
        {Input::KeyDown, Button::None, Part::Other, false, true, false, false, false},
        // The main window: clicks beep and are dropped, moves pass.
        {Input::ButtonPress, Button::Left, Part::Other, true, false, true, true, false},
        {Input::ButtonDoubleClick, Button::Right, Part::Other, true, false, true, true, false},
        {Input::ButtonPress, Button::Middle, Part::Other, true, false, true, false, false},
        {Input::ButtonRelease, Button::Left, Part::Other, true, false, true, false, false},
        {Input::Wheel, Button::None, Part::Other, true, false, true, false, false},
        {Input::MouseMove, Button::None, Part::Other, true, false, false, false, false},
        {Input::KeyDown, Button::None, Part::Other, true, false, true, true, false},
        {Input::KeyUp, Button::None, Part::Other, true, false, true, false, false},
        {Input::Char, Button::None, Part::Other, true, false, true, false, false},
        {Input::CloseCommand, Button::None, Part::Other, true, false, true, true, false},
        {Input::NonClientPress, Button::Left, Part::CloseBox, true, false, true, true, false},
        {Input::NonClientDoubleClick, Button::Left, Part::Menu, true, false, true, false, false},
        {Input::NonClientPress, Button::Left, Part::Other, true, false, false, false, false},
        {Input::NonClientMove, Button::None, Part::CloseBox, true, false, false, false, false},
        // Any other window: every mouse and key event, moves with the wait cursor.
        {Input::MouseMove, Button::None, Part::Other, false, false, true, false, true},
        {Input::ButtonPress, Button::Right, Part::Other, false, false, true, true, false},
        {Input::ButtonRelease, Button::Right, Part::Other, false, false, true, false, false},
        {Input::NonClientMove, Button::None, Part::Other, false, false, true, false, false},
        {Input::NonClientPress, Button::Right, Part::Other, false, false, true, true, false},
        {Input::NonClientDoubleClick, Button::Left, Part::Other, false, false, true, false, false},
        {Input::KeyDown, Button::None, Part::Other, false, false, true, true, false},
        {Input::Char, Button::None, Part::Other, false, false, true, false, false},
        {Input::CloseCommand, Button::None, Part::Other, false, false, false, false, false},
    };
    // Printed with each failure, since the rows have no names; it counts from 0 in table order.
    int row = 0;
    for (const Case& c : cases) {
        breathe::Event e;
        e.input = c.input;
        e.button = c.button;
        e.part = c.part;
        e.onMainWindow = c.main;
        e.inAllowedWindow = c.allowed;
        breathe::Verdict v = breathe::judge(e);
        EXPECT_EQ(v.swallow, c.swallow) << "row " << row;
        // The beep is checked apart from swallowing because many dropped events, such as releases
        // and characters, stay silent. One key stroke thus beeps once, at KeyDown.
        EXPECT_EQ(v.beep, c.beep) << "row " << row;
        EXPECT_EQ(v.waitCursor, c.waitCursor) << "row " << row;
        ++row;
    }
}

}  // namespace

// The list control's keyboard, mouse, selection and tool tips as logic: the
// window's messages are sent to the core by hand and a fake clock drives the
// timers.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/clock.h"
#include "tasks/hvlist_support.h"
#include "ui/headless.h"

namespace {

using listtest::FakeList;
using listtest::FakeMetrics;
using listtest::heightFor;
using listtest::RecordingHost;
using Handles = std::vector<int32_t>;
using Events = std::vector<std::string>;

// Builds a list over a fake clock, a headless user interface and a host that records what it is
// asked. The member order matters: scopedClock takes clock, scopedUi takes ui, and list gets
// metrics and the address of host, so whatever is used is declared before its user and destroyed
// after it.
struct InputEnv {
    platform::FakeClock clock{7000000};
    platform::ScopedClock scopedClock{clock};
    ui::Headless ui;
    ui::ScopedInteraction scopedUi{ui};
    FakeMetrics metrics;
    RecordingHost host;
    FakeList list;

    // The host needs its client size before recalcIfDirty lays the list out from it. visible is
    // the window height in rows, rows the number of items: InputEnv(10, 30) shows ten of thirty.
    InputEnv(int visible, int rows) : list(metrics, &host, rows) {
        host.client = {0, 0, 300, heightFor(visible)};
        list.recalcIfDirty();
    }
    // The middle of a row (no header: row r spans 16 pixels from (r-1) × 16).
    static int yOf(int row) { return (row - 1) * 16 + 7; }
    // Presses and releases button 1 at the same point, so the gesture stays on one row. Rows count
    // from 1 and handles from 0: while the list is not scrolled, click(2) hits handle 1.
    void click(int row, bool shift = false, bool ctrl = false) {
        list.onButtonDown(1, 10, yOf(row), false, shift, ctrl);
        list.onLButtonUp(10, yOf(row), shift, ctrl);
    }
};

// Runs with toggling off and on and expects the same results, because Shift and plain keys must
// not depend on the toggle option.
TEST(ListInput, ShiftDownSelectsARangeThatAPlainKeyClears) {
    for (bool toggling : {false, true}) {
        SCOPED_TRACE(toggling);
        InputEnv env(10, 30);
        env.list.range = true;
        env.list.toggle = toggling;
        env.list.setCursor(5, false);
        // The first Shift+Down leaves the anchor on 5 while the cursor moves on, so three presses
        // give the range 5 to 8.
        for (int i = 0; i < 3; ++i) env.list.onKeyDown(ListKey::Down, true, false);
        EXPECT_EQ(env.list.getCursor(), 8);
        EXPECT_EQ(env.list.selected(), (Handles{5, 6, 7, 8}));
        EXPECT_EQ(env.list.getSelQty(), 2);  // a rough count: the cursor and the anchor
        EXPECT_TRUE(env.list.hasMultiSel());
        int32_t first = 0, last = 0;
        ASSERT_TRUE(env.list.getSelRange(&first, &last));
        EXPECT_EQ(first, 5);
        EXPECT_EQ(last, 8);
        EXPECT_EQ(env.list.getOrderedHandleBag(), (Handles{5, 6, 7, 8}));
        // Shift+Up shrinks the range from its moving end.
        env.list.onKeyDown(ListKey::Up, true, false);
        EXPECT_EQ(env.list.selected(), (Handles{5, 6, 7}));
        // The cursor stands on 7 after the shrink. A plain Down moves it to 8 and drops the range,
        // leaving 8 selected by itself.
        env.list.onKeyDown(ListKey::Down, false, false);
        EXPECT_EQ(env.list.selected(), Handles{8});
        EXPECT_FALSE(env.list.hasMultiSel());
        EXPECT_EQ(env.list.getOrderedHandleBag(), Handles{8});
    }
}

// With neither range nor toggle set, Shift and Ctrl lose their selecting effect: Shift+Down just
// moves the cursor from 5 to 6, and the Ctrl click on row 3 moves it to handle 2.
TEST(ListInput, WithoutSelectionOptionsOnlyTheCursorIsSelected) {
    InputEnv env(10, 30);
    env.list.setCursor(5, false);
    env.list.onKeyDown(ListKey::Down, true, false);
    env.click(3, false, true);
    EXPECT_EQ(env.list.selected(), Handles{2});
    // selected() falls back to the cursor row, but the ordered bag holds marked rows and stays
    // empty here. Code that reads the bag has to deal with the cursor itself.
    EXPECT_EQ(env.list.getOrderedHandleBag(), Handles{});
}

// Follows a toggled selection as it grows, loses a row and is replaced. The cursor goes with the
// click even when the click takes a row out.
TEST(ListInput, CtrlClicksToggleRowsAndAPlainClickStartsOver) {
    InputEnv env(10, 30);
    env.list.range = true;
    env.list.toggle = true;
    env.click(2);  // handle 1
    env.click(4, false, true);
    env.click(6, false, true);
    EXPECT_EQ(env.list.selected(), (Handles{1, 3, 5}));
    EXPECT_EQ(env.list.getCursor(), 5);
    EXPECT_EQ(env.list.getSelQty(), 3);
    env.click(4, false, true);  // toggled off again
    EXPECT_EQ(env.list.selected(), (Handles{1, 5}));
    // The row just toggled off still becomes the cursor: handle 3 is the cursor but not among the
    // selected 1 and 5.
    EXPECT_EQ(env.list.getCursor(), 3);

    // Empties the record so that the search below can find just the repaints of the plain click.
    env.host.invalidated.clear();
    env.click(8);
    EXPECT_EQ(env.list.selected(), Handles{7});
    ListRect data;
    // Dropping a selection of scattered rows has to repaint the data area as a whole; repainting
    // the old and new cursor rows would leave 1 and 5 drawn as selected.
    env.list.getInsideScrollBarRect(&data);
    EXPECT_NE(std::find(env.host.invalidated.begin(), env.host.invalidated.end(), data),
              env.host.invalidated.end());
    // The test has made five clicks by now, on rows 2, 4, 6, 4 and 8, and the plain and Ctrl
    // clicks alike ask for the focus.
    EXPECT_EQ(env.host.focusRequests, 5);
}

TEST(ListInput, CtrlDownKeepsTheRowsSelectedSoFarAndMovesOnWithoutSelecting) {
    InputEnv env(10, 30);
    env.list.range = true;
    env.list.toggle = true;
    env.list.setCursor(2, false);
    env.list.onKeyDown(ListKey::Down, false, true);
    EXPECT_EQ(env.list.getCursor(), 3);
    // The cursor row counted as selected before Ctrl+Down, so handle 2 is kept as a marked row
    // while the cursor leaves it for 3.
    EXPECT_EQ(env.list.selected(), Handles{2});
    // A Shift range turns into toggled rows first.
    env.list.onKeyDown(ListKey::Down, true, false);
    env.list.onKeyDown(ListKey::Down, true, false);
    // The selection is now a union: 2 is a toggled row, and 3 to 5 are the Shift range anchored
    // where Ctrl+Down had left the cursor.
    EXPECT_EQ(env.list.selected(), (Handles{2, 3, 4, 5}));
    env.list.onKeyDown(ListKey::Down, false, true);
    EXPECT_EQ(env.list.getCursor(), 6);
    EXPECT_EQ(env.list.selected(), (Handles{2, 3, 4, 5}));
    // An anchor of -1 means that no range is open. Rows 3 to 5 survive because they were turned
    // into toggled rows before the anchor was dropped.
    EXPECT_EQ(env.list.anchor(), -1);
    // Ctrl+Space toggles the cursor row.
    env.list.onKeyDown(ListKey::Space, false, true);
    EXPECT_EQ(env.list.selected(), (Handles{2, 3, 4, 5, 6}));
    EXPECT_EQ(env.list.getOrderedHandleBag(), (Handles{2, 3, 4, 5, 6}));
    // The argument true clears the selection once the bag is filled. The bag keeps its own five
    // handles, so it can still be read after the list has forgotten them.
    auto bag = env.list.getSelectionBag(true);
    EXPECT_EQ(bag->getArrayCopy(), (Handles{2, 3, 4, 5, 6}));
    EXPECT_EQ(env.list.selected(), Handles{6});  // cleared: the cursor alone
}

// Checks that a range is given up as a whole when part of it can no longer be found, with one
// message to the user.
TEST(ListInput, ARangeWhoseRowsWentAwayIsDroppedWithTheMarkingMessage) {
    InputEnv env(10, 30);
    env.list.range = true;
    env.list.setCursor(4, false);
    env.list.onKeyDown(ListKey::Down, true, false);
    env.list.onKeyDown(ListKey::Down, true, false);
    // Five items leave the handles 0 to 4, so of the range 4 to 6 just handle 4 still exists.
    env.list.n = 5;  // rows 5 and 6 deleted behind the list's back
    // The result is empty rather than the surviving handle 4: a caller must not act on part of
    // what the user marked. The message lands in env.ui, which stands in for the real dialogs.
    EXPECT_TRUE(env.list.getSelectionBag(false)->getArrayCopy().empty());
    ASSERT_EQ(env.ui.messages().size(), 1u);
    EXPECT_EQ(env.ui.messages()[0].text,
              "Error Marking List:\n\nOne or more items not found -- they may have been deleted.\n"
              "All selections have been cleared.");
    EXPECT_EQ(env.list.anchor(), -1);
}

// bufferEntry(1) is the handle shown in the top row, so it tells how far the view has scrolled.
TEST(ListInput, WheelNotchesScrollThreeLinesAndSmallDeltasAddUp) {
    InputEnv env(10, 100);
    // A negative delta scrolls towards the end. One notch is 120, and one notch moves three lines,
    // from handle 0 to 3.
    env.list.onMouseWheel(-120);
    EXPECT_EQ(env.list.bufferEntry(1), 3);
    env.list.onMouseWheel(-240);  // two notches are three lines too
    EXPECT_EQ(env.list.bufferEntry(1), 6);
    env.list.onMouseWheel(120);
    EXPECT_EQ(env.list.bufferEntry(1), 3);
    // Deltas below a notch are saved up: after two of -40 the sum is -80 and nothing moves, and
    // the third makes -120, a full notch of three lines.
    env.list.onMouseWheel(-40);
    env.list.onMouseWheel(-40);
    EXPECT_EQ(env.list.bufferEntry(1), 3);
    env.list.onMouseWheel(-40);
    EXPECT_EQ(env.list.bufferEntry(1), 6);
    // From five notches on this list the line count follows the notches: the top goes from 6 to
    // 11, five lines, where one or two notches gave three.
    env.list.onMouseWheel(-600);  // five notches
    EXPECT_EQ(env.list.bufferEntry(1), 11);
    EXPECT_EQ(env.list.getCursor(), -1);  // the view moves, not the cursor
    // During a drag the wheel does nothing.
    env.list.onButtonDown(1, 10, InputEnv::yOf(2), false, false, false);
    env.list.onMouseWheel(-120);
    EXPECT_EQ(env.list.bufferEntry(1), 11);
    env.list.onLButtonUp(10, InputEnv::yOf(2), false, false);
}

// Sends raw press, move and release messages and compares the exact event list, so a doubled or
// missing notice fails as well as a wrong one.
TEST(ListInput, ClicksAndDoubleClicksAreReportedOncePerGesture) {
    InputEnv env(10, 30);
    auto& list = env.list;
    const int y2 = InputEnv::yOf(2), y3 = InputEnv::yOf(3);
    list.events.clear();
    list.onButtonDown(1, 10, y2, false, false, false);
    list.onLButtonUp(10, y2, false, false);
    // The fourth argument marks the press as a double click. Its release adds no second click
    // event, and since the cursor is already on handle 1 there is no second cursor event either.
    list.onButtonDown(1, 10, y2, true, false, false);
    list.onLButtonUp(10, y2, false, false);
    EXPECT_EQ(list.events, (Events{"cursor 1", "click 1 1", "double 1 1"}));

    list.events.clear();
    list.onButtonDown(1, 10, y2, false, false, false);
    list.onLButtonUp(10, y3, false, false);  // released on another row: the drag moved the cursor
    EXPECT_EQ(list.events, Events{});
    list.onButtonDown(1, 10, y2, false, false, false);
    // The move carries the cursor to handle 2. The press before it adds no event, as the cursor
    // was still on 1, and the release on a row other than the pressed one reports no click.
    list.onMouseMove(10, y3, false, false);
    EXPECT_EQ(list.getCursor(), 2);
    list.onLButtonUp(10, y3, false, false);
    EXPECT_EQ(list.events, (Events{"cursor 2"}));

    // A double-click message on another row than the last press is a press.
    list.events.clear();
    // The last press was on row 2, so this double-click flag on row 3 is not honoured and the
    // gesture ends as a plain click on handle 2.
    list.onButtonDown(1, 10, y3, true, false, false);
    list.onLButtonUp(10, y3, false, false);
    EXPECT_EQ(list.events, (Events{"click 2 1"}));

    // A disabled look reports nothing.
    list.events.clear();
    // The disabled look silences clicks and double clicks but not the cursor, which still goes
    // from 2 to 1 and reports it.
    list.setEnabledLook(false);
    list.onButtonDown(1, 10, y2, false, false, false);
    list.onLButtonUp(10, y2, false, false);
    list.onButtonDown(1, 10, y2, true, false, false);
    list.onLButtonUp(10, y2, false, false);
    EXPECT_EQ(list.events, (Events{"cursor 1"}));
}

// A header click counts when press and release hit the same column inside the header band. Three
// gestures are made and one of them qualifies.
TEST(ListInput, AHeaderClickNeedsThePressAndReleaseOnOneColumn) {
    InputEnv env(10, 30);
    auto& list = env.list;
    list.setWidthSpec("P50|P50|P50");
    list.hdrCount(1);
    list.addStaticHdr(0, "A|B|C");
    // The header row takes 16 pixels, so the client grows by as much to keep ten data rows, and
    // the layout is computed again before clicks are sent.
    env.host.client.bottom += 16;
    list.recalcIfDirty();
    list.events.clear();
    list.onButtonDown(1, 70, 5, false, false, false);
    // Mode 6 is a press held on a header title; the release brings the mode back to 0 whether or
    // not it counted as a click.
    EXPECT_EQ(list.mouseMode(), 6);
    list.onLButtonUp(75, 6, false, false);
    list.onButtonDown(1, 70, 5, false, false, false);
    list.onLButtonUp(10, 5, false, false);  // another column
    list.onButtonDown(1, 70, 5, false, false, false);
    list.onLButtonUp(70, 40, false, false);  // left the header band
    EXPECT_EQ(list.events, Events{"header 1"});
    EXPECT_EQ(list.mouseMode(), 0);
}

// Holds the button from row 3 on and drives the drag by the clock. Five visible rows end at 80
// pixels, so a pointer at 200 is well below them.
TEST(ListInput, KeysAreSwallowedDuringADragAndTheDragTimerScrollsTowardsThePointer) {
    InputEnv env(5, 30);
    env.list.range = true;
    auto& list = env.list;
    list.onButtonDown(1, 10, InputEnv::yOf(3), false, false, false);
    ASSERT_EQ(list.mouseMode(), 5);
    ASSERT_TRUE(list.timerRunning(1));
    // The key is reported as handled, yet the cursor stays on 2: a key must not move it while the
    // mouse owns the selection.
    EXPECT_TRUE(list.onKeyDown(ListKey::Down, false, false));
    EXPECT_EQ(list.getCursor(), 2);
    // Dragged below the window, Shift held: every 125 ms one more row.
    list.onMouseMove(10, 200, true, false);
    // One millisecond short of the period, so a poll here must not move the cursor yet.
    env.clock.advance(124);
    list.pollTimers();
    EXPECT_EQ(list.getCursor(), 2);
    // Four periods move the cursor from 2 to 6. With five rows in view, 6 sits at the bottom and 2
    // at the top, and the range is anchored on the pressed row.
    for (int i = 0; i < 4; ++i) {
        env.clock.advance(125);
        list.pollTimers();
    }
    EXPECT_EQ(list.getCursor(), 6);
    EXPECT_EQ(list.bufferEntry(1), 2);
    EXPECT_EQ(list.selected(), (Handles{2, 3, 4, 5, 6}));
    // Back inside the rows the scrolling stops.
    list.onMouseMove(10, InputEnv::yOf(5), true, false);
    // Row 5 now shows handle 6, so the pointer already rests on the cursor row, and four more
    // periods leave it there.
    env.clock.advance(500);
    list.pollTimers();
    EXPECT_EQ(list.getCursor(), 6);
    list.onLButtonUp(10, InputEnv::yOf(5), true, false);
    EXPECT_FALSE(list.timerRunning(1));
    EXPECT_EQ(list.mouseMode(), 0);
}

// Tips come from polling the timers after the clock has moved; the mouse messages by themselves
// just start or restart the wait.
TEST(ListInput, AToolTipShowsAfterThePointerRestsHalfASecondOnACell) {
    InputEnv env(10, 30);
    auto& list = env.list;
    list.onMouseMove(10, InputEnv::yOf(3), false, false);
    env.clock.advance(300);
    list.onMouseMove(12, InputEnv::yOf(3), false, false);  // same cell: the wait starts again
    // 799 ms have passed since the first move but 499 since the second, and the second one counts.
    // The next millisecond completes the half second.
    env.clock.advance(499);
    list.pollTimers();
    EXPECT_TRUE(env.host.tips.empty());
    env.clock.advance(1);
    list.pollTimers();
    // The expected text names handle 2, column 0 and the point of the last move, x = 12, not that
    // of the first.
    const std::string shown = "show tip 2/0@12," + std::to_string(InputEnv::yOf(3));
    ASSERT_EQ(env.host.tips, std::vector<std::string>{shown});
    EXPECT_TRUE(list.hoverFired());

    // On the tip itself it stays.
    env.host.overTip = true;
    env.clock.advance(1500);
    list.pollTimers();
    list.pollTimers();
    EXPECT_EQ(env.host.tips.size(), 1u);
    // Off the control it goes.
    env.host.overTip = false;
    env.host.overControl = false;
    env.clock.advance(500);
    list.pollTimers();
    EXPECT_EQ(env.host.tips, (std::vector<std::string>{shown, "hide"}));
    // hoverFired goes back to false with the hidden tip.
    EXPECT_FALSE(list.hoverFired());

    // Another cell: its own wait; a moving pointer never gets a tip.
    env.host.overControl = true;
    env.host.tips.clear();
    // The pointer changes between rows 1 and 2 every 300 ms, so no wait reaches 500 although 3000
    // ms pass in total.
    for (int i = 0; i < 10; ++i) {
        list.onMouseMove(10, InputEnv::yOf(1 + i % 2), false, false);
        env.clock.advance(300);
        list.pollTimers();
    }
    EXPECT_TRUE(env.host.tips.empty());
    // Nothing to show below the rows.
    list.onMouseMove(10, 5000, false, false);
    env.clock.advance(600);
    list.pollTimers();
    EXPECT_TRUE(env.host.tips.empty());
}

// Overrides the hover hooks to write down the Shift and Ctrl flags they receive, which shows that
// the timer hands on the state of the last mouse message.
TEST(ListInput, HoverNoticesCarryShiftAndCtrlAsTheLastMessageHadThem) {
    struct HoverList : FakeList {
        using FakeList::FakeList;
        static std::string keys(bool shift, bool ctrl) { return std::string(shift ? "S" : "-") + (ctrl ? "C" : "-"); }
        void mouseEnterCell(int32_t h, int, int, bool shift, bool ctrl) override {
            events.push_back("enter " + std::to_string(h) + " " + keys(shift, ctrl));
        }
        // The return value 0 leaves the tool tip to the list, so toolTipText is still asked for
        // and its text reaches the host.
        int mouseHoverBegin(int32_t h, int, int, bool shift, bool ctrl) override {
            events.push_back("hover " + std::to_string(h) + " " + keys(shift, ctrl));
            return 0;
        }
        std::string toolTipText(int32_t, int, int, bool shift, bool ctrl) override { return keys(shift, ctrl); }
    };
    InputEnv env(10, 30);
    HoverList list(env.metrics, &env.host, 30);
    list.recalcIfDirty();
    list.onMouseMove(10, InputEnv::yOf(3), true, false);
    env.clock.advance(500);
    list.pollTimers();
    // Ctrl held on the wheel, then the pointer rests on another cell.
    list.onMouseWheel(0, false, true);
    list.onMouseMove(10, InputEnv::yOf(5), false, true);
    env.clock.advance(500);
    list.pollTimers();
    EXPECT_EQ(list.events, (Events{"enter 2 S-", "hover 2 S-", "enter 4 -C", "hover 4 -C"}));
    // Entries 0 and 2 are the two tips, with the flags of their own cells; the entry between them
    // is not compared.
    ASSERT_EQ(env.host.tips.size(), 3u);
    EXPECT_EQ(env.host.tips[0].substr(0, 7), "show S-");
    EXPECT_EQ(env.host.tips[2].substr(0, 7), "show -C");
}

// Compares the two repaints on focus loss: one row when just the cursor changes its look, the data
// area when a greyed selection does.
TEST(ListInput, LosingTheFocusRepaintsTheCursorRowOrAGreyedSelection) {
    struct GreyList : FakeList {
        using FakeList::FakeList;
        bool greyInactiveSel() override { return true; }
    };
    InputEnv env(10, 30);
    env.list.setCursor(3, false);
    env.host.invalidated.clear();
    env.list.onKillFocus();
    ListRect cursorRow;
    // The cursor is handle 3 in an unscrolled list, which is row 4.
    env.list.rowRectx(4, &cursorRow);
    EXPECT_EQ(env.host.invalidated, std::vector<ListRect>{cursorRow});

    GreyList grey(env.metrics, &env.host, 30);
    grey.range = true;
    grey.recalcIfDirty();
    grey.setCursor(3, false);
    // Makes a selection of 3 and 4, so the cursor row alone would not cover what has to turn grey.
    grey.onKeyDown(ListKey::Down, true, false);
    env.host.invalidated.clear();
    grey.onKillFocus();
    ListRect data;
    grey.getInsideScrollBarRect(&data);
    EXPECT_EQ(env.host.invalidated, std::vector<ListRect>{data});
}

// The view scrolls just far enough, so the side from which the row comes decides where it ends up.
TEST(ListInput, ASearchResultBecomesTheCursorAndIsBroughtIntoView) {
    InputEnv env(10, 30);
    env.list.setSearchResult(25);
    env.list.showSearchResult();
    EXPECT_EQ(env.list.getCursor(), 25);
    EXPECT_EQ(env.list.handleRowNo(25), 10);  // from below: at the bottom
    // With 25 in the tenth row, the top row holds 25 - 9 = 16.
    EXPECT_EQ(env.list.bufferEntry(1), 16);
    env.list.setSearchResult(2);
    env.list.showSearchResult();
    EXPECT_EQ(env.list.handleRowNo(2), 1);  // from above: at the top
}

// Walks through a sizing drag from pointer shape to the new width specification, then breaks one
// off by losing the focus.
TEST(ListInput, SizingAColumnByItsHeaderDividerRewritesTheWidths) {
    struct SizingList : FakeList {
        using FakeList::FakeList;
        bool allowColumnSizing() override { return true; }
    };
    InputEnv env(4, 10);
    SizingList list(env.metrics, &env.host, 10);
    list.setWidthSpec("P50|X10");
    list.hdrCount(1);
    list.addStaticHdr(0, "A|B");
    env.host.client.bottom += 16;
    list.recalcIfDirty();
    const int divider = list.leftDividerX(1);  // 50 + 4 + 1 - 1
    ASSERT_EQ(divider, 54);
    EXPECT_EQ(list.pointerShapeAt(divider, 5, false, false), 1);
    EXPECT_EQ(list.pointerShapeAt(divider + 20, 5, false, false), 0);
    // The pointer a move sets: the sizer over the divider, the arrow again off
    // it, in the header and over the rows.
    for (const auto& [x, y, shape] : {std::tuple{divider, 5, 1}, {divider + 20, 5, 0}, {divider - 1, 5, 1},
                                      {divider, 30, 0}}) {
        // The shape is set on each move, so it must also be reset when the pointer leaves the
        // divider; one pixel beside it still counts as on it.
        list.onMouseMove(x, y, false, false);
        EXPECT_EQ(env.host.pointerShape, shape) << x << "," << y;
    }
    list.onButtonDown(1, divider + 1, 5, false, false, false);
    ASSERT_EQ(list.mouseMode(), 1);
    // The divider on the left of column 1 sizes the column before it, column 0.
    EXPECT_EQ(list.sizingColumn(), 0);
    // The press was at divider + 1, so moving to divider + 31 is a drag of 30 pixels and turns P50
    // into P80. X10 is not touched.
    list.onMouseMove(divider + 31, 5, false, false);
    EXPECT_EQ(list.sizerBarX(), divider + 31);
    EXPECT_TRUE(list.onKeyDown(ListKey::Down, false, false));  // swallowed
    EXPECT_EQ(list.getCursor(), -1);
    EXPECT_EQ(env.host.pointerShape, 1);
    list.onLButtonUp(divider + 31, 5, false, false);
    EXPECT_EQ(list.mouseMode(), 0);
    EXPECT_EQ(env.host.pointerShape, 0) << "released away from every divider";
    // 32767 is the value of sizerBarX while no sizing bar is shown.
    EXPECT_EQ(list.sizerBarX(), 32767);
    EXPECT_EQ(list.widthSpec(), "P80|X10");
    // The drag changes the specification and leaves the layout stale. leftDividerX is therefore
    // read again after recalcIfDirty.
    EXPECT_TRUE(list.geometryDirty());
    // Losing the focus ends a sizing drag without a change.
    list.recalcIfDirty();
    list.onButtonDown(1, list.leftDividerX(1), 5, false, false, false);
    ASSERT_EQ(list.mouseMode(), 1);
    list.onKillFocus();
    EXPECT_EQ(list.mouseMode(), 0);
    EXPECT_EQ(list.widthSpec(), "P80|X10");
}

}  // namespace

// The list control's core over a fake source: the row buffer and its
// scrolling, beeps, broken sources, data changes, the thumb and the row
// painting requests.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tasks/arraylist.h"
#include "tasks/hvlist_support.h"
#include "ui/headless.h"

namespace {

using listtest::FakeList;
using listtest::FakeMetrics;
using listtest::heightFor;
using listtest::RecordingHost;
using Handles = std::vector<int32_t>;

// Member order matters: the clock and the headless interaction must exist before the scoped
// objects that take them, and must outlive them on destruction. Tests declare the environment
// before the list for the same reason, since the list is handed the metrics and the host.
struct ListEnv {
    platform::FakeClock clock{5000000};
    platform::ScopedClock scopedClock{clock};
    ui::Headless ui;
    ui::ScopedInteraction scopedUi{ui};
    FakeMetrics metrics;
    RecordingHost host;

    explicit ListEnv(int rows) { host.client = {0, 0, 300, heightFor(rows)}; }
};

// With no rows, the window geometry still counts five visible rows while none are loaded, so the
// two numbers must not be confused.
TEST(ListRows, AnEmptySourceShowsNoRowsAndEveryMoveBeepsItsOwnCode) {
    ListEnv env(5);
    FakeList list(env.metrics, &env.host, 0);
    list.recalcIfDirty();
    EXPECT_EQ(list.visibleRows(), 5);
    EXPECT_EQ(list.rowsLoaded(), 0);
    // Entries 0 to 6 reach one past each end of the five-row window; an unused entry reads -1
    // there too.
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(list.bufferEntry(i), -1) << i;

    std::vector<int> codes;
    // Four different keys are pressed without moving the clock. Each has its own code, so the
    // suppression of repeated beeps does not swallow one of them. A blocked key still counts as
    // handled and returns true.
    for (ListKey key : {ListKey::Down, ListKey::Up, ListKey::PageDown, ListKey::PageUp}) {
        EXPECT_TRUE(list.onKeyDown(key, false, false));
        codes.push_back(list.lastBeepCode());
    }
    EXPECT_EQ(codes, (std::vector<int>{102, 103, 104, 106}));
    EXPECT_EQ(env.ui.count(ui::Headless::Event::Beep), 4);
    EXPECT_EQ(list.getCursor(), -1);
}

// The cursor is set before the first recalculation, so the first fill has to build the window
// around it. It lands in row (rows + 1) / 2: row 2 of 3, row 1 of 2, row 3 of 5.
TEST(ListRows, ACursorFarDownIsCentredWhenTheWindowFirstFills) {
    struct Case {
        int rows;
        Handles shown;
    };
    // The cursor is the 100th of 1,000 rows (handle 99).
    for (const Case& c : {Case{3, {98, 99, 100}}, Case{2, {99, 100}}, Case{5, {97, 98, 99, 100, 101}}}) {
        SCOPED_TRACE(c.rows);
        ListEnv env(c.rows);
        FakeList list(env.metrics, &env.host, 1000);
        list.setCursor(99, false);
        list.recalcIfDirty();
        EXPECT_EQ(list.shown(), c.shown);
        EXPECT_EQ(list.getCursor(), 99);
        // The fake source maps a handle to the same scroll position, so the thumb must stand at
        // the first shown handle, for example 98 of at most 997 for three rows.
        EXPECT_EQ(list.vertScrollBar().pos, c.shown.front());
        EXPECT_EQ(list.vertScrollBar().max, 1000 - c.rows);
    }
}

// Repeats of one blocked key are told apart by beep code and time. What counts is the pause since
// the previous attempt, not since the last audible beep: the held key runs for three seconds in
// steps of 100 ms and still sounds once.
TEST(ListRows, AKeyHeldAgainstTheEndBeepsOnceUntilItRestsASecond) {
    ListEnv env(5);
    FakeList list(env.metrics, &env.host, 5);
    list.recalcIfDirty();
    list.setCursor(4, true);
    // Key repeats every 100 ms for three seconds.
    for (int i = 0; i < 30; ++i) {
        list.onKeyDown(ListKey::Down, false, false);
        env.clock.advance(100);
    }
    EXPECT_EQ(env.ui.count(ui::Headless::Event::Beep), 1);
    EXPECT_EQ(list.getCursor(), 4);
    // Another blocked key in between beeps at once.
    list.onKeyDown(ListKey::PageDown, false, false);
    EXPECT_EQ(env.ui.count(ui::Headless::Event::Beep), 2);
    // The pause must exceed 1000 ms: after 1001 the same key beeps again, and after exactly 1000
    // it stays silent.
    env.clock.advance(1001);
    list.onKeyDown(ListKey::PageDown, false, false);
    EXPECT_EQ(env.ui.count(ui::Headless::Event::Beep), 3);
    env.clock.advance(1000);
    list.onKeyDown(ListKey::PageDown, false, false);
    EXPECT_EQ(env.ui.count(ui::Headless::Event::Beep), 3);
}

// A source that answers next with the handle it was given would make the fill loop without end.
// The list keeps the row it already has, reports once and sets its aborted state.
TEST(ListRows, ASourceThatAnswersTheSameHandleStopsTheListForGood) {
    ListEnv env(5);
    FakeList list(env.metrics, &env.host, 10);
    list.sameNext = true;
    list.recalcIfDirty();
    ASSERT_EQ(env.ui.messages().size(), 1u);
    EXPECT_EQ(env.ui.messages()[0].text, "ListBox Recursion Error (2) - Operation Aborted.");
    EXPECT_TRUE(list.aborted());
    EXPECT_EQ(list.shown(), Handles{0});

    // Mended or not, the source is asked nothing more.
    list.sameNext = false;
    // A key, a scroll bar line and a thumb jump each take a different way into the list, and none
    // may bring back movement or a second message after the abort.
    list.onKeyDown(ListKey::End, false, false);
    list.OnVScroll(kSbLineDown, 0);
    list.vertThumbPos(3);
    EXPECT_EQ(list.shown(), Handles{0});
    EXPECT_EQ(env.ui.messages().size(), 1u);
}

// The buffer holds shown handles only, so moves have to step over hidden ones in both directions.
// With every third handle from 1 hidden, the top window is 0, 2, 3, 5 and the bottom one,
// collected upwards from 18, is 14, 15, 17, 18.
TEST(ListRows, HiddenHandlesAreSkippedAndAnEndlessRunOfThemStopsTheList) {
    struct HidingList : FakeList {
        using FakeList::FakeList;
        // The default lies far above the handles used here, so the second condition is off until a
        // test lowers it.
        int hideFrom = 1 << 30;
        bool isHiddenHandle(int32_t h) override { return h % 3 == 1 || h >= hideFrom; }
    };
    ListEnv env(4);
    HidingList list(env.metrics, &env.host, 20);
    list.recalcIfDirty();
    EXPECT_EQ(list.shown(), (Handles{0, 2, 3, 5}));
    list.vertBottom(true);
    EXPECT_EQ(list.shown(), (Handles{14, 15, 17, 18}));  // 19 is hidden
    EXPECT_EQ(list.getCursor(), 18);

    HidingList endless(env.metrics, &env.host, 300000);
    // Row 0 remains the one visible row, followed by 299,999 hidden handles. The run is finite,
    // yet the list gives up on it rather than walk to its end. The number in the message tells
    // this case from the repeated handle, which reports 2.
    endless.hideFrom = 1;
    endless.recalcIfDirty();
    ASSERT_FALSE(env.ui.messages().empty());
    EXPECT_EQ(env.ui.messages().back().text, "ListBox Recursion Error (1) - Operation Aborted.");
    EXPECT_TRUE(endless.aborted());
}

TEST(ListRows, LineAndPageMovesScrollTheWindowAndKeepTheCursorInIt) {
    ListEnv env(4);
    FakeList list(env.metrics, &env.host, 10);
    list.recalcIfDirty();
    list.setCursor(0, false);
    // The first three presses move the cursor inside the window to row 3; the fourth needs row 4
    // and scrolls by one, which also flips the band parity so that rows keep their colours.
    for (int i = 0; i < 4; ++i) list.onKeyDown(ListKey::Down, false, false);
    EXPECT_EQ(list.getCursor(), 4);
    EXPECT_EQ(list.shown(), (Handles{1, 2, 3, 4}));
    EXPECT_EQ(list.bandParity(), 1);  // one row scrolled
    EXPECT_EQ(list.vertScrollBar().pos, 1);
    // Paging down puts the cursor on the first row of the new window, 5, while paging up puts it
    // on the last, 4. The window itself moves by its full four rows both ways.
    list.onKeyDown(ListKey::PageDown, false, false);
    EXPECT_EQ(list.shown(), (Handles{5, 6, 7, 8}));
    EXPECT_EQ(list.getCursor(), 5);
    list.onKeyDown(ListKey::PageUp, false, false);
    EXPECT_EQ(list.shown(), (Handles{1, 2, 3, 4}));
    EXPECT_EQ(list.getCursor(), 4);
    // End fills the window from the last row backwards, so it stays full and the thumb stands at
    // its maximum, 10 - 4 = 6.
    list.onKeyDown(ListKey::End, false, false);
    EXPECT_EQ(list.shown(), (Handles{6, 7, 8, 9}));
    EXPECT_EQ(list.vertScrollBar().pos, 6);
    list.onKeyDown(ListKey::Home, false, false);
    EXPECT_EQ(list.shown(), (Handles{0, 1, 2, 3}));
    EXPECT_EQ(list.getCursor(), 0);

    // The scroll bar moves the view only.
    list.OnVScroll(kSbLineDown, 0);
    list.OnVScroll(kSbLineDown, 0);
    EXPECT_EQ(list.shown(), (Handles{2, 3, 4, 5}));
    EXPECT_EQ(list.getCursor(), 0);
    // A cursor out of view comes back into view with the next key.
    list.onKeyDown(ListKey::Down, false, false);
    EXPECT_EQ(list.getCursor(), 1);
    EXPECT_EQ(list.shown(), (Handles{1, 2, 3, 4}));
}

// Thumb positions go to the source as row positions. The largest one, 990, is the first row of the
// last full window, so a jump there loads 990 to 999 and leaves no empty rows.
TEST(ListRows, TheThumbJumpsToItsRowAndTheEndsFillFromTheEnds) {
    ListEnv env(10);
    FakeList list(env.metrics, &env.host, 1000);
    list.recalcIfDirty();
    ASSERT_TRUE(list.vertScrollBar().exists);
    EXPECT_EQ(list.vertScrollBar().min, 0);
    EXPECT_EQ(list.vertScrollBar().max, 990);
    list.OnVScroll(kSbThumbPosition, 500);
    EXPECT_EQ(list.bufferEntry(1), 500);
    EXPECT_EQ(list.vertScrollBar().pos, 500);
    // A successful jump leaves the code at kBeepOk, which lets the refused jump further down be
    // recognised by its code.
    EXPECT_EQ(list.lastBeepCode(), kBeepOk);
    list.OnVScroll(kSbThumbPosition, 990);
    EXPECT_EQ(list.bufferEntry(1), 990);
    EXPECT_EQ(list.bufferEntry(10), 999);
    EXPECT_EQ(list.vertScrollBar().pos, 990);
    list.OnVScroll(kSbThumbPosition, 0);
    EXPECT_EQ(list.bufferEntry(1), 0);
    // After the jumps a single line step must continue from the row now on top, moving the thumb
    // from 0 to 1.
    list.OnVScroll(kSbLineDown, 0);
    EXPECT_EQ(list.vertScrollBar().pos, 1);
    // A position the source cannot answer beeps 101 and leaves the rows.
    list.n = 600;
    list.OnVScroll(kSbThumbPosition, 700);
    EXPECT_EQ(list.lastBeepCode(), kBeepNoThumbRow);
    EXPECT_EQ(list.bufferEntry(1), 1);
}

TEST(ListRows, DeletingTheCursorRowMovesTheCursorToTheNextRowOrThePreviousAtTheEnd) {
    ListEnv env(5);
    FakeList list(env.metrics, &env.host, 10);
    list.recalcIfDirty();
    list.setCursor(4, false);

    // The state has to be taken while the row still exists and handed back after the source has
    // changed, because the list works out from it how handles shift. Old row 5 becomes handle 4,
    // so the cursor keeps its number but stands on the next row.
    HVIList_Base::DeleteState state = list.preDelete_array(4);
    list.n = 9;  // the row goes
    list.postDelete_array(state, true);
    EXPECT_EQ(list.getCursor(), 4);  // the old row 5, moved up
    EXPECT_EQ(list.shown(), (Handles{0, 1, 2, 3, 4}));

    // The cursor is now on the last of nine rows. With no next row to take over, deletion moves it
    // to 7, and the window keeps its first row 4 and shows four rows in room for five.
    list.setCursor(8, true);
    EXPECT_EQ(list.shown(), (Handles{4, 5, 6, 7, 8}));
    state = list.preDelete_array(8);
    list.n = 8;
    list.postDelete_array(state, true);
    EXPECT_EQ(list.getCursor(), 7);
    EXPECT_EQ(list.shown(), (Handles{4, 5, 6, 7}));

    // Deleting the first shown row keeps the window where it was.
    state = list.preDelete_array(4);
    list.n = 7;
    list.postDelete_array(state, true);
    EXPECT_EQ(list.shown(), (Handles{4, 5, 6}));
    EXPECT_EQ(list.getCursor(), 6);

    // Inserting above the window moves the shown rows with their handles.
    HVIList_Base::InsertState ins = list.preInsert_array(0, false);
    list.n = 8;
    list.postInsert_array(ins, true);
    EXPECT_EQ(list.shown(), (Handles{5, 6, 7}));
    EXPECT_EQ(list.getCursor(), 7);
    // With true as the second argument the cursor goes to the new row. Row 2 lies above the
    // window, which therefore scrolls until that row is its first.
    ins = list.preInsert_array(2, true);
    list.n = 9;
    list.postInsert_array(ins, true);
    EXPECT_EQ(list.getCursor(), 2);
    EXPECT_EQ(list.handleRowNo(2), 1);
}

TEST(ListRows, ReloadStartsAtTheFirstRowAndAnEmptiedSourceLeavesNoCursor) {
    ListEnv env(3);
    FakeList list(env.metrics, &env.host, 6);
    list.recalcIfDirty();
    // The window is filled from the first row and then scrolled just far enough for handle 4,
    // which ends up at the bottom: 2, 3, 4. The first fill would have centred it as 3, 4, 5.
    list.reload(-1, 4, true);
    EXPECT_EQ(list.getCursor(), 4);
    EXPECT_EQ(list.shown(), (Handles{2, 3, 4}));
    // The cursor must become -1 when the rows are gone, since a kept handle 4 would name a row the
    // source can no longer answer.
    list.n = 0;
    list.reload(-1, -1, true);
    EXPECT_EQ(list.getCursor(), -1);
    EXPECT_TRUE(list.shown().empty());
}

// Cells are written down as column, then alignment and text, or a letter with the graphic kind or
// image index, in the order they arrive. This lets a test compare the painting order as well as
// the content.
struct RecordingSink : ListCellSink {
    std::vector<std::string> out;
    void cellText(int alignment, int column, const std::string& text) override {
        out.push_back(std::to_string(column) + ":" + std::to_string(alignment) + ":" + text);
    }
    void cellGraphic(int column, int kind) override {
        out.push_back(std::to_string(column) + ":g" + std::to_string(kind));
    }
    void cellImage(int column, const ListImageList*, int index, bool) override {
        out.push_back(std::to_string(column) + ":i" + std::to_string(index));
    }
    void cellBackground(int column) override { out.push_back(std::to_string(column) + ":back"); }
};

// The list notes which columns drawRow has painted and sends a background for the remaining ones
// afterwards. A column that drawRow leaves out would otherwise keep what was on the screen before.
TEST(ListRows, PaintingARowSendsItsCellsAndFillsOnlyTheColumnsNobodyPainted) {
    struct PartialList : FakeList {
        using FakeList::FakeList;
        void drawRow(int32_t h, int, bool) override {
            if (h % 2) printGraphic(1, 2);
            printLeft(0, "Row " + std::to_string(h));
        }
    };
    ListEnv env(4);
    env.host.focus = true;
    PartialList list(env.metrics, &env.host, 3);
    list.setWidthSpec("A5|A5|A5");
    list.recalcIfDirty();
    RecordingSink sink;
    // Handle 1 is odd, so the graphic for column 1 arrives first and the text for column 0 second,
    // as drawRow issues them; column 2 was left out and gets its background last. The focus flag
    // comes from the host, the selection from the argument.
    list.paintRow(1, 2, true, &sink);
    EXPECT_EQ(sink.out, (std::vector<std::string>{"1:g2", "0:0:Row 1", "2:back"}));
    EXPECT_EQ(list.currentRow().handle, 1);
    EXPECT_TRUE(list.currentRow().selected);
    EXPECT_TRUE(list.currentRow().focus);
    sink.out.clear();
    // Handle -1 marks an empty row inside the four-row window, so drawRow has nothing to draw and
    // three backgrounds clear the row. Row 5 lies outside the window and produces no output.
    list.paintRow(-1, 4, false, &sink);  // beyond the rows: background only
    EXPECT_EQ(sink.out, (std::vector<std::string>{"0:back", "1:back", "2:back"}));
    sink.out.clear();
    list.paintRow(0, 5, false, &sink);  // below the window
    EXPECT_TRUE(sink.out.empty());

    // A search collects the row's texts instead of painting them.
    EXPECT_EQ(list.findString(2, 0, "ROW 2", 0), 0);
    EXPECT_EQ(list.findString(2, 0, "ROW 1", 0), -1);
    EXPECT_EQ(list.findString(-1, 0, "", 0), -1);
}

// The colour of an unselected row depends on its place in the window plus the band parity, so that
// a data row keeps its colour while it scrolls.
TEST(ListRows, RowColoursBandByRowAndParityAndGreyAnInactiveSelection) {
    struct GreyList : FakeList {
        using FakeList::FakeList;
        bool grey = false;
        bool greyInactiveSel() override { return grey; }
    };
    ListEnv env(4);
    GreyList list(env.metrics, &env.host, 10);
    list.recalcIfDirty();
    EXPECT_EQ(list.rowBackColour(1, 0, false, true, true), 0xF0F0F0u);
    EXPECT_EQ(list.rowBackColour(2, 0, false, true, true), 0xFFFFFFu);
    EXPECT_EQ(list.rowBackColour(2, 0, true, true, false), kColourHighlight);
    EXPECT_EQ(list.rowTextColour(2, 0, false, false, true), kColourGrayText);
    // The grey replaces the highlight under three conditions together: the option is on, the row
    // is selected and the list lacks the focus. The last check passes the focus and gets the
    // normal highlight back.
    list.grey = true;
    EXPECT_EQ(list.rowBackColour(2, 0, true, true, false), 0xC0C0C0u);
    EXPECT_EQ(list.rowTextColour(2, 0, true, true, false), 0x000000u);
    EXPECT_EQ(list.rowBackColour(2, 0, true, true, true), kColourHighlight);
    list.OnVScroll(kSbLineDown, 0);  // one row down: the bands follow the rows
    // The row now second was third before the scroll. Row 3 had the darker band, so row 2 must
    // take it over after one line.
    EXPECT_EQ(list.rowBackColour(2, 0, false, true, true), 0xF0F0F0u);

    struct Case {
        bool odd, selected, enabled;
        ListColour text, back;
    };
    ListPreferences prefs;
    prefs.setList(&list);
    // The two numbers after c.odd stay 1 and 0 throughout, so the band can come from the odd flag
    // alone. Selection overrides the band, and a disabled row changes its text colour but keeps
    // its background.
    for (const Case& c :
         {Case{true, false, true, 0x000000, 0xF0F0F0}, Case{false, false, true, 0x000000, 0xFFFFFF},
          Case{true, true, true, kColourHighlightText, kColourHighlight},
          Case{false, false, false, kColourGrayText, 0xFFFFFF}}) {
        EXPECT_EQ(prefs.textColour(c.odd, 1, 0, c.selected, c.enabled, true), c.text);
        EXPECT_EQ(prefs.backColour(c.odd, 1, 0, c.selected, c.enabled, true), c.back);
    }
}

TEST(ListRows, TheLiveListCountFollowsConstructionAndDestruction) {
    ListEnv env(2);
    // The count is shared by the whole process, so the test compares with the value found at the
    // start instead of assuming zero.
    const int before = HVIList_Base::liveCount();
    {
        FakeList a(env.metrics, &env.host, 1);
        FakeList b(env.metrics, &env.host, 1);
        EXPECT_EQ(HVIList_Base::liveCount(), before + 2);
    }
    EXPECT_EQ(HVIList_Base::liveCount(), before);
}

// The base class can be used without overrides: it reports the missing method as a message and
// loads no rows, rather than failing.
TEST(ListRows, TheBaseWithoutASourceShowsNothingAndSaysWhatIsMissing) {
    ListEnv env(3);
    HVIList_Base list(env.metrics, &env.host);
    list.setWidthSpec("A5");
    list.recalcIfDirty();
    EXPECT_EQ(list.rowsLoaded(), 0);
    ASSERT_FALSE(env.ui.messages().empty());
    EXPECT_EQ(env.ui.messages()[0].text, "HVIList_Base::thumbLimits() unimplemented!");
    // A count of 3 is handed back to the caller but leaves the list with no header rows. A title
    // for row 0 is then dropped, and the geometry stays valid.
    EXPECT_EQ(list.hdrCount(3), 3);
    EXPECT_EQ(list.headerRowCount(), 0);
    list.addStaticHdr(0, "ignored");
    EXPECT_EQ(list.staticHdr(0), "");
    EXPECT_FALSE(list.geometryDirty());
    // Setting the count it already has must not force a new layout; going from 0 to 1 changes the
    // room for rows and does.
    list.hdrCount(0);
    EXPECT_FALSE(list.geometryDirty());
    list.hdrCount(1);
    EXPECT_TRUE(list.geometryDirty());
}

// Rows sorted by what their drawRow shows: the order of an array list over
// cells captured from the list itself.
class SortedList : public HVIList_Base {
public:
    // The width text here and the one given to the order describe the same three columns and have
    // to be changed together. The order also needs the row count before the first move is asked
    // for.
    SortedList(ListMetrics& m, ListHost* h, std::vector<std::vector<std::string>> cells)
        : HVIList_Base(m, h), rows(std::move(cells)) {
        setWidthSpec("A5|N5|A5");
        order.setRows(int32_t(rows.size()));
    }
    std::vector<std::vector<std::string>> rows;
    ArrayListOrder order{"A5|N5|A5", {"Name|Hours|Flag"}, true};

    // Moves, comparison and thumb positions all come from the same order object, so a sort changes
    // them together. The rows already loaded do not follow by themselves, which is why each sort
    // in the test is followed by reload.
    bool itemMove(int d, int32_t from, int32_t* to) override { return order.itemMove(d, from, to); }
    int cmpH(int32_t a, int32_t b) override { return order.cmpH(a, b); }
    int thumbLimits(int32_t* min, int32_t* max) override {
        order.thumbLimits(visibleRows(), min, max);
        return 1;
    }
    int32_t thumbVal(int32_t h) override { return order.thumbVal(h); }
    void drawRow(int32_t h, int, bool) override {
        printLeft(0, "\x01" + rows[size_t(h)][0] + "\x01");
        // print0 takes the column as its second argument, whereas printLeft takes it first.
        print0(2, 1, rows[size_t(h)][1]);
        if (h % 2)
            printGraphic(2, 0);
        else
            printLeft(2, "x");
    }
    // The sort keys are read by running drawRow for one cell. If that cell turns out to be a
    // graphic, the column is marked in the order as unsortable. The returned function holds a
    // pointer to this list and must not outlive it.
    ArrayListOrder::CellText captured() {
        return [this](int32_t h, int column) {
            bool graphic = false;
            std::string text = captureCell(h, column, 0, &graphic);
            if (graphic) order.markGraphic(column);
            return text;
        };
    }
    std::vector<int32_t> shown() const {
        std::vector<int32_t> out;
        for (int r = 1; r <= rowsLoaded(); ++r) out.push_back(bufferEntry(r));
        return out;
    }
};

TEST(ListRows, RowsSortByTheTextTheyShowAndEqualTextsKeepTheOrderBefore) {
    ListEnv env(4);
    SortedList list(env.metrics, &env.host, {{"b", "12.5 hours"}, {"a", "3/4/2011"}, {"b", "2"}, {"a", ""}});
    list.recalcIfDirty();
    EXPECT_EQ(list.shown(), (Handles{0, 1, 2, 3}));

    list.order.sortData(1, list.captured());  // numbers: empty 0, 2, 12.5 hours, a date
    list.reload(-1, -1, false);
    EXPECT_EQ(list.shown(), (Handles{3, 2, 0, 1}));
    // Rows 3 and 1 both show "a" and rows 2 and 0 both show "b". The sort is stable, so each pair
    // keeps the sequence left by the sort on column 1.
    list.order.sortData(0, list.captured());  // the bold markup is not part of the key
    list.reload(-1, -1, false);
    EXPECT_EQ(list.shown(), (Handles{3, 1, 2, 0}));  // the a rows and the b rows as they were
    EXPECT_LT(list.cmpH(1, 2), 0);
    // Descending turns the whole sequence round, equal texts included: 3, 1, 2, 0 becomes 0, 2, 1,
    // 3. Handle 0 is now first, so its thumb position is 0.
    list.order.columnHeaderClick(0, list.captured());  // the same column again: descending
    list.reload(-1, -1, false);
    EXPECT_EQ(list.shown(), (Handles{0, 2, 1, 3}));
    EXPECT_EQ(list.thumbVal(0), 0);
    EXPECT_EQ(list.order.colSortState(0), SORT_DESCENDING_AUTO);

    // A column with glyphs cannot be sorted: the rows go back to array order.
    list.order.sortData(2, list.captured());
    list.reload(-1, -1, false);
    EXPECT_EQ(list.shown(), (Handles{0, 1, 2, 3}));
    EXPECT_EQ(list.order.colSortState(2), kSortNone);
    EXPECT_EQ(list.order.colSortState(1), kSortable);

    // Capturing paints nothing and leaves the painted row alone.
    RecordingSink sink;
    // A row is painted first so that there is a current row and a set of painted columns to
    // disturb; the capture that follows must leave both as they were.
    list.paintRow(1, 1, false, &sink);
    sink.out.clear();
    EXPECT_EQ(list.captureCell(1, 1), "3/4/2011");
    EXPECT_TRUE(sink.out.empty());
    EXPECT_EQ(list.currentRow().handle, 1);
    EXPECT_TRUE(list.columnPainted(2));
}

}  // namespace

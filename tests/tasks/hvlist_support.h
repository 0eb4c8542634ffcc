// A list over a fake source of N handles (0..N-1 in order), fixed font
// metrics and a window that records what it is asked to do.
#pragma once

#include <string>
#include <vector>

#include "tasks/hvlist.h"

namespace listtest {

// Every character 6 pixels wide, the digits 0 to 8 7 pixels (so the numeric
// unit differs from the average), bold text one pixel more a character.
class FakeMetrics : public ListMetrics {
public:
    // The 13-pixel text height gives rows of 15 pixels, or 16 with the divider, which is the
    // figure heightFor relies on. A change here shifts the heights and rectangles the tests
    // expect.
    int textHeight() override { return 13; }
    int aveCharWidth() override { return 6; }
    int maxCharWidth() override { return 10; }
    // Widths add up character by character: "10" measures 14 pixels and "19" 13. Bit 0 of
    // attributes adds the bold pixel per character, so a bold "10" measures 16.
    int textWidth(std::string_view text, int attributes = 0) override {
        int w = 0;
        for (char c : text) w += (c >= '0' && c <= '8' ? 7 : 6) + ((attributes & 1) ? 1 : 0);
        return w;
    }
};

// The list's questions are answered from plain fields that a test sets beforehand, and its
// requests are kept in fields without being carried out. The default client is 48 pixels high,
// room for three 16-pixel rows without a header.
class RecordingHost : public ListHost {
public:
    ListRect client{0, 0, 300, 48};
    bool focus = false;
    bool overControl = true;
    bool overTip = false;
    std::vector<ListRect> invalidated;
    std::vector<std::string> tips;  // "show text@x,y" or "hide"
    int focusRequests = 0;
    int pointerShape = 0;  // the last one set

    ListRect clientRect() override { return client; }
    void invalidate(const ListRect& rect, bool) override { invalidated.push_back(rect); }
    bool hasFocus() override { return focus; }
    void setFocus() override { ++focusRequests; }
    void showToolTip(const std::string& text, int x, int y) override {
        tips.push_back("show " + text + "@" + std::to_string(x) + "," + std::to_string(y));
    }
    void hideToolTip() override { tips.push_back("hide"); }
    bool pointerOverControl() override { return overControl; }
    bool pointerOverToolTip() override { return overTip; }
    void setPointerShape(int shape) override { pointerShape = shape; }
};

// Handles are row indexes derived from n alone, so a test changes the data by changing n, and
// after a deletion the later rows answer to handles one lower. Setting n tells the list nothing:
// the test brackets the change with the list's pre and post methods, or calls reload afterwards.
class FakeList : public HVIList_Base {
public:
    FakeList(ListMetrics& m, ListHost* h, int rows) : HVIList_Base(m, h), n(rows) { setWidthSpec("A10|A10"); }

    int n;
    bool sameNext = false;  // a broken source: next answers the handle it was given
    bool range = false;
    bool toggle = false;
    std::vector<std::string> events;

    // A direction that matches no named move is taken as a row position, which is how thumb jumps
    // arrive: with 600 rows, position 700 is refused. A refused move returns false and leaves the
    // target untouched, and a source without rows refuses everything.
    bool itemMove(int d, int32_t from, int32_t* to) override {
        if (n == 0) return false;
        switch (d) {
            case kMoveFirst:
                *to = 0;
                return true;
            case kMoveLast:
                *to = n - 1;
                return true;
            case kMoveNext:
                if (sameNext) {
                    *to = from;
                    return true;
                }
                if (from + 1 < n) {
                    *to = from + 1;
                    return true;
                }
                return false;
            case kMovePrevious:
                if (from > 0) {
                    *to = from - 1;
                    return true;
                }
                return false;
            // Paging down is refused when a whole page does not fit: with 10 rows and 4 visible,
            // row 5 leads to 9 but row 6 leads nowhere. Paging up is more lenient and stops at row
            // 0, so row 2 leads to 0 and just row 0 itself is refused.
            case kMoveRealPageDown:
                if (from + visibleRows() < n) {
                    *to = from + visibleRows();
                    return true;
                }
                return false;
            case kMoveRealPageUp:
                if (from > 0) {
                    *to = std::max(from - visibleRows(), 0);
                    return true;
                }
                return false;
            default:
                if (d >= 0 && d < n) {
                    *to = d;
                    return true;
                }
                return false;
        }
    }
    // The upper limit is the first row of the last full window, 990 for 1000 rows with 10 visible.
    // It is held at 0 when the rows do not fill the window.
    int thumbLimits(int32_t* min, int32_t* max) override {
        *min = 0;
        *max = std::max(n - visibleRows(), 0);
        return 1;
    }
    int32_t thumbVal(int32_t h) override { return h; }
    int cmpH(int32_t a, int32_t b) override { return a < b ? -1 : (a > b ? 1 : 0); }
    bool allowRangeSel() override { return range; }
    bool allowToggleSel() override { return toggle; }
    void drawRow(int32_t h, int, bool) override {
        printLeft(0, "Row " + std::to_string(h));
        printLeft(1, h % 2 ? "odd" : "even");
    }

    void rowClick(int32_t h, int button) override {
        events.push_back("click " + std::to_string(h) + " " + std::to_string(button));
    }
    void rowDblClick(int32_t h, int button) override {
        events.push_back("double " + std::to_string(h) + " " + std::to_string(button));
    }
    void columnHeaderClick(int column) override { events.push_back("header " + std::to_string(column)); }
    std::string toolTipText(int32_t h, int, int column, bool, bool) override {
        return "tip " + std::to_string(h) + "/" + std::to_string(column);
    }
    void cursorChanged(int32_t h) override { events.push_back("cursor " + std::to_string(h)); }

    // The handles shown, row 1 first.
    std::vector<int32_t> shown() const {
        std::vector<int32_t> out;
        for (int r = 1; r <= rowsLoaded(); ++r) out.push_back(bufferEntry(r));
        return out;
    }
    // Selection is asked handle by handle from 0 to n-1, so the result is ascending and a selected
    // handle at or beyond the current n does not appear.
    std::vector<int32_t> selected() {
        std::vector<int32_t> out;
        for (int32_t h = 0; h < n; ++h)
            if (isSelected(h)) out.push_back(h);
        return out;
    }
};

// Client height for a number of whole rows without a header (rows of 15
// pixels and a 1-pixel divider).
inline int heightFor(int rows) { return rows * 16; }

}  // namespace listtest

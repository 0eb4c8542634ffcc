// The list control's column widths, rectangles and hit tests over fixed font
// metrics (average 6, widest 10, digits 7 pixels; rows 15 pixels and a
// 1-pixel grid line; the vertical scroll bar 17 pixels).
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tasks/hvlist_support.h"
#include "ui/headless.h"

namespace {

using listtest::FakeList;
using listtest::FakeMetrics;
using listtest::RecordingHost;

// Just the 20-pixel width matters to the column widths: a title naming an image needs that much
// room, more than the 6 pixels of an A1 column.
struct FakeImages : ListImageList {
    int imageCount() const override { return 4; }
    int imageWidth() const override { return 20; }
    int imageHeight() const override { return 16; }
};

// The interaction object is declared before the scope that refers to it and so outlives it. Tests
// set the host's client rectangle before the list works out its geometry.
struct GeomEnv {
    ui::Headless ui;
    ui::ScopedInteraction scopedUi{ui};
    FakeMetrics metrics;
    RecordingHost host;
};

// The widths are the laid-out pixels, stretching included, so they are meaningful after
// recalcIfDirty.
std::vector<int> widthsOf(const HVIList_Base& list) {
    std::vector<int> out;
    for (int c = 0; c < list.columnCount(); ++c) out.push_back(list.columnWidth(c));
    return out;
}

TEST(ListGeometry, WidthTokensBecomePixelsTitlesWidenColumnsAndTheStretchColumnFillsTheWindow) {
    struct Case {
        const char* name;
        const char* spec;
        std::vector<std::string> headers;
        int clientWidth;
        std::vector<int> widths;
    };
    // Units with these metrics: A and X count 6 pixels, D and N 7, T 10 and P 1. A column takes 4
    // more for padding and 1 for the grid line, which the last one lacks. In the third case 35 + 5
    // + 30 + 5 + 14 + 4 = 93 exceeds the 83 left beside the scroll bar, so nothing stretches. In
    // the fourth, "Longer name" needs 11 × 6 = 66 and "Centred" 7 × 6 = 42, both more than the 12
    // of A2.
    const Case cases[] = {
        // 10 average widths stretched by the room left: 283 - (60 + 5 + 40 + 4).
        {"X10|P40", "X10|P40", {}, 300, {234, 40}},
        {"no X: the last column stretches", "P10|P20", {}, 100, {10, 20 + 83 - 39}},
        {"wider than the window: no stretch", "D5|T3|N2", {}, 100, {35, 30, 14}},
        {"titles in either header row, braces not measured",
         "A2|A2",
         {"Name|{Centred}", "Longer name|x}"},
         60,
         {66, 42}},
        {"an image title is at least the image wide", "A1|A1", {"~0|Hi"}, 40, {20, 12}},
        {"a missing title is not measured", "A1|A1|A1", {"Wide title"}, 40, {60, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeomEnv env;
        env.host.client = {0, 0, c.clientWidth, 100};
        FakeImages images;
        FakeList list(env.metrics, &env.host, 5);
        list.setHeaderImages(&images);
        list.setWidthSpec(c.spec);
        // The number of header rows has to be set before the titles, because a title for a row
        // that does not exist is dropped.
        list.hdrCount(int(c.headers.size()));
        for (size_t r = 0; r < c.headers.size(); ++r) list.addStaticHdr(int(r), c.headers[r]);
        list.recalcIfDirty();
        EXPECT_EQ(widthsOf(list), c.widths);
    }
}

TEST(ListGeometry, ASizingDragRewritesTheColumnTokenInItsOwnUnit) {
    struct Case {
        const char* spec;
        int column, delta;
        const char* result;
        bool changed;
    };
    // The new pixel width is divided by the unit of the column's letter. The first case gives 40 -
    // 100 = -60 and falls back to 6 pixels; the fourth gives (234 + 6) / 6 = 40. D5 plus 14 is 49
    // pixels, or 7 digits, and T3 less 25 leaves 5 pixels, which is raised to one unit of 10.
    const Case cases[] = {
        {"X10|P40", 1, -100, "X10|P6", true},  // below 1 pixel: one average width
        {"X10|P40", 1, 0, "X10|P40", false},
        {"X10|P40", 0, -174, "X10|P40", false},  // back to the unstretched width
        {"X10|P40", 0, 6, "X40|P40", true},      // the stretched width counts
        {"D5|T3|A2", 0, 14, "D7|T3|A2", true},
        {"D5|T3|A2", 1, -25, "D5|T1|A2", true},  // never below one unit
        {"d5|T3|A2", 0, 7, "d6|T3|A2", true},    // the letter keeps its case
        {"D5|T3|A2", 5, 7, "D5|T3|A2", false},   // no such column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " " + std::to_string(c.column) + " " + std::to_string(c.delta));
        GeomEnv env;
        env.host.client = {0, 0, 300, 100};
        FakeList list(env.metrics, &env.host, 5);
        list.setWidthSpec(c.spec);
        // The drag starts from the laid-out width, so the layout must be done first; for the X
        // column that is 234 pixels and not 60.
        list.recalcIfDirty();
        // The result tells whether the width text changed, so a drag that ends at the same number
        // of units counts as no change.
        EXPECT_EQ(list.adjustColumnWidth(c.column, c.delta), c.changed);
        EXPECT_EQ(list.widthSpec(), c.result);
    }
}

TEST(ListGeometry, StoredWidthsAreKeptOnlyWhenTheyMatchTheUnitsOfTheBuiltInOnes) {
    struct Case {
        const char* spec;
        const char* stored;
        const char* result;
    };
    // The stored text is taken whole or refused whole. The letters must agree for the built-in
    // columns, the numbers may differ, and an additional stored column is no obstacle. One N in
    // place of a D discards the valid second width as well.
    const Case cases[] = {
        {"D8|X20", "D10|X30|P4", "D10|X30|P4"},
        {"D8|X20", "N10|X30", "D8|X20"},
        {"D8|X20|P4", "D10|X30", "D8|X20|P4"},  // fewer tokens than the built-in ones
        {"D8", "D9", "D9"},
        {"D8", "", "D8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HVIList_Base::testCW(c.spec, c.stored), c.result) << c.spec << " " << c.stored;
}

TEST(ListGeometry, RowsColumnsAndSizersAreFoundUnderThePointer) {
    GeomEnv env;
    // One header row (13 + 2 + 1 = 16 pixels) and three rows of 16.
    env.host.client = {0, 0, 300, 64};
    FakeList list(env.metrics, &env.host, 10);
    list.setWidthSpec("X10|P40");
    list.hdrCount(1);
    list.addStaticHdr(0, "A|B");
    list.recalcIfDirty();
    ASSERT_EQ(list.visibleRows(), 3);
    ASSERT_EQ(list.hdrHeight(), 16);

    struct RowCase {
        int y, row;
    };
    // The header counts as row 0, and so does a point below the window. The divider belongs to the
    // row above it: y = 31 is the sixteenth pixel of row 1, and row 2 begins at 32.
    for (const RowCase& c :
         {RowCase{10, 0}, RowCase{16, 1}, RowCase{31, 1}, RowCase{32, 2}, RowCase{63, 3}, RowCase{64, 0}}) {
        EXPECT_EQ(list.mouseRowNo(5, c.y), c.row) << c.y;
    }
    EXPECT_EQ(list.leftDividerX(1), 238);  // 234 + 2 × 2 padding + 1 grid line, less the line
    struct ColCase {
        int x, column, sizer;
    };
    // The sizer reaches 4 pixels to both sides of the divider at 238, from 234 to 242, and answers
    // the column on its left. The column itself changes at 238, so a point on the divider is in
    // column 1 but sizes column 0. The end of the last column at 283 has no sizer.
    for (const ColCase& c :
         {ColCase{0, 0, -1}, ColCase{233, 0, -1}, ColCase{234, 0, 0}, ColCase{237, 0, 0}, ColCase{238, 1, 0},
          ColCase{242, 1, 0}, ColCase{243, 1, -1}, ColCase{283, 1, -1}, ColCase{284, -1, -1}}) {
        EXPECT_EQ(list.colNoFromPoint(c.x, 5), c.column) << c.x;
        EXPECT_EQ(list.inColumnSizerHotspot(c.x, 5), c.sizer) << c.x;
    }
    EXPECT_EQ(list.inColumnSizerHotspot(238, 20), -1);  // below the header

    ListRect r;
    // The full cell starts right after the divider and leaves out the 1-pixel line below, giving
    // 15 pixels from 32 to 47. The print area is 2 pixels narrower at the sides and 1 at top and
    // bottom, which leaves exactly the 40 pixels of P40 and the text height of 13.
    list.fullRect(1, 2, &r);
    EXPECT_EQ(r, (ListRect{239, 32, 283, 47}));
    list.printRect(1, 2, &r);
    EXPECT_EQ(r, (ListRect{241, 33, 281, 46}));
    list.listDataRect(&r);
    EXPECT_EQ(r, (ListRect{0, 16, 283, 64}));
    // The title is inset like a data cell, with the same left and right limits, so that it lines
    // up with the texts below it.
    list.getStaticHdrCell(1, 0, &r);
    EXPECT_EQ(r, (ListRect{241, 1, 281, 14}));
    list.VScrollBarRect(&r);
    EXPECT_EQ(r, (ListRect{283, 0, 300, 63}));
}

TEST(ListGeometry, AWindowShorterThanHeaderAndOneRowShowsNoRows) {
    GeomEnv env;
    // The header takes 16 pixels and leaves 15, one short of a row with its divider. Partly
    // visible rows are not counted, so nothing is loaded and a point below the header finds no
    // row.
    env.host.client = {0, 0, 200, 31};
    FakeList list(env.metrics, &env.host, 10);
    list.hdrCount(1);
    list.addStaticHdr(0, "A|B");
    list.recalcIfDirty();
    EXPECT_EQ(list.visibleRows(), 0);
    EXPECT_EQ(list.rowsLoaded(), 0);
    EXPECT_EQ(list.mouseRowNo(5, 20), 0);
    env.host.client.bottom = 32;
    // The list does not notice the host's new size by itself; without this call recalcIfDirty
    // would keep the old layout.
    list.markGeometryDirty();
    list.recalcIfDirty();
    EXPECT_EQ(list.visibleRows(), 1);
    EXPECT_EQ(list.shown(), std::vector<int32_t>{0});
}

// The size follows from the width text, without a layout beforehand: the X column counts with its
// own 60 pixels and not stretched. Three rows need 3 × 16 = 48 pixels, and border style 2 adds 8
// in both directions.
TEST(ListGeometry, TheMinimumSizeAddsPaddingGridBorderAndScrollBar) {
    struct Case {
        const char* spec;
        int border, rows;
        int width, height;
    };
    const Case cases[] = {
        {"X10|P40", 0, 3, 60 + 40 + 1 + 8 + 17 + 2, 48},
        {"X10|P40", 2, 3, 60 + 40 + 1 + 8 + 17 + 2 + 8, 48 + 8},
        {"D3|N3", 0, 1, 70 + 21 + 1 + 8 + 17 + 2, 16},  // a short D counts as 10 digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        GeomEnv env;
        FakeList list(env.metrics, &env.host, 5);
        list.setWidthSpec(c.spec);
        list.setBorderStyle(c.border);
        int w = 0, h = 0;
        list.getMinSize(&w, &h, c.rows);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST(ListGeometry, ColumnsWiderThanTheWindowBringTheHorizontalBar) {
    GeomEnv env;
    env.host.client = {0, 0, 300, 100};
    FakeList list(env.metrics, &env.host, 5);
    list.setWidthSpec("X10|P40");
    list.recalcIfDirty();
    EXPECT_FALSE(list.horzScrollBar().exists);
    EXPECT_EQ(list.horzOffset(), 0);
    // The X column fills the window exactly, so there is no room to scroll and the key must leave
    // the offset at 0.
    list.onKeyDown(ListKey::Right, false, false);  // nothing to scroll
    EXPECT_EQ(list.horzOffset(), 0);

    // The drag makes column 1 440 pixels wide. It changes the width text; the pixels and the
    // scroll bar follow with the next layout.
    ASSERT_TRUE(list.adjustColumnWidth(1, 400));
    list.markGeometryDirty();
    list.recalcIfDirty();
    ASSERT_TRUE(list.horzScrollBar().exists);
    EXPECT_TRUE(list.horzScrollActive());
    EXPECT_EQ(list.horzOffset(), 0);
    // Columns from 0 to 60+5+440+4 = 509 (the X column no longer stretches)
    // less the 300-pixel inside width.
    EXPECT_EQ(list.horzScrollBar().max, 209);
    // The key moves by 72 pixels and a scroll bar line by 6. Both stay within 0 and the maximum,
    // so the key has no effect at 209.
    list.onKeyDown(ListKey::Right, false, false);
    EXPECT_EQ(list.horzOffset(), 72);
    list.OnHScroll(kSbBottom, 0);
    EXPECT_EQ(list.horzOffset(), 209);
    list.onKeyDown(ListKey::Right, false, false);
    EXPECT_EQ(list.horzOffset(), 209);
    list.OnHScroll(kSbLineUp, 0);
    EXPECT_EQ(list.horzOffset(), 203);
    int first = 0, last = 0;
    // The first column ends at 65, left of the offset of 203, so column 1 is both the first and
    // the last one visible.
    list.getVisibleColumns(&first, &last);
    EXPECT_EQ(first, 1);  // the first column lies wholly left of the window
    EXPECT_EQ(last, 1);
    // The window gets wide enough: the bar goes and the offset with it.
    env.host.client.right = 600;
    list.markGeometryDirty();
    list.recalcIfDirty();
    EXPECT_FALSE(list.horzScrollBar().exists);
    EXPECT_EQ(list.horzOffset(), 0);
}

TEST(ListGeometry, ADraggedWidthReachesTheOtherListsThatShareTheField) {
    struct FieldList : FakeList {
        using FakeList::FakeList;
        std::vector<int> fields;  // field id of each column
        // A dragged width is passed on by field id, because the lists show the fields in different
        // columns. The answer -1 means that the list does not show the field.
        int fldIdToColNo(int id) override {
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == id) return int(i);
            return -1;
        }
        bool fldIdFromColNo(int column, int* id) override {
            if (column < 0 || size_t(column) >= fields.size()) return false;
            *id = fields[size_t(column)];
            return true;
        }
    };
    GeomEnv env;
    env.host.client = {0, 0, 100, 100};
    // Widths and ids correspond by position: 7 has A3, 12 has P40 and 30 has A8. The lists are
    // given pointers to these strings, which are therefore declared before the lists and outlive
    // them.
    std::string shared = "A3|P40|A8", ids = "7|12|30";
    std::string otherShared = shared;
    FieldList a(env.metrics, &env.host, 3), b(env.metrics, &env.host, 3), c(env.metrics, &env.host, 3);
    a.fields = {12, 30};
    b.fields = {30, 12, 7};
    c.fields = {12};
    a.setWidthSpec("P40|A8");
    b.setWidthSpec("A8|P40|A3");
    c.setWidthSpec("P40");
    a.setSharedWidths(&shared, &ids);
    b.setSharedWidths(&shared, &ids);
    // The string has the same content but another address. Sharing goes by the string object, so
    // this list must not react although it shows field 12 as well.
    c.setSharedWidths(&otherShared, &ids);  // another text: not refreshed
    // The layouts are brought up to date first, so that a dirty flag found after the drag can come
    // from nothing else.
    a.recalcIfDirty();
    b.recalcIfDirty();
    c.recalcIfDirty();
    // Column 0 of the first list is field 12. Its P40 becomes P60, which is written to the second
    // place of the shared text and to column 1 of the other list. That list is marked dirty and
    // takes up the new pixels at its next layout.
    EXPECT_TRUE(a.adjustColumnWidth(0, 20));
    EXPECT_EQ(a.widthSpec(), "P60|A8");
    EXPECT_EQ(shared, "A3|P60|A8");
    EXPECT_EQ(b.widthSpec(), "A8|P60|A3");
    EXPECT_TRUE(b.geometryDirty());
    EXPECT_EQ(c.widthSpec(), "P40");
    EXPECT_FALSE(c.geometryDirty());
}

}  // namespace

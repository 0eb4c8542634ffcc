// The order of an array-backed list: sorting by the text (or number or date)
// a column shows, ties keeping the order before, directions, navigation,
// handle comparison and the scroll thumb.
#include "tasks/arraylist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

ArrayListOrder::CellText cellsOf(const Rows& rows, int32_t base = 0) {
    return [&rows, base](int32_t handle, int column) { return rows[size_t(handle - base)][size_t(column)]; };
}

// The handles from the first position to the last.
std::vector<int32_t> shownOrder(const ArrayListOrder& list) {
    std::vector<int32_t> out;
    int32_t h = 0;
    for (bool more = list.itemMove(ArrayListOrder::kFirst, 0, &h); more;
         more = list.itemMove(ArrayListOrder::kNext, h, &h))
        out.push_back(h);
    return out;
}

const char* kWidths = "T8|A18|N10|D10|X20";
const std::vector<std::string> kHeader = {"User|Name|Hours|Opened|~Note"};

TEST(ArrayListOrder, SortsByTheShownTextAndEqualTextsKeepTheOrderBefore) {
    const Rows rows = {
        {"b", "Smith", "12.5 hours", "3/4/2011", "x"},  //
        {"A", "Jones", "7", "12/1/2010", "y"},          //
        {"\x01"
         "c\x01",
         "Smith", "", "", "z"},                       // bold markup is not part of the key
        {"a", "Brown", "3/4/2011", "1/2/2012", "w"},  //
    };
    ArrayListOrder list(kWidths, kHeader, true);
    list.setRows(4);
    EXPECT_EQ(shownOrder(list), (std::vector<int32_t>{0, 1, 2, 3}));  // unsorted: array order

    struct Step {
        int column;
        std::vector<int32_t> order;
    };
    const Step steps[] = {
        // Letter case ignored; "A" and "a" keep array order on a first sort.
        {0, {1, 3, 0, 2}},
        // The two Smiths keep the order of the sort before.
        {1, {3, 1, 0, 2}},
        // Numbers: empty is 0, "12.5 hours" is 12.5, "3/4/2011" a date (after both).
        {2, {2, 1, 0, 3}},
        // Dates by date, not by their leading number.
        {3, {2, 1, 0, 3}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.column);
        list.sortData(s.column, cellsOf(rows));
        EXPECT_EQ(list.sortColumn(), s.column);
        EXPECT_EQ(shownOrder(list), s.order);
        EXPECT_EQ(list.colSortState(s.column), 9);
    }
    EXPECT_LT(arrayListNumber("12/1/2010"), arrayListNumber("3/4/2011"));
    EXPECT_EQ(arrayListNumber("12.5 hours"), 12.5);
    EXPECT_EQ(arrayListNumber("hours"), 0);
}

TEST(ArrayListOrder, ColumnsThatCannotBeSortedAndListsTooShortStayUnsorted) {
    const Rows rows = {{"b", "x", "1", "", "n"}, {"a", "y", "2", "", "m"}};
    struct Case {
        const char* what;
        int32_t count;
        int column;
        bool sortEnabled;
        bool graphic;  // a graphic drawn into the column first
        int sortColumn;
    };
    const Case cases[] = {
        {"a title beginning with ~", 2, 4, true, false, -1},
        {"one row", 1, 0, true, false, -1},
        {"sorting off", 2, 0, false, false, -1},
        {"a graphic column", 2, 1, true, true, -1},
        {"a plain column", 2, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArrayListOrder list(kWidths, kHeader, c.sortEnabled);
        list.setRows(c.count);
        if (c.graphic) list.markGraphic(c.column);
        list.sortData(c.column, cellsOf(rows));
        EXPECT_EQ(list.sortColumn(), c.sortColumn);
        EXPECT_EQ(list.sorted(), c.sortColumn >= 0);
        EXPECT_EQ(list.columnHeaderClick(c.column, cellsOf(rows)),
                  c.sortEnabled && !c.graphic && c.column != 4);
    }
    ArrayListOrder list(kWidths, kHeader, true);
    list.setRows(2);
    EXPECT_EQ(list.colSortState(4), 3);
    EXPECT_EQ(list.colSortState(0), 7);
    EXPECT_EQ(ArrayListOrder(kWidths, kHeader, false).colSortState(0), 3);
    // A graphic met while the sort reads the column ends the sort.
    ArrayListOrder* self = &list;
    list.sortData(1, [&](int32_t handle, int column) {
        self->markGraphic(column);
        return rows[size_t(handle)][size_t(column)];
    });
    EXPECT_EQ(list.sortColumn(), -1);
    EXPECT_FALSE(list.sorted());
    EXPECT_FALSE(list.isColumnSortable(1));
}

TEST(ArrayListOrder, DescendingReversesNavigationComparisonAndTheThumb) {
    const Rows rows = {{"c"}, {"a"}, {"d"}, {"b"}};
    ArrayListOrder list("T8", {"Key"}, true);
    list.setRows(4, 10);
    list.sortData(0, cellsOf(rows, 10));
    EXPECT_EQ(shownOrder(list), (std::vector<int32_t>{11, 13, 10, 12}));
    EXPECT_EQ(list.cmpH(11, 12), -1);
    EXPECT_EQ(list.cmpH(12, 12), 0);
    EXPECT_EQ(list.thumbVal(11), 0);
    EXPECT_EQ(list.thumbVal(12), 3);
    int32_t to = 0;
    ASSERT_TRUE(list.itemMove(1, 0 + 10, &to));  // the position 1
    EXPECT_EQ(to, 13);

    ASSERT_TRUE(list.columnHeaderClick(0, cellsOf(rows, 10)));
    EXPECT_TRUE(list.descending());
    EXPECT_EQ(list.colSortState(0), 11);
    EXPECT_EQ(shownOrder(list), (std::vector<int32_t>{12, 10, 13, 11}));
    EXPECT_EQ(list.cmpH(11, 12), 1);
    EXPECT_EQ(list.thumbVal(12), 0);  // the first position shows the order's last handle
    ASSERT_TRUE(list.itemMove(0, 10, &to));
    EXPECT_EQ(to, 12);
    ASSERT_TRUE(list.itemMove(ArrayListOrder::kLast, 10, &to));
    EXPECT_EQ(to, 11);
    EXPECT_FALSE(list.itemMove(ArrayListOrder::kNext, 11, &to));  // the last position
    EXPECT_FALSE(list.itemMove(ArrayListOrder::kNext, 99, &to));  // not a handle
    EXPECT_EQ(list.cmpH(ArrayListOrder::kNullHandle, 10), 1);     // unsigned: the null handle is largest
    int32_t min = 0, max = 0;
    list.thumbLimits(3, &min, &max);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(max, 11);
    list.thumbLimits(30, &min, &max);
    EXPECT_EQ(max, 0);
}

TEST(ArrayListOrder, UnsortedNavigationStaysInsideTheRows) {
    ArrayListOrder list("T8", {"Key"}, false);
    list.setRows(3, 5);
    struct Case {
        int direction;
        int32_t from;
        bool moved;
        int32_t to;
    };
    const Case cases[] = {
        {ArrayListOrder::kFirst, 6, true, 5},
        {ArrayListOrder::kLast, 6, true, 7},
        {ArrayListOrder::kNext, 6, true, 7},
        {ArrayListOrder::kNext, 7, false, 7},
        {ArrayListOrder::kPrevious, 6, true, 5},
        {ArrayListOrder::kPrevious, 5, false, 5},
        {6, 5, true, 6},
        {9, 5, false, 5},
        {-7, 6, false, 6},
    };
    for (const Case& c : cases) {
        int32_t to = -99;
        EXPECT_EQ(list.itemMove(c.direction, c.from, &to), c.moved) << c.direction << " from " << c.from;
        EXPECT_EQ(to, c.to) << c.direction << " from " << c.from;
    }
    EXPECT_EQ(list.thumbVal(6), 1);
    list.setRows(0, 5);
    int32_t to = 0;
    EXPECT_FALSE(list.itemMove(ArrayListOrder::kFirst, 5, &to));
}

TEST(ArrayListOrder, RowsAddedAfterASortFollowTheSortedOnesAmongEqualKeys) {
    // The order before covers three rows; two more came since. Ties among the
    // new rows keep array order, after the rows the old order covers.
    Rows rows = {{"x"}, {"x"}, {"a"}};
    ArrayListOrder list("T8", {"Key"}, true);
    list.setRows(3);
    list.sortData(0, cellsOf(rows));
    EXPECT_EQ(shownOrder(list), (std::vector<int32_t>{2, 0, 1}));
    rows = {{"x"}, {"x"}, {"a"}, {"x"}, {"a"}};
    list.setRows(5);
    for (int turn = 0; turn < 2; ++turn) {  // the same answer again from its own order
        list.sortData(0, cellsOf(rows));
        EXPECT_EQ(shownOrder(list), (std::vector<int32_t>{2, 4, 0, 1, 3}));
    }
}

}  // namespace

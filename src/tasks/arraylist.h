// The order of a list whose rows live in an array: row i has the handle
// base + i; a click on a column header sorts the rows by the text each row
// shows in that column (or by its number or date), ascending or descending,
// and the navigation, comparison and scroll-thumb questions of the list are
// answered in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ArrayListOrder {
public:
    static constexpr int32_t kNullHandle = -1;
    // Navigation directions; 0 and above are positions.
    static constexpr int kFirst = -1, kLast = -2, kNext = -3, kPrevious = -4;

    // widths: the list's width specification ("T8|A18|..."), whose unit
    // letters decide how a column compares; headers: the header rows, titles
    // separated by "|" (a title beginning with "~" is not sortable).
    ArrayListOrder(const std::string& widths, std::vector<std::string> headers, bool sortEnabled);

    // The rows the order is over.
    void setRows(int32_t count, int32_t base = 0) {
        count_ = count;
        base_ = base;
    }
    // The text a row shows in a column, as its drawing puts it out (markup
    // bytes 1 to 5 are ignored). Graphic cells call markGraphic instead.
    using CellText = std::function<std::string(int32_t handle, int column)>;

    // Sorts by the column ascending; leaves the rows unsorted when sorting is
    // off, there are fewer than two rows or the column cannot be sorted.
    void sortData(int column, const CellText& cell);
    // A header click: the sort column flips its direction, another sortable
    // column is sorted. False when nothing changed.
    bool columnHeaderClick(int column, const CellText& cell);
    // A graphic or image was drawn into the column: it cannot be sorted (and
    // a sort by it in progress gives up).
    void markGraphic(int column);
    bool isColumnSortable(int column) const;
    // 3 no sorting, 7 sortable, 9 sorted ascending, 11 sorted descending.
    int colSortState(int column) const;

    // Shows the rows in array order for now; the order stays as the tie-break
    // of the next sort.
    void suspendSort() { sortColumn_ = -1; }
    int sortColumn() const { return sortColumn_; }
    bool descending() const { return descending_; }
    bool sorted() const { return !order_.empty(); }

    // The handle a move reaches from `from`; false when there is none.
    bool itemMove(int direction, int32_t from, int32_t* to) const;
    // The handles' order: -1, 0 or 1.
    int cmpH(int32_t a, int32_t b) const;
    // The vertical scroll bar in rows: its range for the visible rows and the
    // thumb's place for a handle at the top.
    void thumbLimits(int visibleRows, int32_t* min, int32_t* max) const;
    int32_t thumbVal(int32_t handle) const;

private:
    bool sortedItemMove(int direction, int32_t from, int32_t* to) const;
    bool unsortedItemMove(int direction, int32_t from, int32_t* to) const;
    char unit(int column) const;

    bool sortEnabled_;
    std::vector<char> units_;
    std::vector<std::vector<std::string>> titles_;
    std::vector<bool> graphic_;
    int sortColumn_ = -1;
    bool descending_ = false;
    bool collecting_ = false;
    std::vector<int32_t> order_;     // handle at each ascending position
    std::vector<int32_t> position_;  // position of each handle - base
    int32_t count_ = 0;
    int32_t base_ = 0;
};

// The number a numeric column sorts a cell by: a date when the second or
// third character is "/", else the leading decimal number (0 without one).
double arrayListNumber(const std::string& text);

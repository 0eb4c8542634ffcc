#include "tasks/arraylist.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <numeric>

#include "records/dateflds.h"

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

// The sort key of a cell: the first 100 characters less the markup bytes.
std::string keyText(const std::string& cell) {
    std::string out;
    for (char c : cell.substr(0, 100))
        if (c < 1 || c > 5) out += c;
    return out;
}

}  // namespace

double arrayListNumber(const std::string& text) {
    if ((text.size() > 1 && text[1] == '/') || (text.size() > 2 && text[2] == '/')) {
        DateFld date;
        date.cvtFromStr(text.c_str());
        if (const int32_t day = date.getDayNumber(); day != 0) return day;
    }
    return std::strtod(text.c_str(), nullptr);
}

ArrayListOrder::ArrayListOrder(const std::string& widths, std::vector<std::string> headers, bool sortEnabled)
    : sortEnabled_(sortEnabled) {
    for (const std::string& token : split(widths)) {
        const size_t letter = token.find_first_not_of(' ');
        units_.push_back(letter == std::string::npos ? ' ' : char(std::toupper(token[letter])));
    }
    for (const std::string& row : headers) titles_.push_back(split(row));
    graphic_.assign(units_.size(), false);
}

char ArrayListOrder::unit(int column) const {
    return column >= 0 && size_t(column) < units_.size() ? units_[size_t(column)] : ' ';
}

void ArrayListOrder::markGraphic(int column) {
    if (column < 0) return;
    if (size_t(column) >= graphic_.size()) graphic_.resize(size_t(column) + 1, false);
    graphic_[size_t(column)] = true;
    if (collecting_ && column == sortColumn_) sortColumn_ = -1;
}

bool ArrayListOrder::isColumnSortable(int column) const {
    if (column >= 0 && size_t(column) < graphic_.size() && graphic_[size_t(column)]) return false;
    for (const auto& row : titles_) {
        if (column < 0 || size_t(column) >= row.size()) continue;
        std::string title = row[size_t(column)];
        if (!title.empty() && title.front() == '{' && title.back() == '}')
            title = title.substr(1, title.size() - 2);
        if (!title.empty() && title.front() == '~') return false;
    }
    return true;
}

void ArrayListOrder::sortData(int column, const CellText& cell) {
    if (!sortEnabled_ || count_ <= 1 || column < 0 || !isColumnSortable(column)) {
        sortColumn_ = -1;
        order_.clear();
        position_.clear();
        return;
    }
    descending_ = false;
    sortColumn_ = column;
    const char u = unit(column);
    const bool numeric = u == 'D' || u == 'N';
    if (!numeric && u != 'A' && u != 'P' && u != 'T' && u != 'X') {
        sortColumn_ = -1;
        return;
    }
    struct Key {
        std::string text;
        double number = 0;
        int32_t handle = 0;
    };
    std::vector<Key> keys(static_cast<size_t>(count_));
    bool captured = false;
    collecting_ = true;
    for (int32_t i = 0; i < count_; ++i) {
        Key& k = keys[size_t(i)];
        k.handle = base_ + i;
        k.text = keyText(cell(k.handle, column));
        if (!k.text.empty()) captured = true;
        if (numeric) k.number = arrayListNumber(k.text);
    }
    collecting_ = false;
    if (sortColumn_ < 0) {  // a graphic met the column
        order_.clear();
        position_.clear();
        return;
    }
    const std::vector<int32_t> previous = position_;
    // Equal keys keep the order they had (the previous sort's, else the
    // array's). A previous order that does not cover a handle puts it after
    // those it covers, so the comparison stays a strict weak order.
    auto before = [&](int32_t h) -> int64_t {
        const int64_t i = int64_t(h) - base_;
        return i >= 0 && size_t(i) < previous.size() ? previous[size_t(i)] : int64_t(count_) + i;
    };
    if (captured)
        std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            if (numeric) {
                if (a.number != b.number) return a.number < b.number;
            } else if (const int c = ::strcasecmp(a.text.c_str(), b.text.c_str()); c != 0) {
                return c < 0;
            }
            const int64_t pa = before(a.handle), pb = before(b.handle);
            if (pa != pb) return pa < pb;
            return a.handle < b.handle;
        });
    order_.assign(size_t(count_), 0);
    position_.assign(size_t(count_), 0);
    for (size_t p = 0; p < keys.size(); ++p) {
        order_[p] = keys[p].handle;
        position_[size_t(keys[p].handle - base_)] = int32_t(p);
    }
}

bool ArrayListOrder::columnHeaderClick(int column, const CellText& cell) {
    if (!sortEnabled_ || !isColumnSortable(column)) return false;
    if (column == sortColumn_)
        descending_ = !descending_;
    else
        sortData(column, cell);
    return true;
}

int ArrayListOrder::colSortState(int column) const {
    if (!sortEnabled_) return 3;
    if (column == sortColumn_) return descending_ ? 11 : 9;
    return isColumnSortable(column) ? 7 : 3;
}

bool ArrayListOrder::itemMove(int direction, int32_t from, int32_t* to) const {
    if (count_ == 0) return false;
    if (sortEnabled_ && sortColumn_ >= 0 && sorted()) return sortedItemMove(direction, from, to);
    return unsortedItemMove(direction, from, to);
}

bool ArrayListOrder::unsortedItemMove(int direction, int32_t from, int32_t* to) const {
    if (direction >= 0) {
        if (direction >= base_ && direction < base_ + count_) {
            *to = direction;
            return true;
        }
    } else if (direction == kFirst) {
        *to = base_;
        return true;
    } else if (direction == kLast) {
        *to = base_ + count_ - 1;
        return true;
    } else if (direction == kNext && from + 1 < base_ + count_) {
        *to = from + 1;
        return true;
    } else if (direction == kPrevious && from > base_) {
        *to = from - 1;
        return true;
    }
    *to = from;
    return false;
}

bool ArrayListOrder::sortedItemMove(int direction, int32_t from, int32_t* to) const {
    if (!to || position_.empty()) return false;
    const int32_t size = int32_t(order_.size());
    // Only next and previous start from a row: the ends and a thumb position
    // (which the list asks with the null handle) do not.
    if ((direction == kNext || direction == kPrevious) && (from < base_ || from >= base_ + count_))
        return false;
    if (direction >= 0) {
        if (direction >= size) return false;
        *to = descending_ ? order_[size_t(size - direction - 1)] : order_[size_t(direction)];
        return true;
    }
    if (descending_) {
        if (direction == kFirst)
            direction = kLast;
        else if (direction == kLast)
            direction = kFirst;
        else if (direction == kNext)
            direction = kPrevious;
        else if (direction == kPrevious)
            direction = kNext;
    }
    if (direction == kFirst) {
        *to = order_[0];
        return true;
    }
    if (direction == kLast) {
        *to = order_[size_t(std::min(count_, size) - 1)];
        return true;
    }
    const int32_t i = from - base_;
    if (i >= size) return false;
    const int32_t p = position_[size_t(i)];
    if (direction == kNext && p + 1 < std::min(count_, size)) {
        *to = order_[size_t(p + 1)];
        return true;
    }
    if (direction == kPrevious && p >= 1) {
        *to = order_[size_t(p - 1)];
        return true;
    }
    return false;
}

int ArrayListOrder::cmpH(int32_t a, int32_t b) const {
    if (sorted() && a != kNullHandle && b != kNullHandle && a >= base_ && b >= base_ && a < base_ + count_ &&
        b < base_ + count_) {
        const size_t ia = size_t(a - base_), ib = size_t(b - base_);
        if (ia >= position_.size() || ib >= position_.size()) return 0;
        const int32_t pa = position_[ia], pb = position_[ib];
        if (pa == pb) return 0;
        const int c = pa < pb ? -1 : 1;
        return descending_ ? -c : c;
    }
    const uint32_t ua = uint32_t(a), ub = uint32_t(b);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

void ArrayListOrder::thumbLimits(int visibleRows, int32_t* min, int32_t* max) const {
    *min = base_;
    *max = std::max(count_ + base_ - visibleRows, 0);
}

int32_t ArrayListOrder::thumbVal(int32_t handle) const {
    if (!sorted()) return handle - base_;
    int32_t i = handle - base_;
    const int32_t size = int32_t(position_.size());
    if (i >= 0 && i < count_) {
        if (i >= size)
            i = size - 1;
        else
            i = position_[size_t(i)];
    }
    return descending_ ? count_ - 1 - i : i;
}

#include "tasks/hvlist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "dialogs/hvmsgbox.h"
#include "platform/clock.h"
#include "runtime/hvstring.h"
#include "ui/interaction.h"

namespace {

// Every live list, for sharing a dragged column width; made with the first
// list and dropped with the last.
std::vector<HVIList_Base*>* gLists = nullptr;
// One wheel remainder for all lists, and the depth of selection clicks.
int gWheelRemainder = 0;
int gClickSelDepth = 0;

constexpr size_t kTokenMax = 64;
constexpr size_t kTitleMax = 128;

// The "|"-separated tokens of a text, each cut to at most `max` characters;
// an empty text has none.
std::vector<std::string> tokensOf(const std::string& text, size_t max) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        const size_t end = bar == std::string::npos ? text.size() : bar;
        out.push_back(text.substr(start, std::min(end - start, max)));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

std::string joinTokens(const std::vector<std::string>& tokens) {
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) out += '|';
        out += tokens[i];
    }
    return out;
}

char unitOf(const std::string& token) {
    return token.empty() ? ' ' : char(std::toupper((unsigned char)token[0]));
}
int countOf(const std::string& token) { return token.size() > 1 ? std::atoi(token.c_str() + 1) : 0; }

// A header title measured without its alignment braces.
int clampTo(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

std::string bareTitle(std::string title) {
    if (!title.empty() && title.front() == '{') title.erase(0, 1);
    if (!title.empty() && title.back() == '}') title.pop_back();
    return title;
}

}  // namespace

ListRect ListRect::intersect(const ListRect& o) const {
    ListRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
               std::min(bottom, o.bottom)};
    if (r.isEmpty()) return {};
    return r;
}

// ---------------------------------------------------------------------------
// Preferences

ListColour HVIListPreferences_Base::textColour(bool, int, int, bool selected, bool enabled, bool) {
    if (selected) return kColourHighlightText;
    return enabled ? 0x000000 : kColourGrayText;
}

ListColour HVIListPreferences_Base::backColour(bool odd, int, int, bool selected, bool, bool) {
    if (selected) return kColourHighlight;
    return odd ? 0xF0F0F0 : 0xFFFFFF;
}

ListColour ListPreferences::textColour(bool odd, int row, int column, bool selected, bool enabled,
                                       bool focus) {
    if (selected || !enabled)
        return HVIListPreferences_Base::textColour(odd, row, column, selected, enabled, focus);
    const bool banded = list_ ? list_->bandRows() : true;
    return banded && odd ? bandedText_ : text_;
}

ListColour ListPreferences::backColour(bool odd, int row, int column, bool selected, bool enabled,
                                       bool focus) {
    if (selected) return HVIListPreferences_Base::backColour(odd, row, column, selected, enabled, focus);
    const bool banded = list_ ? list_->bandRows() : true;
    return banded && odd ? bandedBack_ : back_;
}

void ListPreferences::SetToDefault() {
    linesPerRow_ = 1;
    gridLines_ = true;
    text_ = 0x000000;
    back_ = 0xFFFFFF;
    bandedText_ = 0x000000;
    bandedBack_ = 0xF0F0F0;
}

// ---------------------------------------------------------------------------
// Construction

HVIList_Base::HVIList_Base(ListMetrics& metrics, ListHost* host)
    : metrics_(metrics),
      host_(host),
      buffer_(size_t(kInitialBuffer), -1),
      bag_(std::make_unique<HandleBag>(4096)),
      widths_(size_t(kMaxColumns), 0) {
    if (!gLists) gLists = new std::vector<HVIList_Base*>;
    gLists->push_back(this);
}

HVIList_Base::~HVIList_Base() {
    if (host_) host_->listGone();
    if (gLists) {
        std::erase(*gLists, this);
        if (gLists->empty()) {
            delete gLists;
            gLists = nullptr;
        }
    }
}

int HVIList_Base::liveCount() { return gLists ? int(gLists->size()) : 0; }

HVIListPreferences_Base& HVIList_Base::listPreferences() {
    if (!prefs_) {
        prefs_ = createListPreferences();
        prefs_->setList(this);
    }
    return *prefs_;
}

std::unique_ptr<HVIListPreferences_Base> HVIList_Base::createListPreferences() {
    return std::make_unique<HVIListPreferences_Base>();
}

// ---------------------------------------------------------------------------
// The subclass contract's defaults

bool HVIList_Base::itemMove(int, int32_t, int32_t*) { return false; }

void HVIList_Base::drawRow(int32_t, int rowNo, bool) {
    std::string digits;
    while (digits.size() < 70) digits += "1234567890";
    printLeft(0, digits.substr(0, 70));
    printLeft(1, "Cruel");
    printLeft(2, "RowNo " + std::to_string(rowNo));
}

int HVIList_Base::thumbLimits(int32_t* min, int32_t* max) {
    MsgBox("HVIList_Base::thumbLimits() unimplemented!");
    *min = *max = 0;
    return 1;
}

int32_t HVIList_Base::thumbVal(int32_t) {
    MsgBox("HVIList_Base::thumbVal() unimplemented!");
    return 0;
}

void HVIList_Base::beginToolTip(int32_t, int, int, bool, bool, const std::string& text, int x, int y) {
    if (host_) host_->showToolTip(text, x, y);
}

void HVIList_Base::endToolTip() {
    if (host_) host_->hideToolTip();
}

// ---------------------------------------------------------------------------
// Metrics

int HVIList_Base::TextHeight() {
    if (textHeight_ == 0) textHeight_ = metrics_.textHeight();
    return textHeight_;
}
int HVIList_Base::AveCharWidth() { return metrics_.aveCharWidth(); }
int HVIList_Base::MaxCharWidth() { return metrics_.maxCharWidth(); }
int HVIList_Base::MaxNumCharWidth() {
    int widest = 0;
    for (char c = '0'; c <= '8'; ++c) widest = std::max(widest, metrics_.textWidth(std::string_view(&c, 1)));
    return widest;
}
int HVIList_Base::rowHeight() { return listPreferences().linesPerRow() * (TextHeight() + 2 * cellPadY()); }
int HVIList_Base::headerImageWidth() const { return headerImages_ ? headerImages_->imageWidth() : 0; }
int HVIList_Base::headerImageHeight() const { return headerImages_ ? headerImages_->imageHeight() : 0; }
int HVIList_Base::hdrTextHeight() { return std::max(TextHeight(), headerImageHeight()); }
int HVIList_Base::hdrHeight() {
    const int h = headerRows_ * hdrTextHeight();
    return h > 0 ? h + horizDividerHeight() + 2 * cellPadY() : 0;
}
int HVIList_Base::vertDividerWidth() { return listPreferences().gridLines() ? 1 : 0; }
int HVIList_Base::horizDividerHeight() { return listPreferences().gridLines() ? 1 : 0; }
int HVIList_Base::borderWidth() const { return borderStyle_ == 1 ? 1 : borderStyle_ == 2 ? 4 : 0; }

ListColour HVIList_Base::rowBackColour(int row, int column, bool selected, bool enabled, bool focus) {
    if (selected && !focus && greyInactiveSel()) return 0xC0C0C0;
    return listPreferences().backColour(((row + parity_) & 1) != 0, row, column, selected, enabled, focus);
}

ListColour HVIList_Base::rowTextColour(int row, int column, bool selected, bool enabled, bool focus) {
    if (selected && !focus && greyInactiveSel())
        return listPreferences().textColour(false, row, column, false, enabled, false);
    return listPreferences().textColour(((row + parity_) & 1) != 0, row, column, selected, enabled, focus);
}

// ---------------------------------------------------------------------------
// Header and columns

int HVIList_Base::hdrCount(int n) {
    if (n <= 2 && n >= 0 && n != headerRows_) {
        headerRows_ = n;
        geometryDirty_ = true;
    }
    return n;
}

void HVIList_Base::addStaticHdr(int row, const std::string& text) {
    if (row >= 0 && row < headerRows_) headerText_[row] = text;
}

void HVIList_Base::setWidthSpec(const std::string& spec) {
    widthSpec_ = spec;
    columns_ = std::min(int(tokensOf(widthSpec_, kTokenMax).size()), kMaxColumns);
    geometryDirty_ = true;
}

int HVIList_Base::columnWidth(int column) const {
    return column >= 0 && column < kMaxColumns ? widths_[size_t(column)] : 0;
}

char HVIList_Base::columnWidthType(int column) const {
    const auto tokens = tokensOf(widthSpec_, kTokenMax);
    return column >= 0 && size_t(column) < tokens.size() ? unitOf(tokens[size_t(column)]) : ' ';
}

int HVIList_Base::tokenWidth(const std::string& token, bool minimum) {
    const int count = countOf(token);
    switch (unitOf(token)) {
        case 'D':
            return (minimum ? std::max(count, 10) : count) * MaxNumCharWidth();
        case 'N':
            return count * MaxNumCharWidth();
        case 'P':
            return count;
        case 'T':
            return count * MaxCharWidth();
        default:
            return count * AveCharWidth();
    }
}

int HVIList_Base::titleWidth(int column) {
    int widest = 0;
    for (int r = 0; r < headerRows_; ++r) {
        const auto titles = tokensOf(headerText_[r], kTitleMax);
        if (size_t(column) >= titles.size()) continue;  // a missing title is not measured
        const std::string title = bareTitle(titles[size_t(column)]);
        int w = metrics_.textWidth(title);
        if (!title.empty() && title.front() == '~') w = std::max(w, headerImageWidth());
        widest = std::max(widest, w);
    }
    return widest;
}

void HVIList_Base::assignWidths() {
    const auto tokens = tokensOf(widthSpec_, kTokenMax);
    columns_ = std::min(int(tokens.size()), kMaxColumns);
    int stretch = -1;
    for (int i = 0; i < columns_; ++i) {
        if (unitOf(tokens[size_t(i)]) == 'X') stretch = i;
        widths_[size_t(i)] = std::max(tokenWidth(tokens[size_t(i)], false), titleWidth(i));
    }
    if (columns_ == 0) return;
    if (stretch < 0) stretch = columns_ - 1;
    // The stretch column takes up what is left of the window, reckoned
    // without a horizontal scroll bar.
    const int savedActive = horzActive_;
    horzActive_ = 0;
    ListRect data, inside;
    listDataRect(&data);
    getInsideScrollBarRect(&inside);
    if (data.right < inside.right) widths_[size_t(stretch)] += inside.right - data.right;
    horzActive_ = savedActive;
}

bool HVIList_Base::adjustColumnWidth(int column, int delta) {
    auto tokens = tokensOf(widthSpec_, kTokenMax);
    if (column < 0 || size_t(column) >= tokens.size()) return false;
    const char letter = tokens[size_t(column)].empty() ? 'A' : tokens[size_t(column)][0];
    const int pixels = std::max(columnWidth(column) + delta, 1);
    int count;
    switch (unitOf(tokens[size_t(column)])) {
        case 'D':
        case 'N':
            count = pixels / std::max(MaxNumCharWidth(), 1);
            break;
        case 'P':
            count = std::max(pixels, AveCharWidth());
            break;
        case 'T':
            count = pixels / std::max(MaxCharWidth(), 1);
            break;
        default:
            count = pixels / std::max(AveCharWidth(), 1);
            break;
    }
    const std::string token = std::string(1, letter).append(std::to_string(std::max(count, 1)));
    tokens[size_t(column)] = token;
    const std::string updated = joinTokens(tokens);
    const bool changed = updated != widthSpec_;
    widthSpec_ = updated;
    int fieldId = 0;
    if (sharedWidths_ && sharedFieldIds_ && fldIdFromColNo(column, &fieldId)) {
        const int at = HVString(*sharedFieldIds_).tokenIndex('|', std::to_string(fieldId));
        if (at >= 0) {
            HVString shared(*sharedWidths_);
            shared.replaceToken('|', at, token);
            *sharedWidths_ = shared;
        }
        if (gLists)
            for (HVIList_Base* other : std::vector<HVIList_Base*>(*gLists))
                if (other != this) other->refreshColumnWidths(sharedWidths_, fieldId, token);
    }
    return changed;
}

void HVIList_Base::refreshColumnWidths(const std::string* shared, int fieldId, const std::string& token) {
    if (!shared || shared != sharedWidths_) return;
    const int column = fldIdToColNo(fieldId);
    if (column < 0) return;
    auto tokens = tokensOf(widthSpec_, kTokenMax);
    if (size_t(column) >= tokens.size()) return;
    tokens[size_t(column)] = token;
    widthSpec_ = joinTokens(tokens);
    geometryDirty_ = true;
    invalidateAll();
}

std::string HVIList_Base::testCW(const std::string& spec, const std::string& stored) {
    const auto want = tokensOf(spec, kTokenMax);
    const auto have = tokensOf(stored, kTokenMax);
    for (size_t i = 0;; ++i) {
        if (i >= want.size()) return stored;
        if (i >= have.size() || want[i].empty() || have[i].empty() || want[i][0] != have[i][0]) return spec;
    }
}

void HVIList_Base::getMinSize(int* width, int* height, int rows) {
    const auto tokens = tokensOf(widthSpec_, kTokenMax);
    const int columns = std::min(int(tokens.size()), kMaxColumns);
    int sum = 0;
    for (int i = 0; i < columns; ++i) {
        widths_[size_t(i)] = std::max(tokenWidth(tokens[size_t(i)], true), titleWidth(i));
        sum += widths_[size_t(i)];
    }
    *width = sum + std::max(columns - 1, 0) * vertDividerWidth() + 2 * cellPadX() * columns +
             metrics_.vScrollWidth() + 2 + 2 * borderWidth();
    *height = 2 * borderWidth() + hdrHeight() + rows * (rowHeight() + horizDividerHeight());
}

void HVIList_Base::getVisibleColumns(int* first, int* last) {
    if (captureText_) {
        *first = *last = captureColumn_;
        return;
    }
    if (copyMode_ || columns_ == 0) {
        *first = 0;
        *last = columns_ - 1;
        return;
    }
    ListRect inside;
    getInsideScrollBarRect(&inside);
    const int step = vertDividerWidth() + 2 * cellPadX();
    std::vector<int> lefts(size_t(columns_), 0);
    for (int i = 1; i < columns_; ++i)
        lefts[size_t(i)] = lefts[size_t(i - 1)] + widths_[size_t(i - 1)] + step;
    int f = 0;
    for (int i = 0; i < columns_; ++i)
        if (lefts[size_t(i)] < horzOffset_) f = i;
    int l = f + 1;
    for (int i = f + 1; i < columns_ && lefts[size_t(i)] - horzOffset_ < inside.width(); ++i) l = i;
    *first = f;
    *last = std::min(l, columns_ - 1);
}

// ---------------------------------------------------------------------------
// Rectangles

int HVIList_Base::getInsideBorderRect(ListRect* out) {
    const ListRect client = host_ ? host_->clientRect() : ListRect{};
    const int b = borderWidth();
    *out = {client.left + b, client.top + b, client.right - b, client.bottom - b};
    const int unit = rowHeight() + horizDividerHeight();
    const int hbar = (allowHorzScroll() & horzActive_) ? metrics_.hScrollHeight() : 0;
    int visible = 0;
    if (unit > 0) visible = std::max((out->height() - hdrHeight() - hbar) / unit, 0);
    if (!allowPartialRow())
        out->bottom = out->top + hdrHeight() + visible * unit + hbar - horizDividerHeight();
    return visible;
}

void HVIList_Base::getInsideScrollBarRect(ListRect* out) {
    getInsideBorderRect(out);
    if (!hideVertScrollBar()) out->right -= metrics_.vScrollWidth();
    if (horzActive_) out->bottom -= metrics_.hScrollHeight();
    if (out->right < out->left) out->left = out->right;
    if (out->bottom < out->top) out->top = out->bottom;
}

void HVIList_Base::fullRect(int column, int row, ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    const int step = vertDividerWidth() + 2 * cellPadX();
    int left = inside.left;
    for (int c = 0; c < column && c < kMaxColumns; ++c) left += widths_[size_t(c)] + step;
    int top = inside.top + hdrHeight();
    if (row > 1) top += (row - 1) * (horizDividerHeight() + rowHeight());
    out->left = left;
    out->top = top;
    out->right = left + columnWidth(column) + 2 * cellPadX();
    out->bottom = top + rowHeight();
}

void HVIList_Base::printRect(int column, int row, ListRect* out) {
    fullRect(column, row, out);
    out->left += cellPadX();
    out->right -= cellPadX();
    out->top += cellPadY();
    out->bottom -= cellPadY();
}

int HVIList_Base::leftDividerX(int column) {
    ListRect r;
    fullRect(column, 0, &r);
    return r.left - vertDividerWidth();
}

void HVIList_Base::clip(ListRect* rect) {
    ListRect inside;
    getInsideScrollBarRect(&inside);
    *rect = rect->intersect(inside.offset(horzOffset_, vertOffset_));
}

void HVIList_Base::rowRect(int row, ListRect* out) {
    ListRect first, last;
    fullRect(0, row, &first);
    fullRect(std::max(columns_ - 1, 0), row, &last);
    *out = {first.left, first.top, last.right, last.bottom};
    clip(out);
}

void HVIList_Base::rowRectx(int row, ListRect* out) {
    ListRect cell, inside;
    fullRect(0, row, &cell);
    getInsideScrollBarRect(&inside);
    *out = ListRect{inside.left, cell.top, inside.right, cell.bottom}.offset(horzOffset_, 0);
}

void HVIList_Base::getFullHdrRect(ListRect* out) {
    ListRect inside, last;
    getInsideBorderRect(&inside);
    fullRect(std::max(columns_ - 1, 0), 0, &last);
    *out = {inside.left, inside.top, last.right, inside.top + hdrHeight()};
}

void HVIList_Base::getFullHdrRectEx(ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    *out = {inside.left, inside.top, inside.right, inside.top + hdrHeight()};
}

void HVIList_Base::getStaticHdrCell(int column, int headerRow, ListRect* out) {
    ListRect cell, inside;
    printRect(column, 0, &cell);
    getInsideBorderRect(&inside);
    const int top = inside.top + cellPadY() + headerRow * hdrTextHeight();
    *out = {cell.left, top, cell.right, top + hdrTextHeight()};
}

void HVIList_Base::listDataRect(ListRect* out) {
    ListRect first, last, bottom;
    fullRect(0, 1, &first);
    fullRect(std::max(columns_ - 1, 0), 1, &last);
    ListRect inside;
    const int visible = getInsideBorderRect(&inside);
    fullRect(0, visible, &bottom);
    *out = {first.left, first.top, last.right, bottom.bottom + horizDividerHeight()};
}

void HVIList_Base::VScrollBarRect(ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    int bottom = inside.bottom;
    if (horzActive_) bottom -= metrics_.hScrollHeight();
    if (hasPageButtons()) bottom -= 2 * metrics_.vArrowHeight();
    *out = {inside.right - metrics_.vScrollWidth(), inside.top, inside.right, bottom};
}

void HVIList_Base::VScrollBarButtonRect(ListRect* out, int which) {
    ListRect strip;
    VScrollBarRect(&strip);
    const int top = strip.bottom + which * metrics_.vArrowHeight();
    *out = {strip.left, top, strip.right, top + metrics_.vArrowHeight()};
}

void HVIList_Base::HScrollBarRect(ListRect* out) {
    ListRect inside;
    getInsideBorderRect(&inside);
    *out = {inside.left, inside.bottom - metrics_.hScrollHeight(), inside.right - metrics_.vScrollWidth(),
            inside.bottom};
}

int HVIList_Base::calc_visible_row_count() {
    ListRect inside;
    return getInsideBorderRect(&inside);
}

int HVIList_Base::mouseRowNo(int, int y) {
    for (int row = 1; row <= visibleRows_; ++row) {
        ListRect r;
        fullRect(0, row, &r);
        if (y >= r.top && y <= r.bottom) return row;
    }
    return 0;
}

int HVIList_Base::colNoFromPoint(int x, int) {
    ListRect hdr;
    getFullHdrRect(&hdr);
    if (x < hdr.left || x > hdr.right) return -1;
    for (int i = 1; i < columns_; ++i)
        if (x + horzOffset_ < leftDividerX(i)) return i - 1;
    return columns_ - 1;
}

bool HVIList_Base::inColumnHeader(int x, int y) {
    ListRect hdr;
    getFullHdrRect(&hdr);
    return hdr.contains(x, y);
}

int HVIList_Base::inColumnSizerHotspot(int x, int y) {
    if (!inColumnHeader(x, y)) return -1;
    for (int i = 1; i < columns_; ++i)
        if (std::abs(x + horzOffset_ - leftDividerX(i)) <= sizerHotWidth_ / 2) return i - 1;
    return -1;
}

// ---------------------------------------------------------------------------
// Geometry recompute

void HVIList_Base::recalcIfDirty() {
    if (!geometryDirty_) return;
    assignWidths();
    sizerBarWidth_ = AveCharWidth() > 0 ? AveCharWidth() : 1;
    sizerHotWidth_ = AveCharWidth() * 15 / 10;
    if (allowHorzScroll()) horzScrollSetup();
    VScrollBarRect(&vbar_.rect);
    vbar_.exists = true;
    const int32_t first = rowsLoaded_ > 0 ? buffer_[1] : -1;
    visibleRows_ = calc_visible_row_count();
    if (int(buffer_.size()) < visibleRows_ + 2) buffer_.assign(size_t(visibleRows_ + 2), -1);
    visibleRowsChanged(visibleRows_);
    if (rowsLoaded_ > 0) {
        fillBuffer(first, 0);
    } else if (!isNullHandle(cursor_)) {
        fillBuffer(cursor_, 2);
    } else {
        int32_t h = -1;
        fillBuffer(itemMove0(kMoveFirst, -1, &h) ? h : nullHandle(), 0);
    }
    updateThumb(true);
    geometryDirty_ = false;
    if (host_) host_->scrollBarsChanged();
}

// ---------------------------------------------------------------------------
// Row buffer

int32_t HVIList_Base::bufferEntry(int index) const {
    return index >= 0 && size_t(index) < buffer_.size() ? buffer_[size_t(index)] : -1;
}

int HVIList_Base::handleRowNo(int32_t handle) {
    if (isNullHandle(handle)) return 0;
    for (int row = 1; row <= rowsLoaded_; ++row)
        if (buffer_[size_t(row)] == handle) return row;
    return 0;
}

int HVIList_Base::handleArrayIdx(int32_t handle) {
    const int end = std::min(visibleRows_ + 1, int(buffer_.size()) - 1);
    for (int i = 0; i <= end; ++i)
        if (buffer_[size_t(i)] == handle) return i;
    return -1;
}

void HVIList_Base::fillBuffer(int32_t first, int mode) {
    if (int(buffer_.size()) < visibleRows_ + 2) buffer_.resize(size_t(visibleRows_ + 2));
    std::fill(buffer_.begin(), buffer_.end(), nullHandle());
    rowsLoaded_ = 0;
    parity_ = 0;
    if (isNullHandle(first)) return;
    buffer_[1] = first;
    rowsLoaded_ = 1;
    parity_ = first & 1;
    int32_t h;
    if (itemMove0(kMovePrevious, first, &h)) buffer_[0] = h;
    if (mode == 1)
        while (rowsLoaded_ < visibleRows_ && scroll_buffer(0)) {}
    while (rowsLoaded_ < visibleRows_ + 1) {
        if (!itemMove0(kMoveNext, buffer_[size_t(rowsLoaded_)], &h)) break;
        buffer_[size_t(++rowsLoaded_)] = h;
    }
    rowsLoaded_ = std::min(rowsLoaded_, visibleRows_);
    if (mode == 2) {
        const int up = rowsLoaded_ < visibleRows_ ? visibleRows_ - rowsLoaded_ - 1
                                                  : (visibleRows_ > 2 ? visibleRows_ / 2 : 0);
        for (int i = 0; i < up; ++i) scroll_buffer(0);
    }
}

bool HVIList_Base::scroll_buffer(int direction) {
    const int below = visibleRows_ + 1;
    int32_t h;
    if (direction > 0) {
        if (isNullHandle(buffer_[size_t(below)])) return false;
        for (int i = 0; i < below; ++i) buffer_[size_t(i)] = buffer_[size_t(i + 1)];
        buffer_[size_t(below)] = itemMove0(kMoveNext, buffer_[size_t(below - 1)], &h) ? h : nullHandle();
    } else {
        if (isNullHandle(buffer_[0])) return false;
        for (int i = below; i > 0; --i) buffer_[size_t(i)] = buffer_[size_t(i - 1)];
        buffer_[0] = itemMove0(kMovePrevious, buffer_[1], &h) ? h : nullHandle();
        rowsLoaded_ = std::min(rowsLoaded_ + 1, visibleRows_);
    }
    parity_ ^= 1;
    return true;
}

bool HVIList_Base::bottomBufferLoaded() { return !isNullHandle(bufferEntry(visibleRows_ + 1)); }
bool HVIList_Base::topBufferLoaded() { return !isNullHandle(bufferEntry(0)); }

int32_t HVIList_Base::bottomMostVisibleH() {
    for (int i = visibleRows_; i >= 1; --i)
        if (!isNullHandle(bufferEntry(i))) return bufferEntry(i);
    return nullHandle();
}

bool HVIList_Base::itemMove1(int direction, int32_t from, int32_t* to) {
    if (abort_) return false;
    if (!itemMove(direction, from, to)) return false;
    if ((direction == kMoveNext || direction == kMovePrevious) && *to == from) {
        abort_ = true;
        MsgBox("ListBox Recursion Error (2) - Operation Aborted.");
        return false;
    }
    return true;
}

bool HVIList_Base::itemMove0(int direction, int32_t from, int32_t* to) {
    bool ok = itemMove1(direction, from, to);
    const int onward = direction == kMoveLast || direction == kMovePrevious ? kMovePrevious : kMoveNext;
    for (int steps = 0; ok && isHiddenHandle(*to); ++steps) {
        if (steps >= 100000) {
            abort_ = true;
            MsgBox("ListBox Recursion Error (1) - Operation Aborted.");
            return false;
        }
        const int32_t at = *to;
        ok = itemMove1(onward, at, to);
    }
    return ok;
}

int32_t HVIList_Base::wriggle(int32_t handle) {
    int32_t h;
    if (itemMove0(kMoveNext, handle, &h)) return h;
    if (itemMove0(kMovePrevious, handle, &h)) return h;
    if (itemMove0(kMoveFirst, handle, &h) && h != handle) return h;
    return nullHandle();
}

int HVIList_Base::normalize(int32_t handle) {
    int row = 0;
    if (!isNullHandle(handle)) {
        row = handleRowNo(handle);
        if (row == 0) {
            if (isNullHandle(buffer_[1]))
                fillBuffer(handle, 0);
            else if (thumbVal(handle) < thumbVal(buffer_[1]))
                fillBuffer(handle, 0);
            else
                fillBuffer(handle, 1);
            updateThumb(false);
        }
    }
    change_cursor_h(handle);
    return row;
}

void HVIList_Base::updateThumb(bool setRange) {
    if (!vbar_.exists) return;
    if (setRange) {
        int32_t min = 0, max = 0;
        thumbLimits(&min, &max);
        if (max == 0) return;
        vbar_.min = min;
        vbar_.max = max;
    }
    const bool above = topBufferLoaded(), below = bottomBufferLoaded();
    int pos;
    if (!above)
        pos = vbar_.min;
    else if (below)
        pos = thumbVal(buffer_[1]);
    else
        pos = vbar_.max;
    if (pos == vbar_.min && above && pos < vbar_.max)
        ++pos;
    else if (pos == vbar_.max && below && pos > vbar_.min)
        --pos;
    if (pos != vbar_.pos) {
        vbar_.pos = pos;
        if (host_) host_->scrollBarsChanged();
    }
}

void HVIList_Base::beep(int code) {
    const uint64_t now = platform::clock().tickCount64();
    if (code == kBeepAlways) {
        ui::interaction().beep(0);
        return;
    }
    if (code != kBeepOk && !(code == lastBeep_ && now - lastBeepTime_ <= 1000)) ui::interaction().beep(0);
    lastBeep_ = code;
    lastBeepTime_ = now;
}

// ---------------------------------------------------------------------------
// Vertical movement

void HVIList_Base::scrollRowsPixels(bool) {
    // The window repaints rather than moving pixels: the whole data area is new.
    invalidateListData();
}

void HVIList_Base::vertThumbPos(int pos) {
    if (!vbar_.exists) return;
    beforeVertScroll();
    vbar_.pos = pos;
    int32_t h = nullHandle();
    bool found;
    if (pos <= vbar_.min) {
        found = itemMove0(kMoveFirst, nullHandle(), &h);
        fillBuffer(found ? h : nullHandle(), 0);
    } else if (pos >= vbar_.max) {
        found = itemMove0(kMoveLast, nullHandle(), &h);
        fillBuffer(found ? h : nullHandle(), 1);
    } else {
        found = itemMove0(pos, nullHandle(), &h);
        if (found) fillBuffer(h, 0);
    }
    invalidateListData();
    beep(found ? kBeepOk : kBeepNoThumbRow);
    if (pos > vbar_.min && pos < vbar_.max)
        updateThumb(false);
    else if (pos >= vbar_.max && !topBufferLoaded() && !bottomBufferLoaded())
        updateThumb(false);
    if (host_) host_->scrollBarsChanged();
    afterVertScroll();
    checkHoverState();
}

void HVIList_Base::moveCursorTo(int32_t handle) {
    const int32_t old = cursor_;
    change_cursor_h(handle);
    updateHandle(old);
    updateHandle(cursor_);
}

void HVIList_Base::lineMove(bool down, bool moveCursor) {
    beforeVertScroll();
    const int blocked = down ? kBeepNoRowBelow : kBeepNoRowAbove;
    if (isNullHandle(cursor_) || !moveCursor) {
        if (scroll_buffer(down ? 1 : 0)) {
            scrollRowsPixels(down);
            updateThumb(false);
        } else {
            beep(blocked);
        }
    } else {
        int32_t to;
        if (!itemMove0(down ? kMoveNext : kMovePrevious, cursor_, &to)) {
            if (rowVisible(cursor_)) {
                beep(blocked);
            } else {
                normalize(cursor_);
                invalidateListData();
            }
        } else {
            // The row just outside the window: the window follows by one row.
            const int32_t outside = down ? bufferEntry(visibleRows_ + 1) : bufferEntry(0);
            if (to == outside && rowVisible(cursor_)) {
                moveCursorTo(to);
                scroll_buffer(down ? 1 : 0);
                scrollRowsPixels(down);
            } else if (rowVisible(cursor_) && rowVisible(to)) {
                moveCursorTo(to);
            } else {
                normalize(to);
                invalidateListData();
            }
            updateThumb(false);
            beep(kBeepOk);
        }
    }
    afterVertScroll();
    checkHoverState();
}

void HVIList_Base::vertLineDown(bool moveCursor) { lineMove(true, moveCursor); }

void HVIList_Base::vertLineUp(bool moveCursor) { lineMove(false, moveCursor); }

void HVIList_Base::showPage(bool found, int32_t h, int mode, bool moveCursor, int failBeep) {
    beforeVertScroll();
    if (found) {
        fillBuffer(h, mode);
        if (moveCursor) change_cursor_h(h);
        updateThumb(false);
        invalidateListData();
        if (failBeep) beep(kBeepOk);
    } else if (failBeep) {
        beep(failBeep);
    }
    afterVertScroll();
    checkHoverState();
}

void HVIList_Base::vertPageDown(bool moveCursor) {
    showPage(bottomBufferLoaded(), bufferEntry(visibleRows_ + 1), 0, moveCursor, kBeepNoPageBelow);
}

void HVIList_Base::vertPageUp(bool moveCursor) {
    showPage(topBufferLoaded(), bufferEntry(0), 1, moveCursor, kBeepNoPageAbove);
}

void HVIList_Base::vertRealPageDown(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = !isNullHandle(buffer_[1]) && itemMove0(kMoveRealPageDown, buffer_[1], &h);
    showPage(found, h, 0, moveCursor, kBeepRealPageDown);
}

void HVIList_Base::vertRealPageUp(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = !isNullHandle(buffer_[1]) && itemMove0(kMoveRealPageUp, buffer_[1], &h);
    showPage(found, h, 0, moveCursor, kBeepRealPageUp);
}

// The ends neither beep nor record.
void HVIList_Base::vertTop(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = itemMove0(kMoveFirst, nullHandle(), &h);
    showPage(found, h, 0, moveCursor, 0);
}

void HVIList_Base::vertBottom(bool moveCursor) {
    int32_t h = nullHandle();
    const bool found = itemMove0(kMoveLast, nullHandle(), &h);
    showPage(found, h, 1, moveCursor, 0);
}

void HVIList_Base::OnVScroll(int code, int pos) {
    switch (code) {
        case kSbLineUp:
            vertLineUp(false);
            break;
        case kSbLineDown:
            vertLineDown(false);
            break;
        case kSbPageUp:
            vertPageUp(false);
            break;
        case kSbPageDown:
            vertPageDown(false);
            break;
        case kSbTop:
            vertTop(false);
            break;
        case kSbBottom:
            vertBottom(false);
            break;
        case kSbThumbPosition:
            vertThumbPos(pos);
            break;
        default:
            beforeVertScroll();
            afterVertScroll();
            break;
    }
}

// ---------------------------------------------------------------------------
// Horizontal movement

void HVIList_Base::horzScrollSetup() {
    const int saved = horzActive_;
    horzActive_ = 0;
    ListRect inside, first, last;
    getInsideScrollBarRect(&inside);
    fullRect(0, 0, &first);
    fullRect(std::max(columns_ - 1, 0), 0, &last);
    if (columns_ > 0 && last.right > inside.right) {
        const bool existed = hbar_.exists;
        HScrollBarRect(&hbar_.rect);
        hbar_.exists = true;
        horzActive_ = 1;
        ListRect border;
        getInsideBorderRect(&border);
        hbar_.min = 0;
        hbar_.max = std::max((last.right - first.left) - border.width(), 0);
        if (existed) {
            ListRect now;
            getInsideScrollBarRect(&now);
            if (horzOffset_ > 0 && last.right - horzOffset_ < now.right)
                horzOffset_ = std::max(horzOffset_ - (now.right - (last.right - horzOffset_)), 0);
            hbar_.pos = horzOffset_;
        } else {
            horzOffset_ = 0;
            hbar_.pos = 0;
            resetHorzThumb();
        }
    } else {
        (void)saved;
        hbar_ = {};
        horzActive_ = 0;
        horzOffset_ = vertOffset_ = 0;
    }
}

void HVIList_Base::resetHorzThumb() {
    if (keepHorz_ > 0 || !horzActive_) return;
    horzOffset_ = vertOffset_ = 0;
    hbar_.pos = 0;
}

void HVIList_Base::moveHorzTo(int target) {
    target = clampTo(target, hbar_.min, hbar_.max);
    if (target == hbar_.pos) return;
    hbar_.pos = horzOffset_ = target;
    ListRect r;
    getInsideScrollBarRect(&r);
    if (host_) {
        host_->scrollBarsChanged();
        host_->invalidate(r, false);
    }
}

void HVIList_Base::horzLeft() {
    if (!hbar_.exists) return;
    beforeHorzScroll();
    moveHorzTo(hbar_.pos - 12 * AveCharWidth());
    afterHorzScroll();
    checkHoverState();
}

void HVIList_Base::horzRight() {
    if (!hbar_.exists) return;
    beforeHorzScroll();
    moveHorzTo(hbar_.pos + 12 * AveCharWidth());
    afterHorzScroll();
    checkHoverState();
}

void HVIList_Base::OnHScroll(int code, int pos) {
    beforeHorzScroll();
    if (hbar_.exists) {
        switch (code) {
            case kSbLineUp:
                moveHorzTo(hbar_.pos - AveCharWidth());
                break;
            case kSbLineDown:
                moveHorzTo(hbar_.pos + AveCharWidth());
                break;
            case kSbPageUp:
                moveHorzTo(hbar_.pos - 12 * AveCharWidth());
                break;
            case kSbPageDown:
                moveHorzTo(hbar_.pos + 12 * AveCharWidth());
                break;
            case kSbThumbPosition:
                moveHorzTo(pos);
                break;
            case kSbTop:
                moveHorzTo(hbar_.min);
                break;
            case kSbBottom:
                moveHorzTo(hbar_.max);
                break;
            default:
                break;
        }
    }
    afterHorzScroll();
    checkHoverState();
}

// ---------------------------------------------------------------------------
// Data changes

void HVIList_Base::reload(int32_t first, int32_t cursor, bool norm) {
    int32_t h;
    if (isNullHandle(first) && itemMove0(kMoveFirst, nullHandle(), &h)) first = h;
    if (!isNullHandle(first) && isHiddenHandle(first)) first = wriggle(first);
    if (isNullHandle(cursor))
        cursor = first;
    else if (isHiddenHandle(cursor))
        cursor = wriggle(cursor);
    resetHorzThumb();
    fillBuffer(first, 0);
    change_cursor_h(cursor);
    if (norm) normalize(cursor);
    invalidateListData();
    updateThumb(true);
}

HVIList_Base::DeleteState HVIList_Base::preDelete_static(int32_t handle) {
    DeleteState state;
    state.reload = handleArrayIdx(handle) >= 0;
    state.cursor = cursor_ == handle ? wriggle(handle) : cursor_;
    state.first = buffer_[1] == handle ? wriggle(handle) : buffer_[1];
    return state;
}

void HVIList_Base::postDelete_static(const DeleteState& state, bool norm) {
    if (state.reload) fillBuffer(state.first, 0);
    change_cursor_h(state.cursor);
    if (norm && !rowVisible(cursor_)) normalize(cursor_);
    invalidateListData();
    updateThumb(true);
}

HVIList_Base::DeleteState HVIList_Base::preDelete_array(int32_t index) {
    DeleteState state = preDelete_static(index);
    state.reload = true;
    if (!isNullHandle(state.first) && state.first >= index) --state.first;
    if (!isNullHandle(state.cursor) && state.cursor >= index) --state.cursor;
    return state;
}

void HVIList_Base::postDelete_array(const DeleteState& state, bool norm) { postDelete_static(state, norm); }

HVIList_Base::InsertState HVIList_Base::preInsert_array(int32_t index, bool makeCursor) {
    return {0, index, makeCursor};
}

void HVIList_Base::postInsert_array(const InsertState& state, bool norm) {
    int32_t first = buffer_[1];
    int32_t cursor = cursor_;
    if (!isNullHandle(first) && first >= state.index) ++first;
    if (!isNullHandle(cursor) && cursor >= state.index) ++cursor;
    if (state.makeCursor) cursor = state.index;
    reload(first, cursor, norm);
}

// ---------------------------------------------------------------------------
// Cursor

void HVIList_Base::change_cursor_h(int32_t handle) {
    if (isCursorless()) return;
    const bool changed = handle != cursor_;
    cursor_ = handle;
    if (changed && notifyCursor_) cursorChanged(handle);
}

bool HVIList_Base::haveFocus() { return host_ && host_->hasFocus(); }

void HVIList_Base::setCursor(int32_t handle, bool norm) {
    if (!isNullHandle(handle) && isHiddenHandle(handle)) {
        const int32_t w = wriggle(handle);
        handle = isNullHandle(w) || isHiddenHandle(w) ? nullHandle() : w;
    }
    const int32_t old = cursor_;
    change_cursor_h(handle);
    updateHandle(old);
    if (!norm || rowVisible(cursor_)) {
        updateHandle(cursor_);
    } else {
        normalize(cursor_);
        invalidateListData();
    }
}

void HVIList_Base::setCursorToFirst(bool norm) {
    int32_t h;
    setCursor(itemMove0(kMoveFirst, nullHandle(), &h) ? h : nullHandle(), norm);
}

void HVIList_Base::showSearchResult() { setCursor(searchResult_, true); }

int HVIList_Base::findString(int32_t handle, int, const std::string& pattern, int) {
    if (isNullHandle(handle)) return -1;
    std::string text;
    findBuffer_ = &text;
    findSize_ = 256;
    const CurrentRow saved = current_;
    current_ = {handle, handleRowNo(handle), false, enabledLook_, false};
    drawRow(handle, current_.row, false);
    current_ = saved;
    findBuffer_ = nullptr;
    findSize_ = 0;
    for (char& c : text) c = char(std::toupper((unsigned char)c));
    return text.find(pattern) != std::string::npos ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Selection

bool HVIList_Base::isSelected(int32_t handle) {
    if (isNullHandle(handle)) return false;
    if (allowRangeSel() && allowToggleSel()) {
        const bool bagEmpty = bag_->count() == 0;
        return (handle == cursor_ && bagEmpty) || isInRange(handle, anchor_, rangeEnd_) ||
               (!bagEmpty && bag_->search(handle));
    }
    if (allowRangeSel()) return handle == cursor_ || isInRange(handle, anchor_, rangeEnd_);
    return handle == cursor_;
}

bool HVIList_Base::isInRange(int32_t h, int32_t a, int32_t b) {
    if (isNullHandle(a)) return false;
    if (h == a || h == b) return true;
    if (a == b) return false;
    if (cmpH(a, b) > 0) std::swap(a, b);
    return cmpH(h, b) <= 0 && cmpH(h, a) >= 0;
}

void HVIList_Base::rowRange(int32_t a, int32_t b, int* firstRow, int* lastRow) {
    *firstRow = 0;
    *lastRow = -1;
    if (isNullHandle(a)) return;
    if (cmpH(a, b) > 0) std::swap(a, b);
    const int ra = handleRowNo(a), rb = handleRowNo(b);
    const int32_t bottom = bottomMostVisibleH();
    if (ra > 0 && rb > 0) {
        *firstRow = ra;
        *lastRow = rb;
    } else if (rb > 0) {
        *firstRow = 1;
        *lastRow = rb;
    } else if (ra > 0) {
        *firstRow = ra;
        *lastRow = handleRowNo(bottom);
    } else if (!isNullHandle(buffer_[1]) && cmpH(buffer_[1], a) >= 0 && cmpH(bottom, b) <= 0) {
        *firstRow = 1;
        *lastRow = handleRowNo(bottom);
    }
}

void HVIList_Base::repaintSelRange(int32_t oldAnchor, int32_t oldEnd, int32_t newAnchor, int32_t newEnd) {
    if (!allowRangeSel() || (oldAnchor == newAnchor && oldEnd == newEnd)) return;
    int of, ol, nf, nl;
    rowRange(oldAnchor, oldEnd, &of, &ol);
    rowRange(newAnchor, newEnd, &nf, &nl);
    for (int row = 1; row <= rowsLoaded_; ++row) {
        const bool inOld = row >= of && row <= ol;
        const bool inNew = row >= nf && row <= nl;
        if (inOld != inNew) updateHandle(buffer_[size_t(row)]);
    }
}

void HVIList_Base::clickSel(int32_t oldCursor, int32_t newCursor, bool shift, bool ctrl, bool mouse) {
    ++gClickSelDepth;
    const int32_t oldAnchor = anchor_, oldEnd = rangeEnd_;
    if (allowToggleSel()) {
        if (shift) {
            if (isNullHandle(anchor_)) anchor_ = oldCursor;
            int32_t last = newCursor;
            if (isNullHandle(last) && !itemMove0(kMoveLast, nullHandle(), &last)) last = nullHandle();
            rangeEnd_ = last;
            repaintSelRange(oldAnchor, oldEnd, anchor_, rangeEnd_);
        } else if (ctrl) {
            if (!isNullHandle(anchor_)) {
                int32_t first, last;
                getSelRange(&first, &last);
                if (host_) host_->waitCursor(true);
                bool reached = false;
                bag_->beginBatch();
                for (int32_t h = first;;) {
                    bag_->add(h);
                    if (h == last) {
                        reached = true;
                        break;
                    }
                    if (!itemMove0(kMoveNext, h, &h)) break;
                }
                bag_->endBatch();
                if (host_) host_->waitCursor(false);
                if (reached) {
                    updateHandle(cursor_);
                } else {
                    anchor_ = rangeEnd_ = nullHandle();
                    ui::interaction().beep(0);
                    bag_->clear();
                    invalidateListData();
                }
            }
            anchor_ = rangeEnd_ = nullHandle();
            if (bag_->count() == 0 && !isNullHandle(oldCursor)) {
                bag_->add(oldCursor);
                updateHandle(oldCursor);
                updateHandle(newCursor);
            }
            if (mouse && bag_->count() > 0) {
                bag_->toggle(newCursor);
                updateHandle(newCursor);
            }
        } else {
            anchor_ = rangeEnd_ = nullHandle();
            if (bag_->count() > 0) {
                bag_->clear();
                invalidateListData();
            } else {
                repaintSelRange(oldAnchor, oldEnd, anchor_, rangeEnd_);
            }
        }
    } else if (allowRangeSel()) {
        if (shift) {
            if (isNullHandle(anchor_)) anchor_ = oldCursor;
            rangeEnd_ = newCursor;
        } else {
            anchor_ = rangeEnd_ = nullHandle();
        }
        repaintSelRange(oldAnchor, oldEnd, anchor_, rangeEnd_);
    }
    --gClickSelDepth;
}

bool HVIList_Base::getSelRange(int32_t* first, int32_t* last) {
    if (!allowRangeSel() || isNullHandle(anchor_)) {
        if (!isNullHandle(cursor_) && isSelected(cursor_)) {
            *first = *last = cursor_;
            return true;
        }
        *first = *last = nullHandle();
        return false;
    }
    *first = anchor_;
    *last = rangeEnd_;
    if (cmpH(*first, *last) > 0) std::swap(*first, *last);
    return true;
}

int HVIList_Base::getSelQty() {
    const int bagCount = bag_->count();
    if (bagCount == 0) {
        int n = isNullHandle(cursor_) ? 0 : 1;
        if (anchor_ != rangeEnd_ && anchor_ != cursor_) ++n;
        return n;
    }
    if (anchor_ != rangeEnd_) return bagCount + 1;
    if (bagCount == 1 && !isNullHandle(anchor_) && !bag_->search(anchor_)) return 2;
    return bagCount;
}

bool HVIList_Base::hasMultiSel() {
    if (getSelQty() > 1) return true;
    int32_t first, last;
    return getSelRange(&first, &last) && first != last;
}

void HVIList_Base::clearSel(bool repaint) {
    anchor_ = rangeEnd_ = nullHandle();
    bag_->clear();
    if (repaint) invalidateListData();
}

std::unique_ptr<HandleBag> HVIList_Base::getSelectionBag(bool clear) {
    auto out = std::make_unique<HandleBag>(4096);
    if (allowRangeSel()) {
        if (bag_->count() == 0 && !isNullHandle(cursor_)) out->add(cursor_);
        int32_t first, last;
        if (getSelRange(&first, &last)) {
            bool reached = false;
            out->beginBatch();
            for (int32_t h = first;;) {
                out->add(h);
                if (h == last) {
                    reached = true;
                    break;
                }
                if (!itemMove0(kMoveNext, h, &h)) break;
            }
            out->endBatch();
            if (!reached) {
                out->clear();
                clearSel(true);
                MsgBox(
                    "Error Marking List:\n\nOne or more items not found -- they may have been deleted.\nAll "
                    "selections have been cleared.");
            }
        }
        if (bag_->count() > 0) {
            out->beginBatch();
            for (int32_t h : bag_->getArrayCopy()) out->add(h);
            out->endBatch();
        }
    }
    if (clear) clearSel(true);
    return out;
}

std::vector<int32_t> HVIList_Base::getOrderedHandleBag() {
    std::vector<int32_t> handles = getSelectionBag(false)->getArrayCopy();
    std::stable_sort(handles.begin(), handles.end(), [this](int32_t a, int32_t b) { return cmpH(a, b) < 0; });
    return handles;
}

// ---------------------------------------------------------------------------
// Keyboard and mouse

bool HVIList_Base::onKeyDown(ListKey key, bool shift, bool ctrl) {
    if (mouseMode_ != 0) return true;  // keys do nothing during a mouse operation
    const int32_t before = cursor_;
    switch (key) {
        case ListKey::Space:
            if (allowToggleSel() && ctrl && !isNullHandle(cursor_)) {
                bag_->toggle(cursor_);
                updateHandle(cursor_);
            }
            return false;
        case ListKey::PageUp:
            if (hasPageButtons() && ctrl)
                vertRealPageUp(true);
            else
                vertPageUp(true);
            break;
        case ListKey::PageDown:
            if (hasPageButtons() && ctrl)
                vertRealPageDown(true);
            else
                vertPageDown(true);
            break;
        case ListKey::End:
            vertBottom(true);
            break;
        case ListKey::Home:
            vertTop(true);
            break;
        case ListKey::Up:
            vertLineUp(true);
            break;
        case ListKey::Down:
            vertLineDown(true);
            break;
        case ListKey::Left:
            horzLeft();
            return true;
        case ListKey::Right:
            horzRight();
            return true;
        case ListKey::C:
            if (!ctrl) return false;
            if (host_) host_->editCopy();
            return true;
        default:
            return false;
    }
    clickSel(before, cursor_, shift, ctrl);
    return true;
}

void HVIList_Base::startTimer(int id, int ms) {
    const uint64_t due = platform::clock().tickCount64() + uint64_t(ms);
    if (id == 1) {
        dragTimer_ = true;
        dragDue_ = due;
    } else {
        hoverTimer_ = true;
        hoverDue_ = due;
    }
    if (host_) host_->startTimer(id, ms);
}

void HVIList_Base::killTimer(int id) {
    bool& running = id == 1 ? dragTimer_ : hoverTimer_;
    if (!running) return;
    running = false;
    if (host_) host_->killTimer(id);
}

void HVIList_Base::pollTimers() {
    const uint64_t now = platform::clock().tickCount64();
    if (dragTimer_ && now >= dragDue_) {
        dragDue_ = now + 125;
        onTimer(1);
    }
    if (hoverTimer_ && now >= hoverDue_) {
        hoverDue_ = now + 500;
        onTimer(2);
    }
}

void HVIList_Base::onButtonDown(int button, int x, int y, bool dbl, bool shift, bool ctrl) {
    setPointer(x, y);
    if (hasPageButtons()) {
        for (int which = 0; which < 2; ++which) {
            ListRect r;
            VScrollBarButtonRect(&r, which);
            if (r.contains(x, y)) {
                if (which == 0)
                    vertRealPageUp(false);
                else
                    vertRealPageDown(false);
                if (host_) host_->invalidate(r, false);
                return;
            }
        }
    }
    if (mouseMode_ == 0 && button == 1 && allowColumnSizing()) {
        const int column = inColumnSizerHotspot(x, y);
        if (column >= 0) {
            mouseMode_ = 1;
            if (host_) host_->captureMouse(true);
            sizingColumn_ = column;
            sizingStartX_ = x;
            onMouseMove(x, y, shift, ctrl);
            return;
        }
    }
    const int row = mouseRowNo(x, y);
    if (mouseMode_ == 0 && button == 1) {
        if (row > 0) {
            mouseMode_ = 5;
            lastDragX_ = x;
            lastDragY_ = y;
            dragShift_ = shift;
            dragCtrl_ = ctrl;
            if (host_) host_->captureMouse(true);
            if (!dragTimer_) startTimer(1, 125);
        } else if (inColumnHeader(x, y)) {
            mouseMode_ = 6;
            pressedColumn_ = colNoFromPoint(x, y);
            if (host_) host_->captureMouse(true);
        }
    }
    const bool isDouble = dbl && row == lastPressRow_ && button == lastPressButton_;
    if (isDouble) {
        lastPressRow_ = lastPressButton_ = 0;
        pressedColumn_ = -1;
    } else {
        lastPressRow_ = row;
        lastPressButton_ = button;
    }
    const int32_t h = row > 0 && row <= rowsLoaded_ ? buffer_[size_t(row)] : nullHandle();
    if (button == 1 && !isDouble && row > 0) {
        clickSel(cursor_, h, shift, ctrl, true);
        if (host_) host_->setFocus();
        if (row <= rowsLoaded_ && h != cursor_ && !isNullHandle(h) && mayBecomeCursor(h)) moveCursorTo(h);
    }
    if (isDouble && enabledLook_) {
        lastDblClickRow_ = row;
        rowDblClickEx(h, button, colNoFromPoint(x, y), shift, ctrl);
    }
}

void HVIList_Base::onMouseMove(int x, int y, bool shift, bool ctrl) {
    setPointer(x, y);
    if (mouseMode_ == 1) {
        if (host_) host_->setPointerShape(columnWidthType(sizingColumn_) == 'X' ? 2 : 1);
        if (host_ && sizerBarX_ != 32767) {
            ListRect data;
            listDataRect(&data);
            host_->invalidate(
                {sizerBarX_ - sizerBarWidth_, data.top, sizerBarX_ + sizerBarWidth_, data.bottom}, false);
        }
        sizerBarX_ = x;
        if (host_) {
            ListRect data;
            listDataRect(&data);
            host_->invalidate({x - sizerBarWidth_, data.top, x + sizerBarWidth_, data.bottom}, false);
        }
        return;
    }
    if (mouseMode_ == 5) {
        // The point is kept for drag scrolling wherever it is: a point back
        // inside the rows stops the scrolling.
        lastDragX_ = x;
        lastDragY_ = y;
        dragShift_ = shift;
        dragCtrl_ = ctrl;
        const int row = mouseRowNo(x, y);
        if (row >= 1 && row <= visibleRows_) {
            const int32_t h = bufferEntry(row);
            if (h != cursor_ && !isNullHandle(h)) {
                clickSel(cursor_, h, shift, ctrl);
                moveCursorTo(h);
            }
        }
        return;
    }
    if (mouseMode_ == 0 && allowColumnSizing()) {
        const int column = inColumnSizerHotspot(x, y);
        if (column >= 0) {
            if (host_) host_->setPointerShape(columnWidthType(column) == 'X' ? 2 : 1);
            return;
        }
    }
    checkHoverState();
}

int HVIList_Base::pointerShapeAt(int x, int y, bool shift, bool ctrl) {
    int column = mouseMode_ == 1 ? sizingColumn_ : -1;
    if (mouseMode_ == 0 && allowColumnSizing()) column = inColumnSizerHotspot(x, y);
    if (column >= 0) return columnWidthType(column) == 'X' ? 2 : 1;
    const int row = mouseRowNo(x, y);
    return cellCursor(bufferEntry(row), row, colNoFromPoint(x, y), shift, ctrl);
}

void HVIList_Base::onLButtonUp(int x, int y, bool shift, bool ctrl) {
    setPointer(x, y);
    if (mouseMode_ == 1) {
        if (host_) {
            ListRect data;
            listDataRect(&data);
            host_->invalidate(
                {sizerBarX_ - sizerBarWidth_, data.top, sizerBarX_ + sizerBarWidth_, data.bottom}, false);
        }
        sizerBarX_ = 32767;
        mouseMode_ = 0;
        if (host_) host_->captureMouse(false);
        onMouseMove(x, y, shift, ctrl);
        if (adjustColumnWidth(sizingColumn_, x - sizingStartX_)) {
            geometryDirty_ = true;
            invalidateAll();
        }
    } else if (mouseMode_ == 5) {
        mouseMode_ = 0;
        if (host_) host_->captureMouse(false);
        killTimer(1);
        const int row = mouseRowNo(x, y);
        if (row == lastPressRow_ && lastPressButton_ == 1 && enabledLook_) {
            const int32_t h = row > 0 && row <= rowsLoaded_ ? buffer_[size_t(row)] : nullHandle();
            rowClickEx(h, 1, colNoFromPoint(x, y), shift, ctrl);
        }
    } else if (mouseMode_ == 6) {
        mouseMode_ = 0;
        if (host_) host_->captureMouse(false);
        if (enabledLook_ && inColumnHeader(x, y) && pressedColumn_ >= 0 &&
            colNoFromPoint(x, y) == pressedColumn_)
            columnHeaderClick(pressedColumn_);
    }
}

void HVIList_Base::onMouseWheel(int delta, bool, bool) {
    if (mouseMode_ == 0) {
        gWheelRemainder += delta;
        int notches = gWheelRemainder / 120;
        gWheelRemainder %= 120;
        if (notches == 1 || notches == 2) notches = 3;
        if (notches == -1 || notches == -2) notches = -3;
        for (int i = 0; i < -notches; ++i) OnVScroll(kSbLineDown, 0);
        for (int i = 0; i < notches; ++i) OnVScroll(kSbLineUp, 0);
        if (notches != 0) OnVScroll(kSbEndScroll, 0);
    }
    checkHoverState();
}

void HVIList_Base::onTimer(int id) {
    if (id == 1) {
        if (!dragTimer_ || mouseMode_ != 5) return;
        ListRect area, data;
        getInsideScrollBarRect(&area);
        listDataRect(&data);
        area.top = data.top;
        if (lastDragY_ < area.top) {
            const int32_t old = cursor_;
            vertLineUp(true);
            clickSel(old, cursor_, dragShift_, dragCtrl_);
        } else if (lastDragY_ > area.bottom) {
            const int32_t old = cursor_;
            vertLineDown(true);
            clickSel(old, cursor_, dragShift_, dragCtrl_);
        } else if (lastDragX_ > area.right) {
            horzRight();
        } else if (lastDragX_ < area.left) {
            horzLeft();
        }
    } else if (id == 2) {
        if (!hoverTimer_) return;
        if (hoverFired_ || (host_ && !host_->pointerOverControl()))
            checkHoverState();
        else
            fireMouseHover();
    }
}

void HVIList_Base::onSetFocus() { focusChanged(); }

void HVIList_Base::onKillFocus() {
    fireMouseKillHover();
    if (mouseMode_ == 1) {
        if (host_) host_->captureMouse(false);
        sizerBarX_ = 32767;
        mouseMode_ = 0;
        invalidateListData();
    } else if (mouseMode_ == 5) {
        if (host_) host_->captureMouse(false);
        killTimer(1);
        mouseMode_ = 0;
    }
    focusChanged();
}

void HVIList_Base::focusChanged() {
    if (repaintSelOnFocus() && getSelQty() > 0)
        invalidateListData();
    else
        updateHandle(cursor_);  // the cursor row and its focus rectangle
}

// ---------------------------------------------------------------------------
// Hover

void HVIList_Base::checkHoverState() {
    startTimer(2, 500);
    if (hoverFired_ && host_) {
        if (host_->pointerOverToolTip()) return;
        if (!host_->pointerOverControl()) fireMouseKillHover();
    }
    hoverX_ = pointerX_;
    hoverY_ = pointerY_;
    const int row = mouseRowNo(hoverX_, hoverY_);
    const int column = colNoFromPoint(hoverX_, hoverY_);
    const int32_t h = bufferEntry(row);
    if (row != hoverRow_ || column != hoverColumn_ || h != hoverHandle_) {
        fireMouseKillHover();
        mouseLeaveCell(bufferEntry(hoverRow_), hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_);
        mouseEnterCell(h, row, column, hoverShift_, hoverCtrl_);
        hoverRow_ = row;
        hoverColumn_ = column;
        hoverHandle_ = h;
        // The tip of the new cell waits its full delay from here.
        startTimer(2, 500);
    }
}

void HVIList_Base::fireMouseHover() {
    if (hoverColumn_ < 0 || hoverRow_ <= 0) return;
    hoverCookie_ = mouseHoverBegin(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_);
    const std::string text = toolTipText(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_);
    if (!text.empty())
        beginToolTip(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_, text, hoverX_, hoverY_);
    hoverFired_ = true;
}

void HVIList_Base::fireMouseKillHover() {
    killTimer(2);
    if (!hoverFired_) return;
    hoverFired_ = false;
    mouseHoverEnd(hoverHandle_, hoverRow_, hoverColumn_, hoverShift_, hoverCtrl_, hoverCookie_);
    endToolTip();
}

// ---------------------------------------------------------------------------
// Painting requests and cell output

void HVIList_Base::invalidateListData() {
    if (!host_) return;
    ListRect r;
    getInsideScrollBarRect(&r);
    if (!horzActive_) {
        ListRect top;
        fullRect(0, 0, &top);
        r.top = top.top;
    }
    host_->invalidate(r, false);
}

void HVIList_Base::invalidateHeader() {
    if (!host_) return;
    ListRect r;
    getFullHdrRect(&r);
    host_->invalidate(r, true);
}

void HVIList_Base::invalidateAll() {
    if (host_) host_->invalidate(host_->clientRect(), true);
}

void HVIList_Base::updateHandle(int32_t handle) {
    if (!host_ || isNullHandle(handle)) return;
    const int row = handleRowNo(handle);
    if (row <= 0) return;
    ListRect r;
    rowRectx(row, &r);
    host_->invalidate(r.offset(-horzOffset_, 0), false);
}

void HVIList_Base::paintRow(int32_t handle, int row, bool selected, ListCellSink* sink) {
    if (row < 1 || row > visibleRows_) return;
    painted_.RemoveAll();
    current_ = {handle, row, selected, enabledLook_ && (!host_ || host_->isEnabled()), haveFocus()};
    ListCellSink* const saved = sink_;
    sink_ = sink;
    if (!isNullHandle(handle)) drawRow(handle, row, selected);
    if (sink)
        for (int c = 0; c < columns_; ++c)
            if (!painted_.Lookup(c)) sink->cellBackground(c);
    sink_ = saved;
}

void HVIList_Base::print0(int alignment, int column, const std::string& text) {
    if (captureText_) {
        if (column == captureColumn_) captureText_->append(text);
        return;
    }
    if (findBuffer_) {
        // Each cell's text and a 0xFF, kept within the buffer's size.
        std::string piece = text + '\xFF';
        const size_t room = findSize_ > findBuffer_->size() + 1 ? findSize_ - findBuffer_->size() - 1 : 0;
        findBuffer_->append(piece.substr(0, room));
        return;
    }
    if (!copyMode_) painted_.SetAt(column);
    if (sink_) sink_->cellText(alignment, column, text);
}

void HVIList_Base::printGraphic(int column, int kind, int) {
    if (captureText_) {
        if (column == captureColumn_) captureGraphic_ = true;
        return;
    }
    if (findBuffer_) return;
    if (!copyMode_) painted_.SetAt(column);
    if (sink_) sink_->cellGraphic(column, kind);
}

void HVIList_Base::printImage(int column, const ListImageList* images, int index, bool noCentre) {
    if (captureText_) {
        if (column == captureColumn_) captureGraphic_ = true;
        return;
    }
    if (findBuffer_) return;
    if (!copyMode_) painted_.SetAt(column);
    if (sink_) sink_->cellImage(column, images, index, noCentre);
}

std::string HVIList_Base::captureCell(int32_t handle, int column, int rowNo, bool* graphic) {
    std::string text;
    if (graphic) *graphic = false;
    if (isNullHandle(handle) || captureText_) return text;
    const CurrentRow saved = current_;
    current_ = {nullHandle(), 0, false, enabledLook_, false};
    captureText_ = &text;
    captureColumn_ = column;
    captureGraphic_ = false;
    drawRow(handle, rowNo, false);
    captureText_ = nullptr;
    captureColumn_ = -1;
    current_ = saved;
    if (graphic) *graphic = captureGraphic_;
    return text;
}

// The list's header and columns: width tokens, column widths, sizing a column, the minimum size.
#include "tasks/hvlist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "runtime/hvstring.h"

namespace {

// Both limits feed tokensOf: width tokens keep at most 64 characters, header titles at most 128.
constexpr size_t kTokenMax = 64;
constexpr size_t kTitleMax = 128;

// The "|"-separated tokens of a text, each cut to at most `max` characters;
// an empty text has none.
std::vector<std::string> tokensOf(const std::string& text, size_t max) {
    // Empty tokens are kept so that a token's position stays its column number: "N5||T3" gives
    // three tokens, and a trailing bar adds an empty last one. Cutting a token does not move the
    // search, which goes on behind the next bar.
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
    // The letter picks the unit whatever its case; an empty token gives a blank, which falls into
    // the default branch of tokenWidth. The cast is needed because toupper is undefined for
    // negative char values.
    return token.empty() ? ' ' : char(std::toupper((unsigned char)token[0]));
}
// The number follows the letter: "D12" gives 12, while a lone letter or a token without digits
// there gives 0.
int countOf(const std::string& token) { return token.size() > 1 ? std::atoi(token.c_str() + 1) : 0; }

// A header title measured without its alignment braces.

std::string bareTitle(std::string title) {
    if (!title.empty() && title.front() == '{') title.erase(0, 1);
    // Tested for emptiness again, because a title of just "{" has nothing left by now.
    if (!title.empty() && title.back() == '}') title.pop_back();
    return title;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header and columns

int HVIList_Base::hdrCount(int n) {
    // Only 0, 1 or 2 header rows are accepted, and only a real change marks the geometry for
    // recomputing. The argument is returned as given in either case.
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
    // The column count follows the new spec at once, while the pixel widths wait for the next
    // recalcIfDirty.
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

// Turns a token into pixels: D and N count digit widths, P is pixels already, T counts widest
// characters, and other letters, X included, count average characters. With `minimum` set a D
// column has at least 10 digits, so "D6" measures 10 digit widths in getMinSize but 6 in
// assignWidths.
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
        // The braces are already off here, so "{~" counts as an image title too. Such a title is
        // never narrower than the header image.
        if (!title.empty() && title.front() == '~') w = std::max(w, headerImageWidth());
        widest = std::max(widest, w);
    }
    return widest;
}

// Each column gets the wider of its token and its titles, then one column takes the spare room.
// The count and the widths must be in place before listDataRect is called, because its right edge
// is derived from both.
void HVIList_Base::assignWidths() {
    const auto tokens = tokensOf(widthSpec_, kTokenMax);
    columns_ = std::min(int(tokens.size()), kMaxColumns);
    int stretch = -1;
    for (int i = 0; i < columns_; ++i) {
        // With several X tokens the last one wins.
        if (unitOf(tokens[size_t(i)]) == 'X') stretch = i;
        widths_[size_t(i)] = std::max(tokenWidth(tokens[size_t(i)], false), titleWidth(i));
    }
    if (columns_ == 0) return;
    // Without an X token the last column stretches.
    if (stretch < 0) stretch = columns_ - 1;
    // The stretch column takes up what is left of the window, reckoned
    // without a horizontal scroll bar.
    const int savedActive = horzActive_;
    horzActive_ = 0;
    ListRect data, inside;
    listDataRect(&data);
    getInsideScrollBarRect(&inside);
    // The column only grows: data ending at 300 inside an area ending at 400 adds 100 pixels, and
    // data already wider than the area changes nothing.
    if (data.right < inside.right) widths_[size_t(stretch)] += inside.right - data.right;
    horzActive_ = savedActive;
}

// Converts the dragged width back into a token, rounding down to whole units: an N column of 70
// pixels dragged by 15 with 8-pixel digits gives 85 / 8, so "N10". The result tells the caller
// whether the spec changed; the caller then marks the geometry dirty, as it isn't done here.
bool HVIList_Base::adjustColumnWidth(int column, int delta) {
    auto tokens = tokensOf(widthSpec_, kTokenMax);
    if (column < 0 || size_t(column) >= tokens.size()) return false;
    // The letter keeps its case in the new token; an empty token becomes an A column, measured in
    // average characters.
    const char letter = tokens[size_t(column)].empty() ? 'A' : tokens[size_t(column)][0];
    const int pixels = std::max(columnWidth(column) + delta, 1);
    int count;
    switch (unitOf(tokens[size_t(column)])) {
        case 'D':
        case 'N':
            count = pixels / std::max(MaxNumCharWidth(), 1);
            break;
        case 'P':
            // A pixel column can't be dragged narrower than one average character.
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
        // The two shared texts run in parallel: the position of the field id in the id list is the
        // position of its width token. Going by field id lets lists show the same field in
        // different columns.
        const int at = HVString(*sharedFieldIds_).tokenIndex('|', std::to_string(fieldId));
        if (at >= 0) {
            HVString shared(*sharedWidths_);
            shared.replaceToken('|', at, token);
            *sharedWidths_ = shared;
        }
        for (HVIList_Base* other : liveLists())
            if (other != this) other->refreshColumnWidths(sharedWidths_, fieldId, token);
    }
    return changed;
}

// Called by adjustColumnWidth of another list. Comparing the pointers, not the texts, limits the
// update to lists tied to the very same shared widths; a list that doesn't show the field ignores
// it.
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

// Keeps the stored widths only if they still fit the spec: each spec token needs a stored token
// with the same first letter, case included. "N5|T10" accepts "N8|T20" but not "N8|A20". Extra
// stored tokens don't matter, and an empty token on either side rejects them.
std::string HVIList_Base::testCW(const std::string& spec, const std::string& stored) {
    const auto want = tokensOf(spec, kTokenMax);
    const auto have = tokensOf(stored, kTokenMax);
    for (size_t i = 0;; ++i) {
        if (i >= want.size()) return stored;
        if (i >= have.size() || want[i].empty() || have[i].empty() || want[i][0] != have[i][0]) return spec;
    }
}

// Computes the outer size for the given number of rows from the minimum token widths. Three
// columns of 50, 60 and 70 pixels, dividers of 1 and padding of 2 take 180 + 2 + 12 = 194 pixels,
// before the scroll bar, borders and 2 extra pixels are added.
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
    // All columns count as visible here; with no columns the range is 0 to -1, so a loop over it
    // does nothing.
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
    // The first visible column is the last one starting left of the scroll offset. With columns
    // starting at 0, 60 and 130 and an offset of 100 it is column 1, which is partly scrolled out.
    int f = 0;
    for (int i = 0; i < columns_; ++i)
        if (lefts[size_t(i)] < horzOffset_) f = i;
    // The range reaches at least one column past the first, then grows while columns start inside
    // the window; the final cap keeps it within the existing columns.
    int l = f + 1;
    for (int i = f + 1; i < columns_ && lefts[size_t(i)] - horzOffset_ < inside.width(); ++i) l = i;
    *first = f;
    *last = std::min(l, columns_ - 1);
}

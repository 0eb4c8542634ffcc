// The owner-drawn list itself: live lists, construction, preferences, metrics, colours, defaults.
#include "tasks/hvlist.h"

#include <algorithm>

#include "dialogs/hvmsgbox.h"

namespace {

// Every live list, for sharing a dragged column width; made with the first
// list and dropped with the last.
std::vector<HVIList_Base*>* gLists = nullptr;

}  // namespace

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
    // Selected and disabled rows take the system colours from the base class, so the custom text
    // colours apply to enabled, unselected rows.
    if (selected || !enabled)
        return HVIListPreferences_Base::textColour(odd, row, column, selected, enabled, focus);
    // Preferences not yet attached to a list count as banded.
    const bool banded = list_ ? list_->bandRows() : true;
    return banded && odd ? bandedText_ : text_;
}

ListColour ListPreferences::backColour(bool odd, int row, int column, bool selected, bool enabled,
                                       bool focus) {
    // Unlike textColour, a disabled row keeps its banded background here; only selection overrides
    // it.
    if (selected) return HVIListPreferences_Base::backColour(odd, row, column, selected, enabled, focus);
    const bool banded = list_ ? list_->bandRows() : true;
    return banded && odd ? bandedBack_ : back_;
}

// The constructor gets here through load(), so these values replace the member initialisers. A
// derived class's overrides of either method do not run from that constructor.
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
    // Registration happens in the base constructor, so liveLists() can already return a list whose
    // subclass constructor has not run yet. The bag made above allocates no entries until its
    // first add.
    if (!gLists) gLists = new std::vector<HVIList_Base*>;
    gLists->push_back(this);
}

HVIList_Base::~HVIList_Base() {
    // The host is told first, while this object's base members still exist; overrides in
    // subclasses are already out of reach by now.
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

std::vector<HVIList_Base*> HVIList_Base::liveLists() {
    return gLists ? *gLists : std::vector<HVIList_Base*>{};
}

// Created on first use rather than in the constructor, where a subclass's createListPreferences()
// would not be called. That method must not return null, since the result is used at once.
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

// Placeholder rows for a subclass that does not draw its own: a 70-character digit string in
// column 0 makes clipping and widths easy to see.
void HVIList_Base::drawRow(int32_t, int rowNo, bool) {
    std::string digits;
    while (digits.size() < 70) digits += "1234567890";
    printLeft(0, digits.substr(0, 70));
    printLeft(1, "Cruel");
    printLeft(2, "RowNo " + std::to_string(rowNo));
}

// A subclass has to override this; the default reports on every call and yields the range 0 to 0.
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
    // Zero means not measured yet. The cached height is used until textHeight_ is set back to 0,
    // even if the font changes.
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
// Padding is counted for each line: two lines of 13-pixel text with a cellPadY of 1 give 2 * (13 +
// 2) = 30.
int HVIList_Base::rowHeight() { return listPreferences().linesPerRow() * (TextHeight() + 2 * cellPadY()); }
int HVIList_Base::headerImageWidth() const { return headerImages_ ? headerImages_->imageWidth() : 0; }
int HVIList_Base::headerImageHeight() const { return headerImages_ ? headerImages_->imageHeight() : 0; }
// A header image taller than the text sets the height: 13-pixel text with a 16-pixel image gives
// 16.
int HVIList_Base::hdrTextHeight() { return std::max(TextHeight(), headerImageHeight()); }
int HVIList_Base::hdrHeight() {
    const int h = headerRows_ * hdrTextHeight();
    // Padding and divider are added once for the whole header, not per row: two rows of 13 with a
    // grid line and a cellPadY of 1 give 26 + 1 + 2 = 29. Without header rows the height is 0,
    // with no stray divider.
    return h > 0 ? h + horizDividerHeight() + 2 * cellPadY() : 0;
}
int HVIList_Base::vertDividerWidth() { return listPreferences().gridLines() ? 1 : 0; }
int HVIList_Base::horizDividerHeight() { return listPreferences().gridLines() ? 1 : 0; }
int HVIList_Base::borderWidth() const { return borderStyle_ == 1 ? 1 : borderStyle_ == 2 ? 4 : 0; }

ListColour HVIList_Base::rowBackColour(int row, int column, bool selected, bool enabled, bool focus) {
    // The fixed grey applies only to selected rows without focus, and bypasses the preferences
    // altogether.
    if (selected && !focus && greyInactiveSel()) return 0xC0C0C0;
    // Adding parity_ swaps the bands without renumbering rows: row 3 is odd with parity 0, but
    // with parity 1 the sum is 4 and it takes the even colour.
    return listPreferences().backColour(((row + parity_) & 1) != 0, row, column, selected, enabled, focus);
}

ListColour HVIList_Base::rowTextColour(int row, int column, bool selected, bool enabled, bool focus) {
    // Goes with the grey background of rowBackColour: the row is passed on as unselected and even,
    // because highlight text is meant for the highlight background. The two conditions must stay
    // the same.
    if (selected && !focus && greyInactiveSel())
        return listPreferences().textColour(false, row, column, false, enabled, false);
    return listPreferences().textColour(((row + parity_) & 1) != 0, row, column, selected, enabled, focus);
}

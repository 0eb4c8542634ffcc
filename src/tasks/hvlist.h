// The suite's owner-drawn list, without a toolkit: the row buffer over a data
// source that only answers "first, last, next, previous, the handle at thumb
// position n", the cursor and the selection, the column widths and every
// rectangle painting and the mouse need, the scroll bars as state, keyboard
// and mouse input, and hover tool tips. The window that shows it (the Qt
// control) implements ListHost: it paints what the list asks to have
// repainted, reports the client size, runs the timers and shows the tip.
// Cell output of a row goes to a ListCellSink while painting, and is
// collected instead while searching or copying.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hvhashlist.h"
#include "tasks/handlebag.h"

// ---------------------------------------------------------------------------
// Plain geometry in client pixels.

struct ListRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    ListRect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    ListRect intersect(const ListRect& o) const;
    bool intersects(const ListRect& o) const { return !intersect(o).isEmpty(); }
    friend bool operator==(const ListRect&, const ListRect&) = default;
};

// Colours are 0x00BBGGRR values; a system colour is kSysColour | its index and
// the window resolves it from its palette.
using ListColour = uint32_t;
inline constexpr ListColour kSysColour = 0x80000000u;
inline constexpr ListColour sysColour(int index) { return kSysColour | ListColour(index); }
inline constexpr ListColour kColourBtnFace = sysColour(15);
inline constexpr ListColour kColourBtnText = sysColour(18);
inline constexpr ListColour kColourHighlight = sysColour(13);
inline constexpr ListColour kColourHighlightText = sysColour(14);
inline constexpr ListColour kColourGrayText = sysColour(17);
inline constexpr ListColour kColourBtnShadow = sysColour(16);
inline constexpr ListColour kColourBtnHighlight = sysColour(20);
inline constexpr ListColour kColour3dDkShadow = sysColour(21);
inline constexpr ListColour kColour3dLight = sysColour(22);
inline constexpr ListColour kGridColour = 0xE0E0E0;

// ---------------------------------------------------------------------------
// What the list measures with: the fonts of its text (attribute sets 0..15 of
// the cell markup: bold 1, italic 2, underline 4) and the system's scroll-bar
// sizes.
class ListMetrics {
public:
    virtual ~ListMetrics() = default;
    // Height of the control's current font.
    virtual int textHeight() = 0;
    virtual int aveCharWidth() = 0;
    virtual int maxCharWidth() = 0;
    // Extent of the text in the font of the attribute set.
    virtual int textWidth(std::string_view text, int attributes = 0) = 0;
    virtual int vScrollWidth() { return 17; }
    virtual int hScrollHeight() { return 17; }
    virtual int vArrowHeight() { return 17; }
};

// An image list as far as the list needs it (its images are the window's).
class ListImageList {
public:
    virtual ~ListImageList() = default;
    virtual int imageCount() const = 0;
    virtual int imageWidth() const = 0;
    virtual int imageHeight() const = 0;
};

// The window side of the list.
class ListHost {
public:
    virtual ~ListHost() = default;
    virtual ListRect clientRect() = 0;
    // Asks for the rectangle to be painted again (update() in Qt).
    virtual void invalidate(const ListRect& rect, bool erase) = 0;
    virtual bool hasFocus() { return false; }
    virtual bool isEnabled() { return true; }
    virtual void setFocus() {}
    // Timer 1 (drag scrolling, 125 ms) and 2 (hover, 500 ms): the window calls
    // HVIList_Base::onTimer (id) when it elapses, or calls pollTimers.
    virtual void startTimer(int /*id*/, int /*ms*/) {}
    virtual void killTimer(int /*id*/) {}
    virtual void captureMouse(bool /*on*/) {}
    // The scroll bars' state changed (range, position, presence).
    virtual void scrollBarsChanged() {}
    // Tool tip at a client point (below the pointer); hide it.
    virtual void showToolTip(const std::string& /*text*/, int /*x*/, int /*y*/) {}
    virtual void hideToolTip() {}
    // Where the pointer is: over the control, over the tip window.
    virtual bool pointerOverControl() { return true; }
    virtual bool pointerOverToolTip() { return false; }
    // The pointer shape: 0 arrow, 1 column sizer, 2 stretchy column sizer.
    virtual void setPointerShape(int /*shape*/) {}
    virtual void waitCursor(bool /*on*/) {}
    // Ctrl+C: the selection to the clipboard.
    virtual void editCopy() {}
    // The list is going: the window must not reach it any more.
    virtual void listGone() {}
};

// Where the cell output of a row goes while painting or copying.
class ListCellSink {
public:
    virtual ~ListCellSink() = default;
    // alignment 0 left, 1 centred, 2 right, 666 "text|back|text" coloured cell
    virtual void cellText(int alignment, int column, const std::string& text) = 0;
    // kind 0 bold tick, 1 circle, 2 tick, 3 dash
    virtual void cellGraphic(int column, int kind) = 0;
    virtual void cellImage(int column, const ListImageList* images, int index, bool noCentre) = 0;
    // A column that no output painted in the current row.
    virtual void cellBackground(int /*column*/) {}
};

class HVIList_Base;

// Colours and grid of a list.
class HVIListPreferences_Base {
public:
    virtual ~HVIListPreferences_Base() = default;
    virtual void setList(HVIList_Base* list) { list_ = list; }
    virtual ListColour textColour(bool odd, int row, int column, bool selected, bool enabled, bool focus);
    virtual ListColour backColour(bool odd, int row, int column, bool selected, bool enabled, bool focus);
    virtual bool gridLines() { return true; }
    virtual int linesPerRow() { return 1; }

protected:
    HVIList_Base* list_ = nullptr;
};

// Preferences with banded rows in colours of their own.
class ListPreferences : public HVIListPreferences_Base {
public:
    ListPreferences() { load(); }
    ListColour textColour(bool odd, int row, int column, bool selected, bool enabled, bool focus) override;
    ListColour backColour(bool odd, int row, int column, bool selected, bool enabled, bool focus) override;
    bool gridLines() override { return gridLines_; }
    int linesPerRow() override { return linesPerRow_; }
    virtual void save() {}
    virtual void load() { SetToDefault(); }
    virtual void SetToDefault();

    int16_t linesPerRow_ = 1;
    bool gridLines_ = true;
    ListColour text_ = 0x000000;
    ListColour back_ = 0xFFFFFF;
    ListColour bandedText_ = 0x000000;
    ListColour bandedBack_ = 0xF0F0F0;
};

// Beep codes of a blocked movement.
enum ListBeep : int {
    kBeepAlways = 0,
    kBeepOk = 1,
    kBeepNoThumbRow = 101,
    kBeepNoRowBelow = 102,
    kBeepNoRowAbove = 103,
    kBeepNoPageBelow = 104,
    kBeepRealPageDown = 105,
    kBeepNoPageAbove = 106,
    kBeepRealPageUp = 107,
};

// Scroll-bar notification codes.
enum ListScrollCode : int {
    kSbLineUp = 0,
    kSbLineDown = 1,
    kSbPageUp = 2,
    kSbPageDown = 3,
    kSbThumbPosition = 4,
    kSbThumbTrack = 5,
    kSbTop = 6,
    kSbBottom = 7,
    kSbEndScroll = 8,
};

// Keys the list reacts to.
enum class ListKey { Space, PageUp, PageDown, End, Home, Up, Down, Left, Right, C, Other };

struct ListScrollBar {
    bool exists = false;
    int min = 0, max = 0, pos = 0;
    ListRect rect;
};

// Sort states of a column header.
enum ListSortState : int {
    kSortNone = 3,
    kSortableA = 6,
    kSortable = 7,
    SORT_ASCENDING = 8,
    SORT_ASCENDING_AUTO = 9,
    SORT_DESCENDING = 10,
    SORT_DESCENDING_AUTO = 11,
};

// Navigation directions of itemMove; 0 and above: the handle at that thumb position.
enum ListMove : int {
    kMoveFirst = -1,
    kMoveLast = -2,
    kMoveNext = -3,
    kMovePrevious = -4,
    kMoveRealPageUp = -5,
    kMoveRealPageDown = -6,
};

class HVIList_Base {
public:
    static constexpr int kMaxColumns = 417;
    static constexpr int kInitialBuffer = 22;

    // State of a delete or an insert that a subclass reports around its change.
    struct DeleteState {
        bool reload = false;
        int32_t cursor = -1;
        int32_t first = -1;
    };
    struct InsertState {
        int ignored = 0;
        int32_t index = 0;
        bool makeCursor = false;
    };

    // The metrics and host must outlive the list; a null host is a window
    // that shows nothing (clientRect empty).
    explicit HVIList_Base(ListMetrics& metrics, ListHost* host = nullptr);
    virtual ~HVIList_Base();
    HVIList_Base(const HVIList_Base&) = delete;
    HVIList_Base& operator=(const HVIList_Base&) = delete;

    void setHost(ListHost* host) { host_ = host; }
    ListHost* host() const { return host_; }
    ListMetrics& metrics() const { return metrics_; }
    // Controls alive in the process; a copy of their list, so that a callee
    // may make or drop one.
    static int liveCount();
    static std::vector<HVIList_Base*> liveLists();

    // ---- the subclass contract
    virtual bool itemMove(int direction, int32_t from, int32_t* to);
    virtual void drawRow(int32_t handle, int rowNo, bool selected);
    virtual int thumbLimits(int32_t* min, int32_t* max);
    virtual int32_t thumbVal(int32_t handle);
    virtual int cmpH(int32_t /*a*/, int32_t /*b*/) { return 0; }
    virtual bool isNullHandle(int32_t h) { return h == -1; }
    virtual int32_t nullHandle() { return -1; }
    virtual bool isHiddenHandle(int32_t /*h*/) { return false; }
    virtual void visibleRowsChanged(int /*count*/) {}
    virtual bool isCursorless() { return false; }
    virtual void cursorChanged(int32_t /*newCursor*/) {}
    virtual int allowHorzScroll() { return 1; }
    virtual bool hasPageButtons() { return false; }
    virtual bool allowPartialRow() { return false; }
    virtual bool allowRangeSel() { return false; }
    virtual bool mayBecomeCursor(int32_t /*h*/) { return true; }
    virtual bool allowToggleSel() { return false; }
    virtual bool allowColumnSizing() { return false; }
    virtual bool hideVertScrollBar() { return false; }
    virtual bool bandRows() { return true; }
    // The window is about to paint (before the geometry recompute); the
    // window is about to go.
    virtual void paintStarting() {}
    virtual void windowClosing() {}

    // scroll hooks
    virtual void beforeVertScroll() {}
    virtual void afterVertScroll() {}
    virtual void beforeHorzScroll() {}
    virtual void afterHorzScroll() {}

    // notifications
    virtual void rowClick(int32_t /*h*/, int /*button*/) {}
    virtual void rowClickEx(int32_t h, int button, int /*column*/, bool /*shift*/, bool /*ctrl*/) {
        rowClick(h, button);
    }
    virtual void rowDblClick(int32_t /*h*/, int /*button*/) {}
    virtual void rowDblClickEx(int32_t h, int button, int /*column*/, bool /*shift*/, bool /*ctrl*/) {
        rowDblClick(h, button);
    }
    virtual void mouseEnterCell(int32_t, int /*row*/, int /*column*/, bool, bool) {}
    virtual void mouseLeaveCell(int32_t, int /*row*/, int /*column*/, bool, bool) {}
    virtual int mouseHoverBegin(int32_t, int /*row*/, int /*column*/, bool, bool) { return 0; }
    virtual void mouseHoverEnd(int32_t, int /*row*/, int /*column*/, bool, bool, int /*cookie*/) {}
    virtual std::string toolTipText(int32_t, int /*row*/, int /*column*/, bool, bool) { return {}; }
    // The pointer shape over a cell: 0 the arrow.
    virtual int cellCursor(int32_t, int /*row*/, int /*column*/, bool, bool) { return 0; }
    virtual void beginToolTip(int32_t h, int row, int column, bool shift, bool ctrl, const std::string& text,
                              int x, int y);
    virtual void endToolTip();
    virtual void columnHeaderClick(int /*column*/) {}

    // ---- metrics
    virtual int rowHeight();
    virtual int hdrHeight();
    virtual int hdrTextHeight();
    virtual int cellPadX() { return 2; }
    virtual int cellPadY() { return 1; }
    virtual int vertDividerWidth();
    virtual int horizDividerHeight();
    int borderWidth() const;
    int TextHeight();
    virtual int AveCharWidth();
    int MaxCharWidth();
    int MaxNumCharWidth();

    // ---- colours
    virtual ListColour rowBackColour(int row, int column, bool selected, bool enabled, bool focus);
    virtual ListColour rowTextColour(int row, int column, bool selected, bool enabled, bool focus);
    virtual ListColour handleBackColour(int32_t, int row, int column, bool selected, bool enabled,
                                        bool focus) {
        return rowBackColour(row, column, selected, enabled, focus);
    }
    virtual ListColour handleTextColour(int32_t, int row, int column, bool selected, bool enabled,
                                        bool focus) {
        return rowTextColour(row, column, selected, enabled, focus);
    }
    virtual bool greyInactiveSel() { return false; }
    virtual bool repaintSelOnFocus() { return greyInactiveSel(); }
    virtual bool selOverridesMarkColour() { return true; }
    virtual ListColour hdrBackColourOf(int) { return hdrBackColour(); }
    virtual ListColour hdrBackColour() { return kColourBtnFace; }
    virtual ListColour hdrTextColourOf(int) { return hdrTextColour(); }
    virtual ListColour hdrTextColour() { return kColourBtnText; }
    virtual ListColour markTextColour() { return 255; }
    virtual int colSortState(int /*column*/) { return kSortNone; }
    virtual int sortIndicatorWidth() { return 8; }

    HVIListPreferences_Base& listPreferences();
    virtual std::unique_ptr<HVIListPreferences_Base> createListPreferences();

    // ---- header and columns
    int hdrCount(int n);
    int headerRowCount() const { return headerRows_; }
    void addStaticHdr(int row, const std::string& text);
    const std::string& staticHdr(int row) const { return headerText_[row & 1]; }
    void setHeaderImages(const ListImageList* images) { headerImages_ = images; }
    const ListImageList* headerImages() const { return headerImages_; }
    int headerImageWidth() const;
    int headerImageHeight() const;
    void setBorderStyle(int style) { borderStyle_ = style; }
    int borderStyle() const { return borderStyle_; }
    const std::string& widthSpec() const { return widthSpec_; }
    void setWidthSpec(const std::string& spec);
    int columnCount() const { return columns_; }
    int columnWidth(int column) const;
    // Shared per-field width tokens and their field ids (owned elsewhere).
    void setSharedWidths(std::string* widths, std::string* fieldIds) {
        sharedWidths_ = widths;
        sharedFieldIds_ = fieldIds;
    }
    virtual int fldIdToColNo(int /*fieldId*/) { return -1; }
    virtual bool fldIdFromColNo(int /*column*/, int* /*fieldId*/) { return false; }
    void keepHorzPosition(bool keep) { keepHorz_ += keep ? 1 : -1; }

    // ---- geometry (client coordinates)
    int getInsideBorderRect(ListRect* out);
    void getInsideScrollBarRect(ListRect* out);
    void getFullHdrRect(ListRect* out);
    void getFullHdrRectEx(ListRect* out);
    void getStaticHdrCell(int column, int headerRow, ListRect* out);
    void listDataRect(ListRect* out);
    void fullRect(int column, int row, ListRect* out);
    void rowRect(int row, ListRect* out);
    void rowRectx(int row, ListRect* out);
    void printRect(int column, int row, ListRect* out);
    int leftDividerX(int column);
    void clip(ListRect* rect);
    void VScrollBarRect(ListRect* out);
    void VScrollBarButtonRect(ListRect* out, int which);
    void HScrollBarRect(ListRect* out);
    int calc_visible_row_count();
    int mouseRowNo(int x, int y);
    int colNoFromPoint(int x, int y);
    bool inColumnHeader(int x, int y);
    int inColumnSizerHotspot(int x, int y);
    char columnWidthType(int column) const;
    void assignWidths();
    bool adjustColumnWidth(int column, int delta);
    void refreshColumnWidths(const std::string* shared, int fieldId, const std::string& token);
    static std::string testCW(const std::string& spec, const std::string& stored);
    void getMinSize(int* width, int* height, int rows);
    virtual void getVisibleColumns(int* first, int* last);

    // Runs the geometry recompute when something changed it (the start of a
    // paint): widths, scroll bars and the row buffer.
    void recalcIfDirty();
    bool geometryDirty() const { return geometryDirty_; }
    void markGeometryDirty() { geometryDirty_ = true; }
    // Whether the window is shown at all (the first paint made the scroll bar).
    const ListScrollBar& vertScrollBar() const { return vbar_; }
    const ListScrollBar& horzScrollBar() const { return hbar_; }
    bool horzScrollActive() const { return horzActive_ != 0; }
    int horzOffset() const { return horzOffset_; }

    // ---- row buffer and scrolling
    int visibleRows() const { return visibleRows_; }
    int rowsLoaded() const { return rowsLoaded_; }
    int bandParity() const { return parity_; }
    // Buffer entry 0..visibleRows+1 (the null handle beyond the buffer).
    int32_t bufferEntry(int index) const;
    int handleRowNo(int32_t handle);
    int handleArrayIdx(int32_t handle);
    void fillBuffer(int32_t first, int mode);
    bool scroll_buffer(int direction);
    bool bottomBufferLoaded();
    bool topBufferLoaded();
    int32_t bottomMostVisibleH();
    bool itemMove0(int direction, int32_t from, int32_t* to);
    bool itemMove1(int direction, int32_t from, int32_t* to);
    int32_t wriggle(int32_t handle);
    int normalize(int32_t handle);
    void updateThumb(bool setRange);
    void beep(int code);
    bool aborted() const { return abort_; }
    // The code of the last beep call other than 0.
    int lastBeepCode() const { return lastBeep_; }

    virtual void vertThumbPos(int pos);
    virtual void vertLineUp(bool moveCursor);
    virtual void vertLineDown(bool moveCursor);
    virtual void vertPageUp(bool moveCursor);
    virtual void vertPageDown(bool moveCursor);
    virtual void vertRealPageUp(bool moveCursor);
    virtual void vertRealPageDown(bool moveCursor);
    virtual void vertTop(bool moveCursor);
    virtual void vertBottom(bool moveCursor);
    virtual void horzLeft();
    virtual void horzRight();
    virtual void OnVScroll(int code, int pos);
    virtual void OnHScroll(int code, int pos);
    void horzScrollSetup();
    void resetHorzThumb();

    // data changes
    virtual void reload(int32_t first, int32_t cursor, bool normalize);
    DeleteState preDelete_static(int32_t handle);
    void postDelete_static(const DeleteState& state, bool normalize);
    virtual DeleteState preDelete_array(int32_t index);
    virtual void postDelete_array(const DeleteState& state, bool normalize);
    virtual InsertState preInsert_array(int32_t index, bool makeCursor);
    virtual void postInsert_array(const InsertState& state, bool normalize);

    // ---- cursor and selection
    virtual int32_t currentHandle() { return cursor_; }
    int32_t getCursor() const { return cursor_; }
    void setCursor(int32_t handle, bool normalize);
    void setCursorToFirst(bool normalize);
    void change_cursor_h(int32_t handle);
    void setNotifyCursorChange(bool on) { notifyCursor_ = on; }
    bool haveFocus();
    void setSearchResult(int32_t handle) { searchResult_ = handle; }
    virtual void showSearchResult();
    virtual int findString(int32_t handle, int ignored, const std::string& pattern, int ignored2);
    virtual bool isSelected(int32_t handle);
    bool isInRange(int32_t h, int32_t a, int32_t b);
    void rowRange(int32_t a, int32_t b, int* firstRow, int* lastRow);
    void repaintSelRange(int32_t oldAnchor, int32_t oldEnd, int32_t newAnchor, int32_t newEnd);
    void clickSel(int32_t oldCursor, int32_t newCursor, bool shift, bool ctrl, bool mouse = false);
    bool getSelRange(int32_t* first, int32_t* last);
    int getSelQty();
    bool hasMultiSel();
    void clearSel(bool repaint);
    std::unique_ptr<HandleBag> getSelectionBag(bool clear);
    std::vector<int32_t> getOrderedHandleBag();
    int32_t anchor() const { return anchor_; }
    int32_t rangeEnd() const { return rangeEnd_; }
    HandleBag& toggledHandles() { return *bag_; }

    // ---- input (modifiers as pressed at the time of the message)
    // True when the key was handled (else default handling).
    bool onKeyDown(ListKey key, bool shift, bool ctrl);
    // button 1 left, 2 right, 3 middle; dbl: a double-click message.
    void onButtonDown(int button, int x, int y, bool dbl, bool shift, bool ctrl);
    void onMouseMove(int x, int y, bool shift, bool ctrl);
    void onLButtonUp(int x, int y, bool shift, bool ctrl);
    void onMouseWheel(int delta, bool shift = false, bool ctrl = false);
    void onTimer(int id);
    // Fires the timers whose time on the program's clock has come.
    void pollTimers();
    void onSetFocus();
    void onKillFocus();
    // The pointer moved to a client point (or left) outside a button message.
    void checkHoverState();
    void fireMouseHover();
    void fireMouseKillHover();
    // The pointer shape over a client point: a sizing shape over a column
    // divider (or while sizing), else what cellCursor gives for the cell.
    int pointerShapeAt(int x, int y, bool shift, bool ctrl);
    int mouseMode() const { return mouseMode_; }
    int sizerBarX() const { return sizerBarX_; }
    int sizingColumn() const { return sizingColumn_; }
    int sizerBarWidth() const { return sizerBarWidth_; }
    bool hoverFired() const { return hoverFired_; }
    // Where the pointer is in client coordinates (the window keeps it current).
    void setPointer(int x, int y) { pointerX_ = x, pointerY_ = y; }
    // Shift and Ctrl as the last input message had them: what the hover
    // notices, fired later by the timer, hand on.
    void noteModifiers(bool shift, bool ctrl) { hoverShift_ = shift, hoverCtrl_ = ctrl; }
    bool timerRunning(int id) const { return id == 1 ? dragTimer_ : id == 2 ? hoverTimer_ : false; }

    // ---- painting and cell output
    // Sets up the current row and runs drawRow with output to the sink; the
    // columns that no output painted then go to cellBackground.
    virtual void paintRow(int32_t handle, int row, bool selected, ListCellSink* sink);
    void updateHandle(int32_t handle);
    void invalidateListData();
    void invalidateHeader();
    void invalidateAll();
    struct CurrentRow {
        int32_t handle = -1;
        int row = 0;
        bool selected = false;
        bool enabled = true;
        bool focus = false;
    };
    const CurrentRow& currentRow() const { return current_; }
    void setCurrentRow(const CurrentRow& row) { current_ = row; }
    bool columnPainted(int column) const { return painted_.Lookup(column); }
    virtual void print0(int alignment, int column, const std::string& text);
    void printLeft(int column, const std::string& text) { print0(0, column, text); }
    virtual void printGraphic(int column, int kind, int ignored = 0);
    virtual void printImage(int column, const ListImageList* images, int index, bool noCentre);
    // While copying every column is visible and output goes to the copy sink.
    void setCopyMode(bool on) { copyMode_ = on; }
    bool copyMode() const { return copyMode_; }
    void setCellSink(ListCellSink* sink) { sink_ = sink; }
    ListCellSink* cellSink() const { return sink_; }
    // Runs drawRow for the handle collecting instead of painting: the text
    // put out for the column (markup kept) and whether a glyph or an image
    // went there. Sorting by what a column shows is built on it.
    std::string captureCell(int32_t handle, int column, int rowNo = 0, bool* graphic = nullptr);
    bool capturing() const { return captureText_ != nullptr; }
    bool enabledLook() const { return enabledLook_; }
    void setEnabledLook(bool on) { enabledLook_ = on; }

protected:
    void scrollRowsPixels(bool up);
    void moveHorzTo(int target);
    void lineMove(bool down, bool moveCursor);
    // A width token in pixels (minimum: a short D column counts 10 digits);
    // the widest title of a column over the header rows.
    int tokenWidth(const std::string& token, bool minimum);
    int titleWidth(int column);
    // Fills the window from a handle found by a page or end movement, or
    // beeps (failBeep 0: neither beeps nor records).
    void showPage(bool found, int32_t h, int mode, bool moveCursor, int failBeep);
    void focusChanged();
    bool rowVisible(int32_t h) { return handleRowNo(h) > 0; }
    void hoverCheckAfterScroll() { checkHoverState(); }
    void moveCursorTo(int32_t handle);
    void startTimer(int id, int ms);
    void killTimer(int id);

    ListMetrics& metrics_;
    ListHost* host_;
    std::unique_ptr<HVIListPreferences_Base> prefs_;

    // data window
    std::vector<int32_t> buffer_;
    int rowsLoaded_ = 0;
    int visibleRows_ = 0;
    int parity_ = 0;

    // cursor and selection
    int32_t cursor_ = -1;
    bool notifyCursor_ = true;
    int32_t searchResult_ = -1;
    int32_t anchor_ = -1;
    int32_t rangeEnd_ = -1;
    std::unique_ptr<HandleBag> bag_;

    // columns and header
    int columns_ = 0;
    std::vector<int> widths_;
    std::string widthSpec_;
    std::string* sharedWidths_ = nullptr;
    std::string* sharedFieldIds_ = nullptr;
    int keepHorz_ = 0;
    int headerRows_ = 0;
    std::string headerText_[2];
    const ListImageList* headerImages_ = nullptr;

    // look
    int borderStyle_ = 0;
    int textHeight_ = 0;
    bool enabledLook_ = true;
    bool geometryDirty_ = true;
    int horzActive_ = 0;
    int horzOffset_ = 0;
    int vertOffset_ = 0;
    ListScrollBar vbar_;
    ListScrollBar hbar_;

    // painting
    CurrentRow current_;
    HvHashList<int32_t, int32_t> painted_{10};
    ListCellSink* sink_ = nullptr;
    bool copyMode_ = false;
    std::string* findBuffer_ = nullptr;
    std::string* captureText_ = nullptr;
    int captureColumn_ = -1;
    bool captureGraphic_ = false;
    size_t findSize_ = 0;

    // mouse
    int mouseMode_ = 0;
    int sizingColumn_ = -1;
    int sizerBarX_ = 32767;
    int sizerBarWidth_ = 5;
    int sizerHotWidth_ = 5;
    int sizingStartX_ = 0;
    int lastDragX_ = 0, lastDragY_ = 0;
    int lastPressRow_ = 0;
    int lastPressButton_ = 0;
    int pressedColumn_ = -1;
    int lastDblClickRow_ = 0;
    bool dragTimer_ = false;
    bool hoverTimer_ = false;
    uint64_t dragDue_ = 0;
    uint64_t hoverDue_ = 0;
    bool dragShift_ = false, dragCtrl_ = false;

    // hover
    int pointerX_ = -1, pointerY_ = -1;
    int hoverX_ = 0, hoverY_ = 0;
    int hoverRow_ = 0;
    int hoverColumn_ = 0;
    int32_t hoverHandle_ = -1;
    int hoverCookie_ = 0;
    bool hoverFired_ = false;
    bool hoverShift_ = false, hoverCtrl_ = false;

    // misc
    int lastBeep_ = 0;
    uint64_t lastBeepTime_ = 0;
    bool abort_ = false;
};

// The list's copy of its selection to the clipboard: while a copy runs, the
// cell output of the rows collects each cell as plain text and as RTF, and
// the copy joins them into an RTF table (one colour table entry per colour
// used, header row in bold, pictures as PNG) and a tab-separated text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/label.h"

class HVIList_Base;

namespace listcopy {

// An image list as the copy sees it.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // The size of an image in pixels; false when the list has no such image.
    virtual bool imageSize(int index, int* width, int* height) const = 0;
    // The image as PNG bytes.
    virtual std::string png(int index) const = 0;
};

// Glyph kinds of the cell output, in the order of the glyph images.
inline constexpr int kBoldTick = 0, kCircle = 1, kTick = 2, kDash = 3;
// The alignment of a coloured cell: "text colour|background colour|text".
inline constexpr int kColouredCell = 666;

// The colour table of one copy.
class ColourTable {
public:
    // The index of a colour in the table: 0 is automatic, 1 red, the colours
    // added follow from 2 in the order of first use.
    int indexOf(hv::COLORREF colour);
    // The entries after the first two.
    const std::string& added() const { return added_; }

private:
    std::vector<hv::COLORREF> colours_;
    std::string added_;
};

// The cells of the row being copied: a plain and an RTF text per column.
class CopyCells {
public:
    CopyCells(int columns, int twipsPerPixel, const ImageSource* glyphs)
        : cells_(size_t(std::max(columns, 0))), twipsPerPixel_(twipsPerPixel), glyphs_(glyphs) {}

    int columns() const { return int(cells_.size()); }
    // The output operations of a row's drawing, collecting instead of drawing.
    void print0(int alignment, int column, std::string_view text);
    void printGraphic(int column, int kind);
    void printImage(int column, const ImageSource* images, int index);

    struct Cell {
        std::string text;
        std::string rtf;
    };
    Cell& cell(int column) { return cells_[size_t(column)]; }
    void clear();

private:
    std::vector<Cell> cells_;
    int twipsPerPixel_;
    const ImageSource* glyphs_;
};

// What the copy asks of the list.
class CopySource {
public:
    virtual ~CopySource() = default;
    virtual std::vector<int> columnWidths() = 0;
    // The static header rows' title texts ("|"-separated, with their markup).
    virtual std::vector<std::string> headerTexts() = 0;
    virtual const ImageSource* headerImages() = 0;
    // The glyph images (bold tick, circle, tick, dash).
    virtual const ImageSource* glyphImages() = 0;
    virtual hv::COLORREF hdrBackColour() = 0;
    virtual hv::COLORREF hdrTextColour() = 0;
    virtual bool allowRangeSel() = 0;
    // The selected handles in the list's order (with range selection).
    virtual std::vector<int32_t> orderedHandles() = 0;
    virtual int32_t cursor() = 0;
    virtual bool isNullHandle(int32_t h) = 0;
    virtual bool enabled() = 0;
    virtual hv::COLORREF handleBackColour(int32_t h, int row, int column, bool selected, bool enabled,
                                          bool focus) = 0;
    virtual hv::COLORREF handleTextColour(int32_t h, int row, int column, bool selected, bool enabled,
                                          bool focus) = 0;
    // Draws the row into the cells (the list's cell output goes to them).
    virtual void drawRow(int32_t h, CopyCells& cells) = 0;
};

struct Copy {
    std::string rtf;
    std::string text;
};
// The copy of the selection (or of the cursor row); nothing when there is no
// row to copy.
std::optional<Copy> copyRows(CopySource& source, int twipsPerPixel);

// The copy of a list's selection: the list's own rows drawn into the cells,
// its colours resolved by the window (system colours from its palette). The
// list's image lists enter the copy when they are also ImageSources.
using ColourResolver = std::function<hv::COLORREF(uint32_t colour)>;
std::optional<Copy> copyList(HVIList_Base& list, const ColourResolver& resolve, const ImageSource* glyphs,
                             int twipsPerPixel);

// The RTF picture of a PNG image: its hexadecimal digits, in lines of 40 bytes.
std::string pictureHex(std::string_view bytes);

}  // namespace listcopy

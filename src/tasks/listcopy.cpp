/*
 * Builds an RTF table and a tab-separated text from a list's rows. copyList puts the list in copy
 * mode and wraps it in an adapter that answers copyRows' questions and also receives the list's
 * cell output. copyRows works out the column edges, then has the header row and the data rows
 * built one after the other through one shared set of cells, which each row empties when it is
 * done. Colours get their index when a row first uses them, so the RTF head with the colour table
 * can only be put together after the last row.
 */
#include "tasks/listcopy.h"

#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "tasks/hvlist.h"
#include "tasks/listdraw.h"

namespace listcopy {

namespace {

// The row properties that start each table row. The value 3 in trpaddfl and trpaddfr says that the
// paddings are in twips; with 0 a reader ignores them in favour of trgaph.
constexpr const char* kRowStart =
    "\\trowd\\trgaph10\\trleft-10\\trpaddl10\\trpaddr10\\trpaddfl3\\trpaddfr3\\trautofit1";

void trimRight(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}
void trimLeft(std::string& s) {
    // For an empty or all-blank string the search finds nothing, and the whole string is erased.
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    HVString h(s);
    h.findReplace(from, to, true);
    s = std::move(h);
}

// A cell's plain text: each line break (CR LF, lone CR, lone LF) becomes one blank.
std::string joinLines(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += ' ';
            // Skips the LF of a CR LF pair, so "a\r\nb" gives "a b" with one blank, while two
            // separate line breaks give two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Drops the final tab of a text line and ends the line.
void endLine(std::string& text) {
    // Expects the tab that follows the last cell at the end of the text; the last character is
    // removed without a look at what it is.
    if (!text.empty()) text.pop_back();
    text += "\r\n";
}

}  // namespace

int ColourTable::indexOf(hv::COLORREF colour) {
    for (size_t i = 0; i < colours_.size(); ++i)
        if (colours_[i] == colour) return int(i) + 2;
    colours_.push_back(colour);
    // The entry must be added in the same step as the colour, since its position in the RTF colour
    // table is the index returned: the first colour gives 2, the second 3.
    added_ += fmt("\\red%d\\green%d\\blue%d;", hv::redOf(colour), hv::greenOf(colour), hv::blueOf(colour));
    return int(colours_.size()) + 1;
}

std::string pictureHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    constexpr size_t kChunk = 2047;
    std::string out;
    // Two digits per byte and about one line break per 40 bytes; an estimate, the string still
    // grows when it needs more.
    out.reserve(bytes.size() * 2 + bytes.size() / 40 + 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The count of 40 starts afresh with each chunk of 2047 bytes, so the last line of a full
        // chunk holds 7 bytes (2047 - 51 * 40). The break before the first byte also parts the
        // digits from the picture's header.
        if ((i % kChunk) % 40 == 0) out += '\n';
        // Without the unsigned type a byte from 128 up could be negative and index outside the
        // digits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void CopyCells::clear() {
    for (Cell& c : cells_) c = Cell{};
}

// Adds to what the cell already holds, so several outputs to one column join up, while printImage
// replaces the content. A column outside the row is ignored.
void CopyCells::print0(int alignment, int column, std::string_view text) {
    if (column < 0 || column >= columns()) return;
    Cell& cell = cells_[size_t(column)];
    cell.rtf += alignment == 1 ? "\\qc " : alignment == 2 ? "\\qr " : "\\ql ";
    std::string shown(text);
    // Only the third part is shown; the cell's own two colours are dropped, and dataRow sets the
    // text colour.
    if (alignment == kColouredCell) shown = HVString(shown).getToken('|', 2);
    std::string rtf = HVIToRTF(shown.c_str());
    trimRight(rtf);
    cell.rtf += rtf;
    trimRight(shown);
    cell.text += joinLines(shown);
}

void CopyCells::printGraphic(int column, int kind) { printImage(column, glyphs_, kind); }

void CopyCells::printImage(int column, const ImageSource* images, int index) {
    if (column < 0 || column >= columns()) return;
    Cell& cell = cells_[size_t(column)];
    int width = 0, height = 0;
    if (!images || !images->imageSize(index, &width, &height)) {
        // A missing image list or image empties the cell, including text printed to it before.
        cell = Cell{};
        return;
    }
    // Pixels to twips: 16 pixels at 15 twips per pixel give 240.
    const int w = width * twipsPerPixel_, h = height * twipsPerPixel_;
    // The \cf0 here is what dataRow later replaces by the text colour of the cell.
    cell.rtf =
        fmt("\\pard\\intbl\\qc\\cf0 {\\pict\\pngblip\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d ", w, h, w, h);
    cell.rtf += pictureHex(images->png(index));
    cell.rtf += "}";
    cell.text = std::to_string(index);
}

namespace {

// The header row: each cell's titles of the static header rows, one paragraph
// each, in the header colours; pictures for the glyph and image titles.
std::string headerRow(CopySource& source, CopyCells& cells, ColourTable& colours,
                      const std::string& boundaries, std::string* text) {
    // The first use of the colour table in a copy, so the header's background takes index 2 and
    // its text colour 3, or 2 as well when both are equal.
    const int back = colours.indexOf(source.hdrBackColour());
    const int fore = colours.indexOf(source.hdrTextColour());
    const std::string colourSwitch = fmt("\\cf%d", fore);
    for (const std::string& header : source.headerTexts()) {
        HVString titles(header);
        // The braces mark a title's alignment; they are dropped because the whole header row is
        // centred.
        titles.findReplace("{", "", true);
        titles.findReplace("}", "", true);
        std::vector<HVString> parts;
        titles.split('|', parts);
        for (int j = 0; j < int(parts.size()) && j < cells.columns(); ++j) {
            CopyCells::Cell& cell = cells.cell(j);
            const std::string& title = parts[size_t(j)];
            std::string rtf = title, plain = title;
            if (title.size() >= 2 && title[0] == '~') {
                // The picture output replaces the cell's content, which would lose the titles of
                // the header rows above. So the cell is set aside, the picture is printed into an
                // empty one and taken out, and the old content is put back.
                const CopyCells::Cell before = cell;
                cell = CopyCells::Cell{};
                if (title == "~0") {
                    cells.printGraphic(j, kTick);
                } else if (title == "~1") {
                    cells.printGraphic(j, kCircle);
                } else if (const int image = listdraw::headerImageNumber(title); image >= 0) {
                    cells.printImage(j, source.headerImages(), image);
                }
                rtf = cell.rtf;
                plain = cell.text;
                cell = before;
            } else if (!title.empty() && title[0] == '~') {
                // A lone "~" names no glyph and shows nothing.
                rtf.clear();
                plain.clear();
            }
            // The CR LF marks the paragraph start and becomes \par below. The lines of a picture's
            // digits end in LF alone, so that replacement leaves them whole.
            cell.rtf += colourSwitch + "\r\n" + rtf;
            cell.text += " " + plain;
        }
    }
    std::string shaded = boundaries;
    // The pattern colour goes before each cell's shading. At 10000, full shading, the cell shows
    // just this colour.
    replaceAll(shaded, "\\clshdng", fmt("\\clcfpat%d\\clshdng", back));
    std::string row = "\n" + std::string(kRowStart) + " " + shaded + "\n\\pard\\intbl\\qc\\b ";
    for (int c = 0; c < cells.columns(); ++c) {
        CopyCells::Cell& cell = cells.cell(c);
        trimLeft(cell.rtf);
        trimLeft(cell.text);
        replaceAll(cell.rtf, "\r\n", "\\par ");
        row += cell.rtf + "\\cell ";
        *text += cell.text + "\t";
    }
    cells.clear();
    row += "\\b0\\row\\pard";
    endLine(*text);
    return row;
}

// One data row; rowNo and textRowNo are the row numbers its colours are asked for.
std::string dataRow(CopySource& source, CopyCells& cells, ColourTable& colours, const std::string& boundaries,
                    int32_t handle, int backRowNo, int textRowNo, bool blanks, std::string* text) {
    const bool enabled = source.enabled();
    // The background is asked for column 0 and used for the whole row; the text colour is asked
    // for each column.
    const int back = colours.indexOf(source.handleBackColour(handle, backRowNo, 0, false, enabled, false));
    std::string shaded = boundaries;
    replaceAll(shaded, "\\clshdng", fmt("\\clcfpat%d\\clshdng", back));
    const char* blank = blanks ? " " : "";
    std::string row = "\n" + std::string(kRowStart) + blank + shaded + "\n\\pard\\intbl" + blank;
    // Fills the cells through the list's cell output; they must be empty before, as text is
    // appended.
    source.drawRow(handle, cells);
    for (int c = 0; c < cells.columns(); ++c) {
        CopyCells::Cell& cell = cells.cell(c);
        const std::string colourSwitch = fmt(
            "\\cf%d", colours.indexOf(source.handleTextColour(handle, textRowNo, c, false, enabled, false)));
        // Done before the cell's own colour switch is put in front. Colours asked for here have
        // indexes from 2, so the new switch is never \cf0 itself.
        replaceAll(cell.rtf, "\\cf0", colourSwitch);
        row += colourSwitch + cell.rtf + "\\cell ";
        *text += cell.text + "\t";
    }
    cells.clear();
    row += "\\row";
    endLine(*text);
    return row;
}

}  // namespace

std::optional<Copy> copyRows(CopySource& source, int twipsPerPixel) {
    const bool range = source.allowRangeSel();
    std::vector<int32_t> handles;
    if (range) handles = source.orderedHandles();
    const int32_t cursor = source.cursor();
    // Without range selection the handles stay empty, so the cursor alone decides.
    if (handles.empty() && source.isNullHandle(cursor)) return std::nullopt;

    const std::vector<int> widths = source.columnWidths();
    CopyCells cells(int(widths.size()), twipsPerPixel, source.glyphImages());
    std::string boundaries;
    int x = 0;
    for (int width : widths) {
        // RTF wants each cell's right edge, not its width, so the widths are summed, each 10
        // percent wider. Widths of 100 and 50 pixels at 15 twips give the edges 1650 and 2475.
        x += int(double(width) * twipsPerPixel * 1.1);
        boundaries += fmt("\\clshdng10000\\cellx%d", x);
    }

    ColourTable colours;
    std::string text;
    std::string rows = headerRow(source, cells, colours, boundaries, &text);
    if (range) {
        // The colours alternate by the position in the selection, not by the row in the list: the
        // background row number runs 2, 1, 2 and the text row number 0, 1, 0.
        for (size_t p = 0; p < handles.size(); ++p)
            rows += dataRow(source, cells, colours, boundaries, handles[p], int((p + 1) % 2 + 1), int(p % 2),
                            true, &text);
    } else {
        rows += dataRow(source, cells, colours, boundaries, cursor, 1, 1, false, &text);
    }

    Copy copy;
    // The empty entry before the first semicolon is the automatic colour 0, and red is 1, which is
    // why added colours start at 2.
    copy.rtf = "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}} {\\colortbl ;\\red255\\green0\\blue0;" +
               colours.added() + "}\\viewkind4\\uc1\\f0\\fs16\n" + rows + "\\pard\r\n\\par}";
    // Leaves out the control characters 1 to 5. Bytes from 128 up stay, whether char is signed or
    // not.
    for (char c : text)
        if (c < 1 || c > 5) copy.text += c;
    return copy;
}

namespace {

const ImageSource* picturesOf(const ListImageList* images) {
    // Null when the list has no images or they are no ImageSource; printImage then empties the
    // cell.
    return dynamic_cast<const ImageSource*>(images);
}

// The list as the copy sees it; its cell output goes to the copy cells.
class ListCopySource : public CopySource, public ListCellSink {
public:
    ListCopySource(HVIList_Base& list, const ColourResolver& resolve, const ImageSource* glyphs)
        : list_(list), resolve_(resolve), glyphs_(glyphs) {}

    std::vector<int> columnWidths() override {
        std::vector<int> widths;
        for (int c = 0; c < list_.columnCount(); ++c) widths.push_back(list_.columnWidth(c));
        return widths;
    }
    std::vector<std::string> headerTexts() override {
        std::vector<std::string> texts;
        for (int r = 0; r < list_.headerRowCount(); ++r) texts.push_back(list_.staticHdr(r));
        return texts;
    }
    const ImageSource* headerImages() override { return picturesOf(list_.headerImages()); }
    const ImageSource* glyphImages() override { return glyphs_; }
    hv::COLORREF hdrBackColour() override { return resolve_(list_.hdrBackColour()); }
    hv::COLORREF hdrTextColour() override { return resolve_(list_.hdrTextColour()); }
    bool allowRangeSel() override { return list_.allowRangeSel(); }
    std::vector<int32_t> orderedHandles() override { return list_.getOrderedHandleBag(); }
    int32_t cursor() override { return list_.getCursor(); }
    bool isNullHandle(int32_t h) override { return list_.isNullHandle(h); }
    // A list without a host counts as enabled when its own look is.
    bool enabled() override { return list_.enabledLook() && (!list_.host() || list_.host()->isEnabled()); }
    hv::COLORREF handleBackColour(int32_t h, int row, int column, bool selected, bool enabled,
                                  bool focus) override {
        return resolve_(list_.handleBackColour(h, row, column, selected, enabled, focus));
    }
    hv::COLORREF handleTextColour(int32_t h, int row, int column, bool selected, bool enabled,
                                  bool focus) override {
        return resolve_(list_.handleTextColour(h, row, column, selected, enabled, focus));
    }
    // Borrows the list for one row: its sink and current row are saved, this object takes the
    // output while the row is drawn, and both are put back afterwards. The row number passed is
    // the list's own, unlike the alternating ones used for the colours.
    void drawRow(int32_t h, CopyCells& cells) override {
        cells_ = &cells;
        ListCellSink* const savedSink = list_.cellSink();
        const HVIList_Base::CurrentRow savedRow = list_.currentRow();
        const int row = list_.handleRowNo(h);
        list_.setCurrentRow({h, row, true, enabled(), false});
        list_.setCellSink(this);
        list_.drawRow(h, row, true);
        list_.setCellSink(savedSink);
        list_.setCurrentRow(savedRow);
        cells_ = nullptr;
    }

    // cell output while copying
    void cellText(int alignment, int column, const std::string& text) override {
        if (cells_) cells_->print0(alignment, column, text);
    }
    void cellGraphic(int column, int kind) override {
        if (cells_) cells_->printGraphic(column, kind);
    }
    void cellImage(int column, const ListImageList* images, int index, bool) override {
        if (cells_) cells_->printImage(column, picturesOf(images), index);
    }

private:
    HVIList_Base& list_;
    // Held by reference, like the list, so both must outlive this object; copyList keeps it within
    // one call.
    const ColourResolver& resolve_;
    const ImageSource* glyphs_;
    // Set only while drawRow runs; output that comes at another time is dropped.
    CopyCells* cells_ = nullptr;
};

}  // namespace

std::optional<Copy> copyList(HVIList_Base& list, const ColourResolver& resolve, const ImageSource* glyphs,
                             int twipsPerPixel) {
    ListCopySource source(list, resolve, glyphs);
    // Every column counts as visible while copying, and the rows' output is collected, not drawn.
    list.setCopyMode(true);
    std::optional<Copy> copy;
    // Copy mode must end on failure too, or the list would go on treating every column as visible;
    // the exception then goes on to the caller.
    try {
        copy = copyRows(source, twipsPerPixel);
    } catch (...) {
        list.setCopyMode(false);
        throw;
    }
    list.setCopyMode(false);
    return copy;
}

}  // namespace listcopy

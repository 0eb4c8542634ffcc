// The list's cell texts with their in-band markup: bytes 1 to 5 switch bold,
// italic, underline, a spare font slot and the marked colour on and off; a
// carriage return (with the byte after it) or a line feed breaks the line
// when a row has room for more than one line, and ends the text otherwise.
// The texts are cut into runs of one attribute set, measured and drawn over
// a measurer the window supplies, and wrapped at blanks and hyphens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dialogs/label.h"

namespace listtext {

// Attribute bits: the low four pick one of the list's sixteen fonts.
inline constexpr int kBold = 1, kItalic = 2, kUnderline = 4, kSpareFont = 8, kMarked = 16;
inline constexpr int kFontMask = 15;

// The fonts of the attribute sets, as the window has them.
class Measurer {
public:
    virtual ~Measurer() = default;
    // The width of the bytes in the font of the attribute set's low four bits.
    virtual int textWidth(int attrs, std::string_view text) = 0;
    // That font's average character width (above 0).
    virtual int averageCharWidth(int attrs) = 0;
    // The height of the list's own font (attribute set 0).
    virtual int textHeight() = 0;
};

// Where the runs go: a window's painter, or a recorder in the tests.
class TextPainter : public Measurer {
public:
    virtual void drawText(int x, int y, int attrs, hv::COLORREF colour, std::string_view text) = 0;
};

int toggleAttr(int attrs, unsigned char markup);

// One run: bytes of one attribute set, or a line break.
struct Run {
    std::string_view text;  // empty for a break
    int attrs = 0;
    bool lineBreak = false;
};

// Walks a text run by run, applying the markup bytes on the way.
class RunReader {
public:
    explicit RunReader(std::string_view text, int attrs = 0) : text_(text), attrs_(attrs) {}
    // The next run; false at the end of the text. Without allowBreak a line
    // break ends the text.
    bool next(Run* run, bool allowBreak);
    int attrs() const { return attrs_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int attrs_;
};

// The width of a text up to its first line break: the sum of its runs.
int measure(Measurer& m, std::string_view text, int attrs = 0);

// The part of a run that fits a width: the bytes up to the last blank or
// hyphen that fits (which then begins the next part); a word wider than the
// width is taken whole.
struct RowPart {
    std::string_view text;
    bool wrapped = false;  // the part ends its line
    size_t consumed = 0;   // bytes of the run used up, skipped ones included
};
RowPart rowPart(Measurer& m, int attrs, std::string_view run, int width);

struct Style {
    hv::COLORREF text = 0;
    // The colour of marked runs (the mark colour, or the selected text colour
    // in a selected row when selection overrides it).
    hv::COLORREF marked = 0x0000FF;
    int linesPerRow = 1;
};

// Draws a text at (x, y). With more than one line per row, a run that does not
// fit maxWidth (0: no limit) is wrapped onto the row's further lines; runs
// beyond the last line are not drawn.
void textOut(TextPainter& p, std::string_view text, int x, int y, int attrs, int maxWidth,
             const Style& style);

// The text with the markup bytes 1 to 5 taken out.
std::string stripMarkup(std::string_view text);

}  // namespace listtext

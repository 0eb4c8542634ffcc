/*
 * Cuts a cell's marked-up text into runs and measures, wraps or draws them. A RunReader keeps the
 * position and the attributes reached so far, and measure and textOut pull runs from it until it
 * answers false. When a run does not fit, textOut hands it to rowPart piece by piece and moves on
 * by the consumed count it gets back.
 */
#include "tasks/listrichtext.h"

#include <algorithm>

namespace listtext {

namespace {

unsigned char byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
bool isBreak(unsigned char c) { return c == 10 || c == 13; }
// Control bytes that carry nothing where a run begins.
bool isSkipped(unsigned char c) { return c >= 6 && c <= 31 && !isBreak(c); }
bool isMarkup(unsigned char c) { return c >= 1 && c <= 5; }

}  // namespace

// markup must be 1 to 5: byte 1 flips the value 1 (kBold), byte 5 the value 16 (kMarked). The same
// byte a second time switches the attribute off again.
int toggleAttr(int attrs, unsigned char markup) { return attrs ^ (1 << (markup - 1)); }

bool RunReader::next(Run* run, bool allowBreak) {
    while (pos_ < text_.size()) {
        const unsigned char c = byteAt(text_, pos_);
        if (c == 0) break;
        if (isBreak(c)) {
            if (!allowBreak) break;
            // A carriage return takes the byte after it (its line feed) along,
            // but never runs past the end of the text.
            pos_ = std::min(text_.size(), pos_ + (c == 13 ? 2 : 1));
            *run = Run{{}, attrs_, true};
            return true;
        }
        if (isSkipped(c)) {
            ++pos_;
        } else if (isMarkup(c)) {
            attrs_ = toggleAttr(attrs_, c);
            ++pos_;
        } else {
            // Only leading control bytes are dropped; those inside a run stay in it. A zero byte
            // ends the run too, as it is not above 5.
            const size_t start = pos_;
            while (pos_ < text_.size() && byteAt(text_, pos_) > 5 && !isBreak(byteAt(text_, pos_))) ++pos_;
            *run = Run{text_.substr(start, pos_ - start), attrs_, false};
            return true;
        }
    }
    // Also reached from a zero byte or a break that is not allowed, so later calls keep answering
    // false.
    pos_ = text_.size();
    return false;
}

int measure(Measurer& m, std::string_view text, int attrs) {
    RunReader reader(text, attrs);
    int width = 0;
    for (Run run; reader.next(&run, false);) width += m.textWidth(run.attrs, run.text);
    return width;
}

RowPart rowPart(Measurer& m, int attrs, std::string_view run, int width) {
    size_t skipped = 0;
    while (skipped < run.size() && isSkipped(byteAt(run, skipped))) ++skipped;
    std::string_view s = run.substr(skipped);
    if (s.empty()) return {s, false, skipped};
    if (isBreak(byteAt(s, 0))) return {s.substr(0, 0), true, skipped + 1};
    const int average = std::max(1, m.averageCharWidth(attrs));
    // A guess from the average width, which the loop then only shortens: width 50 at average 6
    // starts with 8 bytes. A negative width starts at 0.
    size_t n = size_t(std::clamp(width / average, 0, int(s.size())));
    while (n > 0 && m.textWidth(attrs, s.substr(0, n)) > width) --n;
    const bool wrapped = n < s.size();
    if (!wrapped) return {s, false, run.size()};
    // s[n] is the first byte left out, so a blank there still counts. For "ab cd" and n = 3 the
    // part is "ab" and the next begins with the blank. k stops above 0, since a break at a leading
    // blank would consume nothing.
    for (size_t k = n; k > 0; --k) {
        if (s[k] == ' ' || s[k] == '-') return {s.substr(0, k), true, skipped + k};
    }
    // No place to break: the word is taken whole (at least one byte, so that
    // every part moves on).
    size_t end = std::max<size_t>(n, 1);
    while (end < s.size() && s[end] != ' ' && s[end] != '-' && byteAt(s, end) >= 32) ++end;
    return {s.substr(0, end), true, skipped + end};
}

void textOut(TextPainter& p, std::string_view text, int x, int y, int attrs, int maxWidth,
             const Style& style) {
    const int lines = style.linesPerRow;
    const bool wordWrap = lines > 1;
    const int startX = x;
    int line = 0;
    RunReader reader(text, attrs);
    for (Run run; reader.next(&run, wordWrap);) {
        if (line >= lines) break;
        if (run.lineBreak) {
            y += p.textHeight();
            x = startX;
            ++line;
            continue;
        }
        const hv::COLORREF colour = (run.attrs & kMarked) ? style.marked : style.text;
        const int width = p.textWidth(run.attrs, run.text);
        // The room left counts from startX: maxWidth 100, startX 10 and x 70 leave 40. A run of
        // exactly that width goes through rowPart.
        if (!wordWrap || maxWidth == 0 || width < maxWidth + startX - x) {
            p.drawText(x, y, run.attrs, colour, run.text);
            x += width;
            continue;
        }
        std::string_view rest = run.text;
        while (!rest.empty() && line < lines) {
            const RowPart part = rowPart(p, run.attrs, rest, maxWidth + startX - x);
            if (!part.text.empty()) p.drawText(x, y, run.attrs, colour, part.text);
            if (part.wrapped) {
                y += p.textHeight();
                x = startX;
                ++line;
            } else {
                x += p.textWidth(run.attrs, part.text);
            }
            rest.remove_prefix(part.consumed);
        }
    }
}

std::string stripMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!isMarkup(static_cast<unsigned char>(c))) out += c;
    return out;
}

}  // namespace listtext

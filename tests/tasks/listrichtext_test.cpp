// Cell texts with markup: runs and their fonts, measuring up to the first
// line break, and wrapping onto a row's further lines, over a measurer whose
// characters are 6 pixels wide (8 in bold) and 13 high.
#include "tasks/listrichtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace listtext;

struct Drawn {
    int x, y, attrs;
    hv::COLORREF colour;
    std::string text;
    bool operator==(const Drawn&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Drawn& d) {
    return os << "{" << d.x << "," << d.y << "," << d.attrs << ",#" << std::hex << d.colour << std::dec
              << ",\"" << d.text << "\"}";
}

class FakePainter : public TextPainter {
public:
    int textWidth(int attrs, std::string_view text) override {
        return int(text.size()) * ((attrs & kBold) ? 8 : 6);
    }
    int averageCharWidth(int attrs) override { return (attrs & kBold) ? 8 : 6; }
    int textHeight() override { return 13; }
    void drawText(int x, int y, int attrs, hv::COLORREF colour, std::string_view text) override {
        drawn.push_back({x, y, attrs, colour, std::string(text)});
    }
    std::vector<Drawn> drawn;
};

constexpr hv::COLORREF kText = 0x000000, kMarkColour = 0x0000FF;

std::vector<Drawn> draw(std::string_view text, int lines, int maxWidth, int x = 10, int y = 20) {
    FakePainter p;
    textOut(p, text, x, y, 0, maxWidth, Style{kText, kMarkColour, lines});
    return p.drawn;
}

TEST(ListRichText, RunsCarryTheirAttributesAndSkipControlBytes) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, int>> runs;
    };
    const std::vector<Case> cases = {
        {"\x01"
         "First\x01 second",
         {{"First", kBold}, {" second", 0}}},
        {"\x02\x03under\x03"
         "x",
         {{"under", kItalic | kUnderline}, {"x", kItalic}}},
        {"\x04"
         "a\x05"
         "b",
         {{"a", kSpareFont}, {"b", kSpareFont | kMarked}}},
        // control bytes are dropped where a run begins, kept inside it; code-page letters belong to runs
        {"\x07\x1f"
         "caf\xe9\x07z",
         {{"caf\xe9\x07z", 0}}},
        // without line breaks allowed, a break ends the text
        {"one\r\ntwo", {{"one", 0}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        RunReader reader(c.text);
        std::vector<std::pair<std::string, int>> got;
        for (listtext::Run run; reader.next(&run, false);) got.emplace_back(std::string(run.text), run.attrs);
        EXPECT_EQ(got, c.runs) << c.text;
    }
}

TEST(ListRichText, BreaksAreRunsOnlyWhenAllowed) {
    // A carriage return takes its following byte along; a lone one at the end stays inside the text.
    RunReader reader("a\r\nb\nc\r");
    std::vector<std::string> got;
    for (listtext::Run run; reader.next(&run, true);)
        got.push_back(run.lineBreak ? "<br>" : std::string(run.text));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "<br>", "b", "<br>", "c", "<br>"}));
}

TEST(ListRichText, MeasuresTheRunsUpToTheFirstLineBreak) {
    FakePainter p;
    EXPECT_EQ(measure(p,
                      "\x01"
                      "First\x01 second"),
              5 * 8 + 7 * 6);
    EXPECT_EQ(measure(p, "first line\r\nmuch longer second line"), 10 * 6);
    EXPECT_EQ(measure(p, "\x01\x01"), 0);
}

TEST(ListRichText, DrawsRunsSideBySideInTheirFontsAndColours) {
    EXPECT_EQ(draw("\x01"
                   "First\x01 plain \x05red\x05!",
                   1, 0),
              (std::vector<Drawn>{{10, 20, kBold, kText, "First"},
                                  {50, 20, 0, kText, " plain "},
                                  {92, 20, kMarked, kMarkColour, "red"},
                                  {110, 20, 0, kText, "!"}}));
    // one line per row: the first line only, however wide the cell
    EXPECT_EQ(draw("first\r\nsecond", 1, 0), (std::vector<Drawn>{{10, 20, 0, kText, "first"}}));
    // two lines per row: a break starts the next line at the start x
    EXPECT_EQ(draw("one\ntwo\nthree", 2, 100),
              (std::vector<Drawn>{{10, 20, 0, kText, "one"}, {10, 33, 0, kText, "two"}}));
}

TEST(ListRichText, WrapsAtTheBlankThatStartsTheNextLine) {
    // 60 pixels hold ten characters: "alpha beta" fits, the second line
    // begins with the blank before "gamma", and "delta" would need a third.
    EXPECT_EQ(draw("alpha beta gamma delta", 2, 60),
              (std::vector<Drawn>{{10, 20, 0, kText, "alpha beta"}, {10, 33, 0, kText, " gamma"}}));
    // a hyphen breaks as a blank does
    EXPECT_EQ(draw("well-known thing", 2, 48),
              (std::vector<Drawn>{{10, 20, 0, kText, "well"}, {10, 33, 0, kText, "-known"}}));
    // a text that fits is drawn in one piece
    EXPECT_EQ(draw("short", 2, 60), (std::vector<Drawn>{{10, 20, 0, kText, "short"}}));
}

TEST(ListRichText, AWordWiderThanTheCellIsDrawnWhole) {
    EXPECT_EQ(draw("Supercalifragilistic next", 2, 30),
              (std::vector<Drawn>{{10, 20, 0, kText, "Supercalifragilistic"}, {10, 33, 0, kText, " next"}}));
    // a part that begins with a blank still moves on when nothing fits
    EXPECT_EQ(draw("ab cd", 3, 1), (std::vector<Drawn>{{10, 20, 0, kText, "ab"}, {10, 33, 0, kText, " cd"}}));
}

TEST(ListRichText, RowPartReportsWhatItUsedUp) {
    FakePainter p;
    const RowPart part = rowPart(p, 0,
                                 "\x07"
                                 "alpha beta",
                                 36);
    EXPECT_EQ(part.text, "alpha");
    EXPECT_TRUE(part.wrapped);
    EXPECT_EQ(part.consumed, 6u);
    const RowPart whole = rowPart(p, kBold, "abc", 24);
    EXPECT_EQ(whole.text, "abc");
    EXPECT_FALSE(whole.wrapped);
    EXPECT_EQ(whole.consumed, 3u);
}

TEST(ListRichText, StripMarkupKeepsEverythingElse) {
    EXPECT_EQ(stripMarkup("\x01"
                          "a\x02"
                          "b\x03"
                          "c\x04"
                          "d\x05"
                          "e\r\n\x06"),
              "abcde\r\n\x06");
}

}  // namespace

// The list's clipboard copy: the RTF table and the tab-separated text of a
// small list, colour table order, pictures, and a list without header rows.
#include "tasks/listcopy.h"

#include "hvlist_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace listcopy;

constexpr hv::COLORREF kFace = hv::rgb(240, 240, 240), kBlack = hv::rgb(0, 0, 0),
                       kWhite = hv::rgb(255, 255, 255), kBand = hv::rgb(230, 230, 250),
                       kBlue = hv::rgb(0, 0, 200);

// Two images of 2 x 3 and 4 x 4 pixels whose "PNG" bytes name them.
class FakeImages : public ImageSource {
public:
    bool imageSize(int index, int* w, int* h) const override {
        if (index < 0 || index > 1) return false;
        *w = index == 0 ? 2 : 4;
        *h = index == 0 ? 3 : 4;
        return true;
    }
    std::string png(int index) const override {
        return index == 0 ? std::string("\x89P") : std::string("\x01\xff");
    }
};

struct Cell {
    int alignment = 0;
    std::string text;
    int image = -1;  // printImage with this index instead
    int glyph = -1;  // printGraphic with this kind instead
};

class FakeList : public CopySource {
public:
    std::vector<int> widths{50, 60, 70};
    std::vector<std::string> headers;
    bool range = false;
    std::vector<int32_t> selected;
    int32_t cursorHandle = -1;
    std::map<int32_t, std::vector<Cell>> rows;
    std::vector<int> backRowNos, textRowNos;
    FakeImages images, glyphs;

    std::vector<int> columnWidths() override { return widths; }
    std::vector<std::string> headerTexts() override { return headers; }
    const ImageSource* headerImages() override { return &images; }
    const ImageSource* glyphImages() override { return &glyphs; }
    hv::COLORREF hdrBackColour() override { return kFace; }
    hv::COLORREF hdrTextColour() override { return kBlack; }
    bool allowRangeSel() override { return range; }
    std::vector<int32_t> orderedHandles() override { return selected; }
    int32_t cursor() override { return cursorHandle; }
    bool isNullHandle(int32_t h) override { return h == -1; }
    bool enabled() override { return true; }
    // Even rows banded; column 2 of handle 7 in blue.
    hv::COLORREF handleBackColour(int32_t, int row, int, bool selected, bool enabled, bool focus) override {
        EXPECT_FALSE(selected);
        EXPECT_TRUE(enabled);
        EXPECT_FALSE(focus);
        backRowNos.push_back(row);
        return row % 2 ? kWhite : kBand;
    }
    hv::COLORREF handleTextColour(int32_t h, int row, int column, bool, bool, bool) override {
        textRowNos.push_back(row);
        return h == 7 && column == 2 ? kBlue : kBlack;
    }
    void drawRow(int32_t h, CopyCells& cells) override {
        int column = 0;
        for (const Cell& c : rows.at(h)) {
            if (c.image >= 0)
                cells.printImage(column, &images, c.image);
            else if (c.glyph >= 0)
                cells.printGraphic(column, c.glyph);
            else
                cells.print0(c.alignment, column, c.text);
            ++column;
        }
    }
};

const std::string kTableRow =
    "\\trowd\\trgaph10\\trleft-10\\trpaddl10\\trpaddr10\\trpaddfl3\\trpaddfr3\\trautofit1";

std::string boundaries(int colour) {
    const std::string pat = "\\clcfpat" + std::to_string(colour);
    return pat + "\\clshdng10000\\cellx825" + pat + "\\clshdng10000\\cellx1815" + pat +
           "\\clshdng10000\\cellx2970";
}

TEST(ListCopy, CursorRowGivesTheExactRtfAndText) {
    FakeList list;
    list.headers = {"Name|{Hours}|Note}"};
    list.cursorHandle = 3;
    list.rows[3] = {{0, "Smith   "},
                    {2, "a\r\nb"},
                    {1,
                     "\x01"
                     "Bold\x01 \x05red\x05"}};

    const std::optional<Copy> copy = copyRows(list, 15);
    ASSERT_TRUE(copy);
    const std::string expected =
        "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}} {\\colortbl ;\\red255\\green0\\blue0;"
        "\\red240\\green240\\blue240;\\red0\\green0\\blue0;\\red255\\green255\\blue255;}"
        "\\viewkind4\\uc1\\f0\\fs16\n"
        // header row: colour 2 behind, colour 3 for the titles, braces gone
        "\n" +
        kTableRow + " " + boundaries(2) +
        "\n\\pard\\intbl\\qc\\b "
        "\\cf3\\par Name\\cell \\cf3\\par Hours\\cell \\cf3\\par Note\\cell \\b0\\row\\pard"
        // the cursor row: no blanks after the row and paragraph starts
        "\n" +
        kTableRow + boundaries(4) +
        "\n\\pard\\intbl"
        "\\cf3\\ql Smith\\cell "
        "\\cf3\\qr a\r\n\\par b\\cell "
        "\\cf3\\qc \\b Bold\\b0  \\cf1 red\\cf3\\cell "
        "\\row"
        "\\pard\r\n\\par}";
    EXPECT_EQ(copy->rtf, expected);
    EXPECT_EQ(copy->text, "Name\tHours\tNote\r\nSmith\ta b\tBold red\r\n");
    // the cursor row alone asks for row 1's colours
    EXPECT_EQ(list.backRowNos, std::vector<int>{1});
    EXPECT_EQ(list.textRowNos, (std::vector<int>{1, 1, 1}));
}

TEST(ListCopy, SelectedRowsAlternateAndColoursEnterTheTableOnce) {
    FakeList list;
    list.range = true;
    list.headers = {"A|B|C", "x|y|z"};
    list.selected = {5, 7, 9};
    list.cursorHandle = 9;
    list.rows[5] = {{0, "r5"}, {0, ""}, {0, "1"}};
    list.rows[7] = {{0, "r7"}, {666, "255|0|coloured"}, {0, "2"}};
    list.rows[9] = {{0, "r9"},
                    {0,
                     "\x05"
                     "x"},
                    {0, "3"}};

    const std::optional<Copy> copy = copyRows(list, 15);
    ASSERT_TRUE(copy);
    // header face 2, header text 3, band 4 (row 2), white 5 (row 1), blue 6 (a cell of handle 7)
    EXPECT_NE(copy->rtf.find("{\\colortbl ;\\red255\\green0\\blue0;\\red240\\green240\\blue240;"
                             "\\red0\\green0\\blue0;\\red230\\green230\\blue250;\\red255\\green255\\blue255;"
                             "\\red0\\green0\\blue200;}"),
              std::string::npos)
        << copy->rtf;
    // two header rows: each title its own paragraph in the header colour
    EXPECT_NE(copy->rtf.find("\\cf3\\par A\\cf3\\par x\\cell "), std::string::npos);
    const std::string row5 = "\n" + kTableRow + " " + boundaries(4) + "\n\\pard\\intbl \\cf3\\ql r5\\cell ";
    const std::string row7 = "\n" + kTableRow + " " + boundaries(5) +
                             "\n\\pard\\intbl \\cf3\\ql r7\\cell "
                             "\\cf3\\ql coloured\\cell \\cf6\\ql 2\\cell \\row";
    const std::string row9 = "\n" + kTableRow + " " + boundaries(4) +
                             "\n\\pard\\intbl \\cf3\\ql r9\\cell "
                             "\\cf3\\ql \\cf1 x\\cf3\\cell ";
    const size_t at5 = copy->rtf.find(row5), at7 = copy->rtf.find(row7), at9 = copy->rtf.find(row9);
    ASSERT_NE(at5, std::string::npos) << copy->rtf;
    ASSERT_NE(at7, std::string::npos) << copy->rtf;
    ASSERT_NE(at9, std::string::npos) << copy->rtf;
    EXPECT_LT(at5, at7);
    EXPECT_LT(at7, at9);
    EXPECT_EQ(copy->text, "A x\tB y\tC z\r\nr5\t\t1\r\nr7\tcoloured\t2\r\nr9\tx\t3\r\n");
    EXPECT_EQ(list.backRowNos, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(list.textRowNos, (std::vector<int>{0, 0, 0, 1, 1, 1, 0, 0, 0}));
}

TEST(ListCopy, WithoutHeaderRowsTheTableStillStartsWithAnEmptyHeader) {
    FakeList list;
    list.cursorHandle = 1;
    list.rows[1] = {{0, "a"}, {0, "b"}, {0, "c"}};
    const std::optional<Copy> copy = copyRows(list, 15);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, "\t\t\r\na\tb\tc\r\n");
    EXPECT_NE(copy->rtf.find("\\pard\\intbl\\qc\\b \\cell \\cell \\cell \\b0\\row\\pard"), std::string::npos);
}

TEST(ListCopy, NothingToCopyWithoutRows) {
    FakeList list;
    list.range = true;
    EXPECT_FALSE(copyRows(list, 15));
}

TEST(ListCopy, GlyphsAndImagesBecomePngPictures) {
    FakeList list;
    list.widths = {20, 20};
    list.headers = {"~0|~~1", "~|~7"};
    list.cursorHandle = 2;
    list.rows[2] = {{0, "", 1, -1}, {0, "", -1, 0}};
    const std::optional<Copy> copy = copyRows(list, 15);
    ASSERT_TRUE(copy);
    // header: "~0" is the tick glyph (image 2, which this glyph list lacks:
    // an empty cell), "~~1" header image 1; "~" and an unknown image add nothing.
    EXPECT_NE(copy->rtf.find("\\cf3\\par \\cf3\\par \\cell "
                             "\\cf3\\par \\pard\\intbl\\qc\\cf0 {\\pict\\pngblip\\picw60\\pich60\\picwgoal60"
                             "\\pichgoal60 \n01ff}\\cf3\\par \\cell "),
              std::string::npos)
        << copy->rtf;
    // a data row's picture takes the cell's text colour instead of the automatic one
    EXPECT_NE(copy->rtf.find("\\cf3\\pard\\intbl\\qc\\cf3 {\\pict\\pngblip\\picw60\\pich60\\picwgoal60"
                             "\\pichgoal60 \n01ff}\\cell "
                             "\\cf3\\pard\\intbl\\qc\\cf3 {\\pict\\pngblip\\picw30\\pich45\\picwgoal30"
                             "\\pichgoal45 \n8950}\\cell "),
              std::string::npos)
        << copy->rtf;
    // the header's text: the glyph that is missing and "~" give nothing, the image its index
    EXPECT_EQ(copy->text, "\t1 \r\n1\t0\r\n");
}

TEST(ListCopy, PictureHexBreaksLinesEvery40BytesOfEachChunk) {
    std::string bytes;
    for (int i = 0; i < 2100; ++i) bytes += char(i * 7);
    const std::string hex = pictureHex(bytes);
    std::vector<size_t> lineStarts;  // byte positions that a line feed precedes
    std::string digits;
    for (char c : hex) {
        if (c == '\n')
            lineStarts.push_back(digits.size() / 2);
        else
            digits += c;
    }
    // chunks of 2047 bytes: lines at 0, 40, ..., 2040, then again from 2047
    std::vector<size_t> expected;
    for (size_t p = 0; p < 2047; p += 40) expected.push_back(p);
    expected.push_back(2047);
    expected.push_back(2087);
    EXPECT_EQ(lineStarts, expected);
    ASSERT_EQ(digits.size(), 4200u);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(std::stoi(digits.substr(2 * i, 2), nullptr, 16), static_cast<unsigned char>(bytes[i])) << i;
    EXPECT_EQ(pictureHex(""), "");
}

// The copy of a real list: its widths, header and rows, its selection in
// the list's order, and copy mode only while the copy runs.
TEST(ListCopy, CopiesTheSelectionOfAList) {
    listtest::FakeMetrics metrics;
    listtest::RecordingHost host;
    host.client = {0, 0, 120, listtest::heightFor(6)};
    listtest::FakeList list(metrics, &host, 20);
    list.range = true;
    list.setWidthSpec("P50|P60|P70");
    list.hdrCount(1);
    list.addStaticHdr(0, "Row|{Kind}|");
    list.recalcIfDirty();
    list.setCursor(3, false);
    list.clickSel(3, 5, true, false);
    list.setCursor(5, false);
    ASSERT_EQ(list.getOrderedHandleBag(), (std::vector<int32_t>{3, 4, 5}));

    bool copyModeSeen = false;
    const auto resolve = [&](uint32_t c) -> hv::COLORREF {
        copyModeSeen = copyModeSeen || list.copyMode();
        return (c & kSysColour) ? hv::rgb(1, 2, int(c & 0xFF)) : c;
    };
    const std::optional<Copy> copy = copyList(list, resolve, nullptr, 15);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copyModeSeen);
    EXPECT_FALSE(list.copyMode());
    EXPECT_EQ(copy->text, "Row\tKind\t\r\nRow 3\todd\t\r\nRow 4\teven\t\r\nRow 5\todd\t\r\n");
    EXPECT_NE(copy->rtf.find("\\clshdng10000\\cellx825\\clcfpat2\\clshdng10000\\cellx1815"),
              std::string::npos)
        << copy->rtf;
    // button face and button text from the palette, then the rows' white and grey
    EXPECT_NE(copy->rtf.find("\\red1\\green2\\blue15;\\red1\\green2\\blue18;\\red255\\green255\\blue255;"
                             "\\red0\\green0\\blue0;\\red240\\green240\\blue240;}"),
              std::string::npos)
        << copy->rtf;
    EXPECT_NE(copy->rtf.find("\\cf5\\ql Row 3\\cell \\cf5\\ql odd\\cell \\cf5\\cell \\row"),
              std::string::npos);
}

}  // namespace

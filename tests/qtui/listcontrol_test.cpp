// The owner-drawn list on screen: pictures of its banded rows, header
// markup and sort indicator, active and inactive selection and a rich-text
// row, with colours read at rectangles from the list's own geometry; and its
// keys, clicks, wheel, tool tip and clipboard copy through real Qt events.
#include "qtui/listparts.h"  // first: the list core before Qt

#include "qtui/listcontrol.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <optional>

#include "platform/clock.h"
#include "qtui/text.h"
#include "qtui/tooltipwindow.h"
#include "support/qt_app.h"

namespace {

using qtui::ListControl;
using qtui::toQColor;
using qtui_test::QtTest;

// Rows 0..n-1: a name, a left-aligned kind, a right-aligned amount and an
// empty last column; row 3 in rich text.
class DemoList : public HVIList_Base {
public:
    DemoList(ListMetrics& m, int rows) : HVIList_Base(m), n(rows) {
        setWidthSpec("A14|A8|A12|A6");
        hdrCount(1);
        // The braces set the alignment and are not printed: the header test expects Name at the
        // left, {Kind} centred and Amount} at the right, and the clipboard test expects the bare
        // words.
        addStaticHdr(0, "Name|{Kind}|Amount}|Note");
    }
    int n;
    bool pages = false;
    bool sizing = false;
    std::vector<std::string> events;

    bool hasPageButtons() override { return pages; }
    bool allowColumnSizing() override { return sizing; }

    // Finds the handle that a move leads to. t stays -1 when no branch applies, for example Next
    // from handle 39 of 40; the result is then false and *to is left untouched.
    bool itemMove(int d, int32_t from, int32_t* to) override {
        if (n == 0) return false;
        int32_t t = -1;
        if (d == kMoveFirst) t = 0;
        if (d == kMoveLast) t = n - 1;
        if (d == kMoveNext && from + 1 < n) t = from + 1;
        if (d == kMovePrevious && from > 0) t = from - 1;
        // Page down refuses a step past the end, while page up stops at 0: with 10 visible rows,
        // down from 32 of 40 gives no move and up from 4 gives 0.
        if (d == kMoveRealPageDown && from + visibleRows() < n) t = from + visibleRows();
        if (d == kMoveRealPageUp && from > 0) t = std::max(0, from - visibleRows());
        // A d from 0 to n-1 is itself the target handle. This test comes last, so it would
        // override a named move whose constant fell in that range.
        if (d >= 0 && d < n) t = d;
        if (t < 0) return false;
        *to = t;
        return true;
    }
    // The last position is the handle that can stand at the top with the final page below it, 30
    // for 40 rows with 10 visible. A list shorter than the window would give a negative number, so
    // it is held at 0.
    int thumbLimits(int32_t* min, int32_t* max) override {
        *min = 0;
        *max = std::max(n - visibleRows(), 0);
        return 1;
    }
    int32_t thumbVal(int32_t h) override { return h; }
    int cmpH(int32_t a, int32_t b) override { return a < b ? -1 : a > b ? 1 : 0; }
    bool allowRangeSel() override { return true; }
    bool allowToggleSel() override { return true; }
    bool greyInactiveSel() override { return true; }
    int colSortState(int column) override { return column == 1 ? SORT_ASCENDING : kSortable; }
    void drawRow(int32_t h, int, bool) override {
        if (h == 3) {
            // The literal is split after \x01 because a hex escape takes in all the hex digits
            // that follow, and the B of Bold would become part of it. The \x01 pair encloses bold
            // text, the \x05 pair text in the mark colour.
            printLeft(0,
                      "\x01"
                      "Bold\x01 \x05marked\x05");
        } else {
            printLeft(0, "Row " + std::to_string(h));
        }
        printLeft(1, h % 2 ? "odd" : "even");
        print0(2, 2, std::to_string(h * 10));
    }
    void rowClick(int32_t h, int button) override {
        events.push_back("click " + std::to_string(h) + " " + std::to_string(button));
    }
    void rowDblClick(int32_t h, int button) override {
        events.push_back("double " + std::to_string(h) + " " + std::to_string(button));
    }
    std::string toolTipText(int32_t h, int, int column, bool shift, bool ctrl) override {
        if (column != 0) return {};
        return "Tip for row " + std::to_string(h) + (shift ? " +Shift" : "") + (ctrl ? " +Ctrl" : "");
    }
    std::vector<int32_t> selected() {
        std::vector<int32_t> out;
        for (int32_t h = 0; h < n; ++h)
            if (isSelected(h)) out.push_back(h);
        return out;
    }
};

class ListControlTest : public QtTest {
protected:
    void SetUp() override {
        control_ = std::make_unique<ListControl>();
        list_ = std::make_unique<DemoList>(control_->metrics(), 40);
        control_->setList(list_.get());
        control_->resize(360, 220);
        control_->show();
        QCoreApplication::processEvents();
        control_->grab();  // the first paint lays the list out
    }
    void TearDown() override {
        // The control goes first because setList gave it a bare pointer to the list. Left to the
        // members' own destruction, which runs in reverse order of declaration, the list would die
        // while the control still stood.
        control_.reset();
        list_.reset();
        QtTest::TearDown();
    }

    QImage picture(const char* name) {
        const QImage image = control_->grab().toImage();
        image.save(QString::fromStdString(qtui_test::pictureFolder() + "/" + name));
        return image;
    }
    // Takes a screen row, not a handle. The same point is used to read the control's picture and
    // to send events to the viewport, so both must share their top left corner.
    QPoint cellCentre(int column, int row) {
        ListRect r;
        list_->fullRect(column, row, &r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The empty "Note" column's colour in a row, away from any text.
    QColor rowColour(const QImage& image, int row) { return image.pixelColor(cellCentre(3, row)); }
    // Counts the pixels whose red, green and blue differences add up to less than 60, which lets
    // slightly softened text edges count. The limit is too wide for the row bands: 0xF0F0F0
    // differs from white by 3 x 15 = 45 and would match, so the tests compare those colours
    // exactly.
    int countNear(const QImage& image, const QRect& r, QColor c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                         std::abs(p.blue() - c.blue()) <
                     60;
            }
        return n;
    }
    // Built from width and height because a ListRect's right and bottom lie one past its last
    // pixel, while QRect's own right() and bottom() are still inside.
    QRect qrect(const ListRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
    void clickRow(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(control_->viewport(), Qt::LeftButton, mods, cellCentre(0, row));
    }

    std::unique_ptr<ListControl> control_;
    std::unique_ptr<DemoList> list_;
};

TEST_F(ListControlTest, BandedRowsHeaderMarkupAndSortIndicator) {
    const QImage image = picture("list-banded.png");
    ASSERT_GT(list_->visibleRows(), 6);
    for (int row = 1; row <= 6; ++row) {
        const QColor expected = toQColor(row % 2 ? 0xF0F0F0 : 0xFFFFFF);
        EXPECT_EQ(rowColour(image, row), expected) << row;
    }
    // Header titles: "Name" at the left of its cell, "Amount}" at the right.
    const QColor text = control_->colour(kColourBtnText);
    ListRect name, amount;
    list_->getStaticHdrCell(0, 0, &name);
    list_->getStaticHdrCell(2, 0, &amount);
    const QRect nameLeft(name.left, name.top, name.width() / 3, name.height());
    const QRect nameRight(name.right - name.width() / 3, name.top, name.width() / 3, name.height());
    EXPECT_GT(countNear(image, nameLeft, text), 5);
    EXPECT_EQ(countNear(image, nameRight, text), 0);
    const QRect amountLeft(amount.left, amount.top, 6, amount.height());
    const QRect amountRight(amount.right - 8, amount.top, 8, amount.height());
    EXPECT_EQ(countNear(image, amountLeft, text), 0);
    EXPECT_GT(countNear(image, amountRight, text), 3);
    // The sort column's indicator 4 pixels right of its centred title, filled in the light colour.
    ListRect kind;
    list_->getStaticHdrCell(1, 0, &kind);
    const int titleWidth = control_->metrics().textWidth("Kind");
    // Start of the centred title, plus its width, plus the gap: in a cell 80 wide with a title of
    // 30, the title runs from 25 to 55 and the indicator is sought from 59.
    const int left = kind.left + (kind.width() - titleWidth) / 2 + titleWidth + 4;
    const QRect indicator(left, kind.top, 8, kind.height());
    EXPECT_GT(countNear(image, indicator, control_->colour(kColourBtnShadow)), 3);
    EXPECT_EQ(countNear(image, QRect(kind.left, kind.top, 3, kind.height()), text), 0);
    // Right-aligned amounts in the rows.
    ListRect cell;
    list_->printRect(2, 2, &cell);
    EXPECT_GT(countNear(image, QRect(cell.right - 8, cell.top, 8, cell.height()), QColor(Qt::black)), 3);
}

TEST_F(ListControlTest, ActiveAndInactiveSelection) {
    control_->setFocus();
    // A widget has the focus in Qt's sense only while its window is active, so setFocus alone
    // would not make hasFocus true.
    QApplication::setActiveWindow(control_.get());
    QCoreApplication::processEvents();
    clickRow(2);
    ASSERT_TRUE(control_->hasFocus());
    const QImage active = picture("list-selection-active.png");
    const QColor highlight = control_->colour(kColourHighlight);
    EXPECT_EQ(rowColour(active, 2), highlight);
    EXPECT_EQ(rowColour(active, 3), toQColor(0xF0F0F0));
    // Without the focus the selection greys.
    control_->clearFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(control_->hasFocus());
    const QImage inactive = picture("list-selection-inactive.png");
    // This grey depends on DemoList returning true from greyInactiveSel, and it is darker than the
    // band grey, so the two cannot be confused.
    EXPECT_EQ(rowColour(inactive, 2), toQColor(0xC0C0C0));
    EXPECT_EQ(rowColour(inactive, 1), toQColor(0xF0F0F0));
}

TEST_F(ListControlTest, RichTextRowDrawsMarkedTextInTheMarkColourUnlessSelected) {
    ListRect r;
    list_->printRect(0, 4, &r);  // handle 3 is row 4
    const QImage plain = picture("list-richtext.png");
    const QColor red(255, 0, 0);
    EXPECT_GT(countNear(plain, qrect(r), red), 5);
    // Bold text is wider than the same letters plain.
    EXPECT_GT(control_->metrics().textWidth("Bold", 1), control_->metrics().textWidth("Bold", 0));
    clickRow(4);
    const QImage selected = picture("list-richtext-selected.png");
    EXPECT_EQ(countNear(selected, qrect(r), red), 0);
}

TEST_F(ListControlTest, ShiftDownThreeTimesFromRowFiveAndCtrlClicks) {
    // Handle 5 is the fixed end of the range: three steps with Shift carry the cursor to 8 and
    // select 5 to 8. A plain Down then moves from 8 to 9 and drops the range.
    list_->setCursor(5, true);
    for (int i = 0; i < 3; ++i) QTest::keyClick(control_.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list_->selected(), (std::vector<int32_t>{5, 6, 7, 8}));
    QTest::keyClick(control_.get(), Qt::Key_Down);
    EXPECT_EQ(list_->selected(), (std::vector<int32_t>{9}));

    list_->setCursor(0, true);
    // Rows 2, 4 and 6 are handles 1, 3 and 5. The plain click replaces the selection of handle 0,
    // and the clicks with Ctrl add to it.
    clickRow(2);
    clickRow(4, Qt::ControlModifier);
    clickRow(6, Qt::ControlModifier);
    EXPECT_EQ(list_->selected(), (std::vector<int32_t>{1, 3, 5}));
    clickRow(1);
    EXPECT_EQ(list_->selected(), (std::vector<int32_t>{0}));
}

TEST_F(ListControlTest, WheelStepsScrollThreeLinesAndSmallDeltasAddUp) {
    // Sends the turn as an angle delta with an empty pixel delta. 120 is one notch, which moves
    // three rows; a negative delta moves towards the end of the list.
    auto wheel = [&](int delta) {
        const QPoint at = cellCentre(0, 2);
        QWheelEvent e(at, control_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control_->viewport(), &e);
    };
    ASSERT_EQ(list_->bufferEntry(1), 0);
    // the bar in rows: one position per row that can come to the top
    EXPECT_TRUE(control_->vertBar()->isVisible());
    // the list's rows end where the bar begins
    ListRect inside;
    list_->getInsideScrollBarRect(&inside);
    EXPECT_EQ(control_->vertBar()->mapTo(control_.get(), QPoint(0, 0)).x(), inside.right);
    EXPECT_EQ(control_->vertBar()->maximum(), 40 - list_->visibleRows());
    wheel(-120);
    EXPECT_EQ(list_->bufferEntry(1), 3);
    EXPECT_EQ(control_->vertBar()->value(), 3);
    // Smaller turns are saved up: after two of -40 the sum is -80 and the top handle stays 3, and
    // the third makes it -120 and moves the top to 6.
    wheel(-40);
    wheel(-40);
    EXPECT_EQ(list_->bufferEntry(1), 3);
    wheel(-40);
    EXPECT_EQ(list_->bufferEntry(1), 6);
    wheel(120);
    EXPECT_EQ(list_->bufferEntry(1), 3);
    // The wheel over the bar scrolls the list as well, and the bar follows it.
    QScrollBar* bar = control_->vertBar();
    const QPoint onBar(bar->width() / 2, bar->height() / 2);
    QWheelEvent e(onBar, bar->mapToGlobal(onBar), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &e);
    EXPECT_EQ(list_->bufferEntry(1), 6);
    EXPECT_EQ(bar->value(), 6);
}

TEST_F(ListControlTest, ClickAndDoubleClickNotices) {
    clickRow(3);
    EXPECT_EQ(list_->events, std::vector<std::string>{"click 2 1"});
    list_->events.clear();
    // A double click as the window system delivers it: press, release, double-click, release.
    const QPoint at = cellCentre(0, 5);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        // In a Qt mouse event the buttons argument is the state after the event, so the release of
        // the only button carries NoButton.
        QMouseEvent e(type, at, control_->viewport()->mapToGlobal(at), Qt::LeftButton,
                      down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(control_->viewport(), &e);
    }
    // Row 5 is handle 4. The first press gives the click and the double-click event gives only the
    // double, so the second press is not reported as a click too.
    EXPECT_EQ(list_->events, (std::vector<std::string>{"click 4 1", "double 4 1"}));
}

TEST_F(ListControlTest, ToolTipAfterHalfASecondOnACell) {
    // With the fake clock installed, time moves only by advance(), and pollTimers() is called by
    // hand to let the list notice it.
    platform::FakeClock clock(1000);
    platform::ScopedClock scoped(clock);
    QTest::mouseMove(control_->viewport(), cellCentre(0, 3));
    QTest::mouseMove(control_->viewport(), cellCentre(0, 3) + QPoint(1, 0));
    ASSERT_NE(control_->toolTip(), nullptr);
    clock.advance(499);
    list_->pollTimers();
    EXPECT_FALSE(control_->toolTip()->isVisible());
    clock.advance(1);
    list_->pollTimers();
    EXPECT_TRUE(control_->toolTip()->isVisible());
    EXPECT_EQ(control_->toolTip()->text(), QStringLiteral("Tip for row 2"));
    // Another cell: the tip goes, and the new one waits its own half second.
    QTest::mouseMove(control_->viewport(), cellCentre(0, 6));
    EXPECT_FALSE(control_->toolTip()->isVisible());
}

TEST_F(ListControlTest, AToolTipHearsTheModifiersHeldOverTheCell) {
    platform::FakeClock clock(1000);
    platform::ScopedClock scoped(clock);
    const QPoint at = cellCentre(0, 3);
    // Built by hand because QTest::mouseMove takes no modifiers.
    QMouseEvent move(QEvent::MouseMove, at, control_->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::ShiftModifier | Qt::ControlModifier);
    QApplication::sendEvent(control_->viewport(), &move);
    clock.advance(500);
    list_->pollTimers();
    ASSERT_TRUE(control_->toolTip()->isVisible());
    EXPECT_EQ(control_->toolTip()->text(), QStringLiteral("Tip for row 2 +Shift +Ctrl"));
}

TEST_F(ListControlTest, ThePointerIsTheSizerOnlyOverAHeaderDivider) {
    list_->sizing = true;
    ListRect header;
    list_->getStaticHdrCell(0, 0, &header);
    const int y = (header.top + header.bottom) / 2;
    const int divider = list_->leftDividerX(1);
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {{divider, y}, Qt::SplitHCursor},
        {{divider + 15, y}, Qt::ArrowCursor},
        {{divider, y}, Qt::SplitHCursor},
        {cellCentre(1, 2), Qt::ArrowCursor},
    };
    // The divider comes twice so that the last step, into a body cell, starts from the sizer
    // cursor and shows that the arrow is put back.
    for (const Case& c : cases) {
        QTest::mouseMove(control_->viewport(), c.at);
        EXPECT_EQ(control_->viewport()->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(ListControlTest, AHeaderImageIsNamedByDigitsAlone) {
    qtui::ListImages images(16, 16);
    for (const QColor colour : {QColor(255, 0, 0), QColor(0, 0, 255)}) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        images.add(image);
    }
    list_->setHeaderImages(&images);
    list_->addStaticHdr(0, "Name|Kind|~~x|~~1");
    control_->setList(list_.get());
    const QImage image = picture("list-header-images.png");
    ListRect notNumber, second;
    list_->getStaticHdrCell(2, 0, &notNumber);
    list_->getStaticHdrCell(3, 0, &second);
    // Red is the first image added, so it would appear here if the x were read as the number 0.
    EXPECT_EQ(countNear(image, qrect(notNumber), QColor(255, 0, 0)), 0) << "\"~~x\" names no image";
    EXPECT_GT(countNear(image, qrect(second), QColor(0, 0, 255)), 100) << "\"~~1\" is the second image";
    // images is local to this test while the list lives until TearDown, so its address is taken
    // back before it dangles.
    list_->setHeaderImages(nullptr);
}

TEST_F(ListControlTest, CtrlCPutsRtfAndTextOnTheClipboard) {
    list_->setCursor(2, true);
    QTest::keyClick(control_.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(control_.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The titles come first, the rich-text marks are gone, and the empty Note column still leaves
    // its tab before the line end.
    EXPECT_EQ(mime->text(),
              QStringLiteral("Name\tKind\tAmount\tNote\r\nRow 2\teven\t20\t\r\nBold marked\todd\t30\t\r\n"));
    const std::string rtf = mime->data(QStringLiteral("text/rtf")).toStdString();
    // rfind with position 0 accepts only a match at the very start, so this is a starts-with
    // check.
    EXPECT_EQ(
        rtf.rfind("{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}} {\\colortbl ;\\red255\\green0\\blue0;",
                  0),
        0u);
    EXPECT_NE(rtf.find("\\ql \\b Bold\\b0  \\cf1 marked\\cf"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\qr 30\\cell "), std::string::npos);
}

TEST_F(ListControlTest, BorderStylesAndPageButtonsWhereTheGeometryPutsThem) {
    list_->pages = true;
    struct Case {
        int style;
        const char* picture;
    };
    for (const Case& c : {Case{2, "list-border-sunken.png"}, Case{1, "list-border-line.png"}}) {
        SCOPED_TRACE(c.style);
        list_->setBorderStyle(c.style);
        control_->setList(list_.get());
        const QImage image = picture(c.picture);
        ListRect in;
        list_->getInsideBorderRect(&in);
        const int midY = (in.top + in.bottom) / 2, midX = in.left + 20;
        if (c.style == 2) {
            // The sunken border takes pixels 0 to 3 on the left. From the inside outwards the test
            // finds the dark shadow at 3, the shadow at 2 and the face colour at 1.
            EXPECT_EQ(in.left, 4);
            EXPECT_EQ(image.pixelColor(in.left - 2, midY).rgb(), control_->colour(kColourBtnShadow).rgb());
            EXPECT_EQ(image.pixelColor(in.left - 1, midY).rgb(), control_->colour(kColour3dDkShadow).rgb());
            EXPECT_EQ(image.pixelColor(midX, in.top - 1).rgb(), control_->colour(kColour3dDkShadow).rgb());
            EXPECT_EQ(image.pixelColor(in.right + 1, midY).rgb(),
                      control_->colour(kColourBtnHighlight).rgb());
            EXPECT_EQ(image.pixelColor(midX, in.bottom + 1).rgb(),
                      control_->colour(kColourBtnHighlight).rgb());
            EXPECT_EQ(image.pixelColor(in.left - 3, midY).rgb(), control_->colour(kColourBtnFace).rgb());
        } else {
            EXPECT_EQ(in.left, 1);
            EXPECT_EQ(image.pixelColor(0, midY), toQColor(kGridColour));
            EXPECT_EQ(image.pixelColor(midX, in.bottom), toQColor(kGridColour));
        }
        // The bar stops above the two page buttons, which show their arrows.
        ListRect bar, up, down;
        list_->VScrollBarRect(&bar);
        list_->VScrollBarButtonRect(&up, 0);
        list_->VScrollBarButtonRect(&down, 1);
        EXPECT_EQ(control_->vertBar()->geometry(), qrect(bar));
        EXPECT_EQ(up.top, bar.bottom);
        const QColor face = control_->colour(kColourBtnFace);
        for (const ListRect& button : {up, down}) {
            const QRect arrow = qrect(button).adjusted(4, 4, -4, -4);
            // The inner part is the button less 4 pixels on each side. For a 16 x 16 button that
            // is 64 pixels, and fewer than 61 in the face colour means that at least 4 are
            // something else.
            EXPECT_LT(countNear(image, arrow, face), arrow.width() * arrow.height() - 3);
        }
        // A click on the lower one turns a real page, on the upper one back.
        const int rows = list_->visibleRows();
        // Paging down from handle 0 brings the handle numbered rows to the top, and paging up
        // returns to 0, so the next border style starts from an unscrolled list.
        QTest::mouseClick(control_->viewport(), Qt::LeftButton, {}, qrect(down).center());
        EXPECT_EQ(list_->bufferEntry(1), rows);
        QTest::mouseClick(control_->viewport(), Qt::LeftButton, {}, qrect(up).center());
        EXPECT_EQ(list_->bufferEntry(1), 0);
    }
}

}  // namespace

/*
 * Checks which link targets of an HvLabel reach the desktop, how a link with a callback reports
 * its click, and what the label paints. Clicks are sent straight to the label, and in the link
 * tests a ui::Headless interface stands in for the installed one and records what would have been
 * opened. Painting is judged by grabbing the label into an image and counting or locating pixels,
 * with wide margins because glyph shapes depend on the fonts present.
 */
#include "qtui/hvlabel.h"

#include <QElapsedTimer>
#include <QMouseEvent>

#include "qtui/text.h"
#include "support/qt_app.h"
#include "ui/headless.h"

namespace {

using qtui::HvLabel;
using qtui_test::QtTest;

class HvLabelTest : public QtTest {
protected:
    void SetUp() override {
        parent_ = std::make_unique<QWidget>();
        parent_->resize(400, 200);
        parent_->show();
    }
    void TearDown() override {
        // Deleting the parent deletes the labels made on it, so they are gone before the base
        // class tears down.
        parent_.reset();
        QtTest::TearDown();
    }
    // The parent owns the label, so tests never delete it. The width of 200 and height of 40 are
    // what the later width and gradient checks count on.
    HvLabel* label(const QString& text, uint32_t style = hv::SS_LEFT) {
        auto* l = new HvLabel(text, parent_.get(), style);
        l->setGeometry(10, 10, 200, 40);
        l->show();
        return l;
    }
    static void click(HvLabel* l) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), l->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(l, &press);
    }
    // Pixels of the label drawn in a colour near the given one.
    static int pixelsNear(HvLabel* l, const QColor& colour) {
        const QImage image = l->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 for each pixel whose three channel differences sum to less
                // than 60. Against pure red, (230, 20, 10) gives 25 + 20 + 10 = 55 and counts,
                // while (220, 20, 20) gives 75 and does not.
                n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                         std::abs(c.blue() - colour.blue()) <
                     60;
            }
        return n;
    }
    std::unique_ptr<QWidget> parent_;
};

TEST_F(HvLabelTest, MailAndWebLinksOpenThroughTheDesktopOthersNot) {
    ui::Headless headless;
    ui::ScopedInteraction use(headless);
    // A mail link puts mailto: before its text unchanged, leading space included. For the other
    // links a web address opens, whether it is the target or the text itself, but a local path or
    // an smb address does not.
    struct Case {
        bool mail;
        std::string target;
        QString text;
        std::string opened;  // "" when nothing opens
    } cases[] = {
        {true, "", QStringLiteral(" support@example.com"), "mailto: support@example.com"},
        {false, "https://example.com/migrata", QStringLiteral("Download"), "https://example.com/migrata"},
        {false, "", QStringLiteral("http://example.com"), "http://example.com"},
        {false, "", QStringLiteral("/usr/bin/xterm"), ""},
        {false, "smb://server/share/setup.exe", QStringLiteral("x"), ""},
    };
    for (const Case& c : cases) {
        headless.clear();
        HvLabel* l = label(c.text);
        if (c.mail)
            l->SetMailLink(true, 0);
        else
            l->SetLink(true, 0).SetHyperLink(c.target);
        click(l);
        const auto events = headless.events();
        if (c.opened.empty()) {
            EXPECT_EQ(headless.count(ui::Headless::Event::OpenExternal), 0) << c.target;
        } else {
            ASSERT_EQ(headless.count(ui::Headless::Event::OpenExternal), 1) << c.target;
            EXPECT_EQ(events.back().text, c.opened);
            EXPECT_EQ(l->lastOpened(), c.opened);
        }
    }
    // A plain label takes no clicks.
    headless.clear();
    HvLabel* plain = label(QStringLiteral("https://example.com"));
    click(plain);
    EXPECT_EQ(headless.count(ui::Headless::Event::OpenExternal), 0);
}

// A link with a callback reports the click twice, by the linkNotify signal and by the callback,
// and opens nothing. The expected colour 0xFF0000 is blue, since the value holds blue in its high
// byte.
TEST_F(HvLabelTest, NotifyingLinkTellsTheParentAndCallsBack) {
    ui::Headless headless;
    ui::ScopedInteraction use(headless);
    HvLabel* l = label(QStringLiteral("Click here for Error Details"));
    std::vector<std::string> called;
    l->setLinkCallback([&](HvLabel&, const std::string& text,
                           int value) { called.push_back(text + "#" + std::to_string(value)); },
                       7);
    std::vector<int> notified;
    QObject::connect(l, &HvLabel::linkNotify, [&](int code) { notified.push_back(code); });
    click(l);
    EXPECT_EQ(notified, std::vector<int>{0x8200});
    EXPECT_EQ(called, std::vector<std::string>{"Click here for Error Details#7"});
    EXPECT_EQ(headless.count(ui::Headless::Event::OpenExternal), 0);
    // The hyperlink look: blue, underlined, the hand cursor, sized to the text.
    EXPECT_EQ(l->model().textColour, 0xFF0000u);
    EXPECT_TRUE(l->font().underline());
    EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_LT(l->width(), 200);
    l->setLinkCallback(nullptr, 0);
    EXPECT_EQ(l->width(), 200);  // back to its first width
    EXPECT_TRUE(l->font().italic());
}

TEST_F(HvLabelTest, PaintsItsColoursGradientAndFlash) {
    HvLabel* l = label(QStringLiteral("WWWWWWWW"), hv::SS_LEFT);
    l->SetFontSize(20).SetFontBold(true);
    l->SetBkColor(hv::rgb(0, 0, 255)).SetTextColor(hv::rgb(255, 0, 0));
    // The label has 200 x 40 = 8000 pixels, so both thresholds are low enough to hold whatever
    // font is used.
    EXPECT_GT(pixelsNear(l, Qt::blue), 200);
    EXPECT_GT(pixelsNear(l, Qt::red), 30);

    // Text flash: the first phase draws the text in the background's colour.
    l->FlashText(true);
    EXPECT_EQ(pixelsNear(l, Qt::red), 0);
    // The 500 ms flash timer brings the text back in the second phase.
    QElapsedTimer waited;
    waited.start();
    // The limit of 2000 ms turns a timer that never fires into a failed assertion instead of a
    // hang.
    while (!l->model().flashPhase && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(l->model().flashPhase);
    // The bound lies below 500 because the clock starts after FlashText and a coarse Qt timer may
    // fire a little early.
    EXPECT_GE(waited.elapsed(), 400);
    EXPECT_GT(pixelsNear(l, Qt::red), 30);
    l->FlashText(false);
    EXPECT_FALSE(l->model().timerRunning);
    EXPECT_GT(pixelsNear(l, Qt::red), 30);

    // Gradient from black to white, left to right.
    l->SetText("").SetBkColor(hv::rgb(0, 0, 0), hv::rgb(255, 255, 255), true);
    const QImage image = l->grab().toImage();
    EXPECT_LT(image.pixelColor(1, 20).lightness(), 20);
    // On an even ramp over 200 pixels, column 198 would have a lightness of about 253 and column 1
    // about 1, so both limits leave room for rounding.
    EXPECT_GT(image.pixelColor(198, 20).lightness(), 230);
    EXPECT_LT(image.pixelColor(60, 20).lightness(), image.pixelColor(140, 20).lightness());
}

TEST_F(HvLabelTest, CentredImageStyleCentresOneLineBothWays) {
    HvLabel* l = label(QStringLiteral("Migrata"), hv::SS_CENTERIMAGE);
    l->setGeometry(10, 10, 300, 100);
    l->SetBkColor(hv::rgb(255, 255, 255)).SetTextColor(hv::rgb(0, 0, 0));
    QImage image = l->grab().toImage();
    // The box starts inside out, so the first dark pixel sets all four sides. If nothing dark was
    // drawn, bottom stays -1 and the assertion below stops the test before the middle is worked
    // out.
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(bottom, 0);
    // The middle of 100 by 300 is 50 and 150. The 8 pixels allow for letters that do not fill
    // their line evenly: dark rows 42 to 60 give 51.
    EXPECT_NEAR((top + bottom) / 2.0, 50, 8);
    EXPECT_NEAR((left + right) / 2.0, 150, 8);

    // With a line break the text stays at the top.
    l->SetText("Migrata\r\nConversion");
    image = l->grab().toImage();
    top = image.height();
    // The break leaves only the inner loop, so the outer condition ends the search once top is
    // set. With no dark pixel, top stays at the image height and the last check fails.
    for (int y = 0; y < image.height() && top == image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 128) {
                top = y;
                break;
            }
    EXPECT_LT(top, 10);
}

}  // namespace

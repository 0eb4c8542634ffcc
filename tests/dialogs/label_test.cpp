/*
 * Tests LabelModel, the part of a label that decides without drawing: text flags, gradient bands,
 * flash colours, sizes, link clicks and fonts. Methods return what the control should do, such as
 * start a timer, use a colour or open an address, so the tests need no window. The model keeps
 * state between calls, which is why the flash and size tests depend on the order of their steps.
 */
#include "dialogs/label.h"

#include <gtest/gtest.h>

namespace {

using hv::LabelModel;

// These two stand in for the system's window text and button face colours, which the model
// receives from outside and falls back on.
constexpr hv::COLORREF kWindowText = 0x000000;
constexpr hv::COLORREF kButtonFace = hv::rgb(240, 240, 240);

TEST(Label, DrawTextFlagsFollowTheStyle) {
    // SS_CENTERIMAGE replaces the other rules: the row that combines it with SS_RIGHT and
    // SS_NOPREFIX yields neither a right nor a no-prefix flag. A line break in the text then
    // decides between single-line drawing and plain centring.
    struct Case {
        uint32_t style;
        std::string text;
        uint32_t flags;
    } cases[] = {
        {hv::SS_LEFT, "a", hv::DT_WORDBREAK},
        {hv::SS_CENTER, "a", hv::DT_CENTER | hv::DT_WORDBREAK},
        {hv::SS_RIGHT, "a", hv::DT_RIGHT | hv::DT_WORDBREAK},
        {hv::SS_LEFTNOWORDWRAP, "a", hv::DT_LEFT},
        {hv::SS_CENTER | hv::SS_NOPREFIX | hv::SS_ENDELLIPSIS, "a",
         hv::DT_CENTER | hv::DT_WORDBREAK | hv::DT_NOPREFIX | hv::DT_END_ELLIPSIS},
        {hv::SS_LEFT, "a\tb", hv::DT_WORDBREAK | hv::DT_EXPANDTABS},
        // Centred image: one line centred both ways, several only across.
        {hv::SS_CENTERIMAGE | hv::SS_RIGHT | hv::SS_NOPREFIX, "one line",
         hv::DT_CENTER | hv::DT_VCENTER | hv::DT_SINGLELINE},
        {hv::SS_CENTERIMAGE, "two\r\nlines", hv::DT_CENTER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelModel::drawTextFlags(c.style, c.text), c.flags) << std::hex << c.style;
}

// Bands start at i * width / count, and each reaches one pixel into the next so that rounding
// leaves no gap. There cannot be more bands than pixels.
TEST(Label, GradientBandsSpanTheRectangle) {
    // 50 pixels, 100 steps asked: 50 bands one pixel apart.
    auto bands = LabelModel::gradientBands({10, 0, 60, 20}, hv::rgb(0, 0, 0), hv::rgb(250, 100, 50), 100);
    ASSERT_EQ(bands.size(), 50u);
    for (size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(bands[i].left, 10 + int(i));
    EXPECT_EQ(bands[0], (hv::GradientBand{10, 12, hv::rgb(0, 0, 0)}));  // one pixel and the overlap
    EXPECT_EQ(bands.back().right, 60);
    // Band 25 of 50 is halfway, so the colours are half of 250, 100 and 50.
    EXPECT_EQ(bands[25].colour, hv::rgb(125, 50, 25));
    // The last band has gone 49 of 50 steps, so red is 250 * 49 / 50 = 245; the end colour itself
    // is not reached.
    EXPECT_EQ(bands.back().colour, hv::rgb(245, 98, 49));

    // A single pixel gives a single band in the start colour, and the overlap is cut off at the
    // right edge.
    bands = LabelModel::gradientBands({5, 0, 6, 20}, hv::rgb(10, 20, 30), hv::rgb(200, 200, 200), 100);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0], (hv::GradientBand{5, 6, hv::rgb(10, 20, 30)}));

    // Falling colours and wide bands: 3 steps over 100 pixels.
    bands = LabelModel::gradientBands({0, 0, 100, 10}, hv::rgb(255, 0, 0), hv::rgb(0, 0, 0), 3);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0], (hv::GradientBand{0, 34, hv::rgb(255, 0, 0)}));
    // Band 1 starts at 100 / 3 = 33 and ends one past the next start of 66. Its red is 255 - 85 =
    // 170.
    EXPECT_EQ(bands[1], (hv::GradientBand{33, 67, hv::rgb(170, 0, 0)}));
    EXPECT_EQ(bands[2], (hv::GradientBand{66, 100, hv::rgb(85, 0, 0)}));
}

// Flashing hides the text by painting it in the background colour. The model owns no timer; it
// tells the control to start, stop or keep one, and onFlashTimer switches the phase.
TEST(Label, TextFlashHidesTheTextInItsFirstPhaseOnly) {
    LabelModel label(kWindowText, kButtonFace);
    label.setTextColor(hv::rgb(200, 0, 0));
    EXPECT_EQ(label.flashText(true), LabelModel::Timer::Start);
    EXPECT_EQ(label.paintTextColour(), 0u);  // no own background: black
    label.setBkColor(hv::rgb(1, 2, 3));
    EXPECT_EQ(label.paintTextColour(), hv::rgb(1, 2, 3));
    label.onFlashTimer();
    EXPECT_EQ(label.paintTextColour(), hv::rgb(200, 0, 0));
    label.onFlashTimer();
    EXPECT_EQ(label.paintTextColour(), hv::rgb(1, 2, 3));
    // Off, in whatever phase: the text colour, and the timer goes.
    EXPECT_EQ(label.flashText(false), LabelModel::Timer::Stop);
    EXPECT_EQ(label.paintTextColour(), hv::rgb(200, 0, 0));
    EXPECT_FALSE(label.timerRunning);
    // No flash is running any more, so there is no timer to stop and the answer is Keep.
    EXPECT_EQ(label.flashText(false), LabelModel::Timer::Keep);

    // A background flash blinks an own background colour and leaves the text.
    EXPECT_EQ(label.flashBackground(true), LabelModel::Timer::Start);
    EXPECT_EQ(label.paintTextColour(), hv::rgb(200, 0, 0));
    // The first phase shows the button face in place of the label's own colour, and the next tick
    // brings the own colour back.
    EXPECT_EQ(label.solidBackground(), kButtonFace);
    label.onFlashTimer();
    EXPECT_EQ(label.solidBackground(), hv::rgb(1, 2, 3));
    EXPECT_EQ(label.flashBackground(false), LabelModel::Timer::Stop);
    EXPECT_EQ(label.flashKind, LabelModel::FlashBackgroundKind);  // off leaves the kind
    // With two colours and the gradient switched on there is no single background colour, hence
    // the empty result.
    label.setBkColor(hv::rgb(0, 0, 0), hv::rgb(255, 255, 255), true);
    EXPECT_FALSE(label.solidBackground().has_value());
}

// The arguments are the text width and the current width. The first call stores the current width
// as the original, and later calls measure against that.
TEST(Label, SizeToContentKeepsTheFirstWidth) {
    LabelModel label(kWindowText, kButtonFace);
    EXPECT_FALSE(label.sizeToOriginal().has_value());
    EXPECT_EQ(label.sizeToContent(300, 200), 200);  // wider text: keeps the first width
    EXPECT_EQ(label.sizeToContent(80, 200), 82);    // shorter: text + 2
    // The current width is now 82, but the stored 200 must survive, or the label could shrink and
    // not grow back.
    EXPECT_EQ(label.sizeToContent(50, 82), 52);     // remembers 200, not the shrunken width
    EXPECT_EQ(label.sizeToOriginal(), 200);
}

TEST(Label, HyperlinkStyleAndBack) {
    LabelModel label(kWindowText, kButtonFace);
    label.setHyperlinkStyle(true);
    EXPECT_EQ(label.linkKind, LabelModel::HyperLink);
    EXPECT_EQ(label.notifyParent, 1);
    // A COLORREF holds blue in its high byte, so this value is blue and not red.
    EXPECT_EQ(label.textColour, 0xFF0000u);
    EXPECT_EQ(label.font.underline, 1);
    EXPECT_EQ(label.font.italic, 0);
    EXPECT_TRUE(label.linkCursor);
    EXPECT_TRUE(label.style & hv::SS_NOTIFY);
    // The alignment type is replaced as a whole, so it is compared through the mask and not as a
    // single bit.
    EXPECT_EQ(label.style & hv::SS_TYPEMASK, uint32_t(hv::SS_LEFTNOWORDWRAP));
    EXPECT_TRUE(label.transparent);
    label.setHyperlinkStyle(false);
    EXPECT_EQ(label.linkKind, LabelModel::NoLink);
    EXPECT_FALSE(label.style & hv::SS_NOTIFY);
    EXPECT_EQ(label.textColour, kWindowText);
    EXPECT_EQ(label.font.italic, 1);
    EXPECT_FALSE(label.linkCursor);
}

// A web link opens its target, or the shown text when the target is empty, but only if that is an
// http or https address in either case and has no line break. Other targets are reported as
// refused and nothing opens.
TEST(Label, ClicksOpenOnlyWebAndMailAddresses) {
    struct Case {
        int kind;
        std::string target;
        std::string text;
        std::string open;
        bool refused;
    } cases[] = {
        {LabelModel::HyperLink, "https://example.com/download", "Download", "https://example.com/download",
         false},
        {LabelModel::HyperLink, "", "http://example.com", "http://example.com", false},
        {LabelModel::HyperLink, "HTTPS://EXAMPLE.COM", "x", "HTTPS://EXAMPLE.COM", false},
        {LabelModel::HyperLink, "C:\\Windows\\system32\\cmd.exe", "x", "", true},
        {LabelModel::HyperLink, "file:///etc/passwd", "x", "", true},
        {LabelModel::HyperLink, "", "migrat16.log", "", true},
        {LabelModel::HyperLink, "https://example.com/\r\nx", "x", "", true},
        // The mail address exactly as shown, neither trimmed nor escaped.
        {LabelModel::MailLink, "ignored", " support@example.com ", "mailto: support@example.com ", false},
        {LabelModel::MailLink, "", "a b?subject=x&body=y", "mailto:a b?subject=x&body=y", false},
        {LabelModel::NoLink, "https://example.com", "x", "", false},
    };
    for (const Case& c : cases) {
        LabelModel label(kWindowText, kButtonFace);
        if (c.kind == LabelModel::MailLink)
            label.setMailLink(true, 0);
        else
            label.setLink(c.kind == LabelModel::HyperLink, 0);
        // Without this style the click would be dropped before the kind is looked at, and the row
        // would prove nothing about NoLink.
        if (c.kind == LabelModel::NoLink) label.style |= hv::SS_NOTIFY;
        label.linkTarget = c.target;
        LabelModel::Click click = label.click(c.text, true);
        EXPECT_EQ(click.open, c.open) << c.target << " " << c.text;
        EXPECT_EQ(click.refused, c.refused) << c.target << " " << c.text;
        EXPECT_FALSE(click.notifyParent);
        // Navigation refused by the label: nothing at all.
        EXPECT_TRUE(label.click(c.text, false).open.empty());
    }
}

TEST(Label, NotifyingLinksTellTheParentAndRunTheCallback) {
    LabelModel label(kWindowText, kButtonFace);
    // The 1 asks for the parent to be told, and the address is then not opened by the label
    // itself.
    label.setLink(true, 1);
    label.linkTarget = "https://example.com";
    LabelModel::Click click = label.click("x", true);
    EXPECT_TRUE(click.notifyParent);
    EXPECT_FALSE(click.callback);
    EXPECT_TRUE(click.open.empty());  // the parent decides
    label.clickCallback = [](const std::string&, int) {};
    EXPECT_TRUE(label.click("x", true).callback);

    // A label without the notify style does not take clicks at all.
    LabelModel plain(kWindowText, kButtonFace);
    // The fields are set directly because setLink would also add the notify style, whose absence
    // is tested here.
    plain.linkKind = LabelModel::HyperLink;
    plain.linkTarget = "https://example.com";
    EXPECT_TRUE(plain.click("x", true).open.empty());
}

TEST(Label, FontSetters) {
    LabelModel label(kWindowText, kButtonFace);
    label.setFontBold(true);
    EXPECT_EQ(label.font.weight, 700);
    label.setFontBold(false);
    EXPECT_EQ(label.font.weight, 400);
    label.setFontName(std::string(40, 'F'), 2);
    // A Windows font record has room for 32 characters including the end mark, so a name of 40 is
    // cut to 31.
    EXPECT_EQ(label.font.faceName.size(), 31u);
    EXPECT_EQ(label.font.charSet, 2);
    label.setRotationAngle(90, true);
    // Fonts take their angle in tenths of a degree, so 90 becomes 900.
    EXPECT_EQ(label.font.escapement, 900);
    EXPECT_EQ(label.font.orientation, 900);
    EXPECT_TRUE(label.rotated);
}

}  // namespace

/*
 * Holds the state of a label (colours, font, rotation, flashing, link) and works out what its
 * window should do, without drawing or touching a timer itself. The setters change fields that the
 * paint functions and click() read later. The flash functions return what the caller must do with
 * the real timer, and click() returns what to open or whom to notify.
 */
#include "dialogs/label.h"

#include <algorithm>
#include <cctype>

namespace hv {

// windowText keeps the starting colour so that setHyperlinkStyle can restore it after textColour
// has changed.
LabelModel::LabelModel(COLORREF windowText_, COLORREF buttonFace)
    : textColour(windowText_), defaultBackground(buttonFace), windowText(windowText_) {}

// Gradient and own background exclude each other: each call leaves exactly one of the two set.
void LabelModel::setBkColor(COLORREF colour, COLORREF endColour, bool withGradient) {
    backgroundColour = colour;
    gradientEnd = endColour;
    gradient = withGradient;
    ownBackground = !withGradient;
}

void LabelModel::setFontName(const std::string& face, uint8_t charSet) {
    font.charSet = charSet;
    // A Windows font record has room for 32 characters including the closing null, so 31 remain
    // for the name.
    font.faceName = face.substr(0, 31);
}

void LabelModel::setRotationAngle(int degrees, bool rotate) {
    // Windows font angles are in tenths of a degree, so 90 becomes 900.
    font.escapement = degrees * 10;
    font.orientation = degrees * 10;
    rotated = rotate;
}

LabelModel::Timer LabelModel::stopFlashTimer() {
    const bool wasRunning = timerRunning;
    timerRunning = false;
    // Stop is returned only if a timer was running, so the caller does not end one that was not
    // started.
    return wasRunning ? Timer::Stop : Timer::Keep;
}

// Both kinds of flash share one timer, one phase and flashKind, so starting this one replaces a
// background flash. Start is returned even if the timer was already running.
LabelModel::Timer LabelModel::flashText(bool on) {
    const Timer stopped = stopFlashTimer();
    if (!on) {
        flashKind = NoFlash;
        return stopped;
    }
    flashPhase = false;
    timerRunning = true;
    flashKind = FlashTextKind;
    return Timer::Start;
}

LabelModel::Timer LabelModel::flashBackground(bool on) {
    const Timer stopped = stopFlashTimer();
    if (!on) return stopped;
    flashPhase = false;
    timerRunning = true;
    flashKind = FlashBackgroundKind;
    return Timer::Start;
}

// click() ignores a label without SS_NOTIFY, so the style bit has to follow the link state. Since
// linkKind holds a single value, this also replaces a mail link.
void LabelModel::setLink(bool on, int notify) {
    linkKind = on ? HyperLink : NoLink;
    notifyParent = notify;
    if (on)
        style |= SS_NOTIFY;
    else
        style &= ~uint32_t(SS_NOTIFY);
}

void LabelModel::setMailLink(bool on, int notify) {
    linkKind = on ? MailLink : NoLink;
    notifyParent = notify;
    if (on)
        style |= SS_NOTIFY;
    else
        style &= ~uint32_t(SS_NOTIFY);
}

void LabelModel::setHyperlinkStyle(bool on) {
    if (on) {
        // With notify set to 1 a click goes to the parent, and the label opens no address itself.
        setLink(true, 1);
        // A COLORREF keeps blue in its high byte, so this is pure blue.
        textColour = 0xFF0000;
        setFontUnderline(true);
        setFontItalic(false);
        linkCursor = true;
    } else {
        setLink(false, 0);
        textColour = windowText;
        setFontUnderline(false);
        setFontItalic(true);
        linkCursor = false;
    }
    style |= SS_LEFTNOWORDWRAP;
    transparent = true;
}

COLORREF LabelModel::paintTextColour() const {
    // In the first phase the text takes the colour of its own background and so disappears;
    // without an own background it is drawn in black.
    if (flashKind == FlashTextKind && !flashPhase) return ownBackground ? backgroundColour : 0;
    return textColour;
}

std::optional<COLORREF> LabelModel::solidBackground() const {
    // A gradient has no single colour. As this test comes first, a background flash does not
    // change a gradient either.
    if (gradient) return std::nullopt;
    // A background flash shows the system's face colour in its first phase, so
    // an own colour blinks.
    if (flashKind == FlashBackgroundKind && !flashPhase) return defaultBackground;
    return ownBackground ? backgroundColour : defaultBackground;
}

uint32_t LabelModel::drawTextFlags(uint32_t style, const std::string& text) {
    if (style & SS_CENTERIMAGE) {
        uint32_t flags = DT_CENTER;
        // DT_VCENTER takes effect only together with DT_SINGLELINE, so text with a line break is
        // centred only horizontally.
        if (text.find("\r\n") == std::string::npos) flags |= DT_VCENTER | DT_SINGLELINE;
        return flags;
    }
    uint32_t flags;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER:
            flags = DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            flags = DT_RIGHT | DT_WORDBREAK;
            break;
        case SS_LEFTNOWORDWRAP:
            flags = DT_LEFT;
            break;
        default:
            // DT_LEFT is zero, so this is left-aligned text with wrapping.
            flags = DT_WORDBREAK;
            break;
    }
    if (style & SS_ENDELLIPSIS) flags |= DT_END_ELLIPSIS;
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    if (text.find('\t') != std::string::npos) flags |= DT_EXPANDTABS;
    return flags;
}

std::vector<GradientBand> LabelModel::gradientBands(const Rect& r, COLORREF start, COLORREF end, int steps) {
    std::vector<GradientBand> bands;
    // With no more steps than pixels, each band is at least one pixel wide. A width of zero yields
    // no bands, and the divisor of 1 avoids a division by zero.
    steps = std::min(steps, r.width());
    const int divisor = steps < 2 ? 1 : steps;
    // Colours are carried times 256 so that small steps are not lost. From red 0 to 200 in 4
    // steps, dRed is 12800 and the bands have red 0, 50, 100 and 150.
    int red = redOf(start) * 256, green = greenOf(start) * 256, blue = blueOf(start) * 256;
    const int dRed = (redOf(end) - redOf(start)) * 256 / divisor;
    const int dGreen = (greenOf(end) - greenOf(start)) * 256 / divisor;
    const int dBlue = (blueOf(end) - blueOf(start)) * 256 / divisor;
    const int bandWidth = r.width() / divisor;
    int left = r.left;
    for (int i = 0; i < steps; ++i) {
        const int bandRight = left + bandWidth;
        // Each band overlaps the next by one pixel, and the last takes up the rounding rest: 103
        // pixels in 4 steps give 0-26, 25-51, 50-76 and 75-103.
        const int right = i == steps - 1 ? r.right : bandRight + 1;
        bands.push_back({left, right, rgb(red / 256, green / 256, blue / 256)});
        left = bandRight;
        red += dRed;
        green += dGreen;
        blue += dBlue;
    }
    return bands;
}

int LabelModel::sizeToContent(int textWidth, int currentWidth) {
    // Only the first width is remembered, so a label that has shrunk can grow again, but not past
    // it. From 200, a text of 80 gives 82, and a later text of 250 gives 200.
    if (rememberedWidth == 0) rememberedWidth = currentWidth;
    return textWidth + 2 < rememberedWidth ? textWidth + 2 : rememberedWidth;
}

std::optional<int> LabelModel::sizeToOriginal() const {
    if (rememberedWidth == 0) return std::nullopt;
    return rememberedWidth;
}

// Accepts only http, https and mailto addresses without control characters, in upper or lower
// case. An address without a scheme is refused.
bool LabelModel::isSafeLinkAddress(const std::string& address) {
    for (const char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    std::string head = address.substr(0, 8);
    for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("mailto:", 0) == 0;
}

LabelModel::Click LabelModel::click(const std::string& text, bool beforeNavigate) const {
    Click c;
    // Without the notify style the control lets clicks through to its parent.
    if (!(style & SS_NOTIFY) || !beforeNavigate) return c;
    // Notifying the parent takes precedence: no address is built or checked on this path.
    if (notifyParent) {
        c.notifyParent = true;
        c.callback = static_cast<bool>(clickCallback);
        return c;
    }
    std::string address;
    if (linkKind == HyperLink)
        address = linkTarget.empty() ? text : linkTarget;
    else if (linkKind == MailLink)
        address = "mailto:" + text;
    else
        return c;
    if (isSafeLinkAddress(address))
        c.open = address;
    else
        c.refused = true;
    return c;
}

}  // namespace hv

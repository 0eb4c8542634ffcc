// The suite's label: a static text with its own colours and font that can
// flash, draw a gradient behind its text, rotate it, give it a 3D look, and act
// as a hyperlink or e-mail link. The toolkit's label control keeps one
// LabelModel and paints and acts by it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/fonts.h"
#include "dialogs/modalgeom.h"

namespace hv {

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF rgb(int r, int g, int b) {
    return COLORREF(r & 0xFF) | COLORREF(g & 0xFF) << 8 | COLORREF(b & 0xFF) << 16;
}
constexpr int redOf(COLORREF c) { return int(c & 0xFF); }
constexpr int greenOf(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int blueOf(COLORREF c) { return int((c >> 16) & 0xFF); }

// Static-control styles the label reads.
enum StaticStyle : uint32_t {
    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_TYPEMASK = 0x1F,
    SS_NOPREFIX = 0x80,
    SS_NOTIFY = 0x100,
    SS_CENTERIMAGE = 0x200,
    SS_ENDELLIPSIS = 0x4000,
};

// Text-drawing flags.
enum DrawTextFlags : uint32_t {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
};

struct GradientBand {
    int left;
    int right;
    COLORREF colour;
    friend bool operator==(const GradientBand&, const GradientBand&) = default;
};

class LabelModel {
public:
    enum LinkKind { NoLink = 0, HyperLink = 1, MailLink = 2 };
    enum FlashKind { NoFlash = 0, FlashTextKind = 1, FlashBackgroundKind = 2 };
    enum class Timer { Keep, Start, Stop };  // what a flash switch asks of the 500 ms timer
    static constexpr int kFlashMs = 500;
    static constexpr int kNotifyCode = 0x8200;

    // The system colours the label starts from.
    LabelModel(COLORREF windowText, COLORREF buttonFace);

    void setBkColor(COLORREF colour, COLORREF endColour = 0, bool gradient = false);
    void setTextColor(COLORREF colour) { textColour = colour; }
    void setFontBold(bool on) { font.weight = on ? 700 : 400; }
    void setFontName(const std::string& face, uint8_t charSet);
    void setFontUnderline(bool on) { font.underline = on ? 1 : 0; }
    void setFontItalic(bool on) { font.italic = on ? 1 : 0; }
    void setRotationAngle(int degrees, bool rotate);
    void setFont3D(bool on, int direction) {
        text3D = on;
        direction3D = direction;
    }
    Timer flashText(bool on);
    Timer flashBackground(bool on);
    void onFlashTimer() { flashPhase = !flashPhase; }
    void setLink(bool on, int notify);
    void setMailLink(bool on, int notify);
    // The hyperlink look: link with notification, blue, underlined, hand cursor;
    // off: plain, window-text colour, italic. The caller sizes the window after.
    void setHyperlinkStyle(bool on);

    // The colour the text is drawn in now: a text flash hides the text in its
    // first phase by drawing it in the background's colour.
    COLORREF paintTextColour() const;
    // The background of the current flash phase; the gradient when none.
    std::optional<COLORREF> solidBackground() const;
    static uint32_t drawTextFlags(uint32_t style, const std::string& text);
    static std::vector<GradientBand> gradientBands(const Rect& r, COLORREF start, COLORREF end, int steps);

    // The width of a link sized to its text: the text's width + 2 when less than
    // the width it had first, else that width.
    int sizeToContent(int textWidth, int currentWidth);
    // The width to go back to, when one was remembered.
    std::optional<int> sizeToOriginal() const;

    // What a click does: nothing unless the label takes clicks and navigation
    // is allowed; with notification on, the parent is told and the callback
    // runs; otherwise the link's address is opened, when it is a safe one.
    struct Click {
        bool notifyParent = false;
        bool callback = false;
        std::string open;      // the address to open, empty for none
        bool refused = false;  // an address that is no web or mail address
    };
    Click click(const std::string& text, bool beforeNavigate) const;
    // http, https and mailto addresses without control characters.
    static bool isSafeLinkAddress(const std::string& address);

    COLORREF textColour;
    COLORREF highlightColour = 0xFFFFFF;
    COLORREF defaultBackground;  // the system's button face
    bool ownBackground = false;  // a solid background colour was set
    LogFont font;
    bool flashPhase = false;
    bool timerRunning = false;
    int linkKind = NoLink;
    bool transparent = false;
    bool text3D = false;
    int notifyParent = 0;
    bool rotated = false;
    int flashKind = NoFlash;
    bool linkCursor = false;
    int direction3D = 0;
    bool gradient = false;
    COLORREF gradientEnd = 0;
    COLORREF backgroundColour = 0;
    std::string linkTarget;
    int rememberedWidth = 0;
    bool updating = false;
    uint32_t style = SS_LEFT;
    std::function<void(const std::string& text, int value)> clickCallback;
    int callbackValue = 0;
    COLORREF windowText;

private:
    Timer stopFlashTimer();
};

}  // namespace hv

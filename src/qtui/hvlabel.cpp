/*
 * Paints a label and handles its clicks from the state in an hv::LabelModel, while the widget
 * supplies the Qt font, the flash timer and the drawing. A typical setter changes the model,
 * rebuilds the widget font if the model's font changed, and then repaints. paintEvent() reads the
 * model, so flashing needs no more than a timer tick passed to the model and a repaint. For a left
 * click the model decides between telling the parent, which also runs the callback, and opening an
 * address.
 */
#include "qtui/hvlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "dialogs/fonts.h"
#include "qtui/qtfonts.h"
#include "qtui/text.h"
#include "ui/interaction.h"

namespace qtui {

namespace {

// Turns DrawText bits into Qt flags. Centre wins if the right bit is set too, and left and top
// apply when no other bit is set. DT_END_ELLIPSIS has no counterpart here, so paintEvent()
// shortens the text itself.
int qtFlags(uint32_t dt) {
    int flags = 0;
    if (dt & hv::DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (dt & hv::DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    flags |= (dt & hv::DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (dt & hv::DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (dt & hv::DT_SINGLELINE) flags |= Qt::TextSingleLine;
    if (dt & hv::DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    // The bit works in reverse: DT_NOPREFIX keeps ampersands as plain text, so the mnemonic flag
    // is added when it is absent.
    if (!(dt & hv::DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    return flags;
}

}  // namespace

// The base class is constructed before model_, so the palette can already be read for the model's
// colours. The widget font goes into the model and back through ReconstructFont(), which leaves
// both describing the same font.
HvLabel::HvLabel(const QString& text, QWidget* parent, uint32_t style)
    : QLabel(text, parent),
      model_(fromQColor(palette().color(QPalette::WindowText)),
             fromQColor(palette().color(QPalette::Button))) {
    model_.style = style;
    model_.font = fromQFont(font());
    ReconstructFont();
}

HvLabel::~HvLabel() = default;

std::string HvLabel::textBytes() const { return fromQt(text()); }

// Needed after a change to model_.font, because painting and measuring use the widget's font() and
// not the model.
void HvLabel::ReconstructFont() { QWidget::setFont(toQFont(model_.font)); }

// repaint() paints a visible label at once, with model_.updating set for that time. The parent's
// update is merely queued; it redraws what lies behind the label, which matters when the label is
// transparent.
void HvLabel::UpdateSurface() {
    model_.updating = true;
    repaint();
    if (QWidget* parent = parentWidget()) parent->update(geometry());
    model_.updating = false;
}

HvLabel& HvLabel::SetBkColor(hv::COLORREF colour, hv::COLORREF endColour, bool gradient) {
    model_.setBkColor(colour, endColour, gradient);
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetTextColor(hv::COLORREF colour) {
    model_.setTextColor(colour);
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetText(const std::string& text) {
    QLabel::setText(toQt(text));
    // A link is as wide as its text, so new text needs a new width; a plain label keeps its size.
    if (model_.linkKind != hv::LabelModel::NoLink) sizeToContent();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetFontBold(bool on) {
    model_.setFontBold(on);
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetFontName(const std::string& face, uint8_t charSet) {
    model_.setFontName(face, charSet);
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetFontUnderline(bool on) {
    model_.setFontUnderline(on);
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetFontItalic(bool on) {
    model_.setFontItalic(on);
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetFontSize(int points) {
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // Points become pixels at the screen's resolution: 12 points at 96 dpi give 12 * 96 / 72 = 16,
    // stored as -16. By the LOGFONT convention a negative height is the character height and a
    // width of 0 lets the font choose its own.
    model_.font.height = -mulDiv(points, dpi, 72);
    model_.font.width = 0;
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetSunken(bool on) {
    sunken_ = on;
    setFrameStyle(on ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    return *this;
}

// Box and sunken frame share one frame style. sunken_ remembers the sunken look, so switching the
// border off brings it back.
HvLabel& HvLabel::SetBorder(bool on) {
    setFrameStyle(on ? (QFrame::Box | QFrame::Plain)
                     : (sunken_ ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame));
    return *this;
}

HvLabel& HvLabel::SetTransparent(bool on) {
    model_.transparent = on;
    setAutoFillBackground(false);
    UpdateSurface();
    return *this;
}

// One timer serves both text and background flashing. Start stops it first, so a full interval
// runs from now; an action other than Start or Stop leaves it as it is.
void HvLabel::applyTimer(hv::LabelModel::Timer action) {
    if (action == hv::LabelModel::Timer::Stop) flashTimer_.stop();
    if (action == hv::LabelModel::Timer::Start) {
        flashTimer_.stop();
        flashTimer_.start(hv::LabelModel::kFlashMs, this);
    }
}

HvLabel& HvLabel::FlashText(bool on) {
    applyTimer(model_.flashText(on));
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::FlashBackground(bool on) {
    applyTimer(model_.flashBackground(on));
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetLink(bool on, int notify) {
    model_.setLink(on, notify);
    return *this;
}

HvLabel& HvLabel::SetLinkCursor(bool handCursor) {
    model_.linkCursor = handCursor;
    if (handCursor)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    return *this;
}

HvLabel& HvLabel::SetFont3D(bool on, int direction) {
    model_.setFont3D(on, direction);
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetRotationAngle(int degrees, bool rotate) {
    model_.setRotationAngle(degrees, rotate);
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetText3DHiliteColor(hv::COLORREF colour) {
    model_.highlightColour = colour;
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetFont(const LogFont& font) {
    model_.font = font;
    ReconstructFont();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::SetMailLink(bool on, int notify) {
    model_.setMailLink(on, notify);
    return *this;
}

HvLabel& HvLabel::SetHyperLink(const std::string& target) {
    model_.linkTarget = target;
    return *this;
}

HvLabel& HvLabel::setHyperlinkStyle(bool on) {
    model_.setHyperlinkStyle(on);
    // The font is rebuilt before the resize, because sizeToContent() measures with font().
    ReconstructFont();
    SetLinkCursor(model_.linkCursor);
    if (on)
        sizeToContent();
    else
        sizeToOriginal();
    UpdateSurface();
    return *this;
}

HvLabel& HvLabel::setLinkCallback(std::function<void(HvLabel&, const std::string&, int)> callback,
                                  int value) {
    // The callback is tested before it is moved from, since its state after the move is
    // unspecified.
    setHyperlinkStyle(static_cast<bool>(callback));
    callback_ = std::move(callback);
    model_.callbackValue = value;
    // The real callback stays in callback_ and is run by onLinkClicked(). The model gets an empty
    // function, or null when there is no callback.
    if (callback_)
        model_.clickCallback = [](const std::string&, int) {};
    else
        model_.clickCallback = nullptr;
    return *this;
}

void HvLabel::sizeToContent() {
    const QFontMetrics metrics(font());
    // The huge rectangle leaves room for the text at its natural width.
    const int textWidth = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, text()).width();
    resize(model_.sizeToContent(textWidth, width()), height());
}

void HvLabel::sizeToOriginal() {
    // Without a width from the model the label stays as wide as it is.
    if (std::optional<int> w = model_.sizeToOriginal()) resize(*w, height());
}

bool HvLabel::onLinkClicked() {
    if (!callback_) return false;
    callback_(*this, textBytes(), model_.callbackValue);
    return true;
}

void HvLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const std::string bytes = textBytes();

    if (!model_.transparent) {
        if (model_.gradient) {
            for (const hv::GradientBand& band : hv::LabelModel::gradientBands(
                     fromQRect(area), model_.backgroundColour, model_.gradientEnd, 100))
                painter.fillRect(QRect(band.left, area.top(), band.right - band.left, area.height()),
                                 toQColor(band.colour));
        } else {
            // With no solid background from the model, the palette's button colour held in
            // defaultBackground is used.
            painter.fillRect(area, toQColor(model_.solidBackground().value_or(model_.defaultBackground)));
        }
    }

    painter.setFont(font());
    QString shown = toQtDisplay(bytes);
    const uint32_t dt = hv::LabelModel::drawTextFlags(model_.style, bytes);
    if (dt & hv::DT_END_ELLIPSIS)
        shown = QFontMetrics(font()).elidedText(shown, Qt::ElideRight, area.width());
    const int flags = qtFlags(dt);

    if (model_.rotated) {
        painter.save();
        painter.translate(QRectF(area).center());
        // The escapement is in tenths of a degree counter-clockwise, while QPainter turns
        // clockwise for positive angles: 900 becomes rotate(-90). The text starts at the centre of
        // the label, and this branch uses neither alignment nor the 3D copy.
        painter.rotate(-model_.font.escapement / 10.0);
        painter.setPen(toQColor(model_.paintTextColour()));
        painter.drawText(QPointF(0, 0), shown);
        painter.restore();
        return;
    }
    painter.setPen(toQColor(model_.paintTextColour()));
    painter.drawText(area, flags, shown);
    if (model_.text3D) {
        // The highlight copy is drawn over the text one pixel up and left for direction 0,
        // otherwise one pixel down and right.
        const int d = model_.direction3D == 0 ? -1 : 1;
        painter.setPen(toQColor(model_.highlightColour));
        painter.drawText(area.translated(d, d), flags, shown);
    }
}

// Links act on the press, not the release. When the parent is to be told, the signal goes out
// before the callback and nothing is opened.
void HvLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const hv::LabelModel::Click click = model_.click(textBytes(), BeforeNavigateHyperLink());
        if (click.notifyParent) {
            emit linkNotify(hv::LabelModel::kNotifyCode);
            onLinkClicked();
        } else if (!click.open.empty()) {
            lastOpened_ = click.open;
            ui::interaction().openExternal(click.open);
        }
    }
    QLabel::mousePressEvent(event);
}

void HvLabel::timerEvent(QTimerEvent* event) {
    if (event->timerId() == flashTimer_.timerId()) {
        model_.onFlashTimer();
        UpdateSurface();
        return;
    }
    QLabel::timerEvent(event);
}

void HvLabel::changeEvent(QEvent* event) {
    // A new palette replaces the stored default background, which would otherwise keep the old
    // theme's button colour.
    if (event->type() == QEvent::PaletteChange) {
        model_.defaultBackground = fromQColor(palette().color(QPalette::Button));
        UpdateSurface();
    }
    QLabel::changeEvent(event);
}

}  // namespace qtui

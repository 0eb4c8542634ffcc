/*
 * Shows a text in a small borderless window, either beside a point or over a given rectangle, and
 * can hide it again by timer. Create() comes first, since it sets the font and margins that
 * measuring and painting share. Both show() forms store the text, compute a rectangle and hand it
 * to place(), then start the timer if a delay is set; its ticks ask autoHide_ whether the tip
 * should go.
 */
#include "qtui/tooltipwindow.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include "qtui/text.h"

namespace qtui {

// The flags and the attribute together keep the tip from taking focus or activation from the
// window the user is working in.
ToolTipWindow::ToolTipWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("ToolTipWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
}

bool ToolTipWindow::Create(QWidget* parent, int hMargin, int vMargin) {
    // The flags are passed again because setParent() with a parent alone would turn the tip into
    // an ordinary child widget.
    if (parent) setParent(parent, windowFlags());
    font_ = dialogFont();
    hMargin_ = hMargin;
    vMargin_ = vMargin;
    resize(0, 0);
    return true;
}

hv::Rect ToolTipWindow::virtualScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen present a 1024 x 768 area stands in, so the placement still has bounds.
    return screen ? fromQRect(screen->virtualGeometry()) : hv::Rect{0, 0, 1024, 768};
}

void ToolTipWindow::place(const QRect& r) {
    if (isVisible() && geometry() == r) {
        raise();
        return;  // the same place: neither moved nor resized
    }
    // Counts real placements; a repeated call for the same rectangle returns above.
    ++placements_;
    setGeometry(r);
    QWidget::show();
    raise();
}

void ToolTipWindow::show(int x, int y, const QString& text, bool below, bool toLeft) {
    text_ = text;
    // The repaint is requested here because place() may leave the geometry untouched although the
    // text is new.
    update();
    const hv::Rect vs = virtualScreen();
    const hv::Rect room = hv::toolTipMeasureRect(x, y, vs);
    // Measured with the same font and word wrap that paintEvent() uses, so the computed size fits
    // what is drawn.
    const QRect measured =
        QFontMetrics(font_).boundingRect(QRect(0, 0, room.width(), room.height()), Qt::TextWordWrap, text);
    const hv::Rect r = hv::toolTipRectAtPoint(x, y, {measured.width(), measured.height()}, below, toLeft,
                                              hMargin_, vMargin_, vs);
    place(toQRect(r));
    // Without a positive delay the tip stays until hide() is called. Otherwise a running timer is
    // restarted, giving the new text its full delay.
    if (autoHideDelay_ > 0) {
        timer_.stop();
        autoHide_.start({QCursor::pos().x(), QCursor::pos().y()});
        timer_.start(autoHideDelay_, this);
    }
}

void ToolTipWindow::show(const QRect& r, const QString& text) {
    text_ = text;
    update();
    // The size follows from the given rectangle and the margins; the text is not measured.
    place(toQRect(hv::toolTipRectOverRect(fromQRect(r), hMargin_, vMargin_, virtualScreen())));
    if (autoHideDelay_ > 0) {
        timer_.stop();
        autoHide_.start({QCursor::pos().x(), QCursor::pos().y()});
        timer_.start(autoHideDelay_, this);
    }
}

void ToolTipWindow::hide() {
    timer_.stop();
    // The qualified call reaches the base class; a plain hide() would call this method again.
    QWidget::hide();
}

void ToolTipWindow::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    // The outline covers one pixel more than the rectangle's width and height, so 100 pixels need
    // a rectangle of 99. The text below starts one pixel inside the margins to clear this border.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font_);
    painter.drawText(rect().adjusted(hMargin_ + 1, vMargin_ + 1, 0, 0), Qt::TextWordWrap, text_);
}

void ToolTipWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    const QPoint at = QCursor::pos();
    // The timer repeats, so a false answer just means asking again after another delay. On true,
    // hide() stops it, and a mouse grab held by a widget of this program is released.
    if (autoHide_.onTimer({at.x(), at.y()})) {
        hide();
        if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    }
}

}  // namespace qtui

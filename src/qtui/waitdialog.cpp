/*
 * Shows a modeless window while a long operation runs and records whether the user cancelled. The
 * constructor builds the controls, shows the window, holds off closing of the main window, begins
 * the true-modal state and last starts the spinner; the destructor undoes the last three in
 * reverse order. Cancel, Escape and the close button all end in reject(), which sets a flag and
 * hides the window, so the waiting loop has to poll for it. QtWaitView owns the dialog and passes
 * its calls on.
 */
#include "qtui/waitdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "dialogs/htmlhelp.h"
#include "dialogs/modal.h"
#include "qtui/text.h"
#include "qtui/windows.h"

namespace qtui {

namespace {

constexpr int kWidthDu = 242;
constexpr int kHeightDu = 66;
constexpr int kWaitHelpId = 0x20000 + 355;

// The main window's Close command is held off while a wait dialog is up.
class CloseBlocker : public QObject {
public:
    // Returning true stops the event before the main window's own handler sees it; ignore() marks
    // the close as refused for whoever asked for it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == mainWindow()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

CloseBlocker& closeBlocker() {
    static CloseBlocker blocker;
    return blocker;
}
// Counts the wait dialogs that hold the main window. The filter goes in when the count leaves 0
// and comes out when it is back at 0, so with two nested waits the end of the inner one changes
// nothing.
int blockers = 0;

}  // namespace

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(Twirler::kSize, Twirler::kSize);
}

void SpinnerWidget::drawFrame(int frame, int x, int y) {
    frame_ = frame;
    // repaint() paints before it returns; update() would wait for an event loop that a busy
    // operation may not be running.
    move(x, y);
    repaint();
}

void SpinnerWidget::invalidate(int, int, int, int) {
    // With frame -1 paintEvent() draws nothing, so the queued update wipes the spinner. The
    // rectangle is not needed, as the widget is the spinner.
    frame_ = -1;
    update();
}

void SpinnerWidget::paintFrame(QPainter& painter, int frame, const QRect& area, const QPalette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(area).center();
    // Radius and dot size add up to 0.45 of the width, so the ring stays inside the area.
    const double radius = area.width() * 0.36;
    const double dot = area.width() * 0.09;
    for (int i = 0; i < Twirler::kFrames; ++i) {
        // The dot of this frame is darkest; the ones behind it fade.
        const int age = (frame - i + Twirler::kFrames) % Twirler::kFrames;
        QColor colour = palette.color(QPalette::ButtonText);
        // Opacity falls from 1.0 at age 0 to 0.23 at age 7. In frame 2, dot 2 has age 0, dot 1 age
        // 1 (0.89) and dot 3, thanks to the added kFrames, age 7 instead of -1.
        colour.setAlphaF(1.0 - age * 0.11);
        // Minus 90 degrees puts dot 0 at the top; as y grows downwards, dot 2 is at the right and
        // the ring turns clockwise.
        const double angle = (i * 45.0 - 90.0) * M_PI / 180.0;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(at, dot, dot);
    }
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    if (frame_ < 0) return;
    QPainter painter(this);
    paintFrame(painter, frame_, QRect(0, 0, 24, 24), palette());
}

WaitDialog::WaitDialog(const ui::WaitRequest& request) : QDialog(nullptr), request_(request) {
    setObjectName(QStringLiteral("WaitDialog"));
    setWindowTitle(QStringLiteral("Please Wait"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setFont(dialogFont());
    // The units are taken from the font, so the font has to be set first.
    const DialogUnits du(font());
    setFixedSize(du.x(kWidthDu), du.y(kHeightDu));

    message_ = new QLabel(toQtDisplay(request_.message), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setGeometry(du.rect(6, 7, 229, 35));

    cancel_ = new QPushButton(toQt(request_.cancelCaption), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(66, 45, 50, 14));
    cancel_->setEnabled(request_.cancelEnabled);
    connect(cancel_, &QPushButton::clicked, this, &WaitDialog::reject);

    help_ = new QPushButton(QStringLiteral("&Help"), this);
    help_->setObjectName(QStringLiteral("help"));
    help_->setGeometry(du.rect(124, 45, 50, 14));
    help_->setAutoDefault(false);
    connect(help_, &QPushButton::clicked, this, &WaitDialog::showHelp);

    // Centred on the main window's screen, shown at once.
    QWidget* over = mainWindow();
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Without a main window the primary screen's free area is used. Taking off the dialog's
        // own centre turns the middle point into a top-left corner.
        const QRect area = over ? over->frameGeometry() : screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // Made before show(), since a child added to a visible window stays hidden until it is shown
    // itself.
    spinner_ = new SpinnerWidget(this);
    show();

    // The main window cannot be closed while the wait lasts, and the other
    // windows take no input.
    if (QWidget* main = mainWindow(); main && main != this) {
        if (blockers++ == 0) main->installEventFilter(&closeBlocker());
        closeBlocked_ = true;
    }
    modalCookie_ = getModalizer().beginTrueModal(this, true);

    twirler_ =
        std::make_unique<Twirler>(*spinner_, width() - Twirler::kSize, height() - Twirler::kSize, 1000, 200);
    twirler_->start();
}

WaitDialog::~WaitDialog() {
    twirler_.reset();  // erases the spinner while its surface still exists
    getModalizer().endTrueModal(modalCookie_);
    // closeBlocked_ comes first, so a dialog that never joined the count leaves it alone. The main
    // window is looked up again because it may be gone by now.
    if (closeBlocked_ && --blockers == 0) {
        if (QWidget* main = mainWindow()) main->removeEventFilter(&closeBlocker());
    }
}

void WaitDialog::setMessage(const std::string& text) {
    request_.message = text;
    message_->setText(toQtDisplay(text));
}

void WaitDialog::setCancelEnabled(bool enabled) {
    request_.cancelEnabled = enabled;
    cancel_->setEnabled(enabled);
}

void WaitDialog::setCancelCaption(const std::string& caption) {
    request_.cancelCaption = caption;
    cancel_->setText(toQt(caption));
}

void WaitDialog::turnSpinner() {
    if (twirler_) twirler_->poll();
}

// QDialog sends Escape here too. The base version is not called, so no dialog result is set.
void WaitDialog::reject() {
    // Only an enabled Cancel ends the wait; the window then closes.
    if (!request_.cancelEnabled) return;
    cancelled_ = true;
    hide();
}

void WaitDialog::closeEvent(QCloseEvent* event) {
    // The close itself is refused, as the owner still needs the object; with Cancel disabled the
    // window simply stays up.
    event->ignore();
    reject();
}

void WaitDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WaitDialog::showHelp() {
    // Without a topic of its own the dialog shows the "Please Wait" topic.
    const int topic = request_.helpId != 0 ? request_.helpId : kWaitHelpId;
    DisplayHelpTopic(this, topic, HELP_CONTEXT);
}

QtWaitView::QtWaitView(const ui::WaitRequest& request) : dialog_(new WaitDialog(request)) {}

// The dialog has no Qt parent, so this delete is what ends the wait and releases the other
// windows.
QtWaitView::~QtWaitView() { delete dialog_; }

void QtWaitView::setMessage(const std::string& text) { dialog_->setMessage(text); }
void QtWaitView::setCancelEnabled(bool enabled) { dialog_->setCancelEnabled(enabled); }
void QtWaitView::setCancelCaption(const std::string& caption) { dialog_->setCancelCaption(caption); }
bool QtWaitView::cancelPressed() { return dialog_->cancelled(); }
void QtWaitView::turnSpinner() { dialog_->turnSpinner(); }

}  // namespace qtui

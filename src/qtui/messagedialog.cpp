/*
 * Carries a message box from its request to its answer. The constructor copies the request, sets
 * flags, font and caption, and then has build() measure the text and place the widgets. The
 * count-down is set up last, because it needs the finished buttons. A click or an expired
 * count-down goes through press(), while Escape and the title-bar close go through reject(). Both
 * stop the timer, store answer_ and end the dialog with done(), so the answer is read once exec()
 * has returned.
 */
#include "qtui/messagedialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "dialogs/htmlhelp.h"
#include "qtui/text.h"
#include "qtui/windows.h"

namespace qtui {

namespace {

// The default case serves the program icon and any other value: the application's window icon, or
// the style's computer icon when none is set.
QIcon iconFor(int icon, QStyle* style) {
    switch (icon) {
        case ui::IconStop:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case ui::IconQuestion:
            return style->standardIcon(QStyle::SP_MessageBoxQuestion);
        case ui::IconExclamation:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case ui::IconInformation:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        default: {
            QIcon program = QApplication::windowIcon();
            return program.isNull() ? style->standardIcon(QStyle::SP_ComputerIcon) : program;
        }
    }
}

}  // namespace

MessageDialog::MessageDialog(const ui::MessageRequest& request, QWidget* parent)
    : QDialog(parent), request_(request) {
    setObjectName(QStringLiteral("MessageDialog"));
    // CustomizeWindowHint switches off the default title-bar parts, so the close and help buttons
    // appear only when added below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!request_.closeDisabled) flags |= Qt::WindowCloseButtonHint;
    if (request_.contextHelp) flags |= Qt::WindowContextHelpButtonHint;
    setWindowFlags(flags);
    setFont(dialogFont());
    setWindowTitle(toQt(request_.caption));
    // Font and caption must be in place before this call, since build() measures with font() and
    // windowTitle().
    build();
    // defaultButton counts from 1 and 0 means none, so a value of 2 counts down on buttons[1].
    // Only a default button that exists, and is among the first eight, gets a count-down; tick()
    // relies on this check when it indexes buttons_.
    if (request_.kind == ui::MessageRequest::TimedBox && request_.timerRunning &&
        request_.defaultButton >= 1 && request_.defaultButton <= buttonCount() &&
        request_.defaultButton <= 8) {
        countDown_ =
            std::make_unique<TimeoutCountDown>(request_.countDownDelay, request_.timeout,
                                               request_.buttons[size_t(request_.defaultButton - 1)].caption);
        countDown_->start();
        timer_.setInterval(TimeoutCountDown::kTimerMs);
        connect(&timer_, &QTimer::timeout, this, &MessageDialog::tick);
        timer_.start();
    }
}

MessageDialog::~MessageDialog() = default;

// Works in two units. The layout takes and returns dialog units, while widgets and font metrics
// use pixels; du.x() and du.y() lead to pixels, du.fromX() and du.fromY() lead back.
void MessageDialog::build() {
    const DialogUnits du(font());
    QStyle* style = this->style();

    const bool iconShown = request_.icon != ui::IconNone;
    int iconWidth = 0;
    int iconPixels = 0;
    if (iconShown) {
        // The program icon is 24 units wide and so grows with the font. The others keep the
        // style's pixel size, which is turned into units at four per base width: 32 pixels with a
        // base of 6 give 32 * 4 / 6 = 21.
        if (request_.icon == ui::IconProgram) {
            iconWidth = 24;
            iconPixels = du.x(24);
        } else {
            iconPixels = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            iconWidth = iconPixels * 4 / du.baseX();
        }
    }

    const QString text = toQtDisplay(request_.text);
    const int textLeft = hv::msgBoxTextLeft(iconShown, iconWidth);
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Measured as the label draws it (tabs expanded), and as high as the
    // label needs at the width it gets, so that no line falls behind the
    // buttons.
    const QFontMetrics metrics(font());
    // The height of 100000 is only a bound that text should not reach; the width is what makes the
    // text wrap. The result may be narrower than the width offered, which lets a short message
    // have a small box.
    const QRect measured =
        metrics.boundingRect(QRect(0, 0, du.x(hv::msgBoxTextMeasureWidth(textLeft)), 100000),
                             Qt::TextWordWrap | Qt::TextExpandTabs, text);
    const int textWidth = du.fromX(measured.width());
    const int textHeight = std::max(measured.height(), text_->heightForWidth(du.x(textWidth + 1)));

    hv::MsgBoxLayoutInput in;
    in.buttonCount = int(request_.buttons.size());
    in.iconShown = iconShown;
    in.iconWidth = iconWidth;
    in.checkBox = request_.checkBox;
    in.sessionOnly = request_.sessionOnly;
    in.text = {textWidth, du.fromY(textHeight)};
    // The three extra letters widen the measured caption, leaving room beside the title text
    // itself.
    in.captionWidth = du.fromX(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                                   .horizontalAdvance(windowTitle() + QStringLiteral("WWW")));
    layout_ = hv::layoutMsgBox(in);

    if (iconShown) {
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("icon"));
        icon_->setPixmap(iconFor(request_.icon, style).pixmap(iconPixels, iconPixels));
        // The layout decides only the position; the size stays in pixels so that the picture is
        // not scaled.
        icon_->setGeometry(du.x(layout_.icon.x), du.y(layout_.icon.y), iconPixels, iconPixels);
    }

    text_->setGeometry(
        du.rect(layout_.text.left, layout_.text.top, layout_.text.width(), layout_.text.height()));

    // buttons_ keeps the order of the request, so one index means the same button in both and in
    // the layout. press() and tick() depend on that.
    for (size_t i = 0; i < request_.buttons.size(); ++i) {
        const ui::Button& b = request_.buttons[i];
        auto* button = new QPushButton(toQt(b.caption), this);
        button->setObjectName(QStringLiteral("button%1").arg(i + 1));
        if (b.shield) button->setIcon(style->standardIcon(QStyle::SP_VistaShield));
        button->setGeometry(du.rect(layout_.buttons[i].x, layout_.buttons[i].y,
                                    hv::MsgBoxLayout::kButtonWidth, hv::MsgBoxLayout::kButtonHeight));
        button->setAutoDefault(true);
        // The lambda takes its own copy of the index, as the click comes long after the loop has
        // ended.
        const int index = int(i);
        connect(button, &QPushButton::clicked, this, [this, index] { press(index); });
        buttons_.push_back(button);
    }
    if (request_.defaultButton >= 1 && request_.defaultButton <= buttonCount()) {
        QPushButton* def = buttons_[size_t(request_.defaultButton - 1)];
        def->setDefault(true);
        def->setFocus();
    }

    // The check box is created even when it was not asked for, and then hidden, so checkBox()
    // gives a widget in either case.
    check_ = new QCheckBox(toQt(request_.checkBoxText), this);
    check_->setObjectName(QStringLiteral("doNotShowAgain"));
    check_->setGeometry(du.rect(layout_.checkBox.x, layout_.checkBox.y, layout_.width - 16, 10));
    check_->setVisible(request_.checkBox);

    const QSize client(du.x(layout_.width), du.y(layout_.height));
    setFixedSize(client);

    // Centred over the owner (else the main window), inside that window's screen.
    QWidget* over = parentWidget() ? parentWidget()->window() : mainWindow();
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const hv::Rect monitor = fromQRect(screen->availableGeometry());
        // The owner is taken with its frame, and centerDialog() gets a null owner when there is no
        // window to centre over.
        hv::Rect ownerRect;
        if (over) ownerRect = fromQRect(over->frameGeometry());
        const hv::Rect placed =
            hv::centerDialog({client.width(), client.height()}, over ? &ownerRect : nullptr, monitor);
        move(placed.left, placed.top);
    }
}

// The request is tested too, so the hidden check box of a request without one cannot count as
// ticked.
bool MessageDialog::checkBoxChecked() const { return request_.checkBox && check_ && check_->isChecked(); }

// An index out of range is ignored. Help returns before the count-down is stopped, so a timed box
// goes on counting while help is shown.
void MessageDialog::press(int index) {
    if (index < 0 || index >= buttonCount()) return;
    const int result = request_.buttons[size_t(index)].result;
    if (result == ui::IDHELP) {  // help, and the box stays up
        showHelp();
        return;
    }
    stopCountDown();
    // The answer is stored before done(), which ends the exec() the caller waits in.
    answer_ = result;
    done(result);
}

void MessageDialog::tick() {
    if (!countDown_) return;
    TimeoutCountDown::Step step = countDown_->onTimer();
    const int index = request_.defaultButton - 1;
    // The caption changes first, since the press below may finish the dialog. That press takes the
    // same path as a click.
    if (step.captionChanged) buttons_[size_t(index)]->setText(toQt(step.caption));
    if (step.press) press(index);
}

void MessageDialog::stopCountDown() {
    timer_.stop();
    if (countDown_) countDown_->stop();
}

// Qt calls this for Escape and for the title-bar close. With closeDisabled the box stays up and
// answer_ is unchanged.
void MessageDialog::reject() {
    // The timed box stops counting at Escape even when Escape cannot close it.
    stopCountDown();
    if (request_.closeDisabled) return;
    answer_ = request_.escapeResult;
    done(answer_);
}

// Without a help topic F1 is passed on like the other keys; QDialog turns Escape into reject() and
// Enter into the default button.
void MessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && request_.helpId != 0) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for instance after being hidden; beeped_ keeps the
    // sound to the first time.
    if (request_.beep && !beeped_) {
        beeped_ = true;
        QApplication::beep();
    }
}

bool MessageDialog::event(QEvent* event) {
    // The title-bar help button arrives as this event. Returning true keeps Qt's own handling out
    // when a topic is shown instead.
    if (event->type() == QEvent::EnterWhatsThisMode && request_.helpId != 0) {
        showHelp();
        return true;
    }
    return QDialog::event(event);
}

void MessageDialog::showHelp() {
    if (request_.helpId != 0) DisplayHelpTopic(this, request_.helpId, HELP_CONTEXT);
}

}  // namespace qtui

/*
 * Builds the two modal windows of the fatal-error handler, with pixel geometry worked out from
 * dialog units of the dialog font. The wording comes from the hv text functions, so the
 * constructors mainly place and wire widgets. Buttons, Escape and the close box lead to end(),
 * which stores the answer and finishes the modal loop; the caller then reads answer(). The
 * simplified dialog keeps a copy of the request, because its link may open the details dialog from
 * it at a later time, and the answer given there can close both.
 */
#include "qtui/errordialogs.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "dialogs/htmlhelp.h"
#include "qtui/hvlabel.h"
#include "qtui/text.h"
#include "qtui/windows.h"

namespace qtui {

namespace {

// The parent widget owns the new field, so callers hold the returned pointer without deleting it.
QLineEdit* readOnlyField(QWidget* parent, const std::string& text, const QRect& where, const char* name) {
    auto* field = new QLineEdit(toQt(text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setGeometry(where);
    // A line edit created with text has its cursor at the end, so a value wider than the field
    // would show its tail. Position 0 brings the beginning into view.
    field->setCursorPosition(0);
    return field;
}

QPlainTextEdit* readOnlyText(QWidget* parent, const std::string& text, const QRect& where, const char* name) {
    auto* field = new QPlainTextEdit(toQtDisplay(text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setGeometry(where);
    return field;
}

QLabel* fixedText(QWidget* parent, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(where);
    return label;
}

}  // namespace

ErrorDetailsDialog::ErrorDetailsDialog(const ui::ErrorDialogRequest& request, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ErrorDetailsDialog"));
    // CustomizeWindowHint drops the default decorations, which leaves the title and the close
    // button named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // The font must be set before DialogUnits is built from font(); the other way round, the
    // layout would be measured for a different font.
    setFont(dialogFont());
    const hv::ErrorDetailsTexts t = hv::errorDetailsTexts(request);
    setWindowTitle(toQt(t.caption));
    const DialogUnits du(font());
    setFixedSize(du.x(347), du.y(244));

    // Group boxes and fields are siblings in dialog coordinates. A box is created before the
    // fields lying on it, because later siblings are stacked above earlier ones and the box would
    // otherwise cover them.
    auto* details = new QGroupBox(QStringLiteral("Error Details"), this);
    details->setGeometry(du.rect(5, 3, 337, 216));
    fixedText(this, QStringLiteral("Error Number:  "), du.rect(12, 18, 50, 8));
    number_ = readOnlyField(this, t.number, du.rect(64, 16, 108, 12), "number");
    fixedText(this, QStringLiteral("Version:"), du.rect(180, 18, 40, 8));
    version_ = readOnlyField(this, t.version, du.rect(230, 16, 104, 12), "version");
    fixedText(this, QStringLiteral("Release Date:"), du.rect(180, 34, 48, 8));
    release_ = readOnlyField(this, t.releaseDate, du.rect(230, 32, 104, 12), "releaseDate");
    fixedText(this, QStringLiteral("File Name:"), du.rect(12, 34, 50, 8));
    file_ = readOnlyField(this, t.fileName, du.rect(64, 32, 108, 12), "fileName");

    auto* messageGroup = new QGroupBox(QStringLiteral("Message"), this);
    messageGroup->setGeometry(du.rect(10, 48, 327, 78));
    message_ = readOnlyText(this, t.message, du.rect(16, 60, 315, 60), "message");
    auto* traceGroup = new QGroupBox(QStringLiteral("Function Traceback Path"), this);
    traceGroup->setGeometry(du.rect(10, 128, 327, 86));
    traceback_ = readOnlyText(this, t.traceback, du.rect(16, 140, 315, 68), "traceback");

    close_ = new QPushButton(toQt(t.closeCaption), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setGeometry(du.rect(292, 224, 50, 14));
    close_->setDefault(true);
    retry_ = new QPushButton(QStringLiteral("&Retry"), this);
    retry_->setObjectName(QStringLiteral("retry"));
    retry_->setGeometry(du.rect(180, 224, 50, 14));
    ignore_ = new QPushButton(QStringLiteral("&Ignore"), this);
    ignore_->setObjectName(QStringLiteral("ignore"));
    ignore_->setGeometry(du.rect(236, 224, 50, 14));
    // Crash dumps are not written by this program: the button stays hidden.
    dump_ = new QPushButton(QStringLiteral("Generate Crash &Dump"), this);
    dump_->setObjectName(QStringLiteral("dump"));
    dump_->setGeometry(du.rect(5, 224, 80, 14));
    dump_->setVisible(false);
    dump_->setEnabled(false);
    // The buttons have fixed places, so without retryIgnore there is an empty space to the left of
    // Close and nothing moves.
    retry_->setVisible(t.retryIgnore);
    retry_->setEnabled(t.retryIgnore);
    ignore_->setVisible(t.retryIgnore);
    ignore_->setEnabled(t.retryIgnore);

    connect(close_, &QPushButton::clicked, this, [this] { end(ui::IDOK); });
    connect(retry_, &QPushButton::clicked, this, [this] { end(ui::IDRETRY); });
    connect(ignore_, &QPushButton::clicked, this, [this] { end(ui::IDIGNORE); });
    close_->setFocus();
}

// The answer is stored before done(), which emits finished() and ends exec(), so a slot run from
// there already reads the right value. reject() comes here with IDOK, which makes Escape and the
// close box count as Close.
void ErrorDetailsDialog::end(int answer) {
    answer_ = answer;
    done(answer);
}

void ErrorDetailsDialog::keyPressEvent(QKeyEvent* event) {
    // F1 stops here. Other keys go on to QDialog, which turns Escape into reject() and Enter into
    // a press of the default button.
    if (event->key() == Qt::Key_F1) {
        DisplayHelpTopic(this, kErrorDetailsHelpId, HELP_CONTEXT);
        return;
    }
    QDialog::keyPressEvent(event);
}

void ErrorDetailsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forceForeground(this);
}

ErrorMaskDialog::ErrorMaskDialog(const ui::ErrorDialogRequest& request, QWidget* parent)
    : QDialog(parent), request_(request) {
    setObjectName(QStringLiteral("ErrorMaskDialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(dialogFont());
    const hv::ErrorMaskTexts t = hv::errorMaskTexts(request);
    setWindowTitle(toQt(t.caption));
    const DialogUnits du(font());
    const int width = du.x(279);
    const int margin = du.x(10);
    const int textWidth = width - 2 * margin;
    // The band height is needed by the icon and headline geometry below and again in paintEvent(),
    // so it is kept as a member.
    bandHeight_ = du.y(47);

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize, iconSize));
    // Centres the icon in the band: a band of 80 pixels and an icon of 32 give a top of (80 - 32)
    // / 2 = 24.
    icon_->setGeometry(margin, (bandHeight_ - iconSize) / 2, iconSize, iconSize);

    headline_ = new QLabel(toQt(t.headline), this);
    headline_->setObjectName(QStringLiteral("headline"));
    QFont bold = font();
    bold.setBold(true);
    headline_->setFont(bold);
    headline_->setWordWrap(true);
    const int headLeft = margin + iconSize + du.x(8);
    headline_->setGeometry(headLeft, du.y(4), width - headLeft - margin, bandHeight_ - du.y(8));

    // The texts below the band follow one another at their wrapped heights; a
    // larger font than the dialog units assume makes the dialog taller, never cut.
    int y = bandHeight_ + du.y(5);
    // Puts a label at the running y and moves y past it, so the order of the calls is the order on
    // screen. With y at 85, a height of 30 and a gap of 7, the next text starts at 122. Wrapping
    // is switched on first because the height depends on it; sizeHint() steps in when there is no
    // height for the width.
    auto place = [&](QLabel* label, int gapAfter) {
        label->setWordWrap(true);
        const int height = label->heightForWidth(textWidth) > 0 ? label->heightForWidth(textWidth)
                                                                : label->sizeHint().height();
        label->setGeometry(margin, y, textWidth, height);
        y += height + gapAfter;
    };

    advice_ = new QLabel(toQt(t.advice), this);
    advice_->setObjectName(QStringLiteral("advice"));
    place(advice_, du.y(4));

    link_ = new HvLabel(toQt(t.link), this);
    link_->setObjectName(QStringLiteral("detailsLink"));
    // The link is one unwrapped line of font height, so it is placed by hand and y is advanced
    // here instead of in place().
    link_->setGeometry(margin, y, textWidth, QFontMetrics(font()).height() + 2);
    y += link_->height() + du.y(4);
    link_->SetLink(true, 1)
        .SetTextColor(hv::rgb(0, 0, 150))
        .SetFontUnderline(true)
        .SetLinkCursor(true)
        .SetTransparent(true);
    // The label emits linkNotify from its mouse press handler, so the details dialog runs its
    // modal loop inside that press.
    connect(link_, &HvLabel::linkNotify, this, [this](int) { openDetails(); });

    shareLine_ = new QLabel(toQt(t.shareLine), this);
    shareLine_->setObjectName(QStringLiteral("shareLine"));
    QFont share = font();
    share.setFamily(QStringLiteral("Arial"));
    // Set before place(), which measures the label with the font it has at that moment.
    shareLine_->setFont(share);
    place(shareLine_, du.y(2));

    report_ = new QLabel(toQt(t.report), this);
    report_->setObjectName(QStringLiteral("report"));
    place(report_, du.y(6));

    // The buttons sit at 138 dialog units or lower: if that is 224 pixels, texts ending at 200
    // leave them at 224, while texts ending at 260 push them to 260.
    const int buttonTop = std::max(y, du.y(138));
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setGeometry(du.x(163), buttonTop, du.x(50), du.y(14));
    share_ = new QPushButton(QStringLiteral("&Share the Report"), this);
    share_->setObjectName(QStringLiteral("share"));
    share_->setGeometry(du.x(95), buttonTop, du.x(64), du.y(14));
    share_->setDefault(true);
    share_->setFocus();
    // The height can be fixed only now, since it follows from where the texts ended.
    setFixedSize(width, buttonTop + du.y(14) + du.y(6));
    connect(close_, &QPushButton::clicked, this, [this] { end(ui::IDOK); });
    connect(share_, &QPushButton::clicked, this, [this] { end(ui::IDOK); });
}

// The dialog lives on the stack and details_ points to it just while exec() runs, so details()
// gives null before and after.
int ErrorMaskDialog::openDetails() {
    ErrorDetailsDialog details(request_, this);
    details_ = &details;
    details.exec();
    details_ = nullptr;
    const int answer = details.answer();
    // A result of zero keeps this dialog open; another value closes it with that value. The local
    // variable hides the method of the same name, hence this->.
    if (const int end = hv::errorMaskAfterDetails(answer)) this->end(end);
    return answer;
}

void ErrorMaskDialog::end(int answer) {
    answer_ = answer;
    done(answer);
}

void ErrorMaskDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        DisplayHelpTopic(this, kErrorMaskHelpId, HELP_CONTEXT);
        return;
    }
    QDialog::keyPressEvent(event);
}

void ErrorMaskDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forceForeground(this);
}

void ErrorMaskDialog::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Qt paints a parent before its children, so the white band ends up behind the icon and the
    // headline.
    painter.fillRect(QRect(0, 0, width(), bandHeight_), Qt::white);
    QDialog::paintEvent(event);
}

}  // namespace qtui

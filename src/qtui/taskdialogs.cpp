#include "qtui/taskdialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "platform/clock.h"
#include "qtui/windows.h"
#include "runtime/globals.h"
#include "runtime/syshelp.h"
#include "ui/interaction.h"

namespace qtui {

namespace {

constexpr int kHelpTopic = 131372;

// A cell's text without its markup bytes (bold, italic, marked and the like).
QString plainCell(const std::string& cell) {
    std::string out;
    for (char c : cell)
        if (static_cast<unsigned char>(c) >= 32) out += c;
    return QString::fromStdString(out);
}

QRect toQRect(const ListRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

ConflictListDialog::ConflictListDialog(TaskTrackingClient* tracker, const TaskTableElement& startingRow,
                                       bool lockOut, QWidget* parent)
    : QDialog(parent ? parent : findModalParent()),
      tracker_(tracker),
      rows_(0, false),
      // The first tick refreshes at once, then every five seconds.
      refresh_(platform::clock().tickCount64() - TaskListRefresh::kIntervalMs),
      lockOut_(lockOut) {
    setObjectName(QStringLiteral("ConflictListDialog"));
    const ConflictListTexts texts = conflictListTexts(startingRow, lockOut);
    setWindowTitle(QString::fromStdString(texts.windowTitle));

    title_ = new QLabel(QString::fromStdString(texts.title), this);
    title_->setAlignment(Qt::AlignCenter);
    QFont heading = font();
    heading.setPointSizeF(heading.pointSizeF() * 1.5);
    heading.setWeight(QFont::Black);
    title_->setFont(heading);
    headingPoints_ = heading.pointSizeF();
    note_ = new QLabel(QString::fromStdString(texts.note), this);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("TaskList"));
    list_->setColumnCount(5);
    list_->setHeaderLabels(QString::fromLatin1(kTaskListHeader).split(QLatin1Char('|')));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAllColumnsShowFocus(true);
    const QFontMetrics metrics(list_->font());
    const int average = metrics.averageCharWidth();
    // The widths follow the list's width specification "T8|A18|T10|A18|X35".
    const int widths[] = {8, 18, 10, 18, 35};
    for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, widths[i] * average + 8);

    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ConflictListDialog::reject);
    // The broadcast needs the database server's install monitor.
    if (!gv->gvServerName.empty()) {
        notify_ = new QPushButton(QStringLiteral("&Notify Users"), this);
        notify_->setDefault(true);
        connect(notify_, &QPushButton::clicked, this, &ConflictListDialog::notifyUsers);
    }

    rows_.conflictsMode = tracker_ != nullptr;
    rows_.startingRow = startingRow;
    if (rows_.listChanged(false, 0, tracker_) == 1) {
        doneAtStart_ = true;
        return;
    }
    showRows();

    layoutReady_ = true;
    resize(600, 360);
    layOut();
    cancel_->setFocus();

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &ConflictListDialog::onTimer);
    timer_->start();
}

ConflictListDialog::~ConflictListDialog() = default;

int ConflictListDialog::run() {
    if (doneAtStart_) return ui::IDOK;
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

void ConflictListDialog::showRows() {
    // The rows that were selected stay selected when they are still there.
    std::vector<TaskTableElement> selected;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        const int index = list_->indexOfTopLevelItem(item);
        if (index >= 0 && size_t(index) < shown_.size()) selected.push_back(shown_[size_t(index)]);
    }
    list_->clear();
    shown_ = rows_.rows();
    for (size_t i = 0; i < shown_.size(); ++i) {
        QStringList cells;
        for (const std::string& cell : rows_.cells(i)) cells << plainCell(cell);
        auto* item = new QTreeWidgetItem(cells);
        if (shown_[i].m_highlight)
            for (int c = 0; c < 5; ++c) {
                QFont f = item->font(c);
                f.setBold(true);
                item->setFont(c, f);
            }
        list_->addTopLevelItem(item);
        for (const TaskTableElement& s : selected)
            if (s == shown_[i]) item->setSelected(true);
    }
}

void ConflictListDialog::onTimer() {
    if (!tracker_ || busy_) return;
    if (!refresh_.due(platform::clock().tickCount64())) return;
    if (!doAsyncProcess()) return;
    busy_ = true;
    const int result = rows_.listChanged(false, -1, tracker_);
    busy_ = false;
    showRows();
    if (result == 1) noConflicts();
}

void ConflictListDialog::noConflicts() {
    if (timer_) timer_->stop();
    QDialog::done(QDialog::Accepted);
}

void ConflictListDialog::accept() { reject(); }

void ConflictListDialog::reject() {
    if (timer_) timer_->stop();
    QDialog::reject();
}

void ConflictListDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ui::interaction().showHelpTopic(kHelpTopic);
        return;
    }
    // Enter without a default button is the OK command, which cancels.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(notify_ && notify_->isVisible())) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConflictListDialog::notifyUsers() {
    LockoutNotifier* notifier = lockoutNotifier();
    if (!notifier) return;
    notifier->notifyLockout(conflictNotifyList(rows_.startingRow, shown_),
                            TaskTrackingClient::getTaskDesc(rows_.startingRow.m_taskId));
}

void ConflictListDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

void ConflictListDialog::layOut() {
    if (!layoutReady_) return;
    // The note's lines as this font wraps it (the character-count estimate
    // suits a narrower font than ours), at this font's line height.
    const int room = std::max(width(), 400) - 22;
    const QFontMetrics noteMetrics(note_->font());
    const int lines =
        noteMetrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, note_->text()).height() /
        noteMetrics.lineSpacing();
    const ConflictListLayout l =
        conflictListLayoutLines(width(), height(), lines, noteMetrics.lineSpacing(), notify_ ? 2 : 1);
    title_->setGeometry(toQRect(l.title));
    // The heavy title keeps to its line: a narrow window takes a smaller size.
    QFont heading = title_->font();
    heading.setPointSizeF(headingPoints_);
    while (heading.pointSizeF() > 6 &&
           QFontMetrics(heading).horizontalAdvance(title_->text()) > l.title.width())
        heading.setPointSizeF(heading.pointSizeF() - 0.5);
    title_->setFont(heading);
    note_->setGeometry(toQRect(l.note));
    list_->setGeometry(toQRect(l.list));
    cancel_->setGeometry(toQRect(l.buttons[0]));
    if (notify_) notify_->setGeometry(toQRect(l.buttons[1]));
}

// ---------------------------------------------------------------------------

int QtTaskDialogs::conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t, int mode,
                                const void* owner) {
    // Mode 1 is the lock-out wait of an exclusive task.
    ConflictListDialog dialog(&tracker, row, mode == 1, widgetFromHandle(owner));
    return dialog.run();
}

void QtTaskDialogs::activeUserList(int mode, const void* parent) { headless_.activeUserList(mode, parent); }

void QtTaskDialogs::postClose(const void*) {
    if (!closeOwner) return;
    QTimer::singleShot(0, qApp, [close = closeOwner] { close(); });
}

}  // namespace qtui

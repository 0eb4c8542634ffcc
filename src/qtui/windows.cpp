/*
 * Remembers the main window, picks the owner for a new modal box and shows Qt widgets to the
 * true-modal bookkeeping as plain handles. A handle is a widget's address: each QtModalWindows
 * query passes it to widgetFromHandle(), which compares it with the live widgets before anything
 * is read through it, and answers false when none matches.
 */
#include "qtui/windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QThread>

#include "dialogs/pump.h"

namespace qtui {

namespace {

// A QPointer turns null by itself when the widget is destroyed, so mainWindow() has to be tested
// at each use.
QPointer<QWidget>& mainWindowSlot() {
    static QPointer<QWidget> window;
    return window;
}

bool onUiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// inherits() compares class names as text, so renaming the tool-tip class means changing the name
// here as well.
bool isToolTip(const QWidget* w) {
    return w->windowType() == Qt::ToolTip || w->inherits("qtui::ToolTipWindow") || w->inherits("QTipLabel");
}

// A pop-up that may own a modal box: an owned top-level window that is shown,
// enabled, has an area and is no tool tip.
bool usablePopup(const QWidget* w) {
    return w->isWindow() && w->parentWidget() != nullptr && w->isEnabled() && w->isVisible() &&
           w->width() > 0 && w->height() > 0 && !isToolTip(w);
}

}  // namespace

void setMainWindow(QWidget* window) { mainWindowSlot() = window; }
QWidget* mainWindow() { return mainWindowSlot().data(); }

QWidget* widgetFromHandle(const void* handle) {
    if (handle == nullptr || !qApp) return nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (static_cast<const void*>(w) == handle) return w;
    return nullptr;
}

bool isAncestor(const QWidget* window, const QWidget* ancestor) {
    if (!window || !ancestor || window == ancestor) return false;
    for (const QWidget* p = window->parentWidget(); p; p = p->parentWidget())
        if (p == ancestor) return true;
    return false;
}

QWidget* findModalParent(QWidget* window) {
    if (!qApp) return nullptr;
    if (!window) window = QApplication::activeWindow();
    if (!window) window = mainWindow();
    if (!window) return nullptr;
    QWidget* candidate = window->window();
    // The last active pop-up of that window.
    QWidget* active = QApplication::activeWindow();
    // An active pop-up nested several levels down becomes the starting point at once.
    if (active && isAncestor(active, candidate) && usablePopup(active)) candidate = active;
    // Each round steps to a window owned, directly or not, by the current one, so the search ends:
    // from a main window with a dialog that has its own sub-dialog it arrives at the sub-dialog.
    // Among sibling pop-ups the first in Qt's list wins.
    for (;;) {
        QWidget* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != candidate && usablePopup(w) && isAncestor(w, candidate)) {
                found = w;
                break;
            }
        }
        if (!found) return candidate;
        candidate = found;
    }
}

void enableFrame(QWidget* frame, bool enable, bool showOrHide) {
    if (!frame || !frame->parentWidget()) return;
    const QRect area = frame->geometry();
    for (QObject* o : frame->parentWidget()->children()) {
        QWidget* w = qobject_cast<QWidget*>(o);
        // Both rectangles are relative to the same parent. With a frame at x 10 and width 100, a
        // control at x 90 and width 30 sticks out and is left alone. The frame contains itself, so
        // it is switched too.
        if (!w || w->isWindow() || !area.contains(w->geometry())) continue;
        w->setEnabled(enable);
        if (showOrHide) w->setVisible(enable);
    }
}

bool isBadWindowPos(const QRect& windowRect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect virtualScreen = screen ? screen->virtualGeometry() : QRect();
    const int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The leading :: reaches the global check; without it the name would lead back to this
    // function.
    return ::isBadWindowPos(fromQRect(windowRect), fromQRect(virtualScreen), caption);
}

void forceForeground(QWidget* dialog) {
    if (!dialog) return;
    for (QWidget* w = dialog->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w->isMinimized())
            w->showNormal();
        else if (!w->isVisible())
            w->show();
    }
    // Raised after the loop, so that an owner shown there does not end up in front.
    dialog->raise();
    dialog->activateWindow();
}

std::vector<ModalWindowSystem::Window> QtModalWindows::threadWindows() {
    std::vector<Window> out;
    // Widgets may be touched only on the user-interface thread; other threads get an empty list.
    if (!onUiThread()) return out;
    // Tool tips, menus and the help viewer stay usable: help must work while
    // a window is truly modal.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!isToolTip(w) && !w->inherits("QMenu") && !w->inherits("qtui::HelpWindow")) out.push_back(w);
    return out;
}

bool QtModalWindows::exists(Window w) { return widgetFromHandle(w) != nullptr; }

bool QtModalWindows::isEnabled(Window w) {
    QWidget* widget = widgetFromHandle(w);
    return widget && widget->isEnabled();
}

bool QtModalWindows::isChild(Window w) {
    QWidget* widget = widgetFromHandle(w);
    // An owned dialog has a parent but is a window of its own, so hasParent() is true for it and
    // this is false.
    return widget && !widget->isWindow();
}

bool QtModalWindows::hasParent(Window w) {
    QWidget* widget = widgetFromHandle(w);
    return widget && widget->parentWidget() != nullptr;
}

bool QtModalWindows::isMainWindow(Window w) {
    QWidget* widget = widgetFromHandle(w);
    return widget && widget == mainWindow();
}

void QtModalWindows::enable(Window w, bool on) {
    if (QWidget* widget = widgetFromHandle(w)) widget->setEnabled(on);
}

}  // namespace qtui

// Window helpers over Qt widgets: the main window, the window that is to own a
// new modal box, the thread's windows for the true-modal bookkeeping, frames
// of controls, and saved window positions.
#pragma once

#include <QRect>
#include <QWidget>

#include "qtui/text.h"
#include "ui/modalwindows.h"

namespace qtui {

// The application's main window (not owned); null when there is none.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// The live widget behind a handle the core passed on, or null when the handle
// names no widget that still exists.
QWidget* widgetFromHandle(const void* handle);

// True when the ancestor is found by climbing the window's parents; false when
// either is missing or both are the same window.
bool isAncestor(const QWidget* window, const QWidget* ancestor);

// The window that should own a new modal box so that it shows above the pop-up
// the user is looking at: from the given window (else the active window, else
// the main window) up to its top-level window, then down through visible,
// enabled, owned pop-ups. Tool tips never own a box.
QWidget* findModalParent(QWidget* window = nullptr);

// Enables or disables every control of the frame's parent that lies wholly
// inside the frame (the frame included), and shows or hides them when asked.
void enableFrame(QWidget* frame, bool enable, bool showOrHide);

// isBadWindowPos over the screens the application has.
bool isBadWindowPos(const QRect& windowRect);

// Shows a dialog and every window above it, and brings it to the front.
void forceForeground(QWidget* dialog);

// The Qt widgets as the true-modal bookkeeping sees windows: the top-level
// widgets, when called on the user-interface thread.
class QtModalWindows : public ModalWindowSystem {
public:
    std::vector<Window> threadWindows() override;
    bool exists(Window w) override;
    bool isEnabled(Window w) override;
    bool isChild(Window w) override;
    bool hasParent(Window w) override;
    bool isMainWindow(Window w) override;
    void enable(Window w, bool on) override;
};

}  // namespace qtui

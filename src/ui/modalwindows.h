// The toolkit's windows as modal handling sees them: the calling thread's
// top-level windows, which of them are enabled, and switching them on and off.
// The toolkit installs its window system; without one there are no windows.
#pragma once

#include <vector>

class ModalWindowSystem {
public:
    using Window = const void*;
    virtual ~ModalWindowSystem() = default;
    // The top-level windows of the calling thread.
    virtual std::vector<Window> threadWindows() = 0;
    virtual bool exists(Window w) = 0;
    virtual bool isEnabled(Window w) = 0;
    virtual bool isChild(Window w) = 0;
    virtual bool hasParent(Window w) = 0;  // owned by another window
    virtual bool isMainWindow(Window w) = 0;
    virtual void enable(Window w, bool on) = 0;
};

// Installs the window system (not owned); null removes it.
void setModalWindowSystem(ModalWindowSystem* windows);
ModalWindowSystem* modalWindowSystem();

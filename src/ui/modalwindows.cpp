/*
 * Keeps the installed window system in one atomic pointer, null until set, readable from any
 * thread.
 */
#include "ui/modalwindows.h"

#include <atomic>

namespace {

std::atomic<ModalWindowSystem*> installedWindows{nullptr};

}  // namespace

void setModalWindowSystem(ModalWindowSystem* windows) { installedWindows.store(windows); }
ModalWindowSystem* modalWindowSystem() { return installedWindows.load(); }

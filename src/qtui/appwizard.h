// The Qt wizard as the program's start-up runs it: the application's main
// window while it lives, the owner of the task tracking's messages and
// dialogs, and the window the task dialogs close when others reset the run.
#pragma once

#include <memory>

#include "wizard/appstart.h"

namespace qtui {

class ConvWizard;
class QtTaskDialogs;

class QtAppWizard : public AppWizard {
public:
    // The dialogs (may be null) close this wizard from now on.
    QtAppWizard(std::unique_ptr<ConvWizard> wizard, QtTaskDialogs* taskDialogs);
    ~QtAppWizard() override;
    QtAppWizard(const QtAppWizard&) = delete;
    QtAppWizard& operator=(const QtAppWizard&) = delete;

    ConvSheet& sheet() override;
    ConvSheetView& sheetView() override;
    // The wizard's widget.
    const void* ownerWindow() override;
    bool start() override;
    int exec() override;

    ConvWizard& wizard() { return *wizard_; }

private:
    std::unique_ptr<ConvWizard> wizard_;
    QtTaskDialogs* taskDialogs_;
};

}  // namespace qtui

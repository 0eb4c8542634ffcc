#include "qtui/appwizard.h"

#include <QPointer>

#include "qtui/convwizard.h"
#include "qtui/taskdialogs.h"
#include "qtui/windows.h"

namespace qtui {

QtAppWizard::QtAppWizard(std::unique_ptr<ConvWizard> wizard, QtTaskDialogs* taskDialogs)
    : wizard_(std::move(wizard)), taskDialogs_(taskDialogs) {
    // Windows opened without an owner of their own (the conflicting
    // activities of the conversion's task, the active-user list) come up over
    // the wizard.
    setMainWindow(wizard_.get());
    // A run that others reset closes the wizard as its Close button does: a
    // running conversion is not stopped by it.
    if (taskDialogs_)
        taskDialogs_->closeOwner = [window = QPointer<ConvWizard>(wizard_.get())] {
            if (window) window->close();
        };
}

QtAppWizard::~QtAppWizard() {
    if (taskDialogs_) taskDialogs_->closeOwner = nullptr;
    if (mainWindow() == wizard_.get()) setMainWindow(nullptr);
}

ConvSheet& QtAppWizard::sheet() { return wizard_->sheet(); }

ConvSheetView& QtAppWizard::sheetView() { return *wizard_; }

const void* QtAppWizard::ownerWindow() { return static_cast<const QWidget*>(wizard_.get()); }

bool QtAppWizard::start() { return wizard_->start(); }

int QtAppWizard::exec() {
    wizard_->show();
    return wizard_->exec();
}

}  // namespace qtui

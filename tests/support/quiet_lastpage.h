// The last page's view for a conversion run without windows: it shows nothing
// and only notes that the wizard was told to end.
#pragma once

#include <string>

#include "wizard/lastpage.h"

struct QuietLastPageView : LastPageView {
    void setTitle(const std::string&) override {}
    void setBackupText(const std::string&) override {}
    bool skipBackupChecked() override { return false; }
    void setSkipBackupChecked(bool) override {}
    void hideBackupControls() override {}
    void setWizardButtons(int) override {}
    void setNextText(const std::string&) override {}
    void enableCancel(bool) override {}
    bool sheetEnabled() override { return true; }
    void setSheetEnabled(bool) override {}
    void endWizard() override { ended = true; }
    bool ended = false;
};

// What the tests of the Qt wizard share beside the stand-ins: the first page
// answered as its update check returns, and the files in which two pictures
// of a folder differ.
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "qtui/convwizard.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/qt_app.h"
#include "ui/interaction.h"
#include "wizard/status.h"
#include "wizard_stubs.h"

namespace qtui_test {

// The set-up the tests of the whole Qt wizard share: an engine folder entered
// as the conversion's user, and the installed systems and the phone page's
// need put back as they were after each test.
class WizardFolderTest : public testsupport::EngineFolderTest {
protected:
    static void SetUpTestSuite() { app(); }
    void SetUp() override {
        EngineFolderTest::SetUp();
        handler_.endOnFatalCodes();
        ::unsetenv("whviOpt");
        saved_ = {gv->gvWBInstalled, gv->gvKQInstalled, gv->gvAPInstalled, gv->gvTRInstalled};
        gv->gvUserId = "MIGRAT16";
        gv->gvUserName = "Migrata";
    }
    void TearDown() override {
        gvPhonePageNeeded = 0;
        gv->gvWBInstalled = saved_[0];
        gv->gvKQInstalled = saved_[1];
        gv->gvAPInstalled = saved_[2];
        gv->gvTRInstalled = saved_[3];
        EngineFolderTest::TearDown();
    }

private:
    std::array<int32_t, 4> saved_{};
};

// Fires the first page's check and polls it until it has its answer.
inline void answerFirstPage(qtui::ConvWizard& wizard) {
    qtui::QtFirstPage* page = wizard.firstPage();
    page->logic().OnTimer(1);
    for (int i = 0; i < 200 && !page->logic().answered(); ++i) {
        waitForUpdateChecks();
        ui::interaction().doEvents();
        page->logic().OnTimer(2);
    }
    ASSERT_TRUE(page->logic().answered());
    QCoreApplication::processEvents();
}

// Billing's version-15 settings file with phone 4 renamed "Mobile", so that
// the wizard shows its phone page.
inline std::string renamedPhoneLabels() {
    std::string custom(9087, '\0');
    custom.replace(0, 6, "HVIV15");
    custom.replace(36, 6, "OFFICE");
    custom.replace(49, 4, "HOME");
    custom.replace(62, 3, "FAX");
    custom.replace(75, 6, "Mobile");
    return custom;
}

// The names whose bytes differ between two pictures of a folder, or that
// only one of them holds.
inline std::vector<std::string> differing(const std::map<std::string, std::string>& a,
                                          const std::map<std::string, std::string>& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names.push_back(name);
    return names;
}

}  // namespace qtui_test

/*
 * Checks the error dialogs through the values that hv functions return for a
 * ui::ErrorDialogRequest: captions, headline, report text, version fields and the code left after
 * the details are closed. The first two tests start from request() and override single fields of
 * it. Both also write program globals through gv and put the old values back at the end, so tests
 * that run later see them unchanged.
 */
#include "dialogs/errdlg.h"

#include <gtest/gtest.h>

#include "runtime/globals.h"

namespace {

ui::ErrorDialogRequest request(unsigned flags) {
    ui::ErrorDialogRequest r;
    r.title = "Migrata Fatal Error";
    r.number = "1020-5-2";
    r.flags = flags;
    r.fileName = "KQSYSTEM\\KQCLIENT.DAT";
    r.message = "Error 1020-5-2 Error Opening File has occurred\r\n";
    r.traceback = "LastPage::OnWizardNext\r\n";
    r.appName = "  Migrata ";
    return r;
}

TEST(ErrorDialogs, SimplifiedDialogTextsNameTheApplication) {
    // The request's name, trimmed, else the running program's.
    struct Case {
        const char* appName;
        int programId;
        bool fromProgram;
        // Null in the rows with fromProgram set, where the expected name comes from
        // getProgramName() under that row's programId.
        const char* shown;
    } cases[] = {
        {"  Migrata ", 4, false, "Migrata"},
        {"Vanto", 20, false, "Vanto"},
        {"", 20, true, nullptr},
        {" \t", 4, true, nullptr},
    };
    const int saved = gv->gvProgramId;
    for (const Case& c : cases) {
        gv->gvProgramId = c.programId;
        ui::ErrorDialogRequest r = request(0);
        r.appName = c.appName;
        const std::string app = c.fromProgram ? getProgramName() : c.shown;
        EXPECT_EQ(hv::errorDialogAppName(r), app);
        const hv::ErrorMaskTexts t = hv::errorMaskTexts(r);
        EXPECT_EQ(t.caption, r.title);
        // rfind from position 0 can match only at the very start, so a result of 0 means the
        // headline begins with the name.
        EXPECT_EQ(t.headline.rfind(app + " has encountered a problem", 0), 0u) << t.headline;
        EXPECT_NE(t.report.find("Help make " + app + " more reliable"), std::string::npos) << t.report;
    }
    gv->gvProgramId = saved;
}

TEST(ErrorDialogs, DetailsFollowTheRowFlags) {
    // The two bits act independently: 0x400 adds Retry and Ignore, 0x4000 turns Close into
    // Terminate, and 0x4400 is both together.
    struct Case {
        unsigned flags;
        bool retryIgnore;
        const char* close;
    } cases[] = {
        {0, false, "&Close"},
        {0x400, true, "&Close"},
        {0x4000, false, "&Terminate"},
        {0x4400, true, "&Terminate"},
    };
    for (const Case& c : cases) {
        hv::ErrorDetailsTexts t = hv::errorDetailsTexts(request(c.flags));
        EXPECT_EQ(t.retryIgnore, c.retryIgnore) << c.flags;
        EXPECT_EQ(t.closeCaption, c.close) << c.flags;
        EXPECT_EQ(t.number, "1020-5-2");
        EXPECT_EQ(t.fileName, "KQSYSTEM\\KQCLIENT.DAT");
    }
    // Release and version come from the program's globals unless the request names them.
    const std::string savedDate = gv->gvReleaseDate, savedVersion = gv->gvVersionNumber;
    gv->gvReleaseDate = "03/15/24";
    gv->gvVersionNumber = "16.1.2.1084";
    hv::ErrorDetailsTexts t = hv::errorDetailsTexts(request(0));
    EXPECT_EQ(t.releaseDate, "03/15/24");
    EXPECT_EQ(t.version, "16.1.2.1084");
    ui::ErrorDialogRequest named = request(0);
    named.versionNumber = "16.0";
    EXPECT_EQ(hv::errorDetailsTexts(named).version, "16.0");
    gv->gvReleaseDate = savedDate;
    gv->gvVersionNumber = savedVersion;
}

// A result of 0 keeps the simplified dialog up; the other two codes pass through as its own
// answer.
TEST(ErrorDialogs, OnlyRetryAndIgnoreEndTheSimplifiedDialog) {
    EXPECT_EQ(hv::errorMaskAfterDetails(ui::IDOK), 0);
    EXPECT_EQ(hv::errorMaskAfterDetails(ui::IDCANCEL), 0);
    EXPECT_EQ(hv::errorMaskAfterDetails(ui::IDRETRY), ui::IDRETRY);
    EXPECT_EQ(hv::errorMaskAfterDetails(ui::IDIGNORE), ui::IDIGNORE);
}

}  // namespace

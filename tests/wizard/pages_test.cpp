// The installation page's lines and gate, its phone-page decision over the
// billing settings file, and the phone page's choices.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "records/address.h"
#include "runtime/globals.h"
#include "wizard/installpage.h"
#include "wizard/phonepage.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

// Records what the installation page tells its view, so the tests can check it without a real
// sheet. It answers just one question itself, the page count.
struct FakeInstallView : InstallPageView {
    // Keyed by the line's place on the page; the pair holds the text and whether the line is
    // enabled (false is grey).
    std::map<int, std::pair<std::string, bool>> lines;
    std::map<int, std::string> statStr;
    // The count starts at 5, the sheet before the phone page is taken out. The value -1 in buttons
    // means no flags were set yet.
    int buttons = -1, cancels = 0, pages = 5, trackingRestarts = 0;
    std::string nextText, heading;
    std::vector<int> removed;
    void setHeading(const std::string& text) override { heading = text; }
    void setLine(int line, const std::string& text, bool enabled) override { lines[line] = {text, enabled}; }
    void setWizardButtons(int flags) override { buttons = flags; }
    void setNextText(const std::string& text) override { nextText = text; }
    void setStatStr(int system, const std::string& text) override { statStr[system] = text; }
    void postCancel() override { ++cancels; }
    int pageCount() override { return pages; }
    void removePage(int index) override {
        removed.push_back(index);
        // The count must really drop, since a second Next relies on finding four pages to know
        // that the phone page is already gone.
        --pages;
    }
    void restartFeatureTracking() override { ++trackingRestarts; }
};

// A version-15 settings record with the given phone labels at their places.
std::string v15Custom(const std::array<std::string, 4>& labels) {
    // The record has exactly the version-15 length and is zero-filled, so a label shorter than its
    // slot is followed by zero bytes.
    std::string b(size_t(CUSTOM_V15_RECORD_LENGTH), '\0');
    b.replace(0, 7, "VANT14A");
    // The slots are 13 bytes apart, and 75 + 13 = 88 is where E-MAIL goes. A label over 13 bytes
    // would have its tail overwritten by the next write.
    const size_t at[4] = {36, 49, 62, 75};
    // Each replace takes out as many bytes as it puts in, so the record keeps its length and the
    // later offsets stay right.
    for (int i = 0; i < 4; ++i) b.replace(at[i], labels[size_t(i)].size(), labels[size_t(i)]);
    b.replace(88, 6, "E-MAIL");
    return b;
}

// Both the phone flag and the four labels are globals, so they are put back to their defaults
// before and after each test; otherwise one test's renamed label would decide another's phone
// page.
class InstallPageTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        gvPhonePageNeeded = 0;
        for (int i = 0; i < 4; ++i) wbPhoneLabel(i) = kDefaultPhoneLabels[i];
    }
    void TearDown() override {
        gvPhonePageNeeded = 0;
        for (int i = 0; i < 4; ++i) wbPhoneLabel(i) = kDefaultPhoneLabels[i];
        WizardTest::TearDown();
    }
    // Binary mode keeps line ends as they are, for a byte-for-byte comparison. A file that cannot
    // be opened reads as an empty string, so absence has to be checked with exists().
    std::string read(const std::string& rel) {
        std::ifstream in(native(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Declared before page_, because members are built in declaration order and page_ is given
    // this view when it is built.
    FakeInstallView view_;
    InstallPage page_{view_};
};

TEST_F(InstallPageTest, LinesSayEachSystemsStatusGreyTheUninstalledAndReachTheSheet) {
    // Each system gets a different status, so a line showing another system's text or status would
    // be caught.
    gvConvStatSC = 4;
    gvConvStatKQ = 16;
    gvConvStatWB = 2;
    gvConvStatGL = 128;
    gvConvStatAP = 64;
    gvConvStatTR = 32;
    EXPECT_TRUE(page_.OnInitDialog());
    ASSERT_EQ(view_.lines.size(), 6u);
    EXPECT_EQ(view_.lines[0].first, "System Configuration files will be converted to Version 16.");
    EXPECT_EQ(view_.lines[1].first, "Docketra data not found, will not be converted.");
    EXPECT_EQ(view_.lines[2].first, "Vanto Billing Software has already been converted to Version 16.");
    EXPECT_EQ(view_.lines[3].first, "Vanto General Ledger Software is not installed.");
    EXPECT_EQ(view_.lines[4].first,
              "Vanto Accounts Payable Software will not be converted. Version 16 is not installed.");
    EXPECT_EQ(view_.lines[5].first,
              "Vanto Trust Accounting Software data is for a version later than Version 16.");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(view_.lines[i].second, i != 3) << i;
    // The sheet keeps each line under its system's number, not the line's place.
    EXPECT_EQ(view_.statStr[1], view_.lines[2].first);
    EXPECT_EQ(view_.statStr[2], view_.lines[1].first);
    EXPECT_EQ(view_.statStr[6], view_.lines[4].first);
    EXPECT_EQ(view_.statStr[5], view_.lines[5].first);
    EXPECT_EQ(installLineText("Docketra", 8),
              "Docketra will not be converted. Other conversions must be done.");
    EXPECT_EQ(installLineText("Docketra", 1), "Docketra will not be converted. Version 16 is not installed.");
    // A status with no wording of its own gives the bare program name.
    EXPECT_EQ(installLineText("Docketra", 256), "Docketra");
}

// The heading says the programs will be converted only when one of them will.
TEST_F(InstallPageTest, TheHeadingPromisesAConversionOnlyWhenThereIsOne) {
    const struct {
        std::map<int, int32_t> stats;  // the rest are not installed
        const char* heading;
    } cases[] = {
        {{}, "None of the following programs will be converted to Version 16:"},
        {{{0, 2}, {1, 2}, {2, 16}}, "None of the following programs will be converted to Version 16:"},
        {{{0, 4}, {1, 2}}, "The following programs will be converted to Version 16:"},
        {{{5, 4}}, "The following programs will be converted to Version 16:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stats));
        // Clears what the previous case left, since the statuses are global and a case lists only
        // the systems it sets. The numbers in use skip 3.
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        for (const auto& [system, status] : c.stats) *convStatWord(system) = status;
        FakeInstallView view;
        InstallPage page(view);
        EXPECT_TRUE(page.OnInitDialog());
        EXPECT_EQ(view.heading, c.heading);
    }
}

// Next returns -1 to stay on the page and 0 to go on. One system to convert is not enough: an
// already converted one (2) beside it refuses the whole run, while one without data (16) does not.
TEST_F(InstallPageTest, TheGateRefusesNothingToConvertAndAnyUnconvertibleSystem) {
    struct Case {
        std::map<int, int32_t> stats;  // the rest are not installed
        int result;
        const char* message;  // the start of the message shown, or null
    } cases[] = {
        {{}, -1, "There is no data that requires conversion."},
        {{{0, 16}, {1, 16}}, -1, "There is no data that requires conversion."},
        {{{0, 4}, {1, 2}},
         -1,
         "There is data that cannot be converted.  Please contact Technical Support at "},
        {{{0, 4}, {2, 1}}, -1, "There is data that cannot be converted."},
        {{{0, 4}, {4, 8}}, -1, "There is data that cannot be converted."},
        {{{0, 4}, {5, 32}}, -1, "There is data that cannot be converted."},
        {{{0, 4}, {6, 64}}, -1, "There is data that cannot be converted."},
        {{{0, 4}, {2, 4}, {4, 16}}, 0, nullptr},
        {{{0, 4}}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stats));
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        for (const auto& [system, status] : c.stats) *convStatWord(system) = status;
        // Messages pile up in the shared ui_, so without this the count of one below would include
        // earlier cases.
        ui_.clear();
        FakeInstallView view;
        InstallPage page(view);
        // Next is called without OnInitDialog, so the gate has to work from the status words and
        // not from lines already shown.
        EXPECT_EQ(page.OnWizardNext(), c.result);
        if (c.message) {
            ASSERT_EQ(ui_.messages().size(), 1u);
            // With a start position of 0, rfind can match only at the very beginning, so this
            // tests a prefix; the message may go on after it.
            EXPECT_EQ(ui_.messages()[0].text.rfind(c.message, 0), 0u) << ui_.messages()[0].text;
            EXPECT_EQ(view.cancels, 1);
            // Feature tracking restarts only once the gate is passed; a refusal posts one cancel
            // instead.
            EXPECT_EQ(view.trackingRestarts, 0);
        } else {
            EXPECT_TRUE(ui_.messages().empty());
            EXPECT_EQ(view.cancels, 0);
            EXPECT_EQ(view.trackingRestarts, 1);
        }
    }
}

// The refusal names each file whose version mark refuses its system, so that
// the one damaged or already converted file can be found.
TEST_F(InstallPageTest, TheRefusalNamesTheFileWhoseVersionMarkRefusesIt) {
    // The named text includes the line break and tab, so each file has to stand on an indented
    // line of its own below the refusal.
    const struct {
        int system;
        int32_t status;
        const char* file;
        const char* bytes;
        const char* named;
    } cases[] = {
        {5, CONV_STAT_UNKNOWN, "f9config.dat", "HVI", "\r\n\tf9config.dat: its version cannot be recognised"},
        {1, CONV_STAT_DONE, "w9custom.dat", "HVIV16", "\r\n\tw9custom.dat: already converted to version 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        *convStatWord(0) = CONV_STAT_TO_CONVERT;
        *convStatWord(c.system) = c.status;
        // The mark in the file agrees with the status set above: "HVI" carries no version,
        // "HVIV16" carries 16.
        write(c.file, c.bytes);
        ui_.clear();
        FakeInstallView view;
        InstallPage page(view);
        EXPECT_EQ(page.OnWizardNext(), -1);
        ASSERT_EQ(ui_.messages().size(), 1u);
        const std::string text = ui_.messages()[0].text;
        EXPECT_EQ(text.rfind("There is data that cannot be converted.", 0), 0u) << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
    }
}

// Labels are compared without regard to case, so "fax" still counts as the default. The short file
// holds four renamed labels, so it would keep the page if its length were not checked.
TEST_F(InstallPageTest, PhonePageStaysOnlyForConvertedBillingWithARenamedLabel) {
    struct Case {
        const char* name;
        int32_t billing;
        std::string file;  // empty: no settings file
        bool needed;
    } cases[] = {
        {"defaults in mixed case", 4, v15Custom({"Office", "HOME", "fax", "Cellular"}), false},
        {"one label renamed", 4, v15Custom({"OFFICE", "HOME", "FAX", "Mobile"}), true},
        {"renamed but billing not converted", 16, v15Custom({"OFFICE", "HOME", "FAX", "Mobile"}), false},
        {"a version-16 sized file", 4, std::string(9230, 'x'), false},
        {"one byte short", 4, v15Custom({"A", "B", "C", "D"}).substr(1), false},
        {"no settings file", 4, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        // System Configuration is always to be converted here, so the gate lets even the case with
        // billing at 16 through to the phone decision.
        gvConvStatSC = 4;
        gvConvStatWB = c.billing;
        gvPhonePageNeeded = 0;
        // Removes the previous case's file, so that the last case really runs without one.
        std::remove(native("w9custom.dat").c_str());
        if (!c.file.empty()) write("w9custom.dat", c.file);
        FakeInstallView view;
        InstallPage page(view);
        ASSERT_EQ(page.OnWizardNext(), 0);
        EXPECT_EQ(gvPhonePageNeeded, c.needed ? 1 : 0);
        // Index 2 is the phone page's place in the sheet; it is removed exactly when the page is
        // not needed.
        EXPECT_EQ(view.removed, c.needed ? std::vector<int>{} : std::vector<int>{2});
        // The settings file is where it was, byte for byte, and nothing was left beside it.
        if (!c.file.empty()) {
            EXPECT_EQ(read("w9custom.dat"), c.file);
        }
        // With no settings file to begin with, the page must not create one.
        EXPECT_FALSE(exists("w9custom.dat") && c.file.empty());
        EXPECT_FALSE(exists("w9customOld.dat"));
    }
    // The loop never resets the labels, so these are the ones last read from a well-formed file.
    // The files of wrong length and the missing file left them alone; otherwise "D" or "x" could
    // stand here.
    EXPECT_EQ(wbPhoneLabel(3), "Mobile");
    EXPECT_EQ(wbPhoneLabel(0), "OFFICE");
}

TEST_F(InstallPageTest, ThePhoneDecisionIsMadeOnceAndLaterPassesKeepThePages) {
    gvConvStatWB = 4;
    write("w9custom.dat", v15Custom({"OFFICE", "HOME", "FAX", "CELLULAR"}));
    ASSERT_EQ(page_.OnWizardNext(), 0);
    EXPECT_EQ(view_.removed, std::vector<int>{2});
    // Back and Next again: four pages now, so no second removal.
    ASSERT_EQ(page_.OnWizardNext(), 0);
    EXPECT_EQ(view_.removed, std::vector<int>{2});
    // Only the removal happens once; each passed gate restarts the tracking.
    EXPECT_EQ(view_.trackingRestarts, 2);
}

struct FakePhoneView : PhonePageView {
    std::string explanation;
    std::array<std::string, 4> labels;
    std::array<std::vector<std::string>, 4> combos;
    // The value -9 marks a box never set, distinct from a valid index and from the -1 of a failed
    // search.
    std::array<int, 4> selection{-9, -9, -9, -9};
    void setExplanation(const std::string& text) override { explanation = text; }
    void setLabel(int box, const std::string& text) override { labels[size_t(box)] = text; }
    void fillCombo(int box, const std::vector<std::string>& entries) override {
        combos[size_t(box)] = entries;
    }
    void setSelection(int box, int index) override { selection[size_t(box)] = index; }
    void setWizardButtons(int) override {}
    void setNextText(const std::string&) override {}
};

// Inherits the label reset, which these tests need because they change the global labels
// themselves.
class PhonePageTest : public InstallPageTest {};

// The file's labels are only shown, even an empty one, and do not steer the choice: box 0 reads
// "Direct" yet still starts at "Business".
TEST_F(PhonePageTest, DefaultsUntouchedGiveTheDefaultFieldsAndShowTheFileLabels) {
    wbPhoneLabel(0) = "Direct";
    wbPhoneLabel(1) = "";
    FakePhoneView view;
    PhonePage page(view);
    EXPECT_TRUE(page.OnInitDialog());
    ASSERT_EQ(view.combos[1].size(), 19u);
    EXPECT_EQ(view.combos[1].front(), "Assistant");
    EXPECT_EQ(view.combos[1].back(), "TTY/TDD");
    EXPECT_EQ(view.labels[0], "Direct");
    EXPECT_EQ(view.labels[1], "");
    for (int box = 0; box < 4; ++box) EXPECT_EQ(view.selection[size_t(box)], page.choice(box));
    EXPECT_EQ(view.combos[0][size_t(page.choice(0))], "Business");
    EXPECT_EQ(view.combos[3][size_t(page.choice(3))], "Mobile");
    EXPECT_EQ(page.OnWizardNext(), 0);
    // The field name differs from the entry shown: "Business" stands for Work_Phone and "Mobile"
    // for Cellular_Phone.
    EXPECT_EQ(page.getPhoneField1(), "Work_Phone");
    EXPECT_EQ(page.getPhoneField2(), "Home_Phone");
    EXPECT_EQ(page.getPhoneField3(), "Work_Fax");
    EXPECT_EQ(page.getPhoneField4(), "Cellular_Phone");
    // The search ignores case and gives the entry's index, the same number the choices use.
    EXPECT_EQ(PhonePage::searchPhoneField("work_PHONE"), page.choice(0));
    EXPECT_EQ(PhonePage::searchPhoneField("No_Such_Phone"), -1);
}

// No two boxes may hold the same type, so taking another box's type hands that box the old one in
// exchange.
TEST_F(PhonePageTest, ChoosingAnotherBoxsTypeSwapsTheTwoAndTheSameTypeChangesNothing) {
    FakePhoneView view;
    PhonePage page(view);
    page.OnInitDialog();
    const int business = page.choice(0), mobile = page.choice(3), home = page.choice(1);
    page.onSelChange(0, mobile);
    EXPECT_EQ(page.choice(0), mobile);
    EXPECT_EQ(page.choice(3), business);
    // The view has to be told about box 3 as well, since the user changed only box 0.
    EXPECT_EQ(view.selection[3], business);
    EXPECT_EQ(page.choice(1), home);
    // The same type again: nothing moves.
    page.onSelChange(0, mobile);
    EXPECT_EQ(page.choice(3), business);
    // A type nobody holds just changes the one box.
    const int pager = PhonePage::searchPhoneField(getContactPhoneFieldName("Pager"));
    // A failed search gives -1, which must not be passed on as a selection.
    ASSERT_GE(pager, 0);
    page.onSelChange(2, pager);
    EXPECT_EQ(page.choice(2), pager);
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_EQ(page.getPhoneField1(), "Cellular_Phone");
    EXPECT_EQ(page.getPhoneField4(), "Work_Phone");
    EXPECT_EQ(page.getPhoneField2(), "Home_Phone");
    EXPECT_EQ(page.getPhoneField3(), getContactPhoneFieldName("Pager"));
    // A set drops duplicates, so a size of 4 proves that all four choices differ after the swap
    // and the plain change.
    std::set<int> distinct{page.choice(0), page.choice(1), page.choice(2), page.choice(3)};
    EXPECT_EQ(distinct.size(), 4u);
}

}  // namespace

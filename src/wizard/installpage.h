// The wizard's second page: one line per system saying whether it will be
// converted, and the gate of the wizard: Next goes on only when something is
// to be converted and nothing stands in the way. When it goes on it decides
// whether the phone page is needed, from the billing settings file's four
// phone labels.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The page's controls and what it asks of the wizard sheet.
class InstallPageView {
public:
    virtual ~InstallPageView() = default;
    // The text above the lines.
    virtual void setHeading(const std::string& text) { (void)text; }
    // Line 0 to 5, top to bottom; a greyed line is disabled.
    virtual void setLine(int line, const std::string& text, bool enabled) = 0;
    // Back (2) and Next (1).
    virtual void setWizardButtons(int flags) = 0;
    virtual void setNextText(const std::string& text) = 0;
    // Hands a system's line to the sheet, which the run copies into its log.
    virtual void setStatStr(int system, const std::string& text) = 0;
    // Closes the wizard as its Cancel button does, once the page's handler has returned.
    virtual void postCancel() = 0;
    virtual int pageCount() = 0;
    virtual void removePage(int index) = 0;
    // Starts a new collection of feature-use records, committing the old one.
    virtual void restartFeatureTracking() = 0;
};

struct InstallLine {
    int system;
    const char* product;
};
// The six lines in their order on the page.
extern const std::array<InstallLine, 6> kInstallLines;

// The text above the lines: it says that the programs listed will be
// converted only when one of them will.
inline constexpr const char* kInstallHeading = "The following programs will be converted to Version 16:";
inline constexpr const char* kInstallHeadingNone =
    "None of the following programs will be converted to Version 16:";

// The product name followed by the wording of the status.
std::string installLineText(const std::string& product, int32_t status);

// The version-15 billing settings record: its length and where its four phone
// labels lie in it.
inline constexpr int64_t CUSTOM_V15_RECORD_LENGTH = 9087;
inline constexpr const char* kDefaultPhoneLabels[4] = {"OFFICE", "HOME", "FAX", "CELLULAR"};

// Reads the four phone labels of a version-15 "w9custom.dat" of the data
// folder without moving or changing it; false when the file is not exactly one
// version-15 record long.
bool readV15PhoneLabels(std::array<std::string, 4>* labels);

// The billing globals' phone label 0 to 3, where the phone page and the billing
// conversion read it.
std::string& wbPhoneLabel(int n);

class InstallPage {
public:
    explicit InstallPage(InstallPageView& view) : view_(view) {}
    bool OnInitDialog();
    void updateStrings();
    void OnSetActive();
    // 0 goes on; -1 stays.
    int OnWizardNext();

    static constexpr int kPhonePageIndex = 2;
    static constexpr int kAllPages = 5;

private:
    void decidePhonePage();
    InstallPageView& view_;
};

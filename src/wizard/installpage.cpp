/*
 * Turns the systems' status words into the page's lines and decides on Next whether the wizard may
 * go on. The status words are combined with OR, so one system's bit counts for the whole run. With
 * nothing to convert, or with a refusing bit set, a message appears and the wizard is cancelled.
 * Otherwise feature tracking restarts, and the phone label page is kept or removed according to
 * the labels in the billing settings file.
 */
#include "wizard/installpage.h"

#include <cctype>
#include <iterator>

#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "wizard/status.h"

// The position in this table is the line number on the page, while the first value is the system
// number that convStatWord takes. Reordering the entries moves lines but does not change which
// status they show.
const std::array<InstallLine, 6> kInstallLines = {{
    {0, "System Configuration"},
    {2, "Docketra"},
    {1, "Vanto Billing Software"},
    {4, "Vanto General Ledger Software"},
    {6, "Vanto Accounts Payable Software"},
    {5, "Vanto Trust Accounting Software"},
}};

namespace {

constexpr const char* kSupportPhone = "1-800-555-0116";
// Bits that make a folder unconvertible: a system already converted, data of
// another version, or a version-15 program.
constexpr int32_t kRefuseMask =
    CONV_STAT_OLD_EXE | CONV_STAT_DONE | CONV_STAT_TOO_OLD | CONV_STAT_UNKNOWN | CONV_STAT_NO_DATA_OLD;
// The four label fields lie back to back: 36 + 13 = 49, and so on up to the end of the last at 75
// + 13 = 88.
constexpr size_t kPhoneLabelAt[4] = {36, 49, 62, 75};
constexpr size_t kPhoneLabelWidth = 13;

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // Comparing the lengths first keeps the index into b within range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The files whose version marks refuse their systems, each on a line with why:
// whoever repairs or restores the data needs the file's name.
std::string refusedDataFiles() {
    std::string lines;
    for (const InstallLine& line : kInstallLines) {
        // Only the first matching reason is given when several bits are set. The other two bits of
        // kRefuseMask have no reason here, so a run can be refused with no file listed.
        const int32_t status = *convStatWord(line.system);
        const char* why = (status & CONV_STAT_UNKNOWN)    ? "its version cannot be recognised"
                          : (status & CONV_STAT_TOO_OLD) ? "data of a version before 15"
                          : (status & CONV_STAT_DONE)    ? "already converted to version 16"
                                                         : nullptr;
        const std::string file = convMarkFile(line.system);
        if (why && !file.empty() && hvFileExists(file)) lines += "\r\n\t" + file + ": " + why;
    }
    // Each entry begins with its own line break, so the extra one puts an empty line between the
    // message and the list.
    return lines.empty() ? lines : "\r\n" + lines;
}

}  // namespace

// Compares the whole status word, not single bits. A word with two bits set, such as 2 + 4 = 6,
// matches no case and gives the product name alone.
std::string installLineText(const std::string& product, int32_t status) {
    switch (status) {
        case 1:
        case 64:
            return product + " will not be converted. Version 16 is not installed.";
        case 2:
            return product + " has already been converted to Version 16.";
        case 4:
            return product + " files will be converted to Version 16.";
        case 8:
            return product + " will not be converted. Other conversions must be done.";
        case 16:
            return product + " data not found, will not be converted.";
        case 32:
            return product + " data is for a version later than Version 16.";
        case 128:
            return product + " is not installed.";
        default:
            return product;
    }
}

bool readV15PhoneLabels(std::array<std::string, 4>* labels) {
    const platform::Resolved r = platform::resolve("w9custom.dat");
    if (r.error != 0) return false;
    std::string bytes;
    if (platform::native::readWhole(r.path, &bytes, size_t(CUSTOM_V15_RECORD_LENGTH)) != 0) return false;
    // The fixed offsets below rely on a full record, so any other length is refused. All failures
    // return before the loop and leave the caller's labels unchanged.
    if (int64_t(bytes.size()) != CUSTOM_V15_RECORD_LENGTH) return false;
    for (int i = 0; i < 4; ++i) {
        std::string label = bytes.substr(kPhoneLabelAt[i], kPhoneLabelWidth);
        // The label ends at the first NUL, or takes all 13 bytes when there is none. "Fax", two
        // blanks and a NUL become "Fax"; a blank field becomes an empty label.
        label = label.substr(0, label.find('\0'));
        while (!label.empty() && label.back() == ' ') label.pop_back();
        (*labels)[size_t(i)] = label;
    }
    return true;
}

// Returns a reference so that the caller can assign the label. Any index other than 0 to 2 gives
// the fourth one.
std::string& wbPhoneLabel(int n) {
    GlobalVarsWB& wb = globalsWB();
    switch (n) {
        case 0:
            return wb.gvPhone1Prompt;
        case 1:
            return wb.gvPhone2Prompt;
        case 2:
            return wb.gvPhone3Prompt;
        default:
            return wb.gvPhone4Prompt;
    }
}

bool InstallPage::OnInitDialog() {
    updateStrings();
    return true;
}

void InstallPage::updateStrings() {
    int32_t all = 0;
    for (const InstallLine& line : kInstallLines) all |= *convStatWord(line.system);
    view_.setHeading((all & CONV_STAT_TO_CONVERT) != 0 ? kInstallHeading : kInstallHeadingNone);
    for (size_t i = 0; i < kInstallLines.size(); ++i) {
        const int32_t status = *convStatWord(kInstallLines[i].system);
        const std::string text = installLineText(kInstallLines[i].product, status);
        view_.setLine(int(i), text, (status & CONV_STAT_NONE) == 0);
        view_.setStatStr(kInstallLines[i].system, text);
    }
}

void InstallPage::OnSetActive() {
    view_.setWizardButtons(3);
    view_.setNextText("&Next >");
}

int InstallPage::OnWizardNext() {
    int32_t all = 0;
    for (const InstallLine& line : kInstallLines) all |= *convStatWord(line.system);
    // Tested before the refusals: when every system is already converted, this message appears and
    // no files are listed.
    if ((all & CONV_STAT_TO_CONVERT) == 0) {
        MsgBox("There is no data that requires conversion.", hv::MB_ICONEXCLAMATION);
        view_.postCancel();
        return -1;
    }
    // One refusing system stops the run even when others are ready: a converted ledger blocks
    // billing data that still waits for conversion.
    if ((all & kRefuseMask) != 0) {
        MsgBox(std::string("There is data that cannot be converted.  Please contact Technical Support at ") +
                   kSupportPhone + " for assistance." + refusedDataFiles(),
               hv::MB_ICONEXCLAMATION);
        view_.postCancel();
        return -1;
    }
    view_.restartFeatureTracking();
    // The decision is made only while all pages are present. After a removal, pressing Next here
    // again must not remove by the same index, which would then belong to another page.
    if (view_.pageCount() == kAllPages && gvPhonePageNeeded == 0) decidePhonePage();
    return 0;
}

// The labels are read from the file where it lies, never by moving it: a
// settings file that is renamed away could be left under the wrong name, and
// the backup that follows would miss it.
void InstallPage::decidePhonePage() {
    if ((*convStatWord(1) & CONV_STAT_TO_CONVERT) != 0) {
        std::array<std::string, 4> labels;
        if (readV15PhoneLabels(&labels)) {
            for (int i = 0; i < 4; ++i) {
                // All four labels go to the billing globals, but only one that differs from its
                // default by more than case makes the page needed.
                wbPhoneLabel(i) = labels[size_t(i)];
                if (!sameIgnoringCase(labels[size_t(i)], kDefaultPhoneLabels[i])) gvPhonePageNeeded = 1;
            }
        }
    }
    // Also reached when billing is not converted or its file could not be read; the page is then
    // removed too, unless it was already marked as needed.
    if (gvPhonePageNeeded == 0) view_.removePage(kPhonePageIndex);
}

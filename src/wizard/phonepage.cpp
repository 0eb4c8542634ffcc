/*
 * Keeps the four boxes' choices as indexes into the phone type list and turns them into field
 * names only on Next. OnInitDialog derives the choices from the current names, and onSelChange
 * swaps them so that two boxes do not end up on one type. Until OnWizardNext runs, the getters
 * return the earlier names.
 */
#include "wizard/phonepage.h"

#include <cctype>

#include "records/address.h"
#include "runtime/globals.h"
#include "wizard/installpage.h"

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

int PhonePage::searchPhoneField(const std::string& fieldName) {
    initPIA();
    const int count = getPhoneInfoCnt(true);
    for (int i = 0; i < count; ++i)
        if (sameIgnoringCase(getPhoneInfo(i).fieldName, fieldName)) return i;
    return -1;
}

bool PhonePage::OnInitDialog() {
    initPIA();
    view_.setExplanation(
        "Vanto Version 16 includes a new Contact file for storing all contact information.  This file "
        "replaces "
        "the existing 4 types of phone numbers with 19 new types.  Since you have customized the labels of "
        "your "
        "existing phone fields, you will need to select a matching type from the new list of phone types for "
        "each phone field.");
    std::vector<std::string> labels;
    const int count = getPhoneInfoCnt(true);
    for (int i = 0; i < count; ++i) labels.push_back(getPhoneInfo(i).shortLabel);
    for (int box = 0; box < 4; ++box) {
        view_.fillCombo(box, labels);
        // Searching by the current names brings back the choices of an earlier Next if the page is
        // initialised again; -1 means no type matched.
        choices_[size_t(box)] = searchPhoneField(fields_[size_t(box)]);
        view_.setSelection(box, choices_[size_t(box)]);
        view_.setLabel(box, wbPhoneLabel(box));
    }
    return true;
}

void PhonePage::OnSetActive() {
    view_.setWizardButtons(3);
    view_.setNextText("&Next >");
}

void PhonePage::onSelChange(int box, int index) {
    if (box < 0 || box > 3) return;
    const int old = choices_[size_t(box)];
    if (old == index) return;
    choices_[size_t(box)] = index;
    for (int other = 0; other < 4; ++other) {
        if (other == box || choices_[size_t(other)] != index) continue;
        // With choices 0, 1, 2, 3, picking 2 in box 0 gives 2, 1, 0, 3. If this box had no
        // selection, the other box is left with -1. One swap is enough while the selected types
        // are distinct.
        choices_[size_t(other)] = old;
        view_.setSelection(other, old);
        break;
    }
}

int PhonePage::OnWizardNext() {
    const int count = getPhoneInfoCnt(true);
    for (int box = 0; box < 4; ++box) {
        // The range test also keeps an index past the list's end from reaching getPhoneInfo.
        const int c = choices_[size_t(box)];
        // A box without a selection keeps its field.
        if (c >= 0 && c < count) fields_[size_t(box)] = getPhoneInfo(c).fieldName;
    }
    return 0;
}

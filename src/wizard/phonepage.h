// The wizard's phone page: version 16 keeps phone numbers in contacts with 19
// phone types, version-15 billing had four phone fields whose labels a firm
// could rename. The page lets the user say which type each of the four becomes;
// the billing client conversion reads the four contact field names.
#pragma once

#include <array>
#include <string>
#include <vector>

class PhonePageView {
public:
    virtual ~PhonePageView() = default;
    virtual void setExplanation(const std::string& text) = 0;
    // The label beside combo box 0 to 3.
    virtual void setLabel(int box, const std::string& text) = 0;
    virtual void fillCombo(int box, const std::vector<std::string>& entries) = 0;
    virtual void setSelection(int box, int index) = 0;
    virtual void setWizardButtons(int flags) = 0;
    virtual void setNextText(const std::string& text) = 0;
};

class PhonePage {
public:
    explicit PhonePage(PhonePageView& view) : view_(view) {}

    bool OnInitDialog();
    void OnSetActive();
    // The combo box's selection changed to the given index. Choosing a type
    // another box holds gives that box this one's former type.
    void onSelChange(int box, int index);
    int OnWizardNext();

    // The index of the first of the 19 phone types whose field name matches
    // (ignoring case), or -1.
    static int searchPhoneField(const std::string& fieldName);

    std::string getPhoneField1() const { return fields_[0]; }
    std::string getPhoneField2() const { return fields_[1]; }
    std::string getPhoneField3() const { return fields_[2]; }
    std::string getPhoneField4() const { return fields_[3]; }
    int choice(int box) const { return choices_[size_t(box)]; }

private:
    PhonePageView& view_;
    // Also the result when the page is never shown: the types of the default labels.
    std::array<std::string, 4> fields_{"Work_Phone", "Home_Phone", "Work_Fax", "Cellular_Phone"};
    std::array<int, 4> choices_{-1, -1, -1, -1};
};

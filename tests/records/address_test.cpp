/*
 * Checks the phone kind table and its lookups, then the address object. The phone tests read one
 * shared table by index, field name or label, where the entries from 19 on repeat earlier labels
 * under other field names. The address test follows text, number and length limits through
 * assignment and copying, where a flag in the source decides whether the limits travel too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/address.h"
#include "records_fixtures.h"

using recordtest::RecordingHandler;

TEST(PhoneKinds, TheTableAndItsAlternates) {
    // False counts the whole table, true leaves out the four alternates at 19 to 22, so code that
    // needs unique short labels has to stop at 19.
    EXPECT_EQ(getPhoneInfoCnt(false), 23);
    EXPECT_EQ(getPhoneInfoCnt(true), 19);
    initPIA();
    EXPECT_EQ(getPhoneInfoCnt(false), 23);
    EXPECT_EQ(getPhoneInfo(0).fieldName, "Assistant_Phone");
    EXPECT_EQ(getPhoneInfo(18).label, "TTY/TDD Phone");
    EXPECT_EQ(getPhoneInfo(22).shortLabel, "Mobile");
    // The four alternates carry the labels of entries 1, 3, 7 and 11.
    const int twins[4][2] = {{19, 1}, {20, 3}, {21, 7}, {22, 11}};
    for (const auto& t : twins) {
        EXPECT_EQ(getPhoneInfo(t[0]).label, getPhoneInfo(t[1]).label);
        EXPECT_EQ(getPhoneInfo(t[0]).shortLabel, getPhoneInfo(t[1]).shortLabel);
        EXPECT_NE(getPhoneInfo(t[0]).fieldName, getPhoneInfo(t[1]).fieldName);
    }
    // Short labels of the first 19 are unique, so a label names one field.
    for (int i = 0; i < 19; ++i)
        for (int j = i + 1; j < 19; ++j) EXPECT_NE(getPhoneInfo(i).shortLabel, getPhoneInfo(j).shortLabel);
}

TEST(PhoneKinds, LookupsByFieldNameAndLabel) {
    struct Case {
        const char* fieldName;
        const char* label;
    };
    const std::vector<Case> byName = {
        {"Alt_Home_Phone", "Home"},   {"work_phone", "Business"},
        {"WORK_FAX", "Business Fax"}, {"Fax", ""},
        {"TTY_TDD_Phone", "TTY/TDD"}, {"", ""},
    };
    for (const Case& c : byName) EXPECT_EQ(getContactPhoneLabel(c.fieldName), c.label) << c.fieldName;
    // The lookup matches the short label, ignoring case: "business" is found, the longer "Business
    // Phone" is not. A label shared with an alternate gives the main field, so "MOBILE" answers
    // Cellular_Phone and not Alt_Cellular_Phone.
    const std::vector<Case> byLabel = {
        {"Work_Phone", "business"},   {"Car_Phone", "Car"},   {"Cellular_Phone", "MOBILE"},
        {"Work_Fax", "Business Fax"}, {"", "Business Phone"}, {"", "Alt"},
    };
    for (const Case& c : byLabel) EXPECT_EQ(getContactPhoneFieldName(c.label), c.fieldName) << c.label;
    EXPECT_TRUE(isValidPhoneField("Alt_Cellular_Phone"));
    EXPECT_TRUE(isValidPhoneField("isdn"));
    EXPECT_FALSE(isValidPhoneField("Mobile"));
    EXPECT_FALSE(isValidPhoneField(nullptr));

    // Marker text shows whether a call wrote to the struct. After index 5 has filled it, the
    // refused indexes 23 and -1 must leave "Car_Phone" standing.
    PhoneInfo info{"keep", "keep", "keep"};
    EXPECT_TRUE(getPhoneInfo(5, &info));
    EXPECT_EQ(info.fieldName, "Car_Phone");
    EXPECT_FALSE(getPhoneInfo(23, &info));
    EXPECT_FALSE(getPhoneInfo(-1, &info));
    EXPECT_EQ(info.fieldName, "Car_Phone");
    EXPECT_TRUE(getPhoneInfoByLabel("other fax", &info));
    EXPECT_EQ(info.fieldName, "Other_Fax");
    EXPECT_FALSE(getPhoneInfoByLabel("Nowhere", &info));
    EXPECT_TRUE(getPhoneInfo("PAGER", &info));
    EXPECT_EQ(info.label, "Pager");
}

TEST(PhoneKinds, AnIndexOutsideTheTableIsRefused) {
    RecordingHandler handler;
    EXPECT_THROW(getPhoneInfo(23), HvInvalidArgException);
    EXPECT_THROW(getPhoneInfo(-1), HvInvalidArgException);
    // A null output struct is reported as the failed check "_ret" and answered with false, where
    // the form without an output struct throws.
    EXPECT_FALSE(getPhoneInfo(0, nullptr));
    const std::vector<std::string> expected = {"(idx >= 0) && (idx < getPhoneInfoCnt(false))",
                                               "(idx >= 0) && (idx < getPhoneInfoCnt(false))", "_ret"};
    EXPECT_EQ(handler.expressions(), expected);
}

TEST(AddressObject, StartsEmptyAndAssignsLengthsOnlyWhenAsked) {
    AddressObject a;
    const int32_t lengths[] = {35, 35, 35, 20, 3, 10, 20};
    for (int i = 0; i < AddressObject::LINE_COUNT; ++i) {
        EXPECT_EQ(a.maxLen[i], lengths[i]);
        EXPECT_TRUE(a.text[i].empty());
    }
    EXPECT_EQ(a.number, 0);
    EXPECT_EQ(a.keepLengthsSw, 0);

    AddressObject source;
    source.number = 7;
    source.text[AddressObject::CITY] = "Springfield";
    source.text[AddressObject::ZIP] = "12345";
    source.maxLen[AddressObject::CITY] = 40;
    AddressObject target;
    // The limit 2 differs from the source's 3, so it shows whether limits were copied: it stays 2
    // while the source's flag is 0 and becomes 3 once the flag is 1.
    target.maxLen[AddressObject::STATE] = 2;
    target = source;
    EXPECT_EQ(target.number, 7);
    EXPECT_EQ(target.text[AddressObject::CITY], "Springfield");
    EXPECT_EQ(target.maxLen[AddressObject::CITY], 20);  // flag 0: own lengths kept
    EXPECT_EQ(target.maxLen[AddressObject::STATE], 2);
    EXPECT_EQ(target.keepLengthsSw, 0);

    source.keepLengthsSw = 1;
    target = source;
    EXPECT_EQ(target.maxLen[AddressObject::CITY], 40);
    EXPECT_EQ(target.maxLen[AddressObject::STATE], 3);
    EXPECT_EQ(target.keepLengthsSw, 1);
    // Self-assignment has to keep the text, which would be lost if the target were cleared before
    // copying.
    target = target;
    EXPECT_EQ(target.text[AddressObject::ZIP], "12345");
    AddressObject copy(source);
    EXPECT_EQ(copy.maxLen[AddressObject::CITY], 40);
    EXPECT_EQ(copy.text[AddressObject::CITY], "Springfield");
}

// Two small value types the data files and the conversion share: a postal
// address (AddressObject), and the table of contact phone kinds, which names
// every telephone field of the contact records with its label and short label.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"

class AddressObject {
public:
    enum Line { ADDRESS1, ADDRESS2, ADDRESS3, CITY, STATE, ZIP, COUNTRY, LINE_COUNT };

    AddressObject();
    ~AddressObject();
    AddressObject(const AddressObject& other);
    // Takes the other's number and texts; its flag and maximum lengths too
    // when its flag is set.
    AddressObject& operator=(const AddressObject& other);

    int32_t number = 0;
    int32_t keepLengthsSw = 0;
    std::string text[LINE_COUNT];
    int32_t maxLen[LINE_COUNT];

private:
    void commonConstructor();
};

// One phone kind: the contact record's field name, its label and short label.
struct PhoneInfo {
    std::string fieldName;
    std::string label;
    std::string shortLabel;
};

// The class library's invalid-argument error.
class HvInvalidArgException : public HvException {
public:
    using HvException::HvException;
};

// Fills the table when it is empty.
void initPIA();
// 23 kinds, or 19 without the four alternate field names.
int getPhoneInfoCnt(bool withoutAlternates);
// The kind at a 0-based index; an index outside the table is a consistency
// failure and then throws HvInvalidArgException.
PhoneInfo& getPhoneInfo(int idx);
// Copies the kind at the index; false outside the table.
bool getPhoneInfo(int idx, PhoneInfo* out);
// The first kind whose field name matches (ignoring case), alternates included.
bool getPhoneInfo(const char* fieldName, PhoneInfo* out);
// The first of the 19 kinds whose short label matches (ignoring case).
bool getPhoneInfoByLabel(const char* shortLabel, PhoneInfo* out);
// The short label of a field name; "" when none.
std::string getContactPhoneLabel(const char* fieldName);
// The field name of a short label, never an alternate; "" when none.
std::string getContactPhoneFieldName(const char* shortLabel);
bool isValidPhoneField(const char* name);

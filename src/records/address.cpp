/*
 * Keeps postal addresses with a maximum length per line, and a fixed table of phone kinds searched
 * by index, field name or short label. The phone queries call getPhoneInfoCnt() before they touch
 * the table, and that fills it when empty, so no separate initPIA() call is needed. The order of
 * the rows matters: the alternates stand last, so a smaller count is enough to leave them out.
 */
#include "records/address.h"

#include <strings.h>
#include <vector>

#include "records/ctassert.h"

// ================================================================ AddressObject

AddressObject::AddressObject() { commonConstructor(); }

AddressObject::~AddressObject() = default;

AddressObject::AddressObject(const AddressObject& other) {
    // The lengths must be set first: the assignment copies them only when the other's flag is set,
    // and they would otherwise stay uninitialised.
    commonConstructor();
    *this = other;
}

void AddressObject::commonConstructor() {
    // In the order of the Line values, so CITY gets 20, STATE 3 and ZIP 10. Nothing here cuts a
    // text to these lengths.
    static constexpr int32_t lengths[LINE_COUNT] = {35, 35, 35, 20, 3, 10, 20};
    for (int i = 0; i < LINE_COUNT; ++i) maxLen[i] = lengths[i];
    number = 0;
    keepLengthsSw = 0;
}

AddressObject& AddressObject::operator=(const AddressObject& other) {
    if (this == &other) return *this;
    // A source without the flag leaves this object's flag and lengths as they were, so an
    // assignment can set the flag but not clear it.
    if (other.keepLengthsSw) {
        keepLengthsSw = other.keepLengthsSw;
        for (int i = 0; i < LINE_COUNT; ++i) maxLen[i] = other.maxLen[i];
    }
    number = other.number;
    for (int i = 0; i < LINE_COUNT; ++i) text[i] = other.text[i];
    return *this;
}

// ================================================================ phone kinds

namespace {

// Number of rows at the table's end that are alternates; a new ordinary kind has to go in before
// them.
constexpr int kAlternates = 4;

std::vector<PhoneInfo>& phoneTable() {
    static std::vector<PhoneInfo> table;
    return table;
}

// A null name matches nothing, so the searches built on this simply fail for it.
bool sameNoCase(const char* a, const std::string& b) { return a && strcasecmp(a, b.c_str()) == 0; }

}  // namespace

void initPIA() {
    std::vector<PhoneInfo>& table = phoneTable();
    // A filled table is left untouched, which keeps the references handed out by getPhoneInfo(int)
    // valid.
    if (!table.empty()) return;
    table = {
        {"Assistant_Phone", "Assistant Phone", "Assistant"},
        {"Work_Phone", "Business Phone", "Business"},
        {"Work_Phone2", "Business Phone 2", "Business 2"},
        {"Work_Fax", "Business Fax", "Business Fax"},
        {"Callback", "Callback", "Callback"},
        {"Car_Phone", "Car Phone", "Car"},
        {"Company_Phone", "Company Phone", "Company"},
        {"Home_Phone", "Home Phone", "Home"},
        {"Home_Phone2", "Home Phone 2", "Home 2"},
        {"Home_Fax", "Home Fax", "Home Fax"},
        {"ISDN", "ISDN", "ISDN"},
        {"Cellular_Phone", "Mobile Phone", "Mobile"},
        {"Other_Phone", "Other Phone", "Other"},
        {"Other_Fax", "Other Fax", "Other Fax"},
        {"Pager", "Pager", "Pager"},
        {"Primary_Phone", "Primary Phone", "Primary"},
        {"Radio_Phone", "Radio Phone", "Radio"},
        {"Telex", "Telex", "Telex"},
        {"TTY_TDD_Phone", "TTY/TDD Phone", "TTY/TDD"},
        {"Alt_Work_Phone", "Business Phone", "Business"},
        {"Alt_Work_Fax", "Business Fax", "Business Fax"},
        {"Alt_Home_Phone", "Home Phone", "Home"},
        {"Alt_Cellular_Phone", "Mobile Phone", "Mobile"},
    };
}

int getPhoneInfoCnt(bool withoutAlternates) {
    initPIA();
    const int count = int(phoneTable().size());
    return withoutAlternates ? count - kAlternates : count;
}

// The reference leads into the shared table, so a change made through it shows in later queries.
PhoneInfo& getPhoneInfo(int idx) {
    if (!CT_CHECK(idx >= 0 && idx < getPhoneInfoCnt(false), "(idx >= 0) && (idx < getPhoneInfoCnt(false))"))
        throw HvInvalidArgException("phone kind index out of range");
    return phoneTable()[size_t(idx)];
}

bool getPhoneInfo(int idx, PhoneInfo* out) {
    if (!CT_CHECK(out, "_ret")) return false;
    // Here a bad index is an ordinary "no", without a consistency failure, and the output stays
    // unchanged.
    if (idx < 0 || idx >= getPhoneInfoCnt(false)) return false;
    *out = phoneTable()[size_t(idx)];
    return true;
}

bool getPhoneInfo(const char* fieldName, PhoneInfo* out) {
    if (!CT_CHECK(out, "_ret")) return false;
    const int count = getPhoneInfoCnt(false);
    for (int i = 0; i < count; ++i) {
        if (sameNoCase(fieldName, phoneTable()[size_t(i)].fieldName)) {
            *out = phoneTable()[size_t(i)];
            return true;
        }
    }
    return false;
}

bool getPhoneInfoByLabel(const char* shortLabel, PhoneInfo* out) {
    if (!CT_CHECK(out, "_ret")) return false;
    const int count = getPhoneInfoCnt(true);
    for (int i = 0; i < count; ++i) {
        if (sameNoCase(shortLabel, phoneTable()[size_t(i)].shortLabel)) {
            *out = phoneTable()[size_t(i)];
            return true;
        }
    }
    return false;
}

std::string getContactPhoneLabel(const char* fieldName) {
    PhoneInfo info;
    return getPhoneInfo(fieldName, &info) ? info.shortLabel : std::string();
}

// Not a full inverse of getContactPhoneLabel(): "Alt_Work_Phone" gives "Business", and "Business"
// gives "Work_Phone".
std::string getContactPhoneFieldName(const char* shortLabel) {
    PhoneInfo info;
    return getPhoneInfoByLabel(shortLabel, &info) ? info.fieldName : std::string();
}

bool isValidPhoneField(const char* name) {
    PhoneInfo info;
    return getPhoneInfo(name, &info);
}

// The data of one prospective contact made from a version-15 client record,
// and the rules that decide whether a stored contact record is the same party:
// how names become keys, how values are cleaned and compared, how phones,
// e-mail addresses and web pages agree or conflict, which address block of a
// contact equals an address, and how alternative keys are made for parties
// that share a name. Every comparison reads the current record of the open
// contact file (practice "KQRELATE" or billing "w9cntact", same field names).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BaseFld;
class CtFileObj;
class CtRecObj;

// One prospective contact.
struct ContactInfo {
    std::string key;           // Last/First, a firm's name, or "Conversion/" + client id
    std::string name;          // the display name (First Last for a person)
    std::string organization;  // the client name when it holds no "/"
    std::string addrLine1, addrLine2, addrLine3, city, state, zip, country;
    std::string phone1;  // main phone, extension appended as "x" + extension
    std::string phone2;  // fax phone, extension appended the same way
    std::string phone3;  // home phone
    std::string phone4;  // cellular phone
    std::string email;
    std::string webPage;
    // The contact is the client itself (or its bill-to name): with an address
    // it only takes a contact with an equal address block.
    bool isClient = false;
    // All four phones are carried, and a conflict without agreement rejects a
    // stored contact.
    bool isPerson = false;

    void setKey(const std::string& clientId, const std::string& clientName, const std::string& contactName,
                bool clientFlag);
    void trim();
    bool addressEmpty() const;
    const std::string& phone(int i) const;  // 1 to 4

    static void trimPhoneStr(std::string& phone);
    static std::string makeFirstLastName(const std::string& text);
    static std::string makeLastFirstName(const std::string& text);
};

class ContactSelector {
public:
    // What one find-or-add gave.
    struct RelPtyResult {
        std::string rpKey;  // empty when none
        // Address block (1 to 3) equal to the address; 0 empty or not
        // compared; -1 none matched or nothing found.
        int16_t addrNo = 0;
        // Contact fields holding the client's phones 1 to 4. The few names are
        // kept once for the process (phoneFieldName), so the name maps of a
        // large client file hold no copies of them.
        std::array<std::string_view, 4> phoneFld;
        // Email_Address1..3 that holds or receives the e-mail; 0 none; -1 nothing found.
        int16_t emailNo = 0;
    };

    // Comparison bits; several may be joined.
    enum : int { OURS_EMPTY = 1, THEIRS_EMPTY = 2, EQUAL = 4, CONFLICT = 8 };

    ContactSelector();
    virtual ~ContactSelector();
    ContactSelector(const ContactSelector&) = delete;
    ContactSelector& operator=(const ContactSelector&) = delete;

    // The sequence number of the contact found or added, 0 when none.
    virtual uint32_t getRelPtyRecord(ContactInfo& ci, RelPtyResult* result, bool keepName) = 0;
    // Adds the contact under attempt n's key: 1 when added.
    virtual int addContact(const ContactInfo& ci, int n);
    // Notes a value that has no place in the contact; the selector itself has no note.
    virtual bool appendToComments(const std::string& field, const std::string& value);

    static bool isBlankPhoneNumber(const char* text);
    static void cleanupFieldValue(std::string& text, const char* drop);
    static bool isPhoneFieldWorkRelated(const std::string& name);
    static std::string makeUniqueRelPtyKey(const std::string& key, int n);
    // The process's one copy of a phone field name.
    static std::string_view phoneFieldName(const std::string& name);

    int compareFields(const std::string& ours, const std::string& field);
    int compareFieldsNoMerge(const std::string& ours, const std::string& field);
    int comparePhoneFields(const std::string& ours, const std::string& ourExt, const std::string& phoneField,
                           const char* extField);
    int compareRelPtyPhoneFields(const ContactInfo& ci, RelPtyResult& result);
    int16_t getAddressNumberFromRelPty(const ContactInfo& ci);
    // The values by which a stored contact can be the same party as ci, each
    // as the comparisons above see it (cleaned, ASCII letters in capitals,
    // kind-tagged): ci's address with byAddress (getAddressNumberFromRelPty
    // then needs an equal block), else its phones, e-mail address and web
    // page (one of them equal makes EQUAL). Empty when ci has no address
    // (byAddress) or neither phone nor e-mail address: a web page alone
    // compares as nothing against another web page (OURS_EMPTY).
    static std::vector<std::string> matchValues(const ContactInfo& ci, bool byAddress);
    // The same values of the current contact: every address block that is
    // not empty, every phone field of phoneFldNames and "Work_Phone2", the
    // e-mail addresses and the web page. A contact that shares none with
    // matchValues(ci, ...) finds no block and no field equal to ci's.
    std::vector<std::string> storedMatchValues() const;
    // Whether the contact file has every field storedMatchValues reads (where
    // one is missing, each comparison of it is a consistency failure of its own).
    bool matchFieldsPresent() const;
    // 1 when the exact key is found on the contact-key index (it becomes current).
    int searchRelPty(const std::string& key);

    // Merges phones, e-mail address and web page into the current contact.
    void updateRelPtyPhoneFields(const ContactInfo& ci);
    void setRelPtyPhoneField(const std::string& value, const std::string& field, bool& changed);

    CtFileObj* rpFile = nullptr;
    CtRecObj* rpRec = nullptr;
    BaseFld* commentsFld = nullptr;
    BaseFld* doNotSyncFld = nullptr;
    bool clientInactive = false;
    std::array<std::string, 4> phoneFldNames{"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};

protected:
    // The text of a field of the current contact ("" for a missing field,
    // after a consistency failure naming it).
    std::string fieldText(const std::string& field);
    void setFieldText(const std::string& field, const std::string& value);
    bool hasField(const std::string& field) const;
};

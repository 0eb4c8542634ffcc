// What the contact builder keeps of one version-15 client record, the
// fixed-length key it is written as into a temporary sort file, and the order
// in which one client's records come back: active records first, newest
// opening date first, highest sequence number first. Also the plain reader of
// the moved-aside version-15 bill-to file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/sortfile.h"
#include "records/genericfile.h"

class CtRecObj;
class FileDefObj;
struct ContactInfo;

// Slot lengths of the sort key, from the version-15 client definition.
inline constexpr int kSortFieldCount = 21;
extern int32_t sortFldLen[kSortFieldCount];
extern int32_t sortKeyLen;
void setSortLengths(const FileDefObj& def);

// A spelled-out state name becomes its two-letter code; another long value is
// cut to three characters; short values, or all values of a short State field
// (fieldLength under five), stay as they are.
std::string fixLongState(const std::string& state, int32_t fieldLength);

class ClientMemRecObj {
public:
    ClientMemRecObj() = default;
    explicit ClientMemRecObj(CtRecObj& clientRec);

    void loadContactInfo(ContactInfo& ci, bool clientFlag) const;
    void makeKey(char* key) const;
    void fromKey(const char* key, bool headerOnly);

    bool inactive = false;
    int32_t dateOpen = 0;  // day number, 0 none
    uint32_t seqNo = 0;
    std::string clientId, clientName, contact, addr1, addr2, addr3, city, state, zip, country, phone,
        homePhone, faxPhone, cellularPhone, emailAddress, webPage;
    char billToCode = ' ';
    bool secureClient = false;

private:
    std::string* text(int slot);
};

// The sort file of one group's client keys ("hvcntact%d.tmp", mode 0600, in
// this user's private work folder of the temporary folder, removed with the
// object).
class ContactConvSortFile : public SortFileObj {
public:
    ContactConvSortFile();
    int compareKey(const char* first, const char* second) override;
    void setHighKey(char* key) override;
};

// The version-15 bill-to file under its stored definition.
class BilltoFileObj15 : public GenericCtFileObj {
public:
    BilltoFileObj15(const std::string& name, uint32_t flags);
    ~BilltoFileObj15() override;
    bool isRecordLocked(int) override { return false; }
    // The client's record on index 1 by the field's text: 1 found, else 0.
    int searchBillto(const std::string& clientId);
};

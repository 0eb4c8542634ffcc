// The contact builder of the client-file conversions. Version 15 kept client,
// contact-person and bill-to names as text inside the client records; version
// 16 keeps each as a contact record. For every version-15 client record the
// builder finds the contact that is the same party, or adds one, and records
// in two name maps (by the old record's sequence number) which contacts the
// record got, for the client readers that copy the records afterwards. In a
// billing run it also writes the new bill-to file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/contactrules.h"

class BaseFld;
class BilltoFileObj;
class CtFileObj;
class CtRecObj;
class ConvLog;
class ContactConvSortFile;
class GenericCtFileObj;
class SyncFileObj;

// The contacts used for the client records of the current group, by key
// (ignoring case), each key with its contacts' sequence numbers in the order
// they were first used.
class RelPtyCache {
public:
    void add(const std::string& key, uint32_t seqNo);
    bool lookup(const std::string& key, std::vector<uint32_t>& seqNos) const;
    void clear() { map_.clear(); }

private:
    std::unordered_map<std::string, std::vector<uint32_t>> map_;
};

// Name map: version-15 client-record sequence number -> the contact it got.
using RelPtyNameMap = std::map<uint32_t, ContactSelector::RelPtyResult>;

class ContactConvObj : public ContactSelector {
public:
    enum : int { BILLING_SYSTEM = 1, PRACTICE_SYSTEM = 2 };
    // Category bits of the contacts used for a group.
    enum : uint32_t { CAT_CLIENT = 1, CAT_CONTACT = 2, CAT_BILLTO = 4 };

    // Opens the system's contact file (and, for billing, the bill-to files)
    // and starts the bulk updates. The log receives the failures that leave a
    // client without its contact; it may be null.
    ContactConvObj(int systemId, ConvLog* log);
    // On a contact file the caller opened and keeps: the practice contact
    // file, or the billing one (with the practice contact file beside it, or
    // null). No bill-to file is written.
    ContactConvObj(CtFileObj* contactFile, CtFileObj* practiceContactFile, ConvLog* log);
    ~ContactConvObj() override;

    uint32_t getRelPtyRecord(ContactInfo& ci, RelPtyResult* result, bool keepName) override;
    int addContact(const ContactInfo& ci, int n) override;
    bool appendToComments(const std::string& field, const std::string& value) override;

    void addToUsedRelPtyMap(const std::string& key, uint32_t seqNo);
    void addToCategoryMap(const std::string& key, uint32_t bit);

    // Runs the builder over the open version-15 client file.
    void processClientFile(CtFileObj* clientFile, RelPtyNameMap* clientNames, RelPtyNameMap* contactNames);
    // One group of client records held in the sort file.
    void processSortFile(ContactConvSortFile* sortFile, int32_t count, RelPtyNameMap* clientNames,
                         RelPtyNameMap* contactNames);

    // The client being processed: its id as stored.
    std::string clientId;
    RelPtyCache usedRelPtyCache;
    std::map<std::string, uint32_t> categoryMap;
    // Billing run with practice management: the practice contact file.
    CtFileObj* kqRelPtyFile = nullptr;
    // The largest number of client records one group held in the sort file.
    int32_t largestGroup = 0;

private:
    void setupSelector();
    void writeCategories();
    void writeBilltos(const class ClientMemRecObj& m, const ContactInfo& client, bool attention,
                      RelPtyResult& res);
    // Adds the bill-to record built in the new bill-to file's record; one the
    // file refuses is named in the log with its text, so nothing of it is lost.
    void addBillto();
    // Clears a do-not-synchronise mark of the practice copy with that key.
    void setPracticeDoNotSync(const std::string& rpKey, const char* value, bool onlyWhenSet);
    // A name's first keys, read one by one for each client of the name.
    static constexpr int32_t kKeysReadOneByOne = 4;
    // The keys of a name in the file: "Name (4)", "Name (5)", ... up to the
    // first one missing (each contact found on the way noted with its
    // values); the number of the first key missing.
    int32_t keysInFile(const std::string& name);
    // Notes the values of the current contact (sequence number seqNo) for
    // every name it is a key of.
    void noteContact(uint32_t seqNo);
    void noteContactAt(const std::string* name, int32_t n, const std::vector<std::string>& values);
    // The keys from kKeysReadOneByOne up to known (ascending) of the name
    // whose contact shares one of the values.
    std::vector<int32_t> keysSharing(const std::string& name, const std::vector<std::string>& values,
                                     int32_t known) const;

    ConvLog* log_ = nullptr;
    std::unique_ptr<CtFileObj> ownContactFile_;
    std::unique_ptr<CtFileObj> ownPracticeFile_;
    SyncFileObj* bulkFile_ = nullptr;
    std::string oldBilltoName_;
    std::unique_ptr<GenericCtFileObj> billtoFile_;
    std::unique_ptr<BilltoFileObj> newBilltoFile_;
    // A name borne by many parties ("Name", "Name (1)", ... "Name (900)") is
    // not read key by key for each client of that name: keys are only ever
    // added during the pass, so the count of a name's keys in the file is
    // kept, and each contact at them is found by its values (a hash of the
    // name and the value; a rare clash only makes one more contact read).
    std::unordered_map<std::string, int32_t> keysInFile_;
    std::unordered_multimap<uint64_t, int32_t> keysByValue_;
    // Contact sequence number -> the names (in keysInFile_) and key numbers it is at.
    std::unordered_multimap<uint32_t, std::pair<const std::string*, int32_t>> keysOfContact_;
    // Whether the file has the fields the values come from (checked once).
    int matchFields_ = -1;
};

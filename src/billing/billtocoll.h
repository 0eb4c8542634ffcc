// A billing client's bill-to entries in memory: entry 0 is the matter's
// default billing address, entry 1 a separate bill-to party (a contact looked
// up in the contact file, or a contact and address kept in the entry). On disk
// each entry is the bill-to record of the client with the entry's index as
// its record number; only entries 0 and 1 are ever stored. The collection
// gives the client's one-letter bill-to code.
#pragma once

#include <string>
#include <vector>

#include "records/address.h"

class CtFileObj;
class CtRecObj;
class ClientRecObj;

struct BillToItem {
    BillToItem() = default;
    // The values of a bill-to record.
    explicit BillToItem(CtRecObj& billto);

    bool m_freeFormContact = false;  // the contact and address are the entry's own
    bool m_isDefault = false;
    std::string m_contact;
    std::string m_description;
    bool m_print = false;
    bool m_email = false;
    int m_addrNo = 0;
    bool m_attention = false;
    char m_attnType = 'C';
    std::string m_attnOverride;
    int m_emailAddrNo = 0;
    std::string m_emailTemplate;
    AddressObject m_address;
    std::string m_emailAddress;
};

class BillToCollection {
public:
    // Only the default entry: print and attention on.
    void init();
    // The entries of the client from the bill-to file (the client record's
    // bill-to summary with them); the default entry alone when it has none.
    // The client's records are those whose Client_ID is the client record's
    // (when none is given, the Client_ID the bill-to file's record holds).
    // 0 without a bill-to file.
    int initFromDisk(CtFileObj* billtoFile, ClientRecObj* client);
    // Writes entries 0 and 1 of the client into the bill-to file: adds or
    // rewrites the records of the entries there are, deletes the record of an
    // entry there is not. An empty collection writes nothing. False when a
    // write was refused or an argument is missing.
    bool writeToDisk(CtFileObj* billtoFile, ClientRecObj* client);
    void clear() { m_items.clear(); }
    // A copy of an entry; 0 when there is none at the index (the item stays).
    int getItem(int index, BillToItem* item) const;
    // Stores a copy at index 0 or 1 (an empty collection first gets an empty
    // entry 0); any other index is ignored.
    void setItem(int index, const BillToItem& item);
    // 'N' no bill-to party receives statements, 'Y' only the bill-to party,
    // 'D' the default address and the bill-to party.
    char getBillToCode() const;
    int count() const { return int(m_items.size()); }
    bool empty() const { return m_items.empty(); }

    std::vector<BillToItem> m_items;
};

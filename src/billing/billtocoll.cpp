/*
 * Moves a client's bill-to entries between the bill-to file and an ordered list in memory. Reading
 * steps through the records that match the client's key, builds one item from each and fills the
 * client's summary from the same record. Writing works by position: an item's place in the list
 * becomes its record number, so the order of the list decides which record is rewritten, added or
 * deleted. Both directions share the file's one record object, so its values must be taken or
 * stored before the file is positioned again.
 */
#include "billing/billtocoll.h"

#include <cstdlib>

#include "billing/client.h"
#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/numflds.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

namespace {

// A field that converts to null reads as empty text, because a std::string must not be built from
// a null pointer.
std::string text(CtRecObj& rec, const char* name) {
    const char* t = rec.fldRef(name).cvtToStr();
    return t ? t : "";
}
// A BoolFld answers for itself; a field of another type is on only for exactly "Y" or "1", so "y"
// reads as off.
bool yes(CtRecObj& rec, const char* name) {
    BaseFld& f = rec.fldRef(name);
    if (auto* b = dynamic_cast<BoolFld*>(&f)) return b->isTrue();
    return text(rec, name) == "Y" || text(rec, name) == "1";
}
int number(CtRecObj& rec, const char* name) { return int(rec.fldRef(name).cvtToDouble()); }
void set(CtRecObj& rec, const char* name, const std::string& value) {
    rec.fldRef(name).cvtFromStr(value.c_str());
}
void setYes(CtRecObj& rec, const char* name, bool on) { set(rec, name, on ? "Y" : "N"); }

const char* const kAltAddress[AddressObject::LINE_COUNT] = {
    "Alt_Addr1", "Alt_Addr2", "Alt_Addr3", "Alt_City", "Alt_State", "Alt_Zip", "Alt_Country"};
const char* const kAddress[AddressObject::LINE_COUNT] = {"Addr1", "Addr2", "Addr3",  "City",
                                                         "State", "Zip",   "Country"};

bool check(bool ok, const char* what) { return consistencyCheck(ok, what, "wbfilesh", __LINE__); }

// The bill-to file positioned on the index of client and record number.
void keyClient(CtFileObj& file, BaseFld& clientId) {
    file.setIndex(1);
    // The key is emptied first so that the client id becomes its leading segment; the caller
    // appends the record number after it.
    file.bko.reset();
    clientId.appendBko(&file.bko);
}

}  // namespace

BillToItem::BillToItem(CtRecObj& billto) {
    // The stored switch has the opposite sense: contact lookup on means the contact is not
    // free-form.
    m_freeFormContact = !yes(billto, "Contact_Lookup_Sw");
    m_isDefault = number(billto, "Record_No") == 0;
    m_contact = text(billto, "Contact");
    m_description = text(billto, "Description");
    m_print = yes(billto, "Print_Sw");
    m_email = yes(billto, "Email_Sw");
    m_addrNo = number(billto, "Addr_No");
    m_attention = yes(billto, "Attn_Sw");
    const std::string type = text(billto, "Attn_Type");
    // An empty type becomes '\0', not the member default 'C'. On writing, a one-character string
    // holding '\0' reads as empty text again, so the empty value survives a round trip.
    m_attnType = type.empty() ? '\0' : type[0];
    m_attnOverride = text(billto, "Attn_Override");
    m_emailAddrNo = number(billto, "Email_Addr_No");
    m_emailTemplate = text(billto, "Email_Template");
    // The address is read from the plain fields (Addr1, City and so on), whereas writeToDisk
    // stores it in the Alt_ fields.
    for (int i = 0; i < AddressObject::LINE_COUNT; ++i) m_address.text[i] = text(billto, kAddress[i]);
    m_emailAddress = text(billto, "Email_Address");
}

void BillToCollection::init() {
    m_items.clear();
    BillToItem item;
    item.m_isDefault = true;
    item.m_description = WB_DEFAULT_BILLTO_DESC;
    item.m_print = true;
    item.m_attention = true;
    m_items.push_back(item);
}

int BillToCollection::initFromDisk(CtFileObj* billtoFile, ClientRecObj* client) {
    HV_TRACE("BillToCollection::initFromDisk");
    // The entries and the summary are emptied before the file is checked, so a return of 0 leaves
    // nothing behind from an earlier client.
    m_items.clear();
    if (client) client->clearBillToSummary();
    if (!billtoFile || !billtoFile->rec()) return 0;
    CtRecObj& rec = *billtoFile->rec();
    // The entries of the client record given, whose summary they fill, rather
    // than of whichever client the bill-to file's owner is on: the two are the
    // same record for every caller, and a summary never takes another
    // client's entries.
    BaseFld& owner = client ? client->fldRef("Client_ID") : rec.fldRef("Client_ID");
    // The key is copied before clearRecord: with no client given, the owner field belongs to the
    // very record that is about to be cleared.
    const std::string ownerKey(reinterpret_cast<const char*>(owner.getBufPtr()), 13);
    billtoFile->clearRecord();
    billtoFile->setIndex(1);
    for (int direction = CT_FIRST; billtoFile->stepSet(ownerKey.data(), 13, direction); direction = CT_NEXT) {
        // Entries are appended in the order read, so an item's index equals its record number only
        // when record 0 exists and comes first.
        m_items.emplace_back(rec);
        if (!client) continue;
        // Record 0 fills the default half of the summary and any other record the bill-to half,
        // where the last one read wins.
        if (number(rec, "Record_No") == 0) {
            client->defaultPrint = yes(rec, "Print_Sw");
            client->defaultEmail = yes(rec, "Email_Sw");
            client->defaultEmailAddress = text(rec, "Email_Address");
            client->defaultEmailTemplate = text(rec, "Email_Template");
            client->defaultAttnLine = text(rec, "Attn_Line");
        } else {
            client->billToName = text(rec, "Name");
            client->billToDescription = text(rec, "Description");
            client->billToAddr1 = text(rec, "Addr1");
            client->billToAddr2 = text(rec, "Addr2");
            client->billToAddr3 = text(rec, "Addr3");
            client->billToCity = text(rec, "City");
            client->billToState = text(rec, "State");
            client->billToCountry = text(rec, "Country");
            client->billToZip = text(rec, "Zip");
            client->billToPrint = yes(rec, "Print_Sw");
            client->billToEmail = yes(rec, "Email_Sw");
            client->billToEmailAddress = text(rec, "Email_Address");
            client->billToEmailTemplate = text(rec, "Email_Template");
            client->billToAttnLine = text(rec, "Attn_Line");
        }
    }
    // The default entry is added to the list only; the client's summary stays cleared, and the
    // result is still 1.
    if (m_items.empty()) init();
    return 1;
}

bool BillToCollection::writeToDisk(CtFileObj* billtoFile, ClientRecObj* client) {
    HV_TRACE("BillToCollection::writeToDisk");
    if (!check(billtoFile != nullptr, "pBilltoFile") || !check(client != nullptr, "pClientRec")) return false;
    if (!check(billtoFile->rec() != nullptr, "btRec")) return false;
    // With an empty list the file is not touched, so stored records stay; they are deleted only
    // when the list holds at least one entry.
    if (m_items.empty()) return true;
    CtRecObj& rec = *billtoFile->rec();
    bool written = true;
    for (int16_t i = 0; i < 2; ++i) {
        keyClient(*billtoFile, client->fldRef("Client_ID"));
        // The result is dropped because this + is called for its effect on the key, adding the
        // record number behind the client id.
        billtoFile->bko + i;
        const bool found = billtoFile->searchRecord(0);
        if (size_t(i) >= m_items.size()) {
            // A failed delete, like a failed write below, is remembered but does not end the loop,
            // so the other record is still handled.
            if (found && !billtoFile->deleteRecord()) written = false;
            continue;
        }
        const BillToItem& item = m_items[size_t(i)];
        // Only a new record is initialized and given its key. A found one keeps whatever the code
        // below does not set, such as its Alt_ address when that block is skipped.
        if (!found) {
            rec.initializeRecord();
            rec.fldRef("Client_ID").copyFrom(client->fldRef("Client_ID"));
            set(rec, "Record_No", std::to_string(i));
        }
        int addrNo = item.m_addrNo;
        if (i == 1) {
            const bool secure = client->isSecureClient();
            // An inactive client that uses its own address forces that choice on the entry: an
            // item with address number 1 is then written with 4.
            if (client->isInactive() && number(*client, "Addr_No") == MATTER_ADDR_NO) addrNo = MATTER_ADDR_NO;
            set(rec, "Contact", item.m_contact);
            // The switch follows the client's secure setting, not the item's m_freeFormContact.
            setYes(rec, "Contact_Lookup_Sw", !secure);
            if (secure || addrNo == MATTER_ADDR_NO)
                for (int k = 0; k < AddressObject::LINE_COUNT; ++k)
                    set(rec, kAltAddress[k], item.m_address.text[k]);
            if (secure) set(rec, "Alt_Email_Address", item.m_emailAddress);
        } else {
            set(rec, "Contact", "");
            setYes(rec, "Contact_Lookup_Sw", false);
        }
        set(rec, "Description", item.m_description);
        setYes(rec, "Print_Sw", item.m_print);
        setYes(rec, "Email_Sw", item.m_email);
        set(rec, "Addr_No", std::to_string(addrNo));
        setYes(rec, "Attn_Sw", item.m_attention);
        set(rec, "Attn_Type", std::string(1, item.m_attnType));
        set(rec, "Attn_Override", item.m_attnOverride);
        set(rec, "Email_Addr_No", std::to_string(item.m_emailAddrNo));
        set(rec, "Email_Template", item.m_emailTemplate);
        if (!(found ? billtoFile->updateRecord() : billtoFile->addRecordOrFail())) written = false;
    }
    return written;
}

int BillToCollection::getItem(int index, BillToItem* item) const {
    if (!item || index < 0 || index >= int(m_items.size())) return 0;
    *item = m_items[size_t(index)];
    return 1;
}

void BillToCollection::setItem(int index, const BillToItem& item) {
    if (index != 0 && index != 1) return;
    // The filler entry has print and email off, unlike the default entry that init makes.
    if (index == 1 && m_items.empty()) m_items.emplace_back();
    if (index < int(m_items.size()))
        m_items[size_t(index)] = item;
    else
        m_items.push_back(item);
}

// Entry 1 decides first: if it is absent or neither prints nor emails, the code is 'N' even when
// entry 0 prints. If entry 1 emails, the code is 'D' when entry 0 prints or emails and 'Y' when it
// does neither.
char BillToCollection::getBillToCode() const {
    if (m_items.size() < 2 || (!m_items[1].m_print && !m_items[1].m_email)) return 'N';
    if (m_items[0].m_print || m_items[0].m_email) return 'D';
    return 'Y';
}

/*
 * Defines the layout of the bill-to file and keeps its entries matched with billing's. The stored
 * fields hold the choice of address, and the computed fields work out the resulting name and
 * address from the client, the contact or the alternate fields. Each write and each mirror copy
 * first brings the contact's lookup marker into line with the record's switch. Mirror searches and
 * sync keys both identify an entry by client id plus entry number, since one client can have
 * several entries.
 */
#include "practice/kqbillto.h"

#include <cstdlib>
#include <cstring>

#include "billing/billto.h"
#include "billing/clientfile.h"
#include "practice/kqbillmirror.h"
#include "practice/kqfilemgr.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The stored fields carry this attribute; the computed ones carry the next one and an expression
// instead, so they're derived and not mirrored.
constexpr uint32_t M = FLD_MIRROR;
constexpr uint32_t kComputed = FLD_EXPR_VIRTUAL;

// Builds one address expression from three names. Addr_No 0 takes the client's field; a free name
// or Addr_No 4 takes the alternate field; otherwise the contact's field name is put together as
// text and evaluated. With part "_Line1" and Addr_No 2 that name is Contact:Addr2_Line1. Numbers
// other than 2 and 3 fall back to the contact's address 1.
#define BILLTO_ADDR_EXPR(client, alt, part)                                             \
    "iff$(Addr_No=0, Client_ID:" client ", iff$(Contact_Lookup_Sw=0 OR Addr_No=4, " alt \
    ", eval$('Contact:Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '" part "')))"

// The expressions, the indexes and the code below refer to these fields by name in plain text, so
// a renamed field must be changed in all of those places; the compiler won't notice a missed one.
const FldRow kBillToFields[] = {
    {.name = "Client_ID",
     .desc = "Client ID",
     .type = CLIENTID,
     .length = 13,
     .attribs = M,
     .lookupNo = KQ_FILE_CLIENT},
    {.name = "Record_No", .desc = "Record Number", .type = SHORTVAL, .length = 2, .attribs = M},
    {.name = "Contact",
     .desc = "Bill To Name",
     .type = RELPTY,
     .length = 55,
     .attribs = M,
     .lookupNo = KQ_FILE_RELATE},
    {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 51, .attribs = M},
    {.name = "Addr_No", .desc = "Address Number", .type = SHORTVAL, .length = 2, .attribs = M},
    {.name = "Email_Addr_No", .desc = "E-mail Address Number", .type = SHORTVAL, .length = 2, .attribs = M},
    {.name = "Contact_Lookup_Sw", .desc = "Contact Lookup", .type = BOOLVAL, .length = 1, .attribs = M},
    {.name = "Alt_Addr1", .desc = "Alt Address Line 1", .type = ALPHATEXT, .length = 36, .attribs = M},
    {.name = "Alt_Addr2", .desc = "Alt Address Line 2", .type = ALPHATEXT, .length = 36, .attribs = M},
    {.name = "Alt_Addr3", .desc = "Alt Address Line 3", .type = ALPHATEXT, .length = 36, .attribs = M},
    {.name = "Alt_City", .desc = "Alt City", .type = ALPHATEXT, .length = 21, .attribs = M},
    {.name = "Alt_State", .desc = "Alt State", .type = ALPHATEXT, .length = 4, .attribs = M},
    {.name = "Alt_Zip", .desc = "Alt Zip Code", .type = ALPHATEXT, .length = 11, .attribs = M},
    {.name = "Alt_Country", .desc = "Alt Country", .type = ALPHATEXT, .length = 21, .attribs = M},
    {.name = "Alt_Email_Address",
     .desc = "Alt E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = M},
    {.name = "Name",
     .desc = "Name",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = kComputed,
     .expr = "iff$(Addr_No=0, Client_ID:Client_Full_Name, iff$(Contact_Lookup_Sw, Contact:Name, "
             "FWDCLNAM$(Contact)))"},
    {.name = "Addr1",
     .desc = "Address Line 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("Addr1", "Alt_Addr1", "_Line1")},
    {.name = "Addr2",
     .desc = "Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("Addr2", "Alt_Addr2", "_Line2")},
    {.name = "Addr3",
     .desc = "Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("Addr3", "Alt_Addr3", "_Line3")},
    {.name = "City",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("City", "Alt_City", "_City")},
    {.name = "State",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("State", "Alt_State", "_State")},
    {.name = "Zip",
     .desc = "Zip Code",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("Zip", "Alt_Zip", "_Zip")},
    {.name = "Country",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = kComputed,
     .expr = BILLTO_ADDR_EXPR("Country", "Alt_Country", "_Country")},
    {.name = "Email_Address",
     .desc = "E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = kComputed,
     .expr =
         "iff$(Record_No=0, Client_ID:Email_Address, iff$(Contact_Lookup_Sw=0, Alt_Email_Address, "
         "eval$('Contact:Email_Address' + iff$(Email_Addr_No=3, '3', iff$(Email_Addr_No=2, '2', '1')))))"},
};

#undef BILLTO_ADDR_EXPR

// Both indexes end in client id and record number, which keeps the entries of one client apart and
// in number order, even where several share a contact.
const IdxRow kBillToIndexes[] = {
    {.name = "Client",
     .desc = "Client Order",
     .attribs = IDX_PROGRAM,
     .segs = {{"Client_ID"}, {"Record_No"}}},
    {.name = "Contact",
     .desc = "Contact Order",
     .attribs = IDX_PROGRAM,
     .segs = {{"Contact", 51}, {"Contact_Lookup_Sw"}, {"Client_ID"}, {"Record_No"}}},
};

// The contact's lookup marker from the record's lookup switch, where the
// record has both fields.
void markContact(CtRecObj& record) {
    // The definition is asked first, so a record of another layout passes through unchanged. Only
    // the text "Y" turns the marker on; an empty switch turns it off.
    FileDefObj* def = record.getFileDef();
    if (!def || !def->searchFldName("Contact_Lookup_Sw") || !def->searchFldName("Contact")) return;
    if (auto* contact = dynamic_cast<RelPtyFld*>(record.fldPtr("Contact")))
        contact->isLookup(kqFldText(record, "Contact_Lookup_Sw") == "Y");
}

// Empty or non-numeric text gives 0, the number of the client's own address entry, which the sync
// filter leaves out.
int16_t entryNo(CtRecObj& record) {
    return int16_t(std::strtol(kqFldText(record, "Record_No").c_str(), nullptr, 10));
}

}  // namespace

KQBillToFileDefObj::KQBillToFileDefObj() : KQFileDefObj(false) { fileDesc = "BillTo"; }

void KQBillToFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQBillToFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kBillToFields);
    addIndexTable(*this, kBillToIndexes);
}

KQBillToFileObj::KQBillToFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_BILLTO, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQBillToFileObj::KQBillToFileObj");
    // Billing carries its changes here; none go back.
    fileMgr = &kqFileManager();
    syncCount = 0;
    // Only slot 0 is switched here, reduced to 0 or 1 from the global setting.
    syncSw[0] = gv->gvWBInstalled != 0 ? 1 : 0;
    // A quiet open that failed, a raw open and a file without a definition all end without the
    // record object made below, which is why later methods test for a record.
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if ((openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    setRecord(std::make_unique<KQBillToRecObj>(this, fileDef()));
}

bool KQBillToFileObj::addRecordPF() {
    // Marked before the base class writes, so the record goes out with a marker that agrees with
    // its switch.
    if (rec()) markContact(*rec());
    return KQFileObj::addRecordPF();
}

bool KQBillToFileObj::updateRecord(CtRecObj* record) {
    // Null means the current record. The base class still gets the caller's own argument, null
    // included.
    if (CtRecObj* r = record ? record : rec()) markContact(*r);
    return KQFileObj::updateRecord(record);
}

void KQBillToFileObj::openMirrorFile(int index) {
    HV_TRACE("KQBillToFileObj::openMirrorFile");
    if (index < 0 || index > 1 || mirFile[index]) return;
    // The client file comes first because the bill-to file keeps to it by raw pointer. Moving the
    // owning pointers into the slot doesn't move the objects, so that pointer stays good.
    auto clients = std::make_unique<ClientFileObj>(0);
    auto billTo = std::make_unique<BilltoFileObj>(clients.get(), 0);
    kqSetBillingMirror(*this, index, std::move(billTo), std::move(clients));
}

int KQBillToFileObj::searchMirrorFile(int index, int) {
    HV_TRACE("KQBillToFileObj::searchMirrorFile");
    if (index < 0 || index > 1 || !rec()) return 0;
    SyncFileObj* mirror = mirFile[index].get();
    if (!mirror || !mirror->isOpen()) return 0;
    ClientIdFld id(mirrorKeyText.empty() ? kqFldText(*rec(), "Client_ID").c_str() : mirrorKeyText.c_str());
    // The mirror's former index is put back whether or not the entry is found, so the search
    // doesn't disturb the order others use.
    const int previous = mirror->setIndex(1);
    mirror->bko.reset();
    // Client id first, then entry number: for client 100 and entry 2 the key is 100 followed by 2,
    // so entry 3 of the same client is not taken for it.
    id.appendBko(&mirror->bko);
    // The entry's own number: every entry finds its own partner.
    mirror->bko + entryNo(*rec());
    const bool found = mirror->searchRecord(0);
    mirror->setIndex(previous);
    return found ? 1 : 0;
}

void KQBillToFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    // The fields must be copied first, because the marker is worked out from the switch that has
    // just arrived in the destination.
    SyncFileObj::moveMirrorFlds(dest, src);
    markContact(dest);
}

// Needs a current record. Entry 2 of client 100 reads "Bill to for Client ID: 100, Record No: 2".
std::string KQBillToFileObj::mainKeyDesc() {
    return std::string(fmt("Bill to for Client ID: %s, Record No: %d", kqFldText(*rec(), "Client_ID").c_str(),
                           int(entryNo(*rec())))
                           .c_str());
}

// Only the client part of the key; the mirror search adds the entry number from the current
// record.
std::string KQBillToFileObj::mirSrchKey() { return kqFldText(*rec(), "Client_ID"); }

void KQBillToFileObj::syncStepSetup() { setIndex(1); }

bool KQBillToFileObj::syncFilter() { return rec() && entryNo(*rec()) != 0; }

void KQBillToFileObj::getSyncKey(std::string* key) {
    // Without a record the caller's string is left as it was, not emptied.
    if (!key || !rec()) return;
    *key = kqFldText(*rec(), "Client_ID") + "|" + std::to_string(entryNo(*rec()));
}

// Both keys must end in a NUL. Zero means the same client text and the same entry number; the
// separator keeps "10|12" distinct from "101|2".
int KQBillToFileObj::syncKeyCompare(const uint8_t* a, const uint8_t* b) {
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

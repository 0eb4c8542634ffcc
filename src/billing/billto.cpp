/*
 * Works out where a client's statements go and keeps one of its entries in step with the practice
 * copy. The field table holds stored choices such as Addr_No, and expressions turn them into the
 * name, address and attention line. The record object supplies defaults and refuses choices out of
 * range; the file object steps the entries of the client file's current client and sets the
 * contact's lookup marker before adds and updates. For syncing, syncFilter picks the entries,
 * getSyncKey builds the text that identifies one, and searchMirrorFile finds its counterpart in
 * the practice copy.
 */
#include "billing/billto.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "billing/clientfile.h"
#include "billing/wbcodefile.h"
#include "billing/wbregistry.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/textflds.h"
#include "runtime/trace.h"

namespace {

// Fields with this attribute take their value from their expr, so changing a choice such as
// Addr_No changes what they show.
constexpr uint32_t kComputed = FLD_EXPR_VIRTUAL;

// The address part of a contact's chosen address, or the alternate one.
#define WB_ADDR_EXPR(clientFld, altFld, part)                                                 \
    "iff$(Addr_No=0, Client_ID:" clientFld ", iff$(Contact_Lookup_Sw=0 OR Addr_No=4, " altFld \
    ", eval$('Contact:Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_" part "')))"

// Addr_No picks the address source: 0 is the client, 4 the alternate address, 1 to 3 one of the
// contact's own. With contact lookup on and Addr_No 2, City evaluates Contact:Addr2_City; with
// lookup off, any nonzero Addr_No gives Alt_City. Email_Address goes by Record_No instead: record
// 0 uses the client's address, and for other records an Email_Addr_No other than 2 or 3 falls back
// to the contact's address 1.
const FldRow kBilltoFields[] = {
    {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = FLD_MIRROR},
    {.name = "Record_No", .desc = "Record Number", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "Contact", .desc = "Contact", .type = RELPTY, .attribs = FLD_MIRROR},
    {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "Print_Sw", .desc = "Print Switch", .type = BOOLVAL},
    {.name = "Email_Sw", .desc = "E-mail Switch", .type = BOOLVAL},
    {.name = "Addr_No", .desc = "Address Number", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "Email_Addr_No", .desc = "E-mail Address Number", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "Email_Template", .desc = "E-mail Template", .type = EMAILTEMPLATE},
    {.name = "Attn_Sw", .desc = "Attention Switch", .type = BOOLVAL},
    {.name = "Attn_Type", .desc = "Attention Type", .type = CHARVAL},
    {.name = "Attn_Override", .desc = "Attention Override", .type = ALPHATEXT, .length = 51},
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
     .expr = WB_ADDR_EXPR("Addr1", "Alt_Addr1", "Line1")},
    {.name = "Addr2",
     .desc = "Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = kComputed,
     .expr = WB_ADDR_EXPR("Addr2", "Alt_Addr2", "Line2")},
    {.name = "Addr3",
     .desc = "Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = kComputed,
     .expr = WB_ADDR_EXPR("Addr3", "Alt_Addr3", "Line3")},
    {.name = "City",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = kComputed,
     .expr = WB_ADDR_EXPR("City", "Alt_City", "City")},
    {.name = "State",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = kComputed,
     .expr = WB_ADDR_EXPR("State", "Alt_State", "State")},
    {.name = "Zip",
     .desc = "Zip Code",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = kComputed,
     .expr = WB_ADDR_EXPR("Zip", "Alt_Zip", "Zip")},
    {.name = "Country",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = kComputed,
     .expr = WB_ADDR_EXPR("Country", "Alt_Country", "Country")},
    {.name = "Email_Address",
     .desc = "E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = kComputed,
     .expr =
         "iff$(Record_No=0, Client_ID:Email_Address, iff$(Contact_Lookup_Sw=0, Alt_Email_Address, "
         "eval$('Contact:Email_Address' + iff$(Email_Addr_No=3, '3', iff$(Email_Addr_No=2, '2', '1')))))"},
    {.name = "Attn_Line",
     .desc = "Attention Line",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = kComputed,
     .expr = "iff$(Attn_Sw, iff$(Attn_Type='O', Attn_Override, Client_ID:Contact_Full_Name), '')"},
    {.name = "Contact_Lookup_Sw", .desc = "Contact Lookup", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "Alt_Addr1",
     .desc = "Alt Address Line 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Addr2",
     .desc = "Alt Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_MIRROR},
    {.name = "Alt_Addr3",
     .desc = "Alt Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_MIRROR},
    {.name = "Alt_City", .desc = "Alt City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Alt_State", .desc = "Alt State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Alt_Zip", .desc = "Alt Zip Code", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Alt_Country", .desc = "Alt Country", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Alt_Email_Address",
     .desc = "Alt E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
};

#undef WB_ADDR_EXPR

// Client and record number identify one entry. Many entries may share an e-mail template, so that
// index allows duplicates. The contact index needs no such attribute, because it ends in the
// client and record number, which already make each key distinct.
const IdxRow kBilltoIndexes[] = {
    {.name = nullptr, .segs = {{"CLIENT_ID"}, {"RECORD_NO"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"EMAIL_TEMPLATE"}}},
    {.name = nullptr, .segs = {{"Contact", 51}, {"Contact_Lookup_Sw"}, {"CLIENT_ID"}, {"RECORD_NO"}}},
};

// Turns a null conversion result into an empty string, since a std::string must not be built from
// a null pointer.
std::string textOf(BaseFld& fld) {
    const char* t = fld.cvtToStr();
    return t ? t : "";
}

// A field that is missing or is not a BoolFld counts as off, because the cast then gives null.
bool switchOn(CtRecObj& rec, const char* name) {
    auto* sw = dynamic_cast<BoolFld*>(rec.fldPtr(name));
    return sw && sw->isTrue();
}

// The contact field's lookup marker from the contact-lookup switch.
void setContactMarker(CtRecObj& rec) {
    // The definition is asked first because moveMirrorFlds passes in whichever record is the
    // destination, and its file may lay out its fields differently.
    FileDefObj* def = rec.getFileDef();
    if (!def->searchFldName("Contact_Lookup_Sw") || !def->searchFldName("Contact")) return;
    if (auto* contact = dynamic_cast<RelPtyFld*>(rec.fldPtr("Contact")))
        contact->isLookup(switchOn(rec, "Contact_Lookup_Sw"));
}

}  // namespace

BilltoFileDefObj::BilltoFileDefObj() : WBFileDefObj(false) { fileDesc = "Bill To"; }

void BilltoFileDefObj::addFieldsIndexes() {
    HV_TRACE("BilltoFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kBilltoFields);
    addIndexTable(*this, kBilltoIndexes);
}

BilltoFileDefObj& billtoFileDef() { return wbDef<BilltoFileDefObj, WBG::Billto>(); }

// ---------------------------------------------------------------- record

void BilltoRecObj::initializeRecord() {
    // Runs first so that the values set below win over the record model's defaults.
    CtRecObj::initializeRecord();
    if (auto* sw = dynamic_cast<BoolFld*>(fldPtr("Contact_Lookup_Sw"))) sw->setBool(true);
    fldRef("Email_Addr_No").cvtFromStr("1");
    fldRef("Attn_Type").cvtFromStr("C");
}

bool BilltoRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                               BaseFld* fld) {
    // A refusal by the general check stands, with the message and code it set; the rules below
    // only narrow what it accepted.
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    using namespace wbcode;
    const char* n = fieldName(name, fld);
    const char* value = text ? text : "";
    // Empty text reads as 0, which lies inside each numeric range below. The text 4 is accepted
    // for Addr_No, where it means the alternate address, but refused for Email_Addr_No.
    const int number = std::atoi(value);
    if (::strcasecmp(n, "Addr_No") == 0) {
        if (number < 0 || number > 4) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "Email_Addr_No") == 0) {
        if (number < 0 || number > 3) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "Attn_Type") == 0) {
        // Only the first character counts, and it must be upper case; empty text is refused.
        if (value[0] != 'C' && value[0] != 'O') return refuse(FV_NOT_IN_LIST, fld, message, code);
    } else if (::strcasecmp(n, "Record_No") == 0) {
        if (number != 0 && number != 1) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    }
    return true;
}

// ---------------------------------------------------------------- file

BilltoFileObj::BilltoFileObj(ClientFileObj* clientFile, uint32_t flags)
    : WBClientSyncFileObj(clientFile, "Bill To File") {
    HV_TRACE("BilltoFileObj::BilltoFileObj");
    wbcode::setUpMirror(*this, "KQBILLTO", "Bill To File", true);
    def_ = &billtoFileDef();
    openFile("w9billto", flags);
    // With the tolerant flag a failed open ends construction here, so no record is created and
    // billtoRec() returns null. Callers using that flag must test for this.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    checkFileVers(16, 0, 0, 407, 4);
    record_ = std::make_unique<BilltoRecObj>(*def_, this);
    rec_ = record_.get();
}

BilltoFileObj::~BilltoFileObj() {
    // The practice copy is released first. rec_ only points at the object record_ owns, so it is
    // cleared before that object goes; otherwise the base destructor, which runs later, would be
    // left with a dangling pointer.
    mirFile[0].reset();
    rec_ = nullptr;
    record_.reset();
}

int BilltoFileObj::stepByClient(int kind) {
    if (!clientFile_ || !clientFile_->rec() || !rec_) return 0;
    // The key is rebuilt on every call from the client file's current record, so moving that file
    // to another client between calls changes whose entries are stepped.
    changeSet(0);
    bko.reset();
    clientFile_->rec()->fldPtr(1)->appendBko(&bko);
    return stepSet(kind) ? 1 : 0;
}

bool BilltoFileObj::addRecordPF() {
    if (rec_) setContactMarker(*rec_);
    return WBClientSyncFileObj::addRecordPF();
}

bool BilltoFileObj::updateRecord(CtRecObj* record) {
    // When a record is passed in, the marker goes on that one and not on the current record.
    setContactMarker(record ? *record : *rec_);
    return WBClientSyncFileObj::updateRecord(record);
}

void BilltoFileObj::openMirrorFile(int index) { wbcode::openMirror(*this, index, "KQBILLTO", 0); }

// The mode is ignored: the search always goes by the current record's client id.
int BilltoFileObj::searchMirrorFile(int index, int) {
    return searchMirrorFile(index, textOf(rec_->fldRef("Client_ID")));
}

int BilltoFileObj::searchMirrorFile(int index, const std::string& clientId) {
    SyncFileObj* copy = mirFile[index].get();
    // A copy that is not open gives the same 0 as a client that is not found.
    if (!copy || !copy->isOpen() || !copy->rec()) return 0;
    ClientIdFld id;
    // Going through a ClientIdFld lets the field itself append the id to the key, rather than raw
    // text.
    id.cvtFromStr(clientId.c_str());
    const int previous = copy->setIndex(1);
    copy->bko.reset();
    id.appendBko(&copy->bko);
    // Adds the record number to the key after the client id. It is fixed at 1 because syncFilter
    // keeps record 0 out; the cast makes it a 16-bit value.
    copy->bko + int16_t(1);
    const bool found = copy->searchRecord(0);
    // Restored whether or not the search succeeded, so the caller finds the copy on the index it
    // had chosen.
    copy->setIndex(previous);
    return found ? 1 : 0;
}

void BilltoFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    // The fields must be moved first, because the marker is derived from the Contact_Lookup_Sw
    // value that has just arrived in the destination.
    SyncFileObj::moveMirrorFlds(dest, src);
    setContactMarker(dest);
}

bool BilltoFileObj::syncFilter() {
    // validateFld allows only 0 and 1 as record numbers, so nonzero means the second entry.
    // Without a record nothing is synced.
    return rec_ && wbcode::intValue(rec_->fldRef("Record_No").cvtToStr()) != 0;
}

void BilltoFileObj::syncStepSetup() { setIndex(1); }

void BilltoFileObj::getSyncKey(std::string* key) {
    if (!key) return;
    char text[64];
    // Client 123.01 with record 1 gives a key of the form 123.01|1. The bar keeps the two parts
    // apart, so the record number cannot run into the id.
    std::snprintf(text, sizeof text, "%s|%d", textOf(rec_->fldRef("Client_ID")).c_str(),
                  int(wbcode::intValue(rec_->fldRef("Record_No").cvtToStr())));
    *key = text;
}

int BilltoFileObj::syncKeyCompare(const uint8_t* a, const uint8_t* b) {
    // Compares the keys byte by byte as text, not as numbers, so both must end in a zero byte.
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

std::string BilltoFileObj::mainKeyDesc() {
    char text[96];
    std::snprintf(text, sizeof text, "Bill to for Client ID: %s, Record No: %d",
                  textOf(rec_->fldRef("Client_ID")).c_str(),
                  int(wbcode::intValue(rec_->fldRef("Record_No").cvtToStr())));
    return text;
}

// Leaves out the record number, since searchMirrorFile takes a client id alone and adds the 1
// itself.
std::string BilltoFileObj::mirSrchKey() { return textOf(rec_->fldRef("Client_ID")); }

/*
 * Packs client records into fixed-length binary keys, lets a temporary sort file order them, and
 * turns the keys back into records. A ClientMemRecObj is filled from a CtRecObj, makeKey packs it,
 * compareKey orders the packed keys, and fromKey unpacks them for loadContactInfo. Packing and
 * unpacking both go by the global slot lengths, so setSortLengths must run first and the lengths
 * must not change while keys are in use. The bill-to reader at the end stands apart from the sort
 * and looks records up by client id.
 */
#include "rules/contactsort.h"

#include <algorithm>
#include <cstring>

#include "conversion/convassert.h"
#include "platform/native.h"
#include "records/basefld.h"
#include "records/ctrec.h"
#include "records/dateflds.h"
#include "records/filedef.h"
#include "records/flddef.h"
#include "records/numflds.h"
#include "rules/contactrules.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"

// Slot 0 is the inactive flag, 1 the opening date, 2 the sequence number, 3 to 18 the texts, 19
// the bill-to code and 20 the secure flag. Everything is zero until setSortLengths runs; makeKey
// and the sort file test sortKeyLen for that.
int32_t sortFldLen[kSortFieldCount] = {};
int32_t sortKeyLen = 0;

namespace {

// The text slots 3 to 18 of the key, by their version-15 field names.
const char* const kTextFields[16] = {"Client_ID", "Name",           "Contact",       "Addr1",
                                     "Addr2",     "Addr3",          "City",          "State",
                                     "Zip",       "Country",        "Phone",         "Home_Phone",
                                     "Fax_Phone", "Cellular_Phone", "Email_Address", "Web_Page"};
// One flag byte and two four-byte numbers come before the texts: 1 + 4 + 4 = 9.
constexpr int kTextOffset = 9;

struct StateName {
    const char* name;
    const char* code;
};
const StateName kStates[] = {
    {"Alabama", "AL"},
    {"Alaska", "AK"},
    {"American Samoa", "AS"},
    {"Arizona", "AZ"},
    {"Arkansas", "AR"},
    {"California", "CA"},
    {"Colorado", "CO"},
    {"Connecticut", "CT"},
    {"Delaware", "DE"},
    {"District of Columbia", "DC"},
    {"Federated States of Micronesia", "FM"},
    {"Florida", "FL"},
    {"Georgia", "GA"},
    {"Guam", "GU"},
    {"Hawaii", "HI"},
    {"Idaho", "ID"},
    {"Illinois", "IL"},
    {"Indiana", "IN"},
    {"Iowa", "IA"},
    {"Kansas", "KS"},
    {"Kentucky", "KY"},
    {"Louisiana", "LA"},
    {"Maine", "ME"},
    {"Marshall Islands", "MH"},
    {"Maryland", "MD"},
    {"Massachusetts", "MA"},
    {"Michigan", "MI"},
    {"Minnesota", "MN"},
    {"Mississippi", "MS"},
    {"Missouri", "MO"},
    {"Montana", "MT"},
    {"Nebraska", "NE"},
    {"Nevada", "NV"},
    {"New Hampshire", "NH"},
    {"New Jersey", "NJ"},
    {"New Mexico", "NM"},
    {"New York", "NY"},
    {"North Carolina", "NC"},
    {"North Dakota", "ND"},
    {"Northern Mariana Islands", "MP"},
    {"Ohio", "OH"},
    {"Oklahoma", "OK"},
    {"Oregon", "OR"},
    {"Palau", "PW"},
    {"Pennsylvania", "PA"},
    {"Puerto Rico", "PR"},
    {"Rhode Island", "RI"},
    {"South Carolina", "SC"},
    {"South Dakota", "SD"},
    {"Tennessee", "TN"},
    {"Texas", "TX"},
    {"Utah", "UT"},
    {"Vermont", "VT"},
    {"Virgin Islands", "VI"},
    {"Virginia", "VA"},
    {"Washington", "WA"},
    {"West Virginia", "WV"},
    {"Wisconsin", "WI"},
    {"Wyoming", "WY"},
};

// Lowest byte first whatever the machine's own order, and byte by byte because the numbers sit at
// the unaligned offsets 1 and 5. 258 is stored as 2, 1, 0, 0.
void put32(char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = char(value >> (8 * i) & 0xFF);
}

uint32_t get32(const char* at) {
    uint32_t value = 0;
    // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher
    // bits where char is signed.
    for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(at[i])) << (8 * i);
    return value;
}

std::string fieldText(CtRecObj& rec, const char* name, bool required) {
    if (!rec.getFileDef()->searchFldName(name)) {
        if (required) CONV_CHECK(false, name);
        return {};
    }
    const char* text = rec.fldRef(name).cvtToStr();
    return text ? text : "";
}

bool storedOne(CtRecObj& rec, const char* name) {
    if (!CONV_CHECK(rec.getFileDef()->searchFldName(name) != nullptr, name)) return false;
    BaseFld& fld = rec.fldRef(name);
    if (auto* b = dynamic_cast<BoolFld*>(&fld)) return b->isTrue();
    return fld.cvtToDouble() == 1;
}

}  // namespace

void setSortLengths(const FileDefObj& def) {
    sortFldLen[0] = 1;
    sortFldLen[1] = 4;
    sortFldLen[2] = 4;
    for (int i = 0; i < 16; ++i) {
        const FldDefObj* f = def.searchFldName(kTextFields[i]);
        // Web_Page, the last name, may be absent from the definition and then gets 1024 bytes
        // without a report. The other names fall back to a single byte, which makeKey leaves as an
        // empty text.
        if (!f && i == 15)
            sortFldLen[3 + i] = 1024;
        else if (CONV_CHECK(f != nullptr, kTextFields[i]))
            sortFldLen[3 + i] = f->length > 0 ? f->length : 1;
        else
            sortFldLen[3 + i] = 1;
    }
    sortFldLen[19] = 1;
    sortFldLen[20] = 1;
    sortKeyLen = 0;
    // With sixteen text slots of 10 bytes, for example, the key is 9 + 160 + 2 = 171 bytes long.
    for (int32_t n : sortFldLen) sortKeyLen += n;
}

std::string fixLongState(const std::string& state, int32_t fieldLength) {
    if (state.size() < 4 || fieldLength < 5) return state;
    for (const StateName& s : kStates)
        if (HVString(state).CompareNoCase(s.name) == 0) return s.code;
    // No name matched, so "Ontario" becomes "Ont"; "virginia" has already left the loop as "VA".
    return state.substr(0, 3);
}

ClientMemRecObj::ClientMemRecObj(CtRecObj& rec) {
    inactive = storedOne(rec, "Inactive");
    if (CONV_CHECK(rec.getFileDef()->searchFldName("Date_Open") != nullptr, "Date_Open")) {
        BaseFld& date = rec.fldRef("Date_Open");
        if (auto* d = dynamic_cast<DateFld*>(&date))
            dateOpen = d->getDayNumber();
        else
            dateOpen = int32_t(date.cvtToDouble());
    }
    seqNo = rec.sequenceNo();
    for (int i = 0; i < 16; ++i) *text(3 + i) = fieldText(rec, kTextFields[i], i != 15);
    const FldDefObj* stateDef = rec.getFileDef()->searchFldName("State");
    state = fixLongState(state, stateDef ? stateDef->length : 0);
    const std::string ext = fieldText(rec, "Phone_Ext", true);
    // The key has no slot for an extension, so it joins the number: 555-0100 with extension 12
    // becomes 555-0100x12.
    if (!ext.empty()) phone += "x" + ext;
    const std::string faxExt = fieldText(rec, "Fax_Phone_Ext", true);
    if (!faxExt.empty()) faxPhone += "x" + faxExt;
    const std::string code = fieldText(rec, "Bill_To_Code", false);
    billToCode = code.empty() ? ' ' : code[0];
    secureClient = storedOne(rec, "Secure_Client");
}

// Maps a slot from 3 to 18 to its member, so that the constructor, makeKey and fromKey share one
// order. That order must match kTextFields, and the slot must lie in this range.
std::string* ClientMemRecObj::text(int slot) {
    std::string* texts[16] = {&clientId, &clientName,    &contact,      &addr1,   &addr2, &addr3,
                              &city,     &state,         &zip,          &country, &phone, &homePhone,
                              &faxPhone, &cellularPhone, &emailAddress, &webPage};
    return texts[slot - 3];
}

void ClientMemRecObj::loadContactInfo(ContactInfo& ci, bool clientFlag) const {
    ci.setKey(clientId, clientName, contact, clientFlag);
    ci.addrLine1 = addr1;
    ci.addrLine2 = addr2;
    ci.addrLine3 = addr3;
    ci.city = city;
    ci.state = state;
    ci.zip = zip;
    ci.country = country;
    ci.phone1 = phone;
    ci.phone2 = faxPhone;
    ci.phone3 = homePhone;
    ci.phone4 = cellularPhone;
    // The e-mail address belongs to the contact person.
    ci.email = clientFlag ? std::string() : emailAddress;
    ci.webPage = webPage;
    ci.trim();
}

void ClientMemRecObj::makeKey(char* key) const {
    if (!CONV_CHECK(key != nullptr, "key") || !CONV_CHECK(sortKeyLen > 0, "sortKeyLen > 0")) return;
    // The zero fill is what ends each text inside its slot.
    std::memset(key, 0, size_t(sortKeyLen));
    key[0] = inactive ? 1 : 0;
    put32(key + 1, uint32_t(dateOpen));
    put32(key + 5, seqNo);
    auto* self = const_cast<ClientMemRecObj*>(this);
    int32_t at = kTextOffset;
    for (int slot = 3; slot <= 18; ++slot) {
        const std::string& t = *self->text(slot);
        // The last byte of a slot stays zero: a slot of 13 takes at most 12 characters, and a
        // longer text is cut.
        const size_t room = size_t(sortFldLen[slot] - 1);
        std::memcpy(key + at, t.data(), std::min(room, t.size()));
        at += sortFldLen[slot];
    }
    key[at] = billToCode;
    key[at + 1] = secureClient ? 1 : 0;
}

void ClientMemRecObj::fromKey(const char* key, bool headerOnly) {
    if (!CONV_CHECK(key != nullptr, "key")) return;
    inactive = key[0] != 0;
    dateOpen = int32_t(get32(key + 1));
    seqNo = get32(key + 5);
    // Enough for compareKey, which is spared building sixteen strings for each key; the remaining
    // members keep the values they had.
    if (headerOnly) return;
    int32_t at = kTextOffset;
    for (int slot = 3; slot <= 18; ++slot) {
        // The length limit stops a text without a zero byte, such as the '~' fill of setHighKey,
        // at the end of its slot.
        const char* t = key + at;
        *text(slot) = std::string(t, strnlen(t, size_t(sortFldLen[slot])));
        at += sortFldLen[slot];
    }
    billToCode = key[at];
    secureClient = key[at + 1] != 0;
}

// ---------------------------------------------------------------- sort file

namespace {

// The sort's runs hold client names, addresses, phones and e-mail addresses,
// secured clients' too: they go into a folder of the temporary folder that
// only this user can enter and no one can name ahead, removed with the run
// (or, after a run killed at its work, by the next). A folder that cannot be
// made leaves a name that cannot be created, so the sort's error names it.
std::string contactSortPattern() {
    std::string temp = gv->gvTempPath;
    std::replace(temp.begin(), temp.end(), '\\', '/');
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    if (temp.empty()) temp = "/tmp";
    std::string folder = platform::native::privateWorkFolder(temp, "migrata-work");
    if (folder.empty()) folder = temp + "/migrata-work-(not made)";
    return folder + "/hvcntact%d.tmp";
}

}  // namespace

// The base class gets a length of 1 when setSortLengths has not run, and the check in the body
// then reports it.
ContactConvSortFile::ContactConvSortFile()
    : SortFileObj(contactSortPattern(), 10000, sortKeyLen > 0 ? sortKeyLen : 1) {
    CONV_CHECK(sortKeyLen > 0, "sortKeyLen > 0");
}

// Only the nine header bytes decide. The date and sequence tests are turned round so that the
// larger value answers -1 and comes first: an active record of day 200 precedes an active one of
// day 100, and both precede an inactive one of day 300.
int ContactConvSortFile::compareKey(const char* first, const char* second) {
    if (!first || !second) throw 1;
    ClientMemRecObj a;
    ClientMemRecObj b;
    a.fromKey(first, true);
    b.fromKey(second, true);
    if (a.inactive != b.inactive) return a.inactive ? 1 : -1;
    if (a.dateOpen != b.dateOpen) return a.dateOpen > b.dateOpen ? -1 : 1;
    if (a.seqNo != b.seqNo) return a.seqNo > b.seqNo ? -1 : 1;
    return 0;
}

// This key has to sort late: inactive, with date and sequence number 0, which come last in a
// descending order. The '~' fill alone would not do, as the date would read 0x7E7E7E7E, a far
// later day that sorts early among the inactive records.
void ContactConvSortFile::setHighKey(char* key) {
    std::memset(key, '~', size_t(keyLength()));
    key[0] = 1;
    std::memset(key + 1, 0, 8);
}

// ---------------------------------------------------------------- bill-to file

BilltoFileObj15::BilltoFileObj15(const std::string& name, uint32_t flags)
    : GenericCtFileObj(name, nullptr, flags) {
    if ((flags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    if (!isOpen() || !fileDef()) return;
    ownRec_ = std::make_unique<CtRecObj>(*fileDef());
    rec_ = ownRec_.get();
}

BilltoFileObj15::~BilltoFileObj15() = default;

int BilltoFileObj15::searchBillto(const std::string& clientId) {
    // The caller selects index 1 beforehand; another index or a missing record gives the same 0 as
    // a client not found.
    if (currentIndex() != 1 || !rec()) return 0;
    bko.reset();
    bko + clientId.c_str();
    return searchRecord(0) ? 1 : 0;
}

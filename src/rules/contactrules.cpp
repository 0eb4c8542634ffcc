/*
 * Builds the key and names of a prospective contact, measures it against the contact record
 * currently loaded, and adds a new record or merges into the loaded one. ContactInfo carries our
 * side: setKey fills its names, and trim cleans its texts before they are compared or stored.
 * ContactSelector carries the stored side through rpFile and rpRec, which the caller sets, and its
 * comparisons answer in bits that can be joined with "or". matchValues and storedMatchValues
 * reduce both sides to plain strings that follow the same cleaning, so a change to a comparison
 * must be made in them too.
 */
#include "rules/contactrules.h"

#include <cstring>
#include <set>

#include "conversion/convassert.h"
#include "records/address.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/flddef.h"
#include "runtime/hvstring.h"

namespace {

// Characters that carry no meaning in a phone: "(555) 123-4567" compares as "5551234567", and a
// text made up of nothing else counts as blank. The letter "x" is absent, so extensions survive
// the cleaning.
const char kPhoneDrop[] = " ()-./\\";

std::string trimmed(const std::string& text) {
    HVString s(text);
    s.Trim();
    return s;
}

bool sameNoCase(const std::string& a, const std::string& b) { return HVString(a).CompareNoCase(b) == 0; }

// Suffixes of the "Addr1_" to "Addr3_" field names. The order must stay that of the seven-pointer
// arrays below, which are walked with the same index.
const char* const kAddrParts[7] = {"Line1", "Line2", "Line3", "City", "State", "Zip", "Country"};

}  // namespace

// ---------------------------------------------------------------- ContactInfo

void ContactInfo::setKey(const std::string& clientId, const std::string& clientName,
                         const std::string& contactName, bool clientFlag) {
    // Cleared first because some paths leave them unset: a contact without a name gets neither key
    // nor name, and a client name holding "/" gives no organization.
    key.clear();
    name.clear();
    organization.clear();
    isClient = clientFlag;
    isPerson = !clientFlag;
    // "*Same" in any letter case takes the client's name as a client would, yet isPerson stays
    // true, so such a contact still carries all four phones.
    if (!isClient && !sameNoCase(trimmed(contactName), "*Same")) {
        name = trimmed(contactName);
        if (!name.empty()) {
            // One leading asterisk is dropped, not stored: "*John Smith" gives the name "John
            // Smith" and the key "Smith/John".
            if (name[0] == '*') name.erase(0, 1);
            key = makeLastFirstName(name);
        }
    } else {
        // The client name serves as the key unchanged. When it is blank, client id "100" gives the
        // key "Conversion/100" and the name stays empty.
        key = trimmed(clientName);
        if (key.empty())
            key = "Conversion/" + trimmed(clientId);
        else
            name = makeFirstLastName(key);
    }
    // Copied as it came, while the key is trimmed. addContact knows a firm by key and organization
    // being equal, so trim() has to run before it.
    if (clientName.find('/') == std::string::npos) organization = clientName;
}

void ContactInfo::trim() {
    for (std::string* s : {&key, &name, &organization, &addrLine1, &addrLine2, &addrLine3, &city, &state,
                           &zip, &country, &email, &webPage})
        *s = trimmed(*s);
    // Phones go through the blank test as well, so a leftover mask such as "( ) -" ends up empty
    // instead of being stored as a number.
    for (std::string* p : {&phone1, &phone2, &phone3, &phone4}) trimPhoneStr(*p);
}

// Tests the texts as they are: a part holding just blanks counts as filled until trim() has run.
bool ContactInfo::addressEmpty() const {
    return addrLine1.empty() && addrLine2.empty() && addrLine3.empty() && city.empty() && state.empty() &&
           zip.empty() && country.empty();
}

// Counts from 1, so loops over the zero-based phoneFldNames pass i + 1. A number outside 1 to 3
// yields phone4.
const std::string& ContactInfo::phone(int i) const {
    switch (i) {
        case 1:
            return phone1;
        case 2:
            return phone2;
        case 3:
            return phone3;
        default:
            return phone4;
    }
}

void ContactInfo::trimPhoneStr(std::string& phone) {
    if (ContactSelector::isBlankPhoneNumber(phone.c_str()))
        phone.clear();
    else
        phone = trimmed(phone);
}

// Splits at the last blank: "John Smith" becomes "Smith/John". A text that already has "/" or is a
// single word comes back trimmed but otherwise unchanged.
std::string ContactInfo::makeLastFirstName(const std::string& text) {
    HVString s(trimmed(text));
    if (s.Find('/') >= 0) return s;
    const int p = s.ReverseFind(' ');
    if (p <= 0) return s;
    HVString surname = s.Mid(p + 1);
    surname.TrimLeft();
    HVString given = s.Left(p);
    given.TrimRight();
    // The suffix stays with the surname by splitting one blank earlier: "John Smith Jr." first
    // gives "Jr." and "John Smith", then "Smith Jr." and "John", so the key is "Smith Jr./John".
    if (surname.CompareNoCase("Jr.") == 0 || surname.CompareNoCase("Sr.") == 0) {
        const int p2 = given.ReverseFind(' ');
        if (p2 > 0) {
            surname = s.Mid(p2 + 1);
            surname.TrimLeft();
            given = s.Left(p2);
            given.TrimRight();
        }
    }
    if (surname.empty() || given.empty()) return s;
    return surname + "/" + given;
}

std::string ContactInfo::makeFirstLastName(const std::string& text) {
    HVString s(text);
    const int slash = s.Find('/');
    // Blanks around the slash go before the swap, so "Smith / John" and "Smith/John" reach
    // swapName as the same text.
    if (slash >= 0) {
        HVString last = s.Left(slash);
        last.TrimRight();
        HVString first = s.Mid(slash + 1);
        first.TrimLeft();
        s = last + "/" + first;
    }
    return std::move(swapName(s));
}

// ---------------------------------------------------------------- ContactSelector

ContactSelector::ContactSelector() = default;
ContactSelector::~ContactSelector() = default;

// False means nothing was noted, so the callers below do not count the record as changed on its
// account.
bool ContactSelector::appendToComments(const std::string&, const std::string&) { return false; }

// Null is not blank, but an empty string is, since the loop finds nothing to object to.
// comparePhoneFields relies on the latter when it is given "" as the extension.
bool ContactSelector::isBlankPhoneNumber(const char* text) {
    if (!text) return false;
    for (const char* c = text; *c; ++c)
        if (!std::strchr(kPhoneDrop, *c)) return false;
    return true;
}

// Removes the drop characters, leading blanks, and all but the first blank of a run: "  12   Main
// St" becomes "12 Main St". An empty drop list still tidies the blanks, whereas a null one leaves
// the text untouched.
void ContactSelector::cleanupFieldValue(std::string& text, const char* drop) {
    if (!drop || text.empty()) return;
    std::string out;
    out.reserve(text.size());
    bool afterNonBlank = false;
    for (char c : text) {
        // strchr also finds the terminating zero of the list, so without the first test a zero
        // byte in the text would be taken for a drop character.
        if (c != '\0' && std::strchr(drop, c)) continue;
        if (c != ' ') {
            out += c;
            afterNonBlank = true;
        } else if (afterNonBlank) {
            out += c;
            afterNonBlank = false;
        }
    }
    text = std::move(out);
}

bool ContactSelector::isPhoneFieldWorkRelated(const std::string& name) {
    return sameNoCase(name, "Work_Phone") || sameNoCase(name, "Work_Fax") || sameNoCase(name, "Work_Phone2");
}

// Elements of a std::set do not move when others are inserted, and nothing is erased here, so the
// returned view outlives the caller's string. A repeated name yields the element already there.
std::string_view ContactSelector::phoneFieldName(const std::string& name) {
    static std::set<std::string, std::less<>> names;
    return *names.insert(name).first;
}

// Attempt 0 uses the key uncut. Later ones shorten it so the whole fits 50 characters: for n = 2
// the suffix " (2)" takes 4, leaving 46 of the key. Cutting the key, not the suffix, keeps the
// attempts distinct.
std::string ContactSelector::makeUniqueRelPtyKey(const std::string& key, int n) {
    if (n == 0) return key;
    const std::string suffix = " (" + std::to_string(n) + ")";
    return key.substr(0, 50 - suffix.size()) + suffix;
}

bool ContactSelector::hasField(const std::string& field) const {
    return rpRec && rpFile && rpFile->fileDef() && rpFile->fileDef()->searchFldName(field.c_str());
}

// A missing field reads as "", so after the failed check a comparison sees it as an empty stored
// value.
std::string ContactSelector::fieldText(const std::string& field) {
    if (!CONV_CHECK(rpRec != nullptr, "rpRec")) return {};
    BaseFld* fld = rpRec->fldPtr(field);
    if (!CONV_CHECK(fld != nullptr, field.c_str())) return {};
    const char* text = fld->cvtToStr();
    return text ? text : "";
}

// Sets a field of the loaded record; addContact and updateRelPtyPhoneFields make the file call
// once all their fields are set.
void ContactSelector::setFieldText(const std::string& field, const std::string& value) {
    if (!CONV_CHECK(rpRec != nullptr, "rpRec")) return;
    BaseFld* fld = rpRec->fldPtr(field);
    if (!CONV_CHECK(fld != nullptr, field.c_str())) return;
    fld->cvtFromStr(value.c_str());
}

int ContactSelector::compareFields(const std::string& ours, const std::string& field) {
    std::string mine = ours;
    std::string theirs = fieldText(field);
    cleanupFieldValue(mine, "");
    cleanupFieldValue(theirs, "");
    // Ours is tested first, so two empty values give OURS_EMPTY and not EQUAL: having nothing on
    // both sides is no evidence of the same party.
    if (mine.empty()) return OURS_EMPTY;
    if (theirs.empty()) return THEIRS_EMPTY;
    return sameNoCase(mine, theirs) ? EQUAL : CONFLICT;
}

// Here two empty values are EQUAL and one empty against one filled is CONFLICT. An address block
// needs this, as a second line missing on both sides must not prevent a match.
int ContactSelector::compareFieldsNoMerge(const std::string& ours, const std::string& field) {
    std::string mine = ours;
    std::string theirs = fieldText(field);
    cleanupFieldValue(mine, "");
    cleanupFieldValue(theirs, "");
    return sameNoCase(mine, theirs) ? EQUAL : CONFLICT;
}

int ContactSelector::comparePhoneFields(const std::string& ours, const std::string& ourExt,
                                        const std::string& phoneField, const char* extField) {
    std::string mine = ours;
    std::string theirs = fieldText(phoneField);
    const std::string theirExt = extField ? fieldText(extField) : std::string();
    // The extension joins the number before cleaning, so "555-1234" with extension "12" becomes
    // "5551234x12" and equals a stored "555-1234 x12".
    if (!isBlankPhoneNumber(ourExt.c_str())) mine += "x" + ourExt;
    if (!isBlankPhoneNumber(theirExt.c_str())) theirs += "x" + theirExt;
    cleanupFieldValue(mine, kPhoneDrop);
    cleanupFieldValue(theirs, kPhoneDrop);
    if (mine.empty()) return OURS_EMPTY;
    if (theirs.empty()) return THEIRS_EMPTY;
    return sameNoCase(mine, theirs) ? EQUAL : CONFLICT;
}

int ContactSelector::compareRelPtyPhoneFields(const ContactInfo& ci, RelPtyResult& result) {
    int r = 0;
    for (size_t i = 0; i < 4; ++i) result.phoneFld[i] = phoneFieldName(phoneFldNames[i]);
    result.emailNo = 0;
    for (int i = 0; i < 4; ++i) {
        int c = comparePhoneFields(ci.phone(i + 1), "", phoneFldNames[size_t(i)], nullptr);
        // A second business phone takes what the first one cannot hold.
        if (c == CONFLICT && phoneFldNames[size_t(i)] == "Work_Phone") {
            c = comparePhoneFields(ci.phone(i + 1), "", "Work_Phone2", nullptr);
            // The answer for the second phone replaces that of the first. If both conflict, the
            // result keeps "Work_Phone" and the conflict counts.
            if (c != CONFLICT) result.phoneFld[size_t(i)] = "Work_Phone2";
        }
        r |= c;
    }
    // Looks for our address in the three slots and remembers the first free one. With slots
    // "other", empty and ours, slot 3 wins although slot 2 was free. An empty address of ours
    // stops at slot 1 with OURS_EMPTY.
    int firstEmpty = 0;
    int c = 0;
    for (int j = 1; j <= 3; ++j) {
        c = compareFields(ci.email, "Email_Address" + std::to_string(j));
        if (c == THEIRS_EMPTY && firstEmpty == 0) firstEmpty = j;
        if (c == OURS_EMPTY || c == EQUAL) {
            result.emailNo = int16_t(j);
            break;
        }
    }
    if (result.emailNo == 0 && firstEmpty > 0) {
        result.emailNo = int16_t(firstEmpty);
        // c still holds the answer for slot 3, which may be a CONFLICT. As a free slot can take
        // the address, that must not reach the joined bits.
        c = THEIRS_EMPTY;
    }
    r |= c;
    // A differing web page never speaks against the party.
    c = compareFields(ci.webPage, "Web_Page");
    if (c != CONFLICT) r |= c;
    return r;
}

int16_t ContactSelector::getAddressNumberFromRelPty(const ContactInfo& ci) {
    // Must come before the loop: two empty parts are EQUAL there, so an empty address would match
    // the first empty block.
    if (ci.addressEmpty()) return 0;
    const std::string* ours[7] = {&ci.addrLine1, &ci.addrLine2, &ci.addrLine3, &ci.city,
                                  &ci.state,     &ci.zip,       &ci.country};
    for (int k = 1; k <= 3; ++k) {
        bool equal = true;
        for (int f = 0; f < 7 && equal; ++f)
            equal = compareFieldsNoMerge(*ours[f], "Addr" + std::to_string(k) + "_" + kAddrParts[f]) == EQUAL;
        if (equal) return int16_t(k);
    }
    return -1;
}

namespace {

// A value as compareFields (or, for a phone, comparePhoneFields) compares it,
// with its kind in front; "" when it compares as empty.
std::string matchValue(char kind, const std::string& text) {
    std::string value = text;
    // The drop lists have to stay those of comparePhoneFields and compareFields; otherwise an
    // equal pair could yield different strings here.
    ContactSelector::cleanupFieldValue(value, kind == 'P' ? kPhoneDrop : "");
    if (value.empty()) return {};
    for (char& c : value)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // The kind keeps a phone from matching an e-mail address or web page of the same text:
    // "555-1234" becomes "P5551234".
    return kind + value;
}

// An address block's seven parts, each as compareFieldsNoMerge compares it;
// "" when every part is empty.
std::string addressValue(const std::string* const parts[7]) {
    std::string value = "A";
    bool any = false;
    for (int f = 0; f < 7; ++f) {
        const std::string part = matchValue('.', *parts[f]);
        any |= !part.empty();
        value += part;
        // The separator follows empty parts too, so position counts: "Rome" as the city stands
        // after three separators, as the second line after one, and the two addresses differ.
        value += '\x1F';
    }
    return any ? value : std::string();
}

}  // namespace

std::vector<std::string> ContactSelector::matchValues(const ContactInfo& ci, bool byAddress) {
    std::vector<std::string> values;
    const auto add = [&values](std::string value) {
        if (!value.empty()) values.push_back(std::move(value));
    };
    if (byAddress) {
        const std::string* parts[7] = {&ci.addrLine1, &ci.addrLine2, &ci.addrLine3, &ci.city,
                                       &ci.state,     &ci.zip,       &ci.country};
        add(addressValue(parts));
        return values;
    }
    for (int i = 1; i <= 4; ++i) add(matchValue('P', ci.phone(i)));
    add(matchValue('E', ci.email));
    // Has to precede the web page, or a web page alone would make the list non-empty.
    if (values.empty()) return values;
    add(matchValue('W', ci.webPage));
    return values;
}

std::vector<std::string> ContactSelector::storedMatchValues() const {
    std::vector<std::string> values;
    if (!rpRec) return values;
    // Reads the fields directly, not through fieldText, so a missing one passes as empty without a
    // consistency failure. matchFieldsPresent is the way to learn of it.
    const auto text = [this](const std::string& field) {
        BaseFld* fld = rpRec->fldPtr(field);
        const char* t = fld ? fld->cvtToStr() : nullptr;
        return std::string(t ? t : "");
    };
    const auto add = [&values](std::string value) {
        if (!value.empty()) values.push_back(std::move(value));
    };
    for (int k = 1; k <= 3; ++k) {
        std::string parts[7];
        const std::string* refs[7];
        for (int f = 0; f < 7; ++f) {
            parts[f] = text("Addr" + std::to_string(k) + "_" + kAddrParts[f]);
            refs[f] = &parts[f];
        }
        add(addressValue(refs));
    }
    for (const std::string& field : phoneFldNames) add(matchValue('P', text(field)));
    // Not among phoneFldNames, but compareRelPtyPhoneFields falls back on it, so a party known
    // just by its second business phone would be missed without this line.
    add(matchValue('P', text("Work_Phone2")));
    for (int j = 1; j <= 3; ++j) add(matchValue('E', text("Email_Address" + std::to_string(j))));
    add(matchValue('W', text("Web_Page")));
    return values;
}

bool ContactSelector::matchFieldsPresent() const {
    if (!rpRec) return false;
    // Repeats the names storedMatchValues reads; a field added there belongs here as well.
    std::vector<std::string> fields(phoneFldNames.begin(), phoneFldNames.end());
    fields.push_back("Work_Phone2");
    fields.push_back("Web_Page");
    for (int j = 1; j <= 3; ++j) fields.push_back("Email_Address" + std::to_string(j));
    for (int k = 1; k <= 3; ++k)
        for (const char* part : kAddrParts) fields.push_back("Addr" + std::to_string(k) + "_" + part);
    for (const std::string& field : fields)
        if (!rpRec->fldPtr(field)) return false;
    return true;
}

int ContactSelector::searchRelPty(const std::string& key) {
    if (!CONV_CHECK(rpFile != nullptr, "rpFile")) return 0;
    // The caller must have selected index 1. On another index nothing is searched, and the answer
    // is the same 0 as for a key not found.
    if (rpFile->currentIndex() != 1) return 0;
    rpFile->bko.reset();
    // Written for its effect on bko, its result being unused; searchRecord is given no key, so
    // this is how the key reaches it.
    rpFile->bko + key.c_str();
    return rpFile->searchRecord(0) ? 1 : 0;
}

int ContactSelector::addContact(const ContactInfo& ci, int n) {
    if (!CONV_CHECK(rpFile != nullptr, "rpFile") || !CONV_CHECK(rpRec != nullptr, "rpRec")) return 0;
    const std::string rpKey = makeUniqueRelPtyKey(ci.key, n);
    if (!CONV_CHECK(!rpKey.empty(), "rpKey.IsEmpty() == FALSE")) return 0;
    // Comes before the first setFieldText, so that no value of the previously loaded contact stays
    // in the new one.
    rpRec->initializeRecord();
    setFieldText("RP_Key", rpKey);
    setFieldText("Name", ci.name);
    const size_t slash = ci.key.find('/');
    const auto setPart = [&](const char* field, const std::string& value) {
        // Tested first because these fields are optional: setFieldText would report a missing one,
        // and the next line uses the field pointer unchecked.
        if (!hasField(field)) return;
        const FldDefObj* fd = rpRec->fldPtr(field)->getFldDef();
        // One place of the field length is kept back: a length of 21 takes 20 characters. Without
        // a usable definition the value goes in whole.
        const size_t room = fd && fd->length > 1 ? size_t(fd->length - 1) : value.size();
        setFieldText(field, value.substr(0, room));
    };
    if (slash != std::string::npos) {
        // Taken from ci.key and not rpKey, so the " (2)" of a later attempt does not end up in a
        // person's first name.
        setPart("First_Name", trimmed(ci.key.substr(slash + 1)));
        setPart("Last_Name", trimmed(ci.key.substr(0, slash)));
    }
    const bool orgSw = sameNoCase(ci.key, ci.organization);
    if (orgSw) setFieldText("Org_Sw", "Y");
    // A firm's organization follows its final key: "Acme" on attempt 1 is stored as "Acme (1)" in
    // both fields.
    setFieldText("Organization", orgSw ? rpKey : ci.organization);
    if (commentsFld) commentsFld->cvtFromStr("Added by MIGRAT16");
    // A person without a firm is reached at home first.
    const bool privatePerson = !orgSw && ci.organization.empty();
    if (privatePerson) {
        // Must name the block filled below, which for a private person is "Addr2_".
        setFieldText("Addr_No", "2");
        const char* kinds[4] = {"Home", "Mobile", "Business", "Business Fax"};
        for (int i = 0; i < 4; ++i)
            setFieldText("Phone" + std::to_string(i + 1) + "_Src", getContactPhoneFieldName(kinds[i]));
    }
    const std::string block = privatePerson ? "Addr2_" : "Addr1_";
    const std::string* address[7] = {&ci.addrLine1, &ci.addrLine2, &ci.addrLine3, &ci.city,
                                     &ci.state,     &ci.zip,       &ci.country};
    for (int f = 0; f < 7; ++f) setFieldText(block + kAddrParts[f], *address[f]);
    for (int i = 0; i < 4; ++i) {
        const std::string& field = phoneFldNames[size_t(i)];
        // A client's own contact gets the work phones alone; its home and cellular numbers are
        // left out. updateRelPtyPhoneFields applies the same rule.
        if (isPhoneFieldWorkRelated(field) || ci.isPerson) setFieldText(field, ci.phone(i + 1));
    }
    setFieldText("Email_Address1", ci.email);
    setFieldText("Web_Page", ci.webPage);
    // Set for a contact whose key needed a number, and for an inactive client. The pointer may be
    // null, and the mark is then skipped.
    if (doNotSyncFld && (n > 0 || clientInactive)) doNotSyncFld->cvtFromStr("Y");
    return rpFile->addRecordPF() ? 1 : 0;
}

// Fills empty fields and leaves filled ones as they are. changed is set but not cleared here, so
// one flag can gather the outcome of several calls.
void ContactSelector::setRelPtyPhoneField(const std::string& value, const std::string& field, bool& changed) {
    if (value.empty()) return;
    int c = comparePhoneFields(value, "", field, nullptr);
    if (c == THEIRS_EMPTY) {
        setFieldText(field, value);
        changed = true;
        return;
    }
    if (c == CONFLICT && field == "Work_Phone") {
        // If the second phone already equals the value, c becomes EQUAL and nothing is left to do.
        // If it differs too, the value goes to the comments under "Work_Phone".
        c = comparePhoneFields(value, "", "Work_Phone2", nullptr);
        if (c == THEIRS_EMPTY) {
            setFieldText("Work_Phone2", value);
            changed = true;
            return;
        }
    }
    if (c == CONFLICT && appendToComments(field, value)) changed = true;
}

void ContactSelector::updateRelPtyPhoneFields(const ContactInfo& ci) {
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        const std::string& field = phoneFldNames[size_t(i)];
        if (isPhoneFieldWorkRelated(field) || ci.isPerson)
            setRelPtyPhoneField(ci.phone(i + 1), field, changed);
    }
    if (!ci.email.empty()) {
        int firstEmpty = 0;
        bool present = false;
        // The whole row is searched before a free slot is used, so an address already in slot 3 is
        // not added again in an empty slot 1.
        for (int j = 1; j <= 3 && !present; ++j) {
            const int c = compareFields(ci.email, "Email_Address" + std::to_string(j));
            if (c == EQUAL) present = true;
            if (c == THEIRS_EMPTY && firstEmpty == 0) firstEmpty = j;
        }
        if (!present) {
            if (firstEmpty > 0) {
                setFieldText("Email_Address" + std::to_string(firstEmpty), ci.email);
                changed = true;
            } else if (appendToComments("Email_Address1", ci.email)) {
                changed = true;
            }
        }
    }
    if (!ci.webPage.empty()) {
        const int c = compareFields(ci.webPage, "Web_Page");
        if (c == THEIRS_EMPTY) {
            setFieldText("Web_Page", ci.webPage);
            // Unlike in compareRelPtyPhoneFields, a differing page matters here: the stored one
            // stays and ours is offered to the comments.
            changed = true;
        } else if (c == CONFLICT && appendToComments("Web_Page", ci.webPage)) {
            changed = true;
        }
    }
    // A contact that already held everything is not written again.
    if (changed) rpFile->updateRecord();
}

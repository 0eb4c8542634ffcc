// The Outlook and Exchange pass of the user reader: the synchronisation
// settings of version 15 in their version-16 form, the renamed contact fields
// of the field map, and the Outlook fields version 16 no longer offers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conversion/convlog.h"
#include "records/basefld.h"
#include "rules/featureuse.h"
#include "rules/scconvfile.h"
#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"
#include "settings/mailprefs.h"

namespace {

// The default source list, joined with "|" by getOLFieldMapString. kDefaultMap pairs a contact
// field with each name by position: the tenth name, BusinessAddressStreet, meets the tenth entry,
// the three Addr1 lines. A name added, removed or moved here needs the same change there.
const char* const kOLFields[] = {
    "Title",
    "FirstName",
    "MiddleName",
    "LastName",
    "Suffix",
    "CompanyName",
    "Department",
    "JobTitle",
    "Profession",
    "BusinessAddressStreet",
    "BusinessAddressPostOfficeBox",
    "BusinessAddressCity",
    "BusinessAddressState",
    "BusinessAddressPostalCode",
    "BusinessAddressCountry",
    "BusinessTelephoneNumber",
    "HomeAddressStreet",
    "HomeAddressPostOfficeBox",
    "HomeAddressCity",
    "HomeAddressState",
    "HomeAddressPostalCode",
    "HomeAddressCountry",
    "OtherAddressStreet",
    "OtherAddressPostOfficeBox",
    "OtherAddressCity",
    "OtherAddressState",
    "OtherAddressPostalCode",
    "OtherAddressCountry",
    "MobileTelephoneNumber",
    "HomeTelephoneNumber",
    "BusinessFaxNumber",
    "Email1Address",
    "Body",
    "User1",
    "User2",
    "WebPage",
    "MailingAddressStreet",
    "MailingAddressPostOfficeBox",
    "MailingAddressCity",
    "MailingAddressState",
    "MailingAddressPostalCode",
    "MailingAddressCountry",
    "AssistantTelephoneNumber",
    "Business2TelephoneNumber",
    "CallbackTelephoneNumber",
    "CarTelephoneNumber",
    "CompanyMainTelephoneNumber",
    "Home2TelephoneNumber",
    "OtherTelephoneNumber",
    "PrimaryTelephoneNumber",
    "RadioTelephoneNumber",
    "TTYTDDTelephoneNumber",
    "HomeFaxNumber",
    "OtherFaxNumber",
    "ISDNNumber",
    "PagerNumber",
    "TelexNumber",
    "Email1DisplayName",
    "Email2Address",
    "Email2DisplayName",
    "Email3Address",
    "Email3DisplayName",
    "Account",
    "AssistantName",
    "BillingInformation",
    "Children",
    "GovernmentIDNumber",
    "Hobby",
    "InternetFreeBusyAddress",
    "Language",
    "ManagerName",
    "Mileage",
    "OfficeLocation",
    "OrganizationalIDNumber",
    "ReferredBy",
    "Spouse",
    "User3",
    "User4",
    "Birthday",
    "Anniversary",
    "Companies",
    "ComputerNetworkName",
    "CustomerID",
    "FTPSite",
    "NickName",
    "Subject",
    "PersonalHomePage",
    "SelectedMailingAddress",
};

// An empty entry means that the Outlook field at that position has no contact field, as with the
// third, MiddleName. The number of bars therefore matters, also in the run at the end. A comma
// joins several contact fields mapped to one Outlook field.
const char* const kDefaultMap =
    "Salutation|First_Name||Last_Name||Organization|||Specialty|Addr1_Line1,Addr1_Line2,Addr1_Line3||"
    "Addr1_City|Addr1_State|Addr1_Zip|Addr1_Country|Work_Phone|Addr2_Line1,Addr2_Line2,Addr2_Line3||"
    "Addr2_City|Addr2_State|Addr2_Zip|Addr2_Country|Addr3_Line1,Addr3_Line2,Addr3_Line3||Addr3_City|"
    "Addr3_State|Addr3_Zip|Addr3_Country|Cellular_Phone|Home_Phone|Work_Fax|Email_Address1|Comments|"
    "Contact_1|Contact_2|Web_Page|||||||Assistant_Phone|Work_Phone2|Callback|Car_Phone|Company_Phone|"
    "Home_Phone2|Other_Phone|Primary_Phone|Radio_Phone|TTY_TDD_Phone|Home_Fax|Other_Fax|ISDN|Pager|Telex||"
    "Email_Address2||Email_Address3||||||||||||||||||DOB|||||||||";

// Old contact-field names and the names that replace them, in the order applied.
const char* const kMapRenames[][2] = {
    {"Addr1,Addr2,Addr3", "Addr1_Line1,Addr1_Line2,Addr1_Line3"},
    {"Addr1", "Addr1_Line1"},
    {"Addr2", "Addr1_Line2"},
    {"Addr3", "Addr1_Line3"},
    {"City", "Addr1_City"},
    {"State", "Addr1_State"},
    {"Zip", "Addr1_Zip"},
    {"Fax_Phone", "Work_Fax"},
    {"Cell_Phone", "Cellular_Phone"},
    {"Email_Address", "Email_Address1"},
    {"Alt1_Address", "Addr2_Line1,Addr2_Line2,Addr2_Line3"},
    {"Alt1_City", "Addr2_City"},
    {"Alt1_State", "Addr2_State"},
    {"Alt1_Zip", "Addr2_Zip"},
    {"Alt2_Address", "Addr3_Line1,Addr3_Line2,Addr3_Line3"},
    {"Alt2_City", "Addr3_City"},
    {"Alt2_State", "Addr3_State"},
    {"Alt2_Zip", "Addr3_Zip"},
};

// The Outlook fields version 16 dropped.
const char* const kDropped[] = {"NetMeetingAlias", "NetMeetingServer", "BusinessHomePage", "Initials"};

// Keeps empty parts, since callers address fields by position: "a||b" gives three parts, and a
// trailing delimiter gives a last empty one. Empty text gives one empty part, so f[0] exists for
// any input.
std::vector<std::string> split(const std::string& text, char delim) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(delim, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, char delim) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += delim;
        out += parts[i];
    }
    return out;
}

int number(const std::string& text) { return std::atoi(text.c_str()); }

std::string fieldText(CtRecObj& rec, const char* name) {
    if (!rec.getFileDef()->searchFldName(name)) return "";
    const char* text = rec.fldPtr(name)->cvtToStr();
    return text ? text : "";
}

std::string upperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// The working integration text of one user and the items written to it.
class Integration {
public:
    // The text is the object's own copy, while dest is held by reference and must outlive it. dest
    // gets nothing until the first successful put.
    Integration(CtRecObj& dest, std::string text, std::string userId)
        : dest_(dest), text_(std::move(text)), userId_(std::move(userId)) {}

    bool get(const char* name, const char* key, std::string* out) const {
        return getIntegrationItem(text_, name, key, out);
    }
    // Writes an item and puts the working text into the new record. A value
    // that cannot be kept in the text leaves the item as it was and is named
    // in the log.
    void put(const char* name, const char* key, const std::string& value) {
        if (!putIntegrationItem(text_, name, key, value)) {
            if (gvSCConvLog)
                gvSCConvLog->writeConvLog(
                    fmt("The Outlook setting [%s:%s] of user %s holds \"[\" and was not "
                        "converted.",
                        name, key, userId_.c_str()),
                    true);
            return;
        }
        // The whole text is stored again after each item, so no closing step is needed. Without
        // the field in the new definition, the item stays in the working text only.
        if (dest_.getFileDef()->searchFldName("INTEGRATION_PREFS"))
            dest_.fldPtr("INTEGRATION_PREFS")->cvtFromStr(text_.c_str());
    }

private:
    CtRecObj& dest_;
    std::string text_;
    std::string userId_;
};

}  // namespace

const std::string& getOLFieldMapString() {
    static const std::string list = [] {
        std::string out;
        for (const char* name : kOLFields) {
            if (!out.empty()) out += "|";
            out += name;
        }
        return out;
    }();
    return list;
}

const std::string& getDefaultDKFieldMap() {
    static const std::string map = kDefaultMap;
    return map;
}

// The text is a run of "[name:key]value" items, and a value reaches to the next "[" or the end: in
// "[A:B]1~0[C:D]28" the item A:B is "1~0". True with an empty value means that the header is there
// with nothing after it; false leaves *out untouched. The first of duplicate headers counts.
bool getIntegrationItem(const std::string& text, const std::string& name, const std::string& key,
                        std::string* out) {
    if (!out) return false;
    const std::string header = "[" + name + ":" + key + "]";
    const size_t at = text.find(header);
    if (at == std::string::npos) return false;
    const size_t from = at + header.size();
    const size_t end = text.find('[', from);
    *out = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

bool putIntegrationItem(std::string& text, const std::string& name, const std::string& key,
                        const std::string& value) {
    // A "[" inside the value would be read back as the start of the next item and cut the value
    // short.
    if (value.find('[') != std::string::npos) return false;
    const std::string header = "[" + name + ":" + key + "]";
    const size_t at = text.find(header);
    if (at == std::string::npos) {
        text += header + value;
    } else {
        const size_t from = at + header.size();
        const size_t end = text.find('[', from);
        text.replace(from, (end == std::string::npos ? text.size() : end) - from, value);
    }
    // Text that began as blanks would keep them in front of the first header. After the write
    // above there is at least one header, so something remains.
    const size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    return true;
}

// This record is the old one and dest the new one, whose USER_ID must be filled before the call.
// The order of the steps matters: step 3 finds the Exchange user that step 4 writes into the
// calendar settings, step 4 may change the owner used in step 6, and step 7 has to see the source
// list before step 8 takes the dropped names out.
void UserRecObj15::convertIntegration(CtRecObj& dest) {
    HV_TRACE("UserRecObj15::convertIntegration");
    const std::string userId = fieldText(dest, "USER_ID");
    Integration items(dest, fieldText(*this, "INTEGRATION_PREFS"), userId);

    // 1, 2. Users without Outlook integration start again from the defaults.
    if (getFileDef()->searchFldName("OUTLOOK_SW") && fieldText(*this, "OUTLOOK_SW") == "N") {
        // Empty values still leave the two Prefs headers in the text, and items not named here
        // stay as they were. The return below skips step 3, so such a user does not turn on the
        // firm's connector.
        items.put("OLCalendar", "Prefs", "");
        items.put("OLContact", "Prefs", "");
        items.put("OLContact", "OLSrcFlds", getOLFieldMapString());
        items.put("OLContact", "DKFieldMap", getDefaultDKFieldMap());
        return;
    }

    // 3. The Exchange user turns the firm's Exchange connector on.
    std::string exchangeUser;
    // A stored item wins even when it is empty; only a missing one sends the code to the user
    // profile, and a value found there is written back.
    if (!items.get("Exchange", "User", &exchangeUser) &&
        getUserProfileStr("Calendar Integration", "OL User", &exchangeUser))
        items.put("Exchange", "User", exchangeUser);
    if (!exchangeUser.empty()) {
        ExchangePrefs exchange;
        exchange.loadFromGupo(false);
        if (!exchange.exchangeEnabled) {
            exchange.exchangeEnabled = true;
            const RVal saved = exchange.saveToGupo();
            if (!saved && gvSCConvLog)
                gvSCConvLog->writeConvLog("The Exchange settings could not be saved: " + saved.message(),
                                          true);
            trackFeature(2002, "Using Exchange", "Yes");
        }
    }
    std::string actionOwner = userId;

    // 4. Calendar settings.
    std::string calendar;
    if (!items.get("OLCalendar", "Prefs", &calendar))
        getUserProfileStr("Calendar Integration", "OL Prefs", &calendar);
    // Only the old layout, 15 fields starting with 1, is converted. The new one starts with 2 and
    // has 21 fields, so converted text fails this test and is left alone, as does empty text,
    // which splits into one field.
    if (std::vector<std::string> f = split(calendar, '~'); f.size() == 15 && number(f[0]) == 1) {
        const int mode = number(f[7]);
        const int old5 = number(f[5]);
        const std::string text1 = mode != 2 ? "NeedsV16Conv|" + exchangeUser : std::string();
        // After the leading 2, mode 1 gives 1~0~1~1, mode 2 gives 0~0~0~0 and any other mode
        // 1~0~0~0. The single old choice f[5] is spread over two flags: 0 sets both, 1 the first,
        // 2 the second, another number neither. The old fields f[1], f[12] and f[13] are not
        // carried over.
        const std::string value =
            fmt("%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%s~%s~%s~%s", 2, mode != 2 ? 1 : 0, 0,
                mode == 1 ? 1 : 0, mode == 1 ? 1 : 0, number(f[4]), (old5 == 0 || old5 == 1) ? 1 : 0,
                (old5 == 0 || old5 == 2) ? 1 : 0, number(f[2]), number(f[3]), 0, 0, number(f[6]),
                number(f[8]), number(f[9]), number(f[10]), number(f[11]), text1.c_str(), text1.c_str(),
                "Desc|Client_ID|Client_Name", "Client_Desc|Comments");
        actionOwner = f[14];
        if (mode != 2) items.put("Outlook", "SyncSuspended", "28");
        items.put("OLCalendar", "Prefs", value);
    }

    // 5. Contact settings.
    std::string contact;
    items.get("OLContact", "Prefs", &contact);
    if (std::vector<std::string> f = split(contact, '~'); f.size() == 10 && number(f[0]) == 1) {
        const int mode = number(f[4]);
        std::string text4;
        // The marker and the suspension need both a filled f[5] and a mode other than 2, whereas
        // the calendar step looks at the mode alone.
        if (!f[5].empty() && mode != 2) {
            text4 = "NeedsV16Conv|" + f[5];
            items.put("Outlook", "SyncSuspended", "28");
        }
        // f[6] and f[9] are inverted: 0 becomes 1 and any other number 0. For user ANN,
        // "1~0~0~0~1~X~0~U~1~0" becomes "2~1~0~1~1~0~1~0~0~1~1~0~NeedsV16Conv|X~U~ANN~", whose
        // sixteenth and last field is empty.
        const std::string value =
            fmt("%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%d~%s~%s~%s~%s", 2, mode != 2 ? 1 : 0, 0, mode == 1 ? 1 : 0,
                mode == 1 ? 1 : 0, 0, number(f[8]), 0, 0, number(f[6]) == 0 ? 1 : 0,
                number(f[9]) == 0 ? 1 : 0, 0, text4.c_str(), f[7].c_str(), userId.c_str(), "");
        items.put("OLContact", "Prefs", value);
    }

    // 6. Action settings.
    std::string action;
    if (!items.get("OLAction", "Prefs", &action))
        items.put("OLAction", "Prefs", fmt("%d~%d~%d~%d~%d~%s", 2, 0, 1, 30, 1, actionOwner.c_str()));

    // 7. The contact fields of the practice-management map.
    std::string map;
    if (items.get("OLContact", "DKFieldMap", &map)) {
        HVString renamed(map);
        // The new names may hold commas but no "|", so a rename does not change the number of
        // positions and the map still lines up with the source list.
        for (const auto& rename : kMapRenames) renamed.replaceTokens('|', rename[0], rename[1]);
        std::string sources;
        items.get("OLContact", "OLSrcFlds", &sources);
        // With no stored source list every position has an empty source name, so none is dropped;
        // step 8 then starts from the default list, which holds none of the dropped fields.
        const std::vector<std::string> src =
            sources.empty() ? std::vector<std::string>() : split(sources, '|');
        bool fileTypeNote = false, netMeetingNote = false, homePageNote = false, initialsNote = false;
        std::vector<std::string> kept;
        const std::vector<std::string> positions = split(renamed, '|');
        for (size_t i = 0; i < positions.size(); ++i) {
            const std::string source = i < src.size() ? src[i] : std::string();
            int dropped = -1;
            // The index in kDropped chooses the log note further down: 0 and 1 NetMeeting, 2 the
            // home page, 3 the initials. Reordering that list would mix up the notes.
            for (int d = 0; d < 4; ++d)
                if (source == kDropped[d]) dropped = d;
            if (dropped < 0) {
                bool fileName = false;
                for (const std::string& name : split(positions[i], ','))
                    if (!name.empty() && fileNameFields.count(upperText(name))) fileName = true;
                if (fileName) fileTypeNote = true;
                // One name found in fileNameFields empties the whole position, but the empty entry
                // is still pushed, or all later fields would slide to the wrong Outlook field. A
                // position with a dropped source is left out instead, to match step 8: sources
                // "Title|Initials|Suffix" with the map "A|B|C" give "A|C", and step 8 leaves
                // "Title|Suffix".
                kept.push_back(fileName ? std::string() : positions[i]);
            } else if (!positions[i].empty()) {
                (dropped <= 1 ? netMeetingNote : dropped == 2 ? homePageNote : initialsNote) = true;
            }
        }
        // The flags gather the hits of all positions, so a user gets at most one log line of each
        // kind. A dropped position that was already empty raises none.
        const struct {
            bool raised;
            const char* text;
        } notes[] = {
            {fileTypeNote,
             "  Removed File Type fields from Outlook Synchronization field mapping for user: %s"},
            {netMeetingNote,
             "  Removed NetMeeting fields from Outlook Synchronization field mapping for user: %s"},
            {homePageNote,
             "  Removed \"BusinessHomePage\" from Outlook Synchronization field mapping for user: %s"},
            {initialsNote, "  Removed \"Intials\" from Outlook Synchronization field mapping for user: %s"},
        };
        for (const auto& note : notes)
            if (note.raised && gvSCConvLog) gvSCConvLog->writeConvLog(fmt(note.text, userId.c_str()), false);
        items.put("OLContact", "DKFieldMap", join(kept, '|'));
    }

    // 8. The source list without the dropped fields.
    std::string stored;
    items.get("OLContact", "OLSrcFlds", &stored);
    // A missing or empty list is replaced by the default, which differs from the stored empty text
    // and is therefore written. A list that comes out unchanged is not written again.
    HVString list(stored.empty() ? getOLFieldMapString() : stored);
    for (const char* name : kDropped) list.deleteToken('|', name);
    if (list != stored) items.put("OLContact", "OLSrcFlds", list);
}

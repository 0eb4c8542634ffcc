// The system configuration of version 15: access groups, users, the settings
// store and the support log. The groups' arrays are as long as version 15 had
// them; the users keep their access groups scrambled in fields that do not say
// so, and their Outlook switch.
#include <cstring>
#include <string>

#include "records/basefld.h"
#include "records/genericfile.h"
#include "records/supportdef.h"
#include "settings/hvaccess.h"
#include "settings/hvconfig.h"
#include "settings/hvuser.h"
#include "support/v15folder.h"

namespace v15 {

namespace {

std::string flags(size_t length, std::initializer_list<size_t> yes, char fill = 'N') {
    std::string text(length, fill);
    for (size_t at : yes)
        if (at < length) text[at] = 'Y';
    return text;
}

// Version 15's arrays: billing 170, practice management 100, trust 45.
void accessV15(DerivedDef::Parts& parts) {
    // Fields are edited in place through the reference. Each length is one more than the number of
    // flags: 170 flags make 171, 100 make 101 and 45 make 46. accessRecords fills its longest
    // strings to the smaller number, so the two must change together.
    for (FldDefObj& f : parts.fields) {
        if (f.name == "W9_ACCESS_FLAGS") f.length = 171;
        if (f.name == "KQ_ACCESS_FLAGS") f.length = 101;
        if (f.name == "TR_ACCESS_FLAGS") f.length = 46;
    }
}

// Clears only the encryption bit, on each field whose name starts with ACCESS (rfind from position
// 0 is a prefix test); other attribute bits stay. With the bit gone the definition no longer marks
// these fields, which is why writeSystemConfiguration names them to writeIsam itself.
void userV15(DerivedDef::Parts& parts) {
    for (FldDefObj& f : parts.fields)
        if (f.name.rfind("ACCESS", 0) == 0) f.attribs &= ~uint32_t(FLD_ENCRYPTED);
    // Appended after the existing fields, so their order is unchanged. Length 2 is again one more
    // than the single Y or N the records store.
    FldDefObj outlook;
    outlook.name = "OUTLOOK_SW";
    outlook.type = ALPHATEXT;
    outlook.length = 2;
    parts.fields.push_back(outlook);
}

// The version-16 layout with the Outlook switch version 15 still had.
void userV16Outlook(DerivedDef::Parts& parts) {
    // Adds the same field as userV15 but leaves the ACCESS fields' attributes alone, so they keep
    // whatever the version-16 definition gives them.
    FldDefObj outlook;
    outlook.name = "OUTLOOK_SW";
    outlook.type = ALPHATEXT;
    outlook.length = 2;
    parts.fields.push_back(outlook);
}

// The ACCESS_ID values MANAGER, CLERK and READONLY are the ones userRecords refers to in ACCESS1
// and ACCESS2; renaming one here means renaming it there.
std::vector<Values> accessRecords() {
    std::vector<Values> groups;
    groups.push_back({{"ACCESS_ID", "MANAGER"},
                      {"ACCESS_NAME", "Manager"},
                      {"SM_ACCESS_FLAGS", std::string(20, 'Y')},
                      {"W9_ACCESS_FLAGS", std::string(170, 'Y')},
                      {"KQ_ACCESS_FLAGS", std::string(100, 'Y')},
                      {"GL_ACCESS_FLAGS", std::string(70, 'Y')},
                      {"AP_ACCESS_FLAGS", std::string(70, 'Y')},
                      {"TR_ACCESS_FLAGS", std::string(45, 'Y')}});
    // Mixes full-length arrays with short ones, and has lower-case and non-Y/N characters among
    // its flags. The name's literal is split after \xE9 because the "ce" that follows are hex
    // digits and would be read as part of the escape.
    groups.push_back({{"ACCESS_ID", "CLERK"},
                      {"ACCESS_NAME",
                       "R\xE9"
                       "ception & Comptabilit\xE9"},
                      {"SM_ACCESS_FLAGS", "YNyNxN"},
                      {"W9_ACCESS_FLAGS", flags(170, {0, 1, 2, 7, 42, 54, 60, 85, 106})},
                      {"KQ_ACCESS_FLAGS", std::string(100, 'N')},
                      {"GL_ACCESS_FLAGS", flags(70, {0, 30, 35})},
                      {"AP_ACCESS_FLAGS", "Y"},
                      {"TR_ACCESS_FLAGS", "YNYN"}});
    groups.push_back({});  // a gap in the sequence numbers
    // Leaves out the name and several flag arrays altogether, unlike the groups above, which give
    // every one.
    groups.push_back({{"ACCESS_ID", "READONLY"},
                      {"W9_ACCESS_FLAGS", "Y"},
                      {"KQ_ACCESS_FLAGS", flags(100, {6, 44})},
                      {"TR_ACCESS_FLAGS", "NYYY"}});
    // An eight-character ID, a 30-character name, lower-case flags throughout one array and '?' as
    // the filler in another.
    groups.push_back({{"ACCESS_ID", "ABCDEFGH"},
                      {"ACCESS_NAME", std::string(30, 'W')},
                      {"W9_ACCESS_FLAGS", std::string(170, 'y')},
                      {"KQ_ACCESS_FLAGS", flags(100, {2}, '?')}});
    return groups;
}

}  // namespace

// The manager's e-mail preferences: a set that sends without a server, then
// the one that is taken.
std::string managerRegistry() {
    // The nesting is ROOT, KQ3, SimpleParms, Email Prefs, then Home and Office.
    TreeFolder root{"ROOT", {}, {}};
    TreeFolder kq3{"KQ3", {}, {}};
    TreeFolder simple{"SimpleParms", {}, {}};
    TreeFolder email{"Email Prefs", {}, {}};
    email.folders.push_back({"Home", {{"smtpSend", "1"}, {"smtpServer", ""}}, {}});
    email.folders.push_back({"Office",
                             {{"smtpSend", "1"},
                              {"smtpServer", "mail.example.com"},
                              {"smtpAccount", "admin"},
                              {"smtpPassword", "S3cr\xE9t!"},
                              {"smtpAuthenticate", "1"}},
                             {}});
    // Folders are joined from the innermost outwards: push_back copies the folder as it stands, so
    // anything added to email after this line would not reach the tree.
    simple.folders.push_back(email);
    kq3.folders.push_back(simple);
    root.folders.push_back(kq3);
    return treeHex(root);
}

namespace {

std::vector<Values> userRecords() {
    std::vector<Values> users;
    // The only user whose REGISTRY is a real tree, the hex text from managerRegistry.
    users.push_back({{"USER_ID", "ADMIN"},
                     {"USER_NAME", "Administrator"},
                     {"VERIF_ID", "0007"},
                     {"ACCESS1", "MANAGER"},
                     {"OUTLOOK_SW", "Y"},
                     {"REGISTRY", managerRegistry()}});
    // Belongs to two access groups and fills both preference texts. In the last two sections the
    // names pair up by position, for instance Zip with BusinessAddressPostalCode and Fax_Phone
    // with BusinessFaxNumber.
    users.push_back(
        {{"USER_ID", "JDOE"},
         {"USER_NAME", "Jos\xE9 Do\xEB"},
         {"VERIF_ID", "0012"},
         {"ACCESS1", "CLERK"},
         {"ACCESS2", "READONLY"},
         {"OUTLOOK_SW", "Y"},
         {"PREFERENCES",
          "[KQ3 Worldox Integration]\r\nIntegrate=1\r\n[RORER Navigator Customization]\r\n"
          "Main Folder=32811,100\r\n[Calendar Integration]\r\nOL User=jdoe@firm.example\r\n"},
         {"INTEGRATION_PREFS",
          "[OLCalendar:Prefs]1~0~5~6~7~1~8~0~9~10~11~12~x~y~OWNER"
          "[OLContact:Prefs]1~a~b~c~1~Folder~0~Cat~3~1"
          "[OLContact:DKFieldMap]Addr1|City|Zip|Zipper|Fax_Phone|Work_Phone"
          "[OLContact:OLSrcFlds]BusinessAddressStreet|BusinessAddressCity|BusinessAddressPostalCode|"
          "Initials|BusinessFaxNumber|BusinessTelephoneNumber"}});
    users.push_back({});  // a gap
    // The Outlook switch is off, the calendar list stops after three values, and the field map
    // comes without the source-field section that JDOE has.
    users.push_back({{"USER_ID", "OFFLINE"},
                     {"VERIF_ID", "0013"},
                     {"ACCESS1", "READONLY"},
                     {"OUTLOOK_SW", "N"},
                     {"INTEGRATION_PREFS", "[OLCalendar:Prefs]1~2~3[OLContact:DKFieldMap]Addr1"}});
    // REGISTRY holds just six hex digits, three bytes, not written by treeHex, next to a
    // well-formed PREFERENCES text. No access group or Outlook switch is given.
    users.push_back({{"USER_ID", "BROKEN"},
                     {"VERIF_ID", "0014"},
                     {"REGISTRY", "00ab12"},
                     {"PREFERENCES", "[KQ3 Worldox Integration]\r\nIntegrate=1\r\n"}});
    // The only record that sets GROUP_SW; it has no VERIF_ID.
    users.push_back({{"USER_ID", "ACCTG"}, {"GROUP_SW", "Y"}, {"ACCESS1", "MANAGER"}});
    return users;
}

// A file is written unless its name is in options.omit.
bool written(const std::string& name, const Options& options) { return !options.omit.count(name); }

}  // namespace

// Writes the files in a fixed order and returns at the first failure, leaving those already
// written in place. Records go into out before each write, so after a failure out may list a file
// that was not completed.
bool writeSystemConfiguration(const Options& options, Written& out, std::string* why) {
    if (written("hvaccess", options)) {
        AccessFileDefObj v16;
        // A name in options.result selects the version-16 layout unaltered (null adjuster);
        // otherwise accessV15 resizes the arrays. The records and the version passed to writeIsam
        // are the same either way.
        DerivedDef def(v16, options.result.count("hvaccess") ? nullptr : &accessV15);
        out.isam["hvaccess"] = accessRecords();
        if (!writeIsam("hvaccess", def, out.isam["hvaccess"], kV15Version, {}, why, &out.seqNos["hvaccess"]))
            return false;
    }
    if (written("hvconfig", options)) {
        GupoExFileDefObj v16;
        DerivedDef def(v16, nullptr);
        // Assigning an empty list still creates the entry in out.isam, so the file is recorded as
        // written with no records.
        out.isam["hvconfig"] = {};
        if (!writeIsam("hvconfig", def, out.isam["hvconfig"], kV15Version, {}, why, &out.seqNos["hvconfig"]))
            return false;
    }
    if (written("hvsupprt", options)) {
        HVSupportFileDefObj v16;
        DerivedDef def(v16, nullptr);
        out.isam["hvsupprt"] = {};
        if (!writeIsam("hvsupprt", def, out.isam["hvsupprt"], kV15Version, {}, why, &out.seqNos["hvsupprt"]))
            return false;
    }
    if (written("hvuser", options)) {
        UserFileDefObj v16;
        // Both choices add OUTLOOK_SW, which the records below set, so neither layout can do
        // without an adjuster here.
        DerivedDef def(v16, options.result.count("hvuser") ? &userV16Outlook : &userV15);
        out.isam["hvuser"] = userRecords();
        if (!writeIsam("hvuser", def, out.isam["hvuser"], kV15Version,
                       {"ACCESS1", "ACCESS2", "ACCESS3", "ACCESS4", "ACCESS5"}, why, &out.seqNos["hvuser"]))
            return false;
        // The user file's data-version signature, by which the wizard tells
        // a version-15 folder.
        GenericCtFileObj user("hvuser", nullptr, 0);
        // The file is opened only after writeIsam has succeeded, since the signature is added to
        // that existing file. The reason is stored only when the caller passed a why pointer.
        if (!user.isOpen()) {
            if (why) *why = "hvuser: cannot open it for its signature";
            return false;
        }
        // The buffer is sized before it is fetched, because the writes below cover exactly 16
        // bytes. Bytes 0 to 5 stay zero, 6 to 11 hold the tag without a terminator, and 12 to 15
        // hold the marker.
        user.setResBufferSize(16);
        size_t length = 0;
        uint8_t* data = user.getResBuffer(&length);
        std::memset(data, 0, 16);
        std::memcpy(data + 6, "HVIV15", 6);
        // The fixed 32-bit type matches the four bytes copied, which go in the machine's own byte
        // order: CF 07 00 00 on a little-endian one.
        const int32_t marker = 1999;
        std::memcpy(data + 12, &marker, 4);
        // Stores the filled buffer as a resource record of the file; until this call the signature
        // is only in memory.
        if (!user.updateResRec(USER_SIG_RES_TYPE, 1)) {
            if (why) *why = "hvuser: cannot write its signature";
            return false;
        }
    }
    // Also reached when every file was omitted, so true means that nothing failed, not that
    // something was written.
    return true;
}

}  // namespace v15

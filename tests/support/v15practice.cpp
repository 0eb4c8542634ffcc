// The practice-management files of version 15 other than the client and
// contact files: the catalogue "wkq3lst.dat" of that generation (area 0
// without the files version 16 added, the record-history limit in bytes,
// nothing after the spare text), the shipped system files, a firm's system
// lookup file and an area of practice with a client-related file of the
// firm's own fields.
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/datafile.h"
#include "files/hvfileutil.h"
#include "practice/kqfile.h"
#include "practice/kqfilemgr.h"
#include "practice/kqfiletable.h"
#include "practice/kqsysfiles.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "settings/hvemxref.h"
#include "support/v15folder.h"

namespace v15 {

namespace {

// Each file number gives its own instantiation with its own static, so a definition is built on
// the first call for that number and the same object is returned afterwards. With the number as a
// template argument the function takes no parameters, which lets writePractice put &shipped<1> and
// &courtLookup side by side in one table.
template <int No>
FileDefObj& shipped() {
    static const std::unique_ptr<FileDefObj> def = kqShippedFile(No).makeDef();
    return *def;
}

// The lookup file gets its definition object straight from its number rather than from
// kqShippedFile, but is handed out in the same way: built on first use, then shared by every
// caller.
FileDefObj& courtLookup() {
    static KQSysLUFileDefObj def(kCourtLookupFileNo);
    return def;
}

// Both LITCASE tables of writePractice start from this one object. The firm's fields are not part
// of it; they come in through firmFields or firmFieldsConversion, which work on the parts of a
// derived definition.
FileDefObj& caseRelated() {
    static KQCaseRelFileDefObj def;
    return def;
}

// The firm's own fields of its client-related file.
void firmFields(DerivedDef::Parts& parts) {
    // The length of a text field counts one more than the characters meant for it, so 41 leaves
    // room for 40. The records below that fill their fields follow the same count.
    addField(parts, "Court_Name", ALPHATEXT, 41);
    addField(parts, "Filed_Date", DATEVAL, 4);
    addField(parts, "Claim_Amount", MONEYVAL, 8);
}

// The version-15 client file: the client's address, phones and e-mail
// address kept in the record itself, the name and contact person as text,
// the older default descriptions.
class KQClientDef15 : public KQFileDefObj {
public:
    // The width of the state is the one part of this layout that varies. addFieldsIndexes reads
    // it, so that method has to run on a finished object, after the constructor has stored the
    // value.
    explicit KQClientDef15(int32_t stateLength) : KQFileDefObj(true), stateLength_(stateLength) {
        fileDesc = "Client";
    }
    void addFieldsIndexes() override {
        // A member not named in a row keeps the default of FldRow, which is why Client_ID shows no
        // length. Its lookupNo of 0 is the number of the client file itself, just as RP_Key in the
        // contact layout carries 6, the number of the contact file. State takes its length from
        // the constructor, so the table is a local built on each call and not a static.
        const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = 0x84003, .lookupNo = 0},
            {.name = "Name", .desc = "Client Name", .type = ALPHATEXT, .length = 51, .attribs = 0x4116},
            {.name = "Contact", .desc = "Contact Name", .type = ALPHATEXT, .length = 51, .attribs = 0x4116},
            {.name = "Alpha_Search",
             .desc = "Alpha Search",
             .type = ALPHATEXT,
             .length = 17,
             .attribs = 0x4116},
            {.name = "Addr1", .desc = "Address Line 1", .type = ALPHATEXT, .length = 36, .attribs = 0x4106},
            {.name = "Addr2", .desc = "Address Line 2", .type = ALPHATEXT, .length = 36, .attribs = 0x4106},
            {.name = "Addr3", .desc = "Address Line 3", .type = ALPHATEXT, .length = 36, .attribs = 0x4106},
            {.name = "City", .desc = "City", .type = ALPHATEXT, .length = 21, .attribs = 0x4106},
            {.name = "State", .desc = "State", .type = ALPHATEXT, .length = stateLength_, .attribs = 0x4106},
            {.name = "Zip", .desc = "Zip Code", .type = ALPHATEXT, .length = 11, .attribs = 0x4106},
            {.name = "Country", .desc = "Country", .type = ALPHATEXT, .length = 21, .attribs = 0x4106},
            {.name = "Phone", .desc = "Phone", .type = PHONENO, .length = 21, .attribs = 0x4106},
            {.name = "Phone_Ext",
             .desc = "Phone Extension",
             .type = ALPHATEXT,
             .length = 6,
             .attribs = 0x4106},
            {.name = "Fax_Phone", .desc = "Fax Phone", .type = PHONENO, .length = 21, .attribs = 0x4106},
            {.name = "Fax_Phone_Ext",
             .desc = "Fax Extension",
             .type = ALPHATEXT,
             .length = 6,
             .attribs = 0x4106},
            {.name = "Home_Phone", .desc = "Home Phone", .type = PHONENO, .length = 21, .attribs = 0x4106},
            {.name = "Cellular_Phone",
             .desc = "Cellular Phone",
             .type = PHONENO,
             .length = 21,
             .attribs = 0x4106},
            {.name = "Desc", .desc = "Work Description", .type = ALPHATEXT, .length = 51, .attribs = 0x4016},
            {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .length = 1, .attribs = 0x6006},
            {.name = "Secure_Client",
             .desc = "Secure Client",
             .type = BOOLVAL,
             .length = 1,
             .attribs = 0x6002},
            {.name = "Date_Open", .desc = "Open Date", .type = DATEVAL, .length = 4, .attribs = 0x84007},
            {.name = "Close_Date", .desc = "Close Date", .type = DATEVAL, .length = 4, .attribs = 0x4006},
            {.name = "Email_Address",
             .desc = "E-mail Address",
             .type = EMAILADDR,
             .length = 101,
             .attribs = 0x4106},
            {.name = "Web_Page", .desc = "Web Page", .type = URLTEXT, .length = 256, .attribs = 0x4106},
            {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x1c},
        };
        // Segments refer to fields by name, so a field renamed in the table above must be renamed
        // here too. Names and search texts may repeat between clients, hence IDX_DUPLICATES, and
        // Client_ID as second segment gives equal names a definite order. The index on Client_ID
        // alone has no such flag, so the ids of the records written must differ.
        const IdxRow indexes[] = {
            {.name = "Client ID", .attribs = IDX_PROGRAM, .segs = {{"Client_ID"}}},
            {.name = "Alternate Search",
             .attribs = IDX_PROGRAM | IDX_DUPLICATES,
             .segs = {{"Alpha_Search"}, {"Client_ID"}}},
            {.name = "Name", .attribs = IDX_PROGRAM | IDX_DUPLICATES, .segs = {{"Name"}, {"Client_ID"}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }

private:
    // Declared length of State, one more than the longest text it is meant to hold.
    int32_t stateLength_;
};

// The version-15 contact file: one address in Addr1 to Zip, the fax, mobile
// phone and e-mail address under their older names (the e-mail address as
// long as the firm made it), the older descriptions.
class KQContactDef15 : public KQFileDefObj {
public:
    // The three arguments are what differs between firms: the widths of State and Email_Address,
    // and whether the firm's own fields exist. writePracticeConversion uses 30, 121 and true.
    KQContactDef15(int32_t stateLength, int32_t emailLength, bool userArea)
        : KQFileDefObj(true), stateLength_(stateLength), emailLength_(emailLength), userArea_(userArea) {
        fileDesc = "Related Parties";
    }
    void addFieldsIndexes() override {
        // As in the client layout, two lengths come from the constructor, so the table is built on
        // each call. The phone fields are 32 long here against 21 in the client file, and RP_Key
        // is 55 long, the same length that firmFieldsConversion gives the Party field that refers
        // to it.
        const FldRow fields[] = {
            {.name = "RP_Key",
             .desc = "Related Party",
             .type = RELPTY,
             .length = 55,
             .attribs = 0x84003,
             .lookupNo = 6},
            {.name = "Name", .desc = "Full Name", .type = ALPHATEXT, .length = 51, .attribs = 0x104016},
            {.name = "Organization",
             .desc = "Organization",
             .type = ALPHATEXT,
             .length = 51,
             .attribs = 0x104016},
            {.name = "Addr1", .desc = "Address Line 1", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
            {.name = "Addr2", .desc = "Address Line 2", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
            {.name = "Addr3", .desc = "Address Line 3", .type = ALPHATEXT, .length = 36, .attribs = 0x4006},
            {.name = "City", .desc = "City", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
            {.name = "State", .desc = "State", .type = ALPHATEXT, .length = stateLength_, .attribs = 0x4006},
            {.name = "Zip", .desc = "Zip", .type = ALPHATEXT, .length = 11, .attribs = 0x4006},
            {.name = "Country", .desc = "Country", .type = ALPHATEXT, .length = 21, .attribs = 0x4006},
            {.name = "Work_Phone",
             .desc = "Business Phone",
             .type = PHONENO,
             .length = 32,
             .attribs = 0x104016},
            {.name = "Fax_Phone", .desc = "Fax Phone", .type = PHONENO, .length = 32, .attribs = 0x104016},
            {.name = "Home_Phone", .desc = "Home Phone", .type = PHONENO, .length = 32, .attribs = 0x104016},
            {.name = "Cell_Phone", .desc = "Cell Phone", .type = PHONENO, .length = 32, .attribs = 0x104016},
            {.name = "First_Name",
             .desc = "First Name",
             .type = ALPHATEXT,
             .length = 21,
             .attribs = 0x100010},
            {.name = "Last_Name", .desc = "Last Name", .type = ALPHATEXT, .length = 31, .attribs = 0x100010},
            {.name = "RP_Cat",
             .desc = "Related Party Category",
             .type = CATLIST,
             .length = 650,
             .attribs = 0x6},
            {.name = "Email_Address",
             .desc = "E-mail Address",
             .type = EMAILADDR,
             .length = emailLength_,
             .attribs = 0x104016},
            {.name = "Web_Page", .desc = "Web Page", .type = URLTEXT, .length = 1024, .attribs = 0x104016},
            {.name = "RP_Photo", .desc = "RP Photo", .type = FILENAMETEXT, .length = 261, .attribs = 0x2},
            {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x401e},
        };
        // Many contacts may share an organization or have none, as "Jones/Mary" and "Harbor Bank"
        // do, so that index allows duplicates. It has no second segment, unlike the name index of
        // the clients.
        const IdxRow indexes[] = {
            {.name = "RelPty Key", .attribs = IDX_PROGRAM | 0x4, .segs = {{"RP_Key"}}},
            {.name = "Organization", .attribs = IDX_PROGRAM | IDX_DUPLICATES, .segs = {{"Organization"}}},
        };
        addFieldTable(*this, fields);
        // Harbor Bank and Lakeside LLP in conversionContacts fill these fields, so a file that is
        // to take those records needs the layout made with userArea true.
        if (userArea_) {
            // The firm's own fields: a work-phone extension and two more
            // addresses, each a block of lines with its city, state and zip.
            const FldRow own[] = {
                {.name = "Work_Phone_Ext", .desc = "Extension", .type = ALPHATEXT, .length = 11},
                {.name = "Alt1_Address", .desc = "Home Address", .type = MEMOTEXT, .length = 400},
                {.name = "Alt1_City", .desc = "Home City", .type = ALPHATEXT, .length = 21},
                {.name = "Alt1_State", .desc = "Home State", .type = ALPHATEXT, .length = 21},
                {.name = "Alt1_Zip", .desc = "Home Zip", .type = ALPHATEXT, .length = 11},
                {.name = "Alt2_Address", .desc = "Other Address", .type = MEMOTEXT, .length = 400},
                {.name = "Alt2_City", .desc = "Other City", .type = ALPHATEXT, .length = 21},
                {.name = "Alt2_State", .desc = "Other State", .type = ALPHATEXT, .length = 21},
                {.name = "Alt2_Zip", .desc = "Other Zip", .type = ALPHATEXT, .length = 11},
            };
            // Added by a second call, the firm's fields come after the last program field,
            // Comments, and the program's part of the layout is the same with or without them.
            addFieldTable(*this, own);
        }
        addIndexTable(*this, indexes);
    }

private:
    int32_t stateLength_;
    // Declared length of Email_Address: 121 takes the longest address of conversionContacts, 108 +
    // 12 = 120 characters.
    int32_t emailLength_;
    bool userArea_;
};

// The firm's client-related file of the whole run: its own fields, a "Fax",
// a contact with a virtual field copying the contact's e-mail address, and
// lookups to the firm's system lookup file (18) and to file 19.
void firmFieldsConversion(DerivedDef::Parts& parts) {
    // The three plain fields come first, so LITCASE begins alike in both variants and the
    // conversion variant only adds to it.
    firmFields(parts);
    // The second record of each attachment store names this field of LITCASE as the one its data
    // belongs to.
    addField(parts, "Fax", ALPHATEXT, 21);
    addField(parts, "Party", RELPTY, 55);
    // back() is the field that addField has just appended, so each setting has to follow its own
    // addField before the next one is added. The 6 points the lookup at the contact file.
    parts.fields.back().lookupNo = 6;
    addField(parts, "Party_Email", ALPHATEXT, 41);
    // Party_Email belongs to the contact chosen in Party: linkFld names the field of this file
    // that leads to the contact, srcFld the field read there. Its length is 41 while the contact's
    // address may be 121 long, so the two widths differ on purpose of the layout, not by the link.
    parts.fields.back().attribs = FLD_LOOKUP_VIRTUAL;
    parts.fields.back().linkFld = "Party";
    parts.fields.back().srcFld = "Email_Address";
    addField(parts, "Court_Code", SYSLU, 9);
    parts.fields.back().lookupNo = 18;
    addField(parts, "Judge_Code", SYSLU, 9);
    // Counting the KQSYSTEM files of catalogue15 from 0, KQCOURT is number 18 and the last one.
    // The lookup to 19 therefore names a file that the catalogue does not list, while Court_Code
    // has a real target.
    parts.fields.back().lookupNo = 19;
    // The firm's own index of the name the program gives its client index.
    for (IndexDefObj& index : parts.indexes)
        if (index.name == "Client ID") index.setFlagBit1(false);
}

// Layout of an attachment store. A record points back to its owner by area, file, sequence number
// and field name, and carries the bytes in Raw_Data with their count in Data_Length. The name
// fields are 9 long, enough for eight characters such as "KQSYSTEM".
class StoreDef : public FileDefObj {
public:
    StoreDef() { fileDesc = "Email Attachments"; }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "SystemID",
             .desc = "System Identifier",
             .type = SHORTVAL,
             .length = 2,
             .attribs = FLD_LOCKED},
            {.name = "AOP_Name", .desc = "AOP Name", .type = ALPHATEXT, .length = 9, .attribs = FLD_LOCKED},
            {.name = "AOP_File_Name",
             .desc = "AOP File Name",
             .type = ALPHATEXT,
             .length = 9,
             .attribs = FLD_LOCKED},
            {.name = "AOP_File_SeqNo",
             .desc = "AOP File SeqNo",
             .type = LONGVAL,
             .length = 4,
             .attribs = FLD_LOCKED},
            {.name = "Field_Name",
             .desc = "Field Name",
             .type = ALPHATEXT,
             .length = 21,
             .attribs = FLD_LOCKED},
            {.name = "ItemID", .desc = "ItemID", .type = LONGVAL, .length = 4, .attribs = FLD_LOCKED},
            {.name = "Data_Length",
             .desc = "Data Length",
             .type = LONGVAL,
             .length = 4,
             .attribs = FLD_LOCKED},
            {.name = "Raw_Data", .desc = "Raw Data", .type = MEMOTEXT, .length = 1024, .attribs = FLD_LOCKED},
        };
        // The five segments together identify one field of one record. Duplicates are allowed, so
        // several store records may belong to the same field; ItemID is not part of the key.
        const IdxRow indexes[] = {
            {.name = "Key_Index",
             .desc = "StoreIndexFileObj Key",
             .attribs = IDX_DUPLICATES | IDX_PROGRAM,
             .segs = {{"SystemID"}, {"AOP_Name"}, {"AOP_File_Name"}, {"AOP_File_SeqNo"}, {"Field_Name"}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

// The version-15 clients of the whole run: the contact builder's rich names
// (one record per client id, as the client file keeps them) and a client
// whose texts fill their fields.
std::vector<Values> conversionClients() {
    // The records are copied one by one because they are changed before use: the loop variable is
    // a copy, and moving it into the result leaves the source list untouched.
    std::vector<Values> clients;
    for (Values v : contactRichClients()) {
        // KQClientDef15 has no field of this name, so the value has to go before the record can be
        // written in that layout.
        v.erase("Bill_To_Code");
        clients.push_back(std::move(v));
    }
    // The second client gets an id of its own, since the client file keeps one record per id. This
    // needs contactRichClients to return at least two records.
    clients[1]["Client_ID"] = "101";
    clients.push_back({{"Client_ID", "900"},
                       {"Name", std::string("Ren\xE9"
                                            "e-") +
                                    std::string(44, '\xE9')},
                       {"Contact", "Zo\xEB " + std::string(47, 'z')},
                       {"Addr1", std::string(35, 'A')},
                       {"Addr2", std::string(35, 'B')},
                       {"Addr3", std::string(35, 'C')},
                       {"City", std::string(20, 'D')},
                       {"State", "NORTHERN MARIANA ISLANDS"},
                       {"Zip", std::string(10, '9')},
                       {"Country", std::string(20, 'E')},
                       {"Phone", std::string(20, '1')},
                       {"Phone_Ext", std::string(5, '2')},
                       {"Fax_Phone", std::string(20, '3')},
                       {"Fax_Phone_Ext", std::string(5, '4')},
                       {"Home_Phone", std::string(20, '5')},
                       {"Cellular_Phone", std::string(20, '6')},
                       {"Email_Address", std::string(88, 'f') + "@example.com"},
                       {"Web_Page", "www." + std::string(248, 'w') + ".com"},
                       {"Date_Open", "12/31/2020"}});
    return clients;
}

// The version-15 contacts of the whole run.
std::vector<Values> conversionContacts() {
    // The records cover different shapes of contact: a plain person with two categories joined by
    // a bar, accented single-byte text, fields filled to the end, an organization without a
    // person, and firms known by their key. The long state is 20 letters, 9 blanks and an X, 30
    // characters in all, so the X stands just where a field of length 30 runs out. Harbor Bank
    // separates its lines with \r\n, Lakeside LLP with a lone \r, and the organization of the
    // latter differs from its key only in case.
    return {
        {{"RP_Key", "Jones/Mary"},
         {"Name", "Mary Jones"},
         {"First_Name", "Mary"},
         {"Last_Name", "Jones"},
         {"Addr1", "1 Main St"},
         {"City", "Springfield"},
         {"State", "Illinois"},
         {"Zip", "62701"},
         {"Work_Phone", "555-1000"},
         {"Fax_Phone", "555-1001"},
         {"Cell_Phone", "555-1002"},
         {"Email_Address", "mary@acme.com"},
         {"RP_Cat", "Client|Witness"}},
        {{"RP_Key", "M\xFCller/J\xFCrgen"},
         {"Name", "J\xFCrgen M\xFCller"},
         {"Organization", "Caf\xE9 Ren\xE9"},
         {"Addr1",
          "Stra\xDF"
          "e 5"},
         {"City", "K\xF6ln"},
         {"State", "NRW"},
         {"Country", "Deutschland"},
         {"Email_Address", "juergen@example.de"}},
        {{"RP_Key", std::string(54, 'K')},
         {"Name", std::string(50, 'N')},
         {"Organization", std::string(50, 'O')},
         {"Addr1", std::string(35, 'A')},
         {"Addr2", std::string(35, 'B')},
         {"Addr3", std::string(35, 'C')},
         {"City", std::string(20, 'D')},
         {"State", "DISTRICT OF COLUMBIA" + std::string(9, ' ') + "X"},
         {"Zip", std::string(10, '9')},
         {"Country", std::string(20, 'E')},
         {"Work_Phone", std::string(31, '1')},
         {"Email_Address", std::string(108, 'g') + "@example.com"}},
        {{"RP_Key", "Court/Superior"}, {"Organization", "Superior Court"}, {"State", "Guam"}},
        // Firms known by their own names, with a phone extension and the
        // firm's other addresses: four lines of which the third is empty, a
        // line longer than its field, spelled-out states.
        {{"RP_Key", "Harbor Bank"},
         {"Work_Phone", "555-3000"},
         {"Work_Phone_Ext", " 123456 "},
         {"Alt1_Address", "Line one\r\nLine two\r\n\r\nLine four"},
         {"Alt1_City", "Albany"},
         {"Alt1_State", "New York"},
         {"Alt1_Zip", "12207"}},
        {{"RP_Key", "Lakeside LLP"},
         {"Organization", "LAKESIDE LLP"},
         {"Alt2_Address", std::string(60, 'L') + "\rsecond"},
         {"Alt2_City", "Toronto"},
         {"Alt2_State", "Ontario"},
         {"Alt2_Zip", "M5H 2N2"}},
    };
}

// A data file opened under its stored definition with a plain record.
class RawFile : public GenericCtFileObj {
public:
    // Passing no definition makes the base class use the one stored in the file. The record can be
    // built only when the file is open and that definition was found; addCorruptRecord therefore
    // tests rec() before doing anything else.
    RawFile(const std::string& name, uint32_t flags) : GenericCtFileObj(name, nullptr, flags) {
        if (isOpen() && fileDef()) {
            // ownRec_ owns the record and rec_ merely points to it for the base class, so the
            // record lives as long as this object.
            ownRec_ = std::make_unique<CtRecObj>(*fileDef());
            rec_ = ownRec_.get();
        }
    }
};

// Adds a record whose header carries the sequence number -1 at the end of a
// written file, as a damaged version-15 file holds one, and builds the index
// file again from the data.
bool addCorruptRecord(const std::string& name, Values& values, std::string* why) {
    // The first failure is kept here and every later step tests it, so the function runs through
    // to the cleanup at the end instead of returning from the middle.
    std::string failure;
    {
        // The inner block ends the life of the open file before the definitions are cleared and
        // the index is removed and rebuilt; both steps need the file to be closed.
        RawFile f(name, CT_OPEN_DATA_ONLY);
        CtRecObj* rec = f.rec();
        if (!rec) failure = "cannot be opened for the corrupt record";
        int64_t serial = 0;
        // The serial number in the file header is remembered here and put back after the record is
        // added, so the odd sequence number cannot leave a trace in the header that later records
        // would be numbered from.
        if (failure.empty()) f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
        if (failure.empty()) {
            rec->initializeRecord();
            for (auto& [field, value] : values) {
                BaseFld* fld = rec->fldPtr(field);
                if (!fld) {
                    failure = "no field " + field;
                    break;
                }
                // The value goes into the field and is read back, and the caller's map then holds
                // the text as the field gives it, shortened or reformatted if the field does so.
                // writePracticeConversion relies on this when it lists the record among the
                // expected ones. A null answer becomes an empty text.
                fld->cvtFromStr(value.c_str());
                const char* stored = fld->cvtToStr();
                value = stored ? stored : "";
            }
        }
        if (failure.empty()) {
            // 0xFFFFFFFF is -1 when its 32 bits are read as a signed number.
            rec->setSequenceNo(0xFFFFFFFFu);
            if (!f.addRecordPF()) failure = "the corrupt record was refused";
            // The old serial number is restored even when the record was refused.
            f.engineFile()->putHeaderValue(engine::kHeaderSerial, serial);
        }
    }
    // Done on failure as well, and after the block, when the file and the record built on its
    // stored definition are gone.
    genericFileDefMap().clearAll();
    if (failure.empty()) {
        // With the old index file out of the way the new one has to come from the data file, which
        // by now includes the added record.
        hvRemove(name + ".idx", 1);
        // Starting at -1 means that a rebuild which reports success without setting the answer
        // still counts as failed; both the return value and an answer of 0 are required.
        int answer = -1;
        if (!CtFileObj::rebuildStaleIndex(name, &answer) || answer != 0)
            failure = "its index was not rebuilt";
        genericFileDefMap().clearAll();
    }
    // The caller may pass no place for the message. Otherwise it receives the file name and the
    // reason, for example "KQSYSTEM\KQRELATE: the corrupt record was refused".
    if (!failure.empty() && why) *why = name + ": " + failure;
    return failure.empty();
}

// Records of a definition of the program, written in its layout as version 15 kept it.
bool writeDerived(const std::string& name, FileDefObj& source, std::vector<Values> records, Written& out,
                  std::string* why) {
    // No function for extra fields is given, so the layout is that of the source definition alone.
    DerivedDef def(source, nullptr);
    // The records are moved into the result first and written from there, so out has an entry for
    // this name even when the write fails.
    out.isam[name] = std::move(records);
    return writeIsam(name, def, out.isam[name], kV15Version, {}, why, &out.seqNos[name]);
}

// Texts carry no length, just a closing zero byte: "HVIV15" takes 7 bytes, and an empty text still
// takes one. A text with a zero inside would look like two to a reader.
void putText(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

// Four bytes, lowest first, so 2 becomes 02 00 00 00. The cast keeps the bits of a negative value.
void put32(std::string& out, int32_t value) { putLe(out, uint32_t(value), 4); }

}  // namespace

// The class itself is in the unnamed namespace, so other source files obtain this layout through
// here. The caller owns the result.
std::unique_ptr<FileDefObj> kqClientDef15(int32_t stateLength) {
    return std::make_unique<KQClientDef15>(stateLength);
}

std::unique_ptr<FileDefObj> kqContactDef15(int32_t stateLength, int32_t emailLength, bool userArea) {
    return std::make_unique<KQContactDef15>(stateLength, emailLength, userArea);
}

// The position in the list is the file number used elsewhere: KQCLIENT is 0, KQRELATE 6, KQENOTE
// 17 and KQCOURT 18, matching the numbers given to shipped and to lookupNo. Inserting or moving an
// entry would shift every number after it. The list is built once and shared.
const std::vector<CatalogueArea>& catalogue15() {
    static const std::vector<CatalogueArea> areas = {
        {"KQSYSTEM",
         "System Files",
         "KQSYSTEM\\DOCS\\",
         {{"KQCLIENT", "Client", 67},
          {"KQJRNL", "Journal", 81},
          {"KQCAL", "Calendar", 69},
          {"KQDOCMGT", "Document Management", 81},
          {"KQFEE", "Fee", 81},
          {"KQCOST", "Cost", 81},
          {"KQRELATE", "Related Parties", 73},
          {"KQCALCOD", "Calendar Code", 73},
          {"KQEMPL", "Timekeeper", 3273},
          {"KQCAT", "Category", 3273},
          {"KQTCODE", "Transaction Code", 3273},
          {"KQTBCODE", "Task Code", 3273},
          {"KQLOC", "Location", 3273},
          {"KQMACRO", "Text Macro", 449},
          {"KQSECCAS", "Secure Client", 449},
          {"KQRELLNK", "Related Party Category", 449},
          {"KQAUDIT", "Record History", 449},
          {"KQENOTE", "eNote", 4289},
          {"KQCOURT", "Courts", 9}}},
        {"LITIG", "Litigation", "LITIG\\DOCS\\", {{"LITCASE", "Case Details", 3}}},
    };
    return areas;
}

// The bytes have no field names or offsets, so the order of the calls is the format. A count
// precedes each list: for catalogue15 the version text is followed by 2, and the first area's
// three texts by 19. The areas are a parameter, so a caller can also have a changed catalogue
// turned into bytes.
std::string catalogueBytes15(const std::vector<CatalogueArea>& areas) {
    std::string bytes;
    putText(bytes, "HVIV15");
    put32(bytes, int32_t(areas.size()));
    for (const CatalogueArea& area : areas) {
        putText(bytes, area.name);
        putText(bytes, area.title);
        putText(bytes, area.path);
        put32(bytes, int32_t(area.files.size()));
        for (const CatalogueFile& file : area.files) {
            putText(bytes, file.name);
            putText(bytes, file.title);
            put32(bytes, file.flags);
        }
    }
    // A single byte without a closing zero, unlike the texts around it.
    bytes += 'N';     // client-id format
    put32(bytes, 2);  // its decimals
    putText(bytes, "Matter");
    putText(bytes, "Attorney");
    put32(bytes, 0);                 // archive-delete switch
    put32(bytes, 1);                 // record-history switch
    // 50 * 1024 * 1024 is 52428800, well within 32 signed bits.
    put32(bytes, 50 * 1024 * 1024);  // its limit, in bytes
    putText(bytes, "");              // the spare text
    return bytes;
}

namespace {

// The firm's cases name contacts of the contact file.
void partiesOfCases(const std::string& name, std::vector<Values>& records) {
    // Only the conversion layout of LITCASE has a Party field, and writePractice passes this
    // function only along with that layout.
    if (name != "LITCASE") return;
    const char* const parties[] = {"Jones/Mary", "M\xFCller/J\xFCrgen", "Nobody/Known"};
    // The parties repeat in turn: records 0, 3 and 6 get "Jones/Mary". The third, "Nobody/Known",
    // has no record in conversionContacts, so every third case refers to a contact that is not
    // among the fixed ones. A Party already in the record is replaced.
    for (size_t n = 0; n < records.size(); ++n) records[n]["Party"] = parties[n % 3];
}

}  // namespace

// The shipped system files come first, then the firm's LITCASE, the catalogue, and last the
// additional files of a conversion run. The first failure ends the work with false; files written
// up to then remain.
bool writePractice(const Options& options, Written& out, std::string* why) {
    // Files 0 and 6, the client and contact files, are written with the contacts' folder.
    static const std::vector<IsamSpec> system = {
        {"KQJRNL", &shipped<1>},    {"KQCAL", &shipped<2>},     {"KQDOCMGT", &shipped<3>},
        {"KQFEE", &shipped<4>},     {"KQCOST", &shipped<5>},    {"KQCALCOD", &shipped<7>},
        {"KQEMPL", &shipped<8>},    {"KQCAT", &shipped<9>},     {"KQTCODE", &shipped<10>},
        {"KQTBCODE", &shipped<11>}, {"KQLOC", &shipped<12>},    {"KQMACRO", &shipped<13>},
        {"KQSECCAS", &shipped<14>}, {"KQRELLNK", &shipped<15>}, {"KQAUDIT", &shipped<16>},
        {"KQENOTE", &shipped<17>},  {"KQCOURT", &courtLookup},
    };
    static const std::vector<IsamSpec> litigation = {{"LITCASE", &caseRelated, &firmFields}};
    // The same file and base definition as above with another set of firm fields; one of the two
    // tables is chosen further down.
    static const std::vector<IsamSpec> litigationConversion = {
        {"LITCASE", &caseRelated, &firmFieldsConversion}};
    // The options name files in lower case; the practice files are upper case.
    auto upper = [](std::string name) {
        // toupper is defined only for values of unsigned char and EOF, so a character above 127
        // has to be cast before the call where char is signed.
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    // A copy of the options with the upper-case spellings added beside the given ones: omitting
    // "kqfee" also omits "KQFEE", the spelling in the tables. The caller's options stay as they
    // are.
    Options lower = options;
    for (const std::string& name : options.omit) lower.omit.insert(upper(name));
    for (const auto& [name, result] : options.result) lower.result[upper(name)] = result;
    if (!writeIsamTable(system, "KQSYSTEM\\", lower, out, why)) return false;
    // Either option selects the wider LITCASE layout, its parties and the extra files at the end;
    // the three have to go together, because the parties refer to contacts written there.
    const bool conversion = options.practiceConversion || options.officeClients;
    if (!writeIsamTable(conversion ? litigationConversion : litigation, "LITIG\\", lower, out, why,
                        conversion ? &partiesOfCases : nullptr))
        return false;
    if (!options.omit.count("wkq3lst")) {
        const std::string bytes = catalogueBytes15(catalogue15());
        if (!writeFlat("wkq3lst.dat", bytes, why)) return false;
        // Noted in the result only once the file has been written, so out.flat does not list a
        // catalogue that failed or was omitted.
        out.flat["wkq3lst.dat"] = bytes;
    }
    return !conversion || writePracticeConversion(options, out, why);
}

// Gives code outside this source file access to the store layout; each call makes a new definition
// owned by the caller.
std::unique_ptr<FileDefObj> kqStoreDef() { return std::make_unique<StoreDef>(); }

// Writes what a conversion run needs beyond the tables of writePractice: clients, contacts,
// cross-references, import definitions, attachment stores and flat files. What is written is also
// recorded in out, so the result of a conversion can be compared with it.
bool writePracticeConversion(const Options& options, Written& out, std::string* why) {
    // The client and contact files in their version-15 layouts, the made
    // clients and contacts of the options after the fixed ones.
    std::vector<Values> fixedClients = conversionClients(), fixedContacts = conversionContacts();
    // The counts depend on the number of fixed clients, so they are taken here, before the lists
    // are moved into the result and left without their records.
    const MadeClients made = makeClients(madeClientCount(options, int(fixedClients.size())),
                                         madeContactCount(options, int(fixedClients.size())));
    {
        std::unique_ptr<FileDefObj> def = kqClientDef15(30);
        const std::string name = "KQSYSTEM\\KQCLIENT";
        out.isam[name] = std::move(fixedClients);
        out.isam[name].insert(out.isam[name].end(), made.practice.begin(), made.practice.end());
        if (!writeIsam(name, *def, out.isam[name], kV15Version, {}, why, &out.seqNos[name])) return false;
    }
    {
        // With these arguments every field used in conversionContacts exists, the firm's own ones
        // included, and the 120-character address fits.
        std::unique_ptr<FileDefObj> def = kqContactDef15(30, 121, true);
        const std::string name = "KQSYSTEM\\KQRELATE";
        out.isam[name] = std::move(fixedContacts);
        out.isam[name].insert(out.isam[name].end(), made.contacts.begin(), made.contacts.end());
        if (!writeIsam(name, *def, out.isam[name], kV15Version, {}, why, &out.seqNos[name])) return false;
        // Added after the regular contacts have been written, since addCorruptRecord works on a
        // finished file.
        Values corrupt = {{"RP_Key", "Broken/Record"}, {"Name", "Broken Record"}, {"City", "Nowhere"}};
        if (!addCorruptRecord(name, corrupt, why)) return false;
        // By now the map holds the values as stored. Record and sequence number are appended
        // together because the two lists run in parallel, entry by entry.
        out.isam[name].push_back(corrupt);
        out.seqNos[name].push_back(0xFFFFFFFFu);
    }
    // The old cross-references, which the conversion builds anew.
    if (!writeDerived("KQSYSTEM\\KQXREF", kqRPXrefFileDef(0),
                      {{{"RP_Seq_No", "1"},
                        {"Client_ID", "100"},
                        {"AOP_ID", "KQSYSTEM"},
                        {"File_ID", "KQCLIENT"},
                        {"Field_No", "2"},
                        {"File_Seq_No", "1"}}},
                      out, why))
        return false;
    std::vector<Values> xref = {{{"Key", "Jones/Mary"}, {"Key_FN", "RP_Key"}, {"Email_Address", "old@acme.com"}}};
    xref.insert(xref.end(), made.emailXref.begin(), made.emailXref.end());
    if (!writeDerived("hvemxref", emailXRefFileDef(), std::move(xref), out, why)) return false;
    // Import definitions 5 and 1001, each with its field maps.
    if (!writeDerived("KQSYSTEM\\KQIMPDFN", kqImportDefinitionFileDef(),
                      {{{"IMPORT_DEFINITION_NO", "5"},
                        {"KQ_AOP_NAME", "KQSYSTEM"},
                        {"KQ_AOP_FILE_NAME", "KQCLIENT"},
                        {"NAME", "Old clients"}},
                       {{"IMPORT_DEFINITION_NO", "1001"},
                        {"KQ_AOP_NAME", "KQSYSTEM"},
                        {"KQ_AOP_FILE_NAME", "KQRELATE"},
                        {"NAME", "Contacts"},
                        {"DESCRIPTION", "Contacts from the old list"}}},
                      out, why))
        return false;
    // The maps include special cases: "state" is spelled in lower case although the field is
    // State, Alt1_Address is one of the firm's own fields, and definition 1003 has a map but no
    // entry among the definitions written above.
    if (!writeDerived(
            "KQSYSTEM\\KQIMPTFM", kqImportFmFileDef(),
            {{{"IMPORT_DEFINITION_NO", "5"}, {"KQ_FIELD_IDX", "1"}, {"KQ_FIELD_ID", "Phone"}},
             {{"IMPORT_DEFINITION_NO", "1001"}, {"KQ_FIELD_IDX", "1"}, {"KQ_FIELD_ID", "RP_Key"}},
             {{"IMPORT_DEFINITION_NO", "1001"}, {"KQ_FIELD_IDX", "2"}, {"KQ_FIELD_ID", "state"}},
             {{"IMPORT_DEFINITION_NO", "1001"}, {"KQ_FIELD_IDX", "3"}, {"KQ_FIELD_ID", "Fax_Phone"}},
             {{"IMPORT_DEFINITION_NO", "1001"}, {"KQ_FIELD_IDX", "4"}, {"KQ_FIELD_ID", "Alt1_Address"}},
             {{"IMPORT_DEFINITION_NO", "1003"}, {"KQ_FIELD_IDX", "1"}, {"KQ_FIELD_ID", "Zip"}}},
            out, why))
        return false;
    // The attachment stores: KQArc0, which is never converted, KQArc1, and an index of KQArc3 alone.
    for (const char* name : {"KQArc0", "KQArc1"}) {
        std::unique_ptr<FileDefObj> def = kqStoreDef();
        // Both stores get the same two records, one for a client and one for a case, so any
        // difference after a conversion comes from the store's name. Data_Length matches Raw_Data
        // in bytes: 5 for "Hallo", 4 for the accented text, where each \xE9 is one byte.
        out.isam[name] = {{{"SystemID", "2"},
                           {"AOP_Name", "KQSYSTEM"},
                           {"AOP_File_Name", "KQCLIENT"},
                           {"AOP_File_SeqNo", "1"},
                           {"Field_Name", "Comments"},
                           {"ItemID", "7"},
                           {"Data_Length", "5"},
                           {"Raw_Data", "Hallo"}},
                          {{"SystemID", "2"},
                           {"AOP_Name", "LITIG"},
                           {"AOP_File_Name", "LITCASE"},
                           {"AOP_File_SeqNo", "2"},
                           {"Field_Name", "Fax"},
                           {"ItemID", "8"},
                           {"Data_Length", "4"},
                           {"Raw_Data", "\xE9t\xE9!"}}};
        if (!writeIsam(name, *def, out.isam[name], kV15Version, {}, why, &out.seqNos[name])) return false;
    }
    // Flat files: the lone store index, the conflict-check indexes and the linked-document index.
    const std::pair<const char*, std::string> flat[] = {
        {"KQArc3.idx", std::string("\x01\x02\x03\x04", 4)},
        {"KQSYSTEM\\COIMAIN.IDX", "conflict main"},
        {"KQSYSTEM\\COIPHON.IDX", "conflict phones"},
        {"KQSYSTEM\\COIMAINW.IDX", "conflict main words"},
        {"KQSYSTEM\\COIPHONW.IDX", "conflict phone words"},
        {"KQSYSTEM\\DOCIDX\\DOCS.IDX", "linked documents"},
        {"KQSYSTEM\\DOCIDX\\WORDS.DAT", std::string("words\0index", 11)},
    };
    // WORDS.DAT is given with an explicit length of 11, 5 + 1 + 5, because a string made from the
    // bare literal would end at the zero in the middle. As with the catalogue, an entry reaches
    // out.flat after its file has been written.
    for (const auto& [name, bytes] : flat) {
        if (!writeFlat(name, bytes, why)) return false;
        out.flat[name] = bytes;
    }
    return true;
}

}  // namespace v15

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

#include "practice/kqfile.h"
#include "practice/kqfiletable.h"
#include "practice/kqsysfiles.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "support/v15folder.h"

namespace v15 {

namespace {

template <int No>
FileDefObj& shipped() {
    static const std::unique_ptr<FileDefObj> def = kqShippedFile(No).makeDef();
    return *def;
}

FileDefObj& courtLookup() {
    static KQSysLUFileDefObj def(kCourtLookupFileNo);
    return def;
}

FileDefObj& caseRelated() {
    static KQCaseRelFileDefObj def;
    return def;
}

// The firm's own fields of its client-related file.
void firmFields(DerivedDef::Parts& parts) {
    addField(parts, "Court_Name", ALPHATEXT, 41);
    addField(parts, "Filed_Date", DATEVAL, 4);
    addField(parts, "Claim_Amount", MONEYVAL, 8);
}

// The version-15 client file: the client's address, phones and e-mail
// address kept in the record itself, the name and contact person as text,
// the older default descriptions.
class KQClientDef15 : public KQFileDefObj {
public:
    explicit KQClientDef15(int32_t stateLength) : KQFileDefObj(true), stateLength_(stateLength) {
        fileDesc = "Client";
    }
    void addFieldsIndexes() override {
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
    int32_t stateLength_;
};

// The version-15 contact file: one address in Addr1 to Zip, the fax, cellular
// phone and e-mail address under their older names, the older descriptions.
class KQContactDef15 : public KQFileDefObj {
public:
    explicit KQContactDef15(int32_t stateLength) : KQFileDefObj(true), stateLength_(stateLength) {
        fileDesc = "Related Parties";
    }
    void addFieldsIndexes() override {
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
            {.name = "Work_Fax", .desc = "Business Fax", .type = PHONENO, .length = 32, .attribs = 0x104016},
            {.name = "Home_Phone", .desc = "Home Phone", .type = PHONENO, .length = 32, .attribs = 0x104016},
            {.name = "Cellular_Phone",
             .desc = "Mobile Phone",
             .type = PHONENO,
             .length = 32,
             .attribs = 0x104016},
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
            {.name = "Email_Address1",
             .desc = "E-mail Address",
             .type = EMAILADDR,
             .length = 101,
             .attribs = 0x104016},
            {.name = "Web_Page", .desc = "Web Page", .type = URLTEXT, .length = 1024, .attribs = 0x104016},
            {.name = "RP_Photo", .desc = "RP Photo", .type = FILENAMETEXT, .length = 261, .attribs = 0x2},
            {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x401e},
        };
        const IdxRow indexes[] = {
            {.name = "RelPty Key", .attribs = IDX_PROGRAM | 0x4, .segs = {{"RP_Key"}}},
            {.name = "Organization", .attribs = IDX_PROGRAM | IDX_DUPLICATES, .segs = {{"Organization"}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }

private:
    int32_t stateLength_;
};

void putText(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

void put32(std::string& out, int32_t value) { putLe(out, uint32_t(value), 4); }

}  // namespace

std::unique_ptr<FileDefObj> kqClientDef15(int32_t stateLength) {
    return std::make_unique<KQClientDef15>(stateLength);
}

std::unique_ptr<FileDefObj> kqContactDef15(int32_t stateLength) {
    return std::make_unique<KQContactDef15>(stateLength);
}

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
    bytes += 'N';     // client-id format
    put32(bytes, 2);  // its decimals
    putText(bytes, "Matter");
    putText(bytes, "Attorney");
    put32(bytes, 0);                 // archive-delete switch
    put32(bytes, 1);                 // record-history switch
    put32(bytes, 50 * 1024 * 1024);  // its limit, in bytes
    putText(bytes, "");              // the spare text
    return bytes;
}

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
    // The options name files in lower case; the practice files are upper case.
    auto upper = [](std::string name) {
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    Options lower = options;
    for (const std::string& name : options.omit) lower.omit.insert(upper(name));
    for (const auto& [name, result] : options.result) lower.result[upper(name)] = result;
    if (!writeIsamTable(system, "KQSYSTEM\\", lower, out, why)) return false;
    if (!writeIsamTable(litigation, "LITIG\\", lower, out, why)) return false;
    if (!options.omit.count("wkq3lst")) {
        const std::string bytes = catalogueBytes15(catalogue15());
        if (!writeFlat("wkq3lst.dat", bytes, why)) return false;
        out.flat["wkq3lst.dat"] = bytes;
    }
    return true;
}

}  // namespace v15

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

#include "practice/kqfiletable.h"
#include "practice/kqsysfiles.h"
#include "records/basefld.h"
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

void putText(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

void put32(std::string& out, int32_t value) { putLe(out, uint32_t(value), 4); }

}  // namespace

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

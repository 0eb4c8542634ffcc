// Version-15 client files rich in names, for the contact builder: the fields
// both systems' version-15 client files share (a client's name, contact
// person, address, phones with extensions, e-mail address, web page, bill-to
// code, secured and inactive marks, opening date), and the version-15 bill-to
// file of billing. The names repeat and nearly repeat: several matters of one
// client, accents, case, "*" contacts, clients known only by a phone, a
// secured client, a client without a name.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "records/basefld.h"
#include "records/deftable.h"
#include "records/filedef.h"
#include "records/flddef.h"
#include "support/v15folder.h"

namespace v15 {

namespace {

class ClientDef15 : public FileDefObj {
public:
    ClientDef15(bool webPage, bool billToCode) : webPage_(webPage), billToCode_(billToCode) {
        fileDesc = "Client";
    }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 16},
            {.name = "Name", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
            {.name = "Contact", .desc = "Contact Name", .type = ALPHATEXT, .length = 51},
            {.name = "Addr1", .desc = "Address 1", .type = ALPHATEXT, .length = 36},
            {.name = "Addr2", .desc = "Address 2", .type = ALPHATEXT, .length = 36},
            {.name = "Addr3", .desc = "Address 3", .type = ALPHATEXT, .length = 36},
            {.name = "City", .desc = "City", .type = ALPHATEXT, .length = 21},
            {.name = "State", .desc = "State", .type = ALPHATEXT, .length = 20},
            {.name = "Zip", .desc = "Zip Code", .type = ALPHATEXT, .length = 11},
            {.name = "Country", .desc = "Country", .type = ALPHATEXT, .length = 21},
            {.name = "Phone", .desc = "Phone", .type = ALPHATEXT, .length = 15},
            {.name = "Phone_Ext", .desc = "Phone Extension", .type = ALPHATEXT, .length = 6},
            {.name = "Home_Phone", .desc = "Home Phone", .type = ALPHATEXT, .length = 21},
            {.name = "Fax_Phone", .desc = "Fax Phone", .type = ALPHATEXT, .length = 21},
            {.name = "Fax_Phone_Ext", .desc = "Fax Extension", .type = ALPHATEXT, .length = 6},
            {.name = "Cellular_Phone", .desc = "Cellular Phone", .type = ALPHATEXT, .length = 21},
            {.name = "Email_Address", .desc = "E-mail Address", .type = ALPHATEXT, .length = 101},
            {.name = "Secure_Client", .desc = "Secure Client", .type = BOOLVAL},
            {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL},
            {.name = "Date_Open", .desc = "Date Opened", .type = DATEVAL},
        };
        addFieldTable(*this, fields);
        if (webPage_) {
            const FldRow web[] = {{.name = "Web_Page", .desc = "Web Page", .type = ALPHATEXT, .length = 256}};
            addFieldTable(*this, web);
        }
        if (billToCode_) {
            const FldRow code[] = {
                {.name = "Bill_To_Code", .desc = "Bill To Code", .type = ALPHATEXT, .length = 2}};
            addFieldTable(*this, code);
        }
        const IdxRow indexes[] = {
            {.name = "Client ID", .desc = "Client ID", .attribs = IDX_DUPLICATES, .segs = {{"Client_ID"}}},
            {.name = "Client Name", .desc = "Client Name", .attribs = IDX_DUPLICATES, .segs = {{"Name"}}},
        };
        addIndexTable(*this, indexes);
    }

private:
    bool webPage_;
    bool billToCode_;
};

class BilltoDef15 : public FileDefObj {
public:
    BilltoDef15() { fileDesc = "Bill To"; }
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "CLIENT_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 16},
            {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 51},
            {.name = "ADDRESS1", .desc = "Address 1", .type = ALPHATEXT, .length = 36},
            {.name = "ADDRESS2", .desc = "Address 2", .type = ALPHATEXT, .length = 36},
            {.name = "ADDRESS3", .desc = "Address 3", .type = ALPHATEXT, .length = 36},
            {.name = "CITY", .desc = "City", .type = ALPHATEXT, .length = 21},
            {.name = "STATE", .desc = "State", .type = ALPHATEXT, .length = 4},
            {.name = "ZIPCODE", .desc = "Zip Code", .type = ALPHATEXT, .length = 11},
            {.name = "COUNTRY", .desc = "Country", .type = ALPHATEXT, .length = 21},
        };
        const IdxRow indexes[] = {
            {.name = "Client ID", .desc = "Client ID", .segs = {{"CLIENT_ID"}}},
            {.name = "Name", .desc = "Name", .attribs = IDX_DUPLICATES, .segs = {{"NAME"}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

}  // namespace

std::unique_ptr<FileDefObj> clientDef15(bool webPage, bool billToCode) {
    return std::make_unique<ClientDef15>(webPage, billToCode);
}

std::vector<Values> contactRichClients() {
    return {
        // Two matters of one firm: the active, older one first.
        {{"Client_ID", "100"},
         {"Name", "Acme Corp"},
         {"Contact", "Mary Jones"},
         {"Addr1", "1 Main St"},
         {"City", "Springfield"},
         {"State", "Illinois"},
         {"Phone", "555-1000"},
         {"Phone_Ext", "12"},
         {"Fax_Phone", "555-1001"},
         {"Email_Address", "mary@acme.com"},
         {"Web_Page", "www.acme.com"},
         {"Bill_To_Code", "Y"},
         {"Date_Open", "01/05/2019"}},
        {{"Client_ID", "100"},
         {"Name", "ACME CORP"},
         {"Contact", "*mary jones"},
         {"Addr1", "1 Main St"},
         {"City", "Springfield"},
         {"State", "IL"},
         {"Phone", "(555) 1000 x12"},
         {"Home_Phone", "555-1999"},
         {"Email_Address", "mjones@acme.com"},
         {"Inactive", "Y"},
         {"Date_Open", "03/01/2021"}},
        // A person known by a phone and an e-mail address.
        {{"Client_ID", "200"},
         {"Name", "Doe/Jane"},
         {"Phone", "555-2000"},
         {"Email_Address", "jane@doe.com"}},
        // A person with nothing to reach her by; nothing billed elsewhere.
        {{"Client_ID", "300"}, {"Name", "Smith/John"}, {"Bill_To_Code", "N"}},
        // An accented firm that is its own contact.
        {{"Client_ID", "400"}, {"Name", "Caf\xE9 Ren\xE9"}, {"Contact", "*Same"}, {"Phone", "555-4000"}},
        // A secured client.
        {{"Client_ID", "600"},
         {"Name", "Secret Ltd"},
         {"Contact", "Sam Spade"},
         {"Phone", "555-6000"},
         {"Secure_Client", "Y"},
         {"Bill_To_Code", "N"}},
        // A client without a name.
        {{"Client_ID", "700"}, {"Fax_Phone", "555-7000"}, {"Fax_Phone_Ext", "3"}},
        // A person client whose name another firm's contact already has.
        {{"Client_ID", "800"}, {"Name", "Jones/Mary"}, {"Addr1", "9 Elm St"}, {"Home_Phone", "555-8000"}},
    };
}

std::vector<Values> contactRichBilltos() {
    return {
        {{"CLIENT_ID", "100"}, {"NAME", "Bill Payer"}, {"ADDRESS1", "PO Box 1"}, {"CITY", "Springfield"}},
        {{"CLIENT_ID", "200"}, {"ADDRESS1", "5 Side St"}},
        {{"CLIENT_ID", "300"}},
        {{"CLIENT_ID", "600"}, {"ADDRESS1", "1 Hidden Way"}},
    };
}

bool writeContactClients(const std::string& clientFile, const std::string& billtoFile, bool webPage,
                         bool billToCode, Written& out, std::string* why) {
    std::vector<Values>& clients = out.isam[clientFile];
    clients.clear();
    std::vector<Values> rich = contactRichClients();
    // Billing keeps one record per client id: the second matter is a client of its own.
    if (!billtoFile.empty()) rich[1]["Client_ID"] = "101";
    for (Values v : rich) {
        if (!webPage) v.erase("Web_Page");
        if (!billToCode) v.erase("Bill_To_Code");
        clients.push_back(std::move(v));
    }
    std::unique_ptr<FileDefObj> def = clientDef15(webPage, billToCode);
    if (!writeIsam(clientFile, *def, clients, kV15Version, {}, why, &out.seqNos[clientFile])) return false;
    if (billtoFile.empty()) return true;
    std::vector<Values>& billtos = out.isam[billtoFile];
    billtos = contactRichBilltos();
    BilltoDef15 billtoDef;
    return writeIsam(billtoFile, billtoDef, billtos, kV15Version, {}, why, &out.seqNos[billtoFile]);
}

}  // namespace v15

namespace v15 {

namespace {

// Surnames and first names of the made parties: accents of Windows-1252, an
// apostrophe, and few enough that names repeat.
const char* const kSurnames[] = {"Jones",   "Smith",  "M\xFCller", "Garc\xED" "a", "O'Brien",   "Nguyen",
                                 "S\xF8rensen", "Dubois", "Kowalski", "Lef\xE8vre", "Brown", "Rossi",
                                 "Novak",   "\xC5kesson", "Costa",  "Bauer"};
const char* const kFirstNames[] = {"Mary", "John", "J\xFCrgen", "Ren\xE9" "e", "Ann", "Zo\xEB", "Pat", "Lee"};
const char* const kFirmEnds[] = {" Ltd", " LLP", " & S\xF6hne", " Corp"};
// States as firms typed them: spelled out, coded, foreign, cut short, none.
const char* const kStates[] = {"Illinois", "IL", "New York", "Ontario", "Calif", "Guam", "", "Texas"};
const char* const kCities[] = {"Springfield", "Albany", "K\xF6ln", "Toronto", "Montr\xE9" "al", "Austin"};

std::string surname(size_t i) { return kSurnames[i % std::size(kSurnames)]; }
std::string firstName(size_t i) { return kFirstNames[i % std::size(kFirstNames)]; }

// A phone of made client or contact n in slot s.
std::string phoneOf(int n, int slot) {
    return "555-" + std::to_string(1000 + (n * 7 + slot * 1301) % 9000);
}

// Client n's name: one of a pool of a sixth as many names, so that each name
// is shared by about six clients; persons as "Last/First", firms by name.
std::string clientName(int n, int clients) {
    const int pool = std::max(8, clients / 6);
    const int p = n % pool;
    const std::string last = surname(size_t(p)) + (p >= 128 ? " " + std::to_string(p / 128) : "");
    if (p % 2 == 0) return last + "/" + firstName(size_t(p / 2));
    return last + kFirmEnds[size_t(p / 2) % std::size(kFirmEnds)];
}

Values madeClient(int n, int clients, bool billing) {
    Values v;
    v["Client_ID"] = std::to_string(kMadeClientIds + n);
    v["Name"] = clientName(n, clients);
    // No contact person, the client itself ("*"), or one of few names.
    switch (n % 5) {
        case 0:
            break;
        case 1:
            v["Contact"] = "*Same";
            break;
        default:
            v["Contact"] = firstName(size_t(n / 7)) + " " + surname(size_t(n / 3));
    }
    v["Addr1"] = std::to_string(n + 1) + " Main St";
    if (n % 6 == 0) v["Addr2"] = "Suite " + std::to_string(n % 400);
    v["City"] = kCities[size_t(n) % std::size(kCities)];
    if (const char* state = kStates[size_t(n / 2) % std::size(kStates)]; *state) v["State"] = state;
    v["Zip"] = std::to_string(10000 + n % 89999);
    if (n % 13 == 0) v["Country"] = "Deutschland";
    // The four phones in every one of their sixteen layouts, with extensions now and then.
    const int layout = n % 16;
    if (layout & 1) v["Phone"] = phoneOf(n, 0);
    if ((layout & 1) && n % 3 == 0) v["Phone_Ext"] = std::to_string(n % 1000);
    if (layout & 2) v["Fax_Phone"] = phoneOf(n, 1);
    if ((layout & 2) && n % 5 == 0) v["Fax_Phone_Ext"] = "9";
    if (layout & 4) v["Home_Phone"] = phoneOf(n, 2);
    if (layout & 8) v["Cellular_Phone"] = phoneOf(n, 3);
    if (n % 4 != 0) v["Email_Address"] = "client" + std::to_string(n) + "@example.com";
    if (n % 7 == 0) v["Web_Page"] = "www.client" + std::to_string(n) + ".example.com";
    if (n % 37 == 0) v["Secure_Client"] = "Y";
    if (n % 11 == 0) v["Inactive"] = "Y";
    v["Date_Open"] = std::to_string(1 + n % 12) + "/" + std::to_string(1 + n % 28) + "/" +
                     std::to_string(2000 + n % 21);
    if (billing) {
        static const char* const codes[] = {"Y", "N", "D", ""};
        if (const char* code = codes[n % 4]; *code) v["Bill_To_Code"] = code;
    }
    return v;
}

}  // namespace

int madeClientCount(const Options& options, int fixed) {
    const int more = std::max(0, options.clientCount - fixed);
    return options.officeClients ? std::max(options.minMadeClients, more) : more;
}

int madeContactCount(const Options& options, int fixed) { return madeClientCount(options, fixed) * 5 / 2; }

MadeClients makeClients(int clients, int contacts) {
    MadeClients made;
    for (int n = 0; n < clients; ++n) {
        // Most clients are in both systems; every tenth in billing alone, every
        // tenth but one in practice management alone.
        const int kind = n % 10;
        if (kind != 9) made.billing.push_back(madeClient(n, clients, true));
        if (kind != 8) {
            Values v = madeClient(n, clients, false);
            // Practice management keeps its own search text and description.
            v["Alpha_Search"] = v["Name"].substr(0, 16);
            if (n % 3 == 0) v["Desc"] = "Matter " + std::to_string(n);
            if (n % 8 == 0) v["Comments"] = "Opened by " + firstName(size_t(n)) + "\r\nsecond line";
            made.practice.push_back(std::move(v));
        }
        // Bill-to records of every third billing client: with a name and an
        // address, an address alone, or neither.
        if (kind != 9 && n % 3 == 0) {
            Values b = {{"CLIENT_ID", std::to_string(kMadeClientIds + n)}};
            if (n % 9 != 6) {
                b["ADDRESS1"] = "PO Box " + std::to_string(n + 1);
                b["CITY"] = kCities[size_t(n / 3) % std::size(kCities)];
                b["STATE"] = "IL";
                b["ZIPCODE"] = std::to_string(60000 + n % 9999);
            }
            if (n % 9 == 0) b["NAME"] = n % 2 ? "Accounts Payable" : firstName(size_t(n)) + " " + surname(size_t(n / 5));
            made.billtos.push_back(std::move(b));
        }
    }
    for (int m = 0; m < contacts; ++m) {
        Values c;
        const std::string last = surname(size_t(m)), first = firstName(size_t(m / 16));
        // Every key once but for a number; every fiftieth the one before in capitals.
        std::string key = last + "/" + first + " " + std::to_string(m / 128);
        if (m % 50 == 49) {
            key = made.contacts.back().at("RP_Key");
            for (char& ch : key) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        }
        c["RP_Key"] = key;
        c["Name"] = first + " " + last;
        c["First_Name"] = first;
        c["Last_Name"] = last;
        if (m % 3 == 0) c["Organization"] = last + kFirmEnds[size_t(m) % std::size(kFirmEnds)];
        c["Addr1"] = std::to_string(m + 1) + " Elm St";
        c["City"] = kCities[size_t(m) % std::size(kCities)];
        if (const char* state = kStates[size_t(m) % std::size(kStates)]; *state) c["State"] = state;
        const int layout = m % 16;
        if (layout & 1) c["Work_Phone"] = phoneOf(m, 0);
        if (layout & 2) c["Fax_Phone"] = phoneOf(m, 1);
        if (layout & 4) c["Home_Phone"] = phoneOf(m, 2);
        if (layout & 8) c["Cell_Phone"] = phoneOf(m, 3);
        if (m % 3 != 2) c["Email_Address"] = "contact" + std::to_string(m) + "@example.org";
        if (m % 10 == 0) c["RP_Cat"] = "Witness";
        if (m % 12 == 0) c["Comments"] = "Met at " + c["City"];
        made.contacts.push_back(std::move(c));
        if (m % 10 == 0 && made.contacts.back().count("Email_Address"))
            made.emailXref.push_back(
                {{"Key", key}, {"Key_FN", "RP_Key"}, {"Email_Address", made.contacts.back().at("Email_Address")}});
    }
    return made;
}

}  // namespace v15

// Version-15 client files rich in names, for the contact builder: the fields
// both systems' version-15 client files share (a client's name, contact
// person, address, phones with extensions, e-mail address, web page, bill-to
// code, secured and inactive marks, opening date), and the version-15 bill-to
// file of billing. The names repeat and nearly repeat: several matters of one
// client, accents, case, "*" contacts, clients known only by a phone, a
// secured client, a client without a name.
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

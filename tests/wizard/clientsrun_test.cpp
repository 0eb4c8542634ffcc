// A whole run of a folder with the office's clients and contacts in both
// billing and practice management, with a phone page that chose other contact
// fields than the defaults: every client's name, address, phones, e-mail
// address and bill-to records are read back field by field from the
// converted client, contact and bill-to files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "practice/kqstart.h"
#include "records/idflds.h"
#include "rules/managers.h"
#include "run_fixtures.h"
#include "support/v15folder.h"

namespace {

using namespace wiztest;
using Values = v15::Values;

// The phone page's four labels: main phone, home, fax, cellular.
const std::array<std::string, 4> kChosen = {"Work_Phone2", "Car_Phone", "Other_Fax", "Pager"};

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A field's text; billing names its fields in capitals, practice management not.
// A client id as either version shows it: version 16 shows the matter's
// decimals ("100.00").
std::string idOf(const std::string& text) {
    std::string id = trimmed(text);
    if (const size_t dot = id.find('.'); dot != std::string::npos && id.find_first_not_of('0', dot + 1) == std::string::npos)
        id.resize(dot);
    return id;
}

std::string at(const Values& v, const std::string& field) {
    if (const auto it = v.find(field); it != v.end()) return it->second;
    for (const auto& [name, text] : v)
        if (name.size() == field.size() &&
            std::equal(name.begin(), name.end(), field.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return text;
    return {};
}

// Every stored field of every record of a file, by the text of a key field.
std::map<std::string, std::vector<Values>> recordsBy(const std::string& file, const char* key) {
    std::map<std::string, std::vector<Values>> out;
    genericFileDefMap().clearAll();
    {
        StoredFile f(file);
        EXPECT_TRUE(f.isOpen() && f.rec()) << file;
        if (!f.isOpen() || !f.rec()) return out;
        for (bool more = f.stepRecord(CT_FIRST); more; more = f.stepRecord(CT_NEXT)) {
            Values v;
            for (int32_t i = 1; i <= f.fileDef()->fieldCount(); ++i) {
                const FldDefObj* fd = f.fileDef()->getFldPhy(i);
                if (!fd->isStored()) continue;
                const char* text = f.rec()->fldPtr(i)->cvtToStr();
                v[fd->name] = text ? text : "";
            }
            out[std::string(key) == "RP_Key" ? at(v, key) : idOf(at(v, key))].push_back(v);
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

// A client's phone as the contact builder takes it: the number, "x" and the
// extension when there is one, trimmed.
std::string builderPhone(const Values& v, const char* phone, const char* ext) {
    const std::string e = at(v, ext);
    return trimmed(at(v, phone) + (e.empty() ? "" : "x" + e));
}
// The same as the client's own Alt_ field keeps it: without a blank extension.
std::string altPhone(const Values& v, const char* phone, const char* ext) {
    const std::string e = trimmed(at(v, ext));
    return at(v, phone) + (e.empty() ? "" : "x" + e);
}

// A text as a field of the given length keeps it.
std::string cut(const std::string& text, size_t length) { return text.substr(0, length - 1); }

// The state as the contacts keep it: spelled-out states of the United States
// as their codes, any other state longer than three characters cut to three.
std::string contactState(const std::string& state) {
    static const std::map<std::string, std::string> codes = {
        {"illinois", "IL"}, {"new york", "NY"}, {"texas", "TX"}, {"guam", "GU"}, {"northern mariana islands", "MP"}};
    std::string low = state;
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (const auto it = codes.find(low); it != codes.end()) return it->second;
    return state.size() < 4 ? state : state.substr(0, 3);
}

class ClientsRunTest : public RunTest {
protected:
    void TearDown() override {
        stopPracticeLayer();
        RunTest::TearDown();
    }
    // Checks one converted client against its version-15 record: the links
    // to its contacts, the address, phones and e-mail address they hold, and
    // its own Alt_ fields. Counts the phones that went to the page's choice.
    // A practice client of billing's id takes billing's links (linked: that
    // billing client's version-15 record).
    void checkClient(const Values& old, const Values& linked, const Values& now,
                     const std::map<std::string, std::vector<Values>>& contacts, bool practice) {
        // The old address, phones and e-mail address stay with the client.
        const struct {
            const char* alt;
            std::string value;
            size_t length;
        } alts[] = {
            {"Alt_Addr1", at(old, "Addr1"), 36},
            {"Alt_Addr2", at(old, "Addr2"), 36},
            {"Alt_Addr3", at(old, "Addr3"), 36},
            {"Alt_City", at(old, "City"), 21},
            // Practice management keeps the state as its contacts do.
            {"Alt_State", practice ? contactState(at(old, "State")) : at(old, "State"), 4},
            {"Alt_Zip", at(old, "Zip"), 11},
            {"Alt_Country", at(old, "Country"), 21},
            {"Alt_Work_Phone", altPhone(old, "Phone", "Phone_Ext"), 32},
            {"Alt_Work_Fax", altPhone(old, "Fax_Phone", "Fax_Phone_Ext"), 32},
            {"Alt_Home_Phone", at(old, "Home_Phone"), 32},
            {"Alt_Cellular_Phone", at(old, "Cellular_Phone"), 32},
            {"Alt_Email_Address", at(old, "Email_Address"), 101},
        };
        for (const auto& a : alts) EXPECT_EQ(at(now, a.alt), cut(a.value, a.length)) << a.alt;
        checkLinks(linked, now, contacts);
    }
    void checkLinks(const Values& old, const Values& now, const std::map<std::string, std::vector<Values>>& contacts) {
        if (at(old, "Secure_Client") == "Y") {
            // A secured client links no contact: its names stay text.
            EXPECT_EQ(at(now, "Name"), at(old, "Name"));
            EXPECT_EQ(at(now, "Contact"), at(old, "Contact"));
            ++secured;
            return;
        }
        // The client's own contact holds its address.
        const std::string name = at(now, "Name");
        if (!at(old, "Name").empty()) {
            ASSERT_EQ(contacts.count(name), 1u) << "no contact " << name;
            const Values& c = contacts.at(name).front();
            const std::string addrNo = at(now, "Addr_No");
            if (addrNo == "1" || addrNo == "2" || addrNo == "3") {
                const std::string a = "Addr" + addrNo + "_";
                EXPECT_EQ(at(c, a + "Line1"), at(old, "Addr1"));
                EXPECT_EQ(at(c, a + "City"), at(old, "City"));
                EXPECT_EQ(at(c, a + "State"), contactState(at(old, "State")));
                EXPECT_EQ(at(c, a + "Zip"), at(old, "Zip"));
            } else {
                // The client's own address (its Alt_ fields, checked above),
                // when it had none to give or its contact was taken without it.
                EXPECT_EQ(addrNo, "4");
            }
        }
        // The contact person (or the client itself, when it has none but a
        // phone or an e-mail address) holds the phones and the e-mail address.
        const std::string person = at(now, "Contact");
        const std::string phones[4] = {builderPhone(old, "Phone", "Phone_Ext"),
                                       builderPhone(old, "Fax_Phone", "Fax_Phone_Ext"),
                                       at(old, "Home_Phone"), at(old, "Cellular_Phone")};
        bool any = !at(old, "Email_Address").empty();
        for (const std::string& p : phones) any = any || !p.empty();
        if (person.empty()) {
            EXPECT_FALSE(any) << "phones or e-mail address without a contact";
            return;
        }
        ASSERT_EQ(contacts.count(person), 1u) << "no contact " << person;
        const Values& p = contacts.at(person).front();
        // Main phone to label 1, fax to label 3, home to label 2, cellular to label 4.
        const std::string chosen[4] = {kChosen[0], kChosen[2], kChosen[1], kChosen[3]};
        for (int i = 0; i < 4; ++i) {
            if (phones[i].empty()) continue;
            const std::string src = at(now, "Phone" + std::to_string(i + 1) + "_Src");
            EXPECT_EQ(at(p, src), phones[i]) << "phone " << i + 1 << " in " << src;
            // Another party of the same name may hold another number there already.
            if (src == chosen[i])
                ++byChoice;
            else
                EXPECT_NE(at(p, chosen[i]), "") << "phone " << i + 1 << " not in " << chosen[i];
        }
        if (!at(old, "Email_Address").empty()) {
            const std::string no = at(now, "Email_Addr_No");
            EXPECT_EQ(at(p, "Email_Address" + no), at(old, "Email_Address")) << "e-mail address " << no;
        }
    }
    int byChoice = 0, secured = 0;
};

TEST_F(ClientsRunTest, EveryClientBecomesContactsAndBillToRecordsByThePhonePagesChoice) {
    // The client-id form is the process's: one an earlier test set would
    // match no old bill-to record to its client.
    ClientIdFld::setStaticVars(0, 0);
    v15::Options options;
    options.clientCount = 1;
    options.officeClients = true;
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
    const std::vector<Values> billing = written.isam.at("w9client"), practice = written.isam.at("KQSYSTEM\\KQCLIENT");
    const std::vector<Values> billtos = written.isam.at("w9billto");
    signUserFile("HVIV15");
    for (int exe : {27, 3, 41, 10, 0, 43}) write(ProgramFileTable::fileName(exe), exeBytes(16, 1, 2, 1084));
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    registerAllConvRules();
    startPracticeLayer("");
    ::setenv("whviOpt", "noBkupPrompt", 1);
    sheet_.phones = kChosen;
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(view_.ended, 0);
    stopPracticeLayer();
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    for (int s : {SYS_KQ, SYS_WB}) EXPECT_EQ(*convStatWord(s), CONV_STAT_DONE) << s;

    const auto billingNow = recordsBy("w9client", "Client_ID");
    const auto practiceNow = recordsBy("KQSYSTEM\\KQCLIENT", "Client_ID");
    const auto billContacts = recordsBy("w9cntact", "RP_Key");
    const auto practiceContacts = recordsBy("KQSYSTEM\\KQRELATE", "RP_Key");
    const auto billtosNow = recordsBy("w9billto", "Client_ID");
    ASSERT_EQ(billingNow.size(), billing.size());
    ASSERT_EQ(practiceNow.size(), practice.size());
    // Every version-15 contact is a contact still, in both files; keys that
    // differ only in case stay two contacts.
    for (const Values& c : written.isam.at("KQSYSTEM\\KQRELATE")) {
        if (at(c, "RP_Key") == "Broken/Record") continue;
        EXPECT_EQ(practiceContacts.count(at(c, "RP_Key")), 1u) << at(c, "RP_Key");
        EXPECT_EQ(billContacts.count(at(c, "RP_Key")), 1u) << at(c, "RP_Key");
    }

    std::map<std::string, Values> oldBilltos;
    for (const Values& b : billtos) oldBilltos[idOf(at(b, "CLIENT_ID"))] = b;
    int copiedBilltos = 0;
    for (const Values& old : billing) {
        const std::string id = idOf(at(old, "Client_ID"));
        SCOPED_TRACE("billing client " + id);
        ASSERT_EQ(billingNow.count(id), 1u);
        checkClient(old, old, billingNow.at(id).front(), billContacts, false);
        // The bill-to records: the default address, then the old bill-to
        // address unless there was none and the code said not to print it.
        const std::string code = at(old, "Bill_To_Code");
        std::map<std::string, Values> records;
        for (const Values& b : billtosNow.count(id) ? billtosNow.at(id) : std::vector<Values>{})
            records[at(b, "Record_No")] = b;
        ASSERT_EQ(records.count("0"), 1u);
        EXPECT_EQ(at(records.at("0"), "Print_Sw"), code == "Y" ? "N" : "Y");
        const std::string person = at(old, "Contact");
        EXPECT_EQ(at(records.at("0"), "Attn_Sw"), !trimmed(person).empty() && person[0] != '*' ? "Y" : "N");
        const auto was = oldBilltos.find(id);
        bool copied = was != oldBilltos.end();
        if (copied) {
            bool blank = true;
            for (const char* f : {"NAME", "ADDRESS1", "ADDRESS2", "ADDRESS3", "CITY", "STATE", "ZIPCODE", "COUNTRY"})
                blank = blank && at(was->second, f).empty();
            copied = !(blank && code == "N");
        }
        ASSERT_EQ(records.count("1"), copied ? 1u : 0u);
        EXPECT_EQ(records.size(), copied ? 2u : 1u);
        if (!copied) continue;
        ++copiedBilltos;
        const Values& second = records.at("1");
        const Values& from = was->second;
        EXPECT_EQ(at(second, "Print_Sw"), code == "N" ? "N" : "Y");
        if (at(old, "Secure_Client") == "Y") {
            EXPECT_EQ(at(second, "Contact_Lookup_Sw"), "N");
            EXPECT_EQ(at(second, "Alt_Addr1"), at(from, "ADDRESS1"));
            EXPECT_EQ(at(second, "Alt_City"), at(from, "CITY"));
            continue;
        }
        EXPECT_EQ(at(second, "Contact_Lookup_Sw"), "Y");
        const std::string key = at(second, "Contact");
        if (at(from, "NAME").empty()) {
            EXPECT_EQ(key.rfind("Conversion/", 0), 0u) << key;
            EXPECT_EQ(idOf(key.substr(std::min<size_t>(key.size(), 11))), id) << key;
        }
        ASSERT_EQ(billContacts.count(key), 1u) << key;
        const std::string addrNo = at(second, "Addr_No");
        if (!at(from, "ADDRESS1").empty()) {
            ASSERT_TRUE(addrNo == "1" || addrNo == "2" || addrNo == "3") << addrNo;
            EXPECT_EQ(at(billContacts.at(key).front(), "Addr" + addrNo + "_Line1"), at(from, "ADDRESS1"));
        }
    }
    std::map<std::string, Values> billingOld;
    for (const Values& old : billing) billingOld[idOf(at(old, "Client_ID"))] = old;
    int twins = 0;
    for (const Values& old : practice) {
        const std::string id = idOf(at(old, "Client_ID"));
        SCOPED_TRACE("practice client " + id);
        ASSERT_EQ(practiceNow.count(id), 1u);
        const auto twin = billingOld.find(id);
        twins += twin != billingOld.end();
        checkClient(old, twin != billingOld.end() ? twin->second : old, practiceNow.at(id).front(),
                    practiceContacts, true);
    }
    EXPECT_GE(twins, 20);
    EXPECT_LT(twins, int(practice.size()));
    // The folder's cases all came by: secured clients, copied bill-to
    // records, phones in the fields the page chose.
    EXPECT_GE(secured, 2);
    EXPECT_GE(copiedBilltos, 5);
    EXPECT_GE(byChoice, 40);
}

}  // namespace

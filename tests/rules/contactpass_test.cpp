// The contact builder's pass over a version-15 client file rich in repeated
// and nearly repeated names: the practice run, then a second run over the
// same file, and the billing run with its bill-to records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "billing/billto.h"
#include "billing/contact.h"
#include "conversion/convlog.h"
#include "conversion/hvconv.h"
#include "files/hvfileutil.h"
#include "practice/kqcontact.h"
#include "practice/kqstart.h"
#include "billing/wblinks.h"
#include "practice/practice_fixtures.h"
#include "rules/contactbuild.h"
#include "support/v15_file.h"
#include "support/v15folder.h"

namespace {

using Fields = std::map<std::string, std::string>;

// A manager the builder can run under without a list of files to convert: the override leaves the
// file table empty, and the tests call the builder themselves.
class TestManager : public ConvManager {
public:
    using ConvManager::ConvManager;
    void buildFileTable() override {}
};

// Every record of a file by its first field, the named fields' texts.
std::map<std::string, Fields> readAll(CtFileObj& file, const std::vector<const char*>& names,
                                      const char* keyField) {
    // Keyed by text so that whole files can be compared with a literal map. Two records with the
    // same key text would overwrite each other here, which is why the record number is added below
    // where the file has one.
    std::map<std::string, Fields> out;
    file.setIndex(1);
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT)) {
        Fields f;
        for (const char* n : names) {
            // A null text is stored as "", so expectations can write empty fields as "". The key
            // field below has no such guard and must yield a text for each record.
            const char* t = file.rec()->fldRef(n).cvtToStr();
            f[n] = t ? t : "";
        }
        std::string key = file.rec()->fldRef(keyField).cvtToStr();
        // Bill-to records of one client differ just in Record_No. The suffix gives keys such as
        // "100#0" and "100#1"; contact files without that field keep the bare key.
        if (file.fileDef()->searchFldName("Record_No"))
            key += "#" + std::string(file.rec()->fldRef("Record_No").cvtToStr());
        out[key] = f;
    }
    return out;
}

// The bytes of every record, for proving a run changed nothing.
std::map<uint32_t, std::string> snapshot(CtFileObj& file) {
    // Maps sequence numbers to copies of the record bytes. The copy is needed because the record
    // buffer changes with the next step. Comparing two such maps shows an added, a removed and an
    // altered record alike, including fields no test names.
    std::map<uint32_t, std::string> out;
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
        out[file.getCurrSeqNo()] = std::string(file.rec()->bytes());
    return out;
}

// The fields read from both the practice and the billing contact file. RP_Cat and Do_Not_Sync are
// not among them; the tests that look at the practice file ask for those separately.
const std::vector<const char*> kContactFields = {
    "Name",       "Organization",   "Org_Sw",         "Addr_No",     "Addr1_Line1",
    "Addr1_City", "Addr1_State",    "Addr2_Line1",    "Phone1_Src",  "Phone2_Src",
    "Phone3_Src", "Phone4_Src",     "Work_Phone",     "Work_Phone2", "Work_Fax",
    "Home_Phone", "Email_Address1", "Email_Address2", "Web_Page",    "Comments"};

// Runs the builder over a client file written by the v15 support code and then reads the results
// through new file objects. The name maps, the written sequence numbers and the log are shared by
// the steps of one test, so a second run adds to the same maps and the same error count.
class ContactPassTest : public practicetest::PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        savedProfession_ = gv->gvProfession;
        gv->gvProfession = 'L';
        gv->gvPrivilegedUser = 1;
        setKQShippedFile(KQ_FILE_RELATE,
                         {[] { return std::unique_ptr<FileDefObj>(new KQRelPtyFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRelPtyFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_RELATE);
    }
    void TearDown() override {
        // A test that reads the log's text has already deleted the log and set the pointer to
        // null, and deleting null does nothing. Clearing the pointer makes the next test's log()
        // create a log of its own.
        delete gvConvLog;
        gvConvLog = nullptr;
        gv->gvProfession = savedProfession_;
        PracticeFolderTest::TearDown();
    }
    // Makes the temporary folder the current one, so that bare names such as "w9client" and
    // "KQSYSTEM\\KQCLIENT" in the tests refer to files inside it.
    void enterDataFolder() override { ASSERT_TRUE(hvchdir(tmp_.path())); }
    // Creates the log on first use and keeps it in the global pointer. After a test has deleted
    // the log and cleared the pointer, another call would start a new log with its own error
    // count.
    ConvLog& log() {
        if (!gvConvLog) gvConvLog = new ConvLog();
        return *gvConvLog;
    }
    // One builder run over the client file, as the client reader makes it.
    void runBuilder(int system, const char* clientFile) {
        // Manager, client file and builder are locals and are destroyed on return, builder first.
        // The tests open the written files after that. A client file that does not open fails
        // inside this helper; the calling test still continues with its own checks.
        TestManager manager(nullptr, &log());
        testsupport::OpenFile clients(clientFile, nullptr);
        ASSERT_TRUE(clients.isOpen());
        ContactConvObj builder(system, &log());
        builder.processClientFile(&clients, &clientNames_, &contactNames_);
    }
    // Turns the position of a written client record, counted from 0, into the old file's sequence
    // number. The builder keys both name maps by that number, so expectations go through here
    // instead of fixing numbers.
    uint32_t seq(const char* file, size_t record) { return written_.seqNos[file][record]; }

    v15::Written written_;
    // Both maps are filled by processClientFile(), one for the client itself and one for its
    // contact person. They are not cleared between runs in one test; running the same file again
    // must meet the same sequence numbers and leave the size as it was.
    RelPtyNameMap clientNames_;
    RelPtyNameMap contactNames_;

private:
    int32_t savedProfession_ = 'L';
};

// The first half pins the complete content of the contact file and both name maps. The second half
// repeats the run and compares raw record bytes, which would catch a value merged twice, a
// repeated note or a contact added again under a numbered key.
TEST_F(ContactPassTest, PracticeRunMakesEachPartysContactOnceAndASecondRunChangesNothing) {
    const char* file = "KQSYSTEM\\KQCLIENT";
    std::string why;
    ASSERT_TRUE(v15::writeContactClients(file, "", true, false, written_, &why)) << why;
    // The sort file lies in the run's private folder of the temporary folder
    // and is gone after the pass.
    const std::string savedTemp = gv->gvTempPath;
    const std::filesystem::path temp = std::filesystem::path(native("")) / "tempdir";
    std::filesystem::create_directories(temp);
    // The temporary path is redirected for this one run so that the folder holds nothing but what
    // the run leaves. It is put back before the checks, so a failing check cannot leave later code
    // with the changed path.
    gv->gvTempPath = temp.string() + "/";
    runBuilder(ContactConvObj::PRACTICE_SYSTEM, file);
    gv->gvTempPath = savedTemp;
    // An empty private folder may remain, but a file inside it or an entry with another name
    // fails. The following loop looks at the data folder and makes sure that no sort file was put
    // there instead.
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
        EXPECT_EQ(entry.path().filename().string().rfind("migrata-work-", 0), 0u) << entry.path();
        EXPECT_TRUE(entry.is_directory() && std::filesystem::is_empty(entry.path())) << entry.path();
    }
    for (const auto& entry : std::filesystem::directory_iterator(native("")))
        EXPECT_EQ(entry.path().filename().string().rfind("hvcntact", 0), std::string::npos) << entry.path();

    KQRelPtyFileObj contacts(0);
    std::vector<const char*> fields = kContactFields;
    fields.insert(fields.end(), {"RP_Cat", "Do_Not_Sync", "First_Name", "Last_Name"});
    const auto all = readAll(contacts, fields, "RP_Key");
    // The values of a contact with nothing special about it. Each expected contact starts from
    // this map and overrides what differs, so a field that is filled by mistake fails against the
    // "" given here.
    const Fields base = {{"Org_Sw", "N"},
                         {"Addr_No", "1"},
                         {"Addr1_Line1", ""},
                         {"Addr1_City", ""},
                         {"Addr1_State", ""},
                         {"Addr2_Line1", ""},
                         {"Phone1_Src", "Work_Phone"},
                         {"Phone2_Src", "Work_Fax"},
                         {"Phone3_Src", "Home_Phone"},
                         {"Phone4_Src", "Cellular_Phone"},
                         {"Work_Phone", ""},
                         {"Work_Phone2", ""},
                         {"Work_Fax", ""},
                         {"Home_Phone", ""},
                         {"Email_Address1", ""},
                         {"Email_Address2", ""},
                         {"Web_Page", ""},
                         {"Comments", "Added by MIGRAT16"},
                         {"Do_Not_Sync", "N"},
                         {"First_Name", ""},
                         {"Last_Name", ""}};
    // What differs for contacts that use the second address block: address number 2, and the home
    // and mobile phones ahead of the business phone and fax in the phone sources.
    const Fields privatePerson = {{"Addr_No", "2"},
                                  {"Phone1_Src", "Home_Phone"},
                                  {"Phone2_Src", "Cellular_Phone"},
                                  {"Phone3_Src", "Work_Phone"},
                                  {"Phone4_Src", "Work_Fax"}};
    // Lays the parts over the base in order, a later part winning. For Doe/Jane, privatePerson
    // first changes Addr_No from "1" to "2", then her own part adds the name, phone, e-mail
    // address and categories.
    auto make = [&](std::vector<Fields> parts) {
        Fields f = base;
        for (const Fields& p : parts)
            for (const auto& [k, v] : p) f[k] = v;
        return f;
    };
    // Seven contacts come from the client records, fewer than the records name, because repeated
    // parties share one. Jones/Mary collects a second e-mail address from another record, while
    // the Mary Jones at 9 Elm St becomes "Jones/Mary (1)" and is marked. A client without a name
    // gets the key "Conversion/700", from which First_Name "700" and Last_Name "Conversion"
    // follow.
    const std::map<std::string, Fields> expected = {
        {"Acme Corp", make({{{"Name", "Acme Corp"},
                             {"Organization", "Acme Corp"},
                             {"Org_Sw", "Y"},
                             {"Addr1_Line1", "1 Main St"},
                             {"Addr1_City", "Springfield"},
                             {"Addr1_State", "IL"},
                             {"Work_Phone", "555-1000x12"},
                             {"Work_Fax", "555-1001"},
                             {"Web_Page", "www.acme.com"},
                             {"RP_Cat", "Client"}}})},
        {"Jones/Mary", make({{{"Name", "Mary Jones"},
                              {"Organization", "Acme Corp"},
                              {"Addr1_Line1", "1 Main St"},
                              {"Addr1_City", "Springfield"},
                              {"Addr1_State", "IL"},
                              {"Work_Phone", "555-1000x12"},
                              {"Work_Fax", "555-1001"},
                              {"Home_Phone", "555-1999"},
                              {"Email_Address1", "mary@acme.com"},
                              {"Email_Address2", "mjones@acme.com"},
                              {"Web_Page", "www.acme.com"},
                              {"RP_Cat", "Client Contact"},
                              {"First_Name", "Mary"},
                              {"Last_Name", "Jones"}}})},
        {"Doe/Jane", make({privatePerson,
                           {{"Name", "Jane Doe"},
                            {"Work_Phone", "555-2000"},
                            {"Email_Address1", "jane@doe.com"},
                            {"RP_Cat", "Client|Client Contact"},
                            {"First_Name", "Jane"},
                            {"Last_Name", "Doe"}}})},
        {"Smith/John", make({privatePerson,
                             {{"Name", "John Smith"},
                              {"RP_Cat", "Client"},
                              {"First_Name", "John"},
                              {"Last_Name", "Smith"}}})},
        {"Caf\xE9 Ren\xE9", make({{{"Name", "Caf\xE9 Ren\xE9"},
                                   {"Organization", "Caf\xE9 Ren\xE9"},
                                   {"Org_Sw", "Y"},
                                   {"Work_Phone", "555-4000"},
                                   {"RP_Cat", "Client|Client Contact"}}})},
        {"Conversion/700", make({privatePerson,
                                 {{"Name", ""},
                                  {"Work_Fax", "555-7000x3"},
                                  {"RP_Cat", "Client|Client Contact"},
                                  {"First_Name", "700"},
                                  {"Last_Name", "Conversion"}}})},
        {"Jones/Mary (1)", make({privatePerson,
                                 {{"Name", "Mary Jones"},
                                  {"Addr2_Line1", "9 Elm St"},
                                  {"Home_Phone", "555-8000"},
                                  {"RP_Cat", "Client|Client Contact"},
                                  {"Do_Not_Sync", "Y"},
                                  {"First_Name", "Mary"},
                                  {"Last_Name", "Jones"}}})},
    };
    // The size is compared first because the loop looks up just the expected keys and would not
    // notice an additional contact.
    ASSERT_EQ(all.size(), expected.size());
    for (const auto& [key, want] : expected) {
        ASSERT_TRUE(all.count(key)) << key;
        for (const auto& [name, value] : want) EXPECT_EQ(all.at(key).at(name), value) << key << " " << name;
    }
    // The category list of the file holds both builder categories once.
    HVString list(contacts.RPCatList());
    // The list is split before counting, since "Client" is also the beginning of "Client Contact"
    // and a plain text search would count it too often.
    std::vector<HVString> tokens;
    list.split('|', tokens);
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), HVString("Client")), 1);
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), HVString("Client Contact")), 1);

    // The name maps, by the old records' sequence numbers.
    using R = ContactSelector::RelPtyResult;
    // The phone fields expected in each result, whatever the contact's own phone sources say.
    // Doe/Jane lists Home_Phone first in her record, yet her result still starts with Work_Phone,
    // because the result follows the four slots of the client's data.
    const std::array<std::string_view, 4> plain{"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};
    auto r = [&](const char* key, int16_t addrNo, int16_t emailNo) { return R{key, addrNo, plain, emailNo}; };
    // Records 0 and 1 lead to the same firm, so both sequence numbers carry "Acme Corp". Record 5
    // is the secured client and has no entry, which makes seven entries for eight records.
    const std::map<uint32_t, R> clientsWanted = {
        {seq(file, 0), r("Acme Corp", 1, 1)},       {seq(file, 1), r("Acme Corp", 1, 1)},
        {seq(file, 2), r("Doe/Jane", 0, 1)},        {seq(file, 3), r("Smith/John", 0, 1)},
        {seq(file, 4), r("Caf\xE9 Ren\xE9", 0, 1)}, {seq(file, 6), r("Conversion/700", 0, 1)},
        {seq(file, 7), r("Jones/Mary (1)", 2, 1)},
    };
    // Record 3 has no contact person but still has an entry, with an empty key and numbers 0.
    // Record 1 leads to the Jones/Mary of record 0 with e-mail number 2, since its address was
    // merged into the second slot.
    const std::map<uint32_t, R> contactsWanted = {
        {seq(file, 0), r("Jones/Mary", 1, 1)},      {seq(file, 1), r("Jones/Mary", 0, 2)},
        {seq(file, 2), r("Doe/Jane", 0, 1)},        {seq(file, 3), r("", 0, 0)},
        {seq(file, 4), r("Caf\xE9 Ren\xE9", 0, 1)}, {seq(file, 6), r("Conversion/700", 0, 1)},
        {seq(file, 7), r("Jones/Mary (1)", 2, 1)},
    };
    // Both maps go through the same checks; comparing the address of the expected map picks the
    // actual one that belongs to it. The size check catches entries for records that should have
    // none.
    for (const auto* pair : {&clientsWanted, &contactsWanted}) {
        const RelPtyNameMap& got = pair == &clientsWanted ? clientNames_ : contactNames_;
        ASSERT_EQ(got.size(), pair->size());
        for (const auto& [s, want] : *pair) {
            ASSERT_TRUE(got.count(s)) << s;
            EXPECT_EQ(got.at(s).rpKey, want.rpKey) << s;
            EXPECT_EQ(got.at(s).addrNo, want.addrNo) << s;
            EXPECT_EQ(got.at(s).emailNo, want.emailNo) << s;
            EXPECT_EQ(got.at(s).phoneFld, want.phoneFld) << s;
        }
    }
    // The builder writes nothing to the log.
    EXPECT_EQ(log().errorCount, 0);
    EXPECT_TRUE(handler_.reports.empty());

    // A second run over the same file adds and changes nothing.
    const auto before = snapshot(contacts);
    runBuilder(ContactConvObj::PRACTICE_SYSTEM, file);
    // A new file object is used for the comparison, so the second snapshot reads the file as the
    // second run left it.
    KQRelPtyFileObj again(0);
    EXPECT_EQ(snapshot(again), before);
    EXPECT_EQ(clientNames_.size(), clientsWanted.size());
    EXPECT_EQ(log().errorCount, 0);
}

// Billing alone: the builder makes the contacts and also writes the new bill-to file. The checks
// cover the bill-to records, the contact keys and both name maps, and finally that no practice
// file was created along the way.
TEST_F(ContactPassTest, BillingRunWithoutPracticeWritesBilltosAndNoCategories) {
    std::string why;
    ASSERT_TRUE(v15::writeContactClients("w9client", "w9billto", true, true, written_, &why)) << why;
    runBuilder(ContactConvObj::BILLING_SYSTEM, "w9client");

    const char* file = "w9client";
    BilltoFileObj billtos(nullptr, 0);
    const auto bills = readAll(billtos,
                               {"Description", "Attn_Sw", "Attn_Type", "Print_Sw", "Addr_No", "Contact",
                                "Contact_Lookup_Sw", "Alt_Addr1"},
                               "Client_ID");
    const std::string def = "Default Billing Address for this Matter";
    // The record number 0 each listed client gets. It names no contact and holds the default
    // description; just the attention and print switches vary between clients.
    auto first = [&](const char* attention, const char* print) {
        // The record's own default keeps the contact lookup on.
        return Fields{{"Description", def},       {"Attn_Sw", attention}, {"Attn_Type", "C"},
                      {"Print_Sw", print},        {"Addr_No", "0"},       {"Contact", ""},
                      {"Contact_Lookup_Sw", "Y"}, {"Alt_Addr1", ""}};
    };
    // The record number 1 for clients with a bill-to party of their own. Either contact holds a
    // key and the lookup switch is "Y", or the contact is empty, the switch is "N" and the address
    // stands as text in Alt_Addr1.
    auto second = [&](const char* contact, const char* lookup, const char* addrNo, const char* print,
                      const char* alt) {
        return Fields{{"Description", ""},           {"Attn_Sw", "N"},    {"Attn_Type", "C"},
                      {"Print_Sw", print},           {"Addr_No", addrNo}, {"Contact", contact},
                      {"Contact_Lookup_Sw", lookup}, {"Alt_Addr1", alt}};
    };
    // Client 600 is the case without a contact: its record 1 keeps "1 Hidden Way" as text. Client
    // 200 has a bill-to address without a name, so its contact gets the key "Conversion/200" and
    // address number 2. Comparing the whole map also rejects additional records.
    const std::map<std::string, Fields> wanted = {
        {"100#0", first("Y", "N")},
        {"100#1", second("Payer/Bill", "Y", "1", "Y", "")},
        {"101#0", first("N", "Y")},
        {"200#0", first("N", "Y")},
        {"200#1", second("Conversion/200", "Y", "2", "Y", "")},
        {"300#0", first("N", "Y")},
        {"400#0", first("N", "Y")},
        {"600#0", first("Y", "Y")},
        {"600#1", second("", "N", "1", "N", "1 Hidden Way")},
        {"700#0", first("N", "Y")},
        {"800#0", first("N", "Y")},
    };
    EXPECT_EQ(bills, wanted);

    // Every party once, by its exact key: another client's spelling in other
    // letter case is a contact of its own, as the key index has it.
    ContactFileObj contacts(0);
    const auto all = readAll(contacts, kContactFields, "RP_Key");
    std::vector<std::string> keys;
    // The map yields its keys in byte order, so capitals come before small letters: "ACME CORP"
    // stands ahead of "Acme Corp", and "jones/mary" comes last.
    for (const auto& [k, f] : all) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ACME CORP", "Acme Corp", "Caf\xE9 Ren\xE9", "Conversion/200",
                                              "Conversion/700", "Doe/Jane", "Jones/Mary", "Jones/Mary (1)",
                                              "Payer/Bill", "Smith/John", "jones/mary"}));
    // The bill-to names: a person of the client's firm, and an address without a name.
    EXPECT_EQ(all.at("Payer/Bill").at("Name"), "Bill Payer");
    EXPECT_EQ(all.at("Payer/Bill").at("Organization"), "Acme Corp");
    EXPECT_EQ(all.at("Payer/Bill").at("Addr1_Line1"), "PO Box 1");
    EXPECT_EQ(all.at("Conversion/200").at("Addr_No"), "2");
    EXPECT_EQ(all.at("Conversion/200").at("Addr2_Line1"), "5 Side St");
    // The secured client has no contact.
    for (const auto& [k, f] : all) EXPECT_EQ(f.at("Name").find("Sam"), std::string::npos) << k;
    // The name maps leave the secured client out.
    EXPECT_FALSE(clientNames_.count(seq(file, 5)));
    // The secured client must be absent from both maps, not present with an empty key as a client
    // without a contact person would be.
    EXPECT_FALSE(contactNames_.count(seq(file, 5)));
    EXPECT_EQ(clientNames_.at(seq(file, 0)).rpKey, "Acme Corp");

    // No practice file was written, so no categories and no marks; the old
    // bill-to file stays set aside until the client records are copied (the
    // billing manager deletes it then).
    EXPECT_FALSE(hvFileExists("KQSYSTEM\\KQRELATE.dat"));
    EXPECT_TRUE(hvFileExists(ConvManager::getTempFileName("w9billto") + ".dat"));
    EXPECT_EQ(log().errorCount, 0);
    EXPECT_TRUE(handler_.reports.empty());
}

// Bill-to keys consist of client and record number, so two client records with Client_ID 100
// collide on 100#0 and 100#1. The first pair must stay in the file, and each refused record must
// leave a message that preserves its text.
TEST_F(ContactPassTest, ABilltoTheNewFileRefusesIsLoggedWithItsText) {
    std::string why;
    ASSERT_TRUE(v15::writeContactClients("w9client", "w9billto", true, true, written_, &why)) << why;
    {
        // A second matter left under client 100: its bill-to records take the
        // keys the first matter's already hold.
        testsupport::OpenFile clients("w9client", nullptr);
        ASSERT_TRUE(clients.isOpen());
        bool found = false;
        for (bool more = clients.stepRecord(CT_FIRST); more && !found; more = clients.stepRecord(CT_NEXT))
            found = clients.text("Client_ID") == "101";
        ASSERT_TRUE(found);
        clients.set("Client_ID", "100");
        ASSERT_TRUE(clients.updateRecord());
    }
    runBuilder(ContactConvObj::BILLING_SYSTEM, "w9client");
    BilltoFileObj billtos(nullptr, 0);
    const auto bills = readAll(billtos, {"Description", "Contact"}, "Client_ID");
    ASSERT_TRUE(bills.count("100#1"));
    EXPECT_EQ(bills.at("100#1").at("Contact"), "Payer/Bill");
    // One error for each refused record, 0 and 1. A message quotes the description for the default
    // record and the contact key for the other, so the lost content can be entered by hand.
    EXPECT_EQ(log().errorCount, 2);
    log().writeSummary();
    // The log object is deleted before its file is read. The pointer is cleared at once because
    // TearDown() deletes it as well and would otherwise free it twice.
    delete gvConvLog;
    gvConvLog = nullptr;
    const std::string text = testsupport::readNative(native("Migrat16.log"));
    for (const char* line :
         {"*** Client 100: bill-to record 0 could not be added (Duplicate Key); it held \"Default Billing "
          "Address for this Matter\". ***\r\n",
          "*** Client 100: bill-to record 1 could not be added (Duplicate Key); it held \"Payer/Bill\". ***\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_TRUE(handler_.reports.empty());
}

// One failed add must stay local: the client concerned gets no entry in the client map, the pass
// goes on to the later records, and the log names the client, the contact and the error number.
TEST_F(ContactPassTest, AContactThatCannotBeAddedLeavesItsClientWithoutOneAndTheOthersDone) {
    // A contact file that refuses one party, as a full disk or a record check would.
    class Refusing : public KQRelPtyFileObj {
    public:
        using KQRelPtyFileObj::KQRelPtyFileObj;
        // Refuses by key and passes every other contact to the real method. The error number set
        // here is the one expected in the message as "error 28". Building a std::string makes the
        // comparison one of text and not of pointers.
        bool addRecordPF() override {
            if (std::string(rec()->fldRef("RP_Key").cvtToStr()) == "Smith/John") {
                setLastError(28);
                return false;
            }
            return KQRelPtyFileObj::addRecordPF();
        }
    };
    const char* file = "KQSYSTEM\\KQCLIENT";
    std::string why;
    ASSERT_TRUE(v15::writeContactClients(file, "", true, false, written_, &why)) << why;
    {
        // Done by hand instead of through runBuilder(), because the builder has to be given the
        // refusing file. That file is declared before the builder and so outlives it, which
        // matters as the builder holds a pointer to it.
        TestManager manager(nullptr, &log());
        testsupport::OpenFile clients(file, nullptr);
        Refusing contacts(0);
        ContactConvObj builder(&contacts, nullptr, &log());
        builder.processClientFile(&clients, &clientNames_, &contactNames_);
    }
    KQRelPtyFileObj contacts(0);
    const auto all = readAll(contacts, {"Name"}, "RP_Key");
    // Six of the seven contacts of the full practice run remain, and the missing one is checked by
    // name, so the loss of a different contact would not pass.
    EXPECT_EQ(all.size(), 6u);
    EXPECT_FALSE(all.count("Smith/John"));
    // Client 300 has no contact of its own; its empty contact person stays as it was.
    EXPECT_FALSE(clientNames_.count(seq(file, 3)));
    ASSERT_TRUE(contactNames_.count(seq(file, 3)));
    EXPECT_EQ(contactNames_.at(seq(file, 3)).rpKey, "");
    EXPECT_EQ(clientNames_.size(), 6u);
    // This client comes after the refused one in the file. Its entry shows that the pass went on
    // and that numbering of repeated names still works after the failure.
    EXPECT_EQ(clientNames_.at(seq(file, 7)).rpKey, "Jones/Mary (1)");
    EXPECT_EQ(log().errorCount, 1);
    log().writeSummary();
    delete gvConvLog;
    gvConvLog = nullptr;
    const std::string text = testsupport::readNative(native("Migrat16.log"));
    const std::string line =
        "*** Client 300: the contact \"Smith/John\" could not be added (error 28); the client keeps the name "
        "as "
        "text. ***";
    // The whole text is compared, so any further message would fail. The line appears twice, once
    // ahead of the summary and once below its count of 1.
    EXPECT_EQ(text,
              line + "\r\n\r\n*        1 message(s) were generated by the conversion.\r\n" + line + "\r\n");
}

// Practice runs first, its contacts are copied into billing, and the billing run then works with
// the practice links in place. The practice file must afterwards show the categories and marks of
// the parties billing found or added.
TEST_F(ContactPassTest, BillingRunAfterPracticeMarksThePracticeCopies) {
    std::string why;
    ASSERT_TRUE(v15::writeContactClients("KQSYSTEM\\KQCLIENT", "", true, false, written_, &why)) << why;
    runBuilder(ContactConvObj::PRACTICE_SYSTEM, "KQSYSTEM\\KQCLIENT");
    {
        // A mark the practice contact carries from elsewhere, and the
        // driver's copy of the practice contacts into billing.
        KQRelPtyFileObj practice(0);
        ASSERT_TRUE(practice.searchRelPty("Doe/Jane"));
        // Marks Doe/Jane before the billing run. Billing finds her by the plain key for an active
        // client, so the table below expects the mark gone again.
        practice.rec()->fldRef("Do_Not_Sync").cvtFromStr("Y");
        ASSERT_TRUE(practice.updateRecord());
        ContactFileObj billing(0);
        for (bool more = practice.stepRecord(CT_FIRST); more; more = practice.stepRecord(CT_NEXT)) {
            // Fields the practice record does not share with the billing record are not touched by
            // the copy, so without clearing the record first they would keep values of the contact
            // before.
            billing.rec()->initializeRecord();
            billing.rec()->copyFieldsWithSameName(*practice.rec());
            ASSERT_TRUE(billing.addRecordPF());
        }
    }
    ASSERT_TRUE(v15::writeContactClients("w9client", "w9billto", true, true, written_, &why)) << why;
    // The links object is local to the test, so the previous links are put back before it goes out
    // of scope. Both the links and the installed flag are set for this one run and undone right
    // after it.
    KQPracticeLinks links;
    PracticeLinks* before = setPracticeLinks(&links);
    gv->gvKQInstalled = 1;
    runBuilder(ContactConvObj::BILLING_SYSTEM, "w9client");
    gv->gvKQInstalled = 0;
    setPracticeLinks(before);

    KQRelPtyFileObj practice(0);
    const auto all = readAll(practice, {"RP_Cat", "Do_Not_Sync", "Name"}, "RP_Key");
    // Parties added by the billing run, such as "Payer/Bill", appear in the practice file too,
    // with their category. "Jones/Mary (1)" keeps its "Y" because it is found by an alternative
    // key, and "jones/mary" is a new contact beside "Jones/Mary", as keys are told apart by letter
    // case.
    const std::map<std::string, std::pair<std::string, std::string>> wanted = {
        // key: categories, do-not-synchronise
        {"ACME CORP", {"Client", "Y"}},  // added for an inactive client
        {"Acme Corp", {"Client", "N"}},
        {"Caf\xE9 Ren\xE9", {"Client|Client Contact", "N"}},
        {"Conversion/200", {"Client Contact", "N"}},
        {"Conversion/700", {"Client|Client Contact", "N"}},
        {"Doe/Jane", {"Client|Client Contact", "N"}},  // found by its plain key for an active client
        {"Jones/Mary", {"Client Contact", "N"}},
        {"Jones/Mary (1)", {"Client|Client Contact", "Y"}},
        {"Payer/Bill", {"Client Contact", "N"}},
        {"Smith/John", {"Client", "N"}},
        {"jones/mary", {"Client Contact", "Y"}},
    };
    // Equal sizes rule out contacts the table does not list; the loop then needs to look up just
    // the expected keys.
    ASSERT_EQ(all.size(), wanted.size());
    for (const auto& [key, want] : wanted) {
        ASSERT_TRUE(all.count(key)) << key;
        EXPECT_EQ(all.at(key).at("RP_Cat"), want.first) << key;
        EXPECT_EQ(all.at(key).at("Do_Not_Sync"), want.second) << key;
    }
    EXPECT_EQ(log().errorCount, 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ContactPassTest, ThePracticeCategoryListGainsTheBuildersCategoriesSorted) {
    // Replaces the profession from SetUp(), so that the expected list contains nothing but the two
    // categories stored here and the builder's own. TearDown() restores the saved value.
    gv->gvProfession = 'M';  // a profession without default categories
    {
        // The list is stored through a file object that goes out of scope before the run, so the
        // builder opens the file with the two categories already in it.
        KQRelPtyFileObj contacts(0);
        contacts.RPCatList("Witness|Expert");
    }
    std::string why;
    ASSERT_TRUE(v15::writeContactClients("KQSYSTEM\\KQCLIENT", "", true, false, written_, &why)) << why;
    runBuilder(ContactConvObj::PRACTICE_SYSTEM, "KQSYSTEM\\KQCLIENT");
    KQRelPtyFileObj contacts(0);
    // The stored order was "Witness|Expert", so the result shows both effects: the builder's two
    // categories are merged in without losing the old ones, and the whole list is sorted, not just
    // the added part.
    EXPECT_EQ(contacts.RPCatList(), "Client|Client Contact|Expert|Witness");
}

}  // namespace

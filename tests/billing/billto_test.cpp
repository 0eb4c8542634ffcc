// The bill-to file: a client's statement entries with their defaults and
// checks, stepped by client, their printed name, address, e-mail address and
// attention line computed over the client and the contact file, and only the
// second entry kept in step with the practice-management copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/billto.h"
#include "billing/clientfile.h"
#include "billing/contact.h"
#include "billing/wbfilemgr.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/auditfile.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

// Checks BilltoFileObj over a folder where SetUp has put two secured clients. Entries are set up
// in the record buffer, either written through addEntry or left there while updateVirtBufs works
// out the printed fields from the client and contact files. Stepping by client follows whichever
// client the ClientFileObj passed to the constructor stands on. The mirror test turns on the
// install flags and looks at the practice copy through a handle of its own, and audits shows
// whether a sync failed. The flags and the privileged switch are globals, so TearDown clears them.
class BilltoTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        // The clients here are secured: this user sees them all.
        gv->gvPrivilegedUser = 1;
        gv->gvUserId = "JANE";
        // Secured clients take their name, address and e-mail address from
        // their own record, so no contact is needed for them; but the names
        // are worked out only where the contact file exists.
        { ContactFileObj contacts(0); }
        // Local to SetUp, so the client file is closed again before a test opens its own.
        ClientFileObj clients(0);
        addClient(clients, "100.01", "Smith/Anna", "Lee/Tom", "1 Main St", "anna@example.com");
        addClient(clients, "20.05", "Jones/Bob", "Doe/Jane", "9 Elm St", "bob@example.com");
    }
    void TearDown() override {
        gv->gvPrivilegedUser = 0;
        gv->gvWBInstalled = 0;
        gv->gvKQInstalled = 0;
        BillingFolderTest::TearDown();
    }
    static void addClient(ClientFileObj& clients, const char* id, const char* name, const char* contact,
                          const char* addr1, const char* email) {
        CtRecObj& c = *clients.rec();
        c.initializeRecord();
        setValues(c, {{"CLIENT_ID", id},
                      {"NAME", name},
                      {"CONTACT", contact},
                      {"SECURE_CLIENT", "Y"},
                      {"Alt_Addr1", addr1},
                      {"Alt_City", "Springfield"},
                      {"Alt_Email_Address", email}});
        // The tests write the entries themselves: the add writes none.
        clients.clientRec()->billTo.clear();
        ASSERT_TRUE(clients.addRecordPF()) << id;
    }
    // Contacts are found by their key, in the Last/First form that a client's NAME and CONTACT
    // also use.
    static void addContact(ContactFileObj& file, const char* key, const Values& values) {
        file.contactRec()->initializeRecord();
        file.contactRec()->fldRpKey().cvtFromStr(key);
        setValues(*file.contactRec(), values);
        ASSERT_TRUE(file.addRecordPF()) << key;
    }
    // Hands the result back instead of asserting it, so a test can also expect an add to be
    // refused.
    static bool addEntry(BilltoFileObj& file, const Values& values) {
        file.rec()->initializeRecord();
        setValues(*file.rec(), values);
        return file.addRecordPF();
    }
    std::vector<std::pair<std::string, std::string>> audits() {
        std::vector<std::pair<std::string, std::string>> out;
        // A folder without an audit file counts as having no entries.
        if (!testsupport::existsNative(native("w9synckq.dat"))) return out;
        AuditFileObj audit("w9synckq", w9FileManager().getAuditFileDef(0), 0);
        audit.setIndex(0);
        audit.clearRecord();
        while (audit.stepRecord(2))
            out.emplace_back(audit.auditRec()->fileId().cvtToStr(), audit.auditRec()->auditType().cvtToStr());
        return out;
    }
};

TEST_F(BilltoTest, NewEntriesHaveTheirDefaultsAndTheChoiceFieldsTheirLists) {
    BilltoFileObj file(nullptr, 0);
    BilltoRecObj& rec = *file.billtoRec();
    rec.initializeRecord();
    EXPECT_EQ(textOf(rec, "Contact_Lookup_Sw"), "Y");
    EXPECT_EQ(textOf(rec, "Email_Addr_No"), "1");
    EXPECT_EQ(textOf(rec, "Attn_Type"), "C");
    struct Case {
        const char* field;
        const char* value;
        int code;
    };
    // A code of 0 means accepted. The values sit on either side of each limit: Addr_No takes 0 to
    // 4, Email_Addr_No goes up to 3 and Record_No up to 1, with code 5 beyond them. Attn_Type
    // takes O or C, and anything else, the empty text included, gives code 7.
    const Case cases[] = {
        {"Addr_No", "0", 0},       {"Addr_No", "4", 0},       {"Addr_No", "5", 5},   {"Addr_No", "-1", 5},
        {"Email_Addr_No", "3", 0}, {"Email_Addr_No", "4", 5}, {"Record_No", "1", 0}, {"Record_No", "2", 5},
        {"Attn_Type", "O", 0},     {"Attn_Type", "C", 0},     {"Attn_Type", "X", 7}, {"Attn_Type", "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = '" + c.value + "'");
        std::string message;
        // Starts at -1, which is no expected code, so a check that left it unset would show up.
        int code = -1;
        EXPECT_EQ(rec.validateFld(c.field, c.value, message, code, nullptr), c.code == 0);
        if (c.code == 0) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, fldValMsg(c.code, -1));
        // The same check with the field given by pointer and no name; the message then has another
        // second argument, 14 instead of -1.
        EXPECT_FALSE(rec.validateFld(nullptr, c.value, message, code, rec.fldPtr(c.field)));
        EXPECT_EQ(message, fldValMsg(c.code, 14));
    }
}

// The printed name, address, e-mail address and attention line over a
// secured client (its own texts) and an unsecured one whose name and contact
// person are contacts; the entries' contact is looked up unless switched off.
TEST_F(BilltoTest, TheComputedFieldsFollowTheEntrysChoices) {
    {
        ContactFileObj contacts(0);
        // The contact's Name differs on purpose from what its key would give. Doe/John turned
        // round reads John Doe, while the contact says Johnny Doe, so the expected name shows
        // whether the contact was looked up or its key merely rearranged. Janet Roe and Thomas Lee
        // serve the same way.
        addContact(contacts, "Doe/John",
                   {{"Name", "Johnny Doe"},
                    {"Addr1_Line1", "1 First St"},
                    {"Addr2_Line1", "2 Second St"},
                    {"Addr2_City", "Twoville"},
                    {"Addr3_Line1", "3 Third St"},
                    {"Email_Address1", "john1@example.com"},
                    {"Email_Address2", "john2@example.com"},
                    {"Email_Address3", "john3@example.com"}});
        addContact(contacts, "Roe/Jane", {{"Name", "Janet Roe"}, {"Email_Address1", "jane@example.com"}});
        addContact(contacts, "Lee/Tom", {{"Name", "Thomas Lee"}, {"Email_Address1", "tom@example.com"}});
        ClientFileObj clients(0);
        CtRecObj& c = *clients.rec();
        c.initializeRecord();
        // Not marked as secured, so this client's name and contact person come from the contact
        // file instead of its own record.
        setValues(c, {{"CLIENT_ID", "30.00"}, {"NAME", "Roe/Jane"}, {"CONTACT", "Lee/Tom"}});
        ASSERT_TRUE(clients.addRecordPF());
    }
    // Lookups read within the last half second serve again.
    clock_.advance(60'000);
    ClientFileObj clients(0);
    BilltoFileObj file(&clients, 0);
    struct Case {
        const char* what;
        const char* client;
        Values values;
        Values shown;
    };
    // Addr_No 0 takes the client's own name and address and passes over the entry's contact and
    // alternate address. 1 to 3 pick one of the contact's addresses and 4 the alternate one. With
    // the lookup off, a contact address cannot be read, so Addr_No 2 falls back on 5 Oak Rd and
    // the name on the rearranged key, John Doe. Record 0 takes its e-mail address from the client
    // whatever Email_Addr_No says.
    const Case cases[] = {
        {"the client's own address",
         "100.01",
         {{"Record_No", "1"}, {"Addr_No", "0"}, {"Alt_Addr1", "elsewhere"}},
         {{"Name", "Anna Smith"}, {"Addr1", "1 Main St"}, {"City", "Springfield"}}},
        {"the client's own name through its contact",
         "30.00",
         {{"Record_No", "1"}, {"Addr_No", "0"}, {"Contact", "Doe/John"}},
         {{"Name", "Janet Roe"}}},
        {"the contact's second address",
         "30.00",
         {{"Record_No", "1"}, {"Addr_No", "2"}, {"Contact", "Doe/John"}, {"Alt_Addr1", "5 Oak Rd"}},
         {{"Name", "Johnny Doe"}, {"Addr1", "2 Second St"}, {"City", "Twoville"}}},
        {"the contact's first address",
         "30.00",
         {{"Record_No", "1"}, {"Addr_No", "1"}, {"Contact", "Doe/John"}},
         {{"Addr1", "1 First St"}}},
        {"the alternate address beside a looked-up contact",
         "30.00",
         {{"Record_No", "1"}, {"Addr_No", "4"}, {"Contact", "Doe/John"}, {"Alt_Addr1", "5 Oak Rd"}},
         {{"Name", "Johnny Doe"}, {"Addr1", "5 Oak Rd"}}},
        {"the alternate address",
         "100.01",
         {{"Record_No", "1"},
          {"Addr_No", "4"},
          {"Contact", "Brown/Carl"},
          {"Contact_Lookup_Sw", "N"},
          {"Alt_Addr1", "5 Oak Rd"},
          {"Alt_City", "Shelbyville"}},
         {{"Name", "Carl Brown"}, {"Addr1", "5 Oak Rd"}, {"City", "Shelbyville"}}},
        {"a contact address without the contact lookup",
         "30.00",
         {{"Record_No", "1"},
          {"Addr_No", "2"},
          {"Contact", "Doe/John"},
          {"Contact_Lookup_Sw", "N"},
          {"Alt_Addr1", "5 Oak Rd"}},
         {{"Name", "John Doe"}, {"Addr1", "5 Oak Rd"}}},
        {"record 0 takes the client's e-mail address",
         "100.01",
         {{"Record_No", "0"},
          {"Email_Addr_No", "3"},
          {"Contact_Lookup_Sw", "N"},
          {"Alt_Email_Address", "other@example.com"}},
         {{"Email_Address", "anna@example.com"}}},
        {"record 0 of an unsecured client: its contact person's e-mail address",
         "30.00",
         {{"Record_No", "0"}, {"Email_Addr_No", "3"}, {"Contact", "Doe/John"}},
         {{"Email_Address", "tom@example.com"}}},
        {"record 1 without the lookup takes its own",
         "100.01",
         {{"Record_No", "1"}, {"Contact_Lookup_Sw", "N"}, {"Alt_Email_Address", "other@example.com"}},
         {{"Email_Address", "other@example.com"}}},
        {"record 1: the contact's third e-mail address",
         "30.00",
         {{"Record_No", "1"}, {"Email_Addr_No", "3"}, {"Contact", "Doe/John"}},
         {{"Email_Address", "john3@example.com"}}},
        {"record 1: e-mail address 0 is the contact's first",
         "30.00",
         {{"Record_No", "1"}, {"Email_Addr_No", "0"}, {"Contact", "Doe/John"}},
         {{"Email_Address", "john1@example.com"}}},
        {"attention off",
         "100.01",
         {{"Attn_Sw", "N"}, {"Attn_Type", "O"}, {"Attn_Override", "Accounts"}},
         {{"Attn_Line", ""}}},
        {"attention overridden",
         "100.01",
         {{"Attn_Sw", "Y"}, {"Attn_Type", "O"}, {"Attn_Override", "Accounts"}},
         {{"Attn_Line", "Accounts"}}},
        {"attention: a secured client's own contact text",
         "100.01",
         {{"Attn_Sw", "Y"}, {"Attn_Type", "C"}, {"Attn_Override", "Accounts"}},
         {{"Attn_Line", "Tom Lee"}}},
        {"attention: the client's contact person looked up",
         "30.00",
         {{"Attn_Sw", "Y"}, {"Attn_Type", "C"}, {"Contact", "Doe/John"}},
         {{"Attn_Line", "Thomas Lee"}}},
        {"attention off over the client's contact person",
         "30.00",
         {{"Attn_Sw", "N"}, {"Attn_Type", "C"}},
         {{"Attn_Line", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings back the defaults, so a case that leaves out Contact_Lookup_Sw has the lookup on.
        file.rec()->initializeRecord();
        // The client goes in before the case's own values, since the computed fields depend on it.
        // The client file is not moved to that client here; the entry's Client_ID is enough.
        setValues(*file.rec(), {{"Client_ID", c.client}});
        setValues(*file.rec(), c.values);
        // The printed fields are computed and not stored, so they have to be worked out again
        // after the choices change and before they are read.
        file.rec()->updateVirtBufs();
        for (const auto& [field, value] : c.shown) EXPECT_EQ(textOf(*file.rec(), field), value) << field;
    }
    // No lookup ended in a fatal report, not even for Brown/Carl, who has no contact record.
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(BilltoTest, EntriesAreSteppedByTheClientFilesClientAndKeyedForTheSync) {
    ClientFileObj clients(0);
    BilltoFileObj file(&clients, 0);
    ASSERT_TRUE(addEntry(file, {{"Client_ID", "100.01"}, {"Record_No", "0"}, {"Description", "Default"}}));
    ASSERT_TRUE(addEntry(file, {{"Client_ID", "100.01"}, {"Record_No", "1"}, {"Description", "Second"}}));
    ASSERT_TRUE(addEntry(file, {{"Client_ID", "20.05"}, {"Record_No", "0"}, {"Description", "Jones"}}));
    // Client and record number together must be unique, so a second record 0 for 20.05 is refused.
    EXPECT_FALSE(addEntry(file, {{"Client_ID", "20.05"}, {"Record_No", "0"}}));

    ClientIdFld smith("100.01");
    // stepByClient takes its client from the record the client file stands on, so the search comes
    // first.
    ASSERT_TRUE(clients.searchClient(smith));
    std::vector<std::string> seen;
    for (int more = file.stepByClient(CT_FIRST); more; more = file.stepByClient(CT_NEXT))
        seen.push_back(textOf(*file.rec(), "Description"));
    // Jones's entry is in the same file and must not turn up, and record 0 comes before record 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"Default", "Second"}));
    // Leaves record 1 current; the sync key and the descriptions below are built from it.
    ASSERT_EQ(file.stepByClient(CT_LAST), 1);
    std::string key;
    file.getSyncKey(&key);
    // The client id as the field prints it, a bar and the record number, whereas mirSrchKey gives
    // the client id alone.
    EXPECT_EQ(key, textOf(*file.rec(), "Client_ID") + "|1");
    EXPECT_EQ(file.mainKeyDesc(),
              "Bill to for Client ID: " + textOf(*file.rec(), "Client_ID") + ", Record No: 1");
    EXPECT_EQ(file.mirSrchKey(), textOf(*file.rec(), "Client_ID"));

    // Without a client file there is no client to follow, so the step answers 0 instead of running
    // through the whole file.
    BilltoFileObj alone(nullptr, 0);
    EXPECT_EQ(alone.stepByClient(CT_FIRST), 0);

    // The contact's lookup marker follows the switch when the entry is written.
    ASSERT_TRUE(addEntry(
        file,
        {{"Client_ID", "20.05"}, {"Record_No", "1"}, {"Contact", "Free text"}, {"Contact_Lookup_Sw", "N"}}));
    EXPECT_FALSE(static_cast<RelPtyFld*>(file.rec()->fldPtr("Contact"))->isLookup());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(BilltoTest, OnlyTheSecondEntryReachesThePracticeCopyAndOnlyItsOwnClients) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    gv->gvWBInstalled = 1;
    gv->gvKQInstalled = 1;
    {
        auto copy = practice.open("KQBILLTO");
        // Another client's copy with the same record number: a sync that searched by number alone
        // would change or delete this one.
        ASSERT_TRUE(copy->add({{"Client_ID", "20.05"}, {"Record_No", "1"}, {"Description", "Jones's copy"}}));
    }
    ClientFileObj clients(0);
    BilltoFileObj file(&clients, 0);
    ASSERT_TRUE(addEntry(file, {{"Client_ID", "100.01"}, {"Record_No", "0"}, {"Description", "Default"}}));
    // Adding record 0 does not even open the practice file. The test's own open above is not in
    // this list, which would otherwise hold KQBILLTO already.
    EXPECT_TRUE(practice.opened.empty());
    ASSERT_TRUE(addEntry(file, {{"Client_ID", "100.01"},
                                {"Record_No", "1"},
                                {"Description", "Second"},
                                {"Addr_No", "4"},
                                {"Contact_Lookup_Sw", "N"}}));
    // Opened by the test to look at the result; the bill-to file works through its own handle.
    auto copy = practice.open("KQBILLTO");
    ASSERT_TRUE(copy->find({{"Client_ID", "100.01"}, {"Record_No", "1"}}));
    EXPECT_EQ(copy->get("Description"), "Second");
    EXPECT_EQ(copy->get("Addr_No"), "4");
    EXPECT_FALSE(copy->find({{"Client_ID", "100.01"}, {"Record_No", "0"}}));

    // The add left record 1 current, so it can be locked and changed without being read again.
    ASSERT_TRUE(file.lockRecord(0));
    file.rec()->fldRef("Description").cvtFromStr("Changed");
    ASSERT_TRUE(file.updateRecord());
    file.unlockRecord();
    // Found again, because the copy was changed through the other handle and this buffer still has
    // the old text.
    ASSERT_TRUE(copy->find({{"Client_ID", "100.01"}, {"Record_No", "1"}}));
    EXPECT_EQ(copy->get("Description"), "Changed");

    // The delete reaches the copy as well, and the checks below show that it took the one of
    // client 100.01 and left Jones's alone.
    ASSERT_TRUE(file.deleteRecord());
    EXPECT_FALSE(copy->find({{"Client_ID", "100.01"}, {"Record_No", "1"}}));
    ASSERT_TRUE(copy->find({{"Client_ID", "20.05"}, {"Record_No", "1"}}));
    EXPECT_EQ(copy->get("Description"), "Jones's copy");
    EXPECT_TRUE(audits().empty());

    // With practice management off nothing is written there.
    gv->gvKQInstalled = 0;
    // A new object made after the switch went off, so nothing is carried over from the one that
    // was mirroring.
    BilltoFileObj off(&clients, 0);
    // The list still has the opens made for record 1 and must be empty before the add.
    practice.opened.clear();
    // The earlier record 1 was deleted above, so its key is free again. This is the entry that
    // would be mirrored, so its absence from the copy is down to the switch.
    ASSERT_TRUE(addEntry(off, {{"Client_ID", "100.01"}, {"Record_No", "1"}, {"Description", "Quiet"}}));
    EXPECT_TRUE(practice.opened.empty());
    EXPECT_FALSE(copy->find({{"Client_ID", "100.01"}, {"Record_No", "1"}}));
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

// The billing contact file: a contact's defaults and checks, the file opened
// by name and through the billing file manager, the client fields computed
// from a client's two contacts, and the rewrite of the clients that show a
// changed contact (by name, by contact person, both, never a secured one, not
// one another user holds).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/contact.h"
#include "billing/vantokq.h"
#include "billing/wbfilemgr.h"
#include "billing/wbglobals.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/basefld.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// Fixture of the contact tests. They store contacts and clients through the file objects, save a
// change to a contact, and then read either the clients' computed fields or the lines written to
// the link file. SetUp fixes the form of client ids, and TearDown switches off the integration
// settings that tests leave on.
class ContactTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        // The clients here are secured: this user sees them all.
        gv->gvPrivilegedUser = 1;
        // The id format belongs to the class ClientIdFld and not to one object, so it would carry
        // over into other tests unless it is kept here and put back in TearDown.
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        // With two decimals client 2 is written as 2.00, which is the form the expected lists of
        // link file lines use.
        ClientIdFld::setStaticVars('N', 2);
        // A lookup read within the last half second serves again: the fake
        // clock starts well past that.
        clock_.advance(60'000);
    }
    void TearDown() override {
        gv->gvPrivilegedUser = 0;
        globalsWB().gvKQ3Integration = 0;
        gv->gvKQInstalled = 0;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Stores one contact. The values are entered after initializeRecord, so they replace defaults
    // and are not wiped by them. The function returns void because ASSERT_TRUE needs that; a
    // failed add ends only this helper, and the test itself runs on.
    static void addContact(ContactFileObj& file, const char* key,
                           const std::vector<std::pair<const char*, const char*>>& values) {
        file.contactRec()->initializeRecord();
        file.contactRec()->fldRpKey().cvtFromStr(key);
        for (const auto& [name, value] : values) file.contactRec()->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(file.addRecordPF()) << key;
    }
    // The same for a client. It does not touch the secure switch, so tests that need a secured
    // client fill the record themselves.
    static void addClient(ClientFileObj& file, const char* id,
                          const std::vector<std::pair<const char*, const char*>>& values) {
        file.clientRec()->initializeRecord();
        file.clientRec()->fldRef("Client_ID").cvtFromStr(id);
        for (const auto& [name, value] : values) file.clientRec()->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(file.addRecordPF()) << id;
    }
    static std::string text(CtFileObj& file, const char* name) { return file.rec()->fldRef(name).cvtToStr(); }
    // The ids of the 'C' lines of the link file, in order.
    std::vector<std::string> changedLines() const {
        std::vector<std::string> ids;
        // No link file counts as no lines. This is the normal outcome when a save had nothing to
        // pass on after the file was removed.
        if (!testsupport::existsNative(native(VANTO_KQ_FILE_NAME))) return ids;
        const std::string all = fileBytes(VANTO_KQ_FILE_NAME);
        // The file is read as lines of one fixed length, the first character giving the kind. The
        // bound drops an incomplete piece at the end.
        for (size_t at = 0; at + VANTO_KQ_LINE_LENGTH <= all.size(); at += VANTO_KQ_LINE_LENGTH)
            if (all[at] == 'C') {
                // The id fills the 12 characters after the letter and is padded on the left: eight
                // blanks and 2.00 become "2.00". A field of blanks only would give an empty id.
                std::string id = all.substr(at + 1, 12);
                id.erase(0, id.find_first_not_of(' '));
                ids.push_back(id);
            }
        return ids;
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ContactTest, ANewContactHasAddressOneAndTheUsualPhonesAndPassesItsChecks) {
    ContactRecObj rec;
    rec.initializeRecord();
    EXPECT_STREQ(rec.fldAddrNo().cvtToStr(), "1");
    // The order matters to the later tests: Phone1 of a client shows the contact's work phone and
    // Phone3 the home phone because of these defaults.
    const char* sources[] = {"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(rec.fldRef(("Phone" + std::to_string(i + 1) + "_Src").c_str()).cvtToStr(), sources[i]);
    ErrListObj errors;
    // The record has its defaults but was given no key, and still passes. That a key is required
    // is a rule of the field check, not of the record check.
    EXPECT_TRUE(rec.validateRec(errors));
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ContactTest, FieldChecksInBothMessageForms) {
    struct Case {
        const char* field;
        const char* value;
        int code;  // 0: passes
    };
    // Address numbers run from 1 to 3. Phone sources are matched without regard to case, and so
    // are the field names, as phone1_src shows. An empty source is refused, so a source cannot be
    // left blank. The organisation takes any text here; comparing it with the key is left to the
    // record check.
    const Case cases[] = {
        {"RP_Key", "", FV_REQUIRED},
        {"RP_Key", "Doe/John", 0},
        {"Addr_No", "0", FV_OUT_OF_RANGE},
        {"Addr_No", "1", 0},
        {"Addr_No", "3", 0},
        {"Addr_No", "4", FV_OUT_OF_RANGE},
        {"Phone3_Src", "Pager", 0},
        {"phone1_src", "work_fax", 0},
        {"Phone3_Src", "Fax", FV_NOT_IN_LIST},
        {"Phone4_Src", "", FV_NOT_IN_LIST},
        {"Organization", "Anything", 0},
    };
    ContactRecObj rec;
    rec.initializeRecord();
    for (const Case& c : cases) {
        // Every row runs twice. Without a field object the message is the full sentence; with one
        // it is the text fldValMsg gives for 14. The code must be the same both times.
        for (bool shortForm : {false, true}) {
            SCOPED_TRACE(std::string(c.field) + "=" + c.value + (shortForm ? " short" : " long"));
            std::string message;
            int code = 0;
            BaseFld* fld = shortForm ? &rec.fldRef(c.field) : nullptr;
            EXPECT_EQ(rec.validateFld(c.field, c.value, message, code, fld), c.code == 0);
            if (c.code == 0) continue;
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(message, fldValMsg(c.code, shortForm ? 14 : -1));
        }
    }
}

TEST_F(ContactTest, RecordChecksFindAnOrganisationNotMatchingItsKeyAndRepeatedPhoneSources) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<std::string> findings;  // "field: message"
    };
    // The organisation must equal the key exactly, case included, and an empty one gets its own
    // message instead of the mismatch. The phone rows rely on the default sources: setting only
    // Phone2_Src to Work_Phone already repeats phone 1. The finding goes to the later phone, and
    // once only, although phone 4 in the double row equals both phone 1 and phone 2.
    const Case cases[] = {
        {"organisation matching its key",
         {{"Org_Sw", "Y"}, {"RP_Key", "Acme"}, {"Organization", "Acme"}},
         {}},
        {"organisation differing in case",
         {{"Org_Sw", "Y"}, {"RP_Key", "Acme"}, {"Organization", "ACME"}},
         {"ORGANIZATION: Key must match Organization"}},
        {"organisation empty", {{"Org_Sw", "Y"}, {"RP_Key", "Acme"}}, {"ORGANIZATION: Must not be empty"}},
        {"not an organisation", {{"Org_Sw", "N"}, {"RP_Key", "Acme"}, {"Organization", "Other"}}, {}},
        {"phone 2 repeats phone 1", {{"Phone2_Src", "Work_Phone"}}, {"Phone2_Src: Duplicate Phone Source."}},
        {"phones 2 and 4 repeat phone 1",
         {{"Phone2_Src", "Work_Phone"}, {"Phone4_Src", "Work_Phone"}},
         {"Phone2_Src: Duplicate Phone Source.", "Phone4_Src: Duplicate Phone Source."}},
        {"phone 4 repeats phone 3", {{"Phone4_Src", "Home_Phone"}}, {"Phone4_Src: Duplicate Phone Source."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each row, because the phone rows need the untouched default sources.
        ContactRecObj rec;
        rec.initializeRecord();
        for (const auto& [name, value] : c.values) rec.fldRef(name).cvtFromStr(value);
        ErrListObj errors;
        EXPECT_EQ(rec.validateRec(errors), c.findings.empty());
        std::vector<std::string> got;
        for (int i = 0; i < errors.count(); ++i)
            got.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.findings);
    }
}

TEST_F(ContactTest, TheContactFileOpensByNameAndThroughTheManagerAndFindsByKey) {
    auto byName = openBillingFile("w9cntact", 0);
    // The cast checks which class the opener chose. It gives only a view: byName keeps the
    // ownership, so contacts must not be used after it.
    auto* contacts = dynamic_cast<ContactFileObj*>(byName.get());
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(contacts->fileIdStr, "KQRELATE");
    EXPECT_EQ(contactFileDef().fileDesc, "Contact");
    // The manager hands out a plain pointer, which is wrapped at once so the file is closed at the
    // end of the test. The same class must come back for the mirror name as for the file name.
    std::unique_ptr<CtFileObj> byMirror(w9FileManager().openFile("KQRELATE"));
    EXPECT_NE(dynamic_cast<ContactFileObj*>(byMirror.get()), nullptr);

    addContact(*contacts, "Doe/John", {{"Name", "John Doe"}});
    addContact(*contacts, "Acme", {{"Name", "Acme Inc."}});
    // Another index is chosen first, to show below that searching by key still works and leaves
    // index 2 selected.
    contacts->setIndex(2);
    EXPECT_TRUE(contacts->searchMain("Doe/John"));
    EXPECT_EQ(text(*contacts, "Name"), "John Doe");
    EXPECT_EQ(contacts->currentIndex(), 2);
    // The key has to match as a whole: "Doe" does not find "Doe/John".
    EXPECT_FALSE(contacts->searchContact("Doe"));
    EXPECT_EQ(contacts->searchMirrorFile(1, 0), 0);
    EXPECT_EQ(contacts->searchMirrorFile(0, 0), 0);  // no mirror open
}

TEST_F(ContactTest, AClientsComputedFieldsComeFromItsTwoContactsOrItsOwnValues) {
    {
        // Doe/John has three different addresses, so the result tells which one was taken.
        // Roe/Jane has two e-mail addresses, of which the clients must show the first.
        ContactFileObj contacts(0);
        addContact(contacts, "Doe/John",
                   {{"Name", "John Doe"},
                    {"Addr1_Line1", "1 First St"},
                    {"Addr1_City", "Oneville"},
                    {"Addr2_Line1", "2 Second St"},
                    {"Addr2_City", "Twoville"},
                    {"Addr3_Line1", "3 Third St"},
                    {"Addr3_City", "Threeville"},
                    {"Work_Phone", "555-0100"},
                    {"Email_Address1", "john@example.com"}});
        addContact(contacts, "Roe/Jane",
                   {{"Name", "Jane Roe"},
                    {"Work_Phone", "555-0200"},
                    {"Home_Phone", "555-0202"},
                    {"Email_Address1", "jane1@example.com"},
                    {"Email_Address2", "jane2@example.com"}});
    }
    struct Case {
        const char* id;
        const char* addrNo;
        bool secured;
        const char *addr1, *city, *phone1, *phone3, *email, *fullName;
    };
    // Address and full name come from the contact in Name, phones and e-mail from the one in
    // Contact. Address number 0 gives the first address, 2 and 3 the one of that number, and 4 the
    // client's own fields. The secured client 5 uses its own values throughout: its address number
    // 2 is ignored, Phone3 is empty because no own home phone was entered, and Smith/Ann is turned
    // around to Ann Smith.
    const Case cases[] = {
        {"1", "0", false, "1 First St", "Oneville", "555-0200", "555-0202", "jane1@example.com", "John Doe"},
        {"2", "2", false, "2 Second St", "Twoville", "555-0200", "555-0202", "jane1@example.com", "John Doe"},
        {"3", "3", false, "3 Third St", "Threeville", "555-0200", "555-0202", "jane1@example.com",
         "John Doe"},
        {"4", "4", false, "9 Own Road", "Ownville", "555-0200", "555-0202", "jane1@example.com", "John Doe"},
        {"5", "2", true, "9 Own Road", "Ownville", "555-9999", "", "own@example.com", "Ann Smith"},
    };
    ClientFileObj clients(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        clients.clientRec()->initializeRecord();
        clients.clientRec()->fldRef("Client_ID").cvtFromStr(c.id);
        clients.clientRec()->setSecureClient(c.secured);
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, const char*>>{{"Name", c.secured ? "Smith/Ann" : "Doe/John"},
                                                              {"Contact", "Roe/Jane"},
                                                              {"Addr_No", c.addrNo},
                                                              {"Alt_Addr1", "9 Own Road"},
                                                              {"Alt_City", "Ownville"},
                                                              {"Alt_Work_Phone", "555-9999"},
                                                              {"Alt_Email_Address", "own@example.com"}})
            clients.clientRec()->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(clients.addRecordPF());
        // The record is emptied and read again, so the computed fields checked below come from
        // reading the stored client and are not left over from the add.
        clients.clearRecord();
        ASSERT_TRUE(clients.searchMain(c.id));
        EXPECT_EQ(text(clients, "ADDR1"), c.addr1);
        EXPECT_EQ(text(clients, "CITY"), c.city);
        EXPECT_EQ(text(clients, "Phone1"), c.phone1);
        EXPECT_EQ(text(clients, "Phone3"), c.phone3);
        EXPECT_EQ(text(clients, "EMAIL_ADDRESS"), c.email);
        EXPECT_EQ(text(clients, "Client_Full_Name"), c.fullName);
    }
}

TEST_F(ContactTest, AChangedContactRewritesTheClientsThatShowWhatChanged) {
    globalsWB().gvKQ3Integration = 1;
    ContactFileObj contacts(0);
    addContact(contacts, "Doe/John",
               {{"Name", "John Doe"}, {"Addr2_City", "Twoville"}, {"Work_Phone", "555-0100"}});
    addContact(contacts, "Other", {{"Name", "Someone Else"}});
    {
        ClientFileObj clients(0);
        // Off while the clients are stored and on again before the first contact is saved, so that
        // the integration is active only for the saves under test.
        globalsWB().gvKQ3Integration = 0;
        addClient(clients, "1", {{"Name", "Doe/John"}, {"Contact", "Other"}});     // by name
        addClient(clients, "2", {{"Name", "Other"}, {"Contact", "Doe/John"}});     // by contact person
        addClient(clients, "3", {{"Name", "Doe/John"}, {"Contact", "Doe/John"}});  // both
        // Client 4 names the contact in both places but is secured. Its id must be missing from
        // every list below.
        clients.clientRec()->initializeRecord();
        clients.clientRec()->fldRef("Client_ID").cvtFromStr("4");
        clients.clientRec()->setSecureClient(true);
        clients.clientRec()->fldRef("Name").cvtFromStr("Doe/John");
        clients.clientRec()->fldRef("Contact").cvtFromStr("Doe/John");
        ASSERT_TRUE(clients.addRecordPF());
        globalsWB().gvKQ3Integration = 1;
    }
    struct Case {
        const char* what;
        const char* field;
        const char* value;
        std::vector<std::string> rewritten;  // by 'C' lines, in order
    };
    // Only clients that show the changed field are rewritten: a phone or e-mail concerns those
    // with the contact as contact person, an address those with it as name. A changed name
    // concerns both groups. The clients found by name come first, 1 and 3, then the contact
    // persons; 3 belongs to both groups and is not repeated, which gives 1, 3, 2.
    const Case cases[] = {
        {"a phone: the clients whose contact person it is", "Work_Phone", "555-0111", {"2.00", "3.00"}},
        {"an address: the clients it names", "Addr2_City", "Newtown", {"1.00", "3.00"}},
        {"an e-mail address: contact persons", "Email_Address2", "j@example.com", {"2.00", "3.00"}},
        {"the name: both, each client once", "Name", "John Q. Doe", {"1.00", "3.00", "2.00"}},
        {"nothing the clients show", "Inactive", "N", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every row without a link file, so the lines read afterwards belong to this save
        // alone.
        std::remove(native(VANTO_KQ_FILE_NAME).c_str());
        // The contact is read again before each change. The changes add up over the rows, and the
        // closing checks rely on that: the phone from the first row and the name from the fourth
        // must both have reached client 3.
        ASSERT_TRUE(contacts.searchContact("Doe/John"));
        contacts.contactRec()->fldRef(c.field).cvtFromStr(c.value);
        ASSERT_TRUE(contacts.updateRecord());
        EXPECT_EQ(changedLines(), c.rewritten);
    }
    // The rewrite stored what the contact now says.
    ClientFileObj clients(0);
    ASSERT_TRUE(clients.searchMain("3"));
    EXPECT_EQ(text(clients, "Phone1"), "555-0111");
    EXPECT_EQ(text(clients, "Client_Full_Name"), "John Q. Doe");
    // The secured client's name is its own text turned around, not the contact's.
    ASSERT_TRUE(clients.searchMain("4"));
    EXPECT_EQ(text(clients, "Client_Full_Name"), "John Doe");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ContactTest, AClientHeldElsewhereIsSkippedTheOthersAreRewritten) {
    globalsWB().gvKQ3Integration = 0;
    ContactFileObj contacts(0);
    addContact(contacts, "Doe/John", {{"Name", "John Doe"}, {"Work_Phone", "555-0100"}});
    ClientFileObj holder(0);
    addClient(holder, "1", {{"Contact", "Doe/John"}});
    addClient(holder, "2", {{"Contact", "Doe/John"}});
    // A second file object plays the other user. It keeps client 1 locked while the contact is
    // saved, and the save itself must still succeed.
    ASSERT_TRUE(holder.searchMain("1"));
    ASSERT_TRUE(holder.lockRecord(CT_LOCK_NOWAIT));

    globalsWB().gvKQ3Integration = 1;
    ASSERT_TRUE(contacts.searchContact("Doe/John"));
    contacts.contactRec()->fldRef("Work_Phone").cvtFromStr("555-0111");
    ASSERT_TRUE(contacts.updateRecord());
    // Client 2 comes after the locked one, so the rewrite must go on past a client it cannot get
    // rather than stop there.
    EXPECT_EQ(changedLines(), std::vector<std::string>{"2.00"});
    // The lock is released only now, after the save. Clearing the record and searching again makes
    // the check read the stored client instead of the copy held since before the change.
    holder.unlockRecord();
    holder.clearRecord();
    ASSERT_TRUE(holder.searchMain("1"));
    EXPECT_EQ(text(holder, "Phone1"), "555-0100");  // stale until the client is saved
    ASSERT_TRUE(holder.searchMain("2"));
    EXPECT_EQ(text(holder, "Phone1"), "555-0111");
}

// A contact whose stored record cannot be read back by its sequence number
// (its entry in the file's first index names no record): the save reports it,
// stores the change and, with what was stored unknown, refreshes every client
// that shows the contact, not only those a phone concerns.
TEST_F(ContactTest, AStoredContactThatCannotBeReadBackIsReportedAndTheChangeStillSaved) {
    {
        // The block ends these file objects before the index is changed from outside.
        ContactFileObj contacts(0);
        addContact(contacts, "Doe/John", {{"Name", "John Doe"}, {"Work_Phone", "555-0100"}});
        ClientFileObj clients(0);
        addClient(clients, "1", {{"Name", "Doe/John"}});     // by name: a phone alone leaves it
        addClient(clients, "2", {{"Contact", "Doe/John"}});  // by contact person
    }
    {
        sqlite3* db = nullptr;
        // Opened without the flag that creates a database, so a missing index file fails here
        // instead of leaving an empty one behind.
        ASSERT_EQ(sqlite3_open_v2(native("w9cntact.idx").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Moves every entry of this index to a record number that does not exist. The search by
        // key further down still finds the contact, so only reading by sequence number fails.
        const int rc = sqlite3_exec(db, "UPDATE k0 SET rid = rid + 1000", nullptr, nullptr, nullptr);
        // Closed before the result is checked, because a failing assertion leaves the test at once
        // and would leave the database open.
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    std::remove(native(VANTO_KQ_FILE_NAME).c_str());
    globalsWB().gvKQ3Integration = 1;
    ContactFileObj contacts(0);
    ASSERT_TRUE(contacts.searchContact("Doe/John"));
    contacts.contactRec()->fldRef("Work_Phone").cvtFromStr("555-0111");
    ASSERT_TRUE(contacts.updateRecord());
    // The engine's search error, then the save's own check.
    ASSERT_EQ(handler_.reports.size(), 2u);
    EXPECT_EQ(handler_.reports[0].code, hverr::FILE_SEARCH);
    // The report carries the failed condition as it is written in the source, so rewording that
    // condition in the contact's save means changing this text too.
    EXPECT_EQ(handler_.expressions()[1], "readSeqNo(getCurrSeqNo(), &tmpRec) == PASS");
    // Only the phone was changed, which normally leaves client 1 alone. It is rewritten here
    // because, without the stored contact, the save cannot tell which fields differ.
    EXPECT_EQ(changedLines(), (std::vector<std::string>{"1.00", "2.00"}));
    contacts.clearRecord();
    ASSERT_TRUE(contacts.searchContact("Doe/John"));
    EXPECT_EQ(text(contacts, "Work_Phone"), "555-0111");
}

TEST_F(ContactTest, AClientNameMustBeAContactExceptOnImport) {
    {
        ContactFileObj contacts(0);
        addContact(contacts, "Doe/John", {{"Name", "John Doe"}});
    }
    struct Case {
        const char* field;
        const char* value;
        bool import;
        int code;
    };
    // Both fields must name a contact on file, and the same unknown name passes once the record is
    // in import mode.
    const Case cases[] = {
        {"Name", "Doe/John", false, FV_VALID},      {"Name", "Nobody", false, FV_NOT_FOUND},
        {"Contact", "Nobody", false, FV_NOT_FOUND}, {"Name", "Nobody", true, FV_VALID},
        {"Contact", "Nobody", true, FV_VALID},
    };
    ClientFileObj clients(0);
    ClientRecObj& rec = *clients.clientRec();
    rec.initializeRecord();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value + (c.import ? " import" : ""));
        // The mode stays on the record between rows, so it is set every time and not only when it
        // is on.
        rec.importMode = c.import;
        // Text left from an earlier call must be replaced by a refusal, not added to or kept.
        std::string message = "left over";
        int code = -1;
        EXPECT_EQ(rec.validateFld(c.field, c.value, message, code, nullptr), c.code == FV_VALID);
        if (c.code != FV_VALID) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(message, "Not found in lookup file.");
        }
    }
}

}  // namespace

namespace {

// Follows one contact through an add and an update into the practice program's copy. The copy is
// found by RP_Key, and it must hold the values of both steps.
TEST_F(ContactTest, AContactReachesItsPracticeCopyByItsKey) {
    FakePracticeLinks practice;
    // Declared after the links it points to, so it is destroyed before them.
    PracticeInstalled installed(&practice);
    // Has to be on while the contact is saved: needToSync is true under this setting, and the copy
    // is made from the add and the update.
    gv->gvKQInstalled = 1;
    {
        ContactFileObj contacts(0);
        EXPECT_TRUE(contacts.needToSync());
        addContact(contacts, "Doe/John", {{"Name", "John Doe"}, {"Work_Phone", "555-0100"}});
        ASSERT_TRUE(contacts.searchContact("Doe/John"));
        contacts.contactRec()->fldRef("Addr1_City").cvtFromStr("Springfield");
        ASSERT_TRUE(contacts.updateRecord());

        contacts.openMirrorFile(1);  // only the one mirror system
        EXPECT_EQ(contacts.mirFile[1], nullptr);
        // System 0 is the only one that opens. After that, searching system 0 finds the contact's
        // copy, while system 1 still gives 0.
        contacts.openMirrorFile(0);
        ASSERT_NE(contacts.getMirrorFile(), nullptr);
        // The mirror must not ask to be synchronised in its turn, or a change would be passed on
        // again from the copy.
        EXPECT_FALSE(contacts.getMirrorFile()->needToSync());
        EXPECT_EQ(contacts.searchMirrorFile(0, 0), 1);
        EXPECT_EQ(contacts.searchMirrorFile(1, 0), 0);
        contacts.closeMirrorFile(0);
    }
    // Switched off before the copy is read, so what is found there was written by the saves above
    // and not by the reading.
    gv->gvKQInstalled = 0;
    auto copy = practice.open("KQRELATE");
    ASSERT_TRUE(copy->find({{"RP_Key", "Doe/John"}}));
    EXPECT_EQ(copy->get("Name"), "John Doe");
    EXPECT_EQ(copy->get("Work_Phone"), "555-0100");
    EXPECT_EQ(copy->get("Addr1_City"), "Springfield");
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

// The practice-management contact file: its layout, the default category
// list, the category link records, the field and record rules, the
// completion of imported contacts and the refresh of the clients that show a
// changed contact.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "practice_fixtures.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "records/textflds.h"
#include "settings/hvuser.h"

namespace practicetest {
namespace {

// Counts the client updates by client id.
std::map<std::string, int>& clientUpdates() {
    // The file objects that update clients are made by the registered maker, out of the tests'
    // reach, so the counts are kept in one static map. It outlives a test and has to be cleared.
    static std::map<std::string, int> counts;
    return counts;
}

// Takes the place of the plain client file in the registration, so client updates made by the
// contact code pass through it.
class CountingClientFile : public KQCaseFileObj {
public:
    using KQCaseFileObj::KQCaseFileObj;
    // Counts the attempt before handing it on, so an update that fails is counted as well. The id
    // is read from the file's current record, not from the argument.
    bool updateRecord(CtRecObj* record) override {
        ++clientUpdates()[text(*rec(), "Client_ID")];
        return KQCaseFileObj::updateRecord(record);
    }
};

// Works on the real contact and client files, with the client file wrapped for counting, and sets
// the profession that decides the default categories.
class KQContactTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        // Saved before it is overwritten: gv is shared, and the category test changes the
        // profession several times.
        savedProfession_ = gv->gvProfession;
        gv->gvProfession = 'L';
        gv->gvPrivilegedUser = 1;
        useRealFiles();
        clientUpdates().clear();
    }
    void TearDown() override {
        gv->gvProfession = savedProfession_;
        PracticeFolderTest::TearDown();
    }
    void useRealFiles() {
        setKQShippedFile(KQ_FILE_RELATE,
                         {[] { return std::unique_ptr<FileDefObj>(new KQRelPtyFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRelPtyFileObj(f)); }});
        setKQShippedFile(KQ_FILE_CLIENT,
                         {[] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new CountingClientFile(f)); }});
        // The definitions are renewed after both registrations, so that the catalog works with the
        // makers set above.
        catalog_->renewDef(KQ_FILE_RELATE);
        catalog_->renewDef(KQ_FILE_CLIENT);
    }
    // A failed ASSERT leaves just this helper and the calling test goes on. The added record stays
    // current in contacts, which callers use to read its number.
    void addContact(KQRelPtyFileObj& contacts, const char* key, const char* categories = "") {
        CtRecObj& r = *contacts.rec();
        r.initializeRecord();
        r.fldRef("RP_Key").cvtFromStr(key);
        r.fldRef("RP_Cat").cvtFromStr(categories);
        ASSERT_TRUE(contacts.addRecordPF());
    }
    // Category and key of every link record.
    std::multiset<std::string> links() {
        // Reads through a file object of its own, and returns a multiset so that a link written
        // twice shows up as two entries. A contact without categories appears as "/KEY".
        KQRPLinkFileObj file(0);
        std::multiset<std::string> out;
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            out.insert(text(*file.rec(), "RP_Cat") + "/" + text(*file.rec(), "RP_Key"));
        return out;
    }

private:
    int32_t savedProfession_ = 'L';
};

TEST_F(KQContactTest, TheLayoutHasTheNineteenPhoneKindsInTheMiddle) {
    KQRelPtyFileDefObj def;
    // A definition made outside the catalog is empty until staticFileInit fills it.
    def.staticFileInit();
    ASSERT_EQ(def.fieldCount(), 88);
    // Field numbers start at 1. The nineteen phone kinds run from 47, Assistant_Phone, to 65,
    // TTY_TDD_Phone. Fax_Phone is not among them but comes last, at 88, so a field inserted
    // earlier shifts the numbers behind it.
    const std::pair<int, const char*> at[] = {
        {1, "RP_Key"},          {2, "RP_Cat"},         {20, "Web_Page"},        {21, "Addr_No"},
        {42, "Addr3_Country"},  {46, "Phone4_Src"},    {47, "Assistant_Phone"}, {48, "Work_Phone"},
        {58, "Cellular_Phone"}, {65, "TTY_TDD_Phone"}, {66, "Email_Address1"},  {71, "GroupInfo"},
        {86, "IntegID"},        {88, "Fax_Phone"},
    };
    for (const auto& [no, name] : at) EXPECT_EQ(def.getFldDefByDefault(no)->name, name) << no;
    const FldDefObj* work = def.searchFldName("Work_Phone");
    EXPECT_EQ(work->desc, "Business Phone");
    EXPECT_EQ(work->attribs, 0x104016u);
    EXPECT_EQ(work->length, 32);
    // Addr2 is computed: the expression builds a field name from Addr_No and evaluates it. Addr_No
    // 3 reads Addr3_Line2, 2 reads Addr2_Line2, and any other value falls back to Addr1_Line2.
    EXPECT_EQ(def.searchFldName("Addr2")->expr,
              "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line2')");
    EXPECT_EQ(def.indexCount(), 2);
    EXPECT_EQ(def.fileDesc, "Contact");
}

TEST_F(KQContactTest, TheFileIsCreatedFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    std::set<uint32_t> added;
    {
        KQRelPtyFileObj contacts(0);
        ASSERT_TRUE(contacts.isOpen());
        for (const char* key : {"SMITH/JOHN", "ACME LEGAL", "BROWN/ANN"}) {
            addContact(contacts, key);
            // This changes the record in memory after it was added and is not written, which is
            // why the organization is expected to be empty when the contact is read again below.
            contacts.rec()->fldRef("Organization").cvtFromStr(key);
            added.insert(contacts.getCurrSeqNo());
        }
    }
    KQRelPtyFileObj contacts(0);
    for (int k = 1; k <= 2; ++k) {
        contacts.setIndex(k);
        // The record numbers are compared as a set, since the two indexes may return them in a
        // different order. A record missing from one index would still show.
        std::set<uint32_t> read;
        for (bool more = contacts.stepRecord(CT_FIRST); more; more = contacts.stepRecord(CT_NEXT))
            read.insert(contacts.getCurrSeqNo());
        EXPECT_EQ(read, added) << k;
    }
    ASSERT_TRUE(contacts.searchMain("BROWN/ANN"));
    EXPECT_EQ(contacts.kqRec()->recInfoMsg(), "\r\nRP Key: BROWN/ANN\r\nOrganization: \r\n");
    EXPECT_TRUE(contacts.isMainKeyMatch("BROWN/ANN"));
    // The search needs the whole key; the beginning of BROWN/ANN is not enough.
    EXPECT_FALSE(contacts.searchMain("BROWN"));
    // Emptying the map of generic definitions makes the next open take the definition from the
    // stored file instead of one kept in memory.
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("KQSYSTEM\\KQRELATE", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    KQRelPtyFileDefObj fresh;
    fresh.staticFileInit();
    // Compares the definition stored in the file with one built fresh from code. A difference
    // would mean that writing and reading the definition loses something.
    EXPECT_EQ(stored.fileDef()->compareToNew(fresh), DEF_UNCHANGED);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQContactTest, AFreshFileGetsTheDefaultCategoriesOfTheProfession) {
    const std::pair<int32_t, const char*> cases[] = {
        {'L', "Client|Client Contact|Court Reporter|Attorney|Court|Judge"},
        {'A', "Client|Client Contact|Accountant|Administrative|Attorney|Financial Planner|IRS Agent"},
        {'M', ""},
    };
    // Each round needs a file that does not exist yet, because the defaults are given when the
    // file is created. The profession must be set before the open for the same reason.
    for (const auto& [profession, expected] : cases) {
        SCOPED_TRACE(char(profession));
        genericFileDefMap().clearAll();
        // Matching the stem removes each file named KQRELATE whatever its extension, so data and
        // index go together.
        for (const auto& entry : std::filesystem::directory_iterator(native("KQSYSTEM")))
            if (entry.path().stem() == "KQRELATE") std::filesystem::remove(entry.path());
        gv->gvProfession = profession;
        catalog_->renewDef(KQ_FILE_RELATE);
        KQRelPtyFileObj contacts(0);
        EXPECT_EQ(contacts.RPCatList(), expected);
    }
    // A list that is there is kept.
    gv->gvProfession = 'L';
    {
        KQRelPtyFileObj contacts(0);
        // The file left by the last round has an empty list. Once it holds "Expert", opening it
        // again under profession L must not bring the defaults back.
        contacts.RPCatList("Expert");
    }
    KQRelPtyFileObj contacts(0);
    EXPECT_EQ(contacts.RPCatList(), "Expert");
}

TEST_F(KQContactTest, EachCategoryHasOneLinkRecord) {
    KQRelPtyFileObj contacts(0);
    ASSERT_NE(contacts.relLinkFile, nullptr);
    struct Case {
        const char* key;
        const char* categories;
        std::multiset<std::string> expected;
    };
    // A contact without categories still gets one link, with an empty category. A category named
    // twice gets one link, so the count follows the distinct names.
    const Case cases[] = {
        {"NONE", "", {"/NONE"}},
        {"TWO", "Court|Judge", {"Court/TWO", "Judge/TWO"}},
        {"TWICE", "Court|Court", {"Court/TWICE"}},
    };
    std::multiset<std::string> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        addContact(contacts, c.key, c.categories);
        // Contacts of earlier cases stay in the file, so the expected links add up from case to
        // case.
        all.insert(c.expected.begin(), c.expected.end());
        EXPECT_EQ(links(), all);
    }
    EXPECT_TRUE(handler_.reports.empty());
    // A changed category list replaces the contact's links; a delete removes them.
    ASSERT_TRUE(contacts.searchMain("TWO"));
    ASSERT_TRUE(contacts.lockRecord(0));
    // Court and Judge must both go, and the links of the other contacts must stay as they are.
    contacts.rec()->fldRef("RP_Cat").cvtFromStr("Attorney");
    ASSERT_TRUE(contacts.updateRecord());
    contacts.unlockRecord();
    EXPECT_EQ(links(), (std::multiset<std::string>{"/NONE", "Court/TWICE", "Attorney/TWO"}));
    ASSERT_TRUE(contacts.searchMain("TWICE"));
    ASSERT_TRUE(contacts.lockRecord(0));
    ASSERT_TRUE(contacts.deleteRecord());
    contacts.unlockRecord();
    EXPECT_EQ(links(), (std::multiset<std::string>{"/NONE", "Attorney/TWO"}));
    // Without side files there is no link file.
    KQRelPtyFileObj bare(KQ_OPEN_NO_SIDE_FILES);
    EXPECT_EQ(bare.relLinkFile, nullptr);
}

TEST_F(KQContactTest, FieldRules) {
    {
        // GroupInfo is checked against the user file, so ANNA has to exist there while BORIS, who
        // is not added, gives code 6. ALL is accepted without a user record.
        UserFileObj users(0);
        ASSERT_TRUE(users.isOpen());
        users.rec()->initializeRecord();
        users.rec()->fldRef("USER_ID").cvtFromStr("ANNA");
        ASSERT_TRUE(users.addRecordPF());
    }
    KQRelPtyFileObj contacts(0);
    auto& r = *contacts.rec();
    r.initializeRecord();
    std::string tooMany;
    // Builds 21 categories, "C0; C1" up to C20, which is more than the field accepts.
    for (int i = 0; i < 21; ++i) tooMany += (i ? "; C" : "C") + std::to_string(i);
    std::string parserText;
    // For code 4 the full message is the category parser's own text, so it is fetched from the
    // parser here instead of from fldValMsg.
    KQContactCatParser().validateEditString(tooMany, parserText);
    struct Case {
        const char* field;
        std::string value;
        int code;
    };
    // The codes are not tied to one field: 5 stands for a user named twice in GroupInfo and for an
    // Addr_No outside 1 to 3. NINECHARS is nine characters long and fails with 2 before it is
    // looked up as a user.
    const Case cases[] = {
        {"GroupInfo", "", 0},          {"GroupInfo", "ALL|ANNA", 0},  {"GroupInfo", "NINECHARS", 2},
        {"GroupInfo", "ANNA|ANNA", 5}, {"GroupInfo", "BORIS", 6},     {"Addr_No", "3", 0},
        {"Addr_No", "0", 5},           {"Addr_No", "4", 5},           {"Phone2_Src", "Pager", 0},
        {"Phone2_Src", "Beeper", 7},   {"RP_Cat", "Court; Judge", 0}, {"RP_Cat", tooMany, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + (" = " + c.value));
        std::string message;
        int code = 0;
        EXPECT_EQ(r.validateFld(c.field, c.value.c_str(), message, code, nullptr), c.code == 0);
        if (c.code == 0) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.code == 4 ? parserText : fldValMsg(c.code, -1));
        // The short form when the field object is given.
        std::string shortMessage;
        // With the field object passed, the message is the one fldValMsg gives for 14 instead of
        // -1. This holds for code 4 too, where the parser's text is then not used.
        r.validateFld(c.field, c.value.c_str(), shortMessage, code, r.fldPtr(c.field));
        EXPECT_EQ(shortMessage, fldValMsg(c.code, 14));
    }
    // Without this check, an empty parser text would let the code 4 comparison pass with no
    // message.
    EXPECT_FALSE(parserText.empty());
}

TEST_F(KQContactTest, AnOrganisationsKeyIsItsName) {
    KQRelPtyFileObj contacts(0);
    auto& r = *contacts.rec();
    struct Case {
        const char* key;
        const char* organization;
        const char* orgSw;
        std::vector<std::string> errors;
    };
    // With Org_Sw at Y the organization must be filled and equal the key exactly: the period in
    // "ACME." is enough to fail. With N an empty organization is accepted.
    const Case cases[] = {
        {"ACME", "", "Y", {"ORGANIZATION:Must not be empty"}},
        {"ACME", "ACME.", "Y", {"ORGANIZATION:Key must match Organization"}},
        {"ACME", "ACME", "Y", {}},
        {"SMITH/JOHN", "", "N", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.organization);
        r.initializeRecord();
        r.fldRef("RP_Key").cvtFromStr(c.key);
        r.fldRef("Organization").cvtFromStr(c.organization);
        r.fldRef("Org_Sw").cvtFromStr(c.orgSw);
        ErrListObj errors;
        EXPECT_EQ(r.validateRec(errors), c.errors.empty());
        std::vector<std::string> got;
        // fldNames and messages run in parallel, one entry per error. The field name is reported
        // in capitals although it was set as Organization.
        for (int i = 0; i < errors.count(); ++i)
            got.push_back(errors.fldNames[size_t(i)] + ":" + errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.errors);
    }
}

TEST_F(KQContactTest, AnImportedContactIsCompletedFromItsKey) {
    struct Case {
        const char* key;
        std::vector<std::pair<const char*, const char*>> imported;  // besides the key
        const char* name;
        const char* orgSw;
        const char* organization;
        const char* first;
        const char* last;
        const char* addrNo;
    };
    // A key with a slash is LAST/FIRST, so SMITH/JOHN gives JOHN SMITH. With nothing before the
    // slash the whole rest becomes the first name. A key without a slash makes the contact an
    // organization, unless an organization was imported. Imported names and address numbers are
    // kept; otherwise Addr_No is the block that has data, or 1.
    const Case cases[] = {
        {"SMITH/JOHN", {}, "JOHN SMITH", "N", "", "JOHN", "SMITH", "1"},
        {"/Acme Legal", {}, "Acme Legal", "N", "", "Acme Legal", "", "1"},
        {"ACME", {}, "ACME", "Y", "ACME", "", "", "1"},
        {"ACME", {{"Organization", "ACME HOLDINGS"}}, "ACME", "N", "ACME HOLDINGS", "", "", "1"},
        {"BROWN/ANN",
         {{"Name", "Ann Brown-Lee"}, {"Addr2_City", "Springfield"}},
         "Ann Brown-Lee",
         "N",
         "",
         "ANN",
         "BROWN",
         "2"},
        {"GRAY/TOM", {{"Addr_No", "3"}, {"Addr1_City", "Shelby"}}, "TOM GRAY", "N", "", "TOM", "GRAY", "3"},
        // The only address in the third block numbers it 3.
        {"WHITE/EVE", {{"Addr3_City", "Ogdenville"}}, "EVE WHITE", "N", "", "EVE", "WHITE", "3"},
    };
    KQRelPtyFileObj contacts(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" ") + std::to_string(c.imported.size()));
        auto& r = *contacts.kqRec();
        r.initializeRecord();
        // Import mode is set in each round after the record is initialized. The last part of the
        // test leaves this step out, and the same call then fills in nothing.
        r.importSw = 1;
        r.saveImportField("RP_Key", c.key);
        for (const auto& [field, value] : c.imported) r.saveImportField(field, value);
        contacts.setImportInfo(nullptr, true);
        EXPECT_EQ(text(r, "Name"), c.name);
        EXPECT_EQ(text(r, "Org_Sw"), c.orgSw);
        EXPECT_EQ(text(r, "Organization"), c.organization);
        EXPECT_EQ(text(r, "First_Name"), c.first);
        EXPECT_EQ(text(r, "Last_Name"), c.last);
        EXPECT_EQ(text(r, "Addr_No"), c.addrNo);
    }
    // Outside import mode nothing is completed.
    auto& r = *contacts.kqRec();
    r.initializeRecord();
    r.fldRef("RP_Key").cvtFromStr("SMITH/JOHN");
    contacts.setImportInfo(nullptr, true);
    EXPECT_EQ(text(r, "Name"), "");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQContactTest, AChangedContactRefreshesTheClientsThatShowTheChangedPart) {
    {
        KQRelPtyFileObj contacts(0);
        addContact(contacts, "SMITH/JOHN");
    }
    {
        KQCaseFileObj clients(0);
        // The two clients refer to the same contact through different fields, so each shows which
        // part of a change reaches that kind of reference.
        const std::pair<const char*, const char*> rows[] = {{"100", "Name"}, {"200", "Contact"}};
        for (const auto& [id, field] : rows) {
            clients.rec()->initializeRecord();
            clients.rec()->fldRef("Client_ID").cvtFromStr(id);
            clients.rec()->fldRef(field).cvtFromStr("SMITH/JOHN");
            ASSERT_TRUE(clients.addRecordPF());
        }
    }
    struct Case {
        const char* label;
        const char* field;
        const char* value;
        std::set<std::string> refreshed;  // by the client id's position: "name" or "contact" client
    };
    // Phones and e-mail concern the client that has the person as Contact, address and web page
    // the one that has it as Name, and the name itself concerns both. The cases build on one
    // record, and each changes a single field of it.
    const Case cases[] = {
        {"phone", "Work_Phone", "555-0100", {"contact"}},
        {"e-mail", "Email_Address2", "js@example.com", {"contact"}},
        {"address", "Addr2_City", "Springfield", {"name"}},
        {"web page", "Web_Page", "www.example.com", {"name"}},
        {"name", "Name", "John Smith", {"name", "contact"}},
        {"county only", "County", "Shelby", {}},
    };
    KQRelPtyFileObj contacts(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, or the clients refreshed by an earlier change would be counted
        // again.
        clientUpdates().clear();
        ASSERT_TRUE(contacts.searchMain("SMITH/JOHN"));
        ASSERT_TRUE(contacts.lockRecord(0));
        contacts.rec()->fldRef(c.field).cvtFromStr(c.value);
        ASSERT_TRUE(contacts.updateRecord());
        contacts.unlockRecord();
        std::set<std::string> got;
        for (const auto& [id, n] : clientUpdates()) {
            // One change may cause one update per client and no more.
            EXPECT_EQ(n, 1);
            // Looks for the id inside the text, so padding around the stored value does not
            // matter.
            got.insert(id.find("100") != std::string::npos ? "name" : "contact");
        }
        EXPECT_EQ(got, c.refreshed);
    }
    // Opened without side files there is no cross-reference to follow: no refresh.
    KQRelPtyFileObj bare(KQ_OPEN_NO_SIDE_FILES);
    clientUpdates().clear();
    ASSERT_TRUE(bare.searchMain("SMITH/JOHN"));
    ASSERT_TRUE(bare.lockRecord(0));
    // A changed name refreshed both clients above, so an empty count here comes from the open mode
    // and not from the choice of field.
    bare.rec()->fldRef("Name").cvtFromStr("J. Smith");
    ASSERT_TRUE(bare.updateRecord());
    bare.unlockRecord();
    EXPECT_TRUE(clientUpdates().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQContactTest, AContactFromBillingTakesItsNamePartsFromThePersonsKey) {
    KQRelPtyFileObj contacts(0);
    // A record without a file, built on the contact definition, plays the contact that comes in
    // from billing.
    KQRelPtyRecObj source(nullptr, contacts.fileDef());
    struct Case {
        const char* key;
        const char* orgSw;
        const char* first;
        const char* last;
    };
    // Name parts are taken from a key with a slash and only when Org_Sw is N. The last name of the
    // fourth case has 33 characters and is cut to 30, which drops "THE".
    const Case cases[] = {
        {"SMITH/JOHN", "N", "JOHN", "SMITH"},
        {"SMITH/JOHN", "Y", "", ""},
        {"ACME", "N", "", ""},
        {"BROWN-WILLIAMSON-MACGREGOR-SMYTHE/ANN", "N", "ANN", "BROWN-WILLIAMSON-MACGREGOR-SMY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.orgSw);
        source.initializeRecord();
        source.fldRef("RP_Key").cvtFromStr(c.key);
        source.fldRef("Org_Sw").cvtFromStr(c.orgSw);
        // The old first name must not be copied along: the second and third case expect an empty
        // field, although the source has "stale" in it.
        source.fldRef("First_Name").cvtFromStr("stale");
        ASSERT_EQ(contacts.newRecord(source), 1);
        EXPECT_EQ(text(*contacts.rec(), "RP_Key"), c.key);
        EXPECT_EQ(text(*contacts.rec(), "First_Name"), c.first);
        EXPECT_EQ(text(*contacts.rec(), "Last_Name"), c.last);
    }
}

}  // namespace
}  // namespace practicetest

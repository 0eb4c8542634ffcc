// A client's bill-to entries in memory and on disk: the bill-to code they
// give, how entries are stored and fetched by index, the statement delivery
// the billing settings give them, and how they are written to and read from
// the client's bill-to records (secured and inactive clients keep their own
// address in entry 1; entry 0 never looks a contact up).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/billtocoll.h"
#include "billing/client.h"
#include "billing/clientfile.h"
#include "billing/custom.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "runtime/globals.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/deftable.h"
#include "records/flddef.h"
#include "records/idflds.h"

namespace {

using namespace billingtest;

// Only the two delivery switches and the contact are set. The other members keep what the
// BillToItem default constructor gives them, so an entry from here is never marked as the default
// one unless a test does that itself.
BillToItem item(bool print, bool email, const char* contact = "") {
    BillToItem i;
    i.m_print = print;
    i.m_email = email;
    i.m_contact = contact;
    return i;
}

// Entry 1 decides first: without one, or with one that is neither printed nor e-mailed, the code
// is N whatever entry 0 says. If entry 1 receives statements, entry 0 chooses between Y, when it
// gets nothing itself, and D, when it is printed or e-mailed too. The two may differ in kind:
// entry 0 printed and entry 1 e-mailed still gives D.
TEST(BillToCollection, TheBillToCodeSaysWhoReceivesStatements) {
    struct Case {
        const char* what;
        std::vector<BillToItem> items;
        char code;
    };
    const Case cases[] = {
        {"empty", {}, 'N'},
        {"default only", {item(true, true)}, 'N'},
        {"bill-to neither printed nor e-mailed", {item(true, false), item(false, false)}, 'N'},
        {"bill-to e-mailed, default neither", {item(false, false), item(false, true)}, 'Y'},
        {"bill-to printed, default neither", {item(false, false), item(true, false)}, 'Y'},
        {"both, default printed", {item(true, false), item(false, true)}, 'D'},
        {"both, default e-mailed", {item(false, true), item(true, false)}, 'D'},
    };
    for (const Case& c : cases) {
        BillToCollection coll;
        // The list is assigned directly instead of through init() or setItem(), so a case can hold
        // no entries at all, or an entry 0 without the default's settings.
        coll.m_items = c.items;
        EXPECT_EQ(coll.getBillToCode(), c.code) << c.what;
    }
}

// The rules for indexes: setItem() replaces an entry that exists, appends entry 1 after entry 0,
// and silently ignores other indexes. getItem() answers 1 when it has filled the caller's item and
// 0 when it has left it alone.
TEST(BillToCollection, EntriesAreStoredAtIndexZeroAndOneOnly) {
    BillToCollection coll;
    coll.init();
    ASSERT_EQ(coll.count(), 1);
    // A reference into the list, read only until the setItem() calls below. Adding entry 1 can
    // move the entries to new storage, after which this reference must not be used.
    const BillToItem& def = coll.m_items[0];
    EXPECT_TRUE(def.m_isDefault);
    EXPECT_EQ(def.m_description, "Default Billing Address for this Matter");
    EXPECT_TRUE(def.m_print);
    EXPECT_TRUE(def.m_attention);
    EXPECT_FALSE(def.m_email);
    EXPECT_EQ(def.m_attnType, 'C');

    // Both calls leave the count at 1. Index 2 is refused instead of growing the list to reach it,
    // and -1 must not wrap round to some large position.
    for (int index : {2, -1}) {
        coll.setItem(index, item(true, true, "ignored"));
        EXPECT_EQ(coll.count(), 1) << index;
    }
    coll.setItem(1, item(false, true, "Second"));
    ASSERT_EQ(coll.count(), 2);
    // Writing entry 0 after entry 1 exists must replace it in place. The two contacts would come
    // out swapped or lost if setItem() inserted or cut the list short.
    coll.setItem(0, item(false, false, "First"));
    EXPECT_EQ(coll.m_items[0].m_contact, "First");
    EXPECT_EQ(coll.m_items[1].m_contact, "Second");

    // Index 1 into an empty collection: an empty entry 0 comes first.
    BillToCollection fresh;
    // The filler entry is a blank BillToItem and not the entry init() makes: it has no
    // description, is not marked default and is not printed. That is why the code below is Y; with
    // the printed entry of init() in its place it would be D.
    fresh.setItem(1, item(true, false, "Party"));
    ASSERT_EQ(fresh.count(), 2);
    EXPECT_FALSE(fresh.m_items[0].m_isDefault);
    EXPECT_FALSE(fresh.m_items[0].m_print);
    EXPECT_EQ(fresh.m_items[0].m_description, "");
    EXPECT_EQ(fresh.getBillToCode(), 'Y');

    BillToItem out = item(false, false, "untouched");
    struct Case {
        int index;
        int answer;
        const char* contact;
    };
    // Index 0 answers 1 with an empty contact because the blank filler really is copied out. The
    // contact "untouched" can therefore survive only where getItem() wrote nothing, which is what
    // 2 and -1 must show.
    const Case cases[] = {{0, 1, ""}, {1, 1, "Party"}, {2, 0, "untouched"}, {-1, 0, "untouched"}};
    for (const Case& c : cases) {
        // Filled afresh for each case, otherwise the "Party" copied out for index 1 would still be
        // there when index 2 is checked.
        out = item(false, false, "untouched");
        EXPECT_EQ(fresh.getItem(c.index, &out), c.answer) << c.index;
        EXPECT_EQ(out.m_contact, c.contact) << c.index;
    }
    // Entry 0 exists, so the 0 here comes from the missing destination alone.
    EXPECT_EQ(fresh.getItem(0, nullptr), 0);
}

// ---------------------------------------------------------------- on disk

// The stored fields of the bill-to layout, with the computed name, address,
// e-mail address and attention line kept as plain fields so that a test can
// give them.
class BilltoDef : public WBFileDefObj {
public:
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID},
            {.name = "Record_No", .desc = "Record Number", .type = SHORTVAL},
            {.name = "Contact", .desc = "Contact", .type = ALPHATEXT, .length = 51},
            {.name = "Description", .desc = "Description", .type = ALPHATEXT, .length = 51},
            {.name = "Print_Sw", .desc = "Print", .type = BOOLVAL},
            {.name = "Email_Sw", .desc = "E-mail", .type = BOOLVAL},
            {.name = "Addr_No", .desc = "Address Number", .type = SHORTVAL},
            {.name = "Email_Addr_No", .desc = "E-mail Address Number", .type = SHORTVAL},
            {.name = "Email_Template", .desc = "E-mail Template", .type = ALPHATEXT, .length = 11},
            {.name = "Attn_Sw", .desc = "Attention", .type = BOOLVAL},
            {.name = "Attn_Type", .desc = "Attention Type", .type = CHARVAL},
            {.name = "Attn_Override", .desc = "Attention Override", .type = ALPHATEXT, .length = 51},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 51},
            {.name = "Addr1", .desc = "Addr1", .type = ALPHATEXT, .length = 36},
            {.name = "Addr2", .desc = "Addr2", .type = ALPHATEXT, .length = 36},
            {.name = "Addr3", .desc = "Addr3", .type = ALPHATEXT, .length = 36},
            {.name = "City", .desc = "City", .type = ALPHATEXT, .length = 21},
            {.name = "State", .desc = "State", .type = ALPHATEXT, .length = 4},
            {.name = "Zip", .desc = "Zip", .type = ALPHATEXT, .length = 11},
            {.name = "Country", .desc = "Country", .type = ALPHATEXT, .length = 21},
            {.name = "Email_Address", .desc = "E-mail Address", .type = EMAILADDR, .length = 101},
            {.name = "Attn_Line", .desc = "Attention Line", .type = ALPHATEXT, .length = 51},
            {.name = "Contact_Lookup_Sw", .desc = "Contact Lookup", .type = BOOLVAL},
            {.name = "Alt_Addr1", .desc = "Alt Addr1", .type = ALPHATEXT, .length = 36},
            {.name = "Alt_Addr2", .desc = "Alt Addr2", .type = ALPHATEXT, .length = 36},
            {.name = "Alt_Addr3", .desc = "Alt Addr3", .type = ALPHATEXT, .length = 36},
            {.name = "Alt_City", .desc = "Alt City", .type = ALPHATEXT, .length = 21},
            {.name = "Alt_State", .desc = "Alt State", .type = ALPHATEXT, .length = 4},
            {.name = "Alt_Zip", .desc = "Alt Zip", .type = ALPHATEXT, .length = 11},
            {.name = "Alt_Country", .desc = "Alt Country", .type = ALPHATEXT, .length = 21},
            {.name = "Alt_Email_Address", .desc = "Alt E-mail", .type = EMAILADDR, .length = 101},
        };
        // The single index orders records by client and then by record number, so a client's
        // entries lie next to each other with entry 0 before entry 1. It is the index that
        // setIndex(1) selects below.
        static const IdxRow indexes[] = {{.name = nullptr, .segs = {{"Client_ID"}, {"Record_No"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class BilltoFile : public CtLookupFileObj {
public:
    // The definition is set before the file is opened, and the record is built last because it
    // needs both the definition and this file. own_ owns the record, while rec_ is the plain
    // pointer through which the inherited file code reaches it.
    explicit BilltoFile(FileDefObj& def) {
        def_ = &def;
        openFile("w9billto", 0);
        own_ = std::make_unique<CtLookupRecObj>(def, this);
        rec_ = own_.get();
    }
    // own_ is destroyed after this body and before the base destructor runs. Clearing rec_ here
    // keeps the base class from finding a pointer to a record that is already gone.
    ~BilltoFile() override { rec_ = nullptr; }
    void put(const char* name, const std::string& value) { rec_->fldRef(name).cvtFromStr(value.c_str()); }
    std::string get(const char* name) { return rec_->fldRef(name).cvtToStr(); }
    // The record is initialized first so that fields not named in values don't keep what the last
    // record read or added left in them. The assertion inside ends only this helper: a failed add
    // marks the test as failed, but the calling test goes on.
    void add(const char* client, int recordNo,
             const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        put("Client_ID", client);
        put("Record_No", std::to_string(recordNo));
        for (const auto& [name, value] : values) put(name, value);
        ASSERT_TRUE(addRecordPF());
    }
    // The record numbers of a client, with the record of each read on demand.
    std::vector<int> recordNos(const char* client) {
        std::vector<int> out;
        setIndex(1);
        clearRecord();
        // Walks the whole file in index order and picks out the client's records, so the numbers
        // come back ascending. The id is passed through ClientIdFld first, because the stored
        // field gives its formatted text and a bare "5" need not equal that. The walk overwrites
        // the current record, so call find() before reading fields with get().
        for (int d = CT_FIRST; stepRecord(d); d = CT_NEXT)
            if (ClientIdFld(client).cvtToStr() == get("Client_ID"))
                out.push_back(std::stoi(get("Record_No")));
        return out;
    }
    // On success the matching record stays loaded, and the get() calls that follow read from it.
    // On failure the loaded record is not the one asked for, which is why callers assert the
    // result before they read.
    bool find(const char* client, int recordNo) {
        setIndex(1);
        clearRecord();
        for (int d = CT_FIRST; stepRecord(d); d = CT_NEXT)
            if (ClientIdFld(client).cvtToStr() == get("Client_ID") &&
                get("Record_No") == std::to_string(recordNo))
                return true;
        return false;
    }

private:
    std::unique_ptr<CtLookupRecObj> own_;
};

class BillToDiskTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        // The clients here are secured: this user sees them all.
        gv->gvPrivilegedUser = 1;
        // The client id format is static and so shared by every test in the process. It is saved
        // before being set here and put back in TearDown(), and it is set before any id is
        // converted to or from text.
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
        def_.staticFileInit();
        file_ = std::make_unique<BilltoFile>(def_);
        client_.initializeRecord();
        client_.fldRef("Client_ID").cvtFromStr("5");
    }
    // The file is closed before the base fixture's own teardown, and while the definition it
    // points to still exists. The id format is restored after that, when no record of this file is
    // left to use it.
    void TearDown() override {
        gv->gvPrivilegedUser = 0;
        file_.reset();
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // An entry with a distinct value in nearly every stored field, so that a mixed-up mapping
    // shows: address number 2 and e-mail address number 3 can't be exchanged unnoticed. The
    // address and e-mail address are filled as well, because the writer copies them to the Alt
    // fields for some clients.
    static BillToItem party() {
        BillToItem i = item(true, true, "Jones/Ann");
        i.m_description = "Accounts payable";
        i.m_addrNo = 2;
        i.m_emailAddrNo = 3;
        i.m_attention = true;
        i.m_attnType = 'O';
        i.m_attnOverride = "Ann Jones";
        i.m_emailTemplate = "STMT";
        i.m_address.text[AddressObject::ADDRESS1] = "9 Side Road";
        i.m_address.text[AddressObject::CITY] = "Shelbyville";
        i.m_emailAddress = "ann@example.com";
        return i;
    }

    // Declared before file_, which keeps a pointer to it. Members are destroyed in reverse order,
    // so the file goes first even if TearDown() has not released it.
    BilltoDef def_;
    std::unique_ptr<BilltoFile> file_;
    ClientRecObj client_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(BillToDiskTest, EntriesAreWrittenAsTheClientsRecordsByIndex) {
    struct Case {
        const char* what;
        bool secure;
        bool inactive;
        int clientAddrNo;
        const char* lookup;   // Contact_Lookup_Sw of entry 1
        const char* addrNo;   // Addr_No of entry 1
        const char* altAddr;  // Alt_Addr1 of entry 1
        const char* altEmail;
    };
    // The address itself is stored only for a secured client or for an inactive one whose own
    // Addr_No is 4. The inactive one also passes its 4 on to entry 1 but stores no e-mail address.
    // The secured one keeps the entry's 2, stores both address and e-mail address, and turns the
    // contact lookup off. Being active with address 4 changes nothing.
    const Case cases[] = {
        {"plain client", false, false, 1, "N", "2", "", ""},
        {"plain, inactive, own address", false, true, 4, "N", "4", "9 Side Road", ""},
        {"active with own address", false, false, 4, "N", "2", "", ""},
        {"secured", true, false, 1, "N", "2", "9 Side Road", "ann@example.com"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a client id of its own, 1 to 4, so the records written by earlier cases
        // stay in the file without being counted for this one.
        const std::string id = std::to_string(++n);
        client_.initializeRecord();
        client_.fldRef("Client_ID").cvtFromStr(id.c_str());
        // The flags and the address number must be on the client before writeToDisk(), which takes
        // them from the client record passed to it and not from the entries.
        client_.setSecureClient(c.secure);
        client_.setInactive(c.inactive);
        client_.fldRef("Addr_No").cvtFromStr(std::to_string(c.clientAddrNo).c_str());
        client_.billTo.init();
        client_.billTo.setItem(1, party());
        client_.billTo.writeToDisk(file_.get(), &client_);
        EXPECT_EQ(file_->recordNos(id.c_str()), (std::vector<int>{0, 1}));

        ASSERT_TRUE(file_->find(id.c_str(), 0));
        EXPECT_EQ(file_->get("Contact"), "");
        // N in all four cases, also for the plain clients whose entry 1 gets Y: the lookup for
        // entry 0 does not depend on the client's state.
        EXPECT_EQ(file_->get("Contact_Lookup_Sw"), "N");
        EXPECT_EQ(file_->get("Description"), "Default Billing Address for this Matter");
        EXPECT_EQ(file_->get("Print_Sw"), "Y");
        EXPECT_EQ(file_->get("Attn_Sw"), "Y");

        ASSERT_TRUE(file_->find(id.c_str(), 1));
        EXPECT_EQ(file_->get("Contact"), "Jones/Ann");
        EXPECT_EQ(file_->get("Contact_Lookup_Sw"), c.secure ? "N" : "Y");
        EXPECT_EQ(file_->get("Addr_No"), c.addrNo);
        EXPECT_EQ(file_->get("Alt_Addr1"), c.altAddr);
        EXPECT_EQ(file_->get("Alt_City"), std::string(c.altAddr).empty() ? "" : "Shelbyville");
        EXPECT_EQ(file_->get("Alt_Email_Address"), c.altEmail);
        EXPECT_EQ(file_->get("Description"), "Accounts payable");
        EXPECT_EQ(file_->get("Email_Sw"), "Y");
        EXPECT_EQ(file_->get("Email_Addr_No"), "3");
        EXPECT_EQ(file_->get("Attn_Type"), "O");
        EXPECT_EQ(file_->get("Attn_Override"), "Ann Jones");
        EXPECT_EQ(file_->get("Email_Template"), "STMT");
    }
}

TEST_F(BillToDiskTest, AnEntryNoLongerThereIsDeletedAndAnEmptyCollectionWritesNothing) {
    file_->add("5", 0, {{"Description", "old default"}});
    file_->add("5", 1, {{"Description", "old party"}});
    // The same record number under another client. It has to survive the deletion below, which
    // would fail if records were matched by number alone.
    file_->add("6", 1, {{"Description", "another client"}});

    // An empty collection does not mean "delete everything": both old records must still be there,
    // with their old text.
    client_.billTo.clear();
    client_.billTo.writeToDisk(file_.get(), &client_);
    EXPECT_EQ(file_->recordNos("5"), (std::vector<int>{0, 1}));
    ASSERT_TRUE(file_->find("5", 0));
    EXPECT_EQ(file_->get("Description"), "old default");

    // Now the collection holds entry 0 alone. Record 0 is overwritten with the default's
    // description, and record 1, which has no entry in memory any more, is deleted.
    client_.billTo.init();
    client_.billTo.writeToDisk(file_.get(), &client_);
    EXPECT_EQ(file_->recordNos("5"), (std::vector<int>{0}));
    ASSERT_TRUE(file_->find("5", 0));
    EXPECT_EQ(file_->get("Description"), "Default Billing Address for this Matter");
    EXPECT_EQ(file_->recordNos("6"), (std::vector<int>{1}));
}

TEST_F(BillToDiskTest, EntriesAndTheSummaryAreReadBackFromTheClientsRecords) {
    // This record sorts just before client 5's, so a read that began at the wrong place would pick
    // up its description.
    file_->add("4", 1, {{"Description", "a neighbour's"}});
    file_->add("5", 0,
               {{"Print_Sw", "Y"},
                {"Email_Sw", "N"},
                {"Email_Address", "own@example.com"},
                {"Email_Template", "T0"},
                {"Attn_Line", "Attn: Owner"},
                {"Contact_Lookup_Sw", "N"}});
    file_->add("5", 1,
               {{"Contact", "Jones/Ann"},
                {"Description", "Party"},
                {"Print_Sw", "N"},
                {"Email_Sw", "Y"},
                {"Contact_Lookup_Sw", "Y"},
                {"Addr_No", "2"},
                {"Attn_Type", "O"},
                {"Name", "Ann Jones"},
                {"Addr1", "9 Side Road"},
                {"City", "Shelbyville"},
                {"Zip", "12345"},
                {"Email_Address", "ann@example.com"},
                {"Attn_Line", "Attn: Ann"}});
    // Both values differ from what the records hold, so the checks below can pass only if the
    // summary is really overwritten.
    client_.billToName = "stale";
    client_.defaultPrint = false;
    // The answer tells that a file was read and is not a count: it is 1 here with two entries, 1
    // again for a client without records, and 0 when there is no file.
    ASSERT_EQ(client_.billTo.initFromDisk(file_.get(), &client_), 1);
    ASSERT_EQ(client_.billTo.count(), 2);
    const BillToItem& own = client_.billTo.m_items[0];
    EXPECT_TRUE(own.m_isDefault);
    // The free-form flag is the reverse of the stored Contact_Lookup_Sw: N on record 0 gives true,
    // Y on record 1 gives false.
    EXPECT_TRUE(own.m_freeFormContact);
    const BillToItem& other = client_.billTo.m_items[1];
    EXPECT_FALSE(other.m_isDefault);
    EXPECT_FALSE(other.m_freeFormContact);
    EXPECT_EQ(other.m_contact, "Jones/Ann");
    EXPECT_EQ(other.m_addrNo, 2);
    EXPECT_EQ(other.m_attnType, 'O');
    EXPECT_EQ(other.m_address.text[AddressObject::CITY], "Shelbyville");
    EXPECT_EQ(other.m_emailAddress, "ann@example.com");
    EXPECT_EQ(client_.billTo.getBillToCode(), 'D');

    // The members beginning with default come from record 0 and those beginning with billTo from
    // record 1. The two records have opposite print and e-mail switches, so reading from the wrong
    // one would show.
    EXPECT_TRUE(client_.defaultPrint);
    EXPECT_FALSE(client_.defaultEmail);
    EXPECT_EQ(client_.defaultEmailAddress, "own@example.com");
    EXPECT_EQ(client_.defaultEmailTemplate, "T0");
    EXPECT_EQ(client_.defaultAttnLine, "Attn: Owner");
    EXPECT_EQ(client_.billToName, "Ann Jones");
    EXPECT_EQ(client_.billToDescription, "Party");
    EXPECT_EQ(client_.billToAddr1, "9 Side Road");
    EXPECT_EQ(client_.billToZip, "12345");
    EXPECT_FALSE(client_.billToPrint);
    EXPECT_TRUE(client_.billToEmail);
    EXPECT_EQ(client_.billToAttnLine, "Attn: Ann");

    // A client without records: the default entry alone, the summary emptied.
    client_.fldRef("Client_ID").cvtFromStr("7");
    ASSERT_EQ(client_.billTo.initFromDisk(file_.get(), &client_), 1);
    ASSERT_EQ(client_.billTo.count(), 1);
    EXPECT_EQ(client_.billTo.m_items[0].m_description, "Default Billing Address for this Matter");
    EXPECT_EQ(client_.billToName, "");
    // The default entry in memory is printed, yet this is false: the summary is taken from stored
    // records, and this client has none.
    EXPECT_FALSE(client_.defaultPrint);

    // No file: nothing read, the summary emptied all the same.
    client_.billToName = "stale";
    EXPECT_EQ(client_.billTo.initFromDisk(nullptr, &client_), 0);
    EXPECT_TRUE(client_.billTo.empty());
    EXPECT_EQ(client_.billToName, "");
}

TEST_F(BillToDiskTest, TheSettingsDeliveryMethodReachesEveryEntry) {
    struct Case {
        const char* method;
        bool changed;
        bool print;
        bool email;
    };
    // For B, E and M both switches are set outright and the template is replaced, whatever the
    // entry had before. With E, entry 0 goes from printed only to e-mailed only. X is not a method
    // the code knows, so switches and template alike stay as they were.
    const Case cases[] = {{"B", true, true, true},
                          {"E", true, false, true},
                          {"M", true, true, false},
                          {"X", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        CustomFileObj settings(0x1000);
        settings.rec()->initializeRecord();
        settings.rec()->fldRef("STMT_DELIVERY_METHOD").cvtFromStr(c.method);
        settings.rec()->fldRef("EMAIL_TEMPLATE_ID").cvtFromStr("MONTHLY");
        client_.initializeRecord();
        // initializeRecord() has just left the default entry in place, so this adds entry 1 and
        // the settings have two entries to reach.
        client_.billTo.setItem(1, party());
        client_.assignStmtFields(*settings.rec());
        ASSERT_EQ(client_.billTo.count(), 2);
        // The state before the settings are applied, built again from the same sources: init() for
        // entry 0 and party() for entry 1. The X case is compared with these.
        const BillToItem before[] = {[] {
                                         BillToCollection d;
                                         d.init();
                                         return d.m_items[0];
                                     }(),
                                     party()};
        for (int i = 0; i < 2; ++i) {
            const BillToItem& now = client_.billTo.m_items[size_t(i)];
            EXPECT_EQ(now.m_print, c.changed ? c.print : before[i].m_print) << i;
            EXPECT_EQ(now.m_email, c.changed ? c.email : before[i].m_email) << i;
            EXPECT_EQ(now.m_emailTemplate, c.changed ? "MONTHLY" : before[i].m_emailTemplate) << i;
        }
    }
}

TEST_F(BillToDiskTest, TheRecordCarriesItsEntriesAndSummaryThroughACopyAndItsDefaults) {
    client_.billTo.setItem(1, party());
    client_.billToName = "Ann Jones";
    client_.defaultEmail = true;
    ClientRecObj copy;
    // Assignment onto a record that already exists, so the default state the copy was constructed
    // with has to be replaced by two entries and the summary.
    copy = client_;
    ASSERT_EQ(copy.billTo.count(), 2);
    EXPECT_EQ(copy.billTo.m_items[1].m_contact, "Jones/Ann");
    EXPECT_EQ(copy.billToName, "Ann Jones");
    EXPECT_TRUE(copy.defaultEmail);

    // Resetting the record must reset the entries and the summary as well, otherwise the next
    // client loaded into it would inherit the last one's bill-to party. With only the default
    // entry left the code falls back to N.
    copy.initializeRecord();
    ASSERT_EQ(copy.billTo.count(), 1);
    EXPECT_TRUE(copy.billTo.m_items[0].m_isDefault);
    EXPECT_EQ(copy.billToName, "");
    EXPECT_FALSE(copy.defaultEmail);
    EXPECT_EQ(copy.getBillToCode(), 'N');
}

}  // namespace

namespace {

TEST_F(BillToDiskTest, AClientsChangeOfStateRewritesItsStoredEntries) {
    struct Case {
        const char* what;
        bool wasInactive, wasSecure, inactive, secure;
        bool rewritten;        // the stored entries take the new state
        const char* lookup;    // Contact_Lookup_Sw of entry 1 afterwards
        const char* altAddr1;  // Alt_Addr1 of entry 1 afterwards
    };
    // The stored client has Addr_No 4 in every case, so becoming inactive copies the address into
    // entry 1, and so does becoming secured. Returning to active leaves the records alone, while
    // lifting the secured state rewrites them and turns the lookup from N back to Y.
    const Case cases[] = {
        {"made inactive", false, false, true, false, true, "Y", "1 Stored Way"},
        {"made active again", true, false, false, false, false, "Y", ""},
        {"secured", false, false, false, true, true, "N", "1 Stored Way"},
        {"no longer secured", false, true, false, false, true, "Y", ""},
        {"nothing changed", false, false, false, false, false, "Y", ""},
    };
    ClientFileObj clients(0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(++n);
        // The stored client and its stored entries: entry 1 an address of its own.
        clients.clientRec()->initializeRecord();
        clients.clientRec()->fldRef("Client_ID").cvtFromStr(id.c_str());
        clients.clientRec()->fldRef("Addr_No").cvtFromStr("4");
        clients.clientRec()->setInactive(c.wasInactive);
        clients.clientRec()->setSecureClient(c.wasSecure);
        // The qualified call runs the CtLookupFileObj version and bypasses any override in
        // ClientFileObj, so the bill-to records are exactly the ones added below.
        ASSERT_TRUE(clients.CtLookupFileObj::addRecordPF());
        file_->add(id.c_str(), 0, {{"Description", "own"}, {"Print_Sw", "Y"}});
        file_->add(id.c_str(), 1,
                   {{"Contact", "Jones/Ann"},
                    {"Contact_Lookup_Sw", c.wasSecure ? "N" : "Y"},
                    {"Addr_No", "2"},
                    {"Addr1", "1 Stored Way"},
                    {"Description", "party"}});

        // The change, with no entries in memory.
        ASSERT_TRUE(clients.searchMain(id.c_str()));
        // The same stored record is read a second time into origRec. writeBillTo() then has the
        // old state there and the new state in the client record changed below. Without this read
        // there would be nothing right to compare with.
        ASSERT_TRUE(clients.readSeqNo(clients.getCurrSeqNo(), clients.origRec.get()));
        clients.clientRec()->setInactive(c.inactive);
        clients.clientRec()->setSecureClient(c.secure);
        // With no entries in memory writeBillTo() has to fetch the stored ones itself before it
        // can rewrite them. It must also drop them afterwards, which the check after the call
        // confirms.
        clients.clientRec()->billTo.clear();
        clients.writeBillTo(file_.get());
        EXPECT_TRUE(clients.clientRec()->billTo.empty());  // read here, forgotten again

        ASSERT_TRUE(file_->find(id.c_str(), 1));
        EXPECT_EQ(file_->get("Contact_Lookup_Sw"), c.lookup);
        EXPECT_EQ(file_->get("Alt_Addr1"), c.altAddr1);
        // Only the "made inactive" case expects 4, the client's own address number. A secured
        // client's entry is rewritten too but keeps its 2.
        EXPECT_EQ(file_->get("Addr_No"), c.rewritten && c.inactive ? "4" : "2");
        EXPECT_EQ(file_->recordNos(id.c_str()), (std::vector<int>{0, 1}));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

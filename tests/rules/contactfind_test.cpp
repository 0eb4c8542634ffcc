// Finding or adding the contact of a prospective party on the practice
// contact file: the cache of one client group, the key search with its
// alternative keys, the merge of phones, e-mail and web page, the comment
// notes, the do-not-synchronise marks, the name of a found contact and the
// choice among many contacts of one name.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "practice/kqcontact.h"
#include "practice/practice_fixtures.h"
#include "rules/contactbuild.h"

namespace {

using Values = std::vector<std::pair<const char*, std::string>>;

// One contact record as a key and pairs of field name and text. It serves both to seed the file
// and to state what is expected afterwards. Fields left out are not set by store() beyond
// initializeRecord() and are not compared by run(), so a row pins down just what it lists.
struct Stored {
    const char* key;
    Values values;
};

// One search by getRelPtyRecord() and the result it should give. A row that stops after the key
// expects address number 0 and Work_Phone as phone field 1. The expected key is compared with the
// result's rpKey, which may differ from ci.key when an alternative key such as "Doe/John (1)" is
// taken.
struct Call {
    ContactInfo ci;
    // Copied into the selector before each call, because the state of the client decides whether a
    // do-not-synchronise mark is removed: Roe/Jim loses it for an active client, Poe/Jim keeps it
    // for an inactive one.
    bool inactive = false;
    // Expected: the contact's key ("" none), address number, phone field 1.
    std::string key;
    int16_t addrNo = 0;
    std::string phoneFld1 = "Work_Phone";
};

// A row of the table: contacts stored first, calls made in order by one selector, then checks on
// the stored fields and on the number of contacts. Rows share one contact file and nothing is
// deleted between them, so no row may use a key that begins with another row's first key.
struct Scenario {
    const char* what;
    std::vector<Stored> before;
    std::vector<Call> calls;
    std::vector<Stored> after;  // fields of contacts afterwards, by key
    int contacts;               // contacts whose key begins with the first call's key
};

// Builds a person who is not marked as a client. The argument order is home before work, while the
// slots are phone1 for work and phone3 for home; swapping them would send the numbers to
// Work_Phone and Home_Phone the wrong way round.
ContactInfo person(const char* key, const char* name, const char* home, const char* work = "",
                   const char* email = "") {
    ContactInfo ci;
    ci.key = key;
    ci.name = name;
    ci.isPerson = true;
    ci.phone1 = work;
    ci.phone3 = home;
    ci.email = email;
    return ci;
}

// Builds a client firm whose key, name and organization are the same text. The scenario relies on
// this: when the firm is stored under the alternative key "Acme Corp (1)", the expected
// Organization carries the number as well.
ContactInfo firm(const char* key, const char* line1, const char* work) {
    ContactInfo ci;
    ci.key = key;
    ci.name = key;
    ci.organization = key;
    ci.isClient = true;
    ci.addrLine1 = line1;
    ci.phone1 = work;
    return ci;
}

// Gives the tests an open practice contact file in the fixture's folder, with helpers to seed,
// read and count its records. The selectors under test are given this same file object, so a
// search, a helper and a selector all move the same current record.
class ContactFindTest : public practicetest::PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        savedProfession_ = gv->gvProfession;
        gv->gvProfession = 'L';
        gv->gvPrivilegedUser = 1;
        // Registers the factories for the contact file's definition and file object, then renews
        // the catalog's definition. Both steps come before the file is opened below, so that the
        // open works with the definition registered here.
        setKQShippedFile(KQ_FILE_RELATE,
                         {[] { return std::unique_ptr<FileDefObj>(new KQRelPtyFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRelPtyFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_RELATE);
        contacts_ = std::make_unique<KQRelPtyFileObj>(0);
        ASSERT_TRUE(contacts_->isOpen());
    }
    void TearDown() override {
        // The file object is released before the base class tears down the folder fixture it was
        // opened in.
        contacts_.reset();
        gv->gvProfession = savedProfession_;
        PracticeFolderTest::TearDown();
    }
    // Reads a field of the current record, so a caller must first position the file by a search or
    // a step. A null text becomes "", which lets an expectation of "" cover it without building a
    // std::string from null.
    std::string field(const char* name) {
        const char* t = contacts_->rec()->fldRef(name).cvtToStr();
        return t ? t : "";
    }
    // Adds one contact from cleared fields, so nothing of the previously handled record leaks into
    // it. A failed assertion here leaves just this helper; the calling test goes on, and the key
    // in the message tells which seed is absent.
    void store(const Stored& s) {
        CtRecObj& r = *contacts_->rec();
        r.initializeRecord();
        r.fldRef("RP_Key").cvtFromStr(s.key);
        for (const auto& [name, value] : s.values) r.fldRef(name).cvtFromStr(value.c_str());
        ASSERT_TRUE(contacts_->addRecordPF()) << s.key;
    }
    // Walks the whole file and counts keys that begin with the prefix, so "Lowe/Jim" counts both
    // "Lowe/Jim" and "Lowe/Jim (1)" and gives 2. The walk moves the current record; a field() read
    // after it needs a new search.
    int countKeysFrom(const std::string& prefix) {
        int n = 0;
        for (bool more = contacts_->stepRecord(CT_FIRST); more; more = contacts_->stepRecord(CT_NEXT))
            if (field("RP_Key").rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Runs the calls as one client group does: each contact used goes into
    // the group's cache.
    void run(const Scenario& s) {
        SCOPED_TRACE(s.what);
        for (const Stored& st : s.before) store(st);
        // A new selector for each scenario starts with an empty group cache, so a contact used in
        // one row cannot be found through the cache in the next.
        ContactConvObj selector(contacts_.get(), nullptr, nullptr);
        // The leading blanks are deliberate input: the comment notes expected in the table read
        // "Client_ID=C1", without them.
        selector.clientId = "  C1";
        for (size_t i = 0; i < s.calls.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            ContactInfo ci = s.calls[i].ci;
            selector.clientInactive = s.calls[i].inactive;
            ContactSelector::RelPtyResult res;
            const uint32_t seq = selector.getRelPtyRecord(ci, &res, false);
            // The contact is cached after its search, under the key in ci and not the key found.
            // For the second firm call the cache therefore leads from "Acme Corp" to the contact
            // stored as "Acme Corp (1)".
            selector.addToUsedRelPtyMap(ci.key, seq);
            EXPECT_NE(seq, 0u);
            EXPECT_EQ(res.rpKey, s.calls[i].key);
            EXPECT_EQ(res.addrNo, s.calls[i].addrNo);
            EXPECT_EQ(res.phoneFld[0], s.calls[i].phoneFld1);
        }
        // The search makes the contact the current record, which is what field() reads. A failed
        // search ends the run of this scenario, since the comparisons would otherwise read some
        // other record.
        for (const Stored& a : s.after) {
            ASSERT_TRUE(contacts_->searchRelPty(a.key)) << a.key;
            for (const auto& [name, value] : a.values) EXPECT_EQ(field(name), value) << a.key << " " << name;
        }
        EXPECT_EQ(countKeysFrom(s.calls[0].ci.key), s.contacts);
    }

    std::unique_ptr<KQRelPtyFileObj> contacts_;

private:
    int32_t savedProfession_ = 'L';
};

TEST_F(ContactFindTest, ScenariosOfOneClientGroup) {
    // Phones compare by their digits: "555 1001" finds the John Smith stored with "555-1001", and
    // his empty Work_Phone takes 555-2002. A different home phone, 555-3003 against 555-1001,
    // makes a second John Doe under "Doe/John (1)". For the firm's third address the result is
    // address number -1 with Work_Phone2 named as phone field, while the record's own Work_Phone2
    // stays empty.
    const Scenario scenarios[] = {
        {"the same person twice",
         {},
         {{person("Smith/John", "John Smith", "555-1001"), false, "Smith/John", 0},
          {person("Smith/John", "John Smith", "555 1001", "555-2002"), false, "Smith/John", 0}},
         {{"Smith/John",
           {{"Name", "John Smith"},
            {"First_Name", "John"},
            {"Last_Name", "Smith"},
            {"Comments", "Added by MIGRAT16"},
            {"Addr_No", "2"},
            {"Phone1_Src", "Home_Phone"},
            {"Phone2_Src", "Cellular_Phone"},
            {"Phone3_Src", "Work_Phone"},
            {"Phone4_Src", "Work_Fax"},
            {"Home_Phone", "555-1001"},
            {"Work_Phone", "555-2002"},
            {"Do_Not_Sync", "N"}}}},
         1},
        {"two different John Does",
         {},
         {{person("Doe/John", "John Doe", "555-1001"), false, "Doe/John", 0},
          {person("Doe/John", "John Doe", "555-3003"), false, "Doe/John (1)", 0}},
         {{"Doe/John", {{"Home_Phone", "555-1001"}, {"Do_Not_Sync", "N"}}},
          {"Doe/John (1)", {{"Home_Phone", "555-3003"}, {"Do_Not_Sync", "Y"}}}},
         2},
        {"a firm at another address, then at a third one",
         {{"Acme Corp", {{"Addr1_Line1", "1 Old Road"}, {"Organization", "Acme Corp"}, {"Org_Sw", "Y"}}}},
         {{firm("Acme Corp", "2 New Road", "555-1111"), false, "Acme Corp (1)", 1},
          {firm("Acme Corp", "3 Third Road", "555-7777"), false, "Acme Corp (1)", -1, "Work_Phone2"}},
         {{"Acme Corp (1)",
           {{"Addr1_Line1", "2 New Road"},
            {"Org_Sw", "Y"},
            {"Organization", "Acme Corp (1)"},
            {"Work_Phone", "555-1111"},
            {"Work_Phone2", ""},
            {"Do_Not_Sync", "Y"}}}},
         2},
        {"a second business phone, then a note once",
         {{"Smith/Ann", {{"Work_Phone", "555-1001"}, {"Email_Address1", "ann@x.com"}}}},
         {{person("Smith/Ann", "Ann Smith", "", "555-2002", "ANN@x.com"), false, "Smith/Ann", 0,
           "Work_Phone2"},
          {person("Smith/Ann", "Ann Smith", "", "555-3003", "ann@x.com"), false, "Smith/Ann", 0},
          {person("Smith/Ann", "Ann Smith", "", "555-3003", "ann@x.com"), false, "Smith/Ann", 0}},
         {{"Smith/Ann",
           {{"Work_Phone", "555-1001"},
            {"Work_Phone2", "555-2002"},
            {"Comments", "[Client_ID=C1; Work_Phone=555-3003]"}}}},
         1},
        {"an e-mail address without a free slot, noted once",
         {{"Smith/Bob",
           {{"Work_Phone", "555-1001"},
            {"Email_Address1", "a@x"},
            {"Email_Address2", "b@x"},
            {"Email_Address3", "c@x"},
            {"Comments", "Met in court"}}}},
         {{person("Smith/Bob", "Bob Smith", "", "5551001", "new@x"), false, "Smith/Bob", 0},
          {person("Smith/Bob", "Bob Smith", "", "5551001", "new@x"), false, "Smith/Bob", 0}},
         {{"Smith/Bob", {{"Comments", "Met in court\r\n[Client_ID=C1; Email_Address1=new@x]"}}}},
         1},
        {"the plain key of an active client loses its do-not-synchronise mark",
         {{"Roe/Jim", {{"Do_Not_Sync", "Y"}}}},
         {{person("Roe/Jim", "Jim Roe", ""), false, "Roe/Jim", 0}},
         {{"Roe/Jim", {{"Do_Not_Sync", "N"}}}},
         1},
        {"an inactive client keeps the mark",
         {{"Poe/Jim", {{"Do_Not_Sync", "Y"}}}},
         {{person("Poe/Jim", "Jim Poe", ""), true, "Poe/Jim", 0}},
         {{"Poe/Jim", {{"Do_Not_Sync", "Y"}}}},
         1},
        {"an alternative key keeps the mark",
         {{"Lowe/Jim", {{"Home_Phone", "555-1"}}},
          {"Lowe/Jim (1)", {{"Home_Phone", "555-2"}, {"Do_Not_Sync", "Y"}}}},
         {{person("Lowe/Jim", "Jim Lowe", "555-2"), false, "Lowe/Jim (1)", 0}},
         {{"Lowe/Jim (1)", {{"Do_Not_Sync", "Y"}}}, {"Lowe/Jim", {{"Home_Phone", "555-1"}}}},
         2},
        {"an empty name is filled",
         {{"Kay/Lee", {{"Name", ""}}}},
         {{person("Kay/Lee", "Lee Kay", ""), false, "Kay/Lee", 0}},
         {{"Kay/Lee", {{"Name", "Lee Kay"}}}},
         1},
        {"a person without phone, e-mail or web page changes nothing",
         {{"Fox/Al", {{"Name", "Al Fox"}, {"Home_Phone", "555-9"}, {"Email_Address1", "al@x"}}}},
         {{person("Fox/Al", "Al Fox", ""), false, "Fox/Al", 0}},
         {{"Fox/Al", {{"Home_Phone", "555-9"}, {"Email_Address1", "al@x"}, {"Comments", ""}}}},
         1},
    };
    // Contacts pile up in the file from row to row, and counting by key prefix keeps the rows
    // apart. The check after the loop covers all rows together: none of them may have raised a
    // report through the fixture's handler.
    for (const Scenario& s : scenarios) run(s);
    EXPECT_TRUE(handler_.reports.empty());
}

// A name borne by eight parties: "Name", "Name (1)", ... "Name (7)". The
// first four keys share nothing with the clients below; from the fifth on,
// one contact shares a value with a client but is not the same party before
// the one that is.
const std::vector<Values> kEightOfOneName = {
    {{"Addr1_Line1", "10 Main St"},
     {"Addr1_City", "Springfield"},
     {"Work_Phone", "555-0100"},
     {"Email_Address1", "k0@x.com"}},
    {{"Addr1_Line1", "11 Main St"},
     {"Addr1_City", "Springfield"},
     {"Home_Phone", "555-0111"},
     {"Email_Address1", "k1@x.com"}},
    {{"Addr1_Line1", "12 Main St"}, {"Work_Phone", "555-0122"}},
    {{"Addr1_Line1", "13 Main St"}, {"Cellular_Phone", "555-0133"}, {"Email_Address1", "k3@x.com"}},
    // The address of the clients at 15 Oak Ave with another mobile phone; their
    // business phone as its home phone, their home phone as its fax.
    {{"Addr1_Line1", "15 Oak Ave"},
     {"Addr1_City", "Springfield"},
     {"Cellular_Phone", "555-0144"},
     {"Home_Phone", "555-0166"},
     {"Work_Fax", "555-0199"}},
    {{"Addr1_Line1", "1 Other St"},
     {"Addr2_Line1", "15 OAK AVE"},
     {"Addr2_City", "SPRINGFIELD"},
     {"Addr3_Line1", "30 Pine Rd"},
     {"Work_Phone", "555-0500"},
     {"Work_Phone2", "(555) 0166"},
     {"Email_Address1", "pat.work@x.com"},
     {"Email_Address2", "pat@example.com"},
     {"Web_Page", "www.five.com"}},
    {{"Addr3_Line1", "30 Pine Rd"}, {"Web_Page", "WWW.PAT.COM"}},
    {{"Addr1_Line1", "15 Oak Ave"}, {"Addr1_City", "Springfield"}, {"Email_Address1", "PAT@example.com"}},
};

using CI = ContactInfo;
// The two flags party() derives: Person is a person but no client, PersonClient is both,
// FirmClient is a client but no person. The cases that look for an address use the client kinds.
enum class Kind { Person, PersonClient, FirmClient };

// Sets the named members through pointers to member, so a case lists just the values that matter
// to it. Key and name stay unset here; the test fills both from the case's name, and a call
// without them would not search for that name.
ContactInfo party(Kind kind, std::initializer_list<std::pair<std::string CI::*, const char*>> fields) {
    ContactInfo ci;
    ci.isPerson = kind != Kind::FirmClient;
    ci.isClient = kind != Kind::Person;
    for (const auto& [field, value] : fields) ci.*field = value;
    return ci;
}

struct SameNameCall {
    ContactInfo ci;  // its key and name are the case's name
    // Expected: the number of the key ("Name (n)", 0 the name itself), the
    // address number and phone field 1.
    int key;
    int16_t addrNo = 0;
    std::string phoneFld1 = "Work_Phone";
};

// Calls made one after the other against the same eight contacts, so a later call sees what an
// earlier one merged or added. The final count tells the two outcomes apart: 8 means a stored
// contact was taken, 9 that one was added.
struct SameNameCase {
    const char* what;
    const char* name;
    // Clients of different groups, one after the other.
    std::vector<SameNameCall> calls;
    int contacts;  // the name's contacts afterwards
};

// Each case stores the eight contacts afresh under its own name, then searches that name. The
// order of the keys matters: a contact with a lower number that shares a value in the wrong field
// must be passed over, and the first that truly matches must win over later ones.
TEST_F(ContactFindTest, AmongManyContactsOfOneNameTheFirstSamePartyIsTaken) {
    // For Ames/Pat, number 4 has the address but mobile phone 555-0144 instead of 555-0115, so
    // number 5 is taken through its second block, "15 OAK AVE", giving address number 2. For
    // Bell/Pat, number 4 has 555-0166 as home phone, which does not count as a business phone;
    // number 5 has it as "(555) 0166" in Work_Phone2. For Dale Works, number 5 has other business
    // phones, while number 6 has none to contradict 555-0300.
    const SameNameCase cases[] = {
        {"a client at the address of the sixth's second block; the fifth's mobile phone differs",
         "Ames/Pat",
         {{party(Kind::PersonClient,
                 {{&CI::addrLine1, "15 Oak Ave"}, {&CI::city, "Springfield"}, {&CI::phone4, "555-0115"}}),
           5, 2}},
         8},
        {"a business phone the sixth has as second business phone, the fifth as home phone",
         "Bell/Pat",
         {{party(Kind::Person, {{&CI::phone1, "555-0166"}}), 5, 0, "Work_Phone2"}},
         8},
        {"an e-mail address of the sixth and the eighth, then the home phone merged into the sixth",
         "Cole/Pat",
         {{party(Kind::Person, {{&CI::phone3, "555-0199"}, {&CI::email, "Pat@Example.com"}}), 5},
          {party(Kind::Person, {{&CI::phone3, "555 0199"}}), 5}},
         8},
        {"a web page alone takes the first contact with a web page, even another one",
         "Dunn/Pat",
         {{party(Kind::Person, {{&CI::webPage, "www.pat.com"}}), 5}},
         8},
        {"a firm at the sixth's and seventh's third block; its business phones differ from the sixth's",
         "Dale Works",
         {{party(Kind::FirmClient, {{&CI::addrLine1, "30 Pine Rd"}, {&CI::phone1, "555-0300"}}), 6, 3}},
         8},
        {"a firm without an address takes the name's first key, its phone beside the business phone there",
         "Eton Works",
         {{party(Kind::FirmClient, {{&CI::phone1, "555-0300"}}), 0, 0, "Work_Phone2"}},
         8},
        {"a person without phone, e-mail address or web page takes the name's first key",
         "Fry/Pat",
         {{party(Kind::Person, {}), 0}},
         8},
        {"a mobile phone the fifth alone shares, beside a home phone none has",
         "Ivy/Pat",
         {{party(Kind::Person, {{&CI::phone3, "555-0888"}, {&CI::phone4, "555-0144"}}), 4}},
         8},
        {"a client at an address none has gets a new key",
         "Gale/Pat",
         {{party(Kind::PersonClient, {{&CI::addrLine1, "99 Nowhere Ln"}, {&CI::phone4, "555-0115"}}), 8, 2}},
         9},
        {"a person none shares a value with gets a new key, found by the next client's e-mail address",
         "Hart/Pat",
         {{party(Kind::Person, {{&CI::phone3, "555-0777"}, {&CI::email, "nobody@x.com"}}), 8},
          {party(Kind::Person, {{&CI::email, "NOBODY@x.com"}}), 8}},
         9},
    };
    for (const SameNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // makeUniqueRelPtyKey() gives the plain name for 0 and "Name (k)" above it, so the
        // position in kEightOfOneName is also the number a case expects.
        for (size_t k = 0; k < kEightOfOneName.size(); ++k)
            store({ContactSelector::makeUniqueRelPtyKey(c.name, int(k)).c_str(), kEightOfOneName[k]});
        // One builder for the name, as in a pass over the client file.
        ContactConvObj selector(contacts_.get(), nullptr, nullptr);
        selector.clientId = "  C1";
        // Unlike run(), this loop does not call addToUsedRelPtyMap(), because the calls stand for
        // clients of different groups. In the Cole/Pat case the second call finds number 5 by home
        // phone 555 0199, which the first call merged there; number 4 has that number as its fax.
        for (size_t i = 0; i < c.calls.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            ContactInfo ci = c.calls[i].ci;
            ci.key = ci.name = c.name;
            ContactSelector::RelPtyResult res;
            EXPECT_NE(selector.getRelPtyRecord(ci, &res, false), 0u);
            // Expected keys go through the same function as the stored ones. A new contact takes
            // the next free number: with 0 to 7 in use, Gale/Pat and Hart/Pat get 8.
            EXPECT_EQ(res.rpKey, ContactSelector::makeUniqueRelPtyKey(c.name, c.calls[i].key));
            EXPECT_EQ(res.addrNo, c.calls[i].addrNo);
            EXPECT_EQ(res.phoneFld[0], c.calls[i].phoneFld1);
        }
        EXPECT_EQ(countKeysFrom(c.name), c.contacts);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// The three spellings differ in the case of ASCII letters and so share one entry. Adding 7, 3 and
// 7 again leaves 7, 3: a repeated number is dropped and the order of first adding is kept, not
// sorted.
TEST(RelPtyCacheTest, KeysIgnoreCaseAndNumbersAreKeptOnceInOrder) {
    RelPtyCache cache;
    cache.add("Caf\xE9/Ann", 7);
    cache.add("CAF\xE9/ANN", 3);
    cache.add("caf\xE9/ann", 7);
    // The vector starts with a foreign number to prove that lookup() replaces its content instead
    // of appending. The failed lookup below must likewise leave it empty, so a caller cannot go on
    // with numbers of an earlier key.
    std::vector<uint32_t> seqs{99};
    ASSERT_TRUE(cache.lookup("Caf\xE9/aNN", seqs));
    EXPECT_EQ(seqs, (std::vector<uint32_t>{7, 3}));
    // Only ASCII letters fold: an accented capital is another key.
    EXPECT_FALSE(cache.lookup("CAF\xC9/ANN", seqs));
    EXPECT_TRUE(seqs.empty());
}

}  // namespace

// The contact rules: names into keys and display names, cleaning and
// comparison of values, phones, e-mail slots and address blocks against a
// stored contact, and the alternative keys of parties sharing a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/contact.h"
#include "rules/contactbuild.h"
#include "rules/contactrules.h"
#include "rules_fixtures.h"

namespace {

using Values = std::vector<std::pair<const char*, std::string>>;

// Each row goes through setKey and trim on a new ContactInfo, so the expected texts are the joint
// result of both calls. The client and contact names decide the key, display name and
// organization; the id matters only where no name can be had.
TEST(ContactInfoTest, ClientAndContactNamesGiveKeyNameAndOrganization) {
    struct Case {
        const char* id;
        const char* client;
        const char* contact;
        bool clientFlag;
        const char* key;
        const char* name;
        const char* organization;
        // The opposite of clientFlag in each row. It tells the contact from the client and does
        // not depend on the name: the client "Doe/Jane" gives false although the slash marks a
        // last and first name.
        bool isPerson;
    };
    // A client name with a slash is turned for display and leaves the organization empty; one
    // without a slash fills all three. A leading star on the contact is dropped, and "*same" in
    // either case takes the client's own name. An empty contact or a lone star gives no key but
    // keeps the organization. With no client name the key is built from the id without its leading
    // blanks, so "   77" gives "Conversion/77".
    const Case cases[] = {
        // the client itself
        {"100", "Doe/Jane", "", true, "Doe/Jane", "Jane Doe", "", false},
        {"100", "Acme Corp", "", true, "Acme Corp", "Acme Corp", "Acme Corp", false},
        {"100", "  Doe / Jane ", "", true, "Doe / Jane", "Jane Doe", "", false},
        {"   77", "", "", true, "Conversion/77", "", "", false},
        // the contact person
        {"100", "Acme Corp", "Mary Jones", false, "Jones/Mary", "Mary Jones", "Acme Corp", true},
        {"100", "Acme Corp", "*Mary Jones", false, "Jones/Mary", "Mary Jones", "Acme Corp", true},
        {"100", "Acme Corp", "*same", false, "Acme Corp", "Acme Corp", "Acme Corp", true},
        {"100", "Doe/Jane", "*SAME", false, "Doe/Jane", "Jane Doe", "", true},
        {"100", "Acme Corp", "", false, "", "", "Acme Corp", true},
        {"100", "Acme Corp", "*", false, "", "", "Acme Corp", true},
        {"100", "Acme Corp", "John Q. Smith Jr.", false, "Smith Jr./John Q.", "John Q. Smith Jr.",
         "Acme Corp", true},
        {"100", "", "*Same", false, "Conversion/100", "", "", true},
    };
    for (const Case& c : cases) {
        ContactInfo ci;
        ci.setKey(c.id, c.client, c.contact, c.clientFlag);
        ci.trim();
        SCOPED_TRACE(std::string(c.client) + " | " + c.contact);
        EXPECT_EQ(ci.key, c.key);
        EXPECT_EQ(ci.name, c.name);
        EXPECT_EQ(ci.organization, c.organization);
        EXPECT_EQ(ci.isClient, c.clientFlag);
        EXPECT_EQ(ci.isPerson, c.isPerson);
    }
}

TEST(ContactInfoTest, NamesTurnBetweenFirstLastAndLastFirst) {
    // The last word becomes the last name, and a suffix stays with the word before it: "John Q.
    // Smith jr." splits into "Smith jr." and "John Q.". A single word, even "Sr.", has nothing to
    // split off and stays whole. A name that already holds a slash comes back unchanged, so
    // converting twice does no harm. The accented letters are single bytes above 127.
    const std::pair<const char*, const char*> lastFirst[] = {
        {"John Smith", "Smith/John"},
        {"John Smith Sr.", "Smith Sr./John"},
        {"John Q. Smith jr.", "Smith jr./John Q."},
        {"  John   Smith  ", "Smith/John"},
        {"Sr.", "Sr."},
        {"Smith", "Smith"},
        {"Smith/John", "Smith/John"},
        {"Ren\xE9 Fran\xE7ois", "Fran\xE7ois/Ren\xE9"},
        {"", ""},
    };
    for (const auto& [in, out] : lastFirst) EXPECT_EQ(ContactInfo::makeLastFirstName(in), out) << in;
    // The slash alone decides: the part behind it moves to the front and blanks around it go.
    // Without a slash the text is taken as a plain name and left in its order.
    const std::pair<const char*, const char*> firstLast[] = {
        {"Smith/John", "John Smith"},
        {"Smith /  John", "John Smith"},
        {"Acme Corp", "Acme Corp"},
        {"Smith Jr./John Q.", "John Q. Smith Jr."},
    };
    for (const auto& [in, out] : firstLast) EXPECT_EQ(ContactInfo::makeFirstLastName(in), out) << in;
}

TEST(ContactInfoTest, CleaningDropsSeparatorsAndFoldsBlanks) {
    // With an empty drop set, leading blanks go and each inner run shrinks to one, but a trailing
    // run still leaves one blank, as in "Oak Road ". When the drop set itself holds a blank, no
    // blank survives. The x before an extension is not in the set, so it stays.
    const struct {
        const char* in;
        const char* drop;
        const char* out;
    } cases[] = {
        {"  Oak   Road ", "", "Oak Road "},
        {"Oak  Road", "", "Oak Road"},
        {"(555) 123-4567", " ()-./\\", "5551234567"},
        {"555.123/45\\67", " ()-./\\", "5551234567"},
        {"1234567 x12", " ()-./\\", "1234567x12"},
        {"", "", ""},
        {"  a", nullptr, "  a"},  // no drop set: left as it is
    };
    for (const auto& c : cases) {
        // The function edits its argument in place, so it gets a copy of the row's text.
        std::string text = c.in;
        ContactSelector::cleanupFieldValue(text, c.drop);
        EXPECT_EQ(text, c.out) << c.in;
    }
    EXPECT_TRUE(ContactSelector::isBlankPhoneNumber(""));
    EXPECT_TRUE(ContactSelector::isBlankPhoneNumber(" (--) ./\\"));
    EXPECT_FALSE(ContactSelector::isBlankPhoneNumber("  0 "));
    // Null counts as not blank, so a false result does not prove that there is a text to read.
    EXPECT_FALSE(ContactSelector::isBlankPhoneNumber(nullptr));

    ContactInfo ci;
    // A phone without a digit is emptied by trim, while a real one loses only its outer blanks and
    // keeps its hyphen.
    ci.phone1 = " ( ) - ";
    ci.phone2 = " 555-1234 ";
    ci.email = " a@b.c ";
    ci.city = "  Springfield ";
    ci.trim();
    EXPECT_EQ(ci.phone1, "");
    EXPECT_EQ(ci.phone2, "555-1234");
    EXPECT_EQ(ci.email, "a@b.c");
    EXPECT_EQ(ci.city, "Springfield");
}

TEST(ContactInfoTest, AlternativeKeysNeverExceedFiftyCharacters) {
    const std::string fifty(50, 'K');
    // A key of 50 bytes above 127 except for the last, to show that the cut counts single bytes
    // for accented letters too.
    std::string accented(48, '\xE9');
    accented = "\xC9" + accented + "Z";  // 50 single-byte characters
    const struct {
        std::string key;
        int n;
        std::string out;
    } cases[] = {
        {"Smith/John", 0, "Smith/John"},
        {"Smith/John", 1, "Smith/John (1)"},
        {"Smith/John", 12, "Smith/John (12)"},
        {fifty, 0, fifty},
        {fifty, 3, std::string(46, 'K') + " (3)"},
        {fifty, 10, std::string(45, 'K') + " (10)"},
        {accented, 3, accented.substr(0, 46) + " (3)"},
    };
    for (const auto& c : cases) {
        // Number 0 returns the key as it is. Otherwise the suffix is kept whole and the key is
        // shortened to make room: " (3)" takes 4 characters and leaves 46, " (10)" takes 5 and
        // leaves 45.
        const std::string key = ContactSelector::makeUniqueRelPtyKey(c.key, c.n);
        EXPECT_EQ(key, c.out) << c.n;
        EXPECT_LE(key.size(), 50u);
    }
}

// ---- comparisons against a stored contact

class ContactCompareTest : public rulestest::RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        contacts_ = std::make_unique<ContactFileObj>(0);
        // A fatal failure here ends SetUp before the selector exists; the test body is then
        // skipped, and TearDown copes with the null pointer.
        ASSERT_TRUE(contacts_->isOpen());
        selector_ = std::make_unique<ContactConvObj>(contacts_.get(), nullptr, nullptr);
    }
    void TearDown() override {
        // The selector was given a plain pointer to the contact file, so it goes before the file
        // does, and the base fixture is taken down last.
        selector_.reset();
        contacts_.reset();
        RulesTest::TearDown();
    }
    // Adds a contact and leaves it current.
    void stored(const Values& values) {
        CtRecObj& r = *contacts_->rec();
        r.initializeRecord();
        // The counter makes each key distinct, so one test can store several contacts. The first
        // is "Key 1", which the key search test relies on.
        r.fldRef("RP_Key").cvtFromStr(("Key " + std::to_string(++added_)).c_str());
        for (const auto& [field, value] : values) r.fldRef(field).cvtFromStr(value.c_str());
        // A failure returns from this helper only; the calling test goes on.
        ASSERT_TRUE(contacts_->addRecordPF());
    }

    std::unique_ptr<ContactFileObj> contacts_;
    std::unique_ptr<ContactConvObj> selector_;
    int added_ = 0;
};

TEST_F(ContactCompareTest, ValuesComparedWithAndWithoutMerge) {
    stored({{"Addr1_Line1", "Oak  Road"}, {"Addr1_City", ""}});
    // The results are codes: 1 when ours is empty, 2 when only the stored value is empty and ours
    // can fill it, 4 when equal, 8 when they conflict. Without merge only 4 and 8 remain, so two
    // empty values are equal and one empty value is a conflict. Letter case and runs of blanks do
    // not count: "oak road" equals "Oak  Road".
    const struct {
        const char* ours;
        const char* field;
        int merge;
        int noMerge;
    } cases[] = {
        {"oak road", "Addr1_Line1", 4, 4},   {"Elm Road", "Addr1_Line1", 8, 8},
        {"Springfield", "Addr1_City", 2, 8}, {"", "Addr1_City", 1, 4},
        {"", "Addr1_Line1", 1, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selector_->compareFields(c.ours, c.field), c.merge) << c.ours << " " << c.field;
        EXPECT_EQ(selector_->compareFieldsNoMerge(c.ours, c.field), c.noMerge) << c.ours << " " << c.field;
    }
}

TEST_F(ContactCompareTest, PhonesCompareWithoutSeparatorsAndWithExtensions) {
    stored({{"Work_Phone", "555.123.4567"}, {"Work_Fax", "1234567 x12"}, {"Home_Phone", ""}});
    // Both sides are stripped of separators first, and a given extension is joined to ours with an
    // x: "123-4567" and "12" become "1234567x12", which equals the stored "1234567 x12". An
    // extension may also stand in the phone text itself.
    const struct {
        const char* ours;
        const char* ext;
        const char* field;
        int result;
    } cases[] = {
        {"(555) 123-4567", "", "Work_Phone", 4}, {"555 123 4568", "", "Work_Phone", 8},
        {"123-4567x12", "", "Work_Fax", 4},      {"123-4567", "12", "Work_Fax", 4},
        {"123-4567", " - ", "Work_Fax", 8},  // a blank extension is not appended
        {"555-0000", "", "Home_Phone", 2},       {"", "", "Work_Phone", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selector_->comparePhoneFields(c.ours, c.ext, c.field, nullptr), c.result) << c.ours;
    // A phone made only of separators is emptied and then counts as ours empty.
    ContactInfo ci;
    ci.phone1 = "(  ) -";
    ci.trim();
    EXPECT_EQ(selector_->comparePhoneFields(ci.phone1, "", "Work_Phone", nullptr), 1);
}

TEST_F(ContactCompareTest, AddressFindsTheEqualBlock) {
    stored({{"Addr1_Line1", "1 Elm Street"},
            {"Addr1_City", "Springfield"},
            {"Addr2_Line1", "9 Oak  Road"},
            {"Addr2_City", "shelbyville"},
            {"Addr2_State", "IL"}});
    // The result is the number of the matching block, -1 when none matches and 0 when we have no
    // address at all. Unlike the merging comparison, an empty field of ours does not pass against
    // a filled one.
    const struct {
        const char* line1;
        const char* city;
        const char* state;
        int16_t block;
    } cases[] = {
        {"1 Elm Street", "Springfield", "", 1},  {"9 oak road", "Shelbyville", "IL", 2},
        {"9 Oak Road", "Shelbyville", "", -1},  // the state differs
        {"2 Elm Street", "Springfield", "", -1}, {"", "", "", 0},
    };
    for (const auto& c : cases) {
        ContactInfo ci;
        ci.addrLine1 = c.line1;
        ci.city = c.city;
        ci.state = c.state;
        EXPECT_EQ(selector_->getAddressNumberFromRelPty(ci), c.block) << c.line1;
    }
}

TEST_F(ContactCompareTest, PhonesEmailAndWebPageJoinIntoOneResult) {
    struct Case {
        const char* what;
        Values stored;
        ContactInfo ours;
        // The codes of the single comparisons joined by OR. Each row leaves some of our values
        // empty, so 1 is present throughout. A differing web page adds no 8, though a web page
        // that fills an empty field does add 2.
        int result;
        std::array<std::string_view, 4> fields;
        // The e-mail slot from 1 to 3, or 0 when all are taken by other addresses. An equal
        // address wins over an earlier free slot: slot 3 is chosen although slot 2 is empty. With
        // no e-mail of ours it is 1.
        int16_t emailNo;
    };
    // The target field for each phone. Only the first entry moves, to Work_Phone2, when Work_Phone
    // holds another number and the second is free. If both are taken it stays Work_Phone, so the 8
    // in the result must be heeded.
    const std::array<std::string_view, 4> plain{"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};
    const std::array<std::string_view, 4> second{"Work_Phone2", "Work_Fax", "Home_Phone", "Cellular_Phone"};
    auto info = [](const char* p1, const char* email, const char* web) {
        ContactInfo ci;
        ci.phone1 = p1;
        ci.email = email;
        ci.webPage = web;
        return ci;
    };
    const Case cases[] = {
        {"nothing of ours", {{"Work_Phone", "1"}, {"Email_Address1", "a@x"}}, info("", "", ""), 1, plain, 1},
        {"web conflict alone", {{"Web_Page", "www.a"}}, info("", "", "www.b"), 1, plain, 1},
        {"equal phone", {{"Work_Phone", "555-1"}}, info("5551", "", ""), 4 | 1, plain, 1},
        {"phone into Work_Phone2", {{"Work_Phone", "555-1"}}, info("555-2", "", ""), 2 | 1, second, 1},
        {"both business phones taken",
         {{"Work_Phone", "555-1"}, {"Work_Phone2", "555-3"}},
         info("555-2", "", ""),
         8 | 1,
         plain,
         1},
        {"e-mail into the free slot",
         {{"Email_Address1", "a@x"}, {"Email_Address3", "c@x"}},
         info("", "new@x", ""),
         2 | 1,
         plain,
         2},
        {"e-mail found in slot 3",
         {{"Email_Address1", "a@x"}, {"Email_Address3", "NEW@x"}},
         info("", "new@x", ""),
         4 | 1,
         plain,
         3},
        {"no slot for the e-mail",
         {{"Email_Address1", "a@x"}, {"Email_Address2", "b@x"}, {"Email_Address3", "c@x"}},
         info("", "new@x", ""),
         8 | 1,
         plain,
         0},
        {"web page fills", {}, info("", "", "www.a"), 2 | 1, plain, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rows stay in the file; the comparison sees this row's contact because adding
        // leaves it current.
        stored(c.stored);
        ContactSelector::RelPtyResult res;
        EXPECT_EQ(selector_->compareRelPtyPhoneFields(c.ours, res), c.result);
        EXPECT_EQ(res.phoneFld, c.fields);
        EXPECT_EQ(res.emailNo, c.emailNo);
    }
}

TEST_F(ContactCompareTest, KeySearchOnlyOnTheContactKeyIndex) {
    stored({});
    EXPECT_EQ(selector_->searchRelPty("Key 1"), 1);
    // The search does not switch the index itself: the key that was just found is reported as
    // absent until the right index is selected again.
    contacts_->setIndex(2);
    EXPECT_EQ(selector_->searchRelPty("Key 1"), 0);
}

}  // namespace

namespace {

// A contact file that refuses one key, as a full disk or a record check would.
class RefusingContactFile : public ContactFileObj {
public:
    using ContactFileObj::ContactFileObj;
    bool addRecordPF() override {
        // The key is read from the record buffer at the moment of adding, and null is ruled out
        // before a string is built from it.
        const char* key = rec()->fldRef("RP_Key").cvtToStr();
        if (key && std::string(key) == "Ray/Rob") {
            setLastError(2);
            return false;
        }
        return ContactFileObj::addRecordPF();
    }
};

TEST_F(ContactCompareTest, AFailedAddLeavesNoKeyAndOneErrorLine) {
    stored({});  // "Key 1" stays in the record buffer
    RefusingContactFile refusing(0);
    // Declared after the file it points to, so it is destroyed first. It gets the log, unlike the
    // fixture's selector, because the error line is checked below.
    ContactConvObj selector(&refusing, nullptr, &log());
    selector.clientId = "  C7";
    ContactInfo ray;
    ray.key = "Ray/Rob";
    ray.name = "Rob Ray";
    ray.isPerson = true;
    ContactSelector::RelPtyResult res;
    EXPECT_EQ(selector.getRelPtyRecord(ray, &res, false), 0u);
    EXPECT_EQ(res.rpKey, "");
    EXPECT_EQ(res.addrNo, -1);
    // A copy that differs in the key alone, so the refusal must have come from the key. The same
    // selector and result object are used again to show that the failure leaves nothing behind.
    ContactInfo ann = ray;
    ann.key = "Ann/Ray";
    EXPECT_NE(selector.getRelPtyRecord(ann, &res, false), 0u);
    EXPECT_EQ(res.rpKey, "Ann/Ray");
    EXPECT_EQ(log().errorCount, 1);
    log().writeSummary();
    int mentions = 0;
    // One line must name both the client and the refused key, so that the loss can be traced. More
    // than one may do so; the single error is checked by the counter.
    for (const std::string& line : logLines())
        if (line.find("C7") != std::string::npos && line.find("Ray/Rob") != std::string::npos) ++mentions;
    EXPECT_GE(mentions, 1);
}

}  // namespace

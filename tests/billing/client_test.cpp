// The billing client and contact layouts: their documented fixed parts,
// fields, computed and mirrored fields, indexes and titles, and both files
// created from the program's definitions, read back through every index, with
// the stored definitions equal to fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "billing/client.h"
#include "billing/contact.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/flddef.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// The length is compared as the segment stores it, not with the width of the field: the NAME
// segment is 51 long although the field is 55, and CLIENT_ID is listed with 0.
struct SegCase {
    const char* field;
    int32_t length;
};
struct IndexCase {
    bool duplicates;
    bool compressed;
    std::vector<SegCase> segs;
};

// Compares every index with its expected row, and also requires it to be unnamed, unconditional
// and ascending in all segments. The assertions on the counts come before the subscripts they
// protect. They leave only this helper, so a test that calls it carries on after a failure.
void expectIndexes(const FileDefObj& def, const std::vector<IndexCase>& want) {
    ASSERT_EQ(def.indexCount(), int32_t(want.size()));
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("index " + std::to_string(k + 1));
        const IndexDefObj& index = def.indexes()[k];
        EXPECT_TRUE(index.name.empty());
        EXPECT_EQ(index.duplicateSw(), want[k].duplicates);
        EXPECT_EQ(index.compressSw(), want[k].compressed);
        EXPECT_FALSE(index.conditionalSw());
        ASSERT_EQ(index.segs.size(), want[k].segs.size());
        for (size_t s = 0; s < index.segs.size(); ++s) {
            EXPECT_EQ(index.segs[s].fldName, want[k].segs[s].field);
            EXPECT_EQ(index.segs[s].length, want[k].segs[s].length);
            EXPECT_EQ(index.segs[s].descending, 0);
        }
    }
}

// The names of the fields that carry an attribute, in definition order.
std::vector<std::string> namesWith(const FileDefObj& def, uint32_t attrib) {
    // Fields are numbered from 1 to fieldCount() inclusive. The test is for a shared bit, so a
    // mask of several attributes would match fields that carry just one of them.
    std::vector<std::string> out;
    for (int32_t i = 1; i <= def.fieldCount(); ++i)
        if (def.getFldDefByDefault(i)->attribs & attrib) out.push_back(def.getFldDefByDefault(i)->name);
    return out;
}

// A file through the plain record layer over a program definition.
class PlainFile : public CtFileObj {
public:
    // The record is built only when the file opened. Callers must assert isOpen() before using
    // put(), text() or rec(), because otherwise there is no record behind them.
    PlainFile(const char* name, FileDefObj& def, uint32_t flags = 0) {
        def_ = &def;
        openFile(name, flags);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    // The pointer is cleared and the record freed here, while the file object is still whole, so
    // the base destructor doesn't meet a pointer to a freed record.
    ~PlainFile() override {
        rec_ = nullptr;
        own_.reset();
    }
    void put(const char* field, const std::string& text) { rec_->fldRef(field).cvtFromStr(text.c_str()); }
    std::string text(const char* field) { return rec_->fldRef(field).cvtToStr(); }
    // The values of a field in the order of an index.
    std::vector<std::string> inOrder(int index, const char* field) {
        // The chosen index stays selected and the position is at the end of it when this returns.
        // A later stepRecord(CT_FIRST) therefore starts from the first record of that index, not
        // of index 1.
        std::vector<std::string> out;
        setIndex(index);
        for (bool more = stepRecord(CT_FIRST); more; more = stepRecord(CT_NEXT)) out.push_back(text(field));
        return out;
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

class ClientLayoutTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        // A full copy of the globals, because the title test changes the client prompt in them.
        // TearDown() writes the whole copy back so that the prompt doesn't reach other tests.
        savedWB_ = globalsWB();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    void TearDown() override {
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    GlobalVarsWB savedWB_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ClientLayoutTest, TheClientLayoutHasItsDocumentedFieldsFixedPartAndIndexes) {
    const ClientFileDefObj& def = clientFileDef();
    EXPECT_TRUE(def.extHdrSw);
    ASSERT_EQ(def.fieldCount(), 157);
    EXPECT_EQ(def.getFldDefByDefault(1)->name, "CLIENT_ID");
    EXPECT_EQ(def.getFldDefByDefault(157)->name, "_SKIP_LEDG_DFIC_SW");
    // The fixed part ends with the last field: _SKIP_LEDG_DFIC_SW is one byte at offset 1907,
    // which makes 1908.
    EXPECT_EQ(def.recLen, 1908);
    // The two e-mail and two web-page fields live in the variable part, in
    // this order.
    EXPECT_EQ(def.varFldCount, 4);
    const struct {
        const char* name;
        int32_t type;
        int32_t length;
        // For these four fields the offset is a running number from 1 to 4, not a byte position as
        // it is for the fixed fields below.
        int32_t offset;  // the place in the variable part
    } variable[] = {{"EMAIL_ADDRESS", EMAILADDR, 101, 1},
                    {"Web_Page", URLTEXT, 1024, 2},
                    {"Alt_Email_Address", EMAILADDR, 101, 3},
                    {"Alt_Web_Page", URLTEXT, 1024, 4}};
    for (const auto& v : variable) {
        SCOPED_TRACE(v.name);
        const FldDefObj* f = def.getFldDef(v.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, v.type);
        EXPECT_EQ(f->length, v.length);
        EXPECT_EQ(f->offset, v.offset);
    }
    // Fields whose place and width the rest of the layout hangs on.
    const struct {
        const char* name;
        int32_t type;
        int32_t length;
        int32_t offset;
    } fixed[] = {
        {"CLIENT_ID", CLIENTID, 13, 48},
        {"NAME", RELPTY, 55, 61},
        {"CONTACT", RELPTY, 55, 116},
        {"ALPHA_SEARCH", ALPHATEXT, 17, 171},
        {"Client_Full_Name", ALPHATEXT, 51, 188},
        {"Addr_No", SHORTVAL, 2, 290},
        {"Phone1", PHONENO, 32, 543},
        {"Cellular_Phone", PHONENO, 32, 767},
        {"DESC", ALPHATEXT, 51, 1092},
        {"HOURLY_RATE", DOUBLEVAL, 8, 1306},
        {"PRIM_TKPR", TKPR, 2, 1314},
        {"CATEGORY", CATNO, 2, 1320},
        {"PDF_PASSWORD", ALPHATEXT, 65, 1509},
        {"_SKIP_LEDG_DFIC_SW", BOOLVAL, 1, 1907},
    };
    // Offsets follow from the widths before them: CLIENT_ID at 48 with 13 bytes puts NAME at 61,
    // its 55 bytes put CONTACT at 116, and another 55 put ALPHA_SEARCH at 171. A changed width or
    // an inserted field thus shows up in everything after it.
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.name);
        const FldDefObj* d = def.getFldDef(f.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, f.type);
        EXPECT_EQ(d->length, f.length);
        EXPECT_EQ(d->offset, f.offset);
    }
    for (const char* money : {"BUDGET_AMOUNT", "FUND_BALANCE", "_FUND_FIN_CHG_DUE"})
        EXPECT_EQ(def.getFldDef(money)->decimals, 2) << money;
    EXPECT_EQ(def.getFldDef("LEVEL_HOURLY_RATE9")->decimals, 2);

    using V = std::vector<std::string>;
    EXPECT_EQ(namesWith(def, FLD_EXPR_VIRTUAL),
              (V{"Client_Full_Name", "Contact_Full_Name", "ADDR1", "ADDR2", "ADDR3", "CITY", "STATE", "ZIP",
                 "COUNTRY", "Phone1", "Phone2", "Phone3", "Phone4", "EMAIL_ADDRESS", "Web_Page", "Phone",
                 "Fax_Phone", "Home_Phone", "Cellular_Phone"}));
    // The two attributes must go together: a computed field that lacked the stored mark, or the
    // reverse, would make the lists differ.
    EXPECT_EQ(namesWith(def, FLD_EXPR_VIRTUAL), namesWith(def, FLD_STORED_VIRTUAL));
    // A secured client, or one with Addr_No 4, takes its own Alt_City. Otherwise the name of a
    // contact field is put together and evaluated: Addr_No 2 gives Name:Addr2_City and 3 gives
    // Name:Addr3_City, while every other value falls back to Name:Addr1_City.
    EXPECT_EQ(def.getFldDef("CITY")->expr,
              "iff$(SECURE_CLIENT OR Addr_No=4, Alt_City, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
              "iff$(Addr_No=2, '2', '1')) + '_City'))");
    // The secured case is tested first, so such a client never reaches the contact. For the others
    // Phone3_Src holds the name of the contact field to read, and a blank one gives an empty phone
    // without evaluating anything.
    EXPECT_EQ(def.getFldDef("Phone3")->expr,
              "iff$(SECURE_CLIENT, Alt_Home_Phone, iff$(isblank(Phone3_Src), '', eval$('Contact:' + "
              "Phone3_Src)))");
    const V mirrored = namesWith(def, FLD_MIRROR);
    EXPECT_EQ(mirrored.size(), 40u);
    for (const char* name :
         {"CLIENT_ID", "NAME", "Addr_No", "Alt_Web_Page", "LOCATION", "SECURE_CLIENT", "QB_INTEGRATION"})
        EXPECT_NE(std::find(mirrored.begin(), mirrored.end(), name), mirrored.end()) << name;
    for (const char* name : {"DK_INTEGRATION", "PROGRESS_BILLING", "FUND_BALANCE", "ADDR1"})
        EXPECT_EQ(std::find(mirrored.begin(), mirrored.end(), name), mirrored.end()) << name;

    // Every index is closed by CLIENT_ID except the first, which is CLIENT_ID itself. Two clients
    // with the same name or timekeeper therefore still have different keys, and no index has to
    // allow duplicates.
    expectIndexes(def, {{false, false, {{"CLIENT_ID", 0}}},
                        {false, false, {{"ALPHA_SEARCH", 0}, {"CLIENT_ID", 0}}},
                        {false, false, {{"PRIM_TKPR", 0}, {"CLIENT_ID", 0}}},
                        {false, false, {{"SEC_TKPR", 0}, {"CLIENT_ID", 0}}},
                        {false, false, {{"ORIG_TKPR", 0}, {"CLIENT_ID", 0}}},
                        {false, false, {{"NAME", 51}, {"SECURE_CLIENT", 0}, {"CLIENT_ID", 0}}},
                        {false, false, {{"CONTACT", 51}, {"SECURE_CLIENT", 0}, {"CLIENT_ID", 0}}}});

    // The interface marks, set through names of another case.
    std::vector<std::string> marked1, marked2;
    // Both lists are gathered in definition order and compared whole, so a mark on a field too
    // many fails just like a missing one. The two marks are independent: CLIENT_ID and
    // FUND_BALANCE carry only the second.
    for (int32_t i = 1; i <= def.fieldCount(); ++i) {
        const FldDefObj* f = def.getFldDefByDefault(i);
        if (f->apiInfoSw) marked1.push_back(f->name);
        if (f->apiInfo2Sw) marked2.push_back(f->name);
    }
    EXPECT_EQ(marked1, (V{"Alt_Addr1",          "Alt_Addr2",          "Alt_Addr3",
                          "Alt_City",           "Alt_State",          "Alt_Zip",
                          "Alt_Country",        "Alt_Work_Phone",     "Alt_Work_Fax",
                          "Alt_Home_Phone",     "Alt_Cellular_Phone", "Alt_Email_Address",
                          "Alt_Web_Page",       "FEE_REFERENCE_NUM",  "COST_REFERENCE_NUM",
                          "PYMT_REFERENCE_NUM", "LEDG_REFERENCE_NUM", "FUND_REFERENCE_NUM",
                          "STATEMENT_NUM",      "QBEditSeq",          "QBListID",
                          "DK_INTEGRATION"}));
    EXPECT_EQ(marked2, (V{"CLIENT_ID", "FUND_BALANCE"}));
}

// An empty prompt falls back to "Client"; any other is taken as it stands, including its capitals.
TEST_F(ClientLayoutTest, TheClientTitleIsTheClientPromptInForce) {
    const struct {
        const char* prompt;
        const char* title;
    } cases[] = {{"", "Client"}, {"Matter", "Matter"}, {"CLIENT", "CLIENT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        globalsWB().gvClientPrompt = c.prompt;
        // A new definition for each case, made after the prompt is set. The title is fixed when
        // the definition is built, so the shared one from clientFileDef() could not follow the
        // changes.
        ClientFileDefObj def;
        def.staticFileInit();
        EXPECT_EQ(def.fileDesc, c.title);
    }
}

TEST_F(ClientLayoutTest, TheContactLayoutHasItsDocumentedFieldsFixedPartAndIndexes) {
    const ContactFileDefObj& def = contactFileDef();
    EXPECT_FALSE(def.extHdrSw);
    ASSERT_EQ(def.fieldCount(), 67);
    EXPECT_EQ(def.recLen, 1652);
    EXPECT_EQ(def.varFldCount, 5);
    const struct {
        // The position counted from 1. Looking fields up by number instead of name makes the table
        // check their order as well.
        int no;
        const char* name;
        const char* label;
        int32_t type;
        int32_t length;
    } fields[] = {
        {1, "RP_Key", "Contact ID", RELPTY, 55},
        {2, "Name", "Full Name", ALPHATEXT, 51},
        {6, "Addr_No", "Default Address No", SHORTVAL, 2},
        {31, "Addr3_Country", "Addr3 Country", ALPHATEXT, 21},
        {32, "Assistant_Phone", "Assistant Phone", PHONENO, 32},
        {33, "Work_Phone", "Business Phone", PHONENO, 32},
        {35, "Work_Fax", "Business Fax", PHONENO, 32},
        {43, "Cellular_Phone", "Mobile Phone", PHONENO, 32},
        {50, "TTY_TDD_Phone", "TTY/TDD Phone", PHONENO, 32},
        {51, "Email_Address1", "E-mail Address 1", EMAILADDR, 101},
        {54, "Addr1", "Address 1", ALPHATEXT, 36},
        {64, "Phone4", "Phone 4", PHONENO, 32},
        {65, "Web_Page", "Web Page", URLTEXT, 1024},
        {66, "Comments", "Comments", MEMOTEXT, 45001},
        {67, "DK_Integration", "Docketra Integration", BOOLVAL, 1},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const FldDefObj* d = def.getFldDefByDefault(f.no);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->name, f.name);
        EXPECT_EQ(d->desc, f.label);
        EXPECT_EQ(d->type, f.type);
        EXPECT_EQ(d->length, f.length);
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(namesWith(def, FLD_EXPR_VIRTUAL), (V{"Addr1", "Addr2", "Addr3", "City", "State", "Zip",
                                                   "Country", "Phone1", "Phone2", "Phone3", "Phone4"}));
    EXPECT_EQ(namesWith(def, FLD_EXPR_VIRTUAL), namesWith(def, FLD_STORED_VIRTUAL));
    // The same choice as in the client layout, but within the contact's own fields and without a
    // fourth address: Addr_No 2 gives Addr2_Zip, 3 gives Addr3_Zip, and anything else, 4 included,
    // gives Addr1_Zip.
    EXPECT_EQ(def.getFldDef("Zip")->expr,
              "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Zip')");
    EXPECT_EQ(def.getFldDef("Phone2")->expr, "iff$(isblank(Phone2_Src), '', eval$(Phone2_Src))");
    // Everything but the computed fields and the integration switch is mirrored.
    EXPECT_EQ(namesWith(def, FLD_MIRROR).size(), 55u);
    EXPECT_FALSE(def.getFldDef("DK_Integration")->mirrorSw());
    EXPECT_EQ(def.getFldDef("DK_Integration")->apiInfoSw, 1);
    // Stops before field 67, DK_Integration, the only one that carries the mark. The loop after it
    // runs to 67 because no field at all may be required.
    for (int32_t i = 1; i < 67; ++i) EXPECT_EQ(def.getFldDefByDefault(i)->apiInfoSw, 0) << i;
    for (int32_t i = 1; i <= 67; ++i) EXPECT_FALSE(def.getFldDefByDefault(i)->requiredSw()) << i;

    // The contact key alone identifies a record, so its index refuses duplicates. The organization
    // index has no key segment after it and must allow them, since several contacts can share an
    // organization.
    expectIndexes(def, {{false, true, {{"RP_Key", 51}}}, {true, false, {{"Organization", 51}}}});
}

TEST_F(ClientLayoutTest, ClientsAndContactsAreFoundThroughEveryIndexAndTheStoredLayoutsAreTheProgramOnes) {
    {
        // The inner block closes this file before the same file is opened again by name further
        // down.
        PlainFile clients("w9client", clientFileDef());
        ASSERT_TRUE(clients.isOpen());
        // id, alpha search, primary, secondary, originating timekeeper, name, contact, secured
        const struct {
            const char* id;
            const char* alpha;
            int prim, sec, orig;
            const char* name;
            const char* contact;
            const char* secure;
        } rows[] = {{"300.01", "BAKER", 2, 9, 5, "Baker/Ann", "Zed/Zoe", "N"},
                    {"100.01", "CARTER", 7, 1, 3, "Carter/Bob", "Young/Yan", "N"},
                    {"200.01", "ADAMS", 4, 5, 8, "Baker/Ann", "Xu/Xin", "Y"}};
        // The rows are added neither in id order nor in that of most other keys, so an index that
        // merely returned the order of adding would be caught.
        for (const auto& r : rows) {
            clients.rec()->initializeRecord();
            clients.put("CLIENT_ID", r.id);
            clients.put("ALPHA_SEARCH", r.alpha);
            clients.put("PRIM_TKPR", std::to_string(r.prim));
            clients.put("SEC_TKPR", std::to_string(r.sec));
            clients.put("ORIG_TKPR", std::to_string(r.orig));
            clients.put("NAME", r.name);
            clients.put("CONTACT", r.contact);
            clients.put("SECURE_CLIENT", r.secure);
            // The address lies in the variable part of the record and differs in length between
            // the rows, so the records are not all of one size.
            clients.put("Alt_Email_Address", std::string("billing@") + r.alpha + ".example");
            ASSERT_TRUE(clients.addRecordPF()) << r.id;
        }
        using V = std::vector<std::string>;
        // Each row follows from the data above. The primary timekeepers 2, 4 and 7 give 300, 200,
        // 100. For the name index two clients are both Baker/Ann, and the secured switch comes
        // next in the key: N sorts before Y, so 300.01 precedes 200.01 although its id is higher.
        const V byIndex[] = {
            {"100.01", "200.01", "300.01"},  // id
            {"200.01", "300.01", "100.01"},  // alpha search
            {"300.01", "200.01", "100.01"},  // primary
            {"100.01", "200.01", "300.01"},  // secondary
            {"100.01", "300.01", "200.01"},  // originating
            {"300.01", "200.01", "100.01"},  // name, then secured
            {"200.01", "100.01", "300.01"},  // contact
        };
        for (int k = 1; k <= 7; ++k) {
            std::vector<std::string> ids = clients.inOrder(k, "CLIENT_ID");
            // The id comes back as formatted text, which can be padded with blanks in front. They
            // are removed so that the ids compare with the plain ones above.
            for (std::string& id : ids) id.erase(0, id.find_first_not_of(' '));
            EXPECT_EQ(ids, byIndex[k - 1]) << "index " << k;
        }
        ASSERT_TRUE(clients.stepRecord(CT_FIRST));
        // The loop left index 7 selected, so this is the first record by contact. The search is
        // anchored at position 0, which makes it a test of how the text begins, whichever client
        // it belongs to.
        EXPECT_EQ(clients.text("Alt_Email_Address").rfind("billing@", 0), 0u);
    }
    {
        PlainFile contacts("w9cntact", contactFileDef(), CT_OPEN_VARLEN);
        ASSERT_TRUE(contacts.isOpen());
        const struct {
            const char* key;
            const char* org;
        } rows[] = {{"Baker/Ann", "Mill Co"}, {"Adams/Al", "Acme"}, {"Carter/Bob", "Mill Co"}};
        for (const auto& r : rows) {
            contacts.rec()->initializeRecord();
            contacts.put("RP_Key", r.key);
            contacts.put("Organization", r.org);
            // Longer than the whole fixed part of 1652 bytes, so the text can come back complete
            // only through the variable part.
            contacts.put("Comments", std::string(2000, 'c'));
            ASSERT_TRUE(contacts.addRecordPF()) << r.key;
        }
        using V = std::vector<std::string>;
        EXPECT_EQ(contacts.inOrder(1, "RP_Key"), (V{"Adams/Al", "Baker/Ann", "Carter/Bob"}));
        // Two contacts share "Mill Co" and both must be listed. Baker/Ann was added before
        // Carter/Bob and is expected first.
        EXPECT_EQ(contacts.inOrder(2, "RP_Key"), (V{"Adams/Al", "Baker/Ann", "Carter/Bob"}));
        EXPECT_EQ(contacts.inOrder(2, "Organization"), (V{"Acme", "Mill Co", "Mill Co"}));
        ASSERT_TRUE(contacts.stepRecord(CT_FIRST));
        EXPECT_EQ(contacts.text("Comments"), std::string(2000, 'c'));
    }
    // Forgets the definitions kept from earlier opens, so that the ones compared below have to
    // come from the files.
    genericFileDefMap().clearAll();
    const struct {
        const char* file;
        int32_t fixedPart;
        std::unique_ptr<FileDefObj> fresh;
    } stored[] = {{"w9client", 1908, std::make_unique<ClientFileDefObj>()},
                  {"w9cntact", 1652, std::make_unique<ContactFileDefObj>()}};
    // Each file is opened by name with no definition given, and what it reports is compared with
    // one built here from the program's class. DEF_UNCHANGED means that the layout written into
    // the file at creation lost or altered nothing that the comparison looks at.
    for (const auto& s : stored) {
        SCOPED_TRACE(s.file);
        s.fresh->staticFileInit();
        GenericCtFileObj file(s.file, nullptr, 0);
        ASSERT_TRUE(file.isOpen());
        ASSERT_NE(file.fileDef(), nullptr);
        EXPECT_EQ(file.fileDef()->recLen, s.fixedPart);
        EXPECT_EQ(file.fileDef()->compareToNew(*s.fresh), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

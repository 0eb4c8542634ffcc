// Opening practice-management files by (area of practice, file number), the
// lookup files a definition opens, the contact-category list kept in a data
// file, and which fields are withheld for secured clients.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqsysfiles.h"
#include "practice_fixtures.h"
#include "settings/hvuser.h"

namespace practicetest {
namespace {

// Opens practice files by area and number and checks which class, file number or side file comes
// back. Whole files go through newKQFileObj, lookup fields through a definition's openLUFile, and
// the withholding rule through KQFileObj::isFldForSecureClient, which needs no open file. The
// fixture appends two files to area 0 of the catalogue, and the tests address them as 21 and 22,
// so the order of the two appends matters. Errors are collected in handler_.reports.
class KQFactoryTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        // The number given to KQSysLUFileDefObj must equal the entry's position in area 0: this
        // one lands at 21, the next at 22. With flags 9 file 21 opens as KQSysLUFileObj; with
        // 0x19, which is 9 plus the bit 0x10, file 22 opens as KQCaseRelFileObj.
        catalog_->areas[0].files.push_back({"COURTS", "Courts", 9, std::make_unique<KQSysLUFileDefObj>(21)});
        catalog_->areas[0].files.push_back(
            {"MATTERS", "Matters", 0x19, std::make_unique<KQCaseRelFileDefObj>()});
    }
};

TEST_F(KQFactoryTest, TheFactoryOpensTheClassOfEachNumber) {
    struct Case {
        const char* label;
        int32_t aop;
        int32_t no;
        std::function<bool(CtFileObj*)> isExpected;
    };
    const Case cases[] = {
        {"client (stand-in)", 0, KQ_FILE_CLIENT,
         [](CtFileObj* f) { return dynamic_cast<StandInClientFile*>(f); }},
        {"contact category", 0, KQ_FILE_RELLNK,
         [](CtFileObj* f) { return dynamic_cast<KQRPLinkFileObj*>(f); }},
        {"record history", 0, KQ_FILE_AUDIT, [](CtFileObj* f) { return dynamic_cast<KQAuditFileObj*>(f); }},
        {"user file", 0, KQ_FILE_USER, [](CtFileObj* f) { return dynamic_cast<UserFileObj*>(f); }},
        {"flags exactly 9", 0, 21, [](CtFileObj* f) { return dynamic_cast<KQSysLUFileObj*>(f); }},
        {"other file of area 0", 0, 22,
         [](CtFileObj* f) {
             // The class alone would not tell this file from another KQCaseRelFileObj, so the area
             // and number it took on are compared too.
             auto* k = dynamic_cast<KQCaseRelFileObj*>(f);
             return k && k->aopNo() == 0 && k->fileNo() == 22;
         }},
        {"file of area 1", 1, 0,
         [](CtFileObj* f) {
             auto* k = dynamic_cast<KQCaseRelFileObj*>(f);
             return k && k->aopNo() == 1 && k->kqFileName() == "WILLS";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<CtFileObj> file = newKQFileObj(c.aop, c.no, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->isOpen());
        EXPECT_TRUE(c.isExpected(file.get()));
        // Files not derived from KQFileObj skip the clone check. Comparing typeid demands exactly
        // the same class, where a dynamic_cast would also accept a derived one.
        if (auto* kq = dynamic_cast<KQFileObj*>(file.get())) {
            std::unique_ptr<CtFileObj> twin(kq->clone(0));
            ASSERT_NE(twin, nullptr);
            EXPECT_EQ(typeid(*twin), typeid(*file));
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
    // A shipped number whose file class is not there opens nothing and says so.
    KQShippedFile fee = setKQShippedFile(KQ_FILE_FEE, {});
    EXPECT_EQ(newKQFileObj(0, KQ_FILE_FEE, 0), nullptr);
    // setKQShippedFile returned the former entry, which goes back before the ASSERT below: a
    // failing ASSERT leaves the function, and the emptied entry would stay registered for later
    // tests.
    setKQShippedFile(KQ_FILE_FEE, std::move(fee));
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2005);
}

// The type decides along with the number: with lookup number 0, CLIENTID opens the client file but
// AOPID opens nothing.
TEST_F(KQFactoryTest, ALookupFieldOpensTheFileOfItsType) {
    auto* def = dynamic_cast<KQFileDefObj*>(catalog_->aopFileDef(1, 0));
    ASSERT_NE(def, nullptr);
    struct Case {
        int32_t type;
        int32_t lookupNo;
        int32_t expectedFile;  // -1: none
    };
    const Case cases[] = {
        {CLIENTID, 0, KQ_FILE_CLIENT},
        {RELPTY, 6, KQ_FILE_RELATE},
        {SYSLU, 21, 21},
        {AOPID, 0, -1},
        {USERID, KQ_FILE_USER, -1},
        {CLIENTID, 23, -1},  // beyond area 0
        {TKPR, 8, KQ_FILE_EMPL},
        {TCODE, 10, KQ_FILE_TCODE},
        {LOCATIONID, 12, KQ_FILE_LOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.lookupNo);
        std::unique_ptr<CtLookupFileObj> file(def->openLUFile(c.type, c.lookupNo, nullptr));
        if (c.expectedFile < 0) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        auto* kq = dynamic_cast<KQFileObj*>(file.get());
        ASSERT_NE(kq, nullptr);
        EXPECT_EQ(kq->fileNo(), c.expectedFile);
    }
    // Opening no file is an ordinary answer here; the rows that expect none leave no report
    // either.
    EXPECT_TRUE(handler_.reports.empty());
}

// RPCatList reads without an argument and replaces the whole list with one, so the second write
// leaves "Judge" and not all three names.
TEST_F(KQFactoryTest, TheContactCategoryListLivesInTheDataFile) {
    KQCaseRelFileObj matters(0, 22, 0);
    EXPECT_EQ(matters.RPCatList(), "");
    matters.RPCatList("Expert|Witness");
    matters.RPCatList("Judge");
    // A second object on the same file, so the value cannot come from a member of matters.
    KQCaseRelFileObj again(0, 22, 0);
    EXPECT_EQ(again.RPCatList(), "Judge");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQFactoryTest, MirrorLinkCountAndAuditModeSwitch) {
    ScopedStandIn fees(KQ_FILE_FEE, "Fee",
                       {{.name = "Flag", .desc = "Flag", .type = CHARVAL},
                        {.name = "Zero", .desc = "Zero", .type = LONGVAL},
                        {.name = "Mirror_Seq_No", .desc = "Mirror", .type = LONGVAL}},
                       {{.name = "Mirror",
                         .desc = "Mirror",
                         .attribs = IDX_DUPLICATES,
                         .segs = {{"Flag"}, {"Zero"}, {"Mirror_Seq_No"}}}});
    catalog_->renewDef(KQ_FILE_FEE);
    auto file = newKQFileObj(0, KQ_FILE_FEE, 0);
    auto* kq = dynamic_cast<KQFileObj*>(file.get());
    ASSERT_NE(kq, nullptr);
    struct Row {
        int flag;
        const char* zero;
        const char* mirror;
    };
    // Counted: flag 0, zero 0, any link from 0 up.
    for (const Row& row : {Row{0, "0", "5"}, Row{0, "0", "0"}, Row{0, "0", "1000000"}, Row{0, "1", "2"},
                           Row{1, "0", "3"}, Row{0, "0", "-4"}}) {
        CtRecObj& r = *kq->rec();
        r.initializeRecord();
        // The flag is the character with that code, not a digit: 1 becomes the byte 0x01, and 0
        // gives an empty string.
        const char flag[2] = {char(row.flag), 0};
        r.fldRef("Flag").cvtFromStr(flag);
        r.fldRef("Zero").cvtFromStr(row.zero);
        r.fldRef("Mirror_Seq_No").cvtFromStr(row.mirror);
        ASSERT_TRUE(kq->addRecordPF());
    }
    // Of the six rows, links 5, 0 and 1000000 qualify; zero 1, flag 1 and link -4 break one
    // condition apiece, which leaves 3.
    kq->setIndex(1);
    EXPECT_EQ(kq->mirSeqNoCount(), 3);

    // The audit file is opened by the first mode that needs it, so an open audit file does not
    // show that auditing is on.
    EXPECT_EQ(kq->auditFile(), nullptr);
    kq->setAuditMode(KQ_AUDIT_CHANGE_LOG);
    ASSERT_NE(kq->auditFile(), nullptr);
    kq->setAuditMode(KQ_AUDIT_NONE);
    EXPECT_NE(kq->auditFile(), nullptr);  // never closed once open
    EXPECT_TRUE(handler_.reports.empty());
}

// The rule takes area and number apart from the record, so the last row can pass the same client
// record under area 1 and show that the area matters.
TEST_F(KQFactoryTest, FieldsWithheldForSecuredClients) {
    TableDef billTo("BillTo",
                    {{.name = "Contact", .desc = "Contact", .type = RELPTY, .length = 55},
                     {.name = "Contact_Lookup_Sw", .desc = "Lookup", .type = BOOLVAL},
                     {.name = "Other", .desc = "Other", .type = RELPTY, .length = 55}},
                    {}, false);
    billTo.staticFileInit();
    KQRecObj bill(billTo, nullptr);
    bill.initializeRecord();
    auto client = catalog_->aopFileDef(0, 0);
    client->staticFileInit();
    KQRecObj cl(*client, nullptr);
    cl.initializeRecord();
    struct Case {
        const char* label;
        int32_t aop;
        int32_t no;
        KQRecObj* rec;
        const char* field;
        const char* switchText;  // Secure_Client or Contact_Lookup_Sw
        bool expected;
    };
    const Case cases[] = {
        {"secured client's name", 0, KQ_FILE_CLIENT, &cl, "Name", "Y", true},
        {"secured client's contact", 0, KQ_FILE_CLIENT, &cl, "Contact", "Y", true},
        {"open client's name", 0, KQ_FILE_CLIENT, &cl, "Name", "N", false},
        {"secured client's id", 0, KQ_FILE_CLIENT, &cl, "Client_ID", "Y", false},
        {"bill-to contact, free text", 0, KQ_FILE_BILLTO, &bill, "Contact", "N", true},
        {"bill-to contact, looked up", 0, KQ_FILE_BILLTO, &bill, "Contact", "Y", false},
        {"bill-to other contact", 0, KQ_FILE_BILLTO, &bill, "Other", "N", false},
        {"other area", 1, KQ_FILE_CLIENT, &cl, "Name", "Y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One text column serves two switches with opposite sense: "Y" in Secure_Client withholds
        // the client's fields, while "N" in Contact_Lookup_Sw, meaning free text, withholds the
        // bill-to contact.
        c.rec->fldRef(c.rec == &cl ? "Secure_Client" : "Contact_Lookup_Sw").cvtFromStr(c.switchText);
        const FldDefObj* fd = c.rec->getFileDef()->searchFldName(c.field);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(KQFileObj::isFldForSecureClient(c.aop, c.no, *c.rec, *fd), c.expected);
    }
}

}  // namespace
}  // namespace practicetest

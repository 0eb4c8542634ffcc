// The practice-management record base: record texts, import values, record
// copies and assignment, and the first codes new fee and cost records take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/wbglobals.h"
#include "practice/kqrec.h"
#include "practice_fixtures.h"

namespace practicetest {
namespace {

class KQRecTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        kqGet1stTcode(' ', true);
    }
};

TEST_F(KQRecTest, RecordTextsNameTheKeyFieldsAndCutLongDescriptions) {
    TableDef feeDef("Fee",
                    {{.name = "Client_ID", .desc = "Client ID", .type = CLIENTID},
                     {.name = "Date", .desc = "Date", .type = DATEVAL},
                     {.name = "Description", .desc = "Description", .type = MEMOTEXT, .length = 4096}},
                    {}, false);
    feeDef.staticFileInit();
    KQFeeRecObj fee(nullptr, &feeDef);
    fee.initializeRecord();
    fee.fldRef("Client_ID").cvtFromStr("100");
    fee.fldRef("Date").cvtFromStr("03/04/2026");
    const std::string longText(150, 'd');
    fee.fldRef("Description").cvtFromStr(longText.c_str());
    const std::string id = fee.fldRef("Client_ID").cvtToStr();
    EXPECT_EQ(fee.recInfoMsg(), "\r\nClient ID: " + id + "\r\nDate: " + text(fee, "Date") +
                                    "\r\nDescription: " + std::string(97, 'd') + "...\r\n");
    fee.fldRef("Description").cvtFromStr(std::string(100, 'e').c_str());
    EXPECT_NE(fee.recInfoMsg().find("Description: " + std::string(100, 'e') + "\r\n"), std::string::npos);

    TableDef tkprDef("Timekeeper",
                     {{.name = "Empl", .desc = "Timekeeper", .type = SHORTVAL},
                      {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 31}},
                     {});
    tkprDef.staticFileInit();
    KQTkprRecObj tkpr(nullptr, &tkprDef);
    tkpr.initializeRecord();
    tkpr.fldRef("Empl").cvtFromStr("12");
    tkpr.fldRef("Name").cvtFromStr("Ada Lee");
    EXPECT_EQ(tkpr.recInfoMsg(), "\r\nTimekeeper #: 12\r\nTimekeeper Name: Ada Lee\r\n");
    KQBillToRecObj billTo(nullptr, &tkprDef);
    EXPECT_EQ(billTo.recInfoMsg(), "");
}

TEST_F(KQRecTest, ImportValuesCopiesAndAssignment) {
    TableDef def("Client Related",
                 {{.name = "Client_ID", .desc = "Client ID", .type = CLIENTID},
                  {.name = "Kept", .desc = "Kept", .type = ALPHATEXT, .length = 21, .defaultText = "dflt"},
                  {.name = "Skipped",
                   .desc = "Skipped",
                   .type = ALPHATEXT,
                   .length = 21,
                   .attribs = 0x10000,
                   .defaultText = "fresh"}},
                 {}, false);
    def.staticFileInit();
    KQRecObj a(def, nullptr);
    a.initializeRecord();
    EXPECT_EQ(text(a, "Kept"), "dflt");  // defaults applied
    a.fldRef("Client_ID").cvtFromStr("100");
    a.importFields["CLIENT_ID"] = "IMPORTED";
    EXPECT_EQ(a.getImportField("client_id"), "IMPORTED");
    EXPECT_EQ(a.getImportField("Kept"), "dflt");

    KQRecObj source(def, nullptr);
    source.initializeRecord();
    source.fldRef("Client_ID").cvtFromStr("200");
    source.fldRef("Kept").cvtFromStr("from source");
    source.fldRef("Skipped").cvtFromStr("not wanted");
    KQRecObj copy(def, nullptr);
    copy.initializeRecord();
    copy.fldRef("Skipped").cvtFromStr("changed");
    copy.copyRecord(source, 0x1);
    EXPECT_EQ(text(copy, "Kept"), "from source");
    EXPECT_EQ(text(copy, "Skipped"), "fresh");  // new record: its default
    copy.copyRecord(source, 0);
    EXPECT_EQ(text(copy, "Skipped"), "not wanted");

    // Assignment carries import mode and merges the import values.
    source.importSw = 1;
    source.importFields["KEPT"] = "x";
    copy.importFields["OTHER"] = "y";
    copy = source;
    EXPECT_EQ(copy.importSw, 1);
    EXPECT_EQ(copy.importFields, (std::map<std::string, std::string>{{"KEPT", "x"}, {"OTHER", "y"}}));
    EXPECT_EQ(text(copy, "Client_ID"), text(source, "Client_ID"));
    copy.initializeRecord();
    EXPECT_EQ(copy.importSw, 0);
    EXPECT_TRUE(copy.importFields.empty());
}

TEST_F(KQRecTest, FirstTransactionCodeByKind) {
    ScopedStandIn tcodes(KQ_FILE_TCODE, "Transaction Code",
                         {{.name = "Tcode", .desc = "Tcode", .type = SHORTVAL},
                          {.name = "Tcode_Type", .desc = "Type", .type = SHORTVAL},
                          {.name = "Exp_Adv_Fee_Type", .desc = "Kind", .type = ALPHATEXT, .length = 3}},
                         {{.name = "Tcode", .desc = "Tcode", .segs = {{"Tcode"}}}});
    catalog_->renewDef(KQ_FILE_TCODE);
    {
        auto file = newKQFileObj(0, KQ_FILE_TCODE, 0);
        ASSERT_NE(file, nullptr);
        struct Row {
            const char* tcode;
            const char* type;
            const char* kind;
        };
        for (const Row& row :
             {Row{"3", "2", "F"}, Row{"5", "0", "E"}, Row{"7", "5", "F"}, Row{"9", "0", "A"}}) {
            CtRecObj& r = *file->rec();
            r.initializeRecord();
            r.fldRef("Tcode").cvtFromStr(row.tcode);
            r.fldRef("Tcode_Type").cvtFromStr(row.type);
            r.fldRef("Exp_Adv_Fee_Type").cvtFromStr(row.kind);
            ASSERT_TRUE(file->addRecordPF());
        }
    }
    struct Case {
        char kind;
        int16_t expected;
    };
    // Type 2 is passed over; 'C' takes an expense or advance, ' ' the first.
    for (const Case& c : {Case{'F', 7}, Case{'C', 5}, Case{' ', 5}, Case{'A', 9}, Case{'X', 1}}) {
        SCOPED_TRACE(c.kind);
        kqGet1stTcode(' ', true);
        EXPECT_EQ(kqGet1stTcode(c.kind, false), c.expected);
    }
    EXPECT_EQ(kqGet1stTcode('F', true), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQRecTest, FirstTimekeeperAndCategory) {
    ScopedStandIn cats(KQ_FILE_CAT, "Category",
                       {{.name = "Category_Number", .desc = "Category", .type = SHORTVAL}},
                       {{.name = "Cat", .desc = "Cat", .segs = {{"Category_Number"}}}});
    ScopedStandIn tkprs(KQ_FILE_EMPL, "Timekeeper",
                        {{.name = "Empl", .desc = "Timekeeper", .type = SHORTVAL}},
                        {{.name = "Empl", .desc = "Empl", .segs = {{"Empl"}}}});
    catalog_->renewDef(KQ_FILE_CAT);
    catalog_->renewDef(KQ_FILE_EMPL);
    EXPECT_EQ(kqGet1stCategory(true), 1);  // no category yet
    {
        auto file = newKQFileObj(0, KQ_FILE_CAT, 0);
        for (const char* no : {"4", "2"}) {
            file->rec()->initializeRecord();
            file->rec()->fldRef("Category_Number").cvtFromStr(no);
            ASSERT_TRUE(file->addRecordPF());
        }
        auto empl = newKQFileObj(0, KQ_FILE_EMPL, 0);
        for (const char* no : {"3", "6", "8"}) {
            empl->rec()->initializeRecord();
            empl->rec()->fldRef("Empl").cvtFromStr(no);
            ASSERT_TRUE(empl->addRecordPF());
        }
    }
    EXPECT_EQ(kqGet1stCategory(false), 1);  // the answer is kept until refreshed
    EXPECT_EQ(kqGet1stCategory(true), 2);

    GlobalVarsThreadWB* wb = getGlobalVarsThreadWB();
    const GlobalVarsThreadWB saved = *wb;
    wb->gvTkprRestricted = 1;
    wb->gvAllowedTkpr[0] = 8;
    wb->gvAllowedTkpr[1] = 6;
    EXPECT_EQ(kqGet1stTimekeeper(true), 6);  // the first the user may use
    wb->gvTkprRestricted = 0;
    EXPECT_EQ(kqGet1stTimekeeper(false), 6);
    EXPECT_EQ(kqGet1stTimekeeper(true), 3);
    *wb = saved;

    globalsKQ().gvTkprRestricted = 1;
    globalsKQ().gvAllowedTkpr[0] = 6;
    EXPECT_TRUE(kqTimekeeperAccess(6));
    EXPECT_TRUE(kqTimekeeperAccess(0));
    EXPECT_FALSE(kqTimekeeperAccess(3));
    globalsKQ().gvTkprRestricted = 0;
    EXPECT_TRUE(kqTimekeeperAccess(3));
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
}  // namespace practicetest

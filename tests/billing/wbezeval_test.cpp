// The billing evaluator: client-id fields and the numbered phone kinds get the
// billing symbols, every other field the record table's own; a prefix is
// added once per set; and a billing record's computed field is evaluated
// through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "billing/wbezeval.h"
#include "billing/wbfiledef.h"
#include "billing/contact.h"
#include "billing_fixtures.h"
#include "raw_file.h"
#include "expressions/ctsymbol.h"
#include "files/hvfileutil.h"
#include "records/ctrec.h"
#include "records/lookupfile.h"
#include "records/deftable.h"
#include "records/flddef.h"

namespace {

using namespace billingtest;

class PhoneDef : public WBFileDefObj {
public:
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "CLIENT_ID", .desc = "Client", .type = CLIENTID},
            {.name = "MAIN_CLIENT", .desc = "Main Client", .type = CLIENTID},
            {.name = "phone2_src", .desc = "Phone 2 Kind", .type = ALPHATEXT, .length = 21},
            {.name = "PHONE4_SRC", .desc = "Phone 4 Kind", .type = ALPHATEXT, .length = 21},
            {.name = "Phone5_Src", .desc = "Not a kind", .type = ALPHATEXT, .length = 21},
            {.name = "Phone1_Src", .desc = "Numbered", .type = SHORTVAL},
            {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 31},
            {.name = "LABEL",
             .desc = "Label",
             .type = ALPHATEXT,
             .length = 61,
             .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
             .expr = "NAME + \" (\" + CLIENT_ID + \")\""},
        };
        addFieldTable(*this, fields);
    }
};

// A client's name as billing computes it: a secured client's from its own
// text, any other's from its contact.
class NamedDef : public WBFileDefObj {
public:
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "SECURE_CLIENT", .desc = "Secure Client", .type = BOOLVAL},
            {.name = "NAME", .desc = "Client Name", .type = RELPTY},
            {.name = "FULL_NAME",
             .desc = "Full Name",
             .type = ALPHATEXT,
             .length = 51,
             .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
             .expr = "iff$(SECURE_CLIENT, FWDCLNAM$(Name), Name:Name)"},
            {.name = "ORG_SW",
             .desc = "Organisation",
             .type = SHORTVAL,
             .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
             .expr = "iff(SECURE_CLIENT, 7, Name:Org_Sw + 2)"},
        };
        addFieldTable(*this, fields);
    }
};

class WBEzEvalTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        def_.staticFileInit();
        rec_ = std::make_unique<CtLookupRecObj>(def_, nullptr);
        rec_->initializeRecord();
    }
    PhoneDef def_;
    std::unique_ptr<CtLookupRecObj> rec_;
};

TEST_F(WBEzEvalTest, ClientIdsAndPhoneKindsGetTheBillingSymbols) {
    enum Kind { BillingCaseId, PhoneKind, Base };
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"CLIENT_ID", BillingCaseId},
        {"MAIN_CLIENT", BillingCaseId},
        {"Phone2_Src", PhoneKind},
        {"phone4_src", PhoneKind},
        {"Phone5_Src", Base},
        {"Phone1_Src", Base},
        {"NAME", Base},
    };
    WBRecSymbolTable table("", nullptr, rec_.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbol* s = table.find(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(dynamic_cast<WBSymbol_CaseId*>(s) != nullptr, c.kind == BillingCaseId);
        EXPECT_EQ(dynamic_cast<CtSymbol_PhoneSrc*>(s) != nullptr, c.kind == PhoneKind);
        if (c.kind == BillingCaseId) {
            EXPECT_EQ(s->rwType(), 11);
        }
    }
    // A phone kind that names no contact phone reads as a work phone.
    rec_->fldRef("phone2_src").cvtFromStr("Something");
    rec_->fldRef("PHONE4_SRC").cvtFromStr("Home_Fax");
    std::string text;
    table.find("Phone2_Src")->getValue(text);
    EXPECT_EQ(text, "Work_Phone");
    table.find("PHONE4_SRC")->getValue(text);
    EXPECT_EQ(text, "Home_Fax");
}

TEST_F(WBEzEvalTest, APrefixIsAddedOncePerSetAndComputedFieldsEvaluateThroughIt) {
    WBEzEval eval;
    EXPECT_EQ(eval.addFile("C", nullptr, nullptr), nullptr);
    SymbolTable* first = eval.addFile("C", nullptr, rec_.get());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<WBRecSymbolTable*>(first), nullptr);
    EXPECT_EQ(eval.addFile("C", nullptr, rec_.get()), nullptr);

    rec_->fldRef("CLIENT_ID").cvtFromStr("100.01");
    rec_->fldRef("NAME").cvtFromStr("Smith");
    ASSERT_TRUE(eval.parseExpression("C:NAME + \"/\" + C:CLIENT_ID", true));
    ASSERT_TRUE(eval.evaluate());
    EXPECT_EQ(eval.getStringValue(), "Smith/" + std::string(rec_->fldRef("CLIENT_ID").cvtToStr()));

    // A billing record's own computed field, through the evaluator its
    // definition makes.
    rec_->updateVirtBufs();
    EXPECT_EQ(std::string(rec_->fldRef("LABEL").cvtToStr()),
              "Smith (" + std::string(rec_->fldRef("CLIENT_ID").cvtToStr()) + ")");
}

TEST_F(WBEzEvalTest, OnlyTheLookupThatRunsFailsWhileItsFileIsMissing) {
    ASSERT_FALSE(hvFileExists("w9cntact.dat"));
    NamedDef def;
    def.staticFileInit();
    // The lookup entries a file of the definition makes when it opens.
    std::string errText;
    def.openLUFiles(true, &errText);
    CtLookupRecObj rec(def, nullptr);
    auto compute = [&](const char* secured) {
        rec.initializeRecord();
        rec.fldRef("SECURE_CLIENT").cvtFromStr(secured);
        rec.fldRef("NAME").cvtFromStr("Smith/John");
        rec.updateVirtBufs();
        return std::make_pair(std::string(rec.fldRef("FULL_NAME").cvtToStr()),
                              std::string(rec.fldRef("ORG_SW").cvtToStr()));
    };
    // No contact file: the secured client's branch reads no contact.
    EXPECT_EQ(compute("Y"), std::make_pair(std::string("John Smith"), std::string("7")));
    // The branch that reads the contact finds none, as for an unknown key.
    EXPECT_EQ(compute("N"), std::make_pair(std::string(""), std::string("2")));
    // Once the contact file is there, the same record reads through it.
    RawFile(contactFileDef(), "w9cntact").add({{"RP_Key", "Smith/John"}, {"Name", "John Q. Smith"}, {"Org_Sw", "Y"}});
    EXPECT_EQ(compute("N"), std::make_pair(std::string("John Q. Smith"), std::string("3")));
    EXPECT_EQ(compute("Y"), std::make_pair(std::string("John Smith"), std::string("7")));
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

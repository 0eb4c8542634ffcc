// The record layer's evaluator over real files: expressions that read a
// record's fields and follow its lookups, ASSIGN storing into fields as their
// types keep values, and computed fields written with their expression's value
// through the evaluator a definition makes for its records.
#include "expressions/recevaluator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expressions/parser.h"
#include "expressions/recsymtable.h"
#include "rec_fixtures.h"

namespace {

class RecEvaluatorTest : public rectest::RecordsTest {
protected:
    // The result text of the expression, or "error <code>".
    static std::string run(RecEzEval& ev, const std::string& text) {
        if (!ev.parseExpression(text.c_str(), true)) return "error " + std::to_string(ev.parseErrorCode());
        std::unique_ptr<FldParsedExpr> program = ev.grabEvalRecSet();
        if (!program || !ev.evaluate(program.get())) return "no result";
        std::string out = ev.getStringValue();
        ev.freeStack();
        return out;
    }
    struct Case {
        std::string expression;
        std::string result;
    };
    static void check(RecEzEval& ev, const std::vector<Case>& cases) {
        for (const Case& c : cases) EXPECT_EQ(run(ev, c.expression), c.result) << c.expression;
    }
    CtFileObj* clientFile() { return dynamic_cast<CtFileObj*>(fld("Client_ID")->getFilePtr()); }
};

TEST_F(RecEvaluatorTest, ExpressionsReadTheRecordsFieldsAndFollowItsLookups) {
    RecEzEval ev;
    CtRecEvaluator& asRecords = ev;
    asRecords.addFile("", &rec());
    set("Name", "Smith");
    set("Amount", "1234.5");
    set("Client_ID", "C100");
    set("Open_Date", "01/01/2000");
    set("Count", "-3");
    set("Billable", "Y");
    set("Initial", "Q");
    set("Start_Time", "");
    check(ev, {
                  {"Name", "Smith"},
                  {"Amount * 2", "2469.0000"},
                  {"Initial + Name", "QSmith"},
                  {"Open_Date + 1", "2451546.0000"},
                  {"Billable + Count", "-2.0000"},
                  {"Start_Time", "4294967295.0000"},
                  {"Client_ID", "C100"},
                  {"Client_ID:Name", "Acme & Sons"},
                  {"client_id:CLIENT_ID:name", "Acme & Sons"},
                  {"Client_ID:Balance + Amount", "2469.0000"},
                  {"Client_ID:Since", "2453434.0000"},
                  {"Client_ID:Call_Time", "47109000.0000"},
                  {"Nope", "error " + std::to_string(PE_UNDEFINED_NAME)},
                  {"Client_ID:Nope", "error " + std::to_string(PE_UNDEFINED_NAME)},
                  {"Def_Desc", "error " + std::to_string(PE_UNDEFINED_NAME)},
              });
    // A client id that names no client: nothing to read through it.
    for (const char* id : {"NOPE", ""}) {
        set("Client_ID", id);
        check(ev, {
                      {"Client_ID:Name", ""},
                      {"Client_ID:Balance", "0.0000"},
                      {"Client_ID:Since", "0.0000"},
                      {"Client_ID:Call_Time", "4294967295.0000"},
                  });
    }
}

TEST_F(RecEvaluatorTest, PrefixedAndGlobalTablesNameOtherFilesFields) {
    RecEzEval ev;
    SymbolTable* own = ev.addFile("", matter_.get(), nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(dynamic_cast<CtRecSymbolTable*>(own), nullptr);
    EXPECT_NE(ev.addFile("MAT", matter_.get(), nullptr), nullptr);
    // One table per prefix in a set, whatever the case; nothing without a file or a record.
    EXPECT_EQ(ev.addFile("mat", matter_.get(), nullptr), nullptr);
    EXPECT_EQ(ev.addFile("", nullptr, &rec()), nullptr);
    EXPECT_EQ(ev.addFile("OTHER", nullptr, nullptr), nullptr);
    CtFileObj* clients = clientFile();
    ASSERT_NE(clients, nullptr);
    ev.addGlobalFile("CL", clients);

    set("Name", "Smith");
    set("Client_ID", "C200");
    check(ev, {
                  {"MAT:Name + \"/\" + Name", "Smith/Smith"},
                  {"mat:client_id:desc", "No name"},
                  // The global table reads the client file's current record: the
                  // one the lookup just positioned.
                  {"CL:Desc", "No name"},
                  {"CL:Client_ID", "C200"},
              });
}

TEST_F(RecEvaluatorTest, AssignStoresAsTheFieldsTypeKeepsValuesAndTheSameExpressionReadsIt) {
    RecEzEval ev;
    ev.addFile("", &rec());
    set("Client_ID", "C100");
    const std::string forty(40, 'x');
    check(ev, {
                  // ASSIGN gives 1; the read after it sees what the field kept.
                  {"ASSIGN(Count, 70000.9) + Count", "4465.0000"},
                  {"ASSIGN(Total, -1.9) * 0 + Total", "-1.0000"},
                  {"ASSIGN(Amount, 2.345) * 0 + Amount", "2.3500"},
                  {"ASSIGN(Amount, -2.345) * 0 + Amount", "-2.3500"},
                  {"ASSIGN(Billable, 0.5) * 0 + Billable", "1.0000"},
                  {"ASSIGN(Notes, \"" + forty + "\") * 0 + LEN(Notes)", "30.0000"},
                  {"ASSIGN(Long_Notes, \"" + forty + "\") * 0 + LEN(Long_Notes)", "40.0000"},
                  {"ASSIGN(Open_Date, \"02/29/2024\") * 0 + Open_Date", "2460370.0000"},
                  {"IFF$(ASSIGN(Client_ID:Desc, \"Gadgets\"), Client_ID:Desc, \"\")", "Gadgets"},
              });
    EXPECT_EQ(text("Count"), "4464");
    EXPECT_EQ(text("Amount"), "-2.35");
    // Through a lookup that names no record nothing is stored.
    set("Client_ID", "NOPE");
    check(ev, {{"ASSIGN(Client_ID:Balance, 5) + Client_ID:Balance", "1.0000"}});
    set("Client_ID", "C100");
    check(ev, {{"Client_ID:Balance", "1234.5000"}});
}

// Fees whose amount, client name and label are computed.
std::vector<FldRow> feeFields() {
    return {
        {.name = "Code", .desc = "Fee", .type = ALPHATEXT, .length = 10},
        {.name = "Client_ID", .desc = "Client", .type = CLIENTID},
        {.name = "Hours", .desc = "Hours", .type = DOUBLEVAL, .decimals = 2},
        {.name = "Rate", .desc = "Rate", .type = MONEYVAL},
        {.name = "Amount",
         .desc = "Amount",
         .type = MONEYVAL,
         .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
         .expr = "Hours * Rate"},
        {.name = "Client_Name",
         .desc = "Client Name",
         .type = ALPHATEXT,
         .length = 40,
         .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
         .expr = "Client_ID:Name"},
        {.name = "Label",
         .desc = "Label",
         .type = ALPHATEXT,
         .length = 40,
         .attribs = FLD_EXPR_VIRTUAL,
         .expr = "Code + \" for \" + Client_ID:Desc"},
    };
}

TEST_F(RecEvaluatorTest, AComputedFieldIsWrittenWithItsExpressionsValue) {
    rectest::RecDef feeDef(sys_, feeFields(), {{.name = "Code", .segs = {{"Code"}}}});
    {
        rectest::LUFile fees(feeDef, "EXFEE");
        ASSERT_TRUE(fees.isOpen());
        // The definition's evaluator is the expression language's.
        EXPECT_NE(dynamic_cast<RecEzEval*>(feeDef.createEzEval().get()), nullptr);
        ASSERT_NE(dynamic_cast<RecEzEval*>(fees.luRec()->luEval()), nullptr);
        ASSERT_TRUE(fees.add({{"Code", "F1"}, {"Client_ID", "C100"}, {"Hours", "1.5"}, {"Rate", "200"}}));
        ASSERT_TRUE(fees.add({{"Code", "F2"}, {"Client_ID", "C200"}, {"Hours", "0.25"}, {"Rate", "99.99"}}));
        ASSERT_TRUE(fees.add({{"Code", "F3"}, {"Client_ID", "NOPE"}, {"Hours", "2"}, {"Rate", "10"}}));
        // Read back while the evaluator is there, the unstored label is computed.
        ASSERT_TRUE(fees.searchMain("F1"));
        EXPECT_EQ(std::string(fees.rec()->fldPtr("Label")->cvtToStr()), "F1 for Widgets");
    }

    // Without an evaluator nothing is computed: what the file holds was written.
    setRecEvaluatorFactory(nullptr);
    rectest::LUFile fees(feeDef, "EXFEE");
    ASSERT_EQ(fees.luRec()->luEval(), nullptr);
    struct Row {
        const char* code;
        const char* amount;
        const char* clientName;
    };
    for (const Row& row :
         {Row{"F1", "300.00", "Acme & Sons"}, Row{"F2", "25.00", ""}, Row{"F3", "20.00", ""}}) {
        ASSERT_TRUE(fees.searchMain(row.code)) << row.code;
        EXPECT_EQ(std::string(fees.rec()->fldPtr("Amount")->cvtToStr()), row.amount) << row.code;
        EXPECT_EQ(std::string(fees.rec()->fldPtr("Client_Name")->cvtToStr()), row.clientName) << row.code;
        EXPECT_EQ(std::string(fees.rec()->fldPtr("Label")->cvtToStr()), "") << row.code;
    }
}

TEST_F(RecEvaluatorTest, AComputedFieldReadsAnotherInTheMiddleOfItsOwnExpression) {
    // Each unstored field is computed when read, on the record's one
    // evaluator, while the expression that reads it still has values on the
    // evaluator's stack.
    rectest::RecDef def(sys_,
                        {{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                         {.name = "Hours", .desc = "Hours", .type = DOUBLEVAL, .decimals = 2},
                         {.name = "Rate", .desc = "Rate", .type = MONEYVAL},
                         {.name = "Double_Hours",
                          .desc = "Double",
                          .type = DOUBLEVAL,
                          .attribs = FLD_EXPR_VIRTUAL,
                          .decimals = 2,
                          .expr = "Hours * 2"},
                         {.name = "Total",
                          .desc = "Total",
                          .type = DOUBLEVAL,
                          .attribs = FLD_EXPR_VIRTUAL,
                          .decimals = 2,
                          .expr = "Rate + Double_Hours * Rate"},
                         {.name = "Label",
                          .desc = "Label",
                          .type = ALPHATEXT,
                          .length = 40,
                          .attribs = FLD_EXPR_VIRTUAL,
                          .expr = "Code + \": \" + STR$(Total)"}},
                        {{.name = "Code", .segs = {{"Code"}}}});
    rectest::LUFile file(def, "EXNESTED");
    ASSERT_TRUE(file.isOpen());
    CtRecObj& r = *file.rec();
    r.fldPtr("Code")->cvtFromStr("N1");
    r.fldPtr("Hours")->cvtFromStr("1.5");
    r.fldPtr("Rate")->cvtFromStr("10");
    EXPECT_EQ(std::string(r.fldPtr("Double_Hours")->cvtToStr()), "3.00");
    EXPECT_EQ(std::string(r.fldPtr("Total")->cvtToStr()), "40.00");
    EXPECT_EQ(std::string(r.fldPtr("Label")->cvtToStr()), "N1: 40");

    // The facade's own result stays while a field is computed after it.
    auto* ev = dynamic_cast<RecEzEval*>(file.luRec()->luEval());
    ASSERT_NE(ev, nullptr);
    ASSERT_TRUE(ev->parseExpression("Rate * 3 + Total", true));
    std::unique_ptr<FldParsedExpr> program = ev->grabEvalRecSet();
    ASSERT_TRUE(ev->evaluate(program.get()));
    EXPECT_EQ(ev->getStringValue(), "70.0000");
    ev->freeStack();
    EXPECT_EQ(ev->evaluator()->stackIndex(), 0);
}

}  // namespace

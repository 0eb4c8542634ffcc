// The practice-management expression symbols and evaluator.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "practice/kqsymbols.h"
#include "practice_fixtures.h"

namespace practicetest {
namespace {

class KQSymbolsTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        // The two phone source rows differ in attribute 0x10000 alone besides name and
        // description, which lets one test show that the attribute, not the name ending, picks the
        // phone symbol.
        const std::vector<FldRow> fields = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .lookupNo = 0},
            {.name = "Record_Type", .desc = "Record Type", .type = ALPHATEXT, .length = 2},
            {.name = "Type", .desc = "Type", .type = ALPHATEXT, .length = 2},
            {.name = "Phone1_Src",
             .desc = "Phone 1 Source",
             .type = ALPHATEXT,
             .length = 21,
             .attribs = 0x10000},
            {.name = "Phone2_Src", .desc = "Phone 2 Source", .type = ALPHATEXT, .length = 21},
            {.name = "Party", .desc = "Party", .type = RELPTY, .length = 55, .lookupNo = 6},
        };
        const std::vector<IdxRow> indexes = {{.name = "Entry", .desc = "Entry", .segs = {{ENTRY_ORDER_SEG}}}};
        journal_ = std::make_unique<ScopedStandIn>(KQ_FILE_JRNL, "Journal", fields, indexes);
        calendar_ = std::make_unique<ScopedStandIn>(KQ_FILE_CAL, "Calendar", fields, indexes);
        catalog_->renewDef(KQ_FILE_JRNL);
        catalog_->renewDef(KQ_FILE_CAL);
    }
    void TearDown() override {
        journal_.reset();
        calendar_.reset();
        PracticeFolderTest::TearDown();
    }

    // The symbol the practice-management table makes for a name of the file's record.
    static Symbol* symbolOf(KQEzEval& eval, CtFileObj& file, const char* name) {
        // Registers the file under an empty prefix and looks the name up in the table this gives.
        // A refused registration or another kind of table ends as nullptr, which the callers
        // assert on. The symbol is used only while eval lives, so eval must be declared in the
        // same scope as the result.
        auto* table = dynamic_cast<CtRecSymbolTable*>(eval.addFile("", &file, file.rec()));
        if (!table) return nullptr;
        return table->find(name);
    }

    std::unique_ptr<ScopedStandIn> journal_;
    std::unique_ptr<ScopedStandIn> calendar_;
};

// The expected class depends on file, field name and attributes together: "Type" is plain text in
// the journal but has its own symbol in the calendar, and "Record_Type" is the other way round.
TEST_F(KQSymbolsTest, TheFactoryGivesPracticeFieldsTheirOwnSymbols) {
    auto journal = newKQFileObj(0, KQ_FILE_JRNL, 0);
    auto calendar = newKQFileObj(0, KQ_FILE_CAL, 0);
    ASSERT_TRUE(journal && calendar);
    struct Case {
        CtFileObj* file;
        const char* name;
        const std::type_info& expected;
    };
    // Names are written in mixed case on purpose: "record_type" and "TYPE" must find the fields
    // defined as "Record_Type" and "Type".
    const Case cases[] = {
        {journal.get(), "Client_ID", typeid(KQSymbol_CaseId)},
        {journal.get(), "Party", typeid(KQSymbol_RelPty)},
        {journal.get(), "record_type", typeid(KQSymbol_Journal_RecordType)},
        {journal.get(), "Type", typeid(CtSymbol_Alpha)},  // "type" only in the calendar
        {calendar.get(), "TYPE", typeid(KQSymbol_Calendar_Type)},
        {calendar.get(), "Record_Type", typeid(CtSymbol_Alpha)},
        {journal.get(), "phone1_src", typeid(CtSymbol_PhoneSrc)},
        {journal.get(), "Phone2_Src", typeid(CtSymbol_Alpha)},  // without attribute 0x10000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new evaluator for each case keeps a table registered for one file from being met by
        // the next case.
        KQEzEval eval;
        Symbol* symbol = symbolOf(eval, *c.file, c.name);
        ASSERT_NE(symbol, nullptr);
        // typeid of the dereferenced pointer gives the exact dynamic class, so a class derived
        // from the expected one would fail here, where a dynamic_cast would accept it.
        EXPECT_EQ(typeid(*symbol), c.expected);
    }
}

// Codes are matched without regard to case, as "b" gives "Billing Notes" and "e" gives "Event". A
// code with no name, such as "x" in the journal or "n" in the calendar, is shown as it is stored.
TEST_F(KQSymbolsTest, RecordAndEntryTypesShowByName) {
    auto journal = newKQFileObj(0, KQ_FILE_JRNL, 0);
    auto calendar = newKQFileObj(0, KQ_FILE_CAL, 0);
    struct Case {
        CtFileObj* file;
        const char* field;
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {journal.get(), "Record_Type", "T", "Timer"}, {journal.get(), "Record_Type", "b", "Billing Notes"},
        {journal.get(), "Record_Type", "E", "Email"}, {journal.get(), "Record_Type", "x", "x"},
        {calendar.get(), "Type", "e", "Event"},       {calendar.get(), "Type", "T", "Task"},
        {calendar.get(), "Type", "n", "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        c.file->rec()->initializeRecord();
        c.file->rec()->fldRef(c.field).cvtFromStr(c.value);
        KQEzEval eval;
        Symbol* symbol = symbolOf(eval, *c.file, c.field);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->outputByTag(nullptr), c.shown);
    }
}

TEST_F(KQSymbolsTest, APrefixIsRegisteredOnceAGlobalFileEachTime) {
    auto journal = newKQFileObj(0, KQ_FILE_JRNL, 0);
    KQEzEval eval;
    // The sets may hold tables from the start, so the test compares growth and not absolute
    // counts: one more table in the last set after three addFile calls, two more in the first set
    // after two addGlobalFile calls.
    const size_t last = eval.pool().lastSet()->tables().size();
    EXPECT_NE(eval.addFile("J", journal.get(), nullptr), nullptr);
    EXPECT_EQ(eval.addFile("J", journal.get(), nullptr), nullptr);
    EXPECT_EQ(eval.addFile("K", nullptr, nullptr), nullptr);
    EXPECT_EQ(eval.pool().lastSet()->tables().size(), last + 1);

    const size_t global = eval.pool().firstSet()->tables().size();
    eval.addGlobalFile("G", journal.get());
    eval.addGlobalFile("G", journal.get());
    EXPECT_EQ(eval.pool().firstSet()->tables().size(), global + 2);
}

TEST_F(KQSymbolsTest, DefinitionsMakeThePracticeEvaluatorOnceInstalled) {
    KQCaseRelFileDefObj def;
    // With no maker installed a definition gives no evaluator. The checks that follow are EXPECTs,
    // not ASSERTs, so a failure still reaches the line that puts the former maker back.
    KQEzEvalMaker before = setKQEzEvalMaker(nullptr);
    EXPECT_EQ(def.createEzEval(), nullptr);
    installKQEzEval();
    std::unique_ptr<CtRecEvaluator> eval = def.createEzEval();
    EXPECT_NE(dynamic_cast<KQEzEval*>(eval.get()), nullptr);
    setKQEzEvalMaker(before);
}

}  // namespace
}  // namespace practicetest

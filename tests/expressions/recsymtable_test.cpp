// The record symbol table over real records: names with and without the
// table's prefix, lookup paths and their redundant steps, the sequence-number
// pseudo-field, the class each field type gets, and a derived table that
// claims field types first.
#include "expressions/recsymtable.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "expressions/ctsymbol.h"
#include "expressions/exprtypes.h"
#include "rec_fixtures.h"

namespace {

// The helpers below read a symbol through the two getValue overloads, text and number, which the
// argument's type selects.
class RecTableTest : public rectest::RecordsTest {
protected:
    static std::string str(Symbol* s) {
        std::string t;
        s->getValue(t);
        return t;
    }
    // n starts at -1, so a getValue that leaves its argument untouched gives -1 and cannot pass
    // for the 0 expected when a lookup finds no record.
    static double number(Symbol* s) {
        double n = -1;
        s->getValue(n);
        return n;
    }
};

// The prefix is matched without regard to case and the colon after it is optional, so MATName
// reaches the same field as MAT:Name.
TEST_F(RecTableTest, APrefixedTableTakesOnlyItsPrefixedNames) {
    CtRecSymbolTable table("MAT", matter_.get(), nullptr);
    EXPECT_EQ(table.record(), &rec());  // the file's current record
    Symbol* name = table.find("MAT:Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getName(), "Name");
    EXPECT_EQ(name->getFullName(), "MAT:Name");
    // Comparing pointers, not names, shows that each spelling returns the symbol made by the first
    // find.
    for (const char* same : {"mat:NAME", "Mat:name", "MATName"}) EXPECT_EQ(table.find(same), name) << same;
    // These fail for different reasons: no prefix, a prefix with nothing after it, a name shorter
    // than the prefix, a foreign prefix, a field the record lacks, and an empty text.
    for (const char* none : {"Name", "MAT:", "MA", "XYZ:Name", "MAT:Nope", ""})
        EXPECT_EQ(table.find(none), nullptr) << none;
    // The four successful spellings share one stored symbol, and the six failed names have added
    // none.
    EXPECT_EQ(table.symbols().size(), 1u);

    struct Case {
        const char* prefix;
        const char* name;
        // nullopt means the name does not belong to the table. An empty string means the prefix
        // was consumed and nothing is left.
        std::optional<std::string> path;
    };
    // MA runs out while it still agrees with MAT, so it gives an empty path, while MOT differs at
    // its second letter and gives nullopt. One colon at most is skipped after the prefix, even an
    // empty prefix, so ::Name keeps its second colon.
    for (const Case& c : {Case{"MAT", "mat:Client_ID:Name", "Client_ID:Name"}, Case{"MAT", "MATX", "X"},
                          Case{"MAT", "MA", ""}, Case{"MAT", "MOT:X", std::nullopt},
                          Case{"", ":Name", "Name"}, Case{"", "Name", "Name"}, Case{"", "::Name", ":Name"}}) {
        CtRecSymbolTable t(c.prefix, matter_.get(), nullptr);
        EXPECT_EQ(t.skipPrefix(c.name), c.path) << c.prefix << " " << c.name;
    }
}

// The table gets the record directly, with no file, and must resolve names just as it does through
// a file's current record.
TEST_F(RecTableTest, ATableWithoutPrefixNamesTheRecordsOwnFields) {
    CtRecSymbolTable table("", nullptr, &rec());
    Symbol* name = table.find("Name");
    ASSERT_NE(name, nullptr);
    // With an empty prefix a leading colon is still skipped, so this is the same symbol and not a
    // second one.
    EXPECT_EQ(table.find(":Name"), name);
    EXPECT_EQ(table.find("NAME"), name);
    EXPECT_EQ(name->getFullName(), "Name");
    // A hyphen is no name of this table, whatever follows.
    EXPECT_EQ(table.find("Client_ID->Name"), nullptr);
    EXPECT_EQ(table.find("Na-me"), nullptr);
    EXPECT_EQ(table.find("   "), nullptr);
    // A table with neither file nor record knows nothing.
    CtRecSymbolTable empty("", nullptr, nullptr);
    EXPECT_EQ(empty.find("Name"), nullptr);
}

// stripDupLookups is static and works on the text alone, so this test needs neither a table nor
// the record fixture.
TEST(RecTablePathTest, RedundantLookupStepsAreStripped) {
    struct Case {
        const char* path;
        const char* stripped;
    };
    // The left step of a redundant pair stays in its own spelling and the right one goes, so
    // client_id:CLIENT_ID becomes client_id. The two may have different names, as in
    // Timekeeper:Empl. Stripping repeats, so three Client_ID steps shrink to one. Order and
    // adjacency matter: Empl:Timekeeper is kept, and so is a Client_ID that returns after Name.
    for (const Case& c : {
             Case{"Client_ID:Client_ID:Name", "Client_ID:Name"},
             Case{"client_id:CLIENT_ID", "client_id"},
             Case{"Client_ID:Client_ID:Client_ID:Name", "Client_ID:Name"},
             Case{"Prim_Tkpr:Empl", "Prim_Tkpr"},
             Case{"Timekeeper:Empl:Name", "Timekeeper:Name"},
             Case{"Sec_Tkpr:Empl", "Sec_Tkpr"},
             Case{"Orig_Tkpr:Empl", "Orig_Tkpr"},
             Case{"Calendar_Code:Cal_Code", "Calendar_Code"},
             Case{"Category:Category_Number:Description", "Category:Description"},
             Case{"Tcode:Tcode", "Tcode"},
             Case{"Phase_Task:Phase_Activity_ID", "Phase_Task"},
             Case{"Activity:Phase_Activity_ID", "Activity"},
             Case{"User_ID:User_ID:User_Name", "User_ID:User_Name"},
             Case{"Location:Location_ID", "Location"},
             Case{"Macro_Text:Macro_Text", "Macro_Text"},
             // Not a pair: kept.
             Case{"Empl:Timekeeper", "Empl:Timekeeper"},
             Case{"Client_ID:Name:Client_ID", "Client_ID:Name:Client_ID"},
             Case{"Name", "Name"},
             Case{"", ""},
         }) {
        EXPECT_EQ(CtRecSymbolTable::stripDupLookups(c.path), c.stripped) << c.path;
    }
}

TEST_F(RecTableTest, ALookupPathMakesOneSymbolPerStepAndReadsThroughThem) {
    CtRecSymbolTable table("", matter_.get(), nullptr);
    Symbol* name = table.find("Client_ID:Name");
    ASSERT_NE(name, nullptr);
    // One find of a two-step path stores two symbols, the lookup step first, because the second
    // needs it as its parent.
    ASSERT_EQ(table.symbols().size(), 2u);
    // The table keeps ownership of its symbols, so this raw pointer is good only as long as the
    // table lives.
    Symbol* clientId = table.symbols()[0].get();
    EXPECT_EQ(clientId->getName(), "Client_ID");
    EXPECT_EQ(clientId->getParent(), nullptr);
    // A nested symbol is named by its whole path, which keeps it apart from the record's own Name
    // field in the same table.
    EXPECT_EQ(name->getName(), "Client_ID:Name");
    EXPECT_EQ(name->getParent(), clientId);
    EXPECT_EQ(name->getTable(), &table);
    EXPECT_EQ(table.find("Client_ID"), clientId);
    // The repeated step is stripped before the search, so the path lands on the symbol that
    // already exists.
    EXPECT_EQ(table.find("Client_ID:Client_ID:Name"), name);
    EXPECT_EQ(table.find("CLIENT_ID:NAME"), name);
    EXPECT_EQ(table.find("Client_ID:Client_ID"), clientId);
    // The four finds above were answered from the stored symbols; a fifth spelling of a known path
    // must not grow the table either.
    EXPECT_EQ(table.symbols().size(), 2u);

    set("Client_ID", "C100");
    // The same symbol is read again after each change of Client_ID, so its value has to come from
    // the lookup at the time of reading and not from an earlier result.
    EXPECT_EQ(str(name), "Acme & Sons");
    set("Client_ID", "C200");
    EXPECT_EQ(str(table.find("Client_ID:Desc")), "No name");
    set("Client_ID", "C999");
    EXPECT_EQ(str(name), "");
    // No client has the id C999, so the number must be written as 0; the helper's starting -1
    // would show if it were not.
    EXPECT_EQ(number(table.find("Client_ID:Balance")), 0);

    // A second step that names no field of the looked-up file, or a step
    // through a field without a lookup file, finds nothing; the first step's
    // symbol stays.
    const size_t before = table.symbols().size();
    EXPECT_EQ(table.find("Client_ID:Nope"), nullptr);
    EXPECT_EQ(table.find("Name:Client_ID"), nullptr);
    // Before is 4: Client_ID and its Name, Desc and Balance. The Nope path adds nothing, as its
    // first step is already stored, while Name:Client_ID stores Name before its second step fails,
    // giving 5.
    EXPECT_EQ(table.symbols().size(), before + 1);  // Name
    EXPECT_NE(table.find("Name"), nullptr);
    // Types no symbol class takes are not named and not stored.
    EXPECT_EQ(table.find("Def_Desc"), nullptr);
    // Asking a second time shows that the first failure left no entry behind that could now be
    // returned.
    EXPECT_EQ(table.find("Def_Desc"), nullptr);
    EXPECT_EQ(table.symbols().size(), before + 1);
}

TEST_F(RecTableTest, RecSeqNoIsTheSequenceNumberOfTheRecordItsPathReaches) {
    ASSERT_TRUE(matter_->add({{"Code", "M1"}}));
    ASSERT_TRUE(matter_->add({{"Code", "M2"}, {"Client_ID", "C200"}}));
    const uint32_t own = rec().sequenceNo();
    // Sequence numbers above zero are required here, so the comparison further down cannot pass by
    // matching two zeros.
    ASSERT_GT(own, 0u);
    CtRecSymbolTable table("MAT", matter_.get(), nullptr);
    Symbol* seq = table.find("MAT:@recSeqNo");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(table.find("MAT:@RECSEQNO"), seq);
    // The pseudo-field ends the path: whatever follows it is ignored and the same symbol comes
    // back.
    EXPECT_EQ(table.find("MAT:@recseqno:Anything"), seq);
    EXPECT_EQ(seq->rwType(), EXPR_NUMBER);
    EXPECT_EQ(number(seq), double(own));
    EXPECT_EQ(seq->getDescription(), "Record Sequence Number");
    EXPECT_EQ(seq->getFullName(), "MAT:@recSeqNo");
    EXPECT_EQ(seq->dumpInfo(), "@recSeqNo");
    // There is no lookup behind the sequence number, so seeking any text reports success and there
    // are no parents to go through.
    EXPECT_TRUE(seq->seekLookup("x"));
    EXPECT_FALSE(seq->traverseParents());
    EXPECT_EQ(seq->getSampleText(), "");

    // Through the client id: the client record's own sequence number.
    Symbol* clientSeq = table.find("MAT:Client_ID:@recSeqNo");
    ASSERT_NE(clientSeq, nullptr);
    EXPECT_EQ(clientSeq->getName(), "Client_ID:@recSeqNo");
    EXPECT_EQ(clientSeq->getParent(), table.find("MAT:Client_ID"));
    auto* clients = dynamic_cast<CtFileObj*>(fld("Client_ID")->getFilePtr());
    ASSERT_NE(clients, nullptr);
    // The symbol has to be read before getCurrSeqNo is asked, because reading it follows the
    // lookup and positions the client file on C200.
    const double c200 = number(clientSeq);
    EXPECT_EQ(c200, double(clients->getCurrSeqNo()));
    set("Client_ID", "C100");
    const double c100 = number(clientSeq);
    EXPECT_EQ(c100, double(clients->getCurrSeqNo()));
    // C100 and C200 are different client records, so a number remembered from the first read would
    // be caught here.
    EXPECT_NE(c100, c200);
}

TEST_F(RecTableTest, EachFieldTypeGetsItsSymbolClass) {
    CtRecSymbolTable table("", matter_.get(), nullptr);
    struct Case {
        const char* field;
        // type_index wraps a type_info in a copyable value, which lets the expected class sit in a
        // plain table.
        std::type_index type;
    };
    // Field types and classes are not paired one to one: Status and Location share CtSymbol_SysLu,
    // and Phone1_Src is an ordinary CtSymbol_Alpha in the base table.
    const Case cases[] = {
        {"Client_ID", typeid(CtSymbol_CaseId)},  {"Rel_Party", typeid(CtSymbol_RelPty)},
        {"Cal_Ref", typeid(CtSymbol_CalRef)},    {"Timekeeper", typeid(CtSymbol_Tkpr)},
        {"Category", typeid(CtSymbol_Cat)},      {"Tcode", typeid(CtSymbol_Tcode)},
        {"Activity", typeid(CtSymbol_TaskCode)}, {"Status", typeid(CtSymbol_SysLu)},
        {"User_ID", typeid(CtSymbol_User)},      {"Aop", typeid(CtSymbol_AopId)},
        {"Location", typeid(CtSymbol_SysLu)},    {"Macro_Text", typeid(CtSymbol_MacroId)},
        {"Amount", typeid(CtSymbol_Money)},      {"Start_Time", typeid(CtSymbol_Time)},
        {"Billable", typeid(CtSymbol_Bool)},     {"Name", typeid(CtSymbol_Alpha)},
        {"Notes", typeid(CtSymbol_Memo)},        {"Open_Date", typeid(CtSymbol_Date)},
        {"Rate", typeid(CtSymbol_Number)},       {"Phone", typeid(CtSymbol_Phone)},
        {"EMail", typeid(CtSymbol_EMail)},       {"Count", typeid(CtSymbol_Short)},
        {"Total", typeid(CtSymbol_Long)},        {"Doc", typeid(CtSymbol_File)},
        {"Picture", typeid(CtSymbol_BMP)},       {"Web", typeid(CtSymbol_URL)},
        {"Spans", typeid(CtSymbol_TimeSpan)},    {"Cat_List", typeid(CtSymbol_RpCat)},
        {"Initial", typeid(CtSymbol_Char)},      {"Phone1_Src", typeid(CtSymbol_Alpha)},
    };
    for (const Case& c : cases) {
        Symbol* s = table.find(c.field);
        ASSERT_NE(s, nullptr) << c.field;
        // typeid of the dereferenced pointer gives the object's exact class, so a subclass of the
        // expected one fails, where a dynamic_cast would accept it.
        EXPECT_EQ(std::type_index(typeid(*s)), c.type) << c.field;
        // The symbol must refer to the record's own field object, since later changes to the
        // record are read through it.
        EXPECT_EQ(static_cast<CtSymbol*>(s)->getField(), fld(c.field)) << c.field;
    }
    // The factory is called directly here: both an unsupported field type and a null field give a
    // null symbol.
    EXPECT_EQ(table.newSymbol("Def_Desc", fld("Def_Desc")), nullptr);
    EXPECT_EQ(table.newSymbol("Nothing", nullptr), nullptr);
}

// A system's own table: client ids as billing ids, the phone kinds, and its
// own date class, everything else left to the base factory.
class MarkedDate : public CtSymbol_Date {
public:
    using CtSymbol_Date::CtSymbol_Date;
};

// Only the factory is overridden; prefixes, lookup paths and the reuse of known symbols remain the
// base table's work.
class SystemTable : public CtRecSymbolTable {
public:
    using CtRecSymbolTable::CtRecSymbolTable;
    std::unique_ptr<CtSymbol> newSymbol(const std::string& name, BaseFld* field) override {
        // Counted before any choice is made, so fields handed on to the base factory are included.
        ++asked;
        const FldDefObj* def = field->getFldDef();
        if (def->type == CLIENTID) return std::make_unique<WBSymbol_CaseId>(name, field);
        // The type alone would claim every plain text field, Name among them, so the field's name
        // is compared as well.
        if (def->type == ALPHATEXT && exprNameEquals(def->name, "Phone1_Src"))
            return std::make_unique<CtSymbol_PhoneSrc>(name, field);
        if (def->type == DATEVAL) return std::make_unique<MarkedDate>(name, field);
        // The qualified call runs the base factory for whatever was not claimed above; without the
        // qualifier the method would call itself endlessly.
        return CtRecSymbolTable::newSymbol(name, field);
    }
    int asked = 0;
};

TEST_F(RecTableTest, ADerivedTableClaimsFieldTypesBeforeTheBaseFactoryAtEveryStep) {
    SystemTable system("", matter_.get(), nullptr);
    // A plain table over the same file shows what each name gives without the derived factory. The
    // two tables keep separate symbols.
    CtRecSymbolTable base("", matter_.get(), nullptr);

    Symbol* billingId = system.find("Client_ID");
    ASSERT_NE(billingId, nullptr);
    EXPECT_EQ(billingId->rwType(), 11);
    // The derived id has its own rwType, 11 against the base table's 8, yet it still calculates as
    // text.
    EXPECT_EQ(calcType(billingId->rwType()), EXPR_TEXT);
    EXPECT_EQ(base.find("Client_ID")->rwType(), 8);

    EXPECT_NE(dynamic_cast<CtSymbol_PhoneSrc*>(system.find("Phone1_Src")), nullptr);
    EXPECT_EQ(dynamic_cast<CtSymbol_PhoneSrc*>(base.find("Phone1_Src")), nullptr);
    // Unclaimed types fall back to the base classes.
    EXPECT_EQ(std::type_index(typeid(*system.find("Amount"))), std::type_index(typeid(CtSymbol_Money)));

    // The looked-up record's fields go through the derived factory too.
    Symbol* since = system.find("Client_ID:Since");
    // Since belongs to the client record, so a MarkedDate here means the second step of the path
    // also went through the override.
    EXPECT_NE(dynamic_cast<MarkedDate*>(since), nullptr);
    EXPECT_EQ(since->getParent(), billingId);
    set("Client_ID", "C100");
    double day = 0;
    since->getValue(day);
    // Dates are numbered as Julian days: 01/01/2005 is 2453372, and 62 days later (31 + 28 + 3) is
    // 2453434.
    EXPECT_EQ(day, 2453434);  // 03/04/2005
    const int asked = system.asked;
    system.find("client_id:since");
    // The second find differs only in case and must be answered from the stored symbols, leaving
    // the factory's counter unchanged.
    EXPECT_EQ(system.asked, asked);  // known names make nothing new
}

}  // namespace

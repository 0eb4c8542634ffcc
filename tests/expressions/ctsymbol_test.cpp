// Record-field symbols over real records: what each type reads, stores and
// keys, and how a symbol reached through a lookup positions its chain first.
#include "expressions/ctsymbol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "expressions/eval.h"
#include "expressions/exprtypes.h"
#include "expressions/recsymtable.h"
#include "rec_fixtures.h"

namespace {

using Maker = std::function<std::unique_ptr<CtSymbol>(std::string, BaseFld*)>;

// Turns a symbol class into a plain factory value, so one table column can hold a different class
// per row. The field is passed in when the factory is called, because the tables are built before
// the loop that looks the fields up.
template <class T>
Maker make() {
    return [](std::string name, BaseFld* field) { return std::make_unique<T>(std::move(name), field); };
}

// Builds symbols over the fields of the records fixture and reads them through getValue. Both
// readers start from a marker value, so a symbol that leaves its output alone can be told from one
// that reads 0 or an empty text.
class FieldSymbolTest : public rectest::RecordsTest {
protected:
    template <class T>
    std::unique_ptr<CtSymbol> sym(const char* name) {
        return std::make_unique<T>(name, fld(name));
    }
    // Returns -12345 if getValue(double&) writes nothing; no row expects that number, so a skipped
    // read cannot pass as a real 0.
    static double number(Symbol& s) {
        double n = -12345;
        s.getValue(n);
        return n;
    }
    // The text counterpart: "untouched" comes back when the symbol does not write. The bare
    // CtSymbol check relies on this.
    static std::string str(Symbol& s) {
        std::string t = "untouched";
        s.getValue(t);
        return t;
    }
    // The client file the Client_ID field looks up.
    CtFileObj* clientFile() { return dynamic_cast<CtFileObj*>(fld("Client_ID")->getFilePtr()); }
};

// Stores a text in the field, then checks two ways out of the symbol, pushValue onto the
// evaluator's stack and getValue into a variable, against the same expected value.
TEST_F(FieldSymbolTest, EachTypeReadsItsFieldAsTheKindItsTypeTravelsAs) {
    struct Case {
        const char* field;
        Maker maker;
        const char* stored;
        int rwType;
        double number;     // number kinds
        const char* text;  // text kinds
    };
    // A null text marks a row of the number kind and selects the branch in the loop. Dates travel
    // as day numbers, times as milliseconds since midnight: 13:05:09 is 13 * 3600000 + 5 * 60000 +
    // 9 * 1000 = 47109000.
    const Case cases[] = {
        {"Client_ID", make<CtSymbol_CaseId>(), "C100", 8, 0, "C100"},
        {"Client_ID", make<WBSymbol_CaseId>(), "C100", 11, 0, "C100"},
        {"Name", make<CtSymbol_Alpha>(), "Smith", 8, 0, "Smith"},
        {"Notes", make<CtSymbol_Memo>(), "Long story", 8, 0, "Long story"},
        {"Initial", make<CtSymbol_Char>(), "Q", 5, 0, "Q"},
        {"Count", make<CtSymbol_Short>(), "-321", 1, -321, nullptr},
        {"Category", make<CtSymbol_Cat>(), "12", 1, 12, nullptr},
        {"Timekeeper", make<CtSymbol_Tkpr>(), "7", 1, 7, nullptr},
        {"Total", make<CtSymbol_Long>(), "123456789", 1, 123456789, nullptr},
        {"Amount", make<CtSymbol_Money>(), "1234.56", 3, 1234.56, nullptr},
        {"Rate", make<CtSymbol_Number>(), "2.125", 3, 2.125, nullptr},
        {"Billable", make<CtSymbol_Bool>(), "Y", 4, 1, nullptr},
        {"Billable", make<CtSymbol_Bool>(), "N", 4, 0, nullptr},
        {"Open_Date", make<CtSymbol_Date>(), "01/01/2000", 6, 2451545, nullptr},
        {"Start_Time", make<CtSymbol_Time>(), "13:05:09", 7, 47109000, nullptr},
    };
    // One evaluator serves the whole table, which works only because each pass takes its value off
    // again.
    Eval eval;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        set(c.field, c.stored);
        // The symbol is made after the field is set and holds the field's pointer, which the
        // getField check below compares.
        std::unique_ptr<CtSymbol> s = c.maker(c.field, fld(c.field));
        EXPECT_EQ(s->rwType(), c.rwType);
        EXPECT_EQ(s->getField(), fld(c.field));
        // The evaluator gets the value of the kind the type travels as.
        s->pushValue(eval);
        if (c.text) {
            EXPECT_EQ(eval.lastKind(), EXPR_TEXT);
            EXPECT_EQ(eval.text(eval.stackIndex()), c.text);
            EXPECT_EQ(str(*s), c.text);
        } else {
            EXPECT_EQ(eval.lastKind(), EXPR_NUMBER);
            EXPECT_DOUBLE_EQ(eval.number(eval.stackIndex()), c.number);
            EXPECT_DOUBLE_EQ(number(*s), c.number);
        }
        // Without this drop the values of earlier rows would pile up beneath the next one.
        eval.dropTop();
    }
    // The base class reads nothing and is no text.
    CtSymbol bare("Name", fld("Name"));
    // Type 0 belongs to neither the number nor the text rows above. The two texts below come from
    // the field's description, "Matter Name", and not from the symbol's name, "Name".
    EXPECT_EQ(bare.rwType(), 0);
    EXPECT_EQ(str(bare), "untouched");
    EXPECT_EQ(bare.getDescription(), "Matter Name");
    EXPECT_EQ(bare.getSampleText(), "Matter Name");
}

// Calls one of the two setValue overloads and then reads the field's own text, so conversion and
// storage are checked without going through the symbol's getValue.
TEST_F(FieldSymbolTest, StoringANumberOrATextConvertsAsTheTypeSays) {
    // Longer than Name and Notes can hold, so a store that did not cut the text would show in the
    // result.
    const std::string forty(40, 'x');
    struct Case {
        const char* field;
        Maker maker;
        bool asText;
        double number;
        std::string input;
        const char* stored;  // the field's text afterwards
    };
    // Integers are truncated toward zero before they are narrowed: -70000.9 becomes -70000, and
    // -70000 + 65536 = -4464. The Rate row shows 2.346 only because the field prints three
    // decimals.
    const Case cases[] = {
        // 16 bits keep the low half of the truncated integer: 70000 - 65536.
        {"Count", make<CtSymbol_Short>(), false, 70000.9, "", "4464"},
        {"Category", make<CtSymbol_Cat>(), false, -70000.9, "", "-4464"},
        {"Timekeeper", make<CtSymbol_Tkpr>(), false, 70000.9, "", "4464"},
        {"Total", make<CtSymbol_Long>(), false, -1.9, "", "-1"},
        // Money is rounded to cents, half away from zero; a number is stored as it is.
        {"Amount", make<CtSymbol_Money>(), false, 2.345, "", "2.35"},
        {"Amount", make<CtSymbol_Money>(), false, -2.345, "", "-2.35"},
        {"Rate", make<CtSymbol_Number>(), false, 2.3456, "", "2.346"},
        {"Billable", make<CtSymbol_Bool>(), false, 0.5, "", "Y"},
        {"Billable", make<CtSymbol_Bool>(), false, 0, "", "N"},
        {"Open_Date", make<CtSymbol_Date>(), false, 2451545.9, "", "01/01/2000"},
        {"Start_Time", make<CtSymbol_Time>(), false, 47109000.9, "", "01:05:09 PM"},
        // Texts: cut to the field's length less one; a field of length 0 takes all.
        {"Notes", make<CtSymbol_Memo>(), true, 0, forty, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"Long_Notes", make<CtSymbol_Memo>(), true, 0, forty, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"Name", make<CtSymbol_Alpha>(), true, 0, forty, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"Initial", make<CtSymbol_Char>(), true, 0, "Zed", "Z"},
        // Dates and times also take text, through their own reading.
        {"Open_Date", make<CtSymbol_Date>(), true, 0, "2/29/2024", "02/29/2024"},
        {"Start_Time", make<CtSymbol_Time>(), true, 0, "8:30p", "08:30:00 PM"},
        // The form of the other kind stores nothing.
        {"Count", make<CtSymbol_Short>(), true, 0, "99", "5"},
        {"Amount", make<CtSymbol_Money>(), true, 0, "99", "5.00"},
        {"Name", make<CtSymbol_Alpha>(), false, 99, "", "5"},
    };
    for (const Case& c : cases) {
        // Several rows share a field, so the trace adds which overload was used and the text given
        // to it.
        SCOPED_TRACE(std::string(c.field) + (c.asText ? " text " + c.input : " number"));
        set(c.field, "5");
        std::unique_ptr<CtSymbol> s = c.maker(c.field, fld(c.field));
        // The static type of the argument picks the overload: input is a std::string, number a
        // double.
        if (c.asText)
            s->setValue(c.input);
        else
            s->setValue(c.number);
        EXPECT_EQ(text(c.field), c.stored);
    }
    // Written straight into the storage: no validation stands in the way.
    CtSymbol_Short count("Count", fld("Count"));
    count.setValue(-1.0);
    // The 16-bit value is read back with its sign, so -1 does not turn into 65535.
    EXPECT_EQ(number(count), -1);
}

// Compares key segments byte for byte. Texts are padded with blanks to the segment's width, while
// numbers appear as the raw memory of a type with a fixed width.
TEST_F(FieldSymbolTest, KeySegmentsHaveTheTypesWidthAndMachineForm) {
    set("Code", "AB");
    set("Wide", "W");
    set("Count", "-2");
    set("Total", "70000");
    set("Amount", "2.5");
    set("Billable", "Y");
    set("Open_Date", "01/01/2000");
    set("Initial", "Q");
    struct Case {
        const char* field;
        Maker maker;
        std::string bytes;
    };
    // Copies the value's memory, so the expected bytes follow the byte order of the machine
    // running the test. The argument's type sets the length, hence the explicit casts: int16_t
    // gives 2 bytes, int32_t 4, double 8. A Bool is keyed as a double, not as a single byte.
    auto raw = [](const auto& value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const Case cases[] = {
        {"Code", make<CtSymbol_Alpha>(), "AB        "},
        {"Wide", make<CtSymbol_Alpha>(), "W" + std::string(128, ' ')},  // at most 129 bytes
        {"Initial", make<CtSymbol_Char>(), "Q"},
        {"Count", make<CtSymbol_Short>(), raw(int16_t(-2))},
        {"Total", make<CtSymbol_Long>(), raw(int32_t(70000))},
        {"Amount", make<CtSymbol_Money>(), raw(2.5)},
        {"Billable", make<CtSymbol_Bool>(), raw(1.0)},
        {"Open_Date", make<CtSymbol_Date>(), raw(int32_t(2451545))},
        {"Start_Time", make<CtSymbol_Time>(), raw(int32_t(-1))},  // the empty time's 32 bits
    };
    set("Start_Time", "");
    // The symbols read their fields inside this loop, so blanking Start_Time after the table was
    // built still takes effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::unique_ptr<CtSymbol> s = c.maker(c.field, fld(c.field));
        // Has to stop the test on a mismatch, because this length sizes the buffer that getKeySeg
        // fills without being told its size.
        ASSERT_EQ(s->getKeySegLen(), int(c.bytes.size()));
        // Four extra bytes of '#' stand behind the segment. A terminator or an overlong write
        // would change them, while the buffer itself still has room for a small overrun.
        std::string out(c.bytes.size() + 4, '#');
        s->getKeySeg(out.data());
        EXPECT_EQ(out.substr(0, c.bytes.size()), c.bytes);
        EXPECT_EQ(out.substr(c.bytes.size()), "####");  // exactly the length, no terminator
    }
}

// Five symbols share one client record and hang below Client_ID. Each access first moves that
// record to the client named by Client_ID, so a change of that field changes what they read
// without any further call.
TEST_F(FieldSymbolTest, ALookedUpFieldReadsTheRecordItsParentNamesAndNothingWithoutOne) {
    CtFileObj* clients = clientFile();
    // Guards the dereference below; the cast gives null if the field has no lookup file of this
    // type.
    ASSERT_NE(clients, nullptr);
    // The one record buffer behind the five looked-up symbols. It is also read directly further
    // down, to see what was really stored.
    CtRecObj* crec = clients->rec();
    CtSymbol_CaseId clientId("Client_ID", fld("Client_ID"));
    CtSymbol_Alpha name("Client_ID:Name", crec->fldPtr("Name"));
    CtSymbol_Alpha desc("Client_ID:Desc", crec->fldPtr("Desc"));
    CtSymbol_Date since("Client_ID:Since", crec->fldPtr("Since"));
    CtSymbol_Time call("Client_ID:Call_Time", crec->fldPtr("Call_Time"));
    CtSymbol_Money balance("Client_ID:Balance", crec->fldPtr("Balance"));
    // This link is what ties the symbols to Client_ID; the "Client_ID:" in their names is only
    // text given to the constructor.
    for (CtSymbol* s : std::initializer_list<CtSymbol*>{&name, &desc, &since, &call, &balance})
        s->setParent(&clientId);

    // A symbol reached directly is always positioned, and a key changes nothing.
    EXPECT_TRUE(clientId.traverseParents());
    // Client_ID has no parent, so there is no lookup for the key to steer.
    EXPECT_TRUE(clientId.traverseParents("C200"));

    set("Client_ID", "C100");
    EXPECT_TRUE(name.traverseParents());
    EXPECT_EQ(str(name), "Acme & Sons");
    EXPECT_EQ(number(since), 2453434);  // 03/04/2005
    EXPECT_EQ(number(call), 47109000);
    EXPECT_EQ(number(balance), 1234.5);

    // The keyed read positions the outermost lookup on the key instead.
    std::string keyed;
    // Reads client C200 while Client_ID goes on holding C100, as the check after it confirms: the
    // key replaces the parent's value for this read only.
    desc.getValueKeyed("C200", keyed);
    EXPECT_EQ(keyed, "No name");
    EXPECT_EQ(text("Client_ID"), "C100");
    std::string direct;
    // With no parent the key is ignored and the field's own content comes back.
    clientId.getValueKeyed("C200", direct);
    EXPECT_EQ(direct, "C100");

    // A value stored through the chain goes into the looked-up record.
    desc.setValue(std::string("Gadgets"));
    // Read from the buffer directly, without a symbol that would position the record again.
    EXPECT_EQ(std::string(crec->fldPtr("Desc")->cvtToStr()), "Gadgets");

    // A key that names no client: nothing to read, nothing stored.
    for (const char* missing : {"NOPE", ""}) {
        // Both a key that matches no client and an empty key must behave as a failed lookup.
        SCOPED_TRACE(missing);
        set("Client_ID", missing);
        EXPECT_FALSE(name.traverseParents());
        EXPECT_EQ(str(name), "");
        EXPECT_EQ(number(since), 0);
        EXPECT_EQ(number(balance), 0);
        // The empty time has its 32 bits all set, 2^32 - 1 = 4294967295, whereas an empty date or
        // amount reads as 0.
        EXPECT_EQ(number(call), 4294967295.0);
        // On the first pass keyed still holds "No name", so the empty text shows that the failed
        // read overwrites it.
        desc.getValueKeyed("NOPE", keyed);
        EXPECT_EQ(keyed, "");
        // Starts at -1 so that the expected 0 must have been written by the call.
        double keyedNumber = -1;
        balance.getValueKeyed("NOPE", keyedNumber);
        EXPECT_EQ(keyedNumber, 0);
        balance.setValue(99.0);
        desc.setValue(std::string("Stored anyway"));
        // The buffer still holds the values of the last client found. The zeros and empty texts
        // above therefore come from the failed positioning, not from a cleared record, and the two
        // stores were dropped.
        EXPECT_EQ(crec->fldPtr("Balance")->cvtToDouble(), 1234.5);
        EXPECT_EQ(std::string(crec->fldPtr("Desc")->cvtToStr()), "Gadgets");
    }
}

// Only the plain read substitutes Work_Phone for an unknown or empty kind; the keyed read returns
// the stored text as it is. A known kind is recognised whatever its case and keeps the case it was
// stored in.
TEST_F(FieldSymbolTest, APhoneKindThatNamesNoPhoneFieldReadsAsTheWorkPhone) {
    CtSymbol_PhoneSrc kind("Phone1_Src", fld("Phone1_Src"));
    struct Case {
        const char* stored;
        const char* read;
    };
    for (const Case& c : {Case{"Home_Phone", "Home_Phone"}, Case{"cellular_phone", "cellular_phone"},
                          Case{"Fax machine", "Work_Phone"}, Case{"", "Work_Phone"}}) {
        set("Phone1_Src", c.stored);
        EXPECT_EQ(str(kind), c.read) << c.stored;
        std::string keyed;
        // No parent means no lookup, so a null key is enough here.
        kind.getValueKeyed(nullptr, keyed);
        EXPECT_EQ(keyed, c.stored);
    }
}

TEST_F(FieldSymbolTest, SampleTextsDescriptionsAndNames) {
    set("Name", "  Smith  ");
    set("Count", "-7");
    set("Total", "70000");
    set("Amount", "1234.5");
    set("Rate", "2.5");
    set("Billable", "N");
    // Blanks on both sides are trimmed from the sample.
    EXPECT_EQ(CtSymbol_Alpha("Name", fld("Name")).getSampleText(), "Smith");
    EXPECT_EQ(CtSymbol_Alpha("Code", fld("Code")).getSampleText(), "Matter Code");  // blank: the description
    EXPECT_EQ(CtSymbol_Short("Count", fld("Count")).getSampleText(), "-7");
    EXPECT_EQ(CtSymbol_Long("Total", fld("Total")).getSampleText(), "70000");
    EXPECT_EQ(CtSymbol_Tkpr("Timekeeper", fld("Timekeeper")).getSampleText(), "Timekeeper");
    // A dollar sign and two decimals, with no separator for the thousands.
    EXPECT_EQ(CtSymbol_Money("Amount", fld("Amount")).getSampleText(), "$1234.50");
    EXPECT_EQ(CtSymbol_Number("Rate", fld("Rate")).getSampleText(), "2.500");
    // The field holds N, yet the sample is YES: it does not follow the record.
    EXPECT_EQ(CtSymbol_Bool("Billable", fld("Billable")).getSampleText(), "YES");
    EXPECT_EQ(CtSymbol_Money("Amount", fld("Amount")).getDecimals(), 2);
    EXPECT_EQ(CtSymbol_Number("Rate", fld("Rate")).getDecimals(), 3);
    EXPECT_EQ(CtSymbol_Short("Count", fld("Count")).getDecimals(), 0);

    const std::string date = CtSymbol_Date("Open_Date", fld("Open_Date")).getSampleText();
    // Only the shape of the date is checked, a leading blank and then ten characters with slashes;
    // the size must hold before single characters are indexed.
    ASSERT_EQ(date.size(), 11u);
    EXPECT_EQ(date[0], ' ');
    EXPECT_EQ(date[3], '/');
    EXPECT_EQ(date[6], '/');
    const std::string now = CtSymbol_Time("Start_Time", fld("Start_Time")).getSampleText();
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(now[2], ':');

    // The full name carries the prefix of the record table that holds the symbol.
    CtRecSymbolTable prefixed("MAT", matter_.get(), nullptr);
    // The table takes ownership of the symbol, and being in a table is what gives the symbol its
    // prefix. An empty prefix, or no table at all, leaves the bare name without a colon.
    prefixed.addSymbol(std::make_unique<CtSymbol_Alpha>("Name", fld("Name")));
    CtRecSymbolTable plain("", matter_.get(), nullptr);
    plain.addSymbol(std::make_unique<CtSymbol_Alpha>("Name", fld("Name")));
    EXPECT_EQ(prefixed.symbols().front()->getFullName(), "MAT:Name");
    EXPECT_EQ(plain.symbols().front()->getFullName(), "Name");
    EXPECT_EQ(CtSymbol_Alpha("Name", fld("Name")).getFullName(), "Name");

    CtSymbol_Money amount("Amount", fld("Amount"));
    char expected[200];
    // The address is printed by the same %p on both sides, since its form differs between
    // platforms; %p requires a void pointer, hence the cast.
    std::snprintf(expected, sizeof expected, "class CtSymbol, name = Amount\nrwType = 3\n&BaseFldObj = %p",
                  static_cast<void*>(fld("Amount")));
    EXPECT_EQ(amount.dumpInfo(), expected);
}

}  // namespace

/*
 * Checks the symbols an expression can name: how tables, sets and pools find and own them, and how
 * a symbol moves its value to the Eval stack, into a key segment or into HTML. A lookup runs from
 * a set through its tables in order and then to the parent set. Ownership is observed with a
 * symbol that raises a flag in its destructor, so the tests can tell when a table lets go of it.
 * Other small subclasses choose a key segment length, which the base class then fills.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expr_fixtures.h"
#include "expressions/eval.h"
#include "expressions/symbol.h"
#include "support/comma_locale.h"

using exprtest::NumSymbol;
using exprtest::TextSymbol;

namespace {

// Tells when it is deleted.
class WatchedSymbol : public NumSymbol {
public:
    WatchedSymbol(const char* name, bool* gone) : NumSymbol(name, 0), gone_(gone) {}
    // Writes through the pointer given at construction, so the flag must outlive the symbol; the
    // tests declare it before the table, set or pool that owns the symbol.
    ~WatchedSymbol() override { *gone_ = true; }

private:
    bool* gone_;
};

// A number symbol with a key segment of a chosen length.
class KeyedNumber : public NumSymbol {
public:
    KeyedNumber(double value, int length) : NumSymbol("K", value), length_(length) {}
    // Overrides only the length; the bytes are still written by the inherited getKeySeg, which is
    // what the key segment test is after.
    int getKeySegLen() override { return length_; }

private:
    int length_;
};

class KeyedText : public TextSymbol {
public:
    KeyedText(std::string value, int length) : TextSymbol("T", std::move(value)), length_(length) {}
    int getKeySegLen() override { return length_; }

private:
    int length_;
};

TEST(CalcType, TextCodesTravelAsStringsEveryOtherAsNumber) {
    for (int code : {5, 8, 9, 11, 12, 13, 17}) EXPECT_EQ(calcType(code), EXPR_TEXT) << code;
    for (int code : {0, 1, 3, 4, 6, 7, 10, 14, 15, 16, 18}) EXPECT_EQ(calcType(code), EXPR_NUMBER) << code;
}

TEST(SymbolTable, FindsANameInAnyCaseAndKeepsTheFirstOfADuplicate) {
    SymbolTable table;
    auto first = std::make_unique<NumSymbol>("NAME", 1);
    // The raw pointer is taken before the move because first is null afterwards. It stays valid
    // since the table keeps the symbol itself and does not copy it.
    Symbol* kept = first.get();
    EXPECT_EQ(table.addSymbol(std::move(first)), 1);
    EXPECT_EQ(kept->getTable(), &table);

    bool secondGone = false;
    // addSymbol returns 1 when it takes the symbol and 0 when the name is already there in any
    // case. It owns the argument either way.
    EXPECT_EQ(table.addSymbol(std::make_unique<WatchedSymbol>("Name", &secondGone)), 0);
    EXPECT_TRUE(secondGone);  // the refused symbol is deleted
    ASSERT_EQ(table.symbols().size(), 1u);

    for (const char* name : {"name", "Name", "NAME"}) EXPECT_EQ(table.find(name), kept) << name;
    // One letter more and one letter fewer than NAME: a match needs the whole name, not a prefix.
    EXPECT_EQ(table.find("NAMES"), nullptr);
    EXPECT_EQ(table.find("NAM"), nullptr);
    EXPECT_TRUE(table.find(NumSymbol("nAmE", 0)));
    EXPECT_FALSE(table.find(NumSymbol("OTHER", 0)));
}

// Among many names every one is found in any case of its letters, and bytes
// that are no letters match only themselves ('@' is not '`', '[' is not '{').
TEST(SymbolTable, FindsEachOfManyNamesFoldingOnlyLetters) {
    SymbolTable table;
    std::vector<Symbol*> added;
    for (int i = 0; i < 300; ++i) {
        auto symbol = std::make_unique<NumSymbol>("Field_" + std::to_string(i), i);
        added.push_back(symbol.get());
        ASSERT_EQ(table.addSymbol(std::move(symbol)), 1);
    }
    for (int i = 0; i < 300; ++i) {
        // Comparing with the pointer stored for the same i catches a lookup that lands on a
        // neighbouring name, which a mere null check would let through.
        EXPECT_EQ(table.find("FIELD_" + std::to_string(i)), added[size_t(i)]) << i;
        EXPECT_EQ(table.find("field_" + std::to_string(i)), added[size_t(i)]) << i;
    }
    EXPECT_EQ(table.find("Field_300"), nullptr);
    EXPECT_EQ(table.find("Field_"), nullptr);

    auto at = std::make_unique<NumSymbol>("@recSeqNo", 0);
    Symbol* atSymbol = at.get();
    table.addSymbol(std::move(at));
    table.addSymbol(std::make_unique<NumSymbol>("A[1]", 0));
    EXPECT_EQ(table.find("@RECSEQNO"), atSymbol);
    // '@' is 0x40 and '`' is 0x60, and '[' is 0x5B and '{' is 0x7B. Each pair differs only in the
    // bit 0x20 that separates upper from lower case, so folding by that bit alone would merge
    // them.
    EXPECT_EQ(table.find("`recSeqNo"), nullptr);
    EXPECT_NE(table.find("a[1]"), nullptr);
    EXPECT_EQ(table.find("A{1}"), nullptr);
    // The result 1 shows that this name is no duplicate of @recSeqNo, and the next line that
    // adding it did not disturb the older entry.
    EXPECT_EQ(table.addSymbol(std::make_unique<NumSymbol>("`RECSEQNO", 0)), 1);
    EXPECT_EQ(table.find("@recseqno"), atSymbol);
}

TEST(SymbolTableSet, EarlierTablesHideLaterOnesAndTheSetHidesItsParent) {
    SymbolTableSet parent;
    SymbolTable* parentTable = parent.addTable(std::make_unique<SymbolTable>());
    parentTable->addSymbol(std::make_unique<NumSymbol>("NAME", 0));
    parentTable->addSymbol(std::make_unique<NumSymbol>("ONLYPARENT", 0));

    SymbolTableSet set(&parent);
    SymbolTable* t1 = set.addTable(std::make_unique<SymbolTable>());
    SymbolTable* t2 = set.addTable(std::make_unique<SymbolTable>());
    // NAME goes into t2 before t1, so the result below depends on the order of the tables in the
    // set and not on the order in which symbols were added.
    t2->addSymbol(std::make_unique<NumSymbol>("NAME", 2));
    t1->addSymbol(std::make_unique<NumSymbol>("NAME", 1));
    t2->addSymbol(std::make_unique<NumSymbol>("ONLYT2", 2));

    EXPECT_EQ(set.find("name"), t1->find("NAME"));
    EXPECT_EQ(set.find("ONLYT2"), t2->find("ONLYT2"));
    EXPECT_EQ(set.find("onlyparent"), parentTable->find("ONLYPARENT"));
    EXPECT_EQ(set.find("MISSING"), nullptr);
    EXPECT_EQ(parent.find("ONLYT2"), nullptr);  // a parent does not see its children
}

TEST(SymbolTableSet, ATableSharedBySetsGoesWithTheLastOfThem) {
    bool gone = false;
    // Created without an owner; from the first addTable on, the sets share it by reference count.
    // It must not be used after b is reset, since the last set to go deletes it.
    auto* shared = new SymbolTable;
    shared->addSymbol(std::make_unique<WatchedSymbol>("X", &gone));
    auto a = std::make_unique<SymbolTableSet>();
    auto b = std::make_unique<SymbolTableSet>();
    a->addTable(shared);
    b->addTable(shared);
    EXPECT_EQ(shared->referenceCount(), 2);
    a.reset();
    EXPECT_FALSE(gone);
    EXPECT_EQ(b->find("x"), shared->find("X"));
    b.reset();
    EXPECT_TRUE(gone);
}

TEST(SymbolTablePool, OwnsItsSetsInOrder) {
    bool gone = false;
    {
        // The inner scope ends the pool while gone is still alive for the check after it.
        SymbolTablePool pool;
        SymbolTableSet* first = pool.addSet(std::make_unique<SymbolTableSet>());
        SymbolTableSet* second = pool.addSet(std::make_unique<SymbolTableSet>(first));
        EXPECT_EQ(pool.firstSet(), first);
        EXPECT_EQ(pool.lastSet(), second);
        first->addTable(std::make_unique<SymbolTable>())
            ->addSymbol(std::make_unique<WatchedSymbol>("X", &gone));
        // X lives only in the first set, so the second finds it through the parent it was
        // constructed with.
        EXPECT_NE(second->find("X"), nullptr);
    }
    EXPECT_TRUE(gone);
}

TEST(Symbol, BaseBehaviour) {
    Symbol s;
    EXPECT_EQ(s.rwType(), EXPR_INTEGER);
    EXPECT_EQ(s.getName(), "Error");
    EXPECT_EQ(s.getDescription(), "Error");
    EXPECT_EQ(s.getFullName(), "Error");
    EXPECT_EQ(s.dumpInfo(), "Error");
    EXPECT_TRUE(s.seekLookup(nullptr));
    EXPECT_FALSE(s.traverseParents());
    EXPECT_FALSE(s.traverseParents("key"));
    EXPECT_EQ(s.getKeySegLen(), 8);  // integers travel as numbers
    EXPECT_EQ(s.getTable(), nullptr);
    // A value nobody set reads as 0.
    Eval eval;
    s.pushValue(eval);
    EXPECT_EQ(eval.number(1), 0);
    EXPECT_EQ(eval.lastKind(), EXPR_NUMBER);
}

TEST(Symbol, MovesItsValueOntoAndOffTheStack) {
    Eval eval;
    NumSymbol number("N", 2.5);
    TextSymbol text("T", "abc");
    number.pushValue(eval);
    text.pushValue(eval);
    EXPECT_EQ(eval.stackIndex(), 2);
    EXPECT_EQ(eval.lastKind(), EXPR_TEXT);
    EXPECT_EQ(eval.text(2), "abc");
    EXPECT_EQ(eval.number(1), 2.5);

    eval.setText(2, "xyz");
    eval.setNumber(1, -7);
    // Positions count from 1 at the bottom, so the text at 2 is on top and has to be popped before
    // the number at 1.
    text.popValue(eval);
    number.popValue(eval);
    EXPECT_EQ(eval.stackIndex(), 0);
    EXPECT_EQ(text.value(), "xyz");
    EXPECT_EQ(number.value(), -7);
}

TEST(Symbol, KeySegments) {
    char out[16];
    struct NumberCase {
        double value;
        int length;
        std::string expected;
    };
    double d = 1234.9;
    std::string eightBytes(8, '\0');
    // Copying the bytes of d keeps the expectation in the machine's own double layout. The value
    // of d must stay equal to the 1234.9 in the two rows that use eightBytes.
    std::memcpy(eightBytes.data(), &d, 8);
    // Lengths 2 and 4 hold an integer, low byte first: 1234 is 0x04D2, stored as D2 04, and 70000
    // is 0x11170, whose low half 0x1170 is stored as 70 11. Other lengths copy bytes of the
    // double.
    const NumberCase numbers[] = {
        {1234.9, 2, std::string("\xD2\x04", 2)},        // the truncated 1234, low 16 bits
        {70000.9, 2, std::string("\x70\x11", 2)},       // 70000 keeps its low 16 bits
        {-2.5, 4, std::string("\xFE\xFF\xFF\xFF", 4)},  // -2, 32 bits
        {1234.9, 8, eightBytes},                        // the double itself
        {1234.9, 3, eightBytes.substr(0, 3)},           // the double's first bytes
    };
    for (const NumberCase& c : numbers) {
        KeyedNumber symbol(c.value, c.length);
        // Refilled for each case so that the byte after the segment is a known marker. The
        // buffer's 16 bytes leave room for it behind the longest segment of 8.
        std::memset(out, '#', sizeof out);
        symbol.getKeySeg(out);
        EXPECT_EQ(std::string(out, size_t(c.length)), c.expected) << c.value << " in " << c.length;
        EXPECT_EQ(out[c.length], '#');  // nothing beyond the segment
    }
    struct TextCase {
        const char* value;
        int length;
        const char* expected;
    };
    // Text is padded with blanks or cut to the length, and no terminating zero is written, as the
    // marker behind it shows.
    const TextCase texts[] = {{"AB", 5, "AB   "}, {"ABCDEFG", 4, "ABCD"}, {"", 3, "   "}};
    for (const TextCase& c : texts) {
        KeyedText symbol(c.value, c.length);
        std::memset(out, '#', sizeof out);
        symbol.getKeySeg(out);
        EXPECT_EQ(std::string(out, size_t(c.length)), c.expected);
        EXPECT_EQ(out[c.length], '#');
    }
    // A text symbol of the base class has no key segment.
    EXPECT_EQ(TextSymbol("T", "AB").getKeySegLen(), 0);
}

TEST(Symbol, BaseOutputAsHtml) {
    EXPECT_EQ(TextSymbol("GROUPINFO", "a|b<c").outputByTag(nullptr), "a, b&lt;c");
    EXPECT_EQ(TextSymbol("GROUPINFOS", "a|b").outputByTag(nullptr), "a|b");  // only that exact name
    EXPECT_EQ(TextSymbol("T", "x  y").outputByTag(nullptr), "x&nbsp;&nbsp;y");
    EXPECT_EQ(NumSymbol("N", 2.5).outputByTag(nullptr), "2.500000");
    // Set only now, so the output above is checked in the ordinary locale and the number below in
    // one that would print a decimal comma.
    testsupport::CommaDecimalLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    EXPECT_EQ(NumSymbol("N", -0.125).outputByTag(nullptr), "-0.125000");
}

}  // namespace

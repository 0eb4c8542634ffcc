/*
 * Checks how numeric, money, yes/no and single-character fields turn text into a stored value and
 * back, and how they validate text, build key segments and go through an archive. A field keeps
 * its value in a bound byte buffer or, when detached, in itself, and most tests run rows of a
 * table through cvtFromStr, then compare getValue, cvtToStr and isEmpty. The validate method is
 * given its text directly and answers with an FV_ code, so those tests store nothing first. Where
 * a RecordingHandler is present it collects reported assertions, and the test then expects either
 * none or an exact list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fld_fixtures.h"
#include "records/buildkey.h"
#include "records/dateflds.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/textflds.h"
#include "runtime/archive.h"
#include "runtime/memfile.h"

using fldtest::fldDef;
using fldtest::namedFld;
using fldtest::TestLookupFile;
using fldtest::TestLookupOwner;
using fldtest::TestRecord;
using recordtest::RecordingHandler;

namespace {

// Copies the raw bits because == treats 0.0 and -0.0 as equal, while these fields give the two
// zeros different meanings.
uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// Only the sign bit is set. This is the pattern an empty DoubleFld stores, so a computed value
// must not end up here by accident.
constexpr uint64_t kNegativeZero = 0x8000000000000000ull;

}  // namespace

// ---------------------------------------------------------------- numbers and money

TEST(DoubleFld, TextToValueAndBack) {
    RecordingHandler handler;
    struct Case {
        int decimals;  // -1: no definition
        const char* text;
        double value;
        const char* shown;
    };
    // Reading takes the longest plain decimal number at the front and skips commas, so "12abc"
    // gives 12 and "1.5e" drops its unfinished exponent. Words such as "inf" and "nan" give 0, and
    // "0x10" stops after its first 0.
    const std::vector<Case> cases = {
        {2, "0", 0.0, "0.00"},
        {2, "1,234.5", 1234.5, "1234.50"},
        {2, "  -3.14159", -3.14159, "-3.14"},
        {2, "12abc", 12.0, "12.00"},
        {2, "abc", 0.0, "0.00"},
        {2, "1e3", 1000.0, "1000.00"},
        {2, "1.5e", 1.5, "1.50"},
        {2, ".5", 0.5, "0.50"},
        {2, "inf", 0.0, "0.00"},
        {2, "nan", 0.0, "0.00"},
        {2, "0x10", 0.0, "0.00"},
        {2, "1,000,000,000,000", 1e12, "1000000000000.00"},
        {0, "2.6", 2.6, "3"},
        {4, "-0.00005", -0.00005, "-0.0001"},
        {-1, "2.5", 2.5, "2.500000"},
        // An exact half rounds away from zero, as the suite's formatter does;
        // a double that lies below the half (0.285) rounds down.
        {0, "2.5", 2.5, "3"},
        {0, "-2.5", -2.5, "-3"},
        {0, "1234.5", 1234.5, "1235"},
        {2, "0.125", 0.125, "0.13"},
        {2, "-0.375", -0.375, "-0.38"},
        {2, "0.285", 0.285, "0.28"},
        {2, "2.675", 2.675, "2.67"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[8] = {};
        FldDefObj def = fldDef(18, 0, 0);
        def.decimals = c.decimals;
        DoubleFld bound(&def, FldBinding{buffer, sizeof buffer});
        DoubleFld detached;
        // Both operands are lvalues, so this binds a reference to one of the two fields and copies
        // nothing. The row with -1 picks the field without a definition, which shows six decimals.
        DoubleFld& fld = c.decimals < 0 ? detached : bound;
        fld.cvtFromStr(c.text);
        // Decimals affect only the shown text: "2.6" with 0 decimals is stored as 2.6 and shown as
        // "3".
        EXPECT_DOUBLE_EQ(fld.getValue(), c.value) << c.text;
        EXPECT_STREQ(fld.cvtToStr(), c.shown) << c.text;
        // Unreadable text such as "abc" becomes the number 0, which is a value and not the empty
        // state.
        EXPECT_FALSE(fld.isEmpty()) << c.text;
    }
    EXPECT_TRUE(handler.reports.empty());
}

TEST(DoubleFld, EmptyIsNegativeZeroAndZeroIsANumber) {
    RecordingHandler handler;
    uint8_t buffer[8] = {};
    FldDefObj def = fldDef(18, 0, 0);
    def.decimals = 2;
    DoubleFld fld(&def, FldBinding{buffer, sizeof buffer});
    EXPECT_FALSE(fld.isEmpty());  // eight zero bytes: the number 0
    EXPECT_STREQ(fld.cvtToStr(), "0.00");
    fld.cvtFromStr("");
    EXPECT_TRUE(fld.isEmpty());
    // Looks at the bound bytes themselves, to prove that the empty marker reaches the record
    // buffer and not just the field object.
    uint64_t stored;
    std::memcpy(&stored, buffer, 8);
    EXPECT_EQ(stored, kNegativeZero);
    EXPECT_STREQ(fld.cvtToStr(), "");
    // This comparison holds for either sign of zero, so it shows only that an empty field counts
    // as zero in arithmetic.
    EXPECT_EQ(fld.cvtToDouble(), 0.0);
    // A text is never the empty value: "-0" and a negative number that shows
    // as -0.00 read back as the number 0.
    for (const char* text : {"-0", "-0.00", "-.0"}) {
        fld.cvtFromStr(text);
        EXPECT_FALSE(fld.isEmpty()) << text;
        EXPECT_EQ(bitsOf(fld.getValue()), 0u) << text;
    }
    // setValue keeps -0.001 as it is; only the text is rounded, and it keeps its minus sign.
    // Reading that text back must give a plain 0, or a tiny negative amount would turn into an
    // empty field.
    fld.setValue(-0.001);
    const std::string shown = fld.cvtToStr();
    EXPECT_EQ(shown, "-0.00");
    DoubleFld copy;
    copy.cvtFromStr(shown.c_str());
    EXPECT_FALSE(copy.isEmpty());
    // A null text changes nothing and is reported.
    fld.cvtFromStr("5");
    fld.cvtFromStr(nullptr);
    EXPECT_STREQ(fld.cvtToStr(), "5.00");
    // Stops the test unless there is exactly one report, since the next line indexes the list. It
    // also shows that none of the earlier steps reported anything.
    ASSERT_EQ(handler.expressions().size(), 1u);
    EXPECT_EQ(handler.expressions()[0], "newValue");
}

TEST(MoneyFld, TextIsReadAsCents) {
    struct Case {
        const char* text;
        double value;
        const char* shown;
    };
    // Money is rounded to cents as it is read, with halves going away from zero as written in
    // decimal: "2.675" becomes 2.68, although a DoubleFld with two decimals shows 2.67 for the
    // same text. Leading dollar signs are skipped, but one after the minus stops the reading, so
    // "-$5" gives 0.
    const std::vector<Case> cases = {
        {"$1,234.567", 1234.57, "1234.57"},
        {"-0.005", -0.01, "-0.01"},
        {"0.005", 0.01, "0.01"},
        {"2.675", 2.68, "2.68"},
        {"1.015", 1.02, "1.02"},
        {"$$5", 5.0, "5.00"},
        {"-$5", 0.0, "0.00"},
        {"0.004", 0.0, "0.00"},
        {"-0.004", 0.0, "0.00"},
        {"-0", 0.0, "0.00"},
        {"12,345,678.9", 12345678.9, "12345678.90"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[16] = {};
        FldDefObj def = fldDef(12, 0, 4);
        MoneyFld fld(&def, FldBinding{buffer, sizeof buffer});
        fld.cvtFromStr(c.text);
        EXPECT_DOUBLE_EQ(fld.getValue(), c.value) << c.text;
        EXPECT_STREQ(fld.cvtToStr(), c.shown) << c.text;
        EXPECT_FALSE(fld.isEmpty()) << c.text;
        // An amount such as "-0.004" rounds to zero from below. The result has to be the zero
        // without a sign bit, because negative zero would make the field empty.
        if (c.value == 0.0) {
            EXPECT_EQ(bitsOf(fld.getValue()), 0u) << c.text;
        }
    }
    MoneyFld fld;
    fld.cvtFromStr("");
    EXPECT_TRUE(fld.isEmpty());
    EXPECT_STREQ(fld.cvtToStr(), "");
    EXPECT_EQ(fld.cvtToDouble(), 0.0);
    // A value this close to zero reads as 0, while -0.00002 comes back unchanged. The second check
    // also shows that setValue does not round to cents, unlike reading from text.
    fld.setValue(0.000009);
    EXPECT_EQ(fld.cvtToDouble(), 0.0);
    fld.setValue(-0.00002);
    EXPECT_EQ(fld.cvtToDouble(), -0.00002);
}

TEST(MoneyFld, ArithmeticAndCopiesRoundToCents) {
    MoneyFld a(10.005);
    MoneyFld b(0.333);
    EXPECT_STREQ(a.cvtToStr(), "10.01");
    MoneyFld sum = a + b;
    MoneyFld diff = a - b;
    MoneyFld product = b * 3.0;
    EXPECT_STREQ(sum.cvtToStr(), "10.34");
    EXPECT_STREQ(diff.cvtToStr(), "9.68");
    EXPECT_STREQ(product.cvtToStr(), "0.99");
    // Going from a DoubleFld to money drops the digits below a cent, by construction and by
    // assignment alike. Between two DoubleFld objects all digits are kept.
    DoubleFld rate(1.23456);
    MoneyFld fromRate(rate);
    EXPECT_STREQ(fromRate.cvtToStr(), "1.23");
    MoneyFld assigned;
    assigned = rate;
    EXPECT_STREQ(assigned.cvtToStr(), "1.23");
    DoubleFld plain;
    plain = rate;
    EXPECT_DOUBLE_EQ(plain.getValue(), 1.23456);
    DoubleFld scaled = rate * 2.0;
    EXPECT_DOUBLE_EQ(scaled.getValue(), 2.46912);
}

TEST(NumberValidation, FormatLengthAndRange) {
    struct Case {
        bool money;
        const char* text;
        const char* low;
        const char* high;
        bool required;
        int expected;
    };
    // Nine digits before the decimal point pass and ten are too many, and decimals do not count
    // towards that. Validation is stricter than reading: "1.5e3" is refused here though cvtFromStr
    // accepts exponents. The upper limit has a small tolerance, so 500.000001 passes against 500
    // and 500.0001 does not. An empty text skips the range unless the field is required, and a
    // null text is answered with FV_REQUIRED even when it is not.
    const std::vector<Case> cases = {
        {false, "1234567890", "", "", false, FV_TOO_LONG},
        {false, "123456789", "", "", false, FV_VALID},
        {false, "123456789.12", "", "", false, FV_VALID},
        {false, "12345678901.5", "", "", false, FV_TOO_LONG},
        {false, "1,234,567,890", "", "", false, FV_TOO_LONG},
        {false, "12a", "", "", false, FV_INVALID_FORMAT},
        {false, "1.5e3", "", "", false, FV_INVALID_FORMAT},
        {false, "--5", "", "", false, FV_VALID},
        {false, "-5", "0", "", false, FV_OUT_OF_RANGE},
        {false, "0", "0", "", false, FV_VALID},
        {false, "1,000", "", "500", false, FV_OUT_OF_RANGE},
        {false, "500", "", "500", false, FV_VALID},
        {false, "500.000001", "", "500", false, FV_VALID},
        {false, "500.0001", "", "500", false, FV_OUT_OF_RANGE},
        {false, "", "1", "5", false, FV_VALID},
        {false, "", "", "", true, FV_REQUIRED},
        {false, nullptr, "", "", false, FV_REQUIRED},
        {true, "$1,234.56", "", "", false, FV_VALID},
        {true, "$12a", "", "", false, FV_INVALID_FORMAT},
        {true, "500.004", "", "500", false, FV_VALID},  // rounds to 500.00
        {true, "500.006", "", "500", false, FV_OUT_OF_RANGE},
        {true, "$-5", "0", "", false, FV_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        FldDefObj def = fldDef(c.money ? 12 : 18);
        def.minText = c.low;
        def.maxText = c.high;
        def.setRequiredSw(c.required);
        MoneyFld money(&def, {});
        DoubleFld number(&def, {});
        // Refers to the chosen object through its base type, so a MoneyFld is not sliced and still
        // validates as money.
        DoubleFld& fld = c.money ? money : number;
        EXPECT_EQ(fld.validate(c.text), c.expected) << (c.text ? c.text : "null");
    }
}

// ---------------------------------------------------------------- whole numbers

TEST(ShortFld, TextIsCutToSixteenBits) {
    RecordingHandler handler;
    struct Case {
        const char* text;
        int16_t value;
        const char* shown;
    };
    // Only the low 16 bits survive: 70000 - 65536 = 4464, and -32769 + 65536 = 32767. The
    // eleven-digit text gives -1, which fits a first limit at 2147483647, whose low 16 bits are
    // all ones.
    const std::vector<Case> cases = {
        {"70000", 4464, "4464"},   {"-32769", 32767, "32767"},
        {"32767", 32767, "32767"}, {" -5", -5, "-5"},
        {"12abc", 12, "12"},       {"", 0, "0"},
        {"abc", 0, "0"},           {"+7", 7, "7"},
        {"99999999999", -1, "-1"},
    };
    for (const Case& c : cases) {
        ShortFld fld;
        fld.cvtFromStr(c.text);
        EXPECT_EQ(fld.getValue(), c.value) << c.text;
        EXPECT_STREQ(fld.cvtToStr(), c.shown) << c.text;
        // A short has no separate empty marker, so zero itself is the empty state. Even "abc"
        // leaves the field empty, unlike in a DoubleFld.
        EXPECT_EQ(fld.isEmpty(), c.value == 0) << c.text;
    }
    // Unbound: shows 0, and is empty.
    FldDefObj def = fldDef(21);
    ShortFld unbound(&def, {});
    EXPECT_STREQ(unbound.cvtToStr(), "0");
    EXPECT_TRUE(unbound.isEmpty());
    EXPECT_TRUE(handler.reports.empty());
}

TEST(ShortFld, ValidationOfRangeAndRequired) {
    struct Case {
        const char* text;
        bool required;
        int expected;
    };
    // The limits are 1 to 999, yet an optional "0" passes because it stands for no entry. That
    // exception goes by the text and not by the value: "abc" also reads as 0 but is out of range.
    const std::vector<Case> cases = {
        {"5", false, FV_VALID},          {"999", false, FV_VALID},      {"1000", false, FV_OUT_OF_RANGE},
        {"-1", false, FV_OUT_OF_RANGE},  {"0", false, FV_VALID},        {"", false, FV_VALID},
        {"abc", false, FV_OUT_OF_RANGE}, {nullptr, false, FV_REQUIRED}, {"", true, FV_REQUIRED},
        {"0", true, FV_REQUIRED},        {"05", true, FV_REQUIRED},     {"5", true, FV_VALID},
    };
    for (const Case& c : cases) {
        FldDefObj def = fldDef(21);
        def.minText = "1";
        def.maxText = "999";
        def.setRequiredSw(c.required);
        ShortFld fld(&def, {});
        EXPECT_EQ(fld.validate(c.text), c.expected)
            << (c.text ? c.text : "null") << " required " << c.required;
    }
}

// One lookup file with the single code 5 serves three fields of different types. Code 5 is found,
// 6 is not, and the remaining inputs must be decided without searching the file.
TEST(ShortFld, LookupCodesMustNameARecord) {
    FileDefObj tkprDef;
    for (FldDefObj f : {namedFld("No", 21), namedFld("Name", 15, 21)}) tkprDef.addNewField(f);
    tkprDef.addNewIndex(false, "ByNo");
    tkprDef.addNewIndexSegment("No");
    // Comes after the fields and index segments have been added, since the layout depends on them.
    tkprDef.setOffsetsIFIL();
    TestLookupFile file(tkprDef);
    file.add("5", {{"Name", "Ann"}});

    FileDefObj caseDef;
    for (FldDefObj f : {namedFld("Tkpr", 3), namedFld("Cat", 4), namedFld("Tcode", 5)})
        caseDef.addNewField(f);
    caseDef.addNewIndex(false, "ByTkpr");
    caseDef.addNewIndexSegment("Tkpr");
    caseDef.setOffsetsIFIL();
    caseDef.lookupSw = true;
    TestRecord rec(caseDef);
    TestLookupOwner owner;
    for (int32_t type : {3, 4, 5}) owner.files[{type, 0}] = &file;
    // Sized once and not changed afterwards, because the fields are given pointers to its elements
    // and a reallocation would leave those dangling.
    std::vector<LookupFileCell> cells(3, nullptr);
    const char* names[] = {"Tkpr", "Cat", "Tcode"};
    for (int i = 0; i < 3; ++i) {
        BaseFld& fld = rec.fld(names[i]);
        fld.setLookupCell(&cells[size_t(i)], &owner);
        EXPECT_EQ(fld.validate("5"), FV_VALID) << names[i];
        EXPECT_EQ(fld.validate("6"), FV_NOT_FOUND) << names[i];
        // Remembers the search count after the two real lookups. The equal count below proves that
        // "0", 1000 and null get their answers before the file is consulted.
        const int searches = file.searches;
        EXPECT_EQ(fld.validate("0"), FV_VALID) << names[i];  // no code chosen
        EXPECT_EQ(fld.validate("1000"), FV_OUT_OF_RANGE) << names[i];
        EXPECT_EQ(fld.validate(nullptr), FV_REQUIRED) << names[i];
        EXPECT_EQ(file.searches, searches) << names[i];
    }
}

TEST(LongFld, ThirtyTwoBitsAndNeverEmpty) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Text beyond 32 bits stops at the nearest limit instead of wrapping as in a ShortFld. The
    // lowest value is written as a subtraction because 2147483648 does not fit an int literal.
    const std::vector<Case> cases = {
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483649", -2147483647 - 1},
        {"-5", -5},
        {"12x", 12},
        {"", 0},
    };
    for (const Case& c : cases) {
        LongFld fld;
        fld.cvtFromStr(c.text);
        EXPECT_EQ(fld.getValue(), c.value) << c.text;
        EXPECT_EQ(std::string(fld.cvtToStr()), std::to_string(c.value)) << c.text;
        EXPECT_FALSE(fld.isEmpty());
    }
    LongFld fld("42");
    // setEmpty stores 0, but a long has no value that means empty, so isEmpty stays false
    // afterwards.
    fld.setEmpty();
    EXPECT_EQ(fld.getValue(), 0);
    EXPECT_FALSE(fld.isEmpty());

    FldDefObj def = fldDef(22);
    def.minText = "10";
    def.maxText = "20";
    LongFld ranged(&def, {});
    EXPECT_EQ(ranged.validate("9"), FV_OUT_OF_RANGE);
    EXPECT_EQ(ranged.validate("21"), FV_OUT_OF_RANGE);
    EXPECT_EQ(ranged.validate("0"), FV_OUT_OF_RANGE);  // no "0" exception here
    EXPECT_EQ(ranged.validate("15"), FV_VALID);
    EXPECT_EQ(ranged.validate(""), FV_VALID);
    // The definition is changed after the field was built, and the field follows it. It therefore
    // works from the caller's FldDefObj, which has to outlive it.
    def.setRequiredSw(true);
    EXPECT_EQ(ranged.validate(""), FV_REQUIRED);
    def.minText.clear();
    EXPECT_EQ(ranged.validate("0"), FV_VALID);  // no blank mask for longs
}

// ---------------------------------------------------------------- yes/no and characters

TEST(BoolFld, YesNoTextsAndChecks) {
    for (const char* yes : {"Y", "y", "1", "T", "t", "true", "Yes"}) {
        BoolFld fld(yes);
        EXPECT_STREQ(fld.cvtToStr(), "Y") << yes;
        EXPECT_TRUE(fld.isTrue()) << yes;
    }
    // The first character alone decides, and leading blanks are not skipped, so " Y" reads as no.
    // Unknown text also reads as no, and that is still a value rather than an empty field.
    for (const char* no : {"N", "no", "", "x", "0", "F", " Y"}) {
        BoolFld fld(no);
        EXPECT_STREQ(fld.cvtToStr(), "N") << no;
        EXPECT_FALSE(fld.isTrue()) << no;
        EXPECT_FALSE(fld.isEmpty()) << no;
    }
    struct Case {
        const char* text;
        int expected;
    };
    // Length is checked first, so six characters are too long whatever they say. After that only
    // the first letter counts: "Nopes" passes and "maybe" fails.
    const std::vector<Case> cases = {
        {nullptr, FV_REQUIRED}, {"abcdef", FV_TOO_LONG}, {"Nopes", FV_VALID}, {"x", FV_INVALID_FORMAT},
        {"", FV_VALID},         {"no", FV_VALID},        {"True", FV_VALID},  {"maybe", FV_INVALID_FORMAT},
        {"0", FV_VALID},        {"f", FV_VALID},
    };
    BoolFld fld;
    for (const Case& c : cases) EXPECT_EQ(fld.validate(c.text), c.expected) << (c.text ? c.text : "null");

    // Any non-zero byte reads as yes; only 1 is true.
    uint8_t byte = 2;
    FldDefObj def = fldDef(14);
    BoolFld bound(&def, FldBinding{&byte, 1});
    EXPECT_STREQ(bound.cvtToStr(), "Y");
    EXPECT_FALSE(bound.isTrue());
    // Emptying writes 0 through the binding into the caller's byte, which is the same as no.
    bound.setEmpty();
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(bound.cvtToDouble(), 0.0);
}

TEST(CharFld, OneCharacterBoundOrDetached) {
    RecordingHandler handler;
    uint8_t byte = 0;
    FldDefObj def = fldDef(28);
    CharFld bound(&def, FldBinding{&byte, 1});
    CharFld detached;
    // The same steps run on both fields, so bound and detached storage must behave alike. A zero
    // character is the empty state in either.
    for (CharFld* fld : {&bound, &detached}) {
        EXPECT_TRUE(fld->isEmpty());
        fld->cvtFromStr("AB");
        EXPECT_STREQ(fld->cvtToStr(), "A");
        EXPECT_EQ(fld->getChar(), 'A');
        EXPECT_FALSE(fld->isEmpty());
        fld->cvtFromStr(nullptr);  // nothing, no report
        EXPECT_STREQ(fld->cvtToStr(), "A");
        fld->cvtFromStr("");
        EXPECT_TRUE(fld->isEmpty());
        EXPECT_STREQ(fld->cvtToStr(), "");
        fld->setChar('z');
        fld->setEmpty();
        EXPECT_TRUE(fld->isEmpty());
    }
    bound.setChar('q');
    EXPECT_EQ(byte, 'q');
    EXPECT_TRUE(handler.reports.empty());

    struct Case {
        const char* text;
        int expected;
    };
    // Printable ASCII from blank to tilde is accepted. Control characters, 0x7f and bytes above it
    // are refused, and a second character is too long.
    const std::vector<Case> cases = {
        {"", FV_VALID},
        {"A", FV_VALID},
        {" ", FV_VALID},
        {"~", FV_VALID},
        {"\t", FV_INVALID_FORMAT},
        {"\x7f", FV_INVALID_FORMAT},
        {"\xe9", FV_INVALID_FORMAT},
        {"ab", FV_TOO_LONG},
        {nullptr, FV_REQUIRED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detached.validate(c.text), c.expected) << (c.text ? c.text : "null");
}

// ---------------------------------------------------------------- keys and archives

TEST(NumberKeys, EachTypeAppendsItsBinarySegment) {
    RecordingHandler handler;
    FileDefObj def;
    for (FldDefObj f : {namedFld("D", 18), namedFld("M", 12), namedFld("S", 21), namedFld("L", 22),
                        namedFld("B", 14), namedFld("C", 28)})
        def.addNewField(f);
    def.addNewIndex(false, "All");
    for (const char* n : {"D", "M", "S", "L", "B", "C"}) def.addNewIndexSegment(n);
    def.setOffsetsIFIL();
    // The number of decimals decides how the value is rounded in the key, so it is set before the
    // key is built.
    def.searchFldName("D")->decimals = 2;
    TestRecord rec(def);
    // The key takes the value as its text shows it: -2.254 keys as -2.25.
    rec.fld("D").cvtFromStr("-2.254");
    rec.fld("M").cvtFromStr("");  // empty money appends 0
    rec.fld("S").cvtFromStr("-3");
    rec.fld("L").cvtFromStr("100000");
    rec.fld("B").cvtFromStr("y");
    rec.fld("C").cvtFromStr("K");

    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    // The append order must follow the index segments, because the bytes are read back at fixed
    // offsets: 0, 8, 16, 18, 22 and 23, for 24 bytes in total.
    for (const char* n : {"D", "M", "S", "L", "B", "C"}) rec.fld(n).appendBko(&key);
    EXPECT_EQ(key.keyLength(), 8 + 8 + 2 + 4 + 1 + 1);
    const uint8_t* k = key.getKey();
    double d, m;
    int16_t s;
    int32_t l;
    // The segments are packed without padding, so the long starts at offset 18. Copying the bytes
    // avoids reading through a misaligned pointer.
    std::memcpy(&d, k, 8);
    std::memcpy(&m, k + 8, 8);
    std::memcpy(&s, k + 16, 2);
    std::memcpy(&l, k + 18, 4);
    EXPECT_EQ(d, -2.25);
    // Compares bits, since a negative zero in the key would pass a test with == and yet differ
    // byte for byte from a key holding 0.
    EXPECT_EQ(bitsOf(m), 0u);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(l, 100000);
    EXPECT_EQ(k[22], 1);
    EXPECT_EQ(k[23], 'K');
    // Also makes sure that the full list compared at the end holds nothing but the deliberate
    // errors that follow.
    EXPECT_TRUE(handler.reports.empty());

    // A missing key builder: an assertion for all but money; an unbound
    // character field is one too.
    for (const char* n : {"D", "S", "L", "B", "C"}) rec.fld(n).appendBko(nullptr);
    rec.fld("M").appendBko(nullptr);
    CharFld detached;
    detached.appendBko(&key);
    // In order: D, S, L and B report the null builder, C reports its own check, and the last entry
    // comes from the detached field. Money adds no entry.
    const std::vector<std::string> expected = {"bko", "bko", "bko", "bko", "bufOffset", "bufOffset"};
    EXPECT_EQ(handler.expressions(), expected);
}

TEST(NumberArchive, ValuesGoThroughTheArchiveAndMoneyComesBackInCents) {
    HvMemFile file;
    {
        // The inner block ends the storing archive before the file is rewound and a loading
        // archive is opened on it.
        HvArchive out(file, HvArchive::store);
        DoubleFld raw(1.005);
        raw.serializeValue(out);
        DoubleFld empty;
        empty.setEmpty();
        empty.serializeValue(out);
    }
    file.Seek(0, HvFile::begin);
    HvArchive in(file, HvArchive::load);
    // Values are loaded in the order they were stored, here into a different type: money reads the
    // 1.005 written by a DoubleFld and rounds it to 1.01 on loading.
    MoneyFld money;
    money.serializeValue(in);
    EXPECT_DOUBLE_EQ(money.getValue(), 1.01);
    // Starts at 3.0 so that the empty state found afterwards can only have come from the archive.
    DoubleFld number(3.0);
    number.serializeValue(in);
    EXPECT_TRUE(number.isEmpty());
}

/*
 * Exercises the text-holding record fields from two sides: what storing a text leaves in the
 * record bytes, and which texts validation accepts. Most tests build a field definition, bind a
 * field to a raw buffer or take it from a TestRecord, store through cvtFromStr, then compare
 * cvtToStr with the bytes underneath. Fields without a buffer are covered too, since they keep a
 * text of their own. The later tests go on to helpers that work on plain text, the scrambling
 * functions and the period-list readers, before testing the fields that use them. Where a
 * RecordingHandler opens a test, it collects the failed checks, so a misuse must show up as one
 * named expression and proper use as none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fld_fixtures.h"
#include "records/buildkey.h"
#include "records/dateflds.h"
#include "records/fldscramble.h"
#include "records/textflds.h"
#include "records/timespan.h"

using fldtest::fldDef;
using fldtest::namedFld;
using fldtest::TestLookupFile;
using fldtest::TestLookupOwner;
using fldtest::TestRecord;
using recordtest::RecordingHandler;

// ---------------------------------------------------------------- fixed-length text

TEST(AlphaFld, StoringTextInTheRecord) {
    RecordingHandler handler;
    struct Case {
        int length;
        const char* text;
        const char* stored;
    };
    // The length counts the ending zero, so 11 keeps ten characters and 1 keeps none. The cut
    // comes with the trimming of trailing blanks: "a  " in length 3 ends as "a". Leading blanks
    // and a trailing tab stay, and so does a lone blank in a field of length 2.
    const std::vector<Case> cases = {
        {11, "ABCDEFGHIJKLMNO", "ABCDEFGHIJ"},
        {11, "abc   ", "abc"},
        {11, "  abc", "  abc"},
        {11, "", ""},
        {2, " ", " "},
        {2, "xy", "x"},
        {3, "a  ", "a"},
        {1, "x", ""},
        {11, "tab\t", "tab\t"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[32];
        // A nonzero filler lets the test tell bytes the field cleared from bytes it never wrote.
        std::memset(buffer, 0x5A, sizeof buffer);
        // Offset 4 leaves guard bytes on both sides: with length 11 the field covers bytes 4 to
        // 14, and bytes 3 and 15 must keep the filler.
        FldDefObj def = fldDef(15, c.length, 4);
        AlphaFld fld(&def, FldBinding{buffer, sizeof buffer});
        fld.cvtFromStr(c.text);
        EXPECT_STREQ(fld.cvtToStr(), c.stored) << c.text << " in " << c.length;
        // Every byte of the field after the text is zero; the bytes around it are untouched.
        const size_t n = std::strlen(c.stored);
        for (int i = int(n); i < c.length; ++i) EXPECT_EQ(buffer[4 + i], 0) << c.text << " byte " << i;
        EXPECT_EQ(buffer[3], 0x5A);
        EXPECT_EQ(buffer[4 + c.length], 0x5A);
        EXPECT_EQ(fld.isEmpty(), n == 0);
    }
    // A shorter text clears what the longer one left.
    uint8_t buffer[12] = {};
    FldDefObj def = fldDef(15, 11, 0);
    AlphaFld fld(&def, FldBinding{buffer, sizeof buffer});
    fld.cvtFromStr("ABCDEFGHIJ");
    fld.cvtFromStr("XY");
    // All eleven bytes are compared, because a string comparison would stop at the zero after "XY"
    // and miss leftovers of the longer text.
    EXPECT_EQ(fldtest::hexOf(buffer, 11),
              fldtest::hexOf(reinterpret_cast<const uint8_t*>("XY\0\0\0\0\0\0\0\0\0"), 11));
    // Setting a field from its own text is safe.
    fld.cvtFromStr(fld.cvtToStr());
    EXPECT_STREQ(fld.cvtToStr(), "XY");
    fld.setEmpty();
    EXPECT_TRUE(fld.isEmpty());
    EXPECT_TRUE(handler.reports.empty());
    // Null is a misuse and is reported. The list was still empty just before, so the single entry
    // must come from this call.
    fld.cvtFromStr(nullptr);
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"_newValue"});
}

TEST(AlphaFld, DamagedFieldsAndDetachedText) {
    uint8_t buffer[8];
    std::memset(buffer, 'A', sizeof buffer);  // no ending zero anywhere
    FldDefObj def = fldDef(15, 6, 0);
    AlphaFld bound(&def, FldBinding{buffer, sizeof buffer});
    // Reading is bounded by the definition and not by a zero byte: length 6 yields five characters
    // even though the sixth byte is an 'A' as well.
    EXPECT_STREQ(bound.cvtToStr(), "AAAAA");

    // With no buffer the field holds its own text. Here the trailing tab goes along with the
    // blank, whereas the bound field above kept "tab\t".
    AlphaFld detached("abc \t");
    EXPECT_STREQ(detached.cvtToStr(), "abc");
    // No definition means no length, so nothing is cut.
    detached.cvtFromStr("a text much longer than any field");
    EXPECT_STREQ(detached.cvtToStr(), "a text much longer than any field");
    // A definition with an empty binding still supplies a length: cvtFromStrTrunc cuts to five
    // characters for length 6.
    AlphaFld withDef(&def, {});
    withDef.cvtFromStrTrunc("abcdefgh");
    EXPECT_STREQ(withDef.cvtToStr(), "abcde");
    withDef.cvtFromStrTrunc("abc");
    EXPECT_STREQ(withDef.cvtToStr(), "abc");
}

TEST(AlphaFld, ValidationOfLengthRequiredAndOptionLists) {
    FldDefObj plain = fldDef(15, 11);
    FldDefObj required = fldDef(15, 11);
    required.setRequiredSw(true);
    FldDefObj closed = fldDef(15, 11);
    // Both flags are set to close the list. The copy below loses only FLD_OPTIONS_CLOSED_A, and
    // that alone is enough for a text outside the options to pass.
    closed.attribs |= FLD_OPTIONS_CLOSED_A | FLD_OPTIONS_CLOSED_B;
    closed.options = {"Open", "Closed"};
    FldDefObj openList = closed;
    openList.attribs &= ~uint32_t(FLD_OPTIONS_CLOSED_A);
    struct Case {
        const FldDefObj* def;
        const char* text;
        int expected;
    };
    // Ten characters fit length 11 and eleven do not. Null yields FV_REQUIRED even where the field
    // is not required, while an empty text fails only on the required one. Options match by exact
    // case, and a closed list still accepts the empty text.
    const std::vector<Case> cases = {
        {&plain, "0123456789", FV_VALID}, {&plain, "01234567890", FV_TOO_LONG},
        {&plain, "", FV_VALID},           {&required, "", FV_REQUIRED},
        {&required, "x", FV_VALID},       {&plain, nullptr, FV_REQUIRED},
        {&closed, "Open", FV_VALID},      {&closed, "open", FV_NOT_IN_LIST},
        {&closed, "", FV_VALID},          {&closed, "Other", FV_NOT_IN_LIST},
        {&openList, "open", FV_VALID},
    };
    for (const Case& c : cases) {
        AlphaFld fld(c.def, {});
        EXPECT_EQ(fld.validate(c.text), c.expected) << (c.text ? c.text : "null");
    }
    EXPECT_EQ(AlphaFld().validate("any length of text at all"), FV_VALID);
}

TEST(AlphaSubclasses, CodeAndIdentifierRules) {
    struct Case {
        int32_t type;
        const char* text;
        int expected;
    };
    // The rules differ by type in small ways. Type 8 takes a blank inside the text but not at
    // either end, type 10 takes none, type 11 allows both underscore and hyphen, and type 7 allows
    // the underscore only. The byte 0xE9 is refused by types 8 and 10.
    const std::vector<Case> cases = {
        {6, "A123", FV_VALID},
        {6, "AB123", FV_VALID},
        {6, "A12", FV_INVALID_FORMAT},
        {6, "ABC12", FV_INVALID_FORMAT},
        {6, "a123", FV_INVALID_FORMAT},
        {6, "AB12C", FV_INVALID_FORMAT},
        {6, "", FV_VALID},
        {6, "ABCD1234", FV_TOO_LONG},
        {6, nullptr, FV_REQUIRED},
        {8, "jsmith", FV_VALID},
        {8, "j smith", FV_VALID},
        {8, " js", FV_INVALID_FORMAT},
        {8, "js ", FV_INVALID_FORMAT},
        {8, "a;b", FV_INVALID_FORMAT},
        {8, "a|b", FV_INVALID_FORMAT},
        {8, "a\tb", FV_INVALID_FORMAT},
        {8, "caf\xe9", FV_INVALID_FORMAT},
        {8, "123456789", FV_TOO_LONG},
        {8, nullptr, FV_REQUIRED},
        {10, "NYC", FV_VALID},
        {10, "NY C", FV_INVALID_FORMAT},
        {10, "\xe9t\xe9", FV_INVALID_FORMAT},
        {10, "", FV_VALID},
        {11, "AB_1", FV_VALID},
        {11, "a-b", FV_VALID},
        {11, "a b", FV_INVALID_FORMAT},
        {11, "a.b", FV_INVALID_FORMAT},
        {11, "", FV_VALID},
        {7, "Code_1", FV_VALID},
        {7, "Code-1", FV_INVALID_FORMAT},
        {7, "", FV_VALID},
        {2, "X1", FV_VALID},
        {2, "X 1", FV_INVALID_FORMAT},
        {2, "X-1234567", FV_INVALID_FORMAT},
        {9, "LIT_01", FV_VALID},
        {9, "ABCDEFGH", FV_VALID},
        {9, "LITIGATE1", FV_TOO_LONG},
        {9, "LIT-1", FV_INVALID_FORMAT},
        {9, "", FV_VALID},
        {9, nullptr, FV_REQUIRED},
        {39, "0", FV_VALID},
        {39, "T1", FV_VALID},
        {19, "(555) 123", FV_VALID},
    };
    for (const Case& c : cases) {
        // Length 0 leaves the length to the type, which is how "ABCD1234" can be too long for type
        // 6; type 19 is given its length here.
        FldDefObj def = fldDef(c.type, c.type == 19 ? 21 : 0);
        // The field is made from the type number alone, so the table also checks that each type
        // leads to a class with the right rules.
        auto fld = BaseFld::newFldObj(&def);
        ASSERT_NE(fld, nullptr);
        EXPECT_EQ(fld->validate(c.text), c.expected) << c.type << " " << (c.text ? c.text : "null");
    }
}

TEST(AlphaSubclasses, CodesMustBeFoundInTheirLookupFile) {
    FileDefObj luDef;
    for (FldDefObj f : {namedFld("Code", 15, 31), namedFld("Desc", 15, 31)}) luDef.addNewField(f);
    luDef.addNewIndex(false, "ByCode");
    luDef.addNewIndexSegment("Code");
    luDef.setOffsetsIFIL();
    TestLookupFile file(luDef);
    // One file serves all eight fields, so it holds one valid code for each of them.
    for (const char* code : {"A123", "jsmith", "NYC", "M1", "Code_1", "X1", "T1", "Acme Corp"})
        file.add(code, {});

    FileDefObj def;
    for (FldDefObj f :
         {namedFld("Task", 6), namedFld("User", 8), namedFld("Loc", 10), namedFld("Macro", 11),
          namedFld("SysLu", 7), namedFld("CalRef", 2), namedFld("Template", 39), namedFld("Party", 1)})
        def.addNewField(f);
    def.addNewIndex(false, "ByTask");
    def.addNewIndexSegment("Task");
    def.setOffsetsIFIL();
    def.lookupSw = true;
    TestRecord rec(def);
    TestLookupOwner owner;
    // One cell per field, all starting at null. The vector gets its full size here because the
    // fields are handed addresses of its elements, which growing it could invalidate.
    std::vector<LookupFileCell> cells(8, nullptr);
    const char* names[] = {"Task", "User", "Loc", "Macro", "SysLu", "CalRef", "Template", "Party"};
    const char* found[] = {"A123", "jsmith", "NYC", "M1", "Code_1", "X1", "T1", "Acme Corp"};
    // These codes are well formed for their types, so a refusal can only come from the search and
    // shows as FV_NOT_FOUND, not FV_INVALID_FORMAT.
    const char* missing[] = {"B123", "jdoe", "LA", "M2", "Code_2", "X2", "T2", "Zed Inc"};
    for (int i = 0; i < 8; ++i) {
        BaseFld& fld = rec.fld(names[i]);
        // The owner's files are keyed by field type and a second number, 0 here, so the entry has
        // to be in place before the field validates.
        owner.files[{fld.getFldDef()->type, 0}] = &file;
        fld.setLookupCell(&cells[size_t(i)], &owner);
        EXPECT_EQ(fld.validate(found[i]), FV_VALID) << names[i];
        EXPECT_EQ(fld.validate(missing[i]), FV_NOT_FOUND) << names[i];
    }
    // "0" is accepted for a template although the lookup file holds no such code.
    EXPECT_EQ(rec.fld("Template").validate("0"), FV_VALID);
    // Free text of a related party is not looked up.
    rec.as<RelPtyFld>("Party").isLookup(false);
    EXPECT_EQ(rec.fld("Party").validate("Zed Inc"), FV_VALID);
}

// ---------------------------------------------------------------- related parties

TEST(RelPtyFld, TheLookupMarkerSurvivesTextChanges) {
    RecordingHandler handler;
    uint8_t buffer[64] = {};
    // Length 0 becomes 55: fifty characters, their ending zero, then a four-byte marker. At offset
    // 4 the marker therefore begins at byte 4 + 51 = 55 of the buffer.
    FldDefObj def = fldDef(1, 0, 4);
    ASSERT_EQ(def.length, 55);
    RelPtyFld fld(&def, FldBinding{buffer, sizeof buffer});
    EXPECT_TRUE(fld.isLookup());  // zero bytes: a lookup
    fld.isLookup(false);
    // The marker reads -1 for free text and 0 for a lookup.
    EXPECT_EQ(fld.isLookupVal(), -1);
    fld.cvtFromStr("New Party");
    EXPECT_FALSE(fld.isLookup());
    EXPECT_STREQ(fld.cvtToStr(), "New Party");
    // Sixty characters would run over the marker if the cut went by the whole 55 bytes; only fifty
    // may be stored.
    const std::string longText(60, 'x');
    fld.cvtFromStr(longText.c_str());
    EXPECT_EQ(std::string(fld.cvtToStr()), std::string(50, 'x'));
    EXPECT_EQ(fld.isLookupVal(), -1);
    int32_t marker;
    // Copied out with memcpy because the marker does not stand at an aligned offset.
    std::memcpy(&marker, buffer + 4 + 51, 4);
    EXPECT_EQ(marker, -1);
    fld.isLookup(true);
    fld.cvtFromStr("Acme");
    EXPECT_EQ(fld.isLookupVal(), 0);
    EXPECT_TRUE(fld.isLookup());

    fld.cvtFromStr("Line one\r\nLine two");
    // Carriage return and line feed are replaced one by one, so the count is 2 and two blanks
    // stand between the lines.
    EXPECT_EQ(fld.replaceInvalidChars(' '), 2);
    EXPECT_STREQ(fld.cvtToStr(), "Line one  Line two");
    // The static form changes the caller's text in place and therefore needs a writable array, not
    // a literal.
    char text[] = "a\nb\rc";
    EXPECT_EQ(RelPtyFld::replaceInvalidChars(text, '_'), 2);
    EXPECT_STREQ(text, "a_b_c");
    RelPtyFld::replaceInvalidChars(nullptr, '_');
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"p != NULL"});

    // Without a buffer the field counts as a lookup and has no characters to replace.
    RelPtyFld detached;
    EXPECT_TRUE(detached.isLookup());
    EXPECT_EQ(detached.isLookupVal(), 0);
    EXPECT_EQ(detached.replaceInvalidChars(' '), 0);
}

TEST(RelPtyFld, Validation) {
    // Zero bytes make the field a lookup. Validation reads that state from the field, so the same
    // text can pass or fail depending on the marker.
    uint8_t buffer[64] = {};
    FldDefObj def = fldDef(1, 0, 0);
    RelPtyFld fld(&def, FldBinding{buffer, sizeof buffer});
    EXPECT_EQ(fld.validate("Acme Corp"), FV_VALID);
    EXPECT_EQ(fld.validate(" Acme"), FV_INVALID_FORMAT);  // a lookup value
    EXPECT_EQ(fld.validate("Acme\nCorp"), FV_INVALID_FORMAT);
    EXPECT_EQ(fld.validate(std::string(51, 'a').c_str()), FV_TOO_LONG);
    EXPECT_EQ(fld.validate(std::string(50, 'a').c_str()), FV_VALID);
    EXPECT_EQ(fld.validate(nullptr), FV_REQUIRED);
    // As free text a leading blank is fine, but line-break characters are still refused.
    fld.isLookup(false);
    EXPECT_EQ(fld.validate(" free text"), FV_VALID);
    EXPECT_EQ(fld.validate("free\rtext"), FV_INVALID_FORMAT);
}

// ---------------------------------------------------------------- memo texts

TEST(MemoFld, OwnTextsRecordTextsAndChanges) {
    MemoFld fld;
    // A memo tells no text, which is null, from an empty text; isEmpty is true for both.
    EXPECT_EQ(fld.cvtToStr(), nullptr);
    EXPECT_TRUE(fld.isEmpty());
    fld.cvtFromStr("abc  ");
    EXPECT_STREQ(fld.cvtToStr(), "abc");
    EXPECT_TRUE(fld.isChanged());
    const std::string longer(5000, 'L');
    fld.cvtFromStr(longer.c_str());
    EXPECT_EQ(std::string(fld.cvtToStr()), longer);
    fld.cvtFromStr("short");
    EXPECT_STREQ(fld.cvtToStr(), "short");
    // Storing must not release or overwrite the old buffer before the text is copied, since the
    // source lies inside it.
    fld.cvtFromStr(fld.cvtToStr() + 1);  // a text that stands in the field's own buffer
    EXPECT_STREQ(fld.cvtToStr(), "hort");
    // Emptying leaves an empty string, whereas storing null goes back to having no text at all.
    fld.setEmpty();
    ASSERT_NE(fld.cvtToStr(), nullptr);
    EXPECT_STREQ(fld.cvtToStr(), "");
    EXPECT_TRUE(fld.isEmpty());
    fld.cvtFromStr(nullptr);
    EXPECT_EQ(fld.cvtToStr(), nullptr);

    // The record points the field at its variable part; the field is changed
    // only once it takes a text of its own.
    const char variablePart[] = "first\0second";
    // Offset 6 skips "first" and its ending zero. Binding also takes back the changed state that
    // the earlier stores had set.
    fld.bindText(variablePart + 6);
    EXPECT_STREQ(fld.cvtToStr(), "second");
    EXPECT_FALSE(fld.isChanged());
    fld.cvtFromStr("third");
    EXPECT_TRUE(fld.isChanged());
    // The new text went into the field's own storage; the bytes of the record are left as they
    // were.
    EXPECT_STREQ(variablePart + 6, "second");
    fld.clearText();
    EXPECT_EQ(fld.cvtToStr(), nullptr);
}

TEST(MemoFld, ValidationCountsOrdinaryCharacters) {
    FldDefObj def = fldDef(16, 10);
    MemoFld fld(&def, {});
    EXPECT_EQ(fld.validate("123456789"), FV_VALID);
    EXPECT_EQ(fld.validate("1234567890"), FV_TOO_LONG);
    // Control characters and the byte 0xE9 do not count toward the limit: eight digits and three
    // 0xE9 bytes make eleven bytes, yet pass a limit of nine.
    EXPECT_EQ(fld.validate("123456789\x01\x02\x03\x04\x05"), FV_VALID);
    EXPECT_EQ(fld.validate("12345678\xe9\xe9\xe9"), FV_VALID);
    EXPECT_EQ(fld.validate(nullptr), FV_REQUIRED);
    EXPECT_EQ(fld.validate(""), FV_VALID);
    // The field refers to this definition, so a switch set after construction takes effect at the
    // next validation.
    def.setRequiredSw(true);
    EXPECT_EQ(fld.validate(""), FV_REQUIRED);
    EXPECT_EQ(MemoFld().validate(std::string(100000, 'x').c_str()), FV_VALID);
}

TEST(MemoDefDescFld, OneBlankIsTheEmptyDescription) {
    RecordingHandler handler;
    MemoDefDescFld fld;
    fld.cvtFromStr(" ");
    // getTextPtr gives the stored blank itself, while cvtToStr shows it as an empty text.
    EXPECT_STREQ(fld.getTextPtr(), " ");
    EXPECT_STREQ(fld.cvtToStr(), "");
    EXPECT_TRUE(fld.isEmpty());
    fld.cvtFromStr("");
    EXPECT_STREQ(fld.cvtToStr(), "");
    EXPECT_FALSE(fld.isEmpty());
    fld.cvtFromStr("Description  ");
    EXPECT_STREQ(fld.cvtToStr(), "Description");
    fld.setEmpty();
    EXPECT_FALSE(fld.isEmpty());
    // Null is reported, and the field then reads as an empty string and not as null.
    fld.cvtFromStr(nullptr);
    EXPECT_STREQ(fld.cvtToStr(), "");
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"_newStr != NULL"});
}

// ---------------------------------------------------------------- scrambled fields

TEST(FieldScrambling, KeepsLengthNeverMakesZeroAndReverses) {
    // Every byte value except zero, which would end the text.
    std::string all;
    for (int c = 1; c < 256; ++c) all.push_back(char(c));
    // Dropping leading characters shifts each byte to another position, and scrambling depends on
    // position, so more pairs of byte and position are tried.
    for (size_t start = 0; start < 3; ++start) {
        const std::string text = all.substr(start);
        const std::string stored = scrambleFieldText(text.c_str(), text.size());
        ASSERT_EQ(stored.size(), text.size());
        // A zero in the scrambled form would cut the text short wherever it is read as a C string.
        EXPECT_EQ(stored.find('\0'), std::string::npos);
        EXPECT_NE(stored, text);
        EXPECT_EQ(unscrambleFieldText(stored.c_str(), stored.size()), text);
    }
    // The same character scrambles differently by position.
    const std::string same = scrambleFieldText("aaaa", 4);
    EXPECT_NE(same[0], same[1]);
    // The count limits how much is read, and the ending zero limits it too: two characters come
    // from "abc", none from an empty text with a count of 5.
    EXPECT_EQ(scrambleFieldText("abc", 2).size(), 2u);
    EXPECT_EQ(unscrambleFieldText("", 5), "");
}

TEST(FieldScrambling, ScrambledFieldsStoreTheScrambledFormAndShowTheText) {
    RecordingHandler handler;
    FileDefObj def;
    for (FldDefObj f : {namedFld("Secret", 15, 21, FLD_ENCRYPTED), namedFld("Other", 15, 21, FLD_ENCRYPTED),
                        namedFld("Plain", 15, 21)})
        def.addNewField(f);
    def.addNewIndex(false, "BySecret");
    def.addNewIndexSegment("Secret");
    def.setOffsetsIFIL();
    TestRecord rec(def);
    BaseFld& secret = rec.fld("Secret");
    secret.cvtFromStr("Account 1234");
    // This points into the record bytes, so it shows the later stores as well.
    const char* stored = reinterpret_cast<const char*>(secret.getBufPtr());
    EXPECT_EQ(std::strlen(stored), 12u);
    EXPECT_STRNE(stored, "Account 1234");
    EXPECT_EQ(rec.text("Secret"), "Account 1234");
    secret.cvtFromStr("A text that is longer than twenty");
    // Length 21 leaves twenty characters, and the cut is made on the readable text, which comes
    // back as its first twenty.
    EXPECT_EQ(rec.text("Secret"), "A text that is longe");
    EXPECT_EQ(std::strlen(stored), 20u);

    // Keys hold the stored form, as the index over the record bytes does.
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    secret.appendBko(&key);
    // Twenty-one bytes take in the ending zero, so the key must match over the whole field.
    EXPECT_EQ(std::memcmp(key.getKey(), stored, 21), 0);

    // Copies between scrambled and plain fields go through the text.
    rec.fld("Other").copyFrom(secret);
    EXPECT_EQ(rec.text("Other"), "A text that is longe");
    rec.fld("Plain").copyFrom(secret);
    EXPECT_EQ(rec.text("Plain"), "A text that is longe");
    secret.copyFrom(rec.fld("Plain"));
    EXPECT_EQ(rec.text("Secret"), "A text that is longe");
    secret.setEmpty();
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_TRUE(handler.reports.empty());

    // Without its record a scrambled field cannot store.
    uint8_t buffer[32] = {};
    FldDefObj alone = fldDef(15, 21, 0);
    alone.setEncryptedSw(true);
    AlphaFld orphan(&alone, FldBinding{buffer, sizeof buffer});
    orphan.cvtFromStr("text");
    // The store is refused outright: no readable text reaches the buffer, and the failed check is
    // reported.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"recPtr != NULL"});
}

// ---------------------------------------------------------------- time spans

TEST(TimeSpanLists, DurationsAndPeriods) {
    struct Case {
        const char* list;
        const char* duration;
    };
    // A list is a run of |date|time|date|time groups. 8:00 to 9:30:15 the next day gives 24:00:00
    // + 1:30:15 = 25:30:15. Gaps between periods do not count, so 45 minutes and 30 seconds add up
    // to 0:45:30. An empty time counts as midnight. Text without a leading bar has no periods, but
    // a leading bar with an incomplete group is CORRUPT, as is an empty list.
    const std::vector<Case> cases = {
        {"|01/01/2012|8:00|01/02/2012|9:30:15", "25:30:15"},
        {"|01/01/2012|8:00|01/01/2012|8:45|01/03/2012|10:00|01/03/2012|10:00:30", "0:45:30"},
        {"|01/01/2012||01/01/2012|1:00", "1:00:00"},
        {"|01/01/2012|23:30|01/02/2012|0:15", "0:45:00"},
        {"|12/31/1999|11:59 pm|01/01/2000|12:00:30 am", "0:01:30"},
        {"no periods", "0:00:00"},
        {"", "CORRUPT"},
        {"|", "CORRUPT"},
        {"|a|b|c", "CORRUPT"},
        {"|01/01/2012|8:00|01/01/2012|9:00|", "CORRUPT"},
    };
    for (const Case& c : cases) EXPECT_STREQ(getDateTimeSpanTM(c.list), c.duration) << c.list;

    DateFld firstDate, lastDate;
    TimeFld firstTime, lastTime;
    const char* three =
        "|01/01/2012|8:00|01/01/2012|9:00|02/02/2012|8:00|02/02/2012|9:00|03/03/2012|7:15|03/04/2012|9:00";
    // Index -1 asks for the last period, here the one starting 03/03/2012.
    ASSERT_TRUE(getDateTimeTM(-1, &firstDate, &firstTime, &lastDate, &lastTime, three));
    EXPECT_EQ(firstDate.getDateStr4(), "03/03/2012");
    EXPECT_EQ(firstTime.getMilliseconds(), 7u * 3600000 + 15 * 60000);
    EXPECT_EQ(lastDate.getDateStr4(), "03/04/2012");
    // Without a text the list of the previous call is read.
    ASSERT_TRUE(getDateTimeTM(1, &firstDate, nullptr, nullptr, nullptr));
    EXPECT_EQ(firstDate.getDateStr4(), "02/02/2012");
    EXPECT_FALSE(getDateTimeTM(0, &firstDate, nullptr, nullptr, nullptr, "|"));
    EXPECT_FALSE(getDateTimeTM(0, &firstDate, nullptr, nullptr, nullptr, "x"));
    EXPECT_EQ(itemsPerElementTM(), 4);
}

TEST(TimeSpanFld, SettingTheListSetsTheRecordsPeriodFields) {
    RecordingHandler handler;
    FileDefObj def;
    for (FldDefObj f : {namedFld("First_Date", 17), namedFld("First_Time", 13), namedFld("Last_Date", 17),
                        namedFld("Last_Time", 13), namedFld("Duration", 15, 13), namedFld("Span", 26, 500)})
        def.addNewField(f);
    def.addNewIndex(false, "ByFirst");
    def.addNewIndexSegment("First_Date");
    def.setOffsetsIFIL();
    TestRecord rec(def);
    BaseFld& span = rec.fld("Span");
    // The second period lies sixty years before the first, which shows that the last period is the
    // last one in the list and not the latest in time. The trailing blanks are dropped from the
    // stored text.
    span.cvtFromStr("|01/01/2012|8:00|01/01/2012|8:45|01/03/1952|10:00|01/03/1952|10:00:30  ");
    EXPECT_EQ(rec.text("First_Date"), "01/01/2012");
    EXPECT_EQ(rec.as<TimeFld>("First_Time").getMilliseconds(), 8u * 3600000);
    // The last period's end; its date keeps its century.
    EXPECT_EQ(rec.text("Last_Date"), "01/03/1952");
    EXPECT_EQ(rec.as<TimeFld>("Last_Time").getMilliseconds(), 10u * 3600000 + 30000);
    EXPECT_EQ(rec.text("Duration"), "0:45:30");
    EXPECT_STREQ(span.cvtToStr(), "|01/01/2012|8:00|01/01/2012|8:45|01/03/1952|10:00|01/03/1952|10:00:30");

    span.cvtFromStr("|01/01/2012|8:00|01/02/2012|9:30:15");
    EXPECT_EQ(rec.text("Duration"), "25:30:15");

    // A text that is no list clears what the previous list had set, so the period fields never
    // describe an older span.
    span.cvtFromStr("not a list");
    EXPECT_TRUE(rec.fld("First_Date").isEmpty());
    EXPECT_TRUE(rec.fld("First_Time").isEmpty());
    EXPECT_TRUE(rec.fld("Last_Date").isEmpty());
    EXPECT_TRUE(rec.fld("Last_Time").isEmpty());
    EXPECT_EQ(rec.text("Duration"), "0:00:00");
    EXPECT_TRUE(handler.reports.empty());

    // Detached, only the text is kept.
    TimeSpanFld alone;
    alone.cvtFromStr("|01/01/2012|8:00|01/02/2012|9:30:15");
    EXPECT_STREQ(alone.cvtToStr(), "|01/01/2012|8:00|01/02/2012|9:30:15");
}

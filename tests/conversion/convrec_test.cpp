// The record copy by field name, on records in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "records/dateflds.h"
#include "records/idflds.h"
#include "records/textflds.h"

namespace {

using namespace convtest;
using Lines = std::vector<std::string>;

// Holds a manager for the length of each test though no file is converted: the tests call
// ConvRecObj::convert directly on records built in memory, and read the results from the record,
// the handler's reports and the log.
class ConvRecTest : public ConvTest {
protected:
    void SetUp() override {
        ConvTest::SetUp();
        // Made after the base set-up, because log() creates the conversion log on its first call
        // and that log belongs in the data folder the base prepares.
        manager_ = std::make_unique<TestManager>(nullptr, &log());
    }
    void TearDown() override {
        // The manager was given a pointer to the log, and ConvTest::TearDown deletes that log, so
        // the manager has to go first.
        manager_.reset();
        ConvTest::TearDown();
    }
    static std::string text(CtRecObj& rec, const char* field) {
        // A null text counts as empty, so the tests can compare against "" without caring which of
        // the two a blank field gives.
        const char* t = rec.fldPtr(field)->cvtToStr();
        return t ? t : "";
    }
    std::unique_ptr<TestManager> manager_;
};

TEST_F(ConvRecTest, FieldsPairByNameOrByTheNameARuleGaveThem) {
    // Each field stands for one way of pairing. CODE differs from its partner in case only,
    // OldName is redirected below, Gone has no partner, Calc is virtual on this side and Virt on
    // the other, and Amount and Notes pair by plain name, Amount with a change of type.
    TableDef src({{.name = "CODE", .desc = "", .type = ALPHATEXT, .length = 10},
                  {.name = "Amount", .desc = "", .type = DOUBLEVAL, .decimals = 2},
                  {.name = "OldName", .desc = "", .type = ALPHATEXT, .length = 20},
                  {.name = "Gone", .desc = "", .type = ALPHATEXT, .length = 5},
                  {.name = "Calc", .desc = "", .type = ALPHATEXT, .length = 10, .attribs = FLD_EXPR_VIRTUAL},
                  {.name = "Virt", .desc = "", .type = ALPHATEXT, .length = 10},
                  {.name = "Notes", .desc = "", .type = MEMOTEXT}},
                 {{.name = "Code", .segs = {{"CODE"}}}}, "Old");
    TableDef dst({{.name = "Code", .desc = "", .type = ALPHATEXT, .length = 12},
                  {.name = "Title", .desc = "", .type = ALPHATEXT, .length = 20},
                  {.name = "OldName", .desc = "", .type = ALPHATEXT, .length = 20},
                  {.name = "Amount", .desc = "", .type = MONEYVAL},
                  {.name = "Extra", .desc = "", .type = ALPHATEXT, .length = 8},
                  {.name = "Calc", .desc = "", .type = ALPHATEXT, .length = 10},
                  {.name = "Virt", .desc = "", .type = ALPHATEXT, .length = 10, .attribs = FLD_EXPR_VIRTUAL},
                  {.name = "Notes", .desc = "", .type = MEMOTEXT}},
                 {{.name = "Code", .segs = {{"Code"}}}}, "New");
    // The rule's name replaces the field's own for pairing. The destination has both a Title and
    // an OldName: the text must arrive in Title, and OldName must stay blank although the names
    // match.
    src.getFldDef("OldName")->workText = "Title";

    ConvRecObj from(src);
    CtRecObj to(dst);
    from.initializeRecord();
    from.fldPtr("CODE")->cvtFromStr("K-100");
    from.fldPtr("Amount")->cvtFromStr("19.5");
    from.fldPtr("OldName")->cvtFromStr("Senior partner");
    from.fldPtr("Gone")->cvtFromStr("xyz");
    from.fldPtr("Virt")->cvtFromStr("stays out");
    from.fldPtr("Notes")->cvtFromStr("a note");
    from.setSequenceNo(77);
    // Left in a field no source field feeds. It must be gone afterwards, which shows that convert
    // clears the destination before it copies.
    to.fldPtr("Extra")->cvtFromStr("stale");

    ASSERT_TRUE(from.convert(&to));
    const auto no = [&](const FileDefObj& d, const char* name) { return d.getFldPhyNo(name); };
    // The map goes from physical field number in the source to that in the destination and holds
    // the copied pairs alone. Of the seven source fields, Gone, Calc and Virt are missing: one
    // without a partner, two virtual on one side.
    EXPECT_EQ(from.fldNoMap, (std::map<int32_t, int32_t>{{no(src, "CODE"), no(dst, "Code")},
                                                         {no(src, "Amount"), no(dst, "Amount")},
                                                         {no(src, "OldName"), no(dst, "Title")},
                                                         {no(src, "Notes"), no(dst, "Notes")}}));
    EXPECT_EQ(text(to, "Code"), "K-100");
    EXPECT_EQ(text(to, "Title"), "Senior partner");
    EXPECT_EQ(text(to, "OldName"), "");
    // The amount was entered as "19.5"; the money field shows two decimals, hence "19.50".
    EXPECT_EQ(text(to, "Amount"), "19.50");
    EXPECT_EQ(text(to, "Extra"), "");
    EXPECT_EQ(text(to, "Notes"), "a note");
    EXPECT_EQ(to.sequenceNo(), 77u);
    EXPECT_TRUE(from.oldAcctFlds.empty());
    EXPECT_TRUE(handler_.reports.empty());
    // A null destination is refused with false.
    EXPECT_FALSE(from.convert(nullptr));
}

TEST_F(ConvRecTest, TheHeaderFollowsTheKindsOfBothSides) {
    struct Case {
        bool srcExt, dstExt;
        const char* creationUser;  // expected in the destination; null: short header
    };
    // All four pairings of short and extended headers. Where both sides are extended the old user
    // is kept; where only the new side is, there is no old user to take, and the current one, set
    // in enterDataFolder, is stamped in.
    const Case cases[] = {
        {false, false, nullptr},
        {true, true, "OLDUSER"},
        {false, true, "MIGRAT16"},
        {true, false, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<FldRow> fields = {{.name = "Code", .desc = "", .type = ALPHATEXT, .length = 10}};
        const std::vector<IdxRow> idx = {{.name = "Code", .segs = {{"Code"}}}};
        TableDef src(fields, idx, "Old", c.srcExt);
        TableDef dst(fields, idx, "New", c.dstExt);
        ConvRecObj from(src);
        CtRecObj to(dst);
        from.initializeRecord();
        // Two different fillings make the origin of each header byte visible: 0x5A can only come
        // from the source, and 0x33 can only be a leftover of the destination. The user and the
        // sequence number are written after the filling, which would otherwise wipe them out.
        std::memset(from.buffer(), 0x5A, size_t(from.headerLen()));
        if (c.srcExt) std::strcpy(reinterpret_cast<char*>(from.buffer() + CT_HDR_CREATION_USER), "OLDUSER");
        from.setSequenceNo(1234);
        std::memset(to.buffer(), 0x33, size_t(to.headerLen()));
        ASSERT_TRUE(from.convert(&to));
        EXPECT_EQ(to.sequenceNo(), 1234u);
        if (c.creationUser) {
            EXPECT_STREQ(reinterpret_cast<const char*>(to.buffer() + CT_HDR_CREATION_USER), c.creationUser);
        }
        // With the same kind of header on both sides it is taken over whole, byte for byte, the
        // 0x5A filling included.
        if (c.srcExt == c.dstExt) {
            EXPECT_EQ(std::memcmp(to.buffer(), from.buffer(), size_t(to.headerLen())), 0);
        } else if (c.dstExt) {
            // A header made new for an old record without one gets a creation date and flags of
            // zero; the 0x33 filling would show in the flags if they were left alone.
            EXPECT_NE(to.crtDate()->cvtToDouble(), 0.0);
            EXPECT_EQ(to.hdrFlags(), 0);
        } else {
            // Cleared, but for the sequence number.
            const std::vector<uint8_t> header(to.buffer(), to.buffer() + to.headerLen());
            // The four bytes from CT_HDR_SEQUENCE_NO hold 1234 and are passed over. Each other
            // byte must be zero, so neither the source's 0x5A nor the destination's 0x33 may
            // survive.
            for (int i = 0; i < CT_SHORT_HDR_LEN; ++i) {
                if (i < CT_HDR_SEQUENCE_NO || i >= CT_HDR_SEQUENCE_NO + 4) {
                    EXPECT_EQ(header[size_t(i)], 0) << i;
                }
            }
        }
    }
}

// A flat file's record (a definition without an index) has no header: its first
// bytes are fields, which the copy neither clears, nor takes from the old
// record's first bytes, nor stamps with a sequence number.
TEST_F(ConvRecTest, ARecordWithoutAHeaderKeepsItsFirstBytes) {
    // A record that fills one of its own fields when it is initialized. The source has no MARK
    // field, so the text can be there after the copy only if convert runs the destination's own
    // initializeRecord and leaves those bytes alone from then on.
    class MarkedRec : public CtRecObj {
    public:
        using CtRecObj::CtRecObj;
        void initializeRecord() override {
            CtRecObj::initializeRecord();
            fldPtr("MARK")->cvtFromStr("HVIV16A");
        }
    };
    TableDef src({{.name = "NOTE", .desc = "", .type = ALPHATEXT, .length = 12},
                  {.name = "Count", .desc = "", .type = SHORTVAL}},
                 {}, "Old");
    // The fields stand in another order and COUNT in another case than in the source, so the
    // pairing by name is tested without a header as well.
    TableDef dst({{.name = "MARK", .desc = "", .type = ALPHATEXT, .length = 9},
                  {.name = "COUNT", .desc = "", .type = SHORTVAL},
                  {.name = "NOTE", .desc = "", .type = ALPHATEXT, .length = 12}},
                 {}, "New");
    ConvRecObj from(src);
    MarkedRec to(dst);
    from.initializeRecord();
    from.fldPtr("NOTE")->cvtFromStr("abcdefghijk");
    from.fldPtr("Count")->cvtFromStr("-3");

    ASSERT_TRUE(from.convert(&to));
    // The expected 23 bytes are MARK with 9, COUNT with 2 and NOTE with 12, with no padding
    // between them. MARK fills 7 bytes and leaves two zeros, COUNT starts at 9, NOTE at 11 with 11
    // letters and its ending zero.
    std::string expected(23, '\0');
    std::memcpy(expected.data(), "HVIV16A", 7);
    const int16_t count = -3;
    // Offset 9 is odd, so the number is copied in as bytes and not written through an int16_t
    // pointer, which would be misaligned.
    std::memcpy(expected.data() + 9, &count, 2);
    std::memcpy(expected.data() + 11, "abcdefghijk", 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(to.buffer()), 23), expected);
    // Without a header there is no place for a sequence number, and the record answers 0.
    EXPECT_EQ(to.sequenceNo(), 0u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ConvRecTest, ContactKeysLoseTheirLineBreaksAndTheFirstIsLogged) {
    TableDef src({{.name = "Contact", .desc = "", .type = RELPTY},
                  {.name = "Other", .desc = "", .type = RELPTY},
                  {.name = "Plain", .desc = "", .type = ALPHATEXT, .length = 30}},
                 {{.name = "Contact", .segs = {{"Contact"}}}}, "Old");
    TableDef dst({{.name = "Contact", .desc = "", .type = RELPTY},
                  {.name = "Other", .desc = "", .type = RELPTY},
                  {.name = "Plain", .desc = "", .type = RELPTY}},
                 {{.name = "Contact", .segs = {{"Contact"}}}}, "New");
    ConvRecObj from(src);
    CtRecObj to(dst);
    from.initializeRecord();
    from.fldPtr("Contact")->cvtFromStr("Smith\r\nJones");
    // The lookup mark is set differently in the two contact fields, so the checks below can tell a
    // mark that was copied from one that is merely the default.
    static_cast<RelPtyFld*>(from.fldPtr("Contact"))->isLookup(false);
    from.fldPtr("Other")->cvtFromStr("A\nB");
    static_cast<RelPtyFld*>(from.fldPtr("Other"))->isLookup(true);
    from.fldPtr("Plain")->cvtFromStr("Brown");
    // The source of Plain is ordinary text and has no lookup mark to give. The mark is switched
    // off here so that the true expected below has to come from the conversion.
    static_cast<RelPtyFld*>(to.fldPtr("Plain"))->isLookup(false);

    ASSERT_TRUE(from.convert(&to));
    // Each line break character becomes one blank and the text keeps its length: the two
    // characters in "Smith\r\nJones" give two blanks, the single one in "A\nB" gives one.
    EXPECT_EQ(text(to, "Contact"), "Smith  Jones");
    EXPECT_EQ(text(to, "Other"), "A B");
    EXPECT_EQ(text(to, "Plain"), "Brown");
    EXPECT_FALSE(static_cast<RelPtyFld*>(to.fldPtr("Contact"))->isLookup());
    EXPECT_TRUE(static_cast<RelPtyFld*>(to.fldPtr("Other"))->isLookup());
    EXPECT_TRUE(static_cast<RelPtyFld*>(to.fldPtr("Plain"))->isLookup());
    // One line for the two fields that changed. The old text is shown with a question mark for
    // each break and filled up to 50 characters, here 12 of text and 38 blanks, so that the new
    // names line up.
    EXPECT_EQ(logLines(), (Lines{"   Smith??Jones" + std::string(38, ' ') + " renamed to Smith  Jones"}));
}

TEST_F(ConvRecTest, OldAccountsBeyondTheAccountFormatAreReported) {
    GlobalVarsGL& gl = globalsGL();
    // The account format is global state, so it is copied here and put back after the loop.
    const GlobalVarsGL saved = gl;
    TableDef src(
        {{.name = "Acct", .desc = "", .type = KDRACCT_OLD}, {.name = "Key", .desc = "", .type = SHORTVAL}},
        {{.name = "Key", .segs = {{"Key"}}}}, "Old");
    TableDef dst({{.name = "Acct", .desc = "", .type = ALPHATEXT, .length = 20},
                  {.name = "Key", .desc = "", .type = SHORTVAL}},
                 {{.name = "Key", .segs = {{"Key"}}}}, "New");
    struct Case {
        int wholeDigits, decimals;
        double value;
        bool reported;
    };
    // With 6 whole digits and 2 decimals, 1234.5 fits. 1234567.5 has seven whole digits and 12.125
    // has three decimals, so each breaks one of the two limits and is reported.
    const Case cases[] = {
        {6, 2, 1234.5, false},
        {6, 2, 1234567.5, true},
        {6, 2, 12.125, true},
        {0, 0, 1234567.5, false},  // format unknown: nothing to compare with
    };
    for (const Case& c : cases) {
        gl.acctMainDigits = c.wholeDigits;
        gl.acctDecimals = c.decimals;
        ConvRecObj from(src);
        CtRecObj to(dst);
        from.initializeRecord();
        // The number is set directly, without passing through text. The cast to a reference throws
        // if the field is not of the old account type, so a wrong definition fails at this line.
        dynamic_cast<KDRAccount_Old&>(*from.fldPtr("Acct")).setNumber(c.value);
        // The log is shared by all the cases, so each one is judged by how far the count rises,
        // not by the count itself.
        const int before = log().errorCount;
        ASSERT_TRUE(from.convert(&to));
        // The old account field is noted by its physical number, 1 for the first field, whether or
        // not its value is reported.
        EXPECT_EQ(from.oldAcctFlds.count(1), 1u);
        EXPECT_EQ(log().errorCount - before, c.reported ? 1 : 0) << c.value;
    }
    gl = saved;
    const Lines lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with a start of 0 can match only at the beginning of the line, so this checks a
    // prefix. The old value appears with seven decimals; the text it was converted to is left
    // open.
    EXPECT_EQ(lines[0].rfind("*** KDR Account \"1234567.5000000\" has been converted to \"", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("\".  Please check uses of this account after conversion. ***"),
              std::string::npos);
}

// Code goes from 10 to 6 and breaks the rule. Memo goes from 200 to a memo field, which passes by
// the second half of the condition, so exactly one report is expected. The report does not stop
// the copy: convert still returns true and the 150 letters arrive.
TEST_F(ConvRecTest, AShorterDestinationFieldIsReported) {
    TableDef src({{.name = "Code", .desc = "", .type = ALPHATEXT, .length = 10},
                  {.name = "Memo", .desc = "", .type = ALPHATEXT, .length = 200}},
                 {{.name = "Code", .segs = {{"Code"}}}}, "Old");
    TableDef dst({{.name = "Code", .desc = "", .type = ALPHATEXT, .length = 6},
                  {.name = "Memo", .desc = "", .type = MEMOTEXT}},
                 {{.name = "Code", .segs = {{"Code"}}}}, "New");
    ConvRecObj from(src);
    CtRecObj to(dst);
    from.initializeRecord();
    from.fldPtr("Memo")->cvtFromStr(std::string(150, 'm').c_str());
    ASSERT_TRUE(from.convert(&to));
    EXPECT_EQ(
        handler_.expressions(),
        (std::vector<std::string>{"(pDstFldDef->len >= pSrcFldDef->len) || ((isMemoType(pDstFldDef->type) "
                                  "!= FALSE) && (pDstFldDef->len == 0))"}));
    EXPECT_EQ(text(to, "Memo"), std::string(150, 'm'));
}

}  // namespace

namespace {

// Plain text and integer fields are copied byte for byte where that gives what
// their text round trip gives: the same bytes, for every stored form, however
// odd (blanks at the end, no ending zero, bytes after the zero, tabs, high bytes).
TEST_F(ConvRecTest, FieldsCopiedAsBytesEndAsTheirTextRoundTripWould) {
    // The lengths 1, 2, 3 and 8 cut the same pattern at different places, so one pattern gives a
    // field that is full, one that ends early and one with bytes behind its zero.
    const std::vector<FldRow> srcFields = {{.name = "A1", .desc = "", .type = ALPHATEXT, .length = 1},
                                           {.name = "A2", .desc = "", .type = ALPHATEXT, .length = 2},
                                           {.name = "A3", .desc = "", .type = ALPHATEXT, .length = 3},
                                           {.name = "A8", .desc = "", .type = ALPHATEXT, .length = 8},
                                           {.name = "W8", .desc = "", .type = ALPHATEXT, .length = 8},
                                           {.name = "S", .desc = "", .type = SHORTVAL},
                                           {.name = "L", .desc = "", .type = LONGVAL}};
    std::vector<FldRow> dstFields = srcFields;
    // Place 4 is W8. The widening gives its copy four more bytes, which must end up as the text
    // route would leave them.
    dstFields[4].length = 12;               // a wider destination
    std::swap(dstFields[0], dstFields[6]);  // other places in the record
    TableDef src(srcFields, {{.name = "A8", .segs = {{"A8"}}}}, "Old");
    TableDef dst(dstFields, {{.name = "A8", .segs = {{"A8"}}}}, "New");

    // Each pattern is given its length of 12, so the zeros inside it count. For A8, "ABCDEFGHIJKL"
    // leaves eight letters and no ending zero, "ABCDEFG XYZW" ends in a blank without a zero, and
    // "AB\0XY\0ZZ" has text behind the first zero.
    const std::string patterns[] = {
        std::string("AB\0\0\0\0\0\0\0\0\0\0", 12),
        std::string("AB  \0\0\0\0\0\0\0\0", 12),
        std::string("ABCDEFGHIJKL", 12),
        std::string("AB\0XY\0ZZ\0\0\0\0", 12),
        std::string("   \0\0\0\0\0\0\0\0\0", 12),
        std::string("A\t \0\0\0\0\0\0\0\0\0", 12),
        std::string("\xFF\xFE \0 \0\0\0\0\0\0\0", 12),
        std::string(" A B \0\0\0\0\0\0\0", 12),
        std::string(12, '\0'),
        std::string("ABCDEFG XYZW", 12),
        std::string("ABCDEF  XYZW", 12),
        std::string("A \0\0\0\0\0\0\0\0\0\0", 12),
    };
    const int16_t shorts[] = {0, -1, INT16_MIN, INT16_MAX, 12345};
    const int32_t longs[] = {INT32_MIN, INT32_MAX, -7, 0, 1};
    const char* names[] = {"A1", "A2", "A3", "A8", "W8", "S", "L"};

    ConvRecObj from(src);
    // The destination is reused for every pattern without being cleared here, so bytes left from
    // the pattern before would show up as a difference.
    CtRecObj to(dst), expected(dst);
    for (size_t c = 0; c < std::size(patterns); ++c) {
        SCOPED_TRACE("pattern " + std::to_string(c));
        from.initializeRecord();
        for (const char* name : {"A1", "A2", "A3", "A8", "W8"}) {
            const FldDefObj* def = src.getFldDef(name);
            // Written straight into the buffer, because cvtFromStr could tidy the odd forms this
            // test is about. No source text field is longer than 8, so the 12 bytes of a pattern
            // always suffice.
            std::memcpy(from.fldPtr(name)->getBufPtr(), patterns[c].data(), size_t(def->length));
        }
        // The shorter lists start again when they run out: pattern 5 takes shorts[0] once more.
        const int16_t s = shorts[c % std::size(shorts)];
        const int32_t l = longs[c % std::size(longs)];
        std::memcpy(from.fldPtr("S")->getBufPtr(), &s, sizeof s);
        std::memcpy(from.fldPtr("L")->getBufPtr(), &l, sizeof l);

        ASSERT_TRUE(from.convert(&to));
        // The yardstick: the same source fields taken through text, one by one, into a second
        // record of the new definition.
        expected.initializeRecord();
        for (const char* name : names) {
            const char* t = from.fldPtr(name)->cvtToStr();
            expected.fldPtr(name)->cvtFromStr(t ? t : "");
        }
        for (const char* name : names) {
            const FldDefObj* def = dst.getFldDef(name);
            // The full length of the destination field is compared, zeros and all, so a difference
            // behind the ending zero counts as well.
            const std::string got(reinterpret_cast<const char*>(to.fldPtr(name)->getBufPtr()),
                                  size_t(def->length));
            const std::string want(reinterpret_cast<const char*>(expected.fldPtr(name)->getBufPtr()),
                                   size_t(def->length));
            EXPECT_EQ(got, want) << name;
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

namespace {

// Amounts, numbers and dates are copied without their text, and end as their
// text round trip would end them: the same bytes for halves that round to even,
// values too large for the text to keep every digit, the empty pattern, -0,
// values that are no number, and days that are no date or read back as another.
TEST_F(ConvRecTest, NumbersAndDatesCopiedWithoutTextEndAsTheirTextRoundTripWould) {
    const std::vector<FldRow> fields = {{.name = "M", .desc = "", .type = MONEYVAL},
                                        {.name = "N0", .desc = "", .type = DOUBLEVAL, .decimals = 0},
                                        {.name = "N2", .desc = "", .type = DOUBLEVAL, .decimals = 2},
                                        {.name = "N4", .desc = "", .type = DOUBLEVAL, .decimals = 4},
                                        {.name = "N6", .desc = "", .type = DOUBLEVAL, .decimals = -1},
                                        {.name = "N9", .desc = "", .type = DOUBLEVAL, .decimals = 9},
                                        {.name = "N12", .desc = "", .type = DOUBLEVAL, .decimals = 12},
                                        {.name = "D", .desc = "", .type = DATEVAL}};
    std::vector<FldRow> moved = fields;
    // Swaps the amount with the date. The date is stored in 4 bytes and the amount in 8, so the
    // fields between them move too.
    std::swap(moved[0], moved[7]);  // other places in the record
    TableDef src(fields, {{.name = "D", .segs = {{"D"}}}}, "Old");
    TableDef dst(moved, {{.name = "D", .segs = {{"D"}}}}, "New");
    // Every one of these fields gets the same number, so each value is tried at every number of
    // decimals. With two decimals 0.125 lies exactly between 0.12 and 0.13 and goes to the even
    // 0.12, while 0.375 goes to 0.38; without decimals 2.5 gives 2 and 3.5 gives 4.
    const char* numberFields[] = {"M", "N0", "N2", "N4", "N6", "N9", "N12"};

    // -0.0 is the empty pattern.
    std::vector<double> numbers = {0.0,
                                   -0.0,
                                   0.125,
                                   0.375,
                                   0.625,
                                   -0.875,
                                   2.5,
                                   3.5,
                                   0.5,
                                   -1.5,
                                   1.005,
                                   2.675,
                                   -0.005,
                                   -0.001,
                                   0.0049999999,
                                   0.00500001,
                                   19.5,
                                   -123456.785,
                                   1e-300,
                                   -4e-320,
                                   99999999.995,
                                   1e12 + 0.125,
                                   0x1p50 / 100 - 0.25,
                                   0x1p50 / 100,
                                   0x1p50 / 1e9,
                                   0x1p50 + 0.5,
                                   1e15 + 0.375,
                                   1e22,
                                   -1e300};
    for (double edge : {std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        numbers.push_back(edge);
    // Halves at every scale, and values of any magnitude and digits.
    for (int i = 1; i < 400; i += 7) numbers.push_back(double(i) / 16 + 1e6 * (i % 3));
    // The fixed seed makes a build draw the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(65);
    for (int i = 0; i < 3000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(1.0, 10.0)(random);
        // Exponents run from -10 to 13, and every second value is negative.
        const int exponent = int(random() % 24) - 10;
        numbers.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
        uint64_t bits = random();
        double any;
        // Any 64 bits taken as a double, which also brings in tiny, huge and not-a-number values
        // that the scaled ones above do not reach. The memcpy reads the bits without breaking the
        // aliasing rules.
        std::memcpy(&any, &bits, sizeof any);
        numbers.push_back(any);
    }

    const int32_t year100 = dayFromInts(1, 1, 100);
    // The day after the last one with a four-digit year. The loops below go through 800 days on
    // both sides of this border and of the start of year 100, where the number of digits in the
    // year changes.
    const int32_t year10000 = dayFromInts(12, 31, 9999) + 1;
    std::vector<int32_t> days = {
        INT32_MIN, -1, 0, 1, 2, 1721119, 1721120, INT32_MAX, dayFromInts(2, 29, 2000)};
    for (int32_t d = year100 - 800; d < year100 + 800; ++d) days.push_back(d);
    for (int32_t d = year10000 - 800; d < year10000 + 800; ++d) days.push_back(d);
    // A wide stride over the whole range, ending 1000 days past the upper border, for dates far
    // from either edge.
    for (int32_t d = 0; d < year10000 + 1000; d += 997) days.push_back(d);

    ConvRecObj from(src);
    CtRecObj to(dst), expected(dst);
    // Runs to the end of the longer list while the other starts over, so each number and each day
    // is used at least once.
    const size_t cases = std::max(numbers.size(), days.size());
    for (size_t c = 0; c < cases; ++c) {
        const double number = numbers[c % numbers.size()];
        const int32_t day = days[c % days.size()];
        from.initializeRecord();
        for (const char* name : numberFields)
            std::memcpy(from.fldPtr(name)->getBufPtr(), &number, sizeof number);
        std::memcpy(from.fldPtr("D")->getBufPtr(), &day, sizeof day);

        ASSERT_TRUE(from.convert(&to));
        expected.initializeRecord();
        for (const FldRow& f : fields) {
            const char* t = from.fldPtr(f.name)->cvtToStr();
            expected.fldPtr(f.name)->cvtFromStr(t ? t : "");
        }
        for (const FldRow& f : fields) {
            const size_t length = size_t(dst.getFldDef(f.name)->length);
            // Bytes are compared, not values: as doubles, -0.0 would equal 0.0 and a not-a-number
            // would differ even from itself.
            const std::string got(reinterpret_cast<const char*>(to.fldPtr(f.name)->getBufPtr()), length);
            const std::string want(reinterpret_cast<const char*>(expected.fldPtr(f.name)->getBufPtr()),
                                   length);
            // Stops at the first difference, since one fault could repeat over thousands of cases.
            // The lambda runs only on failure and prints the number with %a, in hexadecimal, which
            // shows the exact value where a decimal text might round it.
            ASSERT_EQ(got, want) << f.name << " of " << (f.type == DATEVAL ? std::to_string(day) : [&] {
                char shown[64];
                std::snprintf(shown, sizeof shown, "%a", number);
                return std::string(shown);
            }());
        }
    }
    // Not even the values that are no number or no date may raise a report on either route.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

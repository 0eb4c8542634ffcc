/*
 * Exercises the typed field objects that give a record's bytes their meaning: creation from type
 * codes or definitions, binding to a buffer, text conversion, validation, lookups and computed
 * values. A stored field finds its bytes at its definition's offset in the bound buffer. A virtual
 * field takes its value from a linked lookup record or from an expression, and its attribute bits
 * decide whether the result sits in the record buffer. Tests that use a whole record first add
 * fields, then indexes, then call setOffsetsIFIL, since the record works with the offsets set
 * there. Where a RecordingHandler is present, its reports show which internal checks failed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fld_fixtures.h"
#include "platform/clock.h"
#include "records/dateflds.h"
#include "records/fldfactory.h"
#include "records/fldtypes.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/textflds.h"

using fldtest::fldDef;
using fldtest::namedFld;
using fldtest::TestEvaluator;
using fldtest::TestLookupFile;
using fldtest::TestLookupOwner;
using fldtest::TestRecord;
using recordtest::RecordingHandler;

// ---------------------------------------------------------------- validation texts

TEST(FldValMsg, SentencesTagsAndBounds) {
    // The room picks the wording: 14 or less gives the short tag in capitals, 15 and more or -1
    // gives the sentence. The longest tags, such as "MISSING FLD ID", have exactly 14 characters.
    // The sentence is not cut to the room: 15 still yields the 25 characters of "Not found in
    // lookup file.", so a caller with little space must pass 14 or less.
    struct Case {
        int code;
        int room;
        const char* low;
        const char* high;
        std::string expected;
    };
    // For code 5 an empty bound means that side is open, so "" and "100" give "less than 100". A
    // null bound is different: the sentence then stops after "Out of range." even if the other
    // bound is known. The codes 9 and -1, which have no message, give an empty text.
    const std::vector<Case> cases = {
        {0, 15, nullptr, nullptr, "Validation passed."},
        {0, 14, nullptr, nullptr, "VALID"},
        {1, -1, nullptr, nullptr, "Field ID doesn't exist."},
        {1, 14, nullptr, nullptr, "MISSING FLD ID"},
        {2, 100, nullptr, nullptr, "Length is too long."},
        {2, 0, nullptr, nullptr, "TOO LONG"},
        {3, 40, nullptr, nullptr, "Required field cannot be blank."},
        {3, 10, nullptr, nullptr, "REQUIRED FIELD"},
        {4, 40, nullptr, nullptr, "Invalid format or invalid characters."},
        {4, 14, nullptr, nullptr, "INVALID FORMAT"},
        {5, -1, "", "100", "Out of range.  Value must be less than 100."},
        {5, -1, "1", "", "Out of range.  Value must be greater than 1."},
        {5, 80, "1", "9", "Out of range.  Value must be between 1 and 9."},
        {5, 14, "1", "9", "OUT OF RANGE"},
        {5, -1, nullptr, "9", "Out of range."},
        {5, -1, "1", nullptr, "Out of range."},
        {6, 15, nullptr, nullptr, "Not found in lookup file."},
        {6, 14, nullptr, nullptr, "NOT FOUND"},
        {7, 15, nullptr, nullptr, "Not found in the list of valid options."},
        {7, 14, nullptr, nullptr, "NOT IN LIST"},
        {8, 15, nullptr, nullptr, "Roamkit can't update this field"},
        {8, 14, nullptr, nullptr, "PROTECTED FLD"},
        {9, -1, nullptr, nullptr, ""},
        {-1, -1, nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fldValMsg(c.code, c.room, c.low, c.high), c.expected) << c.code << " room " << c.room;
}

// ---------------------------------------------------------------- the factory

TEST(FieldFactory, EachTypeCodeGivesItsClass) {
    // The class does not identify the code, because several codes share MemoFld, among them 16, 23
    // and 36. Code that needs the exact kind must keep the type number.
    const std::vector<std::pair<int32_t, const char*>> table = {
        {0, "ClientIdFld"},   {1, "RelPtyFld"},       {2, "CalRefFld"},       {3, "TkprFld"},
        {4, "CatFld"},        {5, "TcodeFld"},        {6, "TaskCodeFld"},     {7, "SysLuFld"},
        {8, "UserFld"},       {9, "AopIdFld"},        {10, "LocationFld"},    {11, "MacroIdFld"},
        {12, "MoneyFld"},     {13, "TimeFld"},        {14, "BoolFld"},        {15, "AlphaFld"},
        {16, "MemoFld"},      {17, "DateFld"},        {18, "DoubleFld"},      {19, "PhoneFld"},
        {20, "EmailFld"},     {21, "ShortFld"},       {22, "LongFld"},        {23, "MemoFld"},
        {24, "MemoFld"},      {25, "MemoFld"},        {26, "TimeSpanFld"},    {27, "MemoFld"},
        {28, "CharFld"},      {29, "KDRAccount_Old"}, {34, "MemoDefDescFld"}, {35, "VendorFld_Old"},
        {36, "MemoFld"},      {37, "MemoFld"},        {38, "MemoFld"},        {39, "EmailTemplateFld"},
        {40, "GLAccountFld"}, {41, "VendorFld"},
    };
    for (const auto& [type, name] : table) {
        std::unique_ptr<BaseFld> fld = BaseFld::newFldObj(type, nullptr);
        ASSERT_NE(fld, nullptr) << type;
        EXPECT_STREQ(fld->GetRuntimeClass()->className, name) << type;
        EXPECT_TRUE(fld->IsKindOf(BaseFld::GetThisClass()));
        // isMemoType has to agree with the class tree, so a new memo code must be added both there
        // and in the factory.
        EXPECT_EQ(isMemoType(type), fld->IsKindOf(MemoFld::GetThisClass())) << type;
    }
    // Codes without a class, in the gap from 30 to 33 or outside the range, yield null instead of
    // a fallback class, so a caller has to test the result before using it.
    for (int32_t type : {30, 31, 32, 33, 42, 100, -1})
        EXPECT_EQ(BaseFld::newFldObj(type, nullptr), nullptr) << type;
    EXPECT_TRUE(TkprFld().IsKindOf(ShortFld::GetThisClass()));
    EXPECT_FALSE(CatFld().IsKindOf(TkprFld::GetThisClass()));
    EXPECT_TRUE(PhoneFld().IsKindOf(AlphaFld::GetThisClass()));
}

TEST(FieldFactory, DetachedObjectsStartEmpty) {
    struct Case {
        int32_t type;
        bool empty;
        const char* text;
    };
    // Being empty and showing no text are separate things. A new date is empty yet shows its mask
    // "mm/dd/yyyy", a new short is empty and shows "0", and a new long shows "0" but does not
    // count as empty.
    const std::vector<Case> cases = {
        {12, true, ""},  {18, true, ""},   {17, true, "mm/dd/yyyy"}, {13, true, "hh:mm:ss AM"},
        {21, true, "0"}, {22, false, "0"}, {14, false, "N"},         {15, true, ""},
        {28, true, ""},  {0, true, ""},    {40, true, ""},           {41, true, ""},
    };
    for (const Case& c : cases) {
        auto fld = BaseFld::newFldObj(c.type, nullptr);
        ASSERT_NE(fld, nullptr);
        EXPECT_EQ(fld->isEmpty(), c.empty) << c.type;
        const char* text = fld->cvtToStr();
        // EXPECT_STREQ tells a null pointer from an empty string, so a null text is turned into ""
        // before the comparison.
        EXPECT_STREQ(text ? text : "", c.text) << c.type;
        EXPECT_EQ(fld->getFldDef(), nullptr);
    }
    auto memo = BaseFld::newFldObj(16, nullptr);
    EXPECT_TRUE(memo->isEmpty());
}

TEST(FieldFactory, DefinitionFormNeedsADefinition) {
    RecordingHandler handler;
    EXPECT_EQ(BaseFld::newFldObj(nullptr), nullptr);
    ASSERT_EQ(handler.expressions().size(), 1u);
    EXPECT_EQ(handler.expressions()[0], "_pFldDef");

    // The arguments are type, length and offset. A length of 0 leaves the size to the type, so
    // this date takes 4 bytes at offset 4.
    FldDefObj def = fldDef(17, 0, 4);
    uint8_t buffer[16] = {};
    auto fld = BaseFld::newFldObj(&def, FldBinding{buffer, sizeof buffer});
    ASSERT_NE(fld, nullptr);
    EXPECT_STREQ(fld->GetRuntimeClass()->className, "DateFld");
    fld->cvtFromStr("01/01/2000");
    int32_t stored;
    // The value is a day number, with January 1, 2000 as 2451545. It is copied out with memcpy
    // because a byte buffer gives no promise of alignment for an int32_t.
    std::memcpy(&stored, buffer + 4, 4);
    EXPECT_EQ(stored, 2451545);
}

TEST(FieldFactory, RecordArrayHasEveryFieldAndTheHeaderStamps) {
    RecordingHandler handler;
    FileDefObj def;
    // With this switch on, the array holds the four defined fields followed by two pairs of date
    // and time for the header, which makes the 8 entries checked below.
    def.extHdrSw = true;
    for (FldDefObj f :
         {namedFld("Name", 15, 21), namedFld("Amount", 12), namedFld("When", 17), namedFld("Notes", 16, 200)})
        def.addNewField(f);
    def.addNewIndex(false, "ByName");
    def.addNewIndexSegment("Name");
    def.setOffsetsIFIL();
    def.makeExtHdrObjs();
    TestRecord rec(def);

    const FldObjArray& fields = rec.fields();
    ASSERT_EQ(fields.size(), 8u);
    const char* classes[] = {"AlphaFld", "MoneyFld", "DateFld", "MemoFld",
                             "DateFld",  "TimeFld",  "DateFld", "TimeFld"};
    for (size_t i = 0; i < fields.size(); ++i) {
        ASSERT_NE(fields[i], nullptr) << i;
        EXPECT_STREQ(fields[i]->GetRuntimeClass()->className, classes[i]) << i;
    }
    // Each stored field writes at its own offset; the update date is at 36.
    rec.fld("Name").cvtFromStr("Alpha");
    rec.fld("Amount").cvtFromStr("12.50");
    fields[6]->cvtFromStr("02/29/2000");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.buffer().data() + 48)), "Alpha");
    double amount;
    // The defined fields start at 48, behind the header. Name takes 21 bytes, so Amount lies at 48
    // + 21 = 69: fields are packed without padding, and the double is not aligned.
    std::memcpy(&amount, rec.buffer().data() + 48 + 21, 8);
    EXPECT_EQ(amount, 12.5);
    int32_t updated;
    std::memcpy(&updated, rec.buffer().data() + 36, 4);
    // February 29, 2000 is 59 days after January 1, so 2451545 + 59 = 2451604. The leap day must
    // be accepted in a year divisible by 400.
    EXPECT_EQ(updated, 2451604);
    EXPECT_TRUE(handler.reports.empty());
}

// ---------------------------------------------------------------- binding

TEST(FieldBinding, FollowsTheBufferAndKeepsOwnComputedValues) {
    RecordingHandler handler;
    uint8_t first[32] = {};
    uint8_t second[32] = {};
    FldDefObj stored = fldDef(22, 0, 8);
    LongFld fld(&stored, FldBinding{first, sizeof first});
    fld.cvtFromStr("77");
    // Rebinding changes where the field reads and writes but moves no value: 77 stays behind in
    // the first buffer and 88 goes to the second.
    fld.syncToCurbuf(FldBinding{second, sizeof second});
    fld.cvtFromStr("88");
    int32_t a, b;
    std::memcpy(&a, first + 8, 4);
    std::memcpy(&b, second + 8, 4);
    EXPECT_EQ(a, 77);
    EXPECT_EQ(b, 88);
    EXPECT_EQ(fld.getBufPtr(), second + 8);

    // Virtual without the stored bit: nothing in the buffer; an
    // expression-computed field keeps a value of its own across rebinding.
    FldDefObj computed = fldDef(22, 0, 8);
    computed.attribs = FLD_EXPR_VIRTUAL;
    LongFld calc(&computed, FldBinding{first, sizeof first});
    EXPECT_EQ(calc.getBufPtr(), nullptr);
    // A null buffer pointer does not mean that there is nowhere to keep a value. Code that wants
    // to know whether a write can succeed has to ask hasValueStorage.
    EXPECT_TRUE(calc.hasValueStorage());
    calc.cvtFromStr("5");
    calc.syncToCurbuf(FldBinding{second, sizeof second});
    EXPECT_STREQ(calc.cvtToStr(), "5");
    std::memcpy(&b, second + 8, 4);
    // The definition of the computed field names offset 8 as well, so the 88 still standing there
    // proves that its 5 was kept out of the buffer.
    EXPECT_EQ(b, 88);

    // A buffered virtual field lives in the buffer like a stored one.
    FldDefObj buffered = fldDef(22, 0, 12);
    buffered.attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL;
    LongFld kept(&buffered, FldBinding{first, sizeof first});
    EXPECT_EQ(kept.getBufPtr(), first + 12);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FieldBinding, AFieldBeyondTheBufferIsRefused) {
    RecordingHandler handler;
    uint8_t buffer[16] = {};
    FldDefObj def = fldDef(18, 0, 12);  // 8 bytes at 12 reach past 16
    // The check adds offset and length: 12 + 8 = 20 is more than the 16 bytes bound. The object is
    // still constructed, but without storage, so its conversions have to cope with having none.
    DoubleFld fld(&def, FldBinding{buffer, sizeof buffer});
    EXPECT_EQ(fld.getBufPtr(), nullptr);
    EXPECT_FALSE(fld.hasValueStorage());
    ASSERT_EQ(handler.expressions().size(), 1u);
    EXPECT_EQ(handler.expressions()[0], "fldDef->offset + fldDef->length <= recLen");
    fld.cvtFromStr("1.5");  // nothing to write into, nothing written
    EXPECT_STREQ(fld.cvtToStr(), "");
}

// ---------------------------------------------------------------- required, default, copy

TEST(BaseFldOps, CheckRequired) {
    FldDefObj required = fldDef(15, 11);
    required.setRequiredSw(true);
    FldDefObj optional = fldDef(15, 11);
    AlphaFld req(&required, {});
    AlphaFld opt(&optional, {});
    AlphaFld detached;
    struct Case {
        const char* text;
        const char* mask;
        bool requiredOk;
    };
    // A required text counts as blank when it begins with the mask, ignoring case. "05" begins
    // with "0" and fails, "50" does not and passes, while "mm/dd/yy" is shorter than its mask and
    // passes too. A single blank counts as content, so nothing is trimmed before the test.
    const std::vector<Case> cases = {
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"x", nullptr, true},
        {"mm/dd/yyyy", "mm/dd/yyyy", false},
        {"MM/DD/YYYY", "mm/dd/yyyy", false},
        {"mm/dd/yy", "mm/dd/yyyy", true},
        {"0", "0", false},
        {"05", "0", false},
        {"50", "0", true},
        {" ", nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(req.checkRequired(c.text, c.mask), c.requiredOk) << (c.text ? c.text : "null");
        // The requirement comes from the definition. A field whose definition does not ask for a
        // value, or that has no definition, accepts even a null text.
        EXPECT_TRUE(opt.checkRequired(c.text, c.mask));
        EXPECT_TRUE(detached.checkRequired(c.text, c.mask));
    }
}

TEST(BaseFldOps, SetDefaultUsesTheDefinitionText) {
    uint8_t buffer[16] = {};
    FldDefObj withDefault = fldDef(12, 0, 0);
    withDefault.defaultText = "25";
    FldDefObj without = fldDef(12, 0, 8);
    MoneyFld a(&withDefault, FldBinding{buffer, sizeof buffer});
    MoneyFld b(&without, FldBinding{buffer, sizeof buffer});
    // The value 3 is put in first so that setDefault can be seen to empty a field whose definition
    // has no default text, instead of leaving it alone.
    b.cvtFromStr("3");
    a.setDefault();
    b.setDefault();
    // The default is converted like typed text, so "25" comes back in the money format.
    EXPECT_STREQ(a.cvtToStr(), "25.00");
    EXPECT_TRUE(b.isEmpty());
    MoneyFld detached(7.0);
    detached.setDefault();  // no definition: nothing happens
    EXPECT_STREQ(detached.cvtToStr(), "7.00");
}

TEST(BaseFldOps, CopyFromCopiesBytesOfLikeFieldsAndTextOtherwise) {
    uint8_t src[64] = {};
    uint8_t dst[64] = {};
    FldDefObj srcAlpha = fldDef(15, 12, 0);
    FldDefObj dstAlpha = fldDef(15, 12, 0);
    AlphaFld from(&srcAlpha, FldBinding{src, sizeof src});
    AlphaFld to(&dstAlpha, FldBinding{dst, sizeof dst});
    // Trailing blanks and a missing terminator in the source bytes.
    std::memcpy(src, "Smith   \0zzz", 12);
    // The filler shows whether the copy writes the whole field. The text has to end at the zero
    // byte, lose its three trailing blanks and be followed by zeros, so that no "q" and no "zzz"
    // survives.
    std::memset(dst, 'q', 12);
    EXPECT_TRUE(to.copyFrom(from));
    EXPECT_STREQ(to.cvtToStr(), "Smith");
    EXPECT_EQ(fldtest::hexOf(dst, 12),
              fldtest::hexOf(reinterpret_cast<const uint8_t*>("Smith\0\0\0\0\0\0\0"), 12));

    std::memcpy(src, "ABCDEFGHIJKL", 12);  // all 12 bytes used
    to.copyFrom(from);
    // The source has no terminator within its 12 bytes, so the last byte is given up for one: "L"
    // is lost and 11 characters remain.
    EXPECT_EQ(dst[11], 0);
    EXPECT_STREQ(to.cvtToStr(), "ABCDEFGHIJK");

    // Different types go through text.
    FldDefObj dateDef = fldDef(17, 0, 20);
    DateFld date(&dateDef, FldBinding{src, sizeof src});
    date.cvtFromStr("7/4/1999");
    EXPECT_TRUE(to.copyFrom(date));
    // The text passed on is the date's own formatted output, so "7/4/1999" arrives with leading
    // zeros. Its 10 characters fit the 12-byte field, and parsing them again gives the same day.
    EXPECT_STREQ(to.cvtToStr(), "07/04/1999");
    EXPECT_TRUE(date.copyFrom(to));
    EXPECT_EQ(date.getDayNumber(), DateFld::parseDate("07/04/1999"));

    // A shorter source of the same type copies only its own bytes.
    FldDefObj shortDef = fldDef(21, 0, 30);
    FldDefObj longDef = fldDef(21, 0, 30);
    ShortFld s1(&shortDef, FldBinding{src, sizeof src});
    ShortFld s2(&longDef, FldBinding{dst, sizeof dst});
    s1.cvtFromStr("-12");
    s2.copyFrom(s1);
    EXPECT_STREQ(s2.cvtToStr(), "-12");
}

TEST(BaseFldOps, CopyFromStrRefusesVirtualFieldsWithoutStorage) {
    uint8_t buffer[32] = {};
    FldDefObj virt = fldDef(15, 11, 0);
    virt.attribs = FLD_LOOKUP_VIRTUAL;
    AlphaFld target(&virt, FldBinding{buffer, sizeof buffer});
    AlphaFld source("text");
    // Without the stored bit a lookup field has no bytes of its own, so the copy answers false,
    // and the buffer at its offset stays zero.
    EXPECT_FALSE(target.copyFromStr(source));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "");

    // A memo without text reads as the empty text, also through operator=.
    MemoFld none;
    AlphaFld dst("old");
    EXPECT_TRUE(dst.copyFromStr(none));
    EXPECT_STREQ(dst.cvtToStr(), "");
    AlphaFld back("again");
    // The cast picks the assignment declared in BaseFld instead of AlphaFld's own.
    static_cast<BaseFld&>(dst) = back;
    EXPECT_STREQ(dst.cvtToStr(), "again");
}

TEST(BaseFldOps, VirtualFieldsKeepTheirValueUnlessOpenedForWriting) {
    RecordingHandler handler;
    uint8_t buffer[32] = {};
    FldDefObj def = fldDef(17, 0, 4);
    def.attribs = FLD_LOOKUP_VIRTUAL | FLD_STORED_VIRTUAL;
    DateFld fld(&def, FldBinding{buffer, sizeof buffer});
    fld.cvtFromStr("01/02/2003");
    // While a virtual field is closed for writing, setEmpty is ignored without a report. The text
    // conversion above was not held back, so the switch does not guard cvtFromStr here.
    fld.setEmpty();
    EXPECT_STREQ(fld.cvtToStr(), "01/02/2003");
    // The first argument opens or closes the field, the second asks for a recompute. It stays
    // false here, so closing does not bring a looked-up value back into the emptied field.
    fld.allowVirtWrite(true, false);
    EXPECT_TRUE(fld.isVirtWrite());
    fld.setEmpty();
    EXPECT_TRUE(fld.isEmpty());
    fld.allowVirtWrite(false, false);
    EXPECT_FALSE(fld.isVirtWrite());

    // Stored fields ignore the switch.
    FldDefObj plain = fldDef(17, 0, 8);
    DateFld other(&plain, FldBinding{buffer, sizeof buffer});
    other.allowVirtWrite(true, false);
    EXPECT_FALSE(other.isVirtWrite());
    EXPECT_TRUE(handler.reports.empty());
}

// ---------------------------------------------------------------- lookups

namespace {

// A case file whose "Tkpr" field looks timekeepers up; three virtual fields
// read the timekeeper's name and rate through it, one keeps a copy.
struct LookupFixture {
    LookupFixture() {
        for (FldDefObj f :
             {namedFld("Tkpr_No", 21), namedFld("Name", 15, 31), namedFld("Rate", 12), namedFld("Hired", 17)})
            tkprDef.addNewField(f);
        tkprDef.addNewIndex(false, "ByNo");
        tkprDef.addNewIndexSegment("Tkpr_No");
        tkprDef.setOffsetsIFIL();

        FldDefObj name = namedFld("Tkpr_Name", 15, 31, FLD_LOOKUP_VIRTUAL);
        // linkFld names the field of this record whose value is the key, and srcFld names the
        // field to read from the record found with that key.
        name.linkFld = "Tkpr";
        name.srcFld = "Name";
        FldDefObj rate = namedFld("Tkpr_Rate", 12, 0, FLD_LOOKUP_VIRTUAL);
        rate.linkFld = "Tkpr";
        rate.srcFld = "Rate";
        FldDefObj hired = namedFld("Tkpr_Hired", 17, 0, FLD_LOOKUP_VIRTUAL);
        hired.linkFld = "Tkpr";
        hired.srcFld = "Hired";
        FldDefObj kept = namedFld("Name_Kept", 15, 31, FLD_LOOKUP_VIRTUAL | FLD_STORED_VIRTUAL);
        kept.linkFld = "Tkpr";
        kept.srcFld = "Name";
        FldDefObj missing = namedFld("Tkpr_Phone", 15, 21, FLD_LOOKUP_VIRTUAL);
        missing.linkFld = "Tkpr";
        missing.srcFld = "Phone";
        for (FldDefObj f :
             {namedFld("Case_ID", 15, 11), namedFld("Tkpr", 3), name, rate, hired, kept, missing})
            caseDef.addNewField(f);
        caseDef.addNewIndex(false, "ById");
        caseDef.addNewIndexSegment("Case_ID");
        caseDef.setOffsetsIFIL();
        caseDef.lookupSw = true;

        file = std::make_unique<TestLookupFile>(tkprDef);
        file->add("5", {{"Name", "Ann Avery"}, {"Rate", "150"}, {"Hired", "03/01/2001"}});
        file->add("7", {{"Name", "Bob Brown"}, {"Rate", "95.5"}});
        // The first number of the pair is the type of the asking field, 3 for Tkpr. The owner only
        // lends the file, which the fixture owns.
        owner.files[{3, 0}] = file.get();
        rec = std::make_unique<TestRecord>(caseDef);
        // The field gets the address of the cell, and the opened file is remembered there. Fields
        // that are given the same cell therefore share one opened file.
        rec->fld("Tkpr").setLookupCell(&cell, &owner);
    }
    // Time stands still until a test advances it, so the age of a looked-up record is known to the
    // millisecond.
    platform::FakeClock clock{0, platform::LocalTime{2011, 5, 0, 1, 9, 0, 0, 0}};
    platform::ScopedClock scoped{clock};
    FileDefObj tkprDef;
    FileDefObj caseDef;
    std::unique_ptr<TestLookupFile> file;
    TestLookupOwner owner;
    LookupFileCell cell = nullptr;
    // Declared last and so destroyed first, while the definition, the file, the owner and the cell
    // that its fields point to still exist.
    std::unique_ptr<TestRecord> rec;
};

}  // namespace

TEST(FieldLookups, ValidLookupAnswers) {
    RecordingHandler handler;
    LookupFixture fx;
    BaseFld& tkpr = fx.rec->fld("Tkpr");
    EXPECT_TRUE(tkpr.isValidLookup(""));
    EXPECT_TRUE(fx.owner.requests.empty());  // an empty text opens nothing
    EXPECT_TRUE(tkpr.isValidLookup("5"));
    EXPECT_FALSE(tkpr.isValidLookup("6"));
    // Null and empty are not interchangeable: an empty text passes as no entry, a null text is
    // refused.
    EXPECT_FALSE(tkpr.isValidLookup(nullptr));
    EXPECT_EQ(fx.owner.requests.size(), 1u);  // opened once, kept in the cell
    EXPECT_EQ(fx.cell, fx.file.get());

    // A lookup file that is the field's own file always passes.
    fx.file->defOverride = &fx.caseDef;
    EXPECT_TRUE(tkpr.isValidLookup("6"));
    EXPECT_TRUE(tkpr.isValidLookup(nullptr));

    // Fields without a lookup file pass.
    EXPECT_TRUE(fx.rec->fld("Case_ID").isValidLookup("anything"));
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FieldLookups, LookupFilesOpenOnlyWhenTheDefinitionAllowsAndRetryAfterFailure) {
    LookupFixture fx;
    BaseFld& tkpr = fx.rec->fld("Tkpr");
    // With the switch off the owner is not even asked, so the requests counted further down come
    // from the two calls made after it is on again.
    fx.caseDef.lookupSw = false;
    EXPECT_EQ(tkpr.getFilePtr(), nullptr);
    EXPECT_TRUE(fx.owner.requests.empty());

    fx.caseDef.lookupSw = true;
    fx.owner.files.clear();
    EXPECT_EQ(tkpr.getFilePtr(), nullptr);
    EXPECT_EQ(tkpr.getFilePtr(), nullptr);
    EXPECT_EQ(fx.owner.requests.size(), 2u);  // a file that could not open is asked for again
    EXPECT_EQ(fx.owner.requests[0], (std::pair<int32_t, int32_t>{3, 0}));
    // Without a lookup file the code validates as found.
    EXPECT_EQ(tkpr.validate("6"), FV_VALID);
}

TEST(FieldLookups, ARecordJustReadServesAgainForHalfASecond) {
    LookupFixture fx;
    BaseFld& tkpr = fx.rec->fld("Tkpr");
    EXPECT_EQ(tkpr.seekLookupRec("5"), 1);
    EXPECT_EQ(fx.file->searches, 1);
    // The limit of half a second is exclusive: at an age of 499 the record already read is used
    // again and the search count stays at 1.
    fx.clock.advance(499);
    EXPECT_EQ(tkpr.seekLookupRec("5"), 1);
    EXPECT_EQ(fx.file->searches, 1);
    EXPECT_EQ(tkpr.seekLookupRec("7"), 1);  // another key: searched
    EXPECT_EQ(fx.file->searches, 2);
    // The record for "7" was read at 499 and the clock now shows 999, an age of exactly 500, which
    // is already too old.
    fx.clock.advance(500);
    EXPECT_EQ(tkpr.seekLookupRec("7"), 1);  // too old: searched again
    EXPECT_EQ(fx.file->searches, 3);
    // An empty key and an unknown key both answer 0, so the result alone does not tell them apart.
    EXPECT_EQ(tkpr.seekLookupRec(""), 0);
    EXPECT_EQ(tkpr.seekLookupRec("9"), 0);
    // Without a text the field's own value is the key.
    tkpr.cvtFromStr("5");
    EXPECT_EQ(tkpr.seekLookupRec(), 1);
    EXPECT_EQ(fx.file->current, "5");
}

TEST(FieldLookups, VirtualFieldsReadTheLookedUpRecord) {
    RecordingHandler handler;
    LookupFixture fx;
    TestRecord& rec = *fx.rec;
    // Writing the link is enough. The virtual fields follow it when they are read, so no refresh
    // is needed between this write and the reads.
    rec.fld("Tkpr").cvtFromStr("5");
    EXPECT_EQ(rec.text("Tkpr_Name"), "Ann Avery");
    EXPECT_EQ(rec.text("Tkpr_Rate"), "150.00");
    EXPECT_DOUBLE_EQ(rec.fld("Tkpr_Rate").cvtToDouble(), 150.0);
    EXPECT_EQ(rec.text("Tkpr_Hired"), "03/01/2001");
    EXPECT_FALSE(rec.fld("Tkpr_Hired").isEmpty());
    // The number behind a date is its day number, also when the date comes from another record.
    EXPECT_DOUBLE_EQ(rec.fld("Tkpr_Hired").cvtToDouble(), DateFld::parseDate("03/01/2001"));
    // The source definition has no such field.
    EXPECT_EQ(rec.text("Tkpr_Phone"), "");

    // The clock has not moved, so the record for "5" is still young enough to be reused. The
    // changed key must lead to a new search all the same, or the old name would be shown.
    rec.fld("Tkpr").cvtFromStr("7");
    EXPECT_EQ(rec.text("Tkpr_Name"), "Bob Brown");
    // The record for "7" is found but has no hire date, so an empty field does not prove that the
    // lookup failed.
    EXPECT_TRUE(rec.fld("Tkpr_Hired").isEmpty());

    // A link value that is not found: empty text, number 0.
    rec.fld("Tkpr").cvtFromStr("6");
    EXPECT_EQ(rec.text("Tkpr_Name"), "");
    EXPECT_TRUE(rec.fld("Tkpr_Name").isEmpty());
    EXPECT_EQ(rec.fld("Tkpr_Rate").cvtToDouble(), 0.0);
    EXPECT_TRUE(rec.fld("Tkpr_Hired").isEmpty());

    // Writing to an unstored virtual field is refused; setEmpty leaves it.
    rec.fld("Tkpr").cvtFromStr("5");
    AlphaFld other("Zed");
    EXPECT_FALSE(rec.fld("Tkpr_Name").copyFromStr(other));
    rec.fld("Tkpr_Name").setEmpty();
    EXPECT_EQ(rec.text("Tkpr_Name"), "Ann Avery");
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FieldLookups, BufferedVirtualFieldsCopyTheirSourceWhenRecomputed) {
    LookupFixture fx;
    TestRecord& rec = *fx.rec;
    BaseFld& kept = rec.fld("Name_Kept");
    rec.fld("Tkpr").cvtFromStr("7");
    EXPECT_EQ(rec.text("Name_Kept"), "");  // read from the buffer, not the link
    kept.updateVirtBuf();
    EXPECT_EQ(rec.text("Name_Kept"), "Bob Brown");
    // The copy leaves the field closed for writing, so a later setEmpty is ignored again.
    EXPECT_FALSE(kept.isVirtWrite());
    rec.fld("Tkpr").cvtFromStr("5");
    kept.allowVirtWrite(true, false);
    // Passing true as the second argument does the same copy as updateVirtBuf: the link was
    // changed to "5" above, and closing replaces "Bob Brown".
    kept.allowVirtWrite(false, true);  // closing with recompute
    EXPECT_EQ(rec.text("Name_Kept"), "Ann Avery");
    const FldDefObj* def = kept.getFldDef();
    // The text is read straight from the record's bytes, which shows that the copy lives there and
    // not in the field object.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.buffer().data() + def->offset)), "Ann Avery");
}

TEST(FieldLookups, ALinkThatLeadsBackToItselfEnds) {
    RecordingHandler handler;
    FileDefObj def;
    // A needs the value of B as its key, B needs the value of A, and S needs its own. Unless a
    // read that is already under way is noticed, these reads would call one another until the
    // stack runs out. The expected outcome is an empty text.
    FldDefObj a = namedFld("A", 15, 11, FLD_LOOKUP_VIRTUAL);
    a.linkFld = "B";
    a.srcFld = "X";
    FldDefObj b = namedFld("B", 15, 11, FLD_LOOKUP_VIRTUAL);
    b.linkFld = "A";
    b.srcFld = "X";
    FldDefObj self = namedFld("S", 15, 11, FLD_LOOKUP_VIRTUAL);
    self.linkFld = "S";
    self.srcFld = "X";
    for (FldDefObj f : {namedFld("Id", 15, 5), a, b, self}) def.addNewField(f);
    def.addNewIndex(false, "ById");
    def.addNewIndexSegment("Id");
    def.setOffsetsIFIL();
    def.lookupSw = true;
    TestRecord rec(def);
    TestLookupFile file(def);
    TestLookupOwner owner;
    owner.files[{15, 0}] = &file;
    LookupFileCell cell = nullptr;
    // The three fields share one cell, so whichever read opens the file first does so for the
    // others.
    for (const char* n : {"A", "B", "S"}) rec.fld(n).setLookupCell(&cell, &owner);
    EXPECT_EQ(rec.text("A"), "");
    EXPECT_EQ(rec.text("S"), "");
    EXPECT_TRUE(rec.fld("B").isEmpty());
}

// ---------------------------------------------------------------- computed fields

TEST(ComputedFields, AreComputedOnReadFromAnExpressionParsedOnce) {
    RecordingHandler handler;
    FileDefObj def;
    FldDefObj total = namedFld("Total", 12, 0, FLD_EXPR_VIRTUAL);
    total.expr = "Hours*Rate";
    FldDefObj label = namedFld("Label", 15, 21, FLD_EXPR_VIRTUAL);
    label.expr = "bad(";
    for (FldDefObj f : {namedFld("Hours", 18), namedFld("Rate", 12), total, label}) def.addNewField(f);
    def.addNewIndex(false, "ByHours");
    def.addNewIndexSegment("Hours");
    def.setOffsetsIFIL();
    TestEvaluator eval;
    {
        // The record lives in an inner block so that its fields are destroyed before the freed
        // expressions are counted.
        TestRecord rec(def);
        // The answer reads the record's live fields, and nullopt stands for a failed evaluation.
        // It holds rec by reference, so it may run only while this block lasts.
        eval.answer = [&](const std::string& expr) -> std::optional<std::string> {
            if (expr != "Hours*Rate") return std::nullopt;
            if (rec.fld("Hours").isEmpty()) return std::nullopt;
            return std::to_string(rec.fld("Hours").cvtToDouble() * rec.fld("Rate").cvtToDouble());
        };
        for (const char* n : {"Total", "Label"}) rec.fld(n).setEzEval(&eval);
        rec.fld("Hours").cvtFromStr("1.5");
        rec.fld("Rate").cvtFromStr("100");
        EXPECT_EQ(rec.text("Total"), "150.00");
        // The new hours reach the total without any call in between: 1.5 * 100 gave 150.00, and
        // the next read computes 2 * 100 = 200.
        rec.fld("Hours").cvtFromStr("2");
        EXPECT_DOUBLE_EQ(rec.fld("Total").cvtToDouble(), 200.0);
        EXPECT_EQ(eval.parses, 1);
        // Two reads cost one parse but two evaluations, and the evaluation stack has to be
        // released after each of them.
        EXPECT_EQ(eval.stackFrees, 2);
        EXPECT_FALSE(rec.fld("Total").isVirtWrite());

        // A failed evaluation empties the field; so does an expression that
        // does not parse.
        rec.fld("Hours").cvtFromStr("");
        EXPECT_TRUE(rec.fld("Total").isEmpty());
        EXPECT_EQ(rec.text("Total"), "");
        // The old text is planted so that the next read can be seen to clear it. Otherwise a
        // broken expression could go on showing an outdated value.
        rec.fld("Label").cvtFromStr("stale");
        EXPECT_EQ(rec.text("Label"), "");
        // The computed value is the field's own: nothing in the buffer.
        EXPECT_EQ(rec.fld("Total").getBufPtr(), nullptr);
        // The result tells whether the field is a computed one, not whether the computation
        // succeeded: Hours is empty here, so the evaluation of Total fails and the answer is still
        // true. A stored field answers false.
        EXPECT_TRUE(rec.fld("Total").calcVirtFld());
        EXPECT_FALSE(rec.fld("Hours").calcVirtFld());
    }
    // The parsed expression is freed with the field.
    EXPECT_EQ(eval.freed, 1);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(ComputedFields, AnExpressionThatReadsItsOwnFieldEnds) {
    FldDefObj def = fldDef(22, 0, 0);
    def.attribs = FLD_EXPR_VIRTUAL;
    def.expr = "Self+1";
    LongFld fld(&def, {});
    TestEvaluator eval;
    eval.answer = [&](const std::string&) -> std::optional<std::string> {
        // Reading the field during its own evaluation must return the value it holds instead of
        // starting another evaluation, which would not end. The first read thus computes 0 + 1 = 1
        // and the second 1 + 1 = 2, one evaluation per read.
        return std::to_string(int(fld.cvtToDouble()) + 1);
    };
    fld.setEzEval(&eval);
    EXPECT_STREQ(fld.cvtToStr(), "1");
    EXPECT_STREQ(fld.cvtToStr(), "2");
    EXPECT_EQ(eval.evaluations, 2);
}

// Values cross between records of different definitions only as text: the
// source field's cvtToStr into the destination's cvtFromStr. These tests copy
// between field types and between two layouts of one file the way the
// conversion does, and check what arrives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fld_fixtures.h"
#include "records/dateflds.h"
#include "records/fldtypes.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/textflds.h"

using fldtest::namedFld;
using fldtest::ShapeGuard;
using fldtest::TestRecord;
using recordtest::RecordingHandler;

namespace {

// One field of the given type and length over its own buffer.
struct OneField {
    // A length or decimals of zero stands for whatever the type itself gives. setConstFldAttribs
    // overwrites the length of a fixed-length type, so a nonzero length is put back after the
    // call, and nonzero decimals are set after it too. Type 17 with length 0 ends up four bytes
    // long, while type 15 with length 31 keeps its 31.
    OneField(int32_t type, int32_t length, int32_t decimals = 0) {
        def.type = type;
        def.length = length;
        def.setConstFldAttribs();
        if (length) def.length = length;
        if (decimals) def.decimals = decimals;
        def.offset = 0;
        // The field is bound to the address of these bytes, so they get their final size before
        // the field is made. Eight spare zero bytes follow the field's own, and the round-trip
        // test compares those as well.
        buffer.assign(size_t(std::max(def.length, 1)) + 8, 0);
        fld = BaseFld::newFldObj(&def, FldBinding{buffer.data(), buffer.size()});
    }
    // The definition and the buffer stand before the field that points to them, so they are
    // destroyed after it.
    FldDefObj def;
    std::vector<uint8_t> buffer;
    std::unique_ptr<BaseFld> fld;
};

std::string textOf(BaseFld& f) {
    // A null text counts as an empty one, because a std::string must not be built from a null
    // pointer.
    const char* t = f.cvtToStr();
    return t ? t : "";
}

// Every stored field of the source into the destination field of the same
// name (ignoring case); fields the destination lacks are skipped.
void copyFieldsByName(TestRecord& dst, TestRecord& src) {
    for (const std::string& name : src.def().physicalOrder()) {
        const FldDefObj* srcDef = src.def().searchFldName(name);
        // A virtual field without bytes in the record is passed over; a buffered virtual one is
        // copied like a stored field.
        if (!srcDef || (srcDef->isVirtual() && !srcDef->isBufferedVirtual())) continue;
        BaseFld* target = dst.fldByName(name);
        if (target) target->copyFromStr(src.fld(name.c_str()));
    }
}

}  // namespace

TEST(ConversionByText, BetweenFieldTypes) {
    ShapeGuard guard;
    RecordingHandler handler;
    // These shapes are static and apply to each field of their class, so the expected texts below
    // hold only under them. With 'N' and 2 decimals the id 12.5 is written right-aligned in twelve
    // characters.
    ClientIdFld::setStaticVars('N', 2);
    GLAccountFld::setStaticVars(9.2);
    VendorFld::setStaticVars(6.0);
    KDRAccountObject_Old::setStaticVars(9.2);
    VendorFld_Old::setStaticVars(6.0);
    struct Case {
        int32_t srcType, srcLen, srcDecimals;
        const char* srcText;
        int32_t dstType, dstLen, dstDecimals;
        const char* expected;
    };
    // Length 11 leaves room for ten characters and the closing zero, which cuts the long name to
    // "A name thi". A value too big for the two-byte type wraps: 70000 - 65536 = 4464. Money and
    // number fields keep empty apart from zero ("" stays "", "0" gives "0.00"), whereas types 29
    // and 35 show zero as an empty text.
    const std::vector<Case> cases = {
        {15, 31, 0, "Smith, John", 15, 21, 0, "Smith, John"},
        {15, 31, 0, "A name thirty characters long", 15, 11, 0, "A name thi"},
        {15, 31, 0, "Notes here", 16, 500, 0, "Notes here"},
        {16, 500, 0, "A long memo text", 15, 11, 0, "A long mem"},
        {16, 500, 0, "Line one\r\nLine two", 16, 500, 0, "Line one\r\nLine two"},
        {19, 21, 0, "(555) 123-4567 x89", 19, 15, 0, "(555) 123-4567"},
        {17, 0, 0, "07/04/1776", 17, 0, 0, "07/04/1776"},
        {17, 0, 0, "12/31/9999", 17, 0, 0, "12/31/9999"},
        {17, 0, 0, "", 17, 0, 0, "mm/dd/yyyy"},
        {17, 0, 0, "07/04/1776", 15, 11, 0, "07/04/1776"},
        {15, 11, 0, "1/2/03", 17, 0, 0, "01/02/2003"},
        {13, 0, 0, "13:45:30", 13, 0, 0, "01:45:30 PM"},
        {13, 0, 0, "", 13, 0, 0, "hh:mm:ss AM"},
        {12, 0, 0, "1234.567", 18, 0, 2, "1234.57"},
        {12, 0, 0, "", 18, 0, 2, ""},
        {12, 0, 0, "0", 18, 0, 2, "0.00"},
        {18, 0, 4, "2.34567", 12, 0, 0, "2.35"},
        {18, 0, 2, "-0.001", 18, 0, 2, "0.00"},
        {21, 0, 0, "-5", 22, 0, 0, "-5"},
        {22, 0, 0, "70000", 21, 0, 0, "4464"},
        {14, 0, 0, "Y", 14, 0, 0, "Y"},
        {14, 0, 0, "N", 15, 11, 0, "N"},
        {15, 11, 0, "Yes", 14, 0, 0, "Y"},
        {28, 0, 0, "K", 15, 11, 0, "K"},
        {0, 0, 0, "12.5", 0, 0, 0, "       12.50"},
        {0, 0, 0, "12.5", 15, 13, 0, "       12.50"},
        {29, 0, 0, "1234.5", 40, 0, 0, "  1234.50"},
        {29, 0, 0, "999999.99", 40, 0, 0, "999999.99"},
        {29, 0, 0, "0", 40, 0, 0, ""},
        {35, 0, 0, "123", 41, 0, 0, "      123"},
        {35, 0, 0, "0", 41, 0, 0, ""},
        {40, 0, 0, "1234.5", 40, 0, 0, "  1234.50"},
        {3, 0, 0, "12", 21, 0, 0, "12"},
        {34, 500, 0, " ", 15, 11, 0, ""},
    };
    for (const Case& c : cases) {
        OneField src(c.srcType, c.srcLen, c.srcDecimals);
        OneField dst(c.dstType, c.dstLen, c.dstDecimals);
        ASSERT_NE(src.fld, nullptr);
        ASSERT_NE(dst.fld, nullptr);
        // The source's own format acts first: with four decimals 2.34567 leaves as 2.3457, and the
        // money field then rounds that to 2.35.
        src.fld->cvtFromStr(c.srcText);
        // The copy returns true even where the text arrives cut or the number wraps, so true does
        // not mean that the value is unchanged.
        EXPECT_TRUE(dst.fld->copyFromStr(*src.fld));
        EXPECT_EQ(textOf(*dst.fld), c.expected) << c.srcType << " '" << c.srcText << "' -> " << c.dstType;
    }
    // Cutting, rounding and wrapping raise no report either.
    EXPECT_TRUE(handler.reports.empty());
}

TEST(ConversionByText, EveryTypeRoundTripsItsOwnText) {
    ShapeGuard guard;
    ClientIdFld::setStaticVars('A', 0);
    GLAccountFld::setStaticVars(9.2);
    VendorFld::setStaticVars(9.0);
    KDRAccountObject_Old::setStaticVars(9.2);
    VendorFld_Old::setStaticVars(9.2);
    struct Case {
        int32_t type, length, decimals;
        std::vector<const char*> texts;
    };
    // The texts sit at the edges of each type: longest text, smallest and largest number, first
    // and last date. The yes/no row and the two integer rows have no empty text.
    const std::vector<Case> cases = {
        {0, 0, 0, {"", "ABCDE.", "ABCDEFGHIJKL", "0."}},
        {1, 0, 0, {"", "Acme", "pppppppppppppppppppppppppppppppppppppppppppppppppp"}},
        {12, 0, 0, {"", "0", "-0.01", "999999999.99", "$1,234.56"}},
        {13, 0, 0, {"", "0:00", "12:00", "23:59:59", "9:30 pm"}},
        {14, 0, 0, {"Y", "N"}},
        {15, 11, 0, {"", " lead", "ten chars!"}},
        {16, 4000, 0, {"", "memo\ttext\r\nwith lines"}},
        {17, 0, 0, {"", "01/01/0100", "02/29/2000", "12/31/9999"}},
        {18, 0, 3, {"", "0", "-1.5", "123456.789"}},
        {21, 0, 0, {"0", "-32768", "32767"}},
        {22, 0, 0, {"0", "-2147483648", "2147483647"}},
        {28, 0, 0, {"", "x"}},
        {29, 0, 0, {"", "0.01", "999999.99"}},
        {35, 0, 0, {"", "0.01", "999999.99", "-1"}},
        {40, 0, 0, {"", "1", "999999.99"}},
        {41, 0, 0, {"", "1", "999999999"}},
    };
    for (const Case& c : cases) {
        for (const char* text : c.texts) {
            OneField a(c.type, c.length, c.decimals);
            OneField b(c.type, c.length, c.decimals);
            a.fld->cvtFromStr(text);
            b.fld->copyFromStr(*a.fld);
            // The copy is compared with what the first field shows, not with the text typed in,
            // since "$1,234.56" or "9:30 pm" may come back in another form.
            EXPECT_EQ(textOf(*b.fld), textOf(*a.fld)) << c.type << " '" << text << "'";
            EXPECT_EQ(b.fld->isEmpty(), a.fld->isEmpty()) << c.type << " '" << text << "'";
            // Outside the memo types the two buffers must agree byte for byte, so stale bytes
            // behind a shorter text would fail here. Memos are judged by their text and empty
            // state alone.
            if (!isMemoType(c.type)) {
                EXPECT_EQ(a.buffer, b.buffer) << c.type << " '" << text << "'";
            }
        }
    }
}

TEST(ConversionByText, ARecordOfTheOldLayoutIntoTheNew) {
    ShapeGuard guard;
    RecordingHandler handler;
    ClientIdFld::setStaticVars('N', 2);
    KDRAccountObject_Old::setStaticVars(9.2);
    GLAccountFld::setStaticVars(9.2);

    // The old layout: a shorter name, an old account, a date kept as text,
    // a number that becomes money, a field the new layout drops.
    FileDefObj oldDef;
    for (FldDefObj f : {namedFld("Client_ID", 0), namedFld("Name", 15, 31), namedFld("Account", 29),
                        namedFld("Opened", 15, 11), namedFld("Rate", 18), namedFld("Dropped", 15, 11),
                        namedFld("Notes", 16, 1000)})
        oldDef.addNewField(f);
    oldDef.addNewIndex(false, "ById");
    oldDef.addNewIndexSegment("Client_ID");
    oldDef.setOffsetsIFIL();
    // Three decimals make the rate leave the old record as 187.346, which the two-decimal money
    // field then takes as 187.35.
    oldDef.searchFldName("Rate")->decimals = 3;

    // The new layout: other order, other case, wider name, a new field.
    FileDefObj newDef;
    for (FldDefObj f :
         {namedFld("NAME", 15, 51), namedFld("client_id", 0), namedFld("Notes", 16, 4000),
          namedFld("Account", 40), namedFld("Opened", 17), namedFld("Rate", 12), namedFld("Added", 15, 11)})
        newDef.addNewField(f);
    newDef.addNewIndex(false, "ById");
    newDef.addNewIndexSegment("client_id");
    newDef.setOffsetsIFIL();

    TestRecord oldRec(oldDef);
    oldRec.fld("Client_ID").cvtFromStr("1042.5");
    oldRec.fld("Name").cvtFromStr("Avery, Ann & Partners LLP");
    oldRec.fld("Account").cvtFromStr("4100.25");
    // The old field keeps this text as typed. It becomes a date only when the new field parses it,
    // and that is where the year 98 turns into 1998.
    oldRec.fld("Opened").cvtFromStr("3/7/98");
    oldRec.fld("Rate").cvtFromStr("187.3456");
    oldRec.fld("Dropped").cvtFromStr("gone");
    TestRecord newRec(newDef);
    // Filled before the copy, so that the check at the end can show that a field without a source
    // keeps its value.
    newRec.fld("Added").cvtFromStr("initial");
    copyFieldsByName(newRec, oldRec);

    EXPECT_EQ(newRec.text("client_id"), "     1042.50");
    // The field was defined as "NAME", so this lookup relies on names being matched without regard
    // to case.
    EXPECT_EQ(newRec.text("Name"), "Avery, Ann & Partners LLP");
    EXPECT_EQ(newRec.text("Account"), "  4100.25");
    EXPECT_EQ(newRec.text("Opened"), "03/07/1998");
    EXPECT_EQ(newRec.text("Rate"), "187.35");
    // The old memo was never set, and an unset memo must arrive as an empty one.
    EXPECT_TRUE(newRec.fld("Notes").isEmpty());
    EXPECT_EQ(newRec.text("Added"), "initial");
    EXPECT_TRUE(handler.reports.empty());
}

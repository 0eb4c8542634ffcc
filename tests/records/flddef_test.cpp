/*
 * Checks field and index definitions as plain data, without opening a data file. A definition is
 * filled by hand, setConstFldAttribs imposes what its type and virtual kind dictate, writeMem
 * turns it into a byte image and readMem rebuilds it from that image. The compare tests grade the
 * difference between two definitions: 0 for none that counts, 1 for a changed field layout or
 * index key, 2 for other changed attributes and 3 for a changed index condition. Working members
 * such as offsets stay out of both the image and the comparison, so the tests for clear and copy
 * check them one by one.
 */
#include <gtest/gtest.h>

#include "records/defimage.h"
#include "records/flddef.h"
#include "records_fixtures.h"

using recordtest::Bytes;

namespace {

FldDefObj field(const char* name, int32_t type, int32_t length = 0, uint32_t attribs = 0) {
    // The members not passed in keep their defaults, and setConstFldAttribs is not called here, so
    // the given length and attributes stand until a test calls it.
    FldDefObj f;
    f.name = name;
    f.type = type;
    f.length = length;
    f.attribs = attribs;
    return f;
}

}  // namespace

TEST(FldDefConstAttribs, TypeFixesLengthAndRelatedMembers) {
    struct Case {
        int32_t type;
        int32_t length;
    };
    // Each row pairs a type with the length it must have after the call, whatever its definition
    // asked for.
    const Case cases[] = {
        {0, 13},
        {1, 55},
        {2, 9},
        {8, 9},
        {9, 9},
        {10, 9},
        {3, 2},
        {4, 2},
        {5, 2},
        {6, 7},
        {7, 31},
        {11, 11},
        {12, 8},
        {13, 4},
        {17, 4},
        {22, 4},
        {31, 4},
        {14, 1},
        {18, 8},
        {21, 2},
        {30, 2},
        {28, 1},
        {32, 1},
        {29, 8},
        {35, 8},
        {39, 21},
        {40, 10},
        {41, 10},
        // Types without a fixed length keep the one their definition gave.
        {15, 77},
        {16, 77},
        {19, 77},
        {33, 77},
    };
    for (const Case& c : cases) {
        // 77 is not the fixed length of any type in the table, so a length that was left alone
        // cannot pass for one that was set.
        FldDefObj f = field("F", c.type, 77, FLD_REQUIRED);
        f.setConstFldAttribs();
        EXPECT_EQ(f.length, c.length) << "type " << c.type;
    }

    // This type also receives limits as texts, although the definition gave none.
    FldDefObj tkpr = field("T", 3);
    tkpr.setConstFldAttribs();
    EXPECT_EQ(tkpr.minText, "1");
    EXPECT_EQ(tkpr.maxText, "999");

    // Money, yes/no and number fields can never be required.
    for (int32_t type : {12, 14, 18}) {
        // A second bit is set beside the required one, to show that the call takes away that
        // single bit and does not clear the whole word.
        FldDefObj f = field("F", type, 0, FLD_REQUIRED | FLD_AUDITED);
        f.setConstFldAttribs();
        EXPECT_EQ(f.attribs, uint32_t(FLD_AUDITED)) << type;
        if (type == 12) {
            EXPECT_EQ(f.decimals, 2);
        }
    }
    // A text field is the counterpart: its required bit survives the same call.
    FldDefObj text = field("F", 15, 20, FLD_REQUIRED);
    text.setConstFldAttribs();
    EXPECT_TRUE(text.requiredSw());
}

TEST(FldDefConstAttribs, VirtualFieldsKeepOnlyTheirOwnBits) {
    // Every bit set that a field may carry besides its virtual kind.
    const uint32_t others = 0xFFFFFFFFu & ~uint32_t(FLD_VIRTUAL_MASK);
    struct Case {
        uint32_t attribs;
        uint32_t expected;
    };
    // A lookup or expression field keeps 0x2 and 0x200000 beside its kind. A stored virtual field
    // has bytes in the record and keeps 0x10 and 0x100000 as well, also when it is an expression
    // at the same time.
    const Case cases[] = {
        {others, others},  // a stored field keeps everything
        {others | FLD_LOOKUP_VIRTUAL, 0x2u | 0x200000u | FLD_LOOKUP_VIRTUAL},
        {others | FLD_EXPR_VIRTUAL, 0x2u | 0x200000u | FLD_EXPR_VIRTUAL},
        {others | FLD_STORED_VIRTUAL, 0x2u | 0x10u | 0x100000u | 0x200000u | FLD_STORED_VIRTUAL},
        {others | FLD_STORED_VIRTUAL | FLD_EXPR_VIRTUAL,
         0x2u | 0x10u | 0x100000u | 0x200000u | FLD_STORED_VIRTUAL | FLD_EXPR_VIRTUAL},
    };
    for (const Case& c : cases) {
        FldDefObj f = field("F", 15, 10, c.attribs);
        f.setConstFldAttribs();
        EXPECT_EQ(f.attribs, c.expected) << std::hex << c.attribs;
    }
    // The same rule seen through the accessors: required, mirror and encrypted are off afterwards,
    // even though this virtual field is buffered in the record.
    FldDefObj buffered =
        field("F", 15, 10, FLD_STORED_VIRTUAL | FLD_REQUIRED | FLD_MIRROR | FLD_ENCRYPTED | FLD_AUDITED);
    buffered.setConstFldAttribs();
    EXPECT_FALSE(buffered.requiredSw());
    EXPECT_FALSE(buffered.mirrorSw());
    EXPECT_FALSE(buffered.encryptedSw());
}

TEST(FldDefObj, SettersSwitchOneBitAndChain) {
    FldDefObj f;
    // Each setter returns the object itself, which allows the chain. The sum shows which bit
    // belongs to which setter: 0x1 required, 0x4000 mirror, 0x80000 for bit 19 and 0x1000000
    // stored virtual.
    f.setRequiredSw(true).setMirrorSw(true).setFlagBit19(true).setStoredVirtualSw(true);
    EXPECT_EQ(f.attribs, 0x1u | 0x4000u | 0x80000u | 0x1000000u);
    // Switching one bit off leaves its neighbours alone: 0x4000 goes, 0x2 comes, and the other
    // three stay.
    f.setMirrorSw(false).setLockedSw(true);
    EXPECT_EQ(f.attribs, 0x1u | 0x2u | 0x80000u | 0x1000000u);
    EXPECT_TRUE(f.lockedSw());
    EXPECT_TRUE(f.isVirtual());
    // A stored virtual field is virtual and stored at once. An expression field without that bit,
    // as set next, is not stored.
    EXPECT_TRUE(f.isStored());
    f.setStoredVirtualSw(false).setVirtualExprSw(true);
    EXPECT_FALSE(f.isStored());
}

TEST(FldDefObj, ClearKeepsTypeOffsetAndNumber) {
    // Each member gets a value other than its default, so that one which clear forgets would show
    // up below.
    FldDefObj f = field("Name", 15, 40, 0x4005);
    f.desc = "d";
    f.auxText1 = "a1";
    f.auxText2 = "a2";
    f.defaultText = "x";
    f.minText = "1";
    f.maxText = "9";
    f.linkFld = "L";
    f.srcFld = "S";
    f.expr = "E";
    f.workText = "w";
    f.options = {"A", "B"};
    f.decimals = 2;
    f.auxInt = 3;
    f.lookupNo = 4;
    f.offset = 12;
    f.phyNo = 5;
    f.work1 = 7;
    f.apiInfoSw = 1;
    f.work3 = 9;
    FileDefObj owner;
    f.owner = &owner;
    f.clear();

    // The expected result is a fresh definition holding just the members that clear keeps.
    // Comparing the two images covers the members that writeMem puts out in one step.
    FldDefObj expected;
    expected.type = 15;
    expected.offset = 12;
    expected.phyNo = 5;
    expected.apiInfoSw = 1;
    expected.work3 = 9;
    DefImageWriter wa, wb;
    f.writeMem(wa);
    expected.writeMem(wb);
    EXPECT_EQ(wa.bytes(), wb.bytes());
    // Offset, field number, owner and the working members are not part of the image, so equal
    // bytes say nothing about them and they are checked directly.
    EXPECT_EQ(f.type, 15);
    EXPECT_EQ(f.offset, 12);
    EXPECT_EQ(f.phyNo, 5);
    EXPECT_EQ(f.apiInfoSw, 1);
    EXPECT_EQ(f.work3, 9);
    EXPECT_EQ(f.work1, 0);
    EXPECT_EQ(f.workText, "");
    // The owner is a plain pointer to a definition held elsewhere. Clearing drops the pointer and
    // leaves that definition as it was.
    EXPECT_EQ(f.owner, nullptr);
    EXPECT_EQ(f.expr, "");
    EXPECT_EQ(f.linkFld, "");
}

TEST(FldDefObj, CopyTakesEveryMember) {
    FldDefObj f = field("Name", 18, 8, 0x21);
    f.desc = "Desc";
    f.options = {"One", "Two"};
    f.work1 = 1;
    f.apiInfoSw = 1;
    f.work3 = 3;
    f.workText = "w";
    f.offset = 30;
    f.phyNo = 4;
    FileDefObj owner;
    f.owner = &owner;
    FldDefObj copy(f);
    // compare passes over the working members, so a result of 0 does not prove that they were
    // copied; the lines below do.
    EXPECT_EQ(copy.compare(f), 0);
    EXPECT_EQ(copy.work1, 1);
    EXPECT_EQ(copy.work3, 3);
    EXPECT_EQ(copy.workText, "w");
    EXPECT_EQ(copy.offset, 30);
    EXPECT_EQ(copy.phyNo, 4);
    // The copy points to the same owner as the original; the owner itself is not duplicated.
    EXPECT_EQ(copy.owner, &owner);
    // The options are copied by value, so an option added to the original later must not appear in
    // the copy.
    f.options.push_back("Three");
    EXPECT_EQ(copy.options.size(), 2u);
}

TEST(FldDefObj, WriteMemGivesTheFieldRecordBytes) {
    // The values differ from one another so that two swapped members would change the bytes. The
    // negative number and the empty texts cover the cases where a writer might drop or alter
    // something.
    FldDefObj f = field("CLIENT", 0, 13, 0x1003);
    f.decimals = 1;
    f.auxInt = -2;
    f.lookupNo = 7;
    f.desc = "Client";
    f.auxText1 = "a";
    f.defaultText = "d";
    f.minText = "";
    f.maxText = "zz";
    f.linkFld = "LINK";
    f.srcFld = "SRC";
    f.auxText2 = "b";
    f.options = {"X", ""};
    DefImageWriter out;
    f.writeMem(out);
    // Six integers come first (type, length, attributes, decimals, auxInt, lookupNo), then the
    // texts, then the option count with its options. Note that auxText2 follows the source field
    // instead of standing beside auxText1. An empty text is still written, because a reader finds
    // each member by its position alone.
    const std::string expected = Bytes()
                                     .i32(0)
                                     .i32(13)
                                     .i32(0x1003)
                                     .i32(1)
                                     .i32(-2)
                                     .i32(7)
                                     .text("CLIENT")
                                     .text("Client")
                                     .text("a")
                                     .text("d")
                                     .text("")
                                     .text("zz")
                                     .text("LINK")
                                     .text("SRC")
                                     .text("b")
                                     .i32(2)
                                     .text("X")
                                     .text("")
                                     .str();
    EXPECT_EQ(out.bytes(), expected);
}

TEST(FldDefObj, OneSlotHoldsExpressionOrLinkField) {
    // The image has one place for both members, and the attributes decide which of them goes
    // there. Both are filled here to show that the one which does not apply is dropped.
    FldDefObj expr = field("TOTAL", 12, 8, FLD_EXPR_VIRTUAL);
    expr.expr = "A + B";
    expr.linkFld = "ignored";
    FldDefObj lookup = field("NAME", 15, 30, FLD_LOOKUP_VIRTUAL);
    lookup.linkFld = "CLIENT";
    lookup.srcFld = "FULL_NAME";
    lookup.expr = "ignored";
    for (FldDefObj* f : {&expr, &lookup}) {
        DefImageWriter out;
        f->writeMem(out);
        // The reader is given the address of the writer's bytes, so the writer stays in scope
        // until reading is finished.
        DefImageReader in(out.bytes().data(), out.length());
        FldDefObj back;
        back.readMem(in);
        // Nothing may be left over: a reader that stopped early would start the next definition at
        // the wrong byte.
        EXPECT_EQ(in.remaining(), 0u);
        if (f == &expr) {
            EXPECT_EQ(back.expr, "A + B");
            // The member that was not written comes back empty, not as the text of its neighbour.
            EXPECT_EQ(back.linkFld, "");
        } else {
            EXPECT_EQ(back.linkFld, "CLIENT");
            EXPECT_EQ(back.srcFld, "FULL_NAME");
            EXPECT_EQ(back.expr, "");
        }
    }
}

TEST(FldDefCompare, FirstRuleThatAppliesDecides) {
    FldDefObj base = field("AMOUNT", 15, 20, FLD_REQUIRED);
    base.desc = "Amount";
    base.options = {"A", "B"};
    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, which lets each row
        // carry its own change.
        void (*change)(FldDefObj&);
        int expected;
    };
    // Length, type and the step between stored and virtual give 1, and everything else that counts
    // gives 2. When both kinds change, 1 wins: length 1 together with description "x" is still a
    // 1. Texts are compared with their case, so "AMOUNT" against "Amount" is a difference, and the
    // order of the options matters too.
    const Case cases[] = {
        {"equal", [](FldDefObj&) {}, 0},
        {"length", [](FldDefObj& f) { f.length = 21; }, 1},
        {"type", [](FldDefObj& f) { f.type = 19; }, 1},
        {"virtual", [](FldDefObj& f) { f.attribs |= FLD_LOOKUP_VIRTUAL; }, 1},
        {"length beats text",
         [](FldDefObj& f) {
             f.length = 1;
             f.desc = "x";
         },
         1},
        {"audit bit", [](FldDefObj& f) { f.attribs |= FLD_AUDITED; }, 2},
        {"kept-only bit", [](FldDefObj& f) { f.attribs |= 0x100000; }, 2},
        {"description case", [](FldDefObj& f) { f.desc = "AMOUNT"; }, 2},
        {"name case", [](FldDefObj& f) { f.name = "Amount"; }, 2},
        {"auxText1", [](FldDefObj& f) { f.auxText1 = "x"; }, 2},
        {"auxText2", [](FldDefObj& f) { f.auxText2 = "x"; }, 2},
        {"auxInt", [](FldDefObj& f) { f.auxInt = 1; }, 2},
        {"decimals", [](FldDefObj& f) { f.decimals = 1; }, 2},
        {"lookupNo", [](FldDefObj& f) { f.lookupNo = 1; }, 2},
        {"default", [](FldDefObj& f) { f.defaultText = "0"; }, 2},
        {"min", [](FldDefObj& f) { f.minText = "0"; }, 2},
        {"max", [](FldDefObj& f) { f.maxText = "0"; }, 2},
        {"link", [](FldDefObj& f) { f.linkFld = "L"; }, 2},
        {"source", [](FldDefObj& f) { f.srcFld = "S"; }, 2},
        {"expression", [](FldDefObj& f) { f.expr = "1"; }, 2},
        {"option count", [](FldDefObj& f) { f.options.push_back("C"); }, 2},
        {"option case", [](FldDefObj& f) { f.options[1] = "b"; }, 2},
        {"option order", [](FldDefObj& f) { std::swap(f.options[0], f.options[1]); }, 2},
        {"working members",
         [](FldDefObj& f) {
             f.work1 = 5;
             f.workText = "w";
             f.offset = 9;
             f.phyNo = 3;
         },
         0},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh copy of the base, so no change carries over to the next
        // row.
        FldDefObj changed = base;
        c.change(changed);
        EXPECT_EQ(changed.compare(base), c.expected) << c.what;
        // The grade must not depend on which of the two definitions is asked.
        EXPECT_EQ(base.compare(changed), c.expected) << c.what << " (reversed)";
    }
}

TEST(FldDefCompare, LookupVirtualAgainstBufferedVirtualIsALayoutChange) {
    FldDefObj lookup = field("NAME", 15, 30, FLD_LOOKUP_VIRTUAL);
    // Both carry the lookup bit; they differ only in whether the record holds bytes for the field,
    // and that alone makes the result 1.
    FldDefObj buffered = field("NAME", 15, 30, FLD_LOOKUP_VIRTUAL | FLD_STORED_VIRTUAL);
    EXPECT_EQ(lookup.compare(buffered), 1);
    // Two kinds of unbuffered virtual field differ only in their attributes.
    FldDefObj expr = field("NAME", 15, 30, FLD_EXPR_VIRTUAL);
    EXPECT_EQ(lookup.compare(expr), 2);
}

TEST(IndexDefCompare, FirstRuleThatAppliesDecides) {
    IndexDefObj base;
    base.name = "Client";
    base.desc = "Client/Entry Order";
    base.attribs = IDX_PROGRAM;
    base.segs = {{0, 0, "CLIENT_ID"}, {0, 0, "Entry Order"}};
    struct Case {
        const char* what;
        void (*change)(IndexDefObj&);
        int expected;
    };
    // A changed condition gives 3, a changed key (duplicates, segments, direction) gives 1, and
    // names, description or the program bit give 2. Compression, the temporary bit and the
    // engine's key number do not count. A condition text counts only while the conditional bit is
    // set. As with fields, the key outranks the name when both change.
    const Case cases[] = {
        {"equal", [](IndexDefObj&) {}, 0},
        {"conditional added", [](IndexDefObj& i) { i.attribs |= IDX_CONDITIONAL; }, 3},
        {"duplicates", [](IndexDefObj& i) { i.attribs |= IDX_DUPLICATES; }, 1},
        {"segment count", [](IndexDefObj& i) { i.segs.pop_back(); }, 1},
        {"segment length", [](IndexDefObj& i) { i.segs[0].length = 5; }, 1},
        {"descending", [](IndexDefObj& i) { i.segs[0].descending = 1; }, 1},
        {"segment field case", [](IndexDefObj& i) { i.segs[0].fldName = "Client_Id"; }, 1},
        {"name", [](IndexDefObj& i) { i.name = "Customer"; }, 2},
        {"name case", [](IndexDefObj& i) { i.name = "CLIENT"; }, 2},
        {"description", [](IndexDefObj& i) { i.desc = "x"; }, 2},
        {"program bit", [](IndexDefObj& i) { i.attribs &= ~uint32_t(IDX_PROGRAM); }, 2},
        {"key beats name",
         [](IndexDefObj& i) {
             i.segs[0].length = 5;
             i.name = "x";
         },
         1},
        {"compression", [](IndexDefObj& i) { i.attribs |= IDX_COMPRESS; }, 0},
        {"temporary", [](IndexDefObj& i) { i.attribs |= IDX_TEMPORARY; }, 0},
        {"engine key number", [](IndexDefObj& i) { i.ctKeyNo = 44; }, 0},
        {"condition text without the bit", [](IndexDefObj& i) { i.condExpr = "x"; }, 0},
    };
    for (const Case& c : cases) {
        IndexDefObj changed = base;
        c.change(changed);
        EXPECT_EQ(base.compare(changed), c.expected) << c.what;
    }

    // With the bit set on both sides the condition texts themselves are compared, and with their
    // case: User_Updating against user_updating is already a 3.
    IndexDefObj cond = base;
    cond.attribs |= IDX_CONDITIONAL;
    cond.condExpr = "strlen(User_Updating) > 0";
    IndexDefObj otherCond = cond;
    EXPECT_EQ(cond.compare(otherCond), 0);
    otherCond.condExpr = "strlen(user_updating) > 0";
    EXPECT_EQ(cond.compare(otherCond), 3);
}

TEST(IndexDefObj, RecordBytesAndRoundTrip) {
    IndexDefObj plain;
    plain.attribs = IDX_DUPLICATES | IDX_COMPRESS;
    plain.name = "Date";
    plain.desc = "By Date";
    // The conditional bit decides whether this text has a place in the image at all. Without the
    // bit the segment count follows the description directly, so reader and writer must both go by
    // the attributes.
    plain.condExpr = "not stored without the bit";
    plain.segs = {{0, 1, "REC_DATE"}, {4, 0, "Entry Order"}};
    DefImageWriter out;
    plain.writeMem(out);
    EXPECT_EQ(out.bytes(), Bytes()
                               .i32(5)
                               .text("Date")
                               .text("By Date")
                               .i32(2)
                               .i32(0)
                               .i32(1)
                               .text("REC_DATE")
                               .i32(4)
                               .i32(0)
                               .text("Entry Order")
                               .str());

    // The attributes come out as 10 here and as 5 above, being the sums of the two bits set in
    // each case. The condition stands between the description and the segment count.
    IndexDefObj cond;
    cond.attribs = IDX_CONDITIONAL | IDX_PROGRAM;
    cond.name = "Busy";
    cond.condExpr = "strlen(User_Updating) > 0";
    cond.segs = {{0, 0, "USER"}};
    DefImageWriter out2;
    cond.writeMem(out2);
    EXPECT_EQ(out2.bytes(), Bytes()
                                .i32(10)
                                .text("Busy")
                                .text("")
                                .text("strlen(User_Updating) > 0")
                                .i32(1)
                                .i32(0)
                                .i32(0)
                                .text("USER")
                                .str());

    IndexDefObj back;
    // Leftovers from earlier use: readMem must replace the segments, not append to them, and must
    // reset the engine's key number, which the image does not carry.
    back.segs = {{1, 1, "stale"}};
    back.ctKeyNo = 9;
    DefImageReader in(out2.bytes().data(), out2.length());
    back.readMem(in);
    EXPECT_EQ(back.compare(cond), 0);
    // Checked apart from compare, so that the text is known to have come back and not merely to
    // have been graded as equal.
    EXPECT_EQ(back.condExpr, cond.condExpr);
    EXPECT_EQ(back.segs.size(), 1u);
    EXPECT_EQ(back.ctKeyNo, 0);
}

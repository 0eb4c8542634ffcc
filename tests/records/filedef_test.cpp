/*
 * Builds file definitions from single fields or from row tables and checks their numbering,
 * lookups, layout, copying and clearing. Fields and indexes go in first; setOffsetsIFIL then
 * derives offsets, record length and key descriptors, and staticFileInit does the same after
 * calling the class's own addFieldsIndexes. Each field has a place in the physical order, a place
 * in the default order and a number of its own, and much of the checking is about keeping these
 * apart. Failed checks inside a definition do not stop a test: a RecordingHandler, made before the
 * calls, collects them as reports to compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "records/deftable.h"
#include "records/filedef.h"
#include "platform/clock.h"
#include "records_fixtures.h"
#include "support/temp_folder.h"

using recordtest::RecordingHandler;

namespace {

// A length of 0 leaves the length to the field's type. The result is a scratch object: addNewField
// stores a copy and clears the name and attributes of the one it is given.
FldDefObj scratch(const char* name, int32_t type, int32_t length = 0, uint32_t attribs = 0) {
    FldDefObj f;
    f.name = name;
    f.type = type;
    f.length = length;
    f.attribs = attribs;
    return f;
}

// A definition whose class marks one field once the record length is known.
class MarkingDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        // Counts the builds, so a test can tell whether staticFileInit filled the definition again
        // or kept the fields it had.
        ++built;
        // Notes and Email have variable length and move behind the rest. Lookup is virtual and
        // takes no room in the record, while Cached is virtual but stored and does take room.
        static const FldRow fields[] = {
            {.name = "Client_Id", .desc = "Client", .type = 0},
            {.name = "Notes", .desc = "Notes", .type = 16},
            {.name = "Amount", .desc = "Amount", .type = 12},
            {.name = "Lookup",
             .desc = "Looked up",
             .type = 15,
             .length = 30,
             .attribs = FLD_LOOKUP_VIRTUAL,
             .linkFld = "Client_Id",
             .srcFld = "Name"},
            {.name = "Party", .desc = "Party", .type = 1, .attribs = FLD_AUDITED},
            {.name = "Email", .desc = "Email", .type = 20},
            {.name = "Cached",
             .desc = "Cached",
             .type = 15,
             .length = 6,
             .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
             .expr = "1"},
        };
        // The segment spells the field's name in capitals on purpose, since names are matched
        // without regard to case.
        static const IdxRow indexes[] = {
            {.name = "Client",
             .desc = "Client/Entry",
             .attribs = IDX_PROGRAM,
             .segs = {{"CLIENT_ID"}, {ENTRY_ORDER_SEG}}},
        };
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
    void setApiInfo() override {
        // The hook runs during the layout, after the record length is settled; the value seen is
        // kept so that a test can check this order.
        recLenSeen = recLen;
        getFldDef("amount")->apiInfoSw = 1;
    }
    int built = 0;
    // A value no layout gives, so it shows that the hook has not run.
    int32_t recLenSeen = -1;
};

}  // namespace

TEST(FileDefBuild, FixedFieldsGoBeforeTheVariableLengthOnes) {
    RecordingHandler handler;
    for (bool keepNumbers : {false, true}) {
        FileDefObj def;
        FldDefObj f = scratch("Memo1", 16);
        f.phyNo = 11;  // what keep-numbers leaves alone
        // Position -1 puts the field at the end of the default order and 0 puts it at the front.
        // The position has no say in the physical order.
        def.addNewField(f, -1, keepNumbers);
        f = scratch("Memo2", 16);
        f.phyNo = 12;
        def.addNewField(f, -1, keepNumbers);
        f = scratch("Fixed", 15, 20);
        f.phyNo = 77;
        def.addNewField(f, -1, keepNumbers);
        // The type has variable length, but a virtual field is treated as fixed: it goes in before
        // the memos and is not counted in varFldCount.
        f = scratch("Virtual", 16, 0, FLD_LOOKUP_VIRTUAL);
        def.addNewField(f, 0, keepNumbers);

        // Step by step: Memo1, Memo2; then Fixed goes in front of both; then Virtual goes behind
        // Fixed and still before Memo1.
        EXPECT_EQ(def.physicalOrder(), (std::vector<std::string>{"Fixed", "Virtual", "Memo1", "Memo2"}));
        EXPECT_EQ(def.defaultOrder(), (std::vector<std::string>{"Virtual", "Memo1", "Memo2", "Fixed"}));
        EXPECT_EQ(def.varFldCount, 2);
        // The name index always follows the physical places.
        EXPECT_EQ(def.getFldPhyNo("FIXED"), 1);
        EXPECT_EQ(def.getFldPhyNo("virtual"), 2);
        EXPECT_EQ(def.getFldPhyNo("memo1"), 3);
        EXPECT_EQ(def.getFldPhyNo("Memo2"), 4);
        if (keepNumbers) {
            // phyNo keeps the caller's number here, while getFldPhyNo above answers with the
            // place, so Memo1 has number 11 at place 3.
            EXPECT_EQ(def.getFldDef("Memo1")->phyNo, 11);
            EXPECT_EQ(def.getFldDef("Memo2")->phyNo, 12);
            EXPECT_EQ(def.getFldDef("Fixed")->phyNo, 77);
        } else {
            EXPECT_EQ(def.getFldDef("Memo1")->phyNo, 3);
            EXPECT_EQ(def.getFldDef("Memo2")->phyNo, 4);
            EXPECT_EQ(def.getFldDef("Fixed")->phyNo, 1);
            EXPECT_EQ(def.getFldDef("Virtual")->phyNo, 2);
        }
        // The stored copy points back to the definition that holds it.
        EXPECT_EQ(def.getFldDef("Fixed")->owner, &def);
        // The caller's scratch object is cleared for the next field, but keeps
        // its type and numbers.
        EXPECT_EQ(f.name, "");
        EXPECT_EQ(f.type, 16);
        EXPECT_EQ(f.attribs, 0u);
    }
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FileDefBuild, ASecondFieldOfTheSameNameIsRefused) {
    RecordingHandler handler;
    FileDefObj def;
    FldDefObj f = scratch("Name", 15, 10);
    def.addNewField(f);
    // Differs from the first name only in case and has a variable-length type. Had anything been
    // changed before the refusal, varFldCount would be 1 or the default order would have two
    // entries.
    f = scratch("NAME", 16);
    def.addNewField(f);
    ASSERT_EQ(handler.expressions(), (std::vector<std::string>{"!fldList.Lookup(tmpName, (void *&)pDummy)"}));
    EXPECT_EQ(handler.reports[0].code, 2005);
    EXPECT_EQ(handler.reports[0].source, "hvctfile");
    EXPECT_EQ(def.fieldCount(), 1);
    EXPECT_EQ(def.defaultOrder().size(), 1u);
    EXPECT_EQ(def.varFldCount, 0);
    EXPECT_EQ(def.getFldDef("name")->type, 15);
}

TEST(FileDefBuild, IndexAndSegmentLimits) {
    RecordingHandler handler;
    FileDefObj def;
    FldDefObj f = scratch("A", 21);
    def.addNewField(f);
    // Fills the list to the limit for ordinary indexes. Three temporary ones then bring it to 33,
    // so DB_MAX_KEY is 30.
    for (int i = 0; i < DB_MAX_KEY; ++i) def.addNewIndex(false, "I");
    EXPECT_TRUE(handler.reports.empty());
    // Both ways of adding an index have to refuse: the one that takes its values and the one that
    // takes an object.
    def.addNewIndex(true, "Refused");
    IndexDefObj plain;
    def.addNewIndex(&plain);
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"indexList.GetSize() < DB_MAX_KEY",
                                                               "indexList.GetSize() < DB_MAX_KEY"}));
    EXPECT_EQ(def.indexCount(), DB_MAX_KEY);

    // Temporary indexes may follow up to 33 entries.
    handler.reports.clear();
    for (int i = 0; i < 3; ++i) {
        IndexDefObj temp;
        temp.setTemporarySw(true);
        def.addNewIndex(&temp);
        EXPECT_EQ(temp.attribs, 0u);  // the caller's object is cleared
    }
    EXPECT_TRUE(handler.reports.empty());
    IndexDefObj temp;
    temp.setTemporarySw(true);
    // The check runs before the index is added: 32 entries still pass it and 33 do not, so the
    // list stays at 33.
    def.addNewIndex(&temp);
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"indexList.GetSize() <= hvMAX_DAT_KEY"}));
    EXPECT_EQ(def.indexCount(), 33);

    handler.reports.clear();
    def.addNewIndex(nullptr);
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"pIndDef"}));

    FileDefObj segs;
    handler.reports.clear();
    // A segment goes to an index already added, so without one there is nothing to attach it to.
    segs.addNewIndexSegment("A");
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"indexList.GetSize() > 0"}));
    segs.addNewIndex(false);
    // Six segments fit and the seventh is reported. The handler was not cleared after the call
    // without an index, so two reports are counted below.
    for (int s = 0; s < 7; ++s) segs.addNewIndexSegment("A", s, s % 2 == 1);
    EXPECT_EQ(segs.getIndDef(1)->segs.size(), 6u);
    EXPECT_EQ(handler.reports.size(), 2u);
    // Segment 3 was added with length 3 and, 3 being odd, with the flag set.
    EXPECT_EQ(segs.getIndDef(1)->segs[3], (IndexDefObj::SegInfo{3, 1, "A"}));
}

TEST(FileDefLookup, NamesIgnoreCaseAndAMissingNameIsReportedWithIt) {
    RecordingHandler handler;
    MarkingDef def;
    def.staticFileInit();
    EXPECT_EQ(def.getFldPhyNo("client_id"), 1);
    EXPECT_EQ(def.getFldPhyNo("CLIENT_ID"), 1);
    EXPECT_EQ(def.searchFldName("aMoUnT"), def.getFldPhy(def.getFldPhyNo("Amount")));
    EXPECT_EQ(def.getFldLen("party"), 55);
    // The search calls answer a miss with null or 0 and report nothing; the get calls further down
    // report it as well.
    EXPECT_EQ(def.searchFldName("nope"), nullptr);
    // Number 3 is Lookup and not Amount, because Notes has moved to the end of the physical order.
    // The default order keeps Notes second.
    EXPECT_EQ(def.searchFldNo(3)->name, "Lookup");
    EXPECT_EQ(def.searchFldNo(99), nullptr);
    EXPECT_EQ(def.getFldDefByDefault(2)->name, "Notes");
    EXPECT_EQ(def.searchIndName("CLIENT"), 1);
    EXPECT_EQ(def.searchIndName("Other"), 0);
    EXPECT_TRUE(handler.reports.empty());

    EXPECT_EQ(def.getFldPhyNo("No_Such_Field"), 0);
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0].code, 2005);
    EXPECT_EQ(handler.expressions()[0], "0");
    EXPECT_NE(handler.reports[0].traceback.find("FileDefObj::getFldPhyNo: fldName = \"No_Such_Field\""),
              std::string::npos);

    // A very long name is cut so that the frame's name fits 260 bytes.
    handler.reports.clear();
    def.getFldPhyNo(std::string(400, 'X'));
    const std::string& tb = handler.reports.at(0).traceback;
    const auto at = tb.find("FileDefObj::getFldPhyNo: fldName = \"");
    ASSERT_NE(at, std::string::npos);
    // 259 characters and a zero byte make 260. The text up to the opening quote takes 36 of them,
    // which leaves 223 for the cut name and what follows it on the line.
    EXPECT_EQ(tb.find('\n', at) - at, 259u);

    struct Case {
        const char* expression;
        void (*call)(const FileDefObj&);
    };
    // The definition has seven fields and one index, so 8 and 2 are the first numbers past the
    // end. Number 0 is refused under the same expression, since places count from 1. The lambdas
    // capture nothing and so convert to plain function pointers.
    const Case cases[] = {
        {"fldNo <= phyFldOrder.GetSize()", [](const FileDefObj& d) { EXPECT_EQ(d.getFldPhy(8), nullptr); }},
        {"fldNo <= phyFldOrder.GetSize()", [](const FileDefObj& d) { EXPECT_EQ(d.getFldPhy(0), nullptr); }},
        {"fldNo <= defFldOrder.GetSize()",
         [](const FileDefObj& d) { EXPECT_EQ(d.getFldDefByDefault(8), nullptr); }},
        {"pFldObj != 0", [](const FileDefObj& d) { EXPECT_EQ(d.getFldDef("x"), nullptr); }},
        {"pFldObj != 0", [](const FileDefObj& d) { EXPECT_EQ(d.getFldLen("x"), 0); }},
        {"indNo > 0 && indNo <= indexList.GetSize()",
         [](const FileDefObj& d) { EXPECT_EQ(d.getIndDef(2), nullptr); }},
    };
    for (const Case& c : cases) {
        // Each case expects exactly one report, so those of the case before must go.
        handler.reports.clear();
        c.call(def);
        EXPECT_EQ(handler.expressions(), std::vector<std::string>{c.expression});
    }
}

TEST(FileDefLayout, OffsetsSwitchesAndTheApiHook) {
    RecordingHandler handler;
    MarkingDef def;
    def.staticFileInit();
    EXPECT_EQ(def.built, 1);
    // Physical order: fixed and virtual fields first, the two memos last.
    EXPECT_EQ(def.physicalOrder(), (std::vector<std::string>{"Client_Id", "Amount", "Lookup", "Party",
                                                             "Cached", "Notes", "Email"}));
    struct Case {
        const char* name;
        int32_t offset;
        int32_t length;
    };
    // After the 10-byte record header the offsets add up: 10 + 13 = 23, 23 + 8 = 31, 31 + 55 = 86,
    // and 86 + 6 = 92, the record length. Lookup has no place and stays at 0. For the two
    // variable-length fields the offset is their running number, 1 and 2.
    const Case cases[] = {
        {"Client_Id", 10, 13}, {"Amount", 23, 8}, {"Lookup", 0, 30}, {"Party", 31, 55},
        {"Cached", 86, 6},     {"Notes", 1, 0},   {"Email", 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(def.getFldDef(c.name)->offset, c.offset) << c.name;
        EXPECT_EQ(def.getFldDef(c.name)->length, c.length) << c.name;
    }
    EXPECT_EQ(def.recLen, 92);
    EXPECT_EQ(def.recLenSeen, 92);
    EXPECT_EQ(def.getFldDef("Amount")->apiInfoSw, 1);
    EXPECT_EQ(def.getFldDef("Amount")->decimals, 2);
    EXPECT_EQ(def.varFldCount, 2);
    // Client_Id and Party, given by their physical places.
    EXPECT_EQ(def.getClientFldNos(), (std::vector<int32_t>{1, 4}));
    // Party, of type 1 and audited, sets the first two switches and Email the type 20 one. No
    // field has type 38.
    EXPECT_TRUE(def.hasType1Sw);
    EXPECT_TRUE(def.hasAuditFldSw);
    EXPECT_TRUE(def.hasType20Sw);
    EXPECT_FALSE(def.hasType38Sw);
    EXPECT_TRUE(def.bufferedVirtualSw);
    EXPECT_EQ(def.getDefVersion(), "");  // until a file stamps it
    EXPECT_EQ(def.headerFld(0), nullptr);

    // With the extended header the record starts at 48 and the header's date
    // and time fields are described.
    MarkingDef ext;
    // Must be set before the layout, which adds 38 bytes to the header: 10 becomes 48 and the
    // record length 92 becomes 130.
    ext.extHdrSw = true;
    ext.staticFileInit();
    EXPECT_EQ(ext.getFldDef("Client_Id")->offset, 48);
    EXPECT_EQ(ext.recLen, 130);
    // The fixed part takes 10 bytes and the creating user 9, so the creation date is at 19 and its
    // time at 23. The updating user starts at 27, which puts the update date at 36 and its time at
    // 40.
    const int32_t hdrOffsets[4] = {19, 23, 36, 40};
    const int32_t hdrTypes[4] = {17, 13, 17, 13};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(ext.headerFld(i), nullptr);
        EXPECT_EQ(ext.headerFld(i)->offset, hdrOffsets[i]);
        EXPECT_EQ(ext.headerFld(i)->type, hdrTypes[i]);
    }

    // Without an index there is no record header and no descriptor.
    FileDefObj bare;
    FldDefObj f = scratch("A", 22);
    bare.addNewField(f);
    f = scratch("B", 21);
    bare.addNewField(f);
    // Called directly because a plain FileDefObj has no tables to add. With no header the 4-byte
    // field starts at 0, the 2-byte field at 4, and the record ends at 6.
    bare.setOffsetsIFIL();
    EXPECT_EQ(bare.getFldDef("A")->offset, 0);
    EXPECT_EQ(bare.getFldDef("B")->offset, 4);
    EXPECT_EQ(bare.recLen, 6);
    EXPECT_EQ(bare.getIfil().numIndexes, 0);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FileDefLayout, IndexDescriptors) {
    RecordingHandler handler;
    FileDefObj def;
    // Behind the 10-byte header the fixed fields start at 10, 11, 12, 14, 18, 22, 26, 34 and 75.
    // User takes 9 bytes, so the fixed part ends at 84.
    static const FldRow fields[] = {
        {.name = "Bool", .desc = "", .type = 14},  {.name = "Char", .desc = "", .type = 28},
        {.name = "Short", .desc = "", .type = 21}, {.name = "Long", .desc = "", .type = 22},
        {.name = "Date", .desc = "", .type = 17},  {.name = "Time", .desc = "", .type = 13},
        {.name = "Money", .desc = "", .type = 12}, {.name = "Text", .desc = "", .type = 15, .length = 41},
        {.name = "User", .desc = "", .type = 8},   {.name = "Memo", .desc = "", .type = 16},
        {.name = "Memo2", .desc = "", .type = 36},
    };
    // The segment lengths cover the edge cases: 50 is more than the 41 bytes of Text, 5 is less,
    // and Memo2 gives none although its field has no fixed length.
    static const IdxRow indexes[] = {
        {.name = "Kinds", .segs = {{"Bool"}, {"Char"}, {"Short"}, {"Long"}, {"Date"}, {"Time"}}},
        {.name = "Down",
         .attribs = IDX_DUPLICATES | IDX_COMPRESS,
         .segs = {{"Money", 0, true}, {"Text", 50}, {"Text", 5, true}, {"Entry Order"}}},
        {.name = "Memos", .segs = {{"Memo2"}, {"Memo", 12}, {"User"}}},
    };
    addFieldTable(def, fields);
    addIndexTable(def, indexes);
    def.setOffsetsIFIL();
    ASSERT_TRUE(handler.reports.empty());

    struct Seg {
        int index, seg;
        int16_t offset, length, mode;
    };
    // Index 0 is added by the layout and has the same segment as an Entry Order one: 4 bytes at
    // offset 2. Text asked for 50 is cut to 41. The flag adds 0x10 to the mode, so 2 becomes 0x12.
    // Variable-length fields are given by their running number from 0, so Memo2 is 1, and it gets
    // 32 bytes when the row names no length.
    const Seg segs[] = {
        {0, 1, 2, 4, 3},  {1, 1, 10, 1, 0}, {1, 2, 11, 1, 0},    {1, 3, 12, 2, 8},  {1, 4, 14, 4, 8},
        {1, 5, 18, 4, 8}, {1, 6, 22, 4, 1}, {2, 1, 26, 8, 0x19}, {2, 2, 34, 41, 2}, {2, 3, 34, 5, 0x12},
        {2, 4, 2, 4, 3},  {3, 1, 1, 32, 5}, {3, 2, 0, 12, 5},    {3, 3, 75, 9, 2},
    };
    for (const Seg& s : segs) {
        const CtSegDesc* d = def.segmentDesc(s.index, s.seg);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->offset, s.offset) << s.index << "/" << s.seg;
        EXPECT_EQ(d->length, s.length) << s.index << "/" << s.seg;
        EXPECT_EQ(d->mode, s.mode) << s.index << "/" << s.seg;
        EXPECT_EQ(def.segmentLen(s.index, s.seg), s.length);
    }
    EXPECT_EQ(def.indexDesc(0).keyLen, 4);
    // 1 + 1 + 2 + 4 + 4 + 4.
    EXPECT_EQ(def.indexDesc(1).keyLen, 16);
    EXPECT_EQ(def.indexDesc(1).segCount, 6);
    // The leading 4 are the bytes added to a key that allows duplicates; the others are the
    // segments in order.
    EXPECT_EQ(def.indexDesc(2).keyLen, 4 + 8 + 41 + 5 + 4);
    EXPECT_EQ(def.indexDesc(2).dupSw, 1);
    EXPECT_EQ(def.indexDesc(2).keyType, 8);
    // 32 + 12 + 9, with nothing added because duplicates are not allowed.
    EXPECT_EQ(def.indexDesc(3).keyLen, 53);
    EXPECT_EQ(def.indexDesc(3).dupSw, 0);

    const CtIfil& ifil = def.getIfil();
    EXPECT_EQ(ifil.numIndexes, 4);
    EXPECT_EQ(ifil.dataRecLen, 84);
    // (84 + 10) x 50 is only 4,700, so the minimum applies.
    EXPECT_EQ(ifil.dataExtSize, 16384);
    EXPECT_EQ(ifil.idxExtSize, 8192);
    EXPECT_EQ(ifil.dataFileNo, -1);
    EXPECT_EQ(ifil.dataFileMode, 1);
    // Index 1 has six segments. A segment or index number out of range answers 0 and makes no
    // report.
    EXPECT_EQ(def.segmentLen(1, 7), 0);
    EXPECT_EQ(def.segmentLen(-1, 1), 0);

    // The huge-file switch widens the duplicate bytes and fills the create blocks.
    def.setHugeFileSw(true);
    // The switch alone changes no descriptor; the layout has to run again. The duplicate bytes
    // then grow from 4 to 8.
    def.setOffsetsIFIL();
    EXPECT_EQ(def.indexDesc(2).keyLen, 8 + 8 + 41 + 5 + 4);
    for (int b = 0; b < 2; ++b) EXPECT_EQ(def.xcreblk(b).mode(), 0x40000240u);
    EXPECT_EQ(def.xcreblk(0).extSize(), 16384u);
    EXPECT_EQ(def.xcreblk(1).extSize(), 8192u);
    // Turning this switch off takes 0x200 out of the mode, again only after a new layout.
    def.tpFileSw = false;
    def.setOffsetsIFIL();
    EXPECT_EQ(def.xcreblk(0).mode(), 0x40000040u);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FileDefLayout, DataExtensionSizeIsComputedIn16Bits) {
    struct Case {
        int32_t textLength;  // one text field after the 10-byte record header
        uint16_t expected;
    };
    // Each size is (record length + 10) x 50, kept in an unsigned 16-bit number. A text of 980
    // gives a record of 990 and so 50,000, which fits unsigned but not signed; a text of 1,290
    // gives 65,500, just below the wrap at 65,536.
    const Case cases[] = {
        {300, 16384},                                // (310 + 10) x 50 = 16,000: raised to the minimum
        {308, 16400},                                // (318 + 10) x 50
        {980, 50000}, {1290, 65500}, {1292, 16384},  // 65,600 wraps to 64, then is raised
    };
    for (const Case& c : cases) {
        FileDefObj def;
        FldDefObj f = scratch("T", 15, c.textLength);
        def.addNewField(f);
        def.addNewIndex(false);
        // A segment of 10 bytes keeps the key below the 200-byte limit, which the longer texts
        // would exceed as a whole.
        def.addNewIndexSegment("T", 10);
        def.setOffsetsIFIL();
        EXPECT_EQ(def.getIfil().dataExtSize, c.expected) << c.textLength;
    }
}

TEST(FileDefLayout, AKeyLongerThan200BytesStopsTheLayout) {
    RecordingHandler handler;
    FileDefObj def;
    FldDefObj f = scratch("T", 15, 197);
    def.addNewField(f);
    def.addNewIndex(false);
    def.addNewIndexSegment("T");
    def.setOffsetsIFIL();
    EXPECT_TRUE(handler.reports.empty());  // 197 bytes

    FileDefObj dup;
    f = scratch("T", 15, 197);
    dup.addNewField(f);
    // Only the duplicates switch differs from the definition above: 197 + 4 is 201, one byte over
    // the limit.
    dup.addNewIndex(true);
    dup.addNewIndexSegment("T");
    dup.setOffsetsIFIL();  // 197 + 4 duplicate bytes
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"maxKeyLen <= DB_MAX_KEY_LEN"}));

    handler.reports.clear();
    FileDefObj unknown;
    f = scratch("T", 15, 10);
    unknown.addNewField(f);
    unknown.addNewIndex(false);
    // The name is not checked when the segment is added. The layout looks it up, reports the miss
    // and leaves the segment out, so the index ends with none.
    unknown.addNewIndexSegment("Missing");
    unknown.setOffsetsIFIL();
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"pFldObj != 0"}));
    EXPECT_EQ(unknown.indexDesc(1).segCount, 0);
}

TEST(FileDefLayout, RecordLayoutForTheEngine) {
    MarkingDef def;
    def.extHdrSw = true;
    def.staticFileInit();
    // The list follows the physical order and holds only what is stored. Lookup is therefore
    // missing while Cached is there, and the variable-length fields come last with length 0.
    const std::vector<CtDodaEntry> doda = def.createDODA();
    struct Entry {
        const char* name;
        int16_t type, length;
    };
    const Entry expected[] = {
        {"_DELETE_FLAG", 0x29, 2},   {"_SEQUENCE_NO", 0x3B, 4},   {"_HVI_INTERNAL", 0x3B, 4},
        {"_CREATION_USER", 0x90, 9}, {"_CREATION_DATE", 0x4B, 4}, {"_CREATION_TIME", 0x53, 4},
        {"_UPDATE_USER", 0x90, 9},   {"_UPDATE_DATE", 0x4B, 4},   {"_UPDATE_TIME", 0x53, 4},
        {"_HVI_FLAGS", 0x3B, 4},     {"Client_Id", 0x90, 13},     {"Amount", 0x67, 8},
        {"Party", 0x90, 55},         {"Cached", 0x90, 6},         {"Notes", 0x92, 0},
        {"Email", 0x92, 0},
    };
    // An ASSERT, because the loop below uses the same counter for both lists.
    ASSERT_EQ(doda.size(), std::size(expected));
    int headerBytes = 0;
    for (size_t i = 0; i < doda.size(); ++i) {
        EXPECT_STREQ(doda[i].name, expected[i].name) << i;
        EXPECT_EQ(doda[i].type, expected[i].type) << i;
        EXPECT_EQ(doda[i].length, expected[i].length) << i;
        EXPECT_EQ(doda[i].address, nullptr);
        // The first ten entries describe the header. Their lengths must add up to the 48 bytes
        // where the first field starts.
        if (i < 10) headerBytes += doda[i].length;
    }
    EXPECT_EQ(headerBytes, 48);

    MarkingDef plain;
    plain.staticFileInit();
    // The short header has three entries of 2, 4 and 4 bytes, which make the 10 bytes before the
    // first field. Six of the seven fields are stored.
    EXPECT_EQ(plain.createDODA().size(), 3u + 6u);
}

TEST(FileDefObj, CopyIsANewDefinitionThatLaysItselfOutAgain) {
    RecordingHandler handler;
    MarkingDef source;
    source.extHdrSw = true;
    source.customSw = true;
    source.fileDesc = "Client";
    source.utilUpdPfilnam("KQSYSTEM\\KQCLIENT");
    source.staticFileInit();
    // Set by hand, since no file has stamped this definition.
    source.defVersion = "15, 0";

    FileDefObj copy;
    // Assigned to an existing object of the base class, so the fields come over but the source's
    // own table and hook do not.
    copy = source;
    EXPECT_EQ(copy.fieldCount(), source.fieldCount());
    EXPECT_EQ(copy.physicalOrder(), source.physicalOrder());
    EXPECT_EQ(copy.defaultOrder(), source.defaultOrder());
    EXPECT_EQ(copy.getDefVersion(), "15, 0");
    EXPECT_EQ(copy.fileDesc, "Client");
    EXPECT_EQ(copy.getIfil().pfilnam, source.getIfil().pfilnam);
    EXPECT_TRUE(copy.extHdrSw);
    EXPECT_TRUE(copy.customSw);
    EXPECT_EQ(copy.recLen, source.recLen);
    // The copy owns fields of its own that point back to it. With the source's pointers it would
    // be left with dangling ones once the source is gone.
    EXPECT_EQ(copy.getFldDef("Amount")->owner, &copy);
    EXPECT_NE(copy.getFldDef("Amount"), source.getFldDef("Amount"));
    EXPECT_EQ(copy.getFldDef("Amount")->compare(*source.getFldDef("Amount")), 0);
    EXPECT_EQ(copy.getFldPhyNo("notes"), source.getFldPhyNo("notes"));
    ASSERT_NE(copy.headerFld(2), nullptr);
    EXPECT_EQ(copy.headerFld(2)->owner, &copy);
    // Not copied: the descriptors and the header switches the layout derives.
    EXPECT_EQ(copy.getIfil().numIndexes, 0);
    EXPECT_FALSE(copy.hasType1Sw);
    copy.setOffsetsIFIL();
    // The index the layout adds itself and Client.
    EXPECT_EQ(copy.getIfil().numIndexes, 2);
    EXPECT_TRUE(copy.hasType1Sw);
    EXPECT_EQ(copy.compareToNew(source), DEF_UNCHANGED);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FileDefObj, ClearKeepsAProgramDefinitionAndEmptiesACustomOne) {
    RecordingHandler handler;
    struct Case {
        bool custom;
        bool full;
        bool keepsFields;
    };
    // A partial clear keeps the fields of a program definition, for its class built them and they
    // still hold. A custom definition is emptied by the same call, and a full clear empties either
    // kind.
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        MarkingDef def;
        def.customSw = c.custom;
        def.utilUpdPfilnam("KQCLIENT");
        def.staticFileInit();
        def.resInitSw = true;
        IndexDefObj temp;
        // setTemporarySw returns the object, so the name can be set in the same statement.
        temp.setTemporarySw(true).name = "Temp";
        def.addNewIndex(&temp);
        def.clear(c.full);
        EXPECT_FALSE(def.resInitSw);
        EXPECT_EQ(def.getIfil().pfilnam, "");
        EXPECT_EQ(def.getIfil().numIndexes, 0);
        if (c.keepsFields) {
            EXPECT_EQ(def.fieldCount(), 7);
            EXPECT_EQ(def.indexCount(), 1);  // the temporary index is gone
            EXPECT_TRUE(def.hasType1Sw);
        } else {
            EXPECT_EQ(def.fieldCount(), 0);
            EXPECT_EQ(def.indexCount(), 0);
            EXPECT_EQ(def.defaultOrder().size(), 0u);
            EXPECT_EQ(def.varFldCount, 0);
            EXPECT_FALSE(def.hasType1Sw);
            EXPECT_FALSE(def.hasAuditFldSw);
            EXPECT_FALSE(def.hasType20Sw);
            EXPECT_EQ(def.searchFldName("Amount"), nullptr);
        }
        // The next first open lays the definition out again.
        def.staticFileInit();
        EXPECT_EQ(def.getIfil().numIndexes, 2);
        // With the fields still there only the layout runs again. An emptied definition calls
        // addFieldsIndexes a second time.
        EXPECT_EQ(def.built, c.keepsFields ? 1 : 2);
    }
    EXPECT_TRUE(handler.reports.empty());
}

TEST(FileDefObj, EngineKeyNumbers) {
    RecordingHandler handler;
    MarkingDef def;
    def.staticFileInit();
    // The data file's number is the base: index 0 gets 40 + 1 and index 1 gets 40 + 2. A temporary
    // index does not follow this sum but answers with its own ctKeyNo.
    def.getIfil().tfilno = 40;
    EXPECT_EQ(def.getCtKeyNo(0), 41);
    EXPECT_EQ(def.getCtKeyNo(1), 42);
    IndexDefObj temp;
    temp.setTemporarySw(true);
    temp.ctKeyNo = 77;
    def.addNewIndex(&temp);
    EXPECT_EQ(def.getCtKeyNo(2), 77);
    EXPECT_TRUE(handler.reports.empty());
    // The list holds two indexes, so 3 is past its end; the call reports it and answers 0.
    EXPECT_EQ(def.getCtKeyNo(3), 0);
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"indexList[index-1].temporarySw()"}));
}

TEST(FileDefObj, FileNameIsMadeAbsoluteAgainstTheDataFolder) {
    testsupport::TempFolder folder;
    // The data folder is shared by the whole process, so the old one is put back at the end. The
    // checks in between are EXPECTs, which never leave the test before that.
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(folder.path());
    FileDefObj def;
    def.utilUpdPfilnam("KQSYSTEM\\KQCLIENT");
    EXPECT_EQ(def.getIfil().pfilnam, folder.path() + "/KQSYSTEM/KQCLIENT");
    // A null name empties the stored one; the data folder is not put in its place.
    def.utilUpdPfilnam(nullptr);
    EXPECT_EQ(def.getIfil().pfilnam, "");
    platform::setDataFolder(saved);
}

TEST(FileDefObj, LookupCacheStampFollowsThePerformanceCounter) {
    platform::FakeClock fake;
    platform::ScopedClock scoped(fake);
    FileDefObj def;
    def.invalidateLookupCache();
    const int64_t first = def.lookupCacheStamp();
    // Time on the fake clock moves only here, so the second stamp must be greater however fast the
    // test runs.
    fake.advance(1500);
    def.invalidateLookupCache();
    EXPECT_GT(def.lookupCacheStamp(), first);
}

namespace {

void addFields(FileDefObj& def, std::initializer_list<FldDefObj> fields) {
    // Taken by value because the elements of an initializer list are const, while addNewField
    // clears the object it is given.
    for (FldDefObj f : fields) def.addNewField(f);
}

// Every by-number lookup answers what the field names say: a place in either
// order is the field of the name at that place, and a field's own number finds
// the first field in physical order that carries it.
void expectNumbersAgreeWithNames(const FileDefObj& def, const std::string& when) {
    SCOPED_TRACE(when);
    const std::vector<std::string>& phy = def.physicalOrder();
    for (size_t i = 0; i < phy.size(); ++i) {
        // An ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_NE(def.searchFldName(phy[i]), nullptr) << phy[i];
        EXPECT_EQ(def.getFldPhy(int32_t(i + 1)), def.searchFldName(phy[i])) << i + 1;
    }
    const std::vector<std::string>& dflt = def.defaultOrder();
    for (size_t i = 0; i < dflt.size(); ++i)
        EXPECT_EQ(def.getFldDefByDefault(int32_t(i + 1)), def.searchFldName(dflt[i])) << i + 1;
    // The range goes past 40, the highest number given below, and includes 0, which must find no
    // field.
    for (int32_t no = 0; no <= 100; ++no) {
        const FldDefObj* first = nullptr;
        // A plain walk in physical order gives the expected answer without using the number lookup
        // under test. If two fields carry the same number, the first one counts.
        for (const std::string& name : phy)
            if (const FldDefObj* f = def.searchFldName(name); f->phyNo == no && no > 0) {
                first = f;
                break;
            }
        EXPECT_EQ(def.searchFldNo(no), first) << "number " << no;
    }
}

}  // namespace

TEST(FileDefLookup, NumberLookupsFollowEveryChangeOfTheFields) {
    RecordingHandler handler;
    struct Case {
        const char* name;
        // Changes the definition and checks what the change must have moved.
        void (*change)(FileDefObj& def);
    };
    const Case cases[] = {
        {"a fixed field goes in before the variable-length ones, which move up",
         [](FileDefObj& def) {
             // Starts from Fixed, Memo1, Memo2 at places 1 to 3. Late becomes 2, the memos move to
             // 3 and 4, and 5 stays unused.
             FldDefObj f = scratch("Late", 15, 8);
             def.addNewField(f, 0);
             EXPECT_EQ(def.getFldPhy(2)->name, "Late");
             EXPECT_EQ(def.getFldDefByDefault(1)->name, "Late");
             EXPECT_EQ(def.searchFldNo(3)->name, "Memo1");
             EXPECT_EQ(def.searchFldNo(5), nullptr);
         }},
        {"numbers kept apart from places",
         [](FileDefObj& def) {
             FldDefObj f = scratch("Kept", 21);
             f.phyNo = 40;
             def.addNewField(f, -1, true);
             EXPECT_EQ(def.searchFldNo(40)->name, "Kept");
             EXPECT_EQ(def.getFldPhy(2)->name, "Kept");
             // The memo fields moved behind it but kept their own numbers.
             EXPECT_EQ(def.getFldPhy(3)->name, "Memo1");
             // Place 2 now belongs to Kept while number 2 still belongs to Memo1, so the two
             // lookups must give different fields.
             EXPECT_EQ(def.searchFldNo(2)->name, "Memo1");
         }},
        {"a copy answers with its own fields",
         [](FileDefObj& def) {
             // The source is gone when this lambda returns, but the checks after it still use def,
             // so def must not lean on the source's fields.
             FileDefObj source;
             addFields(source, {scratch("Other", 21), scratch("Note", 16)});
             def = source;
             EXPECT_EQ(def.fieldCount(), 2);
             EXPECT_EQ(def.getFldPhy(2)->owner, &def);
             EXPECT_NE(def.getFldPhy(2), source.getFldPhy(2));
             EXPECT_EQ(def.searchFldNo(1), def.searchFldName("Other"));
             EXPECT_EQ(def.searchFldNo(3), nullptr);
         }},
        {"read from another definition's image",
         [](FileDefObj& def) {
             FileDefObj source;
             // Z has variable length and Y is fixed, so the physical order is Y, Z and the default
             // order Z, Y. The image has to carry both.
             addFields(source, {scratch("Z", 16), scratch("Y", 21)});
             const std::string image = source.buildDefImage();
             // Emptied in full first, so that the fields found afterwards can only come from the
             // image.
             def.clear(true);
             def.readDefImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
             EXPECT_EQ(def.getFldPhy(1)->name, "Y");
             EXPECT_EQ(def.searchFldNo(2)->name, "Z");
             EXPECT_EQ(def.getFldDefByDefault(1)->name, "Z");
         }},
        {"emptied",
         [](FileDefObj& def) {
             def.clear(true);
             EXPECT_EQ(def.searchFldNo(1), nullptr);
         }},
    };
    for (const Case& c : cases) {
        FileDefObj def;
        addFields(def, {scratch("Fixed", 15, 20), scratch("Memo1", 16), scratch("Memo2", 16)});
        // The lookups are used before the change too, so an answer remembered from then would show
        // up as wrong afterwards.
        expectNumbersAgreeWithNames(def, std::string("before: ") + c.name);
        {
            SCOPED_TRACE(c.name);
            c.change(def);
        }
        expectNumbersAgreeWithNames(def, c.name);
    }
    EXPECT_TRUE(handler.reports.empty());
}

// Records of a definition without an index: the layout of a flat file, fields
// from byte 0 and no record header to clear, stamp or copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ctfile_fixtures.h"
#include "records/ctrec.h"

namespace {

using namespace recordtest;

const std::vector<FldRow> kFlatFields = {
    {.name = "MARK", .desc = "Mark", .type = ALPHATEXT, .length = 9},
    {.name = "KIND", .desc = "Kind", .type = CHARVAL},
    {.name = "COUNT", .desc = "Count", .type = SHORTVAL},
    {.name = "ON", .desc = "On", .type = BOOLVAL},
};

std::string bytesOf(const CtRecObj& rec) {
    return std::string(reinterpret_cast<const char*>(rec.buffer()), size_t(rec.fixedLen()));
}

void fill(CtRecObj& rec) {
    rec.fldPtr("MARK")->cvtFromStr("HVIV16A");
    rec.fldPtr("KIND")->cvtFromStr("N");
    rec.fldPtr("COUNT")->cvtFromStr("2");
    rec.fldPtr("ON")->cvtFromStr("Y");
}

// What fill() leaves, laid out from byte 0.
std::string filledBytes() {
    std::string b(13, '\0');
    std::memcpy(b.data(), "HVIV16A", 7);
    b[9] = 'N';
    b[10] = 2;
    b[12] = 1;
    return b;
}

TEST(CtRecHeaderless, EveryHeaderOperationLeavesTheFirstBytesToTheFields) {
    RecordingHandler handler;
    for (const bool ext : {false, true}) {
        SCOPED_TRACE(ext ? "extended header switch" : "short header");
        TableDef def(kFlatFields, {});
        def.extHdrSw = ext;
        def.staticFileInit();
        ASSERT_EQ(def.recLen, 13);
        ASSERT_EQ(def.getFldDef("MARK")->offset, 0);

        CtRecObj rec(def);
        EXPECT_EQ(rec.headerLen(), 0);
        rec.initializeRecord();
        fill(rec);
        ASSERT_EQ(bytesOf(rec), filledBytes());

        rec.setSequenceNo(0x01020304);
        EXPECT_EQ(rec.sequenceNo(), 0u);
        rec.hdrFlags(0x55);
        EXPECT_EQ(rec.hdrFlags(), 0);
        rec.crtHeader();
        rec.updHeader();
        EXPECT_EQ(rec.crtDate(), nullptr);
        EXPECT_EQ(rec.updTime(), nullptr);
        EXPECT_EQ(bytesOf(rec), filledBytes());

        // A record with a header has nothing to give one without.
        TableDef indexed(kFlatFields, {{.name = "Mark", .segs = {{"MARK"}}}});
        indexed.extHdrSw = ext;
        indexed.staticFileInit();
        CtRecObj other(indexed);
        std::memset(other.buffer(), 0x7E, size_t(other.headerLen()));
        rec.copyHeader(other);
        EXPECT_EQ(bytesOf(rec), filledBytes());

        // Initialising clears the whole record, the first bytes included; a
        // copy of another record of the definition takes them too.
        CtRecObj copy(def);
        copy = rec;
        EXPECT_EQ(bytesOf(copy), filledBytes());
        rec.initializeRecord();
        EXPECT_EQ(bytesOf(rec), std::string(13, '\0'));
    }
    EXPECT_TRUE(handler.reports.empty());
}

TEST(CtRecHeaderless, ARecordWithAnIndexKeepsItsHeader) {
    RecordingHandler handler;
    struct Case {
        bool ext;
        int header;
    };
    for (const Case c : {Case{false, CT_SHORT_HDR_LEN}, Case{true, CT_EXT_HDR_LEN}}) {
        TableDef def(kFlatFields, {{.name = "Mark", .segs = {{"MARK"}}}});
        def.extHdrSw = c.ext;
        def.staticFileInit();
        CtRecObj rec(def);
        EXPECT_EQ(rec.headerLen(), c.header);
        EXPECT_EQ(def.getFldDef("MARK")->offset, c.header);
        rec.setSequenceNo(77);
        EXPECT_EQ(rec.sequenceNo(), 77u);
        fill(rec);
        rec.initializeRecord();
        EXPECT_EQ(rec.sequenceNo(), 77u);  // the header outlives initialising
    }
}

}  // namespace

// A field number kept by name answers for the definition it is asked of as
// that definition is now: the version-15 and version-16 layouts of one kind of
// record share their callers' kept numbers, and a definition can change under
// them (fields added, copied over, read from a stored image).
TEST(CtRecFieldNumbers, AKeptNumberFollowsTheDefinitionAndItsChanges) {
    RecordingHandler handler;
    const std::vector<FldRow> older = {
        {.name = "KIND", .desc = "Kind", .type = CHARVAL},
        {.name = "NOTE", .desc = "Note", .type = MEMOTEXT},
    };
    const std::vector<FldRow> newer = {
        {.name = "MARK", .desc = "Mark", .type = ALPHATEXT, .length = 9},
        {.name = "KIND", .desc = "Kind", .type = CHARVAL},
        {.name = "COUNT", .desc = "Count", .type = SHORTVAL},
        {.name = "NOTE", .desc = "Note", .type = MEMOTEXT},
    };
    struct Case {
        const char* name;
        // Changes def, or answers another definition to ask instead.
        std::function<FileDefObj*(TableDef& def, TableDef& other)> change;
        int32_t note;  // NOTE's number in what is asked after the change
    };
    const Case cases[] = {
        {"another definition of the record", [](TableDef&, TableDef& other) { return &other; }, 4},
        {"a fixed field added in front of the memo",
         [](TableDef& def, TableDef&) {
             FldDefObj f;
             f.name = "ADDED";
             f.type = LONGVAL;
             def.addNewField(f);
             return &def;
         },
         3},
        {"copied over from another definition",
         [](TableDef& def, TableDef& other) {
             def = other;
             return &def;
         },
         4},
        {"read from another definition's stored image",
         [](TableDef& def, TableDef& other) {
             const std::string image = other.buildDefImage();
             def.clear(true);
             def.readDefImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
             return &def;
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableDef def(older, {});
        def.staticFileInit();
        TableDef other(newer, {});
        other.staticFileInit();
        FldNoCache kept;
        {
            CtRecObj rec(def);
            ASSERT_EQ(rec.cachedFldPhyNo("NOTE", kept), 2);
            EXPECT_EQ(rec.cachedFldPhyNo("note", kept), 2);
        }
        FileDefObj* asked = c.change(def, other);
        ASSERT_EQ(asked->getFldPhyNo("NOTE"), c.note);
        CtRecObj rec(*asked);
        EXPECT_EQ(rec.cachedFldPhyNo("NOTE", kept), c.note);
        EXPECT_EQ(rec.cachedFldPhyNo("NOTE", kept), c.note);
        // Back on the first definition when it is still the one it was.
        if (asked != &def) {
            CtRecObj first(def);
            EXPECT_EQ(first.cachedFldPhyNo("NOTE", kept), 2);
        }
    }
    EXPECT_TRUE(handler.reports.empty());
}

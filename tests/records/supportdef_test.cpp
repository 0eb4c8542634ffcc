/*
 * Pins down the support log definition number by number, then checks that it survives being
 * stored. The test initialises the shared definition and compares its fields, its index and the
 * index segments with hand-written tables. A second definition object is then written into an
 * in-memory data file, loaded from there into a plain definition object and compared with the
 * shared one.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/supportdef.h"
#include "records_fixtures.h"

using recordtest::MemResourceFile;
using recordtest::RecordingHandler;

TEST(SupportLogDefinition, FieldsInPhysicalOrderWithTheirLayout) {
    RecordingHandler handler;
    HVSupportFileDefObj& def = supportFileDef();
    EXPECT_EQ(&def, &supportFileDef());
    EXPECT_EQ(def.fileDesc, "Support Log");
    def.staticFileInit();

    struct Case {
        const char* name;
        const char* desc;
        int32_t type;
        int32_t offset;
        int32_t length;
    };
    // Fields follow each other without gaps: PRODUCT starts at 10 and takes 2 bytes, so FEATURE
    // starts at 12, and BOOL_2 at 98 with 1 byte ends the record at the 99 expected for recLen.
    // COMMENTS stands outside this chain, with offset 1 and length 0.
    const Case cases[] = {
        {"PRODUCT", "Product", 21, 10, 2},      {"FEATURE", "Feature", 21, 12, 2},
        {"REC_DATE", "Date", 17, 14, 4},        {"REC_TIME", "Time", 13, 18, 4},
        {"REC_USER", "User", 8, 22, 9},         {"CLIENT_1", "Client One", 15, 31, 13},
        {"CLIENT_2", "Client Two", 15, 44, 13}, {"DATE_1", "Date One", 17, 57, 4},
        {"DATE_2", "Date Two", 17, 61, 4},      {"DATE_3", "Date Three", 17, 65, 4},
        {"SHORT_1", "Short One", 21, 69, 2},    {"SHORT_2", "Short Two", 21, 71, 2},
        {"LONG_1", "Long One", 22, 73, 4},      {"LONG_2", "Long Two", 22, 77, 4},
        {"MONEY_1", "Money One", 12, 81, 8},    {"MONEY_2", "Money Two", 12, 89, 8},
        {"BOOL_1", "Boolean One", 14, 97, 1},   {"BOOL_2", "Boolean Two", 14, 98, 1},
        {"COMMENTS", "Comments", 16, 1, 0},
    };
    ASSERT_EQ(def.fieldCount(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const FldDefObj* f = def.getFldPhy(int32_t(i + 1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->desc, c.desc) << c.name;
        EXPECT_EQ(f->type, c.type) << c.name;
        EXPECT_EQ(f->offset, c.offset) << c.name;
        EXPECT_EQ(f->length, c.length) << c.name;
        EXPECT_EQ(f->attribs, 0u) << c.name;
        EXPECT_EQ(def.getFldDefByDefault(int32_t(i + 1)), f);
    }
    EXPECT_EQ(def.getFldDef("MONEY_2")->decimals, 2);
    EXPECT_EQ(def.recLen, 99);
    EXPECT_EQ(def.varFldCount, 1);

    // One index with duplicates: product, feature, entry order.
    ASSERT_EQ(def.indexCount(), 1);
    const IndexDefObj* index = def.getIndDef(1);
    EXPECT_EQ(index->attribs, uint32_t(IDX_DUPLICATES));
    EXPECT_EQ(index->name, "");
    EXPECT_EQ(index->segs, (std::vector<IndexDefObj::SegInfo>{
                               {0, 0, "PRODUCT"}, {0, 0, "FEATURE"}, {0, 0, "Entry Order"}}));
    // The segments take 2 + 2 + 4 = 8 bytes, so the expected key length of 12 has four bytes
    // beyond them.
    EXPECT_EQ(def.indexDesc(1).keyLen, 12);
    EXPECT_EQ(def.indexDesc(1).dupSw, 1);
    // Entry order is taken from offset 2, ahead of the first field at 10.
    const int16_t segs[3][3] = {{10, 2, 8}, {12, 2, 8}, {2, 4, 3}};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(def.segmentDesc(1, s + 1)->offset, segs[s][0]);
        EXPECT_EQ(def.segmentDesc(1, s + 1)->length, segs[s][1]);
        EXPECT_EQ(def.segmentDesc(1, s + 1)->mode, segs[s][2]);
    }

    // Stored into a file and read back, it is the same definition.
    HVSupportFileDefObj fresh;
    // Storing goes through a separate object, so the shared definition serves only as the
    // yardstick for what is read back.
    fresh.staticFileInit();
    MemResourceFile file("HVSUPPORT.DAT");
    fresh.fileInit(file);
    FileDefObj back;
    back.resFileInit(file);
    EXPECT_EQ(back.compareToNew(def), DEF_UNCHANGED);
    EXPECT_EQ(back.fileDesc, "Support Log");
    EXPECT_TRUE(handler.reports.empty());
}

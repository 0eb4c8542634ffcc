// The billing definition base: the construction settings of the definitions
// built on it, and the billing log layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "billing/wbezeval.h"
#include "billing/wbfiledef.h"
#include "records/basefld.h"
#include "records/ctrec.h"
#include "support/recording_handler.h"

namespace {

// The three definitions are made directly rather than taken from the registry, so the values
// checked come from construction alone.
TEST(WBFileDef, DefinitionsOnTheBillingBaseCarryTheirConstructionSettings) {
    struct Case {
        std::unique_ptr<WBFileDefObj> def;
        const char* title;
    };
    Case cases[] = {
        {std::make_unique<FeeFileDefObj>(), "Fee"},
        {std::make_unique<CostFileDefObj>(), "Cost"},
        {std::make_unique<PymtFileDefObj>(), "Payment"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.def->fileDesc, c.title);
        EXPECT_EQ(c.def->selfLookupSw, 0);
        EXPECT_TRUE(c.def->extHdrSw);
        EXPECT_TRUE(c.def->lookupSw);
        EXPECT_FALSE(c.def->hugeFileSw);
        // Computed fields evaluate through the billing evaluator.
        const auto eval = c.def->createEzEval();
        // A dynamic_cast of a null pointer gives null, so a definition that returns no evaluator
        // fails here as well as one that returns another kind.
        EXPECT_NE(dynamic_cast<WBEzEval*>(eval.get()), nullptr);
    }
    // The constructor argument turns selfLookupSw on, and the title and extHdrSw stay unset. The
    // three definitions above show the opposite pair, 0 and true.
    WBFileDefObj ownKey(true);
    EXPECT_EQ(ownKey.selfLookupSw, 1);
    EXPECT_FALSE(ownKey.extHdrSw);
    EXPECT_TRUE(ownKey.fileDesc.empty());
}

TEST(WBFileDef, TheLogRecordIs34BytesFromOffset0) {
    // Installed before the definition is reached, so a report raised by the layout or by a
    // conversion below is still there for the last check.
    testsupport::InstalledRecordingHandler handler;
    struct Row {
        const char* name;
        int32_t type;
        int32_t offset;
        int32_t width;
    };
    // The fields are packed without padding, each offset being the one before plus its width: 5 +
    // 4 = 9, 9 + 4 = 13, and the last field ends at 30 + 4 = 34.
    const Row rows[] = {
        {"CURRENT_MONTH", SHORTVAL, 0, 2},      {"CURRENT_YEAR", SHORTVAL, 2, 2},
        {"UPDATE_IN_PROGRESS", BOOLVAL, 4, 1},  {"LAST_MTD_CLEAR_DATE", DATEVAL, 5, 4},
        {"LAST_YTD_CLEAR_DATE", DATEVAL, 9, 4}, {"UNUPDATE_IN_PROGRESS", BOOLVAL, 13, 1},
        {"EMPL_PROD_DATE", DATEVAL, 14, 4},     {"CAT_PROD_DATE", DATEVAL, 18, 4},
        {"RECPT_ALLOC_DATE", DATEVAL, 22, 4},   {"BEGINING_STMT_NUMBER", LONGVAL, 26, 4},
        {"END_STMT_NUMBER", LONGVAL, 30, 4},
    };
    LogFileDefObj& def = logFileDef();
    // The loop below runs over exactly 11 rows, so a different field count stops the test here.
    ASSERT_EQ(def.fieldCount(), 11);
    EXPECT_EQ(def.recLen, 34);
    EXPECT_EQ(def.indexCount(), 0);
    CtRecObj rec(def);
    EXPECT_EQ(rec.headerLen(), 0);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(rows[i].name);
        // Physical positions count from 1, so row 0 is compared with field 1.
        const FldDefObj* fd = def.getFldPhy(i + 1);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->name, rows[i].name);
        EXPECT_EQ(fd->type, rows[i].type);
        EXPECT_EQ(fd->offset, rows[i].offset);
        EXPECT_EQ(fd->length, rows[i].width);
        EXPECT_EQ(fd->attribs, 0u);
        // With a header length of 0, a field's bytes start at the record buffer plus its offset
        // and nothing else.
        EXPECT_EQ(rec.fldPtr(rows[i].name)->getBufPtr(), rec.buffer() + rows[i].offset);
    }
    EXPECT_EQ(def.getFldPhy(10)->desc, "Beginning Stmt Number");
    EXPECT_EQ(def.getFldPhy(6)->desc, "Un-Update In Progress");

    // The numbers as their record bytes: little-endian, bools one byte.
    rec.initializeRecord();
    rec.fldPtr("CURRENT_MONTH")->cvtFromStr("12");
    rec.fldPtr("CURRENT_YEAR")->cvtFromStr("2024");
    rec.fldPtr("UNUPDATE_IN_PROGRESS")->cvtFromStr("Y");
    rec.fldPtr("BEGINING_STMT_NUMBER")->cvtFromStr("1001");
    rec.fldPtr("END_STMT_NUMBER")->cvtFromStr("-2");
    // Fields not set below must stay zero after initializeRecord, since the expected image starts
    // as 34 null bytes.
    std::string expected(34, '\0');
    const int16_t month = 12, year = 2024;
    const int32_t first = 1001, last = -2;
    std::memcpy(expected.data() + 0, &month, 2);
    std::memcpy(expected.data() + 2, &year, 2);
    expected[13] = 1;
    // Offsets 26 and 30 are not multiples of 4, so the values are copied bytewise. 1001 becomes E9
    // 03 00 00 and -2 becomes FE FF FF FF.
    std::memcpy(expected.data() + 26, &first, 4);
    std::memcpy(expected.data() + 30, &last, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.buffer()), 34), expected);
    EXPECT_TRUE(handler.reports.empty());
}

}  // namespace

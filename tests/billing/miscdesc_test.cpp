// The description file "w9mdesc.dat": a new file's 731 records, a short file
// brought to its size, a whole file left alone, and code-set codes to records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "billing/miscdesc.h"
#include "billing_fixtures.h"

namespace {

using namespace billingtest;

constexpr size_t kRecord = 21;
constexpr size_t kWhole = 731 * kRecord;

// Record n (from 1) of file bytes.
std::string record(const std::string& bytes, size_t n) { return bytes.substr((n - 1) * kRecord, kRecord); }

// A record holding the text, then zero bytes.
std::string textRecord(const std::string& text) {
    std::string r(kRecord, '\0');
    r.replace(0, text.size(), text);
    return r;
}

// Bytes that no default writes: every byte tells its place.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char('A' + (i * 7 + i / kRecord) % 26);
    return bytes;
}

class MiscDescTest : public BillingFolderTest {};

TEST_F(MiscDescTest, ANewFileIsTheDocumented15351Bytes) {
    { MiscDescFileObj file(0x1000); }
    std::string expected(kWhole, '\0');
    for (int n = 0; n <= 9; ++n) {
        expected.replace(size_t(10 + n - 1) * kRecord, kRecord,
                         textRecord("Expense Type " + std::to_string(n)));
        expected.replace(size_t(20 + n - 1) * kRecord, kRecord,
                         textRecord("Advance Type " + std::to_string(n)));
    }
    const std::string written = fileBytes("w9mdesc.dat");
    ASSERT_EQ(written.size(), 15351u);
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(record(written, 10), std::string("Expense Type 0\0\0\0\0\0\0\0", 21));
    EXPECT_EQ(record(written, 29), textRecord("Advance Type 9"));
    for (size_t n : {1u, 9u, 30u, 55u, 56u, 731u})
        EXPECT_EQ(record(written, n), std::string(kRecord, '\0')) << n;
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(MiscDescTest, AShortFileGrowsToItsFullSizeAndAWholeOneIsLeftAlone) {
    struct Case {
        const char* what;
        size_t size;
    };
    const Case cases[] = {{"55 records", 55 * kRecord}, {"one record", kRecord}, {"a whole file", kWhole}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = pattern(c.size);
        putFile("w9mdesc.dat", before);
        {
            MiscDescFileObj file(0x1000);
            EXPECT_EQ(file.recordCount(), 731);
            EXPECT_EQ(file.lofRecordCount(), 731);
        }
        const std::string after = fileBytes("w9mdesc.dat");
        ASSERT_EQ(after.size(), kWhole);
        EXPECT_TRUE(after.substr(0, c.size) == before);
        EXPECT_TRUE(after.substr(c.size) == std::string(kWhole - c.size, '\0'));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(MiscDescTest, ACodeReadsItsCodeSetsRecordAndAnythingElseReadsNothing) {
    // Every record names itself, so a read shows which record it took.
    std::string bytes;
    for (int n = 1; n <= 731; ++n) bytes += textRecord("record " + std::to_string(n));
    putFile("w9mdesc.dat", bytes);
    MiscDescFileObj file(0x1000);

    struct Case {
        const char* code;
        int32_t record;  // 0: not a code
    };
    const Case cases[] = {
        {"A", 30}, {"D", 33}, {"Z", 55}, {"AA", 56}, {"AB", 57}, {"AZ", 81}, {"BA", 82}, {"ZZ", 731},
        {"!", 0},  {"1", 0},  {"a", 0},  {"ab", 0},  {"A1", 0},  {"ABC", 0}, {"", 0},    {"@", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(MiscDescFileObj::codeRecordNo(c.code), c.record);
        file.readRecord(5);  // a record that no code reads
        file.rec()->setText("untouched");
        const bool read = file.readCodeRecord(c.code);
        EXPECT_EQ(read, c.record != 0);
        if (c.record != 0) {
            EXPECT_EQ(file.rec()->text(), "record " + std::to_string(c.record));
            EXPECT_EQ(file.currentRecord(), c.record);
        } else {
            EXPECT_EQ(file.rec()->text(), "untouched");
            EXPECT_EQ(file.currentRecord(), 5);
        }
    }
    // Nothing was refused by the file layer: no read error 1110, no other report.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

// Sizes in the backup's messages, as people read them.
#include <gtest/gtest.h>

#include "backup/bkshared.h"

namespace {

// Runs sizeText over a table of byte counts: 1048575, one byte short of a megabyte, must already
// read 1.0 MB, and TB is the last unit, so 3 * 1024 of them show as 3072.0 TB.
TEST(SizeText, BytesBecomeTheUnitPeopleRead) {
    const struct {
        double bytes;
        const char* shown;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {7340032, "7.0 MB"},
        {1048575, "1.0 MB"},
        {1.5 * 1024 * 1024 * 1024, "1.5 GB"},
        {3.0 * 1024 * 1024 * 1024 * 1024 * 1024, "3072.0 TB"},
        {-1, "an unknown amount"},
    };
    for (const auto& c : cases) EXPECT_EQ(bkdetail::sizeText(c.bytes), c.shown) << c.bytes;
}

}  // namespace

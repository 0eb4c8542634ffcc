// The free-space check before a conversion run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conv_fixtures.h"
#include "dialogs/hvmsgbox.h"
#include "support/temp_folder.h"

namespace {

using namespace convtest;

// A binary megabyte held as a double, so sizes such as 290 * MB - 1 are worked out in floating
// point and stay exact to the byte.
constexpr double MB = 1048576.0;

// Fixture for CheckAvailableDiskSpace: a test sets the conversion statuses, creates sized files
// and sets page_.freeBytes, then looks at the return value and at the message box asked for.
class DiskSpaceTest : public ConvTest {
protected:
    void SetUp() override {
        ConvTest::SetUp();
        // The statuses are globals, so a system left converting by an earlier test would add its
        // files to the space needed here.
        for (int32_t* status :
             {&gvConvStatSC, &gvConvStatKQ, &gvConvStatWB, &gvConvStatGL, &gvConvStatAP, &gvConvStatTR})
            *status = 0;
    }
    void TearDown() override {
        for (int32_t* status :
             {&gvConvStatSC, &gvConvStatKQ, &gvConvStatWB, &gvConvStatGL, &gvConvStatAP, &gvConvStatTR})
            *status = 0;
        ConvTest::TearDown();
    }
    // A file of that size that takes no room on the disk.
    void sized(const std::string& rel, double bytes) {
        // resize_file needs an existing file, so an empty one is written first and then extended
        // to the wanted length.
        testsupport::writeNative(native(rel), "");
        std::filesystem::resize_file(native(rel), uintmax_t(bytes));
    }
    // The shortfall is worked out from the two whole numbers shown: question(99, 100) tells the
    // user to free 1 MB.
    std::string question(int available, int needed) const {
        return "According to our calculations, there is not enough available disk space to do the "
               "conversion.  "
               "The disk space available is " +
               std::to_string(available) + " MB and you need " + std::to_string(needed) +
               " MB. You will need to free " + std::to_string(needed - available) +
               " MB before continuing. If you select 'Yes' to proceed, the conversion may not complete "
               "properly.\n\nDo you want to continue with the conversion?";
    }
};

TEST_F(DiskSpaceTest, WithNothingToConvertAHundredMegabytesAreEnough) {
    page_.freeBytes = 100 * MB;
    EXPECT_TRUE(page_.CheckAvailableDiskSpace());
    EXPECT_TRUE(ui_.messages().empty());
    EXPECT_EQ(page_.stepTexts, (std::vector<std::string>{"Checking available disk space...", ""}));

    // One byte under the limit is already too little, and the box shows the amount cut to whole
    // megabytes, 99 and not 100.
    page_.freeBytes = 100 * MB - 1;
    ui_.scriptAnswer(ui::IDNO);
    EXPECT_FALSE(page_.CheckAvailableDiskSpace());
    ASSERT_EQ(ui_.messages().size(), 1u);
    const ui::MessageRequest box = ui_.messages()[0];
    EXPECT_EQ(box.text, question(99, 100));
    EXPECT_EQ(box.style & ~hv::MB_TASKMODAL, 260);  // Yes and No, No the default
    EXPECT_EQ(box.defaultButton, 2);
}

TEST_F(DiskSpaceTest, EachConvertingSystemCountsItsFilesAndThePracticeFilesWeighMore) {
    sized("KQSYSTEM/kqclient.dat", 40 * MB);
    sized("KQSYSTEM/kqcase.dat", 30 * MB);
    sized("KQSYSTEM/kqcase.idx", 30 * MB);
    sized("KQSYSTEM/other.dat", 500 * MB);  // not a practice file
    sized("w9client.dat", 700 * MB);        // billing is not converting
    gvConvStatKQ = CONV_STAT_CONVERT;
    gvConvStatWB = 2;
    // trunc((2 x 40 MB + 1.1 x 100 MB) / 1 MB) + 100
    page_.freeBytes = 290 * MB;
    // The largest counted file is 40 MB and the three together are 100 MB: 80 + 110 + 100 = 290.
    // Exactly that much free space passes without a question.
    EXPECT_TRUE(page_.CheckAvailableDiskSpace());
    EXPECT_TRUE(ui_.messages().empty());
    page_.freeBytes = 290 * MB - 1;
    // Yes lets the run go on although space is short, so the result is true here and false after a
    // No.
    ui_.scriptAnswer(ui::IDYES);
    EXPECT_TRUE(page_.CheckAvailableDiskSpace());
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text, question(289, 290));
}

TEST_F(DiskSpaceTest, AnUnknownAmountOfFreeSpaceAlwaysAsks) {
    sized("hvuser.dat", 10 * MB);
    sized("q9vendor.dat", 5 * MB);
    gvConvStatSC = CONV_STAT_CONVERT;
    gvConvStatAP = CONV_STAT_CONVERT;
    // A negative amount is shown as 0 MB available. The need is 20 + 15 + 100 = 135 MB, so the box
    // asks for the full 135 to be freed.
    page_.freeBytes = -1;
    ui_.scriptAnswer(ui::IDNO);
    EXPECT_FALSE(page_.CheckAvailableDiskSpace());
    ASSERT_EQ(ui_.messages().size(), 1u);
    // 2 x 10 MB + 15 MB
    EXPECT_EQ(ui_.messages()[0].text, question(0, 135));
}

}  // namespace

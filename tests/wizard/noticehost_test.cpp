// The wizard's side of the service's notices: an exit order or a notice that
// comes while the conversion runs waits for the run's end; the run itself is
// never broken off.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "network/servicenotices.h"
#include "ui/headless.h"
#include "wizard/noticehost.h"
#include "wizard/sheet.h"

namespace {

struct FakeSheetView : ConvSheetView {
    void endDialog(int result) override { ended.push_back(result); }
    std::vector<int> ended;
};

class NoticeHostTest : public ::testing::Test {
protected:
    std::vector<std::string> shown() {
        std::vector<std::string> t;
        for (const auto& m : ui_.messages()) t.push_back(m.text);
        return t;
    }
    // What the receiver thread does with an order from the service.
    void fromReceiver(const std::function<void()>& work) {
        std::thread receiver(work);
        receiver.join();
    }

    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
    FakeSheetView view_;
    ConvSheet sheet_{view_, ConvSheetServices{}};
    SheetNoticeHost host_{sheet_, view_};
    ScopedNoticeHost installed_{host_};
    ServiceNotices notices_{[] { return false; }};
};

TEST_F(NoticeHostTest, ExitOrderDuringTheConversionClosesTheWizardAfterTheRun) {
    sheet_.setConversionRunning(true);
    // The run pumps events between its files; the order and a notice come meanwhile.
    for (int file = 0; file < 5; ++file) {
        if (file == 1) fromReceiver([this] { notices_.onEndProcess(); });
        if (file == 2)
            fromReceiver([] {
                postLockoutNotice(
                    "*|BOB has requested that you exit the software completely so that Close Year "
                    "can be performed.");
            });
        ui_.doEvents();
        EXPECT_TRUE(view_.ended.empty()) << "closed during the run";
        EXPECT_TRUE(shown().empty()) << "shown during the run";
    }
    sheet_.setConversionRunning(false);
    EXPECT_TRUE(view_.ended.empty()) << "the run's own finishing comes first";
    ui_.doEvents();
    EXPECT_EQ(view_.ended, std::vector<int>{SHEET_CLOSED});
    EXPECT_EQ(
        shown(),
        (std::vector<std::string>{
            exitNoticeText(true),
            "BOB has requested that you exit the software completely so that Close Year can be performed."}));
}

TEST_F(NoticeHostTest, ExitOrderOutsideTheRunClosesAtOnce) {
    fromReceiver([this] { notices_.onEndProcess(); });
    ui_.doEvents();
    EXPECT_EQ(shown(), std::vector<std::string>{exitNoticeText(false)});
    EXPECT_EQ(view_.ended, std::vector<int>{SHEET_CLOSED});
}

TEST(ConvSheetTest, WorkWaitingForTheRunIsDroppedWhenTheSheetGoes) {
    ui::Headless ui;
    ui::ScopedInteraction scoped(ui);
    FakeSheetView view;
    int runs = 0;
    {
        ConvSheet sheet(view, ConvSheetServices{});
        sheet.setConversionRunning(true);
        sheet.whenRunEnds([&] { ++runs; });
        sheet.setConversionRunning(false);
        EXPECT_EQ(ui.postedCount(), 1u);
    }
    ui.doEvents();
    EXPECT_EQ(runs, 0);
}

}  // namespace

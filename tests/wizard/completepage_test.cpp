// The completion page's reports after a run: the search-index notice first,
// then the question about the log, each at most once.
#include <gtest/gtest.h>

#include "run_fixtures.h"
#include "wizard/completepage.h"

namespace {

using namespace wiztest;

struct FakeCompleteView : CompletePageView {
    void showOnlyFinish(const std::string& text) override { finishText = text; }
    void setSheetEnabled(bool on) override { enabled = on; }
    void startTimer() override { ++timers; }
    void stopTimer() override { --timers; }
    std::string finishText;
    bool enabled = false;
    int timers = 0;
};

class CompletePageTest : public RunTest {};

TEST_F(CompletePageTest, ReportsComeInOrderOnceAndYesOpensTheLog) {
    struct Case {
        const char* name;
        bool cleared;
        int messages;
        int answer;  // to the log question, 0 when none is asked
        std::vector<std::string> texts;
        bool opened;
    } cases[] = {
        {"nothing to report", false, 0, 0, {}, false},
        {"messages, No",
         false,
         3,
         ui::IDNO,
         {"Data conversion completed with 3 message(s).  Do you want to open the log file to view these "
          "messages?"},
         false},
        {"indexes cleared and a message, Yes",
         true,
         1,
         ui::IDYES,
         {"Docketra search indexes have been cleared.  Use the Search | Search Settings menu in Docketra to "
          "rebuild the indexes.",
          "Data conversion completed with 1 message(s).  Do you want to open the log file to view these "
          "messages?"},
         true},
    };
    write("Migrat16.log", "log\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.clear();
        FakeView lastView;
        FakeSheet sheet;
        FakeBackup backup;
        TestLastPage last(lastView, sheet, backup);
        last.searchIndexesCleared = c.cleared;
        last.messageCount = c.messages;
        if (c.cleared) ui_.scriptAnswer(ui::IDOK);
        if (c.answer) ui_.scriptAnswer(c.answer);
        FakeCompleteView view;
        CompletePage page(view, last);
        EXPECT_TRUE(page.OnInitDialog());
        page.OnSetActive();
        EXPECT_TRUE(view.enabled);
        EXPECT_EQ(view.finishText, "&Close");
        EXPECT_EQ(view.timers, 1);
        page.OnTimer();
        page.OnTimer();  // a second tick reports nothing more
        EXPECT_EQ(view.timers, 0);
        std::vector<std::string> texts;
        for (const auto& m : ui_.messages()) texts.push_back(m.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(ui_.count(ui::Headless::Event::OpenExternal), c.opened ? 1 : 0);
        if (c.opened) {
            for (const auto& e : ui_.events())
                if (e.kind == ui::Headless::Event::OpenExternal) {
                    EXPECT_NE(e.text.find("Migrat16.log"), std::string::npos) << e.text;
                }
        }
    }
}

// Without a program set up for log files (no desktop), Yes still tells the
// user where the log is.
TEST_F(CompletePageTest, YesWithoutAProgramForTheLogSaysWhereItIs) {
    write("Migrat16.log", "log\r\n");
    ui_.setOpenExternalAnswer(false);
    FakeView lastView;
    FakeSheet sheet;
    FakeBackup backup;
    TestLastPage last(lastView, sheet, backup);
    last.messageCount = 2;
    ui_.scriptAnswer(ui::IDYES);
    FakeCompleteView view;
    CompletePage page(view, last);
    page.OnInitDialog();
    page.OnTimer();
    EXPECT_EQ(ui_.count(ui::Headless::Event::OpenExternal), 1);
    const auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.rfind("The log file could not be opened: no program is set up to open it.", 0),
              0u)
        << messages[1].text;
    EXPECT_NE(messages[1].text.find(native("Migrat16.log")), std::string::npos) << messages[1].text;
}

}  // namespace

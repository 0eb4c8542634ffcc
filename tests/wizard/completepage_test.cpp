// The completion page's reports after a run: the search-index notice first,
// then the question about the log, each at most once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_fixtures.h"
#include "support/planted_folder.h"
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

class CompletePageTest : public RunTest {
protected:
    // The completion page reports messageCount messages and its question
    // about the log is answered Yes.
    void reportAndAnswerYes(int messageCount) {
        FakeView lastView;
        FakeSheet sheet;
        FakeBackup backup;
        TestLastPage last(lastView, sheet, backup);
        last.messageCount = messageCount;
        ui_.scriptAnswer(ui::IDYES);
        FakeCompleteView view;
        CompletePage page(view, last);
        page.OnInitDialog();
        testsupport::HangGuard guard;
        page.OnTimer();
    }
};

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
    reportAndAnswerYes(2);
    EXPECT_EQ(ui_.count(ui::Headless::Event::OpenExternal), 1);
    const auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text.rfind("The log file could not be opened: no program is set up to open it.", 0),
              0u)
        << messages[1].text;
    EXPECT_NE(messages[1].text.find(native("Migrat16.log")), std::string::npos) << messages[1].text;
}


// The log is a text to read: one someone marked as a program is handed to the
// desktop as a document, its execute permission taken, and never run; a link,
// pipe or device in its place is not handed over at all, and says why.
TEST_F(CompletePageTest, TheLogIsHandedOverAsATextAndNeverRun) {
    testsupport::Outside outside;
    const std::string ran = outside.folder() + "/ran";
    auto answerYes = [&] {
        ui_.clear();
        reportAndAnswerYes(1);
    };

    write("Migrat16.log", "#!/bin/sh\ntouch '" + ran + "'\n");
    ASSERT_EQ(::chmod(native("Migrat16.log").c_str(), 0755), 0);
    answerYes();
    EXPECT_EQ(ui_.count(ui::Headless::Event::OpenExternal), 1);
    for (int wait = 0; wait < 20 && !testsupport::existsNative(ran); ++wait) ::usleep(50000);
    EXPECT_FALSE(testsupport::existsNative(ran)) << "the log was run as a program";
    struct stat st {};
    ASSERT_EQ(::stat(native("Migrat16.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);

    for (testsupport::Plant kind : testsupport::kAllPlants) {
        SCOPED_TRACE(testsupport::plantName(kind));
        if (!testsupport::plant(kind, native("Migrat16.log"), outside)) continue;  // a device needs root
        answerYes();
        EXPECT_EQ(ui_.count(ui::Headless::Event::OpenExternal), 0);
        const auto messages = ui_.messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[1].text.find("\"Migrat16.log\" in the data folder is not a file of its own"),
                  std::string::npos)
            << messages[1].text;
        EXPECT_TRUE(testsupport::stillPlanted(kind, native("Migrat16.log")));
        EXPECT_TRUE(outside.unchanged()) << outside.describe();
    }
}

}  // namespace

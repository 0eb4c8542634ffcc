/*
 * Tests how a help command turns into a viewer request, and what the user is told when help cannot
 * open or lies on a network share. Requests and messages go to a headless interface that records
 * them and can be scripted with results and answers. The fixture also supplies the store for
 * remembered message box answers and a probe that decides whether a path counts as a share. Those
 * hooks and the program globals are set before each test and undone after it.
 */
#include <gtest/gtest.h>

#include "dialogs/htmlhelp.h"
#include "dialogs/hvmsgbox.h"
#include "runtime/globals.h"
#include "ui/headless.h"

namespace {

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedInit_ = gv->gvInitDone;
        savedProgram_ = gv->gvProgramId;
        gv->gvProgramId = 20;
        gv->gvInitDone = 1;
        setMsgBoxAnswerStore(&store_);
        // onShare_ is read at each call, so a test can change it after set-up.
        setNetworkPathProbe([this](const std::string&) { return onShare_; });
    }
    void TearDown() override {
        // The probe and the store refer to members of this fixture and must be detached before
        // those go away.
        setNetworkPathProbe(nullptr);
        setMsgBoxAnswerStore(nullptr);
        gv->gvInitDone = savedInit_;
        gv->gvProgramId = savedProgram_;
    }
    ui::Headless headless_;
    // Declared after headless_, so it is constructed later and destroyed first, while the object
    // it refers to still exists.
    ui::ScopedInteraction use_{headless_};
    MemoryAnswerStore store_;
    bool onShare_ = false;
    int window_ = 0;  // stands for the caller's window

private:
    int savedInit_ = 0;
    int savedProgram_ = 0;
};

TEST_F(HelpTest, CommandsBecomeViewerCommands) {
    struct Case {
        int command;
        bool opens;
        // Compared only in rows where opens is true; the others hold fillers.
        ui::HelpRequest::Command viewer;
        int id;
    } cases[] = {
        {HELP_CONTEXT, true, ui::HelpRequest::Context, 1900},
        {HELP_INDEX, true, ui::HelpRequest::DisplayIndex, 1900},
        {HELP_FINDER, true, ui::HelpRequest::DisplayTopic, 0},
        {HELP_QUIT, false, ui::HelpRequest::Context, 0},
        {7, false, ui::HelpRequest::Context, 0},
    };
    for (const Case& c : cases) {
        headless_.clear();
        const int64_t window = DisplayHelpTopic(&window_, 1900, c.command);
        ASSERT_EQ(headless_.helpRequests().size(), c.opens ? 1u : 0u) << c.command;
        EXPECT_EQ(window != 0, c.opens);
        // Nothing was recorded for such a row, so indexing the requests below would read past an
        // empty list.
        if (!c.opens) continue;
        EXPECT_EQ(headless_.helpRequests()[0].command, c.viewer);
        EXPECT_EQ(headless_.helpRequests()[0].id, c.id);
        EXPECT_EQ(headless_.helpRequests()[0].file, programFolder() + programBaseName() + ".CHM");
    }
    EXPECT_EQ(DisplayHelpTopic(nullptr, 1900, HELP_CONTEXT), 0);  // no window: nothing
    EXPECT_TRUE(headless_.messages().empty());
}

TEST_F(HelpTest, HelpFileNames) {
    // With true the name is used as it stands; with false it gets the program folder in front and
    // .CHM behind.
    EXPECT_EQ(helpFilePath("/opt/help/OTHER.CHM", true), "/opt/help/OTHER.CHM");
    EXPECT_EQ(helpFilePath("MIGRATA", false), programFolder() + "MIGRATA.CHM");
    EXPECT_EQ(programFolder().back(), '/');
    // Taken from the running test program, so renaming that executable requires a change here.
    EXPECT_EQ(programBaseName(), "migrata_dialogs_tests");
    DisplayHelpTopic(&window_, 5, HELP_CONTEXT, "OTHER");
    EXPECT_EQ(headless_.helpRequests().back().file, programFolder() + "OTHER.CHM");
}

TEST_F(HelpTest, UnknownTopicOpensTheDefaultTopic) {
    // Only the first request is scripted to fail; the second, for the default topic, succeeds, and
    // so no message appears.
    headless_.scriptHelpResult({0, -2147467259, "The topic could not be found."});
    EXPECT_NE(DisplayHelpTopic(&window_, 4242, HELP_CONTEXT), 0);
    ASSERT_EQ(headless_.helpRequests().size(), 2u);
    EXPECT_EQ(headless_.helpRequests()[1].command, ui::HelpRequest::DisplayTopic);
    EXPECT_TRUE(headless_.messages().empty());
}

TEST_F(HelpTest, HelpThatCannotOpenIsReported) {
    // With the viewer's description.
    headless_.scriptHelpResult({0, 2, "The help file was not found."});
    // Two failures are needed, one for the topic and one for the default topic tried after it.
    // With a single one the second request would open and nothing would be reported. The user
    // still sees just one message.
    headless_.scriptHelpResult({0, 2, "The help file was not found."});
    EXPECT_EQ(DisplayHelpTopic(&window_, 1900, HELP_CONTEXT), 0);
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_EQ(headless_.messages()[0].text, "The help file was not found.");
    EXPECT_EQ(headless_.messages()[0].icon, ui::IconExclamation);
    // Without one: the general message. The index has no default topic to try.
    headless_.clear();
    headless_.scriptHelpResult({0, 0, ""});
    EXPECT_EQ(DisplayHelpTopic(&window_, 0, HELP_INDEX), 0);
    EXPECT_EQ(headless_.helpRequests().size(), 1u);
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_EQ(headless_.messages()[0].text, kHelpFailedText);
}

// The first call shows the notice, the second shows it again and has the box ticked, which stores
// HIDE, and the third stays silent: two messages for three openings.
TEST_F(HelpTest, HelpOnAShareWarnsUntilTheUserTicksTheBox) {
    onShare_ = true;
    EXPECT_NE(DisplayHelpTopic(&window_, 1900, HELP_CONTEXT), 0);
    ASSERT_EQ(headless_.messages().size(), 1u);
    const ui::MessageRequest notice = headless_.messages()[0];
    EXPECT_EQ(notice.caption, "Install Help Locally");
    EXPECT_EQ(notice.icon, ui::IconInformation);
    EXPECT_TRUE(notice.checkBox);
    EXPECT_EQ(notice.text.rfind("The Migrata Help file you're trying to open is not installed locally.\n\n"
                                "While at the workstation, please run Setup.exe from the Vanto data "
                                "folder on the server to install Migrata and its Help file locally.",
                                0),
              0u);
    EXPECT_EQ(headless_.count(ui::Headless::Event::Help), 1);

    headless_.scriptAnswer(ui::IDOK, true);  // "Do not show again."
    DisplayHelpTopic(&window_, 1900, HELP_CONTEXT);
    EXPECT_EQ(store_.read("XMSG1_CV_DisplayHelp", "XMSG2_HelpNotLocal"), "HIDE");
    DisplayHelpTopic(&window_, 1901, HELP_CONTEXT);
    EXPECT_EQ(headless_.messages().size(), 2u);                // not shown the third time
    EXPECT_EQ(headless_.count(ui::Headless::Event::Help), 3);  // help opened every time

    // Before start-up has finished nothing is said.
    gv->gvInitDone = 0;
    setMsgBoxAnswerStore(nullptr);
    // An empty store has no HIDE in it, so the silence that follows comes from gvInitDone being 0.
    MemoryAnswerStore fresh;
    setMsgBoxAnswerStore(&fresh);
    DisplayHelpTopic(&window_, 1900, HELP_CONTEXT);
    EXPECT_EQ(headless_.messages().size(), 2u);
}

// Runs outside the fixture, so no test probe decides here. Two leading backslashes mark a share by
// the form of the name.
TEST(NetworkPath, LocalFoldersAndShareNames) {
    EXPECT_FALSE(isNetworkPath(std::string(MIGRATA_TEST_TMP) + "/no/such/MIGRATA.CHM"));
    EXPECT_FALSE(isNetworkPath("/"));
    EXPECT_TRUE(isNetworkPath("\\\\server\\share\\MIGRATA.CHM"));
}

}  // namespace

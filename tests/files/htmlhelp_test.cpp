/*
 * Tests the conversion of marked-up text to HTML and of HTML to plain text, and then the opening
 * of help topics. HelpTest puts a headless interaction in place of the real user interface: a test
 * scripts results or answers, calls DisplayHelpTopic, and reads back the help requests and
 * messages that were recorded. Whether help lies on a network share, and whether the user has
 * hidden the notice about it, come from a probe and an answer store that SetUp installs and
 * TearDown removes.
 */
#include <gtest/gtest.h>

#include "files/htmlhelp.h"
#include "files/htmlhelpconv.h"
#include "files/hvmsgbox.h"
#include "runtime/globals.h"
#include "ui/headless.h"

namespace {

// Bytes 1 to 5 work as switches: the first one opens a tag and the next of the same value closes
// it. Bytes 4 and 5 both give <s>, but flag 1 drops the tag for 5. A single blank stays, while
// each blank of a run becomes &nbsp;. "\x01" stands in a literal of its own because the b of
// "bold" would otherwise be read as another hex digit.
TEST(HviTextToHtml, MarkupEntitiesSpacesAndReferences) {
    struct Case {
        std::string text;
        int flags;
        std::string html;
    } cases[] = {
        {"", 0, ""},
        {"a  b", 0, "a&nbsp;&nbsp;b"},
        {"a b", 0, "a b"},
        {"a   b", 0, "a&nbsp;&nbsp;&nbsp;b"},
        {"a\tb", 0, "a&#009;b"},
        {"caf\xE9", 0, "caf&#233;"},
        {"\x01" "bold\x01 \x02it\x02", 0, "<b>bold</b> <i>it</i>"},
        {"\x03u\x03\x04s\x04", 0, "<u>u</u><s>s</s>"},
        {"\x05x\x05", 0, "<s>x</s>"},
        {"\x05x\x05", 1, "x"},
        {"\x01open", 0, "<b>open"},  // never closed: left open
        {"line1\r\nline2", 0, "line1<br>line2"},
        {"\"a\" & <b>", 0, "&quot;a&quot; &amp; &lt;b&gt;"},
        {"\x7f", 0, "\x7f"},
        {"\x1f", 0, "&#031;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HviTextToHtml(c.text, c.flags), c.html) << c.text;
    // A null pointer counts as empty text.
    EXPECT_EQ(HviTextToHtml(static_cast<const char*>(nullptr), 0), "");
}

// Only text that starts with an <html> tag, in either case, is converted; other text keeps its
// tags and loses just its leading line breaks. Flag 1 keeps the body alone, but falls back to the
// whole text when there is no <body>. Without the flag, the head and the text after </body> stay
// in the result.
TEST(ConvertHtmlToAscii, TagsEntitiesAndWhiteSpace) {
    struct Case {
        std::string html;
        int flags;
        std::string text;
    } cases[] = {
        {"<html><body>first<br>second &amp; third</body></html>", 0, "first\r\nsecond & third"},
        {"<html><body>one</p>two<span>three</span></body></html>", 0, "onetwothree"},
        {"<html>a<p>b</html>", 0, "a\r\n\r\nb"},
        {"<HTML><H1>Title</H1>text<li>item<DIV>d</div>", 0, "Title\r\ntext\r\nitem\r\nd\r\n"},
        {"<html>a<br><li>b", 0, "a\r\nb"},  // no second break after one
        {"<html>  lots \t\r\n of   space  </html>", 0, "lots of space"},
        {"<html>&quot;&lt;&gt;&nbsp;&copy;&reg;&lsquo;&rsquo;&#8216;&#8217;&ldquo;&rdquo;&#8220;&#8221;",
         0, "\"<> (C)(R)''''\"\"\"\""},
        {"<html>a&unknown;b", 0, "ab"},
        {"<html>a&amp b c", 0, "a"},  // no semicolon: the rest is swallowed
        {"<html>\x91q\x92 \x93q\x94", 0, "'q' \"q\""},
        {"<html><head>title</head><body>in</body>after</html>", 1, "in"},
        {"<html><head>title</head>no body", 1, "titleno body"},
        {"<html><head>t</head> <body>in</body>after</html>", 0, "t inafter"},
        {"\r\n\r\nplain text  ", 0, "plain text  "},
        {"plain <b>tags</b> kept", 0, "plain <b>tags</b> kept"},
        {"<html>\r\n<br>x", 0, "x"},  // leading line breaks dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertHtmlToAscii(c.html, c.flags), c.text) << c.html;
}

TEST(HtmlTag, AttributesAreFoundWithoutRegardToCase) {
    HtmlTag tag;
    tag.setAttr("width", "100");
    std::string value;
    EXPECT_TRUE(tag.getAttr("width", value));
    EXPECT_EQ(value, "100");
    value.clear();
    EXPECT_TRUE(tag.getAttr("WIDTH", value));
    EXPECT_EQ(value, "100");
    EXPECT_FALSE(tag.getAttr("height", value));
    EXPECT_EQ(value, "100");  // untouched when absent
}

class HelpTest : public ::testing::Test {
protected:
    // gvInitDone has to be 1 because the notice about help on a share stays silent until start-up
    // is done. The old values are kept, as gv is shared with other tests.
    void SetUp() override {
        savedInit_ = gv->gvInitDone;
        savedProgram_ = gv->gvProgramId;
        gv->gvProgramId = 20;
        gv->gvInitDone = 1;
        setMsgBoxAnswerStore(&store_);
        // The probe reads onShare_ at each call, so a test can switch it after SetUp.
        setNetworkPathProbe([this](const std::string&) { return onShare_; });
    }
    void TearDown() override {
        // The probe and the store point into this fixture, so both must be taken out before it is
        // destroyed.
        setNetworkPathProbe(nullptr);
        setMsgBoxAnswerStore(nullptr);
        gv->gvInitDone = savedInit_;
        gv->gvProgramId = savedProgram_;
    }
    ui::Headless headless_;
    // Declared after headless_, so it is destroyed first and the interaction outlives its use.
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
        // The recorder is emptied for each case, so the count and index 0 below belong to this
        // command alone.
        headless_.clear();
        const int64_t window = DisplayHelpTopic(&window_, 1900, c.command);
        ASSERT_EQ(headless_.helpRequests().size(), c.opens ? 1u : 0u) << c.command;
        EXPECT_EQ(window != 0, c.opens);
        // HELP_QUIT and the unknown command 7 open nothing and return 0, so there is no request to
        // look at.
        if (!c.opens) continue;
        EXPECT_EQ(headless_.helpRequests()[0].command, c.viewer);
        EXPECT_EQ(headless_.helpRequests()[0].id, c.id);
        EXPECT_EQ(headless_.helpRequests()[0].file, programFolder() + programBaseName() + ".CHM");
    }
    EXPECT_EQ(DisplayHelpTopic(nullptr, 1900, HELP_CONTEXT), 0);  // no window: nothing
    EXPECT_TRUE(headless_.messages().empty());
}

TEST_F(HelpTest, HelpFileNames) {
    EXPECT_EQ(helpFilePath("/opt/help/OTHER.CHM", true), "/opt/help/OTHER.CHM");
    // With false the name is taken as a bare name: it gets the program folder in front and .CHM
    // behind. With true the path is used as it is.
    EXPECT_EQ(helpFilePath("MIGRATA", false), programFolder() + "MIGRATA.CHM");
    // The folder must end in a slash, since names are appended to it directly.
    EXPECT_EQ(programFolder().back(), '/');
    EXPECT_EQ(programBaseName(), "migrata_files_tests");
    DisplayHelpTopic(&window_, 5, HELP_CONTEXT, "OTHER");
    EXPECT_EQ(headless_.helpRequests().back().file, programFolder() + "OTHER.CHM");
}

TEST_F(HelpTest, UnknownTopicOpensTheDefaultTopic) {
    // Only the first request is scripted to fail. The second, for the default topic, gets the
    // headless default and opens, so the user sees no message.
    headless_.scriptHelpResult({0, -2147467259, "The topic could not be found."});
    EXPECT_NE(DisplayHelpTopic(&window_, 4242, HELP_CONTEXT), 0);
    ASSERT_EQ(headless_.helpRequests().size(), 2u);
    EXPECT_EQ(headless_.helpRequests()[1].command, ui::HelpRequest::DisplayTopic);
    EXPECT_TRUE(headless_.messages().empty());
}

TEST_F(HelpTest, HelpThatCannotOpenIsReported) {
    // With the viewer's description.
    headless_.scriptHelpResult({0, 2, "The help file was not found."});
    // Two failures are needed: one for the topic and one for the default topic tried after it. The
    // user still gets a single message.
    headless_.scriptHelpResult({0, 2, "The help file was not found."});
    EXPECT_EQ(DisplayHelpTopic(&window_, 1900, HELP_CONTEXT), 0);
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_EQ(headless_.messages()[0].text, "The help file was not found.");
    EXPECT_EQ(headless_.messages()[0].icon, ui::IconExclamation);
    // Without one: the general message. The index has no default topic to try.
    headless_.clear();
    // One failure is enough here, as the single recorded request shows. The empty description
    // brings up kHelpFailedText.
    headless_.scriptHelpResult({0, 0, ""});
    EXPECT_EQ(DisplayHelpTopic(&window_, 0, HELP_INDEX), 0);
    EXPECT_EQ(headless_.helpRequests().size(), 1u);
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_EQ(headless_.messages()[0].text, kHelpFailedText);
}

TEST_F(HelpTest, HelpOnAShareWarnsUntilTheUserTicksTheBox) {
    onShare_ = true;
    EXPECT_NE(DisplayHelpTopic(&window_, 1900, HELP_CONTEXT), 0);
    ASSERT_EQ(headless_.messages().size(), 1u);
    // Copied, because the recorder goes on collecting messages below.
    const ui::MessageRequest notice = headless_.messages()[0];
    EXPECT_EQ(notice.caption, "Install Help Locally");
    EXPECT_EQ(notice.icon, ui::IconInformation);
    EXPECT_TRUE(notice.checkBox);
    // rfind with position 0 can match only at the start, so the test fixes how the text begins and
    // leaves its end open.
    EXPECT_EQ(notice.text.rfind("The Migrata Help file you're trying to open is not installed locally.\n\n"
                                "While at the workstation, please run Setup.exe from the Vanto data "
                                "folder on the server to install Migrata and its Help file locally.",
                                0),
              0u);
    EXPECT_EQ(headless_.count(ui::Headless::Event::Help), 1);

    // The second call still shows the notice. Its ticked box stores HIDE, and that silences the
    // third call.
    headless_.scriptAnswer(ui::IDOK, true);  // "Do not show again."
    DisplayHelpTopic(&window_, 1900, HELP_CONTEXT);
    EXPECT_EQ(store_.read("XMSG1_CV_DisplayHelp", "XMSG2_HelpNotLocal"), "HIDE");
    DisplayHelpTopic(&window_, 1901, HELP_CONTEXT);
    EXPECT_EQ(headless_.messages().size(), 2u);  // not shown the third time
    EXPECT_EQ(headless_.count(ui::Headless::Event::Help), 3);  // help opened every time

    // Before start-up has finished nothing is said.
    gv->gvInitDone = 0;
    setMsgBoxAnswerStore(nullptr);
    // HIDE in the first store would keep the notice away by itself. With an empty store, the
    // silence can only come from gvInitDone being 0.
    MemoryAnswerStore fresh;
    setMsgBoxAnswerStore(&fresh);
    DisplayHelpTopic(&window_, 1900, HELP_CONTEXT);
    EXPECT_EQ(headless_.messages().size(), 2u);
}

TEST(NetworkPath, LocalFoldersAndShareNames) {
    // A path that does not exist still has to get an answer, and here it counts as local.
    EXPECT_FALSE(isNetworkPath(std::string(MIGRATA_TEST_TMP) + "/no/such/MIGRATA.CHM"));
    EXPECT_FALSE(isNetworkPath("/"));
    // The leading double backslash alone marks a share; no such server has to exist.
    EXPECT_TRUE(isNetworkPath("\\\\server\\share\\MIGRATA.CHM"));
}

}  // namespace

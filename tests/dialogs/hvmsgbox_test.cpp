/*
 * Checks the message boxes without a screen: a MsgBoxParms block goes into MsgBox or one of its
 * short forms, the headless interface records the request it would have shown, and a scripted
 * answer or the default button comes back as the result. Later tests cover remembered answers,
 * which live either in a session list or in the answer store, and the timed box, whose count-down
 * is driven by a fake clock. The layout tests at the end need no fixture, as they only feed sizes
 * to pure calculations. Globals and the answer store are shared state, so the fixture sets them
 * before a test and puts them back after it.
 */
#include "dialogs/hvmsgbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "dialogs/msgboxlayout.h"
#include "platform/clock.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/headless.h"

using namespace hv;

namespace {

// Gives each box test a fixed program and user, an empty session and an in-memory profile. The
// current user matters because lasting answers are kept per user.
class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = gv->gvProgramId;
        savedUser_ = gv->gvUserId;
        gv->gvProgramId = 20;
        gv->gvUserId = "ANNA";
        // Session answers outlive a single test, so a HIDE left by one would suppress a box that
        // the next one expects.
        clearMsgBoxSessionAnswers();
        setMsgBoxAnswerStore(&store_);
    }
    void TearDown() override {
        // The store is a member of the fixture and dies with it, so the pointer must be withdrawn
        // first.
        setMsgBoxAnswerStore(nullptr);
        clearMsgBoxSessionAnswers();
        // The timed box test installs a probe that reports an open transaction; left in place, it
        // would make later boxes count down.
        setServerTransactionProbe(nullptr);
        gv->gvInProgressTimer = 0;
        gv->gvProgramId = savedProgram_;
        gv->gvUserId = savedUser_;
    }

    std::vector<std::string> captions(const std::vector<ui::Button>& buttons) {
        std::vector<std::string> out;
        for (const ui::Button& b : buttons) out.push_back(b.caption);
        return out;
    }
    std::vector<int> results(const std::vector<ui::Button>& buttons) {
        std::vector<int> out;
        for (const ui::Button& b : buttons) out.push_back(b.result);
        return out;
    }

    ui::Headless headless_;
    // Declared after headless_, so it is built on a live object and destroyed before it.
    ui::ScopedInteraction use_{headless_};
    MemoryAnswerStore store_;

private:
    int savedProgram_ = 0;
    std::string savedUser_;
};

// The default button can be given as a number from 1 or as style bits, and checkDefBtn fills in
// whichever is missing. Number 1 counts as not given. Bits 0x200 mean button 3, but the relation
// is not a plain shift: 0xD00 is button 6 and 0xF00 button 8, while 0x400 names none.
TEST_F(MsgBoxTest, DefaultButtonNumberAndStyleBitsAreKeptInStep) {
    struct Case {
        int style;
        int number;
        int wantStyle;
        int wantNumber;
    } cases[] = {
        {MB_YESNO | 0xD00, 1, MB_YESNO | 0xD00, 6},  // bits alone name button 6
        {MB_YESNO, 3, MB_YESNO | 0x200, 3},          // number alone sets the bits
        {MB_YESNO | 0x100, 4, MB_YESNO | 0x100, 4},  // both given: both stay
        {MB_YESNO | 0x400, 1, MB_YESNO | 0x400, 1},  // bits outside the table leave 1
        {MB_YESNO | 0xF00, 1, MB_YESNO | 0xF00, 8}, {MB_OK, 1, MB_OK, 1},
    };
    for (const Case& c : cases) {
        MsgBoxParms p(MsgBoxParms::OwnDialog, "text", c.style, "caption");
        p.defaultButton = c.number;
        // Works on the block in place, so both fields are compared afterwards, including the one
        // that should not have moved.
        p.checkDefBtn();
        EXPECT_EQ(p.style, c.wantStyle) << std::hex << c.style;
        EXPECT_EQ(p.defaultButton, c.wantNumber) << std::hex << c.style;
    }
}

// The low four bits of the style choose the button set. Order matters as well as content, because
// default and shield numbers refer to positions in this list.
TEST_F(MsgBoxTest, EachButtonSetHasItsCaptionsAndResults) {
    struct Case {
        int style;
        std::vector<std::string> captions;
        std::vector<int> results;
    } cases[] = {
        {0, {"&OK"}, {1}},
        {1, {"&OK", "&Cancel"}, {1, 2}},
        {2, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}},
        {3, {"&Yes", "&No", "&Cancel"}, {6, 7, 2}},
        {4, {"&Yes", "&No"}, {6, 7}},
        {5, {"&Retry", "&Cancel"}, {4, 2}},
        {7, {""}, {2}},
        {10, {"&Yes", "&No", "&Create"}, {6, 7, 1602}},
        {11, {"&Yes", "&No", "&Create", "Cancel"}, {6, 7, 1602, 2}},
        {12, {"&Yes", "&No", "Yes To &All", "No &To All"}, {6, 7, 1601, 1600}},
        {13, {"&Yes", "&No", "&Cancel", "Yes To &All", "No &To All"}, {6, 7, 2, 1601, 1600}},
        {14,
         {"&Yes", "&No", "&Create New", "Yes To &All", "No &To All", "C&reate New All"},
         {6, 7, 1602, 1601, 1600, 1603}},
        {15,
         {"&Yes", "&No", "&Create New", "Cancel", "Yes To &All", "No &To All", "C&reate New All"},
         {6, 7, 1602, 2, 1601, 1600, 1603}},
    };
    for (const Case& c : cases) {
        MsgBoxParms p(MsgBoxParms::OwnDialog, "text", c.style, "caption");
        EXPECT_EQ(captions(msgBoxButtons(p)), c.captions) << "style " << c.style;
        EXPECT_EQ(results(msgBoxButtons(p)), c.results) << "style " << c.style;
        // Pressing each button answers its result.
        for (size_t i = 0; i < c.results.size(); ++i) {
            // The script holds the answer for the next box, so it has to be set again before each
            // call.
            headless_.scriptAnswer(c.results[i]);
            EXPECT_EQ(msgBoxDialog(p), c.results[i]);
        }
    }
    // The Help button comes last, and only as a button when asked for.
    MsgBoxParms help(MsgBoxParms::OwnDialog, "text", 15, "caption");
    // A help id alone adds no button, so style 15 stays at seven; only helpAsButton brings the
    // eighth.
    help.helpId = 1900;
    EXPECT_EQ(msgBoxButtons(help).size(), 7u);
    help.helpAsButton = 1;
    ASSERT_EQ(msgBoxButtons(help).size(), 8u);
    EXPECT_EQ(msgBoxButtons(help).back().caption, "&Help");
    EXPECT_EQ(msgBoxButtons(help).back().result, ui::IDHELP);
}

TEST_F(MsgBoxTest, OwnDialogRequestCarriesIconHelpCloseAndShield) {
    MsgBoxParms p(MsgBoxParms::OwnDialog, "Restore the backup first?", MB_YESNO | MB_ICONEXCLAMATION, "");
    p.helpId = 1900;
    // Shield numbers count from 1, so 1 marks buttons[0]. The 9 lies beyond the two buttons and
    // must simply have no effect.
    p.shieldButtons = {1, 9};
    p.defaultButton = 2;
    EXPECT_EQ(MsgBox(p), ui::IDNO);  // unscripted: the default button answers
    ASSERT_EQ(headless_.messages().size(), 1u);
    const ui::MessageRequest r = headless_.messages()[0];
    EXPECT_EQ(r.kind, ui::MessageRequest::OwnDialog);
    EXPECT_EQ(r.caption, "Migrata");  // an empty caption is the application's name
    EXPECT_EQ(r.icon, ui::IconExclamation);
    EXPECT_EQ(r.defaultButton, 2);
    EXPECT_TRUE(r.closeDisabled);  // Yes and No: no way out but an answer
    EXPECT_TRUE(r.contextHelp);    // help through the title bar, not a button
    EXPECT_EQ(r.helpId, 1900);
    EXPECT_FALSE(r.checkBox);
    EXPECT_TRUE(r.beep);
    // The shield marks a button that needs higher rights, so it is expected only when the test
    // does not already run as root.
    if (::geteuid() != 0) {
        EXPECT_TRUE(r.buttons[0].shield);
        EXPECT_FALSE(r.buttons[1].shield);
    }

    // An icon value must match as a whole. 0x50 is 0x40 and 0x10 together, which is neither
    // information nor stop, so the program icon appears; noIcon wins even over the valid 0x30.
    struct IconCase {
        int style;
        bool noIcon;
        int icon;
    } icons[] = {
        {0x10, false, ui::IconStop},    {0x20, false, ui::IconQuestion}, {0x40, false, ui::IconInformation},
        {0x00, false, ui::IconProgram}, {0x50, false, ui::IconProgram},  {0x30, true, ui::IconNone},
    };
    for (const IconCase& c : icons) {
        MsgBoxParms q(MsgBoxParms::OwnDialog, "t", c.style, "c");
        q.noIcon = c.noIcon;
        EXPECT_EQ(msgBoxDialogRequest(q).icon, c.icon) << std::hex << c.style;
    }
    // Closing is barred for the sets that offer a choice but no Cancel, such as 4 with Yes and No.
    // Set 0 also lacks Cancel, yet may be closed because OK is its only answer.
    for (int style = 0; style < 16; ++style) {
        const bool noWayOut = style == 2 || style == 4 || style == 10 || style == 12 || style == 14;
        EXPECT_EQ(msgBoxCloseDisabled(style), noWayOut) << style;
    }
}

// The three-argument form goes to the system box, while MsgBoxEx builds an own dialog. Both still
// pass through the same headless recorder, so back() is the latest box of either kind.
TEST_F(MsgBoxTest, SystemBoxAndShortForms) {
    EXPECT_EQ(MsgBox("Saved.", MB_OK | MB_ICONINFORMATION, "Backup"), ui::IDOK);
    ui::MessageRequest r = headless_.messages().back();
    EXPECT_EQ(r.kind, ui::MessageRequest::SystemBox);
    // The caller did not pass MB_TASKMODAL; the system box path adds it.
    EXPECT_EQ(r.style & MB_TASKMODAL, MB_TASKMODAL);
    EXPECT_EQ(r.escapeResult, ui::IDOK);  // Escape leaves an OK-only box as OK
    EXPECT_FALSE(r.closeDisabled);

    headless_.scriptAnswer(ui::IDYES);
    // The third argument moves the default to No, which shows in defaultButton being 2.
    EXPECT_TRUE(confirmMsg("Continue?", "Migrata", true));
    r = headless_.messages().back();
    EXPECT_EQ(r.defaultButton, 2);
    EXPECT_EQ(r.icon, ui::IconQuestion);
    EXPECT_TRUE(r.closeDisabled);
    // The scripted Yes was used up by the previous call, so this box is answered by its default.
    EXPECT_FALSE(confirmMsg("Continue?", "Migrata", true));  // default No answers
    // Cancel is not one of the two buttons, but it too must read as not confirmed.
    headless_.scriptAnswer(ui::IDCANCEL);
    EXPECT_FALSE(confirmMsg("Continue?", "Migrata"));

    // A button set the system box does not know is refused without showing.
    const size_t shown = headless_.messages().size();
    // The result 0 belongs to no button, so a caller can tell a refused box from an answered one.
    EXPECT_EQ(MsgBox("x", 12, "c"), 0);
    EXPECT_EQ(headless_.messages().size(), shown);

    // Another kind answers 2 without showing anything.
    EXPECT_EQ(MsgBox(MsgBoxParms(7, "x", 0, "c")), ui::IDCANCEL);
    EXPECT_EQ(headless_.messages().size(), shown);

    // 0x233 breaks down into 0x200 for the third button, 0x30 for the exclamation icon and 3 for
    // Yes, No, Cancel. Nothing is scripted, so the third button answers, which is Cancel.
    EXPECT_EQ(MsgBoxEx("Reset the user?", 0x233, "Logon", 1303), ui::IDCANCEL);
    r = headless_.messages().back();
    EXPECT_EQ(r.kind, ui::MessageRequest::OwnDialog);
    EXPECT_EQ(r.helpId, 1303);
    EXPECT_EQ(r.defaultButton, 3);
}

// This constructor builds a box whose answer lasts for the session. The names Conflicts and
// Rebuild appear in the session list with the prefixes XMSG1_CV_ and XMSG2_.
TEST_F(MsgBoxTest, SessionAnswerHidesTheBoxUntilTheSessionEnds) {
    MsgBoxParms p("Conflicts", "Rebuild", true, "Rebuild the conflict index now?", MB_YESNO, "Docketra");
    // The default is No while the script presses Yes, so the later checks can tell the default's
    // result from the button that was really pressed.
    p.defaultButton = 2;
    headless_.scriptAnswer(ui::IDYES, true);  // Yes, and "do not show again this session"
    EXPECT_EQ(MsgBox(p), ui::IDYES);
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_TRUE(headless_.messages()[0].checkBox);
    EXPECT_EQ(headless_.messages()[0].checkBoxText, "&Do not show again this session.");
    EXPECT_EQ(msgBoxSessionAnswer("XMSG1_CV_Conflicts", "XMSG2_Rebuild"), "HIDE");
    EXPECT_FALSE(store_.read("XMSG1_CV_Conflicts", "XMSG2_Rebuild"));  // not kept for good

    // A caller of this kind has to handle -1, since it is not a button result and must not be
    // taken for a Yes or No.
    EXPECT_EQ(MsgBox(p), -1);  // the hidden xMsgBox answers -1
    EXPECT_EQ(headless_.messages().size(), 1u);

    // The same block shown as the own dialog answers the default button's result.
    MsgBoxParms own = p;
    own.kind = MsgBoxParms::OwnDialog;
    // The full prefixed keys are spelled out so that the own dialog finds the HIDE entry stored by
    // the first box.
    own.key1 = "XMSG1_CV_Conflicts";
    own.key2 = "XMSG2_Rebuild";
    // Yes was pressed when the box was hidden, but only the hiding is remembered, not the button.
    // The answer is therefore No, from defaultButton 2.
    EXPECT_EQ(MsgBox(own), ui::IDNO);
    own.kind = MsgBoxParms::TimedBox;
    EXPECT_EQ(MsgBox(own), ui::IDNO);
    EXPECT_EQ(headless_.messages().size(), 1u);

    clearMsgBoxSessionAnswers();  // a new session asks again
    // No script is waiting, so the default answers with the check box clear, and the entry is
    // written as SHOW instead of staying absent.
    EXPECT_EQ(MsgBox(p), ui::IDNO);
    EXPECT_EQ(headless_.messages().size(), 2u);
    EXPECT_EQ(msgBoxSessionAnswer("XMSG1_CV_Conflicts", "XMSG2_Rebuild"), "SHOW");
}

// With offerAgain and both keys set, the state of the check box goes to the answer store. A clear
// box writes SHOW and a ticked one HIDE, and only HIDE suppresses the next showing.
TEST_F(MsgBoxTest, LastingAnswerGoesToTheUserProfile) {
    MsgBoxParms p(MsgBoxParms::OwnDialog, "The help file is not installed locally.", MB_ICONINFORMATION,
                  "Install Help Locally");
    p.offerAgain = true;
    p.key1 = "DisplayHelp";
    p.key2 = "HelpNotLocal";

    headless_.scriptAnswer(ui::IDOK, false);
    EXPECT_EQ(MsgBox(p), ui::IDOK);
    EXPECT_EQ(store_.read("DisplayHelp", "HelpNotLocal"), "SHOW");
    EXPECT_EQ(headless_.messages().back().checkBoxText, "&Do not show again.");

    headless_.scriptAnswer(ui::IDOK, true);
    MsgBox(p);
    EXPECT_EQ(store_.read("DisplayHelp", "HelpNotLocal"), "HIDE");
    // Two boxes have been shown so far. This third call finds HIDE and returns the default
    // button's result, so the count stays at 2.
    EXPECT_EQ(MsgBox(p), ui::IDOK);
    EXPECT_EQ(headless_.messages().size(), 2u);

    // Another user has not hidden it.
    gv->gvUserId = "BRUNO";
    MsgBox(p);
    EXPECT_EQ(headless_.messages().size(), 3u);
    gv->gvUserId = "ANNA";

    // While the rebuild callback runs, the profile is neither read nor written.
    gv->gvInProgressTimer = 1;
    // The answer leaves the check box clear. If the profile were read, no fourth box would appear;
    // if it were written, HIDE would turn into SHOW.
    headless_.scriptAnswer(ui::IDOK, false);
    MsgBox(p);
    EXPECT_EQ(headless_.messages().size(), 4u);
    EXPECT_EQ(store_.read("DisplayHelp", "HelpNotLocal"), "HIDE");
    gv->gvInProgressTimer = 0;

    // The entry is read into four characters.
    store_.write("DisplayHelp", "HelpNotLocal", "HIDEAWAY");
    EXPECT_TRUE(checkHideMsg(p));
    store_.write("DisplayHelp", "HelpNotLocal", "HID");
    EXPECT_FALSE(checkHideMsg(p));
    // Without both keys nothing is remembered.
    p.key2.clear();
    EXPECT_FALSE(checkHideMsg(p));
}

// Settings are checked before anything is shown, and a bad block answers Cancel. The second half
// covers the rule for when the timer may run.
TEST_F(MsgBoxTest, TimedBoxChecksItsSettingsAndWhetherItCounts) {
    MsgBoxParms p(MsgBoxParms::TimedBox, "The index files are getting too large.", MB_ICONINFORMATION, "");
    p.countDownDelay = 5;
    p.timeout = 3;
    EXPECT_EQ(MsgBox(p), ui::IDCANCEL);  // time-out below the delay
    p.countDownDelay = -1;
    p.timeout = 30;
    EXPECT_EQ(timeoutMsgBox(p), ui::IDCANCEL);
    // The copy gets a valid delay of 5 with the time-out of 30, so its kind is the only reason
    // left for refusing it.
    MsgBoxParms wrongKind = p;
    wrongKind.kind = MsgBoxParms::OwnDialog;
    wrongKind.countDownDelay = 5;
    EXPECT_EQ(timeoutMsgBox(wrongKind), ui::IDCANCEL);
    EXPECT_TRUE(headless_.messages().empty());

    p.countDownDelay = 5;
    EXPECT_EQ(MsgBox(p), ui::IDOK);
    ui::MessageRequest r = headless_.messages().back();
    EXPECT_EQ(r.kind, ui::MessageRequest::TimedBox);
    EXPECT_EQ(r.countDownDelay, 5);
    EXPECT_EQ(r.timeout, 30);
    EXPECT_FALSE(r.timerRunning);  // counts only while busy, and nothing is held

    // With the flag at 0 the timer runs at once, whether or not locks are held.
    p.countOnlyWhileBusy = 0;
    MsgBox(p);
    EXPECT_TRUE(headless_.messages().back().timerRunning);

    p.countOnlyWhileBusy = 1;
    // One reason is enough to count: file locks, record locks or an open server transaction. The
    // lock counts belong to the thread and TearDown does not reset them, so they are set back to 0
    // here.
    getThreadGlobals()->fileLocksHeld = 1;
    EXPECT_TRUE(timedBoxCountsDown(p));
    getThreadGlobals()->fileLocksHeld = 0;
    getThreadGlobals()->recordLocksHeld = 2;
    EXPECT_TRUE(timedBoxCountsDown(p));
    getThreadGlobals()->recordLocksHeld = 0;
    EXPECT_FALSE(timedBoxCountsDown(p));
    setServerTransactionProbe([] { return true; });
    EXPECT_TRUE(timedBoxCountsDown(p));
}

// Drives the count-down by hand: the clock moves one timer interval, then onTimer reports whether
// the caption changed and whether the button is to be pressed.
TEST_F(MsgBoxTest, CountDownShowsFromTheDelayAndPressesAtTheTimeOut) {
    platform::FakeClock clock(100000);
    platform::ScopedClock useClock(clock);
    TimeoutCountDown countDown(5, 30, "&OK");
    countDown.start();

    std::vector<std::string> shown;
    int pressedAt = -1;
    // The loop runs 3 seconds past the time-out of 30, so a press that never comes ends in a
    // failed check and not in an endless loop.
    for (int tick = 1; tick <= 110 && pressedAt < 0; ++tick) {  // 300 ms ticks, 33 s
        clock.advance(TimeoutCountDown::kTimerMs);
        TimeoutCountDown::Step step = countDown.onTimer();
        // Several ticks fall within one second, so captions are collected only on a change;
        // otherwise the count of 26 below would not hold.
        if (step.captionChanged) shown.push_back(step.caption);
        if (step.press) pressedAt = tick * TimeoutCountDown::kTimerMs;
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "&OK (25)");  // from the fifth second
    EXPECT_EQ(shown.back(), "&OK (0)");
    EXPECT_EQ(shown.size(), 26u);  // 25 down to 0, once each
    // The press can only happen on a tick, so it may come up to one interval of 300 ms after the
    // time-out, but not before it.
    EXPECT_GE(pressedAt, 30000);
    EXPECT_LT(pressedAt, 30300);

    // A stopped count-down changes nothing any more.
    TimeoutCountDown stopped(0, 2, "&Yes");
    stopped.start();
    stopped.stop();
    // Five seconds is well past the time-out of 2, so a running count-down would have pressed by
    // now.
    clock.advance(5000);
    TimeoutCountDown::Step step = stopped.onTimer();
    EXPECT_FALSE(step.press);
    EXPECT_FALSE(step.captionChanged);

    // A tick count that wrapped restarts the count from 0.
    clock.setTick(0xFFFFFFFFull - 500);
    TimeoutCountDown wrapping(0, 10, "&No");
    // The start value lies 500 below the 32-bit limit. Real elapsed time would be 3001 ms and
    // leave 7 seconds, but after a wrap the count takes the new reading of 2500 ms as elapsed,
    // which is 2 whole seconds and leaves 8.
    wrapping.start();
    clock.setTick(0x100000000ull + 2500);  // the 32-bit count reads 2500
    step = wrapping.onTimer();
    EXPECT_EQ(step.caption, "&No (8)");
    EXPECT_FALSE(step.press);
}

// Records the traceback that is open while the box is up.
class TracebackHeadless : public ui::Headless {
public:
    ui::MessageAnswer showMessage(const ui::MessageRequest& request) override {
        // Read before the box is handed on, because the frame naming the text is open only while
        // the box is being shown.
        traceback = currentTraceback(0, false);
        return Headless::showMessage(request);
    }
    std::string traceback;
};

// The frame name carries at most 50 characters of the text. The first text has 61 and is cut,
// while the one with 49 comes through whole.
TEST_F(MsgBoxTest, EveryBoxNamesItsTextInTheTraceback) {
    TracebackHeadless recorder;
    // Takes the place of the fixture's headless interface within this test, so the boxes reach the
    // recorder.
    ui::ScopedInteraction use(recorder);
    const std::string text(60, 'x');
    const std::string shortText = "Short notice";
    MsgBox(text + "y", MB_OK, "c");
    EXPECT_EQ(recorder.traceback, "Text: " + text.substr(0, 50) + "\n");
    msgBoxDialog(MsgBoxParms(MsgBoxParms::OwnDialog, shortText, 0, "c"));
    EXPECT_EQ(recorder.traceback, "Text: Short notice\n");
    EXPECT_EQ(msgBoxFrameName(std::string(49, 'a')), "Text: " + std::string(49, 'a'));
}

TEST_F(MsgBoxTest, PostedBoxAppearsWhenTheUserInterfaceThreadPumps) {
    MsgBoxParms p(MsgBoxParms::TimedBox, "Your intermediate index files are getting too large.",
                  MB_ICONINFORMATION, "");
    p.helpId = 1139;
    PostMessageBox(nullptr, p);
    // The posted box must hold its own copy, since the caller's block may change or be gone before
    // the box appears.
    p.text = "changed after posting";
    EXPECT_TRUE(headless_.messages().empty());
    // Posting only queues the box; pumping events is what shows it.
    headless_.doEvents();
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_EQ(headless_.messages()[0].text, "Your intermediate index files are getting too large.");
    EXPECT_EQ(headless_.messages()[0].kind, ui::MessageRequest::TimedBox);
}

// getDefaultReturn turns the default's position into that button's result: in Yes, No, Cancel
// position 2 gives 7. A position without a button falls back to 2, the value of Cancel.
TEST_F(MsgBoxTest, HiddenBoxAnswersItsDefaultOrTwo) {
    MsgBoxParms p(MsgBoxParms::OwnDialog, "t", MB_YESNOCANCEL, "c");
    p.defaultButton = 3;
    EXPECT_EQ(getDefaultReturn(p), ui::IDCANCEL);
    p.defaultButton = 2;
    EXPECT_EQ(getDefaultReturn(p), ui::IDNO);
    p.defaultButton = 4;  // beyond the buttons
    EXPECT_EQ(getDefaultReturn(p), ui::IDCANCEL);
    p.defaultButton = 9;
    EXPECT_EQ(getDefaultReturn(p), ui::IDCANCEL);
}

// Buttons are 50 wide with 8 between them and 8 at either side. Three need 3 * 50 + 2 * 8 + 2 * 8
// = 182, four need 240. Beyond four the first row takes half, rounded up, so five split into 3 and
// 2.
TEST(MsgBoxLayout, ButtonsSitInOneRowUpToFourElseTwo) {
    struct Case {
        int buttons;
        int rows;
        int firstRow;
        int minWidth;
    } cases[] = {
        {1, 1, 1, 66}, {3, 1, 3, 182}, {4, 1, 4, 240}, {5, 2, 3, 182}, {6, 2, 3, 182}, {8, 2, 4, 240},
    };
    for (const Case& c : cases) {
        MsgBoxLayoutInput in;
        in.buttonCount = c.buttons;
        in.iconShown = false;
        // Small enough that the text needs less room than even a single button's 66.
        in.text = {10, 8};
        MsgBoxLayout l = layoutMsgBox(in);
        EXPECT_EQ(l.rows, c.rows) << c.buttons;
        EXPECT_EQ(l.firstRowCount, c.firstRow) << c.buttons;
        EXPECT_EQ(l.width, c.minWidth) << c.buttons;  // a short text: the buttons set the width
        ASSERT_EQ(l.buttons.size(), size_t(c.buttons));
        // Rows are centred: the first and last button of a row sit at equal margins.
        const int lastOfRow = c.firstRow - 1;
        EXPECT_EQ(l.buttons[0].x, l.width - (l.buttons[size_t(lastOfRow)].x + 50)) << c.buttons;
    }
    // Five buttons: three above two, the second row 21 lower.
    MsgBoxLayoutInput five;
    five.buttonCount = 5;
    five.text = {100, 16};
    MsgBoxLayout l = layoutMsgBox(five);
    EXPECT_EQ(l.buttons[0].y, l.buttonTop);
    EXPECT_EQ(l.buttons[2].y, l.buttonTop);
    EXPECT_EQ(l.buttons[3].y, l.buttonTop + 21);
    EXPECT_EQ(l.buttons[1].x - l.buttons[0].x, 58);
    EXPECT_GE(l.width, 3 * 58 + 8);
    // Height: the icon or the text, 42 for a row of buttons, 21 more for a second.
    EXPECT_EQ(l.height, std::max(24, 17) + 42 + 21);
}

// The width is the largest of what text, buttons, check box and caption need. The text is given
// one unit more than measured each way, so 300 by 40 counts as 301 by 41.
TEST(MsgBoxLayout, TextIconCheckBoxAndCaptionSetTheSize) {
    MsgBoxLayoutInput in;
    in.buttonCount = 1;
    in.iconShown = true;
    in.iconWidth = 24;
    in.text = {300, 40};
    MsgBoxLayout l = layoutMsgBox(in);
    EXPECT_EQ(l.text.left, 48);
    EXPECT_EQ(l.width, 48 + 301 + 8);
    EXPECT_EQ(l.height, 41 + 42);
    EXPECT_EQ(l.buttonTop, l.height - 21);
    // The text is centred in the space above the buttons: the height is 83, buttonTop 62, and the
    // text starts at 31 - 20 = 11.
    EXPECT_EQ(l.text.top, l.buttonTop / 2 - 41 / 2);
    // The 57 is the text's left edge of 48, the right margin of 8 and the one extra unit, so lines
    // break before the box exceeds 480.
    EXPECT_EQ(msgBoxTextMeasureWidth(48), 480 - 57);

    in.iconShown = false;
    in.text = {20, 8};
    in.checkBox = true;
    in.sessionOnly = true;
    l = layoutMsgBox(in);
    EXPECT_EQ(l.text.left, 8);
    EXPECT_EQ(l.width, 124);  // one button with "this session": room for the check box
    // The check box adds 7 to the height and lifts the buttons by the same 7: height 58, buttons
    // at 30, check box at 44.
    EXPECT_EQ(l.height, 9 + 7 + 42);
    EXPECT_EQ(l.buttonTop, l.height - 21 - 7);
    EXPECT_EQ(l.checkBox, (hv::Point{8, l.height - 14}));

    in.captionWidth = 200;
    EXPECT_EQ(layoutMsgBox(in).width, 200);
}

// The dialog is centred on the owner, or on the monitor without one. Over the first owner the
// centre is 400, 300, so a size of 200 by 100 gives 300 to 500 and 250 to 350.
TEST(MsgBoxLayout, DialogIsCentredOverItsOwnerInsideTheMonitor) {
    const hv::Rect monitor{0, 0, 1920, 1080};
    const hv::Rect owner{100, 100, 700, 500};
    EXPECT_EQ(centerDialog({200, 100}, &owner, monitor), (hv::Rect{300, 250, 500, 350}));
    EXPECT_EQ(centerDialog({200, 100}, nullptr, monitor), (hv::Rect{860, 490, 1060, 590}));
    const hv::Rect corner{1800, 1000, 1900, 1060};
    // Centring alone would give 1650 to 2050 across and 880 to 1180 down. The dialog is moved back
    // by 130 and 100 and keeps its size.
    EXPECT_EQ(centerDialog({400, 300}, &corner, monitor), (hv::Rect{1520, 780, 1920, 1080}));
    // Larger than the monitor: cut to it.
    EXPECT_EQ(centerDialog({3000, 2000}, &owner, monitor), monitor);
}

}  // namespace

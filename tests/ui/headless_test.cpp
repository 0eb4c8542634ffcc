#include <gtest/gtest.h>

#include "ui/headless.h"

namespace {

// The default button counts from 1: here 1 means Yes and 3 means Cancel, while 8 lies past the
// three buttons.
ui::MessageRequest yesNoCancel(int defaultButton) {
    ui::MessageRequest r;
    r.text = "Save changes?";
    r.buttons = {{"&Yes", ui::IDYES}, {"&No", ui::IDNO}, {"&Cancel", ui::IDCANCEL}};
    r.defaultButton = defaultButton;
    return r;
}

TEST(Headless, AnswersFromScriptThenWithTheDefaultButton) {
    ui::Headless h;
    h.scriptAnswer(ui::IDNO, true);
    ui::MessageAnswer a = h.showMessage(yesNoCancel(1));
    EXPECT_EQ(a.result, ui::IDNO);
    EXPECT_TRUE(a.checkBoxChecked);
    // The one scripted answer was used up by the first call, so the default button decides from
    // here on.
    EXPECT_EQ(h.showMessage(yesNoCancel(1)).result, ui::IDYES);
    EXPECT_EQ(h.showMessage(yesNoCancel(3)).result, ui::IDCANCEL);
    // A default beyond the buttons falls back to the first.
    EXPECT_EQ(h.showMessage(yesNoCancel(8)).result, ui::IDYES);
    ASSERT_EQ(h.messages().size(), 4u);
    EXPECT_EQ(h.messages()[0].text, "Save changes?");
    EXPECT_EQ(h.count(ui::Headless::Event::Message), 4);
}

TEST(Headless, ErrorDialogsAnswerOneUnlessScripted) {
    ui::Headless h;
    ui::ErrorDialogRequest r;
    r.title = "Migrata Fatal Error";
    EXPECT_EQ(h.showErrorDialog(r), 1);
    h.scriptErrorDialogAnswer(4);
    EXPECT_EQ(h.showErrorDialog(r), 4);
    ASSERT_EQ(h.errorDialogs().size(), 2u);
    EXPECT_EQ(h.errorDialogs()[1].title, "Migrata Fatal Error");
}

TEST(Headless, WaitViewCancelsOnlyWhenEnabledAndAfterScriptedTurns) {
    ui::Headless h;
    h.setWaitCancelAfter(2);
    auto view = h.openWaitView({"Another user is updating this record.", false, "Terminate", 0});
    view->turnSpinner();
    view->turnSpinner();
    EXPECT_FALSE(view->cancelPressed());  // disabled: the user cannot press it
    // The two turns made while the button was disabled still count, so enabling it is enough for
    // the press to show.
    view->setCancelEnabled(true);
    EXPECT_TRUE(view->cancelPressed());

    // Without setWaitCancelAfter, no number of turns presses the button, even an enabled one.
    ui::Headless never;
    auto patient = never.openWaitView({"wait", true, "Cancel", 0});
    for (int i = 0; i < 100; ++i) patient->turnSpinner();
    EXPECT_FALSE(patient->cancelPressed());
}

TEST(Headless, InstalledImplementationIsScoped) {
    ui::Headless mine;
    {
        ui::ScopedInteraction use(mine);
        ui::interaction().showHelpTopic(131427);
        ui::interaction().beep(0x30);
    }
    // The scope has ended, so this call must not reach mine, which stays at two events.
    ui::interaction().showHelpTopic(1);
    auto events = mine.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ui::Headless::Event::Help);
    EXPECT_EQ(events[0].value, 131427);
    EXPECT_EQ(events[1].kind, ui::Headless::Event::Beep);
}

TEST(Headless, PostedWorkRunsAtTheNextPumpNotBefore) {
    ui::Headless h;
    std::vector<int> ran;
    ASSERT_TRUE(h.post([&] {
        ran.push_back(1);
        // Posted from posted work: waits for the pump after this one.
        h.post([&] { ran.push_back(2); });
    }));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(h.postedCount(), 1u);
    h.doEvents();
    EXPECT_EQ(ran, std::vector<int>({1}));
    // breathe pumps as doEvents does: it runs the work queued during the first pump, taking ran
    // from {1} to {1, 2}.
    h.breathe(nullptr);
    EXPECT_EQ(ran, std::vector<int>({1, 2}));
    EXPECT_EQ(h.postedCount(), 0u);
}

TEST(Headless, HelpCommandsAnswerAsScriptedAndOnlyOpenedOnesCount) {
    ui::Headless h;
    h.scriptHelpResult({0, 5, "No such topic."});
    ui::HelpResult failed = h.openHelp({ui::HelpRequest::Context, 4242, "/opt/migrata/MIGRATA.CHM"});
    EXPECT_EQ(failed.window, 0);
    EXPECT_EQ(failed.errorText, "No such topic.");
    ui::HelpResult opened = h.openHelp({ui::HelpRequest::DisplayTopic, 0, "/opt/migrata/MIGRATA.CHM"});
    EXPECT_NE(opened.window, 0);
    // The failed request is recorded too: two requests, but one Help event.
    ASSERT_EQ(h.helpRequests().size(), 2u);
    EXPECT_EQ(h.helpRequests()[0].id, 4242);
    EXPECT_EQ(h.count(ui::Headless::Event::Help), 1);
    EXPECT_FALSE(h.quitPending());
    h.setQuitPending(true);
    EXPECT_TRUE(h.quitPending());
}

}  // namespace

// An Interaction that never blocks: message boxes are answered from a script
// of answers, or with their default button when the script is empty; every
// request is recorded so that callers can be checked.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "ui/interaction.h"

namespace ui {

class Headless : public Interaction {
public:
    struct Event {
        enum Kind {
            Message,
            ErrorDialog,
            WaitOpened,
            WaitMessage,
            ProgressOpened,
            ProgressText,
            DoEvents,
            Breathe,
            Help,
            OpenExternal,
            Beep
        };
        Kind kind;
        std::string text;
        int value = 0;
    };

    // Queues the answers that the next message boxes give, in order.
    void scriptAnswer(int result, bool checkBoxChecked = false);
    // Queues the answers that the next error dialogs give.
    void scriptErrorDialogAnswer(int answer);
    // The next wait views report Cancel pressed after this many spinner turns
    // (0 = at once, negative = never, the default).
    void setWaitCancelAfter(int turns);
    // Queues the results of the next help commands; unscripted ones open a window.
    void scriptHelpResult(const HelpResult& result);
    // What quitPending answers.
    void setQuitPending(bool pending);
    // What openExternal answers: false as on a machine without a desktop.
    void setOpenExternalAnswer(bool opened);
    // Posted work still waiting for the next doEvents or breathe.
    size_t postedCount() const;

    std::vector<MessageRequest> messages() const;
    std::vector<ErrorDialogRequest> errorDialogs() const;
    std::vector<HelpRequest> helpRequests() const;
    std::vector<Event> events() const;
    int count(Event::Kind kind) const;
    void clear();

    MessageAnswer showMessage(const MessageRequest& request) override;
    int showErrorDialog(const ErrorDialogRequest& request) override;
    std::unique_ptr<WaitView> openWaitView(const WaitRequest& request) override;
    std::unique_ptr<ProgressView> openProgressView(const ProgressRequest& request) override;
    void doEvents() override;
    void breathe(const WaitView* allowed) override;
    void showHelpTopic(int topicId) override;
    bool openExternal(const std::string& target) override;
    void beep(unsigned type) override;
    // Recorded as a Help event (value: the id) unless scripted otherwise.
    HelpResult openHelp(const HelpRequest& request) override;
    bool quitPending() override;
    bool post(std::function<void()> task) override;

    void record(Event::Kind kind, const std::string& text = {}, int value = 0);

private:
    mutable std::mutex mutex_;
    bool openExternalAnswer_ = true;
    std::deque<MessageAnswer> answers_;
    std::deque<int> errorAnswers_;
    int waitCancelAfter_ = -1;
    std::vector<MessageRequest> messages_;
    std::vector<ErrorDialogRequest> errorDialogs_;
    std::vector<Event> events_;
    std::deque<HelpResult> helpResults_;
    std::vector<HelpRequest> helpRequests_;
    std::deque<std::function<void()>> posted_;
    bool quitPending_ = false;

    void runPosted();
};

}  // namespace ui

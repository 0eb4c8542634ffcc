// The Qt implementation of the user interface: message boxes, the error
// dialogs, wait and progress views, event pumping with the Breathe rules,
// help, opening links and files, and beeps. installQtInteraction() puts it in
// place at start-up, with the true-modal window system and the fonts.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>

#include "ui/breathe.h"
#include "ui/interaction.h"

class QWidget;

namespace qtui {

class QtInteraction : public ui::Interaction {
public:
    QtInteraction();
    ~QtInteraction() override;

    ui::MessageAnswer showMessage(const ui::MessageRequest& request) override;
    int showErrorDialog(const ui::ErrorDialogRequest& request) override;
    std::unique_ptr<ui::WaitView> openWaitView(const ui::WaitRequest& request) override;
    std::unique_ptr<ui::ProgressView> openProgressView(const ui::ProgressRequest& request) override;
    void doEvents() override;
    void breathe(const ui::WaitView* allowed) override;
    void showHelpTopic(int topicId) override;
    bool openExternal(const std::string& target) override;
    void beep(unsigned type) override;
    ui::HelpResult openHelp(const ui::HelpRequest& request) override;
    bool quitPending() override;
    bool post(std::function<void()> task) override;

    // What Breathe does with one Qt event: the input in the pump's terms, or
    // nothing for an event that is no user input.
    static std::optional<breathe::Event> describe(QObject* receiver, QEvent* event, QWidget* allowed);
    int beepCount() const { return beeps_; }

private:
    class QuitWatcher;
    class BreatheFilter;
    void setWaitCursor(bool on);

    std::unique_ptr<QuitWatcher> quitWatcher_;
    std::atomic<bool> quitRequested_{false};
    bool waitCursor_ = false;
    int beeps_ = 0;
};

// Installs the Qt implementation for the life of the application.
void installQtInteraction();

}  // namespace qtui

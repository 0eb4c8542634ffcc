/*
 * Plays the user's part without a screen: the script calls fill queues, the interaction methods
 * take answers from their front or fall back to a default, and requests are logged for the
 * getters, which return copies. One mutex guards the members. It is not recursive, so a method
 * that already holds it appends to events_ itself instead of calling record. The wait and progress
 * views report back through a reference, so the Headless must outlive them.
 */
#include "ui/headless.h"

namespace ui {

namespace {

class HeadlessWait : public WaitView {
public:
    HeadlessWait(Headless& owner, int cancelAfter, bool enabled)
        : owner_(owner), cancelAfter_(cancelAfter), enabled_(enabled) {}
    void setMessage(const std::string& text) override { owner_.record(Headless::Event::WaitMessage, text); }
    void setCancelEnabled(bool enabled) override { enabled_ = enabled; }
    void setCancelCaption(const std::string& caption) override {
        // The value 1 tells a new caption from a new message, which is recorded with 0.
        owner_.record(Headless::Event::WaitMessage, caption, 1);
    }
    bool cancelPressed() override {
        // The scripted user presses Cancel only once it can be pressed.
        return enabled_ && cancelAfter_ >= 0 && turns_ >= cancelAfter_;
    }
    // Turns count even while Cancel is disabled: with a limit of 3, enabling it after five turns
    // makes the next cancelPressed true at once.
    void turnSpinner() override { ++turns_; }

private:
    Headless& owner_;
    int cancelAfter_;
    bool enabled_;
    int turns_ = 0;
};

class HeadlessProgress : public ProgressView {
public:
    explicit HeadlessProgress(Headless& owner) : owner_(owner) {}
    void setText(int line, const std::string& text) override {
        owner_.record(Headless::Event::ProgressText, text, line);
    }
    // Range and position leave no event; only the texts are recorded.
    void setRange(int64_t) override {}
    void setPosition(int64_t) override {}
    bool cancelPressed() override { return false; }

private:
    Headless& owner_;
};

}  // namespace

void Headless::scriptAnswer(int result, bool checkBoxChecked) {
    std::lock_guard lock(mutex_);
    answers_.push_back({result, checkBoxChecked});
}

void Headless::scriptErrorDialogAnswer(int answer) {
    std::lock_guard lock(mutex_);
    errorAnswers_.push_back(answer);
}

void Headless::setWaitCancelAfter(int turns) {
    std::lock_guard lock(mutex_);
    waitCancelAfter_ = turns;
}

void Headless::scriptHelpResult(const HelpResult& result) {
    std::lock_guard lock(mutex_);
    helpResults_.push_back(result);
}

void Headless::setQuitPending(bool pending) {
    std::lock_guard lock(mutex_);
    quitPending_ = pending;
}

size_t Headless::postedCount() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
}

std::vector<HelpRequest> Headless::helpRequests() const {
    std::lock_guard lock(mutex_);
    return helpRequests_;
}

std::vector<MessageRequest> Headless::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<ErrorDialogRequest> Headless::errorDialogs() const {
    std::lock_guard lock(mutex_);
    return errorDialogs_;
}

std::vector<Headless::Event> Headless::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int Headless::count(Event::Kind kind) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Event& e : events_) n += e.kind == kind;
    return n;
}

// Posted work is dropped here without being run.
void Headless::clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    errorAnswers_.clear();
    messages_.clear();
    errorDialogs_.clear();
    events_.clear();
    waitCancelAfter_ = -1;
    helpResults_.clear();
    helpRequests_.clear();
    posted_.clear();
    quitPending_ = false;
}

void Headless::record(Event::Kind kind, const std::string& text, int value) {
    std::lock_guard lock(mutex_);
    events_.push_back({kind, text, value});
}

MessageAnswer Headless::showMessage(const MessageRequest& request) {
    std::lock_guard lock(mutex_);
    messages_.push_back(request);
    events_.push_back({Event::Message, request.text, 0});
    // A scripted answer is returned as it stands, without a check that the box has such a button.
    if (!answers_.empty()) {
        MessageAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    MessageAnswer answer;
    // The default button counts from 1, so 2 gives index 1. Zero or less gives index 0, a number
    // past the last button falls back to the first, and a request without buttons answers IDOK.
    const size_t index = request.defaultButton >= 1 ? size_t(request.defaultButton - 1) : 0;
    if (index < request.buttons.size())
        answer.result = request.buttons[index].result;
    else if (!request.buttons.empty())
        answer.result = request.buttons.front().result;
    else
        answer.result = IDOK;
    return answer;
}

int Headless::showErrorDialog(const ErrorDialogRequest& request) {
    std::lock_guard lock(mutex_);
    errorDialogs_.push_back(request);
    events_.push_back({Event::ErrorDialog, request.title, 0});
    if (!errorAnswers_.empty()) {
        int answer = errorAnswers_.front();
        errorAnswers_.pop_front();
        return answer;
    }
    return 1;
}

std::unique_ptr<WaitView> Headless::openWaitView(const WaitRequest& request) {
    int cancelAfter;
    {
        std::lock_guard lock(mutex_);
        events_.push_back({Event::WaitOpened, request.message, request.cancelEnabled ? 1 : 0});
        // The view gets its own copy of the limit, so a later setWaitCancelAfter or clear does not
        // change a view already open.
        cancelAfter = waitCancelAfter_;
    }
    return std::make_unique<HeadlessWait>(*this, cancelAfter, request.cancelEnabled);
}

std::unique_ptr<ProgressView> Headless::openProgressView(const ProgressRequest& request) {
    record(Event::ProgressOpened, request.title);
    return std::make_unique<HeadlessProgress>(*this);
}

void Headless::doEvents() {
    // Recorded before the posted work runs, so events from that work follow this one in the list.
    record(Event::DoEvents);
    runPosted();
}

// The allowed view is ignored, as there is no real input to hold back.
void Headless::breathe(const WaitView*) {
    record(Event::Breathe);
    runPosted();
}

// Work posted while this runs waits for the next pump, as a message posted from
// a handler waits for the next pass of the message loop.
void Headless::runPosted() {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        // The queue is emptied under the lock but run after it is released, because a task may
        // call post or record, which take the same mutex. The swap also keeps newly posted work
        // out of this pass.
        due.swap(posted_);
    }
    for (auto& task : due) task();
}

bool Headless::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    return true;
}

bool Headless::quitPending() {
    std::lock_guard lock(mutex_);
    return quitPending_;
}

HelpResult Headless::openHelp(const HelpRequest& request) {
    std::lock_guard lock(mutex_);
    helpRequests_.push_back(request);
    // Window 1 with error 0 stands for a help window that opened.
    HelpResult result{1, 0, {}};
    if (!helpResults_.empty()) {
        result = helpResults_.front();
        helpResults_.pop_front();
    }
    // A scripted result with window 0 leaves no Help event, but the request is still found in
    // helpRequests.
    if (result.window != 0) events_.push_back({Event::Help, request.file, request.id});
    return result;
}

void Headless::showHelpTopic(int topicId) { record(Event::Help, {}, topicId); }

bool Headless::openExternal(const std::string& target) {
    // Must come before the guard: record locks the same mutex, and calling it with the lock held
    // would deadlock.
    record(Event::OpenExternal, target);
    std::lock_guard<std::mutex> guard(mutex_);
    return openExternalAnswer_;
}

void Headless::setOpenExternalAnswer(bool opened) {
    std::lock_guard<std::mutex> guard(mutex_);
    openExternalAnswer_ = opened;
}

void Headless::beep(unsigned type) { record(Event::Beep, {}, int(type)); }

}  // namespace ui

#include "ui/headless.h"

namespace ui {

namespace {

class HeadlessWait : public WaitView {
public:
    HeadlessWait(Headless& owner, int cancelAfter, bool enabled)
        : owner_(owner), cancelAfter_(cancelAfter), enabled_(enabled) {}
    void setMessage(const std::string& text) override {
        owner_.record(Headless::Event::WaitMessage, text);
    }
    void setCancelEnabled(bool enabled) override { enabled_ = enabled; }
    void setCancelCaption(const std::string& caption) override {
        owner_.record(Headless::Event::WaitMessage, caption, 1);
    }
    bool cancelPressed() override {
        // The scripted user presses Cancel only once it can be pressed.
        return enabled_ && cancelAfter_ >= 0 && turns_ >= cancelAfter_;
    }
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

void Headless::clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    errorAnswers_.clear();
    messages_.clear();
    errorDialogs_.clear();
    events_.clear();
    waitCancelAfter_ = -1;
}

void Headless::record(Event::Kind kind, const std::string& text, int value) {
    std::lock_guard lock(mutex_);
    events_.push_back({kind, text, value});
}

MessageAnswer Headless::showMessage(const MessageRequest& request) {
    std::lock_guard lock(mutex_);
    messages_.push_back(request);
    events_.push_back({Event::Message, request.text, 0});
    if (!answers_.empty()) {
        MessageAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    MessageAnswer answer;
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
        cancelAfter = waitCancelAfter_;
    }
    return std::make_unique<HeadlessWait>(*this, cancelAfter, request.cancelEnabled);
}

std::unique_ptr<ProgressView> Headless::openProgressView(const ProgressRequest& request) {
    record(Event::ProgressOpened, request.title);
    return std::make_unique<HeadlessProgress>(*this);
}

void Headless::doEvents() { record(Event::DoEvents); }
void Headless::breathe(const WaitView*) { record(Event::Breathe); }
void Headless::showHelpTopic(int topicId) { record(Event::Help, {}, topicId); }

bool Headless::openExternal(const std::string& target) {
    record(Event::OpenExternal, target);
    return true;
}

void Headless::beep(unsigned type) { record(Event::Beep, {}, int(type)); }

}  // namespace ui

// The wizard's first page: it points to the conversion instructions and asks
// the maker's web service, on a worker thread, whether a newer release of this
// program exists. A countdown runs while it asks; the answer shows one of four
// verdicts, and a critical update leaves only Close.
#pragma once

#include <memory>
#include <string>

// The update check against the maker's service; runs on a worker thread.
class UpdateCheck {
public:
    virtual ~UpdateCheck() = default;
    // True when a reply came, with its text.
    virtual bool checkForUpdate(std::string* reply) = 0;
};

// Stands in while no update service is configured: there is no reply, at once.
class NoUpdateService : public UpdateCheck {
public:
    bool checkForUpdate(std::string*) override { return false; }
};

class FirstPageView {
public:
    virtual ~FirstPageView() = default;
    virtual void setVerdict(const std::string& text) = 0;
    // 111 critical, 112 newer or unverified, 113 current.
    virtual void setIcon(int resource) = 0;
    // The download link: its text and the address it opens.
    virtual void setDownloadLink(const std::string& text, const std::string& address) = 0;
    virtual void showDownloadLink(bool shown) = 0;
    virtual void setSecondLine(const std::string& text) = 0;
    virtual void showSecondLine(bool shown) = 0;
    virtual void enableNext(bool enabled) = 0;
    // Only the Finish button, relabelled "&Close" and focused; Cancel disabled.
    virtual void onlyClose() = 0;
    virtual void setWizardButtons(int flags) = 0;
    virtual void startSpinner() = 0;
    virtual void pollSpinner() = 0;
    virtual void stopSpinner() = 0;
    virtual void startTimer(int id, int ms) = 0;
    virtual void stopTimer(int id) = 0;
};

inline constexpr const char* kConversionDownloadUrl = "https://support.migrata.example/downloads/migrat16";

class FirstPage {
public:
    FirstPage(FirstPageView& view, std::shared_ptr<UpdateCheck> check);
    // The worker's answer is dropped once the page is gone.
    ~FirstPage();

    bool OnInitDialog();
    void OnSetActive();
    int OnWizardNext() { return 0; }
    // Timer 1 starts the check; timer 2 counts down until the answer is there.
    // Nothing happens while deferred work may not run.
    void OnTimer(int id);

    // The download link was followed: the data folder is remembered for the
    // new program. True: the link opens.
    static bool beforeNavigate();

    const std::string& result() const;
    bool answered() const { return answered_; }

private:
    struct Shared;
    void showVerdict(const std::string& reply);
    FirstPageView& view_;
    std::shared_ptr<UpdateCheck> check_;
    std::shared_ptr<Shared> shared_;
    uint32_t start_ = 0;
    bool answered_ = false;
};

// Waits for every update check a first page started; called before the
// program's user interface goes away.
void waitForUpdateChecks();

// The wizard's completion page: shown after the conversion run, it tells the
// user what is left to do and reports, once, what the run left behind: cleared
// practice-management search indexes and the conversion log's messages.
#pragma once

#include <string>

class LastPage;

class CompletePageView {
public:
    virtual ~CompletePageView() = default;
    // Only Finish, relabelled.
    virtual void showOnlyFinish(const std::string& text) = 0;
    virtual void setSheetEnabled(bool enabled) = 0;
    // Arms the page's one-shot report timer.
    virtual void startTimer() = 0;
    virtual void stopTimer() = 0;
    // In place of the page's "completed" texts, for a run that left systems
    // unconverted: the page's title, its first line and what happened and what
    // to do next.
    virtual void showNotCompleted(const std::string& /*title*/, const std::string& /*heading*/,
                                  const std::string& /*detail*/) {}
};


// The address of the online conversion instructions, shared by the first and
// last pages, and of the latest program files.
inline constexpr const char* kConversionInstructionsUrl =
    "https://support.migrata.example/kb/conversion-instructions";
inline constexpr const char* kProgramUpdatesUrl = "https://support.migrata.example/downloads/version16";

// Opens the conversion log in the data folder with the desktop's program for
// it. Where no program is set up for it (a machine without a desktop), tells
// the user where the log lies instead.
void openConvLog(int show);

class CompletePage {
public:
    CompletePage(CompletePageView& view, const LastPage& lastPage) : view_(view), last_(lastPage) {}
    bool OnInitDialog();
    void OnSetActive();
    // The report timer: does nothing, and stays armed, while deferred work may
    // not run; otherwise it fires once.
    void OnTimer();
    bool reported() const { return reported_; }

private:
    CompletePageView& view_;
    const LastPage& last_;
    bool reported_ = false;
};

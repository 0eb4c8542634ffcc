// The suite's message boxes. Every question and notice goes through MsgBox and
// its short forms: the system's box (kind 0), or the suite's own dialog with
// its larger button sets, Help button, do-not-show-again check box (kind 1) and
// count-down (kind 3). The boxes are drawn by the installed ui::Interaction;
// this module decides what is shown, remembers the answers that the user asked
// not to be asked again, and runs the timed box's count-down.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/interaction.h"

namespace hv {

// Message-box style bits, as the suite's callers pass them.
enum MsgBoxStyle : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_YESNOCREATE = 10,
    MB_YESNOCREATECANCEL = 11,
    MB_YESNOALL = 12,
    MB_YESNOCANCELALL = 13,
    MB_YESNOCREATEALL = 14,
    MB_YESNOCREATECANCELALL = 15,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFBUTTON4 = 0x300,
    MB_DEFBUTTON5 = 0xC00,
    MB_DEFBUTTON6 = 0xD00,
    MB_DEFBUTTON7 = 0xE00,
    MB_DEFBUTTON8 = 0xF00,
    MB_TASKMODAL = 0x2000,
    MB_TYPEMASK = 0xF,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
};

// The system box's results beyond ui::Answer.
enum MsgBoxResult : int { IDTRYAGAIN = 10, IDCONTINUE = 11 };

}  // namespace hv

// The parameter block of every box; copied by value.
class MsgBoxParms {
public:
    enum Kind : int { SystemBox = 0, NoShowAgainBox = 1, OwnDialog = 2, TimedBox = 3 };

    explicit MsgBoxParms(int kind = SystemBox, const std::string& text = {}, int style = 0,
                         const std::string& caption = {});
    // A box with the do-not-show-again check box, remembered under (key1, key2).
    MsgBoxParms(const std::string& key1, const std::string& key2, bool thisSessionOnly,
                const std::string& text, int style, const std::string& caption);

    // Keeps the default-button number and the style's default-button bits in step.
    void checkDefBtn();

    int kind = SystemBox;
    std::string text;
    std::string caption;  // empty: the application's name
    int style = 0;
    const void* ownerWindow = nullptr;  // the toolkit's window object, when the caller has one
    const void* ownerHandle = nullptr;
    int helpId = 0;         // 0: no help
    int helpAsButton = 0;   // a "&Help" push button instead of the title bar's
    int defaultButton = 1;  // 1 to 8
    bool noIcon = false;
    bool offerAgain = false;         // offer the do-not-show-again check box
    bool thisSessionOnly = false;    // remember for this session only
    std::vector<int> shieldButtons;  // button numbers 1 to 8 with the elevation shield
    std::string key1;
    std::string key2;
    int countDownDelay = 0;  // seconds before the timed box shows its count-down
    int timeout = 30;        // seconds before the timed box presses its default
    int countOnlyWhileBusy = 1;
};

// The box of the parameter block, by its kind; another kind answers 2.
int MsgBox(const MsgBoxParms& parms);
// The system's box; without an owner the toolkit finds one.
int MsgBox(const std::string& text, int style = 0, const std::string& caption = {});
int MsgBox(const void* owner, const std::string& text, int style, const std::string& caption);
// Yes and No with the question icon; true only for Yes.
bool confirmMsg(const std::string& text, const std::string& caption, bool defaultNo = false);
bool confirmMsg(const void* owner, const std::string& text, const std::string& caption,
                bool defaultNo = false);
// The suite's own dialog with a help topic.
int MsgBoxEx(const std::string& text, int style, const std::string& caption, int helpId,
             int defaultButton = 1);
// Shows the box later on the user-interface thread, from a copy of the block.
// Nothing happens when there is no user-interface thread to post to.
void PostMessageBox(const void* window, const MsgBoxParms& parms);

// The three uses of the suite's own dialog.
int msgBoxDialog(const MsgBoxParms& parms);
int xMsgBox(const MsgBoxParms& parms);        // a box the user hid answers -1
int timeoutMsgBox(const MsgBoxParms& parms);  // an invalid delay or time-out answers 2

// True when the user asked not to see this box again.
bool checkHideMsg(const MsgBoxParms& parms);
// The answer of a box that is not shown: its default button's result, else 2.
int getDefaultReturn(const MsgBoxParms& parms);
// The own dialog's buttons by the style's low nibble, with the Help button
// appended when asked for.
std::vector<ui::Button> msgBoxButtons(const MsgBoxParms& parms);
// The system box's buttons by the style's low nibble; empty for a style it lacks.
std::vector<ui::Button> systemBoxButtons(int style);
// Styles whose buttons offer no way out (no Cancel-like button): Escape and the
// window's Close do nothing.
bool msgBoxCloseDisabled(int style);
// The request that the own dialog shows for this block.
ui::MessageRequest msgBoxDialogRequest(const MsgBoxParms& parms);
// The name of the trace frame each box opens: "Text: " and 50 characters.
std::string msgBoxFrameName(const std::string& text);

// Where answers kept "for good" are stored: the current user's profile text,
// section key 1, entry key 2.
class MsgBoxAnswerStore {
public:
    virtual ~MsgBoxAnswerStore() = default;
    // The entry's value; nothing when it is absent or the store cannot be read.
    virtual std::optional<std::string> read(const std::string& section, const std::string& entry) = 0;
    // False when the value could not be stored.
    virtual bool write(const std::string& section, const std::string& entry, const std::string& value) = 0;
};

// Keeps the answers in memory, per user (gvUserId), for the life of the process.
class MemoryAnswerStore : public MsgBoxAnswerStore {
public:
    std::optional<std::string> read(const std::string& section, const std::string& entry) override;
    bool write(const std::string& section, const std::string& entry, const std::string& value) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// Installs the lasting store (not owned); null restores the in-memory one.
void setMsgBoxAnswerStore(MsgBoxAnswerStore* store);
MsgBoxAnswerStore& msgBoxAnswerStore();
// The session's remembered answer ("SHOW", "HIDE" or "" when none).
std::string msgBoxSessionAnswer(const std::string& key1, const std::string& key2);
// Forgets the session's answers, as a new session starts with none.
void clearMsgBoxSessionAnswers();

// Tells whether an engine transaction is open while transactions go through a
// database server; installed by the record layer. The timed box then counts down
// even when only counting while busy.
void setServerTransactionProbe(std::function<bool()> probe);
// Whether a timed box of this block starts its count-down when it opens.
bool timedBoxCountsDown(const MsgBoxParms& parms);

// The timed box's count-down, run by its 300 ms timer; time from platform::clock().
class TimeoutCountDown {
public:
    TimeoutCountDown(int countDownDelay, int timeout, std::string defaultCaption);

    void start();  // notes the start tick
    void stop();   // no further count-down
    bool running() const { return running_; }

    struct Step {
        bool captionChanged = false;
        std::string caption;  // the default button's caption now
        bool press = false;   // press the default button
    };
    Step onTimer();

    static constexpr int kTimerMs = 300;

private:
    int delay_;
    int timeout_;
    std::string caption_;
    std::string shown_;
    uint32_t startTick_ = 0;
    bool running_ = false;
};

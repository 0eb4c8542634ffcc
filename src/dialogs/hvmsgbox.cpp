/*
 * Decides the caption, icon, buttons and default of a message box, hands the finished request to
 * the installed ui::Interaction and returns the result of the button pressed. A call enters
 * through MsgBox or a direct form, has its default button settled by checkDefBtn, and goes on to
 * the system box or to the path shared by the own dialogs. That path first looks for a remembered
 * answer, and a hidden box returns at once without being shown. Answers live in a session map or
 * in the lasting store. The timed box's count-down is a separate object, advanced by timer calls.
 */
#include "dialogs/hvmsgbox.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/clock.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace hv;

namespace {

// Default-button bits by button number 1 to 8.
constexpr int kDefaultBits[8] = {0x000, 0x100, 0x200, 0x300, 0xC00, 0xD00, 0xE00, 0xF00};

std::string applicationName() { return getProgramName(); }

// The process already runs with every right: the shield would promise nothing.
bool runningElevated() { return ::geteuid() == 0; }

// Guards the map below; whoever calls sessionAnswers() must hold it for as long as the reference
// is used.
std::mutex sessionMutex;
std::map<std::string, std::string>& sessionAnswers() {
    static std::map<std::string, std::string> answers;
    return answers;
}

MemoryAnswerStore& builtInStore() {
    static MemoryAnswerStore store;
    return store;
}
// Null means that no store is installed and builtInStore() serves instead.
std::atomic<MsgBoxAnswerStore*> installedStore{nullptr};

std::mutex probeMutex;
std::function<bool()>& serverTransactionProbe() {
    static std::function<bool()> probe;
    return probe;
}

// The whole icon nibble is compared, so a combined value such as 0x50 matches no case and gives no
// icon.
int iconOf(int style) {
    switch (style & MB_ICONMASK) {
        case 0x10:
            return ui::IconStop;
        case 0x20:
            return ui::IconQuestion;
        case 0x30:
            return ui::IconExclamation;
        case 0x40:
            return ui::IconInformation;
        default:
            return ui::IconNone;
    }
}

// The answer is kept when the box offered its check box: SHOW unless the user
// ticked it. Lasting answers are not written while the engine's rebuild
// callback runs, as the user file cannot be touched then.
void storeAnswer(const MsgBoxParms& p, bool showNextTime) {
    // SHOW is written as well as HIDE, so a later answer replaces an earlier one under the same
    // keys.
    const std::string value = showNextTime ? "SHOW" : "HIDE";
    if (p.thisSessionOnly) {
        std::lock_guard lock(sessionMutex);
        sessionAnswers()[p.key1 + p.key2] = value;
    } else if (!gv->gvInProgressTimer.load()) {
        msgBoxAnswerStore().write(p.key1, p.key2, value);
    }
}

// The frame around every own dialog: the caption, then the dialog, then the
// remembered answer.
int runOwnDialog(MsgBoxParms p, int hiddenResult, bool timed) {
    // The block is a by-value copy, so filling in the caption does not reach the caller.
    if (p.caption.empty()) p.caption = applicationName();
    // This has to come before the request is built and shown: a hidden box returns its substitute
    // result and leaves the stored answer as it was.
    if (checkHideMsg(p)) return hiddenResult;
    ui::MessageRequest request = msgBoxDialogRequest(p);
    if (timed) {
        request.kind = ui::MessageRequest::TimedBox;
        request.timerRunning = timedBoxCountsDown(p);
    }
    ui::MessageAnswer answer = ui::interaction().showMessage(request);
    // Saved only after the box has closed, since the state of the check box comes with the answer.
    if (p.offerAgain) storeAnswer(p, !answer.checkBoxChecked);
    return answer.result;
}

// Builds the request for the system box. It neither reads nor stores remembered answers, and help
// and shield settings of the block are not passed on.
int runSystemBox(MsgBoxParms p) {
    p.style |= MB_TASKMODAL;
    if (p.caption.empty()) p.caption = applicationName();
    ui::MessageRequest request;
    request.kind = ui::MessageRequest::SystemBox;
    request.text = p.text;
    request.caption = p.caption;
    request.style = p.style;
    request.icon = iconOf(p.style);
    request.buttons = systemBoxButtons(p.style);
    if (request.buttons.empty()) return 0;  // the system refuses a style it does not know
    // The default comes from the style bits here: 0x200 / 0x100 + 1 gives button 3. Bits from
    // 0xC00 up mean buttons 5 to 8, which no system box has, so they fall back to button 1.
    const int bits = p.style & MB_DEFMASK;
    request.defaultButton = bits <= 0x300 ? bits / 0x100 + 1 : 1;
    // A default beyond the buttons also becomes the first one, for example button 3 on a Yes/No
    // box.
    if (request.defaultButton > int(request.buttons.size())) request.defaultButton = 1;
    // Escape leaves a box with a Cancel button as Cancel, and an OK-only box as OK.
    const int type = p.style & MB_TYPEMASK;
    request.closeDisabled = type == MB_ABORTRETRYIGNORE || type == MB_YESNO;
    request.escapeResult = type == MB_OK ? ui::IDOK : ui::IDCANCEL;
    // Only a box with an icon beeps, whereas the own dialog asks for a beep each time.
    request.beep = request.icon != ui::IconNone;
    request.owner = p.ownerWindow ? p.ownerWindow : p.ownerHandle;
    return ui::interaction().showMessage(request).result;
}

// A block of another kind, a negative delay or a time-out shorter than the delay is answered with
// Cancel before anything is shown. Equal values pass: with both at 30 the caption first changes at
// the moment of the press.
int runTimed(const MsgBoxParms& p) {
    if (p.kind != MsgBoxParms::TimedBox || p.countDownDelay < 0 || p.timeout < p.countDownDelay)
        return ui::IDCANCEL;
    return runOwnDialog(p, getDefaultReturn(p), true);
}

// The keys are prefixed before they are used, and the program code keeps the answers of different
// programs apart. Key1 "A" and key2 "B" are kept under "XMSG1_", the code, "_A" and "XMSG2_B", so
// a lookup through msgBoxSessionAnswer needs these long forms. The result -1 sets a hidden box
// apart from one that was answered.
int runX(MsgBoxParms p) {
    p.key1 = "XMSG1_" + getProgramCode() + "_" + p.key1;
    p.key2 = "XMSG2_" + p.key2;
    return runOwnDialog(p, -1, false);
}

int dispatch(const MsgBoxParms& given) {
    MsgBoxParms p = given;
    // Must run before the switch: the system box reads the style bits, while the own dialogs and
    // getDefaultReturn read the button number.
    p.checkDefBtn();
    switch (p.kind) {
        case MsgBoxParms::SystemBox:
            return runSystemBox(p);
        case MsgBoxParms::NoShowAgainBox:
            return runX(p);
        case MsgBoxParms::OwnDialog:
            return runOwnDialog(p, getDefaultReturn(p), false);
        case MsgBoxParms::TimedBox:
            return runTimed(p);
        default:
            return ui::IDCANCEL;
    }
}

}  // namespace

MsgBoxParms::MsgBoxParms(int kind_, const std::string& text_, int style_, const std::string& caption_)
    : kind(kind_), text(text_), caption(caption_), style(style_) {}

MsgBoxParms::MsgBoxParms(const std::string& key1_, const std::string& key2_, bool thisSessionOnly_,
                         const std::string& text_, int style_, const std::string& caption_)
    : kind(NoShowAgainBox),
      text(text_),
      caption(caption_),
      style(style_),
      offerAgain(true),
      thisSessionOnly(thisSessionOnly_),
      key1(key1_),
      key2(key2_) {}

// Whichever side was set fills in the other. Number 2 with no bits adds 0x100 to the style, and
// bits 0xC00 with number 1 give number 5. When the bits are set and the number is not 1, both stay
// as they are, and so does a bit pattern that is not in the table.
void MsgBoxParms::checkDefBtn() {
    const int bits = style & MB_DEFMASK;
    if (bits == 0) {
        if (defaultButton >= 1 && defaultButton <= 8) style |= kDefaultBits[defaultButton - 1];
    } else if (defaultButton == 1) {
        for (int n = 0; n < 8; ++n)
            if (kDefaultBits[n] == bits) defaultButton = n + 1;
    }
}

std::string msgBoxFrameName(const std::string& text) { return "Text: " + text.substr(0, 50); }

int MsgBox(const MsgBoxParms& parms) {
    // Kept in a local so that the pointer given to the trace stays valid until the box is
    // answered.
    const std::string name = msgBoxFrameName(parms.text);
    HV_TRACE(name.c_str());
    return dispatch(parms);
}

int MsgBox(const std::string& text, int style, const std::string& caption) {
    return MsgBox(MsgBoxParms(MsgBoxParms::SystemBox, text, style, caption));
}

int MsgBox(const void* owner, const std::string& text, int style, const std::string& caption) {
    MsgBoxParms p(MsgBoxParms::SystemBox, text, style, caption);
    p.ownerWindow = owner;
    return MsgBox(p);
}

bool confirmMsg(const std::string& text, const std::string& caption, bool defaultNo) {
    return confirmMsg(nullptr, text, caption, defaultNo);
}

bool confirmMsg(const void* owner, const std::string& text, const std::string& caption, bool defaultNo) {
    MsgBoxParms p(MsgBoxParms::SystemBox, text, MB_YESNO | MB_ICONQUESTION, caption);
    p.ownerWindow = owner;
    // checkDefBtn later turns number 2 into the style bit 0x100, which runSystemBox reads back as
    // button 2, the No button.
    if (defaultNo) p.defaultButton = 2;
    return MsgBox(p) == ui::IDYES;
}

// The help topic is offered through the title bar, because helpAsButton stays 0. If the style has
// default-button bits too, a defaultButton other than 1 wins, as the own dialog goes by the
// number.
int MsgBoxEx(const std::string& text, int style, const std::string& caption, int helpId, int defaultButton) {
    MsgBoxParms p(MsgBoxParms::OwnDialog, text, style, caption);
    p.helpId = helpId;
    p.defaultButton = defaultButton;
    return MsgBox(p);
}

void PostMessageBox(const void* window, const MsgBoxParms& parms) {
    // The closure runs after this call has returned, so it captures the block by value. The owner
    // is copied only as a pointer, and the answer of the box is dropped.
    MsgBoxParms copy = parms;
    if (window) copy.ownerWindow = window;
    ui::interaction().post([copy] { MsgBox(copy); });
}

// Shows the own dialog whatever the kind in the block says; kind is not looked at on this path.
int msgBoxDialog(const MsgBoxParms& parms) {
    const std::string name = msgBoxFrameName(parms.text);
    HV_TRACE(name.c_str());
    MsgBoxParms p = parms;
    p.checkDefBtn();
    return runOwnDialog(p, getDefaultReturn(p), false);
}

int xMsgBox(const MsgBoxParms& parms) {
    const std::string name = msgBoxFrameName(parms.text);
    HV_TRACE(name.c_str());
    MsgBoxParms p = parms;
    p.checkDefBtn();
    return runX(p);
}

int timeoutMsgBox(const MsgBoxParms& parms) {
    const std::string name = msgBoxFrameName(parms.text);
    HV_TRACE(name.c_str());
    MsgBoxParms p = parms;
    p.checkDefBtn();
    return runTimed(p);
}

// A box can be hidden only if it offers the check box and has both keys. A missing answer counts
// as SHOW.
bool checkHideMsg(const MsgBoxParms& p) {
    if (!p.offerAgain || p.key1.empty() || p.key2.empty()) return false;
    if (p.thisSessionOnly) return msgBoxSessionAnswer(p.key1, p.key2) == "HIDE";
    // During the rebuild callback the lasting store is not read either, so a box that is hidden
    // for good appears again for that time. Session answers are not affected.
    if (gv->gvInProgressTimer.load()) return false;
    std::optional<std::string> value = msgBoxAnswerStore().read(p.key1, p.key2);
    // The profile entry is read into four characters.
    return value && value->substr(0, 4) == "HIDE";
}

// Works from the button number alone, so checkDefBtn must have run if the default was given as
// style bits. On a Yes/No box number 2 gives IDNO, and number 3 gives IDCANCEL because there is no
// third button.
int getDefaultReturn(const MsgBoxParms& p) {
    const std::vector<ui::Button> buttons = msgBoxButtons(p);
    if (p.defaultButton < 1 || p.defaultButton > 8) return ui::IDCANCEL;
    if (size_t(p.defaultButton) > buttons.size()) return ui::IDCANCEL;
    return buttons[size_t(p.defaultButton - 1)].result;
}

// The order is part of the contract: defaultButton and shieldButtons count positions in this list
// from 1, so moving a button changes what existing callers get.
std::vector<ui::Button> msgBoxButtons(const MsgBoxParms& p) {
    using B = ui::Button;
    std::vector<B> buttons;
    switch (p.style & MB_TYPEMASK) {
        case 0:
            buttons = {B{"&OK", ui::IDOK}};
            break;
        case 1:
            buttons = {B{"&OK", ui::IDOK}, B{"&Cancel", ui::IDCANCEL}};
            break;
        case 2:
            buttons = {B{"&Abort", ui::IDABORT}, B{"&Retry", ui::IDRETRY}, B{"&Ignore", ui::IDIGNORE}};
            break;
        case 3:
            buttons = {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}, B{"&Cancel", ui::IDCANCEL}};
            break;
        case 4:
            buttons = {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}};
            break;
        case 5:
            buttons = {B{"&Retry", ui::IDRETRY}, B{"&Cancel", ui::IDCANCEL}};
            break;
        case 10:
            buttons = {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}, B{"&Create", ui::IDCREATE}};
            break;
        case 11:
            buttons = {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}, B{"&Create", ui::IDCREATE},
                       B{"Cancel", ui::IDCANCEL}};
            break;
        case 12:
            buttons = {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}, B{"Yes To &All", ui::IDYESTOALL},
                       B{"No &To All", ui::IDNOTOALL}};
            break;
        case 13:
            buttons = {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}, B{"&Cancel", ui::IDCANCEL},
                       B{"Yes To &All", ui::IDYESTOALL}, B{"No &To All", ui::IDNOTOALL}};
            break;
        case 14:
            buttons = {B{"&Yes", ui::IDYES},           B{"&No", ui::IDNO},
                       B{"&Create New", ui::IDCREATE}, B{"Yes To &All", ui::IDYESTOALL},
                       B{"No &To All", ui::IDNOTOALL}, B{"C&reate New All", ui::IDCREATENEWALL}};
            break;
        case 15:
            buttons = {B{"&Yes", ui::IDYES},
                       B{"&No", ui::IDNO},
                       B{"&Create New", ui::IDCREATE},
                       B{"Cancel", ui::IDCANCEL},
                       B{"Yes To &All", ui::IDYESTOALL},
                       B{"No &To All", ui::IDNOTOALL},
                       B{"C&reate New All", ui::IDCREATENEWALL}};
            break;
        default:
            // Styles 6 to 9 have no set of their own here; a single button without a caption still
            // gives the box a Cancel result.
            buttons = {B{"", ui::IDCANCEL}};
            break;  // 6 to 9
    }
    // Appended last so that the numbers of the other buttons do not shift. It can be the default
    // itself: with an OK box it is button 2.
    if (p.helpId != 0 && p.helpAsButton) buttons.push_back(B{"&Help", ui::IDHELP});
    return buttons;
}

std::vector<ui::Button> systemBoxButtons(int style) {
    using B = ui::Button;
    switch (style & MB_TYPEMASK) {
        case 0:
            return {B{"OK", ui::IDOK}};
        case 1:
            return {B{"OK", ui::IDOK}, B{"Cancel", ui::IDCANCEL}};
        case 2:
            return {B{"&Abort", ui::IDABORT}, B{"&Retry", ui::IDRETRY}, B{"&Ignore", ui::IDIGNORE}};
        case 3:
            return {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}, B{"Cancel", ui::IDCANCEL}};
        case 4:
            return {B{"&Yes", ui::IDYES}, B{"&No", ui::IDNO}};
        case 5:
            return {B{"&Retry", ui::IDRETRY}, B{"Cancel", ui::IDCANCEL}};
        case 6:
            return {B{"Cancel", ui::IDCANCEL}, B{"&Try Again", IDTRYAGAIN}, B{"&Continue", IDCONTINUE}};
        default:
            return {};
    }
}

// The listed styles are exactly those for which msgBoxButtons supplies no IDCANCEL button; a new
// button set has to be entered in both places.
bool msgBoxCloseDisabled(int style) {
    switch (style & MB_TYPEMASK) {
        case 2:
        case 4:
        case 10:
        case 12:
        case 14:
            return true;
        default:
            return false;
    }
}

ui::MessageRequest msgBoxDialogRequest(const MsgBoxParms& p) {
    ui::MessageRequest r;
    r.kind = ui::MessageRequest::OwnDialog;
    r.text = p.text;
    // Repeated from runOwnDialog because this function can also be called directly with an empty
    // caption.
    r.caption = p.caption.empty() ? applicationName() : p.caption;
    r.style = p.style;
    if (p.noIcon) {
        r.icon = ui::IconNone;
    } else {
        r.icon = iconOf(p.style);
        // A style without an icon shows the program's icon; only noIcon leaves the box without
        // one.
        if (r.icon == ui::IconNone) r.icon = ui::IconProgram;
    }
    r.buttons = msgBoxButtons(p);
    if (!runningElevated()) {
        // Shield numbers that match no button of this box are ignored.
        for (int n : p.shieldButtons)
            if (n >= 1 && size_t(n) <= r.buttons.size()) r.buttons[size_t(n - 1)].shield = true;
    }
    // A default number beyond the buttons leaves the box without a default.
    r.defaultButton = p.defaultButton;
    r.checkBox = p.offerAgain;
    r.sessionOnly = p.offerAgain && p.thisSessionOnly;
    r.checkBoxText = r.sessionOnly ? "&Do not show again this session." : "&Do not show again.";
    r.helpId = p.helpId;
    // Help appears either in the title bar or as a push button, not both.
    r.contextHelp = p.helpId != 0 && !p.helpAsButton;
    r.beep = true;
    r.closeDisabled = msgBoxCloseDisabled(p.style);
    // An OK-only own dialog gives Cancel on Escape, whereas the system box gives OK there.
    r.escapeResult = ui::IDCANCEL;
    r.countDownDelay = p.countDownDelay;
    r.timeout = p.timeout;
    r.owner = p.ownerWindow ? p.ownerWindow : p.ownerHandle;
    return r;
}

std::optional<std::string> MemoryAnswerStore::read(const std::string& section, const std::string& entry) {
    std::lock_guard lock(mutex_);
    // The line breaks keep the parts of the key apart, so section "ab" with entry "c" differs from
    // "a" with "bc". The current user leads the key, so a change of user brings up another set of
    // answers.
    auto it = values_.find(gv->gvUserId + '\n' + section + '\n' + entry);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool MemoryAnswerStore::write(const std::string& section, const std::string& entry,
                              const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[gv->gvUserId + '\n' + section + '\n' + entry] = value;
    return true;
}

// Only the pointer is exchanged. Answers already given stay in the store that received them, and
// an installed store must outlive its use.
void setMsgBoxAnswerStore(MsgBoxAnswerStore* store) { installedStore.store(store); }

MsgBoxAnswerStore& msgBoxAnswerStore() {
    // Loaded once into a local, so the null test and the use see the same store even if another
    // thread installs a different one in between.
    MsgBoxAnswerStore* store = installedStore.load();
    return store ? *store : builtInStore();
}

std::string msgBoxSessionAnswer(const std::string& key1, const std::string& key2) {
    std::lock_guard lock(sessionMutex);
    // Looked up with find, so that asking does not create an empty entry. The text is returned as
    // a copy, made while the lock is held.
    auto it = sessionAnswers().find(key1 + key2);
    return it == sessionAnswers().end() ? std::string() : it->second;
}

void clearMsgBoxSessionAnswers() {
    std::lock_guard lock(sessionMutex);
    sessionAnswers().clear();
}

void setServerTransactionProbe(std::function<bool()> probe) {
    std::lock_guard lock(probeMutex);
    serverTransactionProbe() = std::move(probe);
}

// The count-down runs if the block does not ask for busy-only counting, or if this thread holds
// record or file locks, or if the probe reports an open transaction. Without a probe the last test
// is false.
bool timedBoxCountsDown(const MsgBoxParms& p) {
    if (!p.countOnlyWhileBusy) return true;
    const GlobalVarsThreadHV* thread = getThreadGlobals();
    if (thread->recordLocksHeld != 0 || thread->fileLocksHeld != 0) return true;
    std::function<bool()> probe;
    {
        // The probe is copied under the lock and called after it is released, so a slow probe, or
        // one that installs another, does not block on this mutex.
        std::lock_guard lock(probeMutex);
        probe = serverTransactionProbe();
    }
    return probe && probe();
}

// shown_ copies caption_, not the parameter, which has been moved from by then. This relies on
// caption_ being declared before shown_ in the class.
TimeoutCountDown::TimeoutCountDown(int countDownDelay, int timeout, std::string defaultCaption)
    : delay_(countDownDelay), timeout_(timeout), caption_(std::move(defaultCaption)), shown_(caption_) {}

void TimeoutCountDown::start() {
    startTick_ = platform::clock().tickCount();
    running_ = true;
}

void TimeoutCountDown::stop() { running_ = false; }

// Called for each timer tick; the caller applies the step that it returns. While stopped, it
// reports the current caption and no press.
TimeoutCountDown::Step TimeoutCountDown::onTimer() {
    Step step;
    step.caption = shown_;
    if (!running_) return step;
    const uint32_t now = platform::clock().tickCount();
    if (now < startTick_) startTick_ = 0;
    // Ticks are milliseconds, and the division drops the fraction: 12,400 ms count as 12 seconds.
    const int elapsed = int((now - startTick_) / 1000);
    if (elapsed >= delay_) {
        char text[32];
        // With delay 10 and time-out 30, the caption "&OK" stays plain up to second 9, reads "&OK
        // (20)" at second 10 and "&OK (18)" at second 12.
        std::snprintf(text, sizeof text, " (%d)", timeout_ - elapsed);
        std::string caption = caption_ + text;
        // At 300 ms per tick several calls fall within the same second; comparing with the last
        // caption reports a change only once.
        if (caption != shown_) {
            shown_ = caption;
            step.captionChanged = true;
            step.caption = caption;
        }
    }
    // Reported again on each later tick until stop() is called, so the caller should stop the
    // count-down once it has pressed the button.
    if (elapsed >= timeout_) step.press = true;
    return step;
}

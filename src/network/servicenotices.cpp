/*
 * Turns the service's orders and notices, which arrive on the receiver thread, into log lines and
 * work queued for the user-interface thread. The host is looked up when the work runs, and without
 * one the text goes to the log instead. Queued work may outlive the object that queued it, so it
 * carries copies of its texts and, for the transaction time-out, a share of the state that the
 * destructor clears.
 */
#include "network/servicenotices.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "network/connector.h"
#include "network/netmsgs.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

namespace {

std::atomic<NoticeHost*> gHost{nullptr};
std::atomic<int32_t> gReaperLastKind{-1};

constexpr const char* kService = "The HVI Davarore Service";

}  // namespace

NoticeHost* setNoticeHost(NoticeHost* host) { return gHost.exchange(host); }
NoticeHost* noticeHost() { return gHost.load(); }

// True means queued, not shown: a host removed before the work runs leads to the log line as well.
// The text is copied into the closure because the caller's string may be gone by then.
bool postToNoticeHost(std::function<void(NoticeHost&)> work, const std::string& unhandledLog) {
    const bool posted = ui::interaction().post([work = std::move(work), unhandledLog] {
        if (NoticeHost* host = noticeHost())
            work(*host);
        else
            netLog(unhandledLog, kNoticeLogLabel);
    });
    if (!posted) netLog(unhandledLog, kNoticeLogLabel);
    return posted;
}

// ---------------------------------------------------------------------------

ReaperCommand readReaperCommand(const ProtocolMsg& msg) {
    ReaperCommand c;
    c.kind = msg.getNum(0);
    c.minutes = msg.getNum(1);
    c.userId = msg.getStr(0);
    c.reason = msg.getStr(1);
    return c;
}

// Counting in milliseconds lets the date roll over: 12-31-2023, 23:50:00 plus 20 minutes gives
// 01-01-2024, 00:10:00. minutes is widened first, since 35792 minutes in milliseconds already
// exceed a signed 32-bit number.
std::string reaperLogoffTime(const platform::LocalTime& now, int32_t minutes) {
    const int64_t ms = (platform::daysFromCivil(now.year, now.month, now.day) * 86400 + now.hour * 3600 +
                        now.minute * 60 + now.second) *
                           1000 +
                       int64_t(minutes) * 60000;
    const platform::LocalTime t = platform::civilFromMs(ms);
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d, %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                  t.minute, t.second);
    return text;
}

std::string reaperNoticeText(const ReaperCommand& command, const platform::LocalTime& now) {
    const std::string user = command.userId.empty() ? std::string("this user") : "user " + command.userId;
    switch (command.kind) {
        case kReaperLogoff: {
            std::string text = std::string(kService) + " will log " + user + " off at " +
                               reaperLogoffTime(now, command.minutes) + ".";
            if (!command.reason.empty()) text += "\n\nReason: " + command.reason;
            return text + "\n\nPlease finish the work in progress and close the program before then.";
        }
        case kReaperCancel:
            return std::string(kService) + " has cancelled the log-off of " + user + ".";
        case kReaperReset:
            return std::string(kService) + " has reset the program run of " + user + ".";
        // The empty text makes handleReaperWarning() log the notice without showing it.
        default:
            return {};
    }
}

int32_t reaperLastKind() { return gReaperLastKind.load(); }
void resetReaperState() { gReaperLastKind = -1; }

void handleReaperWarning(const ProtocolMsg* command) {
    // The terminate tool is never started here, so there is none to end.
    if (!command) return;
    const ReaperCommand c = readReaperCommand(*command);
    // Stored before the kind is judged, so an unknown kind is remembered too.
    gReaperLastKind = c.kind;
    // Built on arrival, because the minutes count from now and a notice shown later must still
    // name the same time.
    const std::string text = reaperNoticeText(c, platform::clock().localTime());
    netLog("Reaper notice kind " + std::to_string(c.kind) + " for " + c.userId +
               (text.empty() ? std::string(" (nothing to show)") : ": " + text),
           kNoticeLogLabel);
    if (text.empty()) return;
    postToNoticeHost([text](NoticeHost& host) { host.showNotice(text); }, "Reaper notice not shown: " + text);
}

// ---------------------------------------------------------------------------

struct ServiceNotices::Shared {
    std::mutex mutex;
    std::function<bool()> protectionGranted;
};

ServiceNotices::ServiceNotices(std::function<bool()> protectionGranted)
    : shared_(std::make_shared<Shared>()) {
    shared_->protectionGranted = std::move(protectionGranted);
}

// Waits for a running protectionGranted call to end; work still queued then finds an empty
// function and counts as not granted. The object must not be destroyed from inside that call,
// which would lock the mutex twice on one thread.
ServiceNotices::~ServiceNotices() {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->protectionGranted = nullptr;
}

std::string exitNoticeText(bool afterConversion) {
    if (afterConversion)
        return std::string(kService) +
               " asked this program to close while the conversion was running. The conversion has finished; "
               "the program closes now.";
    return std::string(kService) + " has asked this program to close. The program closes now.";
}

void ServiceNotices::onEndProcess() {
    netLog("Exit order received: the program closes when the conversion allows it", kNoticeLogLabel);
    postToNoticeHost(
        [](NoticeHost& host) {
            // The conversion is asked about when the work runs, not when the order came. The
            // notice goes first, since the close request may end the program at once.
            host.showNotice(exitNoticeText(host.conversionRunning()));
            host.closeWhenAllowed();
        },
        "Exit order ignored: there is no program window to close");
}

void ServiceNotices::onTransactionTimeout() {
    std::shared_ptr<Shared> shared = shared_;
    const bool posted = ui::interaction().post([shared] {
        bool granted = false;
        {
            // The inner scope releases the mutex before the error is raised, so the handler does
            // not run with it held.
            std::lock_guard<std::mutex> guard(shared->mutex);
            granted = shared->protectionGranted && shared->protectionGranted();
        }
        if (!granted) {
            netLog("Transaction time-out order ignored: no transaction protection is held", kNoticeLogLabel);
            return;
        }
        setErrorSourceFile("hvchannel");
        errorHandlerBase(hverr::ERR_TRANS_TIMEOUT, 0, "", true);
    });
    if (!posted) netLog("Transaction time-out order ignored: no user-interface thread", kNoticeLogLabel);
}

void ServiceNotices::onReaperNotice(const ProtocolMsg& command) { handleReaperWarning(&command); }

// ---------------------------------------------------------------------------

std::string lockoutRequestText(const std::string& targetList, const std::string& userId,
                               const std::string& activity) {
    // Just the exact list "*|" asks for a full exit; "AB|CD|" asks those users to finish tasks.
    const char* request = targetList == "*|" ? " has requested that you exit the software completely so that "
                                             : " has requested that you finish one or more tasks so that ";
    return targetList + userId + request + activity + " can be performed.";
}

// Searches backwards from the request phrase, so a bar inside the activity does not cut the text:
// "AB|CD|EF has requested that you ..." becomes "EF has requested that you ...". Without the
// phrase or a bar the whole text is returned.
std::string lockoutNoticeShown(const std::string& text) {
    const size_t asked = text.find(" has requested that you ");
    if (asked == std::string::npos) return text;
    const size_t bar = text.rfind('|', asked);
    return bar == std::string::npos ? text : text.substr(bar + 1);
}

bool postLockoutNotice(const std::string& text) {
    const std::string shown = lockoutNoticeShown(text);
    // The log line keeps the target list that the shown text leaves out.
    return postToNoticeHost([shown](NoticeHost& host) { host.showNotice(shown); },
                            "Lock-out notice not shown: " + text);
}

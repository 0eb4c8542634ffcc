// What the server service's orders and notices do in this program.
//
// The service is not authenticated: the connection carries no credential that
// the installation gave it, only a handshake code, so whoever answers on its
// address could send these orders. A peer's word therefore never ends, kills
// or starts a process here:
// - the exit order (7100) becomes a close request on the user-interface
//   thread, with the reason shown; a running conversion finishes first;
// - the transaction time-out order (7101) is fatal (5220) only while the
//   service has granted this client a transaction protection, and is raised on
//   the user-interface thread; otherwise it is logged;
// - a reaper notice (7102) is logged and shown; the terminate tool
//   "hvterm.exe" is never started or ended;
// - a lock-out notice's text is shown on the user-interface thread.
// The application says whether a conversion runs, closes when allowed and
// shows notices (after the run when one goes on) through a NoticeHost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "network/chnlendpoint.h"
#include "platform/clock.h"

// The application's side of the notices; called on the user-interface thread only.
class NoticeHost {
public:
    virtual ~NoticeHost() = default;
    virtual bool conversionRunning() = 0;
    // Closes the program now, or once the running conversion has ended.
    virtual void closeWhenAllowed() = 0;
    // Shows a notice to the user; one that comes during a conversion waits for its end.
    virtual void showNotice(const std::string& text) = 0;
};
// Installs the program's host (not owned; null: none) and returns the previous one.
NoticeHost* setNoticeHost(NoticeHost* host);
NoticeHost* noticeHost();

// Queues work for the user-interface thread that needs the host; without a
// host when it runs (or without a user-interface thread) the text is logged
// under the label instead. False when nothing could be queued.
bool postToNoticeHost(std::function<void(NoticeHost&)> work, const std::string& unhandledLog);

// The notices' own lines of the connection log.
inline constexpr const char* kNoticeLogLabel = "ServiceNotices";

// ---------------------------------------------------------------------------
// Reaper notices: the service's warning that a user is to be logged off.

inline constexpr int32_t kReaperLogoff = 0;
inline constexpr int32_t kReaperCancel = 1;
inline constexpr int32_t kReaperReset = 2;

struct ReaperCommand {
    int32_t kind = -1;
    int32_t minutes = 0;  // until the log-off (log-off warnings)
    std::string userId;
    std::string reason;  // log-off warnings
};
// The command's members: num 0 kind, num 1 minutes, str 0 user id, str 1 reason.
ReaperCommand readReaperCommand(const ProtocolMsg& msg);
// The local time some minutes after now, as "%m-%d-%Y, %H:%M:%S".
std::string reaperLogoffTime(const platform::LocalTime& now, int32_t minutes);
// What the user is told; empty for a kind that means nothing here.
std::string reaperNoticeText(const ReaperCommand& command, const platform::LocalTime& now);

// A reaper notice from the service, on the receiver thread (null at the
// client's end, which has no process to end: none was started). The notice is
// logged and shown.
void handleReaperWarning(const ProtocolMsg* command);
// The kind of the last reaper notice; -1 before the first.
int32_t reaperLastKind();
// Back to -1 (tests).
void resetReaperState();

// ---------------------------------------------------------------------------
// The service's orders outside every channel, as the channel receiver passes
// them on (on its own thread).

class ServiceNotices : public ServerCommandHandler {
public:
    // protectionGranted is asked on the user-interface thread: whether the
    // service holds a transaction protection granted to this client.
    explicit ServiceNotices(std::function<bool()> protectionGranted);
    // Orders still queued for the user-interface thread then do nothing.
    ~ServiceNotices() override;
    ServiceNotices(const ServiceNotices&) = delete;
    ServiceNotices& operator=(const ServiceNotices&) = delete;

    // 7100: the service asks this program to end.
    void onEndProcess() override;
    // 7101: the service reports that this client's transaction timed out.
    void onTransactionTimeout() override;
    // 7102: a reaper notice.
    void onReaperNotice(const ProtocolMsg& command) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The texts the user sees when the service asks the program to end.
std::string exitNoticeText(bool afterConversion);

// ---------------------------------------------------------------------------
// Lock-out notices from other users.

// The notice this program's user sends to ask others to make way for an
// activity: the target list ("*|" for everybody, else an entry per user, each
// ending in a vertical bar), then the sender's user id and the request.
std::string lockoutRequestText(const std::string& targetList, const std::string& userId,
                               const std::string& activity);
// The part of a lock-out notice the user reads: the notice starts with the
// list of users it was meant for (ending in a vertical bar), which is left out.
std::string lockoutNoticeShown(const std::string& text);
// Hands a received lock-out notice to the user-interface thread; false when
// there is none to post to (the notice is then only logged).
bool postLockoutNotice(const std::string& text);

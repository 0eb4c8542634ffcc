// The install-monitor client's broadcasts, lock-out notices and notice bees.
#include "network/instmonnotify.h"

#include <memory>

#include "network/broadcast.h"
#include "network/instmonclient.h"
#include "network/noticebees.h"
#include "network/workerbee.h"
#include "runtime/globals.h"

namespace {

// What the notice bees reach of the client.
class ClientNoticeLink : public NoticeBeeClient {
public:
    explicit ClientNoticeLink(InstallationMonitorClient& client) : client_(client) {}
    void sendBroadcastAck(int32_t broadcastNo) override { client_.sendBroadcastAck(broadcastNo); }
    NetSharedTable& netSharedTable() override { return client_.netSharedTable(); }
    uint32_t watcherBee(const std::string& group) override {
        const auto& watchers = client_.watcherBees();
        const auto it = watchers.find(group);
        // A missing group and a stored number of zero or less both come back as 0: -1 gives 0, 7
        // gives 7. The test also keeps the cast from turning a negative number into a huge one.
        return it == watchers.end() || it->second <= 0 ? 0 : uint32_t(it->second);
    }
    HvBeeHive* watcherHive() override { return client_.watcherHive(); }

private:
    InstallationMonitorClient& client_;
};

}  // namespace

int32_t InstallationMonitorClient::openBroadcastChannel() { return openChannel(new BroadcastProc); }

void InstallationMonitorClient::broadcast(int32_t broadcastChannel, int32_t receiversChannel, bool flag1,
                                          bool flag2, BroadcastFilter* filter, BroadcastMsgBase* message) {
    // The message travels on the sender's own channel, while receiversChannel rides inside it as
    // the number the broadcast is meant for.
    sendMsg(broadcastChannel, new BeginBroadcastObjectMsg(receiversChannel, flag1, flag2, filter, message));
}

void InstallationMonitorClient::closeBroadcastChannel(int32_t channelNo) { closeChannel(channelNo); }

void InstallationMonitorClient::sendBroadcastAck(int32_t broadcastNo) {
    sendMsg(channelNo_broadcastAckProc, new BroadcastAckMsg(broadcastNo));
}

void InstallationMonitorClient::notifyLockout(const std::string& targetList, const std::string& activity) {
    const int32_t channelNo = openBroadcastChannel();
    // Without a connection there is nobody to tell.
    if (channelNo < 0) return;
    const std::string& user = gv->gvUserId;
    // The receivers' number is the one makeNoticeBee answers with a NotifyLockoutMessageBee;
    // channelNo serves this one sending and is closed right after it.
    broadcast(channelNo, noticechannel::lockout, false, true, new BroadcastFilter,
              new SimpleBroadcastMsg(user, lockoutRequestText(targetList, user, activity)));
    closeBroadcastChannel(channelNo);
}

HvWorkerBee* InstallationMonitorClient::makeNoticeBee(int32_t channelNo) {
    // The link holds a plain reference, so the client has to outlive any bee that still uses it.
    auto link = std::make_shared<ClientNoticeLink>(*this);
    switch (channelNo) {
        case noticechannel::text:
            return new SimpleTextMessageBee(link);
        case noticechannel::lockout:
            return new NotifyLockoutMessageBee(link);
        case noticechannel::sharedTable:
            return new NetSharedTableBee(link);
        default:
            // A number without a notice bee gives null, which the caller has to expect.
            return nullptr;
    }
}

// ---------------------------------------------------------------------------

InstMonNoticeLink::InstMonNoticeLink(InstallationMonitorClient& client)
    : client_(client), notices_([&client] { return client.transactionId() > 0; }) {
    // The client gets a pointer to a member, so this object must stay alive until its destructor
    // takes the handler back.
    client_.setCommandHandler(&notices_);
    // The notifier replaced here is kept for the destructor, so links that overlap must go in the
    // reverse order of their making, or a dead one could be put back.
    previous_ = setLockoutNotifier(this);
}

InstMonNoticeLink::~InstMonNoticeLink() {
    setLockoutNotifier(previous_);
    // This runs before notices_ is destroyed, so the client is not left holding a dangling
    // pointer.
    client_.setCommandHandler(nullptr);
}

void InstMonNoticeLink::notifyLockout(const std::string& userList, const std::string& activity) {
    client_.notifyLockout(userList, activity);
}

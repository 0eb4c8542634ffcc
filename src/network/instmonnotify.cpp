// The install-monitor client's broadcasts, lock-out notices and notice bees.
#include "network/broadcast.h"
#include "network/instmonclient.h"
#include "network/workerbee.h"

int32_t InstallationMonitorClient::openBroadcastChannel() { return openChannel(new BroadcastProc); }

void InstallationMonitorClient::broadcast(int32_t broadcastChannel, int32_t receiversChannel, bool flag1,
                                          bool flag2, BroadcastFilter* filter, BroadcastMsgBase* message) {
    sendMsg(broadcastChannel, new BeginBroadcastObjectMsg(receiversChannel, flag1, flag2, filter, message));
}

void InstallationMonitorClient::closeBroadcastChannel(int32_t channelNo) { closeChannel(channelNo); }

void InstallationMonitorClient::sendBroadcastAck(int32_t broadcastNo) {
    sendMsg(channelNo_broadcastAckProc, new BroadcastAckMsg(broadcastNo));
}

// Placeholders until the notices are handled: no notice is sent and no bee
// takes a notice channel, whose objects then stay queued.
void InstallationMonitorClient::notifyLockout(const std::string&, const std::string&) {}

HvWorkerBee* InstallationMonitorClient::makeNoticeBee(int32_t) { return nullptr; }

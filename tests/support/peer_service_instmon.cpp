/*
 * Gives the test's PeerChannels one handler for each of four procedure classes. The version,
 * configuration and table handlers log the request's number and return one object, which
 * PeerChannels sends back on the same channel; the protection handler logs and returns nothing,
 * leaving the reply to sendTPAck. Both logs are written by the handlers and copied out for the
 * test under the same lock.
 */
#include "support/peer_service_instmon.h"

#include <cstdlib>
#include <memory>

#include "network/channelmsg.h"
#include "network/monmsgs.h"
#include "network/zvconfig.h"
#include "tasks/instmon.h"

namespace peer {

namespace {

// -1 stands for an object that is missing or of another class, so such a version request is logged
// as "version -1".
int32_t requestValue(const PeerChannels::Arrival& a) {
    const auto* request = dynamic_cast<const ChannelLongObj*>(a.object.get());
    return request ? request->m_long : -1;
}

}  // namespace

// The handlers keep a bare pointer to this object, so it must live as long as the channels may
// call them.
InstMonPeer::InstMonPeer(PeerChannels& channels) {
    channels.onProcedure("VersionInfoProc", [this](PeerChannels::Arrival& a) {
        note(requests_, "version " + std::to_string(requestValue(a)));
        PeerChannels::Answers answers;
        auto info = std::make_unique<VersionInfo>();
        info->version = version.load();
        answers.push_back(std::move(info));
        return answers;
    });
    channels.onProcedure("ZvConfigTransferProc", [this](PeerChannels::Arrival& a) {
        note(requests_, "config " + std::to_string(requestValue(a)));
        PeerChannels::Answers answers;
        auto config = std::make_unique<ZvConfig>();
        config->text1 = "node text";
        config->sasAddress[0] = kNode0Address;
        config->sasPort[0] = kNode0Port;
        config->sasAddress[1] = kNode1Address;
        config->sasPort[1] = kNode1Port;
        config->sasEnabled[1] = true;
        answers.push_back(std::move(config));
        return answers;
    });
    channels.onProcedure("NetSharedTableDownloadProc", [this](PeerChannels::Arrival& a) {
        note(requests_, "table " + std::to_string(requestValue(a)));
        PeerChannels::Answers answers;
        auto table = std::make_unique<NetSharedTable>();
        for (const std::string& row : sharedRows) {
            // "LOCKS/1/first" has its slashes at 5 and 7, which gives the group "LOCKS", the
            // number 1 and the data "first". Each row needs both slashes; later ones stay in the
            // data.
            const size_t slash1 = row.find('/');
            const size_t slash2 = row.find('/', slash1 + 1);
            table->addRow(new NetSharedTableRow(
                row.substr(0, slash1), std::atoi(row.substr(slash1 + 1, slash2 - slash1 - 1).c_str()),
                row.substr(slash2 + 1)));
        }
        answers.push_back(std::move(table));
        return answers;
    });
    channels.onProcedure("TPMonitorProc", [this](PeerChannels::Arrival& a) {
        // An end with transaction id 42 is logged as "E42"; an object that did not read back casts
        // to null both times and is logged as "?".
        if (auto* end = dynamic_cast<const TPEndMsg*>(a.object.get()))
            note(protection_, "E" + std::to_string(end->m_transactionId));
        else if (dynamic_cast<const TPReqMsg*>(a.object.get()))
            note(protection_, "R");
        else
            note(protection_, "?");
        return PeerChannels::Answers{};
    });
}

void InstMonPeer::note(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    list.push_back(text);
}

std::vector<std::string> InstMonPeer::protectionLog() {
    std::lock_guard<std::mutex> guard(lock_);
    return protection_;
}

std::vector<std::string> InstMonPeer::requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool InstMonPeer::sendTPAck(PeerConnection& to, int32_t channel, int32_t tranId, int32_t rc) {
    return PeerChannels::sendObject(to, channel, new TPAckMsg(tranId, rc));
}

}  // namespace peer

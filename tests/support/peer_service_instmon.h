// The install-monitor service of the loopback peer: it answers the client's
// version request, its live-backup configuration request and its shared-table
// download, and records what arrives on the transaction-protection channel.
// The test answers protection requests itself (sendTPAck), and silences any
// procedure through PeerChannels::setFault.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/peer_service_channels.h"

namespace peer {

class InstMonPeer {
public:
    // Installs the handlers on the channels, which must outlive this object's use.
    explicit InstMonPeer(PeerChannels& channels);

    // The version the service reports (308 speaks the client's protocol).
    std::atomic<int32_t> version{308};
    // The live-backup configuration's node 1 as the service sends it; node 0
    // carries another address, which the client replaces by its own.
    static constexpr const char* kNode0Address = "10.9.9.9";
    static constexpr int32_t kNode0Port = 9;
    static constexpr const char* kNode1Address = "10.0.0.7";
    static constexpr int32_t kNode1Port = 4100;
    // The shared table's rows as "group/number/data".
    std::vector<std::string> sharedRows{"LOCKS/1/first", "LOCKS/2/second", "USERS/7/seventh"};

    // What came on the protection channel: "R" for a request, "E<id>" for an end.
    std::vector<std::string> protectionLog();
    // The requests that asked for the version, configuration and table, in order
    // ("version 1", "config 0", "table 0").
    std::vector<std::string> requests();
    // Answers on the client's protection channel.
    static bool sendTPAck(PeerConnection& to, int32_t channel, int32_t tranId, int32_t rc);

private:
    void note(std::vector<std::string>& list, const std::string& text);

    std::mutex lock_;
    std::vector<std::string> protection_;
    std::vector<std::string> requests_;
};

}  // namespace peer

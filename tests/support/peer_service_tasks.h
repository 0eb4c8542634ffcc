// The server service's task table for the loopback peer: every command that
// arrives on a TaskTrackProc channel runs on one real TaskTrackingServer
// shared by all the peer's clients, and is answered with the acknowledgement
// that repeats its number. A test can have a stale acknowledgement sent ahead
// of the next answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/peer_service_channels.h"
#include "tasks/hvtaskserver.h"

namespace peer {

class PeerTaskTable {
public:
    // Installs the handler of the TaskTrackProc channels on the peer's channels,
    // which must outlive this object's use.
    explicit PeerTaskTable(PeerChannels& channels);

    // Runs on the table under its lock.
    template <class F>
    auto withTable(F&& f) {
        std::lock_guard<std::mutex> guard(state_->lock);
        return f(state_->table);
    }
    // The class names of the commands received, in order.
    std::vector<std::string> commands();
    // Every row an AddTableRec put into the table, in order.
    std::vector<TaskTableElement> addedRows();
    // The next answer goes after an acknowledgement carrying this number.
    void sendStaleAckFirst(int32_t msgId);

private:
    struct State {
        std::mutex lock;
        TaskTrackingServer table;
        std::vector<std::string> commands;
        std::vector<TaskTableElement> added;
        int32_t nextLogin = 31;
        int32_t staleMsgId = 0;
        bool stalePending = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace peer

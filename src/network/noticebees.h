// The three worker bees that take the service's pushed notices off their fixed
// channels: plain text notices, lock-out notices from other users, and changes
// of the shared network table. Each acknowledges every broadcast it handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "network/workerbee.h"

class HvBeeHive;
class NetSharedTable;
class NetSharedTableChangeMsg;

// What the notice bees need of the install-monitor client.
class NoticeBeeClient {
public:
    virtual ~NoticeBeeClient() = default;
    // Acknowledges one delivery; may be called from several bees at once.
    virtual void sendBroadcastAck(int32_t broadcastNo) = 0;
    // The client's copy of the shared network table.
    virtual NetSharedTable& netSharedTable() = 0;
    // The bee that watches a group of the shared table (0: none) and their hive (may be null).
    virtual uint32_t watcherBee(const std::string& group) = 0;
    virtual HvBeeHive* watcherHive() = 0;
};

// The loop the three share: wait for input, handle each object, end when aborted.
class NoticeBee : public HvWorkerBeeMT {
public:
    // The client outlives the bee.
    explicit NoticeBee(NoticeBeeClient& client) : client_(client) {}
    // The bee keeps the client (a link to the real one) while it lives.
    explicit NoticeBee(std::shared_ptr<NoticeBeeClient> client)
        : client_(*client), owned_(std::move(client)) {}
    void run() override;
    // Handles one object taken off the channel (taken, always deleted).
    virtual void handle(HvObject* object) = 0;

protected:
    NoticeBeeClient& client_;

private:
    std::shared_ptr<NoticeBeeClient> owned_;
};

// Plain text notices are acknowledged; nothing is shown.
class SimpleTextMessageBee : public NoticeBee {
public:
    using NoticeBee::NoticeBee;
    std::string getName() const override { return "SimpleTxt"; }
    void handle(HvObject* object) override;
};

// A lock-out notice's text goes to the user-interface thread, which shows it;
// then it is acknowledged.
class NotifyLockoutMessageBee : public NoticeBee {
public:
    using NoticeBee::NoticeBee;
    std::string getName() const override { return "NotifyLockout"; }
    void handle(HvObject* object) override;
};

// Applies the changes of the shared network table to the client's copy and
// offers each to the bee that watches the row's group.
class NetSharedTableBee : public NoticeBee {
public:
    using NoticeBee::NoticeBee;
    std::string getName() const override { return "NtShrdTbl"; }
    void handle(HvObject* object) override;
    // Sends a copy of the change to the watcher of its row's group, if any.
    static void notifyWatcherBee(NoticeBeeClient& client, const NetSharedTableChangeMsg* change);

private:
    void apply(NetSharedTableChangeMsg& change);
};

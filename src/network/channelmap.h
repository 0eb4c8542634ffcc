// The client's store of what arrives on its channels: a map from channel number
// to a first-in first-out queue, which can instead forward everything to a
// worker bee. The receiver thread adds; the user-interface thread creates
// channels, attaches bees and takes messages.
//
// The queues have no limit of their own: a channel this program never reads is
// flagged to drop what arrives, and the map counts what it holds (objects and
// the bytes their senders announced) so that the receiver can bound it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/hvobject.h"

class HvBeeManager;

// Picks one message out of a channel's queue; the base takes any.
class ChannelMsgFilter {
public:
    virtual ~ChannelMsgFilter() = default;
    virtual bool isMatch(HvObject* object);
};

// One queue element; the object is owned while it is queued.
struct ChannelMsg {
    HvObject* object = nullptr;
    ChannelMsg* next = nullptr;
    size_t bytes = 0;  // as announced by the sender, for the map's total
};

// What became of an object handed to a channel.
enum class ChannelAdd { queued, toBee, dropped };

class ChannelNode : public HvObject {
public:
    explicit ChannelNode(HvBeeManager& bees) : bees_(bees) {}
    ~ChannelNode() override;  // deletes every queued object
    ChannelNode(const ChannelNode&) = delete;
    ChannelNode& operator=(const ChannelNode&) = delete;

    // Queues the object (taken), hands it to the attached bee, or deletes it on
    // a channel that drops.
    ChannelAdd addMsg(HvObject* object, size_t bytes = 0);
    // The oldest object (the caller owns it), or none.
    HvObject* delMsg();
    // The oldest object the filter accepts, or none; the others keep their order.
    HvObject* delMsgFiltered(ChannelMsgFilter& filter);
    void clear();

    size_t count() const { return count_; }
    size_t bytes() const { return bytes_; }

    ChannelMsg* head = nullptr;
    ChannelMsg* tail = nullptr;
    uint32_t beeId = 0;         // the bee that takes this channel's objects (0: none)
    bool dropIncoming = false;  // a channel whose objects nobody reads
    size_t dropped = 0;

private:
    HvObject* unlink(ChannelMsg* element, ChannelMsg* previous);

    HvBeeManager& bees_;
    size_t count_ = 0;
    size_t bytes_ = 0;
};

class ChannelNodeMap : public HvObject {
public:
    // Bees are those of the given manager (the process's unless another is given).
    explicit ChannelNodeMap(HvBeeManager* bees = nullptr);
    ~ChannelNodeMap() override;
    ChannelNodeMap(const ChannelNodeMap&) = delete;
    ChannelNodeMap& operator=(const ChannelNodeMap&) = delete;

    // 0 asks for the next automatic number (0, 1, 2, ...); any other number is
    // used as given. A number in use gets a new empty channel, the old one is
    // deleted with what it held. Returns the number.
    int32_t createChannel(int32_t number);
    // From now on the channel's objects go to the bee, those queued first, in
    // arrival order. False for an unknown channel.
    bool attachBee(int32_t number, uint32_t beeId);
    // Makes a channel drop (and count) what arrives. False for an unknown channel.
    bool setDropIncoming(int32_t number, bool drop);
    ChannelNode* getChannelNode(int32_t number);
    HvObject* getMsg(int32_t number);
    HvObject* getMsgFiltered(int32_t number, ChannelMsgFilter& filter);
    // An object for an unknown channel is deleted.
    ChannelAdd addMsg(int32_t number, HvObject* object, size_t bytes = 0);
    void clear();

    // What the queues hold over all channels (objects handed to bees not counted).
    size_t queuedCount();
    size_t queuedBytes();

private:
    std::recursive_mutex lock_;
    HvBeeManager& bees_;
    int32_t nextChannelNo_ = 0;
    std::map<int32_t, std::unique_ptr<ChannelNode>> map_;
};

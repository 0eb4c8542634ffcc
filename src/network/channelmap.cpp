/*
 * Keeps arriving objects in one linked queue per channel until they are taken, or passes them to a
 * bee or deletes them. The nodes do no locking themselves: the map's methods hold its lock across
 * the whole node call, which keeps links and totals consistent between threads. An object belongs
 * to the node while queued and to the caller once taken out.
 */
#include "network/channelmap.h"

#include "network/workerbee.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

bool ChannelMsgFilter::isMatch(HvObject*) { return true; }

// ---------------------------------------------------------------------------
// ChannelNode

ChannelNode::~ChannelNode() { clear(); }

ChannelAdd ChannelNode::addMsg(HvObject* object, size_t bytes) {
    HV_TRACE("ChannelNode::addMsg");
    // Dropping is tested before the bee, so a channel with both set deletes the object. The object
    // is consumed on each path, and the caller must not touch it afterwards.
    if (dropIncoming) {
        delete object;
        ++dropped;
        return ChannelAdd::dropped;
    }
    if (beeId != 0) {
        bees_.sendObjToBee(beeId, object, false);
        return ChannelAdd::toBee;
    }
    auto* element = new ChannelMsg{object, nullptr, bytes};
    if (tail)
        tail->next = element;
    else
        head = element;
    tail = element;
    ++count_;
    bytes_ += bytes;
    return ChannelAdd::queued;
}

// previous must be the element directly before this one, or null for the head. With A, B, C
// queued, removing C after A and B makes B the tail; removing a sole element leaves head and tail
// both null, which addMsg relies on to start a new queue.
HvObject* ChannelNode::unlink(ChannelMsg* element, ChannelMsg* previous) {
    if (previous)
        previous->next = element->next;
    else
        head = element->next;
    if (tail == element) tail = previous;
    --count_;
    bytes_ -= element->bytes;
    HvObject* object = element->object;
    delete element;
    return object;
}

HvObject* ChannelNode::delMsg() { return head ? unlink(head, nullptr) : nullptr; }

HvObject* ChannelNode::delMsgFiltered(ChannelMsgFilter& filter) {
    HV_TRACE("ChannelNode::delMsgFiltered");
    ChannelMsg* previous = nullptr;
    for (ChannelMsg* element = head; element; previous = element, element = element->next) {
        if (filter.isMatch(element->object)) return unlink(element, previous);
    }
    return nullptr;
}

void ChannelNode::clear() {
    while (head) delete delMsg();
}

// ---------------------------------------------------------------------------
// ChannelNodeMap

ChannelNodeMap::ChannelNodeMap(HvBeeManager* bees) : bees_(bees ? *bees : beeManager()) {}

ChannelNodeMap::~ChannelNodeMap() { clear(); }

int32_t ChannelNodeMap::createChannel(int32_t number) {
    HV_TRACE("ChannelNodeMap::createChannel");
    std::lock_guard lock(lock_);
    // The first two calls with 0 return 0 and then 1.
    if (number == 0) number = nextChannelNo_++;
    // A number in use: the old channel goes with what it held.
    map_[number] = std::make_unique<ChannelNode>(bees_);
    return number;
}

// The map keeps ownership: the pointer is good only until the number is created again or the map
// is cleared. The other methods call this with the lock already held, so the mutex has to be
// recursive.
ChannelNode* ChannelNodeMap::getChannelNode(int32_t number) {
    HV_TRACE("ChannelNodeMap::getChannelNode");
    std::lock_guard lock(lock_);
    auto it = map_.find(number);
    if (it == map_.end()) return nullptr;
    ChannelNode* pNode = it->second.get();
    if (!pNode) {
        setErrorSourceFile("chnlmsg");
        assertFailed(HV_CONSISTENCY_CHK, "pNode", "chnlmsg", __LINE__);
    }
    return pNode;
}

bool ChannelNodeMap::attachBee(int32_t number, uint32_t beeId) {
    HV_TRACE("ChannelNodeMap::attachBee");
    std::lock_guard lock(lock_);
    ChannelNode* node = getChannelNode(number);
    if (!node) return false;
    // Setting the bee and emptying the queue happen under one lock, so an object arriving
    // meanwhile cannot overtake the queued ones.
    node->beeId = beeId;
    while (HvObject* object = node->delMsg()) bees_.sendObjToBee(beeId, object, false);
    return true;
}

bool ChannelNodeMap::setDropIncoming(int32_t number, bool drop) {
    std::lock_guard lock(lock_);
    ChannelNode* node = getChannelNode(number);
    if (!node) return false;
    // Objects queued earlier stay and can still be taken.
    node->dropIncoming = drop;
    return true;
}

HvObject* ChannelNodeMap::getMsg(int32_t number) {
    std::lock_guard lock(lock_);
    ChannelNode* node = getChannelNode(number);
    // None means either an unknown channel or an empty queue.
    return node ? node->delMsg() : nullptr;
}

HvObject* ChannelNodeMap::getMsgFiltered(int32_t number, ChannelMsgFilter& filter) {
    std::lock_guard lock(lock_);
    ChannelNode* node = getChannelNode(number);
    return node ? node->delMsgFiltered(filter) : nullptr;
}

ChannelAdd ChannelNodeMap::addMsg(int32_t number, HvObject* object, size_t bytes) {
    HV_TRACE("ChannelNodeMap::addMsg");
    std::lock_guard lock(lock_);
    ChannelNode* node = getChannelNode(number);
    if (!node) {
        delete object;
        return ChannelAdd::dropped;
    }
    return node->addMsg(object, bytes);
}

void ChannelNodeMap::clear() {
    std::lock_guard lock(lock_);
    // The automatic numbering is not reset and carries on from where it was.
    map_.clear();
}

size_t ChannelNodeMap::queuedCount() {
    std::lock_guard lock(lock_);
    size_t total = 0;
    for (const auto& entry : map_) total += entry.second->count();
    return total;
}

size_t ChannelNodeMap::queuedBytes() {
    std::lock_guard lock(lock_);
    size_t total = 0;
    for (const auto& entry : map_) total += entry.second->bytes();
    return total;
}

/*
 * Packs and unpacks the wire header and keeps waiting messages in numbered first-in, first-out
 * queues, the lowest number served first. addMsg and getMsg keep the counts of what is waiting and
 * two running totals that only grow. queTick copies those totals into two rings, and getTPStats
 * subtracts two samples of one ring to give bytes over milliseconds. Nothing here locks, so
 * threads that share a queue must take turns by other means.
 */
#include "network/netmsgque.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

// Shifting makes the byte order independent of the host: 0x0102 is stored as 02 01 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The caller provides kSize bytes: the last field starts at offset 17 and ends at 21.
void NetMsgHeader::encode(uint8_t* out) const {
    out[0] = queue;
    put32(out + 1, reserved[0]);
    put32(out + 5, reserved[1]);
    put32(out + 9, reserved[2]);
    put32(out + 13, typeId);
    put32(out + 17, length);
}

NetMsgHeader NetMsgHeader::decode(const uint8_t* in) {
    NetMsgHeader h;
    h.queue = in[0];
    h.reserved[0] = get32(in + 1);
    h.reserved[1] = get32(in + 5);
    h.reserved[2] = get32(in + 9);
    h.typeId = get32(in + 13);
    h.length = get32(in + 17);
    return h;
}

// ---------------------------------------------------------------- TPQue

TPQue::TPQue(size_t capacity) : samples_(std::max<size_t>(capacity, 1)) {}

// The position moves before the write, so in a ring of 3 the first sample lands in slot 1 and the
// fourth replaces it.
void TPQue::addQue(const TPSample& sample) {
    newest_ = (newest_ + 1) % samples_.size();
    samples_[newest_] = sample;
    if (count_ < samples_.size()) ++count_;
}

const TPSample& TPQue::getNode(size_t k) const {
    if (count_ == 0) return samples_[newest_];
    k = std::min(k, count_ - 1);
    // Adding the size first keeps the unsigned subtraction from wrapping: size 60, newest 2 and k
    // 5 give slot 57.
    return samples_[(newest_ + samples_.size() - k) % samples_.size()];
}

// ---------------------------------------------------------------- NetMsgQue

HV_IMPLEMENT_DYNAMIC(NetMsgQue, HvObject)

NetMsgQue::NetMsgQue(int queues, size_t samples, uint32_t intervalMs)
    : queues_(size_t(std::max(queues, 1))),
      intervalMs_(intervalMs),
      addedRing_(samples),
      removedRing_(samples) {
    const uint64_t now = platform::clock().tickCount64();
    addedTick_ = removedTick_ = now;
    // Two equal samples let getTPStats look one place back from the start in a ring that holds
    // two. The result is then 0 bytes in 0 ms, so a rate needs a check for zero time.
    for (int i = 0; i < 2; ++i) {
        addedRing_.addQue({now, 0.0});
        removedRing_.addQue({now, 0.0});
    }
}

void NetMsgQue::addMsg(int index, uint32_t typeId, uint32_t length, HvMemBlock body) {
    const int last = int(queues_.size()) - 1;
    const int q = index < 0 ? 0 : std::min(index, last);
    auto node = std::make_unique<MsgQueNode>();
    node->header.queue = uint8_t(q);
    node->header.typeId = typeId;
    node->header.length = length;
    node->body = std::move(body);
    queues_[size_t(q)].push_back(std::move(node));
    ++msgCount_;
    // Counts the given length, not the size of the block; getMsg subtracts the same header field,
    // so the two stay in balance.
    byteCount_ += length;
    addedTotal_ += length;
}

std::unique_ptr<MsgQueNode> NetMsgQue::getMsg() {
    for (auto& queue : queues_) {
        if (queue.empty()) continue;
        std::unique_ptr<MsgQueNode> node = std::move(queue.front());
        queue.pop_front();
        --msgCount_;
        byteCount_ -= node->header.length;
        removedTotal_ += node->header.length;
        return node;
    }
    return nullptr;
}

void NetMsgQue::queTick() {
    const uint64_t now = platform::clock().tickCount64();
    addedTick_ = removedTick_ = now;
    // Both rings are sampled together, so the tick of one decides for both.
    if (now - addedRing_.getNode(0).tick >= intervalMs_) {
        addedRing_.addQue({now, addedTotal_});
        removedRing_.addQue({now, removedTotal_});
    }
}

void NetMsgQue::getTPStats(Ring ring, size_t n, double& bytes, double& ms) const {
    const TPQue& q = ring == added ? addedRing_ : removedRing_;
    n = std::min(n, q.count() > 0 ? q.count() - 1 : 0);
    const TPSample& newest = q.getNode(0);
    const TPSample& older = q.getNode(n);
    bytes = newest.total - older.total;
    ms = double(newest.tick - older.tick);
}

// The 21-byte header ahead of every body on the wire, and the numbered message
// queues in which outgoing messages wait for the transmit thread and incoming
// ones wait for the program, with their throughput samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "runtime/hvobject.h"
#include "runtime/memfile.h"

// Wire form (little-endian, unpadded): queue index (1 byte), three reserved
// 32-bit fields sent as 0, the type id (32 bits, the receiver reads its low 16),
// the body length (32 bits).
struct NetMsgHeader {
    static constexpr size_t kSize = 21;

    uint8_t queue = 0;
    uint32_t reserved[3] = {0, 0, 0};
    uint32_t typeId = 0;
    uint32_t length = 0;

    void encode(uint8_t* out) const;
    static NetMsgHeader decode(const uint8_t* in);
};

struct MsgQueNode {
    NetMsgHeader header;
    HvMemBlock body;
};

struct TPSample {
    uint64_t tick = 0;   // milliseconds
    double total = 0.0;  // running byte total
};

// A ring of the newest samples of a running byte total.
class TPQue {
public:
    explicit TPQue(size_t capacity);
    void addQue(const TPSample& sample);
    // The k-th newest sample (0 the newest), k limited to the samples held.
    const TPSample& getNode(size_t k) const;
    size_t count() const { return count_; }
    size_t capacity() const { return samples_.size(); }

private:
    std::vector<TPSample> samples_;
    size_t count_ = 0;
    size_t newest_ = 0;
};

class NetMsgQue : public HvObject {
    HV_DECLARE_DYNAMIC(NetMsgQue)
public:
    enum Ring { added = 0, removed = 1 };

    explicit NetMsgQue(int queues = 10, size_t samples = 60, uint32_t intervalMs = 1000);

    // An index at or above the last queue goes to the last; a negative one to
    // the first. The node takes the body.
    void addMsg(int index, uint32_t typeId, uint32_t length, HvMemBlock body);
    // The oldest node of the lowest-numbered non-empty queue, or none.
    std::unique_ptr<MsgQueNode> getMsg();

    size_t msgCount() const { return msgCount_; }
    uint64_t byteCount() const { return byteCount_; }
    int queueCount() const { return int(queues_.size()); }

    // The sampling step: stamps both totals, and takes a sample of each once
    // the sampling interval has passed since the newest one.
    void queTick();
    // Differences between the newest sample of a ring and the one n places older
    // (n limited to one less than the samples held).
    void getTPStats(Ring ring, size_t n, double& bytes, double& ms) const;

private:
    std::vector<std::deque<std::unique_ptr<MsgQueNode>>> queues_;
    size_t msgCount_ = 0;
    uint64_t byteCount_ = 0;
    uint32_t intervalMs_;
    double addedTotal_ = 0.0;
    double removedTotal_ = 0.0;
    uint64_t addedTick_ = 0;
    uint64_t removedTick_ = 0;
    TPQue addedRing_;
    TPQue removedRing_;
};

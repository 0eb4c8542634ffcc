// Frames from the server connection: the input is the byte stream a peer
// sends, cut into frames by their headers as the receive thread cuts it (a
// length above the connector's limit ends the connection), handed to the
// connector, then every message is taken and read as the program reads it:
// its members, and the objects archived in a protocol message's blobs.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "network/connector.h"
#include "network/netmsgque.h"
#include "network/netmsgs.h"
#include "network/netregister.h"
#include "network/tcpsocket.h"

namespace {

class FedConnector : public HvConnector {
public:
    FedConnector() : HvConnector(nullptr, HvCreateOptions()) {}
    void receive(const NetMsgHeader& header, const uint8_t* body) {
        HvMemBlock block(static_cast<uint8_t*>(std::malloc(header.length ? header.length : 1)));
        if (!block) return;
        if (header.length) std::memcpy(block.get(), body, header.length);
        handleReceived(header, std::move(block));
    }
};

void readMessage(SerialObject* msg) {
    for (int i = 0; i < msg->getMemberCount(); ++i) {
        const auto* v = static_cast<const uint8_t*>(msg->getValue(i));
        const uint32_t n = msg->getLength(i);
        volatile uint8_t sink = 0;
        for (uint32_t k = 0; v && k < n; ++k) sink = sink ^ v[k];
    }
    if (msg->getTypeId() == netmsg::rawNetMsg) {
        auto* raw = static_cast<RawNetMsg*>(msg);
        volatile uint32_t type = raw->getRawType();
        (void)type;
    }
    if (msg->getTypeId() == netmsg::protocolMsg || msg->getTypeId() == netmsg::protocolReplyMsg) {
        auto* pm = static_cast<ProtocolMsg*>(msg);
        for (int i = 0; i < ProtocolMsg::kSlots; ++i) {
            try {
                delete pm->getMem(i);
            } catch (const HvException&) {
                // A blob that does not read back is the peer's fault, answered as such.
            }
            (void)pm->getStr(i);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        registerNetworkClasses();
        fuzzing::installHandler();
        return true;
    }();
    (void)ready;
    FedConnector c;
    size_t at = 0;
    while (size - at >= NetMsgHeader::kSize) {
        const NetMsgHeader h = NetMsgHeader::decode(data + at);
        at += NetMsgHeader::kSize;
        if (h.length > HvTcpLimits().maxBody || h.length > size - at) break;
        c.receive(h, data + at);
        at += h.length;
        // Taking a message between frames, as the program does while they come.
        SerialObject* msg = nullptr;
        if (c.getMsg(msg)) readMessage(msg);
    }
    SerialObject* msg = nullptr;
    while (c.getMsg(msg)) readMessage(msg);
    return 0;
}

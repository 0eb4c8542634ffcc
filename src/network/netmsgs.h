// The message classes of the connection layer itself. Higher layers travel as
// archived objects inside the blob members of a ProtocolMsg.
#pragma once

#include <cstdint>
#include <string>

#include "network/serialobj.h"

namespace netmsg {
constexpr SobType rawNetMsg = 1025;
constexpr SobType protocolMsg = 1026;
constexpr SobType protocolReplyMsg = 1027;
constexpr SobType keepAliveMsg = 1028;
constexpr SobType passiveKeepAliveMsg = 1030;
constexpr SobType stringMsg = 1034;
constexpr SobType fillerMsg = 1035;
constexpr SobType throttleOnMsg = 1044;
constexpr SobType throttleOffMsg = 1045;
// Acted on without a body class: stop and resume queueing.
constexpr SobType queueingOff = 1054;
constexpr SobType queueingOn = 1055;
}  // namespace netmsg

// A received body of a type the receiver does not know: the type id the sender
// gave and the body bytes as received.
class RawNetMsg : public SerialObject {
public:
    SobType getTypeId() const override { return netmsg::rawNetMsg; }
    int createMembers() override;

    uint32_t getRawType() const;
    void setRawType(uint32_t type);
    // The body, borrowed: it stays the connector's until its next take.
    void setRawBody(const uint8_t* data, uint32_t length);
    const uint8_t* rawBody() const;
    uint32_t rawLength() const;
    void releaseBuffer() override;

private:
    int first_ = 0;
    const uint8_t* rawData_ = nullptr;
    uint32_t rawLength_ = 0;
};

// The protocol message of the connection and channel layers: code, a spare,
// sequence number, four numbers, four texts and four blobs (one archived object each).
class ProtocolMsg : public SerialObject {
public:
    static constexpr int kSlots = 4;

    SobType getTypeId() const override { return netmsg::protocolMsg; }
    int createMembers() override;
    void setNullValues() override;

    int32_t getCode() const;
    void setCode(int32_t code);
    int32_t getSeq() const;
    void setSeq(int32_t seq);

    void setNum(int i, int32_t value);
    int32_t getNum(int i) const;
    void setStr(int i, const char* text);
    // The stored text (the empty text when null).
    const char* getStr(int i) const;
    // Blob member i takes the block.
    void setMem(int i, HvMemBlock data, uint32_t length);
    // Archives the object into blob member i and deletes it.
    void setMem(int i, HvObject* object);
    // Reads the blob's object back (the caller owns it); none when empty. The
    // blob came from a peer: it is read as untrusted data, and an archive error
    // (HvArchiveException) reaches the caller.
    HvObject* getMem(int i, const HvRuntimeClass* expected = nullptr) const;
    uint32_t getMemLength(int i) const;

    // Back to a fresh message: defaults, code, spare and sequence 0.
    void clear();

protected:
    int first_ = 0;
};

// The reply to a protocol message: its members and four more sent as zero and empty.
class ProtocolReplyMsg : public ProtocolMsg {
public:
    SobType getTypeId() const override { return netmsg::protocolReplyMsg; }
    int createMembers() override;
};

// The family of messages with one plain text member, empty unless set (a 4-byte body).
class SingleTextMsg : public SerialObject {
public:
    int createMembers() override;
    void setText(const char* text) { setString(first_, text); }
    // The member's data as a text (empty for length 0).
    std::string getText() const;

private:
    int first_ = 0;
};

class KeepAliveMsg : public SingleTextMsg {
public:
    SobType getTypeId() const override { return netmsg::keepAliveMsg; }
};

class PassiveKeepAliveMsg : public SingleTextMsg {
public:
    SobType getTypeId() const override { return netmsg::passiveKeepAliveMsg; }
};

class StringMsg : public SingleTextMsg {
public:
    SobType getTypeId() const override { return netmsg::stringMsg; }
};

class FillerMsg : public SingleTextMsg {
public:
    SobType getTypeId() const override { return netmsg::fillerMsg; }
};

class ThrottleOnMsg : public SingleTextMsg {
public:
    SobType getTypeId() const override { return netmsg::throttleOnMsg; }
};

class ThrottleOffMsg : public SingleTextMsg {
public:
    SobType getTypeId() const override { return netmsg::throttleOffMsg; }
};

// Broadcasts through the server service: a client asks the service to deliver
// a message on a given channel number of every connection that a filter
// accepts, and each receiver acknowledges what it got. The filters, the two
// request classes, the acknowledgement and the messages themselves. Sending
// them over a connection belongs to the install-monitor client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "runtime/hvobject.h"

// Who a connection is, as the connection manager knows it.
struct ConnectorIdentity {
    int32_t number = 0;
    std::string name;
};
// The connection manager's answer for a connector id; none without a manager
// or for an unknown id. The side that owns the connections installs it.
using ConnectorLookup = std::function<std::optional<ConnectorIdentity>(int32_t connectorId)>;
void setBroadcastConnectorLookup(ConnectorLookup lookup);

// Accepts every connection.
class BroadcastFilter : public HvObject {
    HV_DECLARE_SERIAL(BroadcastFilter)
public:
    virtual bool filter(int32_t connectorId);
    void Serialize(HvArchive& ar) override;
};

// Accepts the connections named in its lists (vertical bars between entries);
// an empty list does not restrict.
class BroadcastUserFilter : public BroadcastFilter {
    HV_DECLARE_SERIAL(BroadcastUserFilter)
public:
    BroadcastUserFilter() = default;
    BroadcastUserFilter(std::string names, std::string numbers)
        : names(std::move(names)), numbers(std::move(numbers)) {}
    bool filter(int32_t connectorId) override;
    void Serialize(HvArchive& ar) override;

    std::string names;
    std::string numbers;

private:
    std::set<int32_t> numberSet_;  // built on first use
    std::set<std::string> nameSet_;
};

class BroadcastMsgBase : public HvObject {
    HV_DECLARE_SERIAL(BroadcastMsgBase)
public:
    void Serialize(HvArchive& ar) override;

    int32_t broadcastNo = 0;  // set by the service; the receiver acknowledges it
    int32_t auxNo = 0;        // carried unchanged
};

class SimpleBroadcastMsg : public BroadcastMsgBase {
    HV_DECLARE_SERIAL(SimpleBroadcastMsg)
public:
    SimpleBroadcastMsg() = default;
    SimpleBroadcastMsg(std::string sender, std::string text)
        : sender(std::move(sender)), text(std::move(text)) {}
    void Serialize(HvArchive& ar) override;

    std::string sender;
    std::string text;
};

class ObjectBroadcastMsg : public BroadcastMsgBase {
    HV_DECLARE_SERIAL(ObjectBroadcastMsg)
public:
    ObjectBroadcastMsg() = default;
    ~ObjectBroadcastMsg() override;
    ObjectBroadcastMsg(const ObjectBroadcastMsg&) = delete;
    ObjectBroadcastMsg& operator=(const ObjectBroadcastMsg&) = delete;
    void Serialize(HvArchive& ar) override;

    // Replaces the object; the previous one is deleted when owned and not the new one.
    void setObject(HvObject* object, bool owns);
    HvObject* object() const { return object_; }
    bool ownsObject() const { return ownsObject_; }

private:
    HvObject* object_ = nullptr;
    bool ownsObject_ = false;
};

// A receiver's acknowledgement of one delivery.
class BroadcastAckMsg : public HvObject {
    HV_DECLARE_SERIAL(BroadcastAckMsg)
public:
    BroadcastAckMsg() = default;
    explicit BroadcastAckMsg(int32_t no) : broadcastNo(no) {}
    void Serialize(HvArchive& ar) override;

    int32_t broadcastNo = 0;
};

// The request to broadcast: the receivers' channel, two flags for the service,
// the filter and the message, both owned.
class BeginBroadcastObjectMsg : public HvObject {
    HV_DECLARE_SERIAL(BeginBroadcastObjectMsg)
public:
    BeginBroadcastObjectMsg() = default;
    BeginBroadcastObjectMsg(int32_t channelNo, bool flag1, bool flag2, BroadcastFilter* filter,
                            BroadcastMsgBase* message);
    BeginBroadcastObjectMsg(const BeginBroadcastObjectMsg&) = delete;
    BeginBroadcastObjectMsg& operator=(const BeginBroadcastObjectMsg&) = delete;
    void Serialize(HvArchive& ar) override;
    // Runs on the serving side; nothing here.
    virtual void execute(HvObject*, HvObject*, HvObject*) {}

    bool flag1 = false;
    bool flag2 = false;
    int32_t channelNo = 0;
    std::unique_ptr<BroadcastMsgBase> message;
    std::unique_ptr<BroadcastFilter> filter;
};

class BeginBroadcastNetSharedTableMsg : public BeginBroadcastObjectMsg {
    HV_DECLARE_SERIAL(BeginBroadcastNetSharedTableMsg)
public:
    using BeginBroadcastObjectMsg::BeginBroadcastObjectMsg;
};

void registerBroadcastClasses();

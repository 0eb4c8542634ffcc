// The small messages of general use on a channel of the server service, and the
// procedure object that goes with every open-channel request. Each travels as
// one object reference in an archive, so the receiving side rebuilds an object
// of the same class from its class name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/hvobject.h"

// A message that carries nothing but its class.
class NullMsg : public HvObject {
    HV_DECLARE_SERIAL(NullMsg)
public:
    void Serialize(HvArchive& ar) override;
};

// One number: requests of the install monitor and the answers of procedures.
class ChannelLongObj : public HvObject {
    HV_DECLARE_SERIAL(ChannelLongObj)
public:
    ChannelLongObj() = default;
    explicit ChannelLongObj(int32_t value) : m_long(value) {}
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;  // "a ChannelLongObj m_long=<n>"

    int32_t m_long = 0;
};

// One text.
class ChannelTextObj : public HvObject {
    HV_DECLARE_SERIAL(ChannelTextObj)
public:
    ChannelTextObj() = default;
    explicit ChannelTextObj(std::string text) : m_text(std::move(text)) {}
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;  // "a ChannelTextObj m_text=<text>"

    std::string m_text;
};

// A code with eight numbers, eight texts and eight objects of any class, for
// exchanges that need no class of their own.
class GenericChannelMsg : public HvObject {
    HV_DECLARE_SERIAL(GenericChannelMsg)
public:
    static constexpr int slots = 8;

    // Each object slot starts with a ChannelLongObj of value 0.
    GenericChannelMsg();
    ~GenericChannelMsg() override;
    GenericChannelMsg(const GenericChannelMsg&) = delete;
    GenericChannelMsg& operator=(const GenericChannelMsg&) = delete;

    // Loading replaces (deletes) the object held in each slot. An object that
    // would end up owned twice (this message itself, or one already held by
    // another slot) is refused as a bad index.
    void Serialize(HvArchive& ar) override;

    HvObject* object(int i) const { return objects_.at(size_t(i)).get(); }
    // Stores an object (taking it) in a slot, deleting the one there; none empties it.
    void setObject(int i, HvObject* object);
    // Takes an object out of its slot; the caller owns it.
    HvObject* releaseObject(int i) { return objects_.at(size_t(i)).release(); }

    int32_t code = 0;
    std::array<int32_t, slots> numbers{};
    std::array<std::string, slots> texts;

private:
    std::array<std::unique_ptr<HvObject>, slots> objects_;
};

// The serving side of a channel: what a procedure's answer is handed to.
class ChannelProcHost {
public:
    virtual ~ChannelProcHost() = default;
    // Sends the object (consumed) on the channel.
    virtual void sendChannelMsg(int32_t channelNo, HvObject* object) = 0;
};

// The procedure object of an open-channel request: its class names the
// procedure the serving side runs for the channel. It travels as its class
// alone. Only the serving side runs procedures; on this client channelNo stays
// -1 and host stays empty.
class ChannelServiceProc : public HvObject {
    HV_DECLARE_SERIAL(ChannelServiceProc)
public:
    void Serialize(HvArchive& ar) override;
    // Called before the first message of the channel is processed.
    virtual void initialize() {}
    // What the procedure does with a received object; whether it takes the
    // object is the procedure's own rule.
    virtual void processChannelMsg(HvObject* object);

    // Hands the object to the host's send on this channel; without a host the
    // object is not taken and stays the caller's.
    void sendChannelMsg(HvObject* object);

    int32_t channelNo = -1;
    ChannelProcHost* host = nullptr;
};

// Enters the channel message classes in the class register.
void registerChannelMsgClasses();

/*
 * Defines how the general channel messages are written to an archive and rebuilt from it. Each
 * Serialize handles both directions, so its reads must mirror its writes. GenericChannelMsg also
 * guards ownership, since its slots delete what they hold.
 */
#include "network/channelmsg.h"

#include <ostream>

#include "runtime/archive.h"
#include "runtime/trace.h"

HV_IMPLEMENT_SERIAL(NullMsg, HvObject, 1)
HV_IMPLEMENT_SERIAL(ChannelLongObj, HvObject, 1)
HV_IMPLEMENT_SERIAL(ChannelTextObj, HvObject, 1)
HV_IMPLEMENT_SERIAL(GenericChannelMsg, HvObject, 1)
HV_IMPLEMENT_SERIAL(ChannelServiceProc, HvObject, 1)

void registerChannelMsgClasses() {
    AfxClassInit(NullMsg::GetThisClass());
    AfxClassInit(ChannelLongObj::GetThisClass());
    AfxClassInit(ChannelTextObj::GetThisClass());
    AfxClassInit(GenericChannelMsg::GetThisClass());
    AfxClassInit(ChannelServiceProc::GetThisClass());
}

void NullMsg::Serialize(HvArchive&) {}

void ChannelLongObj::Serialize(HvArchive& ar) {
    HV_TRACE("ChannelLongObj::Serialize");
    if (ar.isStoring())
        ar << m_long;
    else
        ar >> m_long;
}

void ChannelLongObj::Dump(std::ostream& out) const { out << "a ChannelLongObj m_long=" << m_long; }

void ChannelTextObj::Serialize(HvArchive& ar) {
    HV_TRACE("ChannelTextObj::Serialize");
    if (ar.isStoring())
        ar << m_text;
    else
        ar >> m_text;
}

void ChannelTextObj::Dump(std::ostream& out) const { out << "a ChannelTextObj m_text=" << m_text; }

GenericChannelMsg::GenericChannelMsg() {
    // Filling the slots means a fresh message has an object to write in each one.
    for (auto& object : objects_) object = std::make_unique<ChannelLongObj>(0);
}

GenericChannelMsg::~GenericChannelMsg() = default;

// An index outside 0 to 7 throws before the object is taken, so it stays the caller's; a negative
// one turns into a huge size_t and throws too.
void GenericChannelMsg::setObject(int i, HvObject* object) { objects_.at(size_t(i)).reset(object); }

void GenericChannelMsg::Serialize(HvArchive& ar) {
    HV_TRACE("GenericChannelMsg::Serialize");
    if (ar.isStoring()) {
        ar << code;
        for (int i = 0; i < slots; ++i) {
            // Number, text and object alternate slot by slot; they are not stored as three
            // separate arrays.
            ar << numbers[size_t(i)] << texts[size_t(i)];
            ar.writeObject(objects_[size_t(i)].get());
        }
        return;
    }
    ar >> code;
    for (int i = 0; i < slots; ++i) {
        ar >> numbers[size_t(i)] >> texts[size_t(i)];
        objects_[size_t(i)].reset();
        HvObject* read = ar.readObject(nullptr);
        // A repeated reference names an object that already has an owner: taking
        // it again would delete it twice (or make the message own itself).
        bool owned = read == this;
        // If slots 0 and 3 refer to one object, the match turns up at i = 3, j = 0. Empty
        // references never count as repeated, so several slots may be empty.
        for (int j = 0; j < i && !owned; ++j) owned = read != nullptr && objects_[size_t(j)].get() == read;
        // Thrown before the slot takes the pointer, so the present owner remains the only one.
        if (owned)
            throw HvArchiveException(HvArchiveException::badIndex, ar.GetFile().GetFilePath(),
                                     "GenericChannelMsg object already owned");
        objects_[size_t(i)].reset(read);
    }
}

void ChannelServiceProc::Serialize(HvArchive&) {}

void ChannelServiceProc::processChannelMsg(HvObject*) {}

void ChannelServiceProc::sendChannelMsg(HvObject* object) {
    HV_TRACE("ChannelServiceProc::sendChannelMsg");
    // channelNo starts at -1, so whoever sets host must set the number as well.
    if (host) host->sendChannelMsg(channelNo, object);
}

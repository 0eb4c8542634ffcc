/*
 * Turns the instant-message records into archive bytes and back, and enters their classes in the
 * register. One Serialize per record serves both directions through field, which follows the
 * archive's mode, so the order of the calls is the wire layout and a changed order breaks the
 * exchange with the peer. Statuses and the viewer's state held by value are written in place,
 * while owned objects go as references through ownedRef and ownedList, where a null pointer stands
 * for none.
 */
#include "network/instmsg.h"

#include "network/netarchive.h"
#include "runtime/archive.h"

#define INSTMSG_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

INSTMSG_SERIAL(ImStatus, HvObject)
INSTMSG_SERIAL(ImObject, HvObject)
INSTMSG_SERIAL(ImAutoReplyRec, HvObject)
INSTMSG_SERIAL(SendMessageResult, HvObject)
INSTMSG_SERIAL(ImSetPrimary, HvObject)
INSTMSG_SERIAL(ImClientRec, HvObject)
INSTMSG_SERIAL(ImClientRequest, HvObject)
INSTMSG_SERIAL(ImUserInfo, HvObject)
INSTMSG_SERIAL(ImUploadObj, HvObject)
INSTMSG_SERIAL(ImTakeoverMachine, ChannelTextObj)
INSTMSG_SERIAL(ImViewerDisplayState, HvObject)
INSTMSG_SERIAL(ImHandOffMsg, HvObject)
INSTMSG_SERIAL(ConnectorList, HvObject)

void registerInstantMessageClasses() {
    // This list repeats the classes named above; a new record needs an entry in both places.
    for (const HvRuntimeClass* cls :
         {ImStatus::GetThisClass(), ImObject::GetThisClass(), ImAutoReplyRec::GetThisClass(),
          SendMessageResult::GetThisClass(), ImSetPrimary::GetThisClass(), ImClientRec::GetThisClass(),
          ImClientRequest::GetThisClass(), ImUserInfo::GetThisClass(), ImUploadObj::GetThisClass(),
          ImTakeoverMachine::GetThisClass(), ImViewerDisplayState::GetThisClass(),
          ImHandOffMsg::GetThisClass(), ConnectorList::GetThisClass()})
        AfxClassInit(cls);
}

using netarchive::field;

namespace {

// A truth value as one letter: `yes` when true, `no` when false; only `yes` reads as true.
void letterFlag(HvArchive& ar, bool& value, char yes, char no) {
    if (ar.isStoring()) {
        ar << (value ? yes : no);
        return;
    }
    char stored = 0;
    ar >> stored;
    value = stored == yes;
}

// A list of owned objects sent as an int count, then one reference each of
// the expected class. Reading appends; a count that cannot fit in the bytes
// left (a reference is at least a word) is refused before anything is read.
template <class T>
void ownedList(HvArchive& ar, std::vector<std::unique_ptr<T>>& list) {
    if (ar.isStoring()) {
        ar << int32_t(list.size());
        // An empty slot is written as a null reference, so the count and the positions of the
        // others hold.
        for (const auto& item : list) ar.writeObject(item.get());
        return;
    }
    // The 2 is the least number of bytes per item: with 10 bytes left, a count of 6 would need 12
    // and is refused.
    const uint32_t count = ar.readIntCount(2);
    for (uint32_t i = 0; i < count; ++i) list.push_back(netarchive::readOwned<T>(ar));
}

// An owned member sent as a reference of its class (none for the null reference).
template <class T>
void ownedRef(HvArchive& ar, std::unique_ptr<T>& member) {
    if (ar.isStoring()) {
        ar.writeObject(member.get());
        return;
    }
    // The old object goes first, so a read that throws leaves the member empty rather than stale.
    member.reset();
    member = netarchive::readOwned<T>(ar);
}

// Two 32-bit values as one 8-byte block, in order, little-endian.
void pairBlock(HvArchive& ar, std::array<int32_t, 2>& pair) {
    unsigned char block[8] = {};
    if (ar.isStoring()) {
        // {1, -2} becomes 01 00 00 00 FE FF FF FF; shifting the unsigned value makes the bytes
        // independent of the machine's own order.
        for (int half = 0; half < 2; ++half)
            for (int b = 0; b < 4; ++b) block[half * 4 + b] = uint8_t(uint32_t(pair[half]) >> (8 * b));
        ar.write(block, sizeof block);
        return;
    }
    ar.read(block, sizeof block);
    for (int half = 0; half < 2; ++half) {
        uint32_t v = 0;
        // Widened to unsigned 32 bits before the shift, since a byte promoted to int could run
        // into the sign bit at a shift of 24.
        for (int b = 0; b < 4; ++b) v |= uint32_t(block[half * 4 + b]) << (8 * b);
        pair[half] = int32_t(v);
    }
}

}  // namespace

void ImStatus::Serialize(HvArchive& ar) {
    field(ar, statusText);
    field(ar, status);
}

void ImObject::Serialize(HvArchive& ar) {
    field(ar, num1);
    field(ar, text1);
    field(ar, num2);
    field(ar, num3);
    field(ar, kind);
    field(ar, text2);
    field(ar, text3);
    field(ar, text4);
    field(ar, num4);
    field(ar, num5);
    field(ar, num6);
    for (bool& f : flags) netarchive::flag(ar, f);
    field(ar, num7);
    field(ar, num8);
    field(ar, num9);
    field(ar, text5);
    field(ar, text6);
    field(ar, num10);
}

std::unique_ptr<ImObject> ImObject::read(HvArchive& ar) { return netarchive::readOwned<ImObject>(ar); }

void ImAutoReplyRec::Serialize(HvArchive& ar) {
    status.Serialize(ar);
    field(ar, text1);
    field(ar, text2);
}

void SendMessageResult::Serialize(HvArchive& ar) {
    letterFlag(ar, passed, 'P', 'F');
    field(ar, text);
    // The message comes before the replies on the wire, though it is declared after them.
    ownedRef(ar, message);
    // ownedList appends, so replies from an earlier load would otherwise stay in front of the new
    // ones.
    if (ar.isLoading()) replies.clear();
    ownedList(ar, replies);
}

void ImClientRec::Serialize(HvArchive& ar) {
    field(ar, num1);
    field(ar, num2);
    field(ar, num3);
    field(ar, text1);
    field(ar, text2);
    field(ar, text3);
    // These two numbers precede the status here, the reverse of their order in the class.
    field(ar, num4);
    field(ar, num5);
    status.Serialize(ar);
}

void ImClientRequest::Serialize(HvArchive& ar) {
    field(ar, text1);
    field(ar, text2);
    field(ar, text3);
    letterFlag(ar, flag, 'T', 'F');
}

void ImUserInfo::Serialize(HvArchive& ar) {
    field(ar, text);
    field(ar, num);
}

std::unique_ptr<ImUserInfo> ImUserInfo::read(HvArchive& ar) { return netarchive::readOwned<ImUserInfo>(ar); }

void ImUploadObj::Serialize(HvArchive& ar) {
    ownedRef(ar, message);
    ownedList(ar, users);
}

void ImViewerDisplayState::Serialize(HvArchive& ar) {
    field(ar, num);
    pairBlock(ar, pair1);
    pairBlock(ar, pair2);
}

void ImHandOffMsg::Serialize(HvArchive& ar) {
    ownedList(ar, messages);
    viewState.Serialize(ar);
    status.Serialize(ar);
    field(ar, text);
}

void ConnectorList::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar.writeCount(uint32_t(connectors.size()));
        for (int32_t id : connectors) ar << id;
        return;
    }
    // The 4 is the size of one id in bytes. The old list is dropped only once the count has been
    // read, so a count that throws leaves it as it was.
    const uint32_t count = ar.readCount(4);
    connectors.clear();
    connectors.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        ar >> id;
        connectors.push_back(id);
    }
}

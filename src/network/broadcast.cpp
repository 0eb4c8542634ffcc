/*
 * Decides which connections a broadcast reaches and moves broadcast messages to and from an
 * archive. A request carries a channel number, a filter and a message; the user filter judges a
 * connector id through one lookup, shared behind a mutex. The order of calls in each Serialize is
 * the stream layout, so storing and loading must keep to the same one, with a base part ahead of
 * the derived fields.
 */
#include "network/broadcast.h"

#include <cstdlib>
#include <mutex>

#include "network/netarchive.h"
#include "runtime/archive.h"

#define BROADCAST_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

BROADCAST_SERIAL(BroadcastFilter, HvObject)
BROADCAST_SERIAL(BroadcastUserFilter, BroadcastFilter)
BROADCAST_SERIAL(BroadcastMsgBase, HvObject)
BROADCAST_SERIAL(SimpleBroadcastMsg, BroadcastMsgBase)
BROADCAST_SERIAL(ObjectBroadcastMsg, BroadcastMsgBase)
BROADCAST_SERIAL(BroadcastAckMsg, HvObject)
BROADCAST_SERIAL(BeginBroadcastObjectMsg, HvObject)
BROADCAST_SERIAL(BeginBroadcastNetSharedTableMsg, BeginBroadcastObjectMsg)

void registerBroadcastClasses() {
    // A class given a BROADCAST_SERIAL line above needs its entry here as well.
    for (const HvRuntimeClass* cls :
         {BroadcastFilter::GetThisClass(), BroadcastUserFilter::GetThisClass(),
          BroadcastMsgBase::GetThisClass(), SimpleBroadcastMsg::GetThisClass(),
          ObjectBroadcastMsg::GetThisClass(), BroadcastAckMsg::GetThisClass(),
          BeginBroadcastObjectMsg::GetThisClass(), BeginBroadcastNetSharedTableMsg::GetThisClass()})
        AfxClassInit(cls);
}

using netarchive::field;

namespace {
std::mutex g_lookupLock;
ConnectorLookup g_lookup;

std::optional<ConnectorIdentity> lookUp(int32_t connectorId) {
    ConnectorLookup lookup;
    {
        std::lock_guard<std::mutex> hold(g_lookupLock);
        // Copied so that the callback runs with the mutex released: a lookup that installed
        // another one would otherwise lock the same std::mutex twice.
        lookup = g_lookup;
    }
    if (!lookup) return std::nullopt;
    return lookup(connectorId);
}

// The pieces of a list between vertical bars; none for an empty list.
template <class Each>
void forEachPiece(const std::string& list, Each each) {
    if (list.empty()) return;
    size_t from = 0;
    for (;;) {
        const size_t bar = list.find('|', from);
        each(list.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) return;
        // For "12|7" the pieces are "12" and "7". After a trailing bar, from equals the length,
        // where substr still works and gives one last empty piece.
        from = bar + 1;
    }
}
}  // namespace

void setBroadcastConnectorLookup(ConnectorLookup lookup) {
    std::lock_guard<std::mutex> hold(g_lookupLock);
    g_lookup = std::move(lookup);
}

bool BroadcastFilter::filter(int32_t) { return true; }

void BroadcastFilter::Serialize(HvArchive&) {}

// An id the lookup does not know is refused even when both lists are empty. Otherwise both must
// agree: names "red|blue" with numbers "12|7" accept number 7 called blue and refuse number 7
// called green. A set once filled is kept, so later changes to its list count only after loading
// has cleared it.
bool BroadcastUserFilter::filter(int32_t connectorId) {
    const std::optional<ConnectorIdentity> connector = lookUp(connectorId);
    if (!connector) return false;
    if (numberSet_.empty())
        forEachPiece(numbers, [&](const std::string& piece) {
            // The leading digits; nothing readable is 0.
            const long n = std::strtol(piece.c_str(), nullptr, 10);
            // A piece such as "x" still enters 0, so the list goes on restricting.
            numberSet_.insert(int32_t(n));
        });
    if (nameSet_.empty()) forEachPiece(names, [&](const std::string& piece) { nameSet_.insert(piece); });
    if (!numberSet_.empty() && !numberSet_.count(connector->number)) return false;
    if (!nameSet_.empty() && !nameSet_.count(connector->name)) return false;
    return true;
}

void BroadcastUserFilter::Serialize(HvArchive& ar) {
    field(ar, names);
    field(ar, numbers);
    if (ar.isLoading()) {
        numberSet_.clear();
        nameSet_.clear();
    }
}

void BroadcastMsgBase::Serialize(HvArchive& ar) {
    field(ar, broadcastNo);
    field(ar, auxNo);
}

void SimpleBroadcastMsg::Serialize(HvArchive& ar) {
    BroadcastMsgBase::Serialize(ar);
    field(ar, sender);
    field(ar, text);
}

ObjectBroadcastMsg::~ObjectBroadcastMsg() { setObject(nullptr, false); }

void ObjectBroadcastMsg::setObject(HvObject* object, bool owns) {
    // Passing the object already held changes only who owns it.
    if (ownsObject_ && object_ != object) delete object_;
    object_ = object;
    ownsObject_ = owns;
}

void ObjectBroadcastMsg::Serialize(HvArchive& ar) {
    BroadcastMsgBase::Serialize(ar);
    if (ar.isStoring()) {
        ar.writeObject(object_);
        return;
    }
    // The old object goes first, so if the read throws, the message is left empty.
    setObject(nullptr, false);
    setObject(netarchive::readOwned(ar, nullptr).release(), true);
}

void BroadcastAckMsg::Serialize(HvArchive& ar) { field(ar, broadcastNo); }

BeginBroadcastObjectMsg::BeginBroadcastObjectMsg(int32_t channel, bool f1, bool f2, BroadcastFilter* filt,
                                                 BroadcastMsgBase* msg)
    : flag1(f1), flag2(f2), channelNo(channel), message(msg), filter(filt) {}

void BeginBroadcastObjectMsg::Serialize(HvArchive& ar) {
    netarchive::flag(ar, flag1, netarchive::FlagRead::onlyOne);
    netarchive::flag(ar, flag2, netarchive::FlagRead::onlyOne);
    field(ar, channelNo);
    if (ar.isStoring()) {
        // The filter travels before the message, the reverse of their declaration; the reads below
        // follow this order.
        ar.writeObject(filter.get());
        ar.writeObject(message.get());
        return;
    }
    filter = netarchive::readOwned<BroadcastFilter>(ar);
    message = netarchive::readOwned<BroadcastMsgBase>(ar);
}

/*
 * Serializes and dumps the install monitor's messages and enters their classes in the register.
 * Requests share one path: the caller's debug info from ICMBaseMsg comes first, then the one field
 * a derived class may add, through serializeRequest and dumpRequest. Records that own objects or
 * raw bytes split into a storing and a loading branch, which must mirror each other. The wire
 * order often differs from the order of declaration, so it has to be kept as the calls have it.
 */
#include "network/monmsgs.h"

#include <ostream>

#include "network/netarchive.h"
#include "runtime/archive.h"
#include "runtime/errhandler.h"

#define MONMSG_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

MONMSG_SERIAL(ICMBaseMsg, HvObject)
MONMSG_SERIAL(TPBaseMsg, ICMBaseMsg)
MONMSG_SERIAL(CPBaseMsg, ICMBaseMsg)
MONMSG_SERIAL(TPReqMsg, TPBaseMsg)
MONMSG_SERIAL(TPEndMsg, TPBaseMsg)
MONMSG_SERIAL(TPAbortReqMsg, TPBaseMsg)
MONMSG_SERIAL(CPBegCritProcMsg, CPBaseMsg)
MONMSG_SERIAL(CPEndMsg, CPBaseMsg)
MONMSG_SERIAL(TPAckMsg, HvObject)
MONMSG_SERIAL(VersionInfo, HvObject)
MONMSG_SERIAL(NetSharedTableChangeMsg, BroadcastMsgBase)
MONMSG_SERIAL(ReqLivesaveMsg, HvObject)
MONMSG_SERIAL(OLSyncMsg, HvObject)
MONMSG_SERIAL(SasJobStartReqMsg, HvObject)
MONMSG_SERIAL(SasJobStartAckMsg, HvObject)
MONMSG_SERIAL(UnresponsiveSasMsg, HvObject)
MONMSG_SERIAL(SasJobAbortReqMsg, HvObject)

void registerMonitorMsgClasses() {
    for (const HvRuntimeClass* cls :
         {ICMBaseMsg::GetThisClass(), TPBaseMsg::GetThisClass(), CPBaseMsg::GetThisClass(),
          TPReqMsg::GetThisClass(), TPEndMsg::GetThisClass(), TPAbortReqMsg::GetThisClass(),
          CPBegCritProcMsg::GetThisClass(), CPEndMsg::GetThisClass(), TPAckMsg::GetThisClass(),
          VersionInfo::GetThisClass(), NetSharedTableChangeMsg::GetThisClass(),
          ReqLivesaveMsg::GetThisClass(), OLSyncMsg::GetThisClass(), SasJobStartReqMsg::GetThisClass(),
          SasJobStartAckMsg::GetThisClass(), UnresponsiveSasMsg::GetThisClass(),
          SasJobAbortReqMsg::GetThisClass()})
        AfxClassInit(cls);
}

using netarchive::field;

// ---------------------------------------------------------------- requests

void ICMBaseMsg::Serialize(HvArchive& ar) { debugInfo.Serialize(ar); }

void ICMBaseMsg::Dump(std::ostream& out) const { debugInfo.Dump(out); }

void TPReqMsg::Dump(std::ostream& out) const {
    // TPReqMsg adds no field, so only its name is put in front of the caller's details; its
    // Serialize is the one inherited from ICMBaseMsg.
    out << "a TPReqMsg ";
    ICMBaseMsg::Dump(out);
}

namespace {
// A request's caller, then its own field.
template <class T>
void serializeRequest(HvArchive& ar, ICMBaseMsg& msg, T& own) {
    // The call is qualified to bypass virtual dispatch: a plain msg.Serialize would land in the
    // derived override, which calls this helper again without end.
    msg.ICMBaseMsg::Serialize(ar);
    field(ar, own);
}

template <class T>
void dumpRequest(std::ostream& out, const ICMBaseMsg& msg, const char* prefix, const T& own) {
    // For id 7, TPEndMsg prints " a TPEndMsg m_transactionId:7" and then the caller's details.
    out << prefix << own;
    msg.ICMBaseMsg::Dump(out);
}
}  // namespace

void TPEndMsg::Serialize(HvArchive& ar) { serializeRequest(ar, *this, m_transactionId); }

void TPEndMsg::Dump(std::ostream& out) const {
    dumpRequest(out, *this, " a TPEndMsg m_transactionId:", m_transactionId);
}

void TPAbortReqMsg::Serialize(HvArchive& ar) { serializeRequest(ar, *this, m_transactionId); }

void TPAbortReqMsg::Dump(std::ostream& out) const {
    dumpRequest(out, *this, " a TPAbortReqMsg m_transactionId:", m_transactionId);
}

void CPBegCritProcMsg::Serialize(HvArchive& ar) { serializeRequest(ar, *this, processName); }

void CPBegCritProcMsg::Dump(std::ostream& out) const {
    dumpRequest(out, *this, " a CPBegCritProcMsg processName:", processName);
}

void CPEndMsg::Serialize(HvArchive& ar) { serializeRequest(ar, *this, m_critProcId); }

void CPEndMsg::Dump(std::ostream& out) const {
    dumpRequest(out, *this, " a CPEndMsg m_critProcId:", m_critProcId);
}

// ---------------------------------------------------------------- answers

void TPAckMsg::Serialize(HvArchive& ar) {
    field(ar, tranId);
    field(ar, m_rc);
}

void TPAckMsg::Dump(std::ostream& out) const {
    out << "TPAckMsg(tranId=" << tranId << ", m_rc=" << m_rc << ") ";
}

void VersionInfo::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        // No counts are written: four objects, four texts and four numbers are the fixed layout,
        // and changing an array's size changes the record.
        ar << date.getDayNumber() << version;
        for (const auto& object : objects) ar.writeObject(object.get());
        for (const std::string& text : texts) ar << text;
        for (int32_t number : numbers) ar << number;
        return;
    }
    // The date travels as its day number, so it is read into a plain integer and set from that.
    int32_t day = 0;
    ar >> day >> version;
    date.setDayNumber(day);
    for (auto& object : objects) {
        object.reset();
        // The null class demands no particular type of these objects, unlike the typed read of a
        // table row below.
        object = netarchive::readOwned(ar, nullptr);
    }
    for (std::string& text : texts) ar >> text;
    for (int32_t& number : numbers) ar >> number;
}

// The row is cloned, not shared, so each message frees its own; a message without a row copies as
// one without.
NetSharedTableChangeMsg::NetSharedTableChangeMsg(const NetSharedTableChangeMsg& other)
    : BroadcastMsgBase(),
      row(other.row ? std::make_unique<NetSharedTableRow>(*other.row) : nullptr),
      changeKind(other.changeKind) {}

void NetSharedTableChangeMsg::Serialize(HvArchive& ar) {
    BroadcastMsgBase::Serialize(ar);
    field(ar, changeKind);
    if (ar.isStoring()) {
        ar.writeObject(row.get());
        return;
    }
    row.reset();
    row = netarchive::readOwned<NetSharedTableRow>(ar);
}

// ---------------------------------------------------------------- live backup

void ReqLivesaveMsg::Serialize(HvArchive& ar) {
    field(ar, m_name);
    field(ar, m_num);
}

void OLSyncMsg::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        // A record without its image cannot be read back: reported, and
        // nothing half-written goes out.
        const bool hasLength = m_RecLen > 0;
        // A length of 16 with 10 bytes in the buffer has no image; with 20 bytes it has one, and
        // just the first 16 are sent.
        const bool hasImage = hasLength && m_pRecBuf.size() >= size_t(m_RecLen);
        if (!hasLength) assertFailed(HV_CONSISTENCY_CHK, "m_RecLen > 0L", __FILE__, __LINE__);
        // Tested only after a good length, so a record gets at most one of the two reports.
        if (hasLength && !hasImage) assertFailed(HV_CONSISTENCY_CHK, "m_pRecBuf != NULL", __FILE__, __LINE__);
        if (!hasImage)
            throw HvArchiveException(HvArchiveException::genericException, ar.GetFile().GetFilePath(),
                                     "a record without its image");
        // The second half of m_block goes before the first, and the loading branch reads them in
        // that same swapped order.
        ar << m_num1 << m_num2 << m_text << m_block[1] << m_block[0] << m_RecLen;
        ar.write(m_pRecBuf.data(), size_t(m_RecLen));
        return;
    }
    ar >> m_num1 >> m_num2 >> m_text >> m_block[1] >> m_block[0];
    // The length comes from the peer: one running past the data is refused
    // before anything is taken, and one without an image breaks the message
    // rather than the program.
    m_RecLen = int32_t(ar.readIntCount(1));
    // A length of 0 ends here, as would one above 2147483647, which the cast makes negative.
    if (m_RecLen <= 0)
        throw HvArchiveException(HvArchiveException::genericException, ar.GetFile().GetFilePath(),
                                 "m_RecLen > 0L");
    // Sized only after both checks on the length, so the read below asks for exactly m_RecLen
    // bytes.
    m_pRecBuf.assign(size_t(m_RecLen), 0);
    ar.read(m_pRecBuf.data(), m_pRecBuf.size());
}

void SasJobStartReqMsg::Serialize(HvArchive& ar) {
    field(ar, m_num2);
    field(ar, m_num1);
    field(ar, m_text);
}

void SasJobStartAckMsg::Serialize(HvArchive& ar) {
    // m_num3 stands between m_num1 and m_num2 on the wire.
    field(ar, m_num1);
    field(ar, m_num3);
    field(ar, m_num2);
    field(ar, m_text1);
    field(ar, m_num4);
    field(ar, m_text2);
    field(ar, m_text3);
}

void UnresponsiveSasMsg::Serialize(HvArchive& ar) {
    field(ar, m_num2);
    field(ar, m_num1);
}

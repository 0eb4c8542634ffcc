// The install monitor's messages on the typed channels: transaction protection
// and critical processes, the version record, the shared table's change
// notice, and the live-backup service's requests and job messages. This
// program sends TPReqMsg and TPEndMsg and reads TPAckMsg, VersionInfo and
// NetSharedTableChangeMsg; the others are known so that one that arrives is
// read and dropped. Only the serving side acts on a request (execute).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "network/broadcast.h"
#include "records/dateflds.h"
#include "runtime/hvobject.h"
#include "tasks/instmon.h"
#include "tasks/reaper.h"

// A request that carries who asked and from where.
class ICMBaseMsg : public HvObject {
    HV_DECLARE_SERIAL(ICMBaseMsg)
public:
    ICMBaseMsg() = default;
    explicit ICMBaseMsg(const ClientDebugInfo& info) : debugInfo(info) {}
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    ClientDebugInfo debugInfo;
};

// Transaction protection.
class TPBaseMsg : public ICMBaseMsg {
    HV_DECLARE_SERIAL(TPBaseMsg)
public:
    using ICMBaseMsg::ICMBaseMsg;
    // Runs on the serving side; nothing here.
    virtual void execute(HvObject*, HvObject*) {}
};

// Critical processes.
class CPBaseMsg : public ICMBaseMsg {
    HV_DECLARE_SERIAL(CPBaseMsg)
public:
    using ICMBaseMsg::ICMBaseMsg;
    // Runs on the serving side; nothing here.
    virtual void execute(HvObject*, HvObject*) {}
};

// Asks for the protection of one transaction.
class TPReqMsg : public TPBaseMsg {
    HV_DECLARE_SERIAL(TPReqMsg)
public:
    using TPBaseMsg::TPBaseMsg;
    void Dump(std::ostream& out) const override;
};

// Ends the protection the service granted under the id.
class TPEndMsg : public TPBaseMsg {
    HV_DECLARE_SERIAL(TPEndMsg)
public:
    TPEndMsg() = default;
    TPEndMsg(int32_t transactionId, const ClientDebugInfo& info)
        : TPBaseMsg(info), m_transactionId(transactionId) {}
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    int32_t m_transactionId = -1;
};

class TPAbortReqMsg : public TPBaseMsg {
    HV_DECLARE_SERIAL(TPAbortReqMsg)
public:
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    int32_t m_transactionId = -1;
};

class CPBegCritProcMsg : public CPBaseMsg {
    HV_DECLARE_SERIAL(CPBegCritProcMsg)
public:
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    std::string processName;
};

class CPEndMsg : public CPBaseMsg {
    HV_DECLARE_SERIAL(CPEndMsg)
public:
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    int32_t m_critProcId = -1;
};

// The service's answer to a protection request.
class TPAckMsg : public HvObject {
    HV_DECLARE_SERIAL(TPAckMsg)
public:
    enum Result : int32_t { refusedOrEnded = 0, granted = 1, pending = 2 };

    TPAckMsg() = default;
    TPAckMsg(int32_t id, int32_t rc) : tranId(id), m_rc(rc) {}
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    int32_t tranId = -1;  // the granted protection's id
    int32_t m_rc = 0;     // a Result
};

// The service's version record; the client checks `version` alone.
class VersionInfo : public HvObject {
    HV_DECLARE_SERIAL(VersionInfo)
public:
    static constexpr int32_t kExpectedVersion = 308;

    VersionInfo() = default;
    VersionInfo(const VersionInfo&) = delete;
    VersionInfo& operator=(const VersionInfo&) = delete;
    void Serialize(HvArchive& ar) override;

    DateFld date;  // empty: day number 0
    int32_t version = 0;
    std::array<std::unique_ptr<HvObject>, 4> objects;  // owned, any may be none
    std::array<std::string, 4> texts;
    std::array<int32_t, 4> numbers{};
};

// A change of the shared network table, delivered as a broadcast.
class NetSharedTableChangeMsg : public BroadcastMsgBase {
    HV_DECLARE_SERIAL(NetSharedTableChangeMsg)
public:
    enum Kind : int32_t {
        rowAdded = 0,            // add `row`
        rowDeleted = 1,          // delete the row of `row`'s group and number
        rowsOfNumberDeleted = 2  // delete every row carrying `row`'s number
    };

    NetSharedTableChangeMsg() = default;
    // Takes ownership of the row.
    NetSharedTableChangeMsg(NetSharedTableRow* row, int32_t kind) : row(row), changeKind(kind) {}
    // A copy of the other's row and kind (the broadcast numbers start afresh).
    NetSharedTableChangeMsg(const NetSharedTableChangeMsg& other);
    NetSharedTableChangeMsg& operator=(const NetSharedTableChangeMsg&) = delete;
    void Serialize(HvArchive& ar) override;

    std::unique_ptr<NetSharedTableRow> row;
    int32_t changeKind = rowAdded;
};

// Asks the service for a live backup.
class ReqLivesaveMsg : public HvObject {
    HV_DECLARE_SERIAL(ReqLivesaveMsg)
public:
    void Serialize(HvArchive& ar) override;

    int32_t m_num = -1;
    std::string m_name;
};

// An offline-synchronisation record with its raw record image.
class OLSyncMsg : public HvObject {
    HV_DECLARE_SERIAL(OLSyncMsg)
public:
    void Serialize(HvArchive& ar) override;

    int32_t m_num1 = 0;
    int32_t m_num2 = 0;
    std::string m_text;
    std::vector<unsigned char> m_pRecBuf;  // the record image; empty is none
    int32_t m_RecLen = 0;                  // bytes of the image
    std::array<int32_t, 2> m_block{};
};

// The live-backup agent's job messages.
class SasJobStartReqMsg : public HvObject {
    HV_DECLARE_SERIAL(SasJobStartReqMsg)
public:
    void Serialize(HvArchive& ar) override;

    int32_t m_num1 = 0;
    int32_t m_num2 = 0;
    std::string m_text;
};

class SasJobStartAckMsg : public HvObject {
    HV_DECLARE_SERIAL(SasJobStartAckMsg)
public:
    void Serialize(HvArchive& ar) override;

    int32_t m_num1 = 0;
    int32_t m_num2 = 0;
    int32_t m_num3 = 0;
    std::string m_text1;
    int32_t m_num4 = 0;
    std::string m_text2;
    std::string m_text3;
};

class UnresponsiveSasMsg : public HvObject {
    HV_DECLARE_SERIAL(UnresponsiveSasMsg)
public:
    void Serialize(HvArchive& ar) override;

    int32_t m_num1 = 0;
    int32_t m_num2 = 0;
};

// Its class alone carries the request.
class SasJobAbortReqMsg : public HvObject {
    HV_DECLARE_SERIAL(SasJobAbortReqMsg)
public:
    void Serialize(HvArchive&) override {}
};

// Enters the install monitor's messages in the class register.
void registerMonitorMsgClasses();

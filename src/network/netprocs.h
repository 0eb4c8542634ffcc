// The install-monitor service's procedure classes. A channel of the service is
// opened with one of these objects: its class names the procedure the service
// runs for the channel, and it travels as its class alone (SasClientProc adds
// its client number). This program never runs a procedure: what arrives on a
// channel goes to the channel's queue or worker. The processing operations are
// defined all the same, as the service knows them.
#pragma once

#include <cstdint>

#include "network/channelmsg.h"
#include "tasks/instmon.h"

class InstallationMonitorChannelServiceProc : public ChannelServiceProc {
    HV_DECLARE_SERIAL(InstallationMonitorChannelServiceProc)
public:
    InstallationId installationId;
    int32_t serviceNo = 0;  // assigned by the service
};

// A procedure that leaves the object with the caller.
#define NETPROC_KEEPS(name)                                     \
    class name : public InstallationMonitorChannelServiceProc { \
        HV_DECLARE_SERIAL(name)                                 \
    public:                                                     \
        void processChannelMsg(HvObject*) override {}           \
    };

// A procedure that consumes the object.
#define NETPROC_DELETES(name)                                   \
    class name : public InstallationMonitorChannelServiceProc { \
        HV_DECLARE_SERIAL(name)                                 \
    public:                                                     \
        void processChannelMsg(HvObject* object) override;      \
    };

NETPROC_KEEPS(NullProc)
NETPROC_KEEPS(PingProc)
NETPROC_DELETES(VersionInfoProc)
NETPROC_DELETES(CtreeProtocolInfoProc)
NETPROC_DELETES(InstMonComCheck)
NETPROC_DELETES(ValidatePathProc)
NETPROC_DELETES(TPMonitorProc)
NETPROC_DELETES(CPMonitorProc)
// These two answer every object with a ChannelLongObj of 0.
NETPROC_DELETES(DeleteBackupProc)
NETPROC_DELETES(ConfigUpdateProc)
NETPROC_DELETES(ZvConfigTransferProc)
NETPROC_DELETES(RequestBackupProc)
NETPROC_DELETES(backupMonitorProc)
NETPROC_DELETES(GetZvProgressProc)
NETPROC_DELETES(ReqAbortBackupProc)
NETPROC_KEEPS(TaskTrackProc)
NETPROC_KEEPS(BroadcastProc)
NETPROC_KEEPS(BroadcastAckProc)
NETPROC_KEEPS(NetSharedTableDownloadProc)
NETPROC_KEEPS(ImRxChannelProc)
NETPROC_KEEPS(ImTxChannelProc)
NETPROC_KEEPS(ReaperProc)
NETPROC_DELETES(SasControlProc)
NETPROC_DELETES(TestingProc)

#undef NETPROC_KEEPS
#undef NETPROC_DELETES

class SasClientProc : public InstallationMonitorChannelServiceProc {
    HV_DECLARE_SERIAL(SasClientProc)
public:
    SasClientProc() = default;
    explicit SasClientProc(int32_t clientNo) : clientNo(clientNo) {}
    // Without a number of its own it takes the service's.
    void initialize() override;
    void processChannelMsg(HvObject*) override {}
    void Serialize(HvArchive& ar) override;

    int32_t clientNo = -1;
};

class SasJobStartProc : public InstallationMonitorChannelServiceProc {
    HV_DECLARE_SERIAL(SasJobStartProc)
public:
    void initialize() override {}
    void processChannelMsg(HvObject*) override {}
};

void registerNetProcClasses();

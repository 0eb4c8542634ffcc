/*
 * Defines the runtime classes of the channel procedures, enters them in the class register and
 * supplies the processing methods that consume their object. The NETPROCS list drives both the
 * definitions and the registration, so a class added to it gets the two together. Two procedures
 * also answer with a zero, and SasClientProc carries its client number through an archive.
 */
#include "network/netprocs.h"

#include <memory>

#include "runtime/archive.h"

#define NETPROC_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

// Stands outside the list because the list gives each entry this class as its base, while its own
// base is ChannelServiceProc.
NETPROC_SERIAL(InstallationMonitorChannelServiceProc, ChannelServiceProc)

#define NETPROCS(X)               \
    X(NullProc)                   \
    X(PingProc)                   \
    X(VersionInfoProc)            \
    X(CtreeProtocolInfoProc)      \
    X(InstMonComCheck)            \
    X(ValidatePathProc)           \
    X(TPMonitorProc)              \
    X(CPMonitorProc)              \
    X(DeleteBackupProc)           \
    X(ConfigUpdateProc)           \
    X(ZvConfigTransferProc)       \
    X(RequestBackupProc)          \
    X(backupMonitorProc)          \
    X(GetZvProgressProc)          \
    X(ReqAbortBackupProc)         \
    X(TaskTrackProc)              \
    X(BroadcastProc)              \
    X(BroadcastAckProc)           \
    X(NetSharedTableDownloadProc) \
    X(ImRxChannelProc)            \
    X(ImTxChannelProc)            \
    X(ReaperProc)                 \
    X(SasClientProc)              \
    X(SasJobStartProc)            \
    X(SasControlProc)             \
    X(TestingProc)

#define NETPROC_IMPLEMENT(cls) NETPROC_SERIAL(cls, InstallationMonitorChannelServiceProc)
NETPROCS(NETPROC_IMPLEMENT)

void registerNetProcClasses() {
    AfxClassInit(InstallationMonitorChannelServiceProc::GetThisClass());
#define NETPROC_REGISTER(cls) AfxClassInit(cls::GetThisClass());
    NETPROCS(NETPROC_REGISTER)
#undef NETPROC_REGISTER
}

// Each class declared as consuming its object needs a body, from this macro or written out as for
// DeleteBackupProc; without one the program does not link.
#define NETPROC_DELETING(cls) \
    void cls::processChannelMsg(HvObject* object) { delete object; }
NETPROC_DELETING(VersionInfoProc)
NETPROC_DELETING(CtreeProtocolInfoProc)
NETPROC_DELETING(InstMonComCheck)
NETPROC_DELETING(ValidatePathProc)
NETPROC_DELETING(TPMonitorProc)
NETPROC_DELETING(CPMonitorProc)
NETPROC_DELETING(ZvConfigTransferProc)
NETPROC_DELETING(RequestBackupProc)
NETPROC_DELETING(backupMonitorProc)
NETPROC_DELETING(GetZvProgressProc)
NETPROC_DELETING(ReqAbortBackupProc)
NETPROC_DELETING(SasControlProc)
NETPROC_DELETING(TestingProc)

namespace {
// The answer 0 on the procedure's channel; without a host nobody takes it.
void answerZero(ChannelServiceProc& proc) {
    // Held by a smart pointer so that it is freed here when there is no host; otherwise release
    // hands it to the send.
    auto answer = std::make_unique<ChannelLongObj>(0);
    if (proc.host) proc.sendChannelMsg(answer.release());
}
}  // namespace

void DeleteBackupProc::processChannelMsg(HvObject* object) {
    delete object;
    answerZero(*this);
}

void ConfigUpdateProc::processChannelMsg(HvObject* object) {
    delete object;
    answerZero(*this);
}

void SasClientProc::initialize() {
    // A negative number means none was given: with serviceNo 7, the default -1 becomes 7 and an
    // explicit 3 stays 3. serviceNo must be set before this runs.
    if (clientNo < 0) clientNo = serviceNo;
}

// Only clientNo is handled here, without a call to the base class, so both directions must keep to
// this one field.
void SasClientProc::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << clientNo;
    else
        ar >> clientNo;
}

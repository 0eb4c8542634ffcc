// The program's one client of the server service's install monitor. It takes
// the connection made at start, registers the run with the service, checks the
// service's version, opens the typed channels through which the service's
// procedures are reached, starts the three worker bees that react to the
// notices the service pushes, copies the shared network table and fetches the
// live-backup configuration. Transaction protection, broadcasts, lock-out
// notices and the task-tracking commands of its base class reach the service
// through it.
//
// Without a server service it is created without a connection: it stays
// unavailable and every request answers at once (transaction protection
// grants at once, notices send nothing).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "network/netprocs.h"
#include "network/taskchannel.h"
#include "network/tpmonitor.h"
#include "records/cttrans.h"
#include "tasks/instmon.h"

class BroadcastFilter;
class BroadcastMsgBase;
class ClientDebugInfo;
class HvBeeHive;
class HvConnector;
class HvWorkerBee;
class SasConfig;
class VersionInfo;

// Protocol codes of the install-monitor client (message queue 1).
namespace instmoncode {
constexpr int32_t created = 6103;    // num 0 = 0, str 0 the user id, obj 0 the installation id
constexpr int32_t userId = 6104;     // num 0 = 0, str 0 the user id
constexpr int32_t destroyed = 6105;  // nothing
}  // namespace instmoncode

// The fixed channels of the service's notices.
namespace noticechannel {
constexpr int32_t text = 2000000001;         // plain text notices
constexpr int32_t sharedTable = 2000000002;  // changes of the shared network table
constexpr int32_t lockout = 2000000004;      // lock-out notices
}  // namespace noticechannel

// One typed channel: its number field and its open and close operations, the
// channel opened with the automatic number and a new procedure object of the class.
#define INSTMON_TYPED_CHANNEL(name, Proc)                                   \
    int32_t channelNo_##name = -1;                                          \
    void openChannel_##name() { channelNo_##name = openChannel(new Proc); } \
    void closeChannel_##name() { closeTypedChannel(channelNo_##name); }

class InstallationMonitorClient : public TaskTrackingChannelClient,
                                  public TPServerService,
                                  private TPMonitorLink {
public:
    static constexpr int32_t kExpectedVersion = 308;
    static constexpr const char* kPartner = "the HVI Davarore";
    // How long destroy lets the connection send what is queued, and its pace (ms).
    static constexpr uint64_t kFlushMs = 5000;
    static constexpr uint32_t kFlushPollMs = 5;

    // Bees and channel hand-offs go to the given manager (the process's unless another is given).
    explicit InstallationMonitorClient(HvBeeManager* bees = nullptr);
    ~InstallationMonitorClient() override;
    InstallationMonitorClient(const InstallationMonitorClient&) = delete;
    InstallationMonitorClient& operator=(const InstallationMonitorClient&) = delete;

    // The receiver ended without a stop request.
    void onServerDisconnect() override;
    // Without a connection: unavailable for the whole run, true. With one: the
    // registration, the version check, the typed channels, the live-backup
    // configuration, the notice bees and the shared table; the endpoint's result.
    bool create(HvConnector* connection) override;
    // Closes everything create opened (telling the service first when notify
    // is set) and stops the receiver.
    void destroy(bool notify);

    // Protocol code 6104 with the current user id.
    void sendUserId();
    // True only for the expected version; another is a fatal error.
    bool checkHVDirectVersion();
    // The service's version record (the caller owns it), or none when it did not come.
    VersionInfo* getVersion_hvdirect();
    void readSasConfig();
    void downloadNetSharedTable();
    void getClientDebugInfo(ClientDebugInfo* pDbg);
    // Waits, bounded, for the next object on a channel (the caller owns it);
    // none at once while the service is unavailable. The partner text completes
    // the wait dialog's sentence. Given a class, objects of other classes are
    // dropped. Failing, the service becomes unavailable and a fatal error says why.
    HvObject* getMsgPolledWait(int32_t channelNo, const std::string& partner,
                               const HvRuntimeClass* expected = nullptr);

    // Transaction protection, for the record layer's outermost transactions.
    void reqBeginTP() override;
    int getTPReqStatus() override;
    void endTP() override;
    // -1 none, 0 asked for, above 0 the id the service granted.
    int32_t transactionId() const { return protection_.transactionId(); }

    // Broadcasts, lock-out notices and acknowledgements.
    int32_t openBroadcastChannel();
    // Sends a broadcast request on the channel to the receivers' channel; filter
    // and message are consumed.
    void broadcast(int32_t broadcastChannel, int32_t receiversChannel, bool flag1, bool flag2,
                   BroadcastFilter* filter, BroadcastMsgBase* message);
    void closeBroadcastChannel(int32_t channelNo);
    void sendBroadcastAck(int32_t broadcastNo);
    // Asks every client of the installation to finish the target list's tasks
    // ("*|": to leave the software) so that the activity can be performed.
    void notifyLockout(const std::string& targetList, const std::string& activity);

    bool isAvailable() const { return m_directorAvailable; }
    const InstallationId& installationId() const { return m_installationId; }
    const SasConfig* sasConfig() const { return m_sasConfig.get(); }
    NetSharedTable& netSharedTable() { return m_netSharedTable; }
    HvBeeHive* watcherHive() const { return m_watcherHive.get(); }
    std::map<std::string, int32_t>& watcherBees() { return m_watcherBees; }

    // The typed channels, in the order create opens them.
    INSTMON_TYPED_CHANNEL(versionInfoProc, VersionInfoProc)
    INSTMON_TYPED_CHANNEL(ValidatePath, ValidatePathProc)
    INSTMON_TYPED_CHANNEL(TPMonitor, TPMonitorProc)
    INSTMON_TYPED_CHANNEL(CPMonitor, CPMonitorProc)
    INSTMON_TYPED_CHANNEL(RequestBackupProc, RequestBackupProc)
    INSTMON_TYPED_CHANNEL(backupMonitorProc, backupMonitorProc)
    INSTMON_TYPED_CHANNEL(getZvProgressProc, GetZvProgressProc)
    INSTMON_TYPED_CHANNEL(zvAbortBackupProc, ReqAbortBackupProc)
    INSTMON_TYPED_CHANNEL(deleteBackupProc, DeleteBackupProc)
    INSTMON_TYPED_CHANNEL(configUpdateProc, ConfigUpdateProc)
    INSTMON_TYPED_CHANNEL(zvConfigTransferProc, ZvConfigTransferProc)
    INSTMON_TYPED_CHANNEL(ctProtocolInfoProc, CtreeProtocolInfoProc)
    INSTMON_TYPED_CHANNEL(Test, TestingProc)
    INSTMON_TYPED_CHANNEL(broadcastAckProc, BroadcastAckProc)
    INSTMON_TYPED_CHANNEL(netSharedTableDownloadProc, NetSharedTableDownloadProc)
    INSTMON_TYPED_CHANNEL(reaperProc, ReaperProc)
    // Never opened by this program; closed with the others.
    int32_t channelNo_sasClientProc = -1;
    int32_t channelNo_sasControlProc = -1;
    void closeChannel_sasClientProc() { closeTypedChannel(channelNo_sasClientProc); }
    void closeChannel_sasControlProc() { closeTypedChannel(channelNo_sasControlProc); }

private:
    // The bounded wait, whether or not the service counts as available yet.
    HvObject* waitForAnswer(int32_t channelNo, const std::string& partner, const HvRuntimeClass* expected);
    // Closes the channel when it is open and marks it closed.
    void closeTypedChannel(int32_t& channelNo);
    // The notice bee for one of the fixed notice channels (none: the channel's
    // objects stay queued).
    HvWorkerBee* makeNoticeBee(int32_t channelNo);

    // TPMonitorLink.
    bool tpServiceAvailable() const override { return m_directorAvailable; }
    int32_t tpChannelNo() const override { return channelNo_TPMonitor; }
    void tpSend(int32_t channelNo, HvObject* msg) override;
    HvObject* tpTake(int32_t channelNo) override { return getMsg(channelNo); }
    void tpFillDebugInfo(ClientDebugInfo& info) override { getClientDebugInfo(&info); }

    InstallationId m_installationId;
    TransactionProtection protection_{*this};
    std::unique_ptr<SasConfig> m_sasConfig;
    NetSharedTable m_netSharedTable;
    std::unique_ptr<HvBeeHive> m_watcherHive;
    // Which bee watches which group of the shared table; nothing adds an entry yet.
    std::map<std::string, int32_t> m_watcherBees;
};

#undef INSTMON_TYPED_CHANNEL

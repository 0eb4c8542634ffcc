/*
 * Holds the program's side of the conversation with the server service. Creating the client
 * registers the run, checks the service's version, opens the channels and then fetches the
 * configuration and the shared table; destroying it announces the end, closes the typed channels
 * and lets queued data drain before the receiver stops. A request is a message sent on a channel,
 * and its answer is awaited on the same channel through one bounded wait. The flag
 * m_directorAvailable ties these together: the version check sets it, a failed wait clears it, and
 * the fetches and polled waits give up at once while it is false.
 */
#include "network/instmonclient.h"

#include <cstdio>

#include "network/boundedwait.h"
#include "network/channelmsg.h"
#include "network/connector.h"
#include "network/monmsgs.h"
#include "network/tcpsocket.h"
#include "network/workerbee.h"
#include "network/zvconfig.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/reportdefaults.h"
#include "runtime/tempfolder.h"
#include "runtime/trace.h"

namespace {

constexpr int kErrVersion = 5206;
constexpr const char* kSourceFile = "hvinstmon";

// Accepts the objects of one class (and its subclasses).
class ClassFilter : public ChannelMsgFilter {
public:
    explicit ClassFilter(const HvRuntimeClass* cls) : cls_(cls) {}
    // Without a class, every object that is not null matches.
    bool isMatch(HvObject* object) override { return object && (!cls_ || object->IsKindOf(cls_)); }

private:
    const HvRuntimeClass* cls_;
};

}  // namespace

InstallationMonitorClient::InstallationMonitorClient(HvBeeManager* bees) : TaskTrackingChannelClient(bees) {}

InstallationMonitorClient::~InstallationMonitorClient() {
    // The watchers stop before the endpoint's receiver and hive go.
    m_watcherHive.reset();
}

void InstallationMonitorClient::onServerDisconnect() { ChannelClientEndpoint::onServerDisconnect(); }

bool InstallationMonitorClient::create(HvConnector* connection) {
    HV_TRACE("InstallationMonitorClient::create");
    if (!connection) {
        // Running without a service is a valid state, so this reports success, and the cleared
        // flag makes later requests return at once.
        m_directorAvailable = false;
        return true;
    }
    const bool started = ChannelClientEndpoint::create(connection);
    if (!started) return started;

    const std::string dataDirIdStr = OATempDirNameGenerator::getDataDirIdStr();
    setErrorSourceFile(kSourceFile);
    consistencyCheck(!dataDirIdStr.empty(), "!dataDirIdStr.IsEmpty()", kSourceFile, __LINE__);
    m_installationId = InstallationId(dataDirIdStr);
    // The message gets an InstallationId object of its own, so the member kept here is not shared
    // with it.
    connection->sendProtocolMsg(1, instmoncode::created, 0, gv->gvUserId.c_str(),
                                new InstallationId(dataDirIdStr));

    // This channel opens ahead of the others because the version check sends on it, and a wait on
    // channel number -1 is refused. The check's result then decides whether the configuration and
    // the shared table are asked for at all.
    openChannel_versionInfoProc();
    m_directorAvailable = checkHVDirectVersion();

    // The watchers get a separate hive on the same bee manager, so they can be stopped apart from
    // the endpoint's own bees.
    m_watcherHive = std::make_unique<HvBeeHive>(&hive()->manager());

    openChannel_ValidatePath();
    openChannel_TPMonitor();
    openChannel_CPMonitor();
    openChannel_RequestBackupProc();
    openChannel_backupMonitorProc();
    openChannel_getZvProgressProc();
    openChannel_zvAbortBackupProc();
    openChannel_deleteBackupProc();
    openChannel_configUpdateProc();
    openChannel_zvConfigTransferProc();
    openChannel_ctProtocolInfoProc();
    openChannel_Test();
    openChannel_taskTrackProc();
    openChannel_broadcastAckProc();
    openChannel_netSharedTableDownloadProc();
    openChannel_reaperProc();
    // This program never reads these channels: what the service sends on them
    // is dropped as it comes, so it cannot pile up for the whole run.
    for (const int32_t unread :
         {channelNo_ValidatePath, channelNo_CPMonitor, channelNo_RequestBackupProc,
          channelNo_backupMonitorProc, channelNo_getZvProgressProc, channelNo_zvAbortBackupProc,
          channelNo_deleteBackupProc, channelNo_configUpdateProc, channelNo_ctProtocolInfoProc,
          channelNo_Test, channelNo_broadcastAckProc, channelNo_reaperProc})
        if (unread != -1) setDropIncoming(unread);

    // Needs the configuration transfer channel opened above, since both the request and its answer
    // travel on it.
    readSasConfig();

    for (const int32_t channelNo :
         {noticechannel::text, noticechannel::lockout, noticechannel::sharedTable}) {
        // These channels have fixed numbers, unlike the typed ones. The bee joins the hive first
        // because attaching needs its id, and an id of 0 stands for no bee.
        HvWorkerBee* bee = makeNoticeBee(channelNo);
        const uint32_t beeId = bee ? hive()->addBee(bee) : 0;
        openChannel(channelNo, new NullProc);
        // Without a bee nobody reads the channel: what arrives is dropped.
        if (beeId != 0)
            attachBee(channelNo, beeId);
        else
            setDropIncoming(channelNo);
    }

    // Comes after the notice channels are open, so a table change sent while the copy is being
    // fetched already has a channel to arrive on.
    downloadNetSharedTable();
    // This is the endpoint's own result: a wrong version or a missing answer leaves the service
    // unavailable but does not make create fail here.
    return started;
}

void InstallationMonitorClient::destroy(bool notify) {
    HV_TRACE("InstallationMonitorClient::destroy");
    HvConnector* connection = connector();
    // Sent before the channels close and ahead of the drain loop below, which gives it time to
    // leave.
    if (notify && connection) connection->sendProtocolMsg(1, instmoncode::destroyed, 0, nullptr);

    closeChannel_ValidatePath();
    closeChannel_TPMonitor();
    closeChannel_CPMonitor();
    closeChannel_RequestBackupProc();
    closeChannel_backupMonitorProc();
    closeChannel_getZvProgressProc();
    closeChannel_zvAbortBackupProc();
    closeChannel_deleteBackupProc();
    closeChannel_configUpdateProc();
    closeChannel_zvConfigTransferProc();
    closeChannel_versionInfoProc();
    closeChannel_ctProtocolInfoProc();
    closeChannel_Test();
    closeChannel_taskTrackProc();
    closeChannel_broadcastAckProc();
    closeChannel_netSharedTableDownloadProc();
    closeChannel_reaperProc();
    closeChannel_sasClientProc();
    closeChannel_sasControlProc();

    m_watcherHive.reset();
    m_watcherBees.clear();
    // An orderly close: what was sent above reaches the service before the
    // connection's sending side closes.
    if (connection) {
        // Waiting ends when nothing is left to send, when the connection is no longer connected,
        // or after 5000 ms, whichever comes first. At 5 ms a pause that is at most about 1000
        // checks, so a stalled service cannot hold up the program's end for good.
        platform::Clock& clock = platform::clock();
        const uint64_t start = clock.tickCount64();
        while (!connection->txIdle() && connection->getConnState() == connstate::connected &&
               clock.tickCount64() - start < kFlushMs)
            clock.sleep(kFlushPollMs);
    }
    stopRun();
}

void InstallationMonitorClient::closeTypedChannel(int32_t& channelNo) {
    // The number -1 means not open. Resetting it makes a second close do nothing, and lets destroy
    // also name the channels that were never opened.
    if (channelNo != -1) closeChannel(channelNo);
    channelNo = -1;
}

void InstallationMonitorClient::sendUserId() {
    HV_TRACE("InstallationMonitorClient::sendUserId");
    if (HvConnector* connection = connector())
        connection->sendProtocolMsg(1, instmoncode::userId, 0, gv->gvUserId.c_str());
}

bool InstallationMonitorClient::checkHVDirectVersion() {
    HV_TRACE("InstallationMonitorClient::checkHVDirectVersion");
    std::unique_ptr<VersionInfo> info(getVersion_hvdirect());
    // No record means the wait failed, which is not reported as a version mismatch.
    if (!info) return false;
    const int32_t version = info->version;
    // Only the number is needed from here on, so the record is freed before the error path and is
    // not left behind if the handler does not return.
    info.reset();
    if (version == kExpectedVersion) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Version %ld was found for the HVI Davarore Service when version %d was expected.",
                  long(version), int(kExpectedVersion));
    setErrorSourceFile(kSourceFile);
    errorHandlerBase(kErrVersion, 0, text, true);
    return false;
}

// The cast needs no check of its own: the wait is given the VersionInfo class and hands back an
// object of that class, a subclass, or null.
VersionInfo* InstallationMonitorClient::getVersion_hvdirect() {
    HV_TRACE("InstallationMonitorClient::getVersion_hvdirect");
    sendMsg(channelNo_versionInfoProc, new ChannelLongObj(1));
    // Asked before the service counts as available: the wait itself is the same bounded one.
    return static_cast<VersionInfo*>(
        waitForAnswer(channelNo_versionInfoProc, kPartner, VersionInfo::GetThisClass()));
}

void InstallationMonitorClient::readSasConfig() {
    HV_TRACE("InstallationMonitorClient::readSasConfig");
    // A service that does not speak this protocol would never answer.
    if (!m_directorAvailable) return;
    sendMsg(channelNo_zvConfigTransferProc, new ChannelLongObj(0));
    std::unique_ptr<HvObject> answer(
        getMsgPolledWait(channelNo_zvConfigTransferProc, kPartner, ZvConfig::GetThisClass()));
    auto* config = dynamic_cast<ZvConfig*>(answer.get());
    // Without an answer m_sasConfig stays as it was, so sasConfig() can return null and its
    // callers must allow for that.
    if (!config) return;
    SasConfigSource source;
    source.text1 = config->text1;
    source.text2 = config->text2;
    // Bounded by the smaller of the two array sizes, so neither is overrun; entries beyond that
    // keep the defaults of SasConfigSource.
    for (int n = 0; n < SasConfig::Entries && n < ZvConfig::sasNodes; ++n) {
        source.entries[n].address = config->sasAddress[n];
        source.entries[n].number = config->sasPort[n];
        source.entries[n].enabled = config->sasEnabled[n] ? 1 : 0;
    }
    m_sasConfig = std::make_unique<SasConfig>(source);
    // After this, config points to a freed object; the values needed were copied into source
    // before.
    answer.reset();
    // Entry 0 is this connection's own address.
    if (auto* socket = dynamic_cast<HvTcpSocket*>(connector()))
        m_sasConfig->setAddress(0, socket->host(), socket->port());
    // Entry 0 is switched on whatever the fetched configuration said, even when the connection is
    // not a TCP socket and its address was left alone.
    m_sasConfig->setSASEnabled(0, 1);
}

void InstallationMonitorClient::downloadNetSharedTable() {
    HV_TRACE("InstallationMonitorClient::downloadNetSharedTable");
    if (!m_directorAvailable) return;
    sendMsg(channelNo_netSharedTableDownloadProc, new ChannelLongObj(0));
    std::unique_ptr<HvObject> answer(
        getMsgPolledWait(channelNo_netSharedTableDownloadProc, kPartner, NetSharedTable::GetThisClass()));
    auto* table = dynamic_cast<NetSharedTable*>(answer.get());
    if (!table) return;
    // The lock is held over the whole batch, so a thread that also takes it does not meet a
    // half-filled table. Rows are added to those already held; nothing is cleared first. Each is
    // copied because the downloaded table goes away with the answer.
    m_netSharedTable.beginCriticalSection();
    table->rewind();
    while (NetSharedTableRow* row = table->getNext()) m_netSharedTable.addRow(new NetSharedTableRow(*row));
    m_netSharedTable.endCriticalSection();
}

void InstallationMonitorClient::getClientDebugInfo(ClientDebugInfo* pDbg) {
    // A named frame instead of the trace macro, because the traceback path is asked of it below.
    TraceFrame frame("InstallationMonitorClient::getClientDebugInfo");
    setErrorSourceFile(kSourceFile);
    if (!consistencyCheck(pDbg != nullptr, "pDbg", kSourceFile, __LINE__)) return;
    pDbg->sysId = gv->gvProgramId;
    pDbg->userId = gv->gvUserId;
    // The caller's path: this frame left out, at most five names.
    pDbg->tracePath = frame.getTracebackPath(1, 5);
    pDbg->spareText = "";
    pDbg->spareNum = 0;
    pDbg->threadId = int32_t(platform::currentThreadId());
    pDbg->time = platform::clock().unixTime();
}

HvObject* InstallationMonitorClient::getMsgPolledWait(int32_t channelNo, const std::string& partner,
                                                      const HvRuntimeClass* expected) {
    HV_TRACE("InstallationMonitorClient::getMsgPolledWait");
    // Keeps one failed wait from being followed by another full wait for each later request.
    if (!m_directorAvailable) return nullptr;
    return waitForAnswer(channelNo, partner, expected);
}

HvObject* InstallationMonitorClient::waitForAnswer(int32_t channelNo, const std::string& partner,
                                                   const HvRuntimeClass* expected) {
    setErrorSourceFile(kSourceFile);
    if (!consistencyCheck(channelNo != -1, "_channelNo != -1", kSourceFile, __LINE__)) return nullptr;
    if (!consistencyCheck(connector() != nullptr, "pInstMon_pCon != 0", kSourceFile, __LINE__))
        return nullptr;
    // The wait parameters refer to this local filter, which works because the wait is over before
    // the function returns.
    ClassFilter filter(expected);
    BoundedWaitParms parms;
    parms.dialogText = getProgramName() + " is attempting to communicate with " + partner + ".";
    parms.logAfter = boundedwait::kShowDialog;
    // Objects of another class are passed over in the first phase and dropped in the second.
    parms.filter = &filter;
    parms.accept = [&filter](const HvObject& object) {
        return filter.isMatch(const_cast<HvObject*>(&object));
    };
    parms.noteConnected = "InstallationMonitorClient::getMsgPolledWait";
    parms.noteAfter = "InstallationMonitorClient::getMsgPolledWait";
    parms.onUnanswered = [this] { m_directorAvailable = false; };
    parms.sourceFile = kSourceFile;
    parms.lostText = partner;
    parms.unresponsiveText = partner;
    parms.connectTestText = partner;
    EndpointWaitSource source(*this, channelNo);
    BoundedWaitResult result = boundedWait(source, parms);
    // Covers each outcome other than an answer, while the callback above serves the unanswered
    // case from inside the wait.
    if (result.outcome != BoundedWaitResult::answered) m_directorAvailable = false;
    // Ownership passes to the caller; the pointer is null when the wait brought no object.
    return result.object.release();
}

// The protection object holds the transaction state and comes back through the TPMonitorLink
// methods, such as tpSend, to reach the channel.
void InstallationMonitorClient::reqBeginTP() { protection_.reqBeginTP(); }
int InstallationMonitorClient::getTPReqStatus() { return protection_.getTPReqStatus(); }
void InstallationMonitorClient::endTP() { protection_.endTP(); }

void InstallationMonitorClient::tpSend(int32_t channelNo, HvObject* msg) {
    sendMsg(channelNo, msg);
    // The filler follows the request and goes out on the connection itself, not on the channel.
    if (HvConnector* connection = connector()) connection->sendFillerMsg(kFillerSize);
}

/*
 * Carries a transaction's protection through three calls: reqBeginTP sends the request,
 * getTPReqStatus is polled until it stops answering kPending, and endTP hands a granted id back.
 * m_transactionId is the state they share, moving from -1 to 0 to the granted id and back to -1.
 * Without a server service nothing is sent and a poll answers kGranted at once, so transactions
 * are not held up.
 */
#include "network/tpmonitor.h"

#include <memory>

#include "network/monmsgs.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"
#include "tasks/reaper.h"

void TransactionProtection::reqBeginTP() {
    HV_TRACE("InstallationMonitorClient::reqBeginTP");
    if (!link_.tpServiceAvailable()) return;
    const int32_t channelNo_TPMonitor = link_.tpChannelNo();
    if (!consistencyCheck(channelNo_TPMonitor != -1, "channelNo_TPMonitor != -1", __FILE__, __LINE__)) return;
    // A second request would lose the id of the protection still held.
    if (!consistencyCheck(m_transactionId == -1, "m_transactionId == -1", __FILE__, __LINE__)) return;
    m_transactionId = 0;
    ClientDebugInfo info;
    link_.tpFillDebugInfo(info);
    link_.tpSend(channelNo_TPMonitor, new TPReqMsg(info));
}

int TransactionProtection::getTPReqStatus() {
    HV_TRACE("InstallationMonitorClient::getTPReqStatus");
    if (!link_.tpServiceAvailable()) return kGranted;
    const int32_t channelNo_TPMonitor = link_.tpChannelNo();
    if (!consistencyCheck(channelNo_TPMonitor != -1, "channelNo_TPMonitor != -1", __FILE__, __LINE__))
        return kRefused;
    if (m_transactionId == -1) return kRefused;
    // An object of another class on the channel is dropped; the answer may follow it.
    for (;;) {
        std::unique_ptr<HvObject> object(link_.tpTake(channelNo_TPMonitor));
        if (!object) break;
        const auto* ack = dynamic_cast<const TPAckMsg*>(object.get());
        if (!ack) continue;
        // A grant with tranId 42 stores 42 for endTP to send. An rc that is neither value leaves
        // the id alone, so a pending request stays pending.
        if (ack->m_rc == TPAckMsg::refusedOrEnded)
            m_transactionId = -1;
        else if (ack->m_rc == TPAckMsg::granted)
            m_transactionId = ack->tranId;
        return ack->m_rc;
    }
    return m_transactionId == 0 ? kPending : kRefused;
}

void TransactionProtection::endTP() {
    HV_TRACE("InstallationMonitorClient::endTP");
    if (!link_.tpServiceAvailable()) return;
    const int32_t channelNo_TPMonitor = link_.tpChannelNo();
    if (!consistencyCheck(channelNo_TPMonitor != -1, "channelNo_TPMonitor != -1", __FILE__, __LINE__)) return;
    // Neither -1 nor 0 is an id the service gave, so an end message would have nothing to name.
    if (m_transactionId <= 0) return;
    ClientDebugInfo info;
    link_.tpFillDebugInfo(info);
    link_.tpSend(channelNo_TPMonitor, new TPEndMsg(m_transactionId, info));
    m_transactionId = -1;
}

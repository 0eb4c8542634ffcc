// Transaction protection: every outermost ISAM transaction is announced to the
// server service's protection monitor before it begins and again when it ends,
// so that the service can hold it back while it protects the data (a live
// backup) and knows which client holds a transaction open. At most one
// protected transaction per client exists at a time.
#pragma once

#include <cstdint>

class ClientDebugInfo;
class HvObject;

// What the protection uses of the install-monitor client's connection.
class TPMonitorLink {
public:
    virtual ~TPMonitorLink() = default;
    // False without a server service, or once it stopped answering.
    virtual bool tpServiceAvailable() const = 0;
    // The protection monitor's channel, -1 while it is not open.
    virtual int32_t tpChannelNo() const = 0;
    // Sends the message (consumed) on the channel, with a 1500-character
    // filler message right behind it on the connection.
    virtual void tpSend(int32_t channelNo, HvObject* msg) = 0;
    // The oldest object on the channel (the caller owns it), without waiting.
    virtual HvObject* tpTake(int32_t channelNo) = 0;
    virtual void tpFillDebugInfo(ClientDebugInfo& info) = 0;
};

class TransactionProtection {
public:
    // The answers of getTPReqStatus.
    static constexpr int kRefused = 0;
    static constexpr int kGranted = 1;
    static constexpr int kPending = 2;

    explicit TransactionProtection(TPMonitorLink& link) : link_(link) {}

    // Asks for protection of the transaction about to begin.
    void reqBeginTP();
    // 1 go ahead (granted, or no service), 2 keep asking, 0 nothing asked for
    // or refused; another answer of the service is passed on as it came.
    int getTPReqStatus();
    // Ends a granted protection.
    void endTP();

    // -1 none, 0 asked for, above 0 the id the service granted.
    int32_t transactionId() const { return m_transactionId; }

private:
    TPMonitorLink& link_;
    int32_t m_transactionId = -1;
};

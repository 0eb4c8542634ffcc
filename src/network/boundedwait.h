// The one bounded wait for an answer of the server service, shared by the task
// commands and the install monitor's answered requests.
//
// First phase: polls the channel (busy for 50 ms, then once a millisecond) for
// up to 10 seconds, or until the connection closes when asked to. Then a link
// test: a second connection's handshake with "ConnectionTestService_v1", while
// the second phase keeps taking from the channel until the wait dialog's
// 60 seconds are over. The dialog shows from the tenth second. An unanswered
// wait ends in one fatal error: 5207 when the connection was lost under the
// receiver, 5208 with the serving side's traceback when the link test
// connected, 5209 otherwise; 5210 when the link test cannot even start. While
// the fatal-error handler is already at work the wait reports nothing.
//
// Everything runs on the installed clock, so a test's fake clock runs the whole
// minute in no time. The busy start yields with a sleep of 0 ms, which a fake
// clock does not move: a test makes it take time with a sleep hook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/hvobject.h"

class ChannelClientEndpoint;
class ChannelMsgFilter;
class HvConnector;

namespace boundedwait {
// The service the link test shakes hands with.
inline constexpr const char* kLinkTestService = "ConnectionTestService_v1";
// The first phase's length and its busy start, in seconds.
inline constexpr double kFirstPhase = 10.0;
inline constexpr double kBusyPhase = 0.05;
// When the dialog shows, and when the whole wait is over, in seconds.
inline constexpr int32_t kShowDialog = 10;
inline constexpr int32_t kTimeOut = 60;
// The wait dialog's log text.
inline constexpr const char* kDelayLogText =
    "An unexpectedly long delay communicating with the HVI Davarore has occurred.";
}  // namespace boundedwait

// What a bounded wait waits on: one channel of a connection to the service, and
// a second connection for the link test.
class BoundedWaitSource {
public:
    virtual ~BoundedWaitSource() = default;
    // The oldest object on the channel (the caller owns it), or none; with a
    // filter, the oldest one the filter accepts.
    virtual HvObject* take(ChannelMsgFilter* filter) = 0;
    // The connection is closed.
    virtual bool connectionClosed() = 0;
    // The receiver saw the connection end without being asked to stop.
    virtual bool connectionLost() = 0;
    // Starts a second connection's handshake with the service; false when the
    // test cannot even be asked.
    virtual bool startLinkTest(const std::string& service) = 0;
    // The test connection's state: 0 pending, 1 connected, -1 failed.
    virtual int pollLinkTest() = 0;
    virtual bool holdsLinkTest() const = 0;
    // Gives the test connection back with a note for the connection log.
    virtual void releaseLinkTest(const std::string& note) = 0;
    // The serving side's view of this connection.
    virtual std::string serviceTraceback() = 0;
};

// What differs between the waits that share the engine.
struct BoundedWaitParms {
    std::string dialogText;  // the wait dialog's message
    // Reported once as warning 2013 after logAfter seconds; 0 never reports it.
    std::string logText = boundedwait::kDelayLogText;
    int32_t logAfter = 0;
    // The first phase's take: with a filter only a matching object ends it.
    ChannelMsgFilter* filter = nullptr;
    // The first phase ends at once when the connection has closed.
    bool stopWhenClosed = false;
    // The second phase takes any object; one this refuses is dropped (and
    // logged) and the wait goes on. Empty accepts everything.
    std::function<bool(const HvObject&)> accept;
    // Notes for giving the test connection back: once it connected, and after
    // the wait when still held.
    std::string noteConnected;
    std::string noteAfter;
    // Called before an unanswered wait is reported (even while the handler is
    // busy), so that whatever runs from the report finds the service gone.
    std::function<void()> onUnanswered;
    // The reports' source file and messages.
    const char* sourceFile = "hvchannel";
    std::string lostText;          // 5207
    std::string unresponsiveText;  // 5209
    std::string connectTestText;   // 5210
};

struct BoundedWaitResult {
    enum Outcome {
        answered,    // object holds the answer
        noLinkTest,  // the link test could not start (5210 reported unless the handler was busy)
        unanswered,  // nothing came in time (5207, 5208 or 5209 reported unless the handler was busy)
    };
    Outcome outcome = unanswered;
    std::unique_ptr<HvObject> object;
    // Which fatal error was reported; 0 when none (the handler was busy).
    int reported = 0;
};

BoundedWaitResult boundedWait(BoundedWaitSource& source, const BoundedWaitParms& parms);

// The source over a channel endpoint's channel and the connection manager:
// the link test runs on a second connection to the endpoint's host and port.
class EndpointWaitSource : public BoundedWaitSource {
public:
    EndpointWaitSource(ChannelClientEndpoint& endpoint, int32_t channelNo);
    ~EndpointWaitSource() override;  // gives back a test connection still held

    HvObject* take(ChannelMsgFilter* filter) override;
    bool connectionClosed() override;
    bool connectionLost() override;
    bool startLinkTest(const std::string& service) override;
    int pollLinkTest() override;
    bool holdsLinkTest() const override { return test_ != nullptr; }
    void releaseLinkTest(const std::string& note) override;
    std::string serviceTraceback() override;

private:
    ChannelClientEndpoint& endpoint_;
    int32_t channelNo_;
    HvConnector* test_ = nullptr;
};

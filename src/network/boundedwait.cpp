/*
 * Waits a limited time for one object from a source and, if none comes, finds out why and reports
 * it. The first phase takes only what the filter lets through; the second opens a test connection
 * to the service and meanwhile takes any object the caller accepts. How that test ended decides
 * which error is reported. EndpointWaitSource provides these steps on a channel endpoint and owns
 * the test connector until releaseLinkTest hands it back.
 */
#include "network/boundedwait.h"

#include "dialogs/waitdlg.h"
#include "network/channelmap.h"
#include "network/chnlendpoint.h"
#include "network/conman.h"
#include "network/connector.h"
#include "network/tcpsocket.h"
#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The source file is set before the handler runs, so the error is reported under the caller's
// file.
int report(const BoundedWaitParms& parms, int code, const std::string& message) {
    setErrorSourceFile(parms.sourceFile);
    errorHandlerBase(code, 1, message.c_str(), true);
    return code;
}

}  // namespace

BoundedWaitResult boundedWait(BoundedWaitSource& source, const BoundedWaitParms& parms) {
    HV_TRACE("boundedWait");
    BoundedWaitResult result;
    platform::Clock& clock = platform::clock();

    WaitDlgParms dlgParms(parms.dialogText, false);
    dlgParms.showDelay = boundedwait::kShowDialog;
    dlgParms.timeOut = boundedwait::kTimeOut;
    dlgParms.logText = parms.logText;
    dlgParms.logAfter = parms.logAfter;
    dlgParms.interval = 0;  // the loops pace themselves
    WaitDlg dlg(dlgParms);
    CodeTimer timer("boundedWait", false);
    timer.start();

    // First phase: the answer itself, for a few seconds.
    std::unique_ptr<HvObject> found;
    // One dialog serves both loops, so its time-out spans the whole wait; sleep() returning true
    // ends either loop.
    while (!found && !dlg.sleep()) {
        found.reset(source.take(parms.filter));
        // A closed connection ends only this phase; the link test still follows.
        if (found || (parms.stopWhenClosed && source.connectionClosed())) break;
        // Busy at first, for an answer that is nearly there; a yield keeps the
        // receiver thread from being starved of the channel map.
        clock.sleep(timer.elapsed() > boundedwait::kBusyPhase ? 1 : 0);
        if (timer.elapsed() > boundedwait::kFirstPhase) break;
    }

    // Second phase: is the service there at all? Meanwhile any answer will do.
    int linkResult = 0;
    if (!found) {
        if (!source.startLinkTest(boundedwait::kLinkTestService)) {
            result.outcome = BoundedWaitResult::noLinkTest;
            // While an error is already being handled none is raised on top of it, and only the
            // outcome tells the caller.
            if (!errorHandlerBusy())
                result.reported = report(parms, hverr::ERR_INSTMON_CONNECTTEST, parms.connectTestText);
            return result;
        }
        while (!found && !dlg.sleep()) {
            found.reset(source.take(nullptr));
            if (found && parms.accept && !parms.accept(*found)) {
                // Not an answer of this wait: whatever sent it, it must not end the program.
                netLog(std::string("boundedWait: dropped an object of class ") +
                           found->GetRuntimeClass()->className,
                       "hvchannel");
                found.reset();
            }
            if (found) break;
            // 0 means still pending. Any other value stops the polling but not the wait: a service
            // that can be reached may yet answer. On 1 the test connection is given back at once.
            if (linkResult == 0) {
                linkResult = source.pollLinkTest();
                if (linkResult == 1) source.releaseLinkTest(parms.noteConnected);
            }
            clock.sleep(1);
        }
        // Covers a test that failed or was still pending when the loop ended.
        if (source.holdsLinkTest()) source.releaseLinkTest(parms.noteAfter);
    }

    if (found) {
        result.outcome = BoundedWaitResult::answered;
        result.object = std::move(found);
        return result;
    }

    result.outcome = BoundedWaitResult::unanswered;
    // Runs before the busy check, so the caller's hook is called even when no error is reported.
    if (parms.onUnanswered) parms.onUnanswered();
    if (errorHandlerBusy()) return result;
    // A lost connection outranks the test result. With the service reached (1) the wait timed out;
    // a pending or failed test counts as unresponsive.
    if (source.connectionLost())
        result.reported = report(parms, hverr::ERR_INSTMON_LOSTCONNECT, parms.lostText);
    else if (linkResult == 1)
        result.reported = report(parms, hverr::ERR_INSTMON_TIMEOUT, source.serviceTraceback());
    else
        result.reported = report(parms, hverr::ERR_INSTMON_UNRESPONSIVE, parms.unresponsiveText);
    return result;
}

// ---------------------------------------------------------------------------

EndpointWaitSource::EndpointWaitSource(ChannelClientEndpoint& endpoint, int32_t channelNo)
    : endpoint_(endpoint), channelNo_(channelNo) {}

EndpointWaitSource::~EndpointWaitSource() {
    if (test_) releaseLinkTest("EndpointWaitSource");
}

HvObject* EndpointWaitSource::take(ChannelMsgFilter* filter) {
    return filter ? endpoint_.getMsgFiltered(channelNo_, *filter) : endpoint_.getMsg(channelNo_);
}

bool EndpointWaitSource::connectionClosed() {
    HvConnector* connection = endpoint_.connector();
    return !connection || connection->getConnState() == connstate::closed;
}

bool EndpointWaitSource::connectionLost() { return endpoint_.connectionLost(); }

// The test uses a second connector to the same host and port, leaving the endpoint's own
// connection alone. It needs a TCP socket with a manager; otherwise no test starts.
bool EndpointWaitSource::startLinkTest(const std::string& service) {
    auto* own = dynamic_cast<HvTcpSocket*>(endpoint_.connector());
    HvConnectionManager* manager = own ? own->getManager() : nullptr;
    if (!manager) return false;
    HvTcpCreateOptions options;
    options.host = own->host();
    options.port = own->port();
    test_ = manager->createClientConnector(&options);
    if (!consistencyCheck(test_ != nullptr, "pCon2 != 0", __FILE__, __LINE__)) return false;
    if (manager->connectToService(test_, service)) return true;
    releaseLinkTest("EndpointWaitSource::startLinkTest");
    return false;
}

// Without a connector the answer is -1, which ends the polling and does not count as connected.
int EndpointWaitSource::pollLinkTest() { return test_ ? test_->polledWaitForConnect() : -1; }

void EndpointWaitSource::releaseLinkTest(const std::string& note) {
    HvConnector* test = test_;
    // Cleared before the release, so a second call or the destructor finds nothing left to give
    // back.
    test_ = nullptr;
    if (test && test->getManager()) test->getManager()->releaseConnector(test, note);
}

std::string EndpointWaitSource::serviceTraceback() { return endpoint_.getServicTraceback(); }

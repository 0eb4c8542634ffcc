/*
 * Drives a TransactionProtection over a fake channel and checks which messages it sends, which
 * status it reports and which transaction id it ends with. Each scenario is a short script: a
 * request goes out through tpSend, answers are queued by hand in the link, and a status query
 * takes them out through tpTake. Sent messages are kept and turned into a compact text, so one
 * string comparison covers their kind, order and end ids. Broken rules surface as reports in the
 * recording handler, which is installed before the calls it watches.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "network/channelmsg.h"
#include "network/monmsgs.h"
#include "network/tpmonitor.h"
#include "support/recording_handler.h"
#include "tasks/reaper.h"

namespace {

// The client's connection as the protection sees it: what was sent and what
// the service's answers put on the channel.
class FakeLink : public TPMonitorLink {
public:
    bool tpServiceAvailable() const override { return available; }
    int32_t tpChannelNo() const override { return channelNo; }
    void tpSend(int32_t channel, HvObject* msg) override {
        EXPECT_EQ(channel, channelNo);
        // The link takes ownership: the raw pointer is kept in sent until the link itself is
        // destroyed.
        sent.emplace_back(msg);
    }
    HvObject* tpTake(int32_t channel) override {
        EXPECT_EQ(channel, channelNo);
        // Counted before the empty check, so a read that finds nothing still shows; takes == 0
        // means the channel was not read at all.
        ++takes;
        if (incoming.empty()) return nullptr;
        // release() gives the object to the caller before pop_front destroys the slot; popping
        // first would delete it.
        HvObject* o = incoming.front().release();
        incoming.pop_front();
        return o;
    }
    void tpFillDebugInfo(ClientDebugInfo& info) override {
        info.userId = "JOE";
        info.sysId = 20;
    }

    bool available = true;
    int32_t channelNo = 2;
    int takes = 0;
    std::vector<std::unique_ptr<HvObject>> sent;
    std::deque<std::unique_ptr<HvObject>> incoming;
};

// One line per step: "req", "end", "ack <id> <rc>" (an answer arrives),
// "junk" (an object of another class arrives), "status <expected>".
struct Scenario {
    const char* name;
    bool available;
    std::vector<std::string> steps;
    const char* sentAfter;  // the classes sent, in order ("R" request, "E<id>" end)
    // -1 when no transaction is open, 0 while a request awaits its grant, otherwise the granted
    // id.
    int32_t idAfter;
    const char* failedExpression;  // a consistency report expected, or ""
};

// A request followed by the end of transaction 17 becomes "R E17"; nothing sent gives "". The
// userId checks show that each message was filled through tpFillDebugInfo.
std::string sentText(const FakeLink& link) {
    std::string out;
    for (const auto& o : link.sent) {
        if (!out.empty()) out += ' ';
        if (dynamic_cast<const TPReqMsg*>(o.get())) {
            out += 'R';
            EXPECT_EQ(static_cast<const TPReqMsg*>(o.get())->debugInfo.userId, "JOE");
        } else if (auto* end = dynamic_cast<const TPEndMsg*>(o.get())) {
            out += "E" + std::to_string(end->m_transactionId);
            EXPECT_EQ(end->debugInfo.userId, "JOE");
        } else {
            // No scenario expects a '?', so a message of any other class fails the comparison.
            out += '?';
        }
    }
    return out;
}

}  // namespace

TEST(TransactionProtection, FollowsTheStateTable) {
    // The rows show status 1 for a grant or a missing server, 2 while pending and 0 when nothing
    // is awaited. An unlisted answer code is handed on once: "ack 4 7" gives 7, then the next
    // query gives 2 again.
    const Scenario scenarios[] = {
        {"no server", false, {"req", "status 1", "status 1", "end"}, "", -1, ""},
        {"no request reads nothing", true, {"status 0", "end"}, "", -1, ""},
        {"pending", true, {"req", "status 2", "status 2"}, "R", 0, ""},
        {"granted 17 then ended", true, {"req", "status 2", "ack 17 1", "status 1", "end"}, "R E17", -1, ""},
        {"granted, the id held", true, {"req", "ack 17 1", "status 1"}, "R", 17, ""},
        {"asked again after the grant: no more waiting", true, {"req", "ack 17 1", "status 1", "status 0"}, "R", 17,
         ""},
        {"refused", true, {"req", "ack -1 0", "status 0", "end", "status 0"}, "R", -1, ""},
        {"still pending answered", true, {"req", "ack -1 2", "status 2", "status 2"}, "R", 0, ""},
        {"another answer passed on", true, {"req", "ack 4 7", "status 7", "status 2"}, "R", 0, ""},
        {"answers read one per call",
         true,
         {"req", "ack -1 2", "ack 9 1", "status 2", "status 1"},
         "R",
         9,
         ""},
        {"foreign object dropped", true, {"req", "junk", "ack 5 1", "status 1"}, "R", 5, ""},
        {"foreign object alone", true, {"req", "junk", "status 2"}, "R", 0, ""},
        {"second request", true, {"req", "req"}, "R", 0, "m_transactionId == -1"},
        {"second request while granted",
         true,
         {"req", "ack 3 1", "status 1", "req"},
         "R",
         3,
         "m_transactionId == -1"},
        {"end before the grant sends nothing", true, {"req", "end"}, "R", 0, ""},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new handler, link and protection for each row, so no report, message or id carries
        // over.
        testsupport::InstalledRecordingHandler handler;
        FakeLink link;
        link.available = s.available;
        TransactionProtection tp(link);
        for (const std::string& step : s.steps) {
            std::istringstream in(step);
            std::string verb;
            in >> verb;
            if (verb == "req") {
                tp.reqBeginTP();
            } else if (verb == "end") {
                tp.endTP();
            } else if (verb == "ack") {
                int32_t id = 0, rc = 0;
                in >> id >> rc;
                link.incoming.emplace_back(new TPAckMsg(id, rc));
            } else if (verb == "junk") {
                link.incoming.emplace_back(new ChannelLongObj(1));
            } else if (verb == "status") {
                // No row expects -9, so a status step written without its number fails instead of
                // passing by chance.
                int expected = -9;
                in >> expected;
                EXPECT_EQ(tp.getTPReqStatus(), expected) << step;
            }
        }
        EXPECT_EQ(sentText(link), s.sentAfter);
        EXPECT_EQ(tp.transactionId(), s.idAfter);
        if (*s.failedExpression)
            EXPECT_EQ(handler.expressions(), std::vector<std::string>{s.failedExpression});
        else
            EXPECT_TRUE(handler.reports.empty());
        // Without a server or an open request, the status must be answered without touching the
        // channel.
        if (!s.available || std::string(s.name) == "no request reads nothing") {
            EXPECT_EQ(link.takes, 0);
        }
    }
}

// With channel -1, the request, the query and the end are each refused: three calls leave three
// reports, no message, and the id still at -1.
TEST(TransactionProtection, AClosedChannelIsAConsistencyFailureAndSendsNothing) {
    testsupport::InstalledRecordingHandler handler;
    FakeLink link;
    link.channelNo = -1;
    TransactionProtection tp(link);
    tp.reqBeginTP();
    EXPECT_EQ(tp.getTPReqStatus(), 0);
    tp.endTP();
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(tp.transactionId(), -1);
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>(3, "channelNo_TPMonitor != -1")));
}
